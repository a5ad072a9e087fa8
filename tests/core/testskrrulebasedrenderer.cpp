/*
 * Checks rule-based rendering by building small rule trees and reading back what comes of them.
 * Several tests hand a tree to a renderer, paint features into a 100 x 100 image through the
 * shared render() helper and compare pixel colours and the count of drawn features. The others
 * edit a tree directly, save it to XML and load it again, export it as SLD, or look the renderer
 * up in the registry. The tests share no state: each builds its own tree from the static helpers,
 * so they can run in any order.
 */
#include "skrtestutils.h"

#include "skrexpression.h"
#include "skrfeature.h"
#include "skrfillsymbolv2.h"
#include "skrgeometry.h"
#include "skrrendercontext.h"
#include "skrrendererv2registry.h"
#include "skrrulebasedrendererv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrvectorlayerrenderer.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>

#include <memory>

typedef SkrRuleBasedRendererV2::Rule Rule;

// Qt Test runs the private slots as test functions and feeds a slot from the one of the same name
// ending in _data. The helpers stay outside the slots section, or they would be taken for tests.
class TestSkrRuleBasedRenderer : public QObject
{
    Q_OBJECT

  private:
    //! A feature with a geometry from WKT and the attributes "kind" (text) and "value" (number).
    static SkrFeature feature( SkrFeatureId id, const QString &wkt, const QVariant &kind, const QVariant &value )
    {
      // The field indexes 0 and 1 must match the attribute indexes set below, because the filters
      // find "kind" and "value" by name through these fields.
      SkrFieldMap fields;
      fields.insert( 0, SkrField( QStringLiteral( "kind" ), QVariant::String ) );
      fields.insert( 1, SkrField( QStringLiteral( "value" ), QVariant::Double ) );
      SkrFeature f( id );
      f.setFields( fields );
      f.addAttribute( 0, kind );
      f.addAttribute( 1, value );
      f.setGeometry( SkrGeometry::fromWkt( wkt ) );
      return f;
    }

    //! Four vertical strips of 25 map units: kinds a, b, b, c with values 1, 2, 8, 9.
    static QList<SkrFeature> strips()
    {
      QList<SkrFeature> list;
      const QStringList kinds { QStringLiteral( "a" ), QStringLiteral( "b" ), QStringLiteral( "b" ), QStringLiteral( "c" ) };
      const QList<double> values { 1, 2, 8, 9 };
      for ( int i = 0; i < 4; ++i )
      {
        // For i = 2 this gives x from 50 to 75, feature id 3, kind b and value 8. Each arg() call
        // replaces all occurrences of the lowest-numbered marker left, so two calls fill the five
        // corners.
        const int x0 = 25 * i;
        const int x1 = x0 + 25;
        list << feature( i + 1, QStringLiteral( "POLYGON((%1 0, %2 0, %2 100, %1 100, %1 0))" ).arg( x0 ).arg( x1 ), kinds.at( i ), values.at( i ) );
      }
      return list;
    }

    //! Colours at the middle of the four strips.
    static QList<QColor> stripColours( const QImage &img )
    {
      // The columns are 25 pixels apart and about 12 pixels inside each strip, well clear of the
      // shared edges, where smoothing could mix two colours.
      return QList<QColor>() << img.pixelColor( 12, 50 ) << img.pixelColor( 37, 50 ) << img.pixelColor( 62, 50 ) << img.pixelColor( 87, 50 );
    }

