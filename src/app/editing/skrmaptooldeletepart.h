#ifndef SKRMAPTOOLDELETEPART_H
#define SKRMAPTOOLDELETEPART_H

#include "skrfeature.h"
#include "skrmaptoolvertexedit.h"

class SkrGeometry;
class SkrVectorLayer;

/**
 * Deletes one part of a multi-part feature of the current layer: the user presses on a
 * vertex of the part and releases; the part goes in the edit command "Part of multipart
 * feature deleted". A feature that is not multi-part, or whose last part it is, is left as
 * it is with a message.
 */
class SkrMapToolDeletePart : public SkrMapToolVertexEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolDeletePart( SkrMapCanvas *canvas );
    ~SkrMapToolDeletePart() override;

    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    //! Deletes the part holding vertex \a beforeVertexNr of feature \a fId of \a vlayer.
    void removePartAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer );
    //! The part of a multi-part geometry holding vertex \a vertexNr; -1 when there is none.
    static int partOfVertex( const SkrGeometry &geometry, int vertexNr );
};

#endif // SKRMAPTOOLDELETEPART_H
