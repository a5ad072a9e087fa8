/*
 * Measures lengths, areas, perimeters and bearings, either on an ellipsoid with the geodesic
 * routines of PROJ or in the plane of the source coordinates. The source CRS and the ellipsoid are
 * set independently: the first rebuilds the transform to longitude and latitude, the second fills
 * the semi-axes. ellipsoidal() then decides which way lineLength(), ringArea() and bearing() go,
 * and toLonLat() prepares the points for the geodesic way. The methods that take geometries or
 * points from callers break them down into lines and rings, and turn a SkrCsException into a
 * logged warning and a result of 0. textUnit() stands apart and only formats a number that was
 * already measured.
 */
#include "skrdistancearea.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdeletionwatch.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrprojcontext.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <geodesic.h>
#include <sqlite3.h>

#include <cmath>

namespace
{
  // Stands for planar measuring; setEllipsoid() accepts it without a database look-up.
  const QString kNoEllipsoid = QStringLiteral( "NONE" );

  //! Semi-axes of an ellipsoid of the CRS database's tbl_ellipsoid ("a=... rf=..." or "a=... b=...").
  bool ellipsoidFromDatabase( const QString &acronym, double &a, double &b )
  {
    sqlite3 *db = nullptr;
    const QString path = SkrApplication::srsDbFilePath();
    if ( sqlite3_open_v2( path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr ) != SQLITE_OK )
    {
      SkrDebug( QStringLiteral( "Can't open database %1: %2" ).arg( path, QString::fromUtf8( sqlite3_errmsg( db ) ) ) );
      // SQLite usually hands out a handle even when opening fails, so it has to be closed here
      // too; closing a null handle does nothing.
      sqlite3_close( db );
      return false;
    }
    QString parameters;
    sqlite3_stmt *st = nullptr;
    if ( sqlite3_prepare_v2( db, "select parameters from tbl_ellipsoid where acronym=?", -1, &st, nullptr ) == SQLITE_OK )
    {
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the temporary byte
      // array is gone after this statement.
      sqlite3_bind_text( st, 1, acronym.toUtf8().constData(), -1, SQLITE_TRANSIENT );
      if ( sqlite3_step( st ) == SQLITE_ROW )
        parameters = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) );
    }
    // The statement has to be finalized before the connection is closed, or the close is refused
    // as busy. After a failed prepare st is null, and finalizing null does nothing.
    sqlite3_finalize( st );
    sqlite3_close( db );
    // Empty after a failed query as well as for an acronym without a row.
    if ( parameters.isEmpty() )
      return false;

    bool haveA = false, haveB = false;
    const QStringList tokens = parameters.simplified().split( ' ', Qt::SkipEmptyParts );
    double rf = 0.0;
    for ( const QString &token : tokens )
    {
      const int eq = token.indexOf( '=' );
      if ( eq < 0 )
        continue;
      // Dropping the plus sign lets "+a=6378137" and "a=6378137" give the same key.
      const QString key = token.left( eq ).remove( '+' );
      bool ok = false;
      const double value = token.mid( eq + 1 ).toDouble( &ok );
      if ( !ok )
        continue;
      if ( key == QLatin1String( "a" ) )
      {
        a = value;
        haveA = true;
      }
      else if ( key == QLatin1String( "b" ) )
      {
        b = value;
        haveB = true;
      }
      else if ( key == QLatin1String( "rf" ) )
      {
        rf = value;
      }
    }
    // An explicit b takes precedence over rf, wherever the two stand in the text.
    if ( haveA && !haveB && rf > 0 )
    {
      // The flattening 1/rf is (a - b)/a, solved here for b: a = 6378137 with rf = 298.257223563
      // gives b of about 6356752.314.
      b = a * ( 1.0 - 1.0 / rf );
      haveB = true;
    }
    return haveA && haveB && a > 0 && b > 0;
  }

  //! The geographic CRS on the datum of \a crs (\a crs itself when it is geographic).
  SkrCoordinateReferenceSystem geographicCrsOf( const SkrCoordinateReferenceSystem &crs, const QString &definition )
  {
    // The transform of a geographic source then has the same CRS at both ends, so its coordinates
    // stay on their own datum.
    if ( crs.isValid() && crs.geographicFlag() )
      return crs;
    SkrCoordinateReferenceSystem geographic;
    if ( crs.isValid() )
    {
      PJ_CONTEXT *ctx = SkrProjContext::get();
      SkrProjObject object( proj_create( ctx, definition.toUtf8().constData() ) );
      SkrProjObject geodetic( object ? proj_crs_get_geodetic_crs( ctx, object.get() ) : nullptr );
      if ( geodetic )
      {
        // A geodetic CRS can also be geocentric, with X, Y and Z in place of angles. Only the two
        // geographic types can serve as a longitude and latitude target.
        const PJ_TYPE type = proj_get_type( geodetic.get() );
        const char *options[] = { "MULTILINE=NO", nullptr };
        const char *wkt = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS
                          ? proj_as_wkt( ctx, geodetic.get(), PJ_WKT2_2019, options ) : nullptr;
        // The WKT text belongs to the PROJ object, so it is copied into a QString while geodetic
        // is still alive.
        if ( wkt && geographic.createFromWkt( QString::fromUtf8( wkt ) ) && geographic.geographicFlag() )
          return geographic;
      }
    }
    // Reached for an invalid CRS, a definition PROJ cannot read, or a geodetic CRS that is not
    // geographic. The default geographic CRS then serves as target, whatever the datum of the
    // source.
    geographic.createFromSrsId( GEOCRS_ID );
    return geographic;
  }

  double planarLength( const QVector<SkrPoint> &points )
  {
    double length = 0.0;
    // Starts at the second point, so an empty list or a single point gives 0.
    for ( int i = 1; i < points.size(); ++i )
      length += std::hypot( points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y() );
    return length;
  }

  double planarArea( const QVector<SkrPoint> &points )
  {
    const int n = points.size();
    if ( n < 3 )
      return 0.0;
    // Shoelace formula around a local origin, which keeps large coordinates precise.
    const double x0 = points[0].x();
    const double y0 = points[0].y();
    double twiceArea = 0.0;
    for ( int i = 0; i < n; ++i )
    {
      const SkrPoint &p = points[i];
      // The modulo joins the last point to the first, so an open ring is closed here; in a ring
      // that repeats its first point the extra side adds nothing.
      const SkrPoint &q = points[( i + 1 ) % n];
      twiceArea += ( p.x() - x0 ) * ( q.y() - y0 ) - ( q.x() - x0 ) * ( p.y() - y0 );
    }
    // The sum is negative for a clockwise ring, hence the absolute value. The square (0,0), (2,0),
    // (2,2), (0,2) adds 0 + 4 + 4 + 0 = 8, which gives an area of 4.
    return std::fabs( twiceArea ) / 2.0;
  }
}

