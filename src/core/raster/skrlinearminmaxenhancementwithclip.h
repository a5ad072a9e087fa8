/*
 * Declares a stretch that leaves values outside its bounds undrawn; enhance() asks
 * isValueInDisplayableRange() first, so the one test decides for both overrides which values are
 * drawn.
 */
#ifndef SKRLINEARMINMAXENHANCEMENTWITHCLIP_H
#define SKRLINEARMINMAXENHANCEMENTWITHCLIP_H

#include "skrcontrastenhancementfunction.h"

//! Stretches minimum..maximum linearly over 0..255; values outside are not drawn.
class SKERRY_CORE_EXPORT SkrLinearMinMaxEnhancementWithClip : public SkrContrastEnhancementFunction
{
  public:
    SkrLinearMinMaxEnhancementWithClip( SkrContrastEnhancement::SkrRasterDataType dataType, double minimumValue, double maximumValue );
    int enhance( double value ) override;
    bool isValueInDisplayableRange( double value ) override;
};

#endif // SKRLINEARMINMAXENHANCEMENTWITHCLIP_H
