/*
 * Paints the page background of a composition and, in preview only, the snapping grid on top of
 * it. Both constructors share initialize() for the fixed settings, and readXML puts back the
 * geometry and stacking value after the common item data has been read.
 */
#include "skrpaperitem.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPainter>

#include <cmath>

#include "skrcomposition.h"

SkrPaperItem::SkrPaperItem( SkrComposition *c )
  : SkrComposerItem( c, false )
{
  initialize();
}

SkrPaperItem::SkrPaperItem( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition )
  : SkrComposerItem( x, y, width, height, composition, false )
{
  initialize();
}

SkrPaperItem::~SkrPaperItem() = default;

void SkrPaperItem::initialize()
{
  setFlag( QGraphicsItem::ItemIsSelectable, false );
  setAcceptHoverEvents( false );
  // readXML sets the same value again, so the two have to be changed together.
  setZValue( 0 );
  setFrame( false );
  setBrush( QBrush( QColor( 255, 255, 255 ) ) );
}

void SkrPaperItem::paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget )
{
  Q_UNUSED( itemStyle )
  Q_UNUSED( pWidget )
  if ( !painter )
    return;
  drawBackground( painter );
  // Other plot styles skip the grid, which keeps it out of printed and exported pages.
  if ( mComposition && mComposition->plotStyle() == SkrComposition::Preview )
    drawGrid( painter );
}

void SkrPaperItem::drawGrid( QPainter *painter )
{
  if ( !mComposition || !mComposition->snapToGridEnabled() )
    return;
  const double resolution = mComposition->snapGridResolution();
  // A step of zero would keep the loops below from ever ending. The negated test also refuses NaN.
  if ( !( resolution > 0 ) )
    return;
  const double width = rect().width();
  const double height = rect().height();
  // a grid finer than a screen pixel would only grey the page
  if ( resolution * horizontalViewScaleFactor() < 2.0 )
    return;

  // Reduces the offset to less than one step, so that drawing starts near the page edge: offset 25
  // with resolution 10 starts at 5 and goes on with 15 and 25.
  const double offsetX = std::fmod( mComposition->snapGridOffsetX(), resolution );
  const double offsetY = std::fmod( mComposition->snapGridOffsetY(), resolution );
  painter->save();
  painter->setPen( mComposition->gridPen() );
  switch ( mComposition->gridStyle() )
  {
    case SkrComposition::Solid:
      for ( double x = offsetX; x <= width; x += resolution )
        painter->drawLine( QPointF( x, 0 ), QPointF( x, height ) );
      for ( double y = offsetY; y <= height; y += resolution )
        painter->drawLine( QPointF( 0, y ), QPointF( width, y ) );
      break;
    case SkrComposition::Dots:
    case SkrComposition::Crosses:
    {
      // Each arm of a cross is a sixth of the step, so a resolution of 12 gives arms of 2 and
      // crosses 4 wide. Zero selects plain points below.
      const double half = mComposition->gridStyle() == SkrComposition::Crosses ? resolution / 6.0 : 0.0;
      for ( double x = offsetX; x <= width; x += resolution )
      {
        for ( double y = offsetY; y <= height; y += resolution )
        {
          if ( half > 0 )
          {
            painter->drawLine( QPointF( x - half, y ), QPointF( x + half, y ) );
            painter->drawLine( QPointF( x, y - half ), QPointF( x, y + half ) );
          }
          else
          {
            painter->drawPoint( QPointF( x, y ) );
          }
        }
      }
      break;
    }
  }
  painter->restore();
}

bool SkrPaperItem::writeXML( QDomElement &elem, QDomDocument &doc ) const
{
  QDomElement paperElem = doc.createElement( QStringLiteral( "ComposerPaper" ) );
  _writeXML( paperElem, doc );
  elem.appendChild( paperElem );
  return true;
}

bool SkrPaperItem::readXML( const QDomElement &itemElem, const QDomDocument &doc )
{
  if ( itemElem.isNull() )
    return false;
  // position and size belong to the composition's paper size
  const QRectF geometry( transform().dx(), transform().dy(), rect().width(), rect().height() );
  const bool ok = _readXML( itemElem, doc );
  // The geometry was noted before reading and is set again even if reading failed, so stored
  // values cannot move or resize the page.
  SkrComposerItem::setSceneRect( geometry );
  setZValue( 0 );
  return ok;
}
