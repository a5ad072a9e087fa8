// The labelling engine on real layers: placement without overlaps, obstacles, curved text on
// its line, search methods, priorities, data-defined positions, stopped renders, copies of
// the engine, settings in the project and in styles, and classic labels.

#include "skrtestutils.h"

#include "skrapplication.h"
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlabel.h"
#include "skrlabelattributes.h"
#include "skrlabelcandidate.h"
#include "skrlabelgeometry.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrpallabeling.h"
#include "skrpallayersettings.h"
#include "skrproject.h"
#include "skrrendercontext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <ogr_api.h>

#include <cmath>
#include <memory>

namespace
{
  // The image is 4:3, so an extent in that proportion is shown as it stands: 8 x 6 map units come
  // out at 0.01 units per pixel.
  const int MAP_WIDTH = 800;
  const int MAP_HEIGHT = 600;

  //! The box a hair smaller, so that boxes that only touch do not count as overlapping.
  SkrLabelCandidate::Box shrunk( const SkrLabelCandidate::Box &b )
  {
    // The margin is a millionth of the shorter side. The origin moves by it along both of the
    // box's own axes, (cosA, sinA) and (-sinA, cosA), and both sides lose it twice, so the centre
    // stays put at any angle. A 10 x 2 box at angle 0 moves by 0.000002 in x and y and becomes
    // 9.999996 x 1.999996.
    const double e = std::min( b.w, b.h ) * 1e-6;
    return SkrLabelCandidate::Box( b.x + e * ( b.cosA - b.sinA ), b.y + e * ( b.sinA + b.cosA ), b.w - 2 * e, b.h - 2 * e, b.angle );
  }

  //! The boxes of a placed label: its characters for text along a line, else its corners' box.
  QVector<SkrLabelCandidate::Box> boxes( const SkrLabelPosition &label, const SkrLabelCandidate &shape )
  {
    // Curved text is judged character by character, because one box around a bent label would also
    // cover the empty space inside the bend.
    QVector<SkrLabelCandidate::Box> list;
    if ( shape.isCurved() )
    {
      for ( const SkrLabelCandidate::Glyph &g : shape.glyphs )
        list << shrunk( g.box );
    }
    else
      list << shrunk( SkrLabelCandidate::Box( label.cornerPoints.at( 0 ).x(), label.cornerPoints.at( 0 ).y(), label.width, label.height, label.rotation ) );
    return list;
  }

  // Counts the pairs of labels that collide. Both lists are read with the same index, so shapes
  // must hold the shape of each label in the same order.
  int overlappingPairs( const QList<SkrLabelPosition> &labels, const QVector<SkrLabelCandidate> &shapes )
  {
    int pairs = 0;
    for ( int i = 0; i < labels.size(); ++i )
    {
      const QVector<SkrLabelCandidate::Box> a = boxes( labels.at( i ), shapes.at( i ) );
      // Starting after i takes each pair once and never compares a label with itself.
      for ( int j = i + 1; j < labels.size(); ++j )
      {
        // Labels whose bounding rectangles do not meet are skipped before the boxes are built and
        // tested one against another.
        if ( !labels.at( i ).labelRect.intersects( labels.at( j ).labelRect ) )
          continue;
        const QVector<SkrLabelCandidate::Box> b = boxes( labels.at( j ), shapes.at( j ) );
        bool overlap = false;
        for ( const SkrLabelCandidate::Box &ba : a )
        {
          for ( const SkrLabelCandidate::Box &bb : b )
            overlap = overlap || ba.intersects( bb );
        }
        // The bool adds 0 or 1, so two curved labels that meet at several characters still count
        // as one pair.
        pairs += overlap;
      }
    }
    return pairs;
  }

  //! The extent a map of MAP_WIDTH x MAP_HEIGHT shows for \a wanted: grown to the image's proportions.
  SkrRectangle shownExtent( const SkrRectangle &wanted )
  {
    // The larger of the two scales wins, so the wanted extent fits in both directions and the
    // other side grows around the same centre. For 4700000 x 4100000 the scales are 5875 and about
    // 6833; the second is used, and the width shown becomes about 5466667.
    const double mupp = std::max( wanted.width() / MAP_WIDTH, wanted.height() / MAP_HEIGHT );
    const SkrPoint c = wanted.center();
    return SkrRectangle( c.x() - mupp * MAP_WIDTH / 2, c.y() - mupp * MAP_HEIGHT / 2, c.x() + mupp * MAP_WIDTH / 2, c.y() + mupp * MAP_HEIGHT / 2 );
  }
}

// Qt Test runs the private slots one by one, and a slot ending in _data feeds rows to the one of
// the same name. Most tests follow one path: write settings onto a layer, register it, render
// through a copy of an engine, then ask the original engine for the labels. The layer registry and
// the project are shared by the whole process, so tests must not leave layers or project state
// behind for the next one.
class TestSkrPalLabeling : public QObject
{
    Q_OBJECT

  private:
    // Files stay here until the test object goes, so tests that write their own data need file
    // names that differ from one another.
    QTemporaryDir mDir;

    // Opens a layer on a copy of the test data in the temporary directory. It does not check that
    // the layer is valid, and the caller has to take charge of the result: either add it to the
    // registry, which cleanup() empties, or hold it in a unique_ptr.
    SkrVectorLayer *openLayer( const QString &file, const QString &name )
    {
      const QString path = SkrTestUtils::copyTestData( file, mDir.path() );
      SkrVectorLayer *layer = new SkrVectorLayer( path, name, QStringLiteral( "ogr" ), false );
      return layer;
    }

    // The settings the tests start from. The field is taken as a plain field name unless the
    // caller also sets fieldIsExpression. Font size and buffer are fixed because the expected
    // label counts depend on how large the text is.
    static SkrPalLayerSettings settings( const QString &field, int placement )
    {
      SkrPalLayerSettings s;
      s.labelingEnabled = true;
      s.fieldName = field;
      s.placement = placement;
      s.labelTextFont.setPointSizeF( 9 );
      s.bufferSize = 0.5;
      return s;
    }

