/*
 * Converts symbols and whole layer renderers between the classic symbology and the new one, in
 * both directions. The renderer functions find the kind of the layer's present renderer by
 * dynamic_cast, build a counterpart whose symbols are converted one at a time, then install it and
 * switch the layer's flag for which symbology is in use. Where the two models differ, the result
 * is an approximation: a continuous colour ramp becomes graduated classes, and of a new symbol's
 * layers just the first is looked at. When no converted renderer is produced, the layer keeps what
 * it had.
 */
#include "skrsymbologyv2conversion.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "skrcategorizedsymbolrendererv2.h"
#include "skrcontinuouscolorrenderer.h"
#include "skrfillsymbolv2.h"
#include "skrgraduatedsymbolrenderer.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrlinesymbolv2.h"
#include "skrmarkersymbolv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsinglesymbolrenderer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrsymbol.h"
#include "skruniquevaluerenderer.h"
#include "skrvectorlayer.h"

namespace
{
  // Declared ahead because continuousClassSymbol() calls it before its definition. The later
  // unnamed namespace is the same one within this source, so both refer to a single function.
  SkrSymbolV2 *classicToV2( const SkrSymbol *s, Skerry::GeometryType type );

  //! Classic marker names (without "hard:") and the simple marker names of the new symbology.
  const char *const CLASSIC_TO_V2_MARKERS[][2] =
  {
    { "circle", "circle" },
    { "rectangle", "square" },
    { "diamond", "diamond" },
    { "pentagon", "pentagon" },
    { "cross", "cross" },
    { "cross2", "x" },
    { "triangle", "triangle" },
    { "equilateral_triangle", "equilateral_triangle" },
    { "star", "star" },
    { "regular_star", "regular_star" },
    { "arrow", "arrow" },
    { "filled_arrowhead", "filled_arrowhead" },
    { "line", "line" },
  };

  // The "hard:" prefix is optional: "hard:cross2" loses its first five characters and "cross2"
  // maps to "x". A name missing from the table becomes a circle.
  QString v2MarkerName( const QString &classic )
  {
    const QString shape = classic.startsWith( QLatin1String( "hard:" ) ) ? classic.mid( 5 ) : classic;
    for ( const auto &pair : CLASSIC_TO_V2_MARKERS )
    {
      if ( shape == QLatin1String( pair[0] ) )
        return QLatin1String( pair[1] );
    }
    return QStringLiteral( "circle" );
  }

  // Inverse of v2MarkerName(). Names in each column of the table are distinct, so a listed marker
  // survives a round trip. "rectangle" and "arrowhead" do not occur in the second column and are
  // mapped by hand to the nearest classic shape; other names end as a circle.
  QString classicMarkerName( const QString &v2 )
  {
    for ( const auto &pair : CLASSIC_TO_V2_MARKERS )
    {
      if ( v2 == QLatin1String( pair[1] ) )
        return QStringLiteral( "hard:" ) + QLatin1String( pair[0] );
    }
    if ( v2 == QLatin1String( "rectangle" ) )
      return QStringLiteral( "hard:rectangle" );
    if ( v2 == QLatin1String( "arrowhead" ) )
      return QStringLiteral( "hard:filled_arrowhead" );
    return QStringLiteral( "hard:circle" );
  }

  QString conversionNumber( double v )
  {
    return QString::number( v, 'g', QLocale::FloatingPointShortest );
  }

  //! The name of field \a idx of \a layer; empty for none.
  QString conversionFieldName( const SkrVectorLayer *layer, int idx )
  {
    return idx >= 0 ? layer->pendingFields().value( idx ).name() : QString();
  }

