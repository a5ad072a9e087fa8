#ifndef SKRPROJECTTRUST_H
#define SKRPROJECTTRUST_H

#include "skerry_core_export.h"

#include <QString>
#include <QStringList>

/**
 * Which files the user trusts: projects, and the style files that bring code with a layer.
 * A file can come from anywhere; what it could make the program do beyond showing its data
 * (its Python code and the commands of its actions, formats off the list, databases it
 * reaches through the user's credentials, pictures outside its folder) waits until the user
 * has said so, and that answer is remembered for the file's canonical path and its content
 * (a digest): a second name of the same file shares it, while a copy elsewhere, or other
 * content written over the trusted file, asks again.
 *
 * There is one record for every way the program runs: the window's trust bar, the snapshot
 * mode's "--trust" and Python code (SkrProject::setTrusted(), or this class) write the same
 * entries of the program's settings (organisation "Skerry", application "SKERRY", whatever
 * names the running application gives itself), and each of them honours what another wrote.
 *
 * A project that has no file yet is the user's own work and counts as trusted.
 */
class SKERRY_CORE_EXPORT SkrProjectTrust
{
  public:
    //! Whether the user trusts the file \a projectFile (a project or a style file) as its content is now.
    static bool isTrusted( const QString &projectFile );
    //! Remembers (or forgets) that the user trusts \a projectFile with its present content; false when the file is no regular file that can be read.
    static bool setTrusted( const QString &projectFile, bool trusted );
    //! The canonical paths of the trusted files.
    static QStringList trustedProjects();
    //! The settings key of the list of trusted files.
    static QString settingsKey();
};

#endif
