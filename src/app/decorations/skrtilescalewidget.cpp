/*
 * Keeps a slider and the map canvas at the same resolution. layerChanged() turns the layer's
 * source into the sorted list mResolutions, and the slider's value is an index into that list. A
 * scale change of the canvas picks the nearest index and sets the slider; a changed slider value
 * in turn zooms the canvas. The circle ends once the index stays the same, because the slider then
 * emits nothing. The constructor connects only the scale, so a later change of layer has to be
 * passed to layerChanged().
 */
#include "skrtilescalewidget.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrrasterlayer.h"

SkrTileScaleWidget::SkrTileScaleWidget( SkrMapCanvas *mapCanvas, QWidget *parent, Qt::WindowFlags f )
  : QWidget( parent, f )
  , mMapCanvas( mapCanvas )
{
  // setupUi() also connects on_mSlider_valueChanged() by its name, so renaming the slot or the
  // slider cuts that link.
  setupUi( this );
  if ( mMapCanvas )
  {
    connect( mMapCanvas, &SkrMapCanvas::scaleChanged, this, &SkrTileScaleWidget::scaleChanged );
    layerChanged( mMapCanvas->currentLayer() );
  }
  else
  {
    layerChanged( nullptr );
  }
}

SkrTileScaleWidget::~SkrTileScaleWidget() = default;

QList<double> SkrTileScaleWidget::tileResolutions( const QString &source )
{
  QList<double> resolutions;
  const int tiledPos = source.indexOf( QLatin1String( "tiled=" ) );
  const int urlPos = source.indexOf( QLatin1String( "url=" ) );
  if ( tiledPos < 0 || urlPos < 0 || tiledPos > urlPos )
    return resolutions;

  // Skips the six characters of "tiled=". For "tiled=256;256;2;0.5;1,url=…" the cut at the comma
  // leaves "256;256;2;0.5;1", and the result is 0.5, 1, 2.
  QString tiled = source.mid( tiledPos + 6 );
  const int comma = tiled.indexOf( ',' );
  if ( comma >= 0 )
    tiled = tiled.left( comma );

  QStringList fields = tiled.split( ';' );
  if ( fields.size() < 3 )
    return resolutions;
  // the tile's width and height
  fields.removeFirst();
  fields.removeFirst();

  const QLocale c = QLocale::c();
  for ( const QString &field : qAsConst( fields ) )
  {
    bool ok = false;
    const double resolution = c.toDouble( field.trimmed(), &ok );
    // a resolution that is no positive number cannot be zoomed to
    if ( ok && resolution > 0 && std::isfinite( resolution ) )
      resolutions << resolution;
  }
  // nearestResolutionIndex() relies on the ascending order.
  std::sort( resolutions.begin(), resolutions.end() );
  return resolutions;
}

int SkrTileScaleWidget::nearestResolutionIndex( const QList<double> &resolutions, double mapUnitsPerPixel )
{
  const int n = resolutions.size();
  if ( n == 0 )
    return -1;
  // With resolutions 1, 2, 4 and a map at 2.5 the loop stops at index 2; 2.5 is 0.5 from 2 but 1.5
  // from 4, so index 1 wins. At 3 both are 1 away and index 2 stays. Beyond 4, i equals n and
  // steps back to the last entry.
  int i = 0;
  while ( i < n && mapUnitsPerPixel > resolutions.at( i ) )
  {
    SkrDebug( QStringLiteral( "test resolution %1: %2 d:%3" ).arg( i ).arg( resolutions.at( i ) ).arg( mapUnitsPerPixel - resolutions.at( i ) ) );
    ++i;
  }
  if ( i == n || ( i > 0 && mapUnitsPerPixel - resolutions.at( i - 1 ) < resolutions.at( i ) - mapUnitsPerPixel ) )
  {
    SkrDebug( QStringLiteral( "previous resolution" ) );
    --i;
  }
  return i;
}

void SkrTileScaleWidget::layerChanged( SkrMapLayer *layer )
{
  // Cleared and disabled first, so that each early return below leaves the slider off.
  mResolutions.clear();
  mSlider->setDisabled( true );

  SkrRasterLayer *rasterLayer = qobject_cast<SkrRasterLayer *>( layer );
  if ( !rasterLayer || rasterLayer->providerType() != QLatin1String( "wms" ) )
    return;

  mResolutions = tileResolutions( rasterLayer->source() );
  if ( mResolutions.isEmpty() )
    return;

  for ( int i = 0; i < mResolutions.size(); ++i )
    SkrDebug( QStringLiteral( "found resolution %1: %2" ).arg( i ).arg( mResolutions.at( i ) ) );

  mSlider->setRange( 0, mResolutions.size() - 1 );
  mSlider->setTickInterval( 1 );
  mSlider->setInvertedAppearance( true );
  mSlider->setPageStep( 1 );
  // Without tracking, a drag changes the value only on release, so the map zooms once and not at
  // every step passed.
  mSlider->setTracking( false );

  if ( mMapCanvas )
    scaleChanged( mMapCanvas->scale() );

  mSlider->setEnabled( true );
  show();
}

void SkrTileScaleWidget::scaleChanged( double scale )
{
  Q_UNUSED( scale )
  if ( mResolutions.isEmpty() || !mMapCanvas )
    return;

  const double mupp = mMapCanvas->mapUnitsPerPixel();
  SkrDebug( QStringLiteral( "resolution changed to %1" ).arg( mupp ) );
  const int i = nearestResolutionIndex( mResolutions, mupp );
  if ( i < 0 )
    return;
  SkrDebug( QStringLiteral( "selected resolution %1: %2" ).arg( i ).arg( mResolutions.at( i ) ) );
  // A new index makes the slider emit valueChanged, which zooms the map from, say, 2.5 to exactly
  // 2. If the index is unchanged, the map keeps its in-between resolution.
  mSlider->setValue( i );
}

void SkrTileScaleWidget::on_mSlider_valueChanged( int value )
{
  Q_UNUSED( value )
  const int v = mSlider->value();
  if ( !mMapCanvas || v < 0 || v >= mResolutions.size() )
    return;
  SkrDebug( QStringLiteral( "slider released at %1: %2" ).arg( v ).arg( mResolutions.at( v ) ) );
  const double mupp = mMapCanvas->mapUnitsPerPixel();
  // a map without a resolution yet cannot be zoomed by a factor
  if ( !( mupp > 0 ) || !std::isfinite( mupp ) )
    return;
  // Going from 2.5 to 2 map units per pixel gives 0.8. Extreme values can still make the quotient
  // infinite or zero, hence the test that follows.
  const double factor = mResolutions.at( v ) / mupp;
  if ( factor > 0 && std::isfinite( factor ) )
    mMapCanvas->zoomByFactor( factor );
}
