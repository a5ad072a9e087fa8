#ifndef SKRGEOMETRY_H
#define SKRGEOMETRY_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstddef>

#include "skerry.h"
#include "skerry_core_export.h"
#include "skrpoint.h"
#include "skrrectangle.h"

class SkrCoordinateReferenceSystem;
class SkrCoordinateTransform;
struct GEOSGeom_t;

//! A line: a list of points.
typedef QVector<SkrPoint> SkrPolyline;
//! A polygon: its exterior ring, then its interior rings.
typedef QVector<SkrPolyline> SkrPolygon;
//! A collection of points.
typedef QVector<SkrPoint> SkrMultiPoint;
//! A collection of lines.
typedef QVector<SkrPolyline> SkrMultiPolyline;
//! A collection of polygons.
typedef QVector<SkrPolygon> SkrMultiPolygon;

/**
 * A point, line, polygon or multi-part shape.
 *
 * The geometry is stored as well-known binary (WKB: little-endian, the 2.5-D types carry
 * bit 31 on the type code and keep their z values; a geometry with measures has the ISO
 * codes, 2000 on the flat type for m, 3000 for z and m, and keeps its m values). A GEOS
 * geometry is made from it on demand for measurement, predicates and overlay, and kept
 * until the geometry changes.
 *
 * Z and m survive edits: a vertex an edit does not make keeps its values, a vertex made on
 * a segment gets values interpolated along it, and results of GEOS (which keeps no m) take
 * them from the geometries they were made of. Results never have fewer dimensions than
 * the geometry edited.
 *
 * A geometry made from nothing, or from WKB or WKT that could not be read, is null
 * (isNull()): every query on it answers with a null result, false, 0 or -1.
 *
 * Vertices are numbered across the whole geometry: parts in order, within a part its
 * rings (the exterior ring first) or its line, within those the points as stored. The
 * closing point of a ring has a number of its own, at the same place as the ring's first
 * point; edits of either keep the ring closed.
 *
 * A geometry object may be used from any thread, but not from two at once.
 */
class SKERRY_CORE_EXPORT SkrGeometry
{
  public:
    //! One problem found by a geometry check, with its location when it has one.
    class SKERRY_CORE_EXPORT Error
    {
      public:
        Error() : mMessage( QStringLiteral( "none" ) ) {}
        explicit Error( const QString &m ) : mMessage( m ) {}
        Error( const QString &m, const SkrPoint &p ) : mMessage( m ), mLocation( p ), mHasLocation( true ) {}

        QString what() const { return mMessage; }
        SkrPoint where() const { return mLocation; }
        bool hasWhere() const { return mHasLocation; }

      private:
        QString mMessage;
        SkrPoint mLocation;
        bool mHasLocation = false;
    };

    SkrGeometry();
    SkrGeometry( const SkrGeometry &other );
    SkrGeometry &operator=( const SkrGeometry &other );
    SkrGeometry( SkrGeometry &&other ) noexcept;
    SkrGeometry &operator=( SkrGeometry &&other ) noexcept;
    ~SkrGeometry();

    //! A geometry from well-known text; null for text that cannot be read.
    static SkrGeometry *fromWkt( const QString &wkt );
    static SkrGeometry *fromPoint( const SkrPoint &point );
    static SkrGeometry *fromMultiPoint( const SkrMultiPoint &multipoint );
    static SkrGeometry *fromPolyline( const SkrPolyline &polyline );
    static SkrGeometry *fromMultiPolyline( const SkrMultiPolyline &multiline );
    //! A polygon; rings whose last point differs from the first are closed.
    static SkrGeometry *fromPolygon( const SkrPolygon &polygon );
    //! A multi-polygon; rings are closed as by fromPolygon().
    static SkrGeometry *fromMultiPolygon( const SkrMultiPolygon &multipoly );
    //! The polygon of a rectangle's four corners.
    static SkrGeometry *fromRect( const SkrRectangle &rect );

    /**
     * Replaces the contents with \a length bytes of WKB at \a wkb. The geometry takes the
     * buffer over (it must come from new[]) and deletes it. Returns false and leaves the
     * geometry null when the bytes are not a complete, readable geometry.
     */
    bool fromWkb( unsigned char *wkb, size_t length );
    //! As fromWkb(), but reads from a buffer that stays the caller's.
    bool fromWkbCopy( const unsigned char *wkb, size_t length );

