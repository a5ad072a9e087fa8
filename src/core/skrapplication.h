#ifndef SKRAPPLICATION_H
#define SKRAPPLICATION_H

#include <QApplication>
#include <QEvent>
#include <QStringList>

#include "skerry_core_export.h"

/**
 * The application object: the toolkit application extended with the system's paths,
 * theme, settings directory, CRS databases and the GDAL drivers to skip.
 *
 * Paths are found from the prefix: the SKERRY_PREFIX_PATH environment variable when set,
 * else the directory above the one holding the core library.
 */
class SKERRY_CORE_EXPORT SkrApplication : public QApplication
{
    Q_OBJECT

  public:
    enum endian_t
    {
      XDR = 0,
      NDR = 1,
    };

    /**
     * The application object. \a GUIenabled false is for scripts and tools without a
     * display: unless a platform was chosen (QT_QPA_PLATFORM), the "offscreen" platform is
     * used. \a customConfigPath, when not empty, becomes the settings directory.
     */
    SkrApplication( int &argc, char **argv, bool GUIenabled, const QString &customConfigPath = QString() );
    ~SkrApplication() override;

    /**
     * Emits preNotify() and delivers the event unless a receiver of that signal marked it
     * done. Exceptions of the core library that escape an event handler are logged and
     * stop here, as the toolkit's event loop cannot carry them.
     */
    bool notify( QObject *receiver, QEvent *event ) override;

    /**
     * Passes file-open events (the desktop asks to open a file) to the receiver set with
     * setFileOpenEventReceiver(); events that come before there is one are kept for it.
     */
    bool event( QEvent *event ) override;

    //! Sets the user's settings directory (the --configpath option).
    static void setSkerrySettingsDirPath( const QString &path );

    /**
     * Makes \a receiver the object that file-open events go to (null: none). File-open
     * events that arrived while there was none are posted to it.
     */
    static void setFileOpenEventReceiver( QObject *receiver );

    static void setThemeName( const QString &themeName );
    static QString themeName();

    static QString authorsFilePath();
    static QString contributorsFilePath();
    static QString sponsorsFilePath();
    static QString donorsFilePath();
    static QString translatorsFilePath();
    static QString developerPath();
    static QString helpAppPath();
    static QString i18nPath();
    static QString skerryMasterDbFilePath();
    static QString skerrySettingsDirPath();
    static QString skerryUserDbFilePath();
    static QString splashPath();
    static QString iconsPath();
    static QString srsDbFilePath();
    static QStringList svgPaths();
    //! The first default SVG directory. Deprecated: use svgPaths().
    static QString svgPath();
    static QString userStyleV2Path();
    static QString defaultStyleV2Path();
    static QString libraryPath();
    static QString libexecPath();
    static QString prefixPath();
    static QString pluginPath();
    static QString pkgDataPath();
    static QString activeThemePath();
    static QString defaultThemePath();
    static QString iconPath( const QString &iconFile );
    static QString reportStyleSheet();
    static QString showSettings();
    static endian_t endian();

    /**
     * Registers GDAL's raster and vector drivers unless they are registered already; every
     * part of the program registers them through here. Waits for a registration begun by
     * registerOgrDriversInBackground().
     */
    static void registerOgrDrivers();

    /**
     * Begins the registration of GDAL's drivers on a helper thread, for a program's start:
     * the drivers' libraries load while the program builds its window. The first
     * registerOgrDrivers() waits for it to end.
     */
    static void registerOgrDriversInBackground();
    static QString absolutePathToRelativePath( const QString &apath, const QString &targetPath );
    static QString relativePathToAbsolutePath( const QString &rpath, const QString &targetPath );

    static bool isRunningFromBuildDir();
    static QString buildSourcePath();
    static QString buildOutputPath();

    static void setPrefixPath( const QString &prefixPath, bool useDefaultPaths = false );
    static void setPluginPath( const QString &pluginPath );
    static void setPkgDataPath( const QString &pkgDataPath );
    static void setDefaultSvgPaths( const QStringList &pathList );

    /**
     * Registers the GDAL/OGR drivers, adds the drivers stored in the setting
     * "gdal/skipList" (names separated by blanks) to the skipped ones and takes them out
     * of GDAL, then runs the initialisation hook (which loads the data providers).
     */
    static void initSkerry();

    /**
     * Shuts the core library down: removes every layer from the layer registry (while
     * the data providers' code is still there) and runs the exit hook (which releases the
     * provider registry).
     */
    static void exitSkerry();

    //! Adds \a driver to the GDAL drivers to skip; applied at once when GDAL is initialised.
    static void skipGdalDriver( const QString &driver );
    //! Takes \a driver off the skip list; applied at once when GDAL is initialised.
    static void restoreGdalDriver( const QString &driver );
    static QStringList skippedGdalDrivers();
    //! Deregisters the skipped drivers from GDAL and registers restored ones again (registering all first).
    static void applyGdalSkippedDrivers();

    //! Hook run by initSkerry() once the drivers are registered (the provider registry installs it).
    typedef void ( *InitHook )();
    static void setInitHook( InitHook hook );
    static void setExitHook( InitHook hook );

  signals:
    //! Emitted before an event is delivered; a handler sets done to true to swallow it.
    void preNotify( QObject *receiver, QEvent *event, bool *done );
};

#endif
