#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QIODevice>
#include <QXmlStreamReader>

namespace
{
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
  if ( !checkDepthOf( data, errorMsg, errorLine, errorColumn ) )
  {
    document.clear();
    return false;
  }
  return document.setContent( data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !checkDepthOf( text, errorMsg, errorLine, errorColumn ) )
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
  return setContent( document, device->readAll(), namespaceProcessing, errorMsg, errorLine, errorColumn );
}
