/*
 * Lists one folder per call: the folder is checked first, then read in one go, and the names of
 * all its entries go to a single SkrFileItemFactory that decides which files give an item.
 * Subfolders become items of this same class, whose own contents wait for their own
 * createChildren() call.
 */
#include "skrdirectoryitem.h"

#include "skrerroritem.h"
#include "skrfileitemfactory.h"

#include <QDir>
#include <QFileInfo>

SkrDirectoryItem::SkrDirectoryItem( SkrDataItem *parent, const QString &name, const QString &path )
  : SkrDataItem( Directory, parent, name, path )
{
  setIconName( QStringLiteral( "mActionFolder.png" ) );
}

QVector<SkrDataItem *> SkrDirectoryItem::createChildren()
{
  QVector<SkrDataItem *> children;

  const QFileInfo self( mPath );
  if ( !self.isDir() )
  {
    children << new SkrErrorItem( nullptr, tr( "Folder not found" ), mPath + QStringLiteral( "|error" ),
                                  tr( "The folder %1 does not exist." ).arg( QDir::toNativeSeparators( mPath ) ) );
    return children;
  }
  // Without this test a folder that refuses access would look empty instead of giving an error
  // item.
  if ( !self.isReadable() || !self.isExecutable() )
  {
    children << new SkrErrorItem( nullptr, tr( "Folder cannot be read" ), mPath + QStringLiteral( "|error" ),
                                  tr( "The folder %1 cannot be read: permission denied." ).arg( QDir::toNativeSeparators( mPath ) ) );
    return children;
  }

  const QDir dir( mPath );
  const QFileInfoList entries = dir.entryInfoList( QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot,
                                                   QDir::DirsFirst | QDir::Name | QDir::IgnoreCase );
  QStringList fileNames;
  fileNames.reserve( entries.size() );
  for ( const QFileInfo &entry : entries )
    fileNames << entry.fileName();
  // Built from the complete listing before any file is judged: "roads.dbf" is left out only if
  // "roads.shp" is among the names.
  const SkrFileItemFactory factory( fileNames );

  children.reserve( entries.size() );
  for ( const QFileInfo &entry : entries )
  {
    if ( entry.isDir() )
    {
      children << new SkrDirectoryItem( nullptr, entry.fileName(), entry.absoluteFilePath() );
      continue;
    }
    if ( SkrDataItem *item = factory.createItem( entry ) )
      children << item;
  }
  return children;
}
