#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrdrawbudget.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrproviderregistry.h"
#include "skrrectangle.h"
#include "skrsourceaccess.h"
#include "skrvectordataprovider.h"
#include "skrwriteturn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gdal.h>
#include <ogr_api.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <memory>

typedef SkrDataProvider *ClassFactory( const QString *uri );
typedef QString TextFunction();
typedef bool CreateEmptyDataSource( const QString &uri, const QString &format, const QString &encoding, Skerry::WkbType vectortype,
                                    const QList<QPair<QString, QString>> &attributes, const SkrCoordinateReferenceSystem *srs );

class TestSkrOgrProvider : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportedFunctions();
    void sublayersOfTwoLayerGeoPackage();
    void fieldTypes();
    void crsAndStorage_data();
    void crsAndStorage();
    void crsOfFileDefinitions_data();
    void crsOfFileDefinitions();
    void rectangleFilter();
    void rectangleAroundLayer();
    void subsetString_data();
    void subsetString();
    void editRoundTrip_data();
    void editRoundTrip();
    void attributesOnlyReading_data();
    void attributesOnlyReading();
    void failedAdd_data();
    void failedAdd();
    void readOnlyFile();
    void openWaitsForAnotherCommitsTurn();
    void invalidSources_data();
    void invalidSources();
    void largeFeatureIds();
    void indexesOnOddNames();
    void encodings();
    void statistics_data();
    void statistics();
    void createEmptyDataSource();
    void domainsAndDefaults();
    void geometryCollections_data();
    void geometryCollections();
    void readingEndsForGood_data();
    void readingEndsForGood();
    void readingSurvivesFetchesById_data();
    void readingSurvivesFetchesById();
    void compressedContentOfAnOpenIsBounded_data();
    void compressedContentOfAnOpenIsBounded();

  private:
    std::unique_ptr<SkrVectorDataProvider> open( const QString &uri );
    QString copy( const QString &name ) { return SkrTestUtils::copyTestData( name, mDir->path() ); }
    //! Names of the features of a provider (field "NAME"), by iteration.
    QStringList names( SkrVectorDataProvider *p );
    //! Ids delivered by the current selection.
    QSet<SkrFeatureId> drain( SkrVectorDataProvider *p );
    //! Test rows "gpkg" and "shp": the county layer as GeoPackage and shapefile (column "file").
    static void addCountyFiles();
    //! Test rows of the grid files of writeGrid() (columns "driver" and "file"), with \a sqliteAndGeoJson those too.
    static void addGridFiles( bool sqliteAndGeoJson );
    //! Writes a grid of \a size x \a size squares of one degree, each named in field "NAME", with the OGR driver \a driver.
    static bool writeGrid( const QString &driver, const QString &path, int size, QString *error );

    QLibrary mLibrary;
    ClassFactory *mFactory = nullptr;
    std::unique_ptr<QTemporaryDir> mDir;
};

void TestSkrOgrProvider::initTestCase()
{
  GDALAllRegister();
  mLibrary.setFileName( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins/libogrprovider.so" ) );
  QVERIFY2( mLibrary.load(), qPrintable( mLibrary.errorString() ) );
  mFactory = reinterpret_cast<ClassFactory *>( mLibrary.resolve( "classFactory" ) );
  QVERIFY( mFactory );
}

void TestSkrOgrProvider::init()
{
  mDir.reset( new QTemporaryDir() );
  QVERIFY( mDir->isValid() );
}

void TestSkrOgrProvider::cleanup()
{
  mDir.reset();
}

std::unique_ptr<SkrVectorDataProvider> TestSkrOgrProvider::open( const QString &uri )
{
  SkrDataProvider *p = mFactory( &uri );
  SkrVectorDataProvider *vp = qobject_cast<SkrVectorDataProvider *>( p );
  if ( !vp )
    delete p;
  return std::unique_ptr<SkrVectorDataProvider>( vp );
}

QStringList TestSkrOgrProvider::names( SkrVectorDataProvider *p )
{
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
  p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
  QStringList list;
  SkrFeature f;
  while ( p->nextFeature( f ) )
    list << f.attribute( name ).toString();
  return list;
}

void TestSkrOgrProvider::addCountyFiles()
{
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "gpkg" ) << "nc.gpkg";
  QTest::newRow( "shp" ) << "nc.shp";
}

QSet<SkrFeatureId> TestSkrOgrProvider::drain( SkrVectorDataProvider *p )
{
  QSet<SkrFeatureId> ids;
  SkrFeature f;
  while ( p->nextFeature( f ) )
    ids << f.id();
  return ids;
}

namespace
{
  //! Adds a layer with point features to an existing GeoPackage.
  bool addPointLayer( const QString &path, const char *name, const QStringList &wkts )
  {
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    if ( !ds )
      return false;
    OGRLayerH layer = GDALDatasetCreateLayer( ds, name, nullptr, wkbPoint, nullptr );
    for ( const QString &wkt : wkts )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      QByteArray bytes = wkt.toUtf8();
      char *p = bytes.data();
      OGRGeometryH g = nullptr;
      OGR_G_CreateFromWkt( &p, nullptr, &g );
      OGR_F_SetGeometryDirectly( f, g );
      const bool created = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
      if ( !created )
      {
        GDALClose( ds );
        return false;
      }
    }
    GDALClose( ds );
    return true;
  }

  SkrFeature featureFromWkt( const QString &wkt )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
    return f;
  }

  //! Sets every permission bit of the files called base.* in \a dir to read-only.
  void makeReadOnly( const QString &dir, const QString &base )
  {
    const QStringList files = QDir( dir ).entryList( QStringList { base + QStringLiteral( ".*" ) }, QDir::Files );
    for ( const QString &file : files )
      QFile::setPermissions( dir + '/' + file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther );
  }
}

void TestSkrOgrProvider::exportedFunctions()
{
  auto text = [this]( const char *name )
  {
    TextFunction *f = reinterpret_cast<TextFunction *>( mLibrary.resolve( name ) );
    return f ? f() : QStringLiteral( "<missing>" );
  };
  QCOMPARE( text( "providerKey" ), QStringLiteral( "ogr" ) );
  QVERIFY( text( "description" ).contains( QLatin1String( GDALVersionInfo( "RELEASE_NAME" ) ) ) );

  const QString filters = text( "fileVectorFilters" );
  const QStringList parts = filters.split( QStringLiteral( ";;" ) );
  QVERIFY( !parts.contains( QString() ) );
  QVERIFY( parts.contains( QStringLiteral( "GeoPackage (*.gpkg *.GPKG)" ) ) );
  QVERIFY( filters.contains( QLatin1String( "ESRI Shapefile (*.shp *.SHP" ) ) );

  // driver lists: "display name,driver;" entries, each display name usable by the dialogs
  for ( const char *function : { "databaseDrivers", "directoryDrivers", "protocolDrivers" } )
  {
    const QString list = text( function );
    QVERIFY2( list.endsWith( ';' ), function );
    const QStringList entries = list.split( ';', Qt::SkipEmptyParts );
    for ( const QString &entry : entries )
    {
      const QStringList pieces = entry.split( ',' );
      QCOMPARE( pieces.size(), 2 );
      QVERIFY( GDALGetDriverByName( pieces.at( 1 ).toUtf8().constData() ) );
    }
  }
  QVERIFY( text( "protocolDrivers" ).startsWith( QLatin1String( "GeoJSON,GeoJSON;" ) ) );
  if ( GDALGetDriverByName( "PostgreSQL" ) )
    QVERIFY( text( "databaseDrivers" ).contains( QLatin1String( "PostgreSQL,PostgreSQL;" ) ) );
  QVERIFY( text( "directoryDrivers" ).contains( QLatin1String( ",OpenFileGDB;" ) ) );

  // the registry finds the provider and gathers its lists
  SkrProviderRegistry *registry = SkrProviderRegistry::instance( QFileInfo( mLibrary.fileName() ).absolutePath() );
  QVERIFY( registry->providerList().contains( QStringLiteral( "ogr" ) ) );
  QVERIFY( registry->fileVectorFilters().contains( QLatin1String( "GeoPackage (*.gpkg *.GPKG)" ) ) );
  QVERIFY( registry->protocolDrivers().contains( QLatin1String( "GeoJSON,GeoJSON;" ) ) );
  std::unique_ptr<SkrDataProvider> provider( registry->provider( QStringLiteral( "ogr" ), copy( QStringLiteral( "nc.gpkg" ) ) ) );
  QVERIFY( provider && provider->isValid() );
  QCOMPARE( qobject_cast<SkrVectorDataProvider *>( provider.get() )->featureCount(), 100L );
}

