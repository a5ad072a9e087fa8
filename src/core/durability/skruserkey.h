#ifndef SKRUSERKEY_H
#define SKRUSERKEY_H

#include "skerry_core_export.h"

#include <QByteArray>
#include <QString>

/**
 * The key of this user's own marks: what the program keeps beside data (the journal of a
 * commit, the folders it makes for its writes) carries a code (HMAC-SHA-256) made with it, so
 * that the program knows later, and nobody else can fake, what it wrote for this user.
 *
 * The key is 32 random bytes in the user's settings folder, readable by the user alone (no
 * data folder ever holds it), made as it is first needed: written whole under another name,
 * then linked in, so that a process that reads it reads all of it or none. A key that is
 * not the user's alone (another user's file, one others may read, a link) is not used.
 */
class SKERRY_CORE_EXPORT SkrUserKey
{
  public:
    /**
     * The key; made first when \a make is set and there is none. Empty, with the reason in
     * \a error, when there is none or it is not the user's alone.
     */
    static QByteArray key( bool make, QString *error = nullptr );

    //! The file that holds the key (in the user's settings folder).
    static QString file();
};

#endif // SKRUSERKEY_H
