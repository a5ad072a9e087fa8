/*
 * Turns a raster value into a colour by a binary search in a sorted table of entries. shade()
 * looks in the cache first and asks colorFor() on a miss, then hands out the channels and leaves
 * the alpha in mLastAlpha, so lastAlpha() must be read before the next call. The setters for the
 * table and the type drop the cache, because its key is the value alone.
 */
#include "skrcolorrampshader.h"

#include <algorithm>
#include <cmath>

namespace
{
  bool sameRampValue( double a, double b )
  {
    if ( a == b )
      return true;
    // The tolerance grows with the larger magnitude but never falls below 1e-9: at 2000000 it is
    // 0.002, near 0 it stays 1e-9.
    const double scale = std::max( std::fabs( a ), std::fabs( b ) );
    return std::fabs( a - b ) <= 1e-9 * std::max( scale, 1.0 );
  }
}

SkrColorRampShader::SkrColorRampShader( double theMinimumValue, double theMaximumValue )
  : SkrRasterShaderFunction( theMinimumValue, theMaximumValue )
{
}

void SkrColorRampShader::setColorRampItemList( const QList<ColorRampItem> &theList )
{
  mColorRampItemList = theList;
  // colorFor() searches by halves and needs ascending order. Among entries of equal value, an
  // exact match takes the first, while values just above are mixed from the last.
  std::stable_sort( mColorRampItemList.begin(), mColorRampItemList.end() );
  mColorCache.clear();
}

QString SkrColorRampShader::colorRampTypeAsQString() const
{
  switch ( mColorRampType )
  {
    case DISCRETE:
      return QStringLiteral( "DISCRETE" );
    case EXACT:
      return QStringLiteral( "EXACT" );
    case INTERPOLATED:
      break;
  }
  return QStringLiteral( "INTERPOLATED" );
}

void SkrColorRampShader::setColorRampType( ColorRamp_TYPE theColorRampType )
{
  mColorRampType = theColorRampType;
  mColorCache.clear();
}

void SkrColorRampShader::setColorRampType( QString theType )
{
  // Case and surrounding blanks don't matter, so " discrete " is understood.
  const QString t = theType.trimmed().toUpper();
  if ( t == QLatin1String( "DISCRETE" ) )
    setColorRampType( DISCRETE );
  else if ( t == QLatin1String( "EXACT" ) )
    setColorRampType( EXACT );
  else
    setColorRampType( INTERPOLATED );
}

void SkrColorRampShader::setMaximumColorCacheSize( int theSize )
{
  // A negative size counts as 0, which also empties a filled cache below.
  mMaximumColorCacheSize = std::max( 0, theSize );
  if ( mColorCache.size() > mMaximumColorCacheSize )
    mColorCache.clear();
}

bool SkrColorRampShader::colorFor( double value, QColor &color ) const
{
  const int n = mColorRampItemList.size();
  if ( n == 0 || std::isnan( value ) )
    return false;

  // first entry whose value is not below the value
  auto it = std::lower_bound( mColorRampItemList.constBegin(), mColorRampItemList.constEnd(), value,
                              []( const ColorRampItem &item, double v ) { return item.value < v; } );
  // With entries at 10 and 20, the value 10 gives 0, 15 gives 1 and 20.5 gives 2, which equals n
  // and means above the last entry.
  int idx = static_cast<int>( it - mColorRampItemList.constBegin() );
  // a value a hair above an entry still matches it
  if ( idx > 0 && sameRampValue( mColorRampItemList.at( idx - 1 ).value, value ) )
    --idx;

  switch ( mColorRampType )
  {
    case EXACT:
      if ( idx < n && sameRampValue( mColorRampItemList.at( idx ).value, value ) )
      {
        color = mColorRampItemList.at( idx ).color;
        return true;
      }
      return false;

    case DISCRETE:
      if ( idx < n )
      {
        color = mColorRampItemList.at( idx ).color;
        return true;
      }
      return false;

    case INTERPOLATED:
      break;
  }

  if ( idx >= n )
    return false;
  const ColorRampItem &upper = mColorRampItemList.at( idx );
  // At index 0 there is no lower neighbour to mix with.
  if ( idx == 0 || sameRampValue( upper.value, value ) )
  {
    color = upper.color;
    return true;
  }
  const ColorRampItem &lower = mColorRampItemList.at( idx - 1 );
  const double span = upper.value - lower.value;
  const double t = span > 0 ? ( value - lower.value ) / span : 0.0;
  // With red 0 at 10 and red 100 at 20, the value 12.5 gives t = 0.25 and red 25.
  auto mix = [t]( int a, int b ) { return static_cast<int>( std::lround( a + ( b - a ) * t ) ); };
  color = QColor( mix( lower.color.red(), upper.color.red() ),
                  mix( lower.color.green(), upper.color.green() ),
                  mix( lower.color.blue(), upper.color.blue() ),
                  mix( lower.color.alpha(), upper.color.alpha() ) );
  return true;
}

bool SkrColorRampShader::shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  QColor color;
  bool found = false;
  auto cached = mColorCache.constFind( value );
  if ( cached != mColorCache.constEnd() )
  {
    color = cached.value();
    found = true;
  }
  else
  {
    found = colorFor( value, color );
    if ( found && mMaximumColorCacheSize > 0 )
    {
      // Emptying a full cache before the insert keeps it within its limit. Values without a colour
      // are not stored and are searched again each time.
      if ( mColorCache.size() >= mMaximumColorCacheSize )
        mColorCache.clear();
      mColorCache.insert( value, color );
    }
  }

  if ( !found )
  {
    // Any of the return pointers may be null; that channel is then skipped.
    if ( returnRedValue )
      *returnRedValue = 0;
    if ( returnGreenValue )
      *returnGreenValue = 0;
    if ( returnBlueValue )
      *returnBlueValue = 0;
    mLastAlpha = 0;
    return false;
  }
  if ( returnRedValue )
    *returnRedValue = color.red();
  if ( returnGreenValue )
    *returnGreenValue = color.green();
  if ( returnBlueValue )
    *returnBlueValue = color.blue();
  mLastAlpha = color.alpha();
  return true;
}

bool SkrColorRampShader::shade( double red, double, double, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  // Only the first value counts; the other two are ignored.
  return shade( red, returnRedValue, returnGreenValue, returnBlueValue );
}
