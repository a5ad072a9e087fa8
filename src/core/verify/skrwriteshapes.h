#ifndef SKRWRITESHAPES_H
#define SKRWRITESHAPES_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include "skrgivenrecords.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>
#include <QVector>

#include <ogr_api.h>

#include <cmath>
#include <cstring>

namespace SkrWriteVerifierDetail
{
  //! A geometry as its paths of coordinates: a point, a line, a ring each.
  struct Shape
  {
    enum Family
    {
      None,
      Points,
      Lines,
      Polygons,
      Mixed,
    };
    Family family = None;
    bool z = false;
    bool m = false;
    //! x, y, z, m of every point
    QVector<double> coordinates;
    struct Path
    {
      int first = 0;
      int count = 0;
      bool ring = false;
    };
    QVector<Path> paths;
    //! The geometry type, for messages.
    OGRwkbGeometryType type = wkbNone;
  };

  inline Shape::Family familyOf( OGRwkbGeometryType flat )
  {
    switch ( flat )
    {
      case wkbPoint:
      case wkbMultiPoint:
        return Shape::Points;
      case wkbLineString:
      case wkbMultiLineString:
      case wkbCircularString:
      case wkbCompoundCurve:
      case wkbMultiCurve:
        return Shape::Lines;
      case wkbPolygon:
      case wkbMultiPolygon:
      case wkbCurvePolygon:
      case wkbMultiSurface:
      case wkbTriangle:
      case wkbTIN:
      case wkbPolyhedralSurface:
        return Shape::Polygons;
      default:
        return Shape::Mixed;
    }
  }

  //! \a geometry (owned by the caller) as its paths; an empty geometry as none.
  void shapeOf( OGRGeometryH geometry, Shape &shape );

  inline QString typeName( OGRwkbGeometryType type )
  {
    return QString::fromUtf8( OGRGeometryTypeToName( type ) );
  }

  /*
   * A simple geometry given (a point, a line string, a polygon, a collection of one of them) is
   * read straight from its WKB into its paths, as shapeOf() reads the geometry OGR makes of
   * it; any other (curves, collections of kinds, parts of another dimension, empty parts,
   * another byte order) is made into an OGR geometry and read by shapeOf().
   */

  //! Reads the byte order and type of the geometry at \a at: ISO codes, little-endian; false for any other.
  inline bool wkbHead( const char *&at, const char *end, quint32 &flat, bool &z, bool &m )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || end - at < 5 || at[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( at + 1 );
    at += 5;
    const quint32 dimensions = code / 1000;
    flat = code % 1000;
    if ( dimensions > 3 )
      return false;
    z = dimensions == 1 || dimensions == 3;
    m = dimensions == 2 || dimensions == 3;
    return true;
  }

  inline bool wkbCount( const char *&at, const char *end, quint32 &count )
  {
    if ( end - at < 4 )
      return false;
    count = readAs<quint32>( at );
    at += 4;
    return count > 0;
  }

  //! Reads \a count points (x, y and z, m where given) at \a at as a path of \a shape.
  inline bool wkbPath( const char *&at, const char *end, quint32 count, bool z, bool m, bool ring, Shape &shape )
  {
    const int stride = ( 2 + ( z ? 1 : 0 ) + ( m ? 1 : 0 ) ) * static_cast<int>( sizeof( double ) );
    if ( count == 0 || static_cast<quint64>( end - at ) / stride < count || count > static_cast<quint32>( std::numeric_limits<int>::max() / 8 ) )
      return false;
    Shape::Path path;
    path.first = shape.coordinates.size() / 4;
    path.count = static_cast<int>( count );
    path.ring = ring;
    shape.coordinates.resize( shape.coordinates.size() + 4 * path.count );
    double *to = shape.coordinates.data() + 4 * path.first;
    for ( quint32 k = 0; k < count; ++k, at += stride, to += 4 )
    {
      std::memcpy( to, at, 2 * sizeof( double ) );
      to[2] = z ? readAs<double>( at + 2 * sizeof( double ) ) : 0;
      to[3] = m ? readAs<double>( at + ( z ? 3 : 2 ) * sizeof( double ) ) : 0;
    }
    shape.paths << path;
    return true;
  }

