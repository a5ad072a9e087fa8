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
 * that state (isAsRead()); before it reads, whether they are still as it last read them
 * (isAsSeen()), else it reads them anew (seenNow()). The state of a file is its content as
 * status calls tell it: which file it is (device, inode, the time it was made), its size and
 * the times it was last written and changed; a database file of SQLite's (a GeoPackage, an
 * SQLite file) adds the database's own change counter and the version of its schema from the
 * header, so that a file copied over it in place, which keeps the inode, is another. A file
 * anybody wrote since is not in the state read, whatever its format: for a database too,
 * its records may be others (a colleague's file copied over it).
 *
 * The program's own writes are followed: a reader whose write landed says so (written()),
 * and the state the files are in then counts as read for every holder of the data set whose
 * state the write started from (two layers of one shapefile commit one after the other),
 * unless the write gave the other records other ids or the fields other places (a deletion in
 * a file written anew renumbers the records after it; a field deleted moves those after it):
 * the other holders of that table then read anew before they read or write. A writer of the
 * program that holds nothing (an export of a new layer into a database file) says so with a
 * Writing. A reader that reads the data set anew (a reload) takes a new hold: it has read the
 * files as they are now; another's write while it read (Glance) does not count as read. A
 * reader that reads the files anew only to read (seenNow()) keeps the state its edits were
 * made on: its edits of the records it had read do not land on what another wrote since.
 *
 * A writer of the program asks holdersOf() for the names it is about to replace or remove;
 * the names a reader holds are those of its data set's files in their folder, and the files
 * they lead to.
 *
 * Checking costs a status call per file of the data set (a few) and, for a database, a read
 * of its header's first hundred bytes, never anything per feature or in proportion to the
 * file. The header is read through SQLite's own file layer, which never closes a descriptor
 * of a file while a connection of the process holds locks on it.
 */
class SKERRY_CORE_EXPORT SkrHeldFiles
{
  public:
    //! What tells that a data set's files are still the ones read.
    enum Identity
    {
      //! Which files they are, their sizes and the times they were last written and changed: a format written in place.
      SameContent,
      //! As SameContent, and SQLite's change counter and schema version of the database (a GeoPackage, an SQLite file).
      SameDatabase,
    };

    class Hold;

    /**
     * What status calls find of some files at one time: taken before a reader reads them, it
     * tells whether another wrote them while the reader read (Hold::changedSince()).
     */
    class SKERRY_CORE_EXPORT Glance
    {
      public:
        //! The state \a files (paths) are in now, told apart by \a identity.
        explicit Glance( const QStringList &files, Identity identity = SameContent );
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
         * Whether the files are as the holder last read them (isAsRead(), or seenNow()), or in
         * a state the program's own writes that kept the records' ids and fields made of it
         * since; false when the holder is to read them anew before it reads.
         */
        bool isAsSeen();

        /**
         * The holder read the files anew (to read, not to write): the state \a before found is
         * the one it reads from now on. The state its writes land on stays the one read.
         */
        void seenNow( const Glance &before );

        /**
         * A write of the holder landed. It started from the state the holder last saw (it
         * checked isAsSeen() under the write's lock); the state the files are in now follows
         * from that one, for this hold and every other hold of the data set that read it.
         * The state read moves with it when it was the one the write started from (a write
         * that landed on what another wrote since the holder read, additions, leaves the
         * holder's earlier records as not read).
         * \a idsKept is false when the write may have given the records of the table other
         * ids (a deletion in a file written anew renumbers those after it) or their fields
         * other places: then the holds of other readers of that table no longer follow it
         * (their records are not where they read them); readers of other tables of a
         * database do.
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
         * While one lives on a thread, the holds' files are looked at once for what is asked
         * of them there (isAsSeen() and isAsRead() before a write, under its turn); reading
         * them anew (seenNow(), readAt()) or a write (written()) looks again.
         */
        class SKERRY_CORE_EXPORT OneLook
        {
          public:
            OneLook();
            ~OneLook();
            OneLook( const OneLook & ) = delete;
            OneLook &operator=( const OneLook & ) = delete;
        };

        //! The holder let go of the files and opened them again (its driver may have written as it let go): the next question looks at them again.
        void lookAgain();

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
     * A write of the program into the data set among whose files is \a path by a writer that
     * holds nothing (a layer added to a database file the program reads): the state the
     * files are in as it is made is the one the write starts from, the state they are in
     * when it landed() is the one the write made of it, for the holders that read the first.
     */
    class SKERRY_CORE_EXPORT Writing
    {
      public:
        explicit Writing( const QString &path );
        ~Writing();
        Writing( const Writing & ) = delete;
        Writing &operator=( const Writing & ) = delete;

        /**
         * The write landed, into the table \a table (empty: any); \a idsKept as for
         * Hold::written().
         */
        void landed( const QString &table = QString(), bool idsKept = true );

        struct Private;

      private:
        std::unique_ptr<Private> d;
    };

    /**
     * The holders on this thread of the data sets among whose files is \a path let go of the
     * readings they are in the middle of (see Hold::setLetGo()): a writer of the program that
     * changes the database file \a path in place asks it before it commits. Holders on other
     * threads are left as they are.
     */
    static void letGoOfReads( const QString &path );
};

#endif // SKRHELDFILES_H
