#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrrasterlayer.h"

#include <QSet>

#include <gdal.h>

#include <thread>
#include <vector>

// Registration of GDAL's drivers: begun in the background at start-up, asked for from
// anywhere, never doubled, and a driver the user skips stays skipped. The cases run in
// order in a process that registered nothing before.
class TestSkrGdalRegistration : public QObject
{
    Q_OBJECT

  private:
    static QStringList driverNames()
    {
      QStringList names;
      for ( int i = 0; i < GDALGetDriverCount(); ++i )
        names << QString::fromUtf8( GDALGetDriverShortName( GDALGetDriver( i ) ) );
      return names;
    }

  private slots:
    void backgroundRegistrationWithConcurrentCallers()
    {
      QCOMPARE( GDALGetDriverCount(), 0 );
      SkrApplication::registerOgrDriversInBackground();
      // begun once only
      SkrApplication::registerOgrDriversInBackground();

      // every way the program asks for the drivers, from several threads at once while the
      // background registration runs
      std::vector<std::thread> threads;
      for ( int i = 0; i < 4; ++i )
        threads.emplace_back( [i]
        {
          if ( i % 2 )
            SkrRasterLayer::registerGdalDrivers();
          else
            SkrApplication::registerOgrDrivers();
        } );
      SkrApplication::registerOgrDrivers();
      for ( std::thread &thread : threads )
        thread.join();

      const QStringList names = driverNames();
      for ( const QString &driver : { "GTiff", "ESRI Shapefile", "GPKG", "MEM" } )
        QVERIFY2( names.contains( driver ), qPrintable( driver ) );
      // no driver twice: a doubled one would take the other's place in GDAL's lookup
      QCOMPARE( QSet<QString>( names.begin(), names.end() ).size(), names.size() );

      // registered already: nothing more happens
      const int count = GDALGetDriverCount();
      SkrApplication::registerOgrDriversInBackground();
      SkrApplication::registerOgrDrivers();
      QCOMPARE( GDALGetDriverCount(), count );
    }

    void skippedDriverStaysSkipped()
    {
      SkrApplication::skipGdalDriver( QStringLiteral( "GTiff" ) );
      QVERIFY( !GDALGetDriverByName( "GTiff" ) );

      // opening a raster registers the drivers it needs, but not the skipped one again
      SkrRasterLayer layer( SkrTestUtils::testDataDir() + QStringLiteral( "/elev.tif" ), QStringLiteral( "elev" ) );
      QVERIFY( !layer.isValid() );
      SkrApplication::registerOgrDrivers();
      QVERIFY( !GDALGetDriverByName( "GTiff" ) );

      SkrApplication::restoreGdalDriver( QStringLiteral( "GTiff" ) );
      QVERIFY( GDALGetDriverByName( "GTiff" ) );
      SkrRasterLayer again( SkrTestUtils::testDataDir() + QStringLiteral( "/elev.tif" ), QStringLiteral( "elev" ) );
      QVERIFY2( again.isValid(), qPrintable( again.lastError() ) );
    }
};

SKERRY_TEST_MAIN( TestSkrGdalRegistration )
#include "testskrgdalregistration.moc"
