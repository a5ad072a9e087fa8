#ifndef SKRMAPTOOLADDFEATURE_H
#define SKRMAPTOOLADDFEATURE_H

#include "skrmaptoolcapture.h"

class SkrFeature;

/**
 * Digitizes new features into the current vector layer: one click per feature on a point
 * layer; on a line or polygon layer left clicks add vertices and a right click adds the last
 * vertex and finishes. Each feature is added in one edit command "Feature added", with
 * topological editing and intersection avoidance as the project sets them. The capture mode
 * follows the current layer's geometry type.
 */
class SkrMapToolAddFeature : public SkrMapToolCapture
{
    Q_OBJECT

  public:
    explicit SkrMapToolAddFeature( SkrMapCanvas *canvas );
    ~SkrMapToolAddFeature() override;

    void canvasReleaseEvent( QMouseEvent *e ) override;

    /**
     * Gives \a feature its attribute values and adds it to \a layer's edit buffer through
     * the feature action (SkrFeatureAction::addFeature): the provider's defaults or the
     * values used last, completed in the feature's form unless
     * "/skerry/digitizing/disable_enter_attribute_values_dialog" is set. True when it was
     * added; false when the form was cancelled or the layer refused the feature.
     */
    bool addFeatureWithForm( SkrVectorLayer *layer, SkrFeature *feature );

  private:
    //! The release's work; coordinate transform failures reach the caller.
    void handleRelease( QMouseEvent *e );
    //! Finishes a line or polygon: builds and adds the feature; the capture ends in every case.
    void finishShape( SkrVectorLayer *layer );
    //! Adds \a feature in the edit command "Feature added"; with \a topological other features get its vertices.
    void commitFeature( SkrVectorLayer *layer, SkrFeature &feature, bool topological );
};

#endif // SKRMAPTOOLADDFEATURE_H
