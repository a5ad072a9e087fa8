/*
 * Builds and edits the tree of entries behind a map legend. The rebuilding methods, addLayer and
 * updateLayer reach addSymbolItems, which picks a builder by the layer's type and renderer.
 * Copying or drawing a symbol can change the model in the middle of this, so that code notes
 * mEntryRemovals beforehand, compares it afterwards and drops its work if the count moved. The
 * note must be taken after a method's own clear or row removal, since those raise the count too.
 * Entries are turned into XML both for saving and for dragging.
 */
#include "skrbusyobjects.h"
#include "skrlegendmodel.h"
#include "skrxmlutils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMimeData>
#include <QPixmap>

#include "skrcomposergroupitem.h"
#include "skrcomposerlayeritem.h"
#include "skrcomposerrastersymbolitem.h"
#include "skrcomposersymbolitem.h"
#include "skrcomposersymbolv2item.h"
#include "skrfeaturerendererv2.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrrasterlayer.h"
#include "skrrenderer.h"
#include "skrsymbol.h"
#include "skrsymbollayerv2utils.h"
#include "skrsymbolv2.h"
#include "skrvectorlayer.h"

namespace
{
  const char *const LEGEND_MIME_TYPE = "text/xml";

  QIcon legendColorIcon( const QColor &c )
  {
    QPixmap swatch( 30, 30 );
    swatch.fill( c );
    return QIcon( swatch );
  }

  // The symbol's own label wins, then its value range. Lower "0" and upper "10" give "0 - 10",
  // while "5" and "5" give just "5". Without a lower value the text is empty, even if an upper
  // value is set.
  QString classicSymbolLabel( const SkrSymbol *symbol )
  {
    if ( !symbol->label().isEmpty() )
      return symbol->label();
    if ( symbol->lowerValue().isEmpty() )
      return QString();
    if ( symbol->upperValue().isEmpty() || symbol->upperValue() == symbol->lowerValue() )
      return symbol->lowerValue();
    return symbol->lowerValue() + QStringLiteral( " - " ) + symbol->upperValue();
  }
}

SkrLegendModel::SkrLegendModel()
  : QStandardItemModel()
{
  setColumnCount( 1 );
  // The model takes ownership of the prototype and clones it when it has to create an item itself.
  setItemPrototype( new SkrComposerGroupItem() );
  // Counts removals as they are about to happen, including those made directly on an item or by
  // clear(). The number itself has no meaning; callers only test whether it differs from the one
  // they noted.
  const auto entriesGo = [this] { ++mEntryRemovals; };
  connect( this, &QAbstractItemModel::rowsAboutToBeRemoved, this, entriesGo );
  connect( this, &QAbstractItemModel::columnsAboutToBeRemoved, this, entriesGo );
  connect( this, &QAbstractItemModel::modelAboutToBeReset, this, entriesGo );
}

SkrLegendModel::~SkrLegendModel() = default;

