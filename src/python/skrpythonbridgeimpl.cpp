/*
 * Embeds CPython and turns each bridge operation into a call of the module skerry.utils or into
 * code run in "__main__". initialise() starts the interpreter, imports the package, hands over the
 * interface and sets mEnabled only when all of that worked; the other operations that reach Python
 * test mEnabled first, then take the interpreter lock. takeError() moves a Python exception into
 * mErrorClass and mErrorText, which reportError() logs and lastError() hands out. The plugin
 * operations are thin calls of callUtilsBool(), callUtils() and utilsStringList(), which convert
 * the results and release the references.
 */
#include "skrpythonbridgeimpl.h"

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrmessageoutput.h"
#include "skrpythonappmodule.h"
#include "skrpythonsignalrelay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace
{
  // The str() of the object, or an empty string for null or when the conversion fails. The caller
  // keeps its reference and must hold the interpreter lock. Errors are cleared here, so none is
  // pending for the caller's next Python call.
  QString pythonText( PyObject *object )
  {
    if ( !object )
      return QString();
    PyObject *text = PyObject_Str( object );
    if ( !text )
    {
      PyErr_Clear();
      return QString();
    }
    const char *utf8 = PyUnicode_AsUTF8( text );
    // The bytes belong to the text object, so they are copied before it is released. The pointer
    // is null for text that has no UTF-8 form, such as a lone surrogate.
    const QString result = utf8 ? QString::fromUtf8( utf8 ) : QString();
    if ( !utf8 )
      PyErr_Clear();
    Py_DECREF( text );
    return result;
  }

  QString bridgeTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPythonBridge", text );
  }

  //! The folder that holds the package "skerry" (empty when there is none).
  QString skerryPackageParent()
  {
    const QStringList candidates
    {
      SkrApplication::prefixPath() + QStringLiteral( "/python" ),
      SkrApplication::pkgDataPath() + QStringLiteral( "/python" ),
    };
    // The first folder with a "skerry/__init__.py" wins, so the prefix goes before the package
    // data.
    for ( const QString &candidate : candidates )
    {
      if ( QFile::exists( candidate + QStringLiteral( "/skerry/__init__.py" ) ) )
        return QDir::cleanPath( candidate );
    }
    return QString();
  }

  const char *const METADATA_ERROR = "__error__";
}

SkrPythonBridgeImpl::SkrPythonBridgeImpl() = default;

SkrPythonBridgeImpl::~SkrPythonBridgeImpl()
{
  // The relay's function captures this object, so the relay goes first: no signal can then reach a
  // half-destroyed bridge.
  delete mRelay;
  mRelay = nullptr;
  if ( !mEnabled )
    return;
  // the interpreter stays: Python objects that keep the interface find it gone
  SkrPythonAppModule::setInterface( nullptr );
  SkrPythonLock lock;
  Py_XDECREF( mUtils );
  mUtils = nullptr;
}

QString SkrPythonBridgeImpl::systemPluginPath()
{
  return QDir::cleanPath( SkrApplication::pkgDataPath() + QStringLiteral( "/python/plugins" ) );
}

QString SkrPythonBridgeImpl::userPluginPath()
{
  return QDir::cleanPath( SkrApplication::skerrySettingsDirPath() + QStringLiteral( "/python/plugins" ) );
}

bool SkrPythonBridgeImpl::pythonEnabled()
{
  return mEnabled;
}

