/*
 * Paints a north arrow in a corner of the map, turned by mRotationInt degrees. With automatic mode
 * on, renderNorthArrow() first has calculateNorthDirection() update that member: it transforms two
 * points of the view to longitude and latitude and passes them to rotationForBearing(). With it
 * off, the rotation set by the user or read from the project is used. Both modes share the one
 * member, so saveToProject() writes whichever value was set last.
 */
#include "skrdecorationnortharrow.h"

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <exception>

#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdecorationnortharrowdialog.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrpoint.h"
#include "skrproject.h"
#include "skrrectangle.h"

namespace
{
  const QString NORTH_ARROW_SCOPE = QStringLiteral( "NorthArrow" );
  //! Below this the north part of a bearing counts as none.
  const double NORTH_ARROW_TOLERANCE = 0.00000001;
}

SkrDecorationNorthArrow::SkrDecorationNorthArrow( QObject *parent )
  : QObject( parent )
{
  // The list index is the corner code, so this order must match the cases in renderNorthArrow()
  // and the 0 to 3 range in projectRead().
  mPlacementLabels << tr( "Bottom Left" ) << tr( "Top Left" ) << tr( "Top Right" ) << tr( "Bottom Right" );
  projectRead();
}

SkrDecorationNorthArrow::~SkrDecorationNorthArrow() = default;

QString SkrDecorationNorthArrow::arrowImagePath()
{
  return QStringLiteral( ":/images/north_arrows/default.png" );
}

void SkrDecorationNorthArrow::projectRead()
{
  SkrProject *project = SkrProject::instance();
  mRotationInt = project->readNumEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Rotation" ), 0 );
  const int placement = project->readNumEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Placement" ), 0 );
  // a corner outside the four (a hand-edited project) takes the default one
  mPlacementIndex = placement >= 0 && placement <= 3 ? placement : 0;
  mEnable = project->readBoolEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Enabled" ), false );
  mAutomatic = project->readBoolEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Automatic" ), true );
}

void SkrDecorationNorthArrow::saveToProject()
{
  SkrProject *project = SkrProject::instance();
  project->writeEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Rotation" ), mRotationInt );
  project->writeEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Placement" ), mPlacementIndex );
  project->writeEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Enabled" ), mEnable );
  project->writeEntry( NORTH_ARROW_SCOPE, QStringLiteral( "/Automatic" ), mAutomatic );
}

void SkrDecorationNorthArrow::run()
{
  SkerryApp *app = SkerryApp::instance();
  SkrDecorationNorthArrowDialog dialog( *this, app );
  if ( dialog.exec() )
  {
    saveToProject();
    if ( app && app->mapCanvas() )
      app->mapCanvas()->refresh();
  }
}

QPoint SkrDecorationNorthArrow::rotationOffset( int degrees, double cx, double cy )
{
  // The painter turns about its origin, not about the image centre c. Turning c back by the angle
  // and subtracting c gives the offset that brings the centre to c again after the turn. For 90
  // degrees and a half-size of 50 x 50 this is (0, -100): the centre then lies at (50, -50), which
  // the painter turns to (50, 50). Fractions are cut towards zero.
  const double r = degrees * M_PI / 180.0;
  const int dx = static_cast<int>( std::cos( r ) * cx + std::sin( r ) * cy - cx );
  const int dy = static_cast<int>( -std::sin( r ) * cx + std::cos( r ) * cy - cy );
  return QPoint( dx, dy );
}

