/*
 * Turns closing the dock into a deferred delete, so it goes once control returns to the event
 * loop.
 */
#include "skridentifyresultsdock.h"

#include <QCloseEvent>

SkrIdentifyResultsDock::SkrIdentifyResultsDock( const QString &title, QWidget *parent, Qt::WindowFlags flags )
  : QDockWidget( title, parent, flags )
{
  setObjectName( QStringLiteral( "IdentifyResultsTableDock" ) );
}

void SkrIdentifyResultsDock::closeEvent( QCloseEvent *e )
{
  Q_UNUSED( e )
  deleteLater();
}
