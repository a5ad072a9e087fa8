/*
 * Links the controls of a panel with one legend in both directions. User edits arrive in the on_
 * slots, which setupUi() connects by name, and mostly pass through changeLegend(), which puts the
 * change between beginCommand() and endCommand(). The legend's itemChanged signal leads back to
 * setGuiElements(), which writes the values into the controls while their signals are blocked, so
 * that showing a value does not count as an edit. The entry slots work on the tree view's model,
 * which is the legend's own model, so nothing has to be copied between view and legend.
 */
#include "skrcomposerlegendwidget.h"

#include "skerryapp.h"
#include "skrapplegendinterface.h"
#include "skrapplication.h"
#include "skrcomposeritemwidget.h"
#include "skrcomposerlegend.h"
#include "skrcomposerlegenditemdialog.h"
#include "skrcomposerlegendlayersdialog.h"
#include "skrcomposermap.h"
#include "skrcomposition.h"
#include "skrlegendmodel.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"

#include <QFontDialog>
#include <QStandardItemModel>

#include <algorithm>

SkrComposerLegendWidget::SkrComposerLegendWidget( SkrComposerLegend *legend )
  : QWidget( nullptr )
  , mLegend( legend )
{
  setupUi( this );

  mMoveDownToolButton->setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( "symbologyDown.png" ) ) ) );
  mMoveUpToolButton->setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( "symbologyUp.png" ) ) ) );
  mAddToolButton->setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( "symbologyAdd.png" ) ) ) );
  mRemoveToolButton->setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( "symbologyRemove.png" ) ) ) );
  mEditPushButton->setIcon( QIcon( SkrApplication::iconPath( QStringLiteral( "symbologyEdit.png" ) ) ) );
  toolBox->addItem( new SkrComposerItemWidget( this, legend ), tr( "General Options" ) );

  // Without a legend the view keeps no model, so the qobject_cast in the entry slots gives null
  // and they return early.
  if ( legend )
    mItemTreeView->setModel( legend->model() );
  mItemTreeView->setDragEnabled( true );
  mItemTreeView->setAcceptDrops( true );
  mItemTreeView->setDropIndicatorShown( true );
  mItemTreeView->setDragDropMode( QAbstractItemView::InternalMove );

  if ( legend )
  {
    // setText() emits textChanged, and the slot for it would open an undo command for a value that
    // the legend already has.
    mWrapCharLineEdit->blockSignals( true );
    mWrapCharLineEdit->setText( legend->wrapChar() );
    mWrapCharLineEdit->blockSignals( false );
  }
  setGuiElements();
  if ( legend )
    connect( legend, &SkrComposerItem::itemChanged, this, &SkrComposerLegendWidget::setGuiElements );
}

SkrComposerLegendWidget::~SkrComposerLegendWidget() = default;

// blockSignals() does not count its calls: a call with false lets the signals through again even
// if a caller had blocked them before. Pair the calls and do not nest them. A new control that
// setGuiElements() writes belongs in this list.
void SkrComposerLegendWidget::blockControlSignals( bool block )
{
  const QList<QObject *> controls
  {
    mTitleLineEdit, mWrapCharLineEdit, mItemTreeView, mCheckBoxAutoUpdate, mMapComboBox, mSymbolWidthSpinBox, mSymbolHeightSpinBox,
    mGroupSpaceSpinBox, mLayerSpaceSpinBox, mSymbolSpaceSpinBox, mIconLabelSpaceSpinBox, mBoxSpaceSpinBox
  };
  for ( QObject *control : controls )
    control->blockSignals( block );
}

