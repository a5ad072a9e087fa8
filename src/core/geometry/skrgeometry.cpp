/*
 * Holds one point, line or polygon geometry, single or multi-part, as a buffer of WKB bytes in one
 * fixed stored form, and reads, edits, measures and combines it. Edits share one path: the bytes
 * are decoded into parts made of coordinate sequences, changed there, and encoded into a new
 * buffer that replaces the old one, so a refused edit leaves the old bytes in place. Predicates
 * and overlays use a GEOS copy that is made on first need and cached beside the bytes; replacing
 * the bytes drops it. GEOS carries no measures here, so z and m of results are looked up again by
 * place in the source geometries. GEOS contexts and the last error text belong to a thread, so an
 * error has to be read on the thread that ran the operation.
 */
#include "skrgeometry.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrdeletionwatch.h"
#include "skrgeometryvalidator.h"
#include "skrlogger.h"

#include <geos_c.h>

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <ogr_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// ---------------------------------------------------------------------------------------
// GEOS context: one per thread, made on first use and finished when the thread ends.
// ---------------------------------------------------------------------------------------

namespace
{
  // Text of the latest failure on this thread. The GEOS error handler and setGeometryError() write
  // to the same string, and lastGeosError() reads it. A successful call does not empty it by
  // itself; overlay() clears it before it starts, so that text found afterwards belongs to that
  // operation.
  thread_local QString tLastGeosError;

  // GEOS calls this on the thread whose context met the error, so writing the thread_local string
  // needs no lock. The message is turned into a QString at once because its memory belongs to
  // GEOS.
  void geosErrorHandler( const char *message, void * )
  {
    tLastGeosError = QString::fromUtf8( message );
    SkrDebugLevel( QStringLiteral( "GEOS: %1" ).arg( tLastGeosError ), 2 );
  }

  // Notices are dropped on purpose of having a handler at all: they leave the stored error text as
  // it was.
  void geosNoticeHandler( const char *, void * )
  {
  }

  // Owns the GEOS context of one thread. Copying is deleted because two holders of the same handle
  // would finish it twice.
  struct GeosContextHolder
  {
    GeosContextHolder()
      : ctx( GEOS_init_r() )
    {
      GEOSContext_setErrorMessageHandler_r( ctx, geosErrorHandler, nullptr );
      GEOSContext_setNoticeMessageHandler_r( ctx, geosNoticeHandler, nullptr );
    }
    ~GeosContextHolder() { GEOS_finish_r( ctx ); }
    GeosContextHolder( const GeosContextHolder & ) = delete;
    GeosContextHolder &operator=( const GeosContextHolder & ) = delete;

    GEOSContextHandle_t ctx;
  };

  // The holder is built the first time a thread gets here and destroyed when that thread ends. The
  // returned handle therefore belongs to the calling thread: fetch it again in each function
  // instead of storing it or passing it to another thread.
  GEOSContextHandle_t geosContext()
  {
    thread_local GeosContextHolder holder;
    return holder.ctx;
  }

  // Destroys the geometry with the context of whichever thread drops the pointer, which need not
  // be the thread that created it.
  struct GeosDeleter
  {
    void operator()( GEOSGeometry *g ) const
    {
      if ( g )
        GEOSGeom_destroy_r( geosContext(), g );
    }
  };
  typedef std::unique_ptr<GEOSGeometry, GeosDeleter> GeosPtr;

  // -------------------------------------------------------------------------------------
  // Decoded form: parts, each a list of coordinate sequences (the line, or the rings of
  // a polygon; a point is a sequence of one coordinate).
  // -------------------------------------------------------------------------------------

  struct Coord
  {
    double x = 0.0;
    double y = 0.0;
    // z and m stay 0 when the geometry lacks that dimension. Whether they carry meaning is told by
    // hasZ and hasM of the enclosing Geom, not by the value, since 0 is also a valid height or
    // measure.
    double z = 0.0;
    double m = 0.0;
  };
  typedef QVector<Coord> Seq;
  typedef QVector<Seq> Part;

  // The working form of a geometry, between the stored bytes and GEOS. The dimension flags apply
  // to the whole geometry, so its parts cannot differ in them. Copies are cheap because the
  // vectors are implicitly shared, and writing to one copy detaches it from the others.
  struct Geom
  {
    Skerry::WkbType flat = Skerry::WKBUnknown;
    bool hasZ = false;
    bool hasM = false;
    QVector<Part> parts;

    // The single and multi types are three codes apart, which singleType() and multiTypeOf() rely
    // on: 5 (multi-line) minus 3 gives 2 (line), and 3 (polygon) plus 3 gives 6 (multi-polygon).
    bool isMulti() const { return flat == Skerry::WKBMultiPoint || flat == Skerry::WKBMultiLineString || flat == Skerry::WKBMultiPolygon; }
    //! Point, LineString or Polygon for both single and multi types.
    Skerry::WkbType singleType() const { return isMulti() ? static_cast<Skerry::WkbType>( flat - 3 ) : flat; }
    bool isPointType() const { return singleType() == Skerry::WKBPoint; }
    bool isLineType() const { return singleType() == Skerry::WKBLineString; }
    bool isPolygonType() const { return singleType() == Skerry::WKBPolygon; }
    Skerry::WkbType wkbType() const
    {
      // The enumeration value tells z by bit 31 but says nothing of m, so a caller that needs to
      // know about measures has to look at hasM as well.
      return hasZ ? static_cast<Skerry::WkbType>( static_cast<quint32>( flat ) | 0x80000000u ) : flat;
    }
    //! Bytes one coordinate takes in WKB.
    size_t coordBytes() const { return 16 + ( hasZ ? 8 : 0 ) + ( hasM ? 8 : 0 ); }
  };

  /**
   * The type code of the stored form: the flat type, with bit 31 for z alone; with m, the
   * ISO codes (2000 m, 3000 z and m on the flat type), which the old form has no bit for.
   */
  quint32 storedTypeCode( quint32 flat, bool hasZ, bool hasM )
  {
    // For a polygon (3) this gives 3 in the plane, 0x80000003 with z, 2003 with m and 3003 with
    // both. wkbType(), hasM(), CanonicalWkbCheck and heldWkbBounds() take these codes apart again,
    // so a change here has to be made in them too.
    if ( hasM )
      return flat + ( hasZ ? 3000u : 2000u );
    return flat | ( hasZ ? 0x80000000u : 0u );
  }

  //! The ISO type code (1000 z, 2000 m, 3000 z and m on the flat type).
  quint32 isoTypeCode( quint32 flat, bool hasZ, bool hasM )
  {
    // Differs from the stored code for z alone: a polygon with z is 1003 here and 0x80000003 in
    // the stored form. With m the two agree, 2003 and 3003.
    return flat + ( hasZ ? 1000u : 0u ) + ( hasM ? 2000u : 0u );
  }

  Skerry::WkbType multiTypeOf( Skerry::WkbType single )
  {
    return static_cast<Skerry::WkbType>( single + 3 );
  }

  bool sameXY( const Coord &a, const Coord &b )
  {
    // Compares exactly, without tolerance. Ring closure depends on this, so the closing point has
    // to be a copy of the first one and not a recomputed value; samePlace() is the tolerant test.
    return a.x == b.x && a.y == b.y;
  }

  bool isClosed( const Seq &s )
  {
    // Two coordinates at one place already count as closed, while a lone point or an empty
    // sequence does not. z and m are not compared.
    return s.size() >= 2 && sameXY( s.first(), s.last() );
  }

  //! The structure every encoder relies on: points have exactly one coordinate per part,
  //! single types exactly one part, lines exactly one sequence per part.
  bool wellFormed( const Geom &g )
  {
    // Encoders index g.parts[0], p[0] and p[0][0] without looking, on the strength of this test.
    // It says nothing of ring closure or point counts: a line without points and a polygon without
    // rings pass, and they are the empty forms of those types. Multi types may have no parts.
    switch ( g.flat )
    {
      case Skerry::WKBPoint:
      case Skerry::WKBLineString:
      case Skerry::WKBPolygon:
        if ( g.parts.size() != 1 )
          return false;
        break;
      case Skerry::WKBMultiPoint:
      case Skerry::WKBMultiLineString:
      case Skerry::WKBMultiPolygon:
        break;
      default:
        return false;
    }
    for ( const Part &p : g.parts )
    {
      if ( g.isPointType() && ( p.size() != 1 || p[0].size() != 1 ) )
        return false;
      if ( g.isLineType() && p.size() != 1 )
        return false;
    }
    return true;
  }

  // -------------------------------------------------------------------------------------
  // WKB reading: every read is checked against the bytes left, every count against the
  // least number of bytes its elements take, before anything is allocated.
  // -------------------------------------------------------------------------------------

  class WkbReader
  {
    public:
      // Borrows the bytes and does not own them, so they have to outlive the reader. mPos stays at
      // or below mSize, because each read checks remaining() first and callers of skip() have done
      // so; without that, remaining() would wrap round to a huge number.
      WkbReader( const unsigned char *data, size_t size ) : mData( data ), mSize( size ) {}

      size_t remaining() const { return mSize - mPos; }
      size_t pos() const { return mPos; }
      //! The unread bytes (remaining() of them).
      const unsigned char *current() const { return mData + mPos; }
      //! Moves past \a bytes bytes, which the caller has checked are there.
      void skip( size_t bytes ) { mPos += bytes; }

      bool readByte( quint8 &v )
      {
        if ( remaining() < 1 )
          return false;
        v = mData[mPos++];
        return true;
      }

      bool readUInt32( bool littleEndian, quint32 &v )
      {
        // A read that does not fit returns false with the position and v untouched.
        if ( remaining() < 4 )
          return false;
        v = littleEndian ? qFromLittleEndian<quint32>( mData + mPos ) : qFromBigEndian<quint32>( mData + mPos );
        mPos += 4;
        return true;
      }

    private:
      const unsigned char *mData;
      size_t mSize;
      size_t mPos = 0;
  };

  // What one WKB header says, once the three ways of writing dimensions (bit 31, the EWKB flags,
  // the ISO thousands) are reduced to two flags. canonical records whether this header was written
  // exactly as storedTypeCode() would write it in little-endian order.
  struct WkbHeader
  {
    bool littleEndian = true;
    Skerry::WkbType flat = Skerry::WKBUnknown;
    bool hasZ = false;
    bool hasM = false;
    int dims = 2;
    bool canonical = true;
  };

  // Reads the byte order and type code and strips the code down to 1-6. The flag bits have to go
  // first: while they are set the number is far above 4000 and the range test for ISO codes would
  // miss it.
  bool readHeader( WkbReader &r, WkbHeader &h )
  {
    quint8 order = 0;
    // The byte order mark is 0 for big-endian and 1 for little-endian; other values are refused
    // before the type is read with the wrong order.
    if ( !r.readByte( order ) || order > 1 )
      return false;
    h.littleEndian = order == 1;
    h.canonical = h.littleEndian;

    quint32 t = 0;
    if ( !r.readUInt32( h.littleEndian, t ) )
      return false;

    bool z = false;
    bool m = false;
    bool flagged = false;
    // Bit 31 may stay in the stored form, so it does not spoil canonical here. It is remembered in
    // flagged because together with an ISO code it makes a mixture the stored form does not use.
    if ( t & 0x80000000u )
    {
      z = true;
      flagged = true;
      t &= ~0x80000000u;
    }
    if ( t & 0x40000000u )
    {
      // EWKB measure flag
      m = true;
      t &= ~0x40000000u;
      h.canonical = false;
    }
    // The SRID takes four bytes between the type code and the body, so it has to be consumed here
    // or the body would be read four bytes too early. Its value is not kept, which makes the
    // header non-canonical: rewriting leaves it out.
    if ( t & 0x20000000u )
    {
      // EWKB SRID: skipped
      quint32 srid = 0;
      if ( !r.readUInt32( h.littleEndian, srid ) )
        return false;
      t &= ~0x20000000u;
      h.canonical = false;
    }
    // The thousands digit holds the dimensions. For 3002 it is 3: odd, so z, and at least 2, so m,
    // leaving type 2, a line. For 1003 it is 1: z alone, a polygon, which the stored form writes
    // with bit 31 and which is therefore marked for rewriting.
    if ( t >= 1000 && t < 4000 )
    {
      // ISO 1000 Z, 2000 M, 3000 ZM
      const quint32 dim = t / 1000;
      t %= 1000;
      if ( dim & 1 )
        z = true;
      if ( dim >= 2 )
        m = true;
      // the stored form writes z alone with bit 31, m with the ISO codes
      if ( dim == 1 || flagged )
        h.canonical = false;
    }
    // Tested after the flags and thousands are gone. Codes such as 0, 1000 or 2000 end as 0 and
    // are refused here, as are collections (7) and curve types.
    if ( t < 1 || t > 6 )
      return false;

    h.flat = static_cast<Skerry::WkbType>( t );
    h.hasZ = z;
    h.hasM = m;
    h.dims = 2 + ( z ? 1 : 0 ) + ( m ? 1 : 0 );
    return true;
  }

  //! The double at \a p in the given byte order.
  inline double loadDouble( const unsigned char *p, bool littleEndian )
  {
    const quint64 bits = littleEndian ? qFromLittleEndian<quint64>( p ) : qFromBigEndian<quint64>( p );
    double v;
    std::memcpy( &v, &bits, sizeof( v ) );
    return v;
  }

  //! Whether the double at \a p is finite, judged from its exponent bits.
  inline bool finiteAt( const unsigned char *p, bool littleEndian )
  {
    const quint64 bits = littleEndian ? qFromLittleEndian<quint64>( p ) : qFromBigEndian<quint64>( p );
    return ( bits & 0x7ff0000000000000ull ) != 0x7ff0000000000000ull;
  }

  /**
   * Reads \a count coordinates. The bytes they take are checked once against what is left;
   * x, y, z and m (where there are) must be finite. \a out may be null to check only.
   */
  bool readCoords( WkbReader &r, const WkbHeader &h, quint32 count, Seq *out )
  {
    // Bytes of one coordinate, 16 to 32. Dividing the remaining bytes by it, instead of
    // multiplying the count, cannot overflow: with 100 bytes left and 24 bytes a coordinate, 4 fit
    // and a claimed count of 5 is refused before memory is reserved.
    const size_t coordBytes = static_cast<size_t>( h.dims ) * 8;
    if ( count > r.remaining() / coordBytes || count > static_cast<quint32>( std::numeric_limits<int>::max() ) )
      return false;
    const unsigned char *p = r.current();
    const bool le = h.littleEndian;
    // m is the last ordinate, so it starts at byte 24 behind a z and at byte 16 without one.
    const size_t mAt = h.hasZ ? 24 : 16;
    if ( out )
    {
      // The vector is resized once and filled through a raw pointer, which avoids the detach check
      // that operator[] makes on each access. When a coordinate is not finite the function returns
      // with the vector partly filled; callers drop it then.
      out->resize( static_cast<int>( count ) );
      Coord *c = out->data();
      for ( quint32 i = 0; i < count; ++i, p += coordBytes )
      {
        c[i].x = loadDouble( p, le );
        c[i].y = loadDouble( p + 8, le );
        c[i].z = h.hasZ ? loadDouble( p + 16, le ) : 0.0;
        c[i].m = h.hasM ? loadDouble( p + mAt, le ) : 0.0;
        if ( !std::isfinite( c[i].x ) || !std::isfinite( c[i].y ) || !std::isfinite( c[i].z ) || !std::isfinite( c[i].m ) )
          return false;
      }
    }
    else
    {
      // The checking path looks at exponent bits alone and stores nothing, yet refuses the same
      // coordinates as the decoding path: infinities and NaNs are the doubles whose eleven
      // exponent bits are all set.
      for ( quint32 i = 0; i < count; ++i, p += coordBytes )
      {
        if ( !finiteAt( p, le ) || !finiteAt( p + 8, le ) || ( h.hasZ && !finiteAt( p + 16, le ) ) || ( h.hasM && !finiteAt( p + mAt, le ) ) )
          return false;
      }
    }
    r.skip( static_cast<size_t>( count ) * coordBytes );
    return true;
  }

  bool readSequence( WkbReader &r, const WkbHeader &h, Seq *out )
  {
    quint32 n = 0;
    if ( !r.readUInt32( h.littleEndian, n ) )
      return false;
    return readCoords( r, h, n, out );
  }

  //! Body (after the header) of a point, line or polygon.
  bool readSingleBody( WkbReader &r, const WkbHeader &h, Part *out )
  {
    switch ( h.flat )
    {
      case Skerry::WKBPoint:
      {
        // A point has no count in WKB, so exactly one coordinate is read. A point written with NaN
        // ordinates, a common way to write an empty one, fails the finiteness test and is refused.
        if ( !out )
          return readCoords( r, h, 1, nullptr );
        Seq s;
        if ( !readCoords( r, h, 1, &s ) )
          return false;
        out->append( s );
        return true;
      }
      case Skerry::WKBLineString:
      {
        if ( !out )
          return readSequence( r, h, nullptr );
        Seq s;
        if ( !readSequence( r, h, &s ) )
          return false;
        out->append( s );
        return true;
      }
      case Skerry::WKBPolygon:
      {
        quint32 rings = 0;
        if ( !r.readUInt32( h.littleEndian, rings ) )
          return false;
        // every ring has at least its point count
        if ( rings > r.remaining() / 4 || rings > static_cast<quint32>( std::numeric_limits<int>::max() ) )
          return false;
        // Without out each ring is validated and forgotten. The two paths have to accept the same
        // input, because isCanonicalWkb() adopts bytes on the word of the checking path and they
        // are decoded later.
        if ( !out )
        {
          for ( quint32 i = 0; i < rings; ++i )
          {
            if ( !readSequence( r, h, nullptr ) )
              return false;
          }
          return true;
        }
        out->reserve( static_cast<int>( rings ) );
        for ( quint32 i = 0; i < rings; ++i )
        {
          Seq s;
          if ( !readSequence( r, h, &s ) )
            return false;
          out->append( s );
        }
        return true;
      }
      default:
        return false;
    }
  }

