#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrclipboard.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrlegendmenu.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrnetworkaccessmanager.h"
#include "skrrasterlayer.h"
#include "skrresources.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAbstractNetworkCache>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

#include <gdal.h>
#include <ogr_api.h>

// The main window's layer and feature commands, its network settings, the version check and
// the layer tree's context menu.
class TestSkrLayerCommands : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;

    //! A registered memory layer from \a uri with one feature per WKT (attributes from \a values), all selected.
    SkrVectorLayer *memoryLayer( const QString &uri, const QString &name, const QStringList &wkts,
                                 const QList<SkrAttributeMap> &values = {} )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( uri, name, QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( int i = 0; i < wkts.size(); ++i )
      {
        SkrFeature f( i );
        f.setGeometry( SkrGeometry::fromWkt( wkts.at( i ) ) );
        if ( i < values.size() )
          f.setAttributeMap( values.at( i ) );
        features << f;
      }
      layer->dataProvider()->addFeatures( features );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
      layer->invertSelection();
      return layer;
    }

    static QList<SkrFeature> allFeatures( SkrVectorLayer *layer )
    {
      QList<SkrFeature> list;
      layer->select( layer->pendingAllAttributesList() );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        list << f;
      return list;
    }

    static int countFeaturesOgr( const QString &path )
    {
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      if ( !ds )
        return -1;
      const int n = static_cast<int>( OGR_L_GetFeatureCount( GDALDatasetGetLayer( ds, 0 ), TRUE ) );
      GDALClose( ds );
      return n;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
    }

    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    void pasteRemapsFieldsAndTransforms_data()
    {
      QTest::addColumn<bool>( "onTheFly" );
      QTest::addColumn<double>( "x" );
      QTest::newRow( "transformed" ) << true << 1113194.9;
      QTest::newRow( "taken as is" ) << false << 10.0;
    }

    void pasteRemapsFieldsAndTransforms()
    {
      QFETCH( bool, onTheFly );
      QFETCH( double, x );
      SkrVectorLayer *src = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=note:string(20)&field=name:string(20)" ),
                                         QStringLiteral( "src" ), { QStringLiteral( "POINT(10 0)" ) },
                                         { { { 0, QStringLiteral( "tab\there" ) }, { 1, QStringLiteral( "a" ) } } } );
      SkrVectorLayer *dst = memoryLayer( QStringLiteral( "Point?crs=epsg:3857&field=name:string(20)&field=other:integer" ),
                                         QStringLiteral( "dst" ), {} );
      mApp->mapCanvas()->mapRenderer()->setProjectionsEnabled( onTheFly );
      mApp->editCopy( src );
      QVERIFY( dst->startEditing() );
      mApp->editPaste( dst );
      mApp->mapCanvas()->mapRenderer()->setProjectionsEnabled( false );

      const QList<SkrFeature> pasted = dst->selectedFeatures();
      QCOMPARE( pasted.size(), 1 );
      const SkrAttributeMap attrs = pasted.at( 0 ).attributeMap();
      QCOMPARE( attrs.value( 0 ).toString(), QStringLiteral( "a" ) );   // "name" moves from index 1 to 0
      QVERIFY( attrs.value( 1 ).isNull() );                            // "note" has no field in the target
      QVERIFY( qAbs( pasted.at( 0 ).geometry()->asPoint().x() - x ) < 0.5 );
      QCOMPARE( dst->undoStack()->count(), 1 );
      dst->rollBack();
    }

    void mergeFeatures_data()
    {
      QTest::addColumn<QString>( "uri" );
      QTest::addColumn<bool>( "merged" );
      QTest::newRow( "multipolygon layer" ) << QStringLiteral( "MultiPolygon?crs=epsg:4326&field=n:integer" ) << true;
      QTest::newRow( "polygon layer, strict check" ) << QStringLiteral( "Polygon?crs=epsg:4326&field=n:integer" ) << false;
    }

    void mergeFeatures()
    {
      QFETCH( QString, uri );
      QFETCH( bool, merged );
      SkrVectorLayer *layer = memoryLayer( uri, QStringLiteral( "polys" ),
                                           { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 1,0 0))" ), QStringLiteral( "POLYGON((5 5,6 5,6 6,5 6,5 5))" ) },
                                           { { { 0, 1 } }, { { 0, 3 } } } );
      QVERIFY( layer->startEditing() );
      QVERIFY( mApp->setActiveLayer( layer ) );
      QCOMPARE( mApp->activeLayer(), layer );
      {
        SkrModalCloser closer( QDialog::Accepted );
        mApp->mergeSelectedFeatures();
        if ( !merged )
          QCOMPARE( closer.titles().value( 0 ), QStringLiteral( "Union operation canceled" ) );
      }
      const QList<SkrFeature> features = allFeatures( layer );
      QCOMPARE( features.size(), merged ? 1 : 2 );
      if ( merged )
      {
        QCOMPARE( features.at( 0 ).geometry()->wkbType(), Skerry::WKBMultiPolygon );
        QCOMPARE( layer->undoStack()->count(), 1 );
      }
      layer->rollBack();
    }

    void styleRoundTrip()
    {
      SkrVectorLayer *a = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "a" ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrVectorLayer *b = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "b" ), { QStringLiteral( "POINT(1 1)" ) } );
      QString error;
      const QString doc = SkerryApp::styleDocumentText( a, error );
      QVERIFY2( doc.contains( QStringLiteral( "<skerry version=" ) ), qPrintable( error ) );
      QVERIFY( SkerryApp::applyStyleDocument( b, doc.toUtf8(), error ) );
      QCOMPARE( SkerryApp::styleDocumentText( b, error ), doc );

      QVERIFY( !SkerryApp::applyStyleDocument( b, "<not closed", error ) );
      QVERIFY( error.startsWith( QStringLiteral( "Cannot parse style" ) ) );
    }

    void saveAsVectorFile_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<QString>( "driver" );
      QTest::newRow( "GeoPackage" ) << QStringLiteral( "GPKG" ) << QStringLiteral( "out.gpkg" ) << QStringLiteral( "GPKG" );
      QTest::newRow( "shapefile" ) << QStringLiteral( "ESRI Shapefile" ) << QStringLiteral( "out.shp" ) << QStringLiteral( "ESRI Shapefile" );
      QTest::newRow( "SpatiaLite" ) << QStringLiteral( "SpatiaLite" ) << QStringLiteral( "out.sqlite" ) << QStringLiteral( "SQLite" );
    }

    void saveAsVectorFile()
    {
      QFETCH( QString, format );
      QFETCH( QString, file );
      QFETCH( QString, driver );
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(20)" ), QStringLiteral( "pts" ),
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ), QStringLiteral( "POINT(3 3)" ) } );
      const QString path = mDir.filePath( file );
      QString error, newName;
      QCOMPARE( mApp->writeVectorLayer( layer, false, path, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, error, &newName ), 0 );
      QCOMPARE( countFeaturesOgr( path ), 3 );
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      QCOMPARE( QString( GDALGetDriverShortName( GDALGetDatasetDriver( ds ) ) ), driver );
      GDALClose( ds );
    }

    void unsavedEditsAskedForEveryLayer()
    {
      SkrVectorLayer *a = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "a" ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrVectorLayer *b = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "b" ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrVectorLayer *c = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "c" ), { QStringLiteral( "POINT(1 1)" ) } );
      for ( SkrVectorLayer *l : { a, c } )
      {
        QVERIFY( l->startEditing() );
        QVERIFY( l->deleteFeature( *l->selectedFeaturesIds().constBegin() ) );
      }
      SkrModalCloser closer( QMessageBox::Discard );
      // the layer in the middle is not being edited: the one after it is still asked about
      mApp->removingLayers( QStringList() << a->id() << b->id() << c->id() );
      QCOMPARE( closer.count(), 2 );
      QVERIFY( !a->isEditable() );
      QVERIFY( !c->isEditable() );
      QCOMPARE( c->featureCount(), 1L );
    }

    void versionReply_data()
    {
      QTest::addColumn<QByteArray>( "body" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<int>( "version" );
      QTest::addColumn<int>( "fields" );
      QTest::newRow( "text before, one field" ) << QByteArray( "junk\n#SKERRY Version|999999" ) << true << 999999 << 1;
      QTest::newRow( "three fields" ) << QByteArray( "#SKERRY Version|10203|short|<b>notes</b>" ) << true << 10203 << 3;
      QTest::newRow( "empty field dropped" ) << QByteArray( "#SKERRY Version|5||note" ) << true << 5 << 2;
      QTest::newRow( "not a number" ) << QByteArray( "#SKERRY Version|abc" ) << true << 0 << 1;
      QTest::newRow( "marker in other case" ) << QByteArray( "#skerry version|5" ) << false << 0 << 0;
      QTest::newRow( "no field" ) << QByteArray( "#SKERRY Version||" ) << false << 0 << 0;
    }

    void versionReply()
    {
      QFETCH( QByteArray, body );
      QFETCH( bool, ok );
      QFETCH( int, version );
      QFETCH( int, fields );
      int v = -1;
      QStringList f;
      QCOMPARE( SkerryApp::parseVersionReply( body, v, f ), ok );
      QCOMPARE( f.size(), fields );
      if ( ok )
        QCOMPARE( v, version );
    }

    void versionCheckAgainstLocalServer()
    {
      // a one-shot plain HTTP server on loopback stands in for the project's site
      QTcpServer server;
      QVERIFY( server.listen( QHostAddress::LocalHost ) );
      const QByteArray body = QByteArray( "#SKERRY Version|" ) + QByteArray::number( Skerry::SKERRY_VERSION_INT ) + "|<script>x</script>";
      connect( &server, &QTcpServer::newConnection, &server, [&server, body]
      {
        QTcpSocket *socket = server.nextPendingConnection();
        connect( socket, &QTcpSocket::readyRead, socket, [socket, body]
        {
          socket->readAll();
          socket->write( "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number( body.size() ) + "\r\n\r\n" + body );
          socket->disconnectFromHost();
        } );
      } );
      QSettings().setValue( QStringLiteral( "/skerry/versionCheckUrl" ), QStringLiteral( "http://127.0.0.1:%1/version.txt" ).arg( server.serverPort() ) );

      SkrModalCloser closer( QMessageBox::Cancel );
      mApp->checkSkerryVersion();
      QTRY_COMPARE_WITH_TIMEOUT( closer.count(), 1, 10000 );
      QCOMPARE( closer.titles().at( 0 ), QStringLiteral( "SKERRY Version Information" ) );
      QVERIFY( closer.texts().at( 0 ).startsWith( QStringLiteral( "You are running the current version of SKERRY\n<script>x</script>\n\n" ) ) );
      QSettings().remove( QStringLiteral( "/skerry/versionCheckUrl" ) );
      QCOMPARE( SkerryApp::versionCheckUrl(), QStringLiteral( "https://skerry.org/version.txt" ) );
    }

    void proxySettings_data()
    {
      QTest::addColumn<bool>( "enabled" );
      QTest::addColumn<QString>( "type" );
      QTest::addColumn<QString>( "excluded" );
      QTest::addColumn<int>( "proxyType" );
      QTest::addColumn<QStringList>( "excludes" );
      QTest::newRow( "disabled" ) << false << QStringLiteral( "HttpProxy" ) << QStringLiteral( "a|b" ) << int( QNetworkProxy::DefaultProxy ) << QStringList();
      QTest::newRow( "empty parts dropped" ) << true << QStringLiteral( "HttpProxy" ) << QStringLiteral( "a||b|" ) << int( QNetworkProxy::HttpProxy )
                                             << QStringList{ QStringLiteral( "a" ), QStringLiteral( "b" ) };
      QTest::newRow( "lower case kind" ) << true << QStringLiteral( "httpproxy" ) << QString() << int( QNetworkProxy::NoProxy ) << QStringList();
      QTest::newRow( "no proxy named" ) << true << QStringLiteral( "NoProxy" ) << QString() << int( QNetworkProxy::NoProxy ) << QStringList();
      QTest::newRow( "socks" ) << true << QStringLiteral( "Socks5Proxy" ) << QStringLiteral( "http://intra" ) << int( QNetworkProxy::Socks5Proxy )
                               << QStringList{ QStringLiteral( "http://intra" ) };
    }

    void proxySettings()
    {
      QFETCH( bool, enabled );
      QFETCH( QString, type );
      QFETCH( QString, excluded );
      QFETCH( int, proxyType );
      QFETCH( QStringList, excludes );
      QSettings s;
      s.setValue( QStringLiteral( "proxy/proxyEnabled" ), enabled );
      s.setValue( QStringLiteral( "proxy/proxyType" ), type );
      s.setValue( QStringLiteral( "proxy/proxyExcludedUrls" ), excluded );
      s.setValue( QStringLiteral( "proxy/proxyHost" ), QStringLiteral( "proxy.example" ) );
      s.setValue( QStringLiteral( "proxy/proxyPort" ), QStringLiteral( "8080" ) );
      QStringList got;
      const QNetworkProxy proxy = SkerryApp::proxyFromSettings( got );
      QCOMPARE( int( proxy.type() ), proxyType );
      QCOMPARE( got, excludes );

      mApp->namUpdate();
      SkrNetworkAccessManager *nam = SkrNetworkAccessManager::instance();
      QCOMPARE( nam->excludeList(), excludes );
      if ( !excludes.isEmpty() )
        QVERIFY( nam->isExcluded( QUrl( excludes.last() + QStringLiteral( "/x" ) ) ) );
      QAbstractNetworkCache *cache = nam->cache();
      QVERIFY( cache );
      mApp->namUpdate();
      QCOMPARE( nam->cache(), cache );   // the disk cache is reused, not installed again
      s.remove( QStringLiteral( "proxy" ) );
    }

    void legendContextMenu()
    {
      SkrVectorLayer *vl = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "v" ), { QStringLiteral( "POINT(1 1)" ) } );
      const QString tif = mDir.filePath( QStringLiteral( "r.tif" ) );
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, []( int, int x, int ) { return double( x ); }, gt, 4326 ) );
      SkrRasterLayer *rl = new SkrRasterLayer( tif, QStringLiteral( "r" ) );
      QVERIFY( rl->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << rl, true );
      SkrLegend *legend = mApp->legend();

      auto entries = [legend]( QTreeWidgetItem *item )
      {
        QStringList texts;
        std::unique_ptr<QMenu> menu( SkrLegendMenu::build( legend, item, nullptr ) );
        for ( QAction *a : menu->actions() )
          if ( !a->isSeparator() )
            texts << a->text();
        return texts;
      };
      const QStringList tail { QStringLiteral( "&Add New Group" ), QStringLiteral( "&Expand All" ),
                               QStringLiteral( "&Collapse All" ), QStringLiteral( "&Update Drawing Order" ) };

      SkrLegendLayer *vnode = legend->legendLayerForLayer( vl );
      QVERIFY( vnode );
      legend->clearSelection();
      legend->setCurrentItem( vnode );
      const QStringList v = entries( vnode );
      QVERIFY( v.contains( QStringLiteral( "Save As..." ) ) );
      QVERIFY( v.contains( QStringLiteral( "Re&name" ) ) );
      QVERIFY( v.contains( QStringLiteral( "Copy Style" ) ) );
      QVERIFY( !v.contains( QStringLiteral( "Zoom to Group" ) ) );
      QCOMPARE( v.mid( v.size() - 4 ), tail );

      SkrLegendLayer *rnode = legend->legendLayerForLayer( rl );
      QVERIFY( rnode );
      legend->clearSelection();
      legend->setCurrentItem( rnode );
      const QStringList r = entries( rnode );
      QVERIFY( !r.contains( QStringLiteral( "Save As..." ) ) );
      QVERIFY( r.contains( QStringLiteral( "Re&name" ) ) );
      QCOMPARE( r.mid( r.size() - 4 ), tail );

      legend->setCurrentItem( nullptr );
      legend->addGroupToCurrentItem( QStringLiteral( "g" ), false );
      QTreeWidgetItem *group = nullptr;
      for ( int i = 0; i < legend->topLevelItemCount(); ++i )
        if ( legend->topLevelItem( i )->text( 0 ) == QLatin1String( "g" ) )
          group = legend->topLevelItem( i );
      QVERIFY( group );
      legend->clearSelection();
      legend->setCurrentItem( group );
      QCOMPARE( entries( group ), QStringList( { QStringLiteral( "Zoom to Group" ), QStringLiteral( "&Remove" ),
                                               QStringLiteral( "&Set Group CRS" ), QStringLiteral( "Re&name" ) } ) + tail );

      legend->setCurrentItem( nullptr );
      legend->clearSelection();
      QCOMPARE( entries( nullptr ), tail );
    }
};

SKERRY_TEST_MAIN( TestSkrLayerCommands )
#include "testskrlayercommands.moc"
