#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrsinglesymbolrenderer.h"
#include "skruniquevaluerenderer.h"
#include "skrcolorrampcombobox.h"
#include "skrdiagramlayersettings.h"
#include "skrdiagramrendererv2.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrrendererv2propertiesdialog.h"
#include "skrrendererv2widget.h"
#include "skrsinglecategorydiagramrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrstylev2.h"
#include "skrsymbolv2.h"
#include "skrvectordataprovider.h"
#include "skrvectorjoininfo.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerproperties.h"
#include "skrattributeaction.h"
#include "skrattributeactiondialog.h"
#include "skrapplydialog.h"
#include "skrpluginregistry.h"
#include "skrvectoroverlayplugin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUndoStack>

#include <functional>
#include <memory>

/**
 * The vector layer properties on GeoPackage layers, driven through their widgets: the
 * style editor (categorized and graduated renderers checked in the drawn map), the
 * fields page with undo, the subset and scale checks of apply(), style files, joins and
 * diagrams.
 */
class TestSkrVectorLayerProperties : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    int mFileCounter = 0;

    /**
     * Ten 8 x 8 squares in a row along y = 50 (map units 0 ... 100), with a text field
     * "kind" (a b a c b a c c b a) and a number field "value" (1 ... 10). The layer is
     * registered.
     */
    SkrVectorLayer *squares()
    {
      const QString path = mDir.filePath( QStringLiteral( "squares%1.gpkg" ).arg( ++mFileCounter ) );
      QStringList wkts;
      QList<QVariantList> values;
      const QStringList kinds { "a", "b", "a", "c", "b", "a", "c", "c", "b", "a" };
      for ( int i = 0; i < 10; ++i )
      {
        const int x = i * 10 + 1;
        wkts << QStringLiteral( "POLYGON((%1 46,%2 46,%2 54,%1 54,%1 46))" ).arg( x ).arg( x + 8 );
        values << ( QVariantList() << kinds.at( i ) << i + 1 );
      }
      QString error;
      // OGR: wkbPolygon 3, OFTString 4, OFTInteger 0
      if ( !SkrTestUtils::writeVector( path, "GPKG", "squares", 3, 0,
                                       QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { "kind", 4 } << SkrTestUtils::FieldDef { "value", 0 },
                                       wkts, values, &error ) )
      {
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      SkrVectorLayer *layer = new SkrVectorLayer( path, QStringLiteral( "squares" ), QStringLiteral( "ogr" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    //! Chooses the categorized renderer in \a dialog, on the field "kind", with a class per value (not yet applied).
    static bool categorizeByKind( SkrVectorLayerProperties &dialog )
    {
      if ( !dialog.rendererPage() || !dialog.rendererPage()->setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) )
        return false;
      SkrRendererV2Widget *editor = dialog.rendererPage()->currentRendererWidget();
      QComboBox *column = editor ? child<QComboBox>( editor, "cboCategorizedColumn" ) : nullptr;
      QPushButton *add = editor ? child<QPushButton>( editor, "btnAddCategories" ) : nullptr;
      if ( !column || !add )
        return false;
      column->setCurrentIndex( column->findText( QStringLiteral( "kind" ) ) );
      add->click();
      return true;
    }

    //! Pixel of the centroid of square \a i (0 ... 9).
    static QPoint centroid( int i ) { return QPoint( i * 10 + 5, 50 ); }

    //! \a layer drawn on a 100 x 100 image of \a extent (by default one map unit per pixel).
    static QImage render( SkrVectorLayer *layer, const SkrRectangle &extent = SkrRectangle( 0, 0, 100, 100 ) )
    {
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setExtent( extent );
      mr.setLayerSet( QStringList() << layer->id() );
      QImage img( 100, 100, QImage::Format_ARGB32_Premultiplied );
      img.fill( Qt::white );
      QPainter p( &img );
      mr.render( &p );
      p.end();
      return img;
    }

    //! Runs \a action on the next modal widget once it shows (a dialog run with exec()).
    static void onNextModal( const std::function<void( QWidget * )> &action )
    {
      QTimer *timer = new QTimer;
      timer->setInterval( 10 );
      QObject::connect( timer, &QTimer::timeout, timer, [timer, action]
      {
        QWidget *w = QApplication::activeModalWidget();
        if ( !w )
          return;
        timer->stop();
        timer->deleteLater();
        action( w );
      } );
      timer->start();
    }

    //! Title and text of the message boxes caught.
    struct Caught
    {
      QStringList titles;
      QStringList texts;
    };

    //! Closes the next modal widget, a message box, and notes its title and text in \a caught.
    static void catchMessageBox( Caught *caught )
    {
      onNextModal( [caught]( QWidget * w )
      {
        caught->titles << w->windowTitle();
        if ( QMessageBox *box = qobject_cast<QMessageBox *>( w ) )
          caught->texts << box->text();
        static_cast<QDialog *>( w )->reject();
      } );
    }

    //! Answers the next file dialog with \a path; with \a caught, the message box that follows is caught too.
    static void answerFileDialog( const QString &path, Caught *caught = nullptr )
    {
      QTimer *timer = new QTimer;
      timer->setInterval( 10 );
      QObject::connect( timer, &QTimer::timeout, timer, [timer, path, caught]
      {
        QFileDialog *fd = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() );
        if ( !fd )
          return;
        // the dialog may still be reading its directory: answer again until it is gone
        SkrTestUtils::typeIntoFileDialog( fd, path );
        QMetaObject::invokeMethod( fd, "accept" );
        if ( fd->isVisible() )
          return;
        timer->stop();
        timer->deleteLater();
        if ( caught )
          catchMessageBox( caught );
      } );
      timer->start();
    }

    template<class T> static T *child( QObject *parent, const char *name )
    {
      T *w = parent->findChild<T *>( QLatin1String( name ) );
      if ( !w )
        qWarning( "no widget %s", name );
      return w;
    }

  private slots:
    void initTestCase()
    {
      // the style library is the user's one, in the test's own settings directory
      QVERIFY( SkrStyleV2::defaultStyle() );
      if ( SkrStyleV2::defaultStyle()->colorRampCount() == 0 )
        SkrStyleV2::defaultStyle()->addBuiltInItems();
      QVERIFY( SkrStyleV2::defaultStyle()->colorRampCount() > 0 );
    }

    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Categorized on the text field: one class per kind, each square drawn in its class's colour.
    void categorizedThroughTheWidgets()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QVERIFY( categorizeByKind( dialog ) );
      // the layer changes only with Apply
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "singleSymbol" ) );
      QVERIFY( dialog.apply() );

      const SkrCategorizedSymbolRendererV2 *r = dynamic_cast<const SkrCategorizedSymbolRendererV2 *>( layer->rendererV2() );
      QVERIFY( r );
      QCOMPARE( r->classAttribute(), QStringLiteral( "kind" ) );
      QCOMPARE( r->categories().size(), 3 );
      QStringList values;
      for ( const SkrRendererCategoryV2 &c : r->categories() )
        values << c.value().toString();
      QCOMPARE( values, QStringList() << "a" << "b" << "c" );

      const QImage img = render( layer );
      const QStringList kinds { "a", "b", "a", "c", "b", "a", "c", "c", "b", "a" };
      QSet<QRgb> used;
      for ( int i = 0; i < 10; ++i )
      {
        SkrCategorizedSymbolRendererV2 *cr = const_cast<SkrCategorizedSymbolRendererV2 *>( r );
        const QRgb expected = cr->symbolForValue( kinds.at( i ) )->color().rgba();
        QCOMPARE( QString::number( img.pixel( centroid( i ) ), 16 ), QString::number( expected, 16 ) );
        used << expected;
      }
      QCOMPARE( used.size(), 3 );
    }

    // A layer that mixes geometry types, restyled through the style editor: a class per
    // kind of geometry, and every feature drawn with a symbol of its own kind.
    void mixedGeometriesThroughTheWidgets()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( SkrTestUtils::testDataDir() + QStringLiteral( "/mixed.geojson" ), QStringLiteral( "mixed" ),
          QStringLiteral( "ogr" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      QVERIFY( layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QVERIFY( categorizeByKind( dialog ) );
      QVERIFY( dialog.apply() );
      const SkrCategorizedSymbolRendererV2 *r = dynamic_cast<const SkrCategorizedSymbolRendererV2 *>( layer->rendererV2() );
      QVERIFY( r );
      QCOMPARE( r->categories().size(), 7 );
      // the legend shows a symbol for each class
      QCOMPARE( layer->rendererV2()->legendSymbologyItems( QSize( 16, 16 ) ).size(), 7 );

      const QStringList missing = SkrTestUtils::mixedGeometriesNotDrawn( render( layer, SkrRectangle( 0, 0, 10, 10 ) ) );
      QVERIFY2( missing.isEmpty(), qPrintable( missing.join( QStringLiteral( ", " ) ) ) );
    }

    // Graduated, quantile, 5 classes on the number field: two squares per class, classes in their ramp colours.
    void graduatedQuantileThroughTheWidgets()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QVERIFY( dialog.rendererPage()->setCurrentRendererName( QStringLiteral( "graduatedSymbol" ) ) );
      SkrRendererV2Widget *editor = dialog.rendererPage()->currentRendererWidget();
      QVERIFY( editor );
      QComboBox *column = child<QComboBox>( editor, "cboGraduatedColumn" );
      column->setCurrentIndex( column->findText( QStringLiteral( "value" ) ) );
      // the text field is no choice for classes of numbers
      QCOMPARE( column->findText( QStringLiteral( "kind" ) ), -1 );
      child<QSpinBox>( editor, "spinGraduatedClasses" )->setValue( 5 );
      child<QComboBox>( editor, "cboGraduatedMode" )->setCurrentIndex( SkrGraduatedSymbolRendererV2::Quantile );
      child<QPushButton>( editor, "btnGraduatedClassify" )->click();
      // OK applies and closes
      child<QDialogButtonBox>( &dialog, "buttonBox" )->button( QDialogButtonBox::Ok )->click();
      QCOMPARE( dialog.result(), static_cast<int>( QDialog::Accepted ) );

      SkrGraduatedSymbolRendererV2 *r = dynamic_cast<SkrGraduatedSymbolRendererV2 *>( layer->rendererV2() );
      QVERIFY( r );
      QCOMPARE( r->mode(), SkrGraduatedSymbolRendererV2::Quantile );
      QCOMPARE( r->ranges().size(), 5 );
      const QImage img = render( layer );
      QSet<QRgb> used;
      for ( int i = 0; i < 10; ++i )
      {
        SkrSymbolV2 *s = r->symbolForValue( i + 1 );
        QVERIFY( s );
        QCOMPARE( QString::number( img.pixel( centroid( i ) ), 16 ), QString::number( s->color().rgba(), 16 ) );
        used << s->color().rgba();
      }
      QCOMPARE( used.size(), 5 );
      // quantiles of 1 ... 10: two values in each class
      QCOMPARE( r->symbolForValue( 1 ), r->symbolForValue( 2 ) );
      QVERIFY( r->symbolForValue( 2 ) != r->symbolForValue( 3 ) );
    }

    // Fields: add (through the add dialog), alias, delete, each undoable; a field the layer refuses to delete is named.
    void fieldsPage()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QTableWidget *table = child<QTableWidget>( &dialog, "tblAttributes" );
      QToolButton *add = child<QToolButton>( &dialog, "mAddAttributeButton" );
      QToolButton *del = child<QToolButton>( &dialog, "mDeleteAttributeButton" );
      QCOMPARE( table->rowCount(), 2 );
      QVERIFY( !add->isEnabled() && !del->isEnabled() );

      QVERIFY( layer->startEditing() );
      QVERIFY( add->isEnabled() && del->isEnabled() );

      onNextModal( []( QWidget * w )
      {
        w->findChild<QLineEdit *>( QStringLiteral( "mNameEdit" ) )->setText( QStringLiteral( "note" ) );
        QComboBox *type = w->findChild<QComboBox *>( QStringLiteral( "mTypeBox" ) );
        type->setCurrentIndex( type->findText( QStringLiteral( "Text (string)" ), Qt::MatchContains ) );
        static_cast<QDialog *>( w )->accept();
      } );
      add->click();
      QCOMPARE( table->rowCount(), 3 );
      const int noteIndex = layer->fieldNameIndex( QStringLiteral( "note" ) );
      QVERIFY( noteIndex >= 0 );
      QCOMPARE( table->item( 2, 1 )->text(), QStringLiteral( "note" ) );
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Attribute added" ) );

      // the same name again: refused, no undo step, the user is told
      Caught caught;
      onNextModal( [&caught]( QWidget * w )
      {
        w->findChild<QLineEdit *>( QStringLiteral( "mNameEdit" ) )->setText( QStringLiteral( "note" ) );
        static_cast<QDialog *>( w )->accept();
        catchMessageBox( &caught );
      } );
      add->click();
      QCOMPARE( caught.titles, QStringList() << QStringLiteral( "Name conflict" ) );
      QCOMPARE( layer->undoStack()->count(), 1 );

      // an alias reaches the layer at once
      table->item( 0, 7 )->setText( QStringLiteral( "Kind of square" ) );
      QCOMPARE( layer->attributeAlias( 0 ), QStringLiteral( "Kind of square" ) );

      // deleting the "kind" row: one undo step, the row goes; undo brings the field back
      table->clearSelection();
      table->selectRow( 0 );
      del->click();
      QCOMPARE( layer->fieldNameIndex( QStringLiteral( "kind" ) ), -1 );
      QCOMPARE( table->rowCount(), 2 );
      QCOMPARE( layer->undoStack()->count(), 2 );
      QCOMPARE( layer->undoStack()->text( 1 ), QStringLiteral( "Deleted attribute" ) );
      layer->undoStack()->undo();
      QCOMPARE( layer->fieldNameIndex( QStringLiteral( "kind" ) ), 0 );
      layer->undoStack()->undo();
      QCOMPARE( layer->fieldNameIndex( QStringLiteral( "note" ) ), -1 );

      // stopping editing rebuilds the table from the layer
      QVERIFY( layer->rollBack() );
      QCOMPARE( table->rowCount(), 2 );
      QVERIFY( !add->isEnabled() );
    }

    void refusedDeletionIsNamed()
    {
      SkrVectorLayer *layer = squares();
      SkrVectorLayer *other = squares();
      QVERIFY( layer && other );
      SkrVectorJoinInfo join;
      join.joinLayerId = other->id();
      join.joinField = 1;
      join.targetField = 1;
      join.memoryCache = true;
      layer->addJoin( join );
      const int joinedRows = layer->pendingFields().size();
      QVERIFY( joinedRows > 2 );
      QVERIFY( layer->startEditing() );
      SkrVectorLayerProperties dialog( layer );
      QTableWidget *table = child<QTableWidget>( &dialog, "tblAttributes" );
      QCOMPARE( table->rowCount(), joinedRows );

      // a joined field cannot be deleted: no undo step is left behind and the user learns which
      const int lastRow = table->rowCount() - 1;
      const QString joinedName = table->item( lastRow, 1 )->text();
      table->clearSelection();
      table->selectRow( lastRow );
      SkrModalCloser closer;
      child<QToolButton>( &dialog, "mDeleteAttributeButton" )->click();
      QCOMPARE( closer.count(), 1 );
      QVERIFY2( closer.texts().value( 0 ).contains( joinedName ), qPrintable( closer.texts().value( 0 ) ) );
      QCOMPARE( layer->undoStack()->count(), 0 );
      QCOMPARE( layer->pendingFields().size(), joinedRows );
      layer->rollBack();
    }

    // apply() refuses what the layer cannot take and keeps the layer's value, and OK stays open.
    void refusedSettings()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      QVERIFY( layer->setSubsetString( QStringLiteral( "value > 2" ) ) );
      layer->setMinimumScale( 100 );
      SkrVectorLayerProperties dialog( layer );

      QTextEdit *subset = child<QTextEdit>( &dialog, "txtSubsetSQL" );
      subset->setPlainText( QStringLiteral( "no_such_column = 1" ) );
      child<QLineEdit>( &dialog, "leMinimumScale" )->setText( QString() );
      {
        SkrModalCloser closer;
        child<QDialogButtonBox>( &dialog, "buttonBox" )->button( QDialogButtonBox::Ok )->click();
        QCOMPARE( closer.count(), 1 );
        QVERIFY2( closer.texts().value( 0 ).contains( QStringLiteral( "no_such_column" ) ), qPrintable( closer.texts().value( 0 ) ) );
        QVERIFY( closer.texts().value( 0 ).contains( QStringLiteral( "minimum scale" ) ) );
      }
      QVERIFY( dialog.result() != QDialog::Accepted );
      QCOMPARE( layer->subsetString(), QStringLiteral( "value > 2" ) );
      QCOMPARE( layer->featureCount(), 8L );
      QCOMPARE( subset->toPlainText(), QStringLiteral( "value > 2" ) );
      QCOMPARE( layer->minimumScale(), 100.0f );

      // what the layer takes is taken
      subset->setPlainText( QStringLiteral( "value > 5" ) );
      child<QLineEdit>( &dialog, "leMinimumScale" )->setText( QStringLiteral( "250" ) );
      QVERIFY( dialog.apply() );
      QCOMPARE( layer->featureCount(), 5L );
      QCOMPARE( layer->minimumScale(), 250.0f );
    }

    // Style files: saved and loaded by extension (.sml, .sld in any case), the name completed to .sml.
    // The actions page: add, change, reorder and remove rows, the example actions, and the
    // list through apply() and a style file.
    void actionsPage()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      layer->actions()->addAction( SkrAction::Generic, QStringLiteral( "Echo" ), QStringLiteral( "echo [% \"kind\" %]" ), true );
      std::unique_ptr<SkrVectorLayerProperties> dialog( new SkrVectorLayerProperties( layer ) );
      SkrAttributeActionDialog *page = dialog->actionPage();
      QVERIFY( page );
      QVERIFY( page->isEnabledTo( dialog.get() ) );
      QTableWidget *table = child<QTableWidget>( page, "attributeActionTable" );
      QComboBox *type = child<QComboBox>( page, "actionType" );
      QLineEdit *name = child<QLineEdit>( page, "actionName" );
      QPlainTextEdit *text = child<QPlainTextEdit>( page, "actionAction" );
      QCheckBox *capture = child<QCheckBox>( page, "captureCB" );
      QPushButton *insert = child<QPushButton>( page, "insertButton" );
      QPushButton *update = child<QPushButton>( page, "updateButton" );
      QPushButton *up = child<QPushButton>( page, "moveUpButton" );
      QPushButton *down = child<QPushButton>( page, "moveDownButton" );
      QPushButton *remove = child<QPushButton>( page, "removeButton" );
      QCOMPARE( table->rowCount(), 1 );
      QCOMPARE( table->item( 0, 0 )->text(), QStringLiteral( "Generic" ) );
      QCOMPARE( table->item( 0, 3 )->checkState(), Qt::Checked );

      // a name and a text make an action that can be added; the same name twice gets numbers
      QVERIFY( !insert->isEnabled() );
      name->setText( QStringLiteral( "Echo" ) );
      text->setPlainText( QStringLiteral( "echo again" ) );
      QVERIFY( insert->isEnabled() );
      insert->click();
      insert->click();
      QCOMPARE( table->rowCount(), 3 );
      QCOMPARE( table->item( 1, 1 )->text(), QStringLiteral( "Echo_1" ) );
      QCOMPARE( table->item( 2, 1 )->text(), QStringLiteral( "Echo_2" ) );

      // selecting a row shows it; updating it keeps its own name, taking another row's name numbers it
      table->selectRow( 0 );
      QCOMPARE( name->text(), QStringLiteral( "Echo" ) );
      QVERIFY( capture->isChecked() );
      QVERIFY( !up->isEnabled() && down->isEnabled() );
      type->setCurrentIndex( SkrAction::GenericPython );
      text->setPlainText( QStringLiteral( "print([% \"value\" %])" ) );
      capture->setChecked( false );
      update->click();
      QCOMPARE( table->item( 0, 0 )->text(), QStringLiteral( "Python" ) );
      QCOMPARE( table->item( 0, 1 )->text(), QStringLiteral( "Echo" ) );
      QCOMPARE( table->item( 0, 3 )->checkState(), Qt::Unchecked );
      table->selectRow( 2 );
      name->setText( QStringLiteral( "Echo_1" ) );
      update->click();
      QCOMPARE( table->item( 2, 1 )->text(), QStringLiteral( "Echo_1_1" ) );

      // empty name: warned, nothing changes
      Caught caught;
      name->clear();
      catchMessageBox( &caught );
      QMetaObject::invokeMethod( page, "insert" );
      QCOMPARE( caught.titles, QStringList() << QStringLiteral( "Missing Information" ) );
      QCOMPARE( table->rowCount(), 3 );

      // reorder: the last row has no way down; moving it up swaps it with its neighbour
      QVERIFY( up->isEnabled() && !down->isEnabled() );
      up->click();
      QCOMPARE( table->item( 1, 1 )->text(), QStringLiteral( "Echo_1_1" ) );
      QCOMPARE( table->item( 2, 1 )->text(), QStringLiteral( "Echo_1" ) );
      QCOMPARE( table->selectionModel()->selectedRows().first().row(), 1 );

      // removing the last row selects the new last row
      table->selectRow( 2 );
      remove->click();
      QCOMPARE( table->rowCount(), 2 );
      QCOMPARE( table->selectionModel()->selectedRows().first().row(), 1 );

      // the examples go in at the top, the rows there move down
      child<QPushButton>( page, "addDefaultActionsButton" )->click();
      QCOMPARE( table->rowCount(), 9 );
      QCOMPARE( table->item( 0, 1 )->text(), QStringLiteral( "Echo attribute's value" ) );
      QCOMPARE( table->item( 4, 2 )->text(), QStringLiteral( "QtGui.QMessageBox.information(None, \"Clicked coords\", \"layer: [% $layerid %]\\ncoords: ([% $clickx %],[% $clicky %])\")" ) );
      QCOMPARE( table->item( 5, 0 )->text(), QStringLiteral( "Open" ) );
      QVERIFY( table->item( 6, 2 )->text().endsWith( QStringLiteral( "/?q=[% \"ATTRIBUTE\" %]" ) ) );
      QCOMPARE( table->item( 7, 1 )->text(), QStringLiteral( "Echo" ) );

      // nothing reaches the layer before apply; a row emptied in the table is dropped then
      QCOMPARE( layer->actions()->size(), 1 );
      table->item( 1, 2 )->setText( QString() );
      page->apply();
      SkrAttributeAction *actions = layer->actions();
      QCOMPARE( actions->size(), 8 );
      QCOMPARE( actions->at( 0 ).name(), QStringLiteral( "Echo attribute's value" ) );
      QVERIFY( actions->at( 0 ).capture() );
      QCOMPARE( actions->at( 1 ).type(), SkrAction::GenericPython );
      QCOMPARE( actions->at( 4 ).type(), SkrAction::OpenUrl );
      QCOMPARE( actions->at( 6 ).name(), QStringLiteral( "Echo" ) );
      QCOMPARE( actions->at( 6 ).type(), SkrAction::GenericPython );
      QCOMPARE( actions->at( 6 ).action(), QStringLiteral( "print([% \"value\" %])" ) );
      QCOMPARE( actions->at( 7 ).name(), QStringLiteral( "Echo_1_1" ) );

      // the list goes with the style file, in its order
      bool ok = false;
      const QString stylePath = mDir.filePath( QStringLiteral( "actions.sml" ) );
      layer->saveNamedStyle( stylePath, ok );
      QVERIFY( ok );
      SkrVectorLayer *other = squares();
      other->loadNamedStyle( stylePath, ok );
      QVERIFY( ok );
      QCOMPARE( other->actions()->size(), 8 );
      for ( int i = 0; i < 8; ++i )
      {
        QCOMPARE( other->actions()->at( i ).name(), actions->at( i ).name() );
        QCOMPARE( other->actions()->at( i ).action(), actions->at( i ).action() );
        QCOMPARE( other->actions()->at( i ).type(), actions->at( i ).type() );
      }

      // a second dialog shows the list; Cancel leaves it as it was
      dialog.reset( new SkrVectorLayerProperties( other ) );
      table = child<QTableWidget>( dialog->actionPage(), "attributeActionTable" );
      QCOMPARE( table->rowCount(), 8 );
      table->selectRow( 0 );
      child<QPushButton>( dialog->actionPage(), "removeButton" )->click();
      dialog->reject();
      QCOMPARE( other->actions()->size(), 8 );
    }

    // The edit-widget button of a field runs the edit-widget dialog; the choice reaches the layer with apply.
    void editWidgetButton()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QTableWidget *table = child<QTableWidget>( &dialog, "tblAttributes" );
      QVERIFY( !dialog.windowIcon().isNull() );
      QPushButton *button = qobject_cast<QPushButton *>( table->cellWidget( 1, 6 ) );
      QVERIFY( button );
      QVERIFY( button->isEnabled() );
      QCOMPARE( button->text(), QStringLiteral( "Line edit" ) );

      // Cancel in the edit-widget dialog changes nothing
      onNextModal( []( QWidget * w ) { static_cast<QDialog *>( w )->reject(); } );
      emit button->pressed();
      QCOMPARE( button->text(), QStringLiteral( "Line edit" ) );

      onNextModal( []( QWidget * w )
      {
        QComboBox *kind = w->findChild<QComboBox *>( QStringLiteral( "selectionComboBox" ) );
        kind->setCurrentIndex( kind->findText( QStringLiteral( "Checkbox" ) ) );
        w->findChild<QLineEdit *>( QStringLiteral( "leCheckedState" ) )->setText( QStringLiteral( "yes" ) );
        w->findChild<QLineEdit *>( QStringLiteral( "leUncheckedState" ) )->setText( QStringLiteral( "no" ) );
        static_cast<QDialog *>( w )->accept();
      } );
      emit button->pressed();
      QCOMPARE( button->text(), QStringLiteral( "Checkbox" ) );
      QCOMPARE( layer->editType( 1 ), SkrVectorLayer::LineEdit );

      QVERIFY( dialog.apply() );
      QCOMPARE( layer->editType( 1 ), SkrVectorLayer::CheckBox );
      QCOMPARE( layer->checkedState( 1 ), qMakePair( QStringLiteral( "yes" ), QStringLiteral( "no" ) ) );
      // the field whose button was not used keeps its type
      QCOMPARE( layer->editType( 0 ), SkrVectorLayer::LineEdit );
    }

    // Switching to the new symbology asks first; Cancel gives the layer its classic renderer back.
    void symbologySwitchAsksAndCancelRestores()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      layer->setRenderer( new SkrSingleSymbolRenderer( layer->geometryType() ) );
      layer->setUsingRendererV2( false );
      {
        SkrVectorLayerProperties dialog( layer );
        QPushButton *switchButton = child<QPushButton>( &dialog, "btnUseNewSymbology" );
        Caught caught;
        catchMessageBox( &caught );   // answers No
        switchButton->click();
        QCOMPARE( caught.texts, QStringList() << QStringLiteral( "Do you wish to use the new symbology implementation for this layer?" ) );
        QVERIFY( !layer->isUsingRendererV2() );

        onNextModal( []( QWidget * w )
        {
          QMessageBox *box = qobject_cast<QMessageBox *>( w );
          box->button( QMessageBox::Yes )->click();
        } );
        switchButton->click();
        QVERIFY( layer->isUsingRendererV2() );
        QVERIFY( dialog.rendererPage() );
        dialog.reject();
      }
      QVERIFY( !layer->isUsingRendererV2() );
      QVERIFY( dynamic_cast<SkrSingleSymbolRenderer *>( layer->renderer() ) );

      // after Apply the switch stays
      {
        SkrVectorLayerProperties dialog( layer );
        onNextModal( []( QWidget * w ) { qobject_cast<QMessageBox *>( w )->button( QMessageBox::Yes )->click(); } );
        child<QPushButton>( &dialog, "btnUseNewSymbology" )->click();
        QVERIFY( dialog.apply() );
        dialog.reject();
      }
      QVERIFY( layer->isUsingRendererV2() );
    }

    // A loaded overlay plugin adds its page after the diagrams; the page is applied with the dialog.
    void overlayPluginPage()
    {
      struct Page : public SkrApplyDialog
      {
        mutable int applied = 0;
        void apply() const override { ++applied; }
      };
      struct Overlay : public SkrVectorOverlayPlugin
      {
        Overlay() : SkrVectorOverlayPlugin( QStringLiteral( "overlay" ), QStringLiteral( "test" ), QStringLiteral( "1" ) ) {}
        void initialiseGui() override {}
        void unloadGui() override {}
        SkrApplyDialog *dialog( SkrVectorLayer * ) const override { return new Page; }
      };
      Overlay first;
      Overlay second;
      SkrPluginRegistry *registry = SkrPluginRegistry::instance();
      registry->addPlugin( QStringLiteral( "overlay1" ), SkrPluginEntry( QStringLiteral( "liboverlay1.so" ), QStringLiteral( "overlay" ), &first ) );
      registry->addPlugin( QStringLiteral( "overlay2" ), SkrPluginEntry( QStringLiteral( "liboverlay2.so" ), QStringLiteral( "overlay" ), &second ) );

      SkrVectorLayer *layer = squares();
      {
        SkrVectorLayerProperties dialog( layer );
        QTabWidget *tabs = child<QTabWidget>( &dialog, "tabWidget" );
        QCOMPARE( tabs->count(), 10 );
        QCOMPARE( tabs->tabText( 8 ), QStringLiteral( "Overlay" ) );
        QCOMPARE( tabs->tabText( 9 ), QStringLiteral( "Overlay" ) );
        const QList<SkrApplyDialog *> pages = dialog.overlayPages();
        QCOMPARE( pages.size(), 2 );
        QCOMPARE( tabs->widget( 9 ), pages.at( 1 ) );
        QVERIFY( dialog.apply() );
        for ( SkrApplyDialog *page : pages )
          QCOMPARE( static_cast<Page *>( page )->applied, 1 );
        tabs->setCurrentIndex( 9 );
      }
      // the tab shown last comes back
      {
        SkrVectorLayerProperties dialog( layer );
        QCOMPARE( child<QTabWidget>( &dialog, "tabWidget" )->currentIndex(), 9 );
      }
      registry->removePlugin( QStringLiteral( "overlay1" ) );
      registry->removePlugin( QStringLiteral( "overlay2" ) );
      QSettings().remove( QStringLiteral( "/Windows/VectorLayerProperties/row" ) );
    }

    void styleFiles_data()
    {
      QTest::addColumn<QString>( "chosen" );
      QTest::addColumn<QString>( "written" );
      QTest::addColumn<bool>( "sld" );
      QTest::newRow( "no extension" ) << "style1" << "style1.sml" << false;
      QTest::newRow( "upper-case SML" ) << "style2.SML" << "style2.SML" << false;
      QTest::newRow( "other extension" ) << "style3.txt" << "style3.txt.sml" << false;
      QTest::newRow( "upper-case SLD" ) << "style4.SLD" << "style4.SLD" << true;
    }

    void styleFiles()
    {
      QFETCH( QString, chosen );
      QFETCH( QString, written );
      QFETCH( bool, sld );

      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      SkrVectorLayerProperties dialog( layer );
      QVERIFY( dialog.rendererPage()->setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) );
      SkrRendererV2Widget *editor = dialog.rendererPage()->currentRendererWidget();
      QComboBox *column = child<QComboBox>( editor, "cboCategorizedColumn" );
      column->setCurrentIndex( column->findText( QStringLiteral( "kind" ) ) );
      child<QPushButton>( editor, "btnAddCategories" )->click();
      child<QCheckBox>( &dialog, "mDisplayDiagramsCheckBox" )->setChecked( true );

      // saving applies the pages first
      answerFileDialog( mDir.filePath( chosen ) );
      child<QPushButton>( &dialog, "pbnSaveStyleAs" )->click();
      QVERIFY2( QFileInfo::exists( mDir.filePath( written ) ), qPrintable( written ) );
      QCOMPARE( QSettings().value( QStringLiteral( "style/lastStyleDir" ) ).toString(), QFileInfo( mDir.filePath( written ) ).absolutePath() );
      QVERIFY( dynamic_cast<SkrCategorizedSymbolRendererV2 *>( layer->rendererV2() ) );
      QVERIFY( layer->diagramRenderer() );
      const QString saved = layer->rendererV2()->dump();

      // something else on the layer, then the file back
      layer->setRendererV2( SkrFeatureRendererV2::defaultRenderer( layer->geometryType() ) );
      layer->setDiagramRenderer( nullptr );
      answerFileDialog( mDir.filePath( written ) );
      child<QPushButton>( &dialog, "pbnLoadStyle" )->click();
      SkrCategorizedSymbolRendererV2 *r = dynamic_cast<SkrCategorizedSymbolRendererV2 *>( layer->rendererV2() );
      QVERIFY2( r, qPrintable( layer->rendererV2() ? layer->rendererV2()->type() : QStringLiteral( "none" ) ) );
      QCOMPARE( r->categories().size(), 3 );
      QCOMPARE( r->classAttribute(), QStringLiteral( "kind" ) );
      if ( sld )
      {
        // SLD knows the classes, not the diagrams
        QFile f( mDir.filePath( written ) );
        f.open( QIODevice::ReadOnly );
        QVERIFY( f.readAll().contains( "StyledLayerDescriptor" ) );
      }
      else
      {
        QCOMPARE( r->dump(), saved );
        QVERIFY( layer->diagramRenderer() );
      }
      // the pages show what was loaded
      QCOMPARE( dialog.rendererPage()->currentRendererName(), QStringLiteral( "categorizedSymbol" ) );
    }

    // A layer drawn by a classic renderer gets the page of its renderer; "New symbology" converts
    // it, "Old symbology" on the new page converts it back, and OK applies the classic page.
    void classicPagesAndSwitching()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      layer->setRenderer( new SkrSingleSymbolRenderer( layer->geometryType() ) );
      layer->setUsingRendererV2( false );
      SkrVectorLayerProperties dialog( layer );
      QStackedWidget *stack = child<QStackedWidget>( &dialog, "widgetStackRenderers" );
      QComboBox *legendType = child<QComboBox>( &dialog, "legendtypecombobox" );
      QVERIFY( !dialog.rendererPage() );
      QCOMPARE( QString::fromLatin1( stack->currentWidget()->metaObject()->className() ), QStringLiteral( "SkrSingleSymbolDialog" ) );
      QCOMPARE( legendType->currentData().toString(), QStringLiteral( "Single Symbol" ) );
      QVERIFY( !legendType->isHidden() );

      // another legend type shows its page; OK gives the layer that renderer
      const int unique = legendType->findData( QStringLiteral( "Unique Value" ) );
      QVERIFY( unique >= 0 );
      legendType->setCurrentIndex( unique );
      emit legendType->activated( unique );
      QCOMPARE( QString::fromLatin1( stack->currentWidget()->metaObject()->className() ), QStringLiteral( "SkrUniqueValueDialog" ) );
      QVERIFY( dialog.apply() );
      QVERIFY( dynamic_cast<const SkrUniqueValueRenderer *>( layer->renderer() ) );
      QVERIFY( !layer->isUsingRendererV2() );

      // to the new symbology (after saying yes) and back
      onNextModal( []( QWidget * w ) { qobject_cast<QMessageBox *>( w )->button( QMessageBox::Yes )->click(); } );
      child<QPushButton>( &dialog, "btnUseNewSymbology" )->click();
      QVERIFY( layer->isUsingRendererV2() );
      QVERIFY( dialog.rendererPage() );
      QCOMPARE( stack->currentWidget(), static_cast<QWidget *>( dialog.rendererPage() ) );
      QVERIFY( legendType->isHidden() );
      child<QPushButton>( dialog.rendererPage(), "btnOldSymbology" )->click();
      QVERIFY( !layer->isUsingRendererV2() );
      QVERIFY( layer->renderer() );
      QVERIFY( !dialog.rendererPage() );
      QVERIFY( !legendType->isHidden() );
    }

    void unreadableStyleIsReported()
    {
      SkrVectorLayer *layer = squares();
      SkrVectorLayerProperties dialog( layer );
      const QString broken = mDir.filePath( QStringLiteral( "broken.sld" ) );
      QFile f( broken );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( "<StyledLayerDescriptor><NamedLayer>" );
      f.close();
      const QString before = layer->rendererV2() ? layer->rendererV2()->dump() : QString();
      Caught caught;
      answerFileDialog( broken, &caught );
      child<QPushButton>( &dialog, "pbnLoadStyle" )->click();
      QCOMPARE( caught.titles, QStringList() << QStringLiteral( "Load Style" ) );
      QCOMPARE( layer->rendererV2() ? layer->rendererV2()->dump() : QString(), before );
    }

    // The joins page adds the join layer's fields to the layer's fields at once, and takes them away again.
    void joins()
    {
      SkrVectorLayer *layer = squares();
      SkrVectorLayer *other = squares();
      other->setLayerName( QStringLiteral( "lookup" ) );
      QVERIFY( layer && other );
      SkrVectorLayerProperties dialog( layer );
      QTableWidget *table = child<QTableWidget>( &dialog, "tblAttributes" );
      QPushButton *queryBuilder = child<QPushButton>( &dialog, "pbnQueryBuilder" );
      QVERIFY( queryBuilder->isEnabled() );

      onNextModal( [other]( QWidget * w )
      {
        QComboBox *layers = w->findChild<QComboBox *>( QStringLiteral( "mJoinLayerComboBox" ) );
        layers->setCurrentIndex( layers->findData( other->id() ) );
        QComboBox *joinField = w->findChild<QComboBox *>( QStringLiteral( "mJoinFieldComboBox" ) );
        joinField->setCurrentIndex( joinField->findText( QStringLiteral( "value" ) ) );
        QComboBox *target = w->findChild<QComboBox *>( QStringLiteral( "mTargetFieldComboBox" ) );
        target->setCurrentIndex( target->findText( QStringLiteral( "value" ) ) );
        static_cast<QDialog *>( w )->accept();
      } );
      child<QPushButton>( &dialog, "mButtonAddJoin" )->click();

      QCOMPARE( layer->vectorJoins().size(), 1 );
      // the join layer's fields but its join field; "kind" is the layer's own name too, so
      // the joined one is named after its layer
      QCOMPARE( layer->pendingFields().size(), 3 );
      QCOMPARE( layer->pendingFields().value( 2 ).name(), QStringLiteral( "lookup_kind" ) );
      QCOMPARE( table->rowCount(), 3 );
      QTreeWidget *joins = child<QTreeWidget>( &dialog, "mJoinTreeWidget" );
      QCOMPARE( joins->topLevelItemCount(), 1 );
      QCOMPARE( joins->topLevelItem( 0 )->text( 0 ), QStringLiteral( "lookup" ) );
      QCOMPARE( joins->topLevelItem( 0 )->text( 1 ), QStringLiteral( "value" ) );
      QVERIFY( !queryBuilder->isEnabled() );
      // the joined values are there to read: square 3 gets kind "a" of the lookup's square 3
      SkrFeature f;
      QVERIFY( layer->featureAtId( 3, f, false, true ) );
      QCOMPARE( f.attributeMap().value( 2 ).toString(), QStringLiteral( "a" ) );

      joins->setCurrentItem( joins->topLevelItem( 0 ) );
      child<QPushButton>( &dialog, "mButtonRemoveJoin" )->click();
      QCOMPARE( layer->vectorJoins().size(), 0 );
      QCOMPARE( table->rowCount(), 2 );
      QCOMPARE( joins->topLevelItemCount(), 0 );
      QVERIFY( queryBuilder->isEnabled() );
      // nothing chosen: nothing happens
      child<QPushButton>( &dialog, "mButtonRemoveJoin" )->click();
    }

    // The diagrams page builds the layer's diagrams from its widgets, and shows them again.
    void diagramsPage()
    {
      SkrVectorLayer *layer = squares();
      QVERIFY( layer && layer->isValid() );
      {
        SkrVectorLayerProperties dialog( layer );
        // defaults of a layer without diagrams
        QVERIFY( !child<QCheckBox>( &dialog, "mDisplayDiagramsCheckBox" )->isChecked() );
        QVERIFY( child<QCheckBox>( &dialog, "mFixedSizeCheckBox" )->isChecked() );
        QCOMPARE( child<QDoubleSpinBox>( &dialog, "mDiagramSizeSpinBox" )->value(), 30.0 );
        QVERIFY( !child<QLineEdit>( &dialog, "mValueLineEdit" )->isEnabled() );
        QCOMPARE( child<QComboBox>( &dialog, "mPlacementComboBox" )->currentText(), QStringLiteral( "AroundPoint" ) );
        QCOMPARE( child<QComboBox>( &dialog, "mPlacementComboBox" )->count(), 5 );
        QVERIFY( !child<QComboBox>( &dialog, "mLineOptionsComboBox" )->isEnabled() );
        // only the number field sizes diagrams
        QCOMPARE( child<QComboBox>( &dialog, "mSizeAttributeComboBox" )->count(), 1 );

        child<QCheckBox>( &dialog, "mDisplayDiagramsCheckBox" )->setChecked( true );
        QComboBox *attributes = child<QComboBox>( &dialog, "mDiagramAttributesComboBox" );
        attributes->setCurrentIndex( attributes->findText( QStringLiteral( "value" ) ) );
        child<QPushButton>( &dialog, "mAddCategoryPushButton" )->click();
        child<QPushButton>( &dialog, "mAddCategoryPushButton" )->click();
        QTreeWidget *categories = child<QTreeWidget>( &dialog, "mDiagramAttributesTreeWidget" );
        QCOMPARE( categories->topLevelItemCount(), 2 );
        for ( int i = 0; i < 2; ++i )
        {
          const QColor c = categories->topLevelItem( i )->background( 1 ).color();
          QVERIFY( c.red() >= 1 && c.green() >= 1 && c.blue() >= 1 && c.alpha() == 255 );
        }
        child<QComboBox>( &dialog, "mPlacementComboBox" )->setCurrentIndex( 1 ); // OverPoint
        child<QDoubleSpinBox>( &dialog, "mDiagramSizeSpinBox" )->setValue( 12 );
        child<QComboBox>( &dialog, "mDiagramUnitComboBox" )->setCurrentIndex( 1 );
        QVERIFY( dialog.apply() );
      }
      const SkrSingleCategoryDiagramRenderer *r = dynamic_cast<const SkrSingleCategoryDiagramRenderer *>( layer->diagramRenderer() );
      QVERIFY( r );
      QCOMPARE( r->diagram()->diagramName(), QStringLiteral( "Pie" ) );
      const SkrDiagramSettings s = r->diagramSettings().first();
      QCOMPARE( s.categoryIndices, QList<int>() << 1 << 1 );
      QCOMPARE( s.size, QSizeF( 12, 12 ) );
      QCOMPARE( s.sizeType, SkrDiagramSettings::MapUnits );
      QCOMPARE( s.minScaleDenominator, -1.0 );
      QCOMPARE( layer->diagramLayerSettings()->placement, SkrDiagramLayerSettings::OverPoint );

      // drawn over the features: right of square 5's centroid lies the first half of a pie of 12 map units
      // (its neighbours' pies reach to 1 map unit of it)
      const QImage img = render( layer );
      QCOMPARE( img.pixel( centroid( 5 ) + QPoint( 2, 0 ) ), s.categoryColors.at( 0 ).rgba() );
      QCOMPARE( img.pixel( centroid( 5 ) - QPoint( 2, 0 ) ), s.categoryColors.at( 1 ).rgba() );

      // the page shows the diagrams again, and unchecking "Display diagrams" removes them
      SkrVectorLayerProperties again( layer );
      QVERIFY( child<QCheckBox>( &again, "mDisplayDiagramsCheckBox" )->isChecked() );
      QCOMPARE( child<QTreeWidget>( &again, "mDiagramAttributesTreeWidget" )->topLevelItemCount(), 2 );
      QCOMPARE( child<QComboBox>( &again, "mPlacementComboBox" )->currentText(), QStringLiteral( "OverPoint" ) );
      QCOMPARE( child<QComboBox>( &again, "mDiagramUnitComboBox" )->currentIndex(), 1 );
      // a scale range that is not a number is refused, the diagrams stay
      child<QCheckBox>( &again, "mScaleDependentDiagramVisibilityCheckBox" )->setChecked( true );
      child<QLineEdit>( &again, "mMinimumDiagramScaleLineEdit" )->setText( QString() );
      {
        SkrModalCloser closer;
        QVERIFY( !again.apply() );
      }
      QVERIFY( layer->diagramRenderer() );
      QCOMPARE( layer->diagramRenderer()->diagramSettings().first().minScaleDenominator, -1.0 );
      child<QCheckBox>( &again, "mScaleDependentDiagramVisibilityCheckBox" )->setChecked( false );
      child<QCheckBox>( &again, "mDisplayDiagramsCheckBox" )->setChecked( false );
      QVERIFY( again.apply() );
      QVERIFY( !layer->diagramRenderer() );
    }

    // A layer without geometry has nothing to style: its properties open on the first page
    // it can use, or on the page shown last when that one can be used.
    void geometrylessLayerOpensOnAUsablePage_data()
    {
      QTest::addColumn<QVariant>( "storedRow" );
      QTest::addColumn<int>( "expected" );
      QTest::newRow( "no page remembered" ) << QVariant() << 1;
      QTest::newRow( "style page remembered" ) << QVariant( 0 ) << 1;
      QTest::newRow( "general page remembered" ) << QVariant( 3 ) << 3;
    }

    void geometrylessLayerOpensOnAUsablePage()
    {
      QFETCH( QVariant, storedRow );
      QFETCH( int, expected );
      const QString key = QStringLiteral( "/Windows/VectorLayerProperties/row" );
      if ( storedRow.isValid() )
        QSettings().setValue( key, storedRow );
      else
        QSettings().remove( key );
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "None?field=a:integer" ), QStringLiteral( "table" ), QStringLiteral( "memory" ) );
      QVERIFY( layer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      {
        SkrVectorLayerProperties dialog( layer );
        QTabWidget *tabs = child<QTabWidget>( &dialog, "tabWidget" );
        QVERIFY( !tabs->isTabEnabled( 0 ) );
        QVERIFY( tabs->isTabEnabled( 1 ) );
        QCOMPARE( tabs->currentIndex(), expected );
      }
      QSettings().remove( key );
    }

    // Cancel leaves the layer as it was, except what acts at once (aliases).
    void cancelKeepsTheLayer()
    {
      SkrVectorLayer *layer = squares();
      layer->setRendererV2( SkrFeatureRendererV2::defaultRenderer( layer->geometryType() ) );
      const QString before = layer->rendererV2()->dump();
      SkrVectorLayerProperties dialog( layer );
      QVERIFY( dialog.rendererPage()->setCurrentRendererName( QStringLiteral( "categorizedSymbol" ) ) );
      child<QLineEdit>( &dialog, "txtDisplayName" )->setText( QStringLiteral( "renamed" ) );
      child<QTableWidget>( &dialog, "tblAttributes" )->item( 1, 7 )->setText( QStringLiteral( "Value alias" ) );
      child<QDialogButtonBox>( &dialog, "buttonBox" )->button( QDialogButtonBox::Cancel )->click();
      QCOMPARE( layer->rendererV2()->dump(), before );
      QVERIFY( layer->name() != QStringLiteral( "renamed" ) );
      QCOMPARE( layer->attributeAlias( 1 ), QStringLiteral( "Value alias" ) );
    }
};

SKERRY_TEST_MAIN( TestSkrVectorLayerProperties )
#include "testskrvectorlayerproperties.moc"
