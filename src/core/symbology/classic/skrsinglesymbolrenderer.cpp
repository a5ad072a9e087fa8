/*
 * Draws all features with one symbol, which the renderer owns. That symbol is never null: the
 * constructors make one and addSymbol() refuses null, so the other methods use it unchecked.
 * Drawing passes it to the helpers of the base class. Reading from XML ends in addSymbol(), which
 * frees the old symbol and notes the fields the new one reads.
 */
#include "skrsinglesymbolrenderer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QImage>

#include "skrsymbol.h"
#include "skrvectorlayer.h"

SkrSingleSymbolRenderer::SkrSingleSymbolRenderer( Skerry::GeometryType type )
  : mGeometryType( type )
  , mSymbol( new SkrSymbol( type ) )
{
}

SkrSingleSymbolRenderer::SkrSingleSymbolRenderer( const SkrSingleSymbolRenderer &other )
  : SkrRenderer( other )
  , mGeometryType( other.mGeometryType )
  , mSymbol( new SkrSymbol( *other.mSymbol ) )
  , mSymbolAttributes( other.mSymbolAttributes )
{
}

SkrSingleSymbolRenderer &SkrSingleSymbolRenderer::operator=( const SkrSingleSymbolRenderer &other )
{
  // Without this test a self-assignment would copy the symbol just deleted.
  if ( this != &other )
  {
    mGeometryType = other.mGeometryType;
    delete mSymbol;
    mSymbol = new SkrSymbol( *other.mSymbol );
    mSymbolAttributes = other.mSymbolAttributes;
  }
  return *this;
}

SkrSingleSymbolRenderer::~SkrSingleSymbolRenderer()
{
  delete mSymbol;
}

void SkrSingleSymbolRenderer::addSymbol( SkrSymbol *sy )
{
  // Adding the symbol already held must do nothing, or it would be deleted and then kept.
  if ( !sy || sy == mSymbol )
    return;
  delete mSymbol;
  mSymbol = sy;
  updateSymbolAttributes();
}

void SkrSingleSymbolRenderer::updateSymbolAttributes()
{
  mSymbolAttributes.clear();
  addSymbolFields( mSymbol, mSymbolAttributes );
}

SkrSymbol *SkrSingleSymbolRenderer::symbolForFeature( const SkrFeature *f )
{
  Q_UNUSED( f )
  return mSymbol;
}

void SkrSingleSymbolRenderer::renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity )
{
  // A point comes with an image to fill; without one the painter is set up. There any type but a
  // line counts as a polygon and gets its fill.
  if ( img )
    *img = markerImage( mSymbol, renderContext, f, selected, opacity );
  else
    setPainterFromSymbol( renderContext, mSymbol, selected, opacity, mGeometryType != Skerry::Line );
}

int SkrSingleSymbolRenderer::readXML( const QDomNode &rnode, SkrVectorLayer &vl )
{
  const QDomElement element = rnode.toElement();
  if ( element.tagName() != QLatin1String( "singlesymbol" ) )
    return 0;
  mGeometryType = vl.geometryType();
  QDomNode symbolNode = element.firstChildElement( QStringLiteral( "symbol" ) );
  SkrSymbol *sy = new SkrSymbol( mGeometryType );
  // The new symbol is read completely before it replaces the old one, so a missing or broken
  // "symbol" element leaves the old symbol in place.
  if ( !sy->readXML( symbolNode, &vl ) )
  {
    delete sy;
    return 0;
  }
  addSymbol( sy );
  return 1;
}

bool SkrSingleSymbolRenderer::writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const
{
  if ( layer_node.isNull() )
    return false;
  QDomElement element = document.createElement( QStringLiteral( "singlesymbol" ) );
  layer_node.appendChild( element );
  // A QDomElement is a shared handle, so what the symbol adds now also appears in the layer's
  // node.
  return mSymbol->writeXML( element, document, &vl );
}

bool SkrSingleSymbolRenderer::needsAttributes() const
{
  return !classificationAttributes().isEmpty();
}

SkrAttributeList SkrSingleSymbolRenderer::classificationAttributes() const
{
  SkrAttributeList list = mSymbolAttributes;
  // The symbol can be changed through the pointer that symbolForFeature() gives out, so its
  // present fields are added to those noted earlier.
  addSymbolFields( mSymbol, list );
  return list;
}

QString SkrSingleSymbolRenderer::name() const
{
  return QStringLiteral( "Single Symbol" );
}

const QList<SkrSymbol *> SkrSingleSymbolRenderer::symbols() const
{
  return QList<SkrSymbol *>() << mSymbol;
}

SkrRenderer *SkrSingleSymbolRenderer::clone() const
{
  return new SkrSingleSymbolRenderer( *this );
}
