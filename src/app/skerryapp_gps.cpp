// The main window's GPS panel.

#include "skerryapp.h"

#include "skrgpsinformationwidget.h"

#include <QDockWidget>

void SkerryApp::buildGpsDock()
{
  mGpsWidget = new SkrGPSInformationWidget( mMapCanvas );
  mGpsDock = new QDockWidget( tr( "GPS Information" ), this );
  mGpsDock->setObjectName( QStringLiteral( "GPSInformation" ) );
  mGpsDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
  addDockWidget( Qt::LeftDockWidgetArea, mGpsDock );
  mGpsDock->setWidget( mGpsWidget );
  mGpsDock->hide();
}
