/*
 * Turns a label around its anchor while the mouse is dragged and stores the angle in the feature's
 * rotation attribute. A press picks the label, fixes mPivot and reads the present angle; each move
 * adds the change of the mouse's direction to mRotation, and the release writes the result in one
 * edit command. mRotationAtPress is the reference for both the preview and the test for a change.
 * A press that fails before the bands are built leaves nothing for the later events to act on.
 */
#include "skrmaptoolrotatelabel.h"

#include <QMouseEvent>

#include <cmath>

#include "skerryapp.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrpointrotationitem.h"
#include "skrrubberband.h"
#include "skrvectorlayer.h"

SkrMapToolRotateLabel::SkrMapToolRotateLabel( SkrMapCanvas *canvas )
  : SkrMapToolLabel( canvas )
{
}

SkrMapToolRotateLabel::~SkrMapToolRotateLabel()
{
  removeRotationItems();
}

// Null after each delete, so that release, deactivate, clearDrawings and the destructor can call
// this one after another.
void SkrMapToolRotateLabel::removeRotationItems()
{
  delete mRotationMarker;
  mRotationMarker = nullptr;
  delete mPreviewBand;
  mPreviewBand = nullptr;
}

void SkrMapToolRotateLabel::clearDrawings()
{
  removeRotationItems();
  SkrMapToolLabel::clearDrawings();
}

void SkrMapToolRotateLabel::deactivate()
{
  removeRotationItems();
  SkrMapToolLabel::deactivate();
}

bool SkrMapToolRotateLabel::findLabelRotationField( const SkrMapLayer *layer, int &rotationCol ) const
{
  const SkrVectorLayer *vlayer = qobject_cast<const SkrVectorLayer *>( layer );
  if ( !vlayer || !vlayer->isEditable() )
    return false;
  const QVariant v = vlayer->customProperty( SkrPalLayerSettings::dataDefinedKey( SkrPalLayerSettings::PropRotation ) );
  if ( !v.isValid() )
    return false;
  bool ok = false;
  rotationCol = v.toString().trimmed().toInt( &ok );
  return ok;
}

// The cast cuts toward zero, so adding 0.5 rounds angles from 0 up: 52 gives 3.97, cut to 3, so
// 45; 53 gives 4.03, so 60. From 352.5 the result is 360, not 0.
int SkrMapToolRotateLabel::snapTo15Degrees( double angle )
{
  return static_cast<int>( angle / 15 + 0.5 ) * 15;
}

// For example 90 becomes 270 and -90 becomes 90.
double SkrMapToolRotateLabel::toCounterClockwiseDegrees( double azimuth )
{
  return azimuth > 0 ? 360 - azimuth : -azimuth;
}

SkrPoint SkrMapToolRotateLabel::rotatePoint( const SkrPoint &p, const SkrPoint &center, double degrees )
{
  const double a = degrees / 180 * 3.141592653589793;
  const double dx = p.x() - center.x();
  const double dy = p.y() - center.y();
  return SkrPoint( center.x() + dx * std::cos( a ) - dy * std::sin( a ), center.y() + dx * std::sin( a ) + dy * std::cos( a ) );
}

// A true result with rotationSuccess false means that the label can be turned but has no angle
// yet; the press handler then starts from 0.
bool SkrMapToolRotateLabel::readDataDefinedRotation( SkrVectorLayer *layer, SkrFeatureId featureId, double &rotation, bool &rotationSuccess )
{
  rotationSuccess = false;
  if ( !layer )
    return false;
  int rotationCol = -1;
  if ( !findLabelRotationField( layer, rotationCol ) )
    return false;
  SkrFeature f;
  if ( !layer->featureAtId( featureId, f, false, true ) )
    return false;
  double x = 0, y = 0;
  bool xOk = false, yOk = false;
  int xCol = -1, yCol = -1;
  if ( !readDataDefinedPosition( layer, featureId, x, xOk, y, yOk, xCol, yCol ) || !xOk || !yOk )
    return false;
  const QVariant value = f.attribute( rotationCol );
  rotation = value.toDouble( &rotationSuccess );
  rotationSuccess = rotationSuccess && !value.isNull();
  return true;
}

