/*
 * Draws an SVG file as a marker at points, and supplies the path lookup and SVG loading that the
 * SVG fill layer uses too. startRender() reads the file into mSvg and renders it at the current
 * pixel size, as an image or, for vector output, as a recorded picture; renderPoint() draws the
 * result and renders anew when the size changes. Setting a path or place makes the next point load
 * again. symbolNameToPath() and symbolPathToName() convert between stored names and file paths.
 */
#include "skrsvgmarkersymbollayerv2.h"

#include <QLocale>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

#include "skrapplication.h"
#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrmaplayer.h"
#include "skrrendercontext.h"
#include "skrsourceaccess.h"
#include "skrsymbollayerv2utils.h"

SkrSvgMarkerSymbolLayerV2::SkrSvgMarkerSymbolLayerV2( const QString &name, double size, double angle )
{
  setPath( name );
  mSize = size;
  mAngle = angle;
}

// Bad numbers leave the constructor's defaults in force. A size of 0 is accepted; renderPoint()
// draws nothing when the pixel size is not positive.
SkrSymbolLayerV2 *SkrSvgMarkerSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrSvgMarkerSymbolLayerV2 *m = new SkrSvgMarkerSymbolLayerV2( props.value( QStringLiteral( "name" ) ) );
  bool ok = false;
  double v = props.value( QStringLiteral( "size" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setSize( v );
  v = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    m->setAngle( v );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    m->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  return m;
}

QStringList SkrSvgMarkerSymbolLayerV2::listSvgFiles()
{
  QStringList list;
  const QStringList dirs = SkrApplication::svgPaths();
  for ( const QString &dirPath : dirs )
  {
    const QDir dir( dirPath );
    if ( !dir.exists() )
      continue;
    QDirIterator it( dirPath, QStringList() << QStringLiteral( "*.svg" ), QDir::Files, QDirIterator::Subdirectories );
    while ( it.hasNext() )
      list << dir.relativeFilePath( it.next() );
  }
  // The same relative name can occur in several directories. It is listed once, which fits
  // symbolNameToPath(), where the first directory holding the name wins.
  list.removeDuplicates();
  list.sort();
  return list;
}

namespace
{
  //! The drawing in the file \a path, where \a place allows, self-contained; the pictures left out of it are reported once.
  QByteArray readSvgFile( const QString &path, QString *error, const SkrPicturePlace &place )
  {
    // the renderer is handed bytes: given a name, it would open the file and every picture it references by itself
    QStringList skipped;
    const QByteArray svg = SkrLocalFile::readSvg( path, error, &skipped, place );
    for ( const QString &reason : qAsConst( skipped ) )
      SkrLogger::warningOnce( QStringLiteral( "SVG file \"%1\": %2" ).arg( path, reason ) );
    return svg;
  }

  //! Loads the drawing \a svg read from \a path into \a renderer.
  bool loadedSvg( QSvgRenderer &renderer, const QString &path, const QByteArray &svg, QString *error )
  {
    if ( svg.isEmpty() )
    {
      // Loading empty data drops whatever a reused renderer held before. The error text is left
      // alone here, because readSvgFile() was already given the chance to set it.
      renderer.load( QByteArray() );
      return false;
    }
    if ( !renderer.load( svg ) || !renderer.isValid() )
    {
      if ( error )
        *error = QStringLiteral( "%1 is not an SVG drawing" ).arg( path );
      return false;
    }
    return true;
  }
}

// Reads and parses the file on every call and caches nothing, so callers keep what they make from
// the renderer.
bool SkrSvgMarkerSymbolLayerV2::loadSvgFile( QSvgRenderer &renderer, const QString &path, QString *error, const SkrPicturePlace &place )
{
  return loadedSvg( renderer, path, readSvgFile( path, error, place ), error );
}

namespace
{
  bool isRelativeForm( const QString &name )
  {
    return name.startsWith( QLatin1String( "./" ) ) || name.startsWith( QLatin1String( "../" ) );
  }
}

// The order decides which file wins: absolute and resource paths stay as they are, then "./" and
// "../" forms go to the project, then the SVG directories are tried in turn, and last the project
// folder. A plain name present both in an SVG directory and beside the project therefore means the
// one in the SVG directory.
QString SkrSvgMarkerSymbolLayerV2::symbolNameToPath( const QString &name )
{
  if ( name.isEmpty() )
    return QString();
  const QFileInfo fi( name );
  if ( fi.isAbsolute() || name.startsWith( QLatin1String( ":/" ) ) )
    return name;
  // "./" and "../" are relative to the project being read
  const QString projectDir = SkrMapLayer::projectDirectory();
  // Existence is not tested here: with the project in /data/proj, "./svg/tree.svg" becomes
  // /data/proj/svg/tree.svg and "../tree.svg" becomes /data/tree.svg. Without a project directory
  // such names go on to the search below.
  if ( isRelativeForm( name ) && !projectDir.isEmpty() )
    return QDir::cleanPath( QDir( projectDir ).absoluteFilePath( name ) );
  const QStringList dirs = SkrApplication::svgPaths();
  for ( const QString &dirPath : dirs )
  {
    const QString candidate = QDir( dirPath ).filePath( name );
    if ( QFileInfo::exists( candidate ) )
      return candidate;
  }
  // beside the project being read
  if ( !projectDir.isEmpty() && QFileInfo::exists( QDir( projectDir ).filePath( name ) ) )
    return QDir::cleanPath( QDir( projectDir ).absoluteFilePath( name ) );
  // Not found: keep the name, drawing reports it.
  return name;
}

// The counterpart of symbolNameToPath(): shortens a path below an SVG directory or the project
// folder, and returns others unchanged. With the directory /usr/svg, /usr/svg/a/b.svg becomes
// "a/b.svg".
QString SkrSvgMarkerSymbolLayerV2::symbolPathToName( const QString &path )
{
  if ( path.isEmpty() || path.startsWith( QLatin1String( ":/" ) ) )
    return path;
  const QString absPath = QFileInfo( path ).absoluteFilePath();
  const QStringList dirs = SkrApplication::svgPaths();
  for ( const QString &dirPath : dirs )
  {
    // The closing slash keeps a sibling from matching: /usr/svg2/a.svg does not start with
    // "/usr/svg/".
    const QString absDir = QDir( dirPath ).absolutePath() + '/';
    if ( absPath.startsWith( absDir ) )
      return absPath.mid( absDir.length() );
  }
  // in the folder of the project being written (or below it): relative to it, when the project keeps relative paths
  const QString projectDir = SkrMapLayer::projectDirectory();
  // The isAbsolute() test leaves out names that were never resolved; absoluteFilePath() would tie
  // them to the working directory.
  if ( !projectDir.isEmpty() && SkrMapLayer::writeRelativePaths() && QFileInfo( path ).isAbsolute() )
  {
    const QString absDir = QDir::cleanPath( QDir( projectDir ).absolutePath() ) + '/';
    // Resolving ".." first matters for the prefix test: /data/proj/../x.svg lies outside
    // /data/proj although its text starts with it. The "./" put in front of the result makes
    // symbolNameToPath() look in the project before the SVG directories.
    const QString cleaned = QDir::cleanPath( absPath );
    if ( cleaned.startsWith( absDir ) )
      return QStringLiteral( "./" ) + cleaned.mid( absDir.length() );
  }
  return path;
}

void SkrSvgMarkerSymbolLayerV2::setPath( const QString &path )
{
  // Kept because picturePlace() is given the former path along with the new one.
  const QString previous = mPath;
  mPath = symbolNameToPath( path );
  // named now: by the user, or by the project or style being read
  setPicturePlace( SkrSourceAccess::picturePlace( mPath, previous, mPlace ) );
}

void SkrSvgMarkerSymbolLayerV2::setPicturePlace( const SkrPicturePlace &place )
{
  mPlace = place;
  // Whatever was loaded belongs to the former path or place, so the next renderPoint() has to read
  // again.
  mLoaded = false;
  mCachedPixelSize = -1;
  // a file outside the place is told of once it is named (the file that named it waits for trust)
  if ( mPlace.isConfined() && !mPath.isEmpty() )
    mPlace.allows( mPath );
}

void SkrSvgMarkerSymbolLayerV2::loadSvg( SkrSymbolV2RenderContext &context )
{
  // Set before the outcome is known, so an unreadable file is not read again for each point; only
  // startRender() or a new path or place leads to another attempt.
  mLoaded = true;
  mValid = false;
  mSvg.clear();
  mCache = QImage();
  mPicture = QPicture();
  mCachedPixelSize = -1;

  QString error;
  mSvg = readSvgFile( mPath, &error, mPlace );
  QSvgRenderer renderer;
  if ( !loadedSvg( renderer, mPath, mSvg, &error ) )
  {
    mSvg.clear();
    SkrLogger::warningOnce( QStringLiteral( "SVG marker file \"%1\" could not be read: %2" ).arg( mPath, error ) );
    return;
  }
  const QSizeF defaultSize = renderer.viewBoxF().size();
  // Height over width: a view box of 100 x 50 gives 0.5. A view box without a usable size counts
  // as square.
  mAspect = defaultSize.width() > 0 && defaultSize.height() > 0 ? defaultSize.height() / defaultSize.width() : 1.0;
  mValid = true;
  cacheSvg( context );
}

// Renders from the bytes in mSvg, so a new size costs no file access. At most one of mCache and
// mPicture is filled; with both null, renderPoint() draws from mSvg directly.
void SkrSvgMarkerSymbolLayerV2::cacheSvg( SkrSymbolV2RenderContext &context )
{
  mCache = QImage();
  mPicture = QPicture();
  const double px = context.outputPixelSize( mSize );
  // (a size too large for a cache is drawn point by point, from the drawing read)
  mCachedPixelSize = px;
  // The size is already recorded at this point, so renderPoint() does not come back here for each
  // point of the same oversized marker. Written as a negation, the first test also turns away NaN.
  if ( !( px > 0 ) || !std::isfinite( px ) || px > 4096 )
    return;
  QSvgRenderer renderer( mSvg );
  const QSizeF drawSize( px, px * mAspect );
  if ( context.renderContext().forceVectorOutput() )
  {
    // Recorded centred on the origin, because renderPoint() plays the picture at 0, 0 after moving
    // the painter to the marker's centre.
    QPainter pp( &mPicture );
    renderer.render( &pp, QRectF( QPointF( -drawSize.width() / 2, -drawSize.height() / 2 ), drawSize ) );
  }
  else
  {
    const QSize imageSize( std::max( 1, static_cast<int>( std::ceil( drawSize.width() ) ) ),
                           std::max( 1, static_cast<int>( std::ceil( drawSize.height() ) ) ) );
    mCache = QImage( imageSize, QImage::Format_ARGB32_Premultiplied );
    mCache.fill( Qt::transparent );
    QPainter pp( &mCache );
    pp.setRenderHint( QPainter::Antialiasing );
    renderer.render( &pp, QRectF( QPointF( 0, 0 ), drawSize ) );
  }
}

// Loads even if mLoaded is set, so a file changed on disk is picked up with the next rendering.
void SkrSvgMarkerSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  loadSvg( context );
}

