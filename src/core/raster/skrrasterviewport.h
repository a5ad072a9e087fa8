#ifndef SKRRASTERVIEWPORT_H
#define SKRRASTERVIEWPORT_H

#include "skrcoordinatereferencesystem.h"
#include "skrpoint.h"
#include "skrrectangle.h"

/**
 * The window a raster layer draws into: the device rectangle (top-left and bottom-right
 * corners in device pixels, which may lie outside the device), its size in whole pixels,
 * the drawn extent in the layer's CRS, and the layer's and the map's CRS.
 */
struct SkrRasterViewPort
{
  SkrRasterViewPort()
    : mDrawnExtent( 0, 0, 0, 0 )
  {}

  //! Top-left corner of the drawn area, in device pixels.
  SkrPoint topLeftPoint;
  //! Bottom-right corner of the drawn area, in device pixels.
  SkrPoint bottomRightPoint;
  //! Width of the drawable area, in device pixels.
  int drawableAreaXDim = 0;
  //! Height of the drawable area, in device pixels.
  int drawableAreaYDim = 0;
  //! The extent drawn, in the layer's CRS.
  SkrRectangle mDrawnExtent;
  //! The layer's CRS.
  SkrCoordinateReferenceSystem mSrcCRS;
  //! The map's CRS.
  SkrCoordinateReferenceSystem mDestCRS;
};

#endif // SKRRASTERVIEWPORT_H
