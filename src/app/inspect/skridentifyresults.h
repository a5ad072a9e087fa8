#ifndef SKRIDENTIFYRESULTS_H
#define SKRIDENTIFYRESULTS_H

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>

#include "skrfeature.h"
#include "ui_skridentifyresults.h"

class QCloseEvent;
class QContextMenuEvent;
class QGraphicsScene;
class QMenu;
class QTreeWidgetItem;
class SkrHighlight;
class SkrIdentifyResultsDock;
class SkrMapCanvas;
class SkrMapLayer;
class SkrRasterLayer;
class SkrVectorLayer;

/**
 * The window in which the identify tool lists what a click found: one row per layer,
 * below it one row per feature (vector) or result (raster) with its attributes, derived
 * attributes and, for features, the feature form and the layer's actions.
 *
 * Identified features are outlined on the canvas; the window zooms to them, copies their
 * values, opens their form (SkrFeatureAction) and follows the layers it lists: a layer
 * that goes or changes its CRS takes its rows with it, deleted features lose their rows,
 * changed values and editing states show at once. Raster values and feature info are
 * shown as text; HTML feature info is shown without scripts and remote content.
 *
 * With "/skerry/dockIdentifyResults" set, the window lives in a dock of the main window.
 */
class SkrIdentifyResults : public QDialog, private Ui::SkrIdentifyResultsBase
{
    Q_OBJECT

  public:
    //! The window for \a canvas.
    SkrIdentifyResults( SkrMapCanvas *canvas, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrIdentifyResults() override;

    //! Lists \a feature of \a layer with the \a derivedAttributes the tool computed.
    void addFeature( SkrVectorLayer *layer, const SkrFeature &feature, const QMap<QString, QString> &derivedAttributes );

    //! Lists a result of \a layer labelled \a label (for example "Raster") with its \a attributes.
    void addFeature( SkrRasterLayer *layer, const QString &label, const QMap<QString, QString> &attributes,
                     const QMap<QString, QString> &derivedAttributes );

    //! Shows and raises the window when it lists anything.
    void toolActivated();
    void toolDeactivated();

    //! The tree of results (for tests).
    QTreeWidget *resultsTree() { return lstResults; }
    //! The highlight of each feature row.
    const QMap<QTreeWidgetItem *, SkrHighlight *> &highlights() const { return mHighlights; }
    //! The dock holding the window, or null.
    SkrIdentifyResultsDock *dock() const { return mDock; }

  signals:
    //! The current row changed to a feature of \a layer (no layer and 0 when there is no current row).
    void selectedFeatureChanged( SkrVectorLayer *layer, SkrFeatureId id );

  public slots:
    //! Forgets every result and highlight.
    void clear();
    //! Shows the window with what it lists (or opens the form of a single feature, as set).
    void show();
    //! Clears the window, stores its geometry and closes it (and its dock).
    void close();
    //! Escape: closes as close() does, its highlights going with it.
    void reject() override;
    void contextMenuEvent( QContextMenuEvent *event ) override;
    void layerDestroyed();
    void editingToggled();
    void featureDeleted( SkrFeatureId fid );
    void attributeValueChanged( SkrFeatureId fid, int idx, const QVariant &value );
    void featureForm();
    void zoomToFeature();
    void copyAttributeValue();
    void copyFeatureAttributes();
    void highlightAll();
    void highlightLayer();
    void clearHighlights();
    void expandAll();
    void collapseAll();
    void itemExpanded( QTreeWidgetItem *item );
    void handleCurrentItemChanged( QTreeWidgetItem *current, QTreeWidgetItem *previous );
    void itemClicked( QTreeWidgetItem *item, int column );
    //! The shown values of the feature of \a item by field index; \a currentIdx the field of the current row (-1: none).
    QTreeWidgetItem *retrieveAttributes( QTreeWidgetItem *item, SkrAttributeMap &attributes, int &currentIdx );
    void on_buttonBox_helpRequested();

  protected:
    void closeEvent( QCloseEvent *e ) override;

  private:
    QTreeWidgetItem *layerItem( QObject *layer );
    QTreeWidgetItem *featureItem( QTreeWidgetItem *item );
    QTreeWidgetItem *layerItemOf( QTreeWidgetItem *item );
    SkrVectorLayer *vectorLayer( QTreeWidgetItem *item );
    void highlightFeature( QTreeWidgetItem *item );
    void highlightLayer( QTreeWidgetItem *item );
    void deleteHighlight( QTreeWidgetItem *item );
    void disconnectLayer( QObject *layer );
    //! The row that lists \a layer, created (with its connections) when there is none.
    QTreeWidgetItem *addLayerItem( SkrMapLayer *layer, bool vector );
    void expandColumnsToFit();
    void saveWindowLocation();
    void restoreWindowLocation();

    QMenu *mActionPopup = nullptr;
    QMap<QTreeWidgetItem *, SkrHighlight *> mHighlights;
    QPointer<SkrMapCanvas> mCanvas;
    //! The canvas's scene, which deletes the highlights when it goes first.
    QPointer<QGraphicsScene> mScene;
    QList<SkrFeature> mFeatures;
    SkrIdentifyResultsDock *mDock = nullptr;
};

#endif // SKRIDENTIFYRESULTS_H
