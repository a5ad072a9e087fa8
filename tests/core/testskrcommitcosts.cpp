#include "skrtestutils.h"

#include "skrgeometry.h"
#include "skrheldfiles.h"
#include "skrresolvedplaces.h"
#include "skrvectordataprovider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

typedef SkrDataProvider *ClassFactory( const QString *uri );

/**
 * What a commit costs: in proportion to what it changes, not to the file it changes, nor to
 * what the process did before. A one-value commit reads the files back without reading them
 * whole (a file in place: the records written; a file written anew: a few readings of it),
 * as counted by the system's count of the bytes the process read; a layer that read a data
 * set before thousands of writes of another layer of it follows them quickly.
 */
class TestSkrCommitCosts : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void oneValueCommitReadsWhatItChanged_data();
    void oneValueCommitReadsWhatItChanged();
    void holderFollowsManyWritesQuickly();
    void placesResolvedOnceAsTheSystemWould();
    void indexesOfTheDataSetFollowItsCommits_data();
    void indexesOfTheDataSetFollowItsCommits();

  private:
    std::unique_ptr<SkrVectorDataProvider> open( const QString &uri );

    QLibrary mLibrary;
    ClassFactory *mFactory = nullptr;
};

namespace
{
  //! The bytes the process read through the system so far (its "rchar"); -1 where it cannot tell.
  qint64 bytesRead()
  {
    QFile io( QStringLiteral( "/proc/self/io" ) );
    if ( !io.open( QIODevice::ReadOnly ) )
      return -1;
    for ( const QByteArray &line : io.readAll().split( '\n' ) )
    {
      if ( line.startsWith( "rchar:" ) )
        return line.mid( 6 ).trimmed().toLongLong();
    }
    return -1;
  }

