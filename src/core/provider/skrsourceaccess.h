#ifndef SKRSOURCEACCESS_H
#define SKRSOURCEACCESS_H

#include "skerry_core_export.h"
#include "skrpictureplace.h"
#include "skrwriteledger.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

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
 * - A PostgreSQL connection to a server off this machine is the network's, under the same
 *   remote policy (SkrPostgresConnections::checkNetwork(), which the providers ask).
 * - A PostgreSQL connection that a project not trusted names reaches only a server and
 *   database it names itself, with no credential of the user's but a stored connection's
 *   (SkrPostgresConnections::awaitingTrust()); any other waits for the trust of the project
 *   (refuseUntilTrusted()).
 *
 * While remote sources are not allowed, GDAL itself is kept from the network too, so that
 * a reference inside some other file does not fetch either.
 *
 * Which drivers a source may open with depends on who named it: a project or style the user
 * has not trusted (NamedByFile) may use only the drivers SkrGdalGuard lists; the user's own
 * choice (a dialog, the command line, code) any. And while a source is opened and read
 * (ConfinementScope), GDAL reads files only in the source's place and writes none.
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
     * Whether every address that \a text names (a source, an address GDAL is about to fetch,
     * a service description with the values of its elements) is one over http or https: the
     * schemes the network is allowed for. Any other ("file://", which curl reads from the
     * disk, "ftp://", "gopher://"...) is refused whatever the remote policy, with the reason
     * in \a error, which names \a source (the text itself when empty).
     */
    static bool checkAddressSchemes( const QString &text, QString *error = nullptr, const QString &source = QString() );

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

    //! Which drivers a source may open with.
    enum DriverChoice
    {
      AnyDriver,     //!< the user's own choice (a dialog, the command line, code), or named by a file the user trusts
      ListedDrivers, //!< named by a project the user has not trusted: only the drivers SkrGdalGuard lists
    };

    /**
     * While it lives, the sources opened on this thread are named by \a file (a project, or
     * the project a layer is embedded from): unless the user trusts that file (the trust the
     * program asks for a file's code, SkrPythonRunner::isTrusted()), they open only with
     * the listed drivers, and the pictures named meanwhile are read only from its place
     * (picturePlace()). Scopes nest: a source named inside several needs the trust of each.
     */
    class SKERRY_CORE_EXPORT NamedByFile
    {
      public:
        explicit NamedByFile( const QString &file );
        ~NamedByFile();
        NamedByFile( const NamedByFile & ) = delete;
        NamedByFile &operator=( const NamedByFile & ) = delete;

      private:
        QString mPreviousUntrusted;
        QString mPreviousNaming;
    };

    //! The drivers the sources opened now on this thread may use (see NamedByFile).
    static DriverChoice driverChoice();
    //! The file not trusted that names the sources opened now on this thread; empty when none.
    static QString untrustedNamingFile();
    //! The file that names the sources opened now on this thread, trusted or not; empty when the user names them.
    static QString namingFile();
    /**
     * Where the pictures named now on this thread may be read from: anywhere when the user
     * (or a file the user trusts) names them, else the place of the file not trusted that
     * names them (SkrPicturePlace::namedBy( untrustedNamingFile() )).
     */
    static SkrPicturePlace picturePlace();
    /**
     * The place of the picture (or text) \a name named now by something that was named
     * \a previousName from \a previousPlace: while a file not trusted names it,
     * picturePlace(); else, when it is named again as before (a change undone, a dialog
     * applied unchanged), \a previousPlace, so the user's own step does not let in what the
     * file named; else anywhere.
     */
    static SkrPicturePlace picturePlace( const QString &name, const QString &previousName, const SkrPicturePlace &previousPlace );

    /**
     * What one data source may make GDAL do while it is opened and read. Its provider makes
     * it once, from the name it hands GDAL and the DriverChoice of who named the source, and
     * puts it in force (ConfinementScope) around every call that reaches GDAL, so that reads
     * made later (drawing, on another thread) keep to it as the opening did:
     *
     * - A file opened through GDAL's file system lies in the source's place: the folder of
     *   the source's file (of the archive it is in; of the file a link leads to as well), or
     *   the folder the source is, or below it; or it is one of GDAL's own data files. A
     *   source that is no local file (a connection, an address) has no place: GDAL reads
     *   only its own data files for it.
     * - Nothing is written, created, renamed or removed through GDAL's file system, unless
     *   the scope allows writes (the provider edits the source or builds its pyramids); and
     *   then only what the writes own (SkrLocalWrites, ledger()).
     * - The source itself opens with the drivers its DriverChoice allows (and those given to
     *   permitDriver()); every other data set opened meanwhile (the sources of a virtual
     *   file, a file a header names) only with a listed driver.
     */
    class SKERRY_CORE_EXPORT Confinement
    {
      public:
        //! A null confinement, which confines nothing.
        Confinement() = default;
        /**
         * The confinement of the source GDAL is handed as \a gdalName, named by the file not
         * trusted \a untrustedNamingFile (untrustedNamingFile() when the source was named),
         * or by the user or a trusted file when that is empty.
         */
        Confinement( const QByteArray &gdalName, const QString &untrustedNamingFile );

        bool isNull() const { return mNull; }
        //! The name of the source as GDAL is handed it.
        QByteArray gdalName() const { return mName; }
        DriverChoice driverChoice() const { return mNamingFile.isEmpty() ? AnyDriver : ListedDrivers; }
        //! The file not trusted that named the source; empty when the user or a trusted file did.
        QString namingFile() const { return mNamingFile; }
        //! Lets the source itself open with \a driver (a short name) whatever its DriverChoice.
        void permitDriver( const QString &driver );

        /**
         * Whether the data set \a name may be opened with \a driver; \a nested: opened while
         * another data set opens. The source itself, and the data set its wrappers name
         * ("vrt://name", SkrGdalGuard::wrappedName()), with the drivers its DriverChoice
         * allows; any other with a listed driver.
         */
        bool mayOpenWith( const char *driver, const char *name, bool nested ) const;
        /**
         * Whether \a name is the source itself (as its provider hands it to GDAL, not \a nested)
         * or the data set one of its wrappers names (opened as the wrapper opens or reads),
         * which is judged as the source would be plain.
         */
        bool namesSource( const char *name, bool nested ) const;
        //! The data sets the source's wrappers name, outermost first (none for a plain source).
        QList<QByteArray> wrappedNames() const { return mWrapped; }
        //! Whether the file \a path (canonical) lies in the source's place.
        bool inPlace( const QString &path ) const;
        //! The folders of the source's place, for messages.
        QStringList folders() const { return mFolders; }
        /**
         * The local file the source names as the user (or the project) named it, a link not
         * followed (SkrCommitCopy::pathKey()); empty when it names none. Its writes go through a
         * link under that name, as named.
         */
        QString namedFile() const { return mNamedFile; }
        /**
         * What the writes of the source own (see SkrLocalWrites): the files of the data set as
         * the driver opens and reads them, and what the writes made. Shared by the copies of
         * the confinement; null for a null confinement.
         */
        std::shared_ptr<SkrWriteLedger> ledger() const { return mLedger; }

      private:
        QByteArray mName;
        QList<QByteArray> mWrapped;
        QString mNamingFile;
        QStringList mFolders;
        QStringList mFiles;
        QStringList mPermittedDrivers;
        QString mNamedFile;
        std::shared_ptr<SkrWriteLedger> mLedger;
        bool mNull = true;
    };

    /**
     * Puts \a confinement in force on this thread while it lives (nested: the innermost
     * holds); \a writes lets GDAL write through its file system meanwhile.
     */
    class SKERRY_CORE_EXPORT ConfinementScope
    {
      public:
        explicit ConfinementScope( const Confinement &confinement, bool writes = false );
        //! As above, GDAL writing while \a writes (read at each write, so that a source reopened for update meanwhile may) is true.
        ConfinementScope( const Confinement &confinement, const bool *writes );
        ~ConfinementScope();
        ConfinementScope( const ConfinementScope & ) = delete;
        ConfinementScope &operator=( const ConfinementScope & ) = delete;

      private:
        const Confinement *mPrevious = nullptr;
        bool mPreviousWrites = false;
        const bool *mPreviousWritesFlag = nullptr;
        bool mOutermost = false;
    };

    //! The confinement in force on this thread (a null one counts as none); null when none.
    static const Confinement *confinement();
    //! Whether GDAL may write through its file system now on this thread: no confinement, or one whose scope allows writes.
    static bool writesAllowed();
    //! Says why a data set was not opened while the outermost scope on this thread lives.
    static void noteRefusal( const QString &reason );
    //! What noteRefusal() was told since the outermost scope on this thread began.
    static QStringList refusals();
    /**
     * Why \a gdalName does not open for \a confinement when its driver is what refused it: the
     * driver that takes it (GDAL's identification among all drivers) is not listed. Empty
     * when that is not the reason.
     */
    static QString unlistedDriverReason( const Confinement &confinement, unsigned int openFlags );
    /**
     * Why a data set did not open for \a confinement, each reason once: \a captured (what GDAL
     * said, when not empty), the refusals() so far and the unlistedDriverReason().
     */
    static QStringList openFailureReasons( const QString &captured, const Confinement &confinement, unsigned int openFlags );
    /**
     * The files not trusted whose sources were refused for their drivers since the last call
     * (see unlistedDriverReason()), first refused first: what the user would trust to open them.
     */
    static QStringList takeFilesNeedingTrust();
    /**
     * Refuses, until the file not trusted \a namingFile that names it is trusted, a source
     * that would reach \a what (a database server and database, as the trust bar names them):
     * noted as a source refused for its driver is (trustRefusalCount(),
     * takeFilesNeedingTrust()) and among the places the trust would open
     * (takePlacesNeedingTrust()). The reason, for the source's message.
     */
    static QString refuseUntilTrusted( const QString &what, const QString &namingFile );
    /**
     * What the sources refused by refuseUntilTrusted() since the last call would have
     * reached (servers and databases), first refused first: what the trust bar names.
     */
    static QStringList takePlacesNeedingTrust();
    /**
     * How many sources this thread has had refused for their drivers so far (see
     * unlistedDriverReason()): compared before and after an attempt, it tells whether the
     * attempt waits for a trust rather than failed.
     */
    static int trustRefusalCount();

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
