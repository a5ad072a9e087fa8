/*
 * Drives a legend tree widget together with a real map canvas, the layer registry and the project
 * singleton, and checks after each step what the tree, the canvas's layer set and the emitted
 * signals look like. Trees are written as short strings: build() turns such a string into nodes
 * and registered memory layers, describe() turns the tree back into a string, and node() and
 * layer() find things by name. init() gives each run a new canvas and legend, while cleanup()
 * empties the registry and project that all runs share. Mouse tests send events straight to the
 * viewports, and a renderer with shared counters observes feature counting from inside.
 */
#include "skrapplegendinterface.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrlayerorder.h"
#include "skrlegend.h"
#include "skrlegendgroup.h"
#include "skrlegendlayer.h"
#include "skrlegendmenu.h"
#include "skrlegendpropertygroup.h"
#include "skrlegendsymbologyitem.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmapoverviewcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"
#include "skrsymbolv2.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QDomDocument>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

//! Counts how often it was started and stopped; asks the count dialog to abort at feature \a abortAt.
class CountingRenderer : public SkrFeatureRendererV2
{
  public:
    // Held through a shared pointer, so the test can read the numbers while a layer owns the
    // renderer, and so that renderers made by clone() add to the same totals.
    struct Stats
    {
      // Compared with stops: a counting pass that ends early must still leave both equal.
      int starts = 0;
      int stops = 0;
      int features = 0;
      // At -1 nothing is cancelled, because the feature counter is raised before it is compared
      // and so starts at 1.
      int abortAt = -1;
    };

    // The caller keeps its own reference to the counters. The symbol belongs to this renderer, so
    // a clone has a different symbol object although it shares the counters.
    explicit CountingRenderer( std::shared_ptr<Stats> stats )
      : SkrFeatureRendererV2( QStringLiteral( "counting" ) )
      , mStats( std::move( stats ) )
      , mSymbol( SkrSymbolV2::defaultSymbol( Skerry::Point ) )
    {}

    // Gives the same symbol for each feature, so the whole count falls to the single legend row.
    // It is also the hook that cancels a running count, since it is called in the middle of the
    // loop over the features.
    SkrSymbolV2 *symbolForFeature( SkrFeature & ) override
    {
      // Tested for equality after the increment: with abortAt at 60 the 60th call cancels, and
      // later calls do not cancel again. A test that wants another abort has to set features back
      // to 0.
      if ( ++mStats->features == mStats->abortAt )
      {
        // The renderer is given no pointer to the progress dialog, so it looks for it among the
        // application's top-level windows.
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for ( QWidget *w : widgets )
        {
          // Other top-level windows, such as the legend itself, fail the cast and are left alone.
          // cancel() makes wasCanceled() true, which the counting code can then ask for.
          if ( QProgressDialog *dialog = qobject_cast<QProgressDialog *>( w ) )
            dialog->cancel();
        }
      }
      // The renderer keeps ownership; the pointer is valid only as long as this renderer.
      return mSymbol.get();
    }
    void startRender( SkrRenderContext &, const SkrVectorLayer * ) override { ++mStats->starts; }
    void stopRender( SkrRenderContext & ) override { ++mStats->stops; }
    QList<QString> usedAttributes() override { return QList<QString>(); }
    // The caller gets a new object whose starts, stops and features go into the same Stats as
    // those of the original.
    SkrFeatureRendererV2 *clone() override { return new CountingRenderer( mStats ); }
    SkrSymbolV2List symbols() override { return SkrSymbolV2List() << mSymbol.get(); }
    SkrLegendSymbolList legendSymbolItems() override
    {
      // Hands out the same pointer as symbolForFeature(), so a count kept per symbol can be
      // matched to this row.
      return SkrLegendSymbolList() << qMakePair( QStringLiteral( "all" ), mSymbol.get() );
    }

  private:
    std::shared_ptr<Stats> mStats;
    std::unique_ptr<SkrSymbolV2> mSymbol;
};

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init() and cleanup() around each row.
class TestSkrLegend : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void groupNodes_data();
    void groupNodes();
    void numberedNames_data();
    void numberedNames();
    void addLayersPlacement_data();
    void addLayersPlacement();
    void checkStatePropagation();
    void canvasLayerSetAndDrawingOrder();
    void layerOrderPanelDrag();
    void dragAndDrop_data();
    void dragAndDrop();
    void removal();
    void xmlRoundTrip();
    void xmlReadingEdgeCases();
    void embeddedGroups();
    void legendInterface_data();
    void legendInterface();
    void legendInterfaceChanges();
    void featureCounts();
    void newGroups_data();
    void newGroups();
    void groupSelectedAndTopLevel();
    void zoomToLayerOrGroup_data();
    void zoomToLayerOrGroup();
    void overviewFlagsAndExpansion();
    void rasterNodeAndCommands();
    void mousePresses();
    void contextMenu_data();
    void contextMenu();
    void layerOrderPanelDragCases_data();
    void layerOrderPanelDragCases();

  private:
    //! A memory point layer named \a name with \a features points, registered.
    SkrVectorLayer *addPointLayer( const QString &name, int features = 1 );
    /**
     * Builds the tree from \a layout: "A,G(B,H(C)),-D,E*(F)": layers by name (a leading
     * "-" leaves them unchecked), groups with their members in brackets ("*" marks an
     * embedded group).
     */
    void build( const QString &layout );
    // Does the work of build() and calls itself for the members of a group; a null parent stands
    // for the top level.
    void buildInto( const QString &layout, QTreeWidgetItem *parent );
    //! The tree as "A,G(B,H(C))"; symbology rows left out.
    QString describe( QTreeWidgetItem *parent = nullptr ) const;
    // The first node of that name in tree-walk order, or null. With two nodes of one name only the
    // earlier is reachable, so tests with duplicates go by index instead.
    QTreeWidgetItem *node( const QString &name ) const;
    // Null when the name is unknown or belongs to a group, so callers that dereference the result
    // at once rely on the layer being in the tree.
    SkrMapLayer *layer( const QString &name ) const;
    //! Names of the canvas's layers in order.
    QStringList canvasLayerNames() const;
    // Presses at from, moves to to in four steps and releases there. The positions are fixed at
    // the call, so it suits drags whose target row does not shift when the dragged row is lifted.
    void drag( QWidget *viewport, QPoint from, QPoint to );
    //! Whether the tree shows a name editor.
    bool editorOpen() const;
    //! Adds points given as "x y" to the layer \a name and updates its extent.
    void addPoints( const QString &name, const QStringList &points );

    // Declared before the legend, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the legend goes first.
    std::unique_ptr<SkrMapCanvas> mCanvas;
    std::unique_ptr<SkrLegend> mLegend;
    // Lives as long as the test object, not one test, so the tests that write files use different
    // names in it: the folder "embed" and the file "r.tif".
    QTemporaryDir mDir;
};

void TestSkrLegend::init()
{
  // addLayersPlacement() stores a setting that changes where new layers go; without this it would
  // carry over into later rows and tests.
  QSettings().clear();
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 300, 200 );
  mLegend.reset( new SkrLegend( mCanvas.get(), nullptr, "theMapLegend" ) );
  // Tall enough that a few short rows leave empty space at the bottom. Tests that press or drop
  // "below the last row" aim 5 pixels above the viewport's lower edge and need no row there.
  mLegend->resize( 300, 600 );
  mLegend->show();
  // Row rectangles and the visibility of the name editor mean something only once the window is
  // really shown. When this fails, Qt Test does not run the test function.
  QVERIFY( QTest::qWaitForWindowExposed( mLegend.get() ) );
}

void TestSkrLegend::cleanup()
{
  // Taken out while the legend and canvas still exist, so that both can follow the removal. The
  // legend goes next, ahead of the canvas it points to, and the project is cleared when nothing
  // shows it any more.
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  mLegend.reset();
  mCanvas.reset();
  SkrProject::instance()->clear();
}

// Points fill a grid ten wide, and the field "kind" runs through 0, 1, 2. With 120 features,
// feature 57 lies at (7, 5) with kind 0; a single feature lies at (0, 0), which
// zoomToLayerOrGroup() counts on in its extents.
SkrVectorLayer *TestSkrLegend::addPointLayer( const QString &name, int features )
{
  SkrVectorLayer *l = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=kind:integer" ), name, QStringLiteral( "memory" ), false );
  SkrFeatureList list;
  for ( int i = 0; i < features; ++i )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 %2)" ).arg( i % 10 ).arg( i / 10 ) ) );
    f.addAttribute( 0, i % 3 );
    list << f;
  }
  // The features and the extent are in place before the layer is registered, because registering
  // makes the legend create its node at once.
  l->dataProvider()->addFeatures( list );
  l->updateExtents();
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << l );
  return l;
}

// After the nodes are made, the state left over from making them is put away, so that a test
// begins with nothing current, nothing selected and a canvas that matches the tree.
void TestSkrLegend::build( const QString &layout )
{
  buildInto( layout, nullptr );
  // New layers and groups are placed relative to the current node, and check boxes of selected
  // nodes change together, so neither may be left over here.
  mLegend->setCurrentItem( nullptr );
  mLegend->clearSelection();
  // Groups were made with the legend's signals blocked and nodes were moved by hand, so the canvas
  // is brought up to date explicitly.
  mLegend->updateMapCanvasLayerSet();
}

// Works in two passes: first the layout is cut into its outermost parts, then each part becomes a
// group or a layer appended to the parent. The layout must have balanced brackets and no empty
// part between commas, which would become a layer without a name.
void TestSkrLegend::buildInto( const QString &layout, QTreeWidgetItem *parent )
{
  // split at the commas outside brackets
  QStringList parts;
  // Bracket depth at the current character. "A,G(B,H(C)),D" is cut into "A", "G(B,H(C))" and "D":
  // the comma after B is met at depth 1 and stays in its part.
  int depth = 0;
  QString part;
  for ( const QChar c : layout )
  {
    // The brackets are also added to the part below, since the recursive call needs those of the
    // inner groups.
    if ( c == '(' )
      ++depth;
    if ( c == ')' )
      --depth;
    if ( c == ',' && depth == 0 )
    {
      parts << part;
      part.clear();
    }
    else
      part += c;
  }
  // The last part has no comma after it. An empty layout, as for the inside of "G()", gives no
  // part at all and so no members.
  if ( !part.isEmpty() )
    parts << part;

  for ( const QString &p : qAsConst( parts ) )
  {
    // The first bracket is the group's own, as inner groups come after it in the text.
    const int bracket = p.indexOf( '(' );
    // A part is a group when it has brackets or ends in a star, so "E*" without members is an
    // embedded group as well.
    if ( bracket >= 0 || p.endsWith( '*' ) )
    {
      // For "E*(F)" this is "E*"; the star is noted and then removed, which leaves "E".
      QString name = bracket >= 0 ? p.left( bracket ) : p;
      const bool embedded = name.endsWith( '*' );
      name.remove( '*' );
      SkrLegendGroup *group = nullptr;
      {
        // Keeps anything connected to the legend from reacting to a group that has no members and
        // no settled check state yet. The block ends with this scope, before members are added.
        const QSignalBlocker blocker( mLegend.get() );
        // The constructor hangs the new group under its parent or the legend, so no separate
        // insertion follows.
        group = parent ? new SkrLegendGroup( parent, name ) : new SkrLegendGroup( mLegend.get(), name );
      }
      // Only marks the group. Its members are still ordinary memory layers built from the layout;
      // nothing is loaded from this path.
      if ( embedded )
        group->setEmbeddedProject( QStringLiteral( "/elsewhere/other.skr" ) );
      // Cuts out what lies between the group's brackets. For "G(B,H(C))", 9 characters with the
      // bracket at 1, it takes 6 characters from position 2: "B,H(C)".
      if ( bracket >= 0 )
        buildInto( p.mid( bracket + 1, p.size() - bracket - 2 ), group );
      group->setExpanded( true );
      // Comes after the members, as the state is made from theirs. The recursion has already
      // settled the sub-groups by then, so the states roll up from the inside out.
      mLegend->recomputeGroupCheckStates( group );
    }
    else
    {
      const bool unchecked = p.startsWith( '-' );
      const QString name = unchecked ? p.mid( 1 ) : p;
      // Registering the layer makes the legend put the node where its own placement rules say, so
      // the node is taken out again and appended where the layout wants it.
      SkrVectorLayer *l = addPointLayer( name );
      SkrLegendLayer *n = mLegend->legendLayerForLayer( l );
      mLegend->takeNode( n );
      if ( parent )
        parent->addChild( n );
      else
        mLegend->addTopLevelItem( n );
      // Done once the node is in its place; the enclosing group takes the state into account when
      // it is recomputed after its members.
      if ( unchecked )
        n->setCheckState( 0, Qt::Unchecked );
      // collapsed, so that rows are a layer each
      n->setExpanded( false );
    }
  }
}

