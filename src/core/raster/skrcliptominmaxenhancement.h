#ifndef SKRCLIPTOMINMAXENHANCEMENT_H
#define SKRCLIPTOMINMAXENHANCEMENT_H

#include "skrcontrastenhancementfunction.h"

/**
 * Draws only the values from minimum to maximum, without stretching them: they keep the
 * display value of the data type's whole range (a Byte value stays as it is).
 */
class SKERRY_CORE_EXPORT SkrClipToMinMaxEnhancement : public SkrContrastEnhancementFunction
{
  public:
    SkrClipToMinMaxEnhancement( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue );
    int enhance( double value ) override;
    bool isValueInDisplayableRange( double value ) override;
};

#endif // SKRCLIPTOMINMAXENHANCEMENT_H
