/*
 * Drives the map selection tools with synthetic mouse events on a 400 by 300 canvas and compares
 * the ids the layer then holds as selected with an independent answer. Most tests call showLayer
 * first, which copies a dataset, registers it as a layer and fixes the view. Then a tool is made
 * current and pixel gestures are sent to the viewport. For the main table of gestures the same
 * pixels are turned into a polygon in layer coordinates, and GEOS tests it against the features
 * OGR reads from the same file. The remaining tests state their expected selection, rubber band
 * count or message directly.
 */
#include "skrtestutils.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmapcanvaslayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptoolselect.h"
#include "skrmaptoolselectfreehand.h"
#include "skrmaptoolselectpolygon.h"
#include "skrmaptoolselectradius.h"
#include "skrmaptoolselectrectangle.h"
#include "skrmaptopixel.h"
#include "skrproject.h"
#include "skrrubberband.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QGraphicsScene>
#include <QTemporaryDir>

#include <gdal.h>
#include <geos_c.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
  //! The selection's answer computed apart from the layer: OGR reads the file, GEOS compares.
  struct GeosOracle
  {
    // One context serves every GEOS call of this object and is finished in the destructor, so
    // whatever ids() creates with it has to be destroyed before then.
    GEOSContextHandle_t ctx = GEOS_init_r();
    ~GeosOracle() { GEOS_finish_r( ctx ); }

    /**
     * Ids of the features of \a path that the polygon \a wkt (layer coordinates) meets, or
     * contains with \a contains; with \a single only the nearest one (the last among equals).
     */
    SkrFeatureIds ids( const QString &path, const QString &wkt, bool contains, bool single )
    {
      // Stays empty when the text can't be parsed or the file can't be opened. The caller
      // therefore has to check for an empty answer where it expects hits.
      SkrFeatureIds result;
      GEOSWKTReader *reader = GEOSWKTReader_create_r( ctx );
      GEOSGeometry *shape = GEOSWKTReader_read_r( ctx, reader, wkt.toUtf8().constData() );
      GEOSWKTReader_destroy_r( ctx, reader );
      if ( !shape )
        return result;

      GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
      OGRLayerH layer = ds ? GDALDatasetGetLayer( ds, 0 ) : nullptr;
      GEOSWKBReader *wkbReader = GEOSWKBReader_create_r( ctx );
      // Starts at the largest double so that the first hit is taken whatever its distance.
      double best = std::numeric_limits<double>::max();
      SkrFeatureId bestId = 0;
      bool found = false;
      OGRFeatureH f;
      while ( layer && ( f = OGR_L_GetNextFeature( layer ) ) )
      {
        // The geometry still belongs to the feature, so it isn't freed here and may not be used
        // after OGR_F_Destroy below.
        OGRGeometryH g = OGR_F_GetGeometryRef( f );
        // WKB carries the geometry from OGR to GEOS. The buffer has to be sized first, because the
        // export writes into it without allocating.
        QByteArray wkb( OGR_G_WkbSize( g ), 0 );
        OGR_G_ExportToWkb( g, wkbNDR, reinterpret_cast<unsigned char *>( wkb.data() ) );
        GEOSGeometry *geom = GEOSWKBReader_read_r( ctx, wkbReader, reinterpret_cast<const unsigned char *>( wkb.constData() ), wkb.size() );
        // The order of the arguments matters for containment: the drawn shape has to contain the
        // feature, not the other way round. Both predicates return 2 on an exception, so comparing
        // with 1 counts an error as no hit.
        const bool hit = contains ? GEOSContains_r( ctx, shape, geom ) == 1 : GEOSIntersects_r( ctx, shape, geom ) == 1;
        if ( hit && single )
        {
          double d = 0;
          GEOSDistance_r( ctx, geom, shape, &d );
          // Geometries that intersect are at distance 0, so hits usually tie and >= lets the later
          // one win. With features 4 and 9 both at 0, 4 is stored first and then replaced by 9,
          // since 0 >= 0. A plain > would keep 4.
          if ( best >= d )
          {
            best = d;
            bestId = OGR_F_GetFID( f );
            found = true;
          }
        }
        else if ( hit )
        {
          result << OGR_F_GetFID( f );
        }
        GEOSGeom_destroy_r( ctx, geom );
        OGR_F_Destroy( f );
      }
      if ( found )
        result << bestId;
      GEOSWKBReader_destroy_r( ctx, wkbReader );
      GEOSGeom_destroy_r( ctx, shape );
      GDALClose( ds );
      return result;
    }
  };

  enum SelectTool { Click, Rectangle, Polygon, Freehand, Radius };
}

