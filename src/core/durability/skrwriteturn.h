#ifndef SKRWRITETURN_H
#define SKRWRITETURN_H

#include "skerry_core_export.h"

#include <QString>

#include <functional>

/**
 * A write's turn at a data set whose format has no transactions (a shapefile, a MapInfo
 * table, a CSV or GeoJSON file): the commits of one data set by the program's processes,
 * and by its layers within one process, take turns. The turn is held from the look at the
 * files (are they those the layer read?) to the end of the write, so that no other commit of
 * the program lands in between.
 *
 * The turn is a lock of an open file description (F_OFD_SETLK) on one byte of the data
 * set's main file far past its end: a byte no reader of the format looks at, and one SQLite
 * never locks. It is waited for, up to a bound: a turn not had by then is refused with a
 * message saying so. A main file replaced while the turn was waited for (a driver that
 * writes its file anew and moves it into place) is locked anew, as it is then.
 *
 * Not for SQLite's databases: SQLite's own locks give their writes turns, and a descriptor
 * of the program closed on such a file would drop the locks SQLite holds on it in the process.
 */
class SKERRY_CORE_EXPORT SkrWriteTurn
{
  public:
    SkrWriteTurn() = default;
    //! Lets go of the turn.
    ~SkrWriteTurn();
    SkrWriteTurn( const SkrWriteTurn & ) = delete;
    SkrWriteTurn &operator=( const SkrWriteTurn & ) = delete;

    /**
     * Waits for the turn at the data set whose main file is \a mainFile, up to \a waitMs
     * milliseconds (0: no wait). False, with the reason in \a error, when the turn was not
     * had in that time, or the file cannot be opened to be written (a read-only file system).
     * A main file that is not there, or no regular file (a folder), has no turn to take: true.
     */
    bool take( const QString &mainFile, int waitMs, QString *error = nullptr );

    /**
     * As take(), the bound of the wait given by \a waitMs, called only when the turn is not
     * had at once (a bound read from the settings is read only when there is a wait).
     */
    bool take( const QString &mainFile, const std::function<int()> &waitMs, QString *error = nullptr );

    /**
     * As take(), a reader's share of the turn: readers of the data set share it (an opening
     * that reads the files), a commit waits for them, and they for a commit, so that no reader
     * opens a file a commit is halfway through writing.
     */
    bool share( const QString &mainFile, int waitMs, QString *error = nullptr );

    //! As share(), the bound of the wait found as take() finds it.
    bool share( const QString &mainFile, const std::function<int()> &waitMs, QString *error = nullptr );

    //! Whether the turn is held.
    bool isTaken() const { return mFd >= 0; }

    //! Lets go of the turn (the next commit of the data set may start).
    void release();

  private:
    bool lock( const QString &mainFile, bool shared, const std::function<int()> &waitMs, QString *error );

    int mFd = -1;
};

#endif // SKRWRITETURN_H
