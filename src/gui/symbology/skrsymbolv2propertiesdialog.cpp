/*
 * Edits the layer stack of one symbol directly, with a list, a type box, an editor for the chosen
 * layer and a preview. Selecting a row is what drives the editor: setCurrentLayerIndex() moves the
 * list's current row, and that signal ends in showLayerEditor(). Adding, removing, moving and
 * retyping share one sequence: change the symbol, rebuild the list with loadSymbol(), choose the
 * row again, refresh the preview. The editor widget keeps working on a layer owned by the symbol,
 * so it must be gone before that layer is deleted or replaced.
 */
#include "skrsymbolv2propertiesdialog.h"

#include <algorithm>
#include <initializer_list>

#include <QPushButton>

#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbollayerv2widget.h"
#include "skrsymbolv2.h"

SkrSymbolV2PropertiesDialog::SkrSymbolV2PropertiesDialog( SkrSymbolV2 *symbol, const SkrVectorLayer *vl, QWidget *parent )
  : QDialog( parent )
  , mSymbol( symbol )
  , mVectorLayer( vl )
{
  setupUi( this );
  // Comes before setCurrentLayerIndex() below, which already asks the metadata for an editor
  // widget.
  SkrSymbolLayerV2Widget::registerBuiltInWidgets();

  if ( mSymbol )
  {
    SkrSymbolLayerV2Registry *registry = SkrSymbolLayerV2Registry::instance();
    const QStringList types = registry->symbolLayersForType( mSymbol->type() );
    for ( const QString &type : types )
    {
      SkrSymbolLayerV2AbstractMetadata *m = registry->symbolLayerMetadata( type );
      // The readable name is shown, while the type's key travels as item data; showLayerEditor()
      // and layerTypeChanged() look the type up by that data.
      cboLayerType->addItem( m ? m->visibleName() : type, type );
    }
  }
  else
  {
    // nothing to edit: the dialog can only be closed
    for ( QWidget *w : std::initializer_list<QWidget *> { listLayers, btnAddLayer, btnRemoveLayer, btnLock, btnUp, btnDown, cboLayerType } )
      w->setEnabled( false );
  }

  connect( btnAddLayer, &QToolButton::clicked, this, &SkrSymbolV2PropertiesDialog::addLayer );
  connect( btnRemoveLayer, &QToolButton::clicked, this, &SkrSymbolV2PropertiesDialog::removeLayer );
  connect( btnUp, &QToolButton::clicked, this, &SkrSymbolV2PropertiesDialog::moveLayerUp );
  connect( btnDown, &QToolButton::clicked, this, &SkrSymbolV2PropertiesDialog::moveLayerDown );
  connect( btnLock, &QToolButton::toggled, this, &SkrSymbolV2PropertiesDialog::lockLayer );
  // activated() fires for a choice by the user and not for setCurrentIndex(), so showing a layer's
  // type cannot replace the layer.
  connect( cboLayerType, qOverload<int>( &QComboBox::activated ), this, &SkrSymbolV2PropertiesDialog::layerTypeChanged );
  connect( listLayers, &QListWidget::currentRowChanged, this, &SkrSymbolV2PropertiesDialog::currentRowChanged );

  // The connections must exist by now: choosing index 0, the bottom layer in the last row, builds
  // the first editor through currentRowChanged().
  loadSymbol();
  if ( mSymbol && mSymbol->symbolLayerCount() > 0 )
    setCurrentLayerIndex( 0 );
  updatePreview();
}

// The list runs opposite to the symbol. With three layers, index 2 (top) is row 0 and index 0 is
// row 2. Without a symbol the result is -1, which clears the current row.
int SkrSymbolV2PropertiesDialog::rowForLayer( int index ) const
{
  return mSymbol ? mSymbol->symbolLayerCount() - 1 - index : -1;
}

// Same mirror formula as rowForLayer(), since it is its own inverse. A row past the end also gives
// a negative index: with three layers, row 3 becomes 3 - 1 - 3 = -1.
int SkrSymbolV2PropertiesDialog::layerForRow( int row ) const
{
  if ( !mSymbol || row < 0 )
    return -1;
  return mSymbol->symbolLayerCount() - 1 - row;
}

int SkrSymbolV2PropertiesDialog::currentLayerIndex() const
{
  return layerForRow( listLayers->currentRow() );
}

void SkrSymbolV2PropertiesDialog::setCurrentLayerIndex( int index )
{
  listLayers->setCurrentRow( rowForLayer( index ) );
}

