/*
 * Drives the classic symbology pages and the legend through their widgets and checks the renderers
 * and rows that come out. Most tests build a small memory layer, open a page on it, set widgets
 * found by object name, call apply() and read the layer's renderer; several then open a second
 * page on the same layer to check that the state is read back. A page is declared after its layer,
 * so it is destroyed first. Blocking dialogs need their answering helper in place before the click
 * that opens them. Settings and the layer registry are shared between tests and reset before each
 * one.
 */
#include "skrcolorbutton.h"
#include "skrcontinuouscolordialog.h"
#include "skrcontinuouscolorrenderer.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrgraduatedsymboldialog.h"
#include "skrgraduatedsymbolrenderer.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrrendererv2propertiesdialog.h"
#include "skrsinglesymboldialog.h"
#include "skrsinglesymbolrenderer.h"
#include "skrstylev2.h"
#include "skrsymbol.h"
#include "skrtestutils.h"
#include "skruniquevaluedialog.h"
#include "skruniquevaluerenderer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

/**
 * The pages of the classic renderers: what apply() gives the layer for the tables of the
 * unique value, graduated and continuous colour pages, the single-symbol page's merging
 * rules, and the classic rows of the layer tree.
 */
class TestSkrClassicSymbologyDialogs : public QObject
{
    Q_OBJECT

  private:
    /**
     * A memory layer of \a geometry ("Polygon", "LineString", "Point") with the fields of
     * \a fields ("name:type&..."), a feature per entry of \a rows (its values).
     */
    static SkrVectorLayer *memoryLayer( const QString &geometry, const QString &fields, const QList<QVariantList> &rows )
    {
      // The layer is described by its URI: "Polygon" with "id:integer&kind:string" becomes
      // "Polygon?crs=epsg:4326&field=id:integer&field=kind:string". The order of the fields sets
      // their indexes, which tests later compare with classificationField().
      QString uri = geometry + QStringLiteral( "?crs=epsg:4326" );
      for ( const QString &f : fields.split( '&', Qt::SkipEmptyParts ) )
        uri += QStringLiteral( "&field=" ) + f;
      // Returned as a raw pointer, so the caller decides on ownership: most tests put it in a
      // unique_ptr, the legend test hands it to the registry.
      SkrVectorLayer *l = new SkrVectorLayer( uri, QStringLiteral( "mem" ), QStringLiteral( "memory" ), false );
      SkrFeatureList list;
      for ( int i = 0; i < rows.size(); ++i )
      {
        SkrFeature f;
        // Each row gets its own place along the x axis: row 2 becomes POINT(2 0), LINESTRING(2 0,
        // 2 1) or the unit square from x = 2 to x = 3. A geometry name other than Point and
        // LineString falls through to the polygon text. There the first arg() fills every %1 and
        // the second every %2.
        const QString wkt = geometry == QLatin1String( "Point" ) ? QStringLiteral( "POINT(%1 0)" ).arg( i )
                            : geometry == QLatin1String( "LineString" ) ? QStringLiteral( "LINESTRING(%1 0, %1 1)" ).arg( i )
                            : QStringLiteral( "POLYGON((%1 0, %2 0, %2 1, %1 1, %1 0))" ).arg( i ).arg( i + 1 );
        f.setGeometry( SkrGeometry::fromWkt( wkt ) );
        // Value j goes to field j, so a row has to list its values in the order of the field
        // string. A null QVariant in a row is how a test asks for a NULL attribute.
        for ( int j = 0; j < rows.at( i ).size(); ++j )
          f.addAttribute( j, rows.at( i ).at( j ) );
        list << f;
      }
      // The extent is updated after the features are in, as it depends on them. With no rows the
      // layer keeps its fields but has no features, which the tests of empty input use.
      l->dataProvider()->addFeatures( list );
      l->updateExtents();
      return l;
    }

