#ifndef SKRPROVIDERREGISTRY_H
#define SKRPROVIDERREGISTRY_H

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <Qt>

#include "skerry_core_export.h"

class QLibrary;
class QWidget;
class SkrDataProvider;
class SkrProviderMetadata;

/*
 * The plain C functions a provider library exports. Required: "providerKey",
 * "description", "isProvider" and "classFactory". Optional: "fileVectorFilters",
 * "fileRasterFilters", "databaseDrivers", "directoryDrivers", "protocolDrivers" (texts the
 * registry gathers from all providers), "selectWidget" (a source-selection dialog) and
 * "cleanupProvider" (run when the registry goes). Providers may export more (for example
 * "createDb", or "dataItem", the browser's entry of their stored connections), reached
 * through SkrProviderRegistry::function().
 */
extern "C"
{
  //! "providerKey" and "description": the provider's key and description.
  typedef QString SkrProviderTextFunction();
  //! "isProvider": true for a data-provider library.
  typedef bool SkrIsProviderFunction();
  //! "classFactory": a new provider for the data source \a uri, owned by the caller.
  typedef SkrDataProvider *SkrProviderClassFactory( const QString *uri );
  //! "selectWidget": a new source-selection dialog.
  typedef QWidget *SkrProviderSelectWidgetFunction( QWidget *parent, Qt::WindowFlags fl );
  //! "cleanupProvider": releases what the provider library holds.
  typedef void SkrProviderCleanupFunction();
}

/**
 * The process-wide registry of data providers. It records each provider library of its
 * library directory under its provider's key, and creates providers for data sources.
 * A library that describes itself (its key, description and optional functions built into
 * it, see src/providers/CMakeLists.txt) is loaded when first needed: a run that draws a
 * shapefile loads no database or web-service provider. Any other library is loaded at once;
 * one that cannot be loaded or lacks the provider functions is skipped with an entry in the
 * message log (as is a described library that fails to load when it is first needed).
 *
 * The registry keeps the libraries loaded for the life of the process: providers created
 * from them may outlive the registry.
 */
class SKERRY_CORE_EXPORT SkrProviderRegistry
{
  public:
    /**
     * The registry, created on first use from the libraries in \a pluginPath (the
     * application's plugin path when empty). Later calls ignore the path.
     */
    static SkrProviderRegistry *instance( QString pluginPath = QString() );

    //! Destroys the registry (at exit); a later instance() builds a new one.
    static void deleteInstance();

    virtual ~SkrProviderRegistry();

    //! Path of the library of provider \a providerKey; empty for an unknown key.
    QString library( const QString &providerKey ) const;

    //! The loaded providers as text, one per line, or as an HTML list.
    QString pluginList( bool asHtml = false ) const;

    //! The directory the provider libraries are loaded from.
    const QDir &libraryDirectory() const;

    //! Makes \a path the library directory and loads the providers found there in place of the current ones.
    void setLibraryDirectory( const QDir &path );

    /**
     * A new provider of \a providerKey for \a dataSource, owned by the caller. Null (with
     * a message-log entry) when the key is unknown or the library makes no provider.
     */
    SkrDataProvider *provider( const QString &providerKey, const QString &dataSource );

    //! The provider's source-selection dialog; null when the provider has none.
    QWidget *selectWidget( const QString &providerKey, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );

    //! Address of the function \a functionName exported by provider \a providerKey; null when there is none.
    void *function( const QString &providerKey, const QString &functionName );

    /**
     * Whether provider \a providerKey exports the function \a functionName: answered from
     * the library's description where it has one, without loading it.
     */
    bool providesFunction( const QString &providerKey, const QString &functionName ) const;

    //! A new, loaded library object of provider \a providerKey (owned by the caller); null for an unknown key.
    QLibrary *providerLibrary( const QString &providerKey ) const;

    //! The provider keys, sorted.
    QStringList providerList() const;

    //! The registry's record of \a providerKey; null for an unknown key.
    const SkrProviderMetadata *providerMetadata( const QString &providerKey ) const;

    //! File-dialog filters of the vector file formats of all providers.
    virtual QString fileVectorFilters() const;
    //! Database drivers of all providers: "display name,driver;" entries.
    virtual QString databaseDrivers() const;
    //! Directory drivers of all providers: "display name,driver;" entries.
    virtual QString directoryDrivers() const;
    //! Protocol drivers of all providers: "display name,driver;" entries.
    virtual QString protocolDrivers() const;

    //! File-dialog filters of the raster file formats of all providers.
    QString fileRasterFilters() const;

  private:
    explicit SkrProviderRegistry( const QString &pluginPath );
    SkrProviderRegistry( const SkrProviderRegistry & ) = delete;
    SkrProviderRegistry &operator=( const SkrProviderRegistry & ) = delete;

    void loadProviders();
    //! Records the provider of the library at \a path; false when it is none.
    bool addProvider( const QString &path );
    void clear();
    //! Asks the providers for their file filters and drivers, once.
    void gatherTexts() const;

    struct Provider
    {
      SkrProviderMetadata *metadata = nullptr;
      //! Loaded when first needed (under mLoadMutex); null until then or when it failed to load.
      mutable QLibrary *library = nullptr;
      //! The library was tried and could not be loaded (reported once).
      mutable bool loadFailed = false;
      //! The optional functions the library's description names; every name when it has none.
      bool described = false;
      QStringList functions;
    };

    //! The provider's library, loaded on first need; null when it cannot be loaded.
    QLibrary *loadedLibrary( const Provider &provider ) const;

    QMap<QString, Provider> mProviders;
    //! The provider keys in the order their libraries were loaded.
    QStringList mLoadOrder;
    QDir mLibraryDirectory;
    mutable QMutex mLoadMutex;
    // the providers' texts, gathered on first need
    mutable QMutex mTextsMutex;
    mutable bool mTextsGathered = false;
    mutable QString mVectorFileFilters;
    mutable QString mRasterFileFilters;
    mutable QString mDatabaseDrivers;
    mutable QString mDirectoryDrivers;
    mutable QString mProtocolDrivers;
};

#endif // SKRPROVIDERREGISTRY_H
