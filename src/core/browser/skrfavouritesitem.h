#ifndef SKRFAVOURITESITEM_H
#define SKRFAVOURITESITEM_H

#include "skrdataitem.h"

/**
 * The root of the favourite directories: one directory item per path of the settings list
 * "/browser/favourites", in the list's order (a path listed twice shows once).
 */
class SKERRY_CORE_EXPORT SkrFavouritesItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrFavouritesItem( SkrDataItem *parent, const QString &name );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;

    //! The favourite directories of the settings.
    static QStringList favouritePaths();
};

#endif // SKRFAVOURITESITEM_H
