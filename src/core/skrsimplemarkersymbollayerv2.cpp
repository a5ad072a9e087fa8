/*
 * Draws a point as a small named shape: a polygon, a set of open strokes or a circle.
 * prepareShape() turns the name into a shape around the origin, mostly within -1 to 1, and keeps
 * it in fields that renderPoint() reads for each point, scaling, turning and moving it into place.
 * startRender() builds the shape anew, and renderPoint() builds it itself if that has not happened
 * yet. create() and properties() share their keys, so settings survive the way through a string
 * map.
 */
#include "skrsimplemarkersymbollayerv2.h"

#include <QLocale>
#include <QPainter>
#include <QTransform>

#include <cmath>

#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"

SkrSimpleMarkerSymbolLayerV2::SkrSimpleMarkerSymbolLayerV2( const QString &name, const QColor &color, const QColor &borderColor,
    double size, double angle )
  : mName( name )
  , mBorderColor( borderColor )
{
  mColor = color;
  mSize = size;
  mAngle = angle;
}

SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2::create( const SkrStringMap &props )
{
  SkrSimpleMarkerSymbolLayerV2 *m = new SkrSimpleMarkerSymbolLayerV2();
  // The name is taken unchecked; one that prepareShape() does not know is drawn as a circle.
  if ( props.contains( QStringLiteral( "name" ) ) )
    m->setName( props.value( QStringLiteral( "name" ) ) );
  if ( props.contains( QStringLiteral( "color" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color" ) ) );
    if ( c.isValid() )
      m->setColor( c );
  }
  if ( props.contains( QStringLiteral( "color_border" ) ) )
  {
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( props.value( QStringLiteral( "color_border" ) ) );
    if ( c.isValid() )
      m->setBorderColor( c );
  }
  bool ok = false;
  double v = props.value( QStringLiteral( "size" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setSize( v );
  v = props.value( QStringLiteral( "angle" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) )
    m->setAngle( v );
  v = props.value( QStringLiteral( "outline_width" ) ).toDouble( &ok );
  if ( ok && std::isfinite( v ) && v >= 0 )
    m->setOutlineWidth( v );
  if ( props.contains( QStringLiteral( "offset" ) ) )
    m->setOffset( SkrSymbolLayerV2Utils::decodePoint( props.value( QStringLiteral( "offset" ) ) ) );
  return m;
}

// prepareShape() also understands "cross2", as another name for "x", which is not listed here.
QStringList SkrSimpleMarkerSymbolLayerV2::availableNames()
{
  return QStringList() << QStringLiteral( "square" ) << QStringLiteral( "rectangle" ) << QStringLiteral( "diamond" )
         << QStringLiteral( "pentagon" ) << QStringLiteral( "triangle" ) << QStringLiteral( "equilateral_triangle" )
         << QStringLiteral( "star" ) << QStringLiteral( "regular_star" ) << QStringLiteral( "arrow" )
         << QStringLiteral( "filled_arrowhead" ) << QStringLiteral( "circle" ) << QStringLiteral( "cross" )
         << QStringLiteral( "x" ) << QStringLiteral( "line" ) << QStringLiteral( "arrowhead" );
}

// Resets all of the shape state first, so nothing of an earlier name remains. The y axis points
// down, as on the painter, so -1 is the top. Closed shapes fill mPolygon, open ones fill mPath and
// clear mFilled, and "circle", like an unknown name, ends in the last branch, which sets mCircle.
void SkrSimpleMarkerSymbolLayerV2::prepareShape()
{
  mPolygon.clear();
  mPath = QPainterPath();
  mFilled = true;
  mCircle = false;
  mPrepared = true;

  auto regular = []( int corners, double radius, double startDeg )
  {
    QPolygonF poly;
    for ( int i = 0; i < corners; ++i )
    {
      // Angles run clockwise from the top, as x takes the sine and y the negative cosine. With 3
      // corners from 0 degrees the points are (0, -1), (0.866, 0.5) and (-0.866, 0.5).
      const double a = ( startDeg + 360.0 * i / corners ) * M_PI / 180.0;
      poly << QPointF( radius * std::sin( a ), -radius * std::cos( a ) );
    }
    return poly;
  };
  auto star = []( int corners, double outer, double inner )
  {
    QPolygonF poly;
    for ( int i = 0; i < corners * 2; ++i )
    {
      // Tips and notches alternate, so the step is half that between two tips. With 5 corners
      // there are 10 points 36 degrees apart: even ones on the outer radius, odd ones on the
      // inner.
      const double a = ( 180.0 * i / corners ) * M_PI / 180.0;
      const double r = i % 2 == 0 ? outer : inner;
      poly << QPointF( r * std::sin( a ), -r * std::cos( a ) );
    }
    return poly;
  };

  if ( mName == QLatin1String( "square" ) || mName == QLatin1String( "rectangle" ) )
    mPolygon = QPolygonF( QRectF( QPointF( -1, -1 ), QPointF( 1, 1 ) ) );
  else if ( mName == QLatin1String( "diamond" ) )
    mPolygon << QPointF( -1, 0 ) << QPointF( 0, 1 ) << QPointF( 1, 0 ) << QPointF( 0, -1 );
  else if ( mName == QLatin1String( "pentagon" ) )
    mPolygon = regular( 5, 1.0, 0 );
  else if ( mName == QLatin1String( "triangle" ) )
    mPolygon << QPointF( -1, 1 ) << QPointF( 1, 1 ) << QPointF( 0, -1 );
  else if ( mName == QLatin1String( "equilateral_triangle" ) )
    mPolygon = regular( 3, 1.0, 0 );
  else if ( mName == QLatin1String( "star" ) )
    mPolygon = star( 5, 1.0, 0.4 );
  else if ( mName == QLatin1String( "regular_star" ) )
    mPolygon = star( 5, 1.0, 0.382 );
  else if ( mName == QLatin1String( "arrow" ) )
    mPolygon << QPointF( 0, -1 ) << QPointF( 0.5, -0.5 ) << QPointF( 0.25, -0.5 ) << QPointF( 0.25, 1 ) << QPointF( -0.25, 1 )
             << QPointF( -0.25, -0.5 ) << QPointF( -0.5, -0.5 );
  else if ( mName == QLatin1String( "filled_arrowhead" ) )
    mPolygon << QPointF( 0, 0 ) << QPointF( -1, 1 ) << QPointF( -1, -1 );
  else if ( mName == QLatin1String( "cross" ) )
  {
    // Strokes go into a path because a polygon would join them into one closed outline; each
    // moveTo() lifts the pen between two strokes.
    mFilled = false;
    mPath.moveTo( -1, 0 );
    mPath.lineTo( 1, 0 );
    mPath.moveTo( 0, -1 );
    mPath.lineTo( 0, 1 );
  }
  else if ( mName == QLatin1String( "x" ) || mName == QLatin1String( "cross2" ) )
  {
    mFilled = false;
    mPath.moveTo( -1, -1 );
    mPath.lineTo( 1, 1 );
    mPath.moveTo( 1, -1 );
    mPath.lineTo( -1, 1 );
  }
  else if ( mName == QLatin1String( "line" ) )
  {
    mFilled = false;
    mPath.moveTo( 0, -1 );
    mPath.lineTo( 0, 1 );
  }
  else if ( mName == QLatin1String( "arrowhead" ) )
  {
    mFilled = false;
    // The tip lies on the origin, not the middle of the shape, so the marker's point is where the
    // arrow ends and the turning centre too. "filled_arrowhead" is placed the same way.
    mPath.moveTo( 0, 0 );
    mPath.lineTo( -1, -1 );
    mPath.moveTo( 0, 0 );
    mPath.lineTo( -1, 1 );
  }
  else
    mCircle = true;
}

// Builds the shape even when one is prepared, so a name changed since the last rendering takes
// effect.
void SkrSimpleMarkerSymbolLayerV2::startRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
  prepareShape();
}

void SkrSimpleMarkerSymbolLayerV2::stopRender( SkrSymbolV2RenderContext &context )
{
  Q_UNUSED( context )
}

void SkrSimpleMarkerSymbolLayerV2::renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context )
{
  QPainter *p = context.renderContext().painter();
  if ( !p || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return;
  if ( !mPrepared )
    prepareShape();

  // The shapes reach 1 to either side of the origin, so half the size is their scale: a size of 10
  // pixels gives 5, and the square spans 10.
  const double half = context.outputPixelSize( mSize ) / 2.0;
  // Written as a negation so that NaN, which fails every comparison, is turned away along with
  // zero and negative sizes.
  if ( !( half > 0 ) || !std::isfinite( half ) )
    return;

  double offX = 0, offY = 0;
  markerOffset( context, offX, offY );

  QPen pen( context.selected() ? mBorderColor : context.drawColor( mBorderColor ) );
  // Width 0 gives Qt's one-pixel line, not a missing outline.
  pen.setWidthF( mOutlineWidth > 0 ? context.outputLineWidth( mOutlineWidth ) : 0 );
  QColor fill = context.drawColor( mColor );

  // QTransform applies the step added last first: a shape is scaled, then turned about its origin,
  // then moved. With half 5 and angle 90, the top (0, -1) becomes (0, -5), then (5, 0), and so
  // lands right of the point. Another order would scale or turn the position too.
  QTransform t;
  t.translate( point.x() + offX, point.y() + offY );
  if ( mAngle != 0 )
    t.rotate( mAngle );
  t.scale( half, half );

  if ( !mFilled )
  {
    // Outline-only shapes take the fill colour as their line colour.
    pen.setColor( fill );
    p->setPen( pen );
    p->setBrush( Qt::NoBrush );
    // The shape is mapped rather than the painter transformed, so the line width is not scaled
    // with the marker.
    p->drawPath( t.map( mPath ) );
    return;
  }

  p->setPen( pen );
  p->setBrush( QBrush( fill ) );
  // A circle looks the same at any angle, so it is drawn without the transform and needs the
  // offset added by hand.
  if ( mCircle )
    p->drawEllipse( QPointF( point.x() + offX, point.y() + offY ), half, half );
  else
    p->drawPolygon( t.map( mPolygon ) );
}

SkrStringMap SkrSimpleMarkerSymbolLayerV2::properties() const
{
  SkrStringMap map;
  map[QStringLiteral( "name" )] = mName;
  map[QStringLiteral( "color" )] = SkrSymbolLayerV2Utils::encodeColor( mColor );
  map[QStringLiteral( "color_border" )] = SkrSymbolLayerV2Utils::encodeColor( mBorderColor );
  map[QStringLiteral( "outline_width" )] = QString::number( mOutlineWidth, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "size" )] = QString::number( mSize, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "angle" )] = QString::number( mAngle, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "offset" )] = SkrSymbolLayerV2Utils::encodePoint( mOffset );
  return map;
}

SkrSymbolLayerV2 *SkrSimpleMarkerSymbolLayerV2::clone() const
{
  SkrSimpleMarkerSymbolLayerV2 *m = new SkrSimpleMarkerSymbolLayerV2( mName, mColor, mBorderColor, mSize, mAngle );
  m->setOffset( mOffset );
  // The outline width and the offset are not constructor arguments; without these calls a copy
  // would fall back to the defaults.
  m->setOutlineWidth( mOutlineWidth );
  copyCommonProperties( m );
  return m;
}