// Groups are written with brackets even when empty, as in "E()". Check states and the embedded
// mark are not written, so a tree built from "E*(-X)" reads back as "E(X)".
QString TestSkrLegend::describe( QTreeWidgetItem *parent ) const
{
  QStringList parts;
  const int n = parent ? parent->childCount() : mLegend->topLevelItemCount();
  for ( int i = 0; i < n; ++i )
  {
    QTreeWidgetItem *item = parent ? parent->child( i ) : mLegend->topLevelItem( i );
    // Rows that are neither group nor layer, such as symbology and property rows, match no branch
    // and so leave no trace in the string.
    if ( dynamic_cast<SkrLegendGroup *>( item ) )
      parts << QStringLiteral( "%1(%2)" ).arg( item->text( 0 ), describe( item ) );
    else if ( dynamic_cast<SkrLegendLayer *>( item ) )
      parts << item->text( 0 );
  }
  return parts.join( ',' );
}

QTreeWidgetItem *TestSkrLegend::node( const QString &name ) const
{
  for ( QTreeWidgetItem *item = mLegend->firstTopLevelItem(); item; item = mLegend->nextInTreeWalk( item ) )
  {
    // Symbology rows are passed over because their label may equal the name of a layer or group.
    if ( item->text( 0 ) == name && !dynamic_cast<SkrLegendSymbologyItem *>( item ) )
      return item;
  }
  return nullptr;
}

SkrMapLayer *TestSkrLegend::layer( const QString &name ) const
{
  // The cast gives null both for a missing node and for a group, so the two cases need no separate
  // test.
  SkrLegendLayer *n = dynamic_cast<SkrLegendLayer *>( node( name ) );
  return n ? n->mapLayer() : nullptr;
}

QStringList TestSkrLegend::canvasLayerNames() const
{
  QStringList names;
  const QList<SkrMapLayer *> layers = mCanvas->layers();
  for ( SkrMapLayer *l : layers )
    names << l->name();
  return names;
}

void TestSkrLegend::drag( QWidget *viewport, QPoint from, QPoint to )
{
  QTest::mousePress( viewport, Qt::LeftButton, Qt::NoModifier, from );
  for ( int i = 1; i <= 4; ++i )
  {
    // Step i covers i quarters of the way: from y 50 to y 10 the moves go to 40, 30, 20 and 10, so
    // the last one lands exactly on the target.
    const QPoint p = from + ( to - from ) * i / 4;
    // A move with the button held down carries no button of its own, only the left one in the set
    // of pressed buttons.
    QMouseEvent move( QEvent::MouseMove, p, viewport->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
    QApplication::sendEvent( viewport, &move );
  }
  QTest::mouseRelease( viewport, Qt::LeftButton, Qt::NoModifier, to );
}

// ---------------------------------------------------------------------------------------

void TestSkrLegend::groupNodes_data()
{
  QTest::addColumn<QString>( "tree" );
  QTest::addColumn<int>( "state" );

  // A group without members counts as partially checked, neither checked nor unchecked.
  QTest::newRow( "empty" ) << "G()" << int( Qt::PartiallyChecked );
  QTest::newRow( "all checked" ) << "G(A,B)" << int( Qt::Checked );
  QTest::newRow( "all unchecked" ) << "G(-A,-B)" << int( Qt::Unchecked );
  QTest::newRow( "mixed" ) << "G(A,-B)" << int( Qt::PartiallyChecked );
  // A partially checked sub-group is enough: A is checked, but H mixes B and C, so G is partial
  // too.
  QTest::newRow( "partial member" ) << "G(A,H(B,-C))" << int( Qt::PartiallyChecked );
  QTest::newRow( "nested all checked" ) << "G(A,H(B))" << int( Qt::Checked );
}

void TestSkrLegend::groupNodes()
{
  QFETCH( QString, tree );
  QFETCH( int, state );

  build( tree );
  SkrLegendGroup *group = dynamic_cast<SkrLegendGroup *>( node( QStringLiteral( "G" ) ) );
  QVERIFY( group );
  // Asks for the state computed from the members, which is the value a roll-up needs, rather than
  // the check box itself.
  QCOMPARE( int( group->memberCheckState() ), state );

  // symbology and property rows count for nothing
  SkrLegendPropertyGroup *properties = new SkrLegendPropertyGroup( group, QStringLiteral( "Properties" ) );
  QCOMPARE( int( group->memberCheckState() ), state );

  // groups take groups and layers first, refuse other kinds (and still answer true)
  SkrLegendGroup *other = new SkrLegendGroup( mLegend.get(), QStringLiteral( "X" ) );
  mLegend->takeNode( other );
  QVERIFY( group->insertChildItem( other ) );
  QCOMPARE( group->child( 0 ), other );
  SkrLegendSymbologyItem *row = new SkrLegendSymbologyItem();
  // The answer is true although the row was not inserted, so the missing parent is what shows the
  // refusal. The row then still belongs to this test, which deletes it below.
  QVERIFY( group->insertChildItem( row ) );
  QVERIFY( !row->parent() );
  // A property group answers false for the same row, unlike a layer group.
  QVERIFY( !static_cast<SkrLegendItem *>( properties )->insertChildItem( row ) );
  QCOMPARE( properties->childCount(), 0 );
  delete row;

  // The property group was appended and the other group went in at the front, so it is the last
  // child and nothing follows it.
  QCOMPARE( properties->nextSiblingNode(), nullptr );
  QCOMPARE( mLegend->allGroupNames().first(), QStringLiteral( "G" ) );
}

void TestSkrLegend::numberedNames_data()
{
  QTest::addColumn<QString>( "prefix" );
  QTest::addColumn<QStringList>( "names" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "none" ) << "group" << QStringList() << "group1";
  // The number is one above the highest in use; the gap at 2 is not filled.
  QTest::newRow( "gap" ) << "group" << QStringList { "group1", "group3" } << "group4";
  // Names count only when they begin with the prefix: "my group7" and "sub-group2" merely contain
  // it.
  QTest::newRow( "other text" ) << "group" << QStringList { "my group7", "sub-group2" } << "group1";
  QTest::newRow( "sub-groups" ) << "sub-group" << QStringList { "group1", "group2", "sub-group1" } << "sub-group2";
  // Begins with the prefix but goes on with letters instead of a number, so it does not count.
  QTest::newRow( "no number" ) << "group" << QStringList { "groupie" } << "group1";
}

void TestSkrLegend::numberedNames()
{
  QFETCH( QString, prefix );
  QFETCH( QStringList, names );
  QFETCH( QString, expected );
  QCOMPARE( SkrLegend::numberedName( prefix, names ), expected );
}

// The test adds N, B and C in that order. Where a new layer becomes current, the next one goes in
// front of it, which turns the order round to C, B, N; where the current node stays the same, the
// expected order depends on the place alone.
void TestSkrLegend::addLayersPlacement_data()
{
  QTest::addColumn<QString>( "tree" );
  QTest::addColumn<QString>( "current" );
  QTest::addColumn<bool>( "intoGroup" );
  QTest::addColumn<QString>( "expected" );
  QTest::addColumn<QString>( "expectedCurrent" );

  QTest::newRow( "empty tree" ) << "" << "" << false << "C,B,N" << "C";
  // With the setting off a current group is not entered: the layers go to the very top of the
  // tree.
  QTest::newRow( "group current, setting off" ) << "X,G(L)" << "G" << false << "C,B,N,X,G(L)" << "C";
  // Each layer becomes the group's first member and the group stays current, so the last one added
  // ends up first.
  QTest::newRow( "group current, setting on" ) << "X,G(L)" << "G" << true << "X,G(C,B,N,L)" << "G";
  // L stays current and each layer goes directly before it, so here the order of adding is kept:
  // N, B, C.
  QTest::newRow( "layer in group, setting on" ) << "G(K,L)" << "L" << true << "G(K,N,B,C,L)" << "L";
  // With the setting off the layers leave the group and go before the top-level group that holds
  // L.
  QTest::newRow( "layer in group, setting off" ) << "X,G(K,L)" << "L" << false << "X,C,B,N,G(K,L)" << "C";
  QTest::newRow( "top-level layer current" ) << "X,Y" << "Y" << false << "X,C,B,N,Y" << "C";
  // An embedded group takes no new layers even with the setting on, so they land at the top as if
  // the setting were off.
  QTest::newRow( "embedded group current" ) << "X,E*(L)" << "E" << true << "C,B,N,X,E(L)" << "C";
}

void TestSkrLegend::addLayersPlacement()
{
  QFETCH( QString, tree );
  QFETCH( QString, current );
  QFETCH( bool, intoGroup );
  QFETCH( QString, expected );
  QFETCH( QString, expectedCurrent );

  build( tree );
  if ( !current.isEmpty() )
    mLegend->setCurrentItem( node( current ) );
  // Written after build(), so that the tree's own layers are not placed by it, and before the
  // layers under test are added.
  QSettings().setValue( QStringLiteral( "/skerry/addNewLayersToCurrentGroup" ), intoGroup );

  // Connected after build(), which adds nodes too; only the three new layers are counted.
  QSignalSpy added( mLegend.get(), &SkrLegend::itemAdded );
  QList<SkrMapLayer *> layers;
  for ( const QString &name : { QStringLiteral( "N" ), QStringLiteral( "B" ), QStringLiteral( "C" ) } )
    layers << new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326" ), name, QStringLiteral( "memory" ), false );
  SkrMapLayerRegistry::instance()->addMapLayers( layers );

  QCOMPARE( describe(), expected );
  QCOMPARE( added.count(), 3 );
  QVERIFY( mLegend->currentItem() );
  QCOMPARE( mLegend->currentItem()->text( 0 ), expectedCurrent );
  // every new node reached the canvas
  for ( SkrMapLayer *l : qAsConst( layers ) )
    QVERIFY( mCanvas->layers().contains( l ) );
  // The first layer in an empty tree hands its coordinate system to the canvas.
  if ( tree.isEmpty() )
    QCOMPARE( mCanvas->mapRenderer()->destinationCrs().authid(), QStringLiteral( "EPSG:4326" ) );
}

void TestSkrLegend::checkStatePropagation()
{
  build( QStringLiteral( "G(A,B,H(C)),D,E" ) );
  // Connected after build() so that its own canvas updates are not counted.
  QSignalSpy layersChanged( mCanvas.get(), &SkrMapCanvas::layersChanged );

  // a group passes its state down through sub-groups, in one new layer set
  node( QStringLiteral( "G" ) )->setCheckState( 0, Qt::Unchecked );
  QCOMPARE( canvasLayerNames(), QStringList( { QStringLiteral( "D" ), QStringLiteral( "E" ) } ) );
  QCOMPARE( layersChanged.count(), 1 );
  QCOMPARE( node( QStringLiteral( "C" ) )->checkState( 0 ), Qt::Unchecked );
  QCOMPARE( node( QStringLiteral( "H" ) )->checkState( 0 ), Qt::Unchecked );

  // a member passes its state up as partially checked
  node( QStringLiteral( "C" ) )->setCheckState( 0, Qt::Checked );
  // C is the only member of H, so H is checked as a whole, while A and B are still off and keep G
  // at partial.
  QCOMPARE( node( QStringLiteral( "H" ) )->checkState( 0 ), Qt::Checked );
  QCOMPARE( node( QStringLiteral( "G" ) )->checkState( 0 ), Qt::PartiallyChecked );
  QCOMPARE( canvasLayerNames(), QStringList( { QStringLiteral( "C" ), QStringLiteral( "D" ), QStringLiteral( "E" ) } ) );

  // the other selected nodes follow a selected one
  mLegend->clearSelection();
  for ( const QString &name : { QStringLiteral( "A" ), QStringLiteral( "D" ), QStringLiteral( "E" ) } )
    node( name )->setSelected( true );
  // Brings the three to the same state first: A was off, D and E were on. Unchecking D then has to
  // change both A and E, and only C, which is not selected, stays on the canvas.
  node( QStringLiteral( "A" ) )->setCheckState( 0, Qt::Checked );
  node( QStringLiteral( "D" ) )->setCheckState( 0, Qt::Unchecked );
  QCOMPARE( node( QStringLiteral( "A" ) )->checkState( 0 ), Qt::Unchecked );
  QCOMPARE( node( QStringLiteral( "E" ) )->checkState( 0 ), Qt::Unchecked );
  QCOMPARE( canvasLayerNames(), QStringList( { QStringLiteral( "C" ) } ) );

  // a set handed to the canvas by someone else drives the check boxes back, exactly
  mLegend->clearSelection();
  QList<SkrMapCanvasLayer> set { SkrMapCanvasLayer( layer( QStringLiteral( "E" ) ) ) };
  mCanvas->setLayerSet( set );
  // Runs the pending events, so that a reaction the legend has queued is done before the boxes are
  // read.
  QCoreApplication::processEvents();
  QCOMPARE( node( QStringLiteral( "E" ) )->checkState( 0 ), Qt::Checked );
  QCOMPARE( node( QStringLiteral( "C" ) )->checkState( 0 ), Qt::Unchecked );
  QCOMPARE( canvasLayerNames(), QStringList( { QStringLiteral( "E" ) } ) );

  // renaming a node renames its layer; a layer's new name reaches its node
  node( QStringLiteral( "E" ) )->setText( 0, QStringLiteral( "Renamed" ) );
  QCOMPARE( layer( QStringLiteral( "Renamed" ) )->name(), QStringLiteral( "Renamed" ) );
  // The opposite direction: here the layer is renamed and the node has to follow.
  layer( QStringLiteral( "Renamed" ) )->setLayerName( QStringLiteral( "Again" ) );
  QVERIFY( node( QStringLiteral( "Again" ) ) );

  // a table layer gets no check box
  SkrVectorLayer *table = new SkrVectorLayer( QStringLiteral( "None?field=a:integer" ), QStringLiteral( "T" ), QStringLiteral( "memory" ), false );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << table );
  QVERIFY( !( node( QStringLiteral( "T" ) )->flags() & Qt::ItemIsUserCheckable ) );
  // The value must be missing altogether: Qt draws an empty check box for Unchecked and none only
  // when there is no valid state.
  QVERIFY( !node( QStringLiteral( "T" ) )->data( 0, Qt::CheckStateRole ).isValid() );
}