void SkrDecorationNorthArrow::renderNorthArrow( QPainter *painter )
{
  if ( !mEnable || !painter || !painter->device() )
    return;

  try
  {
    const QImage image( arrowImagePath() );
    if ( image.isNull() )
    {
      painter->save();
      QFont font( QStringLiteral( "time" ), 12, 75 );
      painter->setFont( font );
      painter->setPen( Qt::black );
      painter->drawText( 10, 20, tr( "North arrow pixmap not found" ) );
      painter->restore();
      return;
    }

    // Integer division, so an odd size loses its half pixel: a width of 61 gives 30.
    const double cx = image.width() / 2;
    const double cy = image.height() / 2;

    painter->save();
    // Must come before the offset, since offset and painter rotation have to use the same angle.
    // The result can be ignored: on false, mRotationInt still holds a usable value, either the
    // previous one or 0.
    if ( mAutomatic )
      calculateNorthDirection();

    const QPoint offset = rotationOffset( mRotationInt, cx, cy );
    const int height = painter->device()->height();
    const int width = painter->device()->width();
    switch ( mPlacementIndex )
    {
      case 0: // bottom left
        painter->translate( 0, height - image.height() );
        break;
      case 1: // top left
        break;
      case 2: // top right
        painter->translate( width - image.width(), 0 );
        break;
      case 3: // bottom right
        painter->translate( width - image.width(), height - image.height() );
        break;
      default:
        break;
    }
    // Rotating after the translation keeps the move to the corner along the device's own axes; the
    // other way round, the arrow would shift along turned ones.
    painter->rotate( mRotationInt );
    painter->setRenderHint( QPainter::SmoothPixmapTransform );
    painter->drawImage( offset, image );
    painter->restore();
  }
  catch ( const std::exception &e )
  {
    SkrDebug( QStringLiteral( "North arrow not drawn: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
}

int SkrDecorationNorthArrow::rotationForBearing( const SkrPoint &from, const SkrPoint &to, bool *ok )
{
  SkrPoint p1 = from;
  SkrPoint p2 = to;
  // Works on copies in radians, as the trigonometric functions need; the caller's points stay in
  // degrees.
  p1.multiply( M_PI / 180.0 );
  p2.multiply( M_PI / 180.0 );

  // initial great-circle bearing from p1 to p2
  const double east = std::sin( p2.x() - p1.x() ) * std::cos( p2.y() );
  const double north = std::cos( p1.y() ) * std::sin( p2.y() ) - std::sin( p1.y() ) * std::cos( p2.y() ) * std::cos( p2.x() - p1.x() );

  bool found = true;
  double angle = 0;
  // Picks the quadrant from the signs of both parts, because atan() alone covers only half a turn.
  // The tolerance keeps a north part near zero out of the division.
  if ( east > 0 )
  {
    if ( north > NORTH_ARROW_TOLERANCE )
      angle = std::atan( east / north );
    else if ( north < -NORTH_ARROW_TOLERANCE )
      angle = M_PI - std::atan( -east / north );
    else
      angle = M_PI / 2;
  }
  else if ( east < 0 )
  {
    if ( north > NORTH_ARROW_TOLERANCE )
      angle = -std::atan( -east / north );
    else if ( north < -NORTH_ARROW_TOLERANCE )
      angle = std::atan( east / north ) - M_PI;
    else
      angle = 1.5 * M_PI;
  }
  else
  {
    // also values that are not numbers
    if ( north > NORTH_ARROW_TOLERANCE )
      angle = 0;
    else if ( north < -NORTH_ARROW_TOLERANCE )
      angle = M_PI;
    else
      found = false; // the two points coincide
  }
  if ( ok )
    *ok = found;
  // The arrow turns against the bearing: if up points east (90 degrees), north is to the left and
  // the result is 270. Negative angles are folded by fmod(), so -45 gives 405 and then 45.
  // Rounding comes last, so a bearing of 0.2 gives 359.8 and returns 360, the same turn as 0.
  // Coinciding points return 0.
  return static_cast<int>( std::floor( std::fmod( 360.0 - angle * 180.0 / M_PI, 360.0 ) + 0.5 ) );
}

bool SkrDecorationNorthArrow::calculateNorthDirection()
{
  SkerryApp *app = SkerryApp::instance();
  SkrMapCanvas *canvas = app ? app->mapCanvas() : nullptr;
  if ( !canvas || canvas->layerCount() == 0 )
    return false;

  const SkrCoordinateReferenceSystem outputCrs = canvas->mapRenderer()->destinationCrs();
  if ( !outputCrs.isValid() || outputCrs.geographicFlag() )
  {
    // In a geographic CRS up already is north, so no transform is needed.
    mRotationInt = 0;
    return false;
  }

  try
  {
    SkrCoordinateReferenceSystem wgs84;
    wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
    // longitude first, latitude second, whatever order the authority gives the axes
    SkrCoordinateTransform transform( outputCrs, wgs84 );

    const SkrRectangle extent = canvas->extent();
    SkrPoint p1( extent.center() );
    // A quarter of the height above the centre stays inside the view: for y from 0 to 1000 the
    // points lie at 500 and 750.
    SkrPoint p2( p1.x(), p1.y() + extent.height() * 0.25 );
    p1 = transform.transform( p1 );
    p2 = transform.transform( p2 );

    bool ok = false;
    // Reached only when both transforms succeed, so a failing one keeps the last rotation. If the
    // points coincide, ok is false and the rotation becomes 0.
    mRotationInt = rotationForBearing( p1, p2, &ok );
    return ok;
  }
  catch ( SkrCsException &e )
  {
    Q_UNUSED( e )
    SkrDebug( QStringLiteral( "North Arrow: Transformation error, quitting" ) );
    return false;
  }
  catch ( const std::exception &e )
  {
    SkrDebug( QStringLiteral( "North Arrow: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
    return false;
  }
}
