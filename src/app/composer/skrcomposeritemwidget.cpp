/*
 * Fills its controls from the item on construction and then writes each user change back inside an
 * undo command. Opacity is not a value of its own: it is the alpha of the brush colour, so the
 * background and opacity slots both rebuild the brush and each must keep the other's part. Frame
 * colour and width share the item's pen in the same way. The item is a plain pointer that is not
 * owned here, so it must outlive any use of this page.
 */
#include "skrcomposeritemwidget.h"

#include "skrcomposeritem.h"
#include "skrcomposermap.h"
#include "skritempositiondialog.h"

#include <QColorDialog>

SkrComposerItemWidget::SkrComposerItemWidget( QWidget *parent, SkrComposerItem *item )
  : QWidget( parent )
  , mItem( item )
{
  setupUi( this );
  showItemValues();
}

SkrComposerItemWidget::~SkrComposerItemWidget() = default;

void SkrComposerItemWidget::showItemValues()
{
  if ( !mItem )
    return;
  const QList<QWidget *> controls { mOpacitySlider, mOutlineWidthSpinBox, mFrameCheckBox, mItemIdLineEdit };
  // setupUi() has already connected the slots; unblocked, filling in the width, id or frame state
  // would open undo commands just by showing the panel.
  for ( QWidget *control : controls )
    control->blockSignals( true );
  // Slider and alpha use the same scale: an alpha of 128 puts the slider at 128.
  mOpacitySlider->setValue( mItem->brush().color().alpha() );
  mOutlineWidthSpinBox->setValue( mItem->pen().widthF() );
  mItemIdLineEdit->setText( mItem->id() );
  mFrameCheckBox->setCheckState( mItem->hasFrame() ? Qt::Checked : Qt::Unchecked );
  for ( QWidget *control : controls )
    control->blockSignals( false );
}

void SkrComposerItemWidget::on_mFrameColorButton_clicked()
{
  if ( !mItem )
    return;
  const QColor newColor = QColorDialog::getColor( mItem->pen().color(), nullptr );
  if ( !newColor.isValid() )
    return;
  mItem->beginCommand( tr( "Frame color changed" ) );
  // the pen keeps its other settings (style, joins): only its colour changes
  QPen pen = mItem->pen();
  pen.setColor( newColor );
  mItem->setPen( pen );
  mItem->update();
  mItem->endCommand();
}

void SkrComposerItemWidget::on_mBackgroundColorButton_clicked()
{
  if ( !mItem )
    return;
  QColor newColor = QColorDialog::getColor( mItem->brush().color(), nullptr );
  if ( !newColor.isValid() )
    return;
  mItem->beginCommand( tr( "Background color changed" ) );
  // The dialog is opened without an alpha channel, so the opacity comes from the slider: red
  // picked with the slider at 128 gives red with alpha 128.
  newColor.setAlpha( mOpacitySlider->value() );
  mItem->setBrush( QBrush( newColor ) );
  if ( SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( mItem ) )
    map->cache();
  mItem->update();
  mItem->endCommand();
}

// Acts when the handle is let go, so a whole drag is one command and needs no merge id.
void SkrComposerItemWidget::on_mOpacitySlider_sliderReleased()
{
  if ( !mItem )
    return;
  const int value = mOpacitySlider->value();
  mItem->beginCommand( tr( "Item opacity changed" ) );
  QColor color = mItem->brush().color();
  color.setAlpha( value );
  mItem->setBrush( QBrush( color ) );
  mItem->update();
  mItem->endCommand();
}

void SkrComposerItemWidget::on_mOutlineWidthSpinBox_valueChanged( double d )
{
  if ( !mItem )
    return;
  mItem->beginCommand( tr( "Item outline width" ), SkrComposerMergeCommand::ItemOutlineWidth );
  // Changing a copy of the pen keeps its colour and style.
  QPen pen = mItem->pen();
  pen.setWidthF( d );
  mItem->setPen( pen );
  mItem->endCommand();
}

void SkrComposerItemWidget::on_mFrameCheckBox_stateChanged( int state )
{
  if ( !mItem )
    return;
  mItem->beginCommand( tr( "Item frame toggled" ) );
  mItem->setFrameEnabled( state == Qt::Checked );
  mItem->update();
  mItem->endCommand();
}

void SkrComposerItemWidget::on_mPositionButton_clicked()
{
  if ( !mItem )
    return;
  // The command is opened before the dialog exists, so that it spans every placement made in it.
  mItem->beginCommand( tr( "Item position changed" ) );
  SkrItemPositionDialog dialog( mItem, nullptr );
  dialog.exec();
  // However the dialog is left, the placements made in it stay: they are one undo entry
  // (none when nothing changed), so that undo can still take them back.
  mItem->endCommand();
}

void SkrComposerItemWidget::on_mItemIdLineEdit_textChanged( const QString &text )
{
  if ( !mItem )
    return;
  // Each keystroke sets the id: typing "map" sets "m", "ma" and "map" in turn, merged into one
  // undo entry.
  mItem->beginCommand( tr( "Item id changed" ), SkrComposerMergeCommand::ComposerItemSetId );
  mItem->setId( text );
  mItem->endCommand();
}
