/*
 * Filters debug messages by level and source file, and writes them, like the warnings and errors,
 * to a log file or to stderr. The settings come from the environment, are cached at their first
 * use and are read again after reset(). Each report ends in write(), which serialises the output
 * with one mutex.
 */
#include "skrlogger.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace
{
  struct LoggerState
  {
    bool read = false;
    int level = 0;
    QByteArray file;
    QString logFile;
  };

  LoggerState &state()
  {
    static LoggerState s;
    if ( !s.read )
    {
      s.read = true;
      bool ok = false;
      // An unset or non-numeric variable turns debug output off: with "2" the levels 1 and 2 pass
      // and 3 is dropped, with "abc" the level is 0.
      s.level = qEnvironmentVariableIntValue( "SKERRY_DEBUG", &ok );
      if ( !ok )
        s.level = 0;
      s.file = qgetenv( "SKERRY_DEBUG_FILE" );
      s.logFile = qEnvironmentVariable( "SKERRY_LOG_FILE" );
    }
    return s;
  }

  QMutex sLogMutex;
}

int SkrLogger::debugLevel()
{
  return state().level;
}

const char *SkrLogger::debugFile()
{
  // The pointer reaches into the cached state: it must not be kept across a reset(), after which
  // the next access replaces the array.
  return state().file.isEmpty() ? nullptr : state().file.constData();
}

QString SkrLogger::logFile()
{
  return state().logFile;
}

void SkrLogger::reset()
{
  state().read = false;
}

void SkrLogger::write( const QString &text )
{
  QMutexLocker locker( &sLogMutex );
  const QString path = logFile();
  if ( !path.isEmpty() )
  {
    QFile f( path );
    if ( f.open( QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text ) )
    {
      QTextStream out( &f );
      out << QDateTime::currentDateTime().toString( Qt::ISODate ) << ' ' << text << '\n';
      return;
    }
  }
  // Also reached when the log file cannot be opened, so that the text still comes out somewhere.
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf( stderr, "%s\n", bytes.constData() );
  std::fflush( stderr );
}

void SkrLogger::debug( const QString &msg, int debuglevel, const char *file, const char *function, int line )
{
  const int level = debugLevel();
  if ( level <= 0 || debuglevel > level )
    return;
  if ( const char *only = debugFile() )
  {
    // Compared by bare file name, as __FILE__ may carry folders. A message without a file is
    // dropped while this filter is set.
    if ( !file || QFileInfo( QString::fromLocal8Bit( file ) ).fileName() != QString::fromLocal8Bit( only ) )
      return;
  }

  QString text;
  if ( file )
  {
    text = QFileInfo( QString::fromLocal8Bit( file ) ).fileName();
    if ( line >= 0 )
      text += QStringLiteral( ":%1" ).arg( line );
    text += QLatin1String( " : " );
  }
  if ( function )
    text += QString::fromLocal8Bit( function ) + QLatin1String( ": " );
  text += msg;
  write( text );
}

void SkrLogger::debug( const QString &var, int val, int debuglevel, const char *file, const char *function, int line )
{
  debug( QStringLiteral( "%1: %2" ).arg( var ).arg( val ), debuglevel, file, function, line );
}

void SkrLogger::debug( const QString &var, double val, int debuglevel, const char *file, const char *function, int line )
{
  debug( QStringLiteral( "%1: %2" ).arg( var ).arg( val ), debuglevel, file, function, line );
}

void SkrLogger::warning( const QString &msg )
{
  write( QStringLiteral( "Warning: " ) + msg );
}

void SkrLogger::warningOnce( const QString &msg )
{
  static QMutex sMutex;
  static QSet<QString> sSeen;
  {
    // The lookup and the insert share one lock, so of two threads with the same text one writes
    // it. The lock ends before warning() takes the log mutex.
    QMutexLocker locker( &sMutex );
    if ( sSeen.contains( msg ) )
      return;
    sSeen.insert( msg );
  }
  warning( msg );
}

void SkrLogger::critical( const QString &msg )
{
  write( QStringLiteral( "Critical: " ) + msg );
}

void SkrLogger::fatal( const QString &msg )
{
  write( QStringLiteral( "Fatal: " ) + msg );
  std::abort();
}
