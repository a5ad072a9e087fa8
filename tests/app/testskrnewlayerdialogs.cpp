/*
 * Fills in the widgets of the dialogs that make new layers and then inspects what was written.
 * Much of it is checked from outside, with the sqlite3 command line tool and with OGR, so that an
 * error shared by a dialog and the program's own reader would still show. For SpatiaLite a
 * connection is stored in the settings before the dialog is built, apply() turns the inputs into a
 * table, and the new layer lands in the map layer registry. Modal windows would block a test, so a
 * timer or a SkrModalCloser answers them.
 */
#include "skrtestutils.h"

#include "skrcontexthelp.h"
#include "skrdatasourceuri.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrhelpviewer.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrnewogrconnection.h"
#include "skropenvectorlayerdialog.h"
#include "skrnewspatialitelayerdialog.h"
#include "skrnewvectorlayerdialog.h"
#include "skrspatialiteutils.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

// The dialogs that create new vector files and new SpatiaLite tables.
class TestSkrNewLayerDialogs : public QObject
{
    Q_OBJECT

  private:
    // One directory for the whole run, deleted with the test object. The tests share it, so each
    // uses file names of its own.
    QTemporaryDir mDir;

    template<class T> static T *child( QObject &dialog, const char *name )
    {
      T *w = dialog.findChild<T *>( QLatin1String( name ) );
      // Ends the run if the object name is not found, so callers can use the pointer without a
      // check.
      if ( !w )
        qFatal( "no child %s", name );
      return w;
    }

    //! Runs \a sql on \a db with the sqlite3 tool and returns its output lines.
    static QStringList sqliteTool( const QString &db, const QString &sql )
    {
      QProcess p;
      // A separate process sees what has been committed to the file and nothing of an open
      // transaction in the test itself. The tool has to be on the search path; failing to start
      // takes the same way out as a timeout, and the text returned then fails the comparison in
      // the caller.
      p.start( QStringLiteral( "sqlite3" ), { db, sql } );
      if ( !p.waitForFinished( 30000 ) )
        return { QStringLiteral( "<sqlite3 did not finish>" ) };
      return QString::fromUtf8( p.readAllStandardOutput() ).split( '\n', Qt::SkipEmptyParts );
    }

    //! A new SpatiaLite dialog on the connection \a db, with layer \a name and the attributes \a attributes (name, type word).
    static void fillSpatiaLiteDialog( SkrNewSpatialiteLayerDialog &dialog, const QString &name, const QList<QPair<QString, int>> &attributes )
    {
      child<QLineEdit>( dialog, "leLayerName" )->setText( name );
      for ( const auto &a : attributes )
      {
        // The second member is the entry in the type box; the table read back in
        // newSpatiaLiteLayer() shows 0 as TEXT, 1 as INTEGER and 2 as REAL.
        child<QComboBox>( dialog, "mTypeBox" )->setCurrentIndex( a.second );
        child<QLineEdit>( dialog, "mNameEdit" )->setText( a.first );
        child<QToolButton>( dialog, "mAddAttributeButton" )->click();
      }
    }

    static void storeConnection( const QString &path )
    {
      QSettings settings;
      // With the other connections gone, the dialog built next finds just this one. The key is the
      // bare file name, such as fresh.sqlite; the file itself need not exist yet.
      settings.remove( QStringLiteral( "/SpatiaLite/connections" ) );
      settings.setValue( QStringLiteral( "/SpatiaLite/connections/%1/sqlitepath" ).arg( QFileInfo( path ).fileName() ), path );
    }

