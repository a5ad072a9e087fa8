/*
 * Mixes the colours of two symbols according to a feature's number and hands the result to the
 * painter or to a marker image. For each feature, renderFeature() reads the value with
 * featureValue(), gets the blend from colorsForValue(), then either builds a marker from a copy of
 * the minimum symbol or sets pen and brush, leaving the geometry to the caller. The minimum symbol
 * also supplies the line width, while the maximum one contributes only its colours and lower
 * value. The renderer owns both symbols, and no feature is drawn until both are set.
 */
#include "skrcontinuouscolorrenderer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "skrrendercontext.h"
#include "skrsymbol.h"
#include "skrvectorlayer.h"

namespace
{
  // The name wins over the index, so a stored project still finds its field when the layer's field
  // order has changed. The index counts only when the name is missing or empty, and gives -1 if it
  // does not parse.
  int continuousFieldFromXml( const QDomElement &element, const SkrVectorLayer &vl )
  {
    const QString name = element.firstChildElement( QStringLiteral( "classificationfieldname" ) ).text();
    if ( !name.isEmpty() )
      return vl.fieldNameIndex( name );
    bool ok = false;
    const int idx = element.firstChildElement( QStringLiteral( "classificationfield" ) ).text().trimmed().toInt( &ok );
    return ok ? idx : -1;
  }

  double continuousLowerNumber( const SkrSymbol *s, bool &ok )
  {
    const double v = s->lowerValue().trimmed().toDouble( &ok );
    ok = ok && std::isfinite( v );
    return ok ? v : 0.0;
  }
}

SkrContinuousColorRenderer::SkrContinuousColorRenderer( Skerry::GeometryType type )
  : mGeometryType( type )
{
}

// The symbol pointers start out null through their member initialisers, so the assignment can go
// through the setters, which delete what they replace.
SkrContinuousColorRenderer::SkrContinuousColorRenderer( const SkrContinuousColorRenderer &other )
  : SkrRenderer( other )
  , mGeometryType( other.mGeometryType )
{
  *this = other;
}

SkrContinuousColorRenderer &SkrContinuousColorRenderer::operator=( const SkrContinuousColorRenderer &other )
{
  if ( this == &other )
    return *this;
  mGeometryType = other.mGeometryType;
  mClassificationField = other.mClassificationField;
  mDrawPolygonOutline = other.mDrawPolygonOutline;
  setMinimumSymbol( other.mMinimumSymbol ? new SkrSymbol( *other.mMinimumSymbol ) : nullptr );
  setMaximumSymbol( other.mMaximumSymbol ? new SkrSymbol( *other.mMaximumSymbol ) : nullptr );
  return *this;
}

SkrContinuousColorRenderer::~SkrContinuousColorRenderer()
{
  delete mMinimumSymbol;
  delete mMaximumSymbol;
}

void SkrContinuousColorRenderer::setMinimumSymbol( SkrSymbol *sy )
{
  // Setting the symbol already held must do nothing, as the delete below would otherwise leave a
  // dangling pointer.
  if ( sy == mMinimumSymbol )
    return;
  delete mMinimumSymbol;
  mMinimumSymbol = sy;
}

void SkrContinuousColorRenderer::setMaximumSymbol( SkrSymbol *sy )
{
  if ( sy == mMaximumSymbol )
    return;
  delete mMaximumSymbol;
  mMaximumSymbol = sy;
}

QColor SkrContinuousColorRenderer::mixColors( const QColor &a, const QColor &b, double fraction )
{
  if ( !std::isfinite( fraction ) )
    fraction = 0;
  // Clamping gives values beyond either end that end's colour and keeps each channel between the
  // two inputs. With channels 0 and 255, a fraction of 0.25 gives 63.75, rounded to 64.
  fraction = std::min( 1.0, std::max( 0.0, fraction ) );
  auto mix = [fraction]( int x, int y ) { return static_cast<int>( std::lround( x + ( y - x ) * fraction ) ); };
  return QColor( mix( a.red(), b.red() ), mix( a.green(), b.green() ), mix( a.blue(), b.blue() ), mix( a.alpha(), b.alpha() ) );
}

