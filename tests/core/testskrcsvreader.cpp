/*
 * Checks SkrCsvReader against GDAL, and SkrWriteVerifier, which compares written CSV files with
 * the features it was given. Each test writes bytes into a file in a temporary directory and reads
 * that file back. The reader is driven in one order: start(), then next() until it returns false,
 * then atEnd() to learn whether the file was really read to its end. Slots whose names end in
 * _data fill the rows that the slot of the same name runs on, one run for each row. The last tests
 * turn from content to size: files of many megabytes, the memory touched, and a file that shrinks
 * during the reading.
 */
#include "skrtestutils.h"

#include "skrcsvreader.h"
#include "skrwriteverifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <string>

#include <sys/resource.h>

// A CSV file the program wrote is read back straight from the file where it holds only what
// that reading knows: what it reads must be what GDAL reads, and anything else must be left to
// GDAL, whose reading decides.
class TestSkrCsvReader : public QObject
{
    Q_OBJECT

  private:
    // An empty path reports a file that could not be opened or was written short. QVERIFY cannot
    // stand here, since on failure it returns without a value. The file is closed when this
    // function returns, so the bytes are on disk before a caller opens it.
    static QString write( const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral( "t.csv" ) )
    {
      const QString path = dir.filePath( name );
      QFile file( path );
      if ( !file.open( QIODevice::WriteOnly ) || file.write( bytes ) != bytes.size() )
        return QString();
      return path;
    }

  private slots:
    void initTestCase()
    {
      // Qt Test runs this once before the other slots. Without registered drivers GDALOpenEx()
      // would find nothing that can open a CSV file.
      GDALAllRegister();
    }

