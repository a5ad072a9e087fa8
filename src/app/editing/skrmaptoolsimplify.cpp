/*
 * Turns a click into a slider-driven simplification of one feature. The press picks the feature,
 * lays a red band over it and finds the useful tolerances by trial reductions of its vertices.
 * These bounds are scaled to whole numbers because the slider works in ints, and mSliderScale
 * takes each slider value back to a tolerance. The preview and the store each reduce their own
 * copy of mSelectedFeature with the shared mTolerance. The slots do nothing unless
 * mSelectedFeature is valid, so a refused pick is marked invalid.
 */
#include "skrmaptoolsimplify.h"

#include "skerry.h"
#include "skrcsexception.h"
#include "skrdouglaspeucker.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrrubberband.h"
#include "skrsimplifydialog.h"
#include "skrtolerance.h"
#include "skrvectorlayer.h"

#include <QMouseEvent>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
  //! Whether two tolerances are close enough to end the search for the upper bound.
  bool simplifyNear( double a, double b )
  {
    // The limit is an absolute difference in layer units, whatever the size of the two tolerances.
    const double d = a - b;
    return -0.0001 < d && d <= 0.0001;
  }

  //! \a value truncated toward zero into the int range.
  int simplifyToInt( double value )
  {
    // NaN is the one value that differs from itself. It and the out-of-range values are dealt with
    // first because converting them to int is undefined in C++.
    if ( !( value == value ) )
      return 0;
    if ( value >= static_cast<double>( INT_MAX ) )
      return INT_MAX;
    if ( value <= static_cast<double>( INT_MIN ) )
      return INT_MIN;
    return static_cast<int>( value );
  }

  //! The searches stop after this many steps whatever the data (NaN coordinates, say).
  const int kSimplifyMaxSteps = 5000;
}

SkrMapToolSimplify::SkrMapToolSimplify( SkrMapCanvas *canvas )
  : SkrMapToolEdit( canvas )
{
  // One dialog serves all picks: it is created hidden here, shown after a successful pick and
  // deleted with the tool.
  mSimplifyDialog = new SkrSimplifyDialog( canvas ? canvas->topLevelWidget() : nullptr );
  connect( mSimplifyDialog, &SkrSimplifyDialog::toleranceChanged, this, &SkrMapToolSimplify::toleranceChanged );
  connect( mSimplifyDialog, &SkrSimplifyDialog::storeSimplified, this, &SkrMapToolSimplify::storeSimplified );
  // A dialog reports finished when accepted and when rejected, so the band goes either way.
  connect( mSimplifyDialog, &QDialog::finished, this, &SkrMapToolSimplify::removeRubberBand );
}

SkrMapToolSimplify::~SkrMapToolSimplify()
{
  removeRubberBand();
  delete mSimplifyDialog;
}

void SkrMapToolSimplify::clearDrawings()
{
  if ( mSimplifyDialog->isVisible() )
    mSimplifyDialog->close();
  // Closing an open dialog already removes the band through its finished signal; this call covers
  // a band that has no open dialog.
  removeRubberBand();
}

void SkrMapToolSimplify::removeRubberBand()
{
  delete mRubberBand;
  mRubberBand = nullptr;
}

bool SkrMapToolSimplify::reduceFeature( SkrFeature &feature ) const
{
  if ( !feature.geometry() )
    return false;
  if ( feature.geometry()->type() == Skerry::Line )
    return SkrDouglasPeucker::reduceLine( feature, mTolerance );
  // Only polygons are left here: other types give an empty vertexList(), for which the pick is
  // refused before any reduction.
  return SkrDouglasPeucker::reducePolygon( feature, mTolerance );
}

void SkrMapToolSimplify::toleranceChanged( int tolerance )
{
  // Undoes the scaling of the slider: with a scale of 1000, slider value 25 is a tolerance of
  // 0.025.
  mTolerance = double( tolerance ) / mSliderScale;
  if ( !mSelectedFeature.isValid() || !mSelectedFeature.geometry() )
    return;

  // Each slider step starts again from the picked feature and not from the last preview, so moving
  // the slider back brings vertices back.
  SkrFeature preview = mSelectedFeature;
  if ( mTolerance > 0 )
    reduceFeature( preview );
  if ( mRubberBand && preview.geometry() )
    mRubberBand->setToGeometry( preview.geometry(), mSelectedLayer.data() );
}

