/*
 * Chooses symbols for features by walking a tree of rules, each with an optional symbol, filter
 * and scale range. startRender() picks the rules active at the current scale and prepares their
 * filters; renderFeature() then collects the symbols of the matching rules and draws them, or
 * queues the feature when symbol levels are on; stopRender() draws that queue before it stops the
 * symbols. Rules own their symbols and children, while the active lists and the symbol lists
 * handed out are plain pointers into the tree. The same tree is saved as XML and flattened for
 * SLD.
 */
#include "skrbusyobjects.h"
#include "skrrulebasedrendererv2.h"

#include <algorithm>

#include "skrdeletionwatch.h"
#include "skrexpression.h"
#include "skrexpressionvalues.h"
#include "skrlogger.h"
#include "skrrendercontext.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorlayer.h"

namespace
{
  //! \a text in a warning: its start only, when it is long (a filter from a project may be a megabyte).
  QString shownInWarning( const QString &text )
  {
    const int shown = 200;
    if ( text.size() <= shown )
      return text;
    return text.left( shown ) + QStringLiteral( "\u2026 (%1 characters)" ).arg( text.size() );
  }

  bool ruleFilterIsElse( const QString &filterExp )
  {
    // Outer spaces and case do not matter, so " else " counts too, but "ELSE x" is an ordinary
    // expression.
    return filterExp.trimmed().compare( QLatin1String( "ELSE" ), Qt::CaseInsensitive ) == 0;
  }

  //! "(a) AND (b)" of two filters, either of which may be empty.
  QString ruleFilterConjunction( const QString &a, const QString &b )
  {
    // An empty side is left out. The parentheses keep each side whole: in "a = 1 OR b = 2" joined
    // with "c = 3", AND would otherwise bind to "b = 2" alone.
    if ( a.trimmed().isEmpty() )
      return b.trimmed();
    if ( b.trimmed().isEmpty() )
      return a.trimmed();
    return QStringLiteral( "(%1) AND (%2)" ).arg( a.trimmed(), b.trimmed() );
  }

  //! The narrower of two scale limits, where 0 means none.
  int ruleScaleMin( int a, int b )
  {
    return a == 0 ? b : ( b == 0 ? a : std::max( a, b ) );
  }
  int ruleScaleMax( int a, int b )
  {
    // A plain min() of 0 and 10000 would give 0, which means no limit, so zeros are handled first;
    // 50000 and 10000 give 10000.
    return a == 0 ? b : ( b == 0 ? a : std::min( a, b ) );
  }
}

//
// Rule
//

SkrRuleBasedRendererV2::Rule::Rule( SkrSymbolV2 *symbol, int scaleMinDenom, int scaleMaxDenom, const QString &filterExp,
                                    const QString &label, const QString &description )
  : mSymbol( symbol )
  , mScaleMinDenom( scaleMinDenom )
  , mScaleMaxDenom( scaleMaxDenom )
  , mFilterExp( filterExp )
  , mLabel( label )
  , mDescription( description )
{
  initFilter();
}

// Copies deeply: the symbol and children are cloned and the filter is parsed anew. The active
// lists are left out, so the copy needs its own startRender().
SkrRuleBasedRendererV2::Rule::Rule( const Rule &other )
  : mSymbol( other.mSymbol ? other.mSymbol->clone() : nullptr )
  , mScaleMinDenom( other.mScaleMinDenom )
  , mScaleMaxDenom( other.mScaleMaxDenom )
  , mFilterExp( other.mFilterExp )
  , mLabel( other.mLabel )
  , mDescription( other.mDescription )
{
  initFilter();
  for ( const Rule *child : other.mChildren )
    appendChild( child->clone() );
}

SkrRuleBasedRendererV2::Rule::~Rule()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::RendererRule, this );
  SkrBusyObjects::deleteAllWhenIdle( mChildren );
}

