#include "skrtestutils.h"

#include "skerryapp.h"
#include "skerryappinterface.h"
#include "skerryplugin.h"
#include "skrapplication.h"
#include "skrattributeaction.h"
#include "skrdetaileditemdata.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrpluginmanager.h"
#include "skrpluginregistry.h"
#include "skrproject.h"
#include "skrprojecttrust.h"
#include "skrprojecttrustbar.h"
#include "skrpythonbridge.h"
#include "skrpythonrunner.h"
#include "skrresources.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>

#include <ogr_core.h>

namespace
{
  // the first vector layer of the registry
  SkrVectorLayer *firstVectorLayer()
  {
    SkrVectorLayer *found = nullptr;
    for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
      found = found ? found : qobject_cast<SkrVectorLayer *>( l );
    return found;
  }

  // a shapefile towns.shp of one point named "a" in folder (made): its path, empty when not written
  QString writeTowns( const QString &folder )
  {
    const QString shp = folder + QStringLiteral( "/towns.shp" );
    const bool written = QDir().mkpath( folder ) && SkrTestUtils::writeVector( shp, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "towns" ), wkbPoint, 4326,
    { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(1 1)" ) }, { { QStringLiteral( "a" ) } } );
    return written ? shp : QString();
  }

  // runs the first action of layer on its feature 0: whether it ran
  bool runFirstAction( SkrVectorLayer *layer )
  {
    SkrFeature feature;
    if ( !layer->featureAtId( 0, feature, true, true ) )
      return false;
    return layer->actions()->doAction( 0, feature, 0 );
  }
}

// Plugin support in the running application: native plugins (small libraries built with
// the tests), Python plugins (packages written into the plugin folders here), the plugin
// menus and toolbars, the plugin manager, the Python console and the trust a project's
// Python code needs.
class TestSkrPlugins : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;
    QString mNativeDir;
    QString mEmptyDir;
    QStringList mLog;

    static QString nativeLibrary( const QString &variant )
    {
      return QStringLiteral( SKR_TEST_PLUGIN_DIR "/libskrtest%1.so" ).arg( variant );
    }

    //! The counter \a symbol of the (loaded) test plugin library \a variant.
    static int counter( const QString &variant, const char *symbol )
    {
      QLibrary library( nativeLibrary( variant ) );
      typedef int counter_t();
      counter_t *function = reinterpret_cast<counter_t *>( library.resolve( symbol ) );
      return function ? function() : -1;
    }

    static bool writeFile( const QString &path, const QByteArray &content )
    {
      QDir().mkpath( QFileInfo( path ).path() );
      QFile file( path );
      return file.open( QIODevice::WriteOnly | QIODevice::Truncate ) && file.write( content ) == content.size();
    }

    /**
     * A shapefile "towns.shp" of one point in the new folder \a folder, with the style file
     * "towns.sml" beside it that brings a Python action running \a statement; the
     * shapefile's path, or an empty text when it could not be written.
     */
    static QString townsWithStyleAction( const QString &folder, const QString &statement )
    {
      const QString shp = folder + QStringLiteral( "/towns.shp" );
      if ( !QDir().mkpath( folder ) || !SkrTestUtils::writeVector( shp, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "towns" ), wkbPoint, 4326,
           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(1 1)" ) }, { { QStringLiteral( "a" ) } } ) )
        return QString();
      SkrVectorLayer author( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), false );
      author.actions()->addAction( SkrAction::GenericPython, QStringLiteral( "probe" ), statement, false );
      bool ok = false;
      author.saveNamedStyle( folder + QStringLiteral( "/towns.sml" ), ok );
      return author.isValid() && ok ? shp : QString();
    }

    //! A Python plugin package \a package in \a folder whose initGui() runs \a initGui.
    static bool writePythonPlugin( const QString &folder, const QString &package, const QString &name,
                                   const QString &minimumVersion, const QByteArray &initGui )
    {
      const QByteArray metadata = QStringLiteral( "[general]\nname=%1\ndescription=%1 of the tests\nversion=1.0\n"
                                                  "category=Tests\nskerryMinimumVersion=%2\n" ).arg( name, minimumVersion ).toUtf8();
      const QByteArray code =
        "import sys\n"
        "from PyQt5.QtWidgets import QAction\n"
        "sys.modules[__name__].imported = True\n"
        "class Plugin:\n"
        "    def __init__(self, iface):\n"
        "        self.iface = iface\n"
        "        self.action = None\n"
        "    def initGui(self):\n" + initGui +
        "    def unload(self):\n"
        "        if self.action is not None:\n"
        "            self.iface.removePluginMenu('&" + name.toUtf8() + "', self.action)\n"
        "            self.iface.removePluginToolBarIcon(self.action)\n"
        "def classFactory(iface):\n"
        "    return Plugin(iface)\n";
      return writeFile( folder + '/' + package + QStringLiteral( "/metadata.txt" ), metadata )
             && writeFile( folder + '/' + package + QStringLiteral( "/__init__.py" ), code );
    }

    static QByteArray menuAndButton( const QString &name )
    {
      return "        self.action = QAction('" + name.toUtf8() + " action', self.iface.mainWindow())\n"
             "        self.action.setObjectName('" + name.toUtf8() + " action')\n"
             "        self.iface.addPluginToMenu('&" + name.toUtf8() + "', self.action)\n"
             "        self.iface.addPluginToolBarIcon(self.action)\n";
    }

    QString evaluate( const QString &expression )
    {
      QString value;
      if ( !mApp->pythonBridge()->evaluate( expression, value ) )
        return QStringLiteral( "<error>" );
      return value;
    }

    //! The submenu titles of the Plugins menu after its block separator.
    QStringList pluginSubmenus()
    {
      QStringList titles;
      const QList<QAction *> actions = mApp->mPluginMenu->actions();
      const int start = actions.indexOf( mApp->pluginInterface()->actionPluginsStartSeparator() );
      if ( start < 0 )
        return titles;
      for ( int i = start + 1; i < actions.size(); ++i )
        titles << actions.at( i )->text();
      return titles;
    }

    static QStringList menuBarTitles( QMainWindow *window )
    {
      QStringList titles;
      for ( QAction *action : window->menuBar()->actions() )
        titles << action->text();
      return titles;
    }

    bool logContains( const QString &text ) const
    {
      for ( const QString &line : mLog )
      {
        if ( line.contains( text ) )
          return true;
      }
      return false;
    }

    bool pythonReady() const
    {
      return mApp->pythonBridge() && mApp->pythonBridge()->pythonEnabled();
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // plugin submenus sort as the user's language does, not by character codes
      QLocale::setDefault( QLocale( QLocale::English, QLocale::UnitedStates ) );
      connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this,
               [this]( const QString & message, const QString & tag, int ) { mLog << tag + QStringLiteral( ": " ) + message; } );

      // the installation's plugin folder lives in a package-data folder of the test's own;
      // the rest of the package data is the build's
      const QString realData = SkrApplication::pkgDataPath();
      const QString data = mDir.filePath( QStringLiteral( "share" ) );
      QVERIFY( QDir().mkpath( data ) );
      for ( const QString &entry : QDir( realData ).entryList( QDir::AllEntries | QDir::NoDotAndDotDot ) )
        QVERIFY( QFile::link( realData + '/' + entry, data + '/' + entry ) );
      SkrApplication::setPkgDataPath( data );
      const QString systemPlugins = data + QStringLiteral( "/python/plugins" );
      const QString userPlugins = SkrApplication::skerrySettingsDirPath() + QStringLiteral( "python/plugins" );

