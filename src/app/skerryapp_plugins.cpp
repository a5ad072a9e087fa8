// Plugin support of the main window: Python support, the plugins of the last session, the
// plugin manager and console commands, and the menus and toolbars plugins put actions into.

#include "skerryapp.h"

#include "skerry.h"
#include "skerryappinterface.h"
#include "skrapplication.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrpluginmanager.h"
#include "skrpluginregistry.h"
#include "skrpythonbridge.h"
#include "skrpythonrunner.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QToolBar>

// Runs the plugin side of the main window: it loads and starts Python support on demand, restores
// and manages plugins, and gives plugins places in menus and toolbars. Python comes up in two
// stages, loadPythonSupport() for the library and ensurePythonSupport() for the interpreter, each
// of them tried only once per session. The menu methods for the single menus rest on
// pluginSubmenu() and removeFromPluginSubmenu(), which create submenus when needed and clear them
// away when empty. releasePluginSupport() comes last and keeps the support library from being
// loaded again.
void SkerryApp::connectPluginActions()
{
  connect( mActionManagePlugins, &QAction::triggered, this, &SkerryApp::showPluginManager );
  connect( mActionShowPythonDialog, &QAction::triggered, this, &SkerryApp::showPythonDialog );
  mActionManagePlugins->setEnabled( true );
  mActionShowPythonDialog->setEnabled( true );
  // a closed project's folder leaves the Python search path
  connect( this, &SkerryApp::newProject, this, &SkerryApp::syncProjectDirOnPythonPath );
}

namespace
{
  //! "MAJOR.MINOR.PATCH" of the application: the version the Python support library carries.
  QString pythonSupportVersion()
  {
    // The integer holds two decimal digits each for minor and patch: 10902 gives 10902 / 10000 =
    // 1, 109 % 100 = 9 and 10902 % 100 = 2, so "1.9.2".
    const int versionInt = Skerry::SKERRY_VERSION_INT;
    return QStringLiteral( "%1.%2.%3" ).arg( versionInt / 10000 ).arg( versionInt / 100 % 100 ).arg( versionInt % 100 );
  }
}

// Checks for the library file without loading it. The versioned name and the plain one both count,
// since loadPythonSupport() tries the two in that order.
bool SkerryApp::pythonSupportInstalled()
{
  // by absolute path from the library directory, as loadPythonSupport() looks for it
  const QString base = SkrApplication::libraryPath() + QStringLiteral( "libskerrypython.so" );
  return QFileInfo::exists( base + QLatin1Char( '.' ) + pythonSupportVersion() ) || QFileInfo::exists( base );
}

// Loads the support library and fetches the bridge object from it. Once the bridge exists, further
// calls return true at once; after a failed attempt they return false without trying again.
bool SkerryApp::loadPythonSupport()
{
  if ( mPythonBridge )
    return true;
  if ( mPythonLoadTried )
    return false;
  // Set before the attempt, so that each failure below counts as the one try and is not logged
  // again with the next plugin.
  mPythonLoadTried = true;

  const QString name = QStringLiteral( "skerrypython" );
  const QString version = pythonSupportVersion();
  SkrDebug( QStringLiteral( "load library %1 (%2)" ).arg( name, version ) );

  // by absolute path from the library directory: never a library of that name found elsewhere
  const QString path = SkrApplication::libraryPath() + name;
  // Given a version, QLibrary looks for a file name that ends in it. The name is appended without
  // a separator, so libraryPath() has to end with one.
  QLibrary library( path, version );
  // Exporting the symbols lets libraries loaded later, such as Python extension modules, resolve
  // against those this library brings in.
  library.setLoadHints( QLibrary::ResolveAllSymbolsHint | QLibrary::ExportExternalSymbolsHint );
  if ( !library.load() )
  {
    // Setting the file name anew drops the version, so the second try looks for the plain library
    // name.
    library.setFileName( path );
    if ( !library.load() )
    {
      SkrMessageLog::logMessage( tr( "Couldn't load Python support library: %1" ).arg( library.errorString() ), QString(), 0 );
      return false;
    }
  }

  // resolve() finds symbols by their plain name, so the library must export "instance" with C
  // linkage.
  skr_python_instance_t *instanceFunction = castToFunctionPointer<skr_python_instance_t>( library.resolve( "instance" ) );
  if ( !instanceFunction )
  {
    SkrMessageLog::logMessage( tr( "Couldn't resolve python support library's instance() symbol." ), QString(), 0 );
    return false;
  }

  mPythonBridge = instanceFunction();
  if ( !mPythonBridge )
  {
    // Without a bridge the console has nothing to run on, so its action is withdrawn.
    removePythonConsoleAction();
    return false;
  }
  SkrPluginRegistry::instance()->setPythonBridge( mPythonBridge );
  // the library stays loaded for the rest of the process
  return true;
}

