/*
 * Builds a spatial table from the form, in a SpatiaLite file that may have to be created first,
 * and loads it as a map layer. Small slots keep the Add, Remove and OK buttons in step with the
 * fields. OK runs apply(), which checks the names, calls createDb(), runs the SQL in one
 * transaction and hands the new layer to the registry; the slot closes the dialog only when
 * apply() returns true. The current text of the database combo box is the path that createDb(),
 * apply() and the SRID lookup work on, and mSrid carries the chosen reference system into the
 * geometry column statement.
 */
#include "skrnewspatialitelayerdialog.h"
#include "skrcontexthelp.h"

#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrdatasourceuri.h"
#include "skrgenericprojectionselector.h"
#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrshowntext.h"
#include "skrspatialiteutils.h"
#include "skrvectorlayer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>

#include <sqlite3.h>

SkrNewSpatialiteLayerDialog::SkrNewSpatialiteLayerDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // setupUi() also connects the slots named on_<object>_<signal> to the widgets of that name.
  // Renaming such a slot or its widget breaks the connection without a compile error.
  setupUi( this );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/NewSpatiaLiteLayer/geometry" ), QByteArray() ).toByteArray() );

  mAddAttributeButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionNewAttribute.png" ) ) );
  mRemoveAttributeButton->setIcon( SkerryApp::themeIcon( QStringLiteral( "/mActionDeleteAttribute.png" ) ) );
  // The label is translated for the user, while the item data is the SQL type word. apply()
  // accepts exactly these three words, so a new type has to be added there as well.
  mTypeBox->addItem( tr( "Text data" ), "text" );
  mTypeBox->addItem( tr( "Whole number" ), "integer" );
  mTypeBox->addItem( tr( "Decimal number" ), "real" );
  mPointRadioButton->setChecked( true );

  // the stored connections, in the order the settings list them
  mDatabaseComboBox->blockSignals( true );
  // Signals stay blocked while the list is filled: the first item added changes the current index,
  // and the connected slot would reach updateAcceptButton() while mAcceptButton is still null.
  mDatabaseComboBox->clear();
  settings.beginGroup( QStringLiteral( "/SpatiaLite/connections" ) );
  // Each child group is one stored connection. The combo box gets its file path rather than its
  // name, because the other methods take the text as the path to open.
  const QStringList names = settings.childGroups();
  for ( const QString &name : names )
    mDatabaseComboBox->addItem( settings.value( name + QStringLiteral( "/sqlitepath" ), QStringLiteral( "###unknown###" ) ).toString() );
  settings.endGroup();
  mDatabaseComboBox->blockSignals( false );

  mAcceptButton = buttonBox->button( QDialogButtonBox::Ok );
  // The form starts without attributes, so OK stays disabled until updateAcceptButton() finds its
  // conditions met.
  mAcceptButton->setEnabled( false );

  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
  crs.validate();
  // The part after the colon is the number: "EPSG:4326" gives 4326.
  mSrid = crs.authid().section( ':', 1 ).toInt();
  leSRID->setText( crs.authid() + QStringLiteral( " - " ) + crs.description() );
  // The SRID choices are read from the chosen database, so the button needs at least one database
  // in the list.
  pbnFindSRID->setEnabled( mDatabaseComboBox->count() > 0 );

  // These two slots do not follow the on_<object>_<signal> naming and therefore need explicit
  // connections.
  connect( mNameEdit, &QLineEdit::textChanged, this, &SkrNewSpatialiteLayerDialog::nameChanged );
  connect( mAttributeView, &QTreeWidget::itemSelectionChanged, this, &SkrNewSpatialiteLayerDialog::selectionChanged );
  mAddAttributeButton->setEnabled( false );
  mRemoveAttributeButton->setEnabled( false );
}

SkrNewSpatialiteLayerDialog::~SkrNewSpatialiteLayerDialog()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/NewSpatiaLiteLayer/geometry" ), saveGeometry() );
}

QString SkrNewSpatialiteLayerDialog::sqlIdentifier( const QString &text )
{
  return SkrSpatiaLiteUtils::quotedIdentifier( text );
}

