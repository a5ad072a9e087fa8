#ifndef SKRLOCALWRITES_H
#define SKRLOCALWRITES_H

#include "skerry_core_export.h"
#include "skrwriteledger.h"

#include <QString>

#include <functional>
#include <memory>

#include <sys/stat.h>

class VSIFilesystemHandler;
class VSIVirtualHandle;

/**
 * The rule every write of the program keeps as it goes through GDAL's local file system
 * (SkrGdalGuard puts it in that layer, so that it holds for every driver, whatever names the
 * driver writes on its way): a write touches only what it owns.
 *
 * A write of the program is bound: a data source written in place under its confinement
 * (SkrSourceAccess::ConfinementScope with writes: a commit, a shapefile's pack, pyramids), or
 * a new data set written into a folder made for it (SkrWriteLedger::MadeFolder: Save As and
 * every export, the writer object, imports). Within it:
 *
 * - A name that is a link is never opened to be written, renamed, renamed onto or removed
 *   (unless it is the file the user named, which is written as the user named it): what the
 *   link leads to stays as it was, and the data set's files stay regular files.
 * - A name that does not exist is made anew (O_CREAT | O_EXCL | O_NOFOLLOW), so that nothing
 *   planted under it meanwhile is written through; the write owns it from then on.
 * - A name that exists is written, renamed onto or removed only when it is a file of the
 *   data set (as the driver opened it while opening the source, or read it for the source) or
 *   one the write made, and still the very file it was then (device and inode): a file planted
 *   under a name the driver writes on its way ("lux_packed.dbf", "d.csv_ogr_tmp.csv") is not.
 * - A file opened to be written is opened without following links and checked against what
 *   stood under the name (the descriptor's identity against lstat()), and only then handed to
 *   GDAL, through the descriptor: no check-then-use gap.
 *
 * - A name inside a folder made for the write that leads out of it through a link (a folder
 *   of it that is a link) is not acted on.
 *
 * Each name acted on is told to SkrWriteLedger::tell() first (for tests).
 *
 * A refusal fails the GDAL call with an error that names the file and says why. Outside a
 * write of the program (the user's own GDAL calls from Python) GDAL keeps its ordinary
 * behaviour.
 */
class SKERRY_CORE_EXPORT SkrLocalWrites
{
  public:
    //! The write a name belongs to, as the file system layer finds it (SkrGdalGuard).
    struct Binding
    {
      //! What the write owns; null when no write of the program is under way (GDAL's ordinary behaviour).
      std::shared_ptr<SkrWriteLedger> ledger;
      //! The file the user named (a key, SkrCommitCopy::pathKey()); written as named, through a link too.
      QString named;
      //! The driver is opening the source itself: the files it opens are the data set's.
      bool openingSource = false;
      //! The name lies in a folder made for the write as named, but leads out of it through a link: nothing is done to it.
      bool throughLink = false;
      /**
       * The write's is a folder made for it (private to the user): a regular file of the user's in
       * it is the write's, whoever made it (SQLite makes its files by itself); a link never is.
       */
      bool madeFolder = false;
    };

    //! What stands under a name, not following a link (lstat()): looked at once for the checks of one opening.
    struct Standing
    {
      struct stat info {};
      bool there = false;
      //! Why nothing stands there (errno of the look).
      int error = 0;

      explicit Standing( const char *name );
      //! Whether it is a plain file or folder: neither a link nor a pipe, device or socket.
      bool plain() const { return there && ( S_ISREG( info.st_mode ) || S_ISDIR( info.st_mode ) ); }
    };

    /**
     * Tells the hook and checks that \a name (a plain local path; \a key its key) may be opened
     * as \a access under \a binding, opens it and hands it to \a inner through its descriptor;
     * \a beforeOpening runs once the name is judged, before the file is made or opened (the
     * commit's copy is told), and stops the opening when it returns false. When it may not be
     * opened: a GDAL error that says why (noted in the write's ledger, SkrWriteLedger::noteRefused()),
     * errno set, and null; or, for a file to be made, a handle on which every read and write
     * fails (\a refused set), as a driver may write a small file without looking whether it
     * could open it. \a looked: what stood under \a name as the opening began (looked at
     * again when the hook is told, which may change it).
     */
    static VSIVirtualHandle *openToWrite( const Binding &binding, VSIFilesystemHandler *inner, const char *name, const QString &key,
                                          const char *access, bool setError, const char *const *options,
                                          const std::function<bool()> &beforeOpening, const Standing &looked, bool *refused );
    /**
     * \a key, where \a standing stands (lstat()), is a file of the data set whose writes
     * \a ledger holds, when it is a regular file: its source read it (GDAL's file system notes
     * each file a source opens to read), or its provider names it among the data set's files.
     */
    static void noteDataSetFile( const std::shared_ptr<SkrWriteLedger> &ledger, const QString &key, const struct stat &standing );
    /**
     * As noteDataSetFile(), for each of \a keys, looked at now: the names of a small folder that
     * holds many of them are looked up in one reading of it, a name it does not hold being as absent.
     */
    static void noteDataSetFiles( const std::shared_ptr<SkrWriteLedger> &ledger, const QStringList &keys );

    //! Tells the hook, and whether \a key (a file, or a folder with \a folder) may be removed under \a binding; false (errno set) when not.
    static bool mayRemove( const Binding &binding, const QString &key, bool folder );
    //! After the removal of \a key (\a result as the system call gave it).
    static void removed( const Binding &binding, const QString &key, int result );

    /**
     * Tells the hook, and whether the file \a from may be renamed onto \a to under \a binding
     * (whose files they are: a link is neither renamed nor renamed onto); false (errno set) when not.
     * \a moving gets the identity of the file that moves.
     */
    static bool mayRename( const Binding &binding, const QString &from, const QString &to, SkrWriteLedger::Identity *moving );
    /**
     * After \a from was renamed onto \a to (\a result as the system call gave it): false when
     * what stands under \a to now is not the file \a moving (a link that took its place
     * meanwhile), which is then moved back and the rename reported failed.
     */
    static bool renamed( const Binding &binding, const QString &from, const QString &to, const SkrWriteLedger::Identity &moving, int result );

    //! Tells the hook, and whether the folder \a key may be made under \a binding; false (errno set) when not.
    static bool mayMakeFolder( const Binding &binding, const QString &key );
    //! After the folder \a key was made (\a result as the system call gave it): the write owns it.
    static void madeFolder( const Binding &binding, const QString &key, int result );

    //! Whether \a binding holds the write to \a target that copies a file there may make; false (errno set) when not.
    static bool mayReplaceWhole( const Binding &binding, const QString &target );
};

#endif // SKRLOCALWRITES_H
