/*
 * Draws the segments as touching rectangles in alternating fill at the base class's offsets, then
 * has drawLabels() write the numbers over them.
 */
#include "skrsingleboxscalebarstyle.h"

#include <QPainter>

#include "skrcomposerscalebar.h"

SkrSingleBoxScaleBarStyle::SkrSingleBoxScaleBarStyle( const SkrComposerScaleBar *bar )
  : SkrScaleBarStyle( bar )
{
}

SkrSingleBoxScaleBarStyle::~SkrSingleBoxScaleBarStyle() = default;

QString SkrSingleBoxScaleBarStyle::name() const
{
  return QStringLiteral( "Single Box" );
}

void SkrSingleBoxScaleBarStyle::draw( QPainter *p, double xOffset ) const
{
  if ( !p || !mScaleBar )
    return;
  const double top = barTopPosition();
  const double start = firstLabelOffset() + xOffset;
  QList<QPair<double, double>> segments;
  mScaleBar->segmentPositions( segments );

  p->save();
  p->setPen( mScaleBar->pen() );
  bool filled = true;
  for ( const auto &segment : qAsConst( segments ) )
  {
    // Empty boxes are painted white, not left transparent, so what lies behind does not show
    // through.
    p->setBrush( filled ? mScaleBar->brush() : QBrush( QColor( 255, 255, 255 ) ) );
    p->drawRect( QRectF( segment.first + start, top, segment.second, mScaleBar->height() ) );
    filled = !filled;
  }
  p->restore();

  p->save();
  QPainter *labelPainter = p;
  // drawLabels() takes no offset and adds firstLabelOffset() itself, so the painter is moved by
  // xOffset only.
  labelPainter->translate( xOffset, 0 );
  drawLabels( labelPainter );
  p->restore();
}
