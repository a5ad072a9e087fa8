// SLD export and import of vector layer styles.

#include "skrcategorizedsymbolrendererv2.h"
#include "skrfillsymbolv2.h"
#include "skrfontmarkersymbollayerv2.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrlinesymbolv2.h"
#include "skrmarkerlinesymbollayerv2.h"
#include "skrmarkersymbolv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsvgfillsymbollayer.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbollayerv2utils.h"
#include "skrtestutils.h"
#include "skrvectorlayer.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace
{
  // The geometry type in each URI decides which renderer kinds fit the memory layer. The two
  // fields are the ones the test renderers refer to: "name" for categories, "value" for ranges and
  // for marker rotation.
  const QString kPolygonUri = QStringLiteral( "Polygon?field=name:string&field=value:double" );
  const QString kLineUri = QStringLiteral( "LineString?field=name:string&field=value:double" );
  const QString kPointUri = QStringLiteral( "Point?field=name:string&field=value:double" );

  // Two fixed decimals absorb the small error of turning millimetres into pixels and back. 0.26 mm
  // is about 0.9286 pixels of 0.28 mm, and a value that returns as 0.2600001 still prints as 0.26.
  QString mm( double v ) { return QString::number( v, 'f', 2 ); }
  // Alpha is printed as its 0 to 255 integer, so an opacity written as a fraction has to come back
  // to exactly the same step, such as 128.
  QString rgba( const QColor &c ) { return QStringLiteral( "%1,%2,%3,%4" ).arg( c.red() ).arg( c.green() ).arg( c.blue() ).arg( c.alpha() ); }
  QString pt( QPointF p ) { return mm( p.x() ) + '/' + mm( p.y() ); }

  // Declared ahead because describeLayer() and describeSymbol() call each other: a marker line or
  // an SVG fill holds a symbol, which again holds layers.
  QString describeSymbol( const SkrSymbolV2 *symbol );

  // What SLD carries of a symbol layer, with lengths to 0.01 mm.
  QString describeLayer( const SkrSymbolLayerV2 *layer )
  {
    // The layer type comes first, so a layer that returns as another class gives a different text,
    // and a class with no branch below is still described by its type.
    QStringList d;
    d << layer->layerType();
    if ( auto *l = dynamic_cast<const SkrSimpleFillSymbolLayerV2 *>( layer ) )
      d << rgba( l->color() ) << QString::number( l->brushStyle() ) << rgba( l->borderColor() ) << QString::number( l->borderStyle() )
        << mm( l->borderWidth() ) << pt( l->offset() );
    else if ( auto *l = dynamic_cast<const SkrSimpleLineSymbolLayerV2 *>( layer ) )
    {
      // Join and cap are compared beside width and style; a line that returns with the right
      // colour but other corners counts as changed.
      d << rgba( l->color() ) << mm( l->width() ) << QString::number( l->penStyle() ) << QString::number( l->penJoinStyle() )
        << QString::number( l->penCapStyle() ) << mm( l->offset() );
      // Dash lengths are added while the custom pattern is switched on. An import that restored
      // the lengths but lost the switch would give a shorter text and fail the comparison.
      if ( l->useCustomDashPattern() )
        for ( qreal v : l->customDashVector() )
          d << mm( v );
    }
    else if ( auto *l = dynamic_cast<const SkrMarkerLineSymbolLayerV2 *>( layer ) )
      d << mm( l->interval() ) << QString::number( l->placement() ) << mm( l->offset() )
        << describeSymbol( const_cast<SkrMarkerLineSymbolLayerV2 *>( l )->subSymbol() );
    else if ( auto *l = dynamic_cast<const SkrSimpleMarkerSymbolLayerV2 *>( layer ) )
      d << l->name() << rgba( l->color() ) << rgba( l->borderColor() ) << mm( l->outlineWidth() ) << mm( l->size() )
        << mm( l->angle() ) << pt( l->offset() );
    else if ( auto *l = dynamic_cast<const SkrSvgMarkerSymbolLayerV2 *>( layer ) )
      d << l->path() << mm( l->size() ) << mm( l->angle() ) << pt( l->offset() );
    else if ( auto *l = dynamic_cast<const SkrFontMarkerSymbolLayerV2 *>( layer ) )
      d << l->fontFamily() << QString( l->character() ) << rgba( l->color() ) << mm( l->size() ) << mm( l->angle() );
    else if ( auto *l = dynamic_cast<const SkrSVGFillSymbolLayer *>( layer ) )
      d << l->svgFilePath() << mm( l->patternWidth() ) << mm( l->angle() )
        << describeSymbol( const_cast<SkrSVGFillSymbolLayer *>( l )->subSymbol() );
    return d.join( ' ' );
  }

  // Gives the symbol type, the output unit and then each layer in brackets, in drawing order. Two
  // layers that come back swapped therefore change the text.
  QString describeSymbol( const SkrSymbolV2 *symbol )
  {
    // A marker line or SVG fill may have no sub-symbol; the fixed word keeps the description going
    // and still differs from a real symbol.
    if ( !symbol )
      return QStringLiteral( "(none)" );
    QStringList d;
    // With the unit in the text, a width of 0.6 map units that returns as 0.6 mm does not pass as
    // equal.
    d << QString::number( symbol->type() ) << QString::number( symbol->outputUnit() );
    for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
      d << '[' + describeLayer( symbol->symbolLayer( i ) ) + ']';
    return d.join( ' ' );
  }

  // Turns a whole style into text, so that two renderers can be compared by value although they
  // are different objects. The renderer is only read and stays with its owner. The first line
  // holds the type and rotation field, and each category or range gets a line of its own.
  QString describeRenderer( SkrFeatureRendererV2 *r )
  {
    if ( !r )
      return QStringLiteral( "(no renderer)" );
    QStringList d;
    d << r->type() << QStringLiteral( "rotation:" ) + r->rotationField();
    if ( auto *s = dynamic_cast<SkrSingleSymbolRendererV2 *>( r ) )
      d << describeSymbol( s->symbol() );
    else if ( auto *c = dynamic_cast<SkrCategorizedSymbolRendererV2 *>( r ) )
    {
      // The category value goes through toString(), so the number 1 and the string "1" compare
      // equal. One line reads like "forest|Forest|" followed by the symbol.
      d << c->classAttribute();
      for ( const SkrRendererCategoryV2 &cat : c->categories() )
        d << cat.value().toString() + '|' + cat.label() + '|' + describeSymbol( cat.symbol() );
    }
    else if ( auto *g = dynamic_cast<SkrGraduatedSymbolRendererV2 *>( r ) )
    {
      // Bounds are printed with QString::number's default of six significant digits, so the second
      // test range starts with "10..25.5|high|".
      d << g->classAttribute();
      for ( const SkrRendererRangeV2 &range : g->ranges() )
        d << QString::number( range.lowerValue() ) + ".." + QString::number( range.upperValue() ) + '|' + range.label() + '|'
          + describeSymbol( range.symbol() );
    }
    return d.join( '\n' );
  }

  // Builds a polygon symbol with a single layer. The outline is fixed at black, solid and 0.26 mm,
  // so the categories differ by colour and brush alone.
  SkrFillSymbolV2 *fill( const QColor &color, Qt::BrushStyle brush = Qt::SolidPattern )
  {
    return new SkrFillSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleFillSymbolLayerV2( color, brush, QColor( 0, 0, 0 ), Qt::SolidLine, 0.26 ) );
  }

  // Serves both as the symbol of a graduated range and as the outline sub-symbol of the SVG fill.
  SkrLineSymbolV2 *line( const QColor &color, double width )
  {
    return new SkrLineSymbolV2( SkrSymbolLayerV2List() << new SkrSimpleLineSymbolLayerV2( color, width ) );
  }

  // A renderer of kind \a kind; \a uri is set to the layer source it fits.
  SkrFeatureRendererV2 *makeRenderer( const QString &kind, const QString &svgPath, QString &uri )
  {
    // The suffix is tested first because the base kinds below are matched by equality. It has 13
    // characters, the number chopped off: "dashed line in map units" (24) leaves "dashed line"
    // (11), which the recursive call builds and for which it sets the uri. What precedes the
    // suffix must be one of the kinds below.
    if ( kind.endsWith( QLatin1String( " in map units" ) ) )
    {
      // lengths in map units (metres) travel as they are, not as screen pixels
      SkrFeatureRendererV2 *renderer = makeRenderer( kind.chopped( 13 ), svgPath, uri );
      // The unit is changed after the symbols are built, so the same figures, such as a width of
      // 0.6, now count as map units.
      for ( SkrSymbolV2 *symbol : renderer->symbols() )
        symbol->setOutputUnit( SkrSymbolV2::MapUnit );
      return renderer;
    }
    if ( kind == QLatin1String( "single fill" ) )
    {
      uri = kPolygonUri;
      // Fill and outline have different colours, and the fill is partly transparent, so mixing up
      // the two or dropping the alpha shows in the description.
      auto *l = new SkrSimpleFillSymbolLayerV2( QColor( 10, 20, 30, 200 ), Qt::SolidPattern, QColor( 200, 0, 0 ), Qt::DashLine, 0.5 );
      // Different x and y values reveal swapped coordinates.
      l->setOffset( QPointF( 1.0, 2.0 ) );
      return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List() << l ) );
    }
    if ( kind == QLatin1String( "categorized string" ) )
    {
      uri = kPolygonUri;
      SkrCategoryList cats;
      cats << SkrRendererCategoryV2( QStringLiteral( "forest" ), fill( QColor( 0, 128, 0 ) ), QStringLiteral( "Forest" ) );
      // The ampersand and the angle brackets are XML markup characters. They have to be escaped in
      // the file and read back unchanged, in the filter value as well as in the label. The alpha
      // of 128 adds a half-transparent fill.
      cats << SkrRendererCategoryV2( QStringLiteral( "lake & pond" ), fill( QColor( 0, 0, 255, 128 ) ), QStringLiteral( "Water <blue>" ) );
      // A hatched brush is no plain colour fill, so its pattern has to survive the trip as well.
      cats << SkrRendererCategoryV2( QStringLiteral( "marsh" ), fill( QColor( 90, 60, 0 ), Qt::BDiagPattern ), QStringLiteral( "Marsh" ) );
      return new SkrCategorizedSymbolRendererV2( QStringLiteral( "name" ), cats );
    }
    if ( kind == QLatin1String( "graduated number" ) )
    {
      uri = kLineUri;
      SkrRangeList ranges;
      // The two ranges meet at 10, which has to return as the upper bound of the first and the
      // lower bound of the second.
      ranges << SkrRendererRangeV2( 0, 10, line( QColor( 255, 255, 0 ), 0.26 ), QStringLiteral( "low" ) );
      // The upper bound has a fraction, so reading bounds as integers would show. The width of 1.2
      // mm is about 4.2857 pixels, a value with no short decimal form, and relies on the rounding
      // in mm().
      ranges << SkrRendererRangeV2( 10, 25.5, line( QColor( 255, 0, 0 ), 1.2 ), QStringLiteral( "high" ) );
      return new SkrGraduatedSymbolRendererV2( QStringLiteral( "value" ), ranges );
    }
    if ( kind == QLatin1String( "simple marker" ) )
    {
      uri = kPointUri;
      // Size, angle, outline width and offset all get values of their own here, so one taken for
      // another changes the text.
      auto *m = new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "star" ), QColor( 255, 128, 0 ), QColor( 0, 0, 128 ), 3.5, 45 );
      m->setOutlineWidth( 0.4 );
      // The negative y also checks that the sign of the offset is kept.
      m->setOffset( QPointF( 0.5, -1.0 ) );
      // The second layer has to come back in the same symbol and after the star, not as a separate
      // symbol or in reverse order.
      auto *cross = new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "cross" ), QColor( 20, 20, 20 ), QColor( 20, 20, 20 ), 2.0 );
      return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << m << cross ) );
    }
    if ( kind == QLatin1String( "categorized marker turned by attribute" ) )
    {
      uri = kPointUri;
      SkrCategoryList cats;
      // Both the red part and the size follow i: the first category gets 60 and 2.0, the second
      // 120 and 4.0. A mix-up between the rules is therefore visible.
      for ( int i = 1; i <= 2; ++i )
      {
        auto *m = new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "triangle" ), QColor( 60 * i, 0, 0 ), QColor( 0, 0, 0 ), 2.0 * i );
        cats << SkrRendererCategoryV2( QString::number( i ), new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << m ), QString::number( i ) );
      }
      auto *r = new SkrCategorizedSymbolRendererV2( QStringLiteral( "name" ), cats );
      // Rotation belongs to the renderer here, not to a marker layer. It has to be gathered again
      // from the imported symbols and appears as "rotation:value" in the description.
      r->setRotationField( QStringLiteral( "value" ) );
      return r;
    }
    if ( kind == QLatin1String( "svg marker" ) )
    {
      uri = kPointUri;
      // The path names a real file made by writeSvg(), and the same path has to come back from the
      // import.
      auto *m = new SkrSvgMarkerSymbolLayerV2( svgPath, 6.0, 30 );
      return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << m ) );
    }
    if ( kind == QLatin1String( "font marker" ) )
    {
      uri = kPointUri;
      // U+263A does not fit into one byte. Cut to its low byte 0x3a it would return as a colon,
      // which the description would show.
      auto *m = new SkrFontMarkerSymbolLayerV2( QStringLiteral( "DejaVu Sans" ), QChar( 0x263a ), 5.0, QColor( 0, 100, 0 ) );
      return new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << m ) );
    }
    if ( kind == QLatin1String( "dashed line" ) )
    {
      uri = kLineUri;
      auto *l = new SkrSimpleLineSymbolLayerV2( QColor( 50, 60, 70 ), 0.6 );
      // The switch and the vector are set separately, and describeLayer() prints the lengths only
      // when the switch is on, so both are needed for the dashes to be compared.
      l->setUseCustomDashPattern( true );
      l->setCustomDashVector( QVector<qreal>() << 2.0 << 1.5 );
      l->setPenJoinStyle( Qt::RoundJoin );
      l->setPenCapStyle( Qt::FlatCap );
      l->setOffset( 0.8 );
      // This layer uses a built-in pen style instead of its own dash lengths. If it came back as a
      // custom pattern, extra lengths would appear in its description.
      auto *dotted = new SkrSimpleLineSymbolLayerV2( QColor( 0, 0, 0 ), 0.3, Qt::DashDotLine );
      return new SkrSingleSymbolRendererV2( new SkrLineSymbolV2( SkrSymbolLayerV2List() << l << dotted ) );
    }
    if ( kind == QLatin1String( "marker line" ) )
    {
      uri = kLineUri;
      auto *l = new SkrMarkerLineSymbolLayerV2( true, 4.2 );
      // The marker repeated along the line is compared too, because describeLayer() nests the
      // description of the sub-symbol.
      l->setSubSymbol( new SkrMarkerSymbolV2( SkrSymbolLayerV2List()
                                              << new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "circle" ), QColor( 0, 0, 255 ), QColor( 0, 0, 0 ), 1.5 ) ) );
      return new SkrSingleSymbolRendererV2( new SkrLineSymbolV2( SkrSymbolLayerV2List() << l ) );
    }
    if ( kind == QLatin1String( "svg fill" ) )
    {
      uri = kPolygonUri;
      auto *l = new SkrSVGFillSymbolLayer( svgPath, 12.5 );
      // The outline of an SVG fill is a line symbol of its own, so the export has to carry it
      // besides the pattern image and its width.
      l->setSubSymbol( line( QColor( 0, 0, 200 ), 0.3 ) );
      return new SkrSingleSymbolRendererV2( new SkrFillSymbolV2( SkrSymbolLayerV2List() << l ) );
    }
    // An unknown kind gives null and leaves uri untouched. The check in roundTrip() then reports a
    // data row whose name matches nothing here.
    return nullptr;
  }
}

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". init() and cleanup() run around each row, so no row sees the files of another.
class TestSkrSld : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void writtenDocument();
    void symbolOpacity();
    void badInput_data();
    void badInput();

  private:
    QString writeSvg();

    // Valid between init() and cleanup(). The style and SVG files of the running test live in it.
    std::unique_ptr<QTemporaryDir> mDir;
};

