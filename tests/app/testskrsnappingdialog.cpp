/*
 * Checks how the snapping options travel between three places: default settings, the rows of the
 * dialog and the lists in the project. A test adds memory layers to the registry, builds the
 * dialog on the shared canvas, edits the widgets in its cells and reads the project entries back,
 * or writes entries first and looks at the rows. The registry, the project, the settings and the
 * default locale are shared by the whole process, so init() and cleanup() bring them back to a
 * known state around each test. Settings that decide between dock and dialog must be in place
 * before the dialog is constructed.
 */
#include "skrtestutils.h"

#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrsnappingdialog.h"
#include "skrsnappingdock.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gdal.h>

#include <memory>

// The snapping options: one row per vector layer with geometry, the project's "Digitizing"
// entries they write and read, docked and as a dialog.
class TestSkrSnappingDialog : public QObject
{
    Q_OBJECT

  private:
    // Made anew for each test. The dialogs receive the plain pointer, so it has to outlive them;
    // they are locals of the test functions and are gone before cleanup() runs.
    std::unique_ptr<SkrMapCanvas> mCanvas;
    // Lives as long as the test object, so the raster is written at most once and then reused.
    QTemporaryDir mDir;
    // The scope under which the snapping entries tested here are kept in the project.
    const QString mScope = QStringLiteral( "Digitizing" );