QString SkrNewSpatialiteLayerDialog::sqlLiteral( const QString &text )
{
  return SkrSpatiaLiteUtils::quotedLiteral( text );
}

// The result is null only when none of the six buttons is checked; the constructor starts with the
// point button checked. apply() puts the word into the AddGeometryColumn() call as a text literal.
QString SkrNewSpatialiteLayerDialog::geometryTypeKeyword() const
{
  if ( mPointRadioButton->isChecked() )
    return QStringLiteral( "POINT" );
  if ( mLineRadioButton->isChecked() )
    return QStringLiteral( "LINESTRING" );
  if ( mPolygonRadioButton->isChecked() )
    return QStringLiteral( "POLYGON" );
  if ( mMultipointRadioButton->isChecked() )
    return QStringLiteral( "MULTIPOINT" );
  if ( mMultilineRadioButton->isChecked() )
    return QStringLiteral( "MULTILINESTRING" );
  if ( mMultipolygonRadioButton->isChecked() )
    return QStringLiteral( "MULTIPOLYGON" );
  return QString();
}

void SkrNewSpatialiteLayerDialog::updateAcceptButton()
{
  // An empty geometry column name does not disable OK; apply() rejects it with a message instead.
  mAcceptButton->setEnabled( !mDatabaseComboBox->currentText().isEmpty() && !leLayerName->text().isEmpty()
                             && mAttributeView->topLevelItemCount() > 0 );
}

void SkrNewSpatialiteLayerDialog::on_leLayerName_textChanged( const QString & )
{
  // typing never creates a database: that waits for the new-database button or OK
  updateAcceptButton();
}

void SkrNewSpatialiteLayerDialog::on_mDatabaseComboBox_currentIndexChanged( int )
{
  updateAcceptButton();
}

void SkrNewSpatialiteLayerDialog::nameChanged( const QString &text )
{
  bool exists = false;
  for ( int i = 0; i < mAttributeView->topLevelItemCount() && !exists; ++i )
    exists = mAttributeView->topLevelItem( i )->text( 0 ) == text;
  // Add is offered only for a name that is not empty and not yet in the list. The test runs on
  // each change of the name field.
  mAddAttributeButton->setEnabled( !text.isEmpty() && !exists );
}

void SkrNewSpatialiteLayerDialog::selectionChanged()
{
  mRemoveAttributeButton->setEnabled( !mAttributeView->selectedItems().isEmpty() );
}

void SkrNewSpatialiteLayerDialog::on_mAddAttributeButton_clicked()
{
  const QString name = mNameEdit->text();
  if ( name.isEmpty() )
    return;
  // Passing the tree as parent appends the item and gives the tree ownership of it. Column 0 holds
  // the name and column 1 the SQL type word, which is how apply() reads them back.
  QTreeWidgetItem *item = new QTreeWidgetItem( mAttributeView );
  item->setText( 0, name );
  item->setText( 1, mTypeBox->currentData().toString() );
  updateAcceptButton();
  // Clearing the field emits textChanged, so nameChanged() runs with an empty text and disables
  // Add until a new name is typed.
  mNameEdit->clear();
}

void SkrNewSpatialiteLayerDialog::on_mRemoveAttributeButton_clicked()
{
  // Deleting a tree item also takes it out of its widget, so the count below no longer includes
  // it. Deleting a null current item does nothing.
  delete mAttributeView->currentItem();
  if ( mAttributeView->topLevelItemCount() == 0 )
    mAcceptButton->setEnabled( false );
}

void SkrNewSpatialiteLayerDialog::on_toolButtonNewDatabase_clicked()
{
  QString fileName = QFileDialog::getSaveFileName( this, tr( "New SpatiaLite Database File" ), QStringLiteral( "." ),
                     tr( "SpatiaLite" ) + QStringLiteral( " (*.sqlite *.db)" ) );
  if ( fileName.isEmpty() )
    return;
  // The suffix is compared in lower case, but the name keeps its spelling: "Roads.DB" stays as it
  // is, while "roads" becomes "roads.sqlite".
  const QString lower = fileName.toLower();
  if ( !lower.endsWith( QLatin1String( ".sqlite" ) ) && !lower.endsWith( QLatin1String( ".db" ) ) )
    fileName += QLatin1String( ".sqlite" );
  // The new path has to be the current entry before createDb() runs, because createDb() takes its
  // path from the combo box.
  mDatabaseComboBox->insertItem( 0, fileName );
  mDatabaseComboBox->setCurrentIndex( 0 );
  createDb();
}

