/*
 * Exercises a vector layer class under QtTest: construction, reading, editing, selection, joins,
 * XML storage, OGR files and deletion while other threads read. Most checks run on memory layers
 * that newLayer() fills from WKT strings and attribute maps. Values are read back through
 * requestValues(), which sorts them so that the order of features does not matter. Slots whose
 * name ends in _data supply rows to the slot of the same name, which then runs once per row. Each
 * test builds its own layers, and only joins() shares state, through the global layer registry,
 * which it has to empty again.
 */
#include "skrconcurrentreads.h"
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmaplayerregistry.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbolv2.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorjoininfo.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>

// Deletes the layer when a test returns, also when a failing QVERIFY or QCOMPARE returns early.
// Layers given to the registry in joins() must not be held this way.
typedef std::unique_ptr<SkrVectorLayer> LayerPtr;

// QtTest finds the private slots through the meta object and runs them in the order of
// declaration. The static helpers are not slots, so they are not taken for tests.
class TestSkrVectorLayer : public QObject
{
    Q_OBJECT

  private slots:
    void construction_data();
    void construction();
    void readingSeesTheBuffer_data();
    void readingSeesTheBuffer();
    void fetchedAttributesAndGeometry();
    void statistics();
    void selection();
    void joins_data();
    void joins();
    void xmlRoundTrip();
    void largeFeatureIds();
    void ogrLayer();
    void geometryTypeFromFeatures_data();
    void geometryTypeFromFeatures();
    void savedRendererOfLayerOfUnknownType();
    void readsOnOtherThreadsEndBeforeDeletion();

  private:
    // The caller owns the returned layer. Attribute maps are matched to the WKT strings by
    // position.
    static SkrVectorLayer *newLayer( const QString &uri, const QStringList &wkts, const QList<SkrAttributeMap> &values = QList<SkrAttributeMap>() );
    static SkrFeature feature( const QString &wkt, const SkrAttributeMap &values = SkrAttributeMap() );
    static SkrGeometry geometry( const QString &wkt );
    //! Values of field \a field of the features a request gives ("NULL" for null), sorted.
    static QStringList requestValues( SkrVectorLayer *layer, int field, const SkrRectangle &rect = SkrRectangle(), bool exact = false );
    //! A layer being edited: see readingSeesTheBuffer().
    static LayerPtr editedLayer();
};

SkrFeature TestSkrVectorLayer::feature( const QString &wkt, const SkrAttributeMap &values )
{
  SkrFeature f;
  // An empty string leaves the feature without a geometry at all, which editedLayer() and the
  // table without geometry in joins() need.
  if ( !wkt.isEmpty() )
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
  f.setAttributeMap( values );
  return f;
}

SkrGeometry TestSkrVectorLayer::geometry( const QString &wkt )
{
  // The parsed geometry belongs to the caller, so it is held here and freed after the copy. Text
  // that gives no geometry ends as a default constructed one instead of a null dereference.
  std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( wkt ) );
  return g ? *g : SkrGeometry();
}

SkrVectorLayer *TestSkrVectorLayer::newLayer( const QString &uri, const QStringList &wkts, const QList<SkrAttributeMap> &values )
{
  SkrVectorLayer *l = new SkrVectorLayer( uri, QStringLiteral( "test" ), QStringLiteral( "memory" ), false );
  // An invalid layer is handed back unfilled, because nothing may be added to it. The caller finds
  // out with isValid().
  if ( !l->isValid() )
    return l;
  SkrFeatureList features;
  // The order counts: the tests address stored features by id, and the memory provider numbers
  // them from 1 in this order, or from startid if the source gives one. A list of values shorter
  // than the WKT list is allowed, since value( i ) yields an empty map past its end.
  for ( int i = 0; i < wkts.size(); ++i )
    features << feature( wkts.at( i ), values.value( i ) );
  if ( !features.isEmpty() )
    l->dataProvider()->addFeatures( features );
  // The features went straight to the provider and not through the layer's editing calls, so the
  // layer's extent is brought up to date here.
  l->updateExtents();
  return l;
}

QStringList TestSkrVectorLayer::requestValues( SkrVectorLayer *l, int field, const SkrRectangle &rect, bool exact )
{
  QStringList values;
  // The default empty rectangle means no spatial filter. The third argument asks for geometries
  // and the fourth for an exact test against the rectangle.
  l->select( SkrAttributeList() << field, rect, true, exact );
  SkrFeature f;
  while ( l->nextFeature( f ) )
    values << ( f.attribute( field ).isNull() ? QStringLiteral( "NULL" ) : f.attribute( field ).toString() );
  // This sorts text, not numbers: "20" comes before "5", and "NULL" comes after digits but before
  // lower case names. Expected lists have to be written in that order.
  std::sort( values.begin(), values.end() );
  return values;
}

void TestSkrVectorLayer::construction_data()
{
  // The enum values travel as plain ints, so the columns need no metatype of their own. An empty
  // authid means that the reference system is not compared.
  QTest::addColumn<QString>( "uri" );
  QTest::addColumn<QString>( "provider" );
  QTest::addColumn<bool>( "valid" );
  QTest::addColumn<int>( "geometryType" );
  QTest::addColumn<int>( "wkbType" );
  QTest::addColumn<int>( "fieldCount" );
  QTest::addColumn<QString>( "authid" );

  QTest::newRow( "points" ) << "Point?crs=epsg:4326&field=name:string(20)&field=pop:integer" << "memory" << true
                            << int( Skerry::Point ) << int( Skerry::WKBPoint ) << 2 << "EPSG:4326";
  QTest::newRow( "multi polygons" ) << "MultiPolygon?crs=epsg:3857" << "memory" << true
                                    << int( Skerry::Polygon ) << int( Skerry::WKBMultiPolygon ) << 0 << "EPSG:3857";
  QTest::newRow( "no geometry" ) << "None?field=a:integer" << "memory" << true
                                 << int( Skerry::NoGeometry ) << int( Skerry::WKBNoGeometry ) << 1 << "";
  // The provider exists here but refuses the source, while in the next row there is no such
  // provider. Both give an invalid layer, but only this one still has a provider object.
  QTest::newRow( "bad source" ) << "Blob?crs=epsg:4326" << "memory" << false
                                << int( Skerry::UnknownGeometry ) << int( Skerry::WKBUnknown ) << 0 << "";
  QTest::newRow( "unknown provider" ) << "whatever" << "nosuchprovider" << false
                                      << int( Skerry::UnknownGeometry ) << int( Skerry::WKBUnknown ) << 0 << "";
}

