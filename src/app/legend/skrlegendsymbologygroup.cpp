/*
 * Builds the tree node that groups symbology rows, with its kind and themed icon.
 */
#include "skrlegendsymbologygroup.h"

#include "skerryapp.h"

SkrLegendSymbologyGroup::SkrLegendSymbologyGroup( QTreeWidgetItem *parent, const QString &name )
  : SkrLegendItem( parent, name )
{
  mKind = KindSymbologyGroup;
  setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "/mIconSymbology.png" ) ) );
}
