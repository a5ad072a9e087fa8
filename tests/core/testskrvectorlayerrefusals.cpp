/*
 * Drives vector layers through failure paths and checks the return value, the logged text and what
 * is left in the source afterwards. The file-level helpers write small point files straight
 * through GDAL/OGR and read values back through the layer, so a test can compare what the layer
 * claims with what the source holds. Each test row works in its own temporary directory, which is
 * created before the test function and removed after it. Tests that edit follow one course: open,
 * start editing, provoke the refusal, inspect the buffer and the provider, then commit or roll
 * back. Some finish by reading the files again once the layer has been destroyed.
 */
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayereditbuffer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <limits>
#include <memory>

/*
 * What a vector layer does with sources it cannot open and with changes the data source
 * refuses: every refusal is a false result or an invalid layer, the reason reaches the
 * message log or the commit messages, and the edit buffer keeps what was not written.
 */

namespace
{
  // Collects log text from its construction until it goes out of scope, when QObject drops the
  // connection. Its place in a test therefore decides which messages count: it has to be created
  // before the call whose message is wanted.
  class LogCatcher : public QObject
  {
      Q_OBJECT
    public:
      LogCatcher()
      {
        connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this, &LogCatcher::received );
      }
      QString text() const { return mMessages.join( '\n' ); }
      // Lets one catcher serve two checks, so that a message from an earlier step cannot satisfy a
      // later one.
      void clear() { mMessages.clear(); }

    private slots:
      void received( const QString &message, const QString &, int ) { mMessages << message; }

    private:
      QStringList mMessages;
  };

  /**
   * Writes a point layer "points" with the features a (1 1, pop 1) and b (2 2, pop 2).
   * In a GeoPackage the field "name" is NOT NULL.
   */
  bool writePoints( const QString &path, const char *driverName )
  {
    // The lookup needs the drivers that initTestCase() registers. A driver that is absent gives
    // false, and the callers turn that into a test failure.
    GDALDriverH driver = GDALGetDriverByName( driverName );
    if ( !driver )
      return false;
    GDALDatasetH ds = GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    if ( !ds )
      return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
    OSRImportFromEPSG( srs, 4326 );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "points", srs, wkbPoint, nullptr );
    // Gives up this function's reference. The layer holds on to its own, so the reference system
    // can go before the dataset is closed.
    OSRRelease( srs );
    // From here on ok guards the calls: the && chain stops before a null layer reaches OGR, while
    // both field definitions are still created and destroyed whatever happened.
    bool ok = layer != nullptr;

    OGRFieldDefnH name = OGR_Fld_Create( "name", OFTString );
    OGR_Fld_SetWidth( name, 20 );
    // Only the GeoPackage gets the constraint. The GeoPackage row of refusedCommit() depends on it
    // to have a null name refused.
    if ( QByteArray( driverName ) == "GPKG" )
      OGR_Fld_SetNullable( name, FALSE );
    ok = ok && OGR_L_CreateField( layer, name, TRUE ) == OGRERR_NONE;
    // OGR_L_CreateField works from the definition without taking it over, so it is freed here on
    // success and on failure.
    OGR_Fld_Destroy( name );
    OGRFieldDefnH pop = OGR_Fld_Create( "pop", OFTInteger );
    ok = ok && OGR_L_CreateField( layer, pop, TRUE ) == OGRERR_NONE;
    OGR_Fld_Destroy( pop );

    const char *names[] = { "a", "b" };
    for ( int i = 0; ok && i < 2; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldString( f, 0, names[i] );
      OGR_F_SetFieldInteger( f, 1, i + 1 );
      OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
      OGR_G_SetPoint_2D( point, 0, i + 1, i + 1 );
      // The feature takes ownership of the point, so destroying the feature frees both and the
      // point must not be destroyed separately.
      OGR_F_SetGeometryDirectly( f, point );
      // The result is kept until the feature has been destroyed. The loop condition then ends the
      // loop on a failure, without a leak.
      ok = OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
      OGR_F_Destroy( f );
    }
    // Closing writes out what is still cached, so it has to happen before a test opens the path as
    // a layer.
    GDALClose( ds );
    return ok;
  }

  //! Values of field \a fieldName of every feature, sorted.
  QStringList values( SkrVectorLayer *layer, const QString &fieldName )
  {
    const int index = layer->fieldNameIndex( fieldName );
    layer->select( SkrAttributeList() << index, SkrRectangle(), false, false );
    QStringList list;
    SkrFeature f;
    while ( layer->nextFeature( f ) )
      list << f.attribute( index ).toString();
    // The values are sorted as text, not as numbers: 2, 11 and 3 come back as "11", "2", "3".
    // Expected lists have to be written in that order.
    std::sort( list.begin(), list.end() );
    return list;
  }

  // Returns the id of the first feature with this name. When none matches, the result is the
  // lowest possible id instead of an error, so callers receive an id in either case.
  SkrFeatureId featureNamed( SkrVectorLayer *layer, const QString &name )
  {
    const int index = layer->fieldNameIndex( QStringLiteral( "name" ) );
    layer->select( SkrAttributeList() << index, SkrRectangle(), false, false );
    SkrFeature f;
    while ( layer->nextFeature( f ) )
    {
      if ( f.attribute( index ).toString() == name )
        return f.id();
    }
    return std::numeric_limits<SkrFeatureId>::min();
  }

  // A file that cannot be opened gives an empty array, the same result as an empty file.
  QByteArray fileBytes( const QString &path )
  {
    QFile file( path );
    return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
  }
}

