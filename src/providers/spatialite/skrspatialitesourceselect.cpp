/*
 * Runs a dialog in which the user picks a stored SpatiaLite database and the layers to load from
 * it. Connections live in QSettings as a name with a file path, and the combo box carries that
 * path as item data. connectToDatabase opens the file, fills the tree with its geometry tables and
 * spatial views, and keeps the path in mDatabase once that has worked. The search text hides rows,
 * and the selection switches the add button. addTables turns the selected rows into data source
 * URIs on mDatabase and emits them, so a successful connect has to come first.
 */
#include "skrspatialitesourceselect.h"

#include "skrcontexthelp.h"
#include "skrdatasourceuri.h"
#include "skrshowntext.h"
#include "skrspatialiteutils.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <sqlite3.h>

#include <algorithm>

namespace
{
  // Each connection is a subgroup of this group, named after it and holding the key sqlitepath.
  // The key selected lies beside those subgroups.
  const QString SPATIALITE_CONNECTIONS = QStringLiteral( "/SpatiaLite/connections" );

  //! Readable name of a geometry_columns type: an integer code (SpatiaLite 4 and later) or a name.
  QString spatiaLiteTypeName( sqlite3_stmt *stmt, int column )
  {
    // A type stored as a name is shown in upper case as it stands; only integers are decoded
    // below.
    if ( sqlite3_column_type( stmt, column ) != SQLITE_INTEGER )
      return QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, column ) ) ).toUpper();
    static const char *names[] = { "GEOMETRY", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION" };
    const int code = sqlite3_column_int( stmt, column );
    // The last three digits give the shape and the thousands give the dimensions: 1003 is base 3
    // with dims[1], so "POLYGON Z", and 3006 gives "MULTIPOLYGON ZM".
    const int base = code % 1000;
    static const char *dims[] = { "", " Z", " M", " ZM" };
    // Codes outside both name tables are shown as plain numbers, so 4001 stays "4001" and does not
    // index past the end of dims.
    if ( base < 0 || base > 7 || code / 1000 > 3 )
      return QString::number( code );
    return QString::fromLatin1( names[base] ) + QString::fromLatin1( dims[code / 1000] );
  }

  //! An item of \a tree for each row of \a stmt (name, geometry column, type, SRID); \a stmt is finalized.
  void addTableItems( QTreeWidget *tree, sqlite3_stmt *stmt )
  {
    // The columns are read by position, so every query passed in must select name, geometry
    // column, type and SRID in this order. A step that fails ends the loop just as the last row
    // does, and the items made so far stay.
    while ( sqlite3_step( stmt ) == SQLITE_ROW )
    {
      QTreeWidgetItem *item = new QTreeWidgetItem( tree );
      item->setText( 0, QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) ) );
      item->setText( 1, QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) ) );
      item->setText( 2, spatiaLiteTypeName( stmt, 2 ) );
      item->setText( 3, QString::number( sqlite3_column_int( stmt, 3 ) ) );
    }
    sqlite3_finalize( stmt );
  }
}

SkrSpatiaLiteSourceSelect::SkrSpatiaLiteSourceSelect( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  setupUi( this );
  mAddButton = buttonBox->addButton( tr( "&Add" ), QDialogButtonBox::ActionRole );
  // Nothing is selected yet; selectionChanged enables the button with the first selected row.
  mAddButton->setEnabled( false );
  connect( mAddButton, &QPushButton::clicked, this, &SkrSpatiaLiteSourceSelect::addTables );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  connect( buttonBox, &QDialogButtonBox::helpRequested, this, [this] { SkrContextHelp::run( metaObject()->className() ); } );
  connect( mTablesTreeWidget, &QTreeWidget::itemSelectionChanged, this, &SkrSpatiaLiteSourceSelect::selectionChanged );
  connect( mTablesTreeWidget, &QTreeWidget::itemDoubleClicked, this, &SkrSpatiaLiteSourceSelect::addTables );
  // the columns' titles are whole before a database fills the list
  QHeaderView *header = mTablesTreeWidget->header();
  // Sections are only ever widened here, to the size their title needs, and the last column is
  // left alone.
  for ( int c = 0; c < mTablesTreeWidget->columnCount() - 1; ++c )
    header->resizeSection( c, std::max( header->sectionSize( c ), header->sectionSizeHint( c ) ) );

  QSettings settings;
  // On first use the stored value is an empty array, which restoreGeometry refuses, so the dialog
  // keeps its default size.
  restoreGeometry( settings.value( QStringLiteral( "/Windows/SpatiaLiteSourceSelect/geometry" ), QByteArray() ).toByteArray() );
  populateConnectionList();
}

