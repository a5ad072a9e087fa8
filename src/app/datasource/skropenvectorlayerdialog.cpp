/*
 * Lets the user name vector data in one of four ways and turns the choice into strings for OGR to
 * open. The radio buttons decide which group box shows and set mSourceType; accept() reads the
 * same buttons, checks the matching input and fills mSourceStrings, which callers read once the
 * dialog has closed. On the database page two combo boxes are linked: a change of type refills the
 * connection list, and a change of connection is written to the settings. Because these boxes
 * store what they show, their signals are blocked while code fills them.
 */
#include "skropenvectorlayerdialog.h"
#include "skrcontexthelp.h"

#include "skerrygui.h"
#include "skrlogger.h"
#include "skrnewogrconnection.h"
#include "skrogrconnections.h"
#include "skrogrhelperfunctions.h"
#include "skrproviderregistry.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>

SkrOpenVectorLayerDialog::SkrOpenVectorLayerDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // Also connects the on_..._... slots by name, so it has to run before the radio button is
  // checked below.
  setupUi( this );
  connect( radioSrcDatabase, &QRadioButton::toggled, dbGroupBox, &QWidget::setVisible );

  // Adding the first item to an empty combo box makes it current. Unblocked, that would call
  // on_cmbDatabaseTypes_currentIndexChanged() and replace the remembered type with the first
  // driver of the list.
  cmbDatabaseTypes->blockSignals( true );
  cmbConnections->blockSignals( true );
  radioSrcFile->setChecked( true );
  // Set here as well, because toggled() is not sent if the form already has this button checked.
  mSourceType = QStringLiteral( "file" );

  cmbEncodings->addItems( SkrVectorDataProvider::availableEncodings() );
  QSettings settings;
  const QString encoding = settings.value( QStringLiteral( "/UI/encoding" ), QStringLiteral( "System" ) ).toString();
  restoreGeometry( settings.value( QStringLiteral( "/Windows/OpenVectorLayer/geometry" ), QByteArray() ).toByteArray() );
  int index = cmbEncodings->findText( encoding, Qt::MatchExactly | Qt::MatchCaseSensitive );
  // A remembered encoding that the provider does not list is put in front, so that it stays
  // selected instead of being lost at the next accept().
  if ( index < 0 )
  {
    cmbEncodings->insertItem( 0, encoding );
    index = 0;
  }
  cmbEncodings->setCurrentIndex( index );

  SkrProviderRegistry *registry = SkrProviderRegistry::instance();
  mFileFilterText = registry->fileVectorFilters();
  SkrDebugLevel( QStringLiteral( "Database drivers :" ) + registry->databaseDrivers(), 1 );
  fillDrivers( cmbDatabaseTypes, registry->databaseDrivers() );
  fillDrivers( cmbDirectoryTypes, registry->directoryDrivers() );
  fillDrivers( cmbProtocolTypes, registry->protocolDrivers() );

  cmbDatabaseTypes->blockSignals( false );
  cmbConnections->blockSignals( false );
}

SkrOpenVectorLayerDialog::~SkrOpenVectorLayerDialog()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/OpenVectorLayer/geometry" ), saveGeometry() );
}

// Keeps the text before the first comma of each entry: "A,B;C,D;" adds "A" and "C". The empty
// piece after a closing semicolon is skipped, and the driver part is not stored in the combo box.
void SkrOpenVectorLayerDialog::fillDrivers( QComboBox *combo, const QString &drivers )
{
  const QStringList entries = drivers.split( ';' );
  for ( const QString &entry : entries )
  {
    if ( entry.isEmpty() )
      continue;
    combo->addItem( entry.section( ',', 0, 0 ) );
  }
}

QString SkrOpenVectorLayerDialog::selectedEncoding() const
{
  return cmbEncodings->currentText();
}

void SkrOpenVectorLayerDialog::information( const QString &message )
{
  SkrShownText::information( this, tr( "Add vector layer" ), message, QMessageBox::Ok );
}

QStringList SkrOpenVectorLayerDialog::openFile()
{
  SkrDebugLevel( QStringLiteral( "Vector file filters: " ) + mFileFilterText, 1 );
  QStringList files;
  QString encoding = cmbEncodings->currentText();
  SkerryGui::openFilesRememberingFilter( QStringLiteral( "lastVectorFileFilter" ), mFileFilterText, files, encoding,
                                         tr( "Open an OGR Supported Vector Layer" ), false );
  return files;
}

