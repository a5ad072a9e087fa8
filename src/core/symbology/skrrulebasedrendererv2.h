#ifndef SKRRULEBASEDRENDERERV2_H
#define SKRRULEBASEDRENDERERV2_H

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

#include "skrbusyobjects.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skerry_core_export.h"

class SkrExpression;

/**
 * Draws features through a tree of rules. Each rule has a filter expression, a scale
 * range and an optional symbol; a feature is drawn with the symbol of every rule whose
 * filter and scale range it meets, provided it also meets those of the rule's ancestors.
 * A feature can so get several symbols.
 *
 * A rule whose filter is "ELSE" (an else-rule) matches the features that none of its
 * sibling rules in the scale range matched.
 *
 * With symbol levels on, the features are queued while drawing and stopRender() draws
 * them rendering pass by rendering pass (the z-levels of the symbol layers).
 *
 * The renderer owns its root rule; a rule owns its symbol and its child rules.
 */
class SKERRY_CORE_EXPORT SkrRuleBasedRendererV2 : public SkrFeatureRendererV2
{
  public:
    class Rule;
    typedef QList<Rule *> RuleList;

    class SKERRY_CORE_EXPORT Rule
    {
      public:
        /**
         * A rule drawing with \a symbol (taken over; may be null) between the scale
         * denominators \a scaleMinDenom and \a scaleMaxDenom (0: no limit), for the features
         * that meet \a filterExp (empty: all; "ELSE": the features no sibling rule took).
         */
        Rule( SkrSymbolV2 *symbol, int scaleMinDenom = 0, int scaleMaxDenom = 0, const QString &filterExp = QString(),
              const QString &label = QString(), const QString &description = QString() );
        //! A deep copy without a parent.
        Rule( const Rule &other );
        Rule &operator=( const Rule & ) = delete;
        ~Rule();

        //! Text description of the rule and its children, indented by \a offset spaces.
        QString dump( int offset = 0 ) const;

        //! Names of the attributes the filters and the symbols of this rule and its descendants read.
        QSet<QString> usedAttributes() const;
        //! The symbols of this rule and its descendants (they stay the rules').
        SkrSymbolV2List symbols() const;
        //! The rendering passes of the symbol layers of this rule and its descendants.
        QSet<int> collectZLevels() const;
        //! Legend entries (label, symbol) of this rule and its descendants that have a symbol.
        SkrLegendSymbolList legendSymbolItems() const;

        //! Whether the rule has a scale range.
        bool dependsOnScale() const { return mScaleMinDenom != 0 || mScaleMaxDenom != 0; }
        //! Whether \a scale lies in the rule's scale range.
        bool isScaleOK( double scale ) const;
        //! Whether \a f meets the filter (always for rules without a filter and for else-rules).
        bool isFilterOK( SkrFeature &f ) const;

        SkrSymbolV2 *symbol() { return mSymbol.get(); }
        const SkrSymbolV2 *symbol() const { return mSymbol.get(); }
        QString label() const { return mLabel; }
        int scaleMinDenom() const { return mScaleMinDenom; }
        int scaleMaxDenom() const { return mScaleMaxDenom; }
        //! The parsed filter; null for rules without one.
        SkrExpression *filter() const { return mFilter.get(); }
        QString filterExpression() const { return mFilterExp; }
        QString description() const { return mDescription; }
        //! Whether the rule is an else-rule.
        bool isElse() const { return mElseRule; }

        //! Replaces the symbol by \a sym, which the rule takes over.
        void setSymbol( SkrSymbolV2 *sym );
        void setLabel( const QString &label ) { mLabel = label; }
        void setScaleMinDenom( int scaleMinDenom ) { mScaleMinDenom = scaleMinDenom; }
        void setScaleMaxDenom( int scaleMaxDenom ) { mScaleMaxDenom = scaleMaxDenom; }
        void setFilterExpression( const QString &filterExp );
        void setDescription( const QString &description ) { mDescription = description; }

        //! A deep copy; the caller owns it.
        Rule *clone() const;

        //! Writes the rule and its children as "rule" elements; the symbols go into \a symbolMap.
        QDomElement save( QDomDocument &doc, SkrSymbolV2Map &symbolMap ) const;
        /**
         * Appends the SLD rules of this rule and its descendants to \a element; \a parentFilter
         * and the parent's scale range \a parentMin, \a parentMax narrow them.
         */
        void toSld( QDomDocument &doc, QDomElement &element, const QString &parentFilter, int parentMin, int parentMax,
                    const SkrStringMap &props ) const;
        /**
         * Reads a rule element and its children; symbols are taken from \a symbolMap. The
         * caller owns the rule.
         */
        static Rule *create( QDomElement &ruleElem, SkrSymbolV2Map &symbolMap );

