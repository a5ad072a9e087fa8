/*
 * Draws small hand-made feature lists through the symbol renderers into an in-memory image and
 * checks single pixels for the expected colour; other tests check class breaks, renderer XML and
 * default renderers. A drawing test builds features from WKT, configures a renderer and hands both
 * to one shared helper, which returns the picture and, on request, the number of features drawn.
 * Map y runs upwards and image y downwards, so a point at map (20, 20) is looked for at pixel (20,
 * 80). The tests build their own renderers and features, so they do not depend on one another's
 * order.
 */
#include "skrtestutils.h"

#include "skrcategorizedsymbolrendererv2.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrlinesymbolv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrrendererv2registry.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbolv2rendercontext.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorlayerrenderer.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cstring>
#include <memory>

// Qt Test runs the private slots as tests, while the static helpers above them are plain functions
// it does not call. A slot ending in _data fills the table of rows for the slot of the same name
// without that ending, which then runs once per row.
class TestSkrRenderers : public QObject
{
    Q_OBJECT

  private:
    //! Features with a geometry from WKT and the attributes "kind" (text) and "value" (number).
    static SkrFeature feature( SkrFeatureId id, const QString &wkt, const QVariant &kind = QVariant(), const QVariant &value = QVariant() )
    {
      // The keys 0 and 1 have to agree with the indexes given to addAttribute() below: the field
      // name and the value of an attribute are joined only by that number.
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "kind" ), QVariant::String ) );
      fields.insert( 1, SkrField( QStringLiteral( "value" ), QVariant::Double ) );
      SkrFeature f( id );
      f.setFields( fields );
      f.addAttribute( 0, kind );
      f.addAttribute( 1, value );
      // Empty WKT leaves the feature without any geometry, which is a different case from text
      // that cannot be read. badGeometriesAreSkipped() uses both, and also starts from empty WKT
      // to set a geometry of its own.
      if ( !wkt.isEmpty() )
        f.setGeometry( SkrGeometry::fromWkt( wkt ) );
      return f;
    }

    //! A 100 x 100 map of 0 ... 100 map units drawn with \a renderer at 96 dpi.
    static QImage render( SkrFeatureRendererV2 *renderer, const QList<SkrFeature> &features, const SkrFeatureIds &selected = SkrFeatureIds(),
                          bool vertexMarkers = false, int *drawn = nullptr )
    {
      QImage img( 100, 100, QImage::Format_ARGB32_Premultiplied );
      // A new QImage has undefined pixels. White is also what the tests read as "nothing drawn
      // here".
      img.fill( Qt::white );
      QPainter p( &img );
      SkrRenderContext ctx;
      ctx.setPainter( &p );
      // Pixels per millimetre: 96 / 25.4 is about 3.78, so a symbol size of 4 mm comes out about
      // 15 px wide.
      ctx.setScaleFactor( 96 / 25.4 );
      // One map unit per pixel on an image 100 high, so x carries over unchanged and y is turned
      // over: map y 75 is near pixel row 25.
      ctx.setMapToPixel( SkrMapToPixel( 1.0, 100, 0, 0 ) );
      ctx.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      SkrVectorLayerRenderer r( renderer, ctx );
      r.setSelectedFeatureIds( selected );
      r.setDrawVertexMarkers( vertexMarkers );
      int i = 0;
      // The renderer pulls features one by one: the callback fills in the next one and returns
      // true, or returns false at the end of the list. The counter is local to the call, so the
      // same list can be drawn again with changed renderer settings.
      r.render( [&]( SkrFeature & f )
      {
        if ( i >= features.size() )
          return false;
        f = features.at( i++ );
        return true;
      } );
      if ( drawn )
        *drawn = r.featuresDrawn();
      // Painting has to end while the image is still the painter's device, before it is returned.
      p.end();
      return img;
    }

    // Without a pen there is no outline to colour the edges, so neighbouring polygons show nothing
    // but their own fill colour. The caller receives a new object and has to hand it on or hold
    // it.
    static SkrFillSymbolV2 *fill( const QColor &c )
    {
      return new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( c, Qt::SolidPattern, c, Qt::NoPen ) );
    }

    // The whole saved definition as text, so that one string comparison notices any setting that
    // was lost or changed.
    static QString xml( SkrFeatureRendererV2 *r )
    {
      QDomDocument doc;
      doc.appendChild( r->save( doc ) );
      return doc.toString();
    }

    //! A point geometry whose WKB has the coordinates \a x, \a y as they are (NaN included).
    static SkrGeometry *rawPoint( double x, double y )
    {
      // WKB of a point: 1 byte for the byte order, 4 for the geometry type and 8 for each
      // coordinate, 21 in all. Building it by hand gets NaN and infinity into the input without
      // going through a WKT parser.
      unsigned char wkb[21];
      wkb[0] = 1;
      const quint32 type = qToLittleEndian<quint32>( 1 );
      std::memcpy( wkb + 1, &type, 4 );
      std::memcpy( wkb + 5, &x, 8 );
      std::memcpy( wkb + 13, &y, 8 );
      SkrGeometry *g = new SkrGeometry();
      g->fromWkbCopy( wkb, sizeof( wkb ) );
      return g;
    }

  private slots:
    // Four strips, each 25 units wide, are sampled near their middles at x = 12, 37, 62 and 87.
    // Their values are one for each of the first two categories, one that no category has, and a
    // null.
    void categorizedColoursByValue()
    {
      SkrCategoryList cats;
      cats << SkrRendererCategoryV2( QStringLiteral( "a" ), fill( Qt::red ), QStringLiteral( "A" ) )
           << SkrRendererCategoryV2( QStringLiteral( "b" ), fill( Qt::blue ), QStringLiteral( "B" ) )
           << SkrRendererCategoryV2( QString(), fill( Qt::gray ), QStringLiteral( "no value" ) );
      SkrCategorizedSymbolRendererV2 r( QStringLiteral( "kind" ), cats );
      QCOMPARE( r.usedAttributes(), QList<QString>() << QStringLiteral( "kind" ) );
      QCOMPARE( r.categoryIndexForValue( QStringLiteral( "b" ) ), 1 );
      // A value without a category gives -1; it does not fall back to the category with the empty
      // value.
      QCOMPARE( r.categoryIndexForValue( QStringLiteral( "z" ) ), -1 );

      const QList<SkrFeature> features = QList<SkrFeature>()
                                         << feature( 1, QStringLiteral( "POLYGON((0 0, 25 0, 25 100, 0 100, 0 0))" ), QStringLiteral( "a" ) )
                                         << feature( 2, QStringLiteral( "POLYGON((25 0, 50 0, 50 100, 25 100, 25 0))" ), QStringLiteral( "b" ) )
                                         << feature( 3, QStringLiteral( "POLYGON((50 0, 75 0, 75 100, 50 100, 50 0))" ), QStringLiteral( "zz" ) )
                                         << feature( 4, QStringLiteral( "POLYGON((75 0, 100 0, 100 100, 75 100, 75 0))" ), QVariant( QVariant::String ) );
      // Three of four: the strip with "zz" matches no category, so it stays white and is not
      // counted. The null value of the fourth matches the category made with a null string.
      int drawn = 0;
      QImage img = render( &r, features, SkrFeatureIds(), false, &drawn );
      QCOMPARE( img.pixelColor( 12, 50 ), QColor( Qt::red ) );
      QCOMPARE( img.pixelColor( 37, 50 ), QColor( Qt::blue ) );
      QCOMPARE( img.pixelColor( 62, 50 ), QColor( Qt::white ) );
      QCOMPARE( img.pixelColor( 87, 50 ), QColor( Qt::gray ) );
      QCOMPARE( drawn, 3 );

      // Changing a category's value moves its symbol.
      QVERIFY( r.updateCategoryValue( 0, QStringLiteral( "zz" ) ) );
      img = render( &r, features );
      QCOMPARE( img.pixelColor( 12, 50 ), QColor( Qt::white ) );
      QCOMPARE( img.pixelColor( 62, 50 ), QColor( Qt::red ) );
      // There are three categories, so 7 and -1 are both out of range; the update has to report
      // false rather than touch the list.
      QVERIFY( !r.updateCategoryLabel( 7, QStringLiteral( "x" ) ) );
      QVERIFY( !r.updateCategorySymbol( -1, fill( Qt::green ) ) );

      // A class attribute the features lack draws nothing.
      r.setClassAttribute( QStringLiteral( "nosuchfield" ) );
      img = render( &r, features, SkrFeatureIds(), false, &drawn );
      QCOMPARE( drawn, 0 );
      QCOMPARE( img.pixelColor( 87, 50 ), QColor( Qt::white ) );
    }

    // Values 0 to 9 in three equal classes give the ranges 0-3, 3-6 and 6-9. The ramp from red 0
    // to red 200 is read at its start, middle and end, which gives 0, 100 and 200.
    void graduatedColoursByValue()
    {
      SkrVectorGradientColorRampV2 ramp( QColor( 0, 0, 0 ), QColor( 200, 0, 0 ) );
      // The symbol stays with this pointer and the ramp lives on the stack, so createRenderer()
      // must not take over either of them.
      std::unique_ptr<SkrSymbolV2> symbol( fill( Qt::black ) );
      std::unique_ptr<SkrGraduatedSymbolRendererV2> r( SkrGraduatedSymbolRendererV2::createRenderer(
            QList<double>() << 0 << 3 << 6 << 9, QStringLiteral( "value" ), 3, SkrGraduatedSymbolRendererV2::EqualInterval, symbol.get(), &ramp ) );
      QCOMPARE( r->ranges().size(), 3 );
      QCOMPARE( r->ranges().at( 0 ).lowerValue(), 0.0 );
      QCOMPARE( r->ranges().at( 0 ).upperValue(), 3.0 );
      QCOMPARE( r->ranges().at( 2 ).upperValue(), 9.0 );
      QCOMPARE( r->ranges().at( 1 ).label(), QStringLiteral( "3.0000 - 6.0000" ) );
      QCOMPARE( r->mode(), SkrGraduatedSymbolRendererV2::EqualInterval );
      QVERIFY( r->sourceSymbol() && r->sourceColorRamp() );

      // 1.5 falls in the first range and 4 in the second. The text "9" has to be read as a number,
      // and it shows that the upper bound of the last range belongs to it. 12 lies above the
      // ranges and is not drawn.
      const QList<SkrFeature> features = QList<SkrFeature>()
                                         << feature( 1, QStringLiteral( "POLYGON((0 0, 25 0, 25 100, 0 100, 0 0))" ), QVariant(), 1.5 )
                                         << feature( 2, QStringLiteral( "POLYGON((25 0, 50 0, 50 100, 25 100, 25 0))" ), QVariant(), 4 )
                                         << feature( 3, QStringLiteral( "POLYGON((50 0, 75 0, 75 100, 50 100, 50 0))" ), QVariant(), QStringLiteral( "9" ) )
                                         << feature( 4, QStringLiteral( "POLYGON((75 0, 100 0, 100 100, 75 100, 75 0))" ), QVariant(), 12 );
      const QImage img = render( r.get(), features );
      QCOMPARE( img.pixelColor( 12, 50 ), QColor( 0, 0, 0 ) );
      QCOMPARE( img.pixelColor( 37, 50 ), QColor( 100, 0, 0 ) );
      QCOMPARE( img.pixelColor( 62, 50 ), QColor( 200, 0, 0 ) );
      QCOMPARE( img.pixelColor( 87, 50 ), QColor( Qt::white ) ); // above every range

      // No values or no symbol: a renderer without ranges.
      std::unique_ptr<SkrGraduatedSymbolRendererV2> empty( SkrGraduatedSymbolRendererV2::createRenderer(
            QList<double>() << std::nan( "" ), QStringLiteral( "value" ), 3, SkrGraduatedSymbolRendererV2::Jenks, symbol.get(), nullptr ) );
      QVERIFY( empty->ranges().isEmpty() );
      std::unique_ptr<SkrGraduatedSymbolRendererV2> noSymbol( SkrGraduatedSymbolRendererV2::createRenderer(
            QList<double>() << 1 << 2, QStringLiteral( "value" ), 3, SkrGraduatedSymbolRendererV2::Quantile, nullptr, nullptr ) );
      QVERIFY( noSymbol->ranges().isEmpty() );
    }

    // A break is the upper bound of its class, so the smallest value does not appear as a bound of
    // its own. For the equal interval and pretty rows only the first and last value count, as
    // minimum and maximum.
    void classification_data()
    {
      QTest::addColumn<int>( "mode" );
      QTest::addColumn<QList<double>>( "values" );
      QTest::addColumn<int>( "classes" );
      QTest::addColumn<QList<double>>( "breaks" );
      const QList<double> oneToTen = QList<double>() << 1 << 2 << 3 << 4 << 5 << 6 << 7 << 8 << 9 << 10;
      QTest::newRow( "equal interval" ) << int( SkrGraduatedSymbolRendererV2::EqualInterval ) << ( QList<double>() << 0 << 10 ) << 5
                                        << ( QList<double>() << 2 << 4 << 6 << 8 << 10 );
      // Quantiles are interpolated between sorted values. With ten values the first of five breaks
      // is at position 9 / 5 = 1.8 counted from 0, which lies between 2 and 3 and gives 2.8.
      QTest::newRow( "quantile" ) << int( SkrGraduatedSymbolRendererV2::Quantile ) << oneToTen << 5 << ( QList<double>() << 2.8 << 4.6 << 6.4 << 8.2 << 10 );
      // NaN and infinity are dropped and the rest sorted to 1, 2, 3, 4. The middle is at position
      // 1.5, hence 2.5.
      QTest::newRow( "quantile unsorted with nan" ) << int( SkrGraduatedSymbolRendererV2::Quantile )
          << ( QList<double>() << 4 << std::nan( "" ) << 1 << 3 << 2 << INFINITY ) << 2 << ( QList<double>() << 2.5 << 4 );
      // Sorted, the values form 1-3, 10-12 and 20-22; the breaks are the largest member of each
      // group.
      QTest::newRow( "jenks" ) << int( SkrGraduatedSymbolRendererV2::Jenks ) << ( QList<double>() << 22 << 1 << 11 << 2 << 20 << 3 << 10 << 21 << 12 ) << 3
                               << ( QList<double>() << 3 << 12 << 22 );
      QTest::newRow( "jenks two clusters" ) << int( SkrGraduatedSymbolRendererV2::Jenks ) << ( QList<double>() << 1 << 1.5 << 2 << 2.5 << 100 << 101 ) << 2
                                            << ( QList<double>() << 2.5 << 101 );
      // Only two different values exist, so five requested classes shrink to two.
      QTest::newRow( "jenks more classes than values" ) << int( SkrGraduatedSymbolRendererV2::Jenks ) << ( QList<double>() << 1 << 1 << 2 ) << 5
          << ( QList<double>() << 1 << 2 );
      QTest::newRow( "pretty" ) << int( SkrGraduatedSymbolRendererV2::Pretty ) << ( QList<double>() << 0 << 100 ) << 5
                                << ( QList<double>() << 20 << 40 << 60 << 80 << 100 );
      // The number of classes is a wish: 94 / 4 = 23.5 becomes the round step 20, and covering 3
      // to 97 then takes five classes from 0 to 100. The 0 is a lower bound and is not listed.
      QTest::newRow( "pretty uneven" ) << int( SkrGraduatedSymbolRendererV2::Pretty ) << ( QList<double>() << 3 << 97 ) << 4
                                       << ( QList<double>() << 20 << 40 << 60 << 80 << 100 );
      // 0.36 / 4 = 0.09 becomes a step of 0.1, so the classes start at 0.1 and the first upper
      // bound is 0.2.
      QTest::newRow( "pretty small" ) << int( SkrGraduatedSymbolRendererV2::Pretty ) << ( QList<double>() << 0.12 << 0.48 ) << 4
                                      << ( QList<double>() << 0.2 << 0.3 << 0.4 << 0.5 );
    }
    void classification()
    {
      QFETCH( int, mode );
      QFETCH( QList<double>, values );
      QFETCH( int, classes );
      QFETCH( QList<double>, breaks );
      QList<double> result;
      switch ( mode )
      {
        case SkrGraduatedSymbolRendererV2::EqualInterval:
          result = SkrGraduatedSymbolRendererV2::equalIntervalBreaks( values.first(), values.last(), classes );
          break;
        case SkrGraduatedSymbolRendererV2::Quantile:
          result = SkrGraduatedSymbolRendererV2::quantileBreaks( values, classes );
          break;
        case SkrGraduatedSymbolRendererV2::Jenks:
          result = SkrGraduatedSymbolRendererV2::jenksBreaks( values, classes );
          break;
        case SkrGraduatedSymbolRendererV2::Pretty:
          result = SkrGraduatedSymbolRendererV2::prettyBreaks( values.first(), values.last(), classes );
          break;
      }
      // A failed QCOMPARE leaves the test, so the loop below can index both lists with one
      // counter. The tolerance there is needed because steps such as 0.1 have no exact binary
      // form.
      QCOMPARE( result.size(), breaks.size() );
      for ( int i = 0; i < result.size(); ++i )
        QVERIFY2( std::fabs( result.at( i ) - breaks.at( i ) ) < 1e-9, qPrintable( QStringLiteral( "break %1: %2" ).arg( i ).arg( result.at( i ) ) ) );
    }

    void jenksAndStdDevOnLargerSets()
    {
      // Three well separated clusters, more values than the exact method handles at once.
      QList<double> values;
      // Each round appends three numbers, 6000 in all. The clusters are 0 to 0.99, 50 to 50.99 and
      // 100 to 100.99, with every value occurring 20 times.
      for ( int i = 0; i < 2000; ++i )
        values << i % 100 * 0.01 << 50 + i % 100 * 0.01 << 100 + i % 100 * 0.01;
      // The limit of 1000 is well below the 6000 values. The inner breaks may therefore miss the
      // exact top of a cluster but must fall between the right two; the last one still has to be
      // the overall maximum.
      const QList<double> breaks = SkrGraduatedSymbolRendererV2::jenksBreaks( values, 3, 1000 );
      QCOMPARE( breaks.size(), 3 );
      QVERIFY( breaks.at( 0 ) >= 0.9 && breaks.at( 0 ) < 50 );
      QVERIFY( breaks.at( 1 ) >= 50.9 && breaks.at( 1 ) < 100 );
      QCOMPARE( breaks.at( 2 ), 100.99 );

      QList<double> labels;
      // The labels come back through the last argument, one for each break, as the distance from
      // the mean in standard deviations.
      const QList<double> sd = SkrGraduatedSymbolRendererV2::stdDevBreaks( QList<double>() << 2 << 4 << 4 << 4 << 5 << 5 << 7 << 9, 4, labels );
      QCOMPARE( sd.size(), labels.size() );
      QVERIFY( sd.size() >= 2 );
      QVERIFY( sd.last() >= 9 );
      for ( int i = 1; i < sd.size(); ++i )
        QVERIFY( sd.at( i ) > sd.at( i - 1 ) );
      // The breaks lie at whole multiples of a round fraction of the standard deviation from the mean (5).
      const double sdev = std::sqrt( 32.0 / 7.0 );
      // The last break is left out here; it is only required above to reach the largest value, 9.
      for ( int i = 0; i + 1 < sd.size(); ++i )
        QVERIFY( std::fabs( ( sd.at( i ) - 5 ) / sdev - labels.at( i ) ) < 1e-9 );
      QVERIFY( SkrGraduatedSymbolRendererV2::stdDevBreaks( QList<double>(), 4, labels ).isEmpty() );
    }

    void rendererXmlRoundTrip_data()
    {
      QTest::addColumn<int>( "kind" );
      QTest::newRow( "single" ) << 0;
      QTest::newRow( "categorized" ) << 1;
      QTest::newRow( "graduated" ) << 2;
    }
    // Saves a renderer, loads it from the text and saves it again: both texts must be equal. Each
    // kind is given settings beyond its defaults, so that dropping one while loading or cloning
    // shows up.
    void rendererXmlRoundTrip()
    {
      QFETCH( int, kind );
      std::unique_ptr<SkrFeatureRendererV2> r;
      if ( kind == 0 )
      {
        SkrSingleSymbolRendererV2 *s = new SkrSingleSymbolRendererV2( SkrSymbolV2::defaultSymbol( Skerry::Point ) );
        s->setRotationField( QStringLiteral( "angle" ) );
        s->setSizeScaleField( QStringLiteral( "size" ) );
        r.reset( s );
      }
      else if ( kind == 1 )
      {
        SkrCategoryList cats;
        // One value is a number and the other a text. The &, <, > and quotes have to be escaped on
        // writing and come back unchanged.
        cats << SkrRendererCategoryV2( 1, fill( Qt::red ), QStringLiteral( "one" ) )
             << SkrRendererCategoryV2( QStringLiteral( "two & <three>" ), fill( Qt::blue ), QStringLiteral( "\"quoted\"" ) );
        SkrCategorizedSymbolRendererV2 *c = new SkrCategorizedSymbolRendererV2( QStringLiteral( "kind" ), cats );
        c->setSourceSymbol( fill( Qt::green ) );
        c->setSourceColorRamp( new SkrVectorGradientColorRampV2( Qt::red, Qt::yellow ) );
        r.reset( c );
      }
      else
      {
        // The temporary holding the black symbol is destroyed at the end of this statement, so the
        // renderer has to keep a copy of its own for the saving below.
        SkrGraduatedSymbolRendererV2 *g = SkrGraduatedSymbolRendererV2::createRenderer(
                                            QList<double>() << 1 << 2 << 3 << 10 << 11 << 12, QStringLiteral( "value" ), 2, SkrGraduatedSymbolRendererV2::Jenks,
                                            std::unique_ptr<SkrSymbolV2>( fill( Qt::black ) ).get(), nullptr );
        r.reset( g );
      }
      r->setUsingSymbolLevels( true );

      const QString saved = xml( r.get() );
      QDomDocument doc;
      // Parsing the text again, instead of reusing the document it came from, brings the escaping
      // into the test.
      QVERIFY( doc.setContent( saved ) );
      QDomElement elem = doc.documentElement();
      QCOMPARE( elem.tagName(), QStringLiteral( RENDERER_TAG_NAME ) );
      std::unique_ptr<SkrFeatureRendererV2> loaded( SkrFeatureRendererV2::load( elem ) );
      QVERIFY( loaded );
      QCOMPARE( loaded->type(), r->type() );
      QVERIFY( loaded->usingSymbolLevels() );
      QCOMPARE( xml( loaded.get() ), saved );
      QCOMPARE( loaded->symbols().size(), r->symbols().size() );

      // The original and the clone are both destroyed at the end of the test, so they must not
      // share symbols that each of them would delete.
      std::unique_ptr<SkrFeatureRendererV2> copy( r->clone() );
      QCOMPARE( xml( copy.get() ), saved );
      QCOMPARE( copy->legendSymbologyItems( QSize( 16, 16 ) ).size(), r->legendSymbolItems().size() );
    }

    void unknownRendererXml()
    {
      QDomDocument doc;
      QVERIFY( doc.setContent( QStringLiteral( "<renderer-v2 type=\"noSuchRenderer\"/>" ) ) );
      QDomElement e = doc.documentElement();
      QVERIFY( !SkrFeatureRendererV2::load( e ) );
      // A default-constructed element is null, with neither a tag nor attributes; loading has to
      // return null for it as well.
      QDomElement none;
      QVERIFY( !SkrFeatureRendererV2::load( none ) );
      // A single-symbol element without a readable symbol gives nothing either.
      QVERIFY( doc.setContent( QStringLiteral( "<renderer-v2 type=\"singleSymbol\"><symbols><symbol name=\"0\" type=\"blob\"/></symbols></renderer-v2>" ) ) );
      e = doc.documentElement();
      QVERIFY( !SkrFeatureRendererV2::load( e ) );
      // A category whose symbol is missing is left out.
      QVERIFY( doc.setContent( QStringLiteral( "<renderer-v2 type=\"categorizedSymbol\" attr=\"k\"><categories><category value=\"x\" symbol=\"7\"/></categories></renderer-v2>" ) ) );
      e = doc.documentElement();
      // Unlike the single symbol above, a categorized renderer survives the loss of its symbols:
      // it loads with an empty category list.
      std::unique_ptr<SkrFeatureRendererV2> r( SkrFeatureRendererV2::load( e ) );
      QVERIFY( r );
      QVERIFY( static_cast<SkrCategorizedSymbolRendererV2 *>( r.get() )->categories().isEmpty() );

      const QStringList types = SkrRendererV2Registry::instance()->renderersList();
      // The order of the list is compared too, not just its members.
      QCOMPARE( types, QStringList() << QStringLiteral( "singleSymbol" ) << QStringLiteral( "categorizedSymbol" ) << QStringLiteral( "graduatedSymbol" )
                      << QStringLiteral( "RuleRenderer" ) );
    }

    // Mixes features that cannot be drawn with good ones: the bad ones must be passed over without
    // stopping the good ones after them.
    void badGeometriesAreSkipped()
    {
      SkrSingleSymbolRendererV2 r( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                   << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "square" ), Qt::black, Qt::black, 2 ) ) );
      QList<SkrFeature> features;
      features << feature( 1, QString() );                                // no geometry
      features << feature( 2, QStringLiteral( "POINT(nonsense)" ) );     // unreadable: null geometry
      features << feature( 3, QStringLiteral( "LINESTRING(0 0, 10 10)" ) ); // a line: drawn as one, in the marker's colour
      SkrFeature nanPoint = feature( 4, QString() );
      nanPoint.setGeometry( rawPoint( std::nan( "" ), 5 ) );
      // Geometries refuse non-finite coordinates: this one is null.
      QVERIFY( nanPoint.geometry() && nanPoint.geometry()->isNull() );
      features << nanPoint;
      SkrFeature infPoint = feature( 5, QString() );
      infPoint.setGeometry( rawPoint( INFINITY, -INFINITY ) );
      features << infPoint;
      // 1e300 is finite, so the geometry is accepted, but it lies far beyond any pixel coordinate.
      // The second point must still appear at (50, 50).
      features << feature( 6, QStringLiteral( "MULTIPOINT((1e300 1e300), (50 50))" ) );
      features << feature( 7, QStringLiteral( "POINT(20 20)" ) );
      int drawn = 0;
      const QImage img = render( &r, features, SkrFeatureIds(), false, &drawn );
      // The line, the multipoint and the last point. The features without geometry, with
      // unreadable text or with non-finite coordinates do not count.
      QCOMPARE( drawn, 3 );
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::black ) );
      QCOMPARE( img.pixelColor( 20, 80 ), QColor( Qt::black ) );
      QVERIFY( img.pixelColor( 5, 95 ).lightness() < 64 ); // on the line (its edges smoothed)
      QCOMPARE( img.pixelColor( 5, 80 ), QColor( Qt::white ) );

      // Polygons and lines with far-away and missing vertices are clipped, not lost.
      SkrSingleSymbolRendererV2 fillR( fill( Qt::blue ) );
      QList<SkrFeature> polys;
      // The only edge inside the view is the top one at y = 50: pixel row 75 (map y 25) is filled
      // and row 25 (map y 75) is not.
      polys << feature( 1, QStringLiteral( "POLYGON((-1e12 -1e12, 1e12 -1e12, 1e12 50, -1e12 50, -1e12 -1e12))" ) );
      polys << feature( 2, QStringLiteral( "POLYGON EMPTY" ) );
      polys << feature( 3, QStringLiteral( "POLYGON((60 60, 70 60, 70 70))" ) );
      const QImage img2 = render( &fillR, polys, SkrFeatureIds(), false, &drawn );
      QCOMPARE( img2.pixelColor( 10, 75 ), QColor( Qt::blue ) );
      QCOMPARE( img2.pixelColor( 10, 25 ), QColor( Qt::white ) );

      // The dashes matter here: stepping a dash pattern along 2e15 pixels would practically never
      // end, so the line has to be cut to the view before it is stroked.
      SkrSingleSymbolRendererV2 lineR( new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( Qt::black, 1.0, Qt::DashLine ) ) );
      QList<SkrFeature> lines;
      lines << feature( 1, QStringLiteral( "LINESTRING(-1e15 50, 1e15 50)" ) );
      const QImage img3 = render( &lineR, lines );
      // Gaps may fall on any single pixel, so the dark ones along the row are counted instead of
      // testing one place.
      int dark = 0;
      for ( int x = 0; x < 100; ++x )
        dark += qGray( img3.pixel( x, 50 ) ) < 128 ? 1 : 0;
      QVERIFY( dark > 20 );
    }

    void selectionAndVertexMarkers()
    {
      // The colour is static and stays set after this test; the other tests here select no
      // features, so it does not reach them.
      SkrSymbolV2RenderContext::setSelectionColor( QColor( 255, 255, 0 ) );
      SkrSingleSymbolRendererV2 r( fill( Qt::blue ) );
      QList<SkrFeature> features;
      features << feature( 10, QStringLiteral( "POLYGON((10 10, 40 10, 40 40, 10 40, 10 10))" ) )
               << feature( 11, QStringLiteral( "POLYGON((60 60, 90 60, 90 90, 60 90, 60 60))" ) );
      const QImage img = render( &r, features, SkrFeatureIds() << 11, true );
      // Feature 11 covers map y 60 to 90, which is pixel rows 10 to 40; it takes the selection
      // colour in place of its own blue.
      QCOMPARE( img.pixelColor( 75, 25 ), QColor( 255, 255, 0 ) );
      QCOMPARE( img.pixelColor( 25, 75 ), QColor( Qt::blue ) );
      // Cross vertex markers in red at the corners (the default marker), 3 px half size.
      r.setVertexMarkerAppearance( SkrVectorLayer::Cross, 3 );
      const QImage img2 = render( &r, features, SkrFeatureIds(), true );
      // The corner at map (10, 10) is pixel (10, 90). Two pixels along the diagonal, (12, 88) is
      // inside the polygon and on an arm of the cross; it turns blue again once markers are off.
      QCOMPARE( img2.pixelColor( 12, 88 ), QColor( 255, 0, 0 ) );
      const QImage img3 = render( &r, features, SkrFeatureIds(), false );
      QCOMPARE( img3.pixelColor( 12, 88 ), QColor( Qt::blue ) );
    }

    // With levels on, pass 0 is drawn for both roads before pass 1, so the inner lines join at the
    // crossing; otherwise each road is finished before the next begins.
    void symbolLevels()
    {
      // Two crossing roads: a wide casing (pass 0) and a narrow inner line (pass 1).
      SkrSimpleLineSymbolLayerV2 *casing = new SkrSimpleLineSymbolLayerV2( Qt::black, 3.0 ); // 11.3 px
      casing->setPenCapStyle( Qt::FlatCap );
      SkrSimpleLineSymbolLayerV2 *inner = new SkrSimpleLineSymbolLayerV2( Qt::yellow, 1.5 ); // 5.7 px
      inner->setPenCapStyle( Qt::FlatCap );
      inner->setRenderingPass( 1 );
      SkrSingleSymbolRendererV2 r( new SkrLineSymbolV2( SkrSymbolLayerV2List() << casing << inner ) );
      QList<SkrFeature> roads;
      roads << feature( 1, QStringLiteral( "LINESTRING(0 50, 100 50)" ) ) << feature( 2, QStringLiteral( "LINESTRING(50 0, 50 100)" ) );

      // Without levels the second road's casing cuts through the first road's inner line.
      QImage img = render( &r, roads );
      // The second road is centred on x = 50. Its casing covers about 44.3 to 55.7 and its inner
      // line about 47.2 to 52.8, so x = 45 lies under the casing alone.
      QCOMPARE( img.pixelColor( 45, 50 ), QColor( Qt::black ) );
      r.setUsingSymbolLevels( true );
      img = render( &r, roads );
      QCOMPARE( img.pixelColor( 45, 50 ), QColor( Qt::yellow ) );
      QCOMPARE( img.pixelColor( 20, 50 ), QColor( Qt::yellow ) );
      // Away from the crossing, 5 px off the axis is still casing: levels change the order of
      // drawing, not the widths.
      QCOMPARE( img.pixelColor( 20, 45 ), QColor( Qt::black ) );
    }

    void dataDefinedSizeScale()
    {
      SkrSingleSymbolRendererV2 r( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                   << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "square" ), Qt::black, Qt::black, 4 ) ) );
      r.setSizeScaleField( QStringLiteral( "value" ) );
      // The scale field has to be reported as used, or a caller fetching only the listed
      // attributes would leave it out.
      QCOMPARE( r.usedAttributes(), QList<QString>() << QStringLiteral( "value" ) );
      QList<SkrFeature> pts;
      pts << feature( 1, QStringLiteral( "POINT(25 50)" ), QVariant(), 2.0 ) << feature( 2, QStringLiteral( "POINT(75 50)" ), QVariant(), QVariant() );
      const QImage img = render( &r, pts );
      // Counts the dark pixels on row 50 between two columns. Splitting at x = 50 keeps the
      // markers centred on 25 and 75 apart.
      auto width = [&img]( int from, int to )
      {
        int n = 0;
        for ( int x = from; x < to; ++x )
          n += qGray( img.pixel( x, 50 ) ) < 128 ? 1 : 0;
        return n;
      };
      // 8 mm (30 px) for the first, the plain 4 mm (15 px) for the one without a value.
      QVERIFY( std::abs( width( 0, 50 ) - 30 ) <= 2 );
      QVERIFY( std::abs( width( 50, 100 ) - 15 ) <= 2 );
      // The renderer's own symbol is untouched.
      QCOMPARE( static_cast<SkrMarkerSymbolV2 *>( r.symbol() )->size(), 4.0 );
    }

    // Points, lines and polygons each get a single-symbol renderer holding one symbol. A layer
    // without geometry has nothing to draw, so the result there is null.
    void defaultRenderers()
    {
      for ( Skerry::GeometryType t : { Skerry::Point, Skerry::Line, Skerry::Polygon } )
      {
        std::unique_ptr<SkrFeatureRendererV2> r( SkrFeatureRendererV2::defaultRenderer( t ) );
        QVERIFY( r );
        QCOMPARE( r->type(), QStringLiteral( "singleSymbol" ) );
        QCOMPARE( r->symbols().size(), 1 );
      }
      QVERIFY( !SkrFeatureRendererV2::defaultRenderer( Skerry::NoGeometry ) );
    }
};

// A Q_OBJECT class declared in a .cpp file needs the output of moc included in that same file,
// after the class; without it the meta-object and the slots Qt Test looks up would be missing.
SKERRY_TEST_MAIN( TestSkrRenderers )
#include "testskrrenderers.moc"
