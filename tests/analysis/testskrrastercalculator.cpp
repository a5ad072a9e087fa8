/*
 * Checks an expression parser and a raster calculation against expected values, a numpy reference
 * run as a separate process, and the files left on disk. initTestCase() copies two rasters to a
 * temporary directory and opens them as layers; entries() turns their bands into the references
 * that expressions may name. Slots with a _data() partner run once for each row of its table. The
 * calculation tests write into the same directory, so they use output names of their own, and
 * several compare the directory's listing to see that no extra file stays behind.
 */
#include "skrtestutils.h"

#include "skrproviderregistry.h"
#include "skrrastercalcnode.h"
#include "skrrastercalculator.h"
#include "skrrasterlayer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gdal.h>

#include <cmath>
#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace
{

  // Fingerprint used to show that a file was left alone. A file that can't be opened gives an
  // empty array, which differs from the 16-byte hash of an empty file.
  QByteArray md5( const QString &path )
  {
    QFile f( path );
    if ( !f.open( QIODevice::ReadOnly ) )
      return QByteArray();
    return QCryptographicHash::hash( f.readAll(), QCryptographicHash::Md5 );
  }
}

/**
 * The raster calculator: its expression language and the calculation on real rasters (a
 * DEM with no-data cells and a six-band Landsat image), checked against numpy, with
 * outputs on other grids than the inputs', cancelling and the refusals.
 */
class TestSkrRasterCalculator : public QObject
{
    Q_OBJECT

  private:
    // Declared before the layers on purpose: members are destroyed in reverse order, so the layers
    // are gone before the directory with their files is removed.
    std::unique_ptr<QTemporaryDir> mDir;
    QString mElev;
    QString mLandsat;
    std::unique_ptr<SkrRasterLayer> mElevLayer;
    std::unique_ptr<SkrRasterLayer> mLandsatLayer;

    // The entries carry plain pointers to layers that the test object owns, so a calculator made
    // with this list must not outlive them.
    QVector<SkrRasterCalculatorEntry> entries() const
    {
      QVector<SkrRasterCalculatorEntry> list;
      for ( SkrRasterLayer *layer : { mElevLayer.get(), mLandsatLayer.get() } )
      {
        // Bands count from 1, so the references run "l7@1", "l7@2" and so on. A band the layer
        // lacks gets no entry, which is what the "missing band" refusal relies on.
        for ( unsigned int b = 1; b <= layer->bandCount(); ++b )
        {
          SkrRasterCalculatorEntry e;
          e.ref = layer->name() + '@' + QString::number( b );
          e.raster = layer;
          e.bandNumber = static_cast<int>( b );
          list << e;
        }
      }
      return list;
    }

    /**
     * Runs the numpy reference (rastercalcreference.py) on \a job; empty on agreement,
     * else what differs.
     */
    QString compareWithNumpy( const QJsonObject &job )
    {
      // The whole job travels as one compact JSON argument after the script's path, so no job file
      // appears in the directory whose contents the tests compare.
      QProcess python;
      python.start( QStringLiteral( "/usr/bin/python3" ), { QStringLiteral( SKR_RASTERCALC_REFERENCE ),
                    QString::fromUtf8( QJsonDocument( job ).toJson( QJsonDocument::Compact ) ) } );
      // Also false when the interpreter could not be started, so a missing Python fails the test
      // instead of passing for agreement.
      if ( !python.waitForFinished( 120000 ) )
        return QStringLiteral( "the reference did not finish" );
      // Both streams are joined so that a Python traceback, which goes to standard error, reaches
      // the failure message along with the script's own output.
      const QString output = QString::fromUtf8( python.readAllStandardOutput() + python.readAllStandardError() );
      if ( python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0 )
        return output;
      return QString();
    }

  private slots:
    void initTestCase()
    {
      // GDAL knows no format until its drivers are registered; the layers below and the GDALOpen()
      // in cancelKeepsWhatWasThere() depend on it.
      GDALAllRegister();
      QVERIFY( SkrProviderRegistry::instance()->providerList().contains( QStringLiteral( "gdal" ) ) );
      mDir.reset( new QTemporaryDir );
      mElev = SkrTestUtils::copyTestData( QStringLiteral( "elev.tif" ), mDir->path() );
      mLandsat = SkrTestUtils::copyTestData( QStringLiteral( "L7_ETMs.tif" ), mDir->path() );
      // The names given here, "elev" and "l7", are the ones expressions use before the "@";
      // renaming a layer would break the rows of the later tables.
      mElevLayer.reset( new SkrRasterLayer( mElev, QStringLiteral( "elev" ) ) );
      mLandsatLayer.reset( new SkrRasterLayer( mLandsat, QStringLiteral( "l7" ) ) );
      QVERIFY( mElevLayer->isValid() && mLandsatLayer->isValid() );
    }

