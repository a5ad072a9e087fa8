/*
 * Gives composition items their common behaviour: geometry, XML storage, dragging with the mouse,
 * frame and background drawing, and text helpers. The position lives in the item's transform and
 * the size in a rectangle starting at 0,0, so code that needs the full geometry must combine the
 * two. A mouse press chooses an action and creates a dashed outline, moves reshape only that
 * outline, and the release hands the result to setSceneRect() between beginCommand() and
 * endCommand(). The text helpers share one enlarged font scale, which keeps measured and drawn
 * sizes in step.
 */
#include "skrcomposeritem.h"

#include <QCursor>
#include <QDomDocument>
#include <QDomElement>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QLocale>
#include <QPainter>
#include <QUuid>

#include <cmath>

#include "skrcomposition.h"
#include "skrsymbollayerv2utils.h"

namespace
{
  // Red, green and blue must all parse as integers, otherwise the whole fallback is used rather
  // than a mixed colour. Parsed values are clamped: red 300 becomes 255 and blue -5 becomes 0.
  QColor composerColorFromElement( const QDomElement &e, const QColor &fallback )
  {
    if ( e.isNull() )
      return fallback;
    bool okR = false, okG = false, okB = false, okA = false;
    const int r = e.attribute( QStringLiteral( "red" ) ).toInt( &okR );
    const int g = e.attribute( QStringLiteral( "green" ) ).toInt( &okG );
    const int b = e.attribute( QStringLiteral( "blue" ) ).toInt( &okB );
    // Alpha is optional: a missing or unreadable value means opaque and does not discard the
    // colour.
    int a = e.attribute( QStringLiteral( "alpha" ), QStringLiteral( "255" ) ).toInt( &okA );
    if ( !okR || !okG || !okB )
      return fallback;
    if ( !okA )
      a = 255;
    return QColor( qBound( 0, r, 255 ), qBound( 0, g, 255 ), qBound( 0, b, 255 ), qBound( 0, a, 255 ) );
  }
}

SkrComposerItem::SkrComposerItem( SkrComposition *composition, bool manageZValue )
  : QObject( nullptr )
  , QGraphicsRectItem( 0, 0, 0, 0, nullptr )
  , mComposition( composition )
{
  init( manageZValue );
}

SkrComposerItem::SkrComposerItem( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition, bool manageZValue )
  : QObject( nullptr )
  , QGraphicsRectItem( 0, 0, width, height, nullptr )
  , mComposition( composition )
{
  init( manageZValue );
  // The base initialiser has already set the size, so only the position is left to store in the
  // transform.
  QTransform t;
  t.translate( x, y );
  setTransform( t );
}

// Shared by both constructors. The item joins the scene before the z list, and a caller that
// passes false for manageZValue keeps it out of that list.
void SkrComposerItem::init( bool manageZValue )
{
  // Every new item gets its own identifier here; _readXML() replaces it only when the element
  // carries a non-empty one.
  renewUuid();
  setFlag( QGraphicsItem::ItemIsSelectable, true );
  setAcceptHoverEvents( true );
  setBrush( QBrush( QColor( 255, 255, 255 ) ) );
  QPen defaultPen( QColor( 0, 0, 0 ) );
  defaultPen.setWidthF( 0.3 );
  setPen( defaultPen );
  // the composition owns its items through the scene
  if ( mComposition )
  {
    mComposition->addItem( this );
    if ( manageZValue )
      mComposition->addItemToZList( this );
  }
}

// The drag outline is a separate scene item, not a child, so a drag still in progress must be
// cleaned up here. When the composition is told, the subclass part of the item is already
// destroyed and only this class and its bases can still be used.
SkrComposerItem::~SkrComposerItem()
{
  delete mBoundingResizeRectangle;
  mBoundingResizeRectangle = nullptr;
  if ( mComposition )
    mComposition->itemDestroyed( this );
}

SkrComposition *SkrComposerItem::composition()
{
  return mComposition;
}

const SkrComposition *SkrComposerItem::composition() const
{
  return mComposition;
}

void SkrComposerItem::renewUuid()
{
  mUuid = QUuid::createUuid().toString();
}

void SkrComposerItem::setId( const QString &id )
{
  mId = id;
}

void SkrComposerItem::setSelected( bool s )
{
  // the scene tells of the selection (the composition's receivers) before the repaint
  const Busy busy( this );
  QGraphicsRectItem::setSelected( s );
  update();
}

// Goes through setSceneRect(), so an override there also sees plain moves; the size is passed on
// unchanged.
void SkrComposerItem::move( double dx, double dy )
{
  setSceneRect( QRectF( transform().dx() + dx, transform().dy() + dy, rect().width(), rect().height() ) );
}

void SkrComposerItem::setItemPosition( double x, double y, ItemPositionMode itemPoint )
{
  setItemPosition( x, y, rect().width(), rect().height(), itemPoint );
}

