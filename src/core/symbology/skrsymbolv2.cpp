/*
 * Keeps a symbol as an ordered list of layers it owns, limited to one kind (marker, line or fill),
 * and covers copying, editing, drawing, previews, a text dump and SLD output. Layers that do not
 * fit the kind are deleted on the way in, so later code can rely on the list. The first
 * startRender() sets up a Drawing with the layers of that moment, and the matching last
 * stopRender() lets it go, so edits in between do not change what is being drawn. Methods that
 * loop over layersInUse() first take a SkrBusyObjects::Hold, because layer code may delete layers
 * or the symbol itself.
 */
#include "skrbusyobjects.h"
#include "skrsymbolv2.h"

#include <QPainter>
#include <QRandomGenerator>

#include "skrdeletionwatch.h"
#include "skrfillsymbollayerv2.h"
#include "skrfillsymbolv2.h"
#include "skrlinesymbollayerv2.h"
#include "skrlinesymbolv2.h"
#include "skrmarkersymbollayerv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorlayer.h"

// Takes ownership of the layers passed in: fitting ones are kept in their order, null entries are
// skipped and the rest are deleted. The list may therefore end up shorter than the one given, or
// empty.
SkrSymbolV2::SkrSymbolV2( SymbolType type, const SkrSymbolLayerV2List &layers )
  : mType( type )
{
  for ( SkrSymbolLayerV2 *layer : layers )
  {
    if ( !layer )
      continue;
    if ( fits( layer ) )
      mLayers.append( layer );
    else
      delete layer;
  }
}

SkrSymbolV2::SkrSymbolV2( const SkrSymbolV2 &other )
  : mType( other.mType )
{
  copyFrom( other );
}

// Assigning from a symbol of another kind leaves this one as it was, without any report, because
// mType never changes here. The test for self-assignment is needed since clearLayers() would drop
// the very layers about to be copied.
SkrSymbolV2 &SkrSymbolV2::operator=( const SkrSymbolV2 &other )
{
  if ( this != &other && other.mType == mType )
  {
    clearLayers();
    copyFrom( other );
  }
  return *this;
}

SkrSymbolV2::~SkrSymbolV2()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::Symbol, this );
  clearLayers();
  // a draw that was never stopped lets its layers go (a call still running keeps them)
  if ( mDrawing && --mDrawing->uses == 0 )
    delete mDrawing;
}

// Appends to mLayers without emptying it, so callers must start with an empty list: the copy
// constructor has one, and operator= calls clearLayers() first. The state of a draw under way
// (mDrawing, mLayer) is not taken over.
void SkrSymbolV2::copyFrom( const SkrSymbolV2 &other )
{
  // the code of other's layers (their clone()) may delete layers of other, or other
  const SkrBusyObjects::Hold busy;
  for ( const SkrSymbolLayerV2 *layer : other.layersInUse() )
  {
    SkrSymbolLayerV2 *copy = layer->clone();
    // a copy of another kind than its original (from a binding) is no layer of this symbol
    if ( fits( copy ) )
      mLayers.append( copy );
    else
      delete copy;
  }
  mOutputUnit = other.mOutputUnit;
  mAlpha = other.mAlpha;
  mRenderHints = other.mRenderHints;
}

void SkrSymbolV2::clearLayers()
{
  SkrBusyObjects::deleteAllWhenIdle( mLayers );
  mLayers.clear();
}

namespace
{
  //! A symbol of \a type with one simple layer of its kind, in that layer's default look.
  SkrSymbolV2 *simpleSymbol( SkrSymbolV2::SymbolType type )
  {
    switch ( type )
    {
      case SkrSymbolV2::Marker:
        return new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleMarkerSymbolLayerV2() );
      case SkrSymbolV2::Line:
        return new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2() );
      case SkrSymbolV2::Fill:
        return new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2() );
    }
    // Reached when the value is none of the three enumerators; standInSymbol() tests for this
    // null.
    return nullptr;
  }
}

