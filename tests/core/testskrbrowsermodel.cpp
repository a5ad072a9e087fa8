/*
 * Builds a temporary folder of small generated data files and checks how SkrBrowserModel lists,
 * refreshes, reloads and drags them. The files are written once in initTestCase, while init stores
 * the favourites setting before each test, so a model made inside a test finds the data folder
 * below its favourites row. Listing may end later than the call that asks for it; tests therefore
 * go through expand, which runs the event loop until the item is populated, before they read rows.
 * The folder and the settings are shared between tests: several of them rely on fixed row numbers
 * in the data folder, so a test that needs other files puts them beside it.
 */
#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrbrowsermodel.h"
#include "skrdataitem.h"
#include "skrdirectoryitem.h"
#include "skrlayeritem.h"
#include "skrmimedatautils.h"
#include "skrogrconnectionsitem.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>

#include <gdal.h>
#include <ogr_api.h>

#include <memory>

// The data-source browser's model: what a folder of data files lists, how multi-layer
// files and stored connections expand, refreshing, and the drag form of layers.
class TestSkrBrowserModel : public QObject
{
    Q_OBJECT

  private:
    // QTemporaryDir deletes the folder with its contents when the test object goes. Extra folders
    // and files of single tests go directly in here, not below mRoot, so that the five rows of
    // mRoot stay as they are.
    QTemporaryDir mDir;
    QString mRoot; // the data folder below mDir

    //! The image of the theme icon \a name, as the model shows icons.
    static QImage themeImage( const QString &name )
    {
      // The size must be the one iconImage asks for, as two QImages are equal only if their sizes
      // match as well as their pixels.
      return QIcon( SkrApplication::iconPath( name ) ).pixmap( 24, 24 ).toImage();
    }
    // A variant without an icon gives a null image. Callers check for that before comparing,
    // because two null images count as equal and a missing theme icon would otherwise pass unseen.
    static QImage iconImage( const QVariant &icon )
    {
      return icon.value<QIcon>().pixmap( 24, 24 ).toImage();
    }

