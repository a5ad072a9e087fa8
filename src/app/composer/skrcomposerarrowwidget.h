#ifndef SKRCOMPOSERARROWWIDGET_H
#define SKRCOMPOSERARROWWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposerarrowwidgetbase.h"

class QButtonGroup;
class SkrComposerArrow;

/**
 * The property panel of a composer arrow: colour, line width, arrow-head width and the
 * markers at its ends (the built-in head, none, or an SVG file at each end); and the general
 * options page. Each change runs inside one undo command of the arrow; a marker path typed
 * into its field applies when editing is finished.
 */
class SkrComposerArrowWidget : public QWidget, public Ui::SkrComposerArrowWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerArrowWidget( SkrComposerArrow *arrow );
    ~SkrComposerArrowWidget() override;

  public slots:
    void on_mOutlineWidthSpinBox_valueChanged( double d );
    void on_mArrowHeadWidthSpinBox_valueChanged( double d );
    void on_mArrowColorButton_clicked();
    void on_mDefaultMarkerRadioButton_toggled( bool toggled );
    void on_mNoMarkerRadioButton_toggled( bool toggled );
    void on_mSvgMarkerRadioButton_toggled( bool toggled );
    void on_mStartMarkerLineEdit_editingFinished();
    void on_mEndMarkerLineEdit_editingFinished();
    void on_mStartMarkerToolButton_clicked();
    void on_mEndMarkerToolButton_clicked();

  private slots:
    void setGuiElementValues();

  private:
    void blockControlSignals( bool block );
    void enableSvgInputElements( bool enable );
    void setMarkerMode( int mode );
    //! Sets the start (\a start) or end marker from the text \a path (none when it names no file).
    void applyMarker( bool start, const QString &path );
    //! Asks for the start or end marker file and applies it.
    void browseMarker( bool start );

    QPointer<SkrComposerArrow> mArrow;
    QButtonGroup *mRadioButtonGroup = nullptr;
};

#endif // SKRCOMPOSERARROWWIDGET_H
