#ifndef SKRDISPLAYANGLE_H
#define SKRDISPLAYANGLE_H

#include <QDialog>

#include "ui_skrdisplayangle.h"

/**
 * The window of the angle tool: the angle in the unit of "/skerry/measure/angleunits"
 * ("degrees", "radians" or "gon") and the "Ellipsoidal" choice.
 */
class SkrDisplayAngle : public QDialog, private Ui::SkrDisplayAngleBase
{
    Q_OBJECT

  public:
    SkrDisplayAngle( QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );

    //! Shows the angle \a value (radians) in the unit set.
    void showAngle( double value );

    //! Whether bearings are measured on the ellipsoid.
    bool ellipsoidalChecked() const;

    //! The angle shown (for tests).
    QString angleText() const { return mAngleLineEdit->text(); }
    QCheckBox *ellipsoidalCheckBox() { return mcbProjectionEnabled; }

  signals:
    void changeProjectionEnabledState();

  private slots:
    //! Stores the check box's state.
    void changeState();
};

#endif // SKRDISPLAYANGLE_H
