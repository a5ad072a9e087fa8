/*
 * Lays out and draws a legend from top to bottom in millimetres: a title, then the model's tree of
 * groups, layers and symbols. One walk, paintAndDetermineSize(), serves both painting and
 * measuring; with a null painter it only adds up the size, which adjustBoxSize() turns into the
 * item's rectangle. Changes of the model lead to synchronizeWithModel(), which fits the box again
 * and repaints, except while readXML() fills the model. Drawing a symbol may itself delete
 * entries, so the walk compares the model's removal count with the one taken at its start and
 * stops when they differ.
 */
#include "skrcomposerlegend.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include <cmath>

#include "skrcomposerlayeritem.h"
#include "skrcomposerlegenditem.h"
#include "skrcomposermap.h"
#include "skrcomposerrastersymbolitem.h"
#include "skrcomposersymbolitem.h"
#include "skrcomposersymbolv2item.h"
#include "skrcomposition.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrrasterlayer.h"
#include "skrrendercontext.h"
#include "skrsymbol.h"
#include "skrsymbollayerv2.h"
#include "skrsymbolv2.h"
#include "skrsymbolv2rendercontext.h"
#include "skrvectorlayer.h"

SkrComposerLegend::SkrComposerLegend( SkrComposition *composition )
  : SkrComposerItem( composition )
  , mTitle( tr( "Legend" ) )
{
  mTitleFont.setPointSizeF( 16.0 );
  mGroupFont.setPointSizeF( 14.0 );
  mLayerFont.setPointSizeF( 12.0 );
  mItemFont.setPointSizeF( 12.0 );

  // The model is filled before its signals are connected, so the constructor fits the box once, in
  // its last line, and not for every row added.
  if ( composition && composition->mapRenderer() )
    mLegendModel.setLayerSet( composition->mapRenderer()->layerSet() );

  connect( &mLegendModel, &SkrLegendModel::layersChanged, this, &SkrComposerLegend::synchronizeWithModel );
  connect( &mLegendModel, &QAbstractItemModel::rowsRemoved, this, &SkrComposerLegend::synchronizeWithModel );
  connect( &mLegendModel, &QAbstractItemModel::rowsInserted, this, &SkrComposerLegend::synchronizeWithModel );
  connect( &mLegendModel, &QAbstractItemModel::dataChanged, this, &SkrComposerLegend::synchronizeWithModel );
  adjustBoxSize();
}

SkrComposerLegend::~SkrComposerLegend()
{
  // the model's signals must not reach a dying legend
  disconnect( &mLegendModel, nullptr, this, nullptr );
}

void SkrComposerLegend::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  // what the symbols drawn delete (entries of the model, with their symbols, or the legend) waits for the paint's end
  const Busy busy( this );
  drawBackground( painter );
  // The walk changes the pen, so the painter's state is put back before the frame and selection
  // boxes are drawn.
  painter->save();
  paintAndDetermineSize( painter );
  painter->restore();
  drawFrame( painter );
  drawSelectionBoxes( painter );
}

// A newline splits the text with or without a wrap text: with "|" as wrap text, "a|b\nc" gives the
// lines a, b and c. An empty text gives one empty line, not none.
QStringList SkrComposerLegend::splitText( const QString &text ) const
{
  if ( mWrapChar.isEmpty() )
    return text.split( '\n' );
  QStringList lines;
  for ( const QString &line : text.split( '\n' ) )
    lines += line.split( mWrapChar );
  return lines;
}

// The height runs from the top of the first line to the last baseline, without the last descent.
// With ascent 3, descent 1 and three lines, the baselines are y, y + 4 and y + 8, and the result
// is 11. Widths count towards maxX without a painter too, as measuring needs them.
double SkrComposerLegend::drawLines( QPainter *p, const QString &text, const QFont &font, double x, double y, double &maxX )
{
  const QStringList lines = splitText( text );
  const double ascent = fontAscentMillimeters( font );
  const double lineHeight = ascent + fontDescentMillimeters( font );
  double currentY = y;
  for ( int i = 0; i < lines.size(); ++i )
  {
    if ( i > 0 )
      currentY += lineHeight;
    if ( p )
      drawText( p, x, currentY, lines.at( i ), font );
    maxX = std::max( maxX, x + textWidthMillimeters( font, lines.at( i ) ) );
  }
  return currentY - y + ascent;
}

