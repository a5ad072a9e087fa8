/*
 * Turns a WFS capabilities document into plain fields: version, title, two capability flags and a
 * list of feature types. parse() reads the version first because the later test for counting
 * depends on it, then the operations metadata, then the feature types, whose reference systems
 * pass through normalizedCrs() so that different spellings of one EPSG code compare equal.
 * featureType() then looks a type up in the list parse() filled. parse() adds to the list and does
 * not reset the flags, so it expects a fresh object.
 */
#include "skrwfscapabilities.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>

namespace
{
  QString wfsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrWfsCapabilities", text );
  }

  //! Two numbers separated by blanks ("lon lat").
  bool corner( const QString &text, double &x, double &y )
  {
    // simplified() folds line breaks and repeated blanks into single spaces, so "  -10.5   40 "
    // gives x = -10.5 and y = 40. Parts after the second are ignored, and fewer than two make the
    // corner fail.
    const QStringList parts = text.simplified().split( ' ' );
    bool okX = false, okY = false;
    if ( parts.size() >= 2 )
    {
      x = parts.at( 0 ).toDouble( &okX );
      y = parts.at( 1 ).toDouble( &okY );
    }
    return okX && okY;
  }
}

QString SkrWfsCapabilities::normalizedCrs( const QString &crs )
{
  // The version between the colons may be empty: "urn:ogc:def:crs:EPSG::4326" and
  // "urn:x-ogc:def:crs:EPSG:6.9:4326" both capture 4326. The anchors keep longer names, such as
  // compound systems, from matching in part.
  static const QRegularExpression urn( QStringLiteral( "^urn:(?:x-)?ogc:def:crs:EPSG:[0-9.]*:(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression url( QStringLiteral( "^https?://www\\.opengis\\.net/(?:def/crs/EPSG/[0-9.]+/|gml/srs/epsg\\.xml#)(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  const QString c = crs.trimmed();
  QRegularExpressionMatch m = urn.match( c );
  if ( !m.hasMatch() )
    m = url.match( c );
  if ( m.hasMatch() )
    return QStringLiteral( "EPSG:" ) + m.captured( 1 );
  // Only the prefix is rewritten: "epsg:3857" becomes "EPSG:3857". Without this, the duplicate
  // test in parse(), which respects case, would keep both spellings.
  if ( c.startsWith( QLatin1String( "epsg:" ), Qt::CaseInsensitive ) )
    return QStringLiteral( "EPSG:" ) + c.mid( 5 );
  return c;
}

bool SkrWfsCapabilities::parse( const QByteArray &xml, QString &error )
{
  QDomDocument doc;
  const QDomElement top = capabilitiesElement( xml, doc, { QStringLiteral( "WFS_Capabilities" ) },
                          wfsTr( "The answer is no web feature service capabilities document (it starts with %1)." ), error );
  // error has been handed to capabilitiesElement() along with the message for a wrong document;
  // the fields are still untouched on this return.
  if ( top.isNull() )
    return false;
  version = top.attribute( QStringLiteral( "version" ) );
  QDomElement service = childElement( top, QStringLiteral( "ServiceIdentification" ) );
  if ( service.isNull() )
    service = childElement( top, QStringLiteral( "Service" ) );
  title = childText( service, QStringLiteral( "Title" ) );

  const QDomElement operations = childElement( top, QStringLiteral( "OperationsMetadata" ) );
  for ( const QDomElement &constraint : childElements( operations, QStringLiteral( "Constraint" ) ) )
  {
    // A constraint counts as on only when its default value is TRUE in whatever case; a missing or
    // different value counts as off.
    const bool on = childText( constraint, QStringLiteral( "DefaultValue" ) ).compare( QLatin1String( "TRUE" ), Qt::CaseInsensitive ) == 0;
    if ( constraint.attribute( QStringLiteral( "name" ) ) == QLatin1String( "ImplementsResultPaging" ) )
      supportsPaging = on;
    // counting (hits) is part of the basic service of version 2
    else if ( constraint.attribute( QStringLiteral( "name" ) ) == QLatin1String( "ImplementsBasicWFS" ) && on && version.startsWith( QLatin1Char( '2' ) ) )
      supportsHits = true;
  }
  // the values of GetFeature's resultType, for the whole service or for GetFeature
  QList<QDomElement> parameters = childElements( operations, QStringLiteral( "Parameter" ) );
  // Only GetFeature's own parameters join the service-wide ones; "hits" listed for another
  // operation must not switch on counting for feature requests.
  for ( const QDomElement &operation : childElements( operations, QStringLiteral( "Operation" ) ) )
  {
    if ( operation.attribute( QStringLiteral( "name" ) ) == QLatin1String( "GetFeature" ) )
      parameters += childElements( operation, QStringLiteral( "Parameter" ) );
  }
  for ( const QDomElement &parameter : qAsConst( parameters ) )
  {
    if ( parameter.attribute( QStringLiteral( "name" ) ).compare( QLatin1String( "resultType" ), Qt::CaseInsensitive ) != 0 )
      continue;
    // "Value" elements, directly or inside "AllowedValues"
    QList<QDomElement> values = childElements( parameter, QStringLiteral( "Value" ) );
    for ( const QDomElement &allowed : childElements( parameter, QStringLiteral( "AllowedValues" ) ) )
      values += childElements( allowed, QStringLiteral( "Value" ) );
    for ( const QDomElement &value : qAsConst( values ) )
    {
      if ( value.text().trimmed().compare( QLatin1String( "hits" ), Qt::CaseInsensitive ) == 0 )
        supportsHits = true;
    }
  }

  const QDomElement list = childElement( top, QStringLiteral( "FeatureTypeList" ) );
  for ( const QDomElement &t : childElements( list, QStringLiteral( "FeatureType" ) ) )
  {
    FeatureType type;
    type.name = childText( t, QStringLiteral( "Name" ) );
    type.title = childText( t, QStringLiteral( "Title" ) );
    type.abstract = childText( t, QStringLiteral( "Abstract" ) );
    // The tag order decides the list order: the default elements are read first, so crs.first() is
    // the default system when the service names one. Callers such as SkrWfsConnectionItem rely on
    // that.
    for ( const char *tag : { "DefaultCRS", "DefaultSRS", "SRS", "OtherCRS", "OtherSRS" } )
    {
      for ( const QDomElement &c : childElements( t, QString::fromLatin1( tag ) ) )
      {
        // A default that is repeated among the other systems is kept once, at its first place,
        // because the comparison is made after normalizing.
        const QString crs = normalizedCrs( c.text() );
        if ( !crs.isEmpty() && !type.crs.contains( crs ) )
          type.crs << crs;
      }
    }
    const QDomElement wgs84 = childElement( t, QStringLiteral( "WGS84BoundingBox" ) );
    const QDomElement latLong = childElement( t, QStringLiteral( "LatLongBoundingBox" ) );
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners must parse before the WGS84 box is used. If either fails, the older
    // LatLongBoundingBox is tried, and with neither the box stays as constructed. The older form
    // keeps its numbers in attributes, where one that is missing or unreadable counts as 0.
    if ( !wgs84.isNull() && corner( childElement( wgs84, QStringLiteral( "LowerCorner" ) ).text(), x0, y0 )
         && corner( childElement( wgs84, QStringLiteral( "UpperCorner" ) ).text(), x1, y1 ) )
      type.geographicBox = SkrRectangle( x0, y0, x1, y1 );
    else if ( !latLong.isNull() )
      type.geographicBox = SkrRectangle( latLong.attribute( QStringLiteral( "minx" ) ).toDouble(), latLong.attribute( QStringLiteral( "miny" ) ).toDouble(),
                                         latLong.attribute( QStringLiteral( "maxx" ) ).toDouble(), latLong.attribute( QStringLiteral( "maxy" ) ).toDouble() );
    // A type without a name could be neither requested nor found by featureType(), so it is
    // dropped.
    if ( !type.name.isEmpty() )
      featureTypes << type;
  }
  return true;
}

const SkrWfsCapabilities::FeatureType *SkrWfsCapabilities::featureType( const QString &name ) const
{
  // Names are compared exactly, including case and any prefix. The pointer returned points into
  // featureTypes, so it must not be used after that list changes or the object is gone.
  for ( const FeatureType &t : featureTypes )
  {
    if ( t.name == name )
      return &t;
  }
  return nullptr;
}
