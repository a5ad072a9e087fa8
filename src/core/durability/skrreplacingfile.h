#ifndef SKRREPLACINGFILE_H
#define SKRREPLACINGFILE_H

#include "skerry_core_export.h"
#include "skrwriteledger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class SkrOwnFolder;

/**
 * Writes a file whole under its name, for files the program can make again (map images,
 * the first copy of a database).
 *
 * The content goes to a temporary file beside the target that then takes the target's
 * name, so that nobody reads a half-written file and a failure leaves an earlier file as
 * it was. A file that stood under the name keeps its permissions. By default the call does not
 * wait for the disk to store the content (no sync), which on a busy or networked disk can
 * take longer than making the file; files the user made and cannot make again (projects,
 * styles) are written Durable.
 *
 * Every writer of the program that replaces a file goes through here, so the names are
 * checked in one place: a name holding a NUL character (which the system would cut there,
 * writing another file) and a name that stands for no file (a folder, a device, a pipe, a
 * socket, a link to one of them, a loop of links) are refused before anything is written.
 */
class SKERRY_CORE_EXPORT SkrReplacingFile
{
  public:
    //! What a symbolic link standing under the name means.
    enum Link
    {
      //! The file the link leads to is written: the name is one the user gave.
      WriteThroughLink,
      //! The link is replaced by the file: the name is one the program made up beside another file.
      ReplaceLink,
    };

    //! Whether the content reaches the disk before the file takes the name.
    enum Durability
    {
      //! The system stores it when it likes: for files the program can make again.
      Fast,
      //! Synced to the disk first, as QSaveFile does: for files the user made.
      Durable,
    };

    /**
     * Whether \a fileName may be handed to a writer: not empty and holding no NUL character.
     * False with the reason in \a error (when given) otherwise. Writers that create files
     * through a library of their own (OGR, GDAL) ask this before handing the name on.
     */
    static bool isUsableName( const QString &fileName, QString *error = nullptr );

    /**
     * Writes \a data as \a fileName. False, with \a error set when given, on failure; a
     * name that stands for no file (a folder, a device, a pipe, a loop of links) is refused.
     */
    static bool write( const QString &fileName, const QByteArray &data, QString *error = nullptr, Link link = WriteThroughLink,
                       Durability durability = Fast );

    /**
     * Writes \a fileName from what \a fill writes into the open device it is handed (the
     * temporary file), for content made while it is written (a PDF, an SVG). \a fill returns
     * false, with its message set, when it fails; then, as on any failure, no file is left
     * and an earlier file under the name stays as it was. Names that stand for no file are
     * refused before \a fill runs.
     */
    static bool write( const QString &fileName, const std::function<bool( QIODevice &device, QString *error )> &fill,
                       QString *error = nullptr, Link link = WriteThroughLink );

    /**
     * What a write under \a fileName that did not take place left there, as a sentence for
     * its message: the earlier file as it was, or no file at all where none stood under the
     * name (a write to a new name leaves nothing behind).
     */
    static QString unwrittenNote( const QString &fileName );

    //! Copies the file \a source to \a target, through a link under that name. False, with \a error set when given, on failure.
    static bool copy( const QString &source, const QString &target, QString *error = nullptr );

    /**
     * Copies what the open file \a from holds, from where it is read, into the open file \a to
     * from where it is written: as a clone sharing the disk blocks where the file system can
     * (nothing is written then, and \a to holds \a from whole), else in pieces. False with
     * errno set on failure.
     */
    static bool copyContent( int from, int to );

    /**
     * Copies the file \a source into \a target: a new file (which must not exist yet) with the
     * permissions of \a source, or with \a inPlace the existing file written over from its
     * start (as a clone where the file system can, else cut to the length of \a source and
     * written in pieces), so that it stays the same file with its permissions and links.
     * False with the reason in \a error, when given; a new file is removed then.
     */
    static bool copyFile( const QString &source, const QString &target, bool inPlace, QString *error = nullptr );

