/*
 * Loads, tracks and shuts down the application's plugins, which are either shared libraries called
 * through exported functions or Python packages run through mPythonBridge. At start-up
 * restoreSessionPlugins() picks candidates by their settings keys, checks them and passes them to
 * loadCppPlugin() or loadPythonPlugin(). A complete start writes the key as true, and several
 * failures write it as false, so the outcome steers what the next start tries. Native plugins get
 * an entry in mPlugins, while the bridge is asked afresh about Python ones. The interface has to
 * be set before native plugins load, since each factory receives mInterface as it is at that
 * moment.
 */
#include "skrpluginregistry.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skerryinterface.h"
#include "skerryplugin.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrpythonbridge.h"
#include "skrshowntext.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMessageBox>
#include <QObject>
#include <QSettings>

#include <exception>

namespace
{
  // Native and Python plugins use separate prefixes, so a library and a package of the same name
  // keep independent on/off settings.
  QString settingsKeyNative( const QString &key )
  {
    return QStringLiteral( "/Plugins/" ) + key;
  }

  QString settingsKeyPython( const QString &package )
  {
    return QStringLiteral( "/PythonPlugins/" ) + package;
  }

  //! Runs a call into a plugin; false (after a log line) when the plugin's code threw.
  template<typename Call>
  bool guardedPluginCall( const QString &what, const QString &library, Call call )
  {
    // The lambdas passed in store their results through references, so after a throw the caller's
    // variable still has its initial value, such as a null plugin object. Callers rely on that or
    // on the returned false.
    try
    {
      call();
      return true;
    }
    catch ( const std::exception &e )
    {
      SkrMessageLog::logMessage( QObject::tr( "The plugin %1 failed in %2: %3" ).arg( library, what, QString::fromLocal8Bit( e.what() ) ),
                                 QObject::tr( "Plugins" ), 0 );
    }
    catch ( ... )
    {
      SkrMessageLog::logMessage( QObject::tr( "The plugin %1 failed in %2" ).arg( library, what ), QObject::tr( "Plugins" ), 0 );
    }
    return false;
  }
}

SkrPluginRegistry *SkrPluginRegistry::instance()
{
  // The object is reached through a pointer that is not deleted, so no registry destructor runs
  // during static destruction at exit; unloadAll() has to be called explicitly.
  static SkrPluginRegistry *sInstance = new SkrPluginRegistry();
  return sInstance;
}

// A true result also guarantees that mPythonBridge is not null, which is why callers dereference
// it straight after this test.
bool SkrPluginRegistry::pythonEnabled() const
{
  return mPythonBridge && mPythonBridge->pythonEnabled();
}

void SkrPluginRegistry::logPlugins( const QString &message )
{
  SkrMessageLog::logMessage( message, QObject::tr( "Plugins" ), 0 );
}

void SkrPluginRegistry::warn( const QString &title, const QString &text ) const
{
  SkerryApp *app = SkerryApp::instance();
  if ( !app || app->isBatchMode() )
  {
    logPlugins( title + QStringLiteral( ": " ) + text );
    return;
  }
  // Without an interface there is no main window to ask for, so the application object, itself a
  // widget, becomes the parent.
  QWidget *parent = mInterface ? mInterface->mainWindow() : app;
  SkrShownText::warning( parent, title, text, QMessageBox::Ok, QMessageBox::NoButton );
}

// Native keys and Python package names share one namespace here: while a native plugin is
// registered as "foo", loadPythonPlugin( "foo" ) returns early, and the reverse holds too.
bool SkrPluginRegistry::isLoaded( const QString &key ) const
{
  if ( mPlugins.contains( key ) )
    return true;
  return pythonEnabled() && mPythonBridge->pluginIsLoaded( key );
}

QString SkrPluginRegistry::library( const QString &key ) const
{
  const auto it = mPlugins.constFind( key );
  if ( it != mPlugins.constEnd() )
    return it->library();
  if ( pythonEnabled() && mPythonBridge->pluginIsLoaded( key ) )
    return key;
  return QString();
}

SkerryPlugin *SkrPluginRegistry::plugin( const QString &key ) const
{
  const auto it = mPlugins.constFind( key );
  return it == mPlugins.constEnd() ? nullptr : it->plugin();
}

bool SkrPluginRegistry::isPythonPlugin( const QString &key ) const
{
  return pythonEnabled() && mPythonBridge->pluginIsLoaded( key );
}

