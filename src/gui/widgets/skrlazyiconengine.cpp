#include "skrlazyiconengine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

SkrLazyIconEngine::SkrLazyIconEngine( const QString &fileName )
  : mFileName( fileName )
{
}

QIcon SkrLazyIconEngine::icon( const QString &fileName )
{
  if ( fileName.isEmpty() )
    return QIcon();
  // Sizes asked of an engine are in device pixels, those handed on to the loaded icon in
  // the toolkit's logical ones; with high-resolution pixmaps switched on they differ, and
  // the icon is read at once.
  if ( devicePixelRatio() > 1.0 )
    return QIcon( fileName );
  return QIcon( new SkrLazyIconEngine( fileName ) );
}

QIcon &SkrLazyIconEngine::loaded() const
{
  if ( !mLoaded )
  {
    mLoaded = true;
    mIcon = QIcon( mFileName );
  }
  return mIcon;
}

qreal SkrLazyIconEngine::devicePixelRatio()
{
  // as the toolkit scales icon sizes: only with high-resolution pixmaps switched on
  if ( !qGuiApp || !QCoreApplication::testAttribute( Qt::AA_UseHighDpiPixmaps ) )
    return 1.0;
  return qGuiApp->devicePixelRatio();
}

void SkrLazyIconEngine::paint( QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state )
{
  // the rectangle is aligned already; the loaded icon draws its best pixmap into it
  loaded().paint( painter, rect, Qt::AlignCenter, mode, state );
}

QSize SkrLazyIconEngine::actualSize( const QSize &size, QIcon::Mode mode, QIcon::State state )
{
  return loaded().actualSize( size, mode, state );
}

QPixmap SkrLazyIconEngine::pixmap( const QSize &size, QIcon::Mode mode, QIcon::State state )
{
  return loaded().pixmap( size, mode, state );
}

void SkrLazyIconEngine::addPixmap( const QPixmap &pixmap, QIcon::Mode mode, QIcon::State state )
{
  loaded().addPixmap( pixmap, mode, state );
}

void SkrLazyIconEngine::addFile( const QString &fileName, const QSize &size, QIcon::Mode mode, QIcon::State state )
{
  loaded().addFile( fileName, size, mode, state );
}

QString SkrLazyIconEngine::key() const
{
  return QStringLiteral( "SkrLazyIconEngine" );
}

QIconEngine *SkrLazyIconEngine::clone() const
{
  SkrLazyIconEngine *copy = new SkrLazyIconEngine( mFileName );
  copy->mIcon = mIcon;
  copy->mLoaded = mLoaded;
  return copy;
}

QList<QSize> SkrLazyIconEngine::availableSizes( QIcon::Mode mode, QIcon::State state ) const
{
  return loaded().availableSizes( mode, state );
}
