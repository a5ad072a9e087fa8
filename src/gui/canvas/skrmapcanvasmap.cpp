#include "skrmapcanvasmap.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "skrmapcanvas.h"
#include "skrmaptopixel.h"

namespace
{
  void freeMapImageBuffer( void *buffer )
  {
    std::free( buffer );
  }

  //! A new image of \a size, not yet filled (see SkrMapCanvasMap::newImage()).
  QImage allocateMapImage( const QSize &size )
  {
    const QImage::Format format = QImage::Format_ARGB32_Premultiplied;
#ifdef __linux__
    const qsizetype bytesPerLine = qsizetype( size.width() ) * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    const qsizetype hugePage = 2 * 1024 * 1024;
    // from half a huge page on: rounded up to whole huge pages, still far fewer faults
    if ( size.width() > 0 && size.height() > 0 && bytes / size.height() == bytesPerLine && bytes >= hugePage / 2 )
    {
      const size_t length = size_t( ( bytes + hugePage - 1 ) / hugePage * hugePage );
      void *buffer = nullptr;
      if ( posix_memalign( &buffer, size_t( hugePage ), length ) == 0 && buffer )
      {
        madvise( buffer, length, MADV_HUGEPAGE );
        QImage image( static_cast<uchar *>( buffer ), size.width(), size.height(), bytesPerLine, format, &freeMapImageBuffer, buffer );
        if ( !image.isNull() )
          return image;
        std::free( buffer );
      }
    }
#endif
    return QImage( size, format );
  }
}

QImage SkrMapCanvasMap::newImage( const QSize &size, int dpi, const QColor &background )
{
  QImage image = allocateMapImage( size );
  image.setDotsPerMeterX( qRound( dpi / 0.0254 ) );
  image.setDotsPerMeterY( qRound( dpi / 0.0254 ) );
  image.fill( background );
  return image;
}

SkrMapCanvasMap::SkrMapCanvasMap( SkrMapCanvas *canvas )
  : mCanvas( canvas )
{
  setZValue( -10 );
  setPos( 0, 0 );
  const QSize size = canvas ? canvas->viewport()->size() : QSize( 1, 1 );
  resize( size );
}

void SkrMapCanvasMap::resize( QSize size )
{
  size = size.expandedTo( QSize( 1, 1 ) );
  prepareGeometryChange();
  setRect( 0, 0, size.width(), size.height() );
  // Without content the image is only the background: made when first asked for, at the
  // size the item has then. A canvas resized several times before its first map (the
  // window laid out, then sized) fills no images nobody looks at.
  if ( !mHasContent && mImage.size() != size )
    mImage = QImage();
}

void SkrMapCanvasMap::ensureBlankImage() const
{
  if ( mHasContent )
    return;
  const QSize size = rect().size().toSize().expandedTo( QSize( 1, 1 ) );
  if ( mImage.size() == size )
    return;
  mImage = newImage( size, mCanvas ? mCanvas->logicalDpiX() : 96, mBgColor );
}

const QImage &SkrMapCanvasMap::contentImage() const
{
  ensureBlankImage();
  return mImage;
}

void SkrMapCanvasMap::setContent( const QImage &image, const SkrRectangle &extent )
{
  if ( image.isNull() )
  {
    clearContent();
    return;
  }
  mImage = image;
  mImageExtent = extent;
  mHasContent = true;
  update();
}

void SkrMapCanvasMap::clearContent()
{
  mHasContent = false;
  mImageExtent = SkrRectangle();
  // an image of the right size is filled again; any other is made when asked for
  const QSize size = rect().size().toSize().expandedTo( QSize( 1, 1 ) );
  if ( mImage.size() == size )
    mImage.fill( mBgColor );
  else
    mImage = QImage();
  update();
}

QPaintDevice &SkrMapCanvasMap::paintDevice()
{
  ensureBlankImage();
  return mImage;
}

void SkrMapCanvasMap::setBackgroundColor( const QColor &color )
{
  mBgColor = color;
  if ( !mHasContent && !mImage.isNull() )
    mImage.fill( mBgColor );
  update();
}

QRectF SkrMapCanvasMap::boundingRect() const
{
  return rect();
}

void SkrMapCanvasMap::paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget )
{
  Q_UNUSED( option )
  Q_UNUSED( widget )
  if ( !painter )
    return;

  const QRectF area = rect();
  if ( !mHasContent || !mCanvas )
  {
    painter->fillRect( area, mBgColor );
    return;
  }

  // Where the image's extent lies in the current view.
  const SkrMapToPixel *m2p = mCanvas->getCoordinateTransform();
  if ( !m2p || !( m2p->mapUnitsPerPixel() > 0 ) || mImageExtent.isEmpty() )
  {
    painter->drawImage( QPointF( 0, 0 ), mImage );
    return;
  }
  const SkrPoint topLeft = m2p->transform( mImageExtent.xMinimum(), mImageExtent.yMaximum() );
  const SkrPoint bottomRight = m2p->transform( mImageExtent.xMaximum(), mImageExtent.yMinimum() );
  QRectF target( topLeft.toQPointF(), bottomRight.toQPointF() );
  target = target.normalized();
  if ( !std::isfinite( target.left() ) || !std::isfinite( target.top() ) || !std::isfinite( target.width() ) || !std::isfinite( target.height() ) )
  {
    painter->fillRect( area, mBgColor );
    return;
  }

  const bool exact = std::abs( target.left() ) < 0.5 && std::abs( target.top() ) < 0.5
                     && std::abs( target.width() - mImage.width() ) < 0.5 && std::abs( target.height() - mImage.height() ) < 0.5;
  if ( exact )
  {
    painter->drawImage( QPointF( 0, 0 ), mImage );
    return;
  }

  // A preview of the last image while the new one renders.
  painter->fillRect( area, mBgColor );
  if ( target.width() > 1e6 || target.height() > 1e6 )
    return; // zoomed in too far for the old image to mean anything
  painter->save();
  painter->setRenderHint( QPainter::SmoothPixmapTransform, mAntiAliasing );
  painter->drawImage( target, mImage );
  painter->restore();
}
