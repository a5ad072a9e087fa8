/*
 * Shows a small map of the overview layers and lets the user move the main canvas by dragging a
 * rectangle on it. The widget's own renderer holds the view; refresh() copies its settings into a
 * render job, and renderJobFinished() takes over the image if that job is still the current one. A
 * replaced job is cancelled and kept in mRetiredJobs until it has stopped, because it may still be
 * reading layers. The rectangle is kept apart from the image and painted over it, so it can move
 * without a new rendering.
 */
#include "skrmapoverviewcanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <cmath>

#include "skrmaprenderer.h"
#include "skrmaptopixel.h"

SkrMapOverviewCanvas::SkrMapOverviewCanvas( QWidget *parent, SkrMapCanvas *mapCanvas )
  : QWidget( parent )
  , mMapCanvas( mapCanvas )
{
  setObjectName( QStringLiteral( "theOverviewCanvas" ) );
  setAutoFillBackground( false );
  setMinimumSize( 50, 50 );
  mMapRenderer = new SkrMapRenderer;
  // The widget owns the renderer as its parent, so the destructor does not delete it.
  mMapRenderer->setParent( this );
  mMapRenderer->enableOverviewMode();
  if ( width() > 0 && height() > 0 )
    mMapRenderer->setOutputSize( size(), logicalDpiX() );
}

// Blocks until the current and the retired passes have stopped, so none of them outlives the
// widget.
SkrMapOverviewCanvas::~SkrMapOverviewCanvas()
{
  stopRendering();
}

// Repaints with the new colour at once, but a job takes its background when refresh() builds it,
// so the image shown keeps its old one until then.
void SkrMapOverviewCanvas::setBackgroundColor( const QColor &color )
{
  mBgColor = color;
  update();
}

void SkrMapOverviewCanvas::setLayerSet( const QStringList &layerSet )
{
  // the running pass may still draw layers that are about to leave the set
  retireJob();
  // Nothing is drawn for the new set until refresh() is called, and the extent stays as it was
  // until updateFullExtent().
  mMapRenderer->setLayerSet( layerSet );
}

QStringList SkrMapOverviewCanvas::layerSet() const
{
  return mMapRenderer->layerSet();
}

void SkrMapOverviewCanvas::syncView()
{
  if ( mMapCanvas )
  {
    SkrMapRenderer *main = mMapCanvas->mapRenderer();
    if ( mMapRenderer->destinationCrs() != main->destinationCrs() )
      mMapRenderer->setDestinationCrs( main->destinationCrs() );
    if ( mMapRenderer->hasCrsTransformEnabled() != main->hasCrsTransformEnabled() )
      mMapRenderer->setProjectionsEnabled( main->hasCrsTransformEnabled() );
    mMapRenderer->setMapUnits( main->mapUnits() );
  }
}

// The main canvas's CRS settings are taken over first, so that the full extent is computed with
// them. An empty or non-finite result leaves the current extent in place. No rendering starts
// here.
void SkrMapOverviewCanvas::updateFullExtent()
{
  syncView();
  mMapRenderer->updateFullExtent();
  const SkrRectangle full = mMapRenderer->fullExtent();
  if ( full.isFinite() && !full.isEmpty() )
    mMapRenderer->setExtent( full );
  drawExtentRect();
}

void SkrMapOverviewCanvas::retireJob()
{
  // Runs backwards so that a removal shifts only entries already visited: taking out index 1 of
  // three moves the last one to 1, after it was checked.
  for ( int i = mRetiredJobs.size() - 1; i >= 0; --i )
  {
    if ( mRetiredJobs.at( i )->isFinished() )
      mRetiredJobs.removeAt( i );
  }
  if ( !mJob )
    return;
  // Cancelling does not wait. Clearing mJob below makes renderJobFinished() ignore the job if its
  // result still arrives.
  mJob->cancel();
  mRetiredJobs << mJob;
  mJob.reset();
}

void SkrMapOverviewCanvas::waitForCancelledRendering()
{
  const QList<std::shared_ptr<SkrMapCanvas::RenderJob>> jobs = mRetiredJobs;
  mRetiredJobs.clear();
  for ( const std::shared_ptr<SkrMapCanvas::RenderJob> &job : jobs )
    job->waitForFinished();
}