bool SkrContinuousColorRenderer::colorsForValue( double value, QColor &outline, QColor &fill ) const
{
  if ( !mMinimumSymbol || !mMaximumSymbol )
    return false;
  bool okMin = false, okMax = false;
  const double minimum = continuousLowerNumber( mMinimumSymbol, okMin );
  const double maximum = continuousLowerNumber( mMaximumSymbol, okMax );
  double fraction = 0;
  // With ends 10 and 30, the value 15 gives 0.25. The ends may also run downwards: from 30 to 10,
  // the same value gives 0.75. Equal ends would divide by zero, so they act as a step, with the
  // minimum's colours up to that value and the maximum's above it.
  if ( maximum != minimum )
    fraction = ( value - minimum ) / ( maximum - minimum );
  else if ( value > minimum )
    fraction = 1;
  outline = mixColors( mMinimumSymbol->color(), mMaximumSymbol->color(), fraction );
  fill = mixColors( mMinimumSymbol->fillColor(), mMaximumSymbol->fillColor(), fraction );
  return true;
}

bool SkrContinuousColorRenderer::featureValue( const SkrFeature *f, double &value ) const
{
  if ( !f )
    return false;
  const QVariant v = f->attribute( mClassificationField );
  if ( v.isNull() )
    return false;
  bool ok = false;
  value = v.toDouble( &ok );
  // The value may have been written even when the result is false, so callers must check the
  // result first.
  return ok && std::isfinite( value );
}

bool SkrContinuousColorRenderer::willRenderFeature( SkrFeature *f )
{
  // Without a feature there is no value to test, and the answer is yes even if the symbols are
  // missing.
  if ( !f )
    return true;
  double value = 0;
  return mMinimumSymbol && mMaximumSymbol && featureValue( f, value );
}

SkrSymbol *SkrContinuousColorRenderer::symbolForFeature( const SkrFeature *f )
{
  double value = 0;
  if ( !mMinimumSymbol || !mMaximumSymbol || !featureValue( f, value ) )
    return nullptr;
  // The symbol stays the renderer's property, and its own colours are not the feature's mixed
  // ones.
  return mMinimumSymbol;
}

void SkrContinuousColorRenderer::renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity )
{
  double value = 0;
  QColor outline, fill;
  // Success here also means that both symbols exist, which the code below relies on. Otherwise a
  // requested image is reset to a null one, so no earlier marker remains in it, and the painter is
  // left untouched.
  if ( !featureValue( &f, value ) || !colorsForValue( value, outline, fill ) )
  {
    if ( img )
      *img = QImage();
    return;
  }
  const QColor selection = selectionColor();

  if ( img )
  {
    // markers take the outline colours, which the minimum and maximum symbols carry for points
    SkrSymbol marker( *mMinimumSymbol );
    // The colours go into the local copy, so one feature's blend does not leak into the shared
    // minimum symbol.
    marker.setColor( outline );
    marker.setFillColor( outline );
    marker.setFillStyle( Qt::SolidPattern );
    *img = markerImage( &marker, renderContext, f, selected, opacity );
    return;
  }

  QPainter *p = renderContext.painter();
  if ( !p )
    return;
  QPen pen( withOpacity( outline, opacity ) );
  const double width = mMinimumSymbol->lineWidth() * renderContext.scaleFactor();
  // A width of 0 is Qt's cosmetic pen, drawn one pixel wide at any scale. A line width of 0.5 with
  // a scale factor of 4 gives 2.
  pen.setWidthF( std::isfinite( width ) && width > 0 ? width : 0 );
  if ( mGeometryType == Skerry::Line )
  {
    if ( selected )
      pen.setColor( withOpacity( selection, opacity ) );
    p->setPen( pen );
    p->setBrush( Qt::NoBrush );
    return;
  }
  pen.setJoinStyle( Qt::BevelJoin );
  if ( !mDrawPolygonOutline )
    pen.setStyle( Qt::NoPen );
  p->setPen( pen );
  // Selection changes only the fill of a polygon; its outline keeps the mixed colour.
  p->setBrush( QBrush( withOpacity( selected ? selection : fill, opacity ), Qt::SolidPattern ) );
}

