/*
 * Writes vector data sets into a temporary directory through the file writer and the layer import,
 * then checks them by reading the results with GDAL's own C API or by comparing file names and
 * bytes. Reading back through GDAL keeps a fault in the library's own reader from hiding one in
 * its writer. Most cases follow one path: build fields and features or a memory layer, write, let
 * the writer go out of scope so that the file is complete, and only then open it. Refusals are
 * tested as closely as successes: the error code, the wording of the message, and the directory
 * left as it was. The test directory is replaced before each test, so file names may repeat
 * between tests but build up within one.
 */
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skrproviderregistry.h"
#include "skrtestutils.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayerimport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <memory>

namespace
{
  //! An OGR data set opened for reading, closed at scope exit.
  struct OgrReader
  {
    // Leaves both handles null when the path cannot be opened, and the layer alone null when the
    // data set has no layers. Nothing is reported here, so a test should check the layer before it
    // uses the other members, which pass it straight to OGR. Only the first layer is taken; others
    // must be fetched by name from the data set.
    explicit OgrReader( const QString &path )
    {
      // Passing no list of allowed drivers lets GDAL try each registered vector driver, so the
      // format is recognised from the file itself and not from what the test meant to write. This
      // needs the registration done in initTestCase(). The file name goes through
      // QFile::encodeName() so that GDAL gets the same bytes Qt used for the file.
      dataset = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      if ( dataset && GDALDatasetGetLayerCount( dataset ) > 0 )
        layer = GDALDatasetGetLayer( dataset, 0 );
    }
    ~OgrReader()
    {
      // The layer handle belongs to the data set and is released with it, so the data set is the
      // one thing to close. Features read from the layer are owned by the test and have to be
      // destroyed before this runs.
      if ( dataset )
        GDALClose( dataset );
    }
    // A copy would hold the same data set handle, and both destructors would close it.
    OgrReader( const OgrReader & ) = delete;
    OgrReader &operator=( const OgrReader & ) = delete;

    // Borrowed from the layer: the definition must not be released by the caller, and it is valid
    // only as long as the reader is open.
    OGRFeatureDefnH defn() const { return OGR_L_GetLayerDefn( layer ); }
    // Gives -1 when there is no such field. OGR compares names without regard to case, so finding
    // a field this way does not prove how the case of its name was written.
    int fieldIndex( const char *name ) const { return OGR_FD_GetFieldIndex( defn(), name ); }
    // The index has to be one that exists in the layer, so tests check the result of fieldIndex()
    // for -1 before they pass it on.
    OGRFieldType fieldType( int index ) const { return OGR_Fld_GetType( OGR_FD_GetFieldDefn( defn(), index ) ); }
    QString fieldName( int index ) const { return QString::fromUtf8( OGR_Fld_GetNameRef( OGR_FD_GetFieldDefn( defn(), index ) ) ); }
    //! The EPSG code OGR finds for the layer's reference system; 0 when none.
    int epsg() const
    {
      // This handle belongs to the layer. It is null for a layer written without a reference
      // system, which is reported as 0.
      OGRSpatialReferenceH srs = OGR_L_GetSpatialRef( layer );
      if ( !srs )
        return 0;
      // Identifying the EPSG code may add authority nodes to the object, so the work is done on a
      // clone and the layer's own reference system stays unchanged. The clone is ours and is
      // destroyed below.
      OGRSpatialReferenceH clone = OSRClone( srs );
      OSRAutoIdentifyEPSG( clone );
      // A null key asks for the code of the whole system and not of one of its parts. The text
      // belongs to the clone, so it is turned into a number before the clone is destroyed. If the
      // identification found nothing, the code is null and the result 0, the same as for no system
      // at all.
      const char *code = OSRGetAuthorityCode( clone, nullptr );
      const int result = code ? QByteArray( code ).toInt() : 0;
      OSRDestroySpatialReference( clone );
      return result;
    }
    QStringList tables() const
    {
      // Lists the tables of an SQLite based file, including those that are not exposed as layers,
      // by querying SQLite's own catalogue. A data set on which the query gives no result set
      // yields an empty list.
      QStringList names;
      OGRLayerH result = GDALDatasetExecuteSQL( dataset, "SELECT name FROM sqlite_master WHERE type='table'", nullptr, nullptr );
      if ( !result )
        return names;
      while ( OGRFeatureH f = OGR_L_GetNextFeature( result ) )
      {
        // The text is owned by the feature, so it is copied into a QString before the feature is
        // destroyed.
        names << QString::fromUtf8( OGR_F_GetFieldAsString( f, 0 ) );
        OGR_F_Destroy( f );
      }
      // A result set has to go back to the data set that made it, and before that data set is
      // closed.
      GDALDatasetReleaseResultSet( dataset, result );
      return names;
    }

    // Null from the start, so that the destructor has nothing to close when opening failed.
    GDALDatasetH dataset = nullptr;
    OGRLayerH layer = nullptr;
  };

  //! A feature with a geometry from \a wkt and the given attributes (by field index).
  SkrFeature makeFeature( SkrFeatureId id, const QString &wkt, const QVariantList &values )
  {
    // An empty WKT leaves the feature with no geometry at all, which is how tests make features
    // without one. The position in the value list becomes the field index: { 7, QVariant() } sets
    // field 0 to 7 and field 1 to NULL.
    SkrFeature f( id );
    if ( !wkt.isEmpty() )
      f.setGeometry( SkrGeometry::fromWkt( wkt ) );
    for ( int i = 0; i < values.size(); ++i )
      f.addAttribute( i, values.at( i ) );
    return f;
  }

  SkrCoordinateReferenceSystem crs( const QString &definition )
  {
    // The result of parsing is not looked at here, so a caller that depends on the definition
    // being understood has to ask isValid() on what it gets back, as writesAndReadsBack() does.
    SkrCoordinateReferenceSystem c;
    c.createFromUserInput( definition );
    return c;
  }

  QStringList filesIn( const QString &dir )
  {
    // Folders and hidden entries are listed too, so that a temporary folder or a hidden work file
    // left behind by a write shows up when tests compare the directory before and after. Only the
    // two dot entries are left out.
    return QDir( dir ).entryList( QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name );
  }

  //! The bytes of every file in \a dir, by name (a folder's as empty: null).
  QMap<QString, QByteArray> bytesIn( const QString &dir )
  {
    // The keys are every name in the directory, so comparing two of these maps detects files added
    // and removed as well as changed contents. An entry that cannot be opened gets a null value,
    // which compares equal to that of an empty file.
    QMap<QString, QByteArray> bytes;
    for ( const QString &name : filesIn( dir ) )
    {
      QFile file( QDir( dir ).filePath( name ) );
      bytes.insert( name, file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray() );
    }
    return bytes;
  }
}

// Qt Test runs a slot once for each row of the slot of the same name ending in _data, and calls
// init() before each of those runs, so rows do not see each other's files. A check that fails
// returns from the slot at once; handles and objects that must be released in that case are
// therefore best held by scoped owners.
class TestSkrVectorFileWriter : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void writesAndReadsBack_data();
    void writesAndReadsBack();
    void writes25DGeometries();
    void writesSpatiaLite();
    void writesShapefileEncoding();
    void replacesExistingOutput();
    void creationErrors_data();
    void creationErrors();
    void featureErrors();
    void writesEachFeatureAsItsOwn_data();
    void writesEachFeatureAsItsOwn();
    void keepsFidAttributes();
    void copiesShareTheDataSet();
    void deleteShapeFile();
    void driverListsAndFilters();

    void writesLayer();
    void writesLayerErrors();
    void writesLayerMeasures();
    void writesWhatAMemoryLayerCarriesOrSaysSo();
    void refusalsSayWhatWasLeft_data();
    void refusalsSayWhatWasLeft();
    void saysFieldsWrittenUnderOtherNames_data();
    void saysFieldsWrittenUnderOtherNames();
    void importErrors();
    void importsLayer();
    void replacesOnlyItsOwnFiles_data();
    void replacesOnlyItsOwnFiles();
    void leavesTheFilesOfOtherDataSets_data();
    void leavesTheFilesOfOtherDataSets();
    void answersForEachFeatureInTheFormatsForms_data();
    void answersForEachFeatureInTheFormatsForms();
    void savesDatesAndTimesInTheFormatsForms_data();
    void savesDatesAndTimesInTheFormatsForms();

  private:
    /**
     * A memory layer "Point?crs=epsg:4326&field=name:string(20)&field=n:integer" with a
     * point per entry of \a points (x y), named by \a names; \a ids receives the feature ids by name.
     */
    static SkrVectorLayer *pointLayer( const QStringList &points, const QStringList &names, QMap<QString, SkrFeatureId> &ids );

    // Owns the directory that the current test writes to. Replacing it deletes the previous
    // directory with everything in it, so no path may be kept from one test to the next.
    std::unique_ptr<QTemporaryDir> mDir;
};

// The caller owns the layer. The two lists must be equally long, because names are looked up by
// the position of the point. Field n receives that position: for the points "10 50" and "0 0" the
// features carry 0 and 1. The id map is added to and not cleared, and an entry with a name already
// in it is replaced.
SkrVectorLayer *TestSkrVectorFileWriter::pointLayer( const QStringList &points, const QStringList &names, QMap<QString, SkrFeatureId> &ids )
{
  auto *layer = new SkrVectorLayer( "Point?crs=epsg:4326&field=name:string(20)&field=n:integer", "points", "memory", false );
  // An invalid layer is handed back as it is, so that the calling test fails on its own isValid()
  // check instead of on a null provider here.
  if ( !layer->isValid() )
    return layer;
  SkrFeatureList features;
  for ( int i = 0; i < points.size(); ++i )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1)" ).arg( points.at( i ) ) ) );
    f.addAttribute( 0, names.at( i ) );
    f.addAttribute( 1, i );
    features << f;
  }
  layer->dataProvider()->addFeatures( features );
  layer->updateExtents();
  // The ids are read back from the layer, because the provider, and not this function, decides
  // them. Only field 0, the name that serves as the key, is requested.
  layer->select( SkrAttributeList() << 0, SkrRectangle(), false, false );
  SkrFeature f;
  while ( layer->nextFeature( f ) )
    ids.insert( f.attribute( 0 ).toString(), f.id() );
  return layer;
}

void TestSkrVectorFileWriter::initTestCase()
{
  // The tests use GDAL directly for opening files, creating a source file and looking up drivers,
  // and none of these finds a driver before it is registered. It is done here once so that no test
  // depends on another having loaded the library's own OGR code first.
  GDALAllRegister();
}

void TestSkrVectorFileWriter::init()
{
  mDir.reset( new QTemporaryDir );
  // Without a directory every later path would point somewhere unintended, so the test stops here.
  QVERIFY( mDir->isValid() );
}

void TestSkrVectorFileWriter::writesAndReadsBack_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "extension" );
  // the shapefile's 10-character field names
  QTest::addColumn<QString>( "longFieldName" );
  QTest::addColumn<QString>( "otherLongFieldName" );
  QTest::addColumn<int>( "dateType" );

  QTest::newRow( "gpkg" ) << "GPKG" << ".gpkg" << "description_long" << "description_longer" << int( OFTDate );
  // Both long names shorten to the same ten characters, "descriptio". The first field keeps that
  // form, and the second gives up two more characters for a number, which makes "descript_1",
  // again ten long.
  QTest::newRow( "shp" ) << "ESRI Shapefile" << ".shp" << "descriptio" << "descript_1" << int( OFTDate );
  QTest::newRow( "geojson" ) << "GeoJSON" << ".json" << "description_long" << "description_longer" << int( OFTDate );
}