void SkrMapToolSimplify::storeSimplified()
{
  SkrVectorLayer *vlayer = mSelectedLayer.data();
  if ( !vlayer || !mSelectedFeature.isValid() || !mSelectedFeature.geometry() )
    return;
  if ( !checkEditable( vlayer ) )
    return;

  SkrFeature simplified = mSelectedFeature;
  if ( !reduceFeature( simplified ) )
    return;

  stopCanvasRendering();
  vlayer->beginEditCommand( tr( "Geometry simplified" ) );
  if ( vlayer->changeGeometry( simplified.id(), simplified.geometry() ) )
  {
    vlayer->endEditCommand();
    // The stored shape becomes the base of any further reduction.
    mSelectedFeature = simplified;
  }
  else
  {
    vlayer->destroyEditCommand();
    showMessage( QMessageBox::Warning, tr( "Simplification failed" ),
                 tr( "The simplified geometry could not be stored in the layer." ) );
  }
  mCanvas->refresh();
}

void SkrMapToolSimplify::canvasPressEvent( QMouseEvent *e )
{
  // a dialog still open belongs to the last pick: it goes with its preview
  if ( mSimplifyDialog->isVisible() )
    mSimplifyDialog->close();
  removeRubberBand();
  // The old pick is forgotten before the first possible return, so a click that finds nothing
  // leaves no feature for the slots to act on.
  mSelectedFeature = SkrFeature();
  mSelectedFeature.setValid( false );
  mSelectedLayer = nullptr;

  SkrVectorLayer *vlayer = activeVectorLayer();
  if ( !vlayer )
    return;
  if ( !checkEditable( vlayer ) )
    return;

  SkrPoint layerCoords;
  try
  {
    layerCoords = toLayerCoordinates( vlayer, e->pos() );
  }
  catch ( SkrCsException & )
  {
    reportTransformError();
    return;
  }

  stopCanvasRendering();
  if ( closestFeature( vlayer, layerCoords, mSelectedFeature ) )
    mSelectedFeature.setValid( true );

  if ( !mSelectedFeature.isValid() || !mSelectedFeature.geometry() )
    return;

  if ( mSelectedFeature.geometry()->isMultipart() )
  {
    mSelectedFeature.setValid( false );
    showMessage( QMessageBox::Critical, tr( "Unsupported operation" ),
                 tr( "Multipart features are not supported for simplification." ) );
    return;
  }

  mSelectedLayer = vlayer;
  // The band has to exist before computeToleranceBounds(), which ends by drawing the first preview
  // into it.
  mRubberBand = new SkrRubberBand( mCanvas, false );
  mRubberBand->setToGeometry( mSelectedFeature.geometry(), vlayer );
  mRubberBand->setColor( Qt::red );
  mRubberBand->setWidth( 2 );
  mRubberBand->show();

  if ( computeToleranceBounds() )
  {
    mSimplifyDialog->show();
  }
  else
  {
    mSelectedFeature.setValid( false );
    showMessage( QMessageBox::Warning, tr( "Unsupported operation" ),
                 tr( "This feature cannot be simplified. Check if feature has enough vertices to be simplified." ) );
  }
}

void SkrMapToolSimplify::deactivate()
{
  if ( mSimplifyDialog->isVisible() )
    mSimplifyDialog->close();
  removeRubberBand();
  SkrMapToolEdit::deactivate();
}

QList<SkrPoint> SkrMapToolSimplify::vertexList( const SkrFeature &feature )
{
  QList<SkrPoint> points;
  const SkrGeometry *geometry = feature.geometry();
  if ( !geometry || geometry->isMultipart() )
    return points;
  if ( geometry->type() == Skerry::Line )
  {
    const SkrPolyline line = geometry->asPolyline();
    points = QList<SkrPoint>( line.begin(), line.end() );
  }
  else if ( geometry->type() == Skerry::Polygon )
  {
    const SkrPolygon polygon = geometry->asPolygon();
    // A polygon with holes leaves the list empty, which toleranceBounds() then refuses.
    if ( polygon.size() == 1 )
      points = QList<SkrPoint>( polygon.first().begin(), polygon.first().end() );
  }
  return points;
}

