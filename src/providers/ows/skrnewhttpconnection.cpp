/*
 * Creates or edits one named service connection, storing it when the dialog is accepted. An empty
 * name at construction means a new entry; otherwise the stored URL is loaded and the name kept to
 * detect a rename. The store is changed only after the checks in accept() pass.
 */
#include "skrnewhttpconnection.h"

#include "skrowsconnections.h"
#include "skrshowntext.h"

#include <QMessageBox>
#include <QUrl>

SkrNewHttpConnection::SkrNewHttpConnection( QWidget *parent, const QString &service, const QString &connName, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mService( service )
  , mOriginalName( connName )
{
  setupUi( this );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrNewHttpConnection::accept );
  setWindowTitle( connName.isEmpty() ? tr( "Create a new %1 connection" ).arg( service ) : tr( "Modify %1 connection" ).arg( service ) );
  if ( !connName.isEmpty() )
  {
    txtName->setText( connName );
    txtUrl->setText( SkrOwsConnections::url( service, connName ) );
  }
}

QString SkrNewHttpConnection::connectionName() const
{
  return txtName->text().trimmed();
}

QString SkrNewHttpConnection::connectionUrl() const
{
  return txtUrl->text().trimmed();
}

void SkrNewHttpConnection::accept()
{
  const QString name = connectionName();
  const QUrl url( connectionUrl() );
  if ( name.isEmpty() || name.contains( '/' ) || name.contains( '\\' ) )
  {
    SkrShownText::warning( this, tr( "Save connection" ), tr( "Give the connection a name without slashes." ) );
    return;
  }
  if ( !url.isValid() || ( url.scheme() != QLatin1String( "http" ) && url.scheme() != QLatin1String( "https" ) ) || url.host().isEmpty() )
  {
    SkrShownText::warning( this, tr( "Save connection" ), tr( "The URL must be an HTTP or HTTPS address." ) );
    return;
  }
  // An unchanged name needs no question: it overwrites the entry being edited.
  if ( name != mOriginalName && SkrOwsConnections::exists( mService, name ) )
  {
    if ( SkrShownText::question( this, tr( "Save connection" ), tr( "Should the existing connection %1 be overwritten?" ).arg( name ),
                                 QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
      return;
  }
  // Renaming "a" to "b" removes "a" only here, past the last early return, so cancelling keeps it.
  if ( !mOriginalName.isEmpty() && mOriginalName != name )
    SkrOwsConnections::remove( mService, mOriginalName );
  SkrOwsConnections::write( mService, name, connectionUrl() );
  SkrOwsConnections::setSelected( mService, name );
  // Closes the dialog; the early returns skip this and leave it open for correction.
  QDialog::accept();
}
