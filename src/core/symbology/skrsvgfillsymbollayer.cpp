/*
 * Fills polygons with a texture brush made from one rendered SVG tile and draws their rings with a
 * line sub-symbol. startRender() builds the brush through prepareBrush() and starts the outline;
 * renderPolygon() then paints the area and hands each ring to the outline, and stopRender() ends
 * the outline. Path and permitted place are set together in setSvgFilePath(), while the drawing is
 * loaded in prepareBrush(). create() and properties() share one set of keys, createFromSld() and
 * toSld() one element layout.
 */
#include "skrsvgfillsymbollayer.h"

#include <QLocale>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

#include "skrlinesymbolv2.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsourceaccess.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbollayerv2utils.h"

// The outline starts as a single simple line layer and has to exist from the beginning, because
// startRender(), renderPolygon() and usedAttributes() dereference mOutline without a null check.
SkrSVGFillSymbolLayer::SkrSVGFillSymbolLayer( const QString &svgFilePath, double width, double angle )
  : mPatternWidth( width )
  , mOutline( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2() ) )
{
  setSvgFilePath( svgFilePath );
  mAngle = angle;
  mColor = QColor( 0, 0, 0 );
}

// The outline is cloned because each layer owns its own. mPlace is copied directly; going through
// setSvgFilePath() would ask for the place anew. mBrush and mValid keep their defaults, so the
// copy builds its own brush.
SkrSVGFillSymbolLayer::SkrSVGFillSymbolLayer( const SkrSVGFillSymbolLayer &other )
  : SkrFillSymbolLayerV2( other )
  , mSvgFilePath( other.mSvgFilePath )
  , mPlace( other.mPlace )
  , mPatternWidth( other.mPatternWidth )
  , mOutline( static_cast<SkrLineSymbolV2 *>( other.mOutline->clone() ) )
{
}

SkrSVGFillSymbolLayer::~SkrSVGFillSymbolLayer() = default;

// Values that are missing, not numeric or not finite leave the constructor's defaults in force: a
// width of "-5" or "inf" keeps 20.
SkrSymbolLayerV2 *SkrSVGFillSymbolLayer::create( const SkrStringMap &props )
{
  SkrSVGFillSymbolLayer *l = new SkrSVGFillSymbolLayer( props.value( QStringLiteral( "svgFile" ) ) );
  bool ok = false;
  double v = props.value( QStringLiteral( "width" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v > 0 )
    l->setPatternWidth( v );
  v = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    l->setAngle( v );
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      l->setColor( c );
  }
  return l;
}

void SkrSVGFillSymbolLayer::setSvgFilePath( const QString &path )
{
  // Kept before the member is overwritten, since picturePlace() is given both the new and the
  // former path.
  const QString previous = mSvgFilePath;
  mSvgFilePath = SkrSvgMarkerSymbolLayerV2::symbolNameToPath( path );
  // named now: by the user, or by the project or style being read
  setPicturePlace( SkrSourceAccess::picturePlace( mSvgFilePath, previous, mPlace ) );
}

// Expects mSvgFilePath to be set already, as the check below is made against it. A brush built
// earlier stays as it is until the next startRender().
void SkrSVGFillSymbolLayer::setPicturePlace( const SkrPicturePlace &place )
{
  mPlace = place;
  // a file outside the place is told of once it is named (the file that named it waits for trust)
  if ( mPlace.isConfined() && !mSvgFilePath.isEmpty() )
    mPlace.allows( mSvgFilePath );
}

SkrSymbolV2 *SkrSVGFillSymbolLayer::subSymbol()
{
  return mOutline.get();
}

// Takes ownership in either case: a symbol of another kind is deleted, so the caller must not
// touch it after false is returned. The kind check is also what makes the static_cast below valid.
bool SkrSVGFillSymbolLayer::setSubSymbol( SkrSymbolV2 *symbol )
{
  if ( !SkrSymbolV2::isSymbolOfKind( symbol, SkrSymbolV2::Line ) )
  {
    delete symbol;
    return false;
  }
  mOutline.reset( static_cast<SkrLineSymbolV2 *>( symbol ) );
  return true;
}