// Starts with an empty directory, so a style file read by a test must have been written by that
// same test.
void TestSkrSld::init()
{
  mDir.reset( new QTemporaryDir() );
  QVERIFY( mDir->isValid() );
}

void TestSkrSld::cleanup()
{
  // Destroying the QTemporaryDir also deletes the directory with its files, so nothing may use
  // their paths after this point.
  mDir.reset();
}

// Returns the path whether or not the file could be opened. The file is flushed and closed when f
// goes out of scope, which is before the caller gets to use the path.
QString TestSkrSld::writeSvg()
{
  const QString path = mDir->filePath( QStringLiteral( "dot.svg" ) );
  QFile f( path );
  if ( f.open( QIODevice::WriteOnly ) )
    f.write( "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>" );
  return path;
}

void TestSkrSld::roundTrip_data()
{
  QTest::addColumn<QString>( "kind" );
  // These strings serve both as row names and as the kind passed to makeRenderer(), so a new entry
  // needs a matching branch there. The last two use the map unit suffix.
  for ( const char *kind : { "single fill", "categorized string", "graduated number", "simple marker",
                             "categorized marker turned by attribute", "svg marker", "font marker",
                             "dashed line", "marker line", "svg fill",
                             "dashed line in map units", "simple marker in map units" } )
    QTest::newRow( kind ) << QString::fromLatin1( kind );
}

