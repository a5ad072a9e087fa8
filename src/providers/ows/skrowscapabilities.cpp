#include "skrowscapabilities.h"

#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDomDocument>

QString SkrOwsCapabilities::localName( const QDomElement &e )
{
  const QString tag = e.tagName();
  const int colon = tag.indexOf( ':' );
  return colon < 0 ? tag : tag.mid( colon + 1 );
}

QDomElement SkrOwsCapabilities::childElement( const QDomElement &parent, const QString &name )
{
  for ( QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement() )
  {
    if ( localName( e ) == name )
      return e;
  }
  return QDomElement();
}

QList<QDomElement> SkrOwsCapabilities::childElements( const QDomElement &parent, const QString &name )
{
  QList<QDomElement> list;
  for ( QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement() )
  {
    if ( localName( e ) == name )
      list << e;
  }
  return list;
}

QString SkrOwsCapabilities::childText( const QDomElement &parent, const QString &name )
{
  return childElement( parent, name ).text().trimmed();
}

QDomElement SkrOwsCapabilities::capabilitiesElement( const QByteArray &xml, QDomDocument &document, const QStringList &roots,
    const QString &notCapabilities, QString &error )
{
  QString message;
  int line = 0;
  int column = 0;
  // a server's answer is measured before it is parsed, like every document from outside
  if ( !SkrXmlUtils::setContent( document, xml, false, &message, &line, &column ) )
  {
    error = QCoreApplication::translate( "SkrOwsCapabilities", "The capabilities cannot be read: %1 (line %2, column %3)" ).arg( message ).arg( line ).arg( column );
    return QDomElement();
  }
  const QDomElement top = document.documentElement();
  const QString topName = localName( top );
  if ( topName == QLatin1String( "ServiceExceptionReport" ) || topName == QLatin1String( "ExceptionReport" ) )
  {
    error = QCoreApplication::translate( "SkrOwsCapabilities", "The server answered with an exception: %1" ).arg( top.text().simplified() );
    return QDomElement();
  }
  if ( !roots.contains( topName ) )
  {
    error = notCapabilities.arg( top.tagName() );
    return QDomElement();
  }
  return top;
}
