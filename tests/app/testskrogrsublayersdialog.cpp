/*
 * Qt tests that fill the sublayer dialog from delimited descriptions and read the result back from
 * its tree widget and from selectedSublayerNames(). Most checks go through the widget itself, so
 * they depend on its object name and its column order. The last test uses QSettings to carry the
 * window size from one dialog to the next.
 */
#include "skrtestutils.h"

#include "skrogrsublayersdialog.h"

#include <QSettings>
#include <QTreeWidget>

#include <memory>

// The sublayer list: descriptions split into the four columns, and the names of the chosen rows.
class TestSkrOGRSublayersDialog : public QObject
{
    Q_OBJECT

  private:
    static QTreeWidget *table( SkrOGRSublayersDialog &dlg ) { return dlg.findChild<QTreeWidget *>( QStringLiteral( "layersTable" ) ); }

    // columnCount() is the number of columns this item holds, not the number in the header, so a
    // short row gives a short list. The row must exist, as topLevelItem() returns null beyond the
    // end.
    static QStringList rowTexts( QTreeWidget *tw, int row )
    {
      QStringList texts;
      QTreeWidgetItem *item = tw->topLevelItem( row );
      for ( int c = 0; c < item->columnCount(); ++c )
        texts << item->text( c );
      return texts;
    }

  private slots:
    void headers()
    {
      SkrOGRSublayersDialog dlg;
      const QTreeWidgetItem *h = table( dlg )->headerItem();
      QCOMPARE( QStringList() << h->text( 0 ) << h->text( 1 ) << h->text( 2 ) << h->text( 3 ),
                QStringList() << "Layer ID" << "Layer name" << "Nb of features" << "Geometry type" );
    }

    void fill_data()
    {
      QTest::addColumn<QString>( "description" );
      QTest::addColumn<QString>( "delimiter" );
      QTest::addColumn<QStringList>( "columns" );

      QTest::newRow( "vector" ) << "0:roads:12:Line String" << ":" << QStringList { "0", "roads", "12", "Line String" };
      QTest::newRow( "empty name kept" ) << "1::5:Point" << ":" << QStringList { "1", "", "5", "Point" };
      // Missing parts are not padded: two parts make an item with two columns.
      QTest::newRow( "fewer parts" ) << "2:lakes" << ":" << QStringList { "2", "lakes" };
      // Splitting gives 3, a, b, an empty part, c, 7 and Polygon. The first part and the last two
      // have fixed places, so the four between are joined again as a:b::c.
      QTest::newRow( "name holding the delimiter" ) << "3:a:b::c:7:Polygon" << ":" << QStringList { "3", "a:b::c", "7", "Polygon" };
      QTest::newRow( "raster" ) << "4|band 1|1|Raster" << "|" << QStringList { "4", "band 1", "1", "Raster" };
      QTest::newRow( "other delimiter stays in name" ) << "5|x:y|1|Raster" << "|" << QStringList { "5", "x:y", "1", "Raster" };
      // Only the lower-case x splits. Ignoring case would also cut bX3 and turn the name into Axb
      // with a count of 3.
      QTest::newRow( "case-sensitive delimiter" ) << "6xAxbX3xPoint" << "x" << QStringList { "6", "A", "bX3", "Point" };
    }

    void fill()
    {
      QFETCH( QString, description );
      QFETCH( QString, delimiter );
      QFETCH( QStringList, columns );

      SkrOGRSublayersDialog dlg;
      dlg.fillSublayerTable( QStringList() << description, delimiter );
      QTreeWidget *tw = table( dlg );
      QCOMPARE( tw->topLevelItemCount(), 1 );
      QCOMPARE( rowTexts( tw, 0 ), columns );

      tw->topLevelItem( 0 )->setSelected( true );
      // The name is column 1. For the row with an empty name the result is a list with one empty
      // string, not an empty list.
      QCOMPARE( dlg.selectedSublayerNames(), QStringList() << columns.value( 1 ) );
    }

    void selection()
    {
      SkrOGRSublayersDialog dlg;
      dlg.fillSublayerTable( QStringList(), QStringLiteral( ":" ) );
      QCOMPARE( table( dlg )->topLevelItemCount(), 0 );
      QVERIFY( dlg.selectedSublayerNames().isEmpty() );

      dlg.fillSublayerTable( QStringList { "0:a:1:Point", "1:b:2:Point", "2:c:3:Point", "3:d:4:Point", "4:e:5:Point" },
                             QStringLiteral( ":" ) );
      QTreeWidget *tw = table( dlg );
      QCOMPARE( tw->topLevelItemCount(), 5 );
      QVERIFY( dlg.selectedSublayerNames().isEmpty() );

      // Three rows that are not all neighbours must stay selected together, which needs a
      // multi-selection mode. The names are sorted first, so their order is not part of the check.
      for ( int row : { 1, 3, 4 } )
        tw->topLevelItem( row )->setSelected( true );
      QStringList names = dlg.selectedSublayerNames();
      names.sort();
      QCOMPARE( names, QStringList() << "b" << "d" << "e" );
    }

    void geometryRemembered()
    {
      {
        // The inner scope destroys the dialog. It is never shown or accepted, so the geometry has
        // to be in the settings by the time its destructor is done.
        SkrOGRSublayersDialog dlg;
        dlg.resize( 700, 333 );
      }
      QVERIFY( !QSettings().value( QStringLiteral( "/Windows/OGRSubLayers/geometry" ) ).toByteArray().isEmpty() );
      SkrOGRSublayersDialog again;
      QCOMPARE( again.size(), QSize( 700, 333 ) );
    }
};

SKERRY_TEST_MAIN( TestSkrOGRSublayersDialog )
#include "testskrogrsublayersdialog.moc"
