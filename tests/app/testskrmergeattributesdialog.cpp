/*
 * Opens the merge dialog on a few features, changes its widgets as a user would and reads back
 * both the text in the merge row and the typed values in resultAttributeValues(). The table has
 * the choice boxes in row 0, one row per feature below and the merge row last; a choice in row 0
 * decides what the merge row shows, and that row in turn yields the result. The helpers address
 * columns by field name, as not every field has one. In selectionAndRemoval() the dialog also acts
 * on the canvas and on the layer's selection.
 */
#include "skrtestutils.h"

#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmergeattributesdialog.h"
#include "skrpoint.h"
#include "skrrubberband.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QComboBox>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

// The dialog gets the bare pointer, so the tests declare the layer before the dialog and thereby
// destroy it after.
typedef std::unique_ptr<SkrVectorLayer> LayerPtr;

// Choosing merged values: the choices per field type, the statistics and their types, the
// typed-over value, and removing a feature from the merge.
class TestSkrMergeAttributesDialog : public QObject
{
    Q_OBJECT

  private:
    // field indexes of the test layer
    enum { I, R, S, D, H, M, L };

    static LayerPtr layer()
    {
      // The order of the fields has to match the enum above, whose values serve as field indexes:
      // l comes seventh and so is L, 6.
      LayerPtr l( new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326&field=i:integer&field=r:double&field=s:string(20)"
                                      "&field=d:date&field=h:integer&field=m:integer&field=l:integer64" ),
                                      QStringLiteral( "t" ), QStringLiteral( "memory" ), false ) );
      l->setEditType( H, SkrVectorLayer::Hidden );
      l->setEditType( M, SkrVectorLayer::Immutable );
      return l;
    }

    //! Features with ids beyond 32 bits (5000000001...) and the values of \a rows (by field index).
    static SkrFeatureList features( const QList<SkrAttributeMap> &rows )
    {
      SkrFeatureList list;
      for ( int i = 0; i < rows.size(); ++i )
      {
        // The features are built by hand and not added to the layer; the dialog works on the list
        // it is given. An id of this size would come out as a different number in the headers and
        // choices if it were cut to 32 bits.
        SkrFeature f( 5000000001LL + i );
        f.setAttributeMap( rows.at( i ) );
        list << f;
      }
      return list;
    }

    static QTableWidget *table( QDialog &dlg ) { return dlg.findChild<QTableWidget *>( QStringLiteral( "mTableWidget" ) ); }

    // Looks up by header text because columns and field indexes differ: with h and m left out,
    // field 6 (l) stands in column 4. Gives -1 for a field without a column, for which choices()
    // then finds no widget and returns null.
    static int column( QTableWidget *tw, const QString &name )
    {
      for ( int c = 0; c < tw->columnCount(); ++c )
        if ( tw->horizontalHeaderItem( c )->text() == name )
          return c;
      return -1;
    }

    static QComboBox *choices( QTableWidget *tw, const QString &name )
    {
      return qobject_cast<QComboBox *>( tw->cellWidget( 0, column( tw, name ) ) );
    }

    static QStringList items( QComboBox *cb )
    {
      QStringList texts;
      for ( int i = 0; i < cb->count(); ++i )
        texts << cb->itemText( i );
      return texts;
    }

    // An empty text is a real outcome, the display of a null, so a cell without an item gets a
    // text of its own to tell the two apart.
    static QString merged( QTableWidget *tw, const QString &name )
    {
      const QTableWidgetItem *item = tw->item( tw->rowCount() - 1, column( tw, name ) );
      return item ? item->text() : QStringLiteral( "<no item>" );
    }

    static int rubberBands( SkrMapCanvas &canvas )
    {
      int n = 0;
      for ( QGraphicsItem *item : canvas.scene()->items() )
        n += dynamic_cast<SkrRubberBand *>( item ) ? 1 : 0;
      return n;
    }

  private slots:
    void columnsAndChoices()
    {
      LayerPtr l = layer();
      // Both features come without attributes, which shows that the choices follow from the field
      // types and not from the values.
      SkrMergeAttributesDialog dlg( features( QList<SkrAttributeMap>() << SkrAttributeMap() << SkrAttributeMap() ), l.get(), nullptr );
      QTableWidget *tw = table( dlg );
      QStringList headers;
      for ( int c = 0; c < tw->columnCount(); ++c )
        headers << tw->horizontalHeaderItem( c )->text();
      // hidden and immutable fields have no column
      QCOMPARE( headers, QStringList() << "i" << "r" << "s" << "d" << "l" );
      QCOMPARE( tw->rowCount(), 4 );
      QCOMPARE( tw->verticalHeaderItem( 0 )->text(), QStringLiteral( "Id" ) );
      QCOMPARE( tw->verticalHeaderItem( 1 )->text(), QStringLiteral( "5000000001" ) );
      QCOMPARE( tw->verticalHeaderItem( 3 )->text(), QStringLiteral( "Merge" ) );

      const QStringList featureChoices { "feature 5000000001", "feature 5000000002" };
      const QStringList numeric { "Minimum", "Maximum", "Median", "Sum" };
      // The lists are compared in order. Integers get no mean, real numbers do; text has only
      // concatenation, and dates have no statistics at all.
      QCOMPARE( items( choices( tw, "i" ) ), ( featureChoices + numeric + QStringList { "Skip attribute" } ) );
      QCOMPARE( items( choices( tw, "l" ) ), ( featureChoices + numeric + QStringList { "Skip attribute" } ) );
      QCOMPARE( items( choices( tw, "r" ) ), ( featureChoices + numeric + QStringList { "Mean", "Skip attribute" } ) );
      QCOMPARE( items( choices( tw, "s" ) ), ( featureChoices + QStringList { "Concatenation", "Skip attribute" } ) );
      QCOMPARE( items( choices( tw, "d" ) ), ( featureChoices + QStringList { "Skip attribute" } ) );
    }

    void mergedValues_data()
    {
      QTest::addColumn<int>( "field" );
      QTest::addColumn<QVariantList>( "values" );
      QTest::addColumn<QString>( "choice" );
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QVariant>( "result" );

      const QVariantList ints { 2, 5 };
      QTest::newRow( "int min" ) << int( I ) << ints << "Minimum" << "2" << QVariant( 2 );
      QTest::newRow( "int max" ) << int( I ) << ints << "Maximum" << "5" << QVariant( 5 );
      QTest::newRow( "int sum" ) << int( I ) << ints << "Sum" << "7" << QVariant( 7 );
      // Of an even count the median is the middle of the two central values: (2 + 5) / 2 = 3.5,
      // rounded to 4 for an integer field. The negative case, -3.5, goes away from zero to -4.
      QTest::newRow( "int median even, rounded" ) << int( I ) << ints << "Median" << "4" << QVariant( 4 );
      QTest::newRow( "int median odd" ) << int( I ) << QVariantList { 1, 9, 4 } << "Median" << "4" << QVariant( 4 );
      QTest::newRow( "int negative median" ) << int( I ) << QVariantList { -2, -5 } << "Median" << "-4" << QVariant( -4 );
      QTest::newRow( "int null ignored" ) << int( I ) << QVariantList { 3, QVariant( QVariant::Int ) } << "Minimum" << "3" << QVariant( 3 );
      QTest::newRow( "int feature value" ) << int( I ) << ints << "feature 5000000002" << "5" << QVariant( 5 );
      // A chosen null is still a result: the entry exists, holds a null of the field's type and
      // shows as empty text.
      QTest::newRow( "int null feature value" ) << int( I ) << QVariantList { QVariant( QVariant::Int ), 1 } << "feature 5000000001" << "" << QVariant( QVariant::Int );
      // Both terms are too large for a signed 32-bit integer, so the sum needs 64-bit arithmetic
      // from the first value on.
      QTest::newRow( "int sum beyond 32 bits" ) << int( L ) << QVariantList { qlonglong( 4000000000LL ), qlonglong( 4000000001LL ) } << "Sum" << "8000000001" << QVariant( qlonglong( 8000000001LL ) );
      // Statistics of real fields show six decimals, while the result holds the number itself.
      QTest::newRow( "real median" ) << int( R ) << QVariantList { 2.0, 5.0 } << "Median" << "3.500000" << QVariant( 3.5 );
      QTest::newRow( "real mean" ) << int( R ) << QVariantList { 1.5, 2.0, 4.0 } << "Mean" << "2.500000" << QVariant( 2.5 );
      QTest::newRow( "real sum" ) << int( R ) << QVariantList { 1.0, 2.0 } << "Sum" << "3.000000" << QVariant( 3.0 );
      QTest::newRow( "real all null" ) << int( R ) << QVariantList { QVariant( QVariant::Double ), QVariant( QVariant::Double ) } << "Mean" << "" << QVariant( QVariant::Double );
      // A search for the maximum that started at 0 would return 0 here.
      QTest::newRow( "real max of negatives" ) << int( R ) << QVariantList { -7.25, -3.5 } << "Maximum" << "-3.500000" << QVariant( -3.5 );
      // Six decimals would cut this to 0.123457; a feature's own value is shown in full.
      QTest::newRow( "real feature keeps precision" ) << int( R ) << QVariantList { 0.1234567891, 1.0 } << "feature 5000000001" << "0.1234567891" << QVariant( 0.1234567891 );
      QTest::newRow( "concatenation" ) << int( S ) << QVariantList { "a", "", "c" } << "Concatenation" << "a,,c" << QVariant( QStringLiteral( "a,,c" ) );
      QTest::newRow( "text feature value" ) << int( S ) << QVariantList { "a", "b" } << "feature 5000000002" << "b" << QVariant( QStringLiteral( "b" ) );
      QTest::newRow( "date feature value" ) << int( D ) << QVariantList { QDate( 2020, 2, 29 ), QDate( 2021, 1, 1 ) } << "feature 5000000001" << "2020-02-29" << QVariant( QDate( 2020, 2, 29 ) );
      // The invalid QVariant stands for a field that must be absent from the result, unlike the
      // typed null used above.
      QTest::newRow( "skip" ) << int( I ) << ints << "Skip attribute" << "Skipped" << QVariant();
    }

    void mergedValues()
    {
      QFETCH( int, field );
      QFETCH( QVariantList, values );
      QFETCH( QString, choice );
      QFETCH( QString, text );
      QFETCH( QVariant, result );

      LayerPtr l = layer();
      QList<SkrAttributeMap> rows;
      for ( const QVariant &v : values )
        rows << SkrAttributeMap { { field, v } };
      SkrMergeAttributesDialog dlg( features( rows ), l.get(), nullptr );
      QTableWidget *tw = table( dlg );
      const QString name = l->pendingFields().value( field ).name();
      QComboBox *cb = choices( tw, name );
      const int idx = cb->findText( choice );
      QVERIFY( idx >= 0 );
      cb->setCurrentIndex( idx );
      QCOMPARE( merged( tw, name ), text );

      const SkrAttributeMap map = dlg.resultAttributeValues();
      if ( !result.isValid() )
      {
        QVERIFY( !map.contains( field ) );
        return;
      }
      QVERIFY( map.contains( field ) );
      const QVariant got = map.value( field );
      // The type is compared first because QVariant comparison converts: an int 4 would equal a
      // double 4.0 and hide a result of the wrong type.
      QCOMPARE( int( got.type() ), int( result.type() ) );
      QCOMPARE( got.isNull(), result.isNull() );
      if ( !result.isNull() )
        QCOMPARE( got, result );
    }

    // A value typed into the merge row is the result; one the field cannot hold is refused on OK.
    void typedMergeValue()
    {
      LayerPtr l = layer();
      SkrMergeAttributesDialog dlg( features( QList<SkrAttributeMap> { SkrAttributeMap { { I, 1 }, { R, 1.0 } }, SkrAttributeMap { { I, 2 }, { R, 2.0 } } } ), l.get(), nullptr );
      QTableWidget *tw = table( dlg );
      const int mergeRow = tw->rowCount() - 1;
      tw->item( mergeRow, column( tw, "i" ) )->setText( QStringLiteral( "42" ) );
      QCOMPARE( dlg.resultAttributeValues().value( I ), QVariant( 42 ) );
      // Nothing was chosen for r: it starts out with the value of the first feature.
      QCOMPARE( dlg.resultAttributeValues().value( R ), QVariant( 1.0 ) );

      tw->item( mergeRow, column( tw, "i" ) )->setText( QStringLiteral( "4.5" ) );
      {
        // accept() waits in a modal message box, so the closer must be there beforehand. The block
        // ends its life before the second accept(), which is to succeed by itself.
        SkrModalCloser closer;
        dlg.accept();
        QCOMPARE( closer.count(), 1 );
      }
      QCOMPARE( dlg.result(), int( QDialog::Rejected ) );

      // a new choice replaces the typed text
      choices( tw, "i" )->setCurrentIndex( choices( tw, "i" )->findText( "Maximum" ) );
      QCOMPARE( merged( tw, "i" ), QStringLiteral( "2" ) );
      dlg.accept();
      QCOMPARE( dlg.result(), int( QDialog::Accepted ) );
    }

    // Editing a feature's value before choosing it counts.
    void editedFeatureValue()
    {
      LayerPtr l = layer();
      SkrMergeAttributesDialog dlg( features( QList<SkrAttributeMap> { SkrAttributeMap { { S, "old" } }, SkrAttributeMap { { S, "b" } } } ), l.get(), nullptr );
      QTableWidget *tw = table( dlg );
      QLineEdit *editor = qobject_cast<QLineEdit *>( tw->cellWidget( 1, column( tw, "s" ) ) );
      QVERIFY( editor );
      editor->setText( QStringLiteral( "new" ) );
      QComboBox *cb = choices( tw, "s" );
      // The box starts on entry 0, and setting the same index again sends no signal. Going to 1
      // and back makes the dialog read the edited text.
      cb->setCurrentIndex( 1 );
      cb->setCurrentIndex( 0 );
      QCOMPARE( merged( tw, "s" ), QStringLiteral( "new" ) );
      // statistics read the values the dialog was opened with
      cb->setCurrentIndex( cb->findText( "Concatenation" ) );
      QCOMPARE( merged( tw, "s" ), QStringLiteral( "old,b" ) );
    }

    void selectionAndRemoval()
    {
      LayerPtr l = layer();
      SkrFeatureList input;
      for ( int i = 0; i < 3; ++i )
      {
        SkrFeature f;
        // The values are 10, 20 and 30, so each sum tells which features went into it: 60 for all
        // three, 40 without the second.
        f.setGeometry( SkrGeometry::fromPoint( SkrPoint( i, i ) ) );
        f.setAttributeMap( SkrAttributeMap { { I, 10 * ( i + 1 ) } } );
        input << f;
      }
      QVERIFY( l->dataProvider()->addFeatures( input ) );
      l->select( SkrAttributeList(), SkrRectangle(), false );
      SkrFeatureIds all;
      SkrFeature f;
      while ( l->nextFeature( f ) )
        all << f.id();
      QCOMPARE( all.size(), 3 );
      l->setSelectedFeatures( all );

      SkrMapCanvas canvas;
      SkrMergeAttributesDialog dlg( l->selectedFeatures(), l.get(), &canvas );
      QTableWidget *tw = table( dlg );
      QComboBox *cb = choices( tw, "i" );
      cb->setCurrentIndex( cb->findText( "Sum" ) );
      QCOMPARE( merged( tw, "i" ), QStringLiteral( "60" ) );

      // the selected feature is outlined; the merge row is not a feature
      tw->selectRow( 2 );
      QCOMPARE( rubberBands( canvas ), 1 );
      const SkrFeatureId second = tw->verticalHeaderItem( 2 )->text().toLongLong();
      tw->selectRow( tw->rowCount() - 1 );
      QCOMPARE( rubberBands( canvas ), 0 );

      // take every value from the selected feature
      tw->selectRow( 2 );
      dlg.findChild<QPushButton *>( QStringLiteral( "mFromSelectedPushButton" ) )->click();
      QCOMPARE( cb->currentText(), QStringLiteral( "feature %1" ).arg( second ) );
      QCOMPARE( merged( tw, "i" ), QStringLiteral( "20" ) );
      // The button reaches the other columns too, even s, for which no feature has a value.
      QCOMPARE( choices( tw, "s" )->currentText(), QStringLiteral( "feature %1" ).arg( second ) );

      // Back to a statistic, to see it survive the removal. With three features "Sum" is entry 6,
      // with two it is entry 5, so the choice has to be kept by meaning and not by index.
      cb->setCurrentIndex( cb->findText( "Sum" ) );
      tw->selectRow( 2 );
      dlg.findChild<QPushButton *>( QStringLiteral( "mRemoveFeatureFromSelectionButton" ) )->click();
      QCOMPARE( tw->rowCount(), 4 );
      QVERIFY( !l->selectedFeaturesIds().contains( second ) );
      QCOMPARE( l->selectedFeaturesIds().size(), 2 );
      QCOMPARE( cb->findText( QStringLiteral( "feature %1" ).arg( second ) ), -1 );
      QCOMPARE( cb->currentText(), QStringLiteral( "Sum" ) );
      QCOMPARE( merged( tw, "i" ), QStringLiteral( "40" ) );
      QCOMPARE( dlg.resultAttributeValues().value( I ), QVariant( 40 ) );

      // the choice row is no feature: nothing is removed
      tw->selectRow( 0 );
      dlg.findChild<QPushButton *>( QStringLiteral( "mRemoveFeatureFromSelectionButton" ) )->click();
      QCOMPARE( tw->rowCount(), 4 );
      QCOMPARE( l->selectedFeaturesIds().size(), 2 );
    }

    void withoutLayer()
    {
      // With neither layer nor canvas, the buttons have no column or selection to act on, and the
      // clicks just have to return without effect.
      SkrMergeAttributesDialog dlg( features( QList<SkrAttributeMap> { SkrAttributeMap { { 0, 1 } } } ), nullptr, nullptr );
      QCOMPARE( table( dlg )->columnCount(), 0 );
      QVERIFY( dlg.resultAttributeValues().isEmpty() );
      dlg.findChild<QPushButton *>( QStringLiteral( "mRemoveFeatureFromSelectionButton" ) )->click();
      dlg.findChild<QPushButton *>( QStringLiteral( "mFromSelectedPushButton" ) )->click();
    }
};

SKERRY_TEST_MAIN( TestSkrMergeAttributesDialog )
#include "testskrmergeattributesdialog.moc"
