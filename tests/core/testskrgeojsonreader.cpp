#include "skrtestutils.h"

#include "skrgeojsonreader.h"
#include "skrwriteverifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <string>

// A GeoJSON file the program wrote is read back straight from the file where it holds only what
// that reading knows: what it reads must be what GDAL reads, and anything else must be left to
// GDAL, whose reading decides.
class TestSkrGeoJsonReader : public QObject
{
    Q_OBJECT

  private:
    //! \a text with single quotes for double ones (the texts below are easier to read so).
    static QByteArray json( const char *text )
    {
      return QByteArray( text ).replace( '\'', '"' );
    }

    static QString write( const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral( "t.geojson" ) )
    {
      const QString path = dir.filePath( name );
      QFile file( path );
      if ( !file.open( QIODevice::WriteOnly ) || file.write( bytes ) != bytes.size() )
        return QString();
      return path;
    }

    //! Whether \a value, read by the reader, is what GDAL reads of field \a index of \a feature; else why not.
    static QString sameAsGdal( const SkrGeoJsonReader::Value &value, OGRFeatureH feature, int index )
    {
      using Value = SkrGeoJsonReader::Value;
      const bool gdalNull = index < 0 || !OGR_F_IsFieldSetAndNotNull( feature, index );
      if ( value.kind == Value::Missing || value.kind == Value::Null )
        return gdalNull ? QString() : QStringLiteral( "GDAL reads %1 for NULL" ).arg( OGR_F_GetFieldAsString( feature, index ) );
      if ( gdalNull )
        return QStringLiteral( "GDAL reads NULL" );
      const OGRFieldType type = OGR_Fld_GetType( OGR_F_GetFieldDefnRef( feature, index ) );
      switch ( value.kind )
      {
        case Value::True:
        case Value::False:
          return type == OFTInteger && OGR_F_GetFieldAsInteger( feature, index ) == ( value.kind == Value::True ? 1 : 0 ) ? QString() : QStringLiteral( "another boolean" );
        case Value::Integer:
          if ( type == OFTInteger || type == OFTInteger64 )
            return OGR_F_GetFieldAsInteger64( feature, index ) == value.integer ? QString() : QStringLiteral( "another integer" );
          return OGR_F_GetFieldAsDouble( feature, index ) == value.real ? QString() : QStringLiteral( "another number" );
        case Value::Real:
          return type == OFTReal && OGR_F_GetFieldAsDouble( feature, index ) == value.real ? QString() : QStringLiteral( "another real" );
        case Value::String:
          return std::string( OGR_F_GetFieldAsString( feature, index ) ) == std::string( value.text ) ? QString() : QStringLiteral( "another text: %1" ).arg( OGR_F_GetFieldAsString( feature, index ) );
        default:
          return QStringLiteral( "a kind of its own" );
      }
    }

  private slots:
    void initTestCase()
    {
      GDALAllRegister();
    }

