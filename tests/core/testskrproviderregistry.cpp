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
      connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this, &LogCatcher::received );
    }
    QStringList messages;

  private slots:
    void received( const QString &message, const QString &, int ) { messages << message; }
};

class TestSkrProviderRegistry : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void loadsMemoryProvider();
    void createsProviders();
    void unknownKey();
    void skipsBrokenLibraries();
    void emptyDirectory();
    void createdByApplication();

  private:
    QString mPluginDir;
};

void TestSkrProviderRegistry::initTestCase()
{
  mPluginDir = SkrApplication::pluginPath();
  QVERIFY2( QFileInfo::exists( mPluginDir + "/libmemoryprovider.so" ), qPrintable( mPluginDir ) );
}

void TestSkrProviderRegistry::loadsMemoryProvider()
{
  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  QVERIFY( registry );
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

  SkrVectorDataProvider *vector = qobject_cast<SkrVectorDataProvider *>( provider.get() );
  QVERIFY( vector );
  QCOMPARE( vector->geometryType(), Skerry::WKBPoint );
  QCOMPARE( vector->fieldCount(), 1u );
}

void TestSkrProviderRegistry::unknownKey()
{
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

void TestSkrProviderRegistry::skipsBrokenLibraries()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );

  // bytes that are no library at all
  {
    QFile junk( dir.filePath( "libjunkprovider.so" ) );
    QVERIFY( junk.open( QIODevice::WriteOnly ) );
    junk.write( QByteArray( "\x7f" "ELF this is not really a shared object", 40 ) );
  }
  // a real library that is no provider
  QString notProvider;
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
  SkrProviderRegistry::deleteInstance();

  // the application's start-up builds the registry from its plugin path
  SkrApplication::initSkerry();
  SkrProviderRegistry *registry = SkrProviderRegistry::instance( dir.path() );
  QCOMPARE( QDir( registry->libraryDirectory() ).absolutePath(), QDir( mPluginDir ).absolutePath() );
  QVERIFY( registry->providerList().contains( "memory" ) );

  // and its exit drops it
  SkrApplication::exitSkerry();
  registry = SkrProviderRegistry::instance( dir.path() );
  QCOMPARE( QDir( registry->libraryDirectory() ).absolutePath(), QDir( dir.path() ).absolutePath() );
  QVERIFY( registry->providerList().isEmpty() );
  SkrProviderRegistry::deleteInstance();
}

SKERRY_TEST_MAIN( TestSkrProviderRegistry )
#include "testskrproviderregistry.moc"