void TestSkrVectorFileWriter::writesAndReadsBack()
{
  QFETCH( QString, driver );
  QFETCH( QString, extension );
  QFETCH( QString, longFieldName );
  QFETCH( QString, otherLongFieldName );
  QFETCH( int, dateType );

  // The key of each entry is the attribute index in the features to be written. The order of the
  // values given to makeFeature() below has to match it.
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "id", QVariant::Int, "integer", 9 ) );
  fields.insert( 1, SkrField( "value", QVariant::Double, "real", 12, 3 ) );
  fields.insert( 2, SkrField( "name", QVariant::String, "string", 40 ) );
  fields.insert( 3, SkrField( "day", QVariant::Date, "date" ) );
  fields.insert( 4, SkrField( "description_long", QVariant::String, "string", 30 ) );
  fields.insert( 5, SkrField( "description_longer", QVariant::String, "string", 30 ) );

  const SkrCoordinateReferenceSystem wgs84 = crs( "EPSG:4326" );
  QVERIFY( wgs84.isValid() );
  QString newName;
  {
    // The name is given without an extension on purpose. The writer appends the one that belongs
    // to the driver and reports the full path through the last argument, so "out" becomes
    // "out.gpkg" for GPKG. The reader must use the reported name.
    SkrVectorFileWriter writer( mDir->filePath( "out" ), "UTF-8", fields, Skerry::WKBPoint, &wgs84, driver,
                                QStringList(), QStringList(), &newName );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    QCOMPARE( newName, mDir->filePath( "out" + extension ) );
    // Six entries for six fields show that each source attribute has a place in the output,
    // including the two whose names collide in a shapefile.
    QCOMPARE( writer.attrIdxToOgrIdx().size(), 6 );

    SkrFeature a = makeFeature( 1, "POINT(10 50)", { 7, 1.25, QString::fromUtf8( "Zürich ß" ), QDate( 2021, 3, 4 ), "first", "second" } );
    // NULL in a number, a date and a text field, next to a negative number and a negative
    // coordinate. The attributes that do hold values show that a NULL does not shift those after
    // it.
    SkrFeature b = makeFeature( 2, "POINT(-3.5 40.25)", { -2, QVariant(), "plain", QVariant(), QVariant(), "x" } );
    QVERIFY2( writer.addFeature( a ), qPrintable( writer.errorMessage() ) );
    QVERIFY2( writer.addFeature( b ), qPrintable( writer.errorMessage() ) );
  }

  OgrReader reader( newName );
  QVERIFY( reader.layer );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
  QCOMPARE( reader.epsg(), 4326 );
  // Flattening drops any z or m flag, so this checks the basic type alone. The tests on z and m
  // compare the type unflattened.
  QCOMPARE( wkbFlatten( OGR_L_GetGeomType( reader.layer ) ), wkbPoint );

  // Fields are found by name, so the checks do not depend on the order in which a format returns
  // them.
  const int id = reader.fieldIndex( "id" );
  const int value = reader.fieldIndex( "value" );
  const int name = reader.fieldIndex( "name" );
  const int day = reader.fieldIndex( "day" );
  const int long1 = reader.fieldIndex( longFieldName.toUtf8().constData() );
  const int long2 = reader.fieldIndex( otherLongFieldName.toUtf8().constData() );
  QVERIFY( id >= 0 && value >= 0 && name >= 0 && day >= 0 && long1 >= 0 && long2 >= 0 );
  QCOMPARE( reader.fieldType( id ), OFTInteger );
  QCOMPARE( reader.fieldType( value ), OFTReal );
  QCOMPARE( reader.fieldType( name ), OFTString );
  QCOMPARE( int( reader.fieldType( day ) ), dateType );

  OGR_L_ResetReading( reader.layer );
  OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
  QVERIFY( f );
  QCOMPARE( OGR_F_GetFieldAsInteger( f, id ), 7 );
  QCOMPARE( OGR_F_GetFieldAsDouble( f, value ), 1.25 );
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, name ) ), QString::fromUtf8( "Zürich ß" ) );
  // OGR prints a date with slashes whatever the file holds, so one expected text serves all three
  // formats.
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, day ) ), QStringLiteral( "2021/03/04" ) );
  // the renamed fields get the values of their own source fields
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, long1 ) ), QStringLiteral( "first" ) );
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, long2 ) ), QStringLiteral( "second" ) );
  OGRGeometryH g = OGR_F_GetGeometryRef( f );
  QVERIFY( g );
  QCOMPARE( OGR_G_GetX( g, 0 ), 10.0 );
  QCOMPARE( OGR_G_GetY( g, 0 ), 50.0 );
  OGR_F_Destroy( f );

  f = OGR_L_GetNextFeature( reader.layer );
  QVERIFY( f );
  QCOMPARE( OGR_F_GetFieldAsInteger( f, id ), -2 );
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, name ) ), QStringLiteral( "plain" ) );
  // a shapefile has no nulls for numbers; the others keep them
  if ( driver != "ESRI Shapefile" )
  {
    // OGR_F_IsFieldNull() is false for a field that is merely unset, so this asks for a null that
    // is really in the file and not for a value that was left out.
    QVERIFY( OGR_F_IsFieldNull( f, value ) );
    QVERIFY( OGR_F_IsFieldNull( f, day ) );
  }
  QCOMPARE( OGR_G_GetX( OGR_F_GetGeometryRef( f ), 0 ), -3.5 );
  OGR_F_Destroy( f );

  if ( driver == "ESRI Shapefile" )
  {
    // The .prj carries the reference system and the .cpg the encoding of the texts. Neither is
    // needed to open the shapefile, so their absence would go unnoticed in the checks above.
    QVERIFY( QFileInfo::exists( mDir->filePath( "out.prj" ) ) );
    QVERIFY( QFileInfo::exists( mDir->filePath( "out.cpg" ) ) );
  }
}

void TestSkrVectorFileWriter::writes25DGeometries()
{
  // a 2.5-D layer keeps z; single parts go into a multi-part layer; a 2-D line gets z = 0
  SkrFieldMap fields;
  // The field map stays empty, so the layer carries geometries only and the features are made with
  // empty value lists.
  QString newName;
  {
    SkrVectorFileWriter writer( mDir->filePath( "lines.gpkg" ), "UTF-8", fields, Skerry::WKBMultiLineString25D, nullptr, "GPKG",
                                QStringList(), QStringList(), &newName );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    SkrFeature a = makeFeature( 1, "LINESTRING Z (0 0 5, 1 1 6)", {} );
    SkrFeature b = makeFeature( 2, "LINESTRING (2 2, 3 3)", {} );
    SkrFeature c = makeFeature( 3, QString(), {} ); // no geometry
    // Makes sure that the WKT with z was parsed at all. Otherwise a parsing problem would show up
    // later as a wrong result of the writer.
    QVERIFY2( !a.geometry()->isNull(), "WKT with z" );
    QVERIFY2( writer.addFeature( a ), qPrintable( writer.errorMessage() ) );
    QVERIFY2( writer.addFeature( b ), qPrintable( writer.errorMessage() ) );
    QVERIFY2( writer.addFeature( c ), qPrintable( writer.errorMessage() ) );
  }
  OgrReader reader( newName );
  QVERIFY( reader.layer );
  // Compared without flattening, because the 2.5-D flag is part of what is being tested.
  QCOMPARE( OGR_L_GetGeomType( reader.layer ), wkbMultiLineString25D );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
  OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
  char *wkt = nullptr;
  // The ISO form spells out the Z, so the expected text shows the dimension as well as the
  // coordinates. OGR allocates the text, and it has to be freed with CPLFree() before the pointer
  // is used for the next feature.
  OGR_G_ExportToIsoWkt( OGR_F_GetGeometryRef( f ), &wkt );
  QCOMPARE( QString( wkt ), QStringLiteral( "MULTILINESTRING Z ((0 0 5,1 1 6))" ) );
  CPLFree( wkt );
  OGR_F_Destroy( f );
  f = OGR_L_GetNextFeature( reader.layer );
  OGR_G_ExportToIsoWkt( OGR_F_GetGeometryRef( f ), &wkt );
  QCOMPARE( QString( wkt ), QStringLiteral( "MULTILINESTRING Z ((2 2 0,3 3 0))" ) );
  CPLFree( wkt );
  OGR_F_Destroy( f );
  f = OGR_L_GetNextFeature( reader.layer );
  // The feature without a geometry is stored as a row of its own: it counts among the three and
  // has no geometry, not an empty one.
  QVERIFY( !OGR_F_GetGeometryRef( f ) );
  OGR_F_Destroy( f );
}

void TestSkrVectorFileWriter::writesSpatiaLite()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "name", QVariant::String, "string", 10 ) );
  // A projected system that differs from the common default of longitude and latitude, so that the
  // check on the EPSG code cannot pass by accident.
  const SkrCoordinateReferenceSystem mercator = crs( "EPSG:3857" );
  QString newName;
  {
    // blank option lines (as an empty options box gives) are ignored
    SkrVectorFileWriter writer( mDir->filePath( "db" ), "UTF-8", fields, Skerry::WKBPolygon, &mercator, "SpatiaLite",
                                QStringList() << QString(), QStringList() << " ", &newName );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    SkrFeature a = makeFeature( 1, "POLYGON((0 0, 10 0, 10 10, 0 0))", { "tri" } );
    QVERIFY2( writer.addFeature( a ), qPrintable( writer.errorMessage() ) );
  }
  // "SpatiaLite" is a name the writer accepts, not one GDAL reports: the file gets the .sqlite
  // extension and is recognised by the SQLite driver.
  QCOMPARE( newName, mDir->filePath( "db.sqlite" ) );
  OgrReader reader( newName );
  QVERIFY( reader.layer );
  QCOMPARE( QString( GDALGetDriverShortName( GDALGetDatasetDriver( reader.dataset ) ) ), QStringLiteral( "SQLite" ) );
  // A plain SQLite file would pass the driver check as well. This table is the sign that the file
  // was set up as a SpatiaLite database. On failure the message lists the tables that were found.
  QVERIFY2( reader.tables().contains( "spatialite_history" ), qPrintable( reader.tables().join( ',' ) ) );
  QCOMPARE( reader.epsg(), 3857 );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 1 ) );
}

void TestSkrVectorFileWriter::writesShapefileEncoding()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "name", QVariant::String, "string", 20 ) );
  {
    // No driver is named, so this also relies on the writer's default being the shapefile, as the
    // .dbf opened below shows.
    SkrVectorFileWriter writer( mDir->filePath( "latin.shp" ), "ISO-8859-1", fields, Skerry::WKBPoint, nullptr );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    SkrFeature a = makeFeature( 1, "POINT(1 2)", { QString::fromUtf8( "Müller" ) } );
    QVERIFY( writer.addFeature( a ) );
  }
  // The raw file is read because OGR converts texts on reading, which would hide the encoding that
  // was really stored.
  QFile dbf( mDir->filePath( "latin.dbf" ) );
  QVERIFY( dbf.open( QIODevice::ReadOnly ) );
  const QByteArray bytes = dbf.readAll();
  // The letter is the single byte FC in ISO-8859-1 and the pair C3 BC in UTF-8. Looking for the
  // first and ruling out the second shows that the text was converted. The escapes end where they
  // should because the letter after them, l, is not a hexadecimal digit.
  QVERIFY( bytes.contains( QByteArray( "M\xfcller" ) ) );
  QVERIFY( !bytes.contains( QByteArray( "M\xc3\xbcller" ) ) );

  OgrReader reader( mDir->filePath( "latin.shp" ) );
  OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
  // Reading gives the right text back only if the encoding was recorded with the data set, so this
  // checks the declaration and not just the bytes.
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, 0 ) ), QString::fromUtf8( "Müller" ) );
  OGR_F_Destroy( f );
}

