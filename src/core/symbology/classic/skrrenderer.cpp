/*
 * Turns a symbol and a feature into a marker image, or into the pen and brush of a painter, for
 * the classic renderers to share. The shorter renderFeature() calls fill in the missing arguments
 * and end in the virtual one, which a derived class can answer with markerImage() or
 * setPainterFromSymbol(). Pens and brushes are worked out once per symbol and kept in a hash until
 * one of the compared values changes. The selection colour is one value for all renderers.
 */
#include "skrrenderer.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cmath>

#include "skrdeletionwatch.h"
#include "skrmarkercatalogue.h"
#include "skrrendercontext.h"
#include "skrsymbol.h"

namespace
{
  QColor sClassicSelectionColor( 255, 255, 0 );
}

SkrRenderer::SkrRenderer() = default;

// mPrepared starts empty: its keys are the addresses of the other renderer's symbols, which mean
// nothing to a copy that draws with its own.
SkrRenderer::SkrRenderer( const SkrRenderer &other )
{
  Q_UNUSED( other )
}

SkrRenderer::~SkrRenderer()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::ClassicRenderer, this );
}

bool SkrRenderer::willRenderFeature( SkrFeature *f )
{
  Q_UNUSED( f )
  return true;
}

void SkrRenderer::renderFeature( QPainter *p, SkrFeature &f, QImage *pic, bool selected, double widthScale, double rasterScaleFactor )
{
  SkrRenderContext context;
  context.setPainter( p );
  context.setScaleFactor( std::isfinite( widthScale ) ? widthScale : 1.0 );
  context.setRasterScaleFactor( std::isfinite( rasterScaleFactor ) ? rasterScaleFactor : 1.0 );
  renderFeature( context, f, pic, selected, 1.0 );
}

void SkrRenderer::renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *pic, bool selected )
{
  renderFeature( renderContext, f, pic, selected, 1.0 );
}

bool SkrRenderer::containsPixmap() const
{
  const QList<SkrSymbol *> list = symbols();
  for ( const SkrSymbol *s : list )
  {
    if ( s && ( s->brush().style() == Qt::TexturePattern || s->pointSymbolName().startsWith( QLatin1String( "svg:" ) ) ) )
      return true;
  }
  return false;
}

bool SkrRenderer::usesTransparency() const
{
  const QList<SkrSymbol *> list = symbols();
  for ( const SkrSymbol *s : list )
  {
    if ( s && ( s->pen().color().alpha() < 255 || s->brush().color().alpha() < 255 ) )
      return true;
  }
  return false;
}

SkrSymbol *SkrRenderer::symbolForFeature( const SkrFeature *f )
{
  Q_UNUSED( f )
  return nullptr;
}

void SkrRenderer::scaleBrush( QBrush &b, double rasterScaleFactor )
{
  if ( !std::isfinite( rasterScaleFactor ) || rasterScaleFactor == 1.0 || rasterScaleFactor == 0.0 )
    return;
  QTransform t = b.transform();
  // A factor of 4 shrinks the pattern to a quarter, which a painter scaled up by 4 brings back to
  // its own size. The factor 0 is turned away above because of the division.
  t.scale( 1.0 / rasterScaleFactor, 1.0 / rasterScaleFactor );
  b.setTransform( t );
}

QColor SkrRenderer::selectionColor()
{
  return sClassicSelectionColor;
}

void SkrRenderer::setSelectionColor( QColor color )
{
  // Prepared pens and cached marker images are compared with this colour, so they are rebuilt at
  // their next use without being told.
  sClassicSelectionColor = color;
}

QStringList SkrRenderer::rendererElementNames()
{
  return QStringList() << QStringLiteral( "singlesymbol" ) << QStringLiteral( "uniquevalue" ) << QStringLiteral( "graduatedsymbol" )
         << QStringLiteral( "continuoussymbol" );
}

QColor SkrRenderer::withOpacity( const QColor &c, double opacity )
{
  if ( opacity >= 1.0 || !std::isfinite( opacity ) )
    return c;
  QColor result = c;
  // An alpha of 0.5 at opacity 0.5 ends at 0.25; a negative opacity counts as 0.
  result.setAlphaF( c.alphaF() * std::max( 0.0, opacity ) );
  return result;
}

