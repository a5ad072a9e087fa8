/*
 * Drives the save-as dialog without a user: each test sets the dialog's child widgets, found by
 * object name, and compares what its output methods return. The tests build their own dialogs,
 * most of them from the CRS id 3452. What they share is the application's stored settings, which
 * the dialog reads for its starting choices and writes when accepted, so these are cleared before
 * each test.
 */
#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrvectorlayersaveasdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>

// What the save-as dialog hands to the writer, and the format rules it enforces.
class TestSkrVectorLayerSaveAsDialog : public QObject
{
    Q_OBJECT

  private:
    // Finds a widget by type and object name. A missing one ends the whole program through qFatal,
    // since callers use the pointer without a check.
    template <class T> static T *child( QObject &dlg, const char *name )
    {
      T *w = dlg.findChild<T *>( QString::fromLatin1( name ) );
      if ( !w )
        qFatal( "no widget %s", name );
      return w;
    }

    // Picks a format by the item's data (the driver key), not by the text shown. A key that is not
    // in the list fails the test here, before an index of -1 could empty the selection.
    static void chooseFormat( QObject &dlg, const QString &key )
    {
      QComboBox *formats = child<QComboBox>( dlg, "mFormatComboBox" );
      const int idx = formats->findData( key );
      QVERIFY2( idx >= 0, qPrintable( key ) );
      formats->setCurrentIndex( idx );
    }

  private slots:
    // QtTest calls this before each test function, and before each data row of optionLines, so no
    // remembered format or encoding leaks from one into the next.
    void init()
    {
      QSettings().clear();
    }

    void formats()
    {
      SkrVectorLayerSaveAsDialog dlg( 3452 );
      QComboBox *formats = child<QComboBox>( dlg, "mFormatComboBox" );
      QCOMPARE( dlg.outputFormat(), QStringLiteral( "ESRI Shapefile" ) );

      // findText matches the whole text by default, so this cannot hit an entry that merely
      // contains the word.
      const int sqlite = formats->findText( QStringLiteral( "SQLite" ) );
      QVERIFY( sqlite >= 0 );
      QCOMPARE( formats->itemData( sqlite ).toString(), QStringLiteral( "SQLite" ) );
      // SpatiaLite has to be the entry right after SQLite, and the search by key must lead to that
      // same row.
      QCOMPARE( formats->itemData( sqlite + 1 ).toString(), QStringLiteral( "SpatiaLite" ) );
      QCOMPARE( formats->findData( QStringLiteral( "SpatiaLite" ) ), sqlite + 1 );
      // only drivers that write vector data
      QVERIFY( formats->findData( QStringLiteral( "GPKG" ) ) >= 0 );
      QCOMPARE( formats->findData( QStringLiteral( "GTiff" ) ), -1 );
    }

    void rememberedChoicesMissing()
    {
      // The values must be stored before the dialog is built, as it takes its starting choices
      // from them. QSettings objects of one process see each other's changes at once, so no sync
      // is needed.
      QSettings settings;
      settings.setValue( QStringLiteral( "/UI/lastVectorFormat" ), QStringLiteral( "No such driver" ) );
      settings.setValue( QStringLiteral( "/UI/encoding" ), QStringLiteral( "Klingon-8" ) );

      SkrVectorLayerSaveAsDialog dlg( 3452 );
      // An unknown driver leaves no format chosen, yet the file name can still be entered. An
      // unknown encoding is treated differently: it is kept, as the first entry of the list.
      QCOMPARE( dlg.outputFormat(), QString() );
      QVERIFY( child<QLineEdit>( dlg, "leFilename" )->isEnabled() );
      QVERIFY( child<QPushButton>( dlg, "browseFilename" )->isEnabled() );
      QCOMPARE( child<QComboBox>( dlg, "mEncodingComboBox" )->itemText( 0 ), QStringLiteral( "Klingon-8" ) );
      QCOMPARE( dlg.outputEncoding(), QStringLiteral( "Klingon-8" ) );
    }

