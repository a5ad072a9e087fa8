#ifndef SKRLABELCANDIDATEGENERATOR_H
#define SKRLABELCANDIDATEGENERATOR_H

#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include "skrlabelcandidate.h"
#include "skerry_core_export.h"

class SkrLabelFeature;

/**
 * Makes the places where a feature's label could go, each with a cost (lower is better):
 * - points: positions around the point (preferring above and to the right) or one over it;
 * - lines: boxes parallel to the line above, on or below it, text following the line
 *   (curved, kept upright and refused where the line bends too sharply), or horizontal
 *   boxes centred on it, spread along the line with the middle preferred;
 * - polygons: a point inside the polygon (the one farthest from its outline, not a
 *   centroid that may lie outside), positions around that point, horizontal or turned
 *   boxes that fit inside, or boxes along the outline.
 * Only candidates inside the map extent are made.
 */
class SKERRY_CORE_EXPORT SkrLabelCandidateGenerator
{
  public:
    /**
     * \a extent is the map extent (map units); \a pointCount, \a lineCount and
     * \a polygonCount are the engine's numbers of candidates per feature kind; \a mapUnitsPerPixel
     * the map's resolution (for the characters of curved text).
     */
    SkrLabelCandidateGenerator( const QRectF &extent, int pointCount, int lineCount, int polygonCount, double mapUnitsPerPixel );

    //! Appends the candidates of \a feature (index \a featureIndex) to \a out.
    void generate( const SkrLabelFeature &feature, int featureIndex, QVector<SkrLabelCandidate> &out ) const;

    //! The extent the candidates must lie in.
    const QRectF &extent() const { return mExtent; }

  private:
    void around( const SkrLabelFeature &f, int fi, const QPointF &p, double radius, int count, double baseCost, QVector<SkrLabelCandidate> &out ) const;
    void parallel( const SkrLabelFeature &f, int fi, const QPolygonF &line, bool closed, QVector<SkrLabelCandidate> &out ) const;
    void curved( const SkrLabelFeature &f, int fi, const QPolygonF &line, QVector<SkrLabelCandidate> &out ) const;
    void horizontalOnLine( const SkrLabelFeature &f, int fi, const QPolygonF &line, QVector<SkrLabelCandidate> &out ) const;
    void polygon( const SkrLabelFeature &f, int fi, const QVector<QPolygonF> &rings, QVector<SkrLabelCandidate> &out ) const;
    //! Boxes inside the polygon, turned by \a angle, on a grid; the best \a keep are appended.
    void inside( const SkrLabelFeature &f, int fi, const QVector<QPolygonF> &rings, double angle, const QPointF &pole,
                 double poleDistance, int keep, QVector<SkrLabelCandidate> &out ) const;
    //! Whether \a box lies inside the map extent.
    bool inExtent( const QRectF &bounds ) const;
    //! Line start positions for a label of \a width along a line of \a length, with their costs.
    QVector<QPair<double, double>> startPositions( double length, double width, int count ) const;

    QRectF mExtent;
    int mPointCount;
    int mLineCount;
    int mPolygonCount;
    double mMapUnitsPerPixel;
};

#endif // SKRLABELCANDIDATEGENERATOR_H
