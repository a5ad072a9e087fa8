/*
 * Computes the layout that the scale bar styles share and draws their labels. Subclasses place the
 * bar with barTopPosition() and firstLabelOffset(), then call drawLabels(), which repeats the same
 * offsets so that numbers and segments line up. calculateBoxSize() adds up the same parts without
 * painting, so a change to the layout in one place has to be made in the other too. Nothing is
 * cached: each call asks the scale bar again.
 */
#include "skrscalebarstyle.h"

#include <QPainter>

#include "skrcomposerscalebar.h"

namespace
{
  // Twelve significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3". From 1e12 on the
  // text changes to exponent form.
  QString scaleBarNumberText( double value )
  {
    return QString::number( value, 'g', 12 );
  }
}

SkrScaleBarStyle::SkrScaleBarStyle( const SkrComposerScaleBar *bar )
  : mScaleBar( bar )
{
}

SkrScaleBarStyle::~SkrScaleBarStyle() = default;

double SkrScaleBarStyle::barTopPosition() const
{
  if ( !mScaleBar )
    return 0.0;
  return mScaleBar->boxContentSpace() + mScaleBar->fontAscentMillimeters( mScaleBar->font() ) + mScaleBar->labelBarSpace();
}

// Labels are centred on the segment starts, so the first reaches left of the bar by half its
// width. A label 6 mm wide moves the bar 3 mm to the right.
double SkrScaleBarStyle::firstLabelOffset() const
{
  if ( !mScaleBar )
    return 0.0;
  return mScaleBar->textWidthMillimeters( mScaleBar->font(), mScaleBar->firstLabelString() ) / 2.0;
}

void SkrScaleBarStyle::drawLabels( QPainter *p ) const
{
  if ( !p || !mScaleBar )
    return;
  const QFont font = mScaleBar->font();
  const double labelY = mScaleBar->boxContentSpace() + mScaleBar->fontAscentMillimeters( font );
  const double xOffset = firstLabelOffset();
  // Zero or a negative factor counts as 1, which keeps the divisions below valid and leaves the
  // numbers in map units.
  const double unitsPerBarUnit = mScaleBar->numMapUnitsPerScaleBarUnit() > 0 ? mScaleBar->numMapUnitsPerScaleBarUnit() : 1.0;

  QList<QPair<double, double>> segments;
  mScaleBar->segmentPositions( segments );
  if ( segments.isEmpty() )
    return;

  p->save();
  p->setPen( QColor( 0, 0, 0 ) );
  const int nSegmentsLeft = mScaleBar->numSegmentsLeft();
  double currentLabelNumber = 0.0;
  for ( int i = 0; i < segments.size(); ++i )
  {
    QString label;
    // Left segments share one label at the far left, and counting from 0 begins at the first
    // segment after them. With five segments, two of them left, and 100 units each, the labels are
    // the first label, none, 0, 100 and 200.
    if ( i == 0 && nSegmentsLeft > 0 )
    {
      label = mScaleBar->firstLabelString();
    }
    else if ( i >= nSegmentsLeft )
    {
      label = scaleBarNumberText( currentLabelNumber / unitsPerBarUnit );
      // Raised after use, so after the loop it holds the number for the bar's end, 300 in that
      // example.
      currentLabelNumber += mScaleBar->numUnitsPerSegment();
    }
    if ( label.isEmpty() )
      continue;
    const double x = segments.at( i ).first + xOffset - mScaleBar->textWidthMillimeters( font, label ) / 2.0;
    mScaleBar->drawText( p, x, labelY, label, font );
  }

  // the last label carries the unit
  if ( mScaleBar->numSegments() > 0 )
  {
    const QString number = scaleBarNumberText( currentLabelNumber / unitsPerBarUnit );
    const QString label = mScaleBar->unitLabeling().isEmpty() ? number : number + ' ' + mScaleBar->unitLabeling();
    // Centred by the number alone: the unit hangs to the right and does not pull the number off
    // the bar's end.
    const double x = segments.last().first + segments.last().second + xOffset - mScaleBar->textWidthMillimeters( font, number ) / 2.0;
    mScaleBar->drawText( p, x, labelY, label, font );
  }
  p->restore();
}

QRectF SkrScaleBarStyle::calculateBoxSize() const
{
  if ( !mScaleBar )
    return QRectF();
  const QFont font = mScaleBar->font();
  const double unitsPerBarUnit = mScaleBar->numMapUnitsPerScaleBarUnit() > 0 ? mScaleBar->numMapUnitsPerScaleBarUnit() : 1.0;

  QList<QPair<double, double>> segments;
  mScaleBar->segmentPositions( segments );
  double barLength = 0.0;
  for ( const auto &segment : qAsConst( segments ) )
    barLength += segment.second;

  const QString largestNumber = scaleBarNumberText( mScaleBar->numSegments() * mScaleBar->numUnitsPerSegment() / unitsPerBarUnit );
  const QString largestLabel = mScaleBar->unitLabeling().isEmpty() ? largestNumber : largestNumber + ' ' + mScaleBar->unitLabeling();
  // What reaches past the bar's end is half the number plus the unit. A number of 8 mm in a label
  // of 14 mm needs 14 - 4 = 10 mm.
  const double largestLabelWidth = mScaleBar->textWidthMillimeters( font, largestLabel ) - mScaleBar->textWidthMillimeters( font, largestNumber ) / 2.0;

  const double penWidth = mScaleBar->pen().widthF();
  const double width = firstLabelOffset() + barLength + largestLabelWidth + 2 * mScaleBar->boxContentSpace() + 2 * penWidth;
  const double height = barTopPosition() + mScaleBar->height() + mScaleBar->boxContentSpace() + penWidth;
  return QRectF( mScaleBar->transform().dx(), mScaleBar->transform().dy(), width, height );
}
