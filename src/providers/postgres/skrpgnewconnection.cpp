/*
 * Fills the dialog from a stored connection, tests what the fields hold and stores it.
 * connection() reads all fields but the name, so testConnection() and accept() work on the same
 * values. accept() settles the name first, with its checks and the question about overwriting, and
 * changes the stored connections only after that.
 */
#include "skrpgnewconnection.h"

#include "skrpostgresconn.h"
#include "skrshowntext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

SkrPgNewConnection::SkrPgNewConnection( QWidget *parent, const QString &connName, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mOriginalName( connName )
{
  // This also connects on_btnConnect_clicked() to the button by name, so slot and button have to
  // be renamed together.
  setupUi( this );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrPgNewConnection::accept );

  // The mode travels as the item's data, since the text is translated. The first entry, prefer, is
  // what a new connection starts with.
  cbxSSLmode->addItem( tr( "prefer" ), int( SkrDataSourceURI::SSLprefer ) );
  cbxSSLmode->addItem( tr( "disable" ), int( SkrDataSourceURI::SSLdisable ) );
  cbxSSLmode->addItem( tr( "allow" ), int( SkrDataSourceURI::SSLallow ) );
  cbxSSLmode->addItem( tr( "require" ), int( SkrDataSourceURI::SSLrequire ) );

  if ( !connName.isEmpty() )
  {
    setWindowTitle( tr( "Edit PostGIS connection" ) );
    const SkrPostgresConnections::Connection c = SkrPostgresConnections::read( connName, true );
    txtName->setText( connName );
    txtService->setText( c.service );
    txtHost->setText( c.host );
    // A connection stored without a port shows 5432, PostgreSQL's usual one.
    txtPort->setText( c.port.isEmpty() ? QStringLiteral( "5432" ) : c.port );
    txtDatabase->setText( c.database );
    cbxSSLmode->setCurrentIndex( cbxSSLmode->findData( int( c.sslMode ) ) );
    txtUsername->setText( c.user );
    txtPassword->setText( c.password );
    chkStorePassword->setChecked( c.savePassword );
    cb_publicSchemaOnly->setChecked( c.publicOnly );
    cb_geometryColumnsOnly->setChecked( c.geometryColumnsOnly );
    cb_allowGeometrylessTables->setChecked( c.allowGeometrylessTables );
    cb_useEstimatedMetadata->setChecked( c.estimatedMetadata );
  }
}

SkrPostgresConnections::Connection SkrPgNewConnection::connection() const
{
  SkrPostgresConnections::Connection c;
  // Blanks around service, host and port are dropped; database, user and password are taken as
  // typed, since blanks can be part of them.
  c.service = txtService->text().trimmed();
  c.host = txtHost->text().trimmed();
  c.port = txtPort->text().trimmed();
  c.database = txtDatabase->text();
  c.user = txtUsername->text();
  c.password = txtPassword->text();
  c.sslMode = SkrDataSourceURI::SSLmode( cbxSSLmode->currentData().toInt() );
  // With an empty password there is nothing to keep, so the checked box alone does not count.
  c.savePassword = chkStorePassword->isChecked() && !c.password.isEmpty();
  c.publicOnly = cb_publicSchemaOnly->isChecked();
  c.geometryColumnsOnly = cb_geometryColumnsOnly->isChecked();
  c.allowGeometrylessTables = cb_allowGeometrylessTables->isChecked();
  c.estimatedMetadata = cb_useEstimatedMetadata->isChecked();
  return c;
}

bool SkrPgNewConnection::testConnection( bool quiet )
{
  const SkrPostgresConnections::Connection c = connection();
  QString error;
  // Override cursors are stacked, so each needs its restore: no return may come between the two
  // calls, and the message boxes below wait until the normal cursor is back.
  QApplication::setOverrideCursor( Qt::WaitCursor );
  // the fields are what is tested: no prompt fills in what they lack; the user typed them,
  // so libpq's own password file may serve
  const std::unique_ptr<SkrPostgresConn> conn = SkrPostgresConn::connect( SkrPostgresConnections::uri( c ), error, false, true );
  QApplication::restoreOverrideCursor();
  if ( quiet )
    return conn != nullptr;
  if ( conn )
  {
    QString text = tr( "Connection to %1 was successful" ).arg( c.database );
    // A database without PostGIS still counts as a success; the message only adds what cannot be
    // used.
    if ( !conn->hasPostgis() )
      text += '\n' + tr( "The database has no PostGIS: only tables without geometry can be used." );
    SkrShownText::information( this, tr( "Test connection" ), text );
  }
  else
  {
    SkrShownText::information( this, tr( "Test connection" ),
                               tr( "Connection failed - Check settings and try again.\n\nExtended error information:\n%1" ).arg( error ) );
  }
  return conn != nullptr;
}

void SkrPgNewConnection::accept()
{
  // Trimmed as in connectionName(), so both give the same name. Slashes are refused, as the
  // browser joins the name to its paths with '/'.
  const QString name = txtName->text().trimmed();
  if ( name.isEmpty() || name.contains( '/' ) || name.contains( '\\' ) )
  {
    SkrShownText::warning( this, tr( "Save connection" ), tr( "Give the connection a name without slashes." ) );
    return;
  }
  // Saving under the name being edited is no overwriting and needs no question. For a new
  // connection mOriginalName is empty, so every name already stored asks.
  if ( name != mOriginalName && SkrPostgresConnections::exists( name ) )
  {
    if ( SkrShownText::question( this, tr( "Save connection" ), tr( "Should the existing connection %1 be overwritten?" ).arg( name ),
                                 QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
      return;
  }
  // A rename from "a" to "b" removes "a" and writes "b" below. It waits until the question is
  // answered, so a Cancel leaves both connections as they were; the values to write come from the
  // fields, not from the removed entry.
  if ( !mOriginalName.isEmpty() && mOriginalName != name )
    SkrPostgresConnections::remove( mOriginalName );

  QString message;
  if ( !SkrPostgresConnections::write( name, connection(), &message ) && !message.isEmpty() )
    SkrShownText::warning( this, tr( "Save connection" ), message );
  // Storing and selecting come before QDialog::accept(), as the browser items read the connections
  // again once exec() returns Accepted.
  SkrPostgresConnections::setSelected( name );
  QDialog::accept();
}
