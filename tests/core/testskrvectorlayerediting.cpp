/*
 * Exercises the editing session of a vector layer: edits go to a buffer and an undo stack, reads
 * through the layer merge that buffer with the stored data, and the provider changes when a commit
 * writes to it. The tests build small layers with the static helpers, start editing, make edits,
 * then compare what the layer reports with what the provider holds. Edits are refused before
 * startEditing() and after a commit or rollback has ended the session. The last two tests use
 * GeoPackage files and a drawing thread, so that changes of editing state and of renderer overlap
 * with running draws.
 */
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayereditbuffer.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest/QtTest>

#include <ogr_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "skrmaptopixel.h"
#include "skrrendercontext.h"

typedef std::unique_ptr<SkrVectorLayer> LayerPtr;

class TestSkrVectorLayerEditing : public QObject
{
    Q_OBJECT

  private slots:
    void addChangeDeleteCommit();
    void undoRedoTexts();
    void nestedEditCommandsWithDestroy();
    void rollBackLeavesDataUntouched();
    void refusedCommitKeepsBuffer();
    void attributesAddDeleteCommit();
    void undoAttributeDeletionRestoresValues();
    void vertexEditing();
    // Qt Test pairs this slot with addRing() by its name: it fills the table, and addRing() then
    // runs once per row.
    void addRing_data();
    void addRing();
    void addPart();
    void splitFeatures();
    void topologicalPoints();
    void editingStateRules();
    void editingStateWaitsForDrawing();
    void rendererChangesWaitForDrawing();

  private:
    static const QString POINT_URI;
    //! A memory layer with features made from \a wkts and \a values (committed to the provider).
    static LayerPtr layer( const QString &uri, const QStringList &wkts, const QList<SkrAttributeMap> &values = QList<SkrAttributeMap>() );
    //! Three points: 1 (1 1) "a" 10, 2 (2 2) "b" 20, 3 (3 3) "c" 30.
    static LayerPtr pointLayer();
    // Builds a feature in memory and stores it nowhere. Values are keyed by field index, not by
    // name, and an empty WKT leaves the feature without a geometry.
    static SkrFeature feature( const QString &wkt, const SkrAttributeMap &values = SkrAttributeMap() );
    // Returns a value rather than a pointer, so a test can keep it in a local variable and pass
    // its address to changeGeometry().
    static SkrGeometry geometry( const QString &wkt );
    //! The provider's stored features as text, one per feature (id, WKT, values).
    static QStringList providerDump( SkrVectorLayer *layer );
    // Geometry as the layer reports it, buffered edits included, in contrast to providerDump(). An
    // unknown feature or a missing geometry gives an empty string.
    static QString wkt( SkrVectorLayer *layer, SkrFeatureId fid );
};

// The order of the fields fixes the indexes the tests use as bare numbers: name is 0 and pop is 1.
// Inserting a field before either of them would shift every such index.
const QString TestSkrVectorLayerEditing::POINT_URI = QStringLiteral( "Point?crs=epsg:4326&field=name:string(20)&field=pop:integer" );

SkrFeature TestSkrVectorLayerEditing::feature( const QString &wkt, const SkrAttributeMap &values )
{
  SkrFeature f;
  if ( !wkt.isEmpty() )
    f.setGeometry( SkrGeometry::fromWkt( wkt ) );
  f.setAttributeMap( values );
  return f;
}

SkrGeometry TestSkrVectorLayerEditing::geometry( const QString &wkt )
{
  // fromWkt() hands over a raw pointer, so the unique_ptr frees it once the geometry has been
  // copied out. Text that gives no geometry ends in a default SkrGeometry instead of a null
  // dereference.
  std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( wkt ) );
  return g ? *g : SkrGeometry();
}

LayerPtr TestSkrVectorLayerEditing::layer( const QString &uri, const QStringList &wkts, const QList<SkrAttributeMap> &values )
{
  // An invalid layer is returned as it is, without features, so the calling test can check
  // isValid() itself.
  LayerPtr l( new SkrVectorLayer( uri, QStringLiteral( "test" ), QStringLiteral( "memory" ), false ) );
  if ( !l->isValid() )
    return l;
  SkrFeatureList features;
  for ( int i = 0; i < wkts.size(); ++i )
    features << feature( wkts.at( i ), values.value( i ) );
  // Features go straight to the provider, past the edit buffer, so a fresh layer has no undo steps
  // and is not modified. QList::value() gives an empty attribute map when fewer values than
  // geometries were passed.
  if ( !features.isEmpty() )
    l->dataProvider()->addFeatures( features );
  // The provider was filled without the layer taking part, so the layer's extent is recomputed
  // here.
  l->updateExtents();
  return l;
}

LayerPtr TestSkrVectorLayerEditing::pointLayer()
{
  return layer( POINT_URI, QStringList() << "POINT(1 1)" << "POINT(2 2)" << "POINT(3 3)",
                QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "a" }, { 1, 10 } } << SkrAttributeMap { { 0, "b" }, { 1, 20 } }
                << SkrAttributeMap { { 0, "c" }, { 1, 30 } } );
}

QStringList TestSkrVectorLayerEditing::providerDump( SkrVectorLayer *l )
{
  QStringList dump;
  // Reading from the provider instead of the layer is the point of this helper: edits still in the
  // buffer must not show up in the dump.
  SkrVectorDataProvider *p = l->dataProvider();
  p->select( p->attributeIndexes(), SkrRectangle(), true, false );
  SkrFeature f;
  while ( p->nextFeature( f ) )
  {
    QStringList values;
    const SkrAttributeMap &attributes = f.attributeMap();
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
      values << QStringLiteral( "%1=%2" ).arg( it.key() ).arg( it->toString() );
    // A line looks like "1 POINT(1 1) 0=a,1=10": id, geometry, then index=value pairs. Tests
    // compare these lines literally, so a change of format or spacing here breaks their expected
    // lists.
    dump << QStringLiteral( "%1 %2 %3" ).arg( f.id() ).arg( f.geometry() ? f.geometry()->exportToWkt() : QString() ).arg( values.join( ',' ) );
  }
  return dump;
}

