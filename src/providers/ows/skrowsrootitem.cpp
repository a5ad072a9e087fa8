/*
 * Lists the stored connections of one web service in the browser. The names are read from the
 * settings at each createChildren(), and the provider's factory turns them into items, so no item
 * type of a provider is needed here. A new connection is stored by the dialog itself; the item
 * only has to refresh afterwards.
 */
#include "skrowsrootitem.h"

#include "skrnewhttpconnection.h"
#include "skrowsconnections.h"

#include <QAction>
#include <QApplication>

// The lower-case service is the root of the paths: "WMS" gives "wms:", and its connection "a" gets
// "wms:/a".
SkrOwsRootItem::SkrOwsRootItem( SkrDataItem *parent, const QString &name, const QString &service, const ConnectionItemFactory &factory )
  : SkrDataItem( Collection, parent, name, service.toLower() + ':' )
  , mService( service )
  , mFactory( factory )
{
  setIconName( QStringLiteral( "mActionAdd%1Layer.png" ).arg( service.left( 1 ).toUpper() + service.mid( 1 ).toLower() ) );
}

QVector<SkrDataItem *> SkrOwsRootItem::createChildren()
{
  QVector<SkrDataItem *> children;
  const QStringList names = SkrOwsConnections::connectionNames( mService );
  for ( const QString &name : names )
  {
    // A factory may return null for a connection; it is left out then.
    if ( SkrDataItem *item = mFactory( name, mPath + '/' + name ) )
      children << item;
  }
  return children;
}

QList<QAction *> SkrOwsRootItem::contextActions()
{
  if ( !mNewAction )
  {
    mNewAction = new QAction( tr( "New Connection..." ), this );
    connect( mNewAction, &QAction::triggered, this, &SkrOwsRootItem::newConnection );
  }
  return QList<QAction *>() << mNewAction;
}

void SkrOwsRootItem::newConnection()
{
  SkrNewHttpConnection dialog( QApplication::activeWindow(), mService );
  if ( dialog.exec() == QDialog::Accepted )
    refresh();
}