// Returns the baseline of the last line. From currentY 2 with space 3 and ascent 4, the first
// baseline is 9; a single line returns 9, and a second one with descent 1 returns 14. The ascent
// is taken off the height because currentY already includes it.
double SkrComposerLegend::drawHeading( QPainter *p, const QString &text, const QFont &font, double currentY, double space, double &maxX )
{
  const double ascent = fontAscentMillimeters( font );
  currentY += space + ascent;
  if ( p )
    p->setPen( QColor( 0, 0, 0 ) );
  const double height = drawLines( p, text, font, mBoxSpace, currentY, maxX );
  return currentY + ( height - ascent );
}

// The x positions already include the left box space, so only the right one is added at the end.
// With no title and no entries, a box space of 2 gives a size of 2 by 4.
QSizeF SkrComposerLegend::paintAndDetermineSize( QPainter *painter )
{
  double maxX = 0.0;
  double currentY = mBoxSpace;

  if ( painter )
    painter->setPen( QColor( 0, 0, 0 ) );
  if ( !mTitle.isEmpty() )
    currentY = drawHeading( painter, mTitle, mTitleFont, currentY, 0.0, maxX );

  // The removal count is read once, before the walk, and handed down unchanged, so every level of
  // the recursion compares with the same start value.
  currentY = drawChildren( painter, mLegendModel.invisibleRootItem(), currentY, maxX, mLegendModel.entryRemovals() );
  currentY += mBoxSpace;
  maxX += mBoxSpace;
  return QSizeF( maxX, currentY );
}

// After each call that may draw a symbol, the removal count must be checked before entry or parent
// is used again, since either may have been deleted. Rows that are not legend entries are skipped
// and take no space.
double SkrComposerLegend::drawChildren( QPainter *p, QStandardItem *parent, double currentY, double &maxX, quint64 changes )
{
  if ( !parent )
    return currentY;
  for ( int row = 0; row < parent->rowCount(); ++row )
  {
    SkrComposerLegendItem *entry = dynamic_cast<SkrComposerLegendItem *>( parent->child( row, 0 ) );
    if ( !entry )
      continue;
    switch ( entry->itemType() )
    {
      case SkrComposerLegendItem::GroupItem:
      {
        currentY = drawHeading( p, entry->text(), mGroupFont, currentY, mGroupSpace, maxX );
        currentY = drawChildren( p, entry, currentY, maxX, changes );
        // The nested walk may have stopped early; going on would read rowCount() of a parent that
        // may be gone.
        if ( mLegendModel.entryRemovals() != changes )
          return currentY;
        break;
      }
      case SkrComposerLegendItem::LayerItem:
      {
        // a layer with one unnamed symbol shows the symbol on the layer's own line
        if ( entry->rowCount() == 1 && entry->child( 0, 0 ) && entry->child( 0, 0 )->text().isEmpty() )
        {
          SkrComposerLegendItem *symbolEntry = dynamic_cast<SkrComposerLegendItem *>( entry->child( 0, 0 ) );
          currentY += mLayerSpace;
          const double ascent = fontAscentMillimeters( mLayerFont );
          const double lineHeight = std::max( mSymbolHeight, ascent );
          if ( p && symbolEntry )
            drawSymbol( p, symbolEntry, QRectF( mBoxSpace, currentY + ( lineHeight - mSymbolHeight ) / 2.0, mSymbolWidth, mSymbolHeight ) );
          if ( mLegendModel.entryRemovals() != changes )
            return currentY;
          maxX = std::max( maxX, mBoxSpace + mSymbolWidth );
          if ( p )
            p->setPen( QColor( 0, 0, 0 ) );
          const double textX = mBoxSpace + mSymbolWidth + mIconLabelSpace;
          // Centres the first text line on the symbol's line. With symbol height 4 and ascent 3
          // the line is 4 high and the baseline lies 3.5 below its top, leaving 0.5 above and
          // below the text.
          const double baseline = currentY + ( lineHeight + ascent ) / 2.0;
          const double height = drawLines( p, entry->text(), mLayerFont, textX, baseline, maxX );
          currentY += std::max( lineHeight, height );
          break;
        }
        if ( !entry->text().isEmpty() )
          currentY = drawHeading( p, entry->text(), mLayerFont, currentY, mLayerSpace, maxX );
        currentY = drawChildren( p, entry, currentY, maxX, changes );
        if ( mLegendModel.entryRemovals() != changes )
          return currentY;
        break;
      }
      case SkrComposerLegendItem::SymbologyItem:
      case SkrComposerLegendItem::SymbologyV2Item:
      case SkrComposerLegendItem::RasterSymbolItem:
      {
        currentY += mSymbolSpace;
        const double ascent = fontAscentMillimeters( mItemFont );
        const double lineHeight = std::max( mSymbolHeight, ascent );
        if ( p )
          drawSymbol( p, entry, QRectF( mBoxSpace, currentY + ( lineHeight - mSymbolHeight ) / 2.0, mSymbolWidth, mSymbolHeight ) );
        if ( mLegendModel.entryRemovals() != changes )
          return currentY;
        maxX = std::max( maxX, mBoxSpace + mSymbolWidth );
        if ( p )
          p->setPen( QColor( 0, 0, 0 ) );
        const double textX = mBoxSpace + mSymbolWidth + mIconLabelSpace;
        const double baseline = currentY + ( lineHeight + ascent ) / 2.0;
        // An empty text is not passed to drawLines(), which would widen maxX by the gap after the
        // symbol although nothing follows it.
        const double height = entry->text().isEmpty() ? 0.0 : drawLines( p, entry->text(), mItemFont, textX, baseline, maxX );
        currentY += std::max( lineHeight, height );
        break;
      }
    }
  }
  return currentY;
}