// Brings mFilter and mElseRule in line with mFilterExp, so it must run after each change of the
// text. Without an expression (empty filter or ELSE) isFilterOK() accepts any feature, and the
// parent decides when an else rule is asked. An expression that cannot be parsed is kept, which
// makes the rule match nothing rather than everything.
void SkrRuleBasedRendererV2::Rule::initFilter()
{
  mElseRule = ruleFilterIsElse( mFilterExp );
  if ( mElseRule || mFilterExp.trimmed().isEmpty() )
  {
    mFilter.reset();
    return;
  }
  mFilter.reset( new SkrExpression( mFilterExp ) );
  if ( mFilter->hasParserError() )
    SkrLogger::warning( QStringLiteral( "Rule \"%1\": the filter \"%2\" cannot be read (%3); the rule matches no feature" )
                        .arg( shownInWarning( mLabel ), shownInWarning( mFilterExp ), shownInWarning( mFilter->parserErrorString() ) ) );
}

void SkrRuleBasedRendererV2::Rule::setFilterExpression( const QString &filterExp )
{
  mFilterExp = filterExp;
  initFilter();
}

void SkrRuleBasedRendererV2::Rule::setSymbol( SkrSymbolV2 *sym )
{
  // Resetting to the pointer already held would delete the very symbol being set.
  if ( sym != mSymbol.get() )
    mSymbol.reset( sym );
}

SkrRuleBasedRendererV2::Rule *SkrRuleBasedRendererV2::Rule::clone() const
{
  return new Rule( *this );
}

QString SkrRuleBasedRendererV2::Rule::dump( int offset ) const
{
  // the symbols' layers may remove rules, this one included: the rules go once the dump is done
  const SkrBusyObjects::Hold busy;
  const QString indent( std::max( 0, offset ), QLatin1Char( ' ' ) );
  QString s = indent + QStringLiteral( "RULE %1 - scale <%2,%3> - filter %4 - symbol %5\n" )
              .arg( mLabel )
              .arg( mScaleMinDenom )
              .arg( mScaleMaxDenom )
              .arg( mFilterExp, mSymbol ? mSymbol->dump() : QStringLiteral( "NULL" ) );
  const QList<Rule *> children = mChildren;
  for ( const Rule *child : children )
    s += child->dump( offset + 2 );
  return s;
}

QSet<QString> SkrRuleBasedRendererV2::Rule::usedAttributes() const
{
  const SkrBusyObjects::Hold busy; // as in dump()
  QSet<QString> attrs;
  if ( mFilter && !mFilter->hasParserError() )
  {
    const QStringList columns = mFilter->referencedColumns();
    for ( const QString &c : columns )
      attrs.insert( c );
  }
  if ( mSymbol )
    attrs.unite( mSymbol->usedAttributes() );
  const QList<Rule *> children = mChildren;
  for ( const Rule *child : children )
    attrs.unite( child->usedAttributes() );
  return attrs;
}

SkrSymbolV2List SkrRuleBasedRendererV2::Rule::symbols() const
{
  SkrSymbolV2List list;
  if ( mSymbol )
    list << mSymbol.get();
  for ( const Rule *child : mChildren )
    list << child->symbols();
  return list;
}

QSet<int> SkrRuleBasedRendererV2::Rule::collectZLevels() const
{
  QSet<int> levels;
  if ( mSymbol )
  {
    for ( int i = 0; i < mSymbol->symbolLayerCount(); ++i )
      levels.insert( mSymbol->symbolLayer( i )->renderingPass() );
  }
  for ( const Rule *child : mChildren )
    levels.unite( child->collectZLevels() );
  return levels;
}

SkrLegendSymbolList SkrRuleBasedRendererV2::Rule::legendSymbolItems() const
{
  SkrLegendSymbolList list;
  if ( mSymbol )
    list << qMakePair( mLabel, mSymbol.get() );
  for ( const Rule *child : mChildren )
    list << child->legendSymbolItems();
  return list;
}

// Both limits are inclusive and compared with the scale denominator: with 1000 and 5000, scales of
// 1000 and 5000 pass, 999.9 and 5001 do not. A single 0 switches off just that side.
bool SkrRuleBasedRendererV2::Rule::isScaleOK( double scale ) const
{
  if ( mScaleMinDenom == 0 && mScaleMaxDenom == 0 )
    return true;
  if ( mScaleMinDenom != 0 && scale < mScaleMinDenom )
    return false;
  if ( mScaleMaxDenom != 0 && scale > mScaleMaxDenom )
    return false;
  return true;
}

