#include "skrmessagelog.h"
#include "skrlogger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

SkrMessageLog::SkrMessageLog() = default;

SkrMessageLog *SkrMessageLog::instance()
{
  static SkrMessageLog *sInstance = []
  {
    SkrMessageLog *log = new SkrMessageLog();
    // Messages are delivered in the application's thread, whichever thread uses the log
    // first: a log living in a worker thread would lose every message once that thread ends.
    if ( QCoreApplication *app = QCoreApplication::instance() )
      log->moveToThread( app->thread() );
    return log;
  }();
  return sInstance;
}

void SkrMessageLog::logMessage( const QString &message, const QString &tag, int level )
{
  SkrLogger::debug( QStringLiteral( "%1[%2] %3" ).arg( tag ).arg( level ).arg( message ), 1, __FILE__, __FUNCTION__, __LINE__ );
  SkrMessageLog *log = instance();
  if ( QThread::currentThread() == log->thread() )
  {
    log->emitMessage( message, tag, level );
  }
  else
  {
    QMetaObject::invokeMethod( log, [log, message, tag, level] { log->emitMessage( message, tag, level ); }, Qt::QueuedConnection );
  }
}

void SkrMessageLog::emitMessage( const QString &message, const QString &tag, int level )
{
  emit messageReceived( message, tag, level );
}
