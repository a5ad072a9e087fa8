#include "skrtestutils.h"

#include "skrshapefilereader.h"
#include "skrwriteverifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <string>
#include <vector>

// A shapefile the program wrote is read back straight from its files where they hold only what
// that reading knows: what it reads must be what GDAL reads, and anything else must be left to
// GDAL, whose reading decides.
class TestSkrShapefileReader : public QObject
{
    Q_OBJECT

  private:
    //! A feature to write: its geometry as WKT (empty: none), a text, a whole number, a decimal number, a date (empty texts: NULL).
    struct Row
    {
      QByteArray wkt;
      QByteArray text;
      QByteArray whole;
      QByteArray real;
      QByteArray date;
    };

    /**
     * Writes \a rows with GDAL as the shapefile t.shp in \a dir, its texts in \a encoding (none:
     * no .cpg); the .shp's path, empty when GDAL fails.
     */
    static QString write( const QTemporaryDir &dir, OGRwkbGeometryType type, const QList<Row> &rows, const char *encoding = "UTF-8" )
    {
      const QString path = dir.filePath( QStringLiteral( "t.shp" ) );
      GDALDatasetH ds = GDALCreate( GDALGetDriverByName( "ESRI Shapefile" ), QFile::encodeName( path ).constData(), 0, 0, 0, GDT_Unknown, nullptr );
      const QByteArray option = QByteArray( "ENCODING=" ) + encoding;
      const char *const options[] = { option.constData(), nullptr };
      OGRLayerH layer = ds ? GDALDatasetCreateLayer( ds, "t", nullptr, type, const_cast<char **>( options ) ) : nullptr;
      if ( !layer )
        return QString();
      const std::pair<const char *, OGRFieldType> fields[] = { { "s", OFTString }, { "n", OFTInteger }, { "r", OFTReal }, { "d", OFTDate } };
      for ( const auto &field : fields )
      {
        OGRFieldDefnH defn = OGR_Fld_Create( field.first, field.second );
        if ( field.second == OFTReal )
        {
          OGR_Fld_SetWidth( defn, 24 );
          OGR_Fld_SetPrecision( defn, 15 );
        }
        OGR_L_CreateField( layer, defn, TRUE );
        OGR_Fld_Destroy( defn );
      }
      bool ok = true;
      for ( const Row &row : rows )
      {
        OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
        const QByteArray values[] = { row.text, row.whole, row.real };
        for ( int i = 0; i < 3; ++i )
        {
          if ( values[i].isNull() )
            OGR_F_SetFieldNull( f, i );
          else
            OGR_F_SetFieldString( f, i, values[i].constData() );
        }
        if ( row.date.isNull() )
          OGR_F_SetFieldNull( f, 3 );
        else
          OGR_F_SetFieldDateTime( f, 3, row.date.left( 4 ).toInt(), row.date.mid( 5, 2 ).toInt(), row.date.mid( 8, 2 ).toInt(), 0, 0, 0, 0 );
        if ( !row.wkt.isEmpty() )
        {
          OGRGeometryH g = nullptr;
          char *wkt = const_cast<char *>( row.wkt.constData() );
          OGR_G_CreateFromWkt( &wkt, nullptr, &g );
          OGR_F_SetGeometryDirectly( f, g );
        }
        ok = ok && OGR_L_CreateFeature( layer, f ) == OGRERR_NONE;
        OGR_F_Destroy( f );
      }
      GDALClose( ds );
      return ok ? path : QString();
    }

    //! Writes \a text (padded with spaces, right-aligned where \a right) over field \a field of record \a record of the .dbf \a path.
    static bool setDbfField( const QString &path, int record, int field, const QByteArray &text, bool right )
    {
      QFile dbf( path );
      if ( !dbf.open( QIODevice::ReadWrite ) )
        return false;
      const QByteArray header = dbf.read( 32 );
      const int headerLength = static_cast<unsigned char>( header[8] ) | static_cast<unsigned char>( header[9] ) << 8;
      const int recordLength = static_cast<unsigned char>( header[10] ) | static_cast<unsigned char>( header[11] ) << 8;
      const QByteArray fields = dbf.read( headerLength - 32 );
      int at = 1;
      for ( int i = 0; i < field; ++i )
        at += static_cast<unsigned char>( fields[32 * i + 16] );
      const int width = static_cast<unsigned char>( fields[32 * field + 16] );
      const QByteArray padding( width - text.size(), ' ' );
      return dbf.seek( headerLength + record * recordLength + at ) && dbf.write( right ? padding + text : text + padding ) == width;
    }

