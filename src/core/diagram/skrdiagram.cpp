/*
 * Maps a kind's name to a new diagram object and gives the kinds common helpers for numbers,
 * lengths and the outline. Outline width and box size go through one conversion, so both follow
 * the unit in the settings.
 */
#include "skrdiagram.h"

#include <QPen>

#include <cmath>

#include "skrdiagramsettings.h"
#include "skrpiediagram.h"
#include "skrrendercontext.h"
#include "skrtextdiagram.h"

SkrDiagram::~SkrDiagram() = default;

SkrDiagram *SkrDiagram::create( const QString &name )
{
  if ( name == QLatin1String( "Pie" ) )
    return new SkrPieDiagram();
  if ( name == QLatin1String( "Text" ) )
    return new SkrTextDiagram();
  return nullptr;
}

double SkrDiagram::categoryValue( const SkrAttributeMap &attributes, int index )
{
  const QVariant v = attributes.value( index );
  if ( !v.isValid() || v.isNull() )
    return 0.0;
  bool ok = false;
  const double d = v.toDouble( &ok );
  // Text such as "nan" can convert successfully, so a finite check is needed as well.
  return ok && std::isfinite( d ) ? d : 0.0;
}

double SkrDiagram::toPixels( double length, const SkrDiagramSettings &settings, const SkrRenderContext &context )
{
  if ( settings.sizeType == SkrDiagramSettings::MapUnits )
  {
    const double mupp = context.mapToPixel().mapUnitsPerPixel();
    // With 2 map units per pixel, a length of 50 becomes 25 pixels; a zero or negative scale gives
    // 0 instead of a division by zero.
    return mupp > 0 ? length / mupp : 0.0;
  }
  return length * context.scaleFactor() * context.rasterScaleFactor();
}

QPen SkrDiagram::outlinePen( const SkrDiagramSettings &settings, const SkrRenderContext &context )
{
  if ( !settings.penColor.isValid() || settings.penColor.alpha() == 0 )
    return QPen( Qt::NoPen );
  QPen pen( settings.penColor );
  pen.setWidthF( toPixels( settings.penWidth, settings, context ) );
  pen.setJoinStyle( Qt::MiterJoin );
  return pen;
}
