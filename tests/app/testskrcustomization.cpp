/*
 * Runs the interface customization against a small hand-built main window and sample dialogs, and
 * checks which elements are gone, which stay, and what is stored. Most tests take the same path:
 * switches are written to the customization store, a window is built and customized, and its
 * menus, toolbars, docks and status bar are inspected. Other tests drive the customization window
 * directly and compare its tree with the store or with a file. The customization object and the
 * store outlive the single tests, so the state is put back before each one. Object names tie it
 * all together, because the switch keys are built from them.
 */
#include "skrtestutils.h"

#include "skrconfigureshortcutsdialog.h"
#include "skrcustomization.h"
#include "skrcustomizationdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

//! Passes every event to the customization first, as the application object does.
class PreNotifyFilter : public QObject
{
  public:
    // Returning true stops the event before it reaches the watched object. The flag starts as
    // false, so an event the customization leaves alone is delivered as usual.
    bool eventFilter( QObject *watched, QEvent *event ) override
    {
      bool done = false;
      SkrCustomization::instance()->preNotify( watched, event, &done );
      return done;
    }
};

//! A small main window with the kinds of elements the customization trims.
struct TestWindow
{
  // Owns everything below: the raw pointers refer to objects parented, directly or through a menu
  // or bar, to this window and dangle once it is destroyed.
  std::unique_ptr<QMainWindow> window { new QMainWindow };
  QMenu *fileMenu = nullptr;
  QMenu *recentMenu = nullptr;
  QMenu *viewMenu = nullptr;
  QMenu *toolBarMenu = nullptr;
  QAction *one = nullptr;
  QAction *two = nullptr;
  QAction *separator = nullptr;
  QToolBar *fileToolBar = nullptr;
  QToolBar *helpToolBar = nullptr;
  QDockWidget *legend = nullptr;
  QDockWidget *overview = nullptr;
  QLabel *coords = nullptr;
  QLabel *scale = nullptr;

  // The object names set here are the parts of the switch keys, so renaming one means changing the
  // keys in the tests too. The action two is placed in both menus and both toolbars on purpose:
  // taking it out of one place can then be told apart from disabling or deleting the action
  // itself.
  TestWindow()
  {
    window->setObjectName( "SkerryApp" );
    one = new QAction( "One", window.get() );
    one->setObjectName( "mActionOne" );
    two = new QAction( "Two", window.get() );
    two->setObjectName( "mActionTwo" );
    QAction *recent = new QAction( "Recent", window.get() );
    recent->setObjectName( "mActionRecent" );

    fileMenu = new QMenu( "&File", window->menuBar() );
    fileMenu->setObjectName( "mFileMenu" );
    fileMenu->addAction( one );
    // The separator gets no object name, which makes it the one menu entry without a switch key.
    separator = fileMenu->addSeparator();
    recentMenu = new QMenu( "Recent", fileMenu );
    recentMenu->setObjectName( "mRecentMenu" );
    recentMenu->addAction( recent );
    fileMenu->addMenu( recentMenu );
    fileMenu->addAction( two );
    viewMenu = new QMenu( "&View", window->menuBar() );
    viewMenu->setObjectName( "mViewMenu" );
    viewMenu->addAction( two );
    window->menuBar()->addMenu( fileMenu );
    window->menuBar()->addMenu( viewMenu );
    toolBarMenu = new QMenu( "Toolbars", window.get() );
    toolBarMenu->setObjectName( "mToolbarMenu" );

    fileToolBar = window->addToolBar( "File" );
    fileToolBar->setObjectName( "mFileToolBar" );
    fileToolBar->addAction( one );
    fileToolBar->addAction( two );
    helpToolBar = window->addToolBar( "Help" );
    helpToolBar->setObjectName( "mHelpToolBar" );
    helpToolBar->addAction( two );
    toolBarMenu->addAction( fileToolBar->toggleViewAction() );
    toolBarMenu->addAction( helpToolBar->toggleViewAction() );

    legend = new QDockWidget( "Layers", window.get() );
    legend->setObjectName( "Legend" );
    window->addDockWidget( Qt::LeftDockWidgetArea, legend );
    overview = new QDockWidget( "Overview", window.get() );
    overview->setObjectName( "Overview" );
    window->addDockWidget( Qt::LeftDockWidgetArea, overview );
    toolBarMenu->addAction( legend->toggleViewAction() );

    coords = new QLabel( "0,0", window->statusBar() );
    coords->setObjectName( "mCoordsLabel" );
    window->statusBar()->addPermanentWidget( coords );
    scale = new QLabel( "1:1", window->statusBar() );
    scale->setObjectName( "mScaleLabel" );
    window->statusBar()->addPermanentWidget( scale );
  }

