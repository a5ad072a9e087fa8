#ifndef SKRPYTHONBRIDGE_H
#define SKRPYTHONBRIDGE_H

#include <QString>
#include <QStringList>

class SkerryInterface;

/**
 * The Python support object: the application's only road into the embedded Python
 * interpreter. The support library skerrypython, loaded at run time, returns it from its
 * exported C function "instance"; the application owns it and deletes it through the
 * virtual destructor.
 *
 * Nothing in the application links against Python: it uses this class through its
 * virtual functions only. Their order is the binary interface between the application
 * and the library: never reorder or remove one; new operations go at the end.
 *
 * Package names are plain identifiers (letters, digits and "_", not starting with a
 * digit); the operations refuse any other name.
 */
class SkrPythonBridge
{
  public:
    virtual ~SkrPythonBridge() = default;

    //! Whether the interpreter runs and the skerry package was imported; false: no Python at all.
    virtual bool pythonEnabled() = 0;

    //! Starts the interpreter and hands the plugin interface to Python; called once, right after "instance".
    virtual void initialise( SkerryInterface *interface ) = 0;

    //! Stops the plugins; the interpreter stays for the rest of the process.
    virtual void exitPython() = 0;

    /**
     * Runs \a command in the interpreter's main namespace (as an interactive statement
     * when \a single). On failure the error is logged and shown with \a messageOnError
     * in front of it, and false is returned.
     */
    virtual bool runCode( const QString &command, const QString &messageOnError = QString(), bool single = false ) = 0;

    /**
     * Runs \a command like runCode() but reports nothing: on failure false is returned and
     * lastError() tells what went wrong.
     */
    virtual bool runCodeUnchecked( const QString &command, bool single = false ) = 0;

    //! Evaluates the expression \a command; \a result gets the value as text (for example "True").
    virtual bool evaluate( const QString &command, QString &result ) = 0;

    //! The class name and the text (with the traceback) of the last failure.
    virtual void lastError( QString &className, QString &text ) = 0;

    //! Packages found in the plugin folders, in the order to restore and list them.
    virtual QStringList availablePlugins() = 0;

    //! Whether the package's plugin is running (activated and not deactivated since).
    virtual bool pluginIsLoaded( const QString &packageName ) = 0;

    //! Packages whose plugins are running.
    virtual QStringList activePlugins() = 0;

    //! Imports the package (runs its code); false when it cannot be imported.
    virtual bool importPlugin( const QString &packageName ) = 0;

    //! Creates the plugin object and lets it build its user interface; false when that failed.
    virtual bool activatePlugin( const QString &packageName ) = 0;

    /**
     * The metadata value \a key ("name", "description", "category", "version", "icon",
     * "skerryMinimumVersion") of the package, read from the "metadata.txt" beside its
     * code when there is one; "__error__" when the value cannot be read.
     */
    virtual QString pluginMetadata( const QString &packageName, const QString &key ) = 0;

    //! Whether the running plugin can be stopped.
    virtual bool pluginUnloadable( const QString &packageName ) = 0;

    //! Lets the plugin remove its user interface and forgets it.
    virtual bool deactivatePlugin( const QString &packageName ) = 0;

    //! Whether the package is taken from the installation's read-only plugin folder.
    virtual bool isSystemPlugin( const QString &packageName ) = 0;

    //! Whether \a name can be a package name (an identifier of letters, digits and "_").
    static bool isValidPackageName( const QString &name )
    {
      if ( name.isEmpty() || name.size() > 255 )
        return false;
      for ( int i = 0; i < name.size(); ++i )
      {
        const QChar c = name.at( i );
        const bool letter = ( c >= QLatin1Char( 'a' ) && c <= QLatin1Char( 'z' ) ) || ( c >= QLatin1Char( 'A' ) && c <= QLatin1Char( 'Z' ) ) || c == QLatin1Char( '_' );
        const bool digit = c >= QLatin1Char( '0' ) && c <= QLatin1Char( '9' );
        if ( !letter && !( digit && i > 0 ) )
          return false;
      }
      return true;
    }
};

//! Signature of the "instance" function that skerrypython exports.
typedef SkrPythonBridge *skr_python_instance_t();

#endif
