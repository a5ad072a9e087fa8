/*
 * Answers a click on the map by asking one layer or several what lies there and filling the
 * results window. The release handler clears the window, picks the layers by the identify mode and
 * sends them through identifyLayerAt to the vector or the raster routine. These add their finds to
 * the window themselves and return only whether there were any; that answer decides whether the
 * window is shown. Lengths and areas pass through convertMeasurement before they become text.
 */
#include "skrmaptoolidentify.h"

#include "skerryapp.h"
#include "skrcsexception.h"
#include "skrcursors.h"
#include "skrdistancearea.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skridentifyresults.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmaptopixel.h"
#include "skrproject.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QCursor>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>

#include <cmath>

SkrMapToolIdentify::SkrMapToolIdentify( SkrMapCanvas *canvas )
  : SkrMapTool( canvas )
{
  // The hot spot is pixel (1, 1) of the pixmap, so that is the point a click reports.
  mCursor = QCursor( QPixmap( ( const char ** ) identify_cursor ), 1, 1 );
}

SkrMapToolIdentify::~SkrMapToolIdentify()
{
  // The guarded pointer turns null if the window was deleted earlier, for example along with its
  // parent, so a dead dialog is not closed here.
  if ( mResults )
    mResults->done( 0 );
}

void SkrMapToolIdentify::canvasMoveEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

void SkrMapToolIdentify::canvasPressEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
}

// Never returns null: if the window has been destroyed meanwhile, the guarded pointer is null
// again and the next call builds a new one.
SkrIdentifyResults *SkrMapToolIdentify::resultsWindow()
{
  if ( !mResults )
    mResults = new SkrIdentifyResults( mCanvas, mCanvas ? mCanvas->window() : nullptr );
  return mResults;
}

void SkrMapToolIdentify::canvasReleaseEvent( QMouseEvent *e )
{
  // A click during drawing is dropped before anything is cleared, so the previous results stay.
  if ( !mCanvas || mCanvas->isDrawing() )
    return;

  // Clearing comes first because the layer routines only append; without it, finds from the last
  // click would mix with the new ones.
  resultsWindow()->clear();

  QSettings settings;
  const int identifyMode = settings.value( QStringLiteral( "/Map/identifyMode" ), 0 ).toInt();

  bool res = false;
  if ( identifyMode == 0 )
  {
    SkrMapLayer *layer = mCanvas->currentLayer();
    // This return comes before the wait cursor is set. Override cursors stack, so each one set
    // needs exactly one restore.
    if ( !layer )
    {
      SkrShownText::warning( mCanvas, tr( "No active layer" ),
                             tr( "To identify features, you must choose an active layer by clicking on its name in the legend" ) );
      return;
    }
    QApplication::setOverrideCursor( Qt::WaitCursor );
    res = identifyLayerAt( layer, e->x(), e->y() );
    QApplication::restoreOverrideCursor();
  }
  else
  {
    SkerryApp *app = SkerryApp::instance();
    if ( app )
    {
      // The connections last for this one click. Left in place, they would add up and the
      // application would receive each signal once more per click.
      connect( this, &SkrMapToolIdentify::identifyProgress, app, qOverload<int, int>( &SkerryApp::showProgress ) );
      connect( this, &SkrMapToolIdentify::identifyMessage, app, &SkerryApp::showStatusMessage );
    }
    QApplication::setOverrideCursor( Qt::WaitCursor );

    // Layers the project lists here are skipped, though they still count in the progress total.
    const QStringList noIdentifyLayerIdList = SkrProject::instance()->readListEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ) );
    const int layerCount = mCanvas->layerCount();
    for ( int i = 0; i < layerCount; i++ )
    {
      SkrMapLayer *layer = mCanvas->layer( i );
      // Sent before the layer is searched, so four layers report 0, 1, 2 and 3 of 4, and the full
      // value comes only after the loop.
      emit identifyProgress( i, layerCount );
      emit identifyMessage( tr( "Identifying on %1..." ).arg( layer ? layer->name() : QString() ) );
      if ( !layer || noIdentifyLayerIdList.contains( layer->id() ) )
        continue;
      if ( identifyLayerAt( layer, e->x(), e->y() ) )
      {
        res = true;
        // Leaving by break rather than return keeps the disconnects and the cursor restore below
        // in the path. A mode other than 0 or 1 searches on through all the layers.
        if ( identifyMode == 1 )
          break;
      }
    }

    emit identifyProgress( layerCount, layerCount );
    emit identifyProgress( layerCount, layerCount );
    emit identifyMessage( tr( "Identifying done." ) );
    if ( app )
    {
      disconnect( this, &SkrMapToolIdentify::identifyProgress, app, qOverload<int, int>( &SkerryApp::showProgress ) );
      disconnect( this, &SkrMapToolIdentify::identifyMessage, app, &SkerryApp::showStatusMessage );
    }
    QApplication::restoreOverrideCursor();
  }

  if ( res )
  {
    resultsWindow()->show();
  }
  else
  {
    // A docked window stays visible but empty; a floating one is hidden.
    if ( settings.value( QStringLiteral( "/skerry/dockIdentifyResults" ), false ).toBool() )
      resultsWindow()->clear();
    else
      resultsWindow()->hide();
    if ( SkerryApp::instance() )
      SkerryApp::instance()->statusBar()->showMessage( tr( "No features at this position found." ) );
  }
}