    //! Gives \a verifier \a rows as the writer hands them to OGR, with the ids from 0.
    static void give( SkrWriteVerifier &verifier, const QList<Row> &rows )
    {
      OGRFeatureDefnH defn = OGR_FD_Create( "t" );
      OGR_FD_Reference( defn );
      const std::pair<const char *, OGRFieldType> fields[] = { { "s", OFTString }, { "n", OFTInteger }, { "r", OFTReal }, { "d", OFTDate } };
      for ( const auto &field : fields )
      {
        OGRFieldDefnH fieldDefn = OGR_Fld_Create( field.first, field.second );
        OGR_FD_AddFieldDefn( defn, fieldDefn );
        OGR_Fld_Destroy( fieldDefn );
      }
      verifier.setFieldNames( { QStringLiteral( "s" ), QStringLiteral( "n" ), QStringLiteral( "r" ), QStringLiteral( "d" ) } );
      qint64 fid = 0;
      for ( const Row &row : rows )
      {
        OGRFeatureH feature = OGR_F_Create( defn );
        OGR_F_SetFID( feature, fid++ );
        if ( row.text.isNull() )
          OGR_F_SetFieldNull( feature, 0 );
        else
          OGR_F_SetFieldString( feature, 0, row.text.constData() );
        if ( row.whole.isNull() )
          OGR_F_SetFieldNull( feature, 1 );
        else
          OGR_F_SetFieldInteger( feature, 1, row.whole.toInt() );
        if ( row.real.isNull() )
          OGR_F_SetFieldNull( feature, 2 );
        else
          OGR_F_SetFieldDouble( feature, 2, row.real.toDouble() );
        if ( row.date.isNull() )
          OGR_F_SetFieldNull( feature, 3 );
        else
          OGR_F_SetFieldDateTime( feature, 3, row.date.left( 4 ).toInt(), row.date.mid( 5, 2 ).toInt(), row.date.mid( 8, 2 ).toInt(), 0, 0, 0, 0 );
        const QByteArray bytes = SkrTestUtils::isoWkbOfWkt( row.wkt.constData() );
        OGRGeometryH geometry = nullptr;
        OGR_G_CreateFromWkb( bytes.constData(), nullptr, &geometry, bytes.size() );
        OGR_F_SetGeometryDirectly( feature, geometry );
        verifier.addFeature( feature );
        OGR_F_Destroy( feature );
      }
      OGR_FD_Release( defn );
    }

    //! The read system calls the process made so far (its "syscr"); -1 where it cannot tell.
    static qint64 readCalls()
    {
      QFile io( QStringLiteral( "/proc/self/io" ) );
      if ( io.open( QIODevice::ReadOnly ) )
      {
        for ( const QByteArray &line : io.readAll().split( '\n' ) )
        {
          if ( line.startsWith( "syscr:" ) )
            return line.mid( 6 ).trimmed().toLongLong();
        }
      }
      return -1;
    }

    static QList<Row> points()
    {
      return { { "POINT (6.1 49.6)", "a b", "1", "0.5", "2024-01-31" },
               { "POINT (-1e+20 0.25)", "  spaces about  ", "-22", "-1e-05", QByteArray() },
               { QByteArray(), "", QByteArray(), QByteArray(), "1999-12-01" },
               { "POINT (3 4)", QByteArray(), "0", "123456.789", QByteArray() },
               { "POINT (5 6)", "\xc3\xa9t\xc3\xa9", "7", "0", "2000-02-29" } };
    }

  private slots:
    void initTestCase()
    {
      GDALAllRegister();
    }