bool SkrMapOverviewCanvas::usesAnyLayer( const QStringList &layerIds ) const
{
  // mJob may be null, hence the test in the loop. Jobs are asked as well as the layer set because
  // a layer already taken out of the set can still be drawn by an unfinished pass.
  const QList<std::shared_ptr<SkrMapCanvas::RenderJob>> passes = QList<std::shared_ptr<SkrMapCanvas::RenderJob>>( mRetiredJobs ) << mJob;
  for ( const QString &id : layerIds )
  {
    if ( mMapRenderer->layerSet().contains( id ) )
      return true;
    for ( const std::shared_ptr<SkrMapCanvas::RenderJob> &job : passes )
    {
      if ( job && !job->isFinished() && job->layerIds.contains( id ) )
        return true;
    }
  }
  return false;
}

void SkrMapOverviewCanvas::stopRendering()
{
  retireJob();
  waitForCancelledRendering();
}

void SkrMapOverviewCanvas::waitWhileRendering()
{
  if ( !mJob )
    return;
  // The local copy is needed: renderJobFinished() takes a reference and resets mJob, so passing
  // mJob itself would leave it with a null job halfway through. A later delivery of the same job
  // is ignored, as mJob no longer matches.
  std::shared_ptr<SkrMapCanvas::RenderJob> job = mJob;
  job->waitForFinished();
  renderJobFinished( job );
}

void SkrMapOverviewCanvas::refresh()
{
  retireJob();
  if ( width() < 1 || height() < 1 )
    return;
  if ( mMapRenderer->outputSize() != size() )
  {
    // The extent is read before the size changes and set again afterwards, so the new size is
    // applied to the same requested view.
    const SkrRectangle e = mMapRenderer->extent();
    mMapRenderer->setOutputSize( size(), logicalDpiX() );
    if ( !e.isEmpty() )
      mMapRenderer->setExtent( e );
  }
  if ( mMapRenderer->layerSet().isEmpty() || mMapRenderer->extent().isEmpty() )
  {
    mImage = QImage();
    update();
    return;
  }

  auto job = std::make_shared<SkrMapCanvas::RenderJob>();
  job->layerIds = mMapRenderer->layerSet();
  job->extent = mMapRenderer->extent();
  job->size = size();
  job->dpi = mMapRenderer->outputDpi();
  job->projectionsEnabled = mMapRenderer->hasCrsTransformEnabled();
  job->destinationCrs = mMapRenderer->destinationCrs();
  job->mapUnits = mMapRenderer->mapUnits();
  job->background = mBgColor;
  job->antiAliasing = mAntiAliasing;
  job->overview = true;
  // Has to be set before the job is submitted, since renderJobFinished() drops any job that is not
  // mJob.
  mJob = job;
  SkrMapCanvas::submitRenderJob( job, this, [this]( std::shared_ptr<SkrMapCanvas::RenderJob> finished ) { renderJobFinished( finished ); } );
}

void SkrMapOverviewCanvas::renderJobFinished( const std::shared_ptr<SkrMapCanvas::RenderJob> &job )
{
  if ( !job || job != mJob )
    return;
  job->waitForFinished();
  mJob.reset();
  // A cancelled or failed pass leaves the previous image on screen.
  if ( job->isCancelled() || job->image.isNull() )
    return;
  mImage = job->image;
  drawExtentRect();
  update();
}

