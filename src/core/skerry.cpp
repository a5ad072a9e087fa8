/*
 * Supplies the library's version constants and WGS 84 definitions, and converts between
 * enumeration values and names. toLiteral() and fromLiteral() form a round trip with fixed English
 * words, while tr() gives text for display that fromLiteral() is not meant to read back.
 */
#include "skerry.h"
#include "skerryconfig.h"

#include <QCoreApplication>

const char *Skerry::SKERRY_VERSION = SKERRY_VERSION_STR;
const int Skerry::SKERRY_VERSION_INT = SKERRY_VERSION_INT_VALUE;
const char *Skerry::SKERRY_RELEASE_NAME = SKERRY_RELEASE_NAME_STR;
const char *Skerry::SKERRY_DEV_VERSION = SKERRY_DEV_VERSION_STR;
const double Skerry::DEFAULT_IDENTIFY_RADIUS = 0.5;

// Static initialisers in other source files should not rely on these strings, as the order of
// initialisation between files is not guaranteed.
const QString GEOPROJ4 = QStringLiteral( "+proj=longlat +datum=WGS84 +no_defs" );
const QString GEOWKT = QStringLiteral(
                         "GEOGCS[\"WGS 84\", "
                         "  DATUM[\"WGS_1984\", "
                         "    SPHEROID[\"WGS 84\",6378137,298.257223563, "
                         "      AUTHORITY[\"EPSG\",7030]], "
                         "    TOWGS84[0,0,0,0,0,0,0], "
                         "    AUTHORITY[\"EPSG\",6326]], "
                         "  PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",8901]], "
                         "  UNIT[\"DMSH\",0.0174532925199433,AUTHORITY[\"EPSG\",9108]], "
                         "  AXIS[\"Lat\",NORTH], "
                         "  AXIS[\"Long\",EAST], "
                         "  AUTHORITY[\"EPSG\",4326]]" );
const QString PROJECTIONS_FILE = QStringLiteral( "PROJECTIONS_FILE" );

Skerry::GeometryType Skerry::geometryType( WkbType type )
{
  // Dropping bit 31 first lets one case serve both variants: 0x80000003 becomes 3, a polygon.
  // WKBNoGeometry stays distinct from types that are not recognised.
  switch ( flatType( type ) )
  {
    case WKBPoint:
    case WKBMultiPoint:
      return Point;
    case WKBLineString:
    case WKBMultiLineString:
      return Line;
    case WKBPolygon:
    case WKBMultiPolygon:
      return Polygon;
    case WKBNoGeometry:
      return NoGeometry;
    default:
      return UnknownGeometry;
  }
}

QString Skerry::toLiteral( UnitType unit )
{
  switch ( unit )
  {
    case Meters: return QStringLiteral( "meters" );
    case Feet: return QStringLiteral( "feet" );
    case Degrees: return QStringLiteral( "degrees" );
    case DegreesMinutesSeconds: return QStringLiteral( "degreesminutesseconds" );
    case DegreesDecimalMinutes: return QStringLiteral( "degreesdecimalminutes" );
    case UnknownUnit:
    default: return QStringLiteral( "<unknown>" );
  }
}

Skerry::UnitType Skerry::fromLiteral( const QString &literal, UnitType defaultType )
{
  // Searching through toLiteral() keeps the spellings in one place, but a new unit must also be
  // added to this list. The match is exact and case-sensitive. "<unknown>" is itself a match, so
  // it gives UnknownUnit even when defaultType is something else.
  for ( UnitType u : { Meters, Feet, Degrees, DegreesMinutesSeconds, DegreesDecimalMinutes, UnknownUnit } )
  {
    if ( toLiteral( u ) == literal )
      return u;
  }
  return defaultType;
}

QString Skerry::tr( UnitType unit )
{
  // The lookup happens at each call, so the text follows the translator installed at that moment.
  switch ( unit )
  {
    case Meters: return QCoreApplication::translate( "Skerry", "meters" );
    case Feet: return QCoreApplication::translate( "Skerry", "feet" );
    case Degrees: return QCoreApplication::translate( "Skerry", "degrees" );
    case DegreesMinutesSeconds: return QCoreApplication::translate( "Skerry", "degrees (DMS)" );
    case DegreesDecimalMinutes: return QCoreApplication::translate( "Skerry", "degrees (DM)" );
    case UnknownUnit:
    default: return QCoreApplication::translate( "Skerry", "<unknown>" );
  }
}
