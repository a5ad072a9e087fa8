/*
 * Drives one process-wide provider registry through listing, describing, loading and failing, and
 * checks what each step returns and logs. The registry outlives the individual tests, so they
 * share its state and that of libraries already loaded into the process. Tests that point it at a
 * temporary directory set it back to the plugin directory recorded at the start, and the last one
 * deletes and rebuilds it. Where log output matters, a catcher is created before the call under
 * test, because it hears only messages sent during its own lifetime.
 */
#include "skrapplication.h"
#include "skrdataprovider.h"
#include "skrmessagelog.h"
#include "skrprovidermetadata.h"
#include "skrproviderregistry.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <dlfcn.h>

#include <memory>

//! Collects what reaches the message log.
class LogCatcher : public QObject
{
    Q_OBJECT
  public:
    LogCatcher()
    {
      // Qt drops this connection when the catcher is destroyed, so a catcher local to one test
      // collects nothing from the next.
      connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this, &LogCatcher::received );
    }
    QStringList messages;

  private slots:
    void received( const QString &message, const QString &, int ) { messages << message; }
};

// Qt Test runs these private slots in declaration order, and the order matters. The first-use test
// needs the wms library still unloaded, so it must precede the test that loads every
// self-describing library. The test that deletes the registry comes last.
class TestSkrProviderRegistry : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void loadsMemoryProvider();
    void createsProviders();
    void unknownKey();
    void loadsDescribedLibrariesOnFirstUse();
    void librariesMatchTheirDescriptions();
    void describedLibraryThatCannotLoad();
    void skipsBrokenLibraries();
    void emptyDirectory();
    void createdByApplication();

  private:
    // Set once in initTestCase, then used as the source of library copies and as the directory to
    // restore.
    QString mPluginDir;
};

void TestSkrProviderRegistry::initTestCase()
{
  mPluginDir = SkrApplication::pluginPath();
  // If this fails, Qt Test runs none of the other tests, which all depend on a usable plugin
  // directory.
  QVERIFY2( QFileInfo::exists( mPluginDir + "/libmemoryprovider.so" ), qPrintable( mPluginDir ) );
}

void TestSkrProviderRegistry::loadsMemoryProvider()
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  QVERIFY( registry );
  // The path counts only when the call creates the registry; with one already in place it is
  // ignored and the same object comes back.
  QCOMPARE( SkrProviderRegistry::instance( "/elsewhere" ), registry );
  QCOMPARE( QDir( registry->libraryDirectory() ).absolutePath(), QDir( mPluginDir ).absolutePath() );

  QVERIFY( registry->providerList().contains( "memory" ) );
  const SkrProviderMetadata *meta = registry->providerMetadata( "memory" );
  QVERIFY( meta );
  QCOMPARE( meta->key(), QStringLiteral( "memory" ) );
  QCOMPARE( meta->description(), QStringLiteral( "Memory provider" ) );
  QCOMPARE( QFileInfo( meta->library() ).fileName(), QStringLiteral( "libmemoryprovider.so" ) );
  QCOMPARE( registry->library( "memory" ), meta->library() );

  QVERIFY( registry->pluginList().contains( "Memory provider (memory)\n" ) );
  const QString html = registry->pluginList( true );
  QVERIFY( html.startsWith( "<ol>" ) );
  QVERIFY( html.contains( "<li>Memory provider (memory)</li>" ) );

  QVERIFY( registry->function( "memory", "classFactory" ) );
  QVERIFY( !registry->function( "memory", "noSuchFunction" ) );
  QVERIFY( !registry->selectWidget( "memory" ) );

  // The caller owns the returned QLibrary. Destroying it does not unload the library, so providers
  // in use are unaffected.
  std::unique_ptr<QLibrary> lib( registry->providerLibrary( "memory" ) );
  QVERIFY( lib && lib->isLoaded() );
}

void TestSkrProviderRegistry::createsProviders()
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  std::unique_ptr<SkrDataProvider> provider( registry->provider( "memory", "Point?field=name:string" ) );
  QVERIFY( provider );
  QVERIFY( provider->isValid() );
  QCOMPARE( provider->name(), QStringLiteral( "memory" ) );
  QCOMPARE( provider->dataSourceUri(), QStringLiteral( "Point?field=name:string" ) );

  // The cast pointer is only a view; the unique_ptr above still owns the provider.
  SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
  QVERIFY( vector );
  QCOMPARE( vector->geometryType(), Skerry::WKBPoint );
  QCOMPARE( vector->fieldCount(), 1u );
}

