/*
 * Paints the label text with a stored font, colour and halo, each set separately before
 * paintEvent() combines them.
 */
#include "skrlabelpreview.h"

#include <QPainter>

#include "skrpallabeling.h"

SkrLabelPreview::SkrLabelPreview( QWidget *parent )
  : QLabel( parent )
{
}

void SkrLabelPreview::setSampleColor( QColor color )
{
  mTextColor = color;
  update();
}

// The cast drops the fraction: 1.5 mm gives 5.197, so 5 pixels, and sizes under about 0.29 mm give
// 0.
void SkrLabelPreview::setSampleBuffer( double size, QColor color )
{
  // millimetres as at 88 pixels per inch, whole pixels
  mBufferPixels = static_cast<int>( size * 88 / 25.4 );
  mBufferColor = color;
  update();
}

void SkrLabelPreview::setSampleFont( QFont font )
{
  mSampleFont = font;
}

void SkrLabelPreview::paintEvent( QPaintEvent *e )
{
  Q_UNUSED( e )
  QPainter p( this );
  p.setRenderHint( QPainter::Antialiasing );
  p.setFont( mSampleFont );
  p.translate( 10, 20 );
  // Drawn before the text, which must lie on top.
  if ( mBufferPixels != 0 )
    SkrPalLabeling::drawLabelBuffer( &p, text(), mSampleFont, mBufferPixels, mBufferColor );
  p.setPen( mTextColor );
  p.drawText( 0, 0, text() );
}