// Lets the enum be a column type in the QTest data table, which keeps its values as QVariant. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE( SelectTool )

// The five selection tools driven by mouse events on an offscreen canvas, on a shapefile
// shown in its own CRS and on a GeoPackage reprojected on the fly, checked against the
// features that GEOS finds for the same shape.
class TestSkrSelectTools : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<SkrMapCanvas> mCanvas;
    // Set by showLayer and cleared in cleanup once the registry is emptied. layerPolygon and
    // firstIds use it unchecked, so showLayer has to come before them.
    SkrVectorLayer *mLayer = nullptr;
    // The copy that mLayer was opened from. The oracle opens the same file, so the feature ids of
    // both sides can be compared.
    QString mPath;
    //! The layers read copies of the test data: the provider may open them for writing.
    QTemporaryDir mDir;
    GeosOracle mOracle;

    // A graphics view gets its mouse events through its viewport, so events go there and pixel
    // positions are relative to it.
    QWidget *view() { return mCanvas->viewport(); }

    //! Shows \a file ("nc.shp" or "nc.gpkg"); the GeoPackage on a Web Mercator map.
    void showLayer( const QString &file )
    {
      mPath = SkrTestUtils::copyTestData( file, mDir.path() );
      mLayer = new SkrVectorLayer( mPath, QStringLiteral( "nc" ), QStringLiteral( "ogr" ), false );
      QVERIFY( mLayer->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << mLayer );
      QList<SkrMapCanvasLayer> layers { SkrMapCanvasLayer( mLayer ) };
      mCanvas->setLayerSet( layers );
      // The tools work on the current layer, not on every layer shown; noVectorLayer clears it to
      // get the message.
      mCanvas->setCurrentLayer( mLayer );

      // 0.0075 degrees a pixel over central North Carolina
      SkrRectangle extent( -81, 34.5, -78, 36.75 );
      if ( file.endsWith( QLatin1String( ".gpkg" ) ) )
      {
        const SkrCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );
        mCanvas->mapRenderer()->setDestinationCrs( mercator );
        mCanvas->mapRenderer()->setProjectionsEnabled( true );
        const SkrPoint c = SkrCoordinateTransform( mLayer->crs(), mercator ).transform( SkrPoint( -79.5, 35.6 ) );
        // Half the canvas size times 835 units a pixel on each side of the centre, so the extent
        // has the canvas's 4:3 shape. In Web Mercator 0.0075 degrees of longitude is about 835
        // units, which gives a pixel about the width it has in the shapefile's view.
        extent = SkrRectangle( c.x() - 200 * 835, c.y() - 150 * 835, c.x() + 200 * 835, c.y() + 150 * 835 );
      }
      else
      {
        // With projections off, map coordinates are the layer's own and layerPolygon leaves its
        // points as they are.
        mCanvas->mapRenderer()->setDestinationCrs( mLayer->crs() );
        mCanvas->mapRenderer()->setProjectionsEnabled( false );
      }
      // Comes after the CRS is chosen, because the numbers are in the units of the destination
      // CRS.
      mCanvas->setExtent( extent );
    }

    // Uses the view as it is now, so it has to be called while the extent is still the one the
    // gesture was made on. Pixel y grows downwards and map y upwards: on the shapefile's view
    // pixel (200, 150) is about (-79.5, 35.625).
    SkrPoint mapPoint( const QPoint &p ) { return mCanvas->getCoordinateTransform()->toMapCoordinates( p ); }

    //! \a points (map coordinates) as a polygon in the layer's coordinates.
    QString layerPolygon( QList<SkrPoint> points )
    {
      // Only the vertices are transformed, so the edges between them are straight lines in the
      // layer's coordinates. The list is passed by value and the caller's points stay in map
      // coordinates.
      if ( mCanvas->mapRenderer()->hasCrsTransformEnabled() )
      {
        const SkrCoordinateTransform ct( mCanvas->mapRenderer()->destinationCrs(), mLayer->crs() );
        for ( SkrPoint &p : points )
          p = ct.transform( p );
      }
      // A WKT ring has to end on its first vertex. Closing it after the transform makes both ends
      // exactly equal. The list may not be empty.
      points << points.first();
      QStringList coords;
      // 17 significant digits bring a double back unchanged from text, so the oracle tests the
      // very coordinates computed here.
      for ( const SkrPoint &p : qAsConst( points ) )
        coords << QStringLiteral( "%1 %2" ).arg( p.x(), 0, 'g', 17 ).arg( p.y(), 0, 'g', 17 );
      return QStringLiteral( "POLYGON((%1))" ).arg( coords.join( QLatin1Char( ',' ) ) );
    }

    void move( const QPoint &p, Qt::MouseButtons buttons )
    {
      // In a move event the button that caused it is NoButton, while the buttons held down are
      // passed separately; that is how a drag differs from plain hovering. sendEvent delivers at
      // once, so the event can live on the stack and the tool has reacted when this returns.
      QMouseEvent e( QEvent::MouseMove, p, view()->mapToGlobal( p ), Qt::NoButton, buttons, Qt::NoModifier );
      QApplication::sendEvent( view(), &e );
    }

    int rubberBands()
    {
      // Counts over the whole scene by type, so a band left behind by any tool shows up, not just
      // that of the current one.
      int n = 0;
      for ( QGraphicsItem *item : mCanvas->scene()->items() )
        n += dynamic_cast<SkrRubberBand *>( item ) ? 1 : 0;
      return n;
    }

    SkrFeatureIds firstIds( int n )
    {
      SkrFeatureIds ids;
      // Starts a new read of the layer, from which nextFeature then takes ids in reading order.
      // The result has fewer than n ids if the layer runs out.
      mLayer->select( SkrAttributeList(), SkrRectangle(), false );
      SkrFeature f;
      while ( ids.size() < n && mLayer->nextFeature( f ) )
        ids << f.id();
      return ids;
    }

  private slots:
    void initTestCase()
    {
      // GDALOpenEx in the oracle finds no driver for a file until the drivers are registered.
      GDALAllRegister();
    }

    void init()
    {
      // Runs before every test and every data row, so no tool, rubber band or extent carries over.
      // The pixel positions in the tests count on the 400 by 300 size set here.
      mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
      mCanvas->resize( 400, 300 );
      mCanvas->show();
      QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
    }

    void cleanup()
    {
      // The canvas goes first, while the layers it shows still exist.
      mCanvas.reset();
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      mLayer = nullptr;
    }

    // Crosses 2 files, 5 tools and 4 modifier sets into 40 rows. The modifier labels bring their
    // own leading space, so names read "nc.shp click" or "nc.gpkg radius shift ctrl".
    void gestures_data()
    {
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<SelectTool>( "tool" );
      QTest::addColumn<int>( "modifiers" );

      const QList<QPair<SelectTool, const char *>> tools
      {
        { Click, "click" }, { Rectangle, "rectangle" }, { Polygon, "polygon" }, { Freehand, "freehand" }, { Radius, "radius" }
      };
      const QList<QPair<int, const char *>> modifiers
      {
        { Qt::NoModifier, "" }, { Qt::ShiftModifier, " shift" }, { Qt::ControlModifier, " ctrl" },
        { Qt::ShiftModifier | Qt::ControlModifier, " shift ctrl" }
      };
      for ( const char *file : { "nc.shp", "nc.gpkg" } )
        for ( const auto &tool : tools )
          for ( const auto &modifier : modifiers )
            QTest::newRow( qPrintable( QStringLiteral( "%1 %2%3" ).arg( file, tool.second, modifier.second ) ) )
                << QString( file ) << tool.first << modifier.first;
    }

    void gestures()
    {
      QFETCH( QString, file );
      QFETCH( SelectTool, tool );
      QFETCH( int, modifiers );
      const Qt::KeyboardModifiers mods( modifiers );

      showLayer( file );
      // an earlier selection, for the toggling with Ctrl
      const SkrFeatureIds before = firstIds( 12 );
      mLayer->setSelectedFeatures( before );

      // Owned by the test, while the canvas is only handed a raw pointer; hence the unsetMapTool
      // at the end, before this goes out of scope.
      std::unique_ptr<SkrMapTool> mapTool;
      QList<SkrPoint> shape;
      bool single = false;
      switch ( tool )
      {
        case Click:
        {
          mapTool.reset( new SkrMapToolSelect( mCanvas.get() ) );
          mCanvas->setMapTool( mapTool.get() );
          const QPoint p( 200, 150 );
          QTest::mouseClick( view(), Qt::LeftButton, mods, p );
          // the search square of a polygon layer: a pixel each way
          shape << mapPoint( QPoint( p.x() - 1, p.y() + 1 ) ) << mapPoint( QPoint( p.x() + 1, p.y() + 1 ) )
                << mapPoint( QPoint( p.x() + 1, p.y() - 1 ) ) << mapPoint( QPoint( p.x() - 1, p.y() - 1 ) );
          // The square runs from pixel (199, 149) to (201, 151) and may meet several features. The
          // click takes one, so the oracle is asked for one too.
          single = true;
          break;
        }
        case Rectangle:
        {
          mapTool.reset( new SkrMapToolSelectRectangle( mCanvas.get() ) );
          mCanvas->setMapTool( mapTool.get() );
          // The first move repeats the pressed pixel on purpose. The rectangle begins at the first
          // move, so without it the corner would be (180, 140) and not the (120, 90) used for the
          // shape below.
          QTest::mousePress( view(), Qt::LeftButton, mods, QPoint( 120, 90 ) );
          for ( const QPoint &p : { QPoint( 120, 90 ), QPoint( 180, 140 ), QPoint( 260, 200 ) } )
            move( p, Qt::LeftButton );
          QTest::mouseRelease( view(), Qt::LeftButton, mods, QPoint( 260, 200 ) );
          shape << mapPoint( QPoint( 120, 200 ) ) << mapPoint( QPoint( 260, 200 ) ) << mapPoint( QPoint( 260, 90 ) )
                << mapPoint( QPoint( 120, 90 ) );
          break;
        }
        case Polygon:
        {
          mapTool.reset( new SkrMapToolSelectPolygon( mCanvas.get() ) );
          mCanvas->setMapTool( mapTool.get() );
          const QList<QPoint> vertices { QPoint( 100, 80 ), QPoint( 300, 90 ), QPoint( 250, 230 ) };
          for ( const QPoint &p : vertices )
          {
            // The vertices are clicked without modifiers. Shift and Ctrl are sent only with the
            // right button that finishes the polygon, so the tool has to read them there.
            move( p, Qt::NoButton );
            QTest::mousePress( view(), Qt::LeftButton, Qt::NoModifier, p );
            QTest::mouseRelease( view(), Qt::LeftButton, Qt::NoModifier, p );
            shape << mapPoint( p );
          }
          // the last vertex follows the pointer to where the right button finishes
          move( QPoint( 150, 200 ), Qt::NoButton );
          // The pointer's stop at (150, 200) leaves no vertex. The expected shape has four: the
          // three clicked ones and (120, 220).
          move( QPoint( 120, 220 ), Qt::NoButton );
          QTest::mousePress( view(), Qt::RightButton, mods, QPoint( 120, 220 ) );
          QTest::mouseRelease( view(), Qt::RightButton, mods, QPoint( 120, 220 ) );
          shape << mapPoint( QPoint( 120, 220 ) );
          break;
        }
        case Freehand:
        {
          mapTool.reset( new SkrMapToolSelectFreehand( mCanvas.get() ) );
          mCanvas->setMapTool( mapTool.get() );
          // Pressed without modifiers; they come with the release, which is where the tool has to
          // look for them.
          QTest::mousePress( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 150, 100 ) );
          shape << mapPoint( QPoint( 150, 100 ) );
          for ( const QPoint &p : { QPoint( 250, 100 ), QPoint( 280, 160 ), QPoint( 260, 210 ), QPoint( 140, 200 ) } )
          {
            move( p, Qt::LeftButton );
            shape << mapPoint( p );
          }
          // Released where the last move ended, so the release brings no further vertex to the
          // expected shape.
          QTest::mouseRelease( view(), Qt::LeftButton, mods, QPoint( 140, 200 ) );
          break;
        }
        case Radius:
        {
          mapTool.reset( new SkrMapToolSelectRadius( mCanvas.get() ) );
          mCanvas->setMapTool( mapTool.get() );
          QTest::mousePress( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 150 ) );
          move( QPoint( 230, 150 ), Qt::LeftButton );
          move( QPoint( 260, 150 ), Qt::LeftButton );
          QTest::mouseRelease( view(), Qt::LeftButton, mods, QPoint( 260, 150 ) );
          const SkrPoint c = mapPoint( QPoint( 200, 150 ) );
          // sqrDist gives the squared distance, hence the root. The radius is in map units, 60
          // pixels here, which is about 0.45 degrees on the shapefile's view.
          const double r = std::sqrt( c.sqrDist( mapPoint( QPoint( 260, 150 ) ) ) );
          // 40 steps of pi/20, or 9 degrees, go round once; layerPolygon closes the ring. The
          // shape compared is this polygon and not the true circle: the middle of a side is at
          // about 0.997 r. On a reprojected map the points are made in map units first and
          // transformed afterwards.
          for ( int i = 0; i < 40; ++i )
            shape << SkrPoint( c.x() + r * std::cos( i * M_PI / 20 ), c.y() + r * std::sin( i * M_PI / 20 ) );
          break;
        }
      }

      // Shift asks for features lying wholly inside the shape. A click ignores it, as no feature
      // of these layers would fit in so small a square.
      const bool contains = tool != Click && ( mods & Qt::ShiftModifier );
      const SkrFeatureIds found = mOracle.ids( mPath, layerPolygon( shape ), contains, single );
      // An empty answer would make the comparison below prove little. It is accepted only for
      // containment, where a shape may hold no whole feature.
      QVERIFY( !found.isEmpty() || contains );
      SkrFeatureIds expected = found;
      // Ctrl toggles each hit against the earlier selection: with 1, 2, 3 selected and 3, 4 hit,
      // 1, 2, 4 remain. Without Ctrl the hits replace the earlier selection.
      if ( mods & Qt::ControlModifier )
      {
        expected = before;
        for ( SkrFeatureId id : found )
        {
          if ( expected.contains( id ) )
            expected.remove( id );
          else
            expected.insert( id );
        }
      }
      QCOMPARE( mLayer->selectedFeaturesIds(), expected );
      // the gesture's band is gone
      QCOMPARE( rubberBands(), 0 );
      // The tool is destroyed on return but the canvas lives on until cleanup, so the canvas has
      // to let go of it first.
      mCanvas->unsetMapTool( mapTool.get() );
    }

    void rectangleShortcut()
    {
      // a dragged rectangle takes features lying inside it at once; the others, and empty
      // geometries, take the exact test
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Polygon?crs=epsg:3857" ), QStringLiteral( "squares" ),
                                                  QStringLiteral( "memory" ), false );
      SkrFeatureList features;
      for ( const char *wkt : { "POLYGON((10 10,20 10,20 20,10 20,10 10))", "POLYGON((180 10,210 10,210 20,180 20,180 10))",
                                "POLYGON EMPTY", "POLYGON((300 300,310 300,310 310,300 300))" } )
      {
        SkrFeature f;
        // Where no geometry comes back the feature is still added, without one, so the layer gets
        // four features either way.
        if ( SkrGeometry *g = SkrGeometry::fromWkt( QLatin1String( wkt ) ) )
          f.setGeometry( g );
        features << f;
      }
      QVERIFY( layer->dataProvider()->addFeatures( features ) );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      QList<SkrMapCanvasLayer> layers { SkrMapCanvasLayer( layer ) };
      mCanvas->setLayerSet( layers );
      mCanvas->setCurrentLayer( layer );
      mCanvas->mapRenderer()->setDestinationCrs( layer->crs() );
      // One map unit a pixel with the origin in the middle, so the drag from (5, 5) to (395, 295)
      // covers about -195 to 195 by -145 to 145. The first square lies inside, the second crosses
      // x = 195, the third polygon is empty and the last lies outside.
      mCanvas->setExtent( SkrRectangle( -200, -150, 200, 150 ) );

      SkrFeatureIds ids;
      // The ids are read back from the layer instead of being assumed. They arrive in a set
      // without order, so they are sorted, and positions 0 and 1 then stand for the first two
      // polygons as long as ids rise in the order of adding.
      layer->select( SkrAttributeList(), SkrRectangle(), false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
        ids << f.id();
      QList<SkrFeatureId> sorted = ids.values();
      std::sort( sorted.begin(), sorted.end() );

      SkrMapToolSelectRectangle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // The second round starts with the first one's two squares selected, so it also shows that a
      // drag without Ctrl replaces the selection.
      for ( const Qt::KeyboardModifiers mods : { Qt::KeyboardModifiers( Qt::NoModifier ), Qt::KeyboardModifiers( Qt::ShiftModifier ) } )
      {
        // the first move of the drag is the rectangle's first corner
        QTest::mousePress( view(), Qt::LeftButton, mods, QPoint( 5, 5 ) );
        move( QPoint( 5, 5 ), Qt::LeftButton );
        move( QPoint( 395, 295 ), Qt::LeftButton );
        QTest::mouseRelease( view(), Qt::LeftButton, mods, QPoint( 395, 295 ) );
        // the square inside, and with only meeting the one across the edge
        SkrFeatureIds expected { sorted.at( 0 ) };
        if ( mods == Qt::NoModifier )
          expected << sorted.at( 1 );
        // Both sides become sorted lists, since sets have no fixed order and a failed list
        // comparison names the first index that differs.
        QList<SkrFeatureId> got = layer->selectedFeaturesIds().values();
        std::sort( got.begin(), got.end() );
        QList<SkrFeatureId> want = expected.values();
        std::sort( want.begin(), want.end() );
        QCOMPARE( got, want );
      }
      mCanvas->unsetMapTool( &tool );
    }

    void clickOnEmptyMap()
    {
      showLayer( QStringLiteral( "nc.shp" ) );
      SkrMapToolSelect tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      const SkrFeatureIds before = firstIds( 3 );
      mLayer->setSelectedFeatures( before );
      // south of the state: no county there
      QTest::mouseClick( view(), Qt::LeftButton, Qt::ControlModifier, QPoint( 5, 295 ) );
      // With Ctrl there is nothing to toggle, so the selection stays; the plain click below
      // replaces it with nothing.
      QCOMPARE( mLayer->selectedFeaturesIds(), before );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 5, 295 ) );
      QVERIFY( mLayer->selectedFeaturesIds().isEmpty() );

      // Ctrl on a county toggles it in and out
      QTest::mouseClick( view(), Qt::LeftButton, Qt::ControlModifier, QPoint( 200, 150 ) );
      QCOMPARE( mLayer->selectedFeaturesIds().size(), 1 );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::ControlModifier, QPoint( 200, 150 ) );
      QVERIFY( mLayer->selectedFeaturesIds().isEmpty() );
      mCanvas->unsetMapTool( &tool );
    }

    void clickWithoutDragSelectsTheSquare()
    {
      showLayer( QStringLiteral( "nc.shp" ) );
      SkrMapToolSelectRectangle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // find a place where two counties meet: a click there selects both, not one
      QPoint border;
      // Tries the pixels of row 150 from the left and stops at the first whose square, a pixel
      // each way, meets exactly two features. x starts at 150, so a position found is never the
      // null point that stands for none.
      for ( int x = 150; x < 250 && border.isNull(); ++x )
      {
        const QString square = layerPolygon( { mapPoint( QPoint( x - 1, 151 ) ), mapPoint( QPoint( x + 1, 151 ) ),
                                               mapPoint( QPoint( x + 1, 149 ) ), mapPoint( QPoint( x - 1, 149 ) ) } );
        if ( mOracle.ids( mPath, square, false, false ).size() == 2 )
          border = QPoint( x, 150 );
      }
      // Without a border the click below would go to (0, 0) and fail for a misleading reason.
      QVERIFY( !border.isNull() );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, border );
      QCOMPARE( mLayer->selectedFeaturesIds().size(), 2 );
      // with Shift only what the square contains: no county fits in it
      QTest::mouseClick( view(), Qt::LeftButton, Qt::ShiftModifier, border );
      QVERIFY( mLayer->selectedFeaturesIds().isEmpty() );

      // the single-feature tool takes one of the two there
      SkrMapToolSelect single( mCanvas.get() );
      // Replaces the rectangle tool as the current one, so only this tool has to be unset at the
      // end.
      mCanvas->setMapTool( &single );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, border );
      QCOMPARE( mLayer->selectedFeaturesIds().size(), 1 );
      mCanvas->unsetMapTool( &single );
    }

    void polygonOfTwoVerticesSelectsNothing()
    {
      showLayer( QStringLiteral( "nc.shp" ) );
      SkrMapToolSelectPolygon tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      QTest::mouseClick( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 100, 100 ) );
      move( QPoint( 250, 200 ), Qt::NoButton );
      // Shows that a band was there while drawing; otherwise the count of 0 after the right click
      // would prove nothing.
      QCOMPARE( rubberBands(), 1 );
      QTest::mouseClick( view(), Qt::RightButton, Qt::NoModifier, QPoint( 250, 200 ) );
      QVERIFY( mLayer->selectedFeaturesIds().isEmpty() );
      QCOMPARE( rubberBands(), 0 );
      mCanvas->unsetMapTool( &tool );
    }

    void noVectorLayer()
    {
      showLayer( QStringLiteral( "nc.shp" ) );
      // The layer stays registered and on the canvas and is merely no longer current, so its
      // selection can still be checked below.
      mCanvas->setCurrentLayer( nullptr );
      SkrMapToolSelectRectangle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      // Has to exist before the gesture, because the message opens in response to it.
      SkrModalCloser closer;
      QTest::mousePress( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 120, 90 ) );
      move( QPoint( 200, 200 ), Qt::LeftButton );
      QTest::mouseRelease( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 200 ) );
      // Keeps processing events and retries until the count is right or time runs out, so the
      // message needn't have been handled by the time the release returns.
      QTRY_COMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().first(), QStringLiteral( "No active vector layer" ) );
      QCOMPARE( rubberBands(), 0 );
      QVERIFY( mLayer->selectedFeaturesIds().isEmpty() );
      mCanvas->unsetMapTool( &tool );
    }

    void shapeBeyondTheLayersCrs()
    {
      showLayer( QStringLiteral( "nc.shp" ) );
      // an orthographic map shows one half of the globe: the corners of this view are off it
      SkrCoordinateReferenceSystem ortho;
      QVERIFY( ortho.createFromProj4( QStringLiteral( "+proj=ortho +lat_0=35 +lon_0=-79 +datum=WGS84 +units=m +no_defs" ) ) );
      // Replaces the unprojected setup showLayer made for the shapefile, so the dragged rectangle
      // now has to be transformed back to the layer's CRS.
      mCanvas->mapRenderer()->setDestinationCrs( ortho );
      mCanvas->mapRenderer()->setProjectionsEnabled( true );
      // The globe appears as a disc of about 6.4e6 metres radius, while a corner at (8e6, 6e6) is
      // 10e6 from the centre. The drag starts and ends 2 pixels, or 80 km, inside the edges, so
      // its corners are off the disc too and have no longitude and latitude.
      mCanvas->setExtent( SkrRectangle( -8e6, -6e6, 8e6, 6e6 ) );
      const SkrFeatureIds before = firstIds( 2 );
      mLayer->setSelectedFeatures( before );

      SkrMapToolSelectRectangle tool( mCanvas.get() );
      mCanvas->setMapTool( &tool );
      SkrModalCloser closer;
      QTest::mousePress( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 2, 2 ) );
      move( QPoint( 398, 298 ), Qt::LeftButton );
      QTest::mouseRelease( view(), Qt::LeftButton, Qt::NoModifier, QPoint( 398, 298 ) );
      QTRY_COMPARE( closer.count(), 1 );
      QCOMPARE( closer.titles().first(), QStringLiteral( "CRS Exception" ) );
      QCOMPARE( closer.texts().first(), QStringLiteral( "Selection extends beyond layer's coordinate system." ) );
      // A shape that can't be transformed has to leave the earlier selection alone; clearing it
      // would show up here because two features were selected before.
      QCOMPARE( mLayer->selectedFeaturesIds(), before );
      mCanvas->unsetMapTool( &tool );
    }
};

SKERRY_TEST_MAIN( TestSkrSelectTools )
#include "testskrselecttools.moc"
