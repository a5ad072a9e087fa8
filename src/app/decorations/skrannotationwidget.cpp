/*
 * Shows an annotation item's settings in a panel and hands them back on request. The constructor
 * fills the widgets from the item and clones its marker symbol; the two button slots change the
 * panel's own state, and applyToItem() writes the settings to the item. Until that call the item
 * keeps its old values, so a dialog can cancel by not making it.
 */
#include "skrannotationwidget.h"

#include <QColorDialog>

#include "skrannotationitem.h"
#include "skrmarkersymbolv2.h"
#include "skrstylev2.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2selectordialog.h"

SkrAnnotationWidget::SkrAnnotationWidget( SkrAnnotationItem *item, QWidget *parent, Qt::WindowFlags f )
  : QWidget( parent, f )
  , mItem( item )
{
  setupUi( this );

  if ( !mItem )
    return;

  // Filling the widgets is no user edit, so their signals are held back until the values are in.
  setWidgetSignalsBlocked( true );
  mMapPositionFixedCheckBox->setChecked( mItem->mapPositionFixed() );
  mFrameWidthSpinBox->setValue( mItem->frameBorderWidth() );
  mFrameColorButton->setColor( mItem->frameColor() );
  if ( const SkrMarkerSymbolV2 *symbol = mItem->markerSymbol() )
  {
    mMarkerSymbol.reset( static_cast<SkrMarkerSymbolV2 *>( symbol->clone() ) );
    refreshMarkerIcon();
  }
  setWidgetSignalsBlocked( false );
}

// Defined here because destroying the unique_ptr needs the complete SkrMarkerSymbolV2, which the
// header only declares.
SkrAnnotationWidget::~SkrAnnotationWidget() = default;

void SkrAnnotationWidget::applyToItem()
{
  if ( !mItem )
    return;
  mItem->setMapPositionFixed( mMapPositionFixedCheckBox->isChecked() );
  mItem->setFrameBorderWidth( mFrameWidthSpinBox->value() );
  mItem->setFrameColor( mFrameColorButton->color() );
  // the item gets a copy of the edited symbol (none when it had none), so applying twice gives the same
  mItem->setMarkerSymbol( mMarkerSymbol ? static_cast<SkrMarkerSymbolV2 *>( mMarkerSymbol->clone() ) : nullptr );
  mItem->update();
}

void SkrAnnotationWidget::on_mMapMarkerButton_clicked()
{
  if ( !mMarkerSymbol )
    return;
  // The selector works on a second clone, so cancelling it leaves mMarkerSymbol and its icon as
  // they were.
  std::unique_ptr<SkrMarkerSymbolV2> edited( static_cast<SkrMarkerSymbolV2 *>( mMarkerSymbol->clone() ) );
  SkrSymbolV2SelectorDialog dialog( edited.get(), SkrStyleV2::defaultStyle(), nullptr, this, false );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  mMarkerSymbol = std::move( edited );
  refreshMarkerIcon();
}

void SkrAnnotationWidget::on_mFrameColorButton_clicked()
{
  if ( !mItem )
    return;
  const QColor color = QColorDialog::getColor( mFrameColorButton->color(), nullptr, tr( "Select frame color" ), QColorDialog::ShowAlphaChannel );
  // the item takes it with the other settings, when the dialog is accepted
  if ( color.isValid() )
    mFrameColorButton->setColor( color );
}

void SkrAnnotationWidget::refreshMarkerIcon()
{
  if ( !mMarkerSymbol )
    return;
  mMapMarkerButton->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( mMarkerSymbol.get(), mMapMarkerButton->iconSize() ) );
}

void SkrAnnotationWidget::setWidgetSignalsBlocked( bool block )
{
  // blockSignals() keeps no count: one call with false unblocks the widgets however often they
  // were blocked, so calls must not be nested.
  mMapPositionFixedCheckBox->blockSignals( block );
  mMapMarkerButton->blockSignals( block );
  mFrameWidthSpinBox->blockSignals( block );
  mFrameColorButton->blockSignals( block );
}