  //! The first data-driven rotation and scale fields among \a symbols, by name.
  void conversionDataDefinedFields( const SkrVectorLayer *layer, const QList<SkrSymbol *> &symbols, QString &rotation, QString &scale )
  {
    // Classic symbols each carry their own fields, whereas the new renderers take one rotation and
    // one scale field for all classes. The two are searched separately and may come from different
    // symbols: if the first symbol has only scale field "pop" and the second has rotation "angle"
    // and scale "size", the result is "angle" and "pop".
    for ( const SkrSymbol *s : symbols )
    {
      if ( rotation.isEmpty() )
        rotation = conversionFieldName( layer, s->rotationClassificationField() );
      if ( scale.isEmpty() )
        scale = conversionFieldName( layer, s->scaleClassificationField() );
    }
  }

  //! A symbol of the new symbology for a class of the continuous colour renderer.
  SkrSymbolV2 *continuousClassSymbol( const SkrContinuousColorRenderer *r, Skerry::GeometryType type, double value )
  {
    QColor outline, fill;
    // No colours for this value means no class: the callers test for null and leave the range out.
    if ( !r->colorsForValue( value, outline, fill ) )
      return nullptr;
    const SkrSymbol *minimum = r->minimumSymbol();
    // Works on a copy, so the renderer's own minimum symbol keeps its colours. Width, marker and
    // size are taken from the minimum symbol for all classes. It is dereferenced unchecked;
    // rendererV1toV2() has already returned if it is null.
    SkrSymbol classic( *minimum );
    if ( type == Skerry::Polygon )
    {
      classic.setColor( outline );
      classic.setFillColor( fill );
      // Without a solid style, a minimum symbol with NoBrush would pass that style on through
      // classicToV2() and the class colour would not show.
      classic.setFillStyle( Qt::SolidPattern );
      if ( !r->drawPolygonOutline() )
        classic.setLineStyle( Qt::NoPen );
    }
    else
    {
      // Points and lines have a single ramp colour. It goes into the fill too, because
      // classicToV2() takes the body colour of a simple marker from the brush; for a line the
      // brush is not used.
      classic.setColor( outline );
      classic.setFillColor( outline );
      classic.setFillStyle( Qt::SolidPattern );
    }
    return classicToV2( &classic, type );
  }
}

namespace
{
  //! \a s converted as a symbol of \a type.
  SkrSymbolV2 *classicToV2( const SkrSymbol *s, Skerry::GeometryType type )
  {
    // The geometry type is a parameter rather than s->type(), so the renderer conversions can pass
    // the layer's type. The result is a new object that the caller must hand on or delete, and
    // null stands for a missing symbol or a type other than point, line or polygon.
    if ( !s )
      return nullptr;
    const QPen pen = s->pen();
    const QBrush brush = s->brush();
    switch ( type )
    {
      case Skerry::Point:
      {
        SkrMarkerSymbolLayerV2 *layer = nullptr;
        const QString name = s->pointSymbolName();
        if ( name.startsWith( QLatin1String( "svg:" ) ) )
        {
          // Dropping the four characters of "svg:" leaves the plain path; symbolV2toV1() puts the
          // prefix back.
          SkrSvgMarkerSymbolLayerV2 *svg = new SkrSvgMarkerSymbolLayerV2( name.mid( 4 ), s->pointSize() );
          // read from where the classic marker may be read
          svg->setPicturePlace( s->pointSymbolPlace() );
          layer = svg;
        }
        else
        {
          // The simple marker gets colours but no pen or brush style here, so NoBrush and NoPen
          // are expressed as fully transparent colours. Other styles, such as a dashed outline,
          // are not carried over.
          SkrSimpleMarkerSymbolLayerV2 *simple = new SkrSimpleMarkerSymbolLayerV2( v2MarkerName( name ), brush.style() == Qt::NoBrush ? QColor( Qt::transparent ) : brush.color(),
              pen.style() == Qt::NoPen ? QColor( Qt::transparent ) : pen.color(), s->pointSize() );
          simple->setOutlineWidth( pen.widthF() );
          layer = simple;
        }
        SkrMarkerSymbolV2 *marker = new SkrMarkerSymbolV2( SkrSymbolLayerV2List() << layer );
        // Set on the finished marker, since the unit belongs to the symbol and not to the layer.
        // Without it a size of 50 map units would be taken as 50 in the symbol's default unit.
        if ( s->pointSizeUnits() )
          marker->setOutputUnit( SkrSymbolV2::MapUnit );
        return marker;
      }
      case Skerry::Line:
      {
        SkrSimpleLineSymbolLayerV2 *line = new SkrSimpleLineSymbolLayerV2( pen.color(), pen.widthF(), pen.style() );
        return new SkrLineSymbolV2( SkrSymbolLayerV2List() << line );
      }
      case Skerry::Polygon:
      {
        // a texture has no counterpart: the plain fill colour stands in for it
        const Qt::BrushStyle style = brush.style() == Qt::TexturePattern ? Qt::SolidPattern : brush.style();
        // Unlike for markers, the pen and brush styles are passed on as they are, so NoPen and
        // NoBrush need no transparent colour.
        SkrSimpleFillSymbolLayerV2 *fill = new SkrSimpleFillSymbolLayerV2( brush.color(), style, pen.color(), pen.style(), pen.widthF() );
        return new SkrFillSymbolV2( SkrSymbolLayerV2List() << fill );
      }
      default:
        return nullptr;
    }
  }
}