// Can be called repeatedly for the same path: an existing file is not created again, and a
// connection key that is already stored is left alone. apply() relies on this and calls it each
// time it has accepted the names.
bool SkrNewSpatialiteLayerDialog::createDb()
{
  const QString path = mDatabaseComboBox->currentText();
  if ( path.isEmpty() )
    return false;

  if ( !QFileInfo::exists( path ) )
  {
    QString error;
    if ( !SkrSpatiaLiteUtils::createDb( path, error ) )
    {
      SkrShownText::warning( this, tr( "SpatiaLite Database" ), error );
      pbnFindSRID->setEnabled( false );
      return false;
    }
    SkrDebugLevel( QStringLiteral( "Created SpatiaLite database %1" ).arg( path ), 1 );
  }
  // The file itself is checked once more, so that no connection is stored for a path that does not
  // exist.
  if ( !QFileInfo::exists( path ) )
  {
    pbnFindSRID->setEnabled( false );
    return false;
  }

  const QFileInfo info( path );
  QSettings settings;
  // The connection is named after the file without its directory: /data/roads.sqlite is stored
  // under /SpatiaLite/connections/roads.sqlite/sqlitepath. The constructor reads the same layout
  // through childGroups().
  const QString key = QStringLiteral( "/SpatiaLite/connections/%1/sqlitepath" ).arg( info.fileName() );
  if ( !settings.contains( key ) )
  {
    // The selected entry has the form name@path, such as roads.sqlite@/data/roads.sqlite.
    // canonicalFilePath() is empty for a missing file, so this must come after the file is known
    // to exist.
    settings.setValue( QStringLiteral( "/SpatiaLite/connections/selected" ), info.fileName() + '@' + info.canonicalFilePath() );
    settings.setValue( key, info.canonicalFilePath() );
    SkrShownText::information( this, tr( "SpatiaLite Database" ), tr( "Registered new database!" ) );
  }
  pbnFindSRID->setEnabled( true );
  return true;
}

void SkrNewSpatialiteLayerDialog::on_pbnFindSRID_clicked()
{
  SkrSpatiaLiteUtils::Connection connection;
  QString error;
  if ( !connection.open( mDatabaseComboBox->currentText(), true, false, error ) )
  {
    SkrShownText::warning( this, tr( "SpatiaLite Database" ), tr( "Unable to open the database" ) );
    return;
  }
  QSet<QString> authIds;
  sqlite3_stmt *stmt = nullptr;
  if ( sqlite3_prepare_v2( connection.handle(), "select auth_srid, auth_name, ref_sys_name from spatial_ref_sys order by srid asc", -1, &stmt, nullptr ) != SQLITE_OK )
  {
    SkrShownText::warning( this, tr( "Error" ), tr( "Failed to load SRIDS: %1" ).arg( connection.lastError() ) );
    // After a failed prepare the statement is null, and sqlite3_finalize() accepts null as a
    // no-op.
    sqlite3_finalize( stmt );
    return;
  }
  while ( sqlite3_step( stmt ) == SQLITE_ROW )
  {
    const QString authName = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) );
    const QString authSrid = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
    // Column 1 is the authority and column 0 its code, so "epsg" and 4326 become "epsg:4326", the
    // form handed to the selector's filter. The set drops repeated pairs.
    authIds << authName + ':' + authSrid;
  }
  // The statement is finalized before the connection is closed, since SQLite does not fully close
  // a connection that still has open statements. Closing here also means the database is not held
  // open while the user chooses in the modal selector.
  sqlite3_finalize( stmt );
  connection.close();

  SkrGenericProjectionSelector selector( this );
  selector.setMessage( QString() );
  selector.setOgcWmsCrsFilter( authIds );
  if ( selector.exec() != QDialog::Accepted )
    return;
  SkrCoordinateReferenceSystem crs;
  crs.createFromOgcWmsCrs( selector.selectedAuthId() );
  bool ok = false;
  const int srid = crs.authid().section( ':', 1 ).toInt( &ok );
  // An id without a number after the colon gives SRID 0 rather than keeping the previous value.
  mSrid = ok ? srid : 0;
  leSRID->setText( crs.authid() + QStringLiteral( " - " ) + crs.description() );
}

