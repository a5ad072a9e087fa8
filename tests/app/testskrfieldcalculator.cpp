/*
 * Runs the field calculator dialog on GeoPackage layers in editing mode and checks what it leaves
 * in the edit buffer, on the undo stack and, after a commit, in the file itself. gpkgLayer()
 * writes a new file for each call, the static helpers fill in the dialog's widgets by object name,
 * and accept() is called directly in place of a click on OK. A modal closer created before
 * accept() records the message boxes, so their number tells a completed run from a refused one.
 * The delete-attributes dialog is tested on a null layer and on a memory layer whose field indexes
 * have gaps.
 */
#include "skrtestutils.h"

#include "skrdelattrdialog.h"
#include "skrexpressionbuilderwidget.h"
#include "skrfeature.h"
#include "skrfieldcalculator.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayereditbuffer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

#include <gdal.h>
#include <ogr_api.h>

// Sole owner of a layer; the dialogs and allFeatures() work on the bare pointer from get().
typedef std::unique_ptr<SkrVectorLayer> FieldCalcLayerPtr;

// The field calculator on real layers: a run is kept whole or not at all, new fields of each
// type with their width limits, the selection's row numbers; and the delete-attributes
// dialog's field indexes.
class TestSkrFieldCalculator : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    // Goes up before each use, giving calc1.gpkg, calc2.gpkg and so on, so no test sees the edits
    // of another.
    int mFileCount = 0;

    //! A GeoPackage of \a count points with an integer "n" (1..count) and a text "s"; in editing mode.
    FieldCalcLayerPtr gpkgLayer( int count, int badRow = -1 )
    {
      const QString path = mDir.filePath( QStringLiteral( "calc%1.gpkg" ).arg( ++mFileCount ) );
      QStringList wkts;
      QList<QVariantList> values;
      for ( int i = 1; i <= count; ++i )
      {
        // Remainder and quotient by 100 give each row its own point: row 250 lies at (50, 2).
        wkts << QStringLiteral( "POINT(%1 %2)" ).arg( i % 100 ).arg( i / 100 );
        // badRow counts from 1 like "n", and its default of -1 matches no row. Elsewhere "s" is
        // ten times "n" as text, so row 3 holds "30".
        values << QVariantList { i, i == badRow ? QStringLiteral( "bad" ) : QString::number( i * 10 ) };
      }
      QString error;
      if ( !SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "pts" ), wkbPoint, 4326,
      { { QStringLiteral( "n" ), OFTInteger }, { QStringLiteral( "s" ), OFTString } }, wkts, values, &error ) )
      {
        // QVERIFY() can only be used in a function that returns void, so a failure is logged here
        // and handed on as a null layer, which each caller checks.
        qWarning( "%s", qPrintable( error ) );
        return nullptr;
      }
      FieldCalcLayerPtr layer( new SkrVectorLayer( path, QStringLiteral( "pts" ), QStringLiteral( "ogr" ), false ) );
      if ( !layer->isValid() || !layer->startEditing() )
        return nullptr;
      return layer;
    }

    // Searches all levels below the object and gives null if either the name or the widget type
    // does not match.
    template <class T> static T *child( QObject *o, const char *name )
    {
      return o->findChild<T *>( QLatin1String( name ) );
    }

    static void setExpression( SkrFieldCalculator &dlg, const QString &text )
    {
      child<SkrExpressionBuilderWidget>( &dlg, "builder" )->setExpressionText( text );
    }

    // The type is set before width and precision because the spin boxes keep to the limits of the
    // current type: a width of 40 for an Integer ends up as 10.
    static void newFieldMode( SkrFieldCalculator &dlg, const QString &name, const QString &typeName, int width, int precision )
    {
      child<QGroupBox>( &dlg, "mNewFieldGroupBox" )->setChecked( true );
      child<QLineEdit>( &dlg, "mOutputFieldNameLineEdit" )->setText( name );
      QComboBox *types = child<QComboBox>( &dlg, "mOutputFieldTypeComboBox" );
      for ( int i = 0; i < types->count(); ++i )
      {
        // Matches the type name stored under this role, not the label shown to the user.
        if ( types->itemData( i, Qt::UserRole + 1 ).toString() == typeName )
        {
          types->setCurrentIndex( i );
          // activated is emitted for a user's choice and not by setCurrentIndex(), so it is
          // invoked by hand to have the dialog react to the new type.
          QMetaObject::invokeMethod( types, "activated", Q_ARG( int, i ) );
        }
      }
      child<QSpinBox>( &dlg, "mOutputFieldWidthSpinBox" )->setValue( width );
      child<QSpinBox>( &dlg, "mOutputFieldPrecisionSpinBox" )->setValue( precision );
    }

    static void updateMode( SkrFieldCalculator &dlg, const QString &field )
    {
      child<QGroupBox>( &dlg, "mUpdateExistingGroupBox" )->setChecked( true );
      // If the combo box is not editable, a name that is not in its list leaves the current field
      // unchanged.
      child<QComboBox>( &dlg, "mExistingFieldComboBox" )->setCurrentText( field );
    }

    static QPushButton *okButton( SkrFieldCalculator &dlg )
    {
      return child<QDialogButtonBox>( &dlg, "mButtonBox" )->button( QDialogButtonBox::Ok );
    }

    // Reads through the layer and not from the file, so edits that are not committed yet show up
    // in the result. The empty rectangle sets no spatial limit. Callers address the values by
    // field index, with "n" at 0.
    static QList<SkrFeature> allFeatures( SkrVectorLayer *layer )
    {
      QList<SkrFeature> list;
      layer->select( layer->pendingAllAttributesList(), SkrRectangle(), false, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        list << f;
      return list;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
    }

    void errorOnOneFeatureWritesNothing()
    {
      // Rows 1 to 599 hold text that converts to a number, so the run gets well under way before
      // "bad" in row 600 stops it.
      FieldCalcLayerPtr layer = gpkgLayer( 1000, 600 );
      QVERIFY( layer );
      const int fieldsBefore = layer->pendingFields().size();

      // a new field: the error withdraws the field too
      {
        // The block destroys the dialog and the closer first, so the checks after it see the layer
        // as the dialog leaves it behind.
        SkrFieldCalculator dlg( layer.get() );
        newFieldMode( dlg, QStringLiteral( "calc" ), QStringLiteral( "Integer" ), 10, 0 );
        setExpression( dlg, QStringLiteral( "\"s\" * 2" ) );
        SkrModalCloser closer;
        dlg.accept();
        QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Error" ) } );
        // The message has to quote the value that could not be converted, so that the user can
        // find it.
        QVERIFY2( closer.texts().value( 0 ).contains( QStringLiteral( "bad" ) ), qPrintable( closer.texts().value( 0 ) ) );
        QCOMPARE( dlg.result(), int( QDialog::Rejected ) );
        // -1 stands for no field, as the new one was withdrawn.
        QCOMPARE( dlg.changedFieldIndex(), -1 );
      }
      QCOMPARE( layer->pendingFields().size(), fieldsBefore );
      QCOMPARE( layer->fieldNameIndex( QStringLiteral( "calc" ) ), -1 );
      // Nothing may be left to undo either, so the failed run must not stay on the stack as a step
      // of its own.
      QCOMPARE( layer->undoStack()->count(), 0 );
      QVERIFY( layer->editBuffer()->changedAttributeValues().isEmpty() );
      QVERIFY( layer->editBuffer()->addedAttributes().isEmpty() );

      // an existing field: the values written before the failing feature are back too
      {
        SkrFieldCalculator dlg( layer.get() );
        // The target is now a field with values of its own, so undoing the run means restoring
        // them and not just dropping a column.
        updateMode( dlg, QStringLiteral( "n" ) );
        setExpression( dlg, QStringLiteral( "\"s\" * 2" ) );
        SkrModalCloser closer;
        dlg.accept();
        QCOMPARE( closer.count(), 1 );
      }
      QVERIFY( layer->editBuffer()->changedAttributeValues().isEmpty() );
      const int n = layer->fieldNameIndex( QStringLiteral( "n" ) );
      const QList<SkrFeature> features = allFeatures( layer.get() );
      QCOMPARE( features.size(), 1000 );
      // Indexes 0 to 598 are the rows before the failing one. Had their new values stayed, row 1
      // would hold 20, from "10" * 2, instead of 1.
      for ( int i = 0; i < 599; ++i )
        QCOMPARE( features.at( i ).attributeMap().value( n ).toInt(), i + 1 );
    }

    void successfulRunIsOneUndoStep()
    {
      FieldCalcLayerPtr layer = gpkgLayer( 1000 );
      QVERIFY( layer );
      SkrFieldCalculator dlg( layer.get() );
      newFieldMode( dlg, QStringLiteral( "twice" ), QStringLiteral( "Integer" ), 10, 0 );
      setExpression( dlg, QStringLiteral( "\"n\" * 2" ) );
      SkrModalCloser closer;
      dlg.accept();
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( dlg.result(), int( QDialog::Accepted ) );
      const int index = layer->fieldNameIndex( QStringLiteral( "twice" ) );
      QVERIFY( index >= 0 );
      // The dialog reports the index that the layer gave the new field.
      QCOMPARE( dlg.changedFieldIndex(), index );
      // Adding the field and changing 1000 values must be grouped in one command, or the single
      // undo below would take back only part of the run.
      QCOMPARE( layer->undoStack()->count(), 1 );
      QCOMPARE( layer->undoStack()->text( 0 ), QStringLiteral( "Field calculator" ) );

      const QList<SkrFeature> features = allFeatures( layer.get() );
      for ( const SkrFeature &f : features )
        QCOMPARE( f.attributeMap().value( index ).toInt(), f.attributeMap().value( 0 ).toInt() * 2 );

      // undo takes the values and the field back in one step
      layer->undoStack()->undo();
      QCOMPARE( layer->fieldNameIndex( QStringLiteral( "twice" ) ), -1 );
      QVERIFY( layer->editBuffer()->changedAttributeValues().isEmpty() );
    }

    void newFieldTypesWithWidthLimits_data()
    {
      // width and precision are what gets entered, the expected ones are what the spin boxes make
      // of it. An Integer entered with 6 and 3 keeps the 6 but gets precision 0, having no
      // decimals. firstValue is the result for the feature with "n" = 1, and an empty string there
      // means null.
      QTest::addColumn<QString>( "typeName" );
      QTest::addColumn<int>( "width" );
      QTest::addColumn<int>( "precision" );
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<bool>( "widthEnabled" );
      QTest::addColumn<int>( "expectedWidth" );
      QTest::addColumn<int>( "expectedPrecision" );
      QTest::addColumn<int>( "ogrType" );
      QTest::addColumn<QString>( "firstValue" );

      // the spin boxes keep width and precision inside the type's limits
      QTest::newRow( "integer" ) << "Integer" << 6 << 3 << "\"n\" + 100" << true << 6 << 0 << int( OFTInteger ) << "101";
      QTest::newRow( "integer, too wide" ) << "Integer" << 40 << 0 << "\"n\"" << true << 10 << 0 << int( OFTInteger ) << "1";
      QTest::newRow( "real" ) << "Real" << 12 << 4 << "\"n\" * 0.25" << true << 12 << 4 << int( OFTReal ) << "0.25";
      // The precision is cut from 40 to 15, while the width of 20 is within the limits and stays.
      QTest::newRow( "real, too precise" ) << "Real" << 20 << 40 << "\"n\" * 0.25" << true << 20 << 15 << int( OFTReal ) << "0.25";
      // "id 1" has four characters and so fits the width of 5 without being cut.
      QTest::newRow( "text" ) << "String" << 5 << 0 << "'id ' || \"n\"" << true << 5 << 0 << int( OFTString ) << "id 1";
      QTest::newRow( "text, too wide" ) << "String" << 1000 << 0 << "\"s\"" << true << 255 << 0 << int( OFTString ) << "10";
      // a type without widths: the width box is off at 0
      QTest::newRow( "date" ) << "Date" << 10 << 3 << "NULL" << false << 0 << 0 << int( OFTDate ) << "";
    }

    void newFieldTypesWithWidthLimits()
    {
      QFETCH( QString, typeName );
      QFETCH( int, width );
      QFETCH( int, precision );
      QFETCH( QString, expression );
      QFETCH( bool, widthEnabled );
      QFETCH( int, expectedWidth );
      QFETCH( int, expectedPrecision );
      QFETCH( int, ogrType );
      QFETCH( QString, firstValue );

      FieldCalcLayerPtr layer = gpkgLayer( 3 );
      QVERIFY( layer );
      SkrFieldCalculator dlg( layer.get() );
      newFieldMode( dlg, QStringLiteral( "out" ), typeName, width, precision );
      // Checked before accept(), so a wrong limit shows up here and not as a puzzling difference
      // in the file.
      QCOMPARE( child<QSpinBox>( &dlg, "mOutputFieldWidthSpinBox" )->isEnabled(), widthEnabled );
      QCOMPARE( child<QSpinBox>( &dlg, "mOutputFieldWidthSpinBox" )->value(), expectedWidth );
      QCOMPARE( child<QSpinBox>( &dlg, "mOutputFieldPrecisionSpinBox" )->value(), expectedPrecision );
      setExpression( dlg, expression );
      SkrModalCloser closer;
      dlg.accept();
      // Prints the texts of unexpected boxes, which give the dialog's own reason for refusing.
      QVERIFY2( closer.count() == 0, qPrintable( closer.texts().join( '\n' ) ) );

      const int index = layer->fieldNameIndex( QStringLiteral( "out" ) );
      QVERIFY( index >= 0 );
      QCOMPARE( layer->pendingFields().value( index ).length(), expectedWidth );
      // The checks further down read the file through GDAL, which sees the new column only after a
      // commit.
      QVERIFY2( layer->commitChanges(), qPrintable( layer->commitErrors().join( '\n' ) ) );
      // The source can carry more parts after a "|", so only the piece before the first one is the
      // file path. It is read here because the reset below destroys the layer.
      const QString path = layer->source().section( QLatin1Char( '|' ), 0, 0 );
      layer.reset();

      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      QVERIFY( ds );
      OGRLayerH ogrLayer = GDALDatasetGetLayer( ds, 0 );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( ogrLayer );
      const int ogrIndex = OGR_FD_GetFieldIndex( defn, "out" );
      QVERIFY( ogrIndex >= 0 );
      OGRFieldDefnH fieldDefn = OGR_FD_GetFieldDefn( defn, ogrIndex );
      QCOMPARE( int( OGR_Fld_GetType( fieldDefn ) ), ogrType );
      // A GeoPackage column can declare a size for text, such as TEXT(5), but not for numbers, so
      // only the text width can be read back from the file.
      if ( ogrType == OFTString )
        QCOMPARE( OGR_Fld_GetWidth( fieldDefn ), expectedWidth );
      OGR_L_ResetReading( ogrLayer );
      OGRFeatureH f = OGR_L_GetNextFeature( ogrLayer );
      QVERIFY( f );
      // Going through the double keeps the field's own width and decimals out of the comparison:
      // QString::number() gives "0.25" for both Real rows.
      if ( ogrType == OFTReal )
        QCOMPARE( QString::number( OGR_F_GetFieldAsDouble( f, ogrIndex ) ), firstValue );
      else if ( !firstValue.isEmpty() )
        QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, ogrIndex ) ), firstValue );
      else
        QVERIFY( !OGR_F_IsFieldSetAndNotNull( f, ogrIndex ) );
      // The caller owns a feature from OGR_L_GetNextFeature(), and it has to be freed before its
      // dataset is closed.
      OGR_F_Destroy( f );
      GDALClose( ds );
    }

    void existingNameIsRefused()
    {
      FieldCalcLayerPtr layer = gpkgLayer( 3 );
      QVERIFY( layer );
      SkrFieldCalculator dlg( layer.get() );
      // any case: the data source would not tell the two apart
      newFieldMode( dlg, QStringLiteral( "N" ), QStringLiteral( "Integer" ), 10, 0 );
      // "n" holds only 1 to 3 here, so a single 99 would prove that the refused run had written
      // into the existing field.
      setExpression( dlg, QStringLiteral( "99" ) );
      SkrModalCloser closer;
      dlg.accept();
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( dlg.result(), int( QDialog::Rejected ) );
      QCOMPARE( layer->undoStack()->count(), 0 );
      QVERIFY( layer->editBuffer()->changedAttributeValues().isEmpty() );
      for ( const SkrFeature &f : allFeatures( layer.get() ) )
        QVERIFY( f.attributeMap().value( 0 ).toInt() != 99 );
    }

    void onlySelectedCountsRowsOverTheSelection()
    {
      FieldCalcLayerPtr layer = gpkgLayer( 6 );
      QVERIFY( layer );
      QList<SkrFeature> features = allFeatures( layer.get() );
      QCOMPARE( features.size(), 6 );
      // These are the features with "n" = 2, 4 and 5, leaving gaps in the selection so that row
      // numbers and positions differ.
      const SkrFeatureIds selected { features.at( 1 ).id(), features.at( 3 ).id(), features.at( 4 ).id() };
      // The selection has to be in place before the dialog is created, which then opens with the
      // box for selected features already checked.
      layer->setSelectedFeatures( selected );

      SkrFieldCalculator dlg( layer.get() );
      QVERIFY( child<QCheckBox>( &dlg, "mOnlyUpdateSelectedCheckBox" )->isChecked() );
      updateMode( dlg, QStringLiteral( "n" ) );
      setExpression( dlg, QStringLiteral( "$rownum * 100" ) );
      SkrModalCloser closer;
      dlg.accept();
      QCOMPARE( closer.count(), 0 );

      features = allFeatures( layer.get() );
      QList<int> got;
      for ( const SkrFeature &f : features )
        got << f.attributeMap().value( 0 ).toInt();
      // $rownum runs 1, 2, 3 over the selected features, giving 100, 200 and 300. Counted over the
      // whole layer, it would give 200, 400 and 500. The other three keep their values.
      QCOMPARE( got, ( QList<int> { 1, 100, 3, 200, 300, 6 } ) );
    }

    void okButtonState()
    {
      FieldCalcLayerPtr layer = gpkgLayer( 2 );
      QVERIFY( layer );
      SkrFieldCalculator dlg( layer.get() );
      // as it opens, with no field name
      QVERIFY( !okButton( dlg )->isEnabled() );
      // Only the start is compared, as the tooltip may go on with a remark about the expression,
      // which is not set yet.
      QVERIFY2( okButton( dlg )->toolTip().startsWith( QStringLiteral( "Please enter a field name" ) ), qPrintable( okButton( dlg )->toolTip() ) );
      // With a valid expression the missing name is the only obstacle left, so the tooltip can be
      // compared as a whole.
      setExpression( dlg, QStringLiteral( "\"n\" + 1" ) );
      child<QLineEdit>( &dlg, "mOutputFieldNameLineEdit" )->setText( QString() );
      QVERIFY( !okButton( dlg )->isEnabled() );
      QCOMPARE( okButton( dlg )->toolTip(), QStringLiteral( "Please enter a field name" ) );

      updateMode( dlg, QStringLiteral( "n" ) );
      // An update needs no new name, so the line edit that is still empty must no longer hold the
      // button back.
      QVERIFY( okButton( dlg )->isEnabled() );

      // The operator lacks its right operand, so the expression does not parse.
      setExpression( dlg, QStringLiteral( "\"n\" +" ) );
      QVERIFY( !okButton( dlg )->isEnabled() );
      QVERIFY( okButton( dlg )->toolTip().endsWith( QStringLiteral( "The expression is invalid see (more info) for details" ) ) );

      // the two modes exclude each other
      child<QGroupBox>( &dlg, "mNewFieldGroupBox" )->setChecked( true );
      QVERIFY( !child<QGroupBox>( &dlg, "mUpdateExistingGroupBox" )->isChecked() );
    }

    // Both dialogs must accept a null layer: the calculator returns from accept() without a
    // message box and reports no changed field, the other offers nothing to delete.
    void nullLayerDoesNothing()
    {
      SkrFieldCalculator dlg( nullptr );
      SkrModalCloser closer;
      dlg.accept();
      QCOMPARE( closer.count(), 0 );
      QCOMPARE( dlg.changedFieldIndex(), -1 );

      SkrDelAttrDialog del( nullptr );
      QVERIFY( del.selectedFieldIndexes().isEmpty() );
    }

    void deleteAttributesListsStableIndexes()
    {
      FieldCalcLayerPtr layer( new SkrVectorLayer( QStringLiteral( "Point?field=a:integer&field=b:integer&field=c:integer"
                                                   "&field=d:integer&field=e:integer&field=f:integer" ),
                                                   QStringLiteral( "t" ), QStringLiteral( "memory" ), false ) );
      QVERIFY( layer->isValid() );
      QVERIFY( layer->startEditing() );
      // Takes out "b", "d" and "e". Deleting does not renumber the remaining fields during
      // editing, so the loop can go upwards and still hit the intended ones.
      for ( int i : { 1, 3, 4 } )
        QVERIFY( layer->deleteAttribute( i ) );
      QVERIFY( layer->addAttribute( SkrField( QStringLiteral( "g" ), QVariant::Int, QStringLiteral( "integer" ) ) ) );
      const int added = layer->fieldNameIndex( QStringLiteral( "g" ) );
      // The new field must not get one of the freed indexes 1, 3 or 4, or it could be mistaken for
      // a deleted one.
      QVERIFY( added > 5 );

      SkrDelAttrDialog dlg( layer.get() );
      QListWidget *list = child<QListWidget>( &dlg, "listBox2" );
      QStringList names;
      QList<int> data;
      for ( int i = 0; i < list->count(); ++i )
      {
        names << list->item( i )->text();
        // The row in the list is not the field index: "f" is in row 2 but has index 5, so the
        // dialog has to store the index with each item.
        data << list->item( i )->data( Qt::UserRole ).toInt();
      }
      QCOMPARE( names, ( QStringList { "a", "c", "f", "g" } ) );
      QCOMPARE( data, ( QList<int> { 0, 2, 5, added } ) );

      // Nothing is selected at the start, so confirming at once would delete no field.
      QVERIFY( dlg.selectedFieldIndexes().isEmpty() );
      // each click toggles an item
      QTest::mouseClick( list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect( list->item( 2 ) ).center() );
      QTest::mouseClick( list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect( list->item( 1 ) ).center() );
      QTest::mouseClick( list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect( list->item( 3 ) ).center() );
      // The second click on "g" takes it out again, which leaves "f" with index 5 and "c" with
      // index 2.
      QTest::mouseClick( list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect( list->item( 3 ) ).center() );
      QList<int> selected = dlg.selectedFieldIndexes();
      // "f" was clicked before "c", and the order of the result is not part of the check, so it is
      // sorted first.
      std::sort( selected.begin(), selected.end() );
      QCOMPARE( selected, ( QList<int> { 2, 5 } ) );
    }
};

SKERRY_TEST_MAIN( TestSkrFieldCalculator )
#include "testskrfieldcalculator.moc"
