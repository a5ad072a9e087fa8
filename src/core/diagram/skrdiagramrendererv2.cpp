/*
 * Decides for each feature how large its diagram is and where it goes, then lets the held
 * SkrDiagram draw it. A drawing pass selects the features with the fields it needs, resolves the
 * settings for each one, converts the size to pixels, finds the centre and draws. A feature that
 * fails one of these steps is skipped and the pass goes on. Anchors are found in layer
 * coordinates, while distances and box sizes are applied after the conversion to pixels. The
 * static loader picks the renderer class from the XML element it finds and gives up if no diagram
 * results.
 */
#include "skrdiagramrendererv2.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrdiagramlayersettings.h"
#include "skrgeometry.h"
#include "skrlabelingengineinterface.h"
#include "skrlinearlyinterpolateddiagramrenderer.h"
#include "skrrendercontext.h"
#include "skrsinglecategorydiagramrenderer.h"
#include "skrvectorlayer.h"

namespace
{
  //! The middle of the longest part of the lines \a lines, and the direction there.
  bool diagramLineMiddle( const SkrMultiPolyline &lines, SkrPoint &middle, SkrPoint &ahead )
  {
    const SkrPolyline *longest = nullptr;
    // Starting below zero lets a line whose points all coincide still be chosen; of equally long
    // lines the first wins.
    double longestLength = -1;
    for ( const SkrPolyline &line : lines )
    {
      double len = 0;
      for ( int i = 1; i < line.size(); ++i )
        len += std::sqrt( line.at( i - 1 ).sqrDist( line.at( i ) ) );
      if ( line.size() >= 2 && len > longestLength )
      {
        longestLength = len;
        longest = &line;
      }
    }
    if ( !longest )
    {
      // No line has two points, so a lone point serves as the middle; ahead equals it, which tells
      // the caller there is no direction.
      if ( !lines.isEmpty() && !lines.first().isEmpty() )
      {
        middle = ahead = lines.first().first();
        return true;
      }
      return false;
    }

    // Walks to half the length. For (0,0), (4,0), (4,6) the length is 10 and half is 5: the first
    // segment ends at 4, so t is (5 - 4) / 6 on the second, giving the middle (4,1) and ahead
    // (4,6).
    const double half = longestLength / 2.0;
    double walked = 0;
    for ( int i = 1; i < longest->size(); ++i )
    {
      const SkrPoint &a = longest->at( i - 1 );
      const SkrPoint &b = longest->at( i );
      const double seg = std::sqrt( a.sqrDist( b ) );
      // Testing seg keeps the division below from dividing by zero on repeated points.
      if ( walked + seg >= half && seg > 0 )
      {
        const double t = ( half - walked ) / seg;
        middle = SkrPoint( a.x() + t * ( b.x() - a.x() ), a.y() + t * ( b.y() - a.y() ) );
        ahead = b;
        return true;
      }
      walked += seg;
    }
    // Reached when all segments have zero length.
    middle = longest->last();
    ahead = longest->last();
    return true;
  }

  /**
   * A point inside the polygon \a geometry: its centroid when that lies inside, otherwise
   * the middle of the widest piece of the horizontal line through the centroid.
   */
  bool diagramInsidePoint( const SkrGeometry &geometry, SkrPoint &inside )
  {
    std::unique_ptr<SkrGeometry> centroid( geometry.centroid() );
    if ( !centroid )
      return false;
    inside = centroid->asPoint();
    if ( geometry.contains( &inside ) )
      return true;

    const SkrRectangle box = geometry.boundingBox();
    // The scan line sticks out one unit beyond the box on both sides, so it crosses the polygon's
    // full width at that height.
    std::unique_ptr<SkrGeometry> scan( SkrGeometry::fromPolyline( SkrPolyline()
                                       << SkrPoint( box.xMinimum() - 1, inside.y() ) << SkrPoint( box.xMaximum() + 1, inside.y() ) ) );
    std::unique_ptr<SkrGeometry> pieces( scan ? geometry.intersection( scan.get() ) : nullptr );
    if ( !pieces )
      return true; // the centroid is still a fair place
    SkrMultiPolyline lines = pieces->isMultipart() ? pieces->asMultiPolyline() : SkrMultiPolyline() << pieces->asPolyline();
    SkrPoint ahead;
    SkrPoint middle;
    // If no usable piece comes back, inside keeps the centroid and the call still succeeds.
    if ( diagramLineMiddle( lines, middle, ahead ) )
      inside = middle;
    return true;
  }