      // a default package in the installation's folder, another in the user's
      QVERIFY( writePythonPlugin( systemPlugins, QStringLiteral( "Rastrel" ), QStringLiteral( "Rastrel" ), QStringLiteral( "0.1" ), "        pass\n" ) );
      QVERIFY( writePythonPlugin( userPlugins, QStringLiteral( "Vexel" ), QStringLiteral( "Vexel" ), QStringLiteral( "0.1" ), "        pass\n" ) );
      QVERIFY( writePythonPlugin( userPlugins, QStringLiteral( "goodplugin" ), QStringLiteral( "Good Python" ), QStringLiteral( "0.1.0" ),
                                  menuAndButton( QStringLiteral( "Good Python" ) ) ) );
      // adds its entry, then fails
      QVERIFY( writePythonPlugin( userPlugins, QStringLiteral( "brokenplugin" ), QStringLiteral( "Broken Python" ), QStringLiteral( "0.1" ),
                                  menuAndButton( QStringLiteral( "Broken Python" ) ) + "        raise RuntimeError('broken on purpose')\n" ) );
      QVERIFY( writePythonPlugin( userPlugins, QStringLiteral( "futureplugin" ), QStringLiteral( "Future Python" ), QStringLiteral( "99.0" ), "        pass\n" ) );
      // not a package name, and a name of the standard library: never listed
      QVERIFY( writeFile( userPlugins + QStringLiteral( "/bad-name/__init__.py" ), "raise SystemExit(3)\n" ) );
      QVERIFY( writePythonPlugin( userPlugins, QStringLiteral( "json" ), QStringLiteral( "Json" ), QStringLiteral( "0.1" ), "        pass\n" ) );

      // the native plugins come from the user's extra plugin directories; an empty entry
      // names no directory
      mNativeDir = mDir.filePath( QStringLiteral( "native" ) );
      mEmptyDir = mDir.filePath( QStringLiteral( "empty" ) );
      QVERIFY( QDir().mkpath( mNativeDir ) && QDir().mkpath( mEmptyDir ) );
      QVERIFY( QFile::copy( nativeLibrary( QStringLiteral( "good" ) ), mNativeDir + QStringLiteral( "/libskrtestcopy.so" ) ) );
      QSettings().setValue( QStringLiteral( "plugins/searchPathsForPlugins" ), QStringLiteral( "|%1" ).arg( mNativeDir ) );