QString TestSkrVectorLayerEditing::wkt( SkrVectorLayer *l, SkrFeatureId fid )
{
  SkrFeature f;
  // The two flags ask for the geometry and leave out the attributes, which are not needed for the
  // text.
  if ( !l->featureAtId( fid, f, true, false ) || !f.geometry() )
    return QString();
  return f.geometry()->exportToWkt();
}

void TestSkrVectorLayerEditing::addChangeDeleteCommit()
{
  LayerPtr l = pointLayer();
  QVERIFY( l->isValid() );
  QVERIFY( l->startEditing() );

  SkrFeature added = feature( "POINT(4 4)", SkrAttributeMap { { 0, "d" }, { 1, 40 } } );
  QSignalSpy addedSpy( l.get(), &SkrVectorLayer::featureAdded );
  QVERIFY( l->addFeature( added ) );
  // addFeature() writes the assigned id back into the feature, so it can be read only after the
  // call. Ids of features that are not yet committed are negative, which keeps them apart from the
  // provider's ids.
  const SkrFeatureId tempId = added.id();
  QVERIFY( tempId < 0 );
  QCOMPARE( addedSpy.count(), 1 );
  // Selecting the feature under its temporary id prepares the check after the commit that the
  // selection follows it to its final id.
  l->select( tempId );

  QVERIFY( l->changeAttributeValue( 1, 1, 11 ) );
  SkrGeometry moved = geometry( "POINT(5 5)" );
  QVERIFY( l->changeGeometry( 2, &moved ) );
  QVERIFY( l->deleteFeature( 3 ) );
  // The feature is already deleted in the buffer, so a second deletion must fail although the
  // provider still stores it.
  QVERIFY( !l->deleteFeature( 3 ) );

  QVERIFY( l->isModified() );
  // 3 stored features, plus 1 added, minus 1 deleted gives 3 again.
  QCOMPARE( l->pendingFeatureCount(), 3 );
  QCOMPARE( l->featureCount(), 3L );

  // reads see the buffer, the provider does not
  SkrFeature f;
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 11 );
  QCOMPARE( f.attribute( "pop" ).toInt(), 11 );
  QVERIFY( !l->featureAtId( 3, f ) );
  QVERIFY( l->featureAtId( tempId, f ) );
  QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "d" ) );
  // Asks the provider directly, without geometry and for field 1 alone. It still has 10 while the
  // layer already reports 11.
  QVERIFY( l->dataProvider()->featureAtId( 1, f, false, SkrAttributeList() << 1 ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 10 );

  QSignalSpy committedAdded( l.get(), &SkrVectorLayer::committedFeaturesAdded );
  QSignalSpy stopped( l.get(), &SkrVectorLayer::editingStopped );
  // commitErrors() is joined into the failure text because it collects one message per step of the
  // commit, successes as well as errors.
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  QVERIFY( !l->isEditable() );
  QVERIFY( !l->isModified() );
  QCOMPARE( stopped.count(), 1 );
  QVERIFY( l->commitErrors().contains( QStringLiteral( "SUCCESS: 1 feature(s) added." ) ) );
  QVERIFY( l->commitErrors().contains( QStringLiteral( "SUCCESS: 1 feature(s) deleted." ) ) );

  // the provider's id replaced the temporary one
  QCOMPARE( committedAdded.count(), 1 );
  // The second argument of the signal carries the features as committed, with the ids the provider
  // gave them.
  const SkrFeatureList committed = committedAdded.at( 0 ).at( 1 ).value<SkrFeatureList>();
  QCOMPARE( committed.size(), 1 );
  // The provider held ids 1 to 3, so the new feature becomes 4, even though 3 is deleted by the
  // same commit.
  QCOMPARE( committed.first().id(), SkrFeatureId( 4 ) );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 4 );

  QCOMPARE( providerDump( l.get() ), QStringList()
            << "1 POINT(1 1) 0=a,1=11"
            << "2 POINT(5 5) 0=b,1=20"
            << "4 POINT(4 4) 0=d,1=40" );
  // The remaining points are (1 1), (5 5) and (4 4). The extent therefore has to grow to 5 for the
  // moved point and not stop at the old maximum of 3.
  QCOMPARE( l->extent(), SkrRectangle( 1, 1, 5, 5 ) );
}