void SkerryApp::removePythonConsoleAction()
{
  if ( !mActionShowPythonDialog )
    return;
  // the action may be delivering its triggered() signal right now
  mActionShowPythonDialog->deleteLater();
  // Cleared at once although the object lives a little longer, so that a second call finds nothing
  // to remove.
  mActionShowPythonDialog = nullptr;
}

// Makes sure that Python is running, and starts it at the first need. mPythonBridge may be used
// freely after a true result. After false it may be null, or exist without a working interpreter.
bool SkerryApp::ensurePythonSupport()
{
  if ( !loadPythonSupport() )
    return false;
  if ( mPythonBridge->pythonEnabled() )
    return true;
  if ( mPythonStartTried )
    return false;
  // One start per session, like the loading. A later call returns false above without calling
  // initialise() again.
  mPythonStartTried = true;

  mPythonBridge->initialise( mPluginInterface );
  if ( !mPythonBridge->pythonEnabled() )
  {
    // Python cannot run in this process: no console to offer
    removePythonConsoleAction();
    return false;
  }
  SkrMessageLog::logMessage( tr( "Python support ENABLED :-) " ), QString(), 0 );
  // what the application put on the search path while Python was not running yet
  syncProjectDirOnPythonPath();
  return true;
}

namespace
{
  /**
   * Whether restoring the plugins of the last session has Python plugins to load: one the
   * user switched on, or a default package of the installation not switched off yet.
   */
  bool pythonPluginsToRestore()
  {
    QSettings settings;
    settings.beginGroup( QStringLiteral( "PythonPlugins" ) );
    // A default package whose key exists with the value false was switched off by the user. The
    // loop below therefore asks whether the key is there and not what it says.
    const QStringList keys = settings.childKeys();
    for ( const QString &key : keys )
    {
      if ( settings.value( key ).toBool() )
        return true;
    }
    const QString systemPlugins = SkrApplication::pkgDataPath() + QStringLiteral( "/python/plugins/" );
    const QStringList defaults = SkrPluginRegistry::defaultPythonPlugins();
    for ( const QString &package : defaults )
    {
      // The __init__.py file shows that the package is really installed; a default that is absent
      // gives no reason to start Python.
      if ( !keys.contains( package ) && QFileInfo::exists( systemPlugins + package + QStringLiteral( "/__init__.py" ) ) )
        return true;
    }
    return false;
  }
}

// Loads the plugins of the last session, those of the installation only if restoreInstalled is set
// and those of the user's directories in any case. Python is started only if there is a Python
// plugin to load, which spares other sessions the cost.
void SkerryApp::restorePlugins( bool restoreInstalled )
{
  SkrPluginRegistry *registry = SkrPluginRegistry::instance();
  // Comes before the restoring calls, because loadPythonSupport() gives the registry the bridge.
  // If it fails, the restoring goes on regardless.
  if ( pythonPluginsToRestore() )
    ensurePythonSupport();
  registry->setInterface( mPluginInterface );
  if ( restoreInstalled )
    registry->restoreSessionPlugins( SkrApplication::pluginPath() );

  // the user's extra plugin directories; an empty entry names no directory (not the
  // working directory)
  const QString searchPaths = QSettings().value( QStringLiteral( "plugins/searchPathsForPlugins" ), QString() ).toString();
  if ( !searchPaths.isEmpty() )
  {
    // "a||b" is split into "a", an empty string and "b"; the next line takes the empty one out.
    QStringList directories = searchPaths.split( QLatin1Char( '|' ), Qt::KeepEmptyParts );
    directories.removeAll( QString() );
    registry->restoreSessionPlugins( directories );
  }
}

