/*
 * Draws a scale bar in a corner of the map image and keeps its settings in the project. layout()
 * does the arithmetic without touching a painter: it turns the preferred length into pixels, fits
 * it to the device width, rounds it and picks a unit. renderScaleBar() calls it with the canvas
 * values, places the result and paints lines and texts. projectRead() and saveToProject() must use
 * the same keys, and run() saves and refreshes once its dialog has been accepted. The placement
 * and style codes are shared by the label lists, the project entries and the switches in
 * renderScaleBar().
 */
#include "skrdecorationscalebar.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <exception>

#include "skerry.h"
#include "skerryapp.h"
#include "skrdecorationscalebardialog.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrproject.h"

const int SkrDecorationScaleBar::MAXIMUM_PREFERRED_SIZE = 999999999;

namespace
{
  const QString SCALE_BAR_SCOPE = QStringLiteral( "ScaleBar" );
  //! Height of the bar, pixels.
  const int SCALE_BAR_HEIGHT = 8;
  //! Gap between the bar's end and the unit text, pixels.
  const int SCALE_BAR_TEXT_GAP = 3;
  //! Distance of the bar from the map's edges, pixels.
  const int SCALE_BAR_MARGIN = 20;
  //! Width of the white halo around the texts, pixels.
  const int SCALE_BAR_HALO = 1;

  //! Draws \a text with its baseline at \a x, \a y in black with a white halo.
  void scaleBarText( QPainter *painter, double x, double y, const QString &text )
  {
    // The white copies go first, shifted by -1, 0 and 1 in both directions (nine drawings), so
    // that the black text on top keeps a rim of one pixel.
    painter->setPen( Qt::white );
    for ( int i = -SCALE_BAR_HALO; i <= SCALE_BAR_HALO; ++i )
      for ( int j = -SCALE_BAR_HALO; j <= SCALE_BAR_HALO; ++j )
        painter->drawText( static_cast<int>( i + x ), static_cast<int>( j + y ), text );
    painter->setPen( Qt::black );
    painter->drawText( static_cast<int>( x ), static_cast<int>( y ), text );
  }
}

SkrDecorationScaleBar::SkrDecorationScaleBar( QObject *parent )
  : QObject( parent )
{
  // A label's position in its list is the code stored in the project and tested in
  // renderScaleBar(), so reordering the labels would change the meaning of saved projects.
  mPlacementLabels << tr( "Bottom Left" ) << tr( "Top Left" ) << tr( "Top Right" ) << tr( "Bottom Right" );
  mStyleLabels << tr( "Tick Down" ) << tr( "Tick Up" ) << tr( "Bar" ) << tr( "Box" );
  projectRead();
}

SkrDecorationScaleBar::~SkrDecorationScaleBar() = default;

void SkrDecorationScaleBar::setColor( const QColor &color )
{
  // The colour is made opaque because the project stores only red, green and blue; a translucent
  // one would otherwise change after saving and reading.
  mColor = color.isValid() ? color : QColor( Qt::black );
  mColor.setAlpha( 255 );
}

void SkrDecorationScaleBar::projectRead()
{
  SkrProject *project = SkrProject::instance();
  mPreferredSize = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/PreferredSize" ), 30 );
  mStyleIndex = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Style" ), 0 );
  const int placement = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Placement" ), 2 );
  // a corner outside the four (a hand-edited project) takes the default one
  mPlacementIndex = placement >= 0 && placement <= 3 ? placement : 2;
  mEnabled = project->readBoolEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Enabled" ), false );
  mSnapping = project->readBoolEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Snapping" ), true );
  const int red = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorRedPart" ), 0 );
  const int green = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorGreenPart" ), 0 );
  const int blue = project->readNumEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorBluePart" ), 0 );
  // QColor becomes invalid when a component is outside 0 to 255, so a stored 300 is read as 255
  // and -5 as 0.
  mColor = QColor( qBound( 0, red, 255 ), qBound( 0, green, 255 ), qBound( 0, blue, 255 ), 255 );
}

void SkrDecorationScaleBar::saveToProject()
{
  SkrProject *project = SkrProject::instance();
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Placement" ), mPlacementIndex );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/PreferredSize" ), mPreferredSize );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Snapping" ), mSnapping );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Enabled" ), mEnabled );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/Style" ), mStyleIndex );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorRedPart" ), mColor.red() );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorGreenPart" ), mColor.green() );
  project->writeEntry( SCALE_BAR_SCOPE, QStringLiteral( "/ColorBluePart" ), mColor.blue() );
}

void SkrDecorationScaleBar::run()
{
  SkerryApp *app = SkerryApp::instance();
  const int units = app && app->mapCanvas() ? static_cast<int>( app->mapCanvas()->mapUnits() ) : static_cast<int>( Skerry::UnknownUnit );
  SkrDecorationScaleBarDialog dialog( *this, units, app );
  if ( dialog.exec() )
  {
    saveToProject();
    if ( app && app->mapCanvas() )
      app->mapCanvas()->refresh();
  }
}