void TestSkrVectorLayerEditing::undoRedoTexts()
{
  LayerPtr l = pointLayer();
  QVERIFY( l->startEditing() );
  QUndoStack *stack = l->undoStack();

  l->beginEditCommand( "Feature added" );
  SkrFeature added = feature( "POINT(9 9)", SkrAttributeMap { { 0, "z" } } );
  QVERIFY( l->addFeature( added ) );
  l->endEditCommand();

  QVERIFY( l->changeAttributeValue( 1, 1, 99 ) ); // outside a command: a step of its own

  l->beginEditCommand( "Features moved" );
  // translateFeature() returns 0 on success, unlike the bool edits around it. Both moves share one
  // command, so they make a single undo step.
  QCOMPARE( l->translateFeature( 1, 1, 1 ), 0 );
  QCOMPARE( l->translateFeature( 2, 1, 1 ), 0 );
  l->endEditCommand();

  l->beginEditCommand( "Nothing" );
  l->endEditCommand(); // no change, no undo step

  // One step each for the added feature, the single value change and the two grouped moves. The
  // empty command adds nothing.
  QCOMPARE( stack->count(), 3 );
  QCOMPARE( stack->text( 0 ), QStringLiteral( "Feature added" ) );
  QCOMPARE( stack->text( 1 ), QStringLiteral( "Attribute value changed" ) );
  QCOMPARE( stack->text( 2 ), QStringLiteral( "Features moved" ) );

  // Created after the edits, so it counts only the signals that undoing emits. Undoing the moves
  // emits none, which is why the count is 1 after the second undo.
  QSignalSpy valueSpy( l.get(), &SkrVectorLayer::attributeValueChanged );
  stack->undo();
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "POINT(1 1)" ) );
  QCOMPARE( wkt( l.get(), 2 ), QStringLiteral( "POINT(2 2)" ) );
  stack->undo();
  QCOMPARE( valueSpy.count(), 1 );
  QCOMPARE( valueSpy.at( 0 ).at( 2 ).toInt(), 10 ); // the stored value is back
  stack->undo();
  QCOMPARE( l->pendingFeatureCount(), 3 );
  // With all three steps undone the buffer is empty again, so the layer no longer counts as
  // modified.
  QVERIFY( !l->isModified() );

  stack->redo();
  stack->redo();
  stack->redo();
  SkrFeature f;
  QVERIFY( l->featureAtId( added.id(), f ) ); // the same temporary id again
  QCOMPARE( f.attribute( 0 ).toString(), QStringLiteral( "z" ) );
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 99 );
  // Point 1 was moved by (1, 1), from (1 1) to (2 2). Redoing restores the move together with the
  // value 99.
  QCOMPARE( f.geometry()->exportToWkt(), QStringLiteral( "POINT(2 2)" ) );
  QVERIFY( l->isModified() );

  // an edit after an undo drops the redo steps
  stack->undo();
  QVERIFY( l->deleteFeature( 3 ) );
  // The undo leaves two steps applied and "Features moved" waiting for redo. The deletion replaces
  // that step, so the count stays 3 and the last text changes.
  QCOMPARE( stack->count(), 3 );
  QCOMPARE( stack->text( 2 ), QStringLiteral( "Feature deleted" ) );
}

void TestSkrVectorLayerEditing::nestedEditCommandsWithDestroy()
{
  LayerPtr l = pointLayer();
  QVERIFY( l->startEditing() );
  QUndoStack *stack = l->undoStack();

  l->beginEditCommand( "outer" );
  QVERIFY( l->changeAttributeValue( 1, 1, 100 ) );
  l->beginEditCommand( "inner" );
  QVERIFY( l->deleteFeature( 2 ) );
  SkrFeature added = feature( "POINT(7 7)" );
  QVERIFY( l->addFeature( added ) );
  SkrGeometry g = geometry( "POINT(8 8)" );
  // Feature 1 now has a value changed by the outer command and a geometry changed by the inner
  // one. Destroying the inner command has to separate the two: the value stays 100 and the point
  // returns to (1 1).
  QVERIFY( l->changeGeometry( 1, &g ) );
  l->destroyEditCommand(); // only the inner changes go

  SkrFeature f;
  QVERIFY( l->featureAtId( 2, f ) );
  QVERIFY( !l->featureAtId( added.id(), f ) );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "POINT(1 1)" ) );
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 100 );

  l->beginEditCommand( "inner 2" );
  QVERIFY( l->changeAttributeValue( 3, 1, 300 ) );
  l->endEditCommand();
  // The stack receives a step only when the outermost command ends. Ending a nested one merges its
  // changes into the command around it.
  QCOMPARE( stack->count(), 0 ); // still inside "outer"
  l->endEditCommand();
  QCOMPARE( stack->count(), 1 );
  QCOMPARE( stack->text( 0 ), QStringLiteral( "outer" ) );

  // One undo reverts both the outer change on feature 1 and the one from "inner 2" on feature 3,
  // because they were pushed as a single step.
  stack->undo();
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 10 );
  QVERIFY( l->featureAtId( 3, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 30 );
  QVERIFY( !l->isModified() );

  // destroying the outermost command takes everything back and leaves no step
  stack->redo();
  l->beginEditCommand( "discarded" );
  QVERIFY( l->deleteFeature( 1 ) );
  l->destroyEditCommand();
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( stack->count(), 1 );
  // Count and index both being 1 shows that "outer" is still applied and that the discarded
  // command left nothing to redo.
  QCOMPARE( stack->index(), 1 );
}

void TestSkrVectorLayerEditing::rollBackLeavesDataUntouched()
{
  LayerPtr l = pointLayer();
  const QStringList before = providerDump( l.get() );
  const SkrFieldMap fieldsBefore = l->pendingFields();
  QVERIFY( l->startEditing() );

  SkrFeature added = feature( "POINT(4 4)" );
  QVERIFY( l->addFeature( added ) );
  // One temporary and one stored feature are selected. After the rollback only the stored one may
  // remain selected, as the other no longer exists.
  l->select( added.id() );
  l->select( 1 );
  QVERIFY( l->deleteFeature( 2 ) );
  QVERIFY( l->changeAttributeValue( 1, 0, "changed" ) );
  SkrGeometry g = geometry( "POINT(9 9)" );
  QVERIFY( l->changeGeometry( 3, &g ) );
  QVERIFY( l->addAttribute( SkrField( "extra", QVariant::Int, "integer" ) ) );
  QVERIFY( l->deleteAttribute( 1 ) );
  // Deliberately never ended: rollBack() has to cope with an open command and still leave an empty
  // undo stack.
  l->beginEditCommand( "left open" );
  QVERIFY( l->changeAttributeValue( 3, 0, "open" ) );

  QSignalSpy stopped( l.get(), &SkrVectorLayer::editingStopped );
  QVERIFY( l->rollBack() );
  QVERIFY( !l->isEditable() );
  QVERIFY( !l->isModified() );
  QCOMPARE( stopped.count(), 1 );
  QCOMPARE( l->undoStack()->count(), 0 );
  QCOMPARE( providerDump( l.get() ), before );
  // One field was added and one deleted in the buffer, so the same keys as before show that both
  // schema edits were dropped.
  QCOMPARE( l->pendingFields().keys(), fieldsBefore.keys() );
  QCOMPARE( l->selectedFeaturesIds(), SkrFeatureIds() << 1 );
  QCOMPARE( l->pendingFeatureCount(), 3 );
  // The first call ended the session, so there is nothing left to roll back and the second call
  // reports failure.
  QVERIFY( !l->rollBack() );
}

