/*
 * Checks the map renderer by drawing small maps into images and looking at single pixels, and
 * checks the extent, scale, reprojection, signals and XML around the drawing. A test builds a
 * layer, registers it, passes its id to a SkrMapRenderer, which looks layers up by id, and renders
 * onto a white image. FeatureLayer records how it was drawn and RecordingEngine logs the labelling
 * calls, so that the course of a render can be checked as well as its picture. Most maps give a
 * map unit a whole number of pixels, so the expected positions can be worked out by hand; pixel
 * rows count down from the top while map y grows upwards. The registry is shared by the tests and
 * owns the layers, so cleanup() empties it each time.
 */
#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrlabelingengineinterface.h"
#include "skrlinesymbolv2.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbol.h"
#include "skrsymbolv2rendercontext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"
#include "skrvectorlayerrenderer.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

/**
 * A layer holding features in memory and drawing them with a renderer of the new
 * symbology; it records every draw call and the extent it was given.
 */
class FeatureLayer : public SkrMapLayer
{
    Q_OBJECT
  public:
    // Takes ownership of the renderer. Features get the ids 1, 2, 3 and so on in the order of the
    // WKT strings, and the layer's extent is the union of their bounding boxes.
    FeatureLayer( const QString &name, const QString &crs, const QStringList &wkts, SkrFeatureRendererV2 *renderer )
      : SkrMapLayer( VectorLayer, name, QString() )
      , mRenderer( renderer )
    {
      setCrs( SkrCoordinateReferenceSystem( crs ), false );
      SkrRectangle ext;
      for ( int i = 0; i < wkts.size(); ++i )
      {
        SkrFeature f( i + 1 );
        f.setGeometry( SkrGeometry::fromWkt( wkts.at( i ) ) );
        if ( f.geometry() )
        {
          // The first box replaces the default rectangle instead of being joined with it, so the
          // default's own coordinates do not get into the extent.
          if ( i == 0 )
            ext = f.geometry()->boundingBox();
          else
            ext.combineExtentWith( f.geometry()->boundingBox() );
        }
        mFeatures << f;
      }
      setExtent( ext );
      setValid( true );
    }

    // Feeds the stored features to a SkrVectorLayerRenderer through a callback that hands out one
    // feature per call and returns false at the end. The position i is local, so a second draw of
    // the same layer, as for a view split at the antimeridian, starts from the first feature
    // again.
    bool draw( SkrRenderContext &ctx ) override
    {
      // Recorded before the early return, so the size of this list counts the failed draws too.
      drawExtents << ctx.extent();
      // Only the context is told to stop; the code goes on to the renderer below, which then has
      // to draw nothing. The stop test checks that featuresDrawn stays 0.
      if ( stopRendering )
        ctx.setRenderingStopped( true );
      if ( failDraw )
        return false;
      int i = 0;
      const SkrRectangle filter = ctx.extent();
      SkrVectorLayerRenderer r( mRenderer.get(), ctx );
      r.render( [&]( SkrFeature & f )
      {
        // Loops past the features outside the extent, so that one call yields the next match or
        // the end. With the filter on, a feature without a geometry is passed over as well.
        while ( i < mFeatures.size() )
        {
          const SkrFeature &candidate = mFeatures.at( i++ );
          if ( !filterByExtent || ( candidate.geometry() && candidate.geometry()->boundingBox().intersects( filter ) ) )
          {
            f = candidate;
            return true;
          }
        }
        return false;
      } );
      // Added up over the draw calls, so a layer drawn in two parts counts the features of both.
      featuresDrawn += r.featuresDrawn();
      return true;
    }

    bool copySymbologySettings( const SkrMapLayer & ) override { return false; }
    bool hasCompatibleSymbology( const SkrMapLayer & ) const override { return false; }
    bool readSymbology( const QDomNode &, QString & ) override { return true; }
    bool writeSymbology( QDomNode &, QDomDocument &, QString & ) const override { return true; }

    // One entry per draw() call, in the layer's own coordinates when the map reprojects.
    QList<SkrRectangle> drawExtents;
    int featuresDrawn = 0;
    // Makes draw() ask for the whole map to stop, as a cancelled render would.
    bool stopRendering = false;
    // Makes draw() return false before a feature is touched, which the map renderer reports
    // through drawError.
    bool failDraw = false;
    //! Whether draw() passes on only the features meeting the extent it is given.
    bool filterByExtent = true;

  private:
    std::unique_ptr<SkrFeatureRendererV2> mRenderer;
    QList<SkrFeature> mFeatures;
};

//! Records the calls a map renderer makes.
class RecordingEngine : public SkrLabelingEngineInterface
{
  public:
    // The log is borrowed and written to even by the destructor, so it has to outlive the engine:
    // tests declare it before the map renderer that owns the engine.
    explicit RecordingEngine( QStringList *log ) : mLog( log ) {}
    ~RecordingEngine() override { *mLog << QStringLiteral( "deleted" ); }
    void init( SkrMapRenderer * ) override { *mLog << QStringLiteral( "init" ); }
    bool willUseLayer( SkrVectorLayer * ) override { return true; }
    int prepareLayer( SkrVectorLayer *, QSet<int> &, SkrRenderContext & ) override { return 0; }
    void registerFeature( SkrVectorLayer *, SkrFeature &, const SkrRenderContext & ) override {}
    void drawLabeling( SkrRenderContext & ) override { *mLog << QStringLiteral( "drawLabeling" ); }
    void exit() override { *mLog << QStringLiteral( "exit" ); }
    QList<SkrLabelPosition> labelsAtPosition( const SkrPoint & ) override { return QList<SkrLabelPosition>(); }
    // A clone writes to the same log, so its calls and its deletion would show up there too.
    SkrLabelingEngineInterface *clone() override { return new RecordingEngine( mLog ); }

  private:
    QStringList *mLog;
};

// There is no shared map renderer: each test makes its own on the stack, and it is gone before
// cleanup() deletes the layers.
class TestSkrMapRenderer : public QObject
{
    Q_OBJECT