    void readsAsGdalDoes_data()
    {
      QTest::addColumn<int>( "type" );
      QTest::addColumn<QList<QByteArray>>( "shapes" );
      QTest::addColumn<bool>( "supported" );
      QTest::addColumn<QByteArray>( "encoding" );
      const QList<QByteArray> lines { "LINESTRING (1 2,3.5 4.25)", "MULTILINESTRING ((1 2,3 4),(5 6,7 8,9 10))", QByteArray() };
      const QList<QByteArray> polygons { "POLYGON ((0 0,0 10,10 10,10 0,0 0))", "POLYGON ((0 0,10 0,10 10,0 0))", QByteArray() };
      // what it reads: the values, the NULLs and the geometries GDAL reads
      QTest::newRow( "points" ) << static_cast<int>( wkbPoint ) << QList<QByteArray>() << true << QByteArray( "UTF-8" );
      QTest::newRow( "lines" ) << static_cast<int>( wkbLineString ) << lines << true << QByteArray( "UTF-8" );
      QTest::newRow( "polygons of one ring" ) << static_cast<int>( wkbPolygon ) << polygons << true << QByteArray( "UTF-8" );
      // what it leaves to GDAL
      QTest::newRow( "a polygon with a hole" ) << static_cast<int>( wkbPolygon ) << QList<QByteArray> { "POLYGON ((0 0,0 10,10 10,10 0,0 0),(1 1,2 1,2 2,1 1))" } << false << QByteArray( "UTF-8" );
      QTest::newRow( "polygons of a multipolygon" ) << static_cast<int>( wkbMultiPolygon ) << QList<QByteArray> { "MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))" } << false << QByteArray( "UTF-8" );
      QTest::newRow( "z values" ) << static_cast<int>( wkbPoint25D ) << QList<QByteArray> { "POINT Z (1 2 3)" } << false << QByteArray( "UTF-8" );
      QTest::newRow( "multipoints" ) << static_cast<int>( wkbMultiPoint ) << QList<QByteArray> { "MULTIPOINT ((1 2),(3 4))" } << false << QByteArray( "UTF-8" );
      QTest::newRow( "another encoding" ) << static_cast<int>( wkbPoint ) << QList<QByteArray>() << false << QByteArray( "ISO-8859-1" );
      QTest::newRow( "no .cpg" ) << static_cast<int>( wkbPoint ) << QList<QByteArray>() << false << QByteArray( "" );
    }

    void readsAsGdalDoes()
    {
      QFETCH( int, type );
      QFETCH( QList<QByteArray>, shapes );
      QFETCH( bool, supported );
      QFETCH( QByteArray, encoding );
      QList<Row> rows = points();
      for ( int i = 0; !shapes.isEmpty() && i < rows.size(); ++i )
        rows[i].wkt = shapes.value( i );
      QTemporaryDir dir;
      const QString path = write( dir, static_cast<OGRwkbGeometryType>( type ), rows, encoding.constData() );
      QVERIFY( !path.isEmpty() );
      SkrShapefileReader reader( path );
      if ( !supported )
      {
        QVERIFY( SkrTestUtils::readsUnsupported( reader ) );
        return;
      }
      QVERIFY( reader.start() );

      GDALDatasetH dataset = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
      QVERIFY( dataset );
      OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
      OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
      const std::vector<std::string> &fields = reader.fields();
      int count = 0;
      while ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
      {
        const bool read = reader.next();
        QString difference = read ? QString() : QStringLiteral( "the reader ends before GDAL" );
        for ( size_t f = 0; read && difference.isEmpty() && f < fields.size(); ++f )
        {
          const int index = OGR_FD_GetFieldIndex( defn, fields[f].c_str() );
          const bool null = !OGR_F_IsFieldSetAndNotNull( feature, index );
          if ( null != reader.isNull( f ) )
            difference = QStringLiteral( "field %1: GDAL reads %2" ).arg( fields[f].c_str(), null ? QStringLiteral( "NULL" ) : QString::fromUtf8( OGR_F_GetFieldAsString( feature, index ) ) );
          else if ( !null && reader.fieldType( f ) == 'C' && std::string( OGR_F_GetFieldAsString( feature, index ) ) != std::string( reader.values().at( f ) ) )
            difference = QStringLiteral( "field %1: GDAL reads %2" ).arg( fields[f].c_str(), OGR_F_GetFieldAsString( feature, index ) );
          else if ( !null && reader.fieldType( f ) != 'C' && reader.fieldType( f ) != 'D'
                    && OGR_F_GetFieldAsDouble( feature, index ) != std::stod( std::string( reader.values().at( f ) ) ) )
            difference = QStringLiteral( "field %1: GDAL reads %2" ).arg( fields[f].c_str(), OGR_F_GetFieldAsString( feature, index ) );
        }
        const std::string gdal = SkrTestUtils::isoWkb( OGR_F_GetGeometryRef( feature ) ).toStdString();
        if ( read && difference.isEmpty() && gdal != reader.wkb() )
          difference = QStringLiteral( "another geometry" );
        OGR_F_Destroy( feature );
        QVERIFY2( difference.isEmpty(), qPrintable( QStringLiteral( "record %1: %2" ).arg( count + 1 ).arg( difference ) ) );
        ++count;
      }
      GDALClose( dataset );
      QCOMPARE( count, rows.size() );
      QVERIFY( !reader.next() );
      QVERIFY( reader.atEnd() );
    }

