/*
 * Draws a whole layer with the same symbol, optionally varied for each feature by a rotation and a
 * size-scale attribute. startRender() decides once per pass whether the symbol itself or a clone
 * of it is started; symbolForFeature() hands out whichever it was, and stopRender() ends it. The
 * presence of mTempSymbol is the switch these three share, so they must run in that order on one
 * renderer. The remaining code turns the renderer into XML or SLD and back, and offers the symbol
 * to legends.
 */
#include "skrsinglesymbolrendererv2.h"

#include <cmath>

#include "skrfeature.h"
#include "skrlinesymbolv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorlayer.h"

SkrSingleSymbolRendererV2::SkrSingleSymbolRendererV2( SkrSymbolV2 *symbol )
  : SkrFeatureRendererV2( QStringLiteral( "singleSymbol" ) )
  , mSymbol( symbol )
{
}

// The symbol is cloned because each renderer deletes its own. The state of a render pass is not
// copied: a copy made during a pass needs its own startRender().
SkrSingleSymbolRendererV2::SkrSingleSymbolRendererV2( const SkrSingleSymbolRendererV2 &other )
  : SkrFeatureRendererV2( other )
  , mSymbol( other.mSymbol ? other.mSymbol->clone() : nullptr )
  , mRotationField( other.mRotationField )
  , mSizeScaleField( other.mSizeScaleField )
{
}

SkrSingleSymbolRendererV2 &SkrSingleSymbolRendererV2::operator=( const SkrSingleSymbolRendererV2 &other )
{
  // Assigning a renderer to itself must change nothing, above all not drop the clone of a running
  // pass.
  if ( this != &other )
  {
    SkrFeatureRendererV2::operator=( other );
    mSymbol.reset( other.mSymbol ? other.mSymbol->clone() : nullptr );
    mRotationField = other.mRotationField;
    mSizeScaleField = other.mSizeScaleField;
    // The clone was made from the symbol just replaced, so it goes too; a new startRender() is
    // needed before drawing.
    mTempSymbol.reset();
  }
  return *this;
}

SkrSingleSymbolRendererV2::~SkrSingleSymbolRendererV2() = default;

void SkrSingleSymbolRendererV2::setSymbol( SkrSymbolV2 *s )
{
  // Resetting to the pointer already held would hand the symbol to its deleter and still keep it.
  if ( s == mSymbol.get() )
    return;
  mSymbol.reset( s );
}

SkrSymbolV2 *SkrSingleSymbolRendererV2::symbolForFeature( SkrFeature &feature )
{
  // Without a clone no field applies in this pass, and all features share the symbol.
  if ( !mTempSymbol )
    return mSymbol.get();
  const QVariant rotation = featureAttribute( feature, mRotationField, mLayer, mRotationIndex );
  const QVariant scale = featureAttribute( feature, mSizeScaleField, mLayer, mSizeScaleIndex );
  // The original goes in beside the clone so that a feature starts from the symbol's own values,
  // not from the previous feature's: size 2 with attributes 3 and then 2 gives 6 and then 4, not
  // 12. The same clone is returned each time, so its values last only until the next call.
  applyDataDefined( mTempSymbol.get(), mSymbol.get(), rotation, scale );
  return mTempSymbol.get();
}

void SkrSingleSymbolRendererV2::startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer )
{
  mLayer = vlayer;
  // Indexes found for an earlier pass may not fit this layer's fields, so both start over.
  mRotationIndex = -2;
  mSizeScaleIndex = -2;
  mTempSymbol.reset();
  if ( !mSymbol )
    return;

  // Rotation counts for markers only, scaling for anything but fills. A line symbol with both
  // fields set is therefore only scaled, and a fill symbol is drawn directly.
  const bool rotated = !mRotationField.isEmpty() && mSymbol->type() == SkrSymbolV2::Marker;
  const bool scaled = !mSizeScaleField.isEmpty() && mSymbol->type() != SkrSymbolV2::Fill;
  if ( rotated || scaled )
  {
    // The changes made per feature go to a clone, which keeps them out of the symbol that save(),
    // clone() and the legend use.
    mTempSymbol.reset( mSymbol->clone() );
    int hints = 0;
    if ( rotated )
      hints |= SkrSymbolV2::DataDefinedRotation;
    if ( scaled )
      hints |= SkrSymbolV2::DataDefinedSizeScale;
    // The hints must be in place before the symbol prepares itself in startRender().
    mTempSymbol->setRenderHints( hints );
    mTempSymbol->startRender( context, vlayer );
  }
  else
    mSymbol->startRender( context, vlayer );
}

void SkrSingleSymbolRendererV2::stopRender( SkrRenderContext &context )
{
  // Stops the symbol that startRender() started: the clone if there is one, as the original was
  // then never started.
  if ( mTempSymbol )
  {
    mTempSymbol->stopRender( context );
    mTempSymbol.reset();
  }
  else if ( mSymbol )
    mSymbol->stopRender( context );
  mLayer = nullptr;
}