void TestSkrVectorLayer::construction()
{
  QFETCH( QString, uri );
  QFETCH( QString, provider );
  QFETCH( bool, valid );
  QFETCH( int, geometryType );
  QFETCH( int, wkbType );
  QFETCH( int, fieldCount );
  QFETCH( QString, authid );

  SkrVectorLayer l( uri, "layer name", provider );
  QCOMPARE( l.isValid(), valid );
  QCOMPARE( l.source(), uri );
  QCOMPARE( l.providerType(), provider );
  QCOMPARE( l.type(), SkrMapLayer::VectorLayer );
  QCOMPARE( int( l.geometryType() ), geometryType );
  QCOMPARE( int( l.wkbType() ), wkbType );
  // The validity has to be part of the expected value: the invalid rows carry UnknownGeometry,
  // which differs from NoGeometry and would otherwise demand true.
  QCOMPARE( l.hasGeometryType(), valid && geometryType != Skerry::NoGeometry );
  QCOMPARE( l.pendingFields().size(), fieldCount );
  // QCOMPARE wants the same type on both sides: the stored count is a long, the pending count an
  // int.
  QCOMPARE( l.featureCount(), 0L );
  QCOMPARE( l.pendingFeatureCount(), 0 );
  if ( valid && !authid.isEmpty() )
    QCOMPARE( l.crs().authid(), authid );
  // The bad source row keeps its data provider although the layer is invalid, so a valid pointer
  // does not prove a valid layer.
  QCOMPARE( l.dataProvider() != nullptr, provider == QLatin1String( "memory" ) );
  QVERIFY( !l.isEditable() );

  // reading an invalid layer is harmless
  l.select();
  SkrFeature f;
  QVERIFY( !l.nextFeature( f ) );
  QVERIFY( !l.featureAtId( 1, f ) );
}

// Returns a layer with uncommitted changes of each kind: moved, deleted and altered stored
// features, and added ones with and without a geometry.
LayerPtr TestSkrVectorLayer::editedLayer()
{
  // stored: p1 (1 1), p2 (2 2), p3 (3 3), p4 (8 8)
  LayerPtr l( newLayer( "Point?field=name:string", QStringList() << "POINT(1 1)" << "POINT(2 2)" << "POINT(3 3)" << "POINT(8 8)",
                        QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "p1" } } << SkrAttributeMap { { 0, "p2" } }
                        << SkrAttributeMap { { 0, "p3" } } << SkrAttributeMap { { 0, "p4" } } ) );
  // QVERIFY cannot be used in a function that returns a value, so a failure leaves the layer
  // unedited and the calling test notices it with isEditable().
  if ( !l->startEditing() )
    return l;
  SkrGeometry out = geometry( "POINT(9 9)" );
  l->changeGeometry( 1, &out );                  // p1 leaves the lower square
  // From (8 8) to (1.5 1.5): a filter that looked only at the stored position would miss p4 in the
  // lower square and wrongly find it in the upper one.
  SkrGeometry in = geometry( "POINT(1.5 1.5)" );
  l->changeGeometry( 4, &in );                   // p4 enters it
  l->deleteFeature( 2 );                         // p2 is gone
  l->changeAttributeValue( 3, 0, "p3 changed" );
  SkrFeature a = feature( "POINT(2.5 2.5)", SkrAttributeMap { { 0, "added low" } } );
  SkrFeature b = feature( "POINT(7 7)", SkrAttributeMap { { 0, "added high" } } );
  // Without a geometry this feature cannot meet any rectangle, so it may appear only when no area
  // is given.
  SkrFeature c = feature( QString(), SkrAttributeMap { { 0, "added without geometry" } } );
  l->addFeature( a );
  l->addFeature( b );
  l->addFeature( c );
  return l;
}

void TestSkrVectorLayer::readingSeesTheBuffer_data()
{
  // A null QRectF becomes an empty rectangle, which stands for no filter. The names are listed in
  // the sorted order that requestValues() produces.
  QTest::addColumn<QRectF>( "area" );
  QTest::addColumn<QStringList>( "names" );

  QTest::newRow( "all" ) << QRectF() << ( QStringList() << "added high" << "added low" << "added without geometry" << "p1" << "p3 changed" << "p4" );
  QTest::newRow( "lower square" ) << QRectF( 0, 0, 4, 4 ) << ( QStringList() << "added low" << "p3 changed" << "p4" );
  // QRectF takes a corner, a width and a height, so this covers 6 to 10 on both axes. It holds the
  // new feature at (7 7) and p1 at its new place (9 9), but no longer p4.
  QTest::newRow( "upper square" ) << QRectF( 6, 6, 4, 4 ) << ( QStringList() << "added high" << "p1" );
  QTest::newRow( "nothing there" ) << QRectF( 20, 20, 10, 10 ) << QStringList();
}

void TestSkrVectorLayer::readingSeesTheBuffer()
{
  QFETCH( QRectF, area );
  QFETCH( QStringList, names );
  const SkrRectangle rect( area );

  LayerPtr l = editedLayer();
  QVERIFY( l->isEditable() );
  QCOMPARE( requestValues( l.get(), 0, rect ), names );
  // The exact test must agree with the bounding box test here, because the box of a point is the
  // point itself.
  QCOMPARE( requestValues( l.get(), 0, rect, true ), names );
  // Four stored features less the deleted one plus three added ones make 6.
  QCOMPARE( l->pendingFeatureCount(), 6 );

  // after the commit the provider gives the same answer
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  QCOMPARE( requestValues( l.get(), 0, rect ), names );
}