void SkrPluginRegistry::addPlugin( const QString &key, const SkrPluginEntry &entry )
{
  mPlugins.insert( key, entry );
}

// Removing an unknown key does nothing and logs nothing, because QMap::remove() then returns 0.
void SkrPluginRegistry::removePlugin( const QString &key )
{
  if ( mPlugins.remove( key ) )
    SkrDebug( QStringLiteral( "removing plugin: " ) + key );
}

// The pointers lead into mPlugins itself, so a change made through one of them changes the
// registered entry, not a copy.
QList<SkrPluginEntry *> SkrPluginRegistry::pluginEntries()
{
  QList<SkrPluginEntry *> entries;
  for ( auto it = mPlugins.begin(); it != mPlugins.end(); ++it )
    entries << &it.value();
  return entries;
}

void SkrPluginRegistry::dump()
{
  SkrDebug( QStringLiteral( "PLUGINS IN REGISTRY: key -> (name, library)" ) );
  for ( auto it = mPlugins.constBegin(); it != mPlugins.constEnd(); ++it )
    SkrDebug( QStringLiteral( "PLUGIN: %1 -> (%2, %3)" ).arg( it.key(), it->name(), it->library() ) );

  if ( pythonEnabled() )
  {
    SkrDebug( QStringLiteral( "PYTHON PLUGINS IN REGISTRY:" ) );
    const QStringList active = mPythonBridge->activePlugins();
    for ( const QString &package : active )
      SkrDebug( package );
  }
}

void SkrPluginRegistry::unloadAll()
{
  // forget the entries first: a plugin that reaches the registry while it takes its user
  // interface down finds itself unloaded, and a second call has nothing to do
  const QMap<QString, SkrPluginEntry> entries = mPlugins;
  mPlugins.clear();
  // The walk uses the local copy, so a plugin that calls addPlugin() or removePlugin() from its
  // unloadGui() cannot invalidate the iterator. Each call is guarded, so an exception in one
  // plugin does not keep the following ones from being unloaded.
  for ( auto it = entries.constBegin(); it != entries.constEnd(); ++it )
  {
    if ( SkerryPlugin *p = it->plugin() )
      guardedPluginCall( QStringLiteral( "unloadGui" ), it->library(), [p] { p->unloadGui(); } );
    else
      SkrDebug( QStringLiteral( "warning: plugin is NULL:" ) + it.key() );
  }

  if ( pythonEnabled() )
  {
    // The list is taken once before the loop, so stopping packages does not alter what is being
    // walked.
    const QStringList active = mPythonBridge->activePlugins();
    for ( const QString &package : active )
      mPythonBridge->deactivatePlugin( package );
  }
}

// For example "/x/foo.so" and "/x/foo.1.so" both give "foo". Of two such files the first one
// loaded takes the key, and loadCppPlugin() then skips the other.
QString SkrPluginRegistry::pluginKey( const QString &path )
{
  return QFileInfo( path ).baseName();
}

QStringList SkrPluginRegistry::libraryNameFilters()
{
  return QStringList { QStringLiteral( "*.so" ) };
}

// The order matters to restoreSessionPlugins(), which loads in the order returned here. A
// directory that does not exist gives an empty list.
QStringList SkrPluginRegistry::pluginLibraries( const QString &directory )
{
  const QDir dir( directory, QString(), QDir::Name | QDir::IgnoreCase, QDir::Files | QDir::NoSymLinks );
  return dir.entryList( libraryNameFilters() );
}

QStringList SkrPluginRegistry::defaultPythonPlugins()
{
  return QStringList { QStringLiteral( "plugin_depot" ), QStringLiteral( "Vexel" ), QStringLiteral( "Rastrel" ), QStringLiteral( "tabulon" ) };
}

// A null string with ok set to false comes back both when the symbol is missing and when the
// function throws. Pass ok to tell these cases from an export that itself returns a null text.
QString SkrPluginRegistry::callTextExport( QLibrary &library, const char *symbol, bool *ok )
{
  name_t *function = castToFunctionPointer<name_t>( library.resolve( symbol ) );
  if ( ok )
    *ok = function;
  if ( !function )
    return QString();
  // The text goes into a local variable first, so the copy below is made while the library is
  // still loaded. Returning this variable directly would only share its data.
  QString text;
  if ( !guardedPluginCall( QString::fromLatin1( symbol ), library.fileName(), [&text, function] { text = function(); } ) )
  {
    if ( ok )
      *ok = false;
    return QString();
  }
  // a deep copy: the text may be static data of the library, gone once it is unloaded
  return text.isNull() ? QString() : QString( text.constData(), text.size() );
}

