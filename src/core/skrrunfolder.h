#ifndef SKRRUNFOLDER_H
#define SKRRUNFOLDER_H

#include "skerry_core_export.h"

#include <QString>

/**
 * A folder of the program's own for one run, in a shared temporary folder: the folder GDAL's
 * drivers keep their temporary files in ("skerry-gdal-XXXXXX"), the runtime folder made when
 * the session has none ("skerry-runtime-XXXXXX").
 *
 * It is made private (mode 0700) under a unique name, and held open from then on: it is
 * removed by that descriptor, never by its name. What is in it is removed relative to it
 * (unlinkat()), its folders entered without following links (O_NOFOLLOW | O_DIRECTORY), a link
 * removed itself and never followed; the name goes last, and only while it still names the
 * folder made (its device and inode). Another user who renames the folder away and puts a link
 * to a folder of the user's in its place (a shared temporary folder without the sticky bit)
 * makes the program remove nothing but its own files.
 *
 * A run killed before its end leaves its folder behind. Each folder made has a record in the
 * user's own folder of records (run-folders/ in the settings folder, which only the user may
 * write): the folder's path, device and inode, and the process that made it (its id, when it
 * started, the boot). Making a folder of a kind sweeps the leftovers of that kind that are
 * provably this user's: a record of the user's names them, the process that made them is no
 * longer alive, and the folder is still the one recorded (not a link, this user's, mode 0700,
 * the same device and inode). Nothing else is touched.
 */
class SKERRY_CORE_EXPORT SkrRunFolder
{
  public:
    /**
     * Makes a folder "<prefix>-XXXXXX" in \a base for this run, after sweeping the leftovers of
     * earlier runs of this kind (sweep()). Check isValid().
     */
    SkrRunFolder( const QString &base, const QString &prefix );
    //! Removes the folder (remove()).
    ~SkrRunFolder();
    SkrRunFolder( const SkrRunFolder & ) = delete;
    SkrRunFolder &operator=( const SkrRunFolder & ) = delete;

    bool isValid() const { return mFd >= 0; }
    //! The folder's path as it was made (its links resolved).
    QString path() const { return mPath; }

    /**
     * Removes what is in the folder made and, when its name still names it, the folder, and its
     * record. Safe to call more than once, and from the handlers of the program's end.
     */
    void remove();

    /**
     * Removes the folders of the kind \a prefix that earlier runs of this user made and did not
     * remove (see the class), and the records of those that are gone. Returns how many folders
     * were removed.
     */
    static int sweep( const QString &prefix );

    //! The folder the records are kept in; for tests.
    static QString recordFolder();

  private:
    QString mPath;
    QString mRecord;
    int mFd = -1;
    quint64 mDevice = 0;
    quint64 mInode = 0;
};

#endif // SKRRUNFOLDER_H
