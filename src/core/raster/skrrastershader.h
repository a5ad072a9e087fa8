#ifndef SKRRASTERSHADER_H
#define SKRRASTERSHADER_H

#include <QSharedPointer>

#include "skerry_core_export.h"

class SkrRasterShaderFunction;

/**
 * Holds a shader function with the minimum and maximum value it spreads its colours over,
 * and asks it for colours. The shader owns its function; copies of a shader share the
 * function, which goes with the last shader holding it.
 */
class SKERRY_CORE_EXPORT SkrRasterShader
{
  public:
    SkrRasterShader( double theMinimumValue = 0.0, double theMaximumValue = 255.0 );
    ~SkrRasterShader();

    double maximumValue() const { return mMaximumValue; }
    double minimumValue() const { return mMinimumValue; }

    //! The function, or null. The shader keeps it.
    SkrRasterShaderFunction *rasterShaderFunction() { return mRasterShaderFunction.data(); }
    const SkrRasterShaderFunction *rasterShaderFunction() const { return mRasterShaderFunction.data(); }

    /**
     * The function, shared: a holder keeps it alive when the shader is given another one
     * meanwhile (a draw keeps the function it started with).
     */
    QSharedPointer<SkrRasterShaderFunction> sharedRasterShaderFunction() const { return mRasterShaderFunction; }

    /**
     * Takes ownership of \a function (null: none) and gives it the shader's minimum and
     * maximum; the previous function is released unless it is the same object (or goes when
     * the last holder of sharedRasterShaderFunction() lets it go).
     */
    void setRasterShaderFunction( SkrRasterShaderFunction *function );

    //! Sets the maximum of the shader and of its function.
    void setMaximumValue( double value );
    //! Sets the minimum of the shader and of its function.
    void setMinimumValue( double value );

    //! Colour of \a value through the function; false without a function (the colour then black) or colour.
    bool shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue );
    //! Colour of the triple through the function; false without a function or colour.
    bool shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue );

  private:
    double mMinimumValue;
    double mMaximumValue;
    QSharedPointer<SkrRasterShaderFunction> mRasterShaderFunction;
};

#endif // SKRRASTERSHADER_H
