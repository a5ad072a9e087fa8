#ifndef SKRLOGGER_H
#define SKRLOGGER_H

#include <QString>

#include "skerry_core_export.h"

/**
 * Debug, warning and error reports of the library and the application.
 *
 * The debug level comes from the environment variable SKERRY_DEBUG (0 = off, the
 * default); SKERRY_LOG_FILE names a file the reports are appended to instead of stderr.
 * SKERRY_DEBUG_FILE limits debug output to one source file.
 */
class SKERRY_CORE_EXPORT SkrLogger
{
  public:
    static void debug( const QString &msg, int debuglevel = 1, const char *file = nullptr, const char *function = nullptr, int line = -1 );
    /**
     * Reports "var: val". The debug level has no default here: debug( msg, n ) is always a
     * message at level n, never a value.
     */
    static void debug( const QString &var, int val, int debuglevel, const char *file = nullptr, const char *function = nullptr, int line = -1 );
    static void debug( const QString &var, double val, int debuglevel = 1, const char *file = nullptr, const char *function = nullptr, int line = -1 );
    static void warning( const QString &msg );
    //! Writes a warning the first time this text comes, and never again in this process.
    static void warningOnce( const QString &msg );
    static void critical( const QString &msg );
    //! Reports and aborts the process.
    [[noreturn]] static void fatal( const QString &msg );

    //! Debug level in force (SKERRY_DEBUG, read once).
    static int debugLevel();
    //! Source file that debug output is limited to, or empty.
    static const char *debugFile();
    //! Log file reports go to, or empty for stderr.
    static QString logFile();

    //! Forgets the cached environment settings (tests).
    static void reset();

  private:
    static void write( const QString &text );
};

#define SkrDebug( str ) SkrLogger::debug( str, 1, __FILE__, __FUNCTION__, __LINE__ )
#define SkrDebugLevel( str, level ) SkrLogger::debug( str, level, __FILE__, __FUNCTION__, __LINE__ )

#endif
