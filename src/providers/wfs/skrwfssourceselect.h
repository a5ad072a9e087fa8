#ifndef SKRWFSSOURCESELECT_H
#define SKRWFSSOURCESELECT_H

#include <QDialog>

#include "skrwfscapabilities.h"
#include "ui_skrwfssourceselectbase.h"

class QPushButton;

/**
 * The dialog in which the user adds a feature type of a web feature server as a layer.
 *
 * The servers are stored connections (SkrOwsConnections, service "WFS"), made, edited and
 * removed here. Connecting reads the server's capabilities and lists its feature types.
 * The reference system of the requests is the one the main window's map uses when the
 * type offers it (the dynamic property "MapCRS", set while the map reprojects), else the
 * type's default; "Change..." picks another the type offers. The map's extent (the
 * property "MapExtent", the text of SkrRectangle::toString()) can restrict the layer to the
 * features that meet it. Add emits addWfsLayer() with the data source (see SkrWfsProvider)
 * and the type's name.
 */
class SkrWfsSourceSelect : public QDialog, private Ui::SkrWfsSourceSelectBase
{
    Q_OBJECT

  public:
    explicit SkrWfsSourceSelect( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrWfsSourceSelect() override;

    //! The data source of the selected feature type; empty without one.
    QString selectedUri() const;
    //! The name of the selected feature type; empty without one.
    QString selectedTypeName() const;
    //! The reference system chosen for the selected type.
    QString selectedCrs() const { return mCrs; }
    const SkrWfsCapabilities &capabilities() const { return mCapabilities; }

  public slots:
    //! Reads the capabilities of the current connection; false (with a message) when they cannot be read.
    bool connectToServer();
    void on_btnConnect_clicked() { connectToServer(); }
    void on_btnNew_clicked();
    void on_btnEdit_clicked();
    void on_btnDelete_clicked();
    void on_btnChangeSpatialRefSys_clicked();
    void on_cmbConnections_activated( int index );
    //! Emits addWfsLayer() for the selected feature type.
    void addLayer();

  signals:
    void addWfsLayer( const QString &uri, const QString &typeName );

  private:
    void populateConnectionList();
    void selectionChanged();
    //! The map's extent in the reference system \a crs; empty when it cannot be had.
    SkrRectangle mapExtentIn( const QString &crs ) const;

    QPushButton *mAddButton = nullptr;
    QString mUrl;
    QString mCrs;
    SkrWfsCapabilities mCapabilities;
};

#endif // SKRWFSSOURCESELECT_H