QString SkrOpenVectorLayerDialog::chooseDirectory()
{
  QSettings settings;
  const QString start = settings.value( QStringLiteral( "/UI/LastUsedDirectory" ), QString() ).toString();
  QString path = QFileDialog::getExistingDirectory( this, tr( "Open Directory" ), start,
                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks );
  settings.setValue( QStringLiteral( "/UI/LastUsedDirectory" ), path );
  // For this type the source is the "head" entry under the chosen folder: "C:\maps\roads" becomes
  // "C:/maps/roads/head". The setting above is written without that suffix, so the next choice
  // starts at the folder itself.
  if ( cmbDirectoryTypes->currentText() == QLatin1String( "Grass Vector" ) )
  {
    path.replace( '\\', '/' );
    path += QLatin1String( "/head" );
  }
  return path;
}

void SkrOpenVectorLayerDialog::on_buttonSelectSrc_clicked()
{
  // Several files share the one line edit, joined by semicolons, and accept() splits them again; a
  // directory stays one string.
  if ( radioSrcFile->isChecked() )
    inputSrcDataset->setText( openFile().join( ';' ) );
  else if ( radioSrcDirectory->isChecked() )
    inputSrcDataset->setText( chooseDirectory() );
}

void SkrOpenVectorLayerDialog::on_radioSrcFile_toggled( bool checked )
{
  // A radio button sends toggled() when it loses the check as well as when it gains it. Without
  // this test the button being left would undo the layout of the new one.
  if ( !checked )
    return;
  labelDirectoryType->hide();
  cmbDirectoryTypes->hide();
  fileGroupBox->show();
  dbGroupBox->hide();
  protocolGroupBox->hide();
  // Ties the dialog to the size hint of its layout, so that it shrinks and grows with the boxes
  // shown.
  layout()->setSizeConstraint( QLayout::SetFixedSize );
  mSourceType = QStringLiteral( "file" );
}

void SkrOpenVectorLayerDialog::on_radioSrcDirectory_toggled( bool checked )
{
  if ( !checked )
    return;
  labelDirectoryType->show();
  cmbDirectoryTypes->show();
  fileGroupBox->show();
  dbGroupBox->hide();
  protocolGroupBox->hide();
  layout()->setSizeConstraint( QLayout::SetFixedSize );
  mSourceType = QStringLiteral( "directory" );
}

void SkrOpenVectorLayerDialog::on_radioSrcDatabase_toggled( bool checked )
{
  if ( !checked )
    return;
  dbGroupBox->show();
  fileGroupBox->hide();
  protocolGroupBox->hide();
  // The type has to be in place first, as the connections are looked up by it. The list is then
  // filled explicitly, because selecting a type that is already current sends no signal.
  setConnectionTypeListPosition();
  populateConnectionList();
  setConnectionListPosition();
  layout()->setSizeConstraint( QLayout::SetFixedSize );
  mSourceType = QStringLiteral( "database" );
}

void SkrOpenVectorLayerDialog::on_radioSrcProtocol_toggled( bool checked )
{
  if ( !checked )
    return;
  protocolGroupBox->show();
  fileGroupBox->hide();
  dbGroupBox->hide();
  layout()->setSizeConstraint( QLayout::SetFixedSize );
  mSourceType = QStringLiteral( "protocol" );
}

void SkrOpenVectorLayerDialog::addNewConnection()
{
  SkrNewOgrConnection editor( this, QString(), QString() );
  editor.exec();
  populateConnectionList();
}

void SkrOpenVectorLayerDialog::editConnection()
{
  SkrNewOgrConnection editor( this, cmbDatabaseTypes->currentText(), cmbConnections->currentText() );
  editor.exec();
  populateConnectionList();
}

