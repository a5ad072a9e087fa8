/*
 * Answers credential requests by showing a modal dialog on the GUI thread. request() calls
 * requestCredentials() directly or through a blocking queued call, and the answer comes back
 * through pointers to the caller's variables, which stay alive because the caller waits.
 */
#include "skrcredentialdialog.h"
#include "skrshowntext.h"

#include <QApplication>
#include <QMutexLocker>
#include <QThread>

SkrCredentialDialog::SkrCredentialDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  SkrCredentials::setInstance( this );
}

SkrCredentialDialog::~SkrCredentialDialog()
{
  // no request may reach the dialog while it is being taken apart
  if ( SkrCredentials::instance() == this )
    SkrCredentials::setInstance( nullptr );
}

bool SkrCredentialDialog::request( const QString &realm, QString &username, QString &password, const QString &message )
{
  bool ok = false;
  // A blocking queued call to the thread's own event loop would deadlock, so the GUI thread calls
  // directly.
  if ( QThread::currentThread() == thread() )
  {
    requestCredentials( realm, &username, &password, message, &ok );
  }
  else
  {
    // Taken only off the GUI thread: if that thread waited here, the holder of the lock could
    // never be served.
    QMutexLocker locker( &mRequestMutex );
    // the requesting thread waits here while the GUI thread asks
    QMetaObject::invokeMethod( this, [&] { requestCredentials( realm, &username, &password, message, &ok ); },
                               Qt::BlockingQueuedConnection );
  }
  return ok;
}

void SkrCredentialDialog::requestCredentials( const QString &realm, QString *username, QString *password, const QString &message, bool *ok )
{
  *ok = false;
  // exec() runs a nested event loop, so a second request can arrive while the first is open. The
  // flag is touched on the GUI thread only and needs no lock.
  if ( mBusy )
    return;
  mBusy = true;

  SkrShownText::setText( labelRealm, realm );
  leUsername->setText( *username );
  lePassword->setText( *password );
  SkrShownText::setText( labelMessage, message );
  labelMessage->setHidden( message.isEmpty() );
  if ( username->isEmpty() )
    leUsername->setFocus();
  else
    lePassword->setFocus();

  QApplication::setOverrideCursor( Qt::ArrowCursor );
  const int result = exec();
  QApplication::restoreOverrideCursor();

  if ( result == QDialog::Accepted )
  {
    *username = leUsername->text();
    *password = lePassword->text();
    *ok = true;
  }
  // nothing of the answer stays in the dialog
  lePassword->clear();
  leUsername->clear();
  mBusy = false;
}
