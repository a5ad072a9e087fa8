#ifndef SKRRUNPROCESS_H
#define SKRRUNPROCESS_H

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

class SkrMessageOutput;

/**
 * Starts a program for an attribute action, never through a shell.
 *
 * Without capture the program is started detached and the object goes away by itself.
 * With capture the program's standard output and error are shown, as they come, in a
 * message output (SkrMessageOutput) titled with the command line; the object lives until
 * the program has ended and the output has been closed. Closing the output stops a
 * program that still runs. Console outputs show the whole output when the program ends.
 */
class SKERRY_CORE_EXPORT SkrRunProcess : public QObject
{
    Q_OBJECT

  public:
    /**
     * Starts the command line \a action: its first word is the program, the others its
     * arguments (split as SkrAttributeAction::splitCommand() does). Null, after a message
     * in the log, when the command cannot be split or started.
     */
    static SkrRunProcess *create( const QString &action, bool capture );

    //! Starts \a program with \a arguments. Null, after a message in the log, when it cannot start.
    static SkrRunProcess *create( const QString &program, const QStringList &arguments, bool capture );

    ~SkrRunProcess() override;

  public slots:
    //! Appends what the program wrote to its standard output to the output.
    void stdoutAvailable();
    //! Appends what the program wrote to its standard error to the output, in red.
    void stderrAvailable();
    //! The program failed to start or crashed.
    void processError( QProcess::ProcessError error );
    //! The program ended; the object goes once the output is closed.
    void processExit( int exitCode, QProcess::ExitStatus exitStatus );
    //! The output was closed: the object goes, stopping the program when it still runs.
    void dialogGone();

  private:
    SkrRunProcess( const QString &program, const QStringList &arguments, bool capture );
    //! Whether the program was started.
    bool started() const { return mStarted; }

    QString mCommandText;
    QProcess *mProcess = nullptr;
    SkrMessageOutput *mOutput = nullptr;
    bool mStarted = false;
    bool mOutputGone = false;
    bool mProcessGone = false;
};

#endif // SKRRUNPROCESS_H
