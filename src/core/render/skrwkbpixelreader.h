#ifndef SKRWKBPIXELREADER_H
#define SKRWKBPIXELREADER_H

#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <limits>

#include "skerry.h"
#include "skerry_core_export.h"

class SkrCoordinateTransform;
class SkrMapToPixel;

/**
 * Bounds-checked reader of little-endian WKB for the drawing loops: reads a geometry's
 * header and counts, and its points straight into output pixels, without building any
 * geometry objects. Short or big-endian data clears ok() and the reading stops.
 */
class SKERRY_CORE_EXPORT SkrWkbPixelReader
{
  public:
    //! Pixel bounds of the points read for a feature.
    struct PixelBounds
    {
      double xmin = std::numeric_limits<double>::max();
      double ymin = std::numeric_limits<double>::max();
      double xmax = -std::numeric_limits<double>::max();
      double ymax = -std::numeric_limits<double>::max();

      bool isEmpty() const { return xmin > xmax; }
      //! Under a pixel in both directions.
      bool isTiny() const { return xmax - xmin < 1.0 && ymax - ymin < 1.0; }
      QPointF center() const { return QPointF( ( xmin + xmax ) / 2, ( ymin + ymax ) / 2 ); }
      //! The bounds as a rectangle; degenerate boxes still intersect.
      QRectF rect() const
      {
        return QRectF( QPointF( xmin, ymin ), QPointF( std::max( xmax, xmin + 1e-9 ), std::max( ymax, ymin + 1e-9 ) ) );
      }
    };

    enum class Result
    {
      Ok,
      ShortData,
      TransformFailed
    };

    SkrWkbPixelReader( const unsigned char *wkb, size_t size )
      : mPos( wkb )
      , mEnd( wkb ? wkb + size : wkb )
    {
    }

    //! False once the data ran short or was not little-endian.
    bool ok() const { return mOk; }

    quint32 readUInt()
    {
      if ( !has( 4 ) )
      {
        mOk = false;
        return 0;
      }
      quint32 v;
      std::memcpy( &v, mPos, 4 );
      mPos += 4;
      return v;
    }

    //! Reads the byte order and type of a geometry; false for big-endian or short data.
    bool readHeader( int &flatType, int &dims );

    //! Reads one point of \a dims doubles as it is stored; false when the data runs short.
    bool readPoint( int dims, double &x, double &y )
    {
      if ( !hasPoints( 1, dims ) )
        return false;
      double xy[2];
      std::memcpy( xy, mPos, 16 );
      mPos += static_cast<size_t>( dims ) * 8;
      x = xy[0];
      y = xy[1];
      return true;
    }

    /**
     * Reads \a n points of \a dims doubles and writes them as output pixels into \a out,
     * growing \a bounds: the layer-to-map transform \a ct (null: none), then \a mtp. Points
     * that are not finite afterwards are dropped. \a x and \a y are scratch space for the
     * coordinate transform.
     */
    Result readPixels( quint32 n, int dims, const SkrCoordinateTransform *ct, const SkrMapToPixel &mtp,
                       QPolygonF &out, PixelBounds &bounds, QVector<double> &x, QVector<double> &y );

    /**
     * Reads the parts of a geometry of \a flatType (its header read, with \a dims doubles
     * a point): \a point, \a line or \a polygon is called with the dimension of each part,
     * which reads it. A multi-geometry stops at a part of another type and when \a stopped()
     * says so.
     */
    template <typename PointFn, typename LineFn, typename PolygonFn, typename StoppedFn>
    void readParts( int flatType, int dims, PointFn point, LineFn line, PolygonFn polygon, StoppedFn stopped )
    {
      switch ( flatType )
      {
        case Skerry::WKBPoint:
          point( dims );
          return;
        case Skerry::WKBLineString:
          line( dims );
          return;
        case Skerry::WKBPolygon:
          polygon( dims );
          return;
        case Skerry::WKBMultiPoint:
        case Skerry::WKBMultiLineString:
        case Skerry::WKBMultiPolygon:
        {
          const int single = flatType == Skerry::WKBMultiPoint ? Skerry::WKBPoint
                             : flatType == Skerry::WKBMultiLineString ? Skerry::WKBLineString : Skerry::WKBPolygon;
          const quint32 parts = readUInt();
          for ( quint32 i = 0; i < parts && mOk; ++i )
          {
            int partType = 0;
            int partDims = 2;
            if ( !readHeader( partType, partDims ) || partType != single )
              return;
            if ( single == Skerry::WKBPoint )
              point( partDims );
            else if ( single == Skerry::WKBLineString )
              line( partDims );
            else
              polygon( partDims );
            if ( stopped() )
              return;
          }
          return;
        }
        default:
          return;
      }
    }

    //! Sutherland-Hodgman clipping of a ring against \a r.
    static QPolygonF clipRing( const QPolygonF &ring, const QRectF &r );

    //! Liang-Barsky clipping of a line against \a r: the visible runs.
    static QList<QPolygonF> clipLine( const QPolygonF &line, const QRectF &r );

  private:
    bool has( size_t n ) const { return mOk && static_cast<size_t>( mEnd - mPos ) >= n; }

    //! Whether \a n points of \a dims doubles follow; clears ok when they do not.
    bool hasPoints( quint32 n, int dims )
    {
      const size_t stride = static_cast<size_t>( dims ) * 8;
      if ( !mOk || ( n > 0 && ( static_cast<size_t>( mEnd - mPos ) / stride ) < n ) )
      {
        mOk = false;
        return false;
      }
      return true;
    }

    const unsigned char *mPos;
    const unsigned char *mEnd;
    bool mOk = true;
};

#endif // SKRWKBPIXELREADER_H
