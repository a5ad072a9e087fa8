/*
 * Labels a map as it is drawn: gathers text, size and style for the features of each labelled
 * layer, turns them into candidate boxes in map coordinates, has SkrLabelSolver choose among them,
 * and paints the chosen ones. For one map the calls run init(), prepareLayer() per layer,
 * registerFeature() per feature, drawLabeling(), then exit(). Features, obstacles and layer states
 * refer to one another by index, so those lists only grow until drawLabeling() merges lines. An
 * engine and its copies share one Results object behind a mutex, through which the labels of the
 * last map reach the queries.
 */
#include "skrpallabeling.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrfeaturerendererv2.h"
#include "skrgeometry.h"
#include "skrlabelcandidategenerator.h"
#include "skrlabelgeometry.h"
#include "skrlabelgridindex.h"
#include "skrlabelsolver.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmarkersymbolv2.h"
#include "skrrenderer.h"
#include "skrrendercontext.h"
#include "skrsymbol.h"
#include "skrsymbolv2.h"
#include "skrvectorlayer.h"

//! What the engine and its copies share: the labels of the last map drawn.
struct SkrPalLabeling::Results
{
  // Held around each use of the other members, because copies of the engine may draw while another
  // answers queries on the same object.
  QMutex mutex;
  // Handed out by init(), one number per map, so the numbers follow the order in which maps were
  // begun, not finished.
  quint64 nextGeneration = 1;
  // Generation of the map whose labels are stored here. If map 5 has published and map 4 finishes
  // later, 4 is below 5 and its labels are dropped.
  quint64 publishedGeneration = 0;
  // Runs parallel to shapes: entry i of both describes the same label, which labelsAtPosition()
  // relies on. Both must be filled and replaced together.
  QList<SkrLabelPosition> positions;
  //! The shapes of the labels, for hit tests (characters of curved text).
  QVector<SkrLabelCandidate> shapes;
  // Stays 0 until a map has been published; layer() tests for that before passing the value on.
  double mapUnitsPerPixel = 0;
  int featureCount = 0;
  //! The candidates' buffer of the last map, emptied, for the next (no memory to map again).
  QVector<SkrLabelCandidate> spareCandidates;
};

//! A layer labelled in the map being drawn.
struct SkrPalLabeling::LayerState
{
  QString id;
  SkrPalLayerSettings settings;
  Skerry::GeometryType geometryType = Skerry::UnknownGeometry;
  // Index of the field that holds the text, or -1 when the text comes from the expression; a
  // prepared layer has exactly one of the two.
  int fieldIndex = -1;
  std::unique_ptr<SkrExpression> expression;
  //! Whether this map said that the expression failed for a feature.
  bool expressionFailureSaid = false;
  //! The layer font at the map's resolution, and its metrics.
  QFont font;
  QFontMetricsF metrics = QFontMetricsF( QFont() );
  // Output pixels per millimetre, raster scale included. The distance and symbol radius below are
  // already in map units, while bufferPixels stays in pixels because halos are painted in device
  // space.
  double pixelsPerMm = 1;
  double distance = 0;
  double symbolRadius = 0;
  double bufferPixels = 0;
  //! Whether the layer is drawn a second time (a map split at the antimeridian): features offered again are left out.
  bool secondPass = false;
  //! The features offered in the first pass, once there is a second.
  QSet<SkrFeatureId> seen;
  //! Advance and ink above and below the baseline of the layer font's characters below U+0300; NaN until measured.
  struct Glyph
  {
    double advance = std::nan( "" );
    double above = 0;
    double below = 0;
  };
  std::vector<Glyph> glyphs = std::vector<Glyph>( 0x300 );

  //! As SkrPalLayerSettings::plainTextExtent() in the layer font, with the characters' measures kept.
  bool plainExtent( const QString &text, double &width, double &above, double &below )
  {
    width = 0;
    above = 0;
    below = 0;
    for ( const QChar ch : text )
    {
      const ushort u = ch.unicode();
      // The early return leaves partial sums in the outputs, so a caller that gets false must
      // measure again from zero, as registerFeature() does with its width.
      if ( u < 0x20 || u >= 0x300 )
        return false;
      Glyph &g = glyphs[u];
      if ( std::isnan( g.advance ) )
      {
        g.advance = metrics.horizontalAdvance( ch );
        const QRectF ink = metrics.boundingRect( ch );
        // A character without ink keeps zero above and below: it widens the text but adds no
        // height.
        if ( !ink.isEmpty() )
        {
          // Font rectangles have y pointing down from the baseline, so the top is negative for ink
          // above it. Ink from -7 to 2 gives 7 above and 2 below.
          g.above = -ink.top();
          g.below = ink.bottom();
        }
      }
      width += g.advance;
      above = std::max( above, g.above );
      below = std::max( below, g.below );
    }
    return true;
  }
};

//! Something labels should keep clear of: a point (disc) or an edge of a line or polygon.
struct SkrPalLabeling::Obstacle
{
  // Index into mActive. Together with id it names the feature the obstacle comes from, so that a
  // feature's own geometry does not count against its own label.
  int layer = -1;
  SkrFeatureId id = -1;
  //! 0 point, 1 line edge, 2 polygon edge.
  int kind = 0;
  // Ends of an edge in map coordinates; for a point both hold the same position, and radius then
  // gives the disc. Edges keep a radius of 0.
  QPointF a;
  QPointF b;
  double radius = 0;
};

namespace
{
  //! Added to the cost of a candidate that covers an obstacle point: used only where nothing else is left.
  const double LABEL_REFUSED_COST = 1000;
  //! What such a candidate costs when it is used after all.
  const double LABEL_OBSTRUCTED_COST = 3;

  // Matches without regard to case or surrounding blanks and returns the spelling of the list, so
  // " left " gives "Left". The result is a null string when nothing matches. The list must end
  // with a null pointer, which stops the loop.
  QString labelAlignmentText( const QVariant &v, const char *const *allowed )
  {
    const QString s = v.toString().trimmed();
    for ( const char *const *a = allowed; *a; ++a )
    {
      if ( s.compare( QLatin1String( *a ), Qt::CaseInsensitive ) == 0 )
        return QString::fromLatin1( *a );
    }
    return QString();
  }

  // Writes out only when the value is understood; on false the caller's variable keeps what it
  // had. This is how an empty or unreadable data-defined value falls back to the layer's setting.
  bool labelReadBool( const QVariant &v, bool &out )
  {
    if ( !v.isValid() || v.isNull() )
      return false;
    const QString s = v.toString().trimmed().toLower();
    if ( s == QLatin1String( "1" ) || s == QLatin1String( "true" ) || s == QLatin1String( "yes" ) )
      out = true;
    else if ( s == QLatin1String( "0" ) || s == QLatin1String( "false" ) || s == QLatin1String( "no" ) )
      out = false;
    else
      return false;
    return true;
  }