// The four symbols are looked up but not called, so a library can pass here and still be refused
// by loadCppPlugin(), for instance for its type.
bool SkrPluginRegistry::checkCppPlugin( const QString &path )
{
  QLibrary library( path );
  if ( !library.load() )
  {
    logPlugins( QObject::tr( "Failed to load %1 (Reason: %2)" ).arg( library.fileName(), library.errorString() ) );
    return false;
  }

  for ( const char *symbol : { "name", "description", "category", "version" } )
  {
    if ( !library.resolve( symbol ) )
    {
      SkrDebug( QStringLiteral( "Failed to get name, description, category or version for %1" ).arg( library.fileName() ) );
      // not a plugin: nothing of it stays in the process
      library.unload();
      return false;
    }
  }
  // On success the library stays loaded, because destroying a QLibrary does not unload it.
  // loadCppPlugin() then opens the same file through its own QLibrary object.
  return true;
}

// The steps run from harmless to binding: type and name are read before the factory builds an
// object, and the entry is made last. Up to the factory lookup a refusal can unload the library,
// as no plugin object exists yet.
void SkrPluginRegistry::loadCppPlugin( const QString &path )
{
  QSettings settings;
  const QString key = pluginKey( path );
  if ( isLoaded( key ) )
    return;

  QLibrary library( path );
  // Collected along the way and shown only in the warning for a factory that delivers no object.
  QString diagnostics = QStringLiteral( "Library name is %1\n" ).arg( library.fileName() );
  if ( !library.load() )
  {
    logPlugins( QObject::tr( "Failed to load %1 (Reason: %2)" ).arg( library.fileName(), library.errorString() ) );
    return;
  }
  diagnostics += QLatin1String( "Attempting to resolve the classFactory function\n" );

  // every export is looked up before it is called: a missing one makes the library invalid
  type_t *typeFunction = castToFunctionPointer<type_t>( library.resolve( "type" ) );
  int type = 0;
  // Clearing the pointer after a throw makes the next test refuse the plugin whatever number the
  // initial 0 might stand for among the valid types.
  if ( typeFunction && !guardedPluginCall( QStringLiteral( "type" ), library.fileName(), [&type, typeFunction] { type = typeFunction(); } ) )
    typeFunction = nullptr;
  if ( !typeFunction || ( type != SkerryPlugin::UI && type != SkerryPlugin::Renderer && type != SkerryPlugin::VectorOverlay ) )
  {
    logPlugins( QObject::tr( "Plugin %1 did not return a valid type and cannot be loaded" ).arg( path ) );
    library.unload();
    return;
  }

  bool hasName = false;
  const QString name = callTextExport( library, "name", &hasName );
  if ( !hasName )
  {
    logPlugins( QObject::tr( "Failed to load %1 (Reason: %2)" ).arg( library.fileName(), QObject::tr( "the library does not export its name" ) ) );
    library.unload();
    return;
  }

  create_t *factory = castToFunctionPointer<create_t>( library.resolve( "classFactory" ) );
  if ( !factory )
  {
    logPlugins( QObject::tr( "Unable to find the class factory for %1." ).arg( path ) );
    library.unload();
    return;
  }

  SkerryPlugin *pluginObject = nullptr;
  SkerryInterface *iface = mInterface;
  guardedPluginCall( QStringLiteral( "classFactory" ), library.fileName(), [&pluginObject, factory, iface] { pluginObject = factory( iface ); } );
  // Covers both a factory that returned null and one that threw, since the pointer is null before
  // the call.
  if ( !pluginObject )
  {
    warn( QObject::tr( "Error Loading Plugin" ),
          QObject::tr( "There was an error loading a plugin.The following diagnostic information may help the SKERRY developers resolve the issue:\n%1." ).arg( diagnostics ) );
    // With false stored, restoreSessionPlugins() passes over this library at the next start
    // without opening it.
    settings.setValue( settingsKeyNative( key ), false );
    return;
  }

  if ( !guardedPluginCall( QStringLiteral( "initialiseGui" ), library.fileName(), [pluginObject] { pluginObject->initialiseGui(); } ) )
  {
    // take down what the plugin built before it failed; it stays off
    guardedPluginCall( QStringLiteral( "unloadGui" ), library.fileName(), [pluginObject] { pluginObject->unloadGui(); } );
    settings.setValue( settingsKeyNative( key ), false );
    return;
  }

  // Registered only once initialiseGui() has succeeded, so a failed start leaves no entry to take
  // back. During initialiseGui() the plugin therefore still finds itself reported as not loaded.
  addPlugin( key, SkrPluginEntry( library.fileName(), name, pluginObject ) );
  settings.setValue( settingsKeyNative( key ), true );
  logPlugins( QObject::tr( "Loaded %1 (Path: %2)" ).arg( callTextExport( library, "name" ), library.fileName() ) );

  // A plugin class need not derive from QObject; for one that does not, the cast gives null and
  // the naming and parenting are skipped.
  if ( QObject *object = dynamic_cast<QObject *>( pluginObject ) )
  {
    SkrDebug( QStringLiteral( "plugin object name: %1" ).arg( object->objectName() ) );
    // A name the plugin chose itself is kept; otherwise the key "foo" gives "skerry_plugin_foo".
    if ( object->objectName().isEmpty() )
      object->setObjectName( QStringLiteral( "skerry_plugin_%1" ).arg( key ) );
    SkrDebug( QStringLiteral( "plugin object name now: %1" ).arg( object->objectName() ) );
    if ( !object->parent() && SkerryApp::instance() )
    {
      // From here the application owns the object and deletes it with its other children. A plugin
      // that already has a parent stays with that parent.
      object->setParent( SkerryApp::instance() );
      SkrDebug( QStringLiteral( "plugin parent now: %1" ).arg( SkerryApp::instance()->objectName() ) );
    }
  }
  // the library stays loaded for the rest of the process: the plugin's code lives there
}

