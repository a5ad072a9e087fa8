/*
 * Draws each feature with the symbol of the category whose value, taken as text, equals the
 * feature's attribute. Categories own their symbols and clone them when copied; an index from
 * value text to list position finds them, and the methods here that change values or positions
 * rebuild it. A drawing pass runs startRender(), then symbolForFeature() per feature, then
 * stopRender(), and matches temporary symbols to categories by position, so the list must keep its
 * order meanwhile. Symbols that running code may still use are handed to SkrBusyObjects instead of
 * being deleted at once. The other methods make categories from values and a colour ramp, and
 * convert the renderer to and from XML and SLD.
 */
#include "skrbusyobjects.h"
#include "skrcategorizedsymbolrendererv2.h"

#include <QRandomGenerator>

#include "skrfeature.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorrampv2.h"

// The category takes over the symbol, which may be null.
SkrRendererCategoryV2::SkrRendererCategoryV2( const QVariant &value, SkrSymbolV2 *symbol, const QString &label )
  : mValue( value )
  , mSymbol( symbol )
  , mLabel( label )
{
}

// The symbol is cloned because each category owns its own. A pointer obtained from one category is
// therefore not the symbol of its copy.
SkrRendererCategoryV2::SkrRendererCategoryV2( const SkrRendererCategoryV2 &other )
  : mValue( other.mValue )
  , mSymbol( other.mSymbol ? other.mSymbol->clone() : nullptr )
  , mLabel( other.mLabel )
{
}

SkrRendererCategoryV2 &SkrRendererCategoryV2::operator=( const SkrRendererCategoryV2 &other )
{
  if ( this != &other )
  {
    mValue = other.mValue;
    mSymbol.reset( other.mSymbol ? other.mSymbol->clone() : nullptr );
    mLabel = other.mLabel;
  }
  return *this;
}

SkrRendererCategoryV2::~SkrRendererCategoryV2() = default;

void SkrRendererCategoryV2::setSymbol( SkrSymbolV2 *s )
{
  // Passing the symbol already held changes nothing; any other one replaces the old symbol and
  // belongs to the category from then on.
  if ( s != mSymbol.get() )
    mSymbol.reset( s );
}

QString SkrRendererCategoryV2::dump() const
{
  // the symbol's layers may remove the category from its renderer: nothing of it is read after them
  const QString head = QStringLiteral( "%1::%2::" ).arg( mValue.toString(), mLabel );
  return head + ( mSymbol ? mSymbol->dump() : QStringLiteral( "NULL" ) ) + QLatin1Char( '\n' );
}

SkrCategorizedSymbolRendererV2::SkrCategorizedSymbolRendererV2( const QString &attrName, const SkrCategoryList &categories )
  : SkrFeatureRendererV2( QStringLiteral( "categorizedSymbol" ) )
  , mAttrName( attrName )
  , mCategories( categories )
{
  // Lookups go through the index alone and never search the list, so it has to be built before the
  // first one.
  rebuildHash();
}

// Temporary symbols are left out of the copy, since they belong to a drawing pass of the other
// renderer.
SkrCategorizedSymbolRendererV2::SkrCategorizedSymbolRendererV2( const SkrCategorizedSymbolRendererV2 &other )
  : SkrFeatureRendererV2( other )
  , mAttrName( other.mAttrName )
  , mCategories( other.mCategories )
  , mSourceSymbol( other.mSourceSymbol ? other.mSourceSymbol->clone() : nullptr )
  , mSourceColorRamp( other.mSourceColorRamp ? other.mSourceColorRamp->clone() : nullptr )
  , mRotationField( other.mRotationField )
  , mSizeScaleField( other.mSizeScaleField )
{
  rebuildHash();
}

SkrCategorizedSymbolRendererV2 &SkrCategorizedSymbolRendererV2::operator=( const SkrCategorizedSymbolRendererV2 &other )
{
  if ( this != &other )
  {
    SkrFeatureRendererV2::operator=( other );
    mAttrName = other.mAttrName;
    mCategories = other.mCategories;
    mSourceSymbol.reset( other.mSourceSymbol ? other.mSourceSymbol->clone() : nullptr );
    mSourceColorRamp.reset( other.mSourceColorRamp ? other.mSourceColorRamp->clone() : nullptr );
    mRotationField = other.mRotationField;
    mSizeScaleField = other.mSizeScaleField;
    // The temporary symbols were made for the categories just replaced, and their positions no
    // longer mean anything.
    SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
    mTempSymbols.clear();
    rebuildHash();
  }
  return *this;
}