QList<QString> SkrSingleSymbolRendererV2::usedAttributes()
{
  // the symbol's layers may replace the symbol, or the renderer: they go once this is done
  const SkrBusyObjects::Hold busy;
  // A set, so that a field serving both rotation and scaling is listed once.
  QSet<QString> attributes;
  if ( mSymbol )
    attributes = mSymbol->usedAttributes();
  if ( !mRotationField.isEmpty() )
    attributes.insert( mRotationField );
  if ( !mSizeScaleField.isEmpty() )
    attributes.insert( mSizeScaleField );
  QList<QString> list = attributes.values();
  // A set has no dependable order; sorting makes the list the same on every call.
  std::sort( list.begin(), list.end() );
  return list;
}

QString SkrSingleSymbolRendererV2::dump()
{
  return QStringLiteral( "SINGLE: %1" ).arg( mSymbol ? mSymbol->dump() : QStringLiteral( "NULL" ) );
}

SkrFeatureRendererV2 *SkrSingleSymbolRendererV2::clone()
{
  return new SkrSingleSymbolRendererV2( *this );
}

SkrSymbolV2List SkrSingleSymbolRendererV2::symbols()
{
  SkrSymbolV2List list;
  if ( mSymbol )
    list << mSymbol.get();
  return list;
}

SkrFeatureRendererV2 *SkrSingleSymbolRendererV2::create( QDomElement &element )
{
  QDomElement symbolsElem = element.firstChildElement( QStringLiteral( "symbols" ) );
  SkrSymbolV2Map symbolMap = SkrSymbolLayerV2Utils::loadSymbols( symbolsElem );
  // Taking the symbol out of the map keeps it from being deleted with the others on the next line.
  SkrSymbolV2 *symbol = symbolMap.take( QStringLiteral( "0" ) );
  SkrSymbolLayerV2Utils::clearSymbolMap( symbolMap );
  if ( !symbol )
    return nullptr;

  SkrSingleSymbolRendererV2 *r = new SkrSingleSymbolRendererV2( symbol );
  // A missing element yields an empty field name, which turns the rotation off; the same holds for
  // the size scale below.
  r->setRotationField( element.firstChildElement( QStringLiteral( "rotation" ) ).attribute( QStringLiteral( "field" ) ) );
  r->setSizeScaleField( element.firstChildElement( QStringLiteral( "sizescale" ) ).attribute( QStringLiteral( "field" ) ) );
  return r;
}

QDomElement SkrSingleSymbolRendererV2::save( QDomDocument &doc )
{
  QDomElement rendererElem = doc.createElement( QStringLiteral( RENDERER_TAG_NAME ) );
  saveBase( rendererElem );

  // The map only borrows the symbol, which stays the renderer's, so it must not be cleared with
  // clearSymbolMap().
  SkrSymbolV2Map symbols;
  if ( mSymbol )
    symbols[QStringLiteral( "0" )] = mSymbol.get();
  rendererElem.appendChild( SkrSymbolLayerV2Utils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc ) );

  QDomElement rotationElem = doc.createElement( QStringLiteral( "rotation" ) );
  rotationElem.setAttribute( QStringLiteral( "field" ), mRotationField );
  rendererElem.appendChild( rotationElem );
  QDomElement sizeScaleElem = doc.createElement( QStringLiteral( "sizescale" ) );
  sizeScaleElem.setAttribute( QStringLiteral( "field" ), mSizeScaleField );
  rendererElem.appendChild( sizeScaleElem );
  return rendererElem;
}

SkrLegendSymbologyList SkrSingleSymbolRendererV2::legendSymbologyItems( QSize iconSize )
{
  SkrLegendSymbologyList list;
  if ( mSymbol )
    list << qMakePair( QString(), SkrSymbolLayerV2Utils::symbolPreviewPixmap( mSymbol.get(), iconSize ) );
  return list;
}

SkrLegendSymbolList SkrSingleSymbolRendererV2::legendSymbolItems()
{
  SkrLegendSymbolList list;
  if ( mSymbol )
    list << qMakePair( QString(), mSymbol.get() );
  return list;
}

void SkrSingleSymbolRendererV2::toSld( QDomDocument &doc, QDomElement &element ) const
{
  const SkrStringMap props = sldSymbolProperties();
  QDomElement rule = SkrSymbolLayerV2Utils::appendSldRule( doc, element, QStringLiteral( "Single symbol" ) );
  if ( mSymbol )
    mSymbol->toSld( doc, rule, props );
}

// The geometry type settles which kind of symbol the rule has to give. The new renderer has no
// rotation or size-scale field.
SkrFeatureRendererV2 *SkrSingleSymbolRendererV2::createFromSld( QDomElement &element, Skerry::GeometryType geomType )
{
  const QDomElement rule = SkrSymbolLayerV2Utils::sldChild( element, QStringLiteral( "Rule" ) );
  const SkrSymbolV2::SymbolType kind = SkrSymbolLayerV2Utils::symbolTypeForGeometry( geomType );
  SkrSymbolV2 *symbol = symbolFromSldRule( rule, kind );
  return symbol ? new SkrSingleSymbolRendererV2( symbol ) : nullptr;
}