SkrSymbolV2 *SkrSymbologyV2Conversion::symbolV1toV2( const SkrSymbol *s )
{
  return s ? classicToV2( s, s->type() ) : nullptr;
}

// Returns a new classic symbol that the caller must hand on or delete, or null for a null symbol
// or an unhandled type. Settings of the symbol as a whole are combined with those of its first
// layer; further layers are dropped.
SkrSymbol *SkrSymbologyV2Conversion::symbolV2toV1( SkrSymbolV2 *s )
{
  if ( !s )
    return nullptr;
  // With no layers this stays null. A dynamic_cast of null is null too, so the branches below then
  // fall back to the colour of the symbol as a whole.
  SkrSymbolLayerV2 *first = s->symbolLayerCount() > 0 ? s->symbolLayer( 0 ) : nullptr;
  switch ( s->type() )
  {
    case SkrSymbolV2::Marker:
    {
      SkrSymbol *classic = new SkrSymbol( Skerry::Point );
      // a symbol that only says it is a marker (a binding's own) has no size of its own
      if ( const SkrMarkerSymbolV2 *marker = dynamic_cast<const SkrMarkerSymbolV2 *>( s ) )
        classic->setPointSize( marker->size() );
      classic->setPointSizeUnits( s->outputUnit() == SkrSymbolV2::MapUnit );
      if ( SkrSimpleMarkerSymbolLayerV2 *simple = dynamic_cast<SkrSimpleMarkerSymbolLayerV2 *>( first ) )
      {
        classic->setNamedPointSymbol( classicMarkerName( simple->name() ) );
        classic->setFillColor( simple->color() );
        // A pen made from a colour is solid, so a border made transparent by classicToV2() returns
        // as a solid pen in a transparent colour, not as NoPen.
        QPen pen( simple->borderColor() );
        pen.setWidthF( simple->outlineWidth() );
        classic->setPen( pen );
      }
      else if ( SkrSvgMarkerSymbolLayerV2 *svg = dynamic_cast<SkrSvgMarkerSymbolLayerV2 *>( first ) )
      {
        classic->setNamedPointSymbol( QStringLiteral( "svg:" ) + svg->path() );
        // Must follow setNamedPointSymbol(), which sets the place to that of whoever names
        // pictures now on this thread. Here the place has to be the one the SVG layer already had.
        classic->setPointSymbolPlace( svg->picturePlace() );
      }
      else
      {
        // Another kind of layer has no classic marker, so the constructor's default marker is kept
        // and only the fill colour is taken over.
        classic->setFillColor( s->color() );
      }
      return classic;
    }
    case SkrSymbolV2::Line:
    {
      SkrSymbol *classic = new SkrSymbol( Skerry::Line );
      // Colour and width come from the symbol as a whole, which works for any kind of first layer.
      // The dash style is known only for a simple line layer; otherwise the pen stays solid.
      QPen pen( s->color() );
      if ( const SkrLineSymbolV2 *line = dynamic_cast<const SkrLineSymbolV2 *>( s ) )
        pen.setWidthF( line->width() );
      if ( SkrSimpleLineSymbolLayerV2 *simple = dynamic_cast<SkrSimpleLineSymbolLayerV2 *>( first ) )
        pen.setStyle( simple->penStyle() );
      classic->setPen( pen );
      return classic;
    }
    case SkrSymbolV2::Fill:
    {
      SkrSymbol *classic = new SkrSymbol( Skerry::Polygon );
      if ( SkrSimpleFillSymbolLayerV2 *simple = dynamic_cast<SkrSimpleFillSymbolLayerV2 *>( first ) )
      {
        classic->setFillColor( simple->color() );
        classic->setFillStyle( simple->brushStyle() );
        QPen pen( simple->borderColor() );
        pen.setStyle( simple->borderStyle() );
        pen.setWidthF( simple->borderWidth() );
        classic->setPen( pen );
      }
      else
      {
        // Other fill layers are reduced to one colour, with the outline left as the constructor
        // set it.
        classic->setFillColor( s->color() );
      }
      return classic;
    }
  }
  return nullptr;
}