    void readsAsGdalDoes_data()
    {
      // The text is a QByteArray, not a QString, so that a row can hold bytes as they stand in the
      // file, a byte order mark or a NUL among them.
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<QString>( "name" );
      QTest::addColumn<bool>( "supported" );
      const QString csv = QStringLiteral( "t.csv" );

      // what it reads: the same as GDAL, text by text and byte by byte of the geometry
      QTest::newRow( "as GDAL writes it" ) << QByteArray( "WKT,i,r,s,d\n\"POINT (6.1 49.6)\",\"1\",0.5,a b,2024/01/31\n\"POINT Z (1 2 3)\",-2,-1e-05,,\n"
                                                          "\"POINT (-0 1e+20)\",3,1,\"x,\"\"y\"\"\n z\",\n" ) << csv << true;
      // A quote in the middle of a value also opens a quoted stretch: the comma in a"b,c"d is
      // text, and only so does the record come to five values for its five names. The second
      // record is four commas, hence five empty values.
      QTest::newRow( "quotes anywhere" ) << QByteArray( "WKT,i,r,s,d\n,a\"b,c\"d,\"\"\"\",x,\"\"\n,,,,\n" ) << csv << true;
      // The last record has an empty WKT value and no newline after it, so the end of the file has
      // to close the record.
      QTest::newRow( "geometries" ) << QByteArray( "WKT,i\n"
                                                   "\"LINESTRING (1 2,3.5 4.25)\",1\n"
                                                   "\"POLYGON ((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))\",2\n"
                                                   "\"MULTIPOINT ((1 2),(3 4))\",3\n"
                                                   "\"MULTILINESTRING ((1 2,3 4),(5 6,7 8,9 10))\",4\n"
                                                   "\"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))\",5\n"
                                                   "\"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (1 2,3 4))\",6\n"
                                                   "\"LINESTRING M (1 2 3,4 5 6)\",7\n"
                                                   "\"POLYGON ZM ((0 0 1 2,1 0 2 3,1 1 3 4,0 0 1 2))\",8\n"
                                                   "\"GEOMETRYCOLLECTION Z (POINT Z (1 2 3),MULTIPOINT Z ((1 2 3)))\",9\n"
                                                   ",10" ) << csv << true;
      // Four records on five lines: the newline between a and b is quoted and does not end its
      // record. In "f""" the first two of the three quotes stand for one quote in the text and the
      // third closes the value.
      QTest::newRow( "plain records about others" ) << QByteArray( "WKT,i,s\n\"POINT (1 2)\",\"a\nb\",\"c\"d\n\"POINT (3 4)\",\"\",e\n"
          "\"POINT (5 6)\",\"f\"\"\",\n,7,\"g,h\"\n" ) << csv << true;
      QTest::newRow( "no geometry" ) << QByteArray( "i,s\n1,a\n2,\n" ) << csv << true;
      // With no records GDAL returns no feature and the comparing loop never runs. What is left to
      // check is that the first next() returns false and atEnd() is true.
      QTest::newRow( "names alone" ) << QByteArray( "WKT,i\n" ) << csv << true;
      // records far longer than those about them, read whole (the window grows for them)
      {
        // Builds one quoted geometry of 60,000 points, about 469,000 bytes long. It is used in two
        // records, each following a short one.
        QByteArray line( "\"LINESTRING (0 0" );
        for ( int i = 1; i < 60000; ++i )
          line += "," + QByteArray::number( i ) + " " + QByteArray::number( i % 7 );
        line += ")\"";
        QByteArray text( "WKT,i,s\n\"POINT (1 2)\",1,a\n" );
        // The last value is quoted and 600,001 bytes long, with a newline between its halves.
        // Ending the record at that newline would cut the text in two.
        text += line + ",2,b\n\"POINT (3 4)\",3,c\n" + line + ",4,\"" + QByteArray( 300000, 'd' ) + "\n" + QByteArray( 300000, 'e' ) + "\"\n";
        QTest::newRow( "records longer than the window" ) << text << csv << true;
      }

      // what it leaves to GDAL
      QTest::newRow( "byte order mark" ) << QByteArray( "\xEF\xBB\xBFWKT,i\n\"POINT (1 2)\",1\n" ) << csv << false;
      QTest::newRow( "carriage returns" ) << QByteArray( "WKT,i\r\n\"POINT (1 2)\",1\r\n" ) << csv << false;
      QTest::newRow( "blank line" ) << QByteArray( "WKT,i\n\"POINT (1 2)\",1\n\n\"POINT (1 2)\",2\n" ) << csv << false;
      // GDAL takes a first line of numbers for a record and not for names, so the columns cannot
      // be named from it.
      QTest::newRow( "numbers as names" ) << QByteArray( "1,2\n3,4\n" ) << csv << false;
      QTest::newRow( "quoted names" ) << QByteArray( "\"WKT\",i\n\"POINT (1 2)\",1\n" ) << csv << false;
      QTest::newRow( "semicolons" ) << QByteArray( "WKT;i\n\"POINT (1 2)\";1\n" ) << csv << false;
      QTest::newRow( "one column" ) << QByteArray( "i\n1\n" ) << csv << false;
      QTest::newRow( "name with spaces about it" ) << QByteArray( "WKT, i\n\"POINT (1 2)\",1\n" ) << csv << false;
      QTest::newRow( "name twice" ) << QByteArray( "WKT,i,I\n\"POINT (1 2)\",1,2\n" ) << csv << false;
      QTest::newRow( "geometry named otherwise" ) << QByteArray( "wkt,i\n\"POINT (1 2)\",1\n" ) << csv << false;
      // GDAL's CSV driver also reads a column whose name begins with _WKT as a geometry, which
      // gives this file two of them.
      QTest::newRow( "second geometry column" ) << QByteArray( "WKT,_WKTother\n\"POINT (1 2)\",\"POINT (3 4)\"\n" ) << csv << false;
      QTest::newRow( "fewer values" ) << QByteArray( "WKT,i,s\n\"POINT (1 2)\",1\n" ) << csv << false;
      QTest::newRow( "more values" ) << QByteArray( "WKT,i\n\"POINT (1 2)\",1,2\n" ) << csv << false;
      QTest::newRow( "quote left open" ) << QByteArray( "WKT,i\n\"POINT (1 2)\",\"1\n" ) << csv << false;
      QTest::newRow( "empty geometry" ) << QByteArray( "WKT,i\n\"POINT EMPTY\",1\n" ) << csv << false;
      QTest::newRow( "WKT written otherwise" ) << QByteArray( "WKT,i\n\"POINT(1 2)\",1\n" ) << csv << false;
      // Unquoted, the comma inside the WKT separates values: the record splits into "LINESTRING (1
      // 2", "3 4)" and "1", three values for two names.
      QTest::newRow( "WKT not quoted" ) << QByteArray( "WKT,i\nLINESTRING (1 2,3 4),1\n" ) << csv << false;
      QTest::newRow( "not a number" ) << QByteArray( "WKT,i\n\"POINT (nan 2)\",1\n" ) << csv << false;
      QTest::newRow( "curve" ) << QByteArray( "WKT,i\n\"CIRCULARSTRING (0 0,1 1,2 0)\",1\n" ) << csv << false;
      // The part has a Z that the collection around it does not declare. Compare the
      // GEOMETRYCOLLECTION Z above, whose parts are all Z and which is read.
      QTest::newRow( "part of other dimensions" ) << QByteArray( "WKT,i\n\"GEOMETRYCOLLECTION (POINT Z (1 2 3))\",1\n" ) << csv << false;
      // The length is given because a QByteArray made from a C string alone would end at the NUL.
      // It counts 6 bytes of names, 14 up to the comma after the geometry, then a, NUL, b and the
      // newline: 24. Change it along with the text.
      QTest::newRow( "NUL" ) << QByteArray( "WKT,i\n\"POINT (1 2)\",a\0b\n", 24 ) << csv << false;
      // The content has the same form as rows that are read above, so the file name alone has to
      // make the reader decline.
      QTest::newRow( "another suffix" ) << QByteArray( "WKT,i\n\"POINT (1 2)\",1\n" ) << QStringLiteral( "t.txt" ) << false;
    }

