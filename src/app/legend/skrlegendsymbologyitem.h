#ifndef SKRLEGENDSYMBOLOGYITEM_H
#define SKRLEGENDSYMBOLOGYITEM_H

#include "skrlegenditem.h"

/**
 * One symbology row under a layer node (a class of the layer's renderer, a colour of a
 * raster legend). Only enabled: it cannot be selected, checked, edited or dragged.
 */
class SkrLegendSymbologyItem : public SkrLegendItem
{
  public:
    //! A detached row; the creator sets text and icon and inserts it.
    SkrLegendSymbologyItem();
    //! A row named \a name, the last child of \a parent.
    SkrLegendSymbologyItem( QTreeWidgetItem *parent, const QString &name );
};

#endif // SKRLEGENDSYMBOLOGYITEM_H