bool SkrPythonBridgeImpl::startInterpreter()
{
  if ( Py_IsInitialized() )
    return true;

  SkrPythonAppModule::registerBuiltin();

  PyConfig config;
  PyConfig_InitPythonConfig( &config );
  // the application handles its own signals and has no Python command line
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  // the interpreter the toolkit bindings are built for, whatever "python3" the PATH finds first
  PyStatus status = PyConfig_SetBytesString( &config, &config.program_name, SKERRY_PYTHON_EXECUTABLE );
  // Each step runs only while the status is good, so the first failure reaches the single check
  // after the configuration is cleared.
  if ( !PyStatus_Exception( status ) )
  {
    // Python code finds sys.argv as ["skerry"].
    char program[] = "skerry";
    char *argv[] = { program };
    status = PyConfig_SetBytesArgv( &config, 1, argv );
  }
  if ( !PyStatus_Exception( status ) )
    status = Py_InitializeFromConfig( &config );
  // Needed on success and on failure alike, because the configuration owns the strings set above.
  PyConfig_Clear( &config );
  if ( PyStatus_Exception( status ) )
  {
    mErrorClass = QStringLiteral( "PyStatus" );
    mErrorText = QString::fromUtf8( status.err_msg ? status.err_msg : "the interpreter did not start" );
    SkrMessageLog::logMessage( bridgeTr( "The Python interpreter could not be started: %1" ).arg( mErrorText ), QStringLiteral( "Python error" ), SkrMessageLog::CRITICAL );
    return false;
  }
  // the lock is free between operations
  PyEval_SaveThread();
  return true;
}

// The order matters: the search path comes before the import, and the interface before the calls
// into skerry.utils. A failure at any step stops the rest, and mEnabled stays false because
// initialise() sets it only after success.
bool SkrPythonBridgeImpl::setUpSkerryPackage( SkerryInterface *iface )
{
  SkrPythonLock lock;

  const QString packageParent = skerryPackageParent();
  if ( packageParent.isEmpty() )
  {
    mErrorClass = QStringLiteral( "ImportError" );
    mErrorText = bridgeTr( "The Python package skerry was not found below %1" ).arg( SkrApplication::prefixPath() );
    return false;
  }
  // behind the standard library: the folder holds the package skerry only
  PyObject *path = PySys_GetObject( "path" ); // borrowed
  PyObject *entry = PyUnicode_FromString( packageParent.toUtf8().constData() );
  if ( !path || !entry )
  {
    Py_XDECREF( entry );
    takeError();
    return false;
  }
  // The answer is 1, 0 or -1. An entry already present is not added twice; -1 leaves an exception
  // pending, which the check below catches together with a failed append.
  const int known = PySequence_Contains( path, entry );
  if ( known == 0 )
    PyList_Append( path, entry );
  Py_DECREF( entry );
  if ( PyErr_Occurred() )
  {
    takeError();
    return false;
  }

  mUtils = PyImport_ImportModule( "skerry.utils" );
  if ( !mUtils )
  {
    takeError();
    return false;
  }

  // Set before the calls below, since the functions of "_skerryapp" do nothing while the interface
  // is null.
  SkrPythonAppModule::setInterface( iface );
  const QByteArray systemPath = systemPluginPath().toUtf8();
  const QByteArray userPath = userPluginPath().toUtf8();
  // one step after the other: none runs with an error pending
  PyObject *result = PyObject_CallMethod( mUtils, "installErrorHook", nullptr );
  if ( result )
  {
    Py_DECREF( result );
    result = PyObject_CallMethod( mUtils, "setPluginPaths", "ss", systemPath.constData(), userPath.constData() );
  }
  if ( result )
  {
    Py_DECREF( result );
    result = PyObject_CallMethod( mUtils, "initInterface", nullptr );
  }
  if ( result )
  {
    Py_DECREF( result );
    result = PyObject_CallMethod( mUtils, "setupMainNamespace", nullptr );
  }
  // Null means that one of the four calls raised and the later ones were skipped; its exception is
  // still pending for takeError().
  const bool ok = result;
  Py_XDECREF( result );
  if ( !ok )
    takeError();
  return ok;
}

// The function given to the relay runs inside the emission of the signal and takes the lock
// itself. A Python error ends here: it is logged without a message box and does not reach the
// emitter.
void SkrPythonBridgeImpl::relaySignals( SkerryInterface *iface )
{
  mRelay = new SkrPythonSignalRelay( iface, [this]( const char *signal, const void *object, const QString &text )
  {
    if ( !mEnabled || !mUtils )
      return;
    SkrPythonLock lock;
    // "N" gives the new integer reference away to the call, so it must not be released here. A
    // null object arrives as 0: projectRead becomes _relaySignal("projectRead", 0, "").
    PyObject *result = PyObject_CallMethod( mUtils, "_relaySignal", "sNs", signal,
                                            PyLong_FromVoidPtr( const_cast<void *>( object ) ), text.toUtf8().constData() );
    if ( !result )
    {
      takeError();
      reportError( bridgeTr( "Error in a Python receiver of the signal %1" ).arg( QString::fromLatin1( signal ) ), false );
    }
    Py_XDECREF( result );
  } );
}

