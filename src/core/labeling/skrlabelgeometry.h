#ifndef SKRLABELGEOMETRY_H
#define SKRLABELGEOMETRY_H

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include "skerry.h"
#include "skerry_core_export.h"

class SkrCoordinateTransform;
class SkrGeometry;

/**
 * Plane geometry that labels need: a feature's geometry split into parts in map
 * coordinates, lengths and points along lines, point-in-polygon and distance tests, the
 * point of a polygon farthest from its boundary, and clipping to the map extent.
 *
 * Coordinates are map units; angles are radians, counter-clockwise from the x axis.
 * Polygons are lists of rings, the exterior first; the tests use the even-odd rule.
 */
class SKERRY_CORE_EXPORT SkrLabelGeometry
{
  public:
    //! One part of a feature: a point (one ring of one point), a line (one ring) or a polygon.
    struct Part
    {
      Skerry::GeometryType type = Skerry::UnknownGeometry;
      QVector<QPolygonF> rings;
    };

    /**
     * Splits \a geometry into its parts, transformed by \a ct (null: none). False for a
     * geometry that cannot be read, or when the transform fails.
     */
    static bool parts( const SkrGeometry &geometry, const SkrCoordinateTransform *ct, QVector<Part> &out );

    //! Length of the polyline \a line.
    static double length( const QPolygonF &line );
    //! The point at \a distance along \a line (clamped to its ends); \a angle gets the segment's direction.
    static QPointF pointAlong( const QPolygonF &line, double distance, double *angle = nullptr );
    //! Signed area of the ring \a ring (positive counter-clockwise).
    static double signedArea( const QPolygonF &ring );
    //! Area of a polygon: the exterior minus the holes.
    static double area( const QVector<QPolygonF> &rings );
    //! Whether \a p lies inside the polygon \a rings (even-odd).
    static bool contains( const QVector<QPolygonF> &rings, const QPointF &p );
    //! Distance from \a p to the nearest edge of \a rings.
    static double distanceToBoundary( const QVector<QPolygonF> &rings, const QPointF &p );
    /**
     * The point inside the polygon \a rings farthest from its boundary, found to within
     * \a precision; \a distance gets that distance. The centre of the bounding box for a
     * polygon without area.
     */
    static QPointF poleOfInaccessibility( const QVector<QPolygonF> &rings, double precision, double *distance = nullptr );
    //! The area-weighted centroid of the exterior ring of \a rings.
    static QPointF centroid( const QVector<QPolygonF> &rings );

    //! The ring \a ring clipped to \a rect (may come back with fewer than three points).
    static QPolygonF clipRing( const QPolygonF &ring, const QRectF &rect );
    //! The pieces of the polyline \a line inside \a rect.
    static QVector<QPolygonF> clipLine( const QPolygonF &line, const QRectF &rect );
};

Q_DECLARE_TYPEINFO( SkrLabelGeometry::Part, Q_MOVABLE_TYPE );

#endif // SKRLABELGEOMETRY_H
