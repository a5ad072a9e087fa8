/*
 * Turns a value into a display level by its position between the two bounds, clamped at both ends.
 */
#include "skrlinearminmaxenhancement.h"

#include <algorithm>
#include <cmath>

SkrLinearMinMaxEnhancement::SkrLinearMinMaxEnhancement( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue )
  : SkrContrastEnhancementFunction( dataType, minimumValue, maximumValue )
{
}

int SkrLinearMinMaxEnhancement::enhance( double value )
{
  if ( std::isnan( value ) )
    return -1;
  // Without a positive range there is nothing to divide by, so the minimum acts as a threshold.
  if ( !( mMinimumMaximumRange > 0 ) )
    return value < mMinimumValue ? 0 : 255;
  const double t = ( value - mMinimumValue ) / mMinimumMaximumRange;
  return static_cast<int>( std::lround( std::min( 1.0, std::max( 0.0, t ) ) * 255.0 ) );
}