void SkrPythonBridgeImpl::initialise( SkerryInterface *iface )
{
  if ( mEnabled )
    return;
  if ( !startInterpreter() )
    return;
  if ( !setUpSkerryPackage( iface ) )
  {
    SkrMessageLog::logMessage( bridgeTr( "Python support is off: the package skerry could not be set up.\n%1: %2" ).arg( mErrorClass, mErrorText ),
                               QStringLiteral( "Python error" ), SkrMessageLog::CRITICAL );
    // The set-up may have failed after the interface was handed over, so it is withdrawn again.
    SkrPythonAppModule::setInterface( nullptr );
    return;
  }
  // Set before the relay is made, because the relay's function drops signals while this is false.
  mEnabled = true;
  relaySignals( iface );
}

// Only the plugins are stopped: mEnabled, the relay and the interface stay in place until the
// destructor runs.
void SkrPythonBridgeImpl::exitPython()
{
  if ( !mEnabled )
    return;
  SkrPythonLock lock;
  PyObject *result = PyObject_CallMethod( mUtils, "unloadAllPlugins", nullptr );
  if ( !result )
  {
    takeError();
    reportError( bridgeTr( "Error while stopping the Python plugins" ), false );
  }
  Py_XDECREF( result );
}

// For "1/0" the class becomes "ZeroDivisionError" and the text the full traceback, ending in
// "ZeroDivisionError: division by zero". With no exception pending the last error stays as it was.
bool SkrPythonBridgeImpl::takeError()
{
  PyObject *type = nullptr;
  PyObject *value = nullptr;
  PyObject *traceback = nullptr;
  // Clears the pending exception and passes three references to this method, which releases them
  // at the end; value and traceback can be null.
  PyErr_Fetch( &type, &value, &traceback );
  if ( !type )
    return false;
  // A fetched value need not be an exception object yet; normalizing makes it one, which
  // format_exception needs. The traceback is not attached by that and is set separately.
  PyErr_NormalizeException( &type, &value, &traceback );
  if ( value && traceback )
    PyException_SetTraceback( value, traceback );

  PyObject *name = PyObject_GetAttrString( type, "__name__" );
  mErrorClass = name ? pythonText( name ) : QStringLiteral( "Exception" );
  Py_XDECREF( name );
  PyErr_Clear();

  // the whole report, as the interpreter would print it
  mErrorText.clear();
  PyObject *module = PyImport_ImportModule( "traceback" );
  PyObject *lines = module ? PyObject_CallMethod( module, "format_exception", "OOO", type, value ? value : Py_None,
                             traceback ? traceback : Py_None ) : nullptr;
  // The list holds pieces that bring their own line ends, so they are joined with nothing between
  // them.
  if ( lines )
  {
    PyObject *empty = PyUnicode_FromString( "" );
    PyObject *joined = empty ? PyUnicode_Join( empty, lines ) : nullptr;
    mErrorText = pythonText( joined );
    Py_XDECREF( joined );
    Py_XDECREF( empty );
  }
  // Formatting can fail too. Its error is dropped, and the plain text of the exception stands in
  // for the report.
  PyErr_Clear();
  if ( mErrorText.isEmpty() )
    mErrorText = pythonText( value );
  Py_XDECREF( lines );
  Py_XDECREF( module );
  Py_XDECREF( type );
  Py_XDECREF( value );
  Py_XDECREF( traceback );
  PyErr_Clear();
  return true;
}