  /**
   * Writes \a count features with \a driver into \a path: polygons of 40 vertices (points
   * where \a points), with an integer and a text; false with the reason in \a error.
   */
  bool writeFeatures( const QString &path, const QString &driver, int count, bool points, QString *error )
  {
    GDALDriverH d = GDALGetDriverByName( driver.toUtf8().constData() );
    const char *const options[] = { "GEOMETRY=AS_WKT", nullptr };
    GDALDatasetH ds = d ? GDALCreate( d, QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr ) : nullptr;
    OGRLayerH layer = ds ? GDALDatasetCreateLayer( ds, "features", nullptr, points ? wkbPoint : wkbPolygon,
                           driver == QLatin1String( "CSV" ) ? const_cast<char **>( options ) : nullptr ) : nullptr;
    if ( !layer )
    {
      *error = QStringLiteral( "%1 cannot write %2" ).arg( driver, path );
      if ( ds )
        GDALClose( ds );
      return false;
    }
    OGRFieldDefnH id = OGR_Fld_Create( "id", OFTInteger );
    OGRFieldDefnH name = OGR_Fld_Create( "name", OFTString );
    OGR_Fld_SetWidth( name, 20 );
    bool ok = OGR_L_CreateField( layer, id, TRUE ) == OGRERR_NONE && OGR_L_CreateField( layer, name, TRUE ) == OGRERR_NONE;
    OGR_Fld_Destroy( id );
    OGR_Fld_Destroy( name );
    for ( int i = 0; ok && i < count; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldInteger( f, 0, i );
      OGR_F_SetFieldString( f, 1, QStringLiteral( "n%1" ).arg( i ).toUtf8().constData() );
      const double x = i % 200;
      const double y = i / 200;
      OGRGeometryH g = OGR_G_CreateGeometry( points ? wkbPoint : wkbLinearRing );
      if ( points )
        OGR_G_SetPoint_2D( g, 0, x, y );
      else
      {
        for ( int k = 0; k < 40; ++k )
          OGR_G_AddPoint_2D( g, x + 0.4 * std::cos( k * 0.157 ), y + 0.4 * std::sin( k * 0.157 ) );
        OGR_G_CloseRings( g );
        OGRGeometryH polygon = OGR_G_CreateGeometry( wkbPolygon );
        OGR_G_AddGeometryDirectly( polygon, g );
        g = polygon;
      }
      OGR_F_SetGeometryDirectly( f, g );
      ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
    if ( !ok )
      *error = QStringLiteral( "%1 could not write the features of %2" ).arg( driver, path );
    return ok;
  }

  //! The bytes of \a path and the files beside it named after it.
  qint64 dataSetSize( const QString &path )
  {
    const QFileInfo info( path );
    qint64 size = 0;
    for ( const QFileInfo &file : info.dir().entryInfoList( { info.completeBaseName() + QStringLiteral( ".*" ) }, QDir::Files ) )
      size += file.size();
    return size;
  }
}

void TestSkrCommitCosts::initTestCase()
{
  GDALAllRegister();
  mLibrary.setFileName( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins/libogrprovider.so" ) );
  QVERIFY2( mLibrary.load(), qPrintable( mLibrary.errorString() ) );
  mFactory = reinterpret_cast<ClassFactory *>( mLibrary.resolve( "classFactory" ) );
  QVERIFY( mFactory );
  QVERIFY( bytesRead() >= 0 );
}

std::unique_ptr<SkrVectorDataProvider> TestSkrCommitCosts::open( const QString &uri )
{
  SkrDataProvider *p = mFactory( &uri );
  SkrVectorDataProvider *vp = qobject_cast<SkrVectorDataProvider *>( p );
  if ( !vp )
    delete p;
  return std::unique_ptr<SkrVectorDataProvider>( vp );
}

void TestSkrCommitCosts::oneValueCommitReadsWhatItChanged_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<bool>( "points" );
  QTest::addColumn<bool>( "deleteFirst" );
  QTest::addColumn<double>( "mostReadings" );
  // written in place: what the commit wrote is read back, not the files (a MapInfo table was
  // read whole three times, a shapefile with a record marked deleted twice)
  QTest::newRow( "MapInfo points" ) << "MapInfo File" << "t.tab" << true << false << 0.25;
  QTest::newRow( "MapInfo polygons" ) << "MapInfo File" << "t.tab" << false << false << 0.25;
  QTest::newRow( "shapefile, a record marked deleted" ) << "ESRI Shapefile" << "t.shp" << false << true << 0.25;
  // written anew: the file is read as it is checked, written, kept and read back, not once
  // more for each of the count, the extent, the features held and the layer's extent (some
  // fourteen readings of it)
  QTest::newRow( "CSV points" ) << "CSV" << "t.csv" << true << false << 10.0;
}

void TestSkrCommitCosts::oneValueCommitReadsWhatItChanged()
{
  QFETCH( QString, driver );
  QFETCH( QString, file );
  QFETCH( bool, points );
  QFETCH( bool, deleteFirst );
  QFETCH( double, mostReadings );
  QTemporaryDir dir;
  const QString path = dir.filePath( file );
  QString error;
  QVERIFY2( writeFeatures( path, driver, 20000, points, &error ), qPrintable( error ) );

  auto p = open( path );
  QVERIFY( p && p->isValid() );
  QVERIFY( p->makeWritable() );
  QCOMPARE( p->featureCount(), 20000L );
  const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
  if ( deleteFirst )
  {
    QVERIFY( p->beginCommit() && p->deleteFeatures( SkrFeatureIds() << 7 ) && p->endCommit( true ) );
    QCOMPARE( p->featureCount(), 19999L );
  }

  // one value of a feature in the middle, committed: the bytes read, against the files' size
  // (a shapefile's ids start at 0, the others' at 1)
  const SkrFeatureId edited = driver == QLatin1String( "ESRI Shapefile" ) ? 10000 : 10001;
  const qint64 before = bytesRead();
  SkrChangedAttributesMap changes;
  changes[edited][name] = QStringLiteral( "changed" );
  QVERIFY2( p->beginCommit() && p->changeAttributeValues( changes ) && p->endCommit( true ), qPrintable( p->errors().join( QLatin1Char( '\n' ) ) ) );
  const qint64 read = bytesRead() - before;
  const qint64 size = dataSetSize( path );
  QVERIFY2( read < mostReadings * size, qPrintable( QStringLiteral( "%1 bytes read for a data set of %2" ).arg( read ).arg( size ) ) );

  // what the commit left: the value written to the feature of id 10000, the others as they
  // were, every feature counted (the shapefile is packed as the layer goes)
  QCOMPARE( p->featureCount(), deleteFirst ? 19999L : 20000L );
  p.reset();
  GDALDatasetH ds = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  QVERIFY( ds );
  int features = 0;
  QStringList changed;
  OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
  while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
  {
    ++features;
    const QString value = QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_F_GetFieldIndex( f, "name" ) ) );
    if ( value != QStringLiteral( "n%1" ).arg( OGR_F_GetFieldAsInteger( f, OGR_F_GetFieldIndex( f, "id" ) ) ) )
      changed << QStringLiteral( "%1 %2" ).arg( OGR_F_GetFieldAsInteger( f, OGR_F_GetFieldIndex( f, "id" ) ) ).arg( value );
    OGR_F_Destroy( f );
  }
  GDALClose( ds );
  QCOMPARE( features, deleteFirst ? 19999 : 20000 );
  QCOMPARE( changed, QStringList { QStringLiteral( "10000 changed" ) } );
}

