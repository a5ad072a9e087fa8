#ifndef SKRWRITELEDGER_H
#define SKRWRITELEDGER_H

#include "skerry_core_export.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

/**
 * The names one write of the program owns: the files of the data set it writes (as the
 * driver opened them, or as its provider names them) and the files and folders it made
 * itself, each with the identity (device and inode) it had then. The file system layer every
 * GDAL write goes through (SkrGdalGuard) asks it before it opens a name to write, renames
 * onto it or removes it: a name that exists and is not in the ledger, or no longer is the
 * file the ledger names, is not the write's to change.
 *
 * Names are keys as SkrCommitCopy::pathKey() makes them (absolute, the folder's links
 * resolved, the last part as it is).
 *
 * Two kinds of write keep a ledger: a data source written in place (its confinement holds it,
 * SkrSourceAccess::Confinement::ledger()), and a new data set written into a folder made for
 * it (a staging folder, MadeFolder): every name in such a folder is the write's to make, and
 * only what it made there is its own.
 */
class SKERRY_CORE_EXPORT SkrWriteLedger
{
  public:
    //! What makes a file the one the ledger names.
    struct Identity
    {
      quint64 device = 0;
      quint64 inode = 0;
      bool operator==( const Identity &other ) const { return device == other.device && inode == other.inode; }
      bool operator!=( const Identity &other ) const { return !( *this == other ); }
    };

    //! How a name came into the ledger.
    enum Standing
    {
      NotOwned, //!< not in the ledger, or another file stands under the name now
      DataSet,  //!< a file of the data set being written
      Made,     //!< made by the write
    };

    //! What a write does to a name.
    enum Action
    {
      OpenToWrite,  //!< opens an existing file to write it
      Create,       //!< makes a new file (or opens to write a name where none is)
      RenameFrom,   //!< renames the file away from the name
      RenameOnto,   //!< renames another file onto the name (or a new file takes the name)
      Remove,       //!< removes the file
      MakeFolder,   //!< makes a folder
      RemoveFolder, //!< removes a folder
    };

    /**
     * Called (on the thread of the write) with every name a write of the program is about to
     * act on (through GDAL's local file system, or as a group of new files takes its names,
     * SkrReplacingFile::Group), before anything is checked or done: for tests, which record
     * what a write touches, or plant something under a name just before the write reaches it.
     * An empty hook removes it.
     */
    using Hook = std::function<void( Action action, const QString &key )>;
    static void setHook( const Hook &hook );
    //! Tells the hook that \a action is about to be done to \a key.
    static void tell( Action action, const QString &key );
    //! Whether a hook is set (what it is told may then be worth finding out).
    static bool told();

    SkrWriteLedger() = default;
    SkrWriteLedger( const SkrWriteLedger & ) = delete;
    SkrWriteLedger &operator=( const SkrWriteLedger & ) = delete;

    //! \a key is a file of the data set, now the file \a identity (made ones stay made).
    void noteDataSetFile( const QString &key, const Identity &identity );
    //! \a key was made by the write, as the file or folder \a identity.
    void noteMade( const QString &key, const Identity &identity );
    //! \a key went (removed, or renamed away).
    void noteGone( const QString &key );
    //! The file \a from was renamed to \a to: \a to is what \a from was.
    void noteMoved( const QString &from, const QString &to );
    //! How \a key stands when the file \a identity stands under it now.
    Standing standing( const QString &key, const Identity &identity ) const;
    //! The names in the ledger under \a folder (a key), for tests and messages.
    QStringList namesIn( const QString &folder ) const;

    /**
     * A change the write asked for was refused (\a reason says which and why): the write must
     * fail, whatever the driver made of the refusal (some go on without the file they asked for).
     */
    void noteRefused( const QString &reason );
    //! The refusals noted since the last call, one per line; empty when there were none.
    QString takeRefusals();

    /**
     * While it lives, the folder \a path (made by the caller for one write, empty) is a made
     * folder: every name GDAL writes in it (or below it) must be one the write made there. It
     * is found by its path as given and with its links resolved (ofMadeFolder()).
     */
    class SKERRY_CORE_EXPORT MadeFolder
    {
      public:
        explicit MadeFolder( const QString &path );
        ~MadeFolder();
        MadeFolder( const MadeFolder & ) = delete;
        MadeFolder &operator=( const MadeFolder & ) = delete;

        //! The ledger of the write in the folder.
        std::shared_ptr<SkrWriteLedger> ledger() const { return mLedger; }
        //! Notes the file \a path (in the folder) as made by the write (a copy the caller put there).
        void noteMade( const QString &path );

      private:
        QStringList mNames;
        std::shared_ptr<SkrWriteLedger> mLedger;
    };

    //! The ledger of the made folder \a path (absolute: a key, or as named) lies in (or is); null when it lies in none.
    static std::shared_ptr<SkrWriteLedger> ofMadeFolder( const QString &path );

    //! The identity of what stands under \a path (not following a link); false when nothing does.
    static bool identityOf( const QString &path, Identity *identity );

  private:
    struct Entry
    {
      Identity identity;
      Standing standing = NotOwned;
    };
    mutable QMutex mMutex;
    QHash<QString, Entry> mEntries;
    QStringList mRefusals;
};

#endif // SKRWRITELEDGER_H