  // Refuses NaN and infinities as well as text that is no number, since one such value would
  // spread through all the sizes and positions computed from it. On false, out is left as it was.
  bool labelReadDouble( const QVariant &v, double &out )
  {
    if ( !v.isValid() || v.isNull() )
      return false;
    bool ok = false;
    const double d = v.toDouble( &ok );
    if ( !ok || !std::isfinite( d ) )
      return false;
    out = d;
    return true;
  }

  // An empty or unknown colour leaves out untouched, so the layer's colour stays in force.
  bool labelReadColor( const QVariant &v, QColor &out )
  {
    const QString s = v.toString().trimmed();
    if ( s.isEmpty() || !QColor::isValidColor( s ) )
      return false;
    out = QColor( s );
    return true;
  }

  //! A font of \a pixels pixels, for a device of \a dpi.
  void labelSetPixelSize( QFont &font, double pixels, double dpi )
  {
    // Fonts are sized in points, so pixels are converted for the device: 16 pixels at 96 dpi give
    // 16 * 72 / 96 = 12 points. The clamp keeps the size above zero, which QFont requires, and
    // bounds huge sizes that arise when map units are zoomed in.
    font.setPointSizeF( std::clamp( pixels, 0.1, 5000.0 ) * 72.0 / dpi );
  }
}

SkrPalLabeling::SkrPalLabeling()
  : mResults( std::make_shared<Results>() )
{
}

// Copies the settings and the snapshot and shares the results. Active layers, features, obstacles
// and diagrams of a map in progress are not carried over, nor are the settings handed out by
// layer(); the copy needs its own init().
SkrPalLabeling::SkrPalLabeling( const SkrPalLabeling &other )
  : SkrLabelingEngineInterface( other )
  , mSearch( other.mSearch )
  , mCandPoint( other.mCandPoint )
  , mCandLine( other.mCandLine )
  , mCandPolygon( other.mCandPolygon )
  , mShowingCandidates( other.mShowingCandidates )
  , mShowingAllLabels( other.mShowingAllLabels )
  , mSnapshot( other.mSnapshot )
  , mHasSnapshot( other.mHasSnapshot )
  , mResults( other.mResults )
{
}

// Defaulted here rather than in the class, because destroying the members needs the complete types
// Results, LayerState and Obstacle.
SkrPalLabeling::~SkrPalLabeling() = default;

// The copy takes a snapshot of the layer settings at once, so later edits to the layers do not
// change what it draws. A copy of an engine that already has a snapshot keeps that one instead of
// reading the layers again.
SkrLabelingEngineInterface *SkrPalLabeling::clone()
{
  SkrPalLabeling *copy = new SkrPalLabeling( *this );
  if ( !copy->mHasSnapshot )
    copy->takeSnapshot();
  return copy;
}

void SkrPalLabeling::takeSnapshot()
{
  mSnapshot.clear();
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
  {
    const SkrVectorLayer *vl = qobject_cast<const SkrVectorLayer *>( it.value() );
    if ( !vl )
      continue;
    SkrPalLayerSettings s;
    // Vector layers without this kind of labelling are entered too, with default settings.
    // settingsFor() then finds an answer for them and need not go back to the live layer.
    if ( vl->customProperty( QStringLiteral( "labeling" ) ).toString() == QLatin1String( "pal" ) )
      s.readFromLayer( vl );
    mSnapshot.insert( it.key(), s );
  }
  mHasSnapshot = true;
}

// The snapshot comes first; the layer itself is read only when there is no snapshot or the layer
// is not in it, for instance because it was added afterwards.
SkrPalLayerSettings SkrPalLabeling::settingsFor( const SkrVectorLayer *layer ) const
{
  if ( mHasSnapshot )
  {
    auto it = mSnapshot.constFind( layer->id() );
    if ( it != mSnapshot.constEnd() )
      return it.value();
  }
  SkrPalLayerSettings s;
  if ( layer->customProperty( QStringLiteral( "labeling" ) ).toString() == QLatin1String( "pal" ) )
    s.readFromLayer( layer );
  return s;
}

// Returns a reference to an entry of mLayers, created on first use and read from the registered
// layer again at each call. Drawing takes its settings from settingsFor(), so changes made through
// this reference do not affect a map by themselves.
SkrPalLayerSettings &SkrPalLabeling::layer( const QString &layerName )
{
  SkrPalLayerSettings &s = mLayers[layerName];
  if ( const SkrVectorLayer *vl = qobject_cast<const SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( layerName ) ) )
    s.readFromLayer( vl );
  QMutexLocker locker( &mResults->mutex );
  if ( mResults->mapUnitsPerPixel > 0 )
    s.mapUnitsPerPixel = mResults->mapUnitsPerPixel;
  return s;
}

void SkrPalLabeling::numCandidatePositions( int &candPoint, int &candLine, int &candPolygon )
{
  candPoint = mCandPoint;
  candLine = mCandLine;
  candPolygon = mCandPolygon;
}

// At least one position is kept for each kind of geometry, whatever is asked for.
void SkrPalLabeling::setNumCandidatePositions( int candPoint, int candLine, int candPolygon )
{
  mCandPoint = std::max( 1, candPoint );
  mCandLine = std::max( 1, candLine );
  mCandPolygon = std::max( 1, candPolygon );
}

void SkrPalLabeling::setSearchMethod( Search s )
{
  mSearch = s;
}

SkrPalLabeling::Search SkrPalLabeling::searchMethod() const
{
  return mSearch;
}

// Starts a map: drops whatever the previous one left and falls back to 96 dpi and an unknown
// resolution (0) without a renderer. prepareLayer() later replaces both from the render context.
void SkrPalLabeling::init( SkrMapRenderer *mr )
{
  mActive.clear();
  mActiveIndex.clear();
  mFeatures.clear();
  mObstacles.clear();
  mDiagrams.clear();
  {
    QMutexLocker locker( &mResults->mutex );
    // Taken at the start of the map and compared at the end of drawLabeling(), so that a slow
    // older map cannot overwrite the labels of a newer one.
    mGeneration = mResults->nextGeneration++;
  }
  mDpi = mr && mr->outputDpi() > 0 ? mr->outputDpi() : 96.0;
  mMapUnitsPerPixel = mr ? mr->mapUnitsPerPixel() : 0;
}

bool SkrPalLabeling::willUseLayer( SkrVectorLayer *layer )
{
  if ( !layer || !layer->hasGeometryType() )
    return false;
  const SkrPalLayerSettings s = settingsFor( layer );
  return s.labelingEnabled;
}