// With the message "A" and the last error "B" the text is "A", a line end and "B". takeError()
// must have run before, since only the recorded error is used.
void SkrPythonBridgeImpl::reportError( const QString &message, bool showToUser )
{
  const QString text = message.isEmpty() ? mErrorText : message + QLatin1Char( '\n' ) + mErrorText;
  SkrMessageLog::logMessage( text, QStringLiteral( "Python error" ), SkrMessageLog::WARNING );
  if ( !showToUser )
    return;
  SkrMessageOutput *output = SkrMessageOutput::createMessageOutput();
  output->setTitle( bridgeTr( "Python error" ) );
  output->setMessage( text, SkrMessageOutput::MessageText );
  output->showMessage( false );
}

bool SkrPythonBridgeImpl::runCodeUnchecked( const QString &command, bool single )
{
  if ( !mEnabled )
  {
    mErrorClass = QStringLiteral( "RuntimeError" );
    mErrorText = bridgeTr( "Python support is not enabled" );
    return false;
  }
  SkrPythonLock lock;
  PyObject *main = PyImport_AddModule( "__main__" ); // borrowed
  PyObject *globals = main ? PyModule_GetDict( main ) : nullptr; // borrowed
  if ( !globals )
  {
    takeError();
    return false;
  }
  const QByteArray code = command.toUtf8();
  // The same dictionary serves as globals and locals, so names last between calls: after "x = 1",
  // evaluate( "x" ) gives "1". In single mode the value of an expression statement is also
  // printed, as at the interactive prompt.
  PyObject *result = PyRun_String( code.constData(), single ? Py_single_input : Py_file_input, globals, globals );
  if ( !result )
  {
    // also a SystemExit: the statement ends, the application does not
    takeError();
    return false;
  }
  Py_DECREF( result );
  return true;
}

bool SkrPythonBridgeImpl::runCode( const QString &command, const QString &messageOnError, bool single )
{
  if ( runCodeUnchecked( command, single ) )
    return true;
  const QString message = messageOnError.isEmpty()
                          ? bridgeTr( "An error occurred during execution of following code:" ) + QLatin1Char( '\n' ) + command
                          : messageOnError;
  reportError( message, true );
  return false;
}

// Only an expression is accepted: "1 == 1" gives "True", while "x = 1" is a syntax error. On
// failure the caller's result is left untouched.
bool SkrPythonBridgeImpl::evaluate( const QString &command, QString &result )
{
  if ( !mEnabled )
    return false;
  SkrPythonLock lock;
  PyObject *main = PyImport_AddModule( "__main__" );
  PyObject *globals = main ? PyModule_GetDict( main ) : nullptr;
  if ( !globals )
  {
    takeError();
    return false;
  }
  const QByteArray code = command.toUtf8();
  PyObject *value = PyRun_String( code.constData(), Py_eval_input, globals, globals );
  if ( !value )
  {
    takeError();
    return false;
  }
  result = pythonText( value );
  Py_DECREF( value );
  return true;
}

// A successful operation does not reset these, so they are meaningful only right after a failure.
void SkrPythonBridgeImpl::lastError( QString &className, QString &text )
{
  className = mErrorClass;
  text = mErrorText;
}

PyObject *SkrPythonBridgeImpl::callUtils( const char *function, const QString &packageName, const QString *key )
{
  if ( !mEnabled || !mUtils )
    return nullptr;
  // Refused before Python is called: "my_plugin" passes, "2fast" does not, as it starts with a
  // digit.
  if ( !isValidPackageName( packageName ) )
  {
    mErrorClass = QStringLiteral( "ValueError" );
    mErrorText = bridgeTr( "Not a plugin package name: %1" ).arg( packageName );
    return nullptr;
  }
  const QByteArray package = packageName.toUtf8();
  PyObject *result = key ? PyObject_CallMethod( mUtils, function, "ss", package.constData(), key->toUtf8().constData() )
                     : PyObject_CallMethod( mUtils, function, "s", package.constData() );
  if ( !result )
    takeError();
  return result;
}

