/*
 * Edits one raster layer's settings in a tabbed dialog, moving values between the layer and the
 * widgets in two directions. sync() reads the layer into every page, first choosing the band mode
 * because later steps ask which mode button is checked; apply() writes the widgets back, first the
 * drawing style because later steps read it from the layer. In between, the slots only rearrange
 * widgets, apart from the actions that act at once: styles, pyramids, the coordinate system and
 * the no-data reset. Combo items carry their meaning as item data, a band number or an enum value,
 * and band number 0 stands for "Not Set". The layer pointer turns null when the layer is removed,
 * so the slots that use it test it first.
 */
#include "skrrasterlayerproperties.h"

#include "skerryapp.h"
#include "skerrygui.h"
#include "skrapplication.h"
#include "skrcontexthelp.h"
#include "skrcontrastenhancement.h"
#include "skrgenericprojectionselector.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolemitpoint.h"
#include "skrproject.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrrasterpyramid.h"
#include "skrrastertransparency.h"
#include "skrcolormapfile.h"
#include "skrrichtext.h"
#include "skrshowntext.h"
#include "skrtransparentpixelfile.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QTextDocument>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_div.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace
{
  /**
   * Shows \a value in the minimum or maximum field \a edit from its start: a value
   * longer than the field shows its sign and first digits, not its last ones.
   */
  void showMinMaxValue( QLineEdit *edit, double value )
  {
    edit->setText( SkrColorMapFile::formatValue( value ) );
    edit->setCursorPosition( 0 );
  }

  // Free functions have no tr() of their own; naming the dialog class as context lets these texts
  // share the translations of the class.
  QString trProperties( const char *text )
  {
    return QCoreApplication::translate( "SkrRasterLayerProperties", text );
  }

  //! Asks for a text file to write (".txt" added when missing) or to read; empty when cancelled.
  QString askTextFile( QWidget *parent, bool forSaving )
  {
    QSettings settings;
    const QString folder = settings.value( QStringLiteral( "lastRasterFileFilterDir" ), QString() ).toString();
    const QString filter = trProperties( "Textfile" ) + QStringLiteral( " (*.txt)" );
    if ( !forSaving )
      return QFileDialog::getOpenFileName( parent, trProperties( "Open file" ), folder, filter );
    // An empty name means the user cancelled, so the extension is added only to a name that is
    // there; otherwise a cancelled dialog would come back as ".txt" and the callers would go on to
    // write it.
    QString name = QFileDialog::getSaveFileName( parent, trProperties( "Save file" ), folder, filter );
    if ( !name.isEmpty() && !name.endsWith( QLatin1String( ".txt" ), Qt::CaseInsensitive ) )
      name += QLatin1String( ".txt" );
    return name;
  }

  //! Shows the lines an import could not read, if any.
  void warnAboutImportErrors( QWidget *parent, const QStringList &errors )
  {
    if ( !errors.isEmpty() )
      SkrShownText::warning( parent, trProperties( "Import Error" ), trProperties( "The following lines contained errors\n\n" ) + errors.join( QLatin1Char( '\n' ) ) );
  }
  //! The data type code of a band whose values the symbology cannot draw.
  const int kRasterNoSymbologyDataType = 12;

  // Gives two decimals, so 33.333 becomes "33.33" and 100 becomes "100.00". The transparency table
  // uses it for red, green and blue values as well as for percentages.
  QString rasterPercentText( double value )
  {
    return QString::asprintf( "%.2f", value );
  }

}

// Fills the combos and fixed texts first, then calls sync() to show the layer's state, and last
// restores the window geometry and page. The order matters because sync() selects combo items by
// their data and can take pages off the tab bar. When the given layer is not a raster layer the
// cast yields null and the dialog opens with its band lists empty.
SkrRasterLayerProperties::SkrRasterLayerProperties( SkrMapLayer *lyr, SkrMapCanvas *canvas, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mNoBandText( tr( "Not Set" ) )
  , mLayer( qobject_cast<SkrRasterLayer *>( lyr ) )
{
  // Besides creating the widgets this connects the slots named on_widget_signal by their names, so
  // renaming such a slot or its widget silently breaks the connection. The slots connected by hand
  // below have names that do not follow that pattern. From here on, filling a combo can already
  // run a slot.
  setupUi( this );

  connect( buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept );
  // OK runs apply() through accepted() and Apply runs it directly, leaving the dialog open. Cancel
  // reaches neither, and so does the reject() in layerWillBeRemoved().
  connect( this, &QDialog::accepted, this, &SkrRasterLayerProperties::apply );
  connect( buttonBox->button( QDialogButtonBox::Apply ), &QAbstractButton::clicked, this, &SkrRasterLayerProperties::apply );
  connect( sliderTransparency, &QSlider::valueChanged, this, &SkrRasterLayerProperties::sliderTransparency_valueChanged );
  connect( sboxSingleBandStdDev, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrRasterLayerProperties::sboxSingleBandStdDev_valueChanged );
  connect( sboxThreeBandStdDev, qOverload<double>( &QDoubleSpinBox::valueChanged ), this, &SkrRasterLayerProperties::sboxThreeBandStdDev_valueChanged );
  // textEdited() fires for typing only, not for setText(). Values the dialog itself writes into
  // these fields are therefore not taken for values of the user's own.
  for ( QLineEdit *edit : { leGrayMin, leGrayMax, leRedMin, leRedMax, leGreenMin, leGreenMax, leBlueMin, leBlueMax } )
    connect( edit, &QLineEdit::textEdited, this, &SkrRasterLayerProperties::userDefinedMinMax_textEdited );
  connect( mColormapTreeWidget, &QTreeWidget::itemDoubleClicked, this, &SkrRasterLayerProperties::handleColormapTreeWidgetDoubleClick );
  connect( lbxPyramidResolutions, &QListWidget::itemSelectionChanged, this, &SkrRasterLayerProperties::toggleBuildPyramidsButton );
  // the dialog follows its layer: when the layer goes, so does the dialog
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layerWillBeRemoved, this, &SkrRasterLayerProperties::layerWillBeRemoved );

  // what acts at once says so
  const QString atOnce = tr( "Acts at once: Cancel does not undo it." );
  for ( QWidget *w : std::initializer_list<QWidget *> { pbnLoadDefaultStyle, pbnSaveDefaultStyle, pbnLoadStyle, pbnSaveStyleAs, buttonBuildPyramids } )
    w->setToolTip( atOnce );

  // The scale range belongs to the base layer class, so it is read through the untyped pointer and
  // does not need the raster cast to have worked.
  if ( lyr )
  {
    chkUseScaleDependentRendering->setChecked( lyr->hasScaleBasedVisibility() );
    leMinimumScale->setText( QString::number( lyr->minimumScale(), 'f', 6 ) );
    leMaximumScale->setText( QString::number( lyr->maximumScale(), 'f', 6 ) );
  }
  leMinimumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, this ) );
  leMaximumScale->setValidator( new QDoubleValidator( 0, std::numeric_limits<float>::max(), 1000, this ) );
  leNoDataValue->setValidator( new QDoubleValidator( -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 1000, this ) );
  for ( QLineEdit *edit : { leRedMin, leRedMax, leGreenMin, leGreenMax, leBlueMin, leBlueMax, leGrayMin, leGrayMax } )
    edit->setValidator( new QDoubleValidator( this ) );

  // the choices carry what they mean as item data
  cboxColorMap->addItem( tr( "Grayscale" ), SkrRasterLayer::UndefinedShader );
  cboxColorMap->addItem( tr( "Pseudocolor" ), SkrRasterLayer::PseudoColorShader );
  cboxColorMap->addItem( tr( "Freak Out" ), SkrRasterLayer::FreakOutShader );
  cboxColorMap->addItem( tr( "Colormap" ), SkrRasterLayer::ColorRampShader );
  // apply() reads these numbers back from the item data and compares them as a range, so the order
  // of the items on screen may change but their data may not.
  cboxContrastEnhancementAlgorithm->addItem( tr( "No Stretch" ), SkrContrastEnhancement::NoEnhancement );
  cboxContrastEnhancementAlgorithm->addItem( tr( "Stretch To MinMax" ), SkrContrastEnhancement::StretchToMinimumMaximum );
  cboxContrastEnhancementAlgorithm->addItem( tr( "Stretch And Clip To MinMax" ), SkrContrastEnhancement::StretchAndClipToMinimumMaximum );
  cboxContrastEnhancementAlgorithm->addItem( tr( "Clip To MinMax" ), SkrContrastEnhancement::ClipToMinimumMaximum );

  // Everything that depends on a minimum/maximum or deviation mode starts disabled. The toggled
  // slots of the mode buttons, and sync(), enable what the current mode uses.
  for ( QWidget *w : std::initializer_list<QWidget *> { sboxThreeBandStdDev, sboxSingleBandStdDev, lblGrayMin, leGrayMin, lblGrayMax, leGrayMax,
        lblRedMin, leRedMin, lblRedMax, leRedMax, lblGreenMin, leGreenMin, lblGreenMax, leGreenMax,
        lblBlueMin, leBlueMin, lblBlueMax, leBlueMax, pbtnLoadMinMax } )
    w->setEnabled( false );

  cboxColorInterpolation->addItem( tr( "Discrete" ), SkrColorRampShader::DISCRETE );
  cboxColorInterpolation->addItem( tr( "Linear" ), SkrColorRampShader::INTERPOLATED );
  cboxColorInterpolation->addItem( tr( "Exact" ), SkrColorRampShader::EXACT );
  cboxClassificationMode->addItem( tr( "Equal interval" ), 0 );
  mColormapTreeWidget->setHeaderLabels( QStringList() << tr( "Value" ) << tr( "Color" ) << tr( "Label" ) );

  // The colour map page opens up only once a colour map choice calls for it, see
  // on_cboxColorMap_currentIndexChanged().
  tabBar->setTabEnabled( tabBar->indexOf( tabPageColormap ), false );

  // These strings go unchanged to buildPyramids() as the resampling method. They are attached by
  // position, so the first item of the form must be the average method and the second the nearest
  // one.
  cboResamplingMethod->setItemData( 0, QStringLiteral( "AVERAGE" ) );
  cboResamplingMethod->setItemData( 1, QStringLiteral( "NEAREST" ) );

  if ( mLayer )
  {
    const int bands = static_cast<int>( mLayer->bandCount() );
    // Bands count from 1, and each item carries its band number. A three-band raster gives items
    // with data 1, 2 and 3.
    for ( int b = 1; b <= bands; ++b )
    {
      const QString name = mLayer->bandName( b );
      for ( QComboBox *combo : { cboGray, cboRed, cboGreen, cboBlue, cboxColorMapBand, cboxTransparencyBand } )
        combo->addItem( name, b );
      cboxTransparencyBand->setEnabled( true );
    }
    // The "Not Set" entry comes after the real bands and carries 0, which comboBand() also returns
    // for no selection. The colour map band combo gets no such entry, so there the item index plus
    // one is the band number.
    for ( QComboBox *combo : { cboRed, cboGreen, cboBlue, cboGray, cboxTransparencyBand } )
      combo->addItem( mNoBandText, 0 );
    cboxInvertColorMap->setChecked( mLayer->invertHistogram() );
  }

  pbnAddValuesManually->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionNewAttribute.png" ) ) );
  pbnAddValuesFromDisplay->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionContextHelp.png" ) ) );
  pbnRemoveSelectedRow->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionDeleteAttribute.png" ) ) );
  pbnDefaultValues->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionCopySelected.png" ) ) );
  pbnImportTransparentPixelValues->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionFileOpen.png" ) ) );
  pbnExportTransparentPixelValues->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionFileSave.png" ) ) );
  pbtnLoadColorMapFromBand->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionNewAttribute.png" ) ) );
  pbtnLoadColorMapFromFile->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionFileOpen.png" ) ) );
  pbtnExportColorMapToFile->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionFileSave.png" ) ) );
  mSaveAsImageButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionFileSave.png" ) ) );

  mCanvas = canvas;
  if ( canvas )
  {
    // The tool is made once and reused for each pick. It becomes the canvas tool only in
    // on_pbnAddValuesFromDisplay_clicked(), and the destructor deletes it.
    mPixelPickTool = new SkrMapToolEmitPoint( canvas );
    connect( mPixelPickTool, &SkrMapToolEmitPoint::canvasClicked, this, [this]( const SkrPoint &p, Qt::MouseButton ) { pixelSelected( p ); } );
  }
  else
  {
    // Without a canvas there is no map to click on, so picking values from the display is not
    // offered.
    pbnAddValuesFromDisplay->setEnabled( false );
  }

  SkrRasterDataProvider *provider = mLayer ? mLayer->dataProvider() : nullptr;
  const int capabilities = provider ? provider->capabilities() : 0;
  if ( capabilities & SkrRasterDataProvider::BuildPyramids )
  {
    fillPyramidList();
  }
  else
  {
    tabPagePyramids->setEnabled( false );
    tabPageHistogram->setEnabled( false );
  }

  writeCrsText();

  tePyramidDescription->setHtml( QStringLiteral( "<h2>%1</h2><p>%2 %3 %4</p><b><font color='red'><p>%5</p><p>%6</p>" )
                                 .arg( tr( "Description" ),
                                       tr( "Large resolution raster layers can slow navigation in Skerry." ),
                                       tr( "By creating lower resolution copies of the data (pyramids) performance can be considerably improved as Skerry selects the most suitable resolution to use depending on the level of zoom." ),
                                       tr( "You must have write access in the directory where the original data is stored to build pyramids." ),
                                       tr( "Please note that building internal pyramids may alter the original data file and once created they cannot be removed!" ),
                                       tr( "Please note that building internal pyramids could corrupt your image - always make a backup of your data first!" ) ) );

  // Needs the filled combos above, and comes before the page is restored below because it may
  // remove pages and so change their count.
  sync();

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/RasterLayerProperties/geometry" ) ).toByteArray() );
  // The stored row may come from a layer that had more pages, hence the check against the present
  // count. If the restored page is the histogram, selecting it also computes the histogram.
  const int row = settings.value( QStringLiteral( "/Windows/RasterLayerProperties/row" ), 0 ).toInt();
  if ( row >= 0 && row < tabBar->count() )
    tabBar->setCurrentIndex( row );

  setWindowTitle( tr( "Layer Properties - %1" ).arg( lyr ? lyr->name() : QString() ) );
  tableTransparency->horizontalHeader()->setSectionResizeMode( 0, QHeaderView::Stretch );
  tableTransparency->horizontalHeader()->setSectionResizeMode( 1, QHeaderView::Stretch );
}

