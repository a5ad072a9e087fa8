#ifndef SKRPYTHONRUNNERIMPL_H
#define SKRPYTHONRUNNERIMPL_H

#include "skrpythonrunner.h"

#include <QSet>

/**
 * The core library's Python runner in the application: the road of a project's own Python
 * code (feature-form scripts, Python actions) into the interpreter.
 *
 * That code runs only when the user trusts the current project (SkrProjectTrust); until
 * then it is skipped, the message log says so once per project, and a bar over the map
 * canvas offers to trust the project. The application's Python support library is loaded,
 * and the interpreter started, by the first code that may run.
 */
class SkrPythonRunnerImpl : public SkrPythonRunner
{
  protected:
    //! Runs \a command through the application's support object; false without Python, for an untrusted project or on error.
    bool runCommand( QString command, QString messageOnError = QString() ) override;
    //! As runCommand(), for code that came with \a codeSources: each must be trusted (the project for an empty one).
    bool runCommandFrom( const QStringList &codeSources, const QString &command, const QString &messageOnError ) override;

  public:
    /**
     * Offers the user to trust \a file (a project or a style file; empty: the current
     * project), whose code was skipped: the bar over the map canvas. Also for code that is
     * not Python (the commands of actions), with or without Python support.
     */
    static void offerTrust( const QString &file );

  private:
    //! Tells the user that the Python code of \a projectFile was skipped.
    void reportUntrusted( const QString &projectFile );

    //! Projects whose skipped code the log has told of already.
    QSet<QString> mReported;
};

#endif