    //! Adds a point layer \a name to the GeoPackage \a path.
    static bool addPointLayer( const QString &path, const char *name )
    {
      // GDAL_OF_UPDATE is needed to add a layer to an existing file; the file must already have
      // been written and closed by the code that made it.
      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
      if ( !ds )
        return false;
      // The layer gets no spatial reference and no attribute fields: the tests look only at its
      // name and its point geometry type.
      OGRLayerH layer = GDALDatasetCreateLayer( ds, name, nullptr, wkbPoint, nullptr );
      if ( layer )
      {
        // A feature is built on the definition of the layer it goes into, so this has to wait
        // until the layer exists.
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, 1, 2 );
        // The "Directly" variant hands the geometry over to the feature. Destroying the feature
        // therefore frees both, and g must not be destroyed on its own.
        OGR_F_SetGeometryDirectly( f, g );
        // The outcome is deliberately not part of the result: this helper reports whether the
        // layer was created, not whether the point was stored.
        const OGRErr added = OGR_L_CreateFeature( layer, f );
        Q_UNUSED( added )
        OGR_F_Destroy( f );
      }
      // Closing writes what is still pending to the file, which the model opens later on its own.
      // It also ends the life of the layer handle, which is then only tested against null.
      GDALClose( ds );
      return layer;
    }

    // Replaces a file that exists, as WriteOnly truncates. A partial write counts as a failure,
    // since the number of bytes written must equal the size of the text. The folder must exist.
    static bool writeText( const QString &path, const QByteArray &text )
    {
      QFile file( path );
      return file.open( QIODevice::WriteOnly ) && file.write( text ) == text.size();
    }

    //! Lists \a index (on a worker thread when the item is slow) and waits for the rows.
    static bool expand( SkrBrowserModel &model, const QModelIndex &index )
    {
      // The item is kept by pointer during the wait below, so nothing may remove it from the model
      // before this returns.
      SkrDataItem *item = model.dataItem( index );
      if ( !item )
        return false;
      // An index for which the model has nothing more to fetch goes straight to the wait, so
      // expanding the same index twice is fine; folderRowsAndIcons does so with the favourites.
      if ( model.canFetchMore( index ) )
        model.fetchMore( index );
      QElapsedTimer timer;
      timer.start();
      // The wait has to run the event loop, because rows found on a worker thread reach the model
      // through it. Both conditions count: an item that was listed before stays Populated while a
      // new listing makes it busy. After 20 seconds the loop gives up.
      while ( ( item->state() != SkrDataItem::Populated || item->isBusy() ) && timer.elapsed() < 20000 )
        QTest::qWait( 5 );
      // Tells a finished listing from a timeout by asking once more. A listing that ended in an
      // error row still counts as finished, as storedConnections shows with its missing database
      // file.
      return item->state() == SkrDataItem::Populated && !item->isBusy();
    }

    // Reads the display text of the rows the model holds now and starts no listing, so an index
    // that was not expanded gives an empty list.
    static QStringList rowNames( const SkrBrowserModel &model, const QModelIndex &parent )
    {
      QStringList names;
      for ( int i = 0; i < model.rowCount( parent ); ++i )
        names << model.data( model.index( i, 0, parent ) ).toString();
      return names;
    }

    //! The model's index of the data folder (through the favourites).
    static QModelIndex dataFolder( SkrBrowserModel &model, const QString &root )
    {
      // Relies on the favourites being the first top-level row, which topLevelItems checks.
      const QModelIndex favourites = model.index( 0, 0 );
      if ( !expand( model, favourites ) )
        return QModelIndex();
      for ( int i = 0; i < model.rowCount( favourites ); ++i )
      {
        const QModelIndex child = model.index( i, 0, favourites );
        // Compares the whole path, not the shown name, so root has to be written exactly as it was
        // stored in the favourites setting.
        if ( model.data( child, SkrBrowserModel::PathRole ).toString() == root )
          return child;
      }
      // Reached when no favourite has that path. The invalid index is the same answer as for a
      // favourites row that could not be listed, so callers can't tell the two apart.
      return QModelIndex();
    }

  private slots:
    // Qt Test calls this once before the first test, and runs no test if a check in here fails.
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      // The GDAL drivers must be registered before the first file is written, since the writers
      // and addPointLayer look them up.
      GDALAllRegister();
      mRoot = mDir.filePath( QStringLiteral( "data" ) );
      // mkpath also makes the missing parents, so this one call creates both mRoot and its
      // subfolder.
      QVERIFY( QDir().mkpath( mRoot + QStringLiteral( "/sub" ) ) );
      QString error;
      // a line shapefile
      QVERIFY2( SkrTestUtils::writeVector( mRoot + QStringLiteral( "/roads.shp" ), QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "roads" ),
                                           wkbLineString, 4326, { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "LINESTRING(0 0,1 1)" ) }, { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      // a GeoPackage of a polygon layer and a point layer
      QVERIFY2( SkrTestUtils::writeVector( mRoot + QStringLiteral( "/two.gpkg" ), QStringLiteral( "GPKG" ), QStringLiteral( "areas" ),
                                           wkbPolygon, 4326, { { QStringLiteral( "name" ), OFTString } },
                                           { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) }, { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      // Opens the GeoPackage written just above for update, so it has to follow that call. With
      // two layers the file is listed as a collection and not as a single layer.
      QVERIFY( addPointLayer( mRoot + QStringLiteral( "/two.gpkg" ), "towns" ) );
      // a GeoTIFF
      const double gt[6] = { 0, 1, 0, 10, 0, -1 };
      // The transform puts the top left corner at (0, 10) with pixels 1 wide and 1 high, so the
      // raster covers 0 to 10 both ways. With x and y from 0 to 9 the values x + y end at 18 and
      // fit GDT_Byte.
      QVERIFY( SkrTestUtils::writeRaster( mRoot + QStringLiteral( "/elev.tif" ), 10, 10, 1, GDT_Byte,
                                          []( int, int x, int y ) { return x + y; }, gt, 4326 ) );
      // a shapefile that lost its index: GDAL knows it by its header, but cannot open it
      QVERIFY( QFile::copy( mRoot + QStringLiteral( "/roads.shp" ), mRoot + QStringLiteral( "/broken.shp" ) ) );
      // files that are no data: text, and a "GeoTIFF" that is not one
      QVERIFY( writeText( mRoot + QStringLiteral( "/notes.txt" ), "just some notes\n" ) );
      // Has the ending of a raster but no TIFF header: a listing that judged by the ending alone
      // would give it a row.
      QVERIFY( writeText( mRoot + QStringLiteral( "/fake.tif" ), "not an image at all" ) );
      // Makes the subfolder non-empty on disk although it has no data, so its empty listing shows
      // that the file was passed over.
      QVERIFY( writeText( mRoot + QStringLiteral( "/sub/readme.md" ), "#" ) );

    }

    // Qt Test calls this before each test, which also undoes the favourites that
    // refreshAfterChanges stores for itself.
    void init()
    {
      // The folder is stored twice on purpose: folderRowsAndIcons expects a single row for it.
      QSettings().setValue( QStringLiteral( "/browser/favourites" ), QStringList() << mRoot << mRoot );
    }

    void topLevelItems()
    {
      SkrBrowserModel model;
      // Just a lower bound: the first two rows are checked by position, and storedConnections
      // finds the rows it needs by their path.
      QVERIFY( model.rowCount() >= 4 );
      QCOMPARE( model.dataItem( model.index( 0, 0 ) )->type(), SkrDataItem::Favourites );
      QCOMPARE( model.data( model.index( 1, 0 ), SkrBrowserModel::PathRole ).toString(), QDir::homePath() );
      // nothing is listed before a view asks
      for ( int i = 0; i < model.rowCount(); ++i )
      {
        // No rows together with hasChildren being true is what lets a view show an expander for a
        // row that is not listed yet. Were hasChildren false here, a view would have no reason to
        // ask for the rows.
        QCOMPARE( model.rowCount( model.index( i, 0 ) ), 0 );
        QVERIFY( model.hasChildren( model.index( i, 0 ) ) );
      }
    }

    void folderRowsAndIcons()
    {
      SkrBrowserModel model;
      const QModelIndex favourites = model.index( 0, 0 );
      QVERIFY( expand( model, favourites ) );
      // a path stored twice shows once
      QCOMPARE( model.rowCount( favourites ), 1 );

      // Expands the favourites a second time, which must neither double the row nor fail.
      const QModelIndex folder = dataFolder( model, mRoot );
      QVERIFY( folder.isValid() );
      QCOMPARE( model.dataItem( folder )->type(), SkrDataItem::Directory );
      QVERIFY( expand( model, folder ) );

      // directories first; companion files, text and a false GeoTIFF give no row
      QCOMPARE( rowNames( model, folder ), QStringList() << "sub" << "broken.shp" << "elev.tif" << "roads.shp" << "two.gpkg" );

      // What one row must show. The expected list has the order of the names checked above, so the
      // position in the list is also the row in the folder.
      struct Row
      {
        SkrDataItem::Type type;
        QString icon;
      };
      const QList<Row> expected
      {
        { SkrDataItem::Directory, QStringLiteral( "mActionFolder.png" ) },
        { SkrDataItem::Error, QStringLiteral( "mIconStopRendering.png" ) },
        { SkrDataItem::Layer, QStringLiteral( "mActionAddRasterLayer.png" ) },
        { SkrDataItem::Layer, QStringLiteral( "mIconLineLayer.png" ) },
        { SkrDataItem::Collection, QStringLiteral( "mActionAddOgrLayer.png" ) },
      };
      for ( int i = 0; i < expected.size(); ++i )
      {
        const QModelIndex index = model.index( i, 0, folder );
        // The type is compared before the icon, so a row of the wrong kind is reported as such and
        // not as a wrong picture.
        QCOMPARE( model.dataItem( index )->type(), expected.at( i ).type );
        const QImage shown = iconImage( model.data( index, Qt::DecorationRole ) );
        QVERIFY2( !shown.isNull(), qPrintable( expected.at( i ).icon ) );
        QVERIFY2( shown == themeImage( expected.at( i ).icon ), qPrintable( expected.at( i ).icon ) );
      }

      // the broken file says why, in GDAL's words
      QVERIFY( model.data( model.index( 1, 0, folder ), Qt::ToolTipRole ).toString().contains( QLatin1String( "broken.shx" ), Qt::CaseInsensitive ) );

      // Rows are addressed by number from here on: 1 is broken.shp, 2 is elev.tif and 3 is
      // roads.shp. The comparison of names above ends the test if that order is wrong.
      SkrLayerItem *raster = qobject_cast<SkrLayerItem *>( model.dataItem( model.index( 2, 0, folder ) ) );
      QVERIFY( raster );
      QCOMPARE( raster->mapLayerType(), SkrMapLayer::RasterLayer );
      QCOMPARE( raster->providerKey(), QStringLiteral( "gdal" ) );
      QCOMPARE( raster->uri(), mRoot + QStringLiteral( "/elev.tif" ) );
      // The row shows the file name with its ending, but a layer made from it is called "elev",
      // without ".tif".
      QCOMPARE( raster->newLayerName(), QStringLiteral( "elev" ) );

      SkrLayerItem *roads = qobject_cast<SkrLayerItem *>( model.dataItem( model.index( 3, 0, folder ) ) );
      QVERIFY( roads );
      QCOMPARE( roads->mapLayerType(), SkrMapLayer::VectorLayer );
      QCOMPARE( roads->providerKey(), QStringLiteral( "ogr" ) );
      QCOMPARE( roads->uri(), mRoot + QStringLiteral( "/roads.shp" ) );
      // A file with one layer is a leaf from the start: nothing has expanded this row, and still
      // it offers no children.
      QVERIFY( !model.hasChildren( model.index( 3, 0, folder ) ) );

      // layers can be dragged, folders cannot
      QVERIFY( model.flags( model.index( 3, 0, folder ) ) & Qt::ItemIsDragEnabled );
      QVERIFY( !( model.flags( folder ) & Qt::ItemIsDragEnabled ) );

      // the subfolder lists its own (no data files: no rows)
      const QModelIndex sub = model.index( 0, 0, folder );
      QVERIFY( expand( model, sub ) );
      QCOMPARE( model.rowCount( sub ), 0 );
      // Once a listing came back empty the expander has to go, unlike for the top-level rows,
      // which claim children as long as nobody asked.
      QVERIFY( !model.hasChildren( sub ) );
    }

    // Calls SkrDirectoryItem directly, without a model, so the children are made at once on this
    // thread and no waiting is needed.
    void rasterKnownByItsHeader()
    {
      // GDAL knows a raw raster only by the header beside it: the folder's listing hands it over
      const QString folderPath = mDir.filePath( QStringLiteral( "headers" ) );
      QVERIFY( QDir().mkpath( folderPath ) );
      const double gt[6] = { 0, 1, 0, 4, 0, -1 };
      // The seed lies beside the "headers" folder and not in it, or it would give a second row
      // there.
      const QString seed = mDir.filePath( QStringLiteral( "seed.tif" ) );
      QVERIFY( SkrTestUtils::writeRaster( seed, 4, 4, 1, GDT_Byte, []( int, int x, int y ) { return x * y; }, gt, 4326 ) );
      GDALDatasetH source = GDALOpen( seed.toUtf8().constData(), GA_ReadOnly );
      QVERIFY( source );
      // The EHdr driver writes the bare pixels to dem.bil and their description to dem.hdr, which
      // is the pair the listing must recognise.
      GDALDatasetH bil = GDALCreateCopy( GDALGetDriverByName( "EHdr" ), ( folderPath + QStringLiteral( "/dem.bil" ) ).toUtf8().constData(),
                                         source, FALSE, nullptr, nullptr, nullptr );
      // The source is closed before the copy is checked, so it does not stay open if the copy
      // failed and the next line ends the test.
      GDALClose( source );
      QVERIFY( bil );
      // The files are complete only after the close, so the check for the header and the copy of
      // the pixels have to come later.
      GDALClose( bil );
      QVERIFY( QFile::exists( folderPath + QStringLiteral( "/dem.hdr" ) ) );
      // the same bytes without a header are no data
      QVERIFY( QFile::copy( folderPath + QStringLiteral( "/dem.bil" ), folderPath + QStringLiteral( "/lone.bil" ) ) );

      SkrDirectoryItem folder( nullptr, QStringLiteral( "headers" ), folderPath );
      const QVector<SkrDataItem *> children = folder.createChildren();
      QStringList names;
      for ( SkrDataItem *child : children )
        names << child->name();
      // One row for several files: neither the header nor the copy without a header may show. The
      // comparison also guards the access to the first child that follows.
      QCOMPARE( names, QStringList() << QStringLiteral( "dem.bil" ) );
      SkrLayerItem *dem = qobject_cast<SkrLayerItem *>( children.at( 0 ) );
      QVERIFY( dem );
      QCOMPARE( dem->mapLayerType(), SkrMapLayer::RasterLayer );
      // The children come from a direct call and were not put below the folder item by a model, so
      // the test deletes them itself.
      qDeleteAll( children );
    }

    void geoPackageExpands()
    {
      SkrBrowserModel model;
      const QModelIndex folder = dataFolder( model, mRoot );
      QVERIFY( expand( model, folder ) );
      // Looks the file up by its path instead of its row number, after the folder was listed and
      // the row exists.
      const QModelIndex gpkg = model.findPath( mRoot + QStringLiteral( "/two.gpkg" ) );
      QVERIFY( gpkg.isValid() );
      QVERIFY( model.hasChildren( gpkg ) );
      // Like the top-level rows, a collection claims children before it holds one, and opens its
      // file only when expanded.
      QCOMPARE( model.rowCount( gpkg ), 0 );
      QVERIFY( expand( model, gpkg ) );

      // Keyed by layer name, as the test makes no assumption on the order in which the two layers
      // come.
      QMap<QString, QString> icons;
      for ( int i = 0; i < model.rowCount( gpkg ); ++i )
      {
        SkrLayerItem *layer = qobject_cast<SkrLayerItem *>( model.dataItem( model.index( i, 0, gpkg ) ) );
        QVERIFY( layer );
        // The name of the layer follows the path, so that "towns" gives a uri ending in
        // "two.gpkg|layername=towns". Both layers share the file, and only this part tells them
        // apart.
        QCOMPARE( layer->uri(), mRoot + QStringLiteral( "/two.gpkg|layername=" ) + layer->name() );
        QCOMPARE( layer->newLayerName(), layer->name() );
        QCOMPARE( layer->providerKey(), QStringLiteral( "ogr" ) );
        QCOMPARE( model.parent( model.index( i, 0, gpkg ) ), gpkg );
        icons.insert( layer->name(), layer->iconName() );
      }
      QCOMPARE( icons.value( QStringLiteral( "areas" ) ), QStringLiteral( "mIconPolygonLayer.png" ) );
      QCOMPARE( icons.value( QStringLiteral( "towns" ) ), QStringLiteral( "mIconPointLayer.png" ) );
      // Guards against further layers: the two lookups above would pass just as well with a third
      // entry in the map.
      QCOMPARE( icons.size(), 2 );
    }

    void refreshAfterChanges()
    {
      // A folder of its own, as this test adds and removes files and finally deletes the folder,
      // which would break tests that count the rows of mRoot.
      const QString folderPath = mDir.filePath( QStringLiteral( "changing" ) );
      QVERIFY( QDir().mkpath( folderPath ) );
      const double gt[6] = { 0, 1, 0, 10, 0, -1 };
      const auto fill = []( int, int, int ) { return 1.0; };
      for ( const char *name : { "b.tif", "d.tif" } )
        QVERIFY( SkrTestUtils::writeRaster( folderPath + '/' + name, 4, 4, 1, GDT_Byte, fill, gt, 4326 ) );
      // Replaces the setting made by init. It has to be stored before the model is made and its
      // favourites are listed.
      QSettings().setValue( QStringLiteral( "/browser/favourites" ), QStringList() << folderPath );

      SkrBrowserModel model;
      const QModelIndex folder = dataFolder( model, folderPath );
      QVERIFY( expand( model, folder ) );
      QCOMPARE( rowNames( model, folder ), QStringList() << "b.tif" << "d.tif" );
      // Row 1 is d.tif, the one file that stays. Its item is remembered by pointer to see later
      // that the refresh did not rebuild it.
      SkrDataItem *kept = model.dataItem( model.index( 1, 0, folder ) );

      // a file appears before, between and after the others; one goes
      for ( const char *name : { "a.tif", "c.tif", "e.tif" } )
        QVERIFY( SkrTestUtils::writeRaster( folderPath + '/' + name, 4, 4, 1, GDT_Byte, fill, gt, 4326 ) );
      QVERIFY( QFile::remove( folderPath + QStringLiteral( "/b.tif" ) ) );

      // Made after the first listing, so it counts the insertions of the refresh alone. From b, d
      // to a, c, d, e with b taken out first, a and c go in together before d and e goes in after
      // it: two insertions. With b still there, a and c would be apart and make three.
      QSignalSpy inserted( &model, &QAbstractItemModel::rowsInserted );
      model.refresh( folder );
      SkrDataItem *folderItem = model.dataItem( folder );
      QTRY_VERIFY_WITH_TIMEOUT( !folderItem->isBusy(), 20000 );
      // The new names are merged in sorted order, so d.tif moves from row 1 to row 2 while its
      // item must stay the same.
      QCOMPARE( rowNames( model, folder ), QStringList() << "a.tif" << "c.tif" << "d.tif" << "e.tif" );
      // the row that stayed is the same item
      QCOMPARE( model.dataItem( model.index( 2, 0, folder ) ), kept );
      // neighbouring new rows come in one insertion
      QCOMPARE( inserted.count(), 2 );

      // a folder that went away says so
      QVERIFY( QDir( folderPath ).removeRecursively() );
      // The index and the item of the folder are used again although its directory is gone, so a
      // refresh may replace the rows below a folder but not the folder's own row.
      model.refresh( folder );
      QTRY_VERIFY_WITH_TIMEOUT( !folderItem->isBusy(), 20000 );
      // The error row takes the place of the four files: rows of a folder that can't be read any
      // more must not linger.
      QCOMPARE( model.rowCount( folder ), 1 );
      QCOMPARE( model.dataItem( model.index( 0, 0, folder ) )->type(), SkrDataItem::Error );
    }

    void reloadWhileListing()
    {
      // rebuilding the model while a folder is being listed must neither crash nor leak rows
      SkrBrowserModel model;
      const QModelIndex folder = dataFolder( model, mRoot );
      QVERIFY( folder.isValid() );
      // Calls fetchMore and not expand, because expand would wait for the end and the listing is
      // meant to be still under way when reload comes.
      model.fetchMore( folder );
      model.reload();
      // After a reload the favourites are unlisted again. Indexes from before it are no longer
      // usable, so the folder is looked up anew below.
      QCOMPARE( model.rowCount( model.index( 0, 0 ) ), 0 );
      const QModelIndex again = dataFolder( model, mRoot );
      QVERIFY( expand( model, again ) );
      // Exactly the five rows of mRoot: rows delivered late by the abandoned listing would show up
      // here as extra ones.
      QCOMPARE( model.rowCount( again ), 5 );
    }

    void mimeRoundTrip_data()
    {
      // The names and types of the columns must match the QFETCH lines of mimeRoundTrip.
      QTest::addColumn<QString>( "layerType" );
      QTest::addColumn<QString>( "provider" );
      QTest::addColumn<QString>( "name" );
      QTest::addColumn<QString>( "uri" );

      QTest::newRow( "plain" ) << "vector" << "ogr" << "roads" << "/data/roads.shp";
      // An entry is four fields joined by ":", so a colon or backslash within a field has to
      // survive without being taken for a separator or an escape. The comma and "|" belong to the
      // uri and must come back as well.
      QTest::newRow( "separators in fields" ) << "raster" << "gdal" << "a:b\\c" << "C:\\data\\x:y.tif|layers=a,b";
      // The backslash is the last character before the ":" that ends the name, and also the last
      // of the whole entry: a decoder must not let it swallow the separator or run past the end.
      QTest::newRow( "trailing backslash" ) << "vector" << "ogr" << "name\\" << "/d/\\";
      QTest::newRow( "connection" ) << "vector" << "ogr" << "t" << "PG:dbname='x' host='h:1' |layername=t";
    }

    void mimeRoundTrip()
    {
      QFETCH( QString, layerType );
      QFETCH( QString, provider );
      QFETCH( QString, name );
      QFETCH( QString, uri );

      SkrMimeDataUtils::Uri layer;
      layer.layerType = layerType;
      layer.providerKey = provider;
      layer.name = name;
      layer.uri = uri;
      // Differs from the first entry in the name alone, so the check at the end shows that the
      // entries are kept apart and in order.
      SkrMimeDataUtils::Uri second = layer;
      second.name = QStringLiteral( "second" );

      // encodeUriList gives the data to its caller, who has to delete it.
      std::unique_ptr<QMimeData> data( SkrMimeDataUtils::encodeUriList( SkrMimeDataUtils::UriList() << layer << second ) );
      QVERIFY( SkrMimeDataUtils::isUriList( data.get() ) );
      // Spelled out instead of taken from mimeType(), so a change of the format's name is noticed
      // here.
      QVERIFY( data->hasFormat( QStringLiteral( "application/x-vnd.skerry.skerry.uri" ) ) );
      const SkrMimeDataUtils::UriList decoded = SkrMimeDataUtils::decodeUriList( data.get() );
      // Has to come first, since the accesses below need both entries.
      QCOMPARE( decoded.size(), 2 );
      QCOMPARE( decoded.at( 0 ).layerType, layerType );
      QCOMPARE( decoded.at( 0 ).providerKey, provider );
      QCOMPARE( decoded.at( 0 ).name, name );
      QCOMPARE( decoded.at( 0 ).uri, uri );
      QCOMPARE( decoded.at( 1 ).name, QStringLiteral( "second" ) );
    }

    void mimeFromModelAndDamagedData()
    {
      SkrBrowserModel model;
      const QModelIndex folder = dataFolder( model, mRoot );
      QVERIFY( expand( model, folder ) );
      // the folder, the raster and the shapefile are dragged: the folder is left out
      std::unique_ptr<QMimeData> data( model.mimeData( QModelIndexList() << model.index( 0, 0, folder )
                                       << model.index( 2, 0, folder ) << model.index( 3, 0, folder ) ) );
      QVERIFY( data );
      const SkrMimeDataUtils::UriList layers = SkrMimeDataUtils::decodeUriList( data.get() );
      // Three rows went in and two layers come out, in the order of the given indexes: elev.tif,
      // then roads.shp.
      QCOMPARE( layers.size(), 2 );
      QCOMPARE( layers.at( 0 ).layerType, QStringLiteral( "raster" ) );
      QCOMPARE( layers.at( 0 ).name, QStringLiteral( "elev" ) );
      QCOMPARE( layers.at( 1 ).layerType, QStringLiteral( "vector" ) );
      QCOMPARE( layers.at( 1 ).providerKey, QStringLiteral( "ogr" ) );
      QCOMPARE( layers.at( 1 ).uri, mRoot + QStringLiteral( "/roads.shp" ) );
      // only folders: nothing to drag
      QVERIFY( !model.mimeData( QModelIndexList() << folder ) );

      // damaged payloads decode to nothing (or to their valid entries), never crash
      QByteArray hugeCount;
      {
        // Writes the form of a string list by hand: a 32-bit count, then the strings. The count
        // claims 4294967280 strings where one follows, so a decoder must not reserve room by it,
        // and has to keep the one it could read.
        QDataStream stream( &hugeCount, QIODevice::WriteOnly );
        stream << quint32( 0xfffffff0 ) << QStringLiteral( "vector:ogr:n:/a.shp" );
      }
      QByteArray badEntries;
      {
        QDataStream stream( &badEntries, QIODevice::WriteOnly );
        // An entry needs exactly four fields: the first text has one, the last has five, so just
        // the middle one is valid.
        stream << ( QStringList() << QStringLiteral( "no fields" ) << QStringLiteral( "vector:ogr:n:/b.shp" ) << QStringLiteral( "a:b:c:d:e" ) );
      }
      // Pairs of the raw bytes and the number of entries that must come out. Three bytes are too
      // few even for the 32-bit count and give none.
      const QList<QPair<QByteArray, int>> payloads
      {
        { QByteArray(), 0 },
        { QByteArray( "\x01\x02\x03" ), 0 },
        { hugeCount, 1 },
        { badEntries, 1 },
      };
      for ( const auto &payload : payloads )
      {
        QMimeData damaged;
        damaged.setData( SkrMimeDataUtils::mimeType(), payload.first );
        QCOMPARE( SkrMimeDataUtils::decodeUriList( &damaged ).size(), payload.second );
      }
      QMimeData other;
      // The text would be a valid entry, but it comes as plain text: the format decides, not the
      // content.
      other.setText( QStringLiteral( "vector:ogr:n:/a.shp" ) );
      QVERIFY( !SkrMimeDataUtils::isUriList( &other ) );
      QVERIFY( SkrMimeDataUtils::decodeUriList( &other ).isEmpty() );
    }

    void storedConnections()
    {
      QSettings settings;
      // a SpatiaLite connection to the GeoPackage's SQLite cousin, and one without a file
      const QString sqlite = mDir.filePath( QStringLiteral( "db.sqlite" ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( sqlite, QStringLiteral( "SQLite" ), QStringLiteral( "parcels" ), wkbPolygon, 4326,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) },
                                           { { QStringLiteral( "a" ) } }, &error ), qPrintable( error ) );
      // The group name in the key is the name of the row, and the stored path is what gets opened.
      settings.setValue( QStringLiteral( "/SpatiaLite/connections/db.sqlite/sqlitepath" ), sqlite );
      // No such file is made. The connection must be listed all the same, and show its error when
      // it is expanded.
      settings.setValue( QStringLiteral( "/SpatiaLite/connections/gone.sqlite/sqlitepath" ), mDir.filePath( QStringLiteral( "gone.sqlite" ) ) );
      // an OGR PostgreSQL connection with a stored password, to a port nobody listens on
      const QString pg = QStringLiteral( "/PostgreSQL/connections/local" );
      settings.setValue( pg + QStringLiteral( "/host" ), QStringLiteral( "127.0.0.1" ) );
      settings.setValue( pg + QStringLiteral( "/database" ), QStringLiteral( "gis" ) );
      settings.setValue( pg + QStringLiteral( "/port" ), QStringLiteral( "1" ) );
      settings.setValue( pg + QStringLiteral( "/username" ), QStringLiteral( "me" ) );
      settings.setValue( pg + QStringLiteral( "/password" ), QStringLiteral( "s3cret-word" ) );
      settings.setValue( pg + QStringLiteral( "/save" ), QStringLiteral( "true" ) );
      // a group without "host" is no connection
      settings.setValue( QStringLiteral( "/PostgreSQL/connections/half/database" ), QStringLiteral( "x" ) );
      settings.sync();

      SkrBrowserModel model;
      QModelIndex spatialite;
      QModelIndex databases;
      // The rows are found by their path, since topLevelItems fixes the place of the first two
      // rows only.
      for ( int i = 0; i < model.rowCount(); ++i )
      {
        const QString path = model.data( model.index( i, 0 ), SkrBrowserModel::PathRole ).toString();
        if ( path == QLatin1String( "spatialite:" ) )
          spatialite = model.index( i, 0 );
        else if ( path == QLatin1String( "ogrconnections:" ) )
          databases = model.index( i, 0 );
      }
      QVERIFY( spatialite.isValid() );
      QVERIFY( databases.isValid() );

      QVERIFY( expand( model, spatialite ) );
      QCOMPARE( rowNames( model, spatialite ), QStringList() << "db.sqlite" << "gone.sqlite" );
      const QModelIndex db = model.index( 0, 0, spatialite );
      QVERIFY( expand( model, db ) );
      QCOMPARE( rowNames( model, db ), QStringList() << "parcels" );
      SkrLayerItem *parcels = qobject_cast<SkrLayerItem *>( model.dataItem( model.index( 0, 0, db ) ) );
      QVERIFY( parcels );
      QCOMPARE( parcels->uri(), sqlite + QStringLiteral( "|layername=parcels" ) );
      const QModelIndex gone = model.index( 1, 0, spatialite );
      // Expanding succeeds although the file is missing: the failure becomes a row, so a view has
      // something to show and does not ask for ever.
      QVERIFY( expand( model, gone ) );
      QCOMPARE( model.rowCount( gone ), 1 );
      QCOMPARE( model.dataItem( model.index( 0, 0, gone ) )->type(), SkrDataItem::Error );

      // Not every GDAL build has this driver. The SpatiaLite part needs no such check and was
      // tested before the skip ends the test.
      if ( !SkrOgrConnectionsItem::connectionTypes().contains( QStringLiteral( "PostgreSQL" ) ) )
        QSKIP( "no OGR PostgreSQL driver" );
      QVERIFY( expand( model, databases ) );
      // The type is appended to the name of the connection. The group "half" must not appear.
      QCOMPARE( rowNames( model, databases ), QStringList() << "local (PostgreSQL)" );
      const QModelIndex local = model.index( 0, 0, databases );
      // The attempt to connect has to fail within the 20 seconds that expand waits.
      QVERIFY( expand( model, local ) );
      QCOMPARE( model.rowCount( local ), 1 );
      const QModelIndex failure = model.index( 0, 0, local );
      QCOMPARE( model.dataItem( failure )->type(), SkrDataItem::Error );
      // nothing the user sees holds the password
      for ( const QModelIndex &index : { local, failure } )
      {
        // The casts give the list one element type, as the roles come from different enums. The
        // tooltip of the failure matters most, because an error text may repeat the connection
        // string it was about.
        for ( int role : { int( Qt::DisplayRole ), int( Qt::ToolTipRole ), int( SkrBrowserModel::PathRole ) } )
          QVERIFY2( !model.data( index, role ).toString().contains( QLatin1String( "s3cret" ) ), qPrintable( model.data( index, role ).toString() ) );
      }
    }

    void connectionStrings_data()
    {
      QTest::addColumn<QString>( "type" );
      QTest::addColumn<QStringList>( "fields" ); // host, database, port, user, password
      QTest::addColumn<QString>( "expected" );

      // Each value is quoted and followed by a space, so the space at the end belongs to the
      // expected string.
      QTest::newRow( "postgres, all" ) << "PostgreSQL" << QStringList{ "h", "db", "5432", "u", "p" } << "PG:dbname='db' host='h' port='5432' user='u' password='p' ";
      // A port is written only with a host, and a password only with a user: of the three given
      // values just the database is left.
      QTest::newRow( "postgres, port and password alone dropped" ) << "PostgreSQL" << QStringList{ "", "db", "5432", "", "p" } << "PG:dbname='db' ";
      QTest::newRow( "mysql" ) << "MySQL" << QStringList{ "h", "db", "3306", "u", "" } << "MySQL:db,host=h,port=3306,user=u";
      // Without a user the string asks for a trusted connection, and the password given alone is
      // dropped.
      QTest::newRow( "mssql trusted" ) << "MSSQL" << QStringList{ "h", "db", "", "", "p" } << "MSSQL:;server=h;trusted_connection=yes;database=db";
      // The fields are told apart by their position, so empty ones still leave their commas. Only
      // the port has a default, 5151.
      QTest::newRow( "arcsde default port" ) << "ESRI ArcSDE" << QStringList{ "", "", "", "", "" } << "SDE:,PORT:5151,,,";
      // Without a host the port goes too, and without a user the password does: just "@" and the
      // database stay.
      QTest::newRow( "oracle, password without user" ) << "Oracle Spatial" << QStringList{ "", "db", "1521", "", "p" } << "OCI:@db";
      QTest::newRow( "oracle, both" ) << "Oracle Spatial" << QStringList{ "h", "db", "1521", "u", "p" } << "OCI:u/p@h:1521/db";
      // The second field, a database elsewhere, is the data source name here and stands after the
      // "@".
      QTest::newRow( "odbc, user" ) << "ODBC" << QStringList{ "", "dsn", "", "u", "" } << "ODBC:u@dsn";
      // Type names are compared with regard to case, so "postgresql" is as unknown as a made-up
      // name and gives an empty string.
      QTest::newRow( "unknown or other case" ) << "postgresql" << QStringList{ "h", "db", "", "", "" } << "";
    }

    void connectionStrings()
    {
      QFETCH( QString, type );
      QFETCH( QStringList, fields );
      QFETCH( QString, expected );
      // The lists in the data rows must have five entries in this order, as at() does not allow a
      // missing one. The whole string is compared, including spaces at its end.
      QCOMPARE( SkrOgrConnectionsItem::connectionString( type, fields.at( 0 ), fields.at( 1 ), fields.at( 2 ), fields.at( 3 ), fields.at( 4 ) ), expected );
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc makes for it has to be
// included here, after the class.
SKERRY_TEST_MAIN( TestSkrBrowserModel )
#include "testskrbrowsermodel.moc"