void SkrComposerLegend::drawSymbol( QPainter *p, SkrComposerLegendItem *entry, const QRectF &r ) const
{
  // The cases leave by break and not by return, so that restore() below is reached and the scale,
  // pen and brush do not leak into the rest of the walk.
  p->save();
  p->setRenderHint( QPainter::Antialiasing, true );
  switch ( entry->itemType() )
  {
    case SkrComposerLegendItem::SymbologyV2Item:
    {
      SkrSymbolV2 *symbol = static_cast<SkrComposerSymbolV2Item *>( entry )->symbolV2();
      if ( !symbol )
        break;
      // symbols measure in millimetres: draw through a context of a fine, fixed resolution
      const double dotsPerMM = mComposition ? std::max( 4.0, mComposition->printResolution() / 25.4 ) : 12.0;
      // From here one unit is one dot and the origin is the corner of r. At 300 dpi there are
      // about 11.8 dots per millimetre, so a 7 by 4 mm symbol gets a size of 82 by 47 dots; below
      // 101.6 dpi the minimum of 4 dots applies.
      p->translate( r.topLeft() );
      p->scale( 1.0 / dotsPerMM, 1.0 / dotsPerMM );
      SkrRenderContext context;
      context.setPainter( p );
      context.setScaleFactor( dotsPerMM );
      context.setRasterScaleFactor( 1.0 );
      context.setMapToPixel( SkrMapToPixel( 1.0 ) );
      context.setForceVectorOutput( true );
      const QSize size( static_cast<int>( r.width() * dotsPerMM ), static_cast<int>( r.height() * dotsPerMM ) );
      for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
      {
        SkrSymbolV2RenderContext symbolContext( context, symbol->outputUnit(), symbol->alpha(), false, symbol->renderHints() );
        symbol->symbolLayer( i )->drawPreviewIcon( symbolContext, size );
      }
      break;
    }
    case SkrComposerLegendItem::SymbologyItem:
    {
      const SkrSymbol *symbol = static_cast<SkrComposerSymbolItem *>( entry )->symbol();
      if ( !symbol )
        break;
      // The geometry type comes from the layer. If the id leads to no vector layer, the symbol is
      // drawn as a polygon, a filled rectangle.
      const QString layerId = entry->parentLayerId();
      const SkrVectorLayer *layer = qobject_cast<const SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( layerId ) );
      const Skerry::GeometryType geometryType = layer ? layer->geometryType() : Skerry::Polygon;
      // This is a copy, so converting its width leaves the symbol's own pen alone; 2 pixels become
      // about 0.53 mm.
      QPen pen = symbol->pen();
      // classic widths are in screen pixels at 96 dpi
      pen.setWidthF( pen.widthF() * 25.4 / 96.0 );
      if ( geometryType == Skerry::Line )
      {
        p->setPen( pen );
        p->drawLine( QPointF( r.left(), r.center().y() ), QPointF( r.right(), r.center().y() ) );
      }
      else if ( geometryType == Skerry::Point )
      {
        const QImage marker = const_cast<SkrSymbol *>( symbol )->getPointSymbolAsImage( 4.0 );
        if ( !marker.isNull() )
        {
          // The smaller ratio fits the whole marker without distorting it. A 40 by 40 image in a 7
          // by 4 mm box is scaled by 0.1 to 4 by 4 mm and starts 1.5 mm from the left.
          const double scale = std::min( r.width() / marker.width(), r.height() / marker.height() );
          const QSizeF size( marker.width() * scale, marker.height() * scale );
          p->drawImage( QRectF( r.center().x() - size.width() / 2.0, r.center().y() - size.height() / 2.0, size.width(), size.height() ), marker );
        }
      }
      else
      {
        p->setPen( pen );
        p->setBrush( symbol->brush() );
        p->drawRect( r );
      }
      break;
    }
    case SkrComposerLegendItem::RasterSymbolItem:
    {
      SkrComposerRasterSymbolItem *rasterEntry = static_cast<SkrComposerRasterSymbolItem *>( entry );
      // A valid colour wins over the layer's pixmap. The pixmap is stretched to r, its empty
      // source rectangle meaning the whole image; without a raster layer nothing is drawn.
      if ( rasterEntry->color().isValid() )
      {
        QPen outline( QColor( 0, 0, 0 ) );
        outline.setWidthF( 0.1 );
        p->setPen( outline );
        p->setBrush( rasterEntry->color() );
        p->drawRect( r );
      }
      else if ( SkrRasterLayer *raster = qobject_cast<SkrRasterLayer *>( SkrMapLayerRegistry::instance()->mapLayer( rasterEntry->layerID() ) ) )
      {
        p->drawPixmap( r, raster->legendAsPixmap(), QRectF() );
      }
      break;
    }
    default:
      break;
  }
  p->restore();
}