void TestSkrOgrProvider::sublayersOfTwoLayerGeoPackage()
{
  const QString path = mDir->path() + QStringLiteral( "/two.gpkg" );
  QString error;
  QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "roads" ), wkbLineString, 4326,
                                       { { QStringLiteral( "name" ), OFTString } },
                                       { QStringLiteral( "LINESTRING(0 0,1 1)" ), QStringLiteral( "LINESTRING(1 1,2 0)" ), QStringLiteral( "LINESTRING(2 0,3 3)" ) },
                                       { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) }, { QStringLiteral( "c" ) } }, &error ), qPrintable( error ) );
  QVERIFY( addPointLayer( path, "towns", { QStringLiteral( "POINT(5 5)" ), QStringLiteral( "POINT(6 6)" ) } ) );

  auto p = open( path );
  QVERIFY( p->isValid() );
  QCOMPARE( p->subLayers(), QStringList() << QStringLiteral( "0:roads:3:Line String" ) << QStringLiteral( "1:towns:2:Point" ) );
  QCOMPARE( p->subLayerCount(), 2u );
  QCOMPARE( p->featureCount(), 3L );

  for ( const QString &choice : { QStringLiteral( "|layername=towns" ), QStringLiteral( "|layerid=1" ) } )
  {
    auto towns = open( path + choice );
    QVERIFY2( towns->isValid(), qPrintable( choice ) );
    QCOMPARE( towns->featureCount(), 2L );
    QCOMPARE( towns->geometryType(), Skerry::WKBPoint );
    QCOMPARE( towns->extent(), SkrRectangle( 5, 5, 6, 6 ) );
  }

  // a data source without layers opens, with no sublayer to offer
  const QString empty = mDir->path() + QStringLiteral( "/empty.gpkg" );
  GDALClose( GDALCreate( GDALGetDriverByName( "GPKG" ), empty.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr ) );
  auto none = open( empty );
  QVERIFY( none->isValid() );
  QVERIFY( none->subLayers().isEmpty() );
  QCOMPARE( none->featureCount(), 0L );
  QCOMPARE( none->capabilities(), 0 );

  for ( const QString &bad : { QStringLiteral( "|layername=rivers" ), QStringLiteral( "|layerid=2" ) } )
  {
    auto missing = open( path + bad );
    QVERIFY2( !missing->isValid(), qPrintable( bad ) );
    QVERIFY( missing->hasErrors() );
    QCOMPARE( missing->featureCount(), 0L );
    SkrFeature f;
    QVERIFY( !missing->nextFeature( f ) );
  }
}

void TestSkrOgrProvider::fieldTypes()
{
  const QString path = mDir->path() + QStringLiteral( "/types.gpkg" );
  QString error;
  QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "t" ), wkbPoint, 4326,
                                       { { QStringLiteral( "i" ), OFTInteger }, { QStringLiteral( "big" ), OFTInteger64 },
                                         { QStringLiteral( "r" ), OFTReal }, { QStringLiteral( "s" ), OFTString },
                                         { QStringLiteral( "d" ), OFTDate }, { QStringLiteral( "dt" ), OFTDateTime } },
                                       { QStringLiteral( "POINT(1 2)" ), QStringLiteral( "POINT(3 4)" ) },
                                       { { 7, Q_INT64_C( 1099511627779 ), 2.5, QStringLiteral( "h\u00e9llo" ), QStringLiteral( "2021-03-04" ), QStringLiteral( "2021-03-04T05:06:07Z" ) },
                                         { QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant() } }, &error ), qPrintable( error ) );

  auto p = open( path );
  QVERIFY( p->isValid() );
  const SkrFieldMap fields = p->fields();
  QCOMPARE( fields.size(), 6 );
  const QList<QPair<QVariant::Type, QString>> expected
  {
    { QVariant::Int, QStringLiteral( "Integer" ) }, { QVariant::LongLong, QStringLiteral( "Integer64" ) },
    { QVariant::Double, QStringLiteral( "Real" ) }, { QVariant::String, QStringLiteral( "String" ) },
    { QVariant::Date, QStringLiteral( "Date" ) }, { QVariant::DateTime, QStringLiteral( "DateTime" ) },
  };
  for ( int i = 0; i < expected.size(); ++i )
  {
    QCOMPARE( fields.value( i ).type(), expected.at( i ).first );
    QCOMPARE( fields.value( i ).typeName(), expected.at( i ).second );
  }

  p->select( p->attributeIndexes() );
  SkrFeature f;
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.attribute( 0 ), QVariant( 7 ) );
  QCOMPARE( f.attribute( 1 ), QVariant( Q_INT64_C( 1099511627779 ) ) );
  QCOMPARE( f.attribute( 2 ), QVariant( 2.5 ) );
  QCOMPARE( f.attribute( 3 ), QVariant( QStringLiteral( "h\u00e9llo" ) ) );
  QCOMPARE( f.attribute( 4 ), QVariant( QDate( 2021, 3, 4 ) ) );
  QCOMPARE( f.attribute( 5 ).toDateTime(), QDateTime( QDate( 2021, 3, 4 ), QTime( 5, 6, 7 ), Qt::UTC ) );
  QCOMPARE( f.geometry()->exportToWkt().remove( ' ' ), QStringLiteral( "POINT(12)" ) );
  QVERIFY( p->nextFeature( f ) );
  for ( int i = 0; i < 6; ++i )
  {
    QVERIFY( f.attribute( i ).isNull() );
    QCOMPARE( f.attribute( i ).type(), expected.at( i ).first );
  }
  QVERIFY( !p->nextFeature( f ) );

  // native types follow the driver: GeoPackage has 64-bit integers and date-times, shapefiles do not
  auto typeNames = []( SkrVectorDataProvider * provider )
  {
    QStringList names;
    for ( const SkrVectorDataProvider::NativeType &t : provider->nativeTypes() )
      names << t.mTypeName;
    return names;
  };
  QVERIFY( typeNames( p.get() ).contains( QStringLiteral( "Integer64" ) ) );
  QVERIFY( typeNames( p.get() ).contains( QStringLiteral( "DateTime" ) ) );
  auto shp = open( copy( QStringLiteral( "nc.shp" ) ) );
  QVERIFY( typeNames( shp.get() ).contains( QStringLiteral( "Date" ) ) );
  QVERIFY( !typeNames( shp.get() ).contains( QStringLiteral( "DateTime" ) ) );
  QVERIFY( shp->supportedType( shp->fields().value( shp->fieldNameIndex( QStringLiteral( "AREA" ) ) ) ) );
}

void TestSkrOgrProvider::crsAndStorage_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QString>( "storage" );
  QTest::addColumn<QString>( "authid" );
  QTest::newRow( "gpkg" ) << "nc.gpkg" << "GPKG" << "EPSG:4267";
  QTest::newRow( "shp" ) << "nc.shp" << "ESRI Shapefile" << "EPSG:4267";
  QTest::newRow( "shp-wgs84" ) << "naturalearth_lowres.shp" << "ESRI Shapefile" << "EPSG:4326";
}

void TestSkrOgrProvider::crsAndStorage()
{
  QFETCH( QString, file );
  QFETCH( QString, storage );
  QFETCH( QString, authid );
  const QString path = copy( file );
  auto contents = [this]()
  {
    QByteArray all;
    const QStringList files = QDir( mDir->path() ).entryList( QDir::Files, QDir::Name );
    for ( const QString &f : files )
    {
      QFile file( mDir->path() + '/' + f );
      if ( file.open( QIODevice::ReadOnly ) )
        all += f.toUtf8() + file.readAll();
    }
    return all;
  };
  const QByteArray before = contents();
  auto p = open( path );
  QVERIFY( p->isValid() );
  QCOMPARE( p->storageType(), storage );
  QVERIFY( p->crs().isValid() );
  QCOMPARE( p->crs().authid(), authid );
  QCOMPARE( p->name(), QStringLiteral( "ogr" ) );
  const SkrRectangle extent = p->extent();
  QVERIFY( !extent.isEmpty() );
  QVERIFY2( extent.xMinimum() >= -180.000001 && extent.xMaximum() <= 180.000001, qPrintable( extent.toString() ) );

  // opened for update, read, closed: the files are untouched
  QVERIFY( p->capabilities() & SkrVectorDataProvider::AddFeatures );
  p->select( p->attributeIndexes() );
  QCOMPARE( drain( p.get() ).size(), int( p->featureCount() ) );
  p.reset();
  // GDAL itself upgrades the legacy R-tree triggers of an older GeoPackage when it is opened for
  // update, so only files GDAL leaves alone are compared byte for byte
  if ( storage != QLatin1String( "GPKG" ) )
    QVERIFY( contents() == before );
}