SkrDistanceArea::SkrDistanceArea()
{
  // Set before the look-up of WGS84, so that a database without it leaves a calculator that
  // measures in the plane. The source CRS has to be set here as well, because copying dereferences
  // the transform it creates.
  mEllipsoid = kNoEllipsoid;
  setSourceCrs( GEOCRS_ID );
  setEllipsoid( QStringLiteral( "WGS84" ) );
}

SkrDistanceArea::SkrDistanceArea( const SkrDistanceArea &origDA )
{
  *this = origDA;
}

SkrDistanceArea &SkrDistanceArea::operator=( const SkrDistanceArea &origDA )
{
  if ( this == &origDA )
    return *this;
  mProjectionsEnabled = origDA.mProjectionsEnabled;
  mEllipsoid = origDA.mEllipsoid;
  mSemiMajor = origDA.mSemiMajor;
  mSemiMinor = origDA.mSemiMinor;
  mInvFlattening = origDA.mInvFlattening;
  mSourceCrs = origDA.mSourceCrs;
  // Each calculator has a transform (and PROJ context) of its own.
  mCoordTransform.reset( new SkrCoordinateTransform( origDA.mCoordTransform->sourceCrs(), origDA.mCoordTransform->destCRS() ) );
  return *this;
}

SkrDistanceArea::~SkrDistanceArea()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::DistanceArea, this );
}

