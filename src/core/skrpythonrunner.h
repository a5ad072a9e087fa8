#ifndef SKRPYTHONRUNNER_H
#define SKRPYTHONRUNNER_H

#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * Runs Python statements for the core library and the application (feature-form init
 * code, the project directory on the Python search path) without linking against
 * Python: the application installs a runner with setInstance() once Python support has
 * loaded. Without a runner nothing is run and run() returns false.
 *
 * Runners are used from the GUI thread.
 */
class SKERRY_CORE_EXPORT SkrPythonRunner
{
  public:
    //! Whether a runner is installed.
    static bool isValid();

    /**
     * Runs \a command in the interpreter's main namespace through the installed runner;
     * \a messageOnError is shown when the statement fails. Returns false when there is no
     * runner or the statement failed.
     */
    static bool run( const QString &command, const QString &messageOnError = QString() );

    /**
     * Runs \a command, which came with the files \a codeSources (a layer's style file or the
     * project that holds it, and the files its code came from before; empty for the
     * project's own code or the user's, see SkrMapLayer::codeSources()), as run() does. The
     * runner runs it only while every one of them is trusted.
     */
    static bool runFrom( const QStringList &codeSources, const QString &command, const QString &messageOnError = QString() );

    //! Tells whether the user trusts the Python code of \a file (a project or a style file).
    typedef bool ( *TrustCheck )( const QString &file );
    //! Installs \a check (null removes it), which isTrusted() asks.
    static void setTrustCheck( TrustCheck check );
    /**
     * Whether \a file is trusted: its code, and what else it names that waits for the
     * user's trust. The installed check decides; without one, the user's record of trusted
     * files (SkrProjectTrust) does for a file named, and an empty name is not trusted.
     */
    static bool isTrusted( const QString &file );

    /**
     * Whether code that came with \a codeSources (see runFrom()) may run, Python or not (the
     * commands of actions need the same trust as Python code): every file is trusted. An
     * empty entry, or an empty list, stands for the project's own code or the user's: the
     * installed check judges it (as the current project); without one it is the user's own
     * (a script's) and runs. The first entry that is not trusted goes to \a untrusted.
     */
    static bool isTrustedCode( const QStringList &codeSources, QString *untrusted = nullptr );

    //! Tells the user that code that came with \a file (empty: the current project) was not run: the file is not trusted.
    typedef void ( *UntrustedNotice )( const QString &file );
    //! Installs \a notice (null removes it), which noticeUntrusted() calls.
    static void setUntrustedNotice( UntrustedNotice notice );
    //! Tells the user, through the installed notice, that code that came with \a file was not run; nothing without one.
    static void noticeUntrusted( const QString &file );

    //! Installs \a runner, taking ownership; the previous runner is deleted. Null removes it.
    static void setInstance( SkrPythonRunner *runner );

    /**
     * Whether \a name is a Python name that may be called from generated code: identifiers
     * (ASCII letters, digits and "_", not starting with a digit) joined by single dots,
     * for example "module.function". Anything else (blanks, brackets, quotes, operators)
     * could make the call run other code and is refused by the callers.
     */
    static bool isDottedName( const QString &name );

  protected:
    SkrPythonRunner() = default;
    virtual ~SkrPythonRunner() = default;

    //! Runs one statement; true when it succeeded.
    virtual bool runCommand( QString command, QString messageOnError = QString() ) = 0;
    //! Runs one statement that came with \a codeSources (see runFrom()); runCommand() in the base.
    virtual bool runCommandFrom( const QStringList &codeSources, const QString &command, const QString &messageOnError );

  private:
    SkrPythonRunner( const SkrPythonRunner & ) = delete;
    SkrPythonRunner &operator=( const SkrPythonRunner & ) = delete;

    //! Deletes the installed runner at exit.
    struct Holder
    {
      SkrPythonRunner *runner = nullptr;
      ~Holder();
    };
    static Holder &holder();
};

#endif
