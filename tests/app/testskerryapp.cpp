#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrapplication.h"
#include "skrcommandline.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrproject.h"
#include "skrrectangle.h"
#include "skrresources.h"
#include "skrvectorlayer.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <ogr_core.h>

// The application frame: command line, the main window's actions, menus and toolbars,
// icon themes and sizes, and rendering a project to an image (in the window and through
// the program's snapshot mode).
class TestSkerryApp : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;

    static QString abs( const QString &name ) { return QDir::toNativeSeparators( QDir::current().absoluteFilePath( name ) ); }

    //! Share of the pixels of \a image that are not white.
    static double inkShare( const QImage &image )
    {
      if ( image.isNull() )
        return 0;
      int ink = 0;
      for ( int y = 0; y < image.height(); ++y )
        for ( int x = 0; x < image.width(); ++x )
          if ( ( image.pixel( x, y ) & 0xffffff ) != 0xffffff )
            ++ink;
      return double( ink ) / ( image.width() * image.height() );
    }

    static QImage iconImage( const QIcon &icon ) { return icon.pixmap( 24, 24 ).toImage().convertToFormat( QImage::Format_ARGB32 ); }
    static QImage fileImage( const QString &path ) { return QPixmap( path ).toImage().convertToFormat( QImage::Format_ARGB32 ); }

    //! A shapefile of two squares in EPSG:4326 in the temporary directory.
    QString writeSquares()
    {
      const QString path = mDir.filePath( QStringLiteral( "squares.shp" ) );
      if ( QFile::exists( path ) )
        return path;
      QString error;
      const bool ok = SkrTestUtils::writeVector( path, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "squares" ), wkbPolygon, 4326,
                                                 { { QStringLiteral( "name" ), OFTString } },
                                                 { QStringLiteral( "POLYGON((0 0,10 0,10 10,0 10,0 0))" ), QStringLiteral( "POLYGON((12 2,18 2,18 8,12 8,12 2))" ) },
                                                 { { QStringLiteral( "a" ) }, { QStringLiteral( "b" ) } }, &error );
      return ok ? path : QString();
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // the measure button starts on the tool remembered last
      QSettings().setValue( QStringLiteral( "/UI/measureTool" ), 2 );
      QSettings().setValue( QStringLiteral( "/UI/selectTool" ), 7 );
      mApp = new SkerryApp( nullptr, false );
      mApp->setBatchMode( true );
      QCOMPARE( SkerryApp::instance(), mApp );
    }

    void cleanupTestCase()
    {
      delete mApp;
      QVERIFY( !SkerryApp::instance() );
    }

    void commandLine_data()
    {
      QTest::addColumn<QStringList>( "args" );
      QTest::addColumn<bool>( "help" );
      QTest::addColumn<QString>( "snapshot" );
      QTest::addColumn<int>( "width" );
      QTest::addColumn<int>( "height" );
      QTest::addColumn<bool>( "hideSplash" );
      QTest::addColumn<QString>( "project" );
      QTest::addColumn<QStringList>( "files" );
      QTest::addColumn<QString>( "extent" );

      const QString none;
      QTest::newRow( "no arguments" ) << QStringList() << false << none << 800 << 600 << false << none << QStringList() << "-1,-1,1,1";
      QTest::newRow( "help" ) << QStringList{ "--help", "--width", "5" } << true << none << 800 << 600 << false << none << QStringList() << none;
      QTest::newRow( "short help" ) << QStringList{ "-?" } << true << none << 800 << 600 << false << none << QStringList() << none;
      QTest::newRow( "-h is the height" ) << QStringList{ "-h", "300" } << false << none << 800 << 300 << false << none << QStringList() << none;
      QTest::newRow( "snapshot" ) << QStringList{ "--nologo", "--snapshot", "out.png", "--width", "1024", "--height", "768", "--project", "d/demo.skr" }
                                  << false << abs( "out.png" ) << 1024 << 768 << true << abs( "d/demo.skr" ) << QStringList() << none;
      QTest::newRow( "value option last" ) << QStringList{ "a.shp", "--snapshot" } << false << none << 800 << 600 << false << none
                                           << QStringList{ abs( "a.shp" ), abs( "--snapshot" ) } << none;
      QTest::newRow( "unknown option" ) << QStringList{ "--bogus", "-n" } << false << none << 800 << 600 << true << none
                                        << QStringList{ abs( "--bogus" ) } << none;
      QTest::newRow( "width not a number" ) << QStringList{ "--width", "wide", "-nologo" } << false << none << 0 << 600 << true << none << QStringList() << none;
      QTest::newRow( "project and file" ) << QStringList{ "-p", "a.skr", "b.skr", "-e", "1,2,3,4" } << false << none << 800 << 600 << false << abs( "a.skr" )
                                          << QStringList{ abs( "b.skr" ) } << "1,2,3,4";
    }

    void commandLine()
    {
      QFETCH( QStringList, args );
      args.prepend( QStringLiteral( "skerry" ) );
      const SkrCommandLine cl = SkrCommandLine::parse( args );
      QTEST( cl.helpRequested, "help" );
      QTEST( cl.snapshotFileName, "snapshot" );
      QTEST( cl.snapshotWidth, "width" );
      QTEST( cl.snapshotHeight, "height" );
      QTEST( cl.hideSplash, "hideSplash" );
      QTEST( cl.projectFileName, "project" );
      QTEST( cl.files, "files" );
      QTEST( cl.initialExtent, "extent" );
    }

    void commandLineSettingsAndLanguage()
    {
      const SkrCommandLine cl = SkrCommandLine::parse( { "skerry", "-o", "a", "--configpath", "b", "--lang", "fr", "-l", "de", "-P", "-C" } );
      QCOMPARE( cl.optionsPath, QStringLiteral( "a" ) );
      QCOMPARE( cl.configPath, QStringLiteral( "b" ) );
      QCOMPARE( cl.language, QStringLiteral( "de" ) );
      QVERIFY( !cl.restorePlugins );
      QVERIFY( !cl.customization );

      // without --project, the first argument containing ".skr" is the project
      QCOMPARE( SkrCommandLine::projectFileFromArguments( { "skerry", "x.shp", "data/roads.skr.backup", "c.skr" } ),
                abs( "data/roads.skr.backup" ) );
      QVERIFY( SkrCommandLine::projectFileFromArguments( { "skerry", "x.shp" } ).isEmpty() );

      QVERIFY( SkrCommandLine::usage( "skerry" ).contains( "Usage: skerry [options] [FILES]\n" ) );
    }

    void extent_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<QString>( "rect" );
      QTest::newRow( "four" ) << "10,20,30,40" << true << "10 20 30 40";
      QTest::newRow( "decimals" ) << "-1.5,-2,1.5,2e1" << true << "-1.5 -2 1.5 20";
      QTest::newRow( "three" ) << "1,2,3" << false << "7 7 8 8";
      QTest::newRow( "five" ) << "1,2,3,4,5" << false << "7 7 8 8";
      QTest::newRow( "not a number" ) << "1,x,3,4" << false << "7 7 8 8";
      QTest::newRow( "empty part" ) << "1,,3,4" << false << "7 7 8 8";
    }

    void extent()
    {
      QFETCH( QString, text );
      SkrRectangle parsed( 7, 7, 8, 8 );
      QTEST( SkrCommandLine::parseExtent( text, parsed ), "ok" );
      QTEST( QStringLiteral( "%1 %2 %3 %4" ).arg( parsed.xMinimum() ).arg( parsed.yMinimum() ).arg( parsed.xMaximum() ).arg( parsed.yMaximum() ), "rect" );
    }

    void actions_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "shortcut" );
      QTest::addColumn<bool>( "checkable" );
  QTest::newRow( "mActionNewProject" ) << "&New Project" << "Ctrl+N" << false;
  QTest::newRow( "mActionOpenProject" ) << "&Open Project..." << "Ctrl+O" << false;
  QTest::newRow( "mActionSaveProject" ) << "&Save Project" << "Ctrl+S" << false;
  QTest::newRow( "mActionSaveProjectAs" ) << "Save Project &As..." << "Ctrl+Shift+S" << false;
  QTest::newRow( "mActionSaveMapAsImage" ) << "Save as Image..." << "" << false;
  QTest::newRow( "mActionNewPrintComposer" ) << "&New Print Composer" << "Ctrl+P" << false;
  QTest::newRow( "mActionShowComposerManager" ) << "Composer Manager..." << "" << false;
  QTest::newRow( "mActionExit" ) << "Exit" << "Ctrl+Q" << false;
  QTest::newRow( "mActionUndo" ) << "&Undo" << "Ctrl+Z" << false;
  QTest::newRow( "mActionRedo" ) << "&Redo" << "Ctrl+Shift+Z" << false;
  QTest::newRow( "mActionCutFeatures" ) << "Cut Features" << "Ctrl+X" << false;
  QTest::newRow( "mActionCopyFeatures" ) << "Copy Features" << "Ctrl+C" << false;
  QTest::newRow( "mActionPasteFeatures" ) << "Paste Features" << "Ctrl+V" << false;
  QTest::newRow( "mActionAddFeature" ) << "Add Feature" << "Ctrl+." << true;
  QTest::newRow( "mActionMoveFeature" ) << "Move Feature(s)" << "" << true;
  QTest::newRow( "mActionDeleteSelected" ) << "Delete Selected" << "" << false;
  QTest::newRow( "mActionSimplifyFeature" ) << "Simplify Feature" << "" << true;
  QTest::newRow( "mActionAddRing" ) << "Add Ring" << "" << true;
  QTest::newRow( "mActionAddPart" ) << "Add Part" << "" << true;
  QTest::newRow( "mActionDeleteRing" ) << "Delete Ring" << "" << true;
  QTest::newRow( "mActionDeletePart" ) << "Delete Part" << "" << true;
  QTest::newRow( "mActionReshapeFeatures" ) << "Reshape Features" << "" << true;
  QTest::newRow( "mActionOffsetCurve" ) << "Offset Curve" << "" << true;
  QTest::newRow( "mActionSplitFeatures" ) << "Split Features" << "" << true;
  QTest::newRow( "mActionMergeFeatures" ) << "Merge Selected Features" << "" << false;
  QTest::newRow( "mActionMergeFeatureAttributes" ) << "Merge Attributes of Selected Features" << "" << false;
  QTest::newRow( "mActionNodeTool" ) << "Node Tool" << "" << true;
  QTest::newRow( "mActionRotatePointSymbols" ) << "Rotate Point Symbols" << "" << true;
  QTest::newRow( "mActionPan" ) << "Pan Map" << "" << true;
  QTest::newRow( "mActionPanToSelected" ) << "Pan Map to Selection" << "" << false;
  QTest::newRow( "mActionZoomIn" ) << "Zoom In" << "Ctrl++" << true;
  QTest::newRow( "mActionZoomOut" ) << "Zoom Out" << "Ctrl+-" << true;
  QTest::newRow( "mActionSelect" ) << "Select Single Feature" << "" << true;
  QTest::newRow( "mActionSelectRectangle" ) << "Select Features by Rectangle" << "" << true;
  QTest::newRow( "mActionSelectPolygon" ) << "Select Features by Polygon" << "" << true;
  QTest::newRow( "mActionSelectFreehand" ) << "Select Features by Freehand" << "" << true;
  QTest::newRow( "mActionSelectRadius" ) << "Select Features by Radius" << "" << true;
  QTest::newRow( "mActionDeselectAll" ) << "Deselect Features from All Layers" << "" << false;
  QTest::newRow( "mActionIdentify" ) << "Identify Features" << "Ctrl+Shift+I" << true;
  QTest::newRow( "mActionMeasure" ) << "Measure Line" << "Ctrl+Shift+M" << true;
  QTest::newRow( "mActionMeasureArea" ) << "Measure Area" << "Ctrl+Shift+J" << true;
  QTest::newRow( "mActionMeasureAngle" ) << "Measure Angle" << "" << true;
  QTest::newRow( "mActionZoomFullExtent" ) << "Zoom Full" << "Ctrl+Shift+F" << false;
  QTest::newRow( "mActionZoomToLayer" ) << "Zoom to Layer" << "" << false;
  QTest::newRow( "mActionZoomToSelected" ) << "Zoom to Selection" << "Ctrl+J" << false;
  QTest::newRow( "mActionZoomLast" ) << "Zoom Last" << "" << false;
  QTest::newRow( "mActionZoomNext" ) << "Zoom Next" << "" << false;
  QTest::newRow( "mActionZoomActualSize" ) << "Zoom Actual Size" << "" << false;
  QTest::newRow( "mActionDecorationCopyright" ) << "&Copyright Label" << "" << false;
  QTest::newRow( "mActionDecorationNorthArrow" ) << "&North Arrow" << "" << false;
  QTest::newRow( "mActionDecorationScaleBar" ) << "&Scale Bar" << "" << false;
  QTest::newRow( "mActionMapTips" ) << "Map Tips" << "" << true;
  QTest::newRow( "mActionNewBookmark" ) << "New Bookmark..." << "Ctrl+B" << false;
  QTest::newRow( "mActionShowBookmarks" ) << "Show Bookmarks" << "Ctrl+Shift+B" << false;
  QTest::newRow( "mActionDraw" ) << "Refresh" << "Ctrl+R" << false;
  QTest::newRow( "mActionTileScale" ) << "Tile scale slider" << "" << false;
  QTest::newRow( "mActionNewVectorLayer" ) << "New Shapefile Layer..." << "Ctrl+Shift+N" << false;
  QTest::newRow( "mActionNewSpatialiteLayer" ) << "New SpatiaLite Layer ..." << "Ctrl+Shift+A" << false;
  QTest::newRow( "mActionEmbedLayers" ) << "Embed Layers and Groups..." << "" << false;
  QTest::newRow( "mActionAddOgrLayer" ) << "Add Vector Layer..." << "Ctrl+Shift+V" << false;
  QTest::newRow( "mActionAddRasterLayer" ) << "Add Raster Layer..." << "Ctrl+Shift+R" << false;
  QTest::newRow( "mActionAddPgLayer" ) << "Add PostGIS Layers..." << "Ctrl+Shift+D" << false;
  QTest::newRow( "mActionAddSpatiaLiteLayer" ) << "Add SpatiaLite Layer..." << "Ctrl+Shift+L" << false;
  QTest::newRow( "mActionAddMssqlLayer" ) << "Add MSSQL Spatial Layer..." << "Ctrl+Shift+Q" << false;
  QTest::newRow( "mActionAddWmsLayer" ) << "Add WMS Layer..." << "Ctrl+Shift+W" << false;
  QTest::newRow( "mActionAddLayerSeparator" ) << "More Add Layer actions here" << "" << false;
  QTest::newRow( "mActionAddWfsLayer" ) << "Add WFS Layer..." << "" << false;
  QTest::newRow( "mActionCopyStyle" ) << "Copy style" << "" << false;
  QTest::newRow( "mActionPasteStyle" ) << "Paste style" << "" << false;
  QTest::newRow( "mActionOpenTable" ) << "Open Attribute Table" << "" << false;
  QTest::newRow( "mActionSaveEdits" ) << "Save Edits" << "" << false;
  QTest::newRow( "mActionToggleEditing" ) << "Toggle Editing" << "" << true;
  QTest::newRow( "mActionLayerSaveAs" ) << "Save As..." << "" << false;
  QTest::newRow( "mActionLayerSelectionSaveAs" ) << "Save Selection as Vector File..." << "" << false;
  QTest::newRow( "mActionRemoveLayer" ) << "Remove Layer(s)" << "Ctrl+D" << false;
  QTest::newRow( "mActionSetLayerCRS" ) << "Set CRS of Layer(s)" << "Ctrl+Shift+C" << false;
  QTest::newRow( "mActionSetProjectCRSFromLayer" ) << "Set Project CRS from Layer" << "" << false;
  QTest::newRow( "mActionLayerProperties" ) << "Properties..." << "" << false;
  QTest::newRow( "mActionLayerSubsetString" ) << "Query..." << "" << false;
  QTest::newRow( "mActionLabeling" ) << "Labeling" << "" << false;
  QTest::newRow( "mActionAddToOverview" ) << "Add to Overview" << "Ctrl+Shift+O" << false;
  QTest::newRow( "mActionAddAllToOverview" ) << "Add All to Overview" << "" << false;
  QTest::newRow( "mActionRemoveAllFromOverview" ) << "Remove All from Overview" << "" << false;
  QTest::newRow( "mActionShowAllLayers" ) << "Show All Layers" << "Ctrl+Shift+U" << false;
  QTest::newRow( "mActionHideAllLayers" ) << "Hide All Layers" << "Ctrl+Shift+H" << false;
  QTest::newRow( "mActionProjectProperties" ) << "Project Properties..." << "Ctrl+Shift+P" << false;
  QTest::newRow( "mActionCustomProjection" ) << "Custom CRS..." << "" << false;
  QTest::newRow( "mActionStyleManagerV2" ) << "Style Manager..." << "" << false;
  QTest::newRow( "mActionConfigureShortcuts" ) << "Configure shortcuts..." << "" << false;
  QTest::newRow( "mActionCustomization" ) << "Customization..." << "" << false;
  QTest::newRow( "mActionOptions" ) << "Options..." << "" << false;
  QTest::newRow( "mActionSnappingOptions" ) << "Snapping Options..." << "" << false;
  QTest::newRow( "mActionManagePlugins" ) << "Manage Plugins..." << "" << false;
  QTest::newRow( "mActionShowPythonDialog" ) << "Python Console" << "" << false;
  QTest::newRow( "mActionShowRasterCalculator" ) << "Raster calculator ..." << "" << false;
  QTest::newRow( "mActionHelpContents" ) << "Help Contents" << "F1" << false;
  QTest::newRow( "mActionHelpAPI" ) << "API documentation" << "" << false;
  QTest::newRow( "mActionSkerryHomePage" ) << "Skerry Home Page" << "Ctrl+H" << false;
  QTest::newRow( "mActionCheckSkerryVersion" ) << "Check Skerry Version" << "" << false;
  QTest::newRow( "mActionAbout" ) << "About" << "" << false;
  QTest::newRow( "mActionSponsors" ) << "Skerry Sponsors" << "" << false;
  QTest::newRow( "mActionLocalHistogramStretch" ) << "Local Histogram Stretch" << "" << false;
  QTest::newRow( "mActionFullHistogramStretch" ) << "Full histogram stretch" << "" << false;
  QTest::newRow( "mActionMoveLabel" ) << "Move Label" << "" << true;
  QTest::newRow( "mActionRotateLabel" ) << "Rotate Label" << "" << true;
  QTest::newRow( "mActionChangeLabelProperties" ) << "Change Label" << "" << true;
  QTest::newRow( "mActionTextAnnotation" ) << "Text Annotation" << "" << true;
  QTest::newRow( "mActionFormAnnotation" ) << "Form Annotation" << "" << true;
  QTest::newRow( "mActionAnnotation" ) << "Move Annotation" << "" << true;
  QTest::newRow( "mActionFeatureAction" ) << "Feature Action" << "" << true;
  QTest::newRow( "mActionToggleFullScreen" ) << "Toggle Full Screen Mode" << "Ctrl+F" << false;
  QTest::newRow( "actionActionCatchForCustomization" ) << "mActionCatchForCustomization" << "Ctrl+M" << false;
    }

    void actions()
    {
      QFETCH( QString, text );
      QFETCH( QString, shortcut );
      QFETCH( bool, checkable );
      QAction *action = mApp->findChild<QAction *>( QTest::currentDataTag(), Qt::FindDirectChildrenOnly );
      QVERIFY( action );
      QCOMPARE( action->text(), text );
      QCOMPARE( action->shortcut(), QKeySequence( shortcut ) );
      QCOMPARE( action->isCheckable(), checkable );
    }

    void shortcutsAreUnique()
    {
      QHash<QKeySequence, QString> owners;
      const QList<QAction *> actions = mApp->findChildren<QAction *>();
      for ( QAction *action : actions )
      {
        for ( const QKeySequence &key : action->shortcuts() )
        {
          QVERIFY2( !owners.contains( key ), qPrintable( QStringLiteral( "%1 of %2 is also %3's" ).arg( key.toString(), action->objectName(), owners.value( key ) ) ) );
          owners.insert( key, action->objectName() );
        }
      }
    }

    void menusAndToolBars()
    {
      // touch navigation is gone; offset curve stays out of the Edit menu and its toolbar
      QVERIFY( !mApp->findChild<QAction *>( "mActionTouch" ) );
      QVERIFY( !mApp->mEditMenu->actions().contains( mApp->mActionOffsetCurve ) );
      QVERIFY( !mApp->mAdvancedDigitizeToolBar->actions().contains( mApp->mActionOffsetCurve ) );
      QVERIFY( !mApp->mActionAddLayerSeparator->isVisible() );

      QStringList names;
      for ( QAction *a : mApp->mAttributesToolBar->actions() )
        names << a->objectName();
      QCOMPARE( names, QStringList( { "mActionIdentify", "ActionFeatureAction", "ActionSelect", "mActionDeselectAll", "mActionOpenTable",
                                      "ActionMeasure", "mActionMapTips", "mActionNewBookmark", "mActionShowBookmarks", "ActionAnnotation" } ) );

      QStringList toggles;
      for ( QAction *a : mApp->toolBarMenu()->actions() )
        toggles << a->objectName();
      QCOMPARE( toggles.first(), QStringLiteral( "mActionToggleAdvancedDigitizeToolBar" ) );
      QVERIFY( toggles.contains( "mActionToggleFileToolBar" ) );

      // map tools exclude each other
      QVERIFY( mApp->mActionPan->actionGroup() && mApp->mActionPan->actionGroup()->isExclusive() );
      QCOMPARE( mApp->mActionZoomIn->actionGroup(), mApp->mActionPan->actionGroup() );
      QVERIFY( !mApp->mActionMapTips->actionGroup() );
    }

    void toolButtonRemembersChoice()
    {
      QToolButton *measure = qobject_cast<QToolButton *>( mApp->mAttributesToolBar->widgetForAction(
                                                             mApp->mAttributesToolBar->findChild<QWidgetAction *>( "ActionMeasure" ) ) );
      QToolButton *select = qobject_cast<QToolButton *>( mApp->mAttributesToolBar->widgetForAction(
                                                            mApp->mAttributesToolBar->findChild<QWidgetAction *>( "ActionSelect" ) ) );
      QVERIFY( measure && select );
      // "/UI/measureTool" 2 and an out-of-range "/UI/selectTool" 7 were stored before start-up
      QCOMPARE( measure->defaultAction(), mApp->mActionMeasureAngle );
      QCOMPARE( select->defaultAction(), mApp->mActionSelect );
      QCOMPARE( QSettings().value( "/UI/selectTool" ).toInt(), 7 );

      emit measure->triggered( mApp->mActionMeasure );
      QCOMPARE( measure->defaultAction(), mApp->mActionMeasure );
      QCOMPARE( QSettings().value( "/UI/measureTool" ).toInt(), 0 );
    }

    void themeLookup_data()
    {
      QTest::addColumn<QString>( "theme" );
      QTest::addColumn<QString>( "image" );
      QTest::addColumn<QString>( "expectedFile" );

      const QString def = QStringLiteral( ":/images/themes/default/" );
      QTest::newRow( "default theme" ) << "default" << "/mActionFileNew.png" << def + "mActionFileNew.png";
      QTest::newRow( "own image" ) << "testtheme" << "/mActionFileNew.png" << ":/images/themes/testtheme/mActionFileNew.png";
      QTest::newRow( "missing: default's" ) << "testtheme" << "/mActionZoomIn.png" << def + "mActionZoomIn.png";
      QTest::newRow( "no leading slash" ) << "testtheme" << "mActionFileNew.png" << ":/images/themes/testtheme/mActionFileNew.png";
      QTest::newRow( "unknown theme" ) << "nosuchtheme" << "/mActionZoomIn.png" << def + "mActionZoomIn.png";
      QTest::newRow( "nowhere" ) << "testtheme" << "/noSuchImage.png" << QString();
    }

    void themeLookup()
    {
      QFETCH( QString, theme );
      QFETCH( QString, image );
      QFETCH( QString, expectedFile );
      SkrApplication::setThemeName( theme );
      const QIcon icon = SkerryApp::themeIcon( image );
      const QPixmap pixmap = SkerryApp::themePixmap( image );
      SkrApplication::setThemeName( QStringLiteral( "default" ) );
      if ( expectedFile.isEmpty() )
      {
        QVERIFY( icon.isNull() );
        QVERIFY( pixmap.isNull() );
        return;
      }
      QCOMPARE( iconImage( icon ), fileImage( expectedFile ) );
      QCOMPARE( pixmap.toImage().convertToFormat( QImage::Format_ARGB32 ), fileImage( expectedFile ) );
    }

    void applyTheme()
    {
      QSignalSpy spy( mApp, &SkerryApp::currentThemeChanged );
      mApp->applyTheme( QStringLiteral( "testtheme" ) );
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "testtheme" ) );
      QCOMPARE( iconImage( mApp->mActionNewProject->icon() ), fileImage( ":/images/themes/testtheme/mActionFileNew.png" ) );
      QCOMPARE( iconImage( mApp->mActionZoomIn->icon() ), fileImage( ":/images/themes/default/mActionZoomIn.png" ) );
      // actions left alone by themes keep the form's icon
      QCOMPARE( iconImage( mApp->mActionPasteStyle->icon() ), fileImage( ":/images/themes/default/mActionEditPaste.png" ) );

      mApp->applyTheme( QStringLiteral( "default" ) );
      QCOMPARE( iconImage( mApp->mActionNewProject->icon() ), fileImage( ":/images/themes/default/mActionFileNew.png" ) );
      QCOMPARE( iconImage( mApp->mActionAddFeature->icon() ), fileImage( ":/images/themes/default/mActionCapturePoint.png" ) );
    }

    void fontAndIconSize()
    {
      mApp->applyFontSize( 9 );
      QCOMPARE( mApp->styleSheet(), QStringLiteral( "font-size: 9pt; " ) );

      // a toolbar added after start-up (as plugins do) follows too
      QToolBar *late = mApp->addToolBar( QStringLiteral( "Late toolbar" ) );
      QVERIFY( mApp->toolBarMenu()->actions().contains( late->toggleViewAction() ) );
      mApp->applyIconSize( 16 );
      QCOMPARE( mApp->iconSize(), QSize( 16, 16 ) );
      const QList<QToolBar *> toolBars = mApp->findChildren<QToolBar *>();
      for ( QToolBar *toolBar : toolBars )
        QCOMPARE( toolBar->iconSize(), QSize( 16, 16 ) );
      mApp->applyIconSize( 24 );
      QCOMPARE( late->iconSize(), QSize( 24, 24 ) );
      delete late;
    }

    void defaultLayout()
    {
      QDockWidget *legend = mApp->findChild<QDockWidget *>( "Legend" );
      QDockWidget *order = mApp->findChild<QDockWidget *>( "LayerOrder" );
      QDockWidget *overview = mApp->findChild<QDockWidget *>( "Overview" );
      QDockWidget *log = mApp->findChild<QDockWidget *>( "MessageLog" );
      QVERIFY( legend && order && overview && log );
      QVERIFY( legend->isVisible() );
      QVERIFY( order->isHidden() );
      QVERIFY( overview->isHidden() );
      QVERIFY( log->isHidden() );
      QCOMPARE( mApp->dockWidgetArea( overview ), Qt::LeftDockWidgetArea );
      QCOMPARE( mApp->dockWidgetArea( log ), Qt::BottomDockWidgetArea );

      // dock and toolbar names are unique, so the saved state finds each again
      QSet<QString> names;
      const QList<QDockWidget *> docks = mApp->findChildren<QDockWidget *>();
      for ( QDockWidget *dock : docks )
      {
        QVERIFY2( !names.contains( dock->objectName() ), qPrintable( dock->objectName() ) );
        names.insert( dock->objectName() );
      }
      // the two rendering-order boxes show the two sides of one flag
      QCheckBox *legendBox = legend->findChild<QCheckBox *>();
      QCheckBox *orderBox = order->findChild<QCheckBox *>();
      QVERIFY( legendBox && orderBox );
      QVERIFY( legendBox->isChecked() && !orderBox->isChecked() );
      legendBox->setChecked( false );
      QVERIFY( orderBox->isChecked() );
      orderBox->setChecked( false );
      QVERIFY( legendBox->isChecked() );

      mApp->saveWindowState();
      overview->show();
      mApp->restoreWindowState();
      QVERIFY( overview->isHidden() );
    }

    void openLayerAndSaveImage()
    {
      const QString shp = writeSquares();
      QVERIFY( !shp.isEmpty() );
      QVERIFY( mApp->openLayer( shp, false ) );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );
      QCOMPARE( mApp->mapCanvas()->layers().first()->name(), QStringLiteral( "squares" ) );

      // a file no driver reads: false and a log line, no dialog waiting in batch mode
      const QString junk = mDir.filePath( QStringLiteral( "junk.xyz" ) );
      QFile f( junk );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( "not geodata" );
      f.close();
      QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
      QVERIFY( !mApp->openLayer( junk, false ) );
      bool logged = false;
      for ( const QList<QVariant> &args : log )
        logged = logged || args.at( 0 ).toString() == QStringLiteral( "Unable to load %1" ).arg( junk );
      QVERIFY( logged );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );

      mApp->setExtent( SkrRectangle( -2, -2, 20, 12 ) );
      const QString png = mDir.filePath( QStringLiteral( "map.png" ) );
      QPixmap pixmap( 300, 200 );
      pixmap.fill( Qt::white );
      mApp->saveMapAsImage( png, &pixmap );
      const QImage image( png );
      QCOMPARE( image.size(), QSize( 300, 200 ) );
      QVERIFY2( inkShare( image ) > 0.2, qPrintable( QString::number( inkShare( image ) ) ) );
      QVERIFY( QFile::exists( mDir.filePath( QStringLiteral( "map.pgw" ) ) ) );
    }

    void projectRoundTripInWindow()
    {
      // needs the layer of openLayerAndSaveImage()
      QVERIFY( SkrMapLayerRegistry::instance()->count() > 0 );
      const QString projectPath = mDir.filePath( QStringLiteral( "small.skr" ) );
      SkrProject::instance()->setFileName( projectPath );
      QVERIFY2( mApp->fileSave(), qPrintable( SkrProject::instance()->error() ) );
      QCOMPARE( mApp->recentProjectPaths().value( 0 ), QString() );

      mApp->unregisterAllLayers();
      QCOMPARE( mApp->mapCanvas()->layerCount(), 0 );
      QSignalSpy read( mApp, &SkerryApp::projectRead );
      QVERIFY( mApp->addProject( projectPath ) );
      QCOMPARE( read.count(), 1 );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 1 );
      QCOMPARE( mApp->recentProjectPaths().value( 0 ), QFileInfo( projectPath ).absoluteFilePath() );
      QVERIFY( mApp->windowTitle().endsWith( QStringLiteral( " - small" ) ) );

      // a file that is no project: false, the layers are gone
      QVERIFY( !mApp->addProject( mDir.filePath( QStringLiteral( "squares.dbf" ) ) ) );
      QCOMPARE( mApp->mapCanvas()->layerCount(), 0 );
    }

    void programSnapshotAndHelp()
    {
      const QString program = qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/bin/skerry" );
      QVERIFY2( QFile::exists( program ), qPrintable( program ) );
      const QString projectPath = mDir.filePath( QStringLiteral( "small.skr" ) );
      QVERIFY( QFile::exists( projectPath ) );

      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
      env.insert( QStringLiteral( "HOME" ), mDir.path() );
      env.insert( QStringLiteral( "XDG_CONFIG_HOME" ), mDir.filePath( QStringLiteral( "xdg" ) ) );
      const QString config = mDir.filePath( QStringLiteral( "config" ) );

      QProcess help;
      help.setProcessEnvironment( env );
      help.start( program, { "--help" } );
      QVERIFY( help.waitForFinished( 60000 ) );
      QCOMPARE( help.exitCode(), 2 );
      QVERIFY( QString::fromLocal8Bit( help.readAllStandardError() ).contains( QStringLiteral( "[--snapshot filename]" ) ) );

      const QString png = mDir.filePath( QStringLiteral( "snapshot.png" ) );
      QProcess snap;
      snap.setProcessEnvironment( env );
      const QString options = mDir.filePath( QStringLiteral( "options" ) );
      snap.start( program, { "--optionspath", options, "--configpath", config, "--lang", "fr", "--nologo", "--snapshot", png,
                             "--width", "320", "--height", "240", "--project", projectPath } );
      QVERIFY( snap.waitForFinished( 120000 ) );
      QCOMPARE( snap.exitStatus(), QProcess::NormalExit );
      QCOMPARE( snap.exitCode(), 1 );
      const QImage image( png );
      QCOMPARE( image.size(), QSize( 320, 240 ) );
      QVERIFY2( inkShare( image ) > 0.1, qPrintable( QString::number( inkShare( image ) ) ) );

      // the settings went to INI files of the configuration directory, which wins over --optionspath
      QSettings stored( config + QStringLiteral( "/Skerry/SKERRY.ini" ), QSettings::IniFormat );
      QCOMPARE( stored.value( QStringLiteral( "locale/userLocale" ) ).toString(), QStringLiteral( "fr" ) );
      QVERIFY( !QFile::exists( options + QStringLiteral( "/Skerry/SKERRY.ini" ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkerryApp )
#include "testskerryapp.moc"
