#include "skrwfscapabilities.h"

#include "skrxmlutils.h"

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

  QString localName( const QDomElement &e )
  {
    const QString tag = e.tagName();
    const int colon = tag.indexOf( ':' );
    return colon < 0 ? tag : tag.mid( colon + 1 );
  }

  QDomElement childElement( const QDomElement &parent, const QString &name )
  {
    for ( QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement() )
    {
      if ( localName( e ) == name )
        return e;
    }
    return QDomElement();
  }

  QList<QDomElement> childElements( const QDomElement &parent, const QString &name )
  {
    QList<QDomElement> list;
    for ( QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement() )
    {
      if ( localName( e ) == name )
        list << e;
    }
    return list;
  }

  //! Two numbers separated by blanks ("lon lat").
  bool corner( const QString &text, double &x, double &y )
  {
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
  static const QRegularExpression urn( QStringLiteral( "^urn:(?:x-)?ogc:def:crs:EPSG:[0-9.]*:(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression url( QStringLiteral( "^https?://www\\.opengis\\.net/(?:def/crs/EPSG/[0-9.]+/|gml/srs/epsg\\.xml#)(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  const QString c = crs.trimmed();
  QRegularExpressionMatch m = urn.match( c );
  if ( !m.hasMatch() )
    m = url.match( c );
  if ( m.hasMatch() )
    return QStringLiteral( "EPSG:" ) + m.captured( 1 );
  if ( c.startsWith( QLatin1String( "epsg:" ), Qt::CaseInsensitive ) )
    return QStringLiteral( "EPSG:" ) + c.mid( 5 );
  return c;
}

bool SkrWfsCapabilities::parse( const QByteArray &xml, QString &error )
{
  QDomDocument doc;
  QString message;
  int line = 0;
  int column = 0;
  // a server's answer is measured before it is parsed, like every document from outside
  if ( !SkrXmlUtils::setContent( doc, xml, false, &message, &line, &column ) )
  {
    error = wfsTr( "The capabilities cannot be read: %1 (line %2, column %3)" ).arg( message ).arg( line ).arg( column );
    return false;
  }
  const QDomElement top = doc.documentElement();
  const QString topName = localName( top );
  if ( topName == QLatin1String( "ExceptionReport" ) || topName == QLatin1String( "ServiceExceptionReport" ) )
  {
    error = wfsTr( "The server answered with an exception: %1" ).arg( top.text().simplified() );
    return false;
  }
  if ( topName != QLatin1String( "WFS_Capabilities" ) )
  {
    error = wfsTr( "The answer is no web feature service capabilities document (it starts with %1)." ).arg( top.tagName() );
    return false;
  }
  version = top.attribute( QStringLiteral( "version" ) );
  QDomElement service = childElement( top, QStringLiteral( "ServiceIdentification" ) );
  if ( service.isNull() )
    service = childElement( top, QStringLiteral( "Service" ) );
  title = childElement( service, QStringLiteral( "Title" ) ).text().trimmed();

  const QDomElement operations = childElement( top, QStringLiteral( "OperationsMetadata" ) );
  for ( const QDomElement &constraint : childElements( operations, QStringLiteral( "Constraint" ) ) )
  {
    if ( constraint.attribute( QStringLiteral( "name" ) ) == QLatin1String( "ImplementsResultPaging" ) )
      supportsPaging = childElement( constraint, QStringLiteral( "DefaultValue" ) ).text().trimmed().compare( QLatin1String( "TRUE" ), Qt::CaseInsensitive ) == 0;
  }

  const QDomElement list = childElement( top, QStringLiteral( "FeatureTypeList" ) );
  for ( const QDomElement &t : childElements( list, QStringLiteral( "FeatureType" ) ) )
  {
    FeatureType type;
    type.name = childElement( t, QStringLiteral( "Name" ) ).text().trimmed();
    type.title = childElement( t, QStringLiteral( "Title" ) ).text().trimmed();
    type.abstract = childElement( t, QStringLiteral( "Abstract" ) ).text().trimmed();
    for ( const char *tag : { "DefaultCRS", "DefaultSRS", "SRS", "OtherCRS", "OtherSRS" } )
    {
      for ( const QDomElement &c : childElements( t, QString::fromLatin1( tag ) ) )
      {
        const QString crs = normalizedCrs( c.text() );
        if ( !crs.isEmpty() && !type.crs.contains( crs ) )
          type.crs << crs;
      }
    }
    const QDomElement wgs84 = childElement( t, QStringLiteral( "WGS84BoundingBox" ) );
    const QDomElement latLong = childElement( t, QStringLiteral( "LatLongBoundingBox" ) );
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if ( !wgs84.isNull() && corner( childElement( wgs84, QStringLiteral( "LowerCorner" ) ).text(), x0, y0 )
         && corner( childElement( wgs84, QStringLiteral( "UpperCorner" ) ).text(), x1, y1 ) )
      type.geographicBox = SkrRectangle( x0, y0, x1, y1 );
    else if ( !latLong.isNull() )
      type.geographicBox = SkrRectangle( latLong.attribute( QStringLiteral( "minx" ) ).toDouble(), latLong.attribute( QStringLiteral( "miny" ) ).toDouble(),
                                         latLong.attribute( QStringLiteral( "maxx" ) ).toDouble(), latLong.attribute( QStringLiteral( "maxy" ) ).toDouble() );
    if ( !type.name.isEmpty() )
      featureTypes << type;
  }
  return true;
}

const SkrWfsCapabilities::FeatureType *SkrWfsCapabilities::featureType( const QString &name ) const
{
  for ( const FeatureType &t : featureTypes )
  {
    if ( t.name == name )
      return &t;
  }
  return nullptr;
}