void TestSkrCommitCosts::holderFollowsManyWritesQuickly()
{
  // The time layers that read a data set of three files take to follow another's commits
  // since (the least of three): about as many times a commit's as there are commits, not
  // as many times over as there are commits kept.
  const auto follow = []( int writes, qint64 &nanoseconds ) -> QString
  {
    QTemporaryDir dir;
    QStringList files;
    for ( const QString &name : { QStringLiteral( "t.shp" ), QStringLiteral( "t.shx" ), QStringLiteral( "t.dbf" ) } )
    {
      files << dir.filePath( name );
      QFile file( files.last() );
      if ( !file.open( QIODevice::WriteOnly ) || file.write( "x" ) != 1 )
        return QStringLiteral( "%1 cannot be written" ).arg( files.last() );
    }
    const QString key = QFileInfo( files.first() ).canonicalFilePath();
    const int holders[4] = {};
    SkrHeldFiles::Hold writer( &holders[0], key, files, SkrHeldFiles::SameContent, QStringLiteral( "writer" ) );
    std::vector<std::unique_ptr<SkrHeldFiles::Hold>> readers;
    for ( int i = 1; i < 4; ++i )
      readers.emplace_back( new SkrHeldFiles::Hold( &holders[i], key, files, SkrHeldFiles::SameContent, QStringLiteral( "reader" ) ) );
    for ( int i = 0; i < writes; ++i )
    {
      QFile file( files.at( i % 3 ) );
      if ( !file.open( QIODevice::Append ) || file.write( "y" ) != 1 )
        return QStringLiteral( "%1 cannot be written" ).arg( file.fileName() );
      file.close();
      writer.written();
    }
    nanoseconds = std::numeric_limits<qint64>::max();
    for ( const auto &reader : readers )
    {
      QElapsedTimer timer;
      timer.start();
      QString change;
      if ( !reader->isAsRead( &change ) )
        return change;
      nanoseconds = std::min( nanoseconds, timer.nsecsElapsed() );
    }
    // a write of another program after them is not one of the program's
    QFile file( files.first() );
    if ( !file.open( QIODevice::Append ) || file.write( "z" ) != 1 )
      return QStringLiteral( "%1 cannot be written" ).arg( file.fileName() );
    file.close();
    QString change;
    if ( writer.isAsRead( &change ) || !change.contains( QLatin1String( "written by another" ) ) )
      return QStringLiteral( "another's write passed for the program's: %1" ).arg( change );
    return QString();
  };
  qint64 few = 0;
  qint64 many = 0;
  QString error = follow( 400, few );
  QVERIFY2( error.isEmpty(), qPrintable( error ) );
  error = follow( 4000, many );
  QVERIFY2( error.isEmpty(), qPrintable( error ) );
  QVERIFY2( many < 30 * std::max<qint64>( few, 100000 ), qPrintable( QStringLiteral( "%1 ns after 400 commits, %2 ns after 4000" ).arg( few ).arg( many ) ) );
}

