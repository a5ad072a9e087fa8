#ifndef SKRRASTERLAYER_H
#define SKRRASTERLAYER_H

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

#include "skrcolorrampshader.h"
#include "skrcontrastenhancement.h"
#include "skrmaplayer.h"
#include "skrrasterbandstats.h"
#include "skrrasterpyramid.h"
#include "skrrastershader.h"
#include "skrrastertransparency.h"
#include "skrrasterviewport.h"
#include "skerry_core_export.h"

class QPainter;
class SkrContrastEnhancementFunction;
class SkrCoordinateTransform;
class SkrMapToPixel;
class SkrRasterDataProvider;
class SkrRasterShaderFunction;

/**
 * A map layer of raster data read through a raster data provider ("gdal" for files).
 *
 * Drawing styles: a single band in gray or through a shader (pseudo colour, freak out,
 * colour map), a paletted band by its colour table or as gray or pseudo colour, and three
 * bands as red, green and blue. Each band has a contrast enhancement (stretch and/or clip
 * to its minimum and maximum, optionally mean +- n standard deviations); values equal to
 * the no-data value, listed in the transparency lists or outside the displayable range
 * are transparent; the layer's transparency and an optional transparency band scale the
 * alpha of the rest.
 *
 * Drawing reads only the part of the raster in view, at the resolution of the output (so
 * the provider can take the values from overviews), strip by strip, in the bands' own data
 * types; integer values are coloured through a table of the colour of every value the strip
 * holds, straight into premultiplied image rows: the rows of the painter's own image when it
 * paints unscaled and unclipped on a 32-bit premultiplied or opaque image (a byte band drawn
 * as it is is widened to gray pixels sixteen at a time), else the rows of an image handed to
 * the painter. When the map's CRS differs from the
 * layer's, each output pixel is mapped back into the layer's CRS through a grid of exactly
 * transformed points and takes the value of the source pixel there.
 */
class SKERRY_CORE_EXPORT SkrRasterLayer : public SkrMapLayer
{
    Q_OBJECT

  public:
    enum DrawingStyle
    {
      UndefinedDrawingStyle,
      SingleBandGray,
      SingleBandPseudoColor,
      PalettedColor,
      PalettedSingleBandGray,
      PalettedSingleBandPseudoColor,
      PalettedMultiBandColor,
      MultiBandSingleBandGray,
      MultiBandSingleBandPseudoColor,
      MultiBandColor
    };

    enum ColorShadingAlgorithm
    {
      UndefinedShader,
      PseudoColorShader,
      FreakOutShader,
      ColorRampShader,
      UserDefinedShader
    };

    enum LayerType
    {
      GrayOrUndefined,
      Palette,
      Multiband
    };

    typedef QList<SkrRasterPyramid> RasterPyramidList;
    typedef QList<SkrRasterBandStats> RasterStatsList;
    typedef QList<SkrContrastEnhancement> ContrastEnhancementList;

    /**
     * A layer on the raster file (or GDAL data source) \a path, named \a baseName, read by
     * the "gdal" provider. With \a loadDefaultStyleFlag the default style (a ".sml" file
     * beside the raster) is applied when there is one. An empty path makes an empty layer
     * that readXML() can fill.
     */
    SkrRasterLayer( const QString &path = QString(), const QString &baseName = QString(), bool loadDefaultStyleFlag = true );

    /**
     * A layer served by the provider \a providerLib (\a dummy only selects this form)
     * with the given sublayers, styles, image format and CRS.
     */
    SkrRasterLayer( int dummy, const QString &baseName = QString(), const QString &path = QString(),
                    const QString &providerLib = QString(), const QStringList &layers = QStringList(),
                    const QStringList &styles = QStringList(), const QString &format = QString(), const QString &crs = QString() );

    ~SkrRasterLayer() override;

    // static helpers