void TestSkrSld::roundTrip()
{
  QFETCH( QString, kind );
  QString uri;
  // uri is filled in by this call and must not be used before it. The SVG file is written for all
  // kinds, though only the two SVG ones refer to it.
  SkrFeatureRendererV2 *renderer = makeRenderer( kind, writeSvg(), uri );
  QVERIFY( renderer );
  // Taken before the renderer goes to the layer, so a change made to it during the export cannot
  // slip into the expected text.
  const QString expected = describeRenderer( renderer );

  SkrVectorLayer source( uri, QStringLiteral( "source" ), QStringLiteral( "memory" ), false );
  QVERIFY( source.isValid() );
  // The test does not delete the renderer; from here on it is in the hands of the layer.
  source.setRendererV2( renderer );

  const QString path = mDir->filePath( QStringLiteral( "style.sld" ) );
  bool ok = false;
  const QString saveMessage = source.saveSldStyle( path, ok );
  QVERIFY2( ok, qPrintable( saveMessage ) );

  // A second layer from the same URI starts with its own renderer, so the compared style can have
  // come from the file alone.
  SkrVectorLayer target( uri, QStringLiteral( "target" ), QStringLiteral( "memory" ), false );
  QVERIFY( target.isValid() );
  const QString loadMessage = target.loadSldStyle( path, ok );
  QVERIFY2( ok, qPrintable( loadMessage ) );
  QCOMPARE( describeRenderer( target.rendererV2() ), expected );
}

