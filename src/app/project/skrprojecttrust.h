#ifndef SKRPROJECTTRUST_H
#define SKRPROJECTTRUST_H

#include <QString>
#include <QStringList>

/**
 * Which files the user trusts to run their own Python code (feature-form scripts and
 * Python actions): projects, and the style files that bring code with a layer. A file can
 * come from anywhere; its Python runs only once the user has said so, and that answer is
 * remembered for the file's canonical path and its content (a digest): a second name of
 * the same file shares it, while a copy elsewhere, or other content written over the
 * trusted file, asks again.
 *
 * A project that has no file yet is the user's own work and counts as trusted.
 */
class SkrProjectTrust
{
  public:
    //! Whether the Python code of the project \a projectFile may run.
    static bool isTrusted( const QString &projectFile );
    //! Remembers (or forgets) that the user trusts \a projectFile; false when the file does not exist.
    static bool setTrusted( const QString &projectFile, bool trusted );
    //! The canonical paths of the trusted projects.
    static QStringList trustedProjects();
    //! The settings key of the list of trusted projects.
    static QString settingsKey();
};

#endif
