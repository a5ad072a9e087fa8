/*
 * Exercises dialogs without showing them: each test builds a small layer, constructs the dialog,
 * finds child widgets by object name, sets them, calls accept() directly and reads the result
 * through the dialog's getters. Layers come from an in-memory provider built from a field string,
 * or from test data copied into one temporary directory shared by the whole run. Tests whose
 * dialog picks from loaded layers put them in the global registry before constructing the dialog,
 * and the registry is emptied after each test. Renaming a widget breaks these tests at run time,
 * because findChild then returns null.
 */
#include "skrtestutils.h"

#include "skraddattrdialog.h"
#include "skraddjoindialog.h"
#include "skrattributetypedialog.h"
#include "skrattributetypeloaddialog.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrmaplayerregistry.h"
#include "skrrasterlayer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

// The edit widget dialog (range scan, value map table, value maps from files and layers)
// and the add-attribute and add-join dialogs.
class TestSkrAttributeTypeDialog : public QObject
{
    Q_OBJECT

  private:
    // Shared by all tests and deleted with its contents when the test object is destroyed, so
    // files from one test are still there for the next.
    QTemporaryDir mDir;

    // The fields string is appended to the provider URI, as in "field=i:integer&field=r:double",
    // and each row maps a field's position in that string to its value. The caller gets a raw
    // pointer and either wraps it in a unique_ptr or hands it to the registry.
    static SkrVectorLayer *memoryLayer( const QString &fields, const QList<SkrAttributeMap> &rows, const QString &name = QStringLiteral( "m" ) )
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "None?" ) + fields, name, QStringLiteral( "memory" ), false );
      SkrFeatureList list;
      for ( const SkrAttributeMap &row : rows )
      {
        SkrFeature f;
        f.setAttributeMap( row );
        list << f;
      }
      // Rows go straight to the provider, so no edit session has to be opened or committed before
      // a dialog reads them.
      if ( !list.isEmpty() )
        layer->dataProvider()->addFeatures( list );
      return layer;
    }

    // Returns an empty path if the file cannot be opened. The local QFile closes on return, so the
    // content is flushed before the caller reads the path.
    QString writeFile( const QString &name, const QByteArray &content )
    {
      const QString path = mDir.filePath( name );
      QFile f( path );
      if ( !f.open( QIODevice::WriteOnly ) )
        return QString();
      f.write( content );
      return path;
    }

    static QMap<QString, QString> tableRows( QTableWidget *table )
    {
      QMap<QString, QString> rows;
      for ( int r = 0; r < table->rowCount(); ++r )
      {
        const QTableWidgetItem *v = table->item( r, 0 );
        const QTableWidgetItem *d = table->item( r, 1 );
        rows.insert( v ? v->text() : QString(), d ? d->text() : QString() );
      }
      return rows;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
    }

    // QtTest runs this after each test function, also after a failed one. The layer counts
    // expected in the combo boxes hold only if the registry starts empty.
    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // the range page scans the field: negative minima, nulls skipped, text fields refused
    void rangeScan()
    {
      // Integer and real fields each have one null, in different rows. Field 0 holds 3, null and
      // -7, giving -7 to 3; a null counted as 0 would not show there, but in field 1 (0.5,
      // 1234567, null) it would pull the minimum down to 0.
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "field=i:integer&field=r:double&field=s:string" ),
      {
        { { 0, 3 }, { 1, 0.5 }, { 2, QStringLiteral( "a" ) } },
        { { 0, QVariant( QVariant::Int ) }, { 1, 1234567.0 }, { 2, QStringLiteral( "b" ) } },
        { { 0, -7 }, { 1, QVariant( QVariant::Double ) }, { 2, QStringLiteral( "c" ) } },
      } ) );
      // A styles value of -1 means the number of range styles is not checked, as for the text
      // field where the range is unusable.
      struct Case { int field; QString text; int styles; };
      // The real maximum 1234567 is expected with six significant digits, hence 1.23457e+06.
      const QList<Case> cases
      {
        { 0, QStringLiteral( "Current minimum for this value is -7 and current maximum is 3." ), 3 },
        { 1, QStringLiteral( "Current minimum for this value is 0.5 and current maximum is 1.23457e+06." ), 2 },
        { 2, QStringLiteral( "Attribute has no integer or real type, therefore range is not usable." ), -1 },
      };
      for ( const Case &c : cases )
      {
        SkrAttributeTypeDialog dlg( layer.get() );
        dlg.prepareForField( c.field, SkrVectorLayer::LineEdit );
        QCOMPARE( dlg.findChild<QLabel *>( QStringLiteral( "valuesLabel" ) )->text(), c.text );
        if ( c.styles >= 0 )
          QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "rangeWidget" ) )->count(), c.styles );
      }

      // a negative minimum survives the dialog
      SkrAttributeTypeDialog dlg( layer.get() );
      // The settings are handed over before prepareForField(). Both limits differ from the scanned
      // -7 and 3, so getting -20 and 5 back shows that given settings win over the scan.
      dlg.setRangeSettings( SkrVectorLayer::RangeData( -20, 5, 1 ) );
      dlg.prepareForField( 0, SkrVectorLayer::DialRange );
      // The integer field offers three styles, and the dial is the last of them.
      QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "rangeWidget" ) )->currentIndex(), 2 );
      dlg.accept();
      QCOMPARE( dlg.chosenEditType(), SkrVectorLayer::DialRange );
      QCOMPARE( dlg.rangeSettings().mMin.toInt(), -20 );
      QCOMPARE( dlg.rangeSettings().mMax.toInt(), 5 );

      // a dial handed in for a real field (which offers no dial) still gives a range type
      SkrAttributeTypeDialog real( layer.get() );
      // The real field offers only two styles, so the dial cannot be selected; the expected
      // fallback is EditRange, with the given minimum -1.5 kept.
      real.setRangeSettings( SkrVectorLayer::RangeData( -1.5, 2.5, 0.5 ) );
      real.prepareForField( 1, SkrVectorLayer::DialRange );
      real.accept();
      QCOMPARE( real.chosenEditType(), SkrVectorLayer::EditRange );
      QCOMPARE( real.rangeSettings().mMin.toDouble(), -1.5 );
    }

    // the value map table: opened ordered by description with an empty last row; OK gives the map back
    void valueMapTable()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "field=i:integer" ), {} ) );
      SkrAttributeTypeDialog dlg( layer.get() );
      // This map runs from description to stored value, while the table shows the value in column
      // 0 and the description in column 1. "blue" therefore comes first although its value 2 is
      // the larger.
      QMap<QString, QVariant> map { { QStringLiteral( "red" ), 1 }, { QStringLiteral( "blue" ), 2 } };
      dlg.setValueMapEntries( map );
      dlg.prepareForField( 0, SkrVectorLayer::ValueMap );
      QTableWidget *table = dlg.findChild<QTableWidget *>( QStringLiteral( "tableWidget" ) );
      QCOMPARE( table->rowCount(), 3 );
      QCOMPARE( table->item( 0, 1 )->text(), QStringLiteral( "blue" ) );
      QCOMPARE( table->item( 1, 1 )->text(), QStringLiteral( "red" ) );

      // typing a value without description stores the value as its own description
      table->setItem( 2, 0, new QTableWidgetItem( QStringLiteral( "3" ) ) );
      // Filling the empty last row makes the table append another: two entries plus one blank give
      // 3 rows, then 4. The blank row is left out on accept, so the map ends with 3 entries.
      QCOMPARE( table->rowCount(), 4 );
      dlg.accept();
      QCOMPARE( dlg.chosenEditType(), SkrVectorLayer::ValueMap );
      QCOMPARE( dlg.valueMapEntries().size(), 3 );
      QCOMPARE( dlg.valueMapEntries().value( QStringLiteral( "red" ) ).toString(), QStringLiteral( "1" ) );
      QCOMPARE( dlg.valueMapEntries().value( QStringLiteral( "3" ) ).toString(), QStringLiteral( "3" ) );
    }

    // value maps from text files: byte order marks, quotes, both separators, CRLF, bad lines
    void valueMapFromFile_data()
    {
      QTest::addColumn<QByteArray>( "content" );
      QTest::addColumn<QVariantMap>( "expected" );

      // The first line is dropped as a header. A separator inside quotes belongs to the text, so
      // 'Lac; bleu' stays whole, and spaces around the separator are trimmed. The last line uses a
      // comma where the others use a semicolon.
      QTest::newRow( "utf-8 bom, quotes, crlf" )
          << QByteArray( "\xEF\xBB\xBF" "value;description\r\n\"1\";\"Forêt\"\r\n'2' ; 'Lac; bleu'\r\n3,\"a, b\"\r\n" )
          << QVariantMap { { "1", "Forêt" }, { "2", "Lac; bleu" }, { "3", "a, b" } };
      // The text is 8 UTF-16 units, hence 2 * 8 bytes. utf16() gives host byte order, so the
      // little-endian mark FF FE matches on little-endian machines only.
      QTest::newRow( "utf-16 bom" )
          << ( QByteArray( "\xFF\xFE" ) + QByteArray( reinterpret_cast<const char *>( QStringLiteral( "h\n1;Ærø\n" ).utf16() ), 2 * 8 ) )
          << QVariantMap { { "1", "Ærø" } };
      QTest::newRow( "no bom, utf-8" ) << QByteArray( "h\n1;Zürich\n" ) << QVariantMap { { "1", "Zürich" } };
      QTest::newRow( "null and empty keys skipped" )
          << QByteArray( "h\n;nothing\n\"\";quoted nothing\n1;one\n" ) << QVariantMap { { "1", "one" } };
      QTest::newRow( "no separator, later wins" )
          << QByteArray( "h\njust text\n1;one\n1;uno\n" ) << QVariantMap { { "1", "uno" } };
      // The single line looks like a valid pair but is taken as the header. The read still counts
      // as a success and gives an empty map.
      QTest::newRow( "header only" ) << QByteArray( "1;one\n" ) << QVariantMap();
      QTest::newRow( "empty" ) << QByteArray() << QVariantMap();
    }

    void valueMapFromFile()
    {
      QFETCH( QByteArray, content );
      QFETCH( QVariantMap, expected );
      // Each data row reuses the same file name; opening with WriteOnly truncates what the
      // previous row wrote.
      const QString path = writeFile( QStringLiteral( "map.csv" ), content );
      QMap<QString, QVariant> map;
      QString error;
      QVERIFY( SkrAttributeTypeDialog::readValueMapFile( path, map, error ) );
      // The loop below looks only at expected keys, so the size check is what catches surplus
      // entries.
      QCOMPARE( map.size(), expected.size() );
      for ( auto it = expected.constBegin(); it != expected.constEnd(); ++it )
        QCOMPARE( map.value( it.key() ).toString(), it.value().toString() );
    }

    // A failed read must return false and set an error text; what happens to entries already in
    // the map is left open here.
    void valueMapFileMissing()
    {
      QMap<QString, QVariant> map { { QStringLiteral( "kept?" ), 1 } };
      QString error;
      QVERIFY( !SkrAttributeTypeDialog::readValueMapFile( mDir.filePath( QStringLiteral( "none.csv" ) ), map, error ) );
      QVERIFY( !error.isEmpty() );
    }

    // values from two fields of a loaded layer; the preview holds at most nine pairs
    void valueMapFromLayer()
    {
      QList<SkrAttributeMap> rows;
      // Twelve usable rows, zero-padded from code00 to code11. The three rows added after them
      // have a null code, an empty code and a null label, and none of these may reach the map.
      for ( int i = 0; i < 12; ++i )
        rows << SkrAttributeMap { { 0, QStringLiteral( "code%1" ).arg( i, 2, 10, QLatin1Char( '0' ) ) }, { 1, QStringLiteral( "name %1" ).arg( i ) } };
      rows << SkrAttributeMap { { 0, QVariant( QVariant::String ) }, { 1, QStringLiteral( "no code" ) } };
      rows << SkrAttributeMap { { 0, QString() }, { 1, QStringLiteral( "empty code" ) } };
      rows << SkrAttributeMap { { 0, QStringLiteral( "code99" ) }, { 1, QVariant( QVariant::String ) } };
      SkrVectorLayer *source = memoryLayer( QStringLiteral( "field=code:string&field=label:string" ), rows, QStringLiteral( "codes" ) );
      // Registered before the dialog is built, because the layer box is expected to be filled
      // right after construction.
      SkrMapLayerRegistry::instance()->addMapLayer( source );

      SkrAttributeTypeLoadDialog dlg( nullptr );
      QComboBox *layerBox = dlg.findChild<QComboBox *>( QStringLiteral( "layerComboBox" ) );
      QComboBox *keyBox = dlg.findChild<QComboBox *>( QStringLiteral( "keyComboBox" ) );
      QComboBox *valueBox = dlg.findChild<QComboBox *>( QStringLiteral( "valueComboBox" ) );
      QCOMPARE( layerBox->count(), 1 );
      // The boxes work crosswise: the field in the key box supplies the map's values, and the
      // field in the value box supplies its keys. With label and code chosen here, the result is
      // code03 -> name 3.
      keyBox->setCurrentIndex( keyBox->findText( QStringLiteral( "label" ) ) );
      valueBox->setCurrentIndex( valueBox->findText( QStringLiteral( "code" ) ) );
      QTableWidget *preview = dlg.findChild<QTableWidget *>( QStringLiteral( "previewTableWidget" ) );
      // The limit of 10 leaves room for one row beyond the nine pairs.
      QVERIFY( preview->rowCount() <= 10 );
      QVERIFY( preview->rowCount() >= 2 );

      dlg.accept();
      const QMap<QString, QVariant> &map = dlg.loadedValueMap();
      // Twelve entries are more than the preview can hold, so accept() has to read the layer
      // itself and not the preview table.
      QCOMPARE( map.size(), 12 );
      QCOMPARE( map.value( QStringLiteral( "code03" ) ).toString(), QStringLiteral( "name 3" ) );
      // A null and an empty QString compare equal, so this one check covers both rows without a
      // code.
      QVERIFY( !map.contains( QString() ) );
      QVERIFY( !map.contains( QStringLiteral( "code99" ) ) );
    }

    // the add-attribute dialog: the provider's types and their limits, the reserved shapefile name
    void addAttribute()
    {
      std::unique_ptr<SkrVectorLayer> layer( memoryLayer( QStringLiteral( "field=a:integer" ), {} ) );
      SkrAddAttrDialog dlg( layer.get() );
      QComboBox *types = dlg.findChild<QComboBox *>( QStringLiteral( "mTypeBox" ) );
      QSpinBox *length = dlg.findChild<QSpinBox *>( QStringLiteral( "mLength" ) );
      QSpinBox *prec = dlg.findChild<QSpinBox *>( QStringLiteral( "mPrec" ) );
      QCOMPARE( types->count(), layer->dataProvider()->nativeTypes().size() );

      dlg.findChild<QLineEdit *>( QStringLiteral( "mNameEdit" ) )->setText( QStringLiteral( "ratio" ) );
      // The provider's type name is stored under Qt::UserRole + 1, so the lookup does not depend
      // on the displayed label or the order of the types.
      types->setCurrentIndex( types->findData( QStringLiteral( "double" ), Qt::UserRole + 1 ) );
      // isHidden() is used because the dialog is never shown: isVisible() would be false for every
      // widget, while isHidden() reports only an explicit hide.
      QVERIFY( !prec->isHidden() );
      length->setValue( 12 );
      prec->setValue( 5 );
      SkrField field = dlg.field();
      QCOMPARE( field.name(), QStringLiteral( "ratio" ) );
      QCOMPARE( field.type(), QVariant::Double );
      QCOMPARE( field.typeName(), QStringLiteral( "double" ) );
      QCOMPARE( field.length(), 12 );
      QCOMPARE( field.precision(), 5 );

      // a type without precision: lowered to 0 and hidden; a type without length hides the width
      types->setCurrentIndex( types->findData( QStringLiteral( "integer" ), Qt::UserRole + 1 ) );
      QCOMPARE( prec->value(), 0 );
      QVERIFY( prec->isHidden() );
      types->setCurrentIndex( types->findData( QStringLiteral( "date" ), Qt::UserRole + 1 ) );
      QVERIFY( length->isHidden() );
      QCOMPARE( dlg.field().type(), QVariant::Date );

      // "shape" is refused on shapefiles only
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() );
      std::unique_ptr<SkrVectorLayer> shapes( new SkrVectorLayer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ), false ) );
      QVERIFY( shapes->isValid() );
      // The same name goes to both layers. It is typed as "Shape", so the refusal must ignore
      // case, and the memory layer must accept it.
      for ( SkrVectorLayer *l : { shapes.get(), layer.get() } )
      {
        SkrAddAttrDialog named( l );
        named.findChild<QLineEdit *>( QStringLiteral( "mNameEdit" ) )->setText( QStringLiteral( "Shape" ) );
        // Has to exist before accept() is called, since a refusal is expected to open one modal
        // box, which would otherwise block the test.
        SkrModalCloser closer;
        named.accept();
        const bool refused = l == shapes.get();
        QCOMPARE( closer.count(), refused ? 1 : 0 );
        // A QDialog's result starts as Rejected, so this value after accept() means the dialog did
        // not let itself be accepted.
        QCOMPARE( named.result(), refused ? int( QDialog::Rejected ) : int( QDialog::Accepted ) );
      }
    }

    // join candidates: other vector layers whose provider filters; index option by capability
    void addJoinCandidates()
    {
      // The target is registered as well, so the dialog has to leave it out of its own list of
      // candidates.
      SkrVectorLayer *target = memoryLayer( QStringLiteral( "field=code:string&field=n:integer" ), {}, QStringLiteral( "target" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( target );

      // alone (a raster beside it): nothing to join, the target's fields are there
      const QString tif = SkrTestUtils::copyTestData( QStringLiteral( "elev.tif" ), mDir.path() );
      SkrMapLayerRegistry::instance()->addMapLayer( new SkrRasterLayer( tif, QStringLiteral( "elev" ) ) );
      // A vector layer other than the target, yet still no candidate, which shows that the
      // provider's capability decides and not just the layer type.
      SkrMapLayerRegistry::instance()->addMapLayer( memoryLayer( QStringLiteral( "field=x:integer" ), {}, QStringLiteral( "other memory" ) ) );
      {
        SkrAddJoinDialog dlg( target );
        QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "mJoinLayerComboBox" ) )->count(), 0 );
        QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "mJoinFieldComboBox" ) )->count(), 0 );
        QCOMPARE( dlg.findChild<QComboBox *>( QStringLiteral( "mTargetFieldComboBox" ) )->count(), 2 );
        QCOMPARE( dlg.selectedJoinLayerId(), QString() );
        // With no candidate the index is 0, the same as for a real first field. Only the empty
        // layer id tells that nothing can be joined.
        QCOMPARE( dlg.selectedJoinFieldIndex(), 0 );
        QVERIFY( dlg.cacheJoinLayerChecked() );
        QVERIFY( !dlg.createJoinIndexChecked() );
      }

      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() );
      SkrVectorLayer *join = new SkrVectorLayer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ), false );
      QVERIFY( join->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayer( join );
      // A new dialog is built after the shapefile layer is registered. Of the four layers now
      // loaded, only that one may be listed.
      SkrAddJoinDialog dlg( target );
      QComboBox *layers = dlg.findChild<QComboBox *>( QStringLiteral( "mJoinLayerComboBox" ) );
      QCOMPARE( layers->count(), 1 );
      QCOMPARE( dlg.selectedJoinLayerId(), join->id() );
      QComboBox *fields = dlg.findChild<QComboBox *>( QStringLiteral( "mJoinFieldComboBox" ) );
      QCOMPARE( fields->count(), join->pendingFields().size() );
      fields->setCurrentIndex( 2 );
      // The field index is carried in the item data, so the dialog must return that and not simply
      // the row in the box.
      QCOMPARE( dlg.selectedJoinFieldIndex(), fields->itemData( 2 ).toInt() );
      // The expected state is read from the provider's capability flags, so the check holds
      // whether or not it can create an index.
      const bool canIndex = join->dataProvider()->capabilities() & SkrVectorDataProvider::CreateAttributeIndex;
      QCOMPARE( dlg.findChild<QCheckBox *>( QStringLiteral( "mCreateIndexCheckBox" ) )->isEnabled(), canIndex );
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below,
// after the full class definition.
SKERRY_TEST_MAIN( TestSkrAttributeTypeDialog )
#include "testskrattributetypedialog.moc"
