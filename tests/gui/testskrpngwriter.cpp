/*
 * Writes a painted test picture with SkrPngWriter and reads it back with QImage. Each row of
 * roundTrip_data() converts the same drawing to another image format, with or without
 * transparency, and roundTrip() compares pixels, alpha channel and resolution. failures() covers a
 * null image and a path that cannot be opened.
 */
#include "skrtestutils.h"

#include "skrpngwriter.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

// Map images written as PNG come back pixel for pixel, whatever the toolkit format they
// were drawn in, with their resolution.
class TestSkrPngWriter : public QObject
{
    Q_OBJECT

  private:
    //! A picture with many colours and soft edges, of an odd width (rows with padding).
    static QImage picture( QImage::Format format, bool opaque )
    {
      // QImage aligns rows to 4 bytes: at a width of 203, RGB888 needs 609 bytes and is padded to
      // 612, so a writer that ignores the row length would shear the picture.
      QImage image( 203, 57, QImage::Format_ARGB32_Premultiplied );
      image.fill( opaque ? QColor( 250, 248, 240 ) : QColor( 0, 0, 0, 0 ) );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing );
      QLinearGradient gradient( 0, 0, 203, 57 );
      gradient.setColorAt( 0, QColor( 10, 120, 230, opaque ? 255 : 120 ) );
      gradient.setColorAt( 1, QColor( 230, 40, 20, 255 ) );
      painter.setBrush( gradient );
      painter.setPen( QPen( QColor( 0, 80, 0, opaque ? 255 : 200 ), 2.5 ) );
      painter.drawEllipse( QRectF( 5.5, 3.3, 180, 48 ) );
      painter.end();
      // The two resolutions differ, so swapped axes would be noticed. The conversion below keeps
      // them.
      image.setDotsPerMeterX( 3780 );
      image.setDotsPerMeterY( 5000 );
      return image.convertToFormat( format );
    }

  private slots:
    void roundTrip_data()
    {
      QTest::addColumn<int>( "format" );
      QTest::addColumn<bool>( "opaque" );
      QTest::newRow( "RGB32" ) << static_cast<int>( QImage::Format_RGB32 ) << true;
      QTest::newRow( "ARGB32, opaque" ) << static_cast<int>( QImage::Format_ARGB32 ) << true;
      QTest::newRow( "premultiplied, opaque" ) << static_cast<int>( QImage::Format_ARGB32_Premultiplied ) << true;
      QTest::newRow( "RGB888" ) << static_cast<int>( QImage::Format_RGB888 ) << true;
      // The loss of colour depth happens in picture(), before writing, so the comparison can still
      // be exact.
      QTest::newRow( "RGB16" ) << static_cast<int>( QImage::Format_RGB16 ) << true;
      QTest::newRow( "ARGB32, transparent" ) << static_cast<int>( QImage::Format_ARGB32 ) << false;
      QTest::newRow( "premultiplied, transparent" ) << static_cast<int>( QImage::Format_ARGB32_Premultiplied ) << false;
    }

    void roundTrip()
    {
      QFETCH( int, format );
      QFETCH( bool, opaque );
      const QImage image = picture( static_cast<QImage::Format>( format ), opaque );
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "map.png" ) );
      QString error;
      QVERIFY2( SkrPngWriter::write( image, path, opaque, &error ), qPrintable( error ) );

      QImage read( path );
      QVERIFY( !read.isNull() );
      // an opaque image is written without an alpha channel
      QCOMPARE( read.hasAlphaChannel(), !opaque );
      // The reader chooses its own format, so both sides are brought to ARGB32 first. It is not
      // premultiplied, and neither are the colours in a PNG.
      QCOMPARE( read.convertToFormat( QImage::Format_ARGB32 ), image.convertToFormat( QImage::Format_ARGB32 ) );
      QCOMPARE( read.dotsPerMeterX(), 3780 );
      QCOMPARE( read.dotsPerMeterY(), 5000 );
    }

    void failures()
    {
      QTemporaryDir dir;
      QString error;
      QVERIFY( !SkrPngWriter::write( QImage(), dir.filePath( QStringLiteral( "none.png" ) ), true, &error ) );
      QVERIFY( !error.isEmpty() );
      // Emptied so that the next check sees the message of its own call.
      error.clear();
      // The directories do not exist, and the writer is expected to fail rather than create them.
      QVERIFY( !SkrPngWriter::write( picture( QImage::Format_RGB32, true ), dir.filePath( QStringLiteral( "no/such/dir/map.png" ) ), true, &error ) );
      QVERIFY( error.contains( QLatin1String( "map.png" ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkrPngWriter )
#include "testskrpngwriter.moc"
