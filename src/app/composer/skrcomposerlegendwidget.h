#ifndef SKRCOMPOSERLEGENDWIDGET_H
#define SKRCOMPOSERLEGENDWIDGET_H

#include <QPointer>
#include <QWidget>

#include "ui_skrcomposerlegendwidgetbase.h"
#include "skrcomposermergecommand.h"

class SkrComposerLegend;

/**
 * The property panel of a composer legend: title, fonts, spacings, symbol size, wrap text
 * and map, and the legend's entries (moved, added from the canvas's layers, removed,
 * renamed, refreshed, grouped or rebuilt from the layer tree). Each change runs inside one
 * undo command of the legend.
 */
class SkrComposerLegendWidget : public QWidget, public Ui::SkrComposerLegendWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerLegendWidget( SkrComposerLegend *legend );
    ~SkrComposerLegendWidget() override;

  public slots:
    //! Shows the legend's values.
    void setGuiElements();

    void on_mTitleLineEdit_textChanged( const QString &text );
    void on_mWrapCharLineEdit_textChanged( const QString &text );
    void on_mSymbolWidthSpinBox_valueChanged( double d );
    void on_mSymbolHeightSpinBox_valueChanged( double d );
    void on_mGroupSpaceSpinBox_valueChanged( double d );
    void on_mLayerSpaceSpinBox_valueChanged( double d );
    void on_mSymbolSpaceSpinBox_valueChanged( double d );
    void on_mIconLabelSpaceSpinBox_valueChanged( double d );
    void on_mBoxSpaceSpinBox_valueChanged( double d );
    void on_mTitleFontButton_clicked();
    void on_mGroupFontButton_clicked();
    void on_mLayerFontButton_clicked();
    void on_mItemFontButton_clicked();
    void on_mCheckBoxAutoUpdate_stateChanged( int state );
    void on_mMapComboBox_currentIndexChanged( int index );
    void on_mMoveDownToolButton_clicked();
    void on_mMoveUpToolButton_clicked();
    void on_mRemoveToolButton_clicked();
    void on_mAddToolButton_clicked();
    void on_mEditPushButton_clicked();
    void on_mUpdatePushButton_clicked();
    void on_mUpdateAllPushButton_clicked();
    void on_mAddGroupButton_clicked();

  protected:
    void showEvent( QShowEvent *event ) override;

  private:
    void blockControlSignals( bool block );
    //! Lists the composition's maps and "None", the legend's own map current.
    void refreshMapComboBox();
    //! Rebuilds the entries from the canvas's layers and the layer tree's groups.
    void rebuildFromLayerTree();
    //! Moves the current entry one row up (\a offset -1) or down (1).
    void moveCurrentEntry( int offset, const QString &commandText );
    //! Runs \a change inside the undo command \a text; then fits the box and repaints as asked.
    template <typename Change> void changeLegend( const QString &text, SkrComposerMergeCommand::Context context, bool adjustBox, bool repaint, Change change );
    //! Runs the font dialog on \a current; true with \a chosen when the user accepted.
    static bool chooseFont( const QFont &current, QFont &chosen );

    QPointer<SkrComposerLegend> mLegend;
};

#endif // SKRCOMPOSERLEGENDWIDGET_H
