#ifndef SKRLABELFEATURE_H
#define SKRLABELFEATURE_H

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <QVector>

#include "skerry.h"
#include "skrlabelcandidate.h"
#include "skrlabelgeometry.h"
#include "skerry_core_export.h"

/**
 * A feature offered to the labelling engine, ready for placement: its text with the
 * font and colours it is drawn with, the size of its label, its geometry in map
 * coordinates and the placement rules of its layer (with the feature's data-defined
 * overrides applied).
 */
class SKERRY_CORE_EXPORT SkrLabelFeature
{
  public:
    //! Index of the layer in the engine's list of the map's layers.
    int layer = -1;
    SkrFeatureId id = -1;

    //! The label's lines, as drawn (a line label gets one line).
    QStringList lines;
    QFont font;
    //! Metrics of font at the map's resolution.
    QFontMetricsF metrics = QFontMetricsF( QFont() );
    QColor color;
    //! Halo width in output pixels; 0: none.
    double bufferPixels = 0;
    QColor bufferColor;

    //! Label size in map units: the widest line by the height the label takes up (its ink, for one line of plain text).
    double width = 0;
    double height = 0;
    //! From the bottom of the label's box to the last line's baseline, map units.
    double baseline = 0;

    //! A SkrPalLayerSettings::Placement value.
    int placement = 0;
    unsigned int lineFlags = 0;
    //! Distance from the feature, map units.
    double distance = 0;
    //! Half the size of the point's symbol, map units (labels around points keep clear of it).
    double symbolRadius = 0;
    //! 0 low to 10 high.
    int priority = 5;
    //! Line labels show the line's direction.
    bool directionSymbol = false;
    //! The feature's geometry (map coordinates); placement candidates come from it.
    QVector<SkrLabelGeometry::Part> parts;

    //! A position given by the feature's attributes: the label goes exactly there.
    bool fixed = false;
    SkrLabelCandidate::Box fixedBox;

    //! Indexes of the feature's candidates, cheapest first.
    QVector<int> candidates;
};

Q_DECLARE_TYPEINFO( SkrLabelFeature, Q_MOVABLE_TYPE );

#endif // SKRLABELFEATURE_H