// Qt Test runs initTestCase() once, and init() and cleanup() around each row of each test. A slot
// ending in _data fills the table from which the slot of the same name fetches its values.
class TestSkrVectorLayerRefusals : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void invalidSources_data();
    void invalidSources();
    void refusedSubset_data();
    void refusedSubset();
    void readOnlyFile();
    void refusedCommit_data();
    void refusedCommit();
    void deletedElsewhere_data();
    void deletedElsewhere();
    void deletingWhatIsNotThere_data();
    void deletingWhatIsNotThere();
    void separateRegistry();
    void splitOfValueItsFieldCannotHold();

  private:
    // points "a", "b" and "c" in memory or in a shapefile ("ogr")
    std::unique_ptr<SkrVectorLayer> pointsLayer( const QString &provider );

    // Owns the directory for the row being run. Tests build their file paths from it, so it must
    // be set before writePoints() or pointsLayer() is called.
    std::unique_ptr<QTemporaryDir> mDir;
};

// The two sources differ in size: the memory layer holds three features, the shapefile the two
// that writePoints() makes. Tests using this take the count first and compare against it instead
// of a fixed number. A null result means the source could not be prepared.
std::unique_ptr<SkrVectorLayer> TestSkrVectorLayerRefusals::pointsLayer( const QString &provider )
{
  if ( provider != QLatin1String( "memory" ) )
  {
    const QString path = mDir->filePath( QStringLiteral( "points.shp" ) );
    if ( !writePoints( path, "ESRI Shapefile" ) )
      return nullptr;
    return std::make_unique<SkrVectorLayer>( path, QStringLiteral( "points" ), provider, false );
  }
  // The source declares a single field, so "name" has index 0, which is the key used in the
  // attribute maps below. There is no "pop" field here, unlike in the files.
  auto layer = std::make_unique<SkrVectorLayer>( QStringLiteral( "Point?field=name:string" ), QStringLiteral( "points" ), provider, false );
  SkrFeatureList features;
  for ( const char *name : { "a", "b", "c" } )
  {
    SkrFeature f;
    // The three features share one position, so only name and id tell them apart.
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(1 1)" ) ) );
    f.setAttributeMap( SkrAttributeMap { { 0, QString::fromLatin1( name ) } } );
    features << f;
  }
  // The features go to the provider directly and not through an edit session, so the layer starts
  // out with nothing pending.
  if ( !layer->dataProvider()->addFeatures( features ) )
    return nullptr;
  return layer;
}

void TestSkrVectorLayerRefusals::initTestCase()
{
  GDALAllRegister();
}

void TestSkrVectorLayerRefusals::init()
{
  mDir.reset( new QTemporaryDir() );
  // A failed check in init() makes Qt Test skip the test function, so no test runs without a
  // usable directory.
  QVERIFY( mDir->isValid() );
}

void TestSkrVectorLayerRefusals::cleanup()
{
  // Deleting the QTemporaryDir removes the directory with its files. Layers that a test holds as
  // locals have been destroyed by then.
  mDir.reset();
}

