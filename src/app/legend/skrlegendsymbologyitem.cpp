/*
 * Both constructors tag the row with its kind and cut its flags down to enabled.
 */
#include "skrlegendsymbologyitem.h"

SkrLegendSymbologyItem::SkrLegendSymbologyItem()
{
  mKind = KindSymbologyItem;
  setFlags( Qt::ItemIsEnabled );
}

SkrLegendSymbologyItem::SkrLegendSymbologyItem( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  mKind = KindSymbologyItem;
  setFlags( Qt::ItemIsEnabled );
}
