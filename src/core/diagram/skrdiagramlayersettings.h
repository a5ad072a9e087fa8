#ifndef SKRDIAGRAMLAYERSETTINGS_H
#define SKRDIAGRAMLAYERSETTINGS_H

#include <QDomDocument>
#include <QDomElement>

#include "skerry_core_export.h"

/**
 * Where the diagrams of a layer go: the placement relative to the feature, the options
 * of line placements, a priority (0 low to 10 high, kept for engines that place
 * diagrams and labels together), a distance from the feature (millimetres) and two
 * optional fields that hold the x and y of the diagram position (layer CRS).
 */
class SKERRY_CORE_EXPORT SkrDiagramLayerSettings
{
  public:
    enum Placement
    {
      //! Beside the point (the centroid of a polygon), at the distance.
      AroundPoint,
      //! Centred on the point (the centroid of a polygon).
      OverPoint,
      //! On the line (the middle of a line, the boundary of a polygon), along it.
      Line,
      //! At the middle of the line, upright.
      Horizontal,
      //! Anywhere inside a polygon: a point that lies inside it.
      Free
    };

    enum LinePlacementFlag
    {
      OnLine = 1,
      AboveLine = 1 << 1,
      BelowLine = 1 << 2,
      MapOrientation = 1 << 3
    };

    SkrDiagramLayerSettings() = default;

    Placement placement = AroundPoint;
    //! LinePlacementFlag bits; used by the line placements.
    int placementFlags = OnLine;
    int priority = 5;
    //! Distance between feature and diagram, in millimetres.
    double dist = 0.0;
    //! Field holding the x of the diagram position; -1: none.
    int xPosColumn = -1;
    //! Field holding the y of the diagram position; -1: none.
    int yPosColumn = -1;

    //! Reads the "DiagramLayerSettings" element \a elem; unreadable values keep their defaults.
    void readXML( const QDomElement &elem );
    //! Appends a "DiagramLayerSettings" element to \a layerElem.
    void writeXML( QDomElement &layerElem, QDomDocument &doc ) const;
};

#endif // SKRDIAGRAMLAYERSETTINGS_H