SkrCategorizedSymbolRendererV2::~SkrCategorizedSymbolRendererV2()
{
  SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
}

// Maps the text of each value to its position in the list. The first of several equal texts wins:
// with the number 1 at position 0 and the string "1" at position 3, the key "1" leads to 0 and the
// later category is never found by value.
void SkrCategorizedSymbolRendererV2::rebuildHash()
{
  mCategoryIndex.clear();
  for ( int i = 0; i < mCategories.count(); ++i )
  {
    const QString key = mCategories.at( i ).value().toString();
    if ( !mCategoryIndex.contains( key ) )
      mCategoryIndex.insert( key, i );
  }
}

int SkrCategorizedSymbolRendererV2::categoryIndexForValue( const QVariant &val )
{
  // Gives -1 when no category fits; there is no default class to fall back on. An invalid value
  // turns into empty text and so finds a category whose value is empty, if there is one.
  return mCategoryIndex.value( val.toString(), -1 );
}

// Returns the category's own symbol, without the rotation and size scaling that symbolForFeature()
// applies from fields. The category keeps ownership.
SkrSymbolV2 *SkrCategorizedSymbolRendererV2::symbolForValue( const QVariant &value )
{
  const int index = categoryIndexForValue( value );
  return index >= 0 ? mCategories.at( index ).symbol() : nullptr;
}

SkrSymbolV2 *SkrCategorizedSymbolRendererV2::symbolForFeature( SkrFeature &feature )
{
  const QVariant value = featureAttribute( feature, mAttrName, mLayer, mAttrIndex );
  // The test has to follow featureAttribute(), as startRender() leaves the index at -2 until the
  // field is looked up. With no such field nothing is drawn, instead of the category for empty
  // text being picked.
  if ( mAttrIndex == -1 )
    return nullptr;
  const int index = categoryIndexForValue( value );
  if ( index < 0 )
    return nullptr;
  // value() gives null for a position without a temporary symbol, where at() would read past the
  // end of the list.
  return dataDefinedClassSymbol( mCategories.at( index ).symbol(), mTempSymbols.value( index ), feature, mLayer,
                                 mRotationField, mRotationIndex, mSizeScaleField, mSizeScaleIndex );
}

void SkrCategorizedSymbolRendererV2::startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer )
{
  mLayer = vlayer;
  // -2 means not looked up yet, as opposed to -1 for a field that was not found. Resetting all
  // three makes each pass resolve the fields anew, since another layer may have them at other
  // positions.
  mAttrIndex = -2;
  mRotationIndex = -2;
  mSizeScaleIndex = -2;
  rebuildHash();
  SkrBusyObjects::deleteAllWhenIdle( mTempSymbols );
  mTempSymbols.clear();

  // Adds one entry for each category, with or without a symbol, so that position i means the same
  // class in both lists.
  for ( const SkrRendererCategoryV2 &cat : qAsConst( mCategories ) )
    mTempSymbols << startRenderClassSymbol( cat.symbol(), context, vlayer, mRotationField, mSizeScaleField );
}

void SkrCategorizedSymbolRendererV2::stopRender( SkrRenderContext &context )
{
  // classSymbols() keeps null entries, so the two lists passed here still match by position.
  stopRenderClassSymbols( classSymbols(), mTempSymbols, context );
  // The layer is not owned and is held only for the length of the pass.
  mLayer = nullptr;
}

QList<QString> SkrCategorizedSymbolRendererV2::usedAttributes()
{
  return classUsedAttributes( mAttrName, mRotationField, mSizeScaleField, classSymbols() );
}

QString SkrCategorizedSymbolRendererV2::dump()
{
  QString s = QStringLiteral( "CATEGORIZED: idx %1\n" ).arg( mAttrName );
  // the symbols' layers may change the categories: the symbols removed go once the dump is done
  const SkrBusyObjects::Hold busy;
  // Goes by index and reads the count again on each round, because a symbol's dump may shorten or
  // extend the list; an iterator would not survive that.
  for ( int i = 0; i < mCategories.count(); ++i )
    s += mCategories.at( i ).dump();
  return s;
}

