/*
 * Scans a directory for data provider libraries, records them by key, and hands out their
 * functions and the provider objects they make. A library with a built-in description is recorded
 * from that alone and loaded by loadedLibrary() when something first needs its code; one without
 * is loaded during the scan, because its key has to be asked of it. Lookups go through mProviders,
 * while mLoadOrder keeps the scan order for the gathered texts. mLoadMutex guards the late loading
 * and mTextsMutex the texts; where both are held, mTextsMutex is taken first.
 */
#include "skrproviderregistry.h"
#include "skrapplication.h"
#include "skrdataprovider.h"
#include "skrdatasourceuri.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrprovidermetadata.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace
{
  const QString PROVIDERS_LOG_TAG = QStringLiteral( "Providers" );
  //! The interface name of the description built into a provider library.
  const QString PROVIDER_IID = QStringLiteral( "org.skerry.DataProvider" );

  // Read and written only with instanceMutex() held.
  SkrProviderRegistry *sProviderRegistryInstance = nullptr;

  // A static inside the function is constructed on first use, so the mutex is ready even for a
  // caller that runs during static initialisation.
  QMutex &instanceMutex()
  {
    static QMutex sMutex;
    return sMutex;
  }

  // Free functions have no tr() of their own, so the translation context is given here as the
  // class name.
  QString registryTr( const char *text )
  {
    return QCoreApplication::translate( "SkrProviderRegistry", text );
  }

  //! Appends \a part to the list \a list of ";"-terminated entries.
  void appendDrivers( QString &list, const QString &part )
  {
    if ( part.isEmpty() )
      return;
    // Adds the separator only where the list lacks one: "a;" and "b;" give "a;b;", and "a" and "b"
    // give "a;b".
    if ( !list.isEmpty() && !list.endsWith( ';' ) )
      list += ';';
    list += part;
  }

  //! Appends \a part to a ";;"-separated file-dialog filter list.
  void appendFilters( QString &list, const QString &part )
  {
    if ( part.isEmpty() )
      return;
    // Looks at both sides of the joint, so a part that already starts with ";;" does not produce
    // an empty filter between two separators.
    if ( !list.isEmpty() && !list.endsWith( QLatin1String( ";;" ) ) && !part.startsWith( QLatin1String( ";;" ) ) )
      list += QLatin1String( ";;" );
    list += part;
  }

  // Calls the text function called name in lib. A library that does not export it yields an empty
  // string, which the append functions above skip, so these functions are optional for a provider.
  QString callText( QLibrary &lib, const char *name )
  {
    if ( SkrProviderTextFunction *f = reinterpret_cast<SkrProviderTextFunction *>( lib.resolve( name ) ) )
      return f();
    return QString();
  }

  // The application creates the registry while it initialises, and drops it at exit.
  void createRegistry()
  {
    SkrProviderRegistry::instance( SkrApplication::pluginPath() );
  }

  void destroyRegistry()
  {
    SkrProviderRegistry::deleteInstance();
  }

  // The constructor of the static object below registers both hooks during static initialisation,
  // so nothing has to call this code explicitly.
  struct HookInstaller
  {
    HookInstaller()
    {
      SkrApplication::setInitHook( &createRegistry );
      SkrApplication::setExitHook( &destroyRegistry );
    }
  };
  const HookInstaller sHookInstaller;
}

// The path counts only for the call that creates the registry; later calls get the existing
// instance and their path is ignored. The scan runs inside the constructor with the non-recursive
// instance mutex held, so provider code called during the scan must not call instance().
SkrProviderRegistry *SkrProviderRegistry::instance( QString pluginPath )
{
  QMutexLocker locker( &instanceMutex() );
  if ( !sProviderRegistryInstance )
  {
    if ( pluginPath.isEmpty() )
      pluginPath = SkrApplication::pluginPath();
    sProviderRegistryInstance = new SkrProviderRegistry( pluginPath );
  }
  return sProviderRegistryInstance;
}

