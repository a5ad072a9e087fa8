#ifndef SKRCONTEXTHELP_H
#define SKRCONTEXTHELP_H

#include <QObject>
#include <QString>

#include "skerry_core_export.h"

/**
 * Shows the help page of a window.
 *
 * The page of a context (the window's class name) is "doc/context/<context>.html" in the
 * package's data directory; when it is missing the help's contents page "doc/index.html"
 * opens instead. The program shows pages in a help window of its own (setViewer()); a
 * process without one opens them with the desktop's browser.
 */
class SKERRY_CORE_EXPORT SkrContextHelp : public QObject
{
    Q_OBJECT

  public:
    //! Shows the help page \a page (a local file); false when it could not be shown.
    typedef bool ( *Viewer )( const QString &page );

    //! Opens the help of \a context. False when no help page could be opened.
    static bool run( QString context );

    //! The help page of \a context (an existing file, or the contents page).
    static QString helpPage( const QString &context );

    //! Makes \a viewer show the help pages; null returns them to the desktop's browser.
    static void setViewer( Viewer viewer );

  private:
    SkrContextHelp() = default;
};

#endif // SKRCONTEXTHELP_H
