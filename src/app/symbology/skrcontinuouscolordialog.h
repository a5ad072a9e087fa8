#ifndef SKRCONTINUOUSCOLORDIALOG_H
#define SKRCONTINUOUSCOLORDIALOG_H

#include <QDialog>

#include "ui_skrcontinuouscolordialog.h"

class QKeyEvent;
class SkrVectorLayer;

/**
 * The editor page of the classic continuous-colour renderer: a numeric field, the colours
 * of its minimum and maximum, the outline width and, for polygons, whether outlines are
 * drawn. apply() gives the layer a new continuous-colour renderer whose two symbols carry
 * the field's minimum and maximum.
 */
class SkrContinuousColorDialog : public QDialog, private Ui::SkrContinuousColorDialogBase
{
    Q_OBJECT

  public:
    explicit SkrContinuousColorDialog( SkrVectorLayer *layer );
    ~SkrContinuousColorDialog() override;

  public slots:
    //! Gives the layer a new continuous-colour renderer (a layer without numeric fields keeps its own).
    void apply();

  protected slots:
    void selectMinimumColor();
    void selectMaximumColor();
    //! Enables the width exactly while outlines are drawn.
    void on_cb_polygonOutline_clicked();

  protected:
    void keyPressEvent( QKeyEvent *e ) override;

  private:
    SkrVectorLayer *mLayer = nullptr;
};

#endif // SKRCONTINUOUSCOLORDIALOG_H
