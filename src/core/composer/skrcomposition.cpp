/*
 * Keeps the items of a printed page in a graphics scene measured in millimetres, and handles their
 * adding, stacking, aligning, undo, storage as XML and output. mItemZList, ordered from bottom to
 * top, decides the stacking: methods reorder the list and updateZValues() then writes the Z values
 * from it. Changes to an item are recorded between beginCommand() and endCommand(), while adding
 * and removing have commands of their own. Signals may lead their receivers to delete items, so
 * longer operations hold the composition busy until they are done. Every output renders the scene
 * under a temporary plot style, and the exports write through a file that replaces the target only
 * on success.
 */
#include "skrundostack.h"
#include "skrbusyobjects.h"
#include "skrcomposition.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "skrcomposerarrow.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemgroup.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlegend.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposerscalebar.h"
#include "skrmaprenderer.h"
#include "skrcomposershape.h"
#include "skrpaperitem.h"
#include "skrpngwriter.h"
#include "skrreplacingfile.h"
#include "skrxmlutils.h"

namespace
{
  // Solid shares the return after the switch, so a value without a case of its own is written as
  // Solid too.
  QString gridStyleName( SkrComposition::GridStyle s )
  {
    switch ( s )
    {
      case SkrComposition::Dots: return QStringLiteral( "Dots" );
      case SkrComposition::Crosses: return QStringLiteral( "Crosses" );
      case SkrComposition::Solid: break;
    }
    return QStringLiteral( "Solid" );
  }

  // Reverses gridStyleName(). The comparison is case-sensitive, and an unknown or missing name
  // gives Solid.
  SkrComposition::GridStyle gridStyleFromName( const QString &name )
  {
    if ( name == QLatin1String( "Dots" ) )
      return SkrComposition::Dots;
    if ( name == QLatin1String( "Crosses" ) )
      return SkrComposition::Crosses;
    return SkrComposition::Solid;
  }

  /**
   * Sets the plot style for the lifetime of the object and gives the old one back; the
   * scene's grey background (around the paper on screen) is not output meanwhile.
   */
  class PlotStyleSwitch
  {
    public:
      // The old style and brush are read in the initialiser list, before the body replaces them.
      PlotStyleSwitch( SkrComposition *c, SkrComposition::PlotStyle style )
        : mHold( c )
        , mComposition( c )
        , mOldStyle( c->plotStyle() )
        , mOldBackground( c->backgroundBrush() )
      {
        c->setPlotStyle( style );
        c->setBackgroundBrush( Qt::NoBrush );
      }
      // The body runs before the members are destroyed, so mHold still protects the composition
      // while its settings are put back.
      ~PlotStyleSwitch()
      {
        mComposition->setPlotStyle( mOldStyle );
        mComposition->setBackgroundBrush( mOldBackground );
      }
      // A copy would put the old style back as soon as the first of the two died, in the middle of
      // the output.
      PlotStyleSwitch( const PlotStyleSwitch & ) = delete;
      PlotStyleSwitch &operator=( const PlotStyleSwitch & ) = delete;

    private:
      // the composition and what its items' paint removes live to the end of the output
      SkrBusyObjects::Hold mHold;
      SkrComposition *mComposition;
      SkrComposition::PlotStyle mOldStyle;
      QBrush mOldBackground;
  };

  //! Item elements that refer to a map by its number.
  const char *const MAP_REFERENCE_ATTRIBUTE = "mapId";
}

SkrComposition::SkrComposition( SkrMapRenderer *mapRenderer )
  : QGraphicsScene( nullptr )
  , mMapRenderer( mapRenderer )
{
  // items cross queued connections and signal spies
  qRegisterMetaType<SkrComposerItem *>( "SkrComposerItem*" );
  qRegisterMetaType<SkrComposerArrow *>( "SkrComposerArrow*" );
  qRegisterMetaType<SkrComposerLabel *>( "SkrComposerLabel*" );
  qRegisterMetaType<SkrComposerMap *>( "SkrComposerMap*" );
  qRegisterMetaType<SkrComposerScaleBar *>( "SkrComposerScaleBar*" );
  qRegisterMetaType<SkrComposerLegend *>( "SkrComposerLegend*" );
  qRegisterMetaType<SkrComposerPicture *>( "SkrComposerPicture*" );
  qRegisterMetaType<SkrComposerShape *>( "SkrComposerShape*" );
  qRegisterMetaType<SkrComposerAttributeTable *>( "SkrComposerAttributeTable*" );
  setBackgroundBrush( QColor( 215, 215, 215 ) );
  mGridPen = QPen( QColor( 190, 190, 190 ) );
  // Width 0 makes a cosmetic pen: one pixel wide at any zoom.
  mGridPen.setWidthF( 0 );
  mUndoStack = new SkrUndoStack( this, this );

  // The page starts as A4 landscape, 297 by 210 mm, and the scene rectangle has to match it.
  mPaperItem = new SkrPaperItem( 0, 0, 297, 210, this );
  setSceneRect( QRectF( 0, 0, 297, 210 ) );

  connect( this, &QGraphicsScene::selectionChanged, this, &SkrComposition::onSelectionChanged );
}

SkrMapRenderer *SkrComposition::mapRenderer()
{
  return mMapRenderer.data();
}

SkrComposition::~SkrComposition()
{
  // Set first, so that itemDestroyed() announces no removals while everything is being torn down.
  mDestroying = true;
  delete mActiveItemCommand;
  mActiveItemCommand = nullptr;
  // commands may hold removed items; they go while the composition is whole
  delete mUndoStack;
  mUndoStack = nullptr;
  // items call back into the composition while they die: delete them before its members
  disconnect( this, &QGraphicsScene::selectionChanged, this, &SkrComposition::onSelectionChanged );
  clear();
  // The paper item belonged to the scene and went with clear(). The pointer is reset here because
  // itemDestroyed() returns before its own reset once mDestroying is set.
  mPaperItem = nullptr;
  mItemZList.clear();
}

// Resizes the paper item and the scene rectangle together. Sizes below 1 mm and values that are
// not finite are ignored, and setting the present size again emits no signal.
void SkrComposition::setPaperSize( double width, double height )
{
  if ( !mPaperItem || !std::isfinite( width ) || !std::isfinite( height ) || width < 1.0 || height < 1.0 )
    return;
  if ( width == paperWidth() && height == paperHeight() )
    return;
  mPaperItem->setSceneRect( QRectF( 0, 0, width, height ) );
  setSceneRect( QRectF( 0, 0, width, height ) );
  emit paperSizeChanged();
}

// Gives 0 when there is no paper item, which makes the page size in pixels empty and stops an
// image or SVG export.
double SkrComposition::paperHeight() const
{
  return mPaperItem ? mPaperItem->rect().height() : 0.0;
}

double SkrComposition::paperWidth() const
{
  return mPaperItem ? mPaperItem->rect().width() : 0.0;
}

void SkrComposition::setPrintResolution( int dpi )
{
  // The pixel area of the page is found by dividing by the resolution, so it may never reach zero.
  if ( dpi < 1 )
    return;
  mPrintResolution = dpi;
}

// One scene unit is a millimetre, so the size in points is converted to millimetres and rounded:
// 12 pt is 4.23 mm and gives 4.
int SkrComposition::pixelFontSize( double pointSize ) const
{
  return static_cast<int>( std::lround( pointSize * 25.4 / 72.0 ) );
}