    // One dialog goes through KML, DXF and GPKG in turn. The order matters, because each step also
    // checks what the format before it left behind.
    void formatRules()
    {
      SkrVectorLayerSaveAsDialog dlg( 3452 );
      QComboBox *encodings = child<QComboBox>( dlg, "mEncodingComboBox" );
      QCheckBox *skip = child<QCheckBox>( dlg, "mSkipAttributeCreation" );
      QCOMPARE( dlg.outputEncoding(), QStringLiteral( "System" ) );
      QVERIFY( encodings->isEnabled() && skip->isEnabled() && !skip->isChecked() );

      chooseFormat( dlg, QStringLiteral( "KML" ) );
      QCOMPARE( dlg.outputEncoding(), QStringLiteral( "UTF-8" ) );
      QVERIFY( !encodings->isEnabled() );
      QVERIFY( skip->isEnabled() );

      // DXF leaves the encoding locked and forces geometries only
      chooseFormat( dlg, QStringLiteral( "DXF" ) );
      QCOMPARE( dlg.outputEncoding(), QStringLiteral( "UTF-8" ) );
      QVERIFY( !encodings->isEnabled() );
      QVERIFY( skip->isChecked() && !skip->isEnabled() );
      QVERIFY( dlg.skipsAttributeCreation() );

      chooseFormat( dlg, QStringLiteral( "GPKG" ) );
      QVERIFY( encodings->isEnabled() && skip->isEnabled() );
      // Leaving DXF unlocks the box but does not restore it: the tick that DXF forced stays.
      QVERIFY( skip->isChecked() );
      QCOMPARE( dlg.outputFormat(), QStringLiteral( "GPKG" ) );
    }

    void crsChoice()
    {
      SkrVectorLayerSaveAsDialog dlg( 3452 );
      QComboBox *choice = child<QComboBox>( dlg, "mCRSSelection" );
      QLineEdit *crsText = child<QLineEdit>( dlg, "leCRS" );
      QCOMPARE( crsText->text(), QStringLiteral( "WGS 84" ) );

      // Each pair is an index of the selection box and the CRS id expected for it. The last pair
      // repeats the first, to show that going back from index 2 gives -1 again and locks the text
      // field.
      const QList<QPair<int, long>> cases { { 0, -1 }, { 1, -2 }, { 2, 3452 }, { 0, -1 } };
      for ( const auto &c : cases )
      {
        choice->setCurrentIndex( c.first );
        QCOMPARE( dlg.outputCrsId(), c.second );
        QCOMPARE( crsText->isEnabled(), c.first == 2 );
      }
    }

    // A layer's CRS that is in no database (a .prj of an unnamed datum) shows by its name and
    // definition, and "Selected CRS" left at it writes the layer's own
    void crsOfNoDatabase()
    {
      SkrCoordinateReferenceSystem custom;
      QVERIFY( custom.createFromWkt( QStringLiteral( "PROJCS[\"unknown\",GEOGCS[\"GCS_unknown\",DATUM[\"D_Unknown_based_on_International_1924\","
                                                     "SPHEROID[\"International_1924\",6378388.0,297.0]],PRIMEM[\"Greenwich\",0.0],"
                                                     "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",80000.0],"
                                                     "PARAMETER[\"False_Northing\",100000.0],PARAMETER[\"Central_Meridian\",6.1666],PARAMETER[\"Scale_Factor\",1.0],"
                                                     "PARAMETER[\"Latitude_Of_Origin\",49.8333],UNIT[\"Meter\",1.0]]" ) ) );
      // The case needs a definition that is valid but carries no authority id; otherwise the
      // checks below would prove nothing about an unknown CRS.
      QVERIFY( custom.isValid() );
      QVERIFY( custom.authid().isEmpty() );
      SkrVectorLayerSaveAsDialog dlg( custom );
      const QString shown = child<QLineEdit>( dlg, "leCRS" )->text();
      // Two parts of the WKT are looked for in their PROJ form: Transverse_Mercator becomes
      // +proj=tmerc, and the False_Easting of 80000.0 becomes +x_0=80000.
      QVERIFY2( shown.contains( QLatin1String( "+proj=tmerc" ) ) && shown.contains( QLatin1String( "+x_0=80000" ) ), qPrintable( shown ) );
      child<QComboBox>( dlg, "mCRSSelection" )->setCurrentIndex( 2 );
      // A srsid above 0 is expected back unchanged; any other, such as 0, is expected as -1.
      QCOMPARE( dlg.outputCrsId(), custom.srsid() > 0 ? custom.srsid() : -1L );

