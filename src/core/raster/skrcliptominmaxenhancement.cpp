/*
 * Lets only values between mMinimumValue and mMaximumValue, both included, reach the base class's
 * scaling, and answers -1 for the rest, NaN among them.
 */
#include "skrcliptominmaxenhancement.h"

#include <cmath>

SkrClipToMinMaxEnhancement::SkrClipToMinMaxEnhancement( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue )
  : SkrContrastEnhancementFunction( dataType, minimumValue, maximumValue )
{
}

int SkrClipToMinMaxEnhancement::enhance( double value )
{
  // Repeats the range test for callers that use enhance() directly.
  if ( !isValueInDisplayableRange( value ) )
    return -1;
  return SkrContrastEnhancementFunction::enhance( value );
}

bool SkrClipToMinMaxEnhancement::isValueInDisplayableRange( double value )
{
  return !std::isnan( value ) && value >= mMinimumValue && value <= mMaximumValue;
}
