/*
 * Marks a child node as a property item, with an icon loaded from the package data directory.
 */
#include "skrlegendpropertyitem.h"

#include "skrapplication.h"

#include <QIcon>

SkrLegendPropertyItem::SkrLegendPropertyItem( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  mKind = KindPropertyItem;
  setIcon( 0, QIcon( SkrApplication::pkgDataPath() + QStringLiteral( "/images/icons/property_item.png" ) ) );
}