void TestSkrLegend::canvasLayerSetAndDrawingOrder()
{
  build( QStringLiteral( "A,G(B,H(C)),D" ) );
  const QStringList treeOrder { "A", "B", "C", "D" };
  // The canvas order is the tree read from top to bottom, members directly after their group's
  // place, so C in the nested group comes before D.
  QCOMPARE( canvasLayerNames(), treeOrder );

  SkrLayerOrder panel( mLegend.get(), nullptr, "theMapLayerOrder" );
  panel.refreshLayerList();
  // While the drawing order follows the tree, the panel lists the layers but cannot be used to
  // reorder them.
  QVERIFY( !panel.isEnabled() );
  QCOMPARE( panel.count(), 4 );
  QCOMPARE( panel.item( 1 )->text(), QStringLiteral( "B" ) );

  // hand-set orders; equal orders keep their tree order
  QSignalSpy checkedSpy( mLegend.get(), &SkrLegend::updateDrawingOrderChecked );
  // Resets the flag, so that the check below proves that changing the mode marks the project as
  // changed.
  SkrProject::instance()->dirty( false );
  mLegend->setUpdateDrawingOrder( false );
  QVERIFY( SkrProject::instance()->isDirty() );
  QCOMPARE( checkedSpy.count(), 1 );
  QVERIFY( panel.isEnabled() );
  // Setting the mode it already has emits nothing, so the signal count stays at 1.
  mLegend->setUpdateDrawingOrder( false );
  QCOMPARE( checkedSpy.count(), 1 );

  mLegend->setDrawingOrder( QList<SkrMapLayer *>() << layer( "D" ) << layer( "C" ) << layer( "A" ) << layer( "B" ) );
  QCOMPARE( canvasLayerNames(), QStringList( { "D", "C", "A", "B" } ) );
  // The orders were D 0, C 1, A 2, B 3. With A at 1 as well, A and C tie, and A comes first
  // because it stands higher in the tree: D, A, C, B.
  static_cast<SkrLegendLayer *>( node( "A" ) )->setDrawingOrder( 1 );
  // Changing a node's number does not reach the canvas by itself.
  mLegend->updateMapCanvasLayerSet();
  QCOMPARE( canvasLayerNames(), QStringList( { "D", "A", "C", "B" } ) );

  // a new layer (drawing order -1) comes first; its panel row too
  addPointLayer( QStringLiteral( "N" ) );
  // -1 sorts before D's 0, so an unnumbered layer is put ahead of the hand-set ones.
  QCOMPARE( canvasLayerNames().first(), QStringLiteral( "N" ) );
  QCOMPARE( panel.item( 0 )->text(), QStringLiteral( "N" ) );

  // moves in the tree do not touch hand-set orders
  mLegend->moveItem( static_cast<SkrLegendItem *>( node( "D" ) ), nullptr );
  QCOMPARE( canvasLayerNames(), QStringList( { "N", "D", "A", "C", "B" } ) );

  // back to tree order
  mLegend->toggleDrawingOrderUpdate();
  // The tree now reads D, N, A, G(B, H(C)), and the hand-set numbers no longer count.
  QCOMPARE( canvasLayerNames(), QStringList( { "D", "N", "A", "B", "C" } ) );
  QVERIFY( !panel.isEnabled() );

  // unchecking a panel row hides the layer and unchecks its node
  panel.item( 0 )->setCheckState( Qt::Unchecked );
  QCOMPARE( node( "D" )->checkState( 0 ), Qt::Unchecked );
  QVERIFY( !canvasLayerNames().contains( QStringLiteral( "D" ) ) );
  // The other direction, from the tree to the panel. Events are processed first, so an update the
  // panel has queued is done by the time its row is read.
  node( "N" )->setCheckState( 0, Qt::Unchecked );
  QCoreApplication::processEvents();
  QCOMPARE( panel.rowForLayer( layer( "N" ) )->checkState(), Qt::Unchecked );
}

void TestSkrLegend::layerOrderPanelDrag()
{
  build( QStringLiteral( "A,B,C" ) );
  // Rows can be dragged only while the order is set by hand; otherwise the panel is disabled.
  mLegend->setUpdateDrawingOrder( false );
  mLegend->setDrawingOrder( QList<SkrMapLayer *>() << layer( "A" ) << layer( "B" ) << layer( "C" ) );

  SkrLayerOrder panel( mLegend.get(), nullptr, "theMapLayerOrder" );
  panel.resize( 200, 300 );
  panel.show();
  QVERIFY( QTest::qWaitForWindowExposed( &panel ) );
  panel.refreshLayerList();
  QCOMPARE( panel.count(), 3 );

  // the last row dragged above the first
  const QPoint from = panel.visualItemRect( panel.item( 2 ) ).center();
  // The centre of a row counts as the place before it. The dragged row is the last one, so the
  // rows above it do not shift when it is lifted and the target can be computed beforehand.
  const QPoint to = panel.visualItemRect( panel.item( 0 ) ).center();
  drag( panel.viewport(), from, to );

  QCOMPARE( canvasLayerNames(), QStringList( { "C", "A", "B" } ) );
  // The drop numbers the layers anew from 0 in panel order: C 0, A 1, B 2.
  QCOMPARE( static_cast<SkrLegendLayer *>( node( "C" ) )->drawingOrder(), 0 );
  QCOMPARE( static_cast<SkrLegendLayer *>( node( "B" ) )->drawingOrder(), 2 );
  // the tree itself keeps its order
  QCOMPARE( describe(), QStringLiteral( "A,B,C" ) );
}

// The selection is given in the order in which the nodes are selected, its first name being the
// row that is pressed. "where" names the point on the target row that dragAndDrop() aims at.
void TestSkrLegend::dragAndDrop_data()
{
  QTest::addColumn<QString>( "tree" );
  QTest::addColumn<QStringList>( "selection" );
  QTest::addColumn<QString>( "target" );
  QTest::addColumn<QString>( "where" );
  QTest::addColumn<QString>( "expected" );
  QTest::addColumn<int>( "zOrderSignals" );

  // A is itself lifted, so the nearest remaining node above C is X; A goes after X and B after A,
  // which keeps the selection order.
  QTest::newRow( "before a sibling that follows a lifted one" )
      << "G(X,A,C,B)" << QStringList { "A", "B" } << "C" << "upper" << "G(X,A,B,C)" << 1;
  // With A lifted no member is left above C, so A and then B each become the group's first member,
  // and the order comes out reversed.
  QTest::newRow( "nothing above the place: first in the group" )
      << "G(A,C,B)" << QStringList { "A", "B" } << "C" << "upper" << "G(B,A,C)" << 1;
  QTest::newRow( "into a group: first, reversed" )
      << "A,B,G(X)" << QStringList { "A", "B" } << "G" << "lower" << "G(B,A,X)" << 1;
  QTest::newRow( "after a layer: in selection order" )
      << "A,B,L" << QStringList { "A", "B" } << "L" << "lower" << "L,A,B" << 1;
  // At the top level, a drop before the first node keeps the selection order, unlike the first
  // place in a group.
  QTest::newRow( "before the first top-level node" )
      << "L,A,B" << QStringList { "B", "A" } << "L" << "upper" << "B,A,L" << 1;
  // Needs no target row, since the point is taken from the viewport's height.
  QTest::newRow( "below the last row" )
      << "A,B,C" << QStringList { "A" } << "" << "below" << "B,C,A" << 1;
  // B lies inside the selected G and must not be lifted on its own, or it would end up outside the
  // group.
  QTest::newRow( "group with a member: the member travels along" )
      << "A,G(B,C)" << QStringList { "G", "B" } << "A" << "upper" << "G(B,C),A" << 1;
  // The tree changes, but A and C are both unchecked, so the canvas order does not, and no signal
  // is expected.
  QTest::newRow( "unchecked layers only" )
      << "-A,B,-C" << QStringList { "A" } << "C" << "lower" << "B,C,A" << 0;
  QTest::newRow( "into an embedded group: refused" )
      << "A,E*(X)" << QStringList { "A" } << "E" << "lower" << "A,E(X)" << 0;
  QTest::newRow( "member of an embedded group: not lifted" )
      << "A,E*(X)" << QStringList { "X" } << "A" << "upper" << "A,E(X)" << 0;
  // Only the inside of an embedded group is closed to drops; the place beside it is free.
  QTest::newRow( "before an embedded group: allowed" )
      << "E*(X),A" << QStringList { "A" } << "E" << "upper" << "A,E(X)" << 1;
  // This row and the next fix the border to the pixel: top plus half the height still belongs to
  // the upper half, one pixel more to the lower.
  QTest::newRow( "a group row's exact middle: before the group" )
      << "G(X),A" << QStringList { "A" } << "G" << "middle" << "A,G(X)" << 1;
  QTest::newRow( "one pixel below a group row's middle: into the group" )
      << "G(X),A" << QStringList { "A" } << "G" << "belowMiddle" << "G(A,X)" << 1;
  QTest::newRow( "within the pressed row: no drag" )
      << "A,B" << QStringList { "A" } << "A" << "self" << "A,B" << 0;
}