void TestSkrVectorFileWriter::replacesExistingOutput()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "n", QVariant::Int ) );
  // The first round writes one feature and the second two, to the same path. The file must end
  // with one layer of two features; appending would give three, and adding a layer would give two
  // layers.
  for ( int round = 1; round <= 2; ++round )
  {
    SkrVectorFileWriter writer( mDir->filePath( "again.gpkg" ), "UTF-8", fields, Skerry::WKBPoint, nullptr, "GPKG" );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    for ( int i = 0; i < round; ++i )
    {
      SkrFeature f = makeFeature( i, "POINT(0 0)", { round } );
      QVERIFY( writer.addFeature( f ) );
    }
  }
  OgrReader reader( mDir->filePath( "again.gpkg" ) );
  QCOMPARE( GDALDatasetGetLayerCount( reader.dataset ), 1 );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
}

void TestSkrVectorFileWriter::creationErrors_data()
{
  // The error codes and field types travel as int, which Qt Test can store and print without
  // registering further types.
  QTest::addColumn<QString>( "fileName" ); // relative to the test directory
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<int>( "fieldType" );
  QTest::addColumn<QStringList>( "datasourceOptions" );
  QTest::addColumn<QStringList>( "layerOptions" );
  QTest::addColumn<int>( "error" );
  QTest::addColumn<QString>( "messagePart" );

  const int str = QVariant::String;
  QTest::newRow( "unknown driver" ) << "a.xyz" << "NoSuchDriver" << str << QStringList() << QStringList()
                                    << int( SkrVectorFileWriter::ErrDriverNotFound ) << "NoSuchDriver";
  // GTiff exists in GDAL but writes rasters only. It is answered like an unknown driver, so a
  // caller needs to handle one error for both.
  QTest::newRow( "raster driver" ) << "a.tif" << "GTiff" << str << QStringList() << QStringList()
                                   << int( SkrVectorFileWriter::ErrDriverNotFound ) << "GTiff";
  QTest::newRow( "memory driver" ) << "a" << "Memory" << str << QStringList() << QStringList()
                                   << int( SkrVectorFileWriter::ErrDriverNotFound ) << "Memory";
  QTest::newRow( "missing directory" ) << "missing/a.gpkg" << "GPKG" << str << QStringList() << QStringList()
                                       << int( SkrVectorFileWriter::ErrCreateDataSource ) << "does not exist";
  QTest::newRow( "directory is a file" ) << "plainfile/a.shp" << "ESRI Shapefile" << str << QStringList() << QStringList()
                                         << int( SkrVectorFileWriter::ErrCreateDataSource ) << "is not a directory";
  // The same refusal code covers two different reasons: here the format cannot hold the type,
  // while in the next row the type has no counterpart at all. Only the wording of the message
  // tells them apart.
  QTest::newRow( "binary in shapefile" ) << "a.shp" << "ESRI Shapefile" << int( QVariant::ByteArray ) << QStringList() << QStringList()
                                         << int( SkrVectorFileWriter::ErrAttributeTypeUnsupported ) << "cannot store field f";
  QTest::newRow( "map type" ) << "a.gpkg" << "GPKG" << int( QVariant::Map ) << QStringList() << QStringList()
                              << int( SkrVectorFileWriter::ErrAttributeTypeUnsupported ) << "Unsupported type for field f";
  // Options have the form NAME=VALUE. One without a value is refused before the data source is
  // made, and the message quotes it.
  QTest::newRow( "option without value" ) << "a.gpkg" << "GPKG" << str << ( QStringList() << "VERSION" ) << QStringList()
                                          << int( SkrVectorFileWriter::ErrCreateDataSource ) << "\"VERSION\"";
  // This failure comes late, once the data source exists already, which makes it the row that
  // tests the clean-up of a half-made output.
  QTest::newRow( "layer refused" ) << "a.shp" << "ESRI Shapefile" << str << QStringList() << ( QStringList() << "SHPT=NOSUCHTYPE" )
                                   << int( SkrVectorFileWriter::ErrCreateLayer ) << "Creation of layer failed";
}

void TestSkrVectorFileWriter::creationErrors()
{
  QFETCH( QString, fileName );
  QFETCH( QString, driver );
  QFETCH( int, fieldType );
  QFETCH( QStringList, datasourceOptions );
  QFETCH( QStringList, layerOptions );
  QFETCH( int, error );
  QFETCH( QString, messagePart );

  // Made for each row, although only the "directory is a file" row uses it as a folder. It is also
  // the one name expected in the directory at the end.
  QFile plain( mDir->filePath( "plainfile" ) );
  QVERIFY( plain.open( QIODevice::WriteOnly ) );
  plain.close();

  SkrFieldMap fields;
  fields.insert( 0, SkrField( "f", static_cast<QVariant::Type>( fieldType ) ) );
  SkrVectorFileWriter writer( mDir->filePath( fileName ), "UTF-8", fields, Skerry::WKBPoint, nullptr, driver, datasourceOptions, layerOptions );
  QCOMPARE( int( writer.hasError() ), error );
  QVERIFY2( writer.errorMessage().contains( messagePart ), qPrintable( writer.errorMessage() ) );

  // a failed writer writes nothing, and leaves nothing behind
  SkrFeature f = makeFeature( 1, "POINT(0 0)", { "x" } );
  // A writer that failed in its constructor stays usable as an object: adding a feature answers
  // false and does not replace the first error with another one.
  QVERIFY( !writer.addFeature( f ) );
  QCOMPARE( int( writer.hasError() ), error );
  // The writer is still alive here, so whatever it had created must be gone already; the clean-up
  // cannot be left to its destructor.
  QCOMPARE( filesIn( mDir->path() ), QStringList() << "plainfile" );
}

/**
 * Each feature is written with its own values and geometry alone, whatever came before it: a
 * feature without a geometry or with NULLs after one with them, a feature after one refused
 * halfway through its values.
 */
void TestSkrVectorFileWriter::writesEachFeatureAsItsOwn_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::newRow( "GeoPackage" ) << "GPKG";
  QTest::newRow( "GeoJSON" ) << "GeoJSON";
}

void TestSkrVectorFileWriter::writesEachFeatureAsItsOwn()
{
  QFETCH( QString, driver );
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "name", QVariant::String, "string", 20 ) );
  fields.insert( 1, SkrField( "n", QVariant::Int ) );
  QString newName;
  {
    // One writer takes all four features, because the test is about what could pass from one
    // feature to the next inside it.
    SkrVectorFileWriter writer( mDir->filePath( "own" ), "UTF-8", fields, Skerry::WKBPoint, nullptr, driver, QStringList(), QStringList(), &newName );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    SkrFeature a = makeFeature( 1, "POINT(1 2)", { "a", 1 } );
    SkrFeature b = makeFeature( 2, QString(), { QVariant(), 2 } );
    // refused at its second value, once its first was set
    SkrFeature c = makeFeature( 3, "POINT(5 6)", { "c", "not a number" } );
    // Its name is NULL just after a feature whose name "c" had been accepted before the refusal.
    // If anything of that refused feature lingered, this one would read back as "c 4 (3 4)".
    SkrFeature d = makeFeature( 4, "POINT(3 4)", { QVariant(), 4 } );
    QVERIFY2( writer.addFeature( a ), qPrintable( writer.errorMessage() ) );
    QVERIFY2( writer.addFeature( b ), qPrintable( writer.errorMessage() ) );
    QVERIFY( !writer.addFeature( c ) );
    QVERIFY2( writer.addFeature( d ), qPrintable( writer.errorMessage() ) );
  }
  OgrReader reader( newName );
  QVERIFY( reader.layer );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
  const int name = reader.fieldIndex( "name" );
  const int n = reader.fieldIndex( "n" );
  OGR_L_ResetReading( reader.layer );
  QStringList read;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( reader.layer ) )
  {
    OGRGeometryH g = OGR_F_GetGeometryRef( f );
    // Each feature becomes one line of text, so a single comparison covers values, nulls and
    // geometry, and a failure shows the whole feature. Unset and null both read as NULL here,
    // because formats differ in which of the two they return.
    read << QStringLiteral( "%1 %2 %3" ).arg( OGR_F_IsFieldSetAndNotNull( f, name ) ? QString::fromUtf8( OGR_F_GetFieldAsString( f, name ) ) : QStringLiteral( "NULL" ) )
         .arg( OGR_F_GetFieldAsInteger( f, n ) )
         .arg( g ? QStringLiteral( "(%1 %2)" ).arg( OGR_G_GetX( g, 0 ) ).arg( OGR_G_GetY( g, 0 ) ) : QStringLiteral( "none" ) );
    OGR_F_Destroy( f );
  }
  // Three of the four features: "c" is absent as a whole. The second line has neither the name nor
  // the point of the first, and the third has the point of its own.
  QCOMPARE( read, QStringList( { "a 1 (1 2)", "NULL 2 none", "NULL 4 (3 4)" } ) );
}

void TestSkrVectorFileWriter::featureErrors()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "n", QVariant::Int ) );
  fields.insert( 1, SkrField( "when", QVariant::DateTime ) );
  QString newName;
  {
    SkrVectorFileWriter writer( mDir->filePath( "bad.gpkg" ), "UTF-8", fields, Skerry::WKBPoint, nullptr, "GPKG",
                                QStringList(), QStringList(), &newName );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );

    // The field is an integer, and the text cannot be read as one. The message must quote the
    // value itself, so that a user can find it in the data.
    SkrFeature notANumber = makeFeature( 1, "POINT(0 0)", { "abc", QVariant() } );
    QVERIFY( !writer.addFeature( notANumber ) );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::ErrFeatureWriteFailed );
    QVERIFY2( writer.errorMessage().contains( "'abc'" ), qPrintable( writer.errorMessage() ) );

    // One shifted by 40 is 1099511627776, far above 2147483647, the largest value of a 32-bit
    // integer field. It must be refused, because storing it would mean cutting it down to some
    // other number.
    SkrFeature tooLarge = makeFeature( 2, "POINT(0 0)", { qlonglong( 1 ) << 40, QVariant() } );
    QVERIFY( !writer.addFeature( tooLarge ) );

    // the writer goes on after a refused feature; texts that read as numbers and dates are taken
    SkrFeature good = makeFeature( 4, "POINT(1 1)", { "42", "2020-01-02T03:04:05" } );
    QVERIFY2( writer.addFeature( good ), qPrintable( writer.errorMessage() ) );
  }
  {
    OgrReader reader( newName );
    // Of the three features offered only the last was accepted, and a refused one leaves no row
    // behind.
    QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 1 ) );
    OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
    QCOMPARE( OGR_F_GetFieldAsInteger( f, 0 ), 42 );
    // The text was stored as a real date-time: OGR prints its own form with slashes, not the text
    // that was given.
    QCOMPARE( QString( OGR_F_GetFieldAsString( f, 1 ) ), QStringLiteral( "2020/01/02 03:04:05" ) );
    OGR_F_Destroy( f );
  }

  // a geometry of another kind than the layer's, refused naming both; a shapefile stores a date-time as text
  {
    // The same field map as above now meets a format without a date-time type.
    SkrVectorFileWriter writer( mDir->filePath( "points.shp" ), "UTF-8", fields, Skerry::WKBPoint, nullptr );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    SkrFeature line = makeFeature( 1, "LINESTRING(0 0, 1 1)", { 1, QVariant() } );
    QVERIFY( !writer.addFeature( line ) );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::ErrFeatureWriteFailed );
    QVERIFY2( writer.errorMessage().contains( "Line String" ) && writer.errorMessage().contains( "type Point" ), qPrintable( writer.errorMessage() ) );
    // Accepted right after a refusal, so the error of the line feature does not block the writer.
    // Its date-time is expected below in ISO form, "2020-01-02T03:04:05", in a text field.
    SkrFeature point = makeFeature( 2, "POINT(0 0)", { 2, QDateTime( QDate( 2020, 1, 2 ), QTime( 3, 4, 5 ) ) } );
    QVERIFY( writer.addFeature( point ) );
  }
  OgrReader reader( mDir->filePath( "points.shp" ) );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 1 ) );
  QCOMPARE( reader.fieldType( 1 ), OFTString );
  OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
  QCOMPARE( QString( OGR_F_GetFieldAsString( f, 1 ) ), QStringLiteral( "2020-01-02T03:04:05" ) );
  OGR_F_Destroy( f );
}

