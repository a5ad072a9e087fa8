/*
 * Shows one stored connection of a web service and lets its menu edit or remove it. The address is
 * read once, in the constructor; a confirmed edit or removal therefore has the parent list its
 * connections again instead of updating this item.
 */
#include "skrowsconnectionitem.h"

#include "skrnewhttpconnection.h"
#include "skrowsconnections.h"
#include "skrowsconnectionwidgets.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTimer>

SkrOwsConnectionItem::SkrOwsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &service )
  : SkrDataItem( Collection, parent, name, path )
  , mUrl( SkrOwsConnections::url( service, name ) )
  , mService( service )
{
  // Only the first letter stays upper case: "WMS" gives mActionAddWmsLayer.png.
  setIconName( QStringLiteral( "mActionAdd%1Layer.png" ).arg( service.left( 1 ).toUpper() + service.mid( 1 ).toLower() ) );
  setToolTip( mUrl );
}

QList<QAction *> SkrOwsConnectionItem::contextActions()
{
  if ( !mEditAction )
  {
    mEditAction = new QAction( tr( "Edit..." ), this );
    connect( mEditAction, &QAction::triggered, this, &SkrOwsConnectionItem::editConnection );
    mDeleteAction = new QAction( tr( "Delete" ), this );
    connect( mDeleteAction, &QAction::triggered, this, &SkrOwsConnectionItem::deleteConnection );
  }
  return QList<QAction *>() << mEditAction << mDeleteAction;
}

void SkrOwsConnectionItem::refreshParent()
{
  // The call is bound to the application and captures no this, so it still runs when this item is
  // deleted first. The parent may go as well before the event loop gets there; the QPointer is
  // null then.
  QPointer<SkrDataItem> parent = mParent;
  QTimer::singleShot( 0, QCoreApplication::instance(), [parent]
  {
    if ( parent )
      parent->refresh();
  } );
}

void SkrOwsConnectionItem::editConnection()
{
  SkrNewHttpConnection dialog( QApplication::activeWindow(), mService, mName );
  if ( dialog.exec() == QDialog::Accepted )
    refreshParent();
}

void SkrOwsConnectionItem::deleteConnection()
{
  if ( SkrOwsConnectionWidgets::confirmRemove( QApplication::activeWindow(), mService, mName ) )
    refreshParent();
}