// Stores geometry and page however the dialog was closed, so a cancelled dialog is remembered as
// well.
SkrRasterLayerProperties::~SkrRasterLayerProperties()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/RasterLayerProperties/geometry" ), saveGeometry() );
  settings.setValue( QStringLiteral( "/Windows/RasterLayerProperties/row" ), tabBar->currentIndex() );
  // a pick that was started and never finished leaves no tool behind on the canvas
  if ( mPixelPickTool && mCanvas && mCanvas->mapTool() == mPixelPickTool )
    mCanvas->unsetMapTool( mPixelPickTool );
  // Deleted only after the canvas has let go of it above; the canvas would otherwise be left with
  // a dangling tool.
  delete mPixelPickTool;
}

void SkrRasterLayerProperties::layerWillBeRemoved( const QString &layerId )
{
  // The registry announces every removed layer, so other layers' ids are ignored here.
  if ( !mLayer || mLayer->id() != layerId )
    return;
  if ( mPixelPickTool && mCanvas && mCanvas->mapTool() == mPixelPickTool )
    mCanvas->unsetMapTool( mPixelPickTool );
  // Cleared before reject(), so slots that still run while the dialog closes find no layer and
  // return. reject() skips apply(), and pending edits are dropped along with the layer.
  mLayer = nullptr;
  setEnabled( false );
  reject();
}

// ---------------------------------------------------------------------------
// helpers

bool SkrRasterLayerProperties::hasPage( QWidget *page ) const
{
  // False for a page that removePage() has taken off the bar, even though the widget itself still
  // exists.
  return page && tabBar->indexOf( page ) >= 0;
}

// Can be called again for the same page: the second call finds no index and returns. That matters
// because sync() runs after every loaded style and asks for the same removals again. No method
// here puts a removed page back.
void SkrRasterLayerProperties::removePage( QWidget *page )
{
  const int index = tabBar->indexOf( page );
  if ( index < 0 )
    return;
  // off the tab bar, kept alive: slots may still reach its widgets
  tabBar->removeTab( index );
  page->hide();
}

// Returns 0 for an empty selection and for "Not Set" alike, so callers need only test for a number
// above zero.
int SkrRasterLayerProperties::comboBand( const QComboBox *combo )
{
  return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

// The counterpart of selectBand(): it turns the chosen item back into the name that the layer's
// setters take, or into the "Not Set" text when no band is chosen.
QString SkrRasterLayerProperties::comboBandName( const QComboBox *combo ) const
{
  const int band = comboBand( combo );
  return band > 0 && mLayer ? mLayer->bandName( band ) : mNoBandText;
}

// Goes from name to band number to item. A number that no item carries makes findData() return -1,
// which leaves the combo with no selection.
void SkrRasterLayerProperties::selectBand( QComboBox *combo, const QString &bandName )
{
  const int band = mLayer ? mLayer->bandNumber( bandName ) : 0;
  combo->setCurrentIndex( combo->findData( band ) );
}

// Selects by item data and not by position. A value without an item clears the selection, which
// the readers of these combos have to expect.
void SkrRasterLayerProperties::selectData( QComboBox *combo, int value )
{
  combo->setCurrentIndex( combo->findData( value ) );
}

// Returns -1 when nothing is selected, which matches none of the shader values it is compared
// with.
int SkrRasterLayerProperties::colorMapChoice() const
{
  return cboxColorMap->currentIndex() < 0 ? -1 : cboxColorMap->currentData().toInt();
}

// Also true when the layer or its provider is missing. syncColormapTab() and
// on_cboxColorMap_currentIndexChanged() rely on that: they use the layer right after this test
// without checking it again.
bool SkrRasterLayerProperties::noSymbology() const
{
  return !mLayer || !mLayer->dataProvider() || mLayer->dataProvider()->dataType( 1 ) == kRasterNoSymbologyDataType;
}

// Reads from the layer and not from the selector, so the field shows what the layer really holds,
// also after the user cancels the choice.
void SkrRasterLayerProperties::writeCrsText()
{
  const SkrCoordinateReferenceSystem crs = mLayer ? mLayer->crs() : SkrCoordinateReferenceSystem();
  leSpatialRefSys->setText( crs.displayName() );
  leSpatialRefSys->setCursorPosition( 0 );
}

// Fills the fields from what the layer stores for the chosen band and leaves them as they are for
// "Not Set". setText() does not raise textEdited(), so the estimate flags and the deviation box
// stay untouched.
void SkrRasterLayerProperties::bandMinMaxInto( QComboBox *combo, QLineEdit *min, QLineEdit *max )
{
  const int band = comboBand( combo );
  if ( !mLayer || band <= 0 )
    return;
  showMinMaxValue( min, mLayer->minimumValue( static_cast<unsigned int>( band ) ) );
  showMinMaxValue( max, mLayer->maximumValue( static_cast<unsigned int>( band ) ) );
}

// ---------------------------------------------------------------------------
// sync

void SkrRasterLayerProperties::sync()
{
  // Copies the layer's state into all pages; it runs when the dialog opens and again after a style
  // was loaded or saved, so each step must also work on widgets that already hold values. Edits
  // not yet applied are overwritten. Step 1 comes first because its band mode decides the branches
  // of step 5 and the columns of the transparency table in step 6.
  if ( !mLayer || !mLayer->dataProvider() )
    return;
  SkrRasterDataProvider *provider = mLayer->dataProvider();
  QSettings settings;
  const SkrRasterLayer::DrawingStyle style = mLayer->drawingStyle();
  // A range test over the enum: it holds as long as the paletted styles lie together between these
  // two values.
  const bool paletted = style >= SkrRasterLayer::PalettedColor && style <= SkrRasterLayer::PalettedMultiBandColor;

  // 1. band mode from the drawing style
  struct ModeRow
  {
    // Whether the user may switch to three-band mode at all.
    bool threeEnabled;
    // Which mode button gets checked: three-band when true, single-band otherwise.
    bool three;
    int minMaxStd; // -1 untouched, 0 disabled
    // Whether the contrast choice and the button that loads minimum and maximum are usable in this
    // style.
    bool contrast;
  };
  // One row for each drawing style in enum order, found by style - 1, so SingleBandGray has to be
  // 1. A new style in the middle of the enum needs a row in the same place.
  // PalettedMultiBandColor, for example, is the sixth row: three-band mode is available and
  // checked, while stretching is off.
  static const ModeRow modes[] =
  {
    { false, false, -1, true },  // SingleBandGray
    { false, false, -1, false }, // SingleBandPseudoColor
    { false, false, 0, false },  // PalettedColor
    { true, false, 0, false },   // PalettedSingleBandGray
    { false, false, 0, false },  // PalettedSingleBandPseudoColor
    { true, true, 0, false },    // PalettedMultiBandColor
    { true, false, -1, true },   // MultiBandSingleBandGray
    { true, false, -1, false },  // MultiBandSingleBandPseudoColor
    { true, true, -1, true },    // MultiBandColor
  };
  // A style outside the table, such as an undefined one, leaves the mode widgets as they are and
  // keeps the index within the array.
  if ( style >= SkrRasterLayer::SingleBandGray && style <= SkrRasterLayer::MultiBandColor )
  {
    const ModeRow &m = modes[style - 1];
    rbtnThreeBand->setEnabled( m.threeEnabled );
    rbtnSingleBand->setEnabled( true );
    if ( m.minMaxStd == 0 )
    {
      rbtnThreeBandMinMax->setEnabled( false );
      rbtnThreeBandStdDev->setEnabled( false );
    }
    // Set before the mode button is checked: if that changes the button, its toggled slot runs and
    // decides these widgets anew. If the button was already checked no slot runs, and the values
    // set here stand.
    pbtnLoadMinMax->setEnabled( m.contrast );
    cboxContrastEnhancementAlgorithm->setEnabled( m.contrast );
    labelContrastEnhancement->setEnabled( m.contrast );
    ( m.three ? rbtnThreeBand : rbtnSingleBand )->setChecked( true );
  }

  // 2. pages the layer cannot use
  const bool noSymbols = provider->dataType( 1 ) == kRasterNoSymbologyDataType;
  // A band type that cannot be drawn through the symbology loses those pages and settings, and the
  // metadata page comes to the front. The steps below that touch symbology test the same flag.
  if ( noSymbols )
  {
    removePage( tabPageSymbology );
    removePage( tabPageColormap );
    gboxNoDataValue->setEnabled( false );
    gboxCustomTransparency->setEnabled( false );
    tabBar->setCurrentWidget( tabPageMetadata );
  }
  if ( !( provider->capabilities() & SkrRasterDataProvider::BuildPyramids ) )
    removePage( tabPagePyramids );
  if ( !( provider->capabilities() & SkrRasterDataProvider::Histogram ) )
    removePage( tabPageHistogram );

  // 3. colour map choice
  if ( !noSymbols )
  {
    // These four styles draw through a shader. For the others the choice is Grayscale, whatever
    // algorithm the layer still stores. Selecting an item runs
    // on_cboxColorMap_currentIndexChanged(), which enables the matching widgets.
    const bool pseudo = style == SkrRasterLayer::SingleBandPseudoColor || style == SkrRasterLayer::PalettedColor
                        || style == SkrRasterLayer::PalettedSingleBandPseudoColor || style == SkrRasterLayer::MultiBandSingleBandPseudoColor;
    if ( !pseudo )
      selectData( cboxColorMap, SkrRasterLayer::UndefinedShader );
    else if ( mLayer->colorShadingAlgorithm() != SkrRasterLayer::UndefinedShader )
      selectData( cboxColorMap, mLayer->colorShadingAlgorithm() );
  }

  // 4.
  mDefaultStdDevFactor = settings.value( QStringLiteral( "/Raster/defaultStandardDeviation" ), 2.0 ).toDouble();

  // 5.
  if ( !noSymbols )
  {
    // The two branches mirror each other for three bands and for one. User-defined limits check
    // the MinMax button, a nonzero deviation checks the StdDev button, and a deviation of 0.0
    // means that no deviation stretch is in use, so the box then just offers the default factor.
    if ( rbtnThreeBand->isChecked() )
    {
      mRgbMinMaxIsEstimate = mLayer->isRGBMinimumMaximumEstimated();
      if ( mLayer->hasUserDefinedRGBMinimumMaximum() )
      {
        sboxThreeBandStdDev->setValue( mDefaultStdDevFactor );
        rbtnThreeBandStdDev->setChecked( false );
        rbtnThreeBandMinMax->setChecked( true );
      }
      else
      {
        sboxThreeBandStdDev->setValue( mLayer->standardDeviations() );
        if ( mLayer->standardDeviations() != 0.0 )
          rbtnThreeBandStdDev->setChecked( true );
        else
        {
          sboxThreeBandStdDev->setValue( mDefaultStdDevFactor );
          rbtnThreeBandStdDev->setChecked( false );
        }
        rbtnThreeBandMinMax->setChecked( false );
      }
      if ( !paletted )
      {
        const QList<QPair<QString, QPair<QLineEdit *, QLineEdit *>>> colours
        {
          { mLayer->redBandName(), { leRedMin, leRedMax } },
          { mLayer->greenBandName(), { leGreenMin, leGreenMax } },
          { mLayer->blueBandName(), { leBlueMin, leBlueMax } },
        };
        // Comes after the deviation box was set: a change of that box clears these six fields, so
        // filling them earlier would lose the values.
        for ( const auto &c : colours )
        {
          // A colour without a band keeps its fields as they are, since there is no band to ask
          // for limits.
          if ( c.first != mNoBandText && mLayer->bandNumber( c.first ) > 0 )
          {
            showMinMaxValue( c.second.first, mLayer->minimumValue( c.first ) );
            showMinMaxValue( c.second.second, mLayer->maximumValue( c.first ) );
          }
        }
        updateMinMaxNote();
      }
    }
    else
    {
      mGrayMinMaxIsEstimate = mLayer->isGrayMinimumMaximumEstimated();
      if ( mLayer->hasUserDefinedGrayMinimumMaximum() )
      {
        sboxSingleBandStdDev->setValue( mDefaultStdDevFactor );
        rbtnSingleBandStdDev->setChecked( false );
        rbtnSingleBandMinMax->setChecked( true );
      }
      else
      {
        sboxSingleBandStdDev->setValue( mLayer->standardDeviations() );
        if ( mLayer->standardDeviations() != 0.0 )
          rbtnSingleBandStdDev->setChecked( true );
        else
        {
          sboxSingleBandStdDev->setValue( mDefaultStdDevFactor );
          rbtnSingleBandStdDev->setChecked( false );
        }
        rbtnSingleBandMinMax->setChecked( false );
      }
      // As with the colours above, the limits are shown only after the deviation box has its
      // value, because a change of that box empties the gray fields.
      const QString gray = mLayer->grayBandName();
      if ( !paletted && gray != mNoBandText && mLayer->bandNumber( gray ) > 0 )
      {
        showMinMaxValue( leGrayMin, mLayer->minimumValue( gray ) );
        showMinMaxValue( leGrayMax, mLayer->maximumValue( gray ) );
      }
      updateMinMaxNote();
    }

    const int algorithm = mLayer->contrastEnhancementAlgorithm();
    // A user-defined enhancement has no item in the combo, so nothing is selected. apply() sees
    // the missing selection and leaves that enhancement in place instead of replacing it with "No
    // Stretch".
    if ( algorithm == SkrContrastEnhancement::UserDefinedEnhancement )
      cboxContrastEnhancementAlgorithm->setCurrentIndex( -1 );
    else
      selectData( cboxContrastEnhancementAlgorithm, algorithm >= 1 && algorithm <= 3 ? algorithm : SkrContrastEnhancement::NoEnhancement );

    // Kept in members so that apply() can write them back. Without stored settings the combination
    // is bands 1, 2 and 3.
    mDefaultRedBandNumber = settings.value( QStringLiteral( "/Raster/defaultRedBand" ), 1 ).toInt();
    mDefaultGreenBandNumber = settings.value( QStringLiteral( "/Raster/defaultGreenBand" ), 2 ).toInt();
    mDefaultBlueBandNumber = settings.value( QStringLiteral( "/Raster/defaultBlueBand" ), 3 ).toInt();
    labelDefaultBandCombination->setText( tr( "Default R:%1 G:%2 B:%3" ).arg( mDefaultRedBandNumber ).arg( mDefaultGreenBandNumber ).arg( mDefaultBlueBandNumber ) );

    // Changing a selection runs the combo's slot, which loads the minimum and maximum of the newly
    // selected band into its fields.
    selectBand( cboRed, mLayer->redBandName() );
    selectBand( cboGreen, mLayer->greenBandName() );
    selectBand( cboBlue, mLayer->blueBandName() );
    selectBand( cboGray, mLayer->grayBandName() );

    // empty when the user never chose one: the layer then stretches all but byte bands
    mDefaultContrastAlgorithmName = settings.value( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ) ).toString();
    // Maps the names kept in the settings to texts for the label. QT_TR_NOOP only marks the text
    // for translation and tr() translates it at the time of use; an unknown or empty name is shown
    // as "No Stretch".
    static const QMap<QString, const char *> contrastNames
    {
      { QStringLiteral( "StretchToMinimumMaximum" ), QT_TR_NOOP( "Stretch To MinMax" ) },
      { QStringLiteral( "StretchAndClipToMinimumMaximum" ), QT_TR_NOOP( "Stretch And Clip To MinMax" ) },
      { QStringLiteral( "ClipToMinimumMaximum" ), QT_TR_NOOP( "Clip To MinMax" ) },
    };
    labelDefaultContrastEnhancementAlgorithm->setText( tr( contrastNames.value( mDefaultContrastAlgorithmName, QT_TR_NOOP( "No Stretch" ) ) ) );
  }

  // 6. transparency page
  sliderTransparency->setValue( 255 - static_cast<int>( mLayer->getTransparency() ) );
  // Called by hand because setValue() emits nothing when the slider already stands at that value,
  // and the percentage label would then stay unset. The slider counts transparency while the layer
  // counts opacity: a layer value of 255 puts the slider at 0 and the label at 0%.
  sliderTransparency_valueChanged( 255 - static_cast<int>( mLayer->getTransparency() ) );
  // Any number that is not a real band is looked up as 0, which finds the "Not Set" item.
  const int transparentBand = mLayer->bandNumber( mLayer->transparentBandName() );
  cboxTransparencyBand->setCurrentIndex( std::max( 0, cboxTransparencyBand->findData( transparentBand > 0 ? transparentBand : 0 ) ) );
  // An empty field means that the layer has no valid no-data value. apply() reads an empty field
  // as "leave it alone", so showing nothing here and pressing OK changes nothing.
  leNoDataValue->setText( mLayer->isNoDataValueValid() ? SkrColorMapFile::formatValue( mLayer->noDataValue() ) : QString() );
  leNoDataValue->setCursorPosition( 0 );
  // Depends on the mode chosen in step 1, since the number of columns follows the three-band
  // button.
  populateTransparencyTable();

  // 7. colour map page
  syncColormapTab();

  // 8. general page
  leLayerSource->setText( mLayer->source() );
  leDisplayName->setText( mLayer->name() );
  if ( provider->capabilities() & SkrRasterDataProvider::Size )
  {
    lblColumns->setText( tr( "Columns: %1" ).arg( mLayer->width() ) );
    lblRows->setText( tr( "Rows: %1" ).arg( mLayer->height() ) );
  }
  else
  {
    lblColumns->setText( tr( "Columns: " ) + tr( "n/a" ) );
    lblRows->setText( tr( "Rows: " ) + tr( "n/a" ) );
  }
  if ( noSymbols )
    lblNoData->setText( tr( "No-Data Value: " ) + tr( "n/a" ) );
  else if ( mLayer->isNoDataValueValid() )
    lblNoData->setText( tr( "No-Data Value: %1" ).arg( mLayer->noDataValue() ) );
  else
    lblNoData->setText( tr( "No-Data Value: Not Set" ) );

  QPixmap thumbnail( pixmapThumbnail->width(), pixmapThumbnail->height() );
  // A new pixmap starts with undefined content, so it is filled before the layer draws into it.
  thumbnail.fill( Qt::white );
  mLayer->thumbnailAsPixmap( &thumbnail );
  pixmapThumbnail->setPixmap( thumbnail );
  pixmapLegend->setPixmap( mLayer->legendAsPixmap() );
  pixmapLegend->setScaledContents( true );
  pixmapLegend->repaint();
  // With no gray band set, the palette of band 1 is shown.
  const int grayBand = std::max( 1, mLayer->bandNumber( mLayer->grayBandName() ) );
  pixmapPalette->setPixmap( mLayer->paletteAsPixmap( grayBand ) );
  pixmapPalette->setScaledContents( true );
  pixmapPalette->repaint();

  // 9. metadata page
  txtbMetadata->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  // The style sheet has to be in place before the HTML: a QTextDocument applies its default style
  // sheet only to content set afterwards.
  SkrRichText::setHtml( *txtbMetadata->document(), mLayer->metadata(), SkrPicturePlace::resourcesOnly() );
  mLayerTitleLineEdit->setText( mLayer->title() );
  mLayerAbstractTextEdit->setPlainText( mLayer->abstract() );
}

