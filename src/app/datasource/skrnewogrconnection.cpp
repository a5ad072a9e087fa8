/*
 * Fills, tests and saves the form of one stored OGR database connection. The constructor loads the
 * stored values when it is given a connection name, testConnection() turns the current fields into
 * a URI and opens it once through GDAL, and accept() writes the fields through SkrOgrConnections.
 * Testing and saving are independent: a test stores nothing, and accept() does not try the
 * connection. The name the dialog was opened with stays in mOpenedName and decides whether saving
 * asks before it replaces a stored connection.
 */
#include "skrnewogrconnection.h"
#include "skrcontexthelp.h"

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrogrconnections.h"
#include "skrogrhelperfunctions.h"
#include "skrproviderregistry.h"
#include "skrshowntext.h"
#include "skrsourceaccess.h"

#include <QMessageBox>
#include <QSettings>

#include <cpl_error.h>
#include <gdal.h>

SkrNewOgrConnection::SkrNewOgrConnection( QWidget *parent, const QString &connType, const QString &connName, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mOpenedName( connName )
{
  setupUi( this );
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/OGRDatabaseConnection/geometry" ), QByteArray() ).toByteArray() );

  // Entries are separated by semicolons, and the text before an entry's first comma becomes the
  // combo box text. That text also serves as the connection type when the connection is tested or
  // stored.
  const QStringList drivers = SkrProviderRegistry::instance()->databaseDrivers().split( ';' );
  for ( const QString &driver : drivers )
    cmbDatabaseTypes->addItem( driver.section( ',', 0, 0 ) );

  txtName->setEnabled( true );
  cmbDatabaseTypes->setEnabled( true );
  if ( !connName.isEmpty() )
  {
    const SkrOgrConnections::Connection c = SkrOgrConnections::read( connType, connName );
    txtHost->setText( c.host );
    txtDatabase->setText( c.database );
    txtPort->setText( c.port );
    txtUsername->setText( c.user );
    if ( c.savePassword )
    {
      txtPassword->setText( c.password );
      chkStorePassword->setChecked( true );
    }
    // A type that is not in the list gives index -1, which leaves nothing selected in the combo
    // box.
    cmbDatabaseTypes->setCurrentIndex( cmbDatabaseTypes->findText( connType, Qt::MatchExactly | Qt::MatchCaseSensitive ) );
    txtName->setText( connName );
    // Type and name together identify the stored entry, so both are locked to make accept() write
    // back to the entry that was read.
    txtName->setEnabled( false );
    cmbDatabaseTypes->setEnabled( false );
  }
}

SkrNewOgrConnection::~SkrNewOgrConnection()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/OGRDatabaseConnection/geometry" ), saveGeometry() );
}

bool SkrNewOgrConnection::testConnection()
{
  QString error;
  const QString uri = createDatabaseURI( cmbDatabaseTypes->currentText(), txtHost->text(), txtDatabase->text(),
                                         txtPort->text(), txtUsername->text(), txtPassword->text(), &error );
  // A URI that could not be built ends the test here, before GDAL is involved.
  if ( !error.isEmpty() )
  {
    SkrShownText::information( this, tr( "Test connection" ), tr( "Connection failed - Check settings and try again.\n\nExtended error information:\n%1" ).arg( error ) );
    return false;
  }
  // The log line and the success message use this copy, in which asterisks replace a typed
  // password. GDAL gets the real URI.
  const QString shown = txtPassword->text().isEmpty()
                        ? uri
                        : createDatabaseURI( cmbDatabaseTypes->currentText(), txtHost->text(), txtDatabase->text(),
                                             txtPort->text(), txtUsername->text(), QStringLiteral( "*****" ) );
  SkrDebugLevel( QStringLiteral( "Connecting using uri = %1" ).arg( shown ), 1 );

  // GDALOpenEx() can only find drivers that are registered, so this has to come before the open.
  SkrApplication::registerOgrDrivers();
  // the connection the user typed, opened as its layer would be
  const QByteArray gdalName = uri.toUtf8();
  const SkrSourceAccess::Confinement confinement( gdalName, QString() );
  const SkrSourceAccess::ConfinementScope confined( confinement );
  // Clears the last GDAL error, so that the text read after a failure does not stem from an
  // earlier call.
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx( gdalName.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( ds )
  {
    GDALClose( ds );
    SkrShownText::information( this, tr( "Test connection" ), tr( "Connection to %1 was successful" ).arg( shown ) );
    return true;
  }
  SkrShownText::information( this, tr( "Test connection" ), tr( "Connection failed - Check settings and try again.\n\nExtended error information:\n%1" )
                             .arg( QString::fromUtf8( CPLGetLastErrorMsg() ) ) );
  return false;
}

void SkrNewOgrConnection::on_btnConnect_clicked()
{
  testConnection();
}

void SkrNewOgrConnection::accept()
{
  const QString type = cmbDatabaseTypes->currentText();
  const QString name = txtName->text();
  SkrOgrConnections::setSelected( type, name );
  // A dialog opened without a name has a null mOpenedName and asks before it replaces an entry of
  // the same type and name. One opened on "roads" still has "roads" in its locked name field, so
  // it saves over its own entry without a question.
  if ( ( mOpenedName.isNull() || mOpenedName != name ) && SkrOgrConnections::exists( type, name ) )
  {
    if ( SkrShownText::question( this, tr( "Save connection" ), tr( "Should the existing connection %1 be overwritten?" ).arg( name ),
                                 QMessageBox::Ok | QMessageBox::Cancel ) == QMessageBox::Cancel )
      return;
  }
  SkrOgrConnections::Connection c;
  c.host = txtHost->text();
  c.database = txtDatabase->text();
  c.port = txtPort->text();
  c.user = txtUsername->text();
  c.password = txtPassword->text();
  c.savePassword = chkStorePassword->isChecked();
  QString message;
  if ( !SkrOgrConnections::write( type, name, c, &message ) )
    SkrShownText::warning( this, tr( "Save connection" ), message );
  QDialog::accept();
}

void SkrNewOgrConnection::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}