void TestSkrVectorLayerRefusals::invalidSources_data()
{
  QTest::addColumn<QString>( "kind" );
  QTest::addColumn<QString>( "provider" );
  QTest::addColumn<QString>( "reason" ); // part of what the message log must say

  QTest::newRow( "missing file" ) << "missing" << "ogr" << "nothing_here.shp";
  // The file is called nc.shp, so this word cannot come from the path: the message itself has to
  // say that the file is cut short. The other rows look for a file name or the provider key.
  QTest::newRow( "truncated shapefile" ) << "truncated" << "ogr" << "truncated";
  QTest::newRow( "GeoPackage that is not SQLite" ) << "fake gpkg" << "ogr" << "fake.gpkg";
  QTest::newRow( "unknown provider key" ) << "unknown key" << "nosuchprovider" << "nosuchprovider";
}

void TestSkrVectorLayerRefusals::invalidSources()
{
  QFETCH( QString, kind );
  QFETCH( QString, provider );
  QFETCH( QString, reason );

  // Nothing creates this file, so the default value already serves the "missing" row.
  QString uri = mDir->filePath( QStringLiteral( "nothing_here.shp" ) );
  if ( kind == QLatin1String( "truncated" ) || kind == QLatin1String( "unknown key" ) )
  {
    // The unknown key is paired with an undamaged copy of the data, which leaves the key as the
    // one possible cause of failure. The truncated row halves the copy, not the shared test data.
    uri = SkrTestUtils::copyTestData( QStringLiteral( "nc.shp" ), mDir->path() );
    if ( kind == QLatin1String( "truncated" ) )
    {
      QFile shp( uri );
      QVERIFY( shp.resize( shp.size() / 2 ) );
    }
  }
  else if ( kind == QLatin1String( "fake gpkg" ) )
  {
    uri = mDir->filePath( QStringLiteral( "fake.gpkg" ) );
    QFile fake( uri );
    QVERIFY( fake.open( QIODevice::WriteOnly ) );
    // This makes 1950 bytes of text, 39 characters repeated 50 times, so the file is neither empty
    // nor tiny and still is no database. The QFile closes at the end of this block, before the
    // layer opens the path.
    fake.write( QByteArray( "Plain text where a database should be. " ).repeated( 50 ) );
  }

  // Has to exist before the layer, because the reason for the refusal is logged while the
  // constructor runs.
  LogCatcher log;
  std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( uri, QStringLiteral( "broken" ), provider, false ) );
  QVERIFY( !layer->isValid() );
  QVERIFY2( log.text().contains( reason ), qPrintable( log.text() ) );

  // nothing works on it, nothing crashes, and each refusal says why
  log.clear();
  QVERIFY( !layer->startEditing() );
  QVERIFY2( log.text().contains( QLatin1String( "not valid" ) ), qPrintable( log.text() ) );
  QVERIFY( !layer->isEditable() );
  QVERIFY( !layer->setSubsetString( QStringLiteral( "NAME = 'x'" ) ) );
  QVERIFY( layer->subsetString().isEmpty() );
  QVERIFY( !layer->commitChanges() );
  // Exactly one entry is expected: committing an invalid layer reports a single error and does not
  // go on to report on separate changes.
  QCOMPARE( layer->commitErrors().size(), 1 );
  QVERIFY( layer->commitErrors().first().startsWith( QLatin1String( "ERROR:" ) ) );
  QCOMPARE( layer->featureCount(), 0L );
  // Selecting on the invalid layer must be harmless, and the fetches after it must report that
  // there is nothing, not fail in some other way.
  layer->select();
  SkrFeature f;
  QVERIFY( !layer->nextFeature( f ) );
  QVERIFY( !layer->featureAtId( 0, f ) );
  QVERIFY( layer->pendingFields().isEmpty() );

  // registries take valid layers only
  SkrMapLayerRegistry registry;
  const QList<SkrMapLayer *> added = registry.addMapLayers( QList<SkrMapLayer *>() << layer.get() );
  // A registry owns the layers it accepts. Had it taken this one, the unique_ptr would delete it a
  // second time, so it lets go first. This stands before the check because a failing QVERIFY
  // returns from the function at once.
  if ( !added.isEmpty() )
    layer.release();
  QVERIFY( added.isEmpty() );
  QCOMPARE( registry.count(), 0 );
}

void TestSkrVectorLayerRefusals::refusedSubset_data()
{
  QTest::addColumn<QString>( "fileName" );
  QTest::addColumn<QString>( "driver" );
  QTest::newRow( "shapefile" ) << "points.shp" << "ESRI Shapefile";
  QTest::newRow( "GeoPackage" ) << "points.gpkg" << "GPKG";
}