// ---------------------------------------------------------------------------
// symbology page

void SkrRasterLayerProperties::on_rbtnSingleBand_toggled( bool checked )
{
  // Keeps one of the two mode buttons checked. Turning this one on turns the other off; turning it
  // off checks the other, or this one again when three-band mode is not available, so the dialog
  // never ends up without a mode.
  if ( !mLayer )
    return;
  if ( checked )
  {
    // Page 1 of the stack holds the single-band widgets and page 0 the three-band ones.
    stackedWidget->setCurrentIndex( 1 );
    rbtnThreeBand->setChecked( false );
    cboxColorMap->setEnabled( true );
    const int choice = colorMapChoice();
    if ( choice == SkrRasterLayer::PseudoColorShader )
      tabBar->setTabEnabled( tabBar->indexOf( tabPageColormap ), true );
    // Pseudocolor and Freak Out give the stretch controls nothing to work on, and neither does a
    // paletted raster, whose values are indexes into a colour table.
    const bool noContrast = choice == SkrRasterLayer::PseudoColorShader || choice == SkrRasterLayer::FreakOutShader
                            || mLayer->rasterType() == SkrRasterLayer::Palette;
    pbtnLoadMinMax->setEnabled( !noContrast );
    labelContrastEnhancement->setEnabled( !noContrast );
    cboxContrastEnhancementAlgorithm->setEnabled( !noContrast );
    grpRgbBands->setEnabled( false );
    if ( mLayer->hasUserDefinedGrayMinimumMaximum() )
    {
      // Set before the limits are loaded: if the box changes, its slot clears both gray fields,
      // and bandMinMaxInto() then fills them again.
      sboxSingleBandStdDev->setValue( mDefaultStdDevFactor );
      rbtnSingleBandMinMax->setChecked( true );
      bandMinMaxInto( cboGray, leGrayMin, leGrayMax );
    }
    else
    {
      sboxSingleBandStdDev->setValue( mLayer->standardDeviations() );
      if ( mLayer->standardDeviations() != 0.0 )
        rbtnSingleBandStdDev->setChecked( true );
      else
      {
        sboxSingleBandStdDev->setValue( mDefaultStdDevFactor );
        rbtnSingleBandStdDev->setChecked( false );
      }
    }
    // The column layout differs between the modes, so the table is built anew from the layer's
    // stored lists. Rows that were entered but not yet applied are dropped.
    populateTransparencyTable();
    // Single-band drawing needs a band, so "Not Set" gives way to the first item. The count of at
    // least two says that a real band stands before the "Not Set" entry: a raster with one band
    // has exactly two items.
    if ( comboBand( cboGray ) == 0 && cboGray->count() >= 2 )
      cboGray->setCurrentIndex( 0 );
  }
  else
  {
    // The single-band button was switched off. If three-band mode cannot take over, it is switched
    // on again.
    if ( rbtnThreeBand->isEnabled() )
      rbtnThreeBand->setChecked( true );
    else
      rbtnSingleBand->setChecked( true );
  }
}

void SkrRasterLayerProperties::on_rbtnThreeBand_toggled( bool checked )
{
  // The mirror image of on_rbtnSingleBand_toggled() for three bands. A colour map applies to
  // single-band drawing only, so its combo and page are switched off here.
  if ( !mLayer )
    return;
  if ( checked )
  {
    stackedWidget->setCurrentIndex( 0 );
    rbtnSingleBand->setChecked( false );
    cboxColorMap->setEnabled( false );
    tabBar->setTabEnabled( tabBar->indexOf( tabPageColormap ), false );
    grpRgbBands->setEnabled( true );
    pbtnLoadMinMax->setEnabled( true );
    labelContrastEnhancement->setEnabled( true );
    cboxContrastEnhancementAlgorithm->setEnabled( true );
    const SkrRasterLayer::DrawingStyle style = mLayer->drawingStyle();
    // The controls were enabled just above for the general case; a paletted raster takes them back
    // and shows no stretch. Both tests are needed because the raster type can be a palette while
    // the drawing style is another one.
    if ( ( style >= SkrRasterLayer::PalettedColor && style <= SkrRasterLayer::PalettedMultiBandColor ) || mLayer->rasterType() == SkrRasterLayer::Palette )
    {
      pbtnLoadMinMax->setEnabled( false );
      selectData( cboxContrastEnhancementAlgorithm, SkrContrastEnhancement::NoEnhancement );
      cboxContrastEnhancementAlgorithm->setEnabled( false );
      labelContrastEnhancement->setEnabled( false );
      sboxThreeBandStdDev->setEnabled( false );
    }
    if ( mLayer->hasUserDefinedRGBMinimumMaximum() )
    {
      // The box changes before the six fields are loaded, since a change clears them.
      sboxThreeBandStdDev->setValue( 0.0 );
      rbtnThreeBandMinMax->setChecked( true );
      bandMinMaxInto( cboRed, leRedMin, leRedMax );
      bandMinMaxInto( cboGreen, leGreenMin, leGreenMax );
      bandMinMaxInto( cboBlue, leBlueMin, leBlueMax );
    }
    else
    {
      sboxThreeBandStdDev->setValue( mLayer->standardDeviations() );
      if ( mLayer->standardDeviations() != 0.0 )
        rbtnThreeBandStdDev->setChecked( true );
      else
      {
        sboxThreeBandStdDev->setValue( mDefaultStdDevFactor );
        rbtnThreeBandStdDev->setChecked( false );
      }
    }
    // Rebuilds the table with the columns of this mode, from the lists stored in the layer.
    populateTransparencyTable();
  }
  else
  {
    if ( rbtnSingleBand->isEnabled() )
      rbtnSingleBand->setChecked( true );
    else
      rbtnThreeBand->setChecked( true );
  }
}