    //! Values 0, 2, ..., 10 in the field "value".
    static SkrVectorLayer *numbersLayer( const QList<double> &values )
    {
      // The values are whatever the caller passes, one feature for each, repeats included. "value"
      // is field 0; the text field "kind" is there so that the numeric pages have a field to leave
      // out of their combo boxes.
      QList<QVariantList> rows;
      for ( double v : values )
        rows << ( QVariantList() << v << QStringLiteral( "x" ) );
      return memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "value:double&kind:string" ), rows );
    }

    // Finds a widget by type and object name. findChild() searches recursively, so widgets of the
    // symbol page embedded in another page are found from the outer page too. A missing name ends
    // the run through qFatal() with that name in the message, so callers use the result without a
    // null check.
    template<typename T> static T *child( QObject *page, const char *name )
    {
      T *w = page->findChild<T *>( QLatin1String( name ) );
      if ( !w )
        qFatal( "no widget %s", name );
      return w;
    }

    // Collects the item texts in display order, so that one comparison checks the number of rows
    // and their sorting along with the wording.
    static QStringList rowTexts( QListWidget *list )
    {
      QStringList texts;
      for ( int i = 0; i < list->count(); ++i )
        texts << list->item( i )->text();
      return texts;
    }

    // Presses the button through QAbstractButton::click(), which runs the connected slots before
    // it returns and does nothing on a disabled button. If a slot opens a modal dialog, the call
    // blocks until that dialog is closed, hence the helpers that answer dialogs from a timer.
    static void click( QObject *page, const char *button )
    {
      child<QAbstractButton>( page, button )->click();
    }

    /**
     * Runs \a action while answering the modal dialogs it opens, in turn, with \a answers
     * (each gets the modal widget and returns whether it answered).
     */
    static void withModals( const std::function<void()> &action, QList<std::function<void( QWidget * )>> answers )
    {
      QTimer timer;
      // The action blocks inside the dialog's own event loop, which still delivers timer events.
      // Polling from a timer is therefore how code gets to run while the dialog is open.
      timer.setInterval( 20 );
      QObject::connect( &timer, &QTimer::timeout, [&]()
      {
        QWidget *modal = QApplication::activeModalWidget();
        // Ticks before the dialog is up, or between two dialogs, pass without using an answer.
        // Once the answers are used up the tick does nothing, so the list needs an entry for each
        // modal the action opens.
        if ( !modal || answers.isEmpty() )
          return;
        // The answer is taken off the list before it runs, so it cannot be used twice. When
        // accepting one dialog leads to another, as refused bounds lead to a warning, the next
        // tick gives the next answer to the new dialog.
        answers.takeFirst()( modal );
      } );
      timer.start();
      action();
      timer.stop();
      // An answer left over means that an expected dialog never came up. A failing QVERIFY returns
      // from this helper only; the calling test goes on, though it is recorded as failed.
      QVERIFY( answers.isEmpty() );
    }

  private slots:
    // Qt Test calls init() before each test function and each data row. Clearing the settings
    // keeps the legend classifier option, which one test turns on, out of the others; emptying the
    // registry does the same for layers left by a test that stopped early.
    void init()
    {
      QSettings().clear();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Follows one class list through classifying, adding, renaming, deleting, applying and reading
    // back. The steps build on each other: the four classes left after the deletion are the ones
    // counted at the end.
    void uniqueValueClassesWithANullClass()
    {
      // Four features with three distinct kinds, since "b" comes twice and one value is NULL. The
      // NULL is the second row, so its class heading the list shows sorting, not the order of the
      // features.
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "id:integer&kind:string" ),
                                             QList<QVariantList>() << ( QVariantList() << 1 << QStringLiteral( "b" ) )
                                             << ( QVariantList() << 2 << QVariant( QVariant::String ) )
                                             << ( QVariantList() << 3 << QStringLiteral( "a" ) )
                                             << ( QVariantList() << 4 << QStringLiteral( "b" ) ) ) );
      SkrUniqueValueDialog page( layer.get() );
      QComboBox *fields = child<QComboBox>( &page, "mClassificationComboBox" );
      QListWidget *list = child<QListWidget>( &page, "mClassListWidget" );
      QCOMPARE( fields->count(), 2 );
      fields->setCurrentIndex( fields->findText( QStringLiteral( "kind" ) ) );

      // the first classification asks nothing; the NULL values make the default class
      click( &page, "mClassifyButton" );
      QCOMPARE( rowTexts( list ), QStringList() << QString() << QStringLiteral( "a" ) << QStringLiteral( "b" ) );
      QCOMPARE( list->item( 0 )->toolTip(), QStringLiteral( "default" ) );
      // Nothing is selected after classifying, so there is nothing to delete; the button becomes
      // enabled below once a class is selected.
      QVERIFY( !child<QPushButton>( &page, "mDeletePushButton" )->isEnabled() );

      // classes added by hand get numbers after the default class
      click( &page, "mAddButton" );
      click( &page, "mAddButton" );
      QCOMPARE( rowTexts( list ), QStringList() << QString() << QStringLiteral( "0" ) << QStringLiteral( "1" ) << QStringLiteral( "a" ) << QStringLiteral( "b" ) );

      // renaming to a taken value is undone; to a free one the class moves with its symbol
      QListWidgetItem *a = list->findItems( QStringLiteral( "a" ), Qt::MatchExactly ).value( 0 );
      // setText() on the item stands in for an edit by the user: the page reacts to the change and
      // puts the old text back, because "b" already names another class.
      a->setText( QStringLiteral( "b" ) );
      QCOMPARE( a->text(), QStringLiteral( "a" ) );
      // Class "1" was added by hand and becomes "c", a value that no feature has. After the
      // deletion below it is expected last, in its sorted place, not where "1" stood.
      list->findItems( QStringLiteral( "1" ), Qt::MatchExactly ).value( 0 )->setText( QStringLiteral( "c" ) );
      QVERIFY( list->findItems( QStringLiteral( "c" ), Qt::MatchExactly ).size() == 1 );

      // deleting the selected classes
      list->findItems( QStringLiteral( "0" ), Qt::MatchExactly ).value( 0 )->setSelected( true );
      QVERIFY( child<QPushButton>( &page, "mDeletePushButton" )->isEnabled() );
      click( &page, "mDeletePushButton" );
      QCOMPARE( rowTexts( list ), QStringList() << QString() << QStringLiteral( "a" ) << QStringLiteral( "b" ) << QStringLiteral( "c" ) );

      page.apply();
      const SkrUniqueValueRenderer *r = dynamic_cast<const SkrUniqueValueRenderer *>( layer->renderer() );
      QVERIFY( r );
      QCOMPARE( r->classificationField(), layer->fieldNameIndex( QStringLiteral( "kind" ) ) );
      // The layer gives out a const renderer, so the cast is needed to reach symbolMap(). QMap
      // keeps its keys sorted, with the empty key of the default class first, and the key list can
      // be compared directly.
      QMap<QString, SkrSymbol *> map = const_cast<SkrUniqueValueRenderer *>( r )->symbolMap();
      QCOMPARE( map.keys(), QStringList() << QString() << QStringLiteral( "a" ) << QStringLiteral( "b" ) << QStringLiteral( "c" ) );
      QCOMPARE( map.value( QString() )->label(), QStringLiteral( "default" ) );
      QCOMPARE( map.value( QStringLiteral( "c" ) )->lowerValue(), QStringLiteral( "c" ) );
      // The default class and the renamed one are checked like the rest: each has a solid brush
      // and a valid fill colour with a red part of at least 1.
      for ( const SkrSymbol *s : map )
      {
        QCOMPARE( s->brush().style(), Qt::SolidPattern );
        QVERIFY( s->fillColor().isValid() && s->fillColor().red() >= 1 );
      }

      // a page read from that renderer shows the same classes; Classify again with the same field asks nothing
      SkrUniqueValueDialog again( layer.get() );
      QCOMPARE( rowTexts( child<QListWidget>( &again, "mClassListWidget" ) ), rowTexts( list ) );
      click( &again, "mClassifyButton" );
      // Classifying by the same field adds to the classes already there: "c" stays although no
      // feature has it, and the empty class, "a" and "b" are not doubled.
      QCOMPARE( child<QListWidget>( &again, "mClassListWidget" )->count(), 4 );

      // another field: the question; No keeps the classes
      QComboBox *againFields = child<QComboBox>( &again, "mClassificationComboBox" );
      againFields->setCurrentIndex( againFields->findText( QStringLiteral( "id" ) ) );
      // The closer has to exist before the click, because the click does not return until the
      // question is answered.
      SkrModalCloser no( QMessageBox::No );
      click( &again, "mClassifyButton" );
      QCOMPARE( no.count(), 1 );
      QCOMPARE( no.titles().value( 0 ), QStringLiteral( "Confirm Delete" ) );
      // Answering No does not cancel the classification. The four old classes stay and the ids 1
      // to 4 are added to them; none of these equals an old key, so there are eight rows.
      QCOMPARE( child<QListWidget>( &again, "mClassListWidget" )->count(), 4 + 4 );
    }

    // Checks editing with two classes selected: a change to a property they share reaches both
    // symbols, while one in which they differ keeps its separate values.
    void uniqueValueCommonProperties()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "kind:string" ),
                                             QList<QVariantList>() << ( QVariantList() << QStringLiteral( "a" ) ) << ( QVariantList() << QStringLiteral( "b" ) ) ) );
      SkrUniqueValueDialog page( layer.get() );
      click( &page, "mClassifyButton" );
      QListWidget *list = child<QListWidget>( &page, "mClassListWidget" );
      QListWidgetItem *a = list->findItems( QStringLiteral( "a" ), Qt::MatchExactly ).value( 0 );
      QListWidgetItem *b = list->findItems( QStringLiteral( "b" ), Qt::MatchExactly ).value( 0 );
      a->setSelected( true );
      b->setSelected( true );

      // the two random fill colours differ: only the shared properties stay editable
      QVERIFY( !child<SkrColorButton>( &page, "btnFillColor" )->isEnabled() );
      QDoubleSpinBox *width = child<QDoubleSpinBox>( &page, "outlinewidthspinbox" );
      QVERIFY( width->isEnabled() );
      width->setValue( 1.5 );
      page.apply();
      // The map is fetched from the layer after each apply(), here and again after the reset, so
      // the checks look at what the latest apply() left there.
      const QMap<QString, SkrSymbol *> map = const_cast<SkrUniqueValueRenderer *>( dynamic_cast<const SkrUniqueValueRenderer *>( layer->renderer() ) )->symbolMap();
      QCOMPARE( map.value( QStringLiteral( "a" ) )->lineWidth(), 1.5 );
      QCOMPARE( map.value( QStringLiteral( "b" ) )->lineWidth(), 1.5 );
      QVERIFY( map.value( QStringLiteral( "a" ) )->fillColor() != map.value( QStringLiteral( "b" ) )->fillColor() );

      // reset to white: every selected class
      click( &page, "mResetColors" );
      page.apply();
      const QMap<QString, SkrSymbol *> white = const_cast<SkrUniqueValueRenderer *>( dynamic_cast<const SkrUniqueValueRenderer *>( layer->renderer() ) )->symbolMap();
      QCOMPARE( white.value( QStringLiteral( "a" ) )->fillColor(), QColor( Qt::white ) );
      QCOMPARE( white.value( QStringLiteral( "b" ) )->fillColor(), QColor( Qt::white ) );
    }

    // Without a chosen field there is nothing to classify by, so apply() has to leave the layer
    // alone. Comparing the pointers shows that the very same renderer is still set, not an equal
    // copy.
    void uniqueValueWithoutAFieldKeepsTheRenderer()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "kind:string" ), QList<QVariantList>() ) );
      SkrSingleSymbolRenderer *before = new SkrSingleSymbolRenderer( Skerry::Polygon );
      layer->setRenderer( before );
      SkrUniqueValueDialog page( layer.get() );
      child<QComboBox>( &page, "mClassificationComboBox" )->setCurrentIndex( -1 );
      page.apply();
      QCOMPARE( layer->renderer(), before );
    }

    void graduatedClassification_data()
    {
      QTest::addColumn<QList<double>>( "values" );
      QTest::addColumn<QString>( "mode" );
      QTest::addColumn<int>( "classes" );
      QTest::addColumn<QStringList>( "labels" );

      // Six evenly spaced values, so the expected borders are easy to work out. Five equal
      // intervals are (10 - 0) / 5 = 2 wide; with a single distinct value the width is 0 and every
      // class runs from that value to itself.
      const QList<double> zeroToTen = QList<double>() << 0 << 2 << 4 << 6 << 8 << 10;
      QTest::newRow( "equal interval, labels with three decimals" ) << zeroToTen << "Equal Interval" << 5
          << ( QStringList() << "0.000 - 2.000" << "2.000 - 4.000" << "4.000 - 6.000" << "6.000 - 8.000" << "8.000 - 10.000" );
      QTest::newRow( "equal interval, minimum = maximum: five classes all the same" ) << ( QList<double>() << 3 << 3 ) << "Equal Interval" << 5
          << ( QStringList() << "3.000 - 3.000" << "3.000 - 3.000" << "3.000 - 3.000" << "3.000 - 3.000" << "3.000 - 3.000" );
      // Percentages are whole numbers: 100 div 3 is 33, so the inner borders lie at 33 % and 66 %.
      // Of six values, 33 % is position 1.98 and 66 % is 3.96; cut to 1 and 3, counted from 0,
      // they pick the values 2 and 6.
      QTest::newRow( "quantiles at 33 and 66 percent" ) << zeroToTen << "Quantiles" << 3
          << ( QStringList() << "0.000 - 2.000" << "2.000 - 6.000" << "6.000 - 10.000" );
      // The range from -1.5 to 2.5 is 4 wide, so two classes are 2 wide each and meet at 0.5.
      QTest::newRow( "negative and fractional values" ) << ( QList<double>() << -1.5 << 2.5 ) << "Equal Interval" << 2
          << ( QStringList() << "-1.500 - 0.500" << "0.500 - 2.500" );
      QTest::newRow( "empty classes" ) << zeroToTen << "Empty" << 4 << ( QStringList() << "Empty1" << "Empty2" << "Empty3" << "Empty4" );
    }

    void graduatedClassification()
    {
      QFETCH( QList<double>, values );
      QFETCH( QString, mode );
      QFETCH( int, classes );
      QFETCH( QStringList, labels );
      // The mode and the number of classes are set before the click on Classify, as the
      // classification uses the values the widgets hold at that moment.
      std::unique_ptr<SkrVectorLayer> layer( numbersLayer( values ) );
      SkrGraduatedSymbolDialog page( layer.get() );
      QComboBox *fields = child<QComboBox>( &page, "classificationComboBox" );
      QCOMPARE( fields->count(), 1 );  // numeric fields only
      child<QComboBox>( &page, "modeComboBox" )->setCurrentText( mode );
      child<QSpinBox>( &page, "numberofclassesspinbox" )->setValue( classes );
      click( &page, "mClassifyButton" );
      QListWidget *list = child<QListWidget>( &page, "mClassListWidget" );
      QCOMPARE( rowTexts( list ), labels );
      QCOMPARE( list->currentRow(), 0 );

      page.apply();
      const SkrGraduatedSymbolRenderer *r = dynamic_cast<const SkrGraduatedSymbolRenderer *>( layer->renderer() );
      QVERIFY( r );
      QCOMPARE( r->classificationField(), 0 );
      if ( mode == QLatin1String( "Empty" ) )
      {
        // classes without bounds classify nothing
        QCOMPARE( r->mode(), SkrGraduatedSymbolRenderer::Empty );
        // The rows Empty1 to Empty4 exist on the page only: without bounds they do not become
        // symbols of the renderer, so there is nothing further to compare.
        QCOMPARE( r->symbols().size(), 0 );
        return;
      }
      QCOMPARE( r->mode(), mode == QLatin1String( "Quantiles" ) ? SkrGraduatedSymbolRenderer::Quantile : SkrGraduatedSymbolRenderer::EqualInterval );
      // a renderer class per row, each in its ramp colour, even where the labels are the same
      QCOMPARE( r->symbols().size(), classes );
      // Rows and symbols match by position, not by label, which is what keeps five identical
      // "3.000 - 3.000" classes apart. The bounds are compared as text: the renderer holds them
      // with the same three decimals as the row.
      for ( int k = 0; k < classes; ++k )
      {
        const SkrSymbol *s = r->symbols().at( k );
        QCOMPARE( s->fillColor(), SkrGraduatedSymbolDialog::rampColor( k, classes ) );
        QCOMPARE( s->lowerValue() + QStringLiteral( " - " ) + s->upperValue(), labels.at( k ) );
      }
    }

    void rampColours()
    {
      // The ramp runs from green towards blue with red at 0, and green and blue add up to 255 in
      // each colour. The last of five classes is (0, 50, 205), so the ramp stops short of pure
      // blue.
      const QList<QColor> five = QList<QColor>() << QColor( 0, 255, 0 ) << QColor( 0, 203, 52 ) << QColor( 0, 152, 103 ) << QColor( 0, 101, 154 ) << QColor( 0, 50, 205 );
      for ( int k = 0; k < 5; ++k )
        QCOMPARE( SkrGraduatedSymbolDialog::rampColor( k, 5 ), five.at( k ) );
    }

    void quantileBorders_data()
    {
      QTest::addColumn<QList<double>>( "values" );
      QTest::addColumn<int>( "classes" );
      QTest::addColumn<QList<double>>( "borders" );

      // The squares 0, 1, 4, ..., 81 are unevenly spaced, so picking a wrong neighbour or swapping
      // the weights changes the result. For five classes the first inner border is at 20 % of ten
      // values, x = 2: the second and third values, 1 and 4, weighted 80 to 20, give 1.6.
      QList<double> ten;
      for ( int i = 0; i < 10; ++i )
        ten << i * i;
      // x = 2, 4, 6, 8 exactly: weighted means of the neighbours
      QTest::newRow( "ten values, five classes" ) << ten << 5
          << ( QList<double>() << 0 << ( 80 * 1 + 20 * 4 ) / 100.0 << ( 60 * 9 + 40 * 16 ) / 100.0 << ( 40 * 25 + 60 * 36 ) / 100.0 << ( 20 * 49 + 80 * 64 ) / 100.0 << 81 );
      // A fractional x is cut to a whole index counted from 0, without a mean: 50 % of seven
      // values is 3.5, index 3, value 4.
      QTest::newRow( "seven values, two classes: x = 3.5" ) << ( QList<double>() << 1 << 2 << 3 << 4 << 5 << 6 << 7 ) << 2 << ( QList<double>() << 1 << 4 << 7 );
      // More classes than values repeat borders: 20, 40, 60 and 80 % of three values are 0.6, 1.2,
      // 1.8 and 2.4, so the indexes 0, 1, 1 and 2 give 1, 2, 2 and 3 between the minimum and the
      // maximum.
      QTest::newRow( "three values, five classes: repeated borders" ) << ( QList<double>() << 1 << 2 << 3 ) << 5 << ( QList<double>() << 1 << 1 << 2 << 2 << 3 << 3 );
      QTest::newRow( "one value, three classes" ) << ( QList<double>() << 7 ) << 3 << ( QList<double>() << 7 << 7 << 7 << 7 );
      QTest::newRow( "no values: no borders" ) << QList<double>() << 3 << QList<double>();
    }

    void quantileBorders()
    {
      QFETCH( QList<double>, values );
      QFETCH( int, classes );
      QFETCH( QList<double>, borders );
      // The rows list their values in ascending order; the borders are picked by position, so the
      // input has to be sorted.
      std::vector<double> sorted( values.begin(), values.end() );
      QList<double> result;
      // The function returns true exactly where borders are expected. For n classes these are n +
      // 1 numbers, the minimum and maximum included; for no values it returns false and the list
      // stays empty.
      QCOMPARE( SkrGraduatedSymbolDialog::computeQuantileBorders( result, sorted, classes ), !borders.isEmpty() );
      QCOMPARE( result.size(), borders.size() );
      // qFuzzyCompare() is relative and of no use when one side is 0, as the first border of the
      // squares is. Adding 1 to both sides keeps the comparison meaningful for these non-negative
      // values.
      for ( int i = 0; i < borders.size(); ++i )
        QVERIFY2( qFuzzyCompare( 1 + result.at( i ), 1 + borders.at( i ) ), qPrintable( QStringLiteral( "border %1: %2 instead of %3" ).arg( i ).arg( result.at( i ) ).arg( borders.at( i ) ) ) );
    }

    // With this many classes the rounding of the percentage shows most: whole steps of 1 % leave a
    // remainder that the last class has to absorb.
    void quantileBordersOf99Classes()
    {
      std::vector<double> values;
      for ( int i = 0; i < 100; ++i )
        values.push_back( i );
      QList<double> result;
      QVERIFY( SkrGraduatedSymbolDialog::computeQuantileBorders( result, values, 99 ) );
      QCOMPARE( result.size(), 100 );
      // 100 div 99 is 1: the inner borders sit at 1 % ... 98 %, the last class takes the top 2 %
      QVERIFY( qFuzzyCompare( result.at( 1 ), 0.01 ) );
      // 98 % of 100 values is x = 98, a whole number, so the border is the mean of 97 and 98
      // weighted 2 to 98, which is 97.98. The final border is the maximum itself.
      QVERIFY( qFuzzyCompare( result.at( 98 ), ( 2 * 97 + 98 * 98 ) / 100.0 ) );
      QCOMPARE( result.at( 99 ), 99.0 );
    }

    // The empty layer still offers its numeric field, so Classify gets as far as looking for
    // values. One message and an empty list are expected instead of classes without borders.
    void quantilesWithoutValuesGiveAMessage()
    {
      std::unique_ptr<SkrVectorLayer> layer( numbersLayer( QList<double>() ) );
      SkrGraduatedSymbolDialog page( layer.get() );
      child<QComboBox>( &page, "modeComboBox" )->setCurrentText( QStringLiteral( "Quantiles" ) );
      SkrModalCloser closer;
      click( &page, "mClassifyButton" );
      QCOMPARE( closer.count(), 1 );
      QVERIFY( closer.texts().value( 0 ).contains( QStringLiteral( "no values" ) ) );
      QCOMPARE( child<QListWidget>( &page, "mClassListWidget" )->count(), 0 );
    }

    void graduatedBoundsAndDeletion()
    {
      std::unique_ptr<SkrVectorLayer> layer( numbersLayer( QList<double>() << 0 << 10 ) );
      SkrGraduatedSymbolDialog page( layer.get() );
      click( &page, "mClassifyButton" );
      QListWidget *list = child<QListWidget>( &page, "mClassListWidget" );
      // The mode and class count are left at the page's defaults, which give five classes over 0
      // to 10. The rows "0.000 - 2.000" and "4.000 - 6.000" checked below rest on that.
      QCOMPARE( list->count(), 5 );

      // Makes an answer for the bounds dialog. The two texts are captured by value, since the
      // inner function runs later, when the parameters of this one are gone. Accepting the dialog
      // ends its event loop and lets the page go on.
      auto answerBounds = []( const QString & lower, const QString & upper )
      {
        return [lower, upper]( QWidget * modal )
        {
          child<QLineEdit>( modal, "mLowerEdit" )->setText( lower );
          child<QLineEdit>( modal, "mUpperEdit" )->setText( upper );
          static_cast<QDialog *>( modal )->accept();
        };
      };
      QString warning;
      // The warning text is copied out before the box is closed and checked only after
      // withModals() returns, as the box need not exist by then.
      auto closeWarning = [&warning]( QWidget * modal )
      {
        warning = static_cast<QMessageBox *>( modal )->text();
        static_cast<QDialog *>( modal )->accept();
      };

      // bounds with letters are refused with a message and change nothing
      withModals( [&] { emit list->itemDoubleClicked( list->item( 0 ) ); }, { answerBounds( QStringLiteral( "abc" ), QStringLiteral( "5" ) ), closeWarning } );
      QVERIFY( warning.contains( QStringLiteral( "abc" ) ) );
      QCOMPARE( list->item( 0 )->text(), QStringLiteral( "0.000 - 2.000" ) );

      // numbers are taken as typed
      withModals( [&] { emit list->itemDoubleClicked( list->item( 0 ) ); }, { answerBounds( QStringLiteral( "1" ), QStringLiteral( "1e1" ) ) } );
      QCOMPARE( list->item( 0 )->text(), QStringLiteral( "1-1e1" ) );

      // deleting the last row selects the new last one; the second keeps the second current
      list->setCurrentRow( 4 );
      click( &page, "mDeleteClassButton" );
      QCOMPARE( list->count(), 4 );
      QCOMPARE( list->currentRow(), 3 );
      // Row 1 now holds "2.000 - 4.000". Once it is deleted, "4.000 - 6.000" moves up into its
      // place. That class was third of five when it was made and keeps that colour, hence
      // rampColor( 2, 5 ) below although only three rows are left.
      list->setCurrentRow( 1 );
      click( &page, "mDeleteClassButton" );
      QCOMPARE( list->currentRow(), 1 );
      QCOMPARE( list->item( 1 )->text(), QStringLiteral( "4.000 - 6.000" ) );
      // the embedded page shows that class
      QCOMPARE( child<SkrColorButton>( &page, "btnFillColor" )->color(), SkrGraduatedSymbolDialog::rampColor( 2, 5 ) );

      page.apply();
      const QList<SkrSymbol *> symbols = layer->renderer()->symbols();
      // Five classes less the two deleted. The upper bound stays the typed text "1e1" and is not
      // rewritten as 10 or 10.000.
      QCOMPARE( symbols.size(), 3 );
      QCOMPARE( symbols.at( 0 )->lowerValue(), QStringLiteral( "1" ) );
      QCOMPARE( symbols.at( 0 )->upperValue(), QStringLiteral( "1e1" ) );

      // a page read back from the renderer has its classes
      SkrGraduatedSymbolDialog again( layer.get() );
      QCOMPARE( child<QListWidget>( &again, "mClassListWidget" )->count(), 3 );
      QCOMPARE( child<QSpinBox>( &again, "numberofclassesspinbox" )->value(), 3 );
    }

    // With text fields only, both numeric pages have an empty field list, and apply() has to leave
    // the layer's renderer in place. No helper answers dialogs here, so Classify has to return
    // without opening one.
    void numericPagesWithoutNumericFields()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "kind:string" ),
                                             QList<QVariantList>() << ( QVariantList() << QStringLiteral( "a" ) ) ) );
      SkrSingleSymbolRenderer *before = new SkrSingleSymbolRenderer( Skerry::Polygon );
      layer->setRenderer( before );

      SkrGraduatedSymbolDialog graduated( layer.get() );
      QCOMPARE( child<QComboBox>( &graduated, "classificationComboBox" )->count(), 0 );
      click( &graduated, "mClassifyButton" );
      graduated.apply();
      QCOMPARE( layer->renderer(), before );

      SkrContinuousColorDialog continuous( layer.get() );
      QCOMPARE( child<QComboBox>( &continuous, "classificationComboBox" )->count(), 0 );
      continuous.apply();
      QCOMPARE( layer->renderer(), before );
    }

    void continuousColourPage_data()
    {
      QTest::addColumn<QString>( "geometry" );
      QTest::addColumn<bool>( "checkBoxShown" );
      QTest::addColumn<bool>( "fills" );
      QTest::newRow( "polygon" ) << "Polygon" << true << true;
      QTest::newRow( "line" ) << "LineString" << false << false;
      QTest::newRow( "point" ) << "Point" << false << false;
    }

    void continuousColourPage()
    {
      QFETCH( QString, geometry );
      QFETCH( bool, checkBoxShown );
      QFETCH( bool, fills );
      // The numeric field comes second on purpose: the page lists numeric fields only, so "value"
      // is the first entry of its combo box but field 1 of the layer, and the renderer has to get
      // the layer's index.
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( geometry, QStringLiteral( "name:string&value:double" ),
                                             QList<QVariantList>() << ( QVariantList() << QStringLiteral( "a" ) << 2.5 ) << ( QVariantList() << QStringLiteral( "b" ) << 10.0 ) ) );
      SkrContinuousColorDialog page( layer.get() );
      // isVisible() is false for children of a hidden window, so the page has to be shown before
      // the check box can be tested. For lines and points the box is hidden but still checked,
      // which is why drawPolygonOutline() is expected to be true for every geometry.
      page.show();
      QCheckBox *outline = child<QCheckBox>( &page, "cb_polygonOutline" );
      QDoubleSpinBox *width = child<QDoubleSpinBox>( &page, "outlinewidthspinbox" );
      QCOMPARE( outline->isVisible(), checkBoxShown );
      QVERIFY( outline->isChecked() );
      QVERIFY( width->isEnabled() );
      QCOMPARE( width->value(), 0.26 );
      QCOMPARE( child<SkrColorButton>( &page, "btnMinValue" )->color(), QColor( Qt::black ) );
      QCOMPARE( child<SkrColorButton>( &page, "btnMaxValue" )->color(), QColor( Qt::white ) );

      page.apply();
      const SkrContinuousColorRenderer *r = dynamic_cast<const SkrContinuousColorRenderer *>( layer->renderer() );
      QVERIFY( r );
      QCOMPARE( r->classificationField(), 1 );
      QVERIFY( r->drawPolygonOutline() );
      // The extremes of the field are stored as plain text in the lower values: 2.5 and "10",
      // without padded decimals. The upper value is left empty.
      QCOMPARE( r->minimumSymbol()->lowerValue(), QStringLiteral( "2.5" ) );
      QCOMPARE( r->maximumSymbol()->lowerValue(), QStringLiteral( "10" ) );
      QVERIFY( r->minimumSymbol()->upperValue().isEmpty() );
      QCOMPARE( r->minimumSymbol()->pen().color(), QColor( Qt::black ) );
      QCOMPARE( r->minimumSymbol()->pen().widthF(), 0.26 );
      QCOMPARE( r->maximumSymbol()->pen().color(), QColor( Qt::white ) );
      // The pens carry the two colours for each geometry; brushes are compared for polygons only.
      if ( fills )
      {
        QCOMPARE( r->minimumSymbol()->brush().color(), QColor( Qt::black ) );
        QCOMPARE( r->maximumSymbol()->brush().color(), QColor( Qt::white ) );
      }

      // outlines off: the width is disabled but still reaches the pens; a new page reads it all back
      const_cast<SkrContinuousColorRenderer *>( r )->setDrawPolygonOutline( false );
      SkrContinuousColorDialog again( layer.get() );
      QCOMPARE( child<QCheckBox>( &again, "cb_polygonOutline" )->isChecked(), false );
      QVERIFY( !child<QDoubleSpinBox>( &again, "outlinewidthspinbox" )->isEnabled() );
      QCOMPARE( child<QComboBox>( &again, "classificationComboBox" )->currentText(), QStringLiteral( "value" ) );
    }

    void singleSymbolPageByGeometry_data()
    {
      QTest::addColumn<QString>( "geometry" );
      QTest::addColumn<bool>( "pointGroups" );
      QTest::newRow( "point" ) << "Point" << true;
      QTest::newRow( "line" ) << "LineString" << false;
      QTest::newRow( "polygon" ) << "Polygon" << false;
    }

    void singleSymbolPageByGeometry()
    {
      QFETCH( QString, geometry );
      QFETCH( bool, pointGroups );
      // One field of each kind to test the filters: "angle" and "big" are the two numeric entries
      // after the "<off>" entry, "name" is the only one for the marker, and the date appears in
      // neither list.
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( geometry, QStringLiteral( "angle:double&big:long&name:string&when:date" ), QList<QVariantList>() ) );
      SkrSingleSymbolDialog page( layer.get() );
      page.show();
      QCOMPARE( child<QGroupBox>( &page, "mGroupPoint" )->isVisible(), pointGroups );
      QCOMPARE( child<QGroupBox>( &page, "mGroupDrawingByField" )->isVisible(), pointGroups );
      // numbers for rotation and scale, text for the marker; "<off>" first
      QComboBox *rotation = child<QComboBox>( &page, "mRotationClassificationComboBox" );
      QCOMPARE( rotation->count(), 3 );
      // The "<off>" entry carries -1, the value rotationClassificationField() has below when no
      // rotation field is chosen.
      QCOMPARE( rotation->itemData( 0 ).toInt(), -1 );
      QCOMPARE( child<QComboBox>( &page, "mSymbolComboBox" )->count(), 2 );
      QCOMPARE( child<QComboBox>( &page, "cboFillStyle" )->count(), 16 );
      QCOMPARE( child<QComboBox>( &page, "cboOutlineStyle" )->count(), 6 );
      // the marker list shows icons with the names as tool tips
      QListView *markers = child<QListView>( &page, "lstSymbols" );
      const QModelIndex first = markers->model()->index( 0, 0 );
      QVERIFY( !markers->model()->data( first, Qt::DisplayRole ).isValid() );
      QCOMPARE( markers->model()->data( first, Qt::ToolTipRole ).toString(), QStringLiteral( "hard:circle" ) );
      QVERIFY( !markers->model()->data( first, Qt::DecorationRole ).value<QPixmap>().isNull() );

      // the page's values become the layer's single symbol, fill included on every kind
      child<SkrColorButton>( &page, "btnFillColor" )->setColor( QColor( 1, 2, 3 ) );
      child<QDoubleSpinBox>( &page, "outlinewidthspinbox" )->setValue( 0.8 );
      child<QLineEdit>( &page, "mLabelEdit" )->setText( QStringLiteral( "all" ) );
      // Only the point page shows the group with the rotation field, so only there is it set.
      // "angle" is field 0, and the renderer needs attributes only because of this choice: without
      // it the one symbol is the same for each feature.
      if ( pointGroups )
        rotation->setCurrentIndex( rotation->findText( QStringLiteral( "angle" ) ) );
      page.apply();
      const SkrSingleSymbolRenderer *r = dynamic_cast<const SkrSingleSymbolRenderer *>( layer->renderer() );
      QVERIFY( r );
      QCOMPARE( r->symbol()->fillColor(), QColor( 1, 2, 3 ) );
      QCOMPARE( r->symbol()->lineWidth(), 0.8 );
      QCOMPARE( r->symbol()->label(), QStringLiteral( "all" ) );
      QCOMPARE( r->symbol()->rotationClassificationField(), pointGroups ? 0 : -1 );
      QCOMPARE( r->needsAttributes(), pointGroups );

      // a new page shows the layer's symbol
      SkrSingleSymbolDialog again( layer.get() );
      QCOMPARE( child<SkrColorButton>( &again, "btnFillColor" )->color(), QColor( 1, 2, 3 ) );
      QCOMPARE( child<QLineEdit>( &again, "mLabelEdit" )->text(), QStringLiteral( "all" ) );
    }

    void singleSymbolMergingAndTexture()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "kind:string" ), QList<QVariantList>() ) );
      // With true as the second argument the label cannot be edited, even before a symbol is set.
      SkrSingleSymbolDialog page( layer.get(), true );
      QVERIFY( !child<QLineEdit>( &page, "mLabelEdit" )->isEnabled() );
      QDoubleSpinBox *width = child<QDoubleSpinBox>( &page, "outlinewidthspinbox" );
      QComboBox *fill = child<QComboBox>( &page, "cboFillStyle" );
      QToolButton *texture = child<QToolButton>( &page, "toolSelectTexture" );

      SkrSymbol textured( Skerry::Polygon, QString(), QString(), QStringLiteral( "t" ) );
      textured.setCustomTexture( QStringLiteral( "/textures/a.png" ) );
      textured.setFillStyle( Qt::TexturePattern );
      textured.setLineWidth( 0.25 );
      SkrSymbol plain( Skerry::Polygon, QString(), QString(), QStringLiteral( "p" ) );
      plain.setLineWidth( 0.25 );
      plain.setFillStyle( Qt::SolidPattern );

      // the texture image cannot be read: the style falls back to a plain fill
      QCOMPARE( textured.brush().style(), Qt::SolidPattern );
      // An image brush set directly supplies the texture that the path could not, so the symbol
      // now really has the texture style that the merging below starts from.
      textured.setBrush( QBrush( QImage( 2, 2, QImage::Format_RGB32 ) ) );
      QCOMPARE( textured.brush().style(), Qt::TexturePattern );

      page.set( &textured );
      QCOMPARE( fill->currentData().toString(), QStringLiteral( "TexturePattern" ) );
      QVERIFY( texture->isEnabled() );
      // set() shows the first symbol, and updateSet() compares a further one with what the page
      // shows, disabling the widgets whose values differ. apply() then writes only what is still
      // common: the width is changed, while the label and the fill of the plain symbol are kept.
      page.updateSet( &plain );
      // equal widths stay editable; different labels and fills are left alone
      QVERIFY( width->isEnabled() );
      QVERIFY( !child<QLineEdit>( &page, "mLabelEdit" )->isEnabled() );
      QVERIFY( !fill->isEnabled() );
      width->setValue( 1.25 );
      page.apply( &plain );
      QCOMPARE( plain.lineWidth(), 1.25 );
      QCOMPARE( plain.label(), QStringLiteral( "p" ) );
      // the first symbol's texture does not spread into a symbol filled otherwise
      QVERIFY( plain.customTexture().isEmpty() );
      QCOMPARE( plain.brush().style(), Qt::SolidPattern );

      // with the texture style on the page, its image is written
      page.set( &plain );
      fill->setCurrentIndex( fill->findData( QStringLiteral( "TexturePattern" ) ) );
      QVERIFY( texture->isEnabled() );
      fill->setCurrentIndex( fill->findData( QStringLiteral( "Dense4Pattern" ) ) );
      QVERIFY( !texture->isEnabled() );

      // widths compare as the box holds them (two decimals)
      SkrSymbol w255a( Skerry::Polygon ), w255b( Skerry::Polygon );
      // A box with two decimals cannot hold 0.255, so after set() it shows a rounded width. The
      // second symbol's 0.255 is compared with that number and counts as different, although both
      // symbols have the same width.
      w255a.setLineWidth( 0.255 );
      w255b.setLineWidth( 0.255 );
      page.set( &w255a );
      page.updateSet( &w255b );
      QVERIFY( !width->isEnabled() );

      page.unset();
      QVERIFY( !fill->isEnabled() );
    }

    // The symbol panel of the unique value and graduated pages takes the height the page
    // has, as the layer's properties show them: its rows whole, nothing left to scroll to.
    void embeddedSymbolPanelShowsWhole_data()
    {
      QTest::addColumn<QString>( "geometry" );
      QTest::addColumn<bool>( "graduated" );
      // Three geometries on two pages make six rows; the page and geometry in the row name tell
      // which layout failed.
      for ( const char *geometry : { "Polygon", "LineString", "Point" } )
      {
        QTest::newRow( qPrintable( QStringLiteral( "unique value, %1" ).arg( geometry ) ) ) << geometry << false;
        QTest::newRow( qPrintable( QStringLiteral( "graduated, %1" ).arg( geometry ) ) ) << geometry << true;
      }
    }

    void embeddedSymbolPanelShowsWhole()
    {
      QFETCH( QString, geometry );
      QFETCH( bool, graduated );
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( geometry, QStringLiteral( "id:integer&kind:string" ), { { 1, "a" }, { 2, "b" } } ) );
      std::unique_ptr<QWidget> page;
      if ( graduated )
        page.reset( new SkrGraduatedSymbolDialog( layer.get() ) );
      else
        page.reset( new SkrUniqueValueDialog( layer.get() ) );
      // the room the page has in the layer's properties at their first size
      page->resize( 680, 420 );
      // The layout gives the widgets their final sizes only once the window is shown, so
      // everything is measured after it has been exposed.
      page->show();
      QVERIFY( QTest::qWaitForWindowExposed( page.get() ) );
      // The search goes through the embedded symbol page first, so that it finds the scroll area
      // of that page and not another one of the outer page.
      QScrollArea *area = page->findChild<SkrSingleSymbolDialog *>()->findChild<QScrollArea *>();
      QVERIFY( area && area->widget() );
      // what lies below the panel: the check box of the unique value page, else the page's margin
      QWidget *below = page->findChild<QCheckBox *>( QStringLiteral( "mCommonPropertyLock" ) );
      const int belowTop = below ? below->mapTo( page.get(), QPoint( 0, 0 ) ).y() : page->height();
      // Both edges are converted to the page's coordinates before they are subtracted, as the
      // widgets have different parents. Where there is no check box, the page's height is the
      // lower edge, and the limit of 12 pixels below leaves room for its margin.
      const int gap = belowTop - area->mapTo( page.get(), QPoint( 0, area->height() ) ).y();
      const QString sizes = QStringLiteral( "page %1, panel %2 of %3, %4 pixels below" )
                            .arg( page->height() ).arg( area->viewport()->height() ).arg( area->widget()->minimumSizeHint().height() ).arg( gap );
      // the panel takes the page's height: nothing empty below it
      QVERIFY2( gap <= 12, qPrintable( sizes ) );
      QVERIFY2( area->viewport()->width() >= area->widget()->minimumSizeHint().width(), qPrintable( sizes ) );
      // the symbols of lines and polygons show whole (a point's marker list scrolls)
      if ( geometry != QLatin1String( "Point" ) )
      {
        QVERIFY2( area->viewport()->height() >= area->widget()->minimumSizeHint().height(), qPrintable( sizes ) );
        QVERIFY2( !area->verticalScrollBar()->isVisible(), qPrintable( sizes ) );
      }
    }

    // An ignored Escape can go on to the window around the page, for example to close it, while
    // Return stops at the page. Key events start out accepted, so isAccepted() is false only
    // because the page ignored the key. The pages have no parent here, so no other widget can
    // change the flag.
    void pagesPassEscapeOn()
    {
      std::unique_ptr<SkrVectorLayer> layer( numbersLayer( QList<double>() << 1 ) );
      std::vector<std::unique_ptr<QWidget>> pages;
      pages.emplace_back( new SkrSingleSymbolDialog( layer.get() ) );
      pages.emplace_back( new SkrUniqueValueDialog( layer.get() ) );
      pages.emplace_back( new SkrGraduatedSymbolDialog( layer.get() ) );
      pages.emplace_back( new SkrContinuousColorDialog( layer.get() ) );
      for ( const auto &page : pages )
      {
        QKeyEvent escape( QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier );
        QApplication::sendEvent( page.get(), &escape );
        QVERIFY( !escape.isAccepted() );
        QKeyEvent other( QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier );
        QApplication::sendEvent( page.get(), &other );
        QVERIFY( other.isAccepted() );
      }
    }

    void legendShowsClassicRows()
    {
      SkrMapCanvas canvas( nullptr, "theMapCanvas" );
      SkrLegend legend( &canvas, nullptr, "theMapLegend" );
      // Not held in a unique_ptr, because the layer goes to the registry below. The canvas is
      // declared before the legend, which uses it, and so outlives it.
      SkrVectorLayer *layer = memoryLayer( QStringLiteral( "Polygon" ), QStringLiteral( "kind:string&value:double" ),
                                           QList<QVariantList>() << ( QVariantList() << QStringLiteral( "a" ) << 1.0 )
                                           << ( QVariantList() << QStringLiteral( "a" ) << 2.0 ) << ( QVariantList() << QStringLiteral( "b" ) << 3.0 ) );
      SkrUniqueValueRenderer *r = new SkrUniqueValueRenderer( Skerry::Polygon );
      r->setClassificationField( 0 );
      // Equal lower and upper values are shown once, followed by the label: "a first". The second
      // symbol has different bounds and no label, which gives "b - z".
      r->insertValue( QStringLiteral( "a" ), new SkrSymbol( Skerry::Polygon, QStringLiteral( "a" ), QStringLiteral( "a" ), QStringLiteral( "first" ) ) );
      r->insertValue( QStringLiteral( "b" ), new SkrSymbol( Skerry::Polygon, QStringLiteral( "b" ), QStringLiteral( "z" ) ) );
      layer->setRenderer( r );
      layer->setUsingRendererV2( false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      SkrLegendLayer *node = legend.legendLayerForLayer( layer );
      QVERIFY( node );
      legend.refreshLayerSymbology( layer->id() );
      QCOMPARE( node->childCount(), 2 );
      QCOMPARE( node->child( 0 )->text( 0 ), QStringLiteral( "a first" ) );
      QCOMPARE( node->child( 1 )->text( 0 ), QStringLiteral( "b - z" ) );
      QVERIFY( !node->child( 0 )->icon( 0 ).isNull() );

      node->setShowFeatureCount( true );
      // Turning the count on updates the rows at once, without a call to refreshLayerSymbology().
      // The value "a" occurs in two features and "b" in one.
      QCOMPARE( node->child( 0 )->text( 0 ), QStringLiteral( "a first [2]" ) );
      QCOMPARE( node->child( 1 )->text( 0 ), QStringLiteral( "b - z [1]" ) );

      // the classifier header rows, when asked for
      QSettings().setValue( QStringLiteral( "/skerry/showLegendClassifiers" ), true );
      node->setShowFeatureCount( false );
      QCOMPARE( node->childCount(), 3 );
      QCOMPARE( node->child( 0 )->text( 0 ), QStringLiteral( "kind" ) );

      // back to the new symbology: its rows
      layer->setUsingRendererV2( true );
      legend.refreshLayerSymbology( layer->id() );
      QCOMPARE( node->childCount(), 1 );
      // Removes the layer while the legend and the canvas still exist, so that neither is left
      // with it when they are destroyed at the end of the test.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Applying the page has to turn the layer over to the new symbology, not just prepare a
    // renderer. The layer is therefore first set to classic rendering explicitly; otherwise the
    // check on isUsingRendererV2() could pass without the page having done anything.
    void newSymbologyPageSwitchesAClassicLayer()
    {
      std::unique_ptr<SkrVectorLayer> layer( numbersLayer( QList<double>() << 1 << 2 ) );
      layer->setRenderer( new SkrSingleSymbolRenderer( Skerry::Polygon ) );
      layer->setUsingRendererV2( false );
      SkrRendererV2PropertiesDialog page( layer.get(), SkrStyleV2::defaultStyle(), true );
      page.apply();
      QVERIFY( layer->isUsingRendererV2() );
      QVERIFY( layer->rendererV2() );
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class. It holds the meta-object through which Qt Test finds the private slots to
// run.
SKERRY_TEST_MAIN( TestSkrClassicSymbologyDialogs )
#include "testskrclassicsymbologydialogs.moc"
