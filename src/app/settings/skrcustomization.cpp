/*
 * Describes the main window as tree items, then takes away what the settings store switches off,
 * first on the main window and later on each dialog as it is shown. loadDefault() has to run
 * before applyToMainWindow() for the seeded switches to count in the same start.
 * applyToMainWindow() builds the items before it trims anything, and the customization window
 * takes them over when it is made, so it has to be opened after that. From then on preNotify()
 * works from the event stream: Show events trim dialogs, while mouse presses and Ctrl+M go to the
 * customization window.
 */
#include "skrcustomization.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrcustomizationdialog.h"
#include "skrlogger.h"
#include "skrscreenfit.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidgetItem>

// SkrCustomizationDialog::widgetPath() skips these names as customizeWidget() does. Both have to
// build the same path for a widget, or a switch set by a click would not be found when the dialog
// is trimmed.
const QStringList SkrCustomization::internalWidgetNames
{
  QStringLiteral( "qt_tabwidget_stackedwidget" ), QStringLiteral( "qt_tabwidget_tabbar" )
};

namespace
{
  const Qt::ItemFlags CUSTOMIZATION_SWITCH_FLAGS = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

  // The first text is the object name and becomes one part of the settings key. The item starts
  // ticked because an absent key means shown.
  QTreeWidgetItem *customizationSwitchItem( const QStringList &texts )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( texts );
    item->setFlags( CUSTOMIZATION_SWITCH_FLAGS );
    item->setCheckState( 0, Qt::Checked );
    return item;
  }
}

SkrCustomization *SkrCustomization::instance()
{
  static SkrCustomization *sInstance = new SkrCustomization();
  return sInstance;
}

// The format is read once, at the first instance() call, so the application has to set its default
// settings format before that call.
SkrCustomization::SkrCustomization()
  : mSettings( storeFormat(), QSettings::UserScope, QStringLiteral( "Skerry" ), storeApplicationName() )
{
}

SkrCustomization::~SkrCustomization()
{
  qDeleteAll( mMainWindowItems );
}

void SkrCustomization::loadDefault()
{
  QSettings mySettings;
  const int status = mySettings.value( mStatusPath, NotSet ).toInt();
  // Only NotSet goes on, so a later start cannot write the package's values over switches the user
  // applied.
  if ( status == User || status == Default )
    return;

  const QString path = SkrApplication::pkgDataPath() + QStringLiteral( "/resources/customization.ini" );
  if ( !QFile::exists( path ) )
  {
    // The status stays NotSet on this way out, so the next start looks for the file again.
    SkrDebug( QStringLiteral( "Default customization not found in " ) + path );
    return;
  }
  SkrDebug( QStringLiteral( "Loading default customization from " ) + path );

  QSettings defaults( path, QSettings::IniFormat );
  const QStringList keys = defaults.allKeys();
  // allKeys() gives full paths with their groups, so each switch lands under the same key in the
  // store.
  for ( const QString &key : keys )
    mSettings.setValue( key, defaults.value( key ).toBool() );
  mSettings.sync();

  mySettings.setValue( mStatusPath, Default );
}

// A submenu is listed under its menu's object name, not its action's; customizeMenu() chooses the
// name the same way, so the two have to change together.
QTreeWidgetItem *SkrCustomization::actionItem( QAction *action )
{
  if ( action->menu() )
    return menuItem( action->menu() );
  QTreeWidgetItem *item = customizationSwitchItem( QStringList { action->objectName(), action->text() } );
  item->setIcon( 0, action->icon() );
  return item;
}

QTreeWidgetItem *SkrCustomization::menuItem( QMenu *menu )
{
  QTreeWidgetItem *item = customizationSwitchItem( QStringList { menu->objectName(), menu->title() } );
  const QList<QAction *> actions = menu->actions();
  // A nameless action, such as a plain separator, gets an item too; the customization window skips
  // it when reading or writing settings.
  for ( QAction *action : actions )
    item->addChild( actionItem( action ) );
  return item;
}

void SkrCustomization::createTreeItemMenus( QMainWindow *mainWindow )
{
  QTreeWidgetItem *group = new QTreeWidgetItem( QStringList { QStringLiteral( "Menus" ), tr( "Menus" ) } );
  // Finds only menus whose parent is the menu bar; applyToMainWindow() walks the same children
  // when it trims.
  const QObjectList children = mainWindow->menuBar()->children();
  for ( QObject *child : children )
  {
    if ( QMenu *menu = qobject_cast<QMenu *>( child ) )
      group->addChild( menuItem( menu ) );
  }
  mMainWindowItems << group;
}

void SkrCustomization::createTreeItemToolbars( QMainWindow *mainWindow )
{
  QTreeWidgetItem *group = new QTreeWidgetItem( QStringList { QStringLiteral( "Toolbars" ), tr( "Toolbars" ) } );
  const QList<QToolBar *> toolBars = mainWindow->findChildren<QToolBar *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QToolBar *toolBar : toolBars )
  {
    QTreeWidgetItem *item = customizationSwitchItem( QStringList { toolBar->objectName(), toolBar->windowTitle() } );
    const QList<QAction *> actions = toolBar->actions();
    for ( QAction *action : actions )
      item->addChild( actionItem( action ) );
    group->addChild( item );
  }
  mMainWindowItems << group;
}

