/*
 * Draws the same features into an image and through the painter into a pixmap, and compares the
 * results pixel by pixel. A shared routine sets up painter, render context and feature source for
 * either target, and a comparison routine returns the share of differing pixels, so that tests can
 * allow small deviations. The cases cover polygons, markers, tiny polygons, changes of painter or
 * symbol half way through, and painter states where both targets must agree exactly. Several tests
 * also demand a minimum of coloured pixels, because two blank pictures would compare as equal.
 */
#include "skrtestutils.h"

#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrmarkersymbolv2.h"
#include "skrrendercontext.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsymbolv2rendercontext.h"
#include "skrvectorlayerrenderer.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <memory>

/**
 * Small polygons and markers are drawn straight into the pixels of an image where that
 * gives what the painter would; elsewhere (pixmaps, clipping, transforms, antialiasing)
 * the painter draws them. Both must look the same.
 */
class TestSkrDirectDrawing : public QObject
{
    Q_OBJECT

  private:
    // Pixmap and Shapes both paint on a pixmap and differ in the forced vector output flag.
    enum Target
    {
      Image,       // pixels written directly
      Pixmap,      // through the painter, markers as images
      Shapes,      // through the painter, markers drawn as shapes (vector output)
    };

    /**
     * Draws \a features with \a renderer on a 200 x 150 white \a target showing map units
     * 0 ... 100 x 0 ... 75 (2 pixels per unit); \a setup prepares the painter.
     */
    static QImage draw( Target target, SkrFeatureRendererV2 *renderer, const QList<SkrFeature> &features, bool antialiased,
                        const SkrFeatureIds &selected = SkrFeatureIds(), const std::function<void( QPainter & )> &setup = nullptr,
                        const std::function<void( QPainter &, int )> &beforeFeature = nullptr )
    {
      QImage image( 200, 150, QImage::Format_ARGB32_Premultiplied );
      QPixmap pixmap( 200, 150 );
      image.fill( Qt::white );
      pixmap.fill( Qt::white );
      QPainter p;
      if ( target == Image )
        p.begin( &image );
      else
        p.begin( &pixmap );
      // Set before the setup function runs, so that a test can still override it.
      p.setRenderHint( QPainter::Antialiasing, antialiased );
      if ( setup )
        setup( p );
      SkrRenderContext ctx;
      ctx.setPainter( &p );
      ctx.setForceVectorOutput( target == Shapes );
      ctx.setScaleFactor( 96 / 25.4 );
      // Half a map unit per pixel with the top edge at y = 75: map point (x, y) lands on pixel
      // (2x, 2(75 - y)), so (10, 12) becomes (20, 126).
      ctx.setMapToPixel( SkrMapToPixel( 0.5, 75, 0, 0 ) );
      ctx.setExtent( SkrRectangle( 0, 0, 100, 75 ) );
      SkrVectorLayerRenderer r( renderer, ctx );
      r.setSelectedFeatureIds( selected );
      int i = 0;
      // Features are pulled one at a time until false ends the drawing. beforeFeature gets the
      // index of the feature about to be handed out, so a change made at index 20 is meant for
      // feature 20 and those after it.
      r.render( [&]( SkrFeature & f )
      {
        if ( i >= features.size() )
          return false;
        if ( beforeFeature )
          beforeFeature( p, i );
        f = features.at( i++ );
        return true;
      } );
      p.end();
      return target == Image ? image : pixmap.toImage().convertToFormat( QImage::Format_ARGB32_Premultiplied );
    }

