/*
 * Draws text labels for map features and stores the label settings as XML. Each label property can
 * come from a fixed setting in the owned attributes object or from a feature field bound to it by
 * index, and a usable field value takes precedence. Both renderLabel overloads lead to render,
 * which settles the text, font, colours and placement, asks labelPoints for positions unless the
 * feature supplies its own, and paints at each one. writeXML stores bindings by field name, and
 * readXML looks those names up in the field map, so the map has to be filled before reading.
 */
#include "skrlabel.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrgeometry.h"
#include "skrlabelattributes.h"
#include "skrlabelgeometry.h"
#include "skrmaptopixel.h"
#include "skrpallabeling.h"
#include "skrrendercontext.h"

namespace
{
  //! Whether a text value reads as true ("1", "true", "yes", "on").
  bool labelTruth( const QVariant &value )
  {
    // Case and surrounding blanks do not matter, so " Yes " is true. Other text, including "2" and
    // an empty string, is false.
    const QString s = value.toString().trimmed().toLower();
    return s == QLatin1String( "1" ) || s == QLatin1String( "true" ) || s == QLatin1String( "yes" ) || s == QLatin1String( "on" )
           || ( value.type() == QVariant::Bool && value.toBool() );
  }

  // The element is appended before it has attributes. That works because a QDomElement is a handle
  // to a shared node: attributes set later on the returned copy show up in the tree.
  QDomElement labelXmlChild( QDomDocument &doc, QDomElement &parent, const QString &name )
  {
    QDomElement e = doc.createElement( name );
    parent.appendChild( e );
    return e;
  }

  // Writes the four channels as integers from 0 to 255. readXML takes the presence of "red" as the
  // sign that a colour was stored.
  void labelXmlColor( QDomElement &e, const QColor &c )
  {
    e.setAttribute( QStringLiteral( "red" ), c.red() );
    e.setAttribute( QStringLiteral( "green" ), c.green() );
    e.setAttribute( QStringLiteral( "blue" ), c.blue() );
    e.setAttribute( QStringLiteral( "alpha" ), c.alpha() );
  }

  // A missing colour channel reads as 0 and a missing alpha as 255, so an element without alpha
  // gives an opaque colour.
  QColor labelXmlReadColor( const QDomElement &e )
  {
    return QColor( e.attribute( QStringLiteral( "red" ), QStringLiteral( "0" ) ).toInt(),
                   e.attribute( QStringLiteral( "green" ), QStringLiteral( "0" ) ).toInt(),
                   e.attribute( QStringLiteral( "blue" ), QStringLiteral( "0" ) ).toInt(),
                   e.attribute( QStringLiteral( "alpha" ), QStringLiteral( "255" ) ).toInt() );
  }

  // Returns the fallback when the attribute is missing, is not a number or is not finite. The ok
  // flag tells only whether the text parsed: "inf" parses, so ok is true although the fallback is
  // returned.
  double labelXmlNumber( const QDomElement &e, const QString &name, double fallback, bool *ok = nullptr )
  {
    bool valid = false;
    const double v = e.attribute( name ).toDouble( &valid );
    if ( ok )
      *ok = valid;
    return valid && std::isfinite( v ) ? v : fallback;
  }
}

struct SkrLabel::Style
{
  QFont font;
  QColor color;
  double pixelSize = 0;
};

// its definition: a use that binds a reference to it (a pair of the label dialog) needs one
const int SkrLabel::SizeTypeField;

// Every binding slot starts at -1, meaning no field. The list has exactly LabelFieldCount entries,
// which is what the range checks in setLabelField and labelFieldIndex rely on.
SkrLabel::SkrLabel( const SkrFieldMap &fields )
  : mLabelAttributes( new SkrLabelAttributes( true ) )
  , mFields( fields )
  , mLabelFieldIdx( LabelFieldCount, -1 )
{
}

// Makes its own copy of the attributes object, because each label deletes the one it holds.
SkrLabel::SkrLabel( const SkrLabel &other )
  : mLabelAttributes( new SkrLabelAttributes( *other.mLabelAttributes ) )
  , mFields( other.mFields )
  , mLabelFieldIdx( other.mLabelFieldIdx )
  , mScaleBasedVisibility( other.mScaleBasedVisibility )
  , mMinScale( other.mMinScale )
  , mMaxScale( other.mMaxScale )
{
}

// Assigns into the existing attributes object instead of replacing it, so pointers handed out
// earlier by labelAttributes() stay valid and see the new values.
SkrLabel &SkrLabel::operator=( const SkrLabel &other )
{
  if ( this == &other )
    return *this;
  *mLabelAttributes = *other.mLabelAttributes;
  mFields = other.mFields;
  mLabelFieldIdx = other.mLabelFieldIdx;
  mScaleBasedVisibility = other.mScaleBasedVisibility;
  mMinScale = other.mMinScale;
  mMaxScale = other.mMaxScale;
  return *this;
}

