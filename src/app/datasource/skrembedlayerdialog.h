#ifndef SKREMBEDLAYERDIALOG_H
#define SKREMBEDLAYERDIALOG_H

#include <QDialog>
#include <QList>
#include <QPair>

#include "ui_skrembedlayerdialogbase.h"

class QDomElement;

/**
 * The dialog in which the user picks another project file and, from its layer tree, the
 * groups and layers to embed into the current project. It only reads the other file and
 * reports the selection; the layer tree and the project do the embedding.
 */
class SkrEmbedLayerDialog : public QDialog, private Ui::SkrEmbedLayerDialogBase
{
    Q_OBJECT

  public:
    explicit SkrEmbedLayerDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrEmbedLayerDialog() override;

    //! (group name, project file) of each selected group row.
    QList<QPair<QString, QString>> selectedGroupEntries() const;
    //! (layer id, project file) of each selected layer row.
    QList<QPair<QString, QString>> selectedLayerEntries() const;
    //! The project file whose tree is shown; empty until one was read.
    QString loadedProjectPath() const { return mLoadedProjectPath; }

  private slots:
    void on_mBrowseFileToolButton_clicked();
    void on_mProjectFileLineEdit_editingFinished();
    void on_mTreeWidget_itemSelectionChanged();
    void on_mButtonBox_accepted();

  private:
    void loadProjectLegend();
    void addGroupItem( const QDomElement &groupElem, QTreeWidgetItem *parent );
    void addLayerItem( const QDomElement &layerElem, QTreeWidgetItem *parent );
    void deselectDescendants( QTreeWidgetItem *item );

    QString mLoadedProjectPath;
};

#endif // SKREMBEDLAYERDIALOG_H