void TestSkrVectorFileWriter::keepsFidAttributes()
{
  // an attribute named like the GeoPackage feature id column stays an attribute
  SkrFieldMap fields;
  // The GeoPackage driver calls its id column "fid", and SQLite ignores case in column names, so
  // "FID" would collide with it. The next candidate, "fid_1", is taken by the second field, and
  // the attribute therefore ends up as "FID_2".
  fields.insert( 0, SkrField( "FID", QVariant::Int ) );
  fields.insert( 1, SkrField( "fid_1", QVariant::String ) );
  {
    SkrVectorFileWriter writer( mDir->filePath( "fid.gpkg" ), "UTF-8", fields, Skerry::WKBPoint, nullptr, "GPKG" );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    for ( int i = 0; i < 2; ++i )
    {
      // Both features have the value 5. If it were used as the feature id, the two would clash;
      // two rows in the file show that it was kept as an ordinary attribute.
      SkrFeature f = makeFeature( i, "POINT(0 0)", { 5, "same" } );
      QVERIFY2( writer.addFeature( f ), qPrintable( writer.errorMessage() ) );
    }
  }
  OgrReader reader( mDir->filePath( "fid.gpkg" ) );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
  const int renamed = reader.fieldIndex( "FID_2" );
  const int other = reader.fieldIndex( "fid_1" );
  QVERIFY( renamed >= 0 && other >= 0 );
  OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
  QCOMPARE( OGR_F_GetFieldAsInteger( f, renamed ), 5 );
  QCOMPARE( QString( OGR_F_GetFieldAsString( f, other ) ), QStringLiteral( "same" ) );
  OGR_F_Destroy( f );
}

void TestSkrVectorFileWriter::copiesShareTheDataSet()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "n", QVariant::Int ) );
  auto *writer = new SkrVectorFileWriter( mDir->filePath( "shared.shp" ), "UTF-8", fields, Skerry::WKBPoint, nullptr );
  // The copy works on the same open data set as the original. Deleting the original must not close
  // it, since the copy goes on adding features; the data set is closed with its last user.
  SkrVectorFileWriter copy( *writer );
  SkrFeature a = makeFeature( 1, "POINT(0 0)", { 1 } );
  QVERIFY( writer->addFeature( a ) );
  delete writer;
  SkrFeature b = makeFeature( 2, "POINT(1 1)", { 2 } );
  // The original is gone at this point, so this succeeds only if the copy keeps the shared output
  // alive.
  QVERIFY( copy.addFeature( b ) );
  QCOMPARE( copy.hasError(), SkrVectorFileWriter::NoError );
  QCOMPARE( copy.fileName(), mDir->filePath( "shared.shp" ) );
  {
    // an unrelated writer in the same directory does not disturb it
    SkrVectorFileWriter other( mDir->filePath( "other.shp" ), "UTF-8", fields, Skerry::WKBPoint, nullptr );
    QCOMPARE( other.hasError(), SkrVectorFileWriter::NoError );
  }
  SkrFeature c = makeFeature( 3, "POINT(2 2)", { 3 } );
  QVERIFY( copy.addFeature( c ) );
  // Assigning drops the copy's hold on the first data set, which was the last one, so that file is
  // finished here without leaving the scope. The temporary on the right disappears at the end of
  // the line, and its output stays open in the copy.
  copy = SkrVectorFileWriter( mDir->filePath( "third.gpkg" ), "UTF-8", fields, Skerry::WKBPoint, nullptr, "GPKG" ); // closes shared.shp

  OgrReader reader( mDir->filePath( "shared.shp" ) );
  // All three features were added through two objects and across an unrelated writer's lifetime,
  // and they are in one file.
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
}

void TestSkrVectorFileWriter::deleteShapeFile()
{
  const QDir dir( mDir->path() );
  // The parts of one shapefile: the same base name with the extensions of the format, whatever
  // their case, and also the double extension .shp.xml.
  const QStringList own { "a.shp", "a.shx", "a.dbf", "a.prj", "a.qpj", "a.cpg", "a.SBN", "a.sbx", "a.qix", "a.shp.xml" };
  // Names that a loose match would catch by mistake: a longer base name, a further extension after
  // a known one, a base name in another case, an unrelated extension, and no extension at all.
  const QStringList decoys { "a.shp.bak", "ab.dbf", "ab.shp", "a.txt", "A.shp", "b.shp", "xa.shx", "a.dbf.old", "a" };
  for ( const QString &name : own + decoys )
  {
    QFile file( dir.filePath( name ) );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
  }
  QVERIFY( SkrVectorFileWriter::deleteShapeFile( dir.filePath( "a.shp" ) ) );
  // Both lists are sorted by the same rule, so the comparison is about which files remain and not
  // about the order of the listing.
  QStringList expected = decoys;
  expected.sort();
  QStringList left = filesIn( dir.path() );
  left.sort();
  QCOMPARE( left, expected );

  // wildcard characters in the name are plain characters
  for ( const QString &name : { "x[1].shp", "x[1].dbf", "x1.shp", "x*.dbf", "xy.dbf" } )
  {
    QFile file( dir.filePath( name ) );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
  }
  // Taken as a pattern, x[1] would match the single character 1 and so delete x1.shp while leaving
  // the file that was meant.
  QVERIFY( SkrVectorFileWriter::deleteShapeFile( dir.filePath( "x[1].shp" ) ) );
  QVERIFY( !QFileInfo::exists( dir.filePath( "x[1].shp" ) ) );
  QVERIFY( !QFileInfo::exists( dir.filePath( "x[1].dbf" ) ) );
  QVERIFY( QFileInfo::exists( dir.filePath( "x1.shp" ) ) );
  QVERIFY( QFileInfo::exists( dir.filePath( "x*.dbf" ) ) );
  // There is no x*.shp, only its .dbf, so parts are removed even when the main file is missing. As
  // a pattern this name would also take xy.dbf.
  QVERIFY( SkrVectorFileWriter::deleteShapeFile( dir.filePath( "x*.shp" ) ) );
  QVERIFY( !QFileInfo::exists( dir.filePath( "x*.dbf" ) ) );
  QVERIFY( QFileInfo::exists( dir.filePath( "xy.dbf" ) ) );

  // nothing to delete is no failure; an empty name is
  QVERIFY( SkrVectorFileWriter::deleteShapeFile( dir.filePath( "none.shp" ) ) );
  // A folder that does not exist counts as nothing to delete. Callers can therefore clear a target
  // without checking for it first.
  QVERIFY( SkrVectorFileWriter::deleteShapeFile( dir.filePath( "missing/none.shp" ) ) );
  QVERIFY( !SkrVectorFileWriter::deleteShapeFile( QString() ) );
}

void TestSkrVectorFileWriter::driverListsAndFilters()
{
  // The key is the name shown to a user and the value is the name GDAL knows. They are often
  // equal, but not for "GeoPackage", whose driver is "GPKG".
  const QMap<QString, QString> drivers = SkrVectorFileWriter::ogrDriverList();
  QCOMPARE( drivers.value( "ESRI Shapefile" ), QStringLiteral( "ESRI Shapefile" ) );
  QCOMPARE( drivers.value( "SQLite" ), QStringLiteral( "SQLite" ) );
  QCOMPARE( drivers.value( "GeoPackage" ), QStringLiteral( "GPKG" ) );
  QCOMPARE( drivers.value( "GeoJSON" ), QStringLiteral( "GeoJSON" ) );
  const QStringList names = drivers.values();
  QVERIFY( !names.contains( "Memory" ) );
  QVERIFY( !names.contains( "GTiff" ) );
  QVERIFY( !names.contains( "SpatiaLite" ) ); // the save dialog adds it after "SQLite"
  // Whatever the list contains must exist in this GDAL build, be able to create data sets and
  // handle vectors. This holds for drivers that the test does not name, so it keeps working as
  // GDAL gains or loses formats.
  for ( const QString &name : names )
  {
    GDALDriverH driver = GDALGetDriverByName( name.toUtf8().constData() );
    QVERIFY2( driver && GDALGetMetadataItem( driver, GDAL_DCAP_CREATE, nullptr ) && GDALGetMetadataItem( driver, GDAL_DCAP_VECTOR, nullptr ),
              qPrintable( name ) );
  }

  QCOMPARE( SkrVectorFileWriter::filterForDriver( "ESRI Shapefile" ), QStringLiteral( "ESRI Shapefile (*.shp *.SHP)" ) );
  // Twelve characters are exactly "GeoPackage (". The extensions after them are left open, since
  // they depend on what the driver declares.
  QCOMPARE( SkrVectorFileWriter::filterForDriver( "GPKG" ).left( 12 ), QStringLiteral( "GeoPackage (" ) );
  QVERIFY( SkrVectorFileWriter::filterForDriver( "SpatiaLite" ).startsWith( "SpatiaLite (*.sqlite *.SQLITE" ) );
  // A driver that is unknown, or known but not for vectors, has no filter. The empty text is the
  // only sign of it.
  QVERIFY( SkrVectorFileWriter::filterForDriver( "NoSuchDriver" ).isEmpty() );
  QVERIFY( SkrVectorFileWriter::filterForDriver( "GTiff" ).isEmpty() );

  // Maps the filter text back to the format name, as needed when a dialog returns the chosen
  // filter. SpatiaLite appears here even though the driver list does not have it.
  const QMap<QString, QString> filters = SkrVectorFileWriter::supportedFiltersAndFormats();
  QCOMPARE( filters.value( "ESRI Shapefile (*.shp *.SHP)" ), QStringLiteral( "ESRI Shapefile" ) );
  QCOMPARE( filters.value( SkrVectorFileWriter::filterForDriver( "SpatiaLite" ) ), QStringLiteral( "SpatiaLite" ) );
  QCOMPARE( filters.value( SkrVectorFileWriter::filterForDriver( "GeoJSON" ) ), QStringLiteral( "GeoJSON" ) );
  // Qt file dialogs separate filters with two semicolons. The order must be that of the map's
  // keys, so position in the string and position in the map agree.
  const QStringList all = SkrVectorFileWriter::fileFilterString().split( ";;" );
  QCOMPARE( all, filters.keys() );
}

