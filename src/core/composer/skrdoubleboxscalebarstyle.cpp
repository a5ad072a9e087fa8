/*
 * Draws a scale bar as two stacked rows of boxes whose fill swaps from one segment to the next,
 * then the labels through the base class. Pen, brush, height and segments come from the scale bar.
 */
#include "skrdoubleboxscalebarstyle.h"

#include <QPainter>

#include "skrcomposerscalebar.h"

SkrDoubleBoxScaleBarStyle::SkrDoubleBoxScaleBarStyle( const SkrComposerScaleBar *bar )
  : SkrScaleBarStyle( bar )
{
}

SkrDoubleBoxScaleBarStyle::~SkrDoubleBoxScaleBarStyle() = default;

QString SkrDoubleBoxScaleBarStyle::name() const
{
  return QStringLiteral( "Double Box" );
}

void SkrDoubleBoxScaleBarStyle::draw( QPainter *p, double xOffset ) const
{
  if ( !p || !mScaleBar )
    return;
  const double top = barTopPosition();
  const double half = mScaleBar->height() / 2.0;
  const double start = firstLabelOffset() + xOffset;
  QList<QPair<double, double>> segments;
  mScaleBar->segmentPositions( segments );

  p->save();
  p->setPen( mScaleBar->pen() );
  bool upperFilled = true;
  const QBrush white( QColor( 255, 255, 255 ) );
  for ( const auto &segment : qAsConst( segments ) )
  {
    p->setBrush( upperFilled ? mScaleBar->brush() : white );
    // The pair holds left edge and width. A bar 4 high with its top at 10 gets rows at 10 and 12.
    p->drawRect( QRectF( segment.first + start, top, segment.second, half ) );
    p->setBrush( upperFilled ? white : mScaleBar->brush() );
    p->drawRect( QRectF( segment.first + start, top + half, segment.second, half ) );
    upperFilled = !upperFilled;
  }
  p->restore();

  p->save();
  // drawLabels takes no offset, so the painter is shifted; the boxes have it in start.
  p->translate( xOffset, 0 );
  drawLabels( p );
  p->restore();
}
