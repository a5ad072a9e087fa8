/*
 * Lists the stored PostgreSQL connections in the browser. The names are read at each
 * createChildren(), without connecting to a database; that is left to the connection items. After
 * the dialog has stored a new connection, a refresh brings it into the list.
 */
#include "skrpgrootitem.h"

#include "skrpgconnectionitem.h"
#include "skrpgnewconnection.h"
#include "skrpostgresconnections.h"

#include <QAction>
#include <QApplication>

SkrPgRootItem::SkrPgRootItem( SkrDataItem *parent, const QString &name )
  : SkrDataItem( Collection, parent, name, QStringLiteral( "postgres:" ) )
{
  setIconName( QStringLiteral( "mActionAddLayer.png" ) );
}

QVector<SkrDataItem *> SkrPgRootItem::createChildren()
{
  QVector<SkrDataItem *> children;
  const QStringList names = SkrPostgresConnections::connectionNames();
  // The connection "db" gets the path "postgres:/db", on which the paths of its schemas build.
  for ( const QString &name : names )
    children << new SkrPgConnectionItem( nullptr, name, mPath + '/' + name );
  return children;
}

QList<QAction *> SkrPgRootItem::contextActions()
{
  // Made at the first call and used again later; as a child of this item the action is deleted
  // with it.
  if ( !mNewAction )
  {
    mNewAction = new QAction( tr( "New Connection..." ), this );
    connect( mNewAction, &QAction::triggered, this, &SkrPgRootItem::newConnection );
  }
  return QList<QAction *>() << mNewAction;
}

void SkrPgRootItem::newConnection()
{
  // Without a name the dialog starts a new connection instead of editing one.
  SkrPgNewConnection dialog( QApplication::activeWindow() );
  if ( dialog.exec() == QDialog::Accepted )
    refresh();
}