void TestSkrVectorFileWriter::writesLayer()
{
  QMap<QString, SkrFeatureId> ids;
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 0", "20 40" }, { "a", "b", "c" }, ids ) );
  QVERIFY( layer->isValid() );
  QCOMPARE( ids.size(), 3 );
  // Leaves out "b", which lies between the two others, so that the selection is neither the start
  // nor the end of the layer. It stays set for the rest of the test.
  layer->setSelectedFeatures( SkrFeatureIds() << ids.value( "a" ) << ids.value( "c" ) );

  // the selection, reprojected to web mercator
  const SkrCoordinateReferenceSystem mercator = crs( "EPSG:3857" );
  // Starts with some text so that the comparison below proves that a successful write clears it,
  // and not just that it was never touched.
  QString error = "stale";
  QString newName;
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "sel" ), "UTF-8", &mercator, "GPKG", true,
            &error, QStringList(), QStringList(), false, &newName ), SkrVectorFileWriter::NoError );
  QCOMPARE( error, QString() );
  QCOMPARE( newName, mDir->filePath( "sel.gpkg" ) );
  {
    OgrReader reader( newName );
    QVERIFY( reader.layer );
    QCOMPARE( reader.epsg(), 3857 );
    QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
    const int name = reader.fieldIndex( "name" );
    QVERIFY( name >= 0 );
    // The width comes from string(20) in the layer definition, so the length limit of a text field
    // survives the export.
    QCOMPARE( OGR_Fld_GetWidth( OGR_FD_GetFieldDefn( reader.defn(), name ) ), 20 );
    QCOMPARE( reader.fieldType( reader.fieldIndex( "n" ) ), OFTInteger );
    QStringList names;
    while ( OGRFeatureH f = OGR_L_GetNextFeature( reader.layer ) )
    {
      names << OGR_F_GetFieldAsString( f, name );
      if ( names.last() == "a" )
      {
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        // Web Mercator has about 111319.4908 metres per degree of longitude, so 10 degrees give
        // 1113194.9079. The y value belongs to 50 degrees north. The tolerance is one millimetre.
        QVERIFY( std::fabs( OGR_G_GetX( g, 0 ) - 1113194.9079 ) < 1e-3 );
        QVERIFY( std::fabs( OGR_G_GetY( g, 0 ) - 6446275.8410 ) < 1e-3 );
      }
      OGR_F_Destroy( f );
    }
    // Sorted because the order in which features come back is not what is tested.
    names.sort();
    QCOMPARE( names, QStringList() << "a" << "c" );
  }

  // the defaults: a shapefile of every feature in the layer's own reference system
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "all" ), "UTF-8", nullptr ),
            SkrVectorFileWriter::NoError );
  {
    // No driver was given and the extension was added, so a shapefile is the default here as well.
    // All three features are in it although two are still selected, because the selection counts
    // only when it is asked for.
    OgrReader reader( mDir->filePath( "all.shp" ) );
    QVERIFY( reader.layer );
    QCOMPARE( reader.epsg(), 4326 );
    QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
  }

  // geometries only
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "geom.geojson" ), "UTF-8", &mercator, "GeoJSON",
            false, nullptr, QStringList(), QStringList(), true ), SkrVectorFileWriter::NoError );
  {
    OgrReader reader( mDir->filePath( "geom.geojson" ) );
    QVERIFY( reader.layer );
    // The last argument of the call asks for geometries alone: the features are all there, and the
    // layer has no fields.
    QCOMPARE( OGR_FD_GetFieldCount( reader.defn() ), 0 );
    QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
  }
}

void TestSkrVectorFileWriter::writesLayerErrors()
{
  QString error;
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( nullptr, mDir->filePath( "x" ), "UTF-8", nullptr, "GPKG", false, &error ),
            SkrVectorFileWriter::ErrInvalidLayer );
  QVERIFY( !error.isEmpty() );

  // a point that does not project is reported, and nothing is written: all or nothing
  QMap<QString, SkrFeatureId> ids;
  // A latitude of 95 degrees does not exist, so "b" cannot be projected. It stands in the middle,
  // so that one feature has been handled successfully before the write fails.
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 95", "20 40" }, { "a", "b", "c" }, ids ) );
  QVERIFY( layer->isValid() );
  const SkrCoordinateReferenceSystem mercator = crs( "EPSG:3857" );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "part" ), "UTF-8", &mercator, "GPKG", false, &error ),
            SkrVectorFileWriter::ErrProjection );
  // The message gives the feature's id, taken from the map that pointLayer() filled, so that a
  // user can find the feature in the layer.
  QVERIFY2( error.contains( QStringLiteral( "Feature %1 could not be transformed" ).arg( ids.value( "b" ) ) ), qPrintable( error ) );
  QVERIFY2( error.contains( "was not written" ), qPrintable( error ) );
  QVERIFY( !QFileInfo::exists( mDir->filePath( "part.gpkg" ) ) );

  // an invalid destination system, an unknown driver: nothing is written
  const SkrCoordinateReferenceSystem invalid;
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "bad" ), "UTF-8", &invalid, "GPKG", false, &error ),
            SkrVectorFileWriter::ErrProjection );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( "bad" ), "UTF-8", nullptr, "NoSuchDriver", false, &error ),
            SkrVectorFileWriter::ErrDriverNotFound );
  QVERIFY( error.contains( "NoSuchDriver" ) );
  // Checks the whole directory and not just the expected names, so temporary files of the refused
  // writes would be noticed too.
  QCOMPARE( filesIn( mDir->path() ), QStringList() );
}

void TestSkrVectorFileWriter::writesWhatAMemoryLayerCarriesOrSaysSo()
{
  // m values the features of a memory layer carry (its type names none) are written
  SkrVectorLayer measured( "LineString?crs=epsg:4326&field=a:integer", "measured", "memory", false );
  SkrFeature f;
  f.setGeometry( SkrGeometry::fromWkt( "LINESTRING M (1 2 3, 4 5 6)" ) );
  f.setAttributeMap( SkrAttributeMap { { 0, 1 } } );
  // Kept as a named list because the deletion below takes the feature's id from it after
  // addFeatures() has run, when the id is the one the provider gave.
  SkrFeatureList features { f };
  QVERIFY( measured.dataProvider()->addFeatures( features ) );
  QVERIFY( measured.dataProvider()->hasM() );
  QString error = "stale";
  for ( const QString &name : { QStringLiteral( "m.gpkg" ), QStringLiteral( "m.shp" ) } )
  {
    // The raw name decides the driver, so both formats go through the same checks.
    const QString driver = name.endsWith( "gpkg" ) ? "GPKG" : "ESRI Shapefile";
    QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &measured, mDir->filePath( name ), "UTF-8", nullptr, driver, false, &error ), SkrVectorFileWriter::NoError );
    QCOMPARE( error, QString() );
    OgrReader reader( mDir->filePath( name ) );
    QVERIFY( OGR_GT_HasM( OGR_L_GetGeomType( reader.layer ) ) );
    OGRFeatureH back = OGR_L_GetNextFeature( reader.layer );
    QVERIFY( back );
    // The line may come back as such or inside a multi-part geometry, depending on the format.
    // With parts, the first part is looked at; without, the geometry itself. The m value of the
    // second vertex, index 1, is 6.
    QCOMPARE( OGR_G_GetM( OGR_G_GetGeometryCount( OGR_F_GetGeometryRef( back ) ) ? OGR_G_GetGeometryRef( OGR_F_GetGeometryRef( back ), 0 ) : OGR_F_GetGeometryRef( back ), 1 ), 6.0 );
    OGR_F_Destroy( back );
  }
  // deleted, they are no longer carried
  QVERIFY( measured.dataProvider()->deleteFeatures( SkrFeatureIds { features.first().id() } ) );
  // The answer follows the features the layer holds at the moment, not what it once held, so it
  // goes back to false when the last measured feature is gone.
  QVERIFY( !measured.dataProvider()->hasM() );

  // z values a layer's type does not have: left out, and said
  SkrVectorLayer flat( "LineString?crs=epsg:4326&field=a:integer", "flat", "memory", false );
  f.setGeometry( SkrGeometry::fromWkt( "LINESTRING Z (1 2 3, 4 5 6)" ) );
  features = SkrFeatureList { f };
  QVERIFY( flat.dataProvider()->addFeatures( features ) );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &flat, mDir->filePath( "z.gpkg" ), "UTF-8", nullptr, "GPKG", false, &error ), SkrVectorFileWriter::NoError );
  // The write succeeds and still sets the message. Callers must therefore not take a text in it
  // for a failure; the return value decides that, and the text may be a remark on what was lost.
  QVERIFY2( error.contains( "z values" ) && error.contains( "flat" ), qPrintable( error ) );

  // GML names a reference system by its EPSG code only: one without is said to be left out
  SkrCoordinateReferenceSystem local;
  // A transverse Mercator around 10.3 degrees east, given only by its parameters. It is valid and
  // usable for writing, but it has no EPSG code that GML could name.
  QVERIFY( local.createFromProj4( "+proj=tmerc +lat_0=0 +lon_0=10.3 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs" ) );
  SkrVectorLayer points( "Point?field=a:integer", "points", "memory", false );
  points.setCrs( local );
  f.setGeometry( SkrGeometry::fromWkt( "POINT (1 2)" ) );
  features = SkrFeatureList { f };
  QVERIFY( points.dataProvider()->addFeatures( features ) );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &points, mDir->filePath( "local.gml" ), "UTF-8", &local, "GML", false, &error ), SkrVectorFileWriter::NoError );
  QVERIFY2( error.contains( "names no reference system" ), qPrintable( error ) );
  // one of an EPSG code is named, and nothing is said
  const SkrCoordinateReferenceSystem utm( "EPSG:32632" );
  points.setCrs( utm );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &points, mDir->filePath( "utm.gml" ), "UTF-8", &utm, "GML", false, &error ), SkrVectorFileWriter::NoError );
  // The text left from the previous write is gone, so the remark belongs to one write only.
  QCOMPARE( error, QString() );
  OgrReader reader( mDir->filePath( "utm.gml" ) );
  QCOMPARE( reader.epsg(), 32632 );
}