// The reference point is turned into fractions of the size, which are subtracted to find the upper
// left corner. With Middle, x 50, y 40, width 20 and height 10, the rectangle starts at 40,35.
void SkrComposerItem::setItemPosition( double x, double y, double width, double height, ItemPositionMode itemPoint )
{
  double fx = 0.0, fy = 0.0;
  switch ( itemPoint )
  {
    case UpperLeft: fx = 0.0; fy = 0.0; break;
    case UpperMiddle: fx = 0.5; fy = 0.0; break;
    case UpperRight: fx = 1.0; fy = 0.0; break;
    case MiddleLeft: fx = 0.0; fy = 0.5; break;
    case Middle: fx = 0.5; fy = 0.5; break;
    case MiddleRight: fx = 1.0; fy = 0.5; break;
    case LowerLeft: fx = 0.0; fy = 1.0; break;
    case LowerMiddle: fx = 0.5; fy = 1.0; break;
    case LowerRight: fx = 1.0; fy = 1.0; break;
  }
  setSceneRect( QRectF( x - fx * width, y - fy * height, width, height ) );
}

// Negative sizes are folded over before they are stored: x 50 with width -20 becomes x 30 with
// width 20. The rectangle's own origin stays at 0,0, on which the drawing and hit testing below
// rely.
void SkrComposerItem::setSceneRect( const QRectF &rectangle )
{
  const QRectF r = rectangle.normalized();
  setRect( 0, 0, r.width(), r.height() );
  QTransform t;
  t.translate( r.x(), r.y() );
  setTransform( t );
}

void SkrComposerItem::updateCursor( const QPointF &itemPos )
{
  setCursor( cursorForPosition( itemPos ) );
}

// Keeps the angle in the range from 0 up to but excluding 360: -90 becomes 270 and 450 becomes 90.
// Infinite and NaN values are ignored. The signal is sent even when the angle stays the same.
void SkrComposerItem::setRotation( double r )
{
  if ( !std::isfinite( r ) )
    return;
  const Busy busy( this ); // a receiver may remove the item for good, as one of an override's may
  // fmod() keeps the sign of its first argument, hence the correction for negative results.
  double normalized = std::fmod( r, 360.0 );
  if ( normalized < 0 )
    normalized += 360.0;
  mRotation = normalized;
  emit rotationChanged( mRotation );
  update();
}

void SkrComposerItem::moveContent( double dx, double dy )
{
  Q_UNUSED( dx )
  Q_UNUSED( dy )
}

void SkrComposerItem::zoomContent( int delta, double x, double y )
{
  Q_UNUSED( delta )
  Q_UNUSED( x )
  Q_UNUSED( y )
}

void SkrComposerItem::setFrameEnabled( bool drawFrame )
{
  mFrame = drawFrame;
  update();
}

// Writes the shortest text that reads back as exactly the same double, so repeated saving and
// loading does not make coordinates drift.
QString SkrComposerItem::numberToXml( double value )
{
  return QString::number( value, 'g', QLocale::FloatingPointShortest );
}

double SkrComposerItem::numberFromXml( const QDomElement &elem, const QString &name, double fallback )
{
  bool ok = false;
  const double v = elem.attribute( name ).toDouble( &ok );
  return ok && std::isfinite( v ) ? v : fallback;
}

QDomElement SkrComposerItem::colorToXml( QDomDocument &doc, const QString &name, const QColor &color )
{
  QDomElement e = doc.createElement( name );
  e.setAttribute( QStringLiteral( "red" ), color.red() );
  e.setAttribute( QStringLiteral( "green" ), color.green() );
  e.setAttribute( QStringLiteral( "blue" ), color.blue() );
  e.setAttribute( QStringLiteral( "alpha" ), color.alpha() );
  return e;
}

