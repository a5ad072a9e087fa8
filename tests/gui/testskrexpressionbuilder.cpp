/*
 * Tests the expression dialog, the builder widget inside it and the search query builder against
 * the layer read from nc.shp. Text goes in through the setters or by choosing and double-clicking
 * entries, and the checks read back the validity, the status text, the lists of values and the
 * message boxes. The expected numbers and names are those of that data set, so they change with
 * it. Each test makes its own layer and declares it before the widgets that get a bare pointer to
 * it, so that it is destroyed after them.
 */
#include "skrexpressionbuilderdialog.h"
#include "skrexpressionbuilderwidget.h"
#include "skrsearchquerybuilder.h"
#include "skrtestutils.h"
#include "skrvectorlayer.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <memory>

class TestSkrExpressionBuilder : public QObject
{
    Q_OBJECT

  private slots:
    void okFollowsTheParse_data();
    void okFollowsTheParse();
    void treeAndValues();
    void searchQueryBuilder_data();
    void searchQueryBuilder();

  private:
    // Opens the data set anew for each call and hands the ownership to the caller, who must keep
    // the layer as long as a widget uses it.
    static std::unique_ptr<SkrVectorLayer> ncLayer()
    {
      return std::unique_ptr<SkrVectorLayer>( new SkrVectorLayer( SkrTestUtils::testDataDir() + "/nc.shp", "nc", "ogr", false ) );
    }
};

void TestSkrExpressionBuilder::okFollowsTheParse_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<bool>( "ok" );
  QTest::addColumn<QString>( "status" );

  // The preview shows 1 for true. The first feature is Ashe, as the next row shows, so LIKE 'A%'
  // holds, and the product can exceed 1000 only with a BIR74 above 500.
  QTest::newRow( "good" ) << "\"BIR74\" * 2 > 1000 AND \"NAME\" LIKE 'A%'" << true << "on the first feature: 1";
  QTest::newRow( "value preview" ) << "upper(\"NAME\")" << true << "on the first feature: ASHE";
  // The column name with its quotes takes 7 characters, then come a space, the asterisk and a
  // space, 10 in all. The end is thus reported at position 11, counted from 1.
  QTest::newRow( "syntax error" ) << "\"BIR74\" * " << false << "unexpected end of expression, expecting an expression at position 11";
  QTest::newRow( "unknown column" ) << "\"nope\" = 1" << false << "Column 'nope' not found";
  // Empty text counts as not valid, so OK is disabled, but the status asks for input instead of
  // naming an error.
  QTest::newRow( "empty" ) << "" << false << "Enter an expression.";
}

void TestSkrExpressionBuilder::okFollowsTheParse()
{
  QFETCH( QString, text );
  QFETCH( bool, ok );
  QFETCH( QString, status );

  std::unique_ptr<SkrVectorLayer> layer = ncLayer();
  QVERIFY( layer->isValid() );

  // starting good, then typing: OK follows every change of the text
  SkrExpressionBuilderDialog dialog( layer.get(), "\"CNTY_ID\" > 1" );
  QVERIFY( dialog.okButton()->isEnabled() );
  // Attached after the dialog has parsed its starting text, so what it records comes from
  // setExpressionText().
  QSignalSpy parsed( dialog.expressionBuilder(), &SkrExpressionBuilderWidget::expressionParsed );
  dialog.setExpressionText( text );
  QCOMPARE( dialog.okButton()->isEnabled(), ok );
  QCOMPARE( dialog.expressionBuilder()->isExpressionValid(), ok );
  QVERIFY( !parsed.isEmpty() );
  // Only the last emission counts: the text may be parsed more than once on the way.
  QCOMPARE( parsed.last().at( 0 ).toBool(), ok );
  // Just the end of the status is compared, which leaves room for words in front of it.
  QVERIFY2( dialog.expressionBuilder()->statusText().endsWith( status ), qPrintable( dialog.expressionBuilder()->statusText() ) );
  QCOMPARE( dialog.expressionText(), text );

  // a dialog opened with the text has the same state from the start
  SkrExpressionBuilderDialog opened( layer.get(), text );
  QCOMPARE( opened.okButton()->isEnabled(), ok );
}

