/*
 * Draws vector layers into small images with the classic renderers and compares single pixels with
 * the colours the attributes call for. samples() and render() share the view from viewOf(), so a
 * feature's computed pixel can be looked up directly in the drawn image, and checkColours() does
 * that lookup for whole layers. makeRenderer() and expectedColor() are a matching pair keyed by
 * the same kind string. The same check is then repeated after a project or style round trip and
 * after conversion to the newer symbology and back. initTestCase() must have run first, because it
 * creates the data sources in the shared temporary directory.
 */
#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrcontinuouscolorrenderer.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrgraduatedsymbolrenderer.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrmaplayerregistry.h"
#include "skrapplication.h"
#include "skrmarkercatalogue.h"
#include "skrproject.h"
#include "skrrendercontext.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbol.h"
#include "skrsymbologyutils.h"
#include "skrsymbologyv2conversion.h"
#include "skruniquevaluerenderer.h"
#include "skrvectorlayer.h"
#include "skrvectordataprovider.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <ogr_api.h>

#include <functional>
#include <memory>

/**
 * The classic renderers on the Luxembourg cantons (12 polygons: NAME_1 has three values,
 * AREA is real, POP a 64-bit integer), a small point layer made here, and the marker
 * catalogue.
 */
class TestSkrClassicSymbology : public QObject
{
    Q_OBJECT

  private:
    // What a test needs to know about one feature. The pixel is only meaningful in an image made
    // by render() from the same layer, since it depends on that layer's extent and on SIZE.
    struct Sample
    {
      SkrFeatureId id;
      QString name1;
      double area;
      double pop;
      QPoint pixel;
    };

    // Holds the test data and the files the tests write; QTemporaryDir removes them when the test
    // object is destroyed.
    QTemporaryDir mDir;
    QString mLuxPath;
    QString mPointsPath;

    // Image side in pixels. viewOf() derives the map scale from it and render() the image size, so
    // both have to use this one constant.
    static constexpr int SIZE = 400;

    //! The map of \a layer's extent in a SIZE x SIZE image at 96 dpi.
    static SkrMapToPixel viewOf( SkrVectorLayer *layer, SkrRectangle &extent )
    {
      const SkrRectangle e = layer->extent();
      // The longer side is enlarged by a tenth so that no feature touches the image edge. For the
      // two points at 10,10 and 30,30 this gives 20 * 1.1 / 400 = 0.055 map units per pixel.
      const double mupp = std::max( e.width(), e.height() ) * 1.1 / SIZE;
      const double cx = ( e.xMinimum() + e.xMaximum() ) / 2;
      const double cy = ( e.yMinimum() + e.yMaximum() ) / 2;
      // The extent is made square around the layer's centre to match the square image. The two
      // points get 9 to 31 on both axes, so the first lands at pixel x = (10 - 9) / 0.055 = 18.
      extent = SkrRectangle( cx - mupp * SIZE / 2, cy - mupp * SIZE / 2, cx + mupp * SIZE / 2, cy + mupp * SIZE / 2 );
      return SkrMapToPixel( mupp, extent.yMaximum(), extent.yMinimum(), extent.xMinimum() );
    }

    //! \a layer drawn by itself with the renderer it uses.
    static QImage render( SkrVectorLayer *layer )
    {
      QImage img( SIZE, SIZE, QImage::Format_ARGB32_Premultiplied );
      // Undrawn areas stay white, and the tests use white as the sign that a feature was not
      // drawn.
      img.fill( Qt::white );
      QPainter p( &img );
      SkrRenderContext ctx;
      SkrRectangle extent;
      ctx.setMapToPixel( viewOf( layer, extent ) );
      ctx.setExtent( extent );
      ctx.setPainter( &p );
      // Pixels per millimetre at 96 dpi, about 3.78; marker sizes in millimetres depend on it.
      ctx.setScaleFactor( 96 / 25.4 );
      layer->draw( ctx );
      // The painter has to let go of the image before the image is handed to the caller.
      p.end();
      return img;
    }

    //! A point well inside \a g (a polygon), through OGR.
    static SkrPoint insidePoint( const SkrGeometry *g, double margin )
    {
      OGRGeometryH og = nullptr;
      OGR_G_CreateFromWkb( g->asWkb(), nullptr, &og, static_cast<int>( g->wkbSize() ) );
      // Shrinking the polygon by the margin keeps the sampled point away from its border, where a
      // neighbour or a blended edge could change the colour.
      OGRGeometryH inner = OGR_G_Buffer( og, -margin, 8 );
      // A polygon narrower than twice the margin shrinks to nothing; the point is then taken from
      // the unshrunk shape.
      OGRGeometryH pt = OGR_G_PointOnSurface( inner && !OGR_G_IsEmpty( inner ) ? inner : og );
      const SkrPoint p( OGR_G_GetX( pt, 0 ), OGR_G_GetY( pt, 0 ) );
      // The handles belong to this method and the coordinates are already copied into p, so all of
      // them can be released here.
      OGR_G_DestroyGeometry( pt );
      if ( inner )
        OGR_G_DestroyGeometry( inner );
      OGR_G_DestroyGeometry( og );
      return p;
    }