    //! Fills \a fileFilters with the file-dialog filters of every raster format GDAL reads.
    static void buildSupportedRasterFileFilter( QString &fileFilters );
    //! Whether GDAL can open \a fileNameQString as a raster; \a retErrMsg gets GDAL's reason when not.
    static bool isValidRasterFileName( const QString &fileNameQString, QString &retErrMsg );
    static bool isValidRasterFileName( const QString &fileNameQString );
    //! Last modification time of the raster \a name (and of its ".hdr" for ESRI grids).
    static QDateTime lastModified( const QString &name );
    //! Registers GDAL's drivers (once per process).
    static void registerGdalDrivers();

    // provider and sublayers

    SkrRasterDataProvider *dataProvider();
    const SkrRasterDataProvider *dataProvider() const;
    //! Opens the data through \a provider; the layer is valid when the provider is.
    void setDataProvider( const QString &provider, const QStringList &layers, const QStringList &styles,
                          const QString &format, const QString &crs );

    /**
     * Makes \a provider (a provider made by the caller, for example one written in
     * Python) the layer's provider under the key \a providerKey; the layer takes it over
     * and reads its size, bands, extent and CRS. False, leaving the layer as it was and
     * \a provider the caller's, for a null provider or the layer's own; false with the
     * provider taken over (and the layer invalid, with the provider's error) when it is
     * not valid.
     */
    bool adoptDataProvider( SkrRasterDataProvider *provider, const QString &providerKey );
    QString providerType() const;
    //! Deprecated: use providerType().
    QString providerKey() const { return providerType(); }
    //! Deprecated: every raster layer uses a provider.
    bool usesProvider() const { return mDataProvider != nullptr; }
    void reload() override;
    bool isEditable() const override;
    QStringList subLayers() const override;
    void setLayerOrder( const QStringList &layers ) override;
    void setSubLayerVisibility( QString name, bool vis ) override;

    // errors and metadata

    QString lastError() override;
    QString lastErrorTitle() override;
    QString metadata() override;

    // size, bands and statistics

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    //! Map units per pixel in x.
    double rasterUnitsPerPixel() const;
    unsigned int bandCount() const { return static_cast<unsigned int>( mBandCount ); }
    //! Name of band \a bandNumber ("Band 1"...); empty for a band that does not exist.
    QString bandName( int bandNumber ) const;
    //! Number of the band named \a bandName; 0 when there is none.
    int bandNumber( const QString &bandName ) const;
    LayerType rasterType() const { return mRasterType; }
    //! Whether the statistics of band \a bandNo have been computed.
    bool hasStatistics( int bandNo ) const;
    //! Statistics of band \a bandNo, computed on first use; an empty record for a band that does not exist.
    SkrRasterBandStats bandStatistics( int bandNo );
    SkrRasterBandStats bandStatistics( const QString &bandName );
    /**
     * Fills the histogram of band \a bandNo (reached through the histogram of its
     * statistics record) with \a binCount bins over its minimum..maximum.
     */
    void populateHistogram( int bandNo, int binCount = 256, bool ignoreOutOfRange = true, bool thoroughBandScan = false );

    // bands used for drawing

    QString redBandName() const { return mRedBandName; }
    QString greenBandName() const { return mGreenBandName; }
    QString blueBandName() const { return mBlueBandName; }
    QString grayBandName() const { return mGrayBandName; }
    QString transparentBandName() const { return mTransparencyBandName; }
    //! Sets the band drawn as red; an unknown name (such as "Not Set") means no band.
    void setRedBandName( const QString &bandName );
    void setGreenBandName( const QString &bandName );
    void setBlueBandName( const QString &bandName );
    void setGrayBandName( const QString &bandName );
    void setTransparentBandName( const QString &bandName );

    // drawing style and colour shading

