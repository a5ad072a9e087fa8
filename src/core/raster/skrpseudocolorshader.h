#ifndef SKRPSEUDOCOLORSHADER_H
#define SKRPSEUDOCOLORSHADER_H

#include "skrrastershaderfunction.h"

/**
 * Pseudo colour: the range from minimum to maximum is split into three equal classes,
 * blue to cyan, cyan to yellow and yellow to red. Values outside the range get no colour.
 */
class SKERRY_CORE_EXPORT SkrPseudoColorShader : public SkrRasterShaderFunction
{
  public:
    SkrPseudoColorShader( double theMinimumValue = 0.0, double theMaximumValue = 255.0 );

    void setMaximumValue( double value ) override;
    void setMinimumValue( double value ) override;
    bool shade( double red, double green, double blue, int *returnRedValue, int *returnGreenValue, int *returnBlueValue ) override;
    bool shade( double value, int *returnRedValue, int *returnGreenValue, int *returnBlueValue ) override;

  private:
    void setClassBreaks();

    double mBreak1 = 0.0;
    double mBreak2 = 0.0;
    double mClassRange = 0.0;
};

#endif // SKRPSEUDOCOLORSHADER_H
