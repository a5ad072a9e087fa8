/*
 * Fills the application's options dialog from QSettings, previews some choices while it is open,
 * and writes the choices back when the user confirms. The constructor loads the widgets and keeps
 * a few originals, such as the proxy password shown and an ellipsoid the database lacks, which
 * saveOptions consults before it overwrites them. Confirming goes through accept, which checks the
 * plugin folders; the accepted signal then runs saveOptions. Cancelling goes through reject, which
 * applies the stored theme, icon size and font size again. Ellipsoid names come from the CRS
 * database through SQLite, and the raster driver list from GDAL and the skip list in
 * SkrApplication.
 */
#include "skroptions.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrapplication.h"
#include "skrcontexthelp.h"
#include "skrgenericprojectionselector.h"
#include "skrlogger.h"
#include "skrnetworkaccessmanager.h"
#include "skrpasswordstore.h"
#include "skrshowntext.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkDiskCache>
#include <QSettings>
#include <QStyleFactory>

#include <gdal.h>
#include <sqlite3.h>

#include <climits>

namespace
{
  // First entry of the ellipsoid box and also the fallback of getEllipsoidName. The constructor
  // finds the entry by comparing these texts, so translating one use without the other would break
  // the match.
  const QString NONE_ELLIPSOID_NAME = QStringLiteral( "None / Planimetric" );
  // Stored in /skerry/measure/ellipsoid for the entry above. The constructor tests for it, so that
  // a deliberate choice of none is not taken for an unknown ellipsoid.
  const QString NONE_ELLIPSOID_ACRONYM = QStringLiteral( "NONE" );
  //! The secret store's service of the proxy password.
  const QString PROXY_SECRET_SERVICE = QStringLiteral( "Skerry proxy" );
  // The %1 marks where wmsSearchUrl puts the encoded search words. The constructor shows the same
  // default in the line edit, so an unset key means the same address in both places.
  const char DEFAULT_WMS_SEARCH_URL[] = "https://wms-search.skerry.org/wms/search?search=%1&type=rss";

  //! Reads column 0 of the first row of \a sql (one bound text) in the CRS database; \a fallback otherwise.
  QString optionsLookUp( const char *sql, const QString &value, const QString &fallback )
  {
    sqlite3 *db = nullptr;
    const QByteArray path = SkrApplication::srsDbFilePath().toUtf8();
    // Read-only mode makes a missing database an error instead of creating an empty file. SQLite
    // normally allocates the handle even when opening fails, so the failure path first reads the
    // error text from it and then still has to close it.
    if ( sqlite3_open_v2( path.constData(), &db, SQLITE_OPEN_READONLY, nullptr ) != SQLITE_OK )
    {
      SkrDebug( QStringLiteral( "Can't open database: %1" ).arg( QString::fromUtf8( sqlite3_errmsg( db ) ) ) );
      sqlite3_close( db );
      return fallback;
    }
    QString result = fallback;
    sqlite3_stmt *st = nullptr;
    if ( sqlite3_prepare_v2( db, sql, -1, &st, nullptr ) == SQLITE_OK )
    {
      const QByteArray bound = value.toUtf8();
      // The length counts UTF-8 bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own
      // copy, which is needed because bound is destroyed at the end of this block, before the
      // statement is finalized.
      sqlite3_bind_text( st, 1, bound.constData(), bound.size(), SQLITE_TRANSIENT );
      if ( sqlite3_step( st ) == SQLITE_ROW )
        result = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) );
    }
    // The statement has to go before the connection, since sqlite3_close refuses to close while a
    // statement is open. After a failed prepare st is null, which sqlite3_finalize accepts.
    sqlite3_finalize( st );
    sqlite3_close( db );
    return result;
  }

  // Searches by item data, so a fixed value can be stored while the visible text is translated.
  // The first match wins. A result of -1, passed on to setCurrentIndex, leaves the box without a
  // selection, and saveOptions then skips the key of that box.
  int comboIndexOfData( const QComboBox *box, const QVariant &data )
  {
    for ( int i = 0; i < box->count(); ++i )
    {
      if ( box->itemData( i ) == data )
        return i;
    }
    return -1;
  }
}