// Decides for this rule alone, without its parents or siblings. An unreadable filter, a failed
// evaluation and a value whose truth is not 1 reject the feature. The failure is logged through
// warningOnce() since this runs for one feature after another.
bool SkrRuleBasedRendererV2::Rule::isFilterOK( SkrFeature &f ) const
{
  if ( !mFilter )
    return true;
  if ( mFilter->hasParserError() )
    return false;
  const QVariant value = mFilter->evaluate( &f );
  if ( mFilter->hasEvalError() )
  {
    SkrLogger::warningOnce( QStringLiteral( "Rule \"%1\": the filter \"%2\" failed: %3" )
                            .arg( shownInWarning( mLabel ), shownInWarning( mFilterExp ), shownInWarning( mFilter->evalErrorString() ) ) );
    return false;
  }
  return SkrExpressionValues::truth( value, nullptr ) == 1;
}

// Walks from this rule up to the root, as adopting oneself or an ancestor would close a loop and
// make the recursive methods endless. In root > A > B, B may not adopt A, while A may adopt B
// again.
bool SkrRuleBasedRendererV2::Rule::mayAdopt( const Rule *rule ) const
{
  if ( !rule )
    return false;
  for ( const Rule *ancestor = this; ancestor; ancestor = ancestor->mParent )
  {
    if ( ancestor == rule )
      return false;
  }
  return true;
}

bool SkrRuleBasedRendererV2::Rule::appendChild( Rule *rule )
{
  return insertChild( mChildren.size(), rule );
}

// Takes ownership on true; on false the caller keeps the rule. The index counts after the rule has
// left its old parent: with children A, B, C, appendChild( A ) passes 3, the list shrinks to B, C,
// and the clamp turns 3 into 2, giving B, C, A.
bool SkrRuleBasedRendererV2::Rule::insertChild( int i, Rule *rule )
{
  if ( !mayAdopt( rule ) )
    return false;
  if ( rule->mParent )
    rule->mParent->takeChild( rule );
  rule->mParent = this;
  mChildren.insert( std::clamp( i, 0, static_cast<int>( mChildren.size() ) ), rule );
  return true;
}

void SkrRuleBasedRendererV2::Rule::removeChild( Rule *rule )
{
  if ( !rule || !mChildren.contains( rule ) )
    return;
  takeChild( rule );
  SkrBusyObjects::deleteWhenIdle( rule );
}

void SkrRuleBasedRendererV2::Rule::removeChildAt( int i )
{
  SkrBusyObjects::deleteWhenIdle( takeChildAt( i ) );
}

// Leaves the rule to the caller. It goes from the active lists too, because stopRender() and
// collectSymbols() follow those pointers and would reach a rule that may be deleted by then.
void SkrRuleBasedRendererV2::Rule::takeChild( Rule *rule )
{
  if ( !rule || !mChildren.removeOne( rule ) )
    return;
  mActiveChildren.removeAll( rule );
  mActiveElseChildren.removeAll( rule );
  rule->mParent = nullptr;
}

SkrRuleBasedRendererV2::Rule *SkrRuleBasedRendererV2::Rule::takeChildAt( int i )
{
  if ( i < 0 || i >= mChildren.size() )
    return nullptr;
  Rule *rule = mChildren.at( i );
  takeChild( rule );
  return rule;
}

// Names each symbol by the map's size before its insertion: starting from an empty map the first
// is "0", the next "1", parents before children. The map only borrows the symbols. Empty texts and
// zero limits are left out, as create() reads a missing attribute that way.
QDomElement SkrRuleBasedRendererV2::Rule::save( QDomDocument &doc, SkrSymbolV2Map &symbolMap ) const
{
  QDomElement ruleElem = doc.createElement( QStringLiteral( "rule" ) );
  if ( mSymbol )
  {
    const QString name = QString::number( symbolMap.size() );
    symbolMap.insert( name, mSymbol.get() );
    ruleElem.setAttribute( QStringLiteral( "symbol" ), name );
  }
  if ( !mFilterExp.isEmpty() )
    ruleElem.setAttribute( QStringLiteral( "filter" ), mFilterExp );
  if ( mScaleMinDenom != 0 )
    ruleElem.setAttribute( QStringLiteral( "scalemindenom" ), mScaleMinDenom );
  if ( mScaleMaxDenom != 0 )
    ruleElem.setAttribute( QStringLiteral( "scalemaxdenom" ), mScaleMaxDenom );
  if ( !mLabel.isEmpty() )
    ruleElem.setAttribute( QStringLiteral( "label" ), mLabel );
  if ( !mDescription.isEmpty() )
    ruleElem.setAttribute( QStringLiteral( "description" ), mDescription );
  for ( const Rule *child : mChildren )
    ruleElem.appendChild( child->save( doc, symbolMap ) );
  return ruleElem;
}