void TestSkrVectorLayerEditing::refusedCommitKeepsBuffer()
{
  // nothing can be written: everything stays, undo history included
  {
    LayerPtr l = pointLayer();
    const QStringList before = providerDump( l.get() );
    QVERIFY( l->startEditing() );
    // The buffer accepts a polygon in a point layer. The mismatch comes to light only when the
    // commit hands the feature to the provider, which is what this case needs.
    SkrFeature bad = feature( "POLYGON((0 0,1 0,1 1,0 0))" );
    QVERIFY( l->addFeature( bad ) );

    QVERIFY( !l->commitChanges() );
    QVERIFY( l->isEditable() );
    QVERIFY( l->isModified() );
    const QStringList errors = l->commitErrors();
    QVERIFY2( errors.contains( QStringLiteral( "ERROR: 1 feature(s) not added." ) ), qPrintable( errors.join( '\n' ) ) );
    QVERIFY2( errors.join( '\n' ).contains( QStringLiteral( "does not fit" ) ), qPrintable( errors.join( '\n' ) ) );
    QCOMPARE( providerDump( l.get() ), before );
    QCOMPARE( l->undoStack()->count(), 1 );
    QCOMPARE( l->editBuffer()->addedFeatures().size(), 1 );
    // The undo step survived the failed commit and can still remove the bad feature. The commit
    // after it has nothing to write and succeeds.
    l->undoStack()->undo();
    QVERIFY( l->commitChanges() );
    QCOMPARE( providerDump( l.get() ), before );
  }

  // a part was written: it leaves the buffer, the refused rest stays for another attempt
  {
    LayerPtr l = pointLayer();
    QVERIFY( l->startEditing() );
    // This change can be written even though the additions cannot, which makes the commit a
    // partial one.
    QVERIFY( l->changeAttributeValue( 1, 1, 55 ) );
    SkrFeature bad = feature( "LINESTRING(0 0,1 1)" );
    QVERIFY( l->addFeature( bad ) );
    SkrFeature good = feature( "POINT(6 6)" );
    QVERIFY( l->addFeature( good ) );

    QVERIFY( !l->commitChanges() );
    QVERIFY( l->isEditable() );
    QVERIFY( l->commitErrors().contains( QStringLiteral( "SUCCESS: 1 attribute value(s) changed." ) ) );
    // Both additions fail although only the line has the wrong geometry type: the valid point is
    // held back with it and stays in the buffer.
    QVERIFY( l->commitErrors().contains( QStringLiteral( "ERROR: 2 feature(s) not added." ) ) );
    SkrFeature f;
    QVERIFY( l->dataProvider()->featureAtId( 1, f, false, SkrAttributeList() << 1 ) );
    QCOMPARE( f.attribute( 1 ).toInt(), 55 );
    // Values that were written leave the buffer, so the next commit does not write them again.
    QVERIFY( l->editBuffer()->changedAttributeValues().isEmpty() );
    QCOMPARE( l->editBuffer()->addedFeatures().size(), 2 );
    // 3 stored features plus the 2 additions still waiting in the buffer.
    QCOMPARE( l->pendingFeatureCount(), 5 );

    // the user mends the buffer and commits again
    QVERIFY( l->deleteFeature( bad.id() ) );
    QVERIFY( l->commitChanges() );
    // With the line deleted, only the good point is added: 3 + 1 = 4, both in the layer and in the
    // provider.
    QCOMPARE( l->featureCount(), 4L );
    QCOMPARE( l->dataProvider()->featureCount(), 4L );
  }

  // a provider without the capability is reported, not written
  {
    LayerPtr l = pointLayer();
    // No startEditing() was called, so commitChanges() fails at once with this one message and
    // never gets as far as writing.
    QVERIFY( !l->commitChanges() );
    QCOMPARE( l->commitErrors(), QStringList() << "ERROR: layer not editable" );
  }
}

void TestSkrVectorLayerEditing::attributesAddDeleteCommit()
{
  LayerPtr l = layer( "Point?field=name:string(20)&field=pop:integer&field=area:double", QStringList() << "POINT(1 1)",
                      QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "a" }, { 1, 10 }, { 2, 1.5 } } );
  QVERIFY( l->startEditing() );
  QSignalSpy addedSpy( l.get(), &SkrVectorLayer::attributeAdded );

  QVERIFY( l->deleteAttribute( 1 ) );
  QVERIFY( !l->deleteAttribute( 1 ) );
  // Field names are compared without regard to case, so "NAME" clashes with the existing "name".
  QVERIFY( !l->addAttribute( SkrField( "NAME", QVariant::String, "string" ) ) ); // name taken
  QVERIFY( l->addAttribute( SkrField( "code", QVariant::Int, "integer" ) ) );
  QCOMPARE( addedSpy.count(), 1 );
  const int code = addedSpy.at( 0 ).at( 0 ).toInt();
  // The new field gets the next index after 0, 1 and 2. The index freed by deleting pop is not
  // reused, which leaves the pending keys as 0, 2, 3 until the commit.
  QCOMPARE( code, 3 );
  QCOMPARE( l->pendingFields().keys(), QList<int>() << 0 << 2 << 3 );
  QCOMPARE( l->fieldNameIndex( "code" ), 3 );

  QVERIFY( l->changeAttributeValue( 1, code, 7 ) );
  SkrFeature added = feature( "POINT(2 2)", SkrAttributeMap { { 0, "e" }, { 2, 2.5 }, { code, 9 } } );
  QVERIFY( l->addFeature( added ) );

  SkrFeature f;
  QVERIFY( l->featureAtId( 1, f ) );
  // The provider still stores a value for the deleted field 1, but reads through the layer leave
  // it out and include the new field 3.
  QCOMPARE( f.attributeMap().keys(), QList<int>() << 0 << 2 << 3 );
  QCOMPARE( f.attribute( "code" ).toInt(), 7 );

  QSignalSpy committedAttributes( l.get(), &SkrVectorLayer::committedAttributesAdded );
  QVERIFY2( l->commitChanges(), qPrintable( l->commitErrors().join( '\n' ) ) );
  QCOMPARE( committedAttributes.count(), 1 );
  const SkrFieldMap fields = l->dataProvider()->fields();
  QStringList names;
  for ( const SkrField &field : fields )
    names << field.name();
  QCOMPARE( names, QStringList() << "name" << "area" << "code" );

  // The index has to be looked up again by name: the 3 used during editing belongs to the buffer's
  // numbering, and the provider now has just three fields.
  const int providerCode = l->dataProvider()->fieldNameIndex( "code" );
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( providerCode ).toInt(), 7 );
  // The layer started with one stored feature, so the added one was committed as id 2. Its values
  // must have landed in the right fields despite the deleted one in between.
  QVERIFY( l->featureAtId( 2, f ) );
  QCOMPARE( f.attribute( "code" ).toInt(), 9 );
  QCOMPARE( f.attribute( "area" ).toDouble(), 2.5 );
  QCOMPARE( f.attribute( "name" ).toString(), QStringLiteral( "e" ) );
}

