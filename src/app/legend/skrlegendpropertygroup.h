#ifndef SKRLEGENDPROPERTYGROUP_H
#define SKRLEGENDPROPERTYGROUP_H

#include "skrlegenditem.h"

//! A node of the layer tree: the layer's property pages shown as a sub-group of a layer node.
class SkrLegendPropertyGroup : public SkrLegendItem
{
  public:
    //! A node named \a name, the last child of \a parent.
    SkrLegendPropertyGroup( QTreeWidgetItem *parent, const QString &name );
};

#endif // SKRLEGENDPROPERTYGROUP_H
