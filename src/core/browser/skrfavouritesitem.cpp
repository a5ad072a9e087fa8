/*
 * Makes directory items from a list of paths in the settings, which is read again on each
 * createChildren() call.
 */
#include "skrfavouritesitem.h"

#include "skrdirectoryitem.h"

#include <QDir>
#include <QSettings>

SkrFavouritesItem::SkrFavouritesItem( SkrDataItem *parent, const QString &name )
  : SkrDataItem( Favourites, parent, name, QStringLiteral( "favourites:" ) )
{
  setIconName( QStringLiteral( "mActionHelpSponsors.png" ) );
}

QStringList SkrFavouritesItem::favouritePaths()
{
  const QSettings settings;
  return settings.value( QStringLiteral( "/browser/favourites" ), QStringList() ).toStringList();
}

QVector<SkrDataItem *> SkrFavouritesItem::createChildren()
{
  QVector<SkrDataItem *> children;
  QStringList seen;
  const QStringList paths = favouritePaths();
  for ( const QString &path : paths )
  {
    // Duplicates are found by exact text, so "/data" and "/data/" give two items.
    if ( path.isEmpty() || seen.contains( path ) )
      continue;
    seen << path;
    // A missing folder still gets its item here; SkrDirectoryItem reports it when its children are
    // created.
    children << new SkrDirectoryItem( nullptr, QDir::toNativeSeparators( path ), path );
  }
  return children;
}
