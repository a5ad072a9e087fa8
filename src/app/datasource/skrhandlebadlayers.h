#ifndef SKRHANDLEBADLAYERS_H
#define SKRHANDLEBADLAYERS_H

#include <QDialog>
#include <QDomDocument>
#include <QDomNode>
#include <QList>
#include <QObject>

#include "skrprojectbadlayerhandler.h"
#include "ui_skrhandlebadlayersbase.h"

class QPushButton;
class QTableWidgetItem;

/**
 * The handler the project calls with the layers of a project file that failed to load: it
 * shows SkrHandleBadLayers, in which the user points them at their moved data.
 */
class SkrHandleBadLayersHandler : public QObject, public SkrProjectBadLayerHandler
{
    Q_OBJECT

  public:
    SkrHandleBadLayersHandler() = default;
    void handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom ) override;
};

/**
 * The dialog "Handle bad layers": one row per layer that failed to load (not those that
 * only wait for the project's trust: their data is where the project says), in which the user
 * gives a new file for a layer, or a new directory for several. OK and Apply write the new
 * data source into the layer's node and read the layer again; layers that load leave the
 * table, those that still fail turn red.
 *
 * Layers left when the dialog closes are not loaded but stay part of the project: the
 * project writes their elements back when it is saved, so nothing is lost. Closing with
 * layers left asks first.
 */
class SkrHandleBadLayers : public QDialog, private Ui::SkrHandleBadLayersBase
{
    Q_OBJECT

  public:
    SkrHandleBadLayers( const QList<QDomNode> &layers, const QDomDocument &dom );

    //! The number of layers still listed.
    int remainingLayers() const { return mLayerList->rowCount(); }
    //! The table of layers (for driving the dialog from outside).
    QTableWidget *layerTable() const { return mLayerList; }

  public slots:
    void accept() override;
    void reject() override;
    //! Writes the new data sources of the listed layers and reads them again.
    void apply();

  private slots:
    void selectionChanged();
    void browseClicked();
    void itemChanged( QTableWidgetItem *item );
    void cellDoubleClicked( int row, int column );

  private:
    //! False when the user chose to go back to the table.
    bool confirmLeavingLayers();
    //! The file part of a data source of \a type and \a provider.
    static QString filePart( const QString &type, const QString &provider, const QString &datasource );

    QPushButton *mBrowseButton = nullptr;
    const QList<QDomNode> &mLayers;
    QList<int> mRows;
    QString mVectorFileFilter;
    QString mRasterFileFilter;
};

#endif // SKRHANDLEBADLAYERS_H
