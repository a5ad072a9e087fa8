#ifndef SKRPICTUREPLACE_H
#define SKRPICTUREPLACE_H

#include "skerry_core_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * Where the pictures that something names may be read from: SVG drawings and pictures of
 * symbols, of composer items and annotations, the images of rich text, and what an SVG
 * drawing references inside itself.
 *
 * - Anywhere (the default place): what the user picked (a dialog, the command line, code),
 *   or what a file the user trusts names.
 * - Named by a file not trusted (a project, a style file): that file's folder and the
 *   folders below it, the SVG folders (the program's and the user's,
 *   SkrApplication::svgPaths()) and the toolkit's resources. The folder of the file as named
 *   and the folder of the file a link leads to both count.
 * - The pictures an SVG drawing references (forReferencesIn()): the place of the drawing
 *   when that is not anywhere; else the drawing's own folder and below, the SVG folders and
 *   the resources. A drawing the user picked does not let its references read elsewhere.
 * - Content from a server (resourcesOnly()): only the toolkit's resources.
 *
 * A name is judged by the file it reaches: links are resolved and "..", "." and repeated
 * separators taken out before the check, so neither a link nor "../" leads out. Only what
 * allows() lets through is read, and read() reads that very file. Resources (":/...",
 * "qrc:/...") are part of the program and always allowed.
 *
 * A picture refused because the file that named it is not trusted is one the user can let
 * in by trusting that file: takeFilesNeedingTrust() tells which files those were.
 */
class SKERRY_CORE_EXPORT SkrPicturePlace
{
  public:
    //! Anywhere: what the user picked, or what a file the user trusts names.
    SkrPicturePlace() = default;

    /**
     * The place of the pictures the file \a namingFile names, which the user has not trusted:
     * its folder and below, the SVG folders and the resources. Anywhere when \a namingFile is
     * empty (the user or a trusted file named them).
     */
    static SkrPicturePlace namedBy( const QString &namingFile );

    //! The place of pictures in content from a server: the toolkit's resources only.
    static SkrPicturePlace resourcesOnly();

    //! Whether the place is not anywhere.
    bool isConfined() const { return mConfined; }
    //! The file not trusted that named the pictures; empty when there is none.
    QString namingFile() const { return mNamingFile; }
    //! The folders of the place (canonical), below which files may be read.
    QStringList folders() const { return mFolders; }

    /**
     * The place of the pictures that an SVG drawing in \a folder references: this place when
     * it is confined; else \a folder and below, the SVG folders and the resources.
     */
    SkrPicturePlace forReferencesIn( const QString &folder ) const;

    /**
     * Whether the picture \a path may be read from this place. \a canonical is set to the file
     * to read (links resolved; the name itself for a resource). False, with the reason in
     * \a error, for a name that reaches no file or a file outside the place; when the place's
     * file not trusted is the reason, that file is noted for takeFilesNeedingTrust().
     */
    bool allows( const QString &path, QString *canonical = nullptr, QString *error = nullptr ) const;

    /**
     * Reads the picture \a path when allows() lets it (the file it reaches, through
     * SkrLocalFile::read(): only a regular file of at most \a maxSize bytes, or a resource).
     * False, with \a data empty and the reason in \a error, otherwise.
     */
    bool read( const QString &path, QByteArray &data, QString *error = nullptr, qint64 maxSize = -1 ) const;

    /**
     * The files not trusted whose pictures were refused since the last call, first refused
     * first: trusting them lets those pictures in.
     */
    static QStringList takeFilesNeedingTrust();

    /**
     * How many pictures this thread has had refused so far because the file not trusted that
     * named them is not trusted: compared before and after reading a project, it tells
     * whether pictures of it wait for its trust (refusedSince()).
     */
    static int refusalCount();
    /**
     * The pictures (as named) refused on this thread for want of a trust since refusalCount()
     * was \a count, each once, first refused first; the latest few only.
     */
    static QStringList refusedSince( int count );

    bool operator==( const SkrPicturePlace &other ) const;
    bool operator!=( const SkrPicturePlace &other ) const { return !( *this == other ); }

  private:
    //! Whether the canonical \a path lies in one of the folders of the place.
    bool contains( const QString &path ) const;

    bool mConfined = false;
    bool mResourcesOnly = false;
    QString mNamingFile;
    QStringList mFolders;
};

#endif // SKRPICTUREPLACE_H
