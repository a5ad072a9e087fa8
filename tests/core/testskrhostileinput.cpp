#include "skrtestutils.h"

#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrstylev2.h"
#include "skrvectorlayer.h"
#include "skrxmlutils.h"

#include <QDomDocument>
#include <QTemporaryDir>

// Hostile files opened by the program: each row states the safe outcome.
class TestSkrHostileInput : public QObject
{
    Q_OBJECT

  private:
    //! \a depth elements nested in one another inside \a root.
    static QByteArray nested( const QByteArray &root, int depth )
    {
      QByteArray xml = "<?xml version=\"1.0\"?>\n<" + root + ">";
      xml.reserve( depth * 8 + 64 );
      for ( int i = 0; i < depth; ++i )
        xml += "<a>";
      for ( int i = 0; i < depth; ++i )
        xml += "</a>";
      return xml + "</" + root + ">\n";
    }

    static void write( const QString &path, const QByteArray &data )
    {
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly ) );
      QCOMPARE( file.write( data ), qint64( data.size() ) );
    }

  private slots:
    void xmlDepthLimit()
    {
      const int limit = SkrXmlUtils::maxDepth();
      QDomDocument document;
      // the root counts as one level
      QVERIFY( SkrXmlUtils::setContent( document, nested( "r", limit - 1 ), false ) );
      QString error;
      int line = 0;
      QVERIFY( !SkrXmlUtils::setContent( document, nested( "r", limit ), false, &error, &line ) );
      QVERIFY2( error.contains( QString::number( limit ) ), qPrintable( error ) );
      QCOMPARE( line, 2 );
      QVERIFY( document.isNull() );
      // a malformed document is the parser's to report, not the depth check's
      QVERIFY( SkrXmlUtils::checkDepth( "<r><a></r>" ) );
      QVERIFY( !SkrXmlUtils::setContent( document, QByteArray( "<r><a></r>" ), false, &error ) );
    }

    // 30,000 nested elements (some 210 kB) end the DOM parser's stack; every reader of
    // documents from outside refuses them with a message instead
    void deeplyNestedDocuments_data()
    {
      QTest::addColumn<QString>( "reader" );
      QTest::newRow( "project" ) << "project";
      QTest::newRow( "style file beside a data file" ) << "sidecar";
      QTest::newRow( "named style" ) << "style";
      QTest::newRow( "SLD" ) << "sld";
      QTest::newRow( "style library" ) << "library";
    }

    void deeplyNestedDocuments()
    {
      QFETCH( QString, reader );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() );
      const int depth = 30000;

      if ( reader == QLatin1String( "project" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.skr" ) );
        write( path, nested( "skerry", depth ) );
        QVERIFY( !SkrProject::instance()->read( QFileInfo( path ) ) );
        QVERIFY2( SkrProject::instance()->error().contains( QStringLiteral( "levels" ) ), qPrintable( SkrProject::instance()->error() ) );
      }
      else if ( reader == QLatin1String( "library" ) )
      {
        const QString path = dir.filePath( QStringLiteral( "deep.xml" ) );
        write( path, nested( "skerry_style", depth ) );
        SkrStyleV2 style;
        QVERIFY( !style.load( path ) );
        QVERIFY( !style.errorString().isEmpty() );
      }
      else
      {
        // the style beside a shapefile is read as the file opens
        const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), dir.path() );
        if ( reader == QLatin1String( "sidecar" ) )
          write( dir.filePath( QStringLiteral( "lux.sml" ) ), nested( "skerry", depth ) );
        SkrVectorLayer layer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer.isValid() );
        QVERIFY( layer.rendererV2() || layer.renderer() );
        if ( reader != QLatin1String( "sidecar" ) )
        {
          const QString path = dir.filePath( reader == QLatin1String( "sld" ) ? QStringLiteral( "deep.sld" ) : QStringLiteral( "deep.sml" ) );
          write( path, nested( reader == QLatin1String( "sld" ) ? "StyledLayerDescriptor" : "skerry", depth ) );
          bool ok = true;
          const QString message = reader == QLatin1String( "sld" ) ? layer.loadSldStyle( path, ok ) : layer.loadNamedStyle( path, ok );
          QVERIFY( !ok );
          QVERIFY2( message.contains( QStringLiteral( "levels" ) ), qPrintable( message ) );
        }
      }
    }
};

SKERRY_TEST_MAIN( TestSkrHostileInput )
#include "testskrhostileinput.moc"
