/*
 * Shows a message in a text browser, either as HTML or as literal text, and can remember a check
 * box choice in the settings. The format set last is kept and decides how appendMessage() adds to
 * the text. The check box and link slots are connected by their names in setupUi().
 */
#include "skrmessageviewer.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTextCursor>
#include <QUrl>

SkrMessageViewer::SkrMessageViewer( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  checkBox->setVisible( false );
  // With link opening off, a click just emits anchorClicked, and the slot below decides what
  // happens.
  txtMessage->setOpenLinks( false );
  txtMessage->setOpenExternalLinks( false );
  // resources of the HTML are looked up only in the compiled-in images
  txtMessage->setSearchPaths( QStringList() );
}

SkrMessageViewer::~SkrMessageViewer() = default;

void SkrMessageViewer::setMessage( const QString &message, MessageType msgType )
{
  if ( msgType == MessageHtml )
    setMessageAsHtml( message );
  else
    setMessageAsPlainText( message );
}

void SkrMessageViewer::setMessageAsHtml( const QString &msg )
{
  mMessageType = MessageHtml;
  txtMessage->setHtml( msg );
}

void SkrMessageViewer::setMessageAsPlainText( const QString &msg )
{
  mMessageType = MessageText;
  txtMessage->setPlainText( msg );
}

void SkrMessageViewer::appendMessage( const QString &message )
{
  if ( mMessageType == MessageHtml )
  {
    txtMessage->append( message );
  }
  else
  {
    // append() would read the text as rich text when it looks like HTML
    QTextCursor cursor( txtMessage->document() );
    cursor.movePosition( QTextCursor::End );
    // The first text goes into the empty block already there, so no blank line precedes it.
    if ( !txtMessage->document()->isEmpty() )
      cursor.insertBlock();
    cursor.insertText( message );
  }
}

QString SkrMessageViewer::messageText() const
{
  return txtMessage->toPlainText();
}

void SkrMessageViewer::setTitle( const QString &title )
{
  setWindowTitle( title );
}

void SkrMessageViewer::showMessage( bool blocking )
{
  // The viewer must be created with new, and a caller must not touch it after a blocking call.
  setAttribute( Qt::WA_DeleteOnClose );
  if ( blocking )
  {
    // exec() deletes the viewer on return
    exec();
  }
  else
  {
    show();
  }
}

void SkrMessageViewer::setCheckBoxText( const QString &text )
{
  checkBox->setText( text );
}

void SkrMessageViewer::setCheckBoxVisible( bool visible )
{
  checkBox->setVisible( visible );
}

void SkrMessageViewer::setCheckBoxState( Qt::CheckState state )
{
  checkBox->setCheckState( state );
}

Qt::CheckState SkrMessageViewer::checkBoxState() const
{
  return checkBox->checkState();
}

// Changing the state in code also emits toggled. With the key set first, setCheckBoxState() may
// therefore write the setting at once; set the state first to leave it alone.
void SkrMessageViewer::setCheckBoxQSettingsLabel( const QString &label )
{
  mCheckBoxQSettingsLabel = label;
}

void SkrMessageViewer::on_checkBox_toggled( bool checked )
{
  if ( mCheckBoxQSettingsLabel.isEmpty() )
    return;
  QSettings().setValue( mCheckBoxQSettingsLabel, !checked );
}

void SkrMessageViewer::on_txtMessage_anchorClicked( const QUrl &url )
{
  // Links of other schemes, file: among them, do nothing.
  const QString scheme = url.scheme().toLower();
  if ( scheme == QLatin1String( "http" ) || scheme == QLatin1String( "https" ) || scheme == QLatin1String( "mailto" ) )
    QDesktopServices::openUrl( url );
}
