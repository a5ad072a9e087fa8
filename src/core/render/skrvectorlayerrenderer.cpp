#include "skrvectorlayerrenderer.h"

#include <QMap>
#include <QPainter>
#include <QSettings>

#include "skrfeaturerendererv2.h"
#include "skrlabelingengineinterface.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2.h"

SkrVectorLayerRenderer::SkrVectorLayerRenderer( SkrFeatureRendererV2 *renderer, SkrRenderContext &context )
  : mRenderer( renderer )
  , mContext( context )
{
}

void SkrVectorLayerRenderer::registerForLabeling( SkrFeature &feature )
{
  if ( !mLabeling || !mLayer )
    return;
  if ( SkrLabelingEngineInterface *engine = mContext.labelingEngine() )
    engine->registerFeature( mLayer, feature, mContext );
}

bool SkrVectorLayerRenderer::render( const FeatureSource &source )
{
  mDrawn = 0;
  if ( !mRenderer || !mContext.painter() )
    return false;
  mRenderer->startRender( mContext, mLayer );
  if ( mRenderer->usingSymbolLevels() && ( mRenderer->capabilities() & SkrFeatureRendererV2::SymbolLevels ) )
    renderLevels( source );
  else
    renderSinglePass( source );
  mRenderer->stopRender( mContext );
  return true;
}

void SkrVectorLayerRenderer::renderSinglePass( const FeatureSource &source )
{
  if ( !mRenderer )
    return;
  SkrFeature f;
  while ( !mContext.renderingStopped() && source( f ) )
  {
    const bool selected = !mSelected.isEmpty() && mSelected.contains( f.id() );
    if ( mRenderer->renderFeature( f, mContext, -1, selected, mDrawVertexMarkers ) )
      ++mDrawn;
    registerForLabeling( f );
  }
}

void SkrVectorLayerRenderer::renderLevels( const FeatureSource &source )
{
  if ( !mRenderer )
    return;

  // Sort the features by symbol first.
  QHash<SkrSymbolV2 *, QList<SkrFeature>> features;
  QList<SkrSymbolV2 *> symbolOrder;
  SkrFeature f;
  while ( !mContext.renderingStopped() && source( f ) )
  {
    SkrSymbolV2 *symbol = mRenderer->symbolForFeature( f );
    if ( !symbol )
      continue;
    auto it = features.find( symbol );
    if ( it == features.end() )
    {
      symbolOrder << symbol;
      it = features.insert( symbol, QList<SkrFeature>() );
    }
    it->append( f );
    registerForLabeling( f );
  }
  if ( mContext.renderingStopped() )
    return;

  // Then draw each rendering pass: every symbol layer of that pass, for all its features.
  QMap<int, QList<QPair<SkrSymbolV2 *, int>>> passes;
  for ( SkrSymbolV2 *symbol : qAsConst( symbolOrder ) )
  {
    for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
      passes[symbol->symbolLayer( i )->renderingPass()] << qMakePair( symbol, i );
  }
  QSet<SkrFeatureId> drawnIds;
  for ( auto pass = passes.constBegin(); pass != passes.constEnd(); ++pass )
  {
    for ( const auto &item : pass.value() )
    {
      QList<SkrFeature> &list = features[item.first];
      for ( SkrFeature &feature : list )
      {
        if ( mContext.renderingStopped() )
          return;
        const bool selected = !mSelected.isEmpty() && mSelected.contains( feature.id() );
        if ( mRenderer->renderFeature( feature, mContext, item.second, selected, mDrawVertexMarkers ) && !drawnIds.contains( feature.id() ) )
        {
          drawnIds.insert( feature.id() );
          ++mDrawn;
        }
      }
    }
  }
}