void TestSkrOgrProvider::crsOfFileDefinitions_data()
{
  QTest::addColumn<QString>( "file" );       // ".shp" or ".gpkg"
  QTest::addColumn<int>( "epsg" );           // CRS GDAL writes; 0: the .prj below
  QTest::addColumn<QString>( "prj" );
  QTest::addColumn<QString>( "authid" );     // empty: a CRS of its own
  QTest::addColumn<QString>( "description" );

  const QString utm18 = QStringLiteral( "PROJCS[\"WGS_1984_UTM_Zone_18N\",GEOGCS[\"%1\",DATUM[\"%2\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                                        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                                        "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",-75.0],"
                                        "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]" );
  QTest::newRow( "ESRI UTM 18N on WGS 84" ) << ".shp" << 0 << utm18.arg( QStringLiteral( "GCS_WGS_1984" ), QStringLiteral( "D_WGS_1984" ) )
                                            << "EPSG:32618" << "WGS 84 / UTM zone 18N";
  // the name says WGS 84: not the first system of the database with the same PROJ string
  QTest::newRow( "ESRI UTM 18N, unnamed datum" ) << ".shp" << 0 << utm18.arg( QStringLiteral( "GCS_unknown" ), QStringLiteral( "D_unknown" ) )
                                                 << "EPSG:32618" << "WGS 84 / UTM zone 18N";
  QTest::newRow( "GCS_North_American_1927" ) << ".shp" << 0
                                             << "GEOGCS[\"GCS_North_American_1927\",DATUM[\"D_North_American_1927\",SPHEROID[\"Clarke_1866\",6378206.4,294.9786982]],"
                                             "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"
                                             << "EPSG:4267" << "NAD27";
  // an ellipsoid without a datum fits many systems: none of them is this one
  QTest::newRow( "GRS 1980, unnamed datum" ) << ".shp" << 0
                                             << "GEOGCS[\"GCS_GRS 1980(IUGG, 1980)\",DATUM[\"D_unknown\",SPHEROID[\"GRS80\",6378137.0,298.257222101]],"
                                             "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"
                                             << "" << "GRS 1980(IUGG, 1980)";
  QTest::newRow( "ETRS89 / LAEA Europe, shapefile" ) << ".shp" << 3035 << "" << "EPSG:3035" << "ETRS89-extended / LAEA Europe";
  QTest::newRow( "ETRS89 / LAEA Europe, GeoPackage" ) << ".gpkg" << 3035 << "" << "EPSG:3035" << "ETRS89-extended / LAEA Europe";
  QTest::newRow( "NAD83 / Conus Albers, shapefile" ) << ".shp" << 5070 << "" << "EPSG:5070" << "NAD83 / Conus Albers";
  QTest::newRow( "NAD83 / Conus Albers, GeoPackage" ) << ".gpkg" << 5070 << "" << "EPSG:5070" << "NAD83 / Conus Albers";
}

void TestSkrOgrProvider::crsOfFileDefinitions()
{
  QFETCH( QString, file );
  QFETCH( int, epsg );
  QFETCH( QString, prj );
  QFETCH( QString, authid );
  QFETCH( QString, description );
  const QString path = mDir->filePath( QStringLiteral( "data" ) + file );
  QString error;
  QVERIFY2( SkrTestUtils::writeVector( path, file == QLatin1String( ".shp" ) ? QStringLiteral( "ESRI Shapefile" ) : QStringLiteral( "GPKG" ),
                                       QStringLiteral( "data" ), wkbPoint, epsg, {}, { QStringLiteral( "POINT(1 1)" ) }, { {} }, &error ),
            qPrintable( error ) );
  if ( !prj.isEmpty() )
  {
    QFile f( mDir->filePath( QStringLiteral( "data.prj" ) ) );
    QVERIFY( f.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    f.write( prj.toUtf8() );
  }

  auto p = open( path );
  QVERIFY( p && p->isValid() );
  const SkrCoordinateReferenceSystem crs = p->crs();
  QVERIFY( crs.isValid() );
  QCOMPARE( crs.authid(), authid );
  QCOMPARE( crs.description(), description );
  if ( authid.isEmpty() )
  {
    // a system of its own keeps the whole definition: the ellipsoid, and no datum of another system
    QCOMPARE( crs.srsid(), 0L );
    QVERIFY2( crs.toWkt().contains( QStringLiteral( "GRS" ) ), qPrintable( crs.toWkt() ) );
    QVERIFY( crs.geographicFlag() );
  }
}

void TestSkrOgrProvider::rectangleFilter()
{
  const QString path = copy( QStringLiteral( "nc.gpkg" ) );
  auto p = open( path );
  QVERIFY( p->isValid() );
  const SkrRectangle rect( -80.0, 35.0, -79.0, 36.0 );

  // independent answer: OGR/GEOS intersection over every feature
  QSet<SkrFeatureId> expected;
  {
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    OGRGeometryH box = nullptr;
    QByteArray wkt = rect.asWktPolygon().toUtf8();
    char *w = wkt.data();
    OGR_G_CreateFromWkt( &w, nullptr, &box );
    while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
    {
      if ( OGR_G_Intersects( OGR_F_GetGeometryRef( f ), box ) )
        expected << OGR_F_GetFID( f );
      OGR_F_Destroy( f );
    }
    OGR_G_DestroyGeometry( box );
    GDALClose( ds );
  }
  QVERIFY( !expected.isEmpty() && expected.size() < 100 );

  p->select( p->attributeIndexes(), rect, true, true );
  QCOMPARE( drain( p.get() ), expected );

  p->select( p->attributeIndexes(), rect, true, false );
  const QSet<SkrFeatureId> bbox = drain( p.get() );
  QVERIFY( bbox.contains( expected ) );

  // fetch-geometry flag and attribute subset
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
  p->select( SkrAttributeList() << name, rect, false, true );
  SkrFeature f;
  QVERIFY( p->nextFeature( f ) );
  QVERIFY( !f.geometry() );
  QCOMPARE( f.attributeMap().keys(), QList<int>() << name );
  QVERIFY( !f.attribute( name ).toString().isEmpty() );

  p->select( SkrAttributeList(), rect, true, true );
  int count = 0;
  while ( p->nextFeature( f ) )
  {
    QVERIFY( f.geometry() );
    QVERIFY( f.geometry()->intersects( rect ) );
    QVERIFY( f.attributeMap().isEmpty() );
    ++count;
  }
  QCOMPARE( count, expected.size() );

  // rewinding repeats the selection; an empty rectangle selects everything
  p->rewind();
  QCOMPARE( drain( p.get() ).size(), expected.size() );
  p->select( SkrAttributeList(), SkrRectangle(), false, false );
  QCOMPARE( drain( p.get() ).size(), 100 );
}

void TestSkrOgrProvider::rectangleAroundLayer()
{
  // A rectangle around the layer's extent as recorded at opening: the features are still
  // each tested, so those added since outside it and those without geometry stay out.
  const QString path = copy( QStringLiteral( "nc.gpkg" ) );
  auto p = open( path );
  QVERIFY( p->isValid() );
  const SkrRectangle extent = p->extent();
  QVERIFY( !extent.isEmpty() );
  const SkrRectangle around( extent.xMinimum() - 1, extent.yMinimum() - 1, extent.xMaximum() + 1, extent.yMaximum() + 1 );

  {
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    QVERIFY( ds );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    OGRGeometryH far = nullptr;
    QByteArray wkt( "MULTIPOLYGON (((10 10, 11 10, 11 11, 10 10)))" );
    char *w = wkt.data();
    QCOMPARE( OGR_G_CreateFromWkt( &w, nullptr, &far ), OGRERR_NONE );
    for ( OGRGeometryH geometry : { far, static_cast<OGRGeometryH>( nullptr ) } )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      if ( geometry )
        OGR_F_SetGeometry( f, geometry );
      QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
      OGR_F_Destroy( f );
    }
    OGR_G_DestroyGeometry( far );
    GDALClose( ds );
  }

  for ( bool intersect : { false, true } )
  {
    p->select( SkrAttributeList(), around, true, intersect );
    QCOMPARE( drain( p.get() ).size(), 100 );
  }
  p->select( SkrAttributeList(), SkrRectangle(), false, false );
  QCOMPARE( drain( p.get() ).size(), 102 );
}

void TestSkrOgrProvider::subsetString_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QString>( "ogrMessage" ); // OGR's own words for an unknown field
  QTest::newRow( "gpkg" ) << "nc.gpkg" << "no such column";
  QTest::newRow( "shp" ) << "nc.shp" << "not recognised as an available field";
}

void TestSkrOgrProvider::subsetString()
{
  QFETCH( QString, file );
  QFETCH( QString, ogrMessage );
  auto p = open( copy( file ) );
  QVERIFY( p->isValid() );
  QVERIFY( p->supportsSubsetString() );
  const SkrRectangle fullExtent = p->extent();

  QVERIFY( p->setSubsetString( QStringLiteral( "NAME = 'Ashe'" ) ) );
  QCOMPARE( p->featureCount(), 1L );
  QCOMPARE( names( p.get() ), QStringList() << QStringLiteral( "Ashe" ) );
  SkrRectangle around = fullExtent;
  around.scale( 1.001 ); // a GeoPackage may store its extent rounded
  QVERIFY( around.contains( p->extent() ) );
  QVERIFY( p->extent().width() < fullExtent.width() / 4 );
  QVERIFY( !p->hasErrors() );

  // rejected filters keep the filter in force and say why
  for ( const QString &bad : { QStringLiteral( "nosuch = 1" ), QStringLiteral( "NAME = = 'x'" ) } )
  {
    p->clearErrors();
    QVERIFY2( !p->setSubsetString( bad ), qPrintable( bad ) );
    QVERIFY( p->hasErrors() );
    QVERIFY2( p->errors().last().contains( bad ), qPrintable( p->errors().last() ) );
    QCOMPARE( p->subsetString(), QStringLiteral( "NAME = 'Ashe'" ) );
    QCOMPARE( p->featureCount(), 1L );
    QCOMPARE( names( p.get() ), QStringList() << QStringLiteral( "Ashe" ) );
    if ( bad.startsWith( QLatin1String( "nosuch" ) ) )
      QVERIFY2( p->errors().last().contains( ogrMessage ), qPrintable( p->errors().last() ) );
  }

  QVERIFY( p->setSubsetString( QString() ) );
  QCOMPARE( p->featureCount(), 100L );
  QCOMPARE( p->extent(), fullExtent );
}