// Nothing is released: the drawing and its cache stay until the next load or a new size replaces
// them.
void SkrSvgMarkerSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSvgMarkerSymbolLayerV2::renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return;
  const double px = context.outputPixelSize( mSize );
  if ( !( px > 0 ) || !std::isfinite( px ) )
    return;
  // Loading includes rendering at the current size, so the second case is left for a size that
  // changed since, and only for a drawing that could be read.
  if ( !mLoaded )
    loadSvg( context );
  else if ( mValid && mCachedPixelSize != px )
    cacheSvg( context );

  double offX = 0, offY = 0;
  markerOffset( context, offX, offY );

  p->save();
  // Moving to the point plus offset before rotating makes the marker turn about its own centre,
  // not about the origin of the map image.
  p->translate( point.x() + offX, point.y() + offY );
  if ( mAngle != 0 )
    p->rotate( mAngle );

  // Centred on the origin: px = 12 with an aspect of 0.5 gives a box from -6, -3 that is 12 wide
  // and 6 high.
  const QRectF box( -px / 2, -px * mAspect / 2, px, px * mAspect );
  if ( !mValid )
  {
    // The file is missing: a grey square keeps the feature visible.
    p->setPen( QPen( context.drawColor( QColor( 80, 80, 80 ) ), 0 ) );
    p->setBrush( context.drawColor( QColor( 200, 200, 200 ) ) );
    p->drawRect( box );
  }
  else
  {
    // Multiplied into the painter's present opacity, so one set by the caller still counts;
    // restore() brings it back.
    if ( context.alpha() < 1.0 )
      p->setOpacity( p->opacity() * context.alpha() );
    if ( !mCache.isNull() )
      p->drawImage( box, mCache );
    else if ( !mPicture.isNull() )
      p->drawPicture( 0, 0, mPicture );
    else
    {
      // Too large for a cache: draw the drawing directly.
      QSvgRenderer renderer( mSvg );
      renderer.render( p, box );
    }
    if ( context.selected() )
    {
      // Undoes the fading above, so the selection frame is not made fainter by the layer's
      // opacity.
      p->setOpacity( 1.0 );
      p->setPen( QPen( SkrSymbolV2RenderContext::selectionColor(), std::max( 1.0, context.outputLineWidth( DEFAULT_LINE_WIDTH ) ) ) );
      p->setBrush( Qt::NoBrush );
      p->drawRect( box );
    }
  }
  p->restore();
}

