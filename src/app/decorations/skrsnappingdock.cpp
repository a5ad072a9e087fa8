#include "skrsnappingdock.h"

#include <QCloseEvent>

SkrSnappingDock::SkrSnappingDock( const QString &title, QWidget *parent, Qt::WindowFlags flags )
  : QDockWidget( title, parent, flags )
{
  // the saved window state tells docks apart by object name: not translated
  setObjectName( QStringLiteral( "Snapping and Digitizing Options" ) );
}

void SkrSnappingDock::closeEvent( QCloseEvent *e )
{
  // the toolkit hides a closed dock; the options stay as they are
  QDockWidget::closeEvent( e );
}