    void readsAsGdalDoes_data()
    {
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<bool>( "supported" );

      const char *const head = "{'type':'FeatureCollection','features':[";
      auto collection = [head]( const char *features ) { return json( head ) + json( features ) + "]}"; };

      // what it reads: the same as GDAL, value by value and byte by byte of the geometry
      QTest::newRow( "values" ) << collection( "{'type':'Feature','properties':{'i':1,'r':0.30000000000000004,'s':'a','b':true,'n':null},'geometry':{'type':'Point','coordinates':[6.1,49.6]}},"
                                               "{'type':'Feature','properties':{'i':-2,'r':-1e-5,'s':'\\u00c9ischen \\ud83d\\ude00 \\n\\\"\\\\\\/','b':false},'geometry':null},"
                                               "{'type':'Feature','properties':{'i':9007199254740993,'r':1E3,'s':'','b':true,'n':null},'geometry':{'type':'Point','coordinates':[-0.0,1e-300]}}" )
                                << true;
      QTest::newRow( "geometries" ) << collection( "{'type':'Feature','properties':{'i':1},'geometry':{'type':'LineString','coordinates':[[1,2],[3.5,4.25]]}},"
                                                   "{'type':'Feature','properties':{'i':2},'geometry':{'type':'Polygon','coordinates':[[[0,0],[10,0],[10,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]]}},"
                                                   "{'type':'Feature','properties':{'i':3},'geometry':{'type':'MultiPoint','coordinates':[[1,2],[3,4]]}},"
                                                   "{'type':'Feature','properties':{'i':4},'geometry':{'type':'MultiLineString','coordinates':[[[1,2],[3,4]],[[5,6],[7,8],[9,10]]]}},"
                                                   "{'type':'Feature','properties':{'i':5},'geometry':{'type':'MultiPolygon','coordinates':[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6],[5,5]]]]}},"
                                                   "{'type':'Feature','properties':{'i':6},'geometry':{'type':'GeometryCollection','geometries':[{'type':'Point','coordinates':[1,2]},{'type':'LineString','coordinates':[[1,2],[3,4]]}]}},"
                                                   "{'type':'Feature','properties':{'i':7},'geometry':{'type':'LineString','coordinates':[[1,2,3],[4,5,6]]}},"
                                                   "{'type':'Feature','properties':{'i':8},'geometry':{'type':'MultiPolygon','coordinates':[[[[0,0,1],[1,0,2],[1,1,3],[0,0,1]]]]}},"
                                                   "{'type':'Feature','geometry':{'type':'Point','coordinates':[1,2,3]},'properties':null}" )
                                    << true;
      QTest::newRow( "members as GDAL writes them" ) << json( "{\n'type': 'FeatureCollection',\n'name': 'lines',\n'crs': { 'type': 'name', 'properties': { 'name': 'urn:ogc:def:crs:EPSG::3857' } },\n"
                                                              "'bbox': [1, 2, 3, 4],\n'features': [\n{ 'type': 'Feature', 'bbox': [1, 2, 1, 2], 'properties': { 'i': 1, 'other': [1, {'a': 2}] }, 'geometry': { 'type': 'Point', 'coordinates': [ 1.0, 2.0 ] } }\n],\n'bbox': [1, 2, 3, 4]\n}\n" )
                                                     << true;
      QTest::newRow( "no features" ) << json( "{'type':'FeatureCollection','features':[]}" ) << true;

      // what it leaves to GDAL
      QTest::newRow( "feature id" ) << collection( "{'type':'Feature','id':7,'properties':{'i':1},'geometry':null}" ) << false;
      QTest::newRow( "list value" ) << collection( "{'type':'Feature','properties':{'i':[1,2]},'geometry':null}" ) << false;
      QTest::newRow( "object value" ) << collection( "{'type':'Feature','properties':{'s':{'a':1}},'geometry':null}" ) << false;
      QTest::newRow( "NaN" ) << collection( "{'type':'Feature','properties':{'r':NaN},'geometry':null}" ) << false;
      QTest::newRow( "number JSON has not" ) << collection( "{'type':'Feature','properties':{'r':.5},'geometry':null}" ) << false;
      QTest::newRow( "integer beyond 64 bits" ) << collection( "{'type':'Feature','properties':{'i':92233720368547758070},'geometry':null}" ) << false;
      QTest::newRow( "field in another case" ) << collection( "{'type':'Feature','properties':{'I':1},'geometry':null}" ) << false;
      QTest::newRow( "field twice" ) << collection( "{'type':'Feature','properties':{'i':1,'i':2},'geometry':null}" ) << false;
      QTest::newRow( "NUL in a text" ) << collection( "{'type':'Feature','properties':{'s':'a\\u0000b'},'geometry':null}" ) << false;
      QTest::newRow( "lone surrogate" ) << collection( "{'type':'Feature','properties':{'s':'a\\ud83d'},'geometry':null}" ) << false;
      QTest::newRow( "four numbers" ) << collection( "{'type':'Feature','properties':{},'geometry':{'type':'Point','coordinates':[1,2,3,4]}}" ) << false;
      QTest::newRow( "mixed dimensions" ) << collection( "{'type':'Feature','properties':{},'geometry':{'type':'LineString','coordinates':[[1,2,3],[4,5]]}}" ) << false;
      QTest::newRow( "empty geometry" ) << collection( "{'type':'Feature','properties':{},'geometry':{'type':'LineString','coordinates':[]}}" ) << false;
      QTest::newRow( "type after coordinates" ) << collection( "{'type':'Feature','properties':{},'geometry':{'coordinates':[1,2],'type':'Point'}}" ) << false;
      QTest::newRow( "geometry type in another case" ) << collection( "{'type':'Feature','properties':{},'geometry':{'type':'point','coordinates':[1,2]}}" ) << false;
      QTest::newRow( "crs by link" ) << json( "{'type':'FeatureCollection','crs':{'type':'link','properties':{'href':'x'}},'features':[]}" ) << false;
      QTest::newRow( "member of its own" ) << json( "{'type':'FeatureCollection','features':[],'extra':1}" ) << false;
      QTest::newRow( "type after features" ) << json( "{'features':[],'type':'FeatureCollection'}" ) << false;
      QTest::newRow( "data after the end" ) << json( "{'type':'FeatureCollection','features':[]} x" ) << false;
      QTest::newRow( "not JSON" ) << collection( "{'type':'Feature' 'properties':{},'geometry':null}" ) << false;
      QTest::newRow( "cut off" ) << json( "{'type':'FeatureCollection','features':[{'type':'Feature','properties':{'i':1}" ) << false;
      QTest::newRow( "control character in a text" ) << collection( "{'type':'Feature','properties':{'s':'a\tb'},'geometry':null}" ) << false;
      QTest::newRow( "a single feature" ) << json( "{'type':'Feature','properties':{'i':1},'geometry':null}" ) << false;
    }