// Takes plugin support down in order: first the references that others hold, then the object
// itself. This goes for the bridge as well as for the plugin interface.
void SkerryApp::releasePluginSupport()
{
  SkrPluginRegistry *registry = SkrPluginRegistry::instance();
  // nothing may reach the support object once it is gone, nor load it anew
  SkrPythonRunner::setInstance( nullptr );
  // With the bridge gone, this flag is what makes loadPythonSupport() return false from now on.
  mPythonLoadTried = true;
  if ( mPythonBridge )
  {
    // The registry is cleared only if it holds this very bridge; one set by someone else is left
    // alone.
    if ( registry->pythonBridge() == mPythonBridge )
      registry->setPythonBridge( nullptr );
    delete mPythonBridge;
    mPythonBridge = nullptr;
  }
  registry->setInterface( nullptr );
  delete mPluginInterface;
  mPluginInterface = nullptr;
}

void SkerryApp::showPluginManager()
{
  // the manager lists the Python plugins too
  ensurePythonSupport();
  // The bridge may be null here, as the result of the start was not checked; the manager is opened
  // all the same.
  SkrPluginManager manager( mPythonBridge, this );
  if ( manager.exec() != QDialog::Accepted )
    return;

  // the cleared plugins are unloaded by now; load the ticked ones (loaded ones are skipped)
  SkrPluginRegistry *registry = SkrPluginRegistry::instance();
  const QList<SkrPluginListItem> selected = manager.selectedPlugins();
  for ( const SkrPluginListItem &item : selected )
  {
    if ( item.isPython() )
      registry->loadPythonPlugin( item.library() );
    else
      registry->loadCppPlugin( item.library() );
  }
}

// Opens the Python console by running a small script through the bridge. A failed start and a
// failed script give separate messages, the latter with Python's own error class and text.
void SkerryApp::showPythonDialog()
{
  if ( !ensurePythonSupport() )
  {
    criticalMessage( tr( "Error" ), tr( "Failed to open Python console:" ) + QLatin1Char( '\n' )
                     + tr( "Python support could not be started; the message log says why." ) );
    return;
  }

  if ( !mPythonBridge->runCodeUnchecked( QStringLiteral( "import skerry.console\nskerry.console.show_console()\n" ), false ) )
  {
    QString className;
    QString text;
    mPythonBridge->lastError( className, text );
    criticalMessage( tr( "Error" ), tr( "Failed to open Python console:" ) + QLatin1Char( '\n' ) + className + QStringLiteral( ": " ) + text );
  }
}

namespace
{
  //! The text of a menu entry without its mnemonic markers.
  QString pluginMenuKey( QString text )
  {
    return text.remove( QLatin1Char( '&' ) );
  }
}

// Finds the submenu called name in topMenu and, if create is set, makes it in its alphabetical
// place. With a separator, plugin submenus form a block behind it, and *separator is null as long
// as there is none. Without one, the search covers the whole menu. Null is returned when there is
// no top menu, or when nothing was found and create is false.
QMenu *SkerryApp::pluginSubmenu( QMenu *topMenu, QAction **separator, const QString &name, bool create )
{
  if ( !topMenu )
    return nullptr;

  if ( separator && !*separator )
  {
    // no plugin submenu yet: the block opens with a separator after the menu's own entries
    if ( !create )
      return nullptr;
    *separator = topMenu->addSeparator();
    QMenu *menu = new QMenu( name, this );
    topMenu->addMenu( menu );
    return menu;
  }

  // Names are compared without "&", so "&Tools" and "Tools" lead to the same submenu.
  const QString key = pluginMenuKey( name );
  const QList<QAction *> actions = topMenu->actions();
  int first = 0;
  // The entries before the separator belong to the menu itself and take no part in the search.
  if ( separator )
    first = actions.indexOf( *separator ) + 1;

  QAction *before = nullptr;
  for ( int i = first; i < actions.size(); ++i )
  {
    QAction *candidate = actions.at( i );
    const int order = QString::localeAwareCompare( key, pluginMenuKey( candidate->text() ) );
    // An entry of the same name without a submenu is a plain action, so the search goes on past
    // it.
    if ( order == 0 && candidate->menu() )
      return candidate->menu();
    // The entries are kept in order, so the first greater one ends the search: with "Alpha" and
    // "Delta" present, "Beta" passes "Alpha" and goes in before "Delta". If none is greater, the
    // new menu is added at the end.
    if ( order < 0 )
    {
      before = candidate;
      break;
    }
  }

  if ( !create )
    return nullptr;
  QMenu *menu = new QMenu( name, this );
  if ( before )
    topMenu->insertMenu( before, menu );
  else
    topMenu->addMenu( menu );
  return menu;
}