void TestSkrVectorLayerEditing::undoAttributeDeletionRestoresValues()
{
  LayerPtr l = pointLayer();
  QVERIFY( l->startEditing() );
  QVERIFY( l->changeAttributeValue( 1, 1, 77 ) );
  // The deleted field holds edited data in two places: a changed value of a stored feature (77)
  // and a value inside an added feature (55). Undoing the deletion must bring back both, not the
  // provider's 10.
  SkrFeature added = feature( "POINT(5 5)", SkrAttributeMap { { 1, 55 } } );
  QVERIFY( l->addFeature( added ) );
  QVERIFY( l->deleteAttribute( 1 ) );
  QVERIFY( !l->changeAttributeValue( 1, 1, 78 ) ); // gone

  SkrFeature f;
  QVERIFY( l->featureAtId( 1, f ) );
  QVERIFY( !f.attributeMap().contains( 1 ) );
  // Index 2, because the value change and the added feature are steps 0 and 1.
  QCOMPARE( l->undoStack()->text( 2 ), QStringLiteral( "Attribute deleted" ) );

  l->undoStack()->undo();
  QVERIFY( l->pendingFields().contains( 1 ) );
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 77 );
  QVERIFY( l->featureAtId( added.id(), f ) );
  QCOMPARE( f.attribute( 1 ).toInt(), 55 );
}

void TestSkrVectorLayerEditing::vertexEditing()
{
  LayerPtr l = layer( "LineString?crs=epsg:4326", QStringList() << "LINESTRING(0 0,10 0)" );
  QVERIFY( l->startEditing() );
  QUndoStack *stack = l->undoStack();

  // The arguments are x, y, feature id and the index of the vertex to insert before. Inserting
  // before vertex 1 puts (5 0) between the two end points.
  QVERIFY( l->insertVertex( 5, 0, 1, 1 ) );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(0 0, 5 0, 10 0)" ) );
  QVERIFY( l->moveVertex( 5, 5, 1, 1 ) );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(0 0, 5 5, 10 0)" ) );
  // Here the feature id comes first and the vertex index second.
  QVERIFY( l->deleteVertex( 1, 0 ) );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(5 5, 10 0)" ) );
  QVERIFY( !l->deleteVertex( 1, 0 ) ); // a line keeps two points
  // The line has two vertices at this point, so position 7 is out of range and the insertion is
  // refused.
  QVERIFY( !l->insertVertex( 1, 1, 1, 7 ) );
  QVERIFY( !l->moveVertex( 1, 1, 99, 0 ) ); // no such feature
  QCOMPARE( l->translateFeature( 1, 1, -1 ), 0 );
  // Each vertex moves by (1, -1): (5 5) becomes (6 4) and (10 0) becomes (11 -1).
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(6 4, 11 -1)" ) );
  QCOMPARE( l->translateFeature( 99, 1, 1 ), 1 );

  // Insert, move, delete and translate succeeded. The refused calls in between pushed no step.
  QCOMPARE( stack->count(), 4 );
  QCOMPARE( stack->text( 0 ), QStringLiteral( "Vertex inserted" ) );
  QCOMPARE( stack->text( 1 ), QStringLiteral( "Vertex moved" ) );
  QCOMPARE( stack->text( 2 ), QStringLiteral( "Vertex deleted" ) );
  QCOMPARE( stack->text( 3 ), QStringLiteral( "Feature moved" ) );
  // Going to index 0 undoes all four steps in one call, back to the stored line.
  stack->setIndex( 0 );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(0 0, 10 0)" ) );

  // vertices of an added feature
  SkrFeature added = feature( "LINESTRING(0 5,10 5)" );
  QVERIFY( l->addFeature( added ) );
  // Vertex edits work with the temporary id as well, and the commit then writes the feature with
  // its edited geometry.
  QVERIFY( l->insertVertex( 5, 6, added.id(), 1 ) );
  QCOMPARE( wkt( l.get(), added.id() ), QStringLiteral( "LINESTRING(0 5, 5 6, 10 5)" ) );
  QVERIFY( l->commitChanges() );
  QCOMPARE( wkt( l.get(), 2 ), QStringLiteral( "LINESTRING(0 5, 5 6, 10 5)" ) );
}

