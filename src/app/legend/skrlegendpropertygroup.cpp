/*
 * Marks a child node as a property group and gives it the themed properties icon.
 */
#include "skrlegendpropertygroup.h"

#include "skerryapp.h"

SkrLegendPropertyGroup::SkrLegendPropertyGroup( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  mKind = KindPropertyGroup;
  setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mIconProperties.png" ) ) );
}
