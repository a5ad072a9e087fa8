#ifndef SKRRESOLVEDPLACES_H
#define SKRRESOLVEDPLACES_H

#include "skerry_core_export.h"

#include <QString>

struct stat;

/**
 * Where a path leads on the disk, as the writes of the program name the files they touch:
 * a file's path with the links of its folder resolved (its own name as is: a link there is
 * the name's own), or with every link resolved.
 *
 * Resolving a folder asks the system about every folder on the way to it. An operation that
 * names the same folders again and again (a commit: each file it opens, writes, flushes and
 * reads back) holds a Scope: within it, a folder is resolved once, and the operation keeps to
 * the folders it found until it ends (a file's own name is still looked at each time: a link
 * put there is seen). Without a scope every call resolves from the start.
 */
class SKERRY_CORE_EXPORT SkrResolvedPlaces
{
  public:
    /**
     * While one lives on a thread, the folders resolved there are remembered, until the
     * outermost scope ends.
     */
    class SKERRY_CORE_EXPORT Scope
    {
      public:
        Scope();
        ~Scope();
        Scope( const Scope & ) = delete;
        Scope &operator=( const Scope & ) = delete;
    };

    /**
     * \a path made absolute, with its folder's links resolved and its own name as it is; with
     * the folder as given when the folder is not there.
     */
    static QString folderResolved( const QString &path );

    /**
     * \a path with every link resolved (as QFileInfo::canonicalFilePath()); empty when nothing
     * is there.
     */
    static QString fileResolved( const QString &path );

    /**
     * As fileResolved(), what stands under \a path already looked at (lstat()): \a standing,
     * or null when nothing does.
     */
    static QString fileResolved( const QString &path, const struct stat *standing );

    /**
     * The folder \a folder (an absolute path) with its links resolved; empty when it is not
     * there.
     */
    static QString folder( const QString &folder );
};

#endif // SKRRESOLVEDPLACES_H
