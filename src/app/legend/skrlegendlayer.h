#ifndef SKRLEGENDLAYER_H
#define SKRLEGENDLAYER_H

#include "skrlegenditem.h"
#include "skrmapcanvaslayer.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>

class QMenu;
class SkrMapLayer;
class SkrRasterLayer;
class SkrSymbol;
class SkrVectorLayer;

/**
 * The layer tree's node for one map layer.
 *
 * It carries the record the map canvas draws from (the layer with its visible and
 * in-overview flags), the layer's drawing order and whether feature counts are shown,
 * and keeps its row up to date as the layer changes: the icon by layer type, geometry
 * type and edit state, the text from the layer's name, and one child row per class of
 * the layer's renderer or colour of a raster legend, optionally with the number of
 * features of each class.
 *
 * The node does not own its map layer (the layer registry does); the tree deletes the
 * node before the layer goes.
 */
class SkrLegendLayer : public SkrLegendItem
{
    Q_OBJECT

  public:
    //! Rows of symbology: text and pixmap, in display order.
    typedef QList<QPair<QString, QPixmap> > SymbologyRows;

    explicit SkrLegendLayer( SkrMapLayer *layer );
    ~SkrLegendLayer() override;

    SkrMapLayer *mapLayer() { return mCanvasLayer.layer(); }

    //! The record the tree hands to the canvas.
    SkrMapCanvasLayer &canvasRecord() { return mCanvasLayer; }

    //! Whether the canvas draws the layer; the tree hands the canvas the new set afterwards.
    void setShownOnCanvas( bool shown ) { mCanvasLayer.setVisible( shown ); }
    bool isShownOnCanvas() const { return mCanvasLayer.isVisible(); }
    //! Whether the overview map draws the layer.
    void setShownInOverview( bool shown ) { mCanvasLayer.setInOverview( shown ); }
    bool isShownInOverview() const { return mCanvasLayer.isInOverview(); }

    //! Sets the check state only when the node has a check box (layers without geometry have none).
    void setCheckStateIfCheckable( int column, Qt::CheckState state );

    //! The layer's place in the hand-set drawing order (-1: not set).
    void setDrawingOrder( int order );
    int drawingOrder() const { return mDrawingOrder; }

    /**
     * Rebuilds the symbology rows of the layer \a layerId (looked up in the layer
     * registry; nothing happens for an unknown id) and the icon. \a widthScale is the
     * screen's pixels per millimetre, for symbols drawn to scale.
     */
    void rebuildSymbologyRows( const QString &layerId, double widthScale );

    //! Adds the layer's entries to the layer tree's context menu.
    void addLayerMenuEntries( QMenu *menu );

    //! The icon of the layer's kind (geometry type, raster thumbnail).
    QPixmap kindPixmap();

    /**
     * Counts the features of \a layer per symbol of \a renderer and appends " [n]" to the
     * label of each row; the pixmaps of \a rows are kept by label. False when the user
     * aborted the count (or nothing could be counted); \a rows are then left as they were.
     */
    static bool appendRendererV2Counts( SymbologyRows &rows, SkrVectorLayer *layer );

    /**
     * Counts the features of \a layer per symbol of its classic renderer into \a counts,
     * which starts at 0 for each of \a symbols. False when the user aborted (every count is
     * then -1).
     */
    static bool countClassicSymbols( SkrVectorLayer *layer, const QList<SkrSymbol *> &symbols, QHash<SkrSymbol *, int> &counts );

  public slots:
    //! Inverts the in-overview flag and has the tree hand the canvas its layer set.
    void showInOverview();
    //! The icon by layer kind, or the editing icon while the layer is edited.
    void updateIcon();
    //! Takes the layer's current name as the row text.
    void layerNameChanged();
    //! Rebuilds the rows unless only geometries changed.
    void updateAfterLayerModification( bool onlyGeomChanged );
    void updateAfterLayerModification();
    //! Shows or hides feature counts; with \a update the rows are rebuilt at once.
    void setShowFeatureCount( bool show, bool update = true );
    bool showFeatureCount() const { return mShowFeatureCount; }

  private:
    //! Replaces the symbology rows (other children stay, after them).
    void replaceSymbologyRows( const SymbologyRows &rows );
    void rendererV2SymbologyRows( SkrVectorLayer *layer );
    //! Rows of the layer's classic renderer: a row per symbol, icons with \a widthScale pixels per millimetre.
    void classicSymbologyRows( SkrVectorLayer *layer, double widthScale );
    void rasterSymbologyRows( SkrRasterLayer *layer );
    void setBoldFont();

    SkrMapCanvasLayer mCanvasLayer;
    int mDrawingOrder = -1;
    bool mShowFeatureCount = false;
};

#endif // SKRLEGENDLAYER_H
