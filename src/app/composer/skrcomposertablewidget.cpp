/*
 * Connects a form to one attribute table: updateGuiElements brings the table's values into the
 * controls with signals blocked, and the on_... slots, connected by name in setupUi, carry edits
 * back inside commands. Layer and map go through applyLayerEntry and applyMapEntry, which serve
 * both the user's choice, with a command, and the panel's own first choice, without one. Building
 * or showing the panel can therefore change the table: if it has no map, or one that is not
 * listed, it takes the first listed map. Layers are listed once, in the constructor, but maps
 * again on each show.
 */
#include "skrcomposertablewidget.h"

#include "skrattributeselectiondialog.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemwidget.h"
#include "skrcomposermap.h"
#include "skrcomposition.h"
#include "skrmaplayerregistry.h"
#include "skrvectorlayer.h"

#include <QColorDialog>
#include <QFontDialog>

SkrComposerTableWidget::SkrComposerTableWidget( SkrComposerAttributeTable *table )
  : QWidget( nullptr )
  , mComposerTable( table )
{
  setupUi( this );
  mToolBox->addItem( new SkrComposerItemWidget( this, table ), tr( "General options" ) );

  // Without this, the first layer added would become current and be set on the table, with a
  // command, before the table's own layer has been looked at.
  blockControlSignals( true );
  const QMap<QString, SkrMapLayer *> &layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
  {
    // Other kinds of layer are left out. The entry shows the name but carries the registry key, so
    // two layers of the same name remain distinct; the order is that of the keys, not of the
    // names.
    if ( qobject_cast<SkrVectorLayer *>( it.value() ) )
      mLayerComboBox->addItem( it.value()->name(), it.key() );
  }
  // the table uses the map the list shows: the first one when it had none
  refreshMapComboBox();
  // Also ends the blocking begun above when there is a table.
  updateGuiElements();
  // and the layer the list shows: a new table (or one whose layer is not listed) takes it,
  // without undo entry, as a choice of the same entry would change nothing
  if ( table && ( !table->vectorLayer() || mLayerComboBox->findData( table->vectorLayer()->id() ) < 0 ) )
    applyLayerEntry( mLayerComboBox->currentIndex(), false );

  if ( table )
  {
    // Connected last, so that the choices made while the panel is being built do not call back
    // into it.
    connect( table, &SkrComposerAttributeTable::maximumNumerOfFeaturesChanged, this, &SkrComposerTableWidget::setMaximumNumberOfFeatures );
    connect( table, &SkrComposerItem::itemChanged, this, &SkrComposerTableWidget::updateGuiElements );
  }
}

SkrComposerTableWidget::~SkrComposerTableWidget() = default;

void SkrComposerTableWidget::blockControlSignals( bool b )
{
  // Covers the controls that updateGuiElements sets; one set there but missing here would open a
  // command for a change the user did not make. The attribute and font buttons are not set there
  // and need no blocking.
  const QList<QObject *> controls
  {
    mLayerComboBox, mComposerMapComboBox, mMaximumColumnsSpinBox, mMarginSpinBox, mGridColorButton, mGridStrokeWidthSpinBox,
    mShowGridCheckBox, mShowOnlyVisibleFeaturesCheckBox
  };
  for ( QObject *control : controls )
    control->blockSignals( b );
}

void SkrComposerTableWidget::refreshMapComboBox()
{
  // The former state is kept and put back, not simply cleared, because the constructor calls this
  // while its own blocking is on and must stay on.
  const bool wasBlocked = mComposerMapComboBox->blockSignals( true );
  mComposerMapComboBox->clear();
  if ( mComposerTable && mComposerTable->composition() )
  {
    const QList<const SkrComposerMap *> maps = mComposerTable->composition()->composerMapItems();
    for ( const SkrComposerMap *map : maps )
      mComposerMapComboBox->addItem( tr( "Map %1" ).arg( map->id() ), map->id() );
  }
  // the table's own map is current; a table whose map is not listed (or that has none) moves
  // to the first listed map, without undo entry
  const int index = mapEntryOfTable();
  // With maps 2 and 5 listed, a table on map 5 gives index 1, which is kept. A table without a map
  // gives -1 and moves to entry 0, map 2. With nothing listed, -1 stays, and applyMapEntry below
  // ignores it.
  mComposerMapComboBox->setCurrentIndex( index >= 0 || mComposerMapComboBox->count() == 0 ? index : 0 );
  mComposerMapComboBox->blockSignals( wasBlocked );
  if ( index < 0 )
    applyMapEntry( mComposerMapComboBox->currentIndex(), false );
}

