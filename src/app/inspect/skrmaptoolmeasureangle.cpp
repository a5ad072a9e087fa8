/*
 * Collects up to three clicks and shows the angle they form in a separate window. The number of
 * stored points is the tool's state: none is idle, with one or two the band follows the pointer,
 * and three freeze the result. The first click prepares window, calculator and band; stopMeasuring
 * drops the window, the band and the points, whether the tool, the canvas or the window ends the
 * measurement. Live and fixed angles both come from angleBetween.
 */
#include "skrmaptoolmeasureangle.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcsexception.h"
#include "skrdisplayangle.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrrubberband.h"

#include <QMouseEvent>
#include <QSettings>

#include <cmath>

SkrMapToolMeasureAngle::SkrMapToolMeasureAngle( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
  , mSnapper( canvas )
{
}

SkrMapToolMeasureAngle::~SkrMapToolMeasureAngle()
{
  stopMeasuring();
}

SkrDisplayAngle *SkrMapToolMeasureAngle::resultDisplay() const
{
  return mResultDisplay.data();
}

void SkrMapToolMeasureAngle::canvasMoveEvent( QMouseEvent *e )
{
  // With three points the angle is fixed, so moves no longer touch the band or the window.
  if ( !mRubberBand || mAnglePoints.isEmpty() || mAnglePoints.size() > 2 )
    return;

  const SkrPoint point = snappedPoint( e->pos() );
  mRubberBand->movePoint( point );
  if ( mAnglePoints.size() == 2 && mResultDisplay )
  {
    if ( !mResultDisplay->isVisible() )
    {
      mResultDisplay->move( e->pos() - QPoint( 100, 100 ) );
      mResultDisplay->show();
    }

    // A position that cannot be transformed leaves the last angle on display, and the next move
    // tries again.
    try
    {
      const double angle = angleBetween( mAnglePoints.at( 1 ), mAnglePoints.at( 0 ), point );
      SkrDebug( QStringLiteral( "angle %1, pi %2" ).arg( std::fabs( angle ), 0, 'g', 6 ).arg( M_PI, 0, 'g', 6 ) );
      mResultDisplay->showAngle( angle );
    }
    catch ( SkrCsException &cse )
    {
      SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
    }
  }
}

void SkrMapToolMeasureAngle::canvasReleaseEvent( QMouseEvent *e )
{
  // a fourth click starts a new measurement
  if ( mAnglePoints.size() == 3 )
    mAnglePoints.clear();

  // Also reached by the fourth click, whose point then becomes the first of the new measurement; a
  // window still open is reused.
  if ( mAnglePoints.isEmpty() )
  {
    if ( !mResultDisplay )
    {
      mResultDisplay = new SkrDisplayAngle( mCanvas ? mCanvas->window() : nullptr );
      connect( mResultDisplay, &QDialog::rejected, this, &SkrMapToolMeasureAngle::stopMeasuring );
      connect( mResultDisplay, &SkrDisplayAngle::changeProjectionEnabledState, this,
               &SkrMapToolMeasureAngle::changeProjectionEnabledState );
    }
    // Has to follow the creation of the window, whose ellipsoidal setting it reads.
    configureDistanceArea();
    createRubberBand();
  }

  const SkrPoint point = snappedPoint( e->pos() );
  // The third click only stores its point; the window keeps the angle from the last move.
  mAnglePoints.push_back( point );
  mRubberBand->addPoint( point );
}

void SkrMapToolMeasureAngle::activate()
{
  SkrMapTool::activate();
}

void SkrMapToolMeasureAngle::deactivate()
{
  stopMeasuring();
  SkrMapTool::deactivate();
}

void SkrMapToolMeasureAngle::clearDrawings()
{
  stopMeasuring();
}

// May be called at any time, also twice: each pointer is cleared after use, so a second call finds
// nothing to do.
void SkrMapToolMeasureAngle::stopMeasuring()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
  mRubberBand = nullptr;
  if ( mResultDisplay )
  {
    // the window may be the sender of the signal that got here
    mResultDisplay->disconnect( this );
    mResultDisplay->hide();
    // Deletion waits for the event loop, because the window's own signal may still be running.
    // Clearing the pointer at once makes the next click build a new window.
    mResultDisplay->deleteLater();
    mResultDisplay = nullptr;
  }
  mAnglePoints.clear();
}

void SkrMapToolMeasureAngle::changeProjectionEnabledState()
{
  if ( mAnglePoints.size() != 3 || !mResultDisplay )
    return;
  configureDistanceArea();
  try
  {
    // The second click is the vertex, so index 1 goes first, as in the live display.
    mResultDisplay->showAngle( angleBetween( mAnglePoints.at( 1 ), mAnglePoints.at( 0 ), mAnglePoints.at( 2 ) ) );
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
  }
}

SkrDistanceArea &SkrMapToolMeasureAngle::distanceArea() const
{
  // Built by the first caller and kept across measurements; the member is mutable so that const
  // methods can do this.
  if ( !mDa )
    mDa.reset( new SkrDistanceArea() );
  return *mDa;
}

void SkrMapToolMeasureAngle::configureDistanceArea()
{
  const QString ellipsoidId = QSettings().value( QStringLiteral( "/skerry/measure/ellipsoid" ), QStringLiteral( "WGS84" ) ).toString();
  if ( mCanvas )
    distanceArea().setSourceCrs( mCanvas->mapRenderer()->destinationCrs().srsid() );
  distanceArea().setEllipsoid( ellipsoidId );
  // Without a window, projections are off.
  distanceArea().setProjectionsEnabled( mResultDisplay && mResultDisplay->ellipsoidalChecked() );
}

void SkrMapToolMeasureAngle::createRubberBand()
{
  // A new measurement begun by a fourth click still has the old band, which would otherwise stay
  // on the canvas.
  delete mRubberBand;
  mRubberBand = new SkrRubberBand( mCanvas );

  QSettings settings;
  const int red = settings.value( QStringLiteral( "/skerry/default_measure_color_red" ), 180 ).toInt();
  const int green = settings.value( QStringLiteral( "/skerry/default_measure_color_green" ), 180 ).toInt();
  const int blue = settings.value( QStringLiteral( "/skerry/default_measure_color_blue" ), 180 ).toInt();
  mRubberBand->setColor( QColor( red, green, blue, 255 ) );
}

// Returns map coordinates either way: the first snapped vertex, or the plain pointer position when
// snapping fails or finds nothing.
SkrPoint SkrMapToolMeasureAngle::snappedPoint( const QPoint &p )
{
  QList<SkrSnappingResult> snappingResults;
  if ( mSnapper.snapToBackgroundLayers( p, snappingResults ) != 0 || snappingResults.isEmpty() )
    return mCanvas->getCoordinateTransform()->toMapCoordinates( p );
  return snappingResults.constFirst().snappedVertex;
}

double SkrMapToolMeasureAngle::angleBetween( const SkrPoint &vertex, const SkrPoint &first, const SkrPoint &second ) const
{
  const double azimuthOne = distanceArea().bearing( vertex, first );
  const double azimuthTwo = distanceArea().bearing( vertex, second );
  double resultAngle = azimuthTwo - azimuthOne;
  // Keeps the angle within half a turn by adding or taking off a full one. Bearings of 170 and
  // -170 degrees differ by -340, which becomes 20.
  if ( std::fabs( resultAngle ) > M_PI )
  {
    if ( resultAngle < 0 )
      resultAngle = M_PI + ( resultAngle + M_PI );
    else
      resultAngle = -M_PI + ( resultAngle - M_PI );
  }
  return resultAngle;
}
