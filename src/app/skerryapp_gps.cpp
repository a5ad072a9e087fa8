// The main window's GPS panel.

#include "skerryapp.h"

#include "skrgpsinformationwidget.h"

#include <QDockWidget>

void SkerryApp::buildGpsDock()
{
  // The panel itself is made when it is first shown or asked for: most runs never use it,
  // and it costs as much to build as the rest of the main window's panels together.
  mGpsDock = new QDockWidget( tr( "GPS Information" ), this );
  mGpsDock->setObjectName( QStringLiteral( "GPSInformation" ) );
  mGpsDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
  addDockWidget( Qt::LeftDockWidgetArea, mGpsDock );
  mGpsDock->hide();
  connect( mGpsDock, &QDockWidget::visibilityChanged, this, [this]( bool visible )
  {
    if ( visible )
      gpsInformationWidget();
  } );
}

SkrGPSInformationWidget *SkerryApp::gpsInformationWidget()
{
  if ( !mGpsWidget && mGpsDock && mMapCanvas )
  {
    mGpsWidget = new SkrGPSInformationWidget( mMapCanvas );
    mGpsDock->setWidget( mGpsWidget );
  }
  return mGpsWidget;
}