SkrSpatiaLiteSourceSelect::~SkrSpatiaLiteSourceSelect()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/SpatiaLiteSourceSelect/geometry" ), saveGeometry() );
}

QStringList SkrSpatiaLiteSourceSelect::connectionNames()
{
  QSettings settings;
  settings.beginGroup( SPATIALITE_CONNECTIONS );
  // Only subgroups are returned, so the key selected, a plain value in the same group, is not
  // taken for a connection.
  return settings.childGroups();
}

void SkrSpatiaLiteSourceSelect::populateConnectionList()
{
  cmbConnections->clear();
  const QStringList names = connectionNames();
  QSettings settings;
  for ( const QString &name : names )
  {
    const QString path = settings.value( SPATIALITE_CONNECTIONS + '/' + name + QStringLiteral( "/sqlitepath" ), QString() ).toString();
    cmbConnections->addItem( name, path );
  }
  // the remembered one is "name@path"; the name alone finds it
  const QString selected = settings.value( SPATIALITE_CONNECTIONS + QStringLiteral( "/selected" ), QString() ).toString();
  const int at = selected.lastIndexOf( '@' );
  // For "roads.sqlite@/data/roads.sqlite" the sign is at 12, and the 12 characters before it are
  // looked up. A text without the sign is looked up whole. If the name is gone, as after a delete,
  // the first entry is chosen.
  const int index = cmbConnections->findText( at > 0 ? selected.left( at ) : selected );
  cmbConnections->setCurrentIndex( index >= 0 ? index : 0 );
  const bool any = cmbConnections->count() > 0;
  btnConnect->setEnabled( any );
  btnDelete->setEnabled( any );
}

// Stores a connection to the file and makes it the selected one; returns false, with the settings
// untouched, if the file is refused or the user declines to replace an existing entry.
bool SkrSpatiaLiteSourceSelect::addConnection( const QString &path )
{
  SkrSpatiaLiteUtils::Connection connection;
  QString error;
  if ( !connection.open( path, true, false, error )
       || connection.scalar( QStringLiteral( "SELECT count(*) FROM sqlite_master WHERE name='geometry_columns'" ) ) != QLatin1String( "1" ) )
  {
    // An empty error means the file did open but the check for geometry_columns failed, which
    // decides between the two messages.
    SkrShownText::warning( this, tr( "SpatiaLite Database" ),
                           error.isEmpty() ? tr( "%1 is not a SpatiaLite database." ).arg( QDir::toNativeSeparators( path ) )
                           : tr( "%1 cannot be opened: %2" ).arg( QDir::toNativeSeparators( path ), error ) );
    return false;
  }
  const QFileInfo info( path );
  QSettings settings;
  const QString key = SPATIALITE_CONNECTIONS + '/' + info.fileName() + QStringLiteral( "/sqlitepath" );
  // The key is the bare file name, so /a/roads.sqlite and /b/roads.sqlite share one entry. The
  // user is asked only when the stored path differs; adding the same file again just rewrites it.
  if ( settings.contains( key ) && settings.value( key, QString() ).toString() != info.canonicalFilePath() )
  {
    if ( SkrShownText::question( this, tr( "SpatiaLite Database" ),
                                 tr( "A connection named %1 exists already. Should it open %2 from now on?" )
                                 .arg( info.fileName(), QDir::toNativeSeparators( info.canonicalFilePath() ) ),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel ) != QMessageBox::Ok )
      return false;
  }
  settings.setValue( key, info.canonicalFilePath() );
  settings.setValue( SPATIALITE_CONNECTIONS + QStringLiteral( "/selected" ), info.fileName() + '@' + info.canonicalFilePath() );
  return true;
}