// Null without a symbol or a chosen row; the slots use this as their test for having something to
// work on.
SkrSymbolLayerV2 *SkrSymbolV2PropertiesDialog::currentLayer() const
{
  const int index = currentLayerIndex();
  return mSymbol && index >= 0 ? mSymbol->symbolLayer( index ) : nullptr;
}

void SkrSymbolV2PropertiesDialog::loadSymbol()
{
  // Clearing and filling would otherwise report row changes while list and symbol disagree. The
  // rebuilt list has no current row, so callers choose one afterwards, and that makes the signal
  // fire even for the same row number as before.
  const QSignalBlocker blocker( listLayers );
  listLayers->clear();
  if ( !mSymbol )
    return;
  SkrSymbolLayerV2Registry *registry = SkrSymbolLayerV2Registry::instance();
  for ( int row = 0; row < mSymbol->symbolLayerCount(); ++row )
  {
    SkrSymbolLayerV2 *layer = mSymbol->symbolLayer( layerForRow( row ) );
    SkrSymbolLayerV2AbstractMetadata *m = registry->symbolLayerMetadata( layer->layerType() );
    // Passing the list as parent appends the item and hands it over to the list.
    new QListWidgetItem( m ? m->visibleName() : layer->layerType(), listLayers );
  }
  updateLayerIcons();
  // The last remaining layer cannot be removed; removeLayer() checks the same limit.
  btnRemoveLayer->setEnabled( mSymbol->symbolLayerCount() > 1 );
}

void SkrSymbolV2PropertiesDialog::updateLayerIcons()
{
  if ( !mSymbol )
    return;
  // Bounded by both counts, so a list and a symbol of different length cannot lead to a missing
  // item or layer.
  for ( int row = 0; row < listLayers->count() && row < mSymbol->symbolLayerCount(); ++row )
  {
    SkrSymbolLayerV2 *layer = mSymbol->symbolLayer( layerForRow( row ) );
    QListWidgetItem *item = listLayers->item( row );
    item->setIcon( SkrSymbolLayerV2Utils::symbolLayerPreviewIcon( layer, mSymbol->outputUnit(), listLayers->iconSize() ) );
    QFont f = item->font();
    // Italic text marks a locked layer.
    f.setItalic( layer->isLocked() );
    item->setFont( f );
  }
}

void SkrSymbolV2PropertiesDialog::updatePreview()
{
  if ( !mSymbol )
    return;
  lblPreview->setPixmap( QPixmap::fromImage( mSymbol->bigSymbolPreviewImage() ) );
}

void SkrSymbolV2PropertiesDialog::currentRowChanged()
{
  showLayerEditor();
}

// Brings buttons, type box and editor in line with the current row, replacing the previous editor
// even when no layer is chosen.
void SkrSymbolV2PropertiesDialog::showLayerEditor()
{
  SkrSymbolLayerV2 *layer = currentLayer();
  const int index = currentLayerIndex();
  // Up means a higher index, so the top layer (count - 1) cannot go up and layer 0 cannot go down.
  btnUp->setEnabled( layer && index < mSymbol->symbolLayerCount() - 1 );
  btnDown->setEnabled( layer && index > 0 );
  btnLock->setEnabled( layer );
  {
    // Without the blocker, setChecked() would come back through lockLayer() and write to the layer
    // just being shown.
    const QSignalBlocker blocker( btnLock );
    btnLock->setChecked( layer && layer->isLocked() );
  }

  if ( mLayerWidget )
  {
    stackedWidget->removeWidget( mLayerWidget );
    // The layer is still alive here, so the old editor may be destroyed later, once control is
    // back in the event loop.
    mLayerWidget->deleteLater();
    mLayerWidget = nullptr;
  }
  if ( !layer )
    return;

  {
    const QSignalBlocker blocker( cboLayerType );
    // findData() gives -1 for a type that is not in the box, which then shows no choice.
    const int typeIndex = cboLayerType->findData( layer->layerType() );
    cboLayerType->setCurrentIndex( typeIndex );
  }

  SkrSymbolLayerV2AbstractMetadata *m = SkrSymbolLayerV2Registry::instance()->symbolLayerMetadata( layer->layerType() );
  mLayerWidget = m ? m->createSymbolLayerWidget( mVectorLayer ) : nullptr;
  if ( mLayerWidget )
  {
    mLayerWidget->setSymbolLayer( layer );
    stackedWidget->addWidget( mLayerWidget );
    stackedWidget->setCurrentWidget( mLayerWidget );
    // Connected after setSymbolLayer(), so filling the editor does not count as an edit.
    connect( mLayerWidget, &SkrSymbolLayerV2Widget::changed, this, &SkrSymbolV2PropertiesDialog::layerChanged );
  }
}