SkrSymbolV2 *SkrSymbolV2::defaultSymbol( Skerry::GeometryType geomType )
{
  // Other geometry types are turned away here, because symbolTypeForGeometry() would answer with a
  // marker for an unknown geometry.
  if ( geomType != Skerry::Point && geomType != Skerry::Line && geomType != Skerry::Polygon )
    return nullptr;
  SkrSymbolV2 *s = simpleSymbol( SkrSymbolLayerV2Utils::symbolTypeForGeometry( geomType ) );
  QRandomGenerator *rng = QRandomGenerator::global();
  // The upper bounds are exclusive: hue 0 to 359, saturation 64 to 255, value 128 to 255. This
  // keeps random colours away from greys and from very dark shades.
  s->setColor( QColor::fromHsv( rng->bounded( 360 ), 64 + rng->bounded( 192 ), 128 + rng->bounded( 128 ) ) );
  return s;
}

// Builds a simple symbol of the wanted kind that takes over the colour and opacity of the other
// symbol. If that one has no valid colour, for example because it has no layers, the default look
// stays and no contrasting edge is added.
SkrSymbolV2 *SkrSymbolV2::standInSymbol( SymbolType type, const SkrSymbolV2 &like )
{
  SkrSymbolV2 *s = simpleSymbol( type );
  if ( !s )
    return nullptr;
  const QColor color = like.color();
  if ( color.isValid() )
    s->setColor( color );
  s->setAlpha( like.alpha() );
  if ( !color.isValid() || type == Fill )
    return s;

  // Points and lines stand mostly on the polygons of their layer, filled in the same
  // colour: an edge that stands out from that colour (dark on light, light on dark) shows
  // them there, and their own colour where they stand on nothing.
  const int luminance = ( 299 * color.red() + 587 * color.green() + 114 * color.blue() ) / 1000;
  // The weights add up to 1000, so luminance stays within 0 to 255. Pure red gives 299 * 255 /
  // 1000 = 76 and gets a white edge; yellow gives 225 and gets a black one.
  const QColor contrast = luminance < 128 ? QColor( 255, 255, 255 ) : QColor( 0, 0, 0 );
  const double edge = 0.3;
  if ( type == Marker )
  {
    // The cast holds because simpleSymbol() has just put a simple marker layer at index 0 for this
    // type.
    SkrSimpleMarkerSymbolLayerV2 *marker = static_cast<SkrSimpleMarkerSymbolLayerV2 *>( s->symbolLayer( 0 ) );
    marker->setBorderColor( contrast );
    marker->setOutlineWidth( edge );
  }
  else
  {
    // a casing under the line, wider by an edge on either side
    const double width = static_cast<const SkrLineSymbolLayerV2 *>( s->symbolLayer( 0 ) )->width();
    s->insertSymbolLayer( 0, new SkrSimpleLineSymbolLayerV2( contrast, width + 2 * edge ) );
  }
  return s;
}

bool SkrSymbolV2::isSymbolLayerCompatible( SymbolType t ) const
{
  return t == mType;
}

// Checks both what the layer says through type() and its actual C++ class. A layer that reports
// Line without deriving from SkrLineSymbolLayerV2 is refused, so that casts chosen by kind, like
// the one in standInSymbol(), rest on the real class.
bool SkrSymbolV2::isLayerOfKind( const SkrSymbolLayerV2 *layer, SymbolType kind )
{
  if ( !layer || layer->type() != kind )
    return false;
  switch ( kind )
  {
    case Marker:
      return dynamic_cast<const SkrMarkerSymbolLayerV2 *>( layer );
    case Line:
      return dynamic_cast<const SkrLineSymbolLayerV2 *>( layer );
    case Fill:
      return dynamic_cast<const SkrFillSymbolLayerV2 *>( layer );
  }
  return false;
}

// Tests whether the object really is of the symbol class matching mType, and stores the answer as
// 1 or 0 in mOfItsKind. The derived part must exist by then: called from this class's own
// constructor or destructor, the dynamic_cast would fail and 0 would be stored.
bool SkrSymbolV2::isOfItsKindClass() const
{
  bool ofKind = false;
  switch ( mType )
  {
    case Marker:
      ofKind = dynamic_cast<const SkrMarkerSymbolV2 *>( this );
      break;
    case Line:
      ofKind = dynamic_cast<const SkrLineSymbolV2 *>( this );
      break;
    case Fill:
      ofKind = dynamic_cast<const SkrFillSymbolV2 *>( this );
      break;
  }
  // Relaxed order is enough for the flag itself, since no other data is published along with it.
  mOfItsKind.store( ofKind ? 1 : 0, std::memory_order_relaxed );
  return ofKind;
}

