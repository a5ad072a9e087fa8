/*
 * Draws a line with one QPen and converts its settings to and from a property map and an SLD line
 * symbolizer. create() and createFromSld() each start a new layer and replace its defaults with
 * what they could read; properties() and toSld() go the other way. At render time no state is
 * kept: startRender() and stopRender() do nothing, and renderPolyline() builds its pen through
 * makePen() for each line, so a changed setting shows in the next line drawn.
 */
#include "skrsimplelinesymbollayerv2.h"

#include <QLocale>
#include <QPainter>

#include <cmath>

#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrSimpleLineSymbolLayerV2::SkrSimpleLineSymbolLayerV2( const QColor &color, double width, Qt::PenStyle penStyle )
  : mPenStyle( penStyle )
{
  mColor = color;
  mWidth = width;
}

// Hands a new layer to the caller, which owns it. A missing, unparsable, infinite or NaN number
// leaves the default in place, as does an invalid colour. A negative width is refused too, while a
// negative offset is valid and shifts the line to its other side.
SkrSymbolLayerV2 *SkrSimpleLineSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrSimpleLineSymbolLayerV2 *l = new SkrSimpleLineSymbolLayerV2();
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      l->setColor( c );
  }
  bool ok = false;
  double v = props.value( QStringLiteral( "width" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    l->setWidth( v );
  if ( props.contains( QStringLiteral( "penstyle" ) ) )
    l->setPenStyle( SkrSymbolLayerV2Utils::decodePenStyle( props.value( QStringLiteral( "penstyle" ) ) ) );
  if ( props.contains( QStringLiteral( "joinstyle" ) ) )
    l->setPenJoinStyle( SkrSymbolLayerV2Utils::decodePenJoinStyle( props.value( QStringLiteral( "joinstyle" ) ) ) );
  if ( props.contains( QStringLiteral( "capstyle" ) ) )
    l->setPenCapStyle( SkrSymbolLayerV2Utils::decodePenCapStyle( props.value( QStringLiteral( "capstyle" ) ) ) );
  v = props.value( QStringLiteral( "offset" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    l->setOffset( v );
  l->setUseCustomDashPattern( props.value( QStringLiteral( "use_custom_dash" ) ).toInt() != 0 );
  if ( props.contains( QStringLiteral( "customdash" ) ) )
    l->setCustomDashVector( SkrSymbolLayerV2Utils::decodeRealVector( props.value( QStringLiteral( "customdash" ) ) ) );
  return l;
}

QPen SkrSimpleLineSymbolLayerV2::makePen( SkrSymbolV2RenderContext &context ) const
{
  QPen pen( context.drawColor( mColor ) );
  const double w = context.outputLineWidth( mWidth );
  // Qt draws a pen of width 0 as a cosmetic line one pixel wide, so a zero, negative or NaN result
  // still gives a visible line.
  pen.setWidthF( std::isfinite( w ) && w > 0 ? w : 0 );
  pen.setStyle( mPenStyle );
  pen.setJoinStyle( mPenJoinStyle );
  pen.setCapStyle( mPenCapStyle );
  if ( mUseCustomDashPattern && mCustomDashVector.size() >= 2 )
  {
    // Qt counts dash lengths in pen widths.
    const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
    // Each length is converted to output size first and then divided by the pen width: a dash that
    // comes to 10 pixels under a 2 pixel pen is stored as 5. With a zero width pen the divisor is
    // 1, which avoids dividing by zero.
    QVector<qreal> pattern;
    for ( qreal d : mCustomDashVector )
      pattern << std::max( 0.0, context.outputLineWidth( d ) / unit );
    // Qt needs dash and gap in pairs, so an unpaired last dash is dropped: 4, 2, 1 becomes 4, 2.
    // The size check above leaves at least one pair.
    if ( pattern.size() % 2 == 1 )
      pattern.removeLast();
    // This switches the pen to Qt's custom dash style, so it has to come after setStyle(), which
    // would replace the pattern.
    pen.setDashPattern( pattern );
  }
  return pen;
}

void SkrSimpleLineSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleLineSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleLineSymbolLayerV2::renderPolyline( const QPolygonF &points, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || points.size() < 2 )
    return;
  p->setPen( makePen( context ) );
  p->setBrush( Qt::NoBrush );
  if ( mOffset == 0 )
    p->drawPolyline( points );
  else
    p->drawPolyline( SkrSymbolLayerV2Utils::offsetLine( points, context.outputLineWidth( mOffset ) ) );
}

SkrStringMap SkrSimpleLineSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  // The shortest form that reads back as the same double, so saving and loading through create()
  // does not drift.
  map[QStringLiteral( "width" )] = QString::number( mWidth, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "penstyle" )] = SkrSymbolLayerV2Utils::encodePenStyle( mPenStyle );
  map[QStringLiteral( "joinstyle" )] = SkrSymbolLayerV2Utils::encodePenJoinStyle( mPenJoinStyle );
  map[QStringLiteral( "capstyle" )] = SkrSymbolLayerV2Utils::encodePenCapStyle( mPenCapStyle );
  map[QStringLiteral( "offset" )] = QString::number( mOffset, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "use_custom_dash" )] = mUseCustomDashPattern ? QStringLiteral( "1" ) : QStringLiteral( "0" );
  map[QStringLiteral( "customdash" )] = SkrSymbolLayerV2Utils::encodeRealVector( mCustomDashVector );
  return map;
}