    //! Share of the pixels differing between \a a and \a b among those not white in \a b.
    static double difference( const QImage &a, const QImage &b, int *inked = nullptr )
    {
      // Ink is counted in b alone, so the order of the arguments matters. Pixels coloured in a but
      // white in b count as differing without adding to the ink, and the result can exceed 1.
      int differ = 0, ink = 0;
      for ( int y = 0; y < a.height(); ++y )
        for ( int x = 0; x < a.width(); ++x )
        {
          const QRgb pb = b.pixel( x, y );
          if ( pb != qRgb( 255, 255, 255 ) )
            ++ink;
          // A channel may be off by up to 8: 100 against 108 passes, 100 against 109 counts. Alpha
          // is not looked at.
          if ( a.pixel( x, y ) != pb )
          {
            const QRgb pa = a.pixel( x, y );
            // Blending may round a few units apart (a thin outline over the fill or over the background).
            if ( std::abs( qRed( pa ) - qRed( pb ) ) > 8 || std::abs( qGreen( pa ) - qGreen( pb ) ) > 8 || std::abs( qBlue( pa ) - qBlue( pb ) ) > 8 )
              ++differ;
          }
        }
      if ( inked )
        *inked = ink;
      // With b entirely white there is no ink to divide by: a picture a that matches it gives 0,
      // one that differs gives 1.
      return ink ? static_cast<double>( differ ) / ink : ( differ ? 1.0 : 0.0 );
    }

    static SkrFeature feature( SkrFeatureId id, const QString &wkt )
    {
      SkrFeature f( id );
      f.setGeometry( SkrGeometry::fromWkt( wkt ) );
      return f;
    }

