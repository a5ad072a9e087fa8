#ifndef SKRRASTERLAYERPROPERTIES_H
#define SKRRASTERLAYERPROPERTIES_H

#include <QDialog>
#include <QPointer>

#include "ui_skrrasterlayerproperties.h"

#include "skrcolorrampshader.h"
#include "skrcoordinatereferencesystem.h"
#include "skrpoint.h"

class QTreeWidgetItem;
class SkrMapCanvas;
class SkrMapLayer;
class SkrMapToolEmitPoint;
class SkrRasterLayer;

/**
 * The properties of one raster layer, page by page: rendering style, bands and contrast,
 * colour map, transparency, general values and CRS, metadata, pyramids and histogram, and
 * the layer's style files.
 *
 * The pages are filled from the layer by sync() and written back by apply() (OK and
 * Apply). What Cancel cannot take back says so: building pyramids and the style buttons
 * change the layer (or its files) at once, their tool tips tell; a new CRS waits for
 * Apply like every other value.
 *
 * Choices are read back by the data of their items (enumeration values, band numbers),
 * never by their translated texts, and pages by their objects, not their positions: a
 * page the layer cannot use is taken off the tab bar but kept alive, hidden.
 */
class SkrRasterLayerProperties : public QDialog, public Ui::SkrRasterLayerPropertiesBase
{
    Q_OBJECT

  public:
    SkrRasterLayerProperties( SkrMapLayer *lyr, SkrMapCanvas *canvas, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrRasterLayerProperties() override;

    //! Fills every page from the layer.
    void sync();

    //! Writes the colour map page's entries to \a path; false with a message box when it cannot.
    bool exportColorMap( const QString &path );
    //! Reads the colour map page's entries from \a path, reporting bad lines; false when it cannot be read.
    bool importColorMap( const QString &path );
    //! Writes the transparent pixel list to \a path.
    bool exportTransparentPixels( const QString &path );
    //! Reads the transparent pixel list from \a path, reporting bad lines.
    bool importTransparentPixels( const QString &path );
    //! The lines refused by the last import, as "line:\t[text]".
    QStringList lastImportErrors() const { return mLastImportErrors; }

    //! The message shown for the pyramid build result \a code (empty for success).
    static QString pyramidResultMessage( const QString &code, QString *title = nullptr );

  public slots:
    void apply();
    void on_buttonBuildPyramids_clicked();
    void on_pbnAddValuesFromDisplay_clicked();
    void on_pbnAddValuesManually_clicked();
    void on_pbnChangeSpatialRefSys_clicked();
    void on_pbnDefaultValues_clicked();
    void on_pbnExportTransparentPixelValues_clicked();
    void on_tabBar_currentChanged( int theTab );
    void refreshHistogram();
    void on_pbnImportTransparentPixelValues_clicked();
    void on_pbnRemoveSelectedRow_clicked();
    void on_rbtnSingleBand_toggled( bool );
    void on_rbtnSingleBandMinMax_toggled( bool );
    void on_rbtnSingleBandStdDev_toggled( bool );
    void on_rbtnThreeBand_toggled( bool );
    void on_rbtnThreeBandMinMax_toggled( bool );
    void on_rbtnThreeBandStdDev_toggled( bool );
    void on_btnResetNull_clicked();
    void pixelSelected( const SkrPoint & );
    void sboxSingleBandStdDev_valueChanged( double );
    void sboxThreeBandStdDev_valueChanged( double );
    void sliderTransparency_valueChanged( int );
    void userDefinedMinMax_textEdited( const QString & );

  private slots:
    void on_cboBlue_currentIndexChanged( int );
    void on_cboGray_currentIndexChanged( int );
    void on_cboGreen_currentIndexChanged( int );
    void on_cboRed_currentIndexChanged( int );
    void on_cboxColorMap_currentIndexChanged( int );
    void on_mClassifyButton_clicked();
    void on_mDeleteEntryButton_clicked();
    void handleColormapTreeWidgetDoubleClick( QTreeWidgetItem *item, int column );
    void on_pbtnAddColorMapEntry_clicked();
    void on_pbtnExportColorMapToFile_clicked();
    void on_pbtnLoadColorMapFromBand_clicked();
    void on_pbtnLoadColorMapFromFile_clicked();
    void on_pbtnLoadMinMax_clicked();
    void on_pbtnSortColorMap_clicked();
    void on_pbnLoadDefaultStyle_clicked();
    void on_pbnSaveDefaultStyle_clicked();
    void on_pbnLoadStyle_clicked();
    void on_pbnSaveStyleAs_clicked();
    void on_buttonBox_helpRequested();
    void on_mSaveAsImageButton_clicked();
    void toggleBuildPyramidsButton();
    void layerWillBeRemoved( const QString &layerId );

  signals:
    void refreshLegend( QString layerID, bool expandItem );

  private:
    // colour map page
    void fillColormapTree( const QList<SkrColorRampShader::ColorRampItem> &list );
    void syncColormapTab();
    QList<SkrColorRampShader::ColorRampItem> colormapEntries( bool skipEmpty ) const;
    void selectInterpolation( SkrColorRampShader::ColorRamp_TYPE type );
    SkrColorRampShader::ColorRamp_TYPE currentInterpolation() const;
    // transparency page
    void populateTransparencyTable();
    bool threeValueLayout( bool forFile ) const;
    QStringList transparencyHeaders( bool threeValues ) const;
    void resetTransparencyTable( bool threeValues );
    // symbology page
    void updateMinMaxNote();
    bool minMaxFieldsValid();
    //! The band number the band combo \a combo shows (0 for "Not Set" or none).
    static int comboBand( const QComboBox *combo );
    //! The band name the band combo \a combo shows (mNoBandText for none).
    QString comboBandName( const QComboBox *combo ) const;
    void selectBand( QComboBox *combo, const QString &bandName );
    static void selectData( QComboBox *combo, int value );
    int colorMapChoice() const;
    //! Whether band 1 of the layer holds data the symbology cannot draw.
    bool noSymbology() const;
    //! Whether \a page is still on the tab bar.
    bool hasPage( QWidget *page ) const;
    void removePage( QWidget *page );
    void fillPyramidList();
    void writeCrsText();
    void bandMinMaxInto( QComboBox *combo, QLineEdit *min, QLineEdit *max );

    QString mNoBandText;
    QString mDefaultContrastAlgorithmName;
    double mDefaultStdDevFactor = 2.0;
    int mDefaultRedBandNumber = 1;
    int mDefaultGreenBandNumber = 2;
    int mDefaultBlueBandNumber = 3;
    bool mSkipNextStdDevChange = false;
    bool mGrayMinMaxIsEstimate = true;
    bool mRgbMinMaxIsEstimate = true;
    QPointer<SkrRasterLayer> mLayer;
    QPointer<SkrMapCanvas> mCanvas;
    SkrMapToolEmitPoint *mPixelPickTool = nullptr;
    QStringList mLastImportErrors;
};

#endif // SKRRASTERLAYERPROPERTIES_H