      // one of the database by its name alone
      SkrCoordinateReferenceSystem wgs84;
      QVERIFY( wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) ) );
      SkrVectorLayerSaveAsDialog known( wgs84 );
      QCOMPARE( child<QLineEdit>( known, "leCRS" )->text(), QStringLiteral( "WGS 84" ) );
    }

    void optionLines_data()
    {
      // The column names and types must match the QFETCH lines of optionLines().
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QStringList>( "lines" );
      QTest::newRow( "empty" ) << "" << QStringList();
      QTest::newRow( "one" ) << "SPATIALITE=YES" << QStringList { "SPATIALITE=YES" };
      QTest::newRow( "blank line between" ) << "A=1\n\nB=2" << QStringList { "A=1", "B=2" };
      // Blanks around a line and the carriage return are stripped, and a line of blanks alone is
      // dropped, which leaves A=1 and B=2.
      QTest::newRow( "pasted line ends and blanks" ) << " A=1 \r\nB=2\n   \n" << QStringList { "A=1", "B=2" };
    }

    void optionLines()
    {
      QFETCH( QString, text );
      QFETCH( QStringList, lines );
      SkrVectorLayerSaveAsDialog dlg( 3452 );
      child<QTextEdit>( dlg, "mOgrDatasourceOptions" )->setPlainText( text );
      // The layer options get one line more than the data source options, so a mix-up of the two
      // fields shows. For the "empty" row the text starts with a line break, and only LAYER=1 may
      // come out.
      child<QTextEdit>( dlg, "mOgrLayerOptions" )->setPlainText( text + QStringLiteral( "\nLAYER=1" ) );
      QCOMPARE( dlg.datasourceOptionLines(), lines );
      // The << operator appends to lines itself, so this comparison has to come after the one with
      // the plain list.
      QCOMPARE( dlg.layerOptionLines(), lines << QStringLiteral( "LAYER=1" ) );
    }

    void acceptRemembers()
    {
      // Only the path matters here: the test creates neither the folder nor the file.
      const QString file = QDir::temp().absoluteFilePath( QStringLiteral( "out/roads.gpkg" ) );
      {
        SkrVectorLayerSaveAsDialog dlg( 3452 );
        chooseFormat( dlg, QStringLiteral( "GPKG" ) );
        QComboBox *encodings = child<QComboBox>( dlg, "mEncodingComboBox" );
        encodings->setCurrentIndex( encodings->findText( QStringLiteral( "ISO-8859-1" ) ) );
        child<QLineEdit>( dlg, "leFilename" )->setText( file );
        child<QCheckBox>( dlg, "mAddToCanvas" )->setChecked( true );
        // Called through QDialog, where accept() is public. It is virtual, so an override in the
        // dialog still runs.
        static_cast<QDialog &>( dlg ).accept();
        QCOMPARE( dlg.result(), int( QDialog::Accepted ) );
        QCOMPARE( dlg.outputFileName(), file );
        QVERIFY( dlg.addsToCanvas() );
      }
      QSettings settings;
      QCOMPARE( settings.value( QStringLiteral( "/UI/lastVectorFormat" ) ).toString(), QStringLiteral( "GPKG" ) );
      QCOMPARE( settings.value( QStringLiteral( "/UI/encoding" ) ).toString(), QStringLiteral( "ISO-8859-1" ) );
      // The folder alone is remembered, here "out" below the temporary folder, without roads.gpkg.
      QCOMPARE( settings.value( QStringLiteral( "/UI/lastVectorFileFilterDir" ) ).toString(), QFileInfo( file ).absolutePath() );

      SkrVectorLayerSaveAsDialog again( 3452 );
      QCOMPARE( again.outputFormat(), QStringLiteral( "GPKG" ) );
      QCOMPARE( again.outputEncoding(), QStringLiteral( "ISO-8859-1" ) );
      // The tick for adding to the canvas was set in the first dialog, but is not carried over to
      // the next.
      QVERIFY( !again.addsToCanvas() );
    }
};

SKERRY_TEST_MAIN( TestSkrVectorLayerSaveAsDialog )
#include "testskrvectorlayersaveasdialog.moc"
