#ifndef SKRMAPTOOLFORMANNOTATION_H
#define SKRMAPTOOLFORMANNOTATION_H

#include "skrmaptoolannotation.h"

/**
 * The annotation tool that places a form annotation where the user clicks on the empty
 * map, tied to the current layer when that is a vector layer.
 */
class SkrMapToolFormAnnotation : public SkrMapToolAnnotation
{
  public:
    explicit SkrMapToolFormAnnotation( SkrMapCanvas *canvas );
    ~SkrMapToolFormAnnotation() override;

  protected:
    SkrAnnotationItem *buildItem( QMouseEvent *e ) override;
};

#endif // SKRMAPTOOLFORMANNOTATION_H