      mApp = new SkerryApp( nullptr, false );
      mApp->setBatchMode( true );
    }

    void cleanupTestCase()
    {
      SkrPluginRegistry::instance()->unloadAll();
      delete mApp;
      // nothing reaches the deleted support object
      QVERIFY( !SkrPythonRunner::isValid() );
      QVERIFY( !SkrPluginRegistry::instance()->pythonBridge() );
    }

    void pythonSupportLoads()
    {
      QVERIFY2( pythonReady(), qPrintable( mLog.join( '\n' ) ) );
      QVERIFY( logContains( QStringLiteral( "Python support ENABLED" ) ) );
      QCOMPARE( SkrPluginRegistry::instance()->pythonBridge(), mApp->pythonBridge() );
      QVERIFY( SkrPythonRunner::isValid() );
      QVERIFY( mApp->pluginInterface()->actionShowPythonDialog() );
      QVERIFY( mApp->mActionShowPythonDialog->isEnabled() && mApp->mActionManagePlugins->isEnabled() );
      QVERIFY( !mApp->waitingActionNames().contains( QStringLiteral( "mActionShowPythonDialog" ) ) );
      // what code run by the application expects in the main namespace
      QCOMPARE( evaluate( QStringLiteral( "(callable(wrapinstance), QtGui.QDialog.__name__, type(plugins).__name__)" ) ),
                QStringLiteral( "(True, 'QDialog', 'dict')" ) );
      // the project's folder and the plugin folders are not ahead of the standard library
      QCOMPARE( evaluate( QStringLiteral( "__import__('json').__file__.startswith('/usr/lib/python3')" ) ), QStringLiteral( "True" ) );
    }

    void defaultPackagesOnlyFromTheInstallation()
    {
      QVERIFY( pythonReady() );
      QSettings settings;
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      // restoring switched on the default package the installation holds and loaded it
      QCOMPARE( settings.value( QStringLiteral( "/PythonPlugins/Rastrel" ) ), QVariant( true ) );
      QVERIFY( registry->isLoaded( QStringLiteral( "Rastrel" ) ) );
      QVERIFY( registry->isPythonPlugin( QStringLiteral( "Rastrel" ) ) );
      QCOMPARE( registry->library( QStringLiteral( "Rastrel" ) ), QStringLiteral( "Rastrel" ) );
      QVERIFY( mApp->pythonBridge()->isSystemPlugin( QStringLiteral( "Rastrel" ) ) );
      // the one dropped in the user's folder stays off, and its code never ran
      QVERIFY( !settings.contains( QStringLiteral( "/PythonPlugins/Vexel" ) ) );
      QVERIFY( !registry->isLoaded( QStringLiteral( "Vexel" ) ) );
      QVERIFY( !mApp->pythonBridge()->isSystemPlugin( QStringLiteral( "Vexel" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "'Vexel' in __import__('sys').modules" ) ), QStringLiteral( "False" ) );
      // a default package that is not installed gets no key
      QVERIFY( !settings.contains( QStringLiteral( "/PythonPlugins/tabulon" ) ) );

      const QStringList available = mApp->pythonBridge()->availablePlugins();
      QCOMPARE( available, QStringList( { "brokenplugin", "futureplugin", "goodplugin", "Rastrel", "Vexel" } ) );
      // names that are no identifiers never reach Python
      QVERIFY( !mApp->pythonBridge()->importPlugin( QStringLiteral( "os'); import sys; sys.exit(1); ('" ) ) );
      QCOMPARE( mApp->pythonBridge()->pluginMetadata( QStringLiteral( "bad-name" ), QStringLiteral( "name" ) ), QStringLiteral( "__error__" ) );
    }

    void nativePluginLifecycle()
    {
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      const QString path = nativeLibrary( QStringLiteral( "good" ) );
      const QString key = QStringLiteral( "libskrtestgood" );
      QSettings settings;

      QVERIFY( registry->checkCppPlugin( path ) );
      registry->loadCppPlugin( path );
      QVERIFY( registry->isLoaded( key ) );
      QVERIFY( !registry->isPythonPlugin( key ) );
      QCOMPARE( registry->library( key ), path );
      QCOMPARE( registry->pluginEntries().size(), 1 );
      QCOMPARE( registry->pluginEntries().at( 0 )->name(), QStringLiteral( "Native test good" ) );
      QCOMPARE( settings.value( QStringLiteral( "/Plugins/" ) + key ), QVariant( true ) );
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestFactoryCalls" ), 1 );
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestInitCalls" ), 1 );

      // a parentless plugin object gets a name and the main window as parent
      QObject *object = dynamic_cast<QObject *>( registry->plugin( key ) );
      QVERIFY( object );
      QCOMPARE( object->objectName(), QStringLiteral( "skerry_plugin_libskrtestgood" ) );
      QCOMPARE( object->parent(), mApp );

      // the plugin's entry and button through the interface
      QCOMPARE( pluginSubmenus(), QStringList( "&Native Test" ) );
      QAction *action = mApp->findChild<QAction *>( QStringLiteral( "nativeTestAction" ) );
      QVERIFY( action );
      QVERIFY( mApp->mPluginToolBar->actions().contains( action ) );

      // loading the same key again does nothing
      registry->loadCppPlugin( path );
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestFactoryCalls" ), 1 );

      // unloading all takes each plugin down once and forgets it
      registry->unloadAll();
      registry->unloadAll();
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestUnloadCalls" ), 1 );
      QVERIFY( !registry->isLoaded( key ) );
      QVERIFY( registry->pluginEntries().isEmpty() );
      QVERIFY( !mApp->pluginInterface()->actionPluginsStartSeparator() );
      QVERIFY( mApp->mPluginToolBar->actions().isEmpty() );
      // the setting stays: the plugin comes back at the next start
      QCOMPARE( settings.value( QStringLiteral( "/Plugins/" ) + key ), QVariant( true ) );
      // unloading all stopped the Python plugins too
      QVERIFY( !registry->isLoaded( QStringLiteral( "Rastrel" ) ) );

      // the same key again: a new plugin object through the factory
      registry->loadCppPlugin( path );
      QVERIFY( registry->isLoaded( key ) );
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestFactoryCalls" ), 2 );
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestInitCalls" ), 2 );
      registry->unloadAll();
      QCOMPARE( counter( QStringLiteral( "good" ), "skrTestUnloadCalls" ), 2 );
    }

    void invalidNativeLibraries_data()
    {
      QTest::addColumn<QString>( "variant" );
      QTest::addColumn<bool>( "passesCheck" );
      QTest::addColumn<QString>( "logged" );
      QTest::addColumn<QVariant>( "setting" );
      QTest::newRow( "no type export" ) << "notype" << true << "did not return a valid type" << QVariant( true );
      QTest::newRow( "type 2" ) << "badtype" << true << "did not return a valid type" << QVariant( true );
      QTest::newRow( "factory returns null" ) << "nullfactory" << true << "Error Loading Plugin" << QVariant( false );
      QTest::newRow( "no name export" ) << "noname" << false << "does not export its name" << QVariant( true );
      QTest::newRow( "not a library" ) << "missing" << false << "Failed to load" << QVariant( true );
    }

    void invalidNativeLibraries()
    {
      QFETCH( QString, variant );
      QFETCH( bool, passesCheck );
      QFETCH( QString, logged );
      QFETCH( QVariant, setting );
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      const QString path = nativeLibrary( variant );
      const QString key = SkrPluginRegistry::pluginKey( path );
      QSettings().setValue( QStringLiteral( "/Plugins/" ) + key, true );
      mLog.clear();

      QCOMPARE( registry->checkCppPlugin( path ), passesCheck );
      registry->loadCppPlugin( path );
      QVERIFY( !registry->isLoaded( key ) );
      QVERIFY2( logContains( logged ), qPrintable( mLog.join( '\n' ) ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/Plugins/" ) + key ), setting );
      QVERIFY( pluginSubmenus().isEmpty() );
    }

    void minimumVersion_data()
    {
      QTest::addColumn<QString>( "minimum" );
      QTest::addColumn<bool>( "met" );
      QTest::newRow( "same major and minor" ) << "2.4" << true;
      QTest::newRow( "same" ) << "2.4.0" << true;
      QTest::newRow( "later patch" ) << "2.4.1" << false;
      QTest::newRow( "later major" ) << "3.0" << false;
      QTest::newRow( "earlier" ) << "2.3.9" << true;
      QTest::newRow( "one number" ) << "2" << false;
      QTest::newRow( "four numbers" ) << "2.4.0.1" << false;
      QTest::newRow( "not a number" ) << "2.x" << false;
      QTest::newRow( "trailing dot" ) << "2.4." << false;
      QTest::newRow( "empty" ) << "" << false;
    }

    void minimumVersion()
    {
      QFETCH( QString, minimum );
      QTEST( SkrPluginRegistry::versionMeetsMinimum( minimum, QStringLiteral( "2.4.0" ) ), "met" );
      // a development suffix of the running version is ignored
      QTEST( SkrPluginRegistry::versionMeetsMinimum( minimum, QStringLiteral( "2.4.0-dev" ) ), "met" );
    }

    void pythonPluginAddsAndRemovesItsEntries()
    {
      QVERIFY( pythonReady() );
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      const QString package = QStringLiteral( "goodplugin" );
      QVERIFY( registry->checkPythonPlugin( package ) );
      registry->loadPythonPlugin( package );
      QVERIFY2( registry->isLoaded( package ), qPrintable( mLog.join( '\n' ) ) );
      QVERIFY( registry->isPythonPlugin( package ) );
      QVERIFY( !registry->plugin( package ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/PythonPlugins/goodplugin" ) ), QVariant( true ) );
      QVERIFY( logContains( QStringLiteral( "Loaded Good Python (package: goodplugin)" ) ) );
      QCOMPARE( pluginSubmenus(), QStringList( "&Good Python" ) );
      QAction *action = mApp->findChild<QAction *>( QStringLiteral( "Good Python action" ) );
      QVERIFY( action );
      QVERIFY( mApp->mPluginToolBar->actions().contains( action ) );

      // clearing its row in the plugin manager unloads it
      SkrModalCloser closer; // "No Plugins" for the empty directories
      SkrPluginManager manager( mApp->pythonBridge(), mApp );
      QStandardItemModel *model = manager.model();
      bool found = false;
      for ( int row = 0; row < model->rowCount(); ++row )
      {
        QStandardItem *item = model->item( row );
        if ( item->data( Qt::UserRole + 2 ).toString() != package )
          continue;
        found = true;
        SkrDetailedItemData data = item->data( Qt::UserRole ).value<SkrDetailedItemData>();
        QVERIFY( data.isChecked() );
        data.setChecked( false );
        item->setData( QVariant::fromValue( data ), Qt::UserRole );
      }
      QVERIFY( found );
      manager.accept();
      QVERIFY( !registry->isLoaded( package ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/PythonPlugins/goodplugin" ) ), QVariant( false ) );
      QVERIFY( pluginSubmenus().isEmpty() );
      QVERIFY( !mApp->mPluginToolBar->actions().contains( action ) );
      // its modules are gone: the next load runs its code anew
      QCOMPARE( evaluate( QStringLiteral( "'goodplugin' in __import__('sys').modules" ) ), QStringLiteral( "False" ) );

      registry->loadPythonPlugin( package );
      QVERIFY( registry->isLoaded( package ) );
      QCOMPARE( pluginSubmenus(), QStringList( "&Good Python" ) );
      QVERIFY( mApp->pythonBridge()->deactivatePlugin( package ) );
      QVERIFY( pluginSubmenus().isEmpty() );
    }

    void brokenPythonPluginStaysOff()
    {
      QVERIFY( pythonReady() );
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      mLog.clear();
      // as ticking it in the plugin manager would
      registry->loadPythonPlugin( QStringLiteral( "brokenplugin" ) );
      QVERIFY( !registry->isLoaded( QStringLiteral( "brokenplugin" ) ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/PythonPlugins/brokenplugin" ) ), QVariant( false ) );
      QVERIFY2( logContains( QStringLiteral( "Failed to load brokenplugin" ) ), qPrintable( mLog.join( '\n' ) ) );
      QVERIFY( logContains( QStringLiteral( "broken on purpose" ) ) );
      // what it built before it failed is taken down again
      QVERIFY( pluginSubmenus().isEmpty() );
      QVERIFY( mApp->mPluginToolBar->actions().isEmpty() );
      QVERIFY( !mApp->pythonBridge()->activePlugins().contains( QStringLiteral( "brokenplugin" ) ) );

      // a plugin for a later version is refused before its code runs
      registry->loadPythonPlugin( QStringLiteral( "futureplugin" ) );
      QVERIFY( !registry->isLoaded( QStringLiteral( "futureplugin" ) ) );
      QCOMPARE( QSettings().value( QStringLiteral( "/PythonPlugins/futureplugin" ) ), QVariant( false ) );
      QCOMPARE( evaluate( QStringLiteral( "'futureplugin' in __import__('sys').modules" ) ), QStringLiteral( "False" ) );
    }

    // a plugin whose initGui() failed is read again at its next start: once put right, it runs
    void failedPythonPluginReadAgainWhenMended()
    {
      QVERIFY( pythonReady() );
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      const QString userPlugins = SkrApplication::skerrySettingsDirPath() + QStringLiteral( "python/plugins" );
      const QString package = QStringLiteral( "mendedplugin" );
      QVERIFY( writePythonPlugin( userPlugins, package, QStringLiteral( "Mended Python" ), QStringLiteral( "0.1" ),
                                  "        raise RuntimeError('not mended yet')\n" ) );
      QVERIFY( mApp->pythonBridge()->availablePlugins().contains( package ) );
      mLog.clear();
      registry->loadPythonPlugin( package );
      QVERIFY( !registry->isLoaded( package ) );
      QVERIFY2( logContains( QStringLiteral( "not mended yet" ) ), qPrintable( mLog.join( '\n' ) ) );
      QCOMPARE( evaluate( QStringLiteral( "'mendedplugin' in __import__('sys').modules" ) ), QStringLiteral( "False" ) );

      // put right (a file of another length: Python's compiled copy is told apart by it and the time)
      QVERIFY( writePythonPlugin( userPlugins, package, QStringLiteral( "Mended Python" ), QStringLiteral( "0.1" ),
                                  "        self.mended = True\n" ) );
      mLog.clear();
      registry->loadPythonPlugin( package );
      QVERIFY2( registry->isLoaded( package ), qPrintable( mLog.join( '\n' ) ) );
      QVERIFY( !logContains( QStringLiteral( "not mended yet" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "plugins['mendedplugin'].mended" ) ), QStringLiteral( "True" ) );

      QVERIFY( mApp->pythonBridge()->deactivatePlugin( package ) );
      QVERIFY( QDir( userPlugins + '/' + package ).removeRecursively() );
      QVERIFY( !mApp->pythonBridge()->availablePlugins().contains( package ) );
    }

    void managerListsEveryFolder()
    {
      QVERIFY( pythonReady() );
      // the empty directory comes first: the listing goes on past it
      QSettings().setValue( QStringLiteral( "plugins/searchPathsForPlugins" ), QStringLiteral( "%1|%2" ).arg( mEmptyDir, mNativeDir ) );
      SkrModalCloser closer;
      SkrPluginManager manager( mApp->pythonBridge(), mApp );
      QTRY_VERIFY( closer.count() >= 1 );
      QVERIFY( closer.texts().contains( QStringLiteral( "No SKERRY plugins found in %1" ).arg( mEmptyDir ) ) );

      QMap<QString, QStandardItem *> rows;
      QStandardItemModel *model = manager.model();
      for ( int row = 0; row < model->rowCount(); ++row )
        rows.insert( model->item( row )->data( Qt::UserRole + 2 ).toString(), model->item( row ) );
      for ( const char *key : { "libskrtestcopy", "brokenplugin", "futureplugin", "goodplugin", "Rastrel", "Vexel" } )
        QVERIFY2( rows.contains( QLatin1String( key ) ), key );
      QCOMPARE( rows.value( QStringLiteral( "libskrtestcopy" ) )->text(), QStringLiteral( "Native test good - A plugin of the tests" ) );
      QCOMPARE( rows.value( QStringLiteral( "libskrtestcopy" ) )->data( Qt::UserRole + 3 ).toString(), mNativeDir );
      // the native library was read and closed again: it is not loaded
      QVERIFY( !SkrPluginRegistry::instance()->isLoaded( QStringLiteral( "libskrtestcopy" ) ) );

      // a plugin for a later version shows so and cannot be ticked by a click
      QStandardItem *future = rows.value( QStringLiteral( "futureplugin" ) );
      QVERIFY( future->text().endsWith( QStringLiteral( "  [ incompatible ]" ) ) );
      QVERIFY( !future->isEnabled() );
      const QModelIndex futureIndex = qobject_cast<QAbstractProxyModel *>( manager.findChild<QListView *>( QStringLiteral( "vwPlugins" ) )->model() )
                                      ->mapFromSource( future->index() );
      manager.on_vwPlugins_clicked( futureIndex );
      QVERIFY( !future->data( Qt::UserRole ).value<SkrDetailedItemData>().isChecked() );

      // Select All ticks every row; the ticked native row names its full path
      manager.selectAll();
      bool sawNative = false;
      for ( const SkrPluginListItem &item : manager.selectedPlugins() )
      {
        if ( !item.isPython() && item.library().endsWith( QStringLiteral( "libskrtestcopy.so" ) ) )
        {
          sawNative = true;
          QCOMPARE( item.library(), mNativeDir + QStringLiteral( "/libskrtestcopy.so" ) );
        }
      }
      QVERIFY( sawNative );
      // the filter shows matching rows only
      manager.on_leFilter_textChanged( QStringLiteral( "good (p" ) );
      manager.on_leFilter_textChanged( QStringLiteral( "GOOD PYTHON" ) );
      QCOMPARE( manager.findChild<QListView *>( QStringLiteral( "vwPlugins" ) )->model()->rowCount(), 1 );
      manager.reject();
      QSettings().setValue( QStringLiteral( "plugins/searchPathsForPlugins" ), QStringLiteral( "|%1" ).arg( mNativeDir ) );
    }

    void pluginMenusAndToolbars()
    {
      SkerryAppInterface *iface = mApp->pluginInterface();
      QAction zeta( QStringLiteral( "zeta" ) ), alpha( QStringLiteral( "alpha" ) ), beta( QStringLiteral( "beta" ) ), second( QStringLiteral( "second" ) );

      iface->addPluginToMenu( QStringLiteral( "&Zeta" ), &zeta );
      iface->addPluginToMenu( QStringLiteral( "Alpha" ), &alpha );
      iface->addPluginToMenu( QStringLiteral( "beta" ), &beta );
      QVERIFY( iface->actionPluginsStartSeparator() );
      QCOMPARE( pluginSubmenus(), QStringList( { "Alpha", "beta", "&Zeta" } ) );
      // the Plugins menu's own entries stay in front
      QCOMPARE( mApp->mPluginMenu->actions().at( 0 ), mApp->mActionManagePlugins );
      // a second plugin adding to Alpha finds the submenu
      QMenu *alphaMenu = mApp->getPluginMenu( QStringLiteral( "A&lpha" ) );
      iface->addPluginToMenu( QStringLiteral( "Alpha" ), &second );
      QCOMPARE( pluginSubmenus(), QStringList( { "Alpha", "beta", "&Zeta" } ) );
      QCOMPARE( alphaMenu->actions().size(), 2 );

      // removing from a menu that does not exist makes none
      iface->removePluginMenu( QStringLiteral( "Gamma" ), &alpha );
      QCOMPARE( pluginSubmenus(), QStringList( { "Alpha", "beta", "&Zeta" } ) );

      // an emptied submenu goes; the separator with the last one
      QPointer<QMenu> alphaGuard( alphaMenu );
      iface->removePluginMenu( QStringLiteral( "Alpha" ), &alpha );
      QCOMPARE( pluginSubmenus(), QStringList( { "Alpha", "beta", "&Zeta" } ) );
      iface->removePluginMenu( QStringLiteral( "Alpha" ), &second );
      QCOMPARE( pluginSubmenus(), QStringList( { "beta", "&Zeta" } ) );
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( alphaGuard.isNull() );
      iface->removePluginMenu( QStringLiteral( "beta" ), &beta );
      iface->removePluginMenu( QStringLiteral( "&Zeta" ), &zeta );
      QVERIFY( !iface->actionPluginsStartSeparator() );
      QCOMPARE( mApp->mPluginMenu->actions().last(), mApp->mActionShowPythonDialog );

      // the Database, Vector and Web menus enter the menu bar at their anchors
      QMainWindow *window = mApp;
      const QStringList standard = menuBarTitles( window );
      QAction web( QStringLiteral( "web" ) ), db( QStringLiteral( "db" ) ), vector( QStringLiteral( "vector" ) );
      iface->addPluginToWebMenu( QStringLiteral( "W" ), &web );
      iface->addPluginToDatabaseMenu( QStringLiteral( "D" ), &db );
      iface->addPluginToVectorMenu( QStringLiteral( "V" ), &vector );
      QStringList expected = standard;
      expected.insert( expected.indexOf( mApp->mRasterMenu->title() ), QStringLiteral( "Vect&or" ) );
      expected.insert( expected.indexOf( mApp->mHelpMenu->title() ), QStringLiteral( "&Database" ) );
      expected.insert( expected.indexOf( mApp->mHelpMenu->title() ), QStringLiteral( "&Web" ) );
      QCOMPARE( menuBarTitles( window ), expected );
      // the last entry takes the menu out; a new one brings it back at its anchor
      iface->removePluginWebMenu( QStringLiteral( "W" ), &web );
      QVERIFY( !menuBarTitles( window ).contains( QStringLiteral( "&Web" ) ) );
      iface->addPluginToWebMenu( QStringLiteral( "W" ), &web );
      QCOMPARE( menuBarTitles( window ), expected );
      iface->removePluginWebMenu( QStringLiteral( "W" ), &web );
      iface->removePluginDatabaseMenu( QStringLiteral( "D" ), &db );
      iface->removePluginVectorMenu( QStringLiteral( "V" ), &vector );
      QCOMPARE( menuBarTitles( window ), standard );

      // the Raster menu keeps its own entries in front of the plugin block
      QAction raster( QStringLiteral( "raster" ) );
      iface->addPluginToRasterMenu( QStringLiteral( "R" ), &raster );
      QCOMPARE( mApp->mRasterMenu->actions().size(), 3 );
      QVERIFY( mApp->mRasterMenu->actions().at( 1 )->isSeparator() );
      iface->removePluginRasterMenu( QStringLiteral( "R" ), &raster );
      QCOMPARE( mApp->mRasterMenu->actions(), QList<QAction *>( { mApp->mActionShowRasterCalculator } ) );

      // toolbars and the add-layer entries
      QCOMPARE( iface->addPluginToolBarIcon( &raster ), 0 );
      QCOMPARE( iface->addVectorToolBarIcon( &vector ), 0 );
      QVERIFY( mApp->mPluginToolBar->actions().contains( &raster ) && mApp->mVectorToolBar->actions().contains( &vector ) );
      iface->removePluginToolBarIcon( &raster );
      iface->removeVectorToolBarIcon( &vector );
      QVERIFY( !mApp->mPluginToolBar->actions().contains( &raster ) && !mApp->mVectorToolBar->actions().contains( &vector ) );
      iface->insertAddLayerAction( &db );
      const QList<QAction *> layerActions = mApp->mLayerMenu->actions();
      QCOMPARE( layerActions.indexOf( &db ) + 1, layerActions.indexOf( mApp->mActionAddLayerSeparator ) );
      iface->removeAddLayerAction( &db );
      QVERIFY( !mApp->mLayerMenu->actions().contains( &db ) );
    }

    void interfaceAccessors()
    {
      SkerryAppInterface *iface = mApp->pluginInterface();
      QCOMPARE( iface->mainWindow(), mApp );
      QCOMPARE( iface->mapCanvas(), mApp->mapCanvas() );
      QVERIFY( iface->legendInterface() );
      for ( QAction *alias : { iface->actionCapturePoint(), iface->actionCaptureLine(), iface->actionCapturePolygon() } )
        QCOMPARE( alias, iface->actionAddFeature() );
      QCOMPARE( iface->actionAddIsland(), iface->actionAddPart() );
      QCOMPARE( iface->actionNewProject(), mApp->mActionNewProject );
      QVERIFY( !iface->actionFileSeparator1() && !iface->actionPluginsEndSeparator() && !iface->windowMenu() );
      QCOMPARE( iface->rightAnchorMenu(), mApp->mHelpMenu );
      QCOMPARE( iface->databaseMenu()->title(), QStringLiteral( "&Database" ) );
      QVERIFY( iface->composerViews().isEmpty() );
      SkrFeature feature;
      QVERIFY( !iface->showFeatureForm( nullptr, feature ) );

      // without a name, a layer is named after its file with only the last extension dropped
      const QString path = mDir.filePath( QStringLiteral( "roads.2012.shp" ) );
      QVERIFY( SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "roads" ), wkbLineString, 4326,
      { { QStringLiteral( "id" ), OFTInteger } }, { QStringLiteral( "LINESTRING(0 0,1 1)" ) }, { { 1 } } ) );
      SkrVectorLayer *layer = iface->addVectorLayer( path, QString(), QStringLiteral( "ogr" ) );
      QVERIFY( layer );
      QCOMPARE( layer->name(), QStringLiteral( "roads.2012" ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // The plugin interface's feature form is the feature action's: headed by the layer's
    // runnable actions, its changes written in one edit command.
    void interfaceFeatureFormOffersActions()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(20)" ), QStringLiteral( "places" ), QStringLiteral( "memory" ) );
      SkrFeature added( 0 );
      added.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(1 1)" ) ) );
      added.addAttribute( 0, QStringLiteral( "Oslo" ) );
      SkrFeatureList features { added };
      QVERIFY( layer->dataProvider()->addFeatures( features ) );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      // not runnable here: no entry, but it counts for the places of the others
      layer->actions()->addAction( SkrAction::Windows, QStringLiteral( "Elsewhere" ), QStringLiteral( "cmd /c echo" ) );
      layer->actions()->addAction( SkrAction::Generic, QStringLiteral( "Echo name" ), QStringLiteral( "echo [% \"name\" %]" ) );
      QVERIFY( layer->startEditing() );
      SkrFeature feature;
      QVERIFY( layer->featureAtId( features.first().id(), feature, true, true ) );

      QStringList entries;
      QTimer::singleShot( 0, this, [&entries]
      {
        QDialog *form = qobject_cast<QDialog *>( QApplication::activeModalWidget() );
        if ( !form )
          return;
        for ( QAction *action : form->actions() )
          entries << action->text() + ( action->isEnabled() ? QString() : QStringLiteral( " (off)" ) );
        form->findChild<QLineEdit *>()->setText( QStringLiteral( "Bergen" ) );
        form->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->click();
      } );
      const bool accepted = mApp->pluginInterface()->showFeatureForm( layer, feature );
      const QStringList commands { layer->undoStack()->count() > 0 ? layer->undoStack()->text( 0 ) : QString() };
      const int commandCount = layer->undoStack()->count();
      SkrFeature stored;
      const bool found = layer->featureAtId( feature.id(), stored, false, true );
      // no edits left to be asked about, whatever the checks find
      QVERIFY( layer->rollBack() );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();

      QVERIFY( accepted );
      QCOMPARE( entries, QStringList( { QStringLiteral( "Run actions (off)" ), QStringLiteral( "Echo name" ) } ) );
      QCOMPARE( commandCount, 1 );
      QCOMPARE( commands, QStringList { QStringLiteral( "Attributes changed" ) } );
      QVERIFY( found );
      QCOMPARE( stored.attributeMap().value( 0 ).toString(), QStringLiteral( "Bergen" ) );
    }

    void legendQueriesFromPython()
    {
      QVERIFY( pythonReady() );
      // the layer tree holds a layer, then a group with no member
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "dots" ), QStringLiteral( "memory" ) );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      mApp->legend()->setCurrentItem( nullptr );
      QCOMPARE( mApp->legend()->addGroup( QStringLiteral( "Empty" ), false, -1 ), 1 );
      // a plugin's script reaches the queries, not only the slots, and gets Python values
      QVERIFY( mApp->pythonBridge()->runCodeUnchecked( QStringLiteral( "import skerry.utils as _u\n"
                                                       "from skerry.core import SkrMapLayerRegistry as _r\n"
                                                       "_legend = _u.iface.legendInterface()\n" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "_legend.groupNames()" ) ), QStringLiteral( "['Empty']" ) );
      QCOMPARE( evaluate( QStringLiteral( "[(name, ids) for name, ids in _legend.groupLayerMembership()]" ) ),
                QStringLiteral( "[('', ['%1']), ('Empty', [])]" ).arg( layer->id() ) );
      QCOMPARE( evaluate( QStringLiteral( "[l.name() for l in _legend.mapLayers()]" ) ), QStringLiteral( "['dots']" ) );
      QCOMPARE( evaluate( QStringLiteral( "[_legend.hasGroupAt(i) for i in (-1, 0, 1, 2)]" ) ),
                QStringLiteral( "[False, False, True, False]" ) );
      // the group was added folded, and a group without members counts as checked
      QCOMPARE( evaluate( QStringLiteral( "(_legend.isGroupExpandedAt(1), _legend.isGroupVisibleAt(1))" ) ),
                QStringLiteral( "(False, True)" ) );
      QCOMPARE( evaluate( QStringLiteral( "_legend.isLayerChecked(_r.instance().mapLayer('%1'))" ).arg( layer->id() ) ),
                QStringLiteral( "True" ) );
      mApp->legend()->removeGroup( 1 );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void legendGroupsAddedFromPython()
    {
      QVERIFY( pythonReady() );
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "dots" ), QStringLiteral( "memory" ) );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      SkrLegend *legend = mApp->legend();
      legend->setCurrentItem( nullptr );
      QVERIFY( mApp->pythonBridge()->runCodeUnchecked( QStringLiteral( "import skerry.utils as _u\n"
                                                       "from PyQt5 import sip as _sip\n"
                                                       "from PyQt5.QtWidgets import QTreeWidgetItem as _Item\n"
                                                       "_legend = _u.iface.legendInterface()\n" ) ) );
      // each form the interface declares: name; name and expand; name, expand and the row of a
      // top-level group or a tree item (None: none)
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('A')" ) ), QStringLiteral( "1" ) );
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('B', False)" ) ), QStringLiteral( "2" ) );
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('D', True, 1)" ) ), QStringLiteral( "0" ) );
      legend->setCurrentItem( nullptr );
      // the row of a layer is no group: the group goes to the top level
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('E', True, 0)" ) ), QStringLiteral( "3" ) );
      legend->setCurrentItem( nullptr );
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('F', False, None)" ) ), QStringLiteral( "4" ) );
      QCOMPARE( evaluate( QStringLiteral( "[_legend.isGroupExpandedAt(i) for i in (1, 2, 3, 4)]" ) ),
                QStringLiteral( "[True, False, True, False]" ) );
      const QString groupB = QString::number( reinterpret_cast<quintptr>( legend->topLevelItem( 2 ) ) );
      QCOMPARE( evaluate( QStringLiteral( "_legend.addGroup('C', True, _sip.wrapinstance(%1, _Item))" ).arg( groupB ) ),
                QStringLiteral( "0" ) );
      QCOMPARE( evaluate( QStringLiteral( "[(name, ids) for name, ids in _legend.groupLayerMembership()]" ) ),
                QStringLiteral( "[('', ['%1']), ('A', ['D']), ('B', ['C']), ('E', []), ('F', []), ('D', []), ('C', [])]" )
                .arg( layer->id() ) );
      // wrong arguments raise TypeError and add nothing
      QVERIFY( mApp->pythonBridge()->runCodeUnchecked( QStringLiteral(
                 "_refused = []\n"
                 "for _args in ((1,), ('G', True, 'row'), ('G', True, 1.5), ('G', 'yes')):\n"
                 "    try:\n"
                 "        _legend.addGroup(*_args)\n"
                 "    except TypeError:\n"
                 "        _refused.append(_args[0])\n" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "(len(_refused), _legend.groupNames())" ) ),
                QStringLiteral( "(4, ['A', 'D', 'B', 'C', 'E', 'F'])" ) );
      for ( int row = legend->topLevelItemCount() - 1; row > 0; --row )
        legend->removeGroup( row );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void interfaceSignalsReachPython()
    {
      QVERIFY( pythonReady() );
      SkrPythonBridge *bridge = mApp->pythonBridge();
      QVERIFY( bridge->runCodeUnchecked( QStringLiteral( "import skerry.utils as _u\n_seen = []\n"
                                         "_u.iface.newProjectCreated.connect(lambda: _seen.append('new'))\n"
                                         "_u.iface.currentThemeChanged.connect(lambda theme: _seen.append(theme))\n" ) ) );
      mApp->fileNew( false );
      mApp->applyTheme( QStringLiteral( "default" ) );
      QCOMPARE( evaluate( QStringLiteral( "_seen" ) ), QStringLiteral( "['new', 'default']" ) );
      // a statement that fails reports its error class and text
      QVERIFY( !bridge->runCodeUnchecked( QStringLiteral( "undefined_name_of_the_test" ) ) );
      QString className, text;
      bridge->lastError( className, text );
      QCOMPARE( className, QStringLiteral( "NameError" ) );
      QVERIFY( text.contains( QStringLiteral( "undefined_name_of_the_test" ) ) );
    }

    void consoleShowsValues()
    {
      QVERIFY( pythonReady() );
      mApp->mActionShowPythonDialog->trigger();
      QDialog *console = nullptr;
      for ( QWidget *widget : QApplication::topLevelWidgets() )
      {
        if ( widget->objectName() == QLatin1String( "PythonConsole" ) && widget->isVisible() )
          console = qobject_cast<QDialog *>( widget );
      }
      QVERIFY( console );
      QLineEdit *input = console->findChild<QLineEdit *>( QStringLiteral( "consoleInput" ) );
      QPlainTextEdit *output = console->findChild<QPlainTextEdit *>( QStringLiteral( "consoleOutput" ) );
      QLabel *prompt = console->findChild<QLabel *>( QStringLiteral( "consolePrompt" ) );
      QVERIFY( input && output && prompt );

      auto enter = [input]( const QString & line )
      {
        input->setText( line );
        QTest::keyClick( input, Qt::Key_Return );
      };
      enter( QStringLiteral( "from skerry.core import SkrPoint; SkrPoint(1,2)" ) );
      QVERIFY2( output->toPlainText().contains( QStringLiteral( ">>> from skerry.core import SkrPoint; SkrPoint(1,2)\n(1,2)\n" ) ),
                qPrintable( output->toPlainText() ) );

      // a block waits for its end; what it prints shows
      enter( QStringLiteral( "for i in range(2):" ) );
      QCOMPARE( prompt->text(), QStringLiteral( "... " ) );
      enter( QStringLiteral( "    print('line', i)" ) );
      enter( QString() );
      QCOMPARE( prompt->text(), QStringLiteral( ">>> " ) );
      QVERIFY( output->toPlainText().contains( QStringLiteral( "line 0\nline 1\n" ) ) );

      // errors show their traceback; leaving the interpreter does not end the application
      enter( QStringLiteral( "1/0" ) );
      QVERIFY( output->toPlainText().endsWith( QStringLiteral( ">>> 1/0\nTraceback (most recent call last):\n"
                                               "  File \"<console>\", line 1, in <module>\nZeroDivisionError: division by zero\n" ) ) );
      enter( QStringLiteral( "raise SystemExit(4)" ) );
      QVERIFY( output->toPlainText().contains( QStringLiteral( "SystemExit" ) ) );
      // the console's namespace knows the plugin interface
      enter( QStringLiteral( "iface.mainWindow().objectName() == %1" ).arg( QStringLiteral( "'%1'" ).arg( mApp->objectName() ) ) );
      QVERIFY( output->toPlainText().endsWith( QStringLiteral( "True\n" ) ) );

      // Up brings the last statement back
      QTest::keyClick( input, Qt::Key_Up );
      QVERIFY( input->text().startsWith( QStringLiteral( "iface.mainWindow()" ) ) );
      console->close();
    }

    void projectPythonNeedsTrust()
    {
      QVERIFY( pythonReady() );
      // a project without a file is the user's own work
      mApp->fileNew( false );
      QVERIFY( SkrPythonRunner::run( QStringLiteral( "skr_trust_probe = 0" ) ) );

      const QString folder = mDir.filePath( QStringLiteral( "project folder" ) );
      QVERIFY( QDir().mkpath( folder ) );
      const QString projectPath = folder + QStringLiteral( "/trusted.skr" );
      SkrProject::instance()->setFileName( projectPath );
      QVERIFY( SkrProject::instance()->write( QFileInfo( projectPath ) ) );
      const QString linkPath = mDir.filePath( QStringLiteral( "link.skr" ) );
      QVERIFY( QFile::link( projectPath, linkPath ) );

      mApp->fileNew( false );
      QVERIFY( mApp->addProject( projectPath ) );
      mLog.clear();
      QVERIFY( !SkrPythonRunner::run( QStringLiteral( "skr_trust_probe = 1" ) ) );
      QVERIFY( !SkrPythonRunner::run( QStringLiteral( "skr_trust_probe = 2" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "skr_trust_probe" ) ), QStringLiteral( "0" ) );
      // the folder of an untrusted project is not searched
      const QString canonicalFolder = QFileInfo( folder ).canonicalFilePath();
      QCOMPARE( evaluate( QStringLiteral( "%1 in __import__('sys').path" ).arg( QStringLiteral( "'%1'" ).arg( canonicalFolder ) ) ), QStringLiteral( "False" ) );
      int notes = 0;
      for ( const QString &line : qAsConst( mLog ) )
        notes += line.contains( QStringLiteral( "not trusted" ) ) ? 1 : 0;
      QCOMPARE( notes, 1 );

      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY( bar->text().contains( QStringLiteral( "trusted.skr" ) ) );
      bar->trustProject();
      QVERIFY( !bar->isVisible() );
      QCOMPARE( SkrProjectTrust::trustedProjects(), QStringList( QFileInfo( projectPath ).canonicalFilePath() ) );
      QVERIFY( SkrPythonRunner::run( QStringLiteral( "skr_trust_probe = 3" ) ) );
      QCOMPARE( evaluate( QStringLiteral( "skr_trust_probe" ) ), QStringLiteral( "3" ) );
      // now the folder is searched, behind the standard library
      QCOMPARE( evaluate( QStringLiteral( "__import__('sys').path[-1]" ) ), canonicalFolder );
      QCOMPARE( SkerryApp::projectDirOnPythonPath(), canonicalFolder );
      // another name of the same file shares the answer
      QVERIFY( SkrProjectTrust::isTrusted( linkPath ) );
      QVERIFY( !SkrProjectTrust::isTrusted( mDir.filePath( QStringLiteral( "elsewhere.skr" ) ) ) );

      // a new project takes the folder off the path again
      mApp->fileNew( false );
      QCOMPARE( evaluate( QStringLiteral( "%1 in __import__('sys').path" ).arg( QStringLiteral( "'%1'" ).arg( canonicalFolder ) ) ), QStringLiteral( "False" ) );
      QVERIFY( SkrProjectTrust::setTrusted( projectPath, false ) );
      QVERIFY( !SkrProjectTrust::isTrusted( linkPath ) );

      // trust is for the content: other content written over a trusted project asks again
      QVERIFY( SkrProjectTrust::setTrusted( projectPath, true ) );
      QVERIFY( SkrProjectTrust::isTrusted( projectPath ) );
      {
        QFile file( projectPath );
        QVERIFY( file.open( QIODevice::Append ) );
        file.write( "<!-- changed -->\n" );
      }
      QVERIFY( !SkrProjectTrust::isTrusted( projectPath ) );
      QVERIFY( SkrProjectTrust::setTrusted( projectPath, false ) );
    }

    // Python that comes with a layer's style file (the file beside a data file, read as the
    // layer opens) runs only when that file is trusted, whatever the project is: an untitled
    // project is the user's own work, the style file is not.
    void styleFileCodeNeedsTrust()
    {
      QVERIFY( pythonReady() );
      mApp->fileNew( false );
      // the style that arrives with the data: a Python action
      const QString folder = mDir.filePath( QStringLiteral( "style code" ) );
      const QString shp = townsWithStyleAction( folder, QStringLiteral( "skr_style_probe = 7" ) );
      QVERIFY( !shp.isEmpty() );
      const QString sml = folder + QStringLiteral( "/towns.sml" );
      QVERIFY( SkrPythonRunner::run( QStringLiteral( "skr_style_probe = 0" ) ) );

      SkrVectorLayer layer( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), true );
      QVERIFY( layer.isValid() );
      QCOMPARE( QFileInfo( layer.codeSource() ).canonicalFilePath(), QFileInfo( sml ).canonicalFilePath() );
      QCOMPARE( layer.actions()->size(), 1 );
      SkrFeature feature;
      QVERIFY( layer.featureAtId( 0, feature, true, true ) );
      mLog.clear();
      layer.actions()->doAction( 0, feature, 0 );
      QCOMPARE( evaluate( QStringLiteral( "skr_style_probe" ) ), QStringLiteral( "0" ) );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "towns.sml" ) ), qPrintable( bar->text() ) );
      QVERIFY( !mLog.filter( QStringLiteral( "style file" ) ).isEmpty() );

      // trusted, the same action runs
      bar->trustProject();
      QVERIFY( SkrProjectTrust::isTrusted( sml ) );
      layer.actions()->doAction( 0, feature, 0 );
      QCOMPARE( evaluate( QStringLiteral( "skr_style_probe" ) ), QStringLiteral( "7" ) );
      QVERIFY( SkrProjectTrust::setTrusted( sml, false ) );
      bar->hide();
    }

    // Saving does not launder the code of a style file: the untitled project is the user's
    // own work and its new file is trusted, but the action that came with the style keeps
    // needing the style file's trust once the project is opened again.
    void styleFileCodeKeepsItsTrustWhenSaved()
    {
      QVERIFY( pythonReady() );
      mApp->fileNew( false );
      const QString folder = mDir.filePath( QStringLiteral( "saved style code" ) );
      const QString shp = townsWithStyleAction( folder, QStringLiteral( "skr_saved_probe = 7" ) );
      QVERIFY( !shp.isEmpty() );
      const QString sml = folder + QStringLiteral( "/towns.sml" );
      QVERIFY( SkrPythonRunner::run( QStringLiteral( "skr_saved_probe = 0" ) ) );
      SkrVectorLayer *layer = new SkrVectorLayer( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), true );
      QVERIFY( layer->isValid() );
      QCOMPARE( layer->actions()->size(), 1 );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );

      // saved under the name the user types: the new file is the user's own, and trusted
      const QString projectPath = folder + QStringLiteral( "/saved.skr" );
      QTimer fill;
      connect( &fill, &QTimer::timeout, &fill, [&projectPath]
      {
        if ( QFileDialog *dialog = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() ) )
        {
          SkrTestUtils::typeIntoFileDialog( dialog, projectPath );
          if ( dialog->selectedFiles().value( 0 ) == projectPath )
            static_cast<QDialog *>( dialog )->done( QDialog::Accepted );
          else
            dialog->reject();
        }
      } );
      fill.start( 20 );
      const bool saved = mApp->fileSave();
      fill.stop();
      QVERIFY2( saved, qPrintable( SkrProject::instance()->error() ) );
      QVERIFY( SkrProjectTrust::isTrusted( projectPath ) );

      // opened again, the action still waits for the style file's trust
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( projectPath ) );
      SkrVectorLayer *reopened = nullptr;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        reopened = reopened ? reopened : qobject_cast<SkrVectorLayer *>( l );
      QVERIFY( reopened );
      QCOMPARE( reopened->actions()->size(), 1 );
      SkrFeature feature;
      QVERIFY( reopened->featureAtId( 0, feature, true, true ) );
      mLog.clear();
      reopened->actions()->doAction( 0, feature, 0 );
      QCOMPARE( evaluate( QStringLiteral( "skr_saved_probe" ) ), QStringLiteral( "0" ) );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "towns.sml" ) ), qPrintable( bar->text() ) );

      // trusted, it runs
      bar->trustProject();
      QVERIFY( SkrProjectTrust::isTrusted( sml ) );
      reopened->actions()->doAction( 0, feature, 0 );
      QCOMPARE( evaluate( QStringLiteral( "skr_saved_probe" ) ), QStringLiteral( "7" ) );
      QVERIFY( SkrProjectTrust::setTrusted( sml, false ) );
      QVERIFY( SkrProjectTrust::setTrusted( projectPath, false ) );
      bar->hide();
      mApp->fileNew( false );
    }

    // Copy Style takes the code with the style; pasted onto a layer of another project, it
    // keeps the trust of the project it came from, also once that other project is saved as
    // the user's own and opened again.
    void pastedStyleCodeKeepsItsTrust()
    {
      QVERIFY( pythonReady() );
      mApp->fileNew( false );
      QVERIFY( SkrPythonRunner::run( QStringLiteral( "skr_paste_probe = 0" ) ) );
      const QString folder = mDir.filePath( QStringLiteral( "pasted style code" ) );
      const QString shp = writeTowns( folder );
      QVERIFY( !shp.isEmpty() );

      // a project from elsewhere, whose layer runs Python: not trusted here
      SkrVectorLayer *author = new SkrVectorLayer( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), false );
      QVERIFY( author->isValid() );
      author->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "probe" ), QStringLiteral( "skr_paste_probe = 7" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << author );
      const QString source = folder + QStringLiteral( "/elsewhere.skr" );
      SkrProject::instance()->setFileName( source );
      QVERIFY( SkrProject::instance()->write() );
      QVERIFY( !SkrProjectTrust::isTrusted( source ) );

      mApp->fileNew( false );
      QVERIFY( mApp->addProject( source ) );
      QVERIFY( firstVectorLayer() );
      mApp->copyStyle( firstVectorLayer() );

      // pasted onto a layer of a new project of the user's own
      mApp->fileNew( false );
      SkrVectorLayer *target = new SkrVectorLayer( shp, QStringLiteral( "target" ), QStringLiteral( "ogr" ), false );
      QVERIFY( target->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << target );
      mApp->pasteStyle( target );
      QCOMPARE( target->actions()->size(), 1 );
      runFirstAction( target );
      QCOMPARE( evaluate( QStringLiteral( "skr_paste_probe" ) ), QStringLiteral( "0" ) );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "elsewhere.skr" ) ), qPrintable( bar->text() ) );

      // saved as the user's own (trusted) and opened again, it still waits
      const QString own = folder + QStringLiteral( "/own.skr" );
      SkrProject::instance()->setFileName( own );
      QVERIFY( SkrProject::instance()->write() );
      QVERIFY( SkrProjectTrust::setTrusted( own, true ) );
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( own ) );
      SkrVectorLayer *reopened = firstVectorLayer();
      QVERIFY( reopened );
      QCOMPARE( reopened->actions()->size(), 1 );
      runFirstAction( reopened );
      QCOMPARE( evaluate( QStringLiteral( "skr_paste_probe" ) ), QStringLiteral( "0" ) );

      // once the project it came from is trusted, it runs
      QVERIFY( SkrProjectTrust::setTrusted( source, true ) );
      runFirstAction( reopened );
      QCOMPARE( evaluate( QStringLiteral( "skr_paste_probe" ) ), QStringLiteral( "7" ) );
      QVERIFY( SkrProjectTrust::setTrusted( source, false ) );
      QVERIFY( SkrProjectTrust::setTrusted( own, false ) );
      bar->hide();
      mApp->fileNew( false );
    }

    // A command action (a shell command) of a project that is not trusted does not run: the
    // user is told why and offered to trust the project, as for its Python; trusted, it runs.
    // Pasted onto a layer of the user's own project, the command keeps the trust of the
    // project it came from; the command the user made in the program runs.
    void commandActionsNeedTrust()
    {
      mApp->fileNew( false );
      const QString folder = mDir.filePath( QStringLiteral( "command actions" ) );
      const QString shp = writeTowns( folder );
      QVERIFY( !shp.isEmpty() );
      const QString ran = folder + QStringLiteral( "/ran" );
      auto hasRun = [&ran]
      {
        QTest::qWait( 300 );
        const bool exists = QFileInfo::exists( ran );
        QFile::remove( ran );
        return exists;
      };

      // made in the program: it runs
      SkrVectorLayer *author = new SkrVectorLayer( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), false );
      QVERIFY( author->isValid() );
      author->actions()->addAction( SkrAction::Generic, QStringLiteral( "shell" ), QStringLiteral( "/bin/sh -c 'id > \"%1\"'" ).arg( ran ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << author );
      QVERIFY( runFirstAction( author ) );
      QTRY_VERIFY_WITH_TIMEOUT( QFileInfo::exists( ran ), 10000 );
      QVERIFY( hasRun() );

      // from a project that came from elsewhere: refused, and the trust is offered
      const QString source = folder + QStringLiteral( "/elsewhere.skr" );
      SkrProject::instance()->setFileName( source );
      QVERIFY( SkrProject::instance()->write() );
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( source ) );
      QVERIFY( !SkrProjectTrust::isTrusted( source ) );
      SkrVectorLayer *read = firstVectorLayer();
      QVERIFY( read );
      mLog.clear();
      QVERIFY( !runFirstAction( read ) );
      QVERIFY( !hasRun() );
      QVERIFY2( !mLog.filter( QStringLiteral( "not trusted" ) ).isEmpty(), qPrintable( mLog.join( '\n' ) ) );
      SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      QVERIFY2( bar->text().contains( QStringLiteral( "elsewhere.skr" ) ), qPrintable( bar->text() ) );
      mApp->copyStyle( read );

      // pasted onto a layer of the user's own new project: still the trust of where it came from
      mApp->fileNew( false );
      SkrVectorLayer *target = new SkrVectorLayer( shp, QStringLiteral( "target" ), QStringLiteral( "ogr" ), false );
      QVERIFY( target->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << target );
      mApp->pasteStyle( target );
      QCOMPARE( target->actions()->size(), 1 );
      QVERIFY( !runFirstAction( target ) );
      QVERIFY( !hasRun() );

      // the bar's button trusts the project: the command runs, pasted or not
      bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() );
      QVERIFY( bar && bar->isVisible() );
      bar->trustProject();
      QVERIFY( SkrProjectTrust::isTrusted( source ) );
      QVERIFY( runFirstAction( target ) );
      QTRY_VERIFY_WITH_TIMEOUT( QFileInfo::exists( ran ), 10000 );
      QVERIFY( hasRun() );
      QVERIFY( SkrProjectTrust::setTrusted( source, false ) );
      mApp->fileNew( false );
    }

    // An Open action of a project that is not trusted opens web pages and mail (the browser
    // or the mail program shows them); a local file goes to the desktop's opener, which may
    // run it, and waits for the project's trust as a command does.
    void openActionsOfFilesNeedTrust()
    {
      mApp->fileNew( false );
      const QString folder = mDir.filePath( QStringLiteral( "open actions" ) );
      const QString shp = writeTowns( folder );
      QVERIFY( !shp.isEmpty() );
      SkrVectorLayer *author = new SkrVectorLayer( shp, QStringLiteral( "towns" ), QStringLiteral( "ogr" ), false );
      QVERIFY( author->isValid() );
      author->actions()->addAction( SkrAction::OpenUrl, QStringLiteral( "local" ), folder + QStringLiteral( "/missing-[% \"name\" %].sh" ), false );
      author->actions()->addAction( SkrAction::OpenUrl, QStringLiteral( "web" ), QStringLiteral( "https://127.0.0.1:9/[% \"name\" %]" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << author );
      const QString source = folder + QStringLiteral( "/elsewhere.skr" );
      SkrProject::instance()->setFileName( source );
      QVERIFY( SkrProject::instance()->write() );
      mApp->fileNew( false );
      QVERIFY( mApp->addProject( source ) );
      QVERIFY( !SkrProjectTrust::isTrusted( source ) );
      SkrVectorLayer *read = firstVectorLayer();
      QVERIFY( read );
      SkrFeature feature;
      QVERIFY( read->featureAtId( 0, feature, true, true ) );

      mLog.clear();
      QVERIFY( !read->actions()->doAction( 0, feature, 0 ) );
      QVERIFY2( !mLog.filter( QStringLiteral( "not trusted" ) ).isEmpty(), qPrintable( mLog.join( '\n' ) ) );
      mLog.clear();
      read->actions()->doAction( 1, feature, 0 );
      QVERIFY2( mLog.filter( QStringLiteral( "not trusted" ) ).isEmpty(), qPrintable( mLog.join( '\n' ) ) );
      if ( SkrProjectTrustBar *bar = SkrProjectTrustBar::barOf( mApp->mapCanvas() ) )
        bar->hide();
      mApp->fileNew( false );
    }
};

SKERRY_TEST_MAIN( TestSkrPlugins )
#include "testskrplugins.moc"