// Adds one ComposerItem child to the given element, leaving the element's own attributes to the
// caller. The names and number format must stay in step with _readXML().
bool SkrComposerItem::_writeXML( QDomElement &itemElem, QDomDocument &doc ) const
{
  if ( itemElem.isNull() )
    return false;

  QDomElement composerItemElem = doc.createElement( QStringLiteral( "ComposerItem" ) );
  composerItemElem.setAttribute( QStringLiteral( "frame" ), mFrame ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  composerItemElem.setAttribute( QStringLiteral( "positionLock" ), mItemPositionLocked ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  composerItemElem.setAttribute( QStringLiteral( "x" ), numberToXml( transform().dx() ) );
  composerItemElem.setAttribute( QStringLiteral( "y" ), numberToXml( transform().dy() ) );
  composerItemElem.setAttribute( QStringLiteral( "width" ), numberToXml( rect().width() ) );
  composerItemElem.setAttribute( QStringLiteral( "height" ), numberToXml( rect().height() ) );
  composerItemElem.setAttribute( QStringLiteral( "zValue" ), numberToXml( zValue() ) );
  composerItemElem.setAttribute( QStringLiteral( "outlineWidth" ), numberToXml( pen().widthF() ) );
  composerItemElem.setAttribute( QStringLiteral( "penStyle" ), SkrSymbolLayerV2Utils::encodePenStyle( pen().style() ) );
  composerItemElem.setAttribute( QStringLiteral( "rotation" ), numberToXml( mRotation ) );
  composerItemElem.setAttribute( QStringLiteral( "id" ), mId );
  composerItemElem.setAttribute( QStringLiteral( "uuid" ), mUuid );
  composerItemElem.appendChild( colorToXml( doc, QStringLiteral( "FrameColor" ), pen().color() ) );
  // The background needs its brush style beside the colour, since a brush without a style paints
  // nothing whatever its colour.
  QDomElement bgElem = colorToXml( doc, QStringLiteral( "BackgroundColor" ), brush().color() );
  bgElem.setAttribute( QStringLiteral( "style" ), SkrSymbolLayerV2Utils::encodeBrushStyle( brush().style() ) );
  composerItemElem.appendChild( bgElem );
  itemElem.appendChild( composerItemElem );
  return true;
}

// Restores the state written by _writeXML(). It returns false, with the item unchanged, when the
// element is null or has no ComposerItem child. Missing geometry keeps the current values, whereas
// a missing id becomes empty and a missing rotation becomes 0.
bool SkrComposerItem::_readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  Q_UNUSED( doc )
  if ( itemElem.isNull() )
    return false;
  // Declared before anything is changed so that it lasts beyond the rotationChanged() signal; the
  // code after that signal still works on this item.
  const Busy busy( this );
  const QDomElement composerItemElem = itemElem.firstChildElement( QStringLiteral( "ComposerItem" ) );
  if ( composerItemElem.isNull() )
    return false;

  // The two flags default differently: the frame is on unless the text is exactly "false", the
  // lock is off unless it is exactly "true".
  mFrame = composerItemElem.attribute( QStringLiteral( "frame" ), QStringLiteral( "true" ) ) != QLatin1String( "false" );
  mItemPositionLocked = composerItemElem.attribute( QStringLiteral( "positionLock" ) ) == QLatin1String( "true" );
  mId = composerItemElem.attribute( QStringLiteral( "id" ) );
  const QString uuid = composerItemElem.attribute( QStringLiteral( "uuid" ) );
  if ( !uuid.isEmpty() )
    mUuid = uuid;

  const double x = numberFromXml( composerItemElem, QStringLiteral( "x" ), transform().dx() );
  const double y = numberFromXml( composerItemElem, QStringLiteral( "y" ), transform().dy() );
  // Negative sizes are raised to 0 here; otherwise setSceneRect() would fold them over and shift
  // the item.
  const double width = std::max( 0.0, numberFromXml( composerItemElem, QStringLiteral( "width" ), rect().width() ) );
  const double height = std::max( 0.0, numberFromXml( composerItemElem, QStringLiteral( "height" ), rect().height() ) );
  // geometry only: an item's own setSceneRect() may derive other state from the size,
  // which the item's readXML() reads itself
  SkrComposerItem::setSceneRect( QRectF( x, y, width, height ) );
  setZValue( numberFromXml( composerItemElem, QStringLiteral( "zValue" ), zValue() ) );

  const double rotation = numberFromXml( composerItemElem, QStringLiteral( "rotation" ), 0.0 );
  // Receivers hear of the rotation only if it differs from the current one, unlike in
  // setRotation().
  if ( rotation != mRotation )
  {
    mRotation = rotation;
    emit rotationChanged( mRotation );
  }

  // the pen is changed, not replaced: what the element does not say stays
  QPen itemPen = pen();
  itemPen.setWidthF( std::max( 0.0, numberFromXml( composerItemElem, QStringLiteral( "outlineWidth" ), itemPen.widthF() ) ) );
  itemPen.setColor( composerColorFromElement( composerItemElem.firstChildElement( QStringLiteral( "FrameColor" ) ), itemPen.color() ) );
  if ( composerItemElem.hasAttribute( QStringLiteral( "penStyle" ) ) )
    itemPen.setStyle( SkrSymbolLayerV2Utils::decodePenStyle( composerItemElem.attribute( QStringLiteral( "penStyle" ) ) ) );
  setPen( itemPen );

  const QDomElement bgElem = composerItemElem.firstChildElement( QStringLiteral( "BackgroundColor" ) );
  QBrush itemBrush = brush();
  itemBrush.setColor( composerColorFromElement( bgElem, itemBrush.color() ) );
  // Without a stored style, an empty brush is made solid so that the colour becomes visible;
  // another existing style is kept.
  if ( bgElem.hasAttribute( QStringLiteral( "style" ) ) )
    itemBrush.setStyle( SkrSymbolLayerV2Utils::decodeBrushStyle( bgElem.attribute( QStringLiteral( "style" ) ) ) );
  else if ( itemBrush.style() == Qt::NoBrush )
    itemBrush.setStyle( Qt::SolidPattern );
  setBrush( itemBrush );
  return true;
}

// Without a composition this does nothing, as do endCommand() and cancelCommand(), so callers can
// bracket a change without testing for one.
void SkrComposerItem::beginCommand( const QString &commandText, SkrComposerMergeCommand::Context c )
{
  if ( mComposition )
    mComposition->beginCommand( this, commandText, c );
}

void SkrComposerItem::endCommand()
{
  if ( mComposition )
    mComposition->endCommand();
}

void SkrComposerItem::cancelCommand()
{
  if ( mComposition )
    mComposition->cancelCommand();
}

// Any plot style other than Preview counts as printing; an item without a composition is never
// printing.
bool SkrComposerItem::printing() const
{
  return mComposition && mComposition->plotStyle() != SkrComposition::Preview;
}

// Marks the corners with squares of the same size as the zones tested in
// mouseMoveActionForPosition(), so what is drawn is what can be grabbed. Nothing is drawn when
// printing, which keeps the handles out of the output.
void SkrComposerItem::drawSelectionBoxes( QPainter *p )
{
  if ( !p || !isSelected() || printing() )
    return;
  const double size = rectHandlerBorderTolerance();
  // The tolerance is 0 for an item without width or height; the negated form also rejects NaN.
  if ( !( size > 0 ) )
    return;
  p->save();
  p->setPen( Qt::NoPen );
  p->setBrush( QColor( 0, 0, 255, 128 ) );
  const double w = rect().width();
  const double h = rect().height();
  p->drawRect( QRectF( 0, 0, size, size ) );
  p->drawRect( QRectF( w - size, 0, size, size ) );
  p->drawRect( QRectF( 0, h - size, size, size ) );
  p->drawRect( QRectF( w - size, h - size, size, size ) );
  p->restore();
  if ( mItemPositionLocked )
    drawLockSymbol( p );
}

void SkrComposerItem::drawLockSymbol( QPainter *p )
{
  const double size = lockSymbolSize();
  if ( !( size > 0 ) )
    return;
  // a padlock: shackle and body
  p->save();
  QPen lockPen( QColor( 80, 80, 80 ) );
  lockPen.setWidthF( size / 10.0 );
  p->setPen( lockPen );
  p->setBrush( Qt::NoBrush );
  // QPainter counts angles in sixteenths of a degree, so this draws the upper half of the ellipse.
  // Its ends lie at 0.35 of the size, exactly where the body starts: at size 10 the arc's box runs
  // from y 0.5 to 6.5 and both meet at 3.5.
  p->drawArc( QRectF( size * 0.25, size * 0.05, size * 0.5, size * 0.6 ), 0, 180 * 16 );
  p->setBrush( QColor( 255, 200, 0 ) );
  p->drawRect( QRectF( size * 0.15, size * 0.35, size * 0.7, size * 0.55 ) );
  p->restore();
}

void SkrComposerItem::drawFrame( QPainter *p )
{
  if ( !p || !mFrame )
    return;
  p->save();
  p->setPen( pen() );
  // The brush is switched off so that the frame does not paint over content already drawn inside
  // it.
  p->setBrush( Qt::NoBrush );
  p->setRenderHint( QPainter::Antialiasing, true );
  p->drawRect( QRectF( 0, 0, rect().width(), rect().height() ) );
  p->restore();
}

void SkrComposerItem::drawBackground( QPainter *p )
{
  if ( !p || brush().style() == Qt::NoBrush )
    return;
  p->save();
  p->setBrush( brush() );
  // The outline is left to drawFrame(), so background and frame can be switched independently.
  p->setPen( Qt::NoPen );
  p->setRenderHint( QPainter::Antialiasing, true );
  p->drawRect( QRectF( 0, 0, rect().width(), rect().height() ) );
  p->restore();
}

// Fixes the action and the start point for the whole drag. A locked item creates no outline, and
// without one the move and release handlers return at once.
void SkrComposerItem::mousePressEvent( QGraphicsSceneMouseEvent *event )
{
  if ( !event )
    return;
  if ( mItemPositionLocked )
    return;
  mMouseMoveStartPos = event->scenePos();
  mLastMouseEventPos = event->scenePos();
  // The zones are tested in item coordinates, while the drag distance is measured in scene
  // coordinates.
  mCurrentMouseMoveAction = mouseMoveActionForPosition( event->pos() );

  // An outline may remain from a press that was never followed by a release.
  delete mBoundingResizeRectangle;
  mBoundingResizeRectangle = new QGraphicsRectItem( 0, 0, rect().width(), rect().height() );
  mBoundingResizeRectangle->setTransform( transform() );
  QPen dashed( QColor( 0, 0, 0 ) );
  dashed.setStyle( Qt::DashLine );
  // Width 0 gives a cosmetic pen, one pixel wide at any zoom.
  dashed.setWidthF( 0 );
  mBoundingResizeRectangle->setPen( dashed );
  mBoundingResizeRectangle->setBrush( Qt::NoBrush );
  // Lifts the outline above the ordinary items so that it stays visible while dragging.
  mBoundingResizeRectangle->setZValue( 1e9 );
  if ( scene() )
    scene()->addItem( mBoundingResizeRectangle );
}

void SkrComposerItem::mouseMoveEvent( QGraphicsSceneMouseEvent *event )
{
  if ( !event || !mBoundingResizeRectangle )
    return;
  // The distance is taken from the press point, not from the previous event. Each move is computed
  // afresh from the unchanged item, so grid snapping errors cannot add up.
  const double dx = event->scenePos().x() - mMouseMoveStartPos.x();
  const double dy = event->scenePos().y() - mMouseMoveStartPos.y();
  changeItemRectangle( event->scenePos(), mMouseMoveStartPos, this, dx, dy, mBoundingResizeRectangle );
  mLastMouseEventPos = event->scenePos();
}

// Applies the outline's rectangle to the item. With a null event the outline is used as the last
// move left it.
void SkrComposerItem::mouseReleaseEvent( QGraphicsSceneMouseEvent *event )
{
  if ( !mBoundingResizeRectangle )
    return;
  const Busy busy( this );
  if ( event )
  {
    const double dx = event->scenePos().x() - mMouseMoveStartPos.x();
    const double dy = event->scenePos().y() - mMouseMoveStartPos.y();
    changeItemRectangle( event->scenePos(), mMouseMoveStartPos, this, dx, dy, mBoundingResizeRectangle );
  }
  // Must be read before the outline is deleted just below.
  const QRectF newRect( mBoundingResizeRectangle->transform().dx(), mBoundingResizeRectangle->transform().dy(),
                        mBoundingResizeRectangle->rect().width(), mBoundingResizeRectangle->rect().height() );
  delete mBoundingResizeRectangle;
  mBoundingResizeRectangle = nullptr;

  const QRectF oldRect( transform().dx(), transform().dy(), rect().width(), rect().height() );
  // A click without a drag ends here and leaves no command and no itemChanged() signal.
  if ( newRect == oldRect )
    return;
  const bool moved = mCurrentMouseMoveAction == MoveItem;
  // The command is opened before the geometry changes and closed after it; the stored drag action
  // only selects the text.
  beginCommand( moved ? tr( "Change item position" ) : tr( "Change item size" ) );
  setSceneRect( newRect );
  endCommand();
  emit itemChanged();
}

void SkrComposerItem::hoverMoveEvent( QGraphicsSceneHoverEvent *event )
{
  if ( event && isSelected() )
    updateCursor( event->pos() );
}

// Uses the same zone test as a mouse press, so the cursor announces the action a press would
// start.
Qt::CursorShape SkrComposerItem::cursorForPosition( const QPointF &itemCoordPos )
{
  if ( mItemPositionLocked )
    return Qt::ArrowCursor;
  switch ( mouseMoveActionForPosition( itemCoordPos ) )
  {
    case MoveItem:
      return Qt::SizeAllCursor;
    case ResizeUp:
    case ResizeDown:
      return Qt::SizeVerCursor;
    case ResizeLeft:
    case ResizeRight:
      return Qt::SizeHorCursor;
    case ResizeLeftUp:
    case ResizeRightDown:
      return Qt::SizeFDiagCursor;
    case ResizeRightUp:
    case ResizeLeftDown:
      return Qt::SizeBDiagCursor;
  }
  return Qt::ArrowCursor;
}

// An item that is not selected can only be moved, wherever it is pressed. Otherwise a strip along
// each edge, as wide as the tolerance, resizes it: with tolerance 10 on a 60 by 60 item, the point
// 4,3 gives ResizeLeftUp and 4,30 gives ResizeLeft.
SkrComposerItem::MouseMoveAction SkrComposerItem::mouseMoveActionForPosition( const QPointF &itemCoordPos )
{
  if ( mItemPositionLocked || !isSelected() )
    return MoveItem;
  const double tolerance = rectHandlerBorderTolerance();
  const bool nearLeft = itemCoordPos.x() < tolerance;
  const bool nearRight = itemCoordPos.x() > rect().width() - tolerance;
  const bool nearUpper = itemCoordPos.y() < tolerance;
  const bool nearLower = itemCoordPos.y() > rect().height() - tolerance;

  // Corners come before edges, because a corner point also satisfies both of its edge tests.
  if ( nearLeft && nearUpper )
    return ResizeLeftUp;
  if ( nearLeft && nearLower )
    return ResizeLeftDown;
  if ( nearRight && nearUpper )
    return ResizeRightUp;
  if ( nearRight && nearLower )
    return ResizeRightDown;
  if ( nearLeft )
    return ResizeLeft;
  if ( nearRight )
    return ResizeRight;
  if ( nearUpper )
    return ResizeUp;
  if ( nearLower )
    return ResizeDown;
  return MoveItem;
}

// Starts from the four edges of originalItem, shifts those the current action drags, and writes
// the result to changeItem. originalItem is only read, so during a drag it stays the fixed
// reference.
void SkrComposerItem::changeItemRectangle( const QPointF &currentPosition, const QPointF &mouseMoveStartPos, const QGraphicsRectItem *originalItem,
    double dx, double dy, QGraphicsRectItem *changeItem )
{
  Q_UNUSED( currentPosition )
  Q_UNUSED( mouseMoveStartPos )
  if ( !originalItem || !changeItem )
    return;

  const double x0 = originalItem->transform().dx();
  const double y0 = originalItem->transform().dy();
  const double w0 = originalItem->rect().width();
  const double h0 = originalItem->rect().height();
  double left = x0, top = y0, right = x0 + w0, bottom = y0 + h0;

  // Snaps through the composition's grid; without a composition points pass unchanged.
  auto snap = [this]( const QPointF &p ) { return mComposition ? mComposition->snapPointToGrid( p ) : p; };

  switch ( mCurrentMouseMoveAction )
  {
    case MoveItem:
    {
      // Only the upper left corner is snapped. The other two edges follow from the original size,
      // so a move never resizes.
      const QPointF upperLeft = snap( QPointF( x0 + dx, y0 + dy ) );
      left = upperLeft.x();
      top = upperLeft.y();
      right = left + w0;
      bottom = top + h0;
      break;
    }
    case ResizeUp:
      // Just the y of the snapped point is used: dragging one edge must not let the grid shift the
      // item sideways. The other single-edge cases do likewise.
      top = snap( QPointF( x0, y0 + dy ) ).y();
      break;
    case ResizeDown:
      bottom = snap( QPointF( x0, y0 + h0 + dy ) ).y();
      break;
    case ResizeLeft:
      left = snap( QPointF( x0 + dx, y0 ) ).x();
      break;
    case ResizeRight:
      right = snap( QPointF( x0 + w0 + dx, y0 ) ).x();
      break;
    case ResizeLeftUp:
    {
      const QPointF p = snap( QPointF( x0 + dx, y0 + dy ) );
      left = p.x();
      top = p.y();
      break;
    }
    case ResizeRightUp:
    {
      const QPointF p = snap( QPointF( x0 + w0 + dx, y0 + dy ) );
      right = p.x();
      top = p.y();
      break;
    }
    case ResizeLeftDown:
    {
      const QPointF p = snap( QPointF( x0 + dx, y0 + h0 + dy ) );
      left = p.x();
      bottom = p.y();
      break;
    }
    case ResizeRightDown:
    {
      const QPointF p = snap( QPointF( x0 + w0 + dx, y0 + h0 + dy ) );
      right = p.x();
      bottom = p.y();
      break;
    }
  }

  // Dragging an edge past its opposite flips the rectangle instead of giving a negative size: with
  // left 10 and right 40, moving the left edge by 50 gives 60 and 40, stored as x 40 with width
  // 20.
  const QRectF r = QRectF( QPointF( left, top ), QPointF( right, bottom ) ).normalized();
  changeItem->setRect( 0, 0, r.width(), r.height() );
  QTransform t;
  t.translate( r.x(), r.y() );
  changeItem->setTransform( t );
}

// The tip is at x,y and the head is as long as it is wide. At angle 0 it points up, with the base
// below the tip, and larger angles turn it clockwise, the convention of angle().
void SkrComposerItem::drawArrowHead( QPainter *p, double x, double y, double angle, double arrowHeadWidth ) const
{
  if ( !p )
    return;
  double x1 = -arrowHeadWidth / 2.0, y1 = arrowHeadWidth;
  double x2 = arrowHeadWidth / 2.0, y2 = arrowHeadWidth;
  rotate( angle, x1, y1 );
  rotate( angle, x2, y2 );
  QPolygonF arrowHead;
  arrowHead << QPointF( x, y ) << QPointF( x + x1, y + y1 ) << QPointF( x + x2, y + y2 ) << QPointF( x, y );
  p->save();
  QPen headPen = p->pen();
  // Mitred joins keep the tip pointed; the pen is a copy, and save() and restore() protect the
  // painter's own.
  headPen.setJoinStyle( Qt::MiterJoin );
  p->setPen( headPen );
  p->setBrush( headPen.color() );
  p->drawPolygon( arrowHead );
  p->restore();
}

// Direction from p1 to p2 in degrees, clockwise from straight up with y growing downwards: a point
// to the right gives 90, below 180 and to the left 270. Coinciding points give 0.
double SkrComposerItem::angle( const QPointF &p1, const QPointF &p2 ) const
{
  const double dx = p2.x() - p1.x();
  const double dy = p2.y() - p1.y();
  if ( dx == 0 && dy == 0 )
    return 0.0;
  double a = std::atan2( dx, -dy ) * 180.0 / M_PI;
  if ( a < 0 )
    a += 360.0;
  return a;
}

// Screen pixels per scene unit, taken from the scene's first view. The result is always positive,
// falling back to 1, so callers can divide by it.
double SkrComposerItem::horizontalViewScaleFactor() const
{
  if ( !scene() )
    return 1.0;
  const QList<QGraphicsView *> views = scene()->views();
  if ( views.isEmpty() )
    return 1.0;
  const double factor = views.first()->transform().m11();
  return factor > 0 ? factor : 1.0;
}

double SkrComposerItem::rectHandlerBorderTolerance() const
{
  // 10 screen pixels, but never more than a third of the item
  double tolerance = 10.0 / horizontalViewScaleFactor();
  // The limit of a third keeps opposite zones from meeting and leaves a middle area for moving. At
  // scale 2 the 10 pixels are 5 units, but an item of 12 by 9 reduces them to 3.
  const double maxTolerance = std::min( rect().width(), rect().height() ) / 3.0;
  if ( tolerance > maxTolerance )
    tolerance = maxTolerance;
  return tolerance;
}

double SkrComposerItem::lockSymbolSize() const
{
  // 20 screen pixels in item units, limited to half the shorter side: at scale 4 that is 5 units,
  // reduced to 4 on an item of 8 by 30.
  double size = 20.0 / horizontalViewScaleFactor();
  const double maxSize = std::min( rect().width(), rect().height() ) / 2.0;
  if ( size > maxSize )
    size = maxSize;
  return size;
}

// Finds the largest size with the given aspect ratio that still fits the item once rotated. For an
// item of 100 by 50 at 90 degrees, an input of 200 by 100 has a rotated box of 100 by 200; the
// factor is min(1, 0.25), giving 50 by 25. Inputs that are not positive are replaced by the item's
// size, and false means that this is empty too.
bool SkrComposerItem::imageSizeConsideringRotation( double &width, double &height ) const
{
  if ( !( width > 0 ) || !( height > 0 ) )
  {
    width = rect().width();
    height = rect().height();
  }
  if ( !( width > 0 ) || !( height > 0 ) )
    return false;
  const double rad = mRotation * M_PI / 180.0;
  // Absolute values make the box formula hold for every quadrant.
  const double c = std::fabs( std::cos( rad ) );
  const double s = std::fabs( std::sin( rad ) );
  const double boxWidth = width * c + height * s;
  const double boxHeight = width * s + height * c;
  if ( !( boxWidth > 0 ) || !( boxHeight > 0 ) )
    return false;
  const double factor = std::min( rect().width() / boxWidth, rect().height() / boxHeight );
  width *= factor;
  height *= factor;
  return true;
}

// Turns the point about the rectangle's centre by the item's rotation, then moves it along that
// direction onto the border. In a rectangle of 100 by 50 at 90 degrees, 100,25 goes to 50,50. The
// centre itself has no direction, so it returns false with x and y unchanged.
bool SkrComposerItem::cornerPointOnRotatedAndScaledRect( double &x, double &y, double width, double height ) const
{
  const QPointF centre( width / 2.0, height / 2.0 );
  double vx = x - centre.x();
  double vy = y - centre.y();
  rotate( mRotation, vx, vy );
  if ( vx == 0 && vy == 0 )
    return false;
  // ray from the centre through the rotated point, long enough to leave the rectangle
  const double length = std::hypot( vx, vy );
  // Ensures that the ray crosses the border: for 100 by 50 and length 50 the factor is 7, so the
  // ray ends 350 from the centre, while a corner is only about 56 away.
  const double reach = ( width + height ) * 2.0 / length + 1.0;
  const QLineF ray( centre, QPointF( centre.x() + vx * reach, centre.y() + vy * reach ) );
  const QLineF borders[4] = { QLineF( 0, 0, width, 0 ), QLineF( width, 0, width, height ), QLineF( width, height, 0, height ), QLineF( 0, height, 0, 0 ) };
  for ( const QLineF &border : borders )
  {
    QPointF intersection;
    if ( ray.intersects( border, &intersection ) == QLineF::BoundedIntersection )
    {
      x = intersection.x();
      y = intersection.y();
      return true;
    }
  }
  return false;
}

// Replaces the size by that of the box enclosing it after rotation: 100 by 50 at 90 degrees
// becomes 50 by 100.
void SkrComposerItem::sizeChangedByRotation( double &width, double &height )
{
  const double rad = mRotation * M_PI / 180.0;
  const double c = std::fabs( std::cos( rad ) );
  const double s = std::fabs( std::sin( rad ) );
  const double newWidth = width * c + height * s;
  const double newHeight = width * s + height * c;
  width = newWidth;
  height = newHeight;
}

// Turns the vector x,y about the origin by the angle passed in, not by the item's rotation. With y
// downwards, positive angles run clockwise: 0,-1 turned by 90 becomes 1,0.
void SkrComposerItem::rotate( double angle, double &x, double &y ) const
{
  const double rad = angle * M_PI / 180.0;
  const double c = std::cos( rad );
  const double s = std::sin( rad );
  // Both results are computed before either is stored, since each needs the old x and y.
  const double xr = x * c - y * s;
  const double yr = x * s + y * c;
  x = xr;
  y = yr;
}

double SkrComposerItem::pixelFontSize( double pointSize ) const
{
  return pointSize * MM_PER_POINT * FONT_WORKAROUND_SCALE;
}

// Qt takes pixel sizes as whole numbers, so the enlarged scale keeps rounding errors small once
// the painter is scaled back. A font set in pixels reports no point size; its pixel number is then
// used as points, or 10 if that is missing too. The result is at least 1, as Qt requires a
// positive size.
QFont SkrComposerItem::scaledFontPixelSize( const QFont &font ) const
{
  QFont scaledFont = font;
  double points = font.pointSizeF();
  if ( !( points > 0 ) )
    points = font.pixelSize() > 0 ? font.pixelSize() : 10.0;
  scaledFont.setPixelSize( std::max( 1, static_cast<int>( std::lround( pixelFontSize( points ) ) ) ) );
  return scaledFont;
}

// Shrinks the painter by the factor by which the font was enlarged, so the coordinates must be
// multiplied by it to stay in place. y is the baseline of the text, not its top.
void SkrComposerItem::drawText( QPainter *p, double x, double y, const QString &text, const QFont &font ) const
{
  if ( !p )
    return;
  const QFont textFont = scaledFontPixelSize( font );
  p->save();
  p->setFont( textFont );
  const double scaleFactor = 1.0 / FONT_WORKAROUND_SCALE;
  p->scale( scaleFactor, scaleFactor );
  p->drawText( QPointF( x * FONT_WORKAROUND_SCALE, y * FONT_WORKAROUND_SCALE ), text );
  p->restore();
}

// Works like the overload for a point, but the whole rectangle is enlarged, so that wrapping and
// alignment are computed in the font's scale.
void SkrComposerItem::drawText( QPainter *p, const QRectF &rect, const QString &text, const QFont &font, Qt::AlignmentFlag halignment,
                                Qt::AlignmentFlag valignment ) const
{
  if ( !p )
    return;
  const QFont textFont = scaledFontPixelSize( font );
  const QRectF scaledRect( rect.x() * FONT_WORKAROUND_SCALE, rect.y() * FONT_WORKAROUND_SCALE,
                           rect.width() * FONT_WORKAROUND_SCALE, rect.height() * FONT_WORKAROUND_SCALE );
  p->save();
  p->setFont( textFont );
  const double scaleFactor = 1.0 / FONT_WORKAROUND_SCALE;
  p->scale( scaleFactor, scaleFactor );
  p->drawText( scaledRect, halignment | valignment | Qt::TextWordWrap, text );
  p->restore();
}

// Measures with the enlarged font that drawText() uses and divides the scale out again, so layout
// based on it matches the drawn text. The three measuring methods below do the same.
double SkrComposerItem::textWidthMillimeters( const QFont &font, const QString &text ) const
{
  const QFontMetricsF fm( scaledFontPixelSize( font ) );
  return fm.horizontalAdvance( text ) / FONT_WORKAROUND_SCALE;
}

// Height of the box around this one glyph, not the line height, so it differs between characters.
double SkrComposerItem::fontHeightCharacterMM( const QFont &font, QChar c ) const
{
  const QFontMetricsF fm( scaledFontPixelSize( font ) );
  return fm.boundingRect( c ).height() / FONT_WORKAROUND_SCALE;
}

double SkrComposerItem::fontAscentMillimeters( const QFont &font ) const
{
  const QFontMetricsF fm( scaledFontPixelSize( font ) );
  return fm.ascent() / FONT_WORKAROUND_SCALE;
}

double SkrComposerItem::fontDescentMillimeters( const QFont &font ) const
{
  const QFontMetricsF fm( scaledFontPixelSize( font ) );
  return fm.descent() / FONT_WORKAROUND_SCALE;
}
