#ifndef SKROPTIONS_H
#define SKROPTIONS_H

#include <QDialog>
#include <QUrl>

#include "skrcoordinatereferencesystem.h"
#include "ui_skroptionsbase.h"

/**
 * The application's preferences on ten pages, written to the settings when OK is pressed.
 *
 * The icon theme, icon size and menu font size act on the main window while the user browses
 * them; Cancel puts the stored ones back. The proxy and cache settings go to the network
 * access manager while they are saved; the proxy password goes to the desktop's secret store,
 * never into the settings file. A list left without a selection keeps the stored value.
 */
class SkrOptions : public QDialog, private Ui::SkrOptionsBase
{
    Q_OBJECT

  public:
    SkrOptions( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrOptions() override;

    //! The theme chosen in the list; empty when none is selected.
    QString selectedThemeName();

    //! The names of the ellipsoids of the CRS database, "None / Planimetric" first.
    static QStringList ellipsoidNames();
    //! The acronym of the ellipsoid \a name ("NONE" when the database does not know it).
    static QString getEllipsoidAcronym( const QString &name );
    //! The name of the ellipsoid \a acronym ("None / Planimetric" when the database does not know it).
    static QString getEllipsoidName( const QString &acronym );
    //! "en_US" and the codes of the installed translations.
    static QStringList translationList();

    //! The secret store's key of the proxy password.
    static QString proxyPasswordKey() { return QStringLiteral( "proxy/proxyPassword" ); }
    //! The proxy password: from the secret store, else an older one left in the settings.
    static QString proxyPassword();

    /**
     * The address of the web-map search for \a words: the stored address ("/skerry/WMSSearchUrl")
     * with the words, percent-encoded, in place of %1.
     */
    static QUrl wmsSearchUrl( const QString &words );

    //! Whether \a path names an existing folder by an absolute path.
    static bool isValidPluginPath( const QString &path );

    void accept() override;
    void reject() override;

  public slots:
    void on_pbnSelectProjection_clicked();
    void on_pbnSelectOtfProjection_clicked();
    void saveOptions();
    void themeChanged( const QString &name );
    void iconSizeChanged( const QString &size );
    void fontSizeChanged( const QString &size );
    void toggleStandardDeviation( int state );
    bool newVisible();
    void on_pbnSelectionColor_clicked();
    void on_pbnMeasureColor_clicked();
    void on_pbnCanvasColor_clicked();
    void on_mLineColorToolButton_clicked();
    void on_mAddUrlPushButton_clicked();
    void on_mRemoveUrlPushButton_clicked();
    void on_mBtnAddPluginPath_clicked();
    void on_mBtnRemovePluginPath_clicked();
    void on_mBtnAddSVGPath_clicked();
    void on_mBtnRemoveSVGPath_clicked();
    void on_buttonBox_helpRequested();
    void on_mBrowseCacheDirectory_clicked();
    void on_mClearCache_clicked();
    void loadGdalDriverList();
    void saveGdalDriverList();

  private:
    void getEllipsoidList();
    //! Asks for a folder and appends it to \a list.
    void addFolderTo( QListWidget *list );
    static void fillList( QListWidget *list, const QString &joined );
    static QString joinList( const QListWidget *list );
    static QString crsText( const SkrCoordinateReferenceSystem &crs );
    //! Puts the stored theme, icon size and font size back on the main window.
    void restoreLiveSettings();

    SkrCoordinateReferenceSystem mProjectDefaultCrs;
    SkrCoordinateReferenceSystem mLayerDefaultCrs;
    //! The stored ellipsoid acronym when the database does not know it (kept unless another is chosen).
    QString mUnknownEllipsoid;
    //! The proxy password as shown when the dialog opened.
    QString mProxyPasswordShown;
    //! Whether the default contrast enhancement is to be stored: it was, or the user chose one.
    bool mContrastDefaultChosen = false;
};

#endif // SKROPTIONS_H