  // Trims first and shows afterwards, so the checks that follow see the window as it comes up at a
  // start. Switches must be stored before this call.
  void customize()
  {
    SkrCustomization::instance()->applyToMainWindow( window.get(), toolBarMenu );
    window->show();
  }
};

// Interface customization: trimming the main window and dialogs by the stored switches, the
// customization window's tree, files and catch mode, and the seeding from the default file.
class TestSkrCustomization : public QObject
{
    Q_OBJECT

  private:
    // Created on first use and then shared by the tests. The customization code may read and write
    // the same settings through objects of its own, so tests call sync() to write out pending
    // changes and to pick up those made elsewhere.
    static QSettings &store()
    {
      static QSettings settings( SkrCustomization::storeFormat(), QSettings::UserScope, "Skerry", SkrCustomization::storeApplicationName() );
      return settings;
    }

    // Replaces the whole store instead of adding to it, so nothing from an earlier call remains.
    // Keys are full paths that start with "Customization/". An empty map leaves no keys at all,
    // which means everything is switched on.
    static void setSwitches( const QMap<QString, bool> &switches )
    {
      store().clear();
      for ( auto it = switches.constBegin(); it != switches.constEnd(); ++it )
        store().setValue( it.key(), it.value() );
      store().sync();
    }

    // Expects a window customized with exactly trimSwitches(). A failing QVERIFY normally returns
    // from this helper only, so the calling test carries on after it.
    static void checkTrimmed( TestWindow &w )
    {
      QVERIFY( !w.window->menuBar()->actions().contains( w.viewMenu->menuAction() ) );
      QVERIFY( w.window->menuBar()->actions().contains( w.fileMenu->menuAction() ) );
      // entries and submenus go; separators stay
      QVERIFY( !w.fileMenu->actions().contains( w.one ) );
      // A submenu sits in its parent menu as its menuAction(), so that is what has to be looked
      // up, not the QMenu.
      QVERIFY( !w.fileMenu->actions().contains( w.recentMenu->menuAction() ) );
      QVERIFY( w.fileMenu->actions().contains( w.separator ) );
      QVERIFY( w.fileMenu->actions().contains( w.two ) );
      // a toolbar button goes, the action stays usable elsewhere
      QVERIFY( !w.fileToolBar->actions().contains( w.two ) );
      QVERIFY( w.fileToolBar->actions().contains( w.one ) );
      QVERIFY( w.helpToolBar->actions().contains( w.two ) );
      QVERIFY( w.two->isEnabled() );
      // a toolbar goes with its toggle
      QVERIFY( w.helpToolBar->isHidden() );
      QVERIFY( !w.toolBarMenu->actions().contains( w.helpToolBar->toggleViewAction() ) );
      QVERIFY( w.toolBarMenu->actions().contains( w.fileToolBar->toggleViewAction() ) );
      // a dock goes, its toggle stays
      QVERIFY( w.overview->isHidden() );
      // QMainWindow reports no area only for a dock that is not in its layout, so this proves the
      // dock was removed and not merely hidden.
      QCOMPARE( w.window->dockWidgetArea( w.overview ), Qt::NoDockWidgetArea );
      QVERIFY( !w.legend->isHidden() );
      QVERIFY( w.toolBarMenu->actions().contains( w.legend->toggleViewAction() ) );
      // a status bar widget goes
      QVERIFY( w.coords->isHidden() );
      QVERIFY( !w.scale->isHidden() );
    }

