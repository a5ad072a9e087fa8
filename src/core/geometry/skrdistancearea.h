#ifndef SKRDISTANCEAREA_H
#define SKRDISTANCEAREA_H

#include <QList>
#include <QString>
#include <QVector>

#include <memory>

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrpoint.h"
#include "skerry_core_export.h"

class SkrCoordinateTransform;
class SkrGeometry;

/**
 * Lengths, areas and bearings of coordinates in a source CRS.
 *
 * Measures are planar, in the units of the source CRS, unless projections are enabled
 * (setProjectionsEnabled()) and an ellipsoid other than "NONE" is set: then the points are
 * converted to longitude and latitude on the source CRS's own datum and measured along
 * geodesics on that ellipsoid, in meters and square meters.
 *
 * A new calculator measures in WGS 84 (internal id GEOCRS_ID) on the "WGS84" ellipsoid,
 * with projections disabled.
 */
class SKERRY_CORE_EXPORT SkrDistanceArea
{
  public:
    SkrDistanceArea();
    SkrDistanceArea( const SkrDistanceArea &origDA );
    SkrDistanceArea &operator=( const SkrDistanceArea &origDA );
    ~SkrDistanceArea();

    //! Switches ellipsoidal measurement on or off.
    void setProjectionsEnabled( bool flag );
    bool hasCrsTransformEnabled() const;

    //! Sets the source CRS by its internal id.
    void setSourceCrs( long srsid );
    //! Sets the source CRS by its EPSG code. Deprecated: use setSourceAuthId().
    void setSourceEpsgCrsId( long epsgId );
    //! Sets the source CRS by its authority id ("EPSG:4326").
    void setSourceAuthId( const QString &authid );
    //! Internal id of the source CRS.
    long sourceCrs() const;
    //! Whether the source CRS is geographic.
    bool geographic() const;

    /**
     * Sets the ellipsoid by its acronym in the CRS database ("WGS84", "GRS80"...), "NONE" for
     * planar measures, or "PARAMETER:<semi-major>:<semi-minor>". Returns false and keeps the
     * current ellipsoid when the acronym is unknown.
     */
    bool setEllipsoid( const QString &ellipsoid );
    const QString &ellipsoid() const;
    double ellipsoidSemiMajor() const;
    double ellipsoidSemiMinor() const;
    double ellipsoidInverseFlattening() const;

    //! Length of a line or area of a polygon (multi-part ones summed); 0 for points or no geometry.
    double measure( SkrGeometry *geometry ) const;
    //! Length of all rings of a polygon (multi-part ones summed); 0 for other geometries.
    double measurePerimeter( SkrGeometry *geometry ) const;
    double measureLine( const QList<SkrPoint> &points ) const;
    double measureLine( const SkrPoint &p1, const SkrPoint &p2 ) const;
    //! Area of the ring through \a points (closed or not).
    double measurePolygon( const QList<SkrPoint> &points ) const;

    //! Direction from \a p1 to \a p2 in radians, clockwise from north (or from up, planar), -pi..pi.
    double bearing( const SkrPoint &p1, const SkrPoint &p2 ) const;

    /**
     * A measure with its unit, in the locale's number format with \a decimals decimals.
     * Unless \a keepBaseUnit, meters become km, cm or mm and square meters km² or ha where
     * that reads better, feet become miles and square feet acres or square miles.
     */
    static QString textUnit( double value, int decimals, Skerry::UnitType u, bool isArea, bool keepBaseUnit = false );

  private:
    bool ellipsoidal() const;
    void setSourceCrsObject( const SkrCoordinateReferenceSystem &crs );
    //! Longitudes and latitudes (degrees) of points of the source CRS; throws SkrCsException.
    QVector<SkrPoint> toLonLat( const QVector<SkrPoint> &points ) const;
    //! Length of a line given in the source CRS (meters when ellipsoidal); throws SkrCsException.
    double lineLength( const QVector<SkrPoint> &points ) const;
    //! Unsigned area of a ring given in the source CRS; throws SkrCsException.
    double ringArea( const QVector<SkrPoint> &points ) const;
    double polygonArea( const QVector<QVector<SkrPoint>> &rings ) const;
    double polygonPerimeter( const QVector<QVector<SkrPoint>> &rings ) const;

    SkrCoordinateReferenceSystem mSourceCrs;
    //! From the source CRS to its own geographic CRS.
    std::unique_ptr<SkrCoordinateTransform> mCoordTransform;
    bool mProjectionsEnabled = false;
    QString mEllipsoid;
    double mSemiMajor = 0.0;
    double mSemiMinor = 0.0;
    double mInvFlattening = 0.0;
};

#endif
