#ifndef SKRLEGENDPROPERTYITEM_H
#define SKRLEGENDPROPERTYITEM_H

#include "skrlegenditem.h"

//! A node of the layer tree: one property under a property group.
class SkrLegendPropertyItem : public SkrLegendItem
{
  public:
    //! A node named \a name, the last child of \a parent.
    SkrLegendPropertyItem( QTreeWidgetItem *parent, const QString &name );
};

#endif // SKRLEGENDPROPERTYITEM_H