// Looks into the file itself. roundTrip() would also pass if writer and reader shared the same
// mistake, while other programs need the standard's element names, namespaces and units.
void TestSkrSld::writtenDocument()
{
  SkrVectorLayer layer( kPolygonUri, QStringLiteral( "land use" ), QStringLiteral( "memory" ), false );
  QVERIFY( layer.isValid() );
  // A single category makes it possible to expect exactly one rule further down.
  SkrCategoryList cats;
  auto *l = new SkrSimpleFillSymbolLayerV2( QColor( 10, 20, 30 ), Qt::SolidPattern, QColor( 255, 0, 0 ), Qt::SolidLine, 0.56 );
  cats << SkrRendererCategoryV2( QStringLiteral( "forest" ), new SkrFillSymbolV2( SkrSymbolLayerV2List() << l ), QStringLiteral( "Forest" ) );
  layer.setRendererV2( new SkrCategorizedSymbolRendererV2( QStringLiteral( "name" ), cats ) );

  const QString path = mDir->filePath( QStringLiteral( "doc.sld" ) );
  bool ok = false;
  layer.saveSldStyle( path, ok );
  QVERIFY( ok );

  QFile file( path );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  QDomDocument doc;
  // The second argument turns on namespace processing. Without it localName() and namespaceURI()
  // are empty and the lookups by namespace find nothing.
  QVERIFY( doc.setContent( &file, true ) );
  const QString sld = QStringLiteral( "http://www.opengis.net/sld" );
  const QString se = QStringLiteral( "http://www.opengis.net/se" );
  const QString ogc = QStringLiteral( "http://www.opengis.net/ogc" );

  const QDomElement root = doc.documentElement();
  QCOMPARE( root.localName(), QStringLiteral( "StyledLayerDescriptor" ) );
  QCOMPARE( root.namespaceURI(), sld );
  QCOMPARE( root.attribute( QStringLiteral( "version" ) ), QStringLiteral( "1.1.0" ) );

  // firstChildElement() skips text and comments, so these steps require NamedLayer as the first
  // element of the root and Name as the first element within that.
  const QDomElement namedLayer = root.firstChildElement();
  QCOMPARE( namedLayer.localName(), QStringLiteral( "NamedLayer" ) );
  QCOMPARE( namedLayer.namespaceURI(), sld );
  const QDomElement layerName = namedLayer.firstChildElement();
  QCOMPARE( layerName.namespaceURI(), se );
  QCOMPARE( layerName.localName(), QStringLiteral( "Name" ) );
  QCOMPARE( layerName.text(), QStringLiteral( "land use" ) );

  const QDomNodeList rules = doc.elementsByTagNameNS( se, QStringLiteral( "Rule" ) );
  QCOMPARE( rules.size(), 1 );
  const QDomElement rule = rules.at( 0 ).toElement();
  QCOMPARE( rule.parentNode().localName(), QStringLiteral( "FeatureTypeStyle" ) );

  // at( 0 ) of an empty list gives a null node, which becomes a null element, so the next check
  // fails cleanly when no filter was written.
  const QDomElement filter = rule.elementsByTagNameNS( ogc, QStringLiteral( "Filter" ) ).at( 0 ).toElement();
  QVERIFY( !filter.isNull() );
  // The comparison has to stand directly below Filter, not wrapped in another operator.
  const QDomElement equal = filter.firstChildElement();
  QCOMPARE( equal.namespaceURI(), ogc );
  QCOMPARE( equal.localName(), QStringLiteral( "PropertyIsEqualTo" ) );
  QCOMPARE( equal.elementsByTagNameNS( ogc, QStringLiteral( "PropertyName" ) ).at( 0 ).toElement().text(), QStringLiteral( "name" ) );
  QCOMPARE( equal.elementsByTagNameNS( ogc, QStringLiteral( "Literal" ) ).at( 0 ).toElement().text(), QStringLiteral( "forest" ) );

  const QDomElement symbolizer = rule.elementsByTagNameNS( se, QStringLiteral( "PolygonSymbolizer" ) ).at( 0 ).toElement();
  QVERIFY( !symbolizer.isNull() );
  // Fill and stroke settings share the element name SvgParameter. Sorting them by parent element
  // shows when a colour is written into the wrong part; whatever is not below Fill goes to the
  // stroke map.
  QMap<QString, QString> fillParams, strokeParams;
  const QDomNodeList params = symbolizer.elementsByTagNameNS( se, QStringLiteral( "SvgParameter" ) );
  for ( int i = 0; i < params.size(); ++i )
  {
    const QDomElement p = params.at( i ).toElement();
    ( p.parentNode().localName() == QLatin1String( "Fill" ) ? fillParams : strokeParams ).insert( p.attribute( QStringLiteral( "name" ) ), p.text() );
  }
  // 10, 20 and 30 are 0a, 14 and 1e in hexadecimal.
  QCOMPARE( fillParams.value( QStringLiteral( "fill" ) ), QStringLiteral( "#0a141e" ) );
  QVERIFY( !fillParams.contains( QStringLiteral( "fill-opacity" ) ) ); // opaque
  QCOMPARE( strokeParams.value( QStringLiteral( "stroke" ) ), QStringLiteral( "#ff0000" ) );
  QCOMPARE( strokeParams.value( QStringLiteral( "stroke-width" ) ).toDouble(), 2.0 ); // 0.56 mm in 0.28 mm pixels
}

