/*
 * Treats a stack of marker layers as one marker: angle and size are not stored here but derived
 * from the layers, and setting them adjusts the layers relative to each other. Drawing builds one
 * symbol context and hands it to the layers in list order, so later layers are painted over
 * earlier ones. The static casts rely on the list holding marker layers only.
 */
#include "skrmarkersymbolv2.h"

#include "skrmarkersymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrvectorlayer.h"

SkrMarkerSymbolV2 *SkrMarkerSymbolV2::createSimple( const SkrStringMap &properties )
{
  SkrSymbolLayerV2 *sl = SkrSimpleMarkerSymbolLayerV2::create( properties );
  if ( !sl )
    return nullptr;
  return new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << sl );
}

SkrMarkerSymbolV2::SkrMarkerSymbolV2( const SkrSymbolLayerV2List &layers )
  : SkrSymbolV2( Marker, layers )
{
}

SkrMarkerSymbolV2::SkrMarkerSymbolV2( const SkrMarkerSymbolV2 &other ) = default;

SkrMarkerSymbolV2 &SkrMarkerSymbolV2::operator=( const SkrMarkerSymbolV2 &other )
{
  SkrSymbolV2::operator=( other );
  return *this;
}

void SkrMarkerSymbolV2::setAngle( double angle )
{
  // Read before the loop, since the first layer's angle changes in it: angles 10 and 40 set to 30
  // become 30 and 60.
  const double origAngle = this->angle();
  for ( SkrSymbolLayerV2 *l : qAsConst( mLayers ) )
  {
    SkrMarkerSymbolLayerV2 *ml = static_cast<SkrMarkerSymbolLayerV2 *>( l );
    ml->setAngle( angle + ( ml->angle() - origAngle ) );
  }
}

double SkrMarkerSymbolV2::angle() const
{
  if ( mLayers.isEmpty() )
    return 0;
  return static_cast<const SkrMarkerSymbolLayerV2 *>( mLayers.first() )->angle();
}

void SkrMarkerSymbolV2::setSize( double size )
{
  // Sizes 2 and 4 set to 6 become 3 and 6; when the largest size is 0 there is no ratio to keep
  // and the layers get the size itself.
  const double origSize = this->size();
  for ( SkrSymbolLayerV2 *l : qAsConst( mLayers ) )
  {
    SkrMarkerSymbolLayerV2 *ml = static_cast<SkrMarkerSymbolLayerV2 *>( l );
    if ( origSize > 0 )
      ml->setSize( ml->size() * size / origSize );
    else
      ml->setSize( size );
  }
}

double SkrMarkerSymbolV2::size() const
{
  double maxSize = 0;
  for ( const SkrSymbolLayerV2 *l : mLayers )
    maxSize = std::max( maxSize, static_cast<const SkrMarkerSymbolLayerV2 *>( l )->size() );
  return maxSize;
}

void SkrMarkerSymbolV2::renderPoint( const QPointF &point, const SkrFeature *f, SkrRenderContext &context, int layer, bool selected )
{
  const Call call( *this );
  SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, selected, mRenderHints, f, mLayer );
  if ( layer != -1 )
  {
    // An index outside the layers draws nothing rather than falling back to the whole symbol.
    if ( layer >= 0 && layer < call.count() )
      static_cast<SkrMarkerSymbolLayerV2 *>( call.at( layer ) )->renderPoint( point, symbolContext );
    return;
  }
  for ( int i = 0; i < call.count(); ++i )
    static_cast<SkrMarkerSymbolLayerV2 *>( call.at( i ) )->renderPoint( point, symbolContext );
}

SkrSymbolV2 *SkrMarkerSymbolV2::clone() const
{
  return new SkrMarkerSymbolV2( *this );
}
