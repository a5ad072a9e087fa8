#ifndef SKRWMSCONNECTIONITEM_H
#define SKRWMSCONNECTIONITEM_H

#include "skrowsconnectionitem.h"

/**
 * A stored web map server in the browser: expanding it reads the service's capabilities and
 * lists its named layers as raster layer items of the provider "wms", each with its first
 * style, PNG images where the service offers them, and the layer's first reference system
 * (EPSG:4326 where offered).
 */
class SkrWmsConnectionItem : public SkrOwsConnectionItem
{
    Q_OBJECT

  public:
    SkrWmsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path );

    QVector<SkrDataItem *> createChildren() override;
};

#endif // SKRWMSCONNECTIONITEM_H