void TestSkrVectorFileWriter::writesLayerMeasures()
{
  // a GeoPackage of points with z and m, made by OGR
  const QString source = mDir->filePath( "measured.gpkg" );
  {
    // The source is made with GDAL alone, so the test does not depend on the writer to produce the
    // measures it is about to check. Zero sizes and an unknown pixel type are how GDAL is asked
    // for a data set without raster bands.
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), QFile::encodeName( source ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
    QVERIFY( ds );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "measured", nullptr, wkbPointZM, nullptr );
    OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    OGRGeometryH g = nullptr;
    char wkt[] = "POINT ZM (1 2 3 4)";
    // OGR moves the pointer it is given past the text it has read, so it gets a separate variable
    // and not the array itself.
    char *text = wkt;
    QCOMPARE( OGR_G_CreateFromWkt( &text, nullptr, &g ), OGRERR_NONE );
    // The feature takes over the geometry, which must not be destroyed separately. The feature
    // itself stays ours and is destroyed after it was stored.
    OGR_F_SetGeometryDirectly( f, g );
    QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
    OGR_F_Destroy( f );
    // The file is complete only once it is closed, and the layer below opens it by its path.
    GDALClose( ds );
  }
  SkrVectorLayer layer( source, "measured", "ogr", false );
  QVERIFY( layer.isValid() );
  QVERIFY( layer.dataProvider()->hasM() );

  // kept where the format holds them, and nothing to say
  QString error = "stale";
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &layer, mDir->filePath( "kept.gpkg" ), "UTF-8", nullptr, "GPKG", false, &error ),
            SkrVectorFileWriter::NoError );
  QCOMPARE( error, QString() );
  {
    OgrReader reader( mDir->filePath( "kept.gpkg" ) );
    // Compared without flattening: both z and m have to be in the layer type, and below in the
    // coordinates.
    QCOMPARE( OGR_L_GetGeomType( reader.layer ), wkbPointZM );
    OGRFeatureH f = OGR_L_GetNextFeature( reader.layer );
    QVERIFY( f );
    QCOMPARE( OGR_G_GetM( OGR_F_GetGeometryRef( f ), 0 ), 4.0 );
    OGR_F_Destroy( f );
  }

  // left out where it holds none (as GDAL translates), and said so
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &layer, mDir->filePath( "flat.geojson" ), "UTF-8", nullptr, "GeoJSON", false, &error ),
            SkrVectorFileWriter::NoError );
  QVERIFY2( error.contains( "holds no m values" ) && error.contains( "measured" ), qPrintable( error ) );
  {
    OgrReader reader( mDir->filePath( "flat.geojson" ) );
    // Only m was dropped. The point keeps its z, so the layer reads as 2.5-D and not as flat.
    QCOMPARE( OGR_L_GetGeomType( reader.layer ), wkbPoint25D );
  }

  // imports keep them too: into a new data set, and as a layer added to one
  for ( const QString &uri : { mDir->filePath( "imported_m.gpkg" ), mDir->filePath( "kept.gpkg" ) + "|layername=added" } )
  {
    // The second target is a layer inside kept.gpkg, which was written earlier in this test, so
    // that step must stay before this loop. An import names its layer after a bar in the target,
    // and the file part is cut off again for reading.
    QCOMPARE( SkrVectorLayerImport::importLayer( &layer, uri, "ogr", nullptr, false, &error ), SkrVectorLayerImport::NoError );
    OgrReader reader( uri.section( '|', 0, 0 ) );
    // The reader takes the first layer, which in kept.gpkg is the one written before. The added
    // layer has to be fetched by name.
    OGRLayerH imported = uri.contains( '|' ) ? GDALDatasetGetLayerByName( reader.dataset, "added" ) : reader.layer;
    QVERIFY( imported );
    QCOMPARE( OGR_L_GetGeomType( imported ), wkbPointZM );
    OGRFeatureH f = OGR_L_GetNextFeature( imported );
    QVERIFY( f );
    QCOMPARE( OGR_G_GetZ( OGR_F_GetGeometryRef( f ), 0 ), 3.0 );
    QCOMPARE( OGR_G_GetM( OGR_F_GetGeometryRef( f ), 0 ), 4.0 );
    OGR_F_Destroy( f );
  }
}

void TestSkrVectorFileWriter::refusalsSayWhatWasLeft_data()
{
  QTest::addColumn<bool>( "import" );
  QTest::addColumn<bool>( "earlier" );
  QTest::newRow( "save as, new name" ) << false << false;
  QTest::newRow( "save as over an earlier file" ) << false << true;
  QTest::newRow( "import, new file" ) << true << false;
  QTest::newRow( "import into an earlier file" ) << true << true;
}

/**
 * A refused write says what it left under the name: the earlier file as it was, or, for a
 * new name, that no file was written (and none is there).
 */
void TestSkrVectorFileWriter::refusalsSayWhatWasLeft()
{
  // The two flags give four cases: a file writer or an import, with or without something under the
  // name beforehand.
  QFETCH( bool, import );
  QFETCH( bool, earlier );
  QMap<QString, SkrFeatureId> ids;
  // the second point does not project into Mercator: the write ends there
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 95" }, { "a", "b" }, ids ) );
  QVERIFY( layer->isValid() );
  const SkrCoordinateReferenceSystem mercator = crs( "EPSG:3857" );
  // An import is given no format, so the extension of the path has to fit. A GeoPackage is used
  // for it because it can take a further layer, which the last row needs.
  const QString format = import ? QStringLiteral( "GPKG" ) : QStringLiteral( "ESRI Shapefile" );
  const QString path = mDir->filePath( import ? QStringLiteral( "refused.gpkg" ) : QStringLiteral( "refused.shp" ) );
  QByteArray before;
  if ( earlier )
  {
    // Fills the same id map again. The entry for "a" is replaced, but that for "b" still belongs
    // to the layer that fails, and it is the one the message is checked for.
    std::unique_ptr<SkrVectorLayer> good( pointLayer( { "10 50" }, { "a" }, ids ) );
    QString error;
    QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( good.get(), path, "UTF-8", nullptr, format, false, &error ), SkrVectorFileWriter::NoError );
    QFile file( path );
    QVERIFY( file.open( QIODevice::ReadOnly ) );
    before = file.readAll();
  }
  // Taken after the earlier file was written and before the refused write, so the comparison at
  // the end also detects journals and temporary files.
  const QStringList files = filesIn( mDir->path() );

  QString error;
  if ( import )
  {
    // Over an earlier file the import adds a second layer instead of replacing the file, so that
    // file itself is opened for writing and must still come out unchanged.
    const QString uri = earlier ? path + QStringLiteral( "|layername=more" ) : path;
    QCOMPARE( SkrVectorLayerImport::importLayer( layer.get(), uri, "ogr", &mercator, false, &error ), SkrVectorLayerImport::ErrProjection );
  }
  else
    QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), path, "UTF-8", &mercator, format, false, &error ), SkrVectorFileWriter::ErrProjection );
  QVERIFY2( error.contains( QStringLiteral( "Feature %1 could not be transformed" ).arg( ids.value( "b" ) ) ), qPrintable( error ) );
  // a layer added to an earlier GeoPackage goes into it in one transaction, rolled back
  const char *left = !earlier ? "No file was written under that name." : import ? "Its transaction was rolled back: the file was left as it was." : "An earlier file of that name was left as it was.";
  QVERIFY2( error.contains( left ), qPrintable( error ) );
  // The opposite statement must be missing as well, as a message claiming both would be of no use:
  // with an earlier file it must not say that no file was written, and without one it must not
  // speak of an earlier file.
  QVERIFY2( !error.contains( earlier ? "No file" : "earlier" ), qPrintable( error ) );
  QCOMPARE( filesIn( mDir->path() ), files );
  if ( earlier )
  {
    QFile file( path );
    QVERIFY( file.open( QIODevice::ReadOnly ) );
    // Equal byte for byte, which is stricter than equal content: a rolled back transaction must
    // not even have rewritten the file.
    QCOMPARE( file.readAll(), before );
  }
}

void TestSkrVectorFileWriter::saysFieldsWrittenUnderOtherNames_data()
{
  QTest::addColumn<QString>( "format" );
  QTest::addColumn<QString>( "file" );
  // field names (as given, as written) the result names; empty: none said
  QTest::addColumn<QStringList>( "renamed" );
  // The one layer of this test has both kinds of troublesome names, and each format objects to a
  // different one. Here the long name fits and only "fid" has to give way.
  QTest::newRow( "GeoPackage: a field named like its feature id column" ) << "GPKG" << "renamed.gpkg" << QStringList { "fid", "fid_1" };
  // "population_density" is cut to its first ten characters, "population". No other field has that
  // name, so no number is needed, and "fid" is no problem in this format.
  QTest::newRow( "shapefile: a name longer than ten characters" ) << "ESRI Shapefile" << "renamed.shp" << QStringList { "population_density", "population" };
  QTest::newRow( "GeoJSON: every name kept" ) << "GeoJSON" << "renamed.geojson" << QStringList();
}

/**
 * A write that gives a field another name than the layer's (the format's feature id column
 * takes the name, or the format holds no such name) says which and how, with its success;
 * the written file has the field under the name said.
 */
void TestSkrVectorFileWriter::saysFieldsWrittenUnderOtherNames()
{
  QFETCH( QString, format );
  QFETCH( QString, file );
  QFETCH( QStringList, renamed );
  SkrVectorLayer layer( "Point?crs=epsg:4326&field=fid:integer&field=population_density:double&field=name:string(10)", "towns", "memory", false );
  QVERIFY( layer.isValid() );
  SkrFeature f;
  f.setGeometry( SkrGeometry::fromWkt( "POINT(6 49.6)" ) );
  f.setAttributeMap( SkrAttributeMap { { 0, 7 }, { 1, 12.5 }, { 2, QStringLiteral( "Esch" ) } } );
  QVERIFY( layer.dataProvider()->addFeatures( SkrFeatureList() << f ) );
  layer.updateExtents();

  QString said;
  const QString path = mDir->filePath( file );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &layer, path, "UTF-8", nullptr, format, false, &said ), SkrVectorFileWriter::NoError );
  OgrReader reader( path );
  QVERIFY( reader.layer );
  if ( renamed.isEmpty() )
  {
    // Asks only that no renaming is mentioned; other remarks would not fail the test.
    QVERIFY2( !said.contains( "written as" ), qPrintable( said ) );
    return;
  }
  QVERIFY2( said.contains( QStringLiteral( "The field %1 was written as %2" ).arg( renamed.at( 0 ), renamed.at( 1 ) ) ), qPrintable( said ) );
  // only that one
  QCOMPARE( said.count( QStringLiteral( "was written as" ) ), 1 );
  const int index = reader.fieldIndex( renamed.at( 1 ).toUtf8().constData() );
  QVERIFY( index >= 0 );
  OGRFeatureH back = OGR_L_GetNextFeature( reader.layer );
  QVERIFY( back );
  // The value shows that the renamed field got the data of its own source: 7 for "fid" and 12.5
  // for the density. Reading both as double lets one comparison serve the integer field too.
  QCOMPARE( OGR_F_GetFieldAsDouble( back, index ), renamed.at( 0 ) == QLatin1String( "fid" ) ? 7.0 : 12.5 );
  OGR_F_Destroy( back );
}

void TestSkrVectorFileWriter::importErrors()
{
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "name", QVariant::String ) );

  // The provider is looked up in the constructor, so the error is there at once. Adding and
  // flushing afterwards answer false and leave the first error in place.
  SkrVectorLayerImport unknown( mDir->filePath( "x.shp" ), "nosuchprovider", fields, Skerry::WKBPoint, nullptr );
  QCOMPARE( unknown.hasError(), SkrVectorLayerImport::ErrInvalidProvider );
  QVERIFY( unknown.errorMessage().contains( "nosuchprovider" ) );
  SkrFeature f = makeFeature( 1, "POINT(0 0)", { "a" } );
  QVERIFY( !unknown.addFeature( f ) );
  QVERIFY( !unknown.flushBuffer() );
  QCOMPARE( unknown.hasError(), SkrVectorLayerImport::ErrInvalidProvider );

  // the memory provider makes no layers for imports
  SkrVectorLayerImport memory( "Point", "memory", fields, Skerry::WKBPoint, nullptr );
  // A different code from the one above: the provider is known, but it does not offer what an
  // import needs.
  QCOMPARE( memory.hasError(), SkrVectorLayerImport::ErrProviderUnsupportedFeature );

  QString message;
  QCOMPARE( SkrVectorLayerImport::importLayer( nullptr, mDir->filePath( "x.shp" ), "ogr", nullptr, false, &message ),
            SkrVectorLayerImport::ErrInvalidLayer );
  QVERIFY( !message.isEmpty() );
  // None of the three refused imports created anything, not even an empty file under the name.
  QCOMPARE( filesIn( mDir->path() ), QStringList() );
}