    // The value column counts only for valid rows without references, which can be calculated with
    // no raster. In the other rows its 0.0 is a filler that parser() does not look at.
    void parser_data()
    {
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<bool>( "valid" );
      QTest::addColumn<QStringList>( "references" );
      QTest::addColumn<double>( "value" ); // of expressions without references; NaN: no data

      // Marks an expected result of no data. It lets the rows for 1 / 0 and sqrt(-1) share the
      // column with ordinary numbers.
      const double nan = std::nan( "" );
      QTest::newRow( "sum" ) << "dem@1 + 2" << true << QStringList { "dem@1" } << 0.0;
      // "dem@10" begins with "dem@1", so a reader that stopped at the first band that fits would
      // go wrong here. Used twice, the reference is expected once in the list.
      QTest::newRow( "prefix of another band" ) << "dem@10 * 2 + dem@10" << true << QStringList { "dem@10" } << 0.0;
      QTest::newRow( "both bands" ) << "dem@10 - dem@1" << true << QStringList { "dem@10", "dem@1" } << 0.0;
      QTest::newRow( "quoted with blanks and operators" ) << "\"my dem (v2)@3\" / \"a-b@1\"" << true << QStringList { "my dem (v2)@3", "a-b@1" } << 0.0;
      // Without the C++ escapes the text is "x@y \"q\"@2" + 1: a backslash keeps a quote inside
      // the name, and the last @ is the one that separates the band.
      QTest::newRow( "quoted with @ and a quote" ) << "\"x@y \\\"q\\\"@2\" + 1" << true << QStringList { "x@y \"q\"@2" } << 0.0;
      QTest::newRow( "dotted name" ) << "elev.tif@1>0" << true << QStringList { "elev.tif@1" } << 0.0;
      // Power first, then product, then sum: 3 ^ 2 = 9, 2 * 9 = 18, 1 + 18 = 19.
      QTest::newRow( "precedence" ) << "1 + 2 * 3 ^ 2" << true << QStringList() << 19.0;
      // Read from the right this is 2^(3^2) = 2^9 = 512; read from the left it would be (2^3)^2 =
      // 64.
      QTest::newRow( "power binds right" ) << "2^3^2" << true << QStringList() << 512.0;
      // The sign applies to the finished power, -(2^2) = -4, and not to the base, which would give
      // 4.
      QTest::newRow( "unary minus below power" ) << "-2^2" << true << QStringList() << -4.0;
      QTest::newRow( "negative exponent" ) << "2^-1" << true << QStringList() << 0.5;
      QTest::newRow( "double minus" ) << "3 - -2" << true << QStringList() << 5.0;
      QTest::newRow( "functions" ) << "sqrt(16) + cos(0) + SIN(0) + atan(0) + asin(0) + acos(1) + tan(0)" << true << QStringList() << 5.0;
      // A comparison yields 1 or 0, so the terms add up as 1 + 1 + 0 + 0 + 1 + 0 + 1 = 4.
      QTest::newRow( "comparisons" ) << "(1 < 2) + (2 <= 2) + (3 > 4) + (4 >= 5) + (1 = 1) + (1 != 1) + (1 <> 2)" << true << QStringList() << 4.0;
      // Read as 1 OR (0 AND 0) = 1. With equal precedence from the left it would be (1 OR 0) AND 0
      // = 0.
      QTest::newRow( "and before or" ) << "1 OR 0 AND 0" << true << QStringList() << 1.0;
      QTest::newRow( "lower-case keywords" ) << "(2 > 1) and (3 > 2)" << true << QStringList() << 1.0;
      QTest::newRow( "exponent number" ) << "1.5e2 + .5" << true << QStringList() << 150.5;
      QTest::newRow( "division by zero" ) << "1 / 0" << true << QStringList() << nan;
      QTest::newRow( "root of a negative" ) << "sqrt(-1)" << true << QStringList() << nan;
      // No data passes through a comparison: the answer is no data too, not a 0 for "false".
      QTest::newRow( "no data in a comparison" ) << "sqrt(-1) < 1" << true << QStringList() << nan;
      QTest::newRow( "empty" ) << "   " << false << QStringList() << 0.0;
      QTest::newRow( "dangling operator" ) << "dem@1 +" << false << QStringList() << 0.0;
      QTest::newRow( "unclosed bracket" ) << "sqrt(dem@1" << false << QStringList() << 0.0;
      QTest::newRow( "closing too many" ) << "(1))" << false << QStringList() << 0.0;
      QTest::newRow( "function without bracket" ) << "sqrt 4" << false << QStringList() << 0.0;
      QTest::newRow( "bare name" ) << "dem" << false << QStringList() << 0.0;
      QTest::newRow( "band 0" ) << "dem@0" << false << QStringList() << 0.0;
      QTest::newRow( "blank in a bare name" ) << "my dem@1" << false << QStringList() << 0.0;
      QTest::newRow( "unclosed quote" ) << "\"dem@1 + 1" << false << QStringList() << 0.0;
      QTest::newRow( "quoted without band" ) << "\"dem\" + 1" << false << QStringList() << 0.0;
      QTest::newRow( "bad number" ) << "1.2.3" << false << QStringList() << 0.0;
      QTest::newRow( "stray character" ) << "1 # 2" << false << QStringList() << 0.0;
    }

