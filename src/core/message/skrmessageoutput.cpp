/*
 * Makes message outputs through a replaceable creator function and provides the console output,
 * which turns its collected text into one entry of the message log. A null creator puts the
 * console output back.
 */
#include "skrmessageoutput.h"
#include "skrdeletionwatch.h"
#include "skrmessagelog.h"

#include <QRegularExpression>

static SkrMessageOutput *createConsoleOutput()
{
  return new SkrMessageOutputConsole;
}

static SkrMessageOutputCreator sMessageOutputCreator = createConsoleOutput;

SkrMessageOutput::~SkrMessageOutput()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::MessageOutput, this );
}

void SkrMessageOutput::setMessageOutputCreator( SkrMessageOutputCreator f )
{
  sMessageOutputCreator = f ? f : createConsoleOutput;
}

SkrMessageOutput *SkrMessageOutput::createMessageOutput()
{
  return sMessageOutputCreator();
}

SkrMessageOutputConsole::SkrMessageOutputConsole() = default;

void SkrMessageOutputConsole::setMessage( const QString &message, MessageType msgType )
{
  mMessage = message;
  mMsgType = msgType;
}

void SkrMessageOutputConsole::appendMessage( const QString &message )
{
  mMessage += message;
}

void SkrMessageOutputConsole::setTitle( const QString &title )
{
  mTitle = title;
}

void SkrMessageOutputConsole::showMessage( bool blocking )
{
  Q_UNUSED( blocking )
  QString text = mMessage;
  if ( mMsgType == MessageHtml )
  {
    // Breaks and spaces are converted before the tags are stripped; afterwards the breaks would be
    // gone and the lines run together.
    text.replace( QLatin1String( "<br>" ), QLatin1String( "\n" ) );
    text.replace( QLatin1String( "&nbsp;" ), QLatin1String( " " ) );
    text.remove( QRegularExpression( QStringLiteral( "</?[^>]+>" ) ) );
  }
  SkrMessageLog::logMessage( text, mTitle );
  // Deletion waits for the event loop, so the object must come from new and is not to be used once
  // control has returned there.
  deleteLater();
}