void SkrDistanceArea::setProjectionsEnabled( bool flag )
{
  // Only the flag changes; the ellipsoid and the transform are kept, so switching it back on needs
  // no other call.
  mProjectionsEnabled = flag;
}

bool SkrDistanceArea::hasCrsTransformEnabled() const
{
  return mProjectionsEnabled;
}

void SkrDistanceArea::setSourceCrsObject( const SkrCoordinateReferenceSystem &crs )
{
  // The other source CRS setters end here, which keeps mSourceCrs and the transform in step. The
  // ellipsoid is not adapted to the new CRS; a caller who wants another one calls setEllipsoid().
  mSourceCrs = crs;
  const SkrCoordinateReferenceSystem geographic = geographicCrsOf( crs, crs.projDefinition() );
  mCoordTransform.reset( new SkrCoordinateTransform( crs, geographic ) );
}

void SkrDistanceArea::setSourceCrs( long srsid )
{
  SkrCoordinateReferenceSystem crs;
  crs.createFromSrsId( srsid );
  setSourceCrsObject( crs );
}

void SkrDistanceArea::setSourceEpsgCrsId( long epsgId )
{
  SkrCoordinateReferenceSystem crs;
  crs.createFromEpsg( epsgId );
  setSourceCrsObject( crs );
}

void SkrDistanceArea::setSourceAuthId( const QString &authid )
{
  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( authid );
  setSourceCrsObject( crs );
}

long SkrDistanceArea::sourceCrs() const
{
  return mSourceCrs.srsid();
}

bool SkrDistanceArea::geographic() const
{
  return mSourceCrs.geographicFlag();
}

bool SkrDistanceArea::setEllipsoid( const QString &ellipsoid )
{
  if ( ellipsoid == kNoEllipsoid )
  {
    // The semi-axes keep their former values; ellipsoidal() goes by the name, so they no longer
    // affect a measurement.
    mEllipsoid = kNoEllipsoid;
    return true;
  }

  double a = 0.0, b = 0.0;
  if ( ellipsoid.startsWith( QLatin1String( "PARAMETER:" ) ) )
  {
    const QStringList parts = ellipsoid.split( ':' );
    bool okA = false, okB = false;
    // The text has the form "PARAMETER:a:b" with the semi-axes as numbers, so
    // "PARAMETER:6378137:6356752.3" splits into exactly three parts.
    if ( parts.size() != 3 )
      return false;
    a = parts[1].toDouble( &okA );
    b = parts[2].toDouble( &okB );
    // Written as !( a > 0 ) so that NaN is refused too, which a test for a <= 0 would let through.
    if ( !okA || !okB || !( a > 0 ) || !( b > 0 ) || !std::isfinite( a ) || !std::isfinite( b ) )
      return false;
  }
  else if ( !ellipsoidFromDatabase( ellipsoid, a, b ) )
  {
    SkrDebug( QStringLiteral( "Unknown ellipsoid %1" ).arg( ellipsoid ) );
    return false;
  }

  // The members are written only once both axes are known, so a refused ellipsoid leaves the
  // former one in use.
  mEllipsoid = ellipsoid;
  mSemiMajor = a;
  mSemiMinor = b;
  // A sphere has no finite inverse flattening, so 0 stands for it and avoids a division by zero.
  // The measuring methods turn that 0 back into a flattening of 0.
  mInvFlattening = a == b ? 0.0 : a / ( a - b );
  return true;
}

const QString &SkrDistanceArea::ellipsoid() const
{
  return mEllipsoid;
}

double SkrDistanceArea::ellipsoidSemiMajor() const
{
  return mSemiMajor;
}

double SkrDistanceArea::ellipsoidSemiMinor() const
{
  return mSemiMinor;
}

double SkrDistanceArea::ellipsoidInverseFlattening() const
{
  return mInvFlattening;
}