// Undoes pixelFontSize() only up to its rounding: 4 gives 11.34 pt, not the 12 pt it came from.
double SkrComposition::pointFontSize( int pixelSize ) const
{
  return pixelSize * 72.0 / 25.4;
}

void SkrComposition::setSelectionTolerance( double tol )
{
  // Zero is allowed and limits composerItemAt() to items exactly under the point.
  if ( std::isfinite( tol ) && tol >= 0 )
    mSelectionTolerance = tol;
}

void SkrComposition::setSnapToGridEnabled( bool b )
{
  mSnapToGrid = b;
  if ( mPaperItem )
    mPaperItem->update();
}

// Zero and negative values are stored as well; snapPointToGrid() then leaves points where they
// are.
void SkrComposition::setSnapGridResolution( double r )
{
  if ( !std::isfinite( r ) )
    return;
  mSnapGridResolution = r;
  if ( mPaperItem )
    mPaperItem->update();
}

void SkrComposition::setSnapGridOffsetX( double offset )
{
  if ( !std::isfinite( offset ) )
    return;
  mSnapGridOffsetX = offset;
  if ( mPaperItem )
    mPaperItem->update();
}

void SkrComposition::setSnapGridOffsetY( double offset )
{
  if ( !std::isfinite( offset ) )
    return;
  mSnapGridOffsetY = offset;
  if ( mPaperItem )
    mPaperItem->update();
}

void SkrComposition::setGridPen( const QPen &p )
{
  mGridPen = p;
  if ( mPaperItem )
    mPaperItem->update();
}

void SkrComposition::setGridStyle( GridStyle s )
{
  mGridStyle = s;
  if ( mPaperItem )
    mPaperItem->update();
}

// Rounds each coordinate to the nearest grid line, counted from the offset. With a resolution of
// 10 and an offset of 2, x = 18.4 lies 1.64 steps from the offset, rounds to 2 steps and becomes
// 22.
QPointF SkrComposition::snapPointToGrid( const QPointF &scenePoint ) const
{
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // values.
  if ( !mSnapToGrid || !( mSnapGridResolution > 0 ) )
    return scenePoint;
  const double x = std::round( ( scenePoint.x() - mSnapGridOffsetX ) / mSnapGridResolution ) * mSnapGridResolution + mSnapGridOffsetX;
  const double y = std::round( ( scenePoint.y() - mSnapGridOffsetY ) / mSnapGridResolution ) * mSnapGridResolution + mSnapGridOffsetY;
  return QPointF( x, y );
}

// Finds the topmost selectable item at a point, or null. The paper and items that cannot be
// selected are passed over, so an item beneath them can still be found.
SkrComposerItem *SkrComposition::composerItemAt( const QPointF &position )
{
  QList<QGraphicsItem *> candidates = items( position, Qt::IntersectsItemShape, Qt::DescendingOrder );
  if ( mSelectionTolerance > 0 )
  {
    const QRectF area( position.x() - mSelectionTolerance, position.y() - mSelectionTolerance, 2 * mSelectionTolerance, 2 * mSelectionTolerance );
    // The items near the point are appended after those directly under it, so an exact hit wins
    // over a neighbour that merely lies higher.
    candidates += items( area, Qt::IntersectsItemShape, Qt::DescendingOrder );
  }
  for ( QGraphicsItem *graphicsItem : qAsConst( candidates ) )
  {
    SkrComposerItem *composerItem = dynamic_cast<SkrComposerItem *>( graphicsItem );
    if ( composerItem && composerItem != mPaperItem && ( composerItem->flags() & QGraphicsItem::ItemIsSelectable ) )
      return composerItem;
  }
  return nullptr;
}

// The order is that of selectedItems(), which Qt leaves open; code that depends on the stacking
// uses selectedInZOrder().
QList<SkrComposerItem *> SkrComposition::selectedComposerItems()
{
  QList<SkrComposerItem *> result;
  const QList<QGraphicsItem *> selection = selectedItems();
  for ( QGraphicsItem *graphicsItem : selection )
  {
    SkrComposerItem *composerItem = dynamic_cast<SkrComposerItem *>( graphicsItem );
    if ( composerItem && composerItem != mPaperItem )
      result << composerItem;
  }
  return result;
}

QList<const SkrComposerMap *> SkrComposition::composerMapItems() const
{
  QList<const SkrComposerMap *> maps;
  // Walking the Z list gives the maps from bottom to top.
  for ( SkrComposerItem *item : mItemZList )
  {
    if ( const SkrComposerMap *map = dynamic_cast<const SkrComposerMap *>( item ) )
    {
      // A map that is listed but not in this scene is left out.
      if ( map->scene() == this )
        maps << map;
    }
  }
  return maps;
}

// Returns the first map found with the number, which is enough as long as addComposerMap() keeps
// the numbers unique.
const SkrComposerMap *SkrComposition::getComposerMapById( int id ) const
{
  const QList<QGraphicsItem *> allItems = items();
  for ( QGraphicsItem *graphicsItem : allItems )
  {
    const SkrComposerMap *map = dynamic_cast<const SkrComposerMap *>( graphicsItem );
    if ( map && map->id() == id )
      return map;
  }
  return nullptr;
}

SkrComposerItem *SkrComposition::itemByUuid( const QString &uuid ) const
{
  // An empty identifier would otherwise match any item that has none.
  if ( uuid.isEmpty() )
    return nullptr;
  const QList<QGraphicsItem *> allItems = items();
  for ( QGraphicsItem *graphicsItem : allItems )
  {
    SkrComposerItem *composerItem = dynamic_cast<SkrComposerItem *>( graphicsItem );
    if ( composerItem && composerItem->uuid() == uuid )
      return composerItem;
  }
  return nullptr;
}

// Returns one more than the highest number in use, so gaps are not filled: 0, 1 and 5 give 6.
// Starting at -1 makes the first map number 0.
int SkrComposition::nextMapId() const
{
  int maxId = -1;
  const QList<QGraphicsItem *> allItems = items();
  for ( QGraphicsItem *graphicsItem : allItems )
  {
    if ( const SkrComposerMap *map = dynamic_cast<const SkrComposerMap *>( graphicsItem ) )
      maxId = std::max( maxId, map->id() );
  }
  return maxId + 1;
}

// Also true for an item that is in the scene already, so the add methods emit their signal for it
// too. Only a null item gives false.
bool SkrComposition::addToScene( SkrComposerItem *item )
{
  if ( !item )
    return false;
  if ( item->scene() != this )
    addItem( item );
  return true;
}

void SkrComposition::addComposerArrow( SkrComposerArrow *arrow )
{
  if ( addToScene( arrow ) )
    emit composerArrowAdded( arrow );
}

void SkrComposition::addComposerLabel( SkrComposerLabel *label )
{
  if ( addToScene( label ) )
    emit composerLabelAdded( label );
}

