#ifndef SKRCONFIGURESHORTCUTSDIALOG_H
#define SKRCONFIGURESHORTCUTSDIALOG_H

#include <QDialog>

#include "ui_skrconfigureshortcutsdialog.h"

class QAction;
class QTreeWidgetItem;

/**
 * Lets the user change the keyboard shortcuts of the actions registered with the shortcuts
 * store: capture a new key sequence, clear it or restore the default, and exchange the
 * stored shortcuts through XML files. Every change goes to the action and the settings at
 * once.
 *
 * A captured sequence is the key pressed last with the modifiers still held when it is
 * released, committed at that release. Every key can become a shortcut, alone or with
 * modifiers.
 */
class SkrConfigureShortcutsDialog : public QDialog, private Ui::SkrConfigureShortcutsDialog
{
    Q_OBJECT

  public:
    explicit SkrConfigureShortcutsDialog( QWidget *parent = nullptr );
    ~SkrConfigureShortcutsDialog() override;

    //! Whether a key sequence is being captured.
    bool isGettingShortcut() const { return mGettingShortcut; }

    //! Writes the stored shortcuts to \a fileName; false with \a error set when it cannot.
    static bool writeShortcutsFile( const QString &fileName, QString &error );
    /**
     * Applies the shortcuts of the exchange file \a fileName to the registered actions.
     * False with \a error set for a file that cannot be read or is refused.
     */
    static bool readShortcutsFile( const QString &fileName, QString &error );

  public slots:
    void changeShortcut();
    void resetShortcut();
    void setNoShortcut();
    void saveShortcuts();
    void loadShortcuts();
    void actionChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );

  protected:
    bool event( QEvent *event ) override;
    void keyPressEvent( QKeyEvent *event ) override;
    void keyReleaseEvent( QKeyEvent *event ) override;

  private:
    void populateActions();
    QAction *currentAction();
    void setGettingShortcut( bool getting );
    void updateShortcutText();
    void setCurrentActionShortcut( const QKeySequence &sequence );
    void saveState();
    void restoreState();
    //! Makes the dialog as large as its columns, a good many rows and its buttons need, when it is smaller.
    void fitToContents();

    bool mGettingShortcut = false;
    //! Modifiers held down during capture.
    int mModifiers = 0;
    //! The last non-modifier key pressed during capture.
    int mKey = 0;
};

#endif // SKRCONFIGURESHORTCUTSDIALOG_H
