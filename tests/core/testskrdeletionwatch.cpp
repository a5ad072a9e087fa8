#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrdeletionwatch.h"
#include "skrexpression.h"
#include "skrmarkersymbolv2.h"
#include "skrpseudocolorshader.h"
#include "skrrastershader.h"
#include "skrrulebasedrendererv2.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorgradientcolorrampv2.h"

#include <algorithm>
#include <functional>

namespace
{
  struct Report
  {
    SkrDeletionWatch::Kind kind;
    void *object;
  };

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
    void init()
    {
      sReports.clear();
      SkrDeletionWatch::setWatcher( record );
    }

    void cleanup()
    {
      SkrDeletionWatch::setWatcher( nullptr );
    }

    void ownersReportWhatTheyDelete()
    {
      // each row builds an owner, lets it delete one of its parts and gives the part's
      // address (as the base class of its kind)
      struct Row
      {
        const char *name;
        SkrDeletionWatch::Kind kind;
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
            SkrExpression::WhenThenList records;
            records << new SkrExpression::WhenThen( new SkrExpression::NodeLiteral( true ), new SkrExpression::NodeLiteral( 1 ) );
            SkrExpression::WhenThen *record = records.first();
            delete new SkrExpression::NodeCondition( &records );
            return static_cast<void *>( record );
          }
        },
      };
      for ( const Row &row : rows )
      {
        sReports.clear();
        void *object = row.run();
        const bool reported = std::any_of( sReports.cbegin(), sReports.cend(), [&]( const Report & r )
        {
          return r.kind == row.kind && r.object == object;
        } );
        QVERIFY2( reported, row.name );
      }
    }

    void nothingIsCalledWithoutAWatcher()
    {
      SkrDeletionWatch::setWatcher( nullptr );
      delete new SkrSearchTreeNode( 1.0 );
      QVERIFY( sReports.isEmpty() );
    }
};

SKERRY_TEST_MAIN( TestSkrDeletionWatch )
#include "testskrdeletionwatch.moc"
