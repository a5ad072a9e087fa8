#ifndef SKRCOLORBUTTON_H
#define SKRCOLORBUTTON_H

#include <QColor>
#include <QPushButton>

#include "skerry_gui_export.h"

/**
 * A push button that shows and holds a colour.
 *
 * By default the owner opens a colour dialog from its clicked() slot and puts the choice
 * back with setColor(). With setColorDialogEnabled( true ) the button opens the standard
 * colour dialog itself on a click (chooseColor()) and keeps the colour the user chose.
 * colorChanged() is emitted whenever the colour changes, whoever changed it.
 */
class SKERRY_GUI_EXPORT SkrColorButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY( QColor color READ color WRITE setColor NOTIFY colorChanged )

  public:
    explicit SkrColorButton( QWidget *parent = nullptr );
    ~SkrColorButton() override;

    //! The colour shown.
    QColor color() const { return mColor; }

    //! Whether a click opens the colour dialog (off by default).
    void setColorDialogEnabled( bool enabled ) { mColorDialogEnabled = enabled; }
    bool colorDialogEnabled() const { return mColorDialogEnabled; }

    //! Title of the colour dialog.
    void setColorDialogTitle( const QString &title ) { mColorDialogTitle = title; }
    QString colorDialogTitle() const { return mColorDialogTitle; }

    //! Whether the colour dialog offers an alpha channel.
    void setColorDialogAlphaEnabled( bool enabled ) { mAlphaEnabled = enabled; }
    bool colorDialogAlphaEnabled() const { return mAlphaEnabled; }

    QSize sizeHint() const override;

  public slots:
    void setColor( const QColor &color );

    /**
     * Opens the standard colour dialog with the current colour; a valid choice becomes the
     * button's colour. Returns whether a colour was chosen.
     */
    bool chooseColor();

  signals:
    void colorChanged( const QColor &color );

  protected:
    void paintEvent( QPaintEvent *e ) override;

  private slots:
    void onClicked();

  private:
    QColor mColor = Qt::black;
    bool mColorDialogEnabled = false;
    bool mAlphaEnabled = false;
    QString mColorDialogTitle;
};

#endif
