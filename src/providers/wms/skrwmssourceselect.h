#ifndef SKRWMSSOURCESELECT_H
#define SKRWMSSOURCESELECT_H

#include <QDialog>
#include <QStringList>

#include "skrwmscapabilities.h"
#include "ui_skrwmssourceselectbase.h"

class QPushButton;
class QTreeWidgetItem;

/**
 * The dialog in which the user adds layers of a web map server.
 *
 * The servers are stored connections (SkrOwsConnections, service "WMS"), made, edited and
 * removed here. Connecting reads the server's capabilities and lists its layers as they
 * nest, with their styles as children (a layer with more than one style). The image format
 * comes from what GetMap offers, the reference system from what every chosen layer
 * offers (EPSG:4326 where it can, "Change..." picks another), and a tile set of a tiling
 * server can be chosen instead. Add emits addRasterLayer() with the server's address
 * (and the tile set's "tiled=" parameter), the layer name, the provider key "wms", the
 * layers, their styles, the format and the reference system.
 */
class SkrWmsSourceSelect : public QDialog, private Ui::SkrWmsSourceSelectBase
{
    Q_OBJECT

  public:
    explicit SkrWmsSourceSelect( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrWmsSourceSelect() override;

    //! The chosen layers and their styles, in the order they are drawn (the bottom one first).
    void selectedLayers( QStringList &layers, QStringList &styles ) const;
    //! The reference system chosen (an authority id).
    QString selectedCrs() const { return mCrs; }
    //! The reference systems every chosen layer offers.
    QStringList commonCrs() const;
    //! The capabilities of the connected server.
    const SkrWmsCapabilities &capabilities() const { return mCapabilities; }

  public slots:
    //! Reads the capabilities of the current connection; false (with a message) when they cannot be read.
    bool connectToServer();
    void on_btnConnect_clicked() { connectToServer(); }
    void on_btnNew_clicked();
    void on_btnEdit_clicked();
    void on_btnDelete_clicked();
    void on_btnChangeSpatialRefSys_clicked();
    void on_cmbConnections_activated( int index );
    void on_cbxTiled_toggled( bool checked );
    //! Emits addRasterLayer() for the chosen layers.
    void addLayer();

  signals:
    void addRasterLayer( const QString &rasterLayerPath, const QString &baseName, const QString &providerKey,
                         const QStringList &layers, const QStringList &styles, const QString &format, const QString &crs );

  private:
    void populateConnectionList();
    void selectionChanged();
    void updateCrs();
    void addLayerItem( QTreeWidgetItem *parent, const SkrWmsCapabilities::Layer &layer );

    QPushButton *mAddButton = nullptr;
    QString mUrl;
    QString mCrs;
    SkrWmsCapabilities mCapabilities;
};

#endif // SKRWMSSOURCESELECT_H
