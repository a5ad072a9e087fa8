#ifndef SKRCOMPOSERLAYERITEM_H
#define SKRCOMPOSERLAYERITEM_H

#include "skrcomposerlegenditem.h"
#include "skerry_core_export.h"

//! A layer of a composer legend: its title (the layer's name unless renamed) over its symbol entries.
class SKERRY_CORE_EXPORT SkrComposerLayerItem : public SkrComposerLegendItem
{
  public:
    SkrComposerLayerItem();
    explicit SkrComposerLayerItem( const QString &text );
    ~SkrComposerLayerItem() override;

    QStandardItem *clone() const override;
    void writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) override;
    ItemType itemType() const override { return LayerItem; }

    //! Id of the layer in the layer registry.
    void setLayerID( const QString &id ) { mLayerID = id; }
    QString layerID() const { return mLayerID; }

  private:
    QString mLayerID;
};

#endif // SKRCOMPOSERLAYERITEM_H