void SkrComposition::addComposerMap( SkrComposerMap *map, bool setDefaultPreviewStyle )
{
  if ( !addToScene( map ) )
    return;
  // numbers stay unique within the composition
  const SkrComposerMap *other = getComposerMapById( map->id() );
  if ( map->id() < 0 || ( other && other != map ) )
  {
    map->setMapId( -1 );
    // nextMapId() searches the scene, which the map has joined by now with the number -1. Next to
    // maps 0 and 3 it becomes 4.
    map->setMapId( nextMapId() );
  }
  // Reading from XML and announceItem() pass false here, so that the map keeps the preview mode it
  // came with.
  if ( setDefaultPreviewStyle )
    map->setPreviewMode( SkrComposerMap::Cache );
  emit composerMapAdded( map );
}

void SkrComposition::addComposerScaleBar( SkrComposerScaleBar *scaleBar )
{
  if ( addToScene( scaleBar ) )
    emit composerScaleBarAdded( scaleBar );
}

void SkrComposition::addComposerLegend( SkrComposerLegend *legend )
{
  if ( addToScene( legend ) )
    emit composerLegendAdded( legend );
}

void SkrComposition::addComposerPicture( SkrComposerPicture *picture )
{
  if ( addToScene( picture ) )
    emit composerPictureAdded( picture );
}

void SkrComposition::addComposerShape( SkrComposerShape *shape )
{
  if ( addToScene( shape ) )
    emit composerShapeAdded( shape );
}

void SkrComposition::addComposerTable( SkrComposerAttributeTable *table )
{
  if ( addToScene( table ) )
    emit composerTableAdded( table );
}

// Sends an item to the add method for its type, so that the matching signal is emitted. It also
// serves as the slot for items that an undo or redo brings back, which may be in the scene
// already. The static casts rely on type() naming the real class.
void SkrComposition::announceItem( SkrComposerItem *item )
{
  if ( !item )
    return;
  switch ( item->type() )
  {
    case SkrComposerItem::ComposerArrow:
      addComposerArrow( static_cast<SkrComposerArrow *>( item ) );
      break;
    case SkrComposerItem::ComposerLabel:
      addComposerLabel( static_cast<SkrComposerLabel *>( item ) );
      break;
    case SkrComposerItem::ComposerMap:
      addComposerMap( static_cast<SkrComposerMap *>( item ), false );
      break;
    case SkrComposerItem::ComposerScaleBar:
      addComposerScaleBar( static_cast<SkrComposerScaleBar *>( item ) );
      break;
    case SkrComposerItem::ComposerLegend:
      addComposerLegend( static_cast<SkrComposerLegend *>( item ) );
      break;
    case SkrComposerItem::ComposerPicture:
      addComposerPicture( static_cast<SkrComposerPicture *>( item ) );
      break;
    case SkrComposerItem::ComposerShape:
      addComposerShape( static_cast<SkrComposerShape *>( item ) );
      break;
    case SkrComposerItem::ComposerAttributeTable:
      addComposerTable( static_cast<SkrComposerAttributeTable *>( item ) );
      break;
    // Groups end up here as well: they join the scene without a signal of their own.
    default:
      addToScene( item );
      break;
  }
}

// Takes an item out of the scene and the Z list, then tells the receivers while the object still
// exists. The paper, and items that are not in this scene, are ignored.
void SkrComposition::removeComposerItem( SkrComposerItem *item, bool createCommand )
{
  if ( !item || item == mPaperItem || item->scene() != this )
    return;
  const SkrBusyObjects::Hold busy( this ); // the receivers of itemRemoved() may remove it (or others) too

  // a group gives its members back before it goes
  if ( item->type() == SkrComposerItem::ComposerItemGroup )
    item->removeItems();

  // QGraphicsScene::removeItem() does not delete the item, so from here on the code below has to
  // see to it.
  removeItem( item );
  removeItemFromZList( item );
  updateZValues();
  emit itemRemoved( item );

  // The item now goes either to an undo command, which can bring it back, or to deletion. The
  // command is created in the Removed state because the removal has already happened.
  if ( createCommand )
    pushAddRemoveCommand( item, tr( "Item deleted" ), SkrAddRemoveItemCommand::Removed );
  else
    SkrBusyObjects::deleteWhenIdle( item ); // an operation in progress (a paint) may still use it
}

// Clears what the composition still keeps about an item that is going away. The pointer is only
// compared, looked up and passed on.
void SkrComposition::itemDestroyed( SkrComposerItem *item )
{
  // An open command for this item would later read the state of an object that is gone.
  if ( mActiveItemCommand && mActiveItemCommand->item() == item )
  {
    delete mActiveItemCommand;
    mActiveItemCommand = nullptr;
  }
  mItemZList.removeAll( item );
  if ( mDestroying )
    return;
  // An item taken out by removeComposerItem() is in no scene any more and was announced there, so
  // only one still in this scene is reported.
  if ( item == mPaperItem )
    mPaperItem = nullptr;
  else if ( item->scene() == this )
    emit itemRemoved( item );
}

// Puts an item on top of the stack. An item already listed is left alone, as a second entry would
// give it two places in the order.
void SkrComposition::addItemToZList( SkrComposerItem *item )
{
  if ( !item || mItemZList.contains( item ) )
    return;
  mItemZList.append( item );
  // The size already counts the new item: the first gets Z value 1, the next 2, as updateZValues()
  // would number them.
  item->setZValue( mItemZList.size() );
}

void SkrComposition::removeItemFromZList( SkrComposerItem *item )
{
  mItemZList.removeAll( item );
}

// Numbers the items 1, 2, 3 and so on in list order. It has to follow a reordering of mItemZList,
// since the scene draws by Z value and knows nothing of the list.
void SkrComposition::updateZValues()
{
  int z = 0;
  for ( SkrComposerItem *item : qAsConst( mItemZList ) )
  {
    item->setZValue( ++z );
    item->update();
  }
}

// Works the other way round from updateZValues(): the list takes its order from the items' Z
// values, which are then renumbered without gaps. Values 3, 7 and 7 become 1, 2 and 3, and the
// stable sort keeps the two equal items in their present order.
void SkrComposition::sortZList()
{
  std::stable_sort( mItemZList.begin(), mItemZList.end(), []( const SkrComposerItem *a, const SkrComposerItem *b ) { return a->zValue() < b->zValue(); } );
  updateZValues();
}

QList<SkrComposerItem *> SkrComposition::zOrderedItems() const
{
  return mItemZList;
}

// Lists the selected items from bottom to top. It is a copy, so the callers can reorder mItemZList
// while walking through it.
QList<SkrComposerItem *> SkrComposition::selectedInZOrder()
{
  QList<SkrComposerItem *> result;
  for ( SkrComposerItem *item : qAsConst( mItemZList ) )
  {
    if ( item->isSelected() )
      result << item;
  }
  return result;
}

void SkrComposition::raiseItem( SkrComposerItem *item )
{
  const int index = mItemZList.indexOf( item );
  // Covers an item that is not in the list (index -1) as well as one that is already on top.
  if ( index < 0 || index >= mItemZList.size() - 1 )
    return;
  mItemZList.swapItemsAt( index, index + 1 );
  updateZValues();
}

void SkrComposition::lowerItem( SkrComposerItem *item )
{
  const int index = mItemZList.indexOf( item );
  if ( index <= 0 )
    return;
  mItemZList.swapItemsAt( index, index - 1 );
  updateZValues();
}

void SkrComposition::moveItemToTop( SkrComposerItem *item )
{
  // The count of removed entries tells whether the item was in the list; one that was not must not
  // be added by this.
  if ( mItemZList.removeAll( item ) == 0 )
    return;
  mItemZList.append( item );
  updateZValues();
}