void TestSkrVectorLayerRefusals::refusedSubset()
{
  QFETCH( QString, fileName );
  QFETCH( QString, driver );
  const QString path = mDir->filePath( fileName );
  QVERIFY( writePoints( path, driver.toUtf8().constData() ) );

  SkrVectorLayer layer( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false );
  QVERIFY( layer.isValid() );
  const QString kept = QStringLiteral( "name = 'a'" );
  QVERIFY( layer.setSubsetString( kept ) );
  // The file holds a and b, so a count of 1 shows that the filter is in force before the bad ones
  // are tried.
  QCOMPARE( layer.featureCount(), 1L );

  // a filter OGR rejects: false, the filter in force stays, the log names filter and cause
  for ( const QString &bad : { QStringLiteral( "nosuch = 1" ), QStringLiteral( "name = = 'x'" ) } )
  {
    // A fresh catcher for each filter keeps the message about the first from passing for the
    // second. One filter names a field that does not exist, the other is broken syntax.
    LogCatcher log;
    QVERIFY2( !layer.setSubsetString( bad ), qPrintable( bad ) );
    QCOMPARE( layer.subsetString(), kept );
    QCOMPARE( layer.featureCount(), 1L );
    // Reading the features again shows that the old filter still works at the source, and not
    // merely that its text was remembered.
    QCOMPARE( values( &layer, QStringLiteral( "name" ) ), QStringList() << QStringLiteral( "a" ) );
    QVERIFY2( log.text().contains( QStringLiteral( "The filter \"%1\" of points was refused" ).arg( bad ) ), qPrintable( log.text() ) );
  }

  // unsaved edits keep the filter too: the buffer refers to the features it delivers
  QVERIFY( layer.startEditing() );
  // One buffered change, pop of a from 1 to 10, is enough to make the layer count as modified.
  QVERIFY( layer.changeAttributeValue( featureNamed( &layer, QStringLiteral( "a" ) ), layer.fieldNameIndex( QStringLiteral( "pop" ) ), 10 ) );
  LogCatcher log;
  // An empty string removes the filter. It is refused while the change is pending, and the same
  // call succeeds after the rollback, when the count goes from 1 to 2.
  QVERIFY( !layer.setSubsetString( QString() ) );
  QVERIFY2( log.text().contains( QLatin1String( "unsaved edits" ) ), qPrintable( log.text() ) );
  QCOMPARE( layer.subsetString(), kept );
  QVERIFY( layer.isModified() );
  QVERIFY( layer.rollBack() );
  QVERIFY( layer.setSubsetString( QString() ) );
  QCOMPARE( layer.featureCount(), 2L );
}

void TestSkrVectorLayerRefusals::readOnlyFile()
{
  const QString path = mDir->filePath( QStringLiteral( "points.shp" ) );
  QVERIFY( writePoints( path, "ESRI Shapefile" ) );
  // A shapefile is a set of files with one base name. Each has to be made read-only, since the
  // geometry is in the .shp and the attributes are in the .dbf.
  const QStringList files = QDir( mDir->path() ).entryList( QStringList { QStringLiteral( "points.*" ) }, QDir::Files );
  for ( const QString &file : files )
    QFile::setPermissions( mDir->filePath( file ), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther );
  // Taken after writePoints() has closed the files and before a layer opens them, so a later
  // difference can only stem from the layer's use of them.
  const QByteArray shpBefore = fileBytes( path );
  const QByteArray dbfBefore = fileBytes( mDir->filePath( QStringLiteral( "points.dbf" ) ) );

  {
    SkrVectorLayer layer( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false );
    QVERIFY( layer.isValid() );
    QCOMPARE( layer.featureCount(), 2L );
    // The mask covers the editing capabilities together: a result of 0 means that none of them is
    // offered, not just that one is lacking.
    QCOMPARE( layer.dataProvider()->capabilities() & SkrVectorDataProvider::EditingCapabilities, 0 );

    LogCatcher log;
    QSignalSpy started( &layer, &SkrVectorLayer::editingStarted );
    QVERIFY( !layer.startEditing() );
    QVERIFY2( log.text().contains( QLatin1String( "read-only" ) ), qPrintable( log.text() ) );
    // A refused start must not announce itself, or listeners would treat the layer as being
    // edited.
    QCOMPARE( started.count(), 0 );
    QVERIFY( !layer.isEditable() );

    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
    QVERIFY( !layer.addFeature( f ) );
    QVERIFY( !layer.deleteFeature( 0 ) );
    QVERIFY( !layer.commitChanges() );
    QCOMPARE( layer.commitErrors(), QStringList() << QStringLiteral( "ERROR: layer not editable" ) );
    // The two stored points and nothing else: the feature refused above has left no trace in the
    // pending count.
    QCOMPARE( layer.pendingFeatureCount(), 2 );
  }
  // Compared after the block has destroyed the layer, so anything written on closing would show as
  // well.
  QCOMPARE( fileBytes( path ), shpBefore );
  QCOMPARE( fileBytes( mDir->filePath( QStringLiteral( "points.dbf" ) ) ), dbfBefore );
}