void TestSkrOgrProvider::editRoundTrip_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QString>( "shape" );
  QTest::newRow( "gpkg" ) << "nc.gpkg" << "MULTIPOLYGON(((-80 35,-79.9 35,-79.9 35.1,-80 35)))";
  QTest::newRow( "shp" ) << "nc.shp" << "POLYGON((-80 35,-79.9 35,-79.9 35.1,-80 35))";
}

void TestSkrOgrProvider::editRoundTrip()
{
  QFETCH( QString, file );
  QFETCH( QString, shape );
  const QString path = copy( file );
  {
    auto p = open( path );
    QVERIFY( p->isValid() );
    QCOMPARE( p->capabilities() & SkrVectorDataProvider::EditingCapabilities, int( SkrVectorDataProvider::EditingCapabilities ) );
    const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
    const int births = p->fieldNameIndex( QStringLiteral( "BIR74" ) );
    QVERIFY( name >= 0 && births >= 0 );

    // ids of two existing counties
    SkrFeatureId ashe = -1, alleghany = -1;
    p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
    SkrFeature f;
    while ( p->nextFeature( f ) )
    {
      if ( f.attribute( name ).toString() == QLatin1String( "Ashe" ) )
        ashe = f.id();
      else if ( f.attribute( name ).toString() == QLatin1String( "Alleghany" ) )
        alleghany = f.id();
    }
    QVERIFY( ashe >= 0 && alleghany >= 0 );

    SkrFeatureList added;
    added << featureFromWkt( shape );
    added[0].setFeatureId( -7 );
    added[0].addAttribute( name, QStringLiteral( "Testshire" ) );
    added[0].addAttribute( births, 1234 );
    QVERIFY2( p->addFeatures( added ), qPrintable( p->errors().join( '\n' ) ) );
    const SkrFeatureId newId = added.at( 0 ).id();
    QVERIFY( newId >= 0 );

    SkrChangedAttributesMap changes;
    changes[ashe][name] = QStringLiteral( "Ashe changed" );
    QVERIFY( p->changeAttributeValues( changes ) );

    SkrGeometryMap geometries;
    std::unique_ptr<SkrGeometry> moved( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((-81 36,-80.9 36,-80.9 36.1,-81 36))" ) ) );
    geometries.insert( newId, *moved );
    QVERIFY( p->changeGeometryValues( geometries ) );

    QVERIFY( p->deleteFeatures( SkrFeatureIds() << alleghany ) );
    QCOMPARE( p->featureCount(), 100L );
    QVERIFY( !p->featureAtId( alleghany, f, false, SkrAttributeList() ) );
    QVERIFY( p->featureAtId( newId, f, true, SkrAttributeList() << name << births ) );
    QCOMPARE( f.attribute( name ).toString(), QStringLiteral( "Testshire" ) );
    QCOMPARE( f.attribute( births ).toInt(), 1234 );
    QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( -81, 36, -80.9, 36.1 ) );
    QVERIFY( !p->hasErrors() );
  }

  // reopened: the changes are in the file (shapefile ids are renumbered by packing)
  auto p = open( path );
  QVERIFY( p->isValid() );
  QCOMPARE( p->featureCount(), 100L );
  const QStringList all = names( p.get() );
  QCOMPARE( all.size(), 100 );
  QVERIFY( all.contains( QStringLiteral( "Testshire" ) ) );
  QVERIFY( all.contains( QStringLiteral( "Ashe changed" ) ) );
  QVERIFY( !all.contains( QStringLiteral( "Ashe" ) ) );
  QVERIFY( !all.contains( QStringLiteral( "Alleghany" ) ) );
  QVERIFY( p->setSubsetString( QStringLiteral( "NAME = 'Testshire'" ) ) );
  p->select( SkrAttributeList(), SkrRectangle(), true, false );
  SkrFeature f;
  QVERIFY( p->nextFeature( f ) );
  QCOMPARE( f.geometry()->boundingBox(), SkrRectangle( -81, 36, -80.9, 36.1 ) );
}

void TestSkrOgrProvider::attributesOnlyReading_data()
{
  addCountyFiles();
}

void TestSkrOgrProvider::attributesOnlyReading()
{
  // a selection without geometries has OGR skip them; whatever needs whole features
  // still gets them, and the reading goes on where it was
  QFETCH( QString, file );
  auto p = open( copy( file ) );
  QVERIFY( p->isValid() );
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );

  p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
  SkrFeature f;
  QList<SkrFeatureId> ids;
  for ( int i = 0; i < 10 && p->nextFeature( f ); ++i )
  {
    QVERIFY( !f.geometry() || f.geometry()->isNull() );
    ids << f.id();
  }
  QCOMPARE( ids.size(), 10 );

  SkrFeature whole;
  QVERIFY( p->featureAtId( ids.at( 3 ), whole, true, SkrAttributeList() << name ) );
  QVERIFY( whole.geometry() && !whole.geometry()->isNull() );
  const SkrRectangle box = whole.geometry()->boundingBox();
  const QString oldName = whole.attribute( name ).toString();

  while ( p->nextFeature( f ) )
  {
    QVERIFY( !f.geometry() || f.geometry()->isNull() );
    ids << f.id();
  }
  QCOMPARE( ids.size(), 100 );
  QCOMPARE( QSet<SkrFeatureId>( ids.begin(), ids.end() ).size(), 100 );

  // a feature rewritten after an attribute-only reading keeps its geometry
  p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
  QCOMPARE( drain( p.get() ).size(), 100 );
  SkrChangedAttributesMap changes;
  changes[ids.at( 3 )][name] = oldName + QStringLiteral( " renamed" );
  QVERIFY2( p->changeAttributeValues( changes ), qPrintable( p->errors().join( '\n' ) ) );
  p->select( SkrAttributeList() << name, SkrRectangle(), true, false );
  bool seen = false;
  while ( p->nextFeature( f ) )
  {
    if ( f.id() != ids.at( 3 ) )
      continue;
    seen = true;
    QCOMPARE( f.attribute( name ).toString(), oldName + QStringLiteral( " renamed" ) );
    QVERIFY( f.geometry() && !f.geometry()->isNull() );
    QCOMPARE( f.geometry()->boundingBox(), box );
  }
  QVERIFY( seen );
}

void TestSkrOgrProvider::failedAdd_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<long>( "countAfter" );
  QTest::addColumn<QString>( "message" );
  // a value a field cannot hold is refused before anything is written, with transactions or without
  QTest::newRow( "gpkg" ) << "nc.gpkg" << 100L << "field BIR74";
  QTest::newRow( "shp" ) << "nc.shp" << 100L << "field BIR74";
}

void TestSkrOgrProvider::failedAdd()
{
  QFETCH( QString, file );
  QFETCH( long, countAfter );
  QFETCH( QString, message );
  const QString path = copy( file );
  auto p = open( path );
  const int births = p->fieldNameIndex( QStringLiteral( "BIR74" ) );
  SkrFeatureList features;
  features << featureFromWkt( QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) ) << featureFromWkt( QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) );
  features[0].addAttribute( births, 10 );
  features[1].addAttribute( births, QStringLiteral( "not a number" ) );
  QVERIFY( !p->addFeatures( features ) );
  QVERIFY( p->errors().join( '\n' ).contains( QLatin1String( "not a number" ) ) );
  QVERIFY2( p->errors().last().contains( message ), qPrintable( p->errors().last() ) );
  QCOMPARE( p->featureCount(), countAfter );
  p.reset();
  QCOMPARE( open( path )->featureCount(), countAfter );
}

void TestSkrOgrProvider::readOnlyFile()
{
  const QString path = copy( QStringLiteral( "nc.shp" ) );
  makeReadOnly( mDir->path(), QStringLiteral( "nc" ) );
  QFile shp( path );
  QVERIFY( shp.open( QIODevice::ReadOnly ) );
  const QByteArray before = shp.readAll();
  shp.close();

  {
    auto p = open( path );
    QVERIFY( p->isValid() );
    QCOMPARE( p->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );
    QVERIFY( p->capabilities() & SkrVectorDataProvider::SelectAtId );
    QCOMPARE( p->capabilities() & SkrVectorDataProvider::CreateSpatialIndex, 0 );

    SkrFeatureList features;
    features << featureFromWkt( QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) );
    QVERIFY( !p->addFeatures( features ) );
    QVERIFY( p->hasErrors() );
    QVERIFY( p->errors().last().contains( QLatin1String( "read-only" ) ) );
    QVERIFY( !p->deleteFeatures( SkrFeatureIds() << 0 ) );
    QVERIFY( !p->createSpatialIndex() );
    QCOMPARE( p->featureCount(), 100L );
  }
  QVERIFY( shp.open( QIODevice::ReadOnly ) );
  QCOMPARE( shp.readAll(), before );
}