    //! A 100 x 100 map of 0 ... 100 map units drawn at scale 1:\a scale.
    static QImage render( SkrFeatureRendererV2 *renderer, const QList<SkrFeature> &features, double scale = 1000, int *drawn = nullptr )
    {
      QImage img( 100, 100, QImage::Format_ARGB32_Premultiplied );
      // Pixels that no symbol touches stay white, which is what the tests for "nothing drawn" look
      // for.
      img.fill( Qt::white );
      QPainter p( &img );
      SkrRenderContext ctx;
      ctx.setPainter( &p );
      ctx.setScaleFactor( 96 / 25.4 );
      // The scale is given separately from the map-to-pixel transform. A test can therefore switch
      // rules on and off by scale while the strips stay at the same pixels.
      ctx.setRendererScale( scale );
      // One map unit per pixel, so map x equals pixel column and the sampling points can be read
      // straight from the WKT coordinates.
      ctx.setMapToPixel( SkrMapToPixel( 1.0, 100, 0, 0 ) );
      ctx.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      SkrVectorLayerRenderer r( renderer, ctx );
      int i = 0;
      // The renderer pulls features one at a time: the callback fills f and returns true, or
      // returns false once the list is used up. An empty list ends at the first call.
      r.render( [&]( SkrFeature & f )
      {
        if ( i >= features.size() )
          return false;
        f = features.at( i++ );
        return true;
      } );
      if ( drawn )
        *drawn = r.featuresDrawn();
      // The painter must let go of the image before it is returned, since the return value is
      // built before the local painter is destroyed.
      p.end();
      return img;
    }

    // Makes a one-layer fill without an outline, so a strip does not paint over its neighbour's
    // edge. The pass matters only when symbol levels are on; see symbolLevels().
    static SkrFillSymbolV2 *fill( const QColor &c, int pass = 0 )
    {
      SkrSimpleFillSymbolLayerV2 *layer = new SkrSimpleFillSymbolLayerV2( c, Qt::SolidPattern, c, Qt::NoPen );
      layer->setRenderingPass( pass );
      return new SkrFillSymbolV2( SkrSymbolLayerV2List() << layer );
    }

    /**
     * red: kind = 'a'; "high" (value > 5, no symbol) with blue for kind 'b' below it;
     * gray: else.
     */
    static Rule *sampleTree()
    {
      // The root carries neither symbol nor filter and just holds the top-level rules.
      Rule *root = new Rule( nullptr );
      // The column name is quoted here and bare in the rules below, so both spellings get used.
      // The scale limits 0, 0 mean no limit: these rules still draw at 1:1000.
      root->appendChild( new Rule( fill( Qt::red ), 0, 0, QStringLiteral( "\"kind\" = 'a'" ), QStringLiteral( "A" ) ) );
      Rule *high = new Rule( nullptr, 0, 0, QStringLiteral( "value > 5" ), QStringLiteral( "high" ) );
      high->appendChild( new Rule( fill( Qt::blue ), 0, 0, QStringLiteral( "kind = 'b'" ), QStringLiteral( "high b" ), QStringLiteral( "tall ones" ) ) );
      root->appendChild( high );
      // The word ELSE in place of an expression turns the rule into an else-rule, which isElse()
      // reports.
      root->appendChild( new Rule( fill( Qt::gray ), 0, 0, QStringLiteral( "ELSE" ), QStringLiteral( "other" ) ) );
      return root;
    }