bool SkrDistanceArea::ellipsoidal() const
{
  // With projections disabled the result is planar even if an ellipsoid is set, and no point is
  // transformed.
  return mProjectionsEnabled && mEllipsoid != kNoEllipsoid && mSemiMajor > 0;
}

QVector<SkrPoint> SkrDistanceArea::toLonLat( const QVector<SkrPoint> &points ) const
{
  const int n = points.size();
  // The transform works in place on separate coordinate arrays; z stays empty because only x and y
  // are measured.
  QVector<double> x( n ), y( n ), z;
  for ( int i = 0; i < n; ++i )
  {
    x[i] = points[i].x();
    y[i] = points[i].y();
  }
  // An SkrCsException is not caught here or in the length and area helpers, but in the methods
  // that call those, so a partly transformed line never yields a length.
  mCoordTransform->transformInPlace( x, y, z );
  QVector<SkrPoint> result( n );
  for ( int i = 0; i < n; ++i )
    result[i] = SkrPoint( x[i], y[i] );
  return result;
}

double SkrDistanceArea::lineLength( const QVector<SkrPoint> &points ) const
{
  if ( points.size() < 2 )
    return 0.0;
  if ( !ellipsoidal() )
    return planarLength( points );

  const QVector<SkrPoint> lonLat = toLonLat( points );
  geod_geodesic g;
  // geod_init() expects the flattening and not its inverse: 298.257 becomes about 0.00335.
  geod_init( &g, mSemiMajor, mInvFlattening > 0 ? 1.0 / mInvFlattening : 0.0 );
  double length = 0.0;
  for ( int i = 1; i < lonLat.size(); ++i )
  {
    double s12 = 0.0;
    // The geodesic routines take latitude before longitude, in degrees, hence y before x. The
    // distance comes in the unit of the semi-major axis; the two null pointers skip the azimuths.
    geod_inverse( &g, lonLat[i - 1].y(), lonLat[i - 1].x(), lonLat[i].y(), lonLat[i].x(), &s12, nullptr, nullptr );
    length += s12;
  }
  return length;
}

double SkrDistanceArea::ringArea( const QVector<SkrPoint> &points ) const
{
  if ( points.size() < 3 )
    return 0.0;
  if ( !ellipsoidal() )
    return planarArea( points );

  QVector<SkrPoint> lonLat = toLonLat( points );
  // The geodesic polygon closes itself, so the repeated first point is dropped. A ring A, B, A
  // passes the first size check but has two points left here, which is why the size is checked
  // again.
  if ( lonLat.size() > 1 && lonLat.first() == lonLat.last() )
    lonLat.removeLast();
  if ( lonLat.size() < 3 )
    return 0.0;
  geod_geodesic g;
  geod_init( &g, mSemiMajor, mInvFlattening > 0 ? 1.0 / mInvFlattening : 0.0 );
  geod_polygon polygon;
  // The 0 asks for a polygon and not a polyline, for which no area would be computed.
  geod_polygon_init( &polygon, 0 );
  for ( const SkrPoint &p : qAsConst( lonLat ) )
    geod_polygon_addpoint( &g, &polygon, p.y(), p.x() );
  double area = 0.0;
  // Signed, so that a clockwise ring gives its own area and not that of the rest of the earth.
  geod_polygon_compute( &g, &polygon, 0, 1, &area, nullptr );
  // The signed area is positive for a counter-clockwise ring and negative for a clockwise one;
  // callers get the size without the direction.
  return std::fabs( area );
}

double SkrDistanceArea::polygonArea( const QVector<QVector<SkrPoint>> &rings ) const
{
  double area = 0.0;
  for ( int i = 0; i < rings.size(); ++i )
  {
    const double ring = ringArea( rings[i] );
    // The first ring is the outer one and the others are holes. Since ringArea() ignores
    // direction, the position in the list alone decides the sign: 100 with holes of 10 and 5 gives
    // 85.
    area += i == 0 ? ring : -ring;
  }
  return area;
}

