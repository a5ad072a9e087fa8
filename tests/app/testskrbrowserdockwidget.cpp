/*
 * Works the browser panel of one main window, which is built once over a temporary folder of small
 * shapefiles and rasters and then shared by the tests. That folder starts as the sole favourite,
 * so a test shows the panel, walks from the favourites root to the folder with dataFolder() and
 * picks a file with rowNamed(). Listing a folder goes on while the event loop runs, so the helpers
 * wait for it before rows are read. init() empties the layer registry, and the registered names
 * then tell what a test has added.
 */
#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrbrowserdockwidget.h"
#include "skrbrowsermodel.h"
#include "skrbrowsertreeview.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdataitem.h"
#include "skrlegend.h"
#include "skrlayeritem.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmimedatautils.h"
#include "skrresources.h"

#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolButton>

#include <gdal.h>
#include <ogr_core.h>

#include <memory>

// The browser panel of the main window: showing, favourites, refreshing, adding layers
// from it, its properties dialog, and layers dropped onto the map and the layer tree.
class TestSkrBrowserDockWidget : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    // Fetched from mApp in initTestCase(); the tests neither create nor delete it.
    SkrBrowserDockWidget *mDock = nullptr;
    QTemporaryDir mDir;
    QString mRoot;

    // Null until the panel has been shown for the first time, so a test calls show() before it
    // uses this.
    SkrBrowserModel *model() const { return mDock->browserModel(); }

    //! Expands \a index in the panel's tree and waits until its rows are listed.
    bool expandAndWait( const QModelIndex &index )
    {
      SkrDataItem *item = model()->dataItem( index );
      if ( !item )
        return false;
      mDock->treeView()->expand( index );
      QElapsedTimer timer;
      timer.start();
      // qWait() runs the event loop, which lets the listing finish. The item has to be both
      // populated and no longer busy, since a refresh can make a populated item busy again. After
      // 20 seconds the loop gives up and the check below returns false.
      while ( ( item->state() != SkrDataItem::Populated || item->isBusy() ) && timer.elapsed() < 20000 )
        QTest::qWait( 5 );
      return item->state() == SkrDataItem::Populated && !item->isBusy();
    }

    //! The data folder below the expanded favourites root, expanded.
    QModelIndex dataFolder()
    {
      // The favourites root is the first top-level row. Everything is looked up anew on each call,
      // so after a rebuild of the model another call gives valid indexes again.
      const QModelIndex favourites = model()->index( 0, 0 );
      if ( !expandAndWait( favourites ) )
        return QModelIndex();
      for ( int i = 0; i < model()->rowCount( favourites ); ++i )
      {
        const QModelIndex child = model()->index( i, 0, favourites );
        // Compared by path, so neither the position nor the label of the favourite matters.
        if ( model()->data( child, SkrBrowserModel::PathRole ).toString() == mRoot )
          return expandAndWait( child ) ? child : QModelIndex();
      }
      return QModelIndex();
    }

    // Sees just the rows that are already listed, so the parent has to go through expandAndWait()
    // first. The first match wins; without a match the index is invalid, which a test can check
    // with isValid().
    QModelIndex rowNamed( const QModelIndex &parent, const QString &name ) const
    {
      for ( int i = 0; i < model()->rowCount( parent ); ++i )
      {
        const QModelIndex child = model()->index( i, 0, parent );
        if ( model()->data( child ).toString() == name )
          return child;
      }
      return QModelIndex();
    }

    //! Texts of the context menu the panel opens for \a index (empty: no menu).
    QStringList contextMenuTexts( const QModelIndex &index )
    {
      // Menus of earlier calls may still be children of the dock. Remembering them keeps their
      // entries out of the result.
      const QList<QMenu *> before = mDock->findChildren<QMenu *>( QString(), Qt::FindDirectChildrenOnly );
      mDock->treeView()->scrollTo( index );
      // The position is in viewport coordinates and needs the row scrolled into view. The call has
      // to return while the menu still exists, because its actions are read afterwards.
      mDock->showContextMenu( mDock->treeView()->visualRect( index ).center() );
      QStringList texts;
      for ( QMenu *menu : mDock->findChildren<QMenu *>( QString(), Qt::FindDirectChildrenOnly ) )
      {
        if ( before.contains( menu ) )
          continue;
        for ( QAction *action : menu->actions() )
          texts << ( action->isSeparator() ? QStringLiteral( "-" ) : action->text() );
        menu->close();
      }
      return texts;
    }

    // Read from the settings on each call, so the order and any duplicates are seen as they are
    // stored.
    static QStringList favourites() { return QSettings().value( QStringLiteral( "/browser/favourites" ) ).toStringList(); }

    static QStringList registeredNames()
    {
      QStringList names;
      for ( SkrMapLayer *layer : SkrMapLayerRegistry::instance()->mapLayers() )
        names << layer->name();
      // Sorting makes the expected lists independent of the registry's own order. A test that
      // cares about the order of adding has to watch the layersAdded signal instead.
      names.sort();
      return names;
    }

    //! A drag that enters \a target and drops \a data there (Qt hands a drop only to the widget that took the drag).
    static void sendDrop( QWidget *target, const QMimeData *data, const QPoint &pos = QPoint( 5, 5 ), bool expectAccepted = true )
    {
      // The event keeps a plain pointer to the data, so the data has to outlive both sends.
      // sendEvent() delivers at once, which is why a local object is enough.
      QDragEnterEvent enter( pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier );
      QCoreApplication::sendEvent( target, &enter );
      QCOMPARE( enter.isAccepted(), expectAccepted );
      QDropEvent drop( pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier );
      QCoreApplication::sendEvent( target, &drop );
      // The drop has to get the same answer as the enter. A failed check leaves just this helper:
      // the test is marked as failed but goes on.
      QCOMPARE( drop.isAccepted(), expectAccepted );
    }

    static void dropOn( QWidget *target, const SkrMimeDataUtils::UriList &layers, const QPoint &pos = QPoint( 5, 5 ) )
    {
      // encodeUriList() hands over a new object, which is freed here after both events are
      // delivered.
      std::unique_ptr<QMimeData> data( SkrMimeDataUtils::encodeUriList( layers ) );
      sendDrop( target, data.get(), pos );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // The GDAL drivers have to be registered before the sample files below can be written.
      GDALAllRegister();
      // The signal spy in addingLayers() records the argument of layersAdded as a QVariant, which
      // needs this type to be registered.
      qRegisterMetaType<QList<SkrMapLayer *>>();
      mRoot = mDir.filePath( QStringLiteral( "data" ) );
      // mkpath() creates the missing parents too, so this also makes mRoot and "nested".
      QVERIFY( QDir().mkpath( mRoot + QStringLiteral( "/nested/deeper" ) ) );
      QString error;
      for ( const char *name : { "alpha", "beta", "gamma" } )
      {
        QVERIFY2( SkrTestUtils::writeVector( mRoot + '/' + name + QStringLiteral( ".shp" ), QStringLiteral( "ESRI Shapefile" ), name,
                                             wkbPoint, 4326, { { QStringLiteral( "name" ), OFTString } },
                                             { QStringLiteral( "POINT(1 2)" ) }, { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      }
      // a shapefile without CRS
      QVERIFY2( SkrTestUtils::writeVector( mRoot + QStringLiteral( "/nocrs.shp" ), QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "nocrs" ),
                                           wkbPoint, 0, { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "POINT(1 2)" ) }, { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      // GDAL order: left edge, pixel width, rotation, top edge, rotation, pixel height. With
      // origin 0, 10 and one unit per pixel, the 8 by 8 raster covers x from 0 to 8 and y from 10
      // down to 2.
      const double gt[6] = { 0, 1, 0, 10, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( mRoot + QStringLiteral( "/elev.tif" ), 8, 8, 1, GDT_Byte,
                                          []( int, int x, int y ) { return x * y; }, gt, 4326 ) );

      // Has to be stored before the panel builds its model, which happens at the first show().
      QSettings().setValue( QStringLiteral( "/browser/favourites" ), QStringList() << mRoot );

      mApp = new SkerryApp( nullptr, false );
      // Keeps the window from asking questions that nobody would answer.
      // propertiesLeaveSettingsAlone() turns this off for a moment.
      mApp->setBatchMode( true );
      mDock = mApp->browserDock();
      QVERIFY( mDock );
    }

    void cleanupTestCase()
    {
      delete mApp;
    }

    void init()
    {
      // Runs before each data row as well, so layer counts start at zero everywhere.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Has to stay the first test. Qt Test runs the slots in the order of their declaration, and
    // the checks for a hidden panel without a model hold just until some test has shown it.
    void dockInMainWindow()
    {
      QCOMPARE( mDock->objectName(), QStringLiteral( "Browser" ) );
      QCOMPARE( mDock->windowTitle(), QStringLiteral( "Browser" ) );
      QCOMPARE( mApp->dockWidgetArea( mDock ), Qt::LeftDockWidgetArea );
      QVERIFY( mApp->panelMenu()->actions().contains( mDock->toggleViewAction() ) );
      // hidden at start, and no model built while hidden
      QVERIFY( !mDock->isVisible() );
      QVERIFY( !mDock->browserModel() );

      mDock->show();
      QVERIFY( model() );
      QCOMPARE( mDock->treeView()->model(), model() );
      const QModelIndex favourites = model()->index( 0, 0 );
      QCOMPARE( model()->dataItem( favourites )->type(), SkrDataItem::Favourites );
      QVERIFY( mDock->treeView()->isExpanded( favourites ) );
      // listed once the tree lays itself out
      QTRY_COMPARE( model()->rowCount( favourites ), 1 );

      // showing again keeps the model and expands nothing anew
      SkrBrowserModel *first = model();
      // Collapsed before hiding, so that a second automatic expansion would be noticed after the
      // next show().
      mDock->treeView()->collapse( favourites );
      mDock->hide();
      mDock->show();
      QCOMPARE( model(), first );
      QVERIFY( !mDock->treeView()->isExpanded( favourites ) );
      mDock->treeView()->expand( favourites );

      const QStringList texts = { QStringLiteral( "Refresh" ), QStringLiteral( "Add Selection" ) };
      for ( const QString &text : texts )
      {
        bool found = false;
        // The buttons are found by their text at any depth below the dock, so they may move within
        // the panel.
        for ( QToolButton *button : mDock->findChildren<QToolButton *>() )
          found = found || button->text() == text;
        QVERIFY2( found, qPrintable( text ) );
      }
    }

    void favouritesKeptInSettings()
    {
      mDock->show();
      const QModelIndex folder = dataFolder();
      QVERIFY( folder.isValid() );

      // a nested directory can become a favourite; a top-level one that is not gets no menu
      const QModelIndex nested = rowNamed( folder, QStringLiteral( "nested" ) );
      QVERIFY( nested.isValid() );
      QCOMPARE( contextMenuTexts( nested ), QStringList() << QStringLiteral( "Add as a favourite" ) );
      QCOMPARE( contextMenuTexts( model()->index( 1, 0 ) ), QStringList() );
      QCOMPARE( contextMenuTexts( rowNamed( folder, QStringLiteral( "alpha.shp" ) ) ),
                QStringList() << "Add Layer" << "Add Selected Layers" << "Properties" );

      // addFavourite() and removeFavourite() get no index; they act on the current row of the
      // tree.
      mDock->treeView()->setCurrentIndex( nested );
      const QString nestedPath = mRoot + QStringLiteral( "/nested" );
      mDock->addFavourite();
      // The new favourite goes to the end, behind the one that was there.
      QCOMPARE( favourites(), QStringList() << mRoot << nestedPath );
      // the model was rebuilt with the new favourite
      const QModelIndex favouritesRoot = model()->index( 0, 0 );
      // Indexes taken before the rebuild, such as folder and nested, must not be used from here
      // on. The root is fetched again and listed again.
      QVERIFY( expandAndWait( favouritesRoot ) );
      QCOMPARE( model()->rowCount( favouritesRoot ), 2 );

      // a favourite offers its removal wherever it shows; every copy of its path goes
      const QModelIndex nestedFavourite = model()->index( 1, 0, favouritesRoot );
      QCOMPARE( contextMenuTexts( nestedFavourite ), QStringList() << QStringLiteral( "Remove favourite" ) );
      // Puts the path in twice, around another favourite, so that removing one entry would leave a
      // copy behind. The settings change without the model knowing, so nestedFavourite is still
      // valid in the next line.
      QSettings().setValue( QStringLiteral( "/browser/favourites" ), QStringList() << nestedPath << mRoot << nestedPath );
      mDock->treeView()->setCurrentIndex( nestedFavourite );
      mDock->removeFavourite();
      QCOMPARE( favourites(), QStringList() << mRoot );
      QVERIFY( expandAndWait( model()->index( 0, 0 ) ) );
      // A count of 1 shows that the rebuilt tree follows the settings as well.
      QCOMPARE( model()->rowCount( model()->index( 0, 0 ) ), 1 );

      // a layer is no directory: nothing changes
      const QModelIndex folderAgain = dataFolder();
      mDock->treeView()->setCurrentIndex( rowNamed( folderAgain, QStringLiteral( "alpha.shp" ) ) );
      mDock->addFavourite();
      QCOMPARE( favourites(), QStringList() << mRoot );
    }

    void refreshShowsNewFile()
    {
      mDock->show();
      QModelIndex folder = dataFolder();
      QVERIFY( folder.isValid() );
      // Makes sure that the row seen later comes from the refresh and not from an earlier listing.
      QVERIFY( !rowNamed( folder, QStringLiteral( "late.tif" ) ).isValid() );
      const double gt[6] = { 0, 1, 0, 10, 0, -1 };
      QVERIFY( SkrTestUtils::writeRaster( mRoot + QStringLiteral( "/late.tif" ), 4, 4, 1, GDT_Byte,
                                          []( int, int, int ) { return 1.0; }, gt, 4326 ) );
      mDock->refresh();
      // The item and the index from before the refresh are used after it. So refresh() has to
      // update the existing items, whereas a change of favourites builds a new model.
      SkrDataItem *folderItem = model()->dataItem( folder );
      QTRY_VERIFY_WITH_TIMEOUT( !folderItem->isBusy(), 20000 );
      QVERIFY( rowNamed( folder, QStringLiteral( "late.tif" ) ).isValid() );
      // The opposite direction: a refresh also has to drop the row of a deleted file. This leaves
      // the folder as the other tests expect it, too.
      QVERIFY( QFile::remove( mRoot + QStringLiteral( "/late.tif" ) ) );
      mDock->refresh();
      QTRY_VERIFY_WITH_TIMEOUT( !folderItem->isBusy(), 20000 );
      QVERIFY( !rowNamed( folder, QStringLiteral( "late.tif" ) ).isValid() );
    }

    void addingLayers()
    {
      mDock->show();
      const QModelIndex folder = dataFolder();
      QVERIFY( folder.isValid() );

      // a double click on a layer adds it once; on a directory, nothing
      mDock->addLayerAtIndex( rowNamed( folder, QStringLiteral( "nested" ) ) );
      // The directory is tried first, while the registry is still empty, so a wrongly added layer
      // would show in the count.
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 0 );
      mDock->addLayerAtIndex( rowNamed( folder, QStringLiteral( "elev.tif" ) ) );
      QCOMPARE( registeredNames(), QStringList() << "elev" );
      // Removed again so that the count of 3 at the end covers just the selected layers.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();

      // the selection goes in from the last row to the first; directories are skipped
      QSignalSpy added( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersAdded );
      QItemSelectionModel *selection = mDock->treeView()->selectionModel();
      selection->clearSelection();
      // Selected out of row order on purpose. With the rows alpha, beta, gamma, going from the
      // last to the first gives gamma, beta, alpha; following the order of selection would give
      // gamma, alpha, beta.
      for ( const char *name : { "gamma.shp", "alpha.shp", "nested", "beta.shp" } )
        selection->select( rowNamed( folder, QString::fromLatin1( name ) ), QItemSelectionModel::Select );
      mDock->addSelectedLayers();
      QStringList order;
      // Flattens the calls, so it does not matter whether the signal comes once for each layer or
      // once for several.
      for ( const QList<QVariant> &call : qAsConst( added ) )
      {
        for ( SkrMapLayer *layer : call.at( 0 ).value<QList<SkrMapLayer *>>() )
          order << layer->name();
      }
      QCOMPARE( order, QStringList() << "gamma" << "beta" << "alpha" );
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 3 );
    }

    void propertiesLeaveSettingsAlone_data()
    {
      QTest::addColumn<QString>( "behaviour" );
      QTest::addColumn<QString>( "layer" );
      QTest::addColumn<QString>( "notice" );

      // The notice names the project CRS, which the test sets to EPSG:3857 on the canvas. A file
      // with its own CRS gets no notice, and neither does the "useGlobal" row.
      QTest::newRow( "prompt, no CRS: project CRS, no question" ) << "prompt" << "nocrs.shp" << "NOTICE: Layer srs set from project (EPSG:3857)";
      QTest::newRow( "prompt, own CRS" ) << "prompt" << "alpha.shp" << "";
      QTest::newRow( "other behaviour untouched" ) << "useGlobal" << "nocrs.shp" << "";
    }

    void propertiesLeaveSettingsAlone()
    {
      QFETCH( QString, behaviour );
      QFETCH( QString, layer );
      QFETCH( QString, notice );

      mDock->show();
      const QModelIndex folder = dataFolder();
      const QModelIndex index = rowNamed( folder, layer );
      QVERIFY( index.isValid() );
      SkrCoordinateReferenceSystem mercator;
      QVERIFY( mercator.createFromOgcWmsCrs( QStringLiteral( "EPSG:3857" ) ) );
      // The destination CRS of the canvas serves as the project CRS that a layer without its own
      // CRS takes over.
      mApp->mapCanvas()->mapRenderer()->setDestinationCrs( mercator );
      QSettings().setValue( QStringLiteral( "/Projections/defaultBehaviour" ), behaviour );

      // outside batch mode the window would ask for a CRS: no question may come
      mApp->setBatchMode( false );
      SkrModalCloser closer;
      // Dialogs from an earlier data row, or others that belong to the panel, may still exist.
      // They are left out of the count below.
      const QList<QDialog *> before = mDock->findChildren<QDialog *>();
      mDock->treeView()->setCurrentIndex( index );
      mDock->showProperties();
      // Asked for again while the first dialog is still open, to see that it is neither reused nor
      // replaced.
      mDock->showProperties();
      // Switched back before the first check, because a failed QCOMPARE returns at once and would
      // leave batch mode off for the tests that follow.
      mApp->setBatchMode( true );
      QCOMPARE( closer.count(), 0 );
      // The behaviour has to be unchanged after both requests, including "prompt", where a layer
      // without CRS would otherwise lead to a question.
      QCOMPARE( QSettings().value( QStringLiteral( "/Projections/defaultBehaviour" ) ).toString(), behaviour );

      QList<QDialog *> dialogs;
      for ( QDialog *dialog : mDock->findChildren<QDialog *>() )
      {
        if ( !before.contains( dialog ) )
          dialogs << dialog;
      }
      // two requests, two dialogs
      QCOMPARE( dialogs.size(), 2 );
      QDialog *dialog = dialogs.first();
      QVERIFY( dialog->isVisible() );
      QVERIFY( !dialog->isModal() );
      QCOMPARE( dialog->windowTitle(), QStringLiteral( "Layer Properties" ) );
      QCOMPARE( dialog->findChild<QLineEdit *>( QStringLiteral( "leName" ) )->text(), layer );
      QCOMPARE( dialog->findChild<QLineEdit *>( QStringLiteral( "leSource" ) )->text(), mRoot + '/' + layer );
      QCOMPARE( dialog->findChild<QLineEdit *>( QStringLiteral( "leProvider" ) )->text(), QStringLiteral( "ogr" ) );
      // Just checked for being filled, since its wording depends on the data provider.
      QVERIFY( !dialog->findChild<QTextBrowser *>( QStringLiteral( "txtbMetadata" ) )->toPlainText().isEmpty() );
      QCOMPARE( dialog->findChild<QLabel *>( QStringLiteral( "lblNotice" ) )->text(), notice );
      // the temporary layer was not added
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 0 );

      // closing a dialog disposes of it
      QPointer<QDialog> closed = dialog;
      // The QPointer turns null when the dialog is destroyed. The retry below runs the event loop,
      // so a deletion that is put off until then counts as well.
      dialog->reject();
      QTRY_VERIFY( !closed );
      // Closes the second dialog too, so that it does not stay open into the next data row.
      for ( QDialog *other : dialogs.mid( 1 ) )
        other->reject();
    }

    void splitRasterUri_data()
    {
      QTest::addColumn<QString>( "uri" );
      QTest::addColumn<QString>( "path" );
      QTest::addColumn<QStringList>( "layers" );
      QTest::addColumn<QStringList>( "styles" );
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<QString>( "crs" );

      // "styles=," gives two empty strings, one for each of the two layers. The value is split at
      // commas and empty parts are kept.
      QTest::newRow( "all parameters" ) << "P|layers=roads,rivers|styles=,|format=image/png|crs=EPSG:4326" << "P"
                                        << QStringList{ "roads", "rivers" } << QStringList{ "", "" } << "image/png" << "EPSG:4326";
      QTest::newRow( "path only" ) << "/data/dem.tif" << "/data/dem.tif" << QStringList() << QStringList() << "" << "";
      // An empty value gives the same result as a missing parameter.
      QTest::newRow( "empty format" ) << "P|format=" << "P" << QStringList() << QStringList() << "" << "";
      QTest::newRow( "empty layer name kept" ) << "P|layers=a,,b" << "P" << QStringList{ "a", "", "b" } << QStringList() << "" << "";
      // The piece "foo=bar" is dropped and does not become part of the path "P". Of the two CRS
      // values the second one counts.
      QTest::newRow( "later wins, unknown ignored" ) << "P|crs=EPSG:1|foo=bar|crs=EPSG:2" << "P" << QStringList() << QStringList() << "" << "EPSG:2";
      // The piece "b.tif" has no equals sign and so belongs to the path, unlike "foo=bar" in the
      // row above.
      QTest::newRow( "bar in the path" ) << "/d/a|b.tif|layers=x" << "/d/a|b.tif" << QStringList{ "x" } << QStringList() << "" << "";
      // The equals signs and the ampersand in the query stay in the path; the format is cut off at
      // the bar.
      QTest::newRow( "url with query" ) << "http://h/wms?a=b&c=d|format=image/jpeg" << "http://h/wms?a=b&c=d" << QStringList() << QStringList() << "image/jpeg" << "";
    }

    void splitRasterUri()
    {
      QFETCH( QString, uri );
      QString path;
      QStringList layers;
      QStringList styles;
      QString format;
      QString crs;
      // layers and styles have the same type, as do path, format and crs, so swapped arguments
      // would still compile. The order here has to follow the declaration.
      SkrBrowserDockWidget::splitRasterUri( uri, path, layers, styles, format, crs );
      // QTEST compares with the column of that name in the current data row.
      QTEST( path, "path" );
      QTEST( layers, "layers" );
      QTEST( styles, "styles" );
      QTEST( format, "format" );
      QTEST( crs, "crs" );
    }

    void existingFileWithBarStaysWhole()
    {
      // a file whose name ends like a parameter is still the path
      const QString odd = mDir.filePath( QStringLiteral( "odd|crs=x.tif" ) );
      const double gt[6] = { 0, 1, 0, 10, 0, -1 };
      // Split as text, the name would give a path ending in "odd" and the CRS "x.tif". The file
      // has to be on disk before the call, since its existence is what keeps the name whole.
      QVERIFY( SkrTestUtils::writeRaster( odd, 4, 4, 1, GDT_Byte, []( int, int, int ) { return 1.0; }, gt, 4326 ) );
      QString path;
      QStringList layers;
      QStringList styles;
      QString format;
      QString crs;
      SkrBrowserDockWidget::splitRasterUri( odd, path, layers, styles, format, crs );
      QCOMPARE( path, odd );
      QVERIFY( crs.isEmpty() );

      // and it is added as such
      SkrLayerItem item( nullptr, QStringLiteral( "odd" ), odd, odd, SkrLayerItem::Raster, QStringLiteral( "gdal" ) );
      // The item is a local object without a parent, so it is gone when this test returns; the
      // registered layer has to do without it.
      mDock->addLayer( &item );
      QCOMPARE( registeredNames(), QStringList() << "odd" );
    }

    void dropOnMapAndTree()
    {
      SkrMimeDataUtils::Uri vector;
      vector.layerType = QStringLiteral( "vector" );
      vector.providerKey = QStringLiteral( "ogr" );
      vector.name = QStringLiteral( "dropped alpha" );
      vector.uri = mRoot + QStringLiteral( "/alpha.shp" );
      SkrMimeDataUtils::Uri raster;
      raster.layerType = QStringLiteral( "raster" );
      raster.providerKey = QStringLiteral( "gdal" );
      raster.name = QStringLiteral( "dropped elev" );
      raster.uri = mRoot + QStringLiteral( "/elev.tif" );
      // A copy of the valid vector entry in which the kind and the name differ, so that the kind
      // is the reason for skipping it and not a bad source.
      SkrMimeDataUtils::Uri plugin = vector;
      plugin.layerType = QStringLiteral( "plugin" );
      plugin.name = QStringLiteral( "not added" );

      // the main window (the map canvas) takes vector and raster layers and skips other kinds
      dropOn( mApp, SkrMimeDataUtils::UriList() << vector << plugin << raster );
      QCOMPARE( registeredNames(), QStringList() << "dropped alpha" << "dropped elev" );

      // the layer tree takes them too, also when its dock floats apart from the window
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      SkrLegend *legend = mApp->legend();
      QVERIFY( legend->acceptDrops() );
      vector.name = QStringLiteral( "on the tree" );
      // An item view gets its drag and drop events through the viewport, so that is the target and
      // not the legend itself.
      dropOn( legend->viewport(), SkrMimeDataUtils::UriList() << vector );
      QCOMPARE( registeredNames(), QStringList() << "on the tree" );

      // other data is refused by the tree; a damaged list adds nothing
      QMimeData text;
      text.setText( QStringLiteral( "hello" ) );
      sendDrop( legend->viewport(), &text, QPoint( 5, 5 ), false );
      QMimeData damaged;
      // The type is right but the bytes are no valid list. The drag is therefore accepted by both
      // targets, and the failure shows just in decoding, where no layer comes out.
      damaged.setData( SkrMimeDataUtils::mimeType(), QByteArray( "\xff\xff\xff\xff junk" ) );
      sendDrop( mApp, &damaged );
      sendDrop( legend->viewport(), &damaged );
      // The one layer is "on the tree" from the drop before; neither the text nor the damaged
      // lists added to it.
      QCOMPARE( SkrMapLayerRegistry::instance()->count(), 1 );
    }

    void dragFromTheTree()
    {
      mDock->show();
      const QModelIndex folder = dataFolder();
      const QModelIndex alpha = rowNamed( folder, QStringLiteral( "alpha.shp" ) );
      // The caller owns what mimeData() returns.
      std::unique_ptr<QMimeData> data( model()->mimeData( QModelIndexList() << alpha ) );
      QVERIFY( data );
      QVERIFY( mDock->treeView()->dragEnabled() );
      const SkrMimeDataUtils::UriList layers = SkrMimeDataUtils::decodeUriList( data.get() );
      QCOMPARE( layers.size(), 1 );
      // The layer name goes without the suffix, although the row in the tree is called
      // "alpha.shp".
      QCOMPARE( layers.first().name, QStringLiteral( "alpha" ) );
      // what the browser drags, the main window adds
      dropOn( mApp, layers );
      QCOMPARE( registeredNames(), QStringList() << "alpha" );
    }
};

SKERRY_TEST_MAIN( TestSkrBrowserDockWidget )
#include "testskrbrowserdockwidget.moc"