void TestSkrVectorLayerEditing::addRing_data()
{
  QTest::addColumn<QString>( "ring" );
  QTest::addColumn<int>( "code" );
  QTest::addColumn<double>( "area" );

  // The 2 x 2 hole takes 4 from the 10 x 10 square, leaving 96. Rows with a code other than 0
  // expect the full 100, as a refused ring must not alter the polygon.
  QTest::newRow( "inside" ) << "2 2,4 2,4 4,2 4,2 2" << 0 << 96.0;
  QTest::newRow( "not closed" ) << "2 2,4 2,4 4,2 4" << 2 << 100.0;
  // The ring is closed, but its edges (2 2)-(4 4) and (4 2)-(2 4) cross at (3 3).
  QTest::newRow( "not valid" ) << "2 2,4 4,4 2,2 4,2 2" << 3 << 100.0;
  // The ring spans 8 to 12 while the polygon ends at 10, so it is only partly inside. It gets the
  // same code as a ring entirely outside.
  QTest::newRow( "crossing the boundary" ) << "8 8,12 8,12 12,8 12,8 8" << 5 << 100.0;
  QTest::newRow( "outside" ) << "20 20,22 20,22 22,20 20" << 5 << 100.0;
}

void TestSkrVectorLayerEditing::addRing()
{
  QFETCH( QString, ring );
  QFETCH( int, code );
  QFETCH( double, area );

  LayerPtr l = layer( "Polygon", QStringList() << "POLYGON((0 0,10 0,10 10,0 10,0 0))" );
  QVERIFY( l->startEditing() );
  QList<SkrPoint> points;
  for ( const QString &pair : ring.split( ',' ) )
  {
    const QStringList xy = pair.split( ' ' );
    points << SkrPoint( xy.at( 0 ).toDouble(), xy.at( 1 ).toDouble() );
  }
  QCOMPARE( l->addRing( points ), code );
  SkrFeature f;
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.geometry()->area(), area );
  // A refused ring must leave no undo step behind, or the user could undo an edit that never
  // happened.
  QCOMPARE( l->undoStack()->count(), code == 0 ? 1 : 0 );
  if ( code == 0 )
    QCOMPARE( l->undoStack()->text( 0 ), QStringLiteral( "Ring added" ) );
}

void TestSkrVectorLayerEditing::addPart()
{
  LayerPtr l = layer( "MultiPolygon", QStringList() << "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)))" << "MULTIPOLYGON(((50 50,60 50,60 60,50 50)))" );
  QVERIFY( l->startEditing() );
  const QList<SkrPoint> square { SkrPoint( 20, 0 ), SkrPoint( 30, 0 ), SkrPoint( 30, 10 ), SkrPoint( 20, 10 ), SkrPoint( 20, 0 ) };
  // Covers 5 to 15 on both axes and so shares the area from 5 to 10 with feature 1. The other
  // square starts at x = 20, clear of it.
  const QList<SkrPoint> overlapping { SkrPoint( 5, 5 ), SkrPoint( 15, 5 ), SkrPoint( 15, 15 ), SkrPoint( 5, 15 ), SkrPoint( 5, 5 ) };

  // A part can be added only when exactly one feature is selected: no selection gives 4 and two
  // selected features give 5, before the ring itself matters.
  QCOMPARE( l->addPart( square ), 4 );
  l->setSelectedFeatures( SkrFeatureIds() << 1 << 2 );
  QCOMPARE( l->addPart( square ), 5 );
  l->setSelectedFeatures( SkrFeatureIds() << 1 );
  QCOMPARE( l->addPart( overlapping ), 3 );
  QCOMPARE( l->addPart( square ), 0 );
  SkrFeature f;
  QVERIFY( l->featureAtId( 1, f ) );
  QCOMPARE( f.geometry()->asMultiPolygon().size(), 2 );
  QCOMPARE( l->undoStack()->text( 0 ), QStringLiteral( "Part added" ) );

  LayerPtr single = layer( "Polygon", QStringList() << "POLYGON((0 0,10 0,10 10,0 10,0 0))" );
  QVERIFY( single->startEditing() );
  single->select( 1 );
  // The same square fails with 1 here because the layer holds single polygons, which cannot take a
  // second part.
  QCOMPARE( single->addPart( square ), 1 );
}

void TestSkrVectorLayerEditing::splitFeatures()
{
  LayerPtr l = layer( "Polygon?field=name:string", QStringList() << "POLYGON((0 0,10 0,10 10,0 10,0 0))" << "POLYGON((20 0,30 0,30 10,20 10,20 0))",
                      QList<SkrAttributeMap>() << SkrAttributeMap { { 0, "left" } } << SkrAttributeMap { { 0, "right" } } );
  QVERIFY( l->startEditing() );
  // A vertical line at x = 5 from below to above the polygons. It cuts the left one (x 0 to 10) in
  // half and misses the right one (x 20 to 30).
  const QList<SkrPoint> line { SkrPoint( 5, -1 ), SkrPoint( 5, 11 ) };

  // with a selection only the selected features are split
  l->select( 2 );
  // Only the right polygon is selected and the line misses it, so nothing is split: code 4, same
  // feature count, no undo step.
  QCOMPARE( l->splitFeatures( line ), 4 );
  QCOMPARE( l->pendingFeatureCount(), 2 );
  QCOMPARE( l->undoStack()->count(), 0 );

  l->removeSelection();
  QCOMPARE( l->splitFeatures( line ), 0 );
  // One polygon became two, so 2 features turn into 3, while the undo stack gains a single step.
  QCOMPARE( l->pendingFeatureCount(), 3 );
  QCOMPARE( l->undoStack()->count(), 1 );
  QCOMPARE( l->undoStack()->text( 0 ), QStringLiteral( "Features split" ) );

  double area = 0;
  int left = 0;
  // This overload of select() starts a read of the given attributes for nextFeature(); it does not
  // touch the selection.
  l->select( l->pendingAllAttributesList() );
  SkrFeature f;
  while ( l->nextFeature( f ) )
  {
    if ( f.attribute( 0 ).toString() == QLatin1String( "left" ) )
    {
      ++left;
      area += f.geometry()->area();
      QCOMPARE( f.geometry()->area(), 50.0 );
    }
  }
  // Both halves carry the attribute "left", so the new feature took over the values of the one it
  // was cut from. Each measures 5 x 10 = 50.
  QCOMPARE( left, 2 );
  QCOMPARE( area, 100.0 );

  // A single point makes no line and is refused with 1. It adds no step, so the undo that follows
  // reverts the successful split.
  QCOMPARE( l->splitFeatures( QList<SkrPoint>() << SkrPoint( 5, 5 ) ), 1 );
  l->undoStack()->undo();
  QCOMPARE( l->pendingFeatureCount(), 2 );
}

