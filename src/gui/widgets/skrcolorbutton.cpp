/*
 * Holds a colour, paints it as a swatch on top of an ordinary push button and can let the user
 * pick another. A choice made in the dialog goes through setColor(), which keeps the tool tip, the
 * repaint and the change signal in step with the stored colour.
 */
#include "skrcolorbutton.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

SkrColorButton::SkrColorButton( QWidget *parent )
  : QPushButton( parent )
  , mColorDialogTitle( tr( "Select color" ) )
{
  setMinimumSize( QSize( 24, 16 ) );
  connect( this, &QAbstractButton::clicked, this, &SkrColorButton::onClicked );
}

SkrColorButton::~SkrColorButton() = default;

void SkrColorButton::setColor( const QColor &color )
{
  // Setting the same colour again emits nothing, which also ends the loop when two connected
  // objects set each other's colour.
  if ( color == mColor )
    return;
  mColor = color;
  // Opaque red reads #ff0000, red with alpha 128 reads #80ff0000; an invalid colour clears the
  // tip.
  setToolTip( mColor.isValid() ? mColor.name( mColor.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb ) : QString() );
  update();
  emit colorChanged( mColor );
}

bool SkrColorButton::chooseColor()
{
  QColorDialog::ColorDialogOptions options;
  if ( mAlphaEnabled )
    options |= QColorDialog::ShowAlphaChannel;
  const QColor chosen = QColorDialog::getColor( mColor, this, mColorDialogTitle, options );
  // A cancelled dialog returns an invalid colour, so the old one stays.
  if ( !chosen.isValid() )
    return false;
  setColor( chosen );
  return true;
}

void SkrColorButton::onClicked()
{
  if ( mColorDialogEnabled )
    chooseColor();
}

QSize SkrColorButton::sizeHint() const
{
  QSize size = QPushButton::sizeHint();
  if ( text().isEmpty() )
    size.setWidth( std::max( size.width(), 48 ) );
  return size;
}

void SkrColorButton::paintEvent( QPaintEvent *e )
{
  QPushButton::paintEvent( e );

  QStyleOptionButton option;
  initStyleOption( &option );
  QRect swatch = style()->subElementRect( QStyle::SE_PushButtonContents, &option, this );
  if ( !text().isEmpty() )
  {
    // the colour goes to the right of the text
    const int textWidth = fontMetrics().horizontalAdvance( text() ) + 8;
    // With contents 100 wide from 0 and a text of 40, textWidth is 48 and the swatch starts at
    // min( 91, 74 ) = 74, just past the centred text, which ends near 70.
    swatch.setLeft( std::min( swatch.right() - 8, swatch.left() + ( swatch.width() + textWidth ) / 2 ) );
  }
  swatch.adjust( 2, 2, -2, -2 );
  if ( swatch.width() < 2 || swatch.height() < 2 )
    return;

  QPainter p( this );
  if ( mColor.isValid() && mColor.alpha() < 255 )
  {
    // a checkerboard shows through transparent colours
    const int cell = 4;
    for ( int y = swatch.top(); y <= swatch.bottom(); y += cell )
      for ( int x = swatch.left(); x <= swatch.right(); x += cell )
      {
        const bool dark = ( ( x - swatch.left() ) / cell + ( y - swatch.top() ) / cell ) % 2;
        p.fillRect( QRect( x, y, cell, cell ).intersected( swatch ), dark ? Qt::lightGray : Qt::white );
      }
  }
  p.setPen( palette().color( isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText ) );
  p.setBrush( mColor.isValid() ? QBrush( isEnabled() ? mColor : mColor.lighter() ) : QBrush( Qt::NoBrush ) );
  // The outline is drawn one pixel beyond a rectangle's width and height, hence the -1.
  p.drawRect( swatch.adjusted( 0, 0, -1, -1 ) );
}
