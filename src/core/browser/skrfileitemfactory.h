#ifndef SKRFILEITEMFACTORY_H
#define SKRFILEITEMFACTORY_H

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

#include "skerry_core_export.h"

class SkrDataItem;

/**
 * Turns the files of one directory into browser items, cheaply: a file is looked at only
 * when its extension is one that a GDAL/OGR driver reads, and then identified by GDAL from
 * its first bytes (GDALIdentifyDriverEx). GDAL never reads the directory again for a file:
 * it is handed, as the file's siblings, the entries of the listing whose names start with
 * the file's base name (its companions: "roads.shx", "elev.tif.ovr", "elev_rpc.txt"...)
 * and the ".adf" entries (which make a folder an ArcInfo coverage). A file no driver knows
 * at a glance is otherwise tried by drivers that read the whole folder to decide, once per
 * file; the whole listing as siblings would cost a search of the long list per companion.
 * Only files of a few single-layer vector formats with small headers are opened, to learn
 * their geometry type; sources of several layers become items that list their layers when
 * expanded.
 *
 * Companion files (".shx", ".prj", a shapefile's ".dbf", world files, overviews...) give no
 * item. Safe on any thread; one factory serves one directory on one thread.
 */
class SKERRY_CORE_EXPORT SkrFileItemFactory
{
  public:
    //! A factory for the directory whose entries are named \a fileNames (names, not paths).
    explicit SkrFileItemFactory( const QStringList &fileNames );

    /**
     * The item for the file \a file of the directory (created without parent), or null
     * when the file is not a data source GDAL/OGR reads.
     */
    SkrDataItem *createItem( const QFileInfo &file ) const;

    //! Whether some GDAL/OGR driver claims files with the extension \a suffix (any case).
    static bool isDataExtension( const QString &suffix );

    //! Registers GDAL's drivers once; safe on any thread.
    static void registerDrivers();

  private:
    //! Whether \a file only accompanies another file of the directory.
    bool isCompanionFile( const QFileInfo &file ) const;

    //! The names of the directory's entries that may accompany \a file, as GDAL's sibling list (null-terminated).
    std::vector<const char *> siblingFiles( const QFileInfo &file ) const;

    QSet<QString> mLowerNames;

    struct Entry
    {
      QString lowerName;
      QByteArray encodedName; //!< the name as the file system has it
    };
    //! The directory's entries, by lower-case name.
    std::vector<Entry> mEntries;
    //! Entries every sibling list holds (indexes into mEntries).
    std::vector<size_t> mFolderEntries;
};

#endif // SKRFILEITEMFACTORY_H