void SkrLegendModel::setLayerSetAndGroups( const QStringList &layerIds, const QList<QPair<QString, QStringList>> &groupInfo )
{
  const SkrBusyObjects::Hold busy( this ); // the model's receivers may delete the legend, and the model with it
  clear();
  // Noted after clear(), whose reset raises the count; noted earlier, the first layer would
  // already look like an outside change and end the rebuild.
  const quint64 removals = mEntryRemovals;
  mLayerIds = layerIds;
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  // Finds a group's item by name when its own pair comes up later. With ("A", [B, layer1])
  // followed by ("B", [layer2]), the first pair creates A with B inside it, and the second puts
  // layer2 into that same B.
  QMap<QString, QStandardItem *> groupItems;

  for ( const auto &entry : groupInfo )
  {
    QStandardItem *parent = nullptr;
    if ( entry.first.isEmpty() )
    {
      parent = invisibleRootItem();
    }
    else
    {
      parent = groupItems.value( entry.first );
      if ( !parent )
      {
        parent = new SkrComposerGroupItem( entry.first );
        invisibleRootItem()->appendRow( parent );
        groupItems.insert( entry.first, parent );
      }
    }
    for ( const QString &member : entry.second )
    {
      // A member that the registry knows is a layer and is left out if it is not in layerIds; it
      // never turns into a group. A member it does not know is taken as a sub-group, but only
      // inside a named group, so an unknown id at the top level is dropped.
      SkrMapLayer *layer = registry->mapLayer( member );
      if ( layer )
      {
        if ( layerIds.contains( member ) )
        {
          QStandardItem *item = createLayerItem( layer );
          // the model was set anew meanwhile (by a symbol copied or drawn): that stands
          if ( mEntryRemovals != removals )
          {
            // The item has no parent yet, so nothing else would delete it. The parent pointer and
            // groupItems may refer to deleted items by now and must not be used again. This path
            // emits no layersChanged.
            delete item;
            return;
          }
          parent->appendRow( item );
        }
      }
      else if ( !entry.first.isEmpty() && !groupItems.contains( member ) )
      {
        SkrComposerGroupItem *subGroup = new SkrComposerGroupItem( member );
        parent->appendRow( subGroup );
        groupItems.insert( member, subGroup );
      }
    }
  }
  emit layersChanged();
}

void SkrLegendModel::setLayerSet( const QStringList &layerIds )
{
  const SkrBusyObjects::Hold busy( this );
  clear();
  // As in setLayerSetAndGroups, the count is noted after the reset that clear() causes.
  const quint64 removals = mEntryRemovals;
  mLayerIds = layerIds;
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  for ( const QString &id : layerIds )
  {
    // Ids without a layer in the registry get no entry, so the model can have fewer rows than
    // layerIds has ids.
    if ( SkrMapLayer *layer = registry->mapLayer( id ) )
    {
      QStandardItem *item = createLayerItem( layer );
      // the model was set anew meanwhile (by a symbol copied or drawn): that stands
      if ( mEntryRemovals != removals )
      {
        delete item;
        return;
      }
      invisibleRootItem()->appendRow( item );
    }
  }
  emit layersChanged();
}

QStandardItem *SkrLegendModel::addGroup( QString text, int position )
{
  const SkrBusyObjects::Hold busy( this );
  if ( text.isEmpty() )
    text = tr( "Group" );
  SkrComposerGroupItem *groupItem = new SkrComposerGroupItem( text );
  // With three rows, position 3 is still valid and inserts at the end, while 4 or -1 takes the
  // append branch. The end result is the same.
  if ( position < 0 || position > invisibleRootItem()->rowCount() )
    invisibleRootItem()->appendRow( groupItem );
  else
    invisibleRootItem()->insertRow( position, groupItem );
  emit layersChanged();
  return groupItem;
}

// Returns an item that is not in the model yet and belongs to the caller. If the model changed
// while the symbols were added, the item may be incomplete, so callers compare mEntryRemovals
// before inserting it and delete it otherwise.
QStandardItem *SkrLegendModel::createLayerItem( SkrMapLayer *layer ) const
{
  SkrComposerLayerItem *layerItem = new SkrComposerLayerItem( layer->name() );
  layerItem->setLayerID( layer->id() );
  addSymbolItems( layerItem, layer );
  return layerItem;
}

// Only appends, so a layer entry that already has symbol entries must be emptied first, as
// updateLayer does. Layers that are neither vector nor raster get no symbol entries.
void SkrLegendModel::addSymbolItems( QStandardItem *layerItem, SkrMapLayer *layer ) const
{
  if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
  {
    if ( vlayer->isUsingRendererV2() )
      addVectorLayerItemsV2( layerItem, vlayer );
    else
      addVectorLayerItems( layerItem, vlayer );
  }
  else if ( layer->type() == SkrMapLayer::RasterLayer )
  {
    addRasterLayerItems( layerItem, layer );
  }
}

