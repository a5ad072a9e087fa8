/*
 * Spreads the whole range of the data type over 0..255. The minimum and maximum are stored here
 * with their difference, but the base enhance() and range test don't use them; they only look at
 * the type.
 */
#include "skrcontrastenhancementfunction.h"

#include <algorithm>
#include <cmath>

SkrContrastEnhancementFunction::SkrContrastEnhancementFunction( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue )
  : mRasterDataType( dataType )
  , mMinimumValue( minimumValue )
  , mMaximumValue( maximumValue )
  , mMinimumMaximumRange( maximumValue - minimumValue )
{
}

void SkrContrastEnhancementFunction::setMaximumValue( double value )
{
  mMaximumValue = value;
  // The stored difference must follow each change of a limit.
  mMinimumMaximumRange = mMaximumValue - mMinimumValue;
}

void SkrContrastEnhancementFunction::setMinimumValue( double value )
{
  mMinimumValue = value;
  mMinimumMaximumRange = mMaximumValue - mMinimumValue;
}

int SkrContrastEnhancementFunction::enhance( double value )
{
  if ( std::isnan( value ) )
    return -1;
  const double lo = SkrContrastEnhancement::minimumValuePossible( mRasterDataType );
  const double hi = SkrContrastEnhancement::maximumValuePossible( mRasterDataType );
  // Byte values are clamped and cut to a whole number, not rounded: 12.7 gives 12.
  if ( mRasterDataType == SkrContrastEnhancement::SKR_Byte )
    return static_cast<int>( std::min( 255.0, std::max( 0.0, value ) ) );
  // For UInt16, 1000 gives 1000 / 65535 * 255 = 3.89, rounded to 4.
  const double t = ( value - lo ) / ( hi - lo );
  return static_cast<int>( std::lround( std::min( 1.0, std::max( 0.0, t ) ) * 255.0 ) );
}

bool SkrContrastEnhancementFunction::isValueInDisplayableRange( double value )
{
  if ( std::isnan( value ) )
    return false;
  return value >= SkrContrastEnhancement::minimumValuePossible( mRasterDataType )
         && value <= SkrContrastEnhancement::maximumValuePossible( mRasterDataType );
}