// Builds the form, connects the live previews and then loads the widgets from the settings. The
// textActivated and textHighlighted signals of QComboBox report user actions, so filling the theme
// and icon size boxes triggers no preview. The textChanged signal of QSpinBox also follows
// setValue, so loading a font size that differs from the form's value already reaches
// fontSizeChanged.
SkrOptions::SkrOptions( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // Has to run first, because it creates the widgets used below. The generated code also connects
  // slots of the form on_widget_signal by their names, so renaming such a widget or slot cuts the
  // link without a compile error.
  setupUi( this );

  connect( cmbTheme, &QComboBox::textActivated, this, &SkrOptions::themeChanged );
  connect( cmbTheme, &QComboBox::textHighlighted, this, &SkrOptions::themeChanged );
  connect( cmbIconSize, &QComboBox::textActivated, this, &SkrOptions::iconSizeChanged );
  connect( cmbIconSize, &QComboBox::textHighlighted, this, &SkrOptions::iconSizeChanged );
  connect( spinFontSize, &QSpinBox::textChanged, this, &SkrOptions::fontSizeChanged );
  connect( chkUseStandardDeviation, &QCheckBox::stateChanged, this, &SkrOptions::toggleStandardDeviation );
  // Saving hangs on the accepted signal rather than on a button, so it runs after accept() has
  // passed the plugin path checks. Calling saveOptions directly would go round them.
  connect( this, &QDialog::accepted, this, &SkrOptions::saveOptions );

  cmbStyle->addItems( QStyleFactory::keys() );

  cmbIdentifyMode->addItem( tr( "Current layer" ), 0 );
  cmbIdentifyMode->addItem( tr( "Top down, stop at first" ), 1 );
  cmbIdentifyMode->addItem( tr( "Top down" ), 2 );

  QSettings settings;
  cmbIdentifyMode->setCurrentIndex( comboIndexOfData( cmbIdentifyMode, settings.value( QStringLiteral( "/Map/identifyMode" ), 0 ).toInt() ) );
  cbxAutoFeatureForm->setChecked( settings.value( QStringLiteral( "/Map/identifyAutoFeatureForm" ), false ).toBool() );
  double identifyValue = settings.value( QStringLiteral( "/Map/identifyRadius" ), Skerry::DEFAULT_IDENTIFY_RADIUS ).toDouble();
  SkrDebug( QStringLiteral( "Standard Identify radius setting read from settings file: %1" ).arg( identifyValue ) );
  // A stored radius of zero or less becomes the default here, before the spin box sees it.
  // Otherwise the minimum set below would turn it into a tiny but valid radius. A small positive
  // value such as 0.001 is not replaced, just raised to the minimum.
  if ( identifyValue <= 0.0 )
    identifyValue = Skerry::DEFAULT_IDENTIFY_RADIUS;
  spinBoxIdentifyValue->setMinimum( 0.01 );
  spinBoxIdentifyValue->setValue( identifyValue );

  fillList( mListPluginPaths, settings.value( QStringLiteral( "plugins/searchPathsForPlugins" ), QString() ).toString() );
  fillList( mListSVGPaths, settings.value( QStringLiteral( "svg/searchPathsForSVG" ), QString() ).toString() );

  // network
  mNetworkTimeoutSpinBox->setValue( settings.value( QStringLiteral( "/skerry/networkAndProxy/networkTimeout" ), "60000" ).toInt() );
  grpProxy->setChecked( settings.value( QStringLiteral( "proxy/proxyEnabled" ), "0" ).toBool() );
  leProxyHost->setText( settings.value( QStringLiteral( "proxy/proxyHost" ), QString() ).toString() );
  leProxyPort->setText( settings.value( QStringLiteral( "proxy/proxyPort" ), QString() ).toString() );
  leProxyUser->setText( settings.value( QStringLiteral( "proxy/proxyUser" ), QString() ).toString() );
  // the secret store is asked only when there is a proxy user whose password it may hold
  if ( !leProxyUser->text().isEmpty() )
    mProxyPasswordShown = proxyPassword();
  // The same text stays in mProxyPasswordShown, so that saveOptions can tell an edited password
  // from one left as it was shown.
  leProxyPassword->setText( mProxyPasswordShown );
  // These texts are both what the box shows and what goes into proxy/proxyType, so translating
  // them would change the stored values. A stored type that is not in the list selects nothing,
  // and saveOptions then leaves the key alone.
  const QStringList proxyTypes { QStringLiteral( "DefaultProxy" ), QStringLiteral( "Socks5Proxy" ), QStringLiteral( "HttpProxy" ),
                                 QStringLiteral( "HttpCachingProxy" ), QStringLiteral( "FtpCachingProxy" ) };
  for ( int i = 0; i < proxyTypes.size(); ++i )
    mProxyTypeComboBox->insertItem( i, proxyTypes.at( i ) );
  mProxyTypeComboBox->setCurrentIndex( mProxyTypeComboBox->findText( settings.value( QStringLiteral( "proxy/proxyType" ), "DefaultProxy" ).toString() ) );
  fillList( mExcludeUrlListWidget, settings.value( QStringLiteral( "proxy/proxyExcludedUrls" ), QString() ).toString() );

  // the live disk cache, not the settings
  mCacheSize->setMinimum( 0 );
  mCacheSize->setMaximum( INT_MAX );
  mCacheSize->setSingleStep( 1024 );
  // The cast gives null when there is no cache or when it is of another kind, and the block is
  // then skipped.
  if ( QNetworkDiskCache *cache = qobject_cast<QNetworkDiskCache *>( SkrNetworkAccessManager::instance()->cache() ) )
  {
    mCacheDirectory->setText( cache->cacheDirectory() );
    SkrDebug( QStringLiteral( "set cacheSize: %1" ).arg( cache->maximumCacheSize() ) );
    // The cache counts bytes, the field units of 1024 bytes: 52428800 shows as 51200. The division
    // rounds down, so a limit that is no multiple of 1024 loses its remainder when it is saved
    // again. The cap keeps a very large limit from overflowing the spin box's int.
    mCacheSize->setValue( static_cast<int>( std::min<qint64>( cache->maximumCacheSize() / 1024, INT_MAX ) ) );
  }

  leWmsSearch->setText( settings.value( QStringLiteral( "/skerry/WMSSearchUrl" ), QString::fromLatin1( DEFAULT_WMS_SEARCH_URL ) ).toString() );

  cmbAttrTableBehaviour->clear();
  // For this box and the raster sublayer and browser scan boxes below, the row number itself is
  // stored. Reordering the entries, or inserting one before the end, would change the meaning of
  // settings that users already have.
  cmbAttrTableBehaviour->addItems( QStringList { tr( "Show all features" ), tr( "Show selected features" ), tr( "Show features in current canvas" ) } );
  cmbAttrTableBehaviour->setCurrentIndex( settings.value( QStringLiteral( "/skerry/attributeTableBehaviour" ), 0 ).toInt() );
  spinBoxAttrTableRowCache->setValue( settings.value( QStringLiteral( "/skerry/attributeTableRowCache" ), 10000 ).toInt() );

  cmbPromptRasterSublayers->clear();
  cmbPromptRasterSublayers->addItems( QStringList { tr( "Always" ), tr( "If needed" ), tr( "Never" ), tr( "Load all" ) } );
  cmbPromptRasterSublayers->setCurrentIndex( settings.value( QStringLiteral( "/skerry/promptForRasterSublayers" ), 0 ).toInt() );

  cmbScanItemsInBrowser->clear();
  cmbScanItemsInBrowser->addItems( QStringList { tr( "Check file contents" ), tr( "Check extension" ) } );
  cmbScanItemsInBrowser->setCurrentIndex( settings.value( QStringLiteral( "/skerry/scanItemsInBrowser" ), 1 ).toInt() );
  cmbScanZipInBrowser->clear();
  cmbScanZipInBrowser->addItems( QStringList { tr( "No" ), tr( "Passthru" ), tr( "Basic scan" ), tr( "Full scan" ) } );
  cmbScanZipInBrowser->setCurrentIndex( settings.value( QStringLiteral( "/skerry/scanZipInBrowser" ), 2 ).toInt() );

  spinBoxUpdateThreshold->setValue( settings.value( QStringLiteral( "/Map/updateThreshold" ) ).toInt() );

  // Three radio buttons share one text key. Any value other than prompt or useProject selects the
  // global projection, and saveOptions writes that choice back as useGlobal.
  const QString behaviour = settings.value( QStringLiteral( "/Projections/defaultBehaviour" ), "prompt" ).toString();
  if ( behaviour == QLatin1String( "prompt" ) )
    radPromptForProjection->setChecked( true );
  else if ( behaviour == QLatin1String( "useProject" ) )
    radUseProjectProjection->setChecked( true );
  else
    radUseGlobalProjection->setChecked( true );

  // The CRS object is what saveOptions writes; the line edit merely displays it. Code that changes
  // one has to update the other, as the two projection buttons do.
  mLayerDefaultCrs.createFromOgcWmsCrs( settings.value( QStringLiteral( "/Projections/layerDefaultCrs" ), QStringLiteral( "EPSG:4326" ) ).toString() );
  leLayerGlobalCrs->setText( crsText( mLayerDefaultCrs ) );
  chkOtfTransform->setChecked( settings.value( QStringLiteral( "/Projections/otfTransformEnabled" ), 0 ).toBool() );
  mProjectDefaultCrs.createFromOgcWmsCrs( settings.value( QStringLiteral( "/Projections/projectDefaultCrs" ), QStringLiteral( "EPSG:4326" ) ).toString() );
  leProjectGlobalCrs->setText( crsText( mProjectDefaultCrs ) );

  // measuring: the stored ellipsoid selected by its name
  getEllipsoidList();
  // The setting holds an acronym, but the entry is selected by name. Suppose XYZ is stored and the
  // table lacks it: getEllipsoidName returns the None entry, found at index 0, so
  // mUnknownEllipsoid becomes XYZ. Saving while the box still stands at index 0 leaves XYZ in the
  // settings instead of replacing it with NONE. The same protects the setting when the database
  // cannot be opened.
  const QString ellipsoid = settings.value( QStringLiteral( "/skerry/measure/ellipsoid" ), "WGS84" ).toString();
  const int ellipsoidIndex = cmbEllipsoid->findText( getEllipsoidName( ellipsoid ) );
  cmbEllipsoid->setCurrentIndex( std::max( 0, ellipsoidIndex ) );
  if ( ellipsoidIndex <= 0 && ellipsoid != NONE_ELLIPSOID_ACRONYM )
    mUnknownEllipsoid = ellipsoid;

  if ( settings.value( QStringLiteral( "/skerry/measure/displayunits" ), "meters" ).toString() == QLatin1String( "feet" ) )
    radFeet->setChecked( true );
  else
    radMeters->setChecked( true );

  // A button group is exclusive among its own members, which keeps the angle units independent of
  // any other radio buttons under the same parent widget. The dialog owns the group.
  QButtonGroup *angleButtons = new QButtonGroup( this );
  angleButtons->addButton( mDegreesRadioButton );
  angleButtons->addButton( mRadiansRadioButton );
  angleButtons->addButton( mGonRadioButton );
  const QString angleUnits = settings.value( QStringLiteral( "/skerry/measure/angleunits" ), "degrees" ).toString();
  if ( angleUnits == QLatin1String( "gon" ) )
    mGonRadioButton->setChecked( true );
  else if ( angleUnits == QLatin1String( "radians" ) )
    mRadiansRadioButton->setChecked( true );
  else
    mDegreesRadioButton->setChecked( true );

  mDecimalPlacesSpinBox->setRange( 0, 12 );
  mDecimalPlacesSpinBox->setValue( settings.value( QStringLiteral( "/skerry/measure/decimalplaces" ), "3" ).toInt() );
  mKeepBaseUnitCheckBox->setChecked( settings.value( QStringLiteral( "skerry/measure/keepbaseunit" ), false ).toBool() );

  // icon themes: the folders of the compiled-in theme resources
  const QStringList themes = QDir( QStringLiteral( ":/images/themes/" ) ).entryList( QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name );
  cmbTheme->clear();
  cmbTheme->addItems( themes );
  // A stored theme whose folder is absent matches nothing and leaves the box without a selection;
  // saveOptions then keeps the stored name.
  cmbTheme->setCurrentIndex( cmbTheme->findText( settings.value( QStringLiteral( "/Themes" ), "default" ).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive ) );

  // The sizes offered are those of the form, as no entries are added here. A stored size that is
  // not among them selects nothing and survives saving unless another one is chosen.
  cmbIconSize->setCurrentIndex( cmbIconSize->findText( settings.value( QStringLiteral( "/IconSize" ), 24 ).toString() ) );
  spinFontSize->setValue( settings.value( QStringLiteral( "/fontPointSize" ), QApplication::font().pointSize() ).toInt() );

  // Qt names a style object after its factory key but in lower case, so the comparison has to
  // ignore case: fusion must match Fusion.
  const QString styleName = QApplication::style()->objectName();
  for ( int i = 0; i < cmbStyle->count(); ++i )
  {
    if ( cmbStyle->itemText( i ).compare( styleName, Qt::CaseInsensitive ) == 0 )
    {
      cmbStyle->setCurrentIndex( i );
      break;
    }
  }

  chkAntiAliasing->setChecked( settings.value( QStringLiteral( "/skerry/enable_anti_aliasing" ), true ).toBool() );
  chkUseRenderCaching->setChecked( settings.value( QStringLiteral( "/skerry/enable_render_caching" ), false ).toBool() );
  chkUseSymbologyNG->setChecked( settings.value( QStringLiteral( "/skerry/use_symbology_ng" ), true ).toBool() );
  // Stored the other way round: the key tells whether QImage is used, the box whether QPixmap is.
  // True in the settings therefore means unchecked here, and saveOptions negates the value again.
  chkUseQPixmap->setChecked( !settings.value( QStringLiteral( "/skerry/use_qimage_to_render" ), true ).toBool() );
  chkAddedVisibility->setChecked( settings.value( QStringLiteral( "/skerry/new_layers_visible" ), true ).toBool() );
  cbxLegendClassifiers->setChecked( settings.value( QStringLiteral( "/skerry/showLegendClassifiers" ), false ).toBool() );
  cbxHideSplash->setChecked( settings.value( QStringLiteral( "/skerry/hideSplash" ), false ).toBool() );
  cbxShowTips->setChecked( settings.value( QStringLiteral( "/skerry/showTips" ), true ).toBool() );
  cbxAttributeTableDocked->setChecked( settings.value( QStringLiteral( "/skerry/dockAttributeTable" ), false ).toBool() );
  cbxIdentifyResultsDocked->setChecked( settings.value( QStringLiteral( "/skerry/dockIdentifyResults" ), false ).toBool() );
  cbxSnappingOptionsDocked->setChecked( settings.value( QStringLiteral( "/skerry/dockSnapping" ), false ).toBool() );
  cbxAddPostgisDC->setChecked( settings.value( QStringLiteral( "/skerry/addPostgisDC" ), false ).toBool() );
  cbxAddNewLayersToCurrentGroup->setChecked( settings.value( QStringLiteral( "/skerry/addNewLayersToCurrentGroup" ), false ).toBool() );
  cbxCreateRasterLegendIcons->setChecked( settings.value( QStringLiteral( "/skerry/createRasterLegendIcons" ), true ).toBool() );
  cbxCopyWKTGeomFromTable->setChecked( settings.value( QStringLiteral( "/skerry/copyGeometryAsWKT" ), true ).toBool() );
  leNullValue->setText( settings.value( QStringLiteral( "skerry/nullValue" ), "NULL" ).toString() );
  cmbLegendDoubleClickAction->setCurrentIndex( settings.value( QStringLiteral( "/skerry/legendDoubleClickAction" ), 0 ).toInt() );

  // raster defaults
  spnRed->setValue( settings.value( QStringLiteral( "/Raster/defaultRedBand" ), 1 ).toInt() );
  spnGreen->setValue( settings.value( QStringLiteral( "/Raster/defaultGreenBand" ), 2 ).toInt() );
  spnBlue->setValue( settings.value( QStringLiteral( "/Raster/defaultBlueBand" ), 3 ).toInt() );
  cboxContrastEnhancementAlgorithm->addItems( QStringList { tr( "No Stretch" ), tr( "Stretch To MinMax" ),
                                                            tr( "Stretch And Clip To MinMax" ), tr( "Clip To MinMax" ) } );
  const QStringList contrastNames { QStringLiteral( "NoEnhancement" ), QStringLiteral( "StretchToMinimumMaximum" ),
                                    QStringLiteral( "StretchAndClipToMinimumMaximum" ), QStringLiteral( "ClipToMinimumMaximum" ) };
  // The stored names stand in the same order as the translated entries, so a position in one list
  // selects in the other. StretchAndClipToMinimumMaximum is at 2 and selects the third entry. An
  // unknown name gives -1, which std::max turns into 0, the entry without a stretch.
  cboxContrastEnhancementAlgorithm->setCurrentIndex( std::max( 0, static_cast<int>( contrastNames.indexOf(
        settings.value( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ), "NoEnhancement" ).toString() ) ) ) );
  // without a stored choice a raster stretches all but byte bands: the entry shown first
  // is no choice of the user's until the user picks it
  mContrastDefaultChosen = settings.contains( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ) );
  // Connected after the setCurrentIndex above, so that loading does not count as a choice. The
  // activated signal also fires when the entry already shown is picked again, which
  // currentIndexChanged does not report; currentIndexChanged in turn catches changes made by code.
  for ( auto chosen : { qOverload<int>( &QComboBox::activated ), qOverload<int>( &QComboBox::currentIndexChanged ) } )
    connect( cboxContrastEnhancementAlgorithm, chosen, this, [this] { mContrastDefaultChosen = true; } );
  chkUseStandardDeviation->setChecked( settings.value( QStringLiteral( "/Raster/useStandardDeviation" ), false ).toBool() );
  spnThreeBandStdDev->setValue( settings.value( QStringLiteral( "/Raster/defaultStandardDeviation" ), 2.0 ).toDouble() );
  // The stateChanged signal needs an actual change, so loading the state the form already had
  // would not reach the slot. This direct call brings the spin box into line in either case.
  toggleStandardDeviation( chkUseStandardDeviation->checkState() );

  // colours
  pbnSelectionColor->setColor( QColor( settings.value( QStringLiteral( "/skerry/default_selection_color_red" ), 255 ).toInt(),
                                       settings.value( QStringLiteral( "/skerry/default_selection_color_green" ), 255 ).toInt(),
                                       settings.value( QStringLiteral( "/skerry/default_selection_color_blue" ), 0 ).toInt(),
                                       settings.value( QStringLiteral( "/skerry/default_selection_color_alpha" ), 255 ).toInt() ) );
  // The canvas and measure colours are stored without alpha, unlike the selection colour above, so
  // they are opaque whenever they are loaded.
  pbnCanvasColor->setColor( QColor( settings.value( QStringLiteral( "/skerry/default_canvas_color_red" ), 255 ).toInt(),
                                    settings.value( QStringLiteral( "/skerry/default_canvas_color_green" ), 255 ).toInt(),
                                    settings.value( QStringLiteral( "/skerry/default_canvas_color_blue" ), 255 ).toInt() ) );
  pbnMeasureColor->setColor( QColor( settings.value( QStringLiteral( "/skerry/default_measure_color_red" ), 180 ).toInt(),
                                     settings.value( QStringLiteral( "/skerry/default_measure_color_green" ), 180 ).toInt(),
                                     settings.value( QStringLiteral( "/skerry/default_measure_color_blue" ), 180 ).toInt() ) );

  capitaliseCheckBox->setChecked( settings.value( QStringLiteral( "skerry/capitaliseLayerName" ), false ).toBool() );
  chbAskToSaveProjectChanges->setChecked( settings.value( QStringLiteral( "skerry/askToSaveProjectChanges" ), true ).toBool() );
  chbWarnOldProjectVersion->setChecked( settings.value( QStringLiteral( "/skerry/warnOldProjectVersion" ), true ).toBool() );

  cmbWheelAction->setCurrentIndex( settings.value( QStringLiteral( "/skerry/wheel_action" ), 2 ).toInt() );
  spinZoomFactor->setValue( settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2 ).toDouble() );

  // locale
  lblSystemLocale->setText( tr( "Detected active locale on your system: %1" ).arg( QLocale::system().name() ) );
  const QStringList translations = translationList();
  for ( const QString &code : translations )
    cboLocale->addItem( QIcon( QStringLiteral( ":/images/flags/%1.png" ).arg( code ) ), code, code );
  // An unset userLocale matches no entry, so the box starts without a selection, and the key is
  // written only once a language is selected.
  cboLocale->setCurrentIndex( comboIndexOfData( cboLocale, settings.value( QStringLiteral( "locale/userLocale" ), QString() ).toString() ) );
  grpLocale->setChecked( settings.value( QStringLiteral( "locale/overrideFlag" ), false ).toBool() );

  // digitizing
  mLineWidthSpinBox->setValue( settings.value( QStringLiteral( "/skerry/digitizing/line_width" ), 1 ).toInt() );
  mLineColorToolButton->setColor( QColor( settings.value( QStringLiteral( "/skerry/digitizing/line_color_red" ), 255 ).toInt(),
                                          settings.value( QStringLiteral( "/skerry/digitizing/line_color_green" ), 0 ).toInt(),
                                          settings.value( QStringLiteral( "/skerry/digitizing/line_color_blue" ), 0 ).toInt() ) );
  // The visible text is translated while the item data is the fixed text kept in the settings, so
  // the stored snap mode survives a change of language.
  mDefaultSnapModeComboBox->insertItem( 0, tr( "To vertex" ), QStringLiteral( "to vertex" ) );
  mDefaultSnapModeComboBox->insertItem( 1, tr( "To segment" ), QStringLiteral( "to segment" ) );
  mDefaultSnapModeComboBox->insertItem( 2, tr( "To vertex and segment" ), QStringLiteral( "to vertex and segment" ) );
  mDefaultSnapModeComboBox->setCurrentIndex( comboIndexOfData( mDefaultSnapModeComboBox,
      settings.value( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), "to vertex" ).toString() ) );
  mDefaultSnappingToleranceSpinBox->setValue( settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 0 ).toDouble() );
  mSearchRadiusVertexEditSpinBox->setValue( settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ), 10 ).toDouble() );
  // Any stored unit other than 0 selects the second entry, and saving likewise writes nothing but
  // 0 or 1. A third unit would need changes in both places.
  mDefaultSnappingToleranceComboBox->setCurrentIndex( settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), 0 ).toInt() == 0 ? 0 : 1 );
  mSearchRadiusVertexEditComboBox->setCurrentIndex( settings.value( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), 1 ).toInt() == 0 ? 0 : 1 );
  mMarkersOnlyForSelectedCheckBox->setChecked( settings.value( QStringLiteral( "/skerry/digitizing/marker_only_for_selected" ), false ).toBool() );
  mMarkerStyleComboBox->addItems( QStringList { tr( "Semi transparent circle" ), tr( "Cross" ), tr( "None" ) } );
  mValidateGeometries->clear();
  mValidateGeometries->addItems( QStringList { tr( "Off" ), tr( "SKERRY" ) } );
  const QStringList markerStyles { QStringLiteral( "SemiTransparentCircle" ), QStringLiteral( "Cross" ), QStringLiteral( "None" ) };
  // A missing key means Cross, at index 1, while an unrecognised name gives -1 and so ends at
  // index 0, the semi transparent circle.
  mMarkerStyleComboBox->setCurrentIndex( std::max( 0, static_cast<int>( markerStyles.indexOf(
      settings.value( QStringLiteral( "/skerry/digitizing/marker_style" ), "Cross" ).toString() ) ) ) );
  mMarkerSizeSpinBox->setValue( settings.value( QStringLiteral( "/skerry/digitizing/marker_size" ), 3 ).toInt() );
  chkReuseLastValues->setChecked( settings.value( QStringLiteral( "/skerry/digitizing/reuseLastValues" ), false ).toBool() );
  chkDisableAttributeValuesDlg->setChecked( settings.value( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), false ).toBool() );
  mValidateGeometries->setCurrentIndex( settings.value( QStringLiteral( "/skerry/digitizing/validate_geometries" ), 1 ).toInt() );
  mOffsetJoinStyleComboBox->addItem( tr( "Round" ), 0 );
  mOffsetJoinStyleComboBox->addItem( tr( "Mitre" ), 1 );
  mOffsetJoinStyleComboBox->addItem( tr( "Bevel" ), 2 );
  // The stored number is the item data, yet it is used as a row here. That works because data and
  // row agree for all three entries (0, 1, 2); entries added in another order would need a search
  // by data instead.
  mOffsetJoinStyleComboBox->setCurrentIndex( settings.value( QStringLiteral( "/skerry/digitizing/offset_join_style" ), 0 ).toInt() );
  mOffsetQuadSegSpinBox->setValue( settings.value( QStringLiteral( "/skerry/digitizing/offset_quad_seg" ), 8 ).toInt() );
  mCurveOffsetMiterLimitComboBox->setValue( settings.value( QStringLiteral( "/skerry/digitizine/offset_miter_limit" ), 5.0 ).toDouble() );

  // overlays
  const QStringList overlayNames { QStringLiteral( "Central point" ), QStringLiteral( "Chain" ), QStringLiteral( "Popmusic tabu chain" ),
                                   QStringLiteral( "Popmusic tabu" ), QStringLiteral( "Popmusic chain" ) };
  // The order has to match overlayNames entry by entry, here and in saveOptions. Row 2, for
  // example, is shown as the slow tabu chain and stored as Popmusic tabu chain.
  const QStringList overlayTexts { tr( "Central point (fastest)" ), tr( "Chain (fast)" ), tr( "Popmusic tabu chain (slow)" ),
                                   tr( "Popmusic tabu (slow)" ), tr( "Popmusic chain (very slow)" ) };
  for ( int i = 0; i < overlayTexts.size(); ++i )
    mOverlayAlgorithmComboBox->insertItem( i, overlayTexts.at( i ) );
  mOverlayAlgorithmComboBox->setCurrentIndex( std::max( 0, static_cast<int>( overlayNames.indexOf(
        settings.value( QStringLiteral( "skerry/overlayPlacementAlgorithm" ), "Central point" ).toString() ) ) ) );

  // The destructor writes both values. Before the first use the geometry is an empty byte array,
  // which restoreGeometry rejects, so the size from the form stays; a missing row reads as 0, the
  // first tab.
  restoreGeometry( settings.value( QStringLiteral( "/Windows/Options/geometry" ) ).toByteArray() );
  tabWidget->setCurrentIndex( settings.value( QStringLiteral( "/Windows/Options/row" ) ).toInt() );

  loadGdalDriverList();
}