    //! The WKB bytes (wkbSize() of them), owned by the geometry; null for a null geometry.
    const unsigned char *asWkb() const;
    size_t wkbSize() const;
    //! Well-known text, with Z, M or ZM for the dimensions the geometry has; empty for a null geometry.
    QString exportToWkt() const;
    //! The WKB with ISO type codes (1000 z, 2000 m, 3000 z and m), little-endian; empty for a null geometry.
    QByteArray exportToIsoWkb() const;

    //! Whether the geometry holds nothing (never set, or unreadable input).
    bool isNull() const { return !mWkb; }

    //! The type; with bit 31 when the geometry has z (whether or not it has m).
    Skerry::WkbType wkbType() const;
    //! Whether the geometry has m values.
    bool hasM() const;
    Skerry::GeometryType type() const;
    bool isMultipart() const;

    //! The vertex \a atVertex; (0,0) when there is none.
    SkrPoint vertexAt( int atVertex ) const;
    //! Squared distance of \a point to the vertex \a atVertex; -1 when there is no such vertex.
    double sqrDistToVertexAt( const SkrPoint &point, int atVertex ) const;

    /**
     * The vertex closest to \a point; \a atVertex is its number, \a beforeVertex and
     * \a afterVertex its neighbours (as adjacentVertices()), \a sqrDist the squared distance.
     * Without vertices all three numbers are -1 and \a sqrDist is -1.
     */
    SkrPoint closestVertex( const SkrPoint &point, int &atVertex, int &beforeVertex, int &afterVertex, double &sqrDist ) const;
    //! Squared distance to the closest vertex, whose number goes to \a atVertex; -1 without vertices.
    double closestVertexWithContext( const SkrPoint &point, int &atVertex ) const;

    /**
     * Squared distance from \a point to the closest segment; the nearest point on it goes to
     * \a minDistPoint and the number of the segment's end vertex to \a afterVertex. When
     * \a leftOf is given it is set below 0 when the point lies left of the segment (seen
     * along its direction), above 0 when right, 0 on its line. Returns -1 (and -1 in
     * \a afterVertex) for points, multi-points and null geometries.
     */
    double closestSegmentWithContext( const SkrPoint &point, SkrPoint &minDistPoint, int &afterVertex, double *leftOf = nullptr, double epsilon = 1e-8 ) const;

    /**
     * The vertices before and after \a atVertex along its line or ring, -1 where there is
     * none. Rings wrap: the first and the closing point count as one vertex, so the vertex
     * before either is the one before the closing point and the vertex after either is the
     * second point.
     */
    void adjacentVertices( int atVertex, int &beforeVertex, int &afterVertex ) const;

    /**
     * Inserts (x, y) before the vertex \a beforeVertex (of a line or ring; inserting before
     * a ring's first point puts the new vertex before its closing point). False when there
     * is no such vertex or the geometry is a point type.
     */
    bool insertVertex( double x, double y, int beforeVertex );
    //! Moves vertex \a atVertex to (x, y); a ring's first and closing point move together.
    bool moveVertex( double x, double y, int atVertex );
    /**
     * Deletes vertex \a atVertex. Refused (false) when the line would keep fewer than two
     * points or the ring fewer than four (three distinct ones), for a single point, and for
     * the last point of a multi-point.
     */
    bool deleteVertex( int atVertex );

    /**
     * Adds an interior ring to the polygon part that contains it.
     * 0 success, 1 not a polygon type, 2 ring not closed, 3 ring not a valid geometry,
     * 4 ring crosses existing rings, 5 ring not contained in any part.
     */
    int addRing( const QList<SkrPoint> &ring );
    /**
     * Adds a part to a multi-part geometry: one or more points, a line, or a closed ring.
     * 0 success, 1 not a multi-part type, 2 new part not a valid geometry,
     * 3 new polygon not disjoint from the existing parts.
     */
    int addPart( const QList<SkrPoint> &points );
    //! Deprecated name of addPart().
    int addIsland( const QList<SkrPoint> &ring );

    //! Removes interior ring \a ringNum (from 1) of part \a partNum; the exterior ring cannot go.
    bool deleteRing( int ringNum, int partNum = 0 );
    //! Removes part \a partNum of a multi-part geometry; its last part cannot go.
    bool deletePart( int partNum );

