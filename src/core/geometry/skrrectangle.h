#ifndef SKRRECTANGLE_H
#define SKRRECTANGLE_H

#include <QRectF>
#include <QString>

#include "skrpoint.h"
#include "skerry_core_export.h"

//! An axis-aligned rectangle (an extent) given by its minimum and maximum x and y.
class SKERRY_CORE_EXPORT SkrRectangle
{
  public:
    SkrRectangle( double xmin = 0, double ymin = 0, double xmax = 0, double ymax = 0 );
    //! The rectangle spanned by two corners, normalised.
    SkrRectangle( const SkrPoint &p1, const SkrPoint &p2 );
    explicit SkrRectangle( const QRectF &rect );

    void set( const SkrPoint &p1, const SkrPoint &p2 );
    void set( double xmin, double ymin, double xmax, double ymax );
    void setXMinimum( double x ) { mXmin = x; }
    void setXMaximum( double x ) { mXmax = x; }
    void setYMinimum( double y ) { mYmin = y; }
    void setYMaximum( double y ) { mYmax = y; }
    //! Makes the rectangle the "empty" start value for combineExtentWith().
    void setMinimal();

    double xMinimum() const { return mXmin; }
    double xMaximum() const { return mXmax; }
    double yMinimum() const { return mYmin; }
    double yMaximum() const { return mYmax; }

    //! Swaps min and max where they are the wrong way round.
    void normalize();
    double width() const { return mXmax - mXmin; }
    double height() const { return mYmax - mYmin; }
    SkrPoint center() const { return SkrPoint( mXmin + width() / 2.0, mYmin + height() / 2.0 ); }

    //! Scales about \a c (the centre when null).
    void scale( double scaleFactor, const SkrPoint *c = nullptr );
    //! Grows by \a scaleFactor about \a c (the centre when null), keeping the centre.
    void expand( double scaleFactor, const SkrPoint *c = nullptr );

    //! Intersection with \a rect; an empty rectangle when they don't meet or \a rect is null.
    SkrRectangle intersect( const SkrRectangle *rect ) const;
    bool intersects( const SkrRectangle &rect ) const;
    bool contains( const SkrRectangle &rect ) const;
    bool contains( const SkrPoint &p ) const;
    //! Grows to include \a rect (ignored when null).
    void combineExtentWith( const SkrRectangle *rect );
    void combineExtentWith( const SkrRectangle &rect ) { combineExtentWith( &rect ); }
    void combineExtentWith( double x, double y );

    //! True when max is less than or equal to min in either direction.
    bool isEmpty() const;
    //! True when any coordinate is infinite or NaN.
    bool isFinite() const;

    //! "x1 y1, x2 y2" as used inside a WKT polygon ring's corners.
    QString asWktCoordinates() const;
    //! "POLYGON((...))" of the four corners.
    QString asWktPolygon() const;
    //! "xmin,ymin : xmax,ymax"; automatic precision chooses the decimals from the size.
    QString toString( bool automaticPrecision = false ) const;
    QString toString( int precision ) const;
    //! The corners as a WKT-style coordinate list "x1 y1, x2 y1, ...".
    QString asPolygon() const;

    //! Flips x and y.
    void invert();
    //! Grows to include \a rect.
    void unionRect( const SkrRectangle &rect );

    QRectF toRectF() const { return QRectF( mXmin, mYmin, width(), height() ); }

    bool operator==( const SkrRectangle &r ) const;
    bool operator!=( const SkrRectangle &r ) const { return !( *this == r ); }

  private:
    double mXmin;
    double mYmin;
    double mXmax;
    double mYmax;
};

#endif
