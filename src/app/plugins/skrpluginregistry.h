#ifndef SKRPLUGINREGISTRY_H
#define SKRPLUGINREGISTRY_H

#include <QFunctionPointer>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "skrpluginentry.h"

class QLibrary;
class SkerryInterface;
class SkerryPlugin;
class SkrPythonBridge;

//! Makes a symbol resolved from a library loaded at run time callable as a function of type \a F.
template<typename F>
F *castToFunctionPointer( QFunctionPointer address )
{
  return reinterpret_cast<F *>( address );
}

/**
 * The process-wide record of loaded plugins.
 *
 * Native plugins are shared libraries exporting plain C functions (see SkerryPlugin): the
 * registry checks and loads them, hands each the plugin interface through its factory and
 * keeps one entry per loaded plugin under the library's base name (the file name up to its
 * first "."). Python plugins are packages; the Python support object keeps them, and the
 * registry asks it every question about them.
 *
 * Which plugins are loaded is remembered in the settings ("/Plugins/" + key and
 * "/PythonPlugins/" + package); at start-up restoreSessionPlugins() loads those again.
 * A plugin library that is not to be loaded is loaded only to read its exports, and
 * unloaded again at once. A plugin whose loading fails is logged, stays off and is not
 * remembered as loaded.
 *
 * Only the GUI thread uses the registry.
 */
class SkrPluginRegistry
{
  public:
    //! The registry (created on first use, never destroyed).
    static SkrPluginRegistry *instance();

    //! The interface handed to every native plugin's factory (not owned).
    void setInterface( SkerryInterface *iface ) { mInterface = iface; }
    //! The Python support object (not owned); null or disabled: no Python plugins.
    void setPythonBridge( SkrPythonBridge *bridge ) { mPythonBridge = bridge; }
    SkrPythonBridge *pythonBridge() const { return mPythonBridge; }

    //! Whether a native plugin is registered under \a key, or a Python plugin of that package runs.
    bool isLoaded( const QString &key ) const;
    //! The library of the native plugin \a key, \a key itself for a running Python plugin, else a null string.
    QString library( const QString &key ) const;
    //! The plugin object of the native plugin \a key; null for unknown keys and Python plugins.
    SkerryPlugin *plugin( const QString &key ) const;
    //! Whether \a key is a running Python plugin.
    bool isPythonPlugin( const QString &key ) const;

    //! Registers \a entry under \a key, replacing an entry of that key.
    void addPlugin( const QString &key, const SkrPluginEntry &entry );
    //! Forgets the entry of \a key; neither calls the plugin nor unloads its library.
    void removePlugin( const QString &key );
    //! The entries in key order; valid until the entries change.
    QList<SkrPluginEntry *> pluginEntries();

    //! Writes the registered plugins to the debug log.
    void dump();

    /**
     * Lets every native plugin remove its user interface (once) and forgets it, then stops
     * every running Python plugin. A second call finds nothing to unload. The settings keep
     * the plugins as loaded, for the next start.
     */
    void unloadAll();

    /**
     * Whether the library at \a path exports "name", "description", "category" and
     * "version". A library that does not is unloaded again.
     */
    bool checkCppPlugin( const QString &path );
    //! Loads the native plugin at \a path unless its key is loaded (see the class description).
    void loadCppPlugin( const QString &path );
    //! Whether the Python package imports and its name, description and version can be read.
    bool checkPythonPlugin( const QString &packageName );
    //! Whether the package's "skerryMinimumVersion" is met by the running version.
    bool isPythonPluginCompatible( const QString &packageName ) const;
    //! Whether \a minimum ("major.minor" or "major.minor.patch") is met by the running version.
    bool meetsMinimumVersion( const QString &minimum ) const;
    //! Whether \a minimum is met by \a version (a version text such as "2.4.0" or "2.4.0-dev").
    static bool versionMeetsMinimum( const QString &minimum, const QString &version );
    //! Starts the Python plugin \a packageName unless it runs.
    void loadPythonPlugin( const QString &packageName );

    /**
     * Loads the plugins of \a pluginDirPath that the settings mark as loaded, then the
     * Python plugins that the settings mark as loaded.
     */
    void restoreSessionPlugins( const QString &pluginDirPath );
    //! restoreSessionPlugins() for each directory of \a pluginDirPaths, in order.
    void restoreSessionPlugins( const QStringList &pluginDirPaths );

    //! The registry key of the native plugin library at \a path: the file name up to its first ".".
    static QString pluginKey( const QString &path );
    //! The file-name patterns of native plugin libraries.
    static QStringList libraryNameFilters();
    //! The plugin libraries of \a directory (files only, no symbolic links), sorted by name ignoring case.
    static QStringList pluginLibraries( const QString &directory );

    /**
     * Calls the text function \a symbol of \a library; \a ok tells whether it exists. The
     * text is copied out of the library, so it stays valid when the library is unloaded.
     */
    static QString callTextExport( QLibrary &library, const char *symbol, bool *ok = nullptr );

    //! The Python packages whose keys are switched on the first time Python plugins are restored.
    static QStringList defaultPythonPlugins();

  private:
    SkrPluginRegistry() = default;

    //! Whether the Python support object is there and enabled.
    bool pythonEnabled() const;
    //! Logs \a message with the tag "Plugins".
    static void logPlugins( const QString &message );
    //! A warning box over the main window, or a log line when nobody can answer one.
    void warn( const QString &title, const QString &text ) const;

    QMap<QString, SkrPluginEntry> mPlugins;
    SkrPythonBridge *mPythonBridge = nullptr;
    SkerryInterface *mInterface = nullptr;
};

#endif