SkrRuleBasedRendererV2::Rule *SkrRuleBasedRendererV2::Rule::create( QDomElement &ruleElem, SkrSymbolV2Map &symbolMap )
{
  SkrSymbolV2 *symbol = nullptr;
  const QString symbolName = ruleElem.attribute( QStringLiteral( "symbol" ) );
  if ( !symbolName.isEmpty() )
  {
    // Taking the symbol out of the map passes its ownership to the rule, so a second rule with the
    // same name finds nothing and gets no symbol.
    symbol = symbolMap.take( symbolName );
    if ( !symbol )
      SkrLogger::warning( QStringLiteral( "A rule names the symbol \"%1\", which is not there; it draws nothing" ).arg( symbolName ) );
  }

  bool ok = true;
  int scaleMin = ruleElem.attribute( QStringLiteral( "scalemindenom" ), QStringLiteral( "0" ) ).toInt( &ok );
  if ( !ok )
    scaleMin = 0;
  int scaleMax = ruleElem.attribute( QStringLiteral( "scalemaxdenom" ), QStringLiteral( "0" ) ).toInt( &ok );
  if ( !ok )
    scaleMax = 0;

  Rule *rule = new Rule( symbol, scaleMin, scaleMax, ruleElem.attribute( QStringLiteral( "filter" ) ),
                         ruleElem.attribute( QStringLiteral( "label" ) ), ruleElem.attribute( QStringLiteral( "description" ) ) );
  for ( QDomElement childElem = ruleElem.firstChildElement( QStringLiteral( "rule" ) ); !childElem.isNull();
        childElem = childElem.nextSiblingElement( QStringLiteral( "rule" ) ) )
    rule->appendChild( create( childElem, symbolMap ) );
  return rule;
}