  /**
   * Reads one geometry of \a size bytes. \a out may be null to check only. \a canonical
   * tells whether the bytes are already in the stored form (little-endian, the type codes
   * of storedTypeCode(), children like their parent, nothing after the geometry).
   */
  bool readWkb( const unsigned char *data, size_t size, Geom *out, bool &canonical )
  {
    // Set before the first return, so that a failed read also reports the bytes as not canonical.
    canonical = false;
    if ( !data || size == 0 )
      return false;

    WkbReader r( data, size );
    WkbHeader h;
    if ( !readHeader( r, h ) )
      return false;
    bool canon = h.canonical;

    // filled only when decoding: checking allocates nothing
    Geom g;
    g.flat = h.flat;
    g.hasZ = h.hasZ;
    g.hasM = h.hasM;

    if ( h.flat <= Skerry::WKBPolygon )
    {
      if ( out )
      {
        Part p;
        if ( !readSingleBody( r, h, &p ) )
          return false;
        g.parts.append( p );
      }
      else if ( !readSingleBody( r, h, nullptr ) )
      {
        return false;
      }
    }
    else
    {
      // Each part takes at least five bytes, a byte order and a type code, so the count can be
      // bounded before memory is reserved: 20 bytes left cannot hold more than 4 parts.
      quint32 n = 0;
      if ( !r.readUInt32( h.littleEndian, n ) )
        return false;
      // every part has at least a byte order and a type
      if ( n > r.remaining() / 5 || n > static_cast<quint32>( std::numeric_limits<int>::max() ) )
        return false;
      if ( out )
        g.parts.reserve( static_cast<int>( n ) );
      const Skerry::WkbType childType = static_cast<Skerry::WkbType>( h.flat - 3 );
      for ( quint32 i = 0; i < n; ++i )
      {
        // Each part has its own header and may have its own byte order and dimensions. A part of
        // another kind than the parent asks for is an error, while differences in order or
        // dimensions merely require rewriting.
        WkbHeader ch;
        if ( !readHeader( r, ch ) || ch.flat != childType )
          return false;
        if ( !ch.canonical || ch.hasZ != h.hasZ || ch.hasM != h.hasM )
          canon = false;
        if ( !out )
        {
          if ( !readSingleBody( r, ch, nullptr ) )
            return false;
          continue;
        }
        Part p;
        if ( !readSingleBody( r, ch, &p ) )
          return false;
        // the parts take their parent's dimensions
        if ( !h.hasZ || !h.hasM )
        {
          // A part is read with its own dimensions and then fitted to the parent's. Where the
          // parent lacks z or m, the value read is set to 0; where the part lacks one the parent
          // has, readCoords() has already put 0 there.
          for ( Seq &s : p )
            for ( Coord &c : s )
            {
              if ( !h.hasZ )
                c.z = 0.0;
              if ( !h.hasM )
                c.m = 0.0;
            }
        }
        g.parts.append( p );
      }
    }

    // Bytes behind the geometry do not fail the read. They make it non-canonical, so that the
    // caller stores a rewritten copy without them.
    if ( r.pos() != size )
      canon = false;

    canonical = canon;
    // The result is handed over after the whole input was read, so a failed read leaves out as it
    // was.
    if ( out )
      *out = g;
    return true;
  }

  /**
   * Quick test for WKB that is already in the stored form: little-endian throughout, type
   * codes 1-6 (bit 31 for z, or 2001-2006 and 3001-3006 with m), parts of the matching single
   * type and dimension, finite coordinates, nothing after the geometry. It accepts only what
   * readWkb() reads as canonical, in one pass without decoding; false means "not known
   * good", and readWkb() decides.
   */
  class CanonicalWkbCheck
  {
    public:
      CanonicalWkbCheck( const unsigned char *data, size_t size ) : mPos( data ), mEnd( data + size ) {}

      bool check()
      {
        quint32 type = 0;
        if ( !header( type ) )
          return false;
        // Takes the type code apart like readHeader(), but knows the stored codes alone. Bit 31
        // together with an ISO code leaves a type above 6 and is turned down, as are the ISO codes
        // 1001-1006; readWkb() then decides.
        mHasZ = type & 0x80000000u;
        type &= ~0x80000000u;
        if ( !mHasZ && type > 2000 && type < 4000 )
        {
          mHasM = true;
          mHasZ = type > 3000;
          type %= 1000;
        }
        if ( type < 1 || type > 6 )
          return false;
        mCoordBytes = 16 + ( mHasZ ? 8 : 0 ) + ( mHasM ? 8 : 0 );

        if ( type <= 3 )
        {
          if ( !body( type ) )
            return false;
        }
        else
        {
          quint32 parts = 0;
          // The division guards the loop below: a huge part count in a short buffer is turned down
          // at once.
          if ( !count( parts ) || parts > left() / 5 )
            return false;
          // The parts must have the very code their parent implies, so kind and dimensions are
          // compared in one step. For a parent of 3006 each part has to say 3003.
          const quint32 childType = storedTypeCode( type - 3, mHasZ, mHasM );
          for ( quint32 i = 0; i < parts; ++i )
          {
            quint32 child = 0;
            if ( !header( child ) || child != childType || !body( type - 3 ) )
              return false;
          }
        }
        // Requires the bytes to be used up exactly. Trailing bytes would otherwise be adopted and
        // stored with the geometry.
        return mPos == mEnd;
      }

    private:
      size_t left() const { return static_cast<size_t>( mEnd - mPos ); }

      bool header( quint32 &type )
      {
        if ( left() < 5 || mPos[0] != 1 )
          return false;
        type = qFromLittleEndian<quint32>( mPos + 1 );
        mPos += 5;
        return true;
      }

      bool count( quint32 &n )
      {
        if ( left() < 4 )
          return false;
        n = qFromLittleEndian<quint32>( mPos );
        mPos += 4;
        // Counts later become int sizes of vectors, so values beyond int are refused here,
        // although four bytes were already consumed; the check ends at that point anyway.
        return n <= static_cast<quint32>( std::numeric_limits<int>::max() );
      }

      bool coords( quint32 n )
      {
        // mCoordBytes is set in check() before a body is read. Dividing by it keeps the comparison
        // free of overflow.
        if ( n > left() / mCoordBytes )
          return false;
        for ( quint32 i = 0; i < n; ++i, mPos += mCoordBytes )
        {
          if ( !finiteAt( mPos, true ) || !finiteAt( mPos + 8, true ) )
            return false;
          // z, m, or both
          if ( mCoordBytes > 16 && ( !finiteAt( mPos + 16, true ) || ( mCoordBytes > 24 && !finiteAt( mPos + 24, true ) ) ) )
            return false;
        }
        return true;
      }

      bool body( quint32 single )
      {
        quint32 n = 0;
        switch ( single )
        {
          case 1:
            return coords( 1 );
          case 2:
            return count( n ) && coords( n );
          case 3:
          {
            if ( !count( n ) || n > left() / 4 )
              return false;
            for ( quint32 i = 0; i < n; ++i )
            {
              quint32 points = 0;
              if ( !count( points ) || !coords( points ) )
                return false;
            }
            return true;
          }
          default:
            return false;
        }
      }

      const unsigned char *mPos;
      const unsigned char *mEnd;
      bool mHasZ = false;
      bool mHasM = false;
      size_t mCoordBytes = 16;
  };

  //! Whether \a size bytes at \a data are valid WKB in the stored form (see CanonicalWkbCheck).
  bool isCanonicalWkb( const unsigned char *data, size_t size )
  {
    if ( !data || size == 0 )
      return false;
    // The quick test settles the usual case. When it says no, the full reader has the last word,
    // so a false from the quick test costs time and does not reject good bytes.
    if ( CanonicalWkbCheck( data, size ).check() )
      return true;
    bool canonical = false;
    return readWkb( data, size, nullptr, canonical ) && canonical;
  }

  // -------------------------------------------------------------------------------------
  // WKB writing (canonical form)
  // -------------------------------------------------------------------------------------

  size_t singleBodySize( Skerry::WkbType single, const Part &p, size_t coordBytes )
  {
    // Has to agree byte for byte with putSingleBody(), since the buffer is allocated from this
    // number and the writer does not check its end.
    switch ( single )
    {
      case Skerry::WKBPoint:
        return coordBytes;
      case Skerry::WKBLineString:
        return 4 + static_cast<size_t>( p[0].size() ) * coordBytes;
      case Skerry::WKBPolygon:
      {
        size_t s = 4;
        for ( const Seq &ring : p )
          s += 4 + static_cast<size_t>( ring.size() ) * coordBytes;
        return s;
      }
      default:
        return 0;
    }
  }

  // The size of the stored form: 5 bytes of header for a single type, 9 for a multi type with its
  // part count, and 5 more for each part. A planar polygon with one ring of 5 points takes 5 + 4 +
  // 4 + 80 = 93 bytes, and the same polygon as a multi-polygon of one part 9 + 93 = 102. The ISO
  // form has the same size, as the codes alone differ.
  size_t wkbSizeOf( const Geom &g )
  {
    const size_t coordBytes = g.coordBytes();
    if ( !g.isMulti() )
      return 5 + singleBodySize( g.flat, g.parts[0], coordBytes );
    size_t s = 9;
    for ( const Part &p : g.parts )
      s += 5 + singleBodySize( g.singleType(), p, coordBytes );
    return s;
  }

  class WkbWriter
  {
    public:
      // Writes without looking for the end of the buffer, so the buffer has to be at least as long
      // as wkbSizeOf() says.
      explicit WkbWriter( unsigned char *data ) : mData( data ) {}
      void putByte( quint8 v ) { mData[mPos++] = v; }
      void putUInt32( quint32 v )
      {
        qToLittleEndian<quint32>( v, mData + mPos );
        mPos += 4;
      }
      void putDouble( double v )
      {
        quint64 bits;
        std::memcpy( &bits, &v, sizeof( bits ) );
        qToLittleEndian<quint64>( bits, mData + mPos );
        mPos += 8;
      }
      size_t pos() const { return mPos; }

    private:
      unsigned char *mData;
      size_t mPos = 0;
  };

  // Used for the outer header and for that of each part, with the same dimension flags, so parts
  // and parent agree as CanonicalWkbCheck demands.
  void putHeader( WkbWriter &w, Skerry::WkbType flat, const Geom &g, bool iso )
  {
    w.putByte( 1 );
    const quint32 code = static_cast<quint32>( flat );
    w.putUInt32( iso ? isoTypeCode( code, g.hasZ, g.hasM ) : storedTypeCode( code, g.hasZ, g.hasM ) );
  }

  void putCoord( WkbWriter &w, const Coord &c, const Geom &g )
  {
    w.putDouble( c.x );
    w.putDouble( c.y );
    if ( g.hasZ )
      w.putDouble( c.z );
    if ( g.hasM )
      w.putDouble( c.m );
  }

  void putSingleBody( WkbWriter &w, Skerry::WkbType single, const Part &p, const Geom &g )
  {
    switch ( single )
    {
      case Skerry::WKBPoint:
        putCoord( w, p[0][0], g );
        break;
      case Skerry::WKBLineString:
        w.putUInt32( static_cast<quint32>( p[0].size() ) );
        for ( const Coord &c : p[0] )
          putCoord( w, c, g );
        break;
      case Skerry::WKBPolygon:
        w.putUInt32( static_cast<quint32>( p.size() ) );
        for ( const Seq &ring : p )
        {
          w.putUInt32( static_cast<quint32>( ring.size() ) );
          for ( const Coord &c : ring )
            putCoord( w, c, g );
        }
        break;
      default:
        break;
    }
  }

  /**
   * New[] buffer with the WKB of \a g, in the stored form or, with \a iso, with the ISO
   * type codes; null when \a g is not well formed.
   */
  unsigned char *writeWkb( const Geom &g, size_t &size, bool iso = false )
  {
    size = 0;
    // The well-formedness test comes before wkbSizeOf(), which already indexes g.parts[0] and
    // p[0]. On null, size is 0.
    if ( !wellFormed( g ) )
      return nullptr;
    size = wkbSizeOf( g );
    // The caller owns this array and has to free it with delete[]; setCanonicalWkb() takes it over
    // as it is.
    unsigned char *buf = new unsigned char[size];
    WkbWriter w( buf );
    putHeader( w, g.flat, g, iso );
    if ( !g.isMulti() )
    {
      putSingleBody( w, g.flat, g.parts[0], g );
    }
    else
    {
      w.putUInt32( static_cast<quint32>( g.parts.size() ) );
      for ( const Part &p : g.parts )
      {
        putHeader( w, g.singleType(), g, iso );
        putSingleBody( w, g.singleType(), p, g );
      }
    }
    Q_ASSERT( w.pos() == size );
    return buf;
  }

  // -------------------------------------------------------------------------------------
  // Decoded form <-> GEOS
  // -------------------------------------------------------------------------------------

  GEOSCoordSequence *toGeosSeq( GEOSContextHandle_t ctx, const Seq &s, bool hasZ )
  {
    // Hands over x, y and, if wanted, z. m is left behind at this step, which is why results of
    // GEOS need restoreValues() to get it back.
    GEOSCoordSequence *cs = GEOSCoordSeq_create_r( ctx, static_cast<unsigned int>( s.size() ), hasZ ? 3 : 2 );
    if ( !cs )
      return nullptr;
    for ( int i = 0; i < s.size(); ++i )
    {
      const Coord &c = s[i];
      if ( hasZ )
        GEOSCoordSeq_setXYZ_r( ctx, cs, static_cast<unsigned int>( i ), c.x, c.y, c.z );
      else
        GEOSCoordSeq_setXY_r( ctx, cs, static_cast<unsigned int>( i ), c.x, c.y );
    }
    return cs;
  }

  GEOSGeometry *toGeosRing( GEOSContextHandle_t ctx, const Seq &s, bool hasZ )
  {
    // GEOS refuses open rings and rings of fewer than four points; don't make it throw
    if ( s.size() < 4 || !isClosed( s ) )
      return nullptr;
    // GEOS takes ownership of the sequence when the ring is created, so it is not destroyed here.
    GEOSCoordSequence *cs = toGeosSeq( ctx, s, hasZ );
    return cs ? GEOSGeom_createLinearRing_r( ctx, cs ) : nullptr;
  }

  GEOSGeometry *toGeosSingle( GEOSContextHandle_t ctx, Skerry::WkbType single, const Part &p, bool hasZ )
  {
    switch ( single )
    {
      case Skerry::WKBPoint:
      {
        GEOSCoordSequence *cs = toGeosSeq( ctx, p[0], hasZ );
        return cs ? GEOSGeom_createPoint_r( ctx, cs ) : nullptr;
      }
      case Skerry::WKBLineString:
      {
        // No points is a valid empty line, but a single point is no line and gives null, which
        // callers treat as a geometry without a GEOS form.
        if ( p[0].isEmpty() )
          return GEOSGeom_createEmptyLineString_r( ctx );
        if ( p[0].size() < 2 )
          return nullptr;
        GEOSCoordSequence *cs = toGeosSeq( ctx, p[0], hasZ );
        return cs ? GEOSGeom_createLineString_r( ctx, cs ) : nullptr;
      }
      case Skerry::WKBPolygon:
      {
        if ( p.isEmpty() )
          return GEOSGeom_createEmptyPolygon_r( ctx );
        // The first sequence is the outer ring and the rest are holes. Until the polygon is
        // created the rings belong to this function, so a hole that cannot be made means
        // destroying the shell and the earlier holes before returning null.
        GEOSGeometry *shell = toGeosRing( ctx, p[0], hasZ );
        if ( !shell )
          return nullptr;
        std::vector<GEOSGeometry *> holes;
        for ( int i = 1; i < p.size(); ++i )
        {
          GEOSGeometry *hole = toGeosRing( ctx, p[i], hasZ );
          if ( !hole )
          {
            GEOSGeom_destroy_r( ctx, shell );
            for ( GEOSGeometry *h : holes )
              GEOSGeom_destroy_r( ctx, h );
            return nullptr;
          }
          holes.push_back( hole );
        }
        // The polygon takes over the shell and the hole geometries, though not the array of
        // pointers, which the vector frees.
        return GEOSGeom_createPolygon_r( ctx, shell, holes.empty() ? nullptr : holes.data(), static_cast<unsigned int>( holes.size() ) );
      }
      default:
        return nullptr;
    }
  }

  // Returns a new GEOS geometry that the caller owns, or null when the structure is not well
  // formed or a part cannot be built. One bad part fails the whole geometry, and the children made
  // until then are destroyed, so nothing is passed on incomplete.
  GEOSGeometry *toGeos( const Geom &g )
  {
    GEOSContextHandle_t ctx = geosContext();
    if ( !wellFormed( g ) )
      return nullptr;
    if ( !g.isMulti() )
      return toGeosSingle( ctx, g.flat, g.parts[0], g.hasZ );

    const int type = g.flat == Skerry::WKBMultiPoint ? GEOS_MULTIPOINT : g.flat == Skerry::WKBMultiLineString ? GEOS_MULTILINESTRING : GEOS_MULTIPOLYGON;
    if ( g.parts.isEmpty() )
      return GEOSGeom_createEmptyCollection_r( ctx, type );
    std::vector<GEOSGeometry *> children;
    children.reserve( static_cast<size_t>( g.parts.size() ) );
    for ( const Part &p : g.parts )
    {
      GEOSGeometry *c = toGeosSingle( ctx, g.singleType(), p, g.hasZ );
      if ( !c )
      {
        for ( GEOSGeometry *d : children )
          GEOSGeom_destroy_r( ctx, d );
        return nullptr;
      }
      children.push_back( c );
    }
    return GEOSGeom_createCollection_r( ctx, type, children.data(), static_cast<unsigned int>( children.size() ) );
  }

  // The sequence is borrowed from g and its values are copied. x and y have to be finite, whereas
  // a z that is not a finite number, as GEOS uses for an unset height, becomes 0, because the
  // stored form refuses NaN.
  bool seqFromGeos( GEOSContextHandle_t ctx, const GEOSGeometry *g, Seq &out )
  {
    const GEOSCoordSequence *cs = GEOSGeom_getCoordSeq_r( ctx, g );
    if ( !cs )
      return false;
    unsigned int n = 0;
    if ( !GEOSCoordSeq_getSize_r( ctx, cs, &n ) )
      return false;
    unsigned int dims = 2;
    GEOSCoordSeq_getDimensions_r( ctx, cs, &dims );
    out.resize( static_cast<int>( n ) );
    for ( unsigned int i = 0; i < n; ++i )
    {
      Coord &c = out[static_cast<int>( i )];
      if ( !GEOSCoordSeq_getXY_r( ctx, cs, i, &c.x, &c.y ) )
        return false;
      c.z = 0.0;
      if ( dims >= 3 )
      {
        double z = 0.0;
        if ( GEOSCoordSeq_getZ_r( ctx, cs, i, &z ) && std::isfinite( z ) )
          c.z = z;
      }
      if ( !std::isfinite( c.x ) || !std::isfinite( c.y ) )
        return false;
    }
    return true;
  }

  //! One point, line or polygon of GEOS as a part; false for an empty point.
  bool partFromGeos( GEOSContextHandle_t ctx, const GEOSGeometry *g, Part &p )
  {
    p.clear();
    switch ( GEOSGeomTypeId_r( ctx, g ) )
    {
      case GEOS_POINT:
      {
        // A point part must hold one coordinate, so an empty point has no form as a part and the
        // callers handle it before or skip it.
        if ( GEOSisEmpty_r( ctx, g ) )
          return false;
        Seq s;
        if ( !seqFromGeos( ctx, g, s ) || s.size() != 1 )
          return false;
        p.append( s );
        return true;
      }
      case GEOS_LINESTRING:
      case GEOS_LINEARRING:
      {
        Seq s;
        if ( !seqFromGeos( ctx, g, s ) )
          return false;
        p.append( s );
        return true;
      }
      case GEOS_POLYGON:
      {
        // An empty polygon is a part without rings. It is returned as success, unlike the empty
        // point.
        if ( GEOSisEmpty_r( ctx, g ) )
          return true;
        const GEOSGeometry *shell = GEOSGetExteriorRing_r( ctx, g );
        Seq s;
        if ( !shell || !seqFromGeos( ctx, shell, s ) )
          return false;
        p.append( s );
        const int holes = GEOSGetNumInteriorRings_r( ctx, g );
        for ( int i = 0; i < holes; ++i )
        {
          const GEOSGeometry *hole = GEOSGetInteriorRingN_r( ctx, g, i );
          Seq h;
          if ( !hole || !seqFromGeos( ctx, hole, h ) )
            return false;
          p.append( h );
        }
        return true;
      }
      default:
        return false;
    }
  }

