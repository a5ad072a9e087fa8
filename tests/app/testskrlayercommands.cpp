#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrclipboard.h"
#include "skrexpression.h"
#include "skrcontrastenhancement.h"
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrlegendmenu.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmessagelog.h"
#include "skrnetworkaccessmanager.h"
#include "skrpluginlayer.h"
#include "skrpluginlayerregistry.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrresources.h"
#include "skrvectordataprovider.h"
#include "skrvectorjoininfo.h"
#include "skrvectorlayer.h"

#include <QAbstractNetworkCache>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QSslSocket>
#include <QSslKey>
#include <QSslCertificate>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cmath>
#include <QUndoStack>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace
{
  // A self-signed certificate for 127.0.0.1 and its key, made for this test only.
  const char TEST_CERTIFICATE[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDCzCCAfOgAwIBAgIUMTQs4ePQqhwae0pNvULbKwgpRgkwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzIwMzgyMVoYDzIxMjYx\n"
    "MTE5MjAzODIxWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQC1aCjDmafXf2iWZuKZbhnLxmP0pSedgxDFXsd9FTOr\n"
    "x60OdH4iQdPZ2tvyBN8RlzP4lRh3PNJG2biiV1q676dQuWsqCmw8j+7jTLrxrtef\n"
    "wB9q5G3CMK6pVdW1HPZFR7ZY4dvWZSTnKBRNmq+aukvOIF6mYtXjR1pWv5CjcGOw\n"
    "aHmQZ540t8kHe3plQWtVQM2kW9C4XcKhUnKiy2qJjcbU8EM1rByBDmNB/jighxdH\n"
    "Mb/niMvoycdLx7Q3xx/L4alIapCRHj9WETl2wpr7GEdswiGnJOcP26Wrj5jpQxFP\n"
    "M4je+D81pnkmQFy8Dz5xA/Y05lloOo0+lucemZXFlRcZAgMBAAGjUzBRMB0GA1Ud\n"
    "DgQWBBRiniWTvXKAVuKDPrSEqedUR6CGLzAfBgNVHSMEGDAWgBRiniWTvXKAVuKD\n"
    "PrSEqedUR6CGLzAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUAA4IBAQBx\n"
    "lhfrykA6DvvdhI6CzSNG6swvrSkmwA+sFPUvL/FSZIyQ5fMS1cELngBmlxeNDnC/\n"
    "mnxXE3IL8lq7KLI4Z3jxj7tlHWwOFnRK6kuoPolALg9HVV0H3oQTXt1ULv3ckLQi\n"
    "So41NOTHxNrnZTozcrSRYLJ984x8nlDSlg783RCRGCjJ4/F8gxbNgoQ5CQtC+u+P\n"
    "ErgHPrMs1miHrfxSE4cF9eSryYaMILJpgBLrwzr/i3x9DCjRqn3SblqIPL3v3MCD\n"
    "qcI6VVxM94JT2w4NU4n4+PlUDkfWNNkx70jOf59I9s5Zm58KRoJotSPMgtrRuBdL\n"
    "KHfK/lWRNRbThSaOxgFt\n"
    "-----END CERTIFICATE-----\n";
  const char TEST_KEY[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC1aCjDmafXf2iW\n"
    "ZuKZbhnLxmP0pSedgxDFXsd9FTOrx60OdH4iQdPZ2tvyBN8RlzP4lRh3PNJG2bii\n"
    "V1q676dQuWsqCmw8j+7jTLrxrtefwB9q5G3CMK6pVdW1HPZFR7ZY4dvWZSTnKBRN\n"
    "mq+aukvOIF6mYtXjR1pWv5CjcGOwaHmQZ540t8kHe3plQWtVQM2kW9C4XcKhUnKi\n"
    "y2qJjcbU8EM1rByBDmNB/jighxdHMb/niMvoycdLx7Q3xx/L4alIapCRHj9WETl2\n"
    "wpr7GEdswiGnJOcP26Wrj5jpQxFPM4je+D81pnkmQFy8Dz5xA/Y05lloOo0+luce\n"
    "mZXFlRcZAgMBAAECggEAEhOTgE426ePhxZ7x9I0CmAooWq/8Xxc43BoCMeYjdHoc\n"
    "tgSIrxw1Io/K+/ZdThDtllcxDWyrnXDDk7W1rkwENaiMU6+fMne7O74hIMUl6l7I\n"
    "IqwpfcDBHtGVTotYxPWM55V2BQqmHzygrUz9M6Ndu2gBVn4hxxiMmXlUTdz8qg7M\n"
    "HS0/bELdWF2t9P18ocpZEpq3Vpl6G26hQw6/y7FBIJb9bnqAfc5qXdzCNjasbvON\n"
    "rnHA19W7Z1iMxjOjR0Twxhb8u90sTGfs0wBvk4yc1Bv6NSFfW0oFwfURo34m2197\n"
    "bYysxk+cWpIyZPmDBOR+Yqd2Oqr+yTqyHYRZBk3pqQKBgQDcDHtw8FtXompHEs1o\n"
    "2SDS7KiQkwVVR5Nq7E0ZP6GTuPvsj5Hw6+hpB8aJECisrEbsxadNh5s4hq/MSJ6T\n"
    "eFNlNzZPPE8y0suItFs09E3p40EqIHh05p7P3QAREx6QOiKXkJeu8nJd7zNvkkXF\n"
    "tr+g4S2+PDWhny6S7Z88UDGRVQKBgQDTC3vh8U2e9N+3cPkcXbS7T/bBogfIg+q2\n"
    "MA3lUBNAJkd7daIZicinSZlP6la/NwPPWX1THkNsNiFeRWxEocqsJNBW78rUFI+O\n"
    "G96GvXVOAUT6Ogh9WLbieDBT+LnOToBg2bZDWfHFthQK7e5mHGzHCtph0PeD/KWl\n"
    "EtWEzvv+tQKBgQCuhqvlMI2R3Pxj8JLAZO32vMMZH7JsJ//RHygrLV+utVoCDwDW\n"
    "T5UesI8TqKBKC72ZD08ZW8ONuq113eb/2cBzF65Ye+Ho0m2huEJapqWhKqBFlElV\n"
    "lpBBFux1nm9wPtuu0HytwhdZT13BUQdLwB0OsWpBZqm2zXT4DcVs5cHanQKBgB2Z\n"
    "tr5yAdkRr28jQU1hN0AubwWpnD3bgsga5VgMaybMN6pxTVMXqDUOdZpn29Ll/HrQ\n"
    "qmtGC17aGMQIKK9Xof2TDEWlTGWCnL/p2MQ9Pn66XtpZ2Wb7UmthQCYG9Mii6g6r\n"
    "eoznyKlaaGVACff4dKlWNFsT3CN/BByrD5eZEG8hAoGAUkzh27nipTz59YpvoAvN\n"
    "6GNAj5Sro1s9Wv6OzzGthJo5Kts040iq88uwrCeY4qdZgNjTIuo2FGFrQDx7s0fE\n"
    "9N8HqS0l80VZi5ROeF5ZzAjJXgSYztotYAhFmotulbzZYjQOaAoS/uvT5Wo4LWSm\n"
    "wnFkMpIMV/yCYRLHzeTWhN4=\n"
    "-----END PRIVATE KEY-----\n";

  //! A plugin layer that draws nothing.
  class NoteLayer : public SkrPluginLayer
  {
    public:
      explicit NoteLayer( const QString &name ) : SkrPluginLayer( QStringLiteral( "note" ), name ) { setValid( true ); }
      bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
      bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
      bool readSymbology( const QDomNode &, QString & ) override { return true; }
      bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }
  };

  //! The type of note layers: counts the requests for a layer's properties and answers \a shows.
  class NoteLayerType : public SkrPluginLayerType
  {
    public:
      explicit NoteLayerType( bool shows ) : SkrPluginLayerType( QStringLiteral( "note" ) ), mShows( shows ) {}
      SkrPluginLayer *createLayer() override { return new NoteLayer( QString() ); }
      bool showLayerProperties( SkrPluginLayer *layer ) override
      {
        asked << layer;
        return mShows;
      }
      QList<SkrPluginLayer *> asked;
    private:
      bool mShows;
  };

  //! A one-reply-per-connection HTTPS server on loopback that sends \a body.
  class VersionServer : public QTcpServer
  {
    public:
      explicit VersionServer( const QByteArray &body ) : mBody( body ) {}
    protected:
      void incomingConnection( qintptr descriptor ) override
      {
        QSslSocket *socket = new QSslSocket( this );
        if ( !socket->setSocketDescriptor( descriptor ) )
        {
          delete socket;
          return;
        }
        socket->setLocalCertificate( QSslCertificate( QByteArray( TEST_CERTIFICATE ) ) );
        socket->setPrivateKey( QSslKey( QByteArray( TEST_KEY ), QSsl::Rsa ) );
        const QByteArray body = mBody;
        connect( socket, &QSslSocket::readyRead, socket, [socket, body]
        {
          socket->readAll();
          socket->write( "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-store\r\nContent-Length: "
                         + QByteArray::number( body.size() ) + "\r\n\r\n" + body );
          socket->disconnectFromHost();
        } );
        addPendingConnection( socket );
        socket->startServerEncryption();
      }
    private:
      QByteArray mBody;
  };
}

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
      // a test that stopped half-way must not leave edits to be asked about on removal
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
      {
        SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
        if ( vlayer && vlayer->isEditable() )
          vlayer->rollBack();
      }
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    void pasteRemapsFieldsAndTransforms_data()
    {
      QTest::addColumn<QString>( "targetCrs" );
      QTest::addColumn<bool>( "onTheFly" );
      QTest::addColumn<double>( "x" );
      QTest::addColumn<QString>( "message" );
      QTest::newRow( "transformed" ) << "epsg:3857" << true << 1113194.9 << QString();
      QTest::newRow( "taken as is" ) << "epsg:3857" << false << 10.0 << QString();
      // 10 E lies in UTM zone 32, 93 E has no place in zone 31: left out and reported
      QTest::newRow( "untransformable left out" ) << "epsg:32631" << true << 500000.0 << "Paste features";
    }

    void pasteRemapsFieldsAndTransforms()
    {
      QFETCH( QString, targetCrs );
      QFETCH( bool, onTheFly );
      QFETCH( double, x );
      QFETCH( QString, message );
      const QStringList points = message.isEmpty() ? QStringList { QStringLiteral( "POINT(10 0)" ) }
                                 : QStringList { QStringLiteral( "POINT(93 0)" ), QStringLiteral( "POINT(3 0)" ) };
      SkrVectorLayer *src = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=note:string(20)&field=name:string(20)" ),
                                         QStringLiteral( "src" ), points,
                                         { { { 0, QStringLiteral( "tab\there" ) }, { 1, QStringLiteral( "a" ) } },
                                           { { 0, QStringLiteral( "n" ) }, { 1, QStringLiteral( "b" ) } } } );
      SkrVectorLayer *dst = memoryLayer( QStringLiteral( "Point?crs=%1&field=name:string(20)&field=other:integer" ).arg( targetCrs ),
                                         QStringLiteral( "dst" ), {} );
      mApp->mapCanvas()->mapRenderer()->setProjectionsEnabled( onTheFly );
      mApp->editCopy( src );
      QVERIFY( dst->startEditing() );
      SkrModalCloser closer( QMessageBox::Ok );
      mApp->editPaste( dst );
      mApp->mapCanvas()->mapRenderer()->setProjectionsEnabled( false );

      QCOMPARE( closer.titles(), message.isEmpty() ? QStringList() : QStringList { message } );
      const QList<SkrFeature> pasted = dst->selectedFeatures();
      QCOMPARE( pasted.size(), 1 );
      const SkrAttributeMap attrs = pasted.at( 0 ).attributeMap();
      // "name" moves from index 1 to 0; "note" has no field in the target
      QCOMPARE( attrs.value( 0 ).toString(), message.isEmpty() ? QStringLiteral( "a" ) : QStringLiteral( "b" ) );
      QVERIFY( attrs.value( 1 ).isNull() );
      // (the feature at 3 E lands on the UTM zone's central meridian)
      QVERIFY( qAbs( pasted.at( 0 ).geometry()->asPoint().x() - x ) < 1 );
      QCOMPARE( dst->undoStack()->count(), 1 );
      dst->rollBack();
    }

    // A copy pasted into the table it was copied from gets a key of its own from the
    // database; pasted into another table it keeps the key it had.
    void pasteIntoOwnTableGetsNewKey()
    {
      const QString path = mDir.filePath( QStringLiteral( "keyed.sqlite" ) );
      {
        const char *options[] = { "SPATIALITE=YES", nullptr };
        GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "SQLite" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown,
                                      const_cast<char **>( options ) );
        QVERIFY( ds );
        for ( const char *sql : { "CREATE TABLE squares (pk INTEGER PRIMARY KEY, name TEXT)",
                                  "SELECT AddGeometryColumn('squares', 'geom', 4326, 'POLYGON', 'XY')",
                                  "CREATE TABLE others (pk INTEGER PRIMARY KEY, name TEXT)",
                                  "SELECT AddGeometryColumn('others', 'geom', 4326, 'POLYGON', 'XY')",
                                  "INSERT INTO squares (pk, name, geom) VALUES (5, 'a', GeomFromText('POLYGON((0 0,1 0,1 1,0 1,0 0))', 4326))" } )
        {
          OGRLayerH result = GDALDatasetExecuteSQL( ds, sql, nullptr, "SQLite" );
          if ( result )
            GDALDatasetReleaseResultSet( ds, result );
        }
        GDALClose( ds );
      }
      auto open = [&path]( const QString &table )
      {
        SkrDataSourceURI uri;
        uri.setDatabase( path );
        uri.setDataSource( QString(), table, QStringLiteral( "geom" ) );
        SkrVectorLayer *layer = new SkrVectorLayer( uri.uri(), table, QStringLiteral( "spatialite" ), false );
        SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
        return layer;
      };
      SkrVectorLayer *squares = open( QStringLiteral( "squares" ) );
      SkrVectorLayer *others = open( QStringLiteral( "others" ) );
      QVERIFY( squares->isValid() && others->isValid() );
      squares->invertSelection();
      mApp->mapCanvas()->mapRenderer()->setProjectionsEnabled( false );
      mApp->editCopy( squares );

      // rows of a table as OGR reads them: key (its feature id) and name
      auto rows = [&path]( const char *table )
      {
        QList<QPair<qint64, QString>> result;
        GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
        OGRLayerH layer = GDALDatasetGetLayerByName( ds, table );
        while ( OGRFeatureH f = layer ? OGR_L_GetNextFeature( layer ) : nullptr )
        {
          result << qMakePair( qint64( OGR_F_GetFID( f ) ), QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_F_GetFieldIndex( f, "name" ) ) ) );
          OGR_F_Destroy( f );
        }
        GDALClose( ds );
        std::sort( result.begin(), result.end() );
        return result;
      };

      QVERIFY( squares->startEditing() );
      mApp->editPaste( squares );
      QVERIFY2( squares->commitChanges(), qPrintable( squares->commitErrors().join( '\n' ) ) );
      const QList<QPair<qint64, QString>> own = rows( "squares" );
      QCOMPARE( own.size(), 2 );
      QCOMPARE( own.at( 0 ), qMakePair( qint64( 5 ), QStringLiteral( "a" ) ) );
      QVERIFY( own.at( 1 ).first != 5 );
      QCOMPARE( own.at( 1 ).second, QStringLiteral( "a" ) );

      QVERIFY( others->startEditing() );
      mApp->editPaste( others );
      QVERIFY2( others->commitChanges(), qPrintable( others->commitErrors().join( '\n' ) ) );
      QCOMPARE( rows( "others" ), ( QList<QPair<qint64, QString>>() << qMakePair( qint64( 5 ), QStringLiteral( "a" ) ) ) );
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

      // through the system clipboard: the style travels as its own type and as text
      SkrVectorLayer *c = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "c" ), { QStringLiteral( "POINT(1 1)" ) } );
      mApp->copyStyle( a );
      QVERIFY( mApp->clipboard()->systemClipboardHasFormat( QStringLiteral( "application/skerry.style" ) ) );
      QCOMPARE( QApplication::clipboard()->text(), doc );
      SkrModalCloser closer;
      mApp->pasteStyle( c );
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( SkerryApp::styleDocumentText( c, error ), doc );

      // other data on the clipboard: nothing happens, nothing is asked
      QApplication::clipboard()->setText( QStringLiteral( "<skerry version=\"1\"/>" ) );
      mApp->pasteStyle( c );
      QCOMPARE( closer.count(), 0 );
    }

    void toggleEditing_data()
    {
      QTest::addColumn<bool>( "modify" );
      QTest::addColumn<int>( "button" );
      QTest::addColumn<bool>( "result" );
      QTest::addColumn<bool>( "stillEditing" );
      QTest::addColumn<long>( "features" );   // in the layer afterwards
      QTest::newRow( "no changes: no question" ) << false << int( QMessageBox::Cancel ) << true << false << 2L;
      QTest::newRow( "save" ) << true << int( QMessageBox::Save ) << true << false << 1L;
      QTest::newRow( "discard" ) << true << int( QMessageBox::Discard ) << true << false << 2L;
      QTest::newRow( "cancel" ) << true << int( QMessageBox::Cancel ) << false << true << 1L;
    }

    void toggleEditing()
    {
      QFETCH( bool, modify );
      QFETCH( int, button );
      QFETCH( bool, result );
      QFETCH( bool, stillEditing );
      QFETCH( long, features );
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "e" ),
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) } );
      QVERIFY( mApp->toggleEditing( layer ) );
      QVERIFY( layer->isEditable() );
      if ( modify )
        QVERIFY( layer->deleteFeature( *layer->selectedFeaturesIds().constBegin() ) );

      SkrModalCloser closer( button );
      const bool got = mApp->toggleEditing( layer );
      const bool editing = layer->isEditable();
      const long count = layer->pendingFeatureCount();
      if ( editing )
        layer->rollBack();   // nothing may be left to ask about when the layer goes
      QCOMPARE( got, result );
      QCOMPARE( closer.titles(), modify ? QStringList { QStringLiteral( "Stop editing" ) } : QStringList() );
      QCOMPARE( editing, stillEditing );
      QCOMPARE( count, features );
    }

    void editingLayerRemovedByReceiver_data()
    {
      QTest::addColumn<bool>( "modify" );
      QTest::addColumn<int>( "button" );
      QTest::addColumn<bool>( "saveEdits" );   // Save Edits instead of Toggle Editing
      QTest::newRow( "no changes" ) << false << int( QMessageBox::Cancel ) << false;
      QTest::newRow( "save" ) << true << int( QMessageBox::Save ) << false;
      QTest::newRow( "discard" ) << true << int( QMessageBox::Discard ) << false;
      QTest::newRow( "save edits" ) << true << int( QMessageBox::Cancel ) << true;
    }

    // a plugin removes the layer from a receiver of the signal that editing stopped: the command
    // ends on the layer it started with, which goes once the command is done
    void editingLayerRemovedByReceiver()
    {
      QFETCH( bool, modify );
      QFETCH( int, button );
      QFETCH( bool, saveEdits );
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "gone" ),
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) } );
      const QString id = layer->id();
      QVERIFY( mApp->toggleEditing( layer ) );
      if ( modify )
        QVERIFY( layer->deleteFeature( *layer->selectedFeaturesIds().constBegin() ) );
      connect( layer, &SkrVectorLayer::editingStopped, this, [id] { SkrMapLayerRegistry::instance()->removeMapLayers( { id } ); } );

      QPointer<SkrVectorLayer> guard( layer );
      SkrModalCloser closer( button );
      if ( saveEdits )
        mApp->saveEdits( layer );
      else
        mApp->toggleEditing( layer );
      QCoreApplication::processEvents();
      QVERIFY( !SkrMapLayerRegistry::instance()->mapLayer( id ) );
      QVERIFY( guard.isNull() );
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
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(20)&field=n:integer" ), QStringLiteral( "pts" ),
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ), QStringLiteral( "POINT(3 3)" ) },
                                           { { { 0, QStringLiteral( "one" ) }, { 1, 1 } }, { { 0, QStringLiteral( "two" ) }, { 1, 2 } },
                                             { { 0, QStringLiteral( "three" ) }, { 1, 3 } } } );
      const QString path = mDir.filePath( file );
      QString error, newName;
      QCOMPARE( mApp->writeVectorLayer( layer, false, path, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, error, &newName ), 0 );
      QCOMPARE( countFeaturesOgr( path ), 3 );
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      QCOMPARE( QString( GDALGetDriverShortName( GDALGetDatasetDriver( ds ) ) ), driver );

      // what was written reads back: names, numbers and points, in the layer's CRS
      OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
      QMap<QString, QPair<int, double> > got;
      OGR_L_ResetReading( ogrLayer );
      while ( OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer ) )
      {
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn( ogrLayer );
        const QString name = QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_FD_GetFieldIndex( defn, "name" ) ) );
        const int n = OGR_F_GetFieldAsInteger( f, OGR_FD_GetFieldIndex( defn, "n" ) );
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        got.insert( name, qMakePair( n, g ? OGR_G_GetX( g, 0 ) : -1.0 ) );
        OGR_F_Destroy( f );
      }
      OGRSpatialReferenceH srs = OGR_L_GetSpatialRef( ogrLayer );
      const QString authority = srs ? QString::fromUtf8( OSRGetAuthorityCode( srs, nullptr ) ) : QString();
      GDALClose( ds );
      QCOMPARE( got.value( QStringLiteral( "one" ) ), qMakePair( 1, 1.0 ) );
      QCOMPARE( got.value( QStringLiteral( "two" ) ), qMakePair( 2, 2.0 ) );
      QCOMPARE( got.value( QStringLiteral( "three" ) ), qMakePair( 3, 3.0 ) );
      QCOMPARE( authority, QStringLiteral( "4326" ) );
    }

    // Save As is all or nothing: a feature the format refuses leaves the earlier file as it was
    void saveAsFailureLeavesTheEarlierFile_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<double>( "refused" );
      QTest::newRow( "GeoPackage NaN" ) << QStringLiteral( "GPKG" ) << QStringLiteral( "kept.gpkg" ) << std::nan( "" );
      QTest::newRow( "shapefile 1e-300" ) << QStringLiteral( "ESRI Shapefile" ) << QStringLiteral( "kept.shp" ) << 1e-300;
      QTest::newRow( "GeoJSON NaN" ) << QStringLiteral( "GeoJSON" ) << QStringLiteral( "kept.geojson" ) << std::nan( "" );
    }

    void saveAsFailureLeavesTheEarlierFile()
    {
      QFETCH( QString, format );
      QFETCH( QString, file );
      QFETCH( double, refused );
      QTemporaryDir dir;
      const QString path = dir.filePath( file );
      auto layerOf = [this]( double middle )
      {
        return memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=d:double(20,15)" ), QStringLiteral( "pts" ),
                            { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ), QStringLiteral( "POINT(3 3)" ) },
                            { { { 0, 1.5 } }, { { 0, middle } }, { { 0, 2.5 } } } );
      };
      // the twin: written whole
      QString error, newName;
      QCOMPARE( mApp->writeVectorLayer( layerOf( 42.0 ), false, path, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, error, &newName ), 0 );
      QCOMPARE( countFeaturesOgr( path ), 3 );
      auto digests = [&dir]()
      {
        QMap<QString, QByteArray> result;
        for ( const QString &name : QDir( dir.path() ).entryList( QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot ) )
        {
          QFile f( dir.filePath( name ) );
          result.insert( name, f.open( QIODevice::ReadOnly ) ? QCryptographicHash::hash( f.readAll(), QCryptographicHash::Sha256 ) : QByteArray() );
        }
        return result;
      };
      const QMap<QString, QByteArray> before = digests();
      QVERIFY( mApp->writeVectorLayer( layerOf( refused ), false, path, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, error, &newName ) != 0 );
      QVERIFY2( error.contains( QStringLiteral( "was not written" ) ), qPrintable( error ) );
      QCOMPARE( digests(), before );
    }

    void saveAsJoinedLayer_data()
    {
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<QString>( "file" );
      QTest::newRow( "GeoJSON" ) << QStringLiteral( "GeoJSON" ) << QStringLiteral( "joined.geojson" );
      QTest::newRow( "GeoPackage" ) << QStringLiteral( "GPKG" ) << QStringLiteral( "joined.gpkg" );
    }

    // A join that brings fields named as the layer's own (here in another case, too): each
    // joined field whose name is taken is named after its layer, so that the layer's fields,
    // its expressions and Save As show both values; a joined field whose name is free keeps it.
    void saveAsJoinedLayer()
    {
      QFETCH( QString, format );
      QFETCH( QString, file );
      SkrVectorLayer *pts = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=ID:integer&field=NM_BAIR:string(30)&field=V014:double" ), QStringLiteral( "pts" ),
                                         { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) },
                                         { { { 0, 1 }, { 1, QStringLiteral( "point one" ) }, { 2, 1.5 } },
                                           { { 0, 2 }, { 1, QStringLiteral( "point two" ) }, { 2, 2.5 } } } );
      SkrVectorLayer *poly = memoryLayer( QStringLiteral( "Polygon?crs=epsg:4326&field=ID:integer&field=NM_BAIR:string(30)&field=v014:double&field=AREA:double" ), QStringLiteral( "poly" ),
                                          { QStringLiteral( "POLYGON((0 0,3 0,3 3,0 0))" ), QStringLiteral( "POLYGON((0 0,3 3,0 3,0 0))" ) },
                                          { { { 0, 1 }, { 1, QStringLiteral( "Amaro Branco" ) }, { 2, 10.0 }, { 3, 100.0 } },
                                            { { 0, 2 }, { 1, QStringLiteral( "Bonsucesso" ) }, { 2, 20.0 }, { 3, 200.0 } } } );
      SkrVectorJoinInfo join;
      join.targetField = pts->fieldNameIndex( QStringLiteral( "ID" ) );
      join.joinLayerId = poly->id();
      join.joinField = poly->fieldNameIndex( QStringLiteral( "ID" ) );
      pts->addJoin( join );

      QStringList names;
      for ( const SkrField &field : pts->pendingFields() )
        names << field.name();
      QCOMPARE( names, ( QStringList { "ID", "NM_BAIR", "V014", "poly_NM_BAIR", "poly_v014", "AREA" } ) );
      // the layer's own field by its name, the joined one by its new name
      SkrFeature feature;
      for ( const SkrFeature &f : allFeatures( pts ) )
      {
        if ( f.attribute( 1 ).toString() == QLatin1String( "point one" ) )
          feature = f;
      }
      QCOMPARE( feature.attribute( 0 ).toInt(), 1 );
      for ( const QPair<QString, QVariant> &expected : QList<QPair<QString, QVariant> > {
              { QStringLiteral( "\"NM_BAIR\"" ), QStringLiteral( "point one" ) }, { QStringLiteral( "\"poly_NM_BAIR\"" ), QStringLiteral( "Amaro Branco" ) },
              { QStringLiteral( "\"AREA\"" ), 100.0 } } )
      {
        SkrExpression expression( expected.first );
        QVERIFY2( expression.prepare( pts->pendingFields() ), qPrintable( expected.first ) );
        QCOMPARE( expression.evaluate( &feature, pts->pendingFields() ).toString(), expected.second.toString() );
      }

      const QString path = mDir.filePath( file );
      QString error;
      QVERIFY2( mApp->writeVectorLayer( pts, false, path, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, error ) == 0, qPrintable( error ) );
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( ogrLayer );
      QStringList written;
      for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
        written << QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn, i ) ) );
      QMap<QString, QString> rows;
      OGR_L_ResetReading( ogrLayer );
      while ( OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer ) )
      {
        rows.insert( QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_FD_GetFieldIndex( defn, "NM_BAIR" ) ) ),
                     QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_FD_GetFieldIndex( defn, "poly_NM_BAIR" ) ) ) );
        OGR_F_Destroy( f );
      }
      GDALClose( ds );
      QCOMPARE( written, names );
      QCOMPARE( rows.value( QStringLiteral( "point one" ) ), QStringLiteral( "Amaro Branco" ) );
      QCOMPARE( rows.value( QStringLiteral( "point two" ) ), QStringLiteral( "Bonsucesso" ) );
    }

    // Saving a layer over its own data would delete the data before reading it: refused.
    void saveAsOntoOwnSourceRefused_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "source" );  // file written, and opened as the layer
      QTest::addColumn<QString>( "target" );  // name given to save as
      QTest::addColumn<QString>( "format" );
      QTest::newRow( "same shapefile" ) << "ESRI Shapefile" << "own.shp" << "own.shp" << "ESRI Shapefile";
      QTest::newRow( "shapefile named without extension" ) << "ESRI Shapefile" << "bare.shp" << "bare" << "ESRI Shapefile";
      QTest::newRow( "GeoPackage of the layer" ) << "GPKG" << "own.gpkg" << "own.gpkg" << "GPKG";
    }

    void saveAsOntoOwnSourceRefused()
    {
      QFETCH( QString, driver );
      QFETCH( QString, source );
      QFETCH( QString, target );
      QFETCH( QString, format );
      const QString dir = mDir.filePath( QStringLiteral( "own_" ) + QString::fromLatin1( QTest::currentDataTag() ).replace( ' ', '_' ) );
      QVERIFY( QDir().mkpath( dir ) );
      const QString path = dir + '/' + source;
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, driver, QFileInfo( source ).completeBaseName(), wkbPoint, 4326,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) },
                                           { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) } }, &error ), qPrintable( error ) );
      SkrVectorLayer *layer = new SkrVectorLayer( path, QStringLiteral( "own" ), QStringLiteral( "ogr" ), false );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );

      QString message;
      QVERIFY( mApp->writeVectorLayer( layer, false, dir + '/' + target, QStringLiteral( "UTF-8" ), format, {}, {}, -1, false, message ) != 0 );
      QVERIFY2( message.contains( QStringLiteral( "own data source" ) ), qPrintable( message ) );
      QCOMPARE( countFeaturesOgr( path ), 2 );

      // beside it, under another name, it is written
      QCOMPARE( mApp->writeVectorLayer( layer, false, dir + QStringLiteral( "/copy." ) + QFileInfo( source ).suffix(), QStringLiteral( "UTF-8" ),
                                        format, {}, {}, -1, false, message ), 0 );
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

    // A new project (like opening one or leaving) first settles the edits of the layers:
    // a commit that fails keeps the edits, the layers and the project, and Cancel is offered.
    void failedCommitKeepsEditsAndProject_data()
    {
      QTest::addColumn<int>( "button" );
      QTest::addColumn<QStringList>( "titles" );
      QTest::newRow( "save fails" ) << int( QMessageBox::Save ) << QStringList( { "Stop editing", "Error" } );
      QTest::newRow( "cancel" ) << int( QMessageBox::Cancel ) << QStringList( { "Stop editing" } );
    }

    void failedCommitKeepsEditsAndProject()
    {
      QFETCH( int, button );
      QFETCH( QStringList, titles );
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326&field=n:integer" ), QStringLiteral( "numbers" ),
                                           { QStringLiteral( "POINT(1 1)" ) } );
      QVERIFY( layer->startEditing() );
      // a geometry the layer cannot take: the commit fails
      SkrFeature feature;
      feature.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "LINESTRING(2 2, 3 3)" ) ) );
      feature.setAttributeMap( { { 0, 2 } } );
      QVERIFY( layer->addFeature( feature ) );
      {
        SkrModalCloser closer( button );
        mApp->fileNew();
        QCOMPARE( closer.titles(), titles );
      }
      QCOMPARE( SkrMapLayerRegistry::instance()->mapLayer( layer->id() ), layer );
      QVERIFY( layer->isEditable() );
      QVERIFY( layer->isModified() );

      // discarding lets the new project start
      SkrModalCloser discard( QMessageBox::Discard );
      mApp->fileNew();
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 0 );
    }

    // Paste, cut and merge say why they did nothing, and a merge is all or nothing.
    void featureCommandsSayWhy()
    {
      SkrVectorLayer *src = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "src" ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrVectorLayer *dst = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "dst" ), {} );
      {
        // not being edited
        SkrModalCloser closer;
        mApp->editCut( src );
        mApp->editCopy( src );
        mApp->editPaste( dst );
        QCOMPARE( closer.titles(), QStringList( { "Cut features", "Paste features" } ) );
        QVERIFY( closer.texts().value( 0 ).contains( QStringLiteral( "not in editing mode" ) ) );
        QVERIFY( closer.texts().value( 1 ).contains( QStringLiteral( "not in editing mode" ) ) );
        QCOMPARE( src->featureCount(), 1L );
      }
      {
        // nothing on the clipboard
        QVERIFY( dst->startEditing() );
        src->removeSelection();
        mApp->editCopy( src );
        SkrModalCloser closer;
        mApp->editPaste( dst );
        QCOMPARE( closer.titles(), QStringList( { "Paste features" } ) );
        QVERIFY( closer.texts().value( 0 ).contains( QStringLiteral( "no features on the clipboard" ) ) );
        dst->rollBack();
      }

      // a merge whose parts cannot all be deleted changes nothing and says so
      SkrVectorLayer *polys = memoryLayer( QStringLiteral( "MultiPolygon?crs=epsg:4326&field=n:integer" ), QStringLiteral( "polys" ),
                                           { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 1,0 0))" ), QStringLiteral( "POLYGON((5 5,6 5,6 6,5 6,5 5))" ),
                                             QStringLiteral( "POLYGON((8 8,9 8,9 9,8 9,8 8))" ) } );
      QVERIFY( polys->startEditing() );
      QVERIFY( mApp->setActiveLayer( polys ) );
      // one of the three selected features is deleted already: its deletion fails
      const SkrFeatureIds all = polys->selectedFeaturesIds();
      QCOMPARE( all.size(), 3 );
      QVERIFY( polys->deleteFeature( *all.constBegin() ) );
      polys->setSelectedFeatures( all );
      const int undoSteps = polys->undoStack()->count();
      {
        SkrModalCloser closer( QDialog::Accepted );
        mApp->mergeSelectedFeatures();
        QCOMPARE( closer.titles().last(), QStringLiteral( "Merge failed" ) );
      }
      QCOMPARE( polys->undoStack()->count(), undoSteps );
      QCOMPARE( polys->pendingFeatureCount(), 2L );
      polys->rollBack();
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

    // Over HTTPS the certificate question comes first: refused, the check fails with a
    // message; accepted, the reply is read and the same server is not asked about again.
    void versionCheckOverHttps()
    {
      VersionServer server( QByteArray( "#SKERRY Version|" ) + QByteArray::number( Skerry::SKERRY_VERSION_INT ) + "|note" );
      QVERIFY( server.listen( QHostAddress::LocalHost ) );
      QSettings().setValue( QStringLiteral( "/skerry/versionCheckUrl" ), QStringLiteral( "https://127.0.0.1:%1/version.txt" ).arg( server.serverPort() ) );

      struct Step
      {
        int button;
        bool sslQuestion;
        const char *result;   // start of the text of the last box
      };
      const Step steps[] =
      {
        { QMessageBox::Cancel, true, "Unable to communicate with SKERRY Version server\n" },
        { QMessageBox::Ok, true, "You are running the current version of SKERRY\nnote\n\n" },
        { QMessageBox::Ok, false, "You are running the current version of SKERRY\nnote\n\n" },
      };
      for ( const Step &step : steps )
      {
        SkrModalCloser closer( step.button );
        mApp->checkSkerryVersion();
        QTRY_COMPARE_WITH_TIMEOUT( closer.count(), step.sslQuestion ? 2 : 1, 10000 );
        QTest::qWait( 50 );
        QCOMPARE( closer.count(), step.sslQuestion ? 2 : 1 );
        if ( step.sslQuestion )
          QVERIFY2( closer.titles().at( 0 ).endsWith( QStringLiteral( "SSL errors occured" ) ), qPrintable( closer.titles().at( 0 ) ) );
        QCOMPARE( closer.titles().last(), QStringLiteral( "SKERRY Version Information" ) );
        QVERIFY2( closer.texts().last().startsWith( QLatin1String( step.result ) ), qPrintable( closer.texts().last() ) );
      }
      QSettings().remove( QStringLiteral( "/skerry/versionCheckUrl" ) );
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
      s.setValue( QStringLiteral( "proxy/proxyUser" ), QStringLiteral( "walker" ) );
      s.setValue( QStringLiteral( "proxy/proxyPassword" ), QStringLiteral( "s3cret-pw" ) );

      // the trace of the proxy names host and user, never the password
      const QString log = mDir.filePath( QStringLiteral( "proxy-%1.log" ).arg( QString::fromLatin1( QTest::currentDataTag() ).replace( QLatin1Char( ' ' ), QLatin1Char( '_' ) ) ) );
      qputenv( "SKERRY_DEBUG", "1" );
      qputenv( "SKERRY_DEBUG_FILE", "skerryapp_network.cpp" );
      qputenv( "SKERRY_LOG_FILE", log.toLocal8Bit() );
      SkrLogger::reset();
      QStringList got;
      const QNetworkProxy proxy = SkerryApp::proxyFromSettings( got );
      for ( const char *name : { "SKERRY_DEBUG", "SKERRY_DEBUG_FILE", "SKERRY_LOG_FILE" } )
        qunsetenv( name );
      SkrLogger::reset();
      QFile logFile( log );
      const QString trace = logFile.open( QIODevice::ReadOnly ) ? QString::fromLocal8Bit( logFile.readAll() ) : QString();
      QCOMPARE( trace.contains( QStringLiteral( "setting proxy" ) ), enabled );
      QVERIFY( !trace.contains( QStringLiteral( "s3cret-pw" ) ) );
      if ( enabled )
        QCOMPARE( proxy.password(), QStringLiteral( "s3cret-pw" ) );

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

    void removeLayerAsksEveryEditedLayer_data()
    {
      QTest::addColumn<int>( "button" );
      QTest::addColumn<int>( "prompts" );
      QTest::addColumn<bool>( "removed" );
      QTest::newRow( "cancel at the first keeps all" ) << int( QMessageBox::Cancel ) << 1 << false;
      QTest::newRow( "discard each removes all" ) << int( QMessageBox::Discard ) << 2 << true;
    }

    void removeLayerAsksEveryEditedLayer()
    {
      QFETCH( int, button );
      QFETCH( int, prompts );
      QFETCH( bool, removed );
      QList<SkrVectorLayer *> layers;
      for ( const char *name : { "a", "b", "c" } )
        layers << memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QLatin1String( name ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrLegend *legend = mApp->legend();
      legend->clearSelection();
      for ( SkrVectorLayer *l : layers )
        legend->legendLayerForLayer( l )->setSelected( true );
      for ( SkrVectorLayer *l : { layers.at( 0 ), layers.at( 2 ) } )
      {
        QVERIFY( l->startEditing() );
        QVERIFY( l->deleteFeature( *l->selectedFeaturesIds().constBegin() ) );
      }

      SkrModalCloser closer( button );
      mApp->removeLayer();
      QCOMPARE( closer.count(), prompts );
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), removed ? 0 : 3 );
      if ( !removed )
      {
        QVERIFY( layers.at( 0 )->isEditable() );
        QVERIFY( layers.at( 2 )->isModified() );
        layers.at( 0 )->rollBack();
        layers.at( 2 )->rollBack();
      }
    }

    // A failed deletion leaves neither an undo step nor a half-done change behind.
    void failedDeletionLeavesNoUndoStep()
    {
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "d" ),
                                           { QStringLiteral( "POINT(1 1)" ), QStringLiteral( "POINT(2 2)" ) } );
      QVERIFY( layer->startEditing() );
      // an id that names no feature in the edit buffer cannot be deleted
      SkrFeatureIds ids = layer->selectedFeaturesIds();
      ids.insert( -5000000000LL );
      layer->setSelectedFeatures( ids );
      SkrModalCloser closer( QMessageBox::Ok );
      mApp->deleteSelected( layer, nullptr );
      QCOMPARE( closer.titles(), QStringList( { QStringLiteral( "Delete features" ), QStringLiteral( "Problem deleting features" ) } ) );
      QCOMPARE( layer->undoStack()->count(), 0 );
      QCOMPARE( layer->featureCount(), 2L );
      layer->rollBack();
    }

    void histogramStretch_data()
    {
      QTest::addColumn<QString>( "layerKind" );
      QTest::addColumn<bool>( "full" );
      QTest::addColumn<QString>( "message" );
      QTest::newRow( "no layer, full" ) << "none" << true << "No Layer Selected";
      QTest::newRow( "vector layer, local" ) << "vector" << false << "No Raster Layer Selected";
      QTest::newRow( "pseudocolour raster" ) << "pseudocolor" << true << "No Valid Raster Layer Selected";
      QTest::newRow( "grey raster, full" ) << "gray" << true << QString();
      QTest::newRow( "grey raster, local" ) << "gray" << false << QString();
    }

    void histogramStretch()
    {
      QFETCH( QString, layerKind );
      QFETCH( bool, full );
      QFETCH( QString, message );
      SkrRasterLayer *rl = nullptr;
      if ( layerKind == QLatin1String( "vector" ) )
      {
        QVERIFY( mApp->setActiveLayer( memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "v" ), {} ) ) );
      }
      else if ( layerKind != QLatin1String( "none" ) )
      {
        // values 10..40 across a 4 x 4 grid
        const QString tif = mDir.filePath( QStringLiteral( "stretch-%1.tif" ).arg( QString::fromLatin1( QTest::currentDataTag() ).replace( QLatin1Char( ' ' ), QLatin1Char( '_' ) ).remove( QLatin1Char( ',' ) ) ) );
        const double gt[6] = { 0, 1, 0, 4, 0, -1 };
        QVERIFY( SkrTestUtils::writeRaster( tif, 4, 4, 1, GDT_Byte, []( int, int x, int ) { return 10.0 * ( x + 1 ); }, gt, 4326 ) );
        rl = new SkrRasterLayer( tif, QStringLiteral( "r" ) );
        QVERIFY( rl->isValid() );
        QCOMPARE( rl->drawingStyle(), SkrRasterLayer::SingleBandGray );
        if ( layerKind == QLatin1String( "pseudocolor" ) )
          rl->setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
        rl->setContrastEnhancementAlgorithm( SkrContrastEnhancement::NoEnhancement );
        SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << rl, true );
        QVERIFY( mApp->setActiveLayer( rl ) );
      }
      QCOMPARE( mApp->activeLayer() == nullptr, layerKind == QLatin1String( "none" ) );

      SkrModalCloser closer( QMessageBox::Ok );
      if ( full )
        mApp->fullHistogramStretch();
      else
        mApp->localHistogramStretch();
      QCOMPARE( closer.titles(), message.isEmpty() ? QStringList() : QStringList { message } );
      if ( rl && message.isEmpty() )
      {
        QCOMPARE( rl->contrastEnhancementAlgorithm(), SkrContrastEnhancement::StretchToMinimumMaximum );
        QVERIFY( rl->hasUserDefinedGrayMinimumMaximum() );
        QVERIFY2( rl->minimumValue( 1 ) >= 10 && rl->maximumValue( 1 ) <= 40 && rl->minimumValue( 1 ) < rl->maximumValue( 1 ),
                  qPrintable( QStringLiteral( "%1 %2" ).arg( rl->minimumValue( 1 ) ).arg( rl->maximumValue( 1 ) ) ) );
        if ( full )
        {
          QCOMPARE( rl->minimumValue( 1 ), 10.0 );
          QCOMPARE( rl->maximumValue( 1 ), 40.0 );
        }
      }
      else if ( rl )
      {
        QCOMPARE( rl->contrastEnhancementAlgorithm(), SkrContrastEnhancement::NoEnhancement );
      }
    }

    // Paste is offered exactly when the current layer is being edited, can take features and
    // the clipboard holds some; commands whose window is not part of the build are never offered.
    void actionStates()
    {
      QAction *paste = mApp->findChild<QAction *>( QStringLiteral( "mActionPasteFeatures" ) );
      QVERIFY( paste );
      SkrVectorLayer *src = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "src" ), { QStringLiteral( "POINT(1 1)" ) } );
      SkrVectorLayer *dst = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "dst" ), {} );
      src->removeSelection();
      mApp->editCopy( src );                          // nothing selected: the clipboard is empty
      QVERIFY( dst->startEditing() );
      QVERIFY( mApp->setActiveLayer( dst ) );
      mApp->activateDeactivateLayerRelatedActions( dst );
      QVERIFY( !paste->isEnabled() );
      src->invertSelection();
      mApp->editCopy( src );
      QVERIFY( paste->isEnabled() );
      mApp->activateDeactivateLayerRelatedActions( dst );   // the enabling table does not turn it off
      QVERIFY( paste->isEnabled() );
      QVERIFY( mApp->toggleEditing( dst ) );
      QVERIFY( !paste->isEnabled() );
      QVERIFY( dst->startEditing() );
      mApp->activateDeactivateLayerRelatedActions( dst );
      QVERIFY( paste->isEnabled() );

      // commands whose window or tool is not in the build stay off, whatever the layer allows
      const QStringList waiting = mApp->waitingActionNames();
      for ( const QString &name : waiting )
      {
        QAction *action = mApp->findChild<QAction *>( name );
        QVERIFY2( action && !action->isEnabled(), qPrintable( name ) );
      }
      for ( const char *name : { "mActionLayerProperties", "mActionCutFeatures", "mActionCopyStyle", "mActionZoomIn", "mActionPan", "mActionFullHistogramStretch",
                                 "mActionLocalHistogramStretch", "mActionHelpContents", "mActionHelpAPI", "mActionPasteFeatures",
                                 "mActionOpenTable", "mActionOptions", "mActionProjectProperties", "mActionNewPrintComposer",
                                 "mActionShowComposerManager", "mActionLabeling" } )
        QVERIFY2( !waiting.contains( QLatin1String( name ) ), name );
      dst->rollBack();
    }

    void commandsOnAllLayers_data()
    {
      QTest::addColumn<QString>( "action" );
      QTest::addColumn<QString>( "shortcut" ); // the default one; empty: none
      QTest::addColumn<QString>( "outcome" );  // what every layer shows afterwards
      QTest::newRow( "hide all layers" ) << "mActionHideAllLayers" << "Ctrl+Shift+H" << "hidden";
      QTest::newRow( "show all layers" ) << "mActionShowAllLayers" << "Ctrl+Shift+U" << "shown";
      QTest::newRow( "add all to overview" ) << "mActionAddAllToOverview" << "" << "in overview";
      QTest::newRow( "remove all from overview" ) << "mActionRemoveAllFromOverview" << "" << "not in overview";
      QTest::newRow( "deselect features of all layers" ) << "mActionDeselectAll" << "" << "nothing selected";
    }

    /**
     * The commands on all layers of the tree are offered once layers are loaded, whichever
     * layer is current, and do their work through their action and their shortcut.
     */
    void commandsOnAllLayers()
    {
      QFETCH( QString, action );
      QFETCH( QString, shortcut );
      QFETCH( QString, outcome );
      QAction *command = mApp->findChild<QAction *>( action, Qt::FindDirectChildrenOnly );
      QVERIFY( command );
      QCOMPARE( command->shortcut(), QKeySequence( shortcut ) );

      const QList<SkrVectorLayer *> layers
      {
        memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "first" ), { QStringLiteral( "POINT(1 1)" ) } ),
        memoryLayer( QStringLiteral( "Polygon?crs=epsg:4326" ), QStringLiteral( "second" ), { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) } ),
      };
      SkrLegend *legend = mApp->legend();
      // every layer in the state the command changes (memoryLayer() selects every feature)
      auto prepare = [&]
      {
        legend->setLayersVisible( outcome != QLatin1String( "shown" ) );
        legend->setOverviewForAllLayers( outcome != QLatin1String( "in overview" ) );
        for ( SkrVectorLayer *layer : layers )
        {
          if ( layer->selectedFeatureCount() == 0 )
            layer->invertSelection();
        }
      };
      // the layers that do not show the outcome
      auto notDone = [&]
      {
        QStringList names;
        for ( SkrVectorLayer *layer : layers )
        {
          const SkrLegendLayer *node = legend->legendLayerForLayer( layer );
          const bool done = outcome == QLatin1String( "hidden" ) ? !node->isShownOnCanvas()
                            : outcome == QLatin1String( "shown" ) ? node->isShownOnCanvas()
                            : outcome == QLatin1String( "in overview" ) ? node->isShownInOverview()
                            : outcome == QLatin1String( "not in overview" ) ? !node->isShownInOverview()
                            : layer->selectedFeatureCount() == 0;
          if ( !done )
            names << layer->name();
        }
        return names.join( ' ' );
      };

      // with no current layer as with one
      for ( SkrVectorLayer *current : { static_cast<SkrVectorLayer *>( nullptr ), layers.at( 1 ) } )
      {
        mApp->activateDeactivateLayerRelatedActions( current );
        QVERIFY( command->isEnabled() );
        prepare();
        QCOMPARE( notDone(), layers.at( 0 )->name() + ' ' + layers.at( 1 )->name() );
        command->trigger();
        QCOMPARE( notDone(), QString() );
      }

      if ( shortcut.isEmpty() )
        return;
      mApp->show();
      QApplication::setActiveWindow( mApp );
      QVERIFY( QTest::qWaitForWindowActive( mApp ) );
      prepare();
      QVERIFY( !notDone().isEmpty() );
      QTest::keySequence( mApp->mapCanvas(), QKeySequence( shortcut ) );
      QCOMPARE( notDone(), QString() );
      mApp->hide();
    }

    // Agreeing to SSL errors lets the same host through again without asking, no other host.
    void sslErrorsRememberedPerHost()
    {
      class Reply : public QNetworkReply
      {
        public:
          explicit Reply( const QString &url )
          {
            setUrl( QUrl( url ) );
            setRequest( QNetworkRequest( QUrl( url ) ) );
            open( QIODevice::ReadOnly );
          }
          void abort() override {}
          void ignoreSslErrors() override { ++ignored; }
          int ignored = 0;
        protected:
          qint64 readData( char *, qint64 ) override { return -1; }
      };
      const QList<QSslError> errors { QSslError( QSslError::SelfSignedCertificate ), QSslError( QSslError::HostNameMismatch ) };

      struct Step
      {
        const char *url;
        int button;
        int boxes;
        int ignored;
      };
      const Step steps[] =
      {
        { "https://a.test/x", QMessageBox::Cancel, 1, 0 },   // refused: nothing remembered
        { "https://a.test/x", QMessageBox::Ok, 1, 1 },
        { "https://a.test/other", QMessageBox::Cancel, 0, 1 },   // same host, same errors: no question
        { "https://b.test/x", QMessageBox::Cancel, 1, 0 },   // another host is asked about
      };
      for ( const Step &step : steps )
      {
        Reply reply( QLatin1String( step.url ) );
        SkrModalCloser closer( step.button );
        mApp->namSslErrors( &reply, errors );
        QCOMPARE( closer.count(), step.boxes );
        QCOMPARE( reply.ignored, step.ignored );
        if ( step.boxes )
        {
          QCOMPARE( closer.titles().at( 0 ), QStringLiteral( "2 SSL errors occured" ) );
          QVERIFY( closer.texts().at( 0 ).startsWith( QStringLiteral( "SSL errors occured accessing URL %1:\n" ).arg( QLatin1String( step.url ) ) ) );
        }
      }
    }

    // Saving the map image tells the user when no file was written; a link under the name
    // leads to the file written, and what is no file is never replaced.
    void saveMapImage_data()
    {
      QTest::addColumn<QString>( "name" );   // relative to the temporary directory
      QTest::addColumn<QString>( "there" );  // what the name is before
      QTest::addColumn<bool>( "written" );
      QTest::newRow( "writable place" ) << "map.png" << "" << true;
      QTest::newRow( "name taken by a directory" ) << "taken.png" << "directory" << false;
      QTest::newRow( "symbolic link to a file" ) << "link.png" << "link" << true;
      QTest::newRow( "named pipe" ) << "pipe.png" << "pipe" << false;
      QTest::newRow( "named pipe, JPEG" ) << "pipe.jpg" << "pipe" << false;
    }

    void saveMapImage()
    {
      QFETCH( QString, name );
      QFETCH( QString, there );
      QFETCH( bool, written );
      const QString path = mDir.filePath( name );
      const QString linked = mDir.filePath( QStringLiteral( "linked/target.png" ) );
      if ( there == QLatin1String( "directory" ) )
        QVERIFY( QDir().mkpath( path ) );
      else if ( there == QLatin1String( "link" ) )
      {
        QVERIFY( QDir().mkpath( QFileInfo( linked ).path() ) );
        QFile old( linked );
        QVERIFY( old.open( QIODevice::WriteOnly ) );
        old.write( "an older file" );
        old.close();
        QVERIFY( QFile::link( QStringLiteral( "linked/target.png" ), path ) );
      }
      else if ( there == QLatin1String( "pipe" ) )
        QCOMPARE( ::mkfifo( QFile::encodeName( path ).constData(), 0600 ), 0 );
      // fill in the file dialog as the user would, then let the closer answer what follows
      QTimer fill;
      QStringList boxes;
      connect( &fill, &QTimer::timeout, &fill, [&path, &boxes]
      {
        QWidget *w = QApplication::activeModalWidget();
        if ( QFileDialog *dialog = qobject_cast<QFileDialog *>( w ) )
        {
          // typed as a full path, as a user may; the dialog's own checks are not what is tested
          SkrTestUtils::typeIntoFileDialog( dialog, path );
          if ( dialog->selectedFiles().value( 0 ) == path )
            static_cast<QDialog *>( dialog )->done( QDialog::Accepted );
          else
            dialog->reject();
        }
        else if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
        {
          boxes << box->windowTitle();
          box->done( QMessageBox::Ok );
        }
      } );
      fill.start( 20 );
      bool result = false;
      // a writer that waits for a reader of the pipe is let go after a while, and fails the test
      QVERIFY( !SkrTestUtils::blocksOnPipe( path, [&] { result = mApp->saveMapAsImage(); }, 20 ) );
      fill.stop();
      QCOMPARE( result, written );
      QCOMPARE( QFileInfo( path ).isFile(), written );
      if ( there == QLatin1String( "link" ) )
      {
        QVERIFY( QFileInfo( path ).isSymLink() );
        QVERIFY( !QImage( linked ).isNull() );
      }
      if ( there == QLatin1String( "pipe" ) )
      {
        struct stat info;
        QCOMPARE( ::lstat( QFile::encodeName( path ).constData(), &info ), 0 );
        QVERIFY( S_ISFIFO( info.st_mode ) );
      }
      QCOMPARE( boxes, written ? QStringList() : QStringList { QStringLiteral( "Save map image" ) } );
      QCOMPARE( mApp->statusBar()->currentMessage().startsWith( QStringLiteral( "Saved map image to" ) ), written );
      mApp->statusBar()->clearMessage();
    }

    // Properties of a plugin layer: its type shows them, or a box says there are none;
    // without a registered type nothing happens.
    void pluginLayerProperties()
    {
      NoteLayer *layer = new NoteLayer( QStringLiteral( "notes" ) );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
      QVERIFY( mApp->setActiveLayer( layer ) );
      QAction *properties = mApp->findChild<QAction *>( QStringLiteral( "mActionLayerProperties" ) );
      QVERIFY( properties->isEnabled() );
      {
        SkrModalCloser closer;
        properties->trigger();
        QCoreApplication::processEvents();
        QCOMPARE( closer.count(), 0 );
      }
      SkrPluginLayerRegistry *registry = SkrPluginLayerRegistry::instance();
      for ( const bool shows : { false, true } )
      {
        NoteLayerType *type = new NoteLayerType( shows );
        QVERIFY( registry->addPluginLayerType( type ) );
        SkrModalCloser closer;
        properties->trigger();
        QCoreApplication::processEvents();
        QCOMPARE( type->asked, QList<SkrPluginLayer *>() << layer );
        QCOMPARE( closer.titles(), shows ? QStringList() : QStringList { QStringLiteral( "Warning" ) } );
        QCOMPARE( closer.texts(), shows ? QStringList() : QStringList { QStringLiteral( "This layer doesn't have a properties dialog." ) } );
        // the type's layers go with it
        QVERIFY( registry->removePluginLayerType( QStringLiteral( "note" ) ) );
        if ( !shows )
        {
          layer = new NoteLayer( QStringLiteral( "notes" ) );
          SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer, true );
          QVERIFY( mApp->setActiveLayer( layer ) );
        }
      }
    }

    // A layer embedded from another project is written as a reference: no road opens a
    // properties dialog on it, while a layer of the project's own gets one.
    void embeddedLayerHasNoPropertiesDialog()
    {
      const QString path = mDir.filePath( QStringLiteral( "embedded.gpkg" ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "roads" ), wkbPoint, 4326,
      { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(1 1)" ) }, { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      SkrVectorLayer *source = mApp->addVectorLayer( path, QStringLiteral( "roads" ), QStringLiteral( "ogr" ) );
      QVERIFY( source );
      const QString id = source->id();
      const QString other = mDir.filePath( QStringLiteral( "other.skr" ) );
      QVERIFY2( SkrProject::instance()->write( QFileInfo( other ) ), qPrintable( SkrProject::instance()->error() ) );
      mApp->fileNew( false );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );

      QList<QDomNode> broken;
      QList<QPair<SkrVectorLayer *, QDomElement>> vectorLayers;
      QVERIFY2( SkrProject::instance()->createEmbeddedLayer( id, other, broken, vectorLayers ), qPrintable( SkrProject::instance()->error() ) );
      SkrMapLayer *embedded = SkrMapLayerRegistry::instance()->mapLayer( id );
      QVERIFY( embedded );
      SkrVectorLayer *own = memoryLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "own" ), { QStringLiteral( "POINT(2 2)" ) } );
      SkrLegend *legend = mApp->legend();
      QSettings().setValue( QStringLiteral( "/skerry/legendDoubleClickAction" ), 0 );

      // the three roads: the command, a double click in the layer tree, its context menu
      auto opened = [this, legend]( SkrMapLayer * layer, const QString & road )
      {
        if ( !mApp->setActiveLayer( layer ) )
          return QStringList { QStringLiteral( "not current" ) };
        SkrModalCloser closer;
        if ( road == QLatin1String( "command" ) )
        {
          mApp->findChild<QAction *>( QStringLiteral( "mActionLayerProperties" ) )->trigger();
        }
        else if ( road == QLatin1String( "double click" ) )
        {
          const QRect rect = legend->visualItemRect( legend->legendLayerForLayer( layer ) );
          QTest::mouseDClick( legend->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center() );
        }
        else
        {
          std::unique_ptr<QMenu> menu( SkrLegendMenu::build( legend, legend->legendLayerForLayer( layer ), nullptr ) );
          for ( QAction *entry : menu->actions() )
          {
            if ( entry->text() == QLatin1String( "&Properties" ) )
              entry->trigger();
          }
        }
        QCoreApplication::processEvents();
        return closer.titles();
      };
      for ( const QString road : { "command", "double click", "context menu" } )
      {
        QCOMPARE( opened( embedded, road ), QStringList() );
        QCOMPARE( opened( own, road ), QStringList { QStringLiteral( "Layer Properties - own" ) } );
      }
      QSettings().remove( QStringLiteral( "/skerry/legendDoubleClickAction" ) );
    }

    // A layer of a database that does not load is named without the password of its
    // connection, in the box as in the log.
    void invalidDatabaseLayerHidesPassword()
    {
      const QString password = QStringLiteral( "s3cr3t-Pw" );
      const QString uri = QStringLiteral( "dbname='nowhere' host=127.0.0.1 port=1 user='someone' password='%1' sslmode=disable "
                                          "key='id' table=\"public\".\"roads\" (geom) sql=" ).arg( password );
      QStringList logged;
      const QMetaObject::Connection logging = connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this,
      [&logged]( const QString & message, const QString &, int ) { logged << message; } );
      SkrModalCloser closer;
      mApp->addDatabaseLayers( { uri }, QStringLiteral( "postgres" ) );
      disconnect( logging );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );
      const int box = closer.titles().indexOf( QStringLiteral( "Invalid Layer" ) );
      QVERIFY2( box >= 0, qPrintable( closer.titles().join( ", " ) ) );
      QVERIFY( closer.texts().at( box ).contains( QStringLiteral( "host=127.0.0.1" ) ) );
      QVERIFY( closer.texts().at( box ).endsWith( QStringLiteral( "is an invalid layer and cannot be loaded." ) ) );
      for ( const QString &text : closer.texts() + logged )
        QVERIFY2( !text.contains( password ), qPrintable( text ) );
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