// Walks through the widget as a user would: the groups of the tree, a field with its values, an
// expression put together by double-clicks, and a function.
void TestSkrExpressionBuilder::treeAndValues()
{
  std::unique_ptr<SkrVectorLayer> layer = ncLayer();
  SkrExpressionBuilderWidget widget;
  widget.setLayer( layer.get() );
  widget.loadFieldNames();

  // The children are found by object name, so renaming one in the widget breaks this test at run
  // time and not at compile time.
  QTreeWidget *tree = widget.findChild<QTreeWidget *>( "expressionTree" );
  QVERIFY( tree );
  QStringList groups;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
    groups << tree->topLevelItem( i )->text( 0 );
  // The order matters as well as the names: below, the fields are taken from index 1 and the
  // functions of Math from index 2.
  QCOMPARE( groups, QStringList() << "Operators" << "Fields" << "Math" << "Conversions" << "String" << "Geometry" << "Record" );
  QTreeWidgetItem *fieldsGroup = tree->topLevelItem( 1 );
  QCOMPARE( fieldsGroup->childCount(), layer->pendingFields().count() );

  // choosing a field shows its help and a sample of its values; double-clicking inserts
  QTreeWidgetItem *name = nullptr;
  for ( int i = 0; i < fieldsGroup->childCount(); ++i )
  {
    if ( fieldsGroup->child( i )->text( 0 ) == QLatin1String( "NAME" ) )
      name = fieldsGroup->child( i );
  }
  QVERIFY( name );
  tree->setCurrentItem( name );
  QListWidget *values = widget.findChild<QListWidget *>( "mValueListWidget" );
  // Choosing the field lists a sample of 10 values; the button then loads the full 100.
  QCOMPARE( values->count(), 10 );
  QVERIFY( values->item( 0 )->text().startsWith( '\'' ) );
  widget.findChild<QPushButton *>( "btnLoadAll" )->click();
  QCOMPARE( values->count(), 100 );
  QVERIFY( widget.findChild<QTextBrowser *>( "txtHelpText" )->toPlainText().contains( "NAME" ) );

  QCOMPARE( SkrExpressionBuilderWidget::insertionText( name ), QStringLiteral( "\"NAME\"" ) );
  // The signals are emitted directly, which spares the test from finding the entries' places on
  // the screen.
  emit tree->itemDoubleClicked( name, 0 );
  widget.insertText( " = " );
  emit values->itemDoubleClicked( values->item( 0 ) );
  QVERIFY2( widget.isExpressionValid(), qPrintable( widget.statusText() ) );
  // There are two blanks after the equals sign: one from the text inserted above and one more that
  // comes with the inserted value.
  QVERIFY( widget.expressionText().startsWith( "\"NAME\" =  '" ) );

  // a function entry shows the function's help and inserts its call
  QTreeWidgetItem *math = tree->topLevelItem( 2 );
  tree->setCurrentItem( math->child( 0 ) );
  QVERIFY( widget.findChild<QTextBrowser *>( "txtHelpText" )->toPlainText().contains( "Square root" ) );
  QCOMPARE( SkrExpressionBuilderWidget::insertionText( math->child( 0 ) ), QStringLiteral( "sqrt(" ) );
  // A group heading has nothing to insert, so double-clicking it must not change the text.
  QVERIFY( SkrExpressionBuilderWidget::insertionText( math ).isEmpty() );
}

// The message is searched for as a part of the box's text, so for the bad expression the word
// "position" is enough.
void TestSkrExpressionBuilder::searchQueryBuilder_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "title" );
  QTest::addColumn<QString>( "message" );

  QTest::newRow( "matches" ) << "\"NAME\" LIKE 'A%'" << "Search results" << "Found 6 matching feature(s).";
  QTest::newRow( "one" ) << "\"NAME\" = 'Ashe'" << "Search results" << "Found 1 matching feature(s).";
  QTest::newRow( "none" ) << "\"BIR74\" < 0" << "Search results" << "Found 0 matching feature(s).";
  QTest::newRow( "bad" ) << "\"NAME\" LIKE" << "Search string error" << "position";
}

void TestSkrExpressionBuilder::searchQueryBuilder()
{
  QFETCH( QString, text );
  QFETCH( QString, title );
  QFETCH( QString, message );

  std::unique_ptr<SkrVectorLayer> layer = ncLayer();
  SkrSearchQueryBuilder builder( layer.get() );
  builder.setSearchString( text );
  QCOMPARE( builder.searchString(), text );

  // test() answers with a modal box that would block the test, so the closer has to be in place
  // before the call.
  SkrModalCloser closer( QMessageBox::Ok );
  builder.test();
  QCOMPARE( closer.count(), 1 );
  QCOMPARE( closer.titles().at( 0 ), title );
  QVERIFY2( closer.texts().at( 0 ).contains( message ), qPrintable( closer.texts().at( 0 ) ) );
  // testing selects nothing
  QCOMPARE( layer->selectedFeatureCount(), 0 );

  // the value picker lists the layer's distinct values, written as the language wants them
  QVERIFY( builder.selectField( "NAME" ) );
  builder.sampleValues();
  // The sample here stops at 25 values, while the full list has 100.
  QCOMPARE( builder.listedValues().count(), 25 );
  builder.allValues();
  QCOMPARE( builder.listedValues().count(), 100 );
  QVERIFY( builder.listedValues().contains( "'Ashe'" ) );
  QVERIFY( builder.selectField( "SID74" ) );
  builder.allValues();
  // Numbers are listed bare, while the text values above come in single quotes.
  QVERIFY( builder.listedValues().contains( "0" ) );
  // A field the layer does not have is refused with false.
  QVERIFY( !builder.selectField( "nope" ) );
}

SKERRY_TEST_MAIN( TestSkrExpressionBuilder )
#include "testskrexpressionbuilder.moc"