SkrStringMap SkrSvgMarkerSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "name" )] = symbolPathToName( mPath );
  map[QStringLiteral( "size" )] = QString::number( mSize, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  return map;
}

SkrSymbolLayerV2 *SkrSvgMarkerSymbolLayerV2::clone() const
{
  SkrSvgMarkerSymbolLayerV2 *m = new SkrSvgMarkerSymbolLayerV2( mPath, mSize, mAngle );
  // Must follow the constructor, whose setPath() asks for the place that applies now; this puts
  // back the place the original was given. Loaded data is not copied, so the clone reads the file
  // itself.
  m->setPicturePlace( mPlace );
  m->setOffset( mOffset );
  copyCommonProperties( m );
  return m;
}

void SkrSvgMarkerSymbolLayerV2::writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  QDomElement graphic = doc.createElement( QStringLiteral( "se:Graphic" ) );
  element.appendChild( graphic );
  SkrSymbolLayerV2Utils::externalGraphicToSld( doc, graphic, mPath, QStringLiteral( "image/svg+xml" ), mSize );
  SkrSymbolLayerV2Utils::createRotationElement( doc, graphic, mAngle, props.value( QStringLiteral( "angle" ) ) );
  SkrSymbolLayerV2Utils::createDisplacementElement( doc, graphic, mOffset );
}

SkrSymbolLayerV2 *SkrSvgMarkerSymbolLayerV2::createFromSld( QDomElement &element )
{
  const QDomElement graphic = SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Graphic" ) );
  QString path, format;
  double size = 4.0;
  // Only the exact format written by writeSldMarker() is accepted; any other graphic gives null,
  // which callers have to expect.
  if ( !SkrSymbolLayerV2Utils::externalGraphicFromSld( graphic, path, format, size ) || format != QLatin1String( "image/svg+xml" ) )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a point symbolizer without an SVG graphic was skipped" ) );
    return nullptr;
  }
  SkrSvgMarkerSymbolLayerV2 *m = new SkrSvgMarkerSymbolLayerV2( QString(), size );
  m->setPath( path );
  m->setPlacementFromSld( graphic );
  return m;
}