void TestSkrOgrProvider::openWaitsForAnotherCommitsTurn()
{
  // Another process's commit holds the write turn of a shapefile and is halfway through its
  // files (the index names a record the main file does not hold yet). An opening shares the
  // turn before it looks at the files: it waits for the commit to end and opens the shapefile
  // as the commit left it, rather than calling it truncated.
  const QString path = copy( QStringLiteral( "nc.shp" ) );
  QFile shp( path );
  QVERIFY( shp.open( QIODevice::ReadWrite ) );
  const QByteArray whole = shp.readAll();
  SkrWriteTurn turn;
  QVERIFY( turn.take( path, 0 ) );
  QVERIFY( shp.resize( whole.size() / 2 ) );
  shp.close();

  QThread *commit = QThread::create( [&path, &whole, &turn]
  {
    QThread::msleep( 700 );
    QFile file( path );
    if ( file.open( QIODevice::WriteOnly ) )
      file.write( whole );
    file.close();
    turn.release();
  } );
  commit->start();
  QElapsedTimer waited;
  waited.start();
  auto p = open( path );
  const qint64 elapsed = waited.elapsed();
  commit->wait();
  delete commit;
  QVERIFY2( p->isValid(), qPrintable( p->errors().join( QLatin1Char( '\n' ) ) ) );
  QCOMPARE( p->featureCount(), 100L );
  QVERIFY2( elapsed >= 500, qPrintable( QStringLiteral( "opened after %1 ms, within the other's commit" ).arg( elapsed ) ) );
}

void TestSkrOgrProvider::invalidSources_data()
{
  QTest::addColumn<QString>( "kind" );
  QTest::newRow( "missing file" ) << "missing";
  QTest::newRow( "truncated shp" ) << "shp";
  QTest::newRow( "truncated dbf" ) << "dbf";
  QTest::newRow( "gpkg that is not SQLite" ) << "gpkg";
  QTest::newRow( "raster" ) << "raster";
  QTest::newRow( "empty uri" ) << "empty";
}

void TestSkrOgrProvider::invalidSources()
{
  QFETCH( QString, kind );
  QString uri;
  if ( kind == QLatin1String( "missing" ) )
  {
    uri = mDir->path() + QStringLiteral( "/nothing_here.shp" );
  }
  else if ( kind == QLatin1String( "shp" ) || kind == QLatin1String( "dbf" ) )
  {
    uri = copy( QStringLiteral( "nc.shp" ) );
    QFile part( mDir->path() + QStringLiteral( "/nc." ) + kind );
    QVERIFY( part.resize( part.size() / 2 ) );
  }
  else if ( kind == QLatin1String( "gpkg" ) )
  {
    uri = mDir->path() + QStringLiteral( "/fake.gpkg" );
    QFile fake( uri );
    QVERIFY( fake.open( QIODevice::WriteOnly ) );
    fake.write( QByteArray( "This is not an SQLite file at all, just text. " ).repeated( 40 ) );
  }
  else if ( kind == QLatin1String( "raster" ) )
  {
    uri = SkrTestUtils::testDataDir() + QStringLiteral( "/elev.tif" );
  }

  auto p = open( uri );
  QVERIFY( p );
  QVERIFY( !p->isValid() );
  QVERIFY( p->hasErrors() );
  if ( kind == QLatin1String( "shp" ) || kind == QLatin1String( "dbf" ) )
    QVERIFY2( p->errors().join( '\n' ).contains( QLatin1String( "truncated" ) ), qPrintable( p->errors().join( '\n' ) ) );
  QCOMPARE( p->featureCount(), 0L );
  QVERIFY( p->fields().isEmpty() );
  QVERIFY( p->subLayers().isEmpty() );
  p->select( SkrAttributeList(), SkrRectangle( 0, 0, 1, 1 ), true, true );
  SkrFeature f;
  QVERIFY( !p->nextFeature( f ) );
  QVERIFY( !p->featureAtId( 0, f, true, SkrAttributeList() ) );
  SkrFeatureList features;
  features << featureFromWkt( QStringLiteral( "POINT(0 0)" ) );
  QVERIFY( !p->addFeatures( features ) );
  QVERIFY( !p->setSubsetString( QStringLiteral( "a = 1" ) ) );
}

void TestSkrOgrProvider::largeFeatureIds()
{
  const QString path = mDir->path() + QStringLiteral( "/big.gpkg" );
  QVERIFY( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "pts" ), wkbPoint, 4326,
                                      { { QStringLiteral( "label" ), OFTString } },
                                      { QStringLiteral( "POINT(0 0)" ) }, { { QStringLiteral( "small" ) } } ) );
  const SkrFeatureId big = Q_INT64_C( 1 ) << 40;
  {
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    OGR_F_SetFID( f, big );
    OGR_F_SetFieldString( f, 0, "big" );
    QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
    OGR_F_Destroy( f );
    GDALClose( ds );
  }

  {
    auto p = open( path );
    QVERIFY( p->isValid() );
    p->select( SkrAttributeList() << 0 );
    QCOMPARE( drain( p.get() ), QSet<SkrFeatureId>() << 1 << big );

    SkrFeature f;
    QVERIFY( p->featureAtId( big, f, false, SkrAttributeList() << 0 ) );
    QCOMPARE( f.id(), big );
    QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "big" ) );

    SkrChangedAttributesMap changes;
    changes[big][0] = QStringLiteral( "bigger" );
    QVERIFY( p->changeAttributeValues( changes ) );

    SkrFeatureList added;
    added << featureFromWkt( QStringLiteral( "POINT(1 1)" ) );
    QVERIFY( p->addFeatures( added ) );
    QCOMPARE( added.at( 0 ).id(), big + 1 );

    QVERIFY( p->featureAtId( big, f, false, SkrAttributeList() << 0 ) );
    QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "bigger" ) );
    QVERIFY( p->deleteFeatures( SkrFeatureIds() << 1 ) );
  }
  auto p = open( path );
  p->select( SkrAttributeList() );
  QCOMPARE( drain( p.get() ), QSet<SkrFeatureId>() << big << big + 1 );
}

void TestSkrOgrProvider::indexesOnOddNames()
{
  // a shapefile whose layer name needs quoting in OGR's commands
  copy( QStringLiteral( "nc.shp" ) );
  const QString base = QStringLiteral( "odd \"name\" x" );
  for ( const char *ext : { "shp", "shx", "dbf", "prj" } )
    QVERIFY( QFile::rename( mDir->path() + QStringLiteral( "/nc." ) + ext, mDir->path() + '/' + base + '.' + ext ) );
  auto p = open( mDir->path() + '/' + base + QStringLiteral( ".shp" ) );
  QVERIFY( p->isValid() );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::CreateSpatialIndex );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::CreateAttributeIndex );
  QVERIFY( p->setSubsetString( QStringLiteral( "AREA > 0.2" ) ) );
  QVERIFY2( p->createSpatialIndex(), qPrintable( p->errors().join( '\n' ) ) );
  QVERIFY( QFileInfo::exists( mDir->path() + '/' + base + QStringLiteral( ".qix" ) ) );
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
  QVERIFY2( p->createAttributeIndex( name ), qPrintable( p->errors().join( '\n' ) ) );
  QVERIFY2( p->createAttributeIndex( name ), qPrintable( p->errors().join( '\n' ) ) ); // again: replaces it
  QVERIFY( QFileInfo::exists( mDir->path() + '/' + base + QStringLiteral( ".idm" ) ) );
  // the subset is still in force after OGR ran its commands
  QCOMPARE( p->featureCount(), 11L );
  QCOMPARE( names( p.get() ).size(), 11 );
  QVERIFY( !p->createAttributeIndex( 999 ) );

  // a GeoPackage table name with both quote characters
  const QString gpkg = mDir->path() + QStringLiteral( "/odd.gpkg" );
  const QString table = QStringLiteral( "it's \"odd\"" );
  QVERIFY( SkrTestUtils::writeVector( gpkg, QStringLiteral( "GPKG" ), table, wkbPoint, 4326,
                                      { { QStringLiteral( "we'ird \"col\"" ), OFTInteger } },
                                      { QStringLiteral( "POINT(0 0)" ) }, { { 1 } } ) );
  auto g = open( gpkg );
  QVERIFY( g->isValid() );
  QVERIFY( g->createSpatialIndex() );
  QVERIFY2( g->createAttributeIndex( 0 ), qPrintable( g->errors().join( '\n' ) ) );
  g.reset();
  GDALDatasetH ds = GDALOpenEx( gpkg.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  OGRLayerH result = GDALDatasetExecuteSQL( ds, "SELECT name FROM sqlite_master WHERE type = 'index'", nullptr, nullptr );
  QStringList indexes;
  while ( OGRFeatureH f = OGR_L_GetNextFeature( result ) )
  {
    indexes << QString::fromUtf8( OGR_F_GetFieldAsString( f, 0 ) );
    OGR_F_Destroy( f );
  }
  GDALDatasetReleaseResultSet( ds, result );
  GDALClose( ds );
  QVERIFY2( indexes.contains( QStringLiteral( "idx_%1_%2" ).arg( table, QStringLiteral( "we'ird \"col\"" ) ) ), qPrintable( indexes.join( ',' ) ) );
}