void TestSkrVectorLayer::fetchedAttributesAndGeometry()
{
  LayerPtr l( newLayer( "Point?field=a:integer&field=b:string", QStringList() << "POINT(1 1)",
                        QList<SkrAttributeMap>() << SkrAttributeMap { { 0, 1 }, { 1, "x" } } ) );
  QVERIFY( l->startEditing() );
  // The new field exists only in the edit buffer and takes index 2, after the two fields of the
  // provider.
  QVERIFY( l->addAttribute( SkrField( "c", QVariant::Double, "double" ) ) );
  SkrFeature added = feature( "POINT(2 2)", SkrAttributeMap { { 1, "y" } } );
  QVERIFY( l->addFeature( added ) );

  // Asks for b and c only and for no geometry. The loop checks this for the stored feature as well
  // as for the added one, which come from different places.
  l->select( SkrAttributeList() << 1 << 2, SkrRectangle(), false );
  SkrFeature f;
  int count = 0;
  while ( l->nextFeature( f ) )
  {
    ++count;
    // The keys must be exactly the requested ones: neither field 0, nor a missing entry for c,
    // which has to be present as a null.
    QCOMPARE( f.attributeMap().keys(), QList<int>() << 1 << 2 );
    QVERIFY( !f.geometry() );
    QVERIFY( f.attribute( 2 ).isNull() ); // added attribute without a value
    QVERIFY( f.isValid() );
    QCOMPARE( f.fieldNameIndex( "c" ), 2 );
  }
  QCOMPARE( count, 2 );
  QVERIFY( !l->nextFeature( f ) ); // stays at the end

  // addFeature() has written the temporary id into its argument, which makes the lookup possible.
  // The last two arguments ask for the geometry and the attributes separately, and each is tried
  // here without the other.
  QVERIFY( l->featureAtId( added.id(), f, true, false ) );
  QVERIFY( f.attributeMap().isEmpty() );
  QCOMPARE( f.geometry()->exportToWkt(), QStringLiteral( "POINT(2 2)" ) );
  QVERIFY( l->featureAtId( 1, f, false, true ) );
  // Field c is listed although the provider does not have it yet.
  QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 << 1 << 2 );
  QVERIFY( !f.geometry() );
}

void TestSkrVectorLayer::statistics()
{
  LayerPtr l( newLayer( "Point?field=name:string&field=pop:integer", QStringList() << "POINT(1 1)" << "POINT(2 2)" << "POINT(3 3)",
                        QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "b" }, { 1, 10 } } << SkrAttributeMap { { 0, "a" }, { 1, 20 } }
                        << SkrAttributeMap { { 0, "b" }, { 1, 30 } } ) );
  QList<QVariant> values;
  // Nothing is being edited yet, so these answers describe the stored features: b, a, b gives two
  // distinct names.
  l->uniqueValues( 0, values );
  QCOMPARE( values.size(), 2 );
  QCOMPARE( l->minimumValue( 1 ).toInt(), 10 );
  QCOMPARE( l->maximumValue( 0 ).toString(), QStringLiteral( "b" ) );

  QVERIFY( l->startEditing() );
  // Removes both extremes of the stored pop values: 10 becomes 5, and the feature with 30 goes.
  // Statistics taken from the provider alone would now be wrong.
  QVERIFY( l->changeAttributeValue( 1, 1, 5 ) );
  QVERIFY( l->deleteFeature( 3 ) );
  SkrFeature big = feature( "POINT(4 4)", SkrAttributeMap { { 0, "c" }, { 1, 50 } } );
  SkrFeature empty = feature( "POINT(5 5)" );
  QVERIFY( l->addFeature( big ) );
  QVERIFY( l->addFeature( empty ) );

  // The list still holds two names from the first call. It must be replaced and not extended, or
  // the comparison below would see six entries.
  l->uniqueValues( 1, values );
  QStringList texts;
  for ( const QVariant &v : qAsConst( values ) )
    texts << ( v.isNull() ? QStringLiteral( "NULL" ) : v.toString() );
  texts.sort();
  // The stored 20, the edited 5, the added 50 and the null of the feature without attributes, in
  // text order.
  QCOMPARE( texts, QStringList() << "20" << "5" << "50" << "NULL" );
  // The third argument limits the number of values: two of the four are returned, and which two is
  // left open.
  l->uniqueValues( 1, values, 2 );
  QCOMPARE( values.size(), 2 );
  // The null pop value of the added feature does not count as a minimum.
  QCOMPARE( l->minimumValue( 1 ).toInt(), 5 );
  QCOMPARE( l->maximumValue( 1 ).toInt(), 50 );
  QCOMPARE( l->minimumValue( 0 ).toString(), QStringLiteral( "a" ) );
  QCOMPARE( l->maximumValue( 0 ).toString(), QStringLiteral( "c" ) );
  // The layer has fields 0 and 1, and an index beyond them gives an invalid variant.
  QVERIFY( !l->minimumValue( 7 ).isValid() );
}