bool SkrMapToolSimplify::toleranceBounds( const QList<SkrPoint> &points, bool isLine, double &lowest, double &highest )
{
  const int n = points.size();
  // At two vertices for a line or four for a ring the target of the upper search is already
  // reached, so there is nothing to remove.
  if ( n == 0 || ( isLine && n <= 2 ) || ( !isLine && n <= 4 ) )
    return false;

  // lower bound: the largest tolerance of the doubling sequence that removes nothing
  double t = 1e-6;
  double lower = -1;
  bool allKept = false;
  int pass = 0;
  // Halves the tolerance until all vertices stay, then doubles it until one goes. If 1e-6 and 5e-7
  // remove vertices but 2.5e-7 does not, the next try is 5e-7 again, and the bound is half of
  // that, 2.5e-7.
  for ( bool done = false; !done; )
  {
    ++pass;
    // When 29 halvings have still not kept all vertices, the bound is taken as 0.
    if ( pass >= 30 && !allKept )
    {
      lower = 0;
      done = true;
    }
    const int m = SkrDouglasPeucker::reducePoints( points, t ).size();
    if ( m < n )
    {
      if ( allKept )
      {
        lower = t / 2;
        done = true;
      }
      else
      {
        t /= 2;
      }
    }
    else
    {
      allKept = true;
      t *= 2;
    }
    // If no tolerance removes a vertex, the doubling runs to infinity and the feature counts as
    // one that cannot be simplified.
    if ( pass > kSimplifyMaxSteps || !std::isfinite( t ) )
      return false;
  }

  // upper bound: the tolerance that leaves the ends of a line or a four-vertex ring,
  // searched by doubling, then halving the interval
  const int target = isLine ? 2 : 4;
  // For a double, min() is the smallest positive normal value, not the most negative one. The
  // search goes on from the t that the lower search left.
  double low = std::numeric_limits<double>::min();
  double high = std::numeric_limits<double>::max();
  bool highFound = false;
  double upper = -1;
  for ( int step = 0;; ++step )
  {
    if ( step > kSimplifyMaxSteps || !std::isfinite( t ) )
      return false;
    const int m = SkrDouglasPeucker::reducePoints( points, t ).size();
    if ( m == target )
    {
      upper = t;
      break;
    }
    // This tolerance removed too much, so it becomes the upper end of the interval. If 4 leaves
    // six vertices of a ring and 8 leaves three, the next try is 6.
    if ( m < target )
    {
      highFound = true;
      high = t;
      t = ( high + low ) / 2;
      if ( simplifyNear( high, low ) )
      {
        upper = low;
        break;
      }
    }
    else if ( highFound )
    {
      low = t;
      t = ( high + low ) / 2;
      // The count can jump past the target without ever meeting it. The search then settles for
      // the low end, which still leaves more vertices than the target.
      if ( simplifyNear( high, low ) )
      {
        upper = low;
        break;
      }
    }
    else
    {
      low = t;
      t *= 2;
    }
  }

  // The results are assigned only here, so the caller's values stay untouched on each false
  // return.
  lowest = lower;
  highest = upper;
  return true;
}

bool SkrMapToolSimplify::computeToleranceBounds()
{
  const SkrGeometry *geometry = mSelectedFeature.geometry();
  if ( !geometry )
    return false;
  double lowest = 0;
  double highest = 0;
  if ( !toleranceBounds( vertexList( mSelectedFeature ), geometry->type() == Skerry::Line, lowest, highest ) )
    return false;

  // The scale is set before the range, because toleranceChanged() divides by it as soon as the
  // slider's value changes.
  mSliderScale = computeSliderScale( lowest, highest );
  mSimplifyDialog->setToleranceRange( simplifyToInt( mSliderScale * lowest ), simplifyToInt( mSliderScale * highest ) );
  // the slider may have kept its value in the new range: the preview and the store follow it
  toleranceChanged( mSimplifyDialog->toleranceValue() );
  return true;
}

int SkrMapToolSimplify::computeSliderScale( double lowest, double highest )
{
  if ( !std::isfinite( lowest ) || !std::isfinite( highest ) )
    return 1;

  // With bounds 0.004 and 2, three steps take 0.004 to 4, so the scale is 1000 and the slider runs
  // from 4 to 2000.
  double v = lowest == 0 ? highest : lowest;
  double scale = 1;
  // a bound of 0 (or a negative one) gives no power of ten: the bound is then taken as is
  while ( v > 0 && v < 1 && scale < 1e18 )
  {
    v *= 10;
    scale *= 10;
  }
  // With a lower bound of 0 the scale comes from the upper one, and the extra factor gives the
  // slider fine steps near 0: an upper bound of 0.5 gives 10, then 1000000, and a range of 0 to
  // 500000.
  if ( lowest == 0 )
    scale *= 100000;
  // the scaled upper bound and the scale itself must fit an int
  while ( scale > 1 && ( highest * scale > INT_MAX || scale > INT_MAX ) )
    scale /= 10;
  return scale < 1 ? 1 : static_cast<int>( scale );
}
