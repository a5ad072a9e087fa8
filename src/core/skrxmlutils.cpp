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

  void setError( const QString &message, qint64 line, qint64 column, QString *errorMsg, int *errorLine, int *errorColumn )
  {
    if ( errorMsg )
      *errorMsg = message;
    if ( errorLine )
      *errorLine = static_cast<int>( line );
    if ( errorColumn )
      *errorColumn = static_cast<int>( column );
  }

  /**
   * Reads \a input with the stream reader to its end, refusing it when it nests too deeply
   * or the reader stops early; then, when \a document is given, builds the DOM from the same
   * kind of reader set up the same way. QDomDocument's own parser accepts documents the
   * stream reader stops at (another XML version, a duplicate attribute, an undeclared
   * entity or prefix, a control character, an unknown encoding): a measure taken by the
   * one parser would say nothing of what the other builds.
   */
  template <typename Input>
  bool readDocument( QDomDocument *document, const Input &input, bool namespaceProcessing, QString *errorMsg, int *errorLine,
                     int *errorColumn )
  {
    QXmlStreamReader reader( input );
    reader.setNamespaceProcessing( namespaceProcessing );
    int depth = 0;
    while ( !reader.atEnd() )
    {
      switch ( reader.readNext() )
      {
        case QXmlStreamReader::StartElement:
          if ( ++depth > SkrXmlUtils::maxDepth() )
          {
            setError( QCoreApplication::translate( "SkrXmlUtils", "The document nests its elements more than %1 levels deep." )
                      .arg( SkrXmlUtils::maxDepth() ), reader.lineNumber(), reader.columnNumber(), errorMsg, errorLine, errorColumn );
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
    if ( reader.hasError() )
    {
      setError( reader.errorString(), reader.lineNumber(), reader.columnNumber(), errorMsg, errorLine, errorColumn );
      return false;
    }
    if ( !document )
      return true;
    QXmlStreamReader builder( input );
    builder.setNamespaceProcessing( namespaceProcessing );
    return document->setContent( &builder, namespaceProcessing, errorMsg, errorLine, errorColumn );
  }
}

bool SkrXmlUtils::check( const QByteArray &data, bool namespaceProcessing, QString *errorMsg, int *errorLine, int *errorColumn )
{
  return readDocument( nullptr, data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QByteArray &data, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !checkSize( data.size(), errorMsg ) || !readDocument( &document, data, namespaceProcessing, errorMsg, errorLine, errorColumn ) )
  {
    document.clear();
    return false;
  }
  return true;
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !checkSize( text.size(), errorMsg ) || !readDocument( &document, text, namespaceProcessing, errorMsg, errorLine, errorColumn ) )
  {
    document.clear();
    return false;
  }
  return true;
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