void TestSkrVectorLayerRefusals::refusedCommit_data()
{
  QTest::addColumn<QString>( "fileName" );
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "badWkt" );     // geometry of the feature the driver refuses
  QTest::addColumn<QVariant>( "badName" );   // and its name
  QTest::addColumn<QString>( "reason" );     // part of the provider's message

  // a commit lands whole or not at all: a shapefile, which has no transactions, is put back
  // as it was (the feature before the refused one was on disk), a GeoPackage rolls back
  QTest::newRow( "shapefile: polygon in a point file" ) << "points.shp" << "ESRI Shapefile" << "POLYGON((0 0,1 0,1 1,0 0))"
      << QVariant( QStringLiteral( "bad" ) ) << "put back as it was";
  // The variant is a null of type string, not an empty string. The point geometry suits the layer,
  // so the null name is the sole ground for refusal.
  QTest::newRow( "GeoPackage: null in a NOT NULL field" ) << "points.gpkg" << "GPKG" << "POINT(4 4)"
      << QVariant( QVariant::String ) << "NOT NULL";
}

void TestSkrVectorLayerRefusals::refusedCommit()
{
  QFETCH( QString, fileName );
  QFETCH( QString, driver );
  QFETCH( QString, badWkt );
  QFETCH( QVariant, badName );
  QFETCH( QString, reason );

  const QString path = mDir->filePath( fileName );
  QVERIFY( writePoints( path, driver.toUtf8().constData() ) );

  {
    SkrVectorLayer layer( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false );
    QVERIFY( layer.isValid() );
    const int name = layer.fieldNameIndex( QStringLiteral( "name" ) );
    const int pop = layer.fieldNameIndex( QStringLiteral( "pop" ) );
    // Looked up before editing starts. The id is used later to read the stored feature straight
    // from the provider.
    const SkrFeatureId a = featureNamed( &layer, QStringLiteral( "a" ) );
    QVERIFY( layer.startEditing() );

    QVERIFY( layer.changeAttributeValue( a, pop, 11 ) );
    SkrFeature good;
    good.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(3 3)" ) ) );
    good.setAttributeMap( SkrAttributeMap { { name, QStringLiteral( "good" ) }, { pop, 3 } } );
    // The good feature is added before the bad one, so that there is something to undo when the
    // refusal comes. The ids that good and bad carry after these calls are the ones looked up in
    // the buffer below.
    QVERIFY( layer.addFeature( good ) );
    SkrFeature bad;
    bad.setGeometry( SkrGeometry::fromWkt( badWkt ) );
    bad.setAttributeMap( SkrAttributeMap { { name, badName }, { pop, 4 } } );
    QVERIFY( layer.addFeature( bad ) );
    // Leaves a read begun but not finished, so the commit and its undoing have to cope with a
    // selection that is still open.
    layer.select( SkrAttributeList() << name );

    QSignalSpy added( &layer, &SkrVectorLayer::committedFeaturesAdded );
    QVERIFY( !layer.commitChanges() );
    const QString errors = layer.commitErrors().join( '\n' );
    QVERIFY( layer.isEditable() );
    QVERIFY( layer.isModified() );
    // The count names the one feature that was refused, although both added features stay in the
    // buffer.
    QVERIFY2( layer.commitErrors().contains( QStringLiteral( "ERROR: 1 feature(s) not added." ) ), qPrintable( errors ) );
    QVERIFY2( layer.commitErrors().contains( QStringLiteral( "The transaction was rolled back." ) ), qPrintable( errors ) );
    QVERIFY2( layer.commitErrors().contains( QStringLiteral( "Nothing was written; the changes were kept." ) ), qPrintable( errors ) );
    QVERIFY2( errors.contains( reason ), qPrintable( errors ) );
    // the changed value was written before the refusal and went back with it
    QVERIFY2( layer.commitErrors().contains( QStringLiteral( "ROLLED BACK: 1 attribute value(s) changed." ) ), qPrintable( errors ) );
    QVERIFY2( !errors.contains( QStringLiteral( "SUCCESS" ) ), qPrintable( errors ) );
    // No announcement of added features may go out for a commit that was undone, since listeners
    // would take them as stored.
    QCOMPARE( added.count(), 0 );

    // nothing was written: every change waits in the buffer
    QCOMPARE( layer.editBuffer()->addedFeatures().size(), 2 );
    QVERIFY( layer.editBuffer()->isAdded( bad.id() ) );
    QVERIFY( layer.editBuffer()->isAdded( good.id() ) );
    QCOMPARE( layer.editBuffer()->changedAttributeValues().size(), 1 );
    QCOMPARE( layer.dataProvider()->featureCount(), 2L );
    // Two stored features plus two waiting ones make 4, while the provider just above still counts
    // 2.
    QCOMPARE( layer.pendingFeatureCount(), 4 );
    SkrFeature stored;
    // Asks the provider, not the layer, so that the value 11 waiting in the buffer does not hide
    // what is stored.
    QVERIFY( layer.dataProvider()->featureAtId( a, stored, false, SkrAttributeList() << pop ) );
    QVERIFY( stored.attribute( pop ).toInt() != 11 );

    // the user drops the refused feature: the second attempt writes the good one once
    QVERIFY( layer.deleteFeature( bad.id() ) );
    QVERIFY2( layer.commitChanges(), qPrintable( layer.commitErrors().join( '\n' ) ) );
    QVERIFY( !layer.isEditable() );
  }

  // A second layer, opened after the first is gone, reads what reached the file. The two original
  // points and the good one make 3, with pop 11 for a, 2 for b and 3 for the new feature.
  SkrVectorLayer reopened( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false );
  QVERIFY( reopened.isValid() );
  QCOMPARE( reopened.featureCount(), 3L );
  QCOMPARE( values( &reopened, QStringLiteral( "name" ) ), QStringList() << "a" << "b" << "good" );
  QCOMPARE( values( &reopened, QStringLiteral( "pop" ) ), QStringList() << "11" << "2" << "3" );
}

