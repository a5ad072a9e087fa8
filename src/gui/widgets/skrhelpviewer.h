#ifndef SKRHELPVIEWER_H
#define SKRHELPVIEWER_H

#include <QWidget>

#include "skerry_gui_export.h"

class QTextBrowser;
class QUrl;

/**
 * The program's help window: shows the help pages installed with the program (local HTML
 * files) in a text browser, which runs no scripts and loads nothing from the network.
 * Links between the pages are followed inside the window; no other link is.
 *
 * One window serves every request. It belongs to the modal dialog whose Help button asked
 * for it, if any, so that it can be read and closed while that dialog waits; otherwise it
 * stands on its own.
 */
class SKERRY_GUI_EXPORT SkrHelpViewer : public QWidget
{
    Q_OBJECT

  public:
    /**
     * Shows the help page \a page (the path of a local file) in the help window, made
     * when needed, and brings the window to the front. False when the page is not a
     * readable file. Fits SkrContextHelp::setViewer().
     */
    static bool showPage( const QString &page );

    //! The help window now shown, or null.
    static SkrHelpViewer *instance();

    //! The page shown (a local file path).
    QString page() const;

    //! The title of the page shown.
    QString pageTitle() const;

  private slots:
    void followLink( const QUrl &url );

  private:
    explicit SkrHelpViewer( QWidget *parent );
    void setPage( const QString &page );

    QTextBrowser *mBrowser = nullptr;
};

#endif // SKRHELPVIEWER_H
