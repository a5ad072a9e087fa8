/*
 * Lets the user connect to a stored connection, pick rows from its listing and hand them on as
 * layer URIs. Each tree row is its own record: connectToDatabase() writes schema, table, geometry,
 * SRID and key into it, setSql() adds the filter, and layerUri() reads them all back. The
 * connection part of a URI comes from mConnection, filled by the same connect, so rows and
 * mConnection must change together. addTables() checks the selection, emits the URIs and closes
 * the dialog.
 */
#include "skrpgsourceselect.h"

#include "skrpgnewconnection.h"
#include "skrquerybuilder.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidgetItem>

namespace
{
  const int RoleGeography = Qt::UserRole + 1;
  const int RoleRelKind = Qt::UserRole + 2;
  // Holds the type as listed, because the column itself shows a translated text for rows without
  // geometry.
  const int RoleType = Qt::UserRole + 3;

  //! The word shown for a kind of relation.
  QString relationKindName( QChar relkind )
  {
    switch ( relkind.toLatin1() )
    {
      case 'v':
        return QObject::tr( "view" );
      case 'm':
        return QObject::tr( "materialized view" );
      case 'f':
        return QObject::tr( "foreign table" );
      // Ordinary and partitioned tables get no word, so their tool tip is the table's comment or
      // nothing.
      default:
        return QString();
    }
  }
}

SkrPgSourceSelect::SkrPgSourceSelect( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // Must come first: it creates the widgets used below and connects the on_..._clicked() style
  // slots by their names, which is why those have no connect() here.
  setupUi( this );
  // With the action role the button box does not accept the dialog by itself; addTables() does so
  // once its checks pass.
  mAddButton = buttonBox->addButton( tr( "&Add" ), QDialogButtonBox::ActionRole );
  mAddButton->setEnabled( false );
  connect( mAddButton, &QPushButton::clicked, this, &SkrPgSourceSelect::addTables );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  connect( mTablesTreeWidget, &QTreeWidget::itemSelectionChanged, this, &SkrPgSourceSelect::selectionChanged );
  connect( mTablesTreeWidget, &QTreeWidget::itemDoubleClicked, this, &SkrPgSourceSelect::itemDoubleClicked );
  btnBuildQuery->setEnabled( false );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/PgSourceSelect/geometry" ), QByteArray() ).toByteArray() );
  // Read once per dialog, whereas itemDoubleClicked() reads the setting at each double click.
  mTablesTreeWidget->setSelectionMode( settings.value( QStringLiteral( "/skerry/addPostgisDC" ), false ).toBool()
                                       ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection );
  populateConnectionList();
}

SkrPgSourceSelect::~SkrPgSourceSelect()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/PgSourceSelect/geometry" ), saveGeometry() );
}

void SkrPgSourceSelect::populateConnectionList()
{
  cmbConnections->clear();
  cmbConnections->addItems( SkrPostgresConnections::connectionNames() );
  const int index = cmbConnections->findText( SkrPostgresConnections::selected() );
  // findText() gives -1 when the remembered connection is gone, and the first one is then shown;
  // on an empty box index 0 changes nothing.
  cmbConnections->setCurrentIndex( index >= 0 ? index : 0 );
  const bool any = cmbConnections->count() > 0;
  btnConnect->setEnabled( any );
  btnEdit->setEnabled( any );
  btnDelete->setEnabled( any );
}