void TestSkrProviderRegistry::unknownKey()
{
  // Must exist before the lookup below, whose single message is counted. The later lookups are
  // checked only for null or empty results.
  LogCatcher log;
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  QVERIFY( !registry->provider( "nosuchprovider", "whatever" ) );
  QCOMPARE( log.messages.size(), 1 );
  QVERIFY( log.messages.first().contains( "nosuchprovider" ) );

  QVERIFY( !registry->providerMetadata( "nosuchprovider" ) );
  QVERIFY( registry->library( "nosuchprovider" ).isEmpty() );
  QVERIFY( !registry->function( "nosuchprovider", "classFactory" ) );
  QVERIFY( !registry->providerLibrary( "nosuchprovider" ) );
}

void TestSkrProviderRegistry::loadsDescribedLibrariesOnFirstUse()
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  const SkrProviderMetadata *meta = registry->providerMetadata( "wms" );
  QVERIFY( meta );
  const QByteArray path = QFile::encodeName( meta->library() );
  const auto loaded = [&path]
  {
    // RTLD_NOLOAD yields a handle only if the library is already resident, so asking does not load
    // it. A successful call still adds a reference, which dlclose gives back.
    void *handle = dlopen( path.constData(), RTLD_LAZY | RTLD_NOLOAD );
    if ( handle )
      dlclose( handle );
    return handle != nullptr;
  };

  // listed, described and known to offer its dialog while its library is not loaded
  QVERIFY( registry->providerList().contains( "wms" ) );
  QCOMPARE( meta->description(), QStringLiteral( "OGC Web Map Service data provider" ) );
  QVERIFY( registry->providesFunction( "wms", "selectWidget" ) );
  QVERIFY( !registry->providesFunction( "wms", "createDb" ) );
  QVERIFY( !registry->providesFunction( "nosuchprovider", "selectWidget" ) );
  // Has to come after the description queries and before function(): it proves that those queries
  // alone did not load the library.
  QVERIFY( !loaded() );

  // loaded by the first use
  QVERIFY( registry->function( "wms", "selectWidget" ) );
  QVERIFY( loaded() );
}

void TestSkrProviderRegistry::librariesMatchTheirDescriptions()
{
  // what a library's built-in description says is what the library itself answers
  const QStringList optional { "fileVectorFilters", "fileRasterFilters", "databaseDrivers", "directoryDrivers",
                               "protocolDrivers", "selectWidget", "cleanupProvider", "dataItem", "createDb", "createEmptyLayer", "createImportLayer" };
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  int described = 0;
  for ( const QString &key : registry->providerList() )
  {
    const SkrProviderMetadata *meta = registry->providerMetadata( key );
    // QPluginLoader reads the embedded metadata without loading the library. An empty IID means
    // there is no built-in description to compare, so the library is passed over.
    if ( QPluginLoader( meta->library() ).metaData().value( "IID" ).toString().isEmpty() )
      continue;
    ++described;
    QLibrary lib( meta->library() );
    QVERIFY2( lib.load(), qPrintable( lib.errorString() ) );
    SkrProviderTextFunction *keyFunction = reinterpret_cast<SkrProviderTextFunction *>( lib.resolve( "providerKey" ) );
    SkrProviderTextFunction *descriptionFunction = reinterpret_cast<SkrProviderTextFunction *>( lib.resolve( "description" ) );
    QVERIFY( keyFunction && descriptionFunction );
    QCOMPARE( keyFunction(), key );
    QCOMPARE( descriptionFunction(), meta->description() );
    // The comparison works both ways: it fails if a description claims a function the library does
    // not export, and also if it omits one that is exported.
    for ( const QString &name : optional )
      QVERIFY2( registry->providesFunction( key, name ) == ( lib.resolve( name.toLatin1().constData() ) != nullptr ),
                qPrintable( QStringLiteral( "%1: %2" ).arg( key, name ) ) );
  }
  // the build's database, web-service, raster and memory providers describe themselves
  QVERIFY( described >= 6 );
}

void TestSkrProviderRegistry::describedLibraryThatCannotLoad()
{
  // a copy of the memory provider whose description reads well but that the system cannot
  // load: its program headers are said to be of size 0
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString path = dir.filePath( "libmemoryprovider.so" );
  QVERIFY( QFile::copy( mPluginDir + "/libmemoryprovider.so", path ) );
  {
    // ReadWrite keeps the existing contents, so only the two header bytes change. The enclosing
    // block closes the file, flushing the change before the registry reads it.
    QFile file( path );
    QVERIFY( file.open( QIODevice::ReadWrite ) );
    // In a 64-bit ELF header this two-byte field starts at byte 54, which is 0x36.
    QVERIFY( file.seek( 0x36 ) ); // e_phentsize
    QVERIFY( file.write( QByteArray( 2, '\0' ) ) == 2 );
  }

  LogCatcher log;
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  registry->setLibraryDirectory( QDir( dir.path() ) );
  QCOMPARE( registry->providerList(), QStringList() << "memory" );
  // Silence here shows that listing relied on the description and did not try to load the library.
  QVERIFY2( log.messages.isEmpty(), qPrintable( log.messages.join( '\n' ) ) );

  // the first use reports the library once; no provider is made
  QVERIFY( !registry->provider( "memory", "Point" ) );
  QVERIFY( !registry->function( "memory", "classFactory" ) );
  // Two uses failed above but only one message is expected, so a repeated failure must stay quiet.
  QCOMPARE( log.messages.filter( "Failed to load the data provider library" ).size(), 1 );
  QVERIFY2( log.messages.join( '\n' ).contains( path ), qPrintable( log.messages.join( '\n' ) ) );

  // The same key works again from the real directory, so the earlier failure must not stick to the
  // key.
  registry->setLibraryDirectory( QDir( mPluginDir ) );
  std::unique_ptr<SkrDataProvider> provider( registry->provider( "memory", "Point" ) );
  QVERIFY( provider && provider->isValid() );
}