  //! \a p of the layer CRS in output pixels of \a context.
  QPointF diagramToPixels( const SkrPoint &p, const SkrRenderContext &context )
  {
    SkrPoint mapPoint = p;
    // Without a transform the layer coordinates are taken as map coordinates. diagramPosition()
    // calls this within its try block, so a SkrCsException raised here ends as "no position".
    if ( const SkrCoordinateTransform *ct = context.coordinateTransform() )
      mapPoint = ct->transform( p );
    const SkrPoint px = context.mapToPixel().transform( mapPoint );
    return QPointF( px.x(), px.y() );
  }
}

SkrDiagramRendererV2::~SkrDiagramRendererV2() = default;

// Clones the diagram, so that two renderers never share one object.
SkrDiagramRendererV2::SkrDiagramRendererV2( const SkrDiagramRendererV2 &other )
  : mDiagram( other.mDiagram ? other.mDiagram->clone() : nullptr )
{
}

SkrDiagramRendererV2 &SkrDiagramRendererV2::operator=( const SkrDiagramRendererV2 &other )
{
  if ( this != &other )
    mDiagram.reset( other.mDiagram ? other.mDiagram->clone() : nullptr );
  return *this;
}

void SkrDiagramRendererV2::setDiagram( SkrDiagram *d )
{
  // Takes ownership of the pointer and deletes the diagram held before; null leaves the renderer
  // without one.
  mDiagram.reset( d );
}

QList<int> SkrDiagramRendererV2::diagramAttributes() const
{
  QList<int> attributes;
  const QList<SkrDiagramSettings> settings = diagramSettings();
  for ( const SkrDiagramSettings &s : settings )
  {
    for ( int index : s.categoryIndices )
    {
      // Keeps the first occurrence: categories 2, 5 and then 5, 1 give 2, 5, 1.
      if ( !attributes.contains( index ) )
        attributes << index;
    }
  }
  return attributes;
}

QSizeF SkrDiagramRendererV2::sizePixels( const SkrAttributeMap &attributes, const SkrRenderContext &context ) const
{
  SkrDiagramSettings s;
  // A default QSizeF is -1 by -1, which the size test in renderDiagrams() rejects.
  if ( !diagramSettings( attributes, context, s ) )
    return QSizeF();
  const QSizeF size = diagramSize( attributes, context );
  return QSizeF( SkrDiagram::toPixels( size.width(), s, context ), SkrDiagram::toPixels( size.height(), s, context ) );
}

// Draws around a centre chosen by the caller, with the box computed as in sizePixels(). The scale
// range is not tested here; renderDiagrams() does that itself before drawing.
void SkrDiagramRendererV2::renderDiagram( const SkrAttributeMap &attributes, SkrRenderContext &context, const QPointF &center ) const
{
  if ( !mDiagram )
    return;
  SkrDiagramSettings s;
  if ( !diagramSettings( attributes, context, s ) )
    return;
  const QSizeF size = diagramSize( attributes, context );
  mDiagram->renderDiagram( attributes, context, s, center,
                           QSizeF( SkrDiagram::toPixels( size.width(), s, context ), SkrDiagram::toPixels( size.height(), s, context ) ) );
}