void TestSkrVectorLayer::selection()
{
  LayerPtr l( newLayer( "Polygon", QStringList() << "POLYGON((0 0,1 0,1 1,0 1,0 0))" << "POLYGON((2 2,3 2,3 3,2 3,2 2))"
                        << "POLYGON((5 0,6 0,6 1,5 0))" ) );
  QSignalSpy changed( l.get(), &SkrVectorLayer::selectionChanged );

  l->select( 1 );
  // For an id the second argument says whether to emit the signal, so two calls lead to a count of
  // one. For a rectangle, further down, the second argument means something else.
  l->select( 3, false );
  QCOMPARE( changed.count(), 1 );
  QCOMPARE( l->selectedFeatureCount(), 2 );
  // The box joins the square from (0 0) to (1 1) with the triangle reaching (6 1). Feature 2,
  // higher up, has no part in it.
  QCOMPARE( l->boundingBoxOfSelected(), SkrRectangle( 0, 0, 6, 1 ) );

  l->invertSelection();
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 2 );
  QCOMPARE( l->selectedFeatures().size(), 1 );
  QCOMPARE( l->selectedFeatures().first().geometry()->area(), 1.0 );

  SkrRectangle rect( 0.5, 0.5, 2.5, 2.5 );
  // The rectangle touches features 1 and 2. Feature 2 was selected and drops out, feature 1 was
  // not and comes in.
  l->invertSelectionInRectangle( rect );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 );
  SkrRectangle wide( -1, -1, 10, 0.5 );
  // With true the features found join the present selection: 1 stays and 3 is added. Feature 2
  // starts at y = 2, above the rectangle.
  l->select( wide, true );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 << 3 );
  // With false the selection is replaced, so 3 is dropped and the two features touched by the
  // rectangle remain.
  l->select( rect, false );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 << 2 );

  l->deselect( 2 );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 );
  // Counted from here, since the number of signals emitted by the calls above is not fixed by this
  // test.
  const int before = changed.count();
  l->removeSelection();
  QCOMPARE( changed.count(), before + 1 );
  l->removeSelection(); // nothing selected: no signal
  QCOMPARE( changed.count(), before + 1 );
  QCOMPARE( l->boundingBoxOfSelected(), SkrRectangle( 0, 0, 0, 0 ) );

  // deleting and undoing keeps the selection in step
  QVERIFY( l->startEditing() );
  l->setSelectedFeatures( SkrFeatureIds() << 1 << 2 );
  // Both deletions form one undo command, so the single undo() below brings back both features and
  // their selection.
  QVERIFY( l->deleteSelectedFeatures() );
  QCOMPARE( l->selectedFeatureCount(), 0 );
  QCOMPARE( l->undoStack()->text( 0 ), QStringLiteral( "Features deleted" ) );
  l->undoStack()->undo();
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 << 2 );

  // added features can be selected; their temporary ids go with a roll back
  SkrFeatureList features;
  features << feature( "POLYGON((7 7,8 7,8 8,7 7))" );
  // The second argument selects the new features in place of the old selection: the count is 1
  // although 1 and 2 were selected before.
  QVERIFY( l->addFeatures( features, true ) );
  QCOMPARE( l->selectedFeatureCount(), 1 );
  // Ids of uncommitted features are negative, which keeps them apart from the stored ones.
  QVERIFY( *l->selectedFeaturesIds().constBegin() < 0 );
  QVERIFY( l->rollBack() );
  QCOMPARE( l->selectedFeatureCount(), 0 );
}

void TestSkrVectorLayer::joins_data()
{
  QTest::addColumn<bool>( "memoryCache" );
  QTest::newRow( "read from the layer" ) << false;
  QTest::newRow( "memory cache" ) << true;
}

void TestSkrVectorLayer::joins()
{
  QFETCH( bool, memoryCache );

  // The registry is global. Joins find their layer through it by id, so both layers must be
  // registered before addJoin(), and both are removed by id at the end instead of being deleted
  // here.
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  SkrVectorLayer *target = newLayer( "Point?field=code:integer&field=name:string", QStringList() << "POINT(1 1)" << "POINT(2 2)" << "POINT(3 3)",
                                     QList<SkrAttributeMap>() << SkrAttributeMap { { 0, 1 }, { 1, "one" } }
                                     << SkrAttributeMap { { 0, 2 }, { 1, "two" } } << SkrAttributeMap { { 0, 9 }, { 1, "nine" } } );
  SkrVectorLayer *joined = newLayer( "None?field=label:string&field=code:integer&field=value:double", QStringList() << "" << "",
                                     QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "first" }, { 1, 1 }, { 2, 1.5 } }
                                     << SkrAttributeMap { { 0, "second" }, { 1, 2 }, { 2, 2.5 } } );
  QVERIFY( target->isValid() && joined->isValid() );
  registry->addMapLayers( QList<SkrMapLayer *>() << target << joined );

  SkrVectorJoinInfo info;
  // Field 0 of the target and field 1 of the joined layer are both named code. The different
  // positions show up any mix-up of the two indexes.
  info.targetField = 0;
  info.joinLayerId = joined->id();
  info.joinField = 1;
  info.memoryCache = memoryCache;
  target->addJoin( info );
  QCOMPARE( target->vectorJoins().size(), 1 );
  // With the cache on, addJoin() has already read the joined layer, one entry for each of its two
  // features. Otherwise nothing is kept.
  QCOMPARE( target->vectorJoins().first().cachedAttributes.size(), memoryCache ? 2 : 0 );

  // joined fields follow the layer's own, without the join field
  QCOMPARE( target->pendingFields().size(), 4 );
  QCOMPARE( target->fieldNameIndex( "label" ), 2 );
  QCOMPARE( target->fieldNameIndex( "value" ), 3 );

  // The third feature has code 9, which matches nothing. It is still returned, with nulls in the
  // joined fields.
  QCOMPARE( requestValues( target, 2 ), QStringList() << "NULL" << "first" << "second" );
  QCOMPARE( requestValues( target, 3 ), QStringList() << "1.5" << "2.5" << "NULL" );
  SkrFeature f;
  QVERIFY( target->featureAtId( 2, f ) );
  QCOMPARE( f.attribute( "label" ).toString(), QStringLiteral( "second" ) );
  QCOMPARE( f.attribute( "value" ).toDouble(), 2.5 );
  QCOMPARE( f.attributeMap().size(), 4 );
  QVERIFY( target->featureAtId( 3, f ) );
  QVERIFY( f.attribute( "label" ).isNull() );

  // joined values are read only; an edited target value joins another feature
  QVERIFY( target->startEditing() );
  QVERIFY( !target->changeAttributeValue( 1, 2, "changed" ) );
  QVERIFY( !target->deleteAttribute( 2 ) );
  // The code changes from 9 to 1 in the edit buffer only, and the lookup that follows must already
  // join with the new value.
  QVERIFY( target->changeAttributeValue( 3, 0, 1 ) );
  QVERIFY( target->featureAtId( 3, f ) );
  QCOMPARE( f.attribute( "label" ).toString(), QStringLiteral( "first" ) );
  // The value given for field 2 belongs to a joined field. Reading the feature back has to show
  // the label found through code 2 instead.
  SkrFeature added = feature( "POINT(4 4)", SkrAttributeMap { { 0, 2 }, { 1, "added" }, { 2, "ignored" } } );
  QVERIFY( target->addFeature( added ) );
  QVERIFY( target->featureAtId( added.id(), f ) );
  QCOMPARE( f.attribute( "label" ).toString(), QStringLiteral( "second" ) );
  QVERIFY( target->commitChanges() );
  // The commit must not have created the joined fields in the provider.
  QCOMPARE( target->dataProvider()->fields().size(), 2 );

  // the join goes with its layer
  registry->removeMapLayers( QStringList() << joined->id() );
  QVERIFY( target->vectorJoins().isEmpty() );
  QCOMPARE( target->pendingFields().size(), 2 );
  registry->removeMapLayers( QStringList() << target->id() );
}