// Takes an action out of a plugin's submenu and tidies up behind it: an empty submenu goes, then
// the separator if it was the last one, or else the whole top menu if that has become empty.
void SkerryApp::removeFromPluginSubmenu( QMenu *topMenu, QAction **separator, const QString &name, QAction *action )
{
  // a menu the plugin never filled is not made just to be removed
  QMenu *menu = pluginSubmenu( topMenu, separator, name, false );
  if ( !menu )
    return;
  menu->removeAction( action );
  if ( !menu->actions().isEmpty() )
    return;

  // menuAction() is the entry that stands for the submenu in its parent; it has to go before the
  // menu is deleted.
  topMenu->removeAction( menu->menuAction() );
  menu->deleteLater();

  if ( separator && *separator )
  {
    const QList<QAction *> actions = topMenu->actions();
    // The separator is superfluous when it is the last entry: at index 4 of 5 actions, 4 + 1
    // equals the size. It is then deleted and its pointer cleared, so that the next plugin starts
    // a new block.
    if ( actions.indexOf( *separator ) + 1 == actions.size() )
    {
      topMenu->removeAction( *separator );
      delete *separator;
      *separator = nullptr;
    }
  }
  else if ( !separator && topMenu->actions().isEmpty() )
  {
    // The menu is only taken off the bar and not deleted; showPluginTopMenu() can put it back when
    // a plugin adds an entry.
    menuBar()->removeAction( topMenu->menuAction() );
  }
}

// Puts a top menu on the menu bar once it has its first entry, in front of the leftmost of the
// anchors that is on the bar, or at the end if none is. With any other number of entries it does
// nothing.
void SkerryApp::showPluginTopMenu( QMenu *topMenu, const QList<QMenu *> &anchors )
{
  if ( topMenu->actions().size() != 1 )
    return;
  QAction *before = nullptr;
  const QList<QAction *> barActions = menuBar()->actions();
  for ( QAction *barAction : barActions )
  {
    // The loop runs through the whole bar even after an anchor was found, since the menu may
    // already stand further to the right. Adding a second action to the only submenu ends here.
    if ( barAction == topMenu->menuAction() )
      return;
    if ( !before && anchors.contains( barAction->menu() ) )
      before = barAction;
  }
  if ( before )
    menuBar()->insertMenu( before, topMenu );
  else
    menuBar()->addMenu( topMenu );
}

// Passes the address of the separator member, so that pluginSubmenu() can create the separator
// with the first plugin and the removal can clear it again.
QMenu *SkerryApp::getPluginMenu( const QString &menuName )
{
  return pluginSubmenu( mPluginMenu, &mActionPluginSeparator1, menuName, true );
}

void SkerryApp::addPluginToMenu( const QString &name, QAction *action )
{
  if ( QMenu *menu = getPluginMenu( name ) )
    menu->addAction( action );
}

void SkerryApp::removePluginMenu( const QString &name, QAction *action )
{
  removeFromPluginSubmenu( mPluginMenu, &mActionPluginSeparator1, name, action );
}

QMenu *SkerryApp::getDatabaseMenu( const QString &menuName )
{
  return pluginSubmenu( mDatabaseMenu, nullptr, menuName, true );
}