    void readsAsGdalDoes()
    {
      QFETCH( QByteArray, text );
      QFETCH( QString, name );
      QFETCH( bool, supported );
      QTemporaryDir dir;
      const QString path = write( dir, text, name );
      QVERIFY( !path.isEmpty() );
      SkrCsvReader reader( path );
      // For these rows the test ends with the reader declining the file; GDAL is not asked what it
      // would read.
      if ( !supported )
      {
        QVERIFY( SkrTestUtils::readsUnsupported( reader ) );
        return;
      }
      QVERIFY( reader.start() );

      // Without open options the CSV driver does not guess types, so fields arrive as OFTString,
      // which the loop below insists on.
      GDALDatasetH dataset = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      QVERIFY( dataset );
      OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
      QVERIFY( layer );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      const std::vector<std::string> &columns = reader.columns();
      int count = 0;
      // Both readings advance in step, one next() for each feature of GDAL. A reader that ends too
      // early is noticed inside the loop, one that goes on too long by the next() after it.
      while ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
      {
        const bool read = reader.next();
        QString difference = read ? QString() : QStringLiteral( "the reader ends before GDAL" );
        for ( size_t c = 0; read && difference.isEmpty() && c < columns.size(); ++c )
        {
          // The WKT column is among columns() too, and GDAL by default keeps it as a text field
          // beside the geometry, so its text is compared like the others. An empty value has to
          // come from GDAL as a set, empty text: a null counts as a difference.
          const int index = OGR_FD_GetFieldIndex( defn, columns[c].c_str() );
          if ( index < 0 || OGR_Fld_GetType( OGR_FD_GetFieldDefn( defn, index ) ) != OFTString || !OGR_F_IsFieldSetAndNotNull( feature, index ) )
            difference = QStringLiteral( "GDAL does not read column %1 as a text" ).arg( columns[c].c_str() );
          else if ( std::string( OGR_F_GetFieldAsString( feature, index ) ) != std::string( reader.values().at( c ) ) )
            difference = QStringLiteral( "column %1: GDAL reads %2" ).arg( columns[c].c_str(), OGR_F_GetFieldAsString( feature, index ) );
        }
        // Comparing bytes is stricter than comparing coordinates: the -0 in the first row differs
        // from 0 in its sign bit, though the two numbers are equal.
        if ( read && difference.isEmpty() && SkrTestUtils::isoWkb( OGR_F_GetGeometryRef( feature ) ).toStdString() != reader.wkb() )
          difference = QStringLiteral( "another geometry" );
        // Mismatches are gathered in a string and not checked at once, because QVERIFY2 leaves the
        // function on failure and the feature would then not be freed.
        OGR_F_Destroy( feature );
        QVERIFY2( difference.isEmpty(), qPrintable( QStringLiteral( "record %1: %2" ).arg( count + 1 ).arg( difference ) ) );
        ++count;
      }
      GDALClose( dataset );
      // A false from next() can also mean that the reader gave up midway; atEnd() tells the two
      // apart.
      QVERIFY( !reader.next() );
      QVERIFY( reader.atEnd() );
    }