// Flattens the tree: a rule with a symbol is written with the filters and scale limits of its
// ancestors folded in, and a rule without one only passes the narrowed values on. A parent "a = 1"
// with limits 1000 and 50000 and a child "b = 2" with 5000 and 0 give the child "(a = 1) AND (b =
// 2)" with 5000 and 50000.
void SkrRuleBasedRendererV2::Rule::toSld( QDomDocument &doc, QDomElement &element, const QString &parentFilter, int parentMin,
    int parentMax, const SkrStringMap &props ) const
{
  QString filter = parentFilter;
  bool sldElse = false;
  if ( mElseRule )
  {
    // An SLD else-filter stands for the whole style: exact only at the top. Deeper down the
    // rule becomes "parent filter and none of the siblings".
    QStringList siblingFilters;
    if ( mParent )
    {
      for ( const Rule *sibling : mParent->mChildren )
      {
        if ( sibling == this || sibling->mElseRule )
          continue;
        // A sibling without a filter matches everything and is written as 1, which makes the
        // negation false. Siblings "a = 1" and "b = 2" under the parent filter "c = 3" lead to "(c
        // = 3) AND (NOT ((a = 1) OR (b = 2)))".
        siblingFilters << ( sibling->mFilterExp.trimmed().isEmpty() ? QStringLiteral( "1" ) : QStringLiteral( "(%1)" ).arg( sibling->mFilterExp.trimmed() ) );
      }
    }
    if ( parentFilter.isEmpty() && ( !mParent || !mParent->mParent ) )
      sldElse = true;
    else if ( !siblingFilters.isEmpty() )
      filter = ruleFilterConjunction( parentFilter, QStringLiteral( "NOT (%1)" ).arg( siblingFilters.join( QLatin1String( " OR " ) ) ) );
  }
  else
    filter = ruleFilterConjunction( parentFilter, mFilterExp );

  const int scaleMin = ruleScaleMin( parentMin, mScaleMinDenom );
  const int scaleMax = ruleScaleMax( parentMax, mScaleMaxDenom );

  if ( mSymbol )
  {
    const QString name = mLabel.isEmpty() ? mFilterExp : mLabel;
    QDomElement rule = SkrSymbolLayerV2Utils::appendSldRule( doc, element, name, mDescription.isEmpty() ? mLabel : mDescription );
    if ( sldElse )
      rule.appendChild( doc.createElement( QStringLiteral( "se:ElseFilter" ) ) );
    else if ( !filter.isEmpty() )
    {
      const SkrExpression exp( filter );
      QDomElement filterElem = doc.createElement( QStringLiteral( "ogc:Filter" ) );
      if ( exp.toOgcFilter( doc, filterElem ) )
        rule.appendChild( filterElem );
      else
        SkrLogger::warning( QStringLiteral( "SLD: the filter \"%1\" of rule \"%2\" cannot be written" ).arg( filter, mLabel ) );
    }
    if ( scaleMin != 0 )
      SkrSymbolLayerV2Utils::appendSldTextElement( doc, rule, QStringLiteral( "se:MinScaleDenominator" ), QString::number( scaleMin ) );
    if ( scaleMax != 0 )
      SkrSymbolLayerV2Utils::appendSldTextElement( doc, rule, QStringLiteral( "se:MaxScaleDenominator" ), QString::number( scaleMax ) );
    mSymbol->toSld( doc, rule, props );
  }

  for ( const Rule *child : mChildren )
    child->toSld( doc, element, filter, scaleMin, scaleMax, props );
}

// Readies the rule and the part of its subtree that is in scale, and returns whether anything in
// it can draw. On false nothing was left started, so the parent drops the rule and owes it no
// stopRender(). The caller checks the rule's own scale beforehand.
bool SkrRuleBasedRendererV2::Rule::startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer )
{
  mActiveChildren.clear();
  mActiveElseChildren.clear();
  mSymbolStarted = false;

  if ( mFilter && !mFilter->hasParserError() && vlayer )
  {
    mFilter->setEvalErrorString( QString() );
    mFilter->prepare( vlayer->pendingFields() );
  }

  const QList<Rule *> children = mChildren; // a child's symbol may remove rules meanwhile
  for ( Rule *child : children )
  {
    if ( !child->isScaleOK( context.rendererScale() ) )
      continue;
    // Else rules go into a list of their own because collectSymbols() asks them last, wherever
    // they stand among the siblings.
    if ( child->startRender( context, vlayer ) )
      ( child->mElseRule ? mActiveElseChildren : mActiveChildren ) << child;
  }

  if ( mSymbol )
  {
    mSymbol->startRender( context, vlayer );
    mSymbolStarted = true;
  }
  return mSymbolStarted || !mActiveChildren.isEmpty() || !mActiveElseChildren.isEmpty();
}

// Stops only what startRender() started: mSymbolStarted guards the rule's own symbol, and the
// active lists hold just the children that reported true. Resetting both makes a second call do
// nothing.
void SkrRuleBasedRendererV2::Rule::stopRender( SkrRenderContext &context )
{
  if ( mSymbolStarted && mSymbol )
    mSymbol->stopRender( context );
  mSymbolStarted = false;
  for ( Rule *child : qAsConst( mActiveChildren ) )
    child->stopRender( context );
  for ( Rule *child : qAsConst( mActiveElseChildren ) )
    child->stopRender( context );
  mActiveChildren.clear();
  mActiveElseChildren.clear();
}