SkrDecorationScaleBar::Layout SkrDecorationScaleBar::layout( int deviceWidth, double mapUnitsPerPixel, int mapUnits, int preferredSize, bool snapping )
{
  // The result starts as not valid, and the early returns hand it back like that. The test for a
  // positive scale is negated so that NaN fails it too.
  Layout result;
  // a map too narrow for a bar of a whole pixel shows none
  if ( deviceWidth < 4 || !( mapUnitsPerPixel > 0 ) || !std::isfinite( mapUnitsPerPixel ) )
    return result;

  double size = preferredSize;
  double pixels = size / mapUnitsPerPixel;
  // A bar under 30 pixels is replaced by a quarter of the map width: a preferred 30 units at 10
  // units per pixel gives 3 pixels, so a 400 pixel map gets 100 pixels, or 1000 units. The width
  // check above makes this quarter at least one pixel.
  if ( pixels < 30 )
  {
    pixels = deviceWidth / 4;
    size = pixels * mapUnitsPerPixel;
  }
  // Too long a bar is divided by three until it fits a third of the map: 5000 units at 10 per
  // pixel are 500 pixels, and a 900 pixel map brings them to 166.7, or about 1667 units.
  while ( deviceWidth / 3 < pixels )
    pixels = pixels / 3;
  size = pixels * mapUnitsPerPixel;
  if ( !( size > 0 ) || !std::isfinite( size ) )
    return result;

  const double magnitude = std::floor( std::log10( size ) );
  if ( snapping )
  {
    const double scaler = std::pow( 10.0, magnitude );
    // Rounds to one significant digit: 1667 has magnitude 3, so 1.667 becomes 2 and the bar 2000
    // units, 200 pixels at 10 per pixel. The pixels have to be derived again, and since this
    // follows the limit the bar may end up longer than a third of the map.
    size = std::floor( size / scaler + 0.5 ) * scaler;
    pixels = size / mapUnitsPerPixel;
  }

  switch ( mapUnits )
  {
    // Metric units differ by powers of ten, so only the number changes and the pixels stay: 2000
    // becomes 2 km, 0.05 becomes 5 cm. Exactly 1000 stays in metres.
    case Skerry::Meters:
      if ( size > 1000.0 )
      {
        result.unitLabel = tr( " km" );
        size = size / 1000;
      }
      else if ( size < 0.01 )
      {
        result.unitLabel = tr( " mm" );
        size = size * 1000;
      }
      else if ( size < 0.1 )
      {
        result.unitLabel = tr( " cm" );
        size = size * 100;
      }
      else
      {
        result.unitLabel = tr( " m" );
      }
      break;
    case Skerry::Feet:
      if ( size > 5280.0 )
      {
        // rounded to whole miles of 5000 feet, and the bar stretched to real miles
        result.unitLabel = tr( " miles" );
        // 10000 feet give the label 2, and the pixels grow by 5280 / 5000 to cover the 10560 feet
        // of two real miles.
        size = size / 5000;
        pixels = pixels * 5280 / 5000;
      }
      else if ( size == 5280.0 )
      {
        result.unitLabel = tr( " mile" );
        size = size / 5000;
        pixels = pixels * 5280 / 5000;
      }
      else if ( size < 1 )
      {
        result.unitLabel = tr( " inches" );
        // Counts ten inches to the foot to keep round numbers: 0.5 feet shows as 5 inches, and the
        // bar shrinks by 10 / 12 to the length of 5 real inches.
        size = size * 10;
        pixels = pixels * 10 / 12;
      }
      else if ( size == 1.0 )
      {
        result.unitLabel = tr( " foot" );
      }
      else
      {
        result.unitLabel = tr( " feet" );
      }
      break;
    case Skerry::Degrees:
      result.unitLabel = size == 1.0 ? tr( " degree" ) : tr( " degrees" );
      break;
    case Skerry::UnknownUnit:
      result.unitLabel = tr( " unknown" );
      SkrDebug( QStringLiteral( "Error: not picked up map units - actual value = %1" ).arg( mapUnits ) );
      break;
    default:
      SkrDebug( QStringLiteral( "Error: not picked up map units - actual value = %1" ).arg( mapUnits ) );
      break;
  }

  result.pixels = pixels;
  result.size = size;
  // Rounding down can leave less than a pixel: 1 pixel at 1.4 units per pixel becomes 1 unit, or
  // 0.71 pixels, and no bar is drawn.
  result.valid = pixels >= 1;
  return result;
}