    //! Renders \a layers (bottom first) with \a engine into a map image of \a extent.
    static QImage render( SkrPalLabeling *engine, const QList<SkrMapLayer *> &layers, const SkrRectangle &extent,
                          const SkrCoordinateReferenceSystem &destination = SkrCoordinateReferenceSystem() )
    {
      // A new renderer for each call, so only the engine and the layers carry anything from one
      // render to the next.
      SkrMapRenderer renderer;
      // Without a valid destination the layers' own coordinates are the map's, which lets tests
      // compare label positions with raw feature geometry.
      if ( destination.isValid() )
      {
        renderer.setDestinationCrs( destination );
        renderer.setProjectionsEnabled( true );
      }
      renderer.setOutputSize( QSizeF( MAP_WIDTH, MAP_HEIGHT ), 96 );
      QStringList ids;
      // Prepending turns the order round: layers low, high become the ids high, low, because the
      // renderer's list starts with the top layer.
      for ( SkrMapLayer *l : layers )
        ids.prepend( l->id() );
      renderer.setLayerSet( ids );
      renderer.setExtent( extent );
      // the renderer takes the engine; a copy renders and shares its labels with ours
      renderer.setLabelingEngine( engine->clone() );
      QImage image( MAP_WIDTH, MAP_HEIGHT, QImage::Format_ARGB32_Premultiplied );
      // A new QImage holds undefined pixels. The white fill also gives every render the same
      // background, which the tests that compare images rely on.
      image.fill( Qt::white );
      QPainter p( &image );
      renderer.render( &p );
      // Painting has to end before the image is handed to the caller.
      p.end();
      return image;
    }

  private slots:
    void initTestCase()
    {
      // When this slot fails, Qt Test runs none of the tests, which is right here since they all
      // need the directory for their data.
      QVERIFY( mDir.isValid() );
      // Has to come before the first layer is opened, as the layers are created through the ogr
      // provider.
      SkrApplication::initSkerry();
    }

