#include "skrspatialiteblob.h"

#include <QSysInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
  // the marks of SpatiaLite's blob
  const char BLOB_START = 0x00;
  const char LITTLE_ENDIAN_ORDER = 0x01;
  const char BOUNDS_END = 0x7C;
  const char PART_MARK = 0x69;
  const char BLOB_END = char( 0xFE );
  //! The bytes before the class: start, order, reference system, four bounds, mark.
  const int HEAD = 1 + 1 + 4 + 4 * 8 + 1;

  //! Walks the WKB of one geometry, copying its coordinates into the blob and widening the bounds.
  class Walk
  {
    public:
      Walk( const uchar *wkb, size_t size, QByteArray &blob, double bounds[4] )
        : mAt( wkb )
        , mEnd( wkb + size )
        , mBlob( blob )
        , mBounds( bounds )
      {}

      //! The count at the reading position (not 0), copied.
      bool count( quint32 &n )
      {
        if ( mEnd - mAt < 4 )
          return false;
        n = qFromLittleEndian<quint32>( mAt );
        append( mAt, 4 );
        mAt += 4;
        return n > 0;
      }

      //! \a n points of \a stride doubles, copied, their x and y in the bounds.
      bool points( quint32 n, int stride )
      {
        const size_t bytes = size_t( stride ) * sizeof( double );
        if ( size_t( mEnd - mAt ) / bytes < n )
          return false;
        for ( quint32 i = 0; i < n; ++i )
        {
          const uchar *point = mAt + i * bytes;
          double x = 0;
          double y = 0;
          std::memcpy( &x, point, sizeof x );
          std::memcpy( &y, point + sizeof x, sizeof y );
          if ( !std::isfinite( x ) || !std::isfinite( y ) )
            return false;
          mBounds[0] = std::min( mBounds[0], x );
          mBounds[1] = std::min( mBounds[1], y );
          mBounds[2] = std::max( mBounds[2], x );
          mBounds[3] = std::max( mBounds[3], y );
        }
        append( mAt, n * bytes );
        mAt += n * bytes;
        return true;
      }

      //! The body of a point, line string or polygon (of the flat type \a flat), after its type.
      bool single( quint32 flat, int stride )
      {
        quint32 n = 0;
        switch ( flat )
        {
          case 1:
            return points( 1, stride );
          case 2:
            return count( n ) && points( n, stride );
          case 3:
          {
            quint32 rings = 0;
            if ( !count( rings ) )
              return false;
            for ( quint32 r = 0; r < rings; ++r )
            {
              if ( !count( n ) || !points( n, stride ) )
                return false;
            }
            return true;
          }
          default:
            return false;
        }
      }

      //! The head of a part: its byte order and type \a type, in the blob its mark and class.
      bool part( quint32 type )
      {
        if ( mEnd - mAt < 5 || mAt[0] != 1 || qFromLittleEndian<quint32>( mAt + 1 ) != type )
          return false;
        mBlob.append( PART_MARK );
        append( mAt + 1, 4 );
        mAt += 5;
        return true;
      }

      bool atEnd() const { return mAt == mEnd; }

    private:
      void append( const uchar *data, size_t size )
      {
        mBlob.append( reinterpret_cast<const char *>( data ), int( size ) );
      }

      const uchar *mAt;
      const uchar *mEnd;
      QByteArray &mBlob;
      double *mBounds;
  };
}

bool SkrSpatiaLiteBlob::fromWkb( const uchar *wkb, size_t size, int srid, QByteArray &blob, double bounds[4], quint32 &type )
{
  if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian || !wkb || size < 9 || size > size_t( std::numeric_limits<int>::max() - HEAD - 16 ) || wkb[0] != 1 )
    return false;
  type = qFromLittleEndian<quint32>( wkb + 1 );
  const quint32 flat = type % 1000;
  const quint32 dimensions = type / 1000;
  if ( dimensions > 3 || flat < 1 || flat > 6 )
    return false;
  const int stride = 2 + ( dimensions == 1 || dimensions == 3 ? 1 : 0 ) + ( dimensions >= 2 ? 1 : 0 );

  // the head, its bounds filled in once the coordinates are read
  char head[HEAD + 4] = {};
  head[0] = BLOB_START;
  head[1] = LITTLE_ENDIAN_ORDER;
  qToLittleEndian<qint32>( srid, head + 2 );
  head[HEAD - 1] = BOUNDS_END;
  qToLittleEndian<quint32>( type, head + HEAD );
  blob.clear();
  blob.reserve( int( size ) + HEAD + 16 );
  blob.append( head, int( sizeof head ) );
  bounds[0] = bounds[1] = std::numeric_limits<double>::infinity();
  bounds[2] = bounds[3] = -std::numeric_limits<double>::infinity();

  Walk walk( wkb + 5, size - 5, blob, bounds );
  bool read = false;
  if ( flat <= 3 )
    read = walk.single( flat, stride );
  else
  {
    quint32 parts = 0;
    read = walk.count( parts );
    for ( quint32 p = 0; read && p < parts; ++p )
      read = walk.part( type - 3 ) && walk.single( flat - 3, stride );
  }
  if ( !read || !walk.atEnd() )
    return false;
  blob.append( BLOB_END );
  blob.replace( 6, 4 * int( sizeof( double ) ), reinterpret_cast<const char *>( bounds ), 4 * int( sizeof( double ) ) );
  return true;
}
