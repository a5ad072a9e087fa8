#ifndef SKRMAPTOOLSIMPLIFY_H
#define SKRMAPTOOLSIMPLIFY_H

#include <QList>
#include <QPointer>

#include "skrfeature.h"
#include "skrmaptooledit.h"
#include "skrpoint.h"

class SkrRubberBand;
class SkrSimplifyDialog;
class SkrVectorLayer;

/**
 * Reduces the vertices of one line or polygon of the current vector layer. A click picks the
 * feature nearest to it within the vertex search radius; the tool works out from the
 * feature's vertices the range of tolerances worth offering and opens a slider dialog over
 * it. A red band previews the feature simplified with the slider's tolerance; OK stores
 * exactly what the preview shows, in one edit command "Geometry simplified".
 *
 * Only single lines and polygons of one ring qualify. The tolerances are in the layer's
 * units; with on-the-fly reprojection the click is taken to the layer's coordinates and the
 * preview to the map's. The store goes to the layer the feature was picked from, when it is
 * still being edited.
 */
class SkrMapToolSimplify : public SkrMapToolEdit
{
    Q_OBJECT

  public:
    explicit SkrMapToolSimplify( SkrMapCanvas *canvas );
    ~SkrMapToolSimplify() override;

    void canvasPressEvent( QMouseEvent *e ) override;
    void deactivate() override;
    //! Closes the dialog and removes the preview band.
    void clearDrawings() override;

    /**
     * The slider scale for tolerances between \a lowest and \a highest: the power of ten
     * that makes the smaller non-zero bound at least 1 (times 100000 more when \a lowest is
     * 0), reduced until \a highest times it fits an int, never below 1.
     */
    static int computeSliderScale( double lowest, double highest );

    /**
     * The tolerance range for the vertices \a points of a line (\a isLine) or polygon ring:
     * \a lowest, the largest tolerance of the doubling sequence from 1e-6 that removes no
     * vertex (0 when even the smallest tried removes one), and \a highest, a tolerance that
     * leaves only the ends of a line or a four-vertex ring. False, nothing set, when a line
     * has fewer than three vertices or a ring fewer than five.
     */
    static bool toleranceBounds( const QList<SkrPoint> &points, bool isLine, double &lowest, double &highest );

    //! The vertices that are simplified: a single line's, or the ring of a one-ring polygon; else empty.
    static QList<SkrPoint> vertexList( const SkrFeature &feature );

    //! The dialog (for the main window and tests).
    SkrSimplifyDialog *dialog() const { return mSimplifyDialog; }
    //! The preview band, or null.
    const SkrRubberBand *previewBand() const { return mRubberBand; }

  public slots:
    void removeRubberBand();

  private slots:
    void toleranceChanged( int tolerance );
    void storeSimplified();

  private:
    //! Sets the dialog's range for the picked feature; false when it cannot be simplified.
    bool computeToleranceBounds();
    //! Reduces \a feature with the current tolerance as line or polygon.
    bool reduceFeature( SkrFeature &feature ) const;

    SkrSimplifyDialog *mSimplifyDialog = nullptr;
    SkrRubberBand *mRubberBand = nullptr;
    SkrFeature mSelectedFeature;
    QPointer<SkrVectorLayer> mSelectedLayer;
    int mSliderScale = 1;
    double mTolerance = 0.0;
};

#endif // SKRMAPTOOLSIMPLIFY_H