// Returns 1 when the layer is to be labelled, else 0, and adds the fields its labels need to
// attrIndices. The layer becomes active only in the last lines, so any earlier return leaves the
// engine without it, and registerFeature() then ignores its features both as labels and as
// obstacles.
int SkrPalLabeling::prepareLayer( SkrVectorLayer *layer, QSet<int> &attrIndices, SkrRenderContext &ctx )
{
  if ( !layer )
    return 0;
  if ( mActiveIndex.contains( layer->id() ) )
  {
    // the second half of a map split at the antimeridian: same layer, same attributes
    const int index = mActiveIndex.value( layer->id() );
    LayerState &state = *mActive.at( index );
    if ( !state.secondPass )
    {
      // The set of seen features is built only now, from what the first pass left behind, so a map
      // drawn in one pass does not pay for it. From here on registerFeature() keeps it up to date.
      state.secondPass = true;
      for ( const SkrLabelFeature &f : qAsConst( mFeatures ) )
      {
        if ( f.layer == index )
          state.seen.insert( f.id );
      }
      // features without a label are obstacles only: offered again, they would be twice
      for ( const Obstacle &o : qAsConst( mObstacles ) )
      {
        if ( o.layer == index )
          state.seen.insert( o.id );
      }
    }
    // This call brings its own attribute set, so the fields are added again although the layer is
    // already prepared.
    if ( state.fieldIndex >= 0 )
      attrIndices.insert( state.fieldIndex );
    for ( int index : qAsConst( state.settings.dataDefinedFields ) )
      attrIndices.insert( index );
    if ( state.expression )
    {
      for ( const QString &name : state.expression->referencedColumns() )
      {
        const int i = layer->fieldNameIndex( name );
        if ( i >= 0 )
          attrIndices.insert( i );
      }
    }
    return 1;
  }

  std::unique_ptr<LayerState> state( new LayerState );
  state->id = layer->id();
  state->settings = settingsFor( layer );
  SkrPalLayerSettings &s = state->settings;
  if ( !s.labelingEnabled )
    return 0;
  const double scale = ctx.rendererScale();
  // A limit of 0 means none, and the limits themselves still count as inside: with 1000 and 50000,
  // labels appear from scale 1000 to 50000 inclusive.
  if ( ( s.minScale > 0 && scale < s.minScale ) || ( s.maxScale > 0 && scale > s.maxScale ) )
    return 0;

  const SkrFieldMap &fields = layer->pendingFields();
  if ( s.fieldIsExpression )
  {
    // An expression that does not parse or cannot be prepared for these fields leaves the whole
    // layer unlabelled, instead of failing again for each feature.
    state->expression.reset( new SkrExpression( s.fieldName ) );
    if ( state->expression->hasParserError() || !state->expression->prepare( fields ) )
      return 0;
    for ( const QString &name : state->expression->referencedColumns() )
    {
      const int i = layer->fieldNameIndex( name );
      if ( i >= 0 )
        attrIndices.insert( i );
    }
  }
  else
  {
    state->fieldIndex = layer->fieldNameIndex( s.fieldName );
    if ( state->fieldIndex < 0 )
      return 0;
    attrIndices.insert( state->fieldIndex );
  }
  // data-defined values from fields the layer has; a binding to a missing field is left out
  for ( auto it = s.dataDefinedFields.begin(); it != s.dataDefinedFields.end(); )
  {
    // Erasing affects this map's own copy of the settings, not the snapshot. The iterator returned
    // by erase() already points to the next entry, hence no increment in that branch.
    if ( fields.contains( it.value() ) )
    {
      attrIndices.insert( it.value() );
      ++it;
    }
    else
      it = s.dataDefinedFields.erase( it );
  }

  // the map's resolution
  mMapUnitsPerPixel = ctx.mapToPixel().mapUnitsPerPixel();
  // Written as a negated comparison so that NaN is refused along with zero and negative values;
  // the resolution is a divisor further down.
  if ( !( mMapUnitsPerPixel > 0 ) )
    return 0;
  // The scale factor is in pixels per millimetre: 4 gives 4 * 25.4 = 101.6 dpi.
  if ( ctx.scaleFactor() > 0 )
    mDpi = ctx.scaleFactor() * 25.4;
  // A one-pixel image that serves only to give font metrics the output's resolution. The image
  // reports whole dpi, so 101.6 comes back as 102; the tolerance of half a dpi keeps it from being
  // rebuilt for each layer.
  if ( mMetricsDevice.isNull() || std::fabs( mMetricsDevice.logicalDpiY() - mDpi ) > 0.5 )
  {
    mMetricsDevice = QImage( 1, 1, QImage::Format_ARGB32_Premultiplied );
    mMetricsDevice.setDotsPerMeterX( qRound( mDpi / 0.0254 ) );
    mMetricsDevice.setDotsPerMeterY( qRound( mDpi / 0.0254 ) );
  }
  s.mapUnitsPerPixel = mMapUnitsPerPixel;
  state->pixelsPerMm = ( ctx.scaleFactor() > 0 ? ctx.scaleFactor() : mDpi / 25.4 ) * ctx.rasterScaleFactor();

  // QFont reports a size of -1 when it was set in pixels, and 10 points are used then. At 4 pixels
  // per millimetre, 10 points become 10 * 25.4 / 72 * 4, about 14.1 pixels.
  const double size = s.labelTextFont.pointSizeF() > 0 ? s.labelTextFont.pointSizeF() : 10.0;
  state->font = s.labelTextFont;
  // points to output pixels as symbols are sized: with the raster scale of a scaled painter
  labelSetPixelSize( state->font, s.fontSizeMapUnits ? size / mMapUnitsPerPixel : size * 25.4 / 72.0 * state->pixelsPerMm, mDpi );
  state->metrics = QFontMetricsF( state->font, &mMetricsDevice );
  // A distance of 2 mm at 4 pixels per millimetre and 0.5 map units per pixel is 2 * 4 * 0.5 = 4
  // map units.
  state->distance = s.distanceMapUnits ? s.distance : s.distance * state->pixelsPerMm * mMapUnitsPerPixel;
  state->bufferPixels = s.bufferSize * state->pixelsPerMm;
  state->geometryType = layer->geometryType();

  // labels around points keep clear of the point's symbol
  if ( state->geometryType == Skerry::Point )
  {
    // Diameter assumed when the renderer yields no marker size.
    double symbolMm = 2.0;
    if ( layer->isUsingRendererV2() && layer->rendererV2() )
    {
      // The largest of the renderer's markers counts for all features, since the symbol of a
      // single feature is not looked up here.
      double largest = 0;
      const SkrSymbolV2List symbols = layer->rendererV2()->symbols();
      for ( SkrSymbolV2 *symbol : symbols )
      {
        const SkrMarkerSymbolV2 *marker = dynamic_cast<const SkrMarkerSymbolV2 *>( symbol );
        if ( !marker )
          continue;
        // Sizes in map units are brought to millimetres to compare them with the others: 10 map
        // units at 0.5 per pixel and 4 pixels per millimetre are 5 mm.
        const double mm = marker->outputUnit() == SkrSymbolV2::MapUnit ? marker->size() / mMapUnitsPerPixel / state->pixelsPerMm : marker->size();
        largest = std::max( largest, mm );
      }
      if ( largest > 0 )
        symbolMm = largest;
    }
    else if ( !layer->isUsingRendererV2() && layer->renderer() )
    {
      double largest = 0;
      for ( const SkrSymbol *symbol : layer->renderer()->symbols() )
        largest = std::max( largest, symbol->pointSize() );
      if ( largest > 0 )
        symbolMm = largest;
    }
    // Half the size, back in map units: 5 mm gives 2.5 * 4 * 0.5 = 5.
    state->symbolRadius = symbolMm / 2 * state->pixelsPerMm * mMapUnitsPerPixel;
  }

  // The index must be taken before the state is appended, when the size of mActive is still the
  // position it will get. Labels and obstacles keep this number until exit() or the next init().
  mActiveIndex.insert( state->id, static_cast<int>( mActive.size() ) );
  mActive.push_back( std::move( state ) );
  return 1;
}

