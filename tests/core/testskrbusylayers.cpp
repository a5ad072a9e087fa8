/*
 * Removes or replaces layers, renderers, symbols, shader functions and composer items from code
 * that runs in the middle of their own work, and checks that they are deleted once and not before
 * that work is over. The hook classes override functions the library calls during an operation and
 * run an action there that a test has set; counters outside the objects record what happened, so
 * they can be read after the objects are gone. Tests of layers write events to mEvents, and the
 * order of its entries is their main check. The later tests use SkrBusyObjects directly, with its
 * holds, uses and services. The layer registry is one shared instance, so cleanup empties it after
 * each test.
 */
#include "skrtestutils.h"

#include "skrbusyobjects.h"
#include "skrcomposerarrow.h"
#include "skrcomposeritemgroup.h"
#include "skrcomposershape.h"
#include "skrcomposition.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skrlabelingengineinterface.h"
#include "skrlabelposition.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmarkersymbolv2.h"
#include "skrpluginlayer.h"
#include "skrrasterlayer.h"
#include "skrrastershader.h"
#include "skrrastershaderfunction.h"
#include "skrrendercontext.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <thread>

namespace
{
  //! Runs \a action once (when there is one) and forgets it.
  void runOnce( std::function<void()> &action )
  {
    // Most hooks are never set in a given test, and calling an empty std::function would throw.
    if ( !action )
      return;
    // The action is copied out and the hook cleared before it runs. An action that leads back to
    // the same hook then finds it empty and can't recurse, and one that causes the hook's owner to
    // be deleted goes on running from the copy.
    const std::function<void()> run = action;
    action = nullptr;
    run();
  }

  //! What a renderer or shader function did before it was deleted, and how often it was.
  struct Fate
  {
    // A count and not a flag, so that a second deletion would show.
    int deletions = 0;
    // Filled in by the destructor of the watched object, so it stays 0 while that object lives.
    int calls = 0;
  };

  //! Counts its own deletions.
  struct Counted
  {
    // The counter must outlive the object, as the destructor writes to it.
    explicit Counted( int *deletions ) : mDeletions( deletions ) {}
    ~Counted() { ++*mDeletions; }
    int *mDeletions;
  };

  //! A simple marker that runs its hook at its first point and counts its deletions.
  class HookMarkerLayer : public SkrSimpleMarkerSymbolLayerV2
  {
    public:
      explicit HookMarkerLayer( int *deletions ) : mDeletions( deletions ) {}
      ~HookMarkerLayer() override { ++*mDeletions; }
      // The hook runs before the base class draws. If the hook deletes this layer and the deletion
      // is not put off, the drawing that follows works on a dead object.
      void renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context ) override
      {
        ++points;
        runOnce( atPoint );
        SkrSimpleMarkerSymbolLayerV2::renderPoint( point, context );
      }
      std::function<void()> atPoint;
      int points = 0;

    private:
      int *mDeletions;
  };

  //! One marker for every feature; runs its hooks when a draw starts and at the first feature.
  class HookRenderer : public SkrSingleSymbolRendererV2
  {
    public:
      // An empty property map gives a marker with default settings. Without a fate the renderer
      // records nothing, which suits renderers that live until cleanup, when the locals of a test
      // are gone.
      explicit HookRenderer( Fate *fate = nullptr )
        : SkrSingleSymbolRendererV2( SkrMarkerSymbolV2::createSimple( SkrStringMap() ) )
        , mFate( fate )
      {}
      ~HookRenderer() override
      {
        if ( mFate )
        {
          ++mFate->deletions;
          // Hands the number of features over at the last moment, because the member can't be read
          // any more afterwards.
          mFate->calls = features;
        }
      }
      void startRender( SkrRenderContext &context, const SkrVectorLayer *layer ) override
      {
        // The base class starts first, so the hook replaces or removes a renderer that is already
        // under way.
        SkrSingleSymbolRendererV2::startRender( context, layer );
        runOnce( atStart );
      }
      SkrSymbolV2 *symbolForFeature( SkrFeature &feature ) override
      {
        // Counts before the hook and uses the base class after it: the renderer has to remain
        // whole for the current feature and for the ones that follow.
        ++features;
        runOnce( atFeature );
        return SkrSingleSymbolRendererV2::symbolForFeature( feature );
      }

      std::function<void()> atStart;
      std::function<void()> atFeature;
      int features = 0;

    private:
      Fate *mFate;
  };

  //! Uses every layer; runs its hook when a layer is prepared.
  class HookEngine : public SkrLabelingEngineInterface
  {
    public:
      void init( SkrMapRenderer * ) override {}
      // Accepting each layer makes sure that prepareLayer, and with it the hook, is reached.
      bool willUseLayer( SkrVectorLayer * ) override { return true; }
      int prepareLayer( SkrVectorLayer *, QSet<int> &, SkrRenderContext & ) override
      {
        runOnce( atPrepare );
        return 1;
      }
      void registerFeature( SkrVectorLayer *layer, SkrFeature &, const SkrRenderContext & ) override { registered << layer->name(); }
      void drawLabeling( SkrRenderContext & ) override {}
      void exit() override {}
      QList<SkrLabelPosition> labelsAtPosition( const SkrPoint & ) override { return QList<SkrLabelPosition>(); }
      // The copy carries neither the hook nor the recorded names.
      SkrLabelingEngineInterface *clone() override { return new HookEngine; }

      std::function<void()> atPrepare;
      QStringList registered;
  };

  //! Fills its extent black; runs its hook when it draws.
  class HookPluginLayer : public SkrPluginLayer
  {
    public:
      HookPluginLayer()
        : SkrPluginLayer( QStringLiteral( "hook" ), QStringLiteral( "plugin" ) )
      {
        // The layer has no data source to take these from, so it sets its own extent and declares
        // itself valid in order to be drawn.
        setExtent( SkrRectangle( 0, 0, 10, 10 ) );
        setValid( true );
      }
      bool draw( SkrRenderContext &context ) override
      {
        // The removal comes before the painting, so the draw goes on in a layer that has already
        // left the registry. The 10 x 10 square then gives the 100 pixels removedByPluginLayerDraw
        // counts.
        runOnce( atDraw );
        context.painter()->fillRect( 0, 0, 10, 10, Qt::black );
        return true;
      }
      bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
      bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
      bool readSymbology( const QDomNode &, QString & ) override { return true; }
      bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

      std::function<void()> atDraw;
  };

  //! Red for every value; counts its calls, runs its hook at the first one.
  class HookShader : public SkrRasterShaderFunction
  {
    public:
      explicit HookShader( Fate *fate = nullptr )
        : mFate( fate )
      {}
      // As in HookRenderer, the count is saved when the function dies, because the tests read it
      // after that.
      ~HookShader() override
      {
        if ( mFate )
        {
          ++mFate->deletions;
          mFate->calls = calls;
        }
      }
      bool shade( double, int *r, int *g, int *b ) override
      {
        // Counted before the hook runs, so an action at the first value sees calls at 1.
        ++calls;
        // The function may be replaced in here, yet it still has to write its colour and return to
        // the raster's drawing.
        runOnce( atFirst );
        *r = 255;
        *g = *b = 0;
        return true;
      }

      std::function<void()> atFirst;
      int calls = 0;

    private:
      Fate *mFate;
  };

  //! One point with one text field; runs its hook when values are written.
  class HookProvider : public SkrVectorDataProvider
  {
    public:
      HookProvider()
      {
        mFields.insert( 0, SkrField( QStringLiteral( "name" ), QVariant::String, QStringLiteral( "string" ) ) );
      }
      QString name() override { return QStringLiteral( "hook" ); }
      QString description() override { return QStringLiteral( "a point and a hook" ); }
      SkrCoordinateReferenceSystem crs() override { return SkrCoordinateReferenceSystem(); }
      SkrRectangle extent() override { return SkrRectangle( 0, 0, 2, 2 ); }
      bool isValid() override { return true; }
      Skerry::WkbType geometryType() override { return Skerry::WKBPoint; }
      long featureCount() override { return 1; }
      uint fieldCount() override { return 1; }
      // Returned by reference, so the map is a member and is filled once in the constructor.
      const SkrFieldMap &fields() override { return mFields; }
      // Changing values is what lets the layer commit the edit that reaches the hook in
      // changeAttributeValues.
      int capabilities() const override { return ChangeAttributeValues | SelectAtId; }
      // The arguments are ignored: with one feature, a selection is no more than a rewind.
      void select( SkrAttributeList, SkrRectangle, bool, bool ) override { mRead = false; }
      void rewind() override { mRead = false; }
      bool nextFeature( SkrFeature &f ) override
      {
        // The flag lets the single point out once per select or rewind.
        if ( mRead )
          return false;
        mRead = true;
        fill( f );
        return true;
      }
      bool featureAtId( SkrFeatureId fid, SkrFeature &f, bool, SkrAttributeList ) override
      {
        // The one feature has the id 1, which is also the id that removedByProviderDuringCommit
        // edits.
        if ( fid != 1 )
          return false;
        fill( f );
        return true;
      }
      bool changeAttributeValues( const SkrChangedAttributesMap &changes ) override
      {
        // Runs in the middle of a commit. The value is stored after it, so the provider must
        // outlive the removal of its layer until this function has returned.
        runOnce( atChange );
        // Looks up feature 1, field 0. A change of { 1: { 0: "new" } } stores "new"; when there is
        // no such entry, the present value is the default and stays.
        value = changes.value( 1 ).value( 0, value ).toString();
        return true;
      }

      std::function<void()> atChange;
      QString value = QStringLiteral( "old" );

    private:
      // Shared by both ways of reading, so a feature looks the same whether it was iterated or
      // fetched by id.
      void fill( SkrFeature &f )
      {
        f.setFeatureId( 1 );
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(1 1)" ) ) );
        f.setAttributeMap( SkrAttributeMap { { 0, value } } );
        f.setValid( true );
      }
      SkrFieldMap mFields;
      bool mRead = false;
  };
}