// Resetting the pointer lets a later instance() build a new registry. The destructor runs with the
// instance mutex held, so a provider's cleanupProvider must not call instance().
void SkrProviderRegistry::deleteInstance()
{
  QMutexLocker locker( &instanceMutex() );
  delete sProviderRegistryInstance;
  sProviderRegistryInstance = nullptr;
}

SkrProviderRegistry::SkrProviderRegistry( const QString &pluginPath )
  : mLibraryDirectory( pluginPath )
{
  loadProviders();
}

SkrProviderRegistry::~SkrProviderRegistry()
{
  clear();
}

// Returns the registry to its empty state, for the destructor and for a change of directory.
// Metadata pointers and references handed out earlier dangle after this.
void SkrProviderRegistry::clear()
{
  QMutexLocker loadLocker( &mLoadMutex );
  for ( auto it = mProviders.begin(); it != mProviders.end(); ++it )
  {
    // A described provider that was never used has no library here, and it is not loaded just to
    // be cleaned up.
    if ( it->library )
    {
      if ( SkrProviderCleanupFunction *cleanup = reinterpret_cast<SkrProviderCleanupFunction *>( it->library->resolve( "cleanupProvider" ) ) )
        cleanup();
    }
    // the library stays loaded: providers made from it may still exist
    delete it->library;
    delete it->metadata;
  }
  mProviders.clear();
  mLoadOrder.clear();
  // Released before mTextsMutex is taken: gatherTexts() locks mTextsMutex first and then
  // mLoadMutex through loadedLibrary(), so holding both here in the opposite order could deadlock.
  loadLocker.unlock();
  QMutexLocker locker( &mTextsMutex );
  mVectorFileFilters.clear();
  mRasterFileFilters.clear();
  mDatabaseDrivers.clear();
  mDirectoryDrivers.clear();
  mProtocolDrivers.clear();
  // Makes the next request for a text ask the providers registered by then.
  mTextsGathered = false;
}

void SkrProviderRegistry::gatherTexts() const
{
  // Asked of the providers when first needed (a file dialog, the browser): the formats of
  // a provider over GDAL are a walk through all its drivers, which a session that only
  // opens its files by name never needs.
  QMutexLocker locker( &mTextsMutex );
  if ( mTextsGathered )
    return;
  // The flag is set before the work, but the mutex stays held to the end, so another thread waits
  // and then finds the texts complete.
  mTextsGathered = true;
  // in the order the libraries were loaded
  for ( const QString &key : mLoadOrder )
  {
    // The iterator needs no check, because a key enters mLoadOrder only together with its entry in
    // mProviders, and clear() empties both. A library that fails to load is skipped and the others
    // still contribute.
    QLibrary *library = loadedLibrary( *mProviders.constFind( key ) );
    if ( !library )
      continue;
    QLibrary &lib = *library;
    appendFilters( mVectorFileFilters, callText( lib, "fileVectorFilters" ) );
    appendFilters( mRasterFileFilters, callText( lib, "fileRasterFilters" ) );
    appendDrivers( mDatabaseDrivers, callText( lib, "databaseDrivers" ) );
    appendDrivers( mDirectoryDrivers, callText( lib, "directoryDrivers" ) );
    appendDrivers( mProtocolDrivers, callText( lib, "protocolDrivers" ) );
  }
}

