#ifndef SKRFEATUREVERTEX_H
#define SKRFEATUREVERTEX_H

#include <QPointer>
#include <QString>

#include "skrpoint.h"

class SkrMapCanvas;
class SkrMapLayer;
class SkrVertexMarker;

/**
 * One vertex of the feature the node tool edits: its position (layer coordinates), whether
 * it is selected, its twin (the other end of a closed ring, at the same place), its place
 * in the node tool's moving rubber bands, and its marker on the canvas. The marker exists
 * only while the vertex lies in the canvas's visible extent.
 */
class SkrFeatureVertex
{
  public:
    /**
     * A vertex at \a position of \a layer, marked on \a canvas with a marker of
     * \a iconType, \a penWidth and \a tooltip (placed at once).
     */
    SkrFeatureVertex( SkrMapCanvas *canvas, SkrMapLayer *layer, const SkrPoint &position,
                      const QString &tooltip, int iconType, int penWidth );
    ~SkrFeatureVertex();

    SkrPoint position() const { return mPosition; }
    bool selected() const { return mSelected; }
    bool inBand() const { return mInBand; }
    int bandNumber() const { return mBandNumber; }
    int bandIndex() const { return mBandIndex; }
    //! List index of the other end of a closed ring; -1 when there is none.
    int twin() const { return mTwin; }
    void setTwin( int twin ) { mTwin = twin; }
    //! The marker, or null while the vertex is outside the visible extent.
    const SkrVertexMarker *marker() const { return mMarker; }

    //! Sets the selection; the marker turns blue when selected, red when not.
    void markSelected( bool selected );
    //! Records the vertex's place in the moving rubber bands (point \a bandIndex of band \a bandNumber).
    void assignBand( bool inBand, int bandNumber, int bandIndex );
    //! Moves the vertex to \a position (layer coordinates) and places its marker, or removes it outside the extent.
    void placeAt( const SkrPoint &position );
    //! Repaints the marker.
    void refreshMarker();

  private:
    SkrFeatureVertex( const SkrFeatureVertex & ) = delete;
    SkrFeatureVertex &operator=( const SkrFeatureVertex & ) = delete;

    void deleteMarker();

    bool mSelected = false;
    SkrPoint mPosition;
    int mTwin = -1;
    bool mInBand = false;
    int mBandNumber = 0;
    int mBandIndex = 0;
    int mPenWidth;
    QString mToolTip;
    int mIconType;
    SkrVertexMarker *mMarker = nullptr;
    QPointer<SkrMapCanvas> mCanvas;
    QPointer<SkrMapLayer> mLayer;
};

#endif // SKRFEATUREVERTEX_H