SkrFeatureRendererV2 *SkrCategorizedSymbolRendererV2::clone()
{
  return new SkrCategorizedSymbolRendererV2( *this );
}

SkrSymbolV2List SkrCategorizedSymbolRendererV2::symbols()
{
  SkrSymbolV2List list = classSymbols();
  // Callers get only real symbols, so a position in this list need not be the position of the
  // category.
  list.removeAll( nullptr );
  return list;
}

// Lists one entry per category, null where it has no symbol, for code that pairs symbols with
// categories by position.
SkrSymbolV2List SkrCategorizedSymbolRendererV2::classSymbols() const
{
  SkrSymbolV2List list;
  for ( const SkrRendererCategoryV2 &cat : qAsConst( mCategories ) )
    list << cat.symbol();
  return list;
}

bool SkrCategorizedSymbolRendererV2::updateCategoryValue( int catIndex, const QVariant &value )
{
  if ( catIndex < 0 || catIndex >= mCategories.size() )
    return false;
  mCategories[catIndex].setValue( value );
  // The old text would otherwise still lead to this category and the new one would not be found.
  rebuildHash();
  return true;
}

bool SkrCategorizedSymbolRendererV2::updateCategorySymbol( int catIndex, SkrSymbolV2 *symbol )
{
  if ( catIndex < 0 || catIndex >= mCategories.size() )
  {
    // The symbol is taken over even when the index is out of range, so the caller must not use or
    // delete it after a failed call. The index needs no rebuilding on success, as the value stays
    // the same.
    delete symbol;
    return false;
  }
  mCategories[catIndex].setSymbol( symbol );
  return true;
}

bool SkrCategorizedSymbolRendererV2::updateCategoryLabel( int catIndex, const QString &label )
{
  if ( catIndex < 0 || catIndex >= mCategories.size() )
    return false;
  mCategories[catIndex].setLabel( label );
  return true;
}

void SkrCategorizedSymbolRendererV2::addCategory( const SkrRendererCategoryV2 &category )
{
  // The list stores a copy with a cloned symbol, so the caller's category stays independent. A
  // value already present is accepted, but lookups keep finding the earlier category.
  mCategories.append( category );
  rebuildHash();
}

bool SkrCategorizedSymbolRendererV2::deleteCategory( int catIndex )
{
  if ( catIndex < 0 || catIndex >= mCategories.size() )
    return false;
  mCategories.removeAt( catIndex );
  // Removal shifts the later categories: taking out position 1 of three moves the last from 2 to
  // 1, so the whole index is rebuilt.
  rebuildHash();
  return true;
}

void SkrCategorizedSymbolRendererV2::deleteAllCategories()
{
  mCategories.clear();
  rebuildHash();
}

// Takes over the symbol. It is kept with the renderer and saved, but drawing a feature does not
// consult it.
void SkrCategorizedSymbolRendererV2::setSourceSymbol( SkrSymbolV2 *sym )
{
  if ( sym != mSourceSymbol.get() )
    mSourceSymbol.reset( sym );
}

void SkrCategorizedSymbolRendererV2::setSourceColorRamp( SkrVectorColorRampV2 *ramp )
{
  if ( ramp != mSourceColorRamp.get() )
    mSourceColorRamp.reset( ramp );
}

