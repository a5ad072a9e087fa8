/*
 * Shows the engine's current settings in a dialog and writes them back when OK is pressed,
 * touching the engine nowhere else.
 */
#include "skrlabelengineconfigdialog.h"

#include "skrpallabeling.h"

SkrLabelEngineConfigDialog::SkrLabelEngineConfigDialog( SkrPalLabeling *lbl, QWidget *parent )
  : QDialog( parent )
  , mLBL( lbl )
{
  setupUi( this );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrLabelEngineConfigDialog::onOK );
  // Without an engine the widgets keep the form's defaults and onOK() only closes the dialog.
  if ( !mLBL )
    return;

  // the list's positions are the search methods' values
  cboSearchMethod->setCurrentIndex( static_cast<int>( mLBL->searchMethod() ) );
  // Filled through reference parameters by the call below.
  int candPoint = 0, candLine = 0, candPolygon = 0;
  mLBL->numCandidatePositions( candPoint, candLine, candPolygon );
  spinCandPoint->setValue( candPoint );
  spinCandLine->setValue( candLine );
  spinCandPolygon->setValue( candPolygon );
  chkShowCandidates->setChecked( mLBL->isShowingCandidates() );
  chkShowAllLabels->setChecked( mLBL->isShowingAllLabels() );
}

void SkrLabelEngineConfigDialog::onOK()
{
  if ( mLBL )
  {
    // The cast relies on the list having one entry per search method, in the enum's order.
    mLBL->setSearchMethod( static_cast<SkrPalLabeling::Search>( cboSearchMethod->currentIndex() ) );
    mLBL->setNumCandidatePositions( spinCandPoint->value(), spinCandLine->value(), spinCandPolygon->value() );
    mLBL->setShowingCandidates( chkShowCandidates->isChecked() );
    mLBL->setShowingAllLabels( chkShowAllLabels->isChecked() );
  }
  accept();
}
