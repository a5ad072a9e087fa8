#ifndef SKRSHORTCUTSMANAGER_H
#define SKRSHORTCUTSMANAGER_H

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QSettings;

/**
 * The process-wide store of the actions whose keyboard shortcuts the user may change.
 *
 * It remembers the default shortcut of every registered action, applies the user's stored
 * shortcut when an action is registered, and stores a changed shortcut in the settings under
 * "/shortcuts/" followed by the action's key: its object name, or for an action without one
 * its text without "&". Keys of older settings, which always used the text, are read once
 * and moved to the object name. A stored empty shortcut means the user cleared it: it is
 * applied as such.
 */
class SkrShortcutsManager : public QObject
{
    Q_OBJECT

  public:
    //! The single store, made on the first call (\a parent is used then only).
    static SkrShortcutsManager *globalManager( QObject *parent = nullptr );

    //! Registers \a action with the default \a defaultShortcut and applies the user's shortcut; true.
    bool trackAction( QAction *action, const QString &defaultShortcut );
    //! Forgets \a action (its stored shortcut stays); true.
    bool untrackAction( QAction *action );
    //! Registers every action that is a direct child of \a object, each with its current shortcut as default.
    void trackChildActions( QObject *object );

    //! The registered actions.
    QList<QAction *> trackedActions() const;
    //! The default shortcut \a action was registered with; empty when it is not registered.
    QString defaultShortcutOf( QAction *action ) const;

    /**
     * Sets the shortcut of \a action to \a shortcut (empty: none) and stores it; true.
     * Also accepted for an action that is not registered.
     */
    bool applyAndStoreShortcut( QAction *action, const QString &shortcut );

    /**
     * The registered action whose shortcut is \a sequence, other than \a except; null for an
     * empty sequence or when none uses it.
     */
    QAction *findActionByShortcut( const QKeySequence &sequence, const QAction *except = nullptr ) const;
    //! The first registered action whose text without "&" is \a name; null when none.
    QAction *findActionByText( const QString &name ) const;
    //! The registered action with the object name \a name, else the one with that text without "&"; null when none.
    QAction *findActionByName( const QString &name ) const;

    //! The action's text without "&".
    static QString plainText( const QAction *action );
    //! The name under which the shortcut of \a action is stored (object name, else plain text).
    static QString settingsName( const QAction *action );

  private:
    explicit SkrShortcutsManager( QObject *parent );

    //! trackAction() reading and moving the stored shortcut in \a settings, opened once by the caller.
    bool trackAction( QAction *action, const QString &defaultShortcut, QSettings &settings );

    //! Registered actions and their defaults, in registration order.
    QList<QAction *> mActions;
    QHash<QAction *, QString> mDefaults;
};

#endif // SKRSHORTCUTSMANAGER_H