    void readsAsGdalDoes()
    {
      QFETCH( QByteArray, text );
      QFETCH( bool, supported );
      QTemporaryDir dir;
      const QString path = write( dir, text );
      QVERIFY( !path.isEmpty() );
      const QStringList fields { QStringLiteral( "i" ), QStringLiteral( "r" ), QStringLiteral( "s" ), QStringLiteral( "b" ), QStringLiteral( "n" ) };
      SkrGeoJsonReader reader( path, fields );
      if ( !supported )
      {
        QVERIFY( SkrTestUtils::readsUnsupported( reader ) );
        return;
      }
      QVERIFY( reader.start() );

      const char *const options[] = { "DATE_AS_STRING=YES", nullptr };
      GDALDatasetH dataset = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options, nullptr );
      QVERIFY( dataset );
      OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
      QVERIFY( layer );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      int count = 0;
      while ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
      {
        const bool read = reader.next();
        QString difference = read ? QString() : QStringLiteral( "the reader ends before GDAL" );
        for ( int i = 0; read && difference.isEmpty() && i < fields.size(); ++i )
        {
          const QString why = sameAsGdal( reader.values().at( static_cast<size_t>( i ) ), feature, OGR_FD_GetFieldIndex( defn, fields.at( i ).toUtf8().constData() ) );
          if ( !why.isEmpty() )
            difference = QStringLiteral( "field %1: %2" ).arg( fields.at( i ), why );
        }
        if ( read && difference.isEmpty() && SkrTestUtils::isoWkb( OGR_F_GetGeometryRef( feature ) ).toStdString() != reader.wkb() )
          difference = QStringLiteral( "another geometry" );
        OGR_F_Destroy( feature );
        QVERIFY2( difference.isEmpty(), qPrintable( QStringLiteral( "feature %1: %2" ).arg( count + 1 ).arg( difference ) ) );
        ++count;
      }
      GDALClose( dataset );
      QVERIFY( !reader.next() );
      QVERIFY( reader.atEnd() );
      if ( QByteArray( QTest::currentDataTag() ) == "members as GDAL writes them" )
        QCOMPARE( reader.crsName(), QStringLiteral( "urn:ogc:def:crs:EPSG::3857" ) );
    }

    /**
     * The verifier reads a GeoJSON file itself only where that reading agrees with GDAL's: a
     * file it cannot read so, or that holds other values than those given, is read by GDAL,
     * and what GDAL reads decides.
     */
    void verifierLeavesToGdalWhatItCannotTell_data()
    {
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<bool>( "agrees" );
      QTest::addColumn<QString>( "said" );
      //! The value of n given for the second feature
      QTest::addColumn<QVariant>( "second" );

      const char *const head = "{'type':'FeatureCollection','features':[";
      auto collection = [head]( const char *first, const char *second )
      {
        return json( head ) + json( "{'type':'Feature','properties':" ) + json( first ) + json( ",'geometry':{'type':'Point','coordinates':[6.1,49.6]}}," )
               + json( "{'type':'Feature','properties':" ) + json( second ) + json( ",'geometry':{'type':'LineString','coordinates':[[1,2],[3.5,4.25]]}}]}" );
      };
      QTest::newRow( "as given" ) << collection( "{'n':9007199254740993,'r':0.30000000000000004,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b','d':null}" ) << true << QString() << QVariant( qlonglong( 2 ) );
      QTest::newRow( "as given, printed as GDAL does" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ) << true << QString() << QVariant( qlonglong( 2 ) );
      // GDAL's reading agrees where the verifier's own does not know the form
      QTest::newRow( "with ids" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ).replace( "'Feature',", "'Feature','id':1," ) << true << QString() << QVariant( qlonglong( 2 ) );
      QTest::newRow( "a value one off" ) << collection( "{'n':9007199254740992,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ) << false << QStringLiteral( "field n holds" ) << QVariant( qlonglong( 2 ) );
      QTest::newRow( "another date" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-30'}", "{'n':2,'r':2.5,'s':'b'}" ) << false << QStringLiteral( "field d holds" ) << QVariant( qlonglong( 2 ) );
      QTest::newRow( "another text" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'A','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ) << false << QStringLiteral( "field s holds" ) << QVariant( qlonglong( 2 ) );
      // GDAL reads the field as reals, which do not hold the whole number given
      QTest::newRow( "whole number among reals" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2.5,'r':2.5,'s':'b'}" ) << false << QStringLiteral( "field n holds" ) << QVariant( 2.5 );
      // a property twice: GDAL reads the last
      QTest::newRow( "a value twice" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','s':'z','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ) << false << QStringLiteral( "field s holds" ) << QVariant( qlonglong( 2 ) );
      QTest::newRow( "a point moved" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ).replace( "4.25", "4.26" ) << false << QStringLiteral( "point 2 of part 1" ) << QVariant( qlonglong( 2 ) );
      QTest::newRow( "z added" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ).replace( "[6.1,49.6]", "[6.1,49.6,5]" ) << false << QString() << QVariant( qlonglong( 2 ) );
      QTest::newRow( "a feature lost" ) << json( head ) + json( "{'type':'Feature','properties':{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'},'geometry':{'type':'Point','coordinates':[6.1,49.6]}}]}" ) << false << QStringLiteral( "1 of the 2 features" ) << QVariant( qlonglong( 2 ) );
      QTest::newRow( "data after the end" ) << collection( "{'n':9007199254740993,'r':0.3,'s':'a','d':'2024-01-31'}", "{'n':2,'r':2.5,'s':'b'}" ) + "x" << false << QString() << QVariant( qlonglong( 2 ) );
    }

    void verifierLeavesToGdalWhatItCannotTell()
    {
      QFETCH( QByteArray, text );
      QFETCH( bool, agrees );
      QFETCH( QString, said );
      QFETCH( QVariant, second );
      QTemporaryDir dir;
      const QString path = write( dir, text );
      QVERIFY( !path.isEmpty() );

      SkrWriteVerifier verifier( QStringLiteral( "GeoJSON" ) );
      verifier.setSpatialReference( QStringLiteral( "EPSG:4326" ) );
      verifier.setFieldNames( { QStringLiteral( "n" ), QStringLiteral( "r" ), QStringLiteral( "s" ), QStringLiteral( "d" ) } );
      verifier.addFeature( 1, { qlonglong( 9007199254740993LL ), 0.1 + 0.2, QStringLiteral( "a" ), QDate( 2024, 1, 31 ) }, SkrTestUtils::isoWkbOfWkt( "POINT (6.1 49.6)" ) );
      verifier.addFeature( 2, { second, 2.5, QStringLiteral( "b" ), QVariant( QVariant::Date ) }, SkrTestUtils::isoWkbOfWkt( "LINESTRING (1 2,3.5 4.25)" ) );
      QString difference;
      const bool same = verifier.verify( path, QString(), &difference );
      QVERIFY2( same == agrees, qPrintable( difference ) );
      if ( !said.isEmpty() )
        QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    // A file longer than what the reader holds at once, read whole; cut short by another
    // process while it is read, it is found other than it was, never a fault of the process
    void readsThroughAWindowOfTheFile()
    {
      QTemporaryDir dir;
      QByteArray text( "{\n\"type\": \"FeatureCollection\",\n\"features\": [\n" );
      const int count = 300000;
      for ( int i = 0; i < count; ++i )
        text += QByteArray( i ? ",\n" : "" ) + "{ \"type\": \"Feature\", \"properties\": { \"i\": " + QByteArray::number( i )
                + ", \"s\": \"abcdefghijklmnopqrstuvwxyz\" }, \"geometry\": { \"type\": \"Point\", \"coordinates\": [ 1.5, 2.5 ] } }";
      text += "\n]\n}\n";
      QVERIFY( text.size() > 2 * ( 16 << 20 ) );
      const QString path = dir.filePath( QStringLiteral( "t.geojson" ) );
      {
        QFile file( path );
        QVERIFY( file.open( QIODevice::WriteOnly ) && file.write( text ) == text.size() );
      }
      {
        SkrGeoJsonReader reader( path, QStringList() << QStringLiteral( "i" ) << QStringLiteral( "s" ) );
        QVERIFY( reader.start() );
        int read = 0;
        while ( reader.next() )
          ++read;
        QVERIFY( reader.atEnd() );
        QCOMPARE( read, count );
      }
      SkrGeoJsonReader reader( path, QStringList() << QStringLiteral( "i" ) << QStringLiteral( "s" ) );
      QVERIFY( reader.start() );
      QVERIFY( reader.next() );
      QVERIFY( QFile::resize( path, 18 << 20 ) );
      while ( reader.next() )
        ;
      QVERIFY( !reader.atEnd() );
      QVERIFY( reader.unsupported() );
    }
};

SKERRY_TEST_MAIN( TestSkrGeoJsonReader )
#include "testskrgeojsonreader.moc"