void SkrComposition::moveItemToBottom( SkrComposerItem *item )
{
  if ( mItemZList.removeAll( item ) == 0 )
    return;
  mItemZList.prepend( item );
  updateZValues();
}

void SkrComposition::raiseSelectedItems()
{
  // from the top down, so that neighbouring selected items keep their order
  QList<SkrComposerItem *> selection = selectedInZOrder();
  for ( int i = selection.size() - 1; i >= 0; --i )
  {
    const int index = mItemZList.indexOf( selection.at( i ) );
    // A selected neighbour is not passed, so a block that has reached the top stays in order. With
    // B and C selected, A B C D first becomes A B D C and then A D B C.
    if ( index < mItemZList.size() - 1 && !mItemZList.at( index + 1 )->isSelected() )
      mItemZList.swapItemsAt( index, index + 1 );
  }
  updateZValues();
}

void SkrComposition::lowerSelectedItems()
{
  const QList<SkrComposerItem *> selection = selectedInZOrder();
  // Mirrors raiseSelectedItems(), working from the bottom up. With B and C selected, A B C D
  // becomes B A C D and then B C A D.
  for ( SkrComposerItem *item : selection )
  {
    const int index = mItemZList.indexOf( item );
    if ( index > 0 && !mItemZList.at( index - 1 )->isSelected() )
      mItemZList.swapItemsAt( index, index - 1 );
  }
  updateZValues();
}

void SkrComposition::moveSelectedItemsToTop()
{
  const QList<SkrComposerItem *> selection = selectedInZOrder();
  // Appending from the lowest to the highest keeps the selected items' own order: with A and C
  // selected, A B C D becomes B D A C.
  for ( SkrComposerItem *item : selection )
  {
    mItemZList.removeAll( item );
    mItemZList.append( item );
  }
  updateZValues();
}

void SkrComposition::moveSelectedItemsToBottom()
{
  const QList<SkrComposerItem *> selection = selectedInZOrder();
  // Prepending turns the order round, so the loop starts at the highest item. With B and D
  // selected, A B C D becomes D A B C and then B D A C.
  for ( int i = selection.size() - 1; i >= 0; --i )
  {
    mItemZList.removeAll( selection.at( i ) );
    mItemZList.prepend( selection.at( i ) );
  }
  updateZValues();
}

// Moves an item by the given distance and records the move as one undo command. A move of zero
// leaves no entry on the undo stack.
void SkrComposition::moveItemWithCommand( SkrComposerItem *item, double dx, double dy, const QString &text )
{
  if ( dx == 0 && dy == 0 )
    return;
  const SkrBusyObjects::Hold busy( this ); // the item's receivers may remove it for good
  SkrComposerItemCommand *command = new SkrComposerItemCommand( item, text );
  // The two states have to enclose the change, since the command knows the move only by them.
  command->savePreviousState();
  item->setSceneRect( QRectF( item->transform().dx() + dx, item->transform().dy() + dy, item->rect().width(), item->rect().height() ) );
  command->saveAfterState();
  mUndoStack->QUndoStack::push( command ); // also from within a command of the stack
}

namespace
{
  enum class AlignEdge { Left, HCenter, Right, Top, VCenter, Bottom };

  // Lines up the selected items on an edge or centre line of the rectangle around all of them. One
  // item alone has nothing to line up with, so fewer than two do nothing and open no macro. The
  // moving itself is left to the caller's function.
  void alignCompositionItems( SkrComposition *c, const QList<SkrComposerItem *> &selection, AlignEdge edge, const QString &text,
                              const std::function<void( SkrComposerItem *, double, double )> &move )
  {
    if ( selection.size() < 2 )
      return;
    const SkrBusyObjects::Hold busy( c ); // the items' receivers may remove items for good
    // Uniting with a null rectangle yields the other one, so the first item sets the bounds and
    // the origin does not count.
    QRectF bounds;
    for ( SkrComposerItem *item : selection )
      bounds |= QRectF( item->transform().dx(), item->transform().dy(), item->rect().width(), item->rect().height() );
    // Gathers the single moves into one step, so that one undo takes back the whole alignment.
    c->undoStack()->beginMacro( text );
    for ( SkrComposerItem *item : selection )
    {
      const QRectF r( item->transform().dx(), item->transform().dy(), item->rect().width(), item->rect().height() );
      double dx = 0, dy = 0;
      // Only one of dx and dy changes. Aligning items with left edges at 10 and 30 to the left
      // gives shifts of 0 and -20; the first then needs no command.
      switch ( edge )
      {
        case AlignEdge::Left: dx = bounds.left() - r.left(); break;
        case AlignEdge::HCenter: dx = bounds.center().x() - r.center().x(); break;
        case AlignEdge::Right: dx = bounds.right() - r.right(); break;
        case AlignEdge::Top: dy = bounds.top() - r.top(); break;
        case AlignEdge::VCenter: dy = bounds.center().y() - r.center().y(); break;
        case AlignEdge::Bottom: dy = bounds.bottom() - r.bottom(); break;
      }
      move( item, dx, dy );
    }
    c->undoStack()->endMacro();
  }
}

// Defines one slot per edge. The lambda is expanded inside the member function, so it can call
// moveItemWithCommand() on this composition, and the text names both the macro and the single
// moves.
#define SKR_ALIGN_SELECTION( method, edge, text ) \
  void SkrComposition::method() \
  { \
    alignCompositionItems( this, selectedComposerItems(), edge, text, [this]( SkrComposerItem *item, double dx, double dy ) { moveItemWithCommand( item, dx, dy, text ); } ); \
  }

SKR_ALIGN_SELECTION( alignSelectedItemsLeft, AlignEdge::Left, tr( "Aligned items left" ) )
SKR_ALIGN_SELECTION( alignSelectedItemsHCenter, AlignEdge::HCenter, tr( "Aligned items horizontal center" ) )
SKR_ALIGN_SELECTION( alignSelectedItemsRight, AlignEdge::Right, tr( "Aligned items right" ) )
SKR_ALIGN_SELECTION( alignSelectedItemsTop, AlignEdge::Top, tr( "Aligned items top" ) )
SKR_ALIGN_SELECTION( alignSelectedItemsVCenter, AlignEdge::VCenter, tr( "Aligned items vertical center" ) )
SKR_ALIGN_SELECTION( alignSelectedItemsBottom, AlignEdge::Bottom, tr( "Aligned items bottom" ) )

#undef SKR_ALIGN_SELECTION

void SkrComposition::onSelectionChanged()
{
  const QList<SkrComposerItem *> selection = selectedComposerItems();
  // Null tells the receivers that no item is selected, which includes the case that only the paper
  // is. With several selected, just one of them is reported.
  emit selectedItemChanged( selection.isEmpty() ? nullptr : selection.first() );
}