void TestSkrVectorLayerEditing::topologicalPoints()
{
  LayerPtr l = layer( "LineString", QStringList() << "LINESTRING(0 0,10 0)" << "LINESTRING(5 -5,5 5)" << "LINESTRING(0 1,10 1)" );
  QVERIFY( l->startEditing() );

  // a point on two lines' segments: both get a vertex
  QCOMPARE( l->addTopologicalPoints( SkrPoint( 5, 0 ) ), 0 );
  QCOMPARE( wkt( l.get(), 1 ), QStringLiteral( "LINESTRING(0 0, 5 0, 10 0)" ) );
  QCOMPARE( wkt( l.get(), 2 ), QStringLiteral( "LINESTRING(5 -5, 5 0, 5 5)" ) );
  // The third line runs at y = 1 and does not pass through (5 0), so it stays as it was.
  QCOMPARE( wkt( l.get(), 3 ), QStringLiteral( "LINESTRING(0 1, 10 1)" ) );
  // a point already a vertex changes nothing
  const int steps = l->undoStack()->count();
  QCOMPARE( l->addTopologicalPoints( SkrPoint( 5, 0 ) ), 0 );
  QCOMPARE( l->undoStack()->count(), steps );

  // the vertices of a new geometry
  std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( "LINESTRING(2 1,2 3)" ) );
  QCOMPARE( l->addTopologicalPoints( g.get() ), 0 );
  QCOMPARE( wkt( l.get(), 3 ), QStringLiteral( "LINESTRING(0 1, 2 1, 10 1)" ) );
  // The cast selects the geometry overload, as the function also has one that takes a point.
  QCOMPARE( l->addTopologicalPoints( static_cast<SkrGeometry *>( nullptr ) ), 1 );

  // vertices where segment snapping results point
  QMultiMap<double, SkrSnappingResult> results;
  QCOMPARE( l->snapWithContext( SkrPoint( 7, 1.2 ), 0.5, results, SkrSnapper::SnapToSegment ), 0 );
  QCOMPARE( results.size(), 1 );
  QCOMPARE( l->insertSegmentVerticesForSnap( results.values() ), 0 );
  QCOMPARE( wkt( l.get(), 3 ), QStringLiteral( "LINESTRING(0 1, 2 1, 7 1, 10 1)" ) );

  l->rollBack();
  // The snapping results are still at hand after the rollback, so the 1 comes from the layer no
  // longer being in editing, not from missing input.
  QCOMPARE( l->insertSegmentVerticesForSnap( results.values() ), 1 );
  QCOMPARE( l->addTopologicalPoints( SkrPoint( 5, 0 ) ), 1 );
}

void TestSkrVectorLayerEditing::editingStateRules()
{
  LayerPtr l = pointLayer();
  SkrFeature f = feature( "POINT(1 1)" );
  QVERIFY( !l->addFeature( f ) ); // not editing
  QVERIFY( !l->changeAttributeValue( 1, 1, 5 ) );

  QVERIFY( l->setReadOnly( true ) );
  QVERIFY( !l->startEditing() );
  QVERIFY( l->setReadOnly( false ) );
  QSignalSpy started( l.get(), &SkrVectorLayer::editingStarted );
  QVERIFY( l->startEditing() );
  QCOMPARE( started.count(), 1 );
  QVERIFY( !l->startEditing() );
  // The read-only flag cannot be set during editing, since that would leave a session whose edits
  // the layer is not meant to accept.
  QVERIFY( !l->setReadOnly( true ) );

  QVERIFY( !l->changeAttributeValue( -5, 1, 5 ) ); // unknown temporary id
  QVERIFY( !l->changeAttributeValue( 1, 9, 5 ) );  // unknown field
  QVERIFY( !l->changeGeometry( 1, nullptr ) );

  // an invalid layer never edits
  SkrVectorLayer invalid( "Nonsense?crs=epsg:4326", "bad", "memory", false );
  QVERIFY( !invalid.isValid() );
  QVERIFY( !invalid.startEditing() );
  SkrVectorLayer noProvider( "x", "none", "no such provider", false );
  QVERIFY( !noProvider.isValid() );
  QVERIFY( !noProvider.dataProvider() );
  QVERIFY( !noProvider.startEditing() );
  QVERIFY( !noProvider.commitChanges() );
  // The message differs from the one for a layer that is merely not in editing: a missing provider
  // is reported in its place.
  QCOMPARE( noProvider.commitErrors(), QStringList() << "ERROR: no provider" );
}

SKERRY_TEST_MAIN( TestSkrVectorLayerEditing )
namespace
{
  //! Draws a layer again and again on a thread of its own, as the canvas does; pausable.
  class BackgroundDrawer
  {
    public:
      // Drawing starts as soon as the object exists. The layer is not owned and has to outlive the
      // drawer.
      explicit BackgroundDrawer( SkrVectorLayer *layer )
        : mThread( [this, layer] { run( layer ); } )
      {}

      // Joins the thread even when a failed check makes the test return early. A std::thread
      // destroyed while still joinable would terminate the program.
      ~BackgroundDrawer() { finish(); }

