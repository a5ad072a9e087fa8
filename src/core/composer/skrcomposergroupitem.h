#ifndef SKRCOMPOSERGROUPITEM_H
#define SKRCOMPOSERGROUPITEM_H

#include "skrcomposerlegenditem.h"
#include "skerry_core_export.h"

//! A group of a composer legend: a title over layers and further groups.
class SKERRY_CORE_EXPORT SkrComposerGroupItem : public SkrComposerLegendItem
{
  public:
    SkrComposerGroupItem();
    explicit SkrComposerGroupItem( const QString &text );
    ~SkrComposerGroupItem() override;

    QStandardItem *clone() const override;
    void writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) override;
    ItemType itemType() const override { return GroupItem; }
};

#endif // SKRCOMPOSERGROUPITEM_H
