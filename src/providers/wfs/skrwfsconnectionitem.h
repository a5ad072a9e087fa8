#ifndef SKRWFSCONNECTIONITEM_H
#define SKRWFSCONNECTIONITEM_H

#include "skrowsconnectionitem.h"

/**
 * A stored web feature server in the browser: expanding it reads the service's capabilities
 * and lists its feature types as vector layer items of the provider "WFS", in each type's
 * default reference system.
 */
class SkrWfsConnectionItem : public SkrOwsConnectionItem
{
    Q_OBJECT

  public:
    SkrWfsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path );

    QVector<SkrDataItem *> createChildren() override;
};

#endif // SKRWFSCONNECTIONITEM_H
