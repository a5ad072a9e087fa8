#ifndef SKRTRUSTREQUESTS_H
#define SKRTRUSTREQUESTS_H

#include "skerry_core_export.h"

#include <QMutex>
#include <QStringList>

/**
 * The files not trusted (projects, styles) for which something was left out until the user
 * trusts them, first noted first, each once; any thread may note a file. The window takes
 * them after reading a project and offers the trust for the first.
 */
class SKERRY_CORE_EXPORT SkrTrustRequests
{
  public:
    //! Notes \a file; past \a maxFiles files the rest adds nothing.
    void note( const QString &file, int maxFiles = 64 );

    //! The files noted since the last take, which starts the list anew.
    QStringList take();

  private:
    QMutex mMutex;
    QStringList mFiles;
};

#endif // SKRTRUSTREQUESTS_H