// Calls toSld() on the symbol directly, with neither a layer nor a file in between.
void TestSkrSld::symbolOpacity()
{
  // the symbol's opacity multiplies into each paint's: opaque fill, half-transparent outline
  auto *l = new SkrSimpleFillSymbolLayerV2( QColor( 10, 20, 30 ), Qt::SolidPattern, QColor( 255, 0, 0, 128 ), Qt::SolidLine, 0.56 );
  // The symbol takes over the layer, so l must not be deleted here.
  SkrFillSymbolV2 symbol( SkrSymbolLayerV2List() << l );
  symbol.setAlpha( 0.5 );
  QDomDocument doc;
  QDomElement rule = doc.createElement( QStringLiteral( "se:Rule" ) );
  doc.appendChild( rule );
  symbol.toSld( doc, rule, SkrStringMap() );
  QMap<QString, double> params;
  // The document was built in memory without namespaces, so the elements are found by their full
  // name including the prefix.
  const QDomNodeList list = rule.elementsByTagName( QStringLiteral( "se:SvgParameter" ) );
  for ( int i = 0; i < list.size(); ++i )
    params.insert( list.at( i ).toElement().attribute( QStringLiteral( "name" ) ), list.at( i ).toElement().text().toDouble() );
  // An opaque fill gives 1.0 * 0.5. An absent parameter would read as 0 and fail.
  QCOMPARE( params.value( QStringLiteral( "fill-opacity" ) ), 0.5 );
  // 0.5 * 128 / 255 is about 0.25098. The tolerance leaves room for rounding in the written text:
  // even 0.25 passes, while the outline's own 0.502 does not.
  QVERIFY( qAbs( params.value( QStringLiteral( "stroke-opacity" ) ) - 0.5 * 128 / 255.0 ) < 1e-3 );
}

