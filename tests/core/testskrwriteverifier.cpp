#include "skrtestutils.h"

#include "skrgeometry.h"
#include "skrwriteverifier.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>

#include <malloc.h>

// The one check of every write: a layer that GDAL wrote is read back and compared with what
// was meant to be written. Each format: what it was given agrees (the twin of every fault),
// and a value, a field, a geometry, z values or a feature that did not arrive is found.
class TestSkrWriteVerifier : public QObject
{
    Q_OBJECT

  private:
    //! Features as a database connection of a provider reads them back.
    class Handed : public SkrWriteVerifier::ReadBack
    {
      public:
        struct Feature
        {
          qint64 fid;
          QVector<QVariant> values;
          QString wkt;
        };
        QStringList names;
        QList<Feature> features;
        QStringList fieldNames() const override { return names; }
        bool next( qint64 &fid, QVector<QVariant> &values, QByteArray &wkb ) override
        {
          if ( mNext >= features.size() )
            return false;
          const Feature &f = features.at( mNext++ );
          fid = f.fid;
          values = f.values;
          wkb = f.wkt.isEmpty() ? QByteArray() : std::unique_ptr<SkrGeometry>( SkrGeometry::fromWkt( f.wkt ) )->exportToIsoWkb();
          return true;
        }

      private:
        int mNext = 0;
    };

    struct Row
    {
      qint64 fid;
      QVector<QVariant> values; // i, r, s
      QString wkt;              // empty: no geometry
    };

    //! What the layers are written with.
    //! What the layers are written with; the third feature without a geometry unless \a geometries (FlatGeobuf, which leaves such features out).
    static QList<Row> rows( bool geometries = false )
    {
      return
      {
        { 1, { 1, 0.1 + 0.2, QStringLiteral( "a" ) }, QStringLiteral( "LINESTRING (6.1 49.6,6.2 49.7,6.25 49.61)" ) },
        { 2, { 2, 2.5, QStringLiteral( "\u00c9ischen" ) }, QStringLiteral( "LINESTRING (5.9 49.5,6.0 49.55)" ) },
        { 3, { 3, -1e-5, QStringLiteral( "c" ) }, geometries ? QStringLiteral( "LINESTRING (7 50,7.1 50.1)" ) : QString() },
      };
    }

    static QByteArray wkb( const QString &wkt )
    {
      if ( wkt.isEmpty() )
        return QByteArray();
      OGRGeometryH geometry = nullptr;
      QByteArray text = wkt.toUtf8();
      char *cursor = text.data();
      if ( OGR_G_CreateFromWkt( &cursor, nullptr, &geometry ) != OGRERR_NONE )
        return QByteArray();
      QByteArray bytes( OGR_G_WkbSize( geometry ), 0 );
      OGR_G_ExportToIsoWkb( geometry, wkbNDR, reinterpret_cast<unsigned char *>( bytes.data() ) );
      OGR_G_DestroyGeometry( geometry );
      return bytes;
    }

    //! The lines of largeLayer().
    static constexpr int LARGE_COUNT = 60000;

    //! Line \a k of largeLayer() (id k + 1): 50 points of its own, and its number, an eighth of it and its name.
    static OGRFeatureH line( OGRFeatureDefnH defn, int k )
    {
      OGRFeatureH f = OGR_F_Create( defn );
      OGR_F_SetFID( f, k + 1 );
      OGR_F_SetFieldInteger( f, 0, k );
      OGR_F_SetFieldDouble( f, 1, k / 8.0 );
      OGR_F_SetFieldString( f, 2, QStringLiteral( "line %1" ).arg( k ).toUtf8().constData() );
      OGRGeometryH geometry = OGR_G_CreateGeometry( wkbLineString );
      for ( int p = 0; p < 50; ++p )
        OGR_G_AddPoint_2D( geometry, ( k % 1000 ) + p / 100.0, k / 1000 + ( p % 7 ) / 10.0 );
      OGR_F_SetGeometryDirectly( f, geometry );
      return f;
    }

    //! The features of pairsFeaturesOfOneGeometryByTheirValues().
    static constexpr int POINTS = 60000;

    /**
     * Point \a k (id k + 1) of pairsFeaturesOfOneGeometryByTheirValues(): every tenth on one of
     * thirty places, the others each on its own; its number (of those on a shared place, one of
     * two numbers for each place, which half of them share), a quarter of it and its name.
     */
    static OGRFeatureH point( OGRFeatureDefnH defn, int k )
    {
      OGRFeatureH f = OGR_F_Create( defn );
      OGR_F_SetFID( f, k + 1 );
      OGR_F_SetFieldInteger( f, 0, k % 10 == 0 ? 1000000 + ( k / 10 ) % 60 : k );
      OGR_F_SetFieldDouble( f, 1, k / 4.0 );
      OGR_F_SetFieldString( f, 2, QStringLiteral( "p %1" ).arg( k ).toUtf8().constData() );
      OGRGeometryH geometry = OGR_G_CreateGeometry( wkbPoint );
      if ( k % 10 == 0 )
        OGR_G_SetPoint_2D( geometry, 0, ( k / 10 ) % 30, -5 );
      else
        OGR_G_SetPoint_2D( geometry, 0, ( k % 1000 ) / 100.0, 10 + k / 1000 / 100.0 );
      OGR_F_SetGeometryDirectly( f, geometry );
      return f;
    }

    /**
     * A layer of LARGE_COUNT lines written with GDAL alone with the driver \a driver (GPKG
     * or FlatGeobuf), once for all the tests; its path (empty when it could not be written).
     */
    QString largeLayer( const QString &driver )
    {
      if ( mLargeLayers.contains( driver ) )
        return mLargeLayers.value( driver );
      const QString path = mLargeFolder.filePath( driver == QLatin1String( "GPKG" ) ? QStringLiteral( "lines.gpkg" ) : QStringLiteral( "lines.fgb" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( driver.toUtf8().constData() ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      if ( !ds )
        return QString();
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "lines", nullptr, wkbLineString, nullptr );
      addFields( layer );
      // in one transaction where the format has them (FlatGeobuf has none)
      const bool transaction = GDALDatasetStartTransaction( ds, FALSE ) == OGRERR_NONE;
      bool ok = true;
      for ( int k = 0; ok && k < LARGE_COUNT; ++k )
      {
        OGRFeatureH f = line( OGR_L_GetLayerDefn( layer ), k );
        OGR_F_SetFID( f, OGRNullFID );
        ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
        OGR_F_Destroy( f );
      }
      if ( transaction )
        ok = GDALDatasetCommitTransaction( ds ) == OGRERR_NONE && ok;
      GDALClose( ds );
      mLargeLayers.insert( driver, ok ? path : QString() );
      return mLargeLayers.value( driver );
    }

    QTemporaryDir mLargeFolder;
    QMap<QString, QString> mLargeLayers;

    //! A field of a layer written: its name and kind.
    struct FieldKind
    {
      const char *name;
      OGRFieldType type;
      OGRFieldSubType subType;
    };

    //! Makes the fields \a fields in \a layer.
    static void createFields( OGRLayerH layer, std::initializer_list<FieldKind> fields )
    {
      for ( const FieldKind &f : fields )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( f.name, f.type );
        OGR_Fld_SetSubType( fd, f.subType );
        OGR_L_CreateField( layer, fd, TRUE );
        OGR_Fld_Destroy( fd );
      }
    }

    //! The fields of rows(): i (integer), r (real), s (text).
    static void addFields( OGRLayerH layer )
    {
      const struct
      {
        const char *name;
        OGRFieldType type;
      } fields[] = { { "i", OFTInteger }, { "r", OFTReal }, { "s", OFTString } };
      for ( const auto &field : fields )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( field.name, field.type );
        OGR_L_CreateField( layer, fd, TRUE );
        OGR_Fld_Destroy( fd );
      }
    }

