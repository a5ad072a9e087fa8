#ifndef SKRLABELINGENGINEINTERFACE_H
#define SKRLABELINGENGINEINTERFACE_H

#include <QList>
#include <QSet>

#include <memory>

#include "skrdeletionwatch.h"
#include "skrlabelposition.h"
#include "skerry_core_export.h"

class SkrDiagramLayerSettings;
class SkrFeature;
class SkrMapRenderer;
class SkrRenderContext;
class SkrVectorLayer;

/**
 * Interface of a labelling engine. The map renderer owns one engine and calls it while it
 * renders a map:
 * 1. init() with the renderer, once per map;
 * 2. for each vector layer drawn, willUseLayer(); when it answers true, prepareLayer(),
 *    which adds the indexes of the attributes the engine needs to the set it is given,
 *    then registerFeature() for every feature drawn;
 * 3. drawLabeling() once every layer is drawn (not when the rendering was stopped);
 * 4. exit().
 * labelsAtPosition() answers which labels of the last map lie at a map point.
 *
 * Whoever points to an engine without owning it (a render context) holds its lifetime()
 * with it and stops using the engine once that has expired.
 */
class SKERRY_CORE_EXPORT SkrLabelingEngineInterface
{
  public:
    SkrLabelingEngineInterface() = default;
    //! A copy has a lifetime of its own.
    SkrLabelingEngineInterface( const SkrLabelingEngineInterface & ) {}
    SkrLabelingEngineInterface &operator=( const SkrLabelingEngineInterface & ) { return *this; }
    virtual ~SkrLabelingEngineInterface() { SkrDeletionWatch::deleted( SkrDeletionWatch::LabelingEngine, this ); }

    //! Expires when the engine is deleted.
    std::weak_ptr<const void> lifetime() const { return mLifetime; }

    //! Called before the map is rendered.
    virtual void init( SkrMapRenderer *mp ) = 0;
    //! Whether the engine labels features of \a layer.
    virtual bool willUseLayer( SkrVectorLayer *layer ) = 0;
    //! Prepares the labelling of \a layer; adds the attributes it needs to \a attrIndices.
    virtual int prepareLayer( SkrVectorLayer *layer, QSet<int> &attrIndices, SkrRenderContext &ctx ) = 0;
    //! Prepares the diagrams of \a layer; no diagrams by default.
    virtual int addDiagramLayer( SkrVectorLayer *layer, SkrDiagramLayerSettings *s )
    {
      Q_UNUSED( layer )
      Q_UNUSED( s )
      return 0;
    }
    //! Offers \a feat of \a layer for labelling.
    virtual void registerFeature( SkrVectorLayer *layer, SkrFeature &feat, const SkrRenderContext &context ) = 0;
    //! Offers \a feat of \a layer for a diagram; nothing by default.
    virtual void registerDiagramFeature( SkrVectorLayer *layer, SkrFeature &feat, const SkrRenderContext &context )
    {
      Q_UNUSED( layer )
      Q_UNUSED( feat )
      Q_UNUSED( context )
    }
    /**
     * A diagram drawn at \a position (map coordinates, isDiagram set): an engine that keeps
     * the labels of the map keeps it too, so that labelsAtPosition() finds diagrams as well.
     * Nothing by default.
     */
    virtual void registerDiagramPosition( const SkrLabelPosition &position )
    {
      Q_UNUSED( position )
    }
    //! Places and draws the labels of every registered feature.
    virtual void drawLabeling( SkrRenderContext &context ) = 0;
    //! Called when the map is finished.
    virtual void exit() = 0;
    //! Labels of the last map at \a p (map coordinates).
    virtual QList<SkrLabelPosition> labelsAtPosition( const SkrPoint &p ) = 0;
    //! A new engine with the same settings; the caller owns it.
    virtual SkrLabelingEngineInterface *clone() = 0;

  private:
    std::shared_ptr<const char> mLifetime = std::make_shared<const char>( 0 );
};

#endif // SKRLABELINGENGINEINTERFACE_H
