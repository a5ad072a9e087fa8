#ifndef SKRLINEARMINMAXENHANCEMENT_H
#define SKRLINEARMINMAXENHANCEMENT_H

#include "skrcontrastenhancementfunction.h"

//! Stretches minimum..maximum linearly over 0..255; values outside go to 0 or 255.
class SKERRY_CORE_EXPORT SkrLinearMinMaxEnhancement : public SkrContrastEnhancementFunction
{
  public:
    SkrLinearMinMaxEnhancement( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue );
    int enhance( double value ) override;
};

#endif // SKRLINEARMINMAXENHANCEMENT_H
