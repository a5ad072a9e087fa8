#ifndef SKRSNAPPINGDIALOG_H
#define SKRSNAPPINGDIALOG_H

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

#include "skrsnappingdock.h"
#include "ui_skrsnappingdialogbase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTreeWidgetItem;
class SkrMapCanvas;
class SkrMapLayer;


/**
 * The snapping options of the project: one row per vector layer with geometry, saying
 * whether digitizing snaps to the layer, to what (vertices, segments or both), within
 * which tolerance and in which units, and whether new polygons avoid the layer's polygons;
 * and the project-wide switch for topological editing.
 *
 * Everything is kept in the project's "Digitizing" entries: six lists (the layer ids, and
 * per layer mode, tolerance, units and on/off, plus the ids of the layers new polygons
 * avoid) and "/TopologicalEditing". With "/skerry/dockSnapping" the options are a panel
 * docked at the bottom of the main window and every edit is written at once; otherwise
 * they are a dialog written by OK and Apply. The topological-editing box writes its entry
 * as soon as it is toggled.
 *
 * Rows follow the layer registry: a layer added gets a row with its stored values (or the
 * digitizing defaults of the settings), a layer removed loses its row.
 */
class SkrSnappingDialog : public QDialog, private Ui::SkrSnappingDialogBase
{
    Q_OBJECT

  public:
    SkrSnappingDialog( QWidget *parent, SkrMapCanvas *canvas );
    ~SkrSnappingDialog() override;

    //! The panel the options are docked in; null when they are a dialog.
    SkrSnappingDock *dock() const { return mDock; }
    //! The table of layers (one row per layer).
    QTreeWidget *layerTree() const { return mLayerTreeWidget; }

    //! The tolerance text \a text of a row as a number (0 when it is none), read in the editor's locale.
    static double toleranceFromText( const QString &text, const QLocale &locale );

  public slots:
    //! Writes the six lists from the rows.
    void apply();
    //! Refreshes the topological-editing box and shows the options (the dock or the dialog).
    void show();
    //! Adds the row of \a layer when it is a vector layer with geometry.
    void addLayer( SkrMapLayer *layer );
    void addLayers( const QList<SkrMapLayer *> &layers );
    //! Removes the rows of the layers \a layerIds; the project's lists stay until the next apply().
    void layersWillBeRemoved( const QStringList &layerIds );

  protected:
    void closeEvent( QCloseEvent *event ) override;

  private slots:
    void on_cbxEnableTopologicalEditingCheckBox_stateChanged( int state );
    //! The layer that sends it was renamed: its row takes the new name.
    void layerRenamed();

  private:
    //! Shows "/TopologicalEditing" in its box without writing it back.
    void syncTopologicalEditingBox();

    QPointer<SkrMapCanvas> mMapCanvas;
    QPointer<SkrSnappingDock> mDock;
};

#endif // SKRSNAPPINGDIALOG_H