void TestSkrCommitCosts::placesResolvedOnceAsTheSystemWould()
{
  // A commit resolves the folders of its files once (SkrResolvedPlaces::Scope): with or without
  // a scope, each way of naming a file leads where the system's own resolution leads, and a
  // link put at a file's own name within the scope is seen.
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString base = QFileInfo( dir.path() ).canonicalFilePath();
  QVERIFY( QDir( base ).mkpath( QStringLiteral( "real/sub" ) ) );
  QVERIFY( QFile::link( base + QStringLiteral( "/real" ), base + QStringLiteral( "/linked" ) ) );
  QFile file( base + QStringLiteral( "/real/d.shp" ) );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.close();
  QVERIFY( QFile::link( base + QStringLiteral( "/real/d.shp" ), base + QStringLiteral( "/real/link.shp" ) ) );
  QVERIFY( QFile::link( base + QStringLiteral( "/real/none.shp" ), base + QStringLiteral( "/real/dangling.shp" ) ) );

  const QStringList names
  {
    QStringLiteral( "/real/d.shp" ), QStringLiteral( "/linked/d.shp" ), QStringLiteral( "/linked/sub/../d.shp" ),
    QStringLiteral( "/real//d.shp" ), QStringLiteral( "/real/./d.shp" ), QStringLiteral( "/real/sub/" ),
    QStringLiteral( "/real/link.shp" ), QStringLiteral( "/linked/link.shp" ), QStringLiteral( "/real/dangling.shp" ),
    QStringLiteral( "/real/new.shp" ), QStringLiteral( "/linked/new.shp" ), QStringLiteral( "/gone/new.shp" ),
    QStringLiteral( "/real" ), QStringLiteral( "/linked" ), QStringLiteral( "/.hidden" ),
  };
  const auto folderAsSystem = []( const QString &path )
  {
    const QFileInfo info( path );
    const QString folder = QFileInfo( info.absolutePath() ).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char( '/' ) + info.fileName();
  };
  for ( int scoped = 0; scoped < 2; ++scoped )
  {
    std::unique_ptr<SkrResolvedPlaces::Scope> scope( scoped ? new SkrResolvedPlaces::Scope : nullptr );
    // twice each: the second time from what the scope remembers
    for ( int round = 0; round < 2; ++round )
    {
      for ( const QString &name : names )
      {
        const QString path = base + name;
        QCOMPARE( SkrResolvedPlaces::fileResolved( path ), QFileInfo( path ).canonicalFilePath() );
        QCOMPARE( SkrResolvedPlaces::folderResolved( path ), folderAsSystem( path ) );
      }
    }
    // relative to the working folder
    const QString current = QDir::currentPath();
    QVERIFY( QDir::setCurrent( base + QStringLiteral( "/linked" ) ) );
    QCOMPARE( SkrResolvedPlaces::fileResolved( QStringLiteral( "d.shp" ) ), base + QStringLiteral( "/real/d.shp" ) );
    QCOMPARE( SkrResolvedPlaces::folderResolved( QStringLiteral( "sub/x" ) ), base + QStringLiteral( "/real/sub/x" ) );
    QVERIFY( QDir::setCurrent( current ) );

    // a link put at the name of a file the scope has seen: followed by the one, kept as the name by the other
    const QString planted = base + QStringLiteral( "/linked/planted.shp" );
    QFile::remove( base + QStringLiteral( "/real/planted.shp" ) );
    QVERIFY( QFile::copy( base + QStringLiteral( "/real/d.shp" ), planted ) );
    QCOMPARE( SkrResolvedPlaces::fileResolved( planted ), base + QStringLiteral( "/real/planted.shp" ) );
    QVERIFY( QFile::remove( planted ) );
    QVERIFY( QFile::link( base + QStringLiteral( "/real/sub" ), base + QStringLiteral( "/real/planted.shp" ) ) );
    QCOMPARE( SkrResolvedPlaces::fileResolved( planted ), base + QStringLiteral( "/real/sub" ) );
    QCOMPARE( SkrResolvedPlaces::folderResolved( planted ), base + QStringLiteral( "/real/planted.shp" ) );
    QVERIFY( QFile::remove( base + QStringLiteral( "/real/planted.shp" ) ) );
    QVERIFY( SkrResolvedPlaces::fileResolved( planted ).isEmpty() );
  }

  // once the scope ended, a folder is resolved anew: one replaced by a link is seen
  {
    const SkrResolvedPlaces::Scope scope;
    QCOMPARE( SkrResolvedPlaces::folderResolved( base + QStringLiteral( "/moved/d.shp" ) ), base + QStringLiteral( "/moved/d.shp" ) );
    QVERIFY( QDir( base ).mkpath( QStringLiteral( "elsewhere" ) ) );
    QVERIFY( QDir( base ).mkpath( QStringLiteral( "moved" ) ) );
    QCOMPARE( SkrResolvedPlaces::folderResolved( base + QStringLiteral( "/moved/d.shp" ) ), base + QStringLiteral( "/moved/d.shp" ) );
  }
  QVERIFY( QDir( base ).rmdir( QStringLiteral( "moved" ) ) );
  QVERIFY( QFile::link( base + QStringLiteral( "/elsewhere" ), base + QStringLiteral( "/moved" ) ) );
  QCOMPARE( SkrResolvedPlaces::folderResolved( base + QStringLiteral( "/moved/d.shp" ) ), base + QStringLiteral( "/elsewhere/d.shp" ) );
}

