#include "skrrastershader.h"

#include "skrrastershaderfunction.h"

SkrRasterShader::SkrRasterShader( double theMinimumValue, double theMaximumValue )
  : mMinimumValue( theMinimumValue )
  , mMaximumValue( theMaximumValue )
{
}

SkrRasterShader::~SkrRasterShader() = default;

void SkrRasterShader::setRasterShaderFunction( SkrRasterShaderFunction *function )
{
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
  if ( !mRasterShaderFunction )
    return false;
  return mRasterShaderFunction->shade( value, returnRedValue, returnGreenValue, returnBlueValue );
}

bool SkrRasterShader::shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  if ( !mRasterShaderFunction )
    return false;
  return mRasterShaderFunction->shade( red, green, blue, returnRedValue, returnGreenValue, returnBlueValue );
}