    // Runs after each test and each data row, even when a check failed and returned early. That is
    // why emptying the registry belongs here and not at the end of the tests.
    void cleanup()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
    }

    //! Labels of real layers never overlap unless every label is shown.
    void noOverlapOnRealLayers_data()
    {
      QTest::addColumn<QString>( "file" );
      QTest::addColumn<QString>( "field" );
      QTest::addColumn<int>( "placement" );
      QTest::addColumn<int>( "search" );
      // A map with no labels has no overlaps either. The minimum stops a row from passing just
      // because nothing was placed.
      QTest::addColumn<int>( "minimumLabels" );

      // The first five rows differ only in the search method, so a failure in one of them alone
      // points to that method and not to the data or the placement.
      QTest::newRow( "cities around, chain" ) << "naturalearth_cities.shp" << "name" << 0 << int( SkrPalLabeling::Chain ) << 50;
      QTest::newRow( "cities around, falp" ) << "naturalearth_cities.shp" << "name" << 0 << int( SkrPalLabeling::Falp ) << 50;
      QTest::newRow( "cities around, popmusic tabu" ) << "naturalearth_cities.shp" << "name" << 0 << int( SkrPalLabeling::Popmusic_Tabu ) << 50;
      QTest::newRow( "cities around, popmusic chain" ) << "naturalearth_cities.shp" << "name" << 0 << int( SkrPalLabeling::Popmusic_Chain ) << 50;
      QTest::newRow( "cities around, popmusic tabu chain" ) << "naturalearth_cities.shp" << "name" << 0 << int( SkrPalLabeling::Popmusic_Tabu_Chain ) << 50;
      // The placement column holds the raw setting: 0 around, 1 over, 2 parallel to the line or
      // outline, 3 curved, 4 horizontal, 5 free.
      QTest::newRow( "cities over" ) << "naturalearth_cities.shp" << "name" << 1 << int( SkrPalLabeling::Chain ) << 10;
      QTest::newRow( "countries over" ) << "naturalearth_lowres.shp" << "name" << 1 << int( SkrPalLabeling::Chain ) << 40;
      QTest::newRow( "countries around" ) << "naturalearth_lowres.shp" << "name" << 0 << int( SkrPalLabeling::Chain ) << 40;
      QTest::newRow( "countries horizontal inside" ) << "naturalearth_lowres.shp" << "name" << 4 << int( SkrPalLabeling::Chain ) << 4;
      QTest::newRow( "countries free inside" ) << "naturalearth_lowres.shp" << "name" << 5 << int( SkrPalLabeling::Chain ) << 4;
      QTest::newRow( "countries along the outline" ) << "naturalearth_lowres.shp" << "name" << 2 << int( SkrPalLabeling::Chain ) << 30;
      // The feature id in the expression gives each track a text of its own.
      QTest::newRow( "storms parallel" ) << "storms_xyz.shp" << "'Storm ' || $id" << 2 << int( SkrPalLabeling::Chain ) << 10;
      QTest::newRow( "storms curved" ) << "storms_xyz.shp" << "'Storm ' || $id" << 3 << int( SkrPalLabeling::Chain ) << 10;
      QTest::newRow( "storms horizontal" ) << "storms_xyz.shp" << "'Storm ' || $id" << 4 << int( SkrPalLabeling::Chain ) << 10;
    }

    void noOverlapOnRealLayers()
    {
      QFETCH( QString, file );
      QFETCH( QString, field );
      QFETCH( int, placement );
      QFETCH( int, search );
      QFETCH( int, minimumLabels );

      SkrVectorLayer *layer = openLayer( file, QStringLiteral( "layer" ) );
      QVERIFY( layer->isValid() );
      SkrPalLayerSettings s = settings( field, placement );
      // the storm tracks have no attributes: their labels come from an expression
      s.fieldIsExpression = layer->fieldNameIndex( field ) < 0;
      // Allows the text above, below and on the line. The flags are set for every row, including
      // those that label points.
      s.lineFlags = SkrPalLayerSettings::LineAbove | SkrPalLayerSettings::LineBelow | SkrPalLayerSettings::LineOn;
      // The engine is never handed the settings object. They reach it through the layer, so they
      // must be written before the render, and a later change to s has no effect until it is
      // written again.
      s.writeToLayer( layer );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );

      SkrPalLabeling engine;
      engine.setSearchMethod( static_cast<SkrPalLabeling::Search>( search ) );
      render( &engine, { layer }, layer->extent() );
      // The copy did the rendering, but it shares its labels with this engine, so the result can
      // be read here. The list is kept by value for the comparison with the second render below.
      const QList<SkrLabelPosition> labels = engine.lastLabels();
      QVERIFY2( labels.size() >= minimumLabels, qPrintable( QStringLiteral( "%1 labels" ).arg( labels.size() ) ) );
      QCOMPARE( overlappingPairs( labels, engine.lastLabelShapes() ), 0 );
      for ( const SkrLabelPosition &label : labels )
      {
        QCOMPARE( label.cornerPoints.size(), 4 );
        QCOMPARE( label.layerID, layer->id() );
        QVERIFY( label.featureId >= 0 );
      }

      // all labels shown: every feature that has a place gets its label, overlaps and all
      engine.setShowingAllLabels( true );
      // The same engine renders again, so from here lastLabels() gives the new result while labels
      // still holds the first one.
      render( &engine, { layer }, layer->extent() );
      QVERIFY( engine.lastLabels().size() >= labels.size() );
    }

    void showAllLabelsDrawsTheCollidingOnes()
    {
      // many points on top of one another: only a few fit
      const QString path = mDir.path() + QStringLiteral( "/crowd.gpkg" );
      QStringList wkts;
      QList<QVariantList> values;
      // A grid of 6 columns and 10 rows, 0.01 degrees apart: i = 59 gives column 5 and row 9, so
      // POINT(10.05 10.09). In the extent used below a pixel is 2 / 600 degrees, so neighbours are
      // 3 pixels apart and the whole crowd is about 15 x 27 pixels, far too small for 60 labels.
      for ( int i = 0; i < 60; ++i )
      {
        wkts << QStringLiteral( "POINT(%1 %2)" ).arg( 10 + ( i % 6 ) * 0.01 ).arg( 10 + ( i / 6 ) * 0.01 );
        values << ( QVariantList() << QStringLiteral( "crowded label %1" ).arg( i ) );
      }
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "crowd" ), wkbPoint, 4326,
                                           { { QStringLiteral( "name" ), OFTString } }, wkts, values, &error ), qPrintable( error ) );
      SkrVectorLayer *layer = new SkrVectorLayer( path, QStringLiteral( "crowd" ), QStringLiteral( "ogr" ), false );
      settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceAround ).writeToLayer( layer );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );

      SkrPalLabeling engine;
      const SkrRectangle extent( 9, 9, 11, 11 );
      render( &engine, { layer }, extent );
      const int placed = engine.lastLabels().size();
      // Both ends matter: 0 would mean that labelling failed, and 60 that the crowd did not
      // collide, which would make the rest of the test pointless.
      QVERIFY( placed > 0 && placed < 60 );
      QCOMPARE( overlappingPairs( engine.lastLabels(), engine.lastLabelShapes() ), 0 );
      // Counts the features offered to the engine and not the labels placed, so it is 60 although
      // fewer labels were drawn.
      QCOMPARE( engine.lastFeatureCount(), 60 );

      engine.setShowingAllLabels( true );
      render( &engine, { layer }, extent );
      QCOMPARE( engine.lastLabels().size(), 60 );
      // Real overlaps must appear now. This also shows that overlappingPairs() can find them,
      // which gives weight to the tests that expect 0.
      QVERIFY( overlappingPairs( engine.lastLabels(), engine.lastLabelShapes() ) > 0 );
    }

    void obstaclesAreKeptClear()
    {
      // points of an obstacle layer: no label covers one (the labels' own points excluded)
      SkrVectorLayer *cities = openLayer( QStringLiteral( "naturalearth_cities.shp" ), QStringLiteral( "cities" ) );
      SkrPalLayerSettings s = settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceAround );
      s.isObstacle = true;
      s.writeToLayer( cities );
      SkrMapLayerRegistry::instance()->addMapLayer( cities );

      SkrPalLabeling engine;
      // 42 x 27 degrees is wider than 4:3, so the map shows it at 0.0525 degrees per pixel and
      // adds some latitude above and below.
      const SkrRectangle europe( -12, 35, 30, 62 );
      render( &engine, { cities }, europe );
      const QVector<SkrLabelCandidate> shapes = engine.lastLabelShapes();
      const QList<SkrLabelPosition> labels = engine.lastLabels();
      QVERIFY( labels.size() > 5 );

      // Keyed by feature id, so that a label can be matched with its own point and skip it.
      QMap<SkrFeatureId, QPointF> points;
      cities->select( SkrAttributeList(), SkrRectangle(), true, false );
      SkrFeature f;
      while ( cities->nextFeature( f ) )
        points.insert( f.id(), f.geometry()->asPoint().toQPointF() );
      int covered = 0;
      for ( int i = 0; i < labels.size(); ++i )
      {
        for ( auto it = points.constBegin(); it != points.constEnd(); ++it )
        {
          // The layer is drawn without reprojection, so the stored points and the label shapes are
          // in the same units. The shape at index i belongs to the label at index i.
          if ( it.key() != labels.at( i ).featureId && shapes.at( i ).contains( it.value() ) )
            ++covered;
        }
      }
      QCOMPARE( covered, 0 );
    }

    void curvedLabelsFollowTheirLine()
    {
      SkrVectorLayer *storms = openLayer( QStringLiteral( "storms_xyz.shp" ), QStringLiteral( "storms" ) );
      QVERIFY( storms->isValid() );
      SkrPalLayerSettings s = settings( QStringLiteral( "'Storm ' || $id" ), SkrPalLayerSettings::PlaceCurved );
      s.fieldIsExpression = true;
      // Only text centred on the line is allowed. Text above or below it would sit beside the line
      // and break the distance check further down.
      s.lineFlags = SkrPalLayerSettings::LineOn;
      s.writeToLayer( storms );
      SkrMapLayerRegistry::instance()->addMapLayer( storms );

      SkrPalLabeling engine;
      render( &engine, { storms }, storms->extent() );
      const QList<SkrLabelPosition> labels = engine.lastLabels();
      const QVector<SkrLabelCandidate> shapes = engine.lastLabelShapes();
      QVERIFY( !labels.isEmpty() );

      int glyphs = 0;
      for ( int i = 0; i < labels.size(); ++i )
      {
        SkrFeature f;
        QVERIFY( storms->featureAtId( labels.at( i ).featureId, f, true, false ) );
        // The feature's geometry is fetched again and split into parts, to measure against the
        // real line instead of anything the engine reports about it.
        QVector<SkrLabelGeometry::Part> parts;
        QVERIFY( SkrLabelGeometry::parts( *f.geometry(), nullptr, parts ) );
        QVERIFY( shapes.at( i ).isCurved() );
        // most of the text reads upright
        double upright = 0, total = 0;
        // Each character counts by its width. One turned by less than 90 degrees reads upright:
        // cos(60°) is 0.5 and counts, cos(120°) is -0.5 and does not. Only half the width has to
        // pass, because a line that loops can turn some characters over.
        for ( const SkrLabelCandidate::Glyph &g : shapes.at( i ).glyphs )
        {
          total += g.box.w;
          upright += std::cos( g.box.angle ) >= 0 ? g.box.w : 0;
        }
        QVERIFY( upright >= total / 2 );
        for ( const SkrLabelCandidate::Glyph &g : shapes.at( i ).glyphs )
        {
          // the middle of each character sits on the line ("on line": centred on it)
          const QPointF centre = ( g.box.corner( 0 ) + g.box.corner( 2 ) ) / 2;
          // The label may lie on any part of the track, so the smallest distance over all segments
          // of all parts counts. If no part has two points, this stays at the maximum and the
          // check below fails.
          double nearest = std::numeric_limits<double>::max();
          for ( const SkrLabelGeometry::Part &part : parts )
          {
            const QPolygonF &line = part.rings.first();
            for ( int k = 1; k < line.size(); ++k )
            {
              SkrPoint closest;
              nearest = std::min( nearest, std::sqrt( SkrPoint( centre ).sqrDistToSegment( line.at( k - 1 ).x(), line.at( k - 1 ).y(),
                                  line.at( k ).x(), line.at( k ).y(), closest ) ) );
            }
          }
          // The limit grows with the text: a character 2 map units high may be up to 1.5 off. Some
          // slack is needed since a character is straight where the line bends.
          QVERIFY2( nearest <= g.box.h * 0.75, qPrintable( QStringLiteral( "character '%1' %2 map units off its line (height %3)" )
                    .arg( g.text ).arg( nearest ).arg( g.box.h ) ) );
          ++glyphs;
        }
      }
      // Guards against labels with no characters, for which the checks inside the loop would never
      // run.
      QVERIFY( glyphs > 0 );
    }

    void higherPriorityWinsTheSamePlace()
    {
      // two layers with a label each at the same point; only one fits
      const QString path = mDir.path() + QStringLiteral( "/same.gpkg" );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "same" ), wkbPoint, 4326,
                                           { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(5 5)" ) },
                                           { { QStringLiteral( "a fairly long label text" ) } }, &error ), qPrintable( error ) );
      // Both layers open the same file, so the text and the point are identical and only the
      // priority can decide.
      SkrVectorLayer *low = new SkrVectorLayer( path, QStringLiteral( "low" ), QStringLiteral( "ogr" ), false );
      SkrVectorLayer *high = new SkrVectorLayer( path, QStringLiteral( "high" ), QStringLiteral( "ogr" ), false );
      SkrPalLayerSettings s = settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceOver );
      // One settings object serves both layers. Each writeToLayer() stores the priority held at
      // that moment, so the change to 9 does not reach the low layer.
      s.priority = 1;
      s.writeToLayer( low );
      s.priority = 9;
      s.writeToLayer( high );
      SkrMapLayerRegistry::instance()->addMapLayers( { low, high } );

      // Both drawing orders are tried, each with a new engine, so that the winner cannot come from
      // being on top or being registered first.
      for ( const QList<SkrMapLayer *> &order : { QList<SkrMapLayer *>() << low << high, QList<SkrMapLayer *>() << high << low } )
      {
        SkrPalLabeling engine;
        engine.setSearchMethod( SkrPalLabeling::Falp );
        render( &engine, order, SkrRectangle( 4, 4, 6, 6 ) );
        const QList<SkrLabelPosition> labels = engine.lastLabels();
        // The count is checked first: it shows that the two labels did compete, and first() needs
        // a list that is not empty.
        QCOMPARE( labels.size(), 1 );
        QCOMPARE( labels.first().layerID, high->id() );
      }
    }

    void dataDefinedPositionPlacesTheAnchor_data()
    {
      QTest::addColumn<QString>( "hali" );
      QTest::addColumn<QString>( "vali" );
      // In degrees, as stored in the attribute; the placed label reports radians.
      QTest::addColumn<double>( "rotation" );
      QTest::newRow( "left bottom" ) << "Left" << "Bottom" << 0.0;
      QTest::newRow( "center half, turned" ) << "Center" << "Half" << 90.0;
      QTest::newRow( "right top, turned" ) << "Right" << "Top" << 30.0;
      QTest::newRow( "cap as top" ) << "Right" << "Cap" << 0.0;
    }

    void dataDefinedPositionPlacesTheAnchor()
    {
      QFETCH( QString, hali );
      QFETCH( QString, vali );
      QFETCH( double, rotation );
      // The alignments are part of the name so that each row writes its own file. The rotation is
      // not, so a new row with a pair of alignments already used would get the same path.
      const QString path = mDir.path() + QStringLiteral( "/dd_%1_%2.gpkg" ).arg( hali, vali );
      QString error;
      // The feature lies at (1, 1) but its attributes ask for (3, 4). Ordinary placement around
      // the point could not satisfy the checks by chance.
      QVERIFY2( SkrTestUtils::writeVector( path, QStringLiteral( "GPKG" ), QStringLiteral( "dd" ), wkbPoint, 4326,
      { { QStringLiteral( "name" ), OFTString }, { QStringLiteral( "x" ), OFTReal }, { QStringLiteral( "y" ), OFTReal },
        { QStringLiteral( "hali" ), OFTString }, { QStringLiteral( "vali" ), OFTString }, { QStringLiteral( "rot" ), OFTReal } },
      { QStringLiteral( "POINT(1 1)" ) }, { { QStringLiteral( "Anchored" ), 3.0, 4.0, hali, vali, rotation } }, &error ), qPrintable( error ) );
      SkrVectorLayer *layer = new SkrVectorLayer( path, QStringLiteral( "dd" ), QStringLiteral( "ogr" ), false );
      SkrPalLayerSettings s = settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceAround );
      // A data-defined property is tied to a field index. The indexes are looked up by name
      // because the opened layer need not number its fields in the order they were written.
      s.setDataDefinedProperty( SkrPalLayerSettings::PropPositionX, layer->fieldNameIndex( QStringLiteral( "x" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropPositionY, layer->fieldNameIndex( QStringLiteral( "y" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropHorizontalAlignment, layer->fieldNameIndex( QStringLiteral( "hali" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropVerticalAlignment, layer->fieldNameIndex( QStringLiteral( "vali" ) ) );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropRotation, layer->fieldNameIndex( QStringLiteral( "rot" ) ) );
      s.writeToLayer( layer );
      SkrMapLayerRegistry::instance()->addMapLayer( layer );

      SkrPalLabeling engine;
      render( &engine, { layer }, SkrRectangle( 0, 0, 8, 6 ) );
      const QList<SkrLabelPosition> labels = engine.lastLabels();
      QCOMPARE( labels.size(), 1 );
      const SkrLabelPosition &label = labels.first();
      // Degrees against radians: 30 in the attribute has to come back as about 0.5236.
      QVERIFY( std::fabs( label.rotation - rotation * M_PI / 180 ) < 1e-9 );

      // the anchor as the label tools compute it lands on the stored position
      SkrPalLayerSettings &lyr = engine.layer( layer->id() );
      QFont font = lyr.labelTextFont;
      const QFontMetricsF metrics( font );
      double sizeX = 0, sizeY = 0;
      lyr.calculateLabelSize( &metrics, QStringLiteral( "Anchored" ), sizeX, sizeY );
      // The size from font metrics and the size of the placed label may differ slightly, so 5 % is
      // allowed.
      QVERIFY( std::fabs( sizeX - label.width ) < label.width * 0.05 );
      double dx = 0, dy = 0;
      // The descent is passed as a share of the font height. A ratio has no unit, so metrics in
      // font units can go together with a width and height in map units.
      SkrPalLayerSettings::anchorOffset( hali, vali, label.width, label.height, metrics.descent() / metrics.height(), dx, dy );
      const double a = label.rotation;
      // Turns the offset from the label's own axes into map axes and adds it to corner 0. With dx
      // = 2, dy = 1 and 90 degrees the anchor is 1 to the left of that corner and 2 above it.
      const double ax = label.cornerPoints.at( 0 ).x() + dx * std::cos( a ) - dy * std::sin( a );
      const double ay = label.cornerPoints.at( 0 ).y() + dx * std::sin( a ) + dy * std::cos( a );
      QVERIFY2( std::fabs( ax - 3 ) < 1e-6 && std::fabs( ay - 4 ) < 1e-6, qPrintable( QStringLiteral( "anchor %1 %2" ).arg( ax ).arg( ay ) ) );
      // and the label answers a click on it
      const QPointF middle = ( QPointF( label.cornerPoints.at( 0 ).x(), label.cornerPoints.at( 0 ).y() ) +
                               QPointF( label.cornerPoints.at( 2 ).x(), label.cornerPoints.at( 2 ).y() ) ) / 2;
      // The midpoint of opposite corners lies inside the label however it is turned, so the click
      // must hit. The second click is near the map's lower right corner, away from the label.
      QCOMPARE( engine.labelsAtPosition( SkrPoint( middle ) ).size(), 1 );
      QVERIFY( engine.labelsAtPosition( SkrPoint( 7.9, 0.1 ) ).isEmpty() );
    }

    void expressionsAndFormattedNumbersMakeTheText()
    {
      SkrVectorLayer *countries = openLayer( QStringLiteral( "naturalearth_lowres.shp" ), QStringLiteral( "countries" ) );
      SkrMapLayerRegistry::instance()->addMapLayer( countries );
      const SkrRectangle extent( -10, 35, 30, 60 );

      // Writes the settings onto the shared layer, renders with a new engine and returns the
      // number of labels and the widest width. All labels are shown, so collisions do not affect
      // the count. With no labels the width is 0.
      auto widestLabel = [&]( const SkrPalLayerSettings & s )
      {
        s.writeToLayer( countries );
        SkrPalLabeling engine;
        engine.setShowingAllLabels( true );
        render( &engine, { countries }, extent );
        double widest = 0;
        for ( const SkrLabelPosition &l : engine.lastLabels() )
          widest = std::max( widest, l.width );
        return qMakePair( engine.lastLabels().size(), widest );
      };
      SkrPalLayerSettings plain = settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceOver );
      const auto names = widestLabel( plain );
      QVERIFY( names.first > 0 );

      SkrPalLayerSettings expression = plain;
      expression.fieldIsExpression = true;
      expression.fieldName = QStringLiteral( "name || ' - ' || name" );
      const auto doubled = widestLabel( expression );
      // longer texts: a few no longer fit into the map
      QVERIFY( doubled.first > 0 && doubled.first <= names.first );
      // The name twice plus the separator is more than twice as wide as the name. The factor 1.8
      // leaves room for the widest name dropping out because its doubled text no longer fits.
      QVERIFY( doubled.second > names.second * 1.8 );

      // an expression that does not parse labels nothing
      expression.fieldName = QStringLiteral( "name ||" );
      QCOMPARE( widestLabel( expression ).first, 0 );

      // numbers with many decimals, and with none
      SkrPalLayerSettings numbers = settings( QStringLiteral( "pop_est" ), SkrPalLayerSettings::PlaceOver );
      numbers.formattedNumbers = true;
      numbers.decimalPlaces = 6;
      // Six decimals make each number longer, so the widest label grows, while the count may only
      // fall as wide texts stop fitting.
      const auto six = widestLabel( numbers );
      numbers.decimalPlaces = 0;
      const auto none = widestLabel( numbers );
      QVERIFY( six.first > 0 && six.first <= none.first );
      QVERIFY( six.second > none.second );
    }

    void reprojectedLayersAreLabelledInTheMapsCrs()
    {
      SkrVectorLayer *cities = openLayer( QStringLiteral( "naturalearth_cities.shp" ), QStringLiteral( "cities" ) );
      settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceAround ).writeToLayer( cities );
      SkrMapLayerRegistry::instance()->addMapLayer( cities );
      const SkrCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3857" ) );
      QVERIFY( mercator.isValid() );
      // Europe in web mercator metres
      const SkrRectangle extent( -1400000, 4200000, 3300000, 8300000 );
      SkrPalLabeling engine;
      // Passing a valid destination makes render() switch projections on; the other tests leave
      // them as they are.
      render( &engine, { cities }, extent, mercator );
      const QList<SkrLabelPosition> labels = engine.lastLabels();
      QVERIFY( labels.size() > 5 );
      for ( const SkrLabelPosition &l : labels )
      {
        // Compared with the extent really shown, not the wanted one: the map is wider than asked
        // for, and a label in the added strip is still correct.
        QVERIFY2( shownExtent( extent ).contains( l.labelRect ), qPrintable( l.labelRect.toString() ) );
        // a label is a few kilometres tall at this scale, not a few degrees
        QVERIFY( l.height > 1000 && l.height < 200000 );
      }
    }

    void stoppedRenderDrawsNoLabels()
    {
      SkrVectorLayer *cities = openLayer( QStringLiteral( "naturalearth_cities.shp" ), QStringLiteral( "cities" ) );
      settings( QStringLiteral( "name" ), SkrPalLayerSettings::PlaceAround ).writeToLayer( cities );
      SkrMapLayerRegistry::instance()->addMapLayer( cities );
      SkrPalLabeling engine;
      render( &engine, { cities }, cities->extent() );
      const int before = engine.lastLabels().size();
      QVERIFY( before > 0 );

      // a pass run by hand that is stopped before the labels: they are neither drawn nor replaced
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSizeF( MAP_WIDTH, MAP_HEIGHT ), 96 );
      renderer.setLayerSet( { cities->id() } );
      // A much smaller area than in the first render, so labels replaced by this pass would most
      // likely show up as a different count at the end.
      renderer.setExtent( SkrRectangle( -10, 40, 10, 50 ) );
      // This copy is not given to a renderer, so the test owns it. It shares its labels with
      // engine, which is how the last check can see whether they were replaced.
      std::unique_ptr<SkrLabelingEngineInterface> copy( engine.clone() );
      QImage image( MAP_WIDTH, MAP_HEIGHT, QImage::Format_ARGB32_Premultiplied );
      image.fill( Qt::white );
      QPainter p( &image );
      SkrRenderContext ctx;
      ctx.setPainter( &p );
      // Extent and scale are taken from the renderer, which may have grown the wanted extent to
      // the image's proportions. The context has to match what the engine reads from the renderer
      // in init().
      ctx.setExtent( renderer.extent() );
      ctx.setMapToPixel( SkrMapToPixel( renderer.mapUnitsPerPixel(), renderer.extent().yMaximum(), renderer.extent().yMinimum(), renderer.extent().xMinimum() ) );
      // Pixels per millimetre: 96 / 25.4 is about 3.78.
      ctx.setScaleFactor( 96 / 25.4 );
      ctx.setRendererScale( renderer.scale() );
      copy->init( &renderer );
      QSet<int> attributes;
      QVERIFY( copy->willUseLayer( cities ) );
      // Adds the fields the labels need to attributes. It must run before select(), which fetches
      // just those fields for registerFeature().
      copy->prepareLayer( cities, attributes, ctx );
      cities->select( attributes.values(), renderer.extent(), true, false );
      SkrFeature f;
      while ( cities->nextFeature( f ) )
        copy->registerFeature( cities, f, ctx );
      // Set only after all features are registered. The labels are ready to be drawn by then, so
      // an empty image can come only from the stop.
      ctx.setRenderingStopped( true );
      copy->drawLabeling( ctx );
      copy->exit();
      p.end();
      QCOMPARE( image.pixelColor( 400, 300 ), QColor( Qt::white ) );
      int inked = 0;
      // Looks at every second pixel in both directions, 400 x 300 samples. That is enough, since
      // even a single label covers far more than a 2 x 2 block.
      for ( int y = 0; y < image.height(); y += 2 )
      {
        for ( int x = 0; x < image.width(); x += 2 )
          inked += image.pixel( x, y ) != qRgb( 255, 255, 255 );
      }
      QCOMPARE( inked, 0 );
      // The labels of the earlier, complete render must still be there, so a map that was stopped
      // keeps answering clicks on what it last showed.
      QCOMPARE( engine.lastLabels().size(), before );
    }

    void settingsRoundTripThroughProjectAndStyle()
    {
      SkrVectorLayer *layer = openLayer( QStringLiteral( "naturalearth_lowres.shp" ), QStringLiteral( "world" ) );
      // A setting lost on the way would come back as its default, which shows only where the value
      // here differs from the default. Keep that in mind when adding a setting, and add it to
      // check() as well.
      SkrPalLayerSettings s;
      s.labelingEnabled = true;
      s.fieldName = QStringLiteral( "upper(name)" );
      s.fieldIsExpression = true;
      s.placement = SkrPalLayerSettings::PlaceCurved;
      s.lineFlags = SkrPalLayerSettings::LineBelow | SkrPalLayerSettings::LineMapOriented;
      s.labelTextFont.setFamily( QStringLiteral( "DejaVu Sans" ) );
      s.labelTextFont.setPointSizeF( 11.5 );
      s.labelTextFont.setItalic( true );
      // The alpha is not 255, so the test also notices a colour stored without its transparency.
      s.labelTextColor = QColor( 10, 20, 30, 128 );
      s.priority = 8;
      s.isObstacle = false;
      s.distance = 2.25;
      s.minScale = 1000;
      s.maxScale = 500000;
      s.bufferSize = 0.7;
      s.bufferColor = QColor( 200, 210, 220 );
      s.formattedNumbers = true;
      s.decimalPlaces = 2;
      s.showPlusSign = true;
      s.labelEveryPart = true;
      s.mergeConnectedLines = true;
      s.minimumFeatureSize = 3.5;
      s.directionSymbol = true;
      s.fontSizeMapUnits = true;
      s.distanceMapUnits = true;
      s.wrapCharacter = QStringLiteral( "|" );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropColor, 2 );
      s.setDataDefinedProperty( SkrPalLayerSettings::PropRotation, 4 );
      s.writeToLayer( layer );
      QCOMPARE( layer->customProperty( QStringLiteral( "labeling" ) ).toString(), QStringLiteral( "pal" ) );
      QCOMPARE( layer->customProperty( QStringLiteral( "labeling/fieldName" ) ).toString(), QStringLiteral( "upper(name)" ) );
      // The key is spelled out on purpose: 14 is the stored number of the rotation property.
      // Renumbering the properties would still survive a round trip but would no longer match
      // saved projects, and this line catches that.
      QCOMPARE( layer->customProperty( QStringLiteral( "labeling/dataDefinedProperty14" ) ).toInt(), 4 );

      // Reads the settings from the layer into a fresh object and compares them with s. A failed
      // QCOMPARE returns from the lambda only; the failure is recorded and the test function goes
      // on.
      auto check = [&s]( const SkrVectorLayer * l )
      {
        SkrPalLayerSettings r;
        r.readFromLayer( l );
        QCOMPARE( r.labelingEnabled, s.labelingEnabled );
        QCOMPARE( r.fieldName, s.fieldName );
        QCOMPARE( r.fieldIsExpression, s.fieldIsExpression );
        QCOMPARE( r.placement, s.placement );
        QCOMPARE( r.lineFlags, s.lineFlags );
        QCOMPARE( r.labelTextFont.family(), s.labelTextFont.family() );
        QCOMPARE( r.labelTextFont.pointSizeF(), s.labelTextFont.pointSizeF() );
        QCOMPARE( r.labelTextFont.italic(), true );
        QCOMPARE( r.labelTextColor, s.labelTextColor );
        QCOMPARE( r.priority, s.priority );
        QCOMPARE( r.isObstacle, s.isObstacle );
        QCOMPARE( r.distance, s.distance );
        QCOMPARE( r.minScale, s.minScale );
        QCOMPARE( r.maxScale, s.maxScale );
        QCOMPARE( r.bufferSize, s.bufferSize );
        QCOMPARE( r.bufferColor, s.bufferColor );
        QCOMPARE( r.formattedNumbers, s.formattedNumbers );
        QCOMPARE( r.decimalPlaces, s.decimalPlaces );
        QCOMPARE( r.showPlusSign, s.showPlusSign );
        QCOMPARE( r.labelEveryPart, s.labelEveryPart );
        QCOMPARE( r.mergeConnectedLines, s.mergeConnectedLines );
        QCOMPARE( r.minimumFeatureSize, s.minimumFeatureSize );
        QCOMPARE( r.directionSymbol, s.directionSymbol );
        QCOMPARE( r.fontSizeMapUnits, s.fontSizeMapUnits );
        QCOMPARE( r.distanceMapUnits, s.distanceMapUnits );
        QCOMPARE( r.wrapCharacter, s.wrapCharacter );
        QCOMPARE( r.dataDefinedFields, s.dataDefinedFields );
      };

      // the project
      SkrMapLayerRegistry::instance()->addMapLayer( layer );
      const QString projectPath = mDir.path() + QStringLiteral( "/labels.skr" );
      SkrProject *project = SkrProject::instance();
      project->setFileName( projectPath );
      QVERIFY2( project->write(), qPrintable( project->error() ) );
      // Registry and project are emptied before reading, so the one layer found afterwards can
      // only come from the file. The pointer layer is not used after this; the layer is looked up
      // again in the registry.
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      project->clear();
      QVERIFY2( project->read( QFileInfo( projectPath ) ), qPrintable( project->error() ) );
      const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
      QCOMPARE( layers.size(), 1 );
      const SkrVectorLayer *readBack = qobject_cast<SkrVectorLayer *>( layers.first() );
      QVERIFY( readBack );
      check( readBack );

      // the style file, onto a layer with other settings
      bool ok = false;
      const QString stylePath = mDir.path() + QStringLiteral( "/labels.sml" );
      qobject_cast<SkrVectorLayer *>( layers.first() )->saveNamedStyle( stylePath, ok );
      QVERIFY( ok );
      // Never registered, so the unique_ptr has to delete it.
      std::unique_ptr<SkrVectorLayer> other( openLayer( QStringLiteral( "naturalearth_lowres.shp" ), QStringLiteral( "other" ) ) );
      SkrPalLayerSettings different;
      different.fieldName = QStringLiteral( "iso_a3" );
      // A property that the style does not contain. Loading the style must remove it and not
      // merely add its own properties to it.
      different.setDataDefinedProperty( SkrPalLayerSettings::PropFontSize, 1 );
      different.writeToLayer( other.get() );
      const QString message = other->loadNamedStyle( stylePath, ok );
      QVERIFY2( ok, qPrintable( message ) );
      check( other.get() );
      // Checks the stored property itself: the key has to be gone, not just ignored when read.
      QVERIFY( !other->customProperty( SkrPalLayerSettings::dataDefinedKey( SkrPalLayerSettings::PropFontSize ) ).isValid() );
      // The project is shared by all tests, so its contents must not reach the next one.
      project->clear();
    }

    void unreadableSettingsFallBackToDefaults()
    {
      std::unique_ptr<SkrVectorLayer> layer( openLayer( QStringLiteral( "naturalearth_cities.shp" ), QStringLiteral( "c" ) ) );
      const SkrPalLayerSettings defaults;
      // Text where a number, a colour or a flag is expected. None of it can be read, so each
      // setting must come back as in a freshly built object.
      for ( const char *key : { "placement", "priority", "dist", "bufferSize", "textColor", "enabled", "fontSize" } )
        layer->setCustomProperty( QStringLiteral( "labeling/" ) + QLatin1String( key ), QStringLiteral( "garbage" ) );
      layer->setCustomProperty( QStringLiteral( "labeling/dataDefinedProperty4" ), QStringLiteral( "not a number" ) );
      // Replaces the text written by the loop, so placement is tested with a number that can be
      // read but lies outside the known values.
      layer->setCustomProperty( QStringLiteral( "labeling/placement" ), 42 );
      SkrPalLayerSettings s;
      s.readFromLayer( layer.get() );
      QCOMPARE( s.priority, defaults.priority );
      QCOMPARE( s.distance, defaults.distance );
      QCOMPARE( s.bufferSize, defaults.bufferSize );
      QCOMPARE( s.labelTextColor, defaults.labelTextColor );
      QCOMPARE( s.labelingEnabled, defaults.labelingEnabled );
      QCOMPARE( s.labelTextFont.pointSizeF(), defaults.labelTextFont.pointSizeF() );
      // Only the range is checked here, not which placement is chosen in place of 42.
      QVERIFY( s.placement >= 0 && s.placement <= SkrPalLayerSettings::PlaceFree );
      // A field index that is not a number must leave no entry, or a property would be tied to a
      // field nobody chose.
      QVERIFY( s.dataDefinedFields.isEmpty() );
    }

    void classicLabelsDraw()
    {
      SkrVectorLayer *lux = openLayer( QStringLiteral( "lux.shp" ), QStringLiteral( "lux" ) );
      QVERIFY( lux->isValid() );
      SkrMapLayerRegistry::instance()->addMapLayer( lux );
      SkrPalLabeling engine;
      // The map without labels is the reference for both comparisons below: counting new red
      // pixels, and finding none with selected-only labels.
      const QImage without = render( &engine, { lux }, lux->extent() );

      SkrLabel *label = lux->label();
      QVERIFY( label );
      // These labels belong to the layer itself and are set up on its label object, not through
      // SkrPalLayerSettings.
      label->setLabelField( SkrLabel::Text, lux->fieldNameIndex( QStringLiteral( "NAME_2" ) ) );
      label->labelAttributes()->setColor( QColor( 255, 0, 0 ) );
      label->labelAttributes()->setSize( 14, SkrLabelAttributes::PointUnits );
      lux->enableLabels( true );
      QVERIFY( lux->hasLabelsEnabled() );
      const QImage with = render( &engine, { lux }, lux->extent() );
      int red = 0;
      for ( int y = 0; y < with.height(); ++y )
      {
        for ( int x = 0; x < with.width(); ++x )
        {
          const QColor c = with.pixelColor( x, y );
          // Counts strong red that was not there before, so red in the layer's own drawing is left
          // out. (255, 0, 0) counts; a softened edge such as (255, 128, 128) does not, as its
          // green is not below 80.
          if ( c.red() > 200 && c.green() < 80 && c.blue() < 80 && without.pixelColor( x, y ) != c )
            ++red;
        }
      }
      // twelve cantons' names in red text
      QVERIFY2( red > 300, qPrintable( QString::number( red ) ) );

      // selected-only labels draw nothing without a selection
      label->labelAttributes()->setSelectedOnly( true );
      const QImage none = render( &engine, { lux }, lux->extent() );
      // The images have to match pixel by pixel, which also requires the layer itself to be drawn
      // the same way each time.
      QCOMPARE( none, without );

      // the label's settings travel with the style
      label->labelAttributes()->setSelectedOnly( false );
      label->labelAttributes()->setAngle( 22.5 );
      label->labelAttributes()->setAlignment( Qt::AlignLeft | Qt::AlignTop );
      label->labelAttributes()->setBufferEnabled( true );
      label->labelAttributes()->setBufferSize( 1.5, SkrLabelAttributes::MapUnits );
      label->setScaleBasedVisibility( true );
      label->setMinScale( 100 );
      label->setMaxScale( 1e7f );
      bool ok = false;
      const QString stylePath = mDir.path() + QStringLiteral( "/classic.sml" );
      lux->saveNamedStyle( stylePath, ok );
      QVERIFY( ok );
      // A second layer on the same data that starts without these settings, so whatever it has
      // after loading comes from the style file.
      std::unique_ptr<SkrVectorLayer> copy( openLayer( QStringLiteral( "lux.shp" ), QStringLiteral( "copy" ) ) );
      copy->loadNamedStyle( stylePath, ok );
      QVERIFY( ok );
      QVERIFY( copy->hasLabelsEnabled() );
      const SkrLabelAttributes *a = copy->label()->labelAttributes();
      // The field was set by its index and is read back by its name.
      QCOMPARE( copy->label()->labelField( SkrLabel::Text ), QStringLiteral( "NAME_2" ) );
      QCOMPARE( a->color(), QColor( 255, 0, 0 ) );
      QCOMPARE( a->size(), 14.0 );
      QCOMPARE( a->angle(), 22.5 );
      // QCOMPARE needs the same type on both sides, hence the int around the flags and the float
      // literal for the scale below.
      QCOMPARE( a->alignment(), int( Qt::AlignLeft | Qt::AlignTop ) );
      QVERIFY( a->bufferEnabled() );
      QCOMPARE( a->bufferSize(), 1.5 );
      QCOMPARE( a->bufferSizeType(), int( SkrLabelAttributes::MapUnits ) );
      QVERIFY( copy->label()->scaleBasedVisibility() );
      QCOMPARE( copy->label()->minScale(), 100.0f );
    }
};

// The macro supplies the program's entry point. The moc file is included after it because a class
// with Q_OBJECT declared in a .cpp file needs its generated code in the same unit.
SKERRY_TEST_MAIN( TestSkrPalLabeling )
#include "testskrpallabeling.moc"