// Stores the settings of the page and the paper item. The other items are written separately by
// writeItemsXML().
bool SkrComposition::writeXML( QDomElement &composerElem, QDomDocument &doc )
{
  if ( composerElem.isNull() )
    return false;
  QDomElement compositionElem = doc.createElement( QStringLiteral( "Composition" ) );
  compositionElem.setAttribute( QStringLiteral( "paperWidth" ), SkrComposerItem::numberToXml( paperWidth() ) );
  compositionElem.setAttribute( QStringLiteral( "paperHeight" ), SkrComposerItem::numberToXml( paperHeight() ) );
  compositionElem.setAttribute( QStringLiteral( "snapping" ), mSnapToGrid ? 1 : 0 );
  compositionElem.setAttribute( QStringLiteral( "snapGridResolution" ), SkrComposerItem::numberToXml( mSnapGridResolution ) );
  compositionElem.setAttribute( QStringLiteral( "snapGridOffsetX" ), SkrComposerItem::numberToXml( mSnapGridOffsetX ) );
  compositionElem.setAttribute( QStringLiteral( "snapGridOffsetY" ), SkrComposerItem::numberToXml( mSnapGridOffsetY ) );
  // Only the width and the colour of the grid pen are stored; readXML() puts them into the
  // existing pen, so its other properties stay.
  compositionElem.setAttribute( QStringLiteral( "gridPenWidth" ), SkrComposerItem::numberToXml( mGridPen.widthF() ) );
  compositionElem.setAttribute( QStringLiteral( "gridPenRed" ), mGridPen.color().red() );
  compositionElem.setAttribute( QStringLiteral( "gridPenGreen" ), mGridPen.color().green() );
  compositionElem.setAttribute( QStringLiteral( "gridPenBlue" ), mGridPen.color().blue() );
  compositionElem.setAttribute( QStringLiteral( "gridPenAlpha" ), mGridPen.color().alpha() );
  compositionElem.setAttribute( QStringLiteral( "gridStyle" ), gridStyleName( mGridStyle ) );
  compositionElem.setAttribute( QStringLiteral( "selectionTolerance" ), SkrComposerItem::numberToXml( mSelectionTolerance ) );
  compositionElem.setAttribute( QStringLiteral( "printAsRaster" ), mPrintAsRaster ? 1 : 0 );
  compositionElem.setAttribute( QStringLiteral( "printResolution" ), mPrintResolution );
  if ( mPaperItem )
    mPaperItem->writeXML( compositionElem, doc );
  composerElem.appendChild( compositionElem );
  return true;
}

// Fails only for a null or differently named element. Missing numbers keep their current values,
// whereas missing snapping and raster flags count as off and a missing grid style as Solid.
bool SkrComposition::readXML( const QDomElement &compositionElem, const QDomDocument &doc )
{
  if ( compositionElem.isNull() || compositionElem.tagName() != QLatin1String( "Composition" ) )
    return false;

  const double width = SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "paperWidth" ), paperWidth() );
  const double height = SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "paperHeight" ), paperHeight() );
  // An unusable size in the file is refused there, and the paper keeps the one it has.
  setPaperSize( width, height );

  mSnapToGrid = compositionElem.attribute( QStringLiteral( "snapping" ), QStringLiteral( "0" ) ).toInt() != 0;
  const double resolution = SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "snapGridResolution" ), mSnapGridResolution );
  mSnapGridResolution = resolution;
  mSnapGridOffsetX = SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "snapGridOffsetX" ), mSnapGridOffsetX );
  mSnapGridOffsetY = SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "snapGridOffsetY" ), mSnapGridOffsetY );

  // the grid pen is changed, not replaced
  mGridPen.setWidthF( std::max( 0.0, SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "gridPenWidth" ), mGridPen.widthF() ) ) );
  const QColor oldColor = mGridPen.color();
  // A missing channel keeps its old value, and one out of range is clamped: 300 becomes 255 and -5
  // becomes 0.
  mGridPen.setColor( QColor( qBound( 0, compositionElem.attribute( QStringLiteral( "gridPenRed" ), QString::number( oldColor.red() ) ).toInt(), 255 ),
                             qBound( 0, compositionElem.attribute( QStringLiteral( "gridPenGreen" ), QString::number( oldColor.green() ) ).toInt(), 255 ),
                             qBound( 0, compositionElem.attribute( QStringLiteral( "gridPenBlue" ), QString::number( oldColor.blue() ) ).toInt(), 255 ),
                             qBound( 0, compositionElem.attribute( QStringLiteral( "gridPenAlpha" ), QString::number( oldColor.alpha() ) ).toInt(), 255 ) ) );
  mGridStyle = gridStyleFromName( compositionElem.attribute( QStringLiteral( "gridStyle" ) ) );
  setSelectionTolerance( SkrComposerItem::numberFromXml( compositionElem, QStringLiteral( "selectionTolerance" ), mSelectionTolerance ) );
  mPrintAsRaster = compositionElem.attribute( QStringLiteral( "printAsRaster" ), QStringLiteral( "0" ) ).toInt() != 0;
  // An unreadable number converts to 0, which the setter refuses, so the previous resolution
  // stays.
  setPrintResolution( compositionElem.attribute( QStringLiteral( "printResolution" ), QString::number( mPrintResolution ) ).toInt() );

  const QDomElement paperElem = compositionElem.firstChildElement( QStringLiteral( "ComposerPaper" ) );
  // Read after setPaperSize(), so the paper item takes its own settings on top of the size set
  // above.
  if ( mPaperItem && !paperElem.isNull() )
    mPaperItem->readXML( paperElem, doc );
  // The grid settings above were assigned directly, without the repaints of their setters; one
  // repaint here makes up for that.
  if ( mPaperItem )
    mPaperItem->update();
  return true;
}

// Writes the items from bottom to top. The paper is left out because writeXML() stores it with the
// composition.
void SkrComposition::writeItemsXML( QDomElement &parent, QDomDocument &doc ) const
{
  for ( SkrComposerItem *item : mItemZList )
  {
    if ( item && item != mPaperItem && item->scene() == this )
      item->writeXML( parent, doc );
  }
}

// Creates the item an element's tag stands for and lets it read itself. Gives null for an unknown
// tag or when the reading fails; otherwise the caller has to add the item to the scene.
SkrComposerItem *SkrComposition::createItemFromXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const QString tag = itemElem.tagName();
  SkrComposerItem *item = nullptr;
  if ( tag == QLatin1String( "ComposerMap" ) )
    item = new SkrComposerMap( this );
  else if ( tag == QLatin1String( "ComposerLabel" ) )
    item = new SkrComposerLabel( this );
  else if ( tag == QLatin1String( "ComposerArrow" ) )
    item = new SkrComposerArrow( this );
  else if ( tag == QLatin1String( "ComposerScaleBar" ) )
    item = new SkrComposerScaleBar( this );
  else if ( tag == QLatin1String( "ComposerLegend" ) )
    item = new SkrComposerLegend( this );
  else if ( tag == QLatin1String( "ComposerPicture" ) )
    item = new SkrComposerPicture( this );
  else if ( tag == QLatin1String( "ComposerShape" ) )
    item = new SkrComposerShape( this );
  else if ( tag == QLatin1String( "ComposerAttributeTable" ) )
    item = new SkrComposerAttributeTable( this );
  else if ( tag == QLatin1String( "ComposerItemGroup" ) )
    item = new SkrComposerItemGroup( this );
  if ( !item )
    return nullptr;
  // a fresh identifier until the element's own is read (and kept when it is free)
  const QString uuid = itemElem.firstChildElement( QStringLiteral( "ComposerItem" ) ).attribute( QStringLiteral( "uuid" ) );
  if ( !item->readXML( itemElem, doc ) )
  {
    // Nothing of a partly read item is kept; the caller just sees null and skips the element.
    delete item;
    return nullptr;
  }
  if ( !uuid.isEmpty() )
  {
    // The identifier may already belong to another item, as when a copy is pasted beside its
    // original. The new item then gets another one, so that itemByUuid() stays unambiguous.
    SkrComposerItem *other = itemByUuid( uuid );
    if ( other && other != item )
      item->renewUuid();
  }
  return item;
}

