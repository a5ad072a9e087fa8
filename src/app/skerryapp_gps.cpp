// The main window's GPS panel.

#include "skerryapp.h"

#include "skrgpsinformationwidget.h"

#include <QDockWidget>
#include <QTimer>

#include <algorithm>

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
    if ( !visible )
      return;
    gpsInformationWidget();
    // once the window has laid the panel out
    QTimer::singleShot( 0, this, &SkerryApp::fitGpsDock );
  } );
}

void SkerryApp::fitGpsDock()
{
  if ( !mGpsDock || !mGpsWidget || !mGpsDock->isVisible() )
    return;
  // A panel added to a side of the window gets what is left beside the panels already
  // there (a strip under the layers, its page scrolled away), and a window state kept from
  // such a session gives it that strip again: it gets the room its page asks for, taken
  // from its neighbours, as far as the window has it. A panel made larger stays so.
  const QSize wanted = mGpsDock->sizeHint();
  if ( mGpsDock->isFloating() )
  {
    mGpsDock->resize( mGpsDock->size().expandedTo( wanted ) );
    return;
  }
  // the panels above and below it keep a third of the column (a page taller than that scrolls)
  layout()->activate();
  const Qt::DockWidgetArea area = dockWidgetArea( mGpsDock );
  const QList<QDockWidget *> tabbed = tabifiedDockWidgets( mGpsDock );
  QList<QDockWidget *> neighbours;
  int others = 0;
  for ( QDockWidget *dock : findChildren<QDockWidget *>( QString(), Qt::FindDirectChildrenOnly ) )
  {
    if ( dock == mGpsDock || !dock->isVisible() || dock->isFloating() || tabbed.contains( dock ) || dockWidgetArea( dock ) != area )
      continue;
    neighbours << dock;
    others += dock->height();
  }
  const int column = mGpsDock->height() + others;
  const int height = neighbours.isEmpty() ? wanted.height() : std::min( wanted.height(), column * 2 / 3 );
  if ( mGpsDock->height() < height )
  {
    // every panel of the column sized, so that the window shares out nothing on its own:
    // the neighbours give up the room in proportion to theirs
    QList<QDockWidget *> docks { mGpsDock };
    QList<int> sizes { height };
    for ( QDockWidget *dock : qAsConst( neighbours ) )
    {
      docks << dock;
      sizes << ( others > 0 ? dock->height() * ( column - height ) / others : 0 );
    }
    resizeDocks( docks, sizes, Qt::Vertical );
  }
  if ( mGpsDock->width() < wanted.width() )
    resizeDocks( { mGpsDock }, { wanted.width() }, Qt::Horizontal );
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