void TestSkrVectorFileWriter::importsLayer()
{
  // The import reaches a provider through a function looked up by name. If it were not exported,
  // each import would fail with an error that hides this cause, so it is checked first.
  QVERIFY( SkrProviderRegistry::instance()->function( "ogr", "createEmptyLayer" ) );

  QMap<QString, SkrFeatureId> ids;
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 0", "20 40" }, { "a", "b", "c" }, ids ) );
  QVERIFY( layer->isValid() );
  layer->setSelectedFeatures( SkrFeatureIds() << ids.value( "a" ) << ids.value( "b" ) );
  const SkrCoordinateReferenceSystem mercator = crs( "EPSG:3857" );
  QMap<QString, QVariant> options;
  options.insert( "overwrite", true );
  // The options are passed by pointer, so the import could change them. The copy lets the test
  // show that the caller's map comes back as it was.
  const QMap<QString, QVariant> optionsBefore = options;
  QString error;
  // Nothing exists under this name yet, so this also shows that asking to overwrite is no error
  // when there is nothing to replace.
  const QString path = mDir->filePath( "imported.shp" );
  QCOMPARE( SkrVectorLayerImport::importLayer( layer.get(), path, "ogr", &mercator, true, &error, false, &options ),
            SkrVectorLayerImport::NoError );
  QCOMPARE( error, QString() );
  QCOMPARE( options, optionsBefore );

  OgrReader reader( path );
  QVERIFY( reader.layer );
  QCOMPARE( reader.epsg(), 3857 );
  // Two of three: the flag for the selection was set, and "c" is not selected.
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
  const int name = reader.fieldIndex( "name" );
  QVERIFY( name >= 0 );
  QStringList names;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( reader.layer ) )
  {
    names << OGR_F_GetFieldAsString( f, name );
    if ( names.last() == "a" )
      QVERIFY( std::fabs( OGR_G_GetX( OGR_F_GetGeometryRef( f ), 0 ) - 1113194.9079 ) < 1e-3 );
    OGR_F_Destroy( f );
  }
  names.sort();
  QCOMPARE( names, QStringList() << "a" << "b" );
}

void TestSkrVectorFileWriter::replacesOnlyItsOwnFiles_data()
{
  QTest::addColumn<QString>( "neighbour" ); // a data set of the same base name beside the one replaced
  QTest::addColumn<QString>( "neighbourDriver" );
  QTest::addColumn<QString>( "written" );
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<bool>( "import" );      // through SkrVectorLayerImport (overwrite) rather than the writer
  QTest::addColumn<QStringList>( "gone" ); // files of the earlier data set that the new one does not have

  // One driver writes both forms and chooses by the extension. The two data sets share driver and
  // base name, so neither of these is enough to tell whose file is whose.
  QTest::newRow( "interchange file beside a table" ) << "data.tab" << "MapInfo File" << "data.mif" << "MapInfo File" << false << QStringList();
  QTest::newRow( "table beside an interchange file" ) << "data.mif" << "MapInfo File" << "data.tab" << "MapInfo File" << false << QStringList();
  QTest::newRow( "GeoPackage beside a shapefile" ) << "data.shp" << "ESRI Shapefile" << "data.gpkg" << "GPKG" << false << QStringList();
  QTest::newRow( "import: GeoPackage beside a shapefile" ) << "data.shp" << "ESRI Shapefile" << "data.gpkg" << "GPKG" << true << QStringList();
  // the earlier shapefile's own index goes with it
  QTest::newRow( "shapefile with an index beside a GeoPackage" ) << "data.gpkg" << "GPKG" << "data.shp" << "ESRI Shapefile" << false << QStringList { "data.qix" };
  QTest::newRow( "import: shapefile with an index beside a GeoPackage" ) << "data.gpkg" << "GPKG" << "data.shp" << "ESRI Shapefile" << true << QStringList { "data.qix" };
}

void TestSkrVectorFileWriter::replacesOnlyItsOwnFiles()
{
  QFETCH( QString, neighbour );
  QFETCH( QString, neighbourDriver );
  QFETCH( QString, written );
  QFETCH( QString, driver );
  QFETCH( bool, import );
  QFETCH( QStringList, gone );

  QMap<QString, SkrFeatureId> ids;
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 0", "20 40" }, { "a", "b", "c" }, ids ) );
  QVERIFY( layer->isValid() );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( neighbour ), "UTF-8", nullptr, neighbourDriver ),
            SkrVectorFileWriter::NoError );
  // Taken before anything is written under the other name, so it holds the neighbour's files alone
  // and can be compared with the state at the end.
  const QMap<QString, QByteArray> neighbourFiles = bytesIn( mDir->path() );

  // an earlier data set under the name, replaced by a new one of one feature
  const QString path = mDir->filePath( written );
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), path, "UTF-8", nullptr, driver ), SkrVectorFileWriter::NoError );
  for ( const QString &name : gone )
  {
    QFile file( mDir->filePath( name ) );
    // The index is planted by hand with arbitrary bytes. It counts as part of the earlier
    // shapefile by its name, and it would be wrong for the new data if it stayed.
    QVERIFY( file.open( QIODevice::WriteOnly ) && file.write( "earlier" ) > 0 );
  }
  // The replacement has one feature while the earlier data set had three, so the count tells
  // replacing (1) from appending (4) and from leaving the old file (3).
  layer->setSelectedFeatures( SkrFeatureIds() << ids.value( "b" ) );
  QString error;
  if ( import )
  {
    QMap<QString, QVariant> options { { QStringLiteral( "overwrite" ), true } };
    QCOMPARE( SkrVectorLayerImport::importLayer( layer.get(), path, "ogr", nullptr, true, &error, false, &options ), SkrVectorLayerImport::NoError );
  }
  else
  {
    QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), path, "UTF-8", nullptr, driver, true, &error ), SkrVectorFileWriter::NoError );
  }
  QCOMPARE( error, QString() );
  OgrReader reader( path );
  QVERIFY( reader.layer );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 1 ) );

  // the other data set is as it was, file for file
  for ( auto it = neighbourFiles.constBegin(); it != neighbourFiles.constEnd(); ++it )
  {
    // Goes through the neighbour's files one by one instead of comparing whole maps, because the
    // directory now holds the new data set as well.
    QFile file( mDir->filePath( it.key() ) );
    QVERIFY2( file.open( QIODevice::ReadOnly ), qPrintable( it.key() ) );
    QVERIFY2( file.readAll() == it.value(), qPrintable( it.key() ) );
  }
  for ( const QString &name : gone )
    QVERIFY2( !QFileInfo::exists( mDir->filePath( name ) ), qPrintable( name ) );
}

void TestSkrVectorFileWriter::leavesTheFilesOfOtherDataSets_data()
{
  // a data set of the same base name beside the one written, holding files the written
  // format names alike (a shapefile's .prj beside a CSV file, whose format reads its .prj)
  QTest::addColumn<QString>( "neighbour" );
  QTest::addColumn<QString>( "neighbourDriver" );
  QTest::addColumn<QStringList>( "neighbourOptions" );
  QTest::addColumn<QStringList>( "earlier" ); // files of an earlier data set under the written name, planted
  QTest::addColumn<QString>( "written" );
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QStringList>( "options" );
  QTest::addColumn<bool>( "import" );       // through SkrVectorLayerImport (overwrite) rather than the writer
  QTest::addColumn<QString>( "refused" );   // the file named as the write is refused; empty: written
  QTest::addColumn<QStringList>( "gone" );  // files of the earlier data set that go with it

  const QStringList none;
  // With these options the CSV data set consists of more than its .csv: the rows that use them
  // count on a lux.prj beside it, which is the very name a shapefile called lux uses.
  const QStringList types { "GEOMETRY=AS_XY", "CREATE_CSVT=YES" };
  // formats of several files whose names another format's files share
  QTest::newRow( "CSV beside a shapefile" ) << "lux.shp" << "ESRI Shapefile" << none << none << "lux.csv" << "CSV" << none << false << "" << none;
  QTest::newRow( "CSV over an earlier one beside a shapefile" )
      << "lux.shp" << "ESRI Shapefile" << none << QStringList { "lux.csv", "lux.csvt" } << "lux.csv" << "CSV" << none << false << "" << QStringList { "lux.csvt" };
  QTest::newRow( "import: CSV over an earlier one beside a shapefile" )
      << "lux.shp" << "ESRI Shapefile" << none << QStringList { "lux.csv", "lux.csvt" } << "lux.csv" << "CSV" << none << true << "" << QStringList { "lux.csvt" };
  QTest::newRow( "CSV with its types and reference system beside a shapefile" )
      << "lux.shp" << "ESRI Shapefile" << none << none << "lux.csv" << "CSV" << types << false << "lux.prj" << none;
  QTest::newRow( "CSV with its types over an earlier one beside a shapefile" )
      << "lux.shp" << "ESRI Shapefile" << none << QStringList { "lux.csv" } << "lux.csv" << "CSV" << types << false << "lux.prj" << none;
  QTest::newRow( "shapefile beside a CSV file with its reference system" )
      << "lux.csv" << "CSV" << types << none << "lux.shp" << "ESRI Shapefile" << none << false << "lux.prj" << none;
  QTest::newRow( "shapefile over an earlier one beside a CSV file with its reference system" )
      << "lux.csv" << "CSV" << types << QStringList { "lux.shp", "lux.qix" } << "lux.shp" << "ESRI Shapefile" << none << false << "lux.prj" << none;
  // and what shares no name stays the twin's way: written, and every other file as it was
  QTest::newRow( "GML beside a shapefile" ) << "lux.shp" << "ESRI Shapefile" << none << none << "lux.gml" << "GML" << none << false << "" << none;
  QTest::newRow( "GeoJSON beside a CSV file with its reference system" )
      << "lux.csv" << "CSV" << types << none << "lux.geojson" << "GeoJSON" << none << false << "" << none;
  QTest::newRow( "MapInfo table beside a shapefile" ) << "lux.shp" << "ESRI Shapefile" << none << none << "lux.tab" << "MapInfo File" << none << false << "" << none;
  QTest::newRow( "shapefile over an earlier one beside a MapInfo table" )
      << "lux.tab" << "MapInfo File" << none << QStringList { "lux.shp", "lux.qix" } << "lux.shp" << "ESRI Shapefile" << none << false << "" << QStringList { "lux.qix" };
  QTest::newRow( "interchange file beside a CSV file with its reference system" )
      << "lux.csv" << "CSV" << types << none << "lux.mif" << "MapInfo File" << none << false << "" << none;
}