// Creates the items stored below an element, in passes: maps first, as other items refer to them
// by number, then the rest, then the membership of groups, the stacking and at last the undo
// commands. With pos the items are moved there together and put on top. With mapsToRestore the
// maps' preview modes are handed to the caller.
void SkrComposition::addItemsFromXML( const QDomElement &elem, const QDomDocument &doc, QMap<SkrComposerMap *, int> *mapsToRestore,
                                      bool addUndoCommands, QPointF *pos )
{
  if ( elem.isNull() )
    return;

  // Tags not in this list are skipped; a new item type needs an entry here as well as a branch in
  // createItemFromXML().
  static const QStringList itemTags = { QStringLiteral( "ComposerMap" ), QStringLiteral( "ComposerLabel" ), QStringLiteral( "ComposerArrow" ),
                                        QStringLiteral( "ComposerScaleBar" ), QStringLiteral( "ComposerLegend" ), QStringLiteral( "ComposerPicture" ),
                                        QStringLiteral( "ComposerShape" ), QStringLiteral( "ComposerAttributeTable" ), QStringLiteral( "ComposerItemGroup" ) };
  QList<QDomElement> mapElems;
  QList<QDomElement> otherElems;
  for ( QDomElement child = elem.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( !itemTags.contains( child.tagName() ) )
      continue;
    if ( child.tagName() == QLatin1String( "ComposerMap" ) )
      mapElems << child;
    else
      otherElems << child;
  }
  if ( mapElems.isEmpty() && otherElems.isEmpty() )
    return;
  // the receivers of the items' signals and of composer...Added() may remove items for good
  const SkrBusyObjects::Hold busy( this );

  // offset that moves the items' common upper-left corner to pos
  QPointF offset;
  if ( pos )
  {
    // Starting at the largest double lets the first item set the minimum in either direction.
    double minX = std::numeric_limits<double>::max();
    double minY = std::numeric_limits<double>::max();
    for ( const QList<QDomElement> *list : { &mapElems, &otherElems } )
    {
      for ( const QDomElement &e : *list )
      {
        const QDomElement common = e.firstChildElement( QStringLiteral( "ComposerItem" ) );
        minX = std::min( minX, SkrComposerItem::numberFromXml( common, QStringLiteral( "x" ), 0.0 ) );
        minY = std::min( minY, SkrComposerItem::numberFromXml( common, QStringLiteral( "y" ), 0.0 ) );
      }
    }
    // One offset for all keeps the items' distances from each other. Items at (20, 30) and (50,
    // 10) have the corner (20, 10); pasted at (100, 100) they move by (80, 90) to (100, 120) and
    // (130, 100).
    offset = QPointF( pos->x() - minX, pos->y() - minY );
  }

  QList<SkrComposerItem *> newItems;
  // Both maps lead from what the XML says to what the new item got: numbers for the references to
  // maps, identifiers for the members of groups.
  QMap<int, int> mapIdChanges;
  QMap<QString, QString> uuidChanges;
  QList<QPair<SkrComposerItemGroup *, QDomElement>> groups;

  // Finishes a created item: notes a changed identifier, moves it if a position was given, and
  // lists it for the stacking and the undo commands.
  auto place = [&]( SkrComposerItem *item, const QDomElement &e ) {
    const QString storedUuid = e.firstChildElement( QStringLiteral( "ComposerItem" ) ).attribute( QStringLiteral( "uuid" ) );
    if ( !storedUuid.isEmpty() && storedUuid != item->uuid() )
      uuidChanges.insert( storedUuid, item->uuid() );
    if ( pos )
      item->move( offset.x(), offset.y() );
    newItems << item;
  };

  for ( const QDomElement &mapElem : qAsConst( mapElems ) )
  {
    bool ok = false;
    const int storedId = mapElem.attribute( QStringLiteral( "id" ) ).toInt( &ok );
    SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( createItemFromXML( mapElem, doc ) );
    if ( !map )
      continue;
    // The number is settled in this call, so it can be compared with the stored one only
    // afterwards. If the scene already has maps 0 and 1, a stored 0 becomes 2 and the change from
    // 0 to 2 is noted.
    addComposerMap( map, false );
    if ( ok && storedId != map->id() )
      mapIdChanges.insert( storedId, map->id() );
    // Without mapsToRestore the caller could not set the mode again later, so the map then keeps
    // it.
    if ( map->previewMode() != SkrComposerMap::Rectangle && mapsToRestore )
    {
      // rendering waits until the maps are shown
      mapsToRestore->insert( map, static_cast<int>( map->previewMode() ) );
      map->setPreviewMode( SkrComposerMap::Rectangle );
    }
    place( map, mapElem );
  }

  for ( QDomElement itemElem : qAsConst( otherElems ) )
  {
    // references to maps whose number changed follow the change
    if ( itemElem.hasAttribute( QLatin1String( MAP_REFERENCE_ATTRIBUTE ) ) && !mapIdChanges.isEmpty() )
    {
      const int oldId = itemElem.attribute( QLatin1String( MAP_REFERENCE_ATTRIBUTE ) ).toInt();
      if ( mapIdChanges.contains( oldId ) )
      {
        // QDomElement copies share their node. Without the deep clone the new number would be
        // written into the caller's document, and reading it a second time would start from the
        // wrong reference.
        itemElem = itemElem.cloneNode( true ).toElement();
        itemElem.setAttribute( QLatin1String( MAP_REFERENCE_ATTRIBUTE ), mapIdChanges.value( oldId ) );
      }
    }
    SkrComposerItem *item = createItemFromXML( itemElem, doc );
    if ( !item )
      continue;
    // The element is remembered with its group, since members may be stored after it and do not
    // exist yet.
    if ( SkrComposerItemGroup *group = dynamic_cast<SkrComposerItemGroup *>( item ) )
      groups << qMakePair( group, itemElem );
    announceItem( item );
    place( item, itemElem );
  }

  // groups take their members once every item exists
  for ( const auto &groupAndElem : qAsConst( groups ) )
  {
    const QStringList memberUuids = SkrComposerItemGroup::memberUuidsFromXML( groupAndElem.second );
    for ( const QString &memberUuid : memberUuids )
    {
      // An identifier that did not change is not in uuidChanges and stands for itself.
      SkrComposerItem *member = itemByUuid( uuidChanges.value( memberUuid, memberUuid ) );
      // A member that cannot be found is skipped, and a group is never put into itself.
      if ( member && member != groupAndElem.first )
        groupAndElem.first->addItem( member );
    }
  }

  if ( pos )
  {
    // pasted items go on top, in their own order
    std::stable_sort( newItems.begin(), newItems.end(), []( const SkrComposerItem *a, const SkrComposerItem *b ) { return a->zValue() < b->zValue(); } );
    for ( SkrComposerItem *item : qAsConst( newItems ) )
    {
      mItemZList.removeAll( item );
      mItemZList.append( item );
    }
    updateZValues();
  }
  else
  {
    // Without a position the items fit in by their own Z values, between those already there if
    // need be.
    sortZList();
  }

  // Comes last, when the items have their final place and grouping. Each item gets a command of
  // its own, so they are undone one by one unless the caller has opened a macro.
  if ( addUndoCommands )
  {
    for ( SkrComposerItem *item : qAsConst( newItems ) )
      pushAddRemoveCommand( item, tr( "Item added" ) );
  }
}