QSet<QString> SkrSVGFillSymbolLayer::usedAttributes() const
{
  return mOutline->usedAttributes();
}

// Leaves mBrush usable whatever happens: a tile texture, or the diagonal hatch when the file
// cannot be loaded or the tile size is out of range. Only a failed load is logged. Size, opacity
// and angle are baked into the brush, so a change to them needs another call.
void SkrSVGFillSymbolLayer::prepareBrush( SkrSymbolV2RenderContext &context )
{
  mValid = false;
  QSvgRenderer renderer;
  QString error;
  if ( SkrSvgMarkerSymbolLayerV2::loadSvgFile( renderer, mSvgFilePath, &error, mPlace ) )
  {
    const QSizeF viewSize = renderer.viewBoxF().size();
    const double aspect = viewSize.width() > 0 && viewSize.height() > 0 ? viewSize.height() / viewSize.width() : 1.0;
    const double w = context.outputLineWidth( mPatternWidth );
    // Both sides of the tile are held to 4096 pixels, which bounds the image allocated. The height
    // is tested separately for tall drawings: w = 2000 with an aspect of 3 gives 6000 and ends in
    // the hatch.
    if ( w >= 1 && w <= 4096 && std::isfinite( w ) )
    {
      // An image needs whole pixels, so sizes round up: w = 20.4 with an aspect of 0.5 gives a 21
      // x 11 tile, of which the drawing covers 20.4 x 10.2.
      const QSize tileSize( static_cast<int>( std::ceil( w ) ), std::max( 1, static_cast<int>( std::ceil( w * aspect ) ) ) );
      if ( tileSize.height() <= 4096 )
      {
        QImage tile( tileSize, QImage::Format_ARGB32_Premultiplied );
        tile.fill( Qt::transparent );
        QPainter tp( &tile );
        tp.setRenderHint( QPainter::Antialiasing );
        renderer.render( &tp, QRectF( QPointF( 0, 0 ), QSizeF( w, w * aspect ) ) );
        // Painting has to end before the pixels are changed and the image is handed to the brush.
        tp.end();
        if ( context.alpha() < 1.0 )
          SkrSymbolLayerV2Utils::multiplyImageOpacity( &tile, context.alpha() );
        mBrush = QBrush( tile );
        mValid = true;
      }
    }
  }
  else
    SkrLogger::warningOnce( QStringLiteral( "SVG fill file \"%1\" could not be read: %2" ).arg( mSvgFilePath, error ) );

  if ( !mValid )
    mBrush = QBrush( context.drawColor( mColor ), Qt::BDiagPattern );
  // The brush was assigned afresh above in either case, so rotations do not add up over repeated
  // calls.
  if ( mAngle != 0 )
    mBrush.setTransform( QTransform().rotate( mAngle ) );
}

void SkrSVGFillSymbolLayer::startRender( SkrSymbolV2RenderContext &context )
{
  prepareBrush( context );
  // The outline is a symbol with settings of its own; opacity and unit must reach it before its
  // startRender() prepares it with them.
  mOutline->setAlpha( context.alpha() );
  mOutline->setOutputUnit( context.outputUnit() );
  mOutline->startRender( context.renderContext(), context.layer() );
}

void SkrSVGFillSymbolLayer::stopRender( SkrSymbolV2RenderContext &context )
{
  mOutline->stopRender( context.renderContext() );
}

void SkrSVGFillSymbolLayer::renderPolygon( const QPolygonF &points, QList<QPolygonF> *rings, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || points.size() < 3 )
    return;
  // A default QBrush has the style NoBrush, so this catches drawing without startRender().
  // prepareBrush() never leaves that style behind, hence it runs here at most once.
  if ( mBrush.style() == Qt::NoBrush )
    prepareBrush( context );

  // The border is left to mOutline below; a pen here would add a second one.
  p->setPen( Qt::NoPen );
  if ( context.selected() )
  {
    // The selection colour goes beneath the pattern and shows through the transparent parts of the
    // tile.
    p->setBrush( SkrSymbolV2RenderContext::selectionColor() );
    drawPolygon( p, points, rings );
  }
  p->setBrush( mBrush );
  drawPolygon( p, points, rings );

  mOutline->renderPolyline( points, context.feature(), context.renderContext(), -1, context.selected() );
  if ( rings )
  {
    for ( const QPolygonF &ring : qAsConst( *rings ) )
      mOutline->renderPolyline( ring, context.feature(), context.renderContext(), -1, context.selected() );
  }
}