// Appends the symbols of matching rules, parents before children, and returns whether any was
// added. A child that passes its filter but adds no symbol counts as unmatched, and children out
// of scale are not asked, so in both cases an else rule can still take the feature. Rules do not
// exclude each other: a feature meeting two siblings gets the symbols of both.
bool SkrRuleBasedRendererV2::Rule::collectSymbols( SkrFeature &f, SkrSymbolV2List &symbols )
{
  if ( !isFilterOK( f ) )
    return false;
  bool added = false;
  if ( mSymbol )
  {
    symbols << mSymbol.get();
    added = true;
  }
  bool childMatched = false;
  for ( Rule *child : qAsConst( mActiveChildren ) )
  {
    if ( child->collectSymbols( f, symbols ) )
      childMatched = true;
  }
  if ( !childMatched )
  {
    for ( Rule *child : qAsConst( mActiveElseChildren ) )
    {
      if ( child->collectSymbols( f, symbols ) )
        childMatched = true;
    }
  }
  return added || childMatched;
}

SkrSymbolV2List SkrRuleBasedRendererV2::Rule::symbolsForFeature( SkrFeature &f )
{
  SkrSymbolV2List symbols;
  collectSymbols( f, symbols );
  return symbols;
}

bool SkrRuleBasedRendererV2::Rule::willRenderFeature( SkrFeature &f )
{
  return !symbolsForFeature( f ).isEmpty();
}

//
// Renderer
//

SkrRuleBasedRendererV2::SkrRuleBasedRendererV2( Rule *root )
  : SkrFeatureRendererV2( QStringLiteral( "RuleRenderer" ) )
  , mRootRule( root ? root : new Rule( nullptr ) )
{
}

// The symbol goes into a child rule and the root stays empty. No constructor leaves mRootRule
// null, which the other methods count on.
SkrRuleBasedRendererV2::SkrRuleBasedRendererV2( SkrSymbolV2 *defaultSymbol )
  : SkrFeatureRendererV2( QStringLiteral( "RuleRenderer" ) )
  , mRootRule( new Rule( nullptr ) )
{
  if ( defaultSymbol )
    mRootRule->appendChild( new Rule( defaultSymbol ) );
}

SkrRuleBasedRendererV2::SkrRuleBasedRendererV2( const SkrRuleBasedRendererV2 &other )
  : SkrFeatureRendererV2( other )
  , mRootRule( other.mRootRule->clone() )
{
}

SkrRuleBasedRendererV2::~SkrRuleBasedRendererV2() = default;

SkrSymbolV2 *SkrRuleBasedRendererV2::symbolForFeature( SkrFeature &feature )
{
  if ( !mActive )
    return nullptr;
  const SkrSymbolV2List list = mRootRule->symbolsForFeature( feature );
  return list.isEmpty() ? nullptr : list.first();
}

SkrSymbolV2List SkrRuleBasedRendererV2::symbolsForFeature( SkrFeature &feat )
{
  if ( !mActive )
    return SkrSymbolV2List();
  return mRootRule->symbolsForFeature( feat );
}

bool SkrRuleBasedRendererV2::willRenderFeature( SkrFeature &feat )
{
  return mActive && mRootRule->willRenderFeature( feat );
}

bool SkrRuleBasedRendererV2::renderFeature( SkrFeature &feature, SkrRenderContext &context, int layer, bool selected, bool drawVertexMarker )
{
  if ( !mActive )
    return false;
  const SkrSymbolV2List list = mRootRule->symbolsForFeature( feature );
  if ( list.isEmpty() )
    return false;
  // Queued features report true although they are drawn only in stopRender(). The queue holds
  // pointers to the rules' symbols, so those must stay alive until then. A layer of 0 or more asks
  // for that layer now and bypasses the queue.
  if ( usingSymbolLevels() && layer < 0 )
  {
    mQueue.append( QueuedFeature { feature, list, selected, drawVertexMarker } );
    return true;
  }
  bool drawn = false;
  for ( SkrSymbolV2 *symbol : list )
  {
    if ( renderFeatureWithSymbol( feature, symbol, context, layer, selected, drawVertexMarker ) )
      drawn = true;
  }
  return drawn;
}

void SkrRuleBasedRendererV2::startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer )
{
  mQueue.clear();
  // A root out of scale is not started at all; mActive is then false, the feature methods answer
  // with nothing and stopRender() skips the tree.
  mActive = mRootRule->isScaleOK( context.rendererScale() ) && mRootRule->startRender( context, vlayer );
}

