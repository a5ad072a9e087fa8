/*
 * Draws one character of a font as a point marker and converts that marker to and from property
 * maps and SLD. startRender turns the marker size into a font with a pixel size, which renderPoint
 * then uses both to measure and to draw. In SLD the family and character travel inside the mark's
 * name, so writeSldMarker and createFromSld must agree on its format.
 */
#include "skrfontmarkersymbollayerv2.h"

#include <QLocale>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrFontMarkerSymbolLayerV2::SkrFontMarkerSymbolLayerV2( const QString &fontFamily, QChar chr, double pointSize, const QColor &color, double angle )
  : mFontFamily( fontFamily )
  , mChr( chr )
{
  mSize = pointSize;
  mColor = color;
  mAngle = angle;
}

SkrSymbolLayerV2 *SkrFontMarkerSymbolLayerV2::create( const SkrStringMap &props )
{
  // A missing or unreadable font, size, colour or angle leaves the constructor's default in place,
  // so an empty map still gives a complete layer.
  SkrFontMarkerSymbolLayerV2 *m = new SkrFontMarkerSymbolLayerV2();
  if ( props.contains( QStringLiteral( "font" ) ) )
    m->setFontFamily( props.value( QStringLiteral( "font" ) ) );
  const QString chr = props.value( QStringLiteral( "chr" ) );
  if ( !chr.isEmpty() )
    m->setCharacter( chr.at( 0 ) );
  bool ok = false;
  double v = props.value( QStringLiteral( "size" ) ).toDouble( &ok );
  // Unreadable text converts to 0, which would pass the range test, so ok has to be checked as
  // well.
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setSize( v );
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      m->setColor( c );
  }
  v = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    m->setAngle( v );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    m->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  return m;
}

void SkrFontMarkerSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  mFont = QFont( mFontFamily );
  const double px = context.outputPixelSize( mSize );
  // QFont needs a pixel size above zero, so the rounded size is held between 1 and 10000: 0.3
  // rounds to 0 and becomes 1, 12.6 becomes 13, and a size that is not finite becomes 1.
  mFont.setPixelSize( std::max( 1, static_cast<int>( std::lround( std::isfinite( px ) ? std::min( px, 10000.0 ) : 1.0 ) ) ) );
}

void SkrFontMarkerSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrFontMarkerSymbolLayerV2::renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return;
  // A family changed since startRender is picked up here by building the font again.
  if ( mFont.family() != mFontFamily )
    startRender( context );

  double offX = 0, offY = 0;
  markerOffset( context, offX, offY );

  const QFontMetricsF fm( mFont, p->device() );
  const QString text( mChr );
  const QRectF bounds = fm.tightBoundingRect( text );

  p->save();
  p->setFont( mFont );
  p->setPen( context.drawColor( mColor ) );
  // The move comes before the rotation, so the glyph turns about the shifted point and this
  // rotation does not swing the offset round.
  p->translate( point.x() + offX, point.y() + offY );
  if ( mAngle != 0 )
    p->rotate( mAngle );
  // Centre the glyph's ink on the point.
  p->drawText( QPointF( -bounds.center().x(), -bounds.center().y() ), text );
  p->restore();
}

SkrStringMap SkrFontMarkerSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "font" )] = mFontFamily;
  map[QStringLiteral( "chr" )] = QString( mChr );
  // The shortest text that reads back as the same double, so saving and loading does not change
  // the size.
  map[QStringLiteral( "size" )] = QString::number( mSize, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  return map;
}

SkrSymbolLayerV2 *SkrFontMarkerSymbolLayerV2::clone() const
{
  SkrFontMarkerSymbolLayerV2 *m = new SkrFontMarkerSymbolLayerV2( mFontFamily, mChr, mSize, mColor, mAngle );
  // The constructor takes no offset, so it is set separately; mFont is left out because
  // startRender builds it.
  m->setOffset( mOffset );
  copyCommonProperties( m );
  return m;
}

void SkrFontMarkerSymbolLayerV2::writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  QDomElement graphic = doc.createElement( QStringLiteral( "se:Graphic" ) );
  element.appendChild( graphic );
  const QString name = QStringLiteral( "ttf://%1#0x%2" ).arg( mFontFamily ).arg( mChr.unicode(), 0, 16 );
  SkrSymbolLayerV2Utils::wellKnownMarkerToSld( doc, graphic, name, mColor, Qt::SolidPattern, QColor(), Qt::NoPen, 0, mSize );
  SkrSymbolLayerV2Utils::createRotationElement( doc, graphic, mAngle, props.value( QStringLiteral( "angle" ) ) );
  SkrSymbolLayerV2Utils::createDisplacementElement( doc, graphic, mOffset );
}

SkrSymbolLayerV2 *SkrFontMarkerSymbolLayerV2::createFromSld( QDomElement &element )
{
  const QDomElement graphic = SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Graphic" ) );
  QString name;
  QColor color( 0, 0, 0 ), borderColor;
  Qt::BrushStyle brush = Qt::SolidPattern;
  Qt::PenStyle pen = Qt::NoPen;
  double borderWidth = 0, size = 4.0;
  if ( !SkrSymbolLayerV2Utils::wellKnownMarkerFromSld( graphic, name, color, brush, borderColor, pen, borderWidth, size ) )
    return nullptr;

  // "ttf://<font family>#0x<character code>"
  const QString fontAndCode = name.mid( 6 );
  // Searching from the end lets the family name itself contain "#0x".
  const int hash = fontAndCode.lastIndexOf( QLatin1String( "#0x" ) );
  bool ok = false;
  const uint code = hash >= 0 ? fontAndCode.mid( hash + 3 ).toUInt( &ok, 16 ) : 0;
  // The separator must come after at least one character of family name, and the code must fit the
  // 16 bits of one QChar: 0x41 is accepted, while 0 and 0x1f600 are refused.
  if ( !name.startsWith( QLatin1String( "ttf://" ) ) || hash <= 0 || !ok || code == 0 || code > 0xffff )
  {
    SkrLogger::warning( QStringLiteral( "SLD: the font mark \"%1\" cannot be read; skipped" ).arg( name.left( 64 ) ) );
    return nullptr;
  }
  SkrFontMarkerSymbolLayerV2 *m = new SkrFontMarkerSymbolLayerV2( fontAndCode.left( hash ), QChar( static_cast<ushort>( code ) ), size, color );
  m->setPlacementFromSld( graphic );
  return m;
}
