/*
 * Builds the list of point markers and draws a marker, found by its name, into an image or a
 * picture. The list is made with the singleton and again on refresh; a mutex guards it because
 * several threads may read it. Drawing does not consult the list: the image and picture calls
 * bring size and opacity into range, then hand over to one routine that chooses the SVG or the
 * built-in path by the name's prefix and falls back to a circle. Shapes are drawn around the
 * painter's origin, so any translation has to be set before.
 */
#include "skrmarkercatalogue.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrsvgmarkersymbollayerv2.h"

namespace
{
  const QString MARKER_HARD_PREFIX = QStringLiteral( "hard:" );
  const QString MARKER_SVG_PREFIX = QStringLiteral( "svg:" );

  //! A regular polygon of \a n corners on a circle of radius \a r, the first at the top.
  QPolygonF markerRegularPolygon( int n, double r, double startDegrees = -90 )
  {
    // Corners run clockwise on the screen, since y grows downwards. For n = 4 the angles are -90,
    // 0, 90 and 180 degrees, which puts the diamond's corners at the top, right, bottom and left.
    QPolygonF poly;
    for ( int i = 0; i < n; ++i )
    {
      const double a = ( startDegrees + 360.0 * i / n ) * M_PI / 180.0;
      poly << QPointF( r * std::cos( a ), r * std::sin( a ) );
    }
    return poly;
  }

  //! A star of \a n points, outer radius \a r and inner radius \a inner.
  QPolygonF markerStarPolygon( int n, double r, double inner )
  {
    QPolygonF poly;
    // Outer and inner corners alternate, 180 / n degrees apart. With n = 5 there are ten corners:
    // i = 0 at -90 degrees on the outer radius, i = 1 at -54 on the inner one, and so on.
    for ( int i = 0; i < 2 * n; ++i )
    {
      const double a = ( -90 + 180.0 * i / n ) * M_PI / 180.0;
      const double radius = i % 2 == 0 ? r : inner;
      poly << QPointF( radius * std::cos( a ), radius * std::sin( a ) );
    }
    return poly;
  }
}

SkrMarkerCatalogue::SkrMarkerCatalogue()
{
  scan();
}

SkrMarkerCatalogue::~SkrMarkerCatalogue() = default;

SkrMarkerCatalogue *SkrMarkerCatalogue::instance()
{
  // A static local is initialised once even when several threads arrive together. The first call
  // pays for the directory scan in the constructor.
  static SkrMarkerCatalogue *sInstance = []()
  {
    SkrMarkerCatalogue *catalogue = new SkrMarkerCatalogue();
    // Its slots and signals belong to the GUI thread, whoever asked first.
    if ( QCoreApplication::instance() )
      catalogue->moveToThread( QCoreApplication::instance()->thread() );
    return catalogue;
  }();
  return sInstance;
}

// These names must match the branches of drawHardMarker(). A name listed only here would be drawn
// as a circle with a warning; one known only there would fail contains(), so a feature's symbol
// field could not choose it.
QStringList SkrMarkerCatalogue::hardMarkerNames()
{
  return QStringList() << QStringLiteral( "circle" ) << QStringLiteral( "rectangle" ) << QStringLiteral( "diamond" )
         << QStringLiteral( "pentagon" ) << QStringLiteral( "cross" ) << QStringLiteral( "cross2" )
         << QStringLiteral( "triangle" ) << QStringLiteral( "equilateral_triangle" ) << QStringLiteral( "star" )
         << QStringLiteral( "regular_star" ) << QStringLiteral( "arrow" ) << QStringLiteral( "filled_arrowhead" )
         << QStringLiteral( "line" );
}