// Pointers obtained from labelAttributes() or layerAttributes() end with the label.
SkrLabel::~SkrLabel()
{
  delete mLabelAttributes;
}

// Replaces the field map but leaves the bindings alone. An index that is absent from the new map
// then has an empty name in labelField, while dataDefined goes on looking it up in the features.
void SkrLabel::setFields( const SkrFieldMap &fields )
{
  mFields = fields;
}

SkrFieldMap &SkrLabel::fields()
{
  return mFields;
}

// Returns the object this label owns, so the caller must not delete it. layerAttributes() returns
// the same one.
SkrLabelAttributes *SkrLabel::labelAttributes()
{
  return mLabelAttributes;
}

SkrLabelAttributes *SkrLabel::layerAttributes()
{
  return mLabelAttributes;
}

// Gives an empty name both for an unbound property and for an index that the field map does not
// hold. writeXML stores that empty name, and readXML treats it as no binding.
QString SkrLabel::labelField( int attr ) const
{
  const int index = labelFieldIndex( attr );
  if ( index < 0 || !mFields.contains( index ) )
    return QString();
  return mFields.value( index ).name();
}

// Any negative index is stored as -1, which unbinds the property. The index is not checked against
// the field map, and an attr out of range is ignored.
void SkrLabel::setLabelField( int attr, int fieldIndex )
{
  if ( attr < 0 || attr >= LabelFieldCount )
    return;
  mLabelFieldIdx[attr] = fieldIndex < 0 ? -1 : fieldIndex;
}

int SkrLabel::labelFieldIndex( int attr ) const
{
  if ( attr < 0 || attr >= LabelFieldCount )
    return -1;
  return mLabelFieldIdx.at( attr );
}

