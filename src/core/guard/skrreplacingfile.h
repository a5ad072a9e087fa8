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

    //! Copies the file \a source to \a target, through a link under that name. False, with \a error set when given, on failure.
    static bool copy( const QString &source, const QString &target, QString *error = nullptr );
};

#endif // SKRREPLACINGFILE_H
