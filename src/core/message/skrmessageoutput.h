#ifndef SKRMESSAGEOUTPUT_H
#define SKRMESSAGEOUTPUT_H

#include <QObject>
#include <QString>

#include "skerry_core_export.h"

class SkrMessageOutput;
typedef SkrMessageOutput *( *SkrMessageOutputCreator )();

/**
 * Shows a message to the user: plain text or HTML, set whole or appended to, with a
 * title, blocking or not. The application installs a creator that makes dialogs;
 * without one, messages go to the console.
 */
class SKERRY_CORE_EXPORT SkrMessageOutput
{
  public:
    enum MessageType
    {
      MessageText,
      MessageHtml,
    };

    virtual ~SkrMessageOutput();

    virtual void setMessage( const QString &message, MessageType msgType ) = 0;
    virtual void appendMessage( const QString &message ) = 0;
    virtual void setTitle( const QString &title ) = 0;
    virtual void showMessage( bool blocking = true ) = 0;

    //! Installs the function that createMessageOutput() calls.
    static void setMessageOutputCreator( SkrMessageOutputCreator f );
    /**
     * A new output object of the installed kind. The caller owns it until it calls
     * showMessage(): a console output deletes itself (later, from the event loop) once shown.
     */
    static SkrMessageOutput *createMessageOutput();
};

//! Message output that writes to the debug log and the console.
class SKERRY_CORE_EXPORT SkrMessageOutputConsole : public QObject, public SkrMessageOutput
{
    Q_OBJECT

  public:
    SkrMessageOutputConsole();

    void setMessage( const QString &message, MessageType msgType ) override;
    void appendMessage( const QString &message ) override;
    void setTitle( const QString &title ) override;
    void showMessage( bool blocking = true ) override;

    //! Text collected so far.
    QString message() const { return mMessage; }
    QString title() const { return mTitle; }

  private:
    QString mMessage;
    QString mTitle;
    MessageType mMsgType = MessageText;
};

#endif