void SkrSpatiaLiteSourceSelect::on_btnNew_clicked()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "/UI/lastSpatiaLiteDir" ), QDir::homePath() ).toString();
  const QString path = QFileDialog::getOpenFileName( this, tr( "Choose a SpatiaLite/SQLite DB to open" ), lastDir,
                       tr( "SpatiaLite DB" ) + QStringLiteral( " (*.sqlite *.db *.sqlite3 *.db3 *.s3db);;" ) + tr( "All files" ) + QStringLiteral( " (*)" ) );
  if ( path.isEmpty() )
    return;
  // The folder is remembered even if addConnection then refuses the file, so the next attempt
  // starts there.
  settings.setValue( QStringLiteral( "/UI/lastSpatiaLiteDir" ), QFileInfo( path ).absolutePath() );
  if ( addConnection( path ) )
    populateConnectionList();
}

void SkrSpatiaLiteSourceSelect::on_btnDelete_clicked()
{
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return;
  if ( SkrShownText::question( this, tr( "Confirm Delete" ),
                               tr( "Are you sure you want to remove the %1 connection and all associated settings?" ).arg( name ),
                               QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
    return;
  QSettings settings;
  // Removing the group takes all keys under the name with it. The database file itself is not
  // touched.
  settings.remove( SPATIALITE_CONNECTIONS + '/' + name );
  populateConnectionList();
  mTablesTreeWidget->clear();
}

void SkrSpatiaLiteSourceSelect::on_cmbConnections_activated( int index )
{
  QSettings settings;
  settings.setValue( SPATIALITE_CONNECTIONS + QStringLiteral( "/selected" ),
                     cmbConnections->itemText( index ) + '@' + cmbConnections->itemData( index ).toString() );
}

bool SkrSpatiaLiteSourceSelect::connectToDatabase()
{
  mTablesTreeWidget->clear();
  // Cleared before any check, so that after a failed connect no path of an earlier database is
  // left to build URIs from.
  mDatabase.clear();
  const QString path = cmbConnections->currentData().toString();
  // An empty combo box gives an empty path and ends here too.
  if ( path.isEmpty() || !QFileInfo( path ).isFile() )
  {
    SkrShownText::warning( this, tr( "SpatiaLite DB Open Error" ),
                           tr( "Database does not exist: %1" ).arg( QDir::toNativeSeparators( path ) ) );
    return false;
  }
  SkrSpatiaLiteUtils::Connection connection;
  QString error;
  if ( !connection.open( path, true, false, error ) )
  {
    SkrShownText::warning( this, tr( "SpatiaLite DB Open Error" ), tr( "Failure while connecting to: %1\n\n%2" ).arg( QDir::toNativeSeparators( path ), error ) );
    return false;
  }
  sqlite3_stmt *stmt = nullptr;
  // The type column is named differently between SpatiaLite versions. Preparing fails if
  // geometry_type does not exist, and the second query then asks for type.
  if ( sqlite3_prepare_v2( connection.handle(), "SELECT f_table_name, f_geometry_column, geometry_type, srid FROM geometry_columns", -1, &stmt, nullptr ) != SQLITE_OK )
  {
    sqlite3_finalize( stmt );
    stmt = nullptr;
    if ( sqlite3_prepare_v2( connection.handle(), "SELECT f_table_name, f_geometry_column, type, srid FROM geometry_columns", -1, &stmt, nullptr ) != SQLITE_OK )
    {
      // The message is fetched before further calls on the connection could replace it.
      error = connection.lastError();
      sqlite3_finalize( stmt );
      SkrShownText::warning( this, tr( "SpatiaLite getTableInfo Error" ), tr( "Failure exploring tables from: %1\n\n%2" ).arg( QDir::toNativeSeparators( path ), error ) );
      return false;
    }
  }
  // With sorting on, the tree could move an item as soon as its text is set; the rows are
  // therefore sorted once, after tables and views are both in.
  mTablesTreeWidget->setSortingEnabled( false );
  addTableItems( mTablesTreeWidget, stmt );
  addSpatialViews( connection );
  mTablesTreeWidget->setSortingEnabled( true );
  mTablesTreeWidget->sortItems( 0, Qt::AscendingOrder );
  for ( int c = 0; c < mTablesTreeWidget->columnCount(); ++c )
    mTablesTreeWidget->resizeColumnToContents( c );
  mDatabase = path;
  // The new rows all start visible, so a search text typed earlier has to be applied to them
  // again.
  on_mSearchTableEdit_textChanged( mSearchTableEdit->text() );
  // The connection shown may have been preselected by populateConnectionList and never picked by
  // hand, so it is recorded as the selected one here.
  on_cmbConnections_activated( cmbConnections->currentIndex() );
  return true;
}

void SkrSpatiaLiteSourceSelect::addSpatialViews( SkrSpatiaLiteUtils::Connection &connection )
{
  // Spatial views: their geometry is that of the table column they read. A database without
  // views_geometry_columns (older SpatiaLite) has none.
  sqlite3_stmt *stmt = nullptr;
  for ( const char *typeColumn : { "geometry_type", "type" } )
  {
    // The inner join drops views whose table column is not registered in geometry_columns. Names
    // are compared in lower case because the two tables may spell them differently.
    const QByteArray sql = QByteArray( "SELECT v.view_name, v.view_geometry, g." ) + typeColumn + ", g.srid FROM views_geometry_columns v "
                           "JOIN geometry_columns g ON lower(g.f_table_name)=lower(v.f_table_name) AND lower(g.f_geometry_column)=lower(v.f_geometry_column)";
    if ( sqlite3_prepare_v2( connection.handle(), sql.constData(), -1, &stmt, nullptr ) == SQLITE_OK )
      break;
    sqlite3_finalize( stmt );
    stmt = nullptr;
  }
  // Neither query could be prepared: the list keeps its tables and no warning is shown.
  if ( !stmt )
    return;
  addTableItems( mTablesTreeWidget, stmt );
}

void SkrSpatiaLiteSourceSelect::on_mSearchTableEdit_textChanged( const QString &text )
{
  for ( int i = 0; i < mTablesTreeWidget->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = mTablesTreeWidget->topLevelItem( i );
    // The text is sought in the table name and the geometry column, ignoring case: "road" keeps
    // "Roads". An empty text shows every row.
    const bool match = text.isEmpty() || item->text( 0 ).contains( text, Qt::CaseInsensitive ) || item->text( 1 ).contains( text, Qt::CaseInsensitive );
    item->setHidden( !match );
    // A hidden row must not stay selected, or it would keep the add button enabled for something
    // the user cannot see.
    if ( !match )
      item->setSelected( false );
  }
}

void SkrSpatiaLiteSourceSelect::selectionChanged()
{
  mAddButton->setEnabled( !mTablesTreeWidget->selectedItems().isEmpty() );
}

QStringList SkrSpatiaLiteSourceSelect::selectedTables() const
{
  QStringList tables;
  const QList<QTreeWidgetItem *> items = mTablesTreeWidget->selectedItems();
  for ( const QTreeWidgetItem *item : items )
  {
    if ( item->isHidden() )
      continue;
    SkrDataSourceURI uri;
    // The path is the one the tree was filled from, not the combo box's current one, which may
    // have been changed since without connecting.
    uri.setDatabase( mDatabase );
    uri.setDataSource( QString(), item->text( 0 ), item->text( 1 ) );
    tables << uri.uri();
  }
  return tables;
}

void SkrSpatiaLiteSourceSelect::addTables()
{
  // Reached from the add button and from a double click. Without a usable row the dialog stays
  // open.
  const QStringList tables = selectedTables();
  if ( tables.isEmpty() )
  {
    SkrShownText::information( this, tr( "Select Table" ), tr( "You must select a table in order to add a Layer." ) );
    return;
  }
  // The layers are announced before accept closes the dialog.
  emit addDatabaseLayers( tables, QStringLiteral( "spatialite" ) );
  accept();
}
