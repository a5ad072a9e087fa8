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
 *   in it. A name of theirs that is an address ("NETCDF:\"http://...\"") is a remote source
 *   under the remote policy, their libraries fetching by themselves.
 * - Every driver, under a confinement: a data set named by a driver's open syntax
 *   ("GPKG:path:table", "SQLITE:path", "vrt://path", ...) inside the source (not the source
 *   itself) opens only when the files the syntax names lie in the source's place, as their
 *   plain paths must (SQLite and the other libraries of their own open them past GDAL's
 *   file system). A syntax whose files are not known here is not opened inside a source.
 *   The list of syntaxes is FILE_SYNTAXES in the source file.
 * - DXF drawings: the blocks their dimensions draw (GDAL draws them as it reads, whatever the
 *   options, with every block they insert) are measured from the text before the driver
 *   opens it (SkrDxfInserts::dimensionsWithinBudget()).
 * - The service descriptions of the drivers that are clients of a server name addresses of
 *   http and https only, whatever the remote policy (SkrSourceAccess::checkAddressSchemes()).
 * - The FITS driver hands its name to its library, which reads a syntax of its own in it
 *   (a copy written to "in.fits(out)", filters in brackets, addresses, standard input): it
 *   opens only the plain name of an existing file.
 * - Every driver: while a source is opened or read under a confinement
 *   (SkrSourceAccess::ConfinementScope), the data sets opened meanwhile that are not the
 *   source itself (the sources of a virtual file, a file a header names) open only with a
 *   driver of the list (listedDrivers()); the source itself with the drivers its
 *   confinement allows, and so does the data set a wrapper syntax of the source names
 *   ("vrt://name?options", wrappedName()): it is judged as it would be plain. Outside any
 *   confinement, a data set opened while another opens uses a listed driver too. A data
 *   set may open a part of its own file (a subdataset) with any driver, except for a
 *   source a file not trusted named: its data sets all open with listed drivers, so that
 *   the formats whose libraries follow references by themselves (HDF5's external storage
 *   and links, netCDF-4 on HDF5) are not opened for it at all, however they are wrapped.
 *   A driver refused so is passed over without an error (the
 *   next driver may take the data set; SkrSourceAccess::noteRefusal() keeps the reason).
 *   GML files are read without writing the description of their schema beside them.
 * - GDAL's local file system, under a confinement: only files in the source's place (and
 *   GDAL's own data files) are opened, and nothing is written, created, renamed or removed
 *   unless the scope allows writes.
 * - GDAL's local file system, for every write of the program (a source written in place, a
 *   data set written into a folder made for it): no link is written through, renamed onto or
 *   removed, and only what the write owns is changed (SkrLocalWrites), whatever names the
 *   driver writes on its way. The program's folder of GDAL's temporary files is removed by its
 *   descriptor (SkrRunFolder).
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

    /**
     * The short names of the drivers a project or style may open its sources with, and any
     * data set may open what it names, ending in a null pointer: the formats a desktop GIS
     * user brings, read through GDAL's own file system (see the list for why each is there).
     */
    static const char *const *listedDrivers();
    //! Whether \a driver (a short name) is one of listedDrivers().
    static bool isListedDriver( const char *driver );

    /**
     * The local file or folder the data set \a name reads: the path itself, the file beneath
     * GDAL's virtual file systems (an archive), the path of "vrt://path?..." or the file an
     * open syntax names ("GPKG:path:table", "NETCDF:\"path\":var"). Empty when it reads
     * none (a connection, an address, a memory file).
     */
    static QString localFileOf( const QString &name );

    /**
     * The data set the wrapper syntax \a name opens inside its own name: the path of
     * "vrt://path?options", the data set of "DERIVED_SUBDATASET:function:name". Empty when
     * \a name is no wrapper. The data set inside a wrapper is judged as it would be plain (its
     * driver by the list or the trust of who named it, its files by the place rule).
     */
    static QString wrappedName( const QString &name );

    /**
     * The data set \a name with the file it names in relative form made absolute against
     * \a folder: inside an open syntax ("GPKG:data.gpkg:pts", "NETCDF:\"f.nc\":var"), a
     * wrapper ("vrt://f.tif?bands=1") or beneath GDAL's virtual file systems
     * ("/vsizip/data.zip/pts.shp"), and, with \a plainPaths, a plain relative path too. The
     * syntax keeps its form. Connections, addresses, inline documents and absolute paths come
     * back as they are. What a project names is read from its folder so, not from the working
     * folder; what the user names from the working folder.
     */
    static QString resolvedIn( const QString &name, const QString &folder, bool plainPaths );

    /**
     * The data set \a name with the absolute file that its open syntax, wrapper or virtual
     * file system path names written relative to \a folder ("./…", "../…"), as a project
     * keeps it; as it is for a plain path, a file elsewhere on no common root, or anything
     * else (resolvedIn() reads it back).
     */
    static QString relativeTo( const QString &name, const QString &folder );

    //! Whether \a path (a plain file system path) names no pipe, device or socket.
    static bool isDataFile( const QString &path, QString *error = nullptr );
};

#endif // SKRGDALGUARD_H
