/*
 * Checks the symbology library from four sides: text encodings of colours and styles, XML round
 * trips of symbol layers, ramps and style libraries, drawing, and lookup of SVG files. The drawing
 * tests share one path: a Canvas supplies painter and context, a symbol is rendered between
 * startRender() and stopRender(), finish() hands back the image, and chosen pixels are compared
 * with positions worked out from millimetres at 96 dpi. The XML tests save an object, load it
 * again and compare the properties. Some SVG tests change application-wide settings or the project
 * directory, which they put back so that later tests start from the same state.
 */
#include "skrtestutils.h"

#include "skrcolorbrewerpalette.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrlinesymbolv2.h"
#include "skrmaplayer.h"
#include "skrmarkerlinesymbollayerv2.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrstylev2.h"
#include "skrsvgfillsymbollayer.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbollayerv2.h"
#include "skrsymbollayerv2registry.h"
#include "skrsymbollayerv2utils.h"
#include "skrvectorcolorbrewercolorrampv2.h"
#include "skrvectorfieldsymbollayer.h"
#include "skrvectorgradientcolorrampv2.h"
#include "skrvectorrandomcolorrampv2.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// Qt Test runs the private slots as tests; a slot named like another with _data appended supplies
// its rows, which the test reads with QFETCH by column name. The helpers stand in the plain
// private section so that they are not run as tests. QVERIFY and QCOMPARE return from the function
// on failure, so they belong in the void test slots and not in helpers that return a value.
class TestSkrSymbology : public QObject
{
    Q_OBJECT

  private:
    //! A white image with a painter and a render context at 96 dpi, one map unit per pixel.
    struct Canvas
    {
      // The order of the members matters: they are destroyed in reverse, so a painter still active
      // when a failed check leaves the test early goes before the image it paints on.
      QImage image;
      QPainter painter;
      SkrRenderContext context;
      // The context keeps a pointer to the painter inside the same object. That holds because
      // QPainter cannot be copied, so a Canvas cannot be copied either.
      explicit Canvas( int size = 100 )
        : image( size, size, QImage::Format_ARGB32_Premultiplied )
      {
        // A new QImage has undefined contents, and the pixel checks tell drawn from undrawn places
        // by comparing with white.
        image.fill( Qt::white );
        painter.begin( &image );
        context.setPainter( &painter );
        // Pixels per millimetre: 96 / 25.4 = 3.78, so 10 mm come out as 37.8 px. The expected
        // positions in the drawing tests rest on this factor.
        context.setScaleFactor( 96 / 25.4 );
        context.setMapToPixel( SkrMapToPixel( 1.0, size, 0, 0 ) );
      }
      QImage finish()
      {
        // Ends painting before the image is handed out. Call it after stopRender() and once per
        // canvas, as nothing can be drawn afterwards.
        painter.end();
        return image;
      }
    };

    // Measures the thickness of a horizontal black line in pixels. An antialiased edge pixel
    // counts when it is more than about half covered, so a width with a fraction may come out a
    // pixel off and callers allow for that.
    static int darkPixelsInColumn( const QImage &img, int x )
    {
      int n = 0;
      for ( int y = 0; y < img.height(); ++y )
      {
        if ( qGray( img.pixel( x, y ) ) < 128 )
          ++n;
      }
      return n;
    }

    // Writes a square drawing filled edge to edge with one colour, so a pixel well inside the
    // rendered marker must have exactly that colour. The name may contain a subfolder, but the
    // folder has to exist already because QFile does not create it. The file is closed when f goes
    // out of scope, so the content is on disk before the caller uses the returned path.
    static QString writeSvg( const QString &dir, const QString &name, const QString &color )
    {
      const QString path = dir + '/' + name;
      QFile f( path );
      f.open( QIODevice::WriteOnly );
      f.write( QStringLiteral( "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                               "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"%1\"/></svg>" ).arg( color ).toUtf8() );
      return path;
    }