// Tries the position fields first, then an anchor derived from the geometry, which is shifted in
// pixels according to the placement. The centre is meaningful only when the result is true, since
// it may already be written when a later check fails.
bool SkrDiagramRendererV2::diagramPosition( const SkrGeometry *geometry, const SkrAttributeMap &attributes,
    const SkrDiagramLayerSettings &layerSettings, const QSizeF &size, const SkrRenderContext &context, QPointF &center )
{
  const double distance = layerSettings.dist * context.scaleFactor() * context.rasterScaleFactor();
  try
  {
    // a position held by the feature's attributes wins
    if ( layerSettings.xPosColumn >= 0 && layerSettings.yPosColumn >= 0 )
    {
      bool okX = false;
      bool okY = false;
      const QVariant vx = attributes.value( layerSettings.xPosColumn );
      const QVariant vy = attributes.value( layerSettings.yPosColumn );
      // A null leaves its flag false, so it is not mistaken for the coordinate 0. Both values must
      // be usable, otherwise the geometry decides.
      const double x = vx.isNull() ? 0 : vx.toDouble( &okX );
      const double y = vy.isNull() ? 0 : vy.toDouble( &okY );
      if ( okX && okY && std::isfinite( x ) && std::isfinite( y ) )
      {
        // Stored coordinates are the diagram's centre as they stand: neither distance nor
        // placement shifts them.
        center = diagramToPixels( SkrPoint( x, y ), context );
        return true;
      }
    }

    if ( !geometry )
      return false;

    SkrPoint anchor;
    bool alongLine = false;
    SkrPoint ahead;
    switch ( geometry->type() )
    {
      case Skerry::Point:
      {
        if ( geometry->isMultipart() )
        {
          std::unique_ptr<SkrGeometry> c( geometry->centroid() );
          if ( !c )
            return false;
          anchor = c->asPoint();
        }
        else
          anchor = geometry->asPoint();
        break;
      }
      case Skerry::Line:
      {
        const SkrMultiPolyline lines = geometry->isMultipart() ? geometry->asMultiPolyline() : SkrMultiPolyline() << geometry->asPolyline();
        if ( !diagramLineMiddle( lines, anchor, ahead ) )
          return false;
        // Other placements still anchor at the middle of the line, but offset straight up or down
        // instead of across its direction.
        alongLine = layerSettings.placement == SkrDiagramLayerSettings::Line;
        break;
      }
      case Skerry::Polygon:
      {
        if ( layerSettings.placement == SkrDiagramLayerSettings::Free )
        {
          if ( !diagramInsidePoint( *geometry, anchor ) )
            return false;
        }
        else if ( layerSettings.placement == SkrDiagramLayerSettings::Line )
        {
          // on the boundary: the middle of the outer ring of the largest part
          const SkrMultiPolygon parts = geometry->isMultipart() ? geometry->asMultiPolygon() : SkrMultiPolygon() << geometry->asPolygon();
          SkrMultiPolyline rings;
          for ( const SkrPolygon &part : parts )
          {
            // Only the outer ring counts, and the choice goes by its length, not by the area of
            // the part.
            if ( !part.isEmpty() )
              rings << part.first();
          }
          if ( !diagramLineMiddle( rings, anchor, ahead ) )
            return false;
          alongLine = true;
        }
        else
        {
          std::unique_ptr<SkrGeometry> c( geometry->centroid() );
          if ( !c )
            return false;
          anchor = c->asPoint();
        }
        break;
      }
      default:
        return false;
    }

    center = diagramToPixels( anchor, context );
    // Conversion can yield infinite or undefined pixels, which would spoil the offsets and the
    // drawing.
    if ( !std::isfinite( center.x() ) || !std::isfinite( center.y() ) )
      return false;

    // A polygon placed on its boundary follows the line rules from here on.
    const bool lineGeometry = geometry->type() == Skerry::Line || alongLine;
    if ( !lineGeometry )
    {
      if ( layerSettings.placement == SkrDiagramLayerSettings::AroundPoint )
      {
        // up and to the right of the point, the diagram's corner at the distance
        const double shift = distance / std::sqrt( 2.0 );
        // Pixel y grows downwards, so up is negative. With a distance of 10 the shift is about
        // 7.07; a 20 by 30 box moves its centre by 17.07 and -22.07, which leaves its lower left
        // corner exactly 10 pixels from the anchor.
        center += QPointF( size.width() / 2.0 + shift, -size.height() / 2.0 - shift );
      }
      return true;
    }

    // line placements: above or below the line at the distance, or on it
    const int flags = layerSettings.placementFlags;
    // OnLine wins over the other bits, and having neither AboveLine nor BelowLine also means on
    // the line.
    if ( flags & SkrDiagramLayerSettings::OnLine || !( flags & ( SkrDiagramLayerSettings::AboveLine | SkrDiagramLayerSettings::BelowLine ) ) )
      return true;
    // Half the height is added because the offset moves the centre: distance 4 and height 20 give
    // 14, so over a horizontal line the near edge stays 4 pixels away.
    const double offset = distance + size.height() / 2.0;
    // AboveLine wins when BelowLine is set too.
    const bool above = flags & SkrDiagramLayerSettings::AboveLine;
    QPointF normal( 0, -1 ); // up on the map
    if ( alongLine && !( flags & SkrDiagramLayerSettings::MapOrientation ) )
    {
      const QPointF a = center;
      const QPointF b = diagramToPixels( ahead, context );
      const QPointF d = b - a;
      const double len = std::hypot( d.x(), d.y() );
      // If both points fall on the same pixel position there is no direction, and the normal stays
      // straight up.
      if ( len > 0 )
      {
        // the left side of the line's direction counts as above
        normal = QPointF( d.y() / len, -d.x() / len );
      }
    }
    center += normal * ( above ? offset : -offset );
    return true;
  }
  catch ( SkrCsException & )
  {
    return false;
  }
}