void SkrRuleBasedRendererV2::stopRender( SkrRenderContext &context )
{
  // The queue is drawn while the symbols are still started, hence before the root's stopRender().
  if ( !mQueue.isEmpty() )
  {
    // Symbol levels: each rendering pass draws the symbol layers of that pass for every feature.
    QList<int> levels = mRootRule->collectZLevels().values();
    // A QSet has no order, while lower passes must be painted first. With layers in passes 0 and
    // 1, the queued features get their pass 0 layers before any gets pass 1, so the outline of one
    // line does not cover the fill of its neighbour.
    std::sort( levels.begin(), levels.end() );
    for ( int level : qAsConst( levels ) )
    {
      for ( QueuedFeature &item : mQueue )
      {
        if ( context.renderingStopped() )
          break;
        for ( SkrSymbolV2 *symbol : qAsConst( item.symbols ) )
        {
          for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
          {
            if ( symbol->symbolLayer( i )->renderingPass() == level )
              renderFeatureWithSymbol( item.feature, symbol, context, i, item.selected, item.drawVertexMarker );
          }
        }
      }
    }
    mQueue.clear();
  }
  if ( mActive )
    mRootRule->stopRender( context );
  mActive = false;
}

QList<QString> SkrRuleBasedRendererV2::usedAttributes()
{
  QList<QString> list = mRootRule->usedAttributes().values();
  std::sort( list.begin(), list.end() );
  return list;
}

SkrFeatureRendererV2 *SkrRuleBasedRendererV2::clone()
{
  return new SkrRuleBasedRendererV2( *this );
}

QString SkrRuleBasedRendererV2::dump()
{
  return QStringLiteral( "RULE-BASED\n" ) + mRootRule->dump();
}

SkrSymbolV2List SkrRuleBasedRendererV2::symbols()
{
  return mRootRule->symbols();
}

QDomElement SkrRuleBasedRendererV2::save( QDomDocument &doc )
{
  QDomElement rendererElem = doc.createElement( QStringLiteral( RENDERER_TAG_NAME ) );
  saveBase( rendererElem );

  SkrSymbolV2Map symbols;
  QDomElement rulesElem = mRootRule->save( doc, symbols );
  // The root is saved like any other rule and then renamed to the tag that create() looks for.
  rulesElem.setTagName( QStringLiteral( "rules" ) );
  rendererElem.appendChild( rulesElem );
  // This has to follow the saving of the rules, which fills the map.
  rendererElem.appendChild( SkrSymbolLayerV2Utils::saveSymbols( symbols, QStringLiteral( "symbols" ), doc ) );
  return rendererElem;
}

SkrFeatureRendererV2 *SkrRuleBasedRendererV2::create( QDomElement &element )
{
  QDomElement symbolsElem = element.firstChildElement( QStringLiteral( "symbols" ) );
  SkrSymbolV2Map symbolMap = SkrSymbolLayerV2Utils::loadSymbols( symbolsElem );

  QDomElement rulesElem = element.firstChildElement( QStringLiteral( "rules" ) );
  if ( rulesElem.isNull() )
  {
    SkrLogger::warning( QStringLiteral( "A rule-based renderer without rules was not read" ) );
    SkrSymbolLayerV2Utils::clearSymbolMap( symbolMap );
    return nullptr;
  }
  Rule *root = Rule::create( rulesElem, symbolMap );
  // Rule::create() has taken the symbols it used out of the map, so this reaches just those that
  // no rule named.
  SkrSymbolLayerV2Utils::clearSymbolMap( symbolMap );
  return new SkrRuleBasedRendererV2( root );
}

void SkrRuleBasedRendererV2::toSld( QDomDocument &doc, QDomElement &element ) const
{
  mRootRule->toSld( doc, element, QString(), 0, 0, sldSymbolProperties() );
}

SkrLegendSymbologyList SkrRuleBasedRendererV2::legendSymbologyItems( QSize iconSize )
{
  return legendPixmaps( legendSymbolItems(), iconSize );
}

SkrLegendSymbolList SkrRuleBasedRendererV2::legendSymbolItems()
{
  return mRootRule->legendSymbolItems();
}
