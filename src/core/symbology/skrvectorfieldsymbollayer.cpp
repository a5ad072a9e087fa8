/*
 * Draws one straight line per point, its direction and length computed from two feature
 * attributes. The line is painted by an owned line symbol, which is never null: the constructors
 * create or clone one, and setSubSymbol() refuses anything that is not a line symbol.
 * startRender() and stopRender() pass the draw on to that symbol, so renderPoint() belongs between
 * them. For each point, renderPoint() reads the attributes, has vectorComponents() turn them into
 * east and north parts, then scales these to output pixels.
 */
#include "skrvectorfieldsymbollayer.h"

#include <QLocale>
#include <cmath>

#include "skrfeature.h"
#include "skrlinesymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplelinesymbollayerv2.h"

SkrVectorFieldSymbolLayer::SkrVectorFieldSymbolLayer()
  : mLineSymbol( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2() ) )
{
  mColor = mLineSymbol->color();
}

SkrVectorFieldSymbolLayer::SkrVectorFieldSymbolLayer( const SkrVectorFieldSymbolLayer &other )
  : SkrMarkerSymbolLayerV2( other )
  , mXAttribute( other.mXAttribute )
  , mYAttribute( other.mYAttribute )
  , mScale( other.mScale )
  , mVectorFieldType( other.mVectorFieldType )
  , mAngleOrientation( other.mAngleOrientation )
  , mAngleUnits( other.mAngleUnits )
  , mLineSymbol( static_cast<SkrLineSymbolV2 *>( other.mLineSymbol->clone() ) )
{
}

SkrVectorFieldSymbolLayer &SkrVectorFieldSymbolLayer::operator=( const SkrVectorFieldSymbolLayer &other )
{
  if ( this == &other )
    return *this;
  SkrMarkerSymbolLayerV2::operator=( other );
  mXAttribute = other.mXAttribute;
  mYAttribute = other.mYAttribute;
  mScale = other.mScale;
  mVectorFieldType = other.mVectorFieldType;
  mAngleOrientation = other.mAngleOrientation;
  mAngleUnits = other.mAngleUnits;
  // A deep copy, so the two layers never share a line symbol that one of them could recolour or
  // delete.
  mLineSymbol.reset( static_cast<SkrLineSymbolV2 *>( other.mLineSymbol->clone() ) );
  return *this;
}

SkrVectorFieldSymbolLayer::~SkrVectorFieldSymbolLayer() = default;

SkrSymbolLayerV2 *SkrVectorFieldSymbolLayer::create( const SkrStringMap &props )
{
  SkrVectorFieldSymbolLayer *l = new SkrVectorFieldSymbolLayer();
  l->setXAttribute( props.value( QStringLiteral( "x_attribute" ) ) );
  l->setYAttribute( props.value( QStringLiteral( "y_attribute" ) ) );
  bool ok = false;
  const double scale = props.value( QStringLiteral( "scale" ) ).toDouble( &ok );
  // A scale that is missing, malformed, infinite or NaN leaves the default of 1.0.
  if ( ok && std::isfinite( scale ) )
    l->setScale( scale );
  const int type = props.value( QStringLiteral( "vector_field_type" ) ).toInt( &ok );
  // The range check protects the cast: 2 selects Height, while 3 is ignored and leaves Cartesian.
  // Orientation and units are checked the same way.
  if ( ok && type >= Cartesian && type <= Height )
    l->setVectorFieldType( static_cast<VectorFieldType>( type ) );
  const int orientation = props.value( QStringLiteral( "angle_orientation" ) ).toInt( &ok );
  if ( ok && orientation >= ClockwiseFromNorth && orientation <= CounterclockwiseFromEast )
    l->setAngleOrientation( static_cast<AngleOrientation>( orientation ) );
  const int units = props.value( QStringLiteral( "angle_units" ) ).toInt( &ok );
  if ( ok && units >= Degrees && units <= Radians )
    l->setAngleUnits( static_cast<AngleUnits>( units ) );
  return l;
}

bool SkrVectorFieldSymbolLayer::setSubSymbol( SkrSymbolV2 *symbol )
{
  if ( !SkrSymbolV2::isSymbolOfKind( symbol, SkrSymbolV2::Line ) )
  {
    // The symbol is taken over even when refused, so the caller must not use it afterwards. Null
    // is refused too, and deleting it does nothing. The current line stays in place.
    delete symbol;
    return false;
  }
  mLineSymbol.reset( static_cast<SkrLineSymbolV2 *>( symbol ) );
  mColor = mLineSymbol->color();
  return true;
}

SkrSymbolV2 *SkrVectorFieldSymbolLayer::subSymbol()
{
  return mLineSymbol.get();
}

void SkrVectorFieldSymbolLayer::setColor( const QColor &color )
{
  mLineSymbol->setColor( color );
  mColor = color;
}

QColor SkrVectorFieldSymbolLayer::color() const
{
  // Asks the line symbol rather than mColor, because its locked layers keep their colour when
  // setColor() runs.
  return mLineSymbol->color();
}

