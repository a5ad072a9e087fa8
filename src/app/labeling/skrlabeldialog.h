#ifndef SKRLABELDIALOG_H
#define SKRLABELDIALOG_H

#include <QColor>
#include <QFont>
#include <QWidget>

#include "ui_skrlabeldialog.h"

class QComboBox;
class SkrLabel;

/**
 * The settings page of a layer's classic labels (embedded in the vector layer properties):
 * default text, font with size and units, colour, buffer, offsets, angle, placement around
 * the point, multiline and selected-only labels, scale-dependent visibility, and for
 * sixteen label properties the field that supplies them per feature. init() copies the
 * label into the widgets, apply() copies the widgets back.
 */
class SkrLabelDialog : public QWidget, private Ui::SkrLabelDialogBase
{
    Q_OBJECT

  public:
    SkrLabelDialog( SkrLabel *label, QWidget *parent = nullptr );

    //! The position of \a name in \a names (0, the empty entry, when it is not there).
    static int fieldListPosition( const QString &name, const QStringList &names );
    //! The index of the first of the label's fields named \a name, -1 when none is.
    int layerFieldIndex( const QString &name ) const;

  signals:
    //! The user chose the field that supplies the label text.
    void labelSourceSet();

  public slots:
    void apply();
    void changeFont();
    void changeBufferColor();
    void changeFontColor();
    void init();
    void on_cboLabelField_activated( int index );
    void on_spinFontSize_valueChanged( double d );

  private:
    //! The field combos with the label property each selects, in the page's order.
    QList<QPair<QComboBox *, int>> fieldCombos() const;

    SkrLabel *mLabel = nullptr;
    QColor mFontColor;
    QColor mBufferColor;
    QFont mFont;
};

#endif // SKRLABELDIALOG_H