void SkrVectorLayerRenderer::prepareForLayer( SkrVectorLayer *layer, bool labeling )
{
  mLayer = layer;
  mLabeling = labeling;
  mSelected = layer->selectedFeaturesIds();
  mDrawVertexMarkers = mContext.drawEditingInformation() && layer->isEditable();
  if ( mDrawVertexMarkers && mRenderer )
    mRenderer->setVertexMarkerAppearance( currentVertexMarkerType(), currentVertexMarkerSize() );
}

bool SkrVectorLayerRenderer::drawLayer( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context )
{
  if ( !layer || !renderer || !context.painter() )
    return false;

  // Attributes the renderer needs, and those of the labels.
  QSet<int> attributes;
  const QList<QString> names = renderer->usedAttributes();
  for ( const QString &name : names )
  {
    const int idx = layer->fieldNameIndex( name );
    if ( idx >= 0 )
      attributes.insert( idx );
  }
  bool labeling = false;
  SkrLabelingEngineInterface *engine = context.labelingEngine();
  if ( engine && engine->willUseLayer( layer ) )
  {
    engine->prepareLayer( layer, attributes, context );
    labeling = true;
  }

  SkrAttributeList attributeList = attributes.values();
  std::sort( attributeList.begin(), attributeList.end() );
  SkrRectangle extent = context.extent();
  layer->select( attributeList, extent, true, false );

  renderer->startRender( context, layer );
  if ( renderer->usingSymbolLevels() && ( renderer->capabilities() & SkrFeatureRendererV2::SymbolLevels ) )
    drawRendererV2Levels( layer, renderer, context, labeling );
  else
    drawRendererV2( layer, renderer, context, labeling );
  renderer->stopRender( context );
  return true;
}

void SkrVectorLayerRenderer::drawRendererV2( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling )
{
  if ( !layer || !renderer )
    return;
  SkrVectorLayerRenderer r( renderer, context );
  r.prepareForLayer( layer, labeling );
  r.renderSinglePass( [layer]( SkrFeature & f ) { return layer->nextFeature( f ); } );
}

void SkrVectorLayerRenderer::drawRendererV2Levels( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling )
{
  if ( !layer || !renderer )
    return;
  SkrVectorLayerRenderer r( renderer, context );
  r.prepareForLayer( layer, labeling );
  r.renderLevels( [layer]( SkrFeature & f ) { return layer->nextFeature( f ); } );
}

void SkrVectorLayerRenderer::drawVertexMarker( double x, double y, QPainter &p, SkrVectorLayer::VertexMarkerType type, int vertexSize )
{
  const double s = std::max( 1, vertexSize );
  p.save();
  if ( type == SkrVectorLayer::SemiTransparentCircle )
  {
    p.setPen( QPen( QColor( 50, 100, 120, 200 ), 0 ) );
    p.setBrush( QColor( 200, 200, 210, 120 ) );
    p.drawEllipse( QPointF( x, y ), s, s );
  }
  else if ( type == SkrVectorLayer::Cross )
  {
    p.setPen( QPen( QColor( 255, 0, 0 ), 0 ) );
    p.setBrush( Qt::NoBrush );
    p.drawLine( QPointF( x - s, y - s ), QPointF( x + s, y + s ) );
    p.drawLine( QPointF( x - s, y + s ), QPointF( x + s, y - s ) );
  }
  p.restore();
}

SkrVectorLayer::VertexMarkerType SkrVectorLayerRenderer::currentVertexMarkerType()
{
  const QSettings settings;
  const QString style = settings.value( QStringLiteral( "/skerry/digitizing/marker_style" ), QStringLiteral( "Cross" ) ).toString();
  if ( style == QLatin1String( "SemiTransparentCircle" ) )
    return SkrVectorLayer::SemiTransparentCircle;
  if ( style == QLatin1String( "None" ) )
    return SkrVectorLayer::NoMarker;
  return SkrVectorLayer::Cross;
}

int SkrVectorLayerRenderer::currentVertexMarkerSize()
{
  const QSettings settings;
  return settings.value( QStringLiteral( "/skerry/digitizing/marker_size" ), 3 ).toInt();
}