    //! Writes rows() with GDAL alone into \a path with the driver \a driver; the layer's name.
    static QString writeWithGdal( const QString &path, const QString &driver, const QStringList &layerOptions, bool geometries = false )
    {
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( driver.toUtf8().constData() ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      if ( !ds )
        return QString();
      OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( srs, 4326 );
      OSRSetAxisMappingStrategy( srs, OAMS_TRADITIONAL_GIS_ORDER );
      QList<QByteArray> optionBytes;
      QVector<char *> options;
      for ( const QString &option : layerOptions )
        optionBytes << option.toUtf8();
      for ( QByteArray &bytes : optionBytes )
        options << bytes.data();
      options << nullptr;
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "lines", srs, wkbLineString, options.data() );
      OSRDestroySpatialReference( srs );
      addFields( layer );
      for ( const Row &row : rows( geometries ) )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGR_F_SetFieldInteger( f, OGR_F_GetFieldIndex( f, "i" ), row.values.at( 0 ).toInt() );
        OGR_F_SetFieldDouble( f, OGR_F_GetFieldIndex( f, "r" ), row.values.at( 1 ).toDouble() );
        OGR_F_SetFieldString( f, OGR_F_GetFieldIndex( f, "s" ), row.values.at( 2 ).toString().toUtf8().constData() );
        const QByteArray bytes = wkb( row.wkt );
        if ( !bytes.isEmpty() )
        {
          OGRGeometryH geometry = nullptr;
          OGR_G_CreateFromWkbEx( bytes.constData(), nullptr, &geometry, bytes.size() );
          OGR_F_SetGeometryDirectly( f, geometry );
        }
        const OGRErr created = OGR_L_CreateFeature( layer, f );
        OGR_F_Destroy( f );
        if ( created != OGRERR_NONE )
        {
          // no layer name: the caller finds the file unwritten
          GDALClose( ds );
          return QString();
        }
      }
      const QString name = QString::fromUtf8( OGR_L_GetName( layer ) );
      GDALClose( ds );
      return name;
    }

  private slots:
    void initTestCase()
    {
      GDALAllRegister();
    }

    void findsWhatDidNotArrive_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "suffix" );
      QTest::addColumn<QStringList>( "layerOptions" );
      QTest::addColumn<QString>( "fault" );
      QTest::addColumn<QString>( "said" );

      const struct
      {
        const char *driver;
        const char *suffix;
        QStringList options;
      } formats[] =
      {
        { "GPKG", "gpkg", {} },
        { "ESRI Shapefile", "shp", {} },
        { "GeoJSON", "geojson", {} },
        { "CSV", "csv", { QStringLiteral( "GEOMETRY=AS_WKT" ) } },
        { "SQLite", "sqlite", {} },
        { "MapInfo File", "tab", {} },
        { "FlatGeobuf", "fgb", {} },
        { "KML", "kml", {} },
        { "GML", "gml", {} },
      };
      const struct
      {
        const char *fault;
        const char *said;
      } faults[] =
      {
        { "none", "" },
        { "value", "field r holds" },
        { "text", "field s holds" },
        { "field", "field gone did not arrive" },
        { "geometry", "point 2 of part 1 of its geometry reads back as" },
        { "geometry missing", "its geometry (Point) did not arrive" },
        { "z", "the z values of its geometry did not arrive" },
        { "m", "the m values of its geometry did not arrive" },
        { "count", "reads back with 3 of the 4 features written" },
        { "extra", "reads back with 3 features, 2 were written|reads back that was not written" },
      };
      for ( const auto &format : formats )
      {
        for ( const auto &fault : faults )
        {
          // (a FlatGeobuf file has no feature without a geometry: see flatGeobufLeavesOutFeaturesWithoutGeometry())
          if ( QByteArray( format.driver ) == "FlatGeobuf" && QByteArray( fault.fault ) == "geometry missing" )
            continue;
          QTest::newRow( QStringLiteral( "%1 %2" ).arg( QString::fromLatin1( format.driver ), QString::fromLatin1( fault.fault ) ).toUtf8().constData() )
              << QString::fromLatin1( format.driver ) << QString::fromLatin1( format.suffix ) << format.options
              << QString::fromLatin1( fault.fault ) << QString::fromUtf8( fault.said );
        }
      }
    }

    void findsWhatDidNotArrive()
    {
      QFETCH( QString, driver );
      QFETCH( QString, suffix );
      QFETCH( QStringList, layerOptions );
      QFETCH( QString, fault );
      QFETCH( QString, said );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "lines." ) + suffix );
      const bool geometries = driver == QLatin1String( "FlatGeobuf" );
      const QString layerName = writeWithGdal( path, driver, layerOptions, geometries );
      QVERIFY2( !layerName.isEmpty(), qPrintable( driver ) );

      OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( srs, 4326 );
      char *wkt = nullptr;
      OSRExportToWkt( srs, &wkt );
      SkrWriteVerifier verifier( driver );
      verifier.setSpatialReference( QString::fromUtf8( wkt ) );
      CPLFree( wkt );
      OSRDestroySpatialReference( srs );

      QStringList names { QStringLiteral( "i" ), QStringLiteral( "r" ), QStringLiteral( "s" ) };
      if ( fault == QLatin1String( "field" ) )
        names << QStringLiteral( "gone" );
      verifier.setFieldNames( names );
      QList<Row> given = rows( geometries );
      if ( fault == QLatin1String( "value" ) )
        given[1].values[1] = 2.75;
      else if ( fault == QLatin1String( "text" ) )
        given[1].values[2] = QStringLiteral( "Eischen" );
      else if ( fault == QLatin1String( "field" ) )
        given[1].values << QStringLiteral( "lost" );
      else if ( fault == QLatin1String( "geometry" ) )
        given[1].wkt = QStringLiteral( "LINESTRING (5.9 49.5,6.001 49.55)" );
      else if ( fault == QLatin1String( "geometry missing" ) )
        given[2].wkt = QStringLiteral( "POINT (6 50)" );
      else if ( fault == QLatin1String( "z" ) )
        given[0].wkt = QStringLiteral( "LINESTRING Z (6.1 49.6 1,6.2 49.7 2,6.25 49.61 3)" );
      else if ( fault == QLatin1String( "m" ) )
        given[0].wkt = QStringLiteral( "LINESTRING M (6.1 49.6 1,6.2 49.7 2,6.25 49.61 3)" );
      else if ( fault == QLatin1String( "count" ) )
        given << Row { 4, { 4, 4.0, QStringLiteral( "d" ) }, QString() };
      else if ( fault == QLatin1String( "extra" ) )
        given.removeLast();
      for ( const Row &row : qAsConst( given ) )
        verifier.addFeature( row.fid, row.values, wkb( row.wkt ) );

      QString difference;
      const bool agrees = verifier.verify( path, layerName, &difference );
      if ( fault == QLatin1String( "none" ) )
      {
        QVERIFY2( agrees, qPrintable( difference ) );
        return;
      }
      QVERIFY2( !agrees, qPrintable( fault ) );
      bool told = false;
      for ( const QString &saying : said.split( QLatin1Char( '|' ) ) )
        told = told || difference.contains( saying );
      QVERIFY2( told, qPrintable( difference ) );
    }

    /**
     * Features given as OGR features (as the writer hands them to the driver) are kept as they
     * are and read back as such: the same values agree, and a difference in a field of any
     * kind names the value given as it was given.
     */
    void comparesFeaturesGivenAsOgrFeatures_data()
    {
      QTest::addColumn<QString>( "field" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as written" ) << QString() << QString();
      QTest::newRow( "integer" ) << "i" << "field i holds 7 instead of 8";
      QTest::newRow( "boolean" ) << "b" << "field b holds true instead of false";
      QTest::newRow( "64-bit integer" ) << "n" << "field n holds 5000000000 instead of 5000000001";
      QTest::newRow( "real" ) << "r" << "field r holds 1.25 instead of 2.5";
      QTest::newRow( "text" ) << "s" << "field s holds '\u00c9ischen' instead of 'Eischen'";
      QTest::newRow( "date" ) << "d" << "field d holds 2020-02-29 instead of 2020-03-01";
      QTest::newRow( "date and time" ) << "t" << "field t holds 2020-02-29T10:30:15.250Z instead of 2020-02-29T10:30:16.250Z";
      QTest::newRow( "list of integers" ) << "il" << "field il holds '(3:1,2,3)' instead of '(2:1,2)'";
      QTest::newRow( "list of texts" ) << "sl" << "field sl holds '(2:a,b)' instead of '(2:a,c)'";
      QTest::newRow( "NULL" ) << "null" << "field i holds 7 instead of NULL";
    }

    void comparesFeaturesGivenAsOgrFeatures()
    {
      QFETCH( QString, field );
      QFETCH( QString, said );

      // the layer written, in memory: every kind of field OGR has
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "Memory" ), "", 0, 0, 0, GDT_Unknown, nullptr );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "kinds", nullptr, wkbPoint, nullptr );
      createFields( layer, { { "i", OFTInteger, OFSTNone }, { "b", OFTInteger, OFSTBoolean }, { "n", OFTInteger64, OFSTNone }, { "r", OFTReal, OFSTNone },
        { "s", OFTString, OFSTNone }, { "d", OFTDate, OFSTNone }, { "t", OFTDateTime, OFSTNone }, { "il", OFTIntegerList, OFSTNone },
        { "sl", OFTStringList, OFSTNone }, { "empty", OFTString, OFSTNone } } );
      OGRFeatureH written = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldInteger( written, 0, 7 );
      OGR_F_SetFieldInteger( written, 1, 1 );
      OGR_F_SetFieldInteger64( written, 2, 5000000000LL );
      OGR_F_SetFieldDouble( written, 3, 1.25 );
      OGR_F_SetFieldString( written, 4, "\u00c9ischen" );
      OGR_F_SetFieldDateTimeEx( written, 5, 2020, 2, 29, 0, 0, 0, 0 );
      OGR_F_SetFieldDateTimeEx( written, 6, 2020, 2, 29, 10, 30, 15.25f, 100 );
      const int items[] = { 1, 2, 3 };
      OGR_F_SetFieldIntegerList( written, 7, 3, items );
      const char *texts[] = { "a", "b", nullptr };
      OGR_F_SetFieldStringList( written, 8, const_cast<char **>( texts ) );
      OGR_F_SetFieldNull( written, 9 );
      OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( point, 0, 6.1, 49.6 );
      OGR_F_SetGeometryDirectly( written, point );
      QCOMPARE( OGR_L_CreateFeature( layer, written ), OGRERR_NONE );

      // what was given: the feature written, but for one field
      OGRFeatureH given = OGR_F_Clone( written );
      if ( field == QLatin1String( "i" ) )
        OGR_F_SetFieldInteger( given, 0, 8 );
      else if ( field == QLatin1String( "b" ) )
        OGR_F_SetFieldInteger( given, 1, 0 );
      else if ( field == QLatin1String( "n" ) )
        OGR_F_SetFieldInteger64( given, 2, 5000000001LL );
      else if ( field == QLatin1String( "r" ) )
        OGR_F_SetFieldDouble( given, 3, 2.5 );
      else if ( field == QLatin1String( "s" ) )
        OGR_F_SetFieldString( given, 4, "Eischen" );
      else if ( field == QLatin1String( "d" ) )
        OGR_F_SetFieldDateTimeEx( given, 5, 2020, 3, 1, 0, 0, 0, 0 );
      else if ( field == QLatin1String( "t" ) )
        OGR_F_SetFieldDateTimeEx( given, 6, 2020, 2, 29, 10, 30, 16.25f, 100 );
      else if ( field == QLatin1String( "il" ) )
        OGR_F_SetFieldIntegerList( given, 7, 2, items );
      else if ( field == QLatin1String( "sl" ) )
      {
        const char *other[] = { "a", "c", nullptr };
        OGR_F_SetFieldStringList( given, 8, const_cast<char **>( other ) );
      }
      else if ( field == QLatin1String( "null" ) )
        OGR_F_SetFieldNull( given, 0 );

      SkrWriteVerifier verifier( QStringLiteral( "Memory" ) );
      verifier.addFeature( given );
      QString difference;
      const bool agrees = verifier.verify( layer, &difference );
      OGR_F_Destroy( given );
      OGR_F_Destroy( written );
      GDALClose( ds );
      QVERIFY2( agrees == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    /**
     * What the verifier keeps of a large write does not stay in memory: 60,000 lines of 50
     * points (some 55 MB given) leave the memory in use as it was within a few megabytes, and
     * are compared whole (in order, by id given in reverse order, by geometry where FlatGeobuf
     * sorts them): they agree, and a value or a point that differs in one of the last is found.
     * Where the verifier cannot keep them in a file of its own, they stay in memory and are
     * compared alike.
     */
    void keepsALargeWriteOutOfMemory_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "pairing" );
      QTest::addColumn<QString>( "fault" );
      QTest::addColumn<QString>( "said" );
      const struct
      {
        const char *driver;
        const char *pairing;
      } cases[] = { { "GPKG", "in order" }, { "GPKG", "by id" }, { "FlatGeobuf", "in order" }, { "GPKG", "no temporary folder" } };
      for ( const auto &c : cases )
      {
        QTest::newRow( QStringLiteral( "%1 %2, as written" ).arg( c.driver, c.pairing ).toUtf8().constData() ) << c.driver << c.pairing << "" << "";
        QTest::newRow( QStringLiteral( "%1 %2, a value" ).arg( c.driver, c.pairing ).toUtf8().constData() ) << c.driver << c.pairing << "value" << QStringLiteral( "field s holds 'line %1' instead of 'changed'" ).arg( LARGE_COUNT - 10 );
        QTest::newRow( QStringLiteral( "%1 %2, a point" ).arg( c.driver, c.pairing ).toUtf8().constData() ) << c.driver << c.pairing << "point" << "point 50 of part 1 of its geometry reads back as";
      }
    }

    void keepsALargeWriteOutOfMemory()
    {
      QFETCH( QString, driver );
      QFETCH( QString, pairing );
      QFETCH( QString, fault );
      QFETCH( QString, said );
      const int changed = LARGE_COUNT - 10;
      const QString path = largeLayer( driver );
      QVERIFY( !path.isEmpty() );

      // the features given as the writer gives them (by id: in the reverse order)
      OGRFeatureDefnH defn = OGR_FD_Create( "lines" );
      OGR_FD_Reference( defn );
      for ( const char *name : { "i", "r", "s" } )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( name, name[0] == 'i' ? OFTInteger : ( name[0] == 'r' ? OFTReal : OFTString ) );
        OGR_FD_AddFieldDefn( defn, fd );
        OGR_Fld_Destroy( fd );
      }
      QTemporaryDir dir;
      const QByteArray earlierFolder = CPLGetConfigOption( "CPL_TMPDIR", "" );
      if ( pairing == QLatin1String( "no temporary folder" ) )
        CPLSetConfigOption( "CPL_TMPDIR", QFile::encodeName( dir.filePath( QStringLiteral( "missing" ) ) ).constData() );
      SkrWriteVerifier verifier( driver );
      const bool byId = pairing == QLatin1String( "by id" );
      if ( byId )
        verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
      for ( int n = 0; n < LARGE_COUNT; ++n )
      {
        const int k = byId ? LARGE_COUNT - 1 - n : n;
        OGRFeatureH f = line( defn, k );
        if ( k == changed && fault == QLatin1String( "value" ) )
          OGR_F_SetFieldString( f, 2, "changed" );
        else if ( k == changed && fault == QLatin1String( "point" ) )
          OGR_G_SetPoint_2D( OGR_F_GetGeometryRef( f ), 49, -1, -1 );
        verifier.addFeature( f );
        OGR_F_Destroy( f );
      }
      const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
      CPLSetConfigOption( "CPL_TMPDIR", earlierFolder.isEmpty() ? nullptr : earlierFolder.constData() );
      OGR_FD_Release( defn );
      QCOMPARE( verifier.featureCount(), qint64( LARGE_COUNT ) );
      if ( pairing != QLatin1String( "no temporary folder" ) )
        QVERIFY2( after < before + 24 * 1024 * 1024, qPrintable( QStringLiteral( "%1 MB more in use" ).arg( ( static_cast<double>( after ) - before ) / 1048576.0 ) ) );

      QString difference;
      const bool agrees = verifier.verify( path, QString(), &difference );
      QVERIFY2( agrees == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
      if ( !said.isEmpty() )
        QVERIFY2( difference.contains( byId ? QStringLiteral( "feature %1:" ).arg( changed + 1 ) : QStringLiteral( "(number %1 written)" ).arg( changed + 1 ) ), qPrintable( difference ) );
    }

    /**
     * Each format's own forms of a value (a typed reading, a date as its midnight): beside each
     * form the value is read back in, a value that must still be refused. The file holds one
     * feature whose field v of the type given holds the text given, as GDAL sets it.
     */
    void acceptsAFormatsOwnFormsOnly_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QString>( "suffix" );
      QTest::addColumn<int>( "fileType" );
      QTest::addColumn<QString>( "inFile" );
      QTest::addColumn<QVariant>( "given" );
      QTest::addColumn<bool>( "agrees" );

      const int text = OFTString;
      const int date = OFTDate;
      const int dateTime = OFTDateTime;
      // GeoJSON types texts that read like dates: they are read as written
      QTest::newRow( "GeoJSON date text" ) << "GeoJSON" << "geojson" << text << "2024-01-31" << QVariant( "2024-01-31" ) << true;
      QTest::newRow( "GeoJSON date text, another" ) << "GeoJSON" << "geojson" << text << "2024-01-31" << QVariant( "2024-1-31" ) << false;
      QTest::newRow( "GeoJSON time text" ) << "GeoJSON" << "geojson" << text << "10:20:30" << QVariant( "10:20:30" ) << true;
      QTest::newRow( "GeoJSON time text, another" ) << "GeoJSON" << "geojson" << text << "10:20:30" << QVariant( "10:20:30.000" ) << false;
      QTest::newRow( "GeoJSON date" ) << "GeoJSON" << "geojson" << date << "2024-01-31" << QVariant( QDate( 2024, 1, 31 ) ) << true;
      QTest::newRow( "GeoJSON date, another" ) << "GeoJSON" << "geojson" << date << "2024-01-31" << QVariant( QDate( 2024, 1, 30 ) ) << false;
      // GeoJSONSeq types them with no way to read them as written: the text GDAL reads as that value
      QTest::newRow( "GeoJSONSeq date text" ) << "GeoJSONSeq" << "geojsonl" << text << "2024-01-31" << QVariant( "2024-01-31" ) << true;
      QTest::newRow( "GeoJSONSeq date text, another" ) << "GeoJSONSeq" << "geojsonl" << text << "2024-01-31" << QVariant( "2024-1-31" ) << false;
      // formats without a date type: a date as its midnight, no other instant
      QTest::newRow( "FlatGeobuf date" ) << "FlatGeobuf" << "fgb" << date << "2024-01-31" << QVariant( QDate( 2024, 1, 31 ) ) << true;
      QTest::newRow( "FlatGeobuf date, a second later" ) << "FlatGeobuf" << "fgb" << dateTime << "2024-01-31 00:00:01" << QVariant( QDate( 2024, 1, 31 ) ) << false;
      QTest::newRow( "FlatGeobuf date, another day" ) << "FlatGeobuf" << "fgb" << dateTime << "2024-02-01 00:00:00" << QVariant( QDate( 2024, 1, 31 ) ) << false;
      QTest::newRow( "FlatGeobuf date, at an offset" ) << "FlatGeobuf" << "fgb" << dateTime << "2024-01-31 00:00:00+02" << QVariant( QDate( 2024, 1, 31 ) ) << false;
      QTest::newRow( "OpenFileGDB date" ) << "OpenFileGDB" << "gdb" << date << "2024-01-31" << QVariant( QDate( 2024, 1, 31 ) ) << true;
      QTest::newRow( "OpenFileGDB date, at noon" ) << "OpenFileGDB" << "gdb" << dateTime << "2024-01-31 12:00:00" << QVariant( QDate( 2024, 1, 31 ) ) << false;
      // a format with a date type keeps dates as dates
      QTest::newRow( "GeoPackage date as a midnight" ) << "GPKG" << "gpkg" << dateTime << "2024-01-31 00:00:00" << QVariant( QDate( 2024, 1, 31 ) ) << false;
    }

    void acceptsAFormatsOwnFormsOnly()
    {
      QFETCH( QString, driver );
      QFETCH( QString, suffix );
      QFETCH( int, fileType );
      QFETCH( QString, inFile );
      QFETCH( QVariant, given );
      QFETCH( bool, agrees );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "forms." ) + suffix );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( driver.toUtf8().constData() ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "forms", nullptr, wkbPoint, nullptr );
      OGRFieldDefnH fd = OGR_Fld_Create( "v", static_cast<OGRFieldType>( fileType ) );
      OGR_L_CreateField( layer, fd, TRUE );
      OGR_Fld_Destroy( fd );
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldString( f, 0, inFile.toUtf8().constData() );
      OGR_F_SetGeometryDirectly( f, OGR_G_CreateGeometry( wkbPoint ) );
      OGR_G_SetPoint_2D( OGR_F_GetGeometryRef( f ), 0, 1, 2 );
      QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
      OGR_F_Destroy( f );
      GDALClose( ds );

      SkrWriteVerifier verifier( driver );
      verifier.setFieldNames( { QStringLiteral( "v" ) } );
      verifier.addFeature( 1, { given }, wkb( QStringLiteral( "POINT (1 2)" ) ) );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ) == agrees, qPrintable( difference ) );
      if ( !agrees )
        QVERIFY2( difference.contains( QStringLiteral( "field v holds" ) ), qPrintable( difference ) );
    }

    /**
     * The column a CSV file's geometry is read from (named WKT, or typed WKT by its .csvt) is
     * written by the driver from the geometry: it holds the geometry, whatever the layer read
     * in it before the geometry moved; a geometry that did not arrive is still found.
     */
    void csvGeometryColumnFollowsTheGeometry_data()
    {
      QTest::addColumn<QString>( "csvt" );
      QTest::addColumn<QString>( "column" );
      QTest::addColumn<QString>( "geometry" );
      QTest::addColumn<bool>( "agrees" );

      for ( const QString &csvt : { QString(), QStringLiteral( "WKT,Integer" ) } )
      {
        const QString typed = csvt.isEmpty() ? QStringLiteral( "named WKT" ) : QStringLiteral( "typed WKT" );
        QTest::newRow( qPrintable( typed + QStringLiteral( ", moved" ) ) ) << csvt << "POINT (1 2)" << "POINT (9 9)" << true;
        QTest::newRow( qPrintable( typed + QStringLiteral( ", as read" ) ) ) << csvt << "POINT (9 9)" << "POINT (9 9)" << true;
        QTest::newRow( qPrintable( typed + QStringLiteral( ", not moved" ) ) ) << csvt << "POINT (9 9)" << "POINT (1 2)" << false;
      }
    }

    void csvGeometryColumnFollowsTheGeometry()
    {
      QFETCH( QString, csvt );
      QFETCH( QString, column );
      QFETCH( QString, geometry );
      QFETCH( bool, agrees );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "moved.csv" ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      file.write( "WKT,id\n\"POINT (9 9)\",1\n" );
      file.close();
      if ( !csvt.isEmpty() )
      {
        QFile types( dir.filePath( QStringLiteral( "moved.csvt" ) ) );
        QVERIFY( types.open( QIODevice::WriteOnly ) );
        types.write( csvt.toUtf8() + '\n' );
      }
      SkrWriteVerifier verifier( QStringLiteral( "CSV" ) );
      verifier.setFieldNames( { QStringLiteral( "WKT" ), QStringLiteral( "id" ) } );
      verifier.addFeature( 1, { column, 1 }, wkb( geometry ) );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ) == agrees, qPrintable( difference ) );
      if ( !agrees )
        QVERIFY2( difference.contains( QStringLiteral( "reads back as (9 9) instead of (1 2)" ) ), qPrintable( difference ) );
    }

    /**
     * A CSV file reads every value back as text: a whole number, a 64-bit whole number, a
     * decimal number or a date given as OGR's own (as the writer hands them to the driver)
     * agrees with the text GDAL writes for it, and with another text of the same value; a
     * value one unit, one last digit or one day off is found. The file holds one feature whose
     * column v holds the text given.
     */
    void comparesValuesReadBackAsText_data()
    {
      QTest::addColumn<int>( "type" );
      QTest::addColumn<QString>( "inFile" );
      QTest::addColumn<QString>( "given" );
      QTest::addColumn<bool>( "agrees" );

      const int whole = OFTInteger;
      const int big = OFTInteger64;
      const int real = OFTReal;
      const int date = OFTDate;
      QTest::newRow( "integer" ) << whole << "7" << "7" << true;
      QTest::newRow( "integer, negative" ) << whole << "-12" << "-12" << true;
      QTest::newRow( "integer, one unit off" ) << whole << "8" << "7" << false;
      QTest::newRow( "integer, negative one unit off" ) << whole << "-11" << "-12" << false;
      QTest::newRow( "integer, another text of it" ) << whole << "+7" << "7" << true;
      QTest::newRow( "integer, as a decimal number" ) << whole << "7.5" << "7" << false;
      QTest::newRow( "64-bit integer" ) << big << "5000000000" << "5000000000" << true;
      QTest::newRow( "64-bit integer, one unit off" ) << big << "5000000001" << "5000000000" << false;
      QTest::newRow( "64-bit integer, nineteen digits" ) << big << "-9223372036854775807" << "-9223372036854775807" << true;
      QTest::newRow( "64-bit integer, nineteen digits, one unit off" ) << big << "9223372036854775806" << "9223372036854775807" << false;
      QTest::newRow( "real" ) << real << "323.832765" << "323.832765" << true;
      QTest::newRow( "real, last digit off" ) << real << "323.832766" << "323.832765" << false;
      QTest::newRow( "real, negative, last digit off" ) << real << "-0.000123457" << "-0.000123456" << false;
      QTest::newRow( "real, exponent" ) << real << "1e+20" << "1e20" << true;
      QTest::newRow( "real, exponent one off" ) << real << "1e+21" << "1e20" << false;
      QTest::newRow( "real, small" ) << real << "1.5e-07" << "0.00000015" << true;
      QTest::newRow( "real, fifteen digits of seventeen" ) << real << "0.3" << "0.30000000000000004" << true;
      QTest::newRow( "real, fifteen digits, last off" ) << real << "0.123456789012346" << "0.123456789012344" << false;
      QTest::newRow( "real, beyond a power of 22" ) << real << "1.25e+30" << "1.25e30" << true;
      QTest::newRow( "real, beyond a power of 22, last digit off" ) << real << "1.26e+30" << "1.25e30" << false;
      QTest::newRow( "date" ) << date << "2024/01/31" << "2024/01/31" << true;
      QTest::newRow( "date with hyphens" ) << date << "2024-01-31" << "2024/01/31" << true;
      QTest::newRow( "date, one day off" ) << date << "2024/01/30" << "2024/01/31" << false;
      QTest::newRow( "date, one month off" ) << date << "2024/02/29" << "2024/01/29" << false;
      QTest::newRow( "date, no date" ) << date << "2024/01/3x" << "2024/01/31" << false;
    }

    void comparesValuesReadBackAsText()
    {
      QFETCH( int, type );
      QFETCH( QString, inFile );
      QFETCH( QString, given );
      QFETCH( bool, agrees );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "values.csv" ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      file.write( "WKT,v\n\"POINT (1 2)\"," + inFile.toUtf8() + "\n" );
      file.close();

      // given as the writer gives it: an OGR feature of the field's type
      OGRFeatureDefnH defn = OGR_FD_Create( "values" );
      OGR_FD_Reference( defn );
      OGRFieldDefnH fd = OGR_Fld_Create( "v", static_cast<OGRFieldType>( type ) );
      OGR_FD_AddFieldDefn( defn, fd );
      OGR_Fld_Destroy( fd );
      OGRFeatureH f = OGR_F_Create( defn );
      OGR_F_SetFieldString( f, 0, given.toUtf8().constData() );
      OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( point, 0, 1, 2 );
      OGR_F_SetGeometryDirectly( f, point );
      SkrWriteVerifier verifier( QStringLiteral( "CSV" ) );
      verifier.addFeature( f );
      OGR_F_Destroy( f );
      OGR_FD_Release( defn );

      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ) == agrees, qPrintable( difference ) );
      if ( !agrees )
        QVERIFY2( difference.contains( QStringLiteral( "field v holds" ) ), qPrintable( difference ) );
    }

    /**
     * Points and lines read back from the text of a CSV file: within the fifteen significant
     * digits GDAL writes they agree, in z and m as well; a point moved beyond them, a z or m
     * value that did not arrive, another z, a line turned round (a line is no ring) are found.
     */
    void comparesGeometriesReadBackAsText_data()
    {
      QTest::addColumn<QString>( "inFile" );
      QTest::addColumn<QString>( "given" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as written" ) << "POINT (-118.711280865669 24.1495156863766)" << "POINT (-118.711280865669 24.1495156863766)" << "";
      QTest::newRow( "in fifteen digits" ) << "POINT (-118.711280865669 24.1495156863766)" << "POINT (-118.71128086566912 24.149515686376621)" << "";
      QTest::newRow( "x moved" ) << "POINT (-118.711280865669 24.1495156863766)" << "POINT (-118.711280864669 24.1495156863766)" << "reads back as (-118.711280865669 ";
      QTest::newRow( "y moved" ) << "POINT (-118.711280865669 24.1495156863766)" << "POINT (-118.711280865669 24.1495156853766)" << "point 1 of part 1 of its geometry reads back as";
      QTest::newRow( "z" ) << "POINT Z (1 2 3)" << "POINT Z (1 2 3)" << "";
      QTest::newRow( "z moved" ) << "POINT Z (1 2 3)" << "POINT Z (1 2 3.5)" << "reads back as (1 2 3) instead of (1 2 3.5)";
      QTest::newRow( "z lost" ) << "POINT (1 2)" << "POINT Z (1 2 3)" << "the z values of its geometry did not arrive";
      QTest::newRow( "m" ) << "POINT M (1 2 4)" << "POINT M (1 2 4)" << "";
      QTest::newRow( "m moved" ) << "POINT ZM (1 2 3 4)" << "POINT ZM (1 2 3 5)" << "reads back as (1 2 3 4) instead of (1 2 3 5)";
      QTest::newRow( "m lost" ) << "POINT Z (1 2 3)" << "POINT ZM (1 2 3 4)" << "the m values of its geometry did not arrive";
      QTest::newRow( "a point for a line" ) << "LINESTRING (1 2,3 4)" << "POINT (1 2)" << "reads back as a Line String instead of a Point";
      QTest::newRow( "line" ) << "LINESTRING Z (1.1 2 3,3.3 4 5,6 7.7 8)" << "LINESTRING Z (1.1 2 3,3.3 4 5,6 7.7 8)" << "";
      QTest::newRow( "line, in fifteen digits" ) << "LINESTRING (-118.711280865669 24.1495156863766,1 2)" << "LINESTRING (-118.71128086566912 24.149515686376621,1 2)" << "";
      QTest::newRow( "line, z moved" ) << "LINESTRING Z (1.1 2 3,3.3 4 5,6 7.7 8)" << "LINESTRING Z (1.1 2 3,3.3 4 5.5,6 7.7 8)" << "point 2 of part 1 of its geometry reads back as (3.2999999999999998 4 5) instead of (3.2999999999999998 4 5.5)";
      QTest::newRow( "line, turned round" ) << "LINESTRING (1 2,3 4,5 6)" << "LINESTRING (5 6,3 4,1 2)" << "point 1 of part 1 of its geometry reads back as (1 2) instead of (5 6)";
      QTest::newRow( "lines, the second moved" ) << "MULTILINESTRING ((1 2,3 4),(5 6,7 8))" << "MULTILINESTRING ((1 2,3 4),(5 6,7 8.5))" << "point 2 of part 2 of its geometry reads back as (7 8) instead of (7 8.5)";
    }

    void comparesGeometriesReadBackAsText()
    {
      QFETCH( QString, inFile );
      QFETCH( QString, given );
      QFETCH( QString, said );

      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "points.csv" ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      file.write( "WKT,id\n\"" + inFile.toUtf8() + "\",1\n" );
      file.close();
      SkrWriteVerifier verifier( QStringLiteral( "CSV" ) );
      verifier.setFieldNames( { QStringLiteral( "id" ) } );
      verifier.addFeature( 1, { 1 }, wkb( given ) );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ) == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    /**
     * Polygons read back from a shapefile, which turns its rings: a ring in either direction
     * agrees, the parts of a multipolygon as well; a moved point of a ring (an outer or an
     * inner one), a point too many, a lost z or m value are found.
     */
    void comparesShapefilePolygons_data()
    {
      QTest::addColumn<QString>( "inFile" );
      QTest::addColumn<QString>( "given" );
      QTest::addColumn<QString>( "said" );
      const QString square = QStringLiteral( "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))" );
      QTest::newRow( "as written" ) << square << square << "";
      QTest::newRow( "rings turned" ) << square << "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))" << "";
      QTest::newRow( "outer ring, a point moved" ) << square << "POLYGON ((0 0,10 0,10 10.5,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))"
          << "of part 1 of its geometry reads back as";
      QTest::newRow( "turned, a point moved" ) << square << "POLYGON ((0 0,0 10,10.5 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"
          << "of part 1 of its geometry reads back as";
      QTest::newRow( "inner ring, a point moved" ) << square << "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4.25,4 2,2 2))"
          << "of part 2 of its geometry reads back as";
      QTest::newRow( "a point too many" ) << square << "POLYGON ((0 0,10 0,10 5,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))"
          << "part 1 of its geometry reads back with 5 points instead of 6";
      QTest::newRow( "a ring too many" ) << "POLYGON ((0 0,10 0,10 10,0 10,0 0))" << square << "reads back with 1 parts or rings instead of 2";
      const QString two = QStringLiteral( "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),((20 0,30 0,30 10,20 10,20 0)))" );
      QTest::newRow( "multipolygon" ) << two << two << "";
      QTest::newRow( "multipolygon, turned" ) << two << "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0)),((20 0,20 10,30 10,30 0,20 0)))" << "";
      QTest::newRow( "multipolygon, a point moved" ) << two << "MULTIPOLYGON (((0 0,10 0,10 10,0 10,0 0)),((20 0,30 0,30 10,20 11,20 0)))"
          << "of part 2 of its geometry reads back as";
      QTest::newRow( "z" ) << "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))" << "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))" << "";
      QTest::newRow( "z, turned" ) << "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))" << "POLYGON Z ((0 0 1,10 10 3,10 0 2,0 0 1))" << "";
      QTest::newRow( "z moved" ) << "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))" << "POLYGON Z ((0 0 1,10 0 2,10 10 4,0 0 1))"
          << "of part 1 of its geometry reads back as";
      QTest::newRow( "z lost" ) << "POLYGON ((0 0,10 0,10 10,0 0))" << "POLYGON Z ((0 0 1,10 0 2,10 10 3,0 0 1))" << "the z values of its geometry did not arrive";
      QTest::newRow( "m lost" ) << "POLYGON ((0 0,10 0,10 10,0 0))" << "POLYGON M ((0 0 1,10 0 2,10 10 3,0 0 1))" << "the m values of its geometry did not arrive";
      QTest::newRow( "z and m lost" ) << "POLYGON ((0 0,10 0,10 10,0 0))" << "POLYGON ZM ((0 0 1 5,10 0 2 5,10 10 3 5,0 0 1 5))" << "did not arrive";
    }

    void comparesShapefilePolygons()
    {
      QFETCH( QString, inFile );
      QFETCH( QString, given );
      QFETCH( QString, said );

      // the file as GDAL writes it
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "polygons.shp" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      const QByteArray fileWkb = wkb( inFile );
      OGRGeometryH geometry = nullptr;
      QCOMPARE( OGR_G_CreateFromWkbEx( fileWkb.constData(), nullptr, &geometry, fileWkb.size() ), OGRERR_NONE );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "polygons", nullptr, OGR_G_GetGeometryType( geometry ), nullptr );
      OGRFieldDefnH fd = OGR_Fld_Create( "id", OFTInteger );
      OGR_L_CreateField( layer, fd, TRUE );
      OGR_Fld_Destroy( fd );
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldInteger( f, 0, 1 );
      OGR_F_SetGeometryDirectly( f, geometry );
      QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
      OGR_F_Destroy( f );
      GDALClose( ds );

      SkrWriteVerifier verifier( QStringLiteral( "ESRI Shapefile" ) );
      verifier.setFieldNames( { QStringLiteral( "id" ) } );
      verifier.addFeature( 1, { 1 }, wkb( given ) );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ) == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    //! A value a format cannot hold as it is given is refused as it is given; its twin is held.
    void saysWhatAFormatCannotHold_data()
    {
      QTest::addColumn<QString>( "driver" );
      QTest::addColumn<QVariant>( "value" );
      QTest::addColumn<bool>( "held" );
      QTest::newRow( "GML empty text" ) << "GML" << QVariant( QStringLiteral( "" ) ) << false;
      QTest::newRow( "GML text" ) << "GML" << QVariant( QStringLiteral( "a" ) ) << true;
      QTest::newRow( "GML NULL" ) << "GML" << QVariant( QVariant::String ) << true;
      QTest::newRow( "GeoJSON empty text" ) << "GeoJSON" << QVariant( QStringLiteral( "" ) ) << true;
      QTest::newRow( "shapefile empty text" ) << "ESRI Shapefile" << QVariant( QStringLiteral( "" ) ) << true;
    }

    void saysWhatAFormatCannotHold()
    {
      QFETCH( QString, driver );
      QFETCH( QVariant, value );
      QFETCH( bool, held );
      const QString reason = SkrWriteVerifier::cannotHold( driver, value );
      QVERIFY2( reason.isEmpty() == held, qPrintable( reason ) );
    }

    //! KML writes degrees of WGS 84: a geometry past longitude 180 or latitude 90 is refused as it is given, in degrees.
    void refusesWhatKmlWouldWrap_data()
    {
      QTest::addColumn<QString>( "wkt" );
      QTest::addColumn<int>( "epsg" );
      QTest::addColumn<bool>( "held" );
      QTest::newRow( "inside" ) << "LINESTRING (-180 -90,180 90)" << 4326 << true;
      QTest::newRow( "latitude 99" ) << "POINT (10 99)" << 4326 << false;
      QTest::newRow( "longitude 200" ) << "POINT (200 10)" << 4326 << false;
      QTest::newRow( "a line across 180" ) << "LINESTRING (170 1,190 2)" << 4326 << false;
      // past the bound by less than the digits the format writes: written as the bound, which reads back as it
      QTest::newRow( "longitude 180.00000000000006" ) << "POINT (180.00000000000006 10)" << 4326 << true;
      QTest::newRow( "longitude 180.000000005" ) << "POINT (180.000000005 10)" << 4326 << false;
      QTest::newRow( "Mercator, inside" ) << "POINT (1113194.9 1118890)" << 3857 << true;
      QTest::newRow( "ETRS89, latitude 95" ) << "POINT (10 95)" << 4258 << false;
    }

    void refusesWhatKmlWouldWrap()
    {
      QFETCH( QString, wkt );
      QFETCH( int, epsg );
      QFETCH( bool, held );
      OGRSpatialReferenceH given = OSRNewSpatialReference( nullptr );
      OGRSpatialReferenceH wgs84 = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( given, epsg );
      OSRImportFromEPSG( wgs84, 4326 );
      OSRSetAxisMappingStrategy( given, OAMS_TRADITIONAL_GIS_ORDER );
      OSRSetAxisMappingStrategy( wgs84, OAMS_TRADITIONAL_GIS_ORDER );
      CPLPushErrorHandler( CPLQuietErrorHandler );
      OGRCoordinateTransformationH toDegrees = epsg == 4326 ? nullptr : OCTNewCoordinateTransformation( given, wgs84 );
      CPLPopErrorHandler();
      QByteArray text = wkt.toUtf8();
      char *cursor = text.data();
      OGRGeometryH geometry = nullptr;
      QCOMPARE( OGR_G_CreateFromWkt( &cursor, nullptr, &geometry ), OGRERR_NONE );
      const int rules = SkrWriteVerifier::geometryRules( QStringLiteral( "KML" ) );
      const QString reason = SkrWriteVerifier::geometryRefusal( rules, geometry, QStringLiteral( "KML" ), toDegrees );
      OGR_G_DestroyGeometry( geometry );
      if ( toDegrees )
        OCTDestroyCoordinateTransformation( toDegrees );
      OSRDestroySpatialReference( given );
      OSRDestroySpatialReference( wgs84 );
      QVERIFY( rules & SkrWriteVerifier::DegreesBounded );
      QVERIFY2( reason.isEmpty() == held, qPrintable( reason ) );
      QVERIFY( SkrWriteVerifier::geometryRefusal( SkrWriteVerifier::geometryRules( QStringLiteral( "GeoJSON" ) ), nullptr, QStringLiteral( "GeoJSON" ) ).isEmpty() );
    }

    /**
     * What was kept of the features given is handed back as they were given, every kind of field
     * OGR has: written again, they agree with what was given; and the features that read back
     * otherwise are told one by one, the comparison going on past them, where every feature read
     * back can be paired with the one given in its place.
     */
    void handsBackWhatWasGivenAndTellsEachDifference()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "kinds.gpkg" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "kinds", nullptr, wkbPointM, nullptr );
      createFields( layer, { { "i", OFTInteger, OFSTNone }, { "b", OFTInteger, OFSTBoolean }, { "n", OFTInteger64, OFSTNone }, { "r", OFTReal, OFSTNone },
        { "s", OFTString, OFSTNone }, { "d", OFTDate, OFSTNone }, { "t", OFTDateTime, OFSTNone }, { "x", OFTBinary, OFSTNone },
        { "empty", OFTString, OFSTNone } } );
      SkrWriteVerifier verifier( QStringLiteral( "GPKG" ) );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      // four features; the file holds another value of the second and another point of the fourth
      for ( int k = 0; k < 4; ++k )
      {
        OGRFeatureH f = OGR_F_Create( defn );
        OGR_F_SetFieldInteger( f, 0, k );
        OGR_F_SetFieldInteger( f, 1, k % 2 );
        OGR_F_SetFieldInteger64( f, 2, 5000000000LL + k );
        OGR_F_SetFieldDouble( f, 3, k == 2 ? -0.5 : 1.25 * k );
        OGR_F_SetFieldString( f, 4, "\u00c9ischen" );
        OGR_F_SetFieldDateTimeEx( f, 5, 2020, 2, 29 - k, 0, 0, 0, 0 );
        OGR_F_SetFieldDateTimeEx( f, 6, 2020, 2, 29, 10, 30, 15.25f + k, 100 );
        const char bytes[] = { 0, 1, 2, char( k ) };
        OGR_F_SetFieldBinary( f, 7, 4, bytes );
        OGR_F_SetFieldNull( f, 8 );
        OGRGeometryH point = OGR_G_CreateGeometry( wkbPointM );
        OGR_G_SetPointM( point, 0, 6.1 + k, 49.6, k == 3 ? std::nan( "" ) : 2.0 );
        OGR_F_SetGeometryDirectly( f, point );
        QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
        if ( k == 1 )
          OGR_F_SetFieldInteger( f, 0, 100 );
        if ( k == 3 )
          OGR_G_SetPointM( OGR_F_GetGeometryRef( f ), 0, 6.1 + k, 49.7, std::nan( "" ) );
        verifier.addFeature( f );
        OGR_F_Destroy( f );
      }
      // the fields, for the layers written again
      OGR_FD_Reference( defn );
      GDALClose( ds );

      QString difference;
      std::vector<qint64> differing;
      QVERIFY( !verifier.verify( path, QStringLiteral( "kinds" ), &difference, &differing ) );
      QCOMPARE( differing, std::vector<qint64>( { 1, 3 } ) );
      QVERIFY2( difference.contains( QLatin1String( "number 2 written" ) ) && difference.contains( QLatin1String( "number 4 written" ) ), qPrintable( difference ) );
      // without the list, the first difference ends the comparison
      QVERIFY( !verifier.verify( path, QStringLiteral( "kinds" ), &difference ) );
      QVERIFY2( !difference.contains( QLatin1String( "number 4 written" ) ), qPrintable( difference ) );

      // handed back and written again: the file holds what was given, every value as it was
      auto writeAgain = [&]( const QString & name, const std::vector<qint64> &leftOut, SkrWriteVerifier * kept )
      {
        GDALDatasetH again = GDALCreate( GDALGetDriverByName( "GPKG" ), QFile::encodeName( dir.filePath( name ) ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
        OGRLayerH target = GDALDatasetCreateLayer( again, "kinds", nullptr, wkbPointM, nullptr );
        for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
          OGR_L_CreateField( target, OGR_FD_GetFieldDefn( defn, i ), FALSE );
        int handed = 0;
        const bool ok = verifier.replay( OGR_L_GetLayerDefn( target ), leftOut, [&]( OGRFeatureH f )
        {
          ++handed;
          if ( kept )
            kept->addFeature( f );
          return OGR_L_CreateFeature( target, f ) == OGRERR_NONE;
        } );
        GDALClose( again );
        return ok ? handed : -1;
      };
      QCOMPARE( writeAgain( QStringLiteral( "all.gpkg" ), {}, nullptr ), 4 );
      QVERIFY2( verifier.verify( dir.filePath( QStringLiteral( "all.gpkg" ) ), QStringLiteral( "kinds" ), &difference ), qPrintable( difference ) );
      // but for those two: a verifier of the same rules given those handed back agrees
      std::unique_ptr<SkrWriteVerifier> copy = verifier.emptyCopy();
      QCOMPARE( writeAgain( QStringLiteral( "agreeing.gpkg" ), { 1, 3 }, copy.get() ), 2 );
      QCOMPARE( copy->featureCount(), 2 );
      QVERIFY2( copy->verify( dir.filePath( QStringLiteral( "agreeing.gpkg" ) ), QStringLiteral( "kinds" ), &difference ), qPrintable( difference ) );
      // two features less than given: they cannot be told apart
      QVERIFY( !verifier.verify( dir.filePath( QStringLiteral( "agreeing.gpkg" ) ), QStringLiteral( "kinds" ), &difference, &differing ) );
      QVERIFY( differing.empty() );
      OGR_FD_Release( defn );
    }

    // GDAL's FlatGeobuf writer leaves out a feature without a geometry: it did not arrive
    void flatGeobufLeavesOutFeaturesWithoutGeometry()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "lines.fgb" ) );
      const QString layerName = writeWithGdal( path, QStringLiteral( "FlatGeobuf" ), QStringList() );
      QVERIFY( !layerName.isEmpty() );
      SkrWriteVerifier verifier( QStringLiteral( "FlatGeobuf" ) );
      verifier.setFieldNames( { QStringLiteral( "i" ), QStringLiteral( "r" ), QStringLiteral( "s" ) } );
      for ( const Row &row : rows() )
        verifier.addFeature( row.fid, row.values, wkb( row.wkt ) );
      QString difference;
      QVERIFY( !verifier.verify( path, layerName, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "feature 3 (number 3 written) did not arrive" ) ), qPrintable( difference ) );
    }

    /**
     * A FlatGeobuf file orders its features by place, and they are paired with those given by
     * their geometry. A tenth of 60,000 points lie on thirty places (200 features each, told
     * apart by their values alone: half of them by a number, all by a text); given in another
     * order than written, and more of them than the verifier keeps in memory, each pairs with
     * the one of its values. A value changed in one of them, a feature given that the file does
     * not hold and one it holds twice are found.
     */
    void pairsFeaturesOfOneGeometryByTheirValues_data()
    {
      QTest::addColumn<QString>( "fault" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as written" ) << "" << "";
      QTest::newRow( "a value" ) << "value" << "holds";
      QTest::newRow( "one given more" ) << "given more" << QStringLiteral( "(number %1 written) did not arrive" ).arg( POINTS + 1 );
      QTest::newRow( "one written twice" ) << "written twice" << "holds|was not written";
      QTest::newRow( "a place moved" ) << "moved" << "reads back as";
    }

    void pairsFeaturesOfOneGeometryByTheirValues()
    {
      QFETCH( QString, fault );
      QFETCH( QString, said );
      const int changed = 31230; // one of those on a shared place

      OGRFeatureDefnH defn = OGR_FD_Create( "points" );
      OGR_FD_Reference( defn );
      OGR_FD_SetGeomType( defn, wkbPoint );
      for ( const char *name : { "i", "r", "s" } )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( name, name[0] == 'i' ? OFTInteger : ( name[0] == 'r' ? OFTReal : OFTString ) );
        OGR_FD_AddFieldDefn( defn, fd );
        OGR_Fld_Destroy( fd );
      }
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "points.fgb" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "FlatGeobuf" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "points", nullptr, wkbPoint, nullptr );
      addFields( layer );
      QVector<int> written;
      for ( int k = 0; k < POINTS; ++k )
        written << k;
      if ( fault == QLatin1String( "written twice" ) )
        written << changed;
      for ( int k : qAsConst( written ) )
      {
        OGRFeatureH f = point( OGR_L_GetLayerDefn( layer ), k );
        if ( k == changed && fault == QLatin1String( "moved" ) )
          OGR_G_SetPoint_2D( OGR_F_GetGeometryRef( f ), 0, 0.5, -5 );
        QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
        OGR_F_Destroy( f );
      }
      GDALClose( ds );

      // given in another order than written
      QVector<int> given;
      for ( int k = 0; k < POINTS; ++k )
        given << k;
      std::shuffle( given.begin(), given.end(), std::mt19937( 7 ) );
      if ( fault == QLatin1String( "given more" ) )
        given << POINTS;
      SkrWriteVerifier verifier( QStringLiteral( "FlatGeobuf" ) );
      for ( int k : qAsConst( given ) )
      {
        OGRFeatureH f = point( defn, k );
        if ( k == changed && fault == QLatin1String( "value" ) )
          OGR_F_SetFieldString( f, 2, "changed" );
        verifier.addFeature( f );
        OGR_F_Destroy( f );
      }
      OGR_FD_Release( defn );

      QString difference;
      const bool agrees = verifier.verify( path, QString(), &difference );
      QVERIFY2( agrees == said.isEmpty(), qPrintable( difference ) );
      bool told = said.isEmpty();
      for ( const QString &saying : said.split( QLatin1Char( '|' ), Qt::SkipEmptyParts ) )
        told = told || difference.contains( saying );
      QVERIFY2( told, qPrintable( difference ) );
    }

    /**
     * Features of one geometry and the same values are interchangeable: each read back pairs
     * with the first of them given that is not paired yet, so that the one that did not arrive
     * is the last given.
     */
    void pairsTwinsInTheOrderGiven()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "twins.fgb" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "FlatGeobuf" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "twins", nullptr, wkbPoint, nullptr );
      addFields( layer );
      for ( int k : { 5, 5, 6 } )
      {
        OGRFeatureH f = point( OGR_L_GetLayerDefn( layer ), k );
        OGR_G_SetPoint_2D( OGR_F_GetGeometryRef( f ), 0, 1, 2 );
        QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
        OGR_F_Destroy( f );
      }
      GDALClose( ds );

      SkrWriteVerifier verifier( QStringLiteral( "FlatGeobuf" ) );
      verifier.setFieldNames( { QStringLiteral( "i" ), QStringLiteral( "r" ), QStringLiteral( "s" ) } );
      const QByteArray place = wkb( QStringLiteral( "POINT (1 2)" ) );
      for ( int k : { 6, 5, 5 } )
        verifier.addFeature( 10 + k, { k, k / 4.0, QStringLiteral( "p %1" ).arg( k ) }, place );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ), qPrintable( difference ) );
      for ( int k : { 5, 6 } )
        verifier.addFeature( 10 + k, { k, k / 4.0, QStringLiteral( "p %1" ).arg( k ) }, place );
      QVERIFY( !verifier.verify( path, QString(), &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "(number 4 written) did not arrive" ) ), qPrintable( difference ) );
    }

    /**
     * What is kept of each feature given comes back whole whatever its size: ids far from the
     * feature's number either way (pairing by id finds them), texts of hundreds and tens of
     * thousands of bytes, more than a hundred fields; a difference in the last field of the
     * feature of the largest id, or at the end of the longest text, is found and named.
     */
    void keepsFeaturesOfAnySize_data()
    {
      QTest::addColumn<QString>( "fault" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as written" ) << "" << "";
      QTest::newRow( "the last field" ) << "last field" << "feature 4611686018427387904: field f129 holds 129 instead of 130";
      QTest::newRow( "the end of a long text" ) << "long text" << "feature 7: field s holds";
    }

    void keepsFeaturesOfAnySize()
    {
      QFETCH( QString, fault );
      QFETCH( QString, said );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "Memory" ), "", 0, 0, 0, GDT_Unknown, nullptr );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "wide", nullptr, wkbPoint, nullptr );
      OGRFieldDefnH text = OGR_Fld_Create( "s", OFTString );
      OGR_L_CreateField( layer, text, TRUE );
      OGR_Fld_Destroy( text );
      for ( int i = 0; i < 130; ++i )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( QStringLiteral( "f%1" ).arg( i ).toUtf8().constData(), OFTInteger );
        OGR_L_CreateField( layer, fd, TRUE );
        OGR_Fld_Destroy( fd );
      }
      // given with ids a long way above and below their numbers (0, 1, 2)
      const qint64 ids[] = { Q_INT64_C( 4611686018427387904 ), 7, 1 };
      const QByteArray texts[] = { QByteArray( 300, 'a' ), QByteArray( 70000, 'b' ), QByteArray( "c" ) };
      SkrWriteVerifier verifier( QStringLiteral( "Memory" ) );
      verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      for ( int k = 0; k < 3; ++k )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGR_F_SetFID( f, ids[k] );
        OGR_F_SetFieldString( f, 0, texts[k].constData() );
        for ( int i = 0; i < 130; ++i )
          OGR_F_SetFieldInteger( f, i + 1, i + k );
        OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( point, 0, k, -k );
        OGR_F_SetGeometryDirectly( f, point );
        QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
        if ( k == 0 && fault == QLatin1String( "last field" ) )
          OGR_F_SetFieldInteger( f, 130, 130 );
        if ( k == 1 && fault == QLatin1String( "long text" ) )
          OGR_F_SetFieldString( f, 0, ( texts[k].left( texts[k].size() - 1 ) + 'x' ).constData() );
        verifier.addFeature( f );
        OGR_F_Destroy( f );
      }
      QString difference;
      const bool agrees = verifier.verify( layer, &difference );
      GDALClose( ds );
      QVERIFY2( agrees == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    // a commit that wrote some features of a layer: paired by feature id, the others left alone
    void pairsByFeatureId()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "lines.gpkg" ) );
      const QString layerName = writeWithGdal( path, QStringLiteral( "GPKG" ), QStringList() );
      QVERIFY( !layerName.isEmpty() );
      SkrWriteVerifier verifier( QStringLiteral( "GPKG" ) );
      verifier.setFieldNames( { QStringLiteral( "i" ), QStringLiteral( "r" ), QStringLiteral( "s" ) } );
      verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      verifier.setOtherFeaturesAllowed( true );
      const Row second = rows().at( 1 );
      verifier.addFeature( second.fid, second.values, wkb( second.wkt ) );
      QString difference;
      QVERIFY2( verifier.verify( path, layerName, &difference ), qPrintable( difference ) );

      // a feature that is not there
      verifier.addFeature( 9, second.values, wkb( second.wkt ) );
      QVERIFY( !verifier.verify( path, layerName, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "feature 9 did not arrive" ) ), qPrintable( difference ) );

      // every feature of the layer given: one more read back is a difference
      verifier.clear();
      verifier.setOtherFeaturesAllowed( false );
      verifier.addFeature( second.fid, second.values, wkb( second.wkt ) );
      QVERIFY( !verifier.verify( path, layerName, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "which was not written" ) ), qPrintable( difference ) );
    }

    // whole numbers in a column of decimal numbers come back exactly, or the difference is said
    void wholeNumbersComeBackExactly()
    {
      QTemporaryDir dir;
      const qlonglong values[] = { 4611686018427387904LL, 123456789012345LL };
      for ( int i = 0; i < 2; ++i )
      {
        // a text format writes reals with fifteen significant digits
        const QString path = dir.filePath( QStringLiteral( "big%1.csv" ).arg( i ) );
        GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "CSV" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
        QVERIFY( ds );
        OGRLayerH layer = GDALDatasetCreateLayer( ds, "big", nullptr, wkbNone, nullptr );
        OGRFieldDefnH fd = OGR_Fld_Create( "n", OFTReal );
        OGR_L_CreateField( layer, fd, TRUE );
        OGR_Fld_Destroy( fd );
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGR_F_SetFieldDouble( f, 0, static_cast<double>( values[i] ) );
        const OGRErr created = OGR_L_CreateFeature( layer, f );
        OGR_F_Destroy( f );
        GDALClose( ds );
        QCOMPARE( created, OGRERR_NONE );

        SkrWriteVerifier verifier( QStringLiteral( "CSV" ) );
        verifier.setFieldNames( { QStringLiteral( "n" ) } );
        verifier.setWholeNumbers( 0 );
        verifier.addFeature( 1, { values[i] }, QByteArray() );
        QString difference;
        // 2^62 comes back as 4.61168601842739e+18: a difference; fifteen digits come back whole
        QVERIFY2( verifier.verify( path, QString(), &difference ) == ( i == 1 ), qPrintable( difference ) );
        if ( i == 0 )
          QVERIFY2( difference.contains( QStringLiteral( "4611686018427387904" ) ), qPrintable( difference ) );
      }
    }

    // a value whose text the toolkit has none for (a date past the year 9999) is said all the same
    void saysValuesWithoutText()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "dates.gpkg" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "dates", nullptr, wkbNone, nullptr );
      for ( const char *name : { "at", "on" } )
      {
        OGRFieldDefnH fd = OGR_Fld_Create( name, qstrcmp( name, "at" ) == 0 ? OFTDateTime : OFTDate );
        OGR_L_CreateField( layer, fd, TRUE );
        OGR_Fld_Destroy( fd );
      }
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      const OGRErr created = OGR_L_CreateFeature( layer, f );
      OGR_F_Destroy( f );
      GDALClose( ds );
      QCOMPARE( created, OGRERR_NONE );

      const QDateTime farAt( QDate( 40000, 1, 1 ), QTime( 12, 30, 5 ), Qt::UTC );
      const QDate farOn( 40000, 3, 4 );
      QVERIFY( farAt.toString( Qt::ISODate ).isEmpty() ); // (what the message said before: nothing)
      for ( int field = 0; field < 2; ++field )
      {
        SkrWriteVerifier verifier( QStringLiteral( "GPKG" ) );
        verifier.setFieldNames( { field == 0 ? QStringLiteral( "at" ) : QStringLiteral( "on" ) } );
        verifier.addFeature( 1, { field == 0 ? QVariant( farAt ) : QVariant( farOn ) }, QByteArray() );
        QString difference;
        QVERIFY( !verifier.verify( path, QString(), &difference ) );
        const QString shown = field == 0 ? QStringLiteral( "instead of 40000-01-01 12:30:05" ) : QStringLiteral( "instead of 40000-03-04" );
        QVERIFY2( difference.contains( QStringLiteral( "holds NULL " ) + shown ), qPrintable( difference ) );
      }
    }

    /**
     * The features a provider's own connection reads back (libpq, SQLite) are compared as
     * those OGR reads: by id, only what was written (a change of some fields, of the values
     * alone), a text SQLite keeps as a number by that number; a value or a geometry that the
     * database changed, a feature that did not arrive or that was not deleted is found.
     */
    void comparesWhatAConnectionReadsBack_data()
    {
      QTest::addColumn<QVariant>( "storedName" );
      QTest::addColumn<QVariant>( "storedReal" );
      QTest::addColumn<QString>( "storedWkt" );
      QTest::addColumn<bool>( "extraFeature" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as written" ) << QVariant( QStringLiteral( "a" ) ) << QVariant( 1.5 ) << "POINT (1 2)" << false << "";
      QTest::newRow( "a text the database changed" ) << QVariant( QStringLiteral( "A" ) ) << QVariant( 1.5 ) << "POINT (1 2)" << false << "field name holds 'A' instead of 'a'";
      QTest::newRow( "a number the database rounded" ) << QVariant( QStringLiteral( "a" ) ) << QVariant( 2.0 ) << "POINT (1 2)" << false << "field r holds 2 instead of 1.5";
      QTest::newRow( "a moved geometry" ) << QVariant( QStringLiteral( "a" ) ) << QVariant( 1.5 ) << "POINT (1.5 2)" << false << "reads back as (1.5 2) instead of (1 2)";
      QTest::newRow( "a geometry lost" ) << QVariant( QStringLiteral( "a" ) ) << QVariant( 1.5 ) << "" << false << "its geometry (Point) did not arrive";
      QTest::newRow( "a deleted feature still there" ) << QVariant( QStringLiteral( "a" ) ) << QVariant( 1.5 ) << "POINT (1 2)" << true << "feature 9 reads back, which was not written";
    }

    void comparesWhatAConnectionReadsBack()
    {
      QFETCH( QVariant, storedName );
      QFETCH( QVariant, storedReal );
      QFETCH( QString, storedWkt );
      QFETCH( bool, extraFeature );
      QFETCH( QString, said );

      SkrWriteVerifier verifier( QStringLiteral( "PostgreSQL" ) );
      verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      verifier.setFieldNames( { QStringLiteral( "name" ), QStringLiteral( "r" ), QStringLiteral( "flag" ) } );
      verifier.setNumericTexts( 2 );
      // an added feature, a change of one value (its geometry and other values not written), a
      // text written into a column that keeps it as a number
      const std::unique_ptr<SkrGeometry> point( SkrGeometry::fromWkt( QStringLiteral( "POINT (1 2)" ) ) );
      verifier.addFeature( 1, { QStringLiteral( "a" ), 1.5, QVariant() }, point.get() );
      verifier.addValues( 2, { SkrWriteVerifier::unwritten(), 7.25, SkrWriteVerifier::unwritten() } );
      verifier.addValues( 3, { SkrWriteVerifier::unwritten(), SkrWriteVerifier::unwritten(), QStringLiteral( "1.0" ) } );

      Handed handed;
      // read back in another order, with the columns in another order and one more
      handed.names = QStringList { QStringLiteral( "id" ), QStringLiteral( "flag" ), QStringLiteral( "r" ), QStringLiteral( "name" ) };
      handed.features << Handed::Feature { 3, { 3, QStringLiteral( "1" ), 0.0, QStringLiteral( "x" ) }, QStringLiteral( "LINESTRING (0 0, 1 1)" ) };
      handed.features << Handed::Feature { 2, { 2, QVariant(), 7.25, QStringLiteral( "kept" ) }, QString() };
      handed.features << Handed::Feature { 1, { 1, QVariant(), storedReal, storedName }, storedWkt };
      if ( extraFeature )
        handed.features << Handed::Feature { 9, { 9, QVariant(), 1.0, QStringLiteral( "z" ) }, QString() };
      QString difference;
      const bool agrees = verifier.verify( handed, &difference );
      QVERIFY2( agrees == said.isEmpty(), qPrintable( difference ) );
      QVERIFY2( difference.contains( said ), qPrintable( difference ) );
      if ( !said.isEmpty() && !extraFeature )
        QVERIFY2( difference.startsWith( QStringLiteral( "feature 1:" ) ), qPrintable( difference ) );
    }

    //! A written feature that is not read back (the database dropped it) is a difference, as a text that reads as a number and came back as another.
    void findsWhatAConnectionDoesNotReadBack()
    {
      SkrWriteVerifier verifier( QStringLiteral( "SQLite" ) );
      verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      verifier.setFieldNames( { QStringLiteral( "flag" ) } );
      verifier.setNumericTexts( 0 );
      verifier.addValues( 1, { QStringLiteral( "2.5" ) } );
      verifier.addValues( 2, { QStringLiteral( "yes" ) } );
      Handed handed;
      handed.names = QStringList { QStringLiteral( "flag" ) };
      handed.features << Handed::Feature { 1, { 2.5 }, QString() };
      QString difference;
      QVERIFY( !verifier.verify( handed, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "feature 2 did not arrive" ) ), qPrintable( difference ) );

      Handed changed;
      changed.names = handed.names;
      changed.features << Handed::Feature { 1, { QStringLiteral( "2" ) }, QString() } << Handed::Feature { 2, { QStringLiteral( "yes" ) }, QString() };
      QVERIFY( !verifier.verify( changed, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "field flag holds '2' instead of '2.5'" ) ), qPrintable( difference ) );
    }

    //! What a provider read beforehand through its connection (one statement): paired by id, whatever their order; a failed read is the difference.
    void comparesAListReadBeforehand()
    {
      SkrWriteVerifier verifier( QStringLiteral( "PostgreSQL" ) );
      verifier.setPairing( SkrWriteVerifier::ByFeatureId );
      verifier.setFieldNames( { QStringLiteral( "n" ), QStringLiteral( "s" ) } );
      const QByteArray point = std::unique_ptr<SkrGeometry>( SkrGeometry::fromWkt( QStringLiteral( "POINT(1 2)" ) ) )->exportToIsoWkb();
      verifier.addFeature( 7, { 1, QStringLiteral( "a" ) }, point );
      verifier.addValues( 3, { SkrWriteVerifier::unwritten(), QStringLiteral( "b" ) } );

      SkrWriteVerifier::ReadBackList agrees( { QStringLiteral( "n" ), QStringLiteral( "s" ) } );
      agrees.add( 3, { 99, QStringLiteral( "b" ) }, QByteArray() );
      agrees.add( 7, { 1, QStringLiteral( "a" ) }, point );
      QString difference;
      QVERIFY2( verifier.verify( agrees, &difference ), qPrintable( difference ) );

      SkrWriteVerifier::ReadBackList moved( { QStringLiteral( "n" ), QStringLiteral( "s" ) } );
      moved.add( 3, { 99, QStringLiteral( "b" ) }, QByteArray() );
      moved.add( 7, { 1, QStringLiteral( "a" ) }, std::unique_ptr<SkrGeometry>( SkrGeometry::fromWkt( QStringLiteral( "POINT(1.5 2)" ) ) )->exportToIsoWkb() );
      QVERIFY( !verifier.verify( moved, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "7" ) ), qPrintable( difference ) );

      SkrWriteVerifier::ReadBackList failed( { QStringLiteral( "n" ), QStringLiteral( "s" ) } );
      failed.add( 3, { 99, QStringLiteral( "b" ) }, QByteArray() );
      failed.setError( QStringLiteral( "the connection was lost" ) );
      QVERIFY( !verifier.verify( failed, &difference ) );
      QVERIFY2( difference.contains( QStringLiteral( "the connection was lost" ) ), qPrintable( difference ) );
    }
};

SKERRY_TEST_MAIN( TestSkrWriteVerifier )
#include "testskrwriteverifier.moc"
