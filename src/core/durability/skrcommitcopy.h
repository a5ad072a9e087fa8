#ifndef SKRCOMMITCOPY_H
#define SKRCOMMITCOPY_H

#include "skerry_core_export.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

/**
 * Keeps what a commit changes in the files of a data set without transactions (a shapefile,
 * a MapInfo table, a CSV or GeoJSON file...), to put the files back should the commit fail
 * part way, or should the program stop in the middle of it.
 *
 * Nothing is copied as the commit begins. The file system layer the data set is written
 * through tells the copy, before each change reaches a file of the data set, what it is
 * about to change (beforeWrite(), beforeTruncate(), beforeReplace(), beforeCreate()): the
 * copy then keeps the bytes a write covers (only those that differ, and each only once), the
 * end a truncation cuts off, a file that is replaced or removed whole (as a second name of it
 * where it can: that costs no room), and the names of files that did not exist. An attribute
 * edit of a shapefile thus keeps the few bytes of the records it rewrites, not the files.
 * A change whose copy cannot be kept (the disk is full) is refused, and the commit with it.
 *
 * What is kept goes into a journal, in a folder beside the data set's main file
 * (".skerry-kept-" and the file's name), or, where the user may not add files beside it or
 * something else stands under that name, in the program's settings folder ("kept/"). The
 * folder is one of the program's own (SkrOwnFolder): marked for this data set as it is made,
 * so that the program removes from it later only what it proves it made there (its journal,
 * the states of the files, the copies), never a folder it cannot tell for its own, nor what
 * else such a folder holds (which it names as it leaves it). The journal reaches the disk before the change it
 * covers does. restore() writes every file back as it was (in place: whoever opens it reads it
 * as it was; files the commit made go), drop() forgets the journal once the commit has landed.
 * A journal still there when the data set is opened next (the program stopped during a
 * commit) means the commit never landed: recover() puts the files back, then removes it.
 *
 * The files of a data set are the files named in begin(), the files beside the main file
 * whose name is the main file's base name followed by a dot (the shapefile's .dbf, the
 * temporary file a driver writes the new content into) or by "_packed." (the files a
 * shapefile's pack writes before it moves them into place), and, for a data set that is a
 * folder, the files in it.
 *
 * A journal is held (an open file description lock) while its commit runs: a second commit
 * of the same data set, in this process or another, is refused meanwhile, and recover() leaves
 * it alone.
 *
 * Opening a file never writes what a stranger wrote. Every record of a journal carries a code
 * (HMAC-SHA-256) made with a key of the user's own, kept in the user's settings folder (made
 * as it is first needed, readable by the user alone; no data folder ever holds it), chained
 * from record to record: recover() puts back only a journal this program wrote for this user,
 * from a folder the user owns that nobody else may write, a regular file of the user's (no
 * link). It writes only files of the data set of the file opened, as our code derives them
 * from its path (the main file, the files beside it named after it, the files in it for a
 * folder), never other paths a journal names; a record longer than the journal, or than any
 * record the program writes, ends the reading before anything is allocated for it.
 *
 * And a journal is put back only over the files as its commit left them. Beside the journal
 * ("left"), each file changed has the state it was left in, written before each change (what
 * the change is to leave: the same file, the lengths it may have; for a file put in place by
 * a rename, the identity, length, time and digest of the new file) and after it (identity,
 * length, modification time, a digest of the last bytes written). Writes a writer holds in
 * its buffer until it flushes them are noted together: before the first of them, the file is
 * noted as being written (the same file, anything from its length then to the furthest end of
 * the writes), and its state once the last writer that holds some lets them reach the file
 * (afterFlush()). When a file of the data set is in none of the states its commit may have
 * left (another program wrote or replaced it since), nothing is put back: the journal stays,
 * and the message names it.
 */
class SKERRY_CORE_EXPORT SkrCommitCopy
{
  public:
    //! Reads \a length bytes of the file being written at \a offset, as its writer sees it; returns what was read, -1 on failure.
    using Reader = std::function<qint64( qint64 offset, char *buffer, qint64 length )>;
    //! The length of the file being written, as its writer sees it; -1 on failure.
    using Length = std::function<qint64()>;

    SkrCommitCopy();
    //! A copy neither restored nor dropped puts the files back.
    ~SkrCommitCopy();
    SkrCommitCopy( const SkrCommitCopy & ) = delete;
    SkrCommitCopy &operator=( const SkrCommitCopy & ) = delete;

    /**
     * Starts keeping what is written to the data set \a mainFile (its files \a files). False,
     * with the reason in \a error, when no journal can be made, or when a commit of the data set
     * is under way already (then nothing may be written).
     */
    bool begin( const QString &mainFile, const QStringList &files, QString *error = nullptr );

    //! Whether the copy keeps what is written (between begin() and restore() or drop()).
    bool isActive() const;

    //! The folder the journal is in; empty when the copy is not active.
    QString folder() const;