SkrSymbolLayerV2 *SkrSymbolV2::symbolLayer( int layer )
{
  return layer >= 0 && layer < mLayers.count() ? mLayers.at( layer ) : nullptr;
}

const SkrSymbolLayerV2 *SkrSymbolV2::symbolLayer( int layer ) const
{
  return layer >= 0 && layer < mLayers.count() ? mLayers.at( layer ) : nullptr;
}

// Takes ownership whatever the outcome: a layer refused for its index or kind is deleted, so the
// caller must not touch it after false. An index equal to the number of layers is allowed and
// appends.
bool SkrSymbolV2::insertSymbolLayer( int index, SkrSymbolLayerV2 *layer )
{
  if ( !layer )
    return false;
  if ( index < 0 || index > mLayers.count() || !fits( layer ) )
  {
    delete layer;
    return false;
  }
  mLayers.insert( index, layer );
  return true;
}

bool SkrSymbolV2::appendSymbolLayer( SkrSymbolLayerV2 *layer )
{
  return insertSymbolLayer( mLayers.count(), layer );
}

bool SkrSymbolV2::deleteSymbolLayer( int index )
{
  if ( index < 0 || index >= mLayers.count() )
    return false;
  // The layer leaves the list before it is handed over for deletion, so the symbol no longer
  // refers to it.
  SkrBusyObjects::deleteWhenIdle( mLayers.takeAt( index ) );
  return true;
}

// Ownership passes to the caller, unlike deleteSymbolLayer().
SkrSymbolLayerV2 *SkrSymbolV2::takeSymbolLayer( int index )
{
  if ( index < 0 || index >= mLayers.count() )
    return nullptr;
  return mLayers.takeAt( index );
}

// On refusal the new layer is deleted and the old one stays in place, so the number of layers is
// the same either way.
bool SkrSymbolV2::changeSymbolLayer( int index, SkrSymbolLayerV2 *layer )
{
  if ( !layer )
    return false;
  if ( index < 0 || index >= mLayers.count() || !fits( layer ) )
  {
    delete layer;
    return false;
  }
  SkrBusyObjects::deleteWhenIdle( mLayers.at( index ) );
  mLayers[index] = layer;
  return true;
}

// Starts may be nested and are counted. With start, start, stop, stop the count goes 1, 2, 1, 0,
// and the layers recorded by the first start serve until the last stop.
void SkrSymbolV2::startRender( SkrRenderContext &context, const SkrVectorLayer *layer )
{
  if ( !mDrawing )
  {
    // the draw works with the layers it starts: held by name until it is over, and the
    // symbol in service, so that its calls cost no hold of their own
    mDrawing = new Drawing;
    mDrawing->layers = mLayers;
    for ( SkrSymbolLayerV2 *l : qAsConst( mLayers ) )
      mDrawing->held.add( l );
    mUses.startService( static_cast<const SkrSymbolV2 *>( this ) );
  }
  ++mDrawing->starts;
  const Call call( *this );
  // Remembered because stopRender() is not given the vector layer but passes it on in its own
  // context.
  mLayer = layer;
  SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, false, mRenderHints, nullptr, layer );
  for ( int i = 0; i < call.count(); ++i )
    call.at( i )->startRender( symbolContext );
}

void SkrSymbolV2::stopRender( SkrRenderContext &context )
{
  // Made before the draw is ended below, so that the layers outlast this call even when
  // endDrawing() gives up the symbol's share.
  const Call call( *this );
  SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, false, mRenderHints, nullptr, mLayer );
  for ( int i = 0; i < call.count(); ++i )
    call.at( i )->stopRender( symbolContext );
  // A stop without a start also comes here; endDrawing() then returns at once.
  if ( !mDrawing || --mDrawing->starts <= 0 )
  {
    mLayer = nullptr;
    endDrawing();
  }
}