  // Gives 0, 1 or 2 for points, lines and polygons, single or multi, which fromGeos() uses as an
  // index. Collections and unknown types give -1 and must not be used as one.
  int geosDimension( int typeId )
  {
    switch ( typeId )
    {
      case GEOS_POINT:
      case GEOS_MULTIPOINT:
        return 0;
      case GEOS_LINESTRING:
      case GEOS_LINEARRING:
      case GEOS_MULTILINESTRING:
        return 1;
      case GEOS_POLYGON:
      case GEOS_MULTIPOLYGON:
        return 2;
      default:
        return -1;
    }
  }

  //! Collects the non-empty points, lines and polygons inside \a g.
  bool collectLeaves( GEOSContextHandle_t ctx, const GEOSGeometry *g, QList<const GEOSGeometry *> &leaves, int depth )
  {
    // Ends the recursion at more than 16 levels of nesting. The pointers gathered are borrowed
    // from the outer geometry and are valid as long as that lives.
    if ( depth > 16 )
      return false;
    const int type = GEOSGeomTypeId_r( ctx, g );
    if ( type == GEOS_POINT || type == GEOS_LINESTRING || type == GEOS_LINEARRING || type == GEOS_POLYGON )
    {
      if ( !GEOSisEmpty_r( ctx, g ) )
        leaves << g;
      return true;
    }
    const int n = GEOSGetNumGeometries_r( ctx, g );
    for ( int i = 0; i < n; ++i )
    {
      const GEOSGeometry *c = GEOSGetGeometryN_r( ctx, g, i );
      if ( !c || !collectLeaves( ctx, c, leaves, depth + 1 ) )
        return false;
    }
    return true;
  }

  //! Sets the reason the last geometry operation on this thread gave no result.
  void setGeometryError( const QString &message )
  {
    tLastGeosError = message;
  }