    //! The files of which something was kept so far (absolute paths), in the order they were first changed.
    QStringList changedFiles() const;

    //! How many bytes of the files' content the journal holds (second names of files replaced whole not counted).
    qint64 keptBytes() const;

    //! What a commit's copy held as it ended (restored or dropped).
    struct Kept
    {
      //! The files the commit changed (bytes written over, made longer or shorter, replaced, made).
      QStringList files;
      //! The bytes of their content the journal held.
      qint64 bytes = 0;
      //! How many files were kept whole.
      int wholeFiles = 0;
    };
    //! What the last copy of the process to end held (for what a commit cost).
    static Kept lastKept();

    /**
     * Puts every changed file back as it was when begin() was called, files the commit made
     * go, and the journal goes. Whoever wrote must have let go of the files first. False, with
     * the reason in \a error, when a file could not be put back (the journal then stays, and
     * the next opening tries again).
     */
    bool restore( QString *error = nullptr );

    //! The commit landed: the journal goes, the files stay as they are.
    void drop();

    /**
     * Puts back the files of the data set \a mainFile when a commit of it was interrupted (its
     * journal is there and no commit holds it), and removes the journal. Returns false with the
     * reason in \a message when files could not be put back; true otherwise, with \a message
     * saying what was put back (empty when there was nothing to do).
     */
    static bool recover( const QString &mainFile, QString *message = nullptr );

    /**
     * Where the journal of the data set \a mainFile goes when the user may not add files
     * beside it (in the program's settings folder); for tests.
     */
    static QString fallbackFolder( const QString &mainFile );

    // --- what the file system layer calls before it changes a file --------------------------

    //! \a path as the hooks below take it: absolute, with its folder's symbolic links resolved.
    static QString pathKey( const QString &path );

    //! As pathKey(), for each of \a paths (the folders they share resolved once).
    static QStringList pathKeys( const QStringList &paths );

    //! Whether a commit copy is active at all (a cheap test before the others).
    static bool anyActive();

    //! Whether \a path (absolute, its folder's links resolved) is a file of a data set whose commit copy is active.
    static bool covers( const QString &path );

    /**
     * Before \a length bytes of \a data are written into \a path at \a offset, through a
     * writer that reads the file with \a read and measures it with \a size. False (errno set)
     * when the bytes it covers could not be kept: the write must not happen.
     *
     * A writer that holds what it writes until it flushes (\a bufferedBy, any token of its own)
     * tells afterFlush() when its writes reached the file, in place of afterWrite(); the state
     * of the file is noted then, once for all the writes since.
     */
    static bool beforeWrite( const QString &path, qint64 offset, const char *data, qint64 length, const Reader &read, const Length &size,
                             const void *bufferedBy = nullptr );

    //! Before \a path is cut (or extended) to \a newSize; as beforeWrite().
    static bool beforeTruncate( const QString &path, qint64 newSize, const Reader &read, const Length &size );

    /**
     * Before \a path is replaced whole, removed, or renamed: its content is kept whole.
     * \a contentChanges is set when the file itself is written over (opened to be emptied):
     * then it is copied, not kept under a second name. False (errno set) when it cannot be kept.
     */
    static bool beforeReplace( const QString &path, bool contentChanges );

    //! Before \a path (a file or folder that does not exist) is made: it goes again should the commit fail.
    static bool beforeCreate( const QString &path );

    //! A writer opened \a path (\a opened) or let go of it: a file open for writing is copied, not kept under a second name, when it is replaced.
    static void noteWriter( const QString &path, bool opened );

    /**
     * After \a length bytes of \a data were written into \a path at \a offset (and flushed to
     * the file): notes the state the write left the file in (read from \a fd, the file open,
     * when not negative).
     */
    static void afterWrite( const QString &path, qint64 offset, const char *data, qint64 length, int fd = -1 );

    /**
     * After the writer \a writer (the token it gave beforeWrite()) let what it wrote into \a path
     * reach the file (it flushed, or it closed the file): notes the state the writes left the
     * file in (read from \a fd, the file open, when not negative), unless another writer still
     * holds some. \a complete is false when a write was cut short (its bytes are not all there).
     */
    static void afterFlush( const QString &path, const void *writer, int fd = -1, bool complete = true );

    //! After \a path was made, cut, removed, or took another file's place: notes the state it is in.
    static void afterChange( const QString &path );

    /**
     * Before \a from is renamed to \a to (both told to beforeReplace() first): notes that \a to
     * is to be the file \a from is now (its identity, length, time and digest), and \a from is to go.
     */
    static void beforeRename( const QString &from, const QString &to );

    /**
     * The file that holds the key the journals of this user are signed with (in the user's
     * settings folder); for tests.
     */
    static QString keyFile();

    class Journal;

  private:
    std::shared_ptr<Journal> mJournal;
};

#endif // SKRCOMMITCOPY_H
