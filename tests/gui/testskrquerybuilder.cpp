/*
 * Runs the query builder dialog on a GeoPackage of five points, written once before the tests, and
 * on a memory layer of two. Each GeoPackage test opens a layer of its own with the same starting
 * filter, calls the dialog's methods directly, and then compares the layer's subset string and
 * feature count with what should be left. A message box would block the test, so a SkrModalCloser
 * is created before the calls that put one up, and can be asked afterwards what it closed.
 */
#include "skrtestutils.h"

#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrquerybuilder.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QMessageBox>
#include <QTemporaryDir>

#include <memory>

// The query builder on a GeoPackage layer (OGR filters it) and on a memory layer (cannot be filtered).
class TestSkrQueryBuilder : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    QString mPath;
    // a filter the layer has when the builder opens: every test must leave it in place
    const QString mOriginal = QStringLiteral( "\"pop\" > 0" );

    // The caller owns the layer. The result of setSubsetString() is dropped here, so
    // initTestCase() compares the subset string once for all tests.
    std::unique_ptr<SkrVectorLayer> ogrLayer()
    {
      std::unique_ptr<SkrVectorLayer> layer( new SkrVectorLayer( mPath, QStringLiteral( "places" ), QStringLiteral( "ogr" ), false ) );
      if ( layer->isValid() )
        layer->setSubsetString( mOriginal );
      return layer;
    }

    // The caller says what subset and count it expects, so this also serves acceptApplies(), where
    // the filter does change. A failed QCOMPARE returns from this helper only: the test is marked
    // as failed, but its next lines still run.
    static void checkUnchanged( SkrVectorLayer *layer, const QString &subset, long count )
    {
      QCOMPARE( layer->subsetString(), subset );
      QCOMPARE( layer->featureCount(), count );
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      mPath = mDir.filePath( QStringLiteral( "places.gpkg" ) );
      QString error;
      // OGR: wkbPoint 1, OFTString 4, OFTInteger 0
      QVERIFY2( SkrTestUtils::writeVector( mPath, QStringLiteral( "GPKG" ), QStringLiteral( "places" ), 1, 4326,
                                           QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { "name", 4 } << SkrTestUtils::FieldDef { "pop", 0 },
                                           QStringList() << "POINT(10 60)" << "POINT(5 60)" << "POINT(18 59)" << "POINT(0 0)" << "POINT(1 1)",
                                           QList<QVariantList>() << ( QVariantList() << "Oslo" << 700000 ) << ( QVariantList() << "Bergen" << 285000 )
                                           << ( QVariantList() << "Stockholm" << 975000 ) << ( QVariantList() << "O'Nowhere" << 0 )
                                           << ( QVariantList() << "Bodø" << 52000 ),
                                           &error ),
                qPrintable( error ) );
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      QVERIFY( layer->isValid() );
      QCOMPARE( layer->subsetString(), mOriginal );
      // Five points are written, but O'Nowhere has pop 0 and fails "pop" > 0, so four are left. If
      // this check fails, Qt Test runs none of the tests below.
      QCOMPARE( layer->featureCount(), 4L );
    }

    void testButton_data()
    {
      QTest::addColumn<QString>( "sql" );
      // The -1 is also what countMatching() returns for an expression it cannot run, so
      // testButton() compares it directly with this column.
      QTest::addColumn<int>( "count" ); // -1: refused

      QTest::newRow( "comparison" ) << "\"pop\" > 500000" << 2;
      QTest::newRow( "text" ) << "name = 'Oslo'" << 1;
      QTest::newRow( "like" ) << "name LIKE 'B%'" << 2;
      QTest::newRow( "quote in value" ) << "name = 'O''Nowhere'" << 1;
      // No match is a success with 0 rows, not a refusal.
      QTest::newRow( "nothing" ) << "pop < 0" << 0;
      // All five, O'Nowhere included: the typed expression replaces the filter already set.
      // Combined with it, the count would be 4.
      QTest::newRow( "empty: all" ) << "" << 5;
      QTest::newRow( "unknown field" ) << "population > 5" << -1;
      QTest::newRow( "incomplete" ) << "pop >" << -1;
      QTest::newRow( "unbalanced quote" ) << "name = 'Oslo" << -1;
    }

    void testButton()
    {
      QFETCH( QString, sql );
      QFETCH( int, count );

      // Declared before the builder, which is given a plain pointer to it, and so destroyed after
      // it.
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      SkrQueryBuilder builder( layer.get() );
      QCOMPARE( builder.sql(), mOriginal );
      builder.setSql( sql );

      SkrModalCloser closer( QMessageBox::Ok );
      builder.test();
      QCOMPARE( closer.count(), 1 );
      if ( count >= 0 )
      {
        QCOMPARE( closer.titles().at( 0 ), QStringLiteral( "Query Result" ) );
        QVERIFY2( closer.texts().at( 0 ).contains( QStringLiteral( "returned %1 row" ).arg( count ) ), qPrintable( closer.texts().at( 0 ) ) );
      }
      else
      {
        QCOMPARE( closer.titles().at( 0 ), QStringLiteral( "Query Failed" ) );
        QVERIFY( closer.texts().at( 0 ).contains( QLatin1String( "error" ) ) );
      }
      // a test never changes the layer
      checkUnchanged( layer.get(), mOriginal, 4 );
      QCOMPARE( builder.countMatching( sql ), long( count ) );
      checkUnchanged( layer.get(), mOriginal, 4 );
    }

    void acceptApplies()
    {
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      SkrQueryBuilder builder( layer.get() );
      builder.setSql( QStringLiteral( "name LIKE 'B%'" ) );
      builder.accept();
      QCOMPARE( builder.result(), int( QDialog::Accepted ) );
      // Bergen and Bodø match, which gives the count of 2.
      checkUnchanged( layer.get(), QStringLiteral( "name LIKE 'B%'" ), 2 );
    }

    void acceptRefusedKeepsFilter()
    {
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      SkrQueryBuilder builder( layer.get() );
      builder.setSql( QStringLiteral( "population > 5" ) );
      SkrModalCloser closer( QMessageBox::Ok );
      builder.accept();
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().at( 0 ), QStringLiteral( "Query Failed" ) );
      // the dialog stays open with the expression, the layer keeps its filter
      QVERIFY( builder.result() != QDialog::Accepted );
      QCOMPARE( builder.sql(), QStringLiteral( "population > 5" ) );
      checkUnchanged( layer.get(), mOriginal, 4 );
    }

    void cancelRestores()
    {
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      SkrQueryBuilder builder( layer.get() );
      builder.setSql( QStringLiteral( "name = 'Oslo'" ) );
      {
        SkrModalCloser closer( QMessageBox::Ok );
        builder.test();
      }
      builder.reject();
      checkUnchanged( layer.get(), mOriginal, 4 );

      // also when the layer was changed behind the builder's back while it was open
      SkrQueryBuilder second( layer.get() );
      // The filter to go back to is the one the layer had when second was created, before this
      // change. Only Stockholm passes pop > 900000: had the change stayed, the count would be 1
      // instead of 4.
      QVERIFY( layer->setSubsetString( QStringLiteral( "pop > 900000" ) ) );
      second.reject();
      checkUnchanged( layer.get(), mOriginal, 4 );
    }

    void values()
    {
      std::unique_ptr<SkrVectorLayer> layer = ogrLayer();
      SkrQueryBuilder builder( layer.get() );
      QVERIFY( builder.selectField( QStringLiteral( "name" ) ) );
      // A refused field leaves the earlier selection in place: allValues() below still lists the
      // names.
      QVERIFY( !builder.selectField( QStringLiteral( "nosuchfield" ) ) );
      builder.allValues();
      // the values of the whole layer, not only those the current filter leaves; quoted for the expression
      QCOMPARE( builder.listedValues(), QStringList() << "'Bergen'" << "'Bodø'" << "'O''Nowhere'" << "'Oslo'" << "'Stockholm'" );
      checkUnchanged( layer.get(), mOriginal, 4 );

      QVERIFY( builder.selectField( QStringLiteral( "pop" ) ) );
      builder.sampleValues();
      // Sorted as numbers: as text, 285000 would come before 52000. The 0 belongs to O'Nowhere,
      // which the layer's filter hides.
      QCOMPARE( builder.listedValues(), QStringList() << "0" << "52000" << "285000" << "700000" << "975000" );

      // a listed value makes a working expression
      builder.setSql( QStringLiteral( "pop = " ) + builder.listedValues().at( 2 ) );
      QCOMPARE( builder.countMatching( builder.sql() ), 1L );
      QCOMPARE( SkrQueryBuilder::quotedIdentifier( QStringLiteral( "a\"b" ) ), QStringLiteral( "\"a\"\"b\"" ) );
    }

    void memoryLayerCannotFilter()
    {
      SkrVectorLayer layer( QStringLiteral( "Point?crs=epsg:4326&field=name:string(20)&field=pop:integer" ), QStringLiteral( "mem" ), QStringLiteral( "memory" ), false );
      QVERIFY( layer.isValid() );
      SkrFeatureList features;
      const QStringList names { QStringLiteral( "a" ), QStringLiteral( "b" ) };
      for ( int i = 0; i < names.size(); ++i )
      {
        SkrFeature f;
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(%1 1)" ).arg( i ) ) );
        SkrAttributeMap attributes;
        // The keys are field positions in the order of the layer's URI: 0 is name, 1 is pop. The
        // two features get pop 10 and 20.
        attributes.insert( 0, names.at( i ) );
        attributes.insert( 1, ( i + 1 ) * 10 );
        f.setAttributeMap( attributes );
        features << f;
      }
      QVERIFY( layer.dataProvider()->addFeatures( features ) );
      QCOMPARE( layer.featureCount(), 2L );

      SkrQueryBuilder builder( &layer );
      QVERIFY( builder.selectField( QStringLiteral( "pop" ) ) );
      builder.allValues();
      QCOMPARE( builder.listedValues(), QStringList() << "10" << "20" );

      builder.setSql( QStringLiteral( "pop > 10" ) );
      QString error;
      // The expression itself is sound and would match the feature with 20, so the -1 comes from
      // the layer being unable to filter. The reason is handed back through the second argument.
      QCOMPARE( builder.countMatching( builder.sql(), &error ), -1L );
      QVERIFY( error.contains( QLatin1String( "does not support" ) ) );
      {
        SkrModalCloser closer( QMessageBox::Ok );
        builder.test();
        QCOMPARE( closer.count(), 1 );
        QVERIFY( closer.texts().at( 0 ).contains( QLatin1String( "does not support" ) ) );
      }
      {
        // A new closer in its own block starts counting from 0, so the 1 below is the box of
        // accept() alone.
        SkrModalCloser closer( QMessageBox::Ok );
        builder.accept();
        QCOMPARE( closer.count(), 1 );
      }
      QVERIFY( builder.result() != QDialog::Accepted );
      checkUnchanged( &layer, QString(), 2 );
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it; without
// that the Q_OBJECT functions would be undefined at link time.
SKERRY_TEST_MAIN( TestSkrQueryBuilder )
#include "testskrquerybuilder.moc"