void TestSkrOgrProvider::encodings()
{
  // a shapefile holding windows-1252 bytes without declaring its encoding
  const QString path = mDir->path() + QStringLiteral( "/cp.shp" );
  {
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    const char *options[] = { "ENCODING=", nullptr };
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "cp", nullptr, wkbPoint, const_cast<char **>( options ) );
    OGRFieldDefnH fd = OGR_Fld_Create( "label", OFTString );
    OGR_L_CreateField( layer, fd, TRUE );
    OGR_Fld_Destroy( fd );
    OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    OGR_F_SetFieldString( f, 0, "\x80 5" );
    QCOMPARE( OGR_L_CreateFeature( layer, f ), OGRERR_NONE );
    OGR_F_Destroy( f );
    GDALClose( ds );
    QFile::remove( mDir->path() + QStringLiteral( "/cp.cpg" ) );
  }
  auto label = []( SkrVectorDataProvider * p )
  {
    SkrFeature f;
    p->select( SkrAttributeList() << 0, SkrRectangle(), false );
    return p->nextFeature( f ) ? f.attribute( 0 ).toString() : QStringLiteral( "<none>" );
  };

  auto p = open( path );
  QVERIFY( p->isValid() );
  QVERIFY( p->capabilities() & SkrVectorDataProvider::SetEncoding );
  p->setEncoding( QStringLiteral( "windows-1252" ) );
  QCOMPARE( p->encoding(), QStringLiteral( "windows-1252" ) );
  QCOMPARE( label( p.get() ), QStringLiteral( "\u20ac 5" ) );
  p->setEncoding( QStringLiteral( "UTF-8" ) );
  QVERIFY( label( p.get() ) != QStringLiteral( "\u20ac 5" ) );
  p->setEncoding( QStringLiteral( "windows-1252" ) );
  QCOMPARE( label( p.get() ), QStringLiteral( "\u20ac 5" ) );
  QVERIFY( p->isValid() );

  // a declared encoding (.cpg) is used as it is
  auto ne = open( copy( QStringLiteral( "naturalearth_lowres.shp" ) ) );
  QCOMPARE( ne->encoding(), QStringLiteral( "ISO-8859-1" ) );
  const int name = ne->fieldNameIndex( QStringLiteral( "name" ) );
  QList<QVariant> values;
  ne->uniqueValues( name, values );
  QVERIFY( values.contains( QStringLiteral( "C\u00f4te d'Ivoire" ) ) );

  // GeoPackages are UTF-8 whatever is asked
  auto g = open( copy( QStringLiteral( "nc.gpkg" ) ) );
  QCOMPARE( g->capabilities() & SkrVectorDataProvider::SetEncoding, 0 );
  g->setEncoding( QStringLiteral( "ISO-8859-1" ) );
  QCOMPARE( g->encoding(), QStringLiteral( "UTF-8" ) );
}

void TestSkrOgrProvider::statistics_data()
{
  addCountyFiles();
}

void TestSkrOgrProvider::statistics()
{
  QFETCH( QString, file );
  auto p = open( copy( file ) );
  QVERIFY( p->setSubsetString( QStringLiteral( "AREA > 0.1" ) ) );
  const long count = p->featureCount();
  QVERIFY( count > 10 && count < 100 );

  auto asSet = []( const QList<QVariant> &values )
  {
    QSet<QString> set;
    for ( const QVariant &v : values )
      set << v.toString();
    return set;
  };

  // the provider's answers equal those of reading every feature
  for ( const QString &field : { QStringLiteral( "AREA" ), QStringLiteral( "NAME" ), QStringLiteral( "SID74" ) } )
  {
    const int index = p->fieldNameIndex( field );
    QCOMPARE( p->minimumValue( index ), p->SkrVectorDataProvider::minimumValue( index ) );
    QCOMPARE( p->maximumValue( index ), p->SkrVectorDataProvider::maximumValue( index ) );
    QList<QVariant> fast, slow;
    p->uniqueValues( index, fast );
    p->SkrVectorDataProvider::uniqueValues( index, slow );
    QCOMPARE( asSet( fast ), asSet( slow ) );
    QCOMPARE( fast.size(), slow.size() );
    p->uniqueValues( index, fast, 3 );
    QCOMPARE( fast.size(), 3 );
  }
  QVERIFY( p->minimumValue( p->fieldNameIndex( QStringLiteral( "AREA" ) ) ).toDouble() > 0.1 );
  QVERIFY( !p->minimumValue( 999 ).isValid() );

  // a feature request with a rectangle leaves the whole layer to the queries
  p->select( SkrAttributeList(), p->extent() );
  QCOMPARE( drain( p.get() ).size(), int( count ) );
  QList<QVariant> names;
  p->uniqueValues( p->fieldNameIndex( QStringLiteral( "NAME" ) ), names );
  QCOMPARE( names.size(), int( count ) );
  QVERIFY( p->maximumValue( p->fieldNameIndex( QStringLiteral( "AREA" ) ) ).toDouble() > 0.1 );

  // the subset survives the queries
  QCOMPARE( p->featureCount(), count );
  p->select( SkrAttributeList() );
  QCOMPARE( drain( p.get() ).size(), int( count ) );
}

void TestSkrOgrProvider::createEmptyDataSource()
{
  CreateEmptyDataSource *create = reinterpret_cast<CreateEmptyDataSource *>( mLibrary.resolve( "createEmptyDataSource" ) );
  QVERIFY( create );
  const QList<QPair<QString, QString>> attributes
  {
    { QStringLiteral( "id" ), QStringLiteral( "Integer;9" ) },
    { QStringLiteral( "value" ), QStringLiteral( "Real;20;5" ) },
    { QStringLiteral( "label" ), QStringLiteral( "String;80" ) },
  };
  SkrCoordinateReferenceSystem wgs84;
  QVERIFY( wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) ) );

  const QString base = mDir->path() + QStringLiteral( "/new" );
  QVERIFY( create( base, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "windows-1252" ), Skerry::WKBPolygon, attributes, &wgs84 ) );
  auto p = open( base + QStringLiteral( ".shp" ) );
  QVERIFY( p->isValid() );
  QCOMPARE( p->featureCount(), 0L );
  QCOMPARE( p->geometryType(), Skerry::WKBPolygon );
  QCOMPARE( p->crs().authid(), QStringLiteral( "EPSG:4326" ) );
  QCOMPARE( p->encoding(), QStringLiteral( "windows-1252" ) );
  QCOMPARE( p->fields().size(), 3 );
  QCOMPARE( p->fields().value( 0 ).type(), QVariant::Int );
  QCOMPARE( p->fields().value( 1 ).type(), QVariant::Double );
  QCOMPARE( p->fields().value( 1 ).precision(), 5 );
  QCOMPARE( p->fields().value( 2 ).name(), QStringLiteral( "label" ) );
  QCOMPARE( p->fields().value( 2 ).length(), 80 );

  // a written euro sign comes back through the declared encoding
  SkrFeatureList features;
  features << featureFromWkt( QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) );
  features[0].addAttribute( 2, QStringLiteral( "\u20ac" ) );
  QVERIFY( p->addFeatures( features ) );
  p.reset();
  p = open( base + QStringLiteral( ".shp" ) );
  SkrFeature f;
  QVERIFY( p->featureAtId( 0, f, false, SkrAttributeList() << 2 ) );
  QCOMPARE( f.attribute( 2 ).toString(), QStringLiteral( "\u20ac" ) );
  p.reset();

  const QList<QPair<QString, QString>> bad { { QStringLiteral( "x" ), QStringLiteral( "Complex;3" ) } };
  QVERIFY( !create( mDir->path() + QStringLiteral( "/bad.gpkg" ), QStringLiteral( "GPKG" ), QString(), Skerry::WKBPoint, bad, nullptr ) );
  QVERIFY( !QFileInfo::exists( mDir->path() + QStringLiteral( "/bad.gpkg" ) ) );
  QVERIFY( !create( mDir->path() + QStringLiteral( "/x.abc" ), QStringLiteral( "NoSuchDriver" ), QString(), Skerry::WKBPoint, attributes, nullptr ) );
}

void TestSkrOgrProvider::domainsAndDefaults()
{
  // a GeoPackage field with a coded-value domain and fields with defaults
  const QString path = mDir->path() + QStringLiteral( "/domains.gpkg" );
  {
    GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    OGRCodedValue values[] = { { const_cast<char *>( "R" ), const_cast<char *>( "Road" ) },
      { const_cast<char *>( "P" ), const_cast<char *>( "Path" ) },
      { nullptr, nullptr }
    };
    OGRFieldDomainH domain = OGR_CodedFldDomain_Create( "kinds", "kinds of way", OFTString, OFSTNone, values );
    QVERIFY( GDALDatasetAddFieldDomain( ds, domain, nullptr ) );
    OGR_FldDomain_Destroy( domain );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "ways", nullptr, wkbLineString, nullptr );
    OGRFieldDefnH kind = OGR_Fld_Create( "kind", OFTString );
    OGR_Fld_SetDomainName( kind, "kinds" );
    OGR_Fld_SetDefault( kind, "'it''s'" );
    QCOMPARE( OGR_L_CreateField( layer, kind, TRUE ), OGRERR_NONE );
    OGR_Fld_Destroy( kind );
    OGRFieldDefnH lanes = OGR_Fld_Create( "lanes", OFTInteger );
    OGR_Fld_SetDefault( lanes, "2" );
    QCOMPARE( OGR_L_CreateField( layer, lanes, TRUE ), OGRERR_NONE );
    OGR_Fld_Destroy( lanes );
    OGRFieldDefnH stamp = OGR_Fld_Create( "stamp", OFTDateTime );
    OGR_Fld_SetDefault( stamp, "CURRENT_TIMESTAMP" );
    QCOMPARE( OGR_L_CreateField( layer, stamp, TRUE ), OGRERR_NONE );
    OGR_Fld_Destroy( stamp );
    GDALClose( ds );
  }
  auto p = open( path );
  QVERIFY( p->isValid() );
  QStringList kinds;
  p->enumValues( 0, kinds );
  kinds.sort();
  QCOMPARE( kinds, QStringList() << QStringLiteral( "P" ) << QStringLiteral( "R" ) );
  p->enumValues( 1, kinds );
  QVERIFY( kinds.isEmpty() );
  QCOMPARE( p->defaultValue( 0 ), QVariant( QStringLiteral( "it's" ) ) );
  QCOMPARE( p->defaultValue( 1 ), QVariant( 2 ) );
  QVERIFY( !p->defaultValue( 2 ).isValid() );
  QVERIFY( !p->defaultValue( 9 ).isValid() );
}