SkrStringMap SkrSVGFillSymbolLayer::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "svgFile" )] = SkrSvgMarkerSymbolLayerV2::symbolPathToName( mSvgFilePath );
  // FloatingPointShortest writes the fewest digits that read back as the same double, so 0.1 is
  // stored as "0.1" and comes back unchanged through create().
  map[QStringLiteral( "width" )] = QString::number( mPatternWidth, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  return map;
}

SkrSymbolLayerV2 *SkrSVGFillSymbolLayer::clone() const
{
  return new SkrSVGFillSymbolLayer( *this );
}

void SkrSVGFillSymbolLayer::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  QDomElement symbolizer = doc.createElement( QStringLiteral( "se:PolygonSymbolizer" ) );
  element.appendChild( symbolizer );
  QDomElement fill = doc.createElement( QStringLiteral( "se:Fill" ) );
  symbolizer.appendChild( fill );
  QDomElement graphicFill = doc.createElement( QStringLiteral( "se:GraphicFill" ) );
  fill.appendChild( graphicFill );
  QDomElement graphic = doc.createElement( QStringLiteral( "se:Graphic" ) );
  graphicFill.appendChild( graphic );
  SkrSymbolLayerV2Utils::externalGraphicToSld( doc, graphic, mSvgFilePath, QStringLiteral( "image/svg+xml" ), mPatternWidth );
  SkrSymbolLayerV2Utils::createRotationElement( doc, graphic, mAngle );

  // The outline, when it is a simple line.
  const SkrSimpleLineSymbolLayerV2 *line = mOutline && mOutline->symbolLayerCount() > 0
      ? dynamic_cast<const SkrSimpleLineSymbolLayerV2 *>( static_cast<const SkrSymbolV2 *>( mOutline.get() )->symbolLayer( 0 ) ) : nullptr;
  // Only layer 0 of the outline is looked at; if it is of another type, no stroke is written.
  if ( line )
    SkrSymbolLayerV2Utils::lineToSld( doc, symbolizer, line->penStyle(), line->color(), line->width() );
}

SkrSymbolLayerV2 *SkrSVGFillSymbolLayer::createFromSld( QDomElement &element )
{
  const QDomElement graphic = SkrSymbolLayerV2Utils::sldChild( SkrSymbolLayerV2Utils::sldChild(
                                SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Fill" ) ), QStringLiteral( "GraphicFill" ) ),
                              QStringLiteral( "Graphic" ) );
  QString path, format;
  double width = 20;
  if ( !SkrSymbolLayerV2Utils::externalGraphicFromSld( graphic, path, format, width ) || format != QLatin1String( "image/svg+xml" ) )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a graphic fill without an SVG graphic was skipped" ) );
    return nullptr;
  }
  double angle = 0;
  SkrSymbolLayerV2Utils::rotationFromSldElement( graphic, angle );
  SkrSVGFillSymbolLayer *l = new SkrSVGFillSymbolLayer( path, width, angle );

  Qt::PenStyle penStyle = Qt::SolidLine;
  QColor color( 0, 0, 0 );
  double lineWidth = 0;
  // The constructor has already put in a default line, so an element without a stroke needs an
  // explicit NoPen outline; otherwise the polygon would gain a border that the SLD does not
  // describe.
  if ( SkrSymbolLayerV2Utils::lineFromSld( element, penStyle, color, lineWidth ) )
    l->setSubSymbol( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( color, lineWidth, penStyle ) ) );
  else
    l->setSubSymbol( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( color, 0, Qt::NoPen ) ) );
  return l;
}