  /**
   * GEOS geometry to decoded form. With \a allowCollections (results of operations), a
   * geometry collection whose members are all points, all lines or all polygons becomes
   * the multi type of that kind, and an empty point an empty multi-point; a collection
   * mixing kinds has no form here and is refused with the reason (lastGeosError()), as is
   * one without any non-empty member.
   */
  bool fromGeos( const GEOSGeometry *g, Geom &out, bool allowCollections )
  {
    GEOSContextHandle_t ctx = geosContext();
    if ( !g )
      return false;
    // Starts from an empty form, so nothing of an earlier content of out survives. hasM stays
    // false, since GEOS gives none; callers set it from the sources.
    out = Geom();
    out.hasZ = GEOSHasZ_r( ctx, g ) == 1;
    const int type = GEOSGeomTypeId_r( ctx, g );
    switch ( type )
    {
      case GEOS_POINT:
        if ( allowCollections && GEOSisEmpty_r( ctx, g ) )
        {
          // nothing left of a point: the empty form a geometry can hold
          out.flat = Skerry::WKBMultiPoint;
          return true;
        }
        Q_FALLTHROUGH();
      case GEOS_LINESTRING:
      case GEOS_LINEARRING:
      case GEOS_POLYGON:
      {
        out.flat = type == GEOS_POINT ? Skerry::WKBPoint : type == GEOS_POLYGON ? Skerry::WKBPolygon : Skerry::WKBLineString;
        Part p;
        if ( !partFromGeos( ctx, g, p ) )
          return false;
        out.parts.append( p );
        break;
      }
      case GEOS_MULTIPOINT:
      case GEOS_MULTILINESTRING:
      case GEOS_MULTIPOLYGON:
      {
        out.flat = type == GEOS_MULTIPOINT ? Skerry::WKBMultiPoint : type == GEOS_MULTILINESTRING ? Skerry::WKBMultiLineString : Skerry::WKBMultiPolygon;
        const int n = GEOSGetNumGeometries_r( ctx, g );
        for ( int i = 0; i < n; ++i )
        {
          const GEOSGeometry *c = GEOSGetGeometryN_r( ctx, g, i );
          if ( !c )
            return false;
          // Empty points inside a multi-point are left out, because a point part needs exactly one
          // coordinate. Empty lines and polygons are kept as empty parts.
          if ( type == GEOS_MULTIPOINT && GEOSisEmpty_r( ctx, c ) )
            continue;
          Part p;
          if ( !partFromGeos( ctx, c, p ) )
            return false;
          out.parts.append( p );
        }
        break;
      }
      case GEOS_GEOMETRYCOLLECTION:
      {
        // Text input takes this exit: one geometry is wanted there and a collection is refused.
        // Overlay results go on and are flattened.
        if ( !allowCollections )
          return false;
        QList<const GEOSGeometry *> leaves;
        if ( !collectLeaves( ctx, g, leaves, 0 ) )
        {
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "The result is a collection nested too deeply to be read." ) );
          return false;
        }
        if ( leaves.isEmpty() )
        {
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "The result is an empty collection, which has no type of geometry." ) );
          return false;
        }
        // Marks which dimensions occur. Every leaf is looked at before the decision, so that the
        // message for a mixed result can name each kind. dim ends as that of the last leaf, which
        // is the common one once a mixture has been excluded.
        bool kinds[3] = { false, false, false };
        int dim = -1;
        for ( const GEOSGeometry *l : leaves )
        {
          const int d = geosDimension( GEOSGeomTypeId_r( ctx, l ) );
          if ( d < 0 )
            return false;
          kinds[d] = true;
          dim = d;
        }
        if ( int( kinds[0] ) + int( kinds[1] ) + int( kinds[2] ) > 1 )
        {
          // every part or none: a geometry holds points, lines or polygons, never a mix
          QStringList held;
          if ( kinds[2] )
            held << QCoreApplication::translate( "SkrGeometry", "polygons" );
          if ( kinds[1] )
            held << QCoreApplication::translate( "SkrGeometry", "lines" );
          if ( kinds[0] )
            held << QCoreApplication::translate( "SkrGeometry", "points" );
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "The result is a collection of %1, which one geometry cannot hold: "
                            "a geometry holds points, lines or polygons, not several kinds at once." )
                            .arg( held.join( QCoreApplication::translate( "SkrGeometry", " and " ) ) ) );
          return false;
        }
        // Even a single leaf becomes a multi type here: a collection holding one polygon gives a
        // multi-polygon of one part.
        out.flat = dim == 0 ? Skerry::WKBMultiPoint : dim == 1 ? Skerry::WKBMultiLineString : Skerry::WKBMultiPolygon;
        for ( const GEOSGeometry *l : leaves )
        {
          Part p;
          if ( !partFromGeos( ctx, l, p ) )
            return false;
          out.parts.append( p );
        }
        break;
      }
      default:
        return false;
    }
    // Keeps to the rule that an unused z is 0, so leftovers do not show up if the geometry is
    // given a z later.
    if ( !out.hasZ )
    {
      for ( Part &p : out.parts )
        for ( Seq &s : p )
          for ( Coord &c : s )
            c.z = 0.0;
    }
    return wellFormed( out );
  }

  // -------------------------------------------------------------------------------------
  // WKT writing
  // -------------------------------------------------------------------------------------

  QString wktNumber( double v )
  {
    // Negative zero also compares equal to 0, so this keeps "-0" out of the text.
    if ( v == 0.0 )
      return QStringLiteral( "0" );
    // The shortest digits that read back as the same double, in fixed notation, so large or small
    // numbers come without an exponent.
    return QString::number( v, 'f', QLocale::FloatingPointShortest );
  }

  QString wktCoord( const Coord &c, const Geom &g )
  {
    QString s = wktNumber( c.x ) + ' ' + wktNumber( c.y );
    if ( g.hasZ )
      s += ' ' + wktNumber( c.z );
    if ( g.hasM )
      s += ' ' + wktNumber( c.m );
    return s;
  }

  QString wktSeq( const Seq &s, const Geom &g )
  {
    if ( s.isEmpty() )
      return QStringLiteral( "EMPTY" );
    QStringList coords;
    coords.reserve( s.size() );
    for ( const Coord &c : s )
      coords << wktCoord( c, g );
    return '(' + coords.join( QLatin1String( ", " ) ) + ')';
  }

  QString wktPolygonBody( const Part &p, const Geom &g )
  {
    if ( p.isEmpty() )
      return QStringLiteral( "EMPTY" );
    QStringList rings;
    for ( const Seq &r : p )
      rings << wktSeq( r, g );
    return '(' + rings.join( QLatin1String( ", " ) ) + ')';
  }

  QString toWkt( const Geom &g )
  {
    // Indexed by the flat type code 1-6, with an unused entry at 0. The caller passes decoded
    // geometries, whose type has been checked to lie in that range.
    static const char *const names[] = { "", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON" };
    QString text = QLatin1String( names[g.flat] );
    if ( g.hasZ || g.hasM )
      text += QLatin1String( g.hasZ && g.hasM ? " ZM" : g.hasZ ? " Z" : " M" );

    // What counts as empty depends on the type: no parts for a multi type, no rings for a polygon,
    // no coordinates for a line. Testing this first keeps the code below from writing brackets
    // around nothing.
    const bool empty = g.isMulti() ? g.parts.isEmpty() : ( g.flat == Skerry::WKBPolygon ? g.parts[0].isEmpty() : g.parts[0][0].isEmpty() );
    if ( empty )
      return text + QLatin1String( " EMPTY" );
    // The blank follows a dimension tag alone, which gives POINT(1 2) without one and POINT Z (1 2
    // 3) with one.
    if ( g.hasZ || g.hasM )
      text += ' ';

    switch ( g.flat )
    {
      case Skerry::WKBPoint:
      case Skerry::WKBLineString:
        return text + wktSeq( g.parts[0][0], g );
      case Skerry::WKBPolygon:
        return text + wktPolygonBody( g.parts[0], g );
      default:
        break;
    }
    QStringList parts;
    for ( const Part &p : g.parts )
      parts << ( g.flat == Skerry::WKBMultiPolygon ? wktPolygonBody( p, g ) : wktSeq( p[0], g ) );
    return text + '(' + parts.join( QLatin1String( ", " ) ) + ')';
  }

  // -------------------------------------------------------------------------------------
  // Small geometry helpers
  // -------------------------------------------------------------------------------------

  Coord toCoord( const SkrPoint &p )
  {
    // SkrPoint gives x and y here, so z and m start at 0. Vertices that come in through the point
    // lists have these zeros even when the geometry they join has heights.
    Coord c;
    c.x = p.x();
    c.y = p.y();
    return c;
  }

  bool finitePoint( const SkrPoint &p )
  {
    return std::isfinite( p.x() ) && std::isfinite( p.y() );
  }

  Seq toSeq( const QVector<SkrPoint> &points )
  {
    Seq s;
    s.reserve( points.size() );
    for ( const SkrPoint &p : points )
      s.append( toCoord( p ) );
    return s;
  }

  Seq toSeq( const QList<SkrPoint> &points )
  {
    Seq s;
    s.reserve( points.size() );
    for ( const SkrPoint &p : points )
      s.append( toCoord( p ) );
    return s;
  }

  SkrPolyline toPolyline( const Seq &s )
  {
    SkrPolyline line;
    line.reserve( s.size() );
    for ( const Coord &c : s )
      line.append( SkrPoint( c.x, c.y ) );
    return line;
  }

  SkrPolygon toPolygon( const Part &p )
  {
    SkrPolygon poly;
    poly.reserve( p.size() );
    for ( const Seq &r : p )
      poly.append( toPolyline( r ) );
    return poly;
  }

  // Appends a copy of the first coordinate, z and m included, when the ends differ in x or y. A
  // ring that is closed already, or empty, stays as it is, so calling it twice does no harm.
  void closeRing( Seq &s )
  {
    if ( !s.isEmpty() && !isClosed( s ) )
      s.append( s.first() );
  }

  // The gate in front of every encoding through set(): WKB with an infinity or NaN would be
  // refused when it is read again.
  bool allFinite( const Geom &g )
  {
    for ( const Part &p : g.parts )
      for ( const Seq &s : p )
        for ( const Coord &c : s )
          if ( !std::isfinite( c.x ) || !std::isfinite( c.y ) || !std::isfinite( c.z ) || !std::isfinite( c.m ) )
            return false;
    return true;
  }

  // The shoelace sum, positive for counter-clockwise rings, so callers that want a size take the
  // absolute value. The ring has to be closed, as the edge from the last to the first point is not
  // added. For (0,0), (2,0), (2,2), (0,2), (0,0) the terms are 0, 4, 4 and 0, and the area is 8 /
  // 2 = 4.
  double ringArea( const Seq &s )
  {
    double a = 0.0;
    for ( int i = 0; i + 1 < s.size(); ++i )
      a += s[i].x * s[i + 1].y - s[i + 1].x * s[i].y;
    return a / 2.0;
  }

  //! Where a global vertex number lies.
  struct VertexRef
  {
    // The part, the sequence within the part and the vertex within the sequence. The values of -1
    // mean not found.
    int part = -1;
    int seq = -1;
    int vertex = -1;
  };

  // Vertices are numbered through all parts and sequences in storage order, closing points of
  // rings included. With rings of 5 and 4 points, number 6 is not in the first; 6 - 5 = 1 makes it
  // vertex 1 of the second ring. Negative numbers and those past the end give false and leave ref
  // alone.
  bool locateVertex( const Geom &g, int atVertex, VertexRef &ref )
  {
    if ( atVertex < 0 )
      return false;
    int n = atVertex;
    for ( int p = 0; p < g.parts.size(); ++p )
    {
      const Part &part = g.parts[p];
      for ( int s = 0; s < part.size(); ++s )
      {
        if ( n < part[s].size() )
        {
          ref.part = p;
          ref.seq = s;
          ref.vertex = n;
          return true;
        }
        n -= part[s].size();
      }
    }
    return false;
  }

  //! A sequence that wraps for adjacency and edits: a closed ring of a polygon type.
  bool wraps( const Geom &g, const Seq &s )
  {
    return g.isPolygonType() && s.size() >= 4 && isClosed( s );
  }

  //! Position along a sequence: segment index plus the fraction along it.
  struct SeqPos
  {
    int segment = 0;
    double t = 0.0;
    // One number for sorting and comparing: segment 2 at a quarter of its length is 2.25. The end
    // of segment 1 and the start of segment 2 both give 2.0, as they are the same vertex.
    double value() const { return segment + t; }
  };

  Coord interpolate( const Coord &a, const Coord &b, double t )
  {
    Coord c;
    c.x = a.x + t * ( b.x - a.x );
    c.y = a.y + t * ( b.y - a.y );
    c.z = a.z + t * ( b.z - a.z );
    c.m = a.m + t * ( b.m - a.m );
    return c;
  }

  // Positive when b points to the left of a, and 0 when the two are parallel.
  double cross( double ax, double ay, double bx, double by )
  {
    return ax * by - ay * bx;
  }

  /**
   * Intersection of segments p1-p2 and q1-q2 in the plane. Returns the number of points
   * written (0, 1, or 2 for a collinear overlap, its two ends); \a tp and \a tq are the
   * fractions along each segment.
   */
  int intersectSegments( const Coord &p1, const Coord &p2, const Coord &q1, const Coord &q2, double tp[2], double tq[2] )
  {
    const double rx = p2.x - p1.x;
    const double ry = p2.y - p1.y;
    const double sx = q2.x - q1.x;
    const double sy = q2.y - q1.y;
    const double qpx = q1.x - p1.x;
    const double qpy = q1.y - p1.y;
    const double denom = cross( rx, ry, sx, sy );
    const double lenR = std::sqrt( rx * rx + ry * ry );
    const double lenS = std::sqrt( sx * sx + sy * sy );
    // A segment without length has no direction, and dividing by its length would fail below. It
    // is reported as not meeting anything; the segments beside it cover its place.
    if ( lenR == 0.0 || lenS == 0.0 )
      return 0;
    const double eps = 1e-12;

    // Scaled by both lengths, the test is about the angle between the segments and not their size.
    // For (0,0)-(10,0) and (5,-5)-(5,5) denom is 100, t = 50 / 100 = 0.5 and u = 50 / 100 = 0.5,
    // so they meet in the middle of both.
    if ( std::fabs( denom ) > eps * lenR * lenS )
    {
      double t = cross( qpx, qpy, sx, sy ) / denom;
      double u = cross( qpx, qpy, rx, ry ) / denom;
      const double tolT = 1e-10;
      // Fractions a hair outside 0-1 still count, so a line that ends on the other one is not lost
      // to rounding. They are clamped afterwards, which gives exactly 0 or 1 at such an end;
      // findHits() relies on this to reuse the vertex itself.
      if ( t < -tolT || t > 1 + tolT || u < -tolT || u > 1 + tolT )
        return 0;
      tp[0] = std::min( 1.0, std::max( 0.0, t ) );
      tq[0] = std::min( 1.0, std::max( 0.0, u ) );
      return 1;
    }

    // parallel: only collinear segments meet
    if ( std::fabs( cross( qpx, qpy, rx, ry ) ) > eps * lenR * std::max( lenR, std::sqrt( qpx * qpx + qpy * qpy ) ) )
      return 0;
    // On one line the overlap is a range of fractions along p. For p from (0,0) to (10,0) and q
    // from (4,0) to (14,0), t0 is 0.4 and t1 is 1.4, cut to 0.4-1. Seen from q those ends lie at 0
    // and 0.6, and both are returned.
    const double rr = rx * rx + ry * ry;
    const double t0 = ( qpx * rx + qpy * ry ) / rr;
    const double t1 = t0 + ( sx * rx + sy * ry ) / rr;
    const double lo = std::max( 0.0, std::min( t0, t1 ) );
    const double hi = std::min( 1.0, std::max( t0, t1 ) );
    if ( lo > hi )
      return 0;
    auto fractionOnQ = [&]( double t ) {
      const double px = p1.x + t * rx - q1.x;
      const double py = p1.y + t * ry - q1.y;
      return std::min( 1.0, std::max( 0.0, ( px * sx + py * sy ) / ( lenS * lenS ) ) );
    };
    tp[0] = lo;
    tq[0] = fractionOnQ( lo );
    // Segments on one line that touch at an end share one point, which is reported once.
    if ( hi - lo <= 1e-12 )
      return 1;
    tp[1] = hi;
    tq[1] = fractionOnQ( hi );
    return 2;
  }

  //! A place where a cutting line (split or reshape) meets a sequence.
  struct Hit
  {
    SeqPos onLine;   // along the cutting line
    SeqPos onTarget; // along the sequence that is cut
    Coord point;     // on the target, z and m interpolated there
  };

  // Tests each segment of the line against each of the target, so the cost grows with the product
  // of their sizes; the comparison of extents skips most of the arithmetic for pairs far apart.
  // Hits come in no useful order and with repeats where the line passes through a vertex, because
  // both segments at that vertex report it. sortHits() puts this right.
  QList<Hit> findHits( const Seq &line, const Seq &target )
  {
    QList<Hit> hits;
    for ( int i = 0; i + 1 < line.size(); ++i )
    {
      const Coord &a = line[i];
      const Coord &b = line[i + 1];
      const double minX = std::min( a.x, b.x ), maxX = std::max( a.x, b.x );
      const double minY = std::min( a.y, b.y ), maxY = std::max( a.y, b.y );
      for ( int k = 0; k + 1 < target.size(); ++k )
      {
        const Coord &c = target[k];
        const Coord &d = target[k + 1];
        if ( std::max( c.x, d.x ) < minX || std::min( c.x, d.x ) > maxX || std::max( c.y, d.y ) < minY || std::min( c.y, d.y ) > maxY )
          continue;
        double tl[2], tt[2];
        const int n = intersectSegments( a, b, c, d, tl, tt );
        for ( int j = 0; j < n; ++j )
        {
          Hit h;
          h.onLine.segment = i;
          h.onLine.t = tl[j];
          h.onTarget.segment = k;
          h.onTarget.t = tt[j];
          // At fraction 0 or 1 the target's own vertex is taken, with its exact coordinates, z and
          // m, so that a cut there does not shift the vertex by rounding.
          h.point = tt[j] == 0.0 ? c : tt[j] == 1.0 ? d : interpolate( c, d, tt[j] );
          hits << h;
        }
      }
    }
    return hits;
  }

  // Equal within 1e-12 of the size of the coordinates, and at least 1e-12 absolutely. At an x of
  // 500000 that allows 5e-7. The scale comes from a alone, which matters little as the two are
  // near each other where the answer is true.
  bool samePlace( const Coord &a, const Coord &b )
  {
    const double scale = std::max( { 1.0, std::fabs( a.x ), std::fabs( a.y ) } );
    return std::fabs( a.x - b.x ) <= 1e-12 * scale && std::fabs( a.y - b.y ) <= 1e-12 * scale;
  }

  //! Hits sorted along \a key with those at the same place merged.
  void sortHits( QList<Hit> &hits, bool alongLine )
  {
    // Sorting comes before merging, so of several hits at one place the first along the chosen key
    // survives. Merging is by place and not by position: a target that passes the same point twice
    // keeps one hit there.
    std::sort( hits.begin(), hits.end(), [alongLine]( const Hit &a, const Hit &b ) {
      return alongLine ? a.onLine.value() < b.onLine.value() : a.onTarget.value() < b.onTarget.value();
    } );
    QList<Hit> unique;
    for ( const Hit &h : hits )
    {
      bool seen = false;
      for ( const Hit &u : unique )
      {
        if ( samePlace( u.point, h.point ) )
        {
          seen = true;
          break;
        }
      }
      if ( !seen )
        unique << h;
    }
    hits = unique;
  }

  // Keeps cut points from doubling a vertex they fall on. The coordinate already in the sequence
  // stays and the new one is dropped, so the order of the calls decides whose z and m survive.
  void appendDistinct( Seq &s, const Coord &c )
  {
    if ( s.isEmpty() || !samePlace( s.last(), c ) )
      s.append( c );
  }

  /**
   * The points of \a s from position \a from to position \a to (both cut points included),
   * walking forward; on a closed ring the walk wraps when \a to lies before \a from.
   */
  Seq stretch( const Seq &s, const SeqPos &from, const Coord &fromPoint, const SeqPos &to, const Coord &toPoint, bool ring )
  {
    Seq out;
    appendDistinct( out, fromPoint );
    const int n = s.size();
    if ( !ring || from.value() <= to.value() )
    {
      // The vertices strictly between the cuts are those from the one after from.segment up to
      // to.segment, since segment k starts at vertex k.
      for ( int v = from.segment + 1; v <= to.segment; ++v )
        appendDistinct( out, s[v] );
    }
    else
    {
      // to the ring's end, then on from its start (the closing point is the first point)
      for ( int v = from.segment + 1; v <= n - 1; ++v )
        appendDistinct( out, s[v] );
      // Starts at 1 because vertex 0 was already added as the closing point. In a square of 5
      // points, going from the middle of segment 3 to the middle of segment 0 gives the cut point,
      // vertex 4 and the second cut point.
      for ( int v = 1; v <= to.segment; ++v )
        appendDistinct( out, s[v] );
    }
    appendDistinct( out, toPoint );
    return out;
  }

  //! The cutting line's points between two hits, z and m interpolated along it from the hits' values.
  Seq lineStretch( const Seq &line, const Hit &a, const Hit &b )
  {
    Seq out;
    out.append( a.point );
    for ( int v = a.onLine.segment + 1; v <= b.onLine.segment; ++v )
      out.append( line[v] );
    out.append( b.point );

    Seq clean;
    for ( const Coord &c : out )
      appendDistinct( clean, c );

    // The cutting line has no heights or measures of its own. Each point gets a share by the
    // distance covered: with values 10 and 20 at the hits, a point after a quarter of the way gets
    // 12.5.
    double total = 0.0;
    for ( int i = 0; i + 1 < clean.size(); ++i )
      total += std::hypot( clean[i + 1].x - clean[i].x, clean[i + 1].y - clean[i].y );
    double run = 0.0;
    for ( int i = 0; i < clean.size(); ++i )
    {
      if ( i > 0 )
        run += std::hypot( clean[i].x - clean[i - 1].x, clean[i].y - clean[i - 1].y );
      const double f = total > 0 ? run / total : 0.0;
      clean[i].z = a.point.z + f * ( b.point.z - a.point.z );
      clean[i].m = a.point.m + f * ( b.point.m - a.point.m );
    }
    // The ends are set to the hits again, since appendDistinct() may have dropped the second one
    // in favour of a line vertex at the same place, and the ends have to match the target exactly.
    clean.first() = a.point;
    clean.last() = b.point;
    return clean;
  }

  Seq reversed( const Seq &s )
  {
    Seq r( s );
    std::reverse( r.begin(), r.end() );
    return r;
  }

  /**
   * Reshapes one line or ring with \a line. Returns true and sets \a result when the line
   * meets it at two or more distinct places.
   */
  bool reshapeSeq( const Seq &target, bool ring, const Seq &line, Seq &result )
  {
    QList<Hit> hits = findHits( line, target );
    // Sorted along the cutting line, so first and last are where it first and finally meets the
    // target. Places between them are not used as cuts: the whole stretch of the line between the
    // two becomes the replacement.
    sortHits( hits, true );
    if ( hits.size() < 2 )
      return false;
    const Hit &first = hits.first();
    const Hit &last = hits.last();
    const Seq replacement = lineStretch( line, first, last );

    if ( !ring )
    {
      // The line may run against the direction of the target. The hits are then swapped and the
      // replacement reversed, so the result keeps the target's direction and its two ends.
      const bool forward = first.onTarget.value() <= last.onTarget.value();
      const Hit &a = forward ? first : last;
      const Hit &b = forward ? last : first;
      const Seq mid = forward ? replacement : reversed( replacement );
      Seq out;
      for ( int v = 0; v <= a.onTarget.segment; ++v )
      {
        // When the cut falls on the start of this segment, that vertex is the cut point and comes
        // with the replacement.
        if ( v == a.onTarget.segment && a.onTarget.t == 0.0 )
          break;
        appendDistinct( out, target[v] );
      }
      for ( const Coord &c : mid )
        appendDistinct( out, c );
      for ( int v = b.onTarget.segment + 1; v < target.size(); ++v )
        appendDistinct( out, target[v] );
      if ( out.size() < 2 )
        return false;
      result = out;
      return true;
    }

    // a ring: replace either arc between the two places, keep the larger ring
    Seq arcAB = stretch( target, first.onTarget, first.point, last.onTarget, last.point, true );
    Seq arcBA = stretch( target, last.onTarget, last.point, first.onTarget, first.point, true );

    // candidate 1: replacement (first -> last) then arc last -> first
    Seq c1 = replacement;
    for ( int i = 1; i < arcBA.size(); ++i )
      appendDistinct( c1, arcBA[i] );
    closeRing( c1 );
    // candidate 2: arc first -> last then the replacement backwards
    Seq c2 = arcAB;
    const Seq back = reversed( replacement );
    for ( int i = 1; i < back.size(); ++i )
      appendDistinct( c2, back[i] );
    closeRing( c2 );

    // The replacement closes with either arc, and the bigger ring is taken as the one meant. For a
    // 10 by 10 square and a line (10,2), (14,5), (10,8), the long arc gives 100 + 12 = 112 and the
    // short arc the triangle of 12, so 112 wins. With (6,5) as the middle point it is 88 against
    // 12, and the corner is cut in.
    const double a1 = c1.size() >= 4 ? std::fabs( ringArea( c1 ) ) : 0.0;
    const double a2 = c2.size() >= 4 ? std::fabs( ringArea( c2 ) ) : 0.0;
    if ( a1 == 0.0 && a2 == 0.0 )
      return false;
    result = a1 >= a2 ? c1 : c2;
    return true;
  }

  /**
   * Cuts a line at the places where \a splitLine meets it. Returns the pieces in order
   * along the line (one piece when it is not cut); the cut points go to \a cuts.
   */
  QVector<Seq> cutLine( const Seq &target, const Seq &splitLine, QList<Coord> &cuts )
  {
    QList<Hit> hits = findHits( splitLine, target );
    sortHits( hits, false );
    // Cuts at either end of the line would give a piece without length, so hits there are dropped.
    // For a closed line this also means that a crossing at its start point does not cut it.
    QList<Hit> inner;
    for ( const Hit &h : hits )
    {
      if ( samePlace( h.point, target.first() ) || samePlace( h.point, target.last() ) )
        continue;
      inner << h;
    }
    QVector<Seq> pieces;
    Seq current;
    current.append( target.first() );
    int nextVertex = 1;
    for ( const Hit &h : inner )
    {
      // For the line (0,0), (10,0), (20,0) and a hit in the middle of segment 1, upTo is 1: the
      // first piece is (0,0), (10,0), (15,0), and the next starts at (15,0) and ends at (20,0). A
      // hit at fraction 1 includes the vertex it falls on.
      const int upTo = h.onTarget.segment + ( h.onTarget.t >= 1.0 ? 1 : 0 );
      for ( ; nextVertex <= upTo && nextVertex < target.size(); ++nextVertex )
        appendDistinct( current, target[nextVertex] );
      appendDistinct( current, h.point );
      if ( current.size() >= 2 )
      {
        pieces.append( current );
        cuts << h.point;
      }
      current = Seq();
      current.append( h.point );
    }
    for ( ; nextVertex < target.size(); ++nextVertex )
      appendDistinct( current, target[nextVertex] );
    // Keeps the cuts one fewer than the pieces. If too little is left behind the last cut to make
    // a piece, that cut separates nothing and is taken back.
    if ( current.size() >= 2 )
      pieces.append( current );
    else if ( !pieces.isEmpty() )
      cuts.removeLast();
    if ( pieces.isEmpty() )
      pieces.append( target );
    return pieces;
  }

  // GEOS answers 1 for valid, 0 for invalid and 2 when the test itself failed; comparing with 1
  // treats the failure as invalid. Null is invalid too.
  bool geosValid( const GEOSGeometry *g )
  {
    return g && GEOSisValid_r( geosContext(), g ) == 1;
  }

  // The caller owns the result, here and in the two functions below. Null comes back for a line of
  // a single point or a ring that is open or too short.
  GEOSGeometry *geosLine( const Seq &s )
  {
    Geom g;
    g.flat = Skerry::WKBLineString;
    g.parts.append( Part() << s );
    return toGeos( g );
  }

  GEOSGeometry *geosPolygon( const Part &rings )
  {
    Geom g;
    g.flat = Skerry::WKBPolygon;
    g.parts.append( rings );
    return toGeos( g );
  }

  GEOSGeometry *geosPoint( double x, double y )
  {
    GEOSContextHandle_t ctx = geosContext();
    GEOSCoordSequence *cs = GEOSCoordSeq_create_r( ctx, 1, 2 );
    if ( !cs )
      return nullptr;
    GEOSCoordSeq_setXY_r( ctx, cs, 0, x, y );
    return GEOSGeom_createPoint_r( ctx, cs );
  }
  // -------------------------------------------------------------------------------------
  // z and m of results made by GEOS, which keeps no m and makes up z of its own
  // -------------------------------------------------------------------------------------

  /**
   * The vertices and segments of the geometries an operation worked on, by place: where a
   * vertex of a result lies, which value of z or m it has there. A grid over the segments
   * finds those near a place, so that looking up every vertex of a large result stays
   * linear in its size.
   */
  class ValueSources
  {
    public:
      //! \a sources in order of preference; the geometries must outlive this object.
      explicit ValueSources( const QList<const Geom *> &sources )
      {
        // Copies nothing: the segments hold pointers to the coordinates, so the source geometries
        // must not be changed or destroyed while this object is in use. The index of a source in
        // the list is its rank, and sources that have neither z nor m are skipped without shifting
        // the ranks of the others.
        bool first = true;
        for ( int si = 0; si < sources.size(); ++si )
        {
          const Geom *g = sources[si];
          if ( !g || ( !g->hasZ && !g->hasM ) )
            continue;
          for ( const Part &p : g->parts )
            for ( const Seq &s : p )
            {
              for ( int i = 0; i < s.size(); ++i )
              {
                const Coord &c = s[i];
                if ( first )
                {
                  mMinX = mMaxX = c.x;
                  mMinY = mMaxY = c.y;
                  first = false;
                }
                mMinX = std::min( mMinX, c.x );
                mMaxX = std::max( mMaxX, c.x );
                mMinY = std::min( mMinY, c.y );
                mMaxY = std::max( mMaxY, c.y );
                // a lone point is a segment of no length
                if ( s.size() == 1 )
                  mSegments.append( Segment { &c, &c, si, g->hasZ, g->hasM } );
                else if ( i + 1 < s.size() )
                  mSegments.append( Segment { &c, &s[i + 1], si, g->hasZ, g->hasM } );
              }
            }
        }
        if ( mSegments.isEmpty() )
          return;
        const double scale = std::max( { 1.0, std::fabs( mMinX ), std::fabs( mMaxX ), std::fabs( mMinY ), std::fabs( mMaxY ) } );
        // The distance at which a place still counts as lying on a segment, a thousand times wider
        // than samePlace(), because points computed by an overlay are rounded off the line:
        // coordinates up to 500000 give 0.0005. It has to be set before buildGrid(), which widens
        // each segment by it.
        mTolerance = 1e-9 * scale;
        buildGrid();
      }

      bool isEmpty() const { return mSegments.isEmpty(); }

      /**
       * The z (\a dimension 0) or m (1) at the place of \a c from the sources that have it:
       * that of a vertex of theirs there (the first source's first), else interpolated
       * along a segment of theirs through the place; false where no source has one.
       */
      bool valueAt( const Coord &c, int dimension, double &value ) const
      {
        // Goes through the segments filed under the cell of the place and those too large for the
        // grid. A vertex at the place beats a point along a segment, even when the vertex belongs
        // to a later source; among vertices the earlier source wins, and among segments the
        // earlier source and then the smaller distance.
        if ( mSegments.isEmpty() )
          return false;
        int bestVertexSource = std::numeric_limits<int>::max();
        int bestSegmentSource = std::numeric_limits<int>::max();
        double bestDistance = 0.0;
        double vertexValue = 0.0, segmentValue = 0.0;
        auto consider = [&]( int index )
        {
          const Segment &seg = mSegments[index];
          // A source may have z but no m. It is passed over for the dimension it lacks, so that
          // its placeholder 0 is not taken for a value.
          if ( !( dimension == 0 ? seg.hasZ : seg.hasM ) )
            return;
          if ( seg.source > bestVertexSource )
            return;
          const Coord &a = *seg.a;
          const Coord &b = *seg.b;
          if ( samePlace( a, c ) || samePlace( b, c ) )
          {
            const Coord &v = samePlace( a, c ) ? a : b;
            if ( seg.source < bestVertexSource )
            {
              bestVertexSource = seg.source;
              vertexValue = dimension == 0 ? v.z : v.m;
            }
            // A vertex match ends the look at this segment, even if an equal or better source was
            // found before, so the same end is not considered again as a point along the segment.
            return;
          }
          if ( seg.source > bestSegmentSource )
            return;
          const double dx = b.x - a.x;
          const double dy = b.y - a.y;
          const double len2 = dx * dx + dy * dy;
          if ( len2 == 0.0 )
            return;
          // The nearest point of the segment, as a fraction kept within 0-1. For (0,0)-(10,0) with
          // z 100 and 200 and a place at (3,0), t is 30 / 100 = 0.3 and z becomes 130.
          const double t = std::min( 1.0, std::max( 0.0, ( ( c.x - a.x ) * dx + ( c.y - a.y ) * dy ) / len2 ) );
          const double d = std::hypot( a.x + t * dx - c.x, a.y + t * dy - c.y );
          if ( d > mTolerance )
            return;
          if ( seg.source < bestSegmentSource || d < bestDistance )
          {
            bestSegmentSource = seg.source;
            bestDistance = d;
            segmentValue = dimension == 0 ? a.z + t * ( b.z - a.z ) : a.m + t * ( b.m - a.m );
          }
        };

        const int cell = cellOf( c.x, c.y );
        // A place outside the extent of the sources has no cell, and then the large segments are
        // the ones left to look at.
        if ( cell >= 0 )
        {
          for ( int i = mCellStart[cell]; i < mCellStart[cell + 1]; ++i )
            consider( mCellSegments[i] );
        }
        for ( int index : mLarge )
          consider( index );

        if ( bestVertexSource != std::numeric_limits<int>::max() )
        {
          value = vertexValue;
          return true;
        }
        if ( bestSegmentSource != std::numeric_limits<int>::max() )
        {
          value = segmentValue;
          return true;
        }
        return false;
      }

    private:
      struct Segment
      {
        const Coord *a;
        const Coord *b;
        int source;
        bool hasZ;
        bool hasM;
      };

      int column( double x ) const
      {
        // With one column the width may be 0, and this return keeps it out of the division below.
        // Otherwise results are clamped, so places within the tolerance beyond the edge fall into
        // the border cells.
        if ( mColumns <= 1 )
          return 0;
        return std::min( mColumns - 1, std::max( 0, static_cast<int>( ( x - mMinX ) / mCellWidth ) ) );
      }

      int row( double y ) const
      {
        if ( mRows <= 1 )
          return 0;
        return std::min( mRows - 1, std::max( 0, static_cast<int>( ( y - mMinY ) / mCellHeight ) ) );
      }

      //! The cell of a place; -1 outside the grid (with its tolerance).
      int cellOf( double x, double y ) const
      {
        if ( x < mMinX - mTolerance || x > mMaxX + mTolerance || y < mMinY - mTolerance || y > mMaxY + mTolerance )
          return -1;
        return row( y ) * mColumns + column( x );
      }

      void buildGrid()
      {
        // about one segment a cell
        const int side = std::min( 1024, std::max( 1, static_cast<int>( std::ceil( std::sqrt( double( mSegments.size() ) ) ) ) ) );
        // 10 segments give a side of 4 and so 16 cells; the side ends at 1024. Sources without
        // width or height, such as one vertical line, get a single column or row.
        mColumns = mMaxX > mMinX ? side : 1;
        mRows = mMaxY > mMinY ? side : 1;
        mCellWidth = ( mMaxX - mMinX ) / mColumns;
        mCellHeight = ( mMaxY - mMinY ) / mRows;
        // a segment across more cells than this is looked at for every place
        const qint64 largeCells = std::max( 64, 4 * side );

        // The first pass counts how many segments each cell will hold, and the second files them
        // into one array. The extra entry at the end gives the last cell an end position as well.
        QVector<int> counts( mColumns * mRows + 1, 0 );
        QVector<int> first( mSegments.size() ), last( mSegments.size() ), top( mSegments.size() ), bottom( mSegments.size() );
        for ( int i = 0; i < mSegments.size(); ++i )
        {
          const Segment &s = mSegments[i];
          // Widening by the tolerance files a segment also under the neighbouring cells it nearly
          // touches. Without it a place just across a cell border would miss a segment within
          // tolerance, because valueAt() looks into one cell.
          first[i] = column( std::min( s.a->x, s.b->x ) - mTolerance );
          last[i] = column( std::max( s.a->x, s.b->x ) + mTolerance );
          top[i] = row( std::min( s.a->y, s.b->y ) - mTolerance );
          bottom[i] = row( std::max( s.a->y, s.b->y ) + mTolerance );
          if ( qint64( last[i] - first[i] + 1 ) * ( bottom[i] - top[i] + 1 ) > largeCells )
          {
            mLarge << i;
            continue;
          }
          for ( int r = top[i]; r <= bottom[i]; ++r )
            for ( int col = first[i]; col <= last[i]; ++col )
              ++counts[r * mColumns + col];
        }
        mCellStart.resize( counts.size() );
        int total = 0;
        // Turns the counts into start positions: counts 2, 0, 1, 0 become 0, 2, 2, 3. A cell's
        // segments lie from its own start up to the start of the next, so the second cell is empty
        // and the third holds entry 2.
        for ( int cell = 0; cell < counts.size(); ++cell )
        {
          mCellStart[cell] = total;
          total += counts[cell];
        }
        mCellSegments.resize( total );
        // A copy serves as the write position of each cell, moving on as segments are filed, while
        // mCellStart keeps the starts for the lookups.
        QVector<int> fill = mCellStart;
        int large = 0;
        for ( int i = 0; i < mSegments.size(); ++i )
        {
          // mLarge was filled in rising order, so one index walking along with i is enough to
          // recognise the segments to leave out.
          if ( large < mLarge.size() && mLarge[large] == i )
          {
            ++large;
            continue;
          }
          for ( int r = top[i]; r <= bottom[i]; ++r )
            for ( int col = first[i]; col <= last[i]; ++col )
              mCellSegments[fill[r * mColumns + col]++] = i;
        }
      }

      QVector<Segment> mSegments;
      QVector<int> mLarge;
      QVector<int> mCellStart;
      QVector<int> mCellSegments;
      double mMinX = 0, mMinY = 0, mMaxX = 0, mMaxY = 0;
      double mCellWidth = 0, mCellHeight = 0;
      int mColumns = 1, mRows = 1;
      double mTolerance = 0;
  };

  double &valueOf( Coord &c, int dimension )
  {
    return dimension == 0 ? c.z : c.m;
  }

  /**
   * Gives the vertices of \a s that \a known does not mark the values (z: \a dimension 0,
   * m: 1) interpolated by distance along \a s between the nearest known vertices on
   * either side (around a ring); beyond the last known vertex of a line, that vertex's
   * value. A sequence without any known vertex keeps the values it has.
   */
  void fillAlong( Seq &s, const QVector<bool> &known, int dimension, bool ring )
  {
    // The closing point of a ring repeats vertex 0 and is left out of the count; restoreValues()
    // copies the first vertex's values to it afterwards.
    const int n = ring ? s.size() - 1 : s.size();
    if ( n <= 0 )
      return;
    QVector<int> knownAt;
    for ( int i = 0; i < n; ++i )
    {
      if ( known[i] )
        knownAt << i;
    }
    if ( knownAt.isEmpty() || knownAt.size() == n )
      return;

    auto step = [&s]( int i, int j ) { return std::hypot( s[j].x - s[i].x, s[j].y - s[i].y ); };
    // fills the vertices strictly between known vertices a and b (indices taken modulo n)
    auto fillGap = [&]( int a, int b )
    {
      // Shares the difference out by distance. With 10 and 40 at the ends and steps of 1, 1 and 2
      // between them, the total is 4, and the two vertices inside get 10 + 30 * 1 / 4 = 17.5 and
      // 10 + 30 * 2 / 4 = 25. When the vertices all lie at one place, total is 0 and the first
      // end's value is used.
      double total = 0.0;
      for ( int i = a; i < b; ++i )
        total += step( i % n, ( i + 1 ) % n );
      const double from = valueOf( s[a % n], dimension );
      const double to = valueOf( s[b % n], dimension );
      double run = 0.0;
      for ( int i = a + 1; i < b; ++i )
      {
        run += step( ( i - 1 ) % n, i % n );
        valueOf( s[i % n], dimension ) = total > 0 ? from + ( to - from ) * run / total : from;
      }
    };

    // Each pair of neighbouring known vertices bounds one gap; known vertices themselves are not
    // written, so the order of the gaps does not matter. In a ring of 4 with 1 and 3 known, this
    // loop fills vertex 2 and the call from 3 to 1 + 4 = 5 fills vertex 0. With one known vertex
    // that last gap is the whole ring.
    for ( int k = 0; k + 1 < knownAt.size(); ++k )
      fillGap( knownAt[k], knownAt[k + 1] );
    if ( ring )
    {
      // the gap from the last known vertex around to the first
      fillGap( knownAt.last(), knownAt.first() + n );
    }
    else
    {
      for ( int i = 0; i < knownAt.first(); ++i )
        valueOf( s[i], dimension ) = valueOf( s[knownAt.first()], dimension );
      for ( int i = knownAt.last() + 1; i < n; ++i )
        valueOf( s[i], dimension ) = valueOf( s[knownAt.last()], dimension );
    }
  }

  /**
   * Gives the vertices of \a result (of the dimensions it has) the z and m of \a sources:
   * a vertex at the place of a source vertex takes its values, one on a source segment
   * values interpolated there; the others get values interpolated along their own line or
   * ring (fillAlong()). Rings stay closed.
   */
  void restoreValues( Geom &result, const ValueSources &sources )
  {
    // The caller sets hasZ and hasM of the result beforehand: they decide what is looked up.
    // Sources without values leave the result as it is.
    if ( ( !result.hasZ && !result.hasM ) || sources.isEmpty() )
      return;
    for ( Part &p : result.parts )
      for ( Seq &s : p )
      {
        const bool ring = result.isPolygonType() && s.size() >= 2 && isClosed( s );
        // z and m are tracked apart, because a source may have one of them and a vertex can be
        // known in z while its m has to be filled in.
        QVector<bool> knownZ( s.size(), false ), knownM( s.size(), false );
        for ( int i = 0; i < s.size(); ++i )
        {
          Coord &c = s[i];
          double v = 0.0;
          if ( result.hasZ && sources.valueAt( c, 0, v ) )
          {
            c.z = v;
            knownZ[i] = true;
          }
          if ( result.hasM && sources.valueAt( c, 1, v ) )
          {
            c.m = v;
            knownM[i] = true;
          }
        }
        if ( result.hasZ )
          fillAlong( s, knownZ, 0, ring );
        if ( result.hasM )
          fillAlong( s, knownM, 1, ring );
        if ( ring )
        {
          // Without this the closing point could keep values different from the first, as
          // fillAlong() leaves it out.
          s.last().z = s.first().z;
          s.last().m = s.first().m;
        }
      }
  }

  void restoreValues( Geom &result, const QList<const Geom *> &sources )
  {
    if ( !result.hasZ && !result.hasM )
      return;
    restoreValues( result, ValueSources( sources ) );
  }
} // namespace