  private:
    // The symbol layer goes into the symbol and the symbol into the renderer, so the caller has
    // just the returned renderer to pass on, usually to a layer that then owns it.
    static SkrFeatureRendererV2 *fillRenderer( const QColor &fill, const QColor &border, double borderWidth = 1.0 )
    {
      return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                            << new SkrSimpleFillSymbolLayerV2( fill, Qt::SolidPattern, border, Qt::SolidLine, borderWidth ) ) );
    }
    // Fill and border share one colour, so the square is of a single colour right to its edge and
    // its pixels can be counted.
    static SkrFeatureRendererV2 *markerRenderer( const QColor &color, double size )
    {
      return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                            << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "square" ), color, color, size ) ) );
    }
    //! Registers \a layer and returns its id.
    static QString add( SkrMapLayer *layer )
    {
      // From here on the registry owns the layer; tests keep using their pointer, but must not
      // delete it.
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer->id();
    }
    static QImage renderImage( SkrMapRenderer &mr, int w, int h )
    {
      QImage img( w, h, QImage::Format_ARGB32_Premultiplied );
      // A new QImage is uninitialised; the white ground gives the pixels that nothing was drawn on
      // a known colour to compare with.
      img.fill( Qt::white );
      QPainter p( &img );
      mr.render( &p );
      // Painting has to end before the image is handed out, as the painter must not be active on
      // it any more.
      p.end();
      return img;
    }

  private slots:
    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    void extentFollowsOutputSize()
    {
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 200, 100 ), 96 );
      // 100 units need 1 unit per pixel over the 100 px of height but just 0.5 over the 200 px of
      // width. The coarser value wins so that the whole extent stays visible: 200 units of width
      // around the centre x = 50.
      QVERIFY( mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) ) );
      // The height decides: the extent widens east and west.
      QCOMPARE( mr.extent(), SkrRectangle( -50, 0, 150, 100 ) );
      QCOMPARE( mr.mapUnitsPerPixel(), 1.0 );
      // 200 px at 96 dpi show 200 m: 1 px is 0.0254/96 m on the screen.
      QVERIFY( std::fabs( mr.scale() - 96 / 0.0254 ) < 1e-6 );
      // The lower right corner of the extent is the last pixel corner, as pixel y runs downwards:
      // map y 0 is pixel y 100.
      const SkrPoint px = mr.coordinateTransform()->transform( SkrPoint( 150, 0 ) );
      QCOMPARE( px.x(), 200.0 );
      QCOMPARE( px.y(), 100.0 );

      // Output size changes keep the extent's centre and refit it.
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      // The 200 units of width now have 100 px, so a pixel is 2 units and the height grows from
      // 100 to 200 units around y = 50.
      QCOMPARE( mr.extent(), SkrRectangle( -50, -50, 150, 150 ) );

      // Unusable extents are refused and change nothing.
      const SkrRectangle before = mr.extent();
      // In turn an extent without size, one with a NaN, an infinite one, and one too fine for its
      // coordinates. Near 1e9 neighbouring doubles are about 1.2e-7 apart, so a width of 1e-6 has
      // some 8 distinct values for 100 pixels.
      QVERIFY( !mr.setExtent( SkrRectangle( 0, 0, 0, 0 ) ) );
      QVERIFY( !mr.setExtent( SkrRectangle( 0, 0, std::nan( "" ), 10 ) ) );
      QVERIFY( !mr.setExtent( SkrRectangle( 0, 0, INFINITY, 10 ) ) );
      QVERIFY( !mr.setExtent( SkrRectangle( 1e9, 1e9, 1e9 + 1e-6, 1e9 + 1e-6 ) ) );
      QCOMPARE( mr.extent(), before );
    }

    void polygonFillAndOutline()
    {
      // The view below shows 100 units on 100 px, so one unit is one pixel. The outline reaches
      // 1.9 px to each side of an edge: around y = 10 that is 8.1 to 11.9, which takes in rows 10
      // and 11 but not row 5.
      FeatureLayer *layer = new FeatureLayer( QStringLiteral( "poly" ), QStringLiteral( "EPSG:4326" ),
                                              QStringList() << QStringLiteral( "POLYGON((10 10, 90 10, 90 90, 10 90, 10 10))" ),
                                              fillRenderer( QColor( 255, 0, 0 ), QColor( 0, 0, 255 ), 1.0 ) );
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      mr.setLayerSet( QStringList() << add( layer ) );
      const QImage img = renderImage( mr, 100, 100 );

      QCOMPARE( img.pixelColor( 50, 50 ), QColor( 255, 0, 0 ) );
      // The outline is 1 mm wide (about 3.8 px) and centred on the edge at y = 10 px.
      QCOMPARE( img.pixelColor( 50, 10 ), QColor( 0, 0, 255 ) );
      QCOMPARE( img.pixelColor( 50, 11 ), QColor( 0, 0, 255 ) );
      QCOMPARE( img.pixelColor( 50, 5 ), QColor( 255, 255, 255 ) );
      QCOMPARE( img.pixelColor( 95, 95 ), QColor( 255, 255, 255 ) );
      QCOMPARE( layer->featuresDrawn, 1 );
    }

    void layerOrderAndScaleVisibility()
    {
      // Red covers 0 to 60 and green 40 to 100 in both directions, so pixel (50, 50) lies in the
      // overlap and shows which layer was drawn last.
      FeatureLayer *red = new FeatureLayer( QStringLiteral( "red" ), QStringLiteral( "EPSG:4326" ),
                                            QStringList() << QStringLiteral( "POLYGON((0 0, 60 0, 60 60, 0 60, 0 0))" ),
                                            fillRenderer( Qt::red, Qt::red, 0 ) );
      FeatureLayer *green = new FeatureLayer( QStringLiteral( "green" ), QStringLiteral( "EPSG:4326" ),
                                              QStringList() << QStringLiteral( "POLYGON((40 40, 100 40, 100 100, 40 100, 40 40))" ),
                                              fillRenderer( Qt::green, Qt::green, 0 ) );
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      // The first id is the top-most layer.
      mr.setLayerSet( QStringList() << add( red ) << add( green ) );
      QSignalSpy progress( &mr, &SkrMapRenderer::drawingProgress );
      QImage img = renderImage( mr, 100, 100 );
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::red ) );
      QCOMPARE( progress.count(), 2 );
      // The signal carries the layers done and the total; the last one reads 2 of 2.
      QCOMPARE( progress.last().at( 0 ).toInt(), 2 );
      QCOMPARE( progress.last().at( 1 ).toInt(), 2 );

      // Out of its scale range the red layer is not drawn at all.
      red->toggleScaleBasedVisibility( true );
      // At 1 unit per pixel and 96 dpi the map's scale is about 1:3780, far below this range.
      red->setMinimumScale( 1e9f );
      red->setMaximumScale( 2e9f );
      img = renderImage( mr, 100, 100 );
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::green ) );
      // The one entry is from the first render; a second would mean that the layer was asked to
      // draw in spite of its range.
      QCOMPARE( red->drawExtents.size(), 1 );
    }

    void markerSizeInMillimetres_data()
    {
      QTest::addColumn<int>( "dpi" );
      QTest::addColumn<double>( "sizeMm" );
      // 10 mm at 96 dpi and 5 mm at 192 dpi both come to 37.8 px, 4 mm at 300 dpi to 47.2 px. A
      // size that ignored the resolution would fail in at least one row.
      QTest::newRow( "96 dpi, 10 mm" ) << 96 << 10.0;
      QTest::newRow( "192 dpi, 5 mm" ) << 192 << 5.0;
      QTest::newRow( "300 dpi, 4 mm" ) << 300 << 4.0;
    }
    void markerSizeInMillimetres()
    {
      QFETCH( int, dpi );
      QFETCH( double, sizeMm );
      FeatureLayer *layer = new FeatureLayer( QStringLiteral( "pt" ), QStringLiteral( "EPSG:4326" ),
                                              QStringList() << QStringLiteral( "POINT(50 50)" ), markerRenderer( Qt::black, sizeMm ) );
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 200, 200 ), dpi );
      // 100 units on 200 px put the point (50, 50) at pixel (100, 100), which is why row 100 is
      // the one counted.
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      mr.setLayerSet( QStringList() << add( layer ) );
      const QImage img = renderImage( mr, 200, 200 );

      // The square's side in pixels is size * dpi / 25.4; count the dark pixels across its centre row.
      int dark = 0;
      for ( int x = 0; x < 200; ++x )
      {
        // Half grey is the limit, so a blended pixel at the square's edge counts only when it is
        // mostly black; the tolerance of 2 px below takes up the rest.
        if ( qGray( img.pixel( x, 100 ) ) < 128 )
          ++dark;
      }
      const double expected = sizeMm * dpi / 25.4;
      QVERIFY2( std::fabs( dark - expected ) <= 2.0, qPrintable( QStringLiteral( "%1 dark pixels, expected %2" ).arg( dark ).arg( expected ) ) );
    }

    void reprojectedRender()
    {
      // The pole has no place in web Mercator: that feature is left out, the other drawn.
      FeatureLayer *layer = new FeatureLayer( QStringLiteral( "pt" ), QStringLiteral( "EPSG:4326" ),
                                              QStringList() << QStringLiteral( "POINT(10 90)" ) << QStringLiteral( "POINT(10 50)" ),
                                              markerRenderer( Qt::black, 2.0 ) );
      // The filter would drop the pole, which lies outside the view's latitudes, before it got to
      // the renderer, and its failing transform would not be tested.
      layer->filterByExtent = false;
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 200, 200 ), 96 );
      mr.setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      mr.setProjectionsEnabled( true );
      // The map units follow the destination CRS, without a call to set them.
      QCOMPARE( mr.mapUnits(), Skerry::Meters );
      QVERIFY( mr.setExtent( SkrRectangle( 1000000, 6400000, 1200000, 6600000 ) ) );
      mr.setLayerSet( QStringList() << add( layer ) );

      // lon 10, lat 50 is x 1113194.9, y 6446275.8 in web Mercator: pixel (113.2, 153.7).
      const SkrPoint mapPt = mr.layerToMapCoordinates( layer, SkrPoint( 10, 50 ) );
      QVERIFY( std::fabs( mapPt.x() - 1113194.908 ) < 0.01 );
      QVERIFY( std::fabs( mapPt.y() - 6446275.841 ) < 0.01 );
      // The way back must give the starting point, within 1e-9 degrees.
      const SkrPoint back = mr.mapToLayerCoordinates( layer, mapPt );
      QVERIFY( std::fabs( back.x() - 10 ) < 1e-9 && std::fabs( back.y() - 50 ) < 1e-9 );

      const QImage img = renderImage( mr, 200, 200 );
      // The 2 mm square is about 7.6 px wide and reaches roughly 4 px around its centre, so (113,
      // 153) is inside it and (113, 163), ten pixels further down, is outside.
      QCOMPARE( img.pixelColor( 113, 153 ), QColor( Qt::black ) );
      QCOMPARE( img.pixelColor( 113, 163 ), QColor( Qt::white ) );
      QCOMPARE( img.pixelColor( 100, 100 ), QColor( Qt::white ) );
      // The feature at the pole was handed over but does not count as drawn.
      QCOMPARE( layer->featuresDrawn, 1 );

      // The layer was given the view as a lon/lat extent.
      QCOMPARE( layer->drawExtents.size(), 1 );
      const SkrRectangle ext = layer->drawExtents.first();
      QVERIFY( ext.contains( SkrPoint( 10, 50 ) ) );
      // A degree of longitude is about 111319.5 m, so the view runs from 8.98 to 10.78 degrees;
      // the limits leave a little room around that.
      QVERIFY( ext.xMinimum() > 8.9 && ext.xMaximum() < 10.8 );

      // The full extent is in map coordinates: a point layer's extent gets some room.
      mr.updateFullExtent();
      QVERIFY( mr.fullExtent().contains( mapPt ) );
      // Both points have longitude 10, so the layer's own extent has no width at all.
      QVERIFY( mr.fullExtent().width() > 0 );
    }

    void antimeridianSplit()
    {
      FeatureLayer *layer = new FeatureLayer( QStringLiteral( "pts" ), QStringLiteral( "EPSG:4326" ),
                                              QStringList() << QStringLiteral( "POINT(175 0)" ) << QStringLiteral( "POINT(-175 0)" ),
                                              markerRenderer( Qt::black, 2.0 ) );
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 200, 200 ), 96 );
      mr.setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      mr.setProjectionsEnabled( true );
      // Longitudes 170 to 190 (beyond the antimeridian) around the equator.
      const double m = 20037508.342789244 / 180.0;
      QVERIFY( mr.setExtent( SkrRectangle( 170 * m, -10 * m, 190 * m, 10 * m ) ) );
      mr.setLayerSet( QStringList() << add( layer ) );

      // r1 goes in as the view in map coordinates and comes back as the first part in the layer's
      // coordinates, so it must be a copy of the extent; r2 only receives the second part.
      SkrRectangle r1 = mr.extent();
      SkrRectangle r2;
      QVERIFY( mr.splitLayersExtent( layer, r1, r2 ) );
      QVERIFY( std::fabs( r1.xMinimum() - 170 ) < 1e-6 );
      QCOMPARE( r1.xMaximum(), 180.0 );
      QCOMPARE( r2.xMinimum(), -180.0 );
      // Longitude 190 is the same meridian as -170, which ends the eastern part.
      QVERIFY( std::fabs( r2.xMaximum() + 170 ) < 1e-6 );
      // Latitude is not proportional to y: 10 * m north of the equator is about 9.95 degrees,
      // hence 9.9 and not 10.
      QVERIFY( r1.yMinimum() < -9.9 && r1.yMaximum() > 9.9 );

      // A view that does not cross it is not split.
      SkrRectangle plain( 10 * m, -10 * m, 20 * m, 10 * m );
      // Even without a split the rectangle is changed: it comes back in degrees, 10 to 20.
      QVERIFY( !mr.splitLayersExtent( layer, plain, r2 ) );
      QVERIFY( std::fabs( plain.xMinimum() - 10 ) < 1e-6 && std::fabs( plain.xMaximum() - 20 ) < 1e-6 );

      // Rendering draws the layer once per part; the point at 175 E shows up.
      const QImage img = renderImage( mr, 200, 200 );
      QCOMPARE( layer->drawExtents.size(), 2 );
      QVERIFY( layer->drawExtents.at( 1 ).contains( SkrPoint( -175, 0 ) ) );
      // The view's 20 degrees take up 200 px, so longitude 175 is 5 degrees or 50 px from the
      // left, and the equator is the middle row.
      QCOMPARE( img.pixelColor( 50, 100 ), QColor( Qt::black ) );
    }

    void stopsWhenRenderingStopped()
    {
      FeatureLayer *top = new FeatureLayer( QStringLiteral( "top" ), QStringLiteral( "EPSG:4326" ),
                                            QStringList() << QStringLiteral( "POINT(50 50)" ), markerRenderer( Qt::black, 2.0 ) );
      FeatureLayer *bottom = new FeatureLayer( QStringLiteral( "bottom" ), QStringLiteral( "EPSG:4326" ),
                                               QStringList() << QStringLiteral( "POINT(50 50)" ), markerRenderer( Qt::black, 2.0 ) );
      bottom->stopRendering = true;
      QStringList log;
      SkrMapRenderer mr;
      // The map renderer takes over the engine, so the test does not delete it.
      mr.setLabelingEngine( new RecordingEngine( &log ) );
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      mr.setLayerSet( QStringList() << add( top ) << add( bottom ) );
      renderImage( mr, 100, 100 );

      // The bottom layer is drawn first and stops the map: the top layer and the labels are skipped.
      QCOMPARE( bottom->drawExtents.size(), 1 );
      // The layer has a point in view, so the 0 shows that the stop request took effect inside the
      // layer's own drawing too.
      QCOMPARE( bottom->featuresDrawn, 0 );
      QCOMPARE( top->drawExtents.size(), 0 );
      // exit() is called even for a stopped map, so an engine can count on it to undo what init()
      // set up.
      QCOMPARE( log, QStringList() << QStringLiteral( "init" ) << QStringLiteral( "exit" ) );

      // The next render starts afresh and labels at the end.
      bottom->stopRendering = false;
      log.clear();
      renderImage( mr, 100, 100 );
      QCOMPARE( top->drawExtents.size(), 1 );
      QCOMPARE( log, QStringList() << QStringLiteral( "init" ) << QStringLiteral( "drawLabeling" ) << QStringLiteral( "exit" ) );

      // Replacing the engine deletes the old one.
      log.clear();
      mr.setLabelingEngine( nullptr );
      QCOMPARE( log, QStringList() << QStringLiteral( "deleted" ) );
    }

    void drawErrorAndMissingLayers()
    {
      FeatureLayer *layer = new FeatureLayer( QStringLiteral( "bad" ), QStringLiteral( "EPSG:4326" ), QStringList(), markerRenderer( Qt::black, 2 ) );
      layer->failDraw = true;
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 50, 50 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      // The unknown id comes first in the set and the failing layer second, so both are met in one
      // render.
      mr.setLayerSet( QStringList() << QStringLiteral( "no such layer" ) << add( layer ) );
      QSignalSpy errors( &mr, &SkrMapRenderer::drawError );
      renderImage( mr, 50, 50 );
      // One error for the failed layer and none for the id that is not registered, which is simply
      // passed over.
      QCOMPARE( errors.count(), 1 );
      QCOMPARE( errors.first().at( 0 ).value<SkrMapLayer *>(), static_cast<SkrMapLayer *>( layer ) );

      // A null painter draws nothing and does not crash.
      mr.render( nullptr );
      // Still the one draw from before: with a null painter the layer is not even asked.
      QCOMPARE( layer->drawExtents.size(), 1 );
    }

    // A vector layer that cannot draw says why: the map's messages never show an empty reason.
    void failedDrawSaysWhy()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326" ), QStringLiteral( "bare" ), QStringLiteral( "memory" ), false );
      QVERIFY( layer->isValid() );
      // Takes away the default renderer the layer got when it was created; the layer stays valid,
      // so drawing it is attempted and fails.
      layer->setRendererV2( nullptr );
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 50, 50 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      mr.setLayerSet( QStringList() << add( layer ) );
      QSignalSpy errors( &mr, &SkrMapRenderer::drawError );
      renderImage( mr, 50, 50 );
      QCOMPARE( errors.count(), 1 );
      QVERIFY2( layer->lastError().contains( QStringLiteral( "no renderer" ) ), qPrintable( layer->lastError() ) );
    }

    void vectorLayerDrawing()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Polygon?crs=epsg:4326&field=kind:string(10)" ), QStringLiteral( "polys" ),
          QStringLiteral( "memory" ), false );
      QVERIFY( layer->isValid() );
      // A layer gets a default renderer for its geometry type.
      QVERIFY( layer->rendererV2() );
      QCOMPARE( layer->rendererV2()->type(), QStringLiteral( "singleSymbol" ) );

      SkrFeatureList features;
      const QStringList kinds = QStringList() << QStringLiteral( "a" ) << QStringLiteral( "b" ) << QStringLiteral( "a" );
      for ( int i = 0; i < kinds.size(); ++i )
      {
        SkrFeature f;
        // The polygons stand side by side from y 10 to 90, with x from 5 to 30, 35 to 60 and 65 to
        // 90, and gaps of 5 units between them.
        f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((%1 10, %2 10, %2 90, %1 90, %1 10))" ).arg( 5 + i * 30 ).arg( 30 + i * 30 ) ) );
        f.addAttribute( 0, kinds.at( i ) );
        features << f;
      }
      QVERIFY( layer->dataProvider()->addFeatures( features ) );
      layer->updateExtents();

      SkrCategoryList cats;
      cats << SkrRendererCategoryV2( QStringLiteral( "a" ), new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( Qt::red, Qt::SolidPattern, Qt::red, Qt::NoPen ) ), QStringLiteral( "A" ) )
           << SkrRendererCategoryV2( QStringLiteral( "b" ), new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( Qt::blue, Qt::SolidPattern, Qt::blue, Qt::NoPen ) ), QStringLiteral( "B" ) );
      layer->setRendererV2( new SkrCategorizedSymbolRendererV2( QStringLiteral( "kind" ), cats ) );

      // Select the third polygon.
      SkrFeatureIds ids;
      // The rectangle from 70 to 80 lies wholly within the third polygon, so exactly one id is
      // expected. The id is asked for this way because the provider may number the features as it
      // likes.
      layer->select( SkrAttributeList(), SkrRectangle( 70, 40, 80, 50 ), true, true );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        ids << f.id();
      QCOMPARE( ids.size(), 1 );
      layer->setSelectedFeatures( ids );
      // A static setting, not one of the map renderer or the layer. Yellow is used by neither
      // category, so it can only come from the selection.
      SkrSymbolV2RenderContext::setSelectionColor( QColor( 255, 255, 0 ) );

      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      mr.setLayerSet( QStringList() << add( layer ) );
      QImage img = renderImage( mr, 100, 100 );
      // Columns 20, 50 and 80 are in the first, second and third polygon. The third has kind "a"
      // and would be red like the first if it were not selected; column 2 is left of them all.
      QCOMPARE( img.pixelColor( 20, 50 ), QColor( Qt::red ) );
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::blue ) );
      QCOMPARE( img.pixelColor( 80, 50 ), QColor( 255, 255, 0 ) );
      QCOMPARE( img.pixelColor( 2, 50 ), QColor( Qt::white ) );

      // While the layer is edited its vertices are marked (red crosses by default).
      QVERIFY( layer->startEditing() );
      img = renderImage( mr, 100, 100 );
      // The second polygon's lower left corner, (35, 10), is at pixel (35, 90). Pixel (36, 89) is
      // one step diagonally inside, on an arm of the cross and on blue fill, so red there means a
      // vertex marker.
      QCOMPARE( img.pixelColor( 36, 89 ), QColor( 255, 0, 0 ) );
      mr.enableOverviewMode( true );
      img = renderImage( mr, 100, 100 );
      QCOMPARE( img.pixelColor( 36, 89 ), QColor( Qt::blue ) ); // no markers in an overview
      // Ends the editing begun above without saving anything.
      layer->rollBack();

      // The renderer is part of the layer's symbology.
      QDomDocument doc;
      QDomElement node = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( node );
      QString error;
      QVERIFY( layer->writeSymbology( node, doc, error ) );
      QCOMPARE( node.firstChildElement( QStringLiteral( RENDERER_TAG_NAME ) ).attribute( QStringLiteral( "type" ) ), QStringLiteral( "categorizedSymbol" ) );
      // On the stack and never registered, so the registry will not try to delete it.
      SkrVectorLayer other( QStringLiteral( "Polygon?crs=epsg:4326&field=kind:string(10)" ), QStringLiteral( "other" ), QStringLiteral( "memory" ), false );
      QVERIFY( other.readSymbology( node, error ) );
      QCOMPARE( other.rendererV2()->type(), QStringLiteral( "categorizedSymbol" ) );
      // The cast relies on the type check one line up: QCOMPARE returns from the test when it
      // fails.
      QCOMPARE( static_cast<SkrCategorizedSymbolRendererV2 *>( other.rendererV2() )->categories().size(), 2 );

      // An unknown renderer type falls back to the default renderer.
      node.firstChildElement( QStringLiteral( RENDERER_TAG_NAME ) ).setAttribute( QStringLiteral( "type" ), QStringLiteral( "fancy" ) );
      // An unknown type is not an error: reading succeeds and the categories from the previous
      // read are replaced.
      QVERIFY( other.readSymbology( node, error ) );
      QCOMPARE( other.rendererV2()->type(), QStringLiteral( "singleSymbol" ) );
    }

    // A file that mixes geometry types (points, lines, polygons, their multi-types and a
    // collection of polygons) draws every feature with a symbol of its own kind, whatever
    // kind of symbol the renderer has.
    void mixedGeometries_data()
    {
      QTest::addColumn<QString>( "renderer" );
      QTest::addColumn<bool>( "symbolLevels" );
      // The first column picks the branch that builds the renderer; "default" matches none of
      // them, so the layer keeps its own.
      QTest::newRow( "the layer's default renderer" ) << "default" << false;
      QTest::newRow( "a fill symbol" ) << "fill" << false;
      QTest::newRow( "a line symbol" ) << "line" << false;
      QTest::newRow( "a marker symbol, by symbol levels" ) << "marker" << true;
      QTest::newRow( "categories of fills, by symbol levels" ) << "categories" << true;
    }

    void mixedGeometries()
    {
      QFETCH( QString, renderer );
      QFETCH( bool, symbolLevels );
      SkrVectorLayer *layer = new SkrVectorLayer( SkrTestUtils::testDataDir() + QStringLiteral( "/mixed.geojson" ), QStringLiteral( "mixed" ),
          QStringLiteral( "ogr" ), false );
      QVERIFY( layer->isValid() );
      // The provider reports no single type for the mixed file, so the symbol kind has to be
      // chosen feature by feature while drawing.
      QCOMPARE( layer->geometryType(), Skerry::UnknownGeometry );
      QVERIFY( layer->rendererV2() );

      const QColor ink( 200, 0, 0 );
      // Stays null for the default row, where setRendererV2() must not be called because a null
      // renderer makes the layer undrawable.
      SkrFeatureRendererV2 *r = nullptr;
      if ( renderer == QLatin1String( "fill" ) )
        r = fillRenderer( ink, ink );
      else if ( renderer == QLatin1String( "line" ) )
        r = new SkrSingleSymbolRendererV2( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( ink, 0.5 ) ) );
      else if ( renderer == QLatin1String( "marker" ) )
        r = markerRenderer( ink, 2 );
      else if ( renderer == QLatin1String( "categories" ) )
      {
        SkrCategoryList cats;
        for ( const char *kind : { "polygon", "line", "point", "multipoint", "multiline", "multipolygon", "collection" } )
        {
          SkrFillSymbolV2 *fill = new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( ink, Qt::SolidPattern, ink, Qt::SolidLine, 0.5 ) );
          // a second symbol layer: drawn in a pass of its own
          fill->appendSymbolLayer( new SkrSimpleFillSymbolLayerV2( Qt::transparent, Qt::NoBrush, ink, Qt::SolidLine, 0.3 ) );
          cats << SkrRendererCategoryV2( QString::fromLatin1( kind ), fill, QString::fromLatin1( kind ) );
        }
        r = new SkrCategorizedSymbolRendererV2( QStringLiteral( "kind" ), cats );
      }
      if ( r )
        layer->setRendererV2( r );
      // Set after the renderer was replaced, since the flag belongs to the renderer and not to the
      // layer.
      layer->rendererV2()->setUsingSymbolLevels( symbolLevels );

      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      QVERIFY( mr.setExtent( SkrRectangle( 0, 0, 10, 10 ) ) );
      mr.setLayerSet( QStringList() << add( layer ) );
      QSignalSpy errors( &mr, &SkrMapRenderer::drawError );
      const QImage img = renderImage( mr, 100, 100 );
      // Checked ahead of the picture, so that a layer which failed to draw is reported as such and
      // not as a list of missing shapes.
      QCOMPARE( errors.count(), 0 );
      QVERIFY( layer->lastError().isEmpty() );

      const QStringList missing = SkrTestUtils::mixedGeometriesNotDrawn( img );
      QVERIFY2( missing.isEmpty(), qPrintable( missing.join( QStringLiteral( ", " ) ) ) );
    }

    void mixedGeometryDrawOrder_data()
    {
      QTest::addColumn<QString>( "renderer" );
      QTest::addColumn<bool>( "symbolLevels" );
      QTest::newRow( "the layer's default renderer" ) << "default" << false;
      QTest::newRow( "a dark fill" ) << "dark fill" << false;
      QTest::newRow( "a light fill, by symbol levels" ) << "light fill" << true;
      QTest::newRow( "categories, the line's of its own colour" ) << "categories" << false;
      QTest::newRow( "categories by symbol levels" ) << "categories" << true;
      QTest::newRow( "the classic symbology" ) << "classic" << false;
    }

    /**
     * A layer whose points and line come first in the file, the polygons under them after:
     * polygons are drawn first, then lines, then points, and a point or a line drawn with a
     * stand-in of the polygons' fill stands out from them.
     */
    void mixedGeometryDrawOrder()
    {
      QFETCH( QString, renderer );
      QFETCH( bool, symbolLevels );
      // Has to live until the end of the test: the file is opened anew for each draw, and the
      // directory is deleted along with this object.
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "pointsfirst.geojson" ) );
      {
        // The inner block closes the file at its end, so that its contents are written out before
        // a layer opens it.
        QFile file( path );
        QVERIFY( file.open( QIODevice::WriteOnly ) );
        QByteArray features;
        // Each pair is the value of the attribute k and a piece of JSON that begins inside the
        // quoted type name; the loop below puts the opening quote before it and the closing braces
        // after it.
        const QList<QPair<const char *, const char *>> geometries
        {
          { "p1", "Point\",\"coordinates\":[2,2]" }, { "p2", "Point\",\"coordinates\":[7,2]" },
          { "p3", "Point\",\"coordinates\":[2,7]" }, { "p4", "Point\",\"coordinates\":[7,7]" },
          { "line", "LineString\",\"coordinates\":[[0.5,2.5],[9.5,2.5]]" },
          { "a", "Polygon\",\"coordinates\":[[[1,1],[4,1],[4,4],[1,4],[1,1]]]" },
          { "b", "Polygon\",\"coordinates\":[[[6,1],[9,1],[9,4],[6,4],[6,1]]]" },
          { "c", "Polygon\",\"coordinates\":[[[1,6],[4,6],[4,9],[1,9],[1,6]]]" },
        };
        for ( const auto &g : geometries )
          features += QByteArray( features.isEmpty() ? "" : "," ) + "{\"type\":\"Feature\",\"properties\":{\"k\":\"" + g.first
                      + "\"},\"geometry\":{\"type\":\"" + g.second + "}}";
        file.write( "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}" );
      }

      // drawn with and without the points and the line: what they change shows them
      auto draw = [&]( const QString & subset )
      {
        // Each call makes a new layer, so neither the subset nor the renderer carries over from
        // one picture to the other.
        SkrVectorLayer *layer = new SkrVectorLayer( path, QStringLiteral( "mixed" ), QStringLiteral( "ogr" ), false );
        // QVERIFY returns without a value and cannot be used in a lambda that returns an image; a
        // null image stands for the failure and is checked after both calls.
        if ( !layer->isValid() || layer->geometryType() != Skerry::UnknownGeometry )
          return QImage();
        if ( !subset.isEmpty() )
          layer->setSubsetString( subset );
        const QColor dark( 20, 20, 40 );
        const QColor light( 250, 230, 120 );
        // The default renderer is a single symbol one, as vectorLayerDrawing() checks for a
        // polygon layer. The fixed colour makes the result independent of the colour the layer was
        // given.
        if ( renderer == QLatin1String( "default" ) )
          static_cast<SkrSingleSymbolRendererV2 *>( layer->rendererV2() )->symbol()->setColor( QColor( 200, 80, 80 ) );
        else if ( renderer.endsWith( QLatin1String( "fill" ) ) )
          layer->setRendererV2( fillRenderer( renderer.startsWith( QLatin1String( "dark" ) ) ? dark : light, Qt::transparent, 0 ) );
        else if ( renderer == QLatin1String( "categories" ) )
        {
          SkrCategoryList cats;
          for ( const char *k : { "p1", "p2", "p3", "p4", "line", "a", "b", "c" } )
          {
            // Points and polygons get the same dark colour and the line a green one: the points
            // must be seen although their category's colour matches the ground, and the line must
            // keep its own colour.
            const QColor color = QByteArray( k ) == "line" ? QColor( 0, 160, 0 ) : dark;
            cats << SkrRendererCategoryV2( QString::fromLatin1( k ), new SkrFillSymbolV2( SkrSymbolLayerV2List()
                                           << new SkrSimpleFillSymbolLayerV2( color, Qt::SolidPattern, color, Qt::NoPen ) ), QString::fromLatin1( k ) );
          }
          layer->setRendererV2( new SkrCategorizedSymbolRendererV2( QStringLiteral( "k" ), cats ) );
        }
        else
        {
          SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( Skerry::Polygon );
          SkrSymbol *symbol = new SkrSymbol( Skerry::Polygon );
          symbol->setFillColor( dark );
          symbol->setFillStyle( Qt::SolidPattern );
          symbol->setColor( Qt::white );
          classic->addSymbol( symbol );
          layer->setRenderer( classic );
          // The classic renderer is used only once the new symbology is switched off; setting it
          // is not enough.
          layer->setUsingRendererV2( false );
        }
        // The layer may have no renderer of the new symbology, as in the classic case, so the
        // pointer is tested first.
        if ( layer->rendererV2() )
          layer->rendererV2()->setUsingSymbolLevels( symbolLevels );
        SkrMapRenderer mr;
        mr.setOutputSize( QSize( 100, 100 ), 96 );
        mr.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
        mr.setLayerSet( QStringList() << add( layer ) );
        // RGB32 has no alpha channel, so the comparisons below are about plain red, green and
        // blue.
        const QImage image = renderImage( mr, 100, 100 ).convertToFormat( QImage::Format_RGB32 );
        // Deletes the layer right after its picture, so the second call starts with an empty
        // registry and the file is not held by two layers.
        SkrMapLayerRegistry::instance()->removeAllMapLayers();
        return image;
      };
      const QImage all = draw( QString() );
      // The same map with the polygons alone; the subset is filtered by the attribute k written
      // into the file.
      const QImage polygons = draw( QStringLiteral( "\"k\" IN ('a', 'b', 'c')" ) );
      QVERIFY( !all.isNull() && !polygons.isNull() );

      // how many pixels within 4 of ( x, y ) differ clearly between the two
      auto differing = [&]( int x, int y )
      {
        int n = 0;
        for ( int dy = -4; dy <= 4; ++dy )
          for ( int dx = -4; dx <= 4; ++dx )
          {
            const QColor a = all.pixelColor( x + dx, y + dy );
            const QColor b = polygons.pixelColor( x + dx, y + dy );
            if ( std::abs( a.red() - b.red() ) + std::abs( a.green() - b.green() ) + std::abs( a.blue() - b.blue() ) > 120 )
              ++n;
          }
        return n;
      };
      // the points at 2,2 / 7,2 / 2,7 stand on polygons, the one at 7,7 on nothing
      QStringList hidden;
      // Ten pixels per unit with y turned round: the point (2, 7) is at pixel (20, 30). The names
      // are map coordinates, the QPoints are pixels.
      const QList<QPair<QString, QPoint>> points { { "2,2", { 20, 80 } }, { "7,2", { 70, 80 } }, { "2,7", { 20, 30 } }, { "7,7", { 70, 30 } } };
      for ( const auto &point : points )
      {
        // Fewer than 4 changed pixels out of 81 are taken as not drawn. The names are collected so
        // that one failure message lists every hidden point.
        if ( differing( point.second.x(), point.second.y() ) < 4 )
          hidden << point.first;
      }
      QVERIFY2( hidden.isEmpty(), qPrintable( QStringLiteral( "points not seen: " ) + hidden.join( QStringLiteral( ", " ) ) ) );
      // the line shows where it crosses the polygons a and b, also when it is drawn with a
      // stand-in of their own fill
      QStringList lineHidden;
      // The line at y = 2.5 is pixel row 75. Columns 30 and 80 are inside polygons a and b but 10
      // px away from the points at columns 20 and 70, so a point's marker is not mistaken for the
      // line.
      for ( const QPoint &crossing : { QPoint( 30, 75 ), QPoint( 80, 75 ) } )
      {
        if ( differing( crossing.x(), crossing.y() ) < 4 )
          lineHidden << QStringLiteral( "%1,%2" ).arg( crossing.x() ).arg( crossing.y() );
      }
      QVERIFY2( lineHidden.isEmpty(), qPrintable( QStringLiteral( "line not seen at: " ) + lineHidden.join( QStringLiteral( "; " ) ) ) );
      // a line of another colour than the polygons shows across them in that colour
      if ( renderer == QLatin1String( "categories" ) )
      {
        // Searches five rows around row 75 for a pixel whose green leads red and blue by more than
        // 60. The line's (0, 160, 0) passes while the polygons' (20, 20, 40) does not.
        auto green = [&all]( int x )
        {
          for ( int y = 73; y <= 77; ++y )
          {
            const QColor c = all.pixelColor( x, y );
            if ( c.green() > c.red() + 60 && c.green() > c.blue() + 60 )
              return true;
          }
          return false;
        };
        QVERIFY( green( 30 ) );
        QVERIFY( green( 80 ) );
      }
    }

    void borrowedPartsOfARenderPassDeletedByTheirOwners()
    {
      // a render context that points to a labelling engine and a transform whose owners
      // delete them forgets them, and a layer drawn with it draws without them
      QStringList log;
      auto *engine = new RecordingEngine( &log );
      auto *transform = new SkrCoordinateTransform( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ),
          SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      SkrRenderContext context;
      context.setLabelingEngine( engine );
      context.setCoordinateTransform( transform );
      // Copied while both pointers are still set: a copy has to forget the deleted objects just as
      // the original does.
      const SkrRenderContext copy( context );
      {
        SkrMapRenderer owner;
        // The context was given the engine first and only borrows it; here the map renderer
        // becomes its owner and deletes it at the end of the block.
        owner.setLabelingEngine( engine );
        QCOMPARE( context.labelingEngine(), engine );
      }
      QCOMPARE( log, QStringList() << QStringLiteral( "deleted" ) );
      QVERIFY( !context.labelingEngine() && !copy.labelingEngine() );
      // Losing the engine must not touch the transform, which has an owner of its own: this test,
      // which deletes it next.
      QCOMPARE( context.coordinateTransform(), transform );
      delete transform;
      QVERIFY( !context.coordinateTransform() && !copy.coordinateTransform() );

      // Held by a unique_ptr and kept out of the registry, so that the test can delete it in the
      // middle of a symbol's render further down.
      auto layer = std::make_unique<SkrVectorLayer>( QStringLiteral( "Point?field=a:integer" ), QStringLiteral( "points" ),
                   QStringLiteral( "memory" ), false );
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(5 5)" ) ) );
      QVERIFY( layer->dataProvider()->addFeatures( SkrFeatureList() << f ) );
      layer->updateExtents();
      QImage image( 20, 20, QImage::Format_ARGB32_Premultiplied );
      image.fill( Qt::white );
      QPainter painter( &image );
      context.setPainter( &painter );
      context.setExtent( SkrRectangle( 0, 0, 10, 10 ) );
      // 10 map units across 20 pixels make 0.5 units per pixel, in line with the extent set above.
      context.setMapToPixel( SkrMapToPixel( 0.5, 10, 0, 0 ) );
      // Drawn with the engine and the transform already deleted; a pointer left in the context
      // would be followed here.
      QVERIFY( layer->draw( context ) );
      painter.end();

      // the layer of a symbol render context, and of a symbol between its start and stop
      SkrSymbolV2RenderContext symbolContext( context, SkrSymbolV2::MM, 1.0, false, 0, nullptr, layer.get() );
      // As with the render context above, the copy is made while the layer exists.
      const SkrSymbolV2RenderContext symbolCopy( symbolContext );
      SkrMarkerSymbolV2 *marker = SkrMarkerSymbolV2::createSimple( SkrStringMap() );
      marker->startRender( context, layer.get() );
      // Shows that the layer really was set, so that the null after the deletion means something.
      QCOMPARE( symbolContext.layer(), layer.get() );
      // Deletes the layer between startRender() and stopRender(), while the symbol is still
      // prepared for it.
      layer.reset();
      QVERIFY( !symbolContext.layer() && !symbolCopy.layer() );
      // Must still run to close what startRender() opened, and has to manage without the layer.
      marker->stopRender( context );
      delete marker;
    }

    void xmlRoundTrip()
    {
      SkrMapRenderer mr;
      mr.setOutputSize( QSize( 100, 100 ), 96 );
      mr.setDestinationCrs( SkrCoordinateReferenceSystem( QStringLiteral( "EPSG:3857" ) ) );
      mr.setProjectionsEnabled( true );
      // The fractions are exact in binary. The extent is not quite square, 1999.625 by 1999.8125,
      // so it is widened a little to fit the square output; that is why the end of the test
      // compares with mr.extent() and not with these numbers.
      QVERIFY( mr.setExtent( SkrRectangle( 1000.5, 2000.25, 3000.125, 4000.0625 ) ) );

      QDomDocument doc;
      QDomElement canvas = doc.createElement( QStringLiteral( "mapcanvas" ) );
      doc.appendChild( canvas );
      QVERIFY( mr.writeXML( canvas, doc ) );
      // The units were never set here: they come from the destination CRS.
      QCOMPARE( canvas.firstChildElement( QStringLiteral( "units" ) ).text(), QStringLiteral( "meters" ) );
      QCOMPARE( canvas.firstChildElement( QStringLiteral( "projections" ) ).text(), QStringLiteral( "1" ) );
      QVERIFY( !canvas.firstChildElement( QStringLiteral( "destinationsrs" ) ).firstChildElement( QStringLiteral( "spatialrefsys" ) ).isNull() );

      SkrMapRenderer other;
      // The same size as the first renderer, because an extent is fitted to the shape of the
      // output and would come out different on another one.
      other.setOutputSize( QSize( 100, 100 ), 96 );
      QVERIFY( other.readXML( canvas ) );
      QVERIFY( other.hasCrsTransformEnabled() );
      QCOMPARE( other.destinationCrs().authid(), QStringLiteral( "EPSG:3857" ) );
      QCOMPARE( other.mapUnits(), Skerry::Meters );
      QCOMPARE( other.extent(), mr.extent() );
    }
};

SKERRY_TEST_MAIN( TestSkrMapRenderer )
#include "testskrmaprenderer.moc"