void SkrCustomization::createTreeItemDocks( QMainWindow *mainWindow )
{
  QTreeWidgetItem *group = new QTreeWidgetItem( QStringList { QStringLiteral( "Docks" ), tr( "Docks" ) } );
  const QList<QDockWidget *> docks = mainWindow->findChildren<QDockWidget *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QDockWidget *dock : docks )
    group->addChild( customizationSwitchItem( QStringList { dock->objectName(), dock->windowTitle() } ) );
  mMainWindowItems << group;
}

void SkrCustomization::createTreeItemStatus( QMainWindow *mainWindow )
{
  // This group is a switch itself, since "Customization/StatusBar" decides on the whole bar.
  QTreeWidgetItem *group = customizationSwitchItem( QStringList { QStringLiteral( "StatusBar" ), tr( "Status Bar" ) } );
  const QObjectList children = mainWindow->statusBar()->children();
  for ( QObject *child : children )
  {
    QWidget *widget = qobject_cast<QWidget *>( child );
    if ( widget && !widget->objectName().isEmpty() )
      group->addChild( customizationSwitchItem( QStringList { widget->objectName() } ) );
  }
  mMainWindowItems << group;
}

QList<QTreeWidgetItem *> SkrCustomization::takeMainWindowItems()
{
  QList<QTreeWidgetItem *> items;
  // The swap leaves the member empty, so a later qDeleteAll() here cannot delete items that now
  // belong to the tree. A second call returns an empty list.
  items.swap( mMainWindowItems );
  return items;
}

void SkrCustomization::applyToMainWindow( QMenu *toolBarMenu )
{
  applyToMainWindow( SkerryApp::instance(), toolBarMenu );
}

// Reads names relative to the group already open, so the caller must have opened the parent's
// group. With "Customization/Menus" open, entry "b" of menu "a" is read from
// "Customization/Menus/a/b"; if "b" is a submenu and is on, the recursion opens that path as its
// group. Each level closes its own group again.
void SkrCustomization::customizeMenu( QMenu *menu, QSettings &settings )
{
  settings.beginGroup( menu->objectName() );
  const QList<QAction *> actions = menu->actions();
  for ( QAction *action : actions )
  {
    const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
    // Without a name there is no key, so the entry stays, and a nameless submenu is not entered.
    if ( name.isEmpty() )
      continue;
    if ( !settings.value( name, true ).toBool() )
      menu->removeAction( action );
    else if ( action->menu() )
      customizeMenu( action->menu(), settings );
  }
  settings.endGroup();
}

void SkrCustomization::applyToMainWindow( QMainWindow *mainWindow, QMenu *toolBarMenu )
{
  if ( !mainWindow )
    return;

  // Items left from an earlier call were not handed over and are still owned here.
  qDeleteAll( mMainWindowItems );
  mMainWindowItems.clear();
  createTreeItemMenus( mainWindow );
  createTreeItemToolbars( mainWindow );
  createTreeItemDocks( mainWindow );
  createTreeItemStatus( mainWindow );

  // Comes after the description, so the customization window can list the whole main window even
  // when trimming is off.
  if ( !mEnabled )
    return;

  // Brings in changes that another process has written to the store.
  mSettings.sync();

  mSettings.beginGroup( QStringLiteral( "Customization/Menus" ) );
  const QObjectList menuBarChildren = mainWindow->menuBar()->children();
  for ( QObject *child : menuBarChildren )
  {
    QMenu *menu = qobject_cast<QMenu *>( child );
    if ( !menu )
      continue;
    if ( mSettings.value( menu->objectName(), true ).toBool() )
      customizeMenu( menu, mSettings );
    else
      mainWindow->menuBar()->removeAction( menu->menuAction() );
  }
  mSettings.endGroup();

  mSettings.beginGroup( QStringLiteral( "Customization/Toolbars" ) );
  const QList<QToolBar *> toolBars = mainWindow->findChildren<QToolBar *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QToolBar *toolBar : toolBars )
  {
    if ( mSettings.value( toolBar->objectName(), true ).toBool() )
    {
      mSettings.beginGroup( toolBar->objectName() );
      const QList<QAction *> actions = toolBar->actions();
      for ( QAction *action : actions )
      {
        if ( !action->objectName().isEmpty() && !mSettings.value( action->objectName(), true ).toBool() )
          toolBar->removeAction( action );
      }
      mSettings.endGroup();
    }
    else
    {
      // The toolbar is hidden, not deleted. Its toggle leaves the menu as well, otherwise the menu
      // would still offer to show it.
      mainWindow->removeToolBar( toolBar );
      if ( toolBarMenu )
        toolBarMenu->removeAction( toolBar->toggleViewAction() );
    }
  }
  mSettings.endGroup();

  mSettings.beginGroup( QStringLiteral( "Customization/Docks" ) );
  const QList<QDockWidget *> docks = mainWindow->findChildren<QDockWidget *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QDockWidget *dock : docks )
  {
    if ( !mSettings.value( dock->objectName(), true ).toBool() )
      mainWindow->removeDockWidget( dock );
  }
  mSettings.endGroup();

  QStatusBar *statusBar = mainWindow->statusBar();
  // The same path is both a value and a group: the value decides on the whole bar, the group holds
  // its widgets. The early return comes before beginGroup(), so no group is left open.
  if ( !mSettings.value( QStringLiteral( "Customization/StatusBar" ), true ).toBool() )
  {
    statusBar->hide();
    return;
  }
  mSettings.beginGroup( QStringLiteral( "Customization/StatusBar" ) );
  // the widgets first: removing one makes the status bar build its layout anew
  const QList<QWidget *> statusWidgets = statusBar->findChildren<QWidget *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QWidget *widget : statusWidgets )
  {
    if ( !widget->objectName().isEmpty() && !mSettings.value( widget->objectName(), true ).toBool() )
      statusBar->removeWidget( widget );
  }
  mSettings.endGroup();
}

