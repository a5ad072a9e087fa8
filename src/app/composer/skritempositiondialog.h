#ifndef SKRITEMPOSITIONDIALOG_H
#define SKRITEMPOSITIONDIALOG_H

#include <QDialog>

#include "skrcomposeritem.h"
#include "ui_skritempositiondialogbase.h"

class QButtonGroup;

/**
 * The "Set item position" dialog: places a composer item by one of nine reference points
 * of its rectangle (corners, middles of the sides, centre) at the x and y typed, optionally
 * with a new width and height (scene millimetres). It stays open for further placements
 * until "Close".
 */
class SkrItemPositionDialog : public QDialog, public Ui::SkrItemPositionDialogBase
{
    Q_OBJECT

  public:
    SkrItemPositionDialog( SkrComposerItem *item, QWidget *parent = nullptr );
    ~SkrItemPositionDialog() override;

    //! The reference point of the checked box (UpperLeft when none is).
    SkrComposerItem::ItemPositionMode checkedReferencePoint() const;

  public slots:
    void on_mSetPositionButton_clicked();
    void on_mCloseButton_clicked();
    void on_mUpperLeftCheckBox_stateChanged( int state );
    void on_mUpperMiddleCheckBox_stateChanged( int state );
    void on_mUpperRightCheckBox_stateChanged( int state );
    void on_mMiddleLeftCheckBox_stateChanged( int state );
    void on_mMiddleCheckBox_stateChanged( int state );
    void on_mMiddleRightCheckBox_stateChanged( int state );
    void on_mLowerLeftCheckBox_stateChanged( int state );
    void on_mLowerMiddleCheckBox_stateChanged( int state );
    void on_mLowerRightCheckBox_stateChanged( int state );

  private:
    bool readPosition( QPointF &point ) const;
    bool readSize( QSizeF &size ) const;
    //! Shows where the reference point at the fractions \a fx, \a fy of the item's size lies.
    void showReferencePoint( int state, double fx, double fy );

    SkrComposerItem *mItem = nullptr;
    QButtonGroup *mPositionButtonGroup = nullptr;
};

#endif // SKRITEMPOSITIONDIALOG_H