// Has to cope with two kinds of layerItem: a new one still outside the model, and one already in
// it that updateLayer is refilling. Only the second can be deleted by a change to the model, but
// both stop at the same check.
void SkrLegendModel::addVectorLayerItemsV2( QStandardItem *layerItem, SkrVectorLayer *vlayer ) const
{
  SkrFeatureRendererV2 *renderer = vlayer->rendererV2();
  if ( !renderer )
    return;
  const SkrLegendSymbolList items = renderer->legendSymbolItems();
  const quint64 removals = mEntryRemovals;
  for ( const auto &entry : items )
  {
    SkrComposerSymbolV2Item *item = new SkrComposerSymbolV2Item( entry.first );
    if ( entry.second )
    {
      // The entry gets a clone, not the renderer's own symbol. The clone and the preview are the
      // two calls that may change the model, so the check comes after both and before layerItem is
      // touched.
      item->setSymbolV2( entry.second->clone() );
      item->setIcon( SkrSymbolLayerV2Utils::symbolPreviewIcon( entry.second, QSize( 30, 30 ) ) );
    }
    // the symbol's copy or drawing (a plugin's) changed the model: \a layerItem may be gone
    if ( mEntryRemovals != removals )
    {
      // This item was not appended, so it is deleted here. layerItem is left alone: the caller
      // makes the same comparison and knows whether it still owns it.
      delete item;
      return;
    }
    layerItem->appendRow( item );
  }
}

void SkrLegendModel::addVectorLayerItems( QStandardItem *layerItem, SkrVectorLayer *vlayer ) const
{
  const SkrRenderer *renderer = vlayer->renderer();
  if ( !renderer )
    return;
  const QList<SkrSymbol *> symbols = renderer->symbols();
  for ( const SkrSymbol *symbol : symbols )
  {
    // Null symbols in the renderer's list are skipped without leaving an empty row.
    if ( !symbol )
      continue;
    SkrComposerSymbolItem *item = new SkrComposerSymbolItem( classicSymbolLabel( symbol ) );
    item->setSymbol( new SkrSymbol( *symbol ) );
    // Line layers show the symbol's line colour, other geometry types its fill colour.
    item->setIcon( legendColorIcon( vlayer->geometryType() == Skerry::Line ? symbol->color() : symbol->fillColor() ) );
    layerItem->appendRow( item );
  }
}

void SkrLegendModel::addRasterLayerItems( QStandardItem *layerItem, SkrMapLayer *rlayer ) const
{
  SkrRasterLayer *raster = qobject_cast<SkrRasterLayer *>( rlayer );
  if ( !raster )
    return;
  const QList<QPair<QString, QColor>> classes = raster->legendSymbologyItems();
  if ( classes.isEmpty() )
  {
    // no classes (greys, colours of bands): one entry showing the layer's legend image
    SkrComposerRasterSymbolItem *item = new SkrComposerRasterSymbolItem( QString() );
    // The layer id lets updateRasterClassificationItem find the raster again from the entry alone.
    item->setLayerID( raster->id() );
    item->setIcon( QIcon( raster->legendAsPixmap() ) );
    layerItem->appendRow( item );
    return;
  }
  for ( const auto &entry : classes )
  {
    SkrComposerRasterSymbolItem *item = new SkrComposerRasterSymbolItem( legendColorIcon( entry.second ), entry.first );
    item->setLayerID( raster->id() );
    // The colour is stored besides being drawn in the icon, because updateRasterClassificationItem
    // rebuilds the swatch from it.
    item->setColor( entry.second );
    layerItem->appendRow( item );
  }
}