void SkrRasterLayerProperties::on_rbtnSingleBandMinMax_toggled( bool checked )
{
  // The fields can be edited only while the user-defined limits are the chosen mode.
  for ( QWidget *w : std::initializer_list<QWidget *> { lblGrayMin, leGrayMin, lblGrayMax, leGrayMax } )
    w->setEnabled( checked );
}

void SkrRasterLayerProperties::on_rbtnSingleBandStdDev_toggled( bool checked )
{
  sboxSingleBandStdDev->setEnabled( checked );
}

void SkrRasterLayerProperties::on_rbtnThreeBandMinMax_toggled( bool checked )
{
  for ( QWidget *w : std::initializer_list<QWidget *> { lblRedMin, leRedMin, lblRedMax, leRedMax, lblGreenMin, leGreenMin, lblGreenMax, leGreenMax,
        lblBlueMin, leBlueMin, lblBlueMax, leBlueMax } )
    w->setEnabled( checked );
}

void SkrRasterLayerProperties::on_rbtnThreeBandStdDev_toggled( bool checked )
{
  sboxThreeBandStdDev->setEnabled( checked );
  sboxThreeBandStdDev->setValue( mDefaultStdDevFactor );
}

void SkrRasterLayerProperties::on_cboRed_currentIndexChanged( int )
{
  // This slot and the three after it replace the limits shown for one colour with those of the
  // newly chosen band, so numbers typed for the former band are lost. Choosing "Not Set" leaves
  // the numbers standing.
  bandMinMaxInto( cboRed, leRedMin, leRedMax );
}

void SkrRasterLayerProperties::on_cboGreen_currentIndexChanged( int )
{
  bandMinMaxInto( cboGreen, leGreenMin, leGreenMax );
}

void SkrRasterLayerProperties::on_cboBlue_currentIndexChanged( int )
{
  bandMinMaxInto( cboBlue, leBlueMin, leBlueMax );
}

void SkrRasterLayerProperties::on_cboGray_currentIndexChanged( int )
{
  bandMinMaxInto( cboGray, leGrayMin, leGrayMax );
}

// Runs only for typing by the user. Typed limits and a standard deviation exclude each other, so
// once all fields of the current mode hold numbers the deviation goes to 0. Until then, for
// instance while a field is empty in the middle of an edit, the deviation stays.
void SkrRasterLayerProperties::userDefinedMinMax_textEdited( const QString & )
{
  if ( rbtnThreeBand->isChecked() )
  {
    if ( minMaxFieldsValid() && sboxThreeBandStdDev->value() != 0.0 )
    {
      // Tells the box's slot not to clear the fields the user is typing in. It is raised only when
      // the box is not yet at 0.0: otherwise setValue() would emit nothing, the flag would stay
      // up, and the next real change of the deviation would fail to clear the fields.
      mSkipNextStdDevChange = true;
      sboxThreeBandStdDev->setValue( 0.0 );
    }
    // Typed numbers count as estimates, because they were not computed from all pixels of the
    // band.
    mRgbMinMaxIsEstimate = true;
  }
  else
  {
    if ( minMaxFieldsValid() && sboxSingleBandStdDev->value() != 0.0 )
    {
      mSkipNextStdDevChange = true;
      sboxSingleBandStdDev->setValue( 0.0 );
    }
    mGrayMinMaxIsEstimate = true;
  }
  updateMinMaxNote();
}

// A new deviation makes the shown limits meaningless, so they are cleared; empty fields also fail
// minMaxFieldsValid(), which keeps apply() from storing them as user limits. The flag spares the
// fields for exactly one change, the one made by userDefinedMinMax_textEdited().
void SkrRasterLayerProperties::sboxThreeBandStdDev_valueChanged( double )
{
  if ( mSkipNextStdDevChange )
  {
    mSkipNextStdDevChange = false;
    return;
  }
  for ( QLineEdit *edit : { leRedMin, leRedMax, leGreenMin, leGreenMax, leBlueMin, leBlueMax } )
    edit->clear();
}

// Same as for three bands, with the one flag shared by both boxes. That works because only the box
// of the current mode is set under the flag.
void SkrRasterLayerProperties::sboxSingleBandStdDev_valueChanged( double )
{
  if ( mSkipNextStdDevChange )
  {
    mSkipNextStdDevChange = false;
    return;
  }
  leGrayMin->clear();
  leGrayMax->clear();
}

void SkrRasterLayerProperties::on_pbtnLoadMinMax_clicked()
{
  if ( !mLayer )
    return;
  // Goes by the style the layer draws with now, not by choices in the dialog still waiting for
  // apply(). Styles other than these three are not stretched between limits.
  const SkrRasterLayer::DrawingStyle style = mLayer->drawingStyle();
  if ( style != SkrRasterLayer::SingleBandGray && style != SkrRasterLayer::MultiBandSingleBandGray && style != SkrRasterLayer::MultiBandColor )
    return;
  double minMax[2] = { 0.0, 0.0 };
  // Loads the limits of one band from the source the user chose and tells whether they are
  // estimates. Only the actual statistics return false; the values of the last extent and the
  // quick estimate return true. With neither of the first two buttons checked, the estimate is
  // used and its button is checked to say so.
  auto load = [&]( QComboBox *combo, QLineEdit *min, QLineEdit *max ) -> bool {
    const int band = std::max( 0, comboBand( combo ) );
    if ( rbtnActualMinMax->isChecked() )
    {
      const SkrRasterBandStats stats = mLayer->bandStatistics( band );
      showMinMaxValue( min, stats.minimumValue );
      showMinMaxValue( max, stats.maximumValue );
      return false;
    }
    if ( rbtnExtentMinMax->isChecked() )
      mLayer->computeMinimumMaximumFromLastExtent( band, minMax[0], minMax[1] );
    else
    {
      rbtnEstimateMinMax->setChecked( true );
      mLayer->computeMinimumMaximumEstimates( band, minMax[0], minMax[1] );
    }
    showMinMaxValue( min, minMax[0] );
    showMinMaxValue( max, minMax[1] );
    return true;
  };
  if ( rbtnThreeBand->isChecked() )
  {
    // The mode is switched before the fields are filled, because the change of mode can alter the
    // deviation box, whose slot would empty them.
    rbtnThreeBandMinMax->setChecked( true );
    bool estimate = load( cboRed, leRedMin, leRedMax );
    // Each call overwrites the answer of the one before. Nothing is lost, since all three read the
    // same source buttons and return the same answer.
    estimate = load( cboGreen, leGreenMin, leGreenMax );
    estimate = load( cboBlue, leBlueMin, leBlueMax );
    mRgbMinMaxIsEstimate = estimate;
  }
  else
  {
    rbtnSingleBandMinMax->setChecked( true );
    mGrayMinMaxIsEstimate = load( cboGray, leGrayMin, leGrayMax );
  }
  updateMinMaxNote();
}

// Picks the flag of the current mode, so whoever changes a flag calls this afterwards to bring the
// text in line.
void SkrRasterLayerProperties::updateMinMaxNote()
{
  const bool estimate = rbtnThreeBand->isChecked() ? mRgbMinMaxIsEstimate : mGrayMinMaxIsEstimate;
  lblMinMaxEstimateWarning->setText( estimate ? tr( "Note: Minimum Maximum values are estimates, user defined, or calculated from the current extent" )
                                     : tr( "Note: Minimum Maximum values are actual values computed from the band(s)" ) );
}

