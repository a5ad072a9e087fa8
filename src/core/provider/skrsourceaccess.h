#ifndef SKRSOURCEACCESS_H
#define SKRSOURCEACCESS_H

#include "skerry_core_export.h"

#include <QString>

#include <functional>

/**
 * What a data source named by a project, a style or the command line may make the
 * program read, checked by the data providers before they hand a source to GDAL/OGR.
 *
 * - Remote sources (web addresses, GDAL's network file systems such as "/vsicurl/",
 *   "WMS:" and "WFS:" sources) make the program fetch from the network. Whether they may
 *   is the remote policy: allowed (the library's default), refused (unattended runs
 *   unless the user allowed the network on the command line), or asked once per host
 *   (the desktop window).
 * - Sources that are no regular file or folder (named pipes, devices, sockets, standard
 *   input), also beneath GDAL's virtual file systems, would block the reading thread for
 *   ever or read a device: they are refused.
 * - A file that a network client driver identifies (a GDAL_WMS or WMTS description, say)
 *   is a remote source too, whatever its name: those drivers fetch in ways the guard
 *   below does not see.
 * - A virtual raster (known by its contents, whatever its name) names further sources:
 *   they are checked the same way, and its raw bands, which read any file as pixels, may
 *   only read files in the virtual raster's own folder or below it.
 * - The in-memory raster driver's open syntax ("MEM:::DATAPOINTER=...") reads the
 *   program's memory at an address: it is refused.
 * - A PostgreSQL connection that names a service and a server of its own is refused (see
 *   checkPostgresService()).
 *
 * While remote sources are not allowed, GDAL itself is kept from the network too, so that
 * a reference inside some other file does not fetch either.
 */
class SKERRY_CORE_EXPORT SkrSourceAccess
{
  public:
    enum RemotePolicy
    {
      RemoteAllowed, //!< remote sources open
      RemoteRefused, //!< remote sources are refused
      RemoteAsk,     //!< the asker decides once per host; refused without an asker
    };

    //! Decides whether \a host (of the remote source \a source) may be reached.
    typedef std::function<bool( const QString &host, const QString &source )> Asker;

    static void setRemotePolicy( RemotePolicy policy );
    static RemotePolicy remotePolicy();

    //! Installs the question asked under RemoteAsk (on the GUI thread); empty removes it.
    static void setAsker( const Asker &asker );
    //! Forgets the answers given for hosts (a new session asks again).
    static void forgetAnswers();

    //! Whether \a source names something on the network.
    static bool isRemote( const QString &source );
    //! The host a remote \a source reaches ("s3" and the like for cloud file systems).
    static QString remoteHost( const QString &source );

    /**
     * Whether \a source may be opened: false, with the reason in \a error, for a remote
     * source the policy refuses, a path that is no regular file or folder, or a virtual
     * raster whose sources may not be read. Options after "|" are not part of the path.
     *
     * This check gives its reasons early, by what a source names; the guards inside GDAL
     * (SkrGdalGuard) decide at each driver's open, nested data sets included.
     */
    static bool check( const QString &source, QString *error = nullptr );

    /**
     * Whether a PostgreSQL connection may name the service \a service together with a server
     * of its own (\a namesServer: a host, host address or port): it may not, since libpq then
     * sends the service's user and database names (and what else the service file holds) to
     * that server. False with the reason in \a error.
     */
    static bool checkPostgresService( const QString &service, bool namesServer, QString *error = nullptr );

    /**
     * \a text with the password of every web address in it ("https://user:password@host/...",
     * also inside a source such as a WMS "url=" or "/vsicurl/") removed; the user name stays.
     * Projects keep sources so: restoreAddressPasswords() asks for the password again.
     */
    static QString removeAddressPasswords( const QString &text );
    //! Whether \a text holds a web address with a password.
    static bool hasAddressPassword( const QString &text );
    //! Whether \a text holds a web address that names a user without a password (as removeAddressPasswords() leaves it).
    static bool lacksAddressPassword( const QString &text );
    /**
     * \a text with the passwords of the web addresses in it replaced by "*****" where they
     * stand (in each address's user part), and those of the addresses in \a source (as
     * written and decoded) where they stand alone (SkrOgrConnectionString::maskStandalone()):
     * a message that shows a source.
     */
    static QString maskAddressPasswords( const QString &text, const QString &source = QString() );
    /**
     * Asks (through SkrCredentials, when SkrOgrConnectionString::promptAllowed()) for the
     * password of each web address in \a source that names a user without one, and puts it
     * back. False, with the reason in \a error, when a password is not given.
     */
    static bool restoreAddressPasswords( QString &source, QString *error = nullptr );

    /**
     * Whether the remote \a source on \a host may be reached under the remote policy
     * (asking, where the policy asks): false with the reason in \a error.
     */
    static bool checkRemote( const QString &source, const QString &host, QString *error );

    /**
     * The host of the first address in \a text (an open syntax, or the contents of a file
     * that describes a service), or \a fallback in small letters when there is none.
     */
    static QString describedHost( const QString &text, const QString &fallback );

    /**
     * The local file that \a path reads: the path itself, or for a path through GDAL's
     * virtual file systems ("/vsizip//d/a.zip/x.tif", "/vsisubfile/0_100,/d/f") the file
     * beneath them (the archive, not the file inside it), as far as it exists. Empty for
     * memory files and network file systems.
     */
    static QString localFile( const QString &path );

  private:
    static bool isMemoryDataset( const QString &source );
    static bool refuseMemoryDataset( const QString &source, QString *error );
    //! The short name of the network client driver that identifies \a path, or an empty string.
    static QString networkDriver( const QString &path );
    static bool checkPath( const QString &path, int depth, QString *error );
    static bool checkVrt( const QString &path, int depth, QString *error );
    static void applyGdalGuard();
};

#endif // SKRSOURCEACCESS_H