// Geometry and open tab are kept whether the dialog was confirmed or cancelled, since this runs
// either way. The tab widget can still be read here because child widgets are deleted later, in
// the destructor of QWidget.
SkrOptions::~SkrOptions()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/Options/geometry" ), saveGeometry() );
  settings.setValue( QStringLiteral( "/Windows/Options/row" ), tabWidget->currentIndex() );
}

// Gives the label shown for a default CRS, for example EPSG:4326 - WGS 84. It is for display;
// saving uses authid() and does not parse this text.
QString SkrOptions::crsText( const SkrCoordinateReferenceSystem &crs )
{
  return crs.authid() + QStringLiteral( " - " ) + crs.description();
}

// Splits a stored value at the | sign into editable rows, so a|b gives two. The early return
// matters because splitting an empty string yields one empty part, which would show up as a blank
// row. Rows already in the list are kept, so filling the same list twice would double them.
void SkrOptions::fillList( QListWidget *list, const QString &joined )
{
  if ( joined.isEmpty() )
    return;
  const QStringList items = joined.split( QLatin1Char( '|' ) );
  for ( const QString &text : items )
  {
    // Giving the list to the constructor appends the row and makes the list its owner.
    QListWidgetItem *item = new QListWidgetItem( text, list );
    item->setFlags( Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable );
  }
}

