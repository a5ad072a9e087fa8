#ifndef SKRCONTEXTHELP_H
#define SKRCONTEXTHELP_H

#include <QObject>
#include <QString>

#include "skerry_core_export.h"

/**
 * Opens the help page of a window with the desktop's browser.
 *
 * The page of a context (the window's class name) is "doc/context/<context>.html" in the
 * package's data directory; when it is missing the help's contents page "doc/index.html"
 * opens instead.
 */
class SKERRY_CORE_EXPORT SkrContextHelp : public QObject
{
    Q_OBJECT

  public:
    //! Opens the help of \a context. False when no help page could be opened.
    static bool run( QString context );

    //! The help page of \a context (an existing file, or the contents page).
    static QString helpPage( const QString &context );

  private:
    SkrContextHelp() = default;
};

#endif // SKRCONTEXTHELP_H