// Copies all that drawing needs into a SkrLabelFeature, so the feature itself is not needed
// afterwards. Obstacles are stored before the text is looked at: a feature with no text, or one
// too small to label, still keeps other labels away.
void SkrPalLabeling::registerFeature( SkrVectorLayer *layer, SkrFeature &feat, const SkrRenderContext &context )
{
  if ( !layer )
    return;
  auto index = mActiveIndex.constFind( layer->id() );
  if ( index == mActiveIndex.constEnd() )
    return;
  LayerState &state = *mActive.at( index.value() );
  const SkrPalLayerSettings &s = state.settings;
  if ( state.secondPass )
  {
    if ( state.seen.contains( feat.id() ) )
      return;
    state.seen.insert( feat.id() );
  }

  const SkrGeometry *geometry = feat.geometry();
  if ( !geometry || geometry->isNull() )
    return;
  QVector<SkrLabelGeometry::Part> parts;
  if ( !SkrLabelGeometry::parts( *geometry, context.coordinateTransform(), parts ) || parts.isEmpty() )
    return;

  // the layer's features keep other labels away
  if ( s.isObstacle )
  {
    for ( const SkrLabelGeometry::Part &part : qAsConst( parts ) )
    {
      for ( const QPolygonF &ring : part.rings )
      {
        if ( part.type == Skerry::Point )
        {
          for ( const QPointF &p : ring )
          {
            Obstacle o;
            o.layer = index.value();
            o.id = feat.id();
            o.kind = 0;
            o.a = p;
            o.b = p;
            o.radius = state.symbolRadius;
            mObstacles << o;
          }
          continue;
        }
        // A ring of n points gives n - 1 edges, one for each pair of neighbours.
        const int n = ring.size();
        for ( int i = 1; i < n; ++i )
        {
          Obstacle o;
          o.layer = index.value();
          o.id = feat.id();
          o.kind = part.type == Skerry::Polygon ? 2 : 1;
          o.a = ring.at( i - 1 );
          o.b = ring.at( i );
          mObstacles << o;
        }
      }
    }
  }

  // the text
  QVariant value;
  if ( state.expression )
  {
    value = state.expression->evaluate( &feat );
    if ( state.expression->hasEvalError() )
    {
      // said once: the label of a feature whose expression fails is left out
      if ( !state.expressionFailureSaid )
        SkrLogger::warningOnce( QStringLiteral( "Labels of layer %1: the expression failed and its labels are left out: %2" )
                                .arg( state.id, state.expression->evalErrorString().left( 512 ) ) );
      state.expressionFailureSaid = true;
      return;
    }
  }
  else
    value = feat.attribute( state.fieldIndex );
  // Null values get no label, rather than an empty or zero text.
  if ( !value.isValid() || value.isNull() )
    return;
  QString text;
  bool isNumber = false;
  // Text that reads as a number is formatted too: "3.14159" with two decimals and the plus sign
  // becomes "+3.14". Zero and negative numbers get no plus.
  const double number = value.toDouble( &isNumber );
  if ( s.formattedNumbers && isNumber )
  {
    text = QString::number( number, 'f', s.decimalPlaces );
    if ( s.showPlusSign && number > 0 )
      text.prepend( QLatin1Char( '+' ) );
  }
  else
    text = value.toString();
  if ( text.trimmed().isEmpty() )
    return;

  // Starts from the layer's values; the data-defined properties below replace single ones for this
  // feature.
  SkrLabelFeature f;
  f.layer = index.value();
  f.id = feat.id();
  f.placement = s.placement;
  f.lineFlags = s.lineFlags;
  f.priority = s.priority;
  f.symbolRadius = state.symbolRadius;
  f.distance = state.distance;
  f.font = state.font;
  f.metrics = state.metrics;
  f.color = s.labelTextColor;
  f.bufferColor = s.bufferColor;
  f.bufferPixels = state.bufferPixels;

  // data-defined overrides
  const SkrAttributeMap &attributes = feat.attributeMap();
  // Gives an invalid variant when the property is not bound to a field or the feature lacks the
  // attribute. The labelRead helpers refuse such a value, which leaves the layer's setting in
  // place.
  auto dd = [&]( SkrPalLayerSettings::DataDefinedProperties p ) -> QVariant
  {
    auto it = s.dataDefinedFields.constFind( p );
    if ( it == s.dataDefinedFields.constEnd() )
      return QVariant();
    return attributes.value( it.value() );
  };
  bool fontChanged = false;
  double d = 0;
  bool flag = false;
  if ( labelReadDouble( dd( SkrPalLayerSettings::PropFontSize ), d ) && d > 0 )
  {
    labelSetPixelSize( f.font, s.fontSizeMapUnits ? d / mMapUnitsPerPixel : d * 25.4 / 72.0 * state.pixelsPerMm, mDpi );
    fontChanged = true;
  }
  const QString family = dd( SkrPalLayerSettings::PropFontFamily ).toString();
  if ( !family.isEmpty() )
  {
    f.font.setFamily( family );
    fontChanged = true;
  }
  // Pairs each property with the QFont setter it drives, so the four styles share one loop.
  const struct
  {
    SkrPalLayerSettings::DataDefinedProperties p;
    void ( QFont::*set )( bool );
  } styles[] =
  {
    { SkrPalLayerSettings::PropBold, &QFont::setBold }, { SkrPalLayerSettings::PropItalic, &QFont::setItalic },
    { SkrPalLayerSettings::PropUnderline, &QFont::setUnderline }, { SkrPalLayerSettings::PropStrikeout, &QFont::setStrikeOut },
  };
  for ( const auto &style : styles )
  {
    if ( labelReadBool( dd( style.p ), flag ) )
    {
      ( f.font.*style.set )( flag );
      fontChanged = true;
    }
  }
  // Metrics are built anew only for features whose font differs; the others share the layer's. The
  // flag also decides below whether the cached character measures may be used, as those hold for
  // the layer font alone.
  if ( fontChanged )
    f.metrics = QFontMetricsF( f.font, &mMetricsDevice );
  labelReadColor( dd( SkrPalLayerSettings::PropColor ), f.color );
  labelReadColor( dd( SkrPalLayerSettings::PropBufferColor ), f.bufferColor );
  // A negative size counts as 0, and drawLabeling() then paints no halo.
  if ( labelReadDouble( dd( SkrPalLayerSettings::PropBufferSize ), d ) )
    f.bufferPixels = std::max( 0.0, d ) * state.pixelsPerMm;
  if ( labelReadDouble( dd( SkrPalLayerSettings::PropLabelDistance ), d ) )
    f.distance = s.distanceMapUnits ? d : d * state.pixelsPerMm * mMapUnitsPerPixel;

  // lines and size
  const bool lineLabel = state.geometryType == Skerry::Line && ( s.placement == SkrPalLayerSettings::PlaceParallel || s.placement == SkrPalLayerSettings::PlaceCurved );
  // Only labels that run along a line carry a direction mark; for other placements the setting is
  // ignored.
  f.directionSymbol = s.directionSymbol && lineLabel;
  f.lines = s.textLines( text );
  if ( f.lines.isEmpty() )
    return;
  // the label's size: one line of plain text is as tall as its ink (a twentieth of a line
  // more above and below), as SkrPalLayerSettings::calculateLabelSize() measures it
  const double lineHeight = f.metrics.height();
  double widest = 0;
  double heightPx = lineHeight * f.lines.size();
  double baselinePx = f.metrics.descent();
  double above = 0, below = 0;
  // The mark is measured as '>' whichever way it will point, because the direction is known only
  // once a candidate is chosen; labelText() then writes '<' or '>'.
  const QString measured = f.directionSymbol ? f.lines.first() + QLatin1Char( '>' ) : f.lines.first();
  const bool plain = f.lines.size() == 1 && s.placement != SkrPalLayerSettings::PlaceCurved
                     && ( fontChanged ? SkrPalLayerSettings::plainTextExtent( f.metrics, measured, widest, above, below )
                          : state.plainExtent( measured, widest, above, below ) );
  if ( plain )
  {
    if ( !( above + below > 0 ) )
      return; // nothing to see
    // With a line height of 20, 9 above and 3 below the baseline, the label is 9 + 3 + 2 = 14 high
    // and its baseline lies 3 + 1 = 4 above the bottom edge.
    heightPx = above + below + 0.1 * lineHeight;
    baselinePx = below + 0.05 * lineHeight;
  }
  else
  {
    // Several lines, curved text or characters outside the simple range: the widest line counts,
    // with full line heights. The reset discards what a broken-off measurement left in the
    // variable.
    widest = 0;
    for ( const QString &line : qAsConst( f.lines ) )
      widest = std::max( widest, f.metrics.horizontalAdvance( line ) );
    if ( f.directionSymbol )
      widest += f.metrics.horizontalAdvance( QLatin1Char( '>' ) );
  }
  // From here on the size is in map units, like the geometry; drawLabel() divides by the same
  // resolution to get back to pixels.
  f.width = widest * mMapUnitsPerPixel;
  f.height = heightPx * mMapUnitsPerPixel;
  f.baseline = baselinePx * mMapUnitsPerPixel;

  // a position given by the feature
  double x = 0, y = 0;
  // Both coordinates must be readable; with one alone the label is placed like any other. A fixed
  // label skips the choice of part and the minimum size below, and is left out of line merging and
  // obstacle costs.
  if ( labelReadDouble( dd( SkrPalLayerSettings::PropPositionX ), x ) && labelReadDouble( dd( SkrPalLayerSettings::PropPositionY ), y ) )
  {
    QPointF anchor( x, y );
    if ( const SkrCoordinateTransform *ct = context.coordinateTransform() )
    {
      try
      {
        anchor = ct->transform( x, y ).toQPointF();
      }
      catch ( SkrCsException & )
      {
        // A position that cannot be transformed leaves the feature without a label instead of
        // placing it elsewhere.
        return;
      }
    }
    static const char *const HORIZONTAL[] = { "Left", "Center", "Right", nullptr };
    static const char *const VERTICAL[] = { "Bottom", "Base", "Half", "Top", "Cap", nullptr };
    const QString hali = labelAlignmentText( dd( SkrPalLayerSettings::PropHorizontalAlignment ), HORIZONTAL );
    const QString vali = labelAlignmentText( dd( SkrPalLayerSettings::PropVerticalAlignment ), VERTICAL );
    double dx = 0, dy = 0;
    const double descentRatio = f.metrics.height() > 0 ? f.metrics.descent() / f.metrics.height() : 0;
    SkrPalLayerSettings::anchorOffset( hali, vali, f.width, f.height, descentRatio, dx, dy );
    double angle = 0;
    if ( labelReadDouble( dd( SkrPalLayerSettings::PropRotation ), d ) )
      angle = d * M_PI / 180.0;
    // The offset from the box's origin to its anchor turns with the label, so the anchor stays on
    // the given point. For an offset of (10, 0) and 90 degrees it becomes (0, 10), and the box
    // starts 10 below the anchor.
    const double rx = dx * std::cos( angle ) - dy * std::sin( angle );
    const double ry = dx * std::sin( angle ) + dy * std::cos( angle );
    f.fixed = true;
    f.fixedBox = SkrLabelCandidate::Box( anchor.x() - rx, anchor.y() - ry, f.width, f.height, angle );
    f.parts = parts;
    mFeatures.append( std::move( f ) );
    return;
  }

  // one part (the largest) unless every part gets its label; lines to merge keep them all
  if ( !s.labelEveryPart && parts.size() > 1 && !( s.mergeConnectedLines && state.geometryType == Skerry::Line ) )
  {
    int best = 0;
    // Starting below zero lets a part of size 0 win, so for points, which are not measured, the
    // first part is kept.
    double bestSize = -1;
    for ( int i = 0; i < parts.size(); ++i )
    {
      const SkrLabelGeometry::Part &part = parts.at( i );
      double size = 0;
      if ( part.type == Skerry::Line )
        size = SkrLabelGeometry::length( part.rings.first() );
      else if ( part.type == Skerry::Polygon )
        size = SkrLabelGeometry::area( part.rings );
      if ( size > bestSize )
      {
        bestSize = size;
        best = i;
      }
    }
    parts = QVector<SkrLabelGeometry::Part>() << parts.at( best );
  }

  // too small to label
  if ( s.minimumFeatureSize > 0 )
  {
    // At 0.5 map units per pixel and 4 pixels per millimetre, one map unit is 1 / (0.5 * 4) = 0.5
    // mm. Polygons are measured by the side of a square of equal area: 400 square units give 20
    // units, or 10 mm. Points start at the minimum itself and so pass.
    const double mmPerMapUnit = 1.0 / ( mMapUnitsPerPixel * state.pixelsPerMm );
    QVector<SkrLabelGeometry::Part> kept;
    for ( const SkrLabelGeometry::Part &part : qAsConst( parts ) )
    {
      double mm = s.minimumFeatureSize;
      if ( part.type == Skerry::Line )
        mm = SkrLabelGeometry::length( part.rings.first() ) * mmPerMapUnit;
      else if ( part.type == Skerry::Polygon )
        mm = std::sqrt( SkrLabelGeometry::area( part.rings ) ) * mmPerMapUnit;
      if ( mm >= s.minimumFeatureSize )
        kept << part;
    }
    parts = kept;
    if ( parts.isEmpty() )
      return;
  }
  f.parts = std::move( parts );
  mFeatures.append( std::move( f ) );
}

