#ifndef SKRDIRECTORYITEM_H
#define SKRDIRECTORYITEM_H

#include "skrdataitem.h"

/**
 * A directory of the file system. Expanding it lists, on a worker thread, its
 * subdirectories and then the files GDAL/OGR read (see SkrFileItemFactory), each group in
 * name order regardless of case; hidden entries are left out.
 */
class SKERRY_CORE_EXPORT SkrDirectoryItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrDirectoryItem( SkrDataItem *parent, const QString &name, const QString &path );

    QVector<SkrDataItem *> createChildren() override;
};

#endif // SKRDIRECTORYITEM_H