    /**
     * The files of a data set written together under their names: a shapefile's .shp, .shx,
     * .dbf, .prj and .cpg, a MapInfo table's .tab, .dat, .map and .id, a GML file with its
     * schema, or a single file a library writes by itself (a GeoPackage through SQLite).
     *
     * The writer makes the new files in a folder of their own beside the targets
     * (stagingPath()), under the names they are to take, so that the files keep naming each
     * other as they will in place. commit() then gives each the name it is to take, one right
     * after the other: a file standing under the name is kept aside until every new file is
     * in place, so that a failure part way puts back every earlier file; earlier files of the
     * data set that the new one does not have (an index of the old features) go once all is
     * in place. Until then, and whatever fails, the earlier files stay as they were. A group
     * that is not committed leaves nothing behind when it goes.
     *
     * While the group lives, its staging folder is a made folder (SkrWriteLedger::MadeFolder):
     * GDAL's writes in it act only on what the write made there, never through a link.
     *
     * The staging folder is one of the program's own (SkrOwnFolder): marked as it is made, held
     * while the group lives, and removed by its descriptor. What a write stopped part way (the
     * program killed) left beside the targets is removed as the next group is made in that
     * folder, when it proves to be the program's own and nobody holds it; any other folder of
     * that name stays as it is.
     *
     * Every name is replaced in the target folder, never written through: a symbolic link
     * standing under a name (the main file's or a sidecar's) is replaced by the new file, and
     * what it leads to, in the folder or elsewhere, stays as it was. A folder gives way only to
     * a folder; a device, a pipe or a socket is refused.
     */
    class SKERRY_CORE_EXPORT Group
    {
      public:
        /**
         * A group of files for the folder \a directory: the folder the new files are written
         * into is made inside it at once. Check isValid() (and error()).
         */
        explicit Group( const QString &directory );
        //! Removes what was written and not committed.
        ~Group();
        Group( const Group & ) = delete;
        Group &operator=( const Group & ) = delete;

        //! Whether the folder for the new files could be made.
        bool isValid() const { return !mStaging.isEmpty(); }
        //! Why the folder could not be made, or why the last commit failed.
        QString error() const { return mError; }
        //! The folder the new files are written into; removed with what it holds when the group goes.
        QString stagingFolder() const { return mStaging; }
        //! The path in the staging folder of the file that is to take the name \a fileName in the target folder.
        QString stagingPath( const QString &fileName ) const;
        //! The path the file \a fileName takes in the target folder.
        QString targetPath( const QString &fileName ) const;

        /**
         * Copies the file \a fileName of the target folder into the staging folder, for a
         * writer that changes an existing file (a layer added to a database) rather than making
         * one. False, with the reason in error(), when it cannot.
         */
        bool stageCopy( const QString &fileName );

        //! The names the files (or folders) written into the staging folder take in the target folder.
        QStringList stagedNames() const;

        /**
         * Gives every file (or folder) written into the staging folder its name in the target
         * folder, and removes the files of the target folder named in \a obsolete that were
         * not written anew. False, with the reason in error() (and \a error when given), when
         * one cannot take its name: then every file of the target folder is as it was.
         * The staging folder goes either way.
         */
        bool commit( const QStringList &obsolete = QStringList(), QString *error = nullptr );

        //! Removes what was written; the target folder stays as it was.
        void discard();

        /**
         * The changes GDAL was refused in the staging folder since the last call (a link, a
         * file the write did not make, SkrLocalWrites), one per line: the writer fails with them.
         */
        QString takeRefusedWrites();

      private:
        QString mDirectory;
        QString mStaging;
        QString mError;
        //! The staging folder, marked as the program's own and held while the group lives.
        std::unique_ptr<SkrOwnFolder> mFolder;
        //! The staging folder as a folder made for one write: GDAL writes in it only what the write made there (SkrLocalWrites).
        std::unique_ptr<SkrWriteLedger::MadeFolder> mMadeFolder;
    };
};

#endif // SKRREPLACINGFILE_H
