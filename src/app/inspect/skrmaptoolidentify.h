#ifndef SKRMAPTOOLIDENTIFY_H
#define SKRMAPTOOLIDENTIFY_H

#include <QPointer>

#include "skerry.h"
#include "skrmaptool.h"

class SkrDistanceArea;
class SkrIdentifyResults;
class SkrMapCanvas;
class SkrMapLayer;
class SkrRasterLayer;
class SkrVectorLayer;

/**
 * Lists what lies under a click in the identify results window: the features of vector
 * layers within the search radius ("/Map/identifyRadius", percent of the map's width)
 * and the pixel values of raster layers, of the current layer or of every layer as
 * "/Map/identifyMode" says (0 current layer, 1 top down until a layer yields a result,
 * 2 every layer), with derived values (coordinates, length, area, feature id).
 */
class SkrMapToolIdentify : public SkrMapTool
{
    Q_OBJECT

  public:
    explicit SkrMapToolIdentify( SkrMapCanvas *canvas );
    ~SkrMapToolIdentify() override;

    void canvasMoveEvent( QMouseEvent *e ) override;
    void canvasPressEvent( QMouseEvent *e ) override;
    void canvasReleaseEvent( QMouseEvent *e ) override;
    void activate() override;
    void deactivate() override;

    //! The results window, created on first use.
    SkrIdentifyResults *resultsWindow();

  signals:
    //! Progress over the layers of a multi-layer identification.
    void identifyProgress( int processed, int total );
    void identifyMessage( const QString &message );

  private:
    //! Whether \a layer yields anything at the canvas pixel (\a x, \a y).
    bool identifyLayerAt( SkrMapLayer *layer, int x, int y );
    bool identifyVectorLayer( SkrVectorLayer *layer, int x, int y );
    bool identifyRasterLayer( SkrRasterLayer *layer, int x, int y );
    //! Converts \a measure from the calculator's unit into the unit shown; \a u receives that unit.
    void convertMeasurement( SkrDistanceArea &calc, double &measure, Skerry::UnitType &u, bool isArea );

    QPointer<SkrIdentifyResults> mResults;
};

#endif // SKRMAPTOOLIDENTIFY_H