void TestSkrVectorLayerRefusals::deletedElsewhere_data()
{
  QTest::addColumn<QString>( "provider" );
  // The result expected from the first commitChanges(); false also selects the branch that checks
  // the buffer and commits again.
  QTest::addColumn<bool>( "firstCommit" );
  // all or nothing: the commit fails, the feature deleted elsewhere leaves the buffer
  QTest::newRow( "memory" ) << "memory" << false;
  // one by one: a is deleted before b fails, and both are gone as asked
  QTest::newRow( "shapefile" ) << "ogr" << true;
}

void TestSkrVectorLayerRefusals::deletedElsewhere()
{
  QFETCH( QString, provider );
  QFETCH( bool, firstCommit );

  std::unique_ptr<SkrVectorLayer> layer = pointsLayer( provider );
  QVERIFY( layer && layer->isValid() );
  const long before = layer->dataProvider()->featureCount();
  const SkrFeatureId a = featureNamed( layer.get(), QStringLiteral( "a" ) );
  const SkrFeatureId b = featureNamed( layer.get(), QStringLiteral( "b" ) );
  // The shapefile row expects a to be deleted before b fails, so the ids must stand in that order.
  QVERIFY( a < b );

  QVERIFY( layer->startEditing() );
  QVERIFY( layer->deleteFeature( a ) );
  QVERIFY( layer->deleteFeature( b ) );
  // someone else deletes b meanwhile
  QVERIFY( layer->dataProvider()->deleteFeatures( SkrFeatureIds() << b ) );

  const bool committed = layer->commitChanges();
  QVERIFY2( committed == firstCommit, qPrintable( layer->commitErrors().join( '\n' ) ) );
  if ( !firstCommit )
  {
    QVERIFY2( layer->commitErrors().contains( QStringLiteral( "ERROR: 1 feature(s) not deleted." ) ), qPrintable( layer->commitErrors().join( '\n' ) ) );
    // Had b stayed in the buffer, each further attempt would fail on it again. With a alone left,
    // the second commit goes through.
    QCOMPARE( layer->editBuffer()->deletedFeatureIds(), SkrFeatureIds() << a );
    // the next attempt is not blocked by the feature that is gone
    QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
  }
  QVERIFY( !layer->isEditable() );
  // One deletion came from the provider call and one from the commit: 3 features become 1 in
  // memory, 2 become 0 in the shapefile.
  QCOMPARE( layer->dataProvider()->featureCount(), before - 2 );
  SkrFeature f;
  QVERIFY( !layer->featureAtId( a, f ) );
}