// ---------------------------------------------------------------------------------------
// Access to the private parts for the helpers above
// ---------------------------------------------------------------------------------------

class SkrGeometryPrivateAccess
{
  public:
    // Fails for a geometry without bytes. The canonical flag is not needed here, as the held bytes
    // are in the stored form already.
    static bool decode( const SkrGeometry &geometry, Geom &g )
    {
      bool canonical = false;
      return geometry.mWkb && readWkb( geometry.mWkb, geometry.mWkbSize, &g, canonical );
    }

    // Encodes first and replaces last: when a coordinate is not finite or the structure is wrong,
    // false comes back and the geometry has its old bytes and GEOS copy still. On success the
    // buffer passes to the geometry.
    static bool set( SkrGeometry &geometry, const Geom &g )
    {
      if ( !allFinite( g ) )
        return false;
      size_t size = 0;
      unsigned char *wkb = writeWkb( g, size );
      if ( !wkb )
        return false;
      geometry.setCanonicalWkb( wkb, size );
      return true;
    }

    // The caller owns the new geometry. Null means the decoded form could not be stored.
    static SkrGeometry *make( const Geom &g )
    {
      SkrGeometry *geometry = new SkrGeometry();
      if ( !set( *geometry, g ) )
      {
        delete geometry;
        return nullptr;
      }
      return geometry;
    }

    //! New geometry from a GEOS result, which is destroyed.
    static SkrGeometry *fromGeosResult( GEOSGeometry *result )
    {
      // Takes ownership before anything can return, so the GEOS result is destroyed on each path,
      // the failing ones included.
      GeosPtr owner( result );
      Geom g;
      if ( !result || !fromGeos( result, g, true ) )
        return nullptr;
      return make( g );
    }

    /**
     * New geometry from the GEOS \a result (destroyed here) of an operation on \a sources:
     * with the z and m of the sources that have them (restoreValues()). Null, with the
     * reason in lastGeosError(), when there is no result or it has no form here.
     */
    static SkrGeometry *fromGeosResult( GEOSGeometry *result, const QList<const SkrGeometry *> &sources )
    {
      GeosPtr owner( result );
      Geom g;
      if ( !result )
      {
        // A reason that is already there is more exact and stays; the general sentence fills in
        // when there is none.
        if ( tLastGeosError.isEmpty() )
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "GEOS gave no result." ) );
        return nullptr;
      }
      if ( !fromGeos( result, g, true ) )
      {
        if ( tLastGeosError.isEmpty() )
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "The result of GEOS could not be read." ) );
        return nullptr;
      }
      // sources without z and m have nothing to give
      QList<Geom> decoded;
      for ( const SkrGeometry *source : sources )
      {
        Geom d;
        // Decoding is skipped for sources without z and m. Those that are decoded keep the order
        // of the list, which sets the preference in ValueSources.
        if ( source && ( source->hasM() || Skerry::hasZ( source->wkbType() ) ) && decode( *source, d ) )
          decoded << d;
      }
      for ( const Geom &d : qAsConst( decoded ) )
      {
        // The result has z or m as soon as one source has it. Overlaying a polygon with z and one
        // without gives a result with z.
        g.hasZ = g.hasZ || d.hasZ;
        g.hasM = g.hasM || d.hasM;
      }
      if ( g.hasZ || g.hasM )
      {
        // Pointers into the list are taken after the last append, when the list no longer changes.
        QList<const Geom *> pointers;
        for ( const Geom &d : qAsConst( decoded ) )
          pointers << &d;
        restoreValues( g, pointers );
      }
      SkrGeometry *made = make( g );
      if ( !made )
        setGeometryError( QCoreApplication::translate( "SkrGeometry", "The result of GEOS could not be stored." ) );
      return made;
    }

    typedef GEOSGeometry *( *GeosOverlay )( GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry * );

    //! \a op of \a a and \a b: the whole result, or null with the reason in lastGeosError().
    static SkrGeometry *overlay( const SkrGeometry &a, const SkrGeometry *b, GeosOverlay op, bool mergeLines = false )
    {
      // Cleared first, so that the tests for empty text further on tell whether this operation has
      // left a reason.
      setGeometryError( QString() );
      if ( !b )
      {
        setGeometryError( QCoreApplication::translate( "SkrGeometry", "There is no geometry to overlay with." ) );
        return nullptr;
      }
      const GEOSGeometry *ga = a.geos();
      const GEOSGeometry *gb = b->geos();
      if ( !ga || !gb )
      {
        if ( tLastGeosError.isEmpty() )
          setGeometryError( QCoreApplication::translate( "SkrGeometry", "A null geometry cannot be overlaid." ) );
        return nullptr;
      }
      GEOSContextHandle_t ctx = geosContext();
      GEOSGeometry *result = op( ctx, ga, gb );
      // A union of two lines touching at their ends comes back in two parts; the merge joins them.
      // If merging fails, the unmerged result, which is still correct, is used.
      if ( mergeLines && result && GEOSGeomTypeId_r( ctx, result ) == GEOS_MULTILINESTRING )
      {
        // lines that meet end to end become one line
        if ( GEOSGeometry *merged = GEOSLineMerge_r( ctx, result ) )
        {
          GEOSGeom_destroy_r( ctx, result );
          result = merged;
        }
      }
      // a comes before b, so where both have a vertex at one place the result takes z and m from
      // a.
      return fromGeosResult( result, QList<const SkrGeometry *>() << &a << b );
    }

    static const GEOSGeometry *geos( const SkrGeometry &geometry ) { return geometry.geos(); }
};

// A short name for the class above, which reaches the private members of SkrGeometry on behalf of
// the free functions in this part.
typedef SkrGeometryPrivateAccess Access;

// ---------------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------------

SkrGeometry::SkrGeometry() = default;

// Copies the bytes alone. The copy builds its own GEOS geometry when it first needs one, so the
// two objects share nothing and can be changed or destroyed apart.
SkrGeometry::SkrGeometry( const SkrGeometry &other )
{
  if ( other.mWkb )
  {
    mWkb = new unsigned char[other.mWkbSize];
    std::memcpy( mWkb, other.mWkb, other.mWkbSize );
    mWkbSize = other.mWkbSize;
  }
}

SkrGeometry &SkrGeometry::operator=( const SkrGeometry &other )
{
  if ( this != &other )
  {
    if ( other.mWkb )
    {
      // The new buffer is filled before setCanonicalWkb() frees the old one, so running out of
      // memory here leaves this geometry intact.
      unsigned char *copy = new unsigned char[other.mWkbSize];
      std::memcpy( copy, other.mWkb, other.mWkbSize );
      setCanonicalWkb( copy, other.mWkbSize );
    }
    else
    {
      clear();
    }
  }
  return *this;
}

// Takes over the bytes and the cached GEOS geometry, and leaves the other one a null geometry
// whose destructor has nothing to free.
SkrGeometry::SkrGeometry( SkrGeometry &&other ) noexcept
  : mWkb( other.mWkb )
  , mWkbSize( other.mWkbSize )
  , mGeos( other.mGeos.exchange( nullptr ) )
  , mGeosFailed( other.mGeosFailed.exchange( false ) )
{
  other.mWkb = nullptr;
  other.mWkbSize = 0;
}

// Frees what this one holds first; the swaps then hand the other geometry the null pointer and
// size 0.
SkrGeometry &SkrGeometry::operator=( SkrGeometry &&other ) noexcept
{
  if ( this != &other )
  {
    clear();
    std::swap( mWkb, other.mWkb );
    std::swap( mWkbSize, other.mWkbSize );
    mGeos = other.mGeos.exchange( nullptr );
    mGeosFailed = other.mGeosFailed.exchange( false );
  }
  return *this;
}

SkrGeometry::~SkrGeometry()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::Geometry, this );
  clear();
}

// Bytes, GEOS copy and the failure mark go together, since the last two describe the bytes.
// exchange() takes the pointer out before it is destroyed, so it is not destroyed twice.
void SkrGeometry::clear()
{
  delete[] mWkb;
  mWkb = nullptr;
  mWkbSize = 0;
  if ( GEOSGeom_t *g = mGeos.exchange( nullptr ) )
    GEOSGeom_destroy_r( geosContext(), g );
  mGeosFailed = false;
}

// Takes ownership of wkb, which must come from new[] and already be in the stored form; nothing is
// checked here. As clear() deletes the old buffer, wkb must not point into it.
void SkrGeometry::setCanonicalWkb( unsigned char *wkb, size_t size )
{
  clear();
  mWkb = wkb;
  mWkbSize = size;
}

// Builds the GEOS copy on the first call and keeps it until the bytes change. The pointer stays
// the property of this geometry: callers must not destroy it or hold it across an edit. Null means
// no bytes, or bytes that have no GEOS form, such as a polygon with an open ring.
const GEOSGeometry *SkrGeometry::geos() const
{
  if ( GEOSGeom_t *cached = mGeos.load( std::memory_order_acquire ) )
    return cached;
  if ( !mWkb || mGeosFailed )
    return nullptr;
  Geom g;
  GEOSGeom_t *made = Access::decode( *this, g ) ? toGeos( g ) : nullptr;
  if ( !made )
  {
    // Remembers the failure, so that repeated predicates on such a geometry do not decode it again
    // each time. New bytes reset the mark.
    mGeosFailed = true;
    return nullptr;
  }
  // Two threads may get here at once: the first one's GEOS geometry is kept.
  GEOSGeom_t *expected = nullptr;
  // When another thread was faster, the exchange fails and expected holds the pointer stored by
  // it. The copy made here is destroyed and the stored one returned, so callers on both threads
  // see the same geometry.
  if ( !mGeos.compare_exchange_strong( expected, made, std::memory_order_acq_rel ) )
  {
    GEOSGeom_destroy_r( geosContext(), made );
    return expected;
  }
  return made;
}

QString SkrGeometry::lastGeosError()
{
  return tLastGeosError;
}

// ---------------------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------------------