    DrawingStyle drawingStyle() const { return mDrawingStyle; }
    QString drawingStyleAsString() const;
    void setDrawingStyle( DrawingStyle drawingStyle ) { mDrawingStyle = drawingStyle; }
    //! Sets the style from its name ("SingleBandGray"...); unknown names give UndefinedDrawingStyle.
    void setDrawingStyle( const QString &drawingStyle );
    ColorShadingAlgorithm colorShadingAlgorithm() const { return mColorShadingAlgorithm; }
    QString colorShadingAlgorithmAsString() const;
    //! Chooses the shader function: a new pseudo colour, freak out or colour ramp function.
    void setColorShadingAlgorithm( ColorShadingAlgorithm shaderAlgorithm );
    void setColorShadingAlgorithm( const QString &shaderAlgorithm );
    SkrRasterShader *rasterShader() { return &mRasterShader; }
    //! Takes ownership of \a function and colours with it (UserDefinedShader); null goes back to pseudo colour.
    void setRasterShaderFunction( SkrRasterShaderFunction *function );
    bool invertHistogram() const { return mInvertColor; }
    void setInvertHistogram( bool theFlag ) { mInvertColor = theFlag; }

    // contrast and value ranges

    //! The contrast enhancement of band \a band (from 1); null for a band that does not exist.
    SkrContrastEnhancement *contrastEnhancement( unsigned int band );
    SkrContrastEnhancement::ContrastEnhancementAlgorithm contrastEnhancementAlgorithm() const { return mContrastEnhancementAlgorithm; }
    QString contrastEnhancementAlgorithmAsString() const;
    void setContrastEnhancementAlgorithm( SkrContrastEnhancement::ContrastEnhancementAlgorithm theAlgorithm, bool theGenerateLookupTableFlag = true );
    void setContrastEnhancementAlgorithm( const QString &theAlgorithm, bool theGenerateLookupTableFlag = true );
    //! Uses \a theFunction for every band (not taken over: the caller keeps it alive).
    void setContrastEnhancementFunction( SkrContrastEnhancementFunction *theFunction );
    double minimumValue( unsigned int theBand ) const;
    double minimumValue( const QString &theBand ) const;
    double maximumValue( unsigned int theBand ) const;
    double maximumValue( const QString &theBand ) const;
    void setMinimumValue( unsigned int theBand, double theValue, bool theGenerateLookupTableFlag = true );
    void setMinimumValue( const QString &theBand, double theValue, bool theGenerateLookupTableFlag = true );
    void setMaximumValue( unsigned int theBand, double theValue, bool theGenerateLookupTableFlag = true );
    void setMaximumValue( const QString &theBand, double theValue, bool theGenerateLookupTableFlag = true );
    //! Minimum and maximum of band \a theBand from a sample of the whole raster.
    void computeMinimumMaximumEstimates( int theBand, double &theMin, double &theMax );
    //! Minimum and maximum of band \a theBand in the extent drawn last (estimates when nothing was drawn).
    void computeMinimumMaximumFromLastExtent( int theBand, double &theMin, double &theMax );
    //! Sets the drawn bands' minimum and maximum from the extent drawn last (user-defined from then on).
    void setMinimumMaximumUsingLastExtent();
    //! Sets the drawn bands' minimum and maximum from their statistics (user-defined from then on).
    void setMinimumMaximumUsingDataset();
    double standardDeviations() const { return mStandardDeviations; }
    //! Stretches to the mean +- \a theStandardDeviations standard deviations (0: off).
    void setStandardDeviations( double theStandardDeviations ) { mStandardDeviations = theStandardDeviations; }
    bool hasUserDefinedGrayMinimumMaximum() const { return mUserDefinedGrayMinimumMaximum; }
    void setUserDefinedGrayMinimumMaximum( bool theBool ) { mUserDefinedGrayMinimumMaximum = theBool; }
    bool hasUserDefinedRGBMinimumMaximum() const { return mUserDefinedRGBMinimumMaximum; }
    void setUserDefinedRGBMinimumMaximum( bool theBool ) { mUserDefinedRGBMinimumMaximum = theBool; }
    bool isGrayMinimumMaximumEstimated() const { return mGrayMinimumMaximumEstimated; }
    void setGrayMinimumMaximumEstimated( bool theBool ) { mGrayMinimumMaximumEstimated = theBool; }
    bool isRGBMinimumMaximumEstimated() const { return mRGBMinimumMaximumEstimated; }
    void setRGBMinimumMaximumEstimated( bool theBool ) { mRGBMinimumMaximumEstimated = theBool; }

