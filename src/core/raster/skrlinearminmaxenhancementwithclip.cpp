/*
 * Draws only values inside the bounds, both included, and spreads those over 0 to 255.
 */
#include "skrlinearminmaxenhancementwithclip.h"

#include <algorithm>
#include <cmath>

SkrLinearMinMaxEnhancementWithClip::SkrLinearMinMaxEnhancementWithClip( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue )
  : SkrContrastEnhancementFunction( dataType, minimumValue, maximumValue )
{
}

int SkrLinearMinMaxEnhancementWithClip::enhance( double value )
{
  if ( !isValueInDisplayableRange( value ) )
    return -1;
  // Only a value equal to both bounds gets here, and the division by a zero range is avoided.
  if ( !( mMinimumMaximumRange > 0 ) )
    return 255;
  const double t = ( value - mMinimumValue ) / mMinimumMaximumRange;
  return static_cast<int>( std::lround( std::min( 1.0, std::max( 0.0, t ) ) * 255.0 ) );
}

bool SkrLinearMinMaxEnhancementWithClip::isValueInDisplayableRange( double value )
{
  // A NaN bound fails the comparisons too.
  return !std::isnan( value ) && value >= mMinimumValue && value <= mMaximumValue;
}
