/*
 * Turns a symbol's sizes and colours into what its layers paint with: a size is multiplied by a
 * factor from the render context and output unit, a colour gets the opacity or gives way to the
 * selection colour. That selection colour is one value shared by every context, so a change also
 * reaches existing ones.
 */
#include "skrsymbolv2rendercontext.h"

#include "skrdeletionwatch.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorlayer.h"

namespace
{
  QColor &selectionColorStore()
  {
    static QColor sColor( 255, 255, 0 );
    return sColor;
  }
}

SkrSymbolV2RenderContext::SkrSymbolV2RenderContext( SkrRenderContext &c, SkrSymbolV2::OutputUnit u, qreal alpha, bool selected,
    int renderHints, const SkrFeature *f, const SkrVectorLayer *layer )
  : mRenderContext( &c )
  , mOutputUnit( u )
  , mAlpha( alpha )
  , mSelected( selected )
  , mRenderHints( renderHints )
  , mFeature( f )
  , mLayer( layer )
{
}

SkrSymbolV2RenderContext::~SkrSymbolV2RenderContext()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::SymbolRenderContext, this );
}

const SkrVectorLayer *SkrSymbolV2RenderContext::layer() const
{
  return mLayer.data();
}

void SkrSymbolV2RenderContext::setLayer( const SkrVectorLayer *layer )
{
  mLayer = layer;
}

QColor SkrSymbolV2RenderContext::selectionColor()
{
  return selectionColorStore();
}

void SkrSymbolV2RenderContext::setSelectionColor( const QColor &color )
{
  // An invalid colour is ignored and the previous selection colour stays.
  if ( color.isValid() )
    selectionColorStore() = color;
}

double SkrSymbolV2RenderContext::outputLineWidth( double width ) const
{
  return width * SkrSymbolLayerV2Utils::lineWidthScaleFactor( *mRenderContext, mOutputUnit );
}

double SkrSymbolV2RenderContext::outputPixelSize( double size ) const
{
  return size * SkrSymbolLayerV2Utils::pixelSizeScaleFactor( *mRenderContext, mOutputUnit );
}

QColor SkrSymbolV2RenderContext::drawColor( const QColor &color ) const
{
  if ( mSelected )
    return selectionColor();
  QColor c = color;
  // The opacity multiplies the colour's own: 0.5 on a half-transparent colour gives 0.25. Negative
  // opacities count as 0, and from 1 up the colour stays unchanged.
  if ( mAlpha < 1.0 )
    c.setAlphaF( c.alphaF() * std::max( 0.0, mAlpha ) );
  return c;
}