// Counterpart of fillList: joins the row texts in their order. Nothing escapes the separator, so a
// row's text must not contain | itself or it comes back as several rows. An empty list gives an
// empty string, which fillList reads as no rows.
QString SkrOptions::joinList( const QListWidget *list )
{
  QStringList texts;
  for ( int i = 0; i < list->count(); ++i )
    texts << list->item( i )->text();
  return texts.join( QLatin1Char( '|' ) );
}

// Answers from the combo box, so the result is the current choice whether or not it has been
// saved.
QString SkrOptions::selectedThemeName()
{
  return cmbTheme->currentText();
}

// Puts search words into the stored address pattern. It reads the settings and not the line edit,
// so an edited pattern counts only after saveOptions has run. The words "a&b c" go in as a%26b%20c
// and stay a single parameter value. A pattern without %1 comes back unchanged and the words are
// dropped.
QUrl SkrOptions::wmsSearchUrl( const QString &words )
{
  const QString pattern = QSettings().value( QStringLiteral( "/skerry/WMSSearchUrl" ), QString::fromLatin1( DEFAULT_WMS_SEARCH_URL ) ).toString();
  // the words go in encoded, so that none of them can add parameters or change the address
  QString address = pattern;
  address.replace( QLatin1String( "%1" ), QString::fromLatin1( QUrl::toPercentEncoding( words ) ) );
  // Strict parsing turns a malformed address into an invalid QUrl instead of repairing it, so a
  // caller can detect a bad pattern with isValid().
  return QUrl( address, QUrl::StrictMode );
}