    // Each key is "Customization", a group, and the object names leading down to the element;
    // false switches it off. For example, ".../Toolbars/mFileToolBar/mActionTwo" takes the button
    // off that one toolbar and leaves the same action on the help toolbar. The direct test and the
    // customization window test share this list, so a new entry needs an element in TestWindow and
    // a check in checkTrimmed().
    static const QMap<QString, bool> &trimSwitches()
    {
      static const QMap<QString, bool> switches
      {
        { "Customization/Menus/mViewMenu", false },
        { "Customization/Menus/mFileMenu/mActionOne", false },
        { "Customization/Menus/mFileMenu/mRecentMenu", false },
        { "Customization/Toolbars/mFileToolBar/mActionTwo", false },
        { "Customization/Toolbars/mHelpToolBar", false },
        { "Customization/Docks/Overview", false },
        { "Customization/StatusBar/mCoordsLabel", false },
      };
      return switches;
    }

    static QString itemPath( QTreeWidgetItem *item )
    {
      QStringList parts;
      for ( ; item; item = item->parent() )
        parts.prepend( item->text( 0 ) );
      return parts.join( '/' );
    }

  private slots:
    // Qt Test calls this before every test function. It empties both the customization store and
    // the "Customization" group of the application's own settings, and turns the customization
    // back on, since one test switches it off on an object that lives on.
    void init()
    {
      store().clear();
      store().sync();
      QSettings().remove( "Customization" );
      SkrCustomization::instance()->setEnabled( true );
    }

    void mainWindowIsTrimmedAtEveryStart()
    {
      setSwitches( trimSwitches() );
      // The second round builds a new window from the untouched store, which shows that applying
      // the switches neither uses them up nor changes them.
      for ( int start = 0; start < 2; ++start )
      {
        TestWindow w;
        w.customize();
        checkTrimmed( w );
      }
    }

    void statusBarOffHidesItWhole()
    {
      // The label's own switch stays on, so the test shows that the group switch wins over those
      // below it.
      setSwitches( { { "Customization/StatusBar", false }, { "Customization/StatusBar/mCoordsLabel", true } } );
      TestWindow w;
      w.customize();
      QVERIFY( w.window->statusBar()->isHidden() );
    }

    void switchedOffCustomizationTrimsNothing()
    {
      setSwitches( trimSwitches() );
      // The switches remain stored; only the customization as a whole is off, so whatever is still
      // missing from the window would have been trimmed wrongly.
      SkrCustomization::instance()->setEnabled( false );
      TestWindow w;
      w.customize();
      QVERIFY( w.window->menuBar()->actions().contains( w.viewMenu->menuAction() ) );
      QVERIFY( w.fileMenu->actions().contains( w.one ) );
      QVERIFY( !w.helpToolBar->isHidden() );
      QVERIFY( !w.overview->isHidden() );
      // the customization window still describes the window
      QList<QTreeWidgetItem *> items = SkrCustomization::instance()->takeMainWindowItems();
      // These are the items for the main window alone; the customization window's tree has five
      // top-level items, Widgets among them.
      QCOMPARE( items.size(), 4 );
      // The items taken belong to the caller. Deleting a top-level item deletes its children as
      // well.
      qDeleteAll( items );
    }

    // Switches set in the customization window are stored and trim the next window.
    void windowSwitchesSurviveRestart()
    {
      {
        // The inner scope destroys this window and the dialog before the next window is made, so
        // only the stored switches can carry over.
        TestWindow w;
        w.customize();
        SkrCustomizationDialog dialog;
        QTreeWidget *tree = dialog.findChild<QTreeWidget *>( "treeWidget" );
        QStringList top;
        for ( int i = 0; i < tree->topLevelItemCount(); ++i )
          top << tree->topLevelItem( i )->text( 0 );
        QCOMPARE( top, QStringList( { "Docks", "Menus", "StatusBar", "Toolbars", "Widgets" } ) );
        for ( auto it = trimSwitches().constBegin(); it != trimSwitches().constEnd(); ++it )
        {
          // Dialog paths lack the "Customization" prefix but keep the leading slash:
          // "Customization/Docks/Overview" becomes "/Docks/Overview".
          const QString path = it.key().mid( QStringLiteral( "Customization" ).size() );
          // Checked first, so that a path without a row fails with its name in the message.
          QVERIFY2( dialog.item( path ), qPrintable( path ) );
          dialog.setItemChecked( path, false );
        }
        dialog.apply();
        // The status is kept in the application's settings, not in the store. Applying marks the
        // switches as the user's, as opposed to the Default status that seeding leaves.
        QCOMPARE( QSettings().value( SkrCustomization::instance()->statusPath() ).toInt(), int( SkrCustomization::User ) );
        // unnamed rows (the separator) have no key; group items have theirs
        store().sync();
        QVERIFY( store().contains( "Customization/Menus" ) );
        for ( const QString &key : store().allKeys() )
          QVERIFY2( !key.endsWith( '/' ) && !key.contains( "//" ), qPrintable( key ) );
      }
      TestWindow restarted;
      restarted.customize();
      checkTrimmed( restarted );
    }

