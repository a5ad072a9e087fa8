#ifndef SKRFILESNAPSHOT_H
#define SKRFILESNAPSHOT_H

#include "skerry_core_export.h"
#include "skrownfolder.h"

#include <QList>
#include <QString>
#include <QStringList>

/**
 * Keeps the files an edit changes in place, to put them back should the edit fail part way:
 * the files of a shapefile, a GeoJSON file, a MapInfo table... whose library writes into
 * them and has no transactions.
 *
 * take() copies each file into a folder beside the first one (as a clone sharing the disk
 * blocks where the file system can, so that it costs no room until the file changes).
 * restore() writes each copy back into its file, so that whoever has the file open reads it
 * as it was; a file that did not exist when the snapshot was taken and was made meanwhile is
 * removed, one removed meanwhile is made again. The copies go with drop(), restore() or the
 * snapshot itself.
 *
 * Only whoever wrote must have closed the files before restore(): what it keeps in memory
 * would otherwise be written over the restored files later.
 */
class SKERRY_CORE_EXPORT SkrFileSnapshot
{
  public:
    SkrFileSnapshot() = default;
    //! Drops the copies; the files stay as they are.
    ~SkrFileSnapshot();
    SkrFileSnapshot( const SkrFileSnapshot & ) = delete;
    SkrFileSnapshot &operator=( const SkrFileSnapshot & ) = delete;

    /**
     * Keeps a copy of each of \a files (paths) that exists; one that does not is noted as
     * missing. False, with the reason in \a error when given, when a copy cannot be made (the
     * disk is full): then no copy is kept.
     */
    bool take( const QStringList &files, QString *error = nullptr );

    //! Whether a snapshot is kept.
    bool isTaken() const { return mTaken; }

    //! The files of the snapshot.
    QStringList files() const;

    /**
     * Puts every file back as it was when the snapshot was taken. False, with the reason in
     * \a error when given, when a file could not be put back (the others are). The copies go.
     */
    bool restore( QString *error = nullptr );

    //! Forgets the copies: the files stay as they are now.
    void drop();

  private:
    struct Entry
    {
      QString path;
      //! The copy; empty for a file that did not exist.
      QString copy;
    };
    QList<Entry> mEntries;
    QString mFolder;
    //! The folder of the copies, the program's own, removed by its descriptor.
    SkrOwnFolder mOwn;
    bool mTaken = false;
};

#endif // SKRFILESNAPSHOT_H