// A collection whose parts are all of one kind (nested collections and curves too) is read
// as the multi-geometry of that kind and drawn as such; one that mixes kinds is read without
// geometry, whatever the other features of the layer are.
void TestSkrOgrProvider::geometryCollections_data()
{
  QTest::addColumn<QString>( "wkt" );
  QTest::addColumn<QString>( "read" ); // the start of the geometry's WKT; empty: no geometry
  QTest::newRow( "points and a multipoint" ) << "GEOMETRYCOLLECTION(POINT(1 1),MULTIPOINT((2 2),(3 3)))" << "MULTIPOINT((1 1), (2 2), (3 3))";
  QTest::newRow( "polygons, one nested" ) << "GEOMETRYCOLLECTION(POLYGON((0 0,1 0,1 1,0 0)),GEOMETRYCOLLECTION(MULTIPOLYGON(((5 5,6 5,6 6,5 5)))))"
                                          << "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))";
  QTest::newRow( "a curve among lines" ) << "GEOMETRYCOLLECTION(CIRCULARSTRING(0 0,1 1,2 0),LINESTRING(3 3,4 4))" << "MULTILINESTRING((0 0, ";
  QTest::newRow( "a point and a polygon" ) << "GEOMETRYCOLLECTION(POINT(1 1),POLYGON((0 0,1 0,1 1,0 0)))" << "";
}

void TestSkrOgrProvider::geometryCollections()
{
  QFETCH( QString, wkt );
  QFETCH( QString, read );
  const QString path = mDir->path() + QStringLiteral( "/collection.gpkg" );
  QString error;
  // OGR: wkbUnknown 0, OFTString 4
  QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "collection" ), 0, 4326,
                                       { { QStringLiteral( "kind" ), 4 } }, { QStringLiteral( "POINT(9 9)" ), wkt }, { { QStringLiteral( "point" ) }, { QStringLiteral( "collection" ) } }, &error ),
            qPrintable( error ) );
  auto p = open( path );
  QVERIFY( p && p->isValid() );
  // the warnings go to a file of their own for the while
  const QString logPath = mDir->path() + QStringLiteral( "/collection.log" );
  QFile::remove( logPath );
  qputenv( "SKERRY_LOG_FILE", QFile::encodeName( logPath ) );
  SkrLogger::reset();
  SkrFeature f;
  for ( int pass = 0; pass < 2; ++pass )
  {
    p->select( p->attributeIndexes(), SkrRectangle(), true, false );
    QVERIFY( p->nextFeature( f ) );
    QVERIFY( f.geometry() );
    QVERIFY( p->nextFeature( f ) );
  }
  qunsetenv( "SKERRY_LOG_FILE" );
  SkrLogger::reset();
  QFile logFile( logPath );
  const QString log = logFile.open( QIODevice::ReadOnly ) ? QString::fromUtf8( logFile.readAll() ) : QString();
  if ( read.isEmpty() )
  {
    QVERIFY( !f.geometry() );
    // said once, naming the file and the feature
    const QString warning = QStringLiteral( "%1: feature %2 is read without geometry" ).arg( path ).arg( f.id() );
    QVERIFY2( log.count( warning ) == 1, qPrintable( log ) );
  }
  else
  {
    QVERIFY2( !log.contains( QStringLiteral( "mix" ) ), qPrintable( log ) );
    QVERIFY( f.geometry() );
    QVERIFY2( f.geometry()->exportToWkt().startsWith( read ), qPrintable( f.geometry()->exportToWkt() ) );
  }
  QVERIFY( !p->hasErrors() );

  // what the reading changed of the geometries is counted for a write that asks, never for
  // every read (a draw does not pay for it)
  QVERIFY2( p->geometryFormsChanged().isEmpty(), qPrintable( p->geometryFormsChanged().join( ' ' ) ) );
  {
    const SkrVectorDataProvider::GeometryFormCount counting( p.get() );
    p->select( p->attributeIndexes(), SkrRectangle(), true, false );
    while ( p->nextFeature( f ) )
      ;
  }
  const QString said = p->geometryFormsChanged().join( ' ' );
  const QString expected = read.isEmpty() ? QStringLiteral( "mix points, lines and polygons" )
                           : wkt.contains( QLatin1String( "CIRCULARSTRING" ) ) ? QStringLiteral( "curved geometries (circular arcs) of 1 features" ) : QString();
  QVERIFY2( expected.isEmpty() ? said.isEmpty() : said.contains( expected ), qPrintable( said ) );
}

void TestSkrOgrProvider::addGridFiles( bool sqliteAndGeoJson )
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "MapInfo table" ) << "MapInfo File" << "grid.tab";
  QTest::newRow( "MapInfo interchange file" ) << "MapInfo File" << "grid.mif";
  QTest::newRow( "shapefile" ) << "ESRI Shapefile" << "grid.shp";
  QTest::newRow( "GeoPackage" ) << "GPKG" << "grid.gpkg";
  if ( !sqliteAndGeoJson )
    return;
  QTest::newRow( "SQLite" ) << "SQLite" << "grid.sqlite";
  QTest::newRow( "GeoJSON" ) << "GeoJSON" << "grid.geojson";
}

bool TestSkrOgrProvider::writeGrid( const QString &driver, const QString &path, int size, QString *error )
{
  // squares of one degree named "cell I J"
  QStringList wkts;
  QList<QVariantList> values;
  for ( int i = 0; i < size; ++i )
  {
    for ( int j = 0; j < size; ++j )
    {
      wkts << QStringLiteral( "POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))" ).arg( i ).arg( j ).arg( i + 1 ).arg( j + 1 );
      values << QVariantList { QStringLiteral( "cell %1 %2" ).arg( i ).arg( j ) };
    }
  }
  // OGR: wkbPolygon 3, OFTString 4
  return SkrTestUtils::writeVector( path, driver, QStringLiteral( "grid" ), 3, 4326, { { QStringLiteral( "NAME" ), 4 } }, wkts, values, error );
}

void TestSkrOgrProvider::readingEndsForGood_data()
{
  addGridFiles( false );
}

// A reading that has come to its end stays there until it is started again, whatever the
// driver does when asked for more (MapInfo's starts over through its spatial index): a
// reader that asks until it gets nothing gets each feature once, and nothing after.
void TestSkrOgrProvider::readingEndsForGood()
{
  QFETCH( QString, driver );
  QFETCH( QString, file );
  // a grid of 6 x 6 squares of one degree; the rectangle meets 3 x 3 of them
  const QString path = mDir->path() + '/' + file;
  QString error;
  QVERIFY2( writeGrid( driver, path, 6, &error ), qPrintable( error ) );
  auto p = open( path );
  QVERIFY( p && p->isValid() );
  const SkrRectangle rect( 1.5, 1.5, 3.5, 3.5 );

  // counted with a bound: a reading that starts over would not end
  const auto count = [&p]()
  {
    int n = 0;
    SkrFeature f;
    while ( n <= 360 && p->nextFeature( f ) )
      ++n;
    return n;
  };
  for ( bool geometry : { true, false } )
  {
    p->select( p->attributeIndexes(), rect, geometry, true );
    QCOMPARE( count(), 9 );
    // asked again after its end, it has nothing more
    QCOMPARE( count(), 0 );
    p->rewind();
    QCOMPARE( count(), 9 );
    QCOMPARE( count(), 0 );
  }
  p->select( p->attributeIndexes(), SkrRectangle(), true, false );
  QCOMPARE( count(), 36 );
  QCOMPARE( count(), 0 );
  QVERIFY( !p->hasErrors() );
}

void TestSkrOgrProvider::readingSurvivesFetchesById_data()
{
  addGridFiles( true );
}

