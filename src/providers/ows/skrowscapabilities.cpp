/*
 * Checks that the bytes of an answer are a capabilities document and finds elements in it by their
 * unprefixed names. The name helpers hand straight on to SkrXmlUtils. A derived reader calls
 * capabilitiesElement() first, then walks from the element it returns with the helpers.
 */
#include "skrowscapabilities.h"

#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDomDocument>

QString SkrOwsCapabilities::localName( const QDomElement &e )
{
  return SkrXmlUtils::localName( e );
}

QDomElement SkrOwsCapabilities::childElement( const QDomElement &parent, const QString &name )
{
  return SkrXmlUtils::childElement( parent, name );
}

QList<QDomElement> SkrOwsCapabilities::childElements( const QDomElement &parent, const QString &name )
{
  return SkrXmlUtils::childElements( parent, name );
}

QString SkrOwsCapabilities::childText( const QDomElement &parent, const QString &name )
{
  return SkrXmlUtils::childText( parent, name );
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
  // Tested before the expected roots, so that the server's own explanation is reported and not the
  // general notCapabilities message. simplified() then folds the line breaks and indentation of
  // that text into single blanks.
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
  // The element belongs to the caller's document, which has to live as long as the element is
  // used.
  return top;
}
