/*
 * Draws a pie chart in two passes: the first clamps and sums the category values, the second turns
 * each positive one into a wedge of the box around the centre.
 */
#include "skrpiediagram.h"

#include <QPainter>

#include <cmath>

#include "skrdiagramsettings.h"
#include "skrrendercontext.h"

SkrDiagram *SkrPieDiagram::clone() const
{
  return new SkrPieDiagram( *this );
}

void SkrPieDiagram::renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const SkrDiagramSettings &settings,
                                   const QPointF &center, const QSizeF &size )
{
  QPainter *p = context.painter();
  if ( !p || !( size.width() > 0 ) || !( size.height() > 0 ) )
    return;

  QList<double> values;
  double sum = 0.0;
  for ( int index : settings.categoryIndices )
  {
    const double v = std::max( 0.0, categoryValue( attributes, index ) );
    values << v;
    sum += v;
  }
  if ( !( sum > 0 ) )
    return;

  const QRectF box( center.x() - size.width() / 2.0, center.y() - size.height() / 2.0, size.width(), size.height() );
  p->save();
  p->setRenderHint( QPainter::Antialiasing, true );
  p->setPen( outlinePen( settings, context ) );

  // Qt measures angles in 1/16 degree, counter-clockwise from three o'clock.
  double start = 90.0 * 16;
  for ( int i = 0; i < values.size(); ++i )
  {
    if ( values.at( i ) <= 0 )
      continue;
    // Negative spans run clockwise. Values 1, 1 and 2 give spans -1440, -1440 and -2880, starting
    // at 1440, 0 and -1440.
    const double span = -values.at( i ) / sum * 360.0 * 16;
    p->setBrush( QBrush( settings.categoryColors.value( i, Qt::gray ) ) );
    if ( std::abs( span ) >= 360.0 * 16 - 0.5 )
      p->drawEllipse( box );
    else
      p->drawPie( box, static_cast<int>( std::round( start ) ), static_cast<int>( std::round( span ) ) );
    // The exact angle is carried on and rounded only for drawing, so rounding errors do not add up
    // from wedge to wedge.
    start += span;
  }
  p->restore();
}
