#ifndef SKRDELETIONWATCH_H
#define SKRDELETIONWATCH_H

#include "skerry_core_export.h"

#include <atomic>

/**
 * Tells a language binding that the library deletes an object of a kind that the binding
 * hands out as a view or hands over to an owner: a renderer replaced in its layer or
 * deleted with it, a symbol replaced in its renderer, a rule removed from its parent, a
 * search tree replaced in its search string, the filter expression of a rule given a new one,
 * the WHEN/THEN records of a deleted CASE node, a raster layer's band
 * contrast enhancements rebuilt with its bands, an expression's distance calculator, a
 * feature's geometry replaced when the feature is filled again, a label's attributes, the
 * entries of a legend model that is filled again, a layer's edit-widget records read anew,
 * a message output that deletes itself once shown, the undo commands of a layer or a
 * composition that its stack drops; and the objects the library lends to the
 * binding's reimplementations of virtuals for the length of a call or a draw: render
 * contexts, symbol render contexts, features, the nodes of a parsed expression, style
 * libraries.
 * The binding's object for it can then stop using it instead of reading freed memory.
 *
 * The base destructors of these kinds report themselves through deleted(); records held by
 * value in a container (RangeRecord, ValueRelationRecord) are reported by their owner
 * before it drops them. The binding installs one watcher and asks for the kinds of which it
 * holds objects (setWatched()). A report of a kind nobody watches costs a relaxed atomic
 * load and a branch: features and render contexts are deleted on the drawing paths.
 */
class SKERRY_CORE_EXPORT SkrDeletionWatch
{
  public:
    //! The kinds that report their deletion (each by its base class).
    enum Kind
    {
      FeatureRenderer,      //!< SkrFeatureRendererV2
      RendererRule,         //!< SkrRuleBasedRendererV2::Rule
      Symbol,               //!< SkrSymbolV2
      SymbolLayer,          //!< SkrSymbolLayerV2
      ColorRamp,            //!< SkrVectorColorRampV2
      SearchTreeNode,       //!< SkrSearchTreeNode
      RasterShaderFunction, //!< SkrRasterShaderFunction
      ConditionRecord,      //!< SkrExpression::WhenThen
      Expression,           //!< SkrExpression
      ContrastEnhancement,  //!< SkrContrastEnhancement
      DistanceArea,         //!< SkrDistanceArea
      Geometry,             //!< SkrGeometry
      LabelAttributes,      //!< SkrLabelAttributes
      LegendItem,           //!< SkrComposerLegendItem, reported as its QStandardItem
      RangeRecord,          //!< SkrVectorLayer::RangeData kept by its layer
      ValueRelationRecord,  //!< SkrVectorLayer::ValueRelationData kept by its layer
      ClassicRenderer,      //!< SkrRenderer
      ClassicSymbol,        //!< SkrSymbol
      RendererMetadata,     //!< SkrRendererV2AbstractMetadata
      SymbolLayerMetadata,  //!< SkrSymbolLayerV2AbstractMetadata
      VectorOverlay,        //!< SkrVectorOverlay
      LabelingEngine,       //!< SkrLabelingEngineInterface
      MessageOutput,        //!< SkrMessageOutput
      UndoCommand,          //!< the library's undo commands (of layers and compositions), reported as QUndoCommand
      RenderContext,        //!< SkrRenderContext
      SymbolRenderContext,  //!< SkrSymbolV2RenderContext
      Feature,              //!< SkrFeature
      ExpressionNode,       //!< SkrExpression::Node
      ExpressionNodeList,   //!< SkrExpression::NodeList
      Style,                //!< SkrStyleV2
    };

    //! The number of kinds.
    static constexpr int KindCount = Style + 1;

    /**
     * Called with the kind and the address (as the base class of the kind) of an object
     * whose base destructor runs: the object must not be read any more. May be called on
     * any thread.
     */
    typedef void ( *Watcher )( Kind kind, void *object );

    //! Installs \a watcher in place of the previous one; null removes it.
    static void setWatcher( Watcher watcher );

    /**
     * Whether the deletions of \a kind are reported to the watcher. The watcher asks for a
     * kind while it holds objects of that kind and gives it up when it holds none; no kind
     * is watched at first. May be called on any thread.
     */
    static void setWatched( Kind kind, bool watched ) { sWatched[kind].store( watched, std::memory_order_relaxed ); }
    static bool isWatched( Kind kind ) { return sWatched[kind].load( std::memory_order_relaxed ); }

    //! Reports that \a object, of \a kind, is being deleted (when its kind is watched).
    static void deleted( Kind kind, void *object )
    {
      if ( isWatched( kind ) )
        report( kind, object );
    }

  private:
    static void report( Kind kind, void *object );
    static std::atomic<bool> sWatched[KindCount];
};

#endif