    // A record marked deleted (GDAL passes over it) is left to GDAL
    void leavesDeletedRecordsToGdal()
    {
      QTemporaryDir dir;
      const QString path = write( dir, wkbPoint, points() );
      QVERIFY( !path.isEmpty() );
      const char *const options[] = { "AUTO_REPACK=NO", nullptr };
      GDALDatasetH ds = GDALOpenEx( QFile::encodeName( path ).constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, options, nullptr );
      QVERIFY( ds );
      QCOMPARE( OGR_L_DeleteFeature( GDALDatasetGetLayer( ds, 0 ), 1 ), OGRERR_NONE );
      GDALClose( ds );
      SkrShapefileReader reader( path );
      QVERIFY( SkrTestUtils::readsUnsupported( reader ) );
    }

    /**
     * The verifier reads a shapefile itself only where that reading agrees with GDAL's: a file
     * it cannot read so, or that holds other values than those given, is read by GDAL, and
     * what GDAL reads decides.
     */
    void verifierLeavesToGdalWhatItCannotTell_data()
    {
      QTest::addColumn<int>( "record" );
      QTest::addColumn<int>( "field" );
      QTest::addColumn<QByteArray>( "text" );
      QTest::addColumn<bool>( "agrees" );
      QTest::addColumn<QString>( "said" );
      QTest::newRow( "as given" ) << -1 << 0 << QByteArray() << true << QString();
      // GDAL's reading agrees where the verifier's own does not know the form
      QTest::newRow( "a number written otherwise" ) << 0 << 2 << QByteArray( "0.50" ) << true << QString();
      QTest::newRow( "another text" ) << 0 << 0 << QByteArray( "a c" ) << false << QStringLiteral( "field s holds" );
      QTest::newRow( "a number one off" ) << 1 << 1 << QByteArray( "-23" ) << false << QStringLiteral( "field n holds" );
      QTest::newRow( "another date" ) << 0 << 3 << QByteArray( "20240130" ) << false << QStringLiteral( "field d holds" );
      QTest::newRow( "a value where NULL was given" ) << 2 << 2 << QByteArray( "1" ) << false << QStringLiteral( "field r holds" );
    }

    void verifierLeavesToGdalWhatItCannotTell()
    {
      QFETCH( int, record );
      QFETCH( int, field );
      QFETCH( QByteArray, text );
      QFETCH( bool, agrees );
      QFETCH( QString, said );
      QList<Row> rows = points();
      rows[2].wkt = "POINT (7 8)";
      QTemporaryDir dir;
      const QString path = write( dir, wkbPoint, rows );
      QVERIFY( !path.isEmpty() );
      // the .dbf changed in place behind the writer's back
      if ( record >= 0 )
        QVERIFY( setDbfField( dir.filePath( QStringLiteral( "t.dbf" ) ), record, field, text, field != 0 ) );

      // the features as the writer hands them to OGR (a text without spaces about it: a
      // shapefile does not keep them, and the writer refuses such a text)
      rows[1].text = "spaces about";
      SkrWriteVerifier verifier( QStringLiteral( "ESRI Shapefile" ) );
      give( verifier, rows );
      QString difference;
      const bool same = verifier.verify( path, QString(), &difference );
      QVERIFY2( same == agrees, qPrintable( difference ) );
      if ( !said.isEmpty() )
        QVERIFY2( difference.contains( said ), qPrintable( difference ) );
    }

    // The read back of a shapefile reads its files through large windows, not a few kilobytes
    // at a time as GDAL does as it makes a feature of each record
    void readsBackInLargePieces()
    {
      QList<Row> rows;
      for ( int i = 0; i < 20000; ++i )
      {
        QByteArray ring = "POLYGON ((";
        for ( int k = 0; k < 20; ++k )
          ring += QByteArray::number( i + ( k % 2 ) ) + " " + QByteArray::number( k ) + ",";
        ring += QByteArray::number( i ) + " 0))";
        rows << Row { ring, "name " + QByteArray::number( i ), QByteArray::number( i ), "0.5", "2020-01-01" };
      }
      QTemporaryDir dir;
      const QString path = write( dir, wkbPolygon, rows );
      QVERIFY( !path.isEmpty() );
      SkrWriteVerifier verifier( QStringLiteral( "ESRI Shapefile" ) );
      give( verifier, rows );
      const qint64 before = readCalls();
      QVERIFY( before >= 0 );
      QString difference;
      QVERIFY2( verifier.verify( path, QString(), &difference ), qPrintable( difference ) );
      // some 8 MB: GDAL reads them four kilobytes at a time, some two thousand reads
      QVERIFY2( readCalls() - before < 300, qPrintable( QStringLiteral( "%1 reads" ).arg( readCalls() - before ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkrShapefileReader )
#include "testskrshapefilereader.moc"