void TestSkrLegend::dragAndDrop()
{
  QFETCH( QString, tree );
  QFETCH( QStringList, selection );
  QFETCH( QString, target );
  QFETCH( QString, where );
  QFETCH( QString, expected );
  QFETCH( int, zOrderSignals );

  build( tree );
  QWidget *viewport = mLegend->viewport();
  QSignalSpy zOrder( mLegend.get(), &SkrLegend::zOrderChanged );

  const QPoint from = mLegend->visualItemRect( node( selection.first() ) ).center();
  // where the pointer goes, as the rows stand at that moment (lifted rows are hidden)
  auto aim = [&]()
  {
    if ( where == QLatin1String( "below" ) )
      return QPoint( 20, viewport->height() - 5 );
    const QRect r = mLegend->visualItemRect( node( target ) );
    if ( where == QLatin1String( "upper" ) )
      return QPoint( r.center().x(), r.top() + 1 );
    // bottom() of a QRect is the last pixel row inside it, so the point still hits the target.
    if ( where == QLatin1String( "lower" ) )
      return QPoint( r.center().x(), r.bottom() );
    if ( where == QLatin1String( "middle" ) )
      return QPoint( r.center().x(), r.top() + r.height() / 2 );
    if ( where == QLatin1String( "belowMiddle" ) )
      return QPoint( r.center().x(), r.top() + r.height() / 2 + 1 );
    // For "self": a few pixels from the centre, still inside the pressed row.
    return QPoint( r.center().x() + 3, r.center().y() + 1 );
  };
  auto moveTo = [&]( QPoint p )
  {
    QMouseEvent move( QEvent::MouseMove, p, viewport->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
    QApplication::sendEvent( viewport, &move );
  };

  // The press comes before the selection is made, since a plain press can replace whatever was
  // selected.
  QTest::mousePress( viewport, Qt::LeftButton, Qt::NoModifier, from );
  // the selection the drag lifts, in this order
  mLegend->clearSelection();
  for ( const QString &name : qAsConst( selection ) )
    node( name )->setSelected( true );
  // One pixel inside the pressed row, which must not start a drag yet.
  moveTo( from + QPoint( 1, 0 ) );
  QPoint to = aim();
  moveTo( to );
  // The first move leaves the pressed row and lifts the selection, so rows below the lifted ones
  // slide up. In "A,B,L" with A and B lifted, L goes from the third row to the first, and the old
  // point would miss it.
  to = aim();
  moveTo( to );
  QTest::mouseRelease( viewport, Qt::LeftButton, Qt::NoModifier, to );

  QCOMPARE( describe(), expected );
  QCOMPARE( zOrder.count(), zOrderSignals );
  // Hidden rows would mean that lifted nodes were not shown again after the drop, or after a
  // refused one.
  for ( QTreeWidgetItem *item = mLegend->firstTopLevelItem(); item; item = mLegend->nextInTreeWalk( item ) )
    QVERIFY( !item->isHidden() );
  // the canvas follows the tree
  QStringList checkedNames;
  // Both lists must agree in content and order; for "-A,B,-C" each holds B alone.
  for ( const QString &id : mLegend->layerIDs() )
    checkedNames << SkrMapLayerRegistry::instance()->mapLayer( id )->name();
  QCOMPARE( canvasLayerNames(), checkedNames );

  // a later click moves nothing
  QTest::mouseClick( viewport, Qt::LeftButton, Qt::NoModifier, mLegend->visualItemRect( mLegend->topLevelItem( 0 ) ).center() );
  QCOMPARE( describe(), expected );
}

void TestSkrLegend::removal()
{
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();

  // a group goes with all its layers, sub-groups included
  build( QStringLiteral( "A,G(B,H(C),-D)" ) );
  QSignalSpy removed( mLegend.get(), &SkrLegend::itemRemoved );
  QSignalSpy invisible( mLegend.get(), &SkrLegend::invisibleLayerRemoved );
  // The index counts top-level rows, so 1 is G. D is the unchecked layer in it and accounts for
  // the one invisibleLayerRemoved signal.
  mLegend->removeGroup( 1 );
  QCOMPARE( describe(), QStringLiteral( "A" ) );
  QCOMPARE( registry->count(), 1 );
  QCOMPARE( removed.count(), 5 ); // three layers, two groups
  QCOMPARE( invisible.count(), 1 );
  mLegend->removeGroup( 0 ); // a layer row: nothing
  QCOMPARE( registry->count(), 1 );

  // removing a layer keeps the others' check boxes; its group rolls up the rest
  registry->removeAllMapLayers();
  build( QStringLiteral( "G(-B,C,D)" ) );
  QCOMPARE( node( "G" )->checkState( 0 ), Qt::PartiallyChecked );
  // B was the only unchecked member; once it is gone, C and D are both checked and G goes from
  // partial to checked.
  registry->removeMapLayers( QStringList() << layer( "B" )->id() );
  QCoreApplication::processEvents();
  QCOMPARE( node( "C" )->checkState( 0 ), Qt::Checked );
  QCOMPARE( node( "G" )->checkState( 0 ), Qt::Checked );
  QCOMPARE( canvasLayerNames(), QStringList( { "C", "D" } ) );

  // a selection holding a group and one of its members removes each layer once
  registry->removeAllMapLayers();
  QCOMPARE( mLegend->topLevelItemCount(), 0 );
  build( QStringLiteral( "A,G(B,C),E" ) );
  node( "G" )->setSelected( true );
  // C is reached twice, as a selected layer and as a member of the selected G. A is the only layer
  // not covered and must be left alone.
  node( "C" )->setSelected( true );
  node( "E" )->setSelected( true );
  mLegend->removeSelectedLayers();
  QCOMPARE( describe(), QStringLiteral( "A" ) );
  QCOMPARE( registry->count(), 1 );
  QCOMPARE( canvasLayerNames(), QStringList { "A" } );

  // everything
  registry->removeAllMapLayers();
  QCOMPARE( mLegend->topLevelItemCount(), 0 );
  QVERIFY( mCanvas->layers().isEmpty() );
  QCOMPARE( mLegend->iconSize(), QSize( 20, 20 ) );
}

void TestSkrLegend::xmlRoundTrip()
{
  build( QStringLiteral( "-A,G(B,H(C),D),K" ) );
  // A gets a value other than the default for several saved properties at once, so a property lost
  // on the way shows up after reading.
  SkrLegendLayer *a = static_cast<SkrLegendLayer *>( node( "A" ) );
  a->setDrawingOrder( 2 );
  a->setShownInOverview( true );
  a->setShowFeatureCount( true, false );
  new SkrLegendPropertyGroup( a, QStringLiteral( "Properties" ) );
  node( "G" )->setExpanded( false );
  node( "H" )->setExpanded( true );
  node( "C" )->setExpanded( true );
  {
    // saved as partially checked although its members are all checked
    const QSignalBlocker blocker( mLegend.get() );
    node( "H" )->setCheckState( 0, Qt::PartiallyChecked );
  }
  mLegend->setUpdateDrawingOrder( false );
  const QStringList checkedBefore = mLegend->layerIDs();

  QDomDocument doc;
  // The root has to carry this name for the legend to be written; xmlReadingEdgeCases() shows that
  // another root gets nothing.
  doc.appendChild( doc.createElement( QStringLiteral( "skerry" ) ) );
  mLegend->writeProject( doc );
  QDomElement legend = doc.documentElement().firstChildElement( QStringLiteral( "legend" ) );
  QCOMPARE( legend.attribute( QStringLiteral( "updateDrawingOrder" ) ), QStringLiteral( "false" ) );

  // a layer that failed to load is in the file too, between its neighbours
  QDomElement missing = doc.createElement( QStringLiteral( "legendlayer" ) );
  QDomElement fileGroup = doc.createElement( QStringLiteral( "filegroup" ) );
  QDomElement layerFile = doc.createElement( QStringLiteral( "legendlayerfile" ) );
  layerFile.setAttribute( QStringLiteral( "layerid" ), QStringLiteral( "gone_20240101" ) );
  fileGroup.appendChild( layerFile );
  missing.appendChild( fileGroup );
  // Placed before the last child, which is K, so that reading has to skip an unknown layer id and
  // still go on to the next node.
  legend.insertBefore( missing, legend.lastChild() );

  // The file says false. Starting from true makes reading it a real change, which is what the
  // single signal below stands for.
  mLegend->setUpdateDrawingOrder( true );
  // Empties the tree only. The layers stay in the registry, where reading finds them again by id.
  mLegend->clear();
  QSignalSpy checkedSpy( mLegend.get(), &SkrLegend::updateDrawingOrderChecked );
  mLegend->readProject( doc );

  QCOMPARE( describe(), QStringLiteral( "A,G(B,H(C),D),K" ) );
  QVERIFY( !mLegend->updateDrawingOrder() );
  QCOMPARE( checkedSpy.count(), 1 );
  QCOMPARE( checkedSpy.at( 0 ).at( 0 ).toBool(), false );

  a = static_cast<SkrLegendLayer *>( node( "A" ) );
  QCOMPARE( a->checkState( 0 ), Qt::Unchecked );
  QVERIFY( !a->isShownOnCanvas() );
  QCOMPARE( a->drawingOrder(), 2 );
  QVERIFY( a->isShownInOverview() );
  QVERIFY( a->showFeatureCount() );
  // The property group is looked for as the last child, because the symbology rows come before it.
  QCOMPARE( static_cast<SkrLegendItem *>( a->child( a->childCount() - 1 ) )->legendItemKind(), SkrLegendItem::KindPropertyGroup );
  QVERIFY( !node( "G" )->isExpanded() );
  QVERIFY( node( "H" )->isExpanded() );
  QVERIFY( node( "C" )->isExpanded() );
  // Group states are taken as saved and not recomputed: recomputing would make H checked from C,
  // and a partial H would keep G from being checked.
  QCOMPARE( node( "H" )->checkState( 0 ), Qt::PartiallyChecked );
  QCOMPARE( node( "G" )->checkState( 0 ), Qt::Checked );
  QCOMPARE( static_cast<SkrLegendLayer *>( node( "B" ) )->drawingOrder(), -1 );
  QCOMPARE( mLegend->layerIDs(), checkedBefore );
  // the canvas got the set in drawing order: the unnumbered ones first, A unchecked
  QCOMPARE( canvasLayerNames(), QStringList( { "B", "C", "D", "K" } ) );
}

void TestSkrLegend::xmlReadingEdgeCases()
{
  build( QStringLiteral( "A,B" ) );
  const QString idA = layer( "A" )->id();
  const QString idB = layer( "B" )->id();

  // QVERIFY returns from the function it stands in, so a failure here leaves only the lambda; the
  // lines after the call still run.
  auto read = [this]( const QString &legendXml )
  {
    QDomDocument doc;
    QVERIFY( doc.setContent( QStringLiteral( "<skerry>%1</skerry>" ).arg( legendXml ) ) );
    mLegend->readProject( doc );
  };
  // The smallest node the reader accepts, with room for extra attributes on both elements. The
  // three texts go in through one arg() call, so a percent sign inside one of them is not taken
  // for a placeholder.
  auto layerXml = [&]( const QString &id, const QString &attributes, const QString &fileAttributes = QString() )
  {
    return QStringLiteral( "<legendlayer %1><filegroup><legendlayerfile layerid=\"%2\" %3/></filegroup></legendlayer>" )
           .arg( attributes, id, fileAttributes );
  };

  // defaults: drawing order follows the tree, layers checked and shown
  read( QStringLiteral( "<legend>%1%2</legend>" ).arg( layerXml( idA, QString() ),
        layerXml( idB, QStringLiteral( "checked=\"Qt::PartiallyChecked\" drawingOrder=\"x\" showFeatureCount=\"nope\"" ),
                  QStringLiteral( "isInOverview=\" 12abc\"" ) ) ) );
  QVERIFY( mLegend->updateDrawingOrder() );
  QCOMPARE( describe(), QStringLiteral( "A,B" ) );
  QCOMPARE( node( "A" )->checkState( 0 ), Qt::Checked );
  SkrLegendLayer *b = static_cast<SkrLegendLayer *>( node( "B" ) );
  QCOMPARE( b->checkState( 0 ), Qt::Checked );
  QCOMPARE( b->drawingOrder(), 0 );
  QVERIFY( !b->showFeatureCount() );
  QVERIFY( b->isShownInOverview() );

  // one node per layer, even when a file names a layer twice; unknown elements are skipped
  read( QStringLiteral( "<legend><!-- note --><junk/>%1<legendgroup name=\"G\">%1</legendgroup></legend>" ).arg( layerXml( idA, QString() ) ) );
  QCOMPARE( describe(), QStringLiteral( "A,G()" ) );
  mLegend->removeLayer( idA );
  QCOMPARE( describe(), QStringLiteral( "G()" ) );

  // an empty element empties the tree; the layers stay loaded
  read( QStringLiteral( "<legend/>" ) );
  QCOMPARE( mLegend->topLevelItemCount(), 0 );
  QVERIFY( mCanvas->layers().isEmpty() );
  // B has had no node since the previous read, yet its layer is still registered: reading a legend
  // never unloads layers here.
  QVERIFY( SkrMapLayerRegistry::instance()->mapLayer( idB ) );

  // no element at all leaves the tree alone
  build( QStringLiteral( "C" ) );
  // Gives a root without a legend element, which differs from the empty element above: that one
  // clears the tree, this one leaves it.
  read( QString() );
  QCOMPARE( describe(), QStringLiteral( "C" ) );

  // no root to write into: nothing written
  QDomDocument noRoot;
  noRoot.appendChild( noRoot.createElement( QStringLiteral( "other" ) ) );
  mLegend->writeProject( noRoot );
  QVERIFY( noRoot.elementsByTagName( QStringLiteral( "legend" ) ).isEmpty() );
}

void TestSkrLegend::embeddedGroups()
{
  SkrProject *project = SkrProject::instance();
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  const QString dir = mDir.path() + QStringLiteral( "/embed" );
  QVERIFY( QDir().mkpath( dir ) );

  // the other project: group G (layers P, Q unchecked, sub-group named G again holding R),
  // group S that itself refers to a third project
  QStringList ids;
  // These layers are backed by files, since the project written below has to load them again from
  // disk; memory layers keep their features only in the process.
  for ( const QString &name : { QStringLiteral( "P" ), QStringLiteral( "Q" ), QStringLiteral( "R" ) } )
  {
    const QString path = dir + QStringLiteral( "/%1.geojson" ).arg( name.toLower() );
    QString error;
    // One point at (1, 2) and no fields, hence the empty field list and one empty attribute row
    // for the one feature.
    QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GeoJSON" ), name, 1 /* wkbPoint */, 4326,
                                         QList<SkrTestUtils::FieldDef>(), QStringList { QStringLiteral( "POINT(1 2)" ) },
                                         QList<QVariantList> { QVariantList() }, &error ), qPrintable( error ) );
    SkrVectorLayer *l = new SkrVectorLayer( path, name, QStringLiteral( "ogr" ), false );
    QVERIFY( l->isValid() );
    registry->addMapLayers( QList<SkrMapLayer *>() << l );
    ids << l->id();
  }
  {
    SkrLegendGroup *g = new SkrLegendGroup( mLegend.get(), QStringLiteral( "G" ) );
    // Has the name of its parent, to show that looking up a group by name takes the outer one and
    // brings the inner one along.
    SkrLegendGroup *inner = new SkrLegendGroup( g, QStringLiteral( "G" ) );
    for ( const QString &name : { QStringLiteral( "P" ), QStringLiteral( "Q" ) } )
    {
      QTreeWidgetItem *n = node( name );
      mLegend->takeNode( n );
      // The inner group is already there and has to stay last. P goes in at 1 - 1 = 0 and Q at 2 -
      // 1 = 1, which gives P, Q, G.
      g->insertChild( g->childCount() - 1, n );
    }
    QTreeWidgetItem *r = node( QStringLiteral( "R" ) );
    mLegend->takeNode( r );
    inner->addChild( r );
    node( QStringLiteral( "Q" ) )->setCheckState( 0, Qt::Unchecked );
    SkrLegendGroup *s = new SkrLegendGroup( mLegend.get(), QStringLiteral( "S" ) );
    // Marks S as embedded from yet another project; that file is never created, and S is refused
    // below before it could matter.
    s->setEmbeddedProject( dir + QStringLiteral( "/third.skr" ) );
  }
  // An entry about P in the other project, which has to turn up in the current project once P is
  // embedded there.
  project->writeEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ), QStringList { ids.at( 0 ) } );
  const QString other = dir + QStringLiteral( "/other.skr" );
  QVERIFY2( project->write( QFileInfo( other ) ), qPrintable( project->error() ) );
  QCOMPARE( describe(), QStringLiteral( "G(P,Q,G(R)),S()" ) );

  // the current project: a local group named G as well
  registry->removeAllMapLayers();
  project->clear();
  QCOMPARE( mLegend->topLevelItemCount(), 0 );
  // A local group with the name of the one to be embedded, so that mixing up the two would show.
  build( QStringLiteral( "G(L)" ) );

  QVERIFY( !mLegend->insertEmbeddedGroup( QStringLiteral( "S" ), other, nullptr ) ); // embedded there itself
  QVERIFY( !mLegend->insertEmbeddedGroup( QStringLiteral( "nosuch" ), other, nullptr ) );
  // A refused or failed insertion returns null and must leave the tree as it was, with no
  // half-made group in it.
  QVERIFY( !mLegend->insertEmbeddedGroup( QStringLiteral( "G" ), dir + QStringLiteral( "/missing.skr" ), nullptr ) );
  QCOMPARE( describe(), QStringLiteral( "G(L)" ) );

  SkrLegendGroup *embedded = mLegend->insertEmbeddedGroup( QStringLiteral( "G" ), other, nullptr );
  QVERIFY( embedded );
  QCOMPARE( describe(), QStringLiteral( "G(L),G(P,Q,G(R))" ) );
  QVERIFY( embedded->isEmbedded() );
  // Child 2 is the inner G, after P and Q; sub-groups of an embedded group are marked as embedded
  // themselves.
  QVERIFY( mLegend->isEmbeddedGroup( embedded->child( 2 ) ) );
  QVERIFY( mLegend->insideEmbeddedGroup( node( "R" ) ) );
  QVERIFY( embedded->font( 0 ).italic() );
  QCOMPARE( node( "Q" )->checkState( 0 ), Qt::Unchecked );
  // Rolled up from the states saved in the other project: P is checked and Q is not.
  QCOMPARE( embedded->checkState( 0 ), Qt::PartiallyChecked );
  QCOMPARE( project->layerIsEmbedded( layer( "P" )->id() ), other );
  QCOMPARE( project->readListEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ) ), QStringList { ids.at( 0 ) } );
  QCOMPARE( canvasLayerNames(), QStringList( { "L", "P", "R" } ) );

  // written as a reference; the local group of the same name keeps its members
  const QString current = dir + QStringLiteral( "/current.skr" );
  QVERIFY2( project->write( QFileInfo( current ) ), qPrintable( project->error() ) );
  QFile file( current );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  QDomDocument doc;
  QVERIFY( doc.setContent( &file ) );
  const QDomNodeList groups = doc.elementsByTagName( QStringLiteral( "legendgroup" ) );
  // Two elements for three groups: the inner G is not written, because an embedded group is saved
  // as a reference without members.
  QCOMPARE( groups.size(), 2 );
  QCOMPARE( groups.at( 0 ).toElement().attribute( QStringLiteral( "embedded" ) ), QString() );
  QCOMPARE( groups.at( 0 ).childNodes().size(), 1 );
  QCOMPARE( groups.at( 1 ).toElement().attribute( QStringLiteral( "embedded" ) ), QStringLiteral( "1" ) );
  // Stored relative to the project being written; both files are in the same folder.
  QCOMPARE( groups.at( 1 ).toElement().attribute( QStringLiteral( "project" ) ), QStringLiteral( "./other.skr" ) );
  QVERIFY( !groups.at( 1 ).hasChildNodes() );

  // read back: the group is embedded anew, with its states recomputed
  registry->removeAllMapLayers();
  QVERIFY2( project->read( QFileInfo( current ) ), qPrintable( project->error() ) );
  QCOMPARE( describe(), QStringLiteral( "G(L),G(P,Q,G(R))" ) );
  QCOMPARE( mLegend->topLevelItem( 1 )->checkState( 0 ), Qt::PartiallyChecked );
  QVERIFY( !mLegend->isEmbeddedGroup( mLegend->topLevelItem( 0 ) ) );
  QVERIFY( mLegend->isEmbeddedGroup( mLegend->topLevelItem( 1 ) ) );

  // the project's own file is not embedded into it
  QVERIFY( !mLegend->insertEmbeddedGroup( QStringLiteral( "G" ), current, nullptr ) );

  // embedded inside a local group: written there as a bare reference, read back there
  mLegend->removeGroup( 1 );
  QCOMPARE( describe(), QStringLiteral( "G(L)" ) );
  // The same embedding, this time below a local parent, which is written with its members while
  // the embedded child is written without.
  QVERIFY( mLegend->insertEmbeddedGroup( QStringLiteral( "G" ), other, mLegend->topLevelItem( 0 ) ) );
  QCOMPARE( describe(), QStringLiteral( "G(L,G(P,Q,G(R)))" ) );
  QVERIFY2( project->write( QFileInfo( current ) ), qPrintable( project->error() ) );
  registry->removeAllMapLayers();
  QCOMPARE( mLegend->topLevelItemCount(), 0 );
  QVERIFY2( project->read( QFileInfo( current ) ), qPrintable( project->error() ) );
  QCOMPARE( describe(), QStringLiteral( "G(L,G(P,Q,G(R)))" ) );
  QTreeWidgetItem *outer = mLegend->topLevelItem( 0 );
  QVERIFY( !mLegend->isEmbeddedGroup( outer ) );
  // Child 0 is the local layer L, child 1 the embedded group, so one parent holds both kinds and
  // the marks must not spread from one to the other.
  QVERIFY( mLegend->isEmbeddedGroup( outer->child( 1 ) ) );
  QVERIFY( mLegend->insideEmbeddedGroup( outer->child( 1 )->child( 0 ) ) );
  QVERIFY( !mLegend->insideEmbeddedGroup( outer->child( 0 ) ) );
  QCOMPARE( canvasLayerNames(), QStringList( { "L", "P", "R" } ) );
}