// Keeps the item's position, held in its transform, and changes only the size. The setters for
// title, fonts and spacings just store their value, so the box follows them only once this runs.
void SkrComposerLegend::adjustBoxSize()
{
  const Busy busy( this );
  const QSizeF size = paintAndDetermineSize( nullptr );
  if ( size.width() > 0 && size.height() > 0 )
    setSceneRect( QRectF( transform().dx(), transform().dy(), size.width(), size.height() ) );
}

void SkrComposerLegend::synchronizeWithModel()
{
  const Busy busy( this );
  if ( mReadingModel )
    return;
  adjustBoxSize();
  update();
}

// The old map is disconnected first, as its later destruction would otherwise clear the pointer to
// the new one. This also keeps a map that is set twice from being connected twice.
void SkrComposerLegend::setComposerMap( const SkrComposerMap *map )
{
  const Busy busy( this );
  if ( mComposerMap )
    disconnect( mComposerMap.data(), &QObject::destroyed, this, &SkrComposerLegend::invalidateCurrentMap );
  mComposerMap = map;
  if ( map )
    connect( map, &QObject::destroyed, this, &SkrComposerLegend::invalidateCurrentMap );
  emit itemChanged();
}

void SkrComposerLegend::invalidateCurrentMap()
{
  mComposerMap = nullptr;
}

void SkrComposerLegend::updateLegend()
{
  const Busy busy( this ); // the model's receivers may remove the legend for good
  if ( mComposition && mComposition->mapRenderer() )
    mLegendModel.setLayerSet( mComposition->mapRenderer()->layerSet() );
  adjustBoxSize();
  update();
}