// Relative paths are refused even if the folder exists, because they are resolved against the
// current working directory and could name a different folder from one start to the next. A plain
// file fails at isDir(), and a link to a directory passes.
bool SkrOptions::isValidPluginPath( const QString &path )
{
  const QFileInfo info( path );
  return !path.isEmpty() && QDir::isAbsolutePath( path ) && info.exists() && info.isDir();
}

// Null and empty differ here: a null result leads on to the old settings key, while an empty but
// non-null one is returned as the password. The old key lasts until the next saveOptions, which
// offers a non-empty password to the secret store and then removes the key.
QString SkrOptions::proxyPassword()
{
  const QString stored = SkrPasswordStore::read( PROXY_SECRET_SERVICE, proxyPasswordKey() );
  if ( !stored.isNull() )
    return stored;
  // from before passwords went to the secret store
  return QSettings().value( QStringLiteral( "proxy/proxyPassword" ), QString() ).toString();
}

// Checks the plugin paths before the dialog may close. At the first bad one it brings up that row
// and returns without calling the base class, so the dialog stays open, accepted is not emitted
// and nothing is saved. A blank row counts as bad too and has to be filled in or removed.
void SkrOptions::accept()
{
  // plugin folders hold code that is loaded: only existing folders named by absolute paths
  for ( int i = 0; i < mListPluginPaths->count(); ++i )
  {
    const QString path = mListPluginPaths->item( i )->text();
    if ( !isValidPluginPath( path ) )
    {
      tabWidget->setCurrentWidget( tab_2 );
      mListPluginPaths->setCurrentRow( i );
      SkrShownText::warning( this, tr( "Plugin paths" ),
                             tr( "The plugin path \"%1\" is not an existing folder given by an absolute path." ).arg( path ) );
      return;
    }
  }
  QDialog::accept();
}

// QDialog also comes here for the Escape key and for closing the window, so the previews are
// undone on those ways out as well.
void SkrOptions::reject()
{
  restoreLiveSettings();
  QDialog::reject();
}

// Undoes the previews by applying the stored values again; these are still the old ones, because
// the preview slots write no settings. The defaults have to equal those in the constructor, or
// cancelling with unset keys would change the look of the application. Without an application
// object there is nothing to restore.
void SkrOptions::restoreLiveSettings()
{
  SkerryApp *app = SkerryApp::instance();
  if ( !app )
    return;
  QSettings settings;
  app->applyTheme( settings.value( QStringLiteral( "/Themes" ), "default" ).toString() );
  app->applyIconSize( settings.value( QStringLiteral( "/IconSize" ), 24 ).toInt() );
  app->applyFontSize( settings.value( QStringLiteral( "/fontPointSize" ), QApplication::font().pointSize() ).toInt() );
}