// Looks only at the fields of the current mode: six for three bands, two for one. A single empty
// or unreadable field makes the whole set invalid, and apply() then treats the limits as not
// given.
bool SkrRasterLayerProperties::minMaxFieldsValid()
{
  const QList<QLineEdit *> fields = rbtnThreeBand->isChecked() ? QList<QLineEdit *> { leRedMin, leRedMax, leGreenMin, leGreenMax, leBlueMin, leBlueMax }
                                    : QList<QLineEdit *> { leGrayMin, leGrayMax };
  for ( QLineEdit *edit : fields )
  {
    bool ok = false;
    edit->text().toDouble( &ok );
    if ( !ok )
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// transparency page

bool SkrRasterLayerProperties::threeValueLayout( bool forFile ) const
{
  // Decides between four columns (red, green, blue, percent) and two (value, percent). For the
  // table, every three-band style counts except the two paletted ones named below; for a file,
  // only MultiBandColor does, the same test apply() uses to choose which list to store. It reads
  // the style the layer has now, so the answer can change after apply().
  if ( !mLayer || !rbtnThreeBand->isChecked() )
    return false;
  const SkrRasterLayer::DrawingStyle style = mLayer->drawingStyle();
  if ( forFile )
    return style == SkrRasterLayer::MultiBandColor;
  return style != SkrRasterLayer::PalettedColor && style != SkrRasterLayer::PalettedMultiBandColor;
}

// Serves both the table and the exported file, so the two carry the same labels. A single value is
// called "Indexed Value" for paletted styles, where it is a position in the colour table and not a
// gray level.
QStringList SkrRasterLayerProperties::transparencyHeaders( bool threeValues ) const
{
  if ( threeValues )
    return QStringList() << tr( "Red" ) << tr( "Green" ) << tr( "Blue" ) << tr( "Percent Transparent" );
  const SkrRasterLayer::DrawingStyle style = mLayer ? mLayer->drawingStyle() : SkrRasterLayer::UndefinedDrawingStyle;
  const bool paletted = style >= SkrRasterLayer::PalettedColor && style <= SkrRasterLayer::PalettedMultiBandColor;
  return QStringList() << ( paletted ? tr( "Indexed Value" ) : tr( "Gray" ) ) << tr( "Percent Transparent" );
}

// Empties the table and gives it four or two columns. The labels are set last because clear()
// removes the headers too. In both layouts the percentage is the last column, which the methods
// that add rows rely on.
void SkrRasterLayerProperties::resetTransparencyTable( bool threeValues )
{
  for ( int row = tableTransparency->rowCount() - 1; row >= 0; --row )
    tableTransparency->removeRow( row );
  tableTransparency->clear();
  tableTransparency->setColumnCount( threeValues ? 4 : 2 );
  tableTransparency->setHorizontalHeaderLabels( transparencyHeaders( threeValues ) );
}

// Shows the list that matches the layout: three-value pixels or single-value pixels. The layer
// keeps both lists, and only one is visible at a time.
void SkrRasterLayerProperties::populateTransparencyTable()
{
  if ( !mLayer )
    return;
  // When the symbology page was removed the mode button has no meaning, so the two-column layout
  // is used.
  const bool three = hasPage( tabPageSymbology ) && threeValueLayout( false );
  resetTransparencyTable( three );
  SkrRasterTransparency *transparency = mLayer->rasterTransparency();
  // Appends one row at the end, with a cell for each text from the left.
  auto addRow = [this]( const QStringList &cells ) {
    const int row = tableTransparency->rowCount();
    tableTransparency->insertRow( row );
    for ( int c = 0; c < cells.size(); ++c )
      tableTransparency->setItem( row, c, new QTableWidgetItem( cells.at( c ) ) );
  };
  if ( three )
  {
    for ( const SkrRasterTransparency::TransparentThreeValuePixel &p : transparency->transparentThreeValuePixelList() )
      addRow( QStringList() << rasterPercentText( p.red ) << rasterPercentText( p.green ) << rasterPercentText( p.blue ) << rasterPercentText( p.percentTransparent ) );
  }
  else
  {
    // The "%g" format drops trailing zeros, so a pixel value of 12.0 reads "12" while its
    // percentage reads "100.00".
    for ( const SkrRasterTransparency::TransparentSingleValuePixel &p : transparency->transparentSingleValuePixelList() )
      addRow( QStringList() << QString::asprintf( "%g", p.pixelValue ) << rasterPercentText( p.percentTransparent ) );
  }
  tableTransparency->resizeColumnsToContents();
  tableTransparency->resizeRowsToContents();
}

void SkrRasterLayerProperties::on_pbnAddValuesManually_clicked()
{
  // Only the percentage is filled in. The value cells have no item yet: apply() fills them with
  // "0.0", and an export writes them as empty text.
  const int row = tableTransparency->rowCount();
  tableTransparency->insertRow( row );
  tableTransparency->setItem( row, tableTransparency->columnCount() - 1, new QTableWidgetItem( QStringLiteral( "100.0" ) ) );
}

void SkrRasterLayerProperties::on_pbnRemoveSelectedRow_clicked()
{
  // currentRow() is -1 when no cell is current, and nothing is removed then.
  if ( tableTransparency->rowCount() > 0 && tableTransparency->currentRow() >= 0 )
    tableTransparency->removeRow( tableTransparency->currentRow() );
}

void SkrRasterLayerProperties::on_pbnDefaultValues_clicked()
{
  if ( !mLayer )
    return;
  // Replaces all rows by at most one, which makes the no-data value fully transparent. With three
  // values the same number stands for red, green and blue; without a valid no-data value the table
  // stays empty.
  const bool three = threeValueLayout( false );
  resetTransparencyTable( three );
  if ( !mLayer->isNoDataValueValid() )
    return;
  const QString value = QString::number( mLayer->noDataValue(), 'f', 6 );
  tableTransparency->insertRow( 0 );
  const QStringList cells = three ? QStringList { value, value, value, QStringLiteral( "100.0" ) } : QStringList { value, QStringLiteral( "100.0" ) };
  for ( int c = 0; c < cells.size(); ++c )
    tableTransparency->setItem( 0, c, new QTableWidgetItem( cells.at( c ) ) );
}

void SkrRasterLayerProperties::on_pbnAddValuesFromDisplay_clicked()
{
  if ( !mCanvas || !mPixelPickTool )
    return;
  // From here the next click on the map arrives in pixelSelected(), through the connection made in
  // the constructor.
  mCanvas->setMapTool( mPixelPickTool );
  // the user clicks on the map meanwhile: the dialog steps back and lets the map have the mouse
  // (the modality of a shown window changes only when it is shown again)
  hide();
  setWindowModality( Qt::NonModal );
  show();
  lower();
}

void SkrRasterLayerProperties::pixelSelected( const SkrPoint &point )
{
  // Undoes the stepping back from on_pbnAddValuesFromDisplay_clicked(): the dialog becomes modal
  // again, which takes the same hide and show. This stands before the check for canvas and layer,
  // so the dialog returns to the front even when there is no value to read.
  if ( windowModality() == Qt::NonModal )
  {
    hide();
    setWindowModality( Qt::ApplicationModal );
    show();
  }
  raise();
  activateWindow();
  if ( !mCanvas || !mPixelPickTool || !mLayer )
    return;
  // One click gives one pick; a further value needs the button again.
  mCanvas->unsetMapTool( mPixelPickTool );

  // The click comes in map coordinates, while identify() reads the raster in the layer's own,
  // which differ when the map is reprojected.
  const SkrPoint layerPoint = mCanvas->mapRenderer()->mapToLayerCoordinates( mLayer, point );
  QMap<QString, QString> values;
  mLayer->identify( layerPoint, values );
  // Has to equal the text that identify() puts in for a point outside the raster, translation
  // included, for the comparison below to catch it.
  const QString outside = tr( "out of extent" );
  // Writes 100.0 into the last column and then the picked values from the left. The values are one
  // fewer than the columns, so the percentage is not overwritten.
  auto appendRow = [this]( const QStringList &cells ) {
    const int row = tableTransparency->rowCount();
    tableTransparency->insertRow( row );
    tableTransparency->setItem( row, tableTransparency->columnCount() - 1, new QTableWidgetItem( QStringLiteral( "100.0" ) ) );
    for ( int c = 0; c < cells.size(); ++c )
      tableTransparency->setItem( row, c, new QTableWidgetItem( cells.at( c ) ) );
  };
  // The table's present columns decide which bands are read: the gray band for two columns,
  // otherwise red, green and blue.
  if ( tableTransparency->columnCount() == 2 )
  {
    const QString value = values.value( mLayer->grayBandName() );
    if ( value != outside && !value.isEmpty() )
      appendRow( QStringList() << value );
  }
  else
  {
    // The red value stands for the whole pixel: if it is missing or outside, no row is added.
    const QString red = values.value( mLayer->redBandName() );
    if ( red != outside && !red.isEmpty() )
      appendRow( QStringList() << red << values.value( mLayer->greenBandName() ) << values.value( mLayer->blueBandName() ) );
  }
}

bool SkrRasterLayerProperties::exportTransparentPixels( const QString &path )
{
  // The layout of the file decides the headers and the number of cells in a row together, so the
  // two agree.
  const bool three = threeValueLayout( true );
  SkrTransparentPixelFile file;
  file.headers = transparencyHeaders( three );
  const int columns = three ? 4 : 2;
  for ( int row = 0; row < tableTransparency->rowCount(); ++row )
  {
    QStringList cells;
    for ( int c = 0; c < columns; ++c )
    {
      // A cell that was never filled has no item and is written as empty text, which keeps the
      // cells after it in their columns.
      const QTableWidgetItem *item = tableTransparency->item( row, c );
      cells << ( item ? item->text() : QString() );
    }
    file.rows << cells;
  }
  QString error;
  // The warning is shown here, so callers use the return value only to learn whether the file was
  // written.
  if ( !file.write( path, error ) )
  {
    SkrShownText::warning( this, tr( "Write access denied" ), tr( "Write access denied. Adjust the file permissions and try again.\n\n" ) + error );
    return false;
  }
  return true;
}

bool SkrRasterLayerProperties::importTransparentPixels( const QString &path )
{
  // Rows are read with the number of fields that exportTransparentPixels() would write for the
  // present style.
  const int fields = threeValueLayout( true ) ? 4 : 2;
  SkrTransparentPixelFile file;
  QString error;
  // The file is read before the table is touched, so a file that cannot be read leaves the present
  // rows in place.
  if ( !file.read( path, fields, mLastImportErrors, error ) )
  {
    SkrShownText::warning( this, tr( "Read access denied" ), tr( "Read access denied. Adjust the file permissions and try again.\n\n" ) + error );
    return false;
  }
  for ( int row = tableTransparency->rowCount() - 1; row >= 0; --row )
    tableTransparency->removeRow( row );
  for ( const QStringList &cells : qAsConst( file.rows ) )
  {
    const int row = tableTransparency->rowCount();
    tableTransparency->insertRow( row );
    // Stops at whichever ends first, the cells of the row or the columns of the table, because an
    // item cannot be placed in a column that does not exist.
    for ( int c = 0; c < cells.size() && c < tableTransparency->columnCount(); ++c )
      tableTransparency->setItem( row, c, new QTableWidgetItem( cells.at( c ) ) );
  }
  // Comes after the table is filled: lines with errors are reported, and the rows that could be
  // read are kept.
  warnAboutImportErrors( this, mLastImportErrors );
  return true;
}

void SkrRasterLayerProperties::on_pbnExportTransparentPixelValues_clicked()
{
  const QString name = askTextFile( this, true );
  if ( name.isEmpty() )
    return;
  exportTransparentPixels( name );
}

void SkrRasterLayerProperties::on_pbnImportTransparentPixelValues_clicked()
{
  const QString name = askTextFile( this, false );
  if ( name.isEmpty() )
    return;
  importTransparentPixels( name );
}

void SkrRasterLayerProperties::sliderTransparency_valueChanged( int value )
{
  // Converts 0 to 255 into whole percent and cuts off the fraction: 255 gives 100%, and 128 gives
  // 50.19, shown as 50%.
  lblTransparencyPercent->setText( QString::number( static_cast<int>( value / 255.0 * 100 ) ) + QLatin1Char( '%' ) );
}

// ---------------------------------------------------------------------------
// colour map page

void SkrRasterLayerProperties::fillColormapTree( const QList<SkrColorRampShader::ColorRampItem> &list )
{
  // An empty list leaves the present entries alone, so a caller that wants an empty tree has to
  // clear it first, as importColorMap() does.
  if ( list.isEmpty() )
    return;
  mColormapTreeWidget->clear();
  for ( const SkrColorRampShader::ColorRampItem &entry : list )
  {
    // Passing the tree as parent appends the item and hands its ownership to the tree.
    QTreeWidgetItem *item = new QTreeWidgetItem( mColormapTreeWidget );
    item->setText( 0, QString::number( entry.value, 'f', 6 ) );
    // the value itself, kept whole while the text shows six decimals
    item->setData( 0, Qt::UserRole, entry.value );
    item->setBackground( 1, QBrush( entry.color ) );
    item->setText( 2, entry.label );
  }
}

// Reads the tree back into entries. The text shows only six decimals, so the whole number kept
// with the item is used as long as it still formats to the shown text: 0.12345678 is shown as
// "0.123457" and comes back whole. Once the user types 0.5 the texts differ and 0.5 is taken. Text
// that is no number gives 0, and a blank one does too unless skipEmpty leaves it out.
QList<SkrColorRampShader::ColorRampItem> SkrRasterLayerProperties::colormapEntries( bool skipEmpty ) const
{
  QList<SkrColorRampShader::ColorRampItem> list;
  for ( int i = 0; i < mColormapTreeWidget->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *item = mColormapTreeWidget->topLevelItem( i );
    const QString text = item->text( 0 );
    if ( skipEmpty && text.isEmpty() )
      continue;
    double value = text.toDouble();
    const QVariant whole = item->data( 0, Qt::UserRole );
    if ( whole.isValid() && QString::number( whole.toDouble(), 'f', 6 ) == text )
      value = whole.toDouble();
    list << SkrColorRampShader::ColorRampItem( value, item->background( 1 ).color(), item->text( 2 ) );
  }
  return list;
}

void SkrRasterLayerProperties::selectInterpolation( SkrColorRampShader::ColorRamp_TYPE type )
{
  selectData( cboxColorInterpolation, type );
}

SkrColorRampShader::ColorRamp_TYPE SkrRasterLayerProperties::currentInterpolation() const
{
  // With nothing selected the interpolation counts as Exact.
  const int type = cboxColorInterpolation->currentIndex() < 0 ? SkrColorRampShader::EXACT : cboxColorInterpolation->currentData().toInt();
  return static_cast<SkrColorRampShader::ColorRamp_TYPE>( type );
}

// Shows the entries of the layer's own colour ramp when it uses one. Otherwise the colour table of
// band 1, where there is one, is offered as a starting point with linear interpolation; with
// neither, the page stays as it is.
void SkrRasterLayerProperties::syncColormapTab()
{
  if ( noSymbology() )
    return;
  if ( mLayer->colorShadingAlgorithm() == SkrRasterLayer::ColorRampShader )
  {
    SkrColorRampShader *shader = dynamic_cast<SkrColorRampShader *>( mLayer->rasterShader()->rasterShaderFunction() );
    // The shader function may be of another kind than a colour ramp, and it then has no entries to
    // show.
    if ( !shader )
      return;
    fillColormapTree( shader->colorRampItemList() );
    sboxNumberOfEntries->setValue( mColormapTreeWidget->topLevelItemCount() );
    // Anything that is neither linear nor discrete is shown as Exact.
    selectInterpolation( shader->colorRampType() == SkrColorRampShader::INTERPOLATED ? SkrColorRampShader::INTERPOLATED
                         : shader->colorRampType() == SkrColorRampShader::DISCRETE ? SkrColorRampShader::DISCRETE : SkrColorRampShader::EXACT );
  }
  else
  {
    QList<SkrColorRampShader::ColorRampItem> table;
    if ( mLayer->readColorTable( 1, &table ) )
    {
      fillColormapTree( table );
      selectInterpolation( SkrColorRampShader::INTERPOLATED );
    }
  }
}

void SkrRasterLayerProperties::on_cboxColorMap_currentIndexChanged( int )
{
  if ( noSymbology() )
    return;
  // Works out the state of all dependent widgets first and sets them together at the end, so each
  // choice decides every one of them and no state is left over from the choice before.
  const int choice = colorMapChoice();
  bool tab = false, singleMinMax = true, singleStdDev = true, stdDevBox = true, loadMinMax = true, contrast = true;
  if ( choice == SkrRasterLayer::PseudoColorShader || choice == SkrRasterLayer::FreakOutShader )
  {
    // These two shaders have no use for fixed limits or a contrast stretch, but they keep the
    // standard deviation.
    singleMinMax = loadMinMax = contrast = false;
  }
  else if ( choice == SkrRasterLayer::ColorRampShader )
  {
    tab = true;
    // A colour map gives its own value for each colour, so every stretch control goes off and the
    // colour map page opens.
    singleMinMax = singleStdDev = stdDevBox = loadMinMax = contrast = false;
  }
  else
  {
    // Grayscale, or no choice: the stretch is available unless the raster is paletted.
    loadMinMax = mLayer->rasterType() != SkrRasterLayer::Palette;
    contrast = loadMinMax;
  }
  tabBar->setTabEnabled( tabBar->indexOf( tabPageColormap ), tab );
  rbtnSingleBandMinMax->setEnabled( singleMinMax );
  rbtnSingleBandStdDev->setEnabled( singleStdDev );
  sboxSingleBandStdDev->setEnabled( stdDevBox );
  pbtnLoadMinMax->setEnabled( loadMinMax );
  cboxContrastEnhancementAlgorithm->setEnabled( contrast );
  labelContrastEnhancement->setEnabled( contrast );
}

void SkrRasterLayerProperties::on_mClassifyButton_clicked()
{
  if ( !mLayer )
    return;
  // the band the colour map draws: the chosen gray band
  const int band = std::max( 1, comboBand( cboGray ) );
  const SkrRasterBandStats stats = mLayer->bandStatistics( band );
  const double min = stats.minimumValue;
  const double max = stats.maximumValue;
  const int n = sboxNumberOfEntries->value();

  QList<double> values;
  // Mode 0, equal interval, is the one mode the combo offers. Another mode would leave the list
  // empty and so clear the tree.
  if ( cboxClassificationMode->currentData().toInt() == 0 )
  {
    // The first value is the minimum and the last the maximum, so n entries span n - 1 steps: from
    // 0 to 100 with 5 entries the step is 25 and the values are 0, 25, 50, 75 and 100. With one
    // entry only the minimum is used, and the test on n avoids a division by zero.
    const double step = n > 1 ? ( max - min ) / ( n - 1 ) : max - min;
    double v = min;
    for ( int k = 0; k < n; ++k )
    {
      values << v;
      v += step;
    }
  }
  // The step from blue to red, in whole numbers. With 5 entries it is 51, so the first colour has
  // red 0 and blue 255 and the last has red 204 and blue 51.
  const int c = n > 0 ? 255 / n : 0;
  mColormapTreeWidget->clear();
  for ( int k = 0; k < values.size(); ++k )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( mColormapTreeWidget );
    const QString text = QString::number( values.at( k ), 'f', 6 );
    item->setText( 0, text );
    // Keeps the number with all its digits next to the rounded text; colormapEntries() prefers it
    // while the text is unedited.
    item->setData( 0, Qt::UserRole, values.at( k ) );
    item->setBackground( 1, QBrush( QColor( c * k, 0, 255 - c * k ) ) );
    item->setText( 2, text );
    item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled );
  }
}