void SkrMapToolIdentify::activate()
{
  resultsWindow()->toolActivated();
  SkrMapTool::activate();
}

void SkrMapToolIdentify::deactivate()
{
  resultsWindow()->toolDeactivated();
  SkrMapTool::deactivate();
}

// Anything that is not a raster layer goes the vector way; a null layer or one of another type
// becomes null in the cast and is answered there with false.
bool SkrMapToolIdentify::identifyLayerAt( SkrMapLayer *layer, int x, int y )
{
  if ( layer && layer->type() == SkrMapLayer::RasterLayer )
    return identifyRasterLayer( qobject_cast<SkrRasterLayer *>( layer ), x, y );
  return identifyVectorLayer( qobject_cast<SkrVectorLayer *>( layer ), x, y );
}

// Finds the features near the click, then adds one entry per feature with its derived values. The
// result is true when at least one was added, even if its measuring failed.
bool SkrMapToolIdentify::identifyVectorLayer( SkrVectorLayer *layer, int x, int y )
{
  if ( !layer || !mCanvas )
    return false;

  QMap<QString, QString> attributes, derivedAttributes;
  const SkrPoint point = mCanvas->getCoordinateTransform()->toMapCoordinates( x, y );

  const QString ellipsoid = QSettings().value( QStringLiteral( "/skerry/measure/ellipsoid" ), QStringLiteral( "WGS84" ) ).toString();

  int featureCount = 0;
  QList<SkrFeature> featureList;
  try
  {
    // If the click cannot be transformed, the list stays empty and the layer counts as having no
    // find.
    featureList = featuresAround( layer, point );
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
  }

  SkrDistanceArea calc;
  // The calculator is configured only when there is something to measure. The source CRS is the
  // layer's, because the geometries are in layer coordinates.
  if ( !featureList.isEmpty() )
  {
    calc.setProjectionsEnabled( mCanvas->mapRenderer()->hasCrsTransformEnabled() );
    calc.setEllipsoid( ellipsoid );
    calc.setSourceCrs( layer->crs().srsid() );
  }

  const QLocale locale;
  for ( SkrFeature &f : featureList )
  {
    featureCount++;
    // The map is reused from feature to feature; without this, a feature that cannot be measured
    // would show the length or area of the one before it.
    derivedAttributes.clear();
    derivedAttributes.insert( tr( "(clicked coordinate)" ), point.toString() );

    SkrGeometry *geometry = f.geometry();
    // A feature without geometry skips the measuring branches but is still listed with the clicked
    // coordinate and its id.
    const Skerry::WkbType wkbType = geometry ? geometry->wkbType() : Skerry::WKBUnknown;
    try
    {
      if ( layer->geometryType() == Skerry::Line && geometry )
      {
        double dist = calc.measure( geometry );
        Skerry::UnitType myDisplayUnits;
        // Changes the number in place and sets the unit, so it has to run before textUnit formats
        // the two together.
        convertMeasurement( calc, dist, myDisplayUnits, false );
        derivedAttributes.insert( tr( "Length" ), calc.textUnit( dist, 3, myDisplayUnits, false ) );
        // End points are given for single-part lines only; other line types get just their length.
        if ( wkbType == Skerry::WKBLineString || wkbType == Skerry::WKBLineString25D )
        {
          const SkrPolyline line = geometry->asPolyline();
          if ( !line.isEmpty() )
          {
            // Add the start and end points in as derived attributes
            /* TRANSLATOR: sorts before "lastX" in the identify results */
            derivedAttributes.insert( tr( "firstX", "attributes get sorted; translation for lastX should be lexically larger than this one" ),
                                      locale.toString( line.first().x(), 'g', 10 ) );
            // Ten significant digits are kept, not ten decimals: 1234567.89123 is shown as
            // 1234567.891, apart from the locale's separators.
            derivedAttributes.insert( tr( "firstY" ), locale.toString( line.first().y(), 'g', 10 ) );
            derivedAttributes.insert( tr( "lastX", "attributes get sorted; translation for firstX should be lexically smaller than this one" ),
                                      locale.toString( line.last().x(), 'g', 10 ) );
            derivedAttributes.insert( tr( "lastY" ), locale.toString( line.last().y(), 'g', 10 ) );
          }
        }
      }
      else if ( layer->geometryType() == Skerry::Polygon && geometry )
      {
        double area = calc.measure( geometry );
        Skerry::UnitType myDisplayUnits;
        convertMeasurement( calc, area, myDisplayUnits, true );
        derivedAttributes.insert( tr( "Area" ), calc.textUnit( area, 3, myDisplayUnits, true ) );
      }
      else if ( layer->geometryType() == Skerry::Point && geometry &&
                ( wkbType == Skerry::WKBPoint || wkbType == Skerry::WKBPoint25D ) )
      {
        const SkrPoint p = geometry->asPoint();
        derivedAttributes.insert( QStringLiteral( "X" ), locale.toString( p.x(), 'g', 10 ) );
        derivedAttributes.insert( QStringLiteral( "Y" ), locale.toString( p.y(), 'g', 10 ) );
      }
    }
    catch ( SkrCsException &cse )
    {
      // a feature that cannot be measured is listed without its measure
      SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
    }

    // A negative id is shown as a new feature instead of a number.
    derivedAttributes.insert( tr( "feature id" ), f.id() < 0 ? tr( "new feature" ) : QString::number( f.id() ) );

    resultsWindow()->addFeature( layer, f, derivedAttributes );
  }

  SkrDebug( QStringLiteral( "Feature count on identify: %1" ).arg( featureCount ) );
  return featureCount > 0;
}