void TestSkrVectorLayer::xmlRoundTrip()
{
  LayerPtr l( newLayer( "Point?crs=epsg:4326&field=name:string&field=kind:integer&field=size:double&field=ok:string&field=rel:integer",
                        QStringList() ) );
  QVERIFY( l->isValid() );
  l->addAttributeAlias( 0, "Name of the place" );
  // Index 9 is beyond the five fields, and the layer read back below has just one alias.
  l->addAttributeAlias( 9, "no such field" );
  l->setDisplayField( "kind" );
  l->setEditType( 1, SkrVectorLayer::ValueMap );
  // valueMap() gives access to the layer's own map, so inserting into it changes the layer.
  // range() and valueRelation() are used in the same way.
  l->valueMap( 1 ).insert( "small", 1 );
  l->valueMap( 1 ).insert( "large", 2 );
  l->setEditType( 2, SkrVectorLayer::SliderRange );
  l->range( 2 ) = SkrVectorLayer::RangeData( 1, 10, 0.5 );
  l->range( 2 ).mMax = 20; // the layer's own record
  l->setEditType( 3, SkrVectorLayer::CheckBox );
  l->setCheckedState( 3, "Y", "N" );
  l->setEditType( 4, SkrVectorLayer::ValueRelation );
  l->valueRelation( 4 ) = SkrVectorLayer::ValueRelationData( "other_layer", "id", "label", true, false );
  l->setEditForm( "/forms/place.ui" );
  l->setEditFormInit( "forms.open_place" );
  l->setAnnotationForm( "/forms/note.ui" );
  SkrVectorJoinInfo join;
  join.targetField = 1;
  // No layer with this id is registered. The join therefore adds no fields, but it must be kept
  // and written so that it can take effect in a project that has the layer.
  join.joinLayerId = "lookup_layer_id";
  join.joinField = 3;
  join.memoryCache = true;
  l->addJoin( join );
  QCOMPARE( l->pendingFields().size(), 5 ); // the joined layer is not loaded

  QDomDocument doc;
  QDomElement layers = doc.createElement( "projectlayers" );
  doc.appendChild( layers );
  QVERIFY( l->writeXML( layers, doc ) );
  const QDomElement element = layers.firstChildElement( "maplayer" );
  QCOMPARE( element.attribute( "type" ), QStringLiteral( "vector" ) );
  QCOMPARE( element.attribute( "geometry" ), QStringLiteral( "Point" ) );
  QCOMPARE( element.firstChildElement( "provider" ).text(), QStringLiteral( "memory" ) );

  // A default constructed layer has no provider and is invalid until readXML() succeeds.
  SkrVectorLayer read;
  QVERIFY( !read.isValid() );
  QVERIFY( read.readXML( element ) );
  QVERIFY( read.isValid() );
  // The id must survive, since joins and projects refer to a layer by it.
  QCOMPARE( read.id(), l->id() );
  QCOMPARE( read.providerType(), QStringLiteral( "memory" ) );
  QCOMPARE( read.pendingFields().size(), 5 );
  QCOMPARE( read.attributeAlias( 0 ), QStringLiteral( "Name of the place" ) );
  QCOMPARE( read.attributeDisplayName( 0 ), QStringLiteral( "Name of the place" ) );
  QCOMPARE( read.attributeDisplayName( 1 ), QStringLiteral( "kind" ) );
  QCOMPARE( read.attributeAliases().size(), 1 );
  QCOMPARE( read.displayField(), QStringLiteral( "kind" ) );
  QCOMPARE( read.editType( 0 ), SkrVectorLayer::LineEdit );
  QCOMPARE( read.editType( 1 ), SkrVectorLayer::ValueMap );
  QCOMPARE( read.valueMap( 1 ).size(), 2 );
  QCOMPARE( read.valueMap( 1 ).value( "large" ).toInt(), 2 );
  QCOMPARE( read.editType( 2 ), SkrVectorLayer::SliderRange );
  QCOMPARE( read.range( 2 ).mMin.toInt(), 1 );
  // The expected value is 20 and not the 10 first assigned, which proves that the change made
  // through the reference was saved.
  QCOMPARE( read.range( 2 ).mMax.toInt(), 20 );
  QCOMPARE( read.range( 2 ).mStep.toDouble(), 0.5 );
  QCOMPARE( read.editType( 3 ), SkrVectorLayer::CheckBox );
  QCOMPARE( read.checkedState( 3 ), qMakePair( QStringLiteral( "Y" ), QStringLiteral( "N" ) ) );
  // Field 0 never got a checked state and answers with the default pair.
  QCOMPARE( read.checkedState( 0 ), qMakePair( QStringLiteral( "1" ), QStringLiteral( "0" ) ) );
  QCOMPARE( read.editType( 4 ), SkrVectorLayer::ValueRelation );
  QCOMPARE( read.valueRelation( 4 ).mLayer, QStringLiteral( "other_layer" ) );
  QCOMPARE( read.valueRelation( 4 ).mKey, QStringLiteral( "id" ) );
  QCOMPARE( read.valueRelation( 4 ).mValue, QStringLiteral( "label" ) );
  QVERIFY( read.valueRelation( 4 ).mAllowNull );
  QVERIFY( !read.valueRelation( 4 ).mOrderByValue );
  QCOMPARE( read.editForm(), QStringLiteral( "/forms/place.ui" ) );
  QCOMPARE( read.editFormInit(), QStringLiteral( "forms.open_place" ) );
  QCOMPARE( read.annotationForm(), QStringLiteral( "/forms/note.ui" ) );
  QCOMPARE( read.vectorJoins().size(), 1 );
  QCOMPARE( read.vectorJoins().first(), join );

  // a copy of the symbology goes to a compatible layer only
  LayerPtr other( newLayer( "Point?field=name:string&field=kind:integer", QStringList() ) );
  // The fields need not match: read has five and this layer two. The line layer below is refused
  // although its name field is the same, as its geometry type differs.
  QVERIFY( other->copySymbologySettings( read ) );
  QCOMPARE( other->attributeAlias( 0 ), QStringLiteral( "Name of the place" ) );
  QCOMPARE( other->editType( 1 ), SkrVectorLayer::ValueMap );
  LayerPtr lines( newLayer( "LineString?field=name:string", QStringList() ) );
  QVERIFY( !lines->hasCompatibleSymbology( read ) );
  QVERIFY( !lines->copySymbologySettings( read ) );

  // a broken element leaves an invalid layer
  QDomDocument broken;
  QDomElement bad = broken.createElement( "maplayer" );
  QDomElement provider = broken.createElement( "provider" );
  provider.appendChild( broken.createTextNode( "memory" ) );
  bad.appendChild( provider );
  QDomElement source = broken.createElement( "datasource" );
  // The memory provider does not know this geometry type, so readXML() has to fail although the
  // element is well formed.
  source.appendChild( broken.createTextNode( "Nonsense?x" ) );
  bad.appendChild( source );
  broken.appendChild( bad );
  SkrVectorLayer invalid;
  QVERIFY( !invalid.readXML( bad ) );
  QVERIFY( !invalid.isValid() );
}

