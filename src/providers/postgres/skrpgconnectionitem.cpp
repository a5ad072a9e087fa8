/*
 * Lists the layers of one stored PostgreSQL connection by schema and lets its menu edit or remove
 * the connection. createChildren() reads the stored settings anew at each call, connects, asks for
 * the supported layers and makes one schema item per group, or a single error item when a step
 * fails. The menu's changes go to the settings first and reach the browser through
 * refreshParent().
 */
#include "skrpgconnectionitem.h"

#include "skrerroritem.h"
#include "skrpgnewconnection.h"
#include "skrpgschemaitem.h"
#include "skrpostgresconn.h"
#include "skrpostgresconnections.h"
#include "skrshowntext.h"

#include <QAction>
#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

SkrPgConnectionItem::SkrPgConnectionItem( SkrDataItem *parent, const QString &name, const QString &path )
  : SkrDataItem( Collection, parent, name, path )
{
  setIconName( QStringLiteral( "mActionAddLayer.png" ) );
}

QVector<SkrDataItem *> SkrPgConnectionItem::createChildren()
{
  QVector<SkrDataItem *> children;
  const SkrPostgresConnections::Connection connection = SkrPostgresConnections::read( mName, true );
  const SkrDataSourceURI uri = SkrPostgresConnections::uri( connection );
  QString error;
  // The false keeps the connection from asking for a password, which a worker thread could not do.
  const std::unique_ptr<SkrPostgresConn> conn = SkrPostgresConn::connect( uri, error, false );
  QVector<SkrPostgresConn::LayerProperty> layers;
  // The order matters: without a connection the second part is not run. Both steps put their
  // reason in error, so one error item serves for either.
  if ( !conn || !conn->supportedLayers( layers, connection.geometryColumnsOnly, connection.publicOnly, connection.allowGeometrylessTables, error ) )
  {
    children << new SkrErrorItem( nullptr, tr( "Connection failed" ), mPath + QStringLiteral( "/error" ), error );
    return children;
  }
  // The map sorts the schemas by name, while the layers of a schema keep the order in which they
  // were found.
  QMap<QString, QVector<SkrPostgresConn::LayerProperty> > bySchema;
  for ( const SkrPostgresConn::LayerProperty &p : qAsConst( layers ) )
    bySchema[p.schema] << p;
  // The schema name extends the path: "postgres:/db" and "public" give "postgres:/db/public". The
  // items are made without a parent, so the caller has to take them over.
  for ( auto it = bySchema.constBegin(); it != bySchema.constEnd(); ++it )
    children << new SkrPgSchemaItem( nullptr, it.key(), mPath + '/' + it.key(), uri.uri(), it.value() );
  return children;
}

QList<QAction *> SkrPgConnectionItem::contextActions()
{
  if ( !mEditAction )
  {
    mEditAction = new QAction( tr( "Edit..." ), this );
    connect( mEditAction, &QAction::triggered, this, &SkrPgConnectionItem::editConnection );
    mDeleteAction = new QAction( tr( "Delete" ), this );
    connect( mDeleteAction, &QAction::triggered, this, &SkrPgConnectionItem::deleteConnection );
  }
  return QList<QAction *>() << mEditAction << mDeleteAction;
}

void SkrPgConnectionItem::refreshParent()
{
  // An edit can change the database or the layer options and leave the name as it is, so an item
  // that is still there lists its own children again as well. The parent's refresh may delete this
  // item; self is therefore tested after it and is null in that case.
  QPointer<SkrDataItem> parent = mParent;
  QPointer<SkrDataItem> self = this;
  QTimer::singleShot( 0, QCoreApplication::instance(), [parent, self]
  {
    if ( parent )
      parent->refresh();
    if ( self )
      self->refresh();
  } );
}

void SkrPgConnectionItem::editConnection()
{
  SkrPgNewConnection dialog( QApplication::activeWindow(), mName );
  if ( dialog.exec() == QDialog::Accepted )
    refreshParent();
}

void SkrPgConnectionItem::deleteConnection()
{
  if ( SkrShownText::question( QApplication::activeWindow(), tr( "Confirm Delete" ),
                               tr( "Are you sure you want to remove the %1 connection and all associated settings?" ).arg( mName ),
                               QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
    return;
  SkrPostgresConnections::remove( mName );
  refreshParent();
}