void SkrLegendModel::updateItem( QStandardItem *item )
{
  if ( !item )
    return;
  if ( item->type() == SkrComposerLegendItem::LayerItem )
  {
    updateLayer( item );
    return;
  }
  // a symbol entry: its layer is refreshed as a whole
  QStandardItem *parent = item->parent();
  // parent() is null for a top-level item. Groups, and symbol entries that do not sit directly
  // under a layer entry, are left unchanged.
  if ( parent && parent->type() == SkrComposerLegendItem::LayerItem )
    updateLayer( parent );
}

void SkrLegendModel::updateLayer( QStandardItem *layerItem )
{
  const SkrBusyObjects::Hold busy( this );
  SkrComposerLayerItem *entry = dynamic_cast<SkrComposerLayerItem *>( layerItem );
  if ( !entry )
    return;
  // If the layer is no longer registered, the method returns before anything is cleared, so the
  // entry keeps its last name and symbols.
  SkrMapLayer *layer = SkrMapLayerRegistry::instance()->mapLayer( entry->layerID() );
  if ( !layer )
    return;
  entry->setText( layer->name() );
  entry->removeRows( 0, entry->rowCount() );
  // Noted after removeRows, which raises the count itself when there are rows to remove. From here
  // on entry may only be used while the count stays the same.
  const quint64 removals = mEntryRemovals;
  addSymbolItems( entry, layer );
  // the entry may be gone: the model was changed meanwhile (by a symbol copied or drawn)
  if ( mEntryRemovals != removals )
    return;
  emit layersChanged();
}

void SkrLegendModel::updateVectorClassificationItem( QStandardItem *classificationItem, SkrSymbol *symbol, QString itemText )
{
  SkrComposerSymbolItem *entry = dynamic_cast<SkrComposerSymbolItem *>( classificationItem );
  if ( !entry )
    return;
  // A null symbol changes only the text; the entry keeps the symbol and icon it has.
  if ( symbol )
  {
    entry->setSymbol( new SkrSymbol( *symbol ) );
    entry->setIcon( legendColorIcon( symbol->fillColor() ) );
  }
  entry->setText( itemText );
}

void SkrLegendModel::updateRasterClassificationItem( QStandardItem *classificationItem )
{
  SkrComposerRasterSymbolItem *entry = dynamic_cast<SkrComposerRasterSymbolItem *>( classificationItem );
  if ( !entry )
    return;
  SkrRasterLayer *raster = qobject_cast<SkrRasterLayer *>( SkrMapLayerRegistry::instance()->mapLayer( entry->layerID() ) );
  if ( !raster )
    return;
  // A valid colour marks an entry made from a colour class, which gets its swatch again. Without
  // one the entry stands for the whole raster and shows the layer's legend image.
  if ( entry->color().isValid() )
    entry->setIcon( legendColorIcon( entry->color() ) );
  else
    entry->setIcon( QIcon( raster->legendAsPixmap() ) );
}

void SkrLegendModel::removeLayerEntries( QStandardItem *parent, const QString &layerId )
{
  // Runs from the last row to the first, because removing a row moves the later ones up. If row 2
  // of four goes, row 3 becomes row 2, but it has already been visited.
  for ( int row = parent->rowCount() - 1; row >= 0; --row )
  {
    QStandardItem *child = parent->child( row, 0 );
    if ( !child )
      continue;
    // type() is tested before the static_cast, which does no check of its own. Only groups are
    // searched further down, so layer entries are found at whatever depth of groups they were
    // moved to.
    if ( child->type() == SkrComposerLegendItem::LayerItem && static_cast<SkrComposerLayerItem *>( child )->layerID() == layerId )
      parent->removeRow( row );
    else if ( child->type() == SkrComposerLegendItem::GroupItem )
      removeLayerEntries( child, layerId );
  }
}

void SkrLegendModel::removeLayer( const QString &layerId )
{
  const SkrBusyObjects::Hold busy( this );
  removeLayerEntries( invisibleRootItem(), layerId );
  mLayerIds.removeAll( layerId );
  emit layersChanged();
}

