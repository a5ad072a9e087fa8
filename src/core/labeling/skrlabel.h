#ifndef SKRLABEL_H
#define SKRLABEL_H

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QString>
#include <QVector>

#include "skrfeature.h"
#include "skrfield.h"
#include "skrpoint.h"
#include "skrrectangle.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class QPainter;
class SkrCoordinateTransform;
class SkrLabelAttributes;
class SkrMapToPixel;
class SkrRenderContext;

/**
 * The classic labels of a vector layer: each drawn feature gets its text at its point (the
 * point, the middle of a line, a point inside a polygon), styled by the layer's label
 * attributes (labelAttributes()). Any attribute can instead come from a field of the
 * feature (setLabelField()), the text itself included. There is no placement: labels
 * may overlap one another.
 *
 * The label keeps the layer's field map (setFields()) to name the fields it reads, and a
 * scale range of its own.
 */
class SKERRY_CORE_EXPORT SkrLabel
{
    Q_DECLARE_TR_FUNCTIONS( SkrLabel )

  public:
    /**
     * The label attributes a field can supply (setLabelField()). The number 3 names the
     * size units (a field holding "pt" or "mu"; see SizeTypeField).
     */
    enum LabelField
    {
      Text = 0,
      Family = 1,
      Size = 2,
      Bold = 4,
      Italic = 5,
      Underline = 6,
      Color = 7,
      XCoordinate = 8,
      YCoordinate = 9,
      XOffset = 10,
      YOffset = 11,
      Angle = 12,
      Alignment = 13,
      BufferEnabled = 14,
      BufferSize = 15,
      BufferColor = 16,
      BufferBrush = 17,
      BorderWidth = 18,
      BorderColor = 19,
      BorderStyle = 20,
      MultilineEnabled = 21,
      StrikeOut = 22,
      LabelFieldCount = 23
    };

    //! The attribute number of the size units.
    static const int SizeTypeField = 3;

    //! A label point: where a label goes and at which angle (degrees, counter-clockwise).
    struct labelpoint
    {
      SkrPoint p;
      double angle = 0.0;
    };

    explicit SkrLabel( const SkrFieldMap &fields = SkrFieldMap() );
    SkrLabel( const SkrLabel &other );
    SkrLabel &operator=( const SkrLabel &other );
    ~SkrLabel();

    /**
     * Draws the label of \a feature (geometry in the layer's CRS, attributes as
     * addRequiredFields() asks) with the context's painter, transform and scale;
     * \a classAttributes replaces the layer's attributes when given. A label set to label
     * selected features only draws nothing for an unselected feature.
     */
    void renderLabel( SkrRenderContext &renderContext, SkrFeature &feature, bool selected, SkrLabelAttributes *classAttributes = nullptr );

    /**
     * As the context form: \a sizeScale is the output's pixels per millimetre and
     * \a rasterScaleFactor an extra factor for pixel sizes. Deprecated.
     */
    void renderLabel( QPainter *painter, const SkrRectangle &viewExtent, SkrCoordinateTransform *coordinateTransform,
                      const SkrMapToPixel *transform, SkrFeature &feature, bool selected,
                      SkrLabelAttributes *classAttributes = nullptr, double sizeScale = 1., double rasterScaleFactor = 1. );

    //! Reads the "labelattributes" child of \a node; fields are found by name in fields().
    void readXML( const QDomNode &node );
    //! Appends a "labelattributes" element to \a layer_node.
    void writeXML( QDomNode &layer_node, QDomDocument &document ) const;

    //! Adds to \a fields the indexes of the fields the label reads.
    void addRequiredFields( SkrAttributeList &fields ) const;

    //! The layer's fields (index to field).
    void setFields( const SkrFieldMap &fields );
    SkrFieldMap &fields();

    //! The layer-wide attributes (owned by the label).
    SkrLabelAttributes *labelAttributes();
    //! The same as labelAttributes(). Deprecated.
    SkrLabelAttributes *layerAttributes();

    //! Name of the field that supplies attribute \a attr; empty when none does.
    QString labelField( int attr ) const;
    //! Makes field \a fieldIndex supply attribute \a attr; -1 removes it.
    void setLabelField( int attr, int fieldIndex );
    //! Index of the field that supplies attribute \a attr, -1 for none.
    int labelFieldIndex( int attr ) const;

    //! The text of the field that supplies \a attr in \a feature; empty without one.
    QString fieldValue( int attr, SkrFeature &feature );

    bool scaleBasedVisibility() const { return mScaleBasedVisibility; }
    void setScaleBasedVisibility( bool theVisibilityFlag ) { mScaleBasedVisibility = theVisibilityFlag; }
    float minScale() const { return mMinScale; }
    void setMinScale( float theMinScale ) { mMinScale = theMinScale; }
    float maxScale() const { return mMaxScale; }
    void setMaxScale( float theMaxScale ) { mMaxScale = theMaxScale; }

    //! Whether the labels are drawn at the scale denominator \a scale.
    bool isVisibleAtScale( double scale ) const;

    //! The points where \a feature's label goes (map coordinates), with their angles.
    QVector<labelpoint> labelPoints( const SkrFeature &feature, const SkrCoordinateTransform *ct, bool autoAngle ) const;

  private:
    struct Style;

    void render( QPainter *painter, const SkrRectangle &viewExtent, const SkrCoordinateTransform *ct,
                 const SkrMapToPixel &mtp, SkrFeature &feature, bool selected, const SkrLabelAttributes *attributes,
                 double pixelsPerMm, double rasterScaleFactor );
    //! The value of the field of \a attr, invalid when none supplies it.
    QVariant dataDefined( int attr, const SkrFeature &feature ) const;

    SkrLabelAttributes *mLabelAttributes = nullptr;
    SkrFieldMap mFields;
    QVector<int> mLabelFieldIdx;
    bool mScaleBasedVisibility = false;
    float mMinScale = 0;
    float mMaxScale = 100000000;
};

#endif // SKRLABEL_H