void TestSkrVectorFileWriter::leavesTheFilesOfOtherDataSets()
{
  // Each row ends in one of two ways. Either the write is refused because it would need a file of
  // the neighbour, and nothing at all changes, or it succeeds and only files of the earlier data
  // set under the same name are touched.
  QFETCH( QString, neighbour );
  QFETCH( QString, neighbourDriver );
  QFETCH( QStringList, neighbourOptions );
  QFETCH( QStringList, earlier );
  QFETCH( QString, written );
  QFETCH( QString, driver );
  QFETCH( QStringList, options );
  QFETCH( bool, import );
  QFETCH( QString, refused );
  QFETCH( QStringList, gone );

  QMap<QString, SkrFeatureId> ids;
  std::unique_ptr<SkrVectorLayer> layer( pointLayer( { "10 50", "0 0", "20 40" }, { "a", "b", "c" }, ids ) );
  QVERIFY( layer->isValid() );
  QString error;
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( layer.get(), mDir->filePath( neighbour ), "UTF-8", nullptr, neighbourDriver, false, &error,
            QStringList(), neighbourOptions ), SkrVectorFileWriter::NoError );
  // an earlier data set under the name: its files planted (as another program left them)
  for ( const QString &name : earlier )
  {
    QFile file( mDir->filePath( name ) );
    // The check that the file does not exist yet keeps a row from planting over a file of the
    // neighbour, which would spoil the comparison without being noticed.
    QVERIFY( !file.exists() && file.open( QIODevice::WriteOnly ) && file.write( "earlier" ) > 0 );
  }
  // Taken after planting, so it covers the neighbour and the earlier data set together; the
  // refused rows need both to be unchanged.
  const QMap<QString, QByteArray> before = bytesIn( mDir->path() );

  const QString path = mDir->filePath( written );
  bool done = false;
  if ( import )
  {
    QMap<QString, QVariant> importOptions { { QStringLiteral( "overwrite" ), true } };
    // The import takes neither the driver nor the options of the row; the format has to follow
    // from the path. Success is kept in a flag, since whether it is wanted depends on the row.
    done = SkrVectorLayerImport::importLayer( layer.get(), path, "ogr", nullptr, false, &error, false, &importOptions ) == SkrVectorLayerImport::NoError;
  }
  else
  {
    done = SkrVectorFileWriter::writeAsVectorFormat( layer.get(), path, "UTF-8", nullptr, driver, false, &error, QStringList(), options ) == SkrVectorFileWriter::NoError;
  }
  // Read before the result is opened below, so nothing that reading might create can enter the
  // comparison.
  const QMap<QString, QByteArray> after = bytesIn( mDir->path() );
  if ( !refused.isEmpty() )
  {
    // refused, naming the file and the data set that holds it; nothing changed
    QVERIFY2( !done, qPrintable( error ) );
    QVERIFY2( error.contains( mDir->filePath( refused ) ) && error.contains( mDir->filePath( neighbour ) ), qPrintable( error ) );
    // Equality of the whole maps means that no file was added, removed or altered, including the
    // planted ones that the write would have replaced.
    QCOMPARE( after, before );
    return;
  }
  QVERIFY2( done, qPrintable( error ) );
  OgrReader reader( path );
  QVERIFY( reader.layer );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 3 ) );
  // every file of the other data set as it was; of the earlier one, those the new one does not have went
  for ( auto it = before.constBegin(); it != before.constEnd(); ++it )
  {
    // Three kinds of files: those expected to go must be missing, planted ones that stay are
    // replaced with new content and so are not compared, and all others belong to the neighbour
    // and must have the same bytes.
    if ( gone.contains( it.key() ) )
      QVERIFY2( !after.contains( it.key() ), qPrintable( it.key() ) );
    else if ( !earlier.contains( it.key() ) )
      QVERIFY2( after.contains( it.key() ) && after.value( it.key() ) == it.value(), qPrintable( it.key() ) );
  }
}


void TestSkrVectorFileWriter::answersForEachFeatureInTheFormatsForms_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "suffix" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<QVariantList>( "values" );
  //! The value addFeature() refuses (its index), -1 for none.
  QTest::addColumn<int>( "refused" );
  //! What the file holds, as GDAL reads it with the open options given.
  QTest::addColumn<QStringList>( "readBack" );
  QTest::addColumn<QStringList>( "openOptions" );

  // GML cannot tell an empty text from NULL: refused as it is given, the others written
  QTest::newRow( "GML empty text" ) << "GML" << "gml" << int( QVariant::String )
                                    << QVariantList { "a", "b", "", "c" } << 2 << QStringList { "a", "b", "c" } << QStringList();
  QTest::newRow( "GML NULL" ) << "GML" << "gml" << int( QVariant::String )
                              << QVariantList { "a", QVariant() } << -1 << QStringList { "a", "NULL" } << QStringList();
  // GeoJSON has no time type: times are written as their text, which GDAL reads as times
  QTest::newRow( "GeoJSON time" ) << "GeoJSON" << "geojson" << int( QVariant::Time )
                                  << QVariantList { QTime( 10, 20, 30 ), QTime( 0, 0 ), QTime( 23, 59, 59, 250 ) } << -1
                                  << QStringList { "10:20:30", "00:00:00", "23:59:59.250" } << QStringList();
  // texts that read like dates are written as they are (GDAL reads them typed by default)
  QTest::newRow( "GeoJSON texts like dates" ) << "GeoJSON" << "geojson" << int( QVariant::String )
      << QVariantList { "2024-01-31", "10:20:30", "2024-01-31T10:00:00Z" } << -1
      << QStringList { "2024-01-31", "10:20:30", "2024-01-31T10:00:00Z" } << QStringList { "DATE_AS_STRING=YES" };
  // FlatGeobuf has no date type: a date is written as its midnight
  QTest::newRow( "FlatGeobuf date" ) << "FlatGeobuf" << "fgb" << int( QVariant::Date )
                                     << QVariantList { QDate( 2024, 1, 31 ), QDate( 2000, 2, 29 ) } << -1
                                     << QStringList { "2024/01/31 00:00:00", "2000/02/29 00:00:00" } << QStringList();
}

void TestSkrVectorFileWriter::answersForEachFeatureInTheFormatsForms()
{
  QFETCH( QString, driver );
  QFETCH( QString, suffix );
  QFETCH( int, type );
  QFETCH( QVariantList, values );
  QFETCH( int, refused );
  QFETCH( QStringList, readBack );
  QFETCH( QStringList, openOptions );

  SkrFieldMap fields;
  // The field has a length only when it holds text; for dates and times a width has no meaning
  // here and is left at 0.
  fields.insert( 0, SkrField( "v", static_cast<QVariant::Type>( type ), QString(), type == QVariant::String ? 20 : 0 ) );
  const SkrCoordinateReferenceSystem wgs84 = crs( "EPSG:4326" );
  const QString path = mDir->filePath( "fed." + suffix );
  {
    SkrVectorFileWriter writer( path, "UTF-8", fields, Skerry::WKBPoint, &wgs84, driver );
    QCOMPARE( writer.hasError(), SkrVectorFileWriter::NoError );
    for ( int i = 0; i < values.size(); ++i )
    {
      // Each feature gets its own place, (0 1), (1 1) and so on, and exactly one value.
      SkrFeature f = makeFeature( i + 1, QStringLiteral( "POINT(%1 1)" ).arg( i ), { values.at( i ) } );
      const bool added = writer.addFeature( f );
      if ( i == refused )
      {
        QVERIFY2( !added, qPrintable( QStringLiteral( "value %1 was taken" ).arg( i ) ) );
        QCOMPARE( writer.hasError(), SkrVectorFileWriter::ErrFeatureWriteFailed );
        // The message has to explain that the empty text could not be told from NULL, so the word
        // must occur in it. The loop then goes on, which shows that one refusal does not stop the
        // writer.
        QVERIFY2( writer.errorMessage().contains( "NULL" ), qPrintable( writer.errorMessage() ) );
      }
      else
        QVERIFY2( added, qPrintable( writer.errorMessage() ) );
    }
    // what it accepted is in the file
    QVERIFY2( writer.close(), qPrintable( writer.errorMessage() ) );
  }
  // GDAL takes options as a list of raw text pointers ended by a null. This list owns the bytes
  // they point to, so it is filled completely first, must not change after the pointers are taken,
  // and has to outlive the opening.
  QList<QByteArray> optionBytes;
  QVector<char *> options;
  for ( const QString &option : openOptions )
    optionBytes << option.toUtf8();
  for ( QByteArray &bytes : optionBytes )
    options << bytes.data();
  options << nullptr;
  // Opened directly because OgrReader passes no open options, and one row needs them to see its
  // texts as they are in the file.
  GDALDatasetH dataset = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options.data(), nullptr );
  QVERIFY2( dataset, qPrintable( path ) );
  OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
  QStringList texts;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
  {
    const int index = OGR_F_GetFieldIndex( f, "v" );
    // A field missing from the layer, an unset value and a null all read as "NULL", since formats
    // differ in how they leave a value out.
    texts << ( index >= 0 && OGR_F_IsFieldSetAndNotNull( f, index ) ? QString::fromUtf8( OGR_F_GetFieldAsString( f, index ) ) : QStringLiteral( "NULL" ) );
    OGR_F_Destroy( f );
  }
  GDALClose( dataset );
  // in any order (FlatGeobuf orders its features by their place)
  texts.sort();
  readBack.sort();
  QCOMPARE( texts, readBack );
}

void TestSkrVectorFileWriter::savesDatesAndTimesInTheFormatsForms_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "suffix" );

  QTest::newRow( "GeoJSON" ) << "GeoJSON" << "geojson";
  QTest::newRow( "FlatGeobuf" ) << "FlatGeobuf" << "fgb";
  QTest::newRow( "GeoPackage" ) << "GPKG" << "gpkg";
}

void TestSkrVectorFileWriter::savesDatesAndTimesInTheFormatsForms()
{
  QFETCH( QString, driver );
  QFETCH( QString, suffix );

  // Save As of a layer of dates, times and texts that read like dates: written in the
  // format's own forms, and read back as the same values
  SkrVectorLayer layer( "Point?crs=epsg:4326&field=d:date&field=t:time&field=s:string(20)", "dates", "memory", false );
  QVERIFY( layer.isValid() );
  SkrFeatureList features;
  // The text values look like a date and a date-time on purpose. They must be accepted as plain
  // text and must not bring a remark or a refusal.
  features << makeFeature( 0, "POINT(1 2)", { QDate( 2022, 3, 4 ), QTime( 8, 30 ), "2024-01-31" } )
           << makeFeature( 0, "POINT(2 3)", { QDate( 1999, 12, 31 ), QTime( 23, 59, 59 ), "2024-01-31 10:00:00" } );
  QVERIFY( layer.dataProvider()->addFeatures( features ) );
  QString error;
  QString written;
  QCOMPARE( SkrVectorFileWriter::writeAsVectorFormat( &layer, mDir->filePath( "dates." + suffix ), "UTF-8", nullptr, driver, false, &error,
            QStringList(), QStringList(), false, &written ), SkrVectorFileWriter::NoError );
  // Any text here would be a remark about something lost or changed. Storing a date as its
  // midnight in a format without dates is not regarded as such a loss.
  QVERIFY2( error.isEmpty(), qPrintable( error ) );
  OgrReader reader( written );
  QVERIFY( reader.layer );
  QCOMPARE( OGR_L_GetFeatureCount( reader.layer, TRUE ), GIntBig( 2 ) );
  QStringList days;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( reader.layer ) )
  {
    // This call reads date and date-time fields alike, so a plain date and a date stored as
    // midnight give the same parts. One expected list can then serve all three formats.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, tz = 0;
    float second = 0;
    QVERIFY( OGR_F_GetFieldAsDateTimeEx( f, reader.fieldIndex( "d" ), &year, &month, &day, &hour, &minute, &second, &tz ) );
    days << QDate( year, month, day ).toString( Qt::ISODate ) + QStringLiteral( " %1:%2:%3" ).arg( hour ).arg( minute ).arg( second );
    OGR_F_Destroy( f );
  }
  // Year, month and day in ISO order sort by time as text, so the older date comes first whatever
  // order the format returned.
  days.sort();
  QCOMPARE( days, QStringList() << "1999-12-31 0:0:0" << "2022-03-04 0:0:0" );
}

// The include below it is needed because the class with Q_OBJECT is declared in a source file and
// not in a header: its generated code has to be compiled here, after the class is known.
SKERRY_TEST_MAIN( TestSkrVectorFileWriter )
#include "testskrvectorfilewriter.moc"
