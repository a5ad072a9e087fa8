#ifndef SKRDOUGLASPEUCKER_H
#define SKRDOUGLASPEUCKER_H

#include <QList>

#include "skrpoint.h"

class SkrFeature;

/**
 * Douglas–Peucker reduction of vertex lists, used by the simplify tool.
 *
 * The first and the last vertex are always kept; a vertex stays when it is farther than the
 * tolerance from the segment between the vertices kept around it. A vertex before the
 * segment's start counts with its distance to the start, one beyond its end with its
 * distance to the end. For a closed ring (first and last vertex equal) the distance is the
 * one to the ring's start. The reduction runs on an explicit stack, so long lines cannot
 * exhaust the call stack.
 */
class SkrDouglasPeucker
{
  public:
    /**
     * The vertices of \a points that the reduction with \a tolerance keeps, in their order.
     * A negative tolerance returns the points unchanged; an empty list gives an empty list.
     */
    static QList<SkrPoint> reducePoints( const QList<SkrPoint> &points, double tolerance );

    /**
     * Replaces \a feature's line by its reduction. False, feature untouched, when its
     * geometry is not a single line.
     */
    static bool reduceLine( SkrFeature &feature, double tolerance );

    /**
     * Replaces \a feature's polygon by a polygon of one ring, the reduction of its exterior
     * ring. False, feature untouched, when its geometry is not a single polygon.
     */
    static bool reducePolygon( SkrFeature &feature, double tolerance );
};

#endif // SKRDOUGLASPEUCKER_H