// A feature fetched by its id while the layer is being read (identify, the attribute table,
// an edit during a draw) leaves that reading where it was, whatever the driver's random
// reads do to its sequential ones: the reading hands out each feature once, and the
// features fetched are the ones asked for.
void TestSkrOgrProvider::readingSurvivesFetchesById()
{
  QFETCH( QString, driver );
  QFETCH( QString, file );
  // 20 x 20 squares: several batches of a reading
  const QString path = mDir->path() + '/' + file;
  QString error;
  QVERIFY2( writeGrid( driver, path, 20, &error ), qPrintable( error ) );
  auto p = open( path );
  QVERIFY( p && p->isValid() );
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );

  struct Reading
  {
    const char *what;
    SkrRectangle rect;
    bool geometry;
  };
  const QList<Reading> readings
  {
    { "all", SkrRectangle(), true },
    { "all without geometries", SkrRectangle(), false },
    // a rectangle: MapInfo's driver reads through its spatial index
    { "rectangle", SkrRectangle( 4.5, 4.5, 15.5, 15.5 ), true },
  };
  for ( const Reading &reading : readings )
  {
    // what an undisturbed reading hands out, and the names of the features
    QMap<SkrFeatureId, QString> names;
    p->select( SkrAttributeList() << name, reading.rect, reading.geometry, false );
    SkrFeature f;
    while ( names.size() <= 400 && p->nextFeature( f ) )
      names.insert( f.id(), f.attribute( name ).toString() );
    const QList<SkrFeatureId> expected = names.keys();
    QCOMPARE( expected.size(), reading.rect.isEmpty() ? 400 : 144 );
    QMap<SkrFeatureId, QString> all;
    p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
    while ( all.size() <= 400 && p->nextFeature( f ) )
      all.insert( f.id(), f.attribute( name ).toString() );
    const QList<SkrFeatureId> allIds = all.keys();
    QCOMPARE( allIds.size(), 400 );

    // the same reading, with features fetched by id now and then: ahead of the reading,
    // behind it, the first and the last, with and without their geometries
    p->select( SkrAttributeList() << name, reading.rect, reading.geometry, false );
    QList<SkrFeatureId> read;
    int n = 0;
    while ( read.size() <= 800 && p->nextFeature( f ) )
    {
      read << f.id();
      QCOMPARE( f.attribute( name ).toString(), all.value( f.id() ) );
      if ( ++n % 7 )
        continue;
      const SkrFeatureId fetchId = allIds.at( ( n * 37 ) % allIds.size() );
      for ( SkrFeatureId id : { fetchId, allIds.first(), allIds.last() } )
      {
        SkrFeature fetched;
        QVERIFY2( p->featureAtId( id, fetched, n % 2 == 0, SkrAttributeList() << name ), qPrintable( QStringLiteral( "%1: feature %2" ).arg( reading.what ).arg( id ) ) );
        QCOMPARE( fetched.id(), id );
        QCOMPARE( fetched.attribute( name ).toString(), all.value( id ) );
      }
    }
    std::sort( read.begin(), read.end() );
    QVERIFY2( read == expected, qPrintable( QStringLiteral( "%1: %2 features read, %3 distinct, of %4" ).arg( reading.what ).arg( read.size() )
                                            .arg( QSet<SkrFeatureId>( read.begin(), read.end() ).size() ).arg( expected.size() ) ) );
  }
  QVERIFY2( !p->hasErrors(), qPrintable( p->errors().join( '\n' ) ) );
}

namespace
{
  /**
   * Writes a GeoJSON file of \a megabytes of points (the same feature again and again, which
   * compresses a thousandfold) compressed into \a container ("zip": \a path is the archive,
   * holding "pts.geojson" and, with \a padding, as many kilobytes of random bytes besides;
   * "gzip": \a path is the file). The number of features written goes into \a features.
   */
  bool writeCompressed( const QString &container, const QString &path, int megabytes, int padding, qint64 &features )
  {
    const QByteArray name = container == QLatin1String( "zip" ) ? "/vsizip/" + QFile::encodeName( path ) + "/pts.geojson" : "/vsigzip/" + QFile::encodeName( path );
    VSILFILE *file = VSIFOpenL( name.constData(), "wb" );
    if ( !file )
      return false;
    const QByteArray head = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    const QByteArray feature = "{\"type\":\"Feature\",\"properties\":{\"name\":\"a point\",\"v\":12345},\"geometry\":{\"type\":\"Point\",\"coordinates\":[1.5,2.5]}},\n";
    const QByteArray last = "{\"type\":\"Feature\",\"properties\":{\"name\":\"the last\",\"v\":1},\"geometry\":{\"type\":\"Point\",\"coordinates\":[3.5,4.5]}}\n]}\n";
    bool ok = VSIFWriteL( head.constData(), 1, head.size(), file ) == static_cast<size_t>( head.size() );
    const int perBlock = ( 1 << 20 ) / feature.size();
    const QByteArray block = feature.repeated( perBlock );
    features = 1;
    for ( int i = 0; ok && i < megabytes; ++i )
    {
      ok = VSIFWriteL( block.constData(), 1, block.size(), file ) == static_cast<size_t>( block.size() );
      features += perBlock;
    }
    ok = ok && VSIFWriteL( last.constData(), 1, last.size(), file ) == static_cast<size_t>( last.size() );
    ok = VSIFCloseL( file ) == 0 && ok;
    if ( ok && padding > 0 )
    {
      // bytes that do not compress: the archive is as large on the disk
      VSILFILE *pad = VSIFOpenL( ( "/vsizip/" + QFile::encodeName( path ) + "/padding.bin" ).constData(), "wb" );
      QByteArray random( 1024, Qt::Uninitialized );
      for ( int i = 0; pad && ok && i < padding; ++i )
      {
        for ( char &c : random )
          c = static_cast<char>( QRandomGenerator::global()->generate() );
        ok = VSIFWriteL( random.constData(), 1, random.size(), pad ) == static_cast<size_t>( random.size() );
      }
      ok = pad && VSIFCloseL( pad ) == 0 && ok;
    }
    return ok;
  }
}

void TestSkrOgrProvider::compressedContentOfAnOpenIsBounded_data()
{
  QTest::addColumn<QString>( "container" );
  QTest::addColumn<int>( "megabytes" );  // of GeoJSON, compressed a thousandfold
  QTest::addColumn<int>( "padding" );    // kilobytes of random bytes in the archive besides
  QTest::addColumn<QString>( "namedBy" ); // who names it: a project, the user, a virtual file the user opens
  QTest::addColumn<int>( "seconds" );    // the time a draw may take (0: none)
  QTest::addColumn<QString>( "says" );   // empty: it opens, whole

  // a file of a few hundred kilobytes that expands past what an open may read from it
  QTest::newRow( "zip named by a project" ) << "zip" << 80 << 0 << "project" << 0 << "expands past 64 MB";
  QTest::newRow( "gzip named by a project" ) << "gzip" << 80 << 0 << "project" << 0 << "expands past 64 MB";
  QTest::newRow( "zip named by a virtual file the user opens" ) << "zip" << 80 << 0 << "virtual file" << 0 << "expands past 64 MB";
  // within what it may expand to (the archive is large), but past the time of a draw
  QTest::newRow( "zip named by a project, one second to open" ) << "zip" << 250 << 3000 << "project" << 1 << "took longer than the 1 seconds";
  // the twins: the user's own open keeps GDAL's ordinary behaviour; a file within the bound opens
  QTest::newRow( "zip opened by the user" ) << "zip" << 80 << 0 << "user" << 0 << "";
  QTest::newRow( "small zip named by a project" ) << "zip" << 1 << 0 << "project" << 1 << "";
  QTest::newRow( "small gzip named by a project" ) << "gzip" << 1 << 0 << "project" << 1 << "";
}

void TestSkrOgrProvider::compressedContentOfAnOpenIsBounded()
{
  QFETCH( QString, container );
  QFETCH( int, megabytes );
  QFETCH( int, padding );
  QFETCH( QString, namedBy );
  QFETCH( int, seconds );
  QFETCH( QString, says );
  const QString path = mDir->filePath( container == QLatin1String( "zip" ) ? QStringLiteral( "pts.zip" ) : QStringLiteral( "pts.geojson.gz" ) );
  qint64 features = 0;
  QVERIFY( writeCompressed( container, path, megabytes, padding, features ) );
  QVERIFY2( QFileInfo( path ).size() < megabytes * 10000 + padding * 1100, qPrintable( QString::number( QFileInfo( path ).size() ) ) );
  QString uri = container == QLatin1String( "zip" ) ? QStringLiteral( "/vsizip/%1/pts.geojson" ).arg( path ) : QStringLiteral( "/vsigzip/%1" ).arg( path );
  if ( namedBy == QLatin1String( "virtual file" ) )
  {
    const QString vrt = mDir->filePath( QStringLiteral( "pts.vrt" ) );
    QFile file( vrt );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( QStringLiteral( "<OGRVRTDataSource><OGRVRTLayer name=\"pts\"><SrcDataSource>%1</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>" ).arg( uri ).toUtf8() );
    file.close();
    uri = vrt;
  }
  SkrDrawBudget::setLimitOverride( seconds );
  QElapsedTimer timer;
  timer.start();
  std::unique_ptr<SkrVectorDataProvider> p;
  {
    std::unique_ptr<SkrSourceAccess::NamedByFile> project( namedBy == QLatin1String( "project" ) ? new SkrSourceAccess::NamedByFile( mDir->filePath( QStringLiteral( "p.skr" ) ) ) : nullptr );
    p = open( uri );
  }
  const qint64 took = timer.elapsed();
  SkrDrawBudget::setLimitOverride( -1 );
  QVERIFY( p );
  const QString errors = p->errors().join( '\n' );
  if ( says.isEmpty() )
  {
    QVERIFY2( p->isValid(), qPrintable( errors ) );
    QCOMPARE( p->featureCount(), static_cast<long>( features ) );
    return;
  }
  // not opened, saying which file and which bound, long before the whole was read
  QVERIFY2( !p->isValid(), qPrintable( errors ) );
  QVERIFY2( errors.contains( says ) && errors.contains( path ), qPrintable( errors ) );
  QVERIFY2( took < 60000, qPrintable( QStringLiteral( "took %1 ms" ).arg( took ) ) );
}

SKERRY_TEST_MAIN( TestSkrOgrProvider )
#include "testskrogrprovider.moc"