void SkrLegendModel::addLayer( SkrMapLayer *theMapLayer )
{
  const SkrBusyObjects::Hold busy( this );
  if ( !theMapLayer )
    return;
  const quint64 removals = mEntryRemovals;
  QStandardItem *item = createLayerItem( theMapLayer );
  // the model was set anew meanwhile (by a symbol copied or drawn): that stands
  if ( mEntryRemovals != removals )
  {
    delete item;
    return;
  }
  invisibleRootItem()->appendRow( item );
  mLayerIds << theMapLayer->id();
  emit layersChanged();
}

void SkrLegendModel::setAutoUpdate( bool autoUpdate )
{
  // Without this test, switching on twice would connect the slots twice, and each layer added to
  // the registry would appear in the legend twice.
  if ( autoUpdate == mAutoUpdate )
    return;
  mAutoUpdate = autoUpdate;
  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  if ( autoUpdate )
  {
    connect( registry, &SkrMapLayerRegistry::layerWillBeRemoved, this, &SkrLegendModel::removeLayer );
    connect( registry, &SkrMapLayerRegistry::layerWasAdded, this, &SkrLegendModel::addLayer );
  }
  else
  {
    disconnect( registry, &SkrMapLayerRegistry::layerWillBeRemoved, this, &SkrLegendModel::removeLayer );
    disconnect( registry, &SkrMapLayerRegistry::layerWasAdded, this, &SkrLegendModel::addLayer );
  }
}

bool SkrLegendModel::writeXML( QDomElement &composerLegendElem, QDomDocument &doc ) const
{
  if ( composerLegendElem.isNull() )
    return false;
  QDomElement modelElem = doc.createElement( QStringLiteral( "Model" ) );
  modelElem.setAttribute( QStringLiteral( "autoUpdate" ), mAutoUpdate ? 1 : 0 );
  // Only top-level rows are visited here; writing anything below them is up to the entry's own
  // writeXML. The cast also gives null for an empty row, which is skipped.
  for ( int row = 0; row < rowCount(); ++row )
  {
    const SkrComposerLegendItem *entry = dynamic_cast<const SkrComposerLegendItem *>( item( row, 0 ) );
    if ( entry )
      entry->writeXML( modelElem, doc );
  }
  composerLegendElem.appendChild( modelElem );
  return true;
}

bool SkrLegendModel::readXML( const QDomElement &legendModelElem, const QDomDocument &doc )
{
  const SkrBusyObjects::Hold busy( this );
  Q_UNUSED( doc )
  if ( legendModelElem.isNull() || legendModelElem.tagName() != QLatin1String( "Model" ) )
    return false;
  // The element is checked before this point, so a null or wrongly named one returns false and
  // leaves the present entries in place.
  clear();
  mLayerIds.clear();
  for ( QDomElement childElem = legendModelElem.firstChildElement(); !childElem.isNull(); childElem = childElem.nextSiblingElement() )
  {
    SkrComposerLegendItem *entry = SkrComposerLegendItem::createFromXML( childElem );
    if ( !entry )
      continue;
    invisibleRootItem()->appendRow( entry );
    if ( entry->type() == SkrComposerLegendItem::LayerItem )
      mLayerIds << static_cast<SkrComposerLayerItem *>( entry )->layerID();
  }
  // A missing attribute or one that is not a number reads as 0, which turns auto update off. Going
  // through setAutoUpdate keeps the registry connections in step with the flag.
  setAutoUpdate( legendModelElem.attribute( QStringLiteral( "autoUpdate" ), QStringLiteral( "0" ) ).toInt() != 0 );
  emit layersChanged();
  return true;
}

Qt::DropActions SkrLegendModel::supportedDropActions() const
{
  return Qt::MoveAction;
}

