#ifndef BENCHDATA_H
#define BENCHDATA_H

// Generated geometries shared by the benchmarks.

#include <QString>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

//! Adds the fields of the commit benchmarks to \a layer: an integer "id", a text "name" of 20 and a real "value" of six decimals.
inline void benchCreateIdNameValue( OGRLayerH layer )
{
  OGRFieldDefnH id = OGR_Fld_Create( "id", OFTInteger );
  OGRFieldDefnH name = OGR_Fld_Create( "name", OFTString );
  OGR_Fld_SetWidth( name, 20 );
  OGRFieldDefnH value = OGR_Fld_Create( "value", OFTReal );
  OGR_Fld_SetWidth( value, 24 );
  OGR_Fld_SetPrecision( value, 6 );
  OGR_L_CreateField( layer, id, TRUE );
  OGR_L_CreateField( layer, name, TRUE );
  OGR_L_CreateField( layer, value, TRUE );
  OGR_Fld_Destroy( id );
  OGR_Fld_Destroy( name );
  OGR_Fld_Destroy( value );
}

//! A small pentagon in grid cell \a i of a grid \a grid cells wide (cells of one unit).
// With --benchmark_repetitions, "_min" is the best run (ComputeStatistics( "min", benchMinimum )):
// on a busy machine the least disturbed one.
inline double benchMinimum( const std::vector<double> &v ) { return v.empty() ? 0 : *std::min_element( v.begin(), v.end() ); }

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

/**
 * Writes \a features squares of 90 m on a 100 m grid, 400 columns wide (EPSG:3857), as the
 * layer \a layerName of a new GeoPackage \a path, with the attributes \a fields set for
 * each feature by \a fill( feature, index ).
 */
inline void benchWriteSquares( const QString &path, const char *layerName, int features,
                               const std::vector<std::pair<const char *, OGRFieldType>> &fields,
                               const std::function<void( OGRFeatureH, int )> &fill )
{
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "GPKG" ), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  OSRImportFromEPSG( srs, 3857 );
  OGRLayerH layer = GDALDatasetCreateLayer( ds, layerName, srs, wkbPolygon, nullptr );
  OSRDestroySpatialReference( srs );
  for ( const auto &f : fields )
  {
    OGRFieldDefnH fd = OGR_Fld_Create( f.first, f.second );
    OGR_L_CreateField( layer, fd, TRUE );
    OGR_Fld_Destroy( fd );
  }
  GDALDatasetStartTransaction( ds, FALSE );
  for ( int i = 0; i < features; ++i )
  {
    const double x = ( i % 400 ) * 100.0;
    const double y = ( i / 400 ) * 100.0;
    OGRFeatureH feat = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
    fill( feat, i );
    OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
    OGR_G_AddPoint_2D( ring, x, y );
    OGR_G_AddPoint_2D( ring, x + 90, y );
    OGR_G_AddPoint_2D( ring, x + 90, y + 90 );
    OGR_G_AddPoint_2D( ring, x, y + 90 );
    OGR_G_AddPoint_2D( ring, x, y );
    OGRGeometryH poly = OGR_G_CreateGeometry( wkbPolygon );
    OGR_G_AddGeometryDirectly( poly, ring );
    OGR_F_SetGeometryDirectly( feat, poly );
    const OGRErr err = OGR_L_CreateFeature( layer, feat );
    OGR_F_Destroy( feat );
    if ( err != OGRERR_NONE )
      qFatal( "cannot write feature %d", i );
  }
  GDALDatasetCommitTransaction( ds );
  GDALClose( ds );
}

#endif // BENCHDATA_H
