#ifndef SKRMAPTOOLDELETERING_H
#define SKRMAPTOOLDELETERING_H

#include "skrfeature.h"
#include "skrmaptoolvertexedit.h"

class SkrGeometry;
class SkrVectorLayer;

/**
 * Deletes an interior ring of a polygon feature of the current layer: the user presses on a
 * vertex of the ring (a marker shows the snapped vertex while the button is held) and
 * releases; the ring that holds the vertex goes, in the edit command "Ring deleted". A ring
 * the geometry refuses to give up (the exterior ring) stays without a message.
 */
class SkrMapToolDeleteRing : public SkrMapToolVertexEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolDeleteRing( SkrMapCanvas *canvas );
    ~SkrMapToolDeleteRing() override;

    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;

  private:
    //! Deletes the ring holding vertex \a beforeVertexNr of feature \a fId of \a vlayer.
    void removeRingAt( SkrFeatureId fId, int beforeVertexNr, SkrVectorLayer *vlayer );
    //! The ring of a polygon holding vertex \a vertexNr; -1 when there is none.
    static int ringOfVertexInPolygon( const SkrGeometry &geometry, int vertexNr );
    //! The ring (within its polygon) of a multi-polygon holding vertex \a vertexNr, its polygon in \a partNr; -1 when there is none.
    static int ringOfVertexInMultiPolygon( const SkrGeometry &geometry, int vertexNr, int &partNr );
};

#endif // SKRMAPTOOLDELETERING_H
