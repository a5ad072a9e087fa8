#ifndef SKRPROJFILES_H
#define SKRPROJFILES_H

#include "skerry_core_export.h"

#include <QString>
#include <QStringList>

/**
 * The door through which PROJ opens files for the process. A CRS definition names files
 * for PROJ to read by itself, past GDAL's file system: grids ("+nadgrids=", "+geoidgrids=",
 * the "+grids=" of hgridshift, vgridshift and the like, lists of them with commas, optional
 * ones with "@"), init files ("+init=file:id"), triangulation and deformation models, in a
 * PROJ string, in the PROJ string a WKT's extension holds, in WKT2 and PROJJSON parameter
 * files. Such a definition comes from data (a GeoJSON "crs", a ".prj" beside a shapefile,
 * a database's table of reference systems) and projects as much as from the user.
 *
 * Every PROJ context of the process opens its files here: the program's own, GDAL's (one
 * per thread), SpatiaLite's and PROJ's default one. PROJ then reads
 * - regular files only: a named pipe, a device, a socket or standard input is never
 *   opened (it would keep PROJ waiting, or be no file at all); a name swapped for one
 *   between the look and the open is refused on the open descriptor;
 * - from PROJ's own data folders (its search paths: PROJ_DATA, the user's PROJ folder, the
 *   data installed with it), which is where a grid named by its bare name is found, or,
 *   while a data source opens or reads, from that source's place, as the program reads a
 *   source's sidecars (SkrLocalFile::openSidecar());
 * - and writes (PROJ's downloads of grids) only in the user's PROJ folder.
 * A file refused so is reported once, and PROJ goes on as without it (a grid it does not
 * find, an init file that is not there).
 *
 * The library defines PROJ's functions that make a context (proj_context_create(),
 * proj_context_clone()), so that the dynamic loader binds the process's calls of them here
 * (this library loads before PROJ's); each context gets the door before it is handed back,
 * and fetches what it fetches from the network through SkrProjNetwork.
 * PROJ's default context gets it as the library loads.
 */
class SKERRY_CORE_EXPORT SkrProjFiles
{
  public:
    /**
     * Adds \a folders to PROJ's data folders (the search paths another library hands its
     * contexts, such as GDAL's). Folders that do not exist, and the root, are left out.
     */
    static void addDataFolders( const QStringList &folders );

    //! PROJ's data folders, links resolved.
    static QStringList dataFolders();

    /**
     * Whether PROJ may read the file \a path now on the calling thread: a regular file in
     * one of PROJ's data folders or in the place of the data source being opened or read.
     * False, with the reason in \a error, otherwise (and for a file that is not there).
     */
    static bool mayRead( const QString &path, QString *error = nullptr );

    /**
     * Whether the contexts other libraries make get the door: their calls of PROJ's
     * function that makes a context are bound to this library's (false when PROJ was
     * loaded first).
     */
    static bool inForce();
};

#endif // SKRPROJFILES_H
