/*
 * Checks that the deletion of a library object tells a registered watcher its kind and address. A
 * callback collects these reports in one shared list, which is emptied before a test while every
 * kind is switched on. The main test runs a table of small scenarios: each notes the address of a
 * part, has it deleted and hands back the dead address, which is then looked up among the reports.
 * Two further tests cover silence without a watcher and the filter by kind. Addresses of deleted
 * objects are compared but not followed.
 */
#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrdeletionwatch.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlabel.h"
#include "skrlabelattributes.h"
#include "skrlegendmodel.h"
#include "skrmarkersymbolv2.h"
#include "skrmessageoutput.h"
#include "skrpseudocolorshader.h"
#include "skrrastershader.h"
#include "skrrendercontext.h"
#include "skrrulebasedrendererv2.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrrendererv2registry.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrstylev2.h"
#include "skrsymbolv2rendercontext.h"
#include "skrsymbol.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QStandardItem>

#include <algorithm>
#include <functional>

namespace
{
  // The object is dead or dying by the time a report is read, so its address serves for comparison
  // and must not be dereferenced.
  struct Report
  {
    SkrDeletionWatch::Kind kind;
    void *object;
  };

  // Global because the watcher is a plain function with no context argument; what one test leaves
  // here would be seen by the next if init() did not empty it.
  QList<Report> sReports;

  void record( SkrDeletionWatch::Kind kind, void *object )
  {
    sReports << Report { kind, object };
  }
}

