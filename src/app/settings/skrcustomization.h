#ifndef SKRCUSTOMIZATION_H
#define SKRCUSTOMIZATION_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include "skrcustomizationdialog.h"

class QEvent;
class QLayout;
class QMainWindow;
class QMenu;
class QTreeWidgetItem;
class QWidget;

/**
 * Trims the user interface by switches kept in a settings store of its own (organisation
 * "Skerry", application "SKERRYCUSTOMIZATION"): a switch that is off takes a menu, a menu
 * entry, a toolbar, a toolbar button, a dock, the status bar or one of its widgets away from
 * the main window (once, while it is built), or hides a widget of a dialog (each time the
 * dialog is shown). A key that is absent reads as "shown".
 *
 * Keys: "Customization/Menus/<menu>[/<submenu>...]/<entry>", "Customization/Toolbars/<toolbar>[/<action>]",
 * "Customization/Docks/<dock>", "Customization/StatusBar" and "Customization/StatusBar/<widget>",
 * "Customization/Widgets/<dialog>/<child>/.../<widget>", all by object names.
 *
 * The store is seeded once from the package's "resources/customization.ini". The object also
 * describes the main window for the customization window and passes it the clicks of its
 * catch mode.
 */
class SkrCustomization : public QObject
{
    Q_OBJECT

  public:
    //! Where the seeding of the store stands (main settings, "/Customization/status").
    enum Status
    {
      NotSet = 0,
      User = 1,
      Default = 2,
    };

    //! The single object, made on first use.
    static SkrCustomization *instance();

    //! Object names of the toolkit's inner widgets that never form part of a widget path.
    static const QStringList internalWidgetNames;

    //! Off: neither the main window nor any dialog is trimmed (the "--nocustomization" option).
    void setEnabled( bool enabled ) { mEnabled = enabled; }
    bool isEnabled() const { return mEnabled; }

    //! The key of the seeding status in the main settings.
    QString statusPath() const { return mStatusPath; }

    //! Copies the default switches into the store, unless it was done (or the user applied switches).
    void loadDefault();

    /**
     * Describes the main window for the customization window and trims it. \a toolBarMenu is
     * the window's toolbars menu, from which the toggles of removed toolbars are taken.
     */
    void applyToMainWindow( QMenu *toolBarMenu );
    //! The same for \a mainWindow (the application's main window when null).
    void applyToMainWindow( QMainWindow *mainWindow, QMenu *toolBarMenu );

    //! Trims \a widget when it is a dialog being shown.
    static void customizeWidget( QWidget *widget, QEvent *event );
    //! Hides the children of \a widget switched off under \a path (a key path in the store).
    static void customizeWidget( const QString &path, QWidget *widget );
    //! Takes \a widget out of \a layout or a layout nested in it.
    static void removeFromLayout( QLayout *layout, QWidget *widget );

    //! Opens the customization window (made once, with \a parent).
    void openDialog( QWidget *parent );
    //! The customization window; null until opened.
    SkrCustomizationDialog *dialog() const { return mDialog; }

    /**
     * The items describing the main window ("Menus", "Toolbars", "Docks", "StatusBar"), handed
     * over to the customization window: the caller owns them afterwards.
     */
    QList<QTreeWidgetItem *> takeMainWindowItems();

    //! The customization store's application name.
    static QString storeApplicationName() { return QStringLiteral( "SKERRYCUSTOMIZATION" ); }
    /**
     * The customization store's format: the main settings' default, so that the store lies
     * beside them (in the "--configpath" folder when one is given).
     */
    static QSettings::Format storeFormat() { return QSettings::defaultFormat(); }

  public slots:
    /**
     * Sees every event before it is delivered: trims dialogs being shown, passes mouse
     * presses to the catch mode of the visible customization window (\a done set when it took
     * the click) and toggles that mode with Ctrl+M.
     */
    void preNotify( QObject *receiver, QEvent *event, bool *done );

  private:
    SkrCustomization();
    ~SkrCustomization() override;

    void createTreeItemMenus( QMainWindow *mainWindow );
    void createTreeItemToolbars( QMainWindow *mainWindow );
    void createTreeItemDocks( QMainWindow *mainWindow );
    void createTreeItemStatus( QMainWindow *mainWindow );
    QTreeWidgetItem *menuItem( QMenu *menu );
    QTreeWidgetItem *actionItem( QAction *action );
    void customizeMenu( QMenu *menu, QSettings &settings );
    //! customizeWidget() reading the switches from \a settings, the store opened once for the whole tree.
    static void customizeWidget( const QString &path, QWidget *widget, const QSettings &settings );

    QPointer<SkrCustomizationDialog> mDialog;
    bool mEnabled = true;
    QString mStatusPath = QStringLiteral( "/Customization/status" );
    QList<QTreeWidgetItem *> mMainWindowItems;
    QSettings mSettings;
};

#endif // SKRCUSTOMIZATION_H