void SkrSymbolV2::Call::copyLayers( const SkrSymbolV2 &symbol )
{
  // The copy lives inside the Call and mLayers points at it, so changes to the symbol's own list
  // during the call do not disturb the loop over it.
  mLayers = &mCopy.emplace( symbol.mLayers );
}

void SkrSymbolV2::Call::endDrawing()
{
  delete mDrawing;
}

void SkrSymbolV2::endDrawing()
{
  if ( !mDrawing )
    return;
  Drawing *drawing = mDrawing;
  // Cleared before anything else is let go, so that a further endDrawing() finds nothing to do.
  // Only the symbol's own use is given up below; a call still running has its own, and the Drawing
  // stays until the last use ends.
  mDrawing = nullptr;
  // out of service at the end of the outermost call of the symbol
  mUses.stopService();
  if ( --drawing->uses == 0 )
    delete drawing;
}

void SkrSymbolV2::setColor( const QColor &color )
{
  // a layer's code may delete layers of the symbol, or the symbol: they go once it is done
  const SkrBusyObjects::Hold busy;
  for ( SkrSymbolLayerV2 *l : layersInUse() )
  {
    if ( !l->isLocked() )
      l->setColor( color );
  }
}

// The first layer speaks for the whole symbol, even if it is locked; without layers the colour is
// invalid.
QColor SkrSymbolV2::color() const
{
  return mLayers.isEmpty() ? QColor() : mLayers.first()->color();
}

void SkrSymbolV2::setAlpha( qreal alpha )
{
  // Clamps to 0 ... 1, so 1.7 becomes 1 and -0.2 becomes 0. Without the finite test, NaN would
  // come out of the max as 0 and make the symbol invisible instead of opaque.
  mAlpha = std::isfinite( alpha ) ? std::min( 1.0, std::max( 0.0, static_cast<double>( alpha ) ) ) : 1.0;
}

void SkrSymbolV2::drawPreviewIcon( QPainter *painter, QSize size )
{
  if ( !painter || size.isEmpty() )
    return;
  SkrRenderContext context = SkrSymbolLayerV2Utils::createRenderContext( painter );
  const SkrBusyObjects::Hold busy;
  for ( SkrSymbolLayerV2 *l : layersInUse() )
  {
    SkrSymbolV2RenderContext symbolContext( context, mOutputUnit, mAlpha, false, mRenderHints );
    l->drawPreviewIcon( symbolContext, size );
  }
}

QImage SkrSymbolV2::bigSymbolPreviewImage()
{
  QImage preview( QSize( 100, 100 ), QImage::Format_ARGB32_Premultiplied );
  // A new QImage holds uninitialised pixels, so it must be cleared before anything is painted.
  preview.fill( Qt::transparent );
  QPainter p( &preview );
  p.setRenderHint( QPainter::Antialiasing );
  if ( mType == Marker )
  {
    // Cross hairs show where the point is.
    p.setPen( QPen( Qt::gray ) );
    p.drawLine( 0, 50, 100, 50 );
    p.drawLine( 50, 0, 50, 100 );
  }
  drawPreviewIcon( &p, QSize( 100, 100 ) );
  p.end();
  return preview;
}

QString SkrSymbolV2::dump() const
{
  QString kind;
  switch ( mType )
  {
    case Marker: kind = QStringLiteral( "MARKER" ); break;
    case Line: kind = QStringLiteral( "LINE" ); break;
    case Fill: kind = QStringLiteral( "FILL" ); break;
  }
  const SkrBusyObjects::Hold busy; // as in setColor()
  // Kept in a local list so that the count in the heading and the loop below agree.
  const SkrSymbolLayerV2List layers = layersInUse();
  QString s = QStringLiteral( "%1 SYMBOL (%2 layers) color %3" )
              .arg( kind ).arg( layers.count() ).arg( SkrSymbolLayerV2Utils::encodeColor( color() ) );
  for ( const SkrSymbolLayerV2 *l : layers )
  {
    const SkrStringMap props = l->properties();
    QStringList parts;
    for ( auto it = props.constBegin(); it != props.constEnd(); ++it )
      parts << it.key() + '=' + it.value();
    s += QStringLiteral( "\n  %1: %2" ).arg( l->layerType(), parts.join( QLatin1String( ", " ) ) );
  }
  return s;
}