    /**
     * The verifier reads a CSV file itself only where that reading agrees with GDAL's: a file
     * it cannot read so, or that holds other values than those given, is read by GDAL, and
     * what GDAL reads decides.
     */
    void verifierLeavesToGdalWhatItCannotTell_data()
    {
      // "said" is a piece of the message expected from the verifier. Where it is empty, only the
      // verdict is checked.
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<bool>( "agrees" );
      QTest::addColumn<QString>( "said" );

      const QByteArray names = "WKT,n,r,s,d\n";
      // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would become ...992. The row
      // "a value one off" changes 993 to 992, so it passes only if integers are compared as
      // integers.
      const QByteArray first = "\"POINT (6.1 49.6)\",9007199254740993,0.5,\"a,\"\"b\"\"\",2024/01/31\n";
      const QByteArray second = "\"LINESTRING (1 2,3.5 4.25)\",2,2.5,b,\n";
      QTest::newRow( "as given" ) << names + first + second << true << QString();
      // The file may have a column the verifier was not told of. The copies made by QByteArray(
      // first ) matter here and below, since replace() changes the object it is called on.
      QTest::newRow( "a column of its own" ) << QByteArray( "WKT,n,r,s,d,x\n" ) + QByteArray( first ).replace( "\n", ",1\n" ) + QByteArray( second ).replace( "\n", ",2\n" ) << true << QString();
      // GDAL's reading agrees where the verifier's own does not know the form
      QTest::newRow( "carriage returns" ) << QByteArray( names + first + second ).replace( "\n", "\r\n" ) << true << QString();
      QTest::newRow( "a number written otherwise" ) << names + QByteArray( first ).replace( ",0.5,", ",0.50," ) + second << true << QString();
      QTest::newRow( "a value one off" ) << names + QByteArray( first ).replace( "993", "992" ) + second << false << QStringLiteral( "field n holds" );
      QTest::newRow( "another date" ) << names + QByteArray( first ).replace( "/31", "/30" ) + second << false << QStringLiteral( "field d holds" );
      QTest::newRow( "another text" ) << names + first + QByteArray( second ).replace( ",b,", ",B," ) << false << QStringLiteral( "field s holds" );
      // The second record ends in an empty date, which stands for the NULL given. Here it is
      // filled with a date, which has to count as a difference.
      QTest::newRow( "a value where NULL was given" ) << names + first + QByteArray( second ).replace( ",b,", ",b,2024/01/01" ) << false << QStringLiteral( "field d holds" );
      QTest::newRow( "a point moved" ) << names + first + QByteArray( second ).replace( "4.25", "4.26" ) << false << QStringLiteral( "point 2 of part 1" );
      QTest::newRow( "z added" ) << names + QByteArray( first ).replace( "POINT (6.1 49.6)", "POINT Z (6.1 49.6 5)" ) + second << false << QString();
      QTest::newRow( "a geometry lost" ) << names + QByteArray( first ).replace( "\"POINT (6.1 49.6)\"", "" ) + second << false << QString();
      QTest::newRow( "a record lost" ) << names + first << false << QStringLiteral( "1 of the 2 features" );
      QTest::newRow( "a record more" ) << names + first + second + second << false << QString();
    }