    // Dialogs lose their switched-off widgets each time they are shown; a tab page is addressed
    // through its tab widget, an unnamed child by its parent's key.
    void dialogWidgetsAreHiddenWhenShown()
    {
      // The key names the page directly below the tab widget, although QTabWidget moves its pages
      // into an inner stacked widget; that inner level does not appear in the path.
      setSwitches( { { "Customization/Widgets/TestDialogBase/tabWidget/page/box", false },
                     { "Customization/Widgets/TestDialogBase/plain", false } } );
      PreNotifyFilter filter;
      // A filter on the application object sees the events of every widget, so it has to be in
      // place before the dialog is shown.
      qApp->installEventFilter( &filter );

      QDialog dialog;
      dialog.setObjectName( "TestDialogBase" );
      QVBoxLayout *layout = new QVBoxLayout( &dialog );
      QTabWidget *tabs = new QTabWidget( &dialog );
      tabs->setObjectName( "tabWidget" );
      QWidget *page = new QWidget;
      page->setObjectName( "page" );
      QVBoxLayout *pageLayout = new QVBoxLayout( page );
      QCheckBox *box = new QCheckBox( "box", page );
      box->setObjectName( "box" );
      QCheckBox *kept = new QCheckBox( "kept", page );
      kept->setObjectName( "kept" );
      pageLayout->addWidget( box );
      pageLayout->addWidget( kept );
      tabs->addTab( page, "Page" );
      QPushButton *plain = new QPushButton( "plain", &dialog );
      plain->setObjectName( "plain" );
      layout->addWidget( tabs );
      layout->addWidget( plain );

      dialog.show();
      QVERIFY( QTest::qWaitForWindowExposed( &dialog ) );
      QVERIFY( box->isHidden() );
      // An index of -1 means the box has been taken out of its layout as well as hidden.
      QCOMPARE( pageLayout->indexOf( box ), -1 );
      QVERIFY( !kept->isHidden() );
      QVERIFY( plain->isHidden() );
      QCOMPARE( layout->indexOf( plain ), -1 );

      // turned back on: a dialog made anew is complete
      setSwitches( {} );
      // Uses the same object name as the first dialog, so the same keys apply to it; only the
      // emptied store makes the difference.
      QDialog fresh;
      fresh.setObjectName( "TestDialogBase" );
      QPushButton *freshPlain = new QPushButton( "plain", &fresh );
      freshPlain->setObjectName( "plain" );
      fresh.show();
      QVERIFY( !freshPlain->isHidden() );
      qApp->removeEventFilter( &filter );
    }

