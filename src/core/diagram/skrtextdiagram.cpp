/*
 * Draws the category values as stacked rows of text inside an ellipse. The geometry follows from
 * the requested size: an inner box, equal rows in it, and a font that starts from the row height
 * and shrinks to suit the widest text. Painter state is saved before the first change and restored
 * on both ways out after that.
 */
#include "skrtextdiagram.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "skrdiagramsettings.h"
#include "skrrendercontext.h"

SkrDiagram *SkrTextDiagram::clone() const
{
  return new SkrTextDiagram( *this );
}

QString SkrTextDiagram::valueText( const QVariant &value )
{
  if ( !value.isValid() || value.isNull() )
    return QString();
  switch ( value.type() )
  {
    case QVariant::Double:
      // Six significant digits: 1234567.0 shows as 1.23457e+06.
      return QString::number( value.toDouble(), 'g', 6 );
    default:
      return value.toString();
  }
}

void SkrTextDiagram::renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const SkrDiagramSettings &settings,
                                    const QPointF &center, const QSizeF &size )
{
  QPainter *p = context.painter();
  if ( !p || !( size.width() > 0 ) || !( size.height() > 0 ) )
    return;

  const QRectF box( center.x() - size.width() / 2.0, center.y() - size.height() / 2.0, size.width(), size.height() );
  p->save();
  p->setRenderHint( QPainter::Antialiasing, true );
  const QPen pen = outlinePen( settings, context );
  p->setPen( pen );
  p->setBrush( settings.backgroundColor.isValid() ? QBrush( settings.backgroundColor ) : QBrush( Qt::NoBrush ) );
  p->drawEllipse( box );

  const int n = settings.categoryIndices.size();
  // Leaves the bare ellipse, and keeps the row height below from dividing by zero.
  if ( n == 0 )
  {
    p->restore();
    return;
  }

  // Rows of equal height inside the square inscribed in the ellipse.
  const double innerWidth = box.width() / std::sqrt( 2.0 );
  const double innerHeight = box.height() / std::sqrt( 2.0 );
  const double rowHeight = innerHeight / n;
  const double top = center.y() - innerHeight / 2.0;

  QFont font = settings.font;
  font.setPixelSize( std::max( 1, static_cast<int>( rowHeight * 0.8 ) ) );
  // Shrink the font until the widest value fits the row.
  QStringList texts;
  for ( int index : settings.categoryIndices )
    texts << valueText( attributes.value( index ) );
  // Text width need not shrink in exact proportion to the pixel size, so each new size is measured
  // again: at 20 pixels, with text 200 wide in a row 100 wide, the next try is 10.
  for ( int attempt = 0; attempt < 20 && font.pixelSize() > 1; ++attempt )
  {
    const QFontMetricsF fm( font, p->device() );
    double widest = 0;
    for ( const QString &t : qAsConst( texts ) )
      widest = std::max( widest, fm.horizontalAdvance( t ) );
    if ( widest <= innerWidth )
      break;
    font.setPixelSize( std::max( 1, static_cast<int>( font.pixelSize() * innerWidth / widest ) ) );
  }
  p->setFont( font );

  for ( int i = 0; i < n; ++i )
  {
    const QRectF row( center.x() - innerWidth / 2.0, top + i * rowHeight, innerWidth, rowHeight );
    if ( i > 0 && pen.style() != Qt::NoPen )
    {
      // the separator spans the ellipse at this height
      const double dy = ( row.top() - center.y() ) / ( box.height() / 2.0 );
      // Solves the ellipse equation for x: a quarter of the height above the centre, dy is -0.5
      // and the line reaches about 0.87 of the horizontal radius.
      const double halfWidth = box.width() / 2.0 * std::sqrt( std::max( 0.0, 1.0 - dy * dy ) );
      p->setPen( pen );
      p->drawLine( QPointF( center.x() - halfWidth, row.top() ), QPointF( center.x() + halfWidth, row.top() ) );
    }
    // Replaces the outline pen, which is why the separator sets that pen again for each row.
    p->setPen( QPen( settings.categoryColors.value( i, Qt::black ) ) );
    p->drawText( row, Qt::AlignCenter, texts.at( i ) );
  }
  p->restore();
}
