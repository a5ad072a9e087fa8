#ifndef SKRMAPTOOLTEXTANNOTATION_H
#define SKRMAPTOOLTEXTANNOTATION_H

#include "skrmaptoolannotation.h"

//! The annotation tool that places a text annotation where the user clicks on the empty map.
class SkrMapToolTextAnnotation : public SkrMapToolAnnotation
{
  public:
    explicit SkrMapToolTextAnnotation( SkrMapCanvas *canvas );
    ~SkrMapToolTextAnnotation() override;

  protected:
    SkrAnnotationItem *buildItem( QMouseEvent *e ) override;
};

#endif // SKRMAPTOOLTEXTANNOTATION_H
