#ifndef SKERRY_H
#define SKERRY_H

#include <QMap>
#include <QString>
#include <QtGlobal>
#include <cfloat>
#include <cmath>

#include "skerry_core_export.h"

//! Global enumerations and version constants of the core library.
class SKERRY_CORE_EXPORT Skerry
{
  public:
    static const char *SKERRY_VERSION;
    static const int SKERRY_VERSION_INT;
    static const char *SKERRY_RELEASE_NAME;
    static const char *SKERRY_DEV_VERSION;

    //! Well-known binary geometry types; 2.5-D types carry bit 31 on top of the flat type.
    enum WkbType
    {
      WKBUnknown = 0,
      WKBPoint = 1,
      WKBLineString,
      WKBPolygon,
      WKBMultiPoint,
      WKBMultiLineString,
      WKBMultiPolygon,
      WKBNoGeometry = 100,
      WKBPoint25D = static_cast<int>( 0x80000001 ),
      WKBLineString25D,
      WKBPolygon25D,
      WKBMultiPoint25D,
      WKBMultiLineString25D,
      WKBMultiPolygon25D,
    };

    enum GeometryType
    {
      Point,
      Line,
      Polygon,
      UnknownGeometry,
      NoGeometry
    };

    enum UnitType
    {
      Meters = 0,
      Feet = 1,
      Degrees = 2,
      UnknownUnit = 3,
      DecimalDegrees = 2,
      DegreesMinutesSeconds = 4,
      DegreesDecimalMinutes = 5,
    };

    enum UserEvent
    {
      ProviderExtentCalcEvent = 1001,
      ProviderCountCalcEvent = 1002
    };

    //! Default search radius for identify, in percent of the canvas width.
    static const double DEFAULT_IDENTIFY_RADIUS;

    //! Flat (2-D) variant of a WKB type.
    static WkbType flatType( WkbType type ) { return static_cast<WkbType>( static_cast<unsigned int>( type ) & 0x7fffffffu ); }
    //! Whether a WKB type carries z values.
    static bool hasZ( WkbType type ) { return ( static_cast<unsigned int>( type ) & 0x80000000u ) != 0; }
    //! Geometry type (point, line, polygon) of a WKB type.
    static GeometryType geometryType( WkbType type );
    //! Human-readable unit name.
    static QString toLiteral( UnitType unit );
    static UnitType fromLiteral( const QString &literal, UnitType defaultType = UnknownUnit );
    static QString tr( UnitType unit );
};

//! PROJ definition of WGS 84.
extern SKERRY_CORE_EXPORT const QString GEOPROJ4;
//! WKT definition of WGS 84.
extern SKERRY_CORE_EXPORT const QString GEOWKT;
extern SKERRY_CORE_EXPORT const QString PROJECTIONS_FILE;

const int ELLPS_PREFIX_LEN = 7;
const int LAT_PREFIX_LEN = 7;
const int PROJ_PREFIX_LEN = 6;
//! Ids of user-defined CRSs start here.
const int USER_CRS_START_ID = 100000;
//! srs_id of WGS 84 in the CRS database.
const long GEOCRS_ID = 3452;
const long GEOSRID = 4326;
const long GEO_EPSG_CRS_ID = 4326;
const double DEFAULT_LINE_WIDTH = 0.26;
const double DEFAULT_POINT_SIZE = 2.0;
const double MINIMUM_POINT_SIZE = 0.1;

/**
 * The most decimals worth showing of a double in fixed notation: the smallest normal
 * doubles need that many before their significant digits end (the toolkit's own limit of
 * decimals). Numbers of decimals from outside (scripts, project files) are bounded by it.
 */
const int MAXIMUM_DECIMALS = DBL_MAX_10_EXP + DBL_DIG;

//! \a decimals, at most MAXIMUM_DECIMALS (a negative number is left as the toolkit reads it).
inline int skrBoundedDecimals( int decimals )
{
  return decimals > MAXIMUM_DECIMALS ? MAXIMUM_DECIMALS : decimals;
}

//! 64-bit feature id.
typedef qint64 SkrFeatureId;

//! A map of strings to strings (property maps of symbol layers and colour ramps, URIs).
typedef QMap<QString, QString> SkrStringMap;

//! Compares two doubles with a tolerance.
inline bool skrDoubleNear( double a, double b, double epsilon = 4 * DBL_EPSILON )
{
  const double diff = a - b;
  return diff > -epsilon && diff <= epsilon;
}

inline bool skrDoubleNearSig( double a, double b, int significantDigits = 10 )
{
  int aexp, bexp;
  double ar = std::frexp( a, &aexp );
  double br = std::frexp( b, &bexp );
  return aexp == bexp &&
         std::round( ar * std::pow( 10.0, significantDigits ) ) == std::round( br * std::pow( 10.0, significantDigits ) );
}

#endif // SKERRY_H
