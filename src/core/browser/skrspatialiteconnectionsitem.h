#ifndef SKRSPATIALITECONNECTIONSITEM_H
#define SKRSPATIALITECONNECTIONSITEM_H

#include "skrdataitem.h"

/**
 * The stored SpatiaLite connections ("/SpatiaLite/connections/<name>/sqlitepath" in the
 * settings): one item per connection, named after it, that lists the database's tables
 * when expanded.
 */
class SKERRY_CORE_EXPORT SkrSpatiaLiteConnectionsItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrSpatiaLiteConnectionsItem( SkrDataItem *parent, const QString &name );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;
};

#endif // SKRSPATIALITECONNECTIONSITEM_H