// Starts recording a change of one item; it has to be called before the change, as the old state
// is saved here. A command still open is thrown away without reaching the undo stack, and a null
// item leaves none open.
void SkrComposition::beginCommand( SkrComposerItem *item, const QString &commandText, SkrComposerMergeCommand::Context c )
{
  delete mActiveItemCommand;
  mActiveItemCommand = nullptr;
  if ( !item )
    return;
  if ( c == SkrComposerMergeCommand::Unknown )
    mActiveItemCommand = new SkrComposerItemCommand( item, commandText );
  else
    mActiveItemCommand = new SkrComposerMergeCommand( c, item, commandText );
  mActiveItemCommand->savePreviousState();
}

void SkrComposition::endCommand()
{
  if ( !mActiveItemCommand )
    return;
  mActiveItemCommand->saveAfterState();
  SkrComposerItemCommand *command = mActiveItemCommand;
  // Cleared before the push, because QUndoStack runs the command at once. Whatever calls back into
  // the composition from there must not find, and delete, a command that now belongs to the stack.
  mActiveItemCommand = nullptr;
  // A recording in which nothing changed would be an undo step without effect, so it is dropped.
  if ( command->containsChange() )
    mUndoStack->QUndoStack::push( command ); // also from within a command of the stack
  else
    delete command;
}

// Drops the recording only: changes made to the item since beginCommand() stay.
void SkrComposition::cancelCommand()
{
  delete mActiveItemCommand;
  mActiveItemCommand = nullptr;
}

void SkrComposition::pushAddRemoveCommand( SkrComposerItem *item, const QString &text, SkrAddRemoveItemCommand::State state )
{
  if ( !item )
    return;
  SkrAddRemoveItemCommand *command = new SkrAddRemoveItemCommand( state, item, this, text );
  // Connected before the push, since pushing runs the command's redo() and a signal sent from
  // there would otherwise be missed.
  connect( command, &SkrAddRemoveItemCommand::itemRemoved, this, &SkrComposition::itemRemoved );
  connect( command, &SkrAddRemoveItemCommand::itemAdded, this, &SkrComposition::announceItem );
  mUndoStack->QUndoStack::push( command ); // also from within a command of the stack
}

// Converts the paper from millimetres to whole pixels, cutting off the fraction: 297 by 210 mm at
// 300 dpi is 3507.87 by 2480.31 and gives 3507 by 2480.
QSize SkrComposition::printPageSizePixels() const
{
  const int width = static_cast<int>( mPrintResolution * paperWidth() / 25.4 );
  const int height = static_cast<int>( mPrintResolution * paperHeight() / 25.4 );
  return QSize( width, height );
}

int SkrComposition::printDotsPerMeter() const
{
  // 300 dpi becomes 11811 dots per metre.
  return static_cast<int>( mPrintResolution / 25.4 * 1000 );
}

QRectF SkrComposition::printPagePixelArea() const
{
  // The page size in pixels is truncated: the paper drawn whole into it would leave the last
  // row and column of pixels partly covered (half transparent, grey once flattened). The
  // part of the paper under whole pixels, at exactly the print resolution, covers every one.
  const QSize size = printPageSizePixels();
  if ( size.isEmpty() || mPrintResolution <= 0 )
    return QRectF();
  // Whole pixels turned back into millimetres: 3507 by 2480 pixels at 300 dpi cover about 296.93
  // by 209.97 mm of a 297 by 210 mm paper.
  return QRectF( 0, 0, size.width() * 25.4 / mPrintResolution, size.height() * 25.4 / mPrintResolution );
}

bool SkrComposition::event( QEvent *event )
{
  // A deletion put off while the composition was busy arrives as an event; once it is taken care
  // of here, the scene must not handle it again.
  if ( SkrBusyObjects::takeDeferredDelete( this, event ) )
    return true;
  return QGraphicsScene::event( event );
}

// Draws the page at print resolution. The result is null when the page has no pixels or the image
// cannot be allocated, and callers have to check for that.
QImage SkrComposition::printPageAsImage()
{
  const QSize size = printPageSizePixels();
  if ( size.isEmpty() )
    return QImage();
  // premultiplied: what the raster engine draws on fastest
  QImage image( size, QImage::Format_ARGB32_Premultiplied );
  if ( image.isNull() )
    return image;
  image.setDotsPerMeterX( printDotsPerMeter() );
  image.setDotsPerMeterY( printDotsPerMeter() );
  // New image memory is not initialised. Zero is fully transparent, so areas without paint stay
  // see-through.
  image.fill( 0 );
  QPainter p( &image );
  p.setRenderHint( QPainter::Antialiasing, true );
  p.setRenderHint( QPainter::TextAntialiasing, true );
  p.setRenderHint( QPainter::SmoothPixmapTransform, true );
  {
    // The block ends the print style as soon as the page is rendered.
    const PlotStyleSwitch style( this, Print );
    // the source has the target's proportions: nothing to keep, nothing left uncovered
    render( &p, QRectF( 0, 0, size.width(), size.height() ), printPagePixelArea(), Qt::IgnoreAspectRatio );
  }
  // The painter has to let go of the image before it is returned.
  p.end();
  return image;
}

// Draws the page into the target rectangle of a painter that has already begun, either as one
// picture or as vectors. The error message is optional.
bool SkrComposition::printPage( QPainter *painter, const QRectF &target, QString *errorMessage )
{
  if ( !painter || !painter->isActive() )
  {
    if ( errorMessage )
      *errorMessage = tr( "No active painter to print on" );
    return false;
  }
  if ( mPrintAsRaster )
  {
    // printPageAsImage() switches the plot style itself, so the switch further down is needed for
    // the vector branch alone.
    const QImage image = printPageAsImage();
    if ( image.isNull() )
    {
      const QSize size = printPageSizePixels();
      if ( errorMessage )
        *errorMessage = tr( "Creation of image with %1x%2 pixels failed." ).arg( size.width() ).arg( size.height() );
      return false;
    }
    // The picture is stretched to fill the target, whatever its proportions.
    painter->drawImage( target, image, QRectF( 0, 0, image.width(), image.height() ) );
    return true;
  }
  const PlotStyleSwitch style( this, Print );
  painter->setRenderHint( QPainter::Antialiasing, true );
  painter->setRenderHint( QPainter::TextAntialiasing, true );
  // Takes the whole paper, including the strip that printPagePixelArea() leaves out, and keeps its
  // proportions within the target.
  render( painter, target, QRectF( 0, 0, paperWidth(), paperHeight() ), Qt::KeepAspectRatio );
  return true;
}