void SkrRasterLayerProperties::on_pbtnAddColorMapEntry_clicked()
{
  // No number is stored beside the text, so colormapEntries() takes the value from the text alone,
  // whether edited or not.
  QTreeWidgetItem *item = new QTreeWidgetItem( mColormapTreeWidget );
  item->setText( 0, QStringLiteral( "0.0" ) );
  item->setBackground( 1, QBrush( QColor( Qt::magenta ) ) );
  item->setText( 2, tr( "Custom color map entry" ) );
}

void SkrRasterLayerProperties::on_mDeleteEntryButton_clicked()
{
  // Deleting an item also takes it out of its tree. Without a current item this deletes a null
  // pointer, which does nothing.
  delete mColormapTreeWidget->currentItem();
}

// The view sends this signal before it tries to open an editor, so the flags set here decide about
// the same double click. On the colour column editing is switched off and a colour dialog opens
// instead; on the other columns it is switched on and the text can be typed over.
void SkrRasterLayerProperties::handleColormapTreeWidgetDoubleClick( QTreeWidgetItem *item, int column )
{
  if ( !item )
    return;
  if ( column == 1 )
  {
    item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEnabled );
    const QColor color = QColorDialog::getColor( item->background( 1 ).color(), this, QString(), QColorDialog::ShowAlphaChannel );
    // A cancelled colour dialog returns an invalid colour, and the entry then keeps its own.
    if ( color.isValid() )
      item->setBackground( 1, QBrush( color ) );
  }
  else
  {
    item->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled );
  }
}

void SkrRasterLayerProperties::on_pbtnSortColorMap_clicked()
{
  // Entries with a blank value have no place in the order and are dropped here. The stable sort
  // keeps entries that compare equal in the order they had.
  QList<SkrColorRampShader::ColorRampItem> list = colormapEntries( true );
  std::stable_sort( list.begin(), list.end() );
  fillColormapTree( list );
}

void SkrRasterLayerProperties::on_pbtnLoadColorMapFromBand_clicked()
{
  if ( !mLayer )
    return;
  // Index plus one is the band number, because this combo lists the bands from 1 on without a "Not
  // Set" entry.
  const int band = cboxColorMapBand->currentIndex() + 1;
  QList<SkrColorRampShader::ColorRampItem> table;
  if ( mLayer->readColorTable( band, &table ) )
  {
    fillColormapTree( table );
    selectInterpolation( SkrColorRampShader::INTERPOLATED );
  }
  else
  {
    SkrShownText::warning( this, tr( "Load Color Map" ), tr( "The color map for band %1 failed to load" ).arg( band ) );
  }
}

bool SkrRasterLayerProperties::exportColorMap( const QString &path )
{
  SkrColorMapFile file;
  file.interpolation = currentInterpolation();
  // Writes all entries of the tree, in the order shown and whether applied to the layer or not.
  file.items = colormapEntries( false );
  QString error;
  if ( !file.write( path, error ) )
  {
    SkrShownText::warning( this, tr( "Write access denied" ), tr( "Write access denied. Adjust the file permissions and try again.\n\n" ) + error );
    return false;
  }
  return true;
}

bool SkrRasterLayerProperties::importColorMap( const QString &path )
{
  SkrColorMapFile file;
  QString error;
  // Read before the tree is cleared, so a file that cannot be read leaves the present entries
  // alone.
  if ( !file.read( path, mLastImportErrors, error ) )
  {
    SkrShownText::warning( this, tr( "Read access denied" ), tr( "Read access denied. Adjust the file permissions and try again.\n\n" ) + error );
    return false;
  }
  // Needed although fillColormapTree() clears too: that method returns early for an empty list,
  // and a file without entries would otherwise leave the old ones standing.
  mColormapTreeWidget->clear();
  fillColormapTree( file.items );
  // A file that does not name an interpolation leaves the present choice as it is.
  if ( file.hasInterpolation )
    selectInterpolation( file.interpolation );
  warnAboutImportErrors( this, mLastImportErrors );
  return true;
}

void SkrRasterLayerProperties::on_pbtnExportColorMapToFile_clicked()
{
  const QString name = askTextFile( this, true );
  if ( name.isEmpty() )
    return;
  exportColorMap( name );
}

void SkrRasterLayerProperties::on_pbtnLoadColorMapFromFile_clicked()
{
  const QString name = askTextFile( this, false );
  if ( name.isEmpty() )
    return;
  importColorMap( name );
}

// ---------------------------------------------------------------------------
// pyramids page

void SkrRasterLayerProperties::fillPyramidList()
{
  // Lists the levels in the order of buildPyramidList(), with an icon telling which exist.
  // on_buttonBuildPyramids_clicked() matches items and levels by position, so nothing may be
  // sorted, added or left out here.
  lbxPyramidResolutions->clear();
  if ( !mLayer )
    return;
  const QIcon built = SkerryApp::themeIcon( QStringLiteral( "/mIconPyramid.png" ) );
  const QIcon missing = SkerryApp::themeIcon( QStringLiteral( "/mIconNoPyramid.png" ) );
  for ( const SkrRasterPyramid &p : mLayer->buildPyramidList() )
    lbxPyramidResolutions->addItem( new QListWidgetItem( p.exists ? built : missing, QStringLiteral( "%1 x %2" ).arg( p.xDim ).arg( p.yDim ) ) );
}

void SkrRasterLayerProperties::toggleBuildPyramidsButton()
{
  buttonBuildPyramids->setEnabled( !lbxPyramidResolutions->selectedItems().isEmpty() );
}

// Turns the result code of buildPyramids() into a title and a text for the user. A null code means
// success and gives two empty strings; the test is for null, so an empty but non-null code still
// counts as a failure. An unknown code is quoted in the general message. The title pointer may be
// null when only the text is wanted.
QString SkrRasterLayerProperties::pyramidResultMessage( const QString &code, QString *title )
{
  QString t = tr( "Building pyramids failed." );
  QString text;
  if ( code.isNull() )
    t.clear();
  else if ( code == QLatin1String( "ERROR_WRITE_ACCESS" ) )
  {
    t = tr( "Write access denied" );
    text = tr( "Write access denied. Adjust the file permissions and try again." );
  }
  else if ( code == QLatin1String( "ERROR_WRITE_FORMAT" ) )
    text = tr( "The file was not writable. Some formats do not support pyramid overviews. Consult the GDAL documentation if in doubt." );
  else if ( code == QLatin1String( "FAILED_NOT_SUPPORTED" ) || code == QLatin1String( "ERROR_VIRTUAL" ) )
    text = tr( "Building pyramid overviews is not supported on this type of raster." );
  else if ( code == QLatin1String( "ERROR_JPEG_COMPRESSION" ) )
    text = tr( "Building internal pyramid overviews is not supported on raster layers with JPEG compression and your current libtiff library." );
  else
    text = tr( "Building pyramids failed: %1" ).arg( code );
  if ( title )
    *title = t;
  return text;
}

void SkrRasterLayerProperties::on_buttonBuildPyramids_clicked()
{
  if ( !mLayer )
    return;
  const bool internal = cbxInternalPyramids->isChecked();
  // Writing into the raster file itself cannot be undone, so the question defaults to No and any
  // answer but Yes stops before anything is built.
  if ( internal && SkrShownText::question( this, tr( "Build pyramids" ),
       tr( "Internal pyramids are written into the raster file %1 itself, which cannot be undone. Build them?" ).arg( mLayer->source() ),
       QMessageBox::Yes | QMessageBox::No, QMessageBox::No ) != QMessageBox::Yes )
    return;

  // Connected only for the time of the build and disconnected below. The same signal also drives
  // the histogram's progress bar, and a connection left standing would move this bar during other
  // work and be doubled by the next build.
  connect( mLayer, &SkrRasterLayer::progressUpdate, mPyramidProgress, &QProgressBar::setValue );
  SkrRasterLayer::RasterPyramidList list = mLayer->buildPyramidList();
  // only the levels the user selected are built
  for ( int i = 0; i < list.size() && i < lbxPyramidResolutions->count(); ++i )
    list[i].build = lbxPyramidResolutions->item( i )->isSelected();

  QApplication::setOverrideCursor( Qt::WaitCursor );
  const QString result = mLayer->buildPyramids( list, cboResamplingMethod->currentData().toString(), internal );
  QApplication::restoreOverrideCursor();
  // the bar tells how it ended: full once the levels are built, empty when they were not
  mPyramidProgress->setValue( result.isNull() ? mPyramidProgress->maximum() : mPyramidProgress->minimum() );
  // Stays off until the selection in the list changes, which runs toggleBuildPyramidsButton().
  buttonBuildPyramids->setEnabled( false );
  disconnect( mLayer, &SkrRasterLayer::progressUpdate, mPyramidProgress, &QProgressBar::setValue );

  if ( !result.isNull() )
  {
    QString title;
    QString text = pyramidResultMessage( result, &title );
    // GDAL's own reason, where there is one
    const QString detail = mLayer->dataProvider() ? mLayer->dataProvider()->lastError() : QString();
    // Added only when it says more than the code already translated above.
    if ( !detail.isEmpty() && detail != result )
      text += QStringLiteral( "\n\n" ) + detail;
    SkrShownText::warning( this, title, text );
  }

  // Done after success and failure alike, so the icons show which levels the layer now reports.
  // The legend and the metadata are read again for the same reason.
  fillPyramidList();
  pixmapLegend->setPixmap( mLayer->legendAsPixmap() );
  pixmapLegend->setScaledContents( true );
  pixmapLegend->repaint();
  txtbMetadata->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  SkrRichText::setHtml( *txtbMetadata->document(), mLayer->metadata(), SkrPicturePlace::resourcesOnly() );
}

// ---------------------------------------------------------------------------
// histogram page

void SkrRasterLayerProperties::on_tabBar_currentChanged( int theTab )
{
  // The histogram is computed only when its page comes to the front, and anew each time, because
  // reading the bands can take long.
  if ( tabBar->widget( theTab ) == tabPageHistogram && tabPageHistogram->isEnabled() )
    refreshHistogram();
}

