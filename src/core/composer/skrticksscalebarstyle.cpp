/*
 * Draws the scale bar as one horizontal line with a vertical tick at each segment boundary. The
 * tick position picks the style's name and the height of the line; the ticks themselves stay the
 * same. Labels follow last, from the base class.
 */
#include "skrticksscalebarstyle.h"

#include <QPainter>

#include "skrcomposerscalebar.h"

SkrTicksScaleBarStyle::SkrTicksScaleBarStyle( const SkrComposerScaleBar *bar, TickPosition position )
  : SkrScaleBarStyle( bar )
  , mTickPosition( position )
{
}

SkrTicksScaleBarStyle::~SkrTicksScaleBarStyle() = default;

QString SkrTicksScaleBarStyle::name() const
{
  switch ( mTickPosition )
  {
    case TicksUp: return QStringLiteral( "Line Ticks Up" );
    case TicksDown: return QStringLiteral( "Line Ticks Down" );
    case TicksMiddle: break;
  }
  return QStringLiteral( "Line Ticks Middle" );
}

void SkrTicksScaleBarStyle::draw( QPainter *p, double xOffset ) const
{
  if ( !p || !mScaleBar )
    return;
  const double top = barTopPosition();
  const double height = mScaleBar->height();
  const double start = firstLabelOffset() + xOffset;
  QList<QPair<double, double>> segments;
  mScaleBar->segmentPositions( segments );
  if ( segments.isEmpty() )
    return;

  // Y grows downwards: with top 5 and height 4 the line lies at 7 for middle ticks, 9 for ticks up
  // and 5 for ticks down.
  double lineY = top + height / 2.0;
  if ( mTickPosition == TicksUp )
    lineY = top + height;
  else if ( mTickPosition == TicksDown )
    lineY = top;

  p->save();
  QPen pen = mScaleBar->pen();
  // Square caps reach half a pen width past the end points, which closes the corners where the
  // line meets the outer ticks.
  pen.setCapStyle( Qt::SquareCap );
  p->setPen( pen );
  for ( const auto &segment : qAsConst( segments ) )
    p->drawLine( QPointF( segment.first + start, top ), QPointF( segment.first + start, top + height ) );
  // The loop draws a tick at each segment's start, so the end of the last one needs its own: four
  // segments give five ticks.
  const double end = segments.last().first + segments.last().second + start;
  p->drawLine( QPointF( end, top ), QPointF( end, top + height ) );
  p->drawLine( QPointF( segments.first().first + start, lineY ), QPointF( end, lineY ) );
  p->restore();

  p->save();
  p->translate( xOffset, 0 );
  drawLabels( p );
  p->restore();
}