void SkrPgSourceSelect::on_btnNew_clicked()
{
  SkrPgNewConnection dialog( this );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrPgSourceSelect::on_btnEdit_clicked()
{
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return;
  SkrPgNewConnection dialog( this, name );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrPgSourceSelect::on_btnDelete_clicked()
{
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return;
  if ( SkrShownText::question( this, tr( "Confirm Delete" ),
                               tr( "Are you sure you want to remove the %1 connection and all associated settings?" ).arg( name ),
                               QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
    return;
  // List, tree and connected name are reset together, so no row is left that could build a URI
  // from the removed connection's settings.
  SkrPostgresConnections::remove( name );
  populateConnectionList();
  mTablesTreeWidget->clear();
  mConnectedName.clear();
}

void SkrPgSourceSelect::on_cmbConnections_activated( int index )
{
  // Only the remembered choice changes. The rows and mConnection stay those of the last connect
  // until the user connects again.
  SkrPostgresConnections::setSelected( cmbConnections->itemText( index ) );
}

bool SkrPgSourceSelect::connectToDatabase()
{
  // Cleared before anything can fail, so each early return leaves an empty list and an empty
  // connected name.
  mTablesTreeWidget->clear();
  mConnectedName.clear();
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return false;
  // layerUri() uses this copy, so later edits of the stored connection reach the rows only after
  // another connect.
  mConnection = SkrPostgresConnections::read( name, true );

  QApplication::setOverrideCursor( Qt::WaitCursor );
  QString error;
  const std::unique_ptr<SkrPostgresConn> conn = SkrPostgresConn::connect( SkrPostgresConnections::uri( mConnection ), error );
  QVector<SkrPostgresConn::LayerProperty> layers;
  // Stays false without a connection, as supportedLayers() is then not called; the test of conn
  // below has to come first to report the right failure.
  const bool listed = conn && conn->supportedLayers( layers, mConnection.geometryColumnsOnly, mConnection.publicOnly,
                      mConnection.allowGeometrylessTables, error );
  // No return lies between setting and restoring the cursor, and the messages below appear with
  // the normal one.
  QApplication::restoreOverrideCursor();
  if ( !conn )
  {
    SkrShownText::warning( this, tr( "Connection failed" ),
                           tr( "Connection to database %1 failed. Check settings and try again.\n\n%2" ).arg( name, error ) );
    return false;
  }
  if ( !listed )
  {
    SkrShownText::warning( this, tr( "Accessible tables could not be determined" ), error );
    return false;
  }
  // Not a failure: the listing is empty in this case, and the method goes on to return true with
  // no rows.
  if ( !conn->hasPostgis() && !mConnection.allowGeometrylessTables )
  {
    SkrShownText::information( this, tr( "No PostGIS" ),
                               tr( "The database %1 has no PostGIS. Allow tables with no geometry in the connection to list its tables." ).arg( name ) );
  }

  // Sorting is off while rows are filled, otherwise setting a text in the sorted column could move
  // the row each time.
  mTablesTreeWidget->setSortingEnabled( false );
  for ( const SkrPostgresConn::LayerProperty &p : qAsConst( layers ) )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( mTablesTreeWidget );
    item->setText( SchemaColumn, p.schema );
    item->setData( SchemaColumn, RoleGeography, p.isGeography );
    const QString kind = relationKindName( p.relkind );
    item->setText( TableColumn, p.table );
    item->setData( TableColumn, RoleRelKind, QString( p.relkind ) );
    // A view with the comment "Main roads" shows "view: Main roads"; with only one of the two,
    // that one stands alone.
    if ( !kind.isEmpty() || !p.comment.isEmpty() )
      item->setToolTip( TableColumn, SkrShownText::toolTip( kind.isEmpty() ? p.comment : p.comment.isEmpty() ? kind : kind + QStringLiteral( ": " ) + p.comment ) );
    item->setText( TypeColumn, p.geometryColumn.isEmpty() ? tr( "No geometry" ) : p.type );
    item->setData( TypeColumn, RoleType, p.type );
    item->setText( GeometryColumn, p.geometryColumn );
    item->setText( SridColumn, p.geometryColumn.isEmpty() ? QString() : QString::number( p.srid ) );
    const bool table = p.relkind == 'r' || p.relkind == 'p';
    if ( table )
    {
      // value( 0 ) yields an empty string for a table without a single-column integer primary key,
      // which addTables() accepts for tables.
      item->setText( KeyColumn, p.keyCandidates.value( 0 ) );
    }
    else
    {
      // a view names its key here: one of its integer columns
      QComboBox *keys = new QComboBox( mTablesTreeWidget );
      keys->addItems( p.keyCandidates );
      keys->setToolTip( tr( "The column that identifies the rows of the view" ) );
      mTablesTreeWidget->setItemWidget( item, KeyColumn, keys );
      // Written by hand because the box took its first entry before the connection below existed.
      // keyOf() reads this text, not the box, so the two must agree.
      item->setText( KeyColumn, p.keyCandidates.value( 0 ) );
      connect( keys, &QComboBox::currentTextChanged, this, [item]( const QString & text ) { item->setText( KeyColumn, text ); } );
    }
  }
  mTablesTreeWidget->setSortingEnabled( true );
  mTablesTreeWidget->sortItems( TableColumn, Qt::AscendingOrder );
  for ( int c = 0; c < mTablesTreeWidget->columnCount(); ++c )
    mTablesTreeWidget->resizeColumnToContents( c );
  // Set only after the rows are in place, so a name here means the listing succeeded.
  mConnectedName = name;
  SkrPostgresConnections::setSelected( name );
  // The search text may date from before the connect, and the new rows have not been matched
  // against it yet.
  on_mSearchTableEdit_textChanged( mSearchTableEdit->text() );
  return true;
}

void SkrPgSourceSelect::on_mSearchTableEdit_textChanged( const QString &text )
{
  for ( int i = 0; i < mTablesTreeWidget->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = mTablesTreeWidget->topLevelItem( i );
    // Any one of the three columns is enough, in any case: "ROA" finds the table roads.
    const bool match = text.isEmpty() || item->text( SchemaColumn ).contains( text, Qt::CaseInsensitive )
                       || item->text( TableColumn ).contains( text, Qt::CaseInsensitive )
                       || item->text( GeometryColumn ).contains( text, Qt::CaseInsensitive );
    item->setHidden( !match );
    // A row that drops out of sight also leaves the selection, so it cannot be added unseen;
    // showing it again does not select it again.
    if ( !match )
      item->setSelected( false );
  }
}

void SkrPgSourceSelect::selectionChanged()
{
  const QList<QTreeWidgetItem *> selected = mTablesTreeWidget->selectedItems();
  mAddButton->setEnabled( !selected.isEmpty() );
  // The query builder writes the filter of a single row, so several selected rows disable it.
  btnBuildQuery->setEnabled( selected.size() == 1 );
}

void SkrPgSourceSelect::itemDoubleClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( !item )
    return;
  if ( QSettings().value( QStringLiteral( "/skerry/addPostgisDC" ), false ).toBool() )
  {
    // addTables() works on the selection, so other chosen rows are dropped first and only the
    // clicked one is added.
    mTablesTreeWidget->clearSelection();
    item->setSelected( true );
    addTables();
  }
  else
  {
    setSql( item );
  }
}

QString SkrPgSourceSelect::keyOf( const QTreeWidgetItem *item ) const
{
  return item->text( KeyColumn );
}

QString SkrPgSourceSelect::layerUri( const QTreeWidgetItem *item ) const
{
  SkrDataSourceURI uri = SkrPostgresConnections::uri( mConnection );
  uri.setDataSource( item->text( SchemaColumn ), item->text( TableColumn ), item->text( GeometryColumn ), item->text( SqlColumn ), keyOf( item ) );
  // Without a geometry column the URI carries neither SRID nor type. Otherwise a listed
  // LINESTRINGZ becomes the line string type with its Z bit set.
  if ( !item->text( GeometryColumn ).isEmpty() )
  {
    uri.setSrid( item->text( SridColumn ) );
    const Skerry::WkbType type = SkrPostgresConn::wkbTypeFromPostgis( item->data( TypeColumn, RoleType ).toString() );
    uri.setWkbType( type );
  }
  return uri.uri();
}

QStringList SkrPgSourceSelect::selectedTables() const
{
  QStringList tables;
  const QList<QTreeWidgetItem *> items = mTablesTreeWidget->selectedItems();
  for ( const QTreeWidgetItem *item : items )
  {
    if ( !item->isHidden() )
      tables << layerUri( item );
  }
  return tables;
}

void SkrPgSourceSelect::addTables()
{
  const QList<QTreeWidgetItem *> items = mTablesTreeWidget->selectedItems();
  // All rows are checked before anything is emitted: one view without a key stops the whole
  // addition, including the valid tables chosen with it, and the dialog stays open for another
  // choice.
  for ( const QTreeWidgetItem *item : items )
  {
    const QString relkind = item->data( TableColumn, RoleRelKind ).toString();
    if ( !item->isHidden() && relkind != QLatin1String( "r" ) && relkind != QLatin1String( "p" ) && keyOf( item ).isEmpty() )
    {
      SkrShownText::information( this, tr( "Select Table" ),
                                 tr( "%1 has no integer column to identify its rows: it cannot be added." ).arg( item->text( TableColumn ) ) );
      return;
    }
  }
  const QStringList tables = selectedTables();
  if ( tables.isEmpty() )
  {
    SkrShownText::information( this, tr( "Select Table" ), tr( "You must select a table in order to add a Layer." ) );
    return;
  }
  // Emitted before accept(), so directly connected receivers run while the dialog is still open.
  emit addDatabaseLayers( tables, QStringLiteral( "postgres" ) );
  accept();
}

void SkrPgSourceSelect::on_btnBuildQuery_clicked()
{
  const QList<QTreeWidgetItem *> items = mTablesTreeWidget->selectedItems();
  if ( items.size() == 1 )
    setSql( items.first() );
}

void SkrPgSourceSelect::setSql( QTreeWidgetItem *item )
{
  if ( !item )
    return;
  // the builder works on a layer of the table, without the filter being written
  QTreeWidgetItem unfiltered( *item );
  // The copy belongs to no tree, so emptying its filter leaves the user's row as it was.
  unfiltered.setText( SqlColumn, QString() );
  QApplication::setOverrideCursor( Qt::WaitCursor );
  SkrVectorLayer layer( layerUri( &unfiltered ), item->text( TableColumn ), QStringLiteral( "postgres" ), false );
  QApplication::restoreOverrideCursor();
  if ( !layer.isValid() )
  {
    SkrShownText::warning( this, tr( "Invalid Layer" ), tr( "%1 is an invalid layer and cannot be loaded." ).arg( item->text( TableColumn ) ) );
    return;
  }
  // Declared after the layer it points to, so it is destroyed before that layer.
  SkrQueryBuilder builder( &layer, this );
  builder.setSql( item->text( SqlColumn ) );
  // Cancelling keeps the filter the row had. An accepted one is stored only as text in the row,
  // where layerUri() picks it up.
  if ( builder.exec() == QDialog::Accepted )
    item->setText( SqlColumn, builder.sql() );
}
