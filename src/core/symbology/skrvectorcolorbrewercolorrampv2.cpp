/*
 * Maps a value to one colour of a stepped palette, without blending between neighbours. The
 * palette is a cache looked up from scheme name and class count, so the constructor and both
 * setters reload it. While it is empty, color() falls back to a continuous grey ramp.
 */
#include "skrvectorcolorbrewercolorrampv2.h"

#include <cmath>

#include "skrcolorbrewerpalette.h"
#include "skrlogger.h"

SkrVectorColorBrewerColorRampV2::SkrVectorColorBrewerColorRampV2( const QString &schemeName, int colors )
  : mSchemeName( schemeName )
  , mColors( colors )
{
  loadPalette();
}

SkrVectorColorRampV2 *SkrVectorColorBrewerColorRampV2::create( const SkrStringMap &props )
{
  const QString scheme = props.value( QStringLiteral( "schemeName" ), QStringLiteral( "Spectral" ) );
  bool ok = false;
  int colors = props.value( QStringLiteral( "colors" ) ).toInt( &ok );
  // A missing or non-numeric count becomes 5; a number such as 0 passes through unchecked to the
  // palette lookup.
  if ( !ok )
    colors = 5;
  return new SkrVectorColorBrewerColorRampV2( scheme, colors );
}

void SkrVectorColorBrewerColorRampV2::setSchemeName( const QString &schemeName )
{
  mSchemeName = schemeName;
  loadPalette();
}

void SkrVectorColorBrewerColorRampV2::setColors( int colors )
{
  mColors = colors;
  loadPalette();
}

void SkrVectorColorBrewerColorRampV2::loadPalette()
{
  mPalette = SkrColorBrewerPalette::listSchemeColors( mSchemeName, mColors );
  if ( mPalette.isEmpty() )
    SkrDebug( QStringLiteral( "No ColorBrewer scheme %1 with %2 classes; using grey" ).arg( mSchemeName ).arg( mColors ) );
}

QColor SkrVectorColorBrewerColorRampV2::color( double value ) const
{
  // Comes before the clamp so that positive infinity yields the first colour, not the last.
  if ( !std::isfinite( value ) )
    value = 0;
  value = std::min( 1.0, std::max( 0.0, value ) );
  if ( mPalette.isEmpty() )
  {
    const int g = static_cast<int>( std::lround( 255 * value ) );
    return QColor( g, g, g );
  }
  // Rounds to the nearest entry: with 5 colours, 0.3 gives 1.2 and so index 1. The two end colours
  // cover half as wide a range as the inner ones (0 up to 0.125 for the first).
  const int index = static_cast<int>( std::lround( value * ( mPalette.count() - 1 ) ) );
  return mPalette.at( index );
}

SkrVectorColorRampV2 *SkrVectorColorBrewerColorRampV2::clone() const
{
  return new SkrVectorColorBrewerColorRampV2( *this );
}

SkrStringMap SkrVectorColorBrewerColorRampV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "schemeName" )] = mSchemeName;
  map[QStringLiteral( "colors" )] = QString::number( mColors );
  return map;
}

QStringList SkrVectorColorBrewerColorRampV2::listSchemeNames()
{
  return SkrColorBrewerPalette::listSchemes();
}

QList<int> SkrVectorColorBrewerColorRampV2::listSchemeVariants( const QString &schemeName )
{
  return SkrColorBrewerPalette::listSchemeVariants( schemeName );
}