int SkrComposerTableWidget::mapEntryOfTable() const
{
  // The result -1 covers three cases: no table, a table without a map, and a map that is not in
  // the list.
  if ( !mComposerTable || !mComposerTable->composerMap() )
    return -1;
  return mComposerMapComboBox->findData( mComposerTable->composerMap()->id() );
}

void SkrComposerTableWidget::showEvent( QShowEvent *event )
{
  refreshMapComboBox();
  QWidget::showEvent( event );
}

void SkrComposerTableWidget::updateGuiElements()
{
  if ( !mComposerTable )
    return;
  blockControlSignals( true );
  // Unlike refreshMapComboBox, this only reads from the table. A layer or map that is not listed
  // leaves its combo box as it was.
  if ( const SkrVectorLayer *layer = mComposerTable->vectorLayer() )
  {
    const int index = mLayerComboBox->findData( layer->id() );
    if ( index >= 0 )
      mLayerComboBox->setCurrentIndex( index );
  }
  const int mapIndex = mapEntryOfTable();
  if ( mapIndex >= 0 )
    mComposerMapComboBox->setCurrentIndex( mapIndex );
  // Despite its name, this spin box holds the largest number of features, not of columns.
  mMaximumColumnsSpinBox->setValue( mComposerTable->maximumNumberOfFeatures() );
  mMarginSpinBox->setValue( mComposerTable->lineTextDistance() );
  mGridStrokeWidthSpinBox->setValue( mComposerTable->gridStrokeWidth() );
  mGridColorButton->setColor( mComposerTable->gridColor() );
  mShowGridCheckBox->setCheckState( mComposerTable->showGrid() ? Qt::Checked : Qt::Unchecked );
  mShowOnlyVisibleFeaturesCheckBox->setCheckState( mComposerTable->displayOnlyVisibleFeatures() ? Qt::Checked : Qt::Unchecked );
  blockControlSignals( false );
}

void SkrComposerTableWidget::setMaximumNumberOfFeatures( int n )
{
  // The table itself reports this change. Unblocked, setValue would run the spin box's slot, which
  // would open a command and set the same number again.
  const bool wasBlocked = mMaximumColumnsSpinBox->blockSignals( true );
  mMaximumColumnsSpinBox->setValue( n );
  mMaximumColumnsSpinBox->blockSignals( wasBlocked );
}

void SkrComposerTableWidget::on_mLayerComboBox_currentIndexChanged( int index )
{
  // currentIndexChanged is also sent when code changes the entry, which is why the fills block
  // this combo box.
  applyLayerEntry( index, true );
}

