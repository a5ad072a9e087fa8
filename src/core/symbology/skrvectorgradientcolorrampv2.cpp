/*
 * Turns a position along a gradient into a colour by blending between the two nearest colour
 * points, and converts the gradient to and from a string map. The end colours stand for positions
 * 0 and 1, and a sorted map holds the points between them. Reading a map passes its stops through
 * the same filter as the setter, so the lookup can count on finite, ordered positions.
 */
#include "skrvectorgradientcolorrampv2.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

#include "skrsymbollayerv2utils.h"

namespace
{
  // Blends each channel by itself and rounds to the nearest integer: blue to green at t = 0.5
  // gives 0,128,128, as both 127.5 values round up.
  QColor interpolate( const QColor &c1, const QColor &c2, double t )
  {
    auto mix = [t]( int a, int b ) { return static_cast<int>( std::lround( a + ( b - a ) * t ) ); };
    return QColor( mix( c1.red(), c2.red() ), mix( c1.green(), c2.green() ), mix( c1.blue(), c2.blue() ), mix( c1.alpha(), c2.alpha() ) );
  }
}

SkrVectorGradientColorRampV2::SkrVectorGradientColorRampV2( const QColor &color1, const QColor &color2 )
  : mColor1( color1 )
  , mColor2( color2 )
{
}

SkrVectorColorRampV2 *SkrVectorGradientColorRampV2::create( const SkrStringMap &props )
{
  QColor color1( 0, 0, 255 );
  QColor color2( 0, 255, 0 );
  if ( props.contains( QStringLiteral( "color1" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color1" ) ) );
    if ( c.isValid() )
      color1 = c;
  }
  if ( props.contains( QStringLiteral( "color2" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color2" ) ) );
    if ( c.isValid() )
      color2 = c;
  }
  StopsMap stops;
  const QStringList stopList = props.value( QStringLiteral( "stops" ) ).split( ':', Qt::SkipEmptyParts );
  for ( const QString &stop : stopList )
  {
    // A piece with no ';' or with nothing before it has no position and is skipped. Two pieces
    // with the same position leave the later colour in the map.
    const int sep = stop.indexOf( ';' );
    if ( sep <= 0 )
      continue;
    bool ok = false;
    const double pos = stop.left( sep ).toDouble( &ok );
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( stop.mid( sep + 1 ) );
    if ( ok && c.isValid() )
      stops.insert( pos, c );
  }
  SkrVectorGradientColorRampV2 *ramp = new SkrVectorGradientColorRampV2( color1, color2 );
  ramp->setStops( stops );
  return ramp;
}

void SkrVectorGradientColorRampV2::setStops( const StopsMap &stops )
{
  mStops.clear();
  for ( auto it = stops.constBegin(); it != stops.constEnd(); ++it )
  {
    if ( std::isfinite( it.key() ) && it.key() >= 0 && it.key() <= 1 && it.value().isValid() )
      mStops.insert( it.key(), it.value() );
  }
}

QColor SkrVectorGradientColorRampV2::color( double value ) const
{
  // NaN fails every comparison and gets the first colour, as minus infinity does; plus infinity
  // gets the second.
  if ( !std::isfinite( value ) || value <= 0 )
    return value > 0 ? mColor2 : mColor1;
  if ( value >= 1 )
    return mColor2;

  double lowerPos = 0;
  QColor lowerColor = mColor1;
  for ( auto it = mStops.constBegin(); it != mStops.constEnd(); ++it )
  {
    // Keys come in ascending order, so the first one not below the value ends its segment. With a
    // first stop at 0.4, a value of 0.1 is blended at 0.1 / 0.4 = 0.25.
    if ( it.key() >= value )
    {
      const double span = it.key() - lowerPos;
      return span > 0 ? interpolate( lowerColor, it.value(), ( value - lowerPos ) / span ) : it.value();
    }
    lowerPos = it.key();
    lowerColor = it.value();
  }
  // Past the last stop the blend runs to the second colour: 0.7 after a stop at 0.4 gives 0.3 /
  // 0.6 = 0.5.
  const double span = 1.0 - lowerPos;
  return span > 0 ? interpolate( lowerColor, mColor2, ( value - lowerPos ) / span ) : mColor2;
}

SkrVectorColorRampV2 *SkrVectorGradientColorRampV2::clone() const
{
  return new SkrVectorGradientColorRampV2( *this );
}

SkrStringMap SkrVectorGradientColorRampV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "color1" )] = SkrSymbolLayerV2Utils::encodeColor( mColor1 );
  map[QStringLiteral( "color2" )] = SkrSymbolLayerV2Utils::encodeColor( mColor2 );
  if ( !mStops.isEmpty() )
  {
    QStringList parts;
    // The shortest form that reads back as the same double keeps stop positions unchanged through
    // create().
    for ( auto it = mStops.constBegin(); it != mStops.constEnd(); ++it )
      parts << QString::number( it.key(), 'g', QLocale::FloatingPointShortest ) + ';' + SkrSymbolLayerV2Utils::encodeColor( it.value() );
    map[QStringLiteral( "stops" )] = parts.join( ':' );
  }
  return map;
}
