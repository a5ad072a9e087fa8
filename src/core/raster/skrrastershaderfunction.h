#ifndef SKRRASTERSHADERFUNCTION_H
#define SKRRASTERSHADERFUNCTION_H

#include "skerry_core_export.h"

/**
 * Turns a raster value, or a triple of values, into a colour. The base class colours
 * nothing; subclasses (pseudo colour, freak out, colour ramp) give the colours. The
 * minimum and maximum values bound the range the function spreads its colours over.
 */
class SKERRY_CORE_EXPORT SkrRasterShaderFunction
{
  public:
    SkrRasterShaderFunction( double theMinimumValue = 0.0, double theMaximumValue = 255.0 );
    virtual ~SkrRasterShaderFunction();

    virtual void setMaximumValue( double value );
    virtual void setMinimumValue( double value );

    /**
     * Colour of the triple ( \a red, \a green, \a blue ), written to the three outputs;
     * returns false when the triple gets no colour (the base class: never).
     */
    virtual bool shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue );
    //! Colour of \a value, written to the three outputs; false when the value gets no colour.
    virtual bool shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue );

    double minimumValue() const { return mMinimumValue; }
    double maximumValue() const { return mMaximumValue; }

  protected:
    double mMinimumValue;
    double mMaximumValue;
    //! mMaximumValue - mMinimumValue.
    double mMinimumMaximumRange;
};

#endif // SKRRASTERSHADERFUNCTION_H