        /**
         * Prepares drawing: starts the symbols and prepares the filters of the rules in the
         * scale range of \a context. False when neither this rule nor any descendant can draw.
         */
        bool startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer );
        void stopRender( SkrRenderContext &context );

        //! Whether \a f gets a symbol from this rule or its descendants (after startRender()).
        bool willRenderFeature( SkrFeature &f );
        //! The symbols \a f is drawn with (after startRender()).
        SkrSymbolV2List symbolsForFeature( SkrFeature &f );

        //! The child rules (kept by this rule).
        const RuleList &children() const { return mChildren; }
        //! The parent rule; null for a root.
        Rule *parent() const { return mParent; }

        /**
         * Appends \a rule, which this rule takes over (from its parent, if it has one).
         * Refused (false, nothing changes) for null, for this rule and for an ancestor of
         * it, which would make the tree a cycle.
         */
        bool appendChild( Rule *rule );
        //! Inserts \a rule at \a i (clamped), which this rule takes over; refused as appendChild() refuses.
        bool insertChild( int i, Rule *rule );
        //! Deletes the child \a rule.
        void removeChild( Rule *rule );
        //! Deletes the child at \a i; nothing for an index out of range.
        void removeChildAt( int i );
        //! Gives up the child \a rule without deleting it.
        void takeChild( Rule *rule );
        //! Gives up the child at \a i (the caller owns it); null for an index out of range.
        Rule *takeChildAt( int i );

      private:
        //! Whether \a rule may become a child of this rule: not null, not this rule, nor one of its ancestors.
        bool mayAdopt( const Rule *rule ) const;
        void initFilter();
        //! Adds the symbols of this rule and those of its matching descendants for \a f; whether any was added.
        bool collectSymbols( SkrFeature &f, SkrSymbolV2List &symbols );

        Rule *mParent = nullptr;
        std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSymbol;
        int mScaleMinDenom = 0;
        int mScaleMaxDenom = 0;
        QString mFilterExp;
        QString mLabel;
        QString mDescription;
        bool mElseRule = false;
        std::unique_ptr<SkrExpression> mFilter;
        RuleList mChildren;

        // state of a render pass: the children in the scale range, else-rules apart
        RuleList mActiveChildren;
        RuleList mActiveElseChildren;
        bool mSymbolStarted = false;
    };

    //! A renderer with the root rule \a root, which it takes over.
    explicit SkrRuleBasedRendererV2( Rule *root );
    //! A renderer with one rule drawing every feature with \a defaultSymbol (taken over).
    explicit SkrRuleBasedRendererV2( SkrSymbolV2 *defaultSymbol );
    SkrRuleBasedRendererV2( const SkrRuleBasedRendererV2 &other );
    SkrRuleBasedRendererV2 &operator=( const SkrRuleBasedRendererV2 & ) = delete;
    ~SkrRuleBasedRendererV2() override;

    //! Reads a renderer element of this type; the caller owns the renderer.
    static SkrFeatureRendererV2 *create( QDomElement &element );

    SkrSymbolV2 *symbolForFeature( SkrFeature &feature ) override;
    bool renderFeature( SkrFeature &feature, SkrRenderContext &context, int layer = -1, bool selected = false,
                        bool drawVertexMarker = false ) override;
    void startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer ) override;
    void stopRender( SkrRenderContext &context ) override;
    QList<QString> usedAttributes() override;
    SkrFeatureRendererV2 *clone() override;
    QString dump() override;
    int capabilities() override { return MoreSymbolsPerFeature; }
    SkrSymbolV2List symbols() override;
    QDomElement save( QDomDocument &doc ) override;
    void toSld( QDomDocument &doc, QDomElement &element ) const override;
    SkrLegendSymbologyList legendSymbologyItems( QSize iconSize ) override;
    SkrLegendSymbolList legendSymbolItems() override;
    bool willRenderFeature( SkrFeature &feat ) override;
    SkrSymbolV2List symbolsForFeature( SkrFeature &feat ) override;

    //! The root rule (kept by the renderer).
    Rule *rootRule() { return mRootRule.get(); }

  private:
    struct QueuedFeature
    {
      SkrFeature feature;
      SkrSymbolV2List symbols;
      bool selected;
      bool drawVertexMarker;
    };

    std::unique_ptr<Rule, SkrBusyObjects::WhenIdle> mRootRule;
    //! Whether the root rule can draw anything in the current pass.
    bool mActive = false;
    //! Features kept for drawing by rendering passes (symbol levels).
    QList<QueuedFeature> mQueue;
};

#endif // SKRRULEBASEDRENDERERV2_H