// The four kinds of classic renderer below are handled, and the layer is modified only in the last
// two statements. An early return therefore leaves both its renderer and its flag as they were.
void SkrSymbologyV2Conversion::rendererV1toV2( SkrVectorLayer *layer )
{
  if ( !layer || !layer->renderer() )
    return;
  const SkrRenderer *r = layer->renderer();
  const Skerry::GeometryType type = layer->geometryType();
  SkrFeatureRendererV2 *converted = nullptr;

  if ( const SkrSingleSymbolRenderer *single = dynamic_cast<const SkrSingleSymbolRenderer *>( r ) )
  {
    SkrSymbolV2 *symbol = classicToV2( single->symbol(), type );
    if ( !symbol )
      return;
    SkrSingleSymbolRendererV2 *v2 = new SkrSingleSymbolRendererV2( symbol );
    QString rotation, scale;
    conversionDataDefinedFields( layer, single->symbols(), rotation, scale );
    v2->setRotationField( rotation );
    v2->setSizeScaleField( scale );
    converted = v2;
  }
  else if ( const SkrUniqueValueRenderer *unique = dynamic_cast<const SkrUniqueValueRenderer *>( r ) )
  {
    // The copied map still points to the renderer's own symbols, which are only read here. Its
    // keys are sorted as text, so the categories come out in that order, with "10" before "9".
    const QMap<QString, SkrSymbol *> map = const_cast<SkrUniqueValueRenderer *>( unique )->symbolMap();
    SkrCategoryList categories;
    for ( auto it = map.constBegin(); it != map.constEnd(); ++it )
    {
      if ( SkrSymbolV2 *symbol = classicToV2( it.value(), type ) )
        categories << SkrRendererCategoryV2( it.key(), symbol, it.value()->label().isEmpty() ? it.key() : it.value()->label() );
    }
    // the classic renderer draws values without a class with the default one
    if ( const SkrSymbol *fallback = map.value( QString() ) )
    {
      // The default symbol has the empty string as its key. Each value found in the layer without
      // a class gets its own category with a fresh conversion of that symbol: with classes "" and
      // "A" and the values A, B and C, categories for B and C are added. Values that enter the
      // layer later are not covered.
      QList<QVariant> values;
      layer->uniqueValues( unique->classificationField(), values );
      for ( const QVariant &v : qAsConst( values ) )
      {
        const QString text = v.toString();
        // Skips values that already have a category. A value whose text is empty is skipped as
        // well, since the default's own key matches it.
        if ( map.contains( text ) )
          continue;
        if ( SkrSymbolV2 *symbol = classicToV2( fallback, type ) )
          categories << SkrRendererCategoryV2( text, symbol, fallback->label().isEmpty() ? text : fallback->label() );
      }
    }
    SkrCategorizedSymbolRendererV2 *v2 = new SkrCategorizedSymbolRendererV2( conversionFieldName( layer, unique->classificationField() ), categories );
    QString rotation, scale;
    conversionDataDefinedFields( layer, unique->symbols(), rotation, scale );
    v2->setRotationField( rotation );
    v2->setSizeScaleField( scale );
    converted = v2;
  }
  else if ( const SkrGraduatedSymbolRenderer *graduated = dynamic_cast<const SkrGraduatedSymbolRenderer *>( r ) )
  {
    SkrRangeList ranges;
    const QList<SkrSymbol *> symbols = graduated->symbols();
    for ( const SkrSymbol *s : symbols )
    {
      bool okLower = false, okUpper = false;
      const double lower = s->lowerValue().trimmed().toDouble( &okLower );
      const double upper = s->upperValue().trimmed().toDouble( &okUpper );
      // Limits are stored as text, and a class needs both as numbers to become a range. One with
      // an empty or non-numeric limit is left out while the others are still converted.
      if ( !okLower || !okUpper )
        continue;
      SkrSymbolV2 *symbol = classicToV2( s, type );
      if ( !symbol )
        continue;
      const QString label = s->label().isEmpty() ? s->lowerValue() + QStringLiteral( " - " ) + s->upperValue() : s->label();
      ranges << SkrRendererRangeV2( lower, upper, symbol, label );
    }
    SkrGraduatedSymbolRendererV2 *v2 = new SkrGraduatedSymbolRendererV2( conversionFieldName( layer, graduated->classificationField() ), ranges );
    // Modes other than Quantile and EqualInterval become Custom; the ranges themselves are those
    // of the classic symbols in any case.
    v2->setMode( graduated->mode() == SkrGraduatedSymbolRenderer::Quantile ? SkrGraduatedSymbolRendererV2::Quantile
                 : graduated->mode() == SkrGraduatedSymbolRenderer::EqualInterval ? SkrGraduatedSymbolRendererV2::EqualInterval
                 : SkrGraduatedSymbolRendererV2::Custom );
    QString rotation, scale;
    conversionDataDefinedFields( layer, symbols, rotation, scale );
    v2->setRotationField( rotation );
    v2->setSizeScaleField( scale );
    converted = v2;
  }
  else if ( const SkrContinuousColorRenderer *continuous = dynamic_cast<const SkrContinuousColorRenderer *>( r ) )
  {
    if ( !continuous->minimumSymbol() || !continuous->maximumSymbol() )
      return;
    bool okMin = false, okMax = false;
    // Each end of the ramp is kept as the lower value of its symbol, for the maximum symbol too.
    // An end that is not a finite number counts as 0.
    double minimum = continuous->minimumSymbol()->lowerValue().trimmed().toDouble( &okMin );
    double maximum = continuous->maximumSymbol()->lowerValue().trimmed().toDouble( &okMax );
    if ( !okMin || !std::isfinite( minimum ) )
      minimum = 0;
    if ( !okMax || !std::isfinite( maximum ) )
      maximum = 0;

    QList<QVariant> raw;
    layer->uniqueValues( continuous->classificationField(), raw );
    QList<double> values;
    for ( const QVariant &v : qAsConst( raw ) )
    {
      bool ok = false;
      const double d = v.toDouble( &ok );
      // NaN must not reach the sort below, because it has no place in the order std::sort
      // requires. Infinite values would make the class borders infinite or NaN.
      if ( ok && !v.isNull() && std::isfinite( d ) )
        values << d;
    }
    std::sort( values.begin(), values.end() );
    // std::unique removes only adjacent equals, so it relies on the sort before it. Duplicates can
    // arise when different raw values convert to the same double, and would give classes of zero
    // width.
    values.erase( std::unique( values.begin(), values.end() ), values.end() );

    // The ramp may run downwards, for example from 100 to 0. Class limits need ascending ends,
    // while the colours still come from the renderer itself through colorsForValue().
    const double low = std::min( minimum, maximum );
    const double high = std::max( minimum, maximum );
    SkrRangeList ranges;
    constexpr int MAX_CLASSES = 256;
    if ( !values.isEmpty() && values.size() <= MAX_CLASSES )
    {
      // a class per value in its own colour, the borders half way between the values
      for ( int i = 0; i < values.size(); ++i )
      {
        // The outer classes are stretched to the ends of the ramp. With values 1, 3 and 10 and a
        // ramp from 0 to 12, the classes are 0 to 2, 2 to 6.5 and 6.5 to 12, coloured for 1, 3 and
        // 10.
        const double lower = i == 0 ? std::min( values.first(), low ) : ( values.at( i - 1 ) + values.at( i ) ) / 2;
        const double upper = i == values.size() - 1 ? std::max( values.last(), high ) : ( values.at( i ) + values.at( i + 1 ) ) / 2;
        if ( SkrSymbolV2 *symbol = continuousClassSymbol( continuous, type, values.at( i ) ) )
          ranges << SkrRendererRangeV2( lower, upper, symbol, conversionNumber( values.at( i ) ) );
      }
    }
    else
    {
      // Reached with no usable values or with more than 256 of them. The span of ramp and data
      // together is then cut into equal steps.
      double from = low, to = high;
      if ( !values.isEmpty() )
      {
        from = std::min( from, values.first() );
        to = std::max( to, values.last() );
      }
      // When both ends coincide, one class is enough; 256 would all have the same limits.
      const int classes = to > from ? MAX_CLASSES : 1;
      for ( int i = 0; i < classes; ++i )
      {
        const double lower = from + ( to - from ) * i / classes;
        // The last class takes the end itself, so rounding cannot leave the largest value just
        // outside. From 0 to 512, for instance, each class is 2 wide, and the first runs from 0 to
        // 2 with the colour for 1.
        const double upper = i == classes - 1 ? to : from + ( to - from ) * ( i + 1 ) / classes;
        if ( SkrSymbolV2 *symbol = continuousClassSymbol( continuous, type, ( lower + upper ) / 2 ) )
          ranges << SkrRendererRangeV2( lower, upper, symbol, conversionNumber( lower ) + QStringLiteral( " - " ) + conversionNumber( upper ) );
      }
    }
    SkrGraduatedSymbolRendererV2 *v2 = new SkrGraduatedSymbolRendererV2( conversionFieldName( layer, continuous->classificationField() ), ranges );
    v2->setMode( SkrGraduatedSymbolRendererV2::Custom );
    converted = v2;
  }

  if ( !converted )
    return;
  // The new renderer is installed before the flag makes the layer use it.
  layer->setRendererV2( converted );
  layer->setUsingRendererV2( true );
}