  private slots:
    void filtersNestingAndElse()
    {
      SkrRuleBasedRendererV2 r( sampleTree() );
      QCOMPARE( r.type(), QStringLiteral( "RuleRenderer" ) );
      // "kind" occurs in two filters but is listed once.
      QCOMPARE( r.usedAttributes(), QList<QString>() << QStringLiteral( "kind" ) << QStringLiteral( "value" ) );
      // There are four rules below the root, but "high" has no symbol to contribute.
      QCOMPARE( r.symbols().size(), 3 );

      int drawn = 0;
      // Strip 2 (b, 2) fails value > 5 and falls through to gray, while strip 3 (b, 8) passes it
      // and then meets kind = 'b', giving blue.
      const QImage img = render( &r, strips(), 1000, &drawn );
      // Strip 4 (c, 9) meets "high" but none of its children: a sibling that gives no
      // symbol does not count as a match, so the else-rule takes it.
      QCOMPARE( stripColours( img ), QList<QColor>() << QColor( Qt::red ) << QColor( Qt::gray ) << QColor( Qt::blue ) << QColor( Qt::gray ) );
      QCOMPARE( drawn, 4 );

      // A feature matched by two rules is drawn with both symbols, in rule order.
      Rule *root = r.rootRule();
      // The tree is changed after a first render, and the next render has to take the new rule
      // into account. It matches strip 1 alone, which the red rule matches too.
      root->appendChild( new Rule( fill( QColor( 0, 128, 0 ) ), 0, 0, QStringLiteral( "value = 1" ) ) );
      const QList<SkrFeature> features = strips();
      SkrFeature first = features.first();
      const QImage both = render( &r, features );
      QCOMPARE( both.pixelColor( 12, 50 ), QColor( 0, 128, 0 ) );
      QCOMPARE( r.rootRule()->children().size(), 4 );
      // The pixel above shows just the topmost colour, so the symbols are also counted to prove
      // that red was chosen as well. Matching is done between startRender() and stopRender(),
      // which have to be paired.
      SkrRenderContext ctx;
      root->startRender( ctx, nullptr );
      QCOMPARE( root->symbolsForFeature( first ).size(), 2 );
      root->stopRender( ctx );
    }

    // Supplies the rows for scaleRanges(). Both limits belong to the range, so 1000 and 5000 still
    // give red. At 500 the red rule is off and its features pass to the else-rule; at 50000 both
    // rules are off and the background shows.
    void scaleRanges_data()
    {
      QTest::addColumn<double>( "scale" );
      QTest::addColumn<QColor>( "colour" );
      // red 1:1000 ... 1:5000, else gray; the else-rule itself only below 1:20000
      QTest::newRow( "below the range" ) << 500.0 << QColor( Qt::gray );
      QTest::newRow( "lower limit" ) << 1000.0 << QColor( Qt::red );
      QTest::newRow( "inside" ) << 2500.0 << QColor( Qt::red );
      QTest::newRow( "upper limit" ) << 5000.0 << QColor( Qt::red );
      QTest::newRow( "above the range" ) << 10000.0 << QColor( Qt::gray );
      QTest::newRow( "beyond the else-rule" ) << 50000.0 << QColor( Qt::white );
    }
    void scaleRanges()
    {
      QFETCH( double, scale );
      QFETCH( QColor, colour );
      Rule *root = new Rule( nullptr );
      Rule *ranged = new Rule( fill( Qt::red ), 1000, 5000 );
      QVERIFY( ranged->dependsOnScale() );
      root->appendChild( ranged );
      root->appendChild( new Rule( fill( Qt::gray ), 0, 20000, QStringLiteral( "ELSE" ) ) );
      SkrRuleBasedRendererV2 r( root );
      const QImage img = render( &r, strips(), scale );
      // Column 50 is where strips 2 and 3 meet. That does no harm here, because neither rule tells
      // the strips apart and both sides have the same colour.
      QCOMPARE( img.pixelColor( 50, 50 ), colour );
    }