    //! Every feature of \a layer with its attributes and a pixel well inside it (points: the point).
    static QList<Sample> samples( SkrVectorLayer *layer )
    {
      SkrRectangle extent;
      const SkrMapToPixel mtp = viewOf( layer, extent );
      QList<Sample> list;
      // No restricting rectangle is given and the geometry is requested, because the loop below
      // needs the shape of each feature to find its pixel.
      layer->select( layer->pendingAllAttributesList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( layer->nextFeature( f ) )
      {
        const SkrGeometry *g = f.geometry();
        // The margin is three pixels expressed in map units, so it follows the scale of the view.
        const SkrPoint map = layer->geometryType() == Skerry::Point ? g->asPoint() : insidePoint( g, 3 * mtp.mapUnitsPerPixel() );
        const SkrPoint px = mtp.transform( map );
        Sample s;
        s.id = f.id();
        // The point layer has no NAME_1 field, so the lookup may fail and the name then stays
        // null. The point test itself relies on the id and pixel alone.
        const int nameIdx = layer->fieldNameIndex( QStringLiteral( "NAME_1" ) );
        s.name1 = nameIdx >= 0 ? f.attribute( nameIdx ).toString() : QString();
        s.area = f.attribute( layer->fieldNameIndex( QStringLiteral( "AREA" ) ) ).toDouble();
        s.pop = f.attribute( layer->fieldNameIndex( QStringLiteral( "POP" ) ) ).toDouble();
        // Truncation picks the pixel that contains the point: 18.18 becomes 18, where rounding
        // could step into the next pixel for values such as 18.7.
        s.pixel = QPoint( static_cast<int>( px.x() ), static_cast<int>( px.y() ) );
        list << s;
      }
      return list;
    }

    // Compares red, green and blue separately and leaves alpha out. With a tolerance of 1, 127 and
    // 128 match but 126 and 128 do not.
    static bool near( const QColor &a, const QColor &b, int tolerance )
    {
      return std::abs( a.red() - b.red() ) <= tolerance && std::abs( a.green() - b.green() ) <= tolerance
             && std::abs( a.blue() - b.blue() ) <= tolerance;
    }

    //! A polygon symbol filled with \a fill, without outline.
    static SkrSymbol *fillSymbol( const QColor &fill, const QString &lower = QString(), const QString &upper = QString(), const QString &label = QString() )
    {
      // The caller receives a new symbol; the tests hand it on to a renderer. Lower and upper
      // values are text, also for numeric classes.
      SkrSymbol *s = new SkrSymbol( Skerry::Polygon, lower, upper, label );
      s->setFillColor( fill );
      s->setFillStyle( Qt::SolidPattern );
      // Without an outline the sampled colours can only come from the fill.
      s->setLineStyle( Qt::NoPen );
      return s;
    }

    // Opens a new layer on the shared copy of the cantons at each call. The caller owns it until
    // it is given to the layer registry.
    SkrVectorLayer *luxLayer()
    {
      SkrVectorLayer *l = new SkrVectorLayer( mLuxPath, QStringLiteral( "lux" ), QStringLiteral( "ogr" ), false );
      return l;
    }

    //! The four renderers on \a layer: single red; NAME_1 classes; AREA ranges; POP colours.
    static SkrRenderer *makeRenderer( const QString &kind, SkrVectorLayer *layer )
    {
      if ( kind == QLatin1String( "single" ) )
      {
        SkrSingleSymbolRenderer *r = new SkrSingleSymbolRenderer( Skerry::Polygon );
        r->addSymbol( fillSymbol( Qt::red, QString(), QString(), QStringLiteral( "all" ) ) );
        return r;
      }
      if ( kind == QLatin1String( "unique" ) )
      {
        SkrUniqueValueRenderer *r = new SkrUniqueValueRenderer( Skerry::Polygon );
        r->setClassificationField( layer->fieldNameIndex( QStringLiteral( "NAME_1" ) ) );
        r->insertValue( QStringLiteral( "Diekirch" ), fillSymbol( Qt::red, QStringLiteral( "Diekirch" ) ) );
        r->insertValue( QStringLiteral( "Grevenmacher" ), fillSymbol( Qt::green, QStringLiteral( "Grevenmacher" ) ) );
        // The class stored under a null string is the default and takes names that match no other
        // entry. featuresWithoutAClassAreNotDrawn() removes it by the same key.
        r->insertValue( QString(), fillSymbol( Qt::blue, QString(), QString(), QStringLiteral( "default" ) ) );
        return r;
      }
      if ( kind == QLatin1String( "graduated" ) )
      {
        SkrGraduatedSymbolRenderer *r = new SkrGraduatedSymbolRenderer( Skerry::Polygon, SkrGraduatedSymbolRenderer::Quantile );
        r->setClassificationField( layer->fieldNameIndex( QStringLiteral( "AREA" ) ) );
        r->addSymbol( fillSymbol( Qt::red, QStringLiteral( "0" ), QStringLiteral( "200" ), QStringLiteral( "small" ) ) );
        // Both classes contain the bound 200. expectedColor() gives that value to the first class,
        // so the order of the two addSymbol() calls matters.
        r->addSymbol( fillSymbol( Qt::blue, QStringLiteral( "200" ), QStringLiteral( "400" ), QStringLiteral( "large" ) ) );
        return r;
      }
      // Reached for every kind not handled above, so a misspelt kind also ends up here.
      SkrContinuousColorRenderer *r = new SkrContinuousColorRenderer( Skerry::Polygon );
      r->setClassificationField( layer->fieldNameIndex( QStringLiteral( "POP" ) ) );
      // The two values are the ends of the colour ramp and have to agree with the numbers in
      // expectedColor().
      SkrSymbol *minimum = fillSymbol( QColor( 0, 0, 0 ), QStringLiteral( "5163" ) );
      SkrSymbol *maximum = fillSymbol( QColor( 255, 255, 255 ), QStringLiteral( "182607" ) );
      // Pen and fill colour are separate settings of a symbol, so the end colour is given to both.
      minimum->setColor( QColor( 0, 0, 0 ) );
      maximum->setColor( QColor( 255, 255, 255 ) );
      r->setMinimumSymbol( minimum );
      r->setMaximumSymbol( maximum );
      r->setDrawPolygonOutline( false );
      return r;
    }

    //! The colour \a kind's renderer of makeRenderer() gives sample \a s; invalid: not drawn.
    static QColor expectedColor( const QString &kind, const Sample &s )
    {
      if ( kind == QLatin1String( "single" ) )
        return Qt::red;
      if ( kind == QLatin1String( "unique" ) )
        return s.name1 == QLatin1String( "Diekirch" ) ? QColor( Qt::red ) : s.name1 == QLatin1String( "Grevenmacher" ) ? QColor( Qt::green ) : QColor( Qt::blue );
      if ( kind == QLatin1String( "graduated" ) )
        return s.area <= 200 ? QColor( Qt::red ) : QColor( Qt::blue );
      // Linear position between the ends of the ramp. A POP of 93885 gives 88722 / 177444 = 0.5,
      // then 255 * 0.5 = 127.5, which rounds to grey level 128.
      const double f = ( s.pop - 5163 ) / ( 182607 - 5163 );
      const int v = static_cast<int>( std::lround( 255 * f ) );
      return QColor( v, v, v );
    }

    // The expected colour is a function, so callers can compare with fixed colours or with the
    // same pixel of another image. QVERIFY2 returns only from this helper: the first mismatch ends
    // the loop and marks the test as failed, but the calling test carries on.
    void checkColours( const QImage &img, const QList<Sample> &list, const std::function<QColor( const Sample & )> &expected, int tolerance, const char *what )
    {
      for ( const Sample &s : list )
      {
        const QColor actual = img.pixelColor( s.pixel );
        const QColor wanted = expected( s );
        QVERIFY2( near( actual, wanted, tolerance ),
                  qPrintable( QStringLiteral( "%1: feature %2 (%3) at %4,%5 is %6, expected %7" ).arg( QLatin1String( what ) ).arg( s.id ).arg( s.name1 )
                              .arg( s.pixel.x() ).arg( s.pixel.y() ).arg( actual.name(), wanted.name() ) ) );
      }
    }

  private slots:
    // Qt Test runs this once before the other slots. A failure here keeps them from running
    // without their data.
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      SkrApplication::initSkerry();
      mLuxPath = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() );
      QVERIFY( QFileInfo::exists( mLuxPath ) );
      mPointsPath = mDir.path() + QStringLiteral( "/points.gpkg" );
      QString error;
      // The points lie on a diagonal, so the extent has both width and height and viewOf() gets a
      // usable scale.
      QVERIFY2( SkrTestUtils::writeVector( mPointsPath, QStringLiteral( "GPKG" ), QStringLiteral( "points" ), wkbPoint, 4326,
                                           QList<SkrTestUtils::FieldDef>() << SkrTestUtils::FieldDef { QStringLiteral( "kind" ), OFTString },
                                           QStringList() << QStringLiteral( "POINT(10 10)" ) << QStringLiteral( "POINT(30 30)" ),
                                           QList<QVariantList>() << ( QVariantList() << QStringLiteral( "a" ) ) << ( QVariantList() << QStringLiteral( "b" ) ),
                                           &error ), qPrintable( error ) );
    }

    // Other data functions call this one to reuse its rows, so a kind added here also runs through
    // the round trip and the conversion tests.
    void renderersDrawTheirColours_data()
    {
      QTest::addColumn<QString>( "kind" );
      QTest::addColumn<int>( "tolerance" );
      QTest::newRow( "single symbol" ) << "single" << 0;
      QTest::newRow( "unique value, unclassed values in the default class" ) << "unique" << 0;
      QTest::newRow( "graduated symbol" ) << "graduated" << 0;
      // Colours on the ramp are computed, and rounding may differ by one level from
      // expectedColor().
      QTest::newRow( "continuous colour" ) << "continuous" << 1;
    }

    // Checks each canton's pixel against the colour worked out independently from its attributes.
    void renderersDrawTheirColours()
    {
      QFETCH( QString, kind );
      QFETCH( int, tolerance );
      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      QVERIFY( layer->isValid() );
      // The layer has to exist before the renderer, because makeRenderer() looks up field indexes
      // in it.
      layer->setRenderer( makeRenderer( kind, layer.get() ) );
      // a layer draws its new symbology until told otherwise
      QVERIFY( layer->isUsingRendererV2() );
      layer->setUsingRendererV2( false );
      const QList<Sample> list = samples( layer.get() );
      QCOMPARE( list.size(), 12 );
      const QImage img = render( layer.get() );
      checkColours( img, list, [&]( const Sample & s ) { return expectedColor( kind, s ); }, tolerance, "classic" );
      // The enlargement in viewOf() leaves about 18 pixels free on each side of the longer axis
      // and at least as much on the other, so this corner lies outside the layer.
      QCOMPARE( img.pixelColor( 1, 1 ), QColor( Qt::white ) );
    }

    // Puts three renderers with gaps on one layer in turn. The samples are taken once, since
    // changing the renderer does not move the features.
    void featuresWithoutAClassAreNotDrawn()
    {
      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      layer->setUsingRendererV2( false );
      const QList<Sample> list = samples( layer.get() );

      // no default class: Luxembourg's cantons are left out
      SkrUniqueValueRenderer *unique = static_cast<SkrUniqueValueRenderer *>( makeRenderer( QStringLiteral( "unique" ), layer.get() ) );
      // take() removes the entry from the renderer's map before the symbol is deleted, so the
      // renderer keeps no pointer to it.
      delete unique->symbolMap().take( QString() );
      layer->setRenderer( unique );
      QImage img = render( layer.get() );
      checkColours( img, list, []( const Sample & s )
      {
        return s.name1 == QLatin1String( "Diekirch" ) ? QColor( Qt::red ) : s.name1 == QLatin1String( "Grevenmacher" ) ? QColor( Qt::green ) : QColor( Qt::white );
      }, 0, "unique" );

      // a class whose bounds are not numbers classifies nothing; values outside every class are not drawn
      SkrGraduatedSymbolRenderer *graduated = new SkrGraduatedSymbolRenderer( Skerry::Polygon );
      graduated->setClassificationField( layer->fieldNameIndex( QStringLiteral( "AREA" ) ) );
      // This class comes first and uses green on purpose. If "abc" were read as 0, areas up to
      // 1000 would turn green, and the expected red and white would not match.
      graduated->addSymbol( fillSymbol( Qt::green, QStringLiteral( "abc" ), QStringLiteral( "1000" ) ) );
      graduated->addSymbol( fillSymbol( Qt::red, QStringLiteral( "200" ), QStringLiteral( "260" ) ) );
      layer->setRenderer( graduated );
      img = render( layer.get() );
      // Both bounds belong to the class. An area of 230 is red, while 100 or 300 stays white.
      checkColours( img, list, []( const Sample & s ) { return s.area >= 200 && s.area <= 260 ? QColor( Qt::red ) : QColor( Qt::white ); }, 0, "graduated" );

      // a continuous renderer without its symbols draws nothing
      SkrContinuousColorRenderer *continuous = new SkrContinuousColorRenderer( Skerry::Polygon );
      continuous->setClassificationField( layer->fieldNameIndex( QStringLiteral( "POP" ) ) );
      layer->setRenderer( continuous );
      img = render( layer.get() );
      checkColours( img, list, []( const Sample & ) { return QColor( Qt::white ); }, 0, "continuous" );
    }

    // Draws two square markers, one of them selected, and checks their colour and size.
    void pointsDrawMarkersAndSelection()
    {
      SkrVectorLayer layer( mPointsPath, QStringLiteral( "points" ), QStringLiteral( "ogr" ), false );
      QVERIFY( layer.isValid() );
      SkrSingleSymbolRenderer *r = new SkrSingleSymbolRenderer( Skerry::Point );
      SkrSymbol *s = new SkrSymbol( Skerry::Point );
      s->setNamedPointSymbol( QStringLiteral( "hard:rectangle" ) );
      s->setPointSize( 4 );
      s->setFillColor( Qt::blue );
      s->setLineStyle( Qt::NoPen );
      r->addSymbol( s );
      layer.setRenderer( r );
      layer.setUsingRendererV2( false );
      const QList<Sample> list = samples( &layer );
      QCOMPARE( list.size(), 2 );
      // Selects one feature by id, which is why the samples are read first. The other stays
      // unselected and must keep the symbol's own blue.
      layer.select( list.at( 1 ).id );

      const QImage img = render( &layer );
      QCOMPARE( img.pixelColor( list.at( 0 ).pixel ), QColor( Qt::blue ) );
      QCOMPARE( img.pixelColor( list.at( 1 ).pixel ), SkrRenderer::selectionColor() );
      // a 4 mm square at 96 dpi is 15 pixels wide
      QCOMPARE( img.pixelColor( list.at( 0 ).pixel + QPoint( 6, 6 ) ), QColor( Qt::blue ) );
      QCOMPARE( img.pixelColor( list.at( 0 ).pixel + QPoint( 10, 10 ) ), QColor( Qt::white ) );
    }

    void projectAndStyleRoundTrip_data()
    {
      // Only the kind column is fetched by this test, because its images are compared exactly.
      renderersDrawTheirColours_data();
    }

    // Writes the layer to a project and reads it back, then does the same through a style, and
    // expects the very same image each time.
    void projectAndStyleRoundTrip()
    {
      QFETCH( QString, kind );
      // A failed check returns early and would leave its layer in the registry, so each row begins
      // by emptying it.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      SkrVectorLayer *layer = luxLayer();
      SkrRenderer *renderer = makeRenderer( kind, layer );
      layer->setRenderer( renderer );
      layer->setUsingRendererV2( false );
      const QImage before = render( layer );
      // Name, symbol count and id are copied now, because the layer and its renderer are not
      // available once the registry has been emptied below.
      const QString name = renderer->name();
      const int symbolCount = renderer->symbols().size();
      const QString id = layer->id();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );

      // The kind is part of the name, so each row has its own project and style.
      const QString file = mDir.path() + QStringLiteral( "/classic_%1.skr" ).arg( kind );
      SkrProject *project = SkrProject::instance();
      QVERIFY2( project->write( QFileInfo( file ) ), qPrintable( project->error() ) );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      QVERIFY2( project->read( QFileInfo( file ) ), qPrintable( project->error() ) );

      // The lookup works only if the project restores the layer under the id it was saved with.
      SkrVectorLayer *read = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
      QVERIFY( read );
      QVERIFY( !read->isUsingRendererV2() );
      QVERIFY( read->renderer() );
      QCOMPARE( read->renderer()->name(), name );
      QCOMPARE( read->renderer()->symbols().size(), symbolCount );
      QCOMPARE( render( read ), before );

      // the same through a style file on a fresh layer that draws its new symbology
      bool ok = false;
      const QString style = mDir.path() + QStringLiteral( "/classic_%1.sml" ).arg( kind );
      read->saveNamedStyle( style, ok );
      QVERIFY( ok );
      std::unique_ptr<SkrVectorLayer> fresh( luxLayer() );
      // Confirms the starting state; otherwise the later check could not show that loading the
      // style switched the symbology.
      QVERIFY( fresh->isUsingRendererV2() );
      const QString message = fresh->loadNamedStyle( style, ok );
      QVERIFY2( ok, qPrintable( message ) );
      QVERIFY( !fresh->isUsingRendererV2() );
      QCOMPARE( render( fresh.get() ), before );
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    // Gives one symbol unusual values for pen, fill, marker and rotation, and follows them through
    // the XML into a second layer.
    void rendererDetailsSurviveXml()
    {
      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      SkrGraduatedSymbolRenderer *r = static_cast<SkrGraduatedSymbolRenderer *>( makeRenderer( QStringLiteral( "graduated" ), layer.get() ) );
      // This is the renderer's own symbol, not a copy, so the changes below end up in what is
      // written.
      SkrSymbol *s = r->symbols().at( 0 );
      s->setPen( QPen( QColor( 10, 20, 30, 40 ), 0.7, Qt::DashDotLine ) );
      s->setFillStyle( Qt::Dense4Pattern );
      s->setNamedPointSymbol( QStringLiteral( "hard:star" ) );
      s->setPointSize( 3.25 );
      s->setPointSizeUnits( true );
      s->setRotationClassificationField( layer->fieldNameIndex( QStringLiteral( "AREA" ) ) );
      layer->setRenderer( r );
      layer->setUsingRendererV2( false );

      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "maplayer" ) );
      doc.appendChild( root );
      QString error;
      QVERIFY( layer->writeSymbology( root, doc, error ) );
      // With the classic symbology in use, no element of the newer renderer may be written beside
      // it.
      QVERIFY( root.firstChildElement( RENDERER_TAG_NAME ).isNull() );

      std::unique_ptr<SkrVectorLayer> other( luxLayer() );
      QVERIFY( other->readSymbology( root, error ) );
      const SkrGraduatedSymbolRenderer *read = dynamic_cast<const SkrGraduatedSymbolRenderer *>( other->renderer() );
      QVERIFY( read );
      QCOMPARE( read->mode(), SkrGraduatedSymbolRenderer::Quantile );
      QCOMPARE( read->classificationField(), other->fieldNameIndex( QStringLiteral( "AREA" ) ) );
      const SkrSymbol *back = read->symbols().at( 0 );
      QCOMPARE( back->pen().color(), QColor( 10, 20, 30, 40 ) );
      QCOMPARE( back->pen().widthF(), 0.7 );
      QCOMPARE( back->pen().style(), Qt::DashDotLine );
      QCOMPARE( back->brush().style(), Qt::Dense4Pattern );
      // The colour was set by fillSymbol(); changing only the fill style has to leave it as it
      // was.
      QCOMPARE( back->brush().color(), QColor( Qt::red ) );
      QCOMPARE( back->pointSymbolName(), QStringLiteral( "hard:star" ) );
      QCOMPARE( back->pointSize(), 3.25 );
      QVERIFY( back->pointSizeUnits() );
      QCOMPARE( back->rotationClassificationField(), other->fieldNameIndex( QStringLiteral( "AREA" ) ) );
      // No scale field was set, and -1 stands for no field.
      QCOMPARE( back->scaleClassificationField(), -1 );
      QCOMPARE( back->lowerValue(), QStringLiteral( "0" ) );
      QCOMPARE( back->upperValue(), QStringLiteral( "200" ) );
      QCOMPARE( back->label(), QStringLiteral( "small" ) );

      // fields are found by name: a layer whose fields stand elsewhere still classifies by AREA
      QDomElement field = root.firstChildElement( QStringLiteral( "graduatedsymbol" ) ).firstChildElement( QStringLiteral( "classificationfield" ) );
      // Makes the stored number disagree with the AREA column while the rest of the element stays
      // the same, so only the name can lead to the right field.
      field.firstChild().setNodeValue( QStringLiteral( "0" ) );
      QVERIFY( other->readSymbology( root, error ) );
      // The renderer is fetched again from the layer, since the second read may have replaced the
      // object that read and back point to.
      QCOMPARE( dynamic_cast<const SkrGraduatedSymbolRenderer *>( other->renderer() )->classificationField(), other->fieldNameIndex( QStringLiteral( "AREA" ) ) );
    }

    void brokenClassicStyleKeepsTheLayer_data()
    {
      QTest::addColumn<QString>( "xml" );
      // Tells whether the classic renderer is accepted. If not, the layer must stay on its newer
      // symbology.
      QTest::addColumn<bool>( "read" );
      QTest::newRow( "continuous colour without its symbols" ) << "<maplayer><continuoussymbol><classificationfield>4</classificationfield></continuoussymbol></maplayer>" << false;
      QTest::newRow( "single symbol without a symbol" ) << "<maplayer><singlesymbol/></maplayer>" << false;
      QTest::newRow( "nonsense values fall back to defaults" )
          << "<maplayer><singlesymbol><symbol><pointsize>huge</pointsize><outlinewidth>-3</outlinewidth>"
          "<outlinecolor red=\"300\" green=\"x\" blue=\"1\"/><fillpattern>Sparkles</fillpattern><outlinestyle>Wavy</outlinestyle>"
          "<rotationclassificationfield>-7</rotationclassificationfield></symbol></singlesymbol></maplayer>" << true;
    }

    // readSymbology() reports success in every row, even when the classic part is refused; the
    // outcome shows in which renderer the layer uses.
    void brokenClassicStyleKeepsTheLayer()
    {
      QFETCH( QString, xml );
      QFETCH( bool, read );
      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      SkrFeatureRendererV2 *before = layer->rendererV2();
      QDomDocument doc;
      QVERIFY( doc.setContent( xml ) );
      QString error;
      QVERIFY( layer->readSymbology( doc.documentElement(), error ) );
      // Compares pointers: the newer renderer must be the same object as before, whether or not
      // the classic one was accepted.
      QCOMPARE( layer->rendererV2(), before );
      QCOMPARE( !layer->isUsingRendererV2(), read );
      QCOMPARE( layer->renderer() != nullptr, read );
      if ( read )
      {
        const SkrSymbol *s = layer->renderer()->symbols().at( 0 );
        QCOMPARE( s->pointSize(), DEFAULT_POINT_SIZE );
        QCOMPARE( s->lineWidth(), 0.0 );
        // Red 300 is out of range and green is not a number. The whole colour then becomes black,
        // and the valid blue of 1 is not kept.
        QCOMPARE( s->color(), QColor( Qt::black ) );
        QCOMPARE( s->brush().style(), Qt::SolidPattern );
        QCOMPARE( s->pen().style(), Qt::SolidLine );
        // A negative index such as -7 is brought back to -1, the value for no field.
        QCOMPARE( s->rotationClassificationField(), -1 );
        QVERIFY( !render( layer.get() ).isNull() );
      }
    }

    void conversionKeepsColours_data()
    {
      renderersDrawTheirColours_data();
    }

    // Uses the classic image as the reference, so the test measures what the conversion changes
    // and not how the classic renderer classifies.
    void conversionKeepsColours()
    {
      QFETCH( QString, kind );
      QFETCH( int, tolerance );
      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      layer->setRenderer( makeRenderer( kind, layer.get() ) );
      layer->setUsingRendererV2( false );
      const QList<Sample> list = samples( layer.get() );
      const QImage classic = render( layer.get() );

      // Works on the layer in place and also switches it to the newer symbology, as the next
      // checks show.
      SkrSymbologyV2Conversion::rendererV1toV2( layer.get() );
      QVERIFY( layer->isUsingRendererV2() );
      QVERIFY( layer->rendererV2() );
      const QImage v2 = render( layer.get() );
      checkColours( v2, list, [&]( const Sample & s ) { return classic.pixelColor( s.pixel ); }, tolerance, "to the new symbology" );

      if ( kind == QLatin1String( "continuous" ) )
      {
        // one class per value, each in its own colour
        SkrGraduatedSymbolRendererV2 *g = dynamic_cast<SkrGraduatedSymbolRendererV2 *>( layer->rendererV2() );
        QVERIFY( g );
        // One range for each of the 12 cantons.
        QCOMPARE( g->ranges().size(), 12 );
        QCOMPARE( g->classAttribute(), QStringLiteral( "POP" ) );
        // The layer now has a graduated renderer, so the way back below, which expects the
        // original renderer name, is left out for this kind.
        return;
      }

      SkrSymbologyV2Conversion::rendererV2toV1( layer.get() );
      QVERIFY( !layer->isUsingRendererV2() );
      // Made only to learn the expected name. It is never given to the layer, so it is owned and
      // deleted here.
      const std::unique_ptr<SkrRenderer> original( makeRenderer( kind, layer.get() ) );
      QCOMPARE( layer->renderer()->name(), original->name() );
      const QImage back = render( layer.get() );
      checkColours( back, list, [&]( const Sample & s ) { return classic.pixelColor( s.pixel ); }, 0, "back to the classic symbology" );
    }

    // Enum values travel as int columns and are cast back in the test. An empty marker means that
    // the type has none to set.
    void symbolConversionTable_data()
    {
      QTest::addColumn<int>( "type" );
      QTest::addColumn<QString>( "marker" );
      QTest::addColumn<int>( "v2Type" );
      QTest::newRow( "point, rectangle" ) << int( Skerry::Point ) << "hard:rectangle" << int( SkrSymbolV2::Marker );
      QTest::newRow( "point, cross2" ) << int( Skerry::Point ) << "hard:cross2" << int( SkrSymbolV2::Marker );
      QTest::newRow( "line" ) << int( Skerry::Line ) << "" << int( SkrSymbolV2::Line );
      QTest::newRow( "polygon" ) << int( Skerry::Polygon ) << "" << int( SkrSymbolV2::Fill );
    }

    // Converts one symbol to the newer form and back, and compares only the properties that the
    // given geometry type uses.
    void symbolConversionTable()
    {
      QFETCH( int, type );
      QFETCH( QString, marker );
      QFETCH( int, v2Type );
      SkrSymbol s( static_cast<Skerry::GeometryType>( type ) );
      s.setPen( QPen( QColor( 1, 2, 3 ), 0.8, Qt::DashLine ) );
      s.setFillColor( QColor( 40, 50, 60 ) );
      s.setFillStyle( Qt::CrossPattern );
      if ( !marker.isEmpty() )
        s.setNamedPointSymbol( marker );
      s.setPointSize( 3.5 );
      std::unique_ptr<SkrSymbolV2> v2( SkrSymbologyV2Conversion::symbolV1toV2( &s ) );
      QVERIFY( v2 );
      QCOMPARE( int( v2->type() ), v2Type );
      std::unique_ptr<SkrSymbol> back( SkrSymbologyV2Conversion::symbolV2toV1( v2.get() ) );
      QVERIFY( back );
      QCOMPARE( back->type(), s.type() );
      QCOMPARE( back->color(), s.color() );
      QCOMPARE( back->lineWidth(), 0.8 );
      // A line has no fill, so its fill colour need not survive.
      if ( type != Skerry::Line )
        QCOMPARE( back->fillColor(), s.fillColor() );
      // The dash style is checked for polygons here and for lines further down, but not for
      // points.
      if ( type == Skerry::Polygon )
      {
        QCOMPARE( back->brush().style(), Qt::CrossPattern );
        QCOMPARE( back->pen().style(), Qt::DashLine );
      }
      if ( type == Skerry::Point )
      {
        QCOMPARE( back->pointSymbolName(), marker );
        QCOMPARE( back->pointSize(), 3.5 );
      }
      if ( type == Skerry::Line )
        QCOMPARE( back->pen().style(), Qt::DashLine );

      QVERIFY( !SkrSymbologyV2Conversion::symbolV1toV2( nullptr ) );
      // A symbol created without a geometry type has no counterpart, so the conversion returns
      // null as it does for a null pointer.
      SkrSymbol unknown;
      QVERIFY( !SkrSymbologyV2Conversion::symbolV1toV2( &unknown ) );
    }

    void markerCatalogueListsAndDraws()
    {
      // The images lie one level below the directory that is set as search path, so refreshList()
      // has to descend into it to list them.
      const QString svgDir = mDir.path() + QStringLiteral( "/svg/sub" );
      QVERIFY( QDir().mkpath( svgDir ) );
      QFile svg( svgDir + QStringLiteral( "/dot.svg" ) );
      QVERIFY( svg.open( QIODevice::WriteOnly ) );
      svg.write( "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>" );
      // Closing flushes the data, so the catalogue reads a complete image.
      svg.close();
      QFile broken( svgDir + QStringLiteral( "/broken.svg" ) );
      QVERIFY( broken.open( QIODevice::WriteOnly ) );
      broken.write( "<svg this is not" );
      broken.close();
      // The path has to be set before refreshList(), which builds the list from it.
      SkrApplication::setDefaultSvgPaths( QStringList() << mDir.path() + QStringLiteral( "/svg" ) );

      SkrMarkerCatalogue *catalogue = SkrMarkerCatalogue::instance();
      QCOMPARE( SkrMarkerCatalogue::instance(), catalogue );
      // Connected after the instance exists, so only the signal of the explicit refresh is
      // counted.
      QSignalSpy spy( catalogue, &SkrMarkerCatalogue::markersRefreshed );
      catalogue->refreshList();
      QCOMPARE( spy.count(), 1 );
      const QStringList list = catalogue->list();
      // SVG markers are named by a prefix and the absolute path; hard-coded ones have the prefix
      // "hard:".
      const QString dotName = QStringLiteral( "svg:" ) + QFileInfo( svg.fileName() ).absoluteFilePath();
      QVERIFY( list.contains( QStringLiteral( "hard:circle" ) ) );
      QVERIFY( list.contains( QStringLiteral( "hard:cross2" ) ) );
      QVERIFY2( list.contains( dotName ), qPrintable( list.join( ',' ) ) );
      QVERIFY( list.indexOf( QStringLiteral( "hard:circle" ) ) < list.indexOf( dotName ) );

      // a hard-coded marker in the brush's colour, centred
      QImage img = catalogue->imageMarker( QStringLiteral( "hard:rectangle" ), 11, QPen( Qt::NoPen ), QBrush( Qt::blue ), 1.0 );
      // An odd width gives the image a true middle pixel: for 11 pixels it is number 5, with five
      // on each side.
      QVERIFY( img.width() % 2 == 1 && img.width() >= 11 );
      QCOMPARE( img.pixelColor( img.width() / 2, img.height() / 2 ), QColor( Qt::blue ) );
      QCOMPARE( img.pixelColor( 0, 0 ).alpha(), 0 );
      // an SVG marker as the image says
      img = catalogue->imageMarker( dotName, 11, QPen( Qt::black ), QBrush( Qt::blue ), 1.0 );
      // The red comes from the SVG itself; the blue brush passed in must not recolour it.
      QCOMPARE( img.pixelColor( img.width() / 2, img.height() / 2 ), QColor( Qt::red ) );
      // half opacity
      img = catalogue->imageMarker( QStringLiteral( "hard:rectangle" ), 11, QPen( Qt::NoPen ), QBrush( Qt::blue ), 0.5 );
      // Half of 255 is 127.5, so 127, 128 and 129 are accepted.
      QVERIFY( std::abs( img.pixelColor( img.width() / 2, img.height() / 2 ).alpha() - 128 ) <= 1 );
      // unknown and unreadable markers are drawn as circles
      for ( const QString &name : { QStringLiteral( "hard:nosuchshape" ), QStringLiteral( "svg:" ) + broken.fileName(), QStringLiteral( "svg:/no/such.svg" ) } )
      {
        // The brush colour in the centre shows that something was drawn for the name instead of an
        // empty image.
        img = catalogue->imageMarker( name, 11, QPen( Qt::NoPen ), QBrush( Qt::green ), 1.0 );
        QCOMPARE( img.pixelColor( img.width() / 2, img.height() / 2 ), QColor( Qt::green ) );
      }
      // A missing painter is reported by the return value.
      QVERIFY( !SkrMarkerCatalogue::svgMarker( nullptr, dotName, 10 ) );
      QImage target( 20, 20, QImage::Format_ARGB32_Premultiplied );
      target.fill( Qt::white );
      QPainter p( &target );
      // The marker is drawn around the origin, so the origin is moved to the middle. With size 10
      // it covers about 5 to 15, which leaves pixel 1,1 white.
      p.translate( 10, 10 );
      QVERIFY( SkrMarkerCatalogue::svgMarker( &p, dotName, 10 ) );
      QVERIFY( !SkrMarkerCatalogue::svgMarker( &p, broken.fileName(), 10 ) );
      p.end();
      QCOMPARE( target.pixelColor( 10, 10 ), QColor( Qt::red ) );
      QCOMPARE( target.pixelColor( 1, 1 ), QColor( Qt::white ) );

      // a picture marker plays back centred on the origin
      const QPicture picture = catalogue->pictureMarker( QStringLiteral( "hard:circle" ), 8, QPen( Qt::NoPen ), QBrush( Qt::blue ), 1.0 );
      QVERIFY( picture.boundingRect().contains( QPoint( 0, 0 ) ) );
      // The search paths and the catalogue are shared by the whole process, so they are reset for
      // the tests that follow.
      SkrApplication::setDefaultSvgPaths( QStringList() );
      catalogue->refreshList();
    }

    // A -1 means that the name is not checked for that kind of style.
    void styleNames_data()
    {
      QTest::addColumn<QString>( "name" );
      QTest::addColumn<int>( "pen" );
      QTest::addColumn<int>( "brush" );
      QTest::newRow( "dash dot" ) << "DashDotLine" << int( Qt::DashDotLine ) << -1;
      QTest::newRow( "no pen" ) << "NoPen" << int( Qt::NoPen ) << -1;
      QTest::newRow( "dense 4" ) << "Dense4Pattern" << -1 << int( Qt::Dense4Pattern );
      QTest::newRow( "texture" ) << "TexturePattern" << -1 << int( Qt::TexturePattern );
      QTest::newRow( "unknown: solid" ) << "Sparkles" << int( Qt::SolidLine ) << int( Qt::SolidPattern );
    }

    void styleNames()
    {
      QFETCH( QString, name );
      QFETCH( int, pen );
      QFETCH( int, brush );
      // Zero has to pass this test, because Qt::NoPen has the value 0.
      if ( pen >= 0 )
      {
        QCOMPARE( int( SkrSymbologyUtils::qString2PenStyle( name ) ), pen );
        QCOMPARE( int( SkrSymbologyUtils::char2PenStyle( name.toLatin1().constData() ) ), pen );
        // The unknown name falls back to a solid style, so converting that style back cannot
        // return it.
        if ( name != QLatin1String( "Sparkles" ) )
          QCOMPARE( SkrSymbologyUtils::penStyle2QString( static_cast<Qt::PenStyle>( pen ) ), name );
      }
      if ( brush >= 0 )
      {
        QCOMPARE( int( SkrSymbologyUtils::qString2BrushStyle( name ) ), brush );
        if ( name != QLatin1String( "Sparkles" ) )
          QCOMPARE( QString::fromLatin1( SkrSymbologyUtils::brushStyle2Char( static_cast<Qt::BrushStyle>( brush ) ) ), name );
      }
      // Every name has to give a pixmap in both lookups, also when it belongs to the other kind of
      // style or is unknown.
      QVERIFY( !SkrSymbologyUtils::qString2PatternPixmap( name ).isNull() );
      QVERIFY( !SkrSymbologyUtils::qString2LinePixmap( name ).isNull() );
      // styles without a name
      QVERIFY( !SkrSymbologyUtils::brushStyle2Char( Qt::LinearGradientPattern ) );
      QVERIFY( SkrSymbologyUtils::penStyle2QString( Qt::CustomDashLine ).isNull() );
    }

    void textureFill()
    {
      const QString texture = mDir.path() + QStringLiteral( "/texture.png" );
      QImage tile( 4, 4, QImage::Format_RGB32 );
      // The tile has one colour, so the result does not depend on how the pattern is aligned, and
      // it differs from the symbol's red.
      tile.fill( QColor( 0, 128, 0 ) );
      QVERIFY( tile.save( texture ) );

      std::unique_ptr<SkrVectorLayer> layer( luxLayer() );
      SkrSingleSymbolRenderer *r = new SkrSingleSymbolRenderer( Skerry::Polygon );
      SkrSymbol *s = fillSymbol( Qt::red );
      s->setCustomTexture( texture );
      s->setFillStyle( Qt::TexturePattern );
      r->addSymbol( s );
      layer->setRenderer( r );
      layer->setUsingRendererV2( false );
      // The renderer has to report the texture brush of its symbol.
      QVERIFY( r->containsPixmap() );
      const QList<Sample> list = samples( layer.get() );
      checkColours( render( layer.get() ), list, []( const Sample & ) { return QColor( 0, 128, 0 ); }, 0, "texture" );

      // an image that cannot be read fills with the plain colour
      s->setCustomTexture( mDir.path() + QStringLiteral( "/missing.png" ) );
      // The requested style is still the texture one, but brush() gives a solid fill when there is
      // no image, and the red from fillSymbol() shows.
      QCOMPARE( s->brush().style(), Qt::SolidPattern );
      checkColours( render( layer.get() ), list, []( const Sample & ) { return QColor( Qt::red ); }, 0, "missing texture" );
    }
};

// The class uses Q_OBJECT in a source file, so its generated moc code has to be included below,
// after the class is complete.
SKERRY_TEST_MAIN( TestSkrClassicSymbology )
#include "testskrclassicsymbology.moc"
