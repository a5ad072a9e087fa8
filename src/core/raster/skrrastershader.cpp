/*
 * Forwards requests for a colour to the shader function and keeps that function's range in step
 * with the minimum and maximum stored here. A range set while there is no function is kept and
 * handed over when one arrives. Without a function, shading answers false with black outputs.
 */
#include "skrrastershader.h"

#include "skrrastershaderfunction.h"

namespace
{
  //! The colour outputs of a shader without a function: black.
  bool noColour( int *red, int *green, int *blue )
  {
    for ( int *output : { red, green, blue } )
    {
      // A null output is skipped, so a caller may ask for some of the channels only.
      if ( output )
        *output = 0;
    }
    return false;
  }
}

SkrRasterShader::SkrRasterShader( double theMinimumValue, double theMaximumValue )
  : mMinimumValue( theMinimumValue )
  , mMaximumValue( theMaximumValue )
{
}

SkrRasterShader::~SkrRasterShader() = default;

void SkrRasterShader::setRasterShaderFunction( SkrRasterShaderFunction *function )
{
  // A reset to the pointer already held would start a second ownership count for the same object,
  // which would then be deleted while still referenced.
  if ( function == mRasterShaderFunction.data() )
    return;
  mRasterShaderFunction.reset( function );
  if ( function )
  {
    function->setMinimumValue( mMinimumValue );
    function->setMaximumValue( mMaximumValue );
  }
}

void SkrRasterShader::setMaximumValue( double value )
{
  mMaximumValue = value;
  if ( mRasterShaderFunction )
    mRasterShaderFunction->setMaximumValue( value );
}

void SkrRasterShader::setMinimumValue( double value )
{
  mMinimumValue = value;
  if ( mRasterShaderFunction )
    mRasterShaderFunction->setMinimumValue( value );
}

bool SkrRasterShader::shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  // held for the call: the function may give the shader another one while it shades
  const QSharedPointer<SkrRasterShaderFunction> function = mRasterShaderFunction;
  if ( !function )
    return noColour( returnRedValue, returnGreenValue, returnBlueValue );
  return function->shade( value, returnRedValue, returnGreenValue, returnBlueValue );
}

bool SkrRasterShader::shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  // Held until the call returns, for the same reason as in the single-value form.
  const QSharedPointer<SkrRasterShaderFunction> function = mRasterShaderFunction;
  if ( !function )
    return noColour( returnRedValue, returnGreenValue, returnBlueValue );
  return function->shade( red, green, blue, returnRedValue, returnGreenValue, returnBlueValue );
}