void SkrComposerLegendWidget::setGuiElements()
{
  if ( !mLegend )
    return;
  // A spin box rounds to its own number of decimals. With its signals on, setValue() would send
  // the rounded value back through the slot into the legend and open an undo command while the
  // panel is only being refreshed.
  blockControlSignals( true );
  mTitleLineEdit->setText( mLegend->title() );
  // setText() moves the cursor to the end of the field, so a text that is already right is left
  // alone.
  if ( mWrapCharLineEdit->text() != mLegend->wrapChar() )
    mWrapCharLineEdit->setText( mLegend->wrapChar() );
  mSymbolWidthSpinBox->setValue( mLegend->symbolWidth() );
  mSymbolHeightSpinBox->setValue( mLegend->symbolHeight() );
  mGroupSpaceSpinBox->setValue( mLegend->groupSpace() );
  mLayerSpaceSpinBox->setValue( mLegend->layerSpace() );
  mSymbolSpaceSpinBox->setValue( mLegend->symbolSpace() );
  mIconLabelSpaceSpinBox->setValue( mLegend->iconLabelSpace() );
  mBoxSpaceSpinBox->setValue( mLegend->boxSpace() );
  if ( SkrLegendModel *model = mLegend->model() )
    mCheckBoxAutoUpdate->setCheckState( model->autoUpdate() ? Qt::Checked : Qt::Unchecked );
  refreshMapComboBox();
  blockControlSignals( false );
}

void SkrComposerLegendWidget::refreshMapComboBox()
{
  if ( !mLegend || !mLegend->composition() )
    return;
  // clear() and addItem() change the current index and would reach
  // on_mMapComboBox_currentIndexChanged(), which would set another map on the legend. The former
  // state is put back at the end, because setGuiElements() calls this method with the signals
  // already blocked, while showEvent() does not block them.
  const bool wasBlocked = mMapComboBox->blockSignals( true );
  mMapComboBox->clear();
  const QList<const SkrComposerMap *> maps = mLegend->composition()->composerMapItems();
  for ( const SkrComposerMap *map : maps )
    mMapComboBox->addItem( tr( "Map %1" ).arg( map->id() ), map->id() );
  mMapComboBox->addItem( tr( "None" ), -1 );
  // the legend's own map is current; listing the maps changes nothing
  const int id = mLegend->composerMap() ? mLegend->composerMap()->id() : -1;
  // A legend without a map looks up -1 and finds the "None" row. For an id that is not listed
  // findData() returns -1, and the box then has no current row.
  mMapComboBox->setCurrentIndex( mMapComboBox->findData( id ) );
  mMapComboBox->blockSignals( wasBlocked );
}

void SkrComposerLegendWidget::showEvent( QShowEvent *event )
{
  // Maps may have been added to or removed from the composition while the panel was hidden, so the
  // list is built again before the panel appears.
  refreshMapComboBox();
  QWidget::showEvent( event );
}

// The callable runs before this method returns, so the callers' lambdas may capture their locals
// by reference and use mLegend without a check. It is not called at all once the legend is gone.
// The template can be defined here because its callers are in this file as well.
template <typename Change>
void SkrComposerLegendWidget::changeLegend( const QString &text, SkrComposerMergeCommand::Context context, bool adjustBox, bool repaint, Change change )
{
  if ( !mLegend )
    return;
  mLegend->beginCommand( text, context );
  change();
  // The box is fitted after the change so that it is measured with the new value, and still inside
  // the command so that the new size belongs to the same undo step.
  if ( adjustBox )
    mLegend->adjustBoxSize();
  if ( repaint )
    mLegend->update();
  mLegend->endCommand();
}

void SkrComposerLegendWidget::on_mTitleLineEdit_textChanged( const QString &text )
{
  changeLegend( tr( "Legend title changed" ), SkrComposerMergeCommand::ComposerLegendText, true, true, [&] { mLegend->setTitle( text ); } );
}

void SkrComposerLegendWidget::on_mWrapCharLineEdit_textChanged( const QString &text )
{
  changeLegend( tr( "Item wrapping changed" ), SkrComposerMergeCommand::ComposerLegendText, true, true, [&] { mLegend->setWrapChar( text ); } );
}

void SkrComposerLegendWidget::on_mSymbolWidthSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend symbol width" ), SkrComposerMergeCommand::LegendSymbolWidth, true, true, [&] { mLegend->setSymbolWidth( d ); } );
}

