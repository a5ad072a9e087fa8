/*
 * Converts symbols, symbol layers and colour ramps to and from property text, project XML and SLD,
 * and paints their previews. The decoders answer unreadable text with a default or an invalid
 * value, so damaged settings still load. Loading runs from loadSymbols() through loadSymbol() and
 * loadSymbolLayer() to the layer registry and recurses for sub-symbols; saveSymbols() and
 * saveSymbol() go the other way. Each SLD writer has a reader that looks for the same elements,
 * with lengths in pixels there and in millimetres here. Loaded symbols, layers and ramps belong to
 * the caller.
 */
#include "skrbusyobjects.h"
#include "skrsymbollayerv2utils.h"
#include "skrxmlutils.h"

#include <QLocale>
#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "skrfillsymbolv2.h"
#include "skrlinesymbolv2.h"
#include "skrlogger.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrvectorcolorrampv2.h"

namespace
{
  // QPixmap needs a QGuiApplication. Under a plain QCoreApplication, or none at all, the cast
  // gives null and the pixmap and icon functions return empty results, while the image functions
  // still paint.
  bool haveGuiApplication()
  {
    return qobject_cast<QGuiApplication *>( QCoreApplication::instance() ) != nullptr;
  }

  QString symbolTypeName( SkrSymbolV2::SymbolType t )
  {
    switch ( t )
    {
      case SkrSymbolV2::Marker: return QStringLiteral( "marker" );
      case SkrSymbolV2::Line: return QStringLiteral( "line" );
      case SkrSymbolV2::Fill: return QStringLiteral( "fill" );
    }
    // Empty for a value that none of the cases names; loadSymbol() refuses such a type.
    return QString();
  }
}

// Writes four integers, so half-transparent red is "255,0,0,128". An invalid colour becomes empty
// text, which decodeColor() turns back into an invalid colour, so "no colour" survives a round
// trip.
QString SkrSymbolLayerV2Utils::encodeColor( const QColor &color )
{
  if ( !color.isValid() )
    return QString();
  return QStringLiteral( "%1,%2,%3,%4" ).arg( color.red() ).arg( color.green() ).arg( color.blue() ).arg( color.alpha() );
}

// Takes "r,g,b", "r,g,b,a" or one name or hex form that QColor knows. A part that is no integer
// makes the whole colour invalid, while numbers out of range are clamped: "300,-5,10" gives 255,
// 0, 10 and, as the fourth part is missing, alpha 255.
QColor SkrSymbolLayerV2Utils::decodeColor( const QString &str )
{
  const QString s = str.trimmed();
  if ( s.isEmpty() )
    return QColor();
  const QStringList parts = s.split( ',' );
  if ( parts.size() == 3 || parts.size() == 4 )
  {
    int c[4] = { 0, 0, 0, 255 };
    for ( int i = 0; i < parts.size(); ++i )
    {
      bool ok = false;
      const int v = parts.at( i ).trimmed().toInt( &ok );
      if ( !ok )
        return QColor();
      c[i] = std::min( 255, std::max( 0, v ) );
    }
    return QColor( c[0], c[1], c[2], c[3] );
  }
  // Text without a comma may be "red" or "#ff0000"; two parts, or more than four, end as an
  // invalid colour.
  if ( parts.size() == 1 && QColor::isValidColor( s ) )
    return QColor( s );
  return QColor();
}

// Styles without a name here, Qt::CustomDashLine among them, are written as "solid", so this text
// does not carry a custom dash pattern.
QString SkrSymbolLayerV2Utils::encodePenStyle( Qt::PenStyle style )
{
  switch ( style )
  {
    case Qt::NoPen: return QStringLiteral( "no" );
    case Qt::SolidLine: return QStringLiteral( "solid" );
    case Qt::DashLine: return QStringLiteral( "dash" );
    case Qt::DotLine: return QStringLiteral( "dot" );
    case Qt::DashDotLine: return QStringLiteral( "dash dot" );
    case Qt::DashDotDotLine: return QStringLiteral( "dash dot dot" );
    default: return QStringLiteral( "solid" );
  }
}

// Matching is exact and case-sensitive after trimming. Empty or unknown text gives a solid line,
// so a missing property still draws.
Qt::PenStyle SkrSymbolLayerV2Utils::decodePenStyle( const QString &str )
{
  const QString s = str.trimmed();
  if ( s == QLatin1String( "no" ) ) return Qt::NoPen;
  if ( s == QLatin1String( "dash" ) ) return Qt::DashLine;
  if ( s == QLatin1String( "dot" ) ) return Qt::DotLine;
  if ( s == QLatin1String( "dash dot" ) ) return Qt::DashDotLine;
  if ( s == QLatin1String( "dash dot dot" ) ) return Qt::DashDotDotLine;
  return Qt::SolidLine;
}

// Both miter joins share one name, so SvgMiterJoin is read back as MiterJoin.
QString SkrSymbolLayerV2Utils::encodePenJoinStyle( Qt::PenJoinStyle style )
{
  switch ( style )
  {
    case Qt::MiterJoin:
    case Qt::SvgMiterJoin: return QStringLiteral( "miter" );
    case Qt::RoundJoin: return QStringLiteral( "round" );
    default: return QStringLiteral( "bevel" );
  }
}

// Bevel is the answer for empty or unknown text, matching the default of encodePenJoinStyle().
Qt::PenJoinStyle SkrSymbolLayerV2Utils::decodePenJoinStyle( const QString &str )
{
  const QString s = str.trimmed();
  if ( s == QLatin1String( "miter" ) ) return Qt::MiterJoin;
  if ( s == QLatin1String( "round" ) ) return Qt::RoundJoin;
  return Qt::BevelJoin;
}

QString SkrSymbolLayerV2Utils::encodePenCapStyle( Qt::PenCapStyle style )
{
  switch ( style )
  {
    case Qt::FlatCap: return QStringLiteral( "flat" );
    case Qt::RoundCap: return QStringLiteral( "round" );
    default: return QStringLiteral( "square" );
  }
}

// Square is the answer for empty or unknown text, matching the default of encodePenCapStyle().
Qt::PenCapStyle SkrSymbolLayerV2Utils::decodePenCapStyle( const QString &str )
{
  const QString s = str.trimmed();
  if ( s == QLatin1String( "flat" ) ) return Qt::FlatCap;
  if ( s == QLatin1String( "round" ) ) return Qt::RoundCap;
  return Qt::SquareCap;
}

namespace
{
  struct BrushName
  {
    Qt::BrushStyle style;
    const char *name;
  };
  // Both brush functions search this table, so a row added here can be written and read at once.
  // Changing a name makes text saved with the old one decode to the solid fallback.
  const BrushName BRUSH_NAMES[] =
  {
    { Qt::SolidPattern, "solid" },
    { Qt::NoBrush, "no" },
    { Qt::HorPattern, "horizontal" },
    { Qt::VerPattern, "vertical" },
    { Qt::CrossPattern, "cross" },
    { Qt::BDiagPattern, "b_diagonal" },
    { Qt::FDiagPattern, "f_diagonal" },
    { Qt::DiagCrossPattern, "diagonal_x" },
    { Qt::Dense1Pattern, "dense1" },
    { Qt::Dense2Pattern, "dense2" },
    { Qt::Dense3Pattern, "dense3" },
    { Qt::Dense4Pattern, "dense4" },
    { Qt::Dense5Pattern, "dense5" },
    { Qt::Dense6Pattern, "dense6" },
    { Qt::Dense7Pattern, "dense7" },
  };
}

// Gradient and texture brushes have no row in the table and are written as solid.
QString SkrSymbolLayerV2Utils::encodeBrushStyle( Qt::BrushStyle style )
{
  for ( const BrushName &b : BRUSH_NAMES )
  {
    if ( b.style == style )
      return QLatin1String( b.name );
  }
  return QStringLiteral( "solid" );
}

Qt::BrushStyle SkrSymbolLayerV2Utils::decodeBrushStyle( const QString &str )
{
  const QString s = str.trimmed();
  for ( const BrushName &b : BRUSH_NAMES )
  {
    if ( s == QLatin1String( b.name ) )
      return b.style;
  }
  return Qt::SolidPattern;
}

// FloatingPointShortest writes the fewest digits that read back to the same double, so 0.1 stays
// "0.1" and no precision is lost.
QString SkrSymbolLayerV2Utils::encodePoint( QPointF point )
{
  return QStringLiteral( "%1,%2" ).arg( QString::number( point.x(), 'g', QLocale::FloatingPointShortest ), QString::number( point.y(), 'g', QLocale::FloatingPointShortest ) );
}

