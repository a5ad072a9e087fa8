/*
 * Draws a vector layer's features through a feature renderer and offers them to the labelling
 * engine. drawLayer() runs a whole draw: it gathers the attributes, starts the renderer, sends the
 * layer's request and lets drawRendererV2() or drawRendererV2Levels() pull the features one by
 * one. render() runs the same two loops on a source given by its caller. The single pass draws
 * features as they arrive, except lines and points of mixed layers; the level pass reads them all
 * first, then draws by symbol layer. Both loops poll the context's stop flag.
 */
#include "skrvectorlayerrenderer.h"

#include <QMap>
#include <QPainter>
#include <QSet>
#include <QSettings>

#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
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
  // Asked for anew with each feature, since the context answers null once the engine has been
  // deleted.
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
  // True means that the pass ran, even if it was stopped halfway.
  return true;
}

// The rank doubles as an array index in both loops, so it must stay within 0 to 2. Missing
// geometries and other kinds share rank 0 with polygons.
int SkrVectorLayerRenderer::drawingRank( const SkrFeature &feature )
{
  const SkrGeometry *geometry = feature.geometry();
  if ( !geometry || geometry->isNull() )
    return 0;
  switch ( Skerry::geometryType( geometry->wkbType() ) )
  {
    case Skerry::Point:
      return 2;
    case Skerry::Line:
      return 1;
    default:
      return 0;
  }
}

bool SkrVectorLayerRenderer::mixedGeometry( const SkrVectorLayer *layer )
{
  return layer && layer->geometryType() == Skerry::UnknownGeometry;
}

void SkrVectorLayerRenderer::renderSinglePass( const FeatureSource &source )
{
  if ( !mRenderer )
    return;
  auto draw = [this]( SkrFeature & feature )
  {
    const bool selected = !mSelected.isEmpty() && mSelected.contains( feature.id() );
    // The -1 stands where renderLevels() passes the index of a single symbol layer.
    if ( mRenderer->renderFeature( feature, mContext, -1, selected, mDrawVertexMarkers ) )
      ++mDrawn;
  };
  // In a layer that mixes kinds, polygons are drawn as they come, lines and points after
  // them (points last), so that no polygon covers a point or a line that came before it.
  const bool mixed = mixedGeometry( mLayer );
  // Lines wait in later[0] and points in later[1]. A point, a polygon and a line arriving in that
  // order are drawn as polygon, line, point.
  QList<SkrFeature> later[2];
  SkrFeature f;
  // The stop flag is tested first, so a stopped pass does not take another feature from the
  // source.
  while ( !mContext.renderingStopped() && source( f ) )
  {
    const int rank = mixed ? drawingRank( f ) : 0;
    if ( rank > 0 )
      later[rank - 1].append( f );
    else
      draw( f );
    // Features held back are registered here too, so labelling sees them in reading order, whether
    // or not they are drawn afterwards.
    registerForLabeling( f );
  }
  for ( QList<SkrFeature> &features : later )
  {
    for ( SkrFeature &feature : features )
    {
      if ( mContext.renderingStopped() )
        return;
      draw( feature );
    }
  }
}

void SkrVectorLayerRenderer::renderLevels( const FeatureSource &source )
{
  if ( !mRenderer )
    return;

  // Sort the features by symbol first, and in a layer that mixes kinds by kind too:
  // polygons, then lines, then points.
  const bool mixed = mixedGeometry( mLayer );
  QHash<SkrSymbolV2 *, QList<SkrFeature>> features[3];
  // QHash iterates in no defined order; this list keeps the symbols in the order they were first
  // met, which decides who is drawn first within a pass.
  QList<SkrSymbolV2 *> symbolOrder;
  QSet<SkrSymbolV2 *> seen;
  SkrFeature f;
  while ( !mContext.renderingStopped() && source( f ) )
  {
    SkrSymbolV2 *symbol = mRenderer->symbolForFeature( f );
    // A feature without a symbol is neither drawn nor labelled.
    if ( !symbol )
      continue;
    if ( !seen.contains( symbol ) )
    {
      seen.insert( symbol );
      symbolOrder << symbol;
    }
    features[mixed ? drawingRank( f ) : 0][symbol].append( f );
    registerForLabeling( f );
  }
  // A stop while reading leaves the lists incomplete, and nothing is drawn from them.
  if ( mContext.renderingStopped() )
    return;

  // Then draw each rendering pass: every symbol layer of that pass, for all its features
  // (for each kind in turn).
  QMap<int, QList<QPair<SkrSymbolV2 *, int>>> passes;
  // QMap iterates by ascending key, so lower passes come first. Two symbols with layers in passes
  // 0 and 1 each get both their pass 0 layers drawn before either pass 1 layer.
  for ( SkrSymbolV2 *symbol : qAsConst( symbolOrder ) )
  {
    for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
      passes[symbol->symbolLayer( i )->renderingPass()] << qMakePair( symbol, i );
  }
  // A feature is drawn once per symbol layer; the ids make mDrawn count it once, so a symbol with
  // three layers adds 1 and not 3.
  QSet<SkrFeatureId> drawnIds;
  for ( auto &kind : features )
  {
    for ( auto pass = passes.constBegin(); pass != passes.constEnd(); ++pass )
    {
      for ( const auto &item : pass.value() )
      {
        auto list = kind.find( item.first );
        if ( list == kind.end() )
          continue;
        for ( SkrFeature &feature : *list )
        {
          if ( mContext.renderingStopped() )
            return;
          const bool selected = !mSelected.isEmpty() && mSelected.contains( feature.id() );
          // renderFeature() must stay on the left of the &&: behind the id test it would be
          // skipped for a feature already counted, and its further symbol layers would be missing.
          if ( mRenderer->renderFeature( feature, mContext, item.second, selected, mDrawVertexMarkers ) && !drawnIds.contains( feature.id() ) )
          {
            drawnIds.insert( feature.id() );
            ++mDrawn;
          }
        }
      }
    }
  }
}

