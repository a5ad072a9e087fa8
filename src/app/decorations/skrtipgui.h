#ifndef SKRTIPGUI_H
#define SKRTIPGUI_H

#include <QDialog>

#include "skrtip.h"
#include "ui_skrtipguibase.h"

/**
 * The tip of the day shown at start-up: a random tip, with Previous and Next to browse the
 * others (going round at either end) and a box that stops the dialog from coming back
 * ("/skerry/showTips").
 */
class SkrTipGui : public QDialog, private Ui::SkrTipGuiBase
{
    Q_OBJECT

  public:
    SkrTipGui();
    ~SkrTipGui() override;

    //! Shows \a tip.
    void showTip( const SkrTip &tip );
    //! Position of the tip shown.
    int tipPosition() const { return mTipPosition; }
    //! The HTML shown.
    QString tipHtml() const;

  private slots:
    void on_cbxDisableTips_toggled( bool flag );
    void prevClicked();
    void nextClicked();

  private:
    int mTipPosition = 0;
};

#endif // SKRTIPGUI_H
