#ifndef SKRSECRETSTORE_H
#define SKRSECRETSTORE_H

/**
 * The desktop secret store, in a module of its own: its library brings the desktop bus and
 * its crypto libraries, which only the few commands that keep passwords need. The
 * application loads the module (library "skerrysecretstore" in its library directory) when a
 * password is first stored, read or removed, and resolves these functions by name.
 *
 * Each runs one job of the store for \a service and \a key to its end (at most 15 s, user
 * input held back meanwhile) and returns true on success; on failure \a error says why.
 * A password is never kept in a plain file when no store is reachable.
 */

class QString;

extern "C"
{
  typedef bool ( *SkrSecretStoreWrite )( const QString &service, const QString &key, const QString &password, QString &error );
  typedef bool ( *SkrSecretStoreRead )( const QString &service, const QString &key, QString &password, QString &error );
  typedef bool ( *SkrSecretStoreDelete )( const QString &service, const QString &key, QString &error );
}

#endif // SKRSECRETSTORE_H
