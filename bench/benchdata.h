#ifndef BENCHDATA_H
#define BENCHDATA_H

// Generated geometries shared by the benchmarks.

#include <ogr_api.h>

//! A small pentagon in grid cell \a i of a grid \a grid cells wide (cells of one unit).
inline OGRGeometryH benchPentagon( int i, int grid )
{
  const double x = i % grid;
  const double y = static_cast<double>( i / grid );
  OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
  OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.1 );
  OGR_G_AddPoint_2D( ring, x + 0.9, y + 0.1 );
  OGR_G_AddPoint_2D( ring, x + 0.9, y + 0.6 );
  OGR_G_AddPoint_2D( ring, x + 0.5, y + 0.9 );
  OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.6 );
  OGR_G_AddPoint_2D( ring, x + 0.1, y + 0.1 );
  OGRGeometryH poly = OGR_G_CreateGeometry( wkbPolygon );
  OGR_G_AddGeometryDirectly( poly, ring );
  return poly;
}

#endif // BENCHDATA_H
