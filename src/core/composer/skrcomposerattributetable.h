#ifndef SKRCOMPOSERATTRIBUTETABLE_H
#define SKRCOMPOSERATTRIBUTETABLE_H

#include <QPair>
#include <QPointer>
#include <QSet>

#include "skrcomposertable.h"
#include "skerry_core_export.h"

class SkrComposerMap;
#include "skrvectorlayer.h"

/**
 * A table of the attribute values of a vector layer's features: the chosen columns (all
 * when none are chosen) under their aliases or field names, sorted by any number of
 * columns, at most maximumNumberOfFeatures() rows (no other limit), optionally only the
 * features within the extent of a map of the composition.
 */
class SKERRY_CORE_EXPORT SkrComposerAttributeTable : public SkrComposerTable
{
    Q_OBJECT

  public:
    explicit SkrComposerAttributeTable( SkrComposition *composition );
    ~SkrComposerAttributeTable() override;

    int type() const override { return ComposerAttributeTable; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;
    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;
    void setSceneRect( const QRectF &rectangle ) override;

    //! The layer whose features the table lists (not owned; null: none).
    void setVectorLayer( SkrVectorLayer *vl );
    const SkrVectorLayer *vectorLayer() const { return mVectorLayer; }

    //! The map whose extent limits the rows when displayOnlyVisibleFeatures() is on.
    void setComposerMap( const SkrComposerMap *map );
    const SkrComposerMap *composerMap() const { return mComposerMap; }

    //! Maximum number of rows (negative values are refused).
    void setMaximumNumberOfFeatures( int nr );
    int maximumNumberOfFeatures() const { return mMaximumNumberOfFeatures; }

    void setDisplayOnlyVisibleFeatures( bool b );
    bool displayOnlyVisibleFeatures() const { return mShowOnlyVisibleFeatures; }

    //! Field indexes of the columns shown (empty: every field).
    QSet<int> displayAttributes() const { return mDisplayAttributes; }
    void setDisplayAttributes( const QSet<int> &attr ) { mDisplayAttributes = attr; }

    //! Field index -> header text replacing the field's name.
    QMap<int, QString> fieldAliasMap() const { return mFieldAliasMap; }
    void setFieldAliasMap( const QMap<int, QString> &map ) { mFieldAliasMap = map; }

    //! Sort keys, first key first: (field index, ascending).
    QList<QPair<int, bool>> sortAttributes() const { return mSortInformation; }
    void setSortAttributes( const QList<QPair<int, bool>> &att ) { mSortInformation = att; }

  signals:
    //! The maximum number of rows changed to \a n.
    void maximumNumerOfFeaturesChanged( int n );

  protected:
    bool getFeatureAttributes( QList<SkrAttributeMap> &attributes ) override;
    QMap<int, QString> getHeaderLabels() const override;

  private slots:
    void removeLayer( const QString &layerId );

  private:
    //! The field indexes shown, in field order.
    QList<int> shownAttributes() const;

    QPointer<SkrVectorLayer> mVectorLayer;
    QPointer<const SkrComposerMap> mComposerMap;
    int mMaximumNumberOfFeatures = 30;
    bool mShowOnlyVisibleFeatures = false;
    QSet<int> mDisplayAttributes;
    QMap<int, QString> mFieldAliasMap;
    QList<QPair<int, bool>> mSortInformation;
};

#endif // SKRCOMPOSERATTRIBUTETABLE_H
