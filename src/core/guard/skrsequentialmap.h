#ifndef SKRSEQUENTIALMAP_H
#define SKRSEQUENTIALMAP_H

#include "skerry_core_export.h"

#include <QFile>
#include <QString>

#include <cstddef>

/**
 * A local file read once, front to back, through a map: opened through SkrLocalFile::open()
 * (a regular file only); the pages well behind the place being read are given back as the
 * reading moves on, so that what the reading holds in memory does not grow with the file.
 */
class SKERRY_CORE_EXPORT SkrSequentialMap
{
  public:
    SkrSequentialMap() = default;
    SkrSequentialMap( const SkrSequentialMap & ) = delete;
    SkrSequentialMap &operator=( const SkrSequentialMap & ) = delete;

    //! Maps the file \a path: false where it is no regular local file, is empty or cannot be mapped.
    bool open( const QString &path );

    //! The first byte of the file; null before open().
    const char *begin() const { return mMap; }

    //! Just past the last byte of the file.
    const char *end() const { return mMap + mSize; }

    //! Gives back the pages well behind \a at, the place being read (in large steps: cheap to call often).
    void giveBack( const char *at );

  private:
    QFile mFile;
    const char *mMap = nullptr;
    size_t mSize = 0;
    const char *mGivenBack = nullptr;
};

#endif // SKRSEQUENTIALMAP_H
