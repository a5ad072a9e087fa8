#ifndef SKRWMSPROVIDER_H
#define SKRWMSPROVIDER_H

#include <QImage>
#include <QMutex>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "skrcoordinatereferencesystem.h"
#include "skrrasterdataprovider.h"
#include "skrwmscapabilities.h"

/**
 * Raster data provider on a web map service, through GDAL's WMS driver: draws the images
 * the service renders for the view and identifies features where the service allows it.
 *
 * The data source is a list of comma-separated parameters, the address last:
 *
 *   crs=EPSG:4326,format=image/png,layers=roads,layers=rivers,styles=,styles=,tiled=256;256;0.5;0.25,url=http://srv/wms?map=x
 *
 * Values other than the address are percent-encoded where they hold "," or "%". Layers,
 * styles, format and CRS given through addLayers(), setImageEncoding() and setImageCrs()
 * go into the data source. "tiled" names the tile size and the native resolutions of a
 * tiling service (the tile-scale panel reads them): images are then made of tiles of
 * those resolutions. Without it every view is one GetMap request of the view's extent
 * and size.
 *
 * The service's capabilities are read once, when the provider is first asked whether it
 * is valid: its layers must be there, and they give the extent.
 */
class SkrWmsProvider : public SkrRasterDataProvider
{
    Q_OBJECT

  public:
    //! The parts of a data source.
    struct Source
    {
      QString url;
      QStringList layers;
      QStringList styles;
      QString format;
      QString crs;
      int tileWidth = 0;
      int tileHeight = 0;
      QList<double> resolutions;

      bool isTiled() const { return tileWidth > 0 && tileHeight > 0 && !resolutions.isEmpty(); }
    };

    explicit SkrWmsProvider( const QString &uri = QString() );
    ~SkrWmsProvider() override;

    //! Reads a data source text.
    static Source parseUri( const QString &uri );
    //! Writes a data source text.
    static QString buildUri( const Source &source );

    // SkrDataProvider
    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    QString name() override;
    QString description() override;
    QStringList subLayerStyles() const override;

    // SkrRasterDataProvider
    void addLayers( const QStringList &layers, const QStringList &styles = QStringList() ) override;
    QStringList supportedImageEncodings() override;
    QString imageEncoding() const override;
    void setImageEncoding( const QString &mimeType ) override;
    void setImageCrs( const QString &crs ) override;
    QImage *draw( const SkrRectangle &viewExtent, int pixelWidth, int pixelHeight ) override;
    int capabilities() const override;
    QString metadata() override;
    /**
     * The service's feature information at \a point, a pixel (column, row) of the last
     * image drawn, as the service sends it (HTML) or as preformatted text.
     */
    QString identifyAsHtml( const SkrPoint &point ) override;
    QString identifyAsText( const SkrPoint &point ) override;
    QString lastErrorTitle() override;
    QString lastError() override;

    //! The layers drawn, in drawing order (the bottom one first).
    QStringList layers() const { return mSource.layers; }
    //! The capabilities read from the service (empty before isValid()).
    const SkrWmsCapabilities &serviceCapabilities() const { return mCapabilities; }

  private:
    //! Reads the capabilities and checks the layers, once; the answer of isValid().
    bool ensureReady();
    void updateUri();
    //! The GDAL description of a WMS data set covering \a extent with \a width x \a height pixels in blocks of the given size.
    QByteArray datasetDescription( const SkrRectangle &extent, int width, int height, int blockWidth, int blockHeight ) const;
    /**
     * An image of \a extent, \a width x \a height pixels (32-bit ARGB), read through GDAL; null
     * image with mError set on failure. The pixels go into \a reuse when it has their size.
     */
    QImage fetch( const SkrRectangle &extent, int width, int height, int blockWidth, int blockHeight,
                  int windowX = 0, int windowY = 0, int windowWidth = -1, int windowHeight = -1, QImage *reuse = nullptr );
    //! The image of the view from the tiles of the nearest native resolution.
    QImage drawTiled( const SkrRectangle &viewExtent, int width, int height );
    //! The feature information at \a point in \a format into \a body; false with mError set.
    bool featureInfo( const SkrPoint &point, QString &format, QByteArray &body );
    void setError( const QString &title, const QString &message );

    //! Serialises drawing (on a drawing thread) and identifying (on the window's).
    mutable QRecursiveMutex mMutex;
    Source mSource;
    bool mChecked = false;
    bool mValid = false;
    SkrWmsCapabilities mCapabilities;
    SkrCoordinateReferenceSystem mCrs;
    SkrRectangle mExtent;
    QString mErrorTitle;
    QString mError;

    std::unique_ptr<QImage> mImage;
    //! The view of the last image drawn, for identifying.
    SkrRectangle mLastExtent;
    int mLastWidth = 0;
    int mLastHeight = 0;
};

#endif // SKRWMSPROVIDER_H