void SkrDecorationScaleBar::renderScaleBar( QPainter *painter )
{
  SkerryApp *app = SkerryApp::instance();
  SkrMapCanvas *canvas = app ? app->mapCanvas() : nullptr;
  if ( !mEnabled || !painter || !painter->device() || !canvas )
    return;

  try
  {
    const int height = painter->device()->height();
    const int width = painter->device()->width();
    const double mupp = std::abs( canvas->mapUnitsPerPixel() );
    if ( canvas->layerCount() == 0 || width == 0 || height == 0 || mupp == 0 )
      return;

    const Layout bar = layout( width, mupp, static_cast<int>( canvas->mapUnits() ), mPreferredSize, mSnapping );
    if ( !bar.valid )
      return;

    // The painter belongs to the caller, so the font, pen and brush changes are undone by
    // restore() at the end; the returns above come before this save().
    painter->save();
    const QFont font( QStringLiteral( "helvetica" ), 10 );
    painter->setFont( font );
    const QFontMetricsF metrics( font, painter->device() );

    const QString lengthLabel = QLocale().toString( bar.size, 'g', 6 );
    const double total = bar.pixels + metrics.horizontalAdvance( bar.unitLabel );

    int x = SCALE_BAR_MARGIN;
    int y = SCALE_BAR_MARGIN;
    switch ( mPlacementIndex )
    {
      case 0: // bottom left
        y = height - SCALE_BAR_MARGIN;
        break;
      case 1: // top left
        break;
      case 2: // top right
        // The unit text stands right of the bar, so its width counts too: with a total of 220 on
        // an 800 pixel map the bar starts at 560.
        x = width - static_cast<int>( total ) - SCALE_BAR_MARGIN;
        break;
      case 3: // bottom right
        x = width - static_cast<int>( total ) - SCALE_BAR_MARGIN;
        y = height - SCALE_BAR_MARGIN;
        break;
      default:
        SkrDebug( QStringLiteral( "Unable to determine where to put scale bar so defaulting to top left" ) );
        break;
    }

    QPen foreground( QBrush( mColor ), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin );
    // Two pixels wider than the foreground; drawn first along the same points, it leaves a white
    // rim of one pixel on each side.
    QPen background( QBrush( Qt::white ), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin );
    const int b = static_cast<int>( bar.pixels );
    const int h = SCALE_BAR_HEIGHT;

    switch ( mStyleIndex )
    {
      case 0: // tick down
      {
        const QPolygon line( QVector<QPoint> { QPoint( x, y + h ), QPoint( x, y ), QPoint( x + b, y ), QPoint( x + b, y + h ) } );
        painter->setPen( background );
        painter->drawPolyline( line );
        painter->setPen( foreground );
        painter->drawPolyline( line );
        break;
      }
      case 1: // tick up
      {
        const QPolygon line( QVector<QPoint> { QPoint( x, y ), QPoint( x, y + h ), QPoint( x + b, y + h ), QPoint( x + b, y ) } );
        painter->setPen( background );
        painter->drawPolyline( line );
        painter->setPen( foreground );
        painter->drawPolyline( line );
        break;
      }
      case 2: // bar
      {
        painter->setPen( background );
        painter->drawLine( x, y + h / 2, x + b, y + h / 2 );
        painter->setPen( foreground );
        painter->drawLine( x, y + h / 2, x + b, y + h / 2 );
        break;
      }
      case 3: // box: the left half filled
      {
        background.setJoinStyle( Qt::MiterJoin );
        foreground.setJoinStyle( Qt::MiterJoin );
        const QPolygon outline( QVector<QPoint> { QPoint( x, y ), QPoint( x + b, y ), QPoint( x + b, y + h ), QPoint( x, y + h ), QPoint( x, y ) } );
        painter->setPen( background );
        painter->setBrush( Qt::NoBrush );
        painter->drawPolygon( outline, Qt::OddEvenFill );
        const int middle = x + b / 2;
        const QPolygon left( QVector<QPoint> { QPoint( x, y ), QPoint( middle, y ), QPoint( middle, y + h ), QPoint( x, y + h ), QPoint( x, y ) } );
        const QPolygon right( QVector<QPoint> { QPoint( middle, y ), QPoint( x + b, y ), QPoint( x + b, y + h ), QPoint( middle, y + h ), QPoint( middle, y ) } );
        painter->setPen( foreground );
        painter->setBrush( QBrush( mColor, Qt::SolidPattern ) );
        painter->drawPolygon( left, Qt::OddEvenFill );
        painter->setBrush( Qt::NoBrush );
        painter->drawPolygon( right, Qt::OddEvenFill );
        break;
      }
      default:
        SkrDebug( QStringLiteral( "Unknown style" ) );
        break;
    }

    const double fontHeight = metrics.height();
    const QString zero = QStringLiteral( "0" );
    // Both numbers are centred on their end of the bar by taking off half their width, and sit a
    // quarter of the font height above it.
    scaleBarText( painter, x - metrics.horizontalAdvance( zero ) / 2, y - fontHeight / 4, zero );
    scaleBarText( painter, ( x + b ) - metrics.horizontalAdvance( lengthLabel ) / 2, y - fontHeight / 4, lengthLabel );
    scaleBarText( painter, x + b + SCALE_BAR_TEXT_GAP, y + h, bar.unitLabel );
    painter->restore();
  }
  catch ( const std::exception &e )
  {
    SkrDebug( QStringLiteral( "Scale bar not drawn: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
}