    void parser()
    {
      QFETCH( QString, expression );
      QFETCH( bool, valid );
      QFETCH( QStringList, references );
      QFETCH( double, value );

      QString error;
      // The caller owns the tree returned, hence the unique_ptr. A refused expression gives a null
      // pointer and fills the error; the next two checks hold both to the same answer.
      std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( expression, error ) );
      QCOMPARE( tree != nullptr, valid );
      QCOMPARE( error.isEmpty(), valid );
      if ( !valid )
        return;
      QCOMPARE( tree->referencedRasters(), references );
      // written back, the tree reads the same
      std::unique_ptr<SkrRasterCalcNode> again( SkrRasterCalcNode::parseRasterCalcString( tree->toString(), error ) );
      QVERIFY2( again, qPrintable( tree->toString() + ": " + error ) );
      // The two trees are compared through their text, so writing a tree and reading it back must
      // arrive at the same text again.
      QCOMPARE( again->toString(), tree->toString() );
      if ( references.isEmpty() )
      {
        SkrRasterMatrix result;
        QVERIFY( tree->calculate( {}, result ) );
        QVERIFY( result.isNumber() );
        // NaN compares unequal to itself, so it is asked for by name instead of compared with the
        // expected value.
        if ( std::isnan( value ) )
          QVERIFY( std::isnan( result.number() ) );
        else
          QCOMPARE( result.number(), value );
      }
    }

    void quoting_data()
    {
      QTest::addColumn<QString>( "reference" );
      QTest::addColumn<QString>( "written" );
      QTest::newRow( "plain" ) << "dem@1" << "dem@1";
      QTest::newRow( "dots and underscores" ) << "dem_2.tif@12" << "dem_2.tif@12";
      QTest::newRow( "blank" ) << "my dem@1" << "\"my dem@1\"";
      QTest::newRow( "operator" ) << "a-b@1" << "\"a-b@1\"";
      QTest::newRow( "at sign" ) << "a@b@2" << "\"a@b@2\"";
      // The raw name is a"b\c@1. Written back, it gains surrounding quotes and a backslash before
      // the inner quote and before the backslash: "a\"b\\c@1".
      QTest::newRow( "quote and backslash" ) << "a\"b\\c@1" << "\"a\\\"b\\\\c@1\"";
    }

    void quoting()
    {
      QFETCH( QString, reference );
      QFETCH( QString, written );
      QCOMPARE( SkrRasterCalcNode::quotedReference( reference ), written );
      QString error;
      // The quoted form is put into a larger expression, so its end has to be recognised there,
      // and the name read back must be the unquoted original.
      std::unique_ptr<SkrRasterCalcNode> tree( SkrRasterCalcNode::parseRasterCalcString( written + " * 2", error ) );
      QVERIFY2( tree, qPrintable( error ) );
      QCOMPARE( tree->referencedRasters(), QStringList { reference } );
    }

    void againstNumpy_data()
    {
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<QString>( "numpy" );
      QTest::addColumn<QStringList>( "inputs" ); // name=layer@band pairs for the reference
      QTest::addColumn<QString>( "grid" );       // "elev", "landsat", "elev coarse", "elev shifted", "elev fine"
      QTest::addColumn<QString>( "format" );

      QTest::newRow( "dem arithmetic" ) << "elev@1 * 2 + 1" << "a * 2 + 1" << QStringList { "a=elev@1" } << "elev" << "GTiff";
      QTest::newRow( "dem condition" ) << "(elev@1 > 300) * elev@1" << "(a > 300) * a" << QStringList { "a=elev@1" } << "elev" << "GTiff";
      QTest::newRow( "dem functions" ) << "sqrt(elev@1) - elev@1 / 10 ^ 2" << "np.sqrt(a) - a / 10 ** 2" << QStringList { "a=elev@1" } << "elev" << "GTiff";
      QTest::newRow( "dem logic" ) << "elev@1 >= 200 AND elev@1 <= 400 OR elev@1 = 547" << "((a >= 200) & (a <= 400)) | (a == 547)"
                                   << QStringList { "a=elev@1" } << "elev" << "GTiff";
      // The calculator gives no data for a division by zero, so the reference turns cells whose
      // sum is 0 into NaN before the two are compared.
      QTest::newRow( "landsat ndvi" ) << "(l7@4 - l7@3) / (l7@4 + l7@3)" << "np.where(n + r == 0, np.nan, (n - r) / (n + r))"
                                      << QStringList { "n=l7@4", "r=l7@3" } << "landsat" << "GTiff";
      QTest::newRow( "landsat to another format" ) << "-l7@1 + l7@6 * 0.5" << "-b1 + b6 * 0.5" << QStringList { "b1=l7@1", "b6=l7@6" } << "landsat" << "HFA";
      QTest::newRow( "coarser grid" ) << "elev@1 - 100" << "a - 100" << QStringList { "a=elev@1" } << "elev coarse" << "GTiff";
      QTest::newRow( "finer grid" ) << "elev@1 + 0.25" << "a + 0.25" << QStringList { "a=elev@1" } << "elev fine" << "GTiff";
      QTest::newRow( "shifted extent" ) << "elev@1 * elev@1" << "a * a" << QStringList { "a=elev@1" } << "elev shifted" << "GTiff";
      QTest::newRow( "constant" ) << "3 * 4" << "12.0" << QStringList() << "elev" << "GTiff";
    }

    void againstNumpy()
    {
      QFETCH( QString, expression );
      QFETCH( QString, numpy );
      QFETCH( QStringList, inputs );
      QFETCH( QString, grid );
      QFETCH( QString, format );

      // A grid name that starts with "elev" works from the DEM; any other row takes the Landsat
      // image's extent and size.
      const SkrRectangle e = grid.startsWith( QLatin1String( "elev" ) ) ? mElevLayer->extent() : mLandsatLayer->extent();
      int cols = grid.startsWith( QLatin1String( "elev" ) ) ? mElevLayer->width() : mLandsatLayer->width();
      int rows = grid.startsWith( QLatin1String( "elev" ) ) ? mElevLayer->height() : mLandsatLayer->height();
      SkrRectangle extent = e;
      if ( grid == QLatin1String( "elev coarse" ) )
      {
        // Only the cell counts change while the extent stays, so cells become about three times as
        // wide and high. The division drops a remainder, for example 100 columns give 33.
        cols = cols / 3;
        rows = rows / 3;
      }
      else if ( grid == QLatin1String( "elev fine" ) )
      {
        cols *= 4;
        rows *= 4;
      }
      else if ( grid == QLatin1String( "elev shifted" ) )
      {
        // a third of the output lies outside the DEM: no data there
        extent = SkrRectangle( e.xMinimum() + e.width() / 3, e.yMinimum() - e.height() / 4, e.xMaximum() + e.width() / 3, e.yMaximum() - e.height() / 4 );
      }

      // The row's name makes the output unique: "dem arithmetic" becomes out_dem_arithmetic.tif.
      // Blanks are replaced in the file name only, before the directory is put in front.
      const QString output = mDir->filePath( QStringLiteral( "out_%1.%2" ).arg( QTest::currentDataTag() ).arg( format == "HFA" ? "img" : "tif" ).replace( ' ', '_' ) );
      QList<int> progress;
      SkrRasterCalculator calculator( expression, output, format, extent, cols, rows, entries() );
      // Returning true lets the calculation go on. The share is cut to a whole percentage, so the
      // check for 100 below holds only when the last call reports the full share, not 0.999.
      const int result = calculator.processCalculation( [&progress]( double share ) { progress << static_cast<int>( share * 100 ); return true; } );
      QVERIFY2( result == SkrRasterCalculator::Success, qPrintable( calculator.lastError() ) );
      QVERIFY( !progress.isEmpty() );
      QCOMPARE( progress.last(), 100 );
      // nothing is left under a temporary name
      QCOMPARE( QDir( mDir->path() ).entryList( QStringList { QStringLiteral( "*.part-*" ) }, QDir::Files | QDir::Hidden ), QStringList() );

      QJsonObject job;
      job.insert( QStringLiteral( "output" ), output );
      job.insert( QStringLiteral( "expr" ), numpy );
      job.insert( QStringLiteral( "extent" ), QJsonArray { extent.xMinimum(), extent.yMinimum(), extent.xMaximum(), extent.yMaximum() } );
      job.insert( QStringLiteral( "cols" ), cols );
      job.insert( QStringLiteral( "rows" ), rows );
      job.insert( QStringLiteral( "minValid" ), 100 );
      QJsonObject in;
      // A pair such as "n=l7@4" is split at "=" into the variable n and the reference l7@4, which
      // becomes the Landsat path and band 4.
      for ( const QString &pair : inputs )
      {
        const QString name = pair.section( '=', 0, 0 );
        const QString ref = pair.section( '=', 1 );
        const QString path = ref.startsWith( QLatin1String( "elev" ) ) ? mElev : mLandsat;
        in.insert( name, QJsonArray { path, ref.section( '@', 1 ).toInt() } );
      }
      job.insert( QStringLiteral( "inputs" ), in );
      const QString difference = compareWithNumpy( job );
      QVERIFY2( difference.isEmpty(), qPrintable( difference ) );
    }

    void cancelKeepsWhatWasThere()
    {
      const QString output = mDir->filePath( QStringLiteral( "kept.tif" ) );
      // The earlier output is plain text, not a raster, so any rewriting shows in its hash and it
      // can't be mistaken for a finished calculation.
      QFile previous( output );
      QVERIFY( previous.open( QIODevice::WriteOnly ) );
      previous.write( "an earlier result" );
      previous.close();
      const QByteArray before = md5( output );

      // a grid of many blocks, cancelled after the first
      int calls = 0;
      SkrRasterCalculator calculator( QStringLiteral( "elev@1 + 1" ), output, QStringLiteral( "GTiff" ), mElevLayer->extent(), 2000, 6000, entries() );
      // The first call counts 1 and returns true, the second counts 2 and returns false. A count
      // of exactly 2 afterwards shows that the callback was not asked again once it had refused.
      const int result = calculator.processCalculation( [&calls]( double ) { return ++calls < 2; } );
      QCOMPARE( result, static_cast<int>( SkrRasterCalculator::Canceled ) );
      QCOMPARE( calls, 2 );
      QCOMPARE( md5( output ), before );
      QCOMPARE( QDir( mDir->path() ).entryList( QStringList { QStringLiteral( "*kept*" ) }, QDir::Files | QDir::Hidden ), QStringList { QStringLiteral( "kept.tif" ) } );

      // run to the end, it replaces the earlier file
      QCOMPARE( calculator.processCalculation( []( double ) { return true; } ), static_cast<int>( SkrRasterCalculator::Success ) );
      // Opened with GDAL itself: the text written at the start would not open, and the width of
      // 2000 ties the file to this calculation.
      GDALDatasetH ds = GDALOpen( output.toUtf8().constData(), GA_ReadOnly );
      QVERIFY( ds );
      QCOMPARE( GDALGetRasterXSize( ds ), 2000 );
      GDALClose( ds );
    }

    // A disk that fills while the output is written (a file size limit stands for it): the
    // calculation fails, and the earlier output with the files beside it stays as it was.
    void fullDiskKeepsWhatWasThere()
    {
      const QString output = mDir->filePath( QStringLiteral( "full.tif" ) );
      SkrRasterCalculator first( QStringLiteral( "elev@1 * 2" ), output, QStringLiteral( "GTiff" ), mElevLayer->extent(), 200, 200, entries() );
      QCOMPARE( first.processCalculation(), static_cast<int>( SkrRasterCalculator::Success ) );
      const QByteArray before = md5( output );

      // A million cells, at even one uncompressed byte each, exceed the 300000 bytes allowed
      // below, so the limit strikes while this output is being written.
      SkrRasterCalculator larger( QStringLiteral( "elev@1 + 1" ), output, QStringLiteral( "GTiff" ), mElevLayer->extent(), 1000, 1000, entries() );
      struct rlimit unlimited;
      QCOMPARE( ::getrlimit( RLIMIT_FSIZE, &unlimited ), 0 );
      ::signal( SIGXFSZ, SIG_IGN );
      // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, as set
      // above, the write returns an error that the calculator can report.
      struct rlimit limited = unlimited;
      // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
      // one again afterwards.
      limited.rlim_cur = 300000;
      QCOMPARE( ::setrlimit( RLIMIT_FSIZE, &limited ), 0 );
      // The result is kept and checked only after the limit is restored: a failing QCOMPARE
      // returns at once and would leave the limit on for the tests that follow.
      const int result = larger.processCalculation();
      ::setrlimit( RLIMIT_FSIZE, &unlimited );
      QCOMPARE( result, static_cast<int>( SkrRasterCalculator::CreateOutputError ) );
      QCOMPARE( md5( output ), before );
      QCOMPARE( QDir( mDir->path() ).entryList( QStringList { QStringLiteral( "*full*" ), QStringLiteral( ".skerry-*" ) }, QDir::AllEntries | QDir::Hidden ),
                QStringList { QStringLiteral( "full.tif" ) } );
    }

    void refusals_data()
    {
      QTest::addColumn<QString>( "expression" );
      QTest::addColumn<QString>( "output" );
      QTest::addColumn<QString>( "format" );
      QTest::addColumn<int>( "columns" );
      QTest::addColumn<int>( "result" );

      QTest::newRow( "expression" ) << "elev@1 +" << "bad1.tif" << "GTiff" << 10 << int( SkrRasterCalculator::ParserError );
      QTest::newRow( "unknown layer" ) << "nothere@1 * 2" << "bad2.tif" << "GTiff" << 10 << int( SkrRasterCalculator::BandError );
      QTest::newRow( "missing band" ) << "elev@2 * 2" << "bad3.tif" << "GTiff" << 10 << int( SkrRasterCalculator::BandError );
      // The output is placed in the temporary directory, where "elev.tif" is the copy that the
      // layer "elev" reads from.
      QTest::newRow( "output is an input" ) << "elev@1 * 2" << "elev.tif" << "GTiff" << 10 << int( SkrRasterCalculator::OutputIsInput );
      QTest::newRow( "unknown format" ) << "elev@1 * 2" << "bad4.tif" << "NoSuchFormat" << 10 << int( SkrRasterCalculator::CreateOutputError );
      // GDAL's JPEG driver can copy a finished dataset but can't create one to be filled block by
      // block.
      QTest::newRow( "read-only format" ) << "elev@1 * 2" << "bad5.jpg" << "JPEG" << 10 << int( SkrRasterCalculator::CreateOutputError );
      QTest::newRow( "empty grid" ) << "elev@1 * 2" << "bad6.tif" << "GTiff" << 0 << int( SkrRasterCalculator::BadOutputGrid );
      QTest::newRow( "missing folder" ) << "elev@1 * 2" << "no/such/folder/bad7.tif" << "GTiff" << 10 << int( SkrRasterCalculator::CreateOutputError );
    }

    void refusals()
    {
      QFETCH( QString, expression );
      QFETCH( QString, output );
      QFETCH( QString, format );
      QFETCH( int, columns );
      QFETCH( int, result );

      const QByteArray elevBefore = md5( mElev );
      // Hidden files are listed too, so a temporary file with a leading dot would show as a
      // difference after the refusal.
      const QStringList filesBefore = QDir( mDir->path() ).entryList( QDir::Files | QDir::Hidden );
      SkrRasterCalculator calculator( expression, mDir->filePath( output ), format, mElevLayer->extent(), columns, 10, entries() );
      // Run without a progress callback, which the calculator has to accept.
      QCOMPARE( calculator.processCalculation( nullptr ), result );
      QVERIFY( !calculator.lastError().isEmpty() );
      QVERIFY( !SkrRasterCalculator::resultText( result ).isEmpty() );
      QCOMPARE( md5( mElev ), elevBefore );
      QCOMPARE( QDir( mDir->path() ).entryList( QDir::Files | QDir::Hidden ), filesBefore );
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for the
// meta-object and the slots to be found.
SKERRY_TEST_MAIN( TestSkrRasterCalculator )
#include "testskrrastercalculator.moc"