void SkrCustomization::customizeWidget( QWidget *widget, QEvent *event )
{
  Q_UNUSED( event )
  if ( !widget || !widget->inherits( "QDialog" ) )
    return;
  customizeWidget( QStringLiteral( "/Customization/Widgets/" ), widget );
}

void SkrCustomization::customizeWidget( const QString &path, QWidget *widget )
{
  // Opened here because the method is static and cannot reach mSettings.
  QSettings settings( storeFormat(), QSettings::UserScope, QStringLiteral( "Skerry" ), storeApplicationName() );
  customizeWidget( path, widget, settings );
}

// Extends the path by one object name per level. For dialog "D" with "frame" holding "ok", the
// keys end in "D/frame" and then "D/frame/ok". An inner tab widget part adds nothing to the path,
// so its pages are read as if they lay directly under the tab widget. Doubled slashes do no harm,
// as QSettings reduces them to one.
void SkrCustomization::customizeWidget( const QString &path, QWidget *widget, const QSettings &settings )
{
  QString myPath = path;
  if ( !internalWidgetNames.contains( widget->objectName() ) )
    myPath += QLatin1Char( '/' ) + widget->objectName();

  const QObjectList children = widget->children();
  for ( QObject *object : children )
  {
    QWidget *child = qobject_cast<QWidget *>( object );
    if ( !child )
      continue;
    const QString key = myPath + QLatin1Char( '/' ) + child->objectName();
    if ( settings.value( key, true ).toBool() )
    {
      customizeWidget( myPath, child, settings );
    }
    else
    {
      if ( widget->layout() )
        removeFromLayout( widget->layout(), child );
      // Leaving the layout does not hide a widget; without this it would stay visible, no longer
      // placed by the layout. Its own children are not visited, as they vanish with it.
      child->hide();
    }
  }
}

void SkrCustomization::removeFromLayout( QLayout *layout, QWidget *widget )
{
  if ( !layout )
    return;
  if ( layout->indexOf( widget ) >= 0 )
  {
    layout->removeWidget( widget );
    return;
  }
  // Nested layouts are QObject children of the outer one, so the search goes down through them
  // until one holds the widget.
  const QObjectList children = layout->children();
  for ( QObject *child : children )
  {
    if ( QLayout *inner = qobject_cast<QLayout *>( child ) )
      removeFromLayout( inner, widget );
  }
}

void SkrCustomization::openDialog( QWidget *parent )
{
  if ( !mDialog )
    mDialog = new SkrCustomizationDialog( parent );
  // A window already on screen keeps the size and place the user gave it and is only brought to
  // the front.
  if ( !mDialog->isVisible() )
    SkrScreenFit::fitToScreen( mDialog );
  mDialog->show();
  mDialog->raise();
  mDialog->activateWindow();
}

void SkrCustomization::preNotify( QObject *receiver, QEvent *event, bool *done )
{
  const QEvent::Type type = event->type();
  if ( type == QEvent::Show || type == QEvent::MouseButtonPress )
  {
    QWidget *widget = receiver && receiver->isWidgetType() ? static_cast<QWidget *>( receiver ) : nullptr;
    // mEnabled governs only the trimming; the catch mode below works without it.
    if ( mEnabled && widget && type == QEvent::Show )
    {
      customizeWidget( widget, event );
    }
    else if ( widget && type == QEvent::MouseButtonPress && mDialog && mDialog->isVisible() )
    {
      // True tells the caller that the press was used as a catch and should not reach the widget.
      if ( done )
        *done = mDialog->switchWidget( widget, static_cast<QMouseEvent *>( event ) );
    }
  }
  else if ( type == QEvent::KeyPress && mDialog && mDialog->isVisible() )
  {
    QKeyEvent *keyEvent = static_cast<QKeyEvent *>( event );
    // The modifiers must match exactly, so Ctrl+Shift+M does nothing. Auto-repeat is ignored, or a
    // held key would keep flipping the mode.
    if ( keyEvent->key() == Qt::Key_M && keyEvent->modifiers() == Qt::ControlModifier && !keyEvent->isAutoRepeat() )
      mDialog->setCatching( !mDialog->isCatching() );
  }
}
