#ifndef SKRCOMPOSERLEGENDLAYERSDIALOG_H
#define SKRCOMPOSERLEGENDLAYERSDIALOG_H

#include <QDialog>
#include <QMap>
#include <QPointer>

#include "ui_skrcomposerlegendlayersdialogbase.h"

class QListWidgetItem;
class SkrMapLayer;

//! Lets the user pick one map layer to add to a composer legend.
class SkrComposerLegendLayersDialog : public QDialog, public Ui::SkrComposerLegendLayersDialogBase
{
    Q_OBJECT

  public:
    SkrComposerLegendLayersDialog( const QList<SkrMapLayer *> &layers, QWidget *parent = nullptr );
    ~SkrComposerLegendLayersDialog() override;

    //! The layer of the current row; null without one (or when the layer has gone).
    SkrMapLayer *chosenLayer() const;

  private:
    QMap<QListWidgetItem *, QPointer<SkrMapLayer>> mLayerByItem;
};

#endif // SKRCOMPOSERLEGENDLAYERSDIALOG_H