void TestSkrCommitCosts::indexesOfTheDataSetFollowItsCommits_data()
{
  QTest::addColumn<int>( "others" );
  // the names of the data set's files are looked up in one reading of a small folder, one by
  // one in a large one: the same files are the data set's either way
  QTest::newRow( "small folder" ) << 0;
  QTest::newRow( "folder of many files" ) << 400;
}

void TestSkrCommitCosts::indexesOfTheDataSetFollowItsCommits()
{
  QFETCH( int, others );
  QTemporaryDir dir;
  const QString path = dir.filePath( QStringLiteral( "t.shp" ) );
  QString error;
  QVERIFY2( writeFeatures( path, QStringLiteral( "ESRI Shapefile" ), 50, true, &error ), qPrintable( error ) );
  for ( int i = 0; i < others; ++i )
  {
    QFile other( dir.filePath( QStringLiteral( "other-file-of-the-folder-%1.txt" ).arg( i ) ) );
    QVERIFY( other.open( QIODevice::WriteOnly ) );
  }
  auto p = open( path );
  QVERIFY( p && p->isValid() );
  QVERIFY( p->makeWritable() );
  QVERIFY2( p->createSpatialIndex(), qPrintable( p->errors().join( QLatin1Char( '\n' ) ) ) );
  QVERIFY( QFileInfo::exists( dir.filePath( QStringLiteral( "t.qix" ) ) ) );
  // indexes another program made since the layer read the files (the driver does not read them)
  for ( const char *index : { "t.sbn", "t.sbx" } )
  {
    QFile file( dir.filePath( QLatin1String( index ) ) );
    QVERIFY( file.open( QIODevice::WriteOnly ) && file.write( QByteArray( 100, 'x' ) ) == 100 );
  }

  // a point moved: the driver removes the indexes it no longer matches, which are the data set's
  SkrGeometryMap moved;
  moved[10] = *std::unique_ptr<SkrGeometry>( SkrGeometry::fromWkt( QStringLiteral( "POINT(500 500)" ) ) );
  QVERIFY2( p->beginCommit() && p->changeGeometryValues( moved ) && p->endCommit( true ), qPrintable( p->errors().join( QLatin1Char( '\n' ) ) ) );
  QCOMPARE( QDir( dir.path() ).entryList( { QStringLiteral( "t.*" ) }, QDir::Files ), QStringList( { "t.dbf", "t.shp", "t.shx" } ) );
  SkrFeature f;
  QVERIFY( p->featureAtId( 10, f, true, SkrAttributeList() ) );
  QCOMPARE( f.geometry()->exportToWkt(), QStringLiteral( "POINT(500 500)" ) );
}

QTEST_MAIN( TestSkrCommitCosts )
#include "testskrcommitcosts.moc"