void SkrRasterLayerProperties::refreshHistogram()
{
  if ( !mLayer )
    return;
  // Detaching also deletes the grid and curves of the previous run; without it every visit to the
  // page would add another set.
  mpPlot->detachItems();
  mHistogramProgress->show();
  connect( mLayer, &SkrRasterLayer::progressUpdate, mHistogramProgress, &QProgressBar::setValue );
  QApplication::setOverrideCursor( Qt::WaitCursor );

  // The plot owns what is attached to it, which is why the grid and the curves made below are not
  // deleted here.
  mpPlot->setAutoDelete( true );
  mpPlot->setTitle( QObject::tr( "Raster Histogram" ) );
  mpPlot->insertLegend( new QwtLegend(), QwtPlot::BottomLegend );
  mpPlot->setAxisTitle( QwtPlot::xBottom, QObject::tr( "Pixel Value" ) );
  mpPlot->setAxisTitle( QwtPlot::yLeft, QObject::tr( "Frequency" ) );
  mpPlot->setAxisAutoScale( QwtPlot::yLeft );
  QwtPlotGrid *grid = new QwtPlotGrid;
  grid->attach( mpPlot );

  const int bands = static_cast<int>( mLayer->bandCount() );
  // Indexed by band number, which starts at 1, so the black at index 0 is not used for a curve and
  // bands 1 to 7 have fixed colours.
  QList<QColor> colors { Qt::black, Qt::red, Qt::green, Qt::blue, Qt::magenta, Qt::darkRed, Qt::darkGreen, Qt::darkBlue };
  // Runs until the list is longer than the number of bands, because the last band is itself an
  // index. With 8 bands the 8 fixed colours end at index 7, so one random colour is added at index
  // 8.
  while ( colors.size() <= bands )
  {
    // Scales a random number to 1 through 255: the quotient stays below 255, so the whole part is
    // at most 254 before the one is added.
    const int b = 1 + static_cast<int>( std::rand() * 255.0 / ( static_cast<double>( RAND_MAX ) + 1.0 ) );
    const int g = 1 + static_cast<int>( std::rand() * 255.0 / ( static_cast<double>( RAND_MAX ) + 1.0 ) );
    const int r = 1 + static_cast<int>( std::rand() * 255.0 / ( static_cast<double>( RAND_MAX ) + 1.0 ) );
    colors << QColor( std::min( r, 255 ), std::min( g, 255 ), std::min( b, 255 ), 255 );
  }

  const int bins = 256;
  float lower = 0.0f, upper = 0.0f;
  for ( int band = 1; band <= bands; ++band )
  {
    const SkrRasterBandStats stats = mLayer->bandStatistics( band );
    mLayer->populateHistogram( band, bins, true, false );
    QwtPlotCurve *curve = new QwtPlotCurve( tr( "Band %1" ).arg( band ) );
    curve->setCurveAttribute( QwtPlotCurve::Fitted );
    curve->setRenderHint( QwtPlotItem::RenderAntialiased );
    curve->setPen( QPen( colors.at( band ) ) );
    // each bin at the middle of the values it counts, so the curve lies on the axis of values
    QVector<QPointF> points;
    const QVector<int> &counts = *stats.histogramVector;
    // The width of one bin in pixel values. For a band from 0 to 512 it is 2, which puts the first
    // point at 1 and the last at 511.
    const double binWidth = ( stats.maximumValue - stats.minimumValue ) / bins;
    // Always gives 256 points; bins missing from the counts are drawn as 0.
    for ( int bin = 0; bin < bins; ++bin )
      points << QPointF( stats.minimumValue + ( bin + 0.5 ) * binWidth, bin < counts.size() ? counts.at( bin ) : 0 );
    curve->setSamples( points );
    curve->attach( mpPlot );
    // The first band sets the range and later bands widen it. Starting from the initial zeros
    // would draw 0 into the axis even when every value lies far above it.
    if ( band == 1 )
    {
      lower = static_cast<float>( stats.minimumValue );
      upper = static_cast<float>( stats.maximumValue );
    }
    else
    {
      lower = std::min( lower, static_cast<float>( stats.minimumValue ) );
      upper = std::max( upper, static_cast<float>( stats.maximumValue ) );
    }
  }
  // Half a unit of margin on both sides also gives the axis a width when all pixels hold the same
  // value.
  mpPlot->setAxisScale( QwtPlot::xBottom, lower - 0.5, upper + 0.5 );
  mpPlot->replot();

  disconnect( mLayer, &SkrRasterLayer::progressUpdate, mHistogramProgress, &QProgressBar::setValue );
  mHistogramProgress->hide();
  mpPlot->canvas()->setCursor( Qt::ArrowCursor );
  QApplication::restoreOverrideCursor();
}

void SkrRasterLayerProperties::on_mSaveAsImageButton_clicked()
{
  if ( !mpPlot )
    return;
  QPixmap pixmap( 600, 600 );
  pixmap.fill( Qt::white );
  {
    // The inner block ends the painter before the pixmap is saved, since a pixmap should not be
    // used elsewhere while a painter is still active on it.
    QPainter painter( &pixmap );
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag( QwtPlotRenderer::DiscardBackground, true );
    renderer.setDiscardFlag( QwtPlotRenderer::DiscardCanvasBackground, true );
    renderer.setLayoutFlag( QwtPlotRenderer::FrameWithScales, true );
    renderer.render( mpPlot, &painter, QRectF( 0, 0, 600, 600 ) );
  }
  const QPair<QString, QString> name = SkerryGui::getSaveAsImageName( this, tr( "Choose a file name to save the map image as" ) );
  // An empty name means the user cancelled, and the drawn picture is then dropped.
  if ( !name.first.isEmpty() )
    pixmap.save( name.first );
}

// ---------------------------------------------------------------------------
// general page, styles, help

void SkrRasterLayerProperties::on_pbnChangeSpatialRefSys_clicked()
{
  if ( !mLayer )
    return;
  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  // The selector opens with the layer's present system chosen, so confirming it unchanged sets the
  // same one again.
  selector->setSelectedCrsId( mLayer->crs().srsid() );
  if ( selector->exec() )
  {
    // the layer takes it at once; a drawing thread reading the layer stops first
    if ( mCanvas )
      mCanvas->stopRendering( true );
    mLayer->setCrs( SkrCoordinateReferenceSystem( selector->selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId ), true );
  }
  delete selector;
  // Runs after a cancelled choice as well and then just shows the unchanged system.
  writeCrsText();
}

void SkrRasterLayerProperties::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( QString::fromLatin1( metaObject()->className() ) );
}

void SkrRasterLayerProperties::on_pbnLoadDefaultStyle_clicked()
{
  if ( !mLayer )
    return;
  bool ok = false;
  const QString message = mLayer->loadDefaultStyle( ok );
  // The layer has changed underneath the dialog, so all pages are read again. Without this the
  // next apply() would write the old widget values over the loaded style.
  if ( ok )
    sync();
  else
    SkrShownText::information( this, tr( "Default Style" ), message );
}

void SkrRasterLayerProperties::on_pbnSaveDefaultStyle_clicked()
{
  if ( !mLayer )
    return;
  bool ok = false;
  const QString message = mLayer->saveDefaultStyle( ok );
  // Saving leaves the layer as it is, so there is nothing to read back and only a failure is
  // reported.
  if ( !ok )
    SkrShownText::information( this, tr( "Default Style" ), message );
}

void SkrRasterLayerProperties::on_pbnLoadStyle_clicked()
{
  if ( !mLayer )
    return;
  QSettings settings;
  QString name = QFileDialog::getOpenFileName( this, tr( "Load layer properties from style file" ),
                 settings.value( QStringLiteral( "style/lastStyleDir" ), QStringLiteral( "." ) ).toString(),
                 tr( "Skerry Layer Style File" ) + QStringLiteral( " (*.sml)" ) );
  if ( name.isEmpty() )
    return;
  if ( !name.endsWith( QLatin1String( ".sml" ), Qt::CaseInsensitive ) )
    name += QLatin1String( ".sml" );
  bool ok = false;
  const QString message = mLayer->loadNamedStyle( name, ok );
  // As with the default style, the pages must follow the layer before apply() can run again.
  if ( ok )
    sync();
  else
    SkrShownText::information( this, tr( "Saved Style" ), message );
  // The folder is remembered even when loading failed, so the next attempt opens in the same
  // place. Saving a style shares this setting.
  settings.setValue( QStringLiteral( "style/lastStyleDir" ), QFileInfo( name ).absolutePath() );
}

void SkrRasterLayerProperties::on_pbnSaveStyleAs_clicked()
{
  if ( !mLayer )
    return;
  QSettings settings;
  QString name = QFileDialog::getSaveFileName( this, tr( "Save layer properties as style file" ),
                 settings.value( QStringLiteral( "style/lastStyleDir" ), QStringLiteral( "." ) ).toString(),
                 tr( "Skerry Layer Style File" ) + QStringLiteral( " (*.sml)" ) );
  if ( name.isEmpty() )
    return;
  if ( !name.endsWith( QLatin1String( ".sml" ), Qt::CaseInsensitive ) )
    name += QLatin1String( ".sml" );
  bool ok = false;
  const QString message = mLayer->saveNamedStyle( name, ok );
  if ( ok )
    sync();
  else
    SkrShownText::information( this, tr( "Saved Style" ), message );
  settings.setValue( QStringLiteral( "style/lastStyleDir" ), QFileInfo( name ).absolutePath() );
}

void SkrRasterLayerProperties::on_btnResetNull_clicked()
{
  if ( !mLayer )
    return;
  // Acts on the layer at once, and the field then shows the value the layer went back to, or
  // nothing when it has no valid one.
  mLayer->resetNoDataValue();
  leNoDataValue->setText( mLayer->isNoDataValueValid() ? SkrColorMapFile::formatValue( mLayer->noDataValue() ) : QString() );
  leNoDataValue->setCursorPosition( 0 );
}

// ---------------------------------------------------------------------------
// apply

