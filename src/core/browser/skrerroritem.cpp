/*
 * Builds a leaf that counts as Populated from the start, as nothing is left to fetch.
 */
#include "skrerroritem.h"

SkrErrorItem::SkrErrorItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &message )
  : SkrDataItem( Error, parent, name, path )
{
  setToolTip( message );
  setIconName( QStringLiteral( "mIconStopRendering.png" ) );
  setState( Populated );
}
