#ifndef SKRSCALECOMBOBOX_H
#define SKRSCALECOMBOBOX_H

#include <QComboBox>

#include "skerry_gui_export.h"

/**
 * An editable combo box of map scales written "1:25000". The predefined scales come from
 * the setting "Map/scales" (a comma-separated list, "1:1000000,1:500000,…" by default).
 * Typed scales may be written "1:25000", "25000" or "2:50000"; toDouble() reads them.
 */
class SKERRY_GUI_EXPORT SkrScaleComboBox : public QComboBox
{
    Q_OBJECT

  public:
    explicit SkrScaleComboBox( QWidget *parent = nullptr );
    ~SkrScaleComboBox() override;

    //! The default list of predefined scales.
    static QString defaultScales();

    /**
     * The scale denominator written in \a scaleString: "1:25000", "25000", "2:50000"
     * (25000), with the locale's or no group separators. \a ok tells whether the text was
     * a positive scale; 0 is returned when it was not.
     */
    static double toDouble( const QString &scaleString, bool *ok = nullptr );

    //! \a scale written "1:25000" (or "2:1" for scales larger than 1:1), without group separators; empty for a non-positive scale.
    static QString toString( double scale );

    //! The scale denominator of the current text; 0 when it is not a scale (\a ok false).
    double scale( bool *ok = nullptr ) const;
    //! The scale of the current text as written.
    QString scaleString() const;

  public slots:
    //! Shows \a scale as the current text.
    void setScale( double scale );
    //! Shows \a scaleString as the current text when it is a scale; returns whether it was.
    bool setScaleString( const QString &scaleString );
    //! Fills the list from the setting "Map/scales" again.
    void updateScales();

  signals:
    //! The text was edited into a valid scale, or a predefined scale was chosen.
    void scaleChanged( double scale );

  private slots:
    void onEditingFinished();
    void onActivated( int index );
};

#endif