Qt::ItemFlags SkrLegendModel::flags( const QModelIndex &index ) const
{
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The invalid index stands for the top level, which must accept drops so that entries can be
  // dragged out of a group.
  if ( !index.isValid() )
    return f | Qt::ItemIsDropEnabled;
  const QStandardItem *entry = itemFromIndex( index );
  if ( !entry )
    return f;
  // symbol entries stay with their layer; layers and groups move, and groups take drops
  if ( entry->type() == SkrComposerLegendItem::LayerItem || entry->type() == SkrComposerLegendItem::GroupItem )
    f |= Qt::ItemIsDragEnabled;
  if ( entry->type() == SkrComposerLegendItem::GroupItem )
    f |= Qt::ItemIsDropEnabled;
  return f | Qt::ItemIsEditable;
}

bool SkrLegendModel::removeRows( int row, int count, const QModelIndex &parent )
{
  if ( count < 1 )
    return false;
  QStandardItem *parentItem = parent.isValid() ? itemFromIndex( parent ) : invisibleRootItem();
  // counted without row + count, which a count near the largest int would take past it
  if ( !parentItem || row < 0 || row > parentItem->rowCount() || count > parentItem->rowCount() - row )
    return false;
  const SkrBusyObjects::Hold busy( this ); // a receiver may delete the legend, and this model with it
  // Goes backwards so that the row numbers still to be removed stay valid. With five rows, row 3
  // and count 2 remove 4 and then 3, whereas count 3 was refused above because only two rows
  // remain. layersChanged follows once for the whole range.
  for ( int i = row + count - 1; i >= row; --i )
    parentItem->removeRow( i );
  emit layersChanged();
  return true;
}

QStringList SkrLegendModel::mimeTypes() const
{
  return QStringList() << QLatin1String( LEGEND_MIME_TYPE );
}

QMimeData *SkrLegendModel::mimeData( const QModelIndexList &indexes ) const
{
  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "LegendModelDragData" ) );
  doc.appendChild( root );
  for ( const QModelIndex &index : indexes )
  {
    const SkrComposerLegendItem *entry = dynamic_cast<const SkrComposerLegendItem *>( itemFromIndex( index ) );
    if ( entry )
      entry->writeXML( root, doc );
  }
  // The caller takes ownership of the returned data, as Qt expects of mimeData.
  QMimeData *data = new QMimeData();
  data->setData( QLatin1String( LEGEND_MIME_TYPE ), doc.toByteArray() );
  return data;
}

bool SkrLegendModel::dropMimeData( const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent )
{
  const SkrBusyObjects::Hold busy( this );
  Q_UNUSED( column )
  if ( !data || action != Qt::MoveAction || !data->hasFormat( QLatin1String( LEGEND_MIME_TYPE ) ) )
    return false;
  QStandardItem *parentItem = parent.isValid() ? itemFromIndex( parent ) : invisibleRootItem();
  if ( !parentItem )
    return false;
  // Entries may land at the top level or in a group, matching the drop flags that flags() gives
  // out.
  if ( parentItem != invisibleRootItem() && parentItem->type() != SkrComposerLegendItem::GroupItem )
    return false;

  QDomDocument doc;
  // a drop can come from another program
  if ( !SkrXmlUtils::setContent( doc, data->data( QLatin1String( LEGEND_MIME_TYPE ) ), false ) )
    return false;
  const QDomElement root = doc.documentElement();
  // Qt passes row -1 for a drop onto an item rather than between rows, and the entries then go to
  // the end.
  int insertRow = row < 0 || row > parentItem->rowCount() ? parentItem->rowCount() : row;
  for ( QDomElement childElem = root.firstChildElement(); !childElem.isNull(); childElem = childElem.nextSiblingElement() )
  {
    SkrComposerLegendItem *entry = SkrComposerLegendItem::createFromXML( childElem );
    if ( !entry )
      continue;
    // The row advances only for an entry that was created, so several entries keep their order: a
    // drop at row 2 fills rows 2 and 3.
    parentItem->insertRow( insertRow++, entry );
  }
  // the view removes the dragged rows afterwards (a move)
  emit layersChanged();
  return true;
}