SkrGeometry *SkrGeometry::fromWkt( const QString &wkt )
{
  // Only the six types are accepted; refusing collections and deep nesting up front also
  // keeps GEOS's recursive reader away from arbitrarily deep input.
  int depth = 0;
  // Three levels are what MULTIPOLYGON(((...))) needs. The running count also refuses a closing
  // bracket that comes too early, which a comparison of totals would let through.
  for ( const QChar c : wkt )
  {
    if ( c == '(' )
    {
      if ( ++depth > 3 )
        return nullptr;
    }
    else if ( c == ')' )
    {
      if ( --depth < 0 )
        return nullptr;
    }
  }
  if ( depth != 0 || wkt.contains( QLatin1String( "COLLECTION" ), Qt::CaseInsensitive ) )
    return nullptr;

  // GEOS reads measures and drops them: text with m is read by OGR, whose ISO WKB keeps them
  static const QRegularExpression sMeasured( QStringLiteral( "^\\s*[A-Za-z]+?\\s*(Z?M)\\s*(\\(|EMPTY)" ), QRegularExpression::CaseInsensitiveOption );
  // Matches a type name followed by M or ZM and then a bracket or EMPTY. The name is matched
  // lazily, so POINTZM( is split into POINT and ZM, and the plain name of a multi type is not
  // taken for a measured one although it starts with M.
  const QRegularExpressionMatch measured = sMeasured.match( wkt );
  if ( measured.hasMatch() )
  {
    // OGR takes a coordinate short of its measure as one with m 0: each must have them all
    static const QRegularExpression sSeparators( QStringLiteral( "[(),]" ) );
    static const QRegularExpression sBlanks( QStringLiteral( "\\s+" ) );
    // The captured tag is ZM with four numbers to a coordinate or M with three. For LINESTRING M
    // (0 0 5, 1 1) the second coordinate has two numbers and the text is refused.
    const int ordinates = measured.captured( 1 ).size() == 2 ? 4 : 3;
    const int open = wkt.indexOf( '(' );
    if ( open >= 0 )
    {
      for ( const QString &coordinate : wkt.mid( open ).split( sSeparators, Qt::SkipEmptyParts ) )
      {
        const QStringList numbers = coordinate.split( sBlanks, Qt::SkipEmptyParts );
        if ( !numbers.isEmpty() && numbers.size() != ordinates )
          return nullptr;
      }
    }
    // A private copy, because OGR moves the cursor along it while parsing and the rest of the text
    // is examined afterwards.
    QByteArray text = wkt.trimmed().toUtf8();
    char *cursor = text.data();
    OGRGeometryH ogrGeometry = nullptr;
    if ( OGR_G_CreateFromWkt( &cursor, nullptr, &ogrGeometry ) != OGRERR_NONE || !ogrGeometry )
      return nullptr;
    std::unique_ptr<SkrGeometry> geometry;
    // nothing but blanks may follow the geometry
    if ( QByteArray( cursor ).trimmed().isEmpty() )
    {
      // OGR writes ISO WKB in little-endian order, and fromWkbCopy() brings it into the stored
      // form. A failure at any of these steps drops the new geometry, so the function returns
      // null.
      const int size = OGR_G_WkbSize( ogrGeometry );
      std::vector<unsigned char> bytes( static_cast<size_t>( std::max( size, 0 ) ) );
      geometry.reset( new SkrGeometry() );
      if ( size <= 0 || OGR_G_ExportToIsoWkb( ogrGeometry, wkbNDR, bytes.data() ) != OGRERR_NONE
           || !geometry->fromWkbCopy( bytes.data(), bytes.size() ) )
        geometry.reset();
    }
    // Reached whether or not the geometry could be built, so the OGR object is freed in both
    // cases.
    OGR_G_DestroyGeometry( ogrGeometry );
    return geometry.release();
  }

  GEOSContextHandle_t ctx = geosContext();
  GEOSWKTReader *reader = GEOSWKTReader_create_r( ctx );
  if ( !reader )
    return nullptr;
  // Held by a GeosPtr, so the early returns below free it. The reader can go at once, as the
  // geometry does not depend on it.
  GeosPtr g( GEOSWKTReader_read_r( ctx, reader, wkt.trimmed().toUtf8().constData() ) );
  GEOSWKTReader_destroy_r( ctx, reader );
  if ( !g )
    return nullptr;
  Geom geom;
  // Collections are not allowed here, and neither is an empty point: POINT EMPTY gives null
  // because a point must have a coordinate, whereas LINESTRING EMPTY and POLYGON EMPTY are
  // accepted.
  if ( !fromGeos( g.get(), geom, false ) )
    return nullptr;
  return Access::make( geom );
}

// Like the other factories below, returns a new geometry that the caller owns, or null when a
// coordinate is not finite. The result is planar: z and m are absent.
SkrGeometry *SkrGeometry::fromPoint( const SkrPoint &point )
{
  Geom g;
  g.flat = Skerry::WKBPoint;
  g.parts.append( Part() << ( Seq() << toCoord( point ) ) );
  return Access::make( g );
}

SkrGeometry *SkrGeometry::fromMultiPoint( const SkrMultiPoint &multipoint )
{
  Geom g;
  g.flat = Skerry::WKBMultiPoint;
  for ( const SkrPoint &p : multipoint )
    g.parts.append( Part() << ( Seq() << toCoord( p ) ) );
  return Access::make( g );
}

// The number of points is not checked, so an empty line or one of a single point is stored as
// well; the latter has no GEOS form, and predicates on it give false.
SkrGeometry *SkrGeometry::fromPolyline( const SkrPolyline &polyline )
{
  Geom g;
  g.flat = Skerry::WKBLineString;
  g.parts.append( Part() << toSeq( polyline ) );
  return Access::make( g );
}

SkrGeometry *SkrGeometry::fromMultiPolyline( const SkrMultiPolyline &multiline )
{
  Geom g;
  g.flat = Skerry::WKBMultiLineString;
  for ( const SkrPolyline &line : multiline )
    g.parts.append( Part() << toSeq( line ) );
  return Access::make( g );
}

// Open rings are closed with a copy of their first point. The first ring is the outer one;
// validity is not tested here, so crossing rings are stored as given.
SkrGeometry *SkrGeometry::fromPolygon( const SkrPolygon &polygon )
{
  Geom g;
  g.flat = Skerry::WKBPolygon;
  Part p;
  for ( const SkrPolyline &ring : polygon )
  {
    Seq s = toSeq( ring );
    closeRing( s );
    p.append( s );
  }
  g.parts.append( p );
  return Access::make( g );
}

SkrGeometry *SkrGeometry::fromMultiPolygon( const SkrMultiPolygon &multipoly )
{
  Geom g;
  g.flat = Skerry::WKBMultiPolygon;
  for ( const SkrPolygon &polygon : multipoly )
  {
    Part p;
    for ( const SkrPolyline &ring : polygon )
    {
      Seq s = toSeq( ring );
      closeRing( s );
      p.append( s );
    }
    g.parts.append( p );
  }
  return Access::make( g );
}

SkrGeometry *SkrGeometry::fromRect( const SkrRectangle &rect )
{
  const double x1 = rect.xMinimum(), y1 = rect.yMinimum(), x2 = rect.xMaximum(), y2 = rect.yMaximum();
  SkrPolyline ring;
  // Five points, counter-clockwise from the lower left corner for a normal rectangle, with the
  // first repeated to close the ring.
  ring << SkrPoint( x1, y1 ) << SkrPoint( x2, y1 ) << SkrPoint( x2, y2 ) << SkrPoint( x1, y2 ) << SkrPoint( x1, y1 );
  return fromPolygon( SkrPolygon() << ring );
}

// ---------------------------------------------------------------------------------------
// WKB and WKT
// ---------------------------------------------------------------------------------------

bool SkrGeometry::fromWkb( unsigned char *wkb, size_t length )
{
  // The geometry is null from here on until new bytes are accepted, so a failure leaves it empty.
  // wkb has to be a new[] array and belongs to this function in every case: it is adopted when
  // already in the stored form, and otherwise deleted after decoding.
  clear();
  if ( !wkb )
    return false;
  if ( isCanonicalWkb( wkb, length ) )
  {
    setCanonicalWkb( wkb, length );
    return true;
  }
  Geom g;
  bool canonical = false;
  const bool ok = readWkb( wkb, length, &g, canonical ) && Access::set( *this, g );
  delete[] wkb;
  return ok;
}

// The caller keeps its bytes. Returns false and leaves a null geometry when they cannot be read.
bool SkrGeometry::fromWkbCopy( const unsigned char *wkb, size_t length )
{
  if ( !wkb || length == 0 )
  {
    clear();
    return false;
  }

  if ( isCanonicalWkb( wkb, length ) )
  {
    // The GEOS copy and the failure mark belong to the bytes held until now, and the paths below
    // that reuse the buffer do not pass through clear(), so both are dropped here.
    if ( GEOSGeom_t *g = mGeos.exchange( nullptr ) )
      GEOSGeom_destroy_r( geosContext(), g );
    mGeosFailed = false;
    if ( wkb == mWkb && length == mWkbSize )
      return true; // our own bytes
    // The comparison of the address ranges makes sure the two do not overlap, which memcpy()
    // requires. Overlapping bytes take the path through a new buffer.
    if ( mWkb && length == mWkbSize && ( wkb + length <= mWkb || wkb >= mWkb + mWkbSize ) )
    {
      // same size as the bytes held: keep the buffer (features read one after another)
      std::memcpy( mWkb, wkb, length );
      return true;
    }
    unsigned char *copy = new unsigned char[length];
    std::memcpy( copy, wkb, length ); // before clear(): \a wkb may lie in our own buffer
    setCanonicalWkb( copy, length );
    return true;
  }

  // rewrite into the stored form; decode before clearing, \a wkb may lie in our own buffer
  Geom g;
  bool canonical = false;
  if ( !readWkb( wkb, length, &g, canonical ) || !Access::set( *this, g ) )
  {
    clear();
    return false;
  }
  return true;
}

const unsigned char *SkrGeometry::asWkb() const
{
  // Borrowed: the pointer becomes invalid or its content changes with the next edit, assignment or
  // destruction of this geometry.
  return mWkb;
}

size_t SkrGeometry::wkbSize() const
{
  return mWkbSize;
}

QString SkrGeometry::exportToWkt() const
{
  Geom g;
  if ( !Access::decode( *this, g ) )
    return QString();
  return toWkt( g );
}

QByteArray SkrGeometry::exportToIsoWkb() const
{
  // the stored form has the ISO type codes but for z alone (bit 31): all else is copied as it is
  if ( mWkb && mWkbSize >= 5 && !( qFromLittleEndian<quint32>( mWkb + 1 ) & 0x80000000u ) )
    return QByteArray( reinterpret_cast<const char *>( mWkb ), static_cast<int>( mWkbSize ) );
  // Left for z alone, where the code is spelled differently in the header of each part as well, so
  // the whole geometry is written anew: a multi-polygon changes from 0x80000006 to 1006 and its
  // parts from 0x80000003 to 1003.
  Geom g;
  if ( !Access::decode( *this, g ) )
    return QByteArray();
  size_t size = 0;
  std::unique_ptr<unsigned char[]> wkb( writeWkb( g, size, true ) );
  if ( !wkb )
    return QByteArray();
  return QByteArray( reinterpret_cast<const char *>( wkb.get() ), static_cast<int>( size ) );
}

// ---------------------------------------------------------------------------------------
// Type
// ---------------------------------------------------------------------------------------

Skerry::WkbType SkrGeometry::wkbType() const
{
  if ( !mWkb || mWkbSize < 5 )
    return Skerry::WKBUnknown;
  // The stored form is little-endian, so the code can be read from bytes 1-4 without decoding the
  // geometry.
  const quint32 code = qFromLittleEndian<quint32>( mWkb + 1 );
  if ( code > 2000 && code < 4000 )
  {
    // with m: the ISO codes
    const quint32 flat = code % 1000;
    // 3003 becomes 3 with bit 31 set and 2003 becomes plain 3, so a type with m looks like one
    // without it; hasM() tells them apart.
    return static_cast<Skerry::WkbType>( code > 3000 ? flat | 0x80000000u : flat );
  }
  return static_cast<Skerry::WkbType>( code );
}

bool SkrGeometry::hasM() const
{
  if ( !mWkb || mWkbSize < 5 )
    return false;
  const quint32 code = qFromLittleEndian<quint32>( mWkb + 1 );
  // Measured types are stored as 2001-2006 and 3001-3006. A code with bit 31 is far above that
  // range and so counts as having no m.
  return code > 2000 && code < 4000;
}

Skerry::GeometryType SkrGeometry::type() const
{
  if ( !mWkb )
    return Skerry::UnknownGeometry;
  return Skerry::geometryType( wkbType() );
}

bool SkrGeometry::isMultipart() const
{
  const Skerry::WkbType t = Skerry::flatType( wkbType() );
  return t == Skerry::WKBMultiPoint || t == Skerry::WKBMultiLineString || t == Skerry::WKBMultiPolygon;
}

// ---------------------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------------------

SkrPoint SkrGeometry::vertexAt( int atVertex ) const
{
  // A number out of range and a null geometry both give (0, 0), which may also be a real vertex,
  // so callers have to know that the number is valid.
  Geom g;
  VertexRef ref;
  if ( !Access::decode( *this, g ) || !locateVertex( g, atVertex, ref ) )
    return SkrPoint( 0, 0 );
  const Coord &c = g.parts[ref.part][ref.seq][ref.vertex];
  return SkrPoint( c.x, c.y );
}

double SkrGeometry::sqrDistToVertexAt( const SkrPoint &point, int atVertex ) const
{
  Geom g;
  VertexRef ref;
  // Returns -1 for a vertex that does not exist, a value no squared distance can have.
  if ( !Access::decode( *this, g ) || !locateVertex( g, atVertex, ref ) )
    return -1.0;
  const Coord &c = g.parts[ref.part][ref.seq][ref.vertex];
  return point.sqrDist( c.x, c.y );
}

SkrPoint SkrGeometry::closestVertex( const SkrPoint &point, int &atVertex, int &beforeVertex, int &afterVertex, double &sqrDist ) const
{
  // The outputs are set before the first return, so they hold -1 when there is no vertex to find.
  atVertex = beforeVertex = afterVertex = -1;
  sqrDist = -1.0;
  Geom g;
  if ( !Access::decode( *this, g ) )
    return SkrPoint( 0, 0 );

  SkrPoint best( 0, 0 );
  int index = 0;
  for ( const Part &p : g.parts )
  {
    for ( const Seq &s : p )
    {
      for ( const Coord &c : s )
      {
        const double d = point.sqrDist( c.x, c.y );
        // The strict comparison keeps the first of several equally near vertices. At the start of
        // a ring this reports its first point and not the closing one, which lies at the same
        // place.
        if ( atVertex < 0 || d < sqrDist )
        {
          sqrDist = d;
          atVertex = index;
          best.set( c.x, c.y );
        }
        ++index;
      }
    }
  }
  if ( atVertex >= 0 )
    adjacentVertices( atVertex, beforeVertex, afterVertex );
  return best;
}

double SkrGeometry::closestVertexWithContext( const SkrPoint &point, int &atVertex ) const
{
  // The neighbours are worked out and thrown away. The squared distance is -1 when there are no
  // vertices.
  int before, after;
  double sqrDist;
  closestVertex( point, atVertex, before, after, sqrDist );
  return sqrDist;
}

double SkrGeometry::closestSegmentWithContext( const SkrPoint &point, SkrPoint &minDistPoint, int &afterVertex, double *leftOf, double epsilon ) const
{
  afterVertex = -1;
  Geom g;
  if ( !Access::decode( *this, g ) || g.isPointType() )
    return -1.0;

  double best = -1.0;
  // The global number of the first vertex of the current sequence. Segments are formed within a
  // sequence, so none runs from the end of one ring to the start of the next.
  int start = 0;
  for ( const Part &p : g.parts )
  {
    for ( const Seq &s : p )
    {
      for ( int i = 1; i < s.size(); ++i )
      {
        SkrPoint onSegment;
        const double d = point.sqrDistToSegment( s[i - 1].x, s[i - 1].y, s[i].x, s[i].y, onSegment, epsilon );
        if ( best < 0 || d < best )
        {
          best = d;
          minDistPoint = onSegment;
          // The number of the vertex at the segment's far end. Passed to insertVertex() as
          // beforeVertex, it puts a new vertex into this very segment.
          afterVertex = start + i;
          if ( leftOf )
          {
            // The sign tells the side in the direction of the segment. For (0,0) to (10,0) and a
            // point at (5,1) the cross product is 10, so the point lies on the left and -1 is
            // written; 1 means right and 0 on the line.
            const double c = cross( s[i].x - s[i - 1].x, s[i].y - s[i - 1].y, point.x() - s[i - 1].x, point.y() - s[i - 1].y );
            *leftOf = c > 0 ? -1.0 : c < 0 ? 1.0 : 0.0;
          }
        }
      }
      start += s.size();
    }
  }
  return best;
}

void SkrGeometry::adjacentVertices( int atVertex, int &beforeVertex, int &afterVertex ) const
{
  beforeVertex = afterVertex = -1;
  Geom g;
  VertexRef ref;
  if ( !Access::decode( *this, g ) || !locateVertex( g, atVertex, ref ) || g.isPointType() )
    return;

  const Seq &s = g.parts[ref.part][ref.seq];
  const int n = s.size();
  // The number of the sequence's first vertex, which turns positions within it back into global
  // numbers.
  const int start = atVertex - ref.vertex;
  // The first and the closing point of a ring are one corner and have the same neighbours. In a
  // ring of 5 points starting at number 5, both 5 and 9 get 5 + 5 - 2 = 8 before and 6 after.
  if ( wraps( g, s ) && ( ref.vertex == 0 || ref.vertex == n - 1 ) )
  {
    beforeVertex = start + n - 2;
    afterVertex = start + 1;
    return;
  }
  beforeVertex = ref.vertex > 0 ? atVertex - 1 : -1;
  afterVertex = ref.vertex < n - 1 ? atVertex + 1 : -1;
}

bool SkrGeometry::insertVertex( double x, double y, int beforeVertex )
{
  Geom g;
  VertexRef ref;
  if ( !std::isfinite( x ) || !std::isfinite( y ) )
    return false;
  // The new vertex goes in front of an existing one, so a number past the last vertex is refused
  // and a line cannot be lengthened at its end this way. Point types are refused, having one
  // coordinate to a part.
  if ( !Access::decode( *this, g ) || !locateVertex( g, beforeVertex, ref ) || g.isPointType() )
    return false;

  Seq &s = g.parts[ref.part][ref.seq];
  int pos = ref.vertex;
  // Inserting in front of the first point would leave the closing point without its match. In
  // front of the closing point the new vertex lies on the same edge of the ring, and the ring
  // stays closed.
  if ( pos == 0 && wraps( g, s ) )
    pos = s.size() - 1;

  Coord c;
  c.x = x;
  c.y = y;
  if ( g.hasZ || g.hasM )
  {
    // z and m between the neighbours, at the place along their segment nearest to the new vertex
    const Coord &next = s[pos];
    if ( pos > 0 )
    {
      const Coord &prev = s[pos - 1];
      SkrPoint nearest;
      // The new vertex may lie beside the segment, so its nearest place on it decides the share.
      // With z 10 and 20 at the ends of (0,0)-(10,0), a vertex at (4,3) is nearest to (4,0), t is
      // 0.4 and z becomes 14.
      SkrPoint( x, y ).sqrDistToSegment( prev.x, prev.y, next.x, next.y, nearest, 0 );
      const double len = std::hypot( next.x - prev.x, next.y - prev.y );
      const double t = len > 0 ? std::hypot( nearest.x() - prev.x, nearest.y() - prev.y ) / len : 0.0;
      c.z = prev.z + t * ( next.z - prev.z );
      c.m = prev.m + t * ( next.m - prev.m );
    }
    else
    {
      // Nothing lies before the start of a line, so the vertex that follows lends its values.
      c.z = next.z;
      c.m = next.m;
    }
  }
  s.insert( pos, c );
  return Access::set( *this, g );
}

