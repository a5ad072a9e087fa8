#ifndef SKRMESSAGELOG_H
#define SKRMESSAGELOG_H

#include <QObject>
#include <QString>

#include "skerry_core_export.h"

/**
 * Process-wide log of tagged, levelled messages. The application shows it in the
 * "Log Messages" dock; without listeners, messages go to the debug log.
 */
class SKERRY_CORE_EXPORT SkrMessageLog : public QObject
{
    Q_OBJECT

  public:
    enum MessageLevel
    {
      INFO = 0,
      WARNING = 1,
      CRITICAL = 2
    };

    static SkrMessageLog *instance();

    //! Adds a message; may be called from any thread (delivery is queued to the log's thread).
    static void logMessage( const QString &message, const QString &tag = QString(), int level = 0 );

  signals:
    void messageReceived( const QString &message, const QString &tag, int level );

  private:
    SkrMessageLog();
    void emitMessage( const QString &message, const QString &tag, int level );
};

#endif