  //! Reads the point, line string or polygon of type \a flat whose head was read.
  inline bool wkbSingle( const char *&at, const char *end, quint32 flat, bool z, bool m, Shape &shape )
  {
    quint32 count = 0;
    switch ( flat )
    {
      case wkbPoint:
      {
        // a point of no coordinates (NaN) is an empty one
        if ( !wkbPath( at, end, 1, z, m, false, shape ) )
          return false;
        const double *point = shape.coordinates.constData() + shape.coordinates.size() - 4;
        return !std::isnan( point[0] ) && !std::isnan( point[1] );
      }
      case wkbLineString:
        return wkbCount( at, end, count ) && wkbPath( at, end, count, z, m, false, shape );
      case wkbPolygon:
      {
        quint32 rings = 0;
        if ( !wkbCount( at, end, rings ) )
          return false;
        for ( quint32 r = 0; r < rings; ++r )
        {
          if ( !wkbCount( at, end, count ) || !wkbPath( at, end, count, z, m, true, shape ) )
            return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  /**
   * Whether \a given and \a stored, ISO WKB of \a size bytes each, are points of one type (of
   * the same dimensions) whose coordinates agree by \a same (called with the number of the
   * coordinate, x, y, z or m, and the two values), as their paths would. False for any other
   * geometry and for a point of no coordinates (an empty one): their paths are compared.
   */
  template <typename Same> bool samePoints( const char *given, const char *stored, int size, Same same )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || size < 21 || given[0] != 1 || stored[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( given + 1 );
    if ( code != readAs<quint32>( stored + 1 ) || code % 1000 != wkbPoint || code / 1000 > 3 )
      return false;
    const quint32 dimensions = code / 1000;
    const int count = 2 + ( dimensions == 1 || dimensions == 3 ? 1 : 0 ) + ( dimensions >= 2 ? 1 : 0 );
    if ( size != 5 + count * static_cast<int>( sizeof( double ) ) )
      return false;
    double a[4];
    double b[4];
    std::memcpy( a, given + 5, count * sizeof( double ) );
    std::memcpy( b, stored + 5, count * sizeof( double ) );
    if ( std::isnan( a[0] ) || std::isnan( a[1] ) || std::isnan( b[0] ) || std::isnan( b[1] ) )
      return false;
    // the m value is the fourth coordinate of a path's point, after a z value or none
    const bool z = dimensions == 1 || dimensions == 3;
    for ( int k = 0; k < count; ++k )
    {
      if ( !same( k == 2 && !z ? 3 : k, a[k], b[k] ) )
        return false;
    }
    return true;
  }

  /**
   * Whether \a given and \a stored, ISO WKB of \a size bytes each, are line strings or
   * polygons (or collections of them) of one type and of the same parts, rings and counts of
   * points, whose points agree in place by \a same (as samePoints()), a ring also in the other
   * direction (a shapefile turns them): their paths would agree. False for anything else (an
   * empty part, parts in another order), which is compared by its paths.
   */
  template <typename Same> bool sameLinesOrRings( const char *given, const char *stored, int size, Same same )
  {
    if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || size < 9 || given[0] != 1 || stored[0] != 1 )
      return false;
    const quint32 code = readAs<quint32>( given + 1 );
    const quint32 flat = code % 1000;
    const quint32 dimensions = code / 1000;
    if ( code != readAs<quint32>( stored + 1 ) || dimensions > 3
         || ( flat != wkbLineString && flat != wkbPolygon && flat != wkbMultiLineString && flat != wkbMultiPolygon ) )
      return false;
    const bool z = dimensions == 1 || dimensions == 3;
    const int stride = 2 + ( z ? 1 : 0 ) + ( dimensions >= 2 ? 1 : 0 );
    const char *a = given + 5;
    const char *b = stored + 5;
    const char *end = given + size;
    // a count at a and b alike (not 0), read past
    auto count = [&]( quint32 &n )
    {
      if ( end - a < 4 )
        return false;
      n = readAs<quint32>( a );
      const bool alike = n > 0 && n == readAs<quint32>( b );
      a += 4;
      b += 4;
      return alike;
    };
    // n points at a and b alike, in order or (a ring) the other way round
    auto path = [&]( quint32 n, bool ring )
    {
      const size_t bytes = static_cast<size_t>( stride ) * sizeof( double );
      if ( static_cast<quint64>( end - a ) / bytes < n )
        return false;
      // (the same bytes are the same point: the rule is asked only where they differ)
      auto point = [&]( quint32 i, quint32 j )
      {
        if ( std::memcmp( a + i * bytes, b + j * bytes, bytes ) == 0 )
          return true;
        for ( int k = 0; k < stride; ++k )
        {
          if ( !same( k == 2 && !z ? 3 : k, readAs<double>( a + i * bytes + k * sizeof( double ) ), readAs<double>( b + j * bytes + k * sizeof( double ) ) ) )
            return false;
        }
        return true;
      };
      bool alike = std::memcmp( a, b, n * bytes ) == 0;
      if ( !alike )
      {
        alike = true;
        for ( quint32 i = 0; alike && i < n; ++i )
          alike = point( i, i );
      }
      for ( quint32 i = 0; !alike && ring && i < n; ++i )
      {
        if ( !point( i, n - 1 - i ) )
          break;
        alike = i == n - 1;
      }
      a += n * bytes;
      b += n * bytes;
      return alike;
    };
    // a line string or polygon whose head was read
    auto single = [&]( quint32 kind )
    {
      quint32 n = 0;
      if ( kind == wkbLineString )
        return count( n ) && path( n, false );
      quint32 rings = 0;
      if ( !count( rings ) )
        return false;
      for ( quint32 r = 0; r < rings; ++r )
      {
        if ( !count( n ) || !path( n, true ) )
          return false;
      }
      return true;
    };
    if ( flat == wkbLineString || flat == wkbPolygon )
      return single( flat ) && a == end;
    quint32 parts = 0;
    if ( !count( parts ) )
      return false;
    for ( quint32 p = 0; p < parts; ++p )
    {
      // each part of the collection's kind and dimensions, in both
      if ( end - a < 5 || a[0] != 1 || b[0] != 1 || readAs<quint32>( a + 1 ) != code - 3 || readAs<quint32>( b + 1 ) != code - 3 )
        return false;
      a += 5;
      b += 5;
      if ( !single( flat - 3 ) )
        return false;
    }
    return a == end;
  }

  /**
   * \a wkb (ISO WKB of \a size bytes) read into \a shape as shapeOf() reads the geometry OGR
   * makes of it, where it is a simple geometry of no empty part; false for any other.
   */
  inline bool shapeOfWkb( const char *wkb, int size, Shape &shape )
  {
    shape.family = Shape::None;
    shape.z = false;
    shape.m = false;
    shape.type = wkbNone;
    shape.coordinates.resize( 0 );
    shape.paths.resize( 0 );
    if ( !wkb || size <= 0 )
      return false;
    const char *at = wkb;
    const char *end = wkb + size;
    quint32 flat = 0;
    bool z = false;
    bool m = false;
    if ( !wkbHead( at, end, flat, z, m ) )
      return false;
    bool read = false;
    switch ( flat )
    {
      case wkbPoint:
      case wkbLineString:
      case wkbPolygon:
        read = wkbSingle( at, end, flat, z, m, shape );
        break;
      case wkbMultiPoint:
      case wkbMultiLineString:
      case wkbMultiPolygon:
      {
        quint32 parts = 0;
        read = wkbCount( at, end, parts );
        for ( quint32 p = 0; read && p < parts; ++p )
        {
          // each part of the collection's own kind and dimensions
          quint32 partFlat = 0;
          bool partZ = false;
          bool partM = false;
          read = wkbHead( at, end, partFlat, partZ, partM ) && partFlat == flat - 3 && partZ == z && partM == m
                 && wkbSingle( at, end, partFlat, z, m, shape );
        }
        break;
      }
      default:
        break;
    }
    if ( !read || at != end )
      return false;
    shape.type = OGR_GT_SetModifier( static_cast<OGRwkbGeometryType>( flat ), z ? TRUE : FALSE, m ? TRUE : FALSE );
    shape.z = z;
    shape.m = m;
    shape.family = familyOf( static_cast<OGRwkbGeometryType>( flat ) );
    return true;
  }

  /**
   * Whether the geometries \a given and \a stored (ISO WKB, little-endian) are laid out alike
   * (the same kinds, parts and points) with each coordinate the same by \a comparison's rule;
   * \a at and \a back walk them. False for a kind it does not know.
   */
  template <typename Same> bool sameLayout( const char *&at, const char *givenEnd, const char *&back, const char *storedEnd, const Same &same, int depth = 0 )
  {
    if ( depth > 32 || givenEnd - at < 5 || storedEnd - back < 5 || at[0] != 1 || back[0] != 1 )
      return false;
    const quint32 type = readAs<quint32>( at + 1 );
    if ( readAs<quint32>( back + 1 ) != type || ( type / 1000 != 0 && type / 1000 != 1 ) )
      return false;
    at += 5;
    back += 5;
    const int dimension = type / 1000 == 1 ? 3 : 2;
    auto count = [&]( quint32 & n )
    {
      if ( givenEnd - at < 4 || storedEnd - back < 4 || readAs<quint32>( at ) != readAs<quint32>( back ) )
        return false;
      n = readAs<quint32>( at );
      at += 4;
      back += 4;
      return true;
    };
    auto points = [&]( quint32 n )
    {
      const qint64 size = static_cast<qint64>( n ) * dimension * 8;
      if ( givenEnd - at < size || storedEnd - back < size )
        return false;
      for ( qint64 i = 0; i < static_cast<qint64>( n ) * dimension; ++i )
      {
        if ( !same( readAs<double>( at + 8 * i ), readAs<double>( back + 8 * i ) ) )
          return false;
      }
      at += size;
      back += size;
      return true;
    };
    quint32 n = 0;
    switch ( type % 1000 )
    {
      case wkbPoint:
        return points( 1 );
      case wkbLineString:
        return count( n ) && points( n );
      case wkbPolygon:
      {
        if ( !count( n ) )
          return false;
        quint32 ring = 0;
        for ( quint32 i = 0; i < n; ++i )
        {
          if ( !count( ring ) || !points( ring ) )
            return false;
        }
        return true;
      }
      case wkbMultiPoint:
      case wkbMultiLineString:
      case wkbMultiPolygon:
      case wkbGeometryCollection:
      {
        if ( !count( n ) )
          return false;
        for ( quint32 i = 0; i < n; ++i )
        {
          if ( !sameLayout( at, givenEnd, back, storedEnd, same, depth + 1 ) )
            return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  /**
   * Whether the text \a text of a column the driver writes from the geometry reads as the
   * geometry \a geometry read back (both none, or the same).
   */
  bool textIsGeometry( const QByteArray &text, OGRGeometryH geometry );
}

#endif // SKRWRITESHAPES_H