double SkrDistanceArea::polygonPerimeter( const QVector<QVector<SkrPoint>> &rings ) const
{
  double perimeter = 0.0;
  for ( const QVector<SkrPoint> &ring : rings )
  {
    QVector<SkrPoint> closed = ring;
    // An open ring gets its closing side here, because lineLength() does not add one: an open
    // triangle with sides 3, 4 and 5 would otherwise lack one of them and not reach 12. Two points
    // are left as a single line.
    if ( closed.size() > 2 && !( closed.first() == closed.last() ) )
      closed << closed.first();
    // The borders of holes add to the perimeter, whereas their areas are subtracted in
    // polygonArea().
    perimeter += lineLength( closed );
  }
  return perimeter;
}

double SkrDistanceArea::measure( SkrGeometry *geometry ) const
{
  if ( !geometry || geometry->isNull() )
    return 0.0;
  // The try block spans all parts of a multi geometry, so one part that cannot be transformed
  // discards the sum so far and gives 0 for the whole.
  try
  {
    // The kind of result depends on the geometry: a length for lines, an area for polygons, and 0
    // for anything else, points included.
    switch ( Skerry::flatType( geometry->wkbType() ) )
    {
      case Skerry::WKBLineString:
        return lineLength( geometry->asPolyline() );
      case Skerry::WKBMultiLineString:
      {
        double length = 0.0;
        const SkrMultiPolyline lines = geometry->asMultiPolyline();
        for ( const SkrPolyline &line : lines )
          length += lineLength( line );
        return length;
      }
      case Skerry::WKBPolygon:
        return polygonArea( geometry->asPolygon() );
      case Skerry::WKBMultiPolygon:
      {
        double area = 0.0;
        const SkrMultiPolygon polygons = geometry->asMultiPolygon();
        for ( const SkrPolygon &polygon : polygons )
          area += polygonArea( polygon );
        return area;
      }
      default:
        return 0.0;
    }
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not measure the geometry: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

double SkrDistanceArea::measurePerimeter( SkrGeometry *geometry ) const
{
  if ( !geometry || geometry->isNull() )
    return 0.0;
  try
  {
    // Lines give 0 here; their length comes from measure().
    switch ( Skerry::flatType( geometry->wkbType() ) )
    {
      case Skerry::WKBPolygon:
        return polygonPerimeter( geometry->asPolygon() );
      case Skerry::WKBMultiPolygon:
      {
        double perimeter = 0.0;
        const SkrMultiPolygon polygons = geometry->asMultiPolygon();
        for ( const SkrPolygon &polygon : polygons )
          perimeter += polygonPerimeter( polygon );
        return perimeter;
      }
      default:
        return 0.0;
    }
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not measure the geometry: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

double SkrDistanceArea::measureLine( const QList<SkrPoint> &points ) const
{
  try
  {
    return lineLength( points.toVector() );
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not measure the line: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

double SkrDistanceArea::measureLine( const SkrPoint &p1, const SkrPoint &p2 ) const
{
  try
  {
    return lineLength( QVector<SkrPoint> { p1, p2 } );
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not measure the line: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

double SkrDistanceArea::measurePolygon( const QList<SkrPoint> &points ) const
{
  try
  {
    // The points form one ring without holes, open or closed; fewer than three give 0.
    return ringArea( points.toVector() );
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not measure the polygon: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

double SkrDistanceArea::bearing( const SkrPoint &p1, const SkrPoint &p2 ) const
{
  // With dx as the first argument the angle runs clockwise from the y axis: a point due east gives
  // pi/2, one due west -pi/2.
  if ( !ellipsoidal() )
    return std::atan2( p2.x() - p1.x(), p2.y() - p1.y() );

  try
  {
    const QVector<SkrPoint> lonLat = toLonLat( QVector<SkrPoint> { p1, p2 } );
    geod_geodesic g;
    geod_init( &g, mSemiMajor, mInvFlattening > 0 ? 1.0 / mInvFlattening : 0.0 );
    double azimuth = 0.0;
    geod_inverse( &g, lonLat[0].y(), lonLat[0].x(), lonLat[1].y(), lonLat[1].x(), nullptr, &azimuth, nullptr );
    // The azimuth at the first point is also clockwise from north, but in degrees, so converting
    // it matches the planar branch: 90 becomes about 1.5708.
    return azimuth * M_PI / 180.0;
  }
  catch ( SkrCsException &e )
  {
    SkrLogger::warning( QObject::tr( "Could not compute the bearing: %1" ).arg( e.what() ) );
    return 0.0;
  }
}

QString SkrDistanceArea::textUnit( double value, int decimals, Skerry::UnitType u, bool isArea, bool keepBaseUnit )
{
  QString unitLabel;
  // The unit is chosen by the absolute value, so -2500 m becomes -2.5 km just as 2500 m becomes
  // 2.5 km.
  const double magnitude = std::fabs( value );

  switch ( u )
  {
    case Skerry::Meters:
      if ( isArea )
      {
        if ( keepBaseUnit )
        {
          unitLabel = QObject::tr( " m²" );
        }
        else if ( magnitude > 1000000.0 )
        {
          // The limits are exclusive: exactly 1000000 m² is still shown as 100 ha.
          unitLabel = QObject::tr( " km²" );
          value /= 1000000.0;
        }
        else if ( magnitude > 10000.0 )
        {
          unitLabel = QObject::tr( " ha" );
          value /= 10000.0;
        }
        else
        {
          unitLabel = QObject::tr( " m²" );
        }
      }
      else
      {
        // Zero is handled first, since it would otherwise fall below the limit for millimetres.
        if ( keepBaseUnit || magnitude == 0.0 )
        {
          unitLabel = QObject::tr( " m" );
        }
        else if ( magnitude > 1000.0 )
        {
          unitLabel = QObject::tr( " km" );
          value /= 1000.0;
        }
        else if ( magnitude < 0.01 )
        {
          // Small lengths go through the finest unit first: 0.005 m gives 5 mm, 0.05 m gives 5 cm,
          // and 0.1 m stays in metres.
          unitLabel = QObject::tr( " mm" );
          value *= 1000.0;
        }
        else if ( magnitude < 0.1 )
        {
          unitLabel = QObject::tr( " cm" );
          value *= 100.0;
        }
        else
        {
          unitLabel = QObject::tr( " m" );
        }
      }
      break;

    case Skerry::Feet:
      if ( isArea )
      {
        // An acre has 43560 square feet, so areas up to half an acre, 21780 square feet, stay in
        // square feet; acres then serve up to half a square mile, which is 320 acres.
        if ( keepBaseUnit || magnitude <= 0.5 * 43560.0 )
        {
          unitLabel = QObject::tr( " sq ft" );
        }
        else if ( magnitude <= 0.5 * 5280.0 * 5280.0 )
        {
          unitLabel = QObject::tr( " acres" );
          value /= 43560.0;
        }
        else
        {
          unitLabel = QObject::tr( " sq mile" );
          value /= 5280.0 * 5280.0;
        }
      }
      else
      {
        // 528 feet are a tenth of a mile; longer distances change to miles.
        if ( keepBaseUnit || magnitude <= 528.0 )
        {
          unitLabel = magnitude == 1.0 ? QObject::tr( " foot" ) : QObject::tr( " feet" );
        }
        else
        {
          value /= 5280.0;
          // The singular is tested after the division, so 5280 feet give the label for one mile.
          unitLabel = std::fabs( value ) == 1.0 ? QObject::tr( " mile" ) : QObject::tr( " miles" );
        }
      }
      break;

    case Skerry::Degrees:
    case Skerry::DegreesMinutesSeconds:
    case Skerry::DegreesDecimalMinutes:
      // All three degree units are written as plain decimal degrees without scaling, so
      // keepBaseUnit makes no difference here.
      if ( isArea )
        unitLabel = QObject::tr( " sq.deg." );
      else
        unitLabel = magnitude == 1.0 ? QObject::tr( " degree" ) : QObject::tr( " degrees" );
      break;

    case Skerry::UnknownUnit:
      break;
  }

  // The default QLocale supplies the decimal and group separators. Each label brings its own
  // leading space, and an unknown unit leaves the bare number.
  return QLocale().toString( value, 'f', skrBoundedDecimals( decimals ) ) + unitLabel;
}