    // The rows fail at different stages: the first cannot be parsed, the second names an unknown
    // column, the third parses but cannot turn 'x' into a number, and the last is valid but yields
    // neither true nor false.
    void badFiltersDrawNothing_data()
    {
      QTest::addColumn<QString>( "filter" );
      QTest::newRow( "unreadable" ) << QStringLiteral( "kind = = 'a'" );
      QTest::newRow( "missing column" ) << QStringLiteral( "nosuchfield = 1" );
      QTest::newRow( "evaluation error" ) << QStringLiteral( "'x' * 2 > 1" );
      QTest::newRow( "null result" ) << QStringLiteral( "NULL" );
    }
    void badFiltersDrawNothing()
    {
      QFETCH( QString, filter );
      Rule *root = new Rule( nullptr );
      root->appendChild( new Rule( fill( Qt::red ), 0, 0, filter ) );
      SkrRuleBasedRendererV2 r( root );
      // Starting at -1 makes sure that the 0 compared below was really written by render().
      int drawn = -1;
      const QImage img = render( &r, strips(), 1000, &drawn );
      QCOMPARE( drawn, 0 );
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::white ) );
      // The filter text is kept as it was given, even when it cannot be parsed.
      QCOMPARE( r.rootRule()->children().first()->filterExpression(), filter );
    }

    void ruleTreeEditing()
    {
      // The root lives on the stack, while its children come from new and are handed over to the
      // tree.
      Rule root( nullptr );
      QVERIFY( !root.parent() );
      QVERIFY( root.children().isEmpty() );
      Rule *a = new Rule( fill( Qt::red ), 0, 0, QString(), QStringLiteral( "a" ) );
      Rule *b = new Rule( fill( Qt::blue ), 0, 0, QString(), QStringLiteral( "b" ) );
      Rule *c = new Rule( nullptr, 0, 0, QString(), QStringLiteral( "c" ) );
      root.appendChild( a );
      root.insertChild( 0, b );
      // An index past the end appends. The list grows from a to b, a and then to b, a, c.
      root.insertChild( 99, c );
      QCOMPARE( root.children(), SkrRuleBasedRendererV2::RuleList() << b << a << c );
      QCOMPARE( a->parent(), &root );

      // A child moved to another parent leaves the first one.
      c->appendChild( a );
      QCOMPARE( root.children(), SkrRuleBasedRendererV2::RuleList() << b << c );
      QCOMPARE( a->parent(), c );
      // The count includes nested rules: b's own symbol, and a's, which is now reached through c
      // although c has none.
      QCOMPARE( root.symbols().size(), 2 );

      // Taking a child passes ownership to the caller, hence the unique_ptr. The child brings its
      // own subtree along, so a stays below c.
      std::unique_ptr<Rule> taken( root.takeChildAt( 1 ) );
      QCOMPARE( taken.get(), c );
      QVERIFY( !taken->parent() );
      // Indexes out of range are harmless: taking gives null and removing does nothing.
      QVERIFY( !root.takeChildAt( 5 ) );
      root.removeChildAt( -1 );
      root.removeChild( a ); // not a child of root: nothing happens
      QCOMPARE( taken->children().size(), 1 );

      // A clone is deep: editing it leaves the original alone.
      std::unique_ptr<Rule> copy( taken->clone() );
      copy->children().first()->setLabel( QStringLiteral( "changed" ) );
      copy->children().first()->setFilterExpression( QStringLiteral( "value > 1" ) );
      QCOMPARE( a->label(), QStringLiteral( "a" ) );
      // An empty filter text leaves no expression object, while setting a text on the copy creates
      // one there. The symbols are separate objects too.
      QVERIFY( !a->filter() );
      QVERIFY( copy->children().first()->filter() );
      QVERIFY( copy->children().first()->symbol() != a->symbol() );

      Rule plain( fill( Qt::red ) );
      QCOMPARE( plain.scaleMinDenom(), 0 );
      QCOMPARE( plain.scaleMaxDenom(), 0 );
      QVERIFY( plain.filterExpression().isEmpty() && plain.label().isEmpty() && plain.description().isEmpty() );
      QVERIFY( plain.dump().startsWith( QLatin1String( "RULE" ) ) );
      // Children are dumped on lines of their own, indented by two spaces and followed by their
      // label.
      QVERIFY( root.dump().contains( QLatin1String( "\n  RULE b" ) ) );

      // The default-symbol constructor gives one rule drawing everything.
      SkrRuleBasedRendererV2 r( fill( Qt::blue ) );
      QCOMPARE( r.rootRule()->children().size(), 1 );
      const QImage img = render( &r, strips() );
      QCOMPARE( stripColours( img ), QList<QColor>() << QColor( Qt::blue ) << QColor( Qt::blue ) << QColor( Qt::blue ) << QColor( Qt::blue ) );
    }

    // A rule never becomes its own descendant: the tree stays a tree.
    void cyclesAreRefused()
    {
      Rule root( nullptr );
      Rule *child = new Rule( nullptr );
      Rule *grandChild = new Rule( nullptr );
      QVERIFY( root.appendChild( child ) );
      QVERIFY( child->insertChild( 0, grandChild ) );
      // A refused call returns false and must leave both lists and parent pointers as they were,
      // which the comparisons below check. Refusal covers the rule itself, its ancestors at any
      // depth, and null.
      QVERIFY( !root.appendChild( &root ) );
      QVERIFY( !root.insertChild( 0, &root ) );
      QVERIFY( !child->appendChild( &root ) );
      QVERIFY( !grandChild->insertChild( 0, &root ) );
      QVERIFY( !grandChild->appendChild( child ) );
      QVERIFY( !root.appendChild( nullptr ) );
      QCOMPARE( root.children(), SkrRuleBasedRendererV2::RuleList() << child );
      QCOMPARE( child->children(), SkrRuleBasedRendererV2::RuleList() << grandChild );
      QVERIFY( !root.parent() );
      // dump() walks down through the children, so it would not come to an end if a cycle had
      // slipped in.
      QVERIFY( root.dump().contains( QLatin1String( "RULE" ) ) );
      // a descendant may still move up
      QVERIFY( root.appendChild( grandChild ) );
      QCOMPARE( grandChild->parent(), &root );
    }

    void xmlRoundTrip()
    {
      SkrRuleBasedRendererV2 r( sampleTree() );
      // Limits are set here because sampleTree() leaves them at 0, and a lost value would then go
      // unnoticed.
      r.rootRule()->children().at( 0 )->setScaleMinDenom( 100 );
      r.rootRule()->children().at( 0 )->setScaleMaxDenom( 90000 );
      r.setUsingSymbolLevels( true );
      QDomDocument doc;
      QDomElement elem = r.save( doc );
      // save() returns the element without attaching it, so it is added here for the text
      // comparison at the end.
      doc.appendChild( elem );
      // The search takes in nested elements: A, high, high b and other. The root gets no rule
      // element of its own; "rules" stands for it.
      QCOMPARE( elem.firstChildElement( QStringLiteral( "rules" ) ).elementsByTagName( QStringLiteral( "rule" ) ).size(), 4 );

      std::unique_ptr<SkrFeatureRendererV2> loaded( SkrFeatureRendererV2::load( elem ) );
      QVERIFY( loaded );
      QCOMPARE( loaded->type(), QStringLiteral( "RuleRenderer" ) );
      QVERIFY( loaded->usingSymbolLevels() );
      // The cast relies on the type() check above.
      SkrRuleBasedRendererV2 *lr = static_cast<SkrRuleBasedRendererV2 *>( loaded.get() );
      QCOMPARE( lr->dump(), r.dump() );
      const Rule *high = lr->rootRule()->children().at( 1 );
      QCOMPARE( high->label(), QStringLiteral( "high" ) );
      QVERIFY( !high->symbol() );
      QCOMPARE( high->children().first()->description(), QStringLiteral( "tall ones" ) );
      QCOMPARE( high->children().first()->parent(), high );
      QVERIFY( lr->rootRule()->children().at( 2 )->isElse() );
      QCOMPARE( lr->rootRule()->children().at( 0 )->scaleMaxDenom(), 90000 );
      // Rules without a symbol get no legend entry, so "high b" follows directly after "A".
      QCOMPARE( lr->legendSymbolItems().size(), 3 );
      QCOMPARE( lr->legendSymbolItems().at( 1 ).first, QStringLiteral( "high b" ) );

      // The clone saves the same document.
      std::unique_ptr<SkrFeatureRendererV2> cloned( r.clone() );
      QDomDocument doc2;
      doc2.appendChild( cloned->save( doc2 ) );
      QCOMPARE( doc2.toString(), doc.toString() );
    }

    void badXml()
    {
      // No rules element: no renderer. A rule naming a missing symbol or with a bad scale loads without them.
      QDomDocument doc;
      QVERIFY( doc.setContent( QStringLiteral( "<renderer-v2 type=\"RuleRenderer\"><symbols/></renderer-v2>" ) ) );
      QDomElement elem = doc.documentElement();
      QVERIFY( !SkrFeatureRendererV2::load( elem ) );

      // The first rule refers to symbol 7 though no symbols are defined, and its scale "abc" is
      // not a number and becomes 0. The second has no attributes at all but must still bring in
      // its nested rule.
      QVERIFY( doc.setContent( QStringLiteral( "<renderer-v2 type=\"RuleRenderer\"><rules>"
                                               "<rule symbol=\"7\" scalemindenom=\"abc\" filter=\"kind = 'a'\"/>"
                                               "<rule><rule label=\"deep\"/></rule></rules></renderer-v2>" ) ) );
      // Setting new content replaces the old tree, so the root element has to be fetched again.
      elem = doc.documentElement();
      std::unique_ptr<SkrFeatureRendererV2> r( SkrFeatureRendererV2::load( elem ) );
      QVERIFY( r );
      SkrRuleBasedRendererV2 *rr = static_cast<SkrRuleBasedRendererV2 *>( r.get() );
      QCOMPARE( rr->rootRule()->children().size(), 2 );
      QVERIFY( !rr->rootRule()->children().first()->symbol() );
      QCOMPARE( rr->rootRule()->children().first()->scaleMinDenom(), 0 );
      QCOMPARE( rr->rootRule()->children().at( 1 )->children().first()->label(), QStringLiteral( "deep" ) );
      int drawn = -1;
      render( r.get(), strips(), 1000, &drawn );
      // Strip 1 does meet the filter kind = 'a', but without a symbol it is not counted as drawn.
      QCOMPARE( drawn, 0 );
    }

    void sldExport()
    {
      SkrRuleBasedRendererV2 r( sampleTree() );
      Rule *nestedElse = new Rule( fill( Qt::green ), 0, 0, QStringLiteral( "ELSE" ), QStringLiteral( "high other" ) );
      r.rootRule()->children().at( 1 )->appendChild( nestedElse );
      // The parent allows scales up to 50000 and the child 1000 to 80000, so the export must give
      // their overlap, 1000 to 50000. The parent's minimum of 0 sets no limit and must not replace
      // the child's 1000.
      r.rootRule()->children().at( 1 )->setScaleMaxDenom( 50000 );
      r.rootRule()->children().at( 1 )->children().first()->setScaleMaxDenom( 80000 );
      r.rootRule()->children().at( 1 )->children().first()->setScaleMinDenom( 1000 );

      QDomDocument doc;
      QDomElement fts = doc.createElement( QStringLiteral( "se:FeatureTypeStyle" ) );
      doc.appendChild( fts );
      r.toSld( doc, fts );
      const QDomNodeList rules = fts.elementsByTagName( QStringLiteral( "se:Rule" ) );
      // The rules come out depth first: A, high b, high other, other. The indexes below depend on
      // this order.
      QCOMPARE( rules.size(), 4 ); // "high" has no symbol and gives no rule

      const QDomElement a = rules.at( 0 ).toElement();
      QCOMPARE( a.firstChildElement( QStringLiteral( "se:Name" ) ).text(), QStringLiteral( "A" ) );
      const QDomElement eq = a.firstChildElement( QStringLiteral( "ogc:Filter" ) ).firstChildElement();
      QCOMPARE( eq.tagName(), QStringLiteral( "ogc:PropertyIsEqualTo" ) );
      QCOMPARE( eq.firstChildElement( QStringLiteral( "ogc:PropertyName" ) ).text(), QStringLiteral( "kind" ) );
      QVERIFY( !a.firstChildElement( QStringLiteral( "se:PolygonSymbolizer" ) ).isNull() );

      // Nested: the parent's filter and scale range narrow the child's.
      const QDomElement highB = rules.at( 1 ).toElement();
      // The And joins value > 5 from "high" with the child's own kind = 'b'.
      QCOMPARE( highB.firstChildElement( QStringLiteral( "ogc:Filter" ) ).firstChildElement().tagName(), QStringLiteral( "ogc:And" ) );
      QCOMPARE( highB.firstChildElement( QStringLiteral( "se:MinScaleDenominator" ) ).text(), QStringLiteral( "1000" ) );
      QCOMPARE( highB.firstChildElement( QStringLiteral( "se:MaxScaleDenominator" ) ).text(), QStringLiteral( "50000" ) );

      // A nested else-rule is "parent and none of the siblings"; the top one an ElseFilter.
      const QDomElement highOther = rules.at( 2 ).toElement();
      QVERIFY( highOther.firstChildElement( QStringLiteral( "se:ElseFilter" ) ).isNull() );
      // "high b" is the one sibling to exclude, so a single Not is expected: value > 5 and not
      // kind = 'b'.
      QCOMPARE( highOther.firstChildElement( QStringLiteral( "ogc:Filter" ) ).elementsByTagName( QStringLiteral( "ogc:Not" ) ).size(), 1 );
      const QDomElement other = rules.at( 3 ).toElement();
      QVERIFY( !other.firstChildElement( QStringLiteral( "se:ElseFilter" ) ).isNull() );
      QVERIFY( other.firstChildElement( QStringLiteral( "ogc:Filter" ) ).isNull() );
    }

    void symbolLevels()
    {
      // Two overlapping squares: the first with a symbol of pass 1, the second of pass 0.
      // In feature order the second covers the first; by levels the first is drawn last.
      Rule *root = new Rule( nullptr );
      root->appendChild( new Rule( fill( Qt::red, 1 ), 0, 0, QStringLiteral( "kind = 'a'" ) ) );
      root->appendChild( new Rule( fill( Qt::blue, 0 ), 0, 0, QStringLiteral( "kind = 'b'" ) ) );
      SkrRuleBasedRendererV2 r( root );
      // The levels are gathered from the symbols' rendering passes across the child rules.
      QCOMPARE( r.rootRule()->collectZLevels(), QSet<int>() << 0 << 1 );
      const QList<SkrFeature> features = QList<SkrFeature>()
                                         << feature( 1, QStringLiteral( "POLYGON((0 0, 60 0, 60 100, 0 100, 0 0))" ), QStringLiteral( "a" ), 1 )
                                         << feature( 2, QStringLiteral( "POLYGON((40 0, 100 0, 100 100, 40 100, 40 0))" ), QStringLiteral( "b" ), 1 );
      // The squares overlap from x = 40 to 60, so column 50 lies in both, while column 80 below
      // lies in the second alone.
      QCOMPARE( render( &r, features ).pixelColor( 50, 50 ), QColor( Qt::blue ) );
      r.setUsingSymbolLevels( true );
      int drawn = 0;
      const QImage img = render( &r, features, 1000, &drawn );
      // Lower passes are painted first: blue with pass 0, then red with pass 1 on top, although
      // the red feature comes first in the list.
      QCOMPARE( img.pixelColor( 50, 50 ), QColor( Qt::red ) );
      QCOMPARE( img.pixelColor( 80, 50 ), QColor( Qt::blue ) );
      QCOMPARE( drawn, 2 );
    }

    // The registry key is the same string that type() returns and that the type attribute holds in
    // the saved XML.
    void registered()
    {
      SkrRendererV2AbstractMetadata *m = SkrRendererV2Registry::instance()->rendererMetadata( QStringLiteral( "RuleRenderer" ) );
      QVERIFY( m );
      QCOMPARE( m->visibleName(), QStringLiteral( "Rule-based" ) );
    }
};

// The Q_OBJECT class is defined in a source file, so the moc output has to be included after it.
SKERRY_TEST_MAIN( TestSkrRuleBasedRenderer )
#include "testskrrulebasedrenderer.moc"