// Must run before a loop starts, as it sets the layer, selection and marker state that the loops
// read. The layer must not be null. The selection is fetched once, not per feature.
void SkrVectorLayerRenderer::prepareForLayer( SkrVectorLayer *layer, bool labeling )
{
  mLayer = layer;
  mLabeling = labeling;
  mSelected = layer->selectedFeaturesIds();
  mDrawVertexMarkers = mContext.drawEditingInformation() && layer->isEditable();
  if ( mDrawVertexMarkers && mRenderer )
    mRenderer->setVertexMarkerAppearance( currentVertexMarkerType(), currentVertexMarkerSize() );
}

bool SkrVectorLayerRenderer::drawLayer( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, QString *cutShort )
{
  if ( !layer || !renderer || !context.painter() )
    return false;

  // Attributes the renderer needs, and those of the labels.
  QSet<int> attributes;
  const QList<QString> names = renderer->usedAttributes();
  for ( const QString &name : names )
  {
    const int idx = layer->fieldNameIndex( name );
    // Names that give no index are left out of the request.
    if ( idx >= 0 )
      attributes.insert( idx );
  }
  bool labeling = false;
  SkrLabelingEngineInterface *engine = context.labelingEngine();
  if ( engine && engine->willUseLayer( layer ) )
  {
    // Comes before the list is built, so that fields the engine adds to the set are requested too.
    engine->prepareLayer( layer, attributes, context );
    labeling = true;
  }

  SkrAttributeList attributeList = attributes.values();
  // A QSet has no defined order; sorting gives the request the same list for the same fields.
  std::sort( attributeList.begin(), attributeList.end() );
  SkrRectangle extent = context.extent();

  // the request starts after the renderer's start, which may read the layer itself
  renderer->startRender( context, layer );
  layer->select( attributeList, extent, true, false );
  const unsigned request = layer->fetchGeneration();
  // Both counters are noted after select(), so the draw's own request does not look like a foreign
  // one. Reading 10 features to the end takes 11 calls, the last one answering false; if the steps
  // grew by 12, something else read the layer.
  const unsigned stepsBefore = layer->fetchSteps();
  unsigned reads = 0;
  if ( renderer->usingSymbolLevels() && ( renderer->capabilities() & SkrFeatureRendererV2::SymbolLevels ) )
    drawRendererV2Levels( layer, renderer, context, labeling, &reads );
  else
    drawRendererV2( layer, renderer, context, labeling, &reads );
  // a renderer, labelling engine or receiver that read the layer (from the draw's request or
  // a new one), reloaded it or changed its subset took features from the draw: what was
  // drawn is incomplete, and the draw says so
  const bool interrupted = layer->fetchGeneration() != request || layer->fetchSteps() - stepsBefore != reads;
  renderer->stopRender( context );
  // The return value stays true for an interrupted draw; only this message tells, and it is left
  // untouched otherwise.
  if ( interrupted && cutShort )
    *cutShort = QObject::tr( "The draw was cut short: the layer's features were read anew while it drew them." );
  return true;
}

// Neither starts the renderer nor sends the request: the caller does both beforehand and calls
// stopRender() afterwards, as drawLayer() does.
void SkrVectorLayerRenderer::drawRendererV2( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling, unsigned *reads )
{
  if ( !layer || !renderer )
    return;
  SkrVectorLayerRenderer r( renderer, context );
  r.prepareForLayer( layer, labeling );
  r.renderSinglePass( [layer, reads]( SkrFeature & f )
  {
    // Counted before the call, so that the last one, which finds no feature, is included as
    // drawLayer() expects.
    if ( reads )
      ++*reads;
    return layer->nextFeature( f );
  } );
}

// The counterpart of drawRendererV2() for symbol levels, with the same duties for the caller.
void SkrVectorLayerRenderer::drawRendererV2Levels( SkrVectorLayer *layer, SkrFeatureRendererV2 *renderer, SkrRenderContext &context, bool labeling, unsigned *reads )
{
  if ( !layer || !renderer )
    return;
  SkrVectorLayerRenderer r( renderer, context );
  r.prepareForLayer( layer, labeling );
  r.renderLevels( [layer, reads]( SkrFeature & f )
  {
    if ( reads )
      ++*reads;
    return layer->nextFeature( f );
  } );
}

void SkrVectorLayerRenderer::drawVertexMarker( double x, double y, QPainter &p, SkrVectorLayer::VertexMarkerType type, int vertexSize )
{
  // The size is the reach to each side of the centre: size 3 at x = 10 spans 7 to 13. Sizes below
  // 1 are drawn as 1.
  const double s = std::max( 1, vertexSize );
  p.save();
  if ( type == SkrVectorLayer::SemiTransparentCircle )
  {
    // A pen of width 0 is cosmetic: it stays one pixel wide however the painter is scaled.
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
  // An unknown style in the settings falls back to the cross.
  return SkrVectorLayer::Cross;
}

int SkrVectorLayerRenderer::currentVertexMarkerSize()
{
  const QSettings settings;
  // Text that is not a number gives 0 here, which drawVertexMarker() raises to 1.
  return settings.value( QStringLiteral( "/skerry/digitizing/marker_size" ), 3 ).toInt();
}