void TestSkrVectorLayerRefusals::deletingWhatIsNotThere_data()
{
  QTest::addColumn<QString>( "provider" );
  QTest::newRow( "memory" ) << "memory";
  QTest::newRow( "shapefile" ) << "ogr";
}

void TestSkrVectorLayerRefusals::deletingWhatIsNotThere()
{
  // a feature the source does not have is not deleted, so no commit reports it deleted
  QFETCH( QString, provider );
  std::unique_ptr<SkrVectorLayer> layer = pointsLayer( provider );
  QVERIFY( layer && layer->isValid() );
  const long before = layer->dataProvider()->featureCount();
  const SkrFeatureId a = featureNamed( layer.get(), QStringLiteral( "a" ) );

  QVERIFY( layer->startEditing() );
  // The first value is 2 to the power of 32, which cut to 32 bits would become 0 and could hit a
  // real feature. The others are the largest id, one far beyond the few features here, and a
  // negative one.
  for ( SkrFeatureId missing : { SkrFeatureId( 4294967296LL ), std::numeric_limits<SkrFeatureId>::max(), SkrFeatureId( 1000 ), SkrFeatureId( -3 ) } )
    QVERIFY2( !layer->deleteFeature( missing ), qPrintable( QString::number( missing ) ) );
  QVERIFY( layer->editBuffer()->deletedFeatureIds().isEmpty() );
  // a selection that names a missing feature deletes the features there are
  layer->setSelectedFeatures( SkrFeatureIds() << 4294967296LL << a );
  // False says that part of the selection was missing, yet a has been marked for deletion. Callers
  // cannot read false as "nothing changed".
  QVERIFY( !layer->deleteSelectedFeatures() );
  QCOMPARE( layer->editBuffer()->deletedFeatureIds(), SkrFeatureIds() << a );
  QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
  // Despite its name, the list also carries success messages. The exact comparison shows that the
  // missing ids are neither counted nor reported.
  QCOMPARE( layer->commitErrors(), QStringList() << QStringLiteral( "SUCCESS: 1 feature(s) deleted." ) );
  QCOMPARE( layer->dataProvider()->featureCount(), before - 1 );
}

void TestSkrVectorLayerRefusals::separateRegistry()
{
  // a registry of its own owns its layers and leaves the process-wide one alone
  auto *registry = new SkrMapLayerRegistry();
  QVERIFY( registry != SkrMapLayerRegistry::instance() );
  const int globalCount = SkrMapLayerRegistry::instance()->count();

  auto *layer = new SkrVectorLayer( QStringLiteral( "Point?field=name:string" ), QStringLiteral( "mine" ), QStringLiteral( "memory" ), false );
  QVERIFY( layer->isValid() );
  // QSignalSpy can record the pointer argument only if its type is known to the meta-object
  // system, so this comes before the spy is created.
  qRegisterMetaType<SkrMapLayer *>( "SkrMapLayer*" );
  QSignalSpy wasAdded( registry, &SkrMapLayerRegistry::layerWasAdded );
  // The returned list holds the layers that were accepted. From here the registry owns the layer,
  // and the test must not delete it.
  QCOMPARE( registry->addMapLayers( QList<SkrMapLayer *>() << layer ), QList<SkrMapLayer *>() << layer );
  QCOMPARE( wasAdded.count(), 1 );
  QCOMPARE( registry->mapLayer( layer->id() ), layer );
  QVERIFY( !SkrMapLayerRegistry::instance()->mapLayer( layer->id() ) );
  QCOMPARE( SkrMapLayerRegistry::instance()->count(), globalCount );

  // The spy is a separate object that outlives the layer, so it can still be asked after the
  // registry, and the layer with it, has been deleted.
  QSignalSpy destroyed( layer, &QObject::destroyed );
  delete registry;
  QCOMPARE( destroyed.count(), 1 );

  // a parent takes a registry with it
  QPointer<SkrMapLayerRegistry> child;
  {
    // A QObject deletes its children when it is destroyed at the end of this block. QPointer turns
    // null when its object dies, which makes the deletion visible afterwards.
    QObject parent;
    child = new SkrMapLayerRegistry( &parent );
    QCOMPARE( child->parent(), &parent );
  }
  QVERIFY( child.isNull() );
}

