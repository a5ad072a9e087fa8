/*
 * Builds the form annotation item for a click on the empty map; selecting, dragging and editing it
 * are left to the base class.
 */
#include "skrmaptoolformannotation.h"

#include <QMouseEvent>

#include "skrformannotationitem.h"
#include "skrmapcanvas.h"
#include "skrvectorlayer.h"

SkrMapToolFormAnnotation::SkrMapToolFormAnnotation( SkrMapCanvas *canvas )
  : SkrMapToolAnnotation( canvas )
{
}

SkrMapToolFormAnnotation::~SkrMapToolFormAnnotation() = default;

SkrAnnotationItem *SkrMapToolFormAnnotation::buildItem( QMouseEvent *e )
{
  if ( !mCanvas || !e )
    return nullptr;
  // tied to the current layer when that is a vector layer
  SkrVectorLayer *layer = qobject_cast<SkrVectorLayer *>( mCanvas->currentLayer() );
  SkrFormAnnotationItem *item = new SkrFormAnnotationItem( mCanvas, layer, false, 0 );
  // The event position is in canvas pixels, so it is converted to map coordinates before the item
  // takes it.
  item->setMapPosition( toMapCoordinates( e->pos() ) );
  item->setSelected( true );
  item->setFrameSize( QSizeF( 200, 100 ) );
  return item;
}