    // no data and transparency

    //! The no-data value; \a isValid (when given) tells whether there is one.
    double noDataValue( bool *isValid = nullptr ) const;
    //! Makes \a theNoData the no-data value (NaN: none).
    void setNoDataValue( double theNoData );
    //! Goes back to the no-data value of the source (of its first band).
    void resetNoDataValue();
    bool isNoDataValueValid() const { return mValidNoDataValue; }
    SkrRasterTransparency *rasterTransparency() { return &mRasterTransparency; }

    // pyramids

    //! Whether any pyramid level exists.
    bool hasPyramids();
    RasterPyramidList buildPyramidList();
    /**
     * Builds the levels of \a theRasterPyramidList marked for building. Returns a null
     * string on success, else the provider's error code ("ERROR_WRITE_ACCESS"...).
     */
    QString buildPyramids( const RasterPyramidList &theRasterPyramidList, const QString &theResamplingMethod = QStringLiteral( "NEAREST" ),
                           bool theTryInternalFlag = false );

    // drawing, legend and symbology

    bool draw( SkrRenderContext &rendererContext ) override;
    /**
     * Draws the part of the layer described by \a myRasterViewPort into \a theQPainter,
     * with \a theSkrMapToPixel from map coordinates to device pixels (the view port's
     * drawn extent is used when it is null).
     */
    void draw( QPainter *theQPainter, SkrRasterViewPort *myRasterViewPort, const SkrMapToPixel *theSkrMapToPixel = nullptr );
    //! A small picture of the drawing style (a gradient, the palette or the colour map).
    QPixmap legendAsPixmap();
    //! The colour table of band \a theBand as a grid of swatches (null when it has none).
    QPixmap paletteAsPixmap( int theBand = 1 );
    //! Draws the whole layer into \a theQPixmap.
    void thumbnailAsPixmap( QPixmap *theQPixmap );
    //! (label, colour) pairs of the legend: colour-map entries or palette entries.
    QList<QPair<QString, QColor> > legendSymbologyItems() const;
    //! The colour table of band \a theBandNumber into \a theList; false when the band has none.
    bool readColorTable( int theBandNumber, QList<SkrColorRampShader::ColorRampItem> *theList );
    //! Drops the cache image and asks for a redraw.
    void triggerRepaint();
    bool copySymbologySettings( const SkrMapLayer &other ) override;
    bool hasCompatibleSymbology( const SkrMapLayer &other ) const override;

    // identify

    /**
     * Values of the bands at \a thePoint (in the layer's CRS), keyed by band name: the
     * value, "null (no data)", or "out of extent" outside the raster. False when the
     * values could not be read.
     */
    bool identify( const SkrPoint &thePoint, QMap<QString, QString> &theResults );
    QString identifyAsText( const SkrPoint &thePoint );
    QString identifyAsHtml( const SkrPoint &thePoint );

    // progress and status

    void showProgress( int theValue );
    void updateProgress( int theProgress, int theMax );
    void showStatusMessage( const QString &theMessage );

    //! The translated "Not Set": the band name meaning no band.
    static QString notSetText();

  signals:
    //! Progress of a long operation, 0 to 100.
    void progressUpdate( int theValue );

  protected:
    bool readSymbology( const QDomNode &node, QString &errorMessage ) override;
    bool writeSymbology( QDomNode &node, QDomDocument &doc, QString &errorMessage ) const override;
    bool readXml( const QDomNode &layer_node ) override;
    bool writeXml( QDomNode &layer_node, QDomDocument &document ) override;

  private slots:
    void onProgress( int type, double progress, QString message );

  private:
    struct PixelBlock;

