#ifndef SKRMAPTOOLLABEL_H
#define SKRMAPTOOLLABEL_H

#include <QFont>
#include <QString>

#include "skrlabelposition.h"
#include "skrmaptool.h"
#include "skrpallayersettings.h"

class SkrFeature;
class SkrMapLayer;
class SkrRubberBand;
class SkrVectorLayer;

/**
 * Base of the tools that act on a label the labelling engine has placed (move, rotate,
 * change its properties). A user overrides where or how one label is drawn through the
 * attributes of its feature that the layer's labelling settings bind to data-defined
 * properties; the tools write those attributes in an edit command of the layer.
 *
 * The base finds the label under the mouse (the engine's labels of the last map), outlines
 * it, its feature and its anchor point (the point a data-defined position names and about
 * which the label turns), and reads the label's layer, feature, text, font and alignment.
 * The outlines go when the tool is deactivated.
 */
class SkrMapToolLabel : public SkrMapTool
{
  public:
    explicit SkrMapToolLabel( SkrMapCanvas *canvas );
    ~SkrMapToolLabel() override;

    void deactivate() override;
    //! Removes the bands of the label being moved or changed.
    void clearDrawings() override;

    /**
     * The columns of the data-defined label position of \a layer: true for an editable
     * vector layer whose "labeling/dataDefinedProperty9" and "labeling/dataDefinedProperty10"
     * both hold integers.
     */
    bool findLabelPositionFields( const SkrMapLayer *layer, int &xCol, int &yCol ) const;
    //! The position columns of \a layer's diagrams (a vector layer with diagrams and both columns set).
    bool findDiagramPositionFields( const SkrMapLayer *layer, int &xCol, int &yCol ) const;

    //! The label picked last.
    const SkrLabelPosition &currentLabel() const { return mCurrentLabel; }

  protected:
    //! Finds the label under the mouse of \a e; copies the first into \a p.
    bool pickLabel( QMouseEvent *e, SkrLabelPosition &p );
    //! Shows the outlines of the current label, its feature and its anchor point.
    void buildRubberBands();
    void removeRubberBands();
    //! The current label's layer when it is a vector layer.
    SkrVectorLayer *labelLayer();
    //! The engine's settings of the current label's layer; \a settingsOk tells whether there were any.
    SkrPalLayerSettings &labelLayerSettings( bool *settingsOk = nullptr );
    //! Fetches the current label's feature (with its geometry when \a fetchGeom).
    bool labelFeature( SkrFeature &f, bool fetchGeom = false );
    //! The current label's text: its field's value, or its expression's.
    QString labelText();
    //! The current label's alignment texts ("Left" and "Bottom" unless data-defined).
    void labelAlignment( QString &hali, QString &vali );
    //! The current label's font with its data-defined overrides.
    QFont labelFont();
    //! The current label's anchor point in map coordinates.
    bool labelAnchorPoint( SkrPoint &p );
    //! Reads the data-defined position of feature \a featureId (the label's kind of columns).
    bool readDataDefinedPosition( SkrVectorLayer *vlayer, SkrFeatureId featureId, double &x, bool &xSuccess,
                                  double &y, bool &ySuccess, int &xCol, int &yCol );
    //! Whether \a layer has the position columns the current label's kind needs.
    bool positionColumns( const SkrMapLayer *layer, int &xCol, int &yCol ) const;

    SkrRubberBand *mLabelBand = nullptr;
    SkrRubberBand *mFeatureBand = nullptr;
    SkrRubberBand *mFixPointBand = nullptr;
    SkrLabelPosition mCurrentLabel;
    SkrPalLayerSettings mFallbackSettings;
};

#endif // SKRMAPTOOLLABEL_H