// Makes one category per value, in the given order, each with a recoloured clone of the symbol and
// the value's text as label. The caller keeps the symbol and the ramp; a null symbol gives an
// empty list.
SkrCategoryList SkrCategorizedSymbolRendererV2::createCategories( const QList<QVariant> &values, const SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp )
{
  SkrCategoryList categories;
  if ( !symbol )
    return categories;
  // the symbol and the ramp (a style's, say) live to the end, whatever their code does to their owner
  const SkrBusyObjects::Hold busy( ramp );
  const int n = values.size();
  for ( int i = 0; i < n; ++i )
  {
    SkrSymbolV2 *s = symbol->clone();
    // Spreads the values evenly over the ramp from 0 to 1: five values get 0, 0.25, 0.5, 0.75 and
    // 1. A single value gets 0, which also avoids dividing by zero.
    if ( ramp )
      s->setColor( ramp->color( n > 1 ? static_cast<double>( i ) / ( n - 1 ) : 0.0 ) );
    else
    {
      QRandomGenerator *rng = QRandomGenerator::global();
      // Random hue from 0 to 359, with saturation from 64 to 255 and brightness from 128 to 255,
      // which keeps the colours from being grey or very dark.
      s->setColor( QColor::fromHsv( rng->bounded( 360 ), 64 + rng->bounded( 192 ), 128 + rng->bounded( 128 ) ) );
    }
    categories << SkrRendererCategoryV2( values.at( i ), s, values.at( i ).toString() );
  }
  return categories;
}

SkrFeatureRendererV2 *SkrCategorizedSymbolRendererV2::create( QDomElement &element )
{
  QDomElement symbolsElem = element.firstChildElement( QStringLiteral( "symbols" ) );
  SkrSymbolV2Map symbolMap = SkrSymbolLayerV2Utils::loadSymbols( symbolsElem );

  SkrCategoryList cats;
  const QDomElement catsElem = element.firstChildElement( QStringLiteral( "categories" ) );
  for ( QDomElement catElem = catsElem.firstChildElement( QStringLiteral( "category" ) ); !catElem.isNull();
        catElem = catElem.nextSiblingElement( QStringLiteral( "category" ) ) )
  {
    const QString symbolName = catElem.attribute( QStringLiteral( "symbol" ) );
    // take() moves the symbol out of the map and into the category, so no symbol gets two owners.
    // A second category naming the same symbol finds none and is left out.
    SkrSymbolV2 *symbol = symbolMap.take( symbolName );
    if ( !symbol )
    {
      SkrDebug( QStringLiteral( "Category without a readable symbol \"%1\" left out" ).arg( symbolName ) );
      continue;
    }
    // The value comes back as text whatever type it had when saved; matching is unaffected because
    // it compares text.
    cats << SkrRendererCategoryV2( QVariant( catElem.attribute( QStringLiteral( "value" ) ) ), symbol,
                                   catElem.attribute( QStringLiteral( "label" ) ) );
  }
  // What is left in the map was claimed by no category and has no other owner.
  SkrSymbolLayerV2Utils::clearSymbolMap( symbolMap );

  SkrCategorizedSymbolRendererV2 *r = new SkrCategorizedSymbolRendererV2( element.attribute( QStringLiteral( "attr" ) ), cats );

  r->setSourceSymbol( loadSourceSymbol( element ) );
  r->setSourceColorRamp( loadSourceColorRamp( element ) );
  // A missing element reads as an empty attribute, so XML without it gives an empty field name;
  // the same goes for the size scale below.
  r->setRotationField( element.firstChildElement( QStringLiteral( "rotation" ) ).attribute( QStringLiteral( "field" ) ) );
  r->setSizeScaleField( element.firstChildElement( QStringLiteral( "sizescale" ) ).attribute( QStringLiteral( "field" ) ) );
  return r;
}

QDomElement SkrCategorizedSymbolRendererV2::save( QDomDocument &doc )
{
  QDomElement rendererElem = doc.createElement( QStringLiteral( RENDERER_TAG_NAME ) );
  saveBase( rendererElem );
  rendererElem.setAttribute( QStringLiteral( "attr" ), mAttrName );

  SkrSymbolV2Map symbols;
  QDomElement catsElem = doc.createElement( QStringLiteral( "categories" ) );
  for ( int i = 0; i < mCategories.count(); ++i )
  {
    const SkrRendererCategoryV2 &cat = mCategories.at( i );
    // Symbols are named by position, so the third category refers to symbol "2". These names link
    // the two parts of the XML and need to be unique only within this element.
    const QString symbolName = QString::number( i );
    // A category without a symbol is still written, but create() finds nothing under its name and
    // leaves it out on reading.
    if ( cat.symbol() )
      symbols.insert( symbolName, cat.symbol() );
    QDomElement catElem = doc.createElement( QStringLiteral( "category" ) );
    catElem.setAttribute( QStringLiteral( "value" ), cat.value().toString() );
    catElem.setAttribute( QStringLiteral( "symbol" ), symbolName );
    catElem.setAttribute( QStringLiteral( "label" ), cat.label() );
    catsElem.appendChild( catElem );
  }
  rendererElem.appendChild( catsElem );
  rendererElem.appendChild( SkrSymbolLayerV2Utils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc ) );

  saveSourceSymbolAndRamp( rendererElem, doc, mSourceSymbol.get(), mSourceColorRamp.get() );
  saveDataDefinedFields( rendererElem, doc, mRotationField, mSizeScaleField );
  return rendererElem;
}