void SkrRasterLayerProperties::apply()
{
  // Writes the widgets into the layer, for OK and for the Apply button. The order counts: the
  // drawing style and band names are set first because later steps read them back from the layer,
  // and the legend, thumbnail and repaint come after all settings they show.
  if ( !mLayer || !mLayer->dataProvider() )
    return;
  SkrRasterLayer *layer = mLayer;
  const bool noSymbols = layer->dataProvider()->dataType( 1 ) == kRasterNoSymbologyDataType;

  // a drawing thread reads the layer's style: it stops before the style changes and runs again after
  if ( mCanvas )
    mCanvas->stopRendering( true );

  // A layer without symbology takes only the settings after this block: transparency, name, scale
  // range, title and abstract. sync() has not loaded the default band and contrast members for it
  // either, so they must not be written.
  if ( !noSymbols )
  {
    // drawing style
    const int choice = colorMapChoice();
    const bool grayscale = choice == SkrRasterLayer::UndefinedShader;
    // The style follows from the raster type and the colour map choice together. A multiband
    // raster drawn with one band in Grayscale gives MultiBandSingleBandGray; with any other choice
    // it gives MultiBandSingleBandPseudoColor.
    if ( rbtnSingleBand->isChecked() )
    {
      switch ( layer->rasterType() )
      {
        case SkrRasterLayer::GrayOrUndefined:
          layer->setDrawingStyle( grayscale ? SkrRasterLayer::SingleBandGray : SkrRasterLayer::SingleBandPseudoColor );
          break;
        // Only a paletted raster tells the colour map apart from the other shaders: Colormap means
        // drawing with PalettedColor, the rest become PalettedSingleBandPseudoColor.
        case SkrRasterLayer::Palette:
          layer->setDrawingStyle( grayscale ? SkrRasterLayer::PalettedSingleBandGray
                                  : choice == SkrRasterLayer::ColorRampShader ? SkrRasterLayer::PalettedColor : SkrRasterLayer::PalettedSingleBandPseudoColor );
          break;
        case SkrRasterLayer::Multiband:
          layer->setDrawingStyle( grayscale ? SkrRasterLayer::MultiBandSingleBandGray : SkrRasterLayer::MultiBandSingleBandPseudoColor );
          break;
      }
    }
    else if ( layer->rasterType() == SkrRasterLayer::Palette )
      layer->setDrawingStyle( SkrRasterLayer::PalettedMultiBandColor );
    else if ( layer->rasterType() == SkrRasterLayer::Multiband )
      layer->setDrawingStyle( SkrRasterLayer::MultiBandColor );

    layer->setInvertHistogram( cboxInvertColorMap->isChecked() );
    // The names are set before the limits below, which are stored under the layer's band names and
    // so land on the newly chosen bands.
    layer->setRedBandName( comboBandName( cboRed ) );
    layer->setGreenBandName( comboBandName( cboGreen ) );
    layer->setBlueBandName( comboBandName( cboBlue ) );
    layer->setGrayBandName( comboBandName( cboGray ) );
    layer->setTransparentBandName( comboBandName( cboxTransparencyBand ) );

    // Grayscale is not written here: the drawing style set above already says it, and sync() goes
    // by the style before it looks at the algorithm.
    if ( choice == SkrRasterLayer::PseudoColorShader || choice == SkrRasterLayer::FreakOutShader || choice == SkrRasterLayer::ColorRampShader )
      layer->setColorShadingAlgorithm( static_cast<SkrRasterLayer::ColorShadingAlgorithm>( choice ) );

    // -1 marks a missing selection, which is how sync() shows a user-defined enhancement. It falls
    // outside the range below, and the second test then keeps that enhancement in place; for other
    // layers, anything outside the range means no stretch.
    const int contrast = cboxContrastEnhancementAlgorithm->currentIndex() < 0 ? -1 : cboxContrastEnhancementAlgorithm->currentData().toInt();
    if ( contrast >= SkrContrastEnhancement::StretchToMinimumMaximum && contrast <= SkrContrastEnhancement::ClipToMinimumMaximum )
      layer->setContrastEnhancementAlgorithm( static_cast<SkrContrastEnhancement::ContrastEnhancementAlgorithm>( contrast ), false );
    else if ( layer->contrastEnhancementAlgorithm() != SkrContrastEnhancement::UserDefinedEnhancement )
      layer->setContrastEnhancementAlgorithm( SkrContrastEnhancement::NoEnhancement, false );

    // Each mode ends in one of three states: user-defined limits with a deviation of 0.0, a
    // deviation without user limits, or neither. sync() reads the same two settings to check the
    // right button again. Limits that are not all numbers fall through to the later branches and
    // are not stored.
    if ( rbtnThreeBand->isChecked() )
    {
      if ( rbtnThreeBandMinMax->isEnabled() && rbtnThreeBandMinMax->isChecked() && minMaxFieldsValid() )
      {
        layer->setRGBMinimumMaximumEstimated( mRgbMinMaxIsEstimate );
        const QList<QPair<QString, QPair<QLineEdit *, QLineEdit *>>> colours
        {
          { layer->redBandName(), { leRedMin, leRedMax } },
          { layer->greenBandName(), { leGreenMin, leGreenMax } },
          { layer->blueBandName(), { leBlueMin, leBlueMax } },
        };
        for ( const auto &c : colours )
        {
          // A colour set to "Not Set" has no band to store limits for.
          if ( c.first != mNoBandText && layer->bandNumber( c.first ) > 0 )
          {
            layer->setMinimumValue( c.first, c.second.first->text().toDouble(), false );
            layer->setMaximumValue( c.first, c.second.second->text().toDouble(), true );
          }
        }
        layer->setStandardDeviations( 0.0 );
        layer->setUserDefinedRGBMinimumMaximum( true );
      }
      else if ( rbtnThreeBandStdDev->isEnabled() && rbtnThreeBandStdDev->isChecked() )
      {
        layer->setStandardDeviations( sboxThreeBandStdDev->value() );
        layer->setUserDefinedRGBMinimumMaximum( false );
      }
      else
      {
        layer->setStandardDeviations( 0.0 );
        layer->setUserDefinedRGBMinimumMaximum( false );
      }
    }
    else
    {
      // The same three states for the gray band. The user-defined flag is set even when no gray
      // band is chosen, and only the limits are left out then.
      if ( rbtnSingleBandMinMax->isEnabled() && rbtnSingleBandMinMax->isChecked() && minMaxFieldsValid() )
      {
        layer->setGrayMinimumMaximumEstimated( mGrayMinMaxIsEstimate );
        const QString gray = layer->grayBandName();
        if ( gray != mNoBandText && layer->bandNumber( gray ) > 0 )
        {
          layer->setMinimumValue( gray, leGrayMin->text().toDouble(), false );
          layer->setMaximumValue( gray, leGrayMax->text().toDouble(), true );
        }
        layer->setStandardDeviations( 0.0 );
        layer->setUserDefinedGrayMinimumMaximum( true );
      }
      else if ( rbtnSingleBandStdDev->isEnabled() && rbtnSingleBandStdDev->isChecked() )
      {
        layer->setStandardDeviations( sboxSingleBandStdDev->value() );
        layer->setUserDefinedGrayMinimumMaximum( false );
      }
      else
      {
        layer->setStandardDeviations( 0.0 );
        layer->setUserDefinedGrayMinimumMaximum( false );
      }
    }

    QSettings settings;
    // Writes back what sync() read, so after the first apply() the built-in defaults stand in the
    // settings as well.
    settings.setValue( QStringLiteral( "/Raster/defaultRedBand" ), mDefaultRedBandNumber );
    settings.setValue( QStringLiteral( "/Raster/defaultGreenBand" ), mDefaultGreenBandNumber );
    settings.setValue( QStringLiteral( "/Raster/defaultBlueBand" ), mDefaultBlueBandNumber );
    // a missing default keeps its meaning: writing "no stretch" in its place would flatten
    // every raster of more than eight bits opened later
    if ( !mDefaultContrastAlgorithmName.isEmpty() )
      settings.setValue( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ), mDefaultContrastAlgorithmName );
    settings.setValue( QStringLiteral( "/Raster/defaultStandardDeviation" ), mDefaultStdDevFactor );

    // transparency
    bool ok = false;
    // An empty or unreadable field leaves the layer's no-data value as it is; clearing the field
    // does not remove the value.
    const double noData = leNoDataValue->text().toDouble( &ok );
    if ( !leNoDataValue->text().isEmpty() && ok )
      layer->setNoDataValue( noData );

    // Reads the style just set above, so a change to three-band drawing already counts for the
    // table here.
    const bool three = rbtnThreeBand->isChecked() && layer->drawingStyle() == SkrRasterLayer::MultiBandColor;
    // Reads one cell and also repairs it, so the table shows exactly what the layer receives. A
    // missing or unreadable cell becomes "0.0", or "100.0" for a percentage. A percentage is held
    // between 0 and 100 and rewritten with two decimals: 150 turns into "100.00".
    auto cellValue = [this]( int row, int column, double fallback, bool percent ) {
      QTableWidgetItem *item = tableTransparency->item( row, column );
      const QString fallbackText = percent ? QStringLiteral( "100.0" ) : QStringLiteral( "0.0" );
      if ( !item )
      {
        tableTransparency->setItem( row, column, new QTableWidgetItem( fallbackText ) );
        return fallback;
      }
      bool converted = false;
      double value = item->text().toDouble( &converted );
      if ( !converted )
      {
        item->setText( fallbackText );
        return fallback;
      }
      if ( percent )
      {
        value = std::max( 0.0, std::min( 100.0, value ) );
        item->setText( rasterPercentText( value ) );
      }
      return value;
    };
    // Both conditions are needed: the style may call for three values while the table still has
    // the two columns of an earlier layout.
    if ( three && tableTransparency->columnCount() >= 4 )
    {
      QList<SkrRasterTransparency::TransparentThreeValuePixel> list;
      for ( int row = 0; row < tableTransparency->rowCount(); ++row )
      {
        SkrRasterTransparency::TransparentThreeValuePixel p;
        p.red = cellValue( row, 0, 0.0, false );
        p.green = cellValue( row, 1, 0.0, false );
        p.blue = cellValue( row, 2, 0.0, false );
        p.percentTransparent = cellValue( row, 3, 100.0, true );
        list << p;
      }
      // Replaces the whole list, so a row removed from the table is gone from the layer too. The
      // list of single values is not touched.
      layer->rasterTransparency()->setTransparentThreeValuePixelList( list );
    }
    else
    {
      // a two-column table, or the first two columns of a four-column one
      QList<SkrRasterTransparency::TransparentSingleValuePixel> list;
      const int percentColumn = tableTransparency->columnCount() >= 4 && !three ? 1 : tableTransparency->columnCount() - 1;
      for ( int row = 0; row < tableTransparency->rowCount(); ++row )
      {
        SkrRasterTransparency::TransparentSingleValuePixel p;
        p.pixelValue = cellValue( row, 0, 0.0, false );
        p.percentTransparent = cellValue( row, std::max( 1, percentColumn ), 100.0, true );
        list << p;
      }
      layer->rasterTransparency()->setTransparentSingleValuePixelList( list );
    }

    // colour map
    if ( choice == SkrRasterLayer::ColorRampShader )
    {
      // Comes after the shading algorithm was set above, since the function looked at here has to
      // be the colour ramp; with another kind of function the entries are not stored.
      SkrColorRampShader *shader = dynamic_cast<SkrColorRampShader *>( layer->rasterShader()->rasterShaderFunction() );
      if ( shader )
      {
        // The entries reach the shader in ascending order, and the tree is refilled from the same
        // list so that the page shows that order.
        QList<SkrColorRampShader::ColorRampItem> list = colormapEntries( false );
        std::stable_sort( list.begin(), list.end() );
        shader->setColorRampItemList( list );
        fillColormapTree( list );
        shader->setColorRampType( currentInterpolation() );
      }
    }
  }

  // The inverse of sync(): a slider at 0 stores 255, fully opaque, and a slider at 255 stores 0.
  layer->setTransparency( static_cast<unsigned int>( 255 - sliderTransparency->value() ) );

  layer->setLayerName( leDisplayName->text() );
  layer->toggleScaleBasedVisibility( chkUseScaleDependentRendering->isChecked() );
  layer->setMinimumScale( leMinimumScale->text().toFloat() );
  layer->setMaximumScale( leMaximumScale->text().toFloat() );
  pixmapLegend->setPixmap( layer->legendAsPixmap() );
  pixmapLegend->setScaledContents( true );
  pixmapLegend->repaint();
  // The previews are drawn again now that the new style is in the layer; earlier they would still
  // show the old one.
  QPixmap thumbnail( pixmapThumbnail->width(), pixmapThumbnail->height() );
  thumbnail.fill( Qt::white );
  layer->thumbnailAsPixmap( &thumbnail );
  pixmapThumbnail->setPixmap( thumbnail );
  layer->setTitle( mLayerTitleLineEdit->text() );
  layer->setAbstract( mLayerAbstractTextEdit->toPlainText() );

  emit refreshLegend( layer->id(), false );

  // The cached picture was drawn with the old settings, so it is dropped before the repaint is
  // asked for.
  layer->setCacheImage( nullptr );
  layer->triggerRepaint();

  // Reads the results back, because with a deviation stretch the fields are empty and the limits
  // now stored in the layer are what the user should see.
  if ( !noSymbols && layer->contrastEnhancementAlgorithm() != SkrContrastEnhancement::NoEnhancement )
  {
    if ( rbtnThreeBand->isChecked() )
    {
      // The deviation box comes before the fields, since a change of its value clears them.
      if ( rbtnThreeBandStdDev->isEnabled() )
        sboxThreeBandStdDev->setValue( layer->standardDeviations() );
      if ( rbtnThreeBandMinMax->isEnabled() )
      {
        mRgbMinMaxIsEstimate = layer->isRGBMinimumMaximumEstimated();
        const QList<QPair<QString, QPair<QLineEdit *, QLineEdit *>>> colours
        {
          { layer->redBandName(), { leRedMin, leRedMax } },
          { layer->greenBandName(), { leGreenMin, leGreenMax } },
          { layer->blueBandName(), { leBlueMin, leBlueMax } },
        };
        for ( const auto &c : colours )
        {
          if ( c.first != mNoBandText && layer->bandNumber( c.first ) > 0 )
          {
            showMinMaxValue( c.second.first, layer->minimumValue( c.first ) );
            showMinMaxValue( c.second.second, layer->maximumValue( c.first ) );
          }
        }
        updateMinMaxNote();
      }
    }
    else
    {
      // The same order as for three bands: the box first, then the limits it may have cleared.
      if ( rbtnSingleBandStdDev->isEnabled() )
        sboxSingleBandStdDev->setValue( layer->standardDeviations() );
      if ( rbtnSingleBandMinMax->isEnabled() )
      {
        mGrayMinMaxIsEstimate = layer->isGrayMinimumMaximumEstimated();
        const QString gray = layer->grayBandName();
        if ( gray != mNoBandText && layer->bandNumber( gray ) > 0 )
        {
          showMinMaxValue( leGrayMin, layer->minimumValue( gray ) );
          showMinMaxValue( leGrayMax, layer->maximumValue( gray ) );
        }
        updateMinMaxNote();
      }
    }
  }

  // Marks the project as changed, so that the user is reminded to save it. This happens on every
  // apply(), whether or not a value differs from before.
  SkrProject::instance()->dirty( true );
}
