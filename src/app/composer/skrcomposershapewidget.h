#ifndef SKRCOMPOSERSHAPEWIDGET_H
#define SKRCOMPOSERSHAPEWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposershapewidgetbase.h"

class SkrComposerShape;

/**
 * The property panel of a composer shape: its type (ellipse, rectangle, triangle), outline
 * colour and width, fill colour or a transparent fill, and rotation; and the general options
 * page. Each change runs inside one undo command of the shape.
 */
class SkrComposerShapeWidget : public QWidget, public Ui::SkrComposerShapeWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerShapeWidget( SkrComposerShape *composerShape );
    ~SkrComposerShapeWidget() override;

  public slots:
    void on_mShapeComboBox_currentIndexChanged( const QString &text );
    void on_mOutlineColorButton_clicked();
    void on_mOutlineWidthSpinBox_valueChanged( double d );
    void on_mTransparentCheckBox_stateChanged( int state );
    void on_mFillColorButton_clicked();
    void on_mRotationSpinBox_valueChanged( int val );

  private slots:
    void setGuiElementValues();

  private:
    void blockControlSignals( bool block );

    QPointer<SkrComposerShape> mComposerShape;
};

#endif // SKRCOMPOSERSHAPEWIDGET_H