    // Makes a layer of the memory provider and registers it. The uri decides whether it can be
    // snapped to: "Point" or "Polygon" gives a geometry type, while "?field=id:integer" gives a
    // table without geometry. A dialog already open gains its row through the registration alone.
    SkrVectorLayer *addVectorLayer( const QString &uri, const QString &name )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( uri, name, QStringLiteral( "memory" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    // Registers a small raster, which must not get a row. Returns null if the file cannot be
    // written, so callers have to check the result.
    SkrRasterLayer *addRasterLayer()
    {
      const QString path = mDir.filePath( QStringLiteral( "grid.tif" ) );
      // In GDAL's order: left edge 0, cell width 1, no rotation, top edge 10, cell height -1. Ten
      // by ten cells thus cover 0 to 10 both ways. The values x + y reach at most 18, well inside
      // a byte.
      const double geoTransform[6] = { 0, 1, 0, 10, 0, -1 };
      if ( !QFile::exists( path ) && !SkrTestUtils::writeRaster( path, 10, 10, 1, GDT_Byte, []( int, int x, int y ) { return x + y; }, geoTransform, 0 ) )
        return nullptr;
      SkrRasterLayer *layer = new SkrRasterLayer( path, QStringLiteral( "grid" ) );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    // Reads a list entry of the project, empty if there is none, so tests see what was really
    // stored and not the state of the widgets.
    QStringList list( const QString &key ) { return SkrProject::instance()->readListEntry( mScope, key ); }

    //! The row of the layer named \a name, or null.
    static QTreeWidgetItem *row( SkrSnappingDialog &dialog, const QString &name )
    {
      QTreeWidget *tree = dialog.layerTree();
      // Goes through the rows by the layer name in column 1 and returns the first match, so names
      // must be unique within a test.
      for ( int i = 0; i < tree->topLevelItemCount(); ++i )
        if ( tree->topLevelItem( i )->text( 1 ) == name )
          return tree->topLevelItem( i );
      return nullptr;
    }

    // The widget in one cell of the layer's row. Column 0 is the snapping box, 2 the mode, 3 the
    // tolerance, 4 its unit and 5 the avoid box. Null means no such row, no widget in the cell or
    // one of another type; tests use that to show that a box is absent, and a call on the result
    // needs the cell to exist.
    template <class T> static T *cell( SkrSnappingDialog &dialog, const QString &name, int column )
    {
      QTreeWidgetItem *item = row( dialog, name );
      return item ? qobject_cast<T *>( dialog.layerTree()->itemWidget( item, column ) ) : nullptr;
    }

  private slots:
    // Clearing the project drops the lists of the previous test, and removing the settings group
    // restores the built-in defaults and the undocked form.
    void init()
    {
      mCanvas.reset( new SkrMapCanvas() );
      SkrProject::instance()->clear();
      QSettings().remove( QStringLiteral( "/skerry" ) );
    }

    // Qt Test runs this after a failed test as well, so the German locale set by one test cannot
    // change the number format in the next.
    void cleanup()
    {
      // The layers leave the registry while the canvas still exists.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      mCanvas.reset();
      QLocale::setDefault( QLocale::c() );
    }

    // Without stored lists: a row per vector layer with geometry, the settings' defaults,
    // snapping off, and an avoid box on polygon layers only.
    void rowsFromSettings()
    {
      // All three defaults are set before the dialog is built, to values that differ from the
      // vertex mode, zero tolerance and first unit a row has without settings.
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), QStringLiteral( "to segment" ) );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 2.5 );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), 1 );
      addVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "wells" ) );
      addVectorLayer( QStringLiteral( "?field=id:integer" ), QStringLiteral( "table" ) );
      QVERIFY( addRasterLayer() );

      // At this point a point layer, a table and a raster are registered, of which only the first
      // may have a row.
      SkrSnappingDialog dialog( nullptr, mCanvas.get() );
      // a layer added later gets its row too
      addVectorLayer( QStringLiteral( "Polygon" ), QStringLiteral( "parcels" ) );
      // Four layers are registered by now; the table and the raster have no geometry to snap to,
      // which leaves wells and parcels.
      QCOMPARE( dialog.layerTree()->topLevelItemCount(), 2 );
      for ( const QString &name : { QStringLiteral( "wells" ), QStringLiteral( "parcels" ) } )
      {
        QVERIFY2( row( dialog, name ), qPrintable( name ) );
        QVERIFY( !cell<QCheckBox>( dialog, name, 0 )->isChecked() );
        QCOMPARE( cell<QComboBox>( dialog, name, 2 )->currentText(), QStringLiteral( "to segment" ) );
        // The tolerance is shown with six decimals, so 2.5 appears as "2.500000".
        QCOMPARE( cell<QLineEdit>( dialog, name, 3 )->text(), QStringLiteral( "2.500000" ) );
        QCOMPARE( cell<QComboBox>( dialog, name, 4 )->currentIndex(), 1 );
      }
      // A null cell is the expected result: a point layer has no area that could overlap, so its
      // row has no avoid box at all.
      QVERIFY( !cell<QCheckBox>( dialog, QStringLiteral( "wells" ), 5 ) );
      QVERIFY( cell<QCheckBox>( dialog, QStringLiteral( "parcels" ), 5 ) );

      // an unknown default mode is vertex and segment
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), QStringLiteral( "to everything" ) );
      // The setting was changed while the dialog is open, so the defaults must be read when a row
      // is made and not once in the constructor.
      addVectorLayer( QStringLiteral( "LineString" ), QStringLiteral( "roads" ) );
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "roads" ), 2 )->currentIndex(), 2 );
    }

    // Apply writes the six lists from the rows: parallel lists for every row, the avoid list
    // with the checked polygon layers only; a removed layer keeps its entries until then.
    void applyWritesEntries()
    {
      // Two polygon layers, so that the avoid list can be shown to take the checked one and leave
      // the other out.
      SkrVectorLayer *wells = addVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "wells" ) );
      SkrVectorLayer *parcels = addVectorLayer( QStringLiteral( "Polygon" ), QStringLiteral( "parcels" ) );
      SkrVectorLayer *lakes = addVectorLayer( QStringLiteral( "Polygon" ), QStringLiteral( "lakes" ) );
      addVectorLayer( QStringLiteral( "?field=id:integer" ), QStringLiteral( "table" ) );

      SkrSnappingDialog dialog( nullptr, mCanvas.get() );
      // init() removed the docking setting, so the dialog is a plain one and edits wait for Apply.
      QVERIFY( !dialog.dock() );
      cell<QCheckBox>( dialog, QStringLiteral( "parcels" ), 0 )->setChecked( true );
      cell<QComboBox>( dialog, QStringLiteral( "parcels" ), 2 )->setCurrentIndex( 2 );
      cell<QLineEdit>( dialog, QStringLiteral( "parcels" ), 3 )->setText( QStringLiteral( "12.5" ) );
      cell<QComboBox>( dialog, QStringLiteral( "parcels" ), 4 )->setCurrentIndex( 1 );
      cell<QCheckBox>( dialog, QStringLiteral( "parcels" ), 5 )->setChecked( true );
      cell<QComboBox>( dialog, QStringLiteral( "wells" ), 2 )->setCurrentIndex( 1 );
      // Setting the text by program skips the filtering a validator does on keystrokes, which is
      // how text that is no number gets into the cell.
      cell<QLineEdit>( dialog, QStringLiteral( "wells" ), 3 )->setText( QStringLiteral( "not a number" ) );

      // nothing is written before Apply (the dialog is not docked)
      QVERIFY( list( QStringLiteral( "/LayerSnappingList" ) ).isEmpty() );
      dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Apply )->click();

      const QStringList ids = list( QStringLiteral( "/LayerSnappingList" ) );
      // One entry per row: the table has no row and is missing here too.
      QCOMPARE( ids.size(), 3 );
      QVERIFY( ids.contains( wells->id() ) && ids.contains( parcels->id() ) && ids.contains( lakes->id() ) );
      // The order of the rows is not assumed. The position of the id in the first list is the
      // position of that layer's values in the other parallel lists.
      const int p = ids.indexOf( parcels->id() );
      const int w = ids.indexOf( wells->id() );
      for ( const char *key : { "/LayerSnapToList", "/LayerSnappingToleranceList", "/LayerSnappingToleranceUnitList", "/LayerSnappingEnabledList" } )
        QCOMPARE( list( QLatin1String( key ) ).size(), 3 );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingEnabledList" ) ).at( p ), QStringLiteral( "enabled" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingEnabledList" ) ).at( w ), QStringLiteral( "disabled" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnapToList" ) ).at( p ), QStringLiteral( "to_vertex_and_segment" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnapToList" ) ).at( w ), QStringLiteral( "to_segment" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingToleranceList" ) ).at( p ), QStringLiteral( "12.500000" ) );
      // Text that is no number is stored as zero, so the list keeps its length and the entries
      // after it stay with their layers.
      QCOMPARE( list( QStringLiteral( "/LayerSnappingToleranceList" ) ).at( w ), QStringLiteral( "0.000000" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingToleranceUnitList" ) ).at( p ), QStringLiteral( "1" ) );
      // This list holds ids and is not parallel to the others: lakes is a polygon layer too, but
      // its box is unchecked.
      QCOMPARE( list( QStringLiteral( "/AvoidIntersectionsList" ) ), QStringList() << parcels->id() );

      // a removed layer loses its row, not its entries
      SkrMapLayerRegistry::instance()->removeMapLayers( QStringList() << parcels->id() );
      // Only the row goes. The project still has three entries until the next apply() writes the
      // two remaining rows.
      QCOMPARE( dialog.layerTree()->topLevelItemCount(), 2 );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingList" ) ).size(), 3 );
      dialog.apply();
      QVERIFY( !list( QStringLiteral( "/LayerSnappingList" ) ).contains( parcels->id() ) );
      QVERIFY( list( QStringLiteral( "/AvoidIntersectionsList" ) ).isEmpty() );

      // the topological-editing box writes at once, and Cancel does not take it back
      dialog.show();
      dialog.findChild<QCheckBox *>( QStringLiteral( "cbxEnableTopologicalEditingCheckBox" ) )->setChecked( true );
      // The fallback is 0 and the expected value 1, so a missing entry cannot pass for a written
      // one.
      QCOMPARE( SkrProject::instance()->readNumEntry( mScope, QStringLiteral( "/TopologicalEditing" ), 0 ), 1 );
      dialog.findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Cancel )->click();
      QCOMPARE( SkrProject::instance()->readNumEntry( mScope, QStringLiteral( "/TopologicalEditing" ), 0 ), 1 );
      // shown again, the box follows the project
      SkrProject::instance()->writeEntry( mScope, QStringLiteral( "/TopologicalEditing" ), 0 );
      // The box is still checked from before; showing the dialog must read the project again.
      dialog.show();
      QVERIFY( !dialog.findChild<QCheckBox *>( QStringLiteral( "cbxEnableTopologicalEditingCheckBox" ) )->isChecked() );
      // Here the fallback is 1 and the expected value 0: updating the box while showing must
      // neither remove the entry nor write the old state back.
      QCOMPARE( SkrProject::instance()->readNumEntry( mScope, QStringLiteral( "/TopologicalEditing" ), 1 ), 0 );
      dialog.close();
    }

    // Stored entries come back into the rows; a hand-edited project with lists of unequal
    // length or values that are not numbers does no harm.
    void readsMalformedProject()
    {
      SkrVectorLayer *first = addVectorLayer( QStringLiteral( "Polygon" ), QStringLiteral( "first" ) );
      SkrVectorLayer *second = addVectorLayer( QStringLiteral( "Polygon" ), QStringLiteral( "second" ) );
      SkrVectorLayer *third = addVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "third" ) );
      SkrProject *project = SkrProject::instance();
      // Three ids, while the parallel lists below have two items each: the first good, the second
      // mostly unusable, and none at all for the third layer.
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingList" ), QStringList() << first->id() << second->id() << third->id() );
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingEnabledList" ), QStringList() << QStringLiteral( "enabled" ) << QStringLiteral( "disabled" ) );
      project->writeEntry( mScope, QStringLiteral( "/LayerSnapToList" ), QStringList() << QStringLiteral( "to_segment" ) << QStringLiteral( "sideways" ) );
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingToleranceList" ), QStringList() << QStringLiteral( "7.25" ) << QStringLiteral( "abc" ) );
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingToleranceUnitList" ), QStringList() << QStringLiteral( "1" ) << QStringLiteral( "x" ) );
      // The second layer's id is stored in upper case, the first one's unchanged, so only the
      // first may count as listed.
      project->writeEntry( mScope, QStringLiteral( "/AvoidIntersectionsList" ), QStringList() << second->id().toUpper() << first->id() );

      // Built after the entries are written, because the rows take their values from the project
      // when they are made.
      SkrSnappingDialog dialog( nullptr, mCanvas.get() );
      QCOMPARE( dialog.layerTree()->topLevelItemCount(), 3 );
      QVERIFY( cell<QCheckBox>( dialog, QStringLiteral( "first" ), 0 )->isChecked() );
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "first" ), 2 )->currentIndex(), 1 );
      QCOMPARE( cell<QLineEdit>( dialog, QStringLiteral( "first" ), 3 )->text(), QStringLiteral( "7.250000" ) );
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "first" ), 4 )->currentIndex(), 1 );
      QVERIFY( cell<QCheckBox>( dialog, QStringLiteral( "first" ), 5 )->isChecked() );
      // an unknown mode is vertex and segment; what is no number is 0
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "second" ), 2 )->currentIndex(), 2 );
      QCOMPARE( cell<QLineEdit>( dialog, QStringLiteral( "second" ), 3 )->text(), QStringLiteral( "0.000000" ) );
      // The unit "x" is no number either and becomes 0, the first unit in the box.
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "second" ), 4 )->currentIndex(), 0 );
      // ids compare exactly
      QVERIFY( !cell<QCheckBox>( dialog, QStringLiteral( "second" ), 5 )->isChecked() );
      // beyond the end of the shorter lists: the row's defaults
      QVERIFY( !cell<QCheckBox>( dialog, QStringLiteral( "third" ), 0 )->isChecked() );
      // With no stored item and no settings the row falls back to the first mode and a tolerance
      // of zero; reading past the end of a list must not fail.
      QCOMPARE( cell<QComboBox>( dialog, QStringLiteral( "third" ), 2 )->currentIndex(), 0 );
      QCOMPARE( cell<QLineEdit>( dialog, QStringLiteral( "third" ), 3 )->text(), QStringLiteral( "0.000000" ) );

      // written back whole and parallel
      dialog.apply();
      // Applying repairs the project: the lists are rebuilt from the three rows, so each gets
      // three items again.
      for ( const char *key : { "/LayerSnapToList", "/LayerSnappingToleranceList", "/LayerSnappingToleranceUnitList", "/LayerSnappingEnabledList" } )
        QCOMPARE( list( QLatin1String( key ) ).size(), 3 );
    }

    // Docked, every edit by the user writes the lists at once; values restored into new rows
    // write nothing, so the entries of layers still to come are not lost.
    void dockedAppliesEditsOnly()
    {
      // Must be set before the constructor runs, since the dock is expected to exist as soon as
      // the dialog does.
      QSettings().setValue( QStringLiteral( "/skerry/dockSnapping" ), true );
      SkrProject *project = SkrProject::instance();
      // Ids of layers that are not loaded, as in a project whose layers are still being added.
      const QStringList stored { QStringLiteral( "layer_a" ), QStringLiteral( "layer_b" ) };
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingList" ), stored );
      project->writeEntry( mScope, QStringLiteral( "/LayerSnappingEnabledList" ), QStringList() << QStringLiteral( "enabled" ) << QStringLiteral( "enabled" ) );

      SkrSnappingDialog dialog( nullptr, mCanvas.get() );
      QVERIFY( dialog.dock() );
      QCOMPARE( dialog.dock()->objectName(), QStringLiteral( "Snapping and Digitizing Options" ) );
      // Asks for isHidden() because it tells whether the buttons were hidden explicitly;
      // isVisible() would be false in any case, as the window is not shown.
      QVERIFY( dialog.findChild<QDialogButtonBox *>()->isHidden() );

      SkrVectorLayer *layer = addVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "wells" ) );
      QVERIFY( row( dialog, QStringLiteral( "wells" ) ) );
      // The new row filled its widgets with values, which also changes them. Had that counted as
      // an edit, layer_a and layer_b would have been replaced by wells.
      QCOMPARE( list( QStringLiteral( "/LayerSnappingList" ) ), stored );

      // a click of the user rewrites them from the rows
      cell<QCheckBox>( dialog, QStringLiteral( "wells" ), 0 )->click();
      // Now the lists mirror the rows: the two ids without a row are gone and the one layer
      // remains.
      QCOMPARE( list( QStringLiteral( "/LayerSnappingList" ) ), QStringList() << layer->id() );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingEnabledList" ) ), QStringList() << QStringLiteral( "enabled" ) );
      // Typed as real key events, since a QLineEdit reports an edit by the user for keystrokes but
      // not for setText().
      QTest::keyClicks( cell<QLineEdit>( dialog, QStringLiteral( "wells" ), 3 ), QStringLiteral( "9" ) );
      QCOMPARE( list( QStringLiteral( "/LayerSnappingToleranceList" ) ).size(), 1 );
    }

    // Tolerances are read and written in the locale the editor accepts them in, and stored with a ".".
    void toleranceInTheUsersLocale()
    {
      // German writes a comma as the decimal sign and a dot between thousands. It is set before
      // the dialog is built, and cleanup() puts the C locale back.
      QLocale::setDefault( QLocale( QLocale::German, QLocale::Germany ) );
      QSettings().setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 2.5 );
      SkrVectorLayer *layer = addVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "wells" ) );
      SkrProject::instance()->writeEntry( mScope, QStringLiteral( "/LayerSnappingList" ), QStringList() << layer->id() );
      // Differs from the default of 2.5 above, so the text shows that the stored value wins over
      // the setting.
      SkrProject::instance()->writeEntry( mScope, QStringLiteral( "/LayerSnappingToleranceList" ), QStringList() << QStringLiteral( "1.75" ) );

      SkrSnappingDialog dialog( nullptr, mCanvas.get() );
      QLineEdit *tolerance = cell<QLineEdit>( dialog, QStringLiteral( "wells" ), 3 );
      QCOMPARE( tolerance->text(), QStringLiteral( "1,750000" ) );
      // Emptied first, so the keystrokes alone make up the new text.
      tolerance->clear();
      QTest::keyClicks( tolerance, QStringLiteral( "12,5" ) );
      // The comma must come through the editor unchanged; if it were refused, the text would read
      // "125".
      QCOMPARE( tolerance->text(), QStringLiteral( "12,5" ) );
      dialog.apply();
      // The value was read with the comma as decimal sign but is stored with a dot, so a project
      // can be opened under another locale.
      QCOMPARE( list( QStringLiteral( "/LayerSnappingToleranceList" ) ), QStringList() << QStringLiteral( "12.500000" ) );
      // The dot is dropped as a thousands separator and the comma taken as the decimal sign,
      // giving 1234.5. Empty text, checked next, counts as zero.
      QCOMPARE( SkrSnappingDialog::toleranceFromText( QStringLiteral( "1.234,5" ), QLocale( QLocale::German ) ), 1234.5 );
      QCOMPARE( SkrSnappingDialog::toleranceFromText( QStringLiteral( "" ), QLocale( QLocale::German ) ), 0.0 );
    }
};

SKERRY_TEST_MAIN( TestSkrSnappingDialog )
#include "testskrsnappingdialog.moc"
