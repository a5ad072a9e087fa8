/*
 * Looks up the display-field value of a feature near a map position and shows it as a tool tip on
 * the canvas. fetchFeature() is static and keeps no state: it builds a search square, takes it to
 * the layer's coordinates and reads one feature. showMapTip() calls it and remembers the text,
 * position and visibility, which clear() needs to hide the tip again. An empty result from the
 * search, whatever its cause, ends in clear().
 */
#include "skrmaptip.h"

#include <QSettings>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

#include "skerry.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrvectorlayer.h"

SkrMapTip::SkrMapTip() = default;

SkrMapTip::~SkrMapTip() = default;

QString SkrMapTip::fetchFeature( SkrMapLayer *layer, const SkrPoint &mapPosition, SkrMapCanvas *mapCanvas )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer || !mapCanvas || !vlayer->isValid() )
    return QString();

  const int idx = vlayer->fieldNameIndex( vlayer->displayField() );
  if ( idx < 0 )
    return QString();

  QSettings settings;
  double radius = settings.value( QStringLiteral( "/Map/identifyRadius" ), Skerry::DEFAULT_IDENTIFY_RADIUS ).toDouble();
  // The negated test also catches NaN, which fails every comparison; isfinite() catches an
  // infinite setting.
  if ( !( radius > 0 ) || !std::isfinite( radius ) )
    radius = Skerry::DEFAULT_IDENTIFY_RADIUS;
  // The setting is a percentage: an extent 2000 wide and a radius of 0.5 give 10, so the square is
  // 20 wide.
  const double searchRadius = mapCanvas->extent().width() * ( radius / 100.0 );

  SkrRectangle r( mapPosition.x() - searchRadius, mapPosition.y() - searchRadius,
                  mapPosition.x() + searchRadius, mapPosition.y() + searchRadius );
  try
  {
    r = mapCanvas->mapRenderer()->mapToLayerCoordinates( layer, r );
  }
  catch ( SkrCsException &e )
  {
    SkrDebug( QStringLiteral( "Map tip: search rectangle not transformed: %1" ).arg( e.what() ) );
    return QString();
  }

  // the layer is read here: keep the rendering thread off it
  mapCanvas->stopRendering( true );

  SkrAttributeList attributes;
  attributes << idx;
  vlayer->select( attributes, r, true, true );
  SkrFeature feature;
  // The first feature the layer returns wins; distances are not compared.
  if ( !vlayer->nextFeature( feature ) )
    return QString();
  return feature.attributeMap().value( idx ).toString();
}

void SkrMapTip::showMapTip( SkrMapLayer *layer, SkrPoint &mapPosition, QPoint &pixelPosition, SkrMapCanvas *mapCanvas )
{
  if ( !mapCanvas )
    return;
  const QString text = fetchFeature( layer, mapPosition, mapCanvas );
  if ( text.isEmpty() )
  {
    // nothing here: the tip of the feature shown before must not stay
    clear( mapCanvas );
    return;
  }
  mTipText = text;
  mVisible = true;
  mLastPosition = pixelPosition;
  // the value is data, not markup
  QToolTip::showText( mapCanvas->viewport()->mapToGlobal( pixelPosition ),
                      Qt::convertFromPlainText( mTipText, Qt::WhiteSpaceNormal ), mapCanvas );
}

void SkrMapTip::clear( SkrMapCanvas *mapCanvas )
{
  // QToolTip is shared by the whole application, so an unconditional clear could hide another
  // widget's tip.
  if ( !mVisible )
    return;
  mVisible = false;
  mTipText.clear();
  if ( mapCanvas )
    QToolTip::showText( mapCanvas->viewport()->mapToGlobal( mLastPosition ), QString(), mapCanvas );
}
