#ifndef SKRCOMPOSERSCALEBARWIDGET_H
#define SKRCOMPOSERSCALEBARWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposerscalebarwidgetbase.h"

class SkrComposerScaleBar;

/**
 * The property panel of a composer scale bar: segments, sizes, style, the map measured,
 * alignment, unit label, font and fill colour, and the general options page. Each edit runs
 * inside one undo command of the scale bar. Maps are listed by their number ("Map 1") and
 * found again by that number, kept with each entry.
 */
class SkrComposerScaleBarWidget : public QWidget, public Ui::SkrComposerScaleBarWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerScaleBarWidget( SkrComposerScaleBar *scaleBar );
    ~SkrComposerScaleBarWidget() override;

    //! The style names the scale bar knows, in the order of the style list.
    static QStringList styleNames();

  public slots:
    void on_mMapComboBox_activated( int index );
    void on_mHeightSpinBox_valueChanged( int i );
    void on_mLineWidthSpinBox_valueChanged( double d );
    void on_mSegmentSizeSpinBox_valueChanged( double d );
    void on_mSegmentsLeftSpinBox_valueChanged( int i );
    void on_mNumberOfSegmentsSpinBox_valueChanged( int i );
    void on_mUnitLabelLineEdit_textChanged( const QString &text );
    void on_mMapUnitsPerBarUnitSpinBox_valueChanged( double d );
    void on_mColorPushButton_clicked();
    void on_mFontButton_clicked();
    void on_mStyleComboBox_currentIndexChanged( int index );
    void on_mLabelBarSpaceSpinBox_valueChanged( double d );
    void on_mBoxSizeSpinBox_valueChanged( double d );
    void on_mAlignmentComboBox_currentIndexChanged( int index );

  protected:
    void showEvent( QShowEvent *event ) override;

  private slots:
    void setGuiElements();

  private:
    //! Lists the composition's maps again, the scale bar's own map current.
    void refreshMapComboBox();
    void blockControlSignals( bool block );

    QPointer<SkrComposerScaleBar> mComposerScaleBar;
};

#endif // SKRCOMPOSERSCALEBARWIDGET_H