// The new list is put together in local variables and the mutex is taken only to store it, so
// readers do not wait while the directories are searched.
void SkrMarkerCatalogue::scan()
{
  QStringList list;
  const QStringList hard = hardMarkerNames();
  for ( const QString &name : hard )
    list << MARKER_HARD_PREFIX + name;

  QStringList svgs;
  const QStringList dirs = SkrApplication::svgPaths();
  for ( const QString &dirPath : dirs )
  {
    if ( !QFileInfo( dirPath ).isDir() )
      continue;
    QDirIterator it( dirPath, QStringList() << QStringLiteral( "*.svg" ) << QStringLiteral( "*.SVG" ), QDir::Files,
                     QDirIterator::Subdirectories | QDirIterator::FollowSymlinks );
    while ( it.hasNext() )
      svgs << MARKER_SVG_PREFIX + QFileInfo( it.next() ).absoluteFilePath();
  }
  // One search directory may lie inside another, which finds the same file twice. Sorting the
  // images on their own keeps the built-in shapes at the head of the list, in their own order.
  svgs.removeDuplicates();
  svgs.sort();
  list << svgs;

  QMutexLocker locker( &mMutex );
  mList = list;
}

QStringList SkrMarkerCatalogue::list()
{
  QMutexLocker locker( &mMutex );
  return mList;
}

bool SkrMarkerCatalogue::contains( const QString &fullName )
{
  QMutexLocker locker( &mMutex );
  return mList.contains( fullName );
}

void SkrMarkerCatalogue::refreshList()
{
  // scan() has released the mutex before the signal goes out, so a directly connected slot can
  // call list() without a deadlock.
  scan();
  emit markersRefreshed();
}