bool SkrPythonBridgeImpl::callUtilsBool( const char *function, const QString &packageName, bool reportFailure )
{
  if ( !mEnabled )
    return false;
  // Held over the whole method, because callUtils(), the truth test and takeError() all need it.
  SkrPythonLock lock;
  PyObject *result = callUtils( function, packageName );
  if ( !result )
  {
    // Operations such as loadPlugin ask for the log entry; queries such as isPluginLoaded just
    // answer false.
    if ( reportFailure )
      reportError( bridgeTr( "Python plugin %1: %2 failed" ).arg( packageName, QString::fromLatin1( function ) ), false );
    return false;
  }
  // Python's own truth test: None and 0 count as false. It can raise, which gives -1 and must not
  // pass as true.
  const int truth = PyObject_IsTrue( result );
  Py_DECREF( result );
  if ( truth < 0 )
  {
    takeError();
    return false;
  }
  return truth;
}

QStringList SkrPythonBridgeImpl::utilsStringList( const char *name, bool call )
{
  QStringList list;
  if ( !mEnabled )
    return list;
  SkrPythonLock lock;
  PyObject *value = call ? PyObject_CallMethod( mUtils, name, nullptr ) : PyObject_GetAttrString( mUtils, name );
  // Gives a new reference to a list or tuple, or to a list built from another iterable. A missing
  // attribute, a failed call and a value that cannot be iterated all end in the branch below.
  PyObject *fast = value ? PySequence_Fast( value, "a list is required" ) : nullptr;
  if ( !fast )
  {
    takeError();
    reportError( bridgeTr( "Python plugins could not be listed" ), false );
    Py_XDECREF( value );
    return list;
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE( fast );
  for ( Py_ssize_t i = 0; i < n; ++i )
  {
    // The item is borrowed from the sequence, so it is not released.
    const QString item = pythonText( PySequence_Fast_GET_ITEM( fast, i ) );
    // Drops names that callUtils() would refuse later, so each listed name can be passed back.
    if ( isValidPackageName( item ) )
      list << item;
  }
  Py_DECREF( fast );
  Py_DECREF( value );
  return list;
}

QStringList SkrPythonBridgeImpl::availablePlugins()
{
  return utilsStringList( "updateAvailablePlugins", true );
}

bool SkrPythonBridgeImpl::pluginIsLoaded( const QString &packageName )
{
  return callUtilsBool( "isPluginLoaded", packageName, false );
}

QStringList SkrPythonBridgeImpl::activePlugins()
{
  // A plain attribute of the module, read without a call, unlike the list of available plugins.
  return utilsStringList( "active_plugins", false );
}

bool SkrPythonBridgeImpl::importPlugin( const QString &packageName )
{
  return callUtilsBool( "loadPlugin", packageName, true );
}

bool SkrPythonBridgeImpl::activatePlugin( const QString &packageName )
{
  return callUtilsBool( "startPlugin", packageName, true );
}

// Disabled support, a refused name and a Python exception all give "__error__"; the exception
// stays readable through lastError().
QString SkrPythonBridgeImpl::pluginMetadata( const QString &packageName, const QString &key )
{
  if ( !mEnabled )
    return QString::fromLatin1( METADATA_ERROR );
  SkrPythonLock lock;
  PyObject *result = callUtils( "pluginMetadata", packageName, &key );
  if ( !result )
    return QString::fromLatin1( METADATA_ERROR );
  const QString value = pythonText( result );
  Py_DECREF( result );
  return value;
}

bool SkrPythonBridgeImpl::pluginUnloadable( const QString &packageName )
{
  return callUtilsBool( "canUnloadPlugin", packageName, false );
}

bool SkrPythonBridgeImpl::deactivatePlugin( const QString &packageName )
{
  return callUtilsBool( "unloadPlugin", packageName, true );
}

bool SkrPythonBridgeImpl::isSystemPlugin( const QString &packageName )
{
  return callUtilsBool( "isSystemPlugin", packageName, false );
}

// The entry point the application resolves after loading the library.
extern "C" Q_DECL_EXPORT SkrPythonBridge *instance()
{
  // Each call makes a new object for the caller to own; no Python runs before initialise().
  return new SkrPythonBridgeImpl();
}
