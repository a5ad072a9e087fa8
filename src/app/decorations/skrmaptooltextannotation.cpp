/*
 * Builds the text annotation item for a click on the empty map; the rest of the tool's behaviour
 * comes from the base class.
 */
#include "skrmaptooltextannotation.h"

#include <QMouseEvent>

#include "skrtextannotationitem.h"

SkrMapToolTextAnnotation::SkrMapToolTextAnnotation( SkrMapCanvas *canvas )
  : SkrMapToolAnnotation( canvas )
{
}

SkrMapToolTextAnnotation::~SkrMapToolTextAnnotation() = default;

SkrAnnotationItem *SkrMapToolTextAnnotation::buildItem( QMouseEvent *e )
{
  // Without a canvas or an event no item is built.
  if ( !mCanvas || !e )
    return nullptr;
  SkrTextAnnotationItem *item = new SkrTextAnnotationItem( mCanvas );
  item->setMapPosition( toMapCoordinates( e->pos() ) );
  item->setFrameSize( QSizeF( 200, 100 ) );
  item->setSelected( true );
  return item;
}