void SkrNewSpatialiteLayerDialog::on_buttonBox_accepted()
{
  // When apply() returns false the dialog stays open with its entries, so the user can correct
  // them and press OK again.
  if ( apply() )
    accept();
}

bool SkrNewSpatialiteLayerDialog::apply()
{
  const QString layerName = leLayerName->text();
  const QString geometryColumn = leGeometryColumn->text();
  const QString path = mDatabaseComboBox->currentText();
  if ( layerName.isEmpty() || geometryColumn.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Error Creating SpatiaLite Table" ), tr( "The layer and its geometry column need names." ) );
    return false;
  }
  // the spatial metadata refuses quote characters in the names of spatial tables and columns
  // (its triggers on geometry_columns); other characters, and quotes in the names of the
  // attributes, stand quoted in the statements
  for ( const QString &n : { layerName, geometryColumn } )
  {
    if ( n.contains( '"' ) || n.contains( '\'' ) )
    {
      SkrShownText::warning( this, tr( "Error Creating SpatiaLite Table" ),
                             tr( "SpatiaLite does not allow quote characters in the names of spatial tables and their geometry columns: %1" ).arg( n ) );
      return false;
    }
  }
  // OK is an explicit request: a chosen database file that does not exist yet is made now
  if ( !createDb() )
    return false;

  // With the key checked and the attributes name (text) and lanes (integer), the table roads
  // gives: create table "roads"(pkuid integer primary key autoincrement,"name" text,"lanes"
  // integer). The geometry column is not part of this statement; AddGeometryColumn() adds it
  // afterwards.
  QString sql = QStringLiteral( "create table %1(" ).arg( sqlIdentifier( layerName ) );
  // Empty for the first attribute written and a comma from then on. The key column brings its own
  // trailing comma, so the first attribute needs none in front.
  QString delimiter;
  if ( checkBoxPrimaryKey->isChecked() )
    sql += QLatin1String( "pkuid integer primary key autoincrement," );
  for ( int i = 0; i < mAttributeView->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *item = mAttributeView->topLevelItem( i );
    const QString type = item->text( 1 );
    // the type is one of the offered words; anything else never reaches the statement
    if ( type != QLatin1String( "text" ) && type != QLatin1String( "integer" ) && type != QLatin1String( "real" ) )
      continue;
    sql += delimiter + QStringLiteral( "%1 %2" ).arg( sqlIdentifier( item->text( 0 ) ), type );
    delimiter = QStringLiteral( "," );
  }
  sql += ')';
  // With the key but no attribute written, the text ends in "autoincrement,)". The comma is the
  // second character from the end and is removed, which leaves "autoincrement)".
  if ( sql.endsWith( QLatin1String( ",)" ) ) )
    sql.replace( sql.size() - 2, 1, QString() );
  // The names are arguments of an SQL function here, so they are quoted as text literals and not
  // as identifiers. A point layer gives: select AddGeometryColumn('roads','geom',4326,'POINT',2),
  // where the final 2 asks for two-dimensional coordinates.
  const QString geometrySql = QStringLiteral( "select AddGeometryColumn(%1,%2,%3,%4,2)" )
                              .arg( sqlLiteral( layerName ), sqlLiteral( geometryColumn ) ).arg( mSrid ).arg( sqlLiteral( geometryTypeKeyword() ) );
  const QString indexSql = QStringLiteral( "select CreateSpatialIndex(%1,%2)" ).arg( sqlLiteral( layerName ), sqlLiteral( geometryColumn ) );
  SkrDebugLevel( QStringLiteral( "Creating table in database %1" ).arg( path ), 1 );
  SkrDebugLevel( sql, 1 );
  SkrDebugLevel( geometrySql, 1 );
  SkrDebugLevel( indexSql, 1 );

  {
    // The connection is local to this block, so it is destroyed before the vector layer below
    // opens the same file.
    SkrSpatiaLiteUtils::Connection connection;
    QString error;
    if ( !connection.open( path, false, false, error ) )
    {
      SkrShownText::warning( this, tr( "SpatiaLite Database" ), tr( "Unable to open the database: %1" ).arg( path ) );
      return false;
    }
    // all three statements or none: a failure leaves no half-made table
    QString ignored;
    if ( !connection.exec( QStringLiteral( "BEGIN" ), error ) )
    {
      SkrShownText::warning( this, tr( "Error Creating SpatiaLite Table" ), tr( "Failed to create the SpatiaLite table %1. The database returned:\n%2" ).arg( layerName, error ) );
      return false;
    }
    if ( !connection.exec( sql, error ) )
    {
      // The rollback reports into a separate string, so error still holds the reason the statement
      // failed when the message is built.
      connection.exec( QStringLiteral( "ROLLBACK" ), ignored );
      SkrShownText::warning( this, tr( "Error Creating SpatiaLite Table" ), tr( "Failed to create the SpatiaLite table %1. The database returned:\n%2" ).arg( layerName, error ) );
      return false;
    }
    // the function answers 0 (and no SQL error) when it refuses
    if ( connection.scalar( geometrySql ) != QLatin1String( "1" ) )
    {
      // The error text is read before the rollback, because a further statement would replace it.
      // "not an error" is SQLite's text for a successful call; it means that the function refused
      // without an SQL error, so a message with the column, type and SRID is made up instead.
      error = connection.lastError();
      if ( error.isEmpty() || error == QLatin1String( "not an error" ) )
        error = tr( "The geometry column %1 of type %2 with SRID %3 was refused." ).arg( geometryColumn, geometryTypeKeyword() ).arg( mSrid );
      connection.exec( QStringLiteral( "ROLLBACK" ), ignored );
      SkrShownText::warning( this, tr( "Error Creating Geometry Column" ), tr( "Failed to create the geometry column. The database returned:\n%1" ).arg( error ) );
      return false;
    }
    if ( connection.scalar( indexSql ) != QLatin1String( "1" ) )
    {
      // the layer works without its index: report and go on
      error = connection.lastError();
      SkrShownText::warning( this, tr( "Error Creating Spatial Index" ), tr( "Failed to create the spatial index. The database returned:\n%1" ).arg( error ) );
    }
    if ( !connection.exec( QStringLiteral( "COMMIT" ), error ) )
    {
      // A COMMIT that fails, for example because the database is busy, can leave the transaction
      // open, so it is ended explicitly.
      connection.exec( QStringLiteral( "ROLLBACK" ), ignored );
      SkrShownText::warning( this, tr( "Error Creating SpatiaLite Table" ), tr( "Failed to create the SpatiaLite table %1. The database returned:\n%2" ).arg( layerName, error ) );
      return false;
    }
  }

  // The table is committed from here on. A later failure returns false because of the layer, and
  // the table stays in the database.
  SkrDataSourceURI uri;
  uri.setDatabase( path );
  uri.setDataSource( QString(), layerName, geometryColumn );
  // Set before the layer is checked, so createdSource() names the new table even when its layer
  // turns out to be invalid.
  mCreatedSource = uri.uri();
  SkrVectorLayer *layer = new SkrVectorLayer( mCreatedSource, layerName, QStringLiteral( "spatialite" ), true );
  if ( !layer->isValid() )
  {
    SkrDebugLevel( layerName + QStringLiteral( " is an invalid layer - not loaded" ), 1 );
    SkrShownText::critical( this, tr( "Invalid Layer" ), tr( "%1 is an invalid layer and cannot be loaded." ).arg( layerName ) );
    delete layer;
    return false;
  }
  const QList<SkrMapLayer *> layers { layer };
  const QList<SkrMapLayer *> added = SkrMapLayerRegistry::instance()->addMapLayers( layers, true );
  if ( added == layers )
    return true;
  // A layer the registry does not list as added still belongs to this method and is deleted here.
  // One that it lists must not be deleted.
  if ( !added.contains( layer ) )
    delete layer;
  return false;
}

void SkrNewSpatialiteLayerDialog::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}