// Gives (0, 0) for anything but exactly two finite numbers, the same value as the text "0,0".
QPointF SkrSymbolLayerV2Utils::decodePoint( const QString &str )
{
  const QStringList parts = str.split( ',' );
  if ( parts.size() != 2 )
    return QPointF();
  bool okX = false, okY = false;
  const double x = parts.at( 0 ).trimmed().toDouble( &okX );
  const double y = parts.at( 1 ).trimmed().toDouble( &okY );
  if ( !okX || !okY || !std::isfinite( x ) || !std::isfinite( y ) )
    return QPointF();
  return QPointF( x, y );
}

// A dash of 5 and a gap of 2 become "5;2". An empty vector gives empty text, which decodes to an
// empty vector again.
QString SkrSymbolLayerV2Utils::encodeRealVector( const QVector<qreal> &v )
{
  QStringList parts;
  for ( qreal r : v )
    parts << QString::number( r, 'g', QLocale::FloatingPointShortest );
  return parts.join( ';' );
}

// Bad parts are skipped and the rest move up: "5;x;2" gives the two values 5 and 2. The result can
// therefore be shorter than the text suggests.
QVector<qreal> SkrSymbolLayerV2Utils::decodeRealVector( const QString &s )
{
  QVector<qreal> result;
  const QStringList parts = s.split( ';', Qt::SkipEmptyParts );
  for ( const QString &p : parts )
  {
    bool ok = false;
    const double v = p.trimmed().toDouble( &ok );
    if ( ok && std::isfinite( v ) )
      result << v;
  }
  return result;
}

QString SkrSymbolLayerV2Utils::encodeOutputUnit( SkrSymbolV2::OutputUnit unit )
{
  return unit == SkrSymbolV2::MapUnit ? QStringLiteral( "MapUnit" ) : QStringLiteral( "MM" );
}

// Anything but the exact word "MapUnit" means millimetres, so a symbol element without an
// outputUnit attribute loads in millimetres.
SkrSymbolV2::OutputUnit SkrSymbolLayerV2Utils::decodeOutputUnit( const QString &str )
{
  return str.trimmed() == QLatin1String( "MapUnit" ) ? SkrSymbolV2::MapUnit : SkrSymbolV2::MM;
}