// Joins touching lines of one layer that carry the same text, so that a road in many pieces gets
// one label. It removes entries from mFeatures and must therefore run before candidates are
// generated, as they refer to features by index.
void SkrPalLabeling::mergeLines()
{
  // per layer and text, the features to join
  QHash<QPair<int, QString>, QVector<int>> groups;
  for ( int i = 0; i < mFeatures.size(); ++i )
  {
    const SkrLabelFeature &f = mFeatures.at( i );
    if ( f.fixed || f.layer < 0 || !mActive.at( f.layer )->settings.mergeConnectedLines || mActive.at( f.layer )->geometryType != Skerry::Line )
      continue;
    // A feature alone in its group goes through the joining as well, which connects its own parts.
    groups[qMakePair( f.layer, f.lines.join( QLatin1Char( '\n' ) ) )] << i;
  }
  QVector<bool> drop( mFeatures.size(), false );
  for ( auto g = groups.constBegin(); g != groups.constEnd(); ++g )
  {
    QVector<QPolygonF> lines;
    for ( int i : g.value() )
    {
      for ( const SkrLabelGeometry::Part &part : mFeatures.at( i ).parts )
      {
        if ( part.type == Skerry::Line && !part.rings.isEmpty() && part.rings.first().size() > 1 )
          lines << part.rings.first();
      }
    }
    // join lines whose ends meet until none do
    bool joined = true;
    while ( joined && lines.size() > 1 )
    {
      joined = false;
      // Maps each end point to the lines that have it, by exact coordinates. It is rebuilt after
      // every join, because removing a line shifts the indexes behind it.
      QHash<QPair<double, double>, QVector<int>> ends;
      for ( int i = 0; i < lines.size(); ++i )
      {
        ends[qMakePair( lines.at( i ).first().x(), lines.at( i ).first().y() )] << i;
        ends[qMakePair( lines.at( i ).last().x(), lines.at( i ).last().y() )] << i;
      }
      for ( int i = 0; i < lines.size() && !joined; ++i )
      {
        for ( int end = 0; end < 2 && !joined; ++end )
        {
          const QPointF p = end == 0 ? lines.at( i ).first() : lines.at( i ).last();
          for ( int j : ends.value( qMakePair( p.x(), p.y() ) ) )
          {
            // A line is listed under both its ends, and twice under the same point when it is
            // closed; it must not be joined to itself.
            if ( j == i )
              continue;
            // Both copies are turned so that a ends and b begins at the shared point. For a =
            // (0,0),(1,0) and b = (2,0),(1,0), b is reversed, loses its first point, and the
            // result is (0,0),(1,0),(2,0) without a doubled vertex.
            QPolygonF a = lines.at( i );
            QPolygonF b = lines.at( j );
            if ( end == 0 )
              std::reverse( a.begin(), a.end() );
            // a now ends at p
            if ( b.last() == p )
              std::reverse( b.begin(), b.end() );
            b.removeFirst();
            a += b;
            lines[i] = a;
            lines.removeAt( j );
            joined = true;
            break;
          }
        }
      }
    }
    // The first feature of the group takes over the joined lines and keeps its own id, font and
    // priority; the other members are dropped.
    const int first = g.value().first();
    SkrLabelFeature &target = mFeatures[first];
    QVector<SkrLabelGeometry::Part> parts;
    for ( const QPolygonF &line : qAsConst( lines ) )
    {
      SkrLabelGeometry::Part part;
      part.type = Skerry::Line;
      part.rings << line;
      parts << part;
    }
    if ( !mActive.at( target.layer )->settings.labelEveryPart && parts.size() > 1 )
    {
      int best = 0;
      for ( int i = 1; i < parts.size(); ++i )
      {
        if ( SkrLabelGeometry::length( parts.at( i ).rings.first() ) > SkrLabelGeometry::length( parts.at( best ).rings.first() ) )
          best = i;
      }
      parts = QVector<SkrLabelGeometry::Part>() << parts.at( best );
    }
    target.parts = parts;
    for ( int k = 1; k < g.value().size(); ++k )
      drop[g.value().at( k )] = true;
  }
  if ( groups.isEmpty() )
    return;
  QVector<SkrLabelFeature> kept;
  kept.reserve( mFeatures.size() );
  for ( int i = 0; i < mFeatures.size(); ++i )
  {
    if ( !drop.at( i ) )
      kept << mFeatures.at( i );
  }
  mFeatures = kept;
}

