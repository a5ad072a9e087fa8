#ifndef SKRLEGENDVECTORSYMBOLOGYITEM_H
#define SKRLEGENDVECTORSYMBOLOGYITEM_H

#include "skrlegendsymbologyitem.h"

//! A symbology row of a vector layer, without icon.
class SkrLegendVectorSymbologyItem : public SkrLegendSymbologyItem
{
  public:
    //! A row named \a name, the last child of \a parent.
    SkrLegendVectorSymbologyItem( QTreeWidgetItem *parent, const QString &name );
};

#endif // SKRLEGENDVECTORSYMBOLOGYITEM_H
