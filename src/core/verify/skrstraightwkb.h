#ifndef SKRSTRAIGHTWKB_H
#define SKRSTRAIGHTWKB_H

// The straight readers' own (SkrGeoJsonReader, SkrCsvReader): not exported, not installed, not in the Python module.

#include <QtGlobal>

#include <cstring>
#include <string>

//! What the readers that read a file straight share of the ISO WKB they make of its geometries.
namespace SkrStraightWkb
{
  enum GeometryType : quint32
  {
    NoGeometry = 0,
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
    GeometryCollection = 7,
  };

  template <typename T> void appendRaw( std::string &to, T value )
  {
    to.append( reinterpret_cast<const char *>( &value ), sizeof value );
  }

  template <typename T> void patchRaw( std::string &to, size_t at, T value )
  {
    std::memcpy( &to[at], &value, sizeof value );
  }
}

#endif // SKRSTRAIGHTWKB_H
