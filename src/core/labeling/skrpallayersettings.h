#ifndef SKRPALLAYERSETTINGS_H
#define SKRPALLAYERSETTINGS_H

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>

#include "skerry_core_export.h"

class QFontMetricsF;
class SkrVectorLayer;

/**
 * How the labelling engine labels one vector layer: the text (a field or an expression),
 * its style, where labels may go, scale limits, number formatting, and which attributes
 * override a setting per feature (data-defined properties).
 *
 * The settings live in the layer's custom properties: "labeling" reads "pal" for a layer
 * labelled by the engine, and each field has a key under "labeling/" ("labeling/fieldName",
 * "labeling/dataDefinedProperty" followed by the property's number for a binding, ...).
 * readFromLayer() and writeToLayer() move all of them at once; a key that is missing or
 * cannot be read leaves the default.
 */
class SKERRY_CORE_EXPORT SkrPalLayerSettings
{
  public:
    //! Where labels go.
    enum Placement
    {
      //! Around the point, or a point inside the polygon.
      PlaceAround = 0,
      //! Over the point, or a point inside the polygon.
      PlaceOver = 1,
      //! Parallel to the line, or along the polygon's outline.
      PlaceParallel = 2,
      //! Curved along the line.
      PlaceCurved = 3,
      //! Horizontal, on the line or inside the polygon.
      PlaceHorizontal = 4,
      //! Free inside the polygon, turned to fit.
      PlaceFree = 5
    };

    //! Options of the line placements (bits of lineFlags).
    enum LinePlacementFlags
    {
      LineOn = 1,
      LineAbove = 2,
      LineBelow = 4,
      //! Above and below in the map's sense instead of the line's direction.
      LineMapOriented = 8
    };

    //! Settings that an attribute of each feature can override.
    enum DataDefinedProperties
    {
      PropFontSize = 0,
      PropBold = 1,
      PropItalic = 2,
      PropUnderline = 3,
      PropColor = 4,
      PropStrikeout = 5,
      PropFontFamily = 6,
      PropBufferSize = 7,
      PropBufferColor = 8,
      PropPositionX = 9,
      PropPositionY = 10,
      PropHorizontalAlignment = 11,
      PropVerticalAlignment = 12,
      PropLabelDistance = 13,
      PropRotation = 14,
      PropertyCount = 15
    };

    SkrPalLayerSettings();

    //! The field name, or the expression when fieldIsExpression.
    QString fieldName;
    bool fieldIsExpression = false;
    //! A Placement value.
    int placement = PlaceAround;
    //! LinePlacementFlags bits; placements PlaceParallel and PlaceCurved.
    unsigned int lineFlags = LineOn;
    //! Its point size is the label size, in points or (fontSizeMapUnits) map units.
    QFont labelTextFont;
    QColor labelTextColor;
    bool labelingEnabled = false;
    //! 0 low to 10 high.
    int priority = 5;
    //! Whether the layer's features keep other labels away.
    bool isObstacle = true;
    //! Distance from the feature, millimetres or (distanceMapUnits) map units.
    double distance = 0.0;
    //! Scale limits; both 0: none.
    int minScale = 0;
    int maxScale = 0;
    //! Width of the halo in millimetres; 0: none.
    double bufferSize = 1.0;
    QColor bufferColor;
    bool formattedNumbers = false;
    int decimalPlaces = 3;
    bool showPlusSign = false;
    bool labelEveryPart = false;
    bool mergeConnectedLines = false;
    //! Features smaller than this (millimetres of length or of the square root of the area) get no label.
    double minimumFeatureSize = 0.0;
    //! Line labels show the line's direction with an arrow character.
    bool directionSymbol = false;
    bool fontSizeMapUnits = false;
    bool distanceMapUnits = false;
    //! Lines break at this text; empty: no wrapping.
    QString wrapCharacter;
    //! Bound attribute index of each data-defined property.
    QMap<DataDefinedProperties, int> dataDefinedFields;

    //! Map units per output pixel of the map the settings were last used for (for calculateLabelSize()).
    double mapUnitsPerPixel = 1.0;

    //! Binds \a p to the attribute \a attributeIndex; a negative index removes the binding.
    void setDataDefinedProperty( DataDefinedProperties p, int attributeIndex );
    //! Removes the binding of \a p.
    void removeDataDefinedProperty( DataDefinedProperties p );

    //! Fills every field from the custom properties of \a layer (defaults where keys are missing).
    void readFromLayer( const SkrVectorLayer *layer );
    //! Writes every field to the custom properties of \a layer, and "labeling" as "pal".
    void writeToLayer( SkrVectorLayer *layer ) const;

    /**
     * The size of a label of \a text drawn with the font of \a fm, in map units of the
     * map the settings were last used for: the widest line by the lines' height, or for one
     * line of plain text (labelExtent()) the sum of its characters' advances by the height of
     * its ink with a twentieth of the line height above and below (so labels pack as closely
     * as their letters allow).
     */
    void calculateLabelSize( const QFontMetricsF *fm, const QString &text, double &labelX, double &labelY ) const;

    /**
     * The extent of one line of plain text (characters from U+0020 to U+02FF: Latin scripts
     * without combining marks) in the font of \a fm, in pixels: \a width the sum of the
     * characters' advances (kerning only narrows such text), \a above and \a below how far
     * their ink reaches from the baseline. False for other text.
     */
    static bool plainTextExtent( const QFontMetricsF &fm, const QString &text, double &width, double &above, double &below );

    //! The text's lines: split at wrapCharacter when one is set.
    QStringList textLines( const QString &text ) const;

    /**
     * Offset of the anchor point of an upright label from its lower-left corner for the
     * alignments \a hali ("Left", "Center", "Right") and \a vali ("Bottom", "Base", "Half",
     * "Top", "Cap"), with a label of \a sizeX by \a sizeY and the font's descent / height
     * ratio \a descentRatio. Texts are compared as they are.
     */
    static void anchorOffset( const QString &hali, const QString &vali, double sizeX, double sizeY, double descentRatio,
                              double &dx, double &dy );

    //! The custom property key of \a p.
    static QString dataDefinedKey( int p );
};

#endif // SKRPALLAYERSETTINGS_H
