#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>

namespace
{
  //! False, with the message in \a errorMsg, when a document of \a size is too large to be read.
  bool checkSize( qint64 size, QString *errorMsg )
  {
    if ( size <= SkrXmlUtils::maxSize() )
      return true;
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document is too large to be read (%1 MB; at most %2 MB are read)." )
                  .arg( ( size + 1024 * 1024 - 1 ) / ( 1024 * 1024 ) ).arg( SkrXmlUtils::maxSize() / ( 1024 * 1024 ) );
    return false;
  }

  template <typename Input>
  bool checkDepthOf( const Input &input, QString *errorMsg, int *errorLine, int *errorColumn )
  {
    QXmlStreamReader reader( input );
    int depth = 0;
    while ( !reader.atEnd() )
    {
      switch ( reader.readNext() )
      {
        case QXmlStreamReader::StartElement:
          if ( ++depth > SkrXmlUtils::maxDepth() )
          {
            if ( errorMsg )
              *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document nests its elements more than %1 levels deep." )
                          .arg( SkrXmlUtils::maxDepth() );
            if ( errorLine )
              *errorLine = static_cast<int>( reader.lineNumber() );
            if ( errorColumn )
              *errorColumn = static_cast<int>( reader.columnNumber() );
            return false;
          }
          break;
        case QXmlStreamReader::EndElement:
          --depth;
          break;
        default:
          break;
      }
    }
    return true;
  }
}

bool SkrXmlUtils::checkDepth( const QByteArray &data, QString *errorMsg, int *errorLine, int *errorColumn )
{
  return checkDepthOf( data, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QByteArray &data, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !checkSize( data.size(), errorMsg ) || !checkDepthOf( data, errorMsg, errorLine, errorColumn ) )
  {
    document.clear();
    return false;
  }
  return document.setContent( data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !checkSize( text.size(), errorMsg ) || !checkDepthOf( text, errorMsg, errorLine, errorColumn ) )
  {
    document.clear();
    return false;
  }
  return document.setContent( text, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, QIODevice *device, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !device || ( !device->isOpen() && !device->open( QIODevice::ReadOnly ) ) )
  {
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document cannot be read." );
    document.clear();
    return false;
  }
  // a file is not read at all when it is too large; a stream only as far as the limit
  if ( !device->isSequential() && !checkSize( device->size() - device->pos(), errorMsg ) )
  {
    document.clear();
    return false;
  }
  return setContent( document, device->read( SkrXmlUtils::maxSize() + 1 ), namespaceProcessing, errorMsg, errorLine, errorColumn );
}

QString SkrXmlUtils::localName( const QDomElement &element )
{
  const QString local = element.localName();
  if ( !local.isEmpty() )
    return local;
  const QString tag = element.tagName();
  const int colon = tag.indexOf( ':' );
  return colon >= 0 ? tag.mid( colon + 1 ) : tag;
}

QDomElement SkrXmlUtils::childElement( const QDomNode &parent, const QString &name )
{
  for ( QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( localName( child ) == name )
      return child;
  }
  return QDomElement();
}

QList<QDomElement> SkrXmlUtils::childElements( const QDomNode &parent, const QString &name )
{
  QList<QDomElement> children;
  for ( QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( localName( child ) == name )
      children << child;
  }
  return children;
}

QString SkrXmlUtils::childText( const QDomNode &parent, const QString &name )
{
  return childElement( parent, name ).text().trimmed();
}
