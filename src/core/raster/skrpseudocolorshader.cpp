/*
 * Colours a value by the third of the range it falls in, mixing two colours by its position inside
 * that third. The class breaks are derived from the minimum and maximum, so a change of either has
 * to go through the overridden setters, which recompute them.
 */
#include "skrpseudocolorshader.h"

#include <algorithm>
#include <cmath>

SkrPseudoColorShader::SkrPseudoColorShader( double theMinimumValue, double theMaximumValue )
  : SkrRasterShaderFunction( theMinimumValue, theMaximumValue )
{
  setClassBreaks();
}

void SkrPseudoColorShader::setMaximumValue( double value )
{
  SkrRasterShaderFunction::setMaximumValue( value );
  // The base setter runs first, because the breaks are computed from the bounds and range kept
  // there.
  setClassBreaks();
}

void SkrPseudoColorShader::setMinimumValue( double value )
{
  SkrRasterShaderFunction::setMinimumValue( value );
  setClassBreaks();
}

void SkrPseudoColorShader::setClassBreaks()
{
  mClassRange = mMinimumMaximumRange / 3.0;
  // For 0 to 255 the class width is 85 and the breaks lie at 85 and 170.
  mBreak1 = mMinimumValue + mClassRange;
  mBreak2 = mBreak1 + mClassRange;
}

bool SkrPseudoColorShader::shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  int r = 0, g = 0, b = 0;
  bool ok = true;
  if ( std::isnan( value ) || value < mMinimumValue || value > mMaximumValue )
  {
    ok = false;
  }
  else if ( mClassRange <= 0.0 )
  {
    // a single value: the middle of the ramp
    r = 0;
    g = 255;
    b = 0;
  }
  else
  {
    auto scaled = []( double t ) { return static_cast<int>( std::lround( 255.0 * std::min( 1.0, std::max( 0.0, t ) ) ) ); };
    if ( value < mBreak1 )
    {
      const int t = scaled( ( value - mMinimumValue ) / mClassRange );
      r = 0;
      g = t;
      b = 255;
    }
    else if ( value < mBreak2 )
    {
      // With breaks at 85 and 170 the value 102 gives 17 / 85 = 0.2, so t = 51 and the colour is
      // 51, 255, 204.
      const int t = scaled( ( value - mBreak1 ) / mClassRange );
      r = t;
      g = 255;
      b = 255 - t;
    }
    else
    {
      const int t = scaled( ( value - mBreak2 ) / mClassRange );
      r = 255;
      g = 255 - t;
      b = 0;
    }
  }
  if ( returnRedValue )
    *returnRedValue = r;
  if ( returnGreenValue )
    *returnGreenValue = g;
  if ( returnBlueValue )
    *returnBlueValue = b;
  return ok;
}

bool SkrPseudoColorShader::shade( double red, double, double, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  // a triple is coloured by its first value
  return shade( red, returnRedValue, returnGreenValue, returnBlueValue );
}
