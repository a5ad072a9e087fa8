#ifndef SKRCONTRASTENHANCEMENTFUNCTION_H
#define SKRCONTRASTENHANCEMENTFUNCTION_H

#include "skrcontrastenhancement.h"
#include "skerry_core_export.h"

/**
 * Maps a raster value to a display value 0 to 255. The base class spreads the whole
 * range of the data type over 0 to 255 (a Byte value stays as it is); subclasses stretch
 * or clip to the minimum and maximum values.
 */
class SKERRY_CORE_EXPORT SkrContrastEnhancementFunction
{
  public:
    SkrContrastEnhancementFunction( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue );
    SkrContrastEnhancementFunction( const SkrContrastEnhancementFunction &other ) = default;
    virtual ~SkrContrastEnhancementFunction() = default;

    //! Display value of \a value: 0 to 255, or -1 when the value is not to be drawn.
    virtual int enhance( double value );
    //! Whether \a value is drawn at all.
    virtual bool isValueInDisplayableRange( double value );

    void setMaximumValue( double value );
    void setMinimumValue( double value );

    double minimumValue() const { return mMinimumValue; }
    double maximumValue() const { return mMaximumValue; }
    SkrContrastEnhancement::SkrRasterDataType dataType() const { return mRasterDataType; }

  protected:
    SkrContrastEnhancement::SkrRasterDataType mRasterDataType;
    double mMinimumValue;
    double mMaximumValue;
    //! mMaximumValue - mMinimumValue.
    double mMinimumMaximumRange;
};

#endif // SKRCONTRASTENHANCEMENTFUNCTION_H