// Raises the cost of candidates that cover foreign features. Crossed edges only make a position
// less attractive, while a covered point marks it as refused; drawLabeling() sorts out the refused
// ones afterwards.
void SkrPalLabeling::applyObstacles( QVector<SkrLabelCandidate> &candidates )
{
  if ( mObstacles.isEmpty() || candidates.isEmpty() )
    return;
  QRectF area;
  for ( const Obstacle &o : qAsConst( mObstacles ) )
  {
    const QRectF r = QRectF( o.a, o.b ).normalized().adjusted( -o.radius, -o.radius, o.radius, o.radius );
    area = area.isNull() ? r : area.united( r );
  }
  // The widest of a sample of candidates serves as the measure for the grid. Of 1000 candidates,
  // every third is looked at; if all have no width, a 64th of the obstacles' extent is used.
  double typical = 0;
  for ( int i = 0; i < candidates.size(); i += std::max( 1, candidates.size() / 256 ) )
    typical = std::max( typical, candidates.at( i ).bounds.width() );
  SkrLabelGridIndex index( area, typical > 0 ? typical : area.width() / 64 );
  for ( int i = 0; i < mObstacles.size(); ++i )
  {
    const Obstacle &o = mObstacles.at( i );
    index.insert( i, QRectF( o.a, o.b ).normalized().adjusted( -o.radius, -o.radius, o.radius, o.radius ) );
  }
  for ( SkrLabelCandidate &c : candidates )
  {
    const SkrLabelFeature &f = mFeatures.at( c.feature );
    if ( f.fixed )
      continue;
    bool refused = false;
    double lineCost = 0;
    double polygonCost = 0;
    index.query( c.bounds, [&]( int i )
    {
      const Obstacle &o = mObstacles.at( i );
      // Both numbers are compared, since features of different layers can have the same id.
      if ( o.layer == f.layer && o.id == f.id )
        return true; // its own feature
      if ( o.kind == 0 )
      {
        // The disc is at least one pixel in radius, so a point without a symbol size still counts.
        if ( c.intersectsDisc( o.a, std::max( o.radius, mMapUnitsPerPixel ) ) )
        {
          refused = true;
          // One covered point settles the matter, so the search ends; edge costs not yet added
          // hardly matter beside the refusal.
          return false;
        }
      }
      else if ( c.intersectsSegment( o.a, o.b ) )
      {
        if ( o.kind == 1 )
          lineCost += 0.5;
        else
          polygonCost += 0.2;
      }
      return true;
    } );
    // The caps stop dense linework from outweighing everything else. Three line edges and seven
    // polygon edges cost 1.5 + 1 = 2.5, as the 1.4 for the polygons is cut to 1.
    c.cost += std::min( lineCost, 2.0 ) + std::min( polygonCost, 1.0 ) + ( refused ? LABEL_REFUSED_COST : 0.0 );
  }
}

