/*
 * Chooses the CRS a layer is written in, building a transform only when a valid destination
 * differs from the layer's valid CRS.
 */
#include "skrexportcrs.h"

#include <QObject>

#include "skrcoordinatetransform.h"

bool SkrExportCrs::resolve( const SkrCoordinateReferenceSystem &layerCrs, const SkrCoordinateReferenceSystem *destCRS,
                            SkrCoordinateReferenceSystem &outputCrs, std::unique_ptr<SkrCoordinateTransform> &transform,
                            QString &error )
{
  // Assigned before the checks, so it holds the layer's CRS even when false is returned.
  outputCrs = layerCrs;
  if ( destCRS && !( destCRS->isValid() && layerCrs.isValid() && *destCRS == layerCrs ) )
  {
    if ( !destCRS->isValid() )
    {
      // If both systems are invalid, this falls through to success: the layer's CRS is kept and
      // the transform left untouched.
      if ( layerCrs.isValid() )
      {
        error = QObject::tr( "The destination coordinate reference system is not valid." );
        return false;
      }
    }
    else if ( !layerCrs.isValid() )
    {
      error = QObject::tr( "The layer has no valid coordinate reference system to transform from into %1." )
              .arg( destCRS->authid().isEmpty() ? destCRS->description() : destCRS->authid() );
      return false;
    }
    else
    {
      outputCrs = *destCRS;
      // The only path that touches the caller's pointer; whatever it held before is destroyed.
      transform.reset( new SkrCoordinateTransform( layerCrs, *destCRS ) );
    }
  }
  return true;
}
