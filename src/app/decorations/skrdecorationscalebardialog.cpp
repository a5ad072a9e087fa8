/*
 * Shows the scale bar's settings in a form and copies them back on OK. The constructor loads the
 * widgets from the decoration; after that only on_buttonBox_accepted() writes to the decoration
 * before it closes the dialog, so cancelling changes nothing there. Saving to the project and
 * redrawing the map are left to the caller, as SkrDecorationScaleBar::run() does.
 */
#include "skrdecorationscalebardialog.h"

#include <QColorDialog>
#include <QSettings>

#include "skerry.h"
#include "skrcontexthelp.h"
#include "skrdecorationscalebar.h"
#include "skrlogger.h"

SkrDecorationScaleBarDialog::SkrDecorationScaleBarDialog( SkrDecorationScaleBar &deco, int units, QWidget *parent )
  : QDialog( parent )
  , mDeco( deco )
{
  setupUi( this );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/DecorationScaleBar/geometry" ) ).toByteArray() );

  // The units change only the suffix; the number itself stays in map units.
  switch ( units )
  {
    case Skerry::Meters:
      spnSize->setSuffix( tr( " metres/km" ) );
      break;
    case Skerry::Feet:
      spnSize->setSuffix( tr( " feet/miles" ) );
      break;
    case Skerry::Degrees:
      spnSize->setSuffix( tr( " degrees" ) );
      break;
    default:
      SkrDebug( QStringLiteral( "Error: not picked up map units - actual value = %1" ).arg( units ) );
      break;
  }

  // sizes of any map: a bar of several kilometres is a size in metres
  spnSize->setRange( 0, SkrDecorationScaleBar::MAXIMUM_PREFERRED_SIZE );
  // The range has to be set first, since setValue() clamps to it: with a maximum of 99 a size of
  // 5000 would turn into 99.
  spnSize->setValue( mDeco.preferredSize() );
  chkSnapping->setChecked( mDeco.snapping() );

  cboPlacement->clear();
  cboPlacement->addItems( mDeco.placementNames() );
  cboPlacement->setCurrentIndex( mDeco.placement() );

  chkEnable->setChecked( mDeco.enabled() );

  cboStyle->clear();
  cboStyle->addItems( mDeco.styleNames() );
  cboStyle->setCurrentIndex( mDeco.style() );

  pbnChangeColor->setColor( mDeco.color() );
}

SkrDecorationScaleBarDialog::~SkrDecorationScaleBarDialog()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/DecorationScaleBar/geometry" ), saveGeometry() );
}

void SkrDecorationScaleBarDialog::on_buttonBox_accepted()
{
  // An index of -1 means no selection, as after a code outside the list; the old code is then
  // kept, here and for the style.
  if ( cboPlacement->currentIndex() >= 0 )
    mDeco.setPlacement( cboPlacement->currentIndex() );
  mDeco.setPreferredSize( spnSize->value() );
  mDeco.setSnapping( chkSnapping->isChecked() );
  mDeco.setEnabled( chkEnable->isChecked() );
  if ( cboStyle->currentIndex() >= 0 )
    mDeco.setStyle( cboStyle->currentIndex() );
  mDeco.setColor( pbnChangeColor->color() );
  accept();
}

void SkrDecorationScaleBarDialog::on_buttonBox_rejected()
{
  reject();
}

void SkrDecorationScaleBarDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

void SkrDecorationScaleBarDialog::on_pbnChangeColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnChangeColor->color(), this );
  // getColor() returns an invalid colour when the user cancels.
  if ( color.isValid() )
    pbnChangeColor->setColor( color );
}