  private slots:
    // An invalid QColor() as the expected value marks text that must be rejected.
    void colorEncoding_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QColor>( "color" );
      QTest::newRow( "rgba" ) << "10,20,30,40" << QColor( 10, 20, 30, 40 );
      QTest::newRow( "rgb" ) << "10,20,30" << QColor( 10, 20, 30, 255 );
      // Channels outside 0 to 255 are pulled to the nearest end instead of making the colour
      // invalid: 300 gives 255, -5 gives 0 and an alpha of 999 gives 255.
      QTest::newRow( "clamped" ) << "300,-5,0,999" << QColor( 255, 0, 0, 255 );
      QTest::newRow( "spaces" ) << " 1, 2 ,3 " << QColor( 1, 2, 3 );
      QTest::newRow( "name" ) << "#ff0000" << QColor( 255, 0, 0 );
      QTest::newRow( "two parts" ) << "1,2" << QColor();
      QTest::newRow( "not numbers" ) << "a,b,c" << QColor();
      QTest::newRow( "empty" ) << "" << QColor();
    }
    void colorEncoding()
    {
      QFETCH( QString, text );
      QFETCH( QColor, color );
      const QColor decoded = SkrSymbolLayerV2Utils::decodeColor( text );
      // Validity is compared first because an invalid QColor still reports a usable-looking rgba()
      // value, that of opaque black.
      QCOMPARE( decoded.isValid(), color.isValid() );
      if ( color.isValid() )
      {
        QCOMPARE( decoded.rgba(), color.rgba() );
        // The second trip through text starts from the decoded colour, so forms such as "#ff0000"
        // or " 1, 2 ,3 " are also shown to survive being written in the encoder's own form.
        QCOMPARE( SkrSymbolLayerV2Utils::decodeColor( SkrSymbolLayerV2Utils::encodeColor( decoded ) ).rgba(), color.rgba() );
      }
    }

    void styleEncodingsRoundTrip()
    {
      for ( Qt::PenStyle s : { Qt::NoPen, Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine } )
        QCOMPARE( SkrSymbolLayerV2Utils::decodePenStyle( SkrSymbolLayerV2Utils::encodePenStyle( s ) ), s );
      for ( Qt::PenJoinStyle s : { Qt::BevelJoin, Qt::MiterJoin, Qt::RoundJoin } )
        QCOMPARE( SkrSymbolLayerV2Utils::decodePenJoinStyle( SkrSymbolLayerV2Utils::encodePenJoinStyle( s ) ), s );
      for ( Qt::PenCapStyle s : { Qt::SquareCap, Qt::FlatCap, Qt::RoundCap } )
        QCOMPARE( SkrSymbolLayerV2Utils::decodePenCapStyle( SkrSymbolLayerV2Utils::encodePenCapStyle( s ) ), s );
      // Counting through the enum works because Qt numbers the plain patterns consecutively from
      // NoBrush to DiagCrossPattern. The gradient and texture brushes have higher values and are
      // left out.
      for ( int b = Qt::NoBrush; b <= Qt::DiagCrossPattern; ++b )
        QCOMPARE( SkrSymbolLayerV2Utils::decodeBrushStyle( SkrSymbolLayerV2Utils::encodeBrushStyle( static_cast<Qt::BrushStyle>( b ) ) ),
                  static_cast<Qt::BrushStyle>( b ) );
      // Unknown names do not fail: pens fall back to a solid line and brushes to a solid fill.
      QCOMPARE( SkrSymbolLayerV2Utils::decodePenStyle( QStringLiteral( "wiggly" ) ), Qt::SolidLine );
      QCOMPARE( SkrSymbolLayerV2Utils::decodeBrushStyle( QStringLiteral( "plaid" ) ), Qt::SolidPattern );

      QCOMPARE( SkrSymbolLayerV2Utils::decodePoint( SkrSymbolLayerV2Utils::encodePoint( QPointF( 1.5, -2.25 ) ) ), QPointF( 1.5, -2.25 ) );
      // A coordinate that is not a finite number discards the whole point and gives (0, 0),
      // whereas the list decoder below drops just the bad entry: "1;x;2" becomes 1 and 2.
      QCOMPARE( SkrSymbolLayerV2Utils::decodePoint( QStringLiteral( "nan,1" ) ), QPointF() );
      QCOMPARE( SkrSymbolLayerV2Utils::decodeRealVector( SkrSymbolLayerV2Utils::encodeRealVector( QVector<qreal>() << 1 << 2.5 << 3 ) ),
                QVector<qreal>() << 1 << 2.5 << 3 );
      QCOMPARE( SkrSymbolLayerV2Utils::decodeRealVector( QStringLiteral( "1;x;2" ) ), QVector<qreal>() << 1 << 2 );
      QCOMPARE( SkrSymbolLayerV2Utils::decodeOutputUnit( SkrSymbolLayerV2Utils::encodeOutputUnit( SkrSymbolV2::MapUnit ) ), SkrSymbolV2::MapUnit );
    }

    // The values must be spelled the way the layer writes them, since the test compares strings:
    // "4.5" matches, while "4.50" would fail although the number is the same. The map is cleared
    // between rows so that no key of the previous layer class slips into the next one.
    void symbolLayerXmlRoundTrip_data()
    {
      QTest::addColumn<QString>( "layerClass" );
      QTest::addColumn<SkrStringMap>( "props" );
      SkrStringMap m;
      m[QStringLiteral( "name" )] = QStringLiteral( "star" );
      m[QStringLiteral( "color" )] = QStringLiteral( "10,20,30,255" );
      m[QStringLiteral( "size" )] = QStringLiteral( "4.5" );
      m[QStringLiteral( "angle" )] = QStringLiteral( "30" );
      QTest::newRow( "SimpleMarker" ) << "SimpleMarker" << m;
      m.clear();
      m[QStringLiteral( "size" )] = QStringLiteral( "6" );
      m[QStringLiteral( "angle" )] = QStringLiteral( "15" );
      QTest::newRow( "SvgMarker" ) << "SvgMarker" << m;
      m.clear();
      m[QStringLiteral( "chr" )] = QStringLiteral( "Q" );
      m[QStringLiteral( "size" )] = QStringLiteral( "5" );
      QTest::newRow( "FontMarker" ) << "FontMarker" << m;
      m.clear();
      m[QStringLiteral( "color" )] = QStringLiteral( "1,2,3,4" );
      m[QStringLiteral( "width" )] = QStringLiteral( "0.8" );
      m[QStringLiteral( "penstyle" )] = QStringLiteral( "dash dot" );
      m[QStringLiteral( "offset" )] = QStringLiteral( "1.5" );
      m[QStringLiteral( "use_custom_dash" )] = QStringLiteral( "1" );
      m[QStringLiteral( "customdash" )] = QStringLiteral( "5;2" );
      QTest::newRow( "SimpleLine" ) << "SimpleLine" << m;
      m.clear();
      m[QStringLiteral( "interval" )] = QStringLiteral( "7" );
      m[QStringLiteral( "placement" )] = QStringLiteral( "vertex" );
      m[QStringLiteral( "rotate" )] = QStringLiteral( "0" );
      QTest::newRow( "MarkerLine" ) << "MarkerLine" << m;
      m.clear();
      m[QStringLiteral( "color" )] = QStringLiteral( "200,100,50,255" );
      m[QStringLiteral( "style" )] = QStringLiteral( "diagonal_x" );
      m[QStringLiteral( "width_border" )] = QStringLiteral( "1.25" );
      m[QStringLiteral( "offset" )] = QStringLiteral( "1,2" );
      QTest::newRow( "SimpleFill" ) << "SimpleFill" << m;
      m.clear();
      m[QStringLiteral( "width" )] = QStringLiteral( "12" );
      m[QStringLiteral( "angle" )] = QStringLiteral( "45" );
      QTest::newRow( "SVGFill" ) << "SVGFill" << m;
      m.clear();
      m[QStringLiteral( "x_attribute" )] = QStringLiteral( "u" );
      m[QStringLiteral( "y_attribute" )] = QStringLiteral( "v" );
      m[QStringLiteral( "scale" )] = QStringLiteral( "2.5" );
      m[QStringLiteral( "vector_field_type" )] = QStringLiteral( "1" );
      m[QStringLiteral( "angle_units" )] = QStringLiteral( "1" );
      QTest::newRow( "VectorField" ) << "VectorField" << m;
    }
    void symbolLayerXmlRoundTrip()
    {
      QFETCH( QString, layerClass );
      QFETCH( SkrStringMap, props );
      // The layer is made through the registry from its class name, so a row also fails when its
      // class is not registered or reports another name in layerType().
      SkrSymbolLayerV2AbstractMetadata *md = SkrSymbolLayerV2Registry::instance()->symbolLayerMetadata( layerClass );
      QVERIFY( md );
      SkrSymbolLayerV2 *layer = md->createSymbolLayer( props );
      QVERIFY( layer );
      QCOMPARE( layer->layerType(), layerClass );
      layer->setLocked( true );
      layer->setRenderingPass( 3 );
      // Taken before the layer goes through XML, as the reference for both the loaded layer and
      // the clone. The loop below checks just the keys given in the row, because the layer may
      // write further properties with default values.
      const SkrStringMap saved = layer->properties();
      for ( auto it = props.constBegin(); it != props.constEnd(); ++it )
        QCOMPARE( saved.value( it.key() ), it.value() );

      std::unique_ptr<SkrSymbolV2> symbol;
      // The symbol has to be of the kind the layer belongs to, since a symbol refuses layers of
      // another kind. A further kind would need its own case here: without one symbol stays null
      // and the calls below dereference it. The raw layer pointer is used until the end of the
      // test, so symbol must live that long.
      switch ( md->type() )
      {
        case SkrSymbolV2::Marker: symbol.reset( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << layer ) ); break;
        case SkrSymbolV2::Line: symbol.reset( new SkrLineSymbolV2( SkrSymbolLayerV2List() << layer ) ); break;
        case SkrSymbolV2::Fill: symbol.reset( new SkrFillSymbolV2( SkrSymbolLayerV2List() << layer ) ); break;
      }
      symbol->setAlpha( 0.5 );
      symbol->setOutputUnit( SkrSymbolV2::MapUnit );

      QDomDocument doc;
      QDomElement elem = SkrSymbolLayerV2Utils::saveSymbol( QStringLiteral( "s" ), symbol.get(), doc );
      std::unique_ptr<SkrSymbolV2> loaded( SkrSymbolLayerV2Utils::loadSymbol( elem ) );
      QVERIFY( loaded );
      QCOMPARE( loaded->type(), symbol->type() );
      QCOMPARE( loaded->alpha(), 0.5 );
      QCOMPARE( loaded->outputUnit(), SkrSymbolV2::MapUnit );
      QCOMPARE( loaded->symbolLayerCount(), 1 );
      SkrSymbolLayerV2 *loadedLayer = loaded->symbolLayer( 0 );
      QCOMPARE( loadedLayer->layerType(), layerClass );
      // Compares the full map, including the properties that the row did not set.
      QCOMPARE( loadedLayer->properties(), saved );
      QVERIFY( loadedLayer->isLocked() );
      QCOMPARE( loadedLayer->renderingPass(), 3 );
      // Layers without a sub-symbol must stay without one, and those that have one, such as
      // MarkerLine, must get it back from the XML.
      QCOMPARE( loadedLayer->subSymbol() != nullptr, layer->subSymbol() != nullptr );

      // A clone is equal too.
      std::unique_ptr<SkrSymbolLayerV2> copy( layer->clone() );
      QCOMPARE( copy->properties(), saved );
      QVERIFY( copy->isLocked() );
    }

    void subSymbolsWrittenApart()
    {
      // Sub-symbols collected by saveSymbol() come back into their layers through loadSymbols().
      SkrMarkerLineSymbolLayerV2 *ml = new SkrMarkerLineSymbolLayerV2();
      // An unusual colour, so that the check after loading cannot be met by a freshly made default
      // sub-symbol.
      ml->subSymbol()->setColor( QColor( 1, 2, 3 ) );
      SkrLineSymbolV2 line( SkrSymbolLayerV2List() << ml );
      QDomDocument doc;
      QDomElement root = doc.createElement( QStringLiteral( "symbols" ) );
      SkrSymbolV2Map subs;
      // With the map passed in, the sub-symbol is collected there instead of being written inside
      // the layer. Its key is built from the symbol's name and the layer's index: layer 0 of
      // "road" gives "@road@0". This call has to come before the loop, which writes what it
      // collected.
      root.appendChild( SkrSymbolLayerV2Utils::saveSymbol( QStringLiteral( "road" ), &line, doc, &subs ) );
      QCOMPARE( subs.keys(), QStringList() << QStringLiteral( "@road@0" ) );
      for ( auto it = subs.constBegin(); it != subs.constEnd(); ++it )
        root.appendChild( SkrSymbolLayerV2Utils::saveSymbol( it.key(), it.value(), doc ) );

      // The collected symbols must be children of the same root, because loadSymbols() matches
      // them to their layers by key. They are then absorbed: the result lists "road" and no
      // "@road@0".
      SkrSymbolV2Map loaded = SkrSymbolLayerV2Utils::loadSymbols( root );
      QCOMPARE( loaded.keys(), QStringList() << QStringLiteral( "road" ) );
      QCOMPARE( loaded.value( QStringLiteral( "road" ) )->symbolLayer( 0 )->subSymbol()->color(), QColor( 1, 2, 3 ) );
      // The map holds plain pointers, so it is emptied through the helper and not left to go out
      // of scope.
      SkrSymbolLayerV2Utils::clearSymbolMap( loaded );
      QVERIFY( loaded.isEmpty() );
    }

    void badSymbolXml()
    {
      QDomDocument doc;
      // Three faults, one per symbol: a layer class that does not exist, a symbol type that does
      // not exist, and a fill layer inside a marker symbol.
      QVERIFY( doc.setContent( QStringLiteral( "<r><symbol type=\"fill\" name=\"a\"><layer class=\"NoSuchLayer\"><prop k=\"x\" v=\"y\"/></layer></symbol>"
                                               "<symbol type=\"blob\" name=\"b\"/>"
                                               "<symbol type=\"marker\" name=\"c\"><layer class=\"SimpleFill\"/></symbol></r>" ) ) );
      QDomElement root = doc.documentElement();
      QDomElement a = root.firstChildElement();
      // An unknown layer class: the symbol falls back to the default layer of its kind.
      std::unique_ptr<SkrSymbolV2> sa( SkrSymbolLayerV2Utils::loadSymbol( a ) );
      QVERIFY( sa );
      QCOMPARE( sa->symbolLayerCount(), 1 );
      QCOMPARE( sa->symbolLayer( 0 )->layerType(), QStringLiteral( "SimpleFill" ) );
      // An unknown symbol type: nothing.
      QDomElement b = a.nextSiblingElement();
      QVERIFY( !SkrSymbolLayerV2Utils::loadSymbol( b ) );
      // A layer of the wrong kind is left out.
      QDomElement c = b.nextSiblingElement();
      std::unique_ptr<SkrSymbolV2> sc( SkrSymbolLayerV2Utils::loadSymbol( c ) );
      QCOMPARE( sc->symbolLayer( 0 )->layerType(), QStringLiteral( "SimpleMarker" ) );
      // Null elements.
      QDomElement none;
      QVERIFY( !SkrSymbolLayerV2Utils::loadSymbol( none ) );
      QVERIFY( !SkrSymbolLayerV2Utils::loadSymbolLayer( none ) );
      QVERIFY( !SkrSymbolLayerV2Utils::loadColorRamp( none ) );

      // A symbol takes over a layer of the wrong kind and refuses it.
      SkrLineSymbolV2 line;
      QVERIFY( !line.appendSymbolLayer( new SkrSimpleFillSymbolLayerV2() ) );
      // Refused because of the position, not the kind: 5 lies past the end of an empty list.
      QVERIFY( !line.insertSymbolLayer( 5, new SkrSimpleLineSymbolLayerV2() ) );
      QVERIFY( line.appendSymbolLayer( new SkrSimpleLineSymbolLayerV2() ) );
      // A count of 1 after the one accepted call shows that the line began empty and that neither
      // refused call left a layer behind. Taking a layer from a position past the end likewise
      // gives null.
      QCOMPARE( line.symbolLayerCount(), 1 );
      QVERIFY( !line.takeSymbolLayer( 3 ) );
    }

    void lineWidthInMillimetres()
    {
      Canvas c;
      SkrLineSymbolV2 symbol( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( Qt::black, 2.0 ) );
      // The symbol is rendered between startRender() and stopRender() with the same context. The
      // points are painter pixels, not map coordinates, which is why the same polyline serves for
      // the second canvas with another map scale.
      symbol.startRender( c.context );
      symbol.renderPolyline( QPolygonF() << QPointF( 10, 50 ) << QPointF( 90, 50 ), nullptr, c.context );
      symbol.stopRender( c.context );
      const QImage img = c.finish();
      // 2 mm at 96 dpi are 7.56 px.
      const int dark = darkPixelsInColumn( img, 50 );
      // The range leaves room for how the 7.56 px fall on the pixel grid and for antialiased
      // edges.
      QVERIFY2( dark >= 7 && dark <= 9, qPrintable( QString::number( dark ) ) );

      // In map units the width follows the map scale: 10 map units at 0.5 units per pixel are 20 px.
      Canvas c2;
      c2.context.setMapToPixel( SkrMapToPixel( 0.5, 100, 0, 0 ) );
      SkrLineSymbolV2 mapSymbol( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( Qt::black, 10.0 ) );
      mapSymbol.setOutputUnit( SkrSymbolV2::MapUnit );
      mapSymbol.startRender( c2.context );
      mapSymbol.renderPolyline( QPolygonF() << QPointF( 10, 50 ) << QPointF( 90, 50 ), nullptr, c2.context );
      mapSymbol.stopRender( c2.context );
      const QImage img2 = c2.finish();
      // 10 map units / 0.5 units per pixel = 20 px. The dpi factor plays no part here: taken as
      // millimetres the width would be 37.8 px, far outside the tolerance.
      QVERIFY( std::abs( darkPixelsInColumn( img2, 50 ) - 20 ) <= 1 );
    }

    void lineOffset()
    {
      // An offset of 5 mm (18.9 px) moves the line right of its direction: downwards for a line going east.
      Canvas c;
      SkrSimpleLineSymbolLayerV2 *layer = new SkrSimpleLineSymbolLayerV2( Qt::black, 0.5 );
      layer->setOffset( 5.0 );
      SkrLineSymbolV2 symbol( SkrSymbolLayerV2List() << layer );
      symbol.startRender( c.context );
      symbol.renderPolyline( QPolygonF() << QPointF( 0, 40 ) << QPointF( 100, 40 ), nullptr, c.context );
      symbol.stopRender( c.context );
      const QImage img = c.finish();
      // 40 + 18.9 = 58.9, and the 0.5 mm line is 1.9 px thick, so it covers most of row 59. Row
      // 40, where the line would lie without an offset, must stay nearly white.
      QVERIFY( qGray( img.pixel( 50, 59 ) ) < 128 );
      QVERIFY( qGray( img.pixel( 50, 40 ) ) > 200 );
    }

    void svgMarker()
    {
      QTemporaryDir dir;
      writeSvg( dir.path(), QStringLiteral( "red.svg" ), QStringLiteral( "#ff0000" ) );
      // Must be set before the layer is made, because the relative name is resolved against the
      // search paths by the time path() is first read. The setting is shared by the whole
      // application and points into a temporary directory, so it is removed at the end of the
      // test.
      QSettings().setValue( QStringLiteral( "svg/searchPathsForSVG" ), dir.path() );

      // A name relative to an SVG directory is found there and written back relative.
      SkrSvgMarkerSymbolLayerV2 *svg = new SkrSvgMarkerSymbolLayerV2( QStringLiteral( "red.svg" ), 10.0 );
      QCOMPARE( svg->path(), dir.path() + QStringLiteral( "/red.svg" ) );
      QCOMPARE( svg->properties().value( QStringLiteral( "name" ) ), QStringLiteral( "red.svg" ) );
      QVERIFY( SkrSvgMarkerSymbolLayerV2::listSvgFiles().contains( QStringLiteral( "red.svg" ) ) );

      Canvas c;
      SkrMarkerSymbolV2 symbol( SkrSymbolLayerV2List() << svg );
      symbol.startRender( c.context );
      symbol.renderPoint( QPointF( 50, 50 ), nullptr, c.context );
      symbol.stopRender( c.context );
      QVERIFY( svg->isValid() );
      const QImage img = c.finish();
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( 255, 0, 0 ) );
      // The marker is 10 mm or 37.8 px across and reaches 18.9 px from its centre, so a point 25
      // px below the centre lies outside it.
      QCOMPARE( img.pixelColor( 50, 75 ), QColor( Qt::white ) );

      // A missing file is drawn as a grey placeholder.
      Canvas c2;
      SkrSvgMarkerSymbolLayerV2 *missing = new SkrSvgMarkerSymbolLayerV2( QStringLiteral( "/no/such/file.svg" ), 10.0 );
      SkrMarkerSymbolV2 symbol2( SkrSymbolLayerV2List() << missing );
      symbol2.startRender( c2.context );
      symbol2.renderPoint( QPointF( 50, 50 ), nullptr, c2.context );
      symbol2.stopRender( c2.context );
      QVERIFY( !missing->isValid() );
      const QImage img2 = c2.finish();
      QCOMPARE( img2.pixelColor( 50, 50 ), QColor( 200, 200, 200 ) );

      // An SVG fill tiles the drawing; a missing file hatches the polygon instead.
      Canvas c3;
      SkrSVGFillSymbolLayer *fill = new SkrSVGFillSymbolLayer( dir.path() + QStringLiteral( "/red.svg" ), 5.0 );
      SkrFillSymbolV2 fillSymbol( SkrSymbolLayerV2List() << fill );
      fillSymbol.startRender( c3.context );
      fillSymbol.renderPolygon( QPolygonF( QRectF( 10, 10, 80, 80 ) ), nullptr, nullptr, c3.context );
      fillSymbol.stopRender( c3.context );
      QVERIFY( fill->isValid() );
      // The tile is one solid colour, so the middle of the polygon is red wherever the tiling
      // happens to start.
      QCOMPARE( c3.finish().pixelColor( 50, 50 ), QColor( 255, 0, 0 ) );
      QSettings().remove( QStringLiteral( "svg/searchPathsForSVG" ) );
    }

    // While a project is read or written, SVG names in the relative form start at its folder:
    // a drawing in the project's folder is written relative to it (when the project keeps
    // relative paths) and read back from wherever the folder has moved to.
    void svgNamesRelativeToProject_data()
    {
      QTest::addColumn<QString>( "file" );    // in the project's folder
      QTest::addColumn<bool>( "relative" );   // the project keeps relative paths
      QTest::addColumn<QString>( "written" ); // %P the project's folder
      QTest::newRow( "beside the project" ) << "red.svg" << true << "./red.svg";
      QTest::newRow( "below the project" ) << "sub/red.svg" << true << "./sub/red.svg";
      QTest::newRow( "absolute paths kept" ) << "red.svg" << false << "%P/red.svg";
    }

    void svgNamesRelativeToProject()
    {
      QFETCH( QString, file );
      QFETCH( bool, relative );
      QFETCH( QString, written );
      QTemporaryDir dir;
      QVERIFY( dir.isValid() && QDir( dir.path() ).mkpath( QStringLiteral( "before/sub" ) ) && QDir( dir.path() ).mkpath( QStringLiteral( "after/sub" ) ) );
      const QString before = dir.path() + QStringLiteral( "/before" );
      const QString after = dir.path() + QStringLiteral( "/after" );
      // The same drawing goes into both folders, so the folder a name resolves to can be told from
      // the path alone and a file exists in either case.
      for ( const QString &folder : { before, after } )
        writeSvg( folder, file, QStringLiteral( "#ff0000" ) );

      SkrMapLayer::setProjectDirectory( before );
      SkrMapLayer::setWriteRelativePaths( relative );
      SkrSvgMarkerSymbolLayerV2 marker( before + QLatin1Char( '/' ) + file, 10.0 );
      // The name is formed while the project folder and the relative-path switch are in force, so
      // it must be read before the switch is put back.
      const QString name = marker.properties().value( QStringLiteral( "name" ) );
      // The switch is static and outlives the test. It is put back before the comparison, since a
      // failing QCOMPARE would leave the function here and carry the changed value into the
      // following tests.
      SkrMapLayer::setWriteRelativePaths( true );
      QCOMPARE( name, QString( written ).replace( QLatin1String( "%P" ), before ) );

      // read back in the folder the project moved to (an absolute path stays where it was)
      SkrMapLayer::setProjectDirectory( after );
      // Resolves the stored name against the new folder: "./sub/red.svg" becomes "sub/red.svg"
      // below "after", while an absolute name still points into "before". As above, the project
      // folder is cleared before the result is compared.
      std::unique_ptr<SkrSymbolLayerV2> read( SkrSvgMarkerSymbolLayerV2::create( { { QStringLiteral( "name" ), name } } ) );
      SkrMapLayer::setProjectDirectory( QString() );
      QCOMPARE( static_cast<SkrSvgMarkerSymbolLayerV2 *>( read.get() )->path(), ( relative ? after : before ) + QLatin1Char( '/' ) + file );
      // outside a project the name is kept as it is
      QCOMPARE( SkrSvgMarkerSymbolLayerV2::symbolNameToPath( QStringLiteral( "./red.svg" ) ), QStringLiteral( "./red.svg" ) );
    }

    void markerLinePlacement_data()
    {
      QTest::addColumn<QString>( "placement" );
      QTest::addColumn<QList<int>>( "markedX" );
      // The line runs from x = 10 to 90 and the interval is 10 mm or 37.8 px, which gives 10, 47.8
      // and 85.6. The next marker would be at 123.4, past the end.
      QTest::newRow( "interval" ) << "interval" << ( QList<int>() << 10 << 48 << 86 );
      QTest::newRow( "first vertex" ) << "firstvertex" << ( QList<int>() << 10 );
      QTest::newRow( "last vertex" ) << "lastvertex" << ( QList<int>() << 90 );
      QTest::newRow( "central point" ) << "centralpoint" << ( QList<int>() << 50 );
    }
    void markerLinePlacement()
    {
      QFETCH( QString, placement );
      QFETCH( QList<int>, markedX );
      SkrStringMap props;
      props[QStringLiteral( "placement" )] = placement;
      props[QStringLiteral( "interval" )] = QStringLiteral( "10" ); // 37.8 px
      SkrSymbolLayerV2 *layer = SkrMarkerLineSymbolLayerV2::create( props );
      layer->subSymbol()->setColor( Qt::black );
      Canvas c;
      SkrLineSymbolV2 symbol( SkrSymbolLayerV2List() << layer );
      symbol.startRender( c.context );
      symbol.renderPolyline( QPolygonF() << QPointF( 10, 50 ) << QPointF( 90, 50 ), nullptr, c.context );
      symbol.stopRender( c.context );
      const QImage img = c.finish();
      QList<int> found;
      // Starts at 1 because each pixel is compared with its left neighbour.
      for ( int x = 1; x < 100; ++x )
      {
        // The left edge of each dark run.
        if ( qGray( img.pixel( x, 50 ) ) < 128 && qGray( img.pixel( x - 1, 50 ) ) >= 128 )
          found << x;
      }
      // Checked before the loop, which reads markedX at the same indexes as found.
      QCOMPARE( found.size(), markedX.size() );
      // Adding 3 moves from a marker's left edge to about its centre. For an expected centre of 10
      // the edge may lie from 5 to 9, which absorbs rounding and antialiasing.
      for ( int i = 0; i < found.size(); ++i )
        QVERIFY2( std::abs( found.at( i ) + 3 - markedX.at( i ) ) <= 2, qPrintable( QStringLiteral( "marker at %1" ).arg( found.at( i ) ) ) );
    }

    void vectorField()
    {
      SkrFieldMap fields;
      // The field map ties attribute 0 to "u" and attribute 1 to "v", the names given to the layer
      // below. In polar mode the first is the length and the second the angle.
      fields.insert( 0, SkrField( QStringLiteral( "u" ), QVariant::Double ) );
      fields.insert( 1, SkrField( QStringLiteral( "v" ), QVariant::Double ) );
      SkrFeature f( 1 );
      f.setFields( fields );
      f.addAttribute( 0, 10.0 );  // 10 mm
      f.addAttribute( 1, 90.0 );  // degrees clockwise from north: east

      SkrVectorFieldSymbolLayer *layer = new SkrVectorFieldSymbolLayer();
      layer->setXAttribute( QStringLiteral( "u" ) );
      layer->setYAttribute( QStringLiteral( "v" ) );
      layer->setVectorFieldType( SkrVectorFieldSymbolLayer::Polar );
      layer->subSymbol()->setColor( Qt::black );
      QCOMPARE( layer->usedAttributes(), QSet<QString>() << QStringLiteral( "u" ) << QStringLiteral( "v" ) );

      Canvas c;
      SkrMarkerSymbolV2 symbol( SkrSymbolLayerV2List() << layer );
      symbol.startRender( c.context );
      symbol.renderPoint( QPointF( 20, 50 ), &f, c.context );
      // Attributes that are not numbers draw nothing.
      SkrFeature bad( 2 );
      bad.setFields( fields );
      bad.addAttribute( 0, QStringLiteral( "north" ) );
      // Angle 0 points north, so an arrow drawn for this feature would run up from (20, 20)
      // through (20, 15), the pixel that is checked to be empty.
      bad.addAttribute( 1, 0 );
      symbol.renderPoint( QPointF( 20, 20 ), &bad, c.context );
      symbol.stopRender( c.context );
      const QImage img = c.finish();
      // 10 mm east of x = 20 reaches x = 57.8.
      QVERIFY( qGray( img.pixel( 55, 50 ) ) < 128 );
      QVERIFY( qGray( img.pixel( 62, 50 ) ) > 200 );
      QVERIFY( qGray( img.pixel( 20, 15 ) ) > 200 );

      double dx, dy;
      layer->setAngleOrientation( SkrVectorFieldSymbolLayer::CounterclockwiseFromEast );
      layer->setAngleUnits( SkrVectorFieldSymbolLayer::Radians );
      // The conversion can be called outside rendering. A quarter turn counterclockwise from east
      // is north, so a length of 2 gives dx = 0 and dy = 2: dy grows towards the north, opposite
      // to image rows. The tolerance is needed because the cosine of M_PI / 2 is not exactly zero
      // in floating point.
      layer->vectorComponents( 2.0, M_PI / 2, dx, dy );
      QVERIFY( std::fabs( dx ) < 1e-12 && std::fabs( dy - 2.0 ) < 1e-12 );
    }

    void previews()
    {
      std::unique_ptr<SkrSymbolV2> symbol( SkrSymbolV2::defaultSymbol( Skerry::Polygon ) );
      symbol->setColor( QColor( 0, 128, 0 ) );
      const QPixmap pm = SkrSymbolLayerV2Utils::symbolPreviewPixmap( symbol.get(), QSize( 16, 16 ) );
      QCOMPARE( pm.size(), QSize( 16, 16 ) );
      QCOMPARE( pm.toImage().pixelColor( 8, 8 ), QColor( 0, 128, 0 ) );
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewIcon( symbol.get(), QSize( 16, 16 ) ).isNull() );
      // A null symbol still gives a pixmap, so callers get something to show.
      QVERIFY( !SkrSymbolLayerV2Utils::symbolPreviewPixmap( nullptr, QSize( 16, 16 ) ).isNull() );
      QCOMPARE( symbol->bigSymbolPreviewImage().size(), QSize( 100, 100 ) );

      SkrVectorGradientColorRampV2 ramp( Qt::black, Qt::white );
      const QImage rampImage = SkrSymbolLayerV2Utils::colorRampPreviewPixmap( &ramp, QSize( 51, 4 ) ).toImage();
      QCOMPARE( rampImage.pixelColor( 0, 1 ), QColor( Qt::black ) );
      // Column 50 is the last of 51, so the ramp must reach its end colour within the image and
      // not one step beyond it.
      QCOMPARE( rampImage.pixelColor( 50, 1 ), QColor( Qt::white ) );

      // There is no symbol for a layer without geometry, so callers of defaultSymbol() have to
      // expect null.
      QVERIFY( !SkrSymbolV2::defaultSymbol( Skerry::NoGeometry ) );
    }

    void colorRamps()
    {
      SkrVectorGradientColorRampV2 gradient( QColor( 0, 0, 0 ), QColor( 200, 200, 200 ) );
      SkrVectorGradientColorRampV2::StopsMap stops;
      stops.insert( 0.5, QColor( 255, 0, 0 ) );
      stops.insert( 7.0, QColor( 1, 1, 1 ) ); // outside 0..1: ignored
      gradient.setStops( stops );
      QCOMPARE( gradient.stops().size(), 1 );
      QCOMPARE( gradient.color( 0 ), QColor( 0, 0, 0 ) );
      // Colours are mixed between the neighbouring stops, not between the two ends. 0.25 is
      // halfway from black to the red stop at 0.5, so 127.5 rounds to 128; 0.75 is halfway from
      // red to (200, 200, 200), giving 227.5, rounded to 228, and 100.
      QCOMPARE( gradient.color( 0.25 ), QColor( 128, 0, 0 ) );
      QCOMPARE( gradient.color( 0.5 ), QColor( 255, 0, 0 ) );
      QCOMPARE( gradient.color( 0.75 ), QColor( 228, 100, 100 ) );
      // Values past the end take the last colour, and NaN takes the first.
      QCOMPARE( gradient.color( 2.0 ), QColor( 200, 200, 200 ) );
      QCOMPARE( gradient.color( std::nan( "" ) ), QColor( 0, 0, 0 ) );

      QDomDocument doc;
      QDomElement e = SkrSymbolLayerV2Utils::saveColorRamp( QStringLiteral( "g" ), &gradient, doc );
      std::unique_ptr<SkrVectorColorRampV2> loaded( SkrSymbolLayerV2Utils::loadColorRamp( e ) );
      QCOMPARE( loaded->type(), QStringLiteral( "gradient" ) );
      QCOMPARE( loaded->properties(), gradient.properties() );
      QCOMPARE( loaded->color( 0.25 ), gradient.color( 0.25 ) );

      // Random colours depend only on the settings.
      SkrVectorRandomColorRampV2 random( 5, 100, 200 );
      // The copy is built from the property map alone, so equal colours show that the map carries
      // what is needed to repeat them.
      std::unique_ptr<SkrVectorColorRampV2> random2( SkrVectorColorRampV2::create( QStringLiteral( "random" ), random.properties() ) );
      for ( double v : { 0.0, 0.25, 0.5, 1.0 } )
      {
        QCOMPARE( random2->color( v ), random.color( v ) );
        // hue() is -1 for a grey, so the lower bound rejects colours without a hue as well.
        QVERIFY( random.color( v ).hue() >= 100 && random.color( v ).hue() <= 200 );
      }

      // The ColorBrewer palettes come with their designed class counts.
      SkrVectorColorBrewerColorRampV2 blues( QStringLiteral( "Blues" ), 3 );
      // With three classes the values 0, 0.5 and 1 fall exactly on the three palette colours, from
      // light to dark.
      QCOMPARE( blues.color( 0 ), QColor( 0xde, 0xeb, 0xf7 ) );
      QCOMPARE( blues.color( 0.5 ), QColor( 0x9e, 0xca, 0xe1 ) );
      QCOMPARE( blues.color( 1 ), QColor( 0x31, 0x82, 0xbd ) );
      QVERIFY( SkrColorBrewerPalette::listSchemes().contains( QStringLiteral( "Spectral" ) ) );
      QCOMPARE( SkrColorBrewerPalette::listSchemeVariants( QStringLiteral( "Set1" ) ).first(), 3 );
      QCOMPARE( SkrColorBrewerPalette::listSchemeColors( QStringLiteral( "Set1" ), 9 ).size(), 9 );
      SkrVectorColorBrewerColorRampV2 unknown( QStringLiteral( "Plaid" ), 4 );
      // An unknown scheme gives white instead of failing, whereas an unknown ramp type in the next
      // line gives null.
      QCOMPARE( unknown.color( 1 ), QColor( 255, 255, 255 ) );
      QVERIFY( !SkrVectorColorRampV2::create( QStringLiteral( "nope" ), SkrStringMap() ) );
    }

    void styleLibrary()
    {
      QTemporaryDir dir;
      const QString path = dir.path() + QStringLiteral( "/style.xml" );

      SkrStyleV2 style;
      style.addBuiltInItems();
      QVERIFY( style.symbolCount() > 0 && style.colorRampCount() > 0 );
      QVERIFY( style.renameSymbol( QStringLiteral( "road" ), QStringLiteral( "street" ) ) );
      // Renaming onto a name that is already taken is refused, so the existing symbol is not
      // replaced.
      QVERIFY( !style.renameSymbol( QStringLiteral( "street" ), QStringLiteral( "fill blue" ) ) );
      QVERIFY( !style.addSymbol( QString(), SkrSymbolV2::defaultSymbol( Skerry::Point ) ) );
      QVERIFY( !style.addSymbol( QStringLiteral( "x" ), nullptr ) );
      // Saved after the renaming, so the file holds "street" and the loaded library is compared
      // with the changed one.
      QVERIFY( style.save( path ) );

      SkrStyleV2 loaded;
      QVERIFY( loaded.load( path ) );
      QCOMPARE( loaded.symbolNames(), style.symbolNames() );
      QCOMPARE( loaded.colorRampNames(), style.colorRampNames() );
      // symbol() returns a separate object that the caller owns, while symbolRef() points at the
      // library's own and must not be deleted. The pointer comparison below shows that the two
      // differ.
      std::unique_ptr<SkrSymbolV2> street( loaded.symbol( QStringLiteral( "street" ) ) );
      QCOMPARE( street->symbolLayerCount(), 2 );
      // The second layer of the road symbol is drawn in pass 1; checking it here shows that the
      // pass survives the style file too.
      QCOMPARE( street->symbolLayer( 1 )->renderingPass(), 1 );
      QVERIFY( loaded.symbolRef( QStringLiteral( "street" ) ) != street.get() );
      QVERIFY( !loaded.symbol( QStringLiteral( "nothing" ) ) );
      QCOMPARE( loaded.colorRampRef( QStringLiteral( "Blues" ) )->type(), QStringLiteral( "colorbrewer" ) );

      // A file that cannot be read leaves the library as it was and is never written over implicitly.
      const QString broken = dir.path() + QStringLiteral( "/broken.xml" );
      {
        // The inner block closes the file, so the cut-off XML is on disk before load() reads it.
        QFile f( broken );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        f.write( "<skerry_style version=\"0\"><symbols><symbol" );
      }
      QVERIFY( !loaded.load( broken ) );
      QVERIFY( !loaded.errorString().isEmpty() );
      QCOMPARE( loaded.symbolNames(), style.symbolNames() );
      // After the failed load a save() without a name is refused, and reading the bytes back
      // confirms that the broken file was left untouched.
      QVERIFY( !loaded.save() );
      QFile f( broken );
      QVERIFY( f.open( QIODevice::ReadOnly ) );
      QCOMPARE( f.readAll(), QByteArray( "<skerry_style version=\"0\"><symbols><symbol" ) );
      // An explicit file name still saves.
      QVERIFY( loaded.save( dir.path() + QStringLiteral( "/other.xml" ) ) );
      QVERIFY( !loaded.load( dir.path() + QStringLiteral( "/missing.xml" ) ) );

      // Without a file the default style is made in code and saves to the user's file.
      SkrStyleV2 *def = SkrStyleV2::defaultStyle();
      QVERIFY( def->symbolNames().contains( QStringLiteral( "circle red" ) ) );
      QCOMPARE( def->fileName(), SkrStyleV2::userStyleFilePath() );
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included after
// it; without that include the meta-object that lists the test slots would be missing at link
// time.
SKERRY_TEST_MAIN( TestSkrSymbology )
#include "testskrsymbology.moc"
