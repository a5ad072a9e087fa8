/*
 * Compares an icon whose engine reads its file late with a plain QIcon made from the same file,
 * for a PNG and an SVG written by the test itself. Both are asked for sizes, pixmaps and painted
 * images, and the results must agree to the pixel. The engine's isLoaded() is checked before the
 * first of these requests and after them, so that order is part of the test. Other tests cover a
 * changed copy and a file that is gone before it is read.
 */
#include "skrtestutils.h"

#include "skrlazyiconengine.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

// Icons read when first needed: nothing is read before, and afterwards they draw, measure
// and change as icons made from the file do.
class TestSkrLazyIconEngine : public QObject
{
    Q_OBJECT

  private:
    // Shared by the tests of this class and deleted with the object. The writers reuse their file
    // names, so a later call overwrites the earlier file.
    QTemporaryDir mDir;

    // Smooth edges and a transparent ground give partly transparent pixels, where a different way
    // of scaling or blending would show up.
    QString writePng()
    {
      QImage image( 32, 32, QImage::Format_ARGB32 );
      image.fill( Qt::transparent );
      QPainter painter( &image );
      painter.setRenderHint( QPainter::Antialiasing );
      painter.setBrush( QColor( 200, 30, 40 ) );
      painter.drawEllipse( QRectF( 2, 4, 26, 22 ) );
      painter.fillRect( QRect( 20, 0, 12, 6 ), QColor( 0, 90, 200 ) );
      // The drawing has to be finished before the image is saved.
      painter.end();
      const QString path = mDir.filePath( QStringLiteral( "icon.png" ) );
      image.save( path );
      return path;
    }

    QString writeSvg()
    {
      const QString path = mDir.filePath( QStringLiteral( "icon.svg" ) );
      QFile file( path );
      file.open( QIODevice::WriteOnly );
      file.write( "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                  "<rect x='2' y='3' width='14' height='18' fill='#2a7'/><circle cx='16' cy='12' r='6' fill='#c33'/></svg>" );
      // The file is closed by its destructor on return, which also writes out what is still
      // buffered, so the caller can read it at once.
      return path;
    }

    // Paints on white in a fixed size and format, so two results can be compared as whole images.
    static QImage painted( const QIcon &icon, const QRect &rect, QIcon::Mode mode )
    {
      QImage image( 64, 64, QImage::Format_ARGB32_Premultiplied );
      image.fill( Qt::white );
      QPainter painter( &image );
      icon.paint( &painter, rect, Qt::AlignCenter, mode );
      return image;
    }

  private slots:
    void behavesAsTheFileIcon_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::newRow( "png" ) << "png";
      QTest::newRow( "svg" ) << "svg";
    }

    void behavesAsTheFileIcon()
    {
      QFETCH( QString, kind );
      const QString path = kind == QLatin1String( "png" ) ? writePng() : writeSvg();
      // The icon takes ownership of the engine. The bare pointer is kept just to ask isLoaded()
      // and stays good while an icon shares the engine.
      SkrLazyIconEngine *engine = new SkrLazyIconEngine( path );
      const QIcon lazy( engine );
      const QIcon eager( path );

      // made, copied and asked whether it is empty: nothing read yet
      const QIcon copy = lazy;
      QVERIFY( !lazy.isNull() );
      QVERIFY( !copy.isNull() );
      QVERIFY( !engine->isLoaded() );

      // For the 32-pixel PNG these sizes lie below, at and above its own size, so both shrinking
      // and the refusal to enlarge are compared.
      for ( const int size : { 16, 24, 32, 48 } )
      {
        QCOMPARE( lazy.actualSize( QSize( size, size ) ), eager.actualSize( QSize( size, size ) ) );
        for ( const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Selected } )
        {
          QCOMPARE( lazy.pixmap( size, mode ).toImage(), eager.pixmap( size, mode ).toImage() );
          // Taller than wide, so the centring counts too. The largest, 48 by 55 from (3, 5), ends
          // at 51 and 60 and still fits the 64-pixel image.
          const QRect rect( 3, 5, size, size + 7 );
          QCOMPARE( painted( lazy, rect, mode ), painted( eager, rect, mode ) );
        }
      }
      QVERIFY( engine->isLoaded() );
      QCOMPARE( lazy.availableSizes(), eager.availableSizes() );
      QCOMPARE( copy.pixmap( 20 ).toImage(), eager.pixmap( 20 ).toImage() );
    }

    void changedCopyLeavesTheOriginal()
    {
      const QString path = writePng();
      const QIcon lazy = SkrLazyIconEngine::icon( path );
      const QIcon eager( path );
      QIcon changed = lazy;
      QPixmap active( 32, 32 );
      active.fill( Qt::green );
      // QIcon shares its engine between copies and detaches before a change, so this makes the
      // engine clone itself while its file may still be unread.
      changed.addPixmap( active, QIcon::Active );

      QCOMPARE( changed.pixmap( 32, QIcon::Active ).toImage(), active.toImage() );
      QCOMPARE( lazy.pixmap( 32, QIcon::Active ).toImage(), eager.pixmap( 32, QIcon::Active ).toImage() );
      QCOMPARE( changed.pixmap( 32 ).toImage(), eager.pixmap( 32 ).toImage() );
    }

    void missingFile()
    {
      QVERIFY( SkrLazyIconEngine::icon( QString() ).isNull() );

      // a file gone before the icon is first drawn gives what a missing file gives
      const QString path = mDir.filePath( QStringLiteral( "gone.png" ) );
      // A copy under another name is removed, so the file that writePng() made stays where it is.
      QVERIFY( QFile::copy( writePng(), path ) );
      const QIcon lazy = SkrLazyIconEngine::icon( path );
      QVERIFY( QFile::remove( path ) );
      QVERIFY( lazy.pixmap( 16 ).isNull() );
      // An invalid size and an empty one are both accepted.
      QVERIFY( !lazy.actualSize( QSize( 16, 16 ) ).isValid() || lazy.actualSize( QSize( 16, 16 ) ).isEmpty() );
      QVERIFY( lazy.availableSizes().isEmpty() );
      QCOMPARE( painted( lazy, QRect( 0, 0, 16, 16 ), QIcon::Normal ), painted( QIcon(), QRect( 0, 0, 16, 16 ), QIcon::Normal ) );
    }
};

SKERRY_TEST_MAIN( TestSkrLazyIconEngine )
#include "testskrlazyiconengine.moc"