    //! Small polygons of many shapes at uneven places.
    static QList<SkrFeature> polygons()
    {
      QList<SkrFeature> list;
      SkrFeatureId id = 0;
      // Makes 48 shapes about 12 map units apart. The size s is 1, 3.1, 5.2, 7.3 or 9.4 units (2
      // to 19 pixels), less than the spacing, so the shapes do not overlap. The fractional steps
      // place their corners at different parts of a pixel.
      for ( int row = 0; row < 6; ++row )
        for ( int col = 0; col < 8; ++col )
        {
          const double x = col * 12.3 + 1.17 * row;
          const double y = row * 12.1 + 0.37 * col;
          const double s = 1 + ( col + row ) % 5 * 2.1;
          QString wkt;
          switch ( ( row + col ) % 4 )
          {
            case 0:
              // Each arg() fills the lowest-numbered marker left, at all its places, so the values
              // have to follow the order of the marker numbers.
              wkt = QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" ).arg( x ).arg( y ).arg( x + s ).arg( y + s * 0.7 );
              break;
            case 1:
              wkt = QStringLiteral( "POLYGON((%1 %2, %3 %2, %4 %5, %1 %2))" ).arg( x ).arg( y ).arg( x + s ).arg( x + s / 3 ).arg( y + s );
              break;
            case 2: // concave
              // The fourth corner lies midway between the two upper ones but a third of the way
              // up, and so cuts a notch into the square.
              wkt = QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %5 %6, %1 %4, %1 %2))" ).arg( x ).arg( y ).arg( x + s ).arg( y + s ).arg( x + s / 2 ).arg( y + s / 3 );
              break;
            default: // crossing itself
              wkt = QStringLiteral( "POLYGON((%1 %2, %3 %4, %3 %2, %1 %4, %1 %2))" ).arg( x ).arg( y ).arg( x + s ).arg( y + s );
              break;
          }
          list << feature( ++id, wkt );
        }
      return list;
    }

  private slots:
    void polygonsLookTheSame_data()
    {
      QTest::addColumn<QColor>( "fill" );
      QTest::addColumn<QColor>( "outline" );
      QTest::addColumn<int>( "penStyle" );
      QTest::addColumn<bool>( "selected" );
      QTest::addColumn<double>( "shift" );
      QTest::newRow( "fill and outline" ) << QColor( 80, 140, 220 ) << QColor( Qt::black ) << int( Qt::SolidLine ) << false << 0.0;
      QTest::newRow( "fill only" ) << QColor( 80, 140, 220 ) << QColor( Qt::black ) << int( Qt::NoPen ) << false << 0.0;
      QTest::newRow( "translucent fill" ) << QColor( 200, 40, 40, 100 ) << QColor( 0, 90, 0 ) << int( Qt::SolidLine ) << false << 0.0;
      QTest::newRow( "selected" ) << QColor( 80, 140, 220 ) << QColor( Qt::black ) << int( Qt::SolidLine ) << true << 0.0;
      QTest::newRow( "painter moved" ) << QColor( 80, 140, 220 ) << QColor( Qt::black ) << int( Qt::SolidLine ) << false << 5.0;
    }

    void polygonsLookTheSame()
    {
      QFETCH( QColor, fill );
      QFETCH( QColor, outline );
      QFETCH( int, penStyle );
      QFETCH( bool, selected );
      QFETCH( double, shift );
      SkrSingleSymbolRendererV2 r( new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( fill, Qt::SolidPattern, outline,
                                   static_cast<Qt::PenStyle>( penStyle ) ) ) );
      const QList<SkrFeature> features = polygons();
      SkrFeatureIds ids;
      if ( selected )
        for ( const SkrFeature &f : features )
          ids << f.id();
      int ink = 0;
      auto move = [shift]( QPainter & p ) { p.translate( shift, shift ); };
      const QImage direct = draw( Image, &r, features, false, ids, move );
      const QImage painted = draw( Pixmap, &r, features, false, ids, move );
      const double d = difference( direct, painted, &ink );
      QVERIFY( ink > 1000 );
      // Pixels along slanted outlines may step a row apart.
      QVERIFY2( d < 0.08, qPrintable( QString::number( d ) ) );
    }

    void markersLookTheSame_data()
    {
      QTest::addColumn<QString>( "shape" );
      QTest::addColumn<double>( "angle" );
      QTest::addColumn<bool>( "antialiased" );
      QTest::addColumn<bool>( "selected" );
      QTest::addColumn<double>( "shift" );
      QTest::newRow( "circle" ) << QStringLiteral( "circle" ) << 0.0 << false << false << 0.0;
      QTest::newRow( "circle antialiased" ) << QStringLiteral( "circle" ) << 0.0 << true << false << 0.0;
      QTest::newRow( "turned star antialiased" ) << QStringLiteral( "star" ) << 30.0 << true << false << 0.0;
      QTest::newRow( "square selected" ) << QStringLiteral( "square" ) << 0.0 << false << true << 0.0;
      QTest::newRow( "cross" ) << QStringLiteral( "cross" ) << 0.0 << false << false << 0.0;
      QTest::newRow( "painter moved" ) << QStringLiteral( "triangle" ) << 0.0 << false << false << 7.0;
    }

    void markersLookTheSame()
    {
      QFETCH( QString, shape );
      QFETCH( double, angle );
      QFETCH( bool, antialiased );
      QFETCH( bool, selected );
      QFETCH( double, shift );
      // A static setting, given here because the selected marker's pixel is compared with this
      // yellow further down.
      SkrSymbolV2RenderContext::setSelectionColor( QColor( 255, 255, 0 ) );
      SkrSingleSymbolRendererV2 r( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                   << new SkrSimpleMarkerSymbolLayerV2( shape, QColor( 220, 60, 40 ), QColor( 0, 0, 120 ), 3.0, angle ) ) );
      // Centres in the middle of pixels, or a twentieth of a pixel from it without
      // antialiasing; some on and beyond the edges.
      const double off = antialiased ? 0.25 : 0.275;
      // At 2 pixels per unit, an offset of 0.25 puts a centre half a pixel in, exactly mid-pixel,
      // and 0.275 puts it 0.55 pixels in.
      QList<SkrFeature> features;
      SkrFeatureId id = 0;
      for ( int row = -1; row < 8; ++row )
        for ( int col = -1; col < 11; ++col )
          features << feature( ++id, QStringLiteral( "POINT(%1 %2)" ).arg( col * 10 + off ).arg( row * 10 + 2 + off ) );
      SkrFeatureIds ids;
      // Ids count up along the columns, 12 to a row: rows -1 and 0 use 1 to 24, then in row 1
      // column -1 is 25, column 0 is 26 and column 1 is 27. A change of the loops above moves the
      // selected marker.
      if ( selected )
        ids << 27; // the one at 10, 12
      auto move = [shift]( QPainter & p ) { p.translate( shift, shift ); };
      const QImage direct = draw( Image, &r, features, antialiased, ids, move );
      const QImage stamped = draw( Pixmap, &r, features, antialiased, ids, move );
      const QImage shapes = draw( Shapes, &r, features, antialiased, ids, move );
      int ink = 0;
      // Markers painted as images must match to within 1 percent. For those drawn as shapes the
      // edges may fall differently, so 8 percent is let pass below.
      QVERIFY2( difference( direct, stamped, &ink ) < 0.01, qPrintable( QString::number( difference( direct, stamped ) ) ) );
      QVERIFY( ink > 1000 );
      QVERIFY2( difference( direct, shapes ) < 0.08, qPrintable( QString::number( difference( direct, shapes ) ) ) );
      if ( selected )
      {
        // The selected marker at map (10, 12) shows yellow, and its right-hand neighbour, 10 units
        // or 20 pixels on, keeps its own fill, so the selection did not spread.
        QCOMPARE( direct.pixelColor( 20 + shift, 126 + shift ), QColor( 255, 255, 0 ) );
        QCOMPARE( direct.pixelColor( 40 + shift, 126 + shift ), QColor( 220, 60, 40 ) );
      }
    }

    void tinyPolygonsAntialiasedAreDrawnAsWithout_data()
    {
      QTest::addColumn<double>( "size" );
      QTest::addColumn<bool>( "direct" );
      // Sizes are in map units of 2 pixels: 0.3 is 0.6 pixels, 0.9 is 1.8 and 1.5 is 3. The two
      // sizes below two pixels are expected to ignore antialiasing, the third to follow it.
      QTest::newRow( "under a pixel" ) << 0.3 << true;
      QTest::newRow( "under two pixels" ) << 0.9 << true;
      QTest::newRow( "three pixels" ) << 1.5 << false;
    }

    void tinyPolygonsAntialiasedAreDrawnAsWithout()
    {
      QFETCH( double, size );
      QFETCH( bool, direct );
      SkrSingleSymbolRendererV2 r( new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( QColor( 80, 140, 220 ), Qt::SolidPattern,
                                   QColor( Qt::black ) ) ) );
      // Pentagons (map units, 2 pixels each) at uneven places, some across the edges.
      QList<SkrFeature> features;
      SkrFeatureId id = 0;
      for ( int row = -1; row < 16; ++row )
        for ( int col = -1; col < 21; ++col )
        {
          // The drift per row and column gives the polygons different positions within their
          // pixels; at such sizes that decides which pixels are hit.
          const double x = col * 5 + 0.13 * row;
          const double y = row * 5 + 0.29 * col;
          features << feature( ++id, QStringLiteral( "POLYGON((%1 %2, %3 %2, %3 %4, %5 %6, %1 %4, %1 %2))" ).arg( x ).arg( y ).arg( x + size )
                               .arg( y + size * 0.6 ).arg( x + size / 2 ).arg( y + size ) );
        }
      const QImage image = draw( Image, &r, features, true );
      const QImage aliased = draw( Image, &r, features, false );
      const QImage smooth = draw( Pixmap, &r, features, true );
      int ink = 0;
      // Called for the ink count alone; the share is dropped, because tiny polygons in the image
      // may differ much from the smooth picture.
      difference( image, smooth, &ink );
      QVERIFY( ink > 300 );
      if ( direct )
      {
        // Exact: for polygons this small the antialiasing hint must make no difference to the
        // image.
        QCOMPARE( image, aliased );
        // Close to what the painter makes of them, in tone if not pixel by pixel.
        const QImage paintedAliased = draw( Pixmap, &r, features, false );
        // Tiny shapes cover so few pixels that a single one off weighs much, hence the wide limit
        // of a quarter.
        QVERIFY2( difference( image, paintedAliased ) < 0.25, qPrintable( QString::number( difference( image, paintedAliased ) ) ) );
      }
      else
        QCOMPARE( image, smooth );
    }

    void stateChangesBetweenMarkersAreFollowed_data()
    {
      QTest::addColumn<int>( "change" );
      QTest::newRow( "moved" ) << 0;
      QTest::newRow( "clipped" ) << 1;
      QTest::newRow( "half opaque" ) << 2;
      QTest::newRow( "antialiased" ) << 3;
      QTest::newRow( "other composition" ) << 4;
      QTest::newRow( "symbol changed" ) << 5;
    }

    void stateChangesBetweenMarkersAreFollowed()
    {
      // Markers drawn straight into the image keep what the first point worked out; a change
      // of the painter or the symbol half way must show as it does through the painter.
      QFETCH( int, change );
      // The pointer is kept after the layer is given to the symbol, as halfWay changes the very
      // layer that is being drawn with.
      SkrSimpleMarkerSymbolLayerV2 *layer = new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "circle" ), QColor( 220, 60, 40 ), QColor( 0, 0, 120 ), 3.0 );
      SkrSingleSymbolRendererV2 r( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << layer ) );
      QList<SkrFeature> features;
      // Ten markers to a line, so index 20 begins the third of four lines: half the markers come
      // before the change and half after.
      for ( int i = 0; i < 40; ++i )
        features << feature( i + 1, QStringLiteral( "POINT(%1 %2)" ).arg( 5 + ( i % 10 ) * 9.7 ).arg( 8 + ( i / 10 ) * 17.3 ) );
      auto halfWay = [change, layer]( QPainter & p, int i )
      {
        // The layer outlives a draw, so the second one would begin with the size and colour the
        // first one ended with; both are put back at the start. The painter is new in each draw
        // and needs no such reset.
        if ( i == 0 )
        {
          layer->setSize( 3.0 );
          layer->setColor( QColor( 220, 60, 40 ) );
        }
        if ( i != 20 )
          return;
        switch ( change )
        {
          case 0: p.translate( 3, 2 ); break;
          case 1: p.setClipRect( QRect( 0, 0, 120, 150 ) ); break;
          case 2: p.setOpacity( 0.5 ); break;
          case 3: p.setRenderHint( QPainter::Antialiasing, true ); break;
          case 4: p.setCompositionMode( QPainter::CompositionMode_Multiply ); break;
          default:
            layer->setSize( 5.0 );
            layer->setColor( QColor( 0, 150, 0 ) );
            break;
        }
      };
      const QImage direct = draw( Image, &r, features, false, SkrFeatureIds(), nullptr, halfWay );
      const QImage painted = draw( Pixmap, &r, features, false, SkrFeatureIds(), nullptr, halfWay );
      int ink = 0;
      QVERIFY2( difference( direct, painted, &ink ) < 0.01, qPrintable( QString::number( difference( direct, painted ) ) ) );
      QVERIFY( ink > 500 );
    }

    void drawnThroughThePainterWhereDirectDrawingWouldDiffer_data()
    {
      QTest::addColumn<int>( "situation" );
      QTest::newRow( "clipped" ) << 0;
      QTest::newRow( "half opaque" ) << 1;
      QTest::newRow( "scaled" ) << 2;
      QTest::newRow( "other composition" ) << 3;
    }

    void drawnThroughThePainterWhereDirectDrawingWouldDiffer()
    {
      QFETCH( int, situation );
      SkrSingleSymbolRendererV2 fills( new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( QColor( 80, 140, 220 ) ) ) );
      SkrSingleSymbolRendererV2 markers( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "square" ) ) ) );
      auto setup = [situation]( QPainter & p )
      {
        if ( situation == 0 )
          p.setClipRect( QRect( 0, 0, 100, 150 ) );
        else if ( situation == 1 )
          p.setOpacity( 0.5 );
        else if ( situation == 2 )
          p.scale( 0.5, 0.5 );
        else
          p.setCompositionMode( QPainter::CompositionMode_Multiply );
      };
      QList<SkrFeature> points;
      for ( int i = 0; i < 20; ++i )
        points << feature( i + 1, QStringLiteral( "POINT(%1 %2)" ).arg( 5 * i + 2 ).arg( 40 ) );
      // The casts give the braced list a single element type, without which the loop could not
      // deduce it.
      for ( SkrFeatureRendererV2 *r : { static_cast<SkrFeatureRendererV2 *>( &fills ), static_cast<SkrFeatureRendererV2 *>( &markers ) } )
      {
        const QList<SkrFeature> features = r == &fills ? polygons() : points;
        const QImage direct = draw( Image, r, features, false, SkrFeatureIds(), setup );
        const QImage painted = draw( Pixmap, r, features, false, SkrFeatureIds(), setup );
        // No tolerance here: in these situations the image must be drawn through the painter as
        // well, which leaves no room for rounding differences.
        QCOMPARE( direct, painted );
      }
    }
};

SKERRY_TEST_MAIN( TestSkrDirectDrawing )
#include "testskrdirectdrawing.moc"
