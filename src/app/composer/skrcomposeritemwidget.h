#ifndef SKRCOMPOSERITEMWIDGET_H
#define SKRCOMPOSERITEMWIDGET_H

#include <QWidget>

#include "ui_skrcomposeritemwidgetbase.h"

class SkrComposerItem;

/**
 * The "General options" page of every item panel of the composer: what all composer items
 * have in common (frame colour and width, background colour and opacity, whether the frame
 * is drawn, the item's identifier, its position and size). Each change runs inside one undo
 * command of the item; changes made at every step or keystroke merge into one undo entry.
 */
class SkrComposerItemWidget : public QWidget, public Ui::SkrComposerItemWidgetBase
{
    Q_OBJECT

  public:
    SkrComposerItemWidget( QWidget *parent, SkrComposerItem *item );
    ~SkrComposerItemWidget() override;

  public slots:
    void on_mFrameColorButton_clicked();
    void on_mBackgroundColorButton_clicked();
    void on_mOpacitySlider_sliderReleased();
    void on_mOutlineWidthSpinBox_valueChanged( double d );
    void on_mFrameCheckBox_stateChanged( int state );
    void on_mPositionButton_clicked();
    void on_mItemIdLineEdit_textChanged( const QString &text );

  private:
    void showItemValues();

    SkrComposerItem *mItem = nullptr;
};

#endif // SKRCOMPOSERITEMWIDGET_H