void TestSkrVectorLayer::largeFeatureIds()
{
  // This is 2 to the power of 40, so its lower 32 bits are all zero. An id cut to 32 bits anywhere
  // on the way would become a small number and miss its feature.
  const SkrFeatureId start = Q_INT64_C( 1099511627776 );
  LayerPtr l( newLayer( "Point?field=name:string&startid=1099511627776", QStringList() << "POINT(1 1)" << "POINT(2 2)",
                        QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "a" } } << SkrAttributeMap { { 0, "b" } } ) );
  SkrFeature f;
  QVERIFY( l->featureAtId( start + 1, f ) );
  QCOMPARE( f.id(), start + 1 );
  // The masked id is 1. Finding a feature with it would mean that ids are compared by their lower
  // half only.
  QVERIFY( !l->featureAtId( ( start + 1 ) & 0xffffffff, f ) );

  l->select( start + 1 );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << start + 1 );

  QVERIFY( l->startEditing() );
  QVERIFY( l->changeAttributeValue( start, 0, "changed" ) );
  QVERIFY( l->deleteFeature( start + 1 ) );
  // Deleting a selected feature also takes it out of the selection.
  QCOMPARE( l->selectedFeatureCount(), 0 );
  SkrFeature added = feature( "POINT(3 3)", SkrAttributeMap { { 0, "c" } } );
  QVERIFY( l->addFeature( added ) );
  l->select( added.id() );

  QMultiMap<double, SkrSnappingResult> results;
  // The point at (1 1) lies 0.1 away, within the tolerance of 0.5. The other stored feature is
  // deleted and the added one is too far off. A return value of 0 means success.
  QCOMPARE( l->snapWithContext( SkrPoint( 1.1, 1 ), 0.5, results, SkrSnapper::SnapToVertex ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( results.first().snappedAtGeometry, start );

  QVERIFY( l->commitChanges() );
  // The commit gives the added feature its final id, and the selection must follow from the
  // temporary one. The id of the deleted feature, start + 1, is not used again.
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << start + 2 );
  QCOMPARE( requestValues( l.get(), 0 ), QStringList() << "c" << "changed" );
  QVERIFY( l->featureAtId( start + 2, f ) );
  QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "c" ) );
}

void TestSkrVectorLayer::ogrLayer()
{
  // Declared before the layers, so that it is destroyed after them and the file is no longer in
  // use when the directory is removed.
  QTemporaryDir dir;
  const QString path = dir.filePath( "places.gpkg" );
  QString error;
  // OGR: wkbPoint 1, OFTInteger 0, OFTString 4
  QVERIFY2( SkrTestUtils::writeVector( path, "GPKG", "places", 1, 4326,
                                       QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { "name", 4 } << SkrTestUtils::FieldDef { "pop", 0 },
                                       QStringList() << "POINT(1 1)" << "POINT(2 2)",
                                       QList<QVariantList>() << ( QVariantList() << "a" << 10 ) << ( QVariantList() << "b" << 20 ), &error ),
            qPrintable( error ) );

  // Kept outside the block, because the feature is looked up again after the file has been
  // reopened.
  SkrFeatureId secondId = 0;
  {
    // The block closes this layer before the file is opened again, so the checks below read what
    // was written and not what the layer remembers.
    SkrVectorLayer l( path, "places", "ogr", false );
    if ( !l.isValid() )
      QSKIP( "the OGR provider cannot open the GeoPackage" );
    QCOMPARE( l.geometryType(), Skerry::Point );
    QCOMPARE( l.featureCount(), 2L );
    // Field indexes are looked up by name, as the provider may list other columns before those
    // written here.
    const int pop = l.fieldNameIndex( "pop" );
    QVERIFY( pop >= 0 );
    QVERIFY( l.startEditing() );

    l.select( l.pendingAllAttributesList() );
    SkrFeature f;
    SkrFeatureId firstId = 0;
    // The ids are chosen by the data source, so they are taken from the features. With two
    // features, the one that is not "a" must be "b".
    while ( l.nextFeature( f ) )
    {
      if ( f.attribute( "name" ).toString() == QLatin1String( "a" ) )
        firstId = f.id();
      else
        secondId = f.id();
    }
    QVERIFY( l.changeAttributeValue( firstId, pop, 11 ) );
    SkrGeometry moved = geometry( "POINT(5 5)" );
    QVERIFY( l.changeGeometry( secondId, &moved ) );
    SkrFeature added = feature( "POINT(3 3)", SkrAttributeMap { { l.fieldNameIndex( "name" ), "c" }, { pop, 30 } } );
    QVERIFY( l.addFeature( added ) );
    QVERIFY2( l.commitChanges(), qPrintable( l.commitErrors().join( '\n' ) ) );
  }

  SkrVectorLayer reopened( path, "places", "ogr", false );
  QVERIFY( reopened.isValid() );
  QCOMPARE( reopened.featureCount(), 3L );
  // The changed 10, the untouched 20 and the added 30.
  QCOMPARE( requestValues( &reopened, reopened.fieldNameIndex( "pop" ) ), QStringList() << "11" << "20" << "30" );
  SkrFeature f;
  QVERIFY( reopened.featureAtId( secondId, f ) );
  QCOMPARE( f.geometry()->exportToWkt(), QStringLiteral( "POINT(5 5)" ) );
}