void TestSkrLegend::legendInterface_data()
{
  QTest::addColumn<int>( "index" );
  QTest::addColumn<bool>( "hasGroup" );
  QTest::addColumn<bool>( "visible" );

  // tree: A, G (C, H (D, -E)), B, K (F)
  QTest::newRow( "-1" ) << -1 << false << false;
  QTest::newRow( "layer" ) << 0 << false << false;
  // Visible means fully checked: E is off, so H and with it G are partial and G counts as not
  // visible.
  QTest::newRow( "partially checked group" ) << 1 << true << false;
  QTest::newRow( "second layer" ) << 2 << false << false;
  QTest::newRow( "checked group" ) << 3 << true << true;
  // The tree has four top-level rows, 0 to 3. An index outside them answers false instead of
  // failing.
  QTest::newRow( "past the end" ) << 4 << false << false;
}

void TestSkrLegend::legendInterface()
{
  QFETCH( int, index );
  QFETCH( bool, hasGroup );
  QFETCH( bool, visible );

  build( QStringLiteral( "A,G(C,H(D,-E)),B,K(F)" ) );
  SkrAppLegendInterface iface( mLegend.get() );
  QCOMPARE( iface.hasGroupAt( index ), hasGroup );
  QCOMPARE( iface.isGroupVisibleAt( index ), visible );

  QCOMPARE( iface.groupNames(), QStringList( { "G", "H", "K" } ) );
  const auto membership = iface.groupLayerMembership();
  const auto id = [this]( const char *name ) { return layer( QString::fromLatin1( name ) )->id(); };
  QList< QPair< QString, QList<QString> > > expected;
  // Groups are listed level by level: H appears by name among the members of G and gets its own
  // entry only after the whole top level. A layer outside any group gets an entry with an empty
  // group name.
  expected << qMakePair( QString(), QList<QString> { id( "A" ) } )
           << qMakePair( QStringLiteral( "G" ), QList<QString> { id( "C" ), QStringLiteral( "H" ) } )
           << qMakePair( QString(), QList<QString> { id( "B" ) } )
           << qMakePair( QStringLiteral( "K" ), QList<QString> { id( "F" ) } )
           << qMakePair( QStringLiteral( "H" ), QList<QString> { id( "D" ), id( "E" ) } );
  QCOMPARE( membership, expected );
  QCOMPARE( iface.mapLayers().size(), 6 );
}

