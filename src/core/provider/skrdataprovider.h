#ifndef SKRDATAPROVIDER_H
#define SKRDATAPROVIDER_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "skrcoordinatereferencesystem.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

/**
 * Base of the data providers: the connection of a layer to one data source. A provider
 * knows its source's URI, extent, coordinate reference system, validity, sub-layers and
 * subset filter. Providers live in provider libraries and are created by the provider
 * registry (SkrProviderRegistry::provider).
 */
class SKERRY_CORE_EXPORT SkrDataProvider : public QObject
{
    Q_OBJECT

  public:
    explicit SkrDataProvider( const QString &uri = QString( "" ) );
    ~SkrDataProvider() override;

    //! Coordinate reference system of the data.
    virtual SkrCoordinateReferenceSystem crs() = 0;

    //! Sets the data source text; providers that reopen their source on it override this.
    virtual void setDataSourceUri( const QString &uri );
    virtual QString dataSourceUri() const;

    //! Extent of all the data.
    virtual SkrRectangle extent() = 0;

    //! Whether the data source could be opened and read.
    virtual bool isValid() = 0;

    /**
     * The file not trusted (a project, or one a layer is embedded from) that named the
     * source as the provider was made (SkrSourceAccess::untrustedNamingFile()); empty for a
     * source the user named (a dialog, the command line, their code) or a trusted file did.
     * What opens the source again later (statistics, the raster calculator) opens it as
     * that file's.
     */
    QString untrustedNamingFile() const { return mUntrustedNamingFile; }

    //! Recomputes the extent; the base does nothing.
    virtual void updateExtents();

    /**
     * Sets a filter that limits the features the provider delivers. The base supports no
     * filter and returns false. \a updateFeatureCount asks the provider to recount.
     */
    virtual bool setSubsetString( QString subset, bool updateFeatureCount = true );
    virtual bool supportsSubsetString();
    virtual QString subsetString();

    /**
     * The sub-layers of the data source, one text each. Vector providers describe a
     * sub-layer as "index:name:feature count:geometry type". The base has none.
     */
    virtual QStringList subLayers() const;
    virtual QStringList subLayerStyles() const;
    //! Number of sub-layers: the length of subLayers().
    virtual uint subLayerCount() const;
    //! Drawing order of the sub-layers; the base ignores it.
    virtual void setLayerOrder( const QStringList &layers );
    //! Shows or hides one sub-layer; the base ignores it.
    virtual void setSubLayerVisibility( const QString &name, bool vis );

    //! Provider key (the key the provider library is registered under).
    virtual QString name() = 0;
    //! Human-readable description of the provider.
    virtual QString description() = 0;

    //! File-dialog filters of the vector formats the provider reads; empty in the base.
    virtual QString fileVectorFilters() const;
    //! File-dialog filters of the raster formats the provider reads; empty in the base.
    virtual QString fileRasterFilters() const;

    //! Reloads the data from the source; the base does nothing.
    virtual void reloadData();

    //! When the provider was created.
    virtual QDateTime timestamp() const;
    //! When the data source was last changed; invalid when the provider cannot tell.
    virtual QDateTime dataTimestamp() const;

  signals:
    //! The extent of all the data has been calculated (by a provider that does so in the background).
    void fullExtentCalculated();
    //! The data changed: layers that draw it must redraw.
    void dataChanged();

  private:
    QString mDataSourceURI;
    QDateTime mTimestamp;
    QString mUntrustedNamingFile;
};

#endif // SKRDATAPROVIDER_H
