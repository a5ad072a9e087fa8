/*
 * Edits a gradient ramp directly: its two end colours and the stops between them. The tree doubles
 * as the working copy of the stops, with the exact offset and colour stored in each item's user
 * data. Adding, removing or editing a stop changes the items first, then setStopsFromList() builds
 * a new map from them, gives it to the ramp and lists the ramp's stops afresh.
 */
#include "skrvectorgradientcolorrampv2dialog.h"

#include <QColorDialog>
#include <QInputDialog>

#include "skrsymbollayerv2utils.h"
#include "skrvectorgradientcolorrampv2.h"

SkrVectorGradientColorRampV2Dialog::SkrVectorGradientColorRampV2Dialog( SkrVectorGradientColorRampV2 *ramp, QWidget *parent )
  : QDialog( parent )
  , mRamp( ramp )
{
  setupUi( this );
  treeStops->setHeaderLabels( QStringList() << tr( "Offset" ) << tr( "Color" ) );
  for ( SkrColorButton *b : { btnColor1, btnColor2 } )
  {
    b->setColorDialogEnabled( true );
    b->setColorDialogAlphaEnabled( true );
  }
  if ( mRamp )
  {
    btnColor1->setColor( mRamp->color1() );
    btnColor2->setColor( mRamp->color2() );
  }
  // Connected after the buttons have their colours, so loading them does not write to the ramp.
  connect( btnColor1, &SkrColorButton::colorChanged, this, &SkrVectorGradientColorRampV2Dialog::setColor1 );
  connect( btnColor2, &SkrColorButton::colorChanged, this, &SkrVectorGradientColorRampV2Dialog::setColor2 );
  connect( btnAddStop, &QPushButton::clicked, this, &SkrVectorGradientColorRampV2Dialog::addStop );
  connect( btnRemoveStop, &QPushButton::clicked, this, &SkrVectorGradientColorRampV2Dialog::removeStop );
  connect( treeStops, &QTreeWidget::itemDoubleClicked, this, &SkrVectorGradientColorRampV2Dialog::stopDoubleClicked );
  updateStops();
  updatePreview();
}

void SkrVectorGradientColorRampV2Dialog::updatePreview()
{
  if ( mRamp )
    lblPreview->setPixmap( SkrSymbolLayerV2Utils::colorRampPreviewPixmap( mRamp, QSize( 300, 20 ) ) );
}

void SkrVectorGradientColorRampV2Dialog::updateStops()
{
  treeStops->clear();
  if ( !mRamp )
    return;
  const SkrVectorGradientColorRampV2::StopsMap &stops = mRamp->stops();
  for ( auto it = stops.constBegin(); it != stops.constEnd(); ++it )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( treeStops );
    // The text is rounded for display, 0.255 becoming "25.5 %"; the unrounded offset is kept in
    // the user data.
    item->setText( 0, QStringLiteral( "%1 %" ).arg( it.key() * 100, 0, 'f', 1 ) );
    item->setData( 0, Qt::UserRole, it.key() );
    QPixmap pix( 16, 16 );
    pix.fill( it.value() );
    item->setIcon( 1, QIcon( pix ) );
    item->setText( 1, it.value().name() );
    // The whole colour is stored because the name shown in the text leaves out the alpha value.
    item->setData( 1, Qt::UserRole, it.value() );
  }
}

// Reads the items' user data, not their text. updateStops() then deletes all items, so an item
// pointer held by a caller is invalid afterwards; callers make this their last step.
void SkrVectorGradientColorRampV2Dialog::setStopsFromList()
{
  if ( !mRamp )
    return;
  SkrVectorGradientColorRampV2::StopsMap stops;
  for ( int i = 0; i < treeStops->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = treeStops->topLevelItem( i );
    stops.insert( item->data( 0, Qt::UserRole ).toDouble(), item->data( 1, Qt::UserRole ).value<QColor>() );
  }
  mRamp->setStops( stops );
  updateStops();
  updatePreview();
}

void SkrVectorGradientColorRampV2Dialog::setColor1( const QColor &color )
{
  if ( !mRamp )
    return;
  mRamp->setColor1( color );
  updatePreview();
}

void SkrVectorGradientColorRampV2Dialog::setColor2( const QColor &color )
{
  if ( !mRamp )
    return;
  mRamp->setColor2( color );
  updatePreview();
}

void SkrVectorGradientColorRampV2Dialog::addStop()
{
  if ( !mRamp )
    return;
  // Offers the ramp's colour at the middle, which fits the 50 % suggested as the offset below.
  const QColor color = QColorDialog::getColor( mRamp->color( 0.5 ), this, tr( "Stop color" ), QColorDialog::ShowAlphaChannel );
  if ( !color.isValid() )
    return;
  bool ok = false;
  const double position = QInputDialog::getDouble( this, tr( "Offset of the stop" ), tr( "Please enter offset in percents (%) of the new stop" ),
                          50, 0, 100, 2, &ok );
  if ( !ok )
    return;
  // Created once both questions are answered, so cancelling either leaves no half-filled stop. The
  // texts can stay empty, as the tree is rebuilt right away.
  QTreeWidgetItem *item = new QTreeWidgetItem( treeStops );
  item->setData( 0, Qt::UserRole, position / 100.0 );
  item->setData( 1, Qt::UserRole, color );
  setStopsFromList();
}

void SkrVectorGradientColorRampV2Dialog::removeStop()
{
  QTreeWidgetItem *item = treeStops->currentItem();
  if ( !item )
    return;
  // Deleting an item also takes it out of the tree, so the new map is built without it.
  delete item;
  setStopsFromList();
}

// The first column edits the offset, the other one the colour; cancelling leaves the stop alone.
void SkrVectorGradientColorRampV2Dialog::stopDoubleClicked( QTreeWidgetItem *item, int column )
{
  if ( !item )
    return;
  if ( column == 0 )
  {
    bool ok = false;
    // Percent with two decimals: a stored 0.33333 is offered as 33.33, and OK stores 0.3333.
    const double position = QInputDialog::getDouble( this, tr( "Offset of the stop" ), tr( "Please enter offset in percents (%) of the stop" ),
                            item->data( 0, Qt::UserRole ).toDouble() * 100, 0, 100, 2, &ok );
    if ( !ok )
      return;
    item->setData( 0, Qt::UserRole, position / 100.0 );
  }
  else
  {
    const QColor color = QColorDialog::getColor( item->data( 1, Qt::UserRole ).value<QColor>(), this, tr( "Stop color" ), QColorDialog::ShowAlphaChannel );
    if ( !color.isValid() )
      return;
    item->setData( 1, Qt::UserRole, color );
  }
  setStopsFromList();
}