SkrSymbolLayerV2 *SkrSimpleLineSymbolLayerV2::clone() const
{
  SkrSimpleLineSymbolLayerV2 *l = new SkrSimpleLineSymbolLayerV2( mColor, mWidth, mPenStyle );
  l->setPenJoinStyle( mPenJoinStyle );
  l->setPenCapStyle( mPenCapStyle );
  l->setOffset( mOffset );
  l->setUseCustomDashPattern( mUseCustomDashPattern );
  l->setCustomDashVector( mCustomDashVector );
  copyCommonProperties( l );
  return l;
}

void SkrSimpleLineSymbolLayerV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  if ( mPenStyle == Qt::NoPen )
    return;
  QDomElement symbolizer = doc.createElement( QStringLiteral( "se:LineSymbolizer" ) );
  element.appendChild( symbolizer );
  // A pattern that is stored but switched off stays out of the export.
  const QVector<qreal> dash = mUseCustomDashPattern ? mCustomDashVector : QVector<qreal>();
  SkrSymbolLayerV2Utils::lineToSld( doc, symbolizer, mPenStyle, mColor, mWidth, &mPenJoinStyle, &mPenCapStyle, &dash );
  if ( mOffset != 0 )
    SkrSymbolLayerV2Utils::appendSldTextElement( doc, symbolizer, QStringLiteral( "se:PerpendicularOffset" ),
        QString::number( SkrSymbolLayerV2Utils::mmToSldPixels( mOffset ), 'g', 10 ) );
}

SkrSymbolLayerV2 *SkrSimpleLineSymbolLayerV2::createFromSld( QDomElement &element )
{
  Qt::PenStyle penStyle = Qt::SolidLine;
  QColor color( 0, 0, 0 );
  double width = 0;
  Qt::PenJoinStyle join = Qt::BevelJoin;
  Qt::PenCapStyle cap = Qt::SquareCap;
  QVector<qreal> dash;
  if ( !SkrSymbolLayerV2Utils::lineFromSld( element, penStyle, color, width, &join, &cap, &dash ) )
  {
    SkrLogger::warning( QStringLiteral( "SLD: a line symbolizer without a stroke was skipped" ) );
    return nullptr;
  }
  SkrSimpleLineSymbolLayerV2 *l = new SkrSimpleLineSymbolLayerV2( color, width, penStyle );
  l->setPenJoinStyle( join );
  l->setPenCapStyle( cap );
  // The custom pattern is switched on only if one was read; otherwise the line keeps the plain pen
  // style.
  if ( !dash.isEmpty() )
  {
    l->setUseCustomDashPattern( true );
    l->setCustomDashVector( dash );
  }
  double offsetPx = 0;
  if ( SkrSymbolLayerV2Utils::sldChildNumber( element, QStringLiteral( "PerpendicularOffset" ), offsetPx ) )
    l->setOffset( SkrSymbolLayerV2Utils::sldPixelsToMm( offsetPx ) );
  return l;
}