void SkrComposerLegendWidget::on_mSymbolHeightSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend symbol height" ), SkrComposerMergeCommand::LegendSymbolHeight, true, true, [&] { mLegend->setSymbolHeight( d ); } );
}

void SkrComposerLegendWidget::on_mGroupSpaceSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend group space" ), SkrComposerMergeCommand::LegendGroupSpace, true, true, [&] { mLegend->setGroupSpace( d ); } );
}

void SkrComposerLegendWidget::on_mLayerSpaceSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend layer space" ), SkrComposerMergeCommand::LegendLayerSpace, true, true, [&] { mLegend->setLayerSpace( d ); } );
}

void SkrComposerLegendWidget::on_mSymbolSpaceSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend symbol space" ), SkrComposerMergeCommand::LegendSymbolSpace, true, true, [&] { mLegend->setSymbolSpace( d ); } );
}

void SkrComposerLegendWidget::on_mIconLabelSpaceSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend icon label space" ), SkrComposerMergeCommand::LegendIconSymbolSpace, true, true, [&] { mLegend->setIconLabelSpace( d ); } );
}

void SkrComposerLegendWidget::on_mBoxSpaceSpinBox_valueChanged( double d )
{
  changeLegend( tr( "Legend box space" ), SkrComposerMergeCommand::LegendBoxSpace, true, true, [&] { mLegend->setBoxSpace( d ); } );
}

bool SkrComposerLegendWidget::chooseFont( const QFont &current, QFont &chosen )
{
  bool ok = false;
  // On cancel getFont() returns the initial font, so the output is written in both cases and only
  // the result tells them apart.
  chosen = QFontDialog::getFont( &ok, current, nullptr );
  return ok;
}

void SkrComposerLegendWidget::on_mTitleFontButton_clicked()
{
  QFont font;
  // The font dialog runs an event loop in which the legend can be destroyed. mLegend then turns
  // null, and changeLegend() checks it again before the lambda uses it. The other font slots work
  // the same way.
  if ( mLegend && chooseFont( mLegend->titleFont(), font ) )
    changeLegend( tr( "Title font changed" ), SkrComposerMergeCommand::Unknown, true, true, [&] { mLegend->setTitleFont( font ); } );
}

void SkrComposerLegendWidget::on_mGroupFontButton_clicked()
{
  QFont font;
  if ( mLegend && chooseFont( mLegend->groupFont(), font ) )
    changeLegend( tr( "Legend group font changed" ), SkrComposerMergeCommand::Unknown, true, true, [&] { mLegend->setGroupFont( font ); } );
}

void SkrComposerLegendWidget::on_mLayerFontButton_clicked()
{
  QFont font;
  if ( mLegend && chooseFont( mLegend->layerFont(), font ) )
    changeLegend( tr( "Legend layer font changed" ), SkrComposerMergeCommand::Unknown, true, true, [&] { mLegend->setLayerFont( font ); } );
}

void SkrComposerLegendWidget::on_mItemFontButton_clicked()
{
  QFont font;
  if ( mLegend && chooseFont( mLegend->itemFont(), font ) )
    changeLegend( tr( "Legend item font changed" ), SkrComposerMergeCommand::Unknown, true, true, [&] { mLegend->setItemFont( font ); } );
}

void SkrComposerLegendWidget::on_mCheckBoxAutoUpdate_stateChanged( int state )
{
  if ( mLegend && mLegend->model() )
    mLegend->model()->setAutoUpdate( state == Qt::Checked );
}

void SkrComposerLegendWidget::on_mMapComboBox_currentIndexChanged( int index )
{
  if ( !mLegend || !mLegend->composition() || index < 0 )
    return;
  bool ok = false;
  const int id = mMapComboBox->itemData( index ).toInt( &ok );
  if ( !ok )
    return;
  if ( id < 0 )
  {
    mLegend->setComposerMap( nullptr );
    return;
  }
  const SkrComposerMap *map = mLegend->composition()->getComposerMapById( id );
  if ( map )
    changeLegend( tr( "Legend map changed" ), SkrComposerMergeCommand::Unknown, false, true, [&] { mLegend->setComposerMap( map ); } );
}