// Writes the widgets back, largely in the order in which the constructor read them. Several combo
// boxes are guarded, so that a stored value the dialog could not show is kept instead of being
// overwritten by an empty selection. QSettings ignores a leading slash in a key, so
// skerry/nullValue there and /skerry/nullValue here are the same entry.
void SkrOptions::saveOptions()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "plugins/searchPathsForPlugins" ), joinList( mListPluginPaths ) );
  settings.setValue( QStringLiteral( "svg/searchPathsForSVG" ), joinList( mListSVGPaths ) );

  // network
  settings.setValue( QStringLiteral( "/skerry/networkAndProxy/networkTimeout" ), mNetworkTimeoutSpinBox->value() );
  settings.setValue( QStringLiteral( "proxy/proxyEnabled" ), grpProxy->isChecked() );
  settings.setValue( QStringLiteral( "proxy/proxyHost" ), leProxyHost->text() );
  settings.setValue( QStringLiteral( "proxy/proxyPort" ), leProxyPort->text() );
  settings.setValue( QStringLiteral( "proxy/proxyUser" ), leProxyUser->text() );
  // The store is touched if the text was edited, or if an old settings entry exists and a
  // non-empty password has to move out of it. With abc shown, left alone and no old entry, both
  // conditions are false and nothing is written. Clearing the field removes the stored secret.
  const QString password = leProxyPassword->text();
  const bool legacyPassword = settings.contains( QStringLiteral( "proxy/proxyPassword" ) );
  if ( password != mProxyPasswordShown || ( legacyPassword && !password.isEmpty() ) )
  {
    QString error;
    bool stored = true;
    if ( password.isEmpty() )
      SkrPasswordStore::remove( PROXY_SECRET_SERVICE, proxyPasswordKey(), &error );
    else
      stored = SkrPasswordStore::store( PROXY_SECRET_SERVICE, proxyPasswordKey(), password, error );
    // By the time accepted is emitted the dialog is already hidden, so the message is attached to
    // the parent widget instead.
    if ( !stored )
      SkrShownText::warning( parentWidget(), tr( "Proxy password" ),
                             tr( "The proxy password was not stored: no secret store could take it (%1). "
                                 "It will be asked for when the proxy needs it." ).arg( error ) );
  }
  // never kept in the settings file
  settings.remove( QStringLiteral( "proxy/proxyPassword" ) );
  if ( mProxyTypeComboBox->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "proxy/proxyType" ), mProxyTypeComboBox->currentText() );
  settings.setValue( QStringLiteral( "cache/directory" ), mCacheDirectory->text() );
  // Widened before the multiplication, because the product can exceed an int: 3000000 times 1024
  // is 3072000000, above the 2147483647 that an int can hold.
  settings.setValue( QStringLiteral( "cache/size" ), static_cast<qint64>( mCacheSize->value() ) * 1024 );
  settings.setValue( QStringLiteral( "proxy/proxyExcludedUrls" ), joinList( mExcludeUrlListWidget ) );

  // Called once the proxy, timeout and cache values and the password have been dealt with, so that
  // a reader of these settings finds the new ones. Settings written further down are not yet in
  // place at this point, so a new network setting belongs above this call.
  if ( SkerryApp *app = SkerryApp::instance() )
    app->namUpdate();

  settings.setValue( QStringLiteral( "/skerry/WMSSearchUrl" ), leWmsSearch->text() );

  if ( cmbIdentifyMode->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "/Map/identifyMode" ), cmbIdentifyMode->currentData().toInt() );
  settings.setValue( QStringLiteral( "/Map/identifyAutoFeatureForm" ), cbxAutoFeatureForm->isChecked() );
  settings.setValue( QStringLiteral( "/Map/identifyRadius" ), spinBoxIdentifyValue->value() );

  settings.setValue( QStringLiteral( "/skerry/showLegendClassifiers" ), cbxLegendClassifiers->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/hideSplash" ), cbxHideSplash->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/showTips" ), cbxShowTips->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/dockAttributeTable" ), cbxAttributeTableDocked->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/attributeTableBehaviour" ), cmbAttrTableBehaviour->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/attributeTableRowCache" ), spinBoxAttrTableRowCache->value() );
  settings.setValue( QStringLiteral( "/skerry/promptForRasterSublayers" ), cmbPromptRasterSublayers->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/scanItemsInBrowser" ), cmbScanItemsInBrowser->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/scanZipInBrowser" ), cmbScanZipInBrowser->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/dockIdentifyResults" ), cbxIdentifyResultsDocked->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/dockSnapping" ), cbxSnappingOptionsDocked->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/addPostgisDC" ), cbxAddPostgisDC->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/addNewLayersToCurrentGroup" ), cbxAddNewLayersToCurrentGroup->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/createRasterLegendIcons" ), cbxCreateRasterLegendIcons->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/copyGeometryAsWKT" ), cbxCopyWKTGeomFromTable->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/new_layers_visible" ), chkAddedVisibility->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/enable_anti_aliasing" ), chkAntiAliasing->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/enable_render_caching" ), chkUseRenderCaching->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/use_qimage_to_render" ), !chkUseQPixmap->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/use_symbology_ng" ), chkUseSymbologyNG->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/legendDoubleClickAction" ), cmbLegendDoubleClickAction->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/capitaliseLayerName" ), capitaliseCheckBox->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/askToSaveProjectChanges" ), chbAskToSaveProjectChanges->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/warnOldProjectVersion" ), chbWarnOldProjectVersion->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/nullValue" ), leNullValue->text() );
  // The style is stored here but, unlike the theme, is not applied to the running application.
  if ( cmbStyle->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "/skerry/style" ), cmbStyle->currentText() );

  const QStringList overlayNames { QStringLiteral( "Central point" ), QStringLiteral( "Chain" ), QStringLiteral( "Popmusic tabu chain" ),
                                   QStringLiteral( "Popmusic tabu" ), QStringLiteral( "Popmusic chain" ) };
  const int overlay = mOverlayAlgorithmComboBox->currentIndex();
  // For index -1, value() returns the given default, so the first name is written when nothing is
  // selected; at() would not allow such an index.
  settings.setValue( QStringLiteral( "/skerry/overlayPlacementAlgorithm" ), overlayNames.value( overlay, overlayNames.first() ) );

  if ( cmbTheme->currentIndex() >= 0 && !cmbTheme->currentText().isEmpty() )
    settings.setValue( QStringLiteral( "/Themes" ), cmbTheme->currentText() );
  if ( cmbIconSize->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "/IconSize" ), cmbIconSize->currentText() );
  settings.setValue( QStringLiteral( "/fontPointSize" ), spinFontSize->value() );

  settings.setValue( QStringLiteral( "/Raster/defaultRedBand" ), spnRed->value() );
  settings.setValue( QStringLiteral( "/Raster/defaultGreenBand" ), spnGreen->value() );
  settings.setValue( QStringLiteral( "/Raster/defaultBlueBand" ), spnBlue->value() );
  const QStringList contrastNames { QStringLiteral( "NoEnhancement" ), QStringLiteral( "StretchToMinimumMaximum" ),
                                    QStringLiteral( "StretchAndClipToMinimumMaximum" ), QStringLiteral( "ClipToMinimumMaximum" ) };
  const QStringList contrastTexts { tr( "No Stretch" ), tr( "Stretch To MinMax" ), tr( "Stretch And Clip To MinMax" ), tr( "Clip To MinMax" ) };
  // Goes from the visible text back to the stored name by position, so contrastTexts must repeat
  // the constructor's strings in the same order. Even a known entry is written only when
  // mContrastDefaultChosen is set; otherwise the key stays absent, which keeps "no choice made"
  // apart from a chosen "No Stretch".
  const int contrast = contrastTexts.indexOf( cboxContrastEnhancementAlgorithm->currentText() );
  if ( contrast >= 0 && mContrastDefaultChosen )
    settings.setValue( QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" ), contrastNames.at( contrast ) );
  settings.setValue( QStringLiteral( "/Raster/useStandardDeviation" ), chkUseStandardDeviation->isChecked() );
  settings.setValue( QStringLiteral( "/Raster/defaultStandardDeviation" ), spnThreeBandStdDev->value() );

  settings.setValue( QStringLiteral( "/Map/updateThreshold" ), spinBoxUpdateThreshold->value() );

  if ( radPromptForProjection->isChecked() )
    settings.setValue( QStringLiteral( "/Projections/defaultBehaviour" ), "prompt" );
  else if ( radUseProjectProjection->isChecked() )
    settings.setValue( QStringLiteral( "/Projections/defaultBehaviour" ), "useProject" );
  else
    settings.setValue( QStringLiteral( "/Projections/defaultBehaviour" ), "useGlobal" );
  // A CRS that could not be created, for instance from a stored code that is unknown, is not
  // written, so the stored code stays as it was. The project CRS below follows the same rule.
  if ( mLayerDefaultCrs.isValid() )
    settings.setValue( QStringLiteral( "/Projections/layerDefaultCrs" ), mLayerDefaultCrs.authid() );
  settings.setValue( QStringLiteral( "/Projections/otfTransformEnabled" ), chkOtfTransform->isChecked() );
  if ( mProjectDefaultCrs.isValid() )
    settings.setValue( QStringLiteral( "/Projections/projectDefaultCrs" ), mProjectDefaultCrs.authid() );

  // an ellipsoid the database does not know stays unless another one is chosen
  if ( mUnknownEllipsoid.isEmpty() || cmbEllipsoid->currentIndex() > 0 )
    settings.setValue( QStringLiteral( "/skerry/measure/ellipsoid" ), getEllipsoidAcronym( cmbEllipsoid->currentText() ) );
  settings.setValue( QStringLiteral( "/skerry/measure/displayunits" ), radFeet->isChecked() ? "feet" : "meters" );
  settings.setValue( QStringLiteral( "/skerry/measure/angleunits" ),
                     mRadiansRadioButton->isChecked() ? "radians" : mGonRadioButton->isChecked() ? "gon" : "degrees" );
  settings.setValue( QStringLiteral( "/skerry/measure/decimalplaces" ), mDecimalPlacesSpinBox->value() );
  settings.setValue( QStringLiteral( "/skerry/measure/keepbaseunit" ), mKeepBaseUnitCheckBox->isChecked() );

  const QColor selection = pbnSelectionColor->color();
  settings.setValue( QStringLiteral( "/skerry/default_selection_color_red" ), selection.red() );
  settings.setValue( QStringLiteral( "/skerry/default_selection_color_green" ), selection.green() );
  settings.setValue( QStringLiteral( "/skerry/default_selection_color_blue" ), selection.blue() );
  settings.setValue( QStringLiteral( "/skerry/default_selection_color_alpha" ), selection.alpha() );
  const QColor canvas = pbnCanvasColor->color();
  settings.setValue( QStringLiteral( "/skerry/default_canvas_color_red" ), canvas.red() );
  settings.setValue( QStringLiteral( "/skerry/default_canvas_color_green" ), canvas.green() );
  settings.setValue( QStringLiteral( "/skerry/default_canvas_color_blue" ), canvas.blue() );
  const QColor measure = pbnMeasureColor->color();
  settings.setValue( QStringLiteral( "/skerry/default_measure_color_red" ), measure.red() );
  settings.setValue( QStringLiteral( "/skerry/default_measure_color_green" ), measure.green() );
  settings.setValue( QStringLiteral( "/skerry/default_measure_color_blue" ), measure.blue() );

  settings.setValue( QStringLiteral( "/skerry/wheel_action" ), cmbWheelAction->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/zoom_factor" ), spinZoomFactor->value() );

  // digitizing
  settings.setValue( QStringLiteral( "/skerry/digitizing/line_width" ), mLineWidthSpinBox->value() );
  const QColor line = mLineColorToolButton->color();
  settings.setValue( QStringLiteral( "/skerry/digitizing/line_color_red" ), line.red() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/line_color_green" ), line.green() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/line_color_blue" ), line.blue() );
  if ( mDefaultSnapModeComboBox->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), mDefaultSnapModeComboBox->currentData().toString() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), mDefaultSnappingToleranceSpinBox->value() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit" ), mSearchRadiusVertexEditSpinBox->value() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), mDefaultSnappingToleranceComboBox->currentIndex() == 0 ? 0 : 1 );
  settings.setValue( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), mSearchRadiusVertexEditComboBox->currentIndex() == 0 ? 0 : 1 );
  settings.setValue( QStringLiteral( "/skerry/digitizing/marker_only_for_selected" ), mMarkersOnlyForSelectedCheckBox->isChecked() );
  const QStringList markerTexts { tr( "Semi transparent circle" ), tr( "Cross" ), tr( "None" ) };
  const QStringList markerStyles { QStringLiteral( "SemiTransparentCircle" ), QStringLiteral( "Cross" ), QStringLiteral( "None" ) };
  // The same mapping by position as for the contrast entries: the translated text of Cross is
  // found at 1 and stored as the fixed name at 1. A text that is not found leaves the key
  // unchanged.
  const int marker = markerTexts.indexOf( mMarkerStyleComboBox->currentText() );
  if ( marker >= 0 )
    settings.setValue( QStringLiteral( "/skerry/digitizing/marker_style" ), markerStyles.at( marker ) );
  settings.setValue( QStringLiteral( "/skerry/digitizing/marker_size" ), mMarkerSizeSpinBox->value() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/reuseLastValues" ), chkReuseLastValues->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/disable_enter_attribute_values_dialog" ), chkDisableAttributeValuesDlg->isChecked() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/validate_geometries" ), mValidateGeometries->currentIndex() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/offset_join_style" ), mOffsetJoinStyleComboBox->currentData().toInt() );
  settings.setValue( QStringLiteral( "/skerry/digitizing/offset_quad_seg" ), mOffsetQuadSegSpinBox->value() );
  settings.setValue( QStringLiteral( "/skerry/digitizine/offset_miter_limit" ), mCurveOffsetMiterLimitComboBox->value() );

  if ( cboLocale->currentIndex() >= 0 )
    settings.setValue( QStringLiteral( "locale/userLocale" ), cboLocale->currentData().toString() );
  settings.setValue( QStringLiteral( "locale/overrideFlag" ), grpLocale->isChecked() );

  saveGdalDriverList();
}