void SkrComposerTableWidget::applyLayerEntry( int index, bool undoable )
{
  if ( !mComposerTable || index < 0 )
    return;
  const QVariant id = mLayerComboBox->itemData( index );
  if ( !id.isValid() )
    return;
  // The list is not refreshed, so an entry can outlive its layer. Looking it up again gives null
  // for a layer that has gone or is no vector layer, and the table keeps what it has.
  SkrVectorLayer *layer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id.toString() ) );
  if ( !layer )
    return;
  // This test and the one before endCommand must stay the same, so that a begun command is also
  // ended.
  if ( undoable )
    mComposerTable->beginCommand( tr( "Table layer changed" ) );
  mComposerTable->setVectorLayer( layer );
  mComposerTable->update();
  if ( undoable )
    mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mAttributesPushButton_clicked()
{
  if ( !mComposerTable )
    return;
  SkrAttributeSelectionDialog dialog( mComposerTable->vectorLayer(), mComposerTable->displayAttributes(), mComposerTable->fieldAliasMap(),
                                      mComposerTable->sortAttributes(), nullptr );
  // exec() runs its own event loop, in which the table may be deleted; the QPointer is therefore
  // checked a second time before the results are written.
  if ( dialog.exec() != QDialog::Accepted || !mComposerTable )
    return;
  // The three settings share one command, so that undo takes them back together.
  mComposerTable->beginCommand( tr( "Table attribute settings" ) );
  mComposerTable->setDisplayAttributes( dialog.displayAttributes() );
  mComposerTable->setFieldAliasMap( dialog.fieldAliasMap() );
  mComposerTable->setSortAttributes( dialog.sortAttributes() );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mComposerMapComboBox_activated( int index )
{
  // activated comes only from the user, and also when the current entry is picked again.
  applyMapEntry( index, true );
}

void SkrComposerTableWidget::applyMapEntry( int index, bool undoable )
{
  if ( !mComposerTable || !mComposerTable->composition() || index < 0 )
    return;
  bool ok = false;
  const int id = mComposerMapComboBox->itemData( index ).toInt( &ok );
  if ( !ok )
    return;
  const SkrComposerMap *map = mComposerTable->composition()->getComposerMapById( id );
  // A silent call for the map already in use is dropped, so it causes no needless repaint; a
  // choice by the user goes on even then.
  if ( !map || ( !undoable && map == mComposerTable->composerMap() ) )
    return;
  if ( undoable )
    mComposerTable->beginCommand( tr( "Table map changed" ) );
  mComposerTable->setComposerMap( map );
  mComposerTable->update();
  if ( undoable )
    mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mMaximumColumnsSpinBox_valueChanged( int i )
{
  if ( !mComposerTable )
    return;
  // The spin boxes pass a merge id each, as one edit can send many values; the check boxes,
  // dialogs and list choices pass none.
  mComposerTable->beginCommand( tr( "Table maximum columns" ), SkrComposerMergeCommand::TableMaximumFeatures );
  mComposerTable->setMaximumNumberOfFeatures( i );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mMarginSpinBox_valueChanged( double d )
{
  if ( !mComposerTable )
    return;
  mComposerTable->beginCommand( tr( "Table margin changed" ), SkrComposerMergeCommand::TableMargin );
  mComposerTable->setLineTextDistance( d );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mGridStrokeWidthSpinBox_valueChanged( double d )
{
  if ( !mComposerTable )
    return;
  mComposerTable->beginCommand( tr( "Table grid stroke" ), SkrComposerMergeCommand::TableGridStrokeWidth );
  mComposerTable->setGridStrokeWidth( d );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mGridColorButton_clicked()
{
  if ( !mComposerTable )
    return;
  const QColor newColor = QColorDialog::getColor( mComposerTable->gridColor(), nullptr, tr( "Select grid color" ) );
  // The colour is invalid when the dialog is cancelled; button and table then both keep the old
  // one.
  if ( !newColor.isValid() )
    return;
  mComposerTable->beginCommand( tr( "Table grid color" ) );
  // The button shows the colour itself, so it is set here along with the table.
  mGridColorButton->setColor( newColor );
  mComposerTable->setGridColor( newColor );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mHeaderFontPushButton_clicked()
{
  if ( !mComposerTable )
    return;
  bool ok = false;
  const QFont newFont = QFontDialog::getFont( &ok, mComposerTable->headerFont(), nullptr, tr( "Select Font" ) );
  // getFont hands back the starting font on cancel, so ok has to be asked rather than the font.
  if ( !ok )
    return;
  mComposerTable->beginCommand( tr( "Table header font" ) );
  mComposerTable->setHeaderFont( newFont );
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mContentFontPushButton_clicked()
{
  if ( !mComposerTable )
    return;
  bool ok = false;
  const QFont newFont = QFontDialog::getFont( &ok, mComposerTable->contentFont(), nullptr, tr( "Select Font" ) );
  if ( !ok )
    return;
  mComposerTable->beginCommand( tr( "Table content font" ) );
  mComposerTable->setContentFont( newFont );
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mShowGridCheckBox_stateChanged( int state )
{
  if ( !mComposerTable )
    return;
  mComposerTable->beginCommand( tr( "Table grid toggled" ) );
  // Any state other than fully checked hides the grid.
  mComposerTable->setShowGrid( state == Qt::Checked );
  mComposerTable->update();
  mComposerTable->endCommand();
}

void SkrComposerTableWidget::on_mShowOnlyVisibleFeaturesCheckBox_stateChanged( int state )
{
  if ( !mComposerTable )
    return;
  mComposerTable->beginCommand( tr( "Table visible only toggled" ) );
  mComposerTable->setDisplayOnlyVisibleFeatures( state == Qt::Checked );
  mComposerTable->update();
  mComposerTable->endCommand();
}