void SkrComposerLegendWidget::moveCurrentEntry( int offset, const QString &commandText )
{
  QStandardItemModel *model = qobject_cast<QStandardItemModel *>( mItemTreeView->model() );
  const QModelIndex current = mItemTreeView->currentIndex();
  if ( !mLegend || !model || !current.isValid() )
    return;
  const int row = current.row();
  const int neighbour = row + offset;
  // itemFromIndex() returns null for the invalid parent index of a top-level entry; those rows
  // hang on the invisible root item.
  QStandardItem *parent = model->itemFromIndex( current.parent() );
  if ( !parent )
    parent = model->invisibleRootItem();
  if ( neighbour < 0 || neighbour >= parent->rowCount() )
    return;

  mLegend->beginCommand( commandText );
  // Both directions are one swap of neighbouring rows. With row 2 and offset -1, upper is 1: row 2
  // is taken out and put in at 1. With row 2 and offset 1, upper is 2: row 3 is taken out and put
  // in at 2, which pushes the current entry to row 3.
  const int upper = std::min( row, neighbour );
  // the lower of the two rows goes above the upper one
  const QList<QStandardItem *> lowerRow = parent->takeRow( upper + 1 );
  // takeRow() hands the items over without deleting them, children included; until insertRow()
  // takes them back nothing else owns them.
  parent->insertRow( upper, lowerRow );
  const QModelIndex moved = model->index( neighbour, 0, current.parent() );
  mItemTreeView->setCurrentIndex( moved );
  mLegend->update();
  mLegend->endCommand();
}

void SkrComposerLegendWidget::on_mMoveDownToolButton_clicked()
{
  moveCurrentEntry( 1, QStringLiteral( "Moved legend item down" ) );
}

void SkrComposerLegendWidget::on_mMoveUpToolButton_clicked()
{
  moveCurrentEntry( -1, QStringLiteral( "Moved legend item up" ) );
}

void SkrComposerLegendWidget::on_mAddToolButton_clicked()
{
  QStandardItemModel *model = qobject_cast<QStandardItemModel *>( mItemTreeView->model() );
  SkerryApp *app = SkerryApp::instance();
  if ( !mLegend || !model || !app || !app->mapCanvas() )
    return;
  SkrComposerLegendLayersDialog dialog( app->mapCanvas()->layers(), nullptr );
  if ( dialog.exec() != QDialog::Accepted )
    return;
  SkrMapLayer *layer = dialog.chosenLayer();
  if ( !layer )
    return;
  mLegend->beginCommand( QStringLiteral( "Legend item added" ) );
  mLegend->model()->addLayer( layer );
  mLegend->endCommand();
}

void SkrComposerLegendWidget::on_mRemoveToolButton_clicked()
{
  QStandardItemModel *model = qobject_cast<QStandardItemModel *>( mItemTreeView->model() );
  QItemSelectionModel *selection = mItemTreeView->selectionModel();
  if ( !mLegend || !model || !selection )
    return;

  // Persistent indexes follow the rows while others go; an entry whose parent goes too is
  // taken with it; the rows go from the bottom up.
  QList<QPersistentModelIndex> rows;
  const QModelIndexList selected = selection->selectedIndexes();
  for ( const QModelIndex &index : selected )
  {
    // selectedIndexes() lists one index per selected column; taking column 0 and skipping rows
    // already known counts a row once.
    const QPersistentModelIndex first( index.sibling( index.row(), 0 ) );
    if ( !rows.contains( first ) )
      rows << first;
  }
  auto ancestorSelected = [&rows]( const QModelIndex &index )
  {
    for ( QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent() )
    {
      // Rows are kept by column 0, so the parent has to be brought to column 0 before it is looked
      // up. With a group and one of its layers selected, the walk up from the layer meets the
      // group, and only the group goes into toRemove.
      if ( rows.contains( QPersistentModelIndex( parent.sibling( parent.row(), 0 ) ) ) )
        return true;
    }
    return false;
  };
  QList<QPersistentModelIndex> toRemove;
  for ( const QPersistentModelIndex &row : qAsConst( rows ) )
  {
    if ( !ancestorSelected( row ) )
      toRemove << row;
  }
  // Sorting looks at the row number alone, so rows 5 and 3 of one group may have row 4 of another
  // between them. That does not matter, as a persistent index gives the row and parent that hold
  // at the time of removal.
  std::sort( toRemove.begin(), toRemove.end(), []( const QPersistentModelIndex &a, const QPersistentModelIndex &b ) { return a.row() > b.row(); } );

  mLegend->beginCommand( QStringLiteral( "Legend item removed" ) );
  for ( const QPersistentModelIndex &row : qAsConst( toRemove ) )
  {
    if ( row.isValid() )
      model->removeRow( row.row(), row.parent() );
  }
  mLegend->adjustBoxSize();
  mLegend->update();
  mLegend->endCommand();
}

