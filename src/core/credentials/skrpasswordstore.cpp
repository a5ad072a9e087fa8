/*
 * Passes each password operation on to a set of three functions, either installed by
 * setFunctions() or resolved from a library loaded at run time. store(), read() and remove() first
 * fetch the set through functions(), where an installed set goes before the desktop's. They work
 * on their own copy, so a setFunctions() call in another thread does not change a running
 * operation.
 */
#include "skrpasswordstore.h"

#include "skrapplication.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace
{
  // Holds all three functions or none; both places that fill it keep to this, so testing one
  // pointer is enough. loadError says why the desktop set is empty.
  struct PasswordStoreFunctions
  {
    SkrPasswordStore::WriteFunction write = nullptr;
    SkrPasswordStore::ReadFunction read = nullptr;
    SkrPasswordStore::DeleteFunction remove = nullptr;
    QString loadError;
  };

  QMutex &passwordStoreMutex()
  {
    static QMutex sMutex;
    return sMutex;
  }

  //! Functions installed through setFunctions(), taking the place of the desktop store.
  PasswordStoreFunctions &installedFunctions()
  {
    static PasswordStoreFunctions sInstalled;
    return sInstalled;
  }

  //! The desktop store's functions, from its module loaded on first use (null when it cannot be).
  const PasswordStoreFunctions &desktopFunctions()
  {
    // The initializer runs once, even with several threads calling. A failure is kept as well: the
    // library is not tried again in this process.
    static const PasswordStoreFunctions sDesktop = []
    {
      PasswordStoreFunctions s;
      // by absolute path from the library directory: never a library of that name found elsewhere
      QLibrary library( SkrApplication::libraryPath() + QStringLiteral( "skerrysecretstore" ) );
      if ( !library.load() )
      {
        s.loadError = QCoreApplication::translate( "SkrPasswordStore", "The secret store support could not be loaded: %1" ).arg( library.errorString() );
        return s;
      }
      // The pointers outlive the local QLibrary, whose destructor does not unload the library. The
      // casts check nothing, so the exported functions must match the typedefs exactly.
      s.write = reinterpret_cast<SkrPasswordStore::WriteFunction>( library.resolve( "skrSecretStoreWrite" ) );
      s.read = reinterpret_cast<SkrPasswordStore::ReadFunction>( library.resolve( "skrSecretStoreRead" ) );
      s.remove = reinterpret_cast<SkrPasswordStore::DeleteFunction>( library.resolve( "skrSecretStoreDelete" ) );
      // One missing symbol drops all three, so that no password can be written that could not be
      // read or removed later.
      if ( !s.write || !s.read || !s.remove )
      {
        s.write = nullptr;
        s.read = nullptr;
        s.remove = nullptr;
        s.loadError = QCoreApplication::translate( "SkrPasswordStore", "The secret store support library is incomplete." );
      }
      return s;
    }();
    return sDesktop;
  }

  PasswordStoreFunctions functions()
  {
    {
      // The lock covers only the copy of the installed set and is released before the desktop
      // library is loaded, which may be slow.
      QMutexLocker locker( &passwordStoreMutex() );
      if ( installedFunctions().write )
        return installedFunctions();
    }
    return desktopFunctions();
  }
}

QString SkrPasswordStore::connectionService()
{
  return QStringLiteral( "Skerry OGR connections" );
}

bool SkrPasswordStore::store( const QString &service, const QString &key, const QString &password, QString &error )
{
  const PasswordStoreFunctions f = functions();
  if ( !f.write )
  {
    error = f.loadError;
    return false;
  }
  return f.write( service, key, password, error );
}

QString SkrPasswordStore::read( const QString &service, const QString &key )
{
  const PasswordStoreFunctions f = functions();
  QString password;
  QString error;
  // The reason for a failure is dropped here; the caller sees only a null text.
  if ( !f.read || !f.read( service, key, password, error ) )
    return QString();
  return password;
}

bool SkrPasswordStore::remove( const QString &service, const QString &key, QString *error )
{
  const PasswordStoreFunctions f = functions();
  // Starts as the load error, so the caller gets a reason even when there is no function to call.
  QString message = f.loadError;
  const bool ok = f.remove && f.remove( service, key, message );
  if ( !ok && error )
    *error = message;
  return ok;
}

void SkrPasswordStore::setFunctions( WriteFunction write, ReadFunction read, DeleteFunction remove )
{
  QMutexLocker locker( &passwordStoreMutex() );
  PasswordStoreFunctions &installed = installedFunctions();
  // A partial set counts as none: passing two functions and a null returns to the desktop store,
  // just as three nulls do.
  const bool complete = write && read && remove;
  installed.write = complete ? write : nullptr;
  installed.read = complete ? read : nullptr;
  installed.remove = complete ? remove : nullptr;
}