void SkrMapToolRotateLabel::canvasPressEvent( QMouseEvent *e )
{
  removeRubberBands();
  if ( !pickLabel( e, mCurrentLabel ) )
    return;
  SkrVectorLayer *vlayer = labelLayer();
  if ( !vlayer )
    return;
  if ( !labelAnchorPoint( mPivot ) )
    return;
  int rotationCol = -1;
  if ( !findLabelRotationField( vlayer, rotationCol ) )
    return;
  mMouseAzimuth = toCounterClockwiseDegrees( mPivot.azimuth( toMapCoordinates( e->pos() ) ) );
  bool valid = false;
  if ( !readDataDefinedRotation( vlayer, mCurrentLabel.featureId, mRotation, valid ) )
    return;
  if ( !valid )
    mRotation = 0;
  mRotationAtPress = mRotation;

  buildRubberBands();
  createPreviewBand();

  delete mRotationMarker;
  mRotationMarker = new SkrPointRotationItem( mCanvas );
  mRotationMarker->setCounterClockwise( 1 );
  mRotationMarker->setSymbolWithArrow( SkerryApp::themePixmap( QStringLiteral( "mActionRotatePointSymbols.png" ) ).toImage() );
  mRotationMarker->placeAtPoint( mPivot );
  mRotationMarker->setRotationDegrees( static_cast<int>( mRotation ) );
}

SkrRubberBand *SkrMapToolRotateLabel::createPreviewBand()
{
  delete mPreviewBand;
  mPreviewBand = nullptr;
  if ( mCurrentLabel.cornerPoints.isEmpty() || !mCanvas )
    return nullptr;
  mPreviewBand = new SkrRubberBand( mCanvas, false );
  mPreviewBand->setColor( Qt::blue );
  mPreviewBand->setWidth( 3 );
  showPreviewRotation( mRotation - mRotationAtPress );
  return mPreviewBand;
}

void SkrMapToolRotateLabel::showPreviewRotation( double angle )
{
  if ( !mPreviewBand )
    return;
  mPreviewBand->reset( false );
  const QVector<SkrPoint> &corners = mCurrentLabel.cornerPoints;
  if ( corners.isEmpty() )
    return;
  for ( const SkrPoint &corner : corners )
    mPreviewBand->addPoint( rotatePoint( corner, mPivot, angle ) );
  // The first corner again closes the outline.
  mPreviewBand->addPoint( rotatePoint( corners.first(), mPivot, angle ) );
  mPreviewBand->show();
}

void SkrMapToolRotateLabel::canvasMoveEvent( QMouseEvent *e )
{
  if ( !mLabelBand )
    return;
  const double azimuth = toCounterClockwiseDegrees( mPivot.azimuth( toMapCoordinates( e->pos() ) ) );
  // Takes the short way round: from 350 to 10 the difference is -340, which becomes 20, so
  // crossing zero does not spin the label back.
  double diff = azimuth - mMouseAzimuth;
  if ( diff > 180 )
    diff -= 360;
  else if ( diff < -180 )
    diff += 360;
  mRotation += diff;
  // Keeps the angle from 0 to below 360: 370 becomes 10 and -10 becomes 350.
  mRotation -= 360 * std::trunc( mRotation / 360 );
  if ( mRotation < 0 )
    mRotation += 360;
  mMouseAzimuth = azimuth - 360 * std::trunc( azimuth / 360 );

  double shown = 0;
  if ( e->modifiers() & Qt::ControlModifier )
  {
    shown = snapTo15Degrees( mRotation );
    mSnapTo15 = true;
  }
  else
  {
    shown = std::trunc( mRotation );
    mSnapTo15 = false;
  }
  if ( mRotationMarker )
  {
    mRotationMarker->setRotationDegrees( static_cast<int>( shown ) );
    // The corners are those of the press, so they are turned only by the change since then.
    showPreviewRotation( shown - mRotationAtPress );
    mRotationMarker->update();
  }
}

void SkrMapToolRotateLabel::canvasReleaseEvent( QMouseEvent *e )
{
  Q_UNUSED( e )
  if ( !mLabelBand || !mCanvas )
    return;
  removeRubberBands();
  removeRotationItems();

  SkrVectorLayer *vlayer = labelLayer();
  int rotationCol = -1;
  if ( !vlayer || !findLabelRotationField( vlayer, rotationCol ) )
    return;
  // Without the snap the full angle is stored, although the marker shows whole degrees.
  const double rotation = mSnapTo15 ? snapTo15Degrees( mRotation ) : mRotation;
  if ( rotation == mRotationAtPress )
    return;
  vlayer->beginEditCommand( tr( "Label rotated" ) );
  if ( !vlayer->changeAttributeValue( mCurrentLabel.featureId, rotationCol, rotation, true ) )
  {
    vlayer->destroyEditCommand();
    return;
  }
  vlayer->endEditCommand();
  mCanvas->refresh();
}