// Draws the diagrams of the features in the context's extent and returns how many were drawn. Null
// layer settings mean the default placement.
int SkrDiagramRendererV2::renderDiagrams( SkrVectorLayer *layer, const SkrDiagramLayerSettings *layerSettings, SkrRenderContext &context ) const
{
  if ( !layer || !mDiagram || !context.painter() )
    return 0;
  const SkrDiagramLayerSettings placement = layerSettings ? *layerSettings : SkrDiagramLayerSettings();

  // no diagrams at this scale: no need to read the features
  const QList<SkrDiagramSettings> all = diagramSettings();
  bool anyVisible = false;
  for ( const SkrDiagramSettings &s : all )
    anyVisible = anyVisible || s.isVisibleAtScale( context.rendererScale() );
  if ( !anyVisible )
    return 0;

  const SkrFieldMap &fields = layer->pendingFields();
  QList<int> wanted = diagramAttributes();
  // diagramPosition() reads these fields from the feature's values, so they must be fetched along
  // with the categories.
  if ( placement.xPosColumn >= 0 )
    wanted << placement.xPosColumn;
  if ( placement.yPosColumn >= 0 )
    wanted << placement.yPosColumn;
  SkrAttributeList attributes;
  for ( int index : qAsConst( wanted ) )
  {
    // Drops indices that the layer does not have, and a position field that is also a category is
    // requested once.
    if ( fields.contains( index ) && !attributes.contains( index ) )
      attributes << index;
  }
  std::sort( attributes.begin(), attributes.end() );

  SkrRectangle extent = context.extent();
  layer->select( attributes, extent, true, false );
  int drawn = 0;
  SkrFeature feature;
  // The stop flag is checked before each fetch, so a cancelled pass ends between features and
  // returns the count so far.
  while ( !context.renderingStopped() && layer->nextFeature( feature ) )
  {
    const SkrAttributeMap &values = feature.attributeMap();
    SkrDiagramSettings s;
    // The earlier scale test only showed that some settings are visible; those of this feature may
    // not be.
    if ( !diagramSettings( values, context, s ) || !s.isVisibleAtScale( context.rendererScale() ) )
      continue;
    const QSizeF size = sizePixels( values, context );
    // Written as negated comparisons so that an undefined size is skipped as well as zero and
    // negative ones.
    if ( !( size.width() > 0 ) || !( size.height() > 0 ) )
      continue;
    QPointF center;
    if ( !diagramPosition( feature.geometry(), values, placement, size, context, center ) )
      continue;
    // Calls the diagram directly with the settings and size already worked out, so the box drawn
    // is the one that was positioned.
    mDiagram->renderDiagram( values, context, s, center, size );
    ++drawn;
    if ( SkrLabelingEngineInterface *engine = context.labelingEngine() )
    {
      // the engine keeps where the diagram went, for the tools that move it
      const SkrMapToPixel &mtp = context.mapToPixel();
      // The lower edge has the larger pixel y: a 20 by 10 box centred on (100, 80) has its lower
      // left at (90, 85) and its upper right at (110, 75).
      const SkrPoint lowerLeft = mtp.toMapCoordinatesF( center.x() - size.width() / 2, center.y() + size.height() / 2 );
      const SkrPoint upperRight = mtp.toMapCoordinatesF( center.x() + size.width() / 2, center.y() - size.height() / 2 );
      const QVector<SkrPoint> corners { lowerLeft, SkrPoint( upperRight.x(), lowerLeft.y() ), upperRight, SkrPoint( lowerLeft.x(), upperRight.y() ) };
      engine->registerDiagramPosition( SkrLabelPosition( feature.id(), 0, corners, SkrRectangle( lowerLeft, upperRight ),
                                                         upperRight.x() - lowerLeft.x(), upperRight.y() - lowerLeft.y(), layer->id(), false, true ) );
    }
  }
  return drawn;
}

bool SkrDiagramRendererV2::readDiagramType( const QDomElement &elem )
{
  SkrDiagram *d = SkrDiagram::create( elem.attribute( QStringLiteral( "diagramType" ) ) );
  // Resets even for an unknown name, so no earlier diagram survives a failed read; load() then
  // sees null.
  mDiagram.reset( d );
  return d;
}

void SkrDiagramRendererV2::writeDiagramType( QDomElement &elem ) const
{
  if ( mDiagram )
    elem.setAttribute( QStringLiteral( "diagramType" ), mDiagram->diagramName() );
}

// Builds a renderer from the child element of a layer's XML; the caller owns the result. When both
// elements are present, the single category one is used.
SkrDiagramRendererV2 *SkrDiagramRendererV2::load( const QDomElement &layerElem )
{
  std::unique_ptr<SkrDiagramRendererV2> renderer;
  QDomElement elem = layerElem.firstChildElement( QStringLiteral( "SingleCategoryDiagramRenderer" ) );
  if ( !elem.isNull() )
    renderer.reset( new SkrSingleCategoryDiagramRenderer() );
  else
  {
    elem = layerElem.firstChildElement( QStringLiteral( "LinearlyInterpolatedDiagramRenderer" ) );
    if ( !elem.isNull() )
      renderer.reset( new SkrLinearlyInterpolatedDiagramRenderer() );
  }
  if ( !renderer )
    return nullptr;
  renderer->readXML( elem );
  // A renderer without a diagram could draw nothing, so it is freed here and null is returned.
  if ( !renderer->diagram() )
    return nullptr;
  return renderer.release();
}