void SkrRenderer::setPainterFromSymbol( SkrRenderContext &context, const SkrSymbol *symbol, bool selected, double opacity, bool polygon )
{
  QPainter *p = context.painter();
  if ( !p || !symbol )
    return;

  // A new entry starts with scale and opacity at -1, so its first use fails the comparison below
  // and fills it. The address alone does not prove that an entry still fits its symbol, which is
  // why the symbol's own pen and brush are compared too.
  PreparedSymbol &prepared = mPrepared[symbol];
  const QPen sourcePen = symbol->pen();
  const QBrush sourceBrush = symbol->brush();
  const double scale = context.scaleFactor();
  const QColor selection = selectionColor();
  if ( prepared.scale != scale || prepared.opacity != opacity || prepared.polygon != polygon || prepared.selection != selection
       || prepared.sourcePen != sourcePen || prepared.sourceBrush != sourceBrush )
  {
    prepared.sourcePen = sourcePen;
    prepared.sourceBrush = sourceBrush;
    prepared.scale = scale;
    prepared.opacity = opacity;
    prepared.polygon = polygon;
    prepared.selection = selection;

    QPen pen = sourcePen;
    const double width = sourcePen.widthF() * scale;
    // A pen of 0.5 mm at 4 pixels per millimetre becomes 2 pixels wide. Width 0 is Qt's cosmetic
    // pen, still drawn one pixel wide.
    pen.setWidthF( std::isfinite( width ) && width > 0 ? width : 0 );
    pen.setColor( withOpacity( sourcePen.color(), opacity ) );
    if ( polygon )
      pen.setJoinStyle( Qt::BevelJoin );
    QBrush brush = sourceBrush;
    if ( brush.style() != Qt::TexturePattern )
      brush.setColor( withOpacity( sourceBrush.color(), opacity ) );
    scaleBrush( brush, context.rasterScaleFactor() );
    prepared.pen = pen;
    // With a brush left set, a line drawn as a path would be filled.
    prepared.brush = polygon ? brush : QBrush( Qt::NoBrush );

    // A selected polygon keeps its outline and gets a solid fill in the selection colour; a line
    // has no fill to show it, so its pen changes colour instead.
    prepared.selectedPen = pen;
    prepared.selectedBrush = prepared.brush;
    if ( polygon )
      prepared.selectedBrush = QBrush( withOpacity( selection, opacity ), Qt::SolidPattern );
    else
      prepared.selectedPen.setColor( withOpacity( selection, opacity ) );
  }
  p->setPen( selected ? prepared.selectedPen : prepared.pen );
  p->setBrush( selected ? prepared.selectedBrush : prepared.brush );
}

QImage SkrRenderer::markerImage( SkrSymbol *symbol, const SkrRenderContext &context, const SkrFeature &f, bool selected, double opacity )
{
  if ( !symbol )
    return QImage();
  const double widthScale = context.scaleFactor();
  const double raster = context.rasterScaleFactor();

  double rotation = 0;
  if ( symbol->rotationClassificationField() >= 0 )
  {
    bool ok = false;
    const double v = f.attribute( symbol->rotationClassificationField() ).toDouble( &ok );
    if ( ok && std::isfinite( v ) )
      rotation = v;
  }
  double scale = 1;
  if ( symbol->scaleClassificationField() >= 0 )
  {
    // the value scales the marker's area
    bool ok = false;
    // The square root turns an area into a width: the value 4 doubles the width, which makes four
    // times the area. The sign is ignored, and text that is no number leaves the scale at 1.
    const double v = f.attribute( symbol->scaleClassificationField() ).toDouble( &ok );
    if ( ok && std::isfinite( v ) )
      scale = std::sqrt( std::abs( v ) );
  }
  if ( symbol->pointSizeUnits() )
  {
    // map units: the marker's size follows the map's scale
    const double mupp = context.mapToPixel().mapUnitsPerPixel();
    // getPointSymbolAsImage() multiplies by widthScale, which this cancels. A marker of 50 map
    // units at 5 units per pixel and widthScale 4 gets the scale 0.05, and 50 * 4 * 0.05 = 10
    // pixels.
    if ( mupp > 0 && widthScale > 0 )
      scale *= 1.0 / ( mupp * widthScale );
  }
  QString marker;
  if ( symbol->symbolField() >= 0 )
  {
    // Only markers of the catalogue: the data names a marker, never a file to read.
    const QString name = f.attribute( symbol->symbolField() ).toString();
    if ( !name.isEmpty() && name != symbol->pointSymbolName() && SkrMarkerCatalogue::instance()->contains( name ) )
      marker = name;
  }

  // The symbol caches its plain look only, so a feature with its own turn, size or marker cannot
  // use it. The cache takes a single scale, hence the product of both factors.
  if ( rotation == 0 && scale == 1 && marker.isEmpty() )
    return symbol->getCachedPointSymbolAsImage( widthScale * raster, selected, selectionColor(), opacity );
  if ( marker.isEmpty() )
    return symbol->getPointSymbolAsImage( widthScale, selected, selectionColor(), scale, rotation, raster, opacity );
  // The name is changed on a copy, so the symbol shared by the features keeps its own marker and
  // cached images.
  SkrSymbol copy( *symbol );
  copy.setNamedPointSymbol( marker );
  return copy.getPointSymbolAsImage( widthScale, selected, selectionColor(), scale, rotation, raster, opacity );
}

void SkrRenderer::addSymbolFields( const SkrSymbol *symbol, SkrAttributeList &list )
{
  if ( !symbol )
    return;
  for ( int field : { symbol->rotationClassificationField(), symbol->scaleClassificationField(), symbol->symbolField() } )
  {
    // An index below 0 means that the symbol reads no such field.
    if ( field >= 0 && !list.contains( field ) )
      list << field;
  }
}