// Importing runs the package's code, so restoreSessionPlugins() tests the version first. The
// metadata reads stop at the first one that returns the error marker.
bool SkrPluginRegistry::checkPythonPlugin( const QString &packageName )
{
  if ( !pythonEnabled() )
    return false;
  if ( !mPythonBridge->importPlugin( packageName ) )
    return false;

  const QString error = QStringLiteral( "__error__" );
  bool readable = mPythonBridge->pluginMetadata( packageName, QStringLiteral( "name" ) ) != error;
  readable = readable && mPythonBridge->pluginMetadata( packageName, QStringLiteral( "description" ) ) != error;
  readable = readable && mPythonBridge->pluginMetadata( packageName, QStringLiteral( "version" ) ) != error;
  if ( !readable )
  {
    warn( QObject::tr( "Python error" ), QObject::tr( "Error when reading metadata of plugin %1" ).arg( packageName ) );
    return false;
  }
  return true;
}

bool SkrPluginRegistry::isPythonPluginCompatible( const QString &packageName ) const
{
  if ( !pythonEnabled() )
    return false;
  const QString minimum = mPythonBridge->pluginMetadata( packageName, QStringLiteral( "skerryMinimumVersion" ) );
  if ( minimum == QLatin1String( "__error__" ) )
    return false;
  return meetsMinimumVersion( minimum );
}

bool SkrPluginRegistry::meetsMinimumVersion( const QString &minimum ) const
{
  return versionMeetsMinimum( minimum, QString::fromUtf8( Skerry::SKERRY_VERSION ) );
}

// Needs two or three numeric parts: "2", "2.4.x", "2..1" and an empty text are all refused, so a
// plugin with an unreadable requirement counts as incompatible.
bool SkrPluginRegistry::versionMeetsMinimum( const QString &minimum, const QString &version )
{
  const QStringList parts = minimum.split( QLatin1Char( '.' ), Qt::KeepEmptyParts );
  if ( parts.size() < 2 || parts.size() > 3 )
    return false;
  // The zeros stand in for a part that is left out, so "2.4" asks for 2.4.0.
  int wanted[3] = { 0, 0, 0 };
  for ( int i = 0; i < parts.size(); ++i )
  {
    bool ok = false;
    wanted[i] = parts.at( i ).toInt( &ok, 10 );
    if ( !ok )
      return false;
  }

  // Everything from the first "-" is dropped, so "2.4.0-dev" counts as 2.4.0 and meets a minimum
  // of "2.4".
  const QStringList running = version.section( QLatin1Char( '-' ), 0, 0 ).split( QLatin1Char( '.' ) );
  for ( int i = 0; i < 3; ++i )
  {
    // value() gives an empty text past the end of the list and toInt() turns that into 0, so a
    // running version "2.4" compares as 2.4.0.
    const int have = running.value( i ).toInt();
    // The first differing part decides, compared as numbers: a minimum of "2.10" is not met by
    // "2.9.3", because 9 is less than 10, whereas "3.0.1" meets it at the first part.
    if ( have != wanted[i] )
      return have > wanted[i];
  }
  return true;
}

