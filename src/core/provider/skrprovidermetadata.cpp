/*
 * Copies the three texts as given, with no checks on them.
 */
#include "skrprovidermetadata.h"

SkrProviderMetadata::SkrProviderMetadata( const QString &key, const QString &description, const QString &library )
  : mKey( key )
  , mDescription( description )
  , mLibrary( library )
{
}
