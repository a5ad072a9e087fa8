#ifndef SKRRASTERDATAPROVIDER_H
#define SKRRASTERDATAPROVIDER_H

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "skrcolorrampshader.h"
#include "skrcontrastenhancement.h"
#include "skrdataprovider.h"
#include "skrpoint.h"
#include "skrrasterbandstats.h"
#include "skrrasterpyramid.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

/**
 * Base of the raster data providers. A provider either gives access to the raster's
 * bands (sizes, data types, blocks of values, statistics, colour tables, pyramids) — as
 * the GDAL provider does — or only draws images of an extent (draw()), as an image
 * service would. The default implementations of the band access describe a provider
 * without bands.
 *
 * Band values handed out by readBlock() are in the band's dataType(); readValue() reads
 * one of them as a double.
 */
class SKERRY_CORE_EXPORT SkrRasterDataProvider : public SkrDataProvider
{
    Q_OBJECT

  public:
    //! What the provider can do; capabilities() returns an OR of these flags.
    enum Capability
    {
      NoCapabilities = 0,
      Identify = 1,
      ExactMinimumMaximum = 1 << 1,
      ExactResolution = 1 << 2,
      EstimatedMinimumMaximum = 1 << 3,
      BuildPyramids = 1 << 4,
      Histogram = 1 << 5,
      Size = 1 << 6
    };

    //! Colour interpretation of a band, numbered as GDAL numbers its own.
    enum ColorInterpretation
    {
      UndefinedColorInterpretation = 0,
      GrayIndex = 1,
      PaletteIndex = 2,
      RedBand = 3,
      GreenBand = 4,
      BlueBand = 5,
      AlphaBand = 6,
      HueBand = 7,
      SaturationBand = 8,
      LightnessBand = 9,
      CyanBand = 10,
      MagentaBand = 11,
      YellowBand = 12,
      BlackBand = 13,
      YCbCr_YBand = 14,
      YCbCr_CbBand = 15,
      YCbCr_CrBand = 16,
      ColorInterpretationMax = 16
    };

    SkrRasterDataProvider();
    explicit SkrRasterDataProvider( const QString &uri );
    ~SkrRasterDataProvider() override;

    //! Adds the sublayers \a layers (with their \a styles) of an image service.
    virtual void addLayers( const QStringList &layers, const QStringList &styles = QStringList() ) = 0;
    //! Image formats the service can deliver (MIME types).
    virtual QStringList supportedImageEncodings() = 0;
    virtual QString imageEncoding() const = 0;
    virtual void setImageEncoding( const QString &mimeType ) = 0;
    //! CRS in which images are requested (an authority id).
    virtual void setImageCrs( const QString &crs ) = 0;

    /**
     * An image of \a viewExtent (in the provider's CRS), \a pixelWidth by \a pixelHeight
     * pixels, or null. The provider keeps the image until the next call or its deletion.
     */
    virtual QImage *draw( const SkrRectangle &viewExtent, int pixelWidth, int pixelHeight ) = 0;

    //! OR of Capability flags.
    virtual int capabilities() const;
    //! The capabilities as a comma-separated text.
    QString capabilitiesString() const;

    //! Data type of band \a bandNo, as handed out by readBlock(); SKR_TypeCount: the band cannot be symbolised.
    virtual int dataType( int bandNo ) const;
    //! Data type of band \a bandNo in the source.
    virtual int srcDataType( int bandNo ) const;
    //! Number of bands.
    virtual int bandCount() const;
    //! Colour interpretation of band \a bandNo (a ColorInterpretation value).
    virtual int colorInterpretation( int bandNo ) const;
    //! Name of a colour interpretation value.
    virtual QString colorInterpretationName( int bandNo ) const;
    /**
     * The band that holds the raster's own transparency, 0 when it has none: by default the
     * first band whose colorInterpretation() is AlphaBand. A provider that knows more (an
     * alpha mask shared by the bands that is one of the bands) says so.
     */
    virtual int transparencyBand() const;
    //! Reopens the source; false when it cannot be read any more.
    virtual bool reload();

    virtual int xBlockSize() const;
    virtual int yBlockSize() const;
    //! Width of the raster in pixels (0 when unknown).
    virtual int xSize() const;
    //! Height of the raster in pixels (0 when unknown).
    virtual int ySize() const;

