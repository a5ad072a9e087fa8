#ifndef SKRFILEITEMFACTORY_H
#define SKRFILEITEMFACTORY_H

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

class SkrDataItem;

/**
 * Turns the files of one directory into browser items, cheaply: a file is looked at only
 * when its extension is one that a GDAL/OGR driver reads, and then identified by GDAL from
 * its first bytes (GDALIdentifyDriverEx). GDAL is kept from reading the directory again for
 * every file: drivers look for companion files by name instead (handing GDAL the listing
 * does not help, it searches a long list once per companion file). Only files of a few
 * single-layer vector formats with small headers are opened, to learn their geometry type;
 * sources of several layers become items that list their layers when expanded.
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

    QSet<QString> mLowerNames;
};

#endif // SKRFILEITEMFACTORY_H
