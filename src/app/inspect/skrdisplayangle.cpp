/*
 * Shows a measured angle in the unit from the settings and keeps the check box in step with its
 * stored state.
 */
#include "skrdisplayangle.h"

#include <QSettings>

#include <cmath>

SkrDisplayAngle::SkrDisplayAngle( QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
{
  setupUi( this );
  // The setting holds 2 for checked and 0 for unchecked. It is applied before the connections are
  // made, so loading it neither writes it back nor emits a signal.
  mcbProjectionEnabled->setChecked( QSettings().value( QStringLiteral( "/skerry/measure/projectionEnabled" ), "2" ).toInt() == 2 );
  // Connected first, so the setting is already stored when changeProjectionEnabledState() reaches
  // its receivers.
  connect( mcbProjectionEnabled, &QCheckBox::stateChanged, this, &SkrDisplayAngle::changeState );
  connect( mcbProjectionEnabled, &QCheckBox::stateChanged, this, &SkrDisplayAngle::changeProjectionEnabledState );
}

bool SkrDisplayAngle::ellipsoidalChecked() const
{
  return mcbProjectionEnabled->isChecked();
}

// A value of pi / 2 shows as 90 degrees, 1.5708 radians or 100 gon.
void SkrDisplayAngle::showAngle( double value )
{
  const QString unitString = QSettings().value( QStringLiteral( "/skerry/measure/angleunits" ), QStringLiteral( "degrees" ) ).toString();
  if ( unitString == QLatin1String( "degrees" ) )
    mAngleLineEdit->setText( tr( "%1 degrees" ).arg( value * 180 / M_PI, 0, 'g', 6 ) );
  else if ( unitString == QLatin1String( "radians" ) )
    mAngleLineEdit->setText( tr( "%1 radians" ).arg( value, 0, 'g', 6 ) );
  else if ( unitString == QLatin1String( "gon" ) )
    mAngleLineEdit->setText( tr( "%1 gon" ).arg( value / M_PI * 200, 0, 'g', 6 ) );
}

void SkrDisplayAngle::changeState()
{
  QSettings().setValue( QStringLiteral( "/skerry/measure/projectionEnabled" ), mcbProjectionEnabled->isChecked() ? 2 : 0 );
}