void SkrMapOverviewCanvas::drawExtentRect()
{
  // Cleared first, so any check that fails below leaves a null rectangle, which is neither painted
  // nor dragged.
  mExtentRect = QRect();
  if ( mMapCanvas )
  {
    const SkrRectangle extent = mMapCanvas->extent();
    const SkrMapToPixel *m2p = mMapRenderer->coordinateTransform();
    if ( m2p && m2p->mapUnitsPerPixel() > 0 && extent.isFinite() && !extent.isEmpty() )
    {
      const SkrPoint ll = m2p->transform( extent.xMinimum(), extent.yMinimum() );
      const SkrPoint ur = m2p->transform( extent.xMaximum(), extent.yMaximum() );
      // Taking minimum and absolute difference makes the order of the corners irrelevant, as pixel
      // y grows downwards. Corners at (20, 80) and (60, 50) give left 20, top 50, width 40 and
      // height 30.
      const double left = std::min( ll.x(), ur.x() );
      const double top = std::min( ll.y(), ur.y() );
      const double w = std::fabs( ur.x() - ll.x() );
      const double h = std::fabs( ll.y() - ur.y() );
      // keep the rectangle within reach when the main view is far larger than the overview
      if ( std::isfinite( left ) && std::isfinite( top ) && std::isfinite( w ) && std::isfinite( h )
           && std::fabs( left ) < 1e6 && std::fabs( top ) < 1e6 && w < 1e6 && h < 1e6 )
      {
        // A size of at least 1 keeps a tiny extent from rounding to 0 by 0, which isNull() would
        // report as no rectangle.
        mExtentRect = QRect( qRound( left ), qRound( top ), std::max( 1, qRound( w ) ), std::max( 1, qRound( h ) ) );
      }
    }
  }
  update();
}

void SkrMapOverviewCanvas::paintEvent( QPaintEvent *e )
{
  Q_UNUSED( e )
  QPainter painter( this );
  painter.fillRect( rect(), mBgColor );
  if ( !mImage.isNull() )
    painter.drawImage( QPoint( 0, 0 ), mImage );
  if ( !mExtentRect.isNull() )
  {
    QPen pen( Qt::red );
    pen.setWidth( 1 );
    painter.setPen( pen );
    painter.setBrush( Qt::NoBrush );
    // A one pixel pen draws an outline one pixel wider and higher than the rectangle given, so a
    // width of 40 is passed as 39 to cover 40 pixels.
    painter.drawRect( mExtentRect.adjusted( 0, 0, -1, -1 ) );
  }
}

void SkrMapOverviewCanvas::updatePanningWidget( const QPoint &pos )
{
  if ( mExtentRect.isNull() )
    return;
  mExtentRect.moveCenter( pos );
  update();
}

// Only the rectangle moves during press and drag; the main canvas follows on release.
void SkrMapOverviewCanvas::mousePressEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  mDragging = true;
  updatePanningWidget( e->pos() );
}

void SkrMapOverviewCanvas::mouseMoveEvent( QMouseEvent *e )
{
  if ( mDragging && ( e->buttons() & Qt::LeftButton ) )
    updatePanningWidget( e->pos() );
}

void SkrMapOverviewCanvas::mouseReleaseEvent( QMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton || !mDragging )
    return;
  mDragging = false;
  if ( !mMapCanvas )
    return;

  const SkrMapToPixel *m2p = mMapRenderer->coordinateTransform();
  if ( !m2p || !( m2p->mapUnitsPerPixel() > 0 ) )
    return;
  const SkrPoint center = m2p->toMapCoordinates( e->pos() );
  const SkrRectangle oldExtent = mMapCanvas->extent();
  // Keeps the main view's size and changes only its centre: an extent 100 wide and 60 high
  // released at (500, 200) becomes 450 to 550 by 170 to 230. This works from the mouse position,
  // so a click moves the view even when no rectangle is shown.
  const SkrRectangle ext( center.x() - oldExtent.width() / 2, center.y() - oldExtent.height() / 2,
                          center.x() + oldExtent.width() / 2, center.y() + oldExtent.height() / 2 );
  mMapCanvas->setExtent( ext );
  mMapCanvas->refresh();
}

void SkrMapOverviewCanvas::resizeEvent( QResizeEvent *e )
{
  QWidget::resizeEvent( e );
  if ( width() < 1 || height() < 1 )
    return;
  // Size and extent come first because drawExtentRect() needs the new transform. refresh() then
  // finds the output size already matching and only starts the new pass. The full extent used is
  // the one last computed.
  mMapRenderer->setOutputSize( size(), logicalDpiX() );
  const SkrRectangle full = mMapRenderer->fullExtent();
  if ( full.isFinite() && !full.isEmpty() )
    mMapRenderer->setExtent( full );
  drawExtentRect();
  refresh();
}