QImage SkrMarkerCatalogue::imageMarker( const QString &fullName, double size, const QPen &pen, const QBrush &brush, double opacity,
                                        const SkrPicturePlace &place )
{
  if ( !std::isfinite( size ) || size < 0 )
    size = 0;
  // Room for the shape, its outline and the antialiased edge, kept odd so the centre is a pixel's.
  const double penWidth = pen.style() == Qt::NoPen ? 0 : std::max( 1.0, pen.widthF() );
  // With size 10 and a pen of 2 this gives 12 + 2 = 14, made odd as 15; the origin then lies at
  // 7.5, the middle of a pixel. The limit of 2049 is odd itself, so the last step does not exceed
  // it; a marker larger than that is cut off at the image's edge.
  int side = static_cast<int>( std::ceil( size + penWidth ) ) + 2;
  side = std::min( side, 2049 );
  if ( side % 2 == 0 )
    ++side;
  QImage image( side, side, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  QPainter p( &image );
  p.setRenderHint( QPainter::Antialiasing );
  p.setOpacity( std::isfinite( opacity ) ? std::min( 1.0, std::max( 0.0, opacity ) ) : 1.0 );
  p.translate( side / 2.0, side / 2.0 );
  drawMarker( &p, fullName, size, pen, brush, place );
  p.end();
  return image;
}

QPicture SkrMarkerCatalogue::pictureMarker( const QString &fullName, double size, const QPen &pen, const QBrush &brush, double opacity,
    const SkrPicturePlace &place )
{
  if ( !std::isfinite( size ) || size < 0 )
    size = 0;
  QPicture picture;
  QPainter p( &picture );
  p.setRenderHint( QPainter::Antialiasing );
  p.setOpacity( std::isfinite( opacity ) ? std::min( 1.0, std::max( 0.0, opacity ) ) : 1.0 );
  drawMarker( &p, fullName, size, pen, brush, place );
  p.end();
  return picture;
}

void SkrMarkerCatalogue::drawMarker( QPainter *p, const QString &fullName, double size, const QPen &pen, const QBrush &brush, const SkrPicturePlace &place )
{
  p->setPen( pen );
  p->setBrush( brush );
  if ( fullName.startsWith( MARKER_SVG_PREFIX ) )
  {
    QString error;
    if ( svgMarker( p, fullName, size, &error, place ) )
      return;
    SkrLogger::warningOnce( QStringLiteral( "The SVG marker %1 could not be read: drawn as a circle (%2)" ).arg( fullName.mid( MARKER_SVG_PREFIX.length() ), error ) );
  }
  else if ( fullName.startsWith( MARKER_HARD_PREFIX ) )
  {
    if ( drawHardMarker( p, fullName.mid( MARKER_HARD_PREFIX.length() ), size ) )
      return;
    SkrLogger::warningOnce( QStringLiteral( "Unknown marker %1: drawn as a circle" ).arg( fullName ) );
  }
  else if ( !fullName.isEmpty() )
  {
    SkrLogger::warningOnce( QStringLiteral( "Unknown marker %1: drawn as a circle" ).arg( fullName ) );
  }
  // Whatever drew nothing above ends here: an unreadable SVG, an unknown name or an empty one, the
  // last without a warning.
  drawHardMarker( p, QStringLiteral( "circle" ), size );
}

bool SkrMarkerCatalogue::drawHardMarker( QPainter *p, const QString &name, double size )
{
  const double r = size / 2.0;
  if ( name == QLatin1String( "circle" ) )
    p->drawEllipse( QPointF( 0, 0 ), r, r );
  else if ( name == QLatin1String( "rectangle" ) )
    p->drawRect( QRectF( -r, -r, size, size ) );
  else if ( name == QLatin1String( "diamond" ) )
    p->drawPolygon( markerRegularPolygon( 4, r ) );
  else if ( name == QLatin1String( "pentagon" ) )
    p->drawPolygon( markerRegularPolygon( 5, r ) );
  else if ( name == QLatin1String( "cross" ) )
  {
    p->drawLine( QPointF( -r, 0 ), QPointF( r, 0 ) );
    p->drawLine( QPointF( 0, -r ), QPointF( 0, r ) );
  }
  else if ( name == QLatin1String( "cross2" ) )
  {
    p->drawLine( QPointF( -r, -r ), QPointF( r, r ) );
    p->drawLine( QPointF( -r, r ), QPointF( r, -r ) );
  }
  else if ( name == QLatin1String( "triangle" ) )
    p->drawPolygon( QPolygonF() << QPointF( -r, r ) << QPointF( r, r ) << QPointF( 0, -r ) );
  else if ( name == QLatin1String( "equilateral_triangle" ) )
    p->drawPolygon( markerRegularPolygon( 3, r ) );
  else if ( name == QLatin1String( "star" ) )
    p->drawPolygon( markerStarPolygon( 5, r, r * 0.4 ) );
  else if ( name == QLatin1String( "regular_star" ) )
    p->drawPolygon( markerStarPolygon( 5, r, r * 0.38196601125 ) );
  else if ( name == QLatin1String( "arrow" ) )
  {
    // pointing up, as a marker with no rotation does
    p->drawPolygon( QPolygonF() << QPointF( 0, -r ) << QPointF( r, 0 ) << QPointF( r / 2, 0 ) << QPointF( r / 2, r )
                    << QPointF( -r / 2, r ) << QPointF( -r / 2, 0 ) << QPointF( -r, 0 ) );
  }
  else if ( name == QLatin1String( "filled_arrowhead" ) )
    p->drawPolygon( QPolygonF() << QPointF( 0, -r ) << QPointF( r, r ) << QPointF( -r, r ) );
  else if ( name == QLatin1String( "line" ) )
    p->drawLine( QPointF( 0, -r ), QPointF( 0, r ) );
  else
    return false;
  return true;
}

bool SkrMarkerCatalogue::svgMarker( QPainter *painter, const QString &name, double size, QString *error, const SkrPicturePlace &place )
{
  if ( !painter )
    return false;
  const QString path = name.startsWith( MARKER_SVG_PREFIX ) ? name.mid( MARKER_SVG_PREFIX.length() ) : name;
  QSvgRenderer renderer;
  if ( !SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, path, error, place ) )
    return false;
  // The file has been read, so this counts as drawn; false would make drawMarker() report an
  // unreadable image.
  if ( !std::isfinite( size ) || size <= 0 )
    return true;
  // The image keeps its aspect ratio: its larger side gets the size.
  QSizeF s = renderer.defaultSize();
  // Without a usable default size the division below could be by zero, so a square of the wanted
  // size stands in.
  if ( s.isEmpty() )
    s = QSizeF( size, size );
  // An image of 200 by 100 at size 20 gets the factor 0.1 and is drawn 20 by 10, starting at (-10,
  // -5).
  const double factor = size / std::max( s.width(), s.height() );
  s *= factor;
  renderer.render( painter, QRectF( -s.width() / 2, -s.height() / 2, s.width(), s.height() ) );
  return true;
}
