#ifndef SKRFREAKOUTSHADER_H
#define SKRFREAKOUTSHADER_H

#include "skrrastershaderfunction.h"

/**
 * "Freak out" colouring: the range from minimum to maximum is split into three classes
 * whose colours swing sharply (magenta to green, green to red, red to blue), which makes
 * small value differences stand out. Values outside the range get no colour.
 */
class SKERRY_CORE_EXPORT SkrFreakOutShader : public SkrRasterShaderFunction
{
  public:
    SkrFreakOutShader( double theMinimumValue = 0.0, double theMaximumValue = 255.0 );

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

#endif // SKRFREAKOUTSHADER_H
