/*
 * Draws diagrams through the map renderer over two grey squares and checks single pixels, checks
 * how a diagram's size is interpolated, and sends diagram settings through the layer's XML and
 * back. The layer is written to a temporary GeoPackage once and then registered, since the map
 * renderer is given layers by id. The drawing test and the round trip both put a diagram renderer
 * on this shared layer and take it off again when done. The interpolation test needs no layer.
 */
#include "skrtestutils.h"

#include "skrdiagramlayersettings.h"
#include "skrdiagramrendererv2.h"
#include "skrfillsymbolv2.h"
#include "skrlinearlyinterpolateddiagramrenderer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpiediagram.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsinglecategorydiagramrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrtextdiagram.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>

#include <memory>

// QTest::addColumn() and QFETCH need the type known to Qt's meta-type system; the macro has to
// stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE( SkrDiagramLayerSettings::Placement )

/**
 * Diagrams drawn by the map renderer over a layer's features, their sizes and their
 * place in the layer's symbology.
 */
class TestSkrDiagrams : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir mDir;
    //! Two squares of a GeoPackage (map units 0 ... 100): "a" and "b" are 1, 1 in the lower-left one, 3, 0 in the upper-right one.
    SkrVectorLayer *mLayer = nullptr;

    // Fill of the squares and also the expected colour where no diagram covers them, so both sides
    // of the comparison use one value.
    static constexpr QRgb GREY = 0xff808080;

    //! The layer drawn on a 100 x 100 image at one map unit per pixel (96 dpi).
    QImage render()
    {
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      // Map y grows upwards and pixel rows downwards: with 100 units on 100 pixels, map point (20,
      // 20) lands on pixel (20, 80).
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      mr.setLayerSet( QStringList() << mLayer->id() );
      QImage img( 100, 100, QImage::Format_ARGB32_Premultiplied );
      img.fill( Qt::white );
      QPainter p( &img );
      mr.render( &p );
      p.end();
      return img;
    }

    //! A single-category renderer of the diagram \a name with the categories "a" red and "b" blue, \a mm millimetres wide.
    static SkrSingleCategoryDiagramRenderer *diagrams( const QString &name, double mm )
    {
      // Indices and colours belong together by position: field 0 ("a") is red and field 1 ("b")
      // blue. The pen is fully transparent so that no outline colours the tested pixels; the
      // yellow background is what the text diagram is recognised by.
      SkrDiagramSettings s;
      s.categoryIndices << 0 << 1;
      s.categoryColors << QColor( 255, 0, 0 ) << QColor( 0, 0, 255 );
      s.size = QSizeF( mm, mm );
      s.penColor = QColor( 0, 0, 0, 0 );
      s.backgroundColor = QColor( 255, 255, 0 );
      SkrSingleCategoryDiagramRenderer *r = new SkrSingleCategoryDiagramRenderer();
      r->setDiagramSettings( s );
      r->setDiagram( SkrDiagram::create( name ) );
      return r;
    }

  private slots:
    void initTestCase()
    {
      const QString path = mDir.filePath( QStringLiteral( "squares.gpkg" ) );
      QString error;
      // OGR: wkbPolygon 3, OFTInteger 0
      QVERIFY2( SkrTestUtils::writeVector( path, "GPKG", "squares", 3, 0,
                                           QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { "a", 0 } << SkrTestUtils::FieldDef { "b", 0 },
                                           QStringList() << "POLYGON((0 0,40 0,40 40,0 40,0 0))" << "POLYGON((60 60,100 60,100 100,60 100,60 60))",
                                           QList<QVariantList>() << ( QVariantList() << 1 << 1 ) << ( QVariantList() << 3 << 0 ), &error ),
                qPrintable( error ) );
      mLayer = new SkrVectorLayer( path, QStringLiteral( "squares" ), QStringLiteral( "ogr" ), false );
      QVERIFY( mLayer->isValid() );
      // The diagrams address fields by number, so "a" has to be field 0; another field in front of
      // it would make them read the wrong values.
      QCOMPARE( mLayer->fieldNameIndex( QStringLiteral( "a" ) ), 0 );
      const QColor grey( GREY );
      mLayer->setRendererV2( new SkrSingleSymbolRendererV2(
                               new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( grey, Qt::SolidPattern, grey, Qt::NoPen ) ) ) );
      // Registered so that render() can name the layer by id. The test does not delete the layer
      // itself; cleanupTestCase() empties the registry instead.
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << mLayer );
    }

    void cleanupTestCase()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Where the diagram goes and what it shows, checked at pixels. The lower-left square's
    // centroid is pixel (20, 80), the upper-right one's (80, 20); 8 mm are 30 pixels.
    void drawnAtTheFeatures_data()
    {
      QTest::addColumn<QString>( "diagram" );
      QTest::addColumn<SkrDiagramLayerSettings::Placement>( "placement" );
      QTest::addColumn<double>( "minScale" );
      // Pixels and colours are paired by position, so both lists of a row need the same length.
      QTest::addColumn<QList<QPoint>>( "pixels" );
      QTest::addColumn<QList<QRgb>>( "colors" );

      // Worked positions: 8 mm at 96 dpi are 8 * 96 / 25.4 = 30 pixels, a radius of 15. Over the
      // centroid (20, 80), the points 8 pixels to either side lie in the pie, while (20, 62) is 18
      // pixels up and shows the square. Around the point, the centre moves to (35, 65), so (41,
      // 65) and (29, 65) are in the pie and (12, 80) is not.
      const QRgb red = 0xffff0000;
      const QRgb blue = 0xff0000ff;
      const QRgb yellow = 0xffffff00;
      // pie over the centroid: a and b equal halves (red right of twelve o'clock, blue left), 3:0 all red
      QTest::newRow( "pie over point" ) << "Pie" << SkrDiagramLayerSettings::OverPoint << -1.0
                                        << ( QList<QPoint>() << QPoint( 28, 80 ) << QPoint( 12, 80 ) << QPoint( 20, 62 ) << QPoint( 72, 20 ) << QPoint( 88, 20 ) )
                                        << ( QList<QRgb>() << red << blue << GREY << red << red );
      // beside the centroid, up and to the right: the centre moves by the radius both ways
      QTest::newRow( "pie around point" ) << "Pie" << SkrDiagramLayerSettings::AroundPoint << -1.0
                                          << ( QList<QPoint>() << QPoint( 41, 65 ) << QPoint( 29, 65 ) << QPoint( 12, 80 ) )
                                          << ( QList<QRgb>() << red << blue << GREY );
      // a point inside the polygon, here its centroid
      QTest::newRow( "pie free" ) << "Pie" << SkrDiagramLayerSettings::Free << -1.0
                                  << ( QList<QPoint>() << QPoint( 28, 80 ) << QPoint( 12, 80 ) )
                                  << ( QList<QRgb>() << red << blue );
      // text diagram: the background ellipse around the values
      QTest::newRow( "text over point" ) << "Text" << SkrDiagramLayerSettings::OverPoint << -1.0
                                         << ( QList<QPoint>() << QPoint( 20 - 12, 80 ) << QPoint( 20 + 12, 80 ) << QPoint( 20, 62 ) )
                                         << ( QList<QRgb>() << yellow << yellow << GREY );
      // the map's scale (about 1:3780) is below the smallest scale of the diagrams: none drawn
      QTest::newRow( "outside the scale range" ) << "Pie" << SkrDiagramLayerSettings::OverPoint << 10000.0
                                                 << ( QList<QPoint>() << QPoint( 28, 80 ) << QPoint( 12, 80 ) )
                                                 << ( QList<QRgb>() << GREY << GREY );
    }

    void drawnAtTheFeatures()
    {
      QFETCH( QString, diagram );
      QFETCH( SkrDiagramLayerSettings::Placement, placement );
      QFETCH( double, minScale );
      QFETCH( QList<QPoint>, pixels );
      QFETCH( QList<QRgb>, colors );

      SkrSingleCategoryDiagramRenderer *r = diagrams( diagram, 8 );
      // The settings are copied, changed and set again, since changing the copy alone would not
      // reach the renderer.
      SkrDiagramSettings s = r->diagramSettings().first();
      s.minScaleDenominator = minScale;
      r->setDiagramSettings( s );
      mLayer->setDiagramRenderer( r );
      SkrDiagramLayerSettings dls;
      dls.placement = placement;
      // Without a distance the diagram's centre follows from the placement and the radius alone,
      // which the expected pixels count on.
      dls.dist = 0;
      mLayer->setDiagramLayerSettings( dls );

      const QImage img = render();
      for ( int i = 0; i < pixels.size(); ++i )
      {
        const QPoint p = pixels.at( i );
        QVERIFY2( img.pixel( p ) == colors.at( i ),
                  qPrintable( QStringLiteral( "pixel (%1, %2) is %3" ).arg( p.x() ).arg( p.y() ).arg( img.pixel( p ), 8, 16 ) ) );
      }
      mLayer->setDiagramRenderer( nullptr );
    }

    // The size of a linearly interpolated diagram follows the classification value.
    void linearSize_data()
    {
      QTest::addColumn<double>( "lower" );
      QTest::addColumn<double>( "upper" );
      QTest::addColumn<QVariant>( "value" );
      QTest::addColumn<double>( "width" );

      // The size grows in proportion to the value between the bounds: 5 is half of 0 ... 10,
      // giving half of the upper width of 20.
      QTest::newRow( "middle" ) << 0.0 << 10.0 << QVariant( 5 ) << 10.0;
      // The upper value is no limit: 20 is twice as much, so the width doubles to 40.
      QTest::newRow( "above the upper value" ) << 0.0 << 10.0 << QVariant( 20.0 ) << 40.0;
      // The same proportion would give -10 here; the size stops at 0.
      QTest::newRow( "below the lower value: not negative" ) << 0.0 << 10.0 << QVariant( -5 ) << 0.0;
      QTest::newRow( "text counts as 0" ) << 0.0 << 10.0 << QVariant( QStringLiteral( "abc" ) ) << 0.0;
      QTest::newRow( "null counts as 0" ) << 0.0 << 10.0 << QVariant( QVariant::Int ) << 0.0;
      // Equal bounds leave no span to divide by, so the value is ignored and the upper width of 20
      // is expected.
      QTest::newRow( "equal bounds: upper size" ) << 10.0 << 10.0 << QVariant( 3 ) << 20.0;
    }

    void linearSize()
    {
      QFETCH( double, lower );
      QFETCH( double, upper );
      QFETCH( QVariant, value );
      QFETCH( double, width );

      SkrLinearlyInterpolatedDiagramRenderer r;
      r.setLowerValue( lower );
      r.setUpperValue( upper );
      r.setLowerSize( QSizeF( 0, 0 ) );
      r.setUpperSize( QSizeF( 20, 10 ) );
      r.setClassificationAttribute( 1 );
      SkrAttributeMap attributes;
      attributes.insert( 1, value );
      const QSizeF size = r.diagramSize( attributes, SkrRenderContext() );
      QCOMPARE( size.width(), width );
      QCOMPARE( size.height(), width / 2 );
    }

    // Diagrams are part of the layer's symbology: written, read back, and dropped by a style without them.
    void symbologyRoundTrip()
    {
      SkrLinearlyInterpolatedDiagramRenderer *r = new SkrLinearlyInterpolatedDiagramRenderer();
      SkrDiagramSettings s;
      // The reversed field order here and the alpha of 7 in the second colour show whether order
      // and transparency survive the round trip.
      s.categoryIndices << 1 << 0;
      s.categoryColors << QColor( 1, 2, 3 ) << QColor( 4, 5, 6, 7 );
      s.sizeType = SkrDiagramSettings::MapUnits;
      s.penWidth = 0.5;
      s.minScaleDenominator = 100;
      s.maxScaleDenominator = 5000;
      r->setDiagramSettings( s );
      r->setDiagram( new SkrTextDiagram() );
      r->setUpperValue( 42.5 );
      r->setUpperSize( QSizeF( 12, 8 ) );
      r->setClassificationAttribute( 1 );
      mLayer->setDiagramRenderer( r );
      SkrDiagramLayerSettings dls;
      dls.placement = SkrDiagramLayerSettings::Horizontal;
      dls.placementFlags = SkrDiagramLayerSettings::BelowLine;
      dls.priority = 9;
      dls.dist = 1.5;
      // The y column is not set; it keeps its default and must come back as -1.
      dls.xPosColumn = 0;
      mLayer->setDiagramLayerSettings( dls );

      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( root );
      QString error;
      QVERIFY( mLayer->writeSymbology( root, doc, error ) );

      SkrVectorLayer other( mLayer->source(), QStringLiteral( "copy" ), QStringLiteral( "ogr" ), false );
      QVERIFY( other.readSymbology( root, error ) );
      // The cast gives null both for a missing renderer and for one of another class, which
      // QVERIFY catches before the pointer is used.
      const SkrLinearlyInterpolatedDiagramRenderer *read = dynamic_cast<const SkrLinearlyInterpolatedDiagramRenderer *>( other.diagramRenderer() );
      QVERIFY( read );
      QCOMPARE( read->diagram()->diagramName(), QStringLiteral( "Text" ) );
      QCOMPARE( read->upperValue(), 42.5 );
      QCOMPARE( read->upperSize(), QSizeF( 12, 8 ) );
      QCOMPARE( read->classificationAttribute(), 1 );
      const SkrDiagramSettings rs = read->diagramSettings().first();
      QCOMPARE( rs.categoryIndices, s.categoryIndices );
      QCOMPARE( rs.categoryColors, s.categoryColors );
      QCOMPARE( rs.sizeType, SkrDiagramSettings::MapUnits );
      QCOMPARE( rs.penWidth, 0.5 );
      QCOMPARE( rs.minScaleDenominator, 100.0 );
      QCOMPARE( rs.maxScaleDenominator, 5000.0 );
      QVERIFY( other.diagramLayerSettings() );
      QCOMPARE( other.diagramLayerSettings()->placement, SkrDiagramLayerSettings::Horizontal );
      QCOMPARE( other.diagramLayerSettings()->placementFlags, static_cast<int>( SkrDiagramLayerSettings::BelowLine ) );
      QCOMPARE( other.diagramLayerSettings()->priority, 9 );
      QCOMPARE( other.diagramLayerSettings()->dist, 1.5 );
      QCOMPARE( other.diagramLayerSettings()->xPosColumn, 0 );
      QCOMPARE( other.diagramLayerSettings()->yPosColumn, -1 );

      // a diagram of a kind this version does not know: no diagrams rather than a broken renderer
      QDomElement unknown = root.firstChildElement( QStringLiteral( "LinearlyInterpolatedDiagramRenderer" ) );
      // QDomElement shares its data, so this changes the element inside root. From here on root
      // describes an unknown diagram, which is why the last step writes to a new element.
      unknown.setAttribute( QStringLiteral( "diagramType" ), QStringLiteral( "Histogram" ) );
      // Reading still has to succeed, and the renderer read earlier must be gone.
      QVERIFY( other.readSymbology( root, error ) );
      QVERIFY( !other.diagramRenderer() );

      // a style without diagrams takes them away
      mLayer->setDiagramRenderer( nullptr );
      QDomElement plain = doc.createElement( QStringLiteral( "maplayer" ) );
      // With its diagram renderer taken off, the layer must leave out the settings element too,
      // although settings were set on it above.
      QVERIFY( mLayer->writeSymbology( plain, doc, error ) );
      QVERIFY( plain.firstChildElement( QStringLiteral( "DiagramLayerSettings" ) ).isNull() );
      // The copy has no diagrams at this point; a pie is put on it so that reading the plain style
      // has something to remove.
      other.setDiagramRenderer( diagrams( QStringLiteral( "Pie" ), 5 ) );
      QVERIFY( other.readSymbology( plain, error ) );
      QVERIFY( !other.diagramRenderer() );
      QVERIFY( !other.diagramLayerSettings() );
    }
};

SKERRY_TEST_MAIN( TestSkrDiagrams )
#include "testskrdiagrams.moc"