// Runs the whole placement: merge lines, generate candidates, weigh obstacles, sort, solve, paint,
// publish. When rendering is stopped it returns early, and the labels of the last completed map
// stay in the shared results.
void SkrPalLabeling::drawLabeling( SkrRenderContext &context )
{
  QPainter *painter = context.painter();
  const SkrRectangle mapExtent = context.extent();
  const QRectF extent( mapExtent.xMinimum(), mapExtent.yMinimum(), mapExtent.width(), mapExtent.height() );
  auto stopped = [&context]() { return context.renderingStopped(); };

  // the candidates go into the buffer of an earlier map (its memory is already mapped)
  QVector<SkrLabelCandidate> candidates;
  {
    QMutexLocker locker( &mResults->mutex );
    candidates.swap( mResults->spareCandidates );
  }
  candidates.clear();
  // Gives the buffer back on every way out of the function, early returns included. Of this buffer
  // and the one stored meanwhile by another copy, the larger is kept. It is declared after
  // candidates and so destroyed before them.
  struct ReturnBuffer
  {
    QVector<SkrLabelCandidate> &candidates;
    Results &results;
    ~ReturnBuffer()
    {
      candidates.clear();
      QMutexLocker locker( &results.mutex );
      if ( candidates.capacity() > results.spareCandidates.capacity() )
        results.spareCandidates.swap( candidates );
    }
  } returnBuffer { candidates, *mResults };
  if ( !mFeatures.isEmpty() && painter && mMapUnitsPerPixel > 0 && !stopped() )
  {
    mergeLines();
    const SkrLabelCandidateGenerator generator( extent, mCandPoint, mCandLine, mCandPolygon, mMapUnitsPerPixel );
    candidates.reserve( mFeatures.size() * ( std::max( { mCandPoint, mCandLine, mCandPolygon } ) + 2 ) );
    for ( int i = 0; i < mFeatures.size(); ++i )
    {
      if ( i % 1024 == 0 && stopped() )
        return;
      // Candidates carry i as their feature number, so the order of mFeatures must not change from
      // here on.
      generator.generate( mFeatures.at( i ), i, candidates );
    }
    applyObstacles( candidates );
    if ( stopped() )
      return;

    // each feature's candidates, cheapest first; those that cover an obstacle only where nothing else is left
    for ( int i = 0; i < candidates.size(); ++i )
      mFeatures[candidates.at( i ).feature].candidates << i;
    for ( SkrLabelFeature &f : mFeatures )
    {
      // The solver expects the cheapest first. The stable sort keeps the generator's order among
      // equal costs.
      std::stable_sort( f.candidates.begin(), f.candidates.end(), [&candidates]( int a, int b )
      {
        return candidates.at( a ).cost < candidates.at( b ).cost;
      } );
      // With costs 1, 2 and 1001, two are usable and the third is cut off.
      int usable = 0;
      while ( usable < f.candidates.size() && candidates.at( f.candidates.at( usable ) ).cost < LABEL_REFUSED_COST )
        ++usable;
      if ( usable > 0 )
        f.candidates.resize( usable );
      else
      {
        // When all of them are refused, each loses 1000 - 3 = 997, so 1001.5 becomes 4.5. The
        // order stays the same, but the feature can compete again at a moderate cost.
        for ( int c : qAsConst( f.candidates ) )
          candidates[c].cost -= LABEL_REFUSED_COST - LABEL_OBSTRUCTED_COST;
      }
    }
  }

  QVector<int> chosen( mFeatures.size(), -1 );
  if ( !candidates.isEmpty() )
  {
    // The solver holds references to both lists, so neither may change while it exists.
    SkrLabelSolver solver( candidates, mFeatures, extent );
    solver.solve( static_cast<int>( mSearch ), stopped );
    if ( stopped() )
      return;
    chosen = solver.solution();
  }
  // Features the solver left out get their cheapest candidate regardless of overlaps; those
  // already placed stay where they are. A feature without candidates remains at -1.
  if ( mShowingAllLabels )
  {
    for ( int i = 0; i < mFeatures.size(); ++i )
    {
      if ( chosen.at( i ) >= 0 )
        continue;
      if ( !mFeatures.at( i ).candidates.isEmpty() )
        chosen[i] = mFeatures.at( i ).candidates.first();
    }
  }

  QList<SkrLabelPosition> positions;
  QVector<SkrLabelCandidate> shapes;
  if ( painter )
  {
    const SkrMapToPixel &mtp = context.mapToPixel();
    painter->save();
    painter->setRenderHint( QPainter::Antialiasing, true );
    painter->setRenderHint( QPainter::TextAntialiasing, true );
    if ( mShowingCandidates )
    {
      // A pen of width 0 draws a line one pixel wide at any scale.
      painter->setPen( QPen( QColor( 0, 0, 255, 120 ), 0 ) );
      painter->setBrush( Qt::NoBrush );
      for ( const SkrLabelCandidate &c : qAsConst( candidates ) )
      {
        QPolygonF outline;
        for ( int k = 0; k < 4; ++k )
          outline << mtp.transform( SkrPoint( c.outline.corner( k ) ) ).toQPointF();
        painter->drawPolygon( outline );
      }
    }
    // halos under every text
    for ( int i = 0; i < mFeatures.size() && !stopped(); ++i )
    {
      if ( chosen.at( i ) >= 0 && mFeatures.at( i ).bufferPixels > 0 )
        drawLabel( painter, mtp, mFeatures.at( i ), candidates.at( chosen.at( i ) ), true );
    }
    for ( int i = 0; i < mFeatures.size() && !stopped(); ++i )
    {
      if ( chosen.at( i ) >= 0 )
        drawLabel( painter, mtp, mFeatures.at( i ), candidates.at( chosen.at( i ) ), false );
    }
    painter->restore();
  }
  // A map stopped while painting may lack some labels, so its list is not published.
  if ( stopped() )
    return;

  for ( int i = 0; i < mFeatures.size(); ++i )
  {
    if ( chosen.at( i ) < 0 )
      continue;
    const SkrLabelFeature &f = mFeatures.at( i );
    const SkrLabelCandidate &c = candidates.at( chosen.at( i ) );
    QVector<SkrPoint> corners;
    for ( int k = 0; k < 4; ++k )
      corners << SkrPoint( c.outline.corner( k ) );
    // Map coordinates grow upwards while QRectF calls the smaller y its top, so top() is the
    // minimum here.
    const SkrRectangle rect( c.bounds.left(), c.bounds.top(), c.bounds.right(), c.bounds.bottom() );
    positions << SkrLabelPosition( f.id, c.outline.angle, corners, rect, c.outline.w, c.outline.h, mActive.at( f.layer )->id, false );
    shapes << c;
  }

  // Diagrams take no part in the choice of labels; they are only added to the published lists so
  // that queries find them. Their shape has feature -1 as it belongs to no entry of mFeatures.
  for ( const SkrLabelPosition &diagram : qAsConst( mDiagrams ) )
  {
    positions << diagram;
    shapes << SkrLabelCandidate( -1, SkrLabelCandidate::Box( diagram.labelRect.xMinimum(), diagram.labelRect.yMinimum(), diagram.labelRect.width(),
                                 diagram.labelRect.height(), 0 ), 0 );
  }

  QMutexLocker locker( &mResults->mutex );
  if ( mGeneration >= mResults->publishedGeneration )
  {
    mResults->publishedGeneration = mGeneration;
    mResults->positions = positions;
    mResults->shapes = shapes;
    mResults->mapUnitsPerPixel = mMapUnitsPerPixel;
    mResults->featureCount = mFeatures.size();
  }
}

