#ifndef SKRCOMPOSERMAPWIDGET_H
#define SKRCOMPOSERMAPWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposermapwidgetbase.h"

class SkrComposerMap;
class SkrRectangle;

/**
 * The property panel of a composer map: size, scale, rotation, preview mode, layer lock,
 * canvas items, extent, coordinate grid and its annotation, and the general options page.
 * Each edit runs inside one undo command of the map.
 */
class SkrComposerMapWidget : public QWidget, public Ui::SkrComposerMapWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerMapWidget( SkrComposerMap *composerMap );
    ~SkrComposerMapWidget() override;

    /**
     * The extent of \a canvasExtent grown to the aspect ratio of \a itemExtent: the wider
     * one keeps its width and top edge, the taller one its height and left edge.
     */
    static SkrRectangle extentWithAspectOf( const SkrRectangle &canvasExtent, const SkrRectangle &itemExtent );

  public slots:
    void on_mWidthLineEdit_editingFinished();
    void on_mHeightLineEdit_editingFinished();
    void on_mPreviewModeComboBox_activated( int i );
    void on_mScaleLineEdit_editingFinished();
    void on_mRotationSpinBox_valueChanged( double value );
    void on_mSetToMapCanvasExtentButton_clicked();
    void on_mUpdatePreviewButton_clicked();
    void on_mKeepLayerListCheckBox_stateChanged( int state );
    void on_mDrawCanvasItemsCheckBox_stateChanged( int state );
    void on_mXMinLineEdit_editingFinished();
    void on_mXMaxLineEdit_editingFinished();
    void on_mYMinLineEdit_editingFinished();
    void on_mYMaxLineEdit_editingFinished();
    void on_mGridCheckBox_toggled( bool state );
    void on_mIntervalXSpinBox_editingFinished();
    void on_mIntervalYSpinBox_editingFinished();
    void on_mOffsetXSpinBox_editingFinished();
    void on_mOffsetYSpinBox_editingFinished();
    void on_mLineWidthSpinBox_valueChanged( double d );
    void on_mLineColorButton_clicked();
    void on_mGridTypeComboBox_currentIndexChanged( const QString &text );
    void on_mCrossWidthSpinBox_valueChanged( double d );
    void on_mAnnotationFontButton_clicked();
    void on_mDistanceToMapFrameSpinBox_valueChanged( double d );
    void on_mAnnotationPositionComboBox_currentIndexChanged( const QString &text );
    void on_mDrawAnnotationCheckBox_stateChanged( int state );
    void on_mAnnotationDirectionComboBox_currentIndexChanged( const QString &text );
    void on_mCoordinatePrecisionSpinBox_valueChanged( int value );

  private slots:
    //! Shows the map's values.
    void setGuiElementValues();

  private:
    void fillGuiElements();
    void blockControlSignals( bool block );
    //! Applies the four extent fields (when they read as an extent with min < max).
    void applyExtentFields();
    //! Repaints the map; with \a boundingRect its bounding rectangle is computed first.
    void repaintMap( bool boundingRect = false );

    QPointer<SkrComposerMap> mComposerMap;
};

#endif // SKRCOMPOSERMAPWIDGET_H