void TestSkrLegend::legendInterfaceChanges()
{
  build( QStringLiteral( "A,G(C),B" ) );
  SkrAppLegendInterface iface( mLegend.get() );
  QSignalSpy relations( &iface, &SkrLegendInterface::groupRelationsChanged );
  QSignalSpy added( &iface, &SkrLegendInterface::itemAdded );
  QSignalSpy indexChanged( &iface, &SkrLegendInterface::groupIndexChanged );

  // moving to a layer row does nothing; to a group, the layer comes first
  iface.moveLayer( layer( "B" ), 0 );
  QCOMPARE( describe(), QStringLiteral( "A,G(C),B" ) );
  QCOMPARE( relations.count(), 0 );
  iface.moveLayer( layer( "B" ), 1 );
  QCOMPARE( describe(), QStringLiteral( "A,G(B,C)" ) );
  // The signal comes twice for this one move.
  QCOMPARE( relations.count(), 2 );

  // a parent index that is a layer: placed after the current node, or last without one
  mLegend->setCurrentItem( node( "A" ) );
  // Row 0 is a layer and cannot be the parent, so the new group goes after the current node A,
  // into row 1.
  QCOMPARE( iface.addGroup( QStringLiteral( "N" ), true, 0 ), 1 );
  QCOMPARE( describe(), QStringLiteral( "A,N(),G(B,C)" ) );
  QCOMPARE( added.count(), 1 );
  mLegend->setCurrentItem( nullptr );
  QCOMPARE( iface.addGroup( QStringLiteral( "M" ), true, 0 ), 3 );
  // Row 2 is G by now. The result is the row inside that parent, 2 after B and C, not a top-level
  // row.
  QCOMPARE( iface.addGroup( QStringLiteral( "Sub" ), true, 2 ), 2 );
  QCOMPARE( describe(), QStringLiteral( "A,N(),G(B,C,Sub()),M()" ) );
  QCOMPARE( mLegend->currentItem()->text( 0 ), QStringLiteral( "Sub" ) );

  // expanding a layer row unfolds its symbology rows
  QTreeWidgetItem *a = node( "A" );
  QVERIFY( a->childCount() > 0 );
  iface.setGroupExpanded( 0, true );
  QVERIFY( iface.isGroupExpandedAt( 0 ) );
  iface.setGroupExpanded( 0, false );
  QVERIFY( !iface.isGroupExpandedAt( 0 ) );
  // A row that does not exist is ignored when set and reads as not expanded.
  iface.setGroupExpanded( 9, true );
  QVERIFY( !iface.isGroupExpandedAt( 9 ) );

  // visibility of a group reaches its members and the canvas
  iface.setGroupVisible( 2, false );
  QVERIFY( !iface.isLayerChecked( layer( "B" ) ) );
  QVERIFY( !canvasLayerNames().contains( QStringLiteral( "C" ) ) );
  // C is shown again while B stays hidden, so G is only partially checked and does not count as
  // visible.
  iface.setLayerVisible( layer( "C" ), true );
  QVERIFY( iface.isLayerChecked( layer( "C" ) ) );
  QVERIFY( !iface.isGroupVisibleAt( 2 ) );

  // a dragged top-level group reports its new row
  mLegend->moveItem( static_cast<SkrLegendItem *>( mLegend->topLevelItem( 2 ) ), nullptr );
  QCOMPARE( indexChanged.count(), 1 );
  QCOMPARE( indexChanged.at( 0 ).at( 0 ).toInt(), 2 );
  QCOMPARE( indexChanged.at( 0 ).at( 1 ).toInt(), 0 );

  // removal of a group through the interface
  QSignalSpy removed( &iface, &SkrLegendInterface::itemRemoved );
  const int before = SkrMapLayerRegistry::instance()->count();
  iface.removeGroup( 0 );
  // Row 0 is G, and its layers B and C leave the registry with it.
  QCOMPARE( SkrMapLayerRegistry::instance()->count(), before - 2 );
  QVERIFY( removed.count() >= 2 );
}

void TestSkrLegend::featureCounts()
{
  // Large enough that a count aborted at feature 60 differs clearly from a finished one.
  SkrVectorLayer *l = addPointLayer( QStringLiteral( "P" ), 120 );
  auto stats = std::make_shared<CountingRenderer::Stats>();
  l->setRendererV2( new CountingRenderer( stats ) );
  SkrLegendLayer *n = mLegend->legendLayerForLayer( l );
  // The renderer was exchanged after the node had been made, so the rows are rebuilt to show the
  // new renderer's single symbol.
  mLegend->refreshLayerSymbology( l->id() );
  QCOMPARE( n->child( 0 )->text( 0 ), QStringLiteral( "all" ) );

  n->setShowFeatureCount( true );
  QCOMPARE( n->childCount(), 1 );
  QCOMPARE( n->child( 0 )->text( 0 ), QStringLiteral( "all [120]" ) );
  // One start and one stop: the features are counted in a single pass, and the renderer is closed
  // after it.
  QCOMPARE( stats->starts, 1 );
  QCOMPARE( stats->stops, 1 );

  // aborted: rows without counts, the flag stays, the renderer was stopped all the same
  stats->features = 0;
  stats->abortAt = 60;
  mLegend->refreshLayerSymbology( l->id() );
  QCOMPARE( n->child( 0 )->text( 0 ), QStringLiteral( "all" ) );
  QVERIFY( n->showFeatureCount() );
  QCOMPARE( stats->starts, 2 );
  QCOMPARE( stats->stops, 2 );
  // Only fewer than 120 is asked for, not exactly 60, so the counting code is free to look at the
  // dialog at intervals.
  QVERIFY( stats->features < 120 );

  // switched off: rows without counts and without counting
  stats->abortAt = -1;
  stats->features = 0;
  n->setShowFeatureCount( false );
  QCOMPARE( n->child( 0 )->text( 0 ), QStringLiteral( "all" ) );
  QCOMPARE( stats->features, 0 );

  // the layer's menu entries; commands of a main window that is not there are disabled
  QMenu menu;
  n->addLayerMenuEntries( &menu );
  QStringList texts;
  QAction *countEntry = nullptr;
  QAction *removeEntry = nullptr;
  for ( QAction *a : menu.actions() )
  {
    // Separators are actions as well and would add empty texts to the list.
    if ( a->isSeparator() )
      continue;
    texts << a->text();
    if ( a->text() == QLatin1String( "Show Feature Count" ) )
      countEntry = a;
    if ( a->text() == QLatin1String( "&Remove" ) )
      removeEntry = a;
  }
  // Fixes the order as well as the texts. An ampersand marks the shortcut letter and belongs to
  // the text.
  QCOMPARE( texts, QStringList( { "&Zoom to Layer Extent", "&Show in Overview", "&Remove", "&Set Layer CRS",
                                  "Set &Project CRS from Layer", "&Open Attribute Table", "Save As...",
                                  "Save Selection As...", "Show Feature Count", "&Properties" } ) );
  QVERIFY( !removeEntry->isEnabled() );
  QVERIFY( countEntry && !countEntry->isChecked() );
  // Triggering flips the check mark and has the same effect as setShowFeatureCount( true ), with a
  // full count since abortAt is -1 again.
  countEntry->trigger();
  QVERIFY( n->showFeatureCount() );
  QCOMPARE( n->child( 0 )->text( 0 ), QStringLiteral( "all [120]" ) );
  n->setShowFeatureCount( false );

  // the stock renderer counts per class through its legend symbols
  l->setRendererV2( SkrFeatureRendererV2::defaultRenderer( Skerry::Point ) );
  n->setShowFeatureCount( true );
  // Only the ending is compared, as the label before it comes from the stock renderer.
  QVERIFY( n->child( 0 )->text( 0 ).endsWith( QStringLiteral( "[120]" ) ) );
}

bool TestSkrLegend::editorOpen() const
{
  // Qt's item views create their editors as children of the viewport.
  const QList<QLineEdit *> editors = mLegend->viewport()->findChildren<QLineEdit *>();
  for ( QLineEdit *editor : editors )
  {
    // A closed editor may exist until Qt gets round to deleting it, so being there is not enough.
    if ( editor->isVisible() )
      return true;
  }
  return false;
}

// The point (0, 0) from addPointLayer() stays in the layer and is part of the new extent. An
// unknown name ends only this helper with a failure, not the calling test.
void TestSkrLegend::addPoints( const QString &name, const QStringList &points )
{
  SkrVectorLayer *l = qobject_cast<SkrVectorLayer *>( layer( name ) );
  QVERIFY( l );
  SkrFeatureList list;
  for ( const QString &p : points )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1)" ).arg( p ) ) );
    f.addAttribute( 0, 0 );
    list << f;
  }
  QVERIFY( l->dataProvider()->addFeatures( list ) );
  l->updateExtents();
}

void TestSkrLegend::newGroups_data()
{
  QTest::addColumn<QString>( "tree" );
  QTest::addColumn<QString>( "current" );
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<QString>( "expected" );
  QTest::addColumn<QString>( "newName" );

  // Holds both kinds of numbered name, to show that they are counted apart: the next top-level
  // group is group3, the next one inside X is sub-group2.
  const QString numbered = QStringLiteral( "group1(),group2(),X(sub-group1())" );
  QTest::newRow( "numbered top-level group" ) << numbered << "" << ""
      << "group1(),group2(),X(sub-group1()),group3()" << "group3";
  QTest::newRow( "numbered sub-group" ) << numbered << "X" << ""
      << "group1(),group2(),X(sub-group1(),sub-group2())" << "sub-group2";
  QTest::newRow( "after a layer inside a group" ) << "G(A,B)" << "A" << "N" << "G(A,N(),B)" << "N";
  QTest::newRow( "after a top-level layer" ) << "A,B" << "A" << "N" << "A,N(),B" << "N";
  // Nothing may be added inside an embedded group, so the new group goes beside it instead of
  // after X.
  QTest::newRow( "member of an embedded group: after that group" ) << "E*(X),A" << "X" << "N" << "E(X),N(),A" << "N";
  // The group ends up at the top level, and so it gets a top-level name rather than a sub-group
  // name.
  QTest::newRow( "embedded group: no sub-group in it" ) << "E*(X)" << "E" << "" << "E(X),group1()" << "group1";
}

void TestSkrLegend::newGroups()
{
  QFETCH( QString, tree );
  QFETCH( QString, current );
  QFETCH( QString, name );
  QFETCH( QString, expected );
  QFETCH( QString, newName );

  build( tree );
  if ( !current.isEmpty() )
    mLegend->setCurrentItem( node( current ) );
  QSignalSpy added( mLegend.get(), &SkrLegend::itemAdded );
  QSignalSpy moved( mLegend.get(), &SkrLegend::itemMoved );

  const int row = mLegend->addGroupToCurrentItem( name );

  QCOMPARE( describe(), expected );
  QTreeWidgetItem *group = mLegend->currentItem();
  QVERIFY( dynamic_cast<SkrLegendGroup *>( group ) );
  QCOMPARE( group->text( 0 ), newName );
  QCOMPARE( group->checkState( 0 ), Qt::Checked );
  QVERIFY( group->isExpanded() );
  // The row returned counts within the group's own parent, which is the top level only when it has
  // none.
  QCOMPARE( row, group->parent() ? group->parent()->indexOfChild( group ) : mLegend->indexOfTopLevelItem( group ) );
  QCOMPARE( added.count(), 1 );
  // Making a group is reported as an addition only, even when it lands in the middle of the tree.
  QCOMPARE( moved.count(), 0 );
  // a group named by the tree is offered for renaming at once
  QCOMPARE( editorOpen(), name.isEmpty() );
}