/**
 * A layer removed from the registry while an operation of its own runs (by a receiver of its
 * signals, or by code the library calls while it draws) leaves the registry at once and is
 * deleted exactly once, when the operation returns; a renderer or shader function replaced
 * during a draw goes when the draw ends.
 */
class TestSkrBusyLayers : public QObject
{
    Q_OBJECT

  private:
    SkrMapLayerRegistry *reg() { return SkrMapLayerRegistry::instance(); }

    //! What befell the watched layer, in order (one entry for a run of the same event).
    QStringList mEvents;
    // Kept beside mEvents because note() merges equal neighbours, so two deletions in a row would
    // look like one there.
    int mDeletions = 0;

    void note( const QString &event )
    {
      // Some operations emit a signal several times. Merging the repeats keeps the expected lists
      // independent of how often: "removed", "used", "used", "deleted" becomes three entries.
      if ( mEvents.isEmpty() || mEvents.last() != event )
        mEvents << event;
    }

    //! Registers \a layer and watches its deletion.
    template <typename Layer>
    Layer *watched( Layer *layer )
    {
      // Connected before the layer is added, so a deletion during the adding would be noted too.
      // The signal comes from the QObject destructor, when the layer part is gone, so the receiver
      // touches only the test's own members.
      connect( layer, &QObject::destroyed, this, [this] { ++mDeletions; note( QStringLiteral( "deleted" ) ); } );
      const QList<SkrMapLayer *> added = reg()->addMapLayers( QList<SkrMapLayer *>() << layer );
      // A null result means that the registry did not keep exactly this layer; the tests check for
      // it before they go on.
      return added.size() == 1 ? layer : nullptr;
    }

    //! Removes \a layer from the registry; notes whether it left the registry at once and lives on.
    void remove( SkrMapLayer *layer )
    {
      // A copy, needed to ask the registry about the layer after it has been removed.
      const QString id = layer->id();
      reg()->removeMapLayers( QStringList() << id );
      // Three things must hold: the registry no longer knows the id, the object still answers with
      // it, and its deletion is pending. Otherwise "not removed" spoils the list of events the
      // tests compare. A deletion at once would put "deleted" ahead of this entry.
      note( !reg()->mapLayer( id ) && layer->id() == id && layer->isDeletionPending() ? QStringLiteral( "removed" ) : QStringLiteral( "not removed" ) );
    }

