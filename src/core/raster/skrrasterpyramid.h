#ifndef SKRRASTERPYRAMID_H
#define SKRRASTERPYRAMID_H

//! One overview (pyramid) level of a raster.
struct SkrRasterPyramid
{
  //! Reduction factor of the level (2, 4, 8...).
  int level = 0;
  //! Width of the level in pixels.
  int xDim = 0;
  //! Height of the level in pixels.
  int yDim = 0;
  //! Whether the level exists already.
  bool exists = false;
  //! Whether the level is to be built.
  bool build = false;
};

#endif // SKRRASTERPYRAMID_H