void TestSkrLegend::groupSelectedAndTopLevel()
{
  build( QStringLiteral( "A,L1,L2" ) );
  node( "L1" )->setSelected( true );
  node( "L2" )->setSelected( true );
  QSignalSpy added( mLegend.get(), &SkrLegend::itemAdded );
  QSignalSpy moved( mLegend.get(), &SkrLegend::itemMoved );
  QSignalSpy movedGroup( mLegend.get(), &SkrLegend::itemMovedGroup );

  mLegend->groupSelectedLayers();
  // L1 and then L2 each become the new group's first member, so they end up in reverse. The group
  // accounts for the one addition, the two layers for the two moves.
  QCOMPARE( describe(), QStringLiteral( "A,group1(L2,L1)" ) );
  QCOMPARE( added.count(), 1 );
  QCOMPARE( moved.count(), 2 );
  QCOMPARE( movedGroup.count(), 0 );
  QVERIFY( editorOpen() );
  QCOMPARE( canvasLayerNames(), QStringList( { "A", "L2", "L1" } ) );

  // inside a group the new group is a sub-group of it
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  build( QStringLiteral( "G(A,B,C),E*(X)" ) );
  node( "A" )->setSelected( true );
  node( "C" )->setSelected( true );
  mLegend->groupSelectedLayers();
  // A and C leave G and return one level deeper, again reversed, in a group placed after the
  // remaining member B.
  QCOMPARE( describe(), QStringLiteral( "G(B,sub-group1(C,A)),E(X)" ) );

  // out of a group to the end of the top level; not out of an embedded group
  mLegend->clearSelection();
  mLegend->setCurrentItem( node( "B" ) );
  mLegend->makeToTopLevelItem();
  QCOMPARE( describe(), QStringLiteral( "G(sub-group1(C,A)),E(X),B" ) );
  mLegend->setCurrentItem( node( "X" ) );
  mLegend->makeToTopLevelItem();
  // X is inside an embedded group, so the command leaves the tree as it was.
  QCOMPARE( describe(), QStringLiteral( "G(sub-group1(C,A)),E(X),B" ) );

  // a collapsed group keeps its expanded sub-group when moved into another group
  mLegend->setCurrentItem( node( "B" ) );
  mLegend->addGroup( QStringLiteral( "T" ) );
  QTreeWidgetItem *g = node( "G" );
  // Opposite states for the outer and inner group. Qt keeps expansion in the view and loses it
  // when a node is taken out, so a move has to restore it for the whole branch.
  g->setExpanded( false );
  node( "sub-group1" )->setExpanded( true );
  mLegend->moveItemIntoGroup( static_cast<SkrLegendItem *>( g ), static_cast<SkrLegendItem *>( node( "T" ) ) );
  QCOMPARE( describe(), QStringLiteral( "E(X),B,T(G(sub-group1(C,A)))" ) );
  QVERIFY( !node( "G" )->isExpanded() );
  QVERIFY( node( "sub-group1" )->isExpanded() );
}

void TestSkrLegend::zoomToLayerOrGroup_data()
{
  QTest::addColumn<QString>( "current" );
  QTest::addColumn<bool>( "zooms" );
  QTest::addColumn<double>( "centerX" );
  QTest::addColumn<double>( "centerY" );
  QTest::addColumn<double>( "width" );
  QTest::addColumn<double>( "height" );

  // W spans 100 by 50 about (0, 0); V spans (0, 0) to (210, 110)
  QTest::newRow( "layer" ) << "W" << true << 0.0 << 0.0 << 105.0 << 52.5;
  // The union reaches from (-50, -25) to (210, 110), so it is 260 by 135 with its centre at (80,
  // 42.5); times 1.05 that is 273 by 141.75.
  QTest::newRow( "group with layers in sub-groups" ) << "G" << true << 80.0 << 42.5 << 273.0 << 141.75;
  QTest::newRow( "group without layers" ) << "E" << false << 0.0 << 0.0 << 0.0 << 0.0;
  // The trailing slash is this test's own mark for the first child row of the node.
  QTest::newRow( "symbology row" ) << "W/" << false << 0.0 << 0.0 << 0.0 << 0.0;
  QTest::newRow( "nothing current" ) << "" << false << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestSkrLegend::zoomToLayerOrGroup()
{
  QFETCH( QString, current );
  QFETCH( bool, zooms );
  QFETCH( double, centerX );
  QFETCH( double, centerY );
  QFETCH( double, width );
  QFETCH( double, height );

  build( QStringLiteral( "G(H(W),K(V)),E()" ) );
  addPoints( QStringLiteral( "W" ), { QStringLiteral( "-50 -25" ), QStringLiteral( "50 25" ) } );
  addPoints( QStringLiteral( "V" ), { QStringLiteral( "200 100" ), QStringLiteral( "210 110" ) } );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  // Far from the data, so any zoom shows. The extent is read back afterwards because the canvas
  // may adjust it to its own shape.
  mCanvas->setExtent( SkrRectangle( 1000, 1000, 1300, 1200 ) );
  const SkrRectangle before = mCanvas->extent();

  if ( current.endsWith( '/' ) )
  {
    QTreeWidgetItem *n = node( current.chopped( 1 ) );
    QVERIFY( n->childCount() > 0 );
    mLegend->setCurrentItem( n->child( 0 ) );
  }
  else if ( !current.isEmpty() )
    mLegend->setCurrentItem( node( current ) );
  else
    mLegend->setCurrentItem( nullptr );

  mLegend->legendLayerZoom();
  const SkrRectangle after = mCanvas->extent();
  if ( !zooms )
  {
    // Compared exactly: where no zoom is due, the extent must not be set again even to nearly the
    // same value.
    QCOMPARE( after, before );
    return;
  }
  // the canvas widens one side to its own shape; the other fits exactly
  QVERIFY2( qAbs( after.center().x() - centerX ) < 1e-6 && qAbs( after.center().y() - centerY ) < 1e-6,
            qPrintable( after.toString() ) );
  // Neither side may be smaller than the wanted extent, and at least one must match it. On a
  // canvas of 300 by 200, the 105 by 52.5 extent keeps its width and grows to a height of 70.
  QVERIFY2( after.width() >= width - 1e-6 && after.height() >= height - 1e-6, qPrintable( after.toString() ) );
  QVERIFY2( qAbs( after.width() - width ) < 1e-6 || qAbs( after.height() - height ) < 1e-6, qPrintable( after.toString() ) );
}

void TestSkrLegend::overviewFlagsAndExpansion()
{
  build( QStringLiteral( "A,G(B,H(C))" ) );
  SkrMapOverviewCanvas overview( nullptr, mCanvas.get() );
  mCanvas->enableOverviewMode( &overview );
  const QString a = layer( "A" )->id();
  const QString b = layer( "B" )->id();
  const QString c = layer( "C" )->id();
  auto inOverview = [&]()
  {
    // Sorted, because only which layers are shown is tested here, not their order.
    QStringList ids = overview.layerSet();
    ids.sort();
    return ids;
  };
  auto sorted = []( QStringList ids ) { ids.sort(); return ids; };

  mLegend->setOverviewForAllLayers( true );
  QCOMPARE( inOverview(), sorted( { a, b, c } ) );

  // the current layer's flag toggles; twice restores it
  mLegend->setCurrentItem( node( "B" ) );
  mLegend->legendLayerShowInOverview();
  QVERIFY( !static_cast<SkrLegendLayer *>( node( "B" ) )->isShownInOverview() );
  QCOMPARE( inOverview(), sorted( { a, c } ) );
  mLegend->legendLayerShowInOverview();
  QCOMPARE( inOverview(), sorted( { a, b, c } ) );
  // a group current: nothing
  mLegend->setCurrentItem( node( "G" ) );
  mLegend->legendLayerShowInOverview();
  QCOMPARE( inOverview(), sorted( { a, b, c } ) );

  mLegend->setOverviewForAllLayers( false );
  QVERIFY( inOverview().isEmpty() );

  // every node, symbology rows included
  mLegend->collapseAll();
  for ( QTreeWidgetItem *item = mLegend->firstTopLevelItem(); item; item = mLegend->nextInTreeWalk( item ) )
    QVERIFY( !item->isExpanded() );
  mLegend->expandAll();
  for ( QTreeWidgetItem *item = mLegend->firstTopLevelItem(); item; item = mLegend->nextInTreeWalk( item ) )
  {
    // A row without children has nothing to unfold, so its flag is not looked at.
    if ( item->childCount() > 0 )
      QVERIFY2( item->isExpanded(), qPrintable( item->text( 0 ) ) );
  }
}

void TestSkrLegend::rasterNodeAndCommands()
{
  // 20 by 10 cells of 2 units
  const QString tif = mDir.filePath( QStringLiteral( "r.tif" ) );
  // A GDAL geotransform: the upper left corner is at (0, 20), cells are 2 units wide and 2 high
  // with rows running downwards, so the raster covers x from 0 to 40 and y from 0 to 20.
  const double gt[6] = { 0, 2, 0, 20, 0, -2 };
  QVERIFY( SkrTestUtils::writeRaster( tif, 20, 10, 1, 1 /* GDT_Byte */, []( int, int x, int ) { return double( x ); }, gt, 4326 ) );
  addPointLayer( QStringLiteral( "V" ) );
  SkrRasterLayer *raster = new SkrRasterLayer( tif, QStringLiteral( "R" ) );
  QVERIFY( raster->isValid() );
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << raster );

  // a new raster node ends collapsed, a vector node expanded; rows from the raster legend
  SkrLegendLayer *n = mLegend->legendLayerForLayer( raster );
  QVERIFY( n );
  QVERIFY( !n->isExpanded() );
  QVERIFY( node( "V" )->isExpanded() );
  const QList<QPair<QString, QColor> > legendItems = raster->legendSymbologyItems();
  QCOMPARE( n->childCount(), legendItems.size() );
  for ( int i = 0; i < legendItems.size(); ++i )
    QCOMPARE( n->child( i )->text( 0 ), legendItems.at( i ).first );
  QVERIFY( !n->icon( 0 ).isNull() );

  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  // About one unit per pixel on a canvas 300 pixels wide, clearly different from the 2 expected
  // after zooming.
  mCanvas->setExtent( SkrRectangle( 0, 0, 300, 200 ) );
  const double unitsBefore = mCanvas->mapUnitsPerPixel();
  QVERIFY( unitsBefore > 0 );

  // with a symbology row or a vector layer current nothing happens
  if ( n->childCount() > 0 )
  {
    mLegend->setCurrentItem( n->child( 0 ) );
    mLegend->legendLayerZoomNative();
    QCOMPARE( mCanvas->mapUnitsPerPixel(), unitsBefore );
  }
  mLegend->setCurrentItem( node( "V" ) );
  mLegend->legendLayerZoomNative();
  QCOMPARE( mCanvas->mapUnitsPerPixel(), unitsBefore );

  // one cell per screen pixel
  mLegend->setCurrentItem( n );
  mLegend->legendLayerZoomNative();
  // The cells are 2 units wide, so one cell per pixel means 2 map units per pixel.
  QVERIFY2( qAbs( mCanvas->mapUnitsPerPixel() - 2.0 ) < 1e-6, qPrintable( QString::number( mCanvas->mapUnitsPerPixel() ) ) );

  // pseudo-colour without enhancement becomes grey with a minimum-maximum stretch
  raster->setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
  raster->setContrastEnhancementAlgorithm( QStringLiteral( "NoEnhancement" ) );
  // Works on the current layer, which is still the raster node set above.
  mLegend->legendLayerStretchUsingCurrentExtent();
  QCOMPARE( raster->drawingStyle(), SkrRasterLayer::SingleBandGray );
  QCOMPARE( raster->contrastEnhancementAlgorithmAsString(), QStringLiteral( "StretchToMinimumMaximum" ) );
  // The node is looked up again, so the check does not depend on the old pointer outliving the
  // rebuilt rows.
  QVERIFY( mLegend->legendLayerForLayer( raster )->isExpanded() );
}

