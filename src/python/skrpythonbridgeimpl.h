#ifndef SKRPYTHONBRIDGEIMPL_H
#define SKRPYTHONBRIDGEIMPL_H

#include "skrpythonlock.h"
#include "skrpythonbridge.h"

class SkrPythonSignalRelay;

/**
 * The Python support object: embeds the CPython interpreter and drives the Python side
 * (the module skerry.utils) for the application.
 *
 * The interpreter starts once per process, in initialise(), and stays until the process
 * ends (an interpreter that has imported the toolkit's bindings cannot be finalised and
 * started again). Between calls the interpreter lock is free, so that other threads (the
 * canvas draws on its own) can run Python code; every operation takes it for its run.
 *
 * The interpreter is Debian's Python 3 with its toolkit bindings; the package "skerry" is
 * found in the "python" folder of the installation prefix. Python plugins are looked for
 * in the installation's read-only folder (package data, "python/plugins") and in the
 * user's folder (settings directory, "python/plugins"); a package name found in both is
 * taken from the installation's folder.
 */
class SkrPythonBridgeImpl : public SkrPythonBridge
{
  public:
    SkrPythonBridgeImpl();
    ~SkrPythonBridgeImpl() override;

    bool pythonEnabled() override;
    void initialise( SkerryInterface *iface ) override;
    void exitPython() override;
    bool runCode( const QString &command, const QString &messageOnError = QString(), bool single = false ) override;
    bool runCodeUnchecked( const QString &command, bool single = false ) override;
    bool evaluate( const QString &command, QString &result ) override;
    void lastError( QString &className, QString &text ) override;
    QStringList availablePlugins() override;
    bool pluginIsLoaded( const QString &packageName ) override;
    QStringList activePlugins() override;
    bool importPlugin( const QString &packageName ) override;
    bool activatePlugin( const QString &packageName ) override;
    QString pluginMetadata( const QString &packageName, const QString &key ) override;
    bool pluginUnloadable( const QString &packageName ) override;
    bool deactivatePlugin( const QString &packageName ) override;
    bool isSystemPlugin( const QString &packageName ) override;

    //! The installation's read-only plugin folder.
    static QString systemPluginPath();
    //! The user's plugin folder.
    static QString userPluginPath();

  private:
    SkrPythonBridgeImpl( const SkrPythonBridgeImpl & ) = delete;
    SkrPythonBridgeImpl &operator=( const SkrPythonBridgeImpl & ) = delete;

    //! Starts the interpreter when this process has none yet; false when it cannot start.
    bool startInterpreter();
    //! Imports skerry.utils and prepares the main namespace; false on failure (error recorded).
    bool setUpSkerryPackage( SkerryInterface *iface );
    //! Relays the interface's signals to its Python object.
    void relaySignals( SkerryInterface *iface );

    /**
     * Takes the pending Python error (if any) into the last error; true when there was one.
     * Needs the interpreter lock.
     */
    bool takeError();
    //! Logs the last error with \a message in front of it.
    void reportError( const QString &message, bool showToUser );

    /**
     * Calls the function \a function of skerry.utils with the package name (and \a key when
     * not null); a new reference, or null with the error recorded. Needs the lock.
     */
    PyObject *callUtils( const char *function, const QString &packageName, const QString *key = nullptr );
    //! callUtils() whose result is read as a truth value; false on error.
    bool callUtilsBool( const char *function, const QString &packageName, bool reportFailure );
    //! The list of strings in the attribute \a name of skerry.utils, or of the result of calling it.
    QStringList utilsStringList( const char *name, bool call );

    bool mEnabled = false;
    PyObject *mUtils = nullptr;
    QString mErrorClass;
    QString mErrorText;
    //! Passes the interface's signals to Python; deleted with the object.
    SkrPythonSignalRelay *mRelay = nullptr;
};

#endif
