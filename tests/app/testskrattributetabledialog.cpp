/*
 * Drives the attribute table window and the feature form through their widgets and checks what
 * happens to the layer, its selection and its undo stack. The layers are one small GeoPackage,
 * written once before the tests, and a few in-memory ones. A table test usually opens the window
 * with openTable, waits with waitLoaded for the rows, and then compares window and layer. Tests
 * that edit end with rollBack, so the shared places keep their contents for the next test. Modal
 * dialogs stop the calling code, so a SkrModalCloser or a zero-delay timer is set up beforehand to
 * answer them. Python statements go to a RecordingRunner whose log is local to the test, and
 * cleanup takes that runner out again.
 */
#include "skrtestutils.h"

#include "skrattributeaction.h"
#include "skrattributedialog.h"
#include "skrattributetabledialog.h"
#include "skrattributetablefiltermodel.h"
#include "skrattributetablemodel.h"
#include "skrattributetableview.h"
#include "skrfeature.h"
#include "skrfeatureaction.h"
#include "skrmaplayerregistry.h"
#include "skrmessagelog.h"
#include "skrpythonrunner.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

namespace
{
  //! Records the statements it is asked to run instead of running them.
  class RecordingRunner : public SkrPythonRunner
  {
    public:
      // The log is borrowed, not copied: the test reads its own list while the runner fills it, so
      // the list must exist for as long as this runner can still be called.
      explicit RecordingRunner( QStringList *log ) : mLog( log ) {}

    protected:
      // Statements are appended in the order they arrive, which lets the tests check sequence as
      // well as wording. The error text is dropped, since nothing fails here.
      bool runCommand( QString command, QString messageOnError ) override
      {
        Q_UNUSED( messageOnError )
        *mLog << command;
        // Reporting success lets a caller that runs several statements in a row carry on, so the
        // whole sequence ends up in the log.
        return true;
      }

    private:
      QStringList *mLog;
  };
}

// The attribute table window (quick search, selection both ways, editing controls, columns
// added and deleted) and the feature form (form files, expression fields, the init hook).
class TestSkrAttributeTable : public QObject
{
    Q_OBJECT

  private:
    // Holds the GeoPackage and the form file. QTemporaryDir deletes the directory with its
    // contents when the test object is destroyed.
    QTemporaryDir mDir;
    // Path of the GeoPackage. It is empty until initTestCase has run, and placesLayer depends on
    // it.
    QString mPath;

    //! A GeoPackage layer: name (text), pop (integer), big (64-bit integer); five places.
    SkrVectorLayer *placesLayer()
    {
      // The caller owns the result: most tests put it in a unique_ptr, while layerRemovedWhileOpen
      // hands it to the registry. Each call opens the same GeoPackage again, so a committed edit
      // would show up in the tests that follow.
      SkrVectorLayer *layer = new SkrVectorLayer( mPath, QStringLiteral( "places" ), QStringLiteral( "ogr" ), false );
      return layer;
    }

    // Opens the window without a parent, so no other widget will delete it. Callers keep it in a
    // QPointer, which turns null when the window goes, and close it themselves while the layer
    // still exists. The rows may not be there yet on return; waitLoaded covers that.
    static SkrAttributeTableDialog *openTable( SkrVectorLayer *layer )
    {
      SkrAttributeTableDialog *dlg = new SkrAttributeTableDialog( layer, nullptr, Qt::Window );
      dlg->show();
      return dlg;
    }

    // Keeps the event loop turning until the window stops reporting that it loads, for at most ten
    // seconds. The result is false on a timeout, so a stuck load fails the calling QVERIFY instead
    // of hanging the run.
    static bool waitLoaded( SkrAttributeTableDialog *dlg )
    {
      QElapsedTimer t;
      t.start();
      while ( dlg->isLoading() && t.elapsed() < 10000 )
        QCoreApplication::processEvents();
      return !dlg->isLoading();
    }

    // Returns the path so that the caller can use it directly, or an empty string if the file
    // cannot be opened, which the caller has to check. A file already at that path is overwritten.
    static QString writeFile( const QString &path, const QByteArray &content )
    {
      QFile f( path );
      if ( !f.open( QIODevice::WriteOnly ) )
        return QString();
      f.write( content );
      return path;
    }