SkrLegendSymbologyList SkrCategorizedSymbolRendererV2::legendSymbologyItems( QSize iconSize )
{
  return legendPixmaps( legendSymbolItems(), iconSize );
}

SkrLegendSymbolList SkrCategorizedSymbolRendererV2::legendSymbolItems()
{
  SkrLegendSymbolList list;
  // Follows the order of the categories. The symbols stay owned by them, and an entry may hold
  // null.
  for ( const SkrRendererCategoryV2 &cat : qAsConst( mCategories ) )
    list << qMakePair( cat.label(), cat.symbol() );
  return list;
}

void SkrCategorizedSymbolRendererV2::toSld( QDomDocument &doc, QDomElement &element ) const
{
  const SkrStringMap props = sldSymbolProperties();
  for ( const SkrRendererCategoryV2 &category : mCategories )
  {
    // Without a symbol there is nothing to draw, so no rule is written for the category.
    if ( !category.symbol() )
      continue;
    const QString value = category.value().toString();
    // An empty label is replaced by the value's text, which then serves as both arguments for the
    // rule.
    const QString label = category.label().isEmpty() ? value : category.label();

    QDomElement rule = SkrSymbolLayerV2Utils::appendSldRule( doc, element, label, label );
    rule.appendChild( SkrSymbolLayerV2Utils::createPropertyFilterElement( doc, QStringLiteral( "PropertyIsEqualTo" ), mAttrName, value ) );
    category.symbol()->toSld( doc, rule, props );
  }
}

SkrFeatureRendererV2 *SkrCategorizedSymbolRendererV2::createFromSld( QDomElement &element, Skerry::GeometryType geomType )
{
  // The geometry type settles which kind of symbol is read from the rules.
  const SkrSymbolV2::SymbolType kind = SkrSymbolLayerV2Utils::symbolTypeForGeometry( geomType );
  QString attribute;
  SkrCategoryList categories;
  const QList<QDomElement> rules = SkrSymbolLayerV2Utils::sldChildren( element, QStringLiteral( "Rule" ) );
  for ( const QDomElement &rule : rules )
  {
    const QDomElement comparison = SkrSymbolLayerV2Utils::sldChild( rule, QStringLiteral( "Filter" ) ).firstChildElement();
    QString op, attr, literal;
    // The first usable rule fixes the attribute, and rules that compare another one are skipped:
    // with rules on "type", "kind" and "type", only the first and third can become categories.
    // Filters other than a plain equality are skipped as well.
    if ( comparison.isNull() || !SkrSymbolLayerV2Utils::propertyComparisonFromSld( comparison, op, attr, literal )
         || op != QLatin1String( "PropertyIsEqualTo" ) || ( !attribute.isEmpty() && attr != attribute ) )
    {
      SkrLogger::warning( QStringLiteral( "SLD: a rule that is no category of the attribute \"%1\" was skipped" ).arg( attribute ) );
      continue;
    }
    attribute = attr;
    SkrSymbolV2 *symbol = symbolFromSldRule( rule, kind );
    // A rule without a usable symbol is dropped, though the attribute it named still binds the
    // rules after it.
    if ( !symbol )
      continue;
    const QString label = SkrSymbolLayerV2Utils::sldRuleLabel( rule );
    categories << SkrRendererCategoryV2( literal, symbol, label );
  }
  // Returns null instead of a renderer without categories, which would draw nothing, so callers
  // must check the result.
  if ( categories.isEmpty() )
    return nullptr;
  return new SkrCategorizedSymbolRendererV2( attribute, categories );
}
