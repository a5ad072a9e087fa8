#ifndef SKREXPORTCRS_H
#define SKREXPORTCRS_H

#include <QString>

#include <memory>

#include "skrcoordinatereferencesystem.h"
#include "skerry_core_export.h"

class SkrCoordinateTransform;

/**
 * The reference system a layer is written out in, and the transformation into it, for
 * the writers that copy a layer into a new data set.
 */
class SKERRY_CORE_EXPORT SkrExportCrs
{
  public:
    /**
     * Sets \a outputCrs to the system to write a layer in \a layerCrs in: \a destCRS when
     * given and differing from \a layerCrs (then \a transform gets the transformation into
     * it), otherwise \a layerCrs. False with \a error when \a destCRS is not valid while
     * the layer's system is, or when the layer has no valid system to transform from.
     */
    static bool resolve( const SkrCoordinateReferenceSystem &layerCrs, const SkrCoordinateReferenceSystem *destCRS,
                         SkrCoordinateReferenceSystem &outputCrs, std::unique_ptr<SkrCoordinateTransform> &transform,
                         QString &error );
};

#endif // SKREXPORTCRS_H
