#ifndef SKRLABELPOSITION_H
#define SKRLABELPOSITION_H

#include <QString>
#include <QVector>

#include "skerry.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

/**
 * One label placed by a labelling engine: the feature it belongs to, its rotation, the
 * four corners of the rotated label box and its bounding rectangle (map units), its size,
 * the id of the layer and whether it is drawn upside down.
 */
class SKERRY_CORE_EXPORT SkrLabelPosition
{
  public:
    SkrLabelPosition( SkrFeatureId id, double r, const QVector<SkrPoint> &corners, const SkrRectangle &rect,
                      double w, double h, const QString &layer, bool upside_down, bool diagram = false )
      : featureId( id )
      , rotation( r )
      , cornerPoints( corners )
      , labelRect( rect )
      , width( w )
      , height( h )
      , layerID( layer )
      , upsideDown( upside_down )
      , isDiagram( diagram )
    {}
    SkrLabelPosition() = default;

    //! 64-bit id of the labelled feature.
    SkrFeatureId featureId = -1;
    //! Rotation of the label, in radians.
    double rotation = 0;
    //! Corners of the rotated label box, in map units.
    QVector<SkrPoint> cornerPoints;
    //! Bounding rectangle of the label, in map units.
    SkrRectangle labelRect;
    double width = 0;
    double height = 0;
    //! Id of the layer of the feature.
    QString layerID;
    bool upsideDown = false;
    //! Whether the position belongs to a diagram rather than a text label.
    bool isDiagram = false;
};

#endif // SKRLABELPOSITION_H