    //! Reads the native block ( \a xBlock, \a yBlock ) of band \a bandNo into \a data (xBlockSize() * yBlockSize() values).
    virtual bool readBlock( int bandNo, int xBlock, int yBlock, void *data );
    /**
     * Reads band \a bandNo over \a viewExtent (in the provider's CRS) resampled to
     * \a width x \a height values (row by row, top row first) into \a data. Values whose
     * centre falls outside the raster get the no-data value (0 when there is none).
     */
    virtual bool readBlock( int bandNo, const SkrRectangle &viewExtent, int width, int height, void *data );
    /**
     * Reads band \a bandNo over \a viewExtent given in \a destCrsWkt (the provider's CRS
     * is \a srcCrsWkt), warped to \a width x \a height values. The base class reads
     * without warping when both texts are equal and fails otherwise.
     */
    virtual bool readBlock( int bandNo, const SkrRectangle &viewExtent, int width, int height,
                            const QString &srcCrsWkt, const QString &destCrsWkt, void *data );

    //! Value \a index of \a data, an array of values of type \a type (a SkrRasterDataType).
    virtual double readValue( void *data, int type, int index ) const;

    //! No-data value of band \a bandNo; \a isValid (when given) tells whether the band has one.
    virtual double noDataValue( int bandNo = 1, bool *isValid = nullptr ) const;
    //! Smallest value of band \a bandNo (computed exactly).
    virtual double minimumValue( int bandNo ) const;
    //! Largest value of band \a bandNo (computed exactly).
    virtual double maximumValue( int bandNo ) const;
    //! The colour table of band \a bandNo, one entry per index; empty when it has none.
    virtual QList<SkrColorRampShader::ColorRampItem> colorTable( int bandNo ) const;

    /**
     * Fills the histogram of \a stats (minimum and maximum must be set) for band
     * \a bandNo with \a binCount bins. \a ignoreOutOfRange leaves values outside the
     * range out; \a thoroughBandScan reads every pixel instead of a sample.
     */
    virtual void populateHistogram( int bandNo, SkrRasterBandStats &stats, int binCount = 256,
                                    bool ignoreOutOfRange = true, bool thoroughBandScan = false );
    /**
     * Builds the levels of \a pyramidList marked for building with \a resamplingMethod
     * ("NEAREST", "AVERAGE", "Average", "Nearest Neighbour"...). External levels (a .ovr
     * file beside the source) unless \a tryInternal. Returns a null string on success,
     * else one of "ERROR_WRITE_ACCESS", "ERROR_WRITE_FORMAT", "FAILED_NOT_SUPPORTED",
     * "ERROR_JPEG_COMPRESSION", "ERROR_VIRTUAL".
     */
    virtual QString buildPyramids( const QList<SkrRasterPyramid> &pyramidList,
                                   const QString &resamplingMethod = QStringLiteral( "NEAREST" ),
                                   bool tryInternal = false );
    //! The pyramid levels the raster can have, with those that exist marked.
    virtual QList<SkrRasterPyramid> buildPyramidList();
    //! Statistics of band \a bandNo, read from every pixel.
    virtual SkrRasterBandStats bandStatistics( int bandNo );

    /**
     * Values of every band at \a point (in the provider's CRS), keyed by band name, in
     * \a results. Outside the raster every band reads "out of extent". Returns false when
     * the values could not be read.
     */
    virtual bool identify( const SkrPoint &point, QMap<QString, QString> &results );

    //! A description of the source as HTML.
    virtual QString metadata() = 0;
    virtual QString identifyAsText( const SkrPoint &point ) = 0;
    virtual QString identifyAsHtml( const SkrPoint &point ) = 0;
    virtual QString lastErrorTitle() = 0;
    virtual QString lastError() = 0;
    //! Format of lastError(): "text/plain" unless a provider says otherwise.
    virtual QString lastErrorFormat();

    //! Output resolution the provider draws for.
    int dpi() const { return mDpi; }
    void setDpi( int dpi ) { mDpi = dpi; }

    //! Size in bytes of one value of \a type (a SkrRasterDataType); 0 for an unknown type.
    static int dataTypeSize( int type );

  signals:
    //! Progress of a long operation (statistics, histograms, pyramids): \a progress 0..100.
    void progress( int type, double progress, QString message );

  private:
    int mDpi = 96;
};

#endif // SKRRASTERDATAPROVIDER_H
