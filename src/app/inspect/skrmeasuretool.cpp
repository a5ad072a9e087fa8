/*
 * Collects the points of a distance or area measurement from mouse clicks and draws them as a
 * rubber band. Positions are snapped first; a left release then stores the point and tells the
 * window, which reads the list back through measuredPoints and does the calculating. mDone marks a
 * finished measurement: moves are ignored until a restart, which clears points, band and window
 * together. The window is made on first use and may be gone before the tool, so its pointer is
 * checked before use.
 */
#include "skrmeasuretool.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcursors.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrmeasuredialog.h"
#include "skrrubberband.h"
#include "skrshowntext.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>

SkrMeasureTool::SkrMeasureTool( SkrMapCanvas *canvas, bool measureArea )
  : SkrMapTool( canvas )
  , mMeasureArea( measureArea )
  , mSnapper( canvas )
{
  mRubberBand = new SkrRubberBand( canvas, mMeasureArea );
  mCursor = QCursor( QPixmap( ( const char ** ) cross_hair_cursor ), 8, 8 );
  // the result window is made when the tool is first used
}

SkrMeasureTool::~SkrMeasureTool()
{
  // a canvas that went first took the band with it
  if ( mCanvas )
    delete mRubberBand;
  // the window refers to the tool: it goes with it (unless the canvas's window took it first)
  delete mDialog.data();
}

SkrMeasureDialog *SkrMeasureTool::dialog() const
{
  // The flag, not the pointer, decides whether to create the window. One that was destroyed along
  // with its parent is therefore not made a second time, and callers have to cope with null.
  if ( !mDialogMade )
  {
    mDialogMade = true;
    mDialog = new SkrMeasureDialog( const_cast<SkrMeasureTool *>( this ) );
  }
  return mDialog.data();
}

void SkrMeasureTool::activate()
{
  if ( SkrMeasureDialog *window = dialog() )
    window->restoreWindowGeometry();
  SkrMapTool::activate();
  updateSettings();

  // a map in degrees spanning more than the globe is most likely in the wrong CRS
  if ( mCanvas && mCanvas->mapRenderer()->destinationCrs().geographicFlag() &&
       ( mCanvas->extent().height() > 360 || mCanvas->extent().width() > 720 ) )
  {
    // The limits are twice the 180 by 360 degrees of the globe, so zooming out a little past the
    // world does not trigger the message. Measuring stays possible afterwards.
    SkrShownText::warning( nullptr, tr( "Incorrect measure results" ),
                           SkrShownText::Html( tr( "<p>This map is defined with a geographic coordinate system (latitude/longitude) "
                               "but the map extents suggests that it is actually a projected coordinate system (e.g., Mercator). "
                               "If so, the results from line or area measurements will be incorrect.</p>"
                               "<p>To fix this, explicitly set an appropriate map coordinate "
                               "system using the <tt>Settings:Project Properties</tt> menu." ) ) );
  }
}

void SkrMeasureTool::deactivate()
{
  // Uses the member rather than dialog(), which would create a window just to close it.
  if ( mDialog )
    mDialog->close();
  SkrMapTool::deactivate();
}

void SkrMeasureTool::clearDrawings()
{
  // The window's restart calls resetMeasurement itself, so the points are cleared on both
  // branches.
  if ( mDialog )
    mDialog->restart();
  else
    resetMeasurement();
}

void SkrMeasureTool::resetMeasurement()
{
  mPoints.clear();
  mRubberBand->reset( mMeasureArea );
  updateSettings();
  mDone = false;
}

void SkrMeasureTool::updateSettings()
{
  QSettings settings;
  const int red = settings.value( QStringLiteral( "/skerry/default_measure_color_red" ), 180 ).toInt();
  const int green = settings.value( QStringLiteral( "/skerry/default_measure_color_green" ), 180 ).toInt();
  const int blue = settings.value( QStringLiteral( "/skerry/default_measure_color_blue" ), 180 ).toInt();
  mRubberBand->setColor( QColor( red, green, blue, 255 ) );
}

void SkrMeasureTool::canvasPressEvent( QMouseEvent *e )
{
  SkrMeasureDialog *window = dialog();
  if ( e->button() != Qt::LeftButton || !window )
    return;
  // A left press after a finished measurement starts a new one; the restart also sets mDone back
  // to false, so the release can add the first point.
  if ( mDone )
    window->restart();
  window->pointPressed( snappedPoint( e->pos() ) );
}

void SkrMeasureTool::canvasMoveEvent( QMouseEvent *e )
{
  SkrMeasureDialog *window = dialog();
  if ( mDone || !window )
    return;
  const SkrPoint point = snappedPoint( e->pos() );
  mRubberBand->movePoint( point );
  window->pointMoved( point );
}

void SkrMeasureTool::canvasReleaseEvent( QMouseEvent *e )
{
  SkrMeasureDialog *window = dialog();
  if ( !window )
    return;
  const SkrPoint point = snappedPoint( e->pos() );

  // Ignored while the left button is still held. After points A and B, one right click freezes the
  // result and the next one clears it.
  if ( e->button() == Qt::RightButton && !( e->buttons() & Qt::LeftButton ) )
  {
    if ( mDone )
      window->restart(); // a second right click clears
    else
      mDone = true; // the band and the window stop following the mouse
  }
  else if ( e->button() == Qt::LeftButton )
  {
    addPoint( point );
    window->show();
  }
}

void SkrMeasureTool::addPoint( const SkrPoint &point )
{
  SkrDebug( QStringLiteral( "point=%1" ).arg( point.toString() ) );

  // a click on the first point closes nothing and adds nothing
  if ( !mPoints.isEmpty() && point == mPoints.first() )
    return;

  // The point must be in the list before pointAdded runs, because the window measures from the
  // list and ignores its argument.
  mPoints.append( point );
  mRubberBand->addPoint( point );
  if ( SkrMeasureDialog *window = dialog() )
    window->pointAdded( point );
}

SkrPoint SkrMeasureTool::snappedPoint( const QPoint &p )
{
  QList<SkrSnappingResult> snapResults;
  const int result = mSnapper.snapToBackgroundLayers( p, snapResults );
  // A failed search and one without hits both fall back to the plain map position of the pixel.
  if ( result != 0 || snapResults.isEmpty() )
    return mCanvas->getCoordinateTransform()->toMapCoordinates( p );
  return snapResults.constFirst().snappedVertex;
}