    void verifierLeavesToGdalWhatItCannotTell()
    {
      QFETCH( QByteArray, text );
      QFETCH( bool, agrees );
      QFETCH( QString, said );
      QTemporaryDir dir;
      const QString path = write( dir, text );
      QVERIFY( !path.isEmpty() );

      // the values as the writer hands them to OGR
      OGRFeatureDefnH defn = OGR_FD_Create( "t" );
      // A new definition starts with a count of zero and each feature holds a reference to it.
      // Without this reference of the test's own, destroying the first feature would free the
      // definition that the second one needs.
      OGR_FD_Reference( defn );
      const std::pair<const char *, OGRFieldType> fields[] = { { "n", OFTInteger64 }, { "r", OFTReal }, { "s", OFTString }, { "d", OFTDate } };
      for ( const auto &field : fields )
      {
        OGRFieldDefnH fieldDefn = OGR_Fld_Create( field.first, field.second );
        OGR_FD_AddFieldDefn( defn, fieldDefn );
        OGR_Fld_Destroy( fieldDefn );
      }
      SkrWriteVerifier verifier( QStringLiteral( "CSV" ) );
      // The names stand in the same order as the fields above, as field numbers link the two. The
      // messages expected in the rows use these names.
      verifier.setFieldNames( { QStringLiteral( "n" ), QStringLiteral( "r" ), QStringLiteral( "s" ), QStringLiteral( "d" ) } );
      // Makes one feature, hands it to the verifier and frees it. "dated" false sets the date to
      // NULL, which matches the empty value at the end of the second record.
      auto add = [&]( qint64 fid, GIntBig n, double r, const char *s, bool dated, const char *wkt )
      {
        OGRFeatureH feature = OGR_F_Create( defn );
        OGR_F_SetFID( feature, fid );
        OGR_F_SetFieldInteger64( feature, 0, n );
        OGR_F_SetFieldDouble( feature, 1, r );
        OGR_F_SetFieldString( feature, 2, s );
        if ( dated )
          OGR_F_SetFieldDateTime( feature, 3, 2024, 1, 31, 0, 0, 0, 0 );
        else
          OGR_F_SetFieldNull( feature, 3 );
        const QByteArray bytes = SkrTestUtils::isoWkbOfWkt( wkt );
        OGRGeometryH geometry = nullptr;
        OGR_G_CreateFromWkb( bytes.constData(), nullptr, &geometry, bytes.size() );
        // The feature takes over the geometry here, so the geometry must not be destroyed
        // separately.
        OGR_F_SetGeometryDirectly( feature, geometry );
        verifier.addFeature( feature );
        // The feature is gone before verify() runs, so the verifier must take what it needs during
        // addFeature() and keep no pointer to it.
        OGR_F_Destroy( feature );
      };
      // The same values as in "first" and "second" above; the rows change the file, never these.
      add( 1, 9007199254740993LL, 0.5, "a,\"b\"", true, "POINT (6.1 49.6)" );
      add( 2, 2, 2.5, "b", false, "LINESTRING (1 2,3.5 4.25)" );
      OGR_FD_Release( defn );
      QString difference;
      const bool same = verifier.verify( path, QString(), &difference );
      QVERIFY2( same == agrees, qPrintable( difference ) );
      if ( !said.isEmpty() )
        QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    // A file longer than what the reader holds at once: every record read whole, those that
    // straddle the place it reads on from included
    void readsAFileLongerThanItsWindow()
    {
      QTemporaryDir dir;
      QByteArray text( "WKT,i,s\n" );
      const int count = 600000;
      const QByteArray pad( 40, 'x' );
      for ( int i = 0; i < count; ++i )
        text += "\"POINT (" + QByteArray::number( i ) + " 1)\"," + QByteArray::number( i ) + "," + pad + "\n";
      // Guards the test itself: a record with six-digit numbers takes 67 bytes and the whole text
      // about 40 million, against a bound of 33,554,432. With fewer or shorter records the test
      // would fail here instead of quietly reading a file too short to matter.
      QVERIFY( text.size() > 2 * ( 16 << 20 ) );
      const QString path = write( dir, text );
      SkrCsvReader reader( path );
      QVERIFY( reader.start() );
      int read = 0;
      while ( reader.next() )
      {
        // Each record carries its own number, so one that is lost, read twice or joined wrongly
        // shows at once. The length of the padding reveals a record cut at its end.
        if ( reader.values().at( 1 ) != std::string_view( QByteArray::number( read ).constData() ) || reader.values().at( 2 ).size() != 40 )
          QFAIL( qPrintable( QStringLiteral( "record %1 read as %2" ).arg( read ).arg( QString::fromUtf8( reader.values().at( 1 ).data(), static_cast<int>( reader.values().at( 1 ).size() ) ) ) ) );
        ++read;
      }
      QVERIFY( reader.atEnd() );
      QCOMPARE( read, count );
    }

    // A file of short records is read through as little memory as they need, not a window
    // of many megabytes (memory the system hands out costs each page as it is first touched),
    // read as a written file is or as a file written anew is checked
    void touchesTheMemoryItsRecordsNeed_data()
    {
      QTest::addColumn<bool>( "whole" );
      QTest::newRow( "as written" ) << false;
      QTest::newRow( "whole" ) << true;
    }

    void touchesTheMemoryItsRecordsNeed()
    {
      QFETCH( bool, whole );
      QTemporaryDir dir;
      QByteArray text( "WKT,i,s\n" );
      while ( text.size() < ( 24 << 20 ) )
        text += "\"POINT (1 2)\"," + QByteArray::number( text.size() ) + ",some text\n";
      const QString path = write( dir, text );
      QVERIFY( !path.isEmpty() );
      // Counts the page faults of the process so far, minor and major together. The count only
      // grows, so the difference between two calls is what the code between them cost.
      const auto faults = []
      {
        struct rusage usage;
        ::getrusage( RUSAGE_SELF, &usage );
        return static_cast<qint64>( usage.ru_minflt + usage.ru_majflt );
      };
      // Taken after the text is built and written, so that those pages do not count. Reading the
      // 24 MiB into fresh memory would add 6144 faults of 4 kB pages, far over the limit of 1024.
      const qint64 before = faults();
      {
        SkrCsvReader reader( path );
        // Set before start(), so that the whole reading runs in the chosen mode.
        reader.setWhole( whole );
        QVERIFY( reader.start() );
        while ( reader.next() )
          ;
        QVERIFY( reader.atEnd() );
      }
      // pages of 4 kB: four megabytes at most, where a window of 16 took 4096 of them
      QVERIFY2( faults() - before < 1024, qPrintable( QStringLiteral( "%1 pages touched" ).arg( faults() - before ) ) );
    }

    // Another process cuts the file short while it is read: the reading finds it other than
    // it was (here: not a file it reads to its end), never a fault of the process
    void aFileCutShortWhileReadIsNoFault()
    {
      QTemporaryDir dir;
      QByteArray text( "WKT,i\n" );
      while ( text.size() < ( 40 << 20 ) )
        text += "\"POINT (1 2)\"," + QByteArray::number( text.size() ) + "\n";
      const QString path = write( dir, text );
      SkrCsvReader reader( path );
      QVERIFY( reader.start() );
      QVERIFY( reader.next() );
      // The reader has the file open and has read one record when the file loses its second half.
      QVERIFY( QFile::resize( path, 20 << 20 ) );
      // Starts at one for the record read before the cut. The last check thus demands that at
      // least one more record came after it.
      int read = 1;
      while ( reader.next() )
        ++read;
      QVERIFY( !reader.atEnd() );
      QVERIFY( reader.unsupported() );
      QVERIFY( read > 1 );
    }
};

// The class is declared in a .cpp file, so the output of moc is included at the end; without it
// the meta-object that Q_OBJECT declares would have no definition.
SKERRY_TEST_MAIN( TestSkrCsvReader )
#include "testskrcsvreader.moc"