// The mark goes before the text when the candidate runs against the line's direction, giving
// "<Main", and otherwise after it, giving "Main>".
QString SkrPalLabeling::labelText( const SkrLabelFeature &f, const SkrLabelCandidate &c, int line ) const
{
  QString text = f.lines.value( line );
  if ( f.directionSymbol )
    text = c.reversed ? QStringLiteral( "<" ) + text : text + QStringLiteral( ">" );
  return text;
}

void SkrPalLabeling::drawLabel( QPainter *painter, const SkrMapToPixel &mtp, const SkrLabelFeature &f, const SkrLabelCandidate &c, bool buffer ) const
{
  QFont font = f.font;
  const double deviceDpi = painter->device() ? painter->device()->logicalDpiY() : mDpi;
  // The font was sized in points for mDpi. On a device of another resolution the points are
  // rescaled to keep the pixels: 12 points at 96 dpi become 16 points at 72 dpi, 16 pixels either
  // way.
  if ( deviceDpi > 0 && std::fabs( deviceDpi - mDpi ) > 0.5 )
    font.setPointSizeF( font.pointSizeF() * mDpi / deviceDpi );
  painter->setFont( font );
  if ( !buffer )
    painter->setPen( f.color );

  // Moves the painter's origin to the box's origin and turns it. Box angles are in radians and
  // counterclockwise, painter angles in degrees and clockwise, hence the minus sign. The changes
  // add up, so each use needs its own save and restore.
  auto place = [&]( const SkrLabelCandidate::Box & box )
  {
    const SkrPoint p = mtp.transform( box.x, box.y );
    painter->translate( p.x(), p.y() );
    if ( box.angle != 0 )
      painter->rotate( -box.angle * 180.0 / M_PI );
  };

  if ( c.isCurved() )
  {
    // The box's origin is its lower edge, and y points down, so the baseline lies at minus the
    // descent: an ascent of 12 and a height of 15 give -3.
    const double baseline = f.metrics.ascent() - f.metrics.height();
    for ( const SkrLabelCandidate::Glyph &g : c.glyphs )
    {
      painter->save();
      place( g.box );
      if ( buffer )
        drawLabelBuffer( painter, g.text, font, f.bufferPixels, f.bufferColor );
      else
        painter->drawText( QPointF( 0, baseline ), g.text );
      painter->restore();
    }
    return;
  }

  painter->save();
  place( c.outline );
  const double lineHeight = f.metrics.height();
  const double width = c.outline.w / mMapUnitsPerPixel;
  const double lastBaseline = f.baseline / mMapUnitsPerPixel;
  const int n = f.lines.size();
  for ( int i = 0; i < n; ++i )
  {
    const QString text = labelText( f, c, i );
    // Lines of a multi-line label are centred: text 60 wide in a label of 100 starts at 20. A
    // single line fills its box and starts at the origin.
    const double x = n > 1 ? ( width - f.metrics.horizontalAdvance( text ) ) / 2 : 0;
    // Lines are counted up from the bottom. Three lines of height 20 with the last baseline at 4
    // are drawn at -44, -24 and -4.
    const QPointF baseline( x, -lastBaseline - lineHeight * ( n - 1 - i ) );
    if ( buffer )
    {
      painter->save();
      painter->translate( baseline );
      drawLabelBuffer( painter, text, font, f.bufferPixels, f.bufferColor );
      painter->restore();
    }
    else
      painter->drawText( baseline, text );
  }
  painter->restore();
}

// Must be called between init() and drawLabeling() for the diagram to be published with this map.
void SkrPalLabeling::registerDiagramPosition( const SkrLabelPosition &position )
{
  mDiagrams << position;
}

// Frees the working data of the map. The published labels live in the shared results and can still
// be queried.
void SkrPalLabeling::exit()
{
  mActive.clear();
  mActiveIndex.clear();
  mFeatures.clear();
  mObstacles.clear();
  mDiagrams.clear();
}

// Takes a point in map coordinates and returns every label whose shape contains it, so overlapping
// labels are all reported.
QList<SkrLabelPosition> SkrPalLabeling::labelsAtPosition( const SkrPoint &p )
{
  QList<SkrLabelPosition> found;
  QMutexLocker locker( &mResults->mutex );
  const QPointF point = p.toQPointF();
  for ( int i = 0; i < mResults->positions.size(); ++i )
  {
    if ( mResults->shapes.at( i ).contains( point ) )
      found << mResults->positions.at( i );
  }
  return found;
}

QList<SkrLabelPosition> SkrPalLabeling::lastLabels() const
{
  QMutexLocker locker( &mResults->mutex );
  return mResults->positions;
}

QVector<SkrLabelCandidate> SkrPalLabeling::lastLabelShapes() const
{
  QMutexLocker locker( &mResults->mutex );
  return mResults->shapes;
}

// Counts the features that had a label to place, after lines were merged, whether or not a
// position was found for them.
int SkrPalLabeling::lastFeatureCount() const
{
  QMutexLocker locker( &mResults->mutex );
  return mResults->featureCount;
}

void SkrPalLabeling::drawLabelBuffer( QPainter *p, const QString &text, const QFont &font, double size, const QColor &color )
{
  if ( !p || text.isEmpty() || !( size > 0 ) )
    return;
  // the outline of the text as the painter's device draws it: a font's size in points
  // becomes pixels at the resolution of the device it is used on, and a path is otherwise
  // laid out at the screen's
  QPainterPath path;
  path.addText( 0, 0, p->device() ? QFont( font, p->device() ) : font, text );
  QPen pen( color );
  // The pen is centred on the outline, so only half its width shows outside the letters: a halo of
  // 2 pixels needs a pen of 4. The brush fills the inside, which makes the halo solid under the
  // text painted later.
  pen.setWidthF( size * 2 );
  pen.setJoinStyle( Qt::RoundJoin );
  pen.setCapStyle( Qt::RoundCap );
  p->save();
  p->setPen( pen );
  p->setBrush( color );
  p->drawPath( path );
  p->restore();
}