// The editor has already written to the layer; what remains is to redraw the views. The list is
// not rebuilt, which keeps the row and the editor in use.
void SkrSymbolV2PropertiesDialog::layerChanged()
{
  updatePreview();
  updateLayerIcons();
}

// With three layers and index 0 chosen, the new layer goes to index 1; with none chosen it goes to
// 3, the top. It becomes the current layer.
void SkrSymbolV2PropertiesDialog::addLayer()
{
  if ( !mSymbol )
    return;
  // the new layer goes on top of the chosen one (or on top of all)
  const int index = currentLayerIndex() >= 0 ? currentLayerIndex() + 1 : mSymbol->symbolLayerCount();
  SkrSymbolLayerV2 *layer = SkrSymbolLayerV2Registry::defaultSymbolLayer( mSymbol->type() );
  if ( !layer || !mSymbol->insertSymbolLayer( index, layer ) )
    return;
  loadSymbol();
  setCurrentLayerIndex( index );
  updatePreview();
}

void SkrSymbolV2PropertiesDialog::removeLayer()
{
  if ( !mSymbol || mSymbol->symbolLayerCount() <= 1 )
    return;
  const int index = currentLayerIndex();
  if ( index < 0 )
    return;
  // the editor refers to the layer
  if ( mLayerWidget )
  {
    stackedWidget->removeWidget( mLayerWidget );
    // Deleted at once rather than later, because the layer it edits goes away in the next step.
    delete mLayerWidget;
    mLayerWidget = nullptr;
  }
  mSymbol->deleteSymbolLayer( index );
  loadSymbol();
  // The layer above moves into the freed index. Removing the top one of three (index 2) leaves two
  // layers, so min( 2, 1 ) chooses the new top.
  setCurrentLayerIndex( std::min( index, mSymbol->symbolLayerCount() - 1 ) );
  updatePreview();
}

// Moves the current layer by delta indexes, positive towards the top; a target outside the symbol
// is ignored.
void SkrSymbolV2PropertiesDialog::moveLayer( int delta )
{
  const int index = currentLayerIndex();
  const int target = index + delta;
  if ( !mSymbol || index < 0 || target < 0 || target >= mSymbol->symbolLayerCount() )
    return;
  // Taking the layer out first shortens the stack, and target is the final index in it: moving A
  // up in A, B, C gives B, C and then B, A, C.
  SkrSymbolLayerV2 *layer = mSymbol->takeSymbolLayer( index );
  mSymbol->insertSymbolLayer( target, layer );
  loadSymbol();
  setCurrentLayerIndex( target );
  updatePreview();
}

void SkrSymbolV2PropertiesDialog::moveLayerUp()
{
  moveLayer( 1 );
}

void SkrSymbolV2PropertiesDialog::moveLayerDown()
{
  moveLayer( -1 );
}

void SkrSymbolV2PropertiesDialog::lockLayer( bool locked )
{
  if ( SkrSymbolLayerV2 *layer = currentLayer() )
  {
    layer->setLocked( locked );
    updateLayerIcons();
  }
}

// Choosing the type the layer already has does nothing, so its settings survive.
void SkrSymbolV2PropertiesDialog::layerTypeChanged()
{
  SkrSymbolLayerV2 *layer = currentLayer();
  const QString type = cboLayerType->currentData().toString();
  if ( !layer || type.isEmpty() || type == layer->layerType() )
    return;
  SkrSymbolLayerV2 *newLayer = SkrSymbolLayerV2Registry::instance()->createSymbolLayer( type );
  if ( !newLayer )
    return;
  // the new layer starts in the colour of the old one
  newLayer->setColor( layer->color() );
  newLayer->setLocked( layer->isLocked() );
  // Read before loadSymbol(), which leaves the list without a current row.
  const int index = currentLayerIndex();
  if ( mLayerWidget )
  {
    stackedWidget->removeWidget( mLayerWidget );
    delete mLayerWidget;
    mLayerWidget = nullptr;
  }
  mSymbol->changeSymbolLayer( index, newLayer );
  loadSymbol();
  setCurrentLayerIndex( index );
  updatePreview();
}
