#ifndef SKRREPLACINGFILE_H
#define SKRREPLACINGFILE_H

#include "skerry_core_export.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

/**
 * Writes a file whole under its name, for files the program can make again (map images,
 * the first copy of a database).
 *
 * The content goes to a temporary file beside the target that then takes the target's
 * name, so that nobody reads a half-written file and a failure leaves an earlier file as
 * it was. Unlike QSaveFile, the call does not wait for the disk to store the content (no
 * sync), which on a busy or networked disk can take longer than making the file. Project
 * and style files, which the user made, are saved with QSaveFile.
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

    /**
     * Writes \a data as \a fileName. False, with \a error set when given, on failure; a
     * name that stands for no file (a folder, a device, a pipe, a loop of links) is refused.
     */
    static bool write( const QString &fileName, const QByteArray &data, QString *error = nullptr, Link link = WriteThroughLink );

    /**
     * Writes \a fileName from what \a fill writes into the open device it is handed (the
     * temporary file), for content made while it is written (a PDF, an SVG). \a fill returns
     * false, with its message set, when it fails; then, as on any failure, no file is left
     * and an earlier file under the name stays as it was. Names that stand for no file are
     * refused before \a fill runs.
     */
    static bool write( const QString &fileName, const std::function<bool( QIODevice &device, QString *error )> &fill,
                       QString *error = nullptr, Link link = WriteThroughLink );

    //! Copies the file \a source to \a target, through a link under that name. False, with \a error set when given, on failure.
    static bool copy( const QString &source, const QString &target, QString *error = nullptr );
};

#endif // SKRREPLACINGFILE_H
