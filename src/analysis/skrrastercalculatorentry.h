#ifndef SKRRASTERCALCULATORENTRY_H
#define SKRRASTERCALCULATORENTRY_H

#include <QString>

#include "skerry_analysis_export.h"

class SkrRasterLayer;

/**
 * A band the raster calculator may read: how the expression names it ("name@n", the
 * layer's name, "@" and the band number, unquoted), the layer (not owned) and the band.
 */
class SKERRY_ANALYSIS_EXPORT SkrRasterCalculatorEntry
{
  public:
    //! The reference of the band, unquoted.
    QString ref;
    SkrRasterLayer *raster = nullptr;
    //! The band, counted from 1.
    int bandNumber = 0;
};

#endif // SKRRASTERCALCULATORENTRY_H