// An empty size gives a null image, a null symbol a fully transparent one of the wanted size, so
// callers can tell the two apart.
QImage SkrSymbolLayerV2Utils::symbolPreviewImage( SkrSymbolV2 *symbol, QSize size )
{
  if ( size.isEmpty() )
    return QImage();
  QImage image( size, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  if ( symbol )
  {
    // The block ends the painter before the image is handed out.
    QPainter p( &image );
    p.setRenderHint( QPainter::Antialiasing );
    symbol->drawPreviewIcon( &p, size );
  }
  return image;
}

QPixmap SkrSymbolLayerV2Utils::symbolPreviewPixmap( SkrSymbolV2 *symbol, QSize size )
{
  if ( !haveGuiApplication() )
    return QPixmap();
  // The object needs its name: an unnamed temporary would be gone before the drawing in the next
  // statement starts.
  const SkrBusyObjects::Hold busy( symbol );
  return QPixmap::fromImage( symbolPreviewImage( symbol, size ) );
}

QIcon SkrSymbolLayerV2Utils::symbolPreviewIcon( SkrSymbolV2 *symbol, QSize size )
{
  const QPixmap pm = symbolPreviewPixmap( symbol, size );
  // Without a GUI application, or with an empty size, the pixmap is null and so is the icon.
  return pm.isNull() ? QIcon() : QIcon( pm );
}

QIcon SkrSymbolLayerV2Utils::symbolLayerPreviewIcon( SkrSymbolLayerV2 *layer, SkrSymbolV2::OutputUnit u, QSize size )
{
  if ( !haveGuiApplication() || size.isEmpty() )
    return QIcon();
  QImage image( size, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  if ( layer )
  {
    QPainter p( &image );
    p.setRenderHint( QPainter::Antialiasing );
    // A layer's drawPreviewIcon() takes a symbol context and not a painter, so the painter is
    // wrapped in a render context and that in a symbol context carrying the unit. Both must not
    // outlive the painter of this block.
    SkrRenderContext context = createRenderContext( &p );
    SkrSymbolV2RenderContext symbolContext( context, u );
    layer->drawPreviewIcon( symbolContext, size );
  }
  return QIcon( QPixmap::fromImage( image ) );
}

QImage SkrSymbolLayerV2Utils::colorRampPreviewImage( SkrVectorColorRampV2 *ramp, QSize size )
{
  if ( size.isEmpty() )
    return QImage();
  QImage image( size, QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  if ( ramp )
  {
    const SkrBusyObjects::Hold busy( ramp ); // whatever its code does to its owner
    QPainter p( &image );
    for ( int x = 0; x < size.width(); ++x )
    {
      // The columns run from 0 to 1 inclusive: at width 101, column 25 shows 0.25 and column 100
      // shows 1. A single column would divide by zero, so it shows the value 0.
      const double v = size.width() > 1 ? static_cast<double>( x ) / ( size.width() - 1 ) : 0.0;
      p.setPen( ramp->color( v ) );
      p.drawLine( x, 0, x, size.height() - 1 );
    }
  }
  return image;
}

QPixmap SkrSymbolLayerV2Utils::colorRampPreviewPixmap( SkrVectorColorRampV2 *ramp, QSize size )
{
  if ( !haveGuiApplication() )
    return QPixmap();
  return QPixmap::fromImage( colorRampPreviewImage( ramp, size ) );
}

QIcon SkrSymbolLayerV2Utils::colorRampPreviewIcon( SkrVectorColorRampV2 *ramp, QSize size )
{
  const QPixmap pm = colorRampPreviewPixmap( ramp, size );
  return pm.isNull() ? QIcon() : QIcon( pm );
}

// Builds a symbol of the kind named by "type" from its "layer" children. Layers that cannot be
// made or are of another kind are dropped, and a symbol left with none gets the default layer of
// its kind. The result is null for a null element or an unknown type.
SkrSymbolV2 *SkrSymbolLayerV2Utils::loadSymbol( QDomElement &element )
{
  if ( element.isNull() )
    return nullptr;
  const QString typeName = element.attribute( QStringLiteral( "type" ) );
  SkrSymbolV2::SymbolType type;
  if ( typeName == QLatin1String( "marker" ) )
    type = SkrSymbolV2::Marker;
  else if ( typeName == QLatin1String( "line" ) )
    type = SkrSymbolV2::Line;
  else if ( typeName == QLatin1String( "fill" ) )
    type = SkrSymbolV2::Fill;
  else
  {
    SkrLogger::warningOnce( QStringLiteral( "Unknown symbol type \"%1\" in symbol \"%2\"" ).arg( typeName, element.attribute( QStringLiteral( "name" ) ) ) );
    return nullptr;
  }

  SkrSymbolLayerV2List layers;
  for ( QDomElement layerElem = element.firstChildElement( QStringLiteral( "layer" ) ); !layerElem.isNull();
        layerElem = layerElem.nextSiblingElement( QStringLiteral( "layer" ) ) )
  {
    SkrSymbolLayerV2 *layer = loadSymbolLayer( layerElem );
    if ( !layer )
      continue;
    if ( layer->type() != type )
    {
      SkrLogger::warningOnce( QStringLiteral( "Symbol layer \"%1\" does not fit a %2 symbol" ).arg( layer->layerType(), typeName ) );
      // The layer is not in the list yet, so nobody else would free it.
      delete layer;
      continue;
    }
    layers << layer;
  }
  if ( layers.isEmpty() )
  {
    if ( SkrSymbolLayerV2 *fallback = SkrSymbolLayerV2Registry::defaultSymbolLayer( type ) )
      layers << fallback;
  }

  SkrSymbolV2 *symbol = nullptr;
  // The branches above let only these three values through, so symbol is set after the switch.
  switch ( type )
  {
    case SkrSymbolV2::Marker: symbol = new SkrMarkerSymbolV2( layers ); break;
    case SkrSymbolV2::Line: symbol = new SkrLineSymbolV2( layers ); break;
    case SkrSymbolV2::Fill: symbol = new SkrFillSymbolV2( layers ); break;
  }

  bool ok = false;
  const double alpha = element.attribute( QStringLiteral( "alpha" ), QStringLiteral( "1" ) ).toDouble( &ok );
  // Opaque both when the attribute is missing and when its text is no number.
  symbol->setAlpha( ok ? alpha : 1.0 );
  symbol->setOutputUnit( decodeOutputUnit( element.attribute( QStringLiteral( "outputUnit" ) ) ) );
  return symbol;
}

// Creates the layer through the registry by its "class" attribute, then sets what the property map
// does not carry: the lock flag, the rendering pass and the sub-symbol.
SkrSymbolLayerV2 *SkrSymbolLayerV2Utils::loadSymbolLayer( QDomElement &element )
{
  if ( element.isNull() )
    return nullptr;
  const QString layerClass = element.attribute( QStringLiteral( "class" ) );
  const SkrStringMap props = parseProperties( element );
  SkrSymbolLayerV2 *layer = SkrSymbolLayerV2Registry::instance()->createSymbolLayer( layerClass, props );
  if ( !layer )
  {
    SkrLogger::warningOnce( QStringLiteral( "Unknown symbol layer class \"%1\"" ).arg( layerClass ) );
    return nullptr;
  }
  // toInt() gives 0 for a missing or unreadable attribute, so such a layer is unlocked and in pass
  // 0.
  layer->setLocked( element.attribute( QStringLiteral( "locked" ) ).toInt() != 0 );
  layer->setRenderingPass( element.attribute( QStringLiteral( "pass" ) ).toInt() );

  QDomElement subElem = element.firstChildElement( QStringLiteral( "symbol" ) );
  if ( !subElem.isNull() )
  {
    // loadSymbol() and this method call each other, so symbols nest as deep as the XML does.
    // setSubSymbol() takes the symbol over even when it refuses it, so nothing is freed here.
    if ( SkrSymbolV2 *sub = loadSymbol( subElem ) )
      layer->setSubSymbol( sub );
  }
  return layer;
}

// Writes the symbol's settings as attributes and its layers as children. With a subSymbols map the
// sub-symbols go into it for the caller to write; with null they are nested in their layer, the
// form loadSymbolLayer() reads. A null symbol gives an element with just a name, which
// loadSymbol() refuses because it has no type.
QDomElement SkrSymbolLayerV2Utils::saveSymbol( const QString &name, SkrSymbolV2 *symbol, QDomDocument &doc, SkrSymbolV2Map *subSymbols )
{
  QDomElement symEl = doc.createElement( QStringLiteral( "symbol" ) );
  symEl.setAttribute( QStringLiteral( "name" ), name );
  if ( !symbol )
    return symEl;
  symEl.setAttribute( QStringLiteral( "type" ), symbolTypeName( symbol->type() ) );
  symEl.setAttribute( QStringLiteral( "alpha" ), QString::number( symbol->alpha(), 'g', QLocale::FloatingPointShortest ) );
  symEl.setAttribute( QStringLiteral( "outputUnit" ), encodeOutputUnit( symbol->outputUnit() ) );

  for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
  {
    SkrSymbolLayerV2 *layer = symbol->symbolLayer( i );
    QDomElement layerEl = doc.createElement( QStringLiteral( "layer" ) );
    layerEl.setAttribute( QStringLiteral( "class" ), layer->layerType() );
    layerEl.setAttribute( QStringLiteral( "locked" ), layer->isLocked() ? 1 : 0 );
    layerEl.setAttribute( QStringLiteral( "pass" ), layer->renderingPass() );
    saveProperties( layer->properties(), doc, layerEl );
    if ( SkrSymbolV2 *sub = layer->subSymbol() )
    {
      // The sub-symbol of layer 0 of "road" is called "@road@0", and one in layer 2 of that symbol
      // "@@road@0@2". loadSymbols() takes such names apart again, so both must agree on the form.
      const QString subName = QStringLiteral( "@%1@%2" ).arg( name ).arg( i );
      // The map receives the pointer and not a copy. The layer still owns the sub-symbol, so such
      // a map must not go to clearSymbolMap().
      if ( subSymbols )
        subSymbols->insert( subName, sub );
      else
        layerEl.appendChild( saveSymbol( subName, sub, doc, nullptr ) );
    }
    symEl.appendChild( layerEl );
  }
  return symEl;
}

// Reads only direct children, so the properties of a nested symbol's layers do not mix in. When a
// key is repeated the last value wins.
SkrStringMap SkrSymbolLayerV2Utils::parseProperties( QDomElement &element )
{
  SkrStringMap props;
  for ( QDomElement e = element.firstChildElement( QStringLiteral( "prop" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "prop" ) ) )
    props[e.attribute( QStringLiteral( "k" ) )] = e.attribute( QStringLiteral( "v" ) );
  return props;
}

// Values go in unescaped, as QDom escapes quotes and angle brackets when the document is written
// out.
void SkrSymbolLayerV2Utils::saveProperties( SkrStringMap props, QDomDocument &doc, QDomElement &element )
{
  for ( auto it = props.constBegin(); it != props.constEnd(); ++it )
  {
    QDomElement propEl = doc.createElement( QStringLiteral( "prop" ) );
    propEl.setAttribute( QStringLiteral( "k" ), it.key() );
    propEl.setAttribute( QStringLiteral( "v" ), it.value() );
    element.appendChild( propEl );
  }
}

// Works in two passes: all symbols go into the map by name, then those whose names start with "@"
// move into their parents' layers. The returned map holds the remaining top-level symbols, which
// the caller owns.
SkrSymbolV2Map SkrSymbolLayerV2Utils::loadSymbols( QDomElement &element )
{
  SkrSymbolV2Map symbols;
  for ( QDomElement e = element.firstChildElement( QStringLiteral( "symbol" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "symbol" ) ) )
  {
    SkrSymbolV2 *symbol = loadSymbol( e );
    if ( !symbol )
      continue;
    const QString name = e.attribute( QStringLiteral( "name" ) );
    // A repeated name replaces the earlier symbol, which would leak otherwise. For a new name
    // value() gives null, and deleting null does nothing.
    delete symbols.value( name );
    symbols.insert( name, symbol );
  }

  // Put sub-symbols written apart ("@parent@layer") back into their parents' layers;
  // the deepest names first, so nested sub-symbols reach their parents before those move.
  QStringList subNames;
  // The names are gathered first because take() below changes the map, which an iterator walking
  // it would not survive.
  for ( auto it = symbols.constBegin(); it != symbols.constEnd(); ++it )
  {
    if ( it.key().startsWith( '@' ) )
      subNames << it.key();
  }
  // More "@" means deeper: "@@road@0@2" has four, its parent "@road@0" has two and "road" none.
  std::sort( subNames.begin(), subNames.end(), []( const QString &a, const QString &b ) { return a.count( '@' ) > b.count( '@' ); } );
  for ( const QString &subName : qAsConst( subNames ) )
  {
    // Leaves the map at once; from here on the symbol either goes to a layer or is deleted below.
    SkrSymbolV2 *sub = symbols.take( subName );
    const int sep = subName.lastIndexOf( '@' );
    // For "@@road@0@2" the last "@" is at position 8, so the seven characters from position 1 give
    // the parent "@road@0", and the rest gives layer 2.
    const QString parentName = subName.mid( 1, sep - 1 );
    bool ok = false;
    const int layerIndex = subName.mid( sep + 1 ).toInt( &ok );
    SkrSymbolV2 *parent = symbols.value( parentName );
    SkrSymbolLayerV2 *layer = ok && parent ? parent->symbolLayer( layerIndex ) : nullptr;
    if ( layer )
      layer->setSubSymbol( sub );
    else
    {
      SkrLogger::warningOnce( QStringLiteral( "Sub-symbol \"%1\" has no parent layer" ).arg( subName ) );
      delete sub;
    }
  }
  return symbols;
}

// Passes no map to saveSymbol(), so sub-symbols are nested in their layers and each map entry
// gives exactly one child element.
QDomElement SkrSymbolLayerV2Utils::saveSymbols( SkrSymbolV2Map &symbols, const QString &tagName, QDomDocument &doc )
{
  QDomElement symbolsElem = doc.createElement( tagName );
  const SkrBusyObjects::Hold busy;
  const SkrSymbolV2Map saved = symbols; // as they are now, whatever the symbols' layers do
  for ( auto it = saved.constBegin(); it != saved.constEnd(); ++it )
    symbolsElem.appendChild( saveSymbol( it.key(), it.value(), doc, nullptr ) );
  return symbolsElem;
}

// Deletes the symbols and then empties the map, so no dangling pointers stay in it. Use it only on
// a map that owns its symbols.
void SkrSymbolLayerV2Utils::clearSymbolMap( SkrSymbolV2Map &symbols )
{
  qDeleteAll( symbols );
  symbols.clear();
}

SkrVectorColorRampV2 *SkrSymbolLayerV2Utils::loadColorRamp( QDomElement &element )
{
  if ( element.isNull() )
    return nullptr;
  const QString type = element.attribute( QStringLiteral( "type" ) );
  // The "type" attribute picks the kind of ramp and the "prop" children give its settings, in the
  // same form that symbol layers use.
  SkrVectorColorRampV2 *ramp = SkrVectorColorRampV2::create( type, parseProperties( element ) );
  if ( !ramp )
    SkrLogger::warningOnce( QStringLiteral( "Unknown colour ramp type \"%1\"" ).arg( type ) );
  return ramp;
}

QDomElement SkrSymbolLayerV2Utils::saveColorRamp( const QString &name, SkrVectorColorRampV2 *ramp, QDomDocument &doc )
{
  QDomElement rampEl = doc.createElement( QStringLiteral( "colorramp" ) );
  rampEl.setAttribute( QStringLiteral( "name" ), name );
  // A ramp that is null leaves just the name, with no "type" attribute.
  if ( !ramp )
    return rampEl;
  rampEl.setAttribute( QStringLiteral( "type" ), ramp->type() );
  saveProperties( ramp->properties(), doc, rampEl );
  return rampEl;
}

// Gives the factor from a width in the unit to painter pixels. For map units it is the number of
// pixels per map unit: at 0.5 map units per pixel the factor is 2 and a width of 3 becomes 6. A
// resolution that is not above zero gives 1 and avoids the division.
double SkrSymbolLayerV2Utils::lineWidthScaleFactor( const SkrRenderContext &c, SkrSymbolV2::OutputUnit u )
{
  if ( u == SkrSymbolV2::MapUnit )
  {
    const double mupp = c.mapToPixel().mapUnitsPerPixel();
    return mupp > 0 ? 1.0 / mupp : 1.0;
  }
  return c.scaleFactor();
}

// The same factor as lineWidthScaleFactor(), times the raster scale factor: with a scale of 4 and
// a raster factor of 2, a size of 3 mm becomes 24 pixels.
double SkrSymbolLayerV2Utils::pixelSizeScaleFactor( const SkrRenderContext &c, SkrSymbolV2::OutputUnit u )
{
  if ( u == SkrSymbolV2::MapUnit )
  {
    const double mupp = c.mapToPixel().mapUnitsPerPixel();
    return ( mupp > 0 ? 1.0 / mupp : 1.0 ) * c.rasterScaleFactor();
  }
  return c.scaleFactor() * c.rasterScaleFactor();
}

// Sets up a context for drawing without a map, as previews do. One map unit is one pixel, so sizes
// in map units have a meaning there too.
SkrRenderContext SkrSymbolLayerV2Utils::createRenderContext( QPainter *p )
{
  SkrRenderContext context;
  context.setPainter( p );
  context.setRasterScaleFactor( 1.0 );
  double dpi = 96.0;
  // Without a painter, a device or a resolution above zero, the 96 dpi set above stay in force.
  if ( p && p->device() && p->device()->logicalDpiX() > 0 )
    dpi = p->device()->logicalDpiX();
  // Pixels per millimetre, with 25.4 mm to the inch: 96 dpi give about 3.78, so 2 mm cover about
  // 7.6 pixels.
  context.setScaleFactor( dpi / 25.4 );
  context.setMapToPixel( SkrMapToPixel( 1.0 ) );
  return context;
}

// Scales the opacity in place. An infinite or NaN alpha leaves the image as it is; other values
// are clamped to 0 ... 1, so the image can only become more transparent.
void SkrSymbolLayerV2Utils::multiplyImageOpacity( QImage *image, qreal alpha )
{
  if ( !image || image->isNull() )
    return;
  if ( !std::isfinite( alpha ) )
    return;
  alpha = std::min( 1.0, std::max( 0.0, static_cast<double>( alpha ) ) );
  // The loop scales the colour channels together with alpha, which is right only for premultiplied
  // pixels; with plain ARGB it would darken the colours. The conversion also makes sure that a
  // pixel is one QRgb wide.
  if ( image->format() != QImage::Format_ARGB32_Premultiplied )
    *image = image->convertToFormat( QImage::Format_ARGB32_Premultiplied );
  for ( int y = 0; y < image->height(); ++y )
  {
    // scanLine() detaches an image that shares its pixels, so other holders of the same data are
    // not changed.
    QRgb *line = reinterpret_cast<QRgb *>( image->scanLine( y ) );
    for ( int x = 0; x < image->width(); ++x )
    {
      // Adding 0.5 before the cast rounds to nearest: at alpha 0.5 a channel of 255 becomes 128.
      // All channels are rounded alike, so no colour ends above its pixel's alpha, as the
      // premultiplied format demands.
      const QRgb c = line[x];
      // Premultiplied: every channel scales with the opacity.
      line[x] = qRgba( static_cast<int>( qRed( c ) * alpha + 0.5 ), static_cast<int>( qGreen( c ) * alpha + 0.5 ),
                       static_cast<int>( qBlue( c ) * alpha + 0.5 ), static_cast<int>( qAlpha( c ) * alpha + 0.5 ) );
    }
  }
}

// Moves each segment along its unit normal and joins neighbours on the bisector of their normals.
// A positive distance goes to the right of the direction of travel with y pointing down: (0,0) to
// (10,0) moved by 2 becomes (0,2) to (10,2). A distance of zero or not finite, and a line of fewer
// than two points, come back unchanged.
QPolygonF SkrSymbolLayerV2Utils::offsetLine( const QPolygonF &polyline, double dist )
{
  if ( dist == 0 || !std::isfinite( dist ) || polyline.size() < 2 )
    return polyline;

  // Drop repeated points: they have no direction.
  QPolygonF pts;
  pts.reserve( polyline.size() );
  for ( const QPointF &pt : polyline )
  {
    if ( pts.isEmpty() || pts.last() != pt )
      pts << pt;
  }
  // All points were the same, so there is no direction to move in.
  if ( pts.size() < 2 )
    return polyline;

  // Unit normals of the segments; with y pointing down, (-dy, dx) is on the right.
  QVector<QPointF> normals;
  normals.reserve( pts.size() - 1 );
  for ( int i = 0; i + 1 < pts.size(); ++i )
  {
    const double dx = pts.at( i + 1 ).x() - pts.at( i ).x();
    const double dy = pts.at( i + 1 ).y() - pts.at( i ).y();
    // Not zero, because neighbouring points in pts differ; the divisions below rely on the
    // repeated points being gone.
    const double len = std::sqrt( dx * dx + dy * dy );
    normals << QPointF( -dy / len, dx / len );
  }

  QPolygonF result;
  result.reserve( pts.size() );
  // An end point touches one segment only, so it moves straight along that segment's normal.
  result << pts.first() + normals.first() * dist;
  for ( int i = 1; i + 1 < pts.size(); ++i )
  {
    const QPointF n1 = normals.at( i - 1 );
    const QPointF n2 = normals.at( i );
    QPointF bis = n1 + n2;
    const double bisLen = std::sqrt( bis.x() * bis.x() + bis.y() * bis.y() );
    // Must come before the division: the normals of opposite segments cancel, and their sum has no
    // direction to normalise.
    if ( bisLen < 1e-9 )
    {
      // The line turns back on itself: keep both offset points.
      result << pts.at( i ) + n1 * dist << pts.at( i ) + n2 * dist;
      continue;
    }
    bis /= bisLen;
    // Cosine of half the turning angle. The shifted segments meet at dist / cosHalf from the old
    // corner: for a right-angled turn the cosine is about 0.707 and the scale about 1.414.
    const double cosHalf = bis.x() * n2.x() + bis.y() * n2.y();
    // In a sharp turn the meeting point runs off towards infinity. Holding the cosine at 0.25 or
    // more keeps the new corner within four distances of the old one.
    const double scale = std::min( 4.0, 1.0 / std::max( cosHalf, 0.25 ) );
    result << pts.at( i ) + bis * ( dist * scale );
  }
  result << pts.last() + normals.last() * dist;
  return result;
}

// SLD

namespace
{
  // Qt's dashed pen styles as patterns in pen widths.
  struct SldDashStyle
  {
    Qt::PenStyle style;
    QVector<qreal> pattern;
  };

  // lineToSld() writes these patterns and lineFromSld() compares against them, so a dash style is
  // recognised again only while both use the same list.
  const QList<SldDashStyle> &sldDashStyles()
  {
    static const QList<SldDashStyle> styles =
    {
      { Qt::DashLine, { 4, 2 } },
      { Qt::DotLine, { 1, 2 } },
      { Qt::DashDotLine, { 4, 2, 1, 2 } },
      { Qt::DashDotDotLine, { 4, 2, 1, 2, 1, 2 } },
    };
    return styles;
  }

  // Hatch brushes and the well-known marks standing for them in a GraphicFill.
  const QList<QPair<Qt::BrushStyle, QString>> &sldHatches()
  {
    // fillToSld() searches by brush and fillFromSld() by mark name, so neither column may hold a
    // value twice.
    static const QList<QPair<Qt::BrushStyle, QString>> hatches =
    {
      { Qt::HorPattern, QStringLiteral( "horline" ) },
      { Qt::VerPattern, QStringLiteral( "line" ) },
      { Qt::CrossPattern, QStringLiteral( "cross" ) },
      { Qt::BDiagPattern, QStringLiteral( "slash" ) },
      { Qt::FDiagPattern, QStringLiteral( "backslash" ) },
      { Qt::DiagCrossPattern, QStringLiteral( "x" ) },
    };
    return hatches;
  }

  // Ten significant digits drop the rounding noise of unit conversions: 0.30000000000000004 is
  // written as 0.3.
  QString sldNumber( double value )
  {
    return QString::number( value, 'g', 10 );
  }

  // A finite number from \a text; false (logged under \a what) otherwise.
  bool sldParseNumber( const QString &text, const QString &what, double &value )
  {
    // On failure value keeps what the caller put there, so a default can be set beforehand.
    // Quoting at most 64 characters keeps the log line short when an element holds a long text.
    bool ok = false;
    const double v = text.trimmed().toDouble( &ok );
    if ( !ok || !std::isfinite( v ) )
    {
      SkrLogger::warning( QStringLiteral( "SLD: the %1 \"%2\" is not a number; ignored" ).arg( what, text.left( 64 ) ) );
      return false;
    }
    value = v;
    return true;
  }

  // Colour "#rrggbb" (or a colour name) with the opacity text \a opacity (0 ... 1) applied.
  QColor sldParseColor( const QString &text, const QString &opacity, const QColor &fallback )
  {
    // The opacity applies to the fallback colour as well. "#ff0000" with "0.5" gives
    // half-transparent red; an empty or unreadable opacity leaves the colour's own alpha.
    QColor color( text.trimmed() );
    if ( !color.isValid() )
    {
      // Empty text counts as absent and takes the fallback without a warning.
      if ( !text.isEmpty() )
        SkrLogger::warning( QStringLiteral( "SLD: the colour \"%1\" is not valid; ignored" ).arg( text.left( 64 ) ) );
      color = fallback;
    }
    double alpha = 0;
    if ( !opacity.isEmpty() && sldParseNumber( opacity, QStringLiteral( "opacity" ), alpha ) )
      color.setAlphaF( std::clamp( alpha, 0.0, 1.0 ) );
    return color;
  }
}

// The readers here ask for names without a prefix, such as "Mark", where the writers put
// "se:Mark".
QString SkrSymbolLayerV2Utils::sldLocalName( const QDomElement &element )
{
  return SkrXmlUtils::localName( element );
}

QDomElement SkrSymbolLayerV2Utils::sldChild( const QDomNode &parent, const QString &localName )
{
  return SkrXmlUtils::childElement( parent, localName );
}

QList<QDomElement> SkrSymbolLayerV2Utils::sldChildren( const QDomNode &parent, const QString &localName )
{
  return SkrXmlUtils::childElements( parent, localName );
}

QString SkrSymbolLayerV2Utils::sldChildText( const QDomNode &parent, const QString &localName )
{
  return SkrXmlUtils::childText( parent, localName );
}

// False for a missing child and for an unreadable number alike, with value left alone; only the
// unreadable number is logged.
bool SkrSymbolLayerV2Utils::sldChildNumber( const QDomNode &parent, const QString &localName, double &value )
{
  const QDomElement child = sldChild( parent, localName );
  if ( child.isNull() )
    return false;
  return sldParseNumber( child.text(), localName, value );
}

// The returned element is a handle on the node just appended, so attributes or children added
// through it still reach the document.
QDomElement SkrSymbolLayerV2Utils::appendSldTextElement( QDomDocument &doc, QDomElement &parent, const QString &qualifiedName, const QString &text )
{
  QDomElement element = doc.createElement( qualifiedName );
  element.appendChild( doc.createTextNode( text ) );
  parent.appendChild( element );
  return element;
}

QDomElement SkrSymbolLayerV2Utils::appendSldRule( QDomDocument &doc, QDomElement &parent, const QString &name, const QString &title )
{
  QDomElement rule = doc.createElement( QStringLiteral( "se:Rule" ) );
  parent.appendChild( rule );
  appendSldTextElement( doc, rule, QStringLiteral( "se:Name" ), name );
  // Without a title there is no Description at all, and sldRuleLabel() then falls back to the
  // name.
  if ( !title.isEmpty() )
  {
    QDomElement description = doc.createElement( QStringLiteral( "se:Description" ) );
    rule.appendChild( description );
    appendSldTextElement( doc, description, QStringLiteral( "se:Title" ), title );
  }
  return rule;
}

// Prefers the title, meant for people, to the name: a rule named "0" with the title "Main roads"
// is labelled "Main roads".
QString SkrSymbolLayerV2Utils::sldRuleLabel( const QDomElement &rule )
{
  const QString title = sldChildText( sldChild( rule, QStringLiteral( "Description" ) ), QStringLiteral( "Title" ) );
  return title.isEmpty() ? sldChildText( rule, QStringLiteral( "Name" ) ) : title;
}

QString SkrSymbolLayerV2Utils::sldMetreUom()
{
  return QStringLiteral( "http://www.opengeospatial.org/se/units/metre" );
}

// Multiplies the lengths below the symbolizer in place, walking the tree with a list of pending
// elements in place of recursion. With a factor of 2 a dash array "4 2" becomes "8 4". Opacities,
// angles and colours are left alone because their names are in neither list.
void SkrSymbolLayerV2Utils::scaleSldLengths( QDomElement &symbolizer, double factor )
{
  static const QStringList lengths { QStringLiteral( "Size" ), QStringLiteral( "Gap" ), QStringLiteral( "PerpendicularOffset" ),
                                     QStringLiteral( "DisplacementX" ), QStringLiteral( "DisplacementY" ) };
  static const QStringList parameters { QStringLiteral( "stroke-width" ), QStringLiteral( "stroke-dasharray" ) };
  QList<QDomElement> pending { symbolizer };
  while ( !pending.isEmpty() )
  {
    const QDomElement element = pending.takeLast();
    for ( QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
    {
      const QString name = sldLocalName( child );
      // Stroke widths and dash arrays are generic parameters told apart by their "name" attribute;
      // the other lengths are elements of their own.
      const bool length = lengths.contains( name )
                          || ( ( name == QLatin1String( "SvgParameter" ) || name == QLatin1String( "CssParameter" ) )
                               && parameters.contains( child.attribute( QStringLiteral( "name" ) ) ) );
      if ( !length )
      {
        // Not a length itself, but lengths may lie deeper inside. A length element is not searched
        // further, since its content is replaced by text below.
        pending << child;
        continue;
      }
      QStringList values = child.text().simplified().split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
      // A dash array holds several numbers, hence the loop; parts that are no numbers stay as they
      // are.
      for ( QString &value : values )
      {
        bool ok = false;
        const double number = value.toDouble( &ok );
        if ( ok )
          value = sldNumber( number * factor );
      }
      // The old content must go first, or the scaled text would be added behind the old one.
      while ( child.hasChildNodes() )
        child.removeChild( child.firstChild() );
      child.appendChild( child.ownerDocument().createTextNode( values.join( QLatin1Char( ' ' ) ) ) );
    }
  }
}

SkrSymbolV2::SymbolType SkrSymbolLayerV2Utils::symbolTypeForGeometry( Skerry::GeometryType geomType )
{
  // Everything that is neither polygon nor line gets a marker, which also covers geometry types
  // not named here.
  return geomType == Skerry::Polygon ? SkrSymbolV2::Fill : geomType == Skerry::Line ? SkrSymbolV2::Line : SkrSymbolV2::Marker;
}

// The element comes back unattached; the caller has to append it to its Fill or Stroke.
QDomElement SkrSymbolLayerV2Utils::createSvgParameterElement( QDomDocument &doc, const QString &name, const QString &value )
{
  QDomElement element = doc.createElement( QStringLiteral( "se:SvgParameter" ) );
  element.setAttribute( QStringLiteral( "name" ), name );
  element.appendChild( doc.createTextNode( value ) );
  return element;
}

// Collects the direct parameter children by their "name" attribute and takes both spellings of the
// element. When a name is repeated, the last one counts.
QMap<QString, QString> SkrSymbolLayerV2Utils::getSvgParameterList( const QDomElement &element )
{
  QMap<QString, QString> params;
  for ( QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    const QString name = sldLocalName( child );
    if ( name == QLatin1String( "SvgParameter" ) || name == QLatin1String( "CssParameter" ) )
      params.insert( child.attribute( QStringLiteral( "name" ) ), child.text().trimmed() );
  }
  return params;
}

QString SkrSymbolLayerV2Utils::sldColor( const QColor &color )
{
  // HexRgb leaves alpha out; fillToSld() and lineToSld() write it as a separate opacity parameter.
  return color.name( QColor::HexRgb );
}

// A hatch brush becomes a graphic fill with a well-known mark, any other brush a plain colour. No
// brush writes no Fill element, and fillFromSld() reads that absence as no brush.
void SkrSymbolLayerV2Utils::fillToSld( QDomDocument &doc, QDomElement &element, Qt::BrushStyle brushStyle, const QColor &color )
{
  if ( brushStyle == Qt::NoBrush )
    return;

  QDomElement fill = doc.createElement( QStringLiteral( "se:Fill" ) );
  element.appendChild( fill );

  for ( const auto &hatch : sldHatches() )
  {
    if ( hatch.first != brushStyle )
      continue;
    QDomElement graphicFill = doc.createElement( QStringLiteral( "se:GraphicFill" ) );
    fill.appendChild( graphicFill );
    QDomElement graphic = doc.createElement( QStringLiteral( "se:Graphic" ) );
    graphicFill.appendChild( graphic );
    QDomElement mark = doc.createElement( QStringLiteral( "se:Mark" ) );
    graphic.appendChild( mark );
    appendSldTextElement( doc, mark, QStringLiteral( "se:WellKnownName" ), hatch.second );
    // The hatch colour travels as the stroke of the mark, where fillFromSld() looks first. A width
    // of 0 leaves out the stroke-width parameter.
    lineToSld( doc, mark, Qt::SolidLine, color, 0 );
    return;
  }

  // Solid, and the dense patterns drawn as a solid fill.
  fill.appendChild( createSvgParameterElement( doc, QStringLiteral( "fill" ), sldColor( color ) ) );
  // An opaque colour needs no parameter, because a missing opacity leaves the colour opaque on
  // reading.
  if ( color.alpha() < 255 )
    fill.appendChild( createSvgParameterElement( doc, QStringLiteral( "fill-opacity" ), sldNumber( color.alphaF() ) ) );
}

// Returns whether there is a Fill element. Without one the style becomes no brush and color keeps
// the caller's value.
bool SkrSymbolLayerV2Utils::fillFromSld( const QDomElement &element, Qt::BrushStyle &brushStyle, QColor &color )
{
  const QDomElement fill = sldChild( element, QStringLiteral( "Fill" ) );
  if ( fill.isNull() )
  {
    brushStyle = Qt::NoBrush;
    return false;
  }

  const QDomElement graphicFill = sldChild( fill, QStringLiteral( "GraphicFill" ) );
  if ( !graphicFill.isNull() )
  {
    const QDomElement mark = sldChild( sldChild( graphicFill, QStringLiteral( "Graphic" ) ), QStringLiteral( "Mark" ) );
    const QString name = sldChildText( mark, QStringLiteral( "WellKnownName" ) );
    // Solid doubles as "not found": no row of the hatch table has it, so a style still solid after
    // the loop means an unknown mark.
    brushStyle = Qt::SolidPattern;
    for ( const auto &hatch : sldHatches() )
    {
      if ( hatch.second == name )
        brushStyle = hatch.first;
    }
    if ( brushStyle == Qt::SolidPattern )
      SkrLogger::warning( QStringLiteral( "SLD: a graphic fill \"%1\" is drawn as a solid fill" ).arg( name.left( 64 ) ) );
    // The hatch colour: the mark's stroke, else its fill.
    Qt::PenStyle penStyle = Qt::SolidLine;
    double width = 0;
    // Starts from the caller's colour, which stays in force when the mark has neither stroke nor
    // fill.
    QColor markColor = color;
    Qt::BrushStyle markBrush = Qt::NoBrush;
    // The fill is read only when the mark has no stroke. The pen style, width and brush read here
    // are thrown away, as only the colour matters for a hatch.
    if ( lineFromSld( mark, penStyle, markColor, width ) || fillFromSld( mark, markBrush, markColor ) )
      color = markColor;
    return true;
  }

  const QMap<QString, QString> params = getSvgParameterList( fill );
  brushStyle = Qt::SolidPattern;
  // A Fill without a colour, or with an unreadable one, becomes mid-grey, which is the SLD
  // default.
  color = sldParseColor( params.value( QStringLiteral( "fill" ), QStringLiteral( "#808080" ) ),
                         params.value( QStringLiteral( "fill-opacity" ) ), QColor( 128, 128, 128 ) );
  return true;
}

// Writes the pen as stroke parameters. A null pointer for join, cap or dashes means "leave that
// out". A custom pattern that is not empty wins over the pattern of the pen style, and no pen
// writes no Stroke element at all.
void SkrSymbolLayerV2Utils::lineToSld( QDomDocument &doc, QDomElement &element, Qt::PenStyle penStyle, const QColor &color, double widthMm,
                                       const Qt::PenJoinStyle *penJoinStyle, const Qt::PenCapStyle *penCapStyle,
                                       const QVector<qreal> *customDashPattern )
{
  if ( penStyle == Qt::NoPen )
    return;

  QDomElement stroke = doc.createElement( QStringLiteral( "se:Stroke" ) );
  element.appendChild( stroke );

  stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke" ), sldColor( color ) ) );
  if ( color.alpha() < 255 )
    stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke-opacity" ), sldNumber( color.alphaF() ) ) );
  // A width that is zero, negative or not finite counts as not set, and then no stroke-width is
  // written.
  const double widthPx = std::isfinite( widthMm ) && widthMm > 0 ? mmToSldPixels( widthMm ) : 0;
  if ( widthPx > 0 )
    stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke-width" ), sldNumber( widthPx ) ) );
  if ( penJoinStyle )
  {
    // The word in SLD is "mitre", while encodePenJoinStyle() writes "miter"; lineFromSld() takes
    // both.
    const QString join = *penJoinStyle == Qt::MiterJoin ? QStringLiteral( "mitre" )
                         : *penJoinStyle == Qt::RoundJoin ? QStringLiteral( "round" ) : QStringLiteral( "bevel" );
    stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke-linejoin" ), join ) );
  }
  if ( penCapStyle )
  {
    // A flat cap is "butt" in SLD and "flat" in property text, so encodePenCapStyle() cannot be
    // used here.
    const QString cap = *penCapStyle == Qt::FlatCap ? QStringLiteral( "butt" )
                        : *penCapStyle == Qt::RoundCap ? QStringLiteral( "round" ) : QStringLiteral( "square" );
    stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke-linecap" ), cap ) );
  }

  QVector<qreal> dashPx;
  // Custom lengths are in millimetres and are converted one by one, unlike the built-in patterns
  // below, which count in pen widths.
  if ( customDashPattern && !customDashPattern->isEmpty() )
  {
    for ( qreal d : *customDashPattern )
      dashPx << mmToSldPixels( d );
  }
  else
  {
    const double unit = widthPx > 0 ? widthPx : 1.0;
    for ( const SldDashStyle &dash : sldDashStyles() )
    {
      if ( dash.style != penStyle )
        continue;
      for ( qreal d : dash.pattern )
        dashPx << d * unit;
    }
  }
  if ( !dashPx.isEmpty() )
  {
    QStringList parts;
    for ( qreal d : dashPx )
      parts << sldNumber( d );
    stroke.appendChild( createSvgParameterElement( doc, QStringLiteral( "stroke-dasharray" ), parts.join( ' ' ) ) );
  }
}

// Without a Stroke element the style becomes no pen, the other arguments stay as they were and the
// result is false. Otherwise style, colour and width are set, while join and cap change only when
// the caller asks for them and the element has them.
bool SkrSymbolLayerV2Utils::lineFromSld( const QDomElement &element, Qt::PenStyle &penStyle, QColor &color, double &widthMm,
    Qt::PenJoinStyle *penJoinStyle, Qt::PenCapStyle *penCapStyle, QVector<qreal> *customDashPattern )
{
  const QDomElement stroke = sldChild( element, QStringLiteral( "Stroke" ) );
  if ( stroke.isNull() )
  {
    penStyle = Qt::NoPen;
    return false;
  }

  const QMap<QString, QString> params = getSvgParameterList( stroke );
  penStyle = Qt::SolidLine;
  color = sldParseColor( params.value( QStringLiteral( "stroke" ), QStringLiteral( "#000000" ) ),
                         params.value( QStringLiteral( "stroke-opacity" ) ), QColor( 0, 0, 0 ) );

  double widthPx = 0;
  // Replaces the caller's width even when the element has none, so 0 tells the caller that no
  // usable width was given.
  widthMm = 0;
  if ( params.contains( QStringLiteral( "stroke-width" ) ) &&
       sldParseNumber( params.value( QStringLiteral( "stroke-width" ) ), QStringLiteral( "stroke width" ), widthPx ) && widthPx > 0 )
    widthMm = sldPixelsToMm( widthPx );

  if ( penJoinStyle && params.contains( QStringLiteral( "stroke-linejoin" ) ) )
  {
    // Words other than those tested give a bevel join, the same fallback as in
    // decodePenJoinStyle().
    const QString join = params.value( QStringLiteral( "stroke-linejoin" ) );
    *penJoinStyle = join == QLatin1String( "mitre" ) || join == QLatin1String( "miter" ) ? Qt::MiterJoin
                    : join == QLatin1String( "round" ) ? Qt::RoundJoin : Qt::BevelJoin;
  }
  if ( penCapStyle && params.contains( QStringLiteral( "stroke-linecap" ) ) )
  {
    // Words other than those tested give a square cap, the same fallback as in
    // decodePenCapStyle().
    const QString cap = params.value( QStringLiteral( "stroke-linecap" ) );
    *penCapStyle = cap == QLatin1String( "butt" ) ? Qt::FlatCap : cap == QLatin1String( "round" ) ? Qt::RoundCap : Qt::SquareCap;
  }

  const QString dashText = params.value( QStringLiteral( "stroke-dasharray" ) );
  if ( !dashText.isEmpty() )
  {
    QVector<qreal> dashPx;
    // Spaces, commas or a mix of both separate the lengths, so "4, 2" gives two parts.
    const QStringList parts = dashText.split( QRegularExpression( QStringLiteral( "[\\s,]+" ) ), Qt::SkipEmptyParts );
    for ( const QString &part : parts )
    {
      double d = 0;
      if ( !sldParseNumber( part, QStringLiteral( "dash length" ), d ) || d < 0 )
      {
        // One bad length discards the whole pattern. Dropping only that length would swap dashes
        // and gaps from there on; the line stays solid.
        dashPx.clear();
        break;
      }
      dashPx << d;
    }
    if ( dashPx.size() >= 2 )
    {
      // One of Qt's styles when the pattern is that style's, in pen widths.
      const double unit = widthPx > 0 ? widthPx : 1.0;
      bool matched = false;
      for ( const SldDashStyle &dash : sldDashStyles() )
      {
        if ( dash.pattern.size() != dashPx.size() )
          continue;
        bool same = true;
        // Divides by the pen width before comparing: "12 6" at 3 pixels gives 4 and 2, a dashed
        // line. The tolerance absorbs the rounding of the written numbers.
        for ( int i = 0; i < dashPx.size() && same; ++i )
          same = std::fabs( dashPx.at( i ) / unit - dash.pattern.at( i ) ) < 1e-6;
        if ( same )
        {
          penStyle = dash.style;
          matched = true;
          break;
        }
      }
      if ( !matched )
      {
        if ( customDashPattern )
        {
          // The style stays solid here, so the caller learns of a custom pattern from the vector
          // alone. The vector is touched only in this branch, so it should be empty on entry if
          // the caller goes by its content.
          customDashPattern->clear();
          for ( qreal d : dashPx )
            *customDashPattern << sldPixelsToMm( d );
        }
        else
        {
          // The caller has no place for the pattern, so Qt's plain dashes stand in and the line at
          // least stays broken.
          penStyle = Qt::DashLine;
        }
      }
    }
  }
  return true;
}

void SkrSymbolLayerV2Utils::wellKnownMarkerToSld( QDomDocument &doc, QDomElement &element, const QString &name, const QColor &color,
    Qt::BrushStyle brushStyle, const QColor &borderColor, Qt::PenStyle borderStyle,
    double borderWidthMm, double sizeMm )
{
  // Fill and stroke belong inside the Mark, the size beside it in the parent;
  // wellKnownMarkerFromSld() looks for them in just these places.
  QDomElement mark = doc.createElement( QStringLiteral( "se:Mark" ) );
  element.appendChild( mark );
  appendSldTextElement( doc, mark, QStringLiteral( "se:WellKnownName" ), name );
  fillToSld( doc, mark, brushStyle, color );
  lineToSld( doc, mark, borderStyle, borderColor, borderWidthMm );
  appendSldTextElement( doc, element, QStringLiteral( "se:Size" ), sldNumber( mmToSldPixels( sizeMm ) ) );
}

// Without a Mark the result is false and no argument is changed. With one, the fill and stroke
// styles are set in any case, while the size changes only when a positive one is given.
bool SkrSymbolLayerV2Utils::wellKnownMarkerFromSld( const QDomElement &element, QString &name, QColor &color, Qt::BrushStyle &brushStyle,
    QColor &borderColor, Qt::PenStyle &borderStyle, double &borderWidthMm, double &sizeMm )
{
  const QDomElement mark = sldChild( element, QStringLiteral( "Mark" ) );
  if ( mark.isNull() )
    return false;
  name = sldChildText( mark, QStringLiteral( "WellKnownName" ) );
  if ( name.isEmpty() )
    name = QStringLiteral( "square" ); // the SLD default
  // The results are not needed: a mark without a fill or a stroke is valid, and the styles are
  // then already set to no brush or no pen.
  fillFromSld( mark, brushStyle, color );
  lineFromSld( mark, borderStyle, borderColor, borderWidthMm );
  double sizePx = 0;
  if ( sldChildNumber( element, QStringLiteral( "Size" ), sizePx ) && sizePx > 0 )
    sizeMm = sldPixelsToMm( sizePx );
  return true;
}

void SkrSymbolLayerV2Utils::externalGraphicToSld( QDomDocument &doc, QDomElement &element, const QString &path, const QString &format,
    double sizeMm )
{
  QDomElement external = doc.createElement( QStringLiteral( "se:ExternalGraphic" ) );
  element.appendChild( external );
  QDomElement resource = doc.createElement( QStringLiteral( "se:OnlineResource" ) );
  resource.setAttribute( QStringLiteral( "xlink:type" ), QStringLiteral( "simple" ) );
  resource.setAttribute( QStringLiteral( "xlink:href" ), path );
  external.appendChild( resource );
  appendSldTextElement( doc, external, QStringLiteral( "se:Format" ), format );
  // Without a size above zero the element is left out, and the size of whoever reads the graphic
  // back stays as it was.
  if ( sizeMm > 0 )
    appendSldTextElement( doc, element, QStringLiteral( "se:Size" ), sldNumber( mmToSldPixels( sizeMm ) ) );
}

// False without an external graphic or a path. The path argument is overwritten before it is
// tested, so it can be empty after a false result; format and size are untouched then.
bool SkrSymbolLayerV2Utils::externalGraphicFromSld( const QDomElement &element, QString &path, QString &format, double &sizeMm )
{
  const QDomElement external = sldChild( element, QStringLiteral( "ExternalGraphic" ) );
  if ( external.isNull() )
    return false;
  const QDomElement resource = sldChild( external, QStringLiteral( "OnlineResource" ) );
  // Looks the attribute up by namespace first, which works for a document parsed with namespaces.
  // Elements built by externalGraphicToSld() carry only the literal prefixed name, hence the
  // second try.
  path = resource.attributeNS( QStringLiteral( "http://www.w3.org/1999/xlink" ), QStringLiteral( "href" ) );
  if ( path.isEmpty() )
    path = resource.attribute( QStringLiteral( "xlink:href" ) );
  if ( path.isEmpty() )
    return false;
  format = sldChildText( external, QStringLiteral( "Format" ) );
  double sizePx = 0;
  if ( sldChildNumber( element, QStringLiteral( "Size" ), sizePx ) && sizePx > 0 )
    sizeMm = sldPixelsToMm( sizePx );
  return true;
}

void SkrSymbolLayerV2Utils::createRotationElement( QDomDocument &doc, QDomElement &element, double angle, const QString &fieldName )
{
  // A field name wins over the fixed angle: the rotation then refers to an attribute, and the
  // angle is not written.
  if ( !fieldName.isEmpty() )
  {
    QDomElement rotation = doc.createElement( QStringLiteral( "se:Rotation" ) );
    element.appendChild( rotation );
    appendSldTextElement( doc, rotation, QStringLiteral( "ogc:PropertyName" ), fieldName );
    return;
  }
  // No element means no rotation, so an angle of zero needs none.
  if ( angle == 0 || !std::isfinite( angle ) )
    return;
  appendSldTextElement( doc, element, QStringLiteral( "se:Rotation" ), sldNumber( angle ) );
}

// True only when a fixed angle was read. A rotation taken from a field returns false with the name
// in fieldName, so a caller that supports fields must look there even after false.
bool SkrSymbolLayerV2Utils::rotationFromSldElement( const QDomElement &element, double &angle, QString *fieldName )
{
  const QDomElement rotation = sldChild( element, QStringLiteral( "Rotation" ) );
  if ( rotation.isNull() )
    return false;
  const QDomElement property = sldChild( rotation, QStringLiteral( "PropertyName" ) );
  if ( !property.isNull() )
  {
    if ( fieldName )
      *fieldName = property.text().trimmed();
    return false;
  }
  return sldParseNumber( rotation.text(), QStringLiteral( "Rotation" ), angle );
}

void SkrSymbolLayerV2Utils::createDisplacementElement( QDomDocument &doc, QDomElement &element, QPointF offsetMm )
{
  // An offset of zero on both axes writes nothing; displacementFromSldElement() then leaves the
  // reader's offset alone.
  if ( offsetMm.isNull() )
    return;
  QDomElement displacement = doc.createElement( QStringLiteral( "se:Displacement" ) );
  element.appendChild( displacement );
  appendSldTextElement( doc, displacement, QStringLiteral( "se:DisplacementX" ), sldNumber( mmToSldPixels( offsetMm.x() ) ) );
  // Symbol offsets grow downwards, SLD displacements upwards.
  appendSldTextElement( doc, displacement, QStringLiteral( "se:DisplacementY" ), sldNumber( -mmToSldPixels( offsetMm.y() ) ) );
}

bool SkrSymbolLayerV2Utils::displacementFromSldElement( const QDomElement &element, QPointF &offsetMm )
{
  const QDomElement displacement = sldChild( element, QStringLiteral( "Displacement" ) );
  if ( displacement.isNull() )
    return false;
  // Presets both axes, so a missing or unreadable component counts as no shift along its axis and
  // the other one is still used.
  double x = 0, y = 0;
  sldChildNumber( displacement, QStringLiteral( "DisplacementX" ), x );
  sldChildNumber( displacement, QStringLiteral( "DisplacementY" ), y );
  // Turns the sign of y back, the reverse of createDisplacementElement(): a displacement of 2
  // upwards becomes a negative, upward offset.
  offsetMm = QPointF( sldPixelsToMm( x ), -sldPixelsToMm( y ) );
  return true;
}

// The operator is the element name without its prefix, such as "PropertyIsEqualTo"; it is used as
// given. The filter comes back unattached, for the caller to append to a rule.
QDomElement SkrSymbolLayerV2Utils::createPropertyFilterElement( QDomDocument &doc, const QString &op, const QString &attribute, const QString &literal )
{
  QDomElement filter = doc.createElement( QStringLiteral( "ogc:Filter" ) );
  QDomElement comparison = doc.createElement( QStringLiteral( "ogc:" ) + op );
  filter.appendChild( comparison );
  appendSldTextElement( doc, comparison, QStringLiteral( "ogc:PropertyName" ), attribute );
  appendSldTextElement( doc, comparison, QStringLiteral( "ogc:Literal" ), literal );
  return filter;
}

// Every comparison tests the same attribute, each pair being an operator and a literal. A range
// above 10 and up to 20 takes two pairs, which must both hold.
QDomElement SkrSymbolLayerV2Utils::createAndFilterElement( QDomDocument &doc, const QString &attribute,
    const QList<QPair<QString, QString>> &comparisons )
{
  QDomElement filter = doc.createElement( QStringLiteral( "ogc:Filter" ) );
  QDomElement andElement = doc.createElement( QStringLiteral( "ogc:And" ) );
  filter.appendChild( andElement );
  for ( const auto &c : comparisons )
  {
    QDomElement comparison = doc.createElement( QStringLiteral( "ogc:" ) + c.first );
    andElement.appendChild( comparison );
    appendSldTextElement( doc, comparison, QStringLiteral( "ogc:PropertyName" ), attribute );
    appendSldTextElement( doc, comparison, QStringLiteral( "ogc:Literal" ), c.second );
  }
  return filter;
}

// Reads back one comparison in the form the two filter writers produce. The operator is set even
// when the result is false, so the caller must check the result before using it.
bool SkrSymbolLayerV2Utils::propertyComparisonFromSld( const QDomElement &element, QString &op, QString &attribute, QString &literal )
{
  op = sldLocalName( element );
  const QDomElement property = sldChild( element, QStringLiteral( "PropertyName" ) );
  const QDomElement literalElement = sldChild( element, QStringLiteral( "Literal" ) );
  if ( property.isNull() || literalElement.isNull() )
    return false;
  attribute = property.text().trimmed();
  // Not trimmed, unlike the attribute name, because spaces can be part of the value compared with.
  literal = literalElement.text();
  return !attribute.isEmpty();
}

// Picks the registry name of the marker layer that can read the Graphic. An external graphic is
// looked at before a mark. Empty text means that no layer type fits, and the symbolizer gives no
// layer.
QString SkrSymbolLayerV2Utils::markerLayerTypeFromSld( const QDomElement &element )
{
  const QDomElement graphic = sldChild( element, QStringLiteral( "Graphic" ) );
  if ( graphic.isNull() )
    return QString();
  const QDomElement external = sldChild( graphic, QStringLiteral( "ExternalGraphic" ) );
  if ( !external.isNull() )
  {
    const QString format = sldChildText( external, QStringLiteral( "Format" ) );
    if ( format == QLatin1String( "image/svg+xml" ) )
      return QStringLiteral( "SvgMarker" );
    SkrLogger::warning( QStringLiteral( "SLD: external graphics of the format \"%1\" are not supported" ).arg( format.left( 64 ) ) );
    return QString();
  }
  const QDomElement mark = sldChild( graphic, QStringLiteral( "Mark" ) );
  if ( mark.isNull() )
    return QString();
  // The prefix alone decides for a font marker. Any other name, even a missing one, goes to the
  // simple marker; wellKnownMarkerFromSld() reads a missing name as a square.
  if ( sldChildText( mark, QStringLiteral( "WellKnownName" ) ).startsWith( QLatin1String( "ttf://" ) ) )
    return QStringLiteral( "FontMarker" );
  return QStringLiteral( "SimpleMarker" );
}

// Gives the registry name for a symbolizer and sets its kind. A point symbolizer can set the kind
// and still return empty text, so callers have to test the name. For any other symbolizer the kind
// is left as it was.
QString SkrSymbolLayerV2Utils::symbolLayerTypeFromSld( const QDomElement &symbolizer, SkrSymbolV2::SymbolType &kind )
{
  const QString name = sldLocalName( symbolizer );
  if ( name == QLatin1String( "PolygonSymbolizer" ) )
  {
    kind = SkrSymbolV2::Fill;
    const QDomElement graphicFill = sldChild( sldChild( symbolizer, QStringLiteral( "Fill" ) ), QStringLiteral( "GraphicFill" ) );
    // A hatch is a graphic fill too, but with a Mark inside; only an external graphic leads to the
    // SVG fill, and fillFromSld() deals with the hatches.
    if ( !graphicFill.isNull() && !sldChild( sldChild( graphicFill, QStringLiteral( "Graphic" ) ), QStringLiteral( "ExternalGraphic" ) ).isNull() )
      return QStringLiteral( "SVGFill" );
    return QStringLiteral( "SimpleFill" );
  }
  if ( name == QLatin1String( "LineSymbolizer" ) )
  {
    kind = SkrSymbolV2::Line;
    // A stroke made of graphics is a line of markers; dashes and plain colours stay with the
    // simple line.
    if ( !sldChild( sldChild( symbolizer, QStringLiteral( "Stroke" ) ), QStringLiteral( "GraphicStroke" ) ).isNull() )
      return QStringLiteral( "MarkerLine" );
    return QStringLiteral( "SimpleLine" );
  }
  if ( name == QLatin1String( "PointSymbolizer" ) )
  {
    kind = SkrSymbolV2::Marker;
    return markerLayerTypeFromSld( symbolizer );
  }
  return QString();
}