void SkrComposerLegendWidget::on_mEditPushButton_clicked()
{
  QStandardItemModel *model = qobject_cast<QStandardItemModel *>( mItemTreeView->model() );
  const QModelIndex current = mItemTreeView->currentIndex();
  if ( !mLegend || !model || !current.isValid() )
    return;
  QStandardItem *item = model->itemFromIndex( current );
  if ( !item )
    return;
  SkrComposerLegendItemDialog dialog( item, nullptr );
  // exec() runs an event loop during which the legend may go, so mLegend is tested again
  // afterwards.
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if ( !accepted || !mLegend )
    return;
  changeLegend( tr( "Legend item edited" ), SkrComposerMergeCommand::Unknown, true, true, [&] { item->setText( dialog.enteredText() ); } );
}

void SkrComposerLegendWidget::on_mUpdatePushButton_clicked()
{
  QStandardItemModel *model = qobject_cast<QStandardItemModel *>( mItemTreeView->model() );
  const QModelIndex current = mItemTreeView->currentIndex();
  if ( !mLegend || !model || !current.isValid() )
    return;
  QStandardItem *item = model->itemFromIndex( current );
  if ( !item )
    return;
  changeLegend( tr( "Legend updated" ), SkrComposerMergeCommand::Unknown, true, true, [&] { mLegend->model()->updateItem( item ); } );
}

void SkrComposerLegendWidget::on_mUpdateAllPushButton_clicked()
{
  rebuildFromLayerTree();
}

void SkrComposerLegendWidget::rebuildFromLayerTree()
{
  if ( !mLegend )
    return;
  mLegend->beginCommand( tr( "Legend updated" ) );
  // Both lists are gathered first and given to the model in one call, so that layers and groups
  // are replaced together.
  QStringList layerIds;
  QList<QPair<QString, QStringList>> groups;
  if ( SkerryApp *app = SkerryApp::instance() )
  {
    if ( app->mapCanvas() && app->mapCanvas()->mapRenderer() )
      layerIds = app->mapCanvas()->mapRenderer()->layerSet();
    if ( app->legend() )
    {
      SkrAppLegendInterface legendInterface( app->legend() );
      const QList<QPair<QString, QList<QString>>> membership = legendInterface.groupLayerMembership();
      for ( const auto &group : membership )
        groups << qMakePair( group.first, QStringList( group.second ) );
    }
  }
  mLegend->model()->setLayerSetAndGroups( layerIds, groups );
  mLegend->adjustBoxSize();
  mLegend->update();
  mLegend->endCommand();
}

void SkrComposerLegendWidget::on_mAddGroupButton_clicked()
{
  if ( !mLegend || !mLegend->model() )
    return;
  changeLegend( tr( "Legend group added" ), SkrComposerMergeCommand::Unknown, false, true, [&] { mLegend->model()->addGroup( QString(), -1 ); } );
}