QMenu *SkerryApp::getRasterMenu( const QString &menuName )
{
  return pluginSubmenu( mRasterMenu, &mActionRasterSeparator, menuName, true );
}

QMenu *SkerryApp::getVectorMenu( const QString &menuName )
{
  return pluginSubmenu( mVectorMenu, nullptr, menuName, true );
}

QMenu *SkerryApp::getWebMenu( const QString &menuName )
{
  return pluginSubmenu( mWebMenu, nullptr, menuName, true );
}

void SkerryApp::addPluginToDatabaseMenu( const QString &name, QAction *action )
{
  getDatabaseMenu( name )->addAction( action );
  // The web menu is on the bar only while it has entries. If it is missing there, the help menu
  // serves as the anchor.
  showPluginTopMenu( mDatabaseMenu, { mWebMenu, mHelpMenu } );
}

void SkerryApp::addPluginToRasterMenu( const QString &name, QAction *action )
{
  getRasterMenu( name )->addAction( action );
}

void SkerryApp::addPluginToVectorMenu( const QString &name, QAction *action )
{
  getVectorMenu( name )->addAction( action );
  showPluginTopMenu( mVectorMenu, { mRasterMenu } );
}

void SkerryApp::addPluginToWebMenu( const QString &name, QAction *action )
{
  getWebMenu( name )->addAction( action );
  showPluginTopMenu( mWebMenu, { mHelpMenu } );
}

void SkerryApp::removePluginDatabaseMenu( const QString &name, QAction *action )
{
  removeFromPluginSubmenu( mDatabaseMenu, nullptr, name, action );
}

void SkerryApp::removePluginRasterMenu( const QString &name, QAction *action )
{
  removeFromPluginSubmenu( mRasterMenu, &mActionRasterSeparator, name, action );
}

void SkerryApp::removePluginVectorMenu( const QString &name, QAction *action )
{
  removeFromPluginSubmenu( mVectorMenu, nullptr, name, action );
}

void SkerryApp::removePluginWebMenu( const QString &name, QAction *action )
{
  removeFromPluginSubmenu( mWebMenu, nullptr, name, action );
}

void SkerryApp::insertAddLayerAction( QAction *action )
{
  // Inserted directly before the separator, so actions added one after another keep the order in
  // which they came.
  mLayerMenu->insertAction( mActionAddLayerSeparator, action );
}

void SkerryApp::removeAddLayerAction( QAction *action )
{
  // Only takes the action out of the menu; the action itself is not deleted. The toolbar removals
  // below work the same way.
  mLayerMenu->removeAction( action );
}

int SkerryApp::addPluginToolBarIcon( QAction *qAction )
{
  mPluginToolBar->addAction( qAction );
  // The result is 0 whatever the action is, and so it is for the other toolbars.
  return 0;
}

void SkerryApp::removePluginToolBarIcon( QAction *qAction )
{
  mPluginToolBar->removeAction( qAction );
}

int SkerryApp::addRasterToolBarIcon( QAction *qAction )
{
  mRasterToolBar->addAction( qAction );
  return 0;
}

void SkerryApp::removeRasterToolBarIcon( QAction *qAction )
{
  mRasterToolBar->removeAction( qAction );
}

int SkerryApp::addVectorToolBarIcon( QAction *qAction )
{
  mVectorToolBar->addAction( qAction );
  return 0;
}

void SkerryApp::removeVectorToolBarIcon( QAction *qAction )
{
  mVectorToolBar->removeAction( qAction );
}

int SkerryApp::addDatabaseToolBarIcon( QAction *qAction )
{
  mDatabaseToolBar->addAction( qAction );
  return 0;
}

void SkerryApp::removeDatabaseToolBarIcon( QAction *qAction )
{
  mDatabaseToolBar->removeAction( qAction );
}

int SkerryApp::addWebToolBarIcon( QAction *qAction )
{
  mWebToolBar->addAction( qAction );
  return 0;
}

void SkerryApp::removeWebToolBarIcon( QAction *qAction )
{
  mWebToolBar->removeAction( qAction );
}

QMenu *SkerryApp::rightAnchorMenu()
{
  return mHelpMenu;
}