void TestSkrSld::badInput_data()
{
  QTest::addColumn<QByteArray>( "content" );
  QTest::addColumn<bool>( "loads" );

  // head leaves NamedLayer open for the row's content and tail closes it again, together with the
  // root.
  const QByteArray head = "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\" xmlns:se=\"http://www.opengis.net/se\" "
                          "xmlns:ogc=\"http://www.opengis.net/ogc\" version=\"1.1.0\"><NamedLayer><se:Name>x</se:Name>";
  const QByteArray tail = "</NamedLayer></StyledLayerDescriptor>";
  // Wraps a symbolizer in one rule without a filter, so such rows differ in nothing but the
  // symbolizer.
  const auto rule = [&]( const QByteArray &body )
  {
    return head + "<UserStyle><se:FeatureTypeStyle><se:Rule>" + body + "</se:Rule></se:FeatureTypeStyle></UserStyle>" + tail;
  };

  // tail is left out on purpose, so the elements stay open and the XML parser itself has to refuse
  // the text.
  QTest::newRow( "broken XML" ) << QByteArray( head + "<UserStyle><se:FeatureTypeStyle>" ) << false;
  // Well-formed XML, so the refusal has to come from the check of the root element.
  QTest::newRow( "not an SLD" ) << QByteArray( "<skerry version=\"1\"/>" ) << false;
  QTest::newRow( "no NamedLayer" ) << QByteArray( "<StyledLayerDescriptor xmlns=\"http://www.opengis.net/sld\"/>" ) << false;
  QTest::newRow( "no FeatureTypeStyle" ) << QByteArray( head + "<UserStyle><se:Name>x</se:Name></UserStyle>" + tail ) << false;
  QTest::newRow( "no Rule" ) << QByteArray( head + "<UserStyle><se:FeatureTypeStyle/></UserStyle>" + tail ) << false;
  QTest::newRow( "unknown symbolizer" ) << rule( "<se:TextSymbolizer><se:Label>x</se:Label></se:TextSymbolizer>" ) << false;
  QTest::newRow( "point symbolizer without graphic" ) << rule( "<se:PointSymbolizer/>" ) << false;
  QTest::newRow( "PNG graphic" ) << rule( "<se:PointSymbolizer><se:Graphic><se:ExternalGraphic><se:OnlineResource "
                                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"a.png\"/><se:Format>image/png"
                                          "</se:Format></se:ExternalGraphic></se:Graphic></se:PointSymbolizer>" ) << false;
  // "0xzz" is not a hexadecimal number, so no character can be taken from the mark name.
  QTest::newRow( "bad font mark" ) << rule( "<se:PointSymbolizer><se:Graphic><se:Mark><se:WellKnownName>ttf://Sans#0xzz"
                                            "</se:WellKnownName></se:Mark></se:Graphic></se:PointSymbolizer>" ) << false;
  // The bound "low" is a text where a range needs a number, so no graduated renderer can be built
  // from this rule.
  QTest::newRow( "graded rules with text bounds" )
      << QByteArray( head + "<UserStyle><se:FeatureTypeStyle><se:Rule><ogc:Filter><ogc:And><ogc:PropertyIsGreaterThanOrEqualTo>"
                     "<ogc:PropertyName>v</ogc:PropertyName><ogc:Literal>low</ogc:Literal></ogc:PropertyIsGreaterThanOrEqualTo>"
                     "</ogc:And></ogc:Filter><se:LineSymbolizer><se:Stroke/></se:LineSymbolizer></se:Rule>"
                     "</se:FeatureTypeStyle></UserStyle>" + tail ) << false;
  // Values that cannot be read are skipped, the rest of the style is kept.
  QTest::newRow( "non-numeric width and size" )
      << rule( "<se:PointSymbolizer><se:Graphic><se:Mark><se:WellKnownName>square</se:WellKnownName><se:Stroke>"
               "<se:SvgParameter name=\"stroke-width\">wide</se:SvgParameter></se:Stroke></se:Mark><se:Size>big</se:Size>"
               "<se:Rotation>NaN</se:Rotation></se:Graphic></se:PointSymbolizer>" ) << true;
  // Both the mark name and the colour are unusable, yet the style loads. badInput() then expects
  // the marker to carry one of the known names.
  QTest::newRow( "unknown mark and colour" )
      << rule( "<se:PointSymbolizer><se:Graphic><se:Mark><se:WellKnownName>blob</se:WellKnownName><se:Fill>"
               "<se:SvgParameter name=\"fill\">#zzzzzz</se:SvgParameter></se:Fill></se:Mark></se:Graphic></se:PointSymbolizer>" ) << true;
}