    //! Moves every vertex; 0 success, 1 null geometry.
    int translate( double dx, double dy );
    /**
     * Transforms every vertex (and z) with \a ct; 0 success, 1 null geometry. A failing
     * point throws the transform's SkrCsException and leaves the geometry unchanged.
     */
    int transform( const SkrCoordinateTransform &ct );

    /**
     * Splits the geometry along \a splitLine. Each line or polygon part that the line cuts
     * into pieces keeps one piece (the first along a line, the largest of a polygon) in this
     * geometry; the other pieces become \a newGeometries (new objects for the caller, of this
     * geometry's WKB type). With \a topological set, \a topologyTestPoints receives the
     * points where the split line meets the geometry.
     * 0 split done, 1 nothing split, 2 error (null or point geometry, split line with fewer
     * than two points, computation failed), 7 the geometry is not valid.
     */
    int splitGeometry( const QList<SkrPoint> &splitLine, QList<SkrGeometry *> &newGeometries, bool topological, QList<SkrPoint> &topologyTestPoints );

    /**
     * Replaces the part of each line or ring between the first and last place where
     * \a reshapeWithLine meets it by the reshape line's stretch between those places (a ring
     * keeps the larger of the two possible results).
     * 0 reshaped, 1 geometry cannot be reshaped (null or points), 2 reshape line has fewer
     * than two points, 3 nothing reshaped (the line does not meet a line or ring twice, or the
     * result would not be valid).
     */
    int reshapeGeometry( const QList<SkrPoint> &reshapeWithLine );

    /**
     * Removes the area of \a other from this geometry.
     * 0 success (also when they did not meet), 1 error (null operand or computation failed),
     * 2 the result needs several parts but this geometry is single-part (unchanged).
     */
    int makeDifference( const SkrGeometry *other );

    /**
     * Removes from this polygon (or multi-polygon) the areas of \a obstacles that it
     * overlaps; obstacles that are not polygons are passed over. The geometry changes only
     * when every removal succeeds.
     * 0 success (also when nothing overlapped), 1 this geometry is null or not a polygon
     * type, 2 the result would need several parts but this geometry is single-part,
     * 3 a removal failed.
     */
    int avoidIntersections( const QList<SkrGeometry> &obstacles );

    /**
     * As avoidIntersections( obstacles ), with the polygons of the layers the project keeps
     * new polygons clear of (its "Digitizing" "/AvoidIntersectionsList"). The geometry is in
     * the coordinates of \a crs, into which the other layers' polygons are transformed (an
     * invalid CRS: taken as they are); features listed in \a ignoreFeatures (by layer id)
     * are left out. Without a project the geometry stays as it is and the result is 0,
     * or 1 for a geometry that is not a polygon. A polygon that cannot be transformed
     * gives 3.
     */
    int avoidIntersections( const SkrCoordinateReferenceSystem &crs,
                            const QMap<QString, QSet<SkrFeatureId> > &ignoreFeatures = QMap<QString, QSet<SkrFeatureId> >() );
    //! avoidIntersections( crs ) with an invalid CRS: the other layers' polygons are taken as they are.
    int avoidIntersections();

    /**
     * Gives the polygons meeting \a extent (coordinates of \a crs) of the layers new
     * polygons keep clear of, in those coordinates, without the features of
     * \a ignoreFeatures; false when they cannot be given.
     */
    typedef bool ( *AvoidIntersectionsSource )( const SkrRectangle &extent, const SkrCoordinateReferenceSystem &crs,
        const QMap<QString, QSet<SkrFeatureId> > &ignoreFeatures, QList<SkrGeometry> &obstacles );
    //! Installs the source of avoidIntersections( crs ) (the project does; null: none).
    static void setAvoidIntersectionsSource( AvoidIntersectionsSource source );

    //! Turns a single-part geometry into its multi type; true when the geometry is multi-part afterwards.
    bool convertToMultiType();

    /**
     * Takes the z and m of \a source, a geometry this one was made from (the original of a
     * copy rebuilt from its points, say): this geometry gets the dimensions \a source has
     * besides its own; a vertex at the place of a vertex of \a source takes that vertex's
     * values, one on a segment of \a source values interpolated there, the others values
     * interpolated along their own line or ring. False, and the geometry unchanged, when
     * either is null.
     */
    bool takeZMFrom( const SkrGeometry &source );

