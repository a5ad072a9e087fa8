/*
 * Keeps one vertex of an edited feature in step with its marker on the canvas. The work is in
 * placeAt(), which the constructor calls too: it stores the position, transforms it to map
 * coordinates and then creates, moves or removes the marker. The selection is recorded even while
 * there is no marker, so that one created later gets the right colour.
 */
#include "skrfeaturevertex.h"

#include "skrcsexception.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaprenderer.h"
#include "skrvertexmarker.h"

SkrFeatureVertex::SkrFeatureVertex( SkrMapCanvas *canvas, SkrMapLayer *layer, const SkrPoint &position,
                                    const QString &tooltip, int iconType, int penWidth )
  : mPenWidth( penWidth )
  , mToolTip( tooltip )
  , mIconType( iconType )
  , mCanvas( canvas )
  , mLayer( layer )
{
  placeAt( position );
}

SkrFeatureVertex::~SkrFeatureVertex()
{
  deleteMarker();
}

void SkrFeatureVertex::deleteMarker()
{
  // the canvas's scene deletes its items when the canvas goes
  if ( mCanvas )
    delete mMarker;
  mMarker = nullptr;
}

void SkrFeatureVertex::markSelected( bool selected )
{
  mSelected = selected;
  if ( mMarker )
    mMarker->setColor( selected ? Qt::blue : Qt::red );
}

void SkrFeatureVertex::assignBand( bool inBand, int bandNumber, int bandIndex )
{
  mInBand = inBand;
  mBandNumber = bandNumber;
  mBandIndex = bandIndex;
}

void SkrFeatureVertex::placeAt( const SkrPoint &position )
{
  mPosition = position;
  if ( !mCanvas || !mLayer )
  {
    deleteMarker();
    return;
  }

  SkrPoint mapPoint;
  try
  {
    mapPoint = mCanvas->mapRenderer()->layerToMapCoordinates( mLayer, position );
  }
  catch ( SkrCsException & )
  {
    // a vertex with no place on the map gets no marker
    deleteMarker();
    return;
  }

  if ( !mCanvas->extent().contains( mapPoint ) )
  {
    // Nothing is lost with the marker: icon, pen width, tooltip and selection are kept in members,
    // and a later call builds it again from them.
    deleteMarker();
    return;
  }

  if ( !mMarker )
  {
    mMarker = new SkrVertexMarker( mCanvas );
    mMarker->setIconType( mIconType );
    mMarker->setColor( mSelected ? Qt::blue : Qt::red );
    mMarker->setPenWidth( mPenWidth );
    if ( !mToolTip.isEmpty() )
      mMarker->setToolTip( mToolTip );
  }
  mMarker->setCenter( mapPoint );
}

void SkrFeatureVertex::refreshMarker()
{
  if ( mMarker )
    mMarker->update();
}
