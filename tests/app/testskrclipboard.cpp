/*
 * Runs the feature clipboard on small vector layers and checks both what it keeps and what it puts
 * on the system clipboard. The layers come from textLayer(), which fills a memory layer, or from
 * writeBigIdPackage(), which writes a GeoPackage with the GDAL C API. Copies are then read back as
 * features, as transformed features, as text through parseText(), or as data under a named format.
 * Settings and the system clipboard outlive a single test, so init() empties both before each test
 * function and data row; a test that needs an option sets it itself.
 */
#include "skrtestutils.h"

#include "skrclipboard.h"
#include "skrcoordinatereferencesystem.h"
#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrpoint.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>

// Owns a test layer. featuresAndCrs() resets it right after the copy to show that the clipboard
// needs nothing from the layer any more.
typedef std::unique_ptr<SkrVectorLayer> LayerPtr;

// The feature clipboard: what it keeps of a copy, what it puts on the system clipboard, and
// that reading it never changes it.
class TestSkrClipboard : public QObject
{
    Q_OBJECT

  private:
    // Holds the GeoPackage and the log file; QTemporaryDir deletes the folder with its contents
    // when the test object goes.
    QTemporaryDir mDir;

    static QString systemText() { return QApplication::clipboard()->text(); }

    //! A memory layer of points with two text fields, one feature per row of \a rows, all selected.
    static LayerPtr textLayer( const QList<QStringList> &rows )
    {
      // The order of the fields in this string fixes their indexes, name 0 and note 1, which the
      // attributes set below rely on. It is also the column order expected in the copied text.
      LayerPtr l( new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(80)&field=note:string(80)" ),
                                      QStringLiteral( "t" ), QStringLiteral( "memory" ), false ) );
      SkrFeatureList features;
      for ( int i = 0; i < rows.size(); ++i )
      {
        SkrFeature f;
        // Row i lies at (i, i), so the first row gives the POINT(0 0) that textCells() looks for.
        f.setGeometry( SkrGeometry::fromPoint( SkrPoint( i, i ) ) );
        // value() gives a null string where a row has fewer than two entries, so a short row does
        // not trip an assertion.
        f.addAttribute( 0, rows.at( i ).value( 0 ) );
        f.addAttribute( 1, rows.at( i ).value( 1 ) );
        features << f;
      }
      l->dataProvider()->addFeatures( features );
      SkrFeatureIds ids;
      // The ids are read back from the layer because the features added above were never given
      // one. Nothing but the id is used, hence the empty attribute list and rectangle.
      l->select( SkrAttributeList(), SkrRectangle(), false );
      SkrFeature f;
      while ( l->nextFeature( f ) )
        ids << f.id();
      l->setSelectedFeatures( ids );
      return l;
    }

    /**
     * A GeoPackage of points in EPSG:4326 whose features have ids beyond 32 bits:
     * 5000000001 (1 1) "a", 5000000002 (2 2) "b", 5000000003 (93 0) "far east".
     */
    QString writeBigIdPackage()
    {
      const QString path = mDir.filePath( QStringLiteral( "bigids.gpkg" ) );
      GDALAllRegister();
      GDALDriverH drv = GDALGetDriverByName( "GPKG" );
      // Zero width, height and bands with GDT_Unknown is how GDAL is asked for a dataset without
      // raster data.
      GDALDatasetH ds = GDALCreate( drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
      if ( !ds )
        return QString();
      OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
      OSRImportFromEPSG( srs, 4326 );
      OGRLayerH layer = GDALDatasetCreateLayer( ds, "places", srs, wkbPoint, nullptr );
      // The layer holds its own reference or copy by now, so the caller's reference is released
      // here.
      OSRDestroySpatialReference( srs );
      OGRFieldDefnH fd = OGR_Fld_Create( "name", OFTString );
      OGR_L_CreateField( layer, fd, TRUE );
      OGR_Fld_Destroy( fd );
      const struct { GIntBig fid; double x, y; const char *name; } rows[] =
      {
        { 5000000001LL, 1, 1, "a" }, { 5000000002LL, 2, 2, "b" }, { 5000000003LL, 93, 0, "far east" }
      };
      for ( const auto &r : rows )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        // Set before the feature is created, so that it is stored under this id. 5000000001 is
        // above 4294967295, the largest unsigned 32-bit number, so an id cut to 32 bits would come
        // back as a different one.
        OGR_F_SetFID( f, r.fid );
        OGR_F_SetFieldString( f, 0, r.name );
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, r.x, r.y );
        // Hands the geometry over to the feature: OGR_F_Destroy() frees both, and destroying g
        // separately would free it twice.
        OGR_F_SetGeometryDirectly( f, g );
        const OGRErr err = OGR_L_CreateFeature( layer, f );
        OGR_F_Destroy( f );
        if ( err != OGRERR_NONE )
        {
          GDALClose( ds );
          return QString();
        }
      }
      // Closing writes out what is still buffered; the file must be complete before a layer opens
      // it by its path.
      GDALClose( ds );
      return path;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
    }

    void init()
    {
      // textOptions() sets a null text and turns the geometry column off; cleared here, neither
      // reaches the next test.
      QSettings().clear();
      QApplication::clipboard()->clear();
    }

    // Values with tabs, line breaks and quotes stay inside their cell: one line per feature.
    void textCells_data()
    {
      QTest::addColumn<QString>( "value" );
      // The cell as it must stand in the text. A tab, line break or quote puts the value in quotes
      // and doubles the quotes inside, so a single quote character becomes four: the opening one,
      // the doubled one and the closing one.
      QTest::addColumn<QString>( "cell" );
      QTest::newRow( "plain" ) << "north gate" << "north gate";
      QTest::newRow( "empty" ) << "" << "";
      QTest::newRow( "tab" ) << "a\tb" << "\"a\tb\"";
      QTest::newRow( "line feed" ) << "line 1\nline 2" << "\"line 1\nline 2\"";
      QTest::newRow( "carriage return" ) << "x\r\ny" << "\"x\r\ny\"";
      QTest::newRow( "quotes" ) << "say \"hi\"" << "\"say \"\"hi\"\"\"";
      QTest::newRow( "leading quote" ) << "\"" << "\"\"\"\"";
    }

    void textCells()
    {
      QFETCH( QString, value );
      QFETCH( QString, cell );

      // The value stands in the middle of one line and at the very end of the text, where neither
      // a tab nor a line break follows it.
      LayerPtr layer = textLayer( QList<QStringList> { { value, QStringLiteral( "first" ) }, { QStringLiteral( "last" ), value } } );
      QVERIFY( layer->isValid() );
      SkrClipboard clipboard;
      clipboard.replaceWithCopyOf( layer.get() );

      const QString text = systemText();
      // This also splits inside quoted cells that hold a line feed, so only the first entry, the
      // header, is used from it.
      const QStringList lines = text.split( '\n' );
      QCOMPARE( lines.first(), QStringLiteral( "wkt_geom\tname\tnote" ) );
      QVERIFY( !text.endsWith( '\n' ) );
      QVERIFY( text.contains( QStringLiteral( "\t%1\tfirst" ).arg( cell ) ) );
      QVERIFY( text.endsWith( QStringLiteral( "\tlast\t%1" ).arg( cell ) ) );

      const QList<QStringList> parsed = SkrClipboard::parseText( text );
      // The header and two features, even when the value itself holds line breaks. The later mid(
      // 1 ) calls skip the geometry column.
      QCOMPARE( parsed.size(), 3 );
      QCOMPARE( parsed.at( 1 ).mid( 1 ), QStringList() << value << "first" );
      QCOMPARE( parsed.at( 2 ).mid( 1 ), QStringList() << "last" << value );
      QCOMPARE( parsed.at( 1 ).at( 0 ), QStringLiteral( "POINT(0 0)" ) );
    }

    // Copies one layer several times with a single clipboard while settings and selection change
    // in between, so each copy has to go by the settings of that moment.
    void textOptions()
    {
      QSettings settings;
      settings.setValue( QStringLiteral( "skerry/nullValue" ), QStringLiteral( "<none>" ) );
      LayerPtr layer( new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=id:integer&field=name:string(20)" ),
                                          QStringLiteral( "t" ), QStringLiteral( "memory" ), false ) );
      SkrFeature withGeometry;
      withGeometry.setGeometry( SkrGeometry::fromPoint( SkrPoint( 3, 4 ) ) );
      withGeometry.setAttributeMap( SkrAttributeMap { { 0, 7 }, { 1, QStringLiteral( "north gate" ) } } );
      SkrFeature withoutGeometry;
      // A QVariant made from a type alone is a null value of that type, not 0 or an empty text.
      withoutGeometry.setAttributeMap( SkrAttributeMap { { 0, QVariant( QVariant::Int ) }, { 1, QVariant( QVariant::String ) } } );
      layer->dataProvider()->addFeatures( SkrFeatureList() << withGeometry << withoutGeometry );
      layer->setSelectedFeatures( SkrFeatureIds { 1, 2 } );

      SkrClipboard clipboard;
      clipboard.replaceWithCopyOf( layer.get() );
      // a missing geometry shows the null text, null attributes (numbers too) empty cells
      QCOMPARE( systemText(), QStringLiteral( "wkt_geom\tid\tname\nPOINT(3 4)\t7\tnorth gate\n<none>\t\t" ) );

      settings.setValue( QStringLiteral( "skerry/copyGeometryAsWKT" ), false );
      clipboard.replaceWithCopyOf( layer.get() );
      // Without the geometry column the second feature is two empty cells, that is, a single tab.
      QCOMPARE( systemText(), QStringLiteral( "id\tname\n7\tnorth gate\n\t" ) );

      layer->removeSelection();
      clipboard.replaceWithCopyOf( layer.get() );
      QVERIFY( clipboard.isEmpty() );
      // Copying an empty selection still replaces the earlier copy: no features are kept, and the
      // text is the header with no line break after it.
      QCOMPARE( systemText(), QStringLiteral( "id\tname" ) );

      // no layer: nothing changes, here or on the system clipboard
      clipboard.replaceWithCopyOf( nullptr );
      QCOMPARE( systemText(), QStringLiteral( "id\tname" ) );
      QCOMPARE( clipboard.fields().size(), 2 );
    }

    void parseText_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QList<QStringList>>( "lines" );
      // Empty text gives no lines at all, not one line with an empty cell. The rows below also fix
      // that a quote opens a quoted cell only at its start, and that a quoted cell left open runs
      // to the end of the text.
      QTest::newRow( "empty" ) << "" << QList<QStringList>();
      QTest::newRow( "crlf lines" ) << "a\tb\r\nc\t" << QList<QStringList> { { "a", "b" }, { "c", "" } };
      QTest::newRow( "quoted tab and line" ) << "\"a\tb\"\t\"x\ny\"" << QList<QStringList> { { "a\tb", "x\ny" } };
      QTest::newRow( "quote inside plain cell" ) << "5\" pipe\tz" << QList<QStringList> { { "5\" pipe", "z" } };
      QTest::newRow( "unterminated quote" ) << "\"abc" << QList<QStringList> { { "abc" } };
    }

    void parseText()
    {
      QFETCH( QString, text );
      QFETCH( QList<QStringList>, lines );
      QCOMPARE( SkrClipboard::parseText( text ), lines );
    }

    // 64-bit ids, fields and CRS survive the copy; transformed copies are independent.
    void featuresAndCrs()
    {
      const QString path = writeBigIdPackage();
      QVERIFY( !path.isEmpty() );
      LayerPtr layer( new SkrVectorLayer( path, QStringLiteral( "places" ), QStringLiteral( "ogr" ), false ) );
      QVERIFY( layer->isValid() );
      layer->setSelectedFeatures( SkrFeatureIds { 5000000001LL, 5000000003LL } );

      SkrClipboard clipboard;
      clipboard.replaceWithCopyOf( layer.get() );
      layer.reset(); // the copy outlives its layer

      QVERIFY( !clipboard.isEmpty() );
      QCOMPARE( clipboard.crs().authid(), QStringLiteral( "EPSG:4326" ) );
      // Looked up by the first key rather than by 0, so the check does not depend on how the
      // fields are numbered.
      QCOMPARE( clipboard.fieldMap().value( clipboard.fieldMap().firstKey() ).name(), QStringLiteral( "name" ) );
      SkrFeatureList copy = clipboard.copyOf();
      QCOMPARE( copy.size(), 2 );
      QCOMPARE( copy.at( 0 ).id(), 5000000001LL );
      QCOMPARE( copy.at( 1 ).id(), 5000000003LL );

      SkrFeatureIds failed;
      const SkrFeatureList utm = clipboard.transformedCopyOf( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:32631" ) ), &failed );
      // 93 degrees east has no place in UTM zone 31: left out, not pasted in the wrong place
      QCOMPARE( failed, SkrFeatureIds { 5000000003LL } );
      QCOMPARE( utm.size(), 1 );
      QCOMPARE( utm.at( 0 ).id(), 5000000001LL );
      // Zone 31 has its central meridian at 3 degrees east with an easting of 500000 m, so 1
      // degree east gives a smaller value.
      QVERIFY( qAbs( utm.at( 0 ).geometry()->asPoint().x() - 277438.26 ) < 0.01 );

      const SkrFeatureList mercator = clipboard.transformedCopyOf( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      QCOMPARE( mercator.size(), 2 );
      // One degree along the equator of a sphere with radius 6378137 m: 6378137 * pi / 180 =
      // 111319.49.
      QVERIFY( qAbs( mercator.at( 0 ).geometry()->asPoint().x() - 111319.49 ) < 0.01 );
      // Compared again after the second transformation; if the lists shared geometries, this one
      // would have moved.
      QVERIFY( qAbs( utm.at( 0 ).geometry()->asPoint().x() - 277438.26 ) < 0.01 );

      copy = clipboard.copyOf();
      QCOMPARE( copy.at( 0 ).geometry()->asPoint(), SkrPoint( 1, 1 ) );

      // clear keeps what the features were
      clipboard.clear();
      QVERIFY( clipboard.isEmpty() );
      QCOMPARE( clipboard.fields().size(), 1 );
      QCOMPARE( clipboard.crs().authid(), QStringLiteral( "EPSG:4326" ) );

      // This feature has an id but no geometry. It must come through the transformation below and
      // not be dropped as failed.
      SkrFeature f( 6000000000LL );
      clipboard.insert( f );
      QCOMPARE( clipboard.copyOf().at( 0 ).id(), 6000000000LL );
      QCOMPARE( clipboard.transformedCopyOf( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) ).size(), 1 );
    }

    // The debug trace says what happened, never what the user copied.
    void traceHoldsNoFeatureData()
    {
      const QString log = mDir.filePath( QStringLiteral( "clipboard.log" ) );
      qputenv( "SKERRY_DEBUG", "1" );
      qputenv( "SKERRY_DEBUG_FILE", "skrclipboard.cpp" );
      qputenv( "SKERRY_LOG_FILE", log.toLocal8Bit() );
      // Called after the variables are set and again after they are removed, so that the logger
      // takes up the change each time.
      SkrLogger::reset();
      {
        // The inner block destroys layer and clipboard while tracing is still on, so whatever
        // their destructors write is checked too.
        LayerPtr layer = textLayer( QList<QStringList> { { QStringLiteral( "secret name" ), QStringLiteral( "private note" ) } } );
        SkrClipboard clipboard;
        clipboard.replaceWithCopyOf( layer.get() );
        SkrFeature feature = clipboard.copyOf().at( 0 );
        clipboard.insert( feature );
        clipboard.transformedCopyOf( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
        QVERIFY( systemText().contains( QStringLiteral( "secret name" ) ) );
      }
      for ( const char *name : { "SKERRY_DEBUG", "SKERRY_DEBUG_FILE", "SKERRY_LOG_FILE" } )
        qunsetenv( name );
      SkrLogger::reset();

      QFile file( log );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      const QString trace = QString::fromLocal8Bit( file.readAll() );
      // Shows that tracing really happened; with an empty log the checks for absent data would
      // pass without proving anything.
      QVERIFY( trace.contains( QStringLiteral( "replaced Skerry clipboard." ) ) );
      for ( const QString &data : { QStringLiteral( "secret name" ), QStringLiteral( "private note" ), QStringLiteral( "POINT" ) } )
        QVERIFY2( !trace.contains( data ), qPrintable( data ) );
    }

    void systemClipboardData()
    {
      const QString style = QStringLiteral( "application/skerry.style" );
      const QByteArray bytes( "<skerry version=\"1\"/>" );
      const QString text = QString::fromUtf8( bytes );
      SkrClipboard clipboard;

      clipboard.setSystemClipboardData( style, bytes, &text );
      QVERIFY( clipboard.systemClipboardHasFormat( style ) );
      QCOMPARE( clipboard.systemClipboardData( style ), bytes );
      QCOMPARE( systemText(), text );

      clipboard.setSystemClipboardData( style, bytes );
      QVERIFY( clipboard.systemClipboardHasFormat( style ) );
      // Setting data without a text must also remove the text of the call before, so the whole
      // content is replaced and not just the one format.
      QVERIFY( systemText().isEmpty() );

      // a feature copy replaces it with plain text only
      LayerPtr layer = textLayer( QList<QStringList> { { "a", "b" } } );
      clipboard.replaceWithCopyOf( layer.get() );
      QVERIFY( !clipboard.systemClipboardHasFormat( style ) );
      QVERIFY( clipboard.systemClipboardData( style ).isEmpty() );
    }
};

// The .moc include below is needed because a Q_OBJECT class is declared in this source file; its
// meta-object code is compiled in through that line.
SKERRY_TEST_MAIN( TestSkrClipboard )
#include "testskrclipboard.moc"
