/*
 * Replaces the kind set by the base constructor, keeping its flags.
 */
#include "skrlegendvectorsymbologyitem.h"

SkrLegendVectorSymbologyItem::SkrLegendVectorSymbologyItem( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendSymbologyItem( parent, name )
{
  mKind = KindVectorSymbologyItem;
}