// Checks that a refused style leaves the layer as it was, and that an accepted one with unreadable
// values still gives a usable marker.
void TestSkrSld::badInput()
{
  QFETCH( QByteArray, content );
  QFETCH( bool, loads );

  const QString path = mDir->filePath( QStringLiteral( "bad.sld" ) );
  QFile file( path );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( content );
  // Closing flushes the buffered bytes; otherwise loadSldStyle() could read an incomplete file.
  file.close();

  SkrVectorLayer layer( kPointUri, QStringLiteral( "points" ), QStringLiteral( "memory" ), false );
  QVERIFY( layer.isValid() );
  auto *marker = new SkrSimpleMarkerSymbolLayerV2( QStringLiteral( "diamond" ), QColor( 1, 2, 3 ) );
  SkrFeatureRendererV2 *old = new SkrSingleSymbolRendererV2( new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << marker ) );
  layer.setRendererV2( old );
  const QString before = describeRenderer( old );

  // Starts as true, so a failure has to be reported actively and cannot pass by leaving the flag
  // alone.
  bool ok = true;
  const QString message = layer.loadSldStyle( path, ok );
  QCOMPARE( ok, loads );
  if ( !loads )
  {
    QVERIFY( !message.isEmpty() );
    // The same pointer proves that the renderer was not replaced, and the description after it
    // that it was not altered in place.
    QCOMPARE( layer.rendererV2(), old );
    QCOMPARE( describeRenderer( layer.rendererV2() ), before );
  }
  else
  {
    auto *single = dynamic_cast<SkrSingleSymbolRendererV2 *>( layer.rendererV2() );
    // One rule without a filter has to become a single symbol renderer with one layer.
    QVERIFY( single && single->symbol() && single->symbol()->symbolLayerCount() == 1 );
    auto *m = dynamic_cast<SkrSimpleMarkerSymbolLayerV2 *>( single->symbol()->symbolLayer( 0 ) );
    QVERIFY( m );
    // The size "big" must not end up as zero or as a non-number, and the rotation text "NaN" must
    // not reach the angle.
    QVERIFY( std::isfinite( m->size() ) && m->size() > 0 );
    QVERIFY( std::isfinite( m->angle() ) );
    QVERIFY( std::isfinite( m->outlineWidth() ) );
    QVERIFY( SkrSimpleMarkerSymbolLayerV2::availableNames().contains( m->name() ) );
  }
}

// The moc file is included because the class with Q_OBJECT is declared in this source file and not
// in a header.
SKERRY_TEST_MAIN( TestSkrSld )
#include "testskrsld.moc"
