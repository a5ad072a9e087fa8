#ifndef SKRCOMPOSERLABELWIDGET_H
#define SKRCOMPOSERLABELWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposerlabelwidgetbase.h"

class SkrComposerLabel;

/**
 * The property panel of a composer label: text, font, font colour, margin and alignment,
 * and the general options page. The text is edited as typed: markup stays markup (the
 * label draws it formatted). Each change runs inside one undo command of the label; a run
 * of keystrokes is one undo entry.
 */
class SkrComposerLabelWidget : public QWidget, public Ui::SkrComposerLabelWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerLabelWidget( SkrComposerLabel *label );
    ~SkrComposerLabelWidget() override;

  public slots:
    void on_mTextEdit_textChanged();
    void on_mFontButton_clicked();
    void on_mFontColorButton_clicked();
    void on_mMarginDoubleSpinBox_valueChanged( double d );
    void on_mLeftRadioButton_clicked();
    void on_mCenterRadioButton_clicked();
    void on_mRightRadioButton_clicked();
    void on_mTopRadioButton_clicked();
    void on_mMiddleRadioButton_clicked();
    void on_mBottomRadioButton_clicked();

  private slots:
    void setGuiElementValues();

  private:
    void blockControlSignals( bool block );
    void setHAlignment( Qt::AlignmentFlag alignment );
    void setVAlignment( Qt::AlignmentFlag alignment );

    QPointer<SkrComposerLabel> mComposerLabel;
};

#endif // SKRCOMPOSERLABELWIDGET_H