    void catchMode()
    {
      setSwitches( {} );
      TestWindow w;
      w.customize();
      SkrConfigureShortcutsDialog other; // a dialog the catalogue describes
      other.show();
      QDialog unknown;
      unknown.setObjectName( "NotInTheCatalogue" );
      QPushButton *unknownButton = new QPushButton( "x", &unknown );
      unknownButton->setObjectName( "button" );
      unknown.show();

      SkrCustomizationDialog dialog;
      dialog.show();
      // This event is handed straight to switchWidget() and never sent to a widget, so one object
      // serves for all the calls. A true result means the click was used to toggle an item, false
      // that it is left to the widget.
      QMouseEvent click( QEvent::MouseButtonPress, QPointF( 1, 1 ), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier );
      // The toolbar makes this button for the action, and there is none once the action has been
      // trimmed. That is why the test starts with no switches stored.
      QToolButton *twoButton = qobject_cast<QToolButton *>( w.fileToolBar->widgetForAction( w.two ) );
      QVERIFY( twoButton );

      // not catching: every click is the widget's
      QVERIFY( !dialog.switchWidget( twoButton, &click ) );

      dialog.setCatching( true );
      // The first caught click unchecks the item and tints the button; the second one checks it
      // again and clears the tint.
      QVERIFY( dialog.switchWidget( twoButton, &click ) );
      QVERIFY( !dialog.itemChecked( "/Toolbars/mFileToolBar/mActionTwo" ) );
      QCOMPARE( twoButton->styleSheet(), QStringLiteral( "background-color: #FFCCCC;" ) );
      QVERIFY( dialog.switchWidget( twoButton, &click ) );
      QVERIFY( dialog.itemChecked( "/Toolbars/mFileToolBar/mActionTwo" ) );
      QVERIFY( twoButton->styleSheet().isEmpty() );

      // Clicking the toolbar itself, not one of its buttons, toggles the item of the whole
      // toolbar.
      QVERIFY( dialog.switchWidget( w.helpToolBar, &click ) );
      QVERIFY( !dialog.itemChecked( "/Toolbars/mHelpToolBar" ) );

      // menus, docks and status bar widgets of the main window are not caught
      QVERIFY( !dialog.switchWidget( w.coords, &click ) );
      QVERIFY( !dialog.switchWidget( w.legend, &click ) );

      // a catalogued dialog widget toggles; one the catalogue cannot place is passed on
      QPushButton *change = other.findChild<QPushButton *>( "btnChangeShortcut" );
      QVERIFY( dialog.switchWidget( change, &click ) );
      QVERIFY( !dialog.itemChecked( "/Widgets/SkrConfigureShortcutsDialog/btnChangeShortcut" ) );
      QVERIFY( !dialog.switchWidget( unknownButton, &click ) );
      QVERIFY( unknownButton->styleSheet().isEmpty() );

      // clicks in the customization window itself always work
      QVERIFY( !dialog.switchWidget( dialog.findChild<QTreeWidget *>( "treeWidget" ), &click ) );
    }

    void ctrlMTogglesCatchWhileVisible()
    {
      SkrCustomization *customization = SkrCustomization::instance();
      customization->openDialog( nullptr );
      SkrCustomizationDialog *dialog = customization->dialog();
      QVERIFY( dialog );
      // Starts from a known state, because the key toggles and the checks below count from off.
      dialog->setCatching( false );
      // Calls the customization directly, with no event filter installed, and returns whether the
      // key was swallowed.
      auto send = [customization]( Qt::KeyboardModifiers modifiers )
      {
        QKeyEvent key( QEvent::KeyPress, Qt::Key_M, modifiers );
        bool done = false;
        customization->preNotify( qApp, &key, &done );
        return done;
      };
      QVERIFY( !send( Qt::ControlModifier ) ); // delivered as usual
      QVERIFY( dialog->isCatching() );
      // The modifiers must match exactly: with Shift added the mode stays as it was, here on.
      send( Qt::ControlModifier | Qt::ShiftModifier );
      QVERIFY( dialog->isCatching() );
      send( Qt::ControlModifier );
      QVERIFY( !dialog->isCatching() );
      // Once hidden, the dialog no longer reacts, so the mode stays off although the key would
      // otherwise turn it on.
      dialog->hide();
      send( Qt::ControlModifier );
      QVERIFY( !dialog->isCatching() );
    }

    // the window opens whole on the screen, also when it was left partly off it; a place
    // on the screen is kept
    void dialogOpensOnTheScreen()
    {
      SkrCustomization *customization = SkrCustomization::instance();
      customization->openDialog( nullptr );
      SkrCustomizationDialog *dialog = customization->dialog();
      QVERIFY( dialog );
      const QRect available = dialog->screen()->availableGeometry();
      const QSize size = dialog->size();
      // The frame geometry includes the title bar and borders, so the whole window has to fit, not
      // just its contents.
      QVERIFY( available.contains( dialog->frameGeometry() ) );
      dialog->hide();
      // Leaves about half the width and a third of the height on the screen. With a right edge at
      // 1919 and a width of 600, the dialog starts at 1619 and ends at 2218, 299 pixels too far.
      dialog->move( available.right() - size.width() / 2, available.bottom() - size.height() / 3 );
      customization->openDialog( nullptr );
      QVERIFY2( available.contains( dialog->frameGeometry() ),
                qPrintable( QStringLiteral( "%1,%2" ).arg( dialog->frameGeometry().x() ).arg( dialog->frameGeometry().y() ) ) );
      // The dialog is brought back by moving it, not by shrinking it.
      QCOMPARE( dialog->size(), size );

      dialog->hide();
      // Set off from the corner by 10 and 20, so a kept position cannot be mistaken for one moved
      // to the corner.
      const QPoint inside = available.topLeft() + QPoint( 10, 20 );
      dialog->move( inside );
      customization->openDialog( nullptr );
      QCOMPARE( dialog->pos(), inside );
      dialog->hide();
    }

