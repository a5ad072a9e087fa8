#ifndef SKRERRORITEM_H
#define SKRERRORITEM_H

#include "skrdataitem.h"

/**
 * A browser item that tells why a source could not be read: its name is the source's
 * name, its tooltip the message.
 */
class SKERRY_CORE_EXPORT SkrErrorItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrErrorItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &message );

    bool hasChildren() const override { return false; }
    Capabilities capabilities() const override { return Fast; }
};

#endif // SKRERRORITEM_H
