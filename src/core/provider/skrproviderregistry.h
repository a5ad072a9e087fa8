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
 * The process-wide registry of data providers. It loads every provider library in its
 * library directory, records each provider under its key, and creates providers for data
 * sources. A library that cannot be loaded or lacks the provider functions is skipped
 * with an entry in the message log.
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
    void clear();
    //! Asks the providers for their file filters and drivers, once.
    void gatherTexts() const;

    struct Provider
    {
      SkrProviderMetadata *metadata = nullptr;
      QLibrary *library = nullptr;
    };

    QMap<QString, Provider> mProviders;
    //! The provider keys in the order their libraries were loaded.
    QStringList mLoadOrder;
    QDir mLibraryDirectory;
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