void SkrSymbologyV2Conversion::rendererV2toV1( SkrVectorLayer *layer )
{
  if ( !layer || !layer->rendererV2() )
    return;
  SkrFeatureRendererV2 *r = layer->rendererV2();
  const Skerry::GeometryType type = layer->geometryType();
  SkrRenderer *converted = nullptr;

  auto applyDataDefined = [layer]( SkrSymbol *s, const QString &rotation, const QString &scale )
  {
    // Classic symbols refer to fields by index, with -1 for none, so an empty name is not looked
    // up at all.
    s->setRotationClassificationField( rotation.isEmpty() ? -1 : layer->fieldNameIndex( rotation ) );
    s->setScaleClassificationField( scale.isEmpty() ? -1 : layer->fieldNameIndex( scale ) );
  };

  if ( SkrSingleSymbolRendererV2 *single = dynamic_cast<SkrSingleSymbolRendererV2 *>( r ) )
  {
    SkrSymbol *symbol = symbolV2toV1( single->symbol() );
    // Returns before anything is allocated or set, so a layer whose symbol cannot be converted
    // keeps its new renderer.
    if ( !symbol )
      return;
    applyDataDefined( symbol, single->rotationField(), single->sizeScaleField() );
    SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( type );
    classic->addSymbol( symbol );
    converted = classic;
  }
  else if ( SkrCategorizedSymbolRendererV2 *categorized = dynamic_cast<SkrCategorizedSymbolRendererV2 *>( r ) )
  {
    SkrUniqueValueRenderer *classic = new SkrUniqueValueRenderer( type );
    classic->setClassificationField( layer->fieldNameIndex( categorized->classAttribute() ) );
    const SkrCategoryList &categories = categorized->categories();
    for ( const SkrRendererCategoryV2 &category : categories )
    {
      SkrSymbol *symbol = symbolV2toV1( category.symbol() );
      if ( !symbol )
        continue;
      const QString value = category.value().toString();
      // A unique value class has one value, so it serves as both limits as well as the key under
      // which the symbol is inserted.
      symbol->setLowerValue( value );
      symbol->setUpperValue( value );
      symbol->setLabel( category.label() );
      applyDataDefined( symbol, categorized->rotationField(), categorized->sizeScaleField() );
      classic->insertValue( value, symbol );
    }
    // Runs after the loop, when all the converted classes are in the renderer.
    classic->updateSymbolAttributes();
    converted = classic;
  }
  else if ( SkrGraduatedSymbolRendererV2 *graduated = dynamic_cast<SkrGraduatedSymbolRendererV2 *>( r ) )
  {
    // Modes without a match here, Custom among them, become Empty. The classes are still added one
    // by one below, with the limits they had.
    const SkrGraduatedSymbolRenderer::Mode mode = graduated->mode() == SkrGraduatedSymbolRendererV2::EqualInterval ? SkrGraduatedSymbolRenderer::EqualInterval
        : graduated->mode() == SkrGraduatedSymbolRendererV2::Quantile ? SkrGraduatedSymbolRenderer::Quantile
        : SkrGraduatedSymbolRenderer::Empty;
    SkrGraduatedSymbolRenderer *classic = new SkrGraduatedSymbolRenderer( type, mode );
    classic->setClassificationField( layer->fieldNameIndex( graduated->classAttribute() ) );
    const SkrRangeList &ranges = graduated->ranges();
    for ( const SkrRendererRangeV2 &range : ranges )
    {
      SkrSymbol *symbol = symbolV2toV1( range.symbol() );
      if ( !symbol )
        continue;
      // Limits go back to text in a form that rendererV1toV2() parses to the same doubles, so
      // converting there and back does not shift the borders.
      symbol->setLowerValue( conversionNumber( range.lowerValue() ) );
      symbol->setUpperValue( conversionNumber( range.upperValue() ) );
      symbol->setLabel( range.label() );
      applyDataDefined( symbol, graduated->rotationField(), graduated->sizeScaleField() );
      classic->addSymbol( symbol );
    }
    converted = classic;
  }
  else
  {
    // another kind: its first symbol for every feature
    const SkrSymbolV2List symbols = r->symbols();
    SkrSymbol *symbol = symbols.isEmpty() ? nullptr : symbolV2toV1( symbols.first() );
    SkrSingleSymbolRenderer *classic = new SkrSingleSymbolRenderer( type );
    if ( symbol )
      classic->addSymbol( symbol );
    converted = classic;
  }

  layer->setRenderer( converted );
  layer->setUsingRendererV2( false );
}