// Shows the theme at once, both when an entry is chosen and when it is merely highlighted in the
// open list. Nothing is saved here: saveOptions stores the current entry, and reject goes back to
// the stored one.
void SkrOptions::themeChanged( const QString &name )
{
  if ( SkerryApp *app = SkerryApp::instance() )
    app->applyTheme( name );
}

// Preview for the icon size, undone by reject like the theme. Text that is not a whole number is
// passed on as 0 rather than ignored.
void SkrOptions::iconSizeChanged( const QString &size )
{
  bool ok = false;
  const int value = size.toInt( &ok );
  if ( SkerryApp *app = SkerryApp::instance() )
    app->applyIconSize( ok ? value : 0 );
}

// The text comes from the textChanged signal of QSpinBox, which includes any prefix and suffix.
// Giving the box a suffix such as pt in the form would make the conversion fail and send 0 for
// every size.
void SkrOptions::fontSizeChanged( const QString &size )
{
  bool ok = false;
  const int value = size.toInt( &ok );
  if ( SkerryApp *app = SkerryApp::instance() )
    app->applyFontSize( ok ? value : 0 );
}

// A partly checked box counts as off, because the comparison is with Qt::Checked. Disabling the
// field does not clear it, and saveOptions stores its value in either state.
void SkrOptions::toggleStandardDeviation( int state )
{
  spnThreeBandStdDev->setEnabled( state == Qt::Checked );
}

// Answers from the check box and not from the settings, so it reflects the dialog even before
// anything is saved.
bool SkrOptions::newVisible()
{
  return chkAddedVisibility->isChecked();
}

// This colour dialog offers an alpha channel because the selection colour has a stored alpha
// value, which the other colours lack. Cancelling returns an invalid colour, and the button then
// keeps its old one; the three colour handlers below rely on the same check.
void SkrOptions::on_pbnSelectionColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnSelectionColor->color(), nullptr, tr( "Selection color" ), QColorDialog::ShowAlphaChannel );
  if ( color.isValid() )
    pbnSelectionColor->setColor( color );
}

void SkrOptions::on_pbnCanvasColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnCanvasColor->color(), this );
  if ( color.isValid() )
    pbnCanvasColor->setColor( color );
}

void SkrOptions::on_pbnMeasureColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnMeasureColor->color(), this );
  if ( color.isValid() )
    pbnMeasureColor->setColor( color );
}

void SkrOptions::on_mLineColorToolButton_clicked()
{
  const QColor color = QColorDialog::getColor( mLineColorToolButton->color(), this );
  if ( color.isValid() )
    mLineColorToolButton->setColor( color );
}

// Using metaObject() gives the class name of the actual object, so a subclass with its own
// Q_OBJECT macro would ask for help under its own name.
void SkrOptions::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

// Opens the selector at the current default CRS for layers. Confirming changes the CRS object and
// its label together, in memory; the settings follow when the whole dialog is accepted. Cancelling
// the selector leaves both as they were.
void SkrOptions::on_pbnSelectProjection_clicked()
{
  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  selector->setSelectedCrsId( mLayerDefaultCrs.srsid() );
  if ( selector->exec() )
  {
    mLayerDefaultCrs.createFromOgcWmsCrs( selector->selectedAuthId() );
    SkrDebug( QStringLiteral( "Setting default project CRS to : %1" ).arg( selector->selectedAuthId() ) );
    leLayerGlobalCrs->setText( crsText( mLayerDefaultCrs ) );
    SkrDebug( QStringLiteral( "------ Global Layer Default Projection Selection set to ----------\n%1" ).arg( leLayerGlobalCrs->text() ) );
  }
  else
  {
    SkrDebug( QStringLiteral( "------ Global Layer Default Projection Selection change cancelled ----------" ) );
  }
}

// Works like the handler for the layer CRS, but on mProjectDefaultCrs and its own label.
void SkrOptions::on_pbnSelectOtfProjection_clicked()
{
  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  selector->setSelectedCrsId( mProjectDefaultCrs.srsid() );
  if ( selector->exec() )
  {
    mProjectDefaultCrs.createFromOgcWmsCrs( selector->selectedAuthId() );
    SkrDebug( QStringLiteral( "Setting default project CRS to : %1" ).arg( selector->selectedAuthId() ) );
    leProjectGlobalCrs->setText( crsText( mProjectDefaultCrs ) );
    SkrDebug( QStringLiteral( "------ Global OTF Projection Selection set to ----------\n%1" ).arg( leProjectGlobalCrs->text() ) );
  }
  else
  {
    SkrDebug( QStringLiteral( "------ Global OTF Projection Selection change cancelled ----------" ) );
  }
}

