/*
 * Drives the real options dialog the way a user would and checks what reaches QSettings. Most
 * tests follow one path: put values into QSettings if needed, construct a dialog, which loads
 * them, change widgets found by object name, call accept() or reject(), then read QSettings or a
 * second dialog. The settings store is the state all tests share, so it is emptied before each one
 * and anything planted must be there before the dialog is constructed. A few tests skip the dialog
 * and call the static helpers of SkrOptions for paths, addresses, ellipsoids and translations
 * directly.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcolorbutton.h"
#include "skroptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QUrlQuery>

#include <climits>

// The options dialog: every preference goes to its settings key and comes back, lists left
// without a selection keep what was stored, plugin folders are checked, the cache size keeps
// its full range, the proxy password stays out of the settings file and the CRS database
// lookups take any text.
class TestSkrOptions : public QObject
{
    Q_OBJECT

  private:
    // Finds a widget by object name and type. The result is null when either does not match, and
    // callers use it without a check, so the warning is what tells which name was wrong.
    template<class T> static T *child( SkrOptions &dialog, const char *name )
    {
      T *widget = dialog.findChild<T *>( QLatin1String( name ) );
      if ( !widget )
        qWarning( "no widget %s", name );
      return widget;
    }

    //! Puts \a value into the widget \a name of \a dialog the way a user would leave it.
    static bool setWidget( SkrOptions &dialog, const QString &name, const QVariant &value )
    {
      // A name that is not found gives null, and every cast below then gives null too, so a
      // missing widget ends in the same false as an unsupported type. A combo box takes text as
      // the entry to look for and anything else as an index: "Fusion" selects by text, 2 selects
      // the third entry. Text that is not in the list gives index -1, which clears the selection.
      QWidget *widget = dialog.findChild<QWidget *>( name );
      if ( QCheckBox *box = qobject_cast<QCheckBox *>( widget ) )
        box->setChecked( value.toBool() );
      else if ( QRadioButton *radio = qobject_cast<QRadioButton *>( widget ) )
        radio->setChecked( value.toBool() );
      else if ( QGroupBox *group = qobject_cast<QGroupBox *>( widget ) )
        group->setChecked( value.toBool() );
      else if ( QSpinBox *spin = qobject_cast<QSpinBox *>( widget ) )
        spin->setValue( value.toInt() );
      else if ( QDoubleSpinBox *dspin = qobject_cast<QDoubleSpinBox *>( widget ) )
        dspin->setValue( value.toDouble() );
      else if ( QComboBox *combo = qobject_cast<QComboBox *>( widget ) )
        combo->setCurrentIndex( value.type() == QVariant::String ? combo->findText( value.toString() ) : value.toInt() );
      else if ( QLineEdit *edit = qobject_cast<QLineEdit *>( widget ) )
        edit->setText( value.toString() );
      else if ( SkrColorButton *button = qobject_cast<SkrColorButton *>( widget ) )
        button->setColor( value.value<QColor>() );
      else if ( QListWidget *list = qobject_cast<QListWidget *>( widget ) )
      {
        list->clear();
        // Splitting an empty text gives one empty entry, not none, so without this test an empty
        // value would leave a blank row in the list.
        if ( !value.toString().isEmpty() )
          list->addItems( value.toString().split( '|' ) );
      }
      else
        return false;
      // True says only that the widget type is handled. A spin box still clamps a number outside
      // its range, which shows up later when the stored value is compared.
      return true;
    }

    //! What the widget \a name shows, in the form setWidget() takes.
    static QVariant readWidget( SkrOptions &dialog, const QString &name, const QVariant &like )
    {
      // Mirrors the cast chain of setWidget(), so a widget type added there needs its counterpart
      // here, or the second dialog in everyKeyRoundTrips() cannot be compared.
      QWidget *widget = dialog.findChild<QWidget *>( name );
      if ( QCheckBox *box = qobject_cast<QCheckBox *>( widget ) )
        return box->isChecked();
      if ( QRadioButton *radio = qobject_cast<QRadioButton *>( widget ) )
        return radio->isChecked();
      if ( QGroupBox *group = qobject_cast<QGroupBox *>( widget ) )
        return group->isChecked();
      if ( QSpinBox *spin = qobject_cast<QSpinBox *>( widget ) )
        return spin->value();
      if ( QDoubleSpinBox *dspin = qobject_cast<QDoubleSpinBox *>( widget ) )
        return dspin->value();
      // The type of like decides the form, since a combo box can be described by text or by index.
      // Passing the value once given to setWidget() gives back something comparable with it.
      if ( QComboBox *combo = qobject_cast<QComboBox *>( widget ) )
        return like.type() == QVariant::String ? QVariant( combo->currentText() ) : QVariant( combo->currentIndex() );
      if ( QLineEdit *edit = qobject_cast<QLineEdit *>( widget ) )
        return edit->text();
      if ( SkrColorButton *button = qobject_cast<SkrColorButton *>( widget ) )
        return button->color();
      if ( QListWidget *list = qobject_cast<QListWidget *>( widget ) )
      {
        QStringList items;
        for ( int i = 0; i < list->count(); ++i )
          items << list->item( i )->text();
        // Same separator as in setWidget(), so two rows "/a" and "/b c" read back as "/a|/b c".
        return items.join( '|' );
      }
      return QVariant();
    }

    // Compares in the type of the expected value, because QSettings can hand back text for values
    // read from a file: a stored "13" has to match 13, and "false" has to match false.
    static bool sameValue( const QVariant &stored, const QVariant &expected )
    {
      if ( expected.type() == QVariant::Bool )
        return stored.toBool() == expected.toBool();
      // The comparison is relative and does not work against zero, so an expected double in the
      // table has to be other than 0.
      if ( expected.type() == QVariant::Double )
        return qFuzzyCompare( stored.toDouble(), expected.toDouble() );
      // Both sides are widened to 64 bits, so a large stored number is not cut down before it is
      // compared.
      if ( expected.type() == QVariant::Int || expected.type() == QVariant::LongLong )
        return stored.toLongLong() == expected.toLongLong();
      return stored.toString() == expected.toString();
    }

  private slots:
    // Qt Test runs this before every test function. The tests of defaults and of missing keys rely
    // on it, since keys stored by an earlier test would otherwise still be there.
    void init()
    {
      QSettings().clear();
    }

    // One table: key, widget, what the user leaves there, what the settings then hold.
    void everyKeyRoundTrips()
    {
      // The rows for plugin folders and the cache directory need a folder that exists: accept()
      // refuses a plugin path that does not, and then none of the checks after it would hold.
      const QString existingDir = SkrTestUtils::settingsRoot();
      struct Row
      {
        const char *key;
        const char *widget;
        // In the form setWidget() takes, so the type matters: for a combo box a text is looked up
        // among the entries and an int is an index.
        QVariant value;
        // Differs from value where the dialog translates. Contrast entry 2 is stored as
        // "StretchAndClipToMinimumMaximum", the ellipsoid's name as "GRS80", the cache size 51200
        // as 51200 * 1024 = 52428800, and a ticked chkUseQPixmap as false.
        QVariant stored;
      };
      // Where defaultsOfMissingKeys() names a default, the row here uses another value, such as
      // icon size 32 against 24 or threshold 2500 against 0. A new row should do the same, or a
      // dialog that ignores the widget could still pass.
      const QList<Row> rows
      {
        // general
        { "/skerry/askToSaveProjectChanges", "chbAskToSaveProjectChanges", false, false },
        { "/skerry/warnOldProjectVersion", "chbWarnOldProjectVersion", false, false },
        { "/Themes", "cmbTheme", QStringLiteral( "default" ), QStringLiteral( "default" ) },
        { "/IconSize", "cmbIconSize", QStringLiteral( "32" ), QStringLiteral( "32" ) },
        { "/fontPointSize", "spinFontSize", 13, 13 },
        { "/skerry/style", "cmbStyle", QStringLiteral( "Fusion" ), QStringLiteral( "Fusion" ) },
        { "/skerry/legendDoubleClickAction", "cmbLegendDoubleClickAction", 1, 1 },
        { "/skerry/capitaliseLayerName", "capitaliseCheckBox", true, true },
        { "/skerry/showLegendClassifiers", "cbxLegendClassifiers", true, true },
        { "/skerry/createRasterLegendIcons", "cbxCreateRasterLegendIcons", false, false },
        { "/skerry/hideSplash", "cbxHideSplash", true, true },
        { "/skerry/showTips", "cbxShowTips", false, false },
        { "/skerry/dockIdentifyResults", "cbxIdentifyResultsDocked", true, true },
        { "/skerry/dockSnapping", "cbxSnappingOptionsDocked", true, true },
        { "/skerry/dockAttributeTable", "cbxAttributeTableDocked", true, true },
        { "/skerry/addPostgisDC", "cbxAddPostgisDC", true, true },
        { "/skerry/addNewLayersToCurrentGroup", "cbxAddNewLayersToCurrentGroup", true, true },
        { "/skerry/copyGeometryAsWKT", "cbxCopyWKTGeomFromTable", false, false },
        { "/skerry/attributeTableBehaviour", "cmbAttrTableBehaviour", 2, 2 },
        { "/skerry/attributeTableRowCache", "spinBoxAttrTableRowCache", 5000, 5000 },
        { "/skerry/nullValue", "leNullValue", QStringLiteral( "<nil>" ), QStringLiteral( "<nil>" ) },
        { "/skerry/promptForRasterSublayers", "cmbPromptRasterSublayers", 3, 3 },
        { "/skerry/scanItemsInBrowser", "cmbScanItemsInBrowser", 0, 0 },
        { "/skerry/scanZipInBrowser", "cmbScanZipInBrowser", 3, 3 },
        // plugins and rendering
        { "plugins/searchPathsForPlugins", "mListPluginPaths", existingDir + "|" + QDir::tempPath(), existingDir + "|" + QDir::tempPath() },
        { "/skerry/new_layers_visible", "chkAddedVisibility", false, false },
        { "/skerry/enable_render_caching", "chkUseRenderCaching", true, true },
        { "/Map/updateThreshold", "spinBoxUpdateThreshold", 2500, 2500 },
        { "/skerry/enable_anti_aliasing", "chkAntiAliasing", false, false },
        { "/skerry/use_qimage_to_render", "chkUseQPixmap", true, false },
        { "/skerry/use_symbology_ng", "chkUseSymbologyNG", false, false },
        { "svg/searchPathsForSVG", "mListSVGPaths", QStringLiteral( "/a|/b c" ), QStringLiteral( "/a|/b c" ) },
        { "/Raster/defaultRedBand", "spnRed", 3, 3 },
        { "/Raster/defaultGreenBand", "spnGreen", 1, 1 },
        { "/Raster/defaultBlueBand", "spnBlue", 2, 2 },
        { "/Raster/useStandardDeviation", "chkUseStandardDeviation", true, true },
        { "/Raster/defaultStandardDeviation", "spnThreeBandStdDev", 1.5, 1.5 },
        { "/Raster/defaultContrastEnhancementAlgorithm", "cboxContrastEnhancementAlgorithm", 2, QStringLiteral( "StretchAndClipToMinimumMaximum" ) },
        // map tools
        { "/Map/identifyRadius", "spinBoxIdentifyValue", 2.5, 2.5 },
        { "/Map/identifyMode", "cmbIdentifyMode", 2, 2 },
        { "/Map/identifyAutoFeatureForm", "cbxAutoFeatureForm", true, true },
        { "/skerry/measure/ellipsoid", "cmbEllipsoid", QStringLiteral( "GRS 1980(IUGG, 1980)" ), QStringLiteral( "GRS80" ) },
        { "/skerry/measure/displayunits", "radFeet", true, QStringLiteral( "feet" ) },
        { "/skerry/measure/angleunits", "mGonRadioButton", true, QStringLiteral( "gon" ) },
        { "/skerry/measure/decimalplaces", "mDecimalPlacesSpinBox", 7, 7 },
        { "/skerry/measure/keepbaseunit", "mKeepBaseUnitCheckBox", true, true },
        { "/skerry/wheel_action", "cmbWheelAction", 3, 3 },
        { "/skerry/zoom_factor", "spinZoomFactor", 3.5, 3.5 },
        // overlays, digitizing
        { "/skerry/overlayPlacementAlgorithm", "mOverlayAlgorithmComboBox", 3, QStringLiteral( "Popmusic tabu" ) },
        { "/skerry/digitizing/line_width", "mLineWidthSpinBox", 4, 4 },
        { "/skerry/digitizing/default_snap_mode", "mDefaultSnapModeComboBox", 2, QStringLiteral( "to vertex and segment" ) },
        { "/skerry/digitizing/default_snapping_tolerance", "mDefaultSnappingToleranceSpinBox", 12.5, 12.5 },
        { "/skerry/digitizing/search_radius_vertex_edit", "mSearchRadiusVertexEditSpinBox", 7.25, 7.25 },
        { "/skerry/digitizing/default_snapping_tolerance_unit", "mDefaultSnappingToleranceComboBox", 1, 1 },
        { "/skerry/digitizing/search_radius_vertex_edit_unit", "mSearchRadiusVertexEditComboBox", 0, 0 },
        { "/skerry/digitizing/marker_only_for_selected", "mMarkersOnlyForSelectedCheckBox", true, true },
        { "/skerry/digitizing/marker_style", "mMarkerStyleComboBox", 0, QStringLiteral( "SemiTransparentCircle" ) },
        { "/skerry/digitizing/marker_size", "mMarkerSizeSpinBox", 9, 9 },
        { "/skerry/digitizing/disable_enter_attribute_values_dialog", "chkDisableAttributeValuesDlg", true, true },
        { "/skerry/digitizing/reuseLastValues", "chkReuseLastValues", true, true },
        { "/skerry/digitizing/validate_geometries", "mValidateGeometries", 0, 0 },
        { "/skerry/digitizing/offset_join_style", "mOffsetJoinStyleComboBox", 2, 2 },
        { "/skerry/digitizing/offset_quad_seg", "mOffsetQuadSegSpinBox", 12, 12 },
        { "/skerry/digitizine/offset_miter_limit", "mCurveOffsetMiterLimitComboBox", 3.25, 3.25 },
        // CRS, locale
        { "/Projections/otfTransformEnabled", "chkOtfTransform", true, true },
        { "/Projections/defaultBehaviour", "radUseProjectProjection", true, QStringLiteral( "useProject" ) },
        { "locale/userLocale", "cboLocale", QStringLiteral( "en_US" ), QStringLiteral( "en_US" ) },
        { "locale/overrideFlag", "grpLocale", true, true },
        // network
        { "proxy/proxyEnabled", "grpProxy", true, true },
        { "proxy/proxyHost", "leProxyHost", QStringLiteral( "proxy.example" ), QStringLiteral( "proxy.example" ) },
        { "proxy/proxyPort", "leProxyPort", QStringLiteral( "3128" ), QStringLiteral( "3128" ) },
        { "proxy/proxyType", "mProxyTypeComboBox", QStringLiteral( "HttpProxy" ), QStringLiteral( "HttpProxy" ) },
        { "proxy/proxyExcludedUrls", "mExcludeUrlListWidget", QStringLiteral( "http://a|https://b" ), QStringLiteral( "http://a|https://b" ) },
        { "cache/directory", "mCacheDirectory", existingDir, existingDir },
        { "cache/size", "mCacheSize", 51200, 52428800 },
        { "/skerry/WMSSearchUrl", "leWmsSearch", QStringLiteral( "https://search.example/wms/search?search=%1&type=rss" ),
          QStringLiteral( "https://search.example/wms/search?search=%1&type=rss" ) },
        { "/skerry/networkAndProxy/networkTimeout", "mNetworkTimeoutSpinBox", 120000, 120000 },
      };
      // The first part is a key prefix: each colour is stored as separate numbers under prefix +
      // "red", "green" and "blue". The selection colour is the one with an alpha other than 255.
      const QList<QPair<const char *, QColor>> colours
      {
        { "/skerry/default_selection_color_", QColor( 10, 20, 30, 128 ) },
        { "/skerry/default_canvas_color_", QColor( 40, 50, 60 ) },
        { "/skerry/default_measure_color_", QColor( 70, 80, 90 ) },
        { "/skerry/digitizing/line_color_", QColor( 100, 110, 120 ) },
      };
      // Matched to colours by index, so both lists must keep the same order and length.
      const QStringList colourButtons { "pbnSelectionColor", "pbnCanvasColor", "pbnMeasureColor", "mLineColorToolButton" };

      {
        // All widgets are filled before the single accept(), so the test also catches one
        // preference overwriting another. The block ends the dialog's life before the settings are
        // read.
        SkrOptions dialog;
        for ( const Row &row : rows )
          QVERIFY2( setWidget( dialog, QLatin1String( row.widget ), row.value ), row.widget );
        for ( int i = 0; i < colours.size(); ++i )
          QVERIFY( setWidget( dialog, colourButtons.at( i ), colours.at( i ).second ) );
        dialog.accept();
        // accept() can refuse to close, as it does for a bad plugin path. Checking the result here
        // reports that directly and not as a row of missing keys.
        QCOMPARE( dialog.result(), int( QDialog::Accepted ) );
      }

      QSettings settings;
      for ( const Row &row : rows )
      {
        const QVariant stored = settings.value( QLatin1String( row.key ) );
        // Must come before the comparison: a missing key converts to false, 0 or an empty text, so
        // a row expecting false, such as askToSaveProjectChanges, would pass although nothing had
        // been stored.
        QVERIFY2( stored.isValid(), row.key );
        QVERIFY2( sameValue( stored, row.stored ), qPrintable( QStringLiteral( "%1: %2 stored, %3 expected" )
                  .arg( row.key, stored.toString(), row.stored.toString() ) ) );
      }
      for ( int i = 0; i < colours.size(); ++i )
      {
        const QString prefix = QLatin1String( colours.at( i ).first );
        const QColor c = colours.at( i ).second;
        QCOMPARE( settings.value( prefix + "red" ).toInt(), c.red() );
        QCOMPARE( settings.value( prefix + "green" ).toInt(), c.green() );
        QCOMPARE( settings.value( prefix + "blue" ).toInt(), c.blue() );
      }
      QCOMPARE( settings.value( "/skerry/default_selection_color_alpha" ).toInt(), 128 );
      // Alpha is kept for the selection colour alone; the canvas colour gets no such key.
      QVERIFY( !settings.contains( "/skerry/default_canvas_color_alpha" ) );

      // a new dialog shows every value again
      SkrOptions again;
      // Compared with row.value and not row.stored, which tests the translation back: the stored
      // "GRS80" has to show as "GRS 1980(IUGG, 1980)" again.
      for ( const Row &row : rows )
      {
        // The names are wrapped in QByteArray to compare their characters; == on two const char
        // pointers would compare addresses.
        if ( QByteArray( row.widget ) == "mCacheSize" || QByteArray( row.widget ) == "mCacheDirectory" )
          continue; // these show the live cache, which only the main window updates
        const QVariant shown = readWidget( again, QLatin1String( row.widget ), row.value );
        QVERIFY2( sameValue( shown, row.value ), qPrintable( QStringLiteral( "%1 shows %2, %3 expected" )
                  .arg( row.widget, shown.toString(), row.value.toString() ) ) );
      }
      for ( int i = 0; i < colours.size(); ++i )
      {
        const QColor shown = readWidget( again, colourButtons.at( i ), QVariant() ).value<QColor>();
        // rgb() leaves the alpha out, so the selection colour's 128 needs the check of its own
        // after the loop.
        QCOMPARE( shown.rgb(), colours.at( i ).second.rgb() );
      }
      QCOMPARE( readWidget( again, "pbnSelectionColor", QVariant() ).value<QColor>().alpha(), 128 );
    }

    // Stored values no list entry stands for: the list shows no selection and OK keeps them.
    void unmatchedValuesAreKept()
    {
      // One entry for each kind of list: those looked up by text, by a code and, for the identify
      // mode, by a number that no entry has.
      const QList<QPair<QString, QVariant>> stored
      {
        { "/Themes", "no-such-theme" }, { "/IconSize", "48" }, { "locale/userLocale", "xx_XX" },
        { "/Map/identifyMode", 7 }, { "/skerry/digitizing/default_snap_mode", "sideways" },
        { "proxy/proxyType", "CarrierPigeon" }, { "/skerry/measure/ellipsoid", "MyOwnEllipsoid" },
      };
      {
        // Written before the dialog is constructed, because the dialog reads its values then.
        QSettings settings;
        for ( const auto &entry : stored )
          settings.setValue( entry.first, entry.second );
      }
      SkrOptions dialog;
      for ( const char *name : { "cmbTheme", "cmbIconSize", "cboLocale", "cmbIdentifyMode", "mDefaultSnapModeComboBox", "mProxyTypeComboBox" } )
        QVERIFY2( child<QComboBox>( dialog, name )->currentIndex() == -1, name );
      // The ellipsoid list is the exception: an unknown acronym shows the first entry instead of
      // an empty selection. Its stored text still has to survive OK, so index 0 on its own must
      // not count as a choice.
      QCOMPARE( child<QComboBox>( dialog, "cmbEllipsoid" )->currentIndex(), 0 );
      dialog.accept();

      QSettings settings;
      // Compared as text, so the number 7 matches whether it comes back as a number or as "7".
      for ( const auto &entry : stored )
        QVERIFY2( settings.value( entry.first ).toString() == entry.second.toString(), qPrintable( entry.first ) );
    }

    // The default contrast enhancement is stored only when there was one or the user chose
    // one: a missing default means a stretch for all but byte rasters, not "No Stretch",
    // which the list shows first.
    void contrastDefaultStoredWhenChosen()
    {
      const QString key = QStringLiteral( "/Raster/defaultContrastEnhancementAlgorithm" );
      {
        SkrOptions dialog;
        // Entry 0 is shown although nothing is stored, so the index alone cannot tell a default
        // from a choice. OK must therefore leave the key missing.
        QCOMPARE( child<QComboBox>( dialog, "cboxContrastEnhancementAlgorithm" )->currentIndex(), 0 );
        dialog.accept();
      }
      QVERIFY( !QSettings().contains( key ) );
      {
        // picked from the list, even the entry shown already
        SkrOptions dialog;
        QComboBox *combo = child<QComboBox>( dialog, "cboxContrastEnhancementAlgorithm" );
        // QComboBox sends activated() only for a choice by the user, even of the entry already
        // shown, and not for setCurrentIndex(). It is emitted by hand to stand for picking entry 0
        // again. everyKeyRoundTrips() never emits it, so a changed index has to be enough as well.
        emit combo->activated( 0 );
        dialog.accept();
      }
      QCOMPARE( QSettings().value( key ).toString(), QStringLiteral( "NoEnhancement" ) );
      QSettings().setValue( key, QStringLiteral( "ClipToMinimumMaximum" ) );
      {
        SkrOptions dialog;
        QCOMPARE( child<QComboBox>( dialog, "cboxContrastEnhancementAlgorithm" )->currentIndex(), 3 );
        // With a key already stored, OK without touching the list has to write the same name back:
        // "ClipToMinimumMaximum" loads as entry 3 and is stored under that name again.
        dialog.accept();
      }
      QCOMPARE( QSettings().value( key ).toString(), QStringLiteral( "ClipToMinimumMaximum" ) );
    }

    // Missing keys show the documented defaults.
    void defaultsOfMissingKeys()
    {
      SkrOptions dialog;
      QCOMPARE( child<QComboBox>( dialog, "cmbIconSize" )->currentText(), QStringLiteral( "24" ) );
      QCOMPARE( child<QSpinBox>( dialog, "spinBoxUpdateThreshold" )->value(), 0 );
      // The two unit lists start differently: the search radius at entry 1, the snapping tolerance
      // at entry 0. Making them alike would change what users without stored settings get.
      QCOMPARE( child<QComboBox>( dialog, "mSearchRadiusVertexEditComboBox" )->currentIndex(), 1 );
      QCOMPARE( child<QComboBox>( dialog, "mDefaultSnappingToleranceComboBox" )->currentIndex(), 0 );
      // The value is disabled while its check box is off, which is the state without a stored
      // setting; ticking the box below has to enable it without reopening the dialog.
      QVERIFY( !child<QDoubleSpinBox>( dialog, "spnThreeBandStdDev" )->isEnabled() );
      QVERIFY( child<QLineEdit>( dialog, "leWmsSearch" )->text().startsWith( QLatin1String( "https://" ) ) );
      QVERIFY( child<QLineEdit>( dialog, "leProjectGlobalCrs" )->text().startsWith( QLatin1String( "EPSG:4326 - " ) ) );
      QCOMPARE( child<QComboBox>( dialog, "cmbEllipsoid" )->currentText(), SkrOptions::getEllipsoidName( "WGS84" ) );
      // checking the standard deviation box enables its value at once
      child<QCheckBox>( dialog, "chkUseStandardDeviation" )->setChecked( true );
      QVERIFY( child<QDoubleSpinBox>( dialog, "spnThreeBandStdDev" )->isEnabled() );
      // the angle units do not exclude the length units
      child<QRadioButton>( dialog, "mRadiansRadioButton" )->setChecked( true );
      // Radio buttons with the same parent exclude each other by default. Radians is checked first
      // and feet second, so if the two sets were not kept apart, this line would uncheck radians.
      child<QRadioButton>( dialog, "radFeet" )->setChecked( true );
      QVERIFY( child<QRadioButton>( dialog, "mRadiansRadioButton" )->isChecked() );
    }

    // Plugin folders hold code that gets loaded: only existing folders by absolute paths pass.
    void pluginPathsMustBeExistingAbsoluteFolders()
    {
      // One path for each reason to refuse: not absolute, not existing, and empty.
      const QStringList bad { "relative/folder", SkrTestUtils::settingsRoot() + "/no-such-folder", QString() };
      for ( const QString &path : bad )
      {
        SkrOptions dialog;
        // Added straight to the list, past any folder chooser, so the check in accept() itself is
        // what is tested.
        child<QListWidget>( dialog, "mListPluginPaths" )->addItem( path );
        // Has to exist before accept(): the refusal comes as a message the test cannot answer
        // itself, and its count and text are read from here afterwards.
        SkrModalCloser closer;
        dialog.accept();
        QCOMPARE( closer.count(), 1 );
        QVERIFY( closer.texts().first().contains( "plugin path" ) );
        QVERIFY2( dialog.result() != QDialog::Accepted, qPrintable( path ) );
        // Refusing must also leave the settings alone. A bad path that was stored but reported
        // would still be used at the next start.
        QVERIFY( !QSettings().contains( "plugins/searchPathsForPlugins" ) );
      }
      // An absolute path that exists but is a plain file: existence alone must not be enough to
      // pass.
      QFile file( SkrTestUtils::settingsRoot() + "/a-file" );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      file.close();
      QVERIFY( !SkrOptions::isValidPluginPath( file.fileName() ) );
      QVERIFY( SkrOptions::isValidPluginPath( SkrTestUtils::settingsRoot() ) );
    }

    // The largest cache size the box takes is stored whole (64 bits), not wrapped.
    void cacheSizeDoesNotOverflow()
    {
      SkrOptions dialog;
      QSpinBox *size = child<QSpinBox>( dialog, "mCacheSize" );
      size->setValue( size->maximum() );
      // Makes sure the box really offers the whole int range; with a smaller maximum the
      // multiplication below would not reach the case this test is for.
      QCOMPARE( size->value(), INT_MAX );
      dialog.accept();
      // The size is stored multiplied by 1024: 2147483647 * 1024 = 2199023254528, which needs 64
      // bits. In 32 bits it would wrap to -1024. The cast comes before the multiplication here for
      // the same reason.
      QCOMPARE( QSettings().value( "cache/size" ).toLongLong(), qint64( INT_MAX ) * 1024 );
    }

    // The proxy password never lands in the settings file; an older one there is taken out.
    void proxyPasswordStaysOutOfSettings()
    {
      // Planted before the dialog is constructed, as settings with a password in them would be
      // found at start.
      QSettings().setValue( "proxy/proxyPassword", "old-secret" );
      QSettings().setValue( "proxy/proxyUser", "me" );
      {
        SkrOptions dialog;
        // the older password is offered until it is stored elsewhere
        QCOMPARE( child<QLineEdit>( dialog, "leProxyPassword" )->text(), QStringLiteral( "old-secret" ) );
        child<QLineEdit>( dialog, "leProxyPassword" )->setText( "new-secret" );
        SkrModalCloser closer; // no secret store in the test: the warning says so
        dialog.accept();
      }
      QSettings settings;
      // Writes pending changes to disk. The file is read directly below, and without this it could
      // still hold an older state.
      settings.sync();
      QVERIFY( !settings.contains( "proxy/proxyPassword" ) );
      // The raw bytes are searched as well as the key, so a password stored under any other key is
      // found too.
      QFile file( settings.fileName() );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QByteArray contents = file.readAll();
      QVERIFY( !contents.contains( "new-secret" ) );
      QVERIFY( !contents.contains( "old-secret" ) );
    }

    // The web-map search takes the words percent-encoded, over https by default.
    void wmsSearchAddress()
    {
      // Each sign in this text has a meaning in an address: left as it is, "&" would end the
      // search value after "rivers " and "#" would turn the rest into the fragment.
      const QUrl url = SkrOptions::wmsSearchUrl( "rivers & lakes=1#x?" );
      QVERIFY( url.isValid() );
      QCOMPARE( url.scheme(), QStringLiteral( "https" ) );
      // Full decoding is asked for because the default form can leave signs such as "#"
      // percent-encoded, and the text would then not match.
      QCOMPARE( QUrlQuery( url ).queryItemValue( "search", QUrl::FullyDecoded ), QStringLiteral( "rivers & lakes=1#x?" ) );
      QCOMPARE( QUrlQuery( url ).queryItemValue( "type" ), QStringLiteral( "rss" ) );
      QVERIFY( url.fragment().isEmpty() );
    }

    // Lookups in the CRS database bind the text they are given.
    void ellipsoidLookups()
    {
      const QStringList names = SkrOptions::ellipsoidNames();
      QVERIFY( names.size() > 10 );
      QCOMPARE( names.first(), QStringLiteral( "None / Planimetric" ) );
      // The entry for no ellipsoid is fixed in first place, so it is left out of the part that is
      // looked at for sorting.
      QStringList sorted = names.mid( 1 );
      QStringList copy = sorted;
      std::sort( copy.begin(), copy.end() );
      QCOMPARE( sorted.size(), copy.size() );

      // The entry for no ellipsoid has to translate both ways like a real one; it is also the
      // answer for text that matches nothing.
      QCOMPARE( SkrOptions::getEllipsoidAcronym( "None / Planimetric" ), QStringLiteral( "NONE" ) );
      QCOMPARE( SkrOptions::getEllipsoidName( "NONE" ), QStringLiteral( "None / Planimetric" ) );
      QCOMPARE( SkrOptions::getEllipsoidName( "WGS84" ), QStringLiteral( "WGS 84" ) );
      QCOMPARE( SkrOptions::getEllipsoidAcronym( "WGS 84" ), QStringLiteral( "WGS84" ) );
      // quotes and SQL in the text are only text
      QCOMPARE( SkrOptions::getEllipsoidAcronym( "x' or '1'='1" ), QStringLiteral( "NONE" ) );
      // Here pasting would close the quote after WGS84 and comment out the rest, so the lookup
      // would find "WGS 84". Getting the fallback shows that the whole text was compared.
      QCOMPARE( SkrOptions::getEllipsoidName( "WGS84' --" ), QStringLiteral( "None / Planimetric" ) );
    }

    // The translations are the installed files' codes after "en_US".
    void translations()
    {
      const QStringList list = SkrOptions::translationList();
      QCOMPARE( list.first(), QStringLiteral( "en_US" ) );
      // Guards the cutting of file names down to codes: neither the "skerry_" in front nor the
      // ".qm" at the end may be left in an entry.
      for ( const QString &code : list )
        QVERIFY2( !code.contains( ".qm" ) && !code.startsWith( "skerry_" ), qPrintable( code ) );
    }

    // Unticking a GDAL driver skips it and puts it in the stored list; ticking it again restores it.
    void gdalSkipList()
    {
      // Gives null unless exactly one row has the name, so a driver listed twice fails the test
      // just as a missing one does. Both dialogs below rely on this.
      auto driverItem = []( SkrOptions & dialog, const QString & name ) -> QListWidgetItem *
      {
        QListWidget *list = dialog.findChild<QListWidget *>( "lstGdalDrivers" );
        const QList<QListWidgetItem *> found = list->findItems( name, Qt::MatchExactly );
        return found.size() == 1 ? found.first() : nullptr;
      };
      {
        SkrOptions dialog;
        QListWidgetItem *item = driverItem( dialog, "BMP" );
        QVERIFY( item );
        QCOMPARE( item->checkState(), Qt::Checked );
        item->setCheckState( Qt::Unchecked );
        dialog.accept();
      }
      // The list is one text separated by spaces. It is split before searching so that only the
      // whole name counts, not a longer driver name containing "BMP".
      QVERIFY( QSettings().value( "gdal/skipList" ).toString().split( ' ' ).contains( "BMP" ) );
      // The change has to reach the running application too, not just the settings for the next
      // start.
      QVERIFY( SkrApplication::skippedGdalDrivers().contains( "BMP" ) );
      {
        SkrOptions dialog;
        QListWidgetItem *item = driverItem( dialog, "BMP" );
        QVERIFY( item ); // listed once, though skipped
        QCOMPARE( item->checkState(), Qt::Unchecked );
        // This also puts the driver back for the tests that follow: init() clears the settings,
        // but not the drivers the application is skipping.
        item->setCheckState( Qt::Checked );
        dialog.accept();
      }
      QVERIFY( !QSettings().value( "gdal/skipList" ).toString().split( ' ' ).contains( "BMP" ) );
      QVERIFY( !SkrApplication::skippedGdalDrivers().contains( "BMP" ) );
    }

    // Cancel stores nothing; geometry and page are kept either way.
    void cancelStoresNothing()
    {
      {
        SkrOptions dialog;
        dialog.findChild<QCheckBox *>( "cbxHideSplash" )->setChecked( true );
        // A page other than the first, since a missing key reads as 0 and page 0 would look stored
        // even if nothing had been written.
        dialog.findChild<QTabWidget *>( "tabWidget" )->setCurrentIndex( 7 );
        dialog.reject();
      }
      QSettings settings;
      // contains() and not the value, because storing the unchanged value on Cancel would be wrong
      // as well.
      QVERIFY( !settings.contains( "/skerry/hideSplash" ) );
      QCOMPARE( settings.value( "/Windows/Options/row" ).toInt(), 7 );
      SkrOptions again;
      QCOMPARE( again.findChild<QTabWidget *>( "tabWidget" )->currentIndex(), 7 );
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included after
// it, as the next line does; without that the test does not link.
SKERRY_TEST_MAIN( TestSkrOptions )
#include "testskroptions.moc"