void TestSkrProviderRegistry::skipsBrokenLibraries()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );

  // bytes that are no library at all
  {
    QFile junk( dir.filePath( "libjunkprovider.so" ) );
    QVERIFY( junk.open( QIODevice::WriteOnly ) );
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The length 40 is 39 characters plus the terminating null.
    junk.write( QByteArray( "\x7f" "ELF this is not really a shared object", 40 ) );
  }
  // a real library that is no provider
  QString notProvider;
  // Looks for zlib among the libraries already in the process, and dladdr then gives the file it
  // came from. If it is not found, notProvider stays empty and the matching log check is skipped.
  if ( void *sym = dlsym( RTLD_DEFAULT, "zlibVersion" ) )
  {
    Dl_info info;
    if ( dladdr( sym, &info ) && info.dli_fname )
    {
      notProvider = dir.filePath( "libnotaprovider.so" );
      QVERIFY( QFile::copy( QString::fromLocal8Bit( info.dli_fname ), notProvider ) );
    }
  }
  // the real provider, through a link so the same library is used
  QVERIFY( QFile::link( mPluginDir + "/libmemoryprovider.so", dir.filePath( "libmemoryprovider.so" ) ) );

  LogCatcher log;
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  registry->setLibraryDirectory( QDir( dir.path() ) );

  QCOMPARE( registry->providerList(), QStringList() << "memory" );
  const QString logText = log.messages.join( '\n' );
  QVERIFY2( logText.contains( "libjunkprovider.so" ), qPrintable( logText ) );
  if ( !notProvider.isEmpty() )
    QVERIFY2( logText.contains( "libnotaprovider.so" ), qPrintable( logText ) );

  std::unique_ptr<SkrDataProvider> provider( registry->provider( "memory", "None" ) );
  QVERIFY( provider && provider->isValid() );

  registry->setLibraryDirectory( QDir( mPluginDir ) );
  QVERIFY( registry->providerList().contains( "memory" ) );
}

void TestSkrProviderRegistry::emptyDirectory()
{
  QTemporaryDir dir;
  LogCatcher log;
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  // The subdirectory is never created, so the registry is given a path that does not exist.
  registry->setLibraryDirectory( QDir( dir.path() + "/missing" ) );
  QVERIFY( registry->providerList().isEmpty() );
  QCOMPARE( log.messages.size(), 1 );
  QVERIFY( registry->pluginList().startsWith( "No data provider plugins are available" ) );
  QVERIFY( registry->fileVectorFilters().isEmpty() );

  registry->setLibraryDirectory( QDir( mPluginDir ) );
  QVERIFY( registry->providerList().contains( "memory" ) );
}

void TestSkrProviderRegistry::createdByApplication()
{
  QTemporaryDir dir;
  // Without this the registry left by earlier tests would survive, and start-up would have nothing
  // to build. Pointers obtained before this call are invalid afterwards.
  SkrProviderRegistry::deleteInstance();

  // the application's start-up builds the registry from its plugin path
  SkrApplication::initSkerry();
  // The empty temporary directory is a decoy: had start-up not built a registry, this call would
  // create one there and the path comparison would fail.
  SkrProviderRegistry *registry = SkrProviderRegistry::instance( dir.path() );
  QCOMPARE( QDir( registry->libraryDirectory() ).absolutePath(), QDir( mPluginDir ).absolutePath() );
  QVERIFY( registry->providerList().contains( "memory" ) );

  // and its exit drops it
  SkrApplication::exitSkerry();
  // The same argument now takes effect, which shows that the exit removed the previous registry.
  registry = SkrProviderRegistry::instance( dir.path() );
  QCOMPARE( QDir( registry->libraryDirectory() ).absolutePath(), QDir( dir.path() ).absolutePath() );
  QVERIFY( registry->providerList().isEmpty() );
  SkrProviderRegistry::deleteInstance();
}

// The moc include that follows is needed because both Q_OBJECT classes are defined in this source
// file, not in a header.
SKERRY_TEST_MAIN( TestSkrProviderRegistry )
#include "testskrproviderregistry.moc"