    //! Bounding rectangle; (0,0,0,0) for a null or empty geometry.
    SkrRectangle boundingBox() const;

    bool intersects( const SkrRectangle &r ) const;
    bool intersects( const SkrGeometry *geometry ) const;
    //! Whether the point lies inside (not on the boundary).
    bool contains( const SkrPoint *p ) const;
    bool contains( const SkrGeometry *geometry ) const;
    bool disjoint( const SkrGeometry *geometry ) const;
    //! Topological equality.
    bool equals( const SkrGeometry *geometry ) const;
    bool touches( const SkrGeometry *geometry ) const;
    bool overlaps( const SkrGeometry *geometry ) const;
    bool within( const SkrGeometry *geometry ) const;
    bool crosses( const SkrGeometry *geometry ) const;

    //! Shortest distance to \a geom; -1 on failure.
    double distance( const SkrGeometry &geom ) const;
    //! Area (0 for points and lines); -1 on failure.
    double area() const;
    //! Length of lines, perimeter of polygons; -1 on failure.
    double length() const;

    //! New geometries for the caller, or null on failure.
    SkrGeometry *buffer( double distance, int segments ) const;
    //! Simplified with GEOS's topology-preserving simplifier; the vertices kept keep their z and m.
    SkrGeometry *simplify( double tolerance ) const;
    SkrGeometry *centroid() const;
    SkrGeometry *convexHull() const;

    /**
     * Overlays: a new geometry for the caller holding the whole result of GEOS, or null with
     * the reason in lastGeosError(). A result that mixes points, lines and polygons (a
     * polygon combined with a line or a point apart from it, an intersection that is lines
     * and points) has no form here: it is null, never some of its parts. A result of one
     * kind in several parts is the multi type of that kind; an empty one an empty geometry.
     * The result has the dimensions of both operands: vertices of an operand keep its z
     * and m, new vertices take them interpolated along the operand's segment they lie on
     * (or along their own line or ring).
     */
    SkrGeometry *intersection( const SkrGeometry *geometry ) const;
    SkrGeometry *combine( const SkrGeometry *geometry ) const;
    SkrGeometry *difference( const SkrGeometry *geometry ) const;
    SkrGeometry *symDifference( const SkrGeometry *geometry ) const;

    //! The point of a point geometry; (0,0) otherwise.
    SkrPoint asPoint() const;
    //! The points of a line; empty for other types.
    SkrPolyline asPolyline() const;
    //! The rings of a polygon; empty for other types.
    SkrPolygon asPolygon() const;
    SkrMultiPoint asMultiPoint() const;
    SkrMultiPolyline asMultiPolyline() const;
    SkrMultiPolygon asMultiPolygon() const;
    //! One new single-part geometry per part, for the caller to delete.
    QList<SkrGeometry *> asGeometryCollection() const;

    bool isGeosValid() const;
    bool isGeosEmpty() const;
    //! Topological equality with \a other (as equals()).
    bool isGeosEqual( const SkrGeometry &other ) const;

    //! Runs the checks of SkrGeometryValidator on this thread and appends what they find.
    void validateGeometry( QList<Error> &errors ) const;

    /**
     * Why the last operation on this thread gave no result: GEOS's own message, or the
     * reason its result could not be held (set anew by each overlay).
     */
    static QString lastGeosError();

  private:
    friend class SkrGeometryPrivateAccess;

    //! GEOS form of the geometry, made on demand; null when GEOS refuses it.
    const GEOSGeom_t *geos() const;
    //! Takes \a wkb (new[]) of canonical form as the new contents.
    void setCanonicalWkb( unsigned char *wkb, size_t size );
    void clear();

    unsigned char *mWkb = nullptr;
    size_t mWkbSize = 0;
    // Made on demand by const methods, which Python threads may run at once on one geometry.
    mutable std::atomic<GEOSGeom_t *> mGeos { nullptr };
    mutable std::atomic<bool> mGeosFailed { false };
};

Q_DECLARE_METATYPE( SkrGeometry::Error )

#endif // SKRGEOMETRY_H
