/*
 * Tests the debug logger through its log file, the message log through its signal, and message
 * outputs through a replaceable creator function. Logger tests set environment variables with
 * useEnvironment(), write messages, then read the file back with readLog(). The slots share one
 * process, one temporary directory and the SkrMessageLog singleton, and Qt Test runs them in
 * declaration order. The first slot has to stay first, because it fills mLogPath for the logger
 * tests as well as making the first use of the message log.
 */
#include "skrtestutils.h"

#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrmessageoutput.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

namespace
{
  // Keeps the text in memory so a test can compare it: setMessage() replaces, appendMessage()
  // adds, so "a" then "b" gives "ab". showMessage() does nothing, so an instance lives until its
  // caller deletes it.
  class RecordingOutput : public SkrMessageOutput
  {
    public:
      void setMessage( const QString &message, MessageType ) override { text = message; }
      void appendMessage( const QString &message ) override { text += message; }
      void setTitle( const QString & ) override {}
      void showMessage( bool ) override {}
      QString text;
  };

  // A plain function, so its address can be handed to setMessageOutputCreator(). Each call returns
  // a new object that the caller owns.
  SkrMessageOutput *createRecordingOutput()
  {
    return new RecordingOutput;
  }
}

// Debug logger, message log and message outputs.
class TestSkrLogging : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    QString mLogPath;

    // An unreadable file gives a null string, in which no text is found. A check that a message is
    // absent would then pass by itself, so tests pair it with a check for text that must be
    // present.
    QString readLog() const
    {
      QFile f( mLogPath );
      if ( !f.open( QIODevice::ReadOnly | QIODevice::Text ) )
        return QString();
      return QString::fromUtf8( f.readAll() );
    }

    // A null argument unsets its variable, while an empty but non-null one would set it to an
    // empty value. The old log is removed first so that text from an earlier test or data row
    // cannot satisfy a check. reset() comes last because the logger keeps the values it has read
    // until then.
    void useEnvironment( const QByteArray &level, const QByteArray &onlyFile = QByteArray() )
    {
      QFile::remove( mLogPath );
      qputenv( "SKERRY_LOG_FILE", mLogPath.toLocal8Bit() );
      if ( level.isNull() )
        qunsetenv( "SKERRY_DEBUG" );
      else
        qputenv( "SKERRY_DEBUG", level );
      if ( onlyFile.isNull() )
        qunsetenv( "SKERRY_DEBUG_FILE" );
      else
        qputenv( "SKERRY_DEBUG_FILE", onlyFile );
      SkrLogger::reset();
    }

  private slots:
    // Runs first on purpose: the log must work when a worker thread is the first to use it.
    void messageLogFirstUsedFromWorker()
    {
      QVERIFY( mDir.isValid() );
      mLogPath = mDir.filePath( QStringLiteral( "skerry.log" ) );

      QThread *worker = QThread::create( [] { SkrMessageLog::logMessage( QStringLiteral( "first, from a worker" ), QStringLiteral( "Worker" ), 1 ); } );
      worker->start();
      QVERIFY( worker->wait( 10000 ) );
      delete worker;
      QCoreApplication::processEvents(); // deliver the first message before listening

      SkrMessageLog *log = SkrMessageLog::instance();
      // Although a worker used the log first, it must belong to the main thread: the worker has
      // finished and could not deliver queued messages.
      QCOMPARE( log->thread(), qApp->thread() );

      QSignalSpy spy( log, &SkrMessageLog::messageReceived );
      QThread *second = QThread::create( [] { SkrMessageLog::logMessage( QStringLiteral( "second" ), QStringLiteral( "Worker" ), 2 ); } );
      second->start();
      QVERIFY( second->wait( 10000 ) );
      delete second;
      // The count is tested first because wait() watches for a new emission and would time out if
      // the message had already arrived.
      QVERIFY( spy.count() == 1 || spy.wait( 5000 ) );
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "second" ) );
    }

    // The threshold is inclusive: level 1 lets a message at 1 through but not one at 3. Text that
    // is not a number counts as 0, whereas -2 is kept as it is; both block level 1.
    void loggerLevelFromEnvironment_data()
    {
      QTest::addColumn<QByteArray>( "env" );
      QTest::addColumn<int>( "level" );
      QTest::addColumn<bool>( "writesLevel1" );
      QTest::addColumn<bool>( "writesLevel3" );

      QTest::newRow( "unset" ) << QByteArray() << 0 << false << false;
      QTest::newRow( "zero" ) << QByteArray( "0" ) << 0 << false << false;
      QTest::newRow( "one" ) << QByteArray( "1" ) << 1 << true << false;
      QTest::newRow( "three" ) << QByteArray( "3" ) << 3 << true << true;
      QTest::newRow( "not a number" ) << QByteArray( "verbose" ) << 0 << false << false;
      QTest::newRow( "negative" ) << QByteArray( "-2" ) << -2 << false << false;
    }

    void loggerLevelFromEnvironment()
    {
      QFETCH( QByteArray, env );
      QFETCH( int, level );
      QFETCH( bool, writesLevel1 );
      QFETCH( bool, writesLevel3 );

      useEnvironment( env );
      QCOMPARE( SkrLogger::debugLevel(), level );
      QCOMPARE( SkrLogger::logFile(), mLogPath );

      SkrLogger::debug( QStringLiteral( "message at one" ), 1 );
      SkrLogger::debug( QStringLiteral( "message at three" ), 3 );
      // Expected in every row, even at -2, which also shows that the file was written when the
      // debug messages are missing.
      SkrLogger::warning( QStringLiteral( "always there" ) );
      const QString log = readLog();
      QCOMPARE( log.contains( QLatin1String( "message at one" ) ), writesLevel1 );
      QCOMPARE( log.contains( QLatin1String( "message at three" ) ), writesLevel3 );
      QVERIFY2( log.contains( QLatin1String( "Warning: always there" ) ), qPrintable( log ) );
    }

    void loggerFormatsAndFilters()
    {
      useEnvironment( "2" );
      SkrLogger::debug( QStringLiteral( "count" ), 42, 1, "/src/core/skrthing.cpp", "doIt", 17 );
      SkrLogger::debug( QStringLiteral( "ratio" ), 0.5, 2 );
      SkrLogger::debug( QStringLiteral( "value" ), 3, 2 );     // the value 3 at level 2
      SkrLogger::debug( QStringLiteral( "level three" ), 3 ); // a message at level 3: filtered
      SkrLogger::critical( QStringLiteral( "broken" ) );
      QString log = readLog();
      // The match starts at the file name, so it holds whether or not the directory is printed
      // before it.
      QVERIFY2( log.contains( QLatin1String( "skrthing.cpp:17 : doIt: count: 42" ) ), qPrintable( log ) );
      QVERIFY2( log.contains( QLatin1String( "ratio: 0.5" ) ), qPrintable( log ) );
      QVERIFY2( log.contains( QLatin1String( "Critical: broken" ) ), qPrintable( log ) );
      QVERIFY2( log.contains( QLatin1String( "value: 3" ) ), qPrintable( log ) );
      QVERIFY( !log.contains( QLatin1String( "level three" ) ) );

      // the environment is read once until reset()
      qputenv( "SKERRY_DEBUG", "0" );
      QCOMPARE( SkrLogger::debugLevel(), 2 );
      SkrLogger::reset();
      QCOMPARE( SkrLogger::debugLevel(), 0 );

      // output limited to one source file
      useEnvironment( "1", "testskrlogging.cpp" );
      QCOMPARE( QByteArray( SkrLogger::debugFile() ), QByteArray( "testskrlogging.cpp" ) );
      // No file name is passed here, yet the message must get through the filter, so SkrDebug has
      // to supply this source file's name. Renaming the file means changing the filter above too.
      SkrDebug( QStringLiteral( "from this file" ) );
      SkrLogger::debug( QStringLiteral( "from elsewhere" ), 1, "/src/other.cpp", "f", 1 );
      // Without a file name a message cannot match the filter, so it is dropped although its level
      // is enabled.
      SkrLogger::debug( QStringLiteral( "from nowhere" ), 1 );
      log = readLog();
      QVERIFY2( log.contains( QLatin1String( "from this file" ) ), qPrintable( log ) );
      QVERIFY( !log.contains( QLatin1String( "from elsewhere" ) ) );
      QVERIFY( !log.contains( QLatin1String( "from nowhere" ) ) );

      // an unwritable log file falls back to stderr without failing
      qputenv( "SKERRY_LOG_FILE", mDir.path().toLocal8Bit() );
      SkrLogger::reset();
      SkrLogger::warning( QStringLiteral( "to stderr" ) );

      // Points the logger back at mLogPath with debugging unset, so later slots do not inherit the
      // directory path.
      useEnvironment( QByteArray() );
    }

    void messageLogSignal()
    {
      QSignalSpy spy( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      SkrMessageLog::logMessage( QStringLiteral( "plain" ) );
      SkrMessageLog::logMessage( QStringLiteral( "tagged" ), QStringLiteral( "Plugins" ) );
      SkrMessageLog::logMessage( QStringLiteral( "critical" ), QStringLiteral( "Python" ), SkrMessageLog::CRITICAL );
      QCOMPARE( spy.count(), 3 ); // same thread: delivered at once

      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "plain" ) );
      // An omitted tag must arrive as a null string, not merely an empty one.
      QVERIFY( spy.at( 0 ).at( 1 ).toString().isNull() );
      QCOMPARE( spy.at( 0 ).at( 2 ).toInt(), 0 );
      QCOMPARE( spy.at( 1 ).at( 1 ).toString(), QStringLiteral( "Plugins" ) );
      QCOMPARE( spy.at( 1 ).at( 2 ).toInt(), 0 );
      QCOMPARE( spy.at( 2 ).at( 1 ).toString(), QStringLiteral( "Python" ) );
      QCOMPARE( spy.at( 2 ).at( 2 ).toInt(), 2 );
    }

    void messageLogFromWorkerIsQueued()
    {
      QThread *receivedIn = nullptr;
      QStringList received;
      // The lambda captures locals by reference and the log outlives this slot, hence the
      // disconnect at the end.
      QMetaObject::Connection c = connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this,
                                           [&]( const QString &message, const QString &tag, int level )
      {
        receivedIn = QThread::currentThread();
        received << QStringLiteral( "%1|%2|%3" ).arg( message, tag ).arg( level );
      } );

      QThread *worker = QThread::create( []
      {
        for ( int i = 0; i < 5; ++i )
          SkrMessageLog::logMessage( QStringLiteral( "worker %1" ).arg( i ), QStringLiteral( "GPS" ), SkrMessageLog::WARNING );
      } );
      worker->start();
      QVERIFY( worker->wait( 10000 ) );
      delete worker;

      // wait() blocks this thread without running its event loop, so the five deliveries are still
      // pending here; QTRY_COMPARE then processes events until they arrive.
      QVERIFY( received.isEmpty() ); // queued: nothing until the GUI thread runs its events
      QTRY_COMPARE( received.size(), 5 );
      QCOMPARE( receivedIn, qApp->thread() );
      // Checking both ends confirms that the messages kept their sending order; the final 1 is the
      // WARNING level.
      QCOMPARE( received.first(), QStringLiteral( "worker 0|GPS|1" ) );
      QCOMPARE( received.last(), QStringLiteral( "worker 4|GPS|1" ) );
      disconnect( c );
    }

    void messageOutputCreator()
    {
      SkrMessageOutput *out = SkrMessageOutput::createMessageOutput();
      QVERIFY( dynamic_cast<SkrMessageOutputConsole *>( out ) );
      delete out;

      // The creator is global to the process, so it is set back to null below before other code
      // asks for an output.
      SkrMessageOutput::setMessageOutputCreator( createRecordingOutput );
      out = SkrMessageOutput::createMessageOutput();
      RecordingOutput *rec = dynamic_cast<RecordingOutput *>( out );
      QVERIFY( rec );
      rec->setMessage( QStringLiteral( "a" ), SkrMessageOutput::MessageText );
      rec->appendMessage( QStringLiteral( "b" ) );
      QCOMPARE( rec->text, QStringLiteral( "ab" ) );
      delete out;

      // no creator: back to the console
      SkrMessageOutput::setMessageOutputCreator( nullptr );
      out = SkrMessageOutput::createMessageOutput();
      QVERIFY( dynamic_cast<SkrMessageOutputConsole *>( out ) );
      delete out;
    }

    // The title becomes the tag and the HTML becomes plain text: tags are dropped, each br turns
    // into a newline and nbsp into an ordinary space. Setting and appending emit nothing; the
    // single message comes from showMessage(). The appended piece is read as HTML too, though no
    // type is given for it.
    void consoleOutputShowsThroughTheLog()
    {
      QSignalSpy spy( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      // QPointer turns null when the object is destroyed, which makes the self-deletion visible
      // without touching freed memory.
      QPointer<SkrMessageOutputConsole> console = new SkrMessageOutputConsole;
      console->setTitle( QStringLiteral( "Python error" ) );
      console->setMessage( QStringLiteral( "<b>Traceback</b><br>line&nbsp;1" ), SkrMessageOutput::MessageHtml );
      console->appendMessage( QStringLiteral( "<br>more" ) );
      console->showMessage();
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "Traceback\nline 1\nmore" ) );
      QCOMPARE( spy.at( 0 ).at( 1 ).toString(), QStringLiteral( "Python error" ) );

      // a shown console output deletes itself
      QVERIFY( console );
      // Deletion is deferred, so the object still exists just after showMessage(). The slot does
      // not return to an event loop before the next check, so the pending delete events are sent
      // explicitly, for all receivers.
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
      QVERIFY( console.isNull() );
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// its definition.
SKERRY_TEST_MAIN( TestSkrLogging )
#include "testskrlogging.moc"