void TestSkrVectorLayerRefusals::splitOfValueItsFieldCannotHold()
{
  // a line whose text is wider than its field: SQLite keeps what it is given
  const QString path = mDir->filePath( QStringLiteral( "wide.gpkg" ) );
  GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
  QVERIFY( ds );
  OGRLayerH lines = GDALDatasetCreateLayer( ds, "lines", nullptr, wkbLineString, nullptr );
  OGRFieldDefnH code = OGR_Fld_Create( "code", OFTString );
  OGR_Fld_SetWidth( code, 3 );
  bool created = lines && OGR_L_CreateField( lines, code, TRUE ) == OGRERR_NONE;
  OGR_Fld_Destroy( code );
  if ( created )
  {
    OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( lines ) );
    // The value that goes in fits the field width of 3. The SQL statement below then stores eight
    // characters without passing through feature creation.
    OGR_F_SetFieldString( f, 0, "abc" );
    OGRGeometryH line = OGR_G_CreateGeometry( wkbLineString );
    OGR_G_AddPoint_2D( line, 0, 0 );
    OGR_G_AddPoint_2D( line, 10, 0 );
    OGR_F_SetGeometryDirectly( f, line );
    created = OGR_L_CreateFeature( lines, f ) == OGRERR_NONE;
    OGR_F_Destroy( f );
    GDALDatasetReleaseResultSet( ds, GDALDatasetExecuteSQL( ds, "UPDATE lines SET code = 'abcdefgh'", nullptr, nullptr ) );
  }
  // Closed before the result is checked, because a failing QVERIFY would return and leave the
  // dataset open.
  GDALClose( ds );
  QVERIFY( created );

  // the piece cannot take the value: the line is not cut either
  {
    SkrVectorLayer layer( path + QStringLiteral( "|layername=lines" ), QStringLiteral( "lines" ), QStringLiteral( "ogr" ), false );
    QVERIFY( layer.isValid() );
    QVERIFY( layer.startEditing() );
    LogCatcher log;
    // The cut runs along x = 5 and would meet the line at (5 0), halving it. The 2 returned is not
    // a number of features, since the pending count below stays at 1.
    QCOMPARE( layer.splitFeatures( QList<SkrPoint>() << SkrPoint( 5, -5 ) << SkrPoint( 5, 5 ) ), 2 );
    QVERIFY2( log.text().contains( QLatin1String( "code" ) ), qPrintable( log.text() ) );
    QCOMPARE( layer.pendingFeatureCount(), 1 );
    // The refused split must leave nothing half done in the buffer, so this commit succeeds and
    // the file is expected to keep its line.
    QVERIFY( layer.commitChanges() );
  }

  // Read back with plain GDAL, so that the check does not rest on the layer code under test.
  ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  QVERIFY( ds );
  OGRLayerH back = GDALDatasetGetLayer( ds, 0 );
  QCOMPARE( OGR_L_GetFeatureCount( back, TRUE ), GIntBig( 1 ) );
  OGRFeatureH f = OGR_L_GetNextFeature( back );
  char *wkt = nullptr;
  OGR_G_ExportToWkt( OGR_F_GetGeometryRef( f ), &wkt );
  // The WKT buffer must be freed with CPLFree, and the field text below belongs to the feature.
  // Both are copied into QStrings before either is released, and the comparisons wait until the
  // dataset is closed.
  const QString geometry = QString::fromUtf8( wkt );
  const QString value = QString::fromUtf8( OGR_F_GetFieldAsString( f, 0 ) );
  CPLFree( wkt );
  OGR_F_Destroy( f );
  GDALClose( ds );
  QCOMPARE( geometry, QStringLiteral( "LINESTRING (0 0,10 0)" ) );
  QCOMPARE( value, QStringLiteral( "abcdefgh" ) );
}

// Both classes with Q_OBJECT are declared in this source file and not in a header, so the moc
// output has to be included here, after their definitions.
SKERRY_TEST_MAIN( TestSkrVectorLayerRefusals )
#include "testskrvectorlayerrefusals.moc"
