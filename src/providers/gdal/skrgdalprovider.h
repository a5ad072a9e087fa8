#ifndef SKRGDALPROVIDER_H
#define SKRGDALPROVIDER_H

#include <QDateTime>
#include <QImage>
#include <QRecursiveMutex>
#include <QStringList>

#include <gdal.h>

#include "skrrasterdataprovider.h"
#include "skrsourceaccess.h"
#include "skrsqlitereadbudget.h"

/**
 * Raster data provider on GDAL. The data source is anything GDAL opens as a raster: a
 * file, a subdataset name ("HDF4_SDS:...", "NETCDF:...") or a virtual file system path.
 *
 * Band access reads through GDALRasterIOEx with floating-point windows, so a request for
 * fewer pixels than the window holds lets GDAL take the values from an overview. A raster
 * whose geotransform is rotated is read through a north-up warped virtual raster.
 *
 * The provider only ever opens its source read-only, except while it builds internal
 * pyramids, which the caller must ask for.
 *
 * The source keeps to its confinement (SkrSourceAccess::Confinement) in every call that
 * reaches GDAL, the reads of drawing included: GDAL reads files only in its place and writes
 * none (pyramids aside), and a source named by a project the user has not trusted opens
 * only with the listed drivers.
 */
class SkrGdalProvider : public SkrRasterDataProvider
{
    Q_OBJECT

  public:
    explicit SkrGdalProvider( const QString &uri );
    ~SkrGdalProvider() override;

    SkrCoordinateReferenceSystem crs() override;
    SkrRectangle extent() override;
    bool isValid() override;
    QString name() override;
    QString description() override;
    QStringList subLayers() const override;
    QString fileRasterFilters() const override;

    void addLayers( const QStringList &layers, const QStringList &styles = QStringList() ) override;
    QStringList supportedImageEncodings() override;
    QString imageEncoding() const override;
    void setImageEncoding( const QString &mimeType ) override;
    void setImageCrs( const QString &crs ) override;
    QImage *draw( const SkrRectangle &viewExtent, int pixelWidth, int pixelHeight ) override;

    int capabilities() const override;
    int dataType( int bandNo ) const override;
    int srcDataType( int bandNo ) const override;
    int bandCount() const override;
    int colorInterpretation( int bandNo ) const override;
    //! A band GDAL reads as alpha, or the band that is the alpha mask all bands share; 0 when none.
    int transparencyBand() const override;
    bool reload() override;
    int xBlockSize() const override;
    int yBlockSize() const override;
    int xSize() const override;
    int ySize() const override;

    bool readBlock( int bandNo, int xBlock, int yBlock, void *data ) override;
    bool readBlock( int bandNo, const SkrRectangle &viewExtent, int width, int height, void *data ) override;
    using SkrRasterDataProvider::readBlock;

    double noDataValue( int bandNo = 1, bool *isValid = nullptr ) const override;
    double minimumValue( int bandNo ) const override;
    double maximumValue( int bandNo ) const override;
    QList<SkrColorRampShader::ColorRampItem> colorTable( int bandNo ) const override;
    void populateHistogram( int bandNo, SkrRasterBandStats &stats, int binCount = 256,
                            bool ignoreOutOfRange = true, bool thoroughBandScan = false ) override;
    QString buildPyramids( const QList<SkrRasterPyramid> &pyramidList,
                           const QString &resamplingMethod = QStringLiteral( "NEAREST" ),
                           bool tryInternal = false ) override;
    QList<SkrRasterPyramid> buildPyramidList() override;
    SkrRasterBandStats bandStatistics( int bandNo ) override;
    bool identify( const SkrPoint &point, QMap<QString, QString> &results ) override;

    QString metadata() override;
    //! The newest modification time of the files the dataset reads (overviews and sidecars too).
    QDateTime dataTimestamp() const override;
    QString identifyAsText( const SkrPoint &point ) override;
    QString identifyAsHtml( const SkrPoint &point ) override;
    QString lastErrorTitle() override;
    QString lastError() override;

    //! The geotransform of the raster as read (north-up after any warping).
    void geoTransform( double gt[6] ) const;
    //! Whether the source carried a geotransform.
    bool hasGeoreferencing() const { return mHasGeoTransform; }

    //! GDAL data type of a SkrRasterDataType.
    static GDALDataType gdalType( int skrType );
    //! SkrRasterDataType of a GDAL data type.
    static int skrType( GDALDataType type );

  private:
    //! The most bytes of blocks one read of a view may decode (see decodedBytesEstimate()).
    static constexpr qint64 MAX_DECODED_BYTES_PER_READ = qint64( 1 ) << 30;
    /**
     * Roughly how many bytes reading a window of \a windowWidth x \a windowHeight pixels
     * from row \a windowY of \a band into \a outWidth x \a outHeight values decodes, from
     * the level (overview) GDAL would read: the blocks the window touches, and for a format
     * that decodes from its start, every row above the window too.
     */
    static qint64 decodedBytesEstimate( GDALRasterBandH band, int windowY, int windowWidth, int windowHeight, int outWidth, int outHeight,
                                        int valueSize );
    bool open();
    void close();
    GDALRasterBandH band( int bandNo ) const;
    //! The band of the open dataset's own transparency, 0 when none.
    int findTransparencyBand() const;
    void setError( const QString &title, const QString &message );
    QStringList collectSubLayers() const;
    QString pixelText( int bandNo, double value ) const;
    bool bandHasNoData( int bandNo, double &noData ) const;
    //! A handle of its own on the source (opened and used while side-car files are off); null when it cannot be opened.
    GDALDatasetH openForStatistics() const;

    //! Says once that a read ran out of its time (see SkrSqliteReadBudget); false when none did.
    bool reportOutOfTime();

    typedef SkrSqliteReadBudget::Scope ReadScope;
    //! The time the reads of the source may take (the SQL of the SQLite-based formats).
    mutable SkrSqliteReadBudget mReadBudget;
    bool mOutOfTimeReported = false;

    mutable QRecursiveMutex mMutex;
    //! The file not trusted that named the source when the provider was made; empty for the user's own choice.
    QString mNamingFile;
    //! Whether a file (a project, a style...) named the source, trusted or not: its open is bounded (SkrOpenBudget).
    bool mNamedByFile = false;
    //! What the source may make GDAL read, in force (with the lock) around every call that reaches GDAL.
    SkrSourceAccess::Confinement mConfinement;
    GDALDatasetH mGdalBaseDataset = nullptr;
    GDALDatasetH mGdalDataset = nullptr;
    bool mValid = false;
    bool mHasGeoTransform = false;
    //! The band of the raster's own transparency (see transparencyBand()), found as the source opens.
    int mTransparencyBand = 0;
    double mGeoTransform[6] = { 0, 1, 0, 0, 0, -1 };
    int mWidth = 0;
    int mHeight = 0;
    SkrRectangle mExtent;
    SkrCoordinateReferenceSystem mCrs;
    QStringList mSubLayers;
    QString mErrorTitle;
    QString mError;
    QImage mImage;
    QString mImageEncoding = QStringLiteral( "image/png" );
};

#endif // SKRGDALPROVIDER_H