// Turns a missing or null value into an empty string, which makes render fall back to the fixed
// label text.
QString SkrLabel::fieldValue( int attr, SkrFeature &feature )
{
  const QVariant v = dataDefined( attr, feature );
  return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Returns an invalid QVariant when the property is unbound or the feature lacks the attribute. A
// null value that is present comes back as it is, so callers for which null matters have to test
// isNull() as well.
QVariant SkrLabel::dataDefined( int attr, const SkrFeature &feature ) const
{
  const int index = labelFieldIndex( attr );
  if ( index < 0 )
    return QVariant();
  const SkrAttributeMap &values = feature.attributeMap();
  auto it = values.constFind( index );
  return it == values.constEnd() ? QVariant() : it.value();
}

// Features must be fetched with these fields, otherwise dataDefined finds nothing and the fixed
// settings apply. Two properties bound to field 3 add it once, and indexes the caller already
// listed are not repeated.
void SkrLabel::addRequiredFields( SkrAttributeList &fields ) const
{
  for ( int index : mLabelFieldIdx )
  {
    if ( index >= 0 && !fields.contains( index ) )
      fields.append( index );
  }
}

// The lower bound is included and the upper one is not: with limits 1000 and 5000, scale 1000 is
// visible and 5000 is not. render does not test this, so the caller has to.
bool SkrLabel::isVisibleAtScale( double scale ) const
{
  return !mScaleBasedVisibility || ( mMinScale <= scale && scale < mMaxScale );
}

// Gives one point for each usable part of the geometry, so a multi-part feature gets several
// labels. The points are already transformed by ct. The result is empty when there is no geometry
// or it cannot be split into parts. autoAngle affects lines only.
QVector<SkrLabel::labelpoint> SkrLabel::labelPoints( const SkrFeature &feature, const SkrCoordinateTransform *ct, bool autoAngle ) const
{
  QVector<labelpoint> points;
  const SkrGeometry *geometry = feature.geometry();
  if ( !geometry || geometry->isNull() )
    return points;
  QVector<SkrLabelGeometry::Part> parts;
  if ( !SkrLabelGeometry::parts( *geometry, ct, parts ) )
    return points;
  for ( const SkrLabelGeometry::Part &part : qAsConst( parts ) )
  {
    if ( part.rings.isEmpty() || part.rings.first().isEmpty() )
      continue;
    labelpoint lp;
    if ( part.type == Skerry::Point )
    {
      lp.p = SkrPoint( part.rings.first().first() );
    }
    else if ( part.type == Skerry::Line )
    {
      // The label sits halfway along the length of the line, and the angle is the direction of the
      // line at that place, in radians.
      const QPolygonF &line = part.rings.first();
      double angle = 0;
      lp.p = SkrPoint( SkrLabelGeometry::pointAlong( line, SkrLabelGeometry::length( line ) / 2, &angle ) );
      if ( autoAngle )
      {
        // A line heading at 135 degrees gives -45 and one at -135 gives 45, which lie along the
        // same line. Exactly 90 and -90 are left unchanged.
        double degrees = angle * 180.0 / M_PI;
        // kept readable: never upside down
        if ( degrees > 90 )
          degrees -= 180;
        else if ( degrees < -90 )
          degrees += 180;
        lp.angle = degrees;
      }
    }
    else if ( part.type == Skerry::Polygon )
    {
      // the centroid when it lies inside, else the point farthest inside
      const QPointF c = SkrLabelGeometry::centroid( part.rings );
      // The centroid of a concave shape or of one with holes can fall outside the area, and the
      // label would then appear to belong to something else.
      if ( SkrLabelGeometry::contains( part.rings, c ) )
        lp.p = SkrPoint( c );
      else
      {
        // The last argument of the search grows with the part, so the effort does not depend on
        // the map units: a box of 200 by 50 passes 2.
        const QRectF box = part.rings.first().boundingRect();
        lp.p = SkrPoint( SkrLabelGeometry::poleOfInaccessibility( part.rings, std::max( box.width(), box.height() ) / 100 ) );
      }
    }
    else
      continue;
    points << lp;
  }
  return points;
}

// Class attributes, when given, replace the label's own fixed settings for this call. The field
// bindings still come from this label and still override them.
void SkrLabel::renderLabel( SkrRenderContext &renderContext, SkrFeature &feature, bool selected, SkrLabelAttributes *classAttributes )
{
  render( renderContext.painter(), renderContext.extent(), renderContext.coordinateTransform(), renderContext.mapToPixel(),
          feature, selected, classAttributes ? classAttributes : mLabelAttributes,
          renderContext.scaleFactor(), renderContext.rasterScaleFactor() );
}

void SkrLabel::renderLabel( QPainter *painter, const SkrRectangle &viewExtent, SkrCoordinateTransform *coordinateTransform,
                            const SkrMapToPixel *transform, SkrFeature &feature, bool selected,
                            SkrLabelAttributes *classAttributes, double sizeScale, double rasterScaleFactor )
{
  // render takes the map transform by reference, so a null pointer has to stop here.
  if ( !transform )
    return;
  render( painter, viewExtent, coordinateTransform, *transform, feature, selected, classAttributes ? classAttributes : mLabelAttributes,
          sizeScale, rasterScaleFactor );
}

// Works out each property in the same order: built-in default or fixed setting first, then the
// value of the bound field if it is usable. After that it finds the positions, measures the text
// and paints. Nothing is drawn when the map units per pixel are not positive, since toPixels
// divides by them. The extent is ignored, so labels outside the view are not filtered here.
void SkrLabel::render( QPainter *painter, const SkrRectangle &viewExtent, const SkrCoordinateTransform *ct, const SkrMapToPixel &mtp,
                       SkrFeature &feature, bool selected, const SkrLabelAttributes *attributes, double pixelsPerMm,
                       double rasterScaleFactor )
{
  Q_UNUSED( viewExtent )
  if ( !painter || !attributes || mtp.mapUnitsPerPixel() <= 0 )
    return;
  if ( attributes->selectedOnly() && !selected )
    return;

  QString text = fieldValue( Text, feature );
  if ( text.isEmpty() )
    text = attributes->text();
  if ( text.isEmpty() )
    return;

  const double mupp = mtp.mapUnitsPerPixel();
  // A point is 1/72 inch and an inch is 25.4 mm. At 4 pixels per mm a point is about 1.41 pixels,
  // so size 12 becomes about 16.9.
  const double pointToPixels = 25.4 / 72.0 * pixelsPerMm;
  auto toPixels = [&]( double value, int units )
  {
    // Map units shrink as the map zooms out: 10 units at 0.5 units per pixel make 20 pixels. Every
    // other unit code is treated as points.
    return units == SkrLabelAttributes::MapUnits ? value / mupp : value * pointToPixels;
  };

  // font
  QFont font = attributes->font();
  QVariant v = dataDefined( Family, feature );
  if ( v.isValid() && !v.toString().isEmpty() )
    font.setFamily( v.toString() );
  double size = attributes->sizeIsSet() ? attributes->size() : 12.0;
  v = dataDefined( Size, feature );
  bool ok = false;
  if ( v.isValid() )
  {
    // Text that is not a number leaves the fixed size in place. The other numeric properties below
    // follow the same rule.
    const double d = v.toDouble( &ok );
    if ( ok )
      size = d;
  }
  int sizeType = attributes->sizeType();
  v = dataDefined( SizeTypeField, feature );
  if ( v.isValid() && !v.toString().isEmpty() )
    sizeType = SkrLabelAttributes::unitsCode( v.toString() );
  const double pixelSize = toPixels( size, sizeType ) * rasterScaleFactor;
  // The negated comparison also catches NaN, for which a plain "less than 0.5" would be false.
  // Text under half a pixel is not drawn at all.
  if ( !( pixelSize >= 0.5 ) || !std::isfinite( pixelSize ) )
    return;
  // fractional pixel sizes through the point size of the painter's device
  const double deviceDpi = painter->device() ? painter->device()->logicalDpiY() : 96.0;
  // Converts pixels back to points with the same device resolution that Qt will use to draw: 16
  // pixels at 96 dpi are 12 points. The cap bounds the glyph size when map units are zoomed in
  // far.
  font.setPointSizeF( std::min( pixelSize, 10000.0 ) * 72.0 / deviceDpi );
  // Pairs each style property with its QFont setter so that one loop handles them. A null value
  // keeps the style of the base font, while a value such as "no" switches it off.
  const struct
  {
    int attr;
    void ( QFont::*setter )( bool );
  } flags[] = { { Bold, &QFont::setBold }, { Italic, &QFont::setItalic }, { Underline, &QFont::setUnderline }, { StrikeOut, &QFont::setStrikeOut } };
  for ( const auto &flag : flags )
  {
    v = dataDefined( flag.attr, feature );
    if ( v.isValid() && !v.isNull() )
      ( font.*flag.setter )( labelTruth( v ) );
  }

  QColor color = attributes->colorIsSet() ? attributes->color() : QColor( Qt::black );
  v = dataDefined( Color, feature );
  if ( v.isValid() && QColor::isValidColor( v.toString() ) )
    color = QColor( v.toString() );

  // offset and angle
  double xOffset = attributes->xOffset();
  double yOffset = attributes->yOffset();
  v = dataDefined( XOffset, feature );
  if ( v.isValid() )
  {
    const double d = v.toDouble( &ok );
    if ( ok )
      xOffset = d;
  }
  v = dataDefined( YOffset, feature );
  if ( v.isValid() )
  {
    const double d = v.toDouble( &ok );
    if ( ok )
      yOffset = d;
  }
  // Both offsets share the fixed offset unit, because there is no bound field for it here.
  const double xOffsetPx = toPixels( xOffset, attributes->offsetType() ) * rasterScaleFactor;
  const double yOffsetPx = toPixels( yOffset, attributes->offsetType() ) * rasterScaleFactor;

  double angle = attributes->angle();
  bool autoAngle = attributes->angleIsAuto();
  v = dataDefined( Angle, feature );
  if ( v.isValid() )
  {
    const double d = v.toDouble( &ok );
    if ( ok )
    {
      // An angle from the feature switches off the automatic one. Otherwise labelPoints would
      // supply the direction of the line and this value would be lost.
      angle = d;
      autoAngle = false;
    }
  }

  int alignment = attributes->alignmentIsSet() ? attributes->alignment() : int( Qt::AlignCenter );
  v = dataDefined( Alignment, feature );
  if ( v.isValid() && !v.toString().isEmpty() )
  {
    // A number is taken directly as Qt alignment flags: 33 is left (1) plus top (32). Other text
    // goes through alignmentCode as a name.
    const int code = v.toString().toInt( &ok );
    alignment = ok ? code : SkrLabelAttributes::alignmentCode( v.toString() );
  }

  bool buffer = attributes->bufferEnabled();
  v = dataDefined( BufferEnabled, feature );
  if ( v.isValid() && !v.isNull() )
    buffer = labelTruth( v );
  double bufferSize = attributes->bufferSize();
  v = dataDefined( BufferSize, feature );
  if ( v.isValid() )
  {
    const double d = v.toDouble( &ok );
    if ( ok )
      bufferSize = d;
  }
  QColor bufferColor = attributes->bufferColorIsSet() ? attributes->bufferColor() : QColor( Qt::white );
  v = dataDefined( BufferColor, feature );
  if ( v.isValid() && QColor::isValidColor( v.toString() ) )
    bufferColor = QColor( v.toString() );
  // A disabled buffer gets width 0, which is what the drawing loop tests.
  const double bufferPx = buffer ? toPixels( bufferSize, attributes->bufferSizeType() ) * rasterScaleFactor : 0.0;

  bool multiline = attributes->multilineEnabled();
  v = dataDefined( MultilineEnabled, feature );
  if ( v.isValid() && !v.isNull() )
    multiline = labelTruth( v );
  // Without multiline, line breaks become spaces, so "Main\nStreet" is drawn as "Main Street" and
  // the list has a single entry.
  const QStringList lines = multiline ? text.split( QLatin1Char( '\n' ) ) : QStringList( QString( text ).replace( QLatin1Char( '\n' ), QLatin1Char( ' ' ) ) );

  // where: the data-defined point (layer coordinates), else the feature's own points
  QVector<labelpoint> points;
  const QVariant xv = dataDefined( XCoordinate, feature );
  const QVariant yv = dataDefined( YCoordinate, feature );
  bool xok = false, yok = false;
  const double x = xv.toDouble( &xok );
  const double y = yv.toDouble( &yok );
  // Both coordinates must be present and numeric. With only one of them, the position comes from
  // the geometry as if neither were bound.
  if ( xv.isValid() && yv.isValid() && xok && yok )
  {
    labelpoint lp;
    lp.p = SkrPoint( x, y );
    if ( ct )
    {
      // A position that cannot be transformed has no place on the map, so the feature gets no
      // label rather than one at untransformed coordinates.
      try
      {
        lp.p = ct->transform( lp.p );
      }
      catch ( SkrCsException & )
      {
        return;
      }
    }
    // There is no line to follow at a data-defined point, so the fixed angle is used even when the
    // automatic angle is on.
    lp.angle = angle;
    points << lp;
  }
  else
  {
    points = labelPoints( feature, ct, autoAngle );
    // A fixed angle applies to every part. With the automatic angle the values set by labelPoints
    // are kept.
    if ( !autoAngle )
    {
      for ( labelpoint &lp : points )
        lp.angle = angle;
    }
  }
  if ( points.isEmpty() )
    return;

  // the box of the text, in pixels, with its top-left at (0, 0)
  const QFontMetricsF fm( font, painter->device() );
  double width = 0;
  for ( const QString &line : lines )
    width = std::max( width, fm.horizontalAdvance( line ) );
  const double lineHeight = fm.height();
  const double height = lineHeight * lines.size();
  double left = 0;
  double top = 0;
  // The box is placed relative to the anchor at (0, 0). For text 80 pixels wide, right alignment
  // starts at -80 so that it ends at the anchor, left starts at 0, and anything else starts at
  // -40. The vertical direction works the same way with the height.
  if ( alignment & Qt::AlignRight )
    left = -width;
  else if ( !( alignment & Qt::AlignLeft ) )
    left = -width / 2;
  if ( alignment & Qt::AlignBottom )
    top = -height;
  else if ( !( alignment & Qt::AlignTop ) )
    top = -height / 2;
  left += xOffsetPx;
  // Device y grows downwards, so a positive y offset is subtracted to move the label up. The
  // offsets are part of the box position and therefore turn with the label's angle.
  top -= yOffsetPx;

  const QPen borderPen( attributes->borderColor(), attributes->borderWidth(), attributes->borderStyle() );
  // Qt draws a pen of width 0 as a one-pixel line, so a zero width has to be ruled out to get no
  // border.
  const bool border = attributes->borderStyleIsSet() && attributes->borderStyle() != Qt::NoPen && attributes->borderWidth() > 0;
  const bool fill = attributes->bufferStyleIsSet() && attributes->bufferStyle() != Qt::NoBrush;

  for ( const labelpoint &lp : qAsConst( points ) )
  {
    const SkrPoint px = mtp.transform( lp.p );
    // A point that does not map to finite pixels is skipped, and the remaining parts still get
    // their labels.
    if ( !std::isfinite( px.x() ) || !std::isfinite( px.y() ) )
      continue;
    // Translation and rotation accumulate on the painter, so each label saves the state first and
    // restores it before the next one.
    painter->save();
    painter->setRenderHint( QPainter::TextAntialiasing, true );
    painter->translate( px.x(), px.y() );
    // QPainter turns clockwise for positive degrees, while label angles count counterclockwise,
    // hence the minus sign.
    painter->rotate( -lp.angle );
    if ( fill || border )
    {
      painter->setPen( border ? borderPen : QPen( Qt::NoPen ) );
      // The box is filled with the buffer colour, whether or not the buffer around the letters is
      // enabled. It is painted before the text so that it stays underneath.
      painter->setBrush( fill ? QBrush( bufferColor, attributes->bufferStyle() ) : QBrush( Qt::NoBrush ) );
      painter->drawRect( QRectF( left, top, width, height ) );
    }
    painter->setFont( font );
    for ( int i = 0; i < lines.size(); ++i )
    {
      const QString &line = lines.at( i );
      // Each line is aligned within the box by its own width. In a box of 80, a line of 50 moves
      // right by 30 for right alignment and by 15 when centred.
      const double lineWidth = fm.horizontalAdvance( line );
      double lx = left;
      if ( alignment & Qt::AlignRight )
        lx += width - lineWidth;
      else if ( !( alignment & Qt::AlignLeft ) )
        lx += ( width - lineWidth ) / 2;
      // drawText expects the baseline, not the top of the line, so the ascent is added. With top
      // -20, line height 20 and ascent 16, the second line has its baseline at 16.
      const QPointF baseline( lx, top + i * lineHeight + fm.ascent() );
      if ( bufferPx > 0 )
      {
        // The buffer is drawn at the origin, so the painter moves to the baseline for it. The
        // inner save and restore undo that move before the text is drawn over it at the same
        // place.
        painter->save();
        painter->translate( baseline );
        SkrPalLabeling::drawLabelBuffer( painter, line, font, bufferPx, bufferColor );
        painter->restore();
      }
      painter->setPen( color );
      painter->drawText( baseline, line );
    }
    painter->restore();
  }
}

// Properties that are not set are written without a value, so readXML can leave them unset instead
// of fixing a default. Bindings are stored as field names because indexes may differ when the
// settings are read with another field map.
void SkrLabel::writeXML( QDomNode &layer_node, QDomDocument &document ) const
{
  QDomElement root = document.createElement( QStringLiteral( "labelattributes" ) );
  const SkrLabelAttributes *a = mLabelAttributes;
  auto field = [this]( int attr ) { return labelField( attr ); };

  QDomElement e = labelXmlChild( document, root, QStringLiteral( "label" ) );
  e.setAttribute( QStringLiteral( "text" ), a->text() );
  e.setAttribute( QStringLiteral( "field" ), field( Text ) );

  e = labelXmlChild( document, root, QStringLiteral( "family" ) );
  e.setAttribute( QStringLiteral( "name" ), a->family() );
  e.setAttribute( QStringLiteral( "field" ), field( Family ) );

  e = labelXmlChild( document, root, QStringLiteral( "size" ) );
  if ( a->sizeIsSet() )
  {
    // 17 significant digits are enough for a double to read back as exactly the same number.
    e.setAttribute( QStringLiteral( "value" ), QString::number( a->size(), 'g', 17 ) );
    e.setAttribute( QStringLiteral( "units" ), SkrLabelAttributes::unitsName( a->sizeType() ) );
  }
  e.setAttribute( QStringLiteral( "field" ), field( Size ) );
  e.setAttribute( QStringLiteral( "unitsfield" ), field( SizeTypeField ) );

  // A false "set" leaves out the "on" attribute, which is different from writing 0. An attr of -1
  // marks a flag that has no field binding.
  const struct
  {
    const char *name;
    bool set;
    bool on;
    int attr;
  } flags[] =
  {
    { "bold", a->boldIsSet(), a->bold(), Bold },
    { "italic", a->italicIsSet(), a->italic(), Italic },
    { "underline", a->underlineIsSet(), a->underline(), Underline },
    { "strikeout", a->strikeOutIsSet(), a->strikeOut(), StrikeOut },
    { "bufferenabled", true, a->bufferEnabled(), BufferEnabled },
    { "multilineenabled", true, a->multilineEnabled(), MultilineEnabled },
    { "selectedonly", true, a->selectedOnly(), -1 },
  };
  for ( const auto &flag : flags )
  {
    e = labelXmlChild( document, root, QString::fromLatin1( flag.name ) );
    if ( flag.set )
      e.setAttribute( QStringLiteral( "on" ), flag.on ? 1 : 0 );
    if ( flag.attr >= 0 )
      e.setAttribute( QStringLiteral( "field" ), field( flag.attr ) );
  }

  e = labelXmlChild( document, root, QStringLiteral( "color" ) );
  if ( a->colorIsSet() )
    labelXmlColor( e, a->color() );
  e.setAttribute( QStringLiteral( "field" ), field( Color ) );

  e = labelXmlChild( document, root, QStringLiteral( "x" ) );
  e.setAttribute( QStringLiteral( "field" ), field( XCoordinate ) );
  e = labelXmlChild( document, root, QStringLiteral( "y" ) );
  e.setAttribute( QStringLiteral( "field" ), field( YCoordinate ) );

  e = labelXmlChild( document, root, QStringLiteral( "offset" ) );
  if ( a->offsetIsSet() )
  {
    e.setAttribute( QStringLiteral( "x" ), QString::number( a->xOffset(), 'g', 17 ) );
    e.setAttribute( QStringLiteral( "y" ), QString::number( a->yOffset(), 'g', 17 ) );
    e.setAttribute( QStringLiteral( "units" ), SkrLabelAttributes::unitsName( a->offsetType() ) );
  }
  e.setAttribute( QStringLiteral( "xfield" ), field( XOffset ) );
  e.setAttribute( QStringLiteral( "yfield" ), field( YOffset ) );

  e = labelXmlChild( document, root, QStringLiteral( "angle" ) );
  if ( a->angleIsSet() )
    e.setAttribute( QStringLiteral( "value" ), QString::number( a->angle(), 'g', 17 ) );
  e.setAttribute( QStringLiteral( "auto" ), a->angleIsAuto() ? 1 : 0 );
  e.setAttribute( QStringLiteral( "field" ), field( Angle ) );

  e = labelXmlChild( document, root, QStringLiteral( "alignment" ) );
  if ( a->alignmentIsSet() )
    e.setAttribute( QStringLiteral( "value" ), SkrLabelAttributes::alignmentName( a->alignment() ) );
  e.setAttribute( QStringLiteral( "field" ), field( Alignment ) );

  e = labelXmlChild( document, root, QStringLiteral( "buffercolor" ) );
  if ( a->bufferColorIsSet() )
    labelXmlColor( e, a->bufferColor() );
  e.setAttribute( QStringLiteral( "field" ), field( BufferColor ) );

  e = labelXmlChild( document, root, QStringLiteral( "buffersize" ) );
  if ( a->bufferSizeIsSet() )
  {
    e.setAttribute( QStringLiteral( "value" ), QString::number( a->bufferSize(), 'g', 17 ) );
    e.setAttribute( QStringLiteral( "units" ), SkrLabelAttributes::unitsName( a->bufferSizeType() ) );
  }
  e.setAttribute( QStringLiteral( "field" ), field( BufferSize ) );

  e = labelXmlChild( document, root, QStringLiteral( "scale" ) );
  e.setAttribute( QStringLiteral( "visibility" ), mScaleBasedVisibility ? 1 : 0 );
  // 9 significant digits are enough to restore a float exactly, and readXML narrows both limits to
  // float.
  e.setAttribute( QStringLiteral( "min" ), QString::number( mMinScale, 'g', 9 ) );
  e.setAttribute( QStringLiteral( "max" ), QString::number( mMaxScale, 'g', 9 ) );

  layer_node.appendChild( root );
}

// Accepts the labelattributes element itself or a node that has it as a child. Without one, the
// label stays unchanged. The field map must be set beforehand, because bindings are found by name
// in it.
void SkrLabel::readXML( const QDomNode &node )
{
  const QDomElement root = node.toElement().tagName() == QLatin1String( "labelattributes" )
                           ? node.toElement() : node.firstChildElement( QStringLiteral( "labelattributes" ) );
  if ( root.isNull() )
    return;

  *mLabelAttributes = SkrLabelAttributes( true );
  // Clears the bindings along with the attributes, so elements missing from the XML do not keep
  // earlier settings. The scale limits are not reset here and change only if a scale element
  // exists.
  mLabelFieldIdx.fill( -1 );
  SkrLabelAttributes *a = mLabelAttributes;

  // An empty or unknown name leaves the property unbound. If several fields share the name, the
  // first one in the map's order is taken.
  auto bind = [this]( int attr, const QString &name )
  {
    if ( name.isEmpty() )
      return;
    for ( auto it = mFields.constBegin(); it != mFields.constEnd(); ++it )
    {
      if ( it.value().name() == name )
      {
        setLabelField( attr, it.key() );
        return;
      }
    }
  };
  auto child = [&root]( const char *name ) { return root.firstChildElement( QString::fromLatin1( name ) ); };

  QDomElement e = child( "label" );
  if ( !e.isNull() )
  {
    a->setText( e.attribute( QStringLiteral( "text" ) ) );
    bind( Text, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "family" );
  if ( !e.isNull() )
  {
    if ( e.hasAttribute( QStringLiteral( "name" ) ) )
      a->setFamily( e.attribute( QStringLiteral( "name" ) ) );
    bind( Family, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "size" );
  if ( !e.isNull() )
  {
    bool ok = false;
    // Without a readable number the setter is not called, so a size that was unset when written is
    // not replaced by 12. Angle and buffer size are handled alike.
    const double size = labelXmlNumber( e, QStringLiteral( "value" ), 12, &ok );
    if ( ok )
      a->setSize( size, SkrLabelAttributes::unitsCode( e.attribute( QStringLiteral( "units" ) ) ) );
    bind( Size, e.attribute( QStringLiteral( "field" ) ) );
    bind( SizeTypeField, e.attribute( QStringLiteral( "unitsfield" ) ) );
  }
  const struct
  {
    const char *name;
    void ( SkrLabelAttributes::*setter )( bool );
    int attr;
  } flags[] =
  {
    { "bold", &SkrLabelAttributes::setBold, Bold },
    { "italic", &SkrLabelAttributes::setItalic, Italic },
    { "underline", &SkrLabelAttributes::setUnderline, Underline },
    { "strikeout", &SkrLabelAttributes::setStrikeOut, StrikeOut },
    { "bufferenabled", &SkrLabelAttributes::setBufferEnabled, BufferEnabled },
    { "multilineenabled", &SkrLabelAttributes::setMultilineEnabled, MultilineEnabled },
    { "selectedonly", &SkrLabelAttributes::setSelectedOnly, -1 },
  };
  for ( const auto &flag : flags )
  {
    e = child( flag.name );
    if ( e.isNull() )
      continue;
    // A missing "on" skips the setter, so a flag that was not set when written does not come back
    // as explicitly off.
    if ( e.hasAttribute( QStringLiteral( "on" ) ) )
      ( a->*flag.setter )( e.attribute( QStringLiteral( "on" ) ).toInt() != 0 );
    if ( flag.attr >= 0 )
      bind( flag.attr, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "color" );
  if ( !e.isNull() )
  {
    if ( e.hasAttribute( QStringLiteral( "red" ) ) )
      a->setColor( labelXmlReadColor( e ) );
    bind( Color, e.attribute( QStringLiteral( "field" ) ) );
  }
  // No null test is needed: a missing element returns an empty attribute, which bind ignores.
  bind( XCoordinate, child( "x" ).attribute( QStringLiteral( "field" ) ) );
  bind( YCoordinate, child( "y" ).attribute( QStringLiteral( "field" ) ) );
  e = child( "offset" );
  if ( !e.isNull() )
  {
    bool okx = false, oky = false;
    const double x = labelXmlNumber( e, QStringLiteral( "x" ), 0, &okx );
    const double y = labelXmlNumber( e, QStringLiteral( "y" ), 0, &oky );
    // One readable coordinate is enough and the other counts as 0: x="2" alone gives the offset
    // (2, 0).
    if ( okx || oky )
      a->setOffset( x, y, SkrLabelAttributes::unitsCode( e.attribute( QStringLiteral( "units" ) ) ) );
    bind( XOffset, e.attribute( QStringLiteral( "xfield" ) ) );
    bind( YOffset, e.attribute( QStringLiteral( "yfield" ) ) );
  }
  e = child( "angle" );
  if ( !e.isNull() )
  {
    bool ok = false;
    const double angle = labelXmlNumber( e, QStringLiteral( "value" ), 0, &ok );
    if ( ok )
      a->setAngle( angle );
    // Runs after setAngle and also when no angle value was stored, so the stored flag has the last
    // word. A missing attribute reads as 0 and turns the automatic angle off.
    a->setAutoAngle( e.attribute( QStringLiteral( "auto" ) ).toInt() != 0 );
    bind( Angle, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "alignment" );
  if ( !e.isNull() )
  {
    if ( e.hasAttribute( QStringLiteral( "value" ) ) )
      a->setAlignment( SkrLabelAttributes::alignmentCode( e.attribute( QStringLiteral( "value" ) ) ) );
    bind( Alignment, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "buffercolor" );
  if ( !e.isNull() )
  {
    if ( e.hasAttribute( QStringLiteral( "red" ) ) )
      a->setBufferColor( labelXmlReadColor( e ) );
    bind( BufferColor, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "buffersize" );
  if ( !e.isNull() )
  {
    bool ok = false;
    const double size = labelXmlNumber( e, QStringLiteral( "value" ), 1, &ok );
    if ( ok )
      a->setBufferSize( size, SkrLabelAttributes::unitsCode( e.attribute( QStringLiteral( "units" ) ) ) );
    bind( BufferSize, e.attribute( QStringLiteral( "field" ) ) );
  }
  e = child( "scale" );
  if ( !e.isNull() )
  {
    // Missing attributes give no scale limit in effect, and the range 0 to 100000000.
    mScaleBasedVisibility = e.attribute( QStringLiteral( "visibility" ) ).toInt() != 0;
    mMinScale = static_cast<float>( labelXmlNumber( e, QStringLiteral( "min" ), 0 ) );
    mMaxScale = static_cast<float>( labelXmlNumber( e, QStringLiteral( "max" ), 100000000 ) );
  }
}
