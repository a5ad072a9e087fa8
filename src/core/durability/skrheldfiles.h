#ifndef SKRHELDFILES_H
#define SKRHELDFILES_H

#include "skerry_core_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

/**
 * The data sets that layers of the program read and may write, with the state their files
 * were in when read: a write lands only on the records its layer read, and no writer of the
 * program replaces the files under such a layer.
 *
 * A reader (a data provider) takes a Hold on the files of its data set as it reads them; the
 * hold keeps their state. Before the reader writes, it asks whether the files are still in
 * that state (isAsRead()). A file replaced by another one (an export over it, a new file put
 * in its place) is never in it; for a format a write changes in place without transactions
 * (a shapefile, GeoJSON, CSV, a MapInfo table), whose record numbers another program's
 * rewrite changes (a shapefile packed after a deletion), a file written since is not either.
 * A database with transactions (GeoPackage, SQLite) keeps its records' keys whoever writes
 * it: only its being replaced counts.
 *
 * The program's own writes are followed: a reader whose write landed says so (written()),
 * and the state the files are in then counts as read for every holder of the data set whose
 * state the write started from (two layers of one shapefile commit one after the other),
 * unless the write gave the other records other ids or the fields other places (a deletion in
 * a file written anew renumbers the records after it; a field deleted moves those after it):
 * the other holders then read anew before they write. A reader that reads the data set anew
 * (a reload) takes a new hold: it has read the files as they are now; another's write while
 * it read (Glance) does not count as read.
 *
 * A writer of the program asks holdersOf() for the names it is about to replace or remove;
 * the names a reader holds are those of its data set's files in their folder, and the files
 * they lead to.
 *
 * Checking costs a status call per file of the data set (a few), never anything per feature.
 */
class SKERRY_CORE_EXPORT SkrHeldFiles
{
  public:
    //! What tells that a data set's files are still the ones read.
    enum Identity
    {
      //! Which files they are (device and inode): a database with transactions.
      SameFiles,
      //! Which files they are, their sizes and the times they were last written: a format written in place.
      SameContent,
    };

    class Hold;

    /**
     * What status calls find of some files at one time: taken before a reader reads them, it
     * tells whether another wrote them while the reader read (Hold::changedSince()).
     */
    class SKERRY_CORE_EXPORT Glance
    {
      public:
        //! The state \a files (paths) are in now.
        explicit Glance( const QStringList &files );
        ~Glance();
        Glance( const Glance & ) = delete;
        Glance &operator=( const Glance & ) = delete;

        struct Private;

      private:
        friend class Hold;
        std::unique_ptr<Private> d;
    };

    /**
     * A reader's hold on the files of a data set. The state the files are in as the hold is
     * made is the one read. The hold ends with the object.
     */
    class SKERRY_CORE_EXPORT Hold
    {
      public:
        /**
         * A hold of \a holder on the data set whose main file is \a key (its canonical path),
         * made of \a files (the files whose state tells its records), told apart by
         * \a identity. \a description names the data set in messages. \a table is the
         * layer (table) of the data set the holder reads; empty when that is not known (any
         * of them may be).
         */
        Hold( const void *holder, const QString &key, const QStringList &files, Identity identity, const QString &description,
              const QString &table = QString() );
        ~Hold();
        Hold( const Hold & ) = delete;
        Hold &operator=( const Hold & ) = delete;

        /**
         * Whether the files are in the state read, or in one the program's own writes made
         * of it since; false with what changed (a sentence naming the file) in \a change. A
         * state found so is the one the next write starts from.
         */
        bool isAsRead( QString *change = nullptr );

        /**
         * A write of the holder landed: the state the files are in now follows from the one
         * read, for this hold and every other hold of the data set that read that state.
         * \a idsKept is false when the write may have given the records of the data set other
         * ids (a deletion in a file written anew renumbers those after it) or their fields
         * other places: then the holds of other readers no longer follow it (their records
         * are not where they read them).
         */
        void written( bool idsKept = true );

        //! The files held (their canonical paths).
        QStringList files() const;

        /**
         * Whether a file of the hold is in another state than \a before found it (or was not
         * among those it looked at): another wrote it while the holder read it.
         */
        bool changedSince( const Glance &before ) const;

        /**
         * The state read is the one \a before found (a file it did not look at counts as
         * changed): what another wrote while the holder read counts as written since.
         */
        void readAt( const Glance &before );

        /**
         * What the holder does to let go of the reading it is in the middle of (a database's
         * statement, whose lock would keep a writer of the file from committing), to go on
         * with it where it was when it reads next; see letGoOfReads(). Called on the thread
         * the hold was made on only.
         */
        void setLetGo( const std::function<void()> &letGo );

        struct Private;

      private:
        std::unique_ptr<Private> d;
    };

    /**
     * The data sets among whose files are the names \a paths (absolute paths; a symbolic link
     * among them counts by its own name, not by what it leads to), as the descriptions of
     * their holds; \a holders, when given, receives the holders, one per description.
     */
    static QStringList holdersOf( const QStringList &paths, QList<const void *> *holders = nullptr );

    /**
     * The holds that read the layer (table) \a table of the data set among whose files is
     * \a path (an absolute path): those whose table has that name (as the data set's own
     * names go, whatever the case) or is not known, as their descriptions; \a holders, when
     * given, receives the holders, one per description. A writer that changes one table of a
     * database in place (a GeoPackage, SQLite) asks it: the other tables, and the layers that
     * read them, stay as they were.
     */
    static QStringList holdersOfTable( const QString &path, const QString &table, QList<const void *> *holders = nullptr );

    /**
     * The holders on this thread of the data sets among whose files is \a path let go of the
     * readings they are in the middle of (see Hold::setLetGo()): a writer of the program that
     * changes the database file \a path in place asks it before it commits. Holders on other
     * threads are left as they are.
     */
    static void letGoOfReads( const QString &path );
};

#endif // SKRHELDFILES_H