void TestSkrVectorLayer::geometryTypeFromFeatures_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QStringList>( "wkts" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<int>( "symbol" );

  // Makes n unit squares side by side: number 3 runs from x = 3 to x = 4. With multi set, those
  // with an odd number are written as multipolygons, so a file holds both forms of the same kind.
  auto squares = []( int n, bool multi )
  {
    QStringList wkts;
    for ( int i = 0; i < n; ++i )
    {
      const QString ring = QStringLiteral( "((%1 0,%2 0,%2 1,%1 1,%1 0))" ).arg( i ).arg( i + 1 );
      wkts << ( multi && i % 2 ? QStringLiteral( "MULTIPOLYGON(%1)" ).arg( ring ) : QStringLiteral( "POLYGON%1" ).arg( ring ) );
    }
    return wkts;
  };
  QStringList lines;
  for ( int i = 0; i < 10; ++i )
    lines << QStringLiteral( "LINESTRING(%1 0,%1 5)" ).arg( i );
  // One feature of each kind, so no single type fits and the layer has to stay unknown.
  const QStringList mixed { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 1,0 0))" ), QStringLiteral( "LINESTRING(2 0,3 1)" ), QStringLiteral( "POINT(5 5)" ) };
  // more points than the features looked at, then polygons
  QStringList pointsThenPolygons;
  // The points form a grid of 50 columns and 20 rows, the last at (49 19). The five polygons
  // follow them and must not influence the type.
  for ( int i = 0; i < 1000; ++i )
    pointsThenPolygons << QStringLiteral( "POINT(%1 %2)" ).arg( i % 50 ).arg( i / 50 );
  pointsThenPolygons << squares( 5, false );

  QTest::newRow( "MapInfo table of polygons" ) << "MapInfo File" << "regions.tab" << squares( 10, false ) << int( Skerry::Polygon ) << int( SkrSymbolV2::Fill );
  QTest::newRow( "MapInfo interchange file of polygons" ) << "MapInfo File" << "regions.mif" << squares( 10, false ) << int( Skerry::Polygon ) << int( SkrSymbolV2::Fill );
  QTest::newRow( "MapInfo table of lines" ) << "MapInfo File" << "roads.tab" << lines << int( Skerry::Line ) << int( SkrSymbolV2::Line );
  // A layer of unknown type still gets a default renderer, and its legend shows a marker.
  QTest::newRow( "MapInfo table of mixed kinds" ) << "MapInfo File" << "mixed.tab" << mixed << int( Skerry::UnknownGeometry ) << int( SkrSymbolV2::Marker );
  QTest::newRow( "MapInfo table, polygons after the features looked at" ) << "MapInfo File" << "late.tab" << pointsThenPolygons << int( Skerry::Point ) << int( SkrSymbolV2::Marker );
  QTest::newRow( "GeoJSON of polygons" ) << "GeoJSON" << "regions.geojson" << squares( 10, false ) << int( Skerry::Polygon ) << int( SkrSymbolV2::Fill );
  QTest::newRow( "GeoJSON of polygons and multipolygons" ) << "GeoJSON" << "parts.geojson" << squares( 10, true ) << int( Skerry::Polygon ) << int( SkrSymbolV2::Fill );
  QTest::newRow( "GeoJSON of mixed kinds" ) << "GeoJSON" << "mixed.geojson" << mixed << int( Skerry::UnknownGeometry ) << int( SkrSymbolV2::Marker );
}