bool SkrComposition::exportAsImage( const QString &fileName, const QString &format, QString *errorMessage )
{
  // The page is drawn before any file is opened, so a page too large for an image leaves the
  // target untouched.
  const QImage image = printPageAsImage();
  if ( image.isNull() )
  {
    const QSize size = printPageSizePixels();
    if ( errorMessage )
      *errorMessage = tr( "Creation of image with %1x%2 pixels failed." ).arg( size.width() ).arg( size.height() );
    return false;
  }
  if ( format.compare( QLatin1String( "png" ), Qt::CaseInsensitive ) == 0 )
  {
    // a page at print resolution is tens of megabytes of pixels: the map-image writer
    // encodes them in a fraction of the toolkit's time; an opaque paper needs no alpha
    const bool opaque = mPaperItem && mPaperItem->brush().style() == Qt::SolidPattern && mPaperItem->brush().color().alpha() == 255;
    // (its message names the file)
    return SkrPngWriter::write( image, fileName, opaque, errorMessage );
  }
  // like every export, into a file beside the target that takes its name once it is whole
  return SkrReplacingFile::write( fileName, [&]( QIODevice & device, QString * writeError )
  {
    QImageWriter writer( &device, format.toLocal8Bit() );
    // A format without a writer fails here as well, and the writer's own text goes into the
    // message.
    if ( writer.write( image ) )
      return true;
    *writeError = tr( "Could not write %1: %2" ).arg( fileName, writer.errorString() );
    return false;
  }, errorMessage );
}

bool SkrComposition::exportAsPdf( const QString &fileName, QString *errorMessage )
{
  // The page is painted into a file beside the target, which takes its name only when the
  // page was drawn: a failed or declined export leaves no blank PDF, and an earlier file
  // stays as it was. A name that is no file (a pipe, a device, a folder) is refused at once.
  return SkrReplacingFile::write( fileName, [&]( QIODevice & device, QString * writeError )
  {
    QPdfWriter writer( &device );
    // Has to be the resolution printPageSizePixels() uses, because the target rectangle below is
    // given in dots of this writer.
    writer.setResolution( mPrintResolution );
    writer.setPageSize( QPageSize( QSizeF( paperWidth(), paperHeight() ), QPageSize::Millimeter ) );
    // Without margins the painter's origin is the corner of the paper, so the page fills the
    // sheet.
    writer.setPageMargins( QMarginsF( 0, 0, 0, 0 ), QPageLayout::Millimeter );
    writer.setCreator( QStringLiteral( "Skerry" ) );
    QPainter painter;
    if ( !painter.begin( &writer ) )
      return false;
    const QSize size = printPageSizePixels();
    const bool ok = printPage( &painter, QRectF( 0, 0, size.width(), size.height() ), writeError );
    // end() stands first so that it runs even when the page failed; it finishes the document on
    // the device. The position then shows whether anything was written at all.
    return painter.end() && ok && device.pos() > 0;
  }, errorMessage );
}

namespace
{
  /**
   * \a svg with the font families escaped: the generator writes them as they are into
   * its attributes (font-family="..." followed by font-size="..."), where an ampersand, an
   * angle bracket or a quotation mark of a family's name breaks the file.
   */
  QByteArray svgWithEscapedFontFamilies( const QByteArray &svg )
  {
    static const QByteArray open( "font-family=\"" );
    static const QByteArray close( "\" font-size=\"" );
    QByteArray out;
    out.reserve( svg.size() );
    int from = 0;
    for ( ;; )
    {
      const int at = svg.indexOf( open, from );
      if ( at < 0 )
        break;
      const int start = at + open.size();
      // Searching for the quotation mark together with the following attribute finds the real end
      // even when the family's name contains a quotation mark.
      const int end = svg.indexOf( close, start );
      if ( end < 0 )
        break;
      out += svg.mid( from, start - from );
      // The ampersand goes first, or those of the other replacements would be escaped again. A
      // family named A&B "C" comes out as A&amp;B &quot;C&quot;.
      out += svg.mid( start, end - start ).replace( '&', "&amp;" ).replace( '<', "&lt;" ).replace( '>', "&gt;" ).replace( '"', "&quot;" );
      // The closing part has not been copied yet; it goes out with the next piece or with the
      // remainder after the loop.
      from = end;
    }
    out += svg.mid( from );
    return out;
  }
}

// Draws the page as vectors into memory, repairs and checks the text, and only then writes it to
// the file. An empty page and a title that XML cannot hold are refused before any file is opened.
bool SkrComposition::exportAsSvg( const QString &fileName, const QString &title, QString *errorMessage )
{
  const QSize size = printPageSizePixels();
  if ( size.isEmpty() )
  {
    if ( errorMessage )
      *errorMessage = tr( "The page is empty" );
    return false;
  }
  const int unholdable = SkrXmlUtils::unwritableAt( title );
  if ( unholdable >= 0 )
  {
    // The code is padded to four hexadecimal digits, so character 1 is shown as U+0001.
    if ( errorMessage )
      *errorMessage = tr( "The title holds the character U+%1, which an SVG file cannot hold." ).arg( title.at( unholdable ).unicode(), 4, 16, QLatin1Char( '0' ) );
    return false;
  }
  // as the PDF: whole or not at all, never into a pipe
  return SkrReplacingFile::write( fileName, [&]( QIODevice & device, QString * writeError )
  {
    // The generator writes the title and the font families as they are: it is given the
    // title escaped, and the families are escaped in what it wrote. The drawing is
    // written to the file only when it reads as XML.
    QBuffer drawing;
    drawing.open( QIODevice::WriteOnly );
    QSvgGenerator generator;
    generator.setTitle( title.toHtmlEscaped() );
    generator.setOutputDevice( &drawing );
    generator.setSize( size );
    // View box and size are equal, so one drawing unit is one pixel and the rectangle given to
    // render() fills the drawing.
    generator.setViewBox( QRect( 0, 0, size.width(), size.height() ) );
    generator.setResolution( mPrintResolution );
    QPainter painter;
    if ( !painter.begin( &generator ) )
      return false;
    // The drawing itself goes into the file, as vectors, whatever "print as raster" says:
    // an SVG made of one picture of the page is no drawing, and a large page at a fine
    // resolution would not fit into one image at all.
    {
      // The print style lasts for this block only; the check and the writing do not need it.
      const PlotStyleSwitch style( this, Print );
      painter.setRenderHint( QPainter::Antialiasing, true );
      painter.setRenderHint( QPainter::TextAntialiasing, true );
      render( &painter, QRectF( 0, 0, size.width(), size.height() ), printPagePixelArea(), Qt::IgnoreAspectRatio );
    }
    // The generator completes the document when the painter ends, so the buffer may not be read
    // earlier.
    if ( !painter.end() || drawing.data().isEmpty() )
      return false;
    const QByteArray svg = svgWithEscapedFontFamilies( drawing.data() );
    QString readError;
    int line = 0, column = 0;
    // Checks the text after the escaping, exactly as it would be written; the line and column in
    // the message refer to that text.
    if ( !SkrXmlUtils::check( svg, false, &readError, &line, &column ) )
    {
      if ( writeError )
        *writeError = tr( "The drawing would not read as SVG (%1 at line %2, column %3): a text of the page holds what the file cannot." )
                      .arg( readError ).arg( line ).arg( column );
      return false;
    }
    // A short write counts as a failure, so a truncated drawing does not replace the target.
    return device.write( svg ) == svg.size();
  }, errorMessage );
}