bool SkrGeometry::moveVertex( double x, double y, int atVertex )
{
  Geom g;
  VertexRef ref;
  if ( !std::isfinite( x ) || !std::isfinite( y ) )
    return false;
  if ( !Access::decode( *this, g ) || !locateVertex( g, atVertex, ref ) )
    return false;

  Seq &s = g.parts[ref.part][ref.seq];
  // Asked before the move: once one end has moved, the sequence no longer looks closed and the
  // other end would be left behind. z and m of the vertex stay as they are.
  const bool ring = wraps( g, s );
  s[ref.vertex].x = x;
  s[ref.vertex].y = y;
  if ( ring && ref.vertex == 0 )
  {
    s.last().x = x;
    s.last().y = y;
  }
  else if ( ring && ref.vertex == s.size() - 1 )
  {
    s.first().x = x;
    s.first().y = y;
  }
  return Access::set( *this, g );
}

bool SkrGeometry::deleteVertex( int atVertex )
{
  Geom g;
  VertexRef ref;
  if ( !Access::decode( *this, g ) || !locateVertex( g, atVertex, ref ) )
    return false;

  if ( g.isPointType() )
  {
    // A multi-point loses the whole part with its point and has to keep one. A single point cannot
    // lose its vertex.
    if ( g.flat != Skerry::WKBMultiPoint || g.parts.size() <= 1 )
      return false;
    g.parts.remove( ref.part );
    return Access::set( *this, g );
  }

  Seq &s = g.parts[ref.part][ref.seq];
  const int n = s.size();
  if ( g.isLineType() )
  {
    if ( n <= 2 )
      return false;
    s.remove( ref.vertex );
    return Access::set( *this, g );
  }

  // a ring keeps at least three distinct points and its closing point
  if ( n <= 4 )
    return false;
  if ( wraps( g, s ) && ( ref.vertex == 0 || ref.vertex == n - 1 ) )
  {
    // Both copies of the corner go and the ring is closed again at the next one: A B C D A becomes
    // B C D B.
    s.removeLast();
    s.removeFirst();
    s.append( s.first() );
  }
  else
  {
    s.remove( ref.vertex );
  }
  return Access::set( *this, g );
}

// ---------------------------------------------------------------------------------------
// Rings and parts
// ---------------------------------------------------------------------------------------

int SkrGeometry::addRing( const QList<SkrPoint> &ring )
{
  Geom g;
  // Result codes: 0 added, 1 not a polygon type, 2 not closed or empty, 3 not a usable ring, 4
  // crossing existing rings, 5 outside every part. Coordinates are tested first, because NaN does
  // not compare equal to itself and would be reported as an open ring.
  if ( !Access::decode( *this, g ) || !g.isPolygonType() )
    return 1;
  for ( const SkrPoint &p : ring )
  {
    if ( !finitePoint( p ) )
      return 3;
  }
  if ( ring.isEmpty() || ring.first() != ring.last() )
    return 2;
  if ( ring.size() < 4 )
    return 3;

  Seq newRing = toSeq( ring );
  GEOSContextHandle_t ctx = geosContext();
  GeosPtr newPoly( geosPolygon( Part() << newRing ) );
  if ( !geosValid( newPoly.get() ) )
    return 3;

  bool crossing = false;
  for ( int i = 0; i < g.parts.size(); ++i )
  {
    Part &part = g.parts[i];
    if ( part.isEmpty() )
      continue;
    // Built from the outer ring alone, so the first question is whether the new ring lies in this
    // part at all, whatever holes it has.
    GeosPtr shell( geosPolygon( Part() << part[0] ) );
    if ( !shell )
      continue;
    if ( GEOSContains_r( ctx, shell.get(), newPoly.get() ) == 1 )
    {
      Part changed = part;
      changed.append( newRing );
      GeosPtr result( geosPolygon( changed ) );
      // Checking the whole polygon with the new hole finds what the outer ring cannot show, such
      // as a hole that overlaps another one.
      if ( !geosValid( result.get() ) )
        return 4;
      part = changed;
      return Access::set( *this, g ) ? 0 : 3;
    }
    // An overlap is noted and the search goes on, as a later part may still contain the ring. It
    // then decides between the codes 4 and 5 at the end.
    if ( GEOSIntersects_r( ctx, shell.get(), newPoly.get() ) == 1 )
      crossing = true;
  }
  return crossing ? 4 : 5;
}

int SkrGeometry::addPart( const QList<SkrPoint> &points )
{
  Geom g;
  // Result codes: 0 added, 1 not a multi type, 2 unusable points, 3 a polygon that meets an
  // existing part. Nothing is stored until the last line, so a refusal leaves the geometry
  // unchanged.
  if ( !Access::decode( *this, g ) || !g.isMulti() )
    return 1;
  for ( const SkrPoint &p : points )
  {
    if ( !finitePoint( p ) )
      return 2;
  }
  if ( points.isEmpty() )
    return 2;

  GEOSContextHandle_t ctx = geosContext();
  switch ( g.flat )
  {
    case Skerry::WKBMultiPoint:
      // Each point of the list becomes a part of its own.
      for ( const SkrPoint &p : points )
        g.parts.append( Part() << ( Seq() << toCoord( p ) ) );
      break;

    case Skerry::WKBMultiLineString:
    {
      const Seq line = toSeq( points );
      GeosPtr geosLineString( line.size() >= 2 ? geosLine( line ) : nullptr );
      if ( !geosValid( geosLineString.get() ) )
        return 2;
      g.parts.append( Part() << line );
      break;
    }

    case Skerry::WKBMultiPolygon:
    {
      if ( points.size() < 4 || points.first() != points.last() )
        return 2;
      const Seq ring = toSeq( points );
      GeosPtr newPoly( geosPolygon( Part() << ring ) );
      if ( !geosValid( newPoly.get() ) )
        return 2;
      for ( const Part &part : g.parts )
      {
        GeosPtr existing( geosPolygon( part ) );
        // Demands that the polygons share no point, so a new part that merely touches an existing
        // one along an edge or at a corner is refused too.
        if ( existing && GEOSDisjoint_r( ctx, existing.get(), newPoly.get() ) != 1 )
          return 3;
      }
      g.parts.append( Part() << ring );
      break;
    }

    default:
      return 1;
  }
  return Access::set( *this, g ) ? 0 : 2;
}

int SkrGeometry::addIsland( const QList<SkrPoint> &ring )
{
  return addPart( ring );
}

bool SkrGeometry::deleteRing( int ringNum, int partNum )
{
  Geom g;
  if ( !Access::decode( *this, g ) || !g.isPolygonType() )
    return false;
  if ( partNum < 0 || partNum >= g.parts.size() )
    return false;
  Part &part = g.parts[partNum];
  // Ring 0 is the outer ring and cannot be deleted, as the holes would be left without their
  // polygon.
  if ( ringNum < 1 || ringNum >= part.size() )
    return false;
  part.remove( ringNum );
  return Access::set( *this, g );
}

bool SkrGeometry::deletePart( int partNum )
{
  Geom g;
  if ( !Access::decode( *this, g ) || !g.isMulti() )
    return false;
  // The last part stays, so this does not turn a multi geometry into an empty one.
  if ( partNum < 0 || partNum >= g.parts.size() || g.parts.size() <= 1 )
    return false;
  g.parts.remove( partNum );
  return Access::set( *this, g );
}

int SkrGeometry::translate( double dx, double dy )
{
  Geom g;
  if ( !Access::decode( *this, g ) )
    return 1;
  for ( Part &p : g.parts )
    for ( Seq &s : p )
      for ( Coord &c : s )
      {
        c.x += dx;
        c.y += dy;
      }
  // Adding can overflow to infinity, or dx can be NaN; set() then refuses and the old coordinates
  // remain. z and m are not moved.
  return Access::set( *this, g ) ? 0 : 1;
}

int SkrGeometry::transform( const SkrCoordinateTransform &ct )
{
  Geom g;
  if ( !Access::decode( *this, g ) )
    return 1;
  // The coordinates go out in one flat list and come back in the same order, so the two loops have
  // to walk parts, sequences and points alike; i is the link between them.
  QVector<double> x, y, z;
  for ( const Part &p : g.parts )
    for ( const Seq &s : p )
      for ( const Coord &c : s )
      {
        x << c.x;
        y << c.y;
        z << c.z;
      }
  // a failing point throws before anything is written back: this geometry stays as it was
  ct.transformInPlace( x, y, z );
  int i = 0;
  for ( Part &p : g.parts )
    for ( Seq &s : p )
      for ( Coord &c : s )
      {
        c.x = x[i];
        c.y = y[i];
        // z is passed along for planar geometries too, as 0, but what comes back is kept only
        // where the geometry has a z. m is not touched.
        if ( g.hasZ )
          c.z = z[i];
        ++i;
      }
  return Access::set( *this, g ) ? 0 : 1;
}

bool SkrGeometry::convertToMultiType()
{
  // a line or polygon of parts, in the bytes of its form, is the one part of its multi type as
  // its bytes stand: they are wrapped (an import of many pays no decoding for it)
  if ( mWkb && mWkbSize >= 9 && mWkb[0] == 1 )
  {
    const quint32 code = qFromLittleEndian<quint32>( mWkb + 1 );
    const quint32 flat = ( code & 0x7fffffffu ) % 1000;
    // The count at byte 5, of points or rings, has to be above 0: an empty line or polygon takes
    // the path below and becomes a multi type without parts, not one with an empty part.
    if ( ( flat == 2 || flat == 3 ) && ( code & 0x7fffffffu ) < 4000 && qFromLittleEndian<quint32>( mWkb + 5 ) > 0 )
    {
      const size_t size = mWkbSize + 9;
      unsigned char *wkb = new unsigned char[size];
      wkb[0] = 1;
      // The code of the multi type is 3 higher in each stored spelling: 0x80000003 becomes
      // 0x80000006 and 2002 becomes 2005. A planar line of two points grows from 41 to 50 bytes,
      // by a header of 9, and its old bytes follow unchanged as the one part.
      qToLittleEndian<quint32>( code + 3, wkb + 1 );
      qToLittleEndian<quint32>( 1, wkb + 5 );
      std::memcpy( wkb + 9, mWkb, mWkbSize );
      // fromWkb() takes over the new array and frees the old bytes, which have been copied by
      // then.
      return fromWkb( wkb, size );
    }
  }
  Geom g;
  if ( !Access::decode( *this, g ) )
    return false;
  if ( g.isMulti() )
    return true;
  g.flat = multiTypeOf( g.flat );
  if ( g.parts.size() == 1 && ( ( g.isLineType() && g.parts[0][0].isEmpty() ) || ( g.isPolygonType() && g.parts[0].isEmpty() ) ) )
    g.parts.clear();
  return Access::set( *this, g );
}

bool SkrGeometry::takeZMFrom( const SkrGeometry &source )
{
  Geom g, s;
  if ( !Access::decode( *this, g ) || !Access::decode( source, s ) )
    return false;
  // A source with neither z nor m has nothing to give; the geometry stays as it is, and that
  // counts as success.
  if ( !s.hasZ && !s.hasM )
    return true;
  g.hasZ = g.hasZ || s.hasZ;
  g.hasM = g.hasM || s.hasM;
  // The vertices found on the source take its values, replacing those they had. The others are
  // interpolated between them, and a sequence that nowhere meets the source keeps its own values,
  // which are 0 in a dimension newly gained.
  restoreValues( g, QList<const Geom *>() << &s );
  return Access::set( *this, g );
}

// ---------------------------------------------------------------------------------------
// Split, reshape, difference
// ---------------------------------------------------------------------------------------

int SkrGeometry::splitGeometry( const QList<SkrPoint> &splitLine, QList<SkrGeometry *> &newGeometries, bool topological, QList<SkrPoint> &topologyTestPoints )
{
  Geom g;
  // Result codes: 0 split, 1 the line does not divide the geometry, 2 unusable input or a failed
  // step, 7 an invalid polygon. This geometry keeps one piece of each part, and the others are
  // returned as new geometries.
  if ( !Access::decode( *this, g ) || g.isPointType() )
    return 2;
  if ( splitLine.size() < 2 )
    return 2;
  for ( const SkrPoint &p : splitLine )
  {
    if ( !finitePoint( p ) )
      return 2;
  }
  const Seq line = toSeq( splitLine );
  GEOSContextHandle_t ctx = geosContext();
  // GEOS keeps no m and gives the faces it builds no z of their own: the pieces of a
  // polygon take both from the polygon as it was
  const Geom original = g;
  // Made when the first piece needs it, so splitting without z and m skips the index. It points
  // into original, which stays unchanged while the parts of g are replaced, since writing to g
  // detaches it from the shared data.
  std::unique_ptr<ValueSources> values;

  QList<Coord> testPoints;
  QList<Part> extraParts;
  bool split = false;

  if ( g.isLineType() )
  {
    for ( Part &part : g.parts )
    {
      QList<Coord> cuts;
      const QVector<Seq> pieces = cutLine( part[0], line, cuts );
      testPoints << cuts;
      if ( pieces.size() < 2 )
        continue;
      split = true;
      part[0] = pieces[0];
      for ( int i = 1; i < pieces.size(); ++i )
        extraParts << ( Part() << pieces[i] );
    }
  }
  else
  {
    const GEOSGeometry *whole = geos();
    // Noding and building faces needs rings that do not cross themselves, so an invalid polygon is
    // refused beforehand with a code of its own.
    if ( !geosValid( whole ) )
      return 7;
    GeosPtr cutter( geosLine( line ) );
    if ( !cutter )
      return 2;

    for ( Part &part : g.parts )
    {
      if ( part.isEmpty() )
        continue;
      for ( const Seq &ring : part )
      {
        // Every crossing with a ring is noted, even if the line turns out not to divide the part:
        // a neighbour sharing the boundary may need a vertex there.
        const QList<Hit> hits = findHits( line, ring );
        for ( const Hit &h : hits )
          testPoints << h.point;
      }

      GeosPtr polygon( geosPolygon( part ) );
      if ( !polygon )
        return 2;
      if ( GEOSIntersects_r( ctx, polygon.get(), cutter.get() ) != 1 )
        continue;

      // node the boundary with the split line and build the faces it encloses
      GeosPtr boundary( GEOSBoundary_r( ctx, polygon.get() ) );
      if ( !boundary )
        return 2;
      GeosPtr noded( GEOSUnion_r( ctx, boundary.get(), cutter.get() ) );
      if ( !noded )
        return 2;
      const GEOSGeometry *input[1] = { noded.get() };
      GeosPtr faces( GEOSPolygonize_r( ctx, input, 1 ) );
      if ( !faces )
        return 2;

      QList<Part> kept;
      QList<double> areas;
      const int n = GEOSGetNumGeometries_r( ctx, faces.get() );
      for ( int i = 0; i < n; ++i )
      {
        const GEOSGeometry *face = GEOSGetGeometryN_r( ctx, faces.get(), i );
        // The faces also include the areas of holes, whose rings are closed loops like any other.
        // A point inside the face tells them apart: the polygon does not contain it when the face
        // is a hole.
        GeosPtr inside( face ? GEOSPointOnSurface_r( ctx, face ) : nullptr );
        if ( !inside || GEOSContains_r( ctx, polygon.get(), inside.get() ) != 1 )
          continue;
        Part p;
        if ( !partFromGeos( ctx, face, p ) || p.isEmpty() )
          continue;
        if ( g.hasZ || g.hasM )
        {
          if ( !values )
            values.reset( new ValueSources( QList<const Geom *>() << &original ) );
          Geom piece;
          piece.flat = Skerry::WKBPolygon;
          piece.hasZ = g.hasZ;
          piece.hasM = g.hasM;
          piece.parts << p;
          restoreValues( piece, *values );
          p = piece.parts.first();
        }
        double area = 0;
        GEOSArea_r( ctx, face, &area );
        kept << p;
        areas << area;
      }
      // Fewer than two faces means the line enters without leaving, or runs along the edge; the
      // part stays as it was.
      if ( kept.size() < 2 )
        continue;

      split = true;
      // The largest face stays in this geometry and the others move out. The strict comparison
      // keeps the first of equal ones.
      int largest = 0;
      for ( int i = 1; i < kept.size(); ++i )
      {
        if ( areas[i] > areas[largest] )
          largest = i;
      }
      part = kept[largest];
      for ( int i = 0; i < kept.size(); ++i )
      {
        if ( i != largest )
          extraParts << kept[i];
      }
    }
  }

  // Filled in before the test for a split, so the points are handed over even when the result is
  // 1. The list is appended to, not replaced.
  if ( topological )
  {
    QList<Coord> unique;
    for ( const Coord &c : testPoints )
    {
      bool seen = false;
      for ( const Coord &u : unique )
        seen = seen || samePlace( u, c );
      if ( !seen )
        unique << c;
    }
    for ( const Coord &c : unique )
      topologyTestPoints << SkrPoint( c.x, c.y );
  }

  if ( !split )
    return 1;

  QList<SkrGeometry *> made;
  for ( const Part &p : extraParts )
  {
    Geom piece;
    // Pieces have the type of this geometry, so the piece of a multi-polygon is a multi-polygon
    // with one part.
    piece.flat = g.flat;
    piece.hasZ = g.hasZ;
    piece.hasM = g.hasM;
    piece.parts.append( p );
    SkrGeometry *geometry = Access::make( piece );
    // All pieces are built before this geometry changes. If one cannot be made, those before it
    // are deleted and neither the caller's list nor this geometry has been touched.
    if ( !geometry )
    {
      qDeleteAll( made );
      return 2;
    }
    made << geometry;
  }
  if ( !Access::set( *this, g ) )
  {
    qDeleteAll( made );
    return 2;
  }
  // From here on the caller owns the new geometries.
  newGeometries << made;
  return 0;
}

int SkrGeometry::reshapeGeometry( const QList<SkrPoint> &reshapeWithLine )
{
  Geom g;
  // Result codes: 0 reshaped, 1 null or of a point type, 2 unusable line, 3 nothing changed or the
  // outcome is not acceptable.
  if ( !Access::decode( *this, g ) || g.isPointType() )
    return 1;
  if ( reshapeWithLine.size() < 2 )
    return 2;
  for ( const SkrPoint &p : reshapeWithLine )
  {
    if ( !finitePoint( p ) )
      return 2;
  }
  const Seq line = toSeq( reshapeWithLine );

  bool changed = false;
  // The line is tried on each line or ring by itself, holes included, so one call may reshape
  // several of them.
  for ( Part &part : g.parts )
  {
    for ( Seq &s : part )
    {
      Seq result;
      if ( reshapeSeq( s, g.isPolygonType(), line, result ) )
      {
        s = result;
        changed = true;
      }
    }
  }
  if ( !changed )
    return 3;

  // The outcome is checked on the decoded copy before it is stored. Polygons have to be valid; for
  // lines it is enough that GEOS can hold them, since a line may cross itself.
  GeosPtr check( toGeos( g ) );
  if ( !check || ( g.isPolygonType() && !geosValid( check.get() ) ) )
    return 3;
  return Access::set( *this, g ) ? 0 : 3;
}