// The None entry goes in first so that it has index 0, which the constructor and saveOptions treat
// as "no known ellipsoid selected". If the database cannot be opened or queried, that entry is
// returned alone; otherwise the names follow, sorted by the query.
QStringList SkrOptions::ellipsoidNames()
{
  QStringList names { NONE_ELLIPSOID_NAME };
  sqlite3 *db = nullptr;
  const QByteArray path = SkrApplication::srsDbFilePath().toUtf8();
  if ( sqlite3_open_v2( path.constData(), &db, SQLITE_OPEN_READONLY, nullptr ) != SQLITE_OK )
  {
    SkrDebug( QStringLiteral( "Can't open database: %1" ).arg( QString::fromUtf8( sqlite3_errmsg( db ) ) ) );
    sqlite3_close( db );
    return names;
  }
  sqlite3_stmt *st = nullptr;
  if ( sqlite3_prepare_v2( db, "select name from tbl_ellipsoid order by name", -1, &st, nullptr ) == SQLITE_OK )
  {
    while ( sqlite3_step( st ) == SQLITE_ROW )
      names << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) );
  }
  sqlite3_finalize( st );
  sqlite3_close( db );
  return names;
}

// Appends without clearing the box, so a second call would double the entries. It has to run
// before the constructor looks up the stored ellipsoid by its name.
void SkrOptions::getEllipsoidList()
{
  const QStringList names = ellipsoidNames();
  for ( const QString &name : names )
    cmbEllipsoid->addItem( name );
}

// Turns the chosen name into the value to store. The None entry needs no special case as long as
// the table has no row of that name, because the lookup then falls back to NONE.
QString SkrOptions::getEllipsoidAcronym( const QString &name )
{
  return optionsLookUp( "select acronym from tbl_ellipsoid where name=?", name, NONE_ELLIPSOID_ACRONYM );
}

// Used on loading. An acronym missing from the table and the acronym NONE both come back as the
// None entry, so the constructor has to compare the acronym itself to tell them apart.
QString SkrOptions::getEllipsoidName( const QString &acronym )
{
  return optionsLookUp( "select name from tbl_ellipsoid where acronym=?", acronym, NONE_ELLIPSOID_NAME );
}

// Derives language codes from the names of the translation files: skerry_de.qm becomes de. The
// code en_US is added by hand, so it is offered first and without needing a file. The codes also
// pick the flag icons in the constructor.
QStringList SkrOptions::translationList()
{
  QStringList list { QStringLiteral( "en_US" ) };
  const QDir dir( SkrApplication::i18nPath(), QStringLiteral( "skerry*.qm" ), QDir::Name | QDir::IgnoreCase,
                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot );
  const QStringList entries = dir.entryList();
  // Each entry is copied rather than referenced, because remove() edits the string in place and
  // the list is const.
  for ( QString entry : entries )
  {
    entry.remove( QStringLiteral( "skerry_" ) );
    entry.remove( QStringLiteral( ".qm" ) );
    list << entry;
  }
  return list;
}

// Shared by the plugin and SVG lists. The new row becomes the current one, so the remove button
// would act on it next. Cancelling the folder dialog gives an empty string and adds nothing. Rows
// remain editable after this, so choosing an existing folder here does not replace the check in
// accept().
void SkrOptions::addFolderTo( QListWidget *list )
{
  const QString folder = QFileDialog::getExistingDirectory( this, tr( "Choose a directory" ), QDir::toNativeSeparators( QDir::homePath() ),
                         QFileDialog::ShowDirsOnly );
  if ( folder.isEmpty() )
    return;
  QListWidgetItem *item = new QListWidgetItem( folder, list );
  item->setFlags( Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable );
  list->setCurrentItem( item );
}

void SkrOptions::on_mBtnAddPluginPath_clicked()
{
  addFolderTo( mListPluginPaths );
}

// With no current row currentRow() is -1 and nothing happens. takeItem releases the row from the
// list's ownership, so it has to be deleted here; the other remove handlers do the same.
void SkrOptions::on_mBtnRemovePluginPath_clicked()
{
  const int row = mListPluginPaths->currentRow();
  if ( row >= 0 )
    delete mListPluginPaths->takeItem( row );
}

void SkrOptions::on_mBtnAddSVGPath_clicked()
{
  addFolderTo( mListSVGPaths );
}

void SkrOptions::on_mBtnRemoveSVGPath_clicked()
{
  const int row = mListSVGPaths->currentRow();
  if ( row >= 0 )
    delete mListSVGPaths->takeItem( row );
}

// Adds a row with sample text for the user to overwrite in place. Its flags match those set in
// fillList, so new and loaded rows can be edited alike.
void SkrOptions::on_mAddUrlPushButton_clicked()
{
  QListWidgetItem *item = new QListWidgetItem( QStringLiteral( "URL" ), mExcludeUrlListWidget );
  item->setFlags( Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable );
  mExcludeUrlListWidget->setCurrentItem( item );
}

void SkrOptions::on_mRemoveUrlPushButton_clicked()
{
  const int row = mExcludeUrlListWidget->currentRow();
  if ( row >= 0 )
    delete mExcludeUrlListWidget->takeItem( row );
}

// Starts from the directory now in the field and changes just that field; the setting is written
// when the dialog is confirmed. Cancelling the folder dialog keeps the old text.
void SkrOptions::on_mBrowseCacheDirectory_clicked()
{
  const QString folder = QFileDialog::getExistingDirectory( this, tr( "Choose a directory" ),
                         QDir::toNativeSeparators( mCacheDirectory->text() ), QFileDialog::ShowDirsOnly );
  if ( !folder.isEmpty() )
    mCacheDirectory->setText( QDir::toNativeSeparators( folder ) );
}

// Takes effect at once, so cancelling the dialog afterwards does not bring the cached data back.
// Without a cache the pointer is null and nothing is done.
void SkrOptions::on_mClearCache_clicked()
{
  if ( QAbstractNetworkCache *cache = SkrNetworkAccessManager::instance()->cache() )
    cache->clear();
}

// Builds a checkable list from the drivers GDAL reports and those on the skip list. If GDAL
// reports GTiff and PNG while PNG and JPEG are skipped, the rows are GTiff, JPEG and PNG, with the
// last two unchecked.
void SkrOptions::loadGdalDriverList()
{
  const QStringList skipped = SkrApplication::skippedGdalDrivers();
  SkrApplication::registerOgrDrivers();
  QStringList names;
  const int count = GDALGetDriverCount();
  for ( int i = 0; i < count; ++i )
  {
    GDALDriverH driver = GDALGetDriver( i );
    // One driver that cannot be fetched is logged and passed over, so the rest of the list still
    // appears.
    if ( !driver )
    {
      SkrLogger::warning( QStringLiteral( "unable to get driver %1" ).arg( i ) );
      continue;
    }
    // raster drivers only: the list chooses between drivers of raster formats
    if ( !GDALGetMetadataItem( driver, GDAL_DCAP_RASTER, nullptr ) )
      continue;
    names << QString::fromUtf8( GDALGetDescription( driver ) );
  }
  // Skipped names are added without the raster test above. A skipped driver that GDAL does not
  // report therefore still has a row and can be switched on again. A driver both reported and
  // skipped would appear twice, hence the removal of duplicates.
  names << skipped;
  names.removeDuplicates();
  names.sort();
  for ( const QString &name : qAsConst( names ) )
  {
    QListWidgetItem *item = new QListWidgetItem( name, lstGdalDrivers );
    // The flag lets the user toggle the box, while setting a check state is what makes it appear,
    // so both calls are needed.
    item->setFlags( item->flags() | Qt::ItemIsUserCheckable );
    item->setCheckState( skipped.contains( name ) ? Qt::Unchecked : Qt::Checked );
  }
}

// Hands the state of each row to SkrApplication first and then stores the skip list read back from
// it, so the write has to come after the loop. Checked rows are passed on too, which undoes a skip
// from an earlier session. The names are stored as one text, separated by spaces.
void SkrOptions::saveGdalDriverList()
{
  for ( int i = 0; i < lstGdalDrivers->count(); ++i )
  {
    QListWidgetItem *item = lstGdalDrivers->item( i );
    if ( item->checkState() == Qt::Unchecked )
      SkrApplication::skipGdalDriver( item->text() );
    else
      SkrApplication::restoreGdalDriver( item->text() );
  }
  QSettings().setValue( QStringLiteral( "gdal/skipList" ), SkrApplication::skippedGdalDrivers().join( QLatin1Char( ' ' ) ) );
}