bool SkrComposerLegend::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  if ( elem.isNull() )
    return false;
  QDomElement legendElem = doc.createElement( QStringLiteral( "ComposerLegend" ) );
  legendElem.setAttribute( QStringLiteral( "title" ), mTitle );
  legendElem.setAttribute( QStringLiteral( "titleFont" ), mTitleFont.toString() );
  legendElem.setAttribute( QStringLiteral( "groupFont" ), mGroupFont.toString() );
  legendElem.setAttribute( QStringLiteral( "layerFont" ), mLayerFont.toString() );
  legendElem.setAttribute( QStringLiteral( "itemFont" ), mItemFont.toString() );
  legendElem.setAttribute( QStringLiteral( "boxSpace" ), numberToXml( mBoxSpace ) );
  legendElem.setAttribute( QStringLiteral( "groupSpace" ), numberToXml( mGroupSpace ) );
  legendElem.setAttribute( QStringLiteral( "layerSpace" ), numberToXml( mLayerSpace ) );
  legendElem.setAttribute( QStringLiteral( "symbolSpace" ), numberToXml( mSymbolSpace ) );
  legendElem.setAttribute( QStringLiteral( "iconLabelSpace" ), numberToXml( mIconLabelSpace ) );
  legendElem.setAttribute( QStringLiteral( "symbolWidth" ), numberToXml( mSymbolWidth ) );
  legendElem.setAttribute( QStringLiteral( "symbolHeight" ), numberToXml( mSymbolHeight ) );
  legendElem.setAttribute( QStringLiteral( "wrapChar" ), mWrapChar );
  // An id of -1 stands for no map; readXML() looks up ids from 0 on.
  legendElem.setAttribute( QStringLiteral( "mapId" ), mComposerMap ? mComposerMap->id() : -1 );
  mLegendModel.writeXML( legendElem, doc );
  elem.appendChild( legendElem );
  // legendElem is a handle to a shared node, so what is added to it after appendChild() still ends
  // up in the document.
  return _writeXML( legendElem, doc );
}

bool SkrComposerLegend::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  const Busy busy( this );
  if ( itemElem.isNull() || itemElem.tagName() != QLatin1String( "ComposerLegend" ) )
    return false;
  // A missing title or wrap text becomes empty, while a missing font attribute keeps the present
  // font. An element with another tag was turned away above, before anything changed.
  mTitle = itemElem.attribute( QStringLiteral( "title" ) );
  if ( itemElem.hasAttribute( QStringLiteral( "titleFont" ) ) )
    mTitleFont.fromString( itemElem.attribute( QStringLiteral( "titleFont" ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "groupFont" ) ) )
    mGroupFont.fromString( itemElem.attribute( QStringLiteral( "groupFont" ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "layerFont" ) ) )
    mLayerFont.fromString( itemElem.attribute( QStringLiteral( "layerFont" ) ) );
  if ( itemElem.hasAttribute( QStringLiteral( "itemFont" ) ) )
    mItemFont.fromString( itemElem.attribute( QStringLiteral( "itemFont" ) ) );
  mBoxSpace = numberFromXml( itemElem, QStringLiteral( "boxSpace" ), mBoxSpace );
  mGroupSpace = numberFromXml( itemElem, QStringLiteral( "groupSpace" ), mGroupSpace );
  mLayerSpace = numberFromXml( itemElem, QStringLiteral( "layerSpace" ), mLayerSpace );
  mSymbolSpace = numberFromXml( itemElem, QStringLiteral( "symbolSpace" ), mSymbolSpace );
  mIconLabelSpace = numberFromXml( itemElem, QStringLiteral( "iconLabelSpace" ), mIconLabelSpace );
  mSymbolWidth = numberFromXml( itemElem, QStringLiteral( "symbolWidth" ), mSymbolWidth );
  mSymbolHeight = numberFromXml( itemElem, QStringLiteral( "symbolHeight" ), mSymbolHeight );
  mWrapChar = itemElem.attribute( QStringLiteral( "wrapChar" ) );

  // The id is resolved right here, so the map must already be in the composition.
  const int mapId = itemElem.attribute( QStringLiteral( "mapId" ), QStringLiteral( "-1" ) ).toInt();
  const SkrComposerMap *map = mapId >= 0 && mComposition ? mComposition->getComposerMapById( mapId ) : nullptr;
  if ( map != mComposerMap.data() )
    setComposerMap( map );

  // the stored geometry wins over fitting the box while the model is read
  mReadingModel = true;
  const QDomElement modelElem = itemElem.firstChildElement( QStringLiteral( "Model" ) );
  if ( !modelElem.isNull() )
    mLegendModel.readXML( modelElem, doc );
  // Left set, the flag would make synchronizeWithModel() ignore every later change of the model.
  mReadingModel = false;

  // The result tells only whether the common item part was read; a missing Model element does not
  // count as a failure.
  const bool commonOk = _readXML( itemElem, doc );
  emit itemChanged();
  update();
  return commonOk;
}