      //! Waits until no draw runs and none starts.
      void pause()
      {
        // A request, answered by the drawing thread through mPaused at the top of its loop. A draw
        // already running therefore completes before the answer comes.
        mPause.store( true );
        while ( !mPaused.load() )
          std::this_thread::yield();
      }

      void resume() { mPause.store( false ); }

      //! Stops drawing; the number of draws made.
      int finish()
      {
        // The loop tests this flag on each pass, paused or not, so the join also returns when
        // drawing was never resumed. The joinable() check lets the destructor call finish() again
        // after a test has done so.
        mDone.store( true );
        if ( mThread.joinable() )
          mThread.join();
        return mDraws.load();
      }

    private:
      void run( SkrVectorLayer *layer )
      {
        // Created on the drawing thread and used by it alone, so the layer is the object the two
        // threads share.
        QImage image( 200, 200, QImage::Format_ARGB32_Premultiplied );
        while ( !mDone.load() )
        {
          // Copied between draws, never during one. While paused the thread goes round the loop
          // without touching the layer.
          mPaused.store( mPause.load() );
          if ( mPaused.load() )
          {
            std::this_thread::yield();
            continue;
          }
          image.fill( Qt::white );
          QPainter painter( &image );
          SkrRenderContext context;
          context.setPainter( &painter );
          context.setScaleFactor( 96 / 25.4 );
          // 200 pixels at 0.5 map units each cover 100 units, the same square as the extent set
          // below and the one writePoints() fills.
          context.setMapToPixel( SkrMapToPixel( 0.5, 200, 0, 0 ) );
          context.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
          layer->draw( context );
          ++mDraws;
        }
      }

      std::atomic<bool> mDone { false };
      std::atomic<bool> mPause { false };
      std::atomic<bool> mPaused { false };
      // Incremented after a draw has returned, so a count above zero proves that the test really
      // had drawing going on.
      std::atomic<int> mDraws { 0 };
      // Declared last because members are initialised in this order: the flags have to exist
      // before the thread starts to read them.
      std::thread mThread;
  };

  //! A GeoPackage of 1000 points in a 100 x 100 square.
  QString writePoints( const QTemporaryDir &dir, QString &error )
  {
    const QString path = dir.filePath( QStringLiteral( "points.gpkg" ) );
    QStringList wkts;
    // The integer division puts ten points on each value of y. For example, i = 257 gives POINT(57
    // 25), and both coordinates run from 0 to 99.
    for ( int i = 0; i < 1000; ++i )
      wkts << QStringLiteral( "POINT(%1 %2)" ).arg( i % 100 ).arg( i / 10 );
    // On failure the caller gets an empty path, and the reason is in error.
    return SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "points" ), wkbPoint, 4326,
    { { QStringLiteral( "name" ), OFTString } }, wkts, {}, &error ) ? path : QString();
  }
}

// A canvas draws layers on a thread of its own while the user may start, commit or roll
// back editing on the GUI thread: those changes replace the edit buffer the draw reads.
void TestSkrVectorLayerEditing::editingStateWaitsForDrawing()
{
  // a GeoPackage: its provider's database connection must never be used by two threads
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  QString error;
  const QString path = writePoints( dir, error );
  QVERIFY2( !path.isEmpty(), qPrintable( error ) );
  // Declared after the temporary directory and therefore destroyed before it, so the layer is gone
  // when the directory and its file are removed.
  LayerPtr l( new SkrVectorLayer( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false ) );
  QVERIFY( l->isValid() );

  // edits are made with the drawing paused, as the map tools stop the canvas first; the
  // changes of the editing state run while it draws
  BackgroundDrawer drawer( l.get() );
  for ( int round = 0; round < 60; ++round )
  {
    // Called while the drawer runs, since replacing the editing state under a running draw is what
    // the test is about. Only the edit itself happens in the pause.
    QVERIFY( l->startEditing() );
    drawer.pause();
    l->beginEditCommand( QStringLiteral( "add" ) );
    SkrFeature f = feature( QStringLiteral( "POINT(50 50)" ) );
    const bool added = l->addFeature( f );
    l->endEditCommand();
    drawer.resume();
    QVERIFY( added );
    // Odd rounds roll back and even rounds commit, both with drawing resumed. Of the rounds 0 to
    // 59 that makes 30 commits of one point each, hence 1000 + 30 at the end.
    if ( round % 2 )
      QVERIFY( l->rollBack() );
    else
      QVERIFY( l->commitChanges() );
  }
  // Stops the drawing thread before the features are counted, and makes sure at least one draw
  // took place.
  QVERIFY( drawer.finish() > 0 );
  // half the rounds committed their feature
  QCOMPARE( l->featureCount(), 1000L + 30 );
}

// The layer properties replace a layer's renderers on the GUI thread while the canvas may be
// drawing the layer with them on its own.
void TestSkrVectorLayerEditing::rendererChangesWaitForDrawing()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  QString error;
  const QString path = writePoints( dir, error );
  QVERIFY2( !path.isEmpty(), qPrintable( error ) );
  LayerPtr l( new SkrVectorLayer( path, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false ) );
  QVERIFY( l->isValid() );

  // Declared after the layer, so on any return the drawing thread is joined before the layer is
  // destroyed.
  BackgroundDrawer drawer( l.get() );
  for ( int round = 0; round < 200; ++round )
  {
    // Unlike the editing test, nothing is paused here: each round replaces the renderer while a
    // draw may be using the previous one.
    l->setRendererV2( SkrFeatureRendererV2::defaultRenderer( Skerry::Point ) );
    // time for a draw to start with the new renderer before it is replaced again
    std::this_thread::sleep_for( std::chrono::milliseconds( 1 ) );
  }
  QVERIFY( drawer.finish() > 0 );
  QVERIFY( l->rendererV2() );
}

#include "testskrvectorlayerediting.moc"
