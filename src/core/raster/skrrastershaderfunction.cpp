/*
 * Keeps the value range of a shader function with its width, recomputed by both setters, and gives
 * the base answer to shading: zeros in the outputs and false.
 */
#include "skrrastershaderfunction.h"

#include "skrdeletionwatch.h"

SkrRasterShaderFunction::SkrRasterShaderFunction( double theMinimumValue, double theMaximumValue )
  : mMinimumValue( theMinimumValue )
  , mMaximumValue( theMaximumValue )
  , mMinimumMaximumRange( theMaximumValue - theMinimumValue )
{
}

SkrRasterShaderFunction::~SkrRasterShaderFunction()
{
  // Runs after the destructors of subclasses, so only the base part of the object is left here.
  SkrDeletionWatch::deleted( SkrDeletionWatch::RasterShaderFunction, this );
}

void SkrRasterShaderFunction::setMaximumValue( double value )
{
  mMaximumValue = value;
  mMinimumMaximumRange = mMaximumValue - mMinimumValue;
}

void SkrRasterShaderFunction::setMinimumValue( double value )
{
  mMinimumValue = value;
  // With a range of 0 to 255, a new minimum of 55 makes the width 200; a minimum above the maximum
  // makes it negative.
  mMinimumMaximumRange = mMaximumValue - mMinimumValue;
}

bool SkrRasterShaderFunction::shade( double, double, double, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  if ( returnRedValue )
    *returnRedValue = 0;
  if ( returnGreenValue )
    *returnGreenValue = 0;
  if ( returnBlueValue )
    *returnBlueValue = 0;
  return false;
}

bool SkrRasterShaderFunction::shade( double, int *returnRedValue, int *returnGreenValue, int *returnBlueValue )
{
  if ( returnRedValue )
    *returnRedValue = 0;
  if ( returnGreenValue )
    *returnGreenValue = 0;
  if ( returnBlueValue )
    *returnBlueValue = 0;
  return false;
}