int SkrContinuousColorRenderer::readXML( const QDomNode &rnode, SkrVectorLayer &vl )
{
  const QDomElement element = rnode.toElement();
  if ( element.tagName() != QLatin1String( "continuoussymbol" ) )
    return 0;
  // The geometry type must be set before the symbols are read, because readSymbol constructs them
  // with it.
  mGeometryType = vl.geometryType();
  mClassificationField = continuousFieldFromXml( element, vl );
  const QString outline = element.firstChildElement( QStringLiteral( "polygonoutline" ) ).text().trimmed();
  // A missing or empty flag counts as on; only "0" turns the outline off.
  mDrawPolygonOutline = outline.isEmpty() || outline != QLatin1String( "0" );

  auto readSymbol = [&]( const QString &name ) -> SkrSymbol *
  {
    QDomNode node = element.firstChildElement( name ).firstChildElement( QStringLiteral( "symbol" ) );
    SkrSymbol *sy = new SkrSymbol( mGeometryType );
    if ( node.isNull() || !sy->readXML( node, &vl ) )
    {
      delete sy;
      return nullptr;
    }
    return sy;
  };
  SkrSymbol *minimum = readSymbol( QStringLiteral( "lowestsymbol" ) );
  SkrSymbol *maximum = readSymbol( QStringLiteral( "highestsymbol" ) );
  // Both symbols are parsed before either is installed, so if one fails, the other is freed and
  // the symbols held so far stay in place.
  if ( !minimum || !maximum )
  {
    delete minimum;
    delete maximum;
    return 0;
  }
  setMinimumSymbol( minimum );
  setMaximumSymbol( maximum );
  return 1;
}

bool SkrContinuousColorRenderer::writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const
{
  if ( layer_node.isNull() )
    return false;
  QDomElement element = document.createElement( QStringLiteral( "continuoussymbol" ) );
  QDomElement field = document.createElement( QStringLiteral( "classificationfield" ) );
  field.appendChild( document.createTextNode( QString::number( mClassificationField ) ) );
  element.appendChild( field );
  QDomElement fieldName = document.createElement( QStringLiteral( "classificationfieldname" ) );
  fieldName.appendChild( document.createTextNode( vl.pendingFields().value( mClassificationField ).name() ) );
  element.appendChild( fieldName );
  QDomElement outline = document.createElement( QStringLiteral( "polygonoutline" ) );
  outline.appendChild( document.createTextNode( mDrawPolygonOutline ? QStringLiteral( "1" ) : QStringLiteral( "0" ) ) );
  element.appendChild( outline );
  // QDom elements are handles to shared nodes, so the symbols added below still end up in the
  // document.
  layer_node.appendChild( element );
  bool ok = true;
  if ( mMinimumSymbol )
  {
    QDomElement lowest = document.createElement( QStringLiteral( "lowestsymbol" ) );
    element.appendChild( lowest );
    ok = mMinimumSymbol->writeXML( lowest, document, &vl ) && ok;
  }
  if ( mMaximumSymbol )
  {
    QDomElement highest = document.createElement( QStringLiteral( "highestsymbol" ) );
    element.appendChild( highest );
    // The call stands before the && so that this symbol is written even when the lowest one
    // failed.
    ok = mMaximumSymbol->writeXML( highest, document, &vl ) && ok;
  }
  return ok;
}

SkrAttributeList SkrContinuousColorRenderer::classificationAttributes() const
{
  SkrAttributeList list;
  if ( mClassificationField >= 0 )
    list << mClassificationField;
  // Only the minimum symbol's fields are needed, since markers are made from a copy of it.
  addSymbolFields( mMinimumSymbol, list );
  return list;
}

QString SkrContinuousColorRenderer::name() const
{
  return QStringLiteral( "Continuous Color" );
}

const QList<SkrSymbol *> SkrContinuousColorRenderer::symbols() const
{
  QList<SkrSymbol *> list;
  if ( mMinimumSymbol )
    list << mMinimumSymbol;
  if ( mMaximumSymbol )
    list << mMaximumSymbol;
  return list;
}

SkrRenderer *SkrContinuousColorRenderer::clone() const
{
  // The copy has its own symbols, so it can outlive this renderer; the caller takes it over.
  return new SkrContinuousColorRenderer( *this );
}
