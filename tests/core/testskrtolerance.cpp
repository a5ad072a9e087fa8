/*
 * Checks how SkrTolerance turns a tolerance in pixels or map units into the units of the map or of
 * a layer. The slots share one renderer setup with a round scale, so expected values can be worked
 * by hand: 3 pixels are 30 map units. The first three pass the value directly, one of them with a
 * layer whose CRS differs from the map's. The last goes through QSettings, where both the number
 * and its unit are looked up.
 */
#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"
#include "skrtolerance.h"

#include <QDomDocument>
#include <QSettings>

// A layer with nothing but a CRS, for converting tolerances into its units.
class CrsOnlyLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    CrsOnlyLayer() : SkrMapLayer( VectorLayer, QStringLiteral( "crs only" ) ) { setValid( true ); }
    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }
};

class TestSkrTolerance : public QObject
{
    Q_OBJECT

  private:
    // 1000 px across 10 km of web mercator: 10 map units per pixel.
    static void setUpRenderer( SkrMapRenderer &renderer )
    {
      renderer.setOutputSize( QSize( 1000, 1000 ), 96 );
      renderer.setExtent( SkrRectangle( 0, 0, 10000, 10000 ) );
    }

  private slots:
    void mapUnitsPassUnchanged()
    {
      SkrMapRenderer renderer;
      setUpRenderer( renderer );
      QCOMPARE( SkrTolerance::toleranceInMapUnits( 7.5, nullptr, &renderer, SkrTolerance::MapUnits ), 7.5 );
      // A tolerance already in map units needs no scale, so no renderer is needed; leaving out the
      // unit has the same effect as asking for map units.
      QCOMPARE( SkrTolerance::toleranceInMapUnits( 7.5, nullptr, nullptr ), 7.5 );
    }

    void pixelsUseMapUnitsPerPixel()
    {
      SkrMapRenderer renderer;
      setUpRenderer( renderer );
      QVERIFY( qAbs( renderer.mapUnitsPerPixel() - 10.0 ) < 1e-9 );
      QVERIFY( qAbs( SkrTolerance::toleranceInMapUnits( 3, nullptr, &renderer, SkrTolerance::Pixels ) - 30.0 ) < 1e-9 );
      // Without a renderer there is no scale to apply to pixels, and the result is 0, not the 3
      // passed in.
      QCOMPARE( SkrTolerance::toleranceInMapUnits( 3, nullptr, nullptr, SkrTolerance::Pixels ), 0.0 );
    }

    void pixelsInLayerCrs()
    {
      // A geographic layer on a mercator map: 10 m at the equator is about 8.98e-5 degrees.
      CrsOnlyLayer layer;
      SkrCoordinateReferenceSystem wgs84;
      QVERIFY( wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) ) );
      layer.setCrs( wgs84 );
      SkrMapRenderer renderer;
      SkrCoordinateReferenceSystem mercator;
      QVERIFY( mercator.createFromOgcWmsCrs( QStringLiteral( "EPSG:3857" ) ) );
      renderer.setDestinationCrs( mercator );
      renderer.setProjectionsEnabled( true );
      setUpRenderer( renderer );
      const double t = SkrTolerance::toleranceInMapUnits( 1, &layer, &renderer, SkrTolerance::Pixels );
      // One pixel is 10 m and a degree along the equator is 111319.49 m, so t is near 0.0000898.
      // The margin of 1e-8 is roughly a ten-thousandth of that.
      QVERIFY2( qAbs( t - 10.0 / 111319.49079327357 ) < 1e-8, qPrintable( QString::number( t, 'g', 12 ) ) );
    }

    void settingsChooseValueAndUnit()
    {
      SkrMapRenderer renderer;
      setUpRenderer( renderer );
      QSettings settings;
      // Values stored by an earlier run, such as the keys set further down, would hide the
      // defaults, so the group is cleared first.
      settings.remove( QStringLiteral( "/skerry/digitizing" ) );
      // defaults: vertex search 10 pixels, snapping 0 map units
      QVERIFY( qAbs( SkrTolerance::vertexSearchRadius( nullptr, &renderer ) - 100.0 ) < 1e-9 );
      QCOMPARE( SkrTolerance::defaultTolerance( nullptr, &renderer ), 0.0 );
      settings.setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 4.0 );
      settings.setValue( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), 1 );
      // Only the unit changes here and the default radius of 10 stays: as pixels it gave 100, as
      // map units it gives 10. For snapping, 4 with unit 1 means 4 pixels, hence 40.
      settings.setValue( QStringLiteral( "/skerry/digitizing/search_radius_vertex_edit_unit" ), 0 );
      QVERIFY( qAbs( SkrTolerance::defaultTolerance( nullptr, &renderer ) - 40.0 ) < 1e-9 );
      QCOMPARE( SkrTolerance::vertexSearchRadius( nullptr, &renderer ), 10.0 );
    }
};

SKERRY_TEST_MAIN( TestSkrTolerance )
#include "testskrtolerance.moc"
