#ifndef SKRGRADUATEDSYMBOLRENDERERV2_H
#define SKRGRADUATEDSYMBOLRENDERERV2_H

#include <QPointer>

#include <memory>

#include "skrbusyobjects.h"
#include "skrfeaturerendererv2.h"
#include "skerry_core_export.h"

class SkrVectorColorRampV2;

/**
 * One class of a graduated renderer: the values from lowerValue() to upperValue()
 * (both included), the symbol drawn for them (owned by the range; copies copy it) and
 * the legend label.
 */
class SKERRY_CORE_EXPORT SkrRendererRangeV2
{
  public:
    SkrRendererRangeV2() = default;
    //! A range drawn with \a symbol, which it takes over.
    SkrRendererRangeV2( double lowerValue, double upperValue, SkrSymbolV2 *symbol, const QString &label );
    SkrRendererRangeV2( const SkrRendererRangeV2 &other );
    SkrRendererRangeV2 &operator=( const SkrRendererRangeV2 &other );
    ~SkrRendererRangeV2();

    double lowerValue() const { return mLowerValue; }
    double upperValue() const { return mUpperValue; }
    SkrSymbolV2 *symbol() const { return mSymbol.get(); }
    QString label() const { return mLabel; }

    //! Replaces the symbol by \a s, which the range takes over.
    void setSymbol( SkrSymbolV2 *s );
    void setLabel( const QString &label ) { mLabel = label; }
    void setLowerValue( double lowerValue ) { mLowerValue = lowerValue; }
    void setUpperValue( double upperValue ) { mUpperValue = upperValue; }

    QString dump() const;

  protected:
    double mLowerValue = 0;
    double mUpperValue = 0;
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSymbol;
    QString mLabel;
};

typedef QList<SkrRendererRangeV2> SkrRangeList;

/**
 * Draws each feature with the symbol of the first range that holds the feature's value
 * of the class attribute (a number). Features whose value is missing, not a number or
 * in no range are not drawn; a class attribute the layer lacks is reported once.
 *
 * createRenderer() classifies a layer's values; the break computations are public for
 * other users (classification dialogs). Rotation and size-scale fields work as in the
 * single-symbol renderer.
 */
class SKERRY_CORE_EXPORT SkrGraduatedSymbolRendererV2 : public SkrFeatureRendererV2
{
  public:
    enum Mode
    {
      EqualInterval,
      Quantile,
      Jenks,
      StdDev,
      Pretty,
      Custom
    };

    SkrGraduatedSymbolRendererV2( const QString &attrName = QString(), const SkrRangeList &ranges = SkrRangeList() );
    SkrGraduatedSymbolRendererV2( const SkrGraduatedSymbolRendererV2 &other );
    SkrGraduatedSymbolRendererV2 &operator=( const SkrGraduatedSymbolRendererV2 &other );
    ~SkrGraduatedSymbolRendererV2() override;

    //! Reads a renderer element of this type; the caller owns the renderer.
    static SkrFeatureRendererV2 *create( QDomElement &element );
    //! A renderer read from the rules of the SLD "FeatureTypeStyle" \a element; null when they do not fit.
    static SkrFeatureRendererV2 *createFromSld( QDomElement &element, Skerry::GeometryType geomType );

    /**
     * A renderer classifying the numeric values of \a attrName of \a vlayer into about
     * \a classes ranges by \a mode, drawn with copies of \a symbol coloured along \a ramp
     * (neither is taken over; without a ramp the classes go from white to the symbol's
     * colour). Without a layer, symbol or values, or with a field the layer lacks, the
     * renderer has no ranges. The caller owns the renderer.
     */
    static SkrGraduatedSymbolRendererV2 *createRenderer( SkrVectorLayer *vlayer, const QString &attrName, int classes, Mode mode,
        SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp );

    /**
     * The most classes createRenderer() makes (each a symbol of its own): more are not
     * asked for by anyone reading a map, and millions would take the memory of the
     * machine. A larger number asked for makes this many, with a warning.
     */
    static int maxClasses() { return 1000; }

    //! As createRenderer(), classifying \a values.
    static SkrGraduatedSymbolRendererV2 *createRenderer( const QList<double> &values, const QString &attrName, int classes, Mode mode,
        SkrSymbolV2 *symbol, SkrVectorColorRampV2 *ramp );

    //! Upper bounds of \a classes equal intervals between \a minimum and \a maximum.
    static QList<double> equalIntervalBreaks( double minimum, double maximum, int classes );
    //! Upper bounds of \a classes classes with equal numbers of \a values (quantiles, interpolated).
    static QList<double> quantileBreaks( QList<double> values, int classes );
    /**
     * Upper bounds of \a classes classes with the least variance within them (Jenks
     * natural breaks, exact). More than \a maximumSize values are sampled down first.
     */
    static QList<double> jenksBreaks( QList<double> values, int classes, int maximumSize = 3000 );
    //! Upper bounds of round-numbered classes (about \a classes) covering \a minimum ... \a maximum.
    static QList<double> prettyBreaks( double minimum, double maximum, int classes );
    /**
     * Upper bounds of classes of about one standard deviation, centred on the mean of
     * \a values; \a labels gets each bound in standard deviations from the mean.
     */
    static QList<double> stdDevBreaks( QList<double> values, int classes, QList<double> &labels );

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

    QString classAttribute() const { return mAttrName; }
    void setClassAttribute( const QString &attr ) { mAttrName = attr; }

    const SkrRangeList &ranges() const { return mRanges; }

    bool updateRangeSymbol( int rangeIndex, SkrSymbolV2 *symbol );
    bool updateRangeLabel( int rangeIndex, const QString &label );
    bool updateRangeUpperValue( int rangeIndex, double value );
    bool updateRangeLowerValue( int rangeIndex, double value );

    //! Appends a range after the last one, as wide as the last, with a copy of \a symbol (not taken over).
    void addClass( SkrSymbolV2 *symbol );
    void deleteClass( int idx );

    Mode mode() const { return mMode; }
    void setMode( Mode mode ) { mMode = mode; }

    //! The symbol of the first range that holds \a value, or null.
    SkrSymbolV2 *symbolForValue( double value );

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
    //! Index of the first range holding \a value, or -1.
    //! The symbol of every class, by index (null where a class has none).
    SkrSymbolV2List classSymbols() const;
    int rangeIndexForValue( double value ) const;

    QString mAttrName;
    SkrRangeList mRanges;
    Mode mMode = Custom;
    std::unique_ptr<SkrSymbolV2, SkrBusyObjects::WhenIdle> mSourceSymbol;
    std::unique_ptr<SkrVectorColorRampV2> mSourceColorRamp;
    QString mRotationField;
    QString mSizeScaleField;

    // state of a render pass; the layer reads as null once it is deleted
    QPointer<const SkrVectorLayer> mLayer;
    int mAttrIndex = -2;
    int mRotationIndex = -2;
    int mSizeScaleIndex = -2;
    QList<SkrSymbolV2 *> mTempSymbols;
};

#endif // SKRGRADUATEDSYMBOLRENDERERV2_H
