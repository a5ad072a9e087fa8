#ifndef SKRLEGENDSYMBOLOGYGROUP_H
#define SKRLEGENDSYMBOLOGYGROUP_H

#include "skrlegenditem.h"

//! A node of the layer tree: a sub-group of a layer node holding symbology rows.
class SkrLegendSymbologyGroup : public SkrLegendItem
{
  public:
    //! A node named \a name, the last child of \a parent.
    SkrLegendSymbologyGroup( QTreeWidgetItem *parent, const QString &name );
};

#endif // SKRLEGENDSYMBOLOGYGROUP_H
