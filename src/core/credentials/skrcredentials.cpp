/*
 * Hands out credentials from a one-time cache or, failing that, from a prompt. get() looks in the
 * cache filled by put() and otherwise calls the virtual request(), which the console class answers
 * through the terminal. instance() picks the installed prompt, or a console prompt made on first
 * need.
 */
#include "skrcredentials.h"

#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace
{
  SkrCredentials *sCredentialsInstance = nullptr;

  SkrCredentials *consoleInstance()
  {
    static std::unique_ptr<SkrCredentialsConsole> sConsole( new SkrCredentialsConsole() );
    return sConsole.get();
  }

  //! Switches terminal echo off for its lifetime.
  class EchoOff
  {
    public:
      EchoOff()
      {
        if ( tcgetattr( STDIN_FILENO, &mSaved ) == 0 )
        {
          // Changes a copy, so mSaved keeps the settings the destructor puts back.
          termios quiet = mSaved;
          quiet.c_lflag &= ~static_cast<tcflag_t>( ECHO );
          // TCSAFLUSH also discards typed input not yet read. mActive is set only when the change
          // succeeded, so a failed one is not undone.
          mActive = tcsetattr( STDIN_FILENO, TCSAFLUSH, &quiet ) == 0;
        }
      }
      ~EchoOff()
      {
        if ( mActive )
          tcsetattr( STDIN_FILENO, TCSAFLUSH, &mSaved );
      }

    private:
      termios mSaved {};
      bool mActive = false;
  };
}

SkrCredentials::~SkrCredentials()
{
  // Keeps instance() from returning a destroyed prompt. Destroying another object leaves the
  // installed one in place.
  if ( sCredentialsInstance == this )
    sCredentialsInstance = nullptr;
}

void SkrCredentials::setInstance( SkrCredentials *instance )
{
  sCredentialsInstance = instance;
}

SkrCredentials *SkrCredentials::instance()
{
  return sCredentialsInstance ? sCredentialsInstance : consoleInstance();
}

bool SkrCredentials::get( const QString &realm, QString &username, QString &password, const QString &message )
{
  {
    // The lock ends with this block, before request(), so a prompt waiting for the user does not
    // hold up put() in another thread.
    QMutexLocker locker( &mMutex );
    if ( mCredentialCache.contains( realm ) )
    {
      // take() removes the entry: after one put(), the first get() answers from the cache and the
      // second one asks.
      const QPair<QString, QString> credentials = mCredentialCache.take( realm );
      username = credentials.first;
      password = credentials.second;
      return true;
    }
  }
  return request( realm, username, password, message );
}

void SkrCredentials::put( const QString &realm, const QString &username, const QString &password )
{
  QMutexLocker locker( &mMutex );
  mCredentialCache.insert( realm, qMakePair( username, password ) );
}

SkrCredentialsConsole::SkrCredentialsConsole( QObject *parent )
  : QObject( parent )
{
}

bool SkrCredentialsConsole::request( const QString &realm, QString &username, QString &password, const QString &message )
{
  if ( !isatty( STDIN_FILENO ) )
    return false;

  QTextStream in( stdin );
  QTextStream out( stdout );

  if ( !message.isEmpty() )
    out << message << '\n';
  out << tr( "Realm: %1" ).arg( realm ) << '\n';
  out << tr( "Username [%1]: " ).arg( username );
  out.flush();
  const QString enteredUser = in.readLine();
  if ( in.status() != QTextStream::Ok && enteredUser.isNull() )
    return false;
  // An empty line keeps the user name that was passed in.
  if ( !enteredUser.isEmpty() )
    username = enteredUser;

  out << tr( "Password: " );
  out.flush();
  QString enteredPassword;
  {
    // The inner scope turns echo back on as soon as the line is read, on failure too.
    EchoOff echoOff;
    enteredPassword = in.readLine();
  }
  // The user's Enter was not echoed, so the line is ended here.
  out << '\n';
  out.flush();
  // Null means that input ended; an empty password is accepted. The user name may already have
  // changed when this returns false.
  if ( enteredPassword.isNull() )
    return false;
  password = enteredPassword;
  return true;
}
