#ifndef SKRLOCALFILE_H
#define SKRLOCALFILE_H

#include "skerry_core_export.h"
#include "skrpictureplace.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

/**
 * Reads a local file as data: a picture, an SVG drawing, any file a project or a style
 * names for the program to read whole.
 *
 * Only regular files are read (and the toolkit's resources, ":/..."): a named pipe would
 * keep the reader waiting for a writer for ever, a device (/dev/zero, /dev/urandom) never
 * ends or is no data at all. The file is looked at first and then opened without
 * waiting; what the open descriptor turns out to be decides, so that a name swapped for
 * a pipe between the look and the open is refused too. A file larger than the bound given
 * (maxSize() by default) is not read.
 *
 * The toolkit's readers open files by themselves when they are handed a name, and so do
 * the SVG renderer for every "<image>" a drawing references and the style sheet an
 * "xml-stylesheet" instruction names, and the SVG image reader for the drawings inside
 * pictures: they are handed bytes instead. readSvg() resolves each picture an SVG drawing
 * references through this reader, where the drawing's SkrPicturePlace allows it, and writes
 * it into the drawing (a "data:" address); a reference that cannot be read so is left out,
 * and the drawing is drawn without it. Style sheet instructions are left out.
 *
 * The pictures readImage() and readSvg() read are read where a SkrPicturePlace allows (by
 * default anywhere: the user's choice); what an SVG drawing references, where
 * SkrPicturePlace::forReferencesIn() allows. A picture inside an SVG drawing (a file it
 * references or a "data:" address) is written into the drawing only when it holds at most
 * maxEmbeddedPictureSize() bytes and, by its header, at most maxEmbeddedPicturePixels()
 * pixels: the SVG renderer decodes each one whole every time it reads the drawing.
 *
 * Files that a data source leads to rather than names (a sidecar beside a data file: its
 * ".prj", the ".shx" and ".dbf" of a shapefile, a style beside it) are read through
 * openSidecar(), readSidecar() and readSidecarHead(): only where the place of the data source
 * being read on this thread allows, by the same rule as GDAL's reads for that source
 * (SkrSourceAccess::ConfinementScope puts it in force), and then as open() and read() read.
 * The program opens no such file otherwise.
 */
class SKERRY_CORE_EXPORT SkrLocalFile
{
  public:
    //! The largest file read, and the largest SVG drawing made with the pictures it references, in bytes.
    static qint64 maxSize() { return qint64( 256 ) * 1024 * 1024; }
    //! How deep SVG drawings that reference SVG drawings are followed; deeper ones are left out.
    static int maxSvgNesting() { return 8; }
    //! The most SVG drawings one drawing may hold inside it in all (the renderer draws each of them at every draw).
    static int maxNestedSvgDrawings() { return 32; }
    //! The largest picture (in bytes) an SVG drawing may hold or reference.
    static qint64 maxEmbeddedPictureSize() { return qint64( 16 ) * 1024 * 1024; }
    //! The most pixels a picture an SVG drawing holds or references may have.
    static qint64 maxEmbeddedPicturePixels() { return qint64( 4096 ) * 4096; }
    //! The largest sidecar readSidecar() reads by default, in bytes.
    static qint64 maxSidecarSize() { return qint64( 16 ) * 1024 * 1024; }

    /**
     * Reads all of the file \a path into \a data: true when it is a regular file (or a
     * resource) of at most \a maxSize bytes that could be read; false, with \a data empty
     * and the reason in \a error, otherwise.
     */
    static bool read( const QString &path, QByteArray &data, QString *error = nullptr, qint64 maxSize = SkrLocalFile::maxSize() );

    /**
     * Opens the file \a path for reading into \a file (which keeps \a path as its name): true
     * when it is a regular file (or a resource), looked at and opened as read() does; false,
     * with the reason in \a error, otherwise. How much of it is read is the caller's to bound.
     */
    static bool open( const QString &path, QFile &file, QString *error = nullptr );

    /**
     * Reads at most the first \a length bytes of the file \a path into \a head (all of a
     * shorter file), opened as open() does; \a size is set to the size of the whole file.
     */
    static bool readHead( const QString &path, qint64 length, QByteArray &head, QString *error = nullptr, qint64 *size = nullptr );

    /**
     * Whether a sidecar \a path may be read for the data source being read on this thread:
     * true with \a file set to the file to read (links resolved), false with the reason in
     * \a error (no data source is being read, or the file lies outside its place).
     */
    typedef bool ( *SidecarRule )( const QString &path, QString *file, QString *error );
    //! Sets the rule the sidecar reads keep to (the data sources' place rule sets itself before any source is read).
    static void setSidecarRule( SidecarRule rule );

    //! Opens the sidecar \a path: where the rule allows, the file it reaches as open() opens it.
    static bool openSidecar( const QString &path, QFile &file, QString *error = nullptr );
    //! Reads the sidecar \a path whole: where the rule allows, the file it reaches as read() reads it.
    static bool readSidecar( const QString &path, QByteArray &data, QString *error = nullptr, qint64 maxSize = SkrLocalFile::maxSidecarSize() );
    //! Reads the start of the sidecar \a path: where the rule allows, the file it reaches as readHead() reads it.
    static bool readSidecarHead( const QString &path, qint64 length, QByteArray &head, QString *error = nullptr, qint64 *size = nullptr );

    /**
     * The picture in \a data, of any format the toolkit reads, oriented as its metadata says
     * when \a autoTransform. An SVG drawing is drawn at its own size once it is made
     * self-contained (selfContainedSvg(), with no folder, in \a place). A null image, with
     * the reason in \a error, when there is none.
     */
    static QImage imageFromData( const QByteArray &data, QString *error = nullptr, bool autoTransform = false,
                                 const SkrPicturePlace &place = SkrPicturePlace() );

    /**
     * The picture in the file \a path, where \a place allows it (SkrPicturePlace::read()) and
     * imageFromData(), the references of an SVG drawing taken from the folder of the file read.
     */
    static QImage readImage( const QString &path, QString *error = nullptr, bool autoTransform = false,
                             const SkrPicturePlace &place = SkrPicturePlace() );

    //! Whether \a data is an SVG drawing (plain or compressed) by its contents, as the toolkit's image readers take it.
    static bool isSvg( const QByteArray &data );

    /**
     * The SVG drawing \a data as the SVG renderer may be given it: uncompressed, with
     * every picture its "<image>" elements reference written into it and without processing
     * instructions. References are taken as the SVG renderer takes them: relative ones from
     * \a folder (the folder of the file the drawing came from; without a folder they are
     * left out), absolute paths as they are; each is read where
     * \a place.forReferencesIn( \a folder ) allows (links resolved, so neither a link nor
     * "../" leads out), through read(), an SVG drawing in turn through this function (at most
     * maxSvgNesting() deep, maxNestedSvgDrawings() in all). A picture that cannot be read so is left out, the reason added to
     * \a skipped. An empty array, with the reason in \a error, when \a data is no XML
     * document or the drawing grows larger than maxSize().
     */
    static QByteArray selfContainedSvg( const QByteArray &data, const QString &folder, QString *error = nullptr, QStringList *skipped = nullptr,
                                        const SkrPicturePlace &place = SkrPicturePlace() );

    //! The SVG drawing in the file \a path, where \a place allows it: read() and selfContainedSvg() from the folder of the file read.
    static QByteArray readSvg( const QString &path, QString *error = nullptr, QStringList *skipped = nullptr,
                               const SkrPicturePlace &place = SkrPicturePlace() );
};

#endif // SKRLOCALFILE_H
