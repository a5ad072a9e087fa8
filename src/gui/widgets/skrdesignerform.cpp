#include "skrdesignerform.h"

#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrxmlutils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QStringList>
#include <QUiLoader>
#include <QWidget>

namespace
{
  // the elements whose text names a picture: pixmaps, and the states of an icon
  bool namesPicture( const QString &tag )
  {
    static const QStringList tags
    {
      QStringLiteral( "pixmap" ), QStringLiteral( "iconset" ),
      QStringLiteral( "normaloff" ), QStringLiteral( "normalon" ),
      QStringLiteral( "disabledoff" ), QStringLiteral( "disabledon" ),
      QStringLiteral( "activeoff" ), QStringLiteral( "activeon" ),
      QStringLiteral( "selectedoff" ), QStringLiteral( "selectedon" ),
    };
    return tags.contains( tag );
  }

  // the text of \a element alone, without what its child elements hold
  QString ownText( const QDomElement &element )
  {
    QString text;
    for ( QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling() )
      if ( n.isText() || n.isCDATASection() )
        text += n.nodeValue();
    return text;
  }

  void setOwnText( QDomElement &element, const QString &text )
  {
    for ( QDomNode n = element.firstChild(); !n.isNull(); )
    {
      const QDomNode next = n.nextSibling();
      if ( n.isText() || n.isCDATASection() )
        element.removeChild( n );
      n = next;
    }
    if ( !text.isEmpty() )
      element.insertBefore( element.ownerDocument().createTextNode( text ), element.firstChild() );
  }

  /**
   * Whether the form loader may open the picture \a path by its name: a regular file, and
   * for an SVG drawing (whatever its name) one whose references are all regular files too,
   * since the SVG reader opens every picture a drawing references by itself.
   */
  bool isSafePicture( const QString &path, QString &error )
  {
    QByteArray data;
    if ( !SkrLocalFile::read( path, data, &error ) )
      return false;
    if ( !SkrLocalFile::isSvg( data ) )
      return true;
    QStringList references;
    if ( SkrLocalFile::selfContainedSvg( data, QFileInfo( path ).absolutePath(), &error, &references ).isEmpty() )
    {
      error = QStringLiteral( "%1: %2" ).arg( path, error );
      return false;
    }
    if ( !references.isEmpty() )
    {
      error = QCoreApplication::translate( "SkrDesignerForm", "%1 is an SVG drawing and %2" ).arg( path, references.first() );
      return false;
    }
    return true;
  }

  void checkPictures( QDomElement element, const QDir &folder, QStringList *skipped )
  {
    for ( QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
    {
      if ( namesPicture( child.tagName() ) )
      {
        const QString name = ownText( child ).trimmed();
        // resources are the program's own; anything else is a local file read as data
        if ( !name.isEmpty() && !name.startsWith( QLatin1Char( ':' ) ) )
        {
          const QString path = QDir::cleanPath( folder.absoluteFilePath( name ) );
          QString error;
          if ( isSafePicture( path, error ) )
            setOwnText( child, path );
          else
          {
            setOwnText( child, QString() );
            if ( skipped )
              skipped->append( error );
          }
        }
      }
      checkPictures( child, folder, skipped );
    }
  }
}

QByteArray SkrDesignerForm::checkedPictures( const QByteArray &data, const QString &folder, QStringList *skipped )
{
  QDomDocument document;
  if ( !SkrXmlUtils::setContent( document, data, false ) )
    return QByteArray();
  checkPictures( document.documentElement(), QDir( folder ), skipped );
  return document.toByteArray();
}

QWidget *SkrDesignerForm::load( const QString &uiFile, QWidget *parent, QString *error )
{
  QByteArray data;
  if ( !SkrLocalFile::read( uiFile, data, error, maxSize() ) )
    return nullptr;
  const QString folder = QFileInfo( uiFile ).absolutePath();
  QStringList skipped;
  QByteArray form = checkedPictures( data, folder, &skipped );
  for ( const QString &reason : qAsConst( skipped ) )
    SkrLogger::warning( QCoreApplication::translate( "SkrDesignerForm", "A picture of the form %1 is left out: %2" ).arg( uiFile, reason ) );
  if ( form.isEmpty() )
  {
    if ( error )
      *error = QCoreApplication::translate( "SkrDesignerForm", "%1 is no form." ).arg( uiFile );
    return nullptr;
  }
  QBuffer buffer( &form );
  buffer.open( QIODevice::ReadOnly );
  QUiLoader loader;
  // no designer plugins: a form never loads a library; custom widgets become the widget they extend
  loader.clearPluginPaths();
  loader.setWorkingDirectory( QDir( folder ) );
  QWidget *widget = loader.load( &buffer, parent );
  if ( !widget && error )
    *error = loader.errorString();
  return widget;
}
