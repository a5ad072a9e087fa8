#ifndef SKRABOUT_H
#define SKRABOUT_H

#include <QDialog>

#include "ui_skrabout.h"

class QTextBrowser;
class QUrl;

/**
 * The about dialog: the product's name and licence, the version table, the news page,
 * the data providers, database drivers and image formats available, and the developers,
 * contributors, translators and donors read from the package's documents.
 *
 * Every page is filled once, in the constructor. The pages load nothing from the
 * network: a web address clicked in them goes to the desktop's browser.
 */
class SkrAbout : public QDialog, private Ui::SkrAbout
{
    Q_OBJECT

  public:
    explicit SkrAbout( QWidget *parent = nullptr );
    ~SkrAbout() override;

    //! Shows \a html (the version table) on the about page.
    void setVersionHtml( const QString &html );

    /**
     * The version table: the versions of Skerry and of the libraries it was built with
     * and runs on, as one HTML text for setVersionHtml().
     */
    static QString versionHtml();

    /**
     * \a text made safe as a file name: its UTF-8 bytes of 128 and above become two
     * lower-case hexadecimal digits, then every character outside a-z, A-Z and 0-9 becomes "_".
     */
    static QString fileSystemSafe( const QString &text );

    /**
     * Hands \a url to the desktop's browser or mail program; only "http", "https" and
     * "mailto" addresses are opened. Returns whether the desktop took it.
     */
    static bool openWebPage( const QUrl &url );

    /**
     * Makes \a browser follow links without loading anything remote: web and mail
     * addresses go to openWebPage(), links to local pages open in the browser itself.
     */
    static void routeLinks( QTextBrowser *browser );

    //! The project's home page, user mailing list and donors page.
    static QString homePageUrl();
    static QString userListUrl();
    static QString donorsPageUrl();

  private slots:
    void on_btnSkerryHome_clicked();
    void on_btnSkerryUser_clicked();

  private:
    void init();
    void listPlugins();
    void loadDevelopers();
    void loadContributors();
    void loadDonors();
    void loadTranslators();
    void loadNewsPage();
};

#endif