    void init();
    void closeDataSource();
    void setDataSourceFromProvider();
    void setDefaultStyle();
    //! The name of the band that holds the raster's own transparency (an alpha band), or notSetText().
    QString defaultTransparencyBandName() const;
    SkrContrastEnhancement::SkrRasterDataType bandDataType( int bandNo ) const;
    //! Reads band \a bandNo over \a extent into \a values ( \a w x \a h ); NaN where nothing was read.
    bool readBandValues( int bandNo, const SkrRectangle &extent, int w, int h, QVector<double> &values );
    //! Minimum and maximum of band \a bandNo over \a extent read at most \a maxSide pixels a side.
    void sampleMinimumMaximum( int bandNo, const SkrRectangle &extent, int maxSide, double &theMin, double &theMax );
    //! Bands the current drawing style reads.
    QVector<int> bandsToDraw() const;
    void prepareStretches();
    //! Whether \a value, read from a band of data type \a type, is the no-data value (or not a number).
    bool isNoData( double value, int type = SkrContrastEnhancement::SKR_Float64 ) const;
    /**
     * Reads band \a bandNo over \a extent into \a raw ( \a w x \a h values of the band's
     * own data type, given in \a type; types without a native form come as doubles).
     */
    bool readBandRaw( int bandNo, const SkrRectangle &extent, int w, int h, int &type, std::vector<char> &raw );
    //! Colours the values of \a block into its image; false when there is nothing to draw.
    bool colorize( PixelBlock &block );
    bool drawBlock( QPainter *painter, const SkrRectangle &readExtent, int px0, int py0, int w, int h,
                    const SkrMapToPixel &mtp, const SkrCoordinateTransform *ct );
    const SkrCoordinateTransform *transformTo( const SkrCoordinateReferenceSystem &dest );

    SkrRasterDataProvider *mDataProvider = nullptr;
    QString mProviderKey;
    QString mError;
    QString mErrorCaption;

    int mWidth = 0;
    int mHeight = 0;
    int mBandCount = 0;
    LayerType mRasterType = GrayOrUndefined;
    DrawingStyle mDrawingStyle = UndefinedDrawingStyle;
    ColorShadingAlgorithm mColorShadingAlgorithm = UndefinedShader;
    bool mInvertColor = false;

    QString mRedBandName;
    QString mGreenBandName;
    QString mBlueBandName;
    QString mGrayBandName;
    QString mTransparencyBandName;

    SkrContrastEnhancement::ContrastEnhancementAlgorithm mContrastEnhancementAlgorithm = SkrContrastEnhancement::NoEnhancement;
    ContrastEnhancementList mContrastEnhancementList;
    RasterStatsList mRasterStatsList;
    double mStandardDeviations = 0.0;
    bool mUserDefinedGrayMinimumMaximum = false;
    bool mUserDefinedRGBMinimumMaximum = false;
    bool mGrayMinimumMaximumEstimated = true;
    bool mRGBMinimumMaximumEstimated = true;

    double mNoDataValue;
    bool mValidNoDataValue = false;
    SkrRasterTransparency mRasterTransparency;
    SkrRasterShader mRasterShader;
    QList<SkrColorRampShader::ColorRampItem> mPalette;
    /**
     * The shader function of the draw in progress, held from its start to its end: a
     * function given meanwhile (by the function itself, say) shades from the next draw on.
     * Only the draw's thread reads and writes it.
     */
    QSharedPointer<SkrRasterShaderFunction> mDrawShaderFunction;
    //! Draws in progress (a draw may be started from within one).
    int mDrawDepth = 0;
    /**
     * Held by a draw from its start to its end: draws on several threads (a map canvas's
     * rendering thread, an icon or a print layout drawn on the GUI thread) take turns, as
     * the buffers below, the data source and the draw's state serve one draw at a time.
     */
    QRecursiveMutex mDrawMutex;

    SkrRasterViewPort mLastViewPort;
    bool mHasLastViewPort = false;

    std::unique_ptr<SkrCoordinateTransform> mTransform;
    //! Buffers of the last drawn block, kept so that redrawing reuses their memory.
    std::unique_ptr<PixelBlock> mBlock;
    std::vector<char> mReadBuffer;
};

#endif // SKRRASTERLAYER_H