// Registers the library at path and returns whether it was added. A rejected library is logged and
// does not stop the scan.
bool SkrProviderRegistry::addProvider( const QString &path )
{
  Provider provider;
  QString key;
  QString description;

  // a library that describes itself is recorded from its description, read from the file
  const QJsonObject described = QPluginLoader( path ).metaData();
  const QJsonObject data = described.value( QStringLiteral( "MetaData" ) ).toObject();
  // Both the interface name and a non-empty key must be present; otherwise the library is loaded
  // and questioned instead. On this branch provider.library stays null, which loadedLibrary()
  // takes as not loaded yet.
  if ( described.value( QStringLiteral( "IID" ) ).toString() == PROVIDER_IID
       && !data.value( QStringLiteral( "key" ) ).toString().isEmpty() )
  {
    key = data.value( QStringLiteral( "key" ) ).toString();
    description = data.value( QStringLiteral( "description" ) ).toString();
    provider.described = true;
    for ( const QJsonValue &function : data.value( QStringLiteral( "functions" ) ).toArray() )
      provider.functions << function.toString();
  }
  else
  {
    QLibrary *lib = new QLibrary( path );
    if ( !lib->load() )
    {
      SkrMessageLog::logMessage( registryTr( "Failed to load the data provider library %1: %2" ).arg( path, lib->errorString() ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
      delete lib;
      return false;
    }

    SkrIsProviderFunction *isProvider = reinterpret_cast<SkrIsProviderFunction *>( lib->resolve( "isProvider" ) );
    SkrProviderTextFunction *keyFunction = reinterpret_cast<SkrProviderTextFunction *>( lib->resolve( "providerKey" ) );
    SkrProviderTextFunction *descriptionFunction = reinterpret_cast<SkrProviderTextFunction *>( lib->resolve( "description" ) );
    QFunctionPointer factory = lib->resolve( "classFactory" );

    // All four functions are required before any of them is called. The explicit unload() matters
    // on the rejecting paths, since deleting a QLibrary does not unload its library.
    if ( !isProvider || !keyFunction || !descriptionFunction || !factory )
    {
      SkrMessageLog::logMessage( registryTr( "%1 is not a data provider library: it lacks the functions isProvider, providerKey, description or classFactory" ).arg( path ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
      lib->unload();
      delete lib;
      return false;
    }

    if ( !isProvider() )
    {
      SkrMessageLog::logMessage( registryTr( "%1 says it is not a data provider; skipped" ).arg( path ), PROVIDERS_LOG_TAG, SkrMessageLog::INFO );
      lib->unload();
      delete lib;
      return false;
    }

    key = keyFunction();
    if ( key.isEmpty() )
    {
      SkrMessageLog::logMessage( registryTr( "The data provider library %1 has an empty provider key; skipped" ).arg( path ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
      lib->unload();
      delete lib;
      return false;
    }
    description = descriptionFunction();
    provider.library = lib;
  }

  // The first library with a key keeps it. As the scan goes by file name, if "a.so" and "b.so"
  // both report the key "x", "a.so" is registered and "b.so" is skipped.
  if ( mProviders.contains( key ) )
  {
    SkrMessageLog::logMessage( registryTr( "The data provider library %1 was skipped: the key %2 is already taken by %3" )
                               .arg( path, key, mProviders.value( key ).metadata->library() ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
    // keep it loaded: it may be the very library already registered
    delete provider.library;
    return false;
  }

  // The registry owns the metadata and the library handle from here on; clear() deletes them.
  provider.metadata = new SkrProviderMetadata( key, description, path );
  mProviders.insert( key, provider );
  mLoadOrder << key;
  SkrDebugLevel( QStringLiteral( "Data provider %1 in %2" ).arg( key, path ), 2 );
  return true;
}

// Returns the library of a registered provider, loading it on first use, or null if that fails.
// The outcome is stored in the entry even though it is passed as const, and the mutex keeps two
// threads from loading the same entry at once.
QLibrary *SkrProviderRegistry::loadedLibrary( const Provider &provider ) const
{
  QMutexLocker locker( &mLoadMutex );
  // A failure is remembered too, so a broken library is tried and logged once, not at each
  // request, until clear() drops the entry.
  if ( provider.library || provider.loadFailed )
    return provider.library;

  const QString path = provider.metadata->library();
  std::unique_ptr<QLibrary> lib( new QLibrary( path ) );
  QString problem;
  if ( !lib->load() )
    problem = lib->errorString();
  else
  {
    // the description promised this provider: the library must be it
    SkrProviderTextFunction *keyFunction = reinterpret_cast<SkrProviderTextFunction *>( lib->resolve( "providerKey" ) );
    // The order of the tests matters: keyFunction is called only once it is known not to be null.
    if ( !keyFunction || !lib->resolve( "classFactory" ) || keyFunction() != provider.metadata->key() )
      problem = registryTr( "it is not the library of the provider %1 that it describes" ).arg( provider.metadata->key() );
  }
  if ( !problem.isEmpty() )
  {
    provider.loadFailed = true;
    SkrMessageLog::logMessage( registryTr( "Failed to load the data provider library %1: %2" ).arg( path, problem ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
    return nullptr;
  }
  SkrDebugLevel( QStringLiteral( "Loaded data provider %1 from %2" ).arg( provider.metadata->key(), path ), 2 );
  // Ownership passes from the smart pointer to the entry only after the checks have passed.
  provider.library = lib.release();
  return provider.library;
}

void SkrProviderRegistry::loadProviders()
{
  const QString dirPath = mLibraryDirectory.absolutePath();
  if ( !mLibraryDirectory.exists() )
  {
    SkrMessageLog::logMessage( registryTr( "The data provider directory %1 does not exist: no data providers are available." ).arg( dirPath ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
    return;
  }

  // Sorting by name without regard to case makes the result repeatable: it decides which library
  // wins a duplicate key and in what order the texts are joined.
  const QFileInfoList entries = mLibraryDirectory.entryInfoList( QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase );
  for ( const QFileInfo &fi : entries )
  {
    const QString path = fi.absoluteFilePath();
    // Judges by the file name's suffix alone; whether the file is really a provider is settled in
    // addProvider().
    if ( QLibrary::isLibrary( path ) )
      addProvider( path );
  }

  if ( mProviders.isEmpty() )
  {
    SkrMessageLog::logMessage( registryTr( "No data provider plugins found in %1: no vector layers can be loaded." ).arg( dirPath ), PROVIDERS_LOG_TAG, SkrMessageLog::WARNING );
  }
}

QString SkrProviderRegistry::library( const QString &providerKey ) const
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
    return QString();
  return it->metadata->library();
}

// The description and key come from the libraries, so they are escaped for HTML output.
QString SkrProviderRegistry::pluginList( bool asHtml ) const
{
  if ( mProviders.isEmpty() )
  {
    const QString text = registryTr( "No data provider plugins are available. No vector layers can be loaded" );
    return asHtml ? QStringLiteral( "<p>%1</p>" ).arg( text.toHtmlEscaped() ) : text;
  }

  QString list;
  if ( asHtml )
    list += QLatin1String( "<ol>" );
  for ( auto it = mProviders.constBegin(); it != mProviders.constEnd(); ++it )
  {
    if ( asHtml )
      list += QStringLiteral( "<li>%1 (%2)</li>" ).arg( it->metadata->description().toHtmlEscaped(), it.key().toHtmlEscaped() );
    else
      list += QStringLiteral( "%1 (%2)\n" ).arg( it->metadata->description(), it.key() );
  }
  if ( asHtml )
    list += QLatin1String( "</ol>" );
  return list;
}

const QDir &SkrProviderRegistry::libraryDirectory() const
{
  return mLibraryDirectory;
}

// The old entries must go first: otherwise their keys would still be taken and the new directory's
// libraries with the same keys would be skipped as duplicates.
void SkrProviderRegistry::setLibraryDirectory( const QDir &path )
{
  clear();
  mLibraryDirectory = path;
  loadProviders();
}

// Creates a provider for dataSource, or returns null after logging why. The registry keeps no
// reference to the object it returns.
SkrDataProvider *SkrProviderRegistry::provider( const QString &providerKey, const QString &dataSource )
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
  {
    SkrMessageLog::logMessage( registryTr( "Invalid data provider %1" ).arg( providerKey ), PROVIDERS_LOG_TAG, SkrMessageLog::CRITICAL );
    return nullptr;
  }

  QLibrary *library = loadedLibrary( *it );
  // A library that could not be loaded and one without the function both end in the error below;
  // for the former, loadedLibrary() has logged the cause at the first attempt.
  SkrProviderClassFactory *factory = library ? reinterpret_cast<SkrProviderClassFactory *>( library->resolve( "classFactory" ) ) : nullptr;
  if ( !factory )
  {
    SkrMessageLog::logMessage( registryTr( "The data provider %1 has no class factory" ).arg( providerKey ), PROVIDERS_LOG_TAG, SkrMessageLog::CRITICAL );
    return nullptr;
  }

  SkrDataProvider *dataProvider = factory( &dataSource );
  if ( !dataProvider )
  {
    // The source passes through removePassword() because a connection string may carry a password
    // that does not belong in the log.
    SkrMessageLog::logMessage( registryTr( "The data provider %1 could not be created for %2" ).arg( providerKey, SkrDataSourceURI::removePassword( dataSource ) ), PROVIDERS_LOG_TAG, SkrMessageLog::CRITICAL );
    return nullptr;
  }
  return dataProvider;
}

QWidget *SkrProviderRegistry::selectWidget( const QString &providerKey, QWidget *parent, Qt::WindowFlags fl )
{
  SkrProviderSelectWidgetFunction *f = reinterpret_cast<SkrProviderSelectWidgetFunction *>( function( providerKey, QStringLiteral( "selectWidget" ) ) );
  if ( !f )
    return nullptr;
  return f( parent, fl );
}

// May load the library as a side effect. Null stands alike for an unknown key, a failed load and a
// missing function.
void *SkrProviderRegistry::function( const QString &providerKey, const QString &functionName )
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
    return nullptr;
  QLibrary *library = loadedLibrary( *it );
  return library ? reinterpret_cast<void *>( library->resolve( functionName.toLatin1().constData() ) ) : nullptr;
}

// Answers without loading anything: a described provider is judged by the function list in its
// description, any other by the library loaded during the scan. A true answer from the list does
// not guarantee that function() succeeds, as the load may still fail.
bool SkrProviderRegistry::providesFunction( const QString &providerKey, const QString &functionName ) const
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
    return false;
  if ( it->described )
    return it->functions.contains( functionName );
  return it->library && it->library->resolve( functionName.toLatin1().constData() );
}

// Makes a new handle, separate from the registry's own, which the caller has to delete. Deleting
// it leaves the library loaded.
QLibrary *SkrProviderRegistry::providerLibrary( const QString &providerKey ) const
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
    return nullptr;
  QLibrary *lib = new QLibrary( it->metadata->library() );
  if ( !lib->load() )
  {
    delete lib;
    return nullptr;
  }
  return lib;
}

QStringList SkrProviderRegistry::providerList() const
{
  return mProviders.keys();
}

// The registry keeps ownership; the pointer is valid until clear() runs, so also not beyond
// setLibraryDirectory().
const SkrProviderMetadata *SkrProviderRegistry::providerMetadata( const QString &providerKey ) const
{
  auto it = mProviders.constFind( providerKey );
  if ( it == mProviders.constEnd() )
    return nullptr;
  return it->metadata;
}

// The first call to this or another of the text getters loads the registered libraries and gathers
// all five texts, so it can be slow; later calls return the stored text.
QString SkrProviderRegistry::fileVectorFilters() const
{
  gatherTexts();
  return mVectorFileFilters;
}

QString SkrProviderRegistry::databaseDrivers() const
{
  gatherTexts();
  return mDatabaseDrivers;
}

QString SkrProviderRegistry::directoryDrivers() const
{
  gatherTexts();
  return mDirectoryDrivers;
}

QString SkrProviderRegistry::protocolDrivers() const
{
  gatherTexts();
  return mProtocolDrivers;
}

QString SkrProviderRegistry::fileRasterFilters() const
{
  gatherTexts();
  return mRasterFileFilters;
}
