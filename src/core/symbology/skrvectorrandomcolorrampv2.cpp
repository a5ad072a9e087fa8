/*
 * Keeps a list of colours drawn from hue, saturation and value ranges, and maps a position from 0
 * to 1 to one entry without blending. The setters clamp their input and then rebuild the whole
 * list, so lookups read ready-made colours. The string map carries the settings and not the
 * colours, which the constructor draws again when a ramp is created from it.
 */
#include "skrvectorrandomcolorrampv2.h"

#include <QRandomGenerator>

#include <cmath>

namespace
{
  int clampInt( int v, int lo, int hi ) { return std::min( hi, std::max( lo, v ) ); }
  void ordered( int &a, int &b )
  {
    if ( a > b )
      std::swap( a, b );
  }
}

SkrVectorRandomColorRampV2::SkrVectorRandomColorRampV2( int count, int hueMin, int hueMax, int satMin, int satMax, int valMin, int valMax )
  : mCount( clampInt( count, 1, 1000 ) )
{
  setHueRange( hueMin, hueMax );
  setSatRange( satMin, satMax );
  setValRange( valMin, valMax );
}

SkrVectorColorRampV2 *SkrVectorRandomColorRampV2::create( const SkrStringMap &props )
{
  auto value = [&props]( const char *key, int def )
  {
    bool ok = false;
    // A missing or non-numeric entry leaves ok false and takes the default. Numbers out of range
    // pass through here and are clamped by the constructor, so a count of 5000 becomes 1000.
    const int v = props.value( QLatin1String( key ) ).toInt( &ok );
    return ok ? v : def;
  };
  return new SkrVectorRandomColorRampV2( value( "count", 10 ), value( "hueMin", 0 ), value( "hueMax", 359 ), value( "satMin", 100 ),
                                         value( "satMax", 240 ), value( "valMin", 200 ), value( "valMax", 240 ) );
}

void SkrVectorRandomColorRampV2::setCount( int count )
{
  mCount = clampInt( count, 1, 1000 );
  updateColors();
}

void SkrVectorRandomColorRampV2::setHueRange( int hueMin, int hueMax )
{
  mHueMin = clampInt( hueMin, 0, 359 );
  mHueMax = clampInt( hueMax, 0, 359 );
  // Swapping after clamping keeps the minimum at or below the maximum, which updateColors() needs
  // for its spans: 400 and 20 become 359 and 20, then 20 to 359.
  ordered( mHueMin, mHueMax );
  updateColors();
}

void SkrVectorRandomColorRampV2::setSatRange( int satMin, int satMax )
{
  mSatMin = clampInt( satMin, 0, 255 );
  mSatMax = clampInt( satMax, 0, 255 );
  ordered( mSatMin, mSatMax );
  updateColors();
}

void SkrVectorRandomColorRampV2::setValRange( int valMin, int valMax )
{
  mValMin = clampInt( valMin, 0, 255 );
  mValMax = clampInt( valMax, 0, 255 );
  ordered( mValMin, mValMax );
  updateColors();
}

void SkrVectorRandomColorRampV2::updateColors()
{
  // Seeded from the settings: the same ramp always gives the same colours.
  const quint32 seed = static_cast<quint32>( mCount * 7919 + mHueMin * 104729 + mHueMax * 1299709 + mSatMin * 15485863
                       + mSatMax * 32452843 + mValMin * 49979687 + mValMax * 67867967 );
  QRandomGenerator rng( seed );
  mColors.clear();
  for ( int i = 0; i < mCount; ++i )
  {
    // bounded() leaves out its upper limit, so the + 1 makes the maximum reachable and keeps the
    // span at least 1 when both ends are equal. The three draws share one generator, so changing
    // their order changes the colours.
    const int h = mHueMin + static_cast<int>( rng.bounded( mHueMax - mHueMin + 1 ) );
    const int s = mSatMin + static_cast<int>( rng.bounded( mSatMax - mSatMin + 1 ) );
    const int v = mValMin + static_cast<int>( rng.bounded( mValMax - mValMin + 1 ) );
    mColors << QColor::fromHsv( h, s, v );
  }
}

QColor SkrVectorRandomColorRampV2::color( double value ) const
{
  if ( mColors.isEmpty() )
    return QColor();
  if ( !std::isfinite( value ) )
    value = 0;
  value = std::min( 1.0, std::max( 0.0, value ) );
  // Rounds to the nearest entry, so the first and last colours cover half as wide an interval as
  // the others. With 10 colours, 0.5 gives 4.5 and picks index 5.
  const int index = static_cast<int>( std::lround( value * ( mColors.count() - 1 ) ) );
  return mColors.at( index );
}

SkrVectorColorRampV2 *SkrVectorRandomColorRampV2::clone() const
{
  return new SkrVectorRandomColorRampV2( *this );
}

SkrStringMap SkrVectorRandomColorRampV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "count" )] = QString::number( mCount );
  map[QStringLiteral( "hueMin" )] = QString::number( mHueMin );
  map[QStringLiteral( "hueMax" )] = QString::number( mHueMax );
  map[QStringLiteral( "satMin" )] = QString::number( mSatMin );
  map[QStringLiteral( "satMax" )] = QString::number( mSatMax );
  map[QStringLiteral( "valMin" )] = QString::number( mValMin );
  map[QStringLiteral( "valMax" )] = QString::number( mValMax );
  return map;
}
