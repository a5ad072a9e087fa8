#ifndef SKRSEQUENTIALMAP_H
#define SKRSEQUENTIALMAP_H

#include "skerry_core_export.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <memory>

/**
 * A local file read once, front to back: opened through SkrLocalFile::open() (a regular file
 * only) and read through a window of its bytes that moves on with the reading, so that what the
 * reading holds in memory does not grow with the file.
 *
 * The bytes are read (not mapped): a file another process cuts short meanwhile ends where it
 * ends now (shorter() tells), and the reading finds it other than it was, never a fault.
 * A reading that holds a part of it (a record) up to the margin given to open() has it whole
 * in the window whenever it moves on at the part's start; one that finds a part goes on past
 * the window's end has the window grow (extend()), up to MARGIN bytes from the part's start.
 * The window is four times the margin (WINDOW for MARGIN): a reading of short records keeps
 * a small one, which costs the memory it touches, not the file's.
 */
class SKERRY_CORE_EXPORT SkrSequentialMap
{
  public:
    //! The bytes that follow the place the reading moved on to (moveOn()), unless the file ends first.
    static constexpr size_t MARGIN = ( 4 << 20 ) + ( 64 << 10 );

    SkrSequentialMap() = default;
    ~SkrSequentialMap();
    SkrSequentialMap( const SkrSequentialMap & ) = delete;
    SkrSequentialMap &operator=( const SkrSequentialMap & ) = delete;

    /**
     * Opens the file \a path and reads its first bytes, the window holding \a margin bytes
     * ahead of the reading (at most MARGIN): false where it is no regular local file, is empty
     * or cannot be read.
     */
    bool open( const QString &path, size_t margin = MARGIN );

    //! The first byte of the window; null before open().
    const char *begin() const { return mWindow; }

    //! Just past the last byte of the window.
    const char *end() const { return mWindow + mFilled; }

    /**
     * The reading is at \a at (within the window): what is behind it is read no more. Where
     * fewer than MARGIN bytes follow it, the window moves on along the file: \a at then points
     * to the same byte in it, and \a end to the window's new end(). Cheap to call often.
     */
    void moveOn( const char *&at, const char *&end );

    /**
     * What is read from \a at (within the window) goes on past its end: the window grows to
     * hold what follows \a at, twice as long as it did at least, up to MARGIN bytes, and \a at
     * and \a end point to the same bytes in it. False, the window as it was, where the file
     * ends at end() or MARGIN bytes follow \a at already.
     */
    bool extend( const char *&at, const char *&end );

    //! Whether the file ended before the size it had when it was opened (another process cut it short).
    bool shorter() const { return mShorter; }

  private:
    //! Reads into the window behind its \a kept bytes, up to its size or the end of the file.
    void fill( size_t kept );
    //! Makes the window \a capacity bytes long, holding the \a kept bytes from \a from at its start; false where that memory cannot be had.
    bool resize( size_t capacity, const char *from, size_t kept );

    QFile mFile;
    int mDescriptor = -1;
    //! The size of the file as it was opened, and how far into it the window was read.
    qint64 mSize = 0;
    qint64 mRead = 0;
    std::unique_ptr<char[]> mBuffer;
    char *mWindow = nullptr;
    size_t mCapacity = 0;
    size_t mFilled = 0;
    //! The bytes the window holds ahead of the reading (moveOn()).
    size_t mMargin = MARGIN;
    bool mShorter = false;
};

#endif // SKRSEQUENTIALMAP_H