  private slots:
    // The Help button of each data-source dialog shows the help page of that dialog in the
    // program's help window.
    void helpButtons()
    {
      // The viewer is a hook shared by the program, so it is set for this test and taken back at
      // the end.
      SkrContextHelp::setViewer( &SkrHelpViewer::showPage );
      SkrOpenVectorLayerDialog open;
      SkrNewOgrConnection connection;
      SkrNewSpatialiteLayerDialog spatialite;
      for ( QDialog *dialog : std::initializer_list<QDialog *> { &open, &connection, &spatialite } )
      {
        QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>( QStringLiteral( "buttonBox" ) );
        QVERIFY( box && box->button( QDialogButtonBox::Help ) );
        box->button( QDialogButtonBox::Help )->click();
        SkrHelpViewer *viewer = SkrHelpViewer::instance();
        QVERIFY( viewer && viewer->isVisible() );
        // The page is named after the class: SkrNewOgrConnection leads to
        // SkrNewOgrConnection.html. Renaming a dialog class means renaming its help page.
        QCOMPARE( QFileInfo( viewer->page() ).fileName(), QString::fromLatin1( dialog->metaObject()->className() ) + QStringLiteral( ".html" ) );
        // Closed each time, so that isVisible() in the next round proves that this dialog's button
        // opened the window.
        viewer->close();
      }
      SkrContextHelp::setViewer( nullptr );
    }

    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      // GDAL opens files only through registered drivers, so this comes before the first
      // GDALOpenEx().
      GDALAllRegister();
    }

    void init()
    {
      // The registry is a single object for the process; a layer left by another test could be
      // found by name or upset the check for an empty registry.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void quoting_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "identifier" );
      QTest::addColumn<QString>( "literal" );
      // Only the quote character that encloses the text is doubled: it's stays as it is inside an
      // identifier and becomes 'it''s' as a literal. In the last row the single quote is doubled,
      // so the semicolon and what follows remain part of the text.
      QTest::newRow( "plain" ) << "roads" << "\"roads\"" << "'roads'";
      QTest::newRow( "double quote" ) << "my \"big\" layer" << "\"my \"\"big\"\" layer\"" << "'my \"big\" layer'";
      QTest::newRow( "single quote" ) << "it's" << "\"it's\"" << "'it''s'";
      QTest::newRow( "statement end" ) << "x'); drop table t; --" << "\"x'); drop table t; --\"" << "'x''); drop table t; --'";
    }

    void quoting()
    {
      QFETCH( QString, text );
      QFETCH( QString, identifier );
      QFETCH( QString, literal );
      QCOMPARE( SkrNewSpatialiteLayerDialog::sqlIdentifier( text ), identifier );
      QCOMPARE( SkrNewSpatialiteLayerDialog::sqlLiteral( text ), literal );
    }

    // typing creates nothing; OK creates the database, the table, its geometry column and index
    void newSpatiaLiteLayer()
    {
      const QString db = mDir.filePath( "fresh.sqlite" );
      storeConnection( db );
      const QString name = QStringLiteral( "the new Layer" );

      SkrNewSpatialiteLayerDialog dialog;
      QPushButton *ok = child<QDialogButtonBox>( dialog, "buttonBox" )->button( QDialogButtonBox::Ok );
      QVERIFY( !ok->isEnabled() );
      child<QRadioButton>( dialog, "mMultipolygonRadioButton" )->setChecked( true );
      child<QCheckBox>( dialog, "checkBoxPrimaryKey" )->setChecked( true );
      child<QLineEdit>( dialog, "leGeometryColumn" )->setText( "geo m" );
      fillSpatiaLiteDialog( dialog, name, { { "name", 0 }, { "it's \"n\"", 1 }, { "area", 2 } } );
      QVERIFY( ok->isEnabled() );
      QVERIFY( !QFileInfo::exists( db ) );
      QCOMPARE( dialog.geometryTypeKeyword(), QString( "MULTIPOLYGON" ) );

      // the connection was stored already: the database is made without a question
      QVERIFY( dialog.apply() );
      QVERIFY( QFileInfo::exists( db ) );

      // checked from outside with the sqlite3 tool
      const QStringList columns = sqliteTool( db, QStringLiteral( "SELECT f_table_name || '|' || f_geometry_column || '|' || geometry_type || '|' || srid || '|' || spatial_index_enabled FROM geometry_columns" ) );
      QCOMPARE( columns, QStringList( { QStringLiteral( "%1|geo m|6|4326|1" ).arg( name.toLower() ) } ) );
      // The index is an R*Tree, which SQLite stores with companion tables ending in _node, _parent
      // and _rowid; leaving them out leaves the index table itself. The underscore is a wildcard
      // in LIKE, hence the ESCAPE.
      const QStringList tables = sqliteTool( db, QStringLiteral( "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'idx_%' AND name NOT LIKE '%\\_node' ESCAPE '\\' AND name NOT LIKE '%\\_parent' ESCAPE '\\' AND name NOT LIKE '%\\_rowid' ESCAPE '\\'" ) );
      QCOMPARE( tables, QStringList( { QStringLiteral( "idx_%1_geo m" ).arg( name ) } ) );
      const QStringList info = sqliteTool( db, QStringLiteral( "SELECT name || ':' || upper(type) FROM pragma_table_info('%1')" ).arg( QString( name ).replace( "'", "''" ) ) );
      // Order matters: the primary key from the check box comes first, then the attributes as
      // entered, and the geometry column last, since it is added to the finished table.
      QCOMPARE( info, QStringList( { "pkuid:INTEGER", "name:TEXT", "it's \"n\":INTEGER", "area:REAL", "geo m:MULTIPOLYGON" } ) );

      // the layer went to the registry with a data source the URI class reads back
      QVERIFY( !dialog.createdSource().isEmpty() );
      const SkrDataSourceURI uri( dialog.createdSource() );
      QCOMPARE( uri.database(), db );
      QCOMPARE( uri.table(), name );
      QCOMPARE( uri.geometryColumn(), QString( "geo m" ) );
      SkrVectorLayer *layer = nullptr;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        if ( l->name() == name )
          layer = qobject_cast<SkrVectorLayer *>( l );
      QVERIFY( layer );
      QCOMPARE( layer->providerType(), QString( "spatialite" ) );
      QCOMPARE( layer->wkbType(), Skerry::WKBMultiPolygon );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Names stand quoted in the statements (quote characters doubled): SQL in the names of
    // the table and its geometry column, and quotes in the names of its attributes, make a
    // layer that opens, takes a feature, and that OGR reads back under the names as typed.
    void quotedNamesCreateTheLayer()
    {
      const QString db = mDir.filePath( "quoted.sqlite" );
      storeConnection( db );
      const QString name = QStringLiteral( "roads); drop table spatial_ref_sys; --" );
      const QString geometryColumn = QStringLiteral( "geo m, x" );
      const QString attribute = QStringLiteral( "n'a\"me" );

      SkrNewSpatialiteLayerDialog dialog;
      child<QRadioButton>( dialog, "mPointRadioButton" )->setChecked( true );
      child<QLineEdit>( dialog, "leGeometryColumn" )->setText( geometryColumn );
      fillSpatiaLiteDialog( dialog, name, { { attribute, 0 } } );
      // A message box would block apply(). The closer dismisses it, and the check for a count of 0
      // then fails instead of the test hanging.
      SkrModalCloser closer( QMessageBox::Ok );
      QVERIFY( dialog.apply() );
      QCOMPARE( closer.count(), 0 );

      const SkrDataSourceURI uri( dialog.createdSource() );
      QCOMPARE( uri.table(), name );
      QCOMPARE( uri.geometryColumn(), geometryColumn );
      SkrVectorLayer *layer = nullptr;
      for ( SkrMapLayer *l : SkrMapLayerRegistry::instance()->mapLayers() )
        if ( l->name() == name )
          layer = qobject_cast<SkrVectorLayer *>( l );
      QVERIFY( layer && layer->isValid() );
      QCOMPARE( layer->wkbType(), Skerry::WKBPoint );
      const int index = layer->fieldNameIndex( attribute );
      QVERIFY( index >= 0 );

      // A feature written through the layer shows that the quoted names also hold for inserting,
      // with both quote characters in the value.
      QVERIFY( layer->startEditing() );
      SkrFeature feature;
      feature.setGeometry( SkrGeometry::fromPoint( SkrPoint( 3, 4 ) ) );
      SkrAttributeMap attributes;
      attributes.insert( index, QStringLiteral( "va'l\"ue" ) );
      feature.setAttributeMap( attributes );
      QVERIFY( layer->addFeature( feature ) );
      // Up to here the feature is in the edit buffer; OGR below can read it from the file only
      // after the commit.
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();

      // read back by OGR under the names as typed
      GDALDatasetH ds = GDALOpenEx( db.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH ogrLayer = GDALDatasetGetLayerByName( ds, name.toUtf8().constData() );
      QVERIFY( ogrLayer );
      QCOMPARE( QString::fromUtf8( OGR_L_GetGeometryColumn( ogrLayer ) ), geometryColumn );
      QCOMPARE( OGR_L_GetFeatureCount( ogrLayer, TRUE ), GIntBig( 1 ) );
      // Returns a feature the caller has to destroy, whereas its geometry belongs to the feature
      // and the layer to the dataset. Hence the feature goes before the dataset is closed.
      OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer );
      QVERIFY( f );
      const int field = OGR_F_GetFieldIndex( f, attribute.toUtf8().constData() );
      QVERIFY( field >= 0 );
      QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, field ) ), QStringLiteral( "va'l\"ue" ) );
      OGRGeometryH g = OGR_F_GetGeometryRef( f );
      QVERIFY( g );
      QCOMPARE( OGR_G_GetX( g, 0 ), 3.0 );
      QCOMPARE( OGR_G_GetY( g, 0 ), 4.0 );
      OGR_F_Destroy( f );
      GDALClose( ds );
      // The layer name contained a statement to drop this table; more than 1000 rows in it show
      // that the text was not executed.
      QVERIFY( sqliteTool( db, QStringLiteral( "SELECT count(*) > 1000 FROM spatial_ref_sys" ) ) == QStringList { QStringLiteral( "1" ) } );
    }

    // a failing statement rolls the whole creation back
    void failedCreationLeavesNoTable_data()
    {
      QTest::addColumn<QString>( "layerName" );
      QTest::addColumn<QString>( "geometryColumn" );
      QTest::addColumn<QStringList>( "attributes" );
      QTest::addColumn<QString>( "title" );
      // SQLite ignores case in column names, so Name and name clash and CREATE TABLE fails.
      QTest::newRow( "table statement" ) << "doomed" << "geometry" << QStringList( { "Name", "name" } ) << "Error Creating SpatiaLite Table";
      // Here the table itself can be created and the geometry column then clashes with the
      // attribute name, so the rollback has to remove a table that was already made.
      QTest::newRow( "geometry column" ) << "doomed" << "name" << QStringList( { "name" } ) << "Error Creating Geometry Column";
      // the spatial metadata takes no quotes in these names: refused before anything is made
      QTest::newRow( "double quote in the layer name" ) << "doo\"med" << "geometry" << QStringList( { "name" } ) << "Error Creating SpatiaLite Table";
      QTest::newRow( "single quote in the geometry column" ) << "doomed" << "geo'm" << QStringList( { "name" } ) << "Error Creating SpatiaLite Table";
    }

    void failedCreationLeavesNoTable()
    {
      QFETCH( QString, layerName );
      QFETCH( QString, geometryColumn );
      QFETCH( QStringList, attributes );
      QFETCH( QString, title );
      // The database is made beforehand, so that a failure belongs to the table and the counts
      // below find a geometry_columns table. Each row has its own file: the tag "geometry column"
      // gives fail-geometry-column.sqlite.
      const QString db = mDir.filePath( QStringLiteral( "fail-%1.sqlite" ).arg( QTest::currentDataTag() ).replace( ' ', '-' ) );
      QString error;
      QVERIFY( SkrSpatiaLiteUtils::createDb( db, error ) );
      storeConnection( db );

      SkrNewSpatialiteLayerDialog dialog;
      child<QLineEdit>( dialog, "leGeometryColumn" )->setText( geometryColumn );
      QList<QPair<QString, int>> list;
      for ( const QString &a : attributes )
        list << qMakePair( a, 0 );
      fillSpatiaLiteDialog( dialog, layerName, list );
      SkrModalCloser closer( QMessageBox::Ok );
      QVERIFY( !dialog.apply() );
      QVERIFY( closer.titles().contains( title ) );
      QCOMPARE( sqliteTool( db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'doo%'" ), QStringList( { "0" } ) );
      QCOMPARE( sqliteTool( db, "SELECT count(*) FROM geometry_columns" ), QStringList( { "0" } ) );
      QVERIFY( SkrMapLayerRegistry::instance()->mapLayers().isEmpty() );
    }

    // a database file chosen through the new-database button is made at once and registered
    void newDatabaseRegistered()
    {
      QSettings().remove( QStringLiteral( "/SpatiaLite/connections" ) );
      const QString db = mDir.filePath( "chosen" );
      SkrNewSpatialiteLayerDialog dialog;
      QStringList texts;
      QTimer answer;
      // The click below returns only after the file dialog and the message box have both closed,
      // so a repeating timer answers from within their event loops, taking whichever window is
      // active at each tick.
      connect( &answer, &QTimer::timeout, &answer, [db, &texts]
      {
        QWidget *w = QApplication::activeModalWidget();
        if ( QFileDialog *fd = qobject_cast<QFileDialog *>( w ) )
        {
          // typed without an extension: the dialog adds ".sqlite"
          SkrTestUtils::typeIntoFileDialog( fd, db );
          // QFileDialog makes accept() protected; through the base class it is public and still
          // runs the override.
          static_cast<QDialog *>( fd )->accept();
        }
        else if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
        {
          texts << box->text();
          box->button( QMessageBox::Ok )->click();
        }
      } );
      answer.start( 20 );
      child<QToolButton>( dialog, "toolButtonNewDatabase" )->click();
      answer.stop();
      QVERIFY( QFileInfo::exists( db + ".sqlite" ) );
      QCOMPARE( texts, QStringList( { "Registered new database!" } ) );
      // The file name becomes the connection name. The canonical path is compared because the
      // temporary directory may be reached through a symbolic link.
      QCOMPARE( QSettings().value( "/SpatiaLite/connections/chosen.sqlite/sqlitepath" ).toString(), QFileInfo( db + ".sqlite" ).canonicalFilePath() );
      QVERIFY( child<QPushButton>( dialog, "pbnFindSRID" )->isEnabled() );
    }

    void newSpatiaLiteButtons()
    {
      // no database: OK never comes on and creating is impossible
      QSettings().remove( QStringLiteral( "/SpatiaLite/connections" ) );
      SkrNewSpatialiteLayerDialog dialog;
      QPushButton *ok = child<QDialogButtonBox>( dialog, "buttonBox" )->button( QDialogButtonBox::Ok );
      QVERIFY( !child<QPushButton>( dialog, "pbnFindSRID" )->isEnabled() );
      // Name and attribute are complete, so the absent database is the one thing that keeps OK
      // disabled.
      fillSpatiaLiteDialog( dialog, "t", { { "a", 0 } } );
      QVERIFY( !ok->isEnabled() );
      QVERIFY( !dialog.createDb() );

      // an attribute name already listed cannot be added again; removing the last disables OK
      storeConnection( mDir.filePath( "buttons.sqlite" ) );
      SkrNewSpatialiteLayerDialog second;
      QPushButton *ok2 = child<QDialogButtonBox>( second, "buttonBox" )->button( QDialogButtonBox::Ok );
      fillSpatiaLiteDialog( second, "t", { { "a", 0 } } );
      QVERIFY( ok2->isEnabled() );
      child<QLineEdit>( second, "mNameEdit" )->setText( "a" );
      QVERIFY( !child<QToolButton>( second, "mAddAttributeButton" )->isEnabled() );
      QTreeWidget *view = child<QTreeWidget>( second, "mAttributeView" );
      view->setCurrentItem( view->topLevelItem( 0 ) );
      child<QToolButton>( second, "mRemoveAttributeButton" )->click();
      QVERIFY( !ok2->isEnabled() );
      QVERIFY( !QFileInfo::exists( mDir.filePath( "buttons.sqlite" ) ) );
    }

    void newVectorFile_data()
    {
      QTest::addColumn<int>( "format" );
      QTest::addColumn<QString>( "suffix" );
      QTest::newRow( "shapefile" ) << 0 << "shp";
      QTest::newRow( "geopackage" ) << 1 << "gpkg";
    }

    void newVectorFile()
    {
      QFETCH( int, format );
      QFETCH( QString, suffix );
      SkrNewVectorLayerDialog dialog;
      child<QComboBox>( dialog, "mFileFormatComboBox" )->setCurrentIndex( format );
      child<QRadioButton>( dialog, "mPolygonRadioButton" )->setChecked( true );
      SkrCoordinateReferenceSystem crs;
      QVERIFY( crs.createFromOgcWmsCrs( "EPSG:32633" ) );
      dialog.setSelectedCrs( crs );
      // Name, entry in the type box, width and precision. The types 0 to 3 come back as String,
      // Integer, Real and Date.
      const QList<std::tuple<QString, int, int, int>> fields { { "name", 0, 30, 0 }, { "count", 1, 8, 0 }, { "area", 2, 12, 3 }, { "when", 3, 0, 0 } };
      for ( const auto &f : fields )
      {
        child<QComboBox>( dialog, "mTypeBox" )->setCurrentIndex( std::get<1>( f ) );
        child<QLineEdit>( dialog, "mNameEdit" )->setText( std::get<0>( f ) );
        child<QSpinBox>( dialog, "mWidth" )->setValue( std::get<2>( f ) );
        child<QSpinBox>( dialog, "mPrecision" )->setValue( std::get<3>( f ) );
        child<QPushButton>( dialog, "mAddAttributeButton" )->click();
      }
      // a duplicate (in any letter case) is refused
      child<QLineEdit>( dialog, "mNameEdit" )->setText( "NAME" );
      {
        SkrModalCloser closer( QMessageBox::Ok );
        child<QPushButton>( dialog, "mAddAttributeButton" )->click();
        QCOMPARE( closer.count(), 1 );
      }
      QCOMPARE( dialog.fields().size(), 4 );

      QString created, error;
      // The path has no suffix; the dialog appends the one of the chosen format and hands back the
      // final path in created.
      QVERIFY2( dialog.createFile( mDir.filePath( "new-" + suffix ), false, created, error ), qPrintable( error ) );
      QCOMPARE( QFileInfo( created ).suffix(), suffix );

      GDALDatasetH ds = GDALOpenEx( created.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
      QCOMPARE( wkbFlatten( OGR_L_GetGeomType( layer ) ), wkbPolygon );
      OGRSpatialReferenceH srs = OGR_L_GetSpatialRef( layer );
      QVERIFY( srs );
      // The .prj file of a shapefile carries the projection without an EPSG code, so the code is
      // worked out from the definition before it is compared.
      OSRAutoIdentifyEPSG( srs );
      QCOMPARE( QString( OSRGetAuthorityCode( srs, nullptr ) ), QString( "32633" ) );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      QStringList got;
      for ( int i = 0; i < OGR_FD_GetFieldCount( defn ); ++i )
      {
        OGRFieldDefnH fd = OGR_FD_GetFieldDefn( defn, i );
        got << QStringLiteral( "%1:%2:%3:%4" ).arg( OGR_Fld_GetNameRef( fd ), OGR_GetFieldTypeName( OGR_Fld_GetType( fd ) ) )
            .arg( OGR_Fld_GetWidth( fd ) ).arg( OGR_Fld_GetPrecision( fd ) );
      }
      GDALClose( ds );
      // The dBase table of a shapefile stores width and precision for each field. The GeoPackage
      // keeps the text length of 30 and reports 0 for the rest.
      if ( format == 0 )
        QCOMPARE( got, QStringList( { "name:String:30:0", "count:Integer:8:0", "area:Real:12:3", "when:Date:10:0" } ) );
      else
        QCOMPARE( got, QStringList( { "name:String:30:0", "count:Integer:0:0", "area:Real:0:0", "when:Date:0:0" } ) );

      // an existing file is not replaced unless asked
      const qint64 size = QFileInfo( created ).size();
      QVERIFY( !dialog.createFile( created, false, created, error ) );
      QVERIFY( error.contains( "exists" ) );
      QCOMPARE( QFileInfo( created ).size(), size );
    }

    void shapefileFieldNames()
    {
      SkrNewVectorLayerDialog dialog;
      // A new dialog starts with the shapefile format, whose field names hold 10 characters; this
      // name has 11.
      child<QLineEdit>( dialog, "mNameEdit" )->setText( "elevenchars" );
      SkrModalCloser closer( QMessageBox::Ok );
      child<QPushButton>( dialog, "mAddAttributeButton" )->click();
      QCOMPARE( closer.count(), 1 );
      QVERIFY( dialog.fields().isEmpty() );
      // a GeoPackage takes long names
      child<QComboBox>( dialog, "mFileFormatComboBox" )->setCurrentIndex( 1 );
      child<QLineEdit>( dialog, "mNameEdit" )->setText( "elevenchars" );
      child<QPushButton>( dialog, "mAddAttributeButton" )->click();
      QCOMPARE( dialog.fields().size(), 1 );
    }
};

SKERRY_TEST_MAIN( TestSkrNewLayerDialogs )
#include "testskrnewlayerdialogs.moc"
