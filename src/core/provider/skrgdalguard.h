#ifndef SKRGDALGUARD_H
#define SKRGDALGUARD_H

#include "skerry_core_export.h"

#include <QString>

/**
 * The guards that sit inside GDAL itself, so that every data set GDAL or OGR opens is
 * judged where it is opened, nested ones included (the sources of a virtual raster,
 * "vrt://" paths, files inside archives), whatever its name:
 *
 * - The virtual raster driver: a raw band reads any file as pixels, so the files its
 *   raw bands read must lie in the virtual raster's own folder or below it (an inline
 *   virtual raster has no folder: it may have no raw bands).
 * - The in-memory raster driver: its open syntax ("MEM:::DATAPOINTER=...") reads the
 *   program's memory at an address; it is never opened.
 * - The drivers that are clients of a server (WMS, WMTS, WCS, ...): they fetch by
 *   themselves, so each open is a remote source under the remote policy of
 *   SkrSourceAccess, whatever file or text describes the service.
 * - Local files: a named pipe, device or socket is never opened as data, whatever
 *   virtual file system prefix leads to it ("/vsisubfile/", "/vsizip/", ...), and standard
 *   input ("/vsistdin/") is never read.
 * - The drivers that open files through libraries of their own, past GDAL's file system
 *   (netCDF, HDF4, HDF5, the SQLite-based ones, OGDI): the files their open syntax names
 *   ("NETCDF:\"path\":var", "HDF4_SDS:type:path:0", "GPKG:path:table", ...) are checked the
 *   same way before the driver opens them; an OGDI source, a folder tree, with every file
 *   in it.
 *
 * A refused open fails with a GDAL error that says why.
 */
class SKERRY_CORE_EXPORT SkrGdalGuard
{
  public:

    /**
     * Puts the guards in place: wraps the opening functions of the drivers named above
     * and GDAL's local file system. Call after drivers are registered; calling again
     * only wraps what is not yet wrapped.
     */
    static void install();

    /**
     * Whether the raw bands of the virtual raster \a xml may read their files: \a vrtPath
     * is the file the document was read from (empty for an inline one), \a rootPath the
     * folder GDAL was told to take relative names from (empty when none). False, with
     * the reason in \a error, when a raw band reads a file outside the raster's folder.
     */
    static bool checkRawBands( const QByteArray &xml, const QString &vrtPath, const QString &rootPath, QString *error = nullptr );

    //! The short names of the drivers that are clients of a server, ending in a null pointer.
    static const char *const *networkDrivers();

    //! Whether \a path (a plain file system path) names no pipe, device or socket.
    static bool isDataFile( const QString &path, QString *error = nullptr );
};

#endif // SKRGDALGUARD_H
