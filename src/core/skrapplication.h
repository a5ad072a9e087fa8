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

    SkrApplication( int &argc, char **argv, bool GUIenabled, const QString &customConfigPath = QString() );
    ~SkrApplication() override;

    //! Delivers the event unless a preNotify handler marked it done.
    bool notify( QObject *receiver, QEvent *event ) override;
    bool event( QEvent *event ) override;

    //! Sets the user's settings directory (the --configpath option).
    static void setSkerrySettingsDirPath( const QString &path );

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
    //! Deprecated: use svgPaths().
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

    static void registerOgrDrivers();
    static QString absolutePathToRelativePath( const QString &apath, const QString &targetPath );
    static QString relativePathToAbsolutePath( const QString &rpath, const QString &targetPath );

    static bool isRunningFromBuildDir();
    static QString buildSourcePath();
    static QString buildOutputPath();

    static void setPrefixPath( const QString &prefixPath, bool useDefaultPaths = false );
    static void setPluginPath( const QString &pluginPath );
    static void setPkgDataPath( const QString &pkgDataPath );
    static void setDefaultSvgPaths( const QStringList &pathList );

    //! Registers GDAL/OGR drivers, applies the skipped drivers and loads the data providers.
    static void initSkerry();
    //! Releases the provider registry and GDAL's driver manager.
    static void exitSkerry();

    static void skipGdalDriver( const QString &driver );
    static void restoreGdalDriver( const QString &driver );
    static QStringList skippedGdalDrivers();
    //! Deregisters the skipped drivers from GDAL (registering all first).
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