  private slots:
    // Writes the five places once for the whole run. The geometries and the attribute rows are
    // parallel lists, so POINT(5 60) belongs to Bergen. Feature ids follow the order of the rows
    // from 1: Oslo 1, Bergen 2, O'Hara 3, the nameless place 4, oslo fjord 5. Many tests use these
    // ids and values as literals, so reordering or changing a row breaks them.
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      mPath = mDir.filePath( QStringLiteral( "places.gpkg" ) );
      QString error;
      // OGR: wkbPoint 1, OFTString 4, OFTInteger 0, OFTInteger64 12
      QVERIFY2( SkrTestUtils::writeVector( mPath, QStringLiteral( "GPKG" ), QStringLiteral( "places" ), 1, 4326,
                                           QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { "name", 4 }
                                           << SkrTestUtils::FieldDef { "pop", 0 } << SkrTestUtils::FieldDef { "big", 12 },
                                           QStringList() << "POINT(10 60)" << "POINT(5 60)" << "POINT(18 59)" << "POINT(0 0)" << "POINT(1 1)",
                                           QList<QVariantList>()
                                           << QVariantList { "Oslo", 700000, 9000000000LL }
                                           << QVariantList { "Bergen", 280000, 1LL }
                                           << QVariantList { "O'Hara", 5, 9000000000LL }
                                           << QVariantList { QVariant(), 0, 2LL }
                                           << QVariantList { "oslo fjord", QVariant(), 3LL },
                                           &error ), qPrintable( error ) );
    }

    // QTest runs this after each test function and after each data row, also when one has failed
    // halfway. The runner goes first because it points to a log that went out of scope with the
    // test. Windows that asked to be deleted later are then really deleted, so none is left for
    // the next test to find among the top-level widgets.
    void cleanup()
    {
      SkrPythonRunner::setInstance( nullptr );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
    }

    // the quick search: the expression made of the typed value, and what it selects
    void quickSearch_data()
    {
      // The column types must match the QFETCH types in quickSearch. QTest stores a plain
      // character literal as a QString, so the rows need no conversion.
      QTest::addColumn<QString>( "field" );
      QTest::addColumn<QString>( "value" );
      QTest::addColumn<bool>( "caseSensitive" );
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<int>( "matches" );

      // The typed word NULL becomes an IS NULL test instead of a text comparison. It finds feature
      // 4, the one without a name.
      QTest::newRow( "null" ) << "name" << "NULL" << true << "\"name\" IS NULL" << 1;
      // A numeric field is compared for equality, not with LIKE, and the value stays quoted. Only
      // O'Hara has a pop of exactly 5.
      QTest::newRow( "number" ) << "pop" << "5" << true << "\"pop\" = '5'" << 1;
      // 9000000000 is above 2147483647, the largest 32-bit integer, so the comparison must keep
      // all 64 bits. Oslo and O'Hara both hold it.
      QTest::newRow( "64-bit number" ) << "big" << "9000000000" << true << "\"big\" = '9000000000'" << 2;
      // With case sensitivity on, "Oslo" matches only the first place. The next row searches for
      // the same text without it and also finds "oslo fjord", which makes two.
      QTest::newRow( "like" ) << "name" << "Oslo" << true << "\"name\" LIKE '%Oslo%'" << 1;
      QTest::newRow( "ilike" ) << "name" << "Oslo" << false << "\"name\" ILIKE '%Oslo%'" << 2;
      // A single quote in the value is doubled, as SQL literals require, and the search still
      // finds the name with its one quote.
      QTest::newRow( "quote" ) << "name" << "O'Hara" << true << "\"name\" LIKE '%O''Hara%'" << 1;
      // Both quotes are doubled, so the typed OR 1=1 remains part of the text to look for. No name
      // contains it, hence 0; if a quote ended the literal, the condition would be true for all
      // five places.
      QTest::newRow( "quote cannot end the literal" ) << "name" << "x' OR 1=1 OR 'y" << true
          << "\"name\" LIKE '%x'' OR 1=1 OR ''y%'" << 0;
      QTest::newRow( "no match" ) << "name" << "Trondheim" << true << "\"name\" LIKE '%Trondheim%'" << 0;
    }

    // Runs once per row above. It checks the generated expression first and then the selection
    // that this expression produces, so a failure shows which of the two steps is at fault.
    void quickSearch()
    {
      QFETCH( QString, field );
      QFETCH( QString, value );
      QFETCH( bool, caseSensitive );
      QFETCH( QString, expression );
      QFETCH( int, matches );

      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QCOMPARE( SkrAttributeTableDialog::quickSearchExpression( layer.get(), field, value, caseSensitive ), expression );

      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      {
        // Counts the modal dialogs that appear while the search runs. The expected 0 also holds
        // for the rows without matches: finding nothing is not reported as an error.
        SkrModalCloser closer;
        dlg->runSearch( expression );
        QCOMPARE( closer.count(), 0 );
      }
      // The layer and the table are compared separately because each has its own idea of the
      // selection, and a search has to bring both to the same number.
      QCOMPARE( layer->selectedFeatureCount(), matches );
      QCOMPARE( dlg->selectedIds().size(), matches );
      dlg->close();
      // Carries out a deletion that closing the window may have queued while the layer is still
      // alive. The layer itself is deleted at the end of the function.
      QCoreApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
    }

    // a search that does not parse says so and leaves the selection alone
    void searchErrors()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      // A selection made beforehand is what shows that the failed search leaves it alone. With
      // nothing selected, a search that cleared the selection would pass unnoticed.
      layer->setSelectedFeatures( SkrFeatureIds() << 1 );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      SkrModalCloser closer;
      // LIKE has no right-hand operand, so the expression cannot be parsed. The closer has to
      // exist before this call, because the message is modal and would otherwise wait for a user.
      dlg->runSearch( QStringLiteral( "\"name\" LIKE" ) );
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( layer->selectedFeaturesIds(), SkrFeatureIds() << 1 );
      dlg->close();
    }

    // layer -> table: the rows of selected features are selected, and "show selected only" filters;
    // table -> layer: a click on the row header selects that feature in the layer
    void selectionBothWays()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      SkrAttributeTableView *view = dlg->view();
      QCOMPARE( view->model()->rowCount(), 5 );

      layer->setSelectedFeatures( SkrFeatureIds() << 2 << 4 );
      QCOMPARE( dlg->selectedIds(), SkrFeatureIds() << 2 << 4 );
      QCOMPARE( view->selectionModel()->selectedRows().size(), 2 );
      // The title shows selected and total counts, here two of the five places.
      QVERIFY( dlg->windowTitle().contains( QStringLiteral( "2 / 5" ) ) );

      QCheckBox *selectedOnly = dlg->findChild<QCheckBox *>( QStringLiteral( "cbxShowSelectedOnly" ) );
      selectedOnly->setChecked( true );
      QCOMPARE( view->model()->rowCount(), 2 );
      // the filter follows later changes of the layer's selection
      layer->setSelectedFeatures( SkrFeatureIds() << 3 );
      QCOMPARE( view->model()->rowCount(), 1 );
      // Rows and ids are different things: after filtering, row 0 holds feature 3. The id is
      // therefore read through FeatureIdRole and not worked out from the row number.
      QCOMPARE( view->model()->index( 0, 0 ).data( SkrAttributeTableModel::FeatureIdRole ).toLongLong(), 3LL );
      selectedOnly->setChecked( false );
      QCOMPARE( view->model()->rowCount(), 5 );

      // a plain click on row 0's header, then a ctrl click on row 4's
      const SkrFeatureId first = view->model()->index( 0, 0 ).data( SkrAttributeTableModel::FeatureIdRole ).toLongLong();
      // Both ids are read before the clicks, so the expected selection does not depend on the
      // order in which the table lists the features.
      const SkrFeatureId last = view->model()->index( 4, 0 ).data( SkrAttributeTableModel::FeatureIdRole ).toLongLong();
      // The slots are called by name, as a click on the header would reach them. A name or
      // argument list that does not match only makes invokeMethod return false with a warning, and
      // the comparison of the selection below then fails.
      QMetaObject::invokeMethod( dlg, "updateRowPressed", Q_ARG( int, 0 ) );
      QMetaObject::invokeMethod( dlg, "updateRowSelection", Q_ARG( int, 0 ) );
      QCOMPARE( layer->selectedFeaturesIds(), SkrFeatureIds() << first );
      // The three-argument form takes a range of rows, here just row 4. Unlike the plain click, it
      // must add to the selection: the first feature stays selected.
      QMetaObject::invokeMethod( dlg, "updateRowSelection", Q_ARG( int, 4 ), Q_ARG( int, 4 ), Q_ARG( int, 2 ) );
      QCOMPARE( layer->selectedFeaturesIds(), SkrFeatureIds() << first << last );
      QCOMPARE( view->selectionModel()->selectedRows().size(), 2 );

      // the window's own commands go through the layer
      dlg->findChild<QToolButton *>( QStringLiteral( "mInvertSelectionButton" ) )->click();
      // Two of five were selected, so the inverted selection has three.
      QCOMPARE( layer->selectedFeatureCount(), 3 );
      QCOMPARE( dlg->selectedIds().size(), 3 );
      dlg->findChild<QToolButton *>( QStringLiteral( "mRemoveSelectionButton" ) )->click();
      QCOMPARE( layer->selectedFeatureCount(), 0 );
      QCOMPARE( view->selectionModel()->selectedRows().size(), 0 );
      dlg->close();
    }

    // the editing controls follow the layer; the shortcuts are all different
    void editingControls()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      QToolButton *toggle = dlg->findChild<QToolButton *>( QStringLiteral( "mToggleEditingButton" ) );
      QToolButton *addAttribute = dlg->findChild<QToolButton *>( QStringLiteral( "mAddAttribute" ) );
      QToolButton *addFeature = dlg->findChild<QToolButton *>( QStringLiteral( "mAddFeature" ) );
      // The starting state: the layer can be edited but is not being edited, so the toggle is
      // available and unchecked, while adding a column is not possible yet.
      QVERIFY( toggle->isEnabled() );
      QVERIFY( !toggle->isChecked() );
      QVERIFY( !addAttribute->isEnabled() );
      // a layer with geometry never offers geometryless features
      QVERIFY( addFeature->isHidden() );

      // Editing is started and ended on the layer, not through the button. The checks follow at
      // once, without an event loop in between, so the window must react directly to the layer's
      // signals.
      QVERIFY( layer->startEditing() );
      QVERIFY( toggle->isChecked() );
      QVERIFY( addAttribute->isEnabled() );
      QVERIFY( layer->rollBack() );
      QVERIFY( !toggle->isChecked() );
      QVERIFY( !addAttribute->isEnabled() );

      // Collects the shortcuts of all tool buttons in the window, nested ones included. Buttons
      // without a shortcut are skipped, or the second of them would count as a duplicate. Qt
      // treats a key shared by two buttons as ambiguous and does not simply click one.
      QSet<QString> shortcuts;
      const QList<QToolButton *> buttons = dlg->findChildren<QToolButton *>();
      for ( QToolButton *button : buttons )
      {
        const QString key = button->shortcut().toString();
        if ( key.isEmpty() )
          continue;
        QVERIFY2( !shortcuts.contains( key ), qPrintable( key ) );
        shortcuts.insert( key );
      }
      dlg->close();
    }

    // geometryless layers: "+" adds a feature through its form
    void geometrylessAddFeature()
    {
      std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( QStringLiteral( "None?field=a:integer" ), QStringLiteral( "m" ),
                                             QStringLiteral( "memory" ), false ) );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      QToolButton *addFeature = dlg->findChild<QToolButton *>( QStringLiteral( "mAddFeature" ) );
      // The button is shown for a layer without geometry, but it stays disabled until editing
      // starts. Hidden and disabled are separate states and are checked separately.
      QVERIFY( !addFeature->isHidden() );
      QVERIFY( !addFeature->isEnabled() );
      QVERIFY( layer->startEditing() );
      QVERIFY( addFeature->isEnabled() );
      // The closer must be in place before the click, because the click does not return until the
      // form is closed. It accepts the form, so the new feature is kept.
      SkrModalCloser closer( QDialog::Accepted );
      addFeature->click();
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( layer->pendingFeatureCount(), 1L );
      // The table may learn of the new feature only when events are processed, so its row count is
      // polled. The layer's own count above is right immediately. The expected value there is 1L
      // because QCOMPARE wants the same type on both sides.
      QTRY_COMPARE( dlg->view()->model()->rowCount(), 1 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QVERIFY( layer->rollBack() );
      dlg->close();
    }

    // the window goes when its layer is removed, also in the middle of loading
    void layerRemovedWhileOpen()
    {
      // A plain pointer, because the registry takes over the layer and deletes it on removal; a
      // unique_ptr would delete it a second time. The same holds for the second layer below.
      SkrVectorLayer *layer = placesLayer();
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer );
      // There is no waitLoaded here, so the removal comes as early as possible after the window
      // opens. QTRY_VERIFY then processes events until the QPointer turns null.
      SkrMapLayerRegistry::instance()->removeMapLayer( layer->id() );
      QTRY_VERIFY( !dlg );

      // removed from inside the load (a progress report lets events through)
      layer = placesLayer();
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      dlg = openTable( layer );
      // The id is copied because the lambda must not touch the layer: the first progress report
      // removes it, and a later report would find a deleted object. With the copy, a later report
      // merely names an id that is no longer registered.
      const QString id = layer->id();
      connect( dlg->view(), &SkrAttributeTableView::progress, this, [id]( int, bool & )
      {
        SkrMapLayerRegistry::instance()->removeMapLayer( id );
      } );
      QTRY_VERIFY( !dlg );
    }

    // the row menu's "Open form" acts on the clicked row's feature, also with the rows sorted
    void rowMenuOpensForm()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      SkrAttributeTableView *view = dlg->view();
      // A field index is not a table column, so fieldCol translates it.
      const int nameCol = view->tableModel()->fieldCol( layer->fieldNameIndex( QStringLiteral( "name" ) ) );
      // Descending order puts "oslo fjord", the last feature, in row 0. A menu that confused the
      // sorted row with the row of the unsorted model would open the form of another place.
      view->model()->sort( nameCol, Qt::DescendingOrder );
      const QModelIndex top = view->model()->index( 0, nameCol );
      QCOMPARE( top.data().toString(), QStringLiteral( "oslo fjord" ) );

      QMenu menu;
      dlg->viewWillShowContextMenu( &menu, top );
      // A layer without actions gives no action heading either, only the entry for the form.
      QCOMPARE( menu.actions().size(), 1 );
      QCOMPARE( menu.actions().first()->text(), QStringLiteral( "Open form" ) );

      // not editable: a non-modal form on a copy
      menu.actions().first()->trigger();
      // The entry returns nothing that leads to the form, so it is looked up among the visible
      // top-level windows by the object name of the generated form.
      QDialog *form = nullptr;
      for ( QWidget *w : QApplication::topLevelWidgets() )
        if ( w->isVisible() && w->objectName() == QLatin1String( "SkrAttributeDialogBase" ) )
          form = qobject_cast<QDialog *>( w );
      QVERIFY( form );
      QVERIFY( !form->isModal() );
      QVERIFY( form->findChildren<QLineEdit *>().first()->text() == QStringLiteral( "oslo fjord" ) );
      // Closing must also delete the non-modal form, since nobody waits for it. The guard turns
      // null once that deletion has been carried out.
      QPointer<QDialog> guard( form );
      form->close();
      QTRY_VERIFY( !guard );

      // editable: a modal form whose changes are one command
      QVERIFY( layer->startEditing() );
      // Triggering the entry below runs a modal form and does not return until it is closed. The
      // timer is started first and fires inside the form's own event loop, where it fills in the
      // name and presses OK. The first line edit belongs to the first field, name.
      QTimer::singleShot( 0, this, []
      {
        for ( QWidget *w : QApplication::topLevelWidgets() )
        {
          QDialog *d = qobject_cast<QDialog *>( w );
          if ( !d || !d->isVisible() || d->objectName() != QLatin1String( "SkrAttributeDialogBase" ) )
            continue;
          d->findChildren<QLineEdit *>().first()->setText( QStringLiteral( "Oslofjorden" ) );
          d->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->click();
        }
      } );
      QMenu menu2;
      dlg->viewWillShowContextMenu( &menu2, top );
      menu2.actions().first()->trigger();
      QCOMPARE( layer->undoStack()->count(), 1 );
      // One command with this text means that the whole edit can be undone in a single step.
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Attributes changed" ) );
      SkrFeature f;
      // Row 0 of the sorted view was feature 5, so that is where the new name must have arrived.
      // The feature is read without geometry but with attributes.
      QVERIFY( layer->featureAtId( 5, f, false, true ) );
      QCOMPARE( f.attributeMap().value( layer->fieldNameIndex( QStringLiteral( "name" ) ) ).toString(), QStringLiteral( "Oslofjorden" ) );
      QVERIFY( layer->rollBack() );
      dlg->close();
    }

    // the row menu runs the layer's runnable actions, under a disabled heading, on the clicked
    // row's feature; an action of another system is left out and the others keep their places
    void rowMenuRunsActions()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      // The numbers inside the commands are the positions in the action list. The middle action is
      // left out of the menu, yet "third" must still run the action at position 2; counting only
      // the visible entries would run the wrong one.
      layer->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "first" ), QStringLiteral( "show(0, [% \"name\" %])" ) );
      layer->actions()->addAction( SkrAction::Windows, QStringLiteral( "elsewhere" ), QStringLiteral( "notepad" ) );
      layer->actions()->addAction( SkrAction::GenericPython, QStringLiteral( "third" ), QStringLiteral( "show(2, [% $currentfield %])" ) );
      QStringList log;
      SkrPythonRunner::setInstance( new RecordingRunner( &log ) );

      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      SkrAttributeTableView *view = dlg->view();
      const int nameCol = view->tableModel()->fieldCol( layer->fieldNameIndex( QStringLiteral( "name" ) ) );
      view->model()->sort( nameCol, Qt::DescendingOrder );
      const QModelIndex top = view->model()->index( 0, nameCol );
      QCOMPARE( top.data().toString(), QStringLiteral( "oslo fjord" ) );

      QMenu menu;
      dlg->viewWillShowContextMenu( &menu, top );
      QStringList texts;
      for ( QAction *entry : menu.actions() )
        texts << entry->text();
      QCOMPARE( texts, QStringList( { "Run action", "first", "third", "Open form" } ) );
      QVERIFY( !menu.actions().at( 0 )->isEnabled() );
      // Entry 0 is the heading, so the two actions are entries 1 and 2. $currentfield stands for
      // the value in the clicked column, which is name, so both commands receive the same value.
      menu.actions().at( 1 )->trigger();
      menu.actions().at( 2 )->trigger();
      // the value as a Python literal
      const QString value = SkrAttributeAction::pythonLiteral( QStringLiteral( "oslo fjord" ) );
      QCOMPARE( log, QStringList( { "show(0, " + value + ")", "show(2, " + value + ")" } ) );
      // The log ends with this function, so the runner that writes to it is removed before that.
      SkrPythonRunner::setInstance( nullptr );
      dlg->close();
    }

    // deleting fields: one command for those that went, the others named
    void deleteAttributesPartly()
    {
      std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( QStringLiteral( "None?field=a:integer&field=b:string&field=c:double" ),
                                             QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      QPointer<SkrAttributeTableDialog> dlg = openTable( layer.get() );
      QVERIFY( waitLoaded( dlg ) );
      QVERIFY( layer->startEditing() );
      QStringList failed;
      // Index 1 is field b, while 7 does not exist among three fields. The call still succeeds
      // because one field went, and the index it could not delete is returned as text in the list.
      QVERIFY( dlg->deleteAttributes( QList<int>() << 1 << 7, failed ) );
      QCOMPARE( failed, QStringList() << QStringLiteral( "7" ) );
      QCOMPARE( layer->pendingFields().size(), 2 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QTRY_COMPARE( dlg->view()->model()->columnCount(), 2 );

      // none deleted: no command is left behind
      QVERIFY( !dlg->deleteAttributes( QList<int>() << 1 << 9, failed ) );
      QCOMPARE( failed.size(), 2 );
      QCOMPARE( layer->undoStack()->count(), 1 );
      // A single undo brings field b back, which shows that the failed attempt added no command on
      // top.
      layer->undoStack()->undo();
      QCOMPARE( layer->pendingFields().size(), 3 );
      QVERIFY( layer->rollBack() );
      dlg->close();
    }

    // form file: a widget per field by name, "expr_" line edits computed, OK writes the feature
    void formFromUiFile()
    {
      // The widgets carry the names of the fields they edit, and the text of an "expr_" line edit
      // is the expression to compute. The spin box needs its maximum: the QSpinBox default of 99
      // would cut 280000 down to 99. The button box is left without buttons so that the form has
      // to supply them.
      const QString ui = writeFile( mDir.filePath( QStringLiteral( "form.ui" ) ), R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>PlaceForm</class>
 <widget class="QDialog" name="PlaceForm">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLineEdit" name="name"/></item>
   <item><widget class="QSpinBox" name="pop"><property name="maximum"><number>99999999</number></property></widget></item>
   <item><widget class="QLineEdit" name="expr_doubled"><property name="text"><string>"pop" * 2</string></property></widget></item>
   <item><widget class="QLineEdit" name="expr_bad"><property name="text"><string>"pop" +* 2</string></property></widget></item>
   <item><widget class="QLineEdit" name="expr_x"><property name="text"><string>$x</string></property></widget></item>
   <item><widget class="QDialogButtonBox" name="buttonBox"/></item>
  </layout>
 </widget>
</ui>
)" );
      QVERIFY( !ui.isEmpty() );
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      layer->setEditForm( ui );
      SkrFeature f;
      QVERIFY( layer->featureAtId( 2, f, false, true ) );
      // The feature is read without its geometry on purpose. The $x check further down proves
      // something only if the form has to get the point itself.
      QVERIFY( !f.geometry() );
      const int popIdx = layer->fieldNameIndex( QStringLiteral( "pop" ) );
      const int nameIdx = layer->fieldNameIndex( QStringLiteral( "name" ) );

      QVERIFY( layer->startEditing() );
      {
        // The form works on the feature through a pointer, and the test reads that feature after
        // the form is gone, so it is declared outside this block.
        SkrAttributeDialog form( layer.get(), &f, false );
        QDialog *dlg = form.formDialog();
        QVERIFY( dlg );
        QCOMPARE( dlg->objectName(), QStringLiteral( "PlaceForm" ) );
        QLineEdit *name = dlg->findChild<QLineEdit *>( QStringLiteral( "name" ) );
        QSpinBox *pop = dlg->findChild<QSpinBox *>( QStringLiteral( "pop" ) );
        QCOMPARE( name->text(), QStringLiteral( "Bergen" ) );
        QCOMPARE( pop->value(), 280000 );
        QVERIFY( name->isEnabled() );
        QLineEdit *doubled = dlg->findChild<QLineEdit *>( QStringLiteral( "expr_doubled" ) );
        // Computed from Bergen's pop: 280000 * 2 = 560000. The result is read-only because no
        // field stands behind it. The expression that cannot be parsed shows "Error" and does not
        // keep the form from opening.
        QCOMPARE( doubled->text(), QStringLiteral( "560000" ) );
        QVERIFY( doubled->isReadOnly() );
        QCOMPARE( dlg->findChild<QLineEdit *>( QStringLiteral( "expr_bad" ) )->text(), QStringLiteral( "Error" ) );
        // the geometry is fetched for an expression that needs it
        QCOMPARE( dlg->findChild<QLineEdit *>( QStringLiteral( "expr_x" ) )->text(), QStringLiteral( "5" ) );
        // The form file declared no buttons, so the OK button found here was added by the dialog,
        // as the layer is being edited.
        QVERIFY( dlg->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok ) );

        name->setText( QStringLiteral( "Bjørgvin" ) );
        pop->setValue( 281000 );
        dlg->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->click();
      }
      QCOMPARE( f.attributeMap().value( nameIdx ).toString(), QStringLiteral( "Bjørgvin" ) );
      QCOMPARE( f.attributeMap().value( popIdx ).toInt(), 281000 );
      // the form changes the feature object only, never the layer
      QCOMPARE( layer->undoStack()->count(), 0 );
      QVERIFY( layer->rollBack() );

      // not editable: editors disabled, only Cancel, nothing written
      SkrFeature g;
      QVERIFY( layer->featureAtId( 2, g, false, true ) );
      {
        SkrAttributeDialog form( layer.get(), &g, false );
        QDialog *dlg = form.formDialog();
        QVERIFY( !dlg->findChild<QLineEdit *>( QStringLiteral( "name" ) )->isEnabled() );
        QVERIFY( !dlg->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok ) );
        // Code can change the text of a disabled widget, and accept() is called directly because
        // there is no OK button. Even so, the feature must keep "Bergen".
        dlg->findChild<QLineEdit *>( QStringLiteral( "name" ) )->setText( QStringLiteral( "x" ) );
        form.accept();
      }
      QCOMPARE( g.attributeMap().value( nameIdx ).toString(), QStringLiteral( "Bergen" ) );

      // a form file that does not exist: the generated form
      layer->setEditForm( mDir.filePath( QStringLiteral( "missing.ui" ) ) );
      SkrAttributeDialog generated( layer.get(), &g, false );
      QVERIFY( generated.formDialog() );
      QCOMPARE( generated.formDialog()->objectName(), QStringLiteral( "SkrAttributeDialogBase" ) );
      // The generated form has one line edit for each of the three fields: name, pop and big.
      QCOMPARE( generated.formDialog()->findChildren<QLineEdit *>().size(), 3 );
    }

    // an edited feature's changes reach the layer as one undoable command
    void editFeatureIsOneCommand()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QVERIFY( layer->startEditing() );
      SkrFeature f;
      QVERIFY( layer->featureAtId( 1, f, false, true ) );
      const int nameIdx = layer->fieldNameIndex( QStringLiteral( "name" ) );
      const int popIdx = layer->fieldNameIndex( QStringLiteral( "pop" ) );
      // Set up before editFeature, which returns only when its modal form is closed. The timer
      // fires in the form's event loop and plays the user. The line edits are assumed to come in
      // field order, so index 1 is pop.
      QTimer::singleShot( 0, this, [nameIdx]
      {
        for ( QWidget *w : QApplication::topLevelWidgets() )
        {
          QDialog *dlg = qobject_cast<QDialog *>( w );
          if ( !dlg || !dlg->isVisible() || dlg->objectName() != QLatin1String( "SkrAttributeDialogBase" ) )
            continue;
          const QList<QLineEdit *> edits = dlg->findChildren<QLineEdit *>();
          edits.value( nameIdx )->setText( QStringLiteral( "Christiania" ) );
          edits.value( 1 )->setText( QStringLiteral( "12" ) );
          dlg->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->click();
        }
      } );
      SkrFeatureAction edit( QStringLiteral( "Attributes changed" ), f, layer.get() );
      QVERIFY( edit.editFeature() );
      // Two attributes were changed but only one command was made, so the undo below takes back
      // the whole edit and the name is Oslo again.
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Attributes changed" ) );
      SkrFeature stored;
      QVERIFY( layer->featureAtId( 1, stored, false, true ) );
      QCOMPARE( stored.attributeMap().value( nameIdx ).toString(), QStringLiteral( "Christiania" ) );
      QCOMPARE( stored.attributeMap().value( popIdx ).toInt(), 12 );
      layer->undoStack()->undo();
      QVERIFY( layer->featureAtId( 1, stored, false, true ) );
      QCOMPARE( stored.attributeMap().value( nameIdx ).toString(), QStringLiteral( "Oslo" ) );
      QVERIFY( layer->rollBack() );
    }

    // the init function: a dotted name is called with the layer id and the feature id as values;
    // anything else is refused, and the form opens either way
    void initFunction_data()
    {
      QTest::addColumn<QString>( "function" );
      QTest::addColumn<bool>( "called" );
      // The first two rows are names joined by single dots, which is what may be called. The
      // others each break that form in a different way: brackets and quotes, a semicolon, a line
      // break, a leading digit, an empty part between dots and a space.
      QTest::newRow( "plain" ) << "formOpen" << true;
      QTest::newRow( "dotted" ) << "my_forms.places.open" << true;
      QTest::newRow( "call" ) << "os.system('rm -rf ~')" << false;
      QTest::newRow( "statement" ) << "f;import os" << false;
      QTest::newRow( "line break" ) << "f\nimport os" << false;
      QTest::newRow( "leading digit" ) << "1f" << false;
      QTest::newRow( "double dot" ) << "a..b" << false;
      QTest::newRow( "blank" ) << "a b" << false;
    }

    void initFunction()
    {
      QFETCH( QString, function );
      QFETCH( bool, called );
      QStringList log;
      SkrPythonRunner::setInstance( new RecordingRunner( &log ) );

      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      layer->setEditFormInit( function );
      SkrFeature f;
      QVERIFY( layer->featureAtId( 3, f, false, true ) );
      // Reading the number does not use it up: the refused rows find the same value afterwards,
      // and an accepted form raises it by exactly one. The number makes each dialog's Python
      // variable name unique.
      const int before = SkrAttributeDialog::nextFormNumber();
      {
        SkrAttributeDialog form( layer.get(), &f, false );
        QVERIFY( form.formDialog() );
      }
      // A refused name must leave no trace at all: no statement was run, not even the one that
      // creates the variable, and no form number was used.
      if ( !called )
      {
        QCOMPARE( log, QStringList() );
        QCOMPARE( SkrAttributeDialog::nextFormNumber(), before );
        return;
      }
      QCOMPARE( SkrAttributeDialog::nextFormNumber(), before + 1 );
      // For "my_forms.places.open" the last dot is at 15, so the first statement expected is
      // "import my_forms.places". For "formOpen" the result is -1 and no import is expected, which
      // moves the remaining statements up by one.
      const int dot = function.lastIndexOf( '.' );
      QStringList expected;
      if ( dot > 0 )
        expected << QStringLiteral( "import %1" ).arg( function.left( dot ) );
      QCOMPARE( log.mid( 0, expected.size() ), expected );
      // The variable has to be assigned before the call that passes it. value() gives an empty
      // string for a missing entry, so a log that is too short fails the comparison instead of
      // reading past its end.
      QVERIFY( log.value( expected.size() ).startsWith( QStringLiteral( "_skerry_featureform_%1 = wrapinstance( " ).arg( before ) ) );
      QCOMPARE( log.value( expected.size() + 1 ),
                QStringLiteral( "%1(_skerry_featureform_%2,'%3',3)" ).arg( function ).arg( before ).arg( layer->id() ) );
      // the dialog's variable goes with the dialog
      QVERIFY( log.last().contains( QStringLiteral( "del _skerry_featureform_%1" ).arg( before ) ) );
    }

    // the layer id reaches Python as a string literal whatever it holds
    void initFunctionLayerIdIsAValue()
    {
      QStringList log;
      SkrPythonRunner::setInstance( new RecordingRunner( &log ) );
      // a project may give a layer any id
      std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( QStringLiteral( "None?field=a:integer" ),
                                             QStringLiteral( "m" ), QStringLiteral( "memory" ), false ) );
      // The id is changed by writing the layer to XML, replacing the text of the id element and
      // reading the node back, just as a project would supply it.
      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "projectlayers" ) );
      doc.appendChild( root );
      QVERIFY( layer->writeXML( root, doc ) );
      QDomElement node = root.firstChildElement( QStringLiteral( "maplayer" ) );
      QDomElement idNode = node.firstChildElement( QStringLiteral( "id" ) );
      QVERIFY( !idNode.isNull() );
      idNode.firstChild().setNodeValue( QStringLiteral( "x');import os;('" ) );
      QVERIFY( layer->readXML( node ) );
      QCOMPARE( layer->id(), QStringLiteral( "x');import os;('" ) );
      layer->setEditFormInit( QStringLiteral( "init" ) );
      SkrFeature f( 7 );
      // The feature is made by hand and the layer is empty, so the 7 expected at the end of the
      // call can only come from this object.
      f.addAttribute( 0, 1 );
      {
        SkrAttributeDialog form( layer.get(), &f, false );
      }
      // The log also holds the statements that create and delete the variable, so the call is
      // picked out by its beginning.
      QString call;
      for ( const QString &s : log )
        if ( s.startsWith( QLatin1String( "init(" ) ) )
          call = s;
      QVERIFY( !call.isEmpty() );
      QVERIFY2( !call.contains( QStringLiteral( "');" ) ), qPrintable( call ) );
      QVERIFY2( call.contains( QStringLiteral( "\\u0027" ) ), qPrintable( call ) );
      QVERIFY( call.endsWith( QStringLiteral( ",7)" ) ) );
    }

    // a style or project naming an init function that is not a Python name loses it, with a message
    void initFunctionFromXml()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      QStringList messages;
      QMetaObject::Connection c = connect( SkrMessageLog::instance(), &SkrMessageLog::messageReceived, this,
                                           [&messages]( const QString & m, const QString &, int ) { messages << m; } );
      // The first name is refused and the second accepted. Running both through the same steps
      // shows that the loss is due to the name and not to the way the XML is put together.
      for ( const QString &init : { QStringLiteral( "__import__('os').system('x')" ), QStringLiteral( "forms.open" ) } )
      {
        QDomDocument doc;
        QDomElement layerNode = doc.createElement( QStringLiteral( "maplayer" ) );
        doc.appendChild( layerNode );
        QString error;
        QVERIFY( layer->writeSymbology( layerNode, doc, error ) );
        // The element is reused if the layer wrote one and created otherwise. Its old content is
        // removed first, since a second text node would be joined to the first when it is read.
        QDomElement initNode = layerNode.firstChildElement( QStringLiteral( "editforminit" ) );
        if ( initNode.isNull() )
        {
          initNode = doc.createElement( QStringLiteral( "editforminit" ) );
          layerNode.appendChild( initNode );
        }
        while ( initNode.hasChildNodes() )
          initNode.removeChild( initNode.firstChild() );
        initNode.appendChild( doc.createTextNode( init ) );
        // With an earlier value in place, an empty result shows that reading really cleared the
        // function and did not just leave it unset.
        layer->setEditFormInit( QStringLiteral( "previous" ) );
        QVERIFY( layer->readSymbology( layerNode, error ) );
        if ( init == QLatin1String( "forms.open" ) )
          QCOMPARE( layer->editFormInit(), init );
        else
          QCOMPARE( layer->editFormInit(), QString() );
      }
      // The lambda refers to the local list, so the connection must end before the list does. One
      // message for two rounds means that the accepted name was read without a complaint.
      disconnect( c );
      QCOMPARE( messages.size(), 1 );
      QVERIFY( messages.first().contains( QStringLiteral( "__import__" ) ) );
    }

    // edit types, value maps, ranges, check box values and date formats survive the layer's XML
    void editWidgetSettingsRoundTrip()
    {
      std::unique_ptr<SkrVectorLayer> layer( placesLayer() );
      const int nameIdx = layer->fieldNameIndex( QStringLiteral( "name" ) );
      const int popIdx = layer->fieldNameIndex( QStringLiteral( "pop" ) );
      const int bigIdx = layer->fieldNameIndex( QStringLiteral( "big" ) );
      layer->setEditType( nameIdx, SkrVectorLayer::Calendar );
      layer->setDateFormat( nameIdx, QStringLiteral( "dd.MM.yyyy" ) );
      layer->setEditType( popIdx, SkrVectorLayer::SliderRange );
      // range() and valueMap() return references, so these lines change the layer's own settings.
      layer->range( popIdx ) = SkrVectorLayer::RangeData( -50, 50, 5 );
      layer->setEditType( bigIdx, SkrVectorLayer::ValueMap );
      layer->valueMap( bigIdx ).insert( QStringLiteral( "one" ), 1 );
      layer->setEditForm( QStringLiteral( "/forms/places.ui" ) );
      layer->setEditFormInit( QStringLiteral( "forms.open" ) );

      QDomDocument doc;
      QDomElement node = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( node );
      QString error;
      QVERIFY( layer->writeSymbology( node, doc, error ) );

      // A second layer on the same GeoPackage has the same field indexes but none of the settings,
      // so what it reports after reading can only come from the XML.
      std::unique_ptr<SkrVectorLayer> other( placesLayer() );
      QVERIFY( other->readSymbology( node, error ) );
      QCOMPARE( other->editType( nameIdx ), SkrVectorLayer::Calendar );
      QCOMPARE( other->dateFormat( nameIdx ), QStringLiteral( "dd.MM.yyyy" ) );
      QCOMPARE( other->editType( popIdx ), SkrVectorLayer::SliderRange );
      QCOMPARE( other->range( popIdx ).mMin.toInt(), -50 );
      QCOMPARE( other->range( popIdx ).mStep.toInt(), 5 );
      // The map value went in as the number 1. XML carries text, so it is compared as text.
      QCOMPARE( other->valueMap( bigIdx ).value( QStringLiteral( "one" ) ).toString(), QStringLiteral( "1" ) );
      QCOMPARE( other->editForm(), QStringLiteral( "/forms/places.ui" ) );
      QCOMPARE( other->editFormInit(), QStringLiteral( "forms.open" ) );
      // No date format was set for pop, so this is the default; the format given to name must not
      // spread to other fields.
      QCOMPARE( other->dateFormat( popIdx ), QStringLiteral( "yyyy-MM-dd" ) );
    }
};

// The test class is declared in a source file and uses Q_OBJECT, so its moc output has to be
// included below, after the class definition; without it the slots and the meta-object would not
// link.
SKERRY_TEST_MAIN( TestSkrAttributeTable )
#include "testskrattributetabledialog.moc"