// What the library tells a language binding: the deletion of the objects it may have handed
// out, also when their owner deletes or replaces them.
class TestSkrDeletionWatch : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function. The list is emptied before the watcher is set,
    // so reports of earlier deletions cannot count for the new test.
    void init()
    {
      sReports.clear();
      SkrDeletionWatch::setWatcher( record );
      setAllWatched( true );
    }

    // Qt Test calls this after each test function, also after a failed one. Watcher and watched
    // kinds are static settings, so they are reset here to keep deletions between tests out of the
    // list.
    void cleanup()
    {
      SkrDeletionWatch::setWatcher( nullptr );
      setAllWatched( false );
    }

    void ownersReportWhatTheyDelete()
    {
      // each row builds an owner, lets it delete one of its parts and gives the part's
      // address (as the base class of its kind)
      struct Row
      {
        const char *name;
        SkrDeletionWatch::Kind kind;
        // Returns the address of an object that no longer exists. The cast to void * has to start
        // from the base class pointer, since under multiple inheritance the address of a base part
        // can differ from that of the whole object.
        std::function<void *()> run;
      };
      const QList<Row> rows
      {
        {
          "renderer deleted", SkrDeletionWatch::FeatureRenderer, []
          {
            SkrFeatureRendererV2 *renderer = new SkrSingleSymbolRendererV2( SkrMarkerSymbolV2::createSimple( SkrStringMap() ) );
            delete renderer;
            return static_cast<void *>( renderer );
          }
        },
        {
          "symbol replaced in its renderer", SkrDeletionWatch::Symbol, []
          {
            // The local renderer is destroyed when the lambda returns and brings a report of its
            // own, so the list holds more than the replaced symbol.
            SkrSingleSymbolRendererV2 renderer( SkrMarkerSymbolV2::createSimple( SkrStringMap() ) );
            SkrSymbolV2 *old = renderer.symbol();
            renderer.setSymbol( SkrMarkerSymbolV2::createSimple( SkrStringMap() ) );
            return static_cast<void *>( old );
          }
        },
        {
          "symbol layer deleted from its symbol", SkrDeletionWatch::SymbolLayer, []
          {
            SkrMarkerSymbolV2 symbol( SkrSymbolLayerV2List() << new SkrSimpleMarkerSymbolLayerV2() );
            SkrSymbolLayerV2 *layer = symbol.symbolLayer( 0 );
            symbol.deleteSymbolLayer( 0 );
            return static_cast<void *>( layer );
          }
        },
        {
          "colour ramp replaced", SkrDeletionWatch::ColorRamp, []
          {
            SkrCategorizedSymbolRendererV2 renderer;
            renderer.setSourceColorRamp( new SkrVectorGradientColorRampV2() );
            SkrVectorColorRampV2 *old = renderer.sourceColorRamp();
            renderer.setSourceColorRamp( new SkrVectorGradientColorRampV2() );
            return static_cast<void *>( old );
          }
        },
        {
          "rule removed from its parent", SkrDeletionWatch::RendererRule, []
          {
            SkrRuleBasedRendererV2::Rule root( nullptr );
            root.appendChild( new SkrRuleBasedRendererV2::Rule( nullptr ) );
            // On an empty list value( 0 ) gives null instead of failing; a null address would then
            // match no report and the row would fail by name.
            SkrRuleBasedRendererV2::Rule *child = root.children().value( 0 );
            root.removeChildAt( 0 );
            return static_cast<void *>( child );
          }
        },
        {
          "filter of a rule replaced", SkrDeletionWatch::Expression, []
          {
            SkrRuleBasedRendererV2::Rule rule( nullptr, 0, 0, QStringLiteral( "a = 1" ) );
            SkrExpression *old = rule.filter();
            rule.setFilterExpression( QStringLiteral( "b = 2" ) );
            return static_cast<void *>( old );
          }
        },
        {
          "search tree replaced in its string", SkrDeletionWatch::SearchTreeNode, []
          {
            SkrSearchString string( QStringLiteral( "a = 1" ) );
            SkrSearchTreeNode *tree = string.tree();
            string.setString( QStringLiteral( "b = 2" ) );
            return static_cast<void *>( tree );
          }
        },
        {
          "shader function replaced in its shader", SkrDeletionWatch::RasterShaderFunction, []
          {
            SkrRasterShader shader;
            SkrRasterShaderFunction *old = new SkrPseudoColorShader();
            shader.setRasterShaderFunction( old );
            shader.setRasterShaderFunction( new SkrPseudoColorShader() );
            return static_cast<void *>( old );
          }
        },
        {
          "WHEN/THEN record of a deleted CASE node", SkrDeletionWatch::ConditionRecord, []
          {
            // The record list is a local handed over by address, while its records are heap
            // objects the node must delete. The record is noted first, then the node is created
            // and deleted in one statement.
            SkrExpression::WhenThenList records;
            records << new SkrExpression::WhenThen( new SkrExpression::NodeLiteral( true ), new SkrExpression::NodeLiteral( 1 ) );
            SkrExpression::WhenThen *record = records.first();
            delete new SkrExpression::NodeCondition( &records );
            return static_cast<void *>( record );
          }
        },
        {
          "geometry of a feature given a new one", SkrDeletionWatch::Geometry, []
          {
            SkrFeature feature;
            feature.setGeometry( SkrGeometry::fromPoint( SkrPoint( 1, 1 ) ) );
            // Taken from the feature rather than kept from fromPoint(), so the row follows the
            // pointer the feature really holds.
            SkrGeometry *old = feature.geometry();
            feature.setGeometry( SkrGeometry::fromPoint( SkrPoint( 2, 2 ) ) );
            return static_cast<void *>( old );
          }
        },
        {
          "attributes of a deleted label", SkrDeletionWatch::LabelAttributes, []
          {
            SkrLabel *label = new SkrLabel( SkrFieldMap() );
            SkrLabelAttributes *attributes = label->labelAttributes();
            delete label;
            return static_cast<void *>( attributes );
          }
        },
        {
          "entry of a legend model filled again", SkrDeletionWatch::LegendItem, []
          {
            SkrLegendModel model;
            QStandardItem *group = model.addGroup( QStringLiteral( "group" ) );
            model.setLayerSet( QStringList() );
            return static_cast<void *>( group );
          }
        },
        {
          "range record of a layer reading its settings", SkrDeletionWatch::RangeRecord, []
          {
            SkrVectorLayer layer( QStringLiteral( "Point?field=a:integer" ), QStringLiteral( "l" ), QStringLiteral( "memory" ) );
            // range() returns a reference to the record kept in the layer, so its address can be
            // noted. Writing the settings and reading them straight back must make the layer
            // replace its records, although nothing in them was changed.
            SkrVectorLayer::RangeData *record = &layer.range( 0 );
            QDomDocument doc;
            QDomElement node = doc.createElement( QStringLiteral( "maplayer" ) );
            QString error;
            layer.writeSymbology( node, doc, error );
            layer.readSymbology( node, error );
            return static_cast<void *>( record );
          }
        },
        {
          "value relation record of a deleted layer", SkrDeletionWatch::ValueRelationRecord, []
          {
            SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=a:integer" ), QStringLiteral( "l" ), QStringLiteral( "memory" ) );
            SkrVectorLayer::ValueRelationData *record = &layer->valueRelation( 0 );
            delete layer;
            return static_cast<void *>( record );
          }
        },
        {
          "classic symbol replaced in its renderer", SkrDeletionWatch::ClassicSymbol, []
          {
            SkrSingleSymbolRenderer renderer( Skerry::Point );
            renderer.addSymbol( new SkrSymbol( Skerry::Point ) );
            SkrSymbol *old = const_cast<SkrSymbol *>( renderer.symbol() );
            renderer.addSymbol( new SkrSymbol( Skerry::Point ) );
            return static_cast<void *>( old );
          }
        },
        {
          "classic renderer deleted", SkrDeletionWatch::ClassicRenderer, []
          {
            SkrRenderer *renderer = new SkrSingleSymbolRenderer( Skerry::Point );
            delete renderer;
            return static_cast<void *>( renderer );
          }
        },
        {
          "renderer metadata removed from its registry", SkrDeletionWatch::RendererMetadata, []
          {
            // The registry is a singleton shared by the whole program, so the row uses a name of
            // its own and takes it out again.
            SkrRendererV2Registry *registry = SkrRendererV2Registry::instance();
            registry->addRenderer( new SkrRendererV2Metadata( QStringLiteral( "watched" ), QStringLiteral( "Watched" ), nullptr ) );
            SkrRendererV2AbstractMetadata *metadata = registry->rendererMetadata( QStringLiteral( "watched" ) );
            registry->removeRenderer( QStringLiteral( "watched" ) );
            return static_cast<void *>( metadata );
          }
        },
        {
          "message output deleted", SkrDeletionWatch::MessageOutput, []
          {
            SkrMessageOutput *output = SkrMessageOutput::createMessageOutput();
            delete output;
            return static_cast<void *>( output );
          }
        },
        // what the library lends to a reimplementation for one call or one draw
        {
          "render context of a finished draw", SkrDeletionWatch::RenderContext, []
          {
            SkrRenderContext *context = new SkrRenderContext;
            delete context;
            return static_cast<void *>( context );
          }
        },
        {
          "symbol render context of a drawn symbol", SkrDeletionWatch::SymbolRenderContext, []
          {
            SkrRenderContext context;
            SkrSymbolV2RenderContext *symbolContext = new SkrSymbolV2RenderContext( context, SkrSymbolV2::MM );
            delete symbolContext;
            return static_cast<void *>( symbolContext );
          }
        },
        {
          "feature of a finished read", SkrDeletionWatch::Feature, []
          {
            SkrFeature *feature = new SkrFeature( 4 );
            delete feature;
            return static_cast<void *>( feature );
          }
        },
        {
          "node of a deleted expression", SkrDeletionWatch::ExpressionNode, []
          {
            SkrExpression *expression = new SkrExpression( QStringLiteral( "a + 1" ) );
            const void *root = expression->rootNode();
            delete expression;
            return const_cast<void *>( root );
          }
        },
        {
          "arguments of a deleted function node", SkrDeletionWatch::ExpressionNodeList, []
          {
            // Declared outside the inner block so that the address outlives the parsed expression,
            // whose destruction has to delete the argument list. The cast to NodeFunction is
            // unchecked and holds because the text is a single function call.
            SkrExpression::NodeList *arguments = nullptr;
            {
              SkrExpression parsed( QStringLiteral( "lower('b')" ) );
              arguments = static_cast<const SkrExpression::NodeFunction *>( parsed.rootNode() )->args();
            }
            return static_cast<void *>( arguments );
          }
        },
        {
          "style library deleted", SkrDeletionWatch::Style, []
          {
            SkrStyleV2 *style = new SkrStyleV2();
            delete style;
            return static_cast<void *>( style );
          }
        },
      };
      // QVERIFY2 leaves the function at the first failure and prints the row's name, so rows after
      // a failing one are not run.
      for ( const Row &row : rows )
      {
        // Emptied per row because the heap may hand out the address of a deleted object again; an
        // old report could then match a later row by chance.
        sReports.clear();
        void *object = row.run();
        // A run may report more than the wanted object, for example the owner itself, so one
        // report with both the right kind and the right address is enough. Neither order nor
        // number is checked.
        const bool reported = std::any_of( sReports.cbegin(), sReports.cend(), [&]( const Report & r )
        {
          return r.kind == row.kind && r.object == object;
        } );
        QVERIFY2( reported, row.name );
      }
    }

    void nothingIsCalledWithoutAWatcher()
    {
      // The kinds stay switched on by init(), so this shows that a null watcher alone is enough to
      // silence the reports.
      SkrDeletionWatch::setWatcher( nullptr );
      delete new SkrSearchTreeNode( 1.0 );
      QVERIFY( sReports.isEmpty() );
    }

    void onlyTheKindsAskedForAreReported()
    {
      // features and contexts come and go on the drawing paths: told only while asked for
      setAllWatched( false );
      // Three objects die while Feature is the sole watched kind: a feature, a search tree node
      // and a context. One report is expected, and its kind tells that it came from the feature.
      SkrDeletionWatch::setWatched( SkrDeletionWatch::Feature, true );
      delete new SkrFeature( 1 );
      delete new SkrSearchTreeNode( 1.0 );
      {
        SkrRenderContext context;
      }
      QCOMPARE( sReports.size(), 1 );
      QCOMPARE( sReports.first().kind, SkrDeletionWatch::Feature );
      // Switching the kind off takes effect at once: deleting the second feature leaves the count
      // at 1.
      SkrDeletionWatch::setWatched( SkrDeletionWatch::Feature, false );
      delete new SkrFeature( 2 );
      QCOMPARE( sReports.size(), 1 );
    }

  private:
    // Kinds are walked as numbers from 0 up to but not including KindCount, so the enumeration has
    // to be without gaps and KindCount has to follow its last kind.
    static void setAllWatched( bool watched )
    {
      for ( int kind = 0; kind < SkrDeletionWatch::KindCount; ++kind )
        SkrDeletionWatch::setWatched( static_cast<SkrDeletionWatch::Kind>( kind ), watched );
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated meta-object code included in that
// same file, after the class.
SKERRY_TEST_MAIN( TestSkrDeletionWatch )
#include "testskrdeletionwatch.moc"