    //! A memory layer with the points (1 1) and (2 2), field "a" holding 1 and 2.
    static SkrVectorLayer *points()
    {
      // The caller gets a layer that is not registered yet, and either registers it or has to
      // delete it.
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=a:integer&field=b:string" ), QStringLiteral( "points" ),
          QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( int i = 1; i <= 2; ++i )
      {
        SkrFeature f;
        // One arg() fills both places, so i = 2 gives POINT(2 2).
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 %1)" ).arg( i ) ) );
        f.setAttributeMap( SkrAttributeMap { { 0, i }, { 1, QStringLiteral( "v" ) } } );
        features << f;
      }
      layer->dataProvider()->addFeatures( features );
      // The points went in through the provider, past the layer, so the extent is brought up to
      // date here.
      layer->updateExtents();
      return layer;
    }

    static SkrFeatureId firstId( SkrVectorLayer *layer )
    {
      // Starts a new read, so the result does not depend on an iteration that went before. No
      // attributes are asked for, as the id is enough.
      layer->select( SkrAttributeList() );
      SkrFeature f;
      // An empty layer gives 0.
      return layer->nextFeature( f ) ? f.id() : 0;
    }

    static SkrFeature newPoint()
    {
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(3 3)" ) ) );
      f.setAttributeMap( SkrAttributeMap { { 0, 3 } } );
      return f;
    }

    //! Draws \a layers through a map renderer of \a extent into a 40 x 40 image.
    static QImage draw( const QList<SkrMapLayer *> &layers, const SkrRectangle &extent, SkrLabelingEngineInterface *engine = nullptr )
    {
      // The renderer is local, so it goes when the function returns and what it held for the draw
      // goes with it.
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSizeF( 40, 40 ), 96 );
      QStringList ids;
      // The map renderer is given ids and not pointers, so the callers have registered the layers
      // before.
      for ( SkrMapLayer *layer : layers )
        ids << layer->id();
      renderer.setLayerSet( ids );
      renderer.setExtent( extent );
      // The engine is handed over to the renderer: the callers do not delete it and must not use
      // it after the draw.
      if ( engine )
        renderer.setLabelingEngine( engine );
      QImage image( 40, 40, QImage::Format_ARGB32 );
      // coloured() counts what differs from white, so the background has to be filled before
      // anything is drawn.
      image.fill( Qt::white );
      QPainter painter( &image );
      renderer.render( &painter );
      painter.end();
      return image;
    }

    // Compares with opaque white, so it needs an image that was filled with white first. Pixels
    // blended at the edge of a marker count as well, so tests with markers ask only for more than
    // none.
    static int coloured( const QImage &image )
    {
      int n = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          n += image.pixel( x, y ) != qRgb( 255, 255, 255 );
      return n;
    }

    SkrRasterLayer *elevation()
    {
      // The layer works on a copy in the temporary folder and not on the shared test data. mDir
      // has to be set, which initTestCase does.
      SkrRasterLayer *layer = new SkrRasterLayer( SkrTestUtils::copyTestData( QStringLiteral( "elev.tif" ), mDir->path() ), QStringLiteral( "elev" ) );
      // In this style the raster gets its colours from the shader function, so the hooks of
      // HookShader are reached.
      layer->setDrawingStyle( SkrRasterLayer::SingleBandPseudoColor );
      return layer;
    }

    std::unique_ptr<QTemporaryDir> mDir;

    // An operation of a vector layer, the signal whose receiver removes the layer, and a
    // signal the operation emits after that one: the layer still lives then.
    struct EditCase
    {
      const char *name;
      // Starts editing and makes the change the operation needs. It runs before the signals are
      // connected, so what it emits itself is not taken for the operation's signals.
      std::function<void( SkrVectorLayer * )> prepare;
      std::function<void( TestSkrBusyLayers *, SkrVectorLayer *, std::function<void()> )> connectRemoval;
      std::function<void( TestSkrBusyLayers *, SkrVectorLayer *, std::function<void()> )> connectLater;
      // Its result must be true even though the layer was removed on the way: the operation has to
      // finish as usual.
      std::function<bool( SkrVectorLayer * )> operation;
    };

    template <typename Signal>
    static std::function<void( TestSkrBusyLayers *, SkrVectorLayer *, std::function<void()> )> on( Signal signal )
    {
      // Returns a function that makes the connection later, once the layer exists. The inner
      // lambda takes no arguments, so signals with different parameters all fit one type of slot,
      // and the test object as context ends the connection along with it.
      return [signal]( TestSkrBusyLayers * test, SkrVectorLayer * layer, std::function<void()> slot )
      {
        connect( layer, signal, test, [slot] { slot(); } );
      };
    }

    static QList<EditCase> editCases()
    {
      // The three common preparations: edit mode alone, with a point added, or with the first
      // point deleted. Each leaves the layer editable, which the test checks.
      auto editing = []( SkrVectorLayer * l ) { l->startEditing(); };
      auto withAddition = []( SkrVectorLayer * l ) { SkrFeature f = newPoint(); l->startEditing(); l->addFeature( f ); };
      auto withDeletion = []( SkrVectorLayer * l ) { l->startEditing(); l->deleteFeature( firstId( l ) ); };
      // In each case the operation has to emit the second signal after the first. For a commit
      // these can be editingStopped and repaintRequested: the receiver of the first removes the
      // layer, and the second proves that the commit went on with it. The redo case undoes its
      // deletion in the preparation, so that there is something to redo.
      return QList<EditCase>()
             << EditCase { "commit, from editingStopped", withAddition, on( &SkrVectorLayer::editingStopped ),
                           on( &SkrVectorLayer::repaintRequested ), []( SkrVectorLayer * l ) { return l->commitChanges(); } }
             << EditCase { "roll back, from editingStopped", withDeletion, on( &SkrVectorLayer::editingStopped ),
                           on( &SkrVectorLayer::repaintRequested ), []( SkrVectorLayer * l ) { return l->rollBack(); } }
             << EditCase { "commit, from committedFeaturesAdded", withAddition, on( &SkrVectorLayer::committedFeaturesAdded ),
                           on( &SkrVectorLayer::editingStopped ), []( SkrVectorLayer * l ) { return l->commitChanges(); } }
             << EditCase { "commit, from committedFeaturesRemoved", withDeletion, on( &SkrVectorLayer::committedFeaturesRemoved ),
                           on( &SkrVectorLayer::editingStopped ), []( SkrVectorLayer * l ) { return l->commitChanges(); } }
             << EditCase { "deleteFeature, from featureDeleted", editing, on( &SkrVectorLayer::featureDeleted ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l ) { return l->deleteFeature( firstId( l ) ); } }
             << EditCase { "undo, from featureDeleted", withAddition, on( &SkrVectorLayer::featureDeleted ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l ) { l->undoStack()->undo(); return true; } }
             << EditCase { "redo, from featureDeleted", []( SkrVectorLayer * l ) { l->startEditing(); l->deleteFeature( firstId( l ) ); l->undoStack()->undo(); },
                           on( &SkrVectorLayer::featureDeleted ), on( &SkrVectorLayer::layerModified ),
                           []( SkrVectorLayer * l ) { l->undoStack()->redo(); return true; } }
             << EditCase { "changeGeometry, from geometryChanged", editing, on( &SkrVectorLayer::geometryChanged ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l )
      {
        // The layer is given a plain pointer and does not take the geometry over, so it is freed
        // here when the lambda ends.
        std::unique_ptr<SkrGeometry> g( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
        return l->changeGeometry( firstId( l ), g.get() );
      } }
             << EditCase { "changeAttributeValue, from attributeValueChanged", editing, on( &SkrVectorLayer::attributeValueChanged ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l ) { return l->changeAttributeValue( firstId( l ), 1, QStringLiteral( "w" ) ); } }
             << EditCase { "addAttribute, from attributeAdded", editing, on( &SkrVectorLayer::attributeAdded ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l ) { return l->addAttribute( SkrField( QStringLiteral( "c" ), QVariant::Int, QStringLiteral( "integer" ) ) ); } }
             << EditCase { "deleteAttribute, from attributeDeleted", editing, on( &SkrVectorLayer::attributeDeleted ),
                           on( &SkrVectorLayer::layerModified ), []( SkrVectorLayer * l ) { return l->deleteAttribute( 1 ); } };
    }

  private slots:
    void initTestCase()
    {
      mDir.reset( new QTemporaryDir );
      QVERIFY( mDir->isValid() );
    }

    void init()
    {
      mEvents.clear();
      mDeletions = 0;
    }

    // Qt Test also calls this after a failed test, so layers left behind do not reach the next
    // one. The locals of the test are gone by now, which is why hooks and counters that refer to
    // them must not be in use any more.
    void cleanup()
    {
      reg()->removeAllMapLayers();
      QCOMPARE( reg()->count(), 0 );
    }

    void removedByReceiverOfEditSignal_data()
    {
      // The cases hold functions, which make poor table columns. A row carries just its place in
      // the list, and the test builds the same list again to fetch its case.
      QTest::addColumn<int>( "index" );
      const QList<EditCase> cases = editCases();
      for ( int i = 0; i < cases.size(); ++i )
        QTest::newRow( cases.at( i ).name ) << i;
    }

    void removedByReceiverOfEditSignal()
    {
      QFETCH( int, index );
      const EditCase c = editCases().at( index );
      SkrVectorLayer *layer = watched( points() );
      QVERIFY( layer );
      c.prepare( layer );
      QVERIFY( layer->isEditable() );
      // Guarded pointers become null when their object is deleted, so the test can ask about the
      // stack and the layer without touching them.
      QPointer<QUndoStack> stack( layer->undoStack() );
      QPointer<SkrVectorLayer> alive( layer );
      // Removes the layer at the first signal only: once there is an event, further signals of the
      // same kind do nothing here.
      c.connectRemoval( this, layer, [this, layer] { if ( mEvents.isEmpty() ) remove( layer ); } );
      // Signals that come before the removal are left out, as they prove nothing about the time
      // after it.
      c.connectLater( this, layer, [this] { if ( !mEvents.isEmpty() ) note( QStringLiteral( "used after the removal" ) ); } );

      QVERIFY( c.operation( layer ) );
      // "deleted" must be last: the layer took part in its own operation to the end and had gone
      // when the operation returned.
      QCOMPARE( mEvents, QStringList() << "removed" << "used after the removal" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      QVERIFY( !alive );
      QCOMPARE( reg()->count(), 0 );
      // a stack that ran the command goes with the next turn of the event loop
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( !stack );
    }

    void removedByProviderDuringCommit()
    {
      SkrVectorLayer *layer = new SkrVectorLayer();
      HookProvider *provider = new HookProvider;
      // The layer takes the provider over, so there is nothing to delete here, and the provider
      // should die along with the layer.
      QVERIFY( layer->adoptDataProvider( provider, QStringLiteral( "hook" ) ) );
      QVERIFY( watched( layer ) );
      provider->atChange = [this, layer] { remove( layer ); };
      QPointer<HookProvider> providerAlive( provider );
      // editingStopped comes after the values are written, so its entry shows that the commit went
      // on after the removal.
      connect( layer, &SkrVectorLayer::editingStopped, this, [this] { note( QStringLiteral( "stopped editing" ) ); } );
      QVERIFY( layer->startEditing() );
      // Feature 1 and field 0 are the ones HookProvider knows. The edit stays in the layer's
      // buffer until the commit hands it to the provider, where the hook waits.
      QVERIFY( layer->changeAttributeValue( 1, 0, QStringLiteral( "new" ) ) );
      QVERIFY( layer->commitChanges() );
      QCOMPARE( mEvents, QStringList() << "removed" << "stopped editing" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      QVERIFY( !providerAlive );
    }

    void removedByReceiverOfRegistrySignal_data()
    {
      // Chooses between the signal sent for a single layer and the one sent for the whole list.
      QTest::addColumn<bool>( "eachLayer" );
      QTest::newRow( "layerWasAdded" ) << true;
      QTest::newRow( "layersAdded" ) << false;
    }

    void removedByReceiverOfRegistrySignal()
    {
      QFETCH( bool, eachLayer );
      SkrVectorLayer *kept = points();
      SkrVectorLayer *dropped = points();
      // watched() would register the layer, and the registering is what is tested here, so the
      // deletion is observed by hand.
      connect( dropped, &QObject::destroyed, this, [this] { ++mDeletions; note( QStringLiteral( "deleted" ) ); } );
      QStringList announced;
      // Connected ahead of the receiver below. Qt calls receivers in the order of their
      // connection, so with layersAdded the removal comes first and the next receiver gets a list
      // with a layer already removed.
      QMetaObject::Connection removal = eachLayer
                                        ? connect( reg(), &SkrMapLayerRegistry::layerWasAdded, this, [&]( SkrMapLayer * l ) { if ( l == dropped ) remove( l ); } )
                                        : connect( reg(), &SkrMapLayerRegistry::layersAdded, this, [&]( const QList<SkrMapLayer *> & ) { remove( dropped ); } );
      QMetaObject::Connection seen = connect( reg(), &SkrMapLayerRegistry::layersAdded, this, [&]( const QList<SkrMapLayer *> &ls ) {
        // Reads the name of each layer, which needs the dropped one to be alive although it has
        // left the registry.
        for ( SkrMapLayer *l : ls )
          announced << QStringLiteral( "%1 %2" ).arg( l == kept ? "kept" : "dropped", l->name() );
      } );
      const QList<SkrMapLayer *> added = reg()->addMapLayers( QList<SkrMapLayer *>() << kept << dropped );
      // The receivers refer to locals of this function while the registry lives on, so they must
      // be disconnected before the function ends.
      disconnect( removal );
      disconnect( seen );

      // the answer names only what the registry keeps; the other went when the call returned
      QCOMPARE( added, QList<SkrMapLayer *>() << kept );
      // Both layers were announced, although one was on its way out: receivers are not given a
      // shortened list.
      QCOMPARE( announced, QStringList() << "kept points" << "dropped points" );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      QCOMPARE( reg()->count(), 1 );
    }

    void removedWhileDrawing_data()
    {
      QTest::addColumn<QString>( "by" );
      QTest::newRow( "a renderer's startRender" ) << "start";
      QTest::newRow( "a renderer's symbolForFeature" ) << "feature";
      QTest::newRow( "a labelling engine's prepareLayer" ) << "engine";
    }

    void removedWhileDrawing()
    {
      QFETCH( QString, by );
      SkrVectorLayer *layer = watched( points() );
      QVERIFY( layer );
      // The renderer writes its count here when it is deleted. The 2 checked below therefore says
      // two things: both points were drawn after the removal, and the renderer went along with its
      // layer.
      Fate fate;
      HookRenderer *renderer = new HookRenderer( &fate );
      layer->setRendererV2( renderer );
      // Made for each row, so the labelling engine is present even when the renderer does the
      // removing.
      HookEngine *engine = new HookEngine;
      std::function<void()> removal = [this, layer] { remove( layer ); };
      if ( by == QLatin1String( "start" ) )
        renderer->atStart = removal;
      else if ( by == QLatin1String( "feature" ) )
        renderer->atFeature = removal;
      else
        engine->atPrepare = removal;

      // remove() runs somewhere within this call, and the layer is dead when it returns: nothing
      // below may use it or its renderer.
      const QImage image = draw( QList<SkrMapLayer *>() << layer, SkrRectangle( 0, 0, 10, 10 ), engine );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      // the layer was drawn to the end
      QCOMPARE( fate.calls, 2 );
      QVERIFY( coloured( image ) > 0 );
    }

    void removedByPluginLayerDraw()
    {
      HookPluginLayer *layer = watched( new HookPluginLayer );
      QVERIFY( layer );
      // Set after the layer was registered, so the action belongs to the draw below.
      layer->atDraw = [this, layer] { remove( layer ); };
      const QImage image = draw( QList<SkrMapLayer *>() << layer, SkrRectangle( 0, 0, 10, 10 ) );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      // The 10 x 10 square is complete, so the layer kept painting after it had been removed.
      QCOMPARE( coloured( image ), 100 );
    }

    void removedByShaderFunction()
    {
      SkrRasterLayer *layer = watched( elevation() );
      QVERIFY( layer );
      Fate fate;
      HookShader *shader = new HookShader( &fate );
      layer->setRasterShaderFunction( shader );
      shader->atFirst = [this, layer] { remove( layer ); };
      // The extent is read from the layer before the draw starts, as afterwards there is no layer
      // to ask.
      const QImage image = draw( QList<SkrMapLayer *>() << layer, layer->extent() );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      QCOMPARE( fate.deletions, 1 );
      // The removal came at the first value, so more than one call shows that the shading went on
      // after it.
      QVERIFY( fate.calls > 1 );
      QVERIFY( coloured( image ) > 0 );
    }

    void removedLayerLeftOutOfTheRestOfTheMap()
    {
      // a layer removed before its turn is not drawn, and goes when the map is done
      SkrVectorLayer *below = watched( points() );
      // Registered without being watched: this one stays, and mEvents is to tell the story of
      // "below" alone.
      SkrVectorLayer *above = points();
      reg()->addMapLayers( QList<SkrMapLayer *>() << above );
      HookRenderer *aboveRenderer = new HookRenderer;
      HookRenderer *belowRenderer = new HookRenderer;
      above->setRendererV2( aboveRenderer );
      below->setRendererV2( belowRenderer );
      // Runs when the upper layer begins to draw, before the turn of the lower one. The map
      // renderer has to leave a layer out that went away in the meantime.
      aboveRenderer->atStart = [this, below] { remove( below ); };
      // the set is drawn from its end: "above" first
      draw( QList<SkrMapLayer *>() << below << above, SkrRectangle( 0, 0, 10, 10 ) );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      // Can be read here because "above" and its renderer are still alive. The removal of the
      // other layer did not cut its draw short.
      QCOMPARE( aboveRenderer->features, 2 );
      QCOMPARE( reg()->count(), 1 );
    }

    void removedTwiceOrAllAtOnceDeletedOnce()
    {
      SkrVectorLayer *layer = watched( points() );
      QVERIFY( layer );
      QVERIFY( layer->startEditing() );
      // Asks for the removal in three ways during one operation. The second finds the layer gone
      // from the registry, and the third finds the registry empty; neither may delete it now or a
      // second time later.
      connect( layer, &SkrVectorLayer::editingStopped, this, [this, layer] {
        remove( layer );
        reg()->removeMapLayers( QStringList() << layer->id() );
        reg()->removeAllMapLayers();
        // a layer on its way out is not taken again
        QVERIFY( reg()->addMapLayers( QList<SkrMapLayer *>() << layer ).isEmpty() );
        // A failed check in here leaves only the lambda, not the test, but still marks the test as
        // failed.
        QVERIFY( layer->isBusy() && layer->isDeletionPending() );
      } );
      // There is nothing to roll back, but the call ends the editing and so emits the signal
      // above.
      QVERIFY( layer->rollBack() );
      QCOMPARE( mEvents, QStringList() << "removed" << "deleted" );
      QCOMPARE( mDeletions, 1 );
      QCOMPARE( reg()->count(), 0 );
    }

    void rendererReplacedDuringTheDraw_data()
    {
      QTest::addColumn<bool>( "atStart" );
      QTest::newRow( "in startRender" ) << true;
      QTest::newRow( "in symbolForFeature" ) << false;
    }

    void rendererReplacedDuringTheDraw()
    {
      QFETCH( bool, atStart );
      SkrVectorLayer *layer = points();
      reg()->addMapLayers( QList<SkrMapLayer *>() << layer );
      Fate firstFate;
      HookRenderer *first = new HookRenderer( &firstFate );
      // Gets no Fate: this renderer lives until cleanup removes the layer, and a local Fate would
      // be gone by then.
      HookRenderer *second = new HookRenderer;
      layer->setRendererV2( first );
      // Stays at -1 if the action never ran, so the comparison with 0 below also proves that it
      // did.
      int deletedDuringTheDraw = -1;
      ( atStart ? first->atStart : first->atFeature ) = [&] {
        // Takes effect for the layer at once, while the draw under way has to keep the first
        // renderer until it ends.
        layer->setRendererV2( second );
        deletedDuringTheDraw = firstFate.deletions;
      };
      const QImage image = draw( QList<SkrMapLayer *>() << layer, SkrRectangle( 0, 0, 10, 10 ) );
      // the first renderer drew every feature and went when the draw ended
      QCOMPARE( deletedDuringTheDraw, 0 );
      QCOMPARE( firstFate.deletions, 1 );
      QCOMPARE( firstFate.calls, 2 );
      QVERIFY( coloured( image ) > 0 );
      QCOMPARE( layer->rendererV2(), second );
      // The new renderer was set during the draw but took no part in it. The next draw is the
      // first to use it, and gives it both points.
      QCOMPARE( second->features, 0 );
      draw( QList<SkrMapLayer *>() << layer, SkrRectangle( 0, 0, 10, 10 ) );
      QCOMPARE( second->features, 2 );
    }

    void shaderReplacedDuringTheDraw_data()
    {
      QTest::addColumn<bool>( "byAlgorithm" );
      QTest::newRow( "setRasterShaderFunction" ) << false;
      QTest::newRow( "setColorShadingAlgorithm" ) << true;
    }

    void shaderReplacedDuringTheDraw()
    {
      QFETCH( bool, byAlgorithm );
      SkrRasterLayer *layer = elevation();
      Fate firstFate;
      HookShader *first = new HookShader( &firstFate );
      // Has no Fate, for the same reason as the second renderer in the test above: it may live
      // until cleanup.
      HookShader *second = new HookShader;
      layer->setRasterShaderFunction( first );
      int deletedDuringTheDraw = -1;
      // Taken inside the action to compare with the final count: 1 at the replacement and more in
      // the end means that the first function shaded the rest too.
      int callsWhenReplaced = 0;
      first->atFirst = [&] {
        // Choosing an algorithm makes the layer install a function of its own, which replaces the
        // hook just as setting one directly does.
        if ( byAlgorithm )
          layer->setColorShadingAlgorithm( SkrRasterLayer::FreakOutShader );
        else
          layer->setRasterShaderFunction( second );
        deletedDuringTheDraw = firstFate.deletions;
        callsWhenReplaced = first->calls;
      };
      reg()->addMapLayers( QList<SkrMapLayer *>() << layer );
      const QImage image = draw( QList<SkrMapLayer *>() << layer, layer->extent() );
      // the first function shaded the whole draw and went when it ended
      QCOMPARE( deletedDuringTheDraw, 0 );
      QCOMPARE( callsWhenReplaced, 1 );
      QCOMPARE( firstFate.deletions, 1 );
      QVERIFY( firstFate.calls > 1 );
      QVERIFY( coloured( image ) > 0 );
      // With an algorithm the second function was never given to the layer, so the test still owns
      // it and deletes it. Otherwise the layer owns it.
      if ( byAlgorithm )
      {
        QCOMPARE( layer->colorShadingAlgorithm(), SkrRasterLayer::FreakOutShader );
        delete second;
      }
      else
      {
        QCOMPARE( layer->rasterShader()->rasterShaderFunction(), second );
        // Shows that the new function is not just stored but used from the next draw on.
        draw( QList<SkrMapLayer *>() << layer, layer->extent() );
        QVERIFY( second->calls > 0 );
      }
    }

    void objectsWaitForTheirHolds_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "not held" ) << "free";
      QTest::newRow( "held" ) << "held";
      QTest::newRow( "thread busy" ) << "busy";
      QTest::newRow( "held for good" ) << "lasting";
      QTest::newRow( "held on another thread" ) << "thread";
    }

    void objectsWaitForTheirHolds()
    {
      QFETCH( QString, kind );
      int deletions = 0;
      Counted *object = new Counted( &deletions );
      // With no hold and an idle thread the object goes during the call, and the result is true.
      // In the cases below false means that the deletion was put off.
      if ( kind == QLatin1String( "free" ) )
      {
        QVERIFY( SkrBusyObjects::deleteWhenIdle( object ) );
        QCOMPARE( deletions, 1 );
      }
      else if ( kind == QLatin1String( "held" ) || kind == QLatin1String( "busy" ) )
      {
        {
          // A hold without an object: it names nothing but makes the thread busy, and the
          // operation counts as running until this outermost hold ends.
          const SkrBusyObjects::Hold outer;
          {
            // For "busy" this holds nothing either, so nobody has claimed the object. Its deletion
            // must wait all the same, as a busy thread may be using it without having said so.
            const SkrBusyObjects::Hold hold( kind == QLatin1String( "held" ) ? object : nullptr );
            QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) );
            QVERIFY( SkrBusyObjects::isDeletionPending( object ) );
            QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) ); // asked twice: deleted once
          }
          // the thread's outermost operation has not ended yet
          QCOMPARE( deletions, 0 );
        }
        // The destructor of the outer hold did it, once, in spite of the two requests.
        QCOMPARE( deletions, 1 );
      }
      else if ( kind == QLatin1String( "lasting" ) )
      {
        // A lasting hold protects the objects added to it without making the thread busy. It is
        // kept by pointer, as it is not bound to a block.
        std::unique_ptr<SkrBusyObjects::Hold> editor( new SkrBusyObjects::Hold( SkrBusyObjects::Hold::Lasting ) );
        editor->add( object );
        QVERIFY( !SkrBusyObjects::threadIsBusy() );
        QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) );
        QCOMPARE( deletions, 0 );
        int others = 0;
        // An object that is not held goes at once, while the other one still waits for the lasting
        // hold.
        QVERIFY( SkrBusyObjects::deleteWhenIdle( new Counted( &others ) ) ); // nothing else waits
        QCOMPARE( others, 1 );
        // Letting go of the object is enough to delete it: the lasting hold itself still exists.
        editor->remove( object );
        QCOMPARE( deletions, 1 );
      }
      else
      {
        // Makes the threads take turns: 1 says that the reader has its hold, 2 that it may end it.
        std::atomic<int> step { 0 };
        std::thread reader( [&]
        {
          const SkrBusyObjects::Hold hold( object );
          step = 1;
          while ( step < 2 )
            std::this_thread::yield();
        } );
        // Without this wait the deletion might come before the hold, and would then go through at
        // once.
        while ( step < 1 )
          std::this_thread::yield();
        QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) );
        QCOMPARE( deletions, 0 );
        step = 2;
        // The object is deleted on the reader's thread when its hold ends. The counter is a plain
        // int, so it may be read only after the join.
        reader.join();
        QCOMPARE( deletions, 1 );
      }
      // The object is gone in each case by now. Its address is only looked up, and no entry for it
      // may be left behind.
      QVERIFY( !SkrBusyObjects::isDeletionPending( object ) );
    }

    void objectsWaitForTheirOutermostUse_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<bool>( "inService" );
      QTest::newRow( "deleted within nested uses" ) << "nested" << false;
      QTest::newRow( "in service, deleted within nested uses" ) << "nested" << true;
      QTest::newRow( "in service, deleted between uses" ) << "between" << true;
      QTest::newRow( "in service, out of it within a use" ) << "stopped" << true;
      QTest::newRow( "in service, deleted on another thread" ) << "thread" << true;
    }

    void objectsWaitForTheirOutermostUse()
    {
      QFETCH( QString, kind );
      QFETCH( bool, inService );
      // The uses are a member of the object they protect, so the count of uses lives and dies with
      // it.
      struct Owner
      {
        explicit Owner( int *deletions ) : mDeletions( deletions ) {}
        ~Owner() { ++*mDeletions; }
        SkrBusyObjects::Uses uses;
        int *mDeletions;
      };
      int deletions = 0;
      Owner *object = new Owner( &deletions );
      // Done on the test's thread, which the case with another thread relies on.
      if ( inService )
        object->uses.startService( object );
      if ( kind == QLatin1String( "nested" ) )
      {
        {
          const SkrBusyObjects::Use outer( object->uses, object );
          // Out of service the outermost use makes the thread busy, as a hold does. In service it
          // does not, so other objects need not wait for it.
          QCOMPARE( SkrBusyObjects::threadIsBusy(), !inService ); // in service, a use takes no Hold
          {
            const SkrBusyObjects::Use inner( object->uses, object );
            QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) );
          }
          // The inner use has ended but the outer one has not: the object must still be there, and
          // the next line reads its member to show it.
          QCOMPARE( deletions, 0 );
          QVERIFY( object->uses.inUse() );
        }
        QCOMPARE( deletions, 1 );
      }
      else if ( kind == QLatin1String( "between" ) )
      {
        {
          // A use that ended without a request for deletion leaves nothing behind that could delay
          // a later one.
          const SkrBusyObjects::Use use( object->uses, object );
        }
        // a service that is never stopped keeps nothing
        QVERIFY( SkrBusyObjects::deleteWhenIdle( object ) );
        QCOMPARE( deletions, 1 );
      }
      else if ( kind == QLatin1String( "stopped" ) )
      {
        {
          const SkrBusyObjects::Use outer( object->uses, object );
          {
            const SkrBusyObjects::Use inner( object->uses, object );
            // The service ends while two uses are open. They began under it, so the object has to
            // stay protected until the outer one ends, though no service covers it any more.
            object->uses.stopService();
            QVERIFY( !SkrBusyObjects::deleteWhenIdle( object ) );
          }
          QCOMPARE( deletions, 0 );
        }
        QCOMPARE( deletions, 1 );
      }
      else
      {
        // Starts as true, so the check below fails unless the other thread really was told to
        // wait.
        bool deletedAtOnce = true;
        std::thread other( [&] { deletedAtOnce = SkrBusyObjects::deleteWhenIdle( object ); } );
        other.join();
        // the thread using it is done with it at the end of its next use, or of the service
        QVERIFY( !deletedAtOnce );
        QCOMPARE( deletions, 0 );
        {
          // The object can still be used after its deletion was asked for elsewhere. Ending this
          // use deletes it, on the thread that works with it.
          const SkrBusyObjects::Use use( object->uses, object );
          QCOMPARE( deletions, 0 );
        }
        QCOMPARE( deletions, 1 );
      }
      QVERIFY( !SkrBusyObjects::isDeletionPending( object ) );
      // Holds for each kind: a thread left busy would put off deletions in the tests that follow.
      QVERIFY( !SkrBusyObjects::threadIsBusy() );
    }

    void composerItemRemovedByItsReceiver_data()
    {
      QTest::addColumn<QString>( "item" );
      QTest::addColumn<QString>( "trigger" );
      // An arrow and a group have three triggers each, which makes six rows. The triggers of a
      // group include two that work through its members.
      for ( const char *trigger : { "setRotation", "setSceneRect", "readXML" } )
        QTest::newRow( qPrintable( QStringLiteral( "arrow, %1" ).arg( trigger ) ) ) << "arrow" << trigger;
      for ( const char *trigger : { "setRotation", "member removed", "members moved" } )
        QTest::newRow( qPrintable( QStringLiteral( "group, %1" ).arg( trigger ) ) ) << "group" << trigger;
    }

    void composerItemRemovedByItsReceiver()
    {
      // the items the Python module does not offer: the others are in test_busy_objects.py
      QFETCH( QString, item );
      QFETCH( QString, trigger );
      SkrComposition c( nullptr );
      c.setPaperSize( 60, 60 );
      // Becomes null when the item is deleted, which both the receivers and the final check depend
      // on.
      QPointer<SkrComposerItem> victim;
      QList<QPointer<SkrComposerShape>> members;
      SkrComposerArrow *arrow = nullptr;
      SkrComposerItemGroup *group = nullptr;
      if ( item == QLatin1String( "arrow" ) )
      {
        arrow = new SkrComposerArrow( QPointF( 5, 5 ), QPointF( 30, 20 ), &c );
        c.addComposerArrow( arrow );
        victim = arrow;
      }
      else
      {
        group = new SkrComposerItemGroup( &c );
        for ( int i = 0; i < 3; ++i )
        {
          // Three shapes 8 wide that start at 5, 15 and 25, so they lie side by side without
          // touching.
          SkrComposerShape *shape = new SkrComposerShape( 5 + 10 * i, 5, 8, 8, &c );
          c.addComposerShape( shape );
          group->addItem( shape );
          members << shape;
        }
        victim = group;
      }
      auto removeForGood = [&c]( SkrComposerItem * gone )
      {
        // An item that is gone, or has already left the scene, is passed over. Receivers may
        // therefore call this as often as their signal comes.
        if ( gone && gone->scene() == &c )
        {
          // Removing an item can be undone, so the composition must keep it for that. Clearing the
          // undo stack gives this up, and nothing but the running operation is left to keep the
          // item.
          c.removeComposerItem( gone );
          c.undoStack()->clear();
        }
      };
      int seen = 0;
      auto removeVictim = [&] { removeForGood( victim ); };
      // Reads the item after it was removed, within the same signal. It counts only if the item
      // still exists and has a sound rectangle.
      auto stillThere = [&] { seen += victim && victim->rect().isValid() ? 1 : 0; };

      if ( trigger == QLatin1String( "setRotation" ) )
      {
        // The order matters: Qt calls the receivers as they were connected, so the removal comes
        // first and the second receiver looks at a removed item.
        connect( victim.data(), &SkrComposerItem::rotationChanged, this, removeVictim );
        connect( victim.data(), &SkrComposerItem::rotationChanged, this, stillThere );
        victim->setRotation( 30 );
      }
      else if ( trigger == QLatin1String( "setSceneRect" ) || trigger == QLatin1String( "readXML" ) )
      {
        connect( victim.data(), &SkrComposerItem::itemChanged, this, removeVictim );
        connect( victim.data(), &SkrComposerItem::itemChanged, this, stillThere );
        if ( trigger == QLatin1String( "setSceneRect" ) )
          victim->setSceneRect( QRectF( 10, 10, 30, 20 ) );
        else
        {
          // A second arrow, turned by 45 degrees, supplies the XML, so reading it gives the victim
          // a state different from its own.
          SkrComposerArrow source( QPointF( 1, 1 ), QPointF( 9, 9 ), &c );
          source.setRotation( 45 );
          QDomDocument doc;
          QDomElement parent = doc.createElement( QStringLiteral( "Composer" ) );
          QVERIFY( source.writeXML( parent, doc ) );
          // writeXML puts the element of the item below the given parent, and readXML expects that
          // element and not the parent.
          victim->readXML( parent.firstChildElement(), doc );
        }
      }
      else if ( trigger == QLatin1String( "member removed" ) )
      {
        connect( group, &SkrComposerItemGroup::childItemDeleted, this, removeVictim );
        connect( group, &SkrComposerItemGroup::childItemDeleted, this, stillThere );
        // The path is indirect: deleting the member makes the group emit childItemDeleted, and the
        // receiver of that signal removes the group while it is still dealing with the loss.
        removeForGood( members.first() );
      }
      else
      {
        // each member moved with the group removes the others, and the group
        for ( const QPointer<SkrComposerShape> &member : qAsConst( members ) )
        {
          connect( member.data(), &SkrComposerItem::itemChanged, this, [&]
          {
            // The list includes the member whose signal this is, so an item goes while it is
            // emitting and while the group is walking through its members. Those already removed
            // are skipped by removeForGood.
            for ( const QPointer<SkrComposerShape> &other : qAsConst( members ) )
              removeForGood( other );
            removeVictim();
            stillThere();
          } );
        }
        victim->move( 5, 5 );
      }
      // At least one receiver found the item alive after its removal. Without this check the test
      // would also pass if the signal never came.
      QVERIFY( seen > 0 );
      QVERIFY( victim.isNull() );
      QVERIFY( !SkrBusyObjects::threadIsBusy() );
      // Draws the whole page once more: a composition that still pointed to a deleted item would
      // fail here.
      QVERIFY( !c.printPageAsImage().isNull() );
    }

    void symbologyChangedDuringTheDraw_data()
    {
      QTest::addColumn<QString>( "change" );
      QTest::newRow( "symbol replaced" ) << "setSymbol";
      QTest::newRow( "drawing layer deleted" ) << "deleteSymbolLayer";
    }

    void symbologyChangedDuringTheDraw()
    {
      QFETCH( QString, change );
      SkrVectorLayer *layer = points();
      int layerDeletions = 0;
      HookMarkerLayer *drawing = new HookMarkerLayer( &layerDeletions );
      // The symbol takes over both marker layers. The second one leaves the symbol with something
      // to draw after the first has been deleted from it.
      SkrMarkerSymbolV2 *symbol = new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << drawing << new SkrSimpleMarkerSymbolLayerV2() );
      int deletionsDuringTheDraw = -1;
      SkrSingleSymbolRendererV2 *renderer = new SkrSingleSymbolRendererV2( symbol );
      layer->setRendererV2( renderer );
      // The action refers to locals, which is fine since the draw below uses it up before they go.
      drawing->atPoint = [&]
      {
        // The first way deletes the whole symbol and the drawing layer with it; the second takes
        // out just layer 0, which is the layer now drawing.
        if ( change == QLatin1String( "setSymbol" ) )
          renderer->setSymbol( SkrMarkerSymbolV2::createSimple( SkrStringMap() ) );
        else
          symbol->deleteSymbolLayer( 0 );
        deletionsDuringTheDraw = layerDeletions;
      };
      reg()->addMapLayers( QList<SkrMapLayer *>() << layer );
      const QImage image = draw( QList<SkrMapLayer *>() << layer, SkrRectangle( 0, 0, 10, 10 ) );
      // the layer that deleted itself (or its symbol) drew to the end and went then
      QCOMPARE( deletionsDuringTheDraw, 0 );
      // Both points have been drawn by now. The counter is a local, so the layer also has to be
      // gone before this test ends.
      QCOMPARE( layerDeletions, 1 );
      QVERIFY( coloured( image ) > 0 );
    }

    void layerSetReplacedDuringTheDraw()
    {
      SkrVectorLayer *below = points();
      SkrVectorLayer *above = points();
      reg()->addMapLayers( QList<SkrMapLayer *>() << below << above );
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSizeF( 40, 40 ), 96 );
      renderer.setLayerSet( QStringList() << below->id() << above->id() );
      renderer.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      QList<int> progress;
      // Comes after a layer was drawn, and empties the set the map renderer is working through.
      connect( &renderer, &SkrMapRenderer::drawingProgress, this, [&]( int current, int )
      {
        progress << current;
        renderer.setLayerSet( QStringList() );
      } );
      QImage image( 40, 40, QImage::Format_ARGB32 );
      QPainter painter( &image );
      renderer.render( &painter );
      painter.end();
      // Both steps are reported, so the draw went by the set as it was at the start. Had it looked
      // at the emptied set, it would have stopped after 1.
      QCOMPARE( progress, QList<int>() << 1 << 2 );
      QVERIFY( renderer.layerSet().isEmpty() );
    }

    void undoStackRefusesToRunInsideItsCommand()
    {
      SkrVectorLayer *layer = points();
      reg()->addMapLayers( QList<SkrMapLayer *>() << layer );
      QVERIFY( layer->startEditing() );
      // A command whose undo runs a hook. Its redo is the empty one of QUndoCommand, so pushing it
      // does nothing.
      struct Command : QUndoCommand
      {
        std::function<void()> atUndo;
        void undo() override { runOnce( atUndo ); }
      };
      Command *command = new Command;
      QList<bool> outcomes;
      command->atUndo = [&]
      {
        // Each of these would run or delete commands while one is in the middle of its undo,
        // possibly this very one. They have to refuse and return false.
        outcomes << layer->rollBack() << layer->commitChanges() << layer->undoStack()->undo() << layer->undoStack()->clear();
        // Unlike the calls above, the removal is accepted. The layer and its stack must stay until
        // the undo is over, which the next line needs already.
        reg()->removeMapLayers( QStringList() << layer->id() );
        outcomes << layer->undoStack()->isRunning();
      };
      QPointer<SkrVectorLayer> alive( layer );
      // The stack owns the command from here on.
      QVERIFY( layer->undoStack()->push( command ) );
      QVERIFY( layer->undoStack()->undo() );
      // Four refusals, then true for isRunning, which was asked after the layer had been removed.
      QCOMPARE( outcomes, QList<bool>() << false << false << false << false << true );
      QVERIFY( !alive ); // removed by the command: deleted once the stack was done
    }
};

SKERRY_TEST_MAIN( TestSkrBusyLayers )
#include "testskrbusylayers.moc"