    // The tree's files: only named items are written; a file that cannot be written is reported.
    void treeFiles()
    {
      TestWindow w;
      w.customize();
      SkrCustomizationDialog dialog;
      // Changes the tree only; apply() is never called in this test, so the store must stay as it
      // is.
      dialog.setItemChecked( "/Menus/mFileMenu/mActionOne", false );
      const QString path = SkrTestUtils::settingsRoot() + "/custom.ini";
      QString error;
      QVERIFY2( dialog.saveToFile( path, error ), qPrintable( error ) );
      QSettings file( path, QSettings::IniFormat );
      QCOMPARE( file.value( "Customization/Menus/mFileMenu/mActionOne" ).toBool(), false );
      // A missing key would read as false here, so true proves that checked items are written too,
      // not just those switched off.
      QCOMPARE( file.value( "Customization/Menus/mFileMenu/mRecentMenu/mActionRecent" ).toBool(), true );
      for ( const QString &key : file.allKeys() )
        QVERIFY2( !key.endsWith( '/' ) && !key.contains( "//" ), qPrintable( key ) );

      // a folder that cannot be made (a file stands in its way)
      QFile blocker( SkrTestUtils::settingsRoot() + "/blocker" );
      QVERIFY( blocker.open( QIODevice::WriteOnly ) );
      blocker.close();
      QVERIFY( !dialog.saveToFile( blocker.fileName() + "/custom.ini", error ) );
      QVERIFY( error.contains( "could not be written" ) );

      // loading changes only the tree; missing keys read as on
      dialog.setItemChecked( "/Menus/mFileMenu/mActionOne", true );
      dialog.setItemChecked( "/Docks/Legend", false );
      file.remove( "Customization/Docks/Legend" );
      // Writes the removal to disk before the dialog reads the file.
      file.sync();
      QVERIFY( dialog.loadFromFile( path, error ) );
      QVERIFY( !dialog.itemChecked( "/Menus/mFileMenu/mActionOne" ) );
      QVERIFY( dialog.itemChecked( "/Docks/Legend" ) );
      store().sync();
      // Loading has not touched the store, which has been without this key since init().
      QVERIFY( !store().contains( "Customization/Menus/mFileMenu/mActionOne" ) );
      QVERIFY( !dialog.loadFromFile( path + ".missing", error ) );

      // Cancel keeps the unapplied state; Reset brings back the stored one
      dialog.cancel();
      QVERIFY( !dialog.itemChecked( "/Menus/mFileMenu/mActionOne" ) );
      // The store holds no switch for this action, so going back to the stored state checks it
      // again.
      dialog.reset();
      QVERIFY( dialog.itemChecked( "/Menus/mFileMenu/mActionOne" ) );
    }

    void defaultSeededOnce()
    {
      QSettings main;
      // Removing the status and emptying the store recreates a first start, on which the defaults
      // are copied.
      main.remove( SkrCustomization::instance()->statusPath() );
      store().clear();
      store().sync();
      SkrCustomization::instance()->loadDefault();
      QCOMPARE( main.value( SkrCustomization::instance()->statusPath() ).toInt(), int( SkrCustomization::Default ) );
      // Picks up what loadDefault() may have written through another settings object.
      store().sync();
      QVERIFY( store().contains( "Customization/Menus" ) );

      // a later start never copies again
      store().setValue( "Customization/Menus", false );
      store().sync();
      SkrCustomization::instance()->loadDefault();
      store().sync();
      QCOMPARE( store().value( "Customization/Menus" ).toBool(), false );
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in a source file,
// not in a header.
SKERRY_TEST_MAIN( TestSkrCustomization )
#include "testskrcustomization.moc"