int SkrGeometry::makeDifference( const SkrGeometry *other )
{
  if ( !other )
    return 1;
  const GEOSGeometry *a = geos();
  const GEOSGeometry *b = other->geos();
  if ( !a || !b )
    return 1;
  GEOSContextHandle_t ctx = geosContext();
  // 2 means the test failed. 0 means the two have no common point, so there is nothing to remove
  // and the geometry stays exactly as it is, with success.
  const char meets = GEOSIntersects_r( ctx, a, b );
  if ( meets == 2 )
    return 1;
  if ( meets == 0 )
    return 0;

  Geom self;
  if ( !Access::decode( *this, self ) )
    return 1;
  GeosPtr diff( GEOSDifference_r( ctx, a, b ) );
  Geom r;
  if ( !diff || !fromGeos( diff.get(), r, true ) )
    return 1;

  // A result of another kind than this geometry cannot take its place and counts as a failure.
  const Skerry::WkbType single = self.singleType();
  if ( r.singleType() != single )
    return 1;

  // empty single results come back as an empty multi; shape the result like this geometry
  if ( self.isMulti() && !r.isMulti() )
  {
    // A multi geometry stays one even if a single piece is left; if nothing is left it has no
    // parts.
    r.flat = self.flat;
    if ( ( single == Skerry::WKBPolygon && r.parts[0].isEmpty() ) || ( single == Skerry::WKBLineString && r.parts[0][0].isEmpty() ) )
      r.parts.clear();
  }
  else if ( !self.isMulti() && r.isMulti() )
  {
    // A single type cannot hold several pieces, so a polygon cut in two is reported as 2 and left
    // unchanged.
    if ( r.parts.size() > 1 )
      return 2;
    r.flat = single;
    // Nothing left of a single line or polygon is stored as its empty form. A point has none,
    // which gives 2 as well.
    if ( r.parts.isEmpty() )
    {
      if ( single == Skerry::WKBPoint )
        return 2;
      r.parts.append( single == Skerry::WKBLineString ? ( Part() << Seq() ) : Part() );
    }
  }
  // The dimensions are those of this geometry, so subtracting something with z does not add
  // heights to one that had none.
  r.hasZ = self.hasZ;
  r.hasM = self.hasM;
  if ( r.hasZ || r.hasM )
  {
    // this geometry's vertices keep their values; new ones on the other's boundary get
    // them from this geometry's segments they lie on, or along their ring
    Geom cutter;
    QList<const Geom *> sources;
    sources << &self;
    if ( Access::decode( *other, cutter ) )
      sources << &cutter;
    restoreValues( r, sources );
  }
  return Access::set( *this, r ) ? 0 : 1;
}

namespace
{
  // A function shared by the whole process that supplies the polygons to keep clear of. It is
  // atomic because it may be set on one thread while geometries are edited on another.
  std::atomic<SkrGeometry::AvoidIntersectionsSource> sAvoidIntersectionsSource { nullptr };
}

void SkrGeometry::setAvoidIntersectionsSource( AvoidIntersectionsSource source )
{
  sAvoidIntersectionsSource = source;
}

int SkrGeometry::avoidIntersections( const QList<SkrGeometry> &obstacles )
{
  // Result codes: 0 done, 1 not a polygon, 2 an obstacle would cut a single polygon into several,
  // 3 a removal failed. Obstacles are taken away one after the other, and those that are null or
  // no polygons are skipped.
  if ( isNull() || type() != Skerry::Polygon )
    return 1;

  // work on a copy: a refused removal leaves this geometry as it was
  SkrGeometry result( *this );
  for ( const SkrGeometry &obstacle : obstacles )
  {
    if ( obstacle.isNull() || obstacle.type() != Skerry::Polygon )
      continue;
    const int code = result.makeDifference( &obstacle );
    if ( code == 2 )
      return 2;
    if ( code != 0 )
      return 3;
  }
  *this = std::move( result );
  return 0;
}

int SkrGeometry::avoidIntersections( const SkrCoordinateReferenceSystem &crs, const QMap<QString, QSet<SkrFeatureId> > &ignoreFeatures )
{
  if ( isNull() || type() != Skerry::Polygon )
    return 1;
  // Read once into a local variable, so the pointer tested is the one called even if another
  // thread replaces it in between. Without a source there is nothing to avoid, which counts as
  // success.
  const AvoidIntersectionsSource source = sAvoidIntersectionsSource;
  if ( !source )
    return 0;
  QList<SkrGeometry> obstacles;
  if ( !source( boundingBox(), crs, ignoreFeatures, obstacles ) )
    return 3;
  return avoidIntersections( obstacles );
}

int SkrGeometry::avoidIntersections()
{
  return avoidIntersections( SkrCoordinateReferenceSystem() );
}

// ---------------------------------------------------------------------------------------
// Measurement and predicates
// ---------------------------------------------------------------------------------------

namespace
{
  /**
   * The bounds of x and y of the points of \a wkb (\a size bytes of the form geometries are
   * held in: little-endian, a point, line string, polygon or a collection of one of them, z by
   * the bit of the type or m by ISO's codes) into \a box (x, y least, then greatest); all 0 for
   * one of no points. False for other bytes, or a coordinate that is no number.
   */
  bool heldWkbBounds( const unsigned char *wkb, size_t size, double box[4] )
  {
    // Walks the bytes with one pointer shared by the lambdas: each checks what is left, reads and
    // moves on. On false the box may be partly written, so the caller must not use it.
    const unsigned char *at = wkb;
    const unsigned char *end = wkb + size;
    bool first = true;
    auto header = [&]( quint32 &type )
    {
      if ( end - at < 5 || at[0] != 1 )
        return false;
      type = qFromLittleEndian<quint32>( at + 1 );
      at += 5;
      return true;
    };
    auto count = [&]( quint32 &n )
    {
      if ( end - at < 4 )
        return false;
      n = qFromLittleEndian<quint32>( at );
      at += 4;
      return true;
    };
    quint32 type = 0;
    if ( !header( type ) )
      return false;
    bool z = type & 0x80000000u;
    bool m = false;
    type &= ~0x80000000u;
    if ( !z && type > 2000 && type < 4000 )
    {
      m = true;
      z = type > 3000;
      type %= 1000;
    }
    if ( type < 1 || type > 6 )
      return false;
    const size_t stride = 16 + ( z ? 8 : 0 ) + ( m ? 8 : 0 );
    auto points = [&]( quint32 n )
    {
      // Dividing the bytes left by the stride avoids an overflow in n * stride.
      if ( size_t( end - at ) / stride < n )
        return false;
      for ( quint32 i = 0; i < n; ++i, at += stride )
      {
        double x = 0;
        double y = 0;
        std::memcpy( &x, at, sizeof x );
        std::memcpy( &y, at + 8, sizeof y );
        if ( !std::isfinite( x ) || !std::isfinite( y ) )
          return false;
        // The first point sets the box. Starting from the zeros would draw the origin into the
        // bounds of a geometry that lies far from it.
        if ( first )
        {
          box[0] = box[2] = x;
          box[1] = box[3] = y;
          first = false;
          continue;
        }
        box[0] = std::min( box[0], x );
        box[1] = std::min( box[1], y );
        box[2] = std::max( box[2], x );
        box[3] = std::max( box[3], y );
      }
      return true;
    };
    auto single = [&]( quint32 kind )
    {
      quint32 n = 0;
      if ( kind == 1 )
        return points( 1 );
      if ( kind == 2 )
        return count( n ) && points( n );
      quint32 rings = 0;
      if ( !count( rings ) )
        return false;
      for ( quint32 r = 0; r < rings; ++r )
      {
        if ( !count( n ) || !points( n ) )
          return false;
      }
      return true;
    };
    box[0] = box[1] = box[2] = box[3] = 0;
    if ( type <= 3 )
      return single( type ) && at == end;
    quint32 parts = 0;
    if ( !count( parts ) )
      return false;
    for ( quint32 p = 0; p < parts; ++p )
    {
      quint32 part = 0;
      // The part's own type is read but not compared, as the stored form guarantees that parts
      // match their parent; kind and stride come from the outer header.
      if ( !header( part ) || !single( type - 3 ) )
        return false;
    }
    return at == end;
  }
}

SkrRectangle SkrGeometry::boundingBox() const
{
  // read where the coordinates lie in the bytes held: no decoding
  double box[4];
  // Falls back to decoding when the direct walk gives up. A null geometry and one without points
  // both end with a rectangle of zeros.
  if ( mWkb && heldWkbBounds( mWkb, mWkbSize, box ) )
    return SkrRectangle( box[0], box[1], box[2], box[3] );
  Geom g;
  if ( !Access::decode( *this, g ) )
    return SkrRectangle( 0, 0, 0, 0 );
  bool first = true;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  for ( const Part &p : g.parts )
    for ( const Seq &s : p )
      for ( const Coord &c : s )
      {
        if ( first )
        {
          xmin = xmax = c.x;
          ymin = ymax = c.y;
          first = false;
        }
        else
        {
          xmin = std::min( xmin, c.x );
          xmax = std::max( xmax, c.x );
          ymin = std::min( ymin, c.y );
          ymax = std::max( ymax, c.y );
        }
      }
  return SkrRectangle( xmin, ymin, xmax, ymax );
}

namespace
{
  typedef char ( *GeosPredicate )( GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry * );

  // Common path of the predicates between two geometries. A missing GEOS form on either side and
  // an error inside GEOS (result 2) give false, so false from disjoint() does not prove that the
  // two meet.
  bool relate( const SkrGeometry *a, const SkrGeometry *b, GeosPredicate predicate )
  {
    if ( !b )
      return false;
    const GEOSGeometry *ga = Access::geos( *a );
    const GEOSGeometry *gb = Access::geos( *b );
    if ( !ga || !gb )
      return false;
    return predicate( geosContext(), ga, gb ) == 1;
  }
}

bool SkrGeometry::intersects( const SkrRectangle &r ) const
{
  const GEOSGeometry *g = geos();
  if ( !g || !r.isFinite() )
    return false;
  const double x1 = r.xMinimum(), y1 = r.yMinimum(), x2 = r.xMaximum(), y2 = r.yMaximum();
  GeosPtr other;
  // GEOS needs a shape with the right dimension: a rectangle without width and height becomes a
  // point, one lacking either becomes the line between its two corners, and others a polygon. A
  // polygon without area would be invalid.
  if ( x1 == x2 && y1 == y2 )
  {
    other.reset( geosPoint( x1, y1 ) );
  }
  else if ( x1 == x2 || y1 == y2 )
  {
    Seq s;
    s << toCoord( SkrPoint( x1, y1 ) ) << toCoord( SkrPoint( x2, y2 ) );
    other.reset( geosLine( s ) );
  }
  else
  {
    std::unique_ptr<SkrGeometry> rect( fromRect( r ) );
    if ( !rect )
      return false;
    return relate( this, rect.get(), GEOSIntersects_r );
  }
  return other && GEOSIntersects_r( geosContext(), g, other.get() ) == 1;
}

bool SkrGeometry::intersects( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSIntersects_r );
}

bool SkrGeometry::contains( const SkrPoint *p ) const
{
  // A point on the boundary of a polygon is not contained, following GEOS; intersects() counts it.
  if ( !p || !finitePoint( *p ) )
    return false;
  const GEOSGeometry *g = geos();
  GeosPtr point( geosPoint( p->x(), p->y() ) );
  return g && point && GEOSContains_r( geosContext(), g, point.get() ) == 1;
}

bool SkrGeometry::contains( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSContains_r );
}

bool SkrGeometry::disjoint( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSDisjoint_r );
}

bool SkrGeometry::equals( const SkrGeometry *geometry ) const
{
  // Compares the shapes as sets of points, so a different start vertex, direction or extra
  // vertices along an edge do not matter. z and m are not compared.
  return relate( this, geometry, GEOSEquals_r );
}

bool SkrGeometry::touches( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSTouches_r );
}

bool SkrGeometry::overlaps( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSOverlaps_r );
}

bool SkrGeometry::within( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSWithin_r );
}

bool SkrGeometry::crosses( const SkrGeometry *geometry ) const
{
  return relate( this, geometry, GEOSCrosses_r );
}

bool SkrGeometry::isGeosEqual( const SkrGeometry &other ) const
{
  return relate( this, &other, GEOSEquals_r );
}

double SkrGeometry::distance( const SkrGeometry &geom ) const
{
  const GEOSGeometry *a = geos();
  const GEOSGeometry *b = geom.geos();
  double d = -1.0;
  // -1 stands for no answer, because a geometry is null or GEOS failed. The distance itself is
  // planar, in the units of the coordinates.
  if ( !a || !b || GEOSDistance_r( geosContext(), a, b, &d ) != 1 )
    return -1.0;
  return d;
}

double SkrGeometry::area() const
{
  // Planar, with the area of holes taken off; 0 for points and lines, and -1 for a null geometry.
  const GEOSGeometry *g = geos();
  double a = -1.0;
  if ( !g || GEOSArea_r( geosContext(), g, &a ) != 1 )
    return -1.0;
  return a;
}

double SkrGeometry::length() const
{
  const GEOSGeometry *g = geos();
  double l = -1.0;
  if ( !g || GEOSLength_r( geosContext(), g, &l ) != 1 )
    return -1.0;
  return l;
}

bool SkrGeometry::isGeosValid() const
{
  return geosValid( geos() );
}

bool SkrGeometry::isGeosEmpty() const
{
  const GEOSGeometry *g = geos();
  // A null geometry gives false, so this does not replace isNull().
  return g && GEOSisEmpty_r( geosContext(), g ) == 1;
}

// ---------------------------------------------------------------------------------------
// Geometries made from this one
// ---------------------------------------------------------------------------------------

SkrGeometry *SkrGeometry::buffer( double distance, int segments ) const
{
  const GEOSGeometry *g = geos();
  if ( !g || !std::isfinite( distance ) )
    return nullptr;
  // At least one segment to a quarter circle, whatever is passed. The result is a new outline, so
  // no z and m are looked up from this geometry.
  return Access::fromGeosResult( GEOSBuffer_r( geosContext(), g, distance, std::max( 1, segments ) ) );
}

SkrGeometry *SkrGeometry::simplify( double tolerance ) const
{
  const GEOSGeometry *g = geos();
  if ( !g || !std::isfinite( tolerance ) )
    return nullptr;
  // the vertices kept are this geometry's own: they keep their z and m
  return Access::fromGeosResult( GEOSTopologyPreserveSimplify_r( geosContext(), g, tolerance ), QList<const SkrGeometry *>() << this );
}

SkrGeometry *SkrGeometry::centroid() const
{
  const GEOSGeometry *g = geos();
  if ( !g )
    return nullptr;
  // The centroid is a computed place that need not be a vertex or lie on an edge, so no values are
  // taken from this geometry.
  return Access::fromGeosResult( GEOSGetCentroid_r( geosContext(), g ) );
}

SkrGeometry *SkrGeometry::convexHull() const
{
  const GEOSGeometry *g = geos();
  if ( !g )
    return nullptr;
  return Access::fromGeosResult( GEOSConvexHull_r( geosContext(), g ) );
}

SkrGeometry *SkrGeometry::intersection( const SkrGeometry *geometry ) const
{
  return Access::overlay( *this, geometry, GEOSIntersection_r );
}

SkrGeometry *SkrGeometry::combine( const SkrGeometry *geometry ) const
{
  // The one overlay with line merging: two lines that meet end to end come back as a single line.
  return Access::overlay( *this, geometry, GEOSUnion_r, true );
}

SkrGeometry *SkrGeometry::difference( const SkrGeometry *geometry ) const
{
  return Access::overlay( *this, geometry, GEOSDifference_r );
}

SkrGeometry *SkrGeometry::symDifference( const SkrGeometry *geometry ) const
{
  return Access::overlay( *this, geometry, GEOSSymDifference_r );
}

// ---------------------------------------------------------------------------------------
// Access as points and lists
// ---------------------------------------------------------------------------------------

SkrPoint SkrGeometry::asPoint() const
{
  Geom g;
  // Needs the single type: a multi-point with one point also gives (0, 0). The same strictness
  // holds for the functions below, which return an empty list for any other type.
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBPoint )
    return SkrPoint( 0, 0 );
  return SkrPoint( g.parts[0][0][0].x, g.parts[0][0][0].y );
}

SkrPolyline SkrGeometry::asPolyline() const
{
  Geom g;
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBLineString )
    return SkrPolyline();
  return toPolyline( g.parts[0][0] );
}

SkrPolygon SkrGeometry::asPolygon() const
{
  Geom g;
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBPolygon )
    return SkrPolygon();
  return toPolygon( g.parts[0] );
}

SkrMultiPoint SkrGeometry::asMultiPoint() const
{
  Geom g;
  SkrMultiPoint points;
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBMultiPoint )
    return points;
  // p[0][0] is there because a decoded point part has exactly one sequence with one coordinate.
  for ( const Part &p : g.parts )
    points << SkrPoint( p[0][0].x, p[0][0].y );
  return points;
}

SkrMultiPolyline SkrGeometry::asMultiPolyline() const
{
  Geom g;
  SkrMultiPolyline lines;
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBMultiLineString )
    return lines;
  for ( const Part &p : g.parts )
    lines << toPolyline( p[0] );
  return lines;
}

SkrMultiPolygon SkrGeometry::asMultiPolygon() const
{
  Geom g;
  SkrMultiPolygon polygons;
  if ( !Access::decode( *this, g ) || g.flat != Skerry::WKBMultiPolygon )
    return polygons;
  for ( const Part &p : g.parts )
    polygons << toPolygon( p );
  return polygons;
}

QList<SkrGeometry *> SkrGeometry::asGeometryCollection() const
{
  QList<SkrGeometry *> list;
  Geom g;
  if ( !Access::decode( *this, g ) )
    return list;
  // One new geometry of the single type for each part, with the same z and m; a single geometry
  // gives a list of one. The caller owns the geometries.
  for ( const Part &p : g.parts )
  {
    Geom single;
    single.flat = g.singleType();
    single.hasZ = g.hasZ;
    single.hasM = g.hasM;
    single.parts.append( p );
    if ( SkrGeometry *geometry = Access::make( single ) )
      list << geometry;
  }
  return list;
}

void SkrGeometry::validateGeometry( QList<Error> &errors ) const
{
  SkrGeometryValidator::validateGeometry( this, errors );
}