// Works in two stages: first it settles which unit the number is already in, then it converts
// between meters and feet if the display setting asks for the other one. Map units of degrees
// measured without an ellipsoid match neither conversion, so number and unit pass through
// unchanged.
void SkrMapToolIdentify::convertMeasurement( SkrDistanceArea &calc, double &measure, Skerry::UnitType &u, bool isArea )
{
  // Helper for converting between meters and feet
  Skerry::UnitType myUnits = mCanvas->mapUnits();
  // Only the label changes here; the number is in meters already, whatever the map units say.
  if ( ( myUnits == Skerry::Degrees || myUnits == Skerry::Feet ) &&
       calc.ellipsoid() != QLatin1String( "NONE" ) && calc.hasCrsTransformEnabled() )
  {
    // Measuring on an ellipsoid returns meters
    myUnits = Skerry::Meters;
  }

  const QString displayUnits = QSettings().value( QStringLiteral( "/skerry/measure/displayunits" ), QStringLiteral( "meters" ) ).toString();
  if ( myUnits == Skerry::Meters && displayUnits == QLatin1String( "feet" ) )
  {
    // An area needs the factor twice: 100 m becomes 328.08 ft, but 100 square meters become
    // 1076.39 square feet.
    measure /= 0.3048;
    if ( isArea )
      measure /= 0.3048;
    myUnits = Skerry::Feet;
  }
  // This cannot undo the step above, since the setting holds either feet or meters. Here 100 ft
  // become 30.48 m, and 100 square feet become 9.29 square meters.
  if ( myUnits == Skerry::Feet && displayUnits == QLatin1String( "meters" ) )
  {
    measure *= 0.3048;
    if ( isArea )
      measure *= 0.3048;
    myUnits = Skerry::Meters;
  }
  // Written on every path; the callers pass the unit in uninitialized.
  u = myUnits;
}

