#ifndef SKRSPATIALITEBLOB_H
#define SKRSPATIALITEBLOB_H

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

/**
 * SpatiaLite's own form of a geometry (its BLOB-Geometry, uncompressed): what a geometry
 * column stores, made by the provider itself from the WKB of a feature, so that a row takes
 * it as it is (no conversion in SQL) and reads back as these very bytes.
 *
 * The blob is a start byte, the byte order, the reference system's number, the bounds (x and
 * y, least and greatest), a mark, the class (the ISO code of the type: 3 a polygon, 1003 one
 * with z, 2003 with m, 3003 with both), the coordinates laid out as in WKB (a collection's
 * parts each behind a mark of their own and their class, in place of WKB's byte order and
 * type) and an end byte.
 */
namespace SkrSpatiaLiteBlob
{
  /**
   * The blob of \a wkb (\a size bytes of ISO WKB, little-endian) in the reference system
   * \a srid into \a blob, its bounds (x and y least, then greatest) into \a bounds and its
   * class into \a type: for a point, a line string, a polygon, or a collection of one kind of
   * them, each part of the collection's dimensions. False for any other geometry (another
   * byte order, a part or ring of no points, a coordinate that is no number, bytes left over),
   * which the SQL of SpatiaLite converts instead.
   */
  bool fromWkb( const uchar *wkb, size_t size, int srid, QByteArray &blob, double bounds[4], quint32 &type );
}

#endif // SKRSPATIALITEBLOB_H