void SkrOpenVectorLayerDialog::deleteConnection()
{
  // Kept in a local, because removing the row changes what the combo box shows. Any answer but Ok
  // leaves the store and the list as they were.
  const QString name = cmbConnections->currentText();
  if ( SkrShownText::information( this, tr( "Confirm Delete" ),
                                  tr( "Are you sure you want to remove the %1 connection and all associated settings?" ).arg( name ),
                                  QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
    return;
  SkrOgrConnections::remove( cmbDatabaseTypes->currentText(), name );
  cmbConnections->removeItem( cmbConnections->currentIndex() );
  setConnectionListPosition();
}

void SkrOpenVectorLayerDialog::populateConnectionList()
{
  // refilling must not overwrite the remembered connection before the list is positioned on it
  cmbConnections->blockSignals( true );
  cmbConnections->clear();
  cmbConnections->addItems( SkrOgrConnections::connectionNames( cmbDatabaseTypes->currentText() ) );
  // addItems() has already made the first row current, unnoticed. With no row current, the
  // positioning below is a real change even for row 0, so its signal stores the connection shown.
  cmbConnections->setCurrentIndex( -1 );
  cmbConnections->blockSignals( false );
  setConnectionListPosition();
}

// A remembered name that is no longer listed selects the last connection, and no remembered name
// at all selects the first: of three connections, index 2 or index 0. An empty list is left alone.
void SkrOpenVectorLayerDialog::setConnectionListPosition()
{
  const QString type = cmbDatabaseTypes->currentText();
  QSettings settings;
  const QString key = QStringLiteral( "/%1/connections/selected" ).arg( type );
  const QString selected = settings.value( key, QString() ).toString();
  const int index = cmbConnections->findText( selected, Qt::MatchExactly | Qt::MatchCaseSensitive );
  if ( index >= 0 )
    cmbConnections->setCurrentIndex( index );
  else if ( cmbConnections->count() > 0 )
    cmbConnections->setCurrentIndex( settings.contains( key ) ? cmbConnections->count() - 1 : 0 );
}

void SkrOpenVectorLayerDialog::setConnectionTypeListPosition()
{
  const QString selected = QSettings().value( QStringLiteral( "/ogr/connections/selectedtype" ), QString() ).toString();
  const int index = cmbDatabaseTypes->findText( selected, Qt::MatchExactly | Qt::MatchCaseSensitive );
  if ( index >= 0 )
    cmbDatabaseTypes->setCurrentIndex( index );
}

void SkrOpenVectorLayerDialog::setSelectedConnectionType()
{
  QSettings().setValue( QStringLiteral( "/ogr/connections/selectedtype" ), cmbDatabaseTypes->currentText() );
  SkrDebugLevel( QStringLiteral( "Setting selected type to" ) + cmbDatabaseTypes->currentText(), 1 );
}

void SkrOpenVectorLayerDialog::setSelectedConnection()
{
  SkrOgrConnections::setSelected( cmbDatabaseTypes->currentText(), cmbConnections->currentText() );
  SkrDebugLevel( QStringLiteral( "Setting selected connection to " ) + cmbConnections->currentText(), 1 );
}

void SkrOpenVectorLayerDialog::on_cmbDatabaseTypes_currentIndexChanged( int )
{
  populateConnectionList();
  setSelectedConnectionType();
}

// Also runs when code moves the list, so a fallback chosen by setConnectionListPosition() becomes
// the remembered connection.
void SkrOpenVectorLayerDialog::on_cmbConnections_currentIndexChanged( int )
{
  setSelectedConnection();
}

void SkrOpenVectorLayerDialog::accept()
{
  SkrDebugLevel( QStringLiteral( "dialog button accepted" ), 1 );
  // Cleared first, since a refused attempt leaves the dialog open and accept() can run again.
  mSourceStrings.clear();

  if ( radioSrcDatabase->isChecked() )
  {
    const QString type = cmbDatabaseTypes->currentText();
    const QString name = cmbConnections->currentText();
    if ( !SkrOgrConnections::exists( type, name ) )
    {
      information( tr( "No database selected." ) );
      return;
    }
    const SkrOgrConnections::Connection c = SkrOgrConnections::read( type, name );
    QString password = c.password;
    bool cancelled = false;
    // An empty stored password is passed on as it is for MSSQL only; for other types the user is
    // asked.
    if ( password.isEmpty() && type != QLatin1String( "MSSQL" ) )
    {
      bool ok = false;
      password = QInputDialog::getText( this, tr( "Password for " ) + c.user, tr( "Please enter your password:" ),
                                        QLineEdit::Password, QString(), &ok );
      cancelled = !ok;
    }
    if ( !cancelled )
    {
      QString error;
      const QString uri = createDatabaseURI( type, c.host, c.database, c.port, c.user, password, &error );
      // Returning before QDialog::accept() keeps the dialog open, so the user can correct the
      // connection and try again.
      if ( !error.isEmpty() )
      {
        information( error );
        return;
      }
      mSourceStrings << uri;
    }
  }
  else if ( radioSrcProtocol->isChecked() )
  {
    if ( protocolURI->text().isEmpty() )
    {
      information( tr( "No protocol URI entered." ) );
      return;
    }
    mSourceStrings << createProtocolURI( cmbProtocolTypes->currentText(), protocolURI->text() );
  }
  else if ( radioSrcFile->isChecked() )
  {
    if ( inputSrcDataset->text().isEmpty() )
    {
      information( tr( "No layers selected." ) );
      return;
    }
    mSourceStrings << inputSrcDataset->text().split( ';' );
  }
  else if ( radioSrcDirectory->isChecked() )
  {
    if ( inputSrcDataset->text().isEmpty() )
    {
      information( tr( "No directory selected." ) );
      return;
    }
    mSourceStrings << inputSrcDataset->text();
  }

  // The early returns above skip this, so a refused attempt does not change the setting. The save
  // dialog reads the same key, which carries the encoding over to it.
  QSettings().setValue( QStringLiteral( "/UI/encoding" ), cmbEncodings->currentText() );
  QDialog::accept();
}

void SkrOpenVectorLayerDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}
