/*
 * Shows the map's scale as a single line of text instead of a bar. Drawing and box size use the
 * same text, font and margin, so a change to one needs the same change in the other.
 */
#include "skrnumericscalebarstyle.h"

#include <QPainter>

#include <cmath>

#include "skrcomposermap.h"
#include "skrcomposerscalebar.h"

SkrNumericScaleBarStyle::SkrNumericScaleBarStyle( const SkrComposerScaleBar *bar )
  : SkrScaleBarStyle( bar )
{
}

SkrNumericScaleBarStyle::~SkrNumericScaleBarStyle() = default;

QString SkrNumericScaleBarStyle::name() const
{
  return QStringLiteral( "Numeric" );
}

QString SkrNumericScaleBarStyle::scaleText() const
{
  if ( !mScaleBar || !mScaleBar->composerMap() )
    return QString();
  const double scale = mScaleBar->composerMap()->scale();
  // Written as a negation so that NaN fails as well as zero and negative scales; infinity is
  // caught separately. A scale of 25000.4 gives "1:25000".
  if ( !( scale > 0 ) || !std::isfinite( scale ) )
    return QString();
  return QStringLiteral( "1:%1" ).arg( QString::number( scale, 'f', 0 ) );
}

void SkrNumericScaleBarStyle::draw( QPainter *p, double xOffset ) const
{
  if ( !p || !mScaleBar )
    return;
  const QString text = scaleText();
  if ( text.isEmpty() )
    return;
  p->save();
  p->setPen( QColor( 0, 0, 0 ) );
  const QFont font = mScaleBar->font();
  // The y value is the baseline: with margin 1 and ascent 3 it lies at 4.
  mScaleBar->drawText( p, mScaleBar->boxContentSpace() + xOffset, mScaleBar->boxContentSpace() + mScaleBar->fontAscentMillimeters( font ), text, font );
  p->restore();
}

QRectF SkrNumericScaleBarStyle::calculateBoxSize() const
{
  if ( !mScaleBar )
    return QRectF();
  const QFont font = mScaleBar->font();
  const double width = mScaleBar->textWidthMillimeters( font, scaleText() ) + 2 * mScaleBar->boxContentSpace();
  // With a descent of 1, that example makes the box 6 high.
  const double height = mScaleBar->fontAscentMillimeters( font ) + mScaleBar->fontDescentMillimeters( font ) + 2 * mScaleBar->boxContentSpace();
  return QRectF( mScaleBar->transform().dx(), mScaleBar->transform().dy(), width, height );
}