bool SkrMapToolIdentify::identifyRasterLayer( SkrRasterLayer *layer, int x, int y )
{
  if ( !layer || !mCanvas )
    return false;

  // A provider that cannot identify ends the search here; a layer without a provider object goes
  // on.
  if ( layer->dataProvider() && !( layer->dataProvider()->capabilities() & SkrRasterDataProvider::Identify ) )
    return false;

  QMap<QString, QString> attributes, derivedAttributes;
  QString type;

  SkrPoint idPoint = mCanvas->getCoordinateTransform()->toMapCoordinates( x, y );
  try
  {
    // Map coordinates are not enough when the layer has another CRS; a point that cannot be
    // reprojected counts as no find.
    idPoint = toLayerCoordinates( layer, idPoint );
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "coordinate not reprojectable: %1" ).arg( cse.what() ) );
    return false;
  }

  bool res = true;
  if ( layer->providerType() == QLatin1String( "wms" ) )
  {
    type = tr( "WMS layer" );

    // the pixel of the layer's own image under the click
    SkrRectangle viewExtent;
    try
    {
      // The view is brought into the layer's CRS so that it can be compared with the layer's
      // extent.
      viewExtent = toLayerCoordinates( layer, mCanvas->extent() );
    }
    catch ( SkrCsException &cse )
    {
      SkrDebug( QStringLiteral( "coordinate not reprojectable: %1" ).arg( cse.what() ) );
      return false;
    }
    const SkrRectangle layerExtent = layer->extent();
    const double mapUnitsPerPixel = mCanvas->mapUnitsPerPixel();
    // The test for a positive scale protects the divisions below.
    if ( mapUnitsPerPixel > 0 && viewExtent.intersects( layerExtent ) )
    {
      // The click is shifted only where the layer starts inside the view. With the view's top at
      // 1000, the layer's at 900 and 2 units per pixel, the layer begins 50 pixels down, so a
      // click at y 120 becomes 70. The left edge works likewise; a layer reaching beyond these
      // edges leaves the pixel as it is.
      double xPixel = x;
      double yPixel = y;
      if ( layerExtent.yMaximum() < viewExtent.yMaximum() )
        yPixel = std::floor( y - ( viewExtent.yMaximum() - layerExtent.yMaximum() ) / mapUnitsPerPixel );
      if ( layerExtent.xMinimum() > viewExtent.xMinimum() )
        xPixel = std::floor( x - ( layerExtent.xMinimum() - viewExtent.xMinimum() ) / mapUnitsPerPixel );
      idPoint.set( xPixel, yPixel );
      attributes.insert( tr( "Feature info" ), layer->identifyAsHtml( idPoint ) );
    }
    else
    {
      res = false;
    }
  }
  else
  {
    type = tr( "Raster" );
    // The extent is tested first, so the layer is not queried for a point outside it.
    res = layer->extent().contains( idPoint ) && layer->identify( idPoint, attributes );
  }

  if ( res )
  {
    derivedAttributes.insert( tr( "(clicked coordinate)" ), idPoint.toString() );
    resultsWindow()->addFeature( layer, type, attributes, derivedAttributes );
  }
  return res;
}