void SkrPluginRegistry::loadPythonPlugin( const QString &packageName )
{
  if ( !pythonEnabled() )
  {
    logPlugins( QObject::tr( "Python is not enabled in SKERRY." ) );
    return;
  }
  if ( isLoaded( packageName ) )
    return;

  QSettings settings;
  if ( !isPythonPluginCompatible( packageName ) )
  {
    settings.setValue( settingsKeyPython( packageName ), false );
    return;
  }

  // the package's code runs here: a failure keeps the plugin off, also at the next start
  if ( !mPythonBridge->importPlugin( packageName ) || !mPythonBridge->activatePlugin( packageName ) )
  {
    QString errorClass;
    QString errorText;
    mPythonBridge->lastError( errorClass, errorText );
    // A blank error text would leave the reason empty, so the error class is logged instead.
    logPlugins( QObject::tr( "Failed to load %1 (Reason: %2)" ).arg( packageName, errorText.trimmed().isEmpty() ? errorClass : errorText.trimmed() ) );
    settings.setValue( settingsKeyPython( packageName ), false );
    return;
  }

  const QString name = mPythonBridge->pluginMetadata( packageName, QStringLiteral( "name" ) );
  settings.setValue( settingsKeyPython( packageName ), true );
  logPlugins( QObject::tr( "Loaded %1 (package: %2)" ).arg( name, packageName ) );
}

void SkrPluginRegistry::restoreSessionPlugins( const QString &pluginDirPath )
{
  QSettings settings;

  // a library that is not marked as loaded is not even opened
  const QStringList libraries = pluginLibraries( pluginDirPath );
  for ( const QString &entry : libraries )
  {
    const QString path = pluginDirPath + QLatin1Char( '/' ) + entry;
    // The default of false keeps a newly installed library off until something stores true under
    // its key.
    if ( !settings.value( settingsKeyNative( pluginKey( path ) ), false ).toBool() )
      continue;
    if ( checkCppPlugin( path ) )
      loadCppPlugin( path );
  }

  if ( pythonEnabled() )
  {
    const QStringList packages = mPythonBridge->availablePlugins();
    SkrDebug( QStringLiteral( "Loading python plugins" ) );

    // the packages switched on by default, only as the installation provides them: a
    // package of that name in the user's folder stays off until the user switches it on
    const QStringList defaults = defaultPythonPlugins();
    for ( const QString &package : defaults )
    {
      // contains() separates a key that was never written from one stored as false, so a default
      // package that was switched off stays off. The loop below reads the values written here and
      // starts those packages in the same run.
      if ( !settings.contains( settingsKeyPython( package ) ) && packages.contains( package )
           && mPythonBridge->isSystemPlugin( package ) )
        settings.setValue( settingsKeyPython( package ), true );
    }

    for ( const QString &package : packages )
    {
      if ( !settings.value( settingsKeyPython( package ), false ).toBool() )
        continue;
      // The list overload runs this Python part once per directory; packages started in an earlier
      // round are skipped here.
      if ( isLoaded( package ) )
        continue;
      // the code of a plugin for a later version does not run at all
      if ( !isPythonPluginCompatible( package ) )
      {
        settings.setValue( settingsKeyPython( package ), false );
        continue;
      }
      if ( checkPythonPlugin( package ) )
        loadPythonPlugin( package );
    }
  }

  SkrDebug( QStringLiteral( "Plugin loading completed" ) );
}

// With an empty list nothing is restored, not even Python plugins, because their part runs inside
// the call for a directory.
void SkrPluginRegistry::restoreSessionPlugins( const QStringList &pluginDirPaths )
{
  for ( const QString &path : pluginDirPaths )
    restoreSessionPlugins( path );
}