void SkrVectorFieldSymbolLayer::vectorComponents( double xValue, double yValue, double &dx, double &dy ) const
{
  switch ( mVectorFieldType )
  {
    case Cartesian:
      dx = xValue;
      dy = yValue;
      break;
    case Height:
      dx = 0;
      dy = yValue;
      break;
    case Polar:
    {
      double angle = mAngleUnits == Degrees ? yValue * M_PI / 180.0 : yValue;
      // Converts a compass angle to the mathematical one that cos and sin expect. For length 2 and
      // 90 degrees, the angle becomes 0, so dx is 2 and dy is 0: due east. Counter-clockwise from
      // east, the same 90 degrees would point north.
      if ( mAngleOrientation == ClockwiseFromNorth )
        angle = M_PI / 2 - angle;
      dx = xValue * std::cos( angle );
      dy = xValue * std::sin( angle );
      break;
    }
  }
}

void SkrVectorFieldSymbolLayer::renderPoint( const QPointF &point, SkrSymbolV2RenderContext &context )
{
  const SkrFeature *f = context.feature();
  if ( !f || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return;

  // Height ignores the x attribute, so x counts as valid from the start and a missing x field does
  // not suppress the vector.
  bool okX = mVectorFieldType == Height;
  bool okY = false;
  const double xVal = mVectorFieldType == Height ? 0.0 : f->attribute( mXAttribute ).toDouble( &okX );
  const double yVal = f->attribute( mYAttribute ).toDouble( &okY );
  if ( !okX || !okY || !std::isfinite( xVal ) || !std::isfinite( yVal ) )
    return;

  double dx = 0, dy = 0;
  vectorComponents( xVal, yVal, dx, dy );
  // Both components get the same factor, which keeps the direction. Negative components are valid
  // here and point west or south.
  dx = context.outputLineWidth( dx * mScale );
  dy = context.outputLineWidth( dy * mScale );
  // Finite attributes can still overflow once multiplied by the scale and the unit factor.
  if ( !std::isfinite( dx ) || !std::isfinite( dy ) )
    return;

  // The offset moves the whole vector, start and end alike, so it changes neither length nor
  // direction.
  double offX = 0, offY = 0;
  markerOffset( context, offX, offY );
  const QPointF start( point.x() + offX, point.y() + offY );
  QPolygonF line;
  // Screen y grows downwards, north is up.
  line << start << QPointF( start.x() + dx, start.y() - dy );
  mLineSymbol->renderPolyline( line, f, context.renderContext(), -1, context.selected() );
}

void SkrVectorFieldSymbolLayer::startRender( SkrSymbolV2RenderContext &context )
{
  // Overwrites the line symbol's own opacity and unit at every start, so pen widths use the same
  // unit as the vector's length.
  mLineSymbol->setAlpha( context.alpha() );
  mLineSymbol->setOutputUnit( context.outputUnit() );
  mLineSymbol->startRender( context.renderContext(), context.layer() );
}

void SkrVectorFieldSymbolLayer::stopRender( SkrSymbolV2RenderContext &context )
{
  mLineSymbol->stopRender( context.renderContext() );
}

SkrSymbolLayerV2 *SkrVectorFieldSymbolLayer::clone() const
{
  return new SkrVectorFieldSymbolLayer( *this );
}

SkrStringMap SkrVectorFieldSymbolLayer::properties() const
{
  // The line symbol is not part of this map: a layer rebuilt by create() has the default line
  // until setSubSymbol() is called.
  SkrStringMap map;
  map[QStringLiteral( "x_attribute" )] = mXAttribute;
  map[QStringLiteral( "y_attribute" )] = mYAttribute;
  // Writes the fewest digits that read back as the same double, so the scale survives saving and
  // loading unchanged.
  map[QStringLiteral( "scale" )] = QString::number( mScale, 'g', QLocale::FloatingPointShortest );
  map[QStringLiteral( "vector_field_type" )] = QString::number( mVectorFieldType );
  map[QStringLiteral( "angle_orientation" )] = QString::number( mAngleOrientation );
  map[QStringLiteral( "angle_units" )] = QString::number( mAngleUnits );
  return map;
}

void SkrVectorFieldSymbolLayer::drawPreviewIcon( SkrSymbolV2RenderContext &context, QSize size )
{
  QPolygonF line;
  line << QPointF( 0, size.height() / 2.0 ) << QPointF( size.width(), size.height() / 2.0 );
  // There is no feature to read a vector from, so a horizontal line at half height stands for it:
  // (0, 8) to (16, 8) for a 16 x 16 icon. The line symbol gets its own start and stop here.
  mLineSymbol->startRender( context.renderContext() );
  mLineSymbol->renderPolyline( line, nullptr, context.renderContext() );
  mLineSymbol->stopRender( context.renderContext() );
}

QSet<QString> SkrVectorFieldSymbolLayer::usedAttributes() const
{
  QSet<QString> attributes = mLineSymbol->usedAttributes();
  // Matches what renderPoint() reads: x is left out for Height, even if an x attribute is set.
  if ( !mXAttribute.isEmpty() && mVectorFieldType != Height )
    attributes.insert( mXAttribute );
  if ( !mYAttribute.isEmpty() )
    attributes.insert( mYAttribute );
  return attributes;
}

void SkrVectorFieldSymbolLayer::writeSldMarker( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  element.appendChild( doc.createComment( QStringLiteral( "Vector field markers have no SLD form" ) ) );
}
