/*
 * Lets the user set the rotation, corner and display options of a north arrow, with a preview of
 * the turned image. The constructor fills the widgets from the decoration, a change of the slider
 * redraws the preview through rotatePixmap(), and only on_buttonBox_accepted() writes values back,
 * so a rejected dialog leaves the decoration as it was. The window geometry goes through
 * QSettings, read in the constructor and stored in the destructor.
 */
#include "skrdecorationnortharrowdialog.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSettings>

#include "skrcontexthelp.h"
#include "skrdecorationnortharrow.h"

SkrDecorationNorthArrowDialog::SkrDecorationNorthArrowDialog( SkrDecorationNorthArrow &deco, QWidget *parent )
  : QDialog( parent )
  , mDeco( deco )
{
  setupUi( this );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/DecorationNorthArrow/geometry" ) ).toByteArray() );

  // setValue() emits valueChanged only when the value differs, so a rotation equal to the slider's
  // starting value would bring no redraw through the slider.
  rotatePixmap( mDeco.rotation() );
  // the slider follows the spin box, and the preview the slider
  spinAngle->setValue( mDeco.rotation() );
  sliderRotation->setValue( mDeco.rotation() );

  cboPlacement->clear();
  cboPlacement->addItems( mDeco.placementNames() );
  cboPlacement->setCurrentIndex( mDeco.placement() );

  cboxShow->setChecked( mDeco.enabled() );
  cboxAutomatic->setChecked( mDeco.automatic() );
}

SkrDecorationNorthArrowDialog::~SkrDecorationNorthArrowDialog()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/DecorationNorthArrow/geometry" ), saveGeometry() );
}

void SkrDecorationNorthArrowDialog::on_buttonBox_accepted()
{
  mDeco.setRotation( sliderRotation->value() );
  // The index is -1 when nothing is selected, as after a code outside the list; the decoration
  // then keeps its placement.
  if ( cboPlacement->currentIndex() >= 0 )
    mDeco.setPlacement( cboPlacement->currentIndex() );
  mDeco.setEnabled( cboxShow->isChecked() );
  mDeco.setAutomatic( cboxAutomatic->isChecked() );
  accept();
}

void SkrDecorationNorthArrowDialog::on_buttonBox_rejected()
{
  reject();
}

void SkrDecorationNorthArrowDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

void SkrDecorationNorthArrowDialog::on_spinAngle_valueChanged( int spinAngle )
{
  Q_UNUSED( spinAngle )
}

void SkrDecorationNorthArrowDialog::on_sliderRotation_valueChanged( int rotationAngle )
{
  rotatePixmap( rotationAngle );
}

void SkrDecorationNorthArrowDialog::resizeEvent( QResizeEvent *event )
{
  QDialog::resizeEvent( event );
  rotatePixmap( sliderRotation->value() );
}

void SkrDecorationNorthArrowDialog::rotatePixmap( int rotationInt )
{
  const QImage image( SkrDecorationNorthArrow::arrowImagePath() );
  if ( !image.isNull() )
  {
    QPixmap preview( image.height(), image.width() );
    preview.fill( Qt::white );
    QPainter painter( &preview );
    painter.setRenderHint( QPainter::SmoothPixmapTransform );
    painter.save();
    painter.rotate( rotationInt );
    // rotate() turns about the top-left corner: at 90 degrees an image of 100 x 40 drawn at the
    // origin would cover x from -40 to 0, outside the pixmap. The offset, computed from the half
    // sizes, has to make up for that.
    painter.drawImage( SkrDecorationNorthArrow::rotationOffset( rotationInt, image.width() / 2, image.height() / 2 ), image );
    painter.restore();
    painter.end();
    pixmapLabel->setPixmap( preview );
  }
  else
  {
    QPixmap preview( 200, 200 );
    preview.fill( Qt::white );
    QPainter painter( &preview );
    painter.setPen( Qt::red );
    painter.setFont( QFont( QStringLiteral( "time" ), 12, 75 ) );
    painter.drawText( 10, 20, tr( "Pixmap not found" ) );
    painter.end();
    pixmapLabel->setPixmap( preview );
  }
}
