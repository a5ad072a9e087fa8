#ifndef SKROWNFOLDER_H
#define SKROWNFOLDER_H

#include "skerry_core_export.h"

#include <QString>
#include <QStringList>

#include <functional>

/**
 * A folder the program makes beside data for its own use (the journal of a commit, the new
 * files of a write before they take their names), which it can later prove to be its own,
 * and which it removes by descriptor, entry by entry, never following a link.
 *
 * As it is made, the folder gets a mark (".skerry-mark"): random bytes and a code
 * (HMAC-SHA-256, with the user's key, SkrUserKey) of the folder's path, its identity on the
 * disk (device and inode), the user and what the folder is for. The maker holds a lock on the
 * mark for as long as it uses the folder. A folder found later (a program stopped while it
 * wrote) is the program's own only when it is a folder of the user's that nobody else may
 * write, its mark is a file of the user's whose code holds for this path, this folder and this
 * purpose, and nobody holds the mark: a folder renamed into the place (the user's own, another
 * of the program's), one planted, one whose maker still runs, is none of the program's
 * business, and nothing in it is removed.
 *
 * Removal goes through the folder's descriptor: each entry is removed relative to it (a
 * symbolic link as a link; a folder entered without following links, on the same disk), and
 * the folder goes last, when it is empty and still the folder that was made or found.
 */
class SKERRY_CORE_EXPORT SkrOwnFolder
{
  public:
    //! What a folder found beside data is.
    enum Claim
    {
      //! The program's own for the purpose, and nobody uses it: held now.
      Own,
      //! The program's own, and its maker (or another finder) still holds it.
      InUse,
      //! Not a folder the program can prove it made for the purpose (or nothing is there).
      NotOwn,
    };

    SkrOwnFolder() = default;
    //! Lets go of the folder (it stays where it is).
    ~SkrOwnFolder();
    SkrOwnFolder( const SkrOwnFolder & ) = delete;
    SkrOwnFolder &operator=( const SkrOwnFolder & ) = delete;

    /**
     * Makes the folder \a path (readable by the user alone) for \a purpose, marks it and
     * holds it. False with errno set (EEXIST when something stands under the name) and the
     * reason in \a error. Where the user's key cannot be had, the folder is made unmarked:
     * this object still removes it, but nothing later will.
     */
    bool make( const QString &path, const QString &purpose, QString *error = nullptr );

    //! Takes hold of the folder \a path found beside data when it is the program's own for \a purpose (see the class).
    Claim claim( const QString &path, const QString &purpose );

    /**
     * Holds the folder \a path that the program made itself inside a folder of its own (the
     * new folder of a data set, written in a staging folder), to remove it by descriptor
     * wherever it is moved to (moved()). False when it cannot be opened.
     */
    bool holdMade( const QString &path );
    //! The folder held was renamed to \a path.
    void moved( const QString &path );

    //! Whether a folder is held (made or claimed, and not removed).
    bool isHeld() const { return mDirFd >= 0; }
    //! The folder held; empty when none.
    QString path() const { return mPath; }

    /**
     * Removes everything in the folder held, then the folder: everything the folder holds
     * is the program's (nobody else may write in it). What could not go is named in \a left.
     * False when something stays.
     */
    bool remove( QStringList *left = nullptr );

    /**
     * Removes, of the entries of the folder held, those \a own accepts (their name, and
     * whether they are plain files of the user's; links, folders and others are not), and the
     * mark; then the folder, should it be empty. What stays is named in \a left (paths).
     * False when something stays.
     */
    bool removeEntries( const std::function<bool( const QString &name, bool plainFile )> &own, QStringList *left = nullptr );

    //! Lets go of the folder held without removing it.
    void release();

    /**
     * Removes the folders in \a directory whose names start with \a prefix that are the
     * program's own for \a purpose and that nobody holds: what writes stopped part way left.
     */
    static void sweep( const QString &directory, const QString &prefix, const QString &purpose );

    //! The name of the mark in a folder of the program's own.
    static QString markName();

    /**
     * Takes, without waiting, the lock of the open file description \a fd (opened to be
     * written): the lock the program holds its own folders' marks and its journals with while it
     * uses them. False when another holds it (in this process too).
     */
    static bool lock( int fd );

    /**
     * The names in the folder open as \a dirFd (read from its start; nothing else may read the
     * folder through that descriptor meanwhile) that begin with \a prefix, but "." and "..".
     */
    static QList<QByteArray> namesIn( int dirFd, const QByteArray &prefix = QByteArray() );

  private:
    bool removeWith( const std::function<bool( const QString &name, bool plainFile )> *own, QStringList *left );

    QString mPath;
    int mDirFd = -1;
    int mMarkFd = -1;
    unsigned long long mDevice = 0;
    unsigned long long mInode = 0;
};

#endif // SKROWNFOLDER_H