QSet<QString> SkrSymbolV2::usedAttributes() const
{
  QSet<QString> attributes;
  const SkrBusyObjects::Hold busy; // as in setColor()
  for ( const SkrSymbolLayerV2 *l : layersInUse() )
    attributes.unite( l->usedAttributes() );
  return attributes;
}

void SkrSymbolV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  // Marks where this call's output begins: the two passes below must not touch elements that were
  // already there, or their lengths and opacities would be scaled again.
  const int before = element.childNodes().size();
  const SkrBusyObjects::Hold busy; // as in setColor()
  for ( const SkrSymbolLayerV2 *layer : layersInUse() )
    layer->toSld( doc, element, props );

  if ( mOutputUnit == MapUnit )
  {
    // The layers write lengths as SLD pixels of 0.28 mm; in map units they stand as they are.
    const QDomNodeList children = element.childNodes();
    for ( int i = before; i < children.size(); ++i )
    {
      QDomElement symbolizer = children.at( i ).toElement();
      if ( symbolizer.isNull() || !SkrSymbolLayerV2Utils::sldLocalName( symbolizer ).endsWith( QLatin1String( "Symbolizer" ) ) )
        continue;
      symbolizer.setAttribute( QStringLiteral( "uom" ), SkrSymbolLayerV2Utils::sldMetreUom() );
      // Undoes the layers' conversion: a length of 2 was written as 2 / 0.28 = 7.14 pixels, and
      // times 0.28 it is 2 again, now read in the unit set above.
      SkrSymbolLayerV2Utils::scaleSldLengths( symbolizer, SkrSymbolLayerV2Utils::sldPixelsToMm( 1.0 ) );
    }
  }
  if ( mAlpha >= 1.0 )
    return;

  // The symbol's own opacity scales the opacity of every fill and stroke its layers wrote.
  const QDomNodeList children = element.childNodes();
  for ( int i = before; i < children.size(); ++i )
  {
    const QDomElement written = children.at( i ).toElement();
    for ( const QString &kind : { QStringLiteral( "fill" ), QStringLiteral( "stroke" ) } )
    {
      const QString tag = kind == QLatin1String( "fill" ) ? QStringLiteral( "se:Fill" ) : QStringLiteral( "se:Stroke" );
      // Finds paints at any depth, so the marks nested inside a graphic fill or stroke are scaled
      // as well.
      const QDomNodeList paints = written.elementsByTagName( tag );
      for ( int j = 0; j < paints.size(); ++j )
      {
        QDomElement paint = paints.at( j ).toElement();
        QDomElement colour, opacity;
        for ( QDomElement p = paint.firstChildElement( QStringLiteral( "se:SvgParameter" ) ); !p.isNull(); p = p.nextSiblingElement( QStringLiteral( "se:SvgParameter" ) ) )
        {
          const QString name = p.attribute( QStringLiteral( "name" ) );
          if ( name == kind )
            colour = p;
          else if ( name == kind + QStringLiteral( "-opacity" ) )
            opacity = p;
        }
        if ( colour.isNull() )
          continue; // a graphic fill or stroke: its own marks carry their paint
        double value = 1.0;
        if ( opacity.isNull() )
        {
          // Without an opacity parameter the paint counts as opaque, so one is added right after
          // the colour, and its text is filled in below.
          opacity = SkrSymbolLayerV2Utils::createSvgParameterElement( doc, kind + QStringLiteral( "-opacity" ), QString() );
          paint.insertAfter( opacity, colour );
        }
        else
        {
          bool ok = false;
          value = opacity.text().toDouble( &ok );
          if ( !ok )
            value = 1.0;
          // The old text must go first, or the new number would be appended to it. A written
          // opacity of 0.5 under a symbol opacity of 0.5 becomes 0.25; text that is no number
          // counts as 1.
          while ( opacity.hasChildNodes() )
            opacity.removeChild( opacity.firstChild() );
        }
        opacity.appendChild( doc.createTextNode( QString::number( value * mAlpha, 'g', 6 ) ) );
      }
    }
  }
}