void TestSkrLegend::mousePresses()
{
  build( QStringLiteral( "A,G(B)" ) );
  QWidget *viewport = mLegend->viewport();
  QList<QTreeWidgetItem *> menu;
  // Collects the node sent with each request, null included, so that the checks can tell whether
  // and for what a menu was asked.
  connect( mLegend.get(), &SkrLegend::contextMenuRequested, this, [&menu]( QTreeWidgetItem *item, const QPoint & ) { menu << item; } );
  QSignalSpy doubleClick( mLegend.get(), &SkrLegend::doubleClickActionRequested );
  QTreeWidgetItem *g = node( "G" );
  const QPoint onG = mLegend->visualItemRect( g ).center();
  // Makes sure the first right press meets a node that is not current.
  mLegend->setCurrentItem( node( "A" ) );

  // a right press on a node that is not current only makes it current
  QTest::mousePress( viewport, Qt::RightButton, Qt::NoModifier, onG );
  QTest::mouseRelease( viewport, Qt::RightButton, Qt::NoModifier, onG );
  QCOMPARE( menu.count(), 0 );
  QCOMPARE( mLegend->currentItem(), g );

  // on the current node the menu is asked for
  QTest::mousePress( viewport, Qt::RightButton, Qt::NoModifier, onG );
  QTest::mouseRelease( viewport, Qt::RightButton, Qt::NoModifier, onG );
  QCOMPARE( menu.count(), 1 );
  QCOMPARE( menu.at( 0 ), g );

  // on empty space the current node is cleared first
  const QPoint empty( 20, viewport->height() - 5 );
  // Confirms that the rows leave this point free; otherwise the press below would test something
  // else.
  QVERIFY( !mLegend->itemAt( empty ) );
  QTest::mousePress( viewport, Qt::RightButton, Qt::NoModifier, empty );
  QTest::mouseRelease( viewport, Qt::RightButton, Qt::NoModifier, empty );
  QCOMPARE( menu.count(), 2 );
  QCOMPARE( menu.at( 1 ), nullptr );
  QVERIFY( !mLegend->currentItem() );

  // a double click neither folds a group nor edits it; the main window decides what it does
  QVERIFY( g->isExpanded() );
  QTest::mouseDClick( viewport, Qt::LeftButton, Qt::NoModifier, onG );
  QVERIFY( doubleClick.count() >= 1 );
  QVERIFY( g->isExpanded() );
  QVERIFY( !editorOpen() );
}

void TestSkrLegend::contextMenu_data()
{
  QTest::addColumn<QString>( "tree" );
  QTest::addColumn<QString>( "item" );
  QTest::addColumn<QStringList>( "selection" );
  QTest::addColumn<QStringList>( "present" );
  QTest::addColumn<QStringList>( "absent" );

  QTest::newRow( "layer in a group" ) << "G(A,B)" << "A" << QStringList { "A" }
      << QStringList { "&Zoom to Layer Extent", "&Make to Toplevel Item", "Re&name" }
      << QStringList { "&Group Selected", "Zoom to Group" };
  QTest::newRow( "top-level layer" ) << "A,B" << "A" << QStringList { "A" }
      << QStringList { "Re&name" } << QStringList { "&Make to Toplevel Item" };
  // Such a layer can be zoomed to, but commands that would change the embedded group's structure
  // or names are left out.
  QTest::newRow( "layer in an embedded group" ) << "E*(A,B)" << "A" << QStringList { "A" }
      << QStringList { "&Zoom to Layer Extent" } << QStringList { "&Make to Toplevel Item", "Re&name" };
  QTest::newRow( "embedded group" ) << "E*(A)" << "E" << QStringList { "E" }
      << QStringList { "Zoom to Group", "&Remove", "&Set Group CRS" } << QStringList { "Re&name" };
  // Grouping is offered only when more than one layer is selected; the first row, with one, lists
  // it as absent.
  QTest::newRow( "two layers selected" ) << "A,B" << "A" << QStringList { "A", "B" }
      << QStringList { "&Group Selected" } << QStringList { "Zoom to Group" };
  QTest::newRow( "empty space" ) << "A,G(B)" << "" << QStringList()
      << QStringList() << QStringList { "Re&name", "&Group Selected", "Zoom to Group", "&Zoom to Layer Extent" };
}

void TestSkrLegend::contextMenu()
{
  QFETCH( QString, tree );
  QFETCH( QString, item );
  QFETCH( QStringList, selection );
  QFETCH( QStringList, present );
  QFETCH( QStringList, absent );

  build( tree );
  QTreeWidgetItem *target = item.isEmpty() ? nullptr : node( item );
  mLegend->setCurrentItem( target );
  // Making a node current can select it too, so the selection is cleared and set anew from the
  // table.
  mLegend->clearSelection();
  for ( const QString &name : qAsConst( selection ) )
    node( name )->setSelected( true );

  std::unique_ptr<QMenu> menu( SkrLegendMenu::build( mLegend.get(), target, nullptr ) );
  QStringList texts;
  QAction *order = nullptr;
  for ( QAction *a : menu->actions() )
  {
    if ( a->isSeparator() )
      continue;
    texts << a->text();
    if ( a->text() == QLatin1String( "&Update Drawing Order" ) )
      order = a;
  }
  for ( const QString &text : qAsConst( present ) )
    QVERIFY2( texts.contains( text ), qPrintable( text + QStringLiteral( " missing from " ) + texts.join( '|' ) ) );
  for ( const QString &text : qAsConst( absent ) )
    QVERIFY2( !texts.contains( text ), qPrintable( text + QStringLiteral( " in " ) + texts.join( '|' ) ) );
  // without a main window there is no style to copy
  QVERIFY( !texts.contains( QStringLiteral( "Copy Style" ) ) );
  // These four entries close the menu in each case, empty space included.
  QCOMPARE( texts.mid( texts.size() - 4 ), QStringList( { "&Add New Group", "&Expand All", "&Collapse All", "&Update Drawing Order" } ) );
  if ( target && target->parent() && !mLegend->insideEmbeddedGroup( target ) && dynamic_cast<SkrLegendLayer *>( target ) )
    QCOMPARE( texts.indexOf( QStringLiteral( "&Make to Toplevel Item" ) ) + 1, texts.indexOf( QStringLiteral( "Re&name" ) ) );

  // the drawing-order entry shows the mode and switches it
  QVERIFY( order->isCheckable() );
  QVERIFY( order->isChecked() );
  order->trigger();
  QVERIFY( !mLegend->updateDrawingOrder() );

  // a new group from the menu: numbered, after the node pressed on, or last on empty space
  menu.reset( SkrLegendMenu::build( mLegend.get(), target, nullptr ) );
  for ( QAction *a : menu->actions() )
  {
    if ( a->text() == QLatin1String( "&Add New Group" ) )
      a->trigger();
  }
  QTreeWidgetItem *group = mLegend->currentItem();
  QVERIFY( dynamic_cast<SkrLegendGroup *>( group ) );
  QVERIFY( group->text( 0 ).contains( QStringLiteral( "group" ) ) );
  if ( !target )
    QCOMPARE( mLegend->topLevelItem( mLegend->topLevelItemCount() - 1 ), group );
}

void TestSkrLegend::layerOrderPanelDragCases_data()
{
  QTest::addColumn<QStringList>( "selection" );
  QTest::addColumn<QString>( "target" );
  QTest::addColumn<QStringList>( "expected" );

  // rows A to E; the first selected row is the one pressed on
  QTest::newRow( "three rows apart onto the first" ) << QStringList { "E", "B", "D" } << "A"
      << QStringList { "B", "D", "E", "A", "C" };
  // Without A the rows are B, C, D, E, and a drop on the centre of D inserts before D.
  QTest::newRow( "onto a middle row" ) << QStringList { "A" } << "D" << QStringList { "B", "C", "A", "D", "E" };
  QTest::newRow( "below the last row" ) << QStringList { "A", "C" } << "below" << QStringList { "B", "D", "E", "A", "C" };
  // The point lies above the viewport, with a negative y; it counts as the place before the first
  // row.
  QTest::newRow( "above the list" ) << QStringList { "D" } << "above" << QStringList { "D", "A", "B", "C", "E" };
  QTest::newRow( "within the pressed row" ) << QStringList { "C" } << "self" << QStringList { "A", "B", "C", "D", "E" };
}

void TestSkrLegend::layerOrderPanelDragCases()
{
  QFETCH( QStringList, selection );
  QFETCH( QString, target );
  QFETCH( QStringList, expected );

  build( QStringLiteral( "A,B,C,D,E" ) );
  mLegend->setUpdateDrawingOrder( false );
  QList<SkrMapLayer *> order;
  for ( const char *name : { "A", "B", "C", "D", "E" } )
    order << layer( QString::fromLatin1( name ) );
  mLegend->setDrawingOrder( order );

  SkrLayerOrder panel( mLegend.get(), nullptr, "theMapLayerOrder" );
  panel.resize( 200, 300 );
  panel.show();
  QVERIFY( QTest::qWaitForWindowExposed( &panel ) );
  panel.refreshLayerList();
  QWidget *viewport = panel.viewport();

  auto rowRect = [&]( const QString &name ) { return panel.visualItemRect( panel.rowForLayer( layer( name ) ) ); };
  auto aim = [&]()
  {
    if ( target == QLatin1String( "below" ) )
      return QPoint( 20, viewport->height() - 5 );
    if ( target == QLatin1String( "above" ) )
      return QPoint( 20, -3 );
    if ( target == QLatin1String( "self" ) )
      return rowRect( selection.first() ).center() + QPoint( 3, 1 );
    return rowRect( target ).center();
  };
  auto moveTo = [&]( QPoint p )
  {
    QMouseEvent move( QEvent::MouseMove, p, viewport->mapToGlobal( p ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
    QApplication::sendEvent( viewport, &move );
  };

  const QPoint from = rowRect( selection.first() ).center();
  // Pressed first and selected afterwards, since the press itself may change the selection.
  QTest::mousePress( viewport, Qt::LeftButton, Qt::NoModifier, from );
  panel.clearSelection();
  for ( const QString &name : qAsConst( selection ) )
    panel.rowForLayer( layer( name ) )->setSelected( true );
  QPoint to = aim();
  moveTo( to );
  // The points above and below do not depend on any row, and on the pressed row nothing is lifted,
  // so only a drop on another row is aimed anew.
  if ( target != QLatin1String( "self" ) && target != QLatin1String( "below" ) && target != QLatin1String( "above" ) )
    to = aim(); // the rows as they stand with the lifted ones out
  moveTo( to );
  QTest::mouseRelease( viewport, Qt::LeftButton, Qt::NoModifier, to );

  QStringList rows;
  for ( int i = 0; i < panel.count(); ++i )
    rows << panel.item( i )->text();
  QCOMPARE( rows, expected );
  // Panel, canvas and the numbers on the nodes must agree after the drop; the numbers run from 0
  // without gaps, also in the case where nothing was dragged.
  QCOMPARE( canvasLayerNames(), expected );
  for ( int i = 0; i < expected.size(); ++i )
    QCOMPARE( static_cast<SkrLegendLayer *>( node( expected.at( i ) ) )->drawingOrder(), i );
  // the tree keeps its own order
  QCOMPARE( describe(), QStringLiteral( "A,B,C,D,E" ) );
}

// Supplies main() for the test class. The moc output is included below because the class with
// Q_OBJECT is defined in a source file, not in a header.
SKERRY_TEST_MAIN( TestSkrLegend )
#include "testskrlegend.moc"
