#ifndef SKRCATEGORIZEDSYMBOLRENDERERV2_H
#define SKRCATEGORIZEDSYMBOLRENDERERV2_H

#include <QHash>
#include <QPointer>
#include <QVariant>

#include <memory>

#include "skrbusyobjects.h"
#include "skrfeaturerendererv2.h"
#include "skerry_core_export.h"

class SkrVectorColorRampV2;

/**
 * One category of a categorized renderer: the attribute value, the symbol drawn for it
 * (owned by the category; copies copy it) and the legend label.
 */
class SKERRY_CORE_EXPORT SkrRendererCategoryV2
{
  public:
    SkrRendererCategoryV2() = default;
    //! A category for \a value drawn with \a symbol, which it takes over.
    SkrRendererCategoryV2( const QVariant &value, SkrSymbolV2 *symbol, const QString &label );
    SkrRendererCategoryV2( const SkrRendererCategoryV2 &other );
    SkrRendererCategoryV2 &operator=( const SkrRendererCategoryV2 &other );
    ~SkrRendererCategoryV2();

    QVariant value() const { return mValue; }
    SkrSymbolV2 *symbol() const { return mSymbol.get(); }
    QString label() const { return mLabel; }

    void setValue( const QVariant &value ) { mValue = value; }
    //! Replaces the symbol by \a s, which the category takes over.
    void setSymbol( SkrSymbolV2 *s );
    void setLabel( const QString &label ) { mLabel = label; }

    QString dump() const;

  protected:
    QVariant mValue;
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSymbol;
    QString mLabel;
};

typedef QList<SkrRendererCategoryV2> SkrCategoryList;

/**
 * Draws each feature with the symbol of the category whose value equals the feature's
 * value of the class attribute (compared as text). Features whose value matches no
 * category, or layers without the class attribute (reported once), are not drawn.
 *
 * The source symbol and colour ramp are what the categories were made from; the
 * renderer keeps them for editing. Rotation and size-scale fields work as in the
 * single-symbol renderer.
 */
class SKERRY_CORE_EXPORT SkrCategorizedSymbolRendererV2 : public SkrFeatureRendererV2
{
  public:
    SkrCategorizedSymbolRendererV2( const QString &attrName = QString(), const SkrCategoryList &categories = SkrCategoryList() );
    SkrCategorizedSymbolRendererV2( const SkrCategorizedSymbolRendererV2 &other );
    SkrCategorizedSymbolRendererV2 &operator=( const SkrCategorizedSymbolRendererV2 &other );
    ~SkrCategorizedSymbolRendererV2() override;

    //! Reads a renderer element of this type; the caller owns the renderer.
    static SkrFeatureRendererV2 *create( QDomElement &element );
    //! A renderer read from the rules of the SLD "FeatureTypeStyle" \a element; null when they do not fit.
    static SkrFeatureRendererV2 *createFromSld( QDomElement &element, Skerry::GeometryType geomType );

    /**
     * Categories for \a values, one each, with copies of \a symbol coloured along \a ramp
     * (or in random colours without one); labels are the values as text.
     */
    static SkrCategoryList createCategories( const QList<QVariant> &values, const SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp );

    SkrSymbolV2 *symbolForFeature( SkrFeature &feature ) override;
    void startRender( SkrRenderContext &context, const SkrVectorLayer *vlayer ) override;
    void stopRender( SkrRenderContext &context ) override;
    QList<QString> usedAttributes() override;
    QString dump() override;
    SkrFeatureRendererV2 *clone() override;
    SkrSymbolV2List symbols() override;
    QDomElement save( QDomDocument &doc ) override;
    void toSld( QDomDocument &doc, QDomElement &element ) const override;
    SkrLegendSymbologyList legendSymbologyItems( QSize iconSize ) override;
    SkrLegendSymbolList legendSymbolItems() override;
    int capabilities() override { return SymbolLevels | RotationField; }

    const SkrCategoryList &categories() const { return mCategories; }

    //! Index of the category of \a val, or -1.
    int categoryIndexForValue( const QVariant &val );
    //! The symbol of the category of \a value, or null.
    SkrSymbolV2 *symbolForValue( const QVariant &value );

    bool updateCategoryValue( int catIndex, const QVariant &value );
    //! Replaces the symbol of category \a catIndex by \a symbol, taken over in every case (deleted when refused).
    bool updateCategorySymbol( int catIndex, SkrSymbolV2 *symbol );
    bool updateCategoryLabel( int catIndex, const QString &label );

    void addCategory( const SkrRendererCategoryV2 &category );
    bool deleteCategory( int catIndex );
    void deleteAllCategories();

    QString classAttribute() const { return mAttrName; }
    void setClassAttribute( const QString &attr ) { mAttrName = attr; }

    SkrSymbolV2 *sourceSymbol() { return mSourceSymbol.get(); }
    //! Takes \a sym over.
    void setSourceSymbol( SkrSymbolV2 *sym );
    SkrVectorColorRampV2 *sourceColorRamp() { return mSourceColorRamp.get(); }
    //! Takes \a ramp over.
    void setSourceColorRamp( SkrVectorColorRampV2 *ramp );

    void setRotationField( QString fieldName ) override { mRotationField = fieldName; }
    QString rotationField() const override { return mRotationField; }
    void setSizeScaleField( QString fieldName ) { mSizeScaleField = fieldName; }
    QString sizeScaleField() const { return mSizeScaleField; }

  protected:
    void rebuildHash();
    //! The symbol of every class, by index (null where a class has none).
    SkrSymbolV2List classSymbols() const;

    QString mAttrName;
    SkrCategoryList mCategories;
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSourceSymbol;
    std::unique_ptr<SkrVectorColorRampV2> mSourceColorRamp;
    QString mRotationField;
    QString mSizeScaleField;

    //! Value as text -> index of its category.
    QHash<QString, int> mCategoryIndex;

    // state of a render pass; the layer reads as null once it is deleted
    QPointer<const SkrVectorLayer> mLayer;
    int mAttrIndex = -2;
    int mRotationIndex = -2;
    int mSizeScaleIndex = -2;
    //! Copies of the categories' symbols for data-defined rotation and size, by category index.
    QList<SkrSymbolV2 *> mTempSymbols;
};

#endif // SKRCATEGORIZEDSYMBOLRENDERERV2_H