// A source that declares no geometry type to OGR (a MapInfo table, a GeoJSON file mixing
// single and multi-part geometries) is a layer of the kind its features are: the default
// renderer, and with it the legend, draws polygons with a fill and lines with a line. A
// source that mixes kinds stays of unknown type and draws each feature as its kind.
void TestSkrVectorLayer::geometryTypeFromFeatures()
{
  QFETCH( QString, driver );
  QFETCH( QString, file );
  QFETCH( QStringList, wkts );
  QFETCH( int, type );
  QFETCH( int, symbol );
  QTemporaryDir dir;
  const QString path = dir.filePath( file );
  // One row of values per geometry, since both lists are read side by side.
  QList<QVariantList> values;
  for ( int i = 0; i < wkts.size(); ++i )
    values << QVariantList { QStringLiteral( "f%1" ).arg( i ) };
  QString error;
  // OGR: wkbUnknown 0, OFTString 4
  QVERIFY2( SkrTestUtils::writeVector( path, driver, QFileInfo( file ).baseName(), 0, 4326, { { QStringLiteral( "name" ), 4 } }, wkts, values, &error ),
            qPrintable( error ) );

  SkrVectorLayer l( path, QFileInfo( file ).baseName(), "ogr", false );
  QVERIFY( l.isValid() );
  QCOMPARE( int( l.geometryType() ), type );
  // The provider must report the same kind as the layer, so that code asking either of them
  // agrees.
  QCOMPARE( int( Skerry::geometryType( l.dataProvider()->geometryType() ) ), type );
  QVERIFY( l.rendererV2() );
  const SkrLegendSymbolList legend = l.rendererV2()->legendSymbolItems();
  // The default renderer has a single symbol, and its type shows which kind of geometry the
  // renderer was made for.
  QCOMPARE( legend.size(), 1 );
  QVERIFY( legend.first().second );
  QCOMPARE( int( legend.first().second->type() ), symbol );
  // every feature is read, with its geometry
  QCOMPARE( l.featureCount(), long( wkts.size() ) );
  // Reading goes over the whole source. In the row with late polygons all 1005 features must come
  // back, also the five that do not fit the point type.
  l.select( l.pendingAllAttributesList(), SkrRectangle(), true, false );
  SkrFeature f;
  int read = 0;
  while ( l.nextFeature( f ) )
  {
    QVERIFY( f.geometry() && !f.geometry()->isNull() );
    ++read;
  }
  QCOMPARE( read, wkts.size() );
}

// A project keeps the renderer it saved for a layer whose type OGR does not know, even
// when the layer now knows its type from its features (a marker chosen for a table of polygons).
void TestSkrVectorLayer::savedRendererOfLayerOfUnknownType()
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "regions.tab" );
  QString error;
  QVERIFY2( SkrTestUtils::writeVector( path, "MapInfo File", "regions", 0, 4326, { { QStringLiteral( "name" ), 4 } },
                                       { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 1,0 0))" ) }, { { QStringLiteral( "a" ) } }, &error ),
            qPrintable( error ) );
  SkrVectorLayer l( path, "regions", "ogr", false );
  QVERIFY( l.isValid() );
  // A marker is not what this layer would get by default, since polygons get a fill. Finding a
  // marker after reading therefore proves that it came from the XML.
  l.setRendererV2( new SkrSingleSymbolRendererV2( SkrSymbolV2::defaultSymbol( Skerry::Point ) ) );
  QDomDocument doc;
  QDomElement layers = doc.createElement( "projectlayers" );
  doc.appendChild( layers );
  QVERIFY( l.writeXML( layers, doc ) );

  SkrVectorLayer read;
  QVERIFY( read.readXML( layers.firstChildElement( "maplayer" ) ) );
  QVERIFY( read.isValid() );
  QVERIFY( read.rendererV2() );
  const SkrSymbolV2List symbols = read.rendererV2()->symbols();
  QCOMPARE( symbols.size(), 1 );
  QCOMPARE( symbols.first()->type(), SkrSymbolV2::Marker );
}

void TestSkrVectorLayer::readsOnOtherThreadsEndBeforeDeletion()
{
  // a reader on another thread holds a read of the provider (and one of the layer) while
  // this thread deletes the layer: the deletion waits for both, later reads are refused
  QStringList wkts;
  for ( int i = 0; i < 50; ++i )
    wkts << QStringLiteral( "POINT(%1 1)" ).arg( i );
  SkrVectorLayer *layer = newLayer( "Point?field=a:integer", wkts );
  SkrVectorDataProvider *provider = layer->dataProvider();
  // The request is opened before the thread starts, so the reader only has to fetch from it.
  provider->select( SkrAttributeList() );

  // Stage 1 means the reader holds both reads, 2 that this thread is about to delete, and 3 that
  // the deletion has returned.
  std::atomic<int> stage { 0 };
  std::atomic<bool> deletedBeforeTheReadEnded { false };
  std::atomic<int> read { 0 };
  // The lambda uses local variables by reference, so the thread has to be joined before this
  // function returns.
  std::thread reader( [&]
  {
    SkrConcurrentReads::Read layerRead( layer );
    SkrConcurrentReads::Read providerRead( provider );
    stage = 1;
    while ( stage < 2 )
      std::this_thread::yield();
    // the deleting thread is waiting now: what it deletes is still there
    std::this_thread::sleep_for( std::chrono::milliseconds( 200 ) );
    SkrFeature f;
    while ( provider->nextFeature( f ) )
      ++read;
    // Both read guards live until the lambda ends, so stage 3 seen here would mean that the
    // deletion did not wait for them.
    deletedBeforeTheReadEnded = stage == 3;
  } );
  // Deleting before the reader has registered its reads would give the deletion nothing to wait
  // for.
  while ( stage < 1 )
    std::this_thread::yield();
  stage = 2;
  delete layer;
  stage = 3;
  // The checks come after the join: a failing QVERIFY returns at once, and destroying a thread
  // that is still joinable ends the program.
  reader.join();
  QVERIFY( !deletedBeforeTheReadEnded );
  QCOMPARE( read.load(), 50 );

  // while a layer is being deleted, a read of it or its provider is refused; the thread that
  // deletes is not held up by a read of its own
  SkrVectorLayer *other = newLayer( "Point?field=a:integer", wkts );
  // A plain bool is enough, because the connected function runs on this thread, inside the delete
  // below.
  bool refusedWhileDeleted = false;
  connect( other, &SkrVectorLayer::layerDeleted, this, [&]
  {
    SkrConcurrentReads::Read own( other );
    refusedWhileDeleted = !own.started();
  } );
  // This read stays open until the function returns. If the deletion waited for it, the thread
  // would wait for itself for ever.
  SkrConcurrentReads::Read own( other );
  QVERIFY( own.started() );
  delete other;
  QVERIFY( refusedWhileDeleted );
}

// Supplies main(). The moc output is included below because the class with Q_OBJECT is declared in
// a source file and not in a header.
SKERRY_TEST_MAIN( TestSkrVectorLayer )
#include "testskrvectorlayer.moc"
