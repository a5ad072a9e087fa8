/*
 * Shows the bookmarks kept in a table of the user's SQLite database and moves the map canvas to
 * the one chosen. The table model on the connection "bookmarks" feeds the view and writes edited
 * cells, while new rows are inserted by a separate query and then read back. A single window is
 * shared through sInstance, which is set only once the database is open and cleared by the
 * destructor. Actions that re-read the table first call commitPendingEdits(), since a re-read
 * discards what the model has not yet written. A bookmark's extent is stored with the id of its
 * coordinate system, so zooming can reproject it.
 */
#include "skrbookmarks.h"

#include "skrapplication.h"
#include "skrcontexthelp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrrectangle.h"
#include "skrshowntext.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QItemEditorFactory>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

SkrBookmarks *SkrBookmarks::sInstance = nullptr;

namespace
{
  const char *const CONNECTION_NAME = "bookmarks";
  const char *const BOOKMARKS_GEOMETRY_KEY = "/Windows/Bookmarks/geometry";

  // Columns of tbl_bookmarks, in table order.
  enum Column
  {
    // The values serve as column numbers of the model, so their order has to follow the CREATE
    // TABLE statement in openDatabase().
    ColumnId = 0,
    ColumnName,
    ColumnProject,
    ColumnXMin,
    ColumnYMin,
    ColumnXMax,
    ColumnYMax,
    ColumnSrid
  };

  //! A finite number stored in a cell; NULL and text that is no number are refused.
  bool cellDouble( const QVariant &value, double &out )
  {
    if ( value.isNull() )
      return false;
    bool ok = false;
    out = value.toDouble( &ok );
    return ok && std::isfinite( out );
  }

  //! The CRS id stored in a cell: NULL or empty reads as 0 (use the coordinates as they are).
  bool cellSrsId( const QVariant &value, long &out )
  {
    // Set first, so a blank cell succeeds with 0. Text that is no integer fails instead, and
    // zoomToBookmark() reports it.
    out = 0;
    if ( value.isNull() || value.toString().trimmed().isEmpty() )
      return true;
    bool ok = false;
    const qlonglong id = value.toLongLong( &ok );
    if ( !ok )
      return false;
    out = static_cast<long>( id );
    return true;
  }

  /**
   * Editors for the table's cells: numbers are edited as text, since the default spin box
   * would round a coordinate to two decimals when a double-click opens it and the edit is
   * written back.
   */
  QItemEditorFactory *cellEditorFactory()
  {
    // Created on first use and shared by all later windows. A delegate does not take ownership of
    // its factory, so closing a window leaves it intact. Types not registered here fall back to
    // Qt's default editors.
    static QItemEditorFactory *factory = []
    {
      QItemEditorFactory *f = new QItemEditorFactory;
      f->registerEditor( QVariant::Double, new QStandardItemEditorCreator<QLineEdit>() );
      return f;
    }();
    return factory;
  }
}

SkrBookmarks::SkrBookmarks( SkrMapCanvas *canvas, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mCanvas( canvas )
{
  setupUi( this );
  restoreWindowGeometry();
  if ( QStyledItemDelegate *delegate = qobject_cast<QStyledItemDelegate *>( lstBookmarks->itemDelegate() ) )
    delegate->setItemEditorFactory( cellEditorFactory() );

  QPushButton *btnAdd = new QPushButton( tr( "&Add" ) );
  QPushButton *btnDelete = new QPushButton( tr( "&Delete" ) );
  QPushButton *btnZoomTo = new QPushButton( tr( "&Zoom to" ) );
  btnAdd->setObjectName( QStringLiteral( "btnAdd" ) );
  btnDelete->setObjectName( QStringLiteral( "btnDelete" ) );
  btnZoomTo->setObjectName( QStringLiteral( "btnZoomTo" ) );
  btnZoomTo->setDefault( true );
  buttonBox->addButton( btnAdd, QDialogButtonBox::ActionRole );
  buttonBox->addButton( btnDelete, QDialogButtonBox::ActionRole );
  buttonBox->addButton( btnZoomTo, QDialogButtonBox::ActionRole );
  // Connected by hand because these buttons are created after setupUi(), which connects the on_...
  // slots by name only for widgets that exist by then.
  connect( btnAdd, &QPushButton::clicked, this, &SkrBookmarks::addClicked );
  connect( btnDelete, &QPushButton::clicked, this, &SkrBookmarks::deleteClicked );
  connect( btnZoomTo, &QPushButton::clicked, this, &SkrBookmarks::zoomToBookmark );

  if ( openDatabase() )
  {
    // Set only on success, so after a failure the next showBookmarks() tries again with a new
    // window.
    sInstance = this;
  }
  else
  {
    // without its table the window has nothing to show: it goes away with the next event loop turn
    deleteLater();
  }
}

SkrBookmarks::~SkrBookmarks()
{
  // a window that failed to open was never shown: its geometry is not worth keeping
  if ( mModel )
  {
    // The order counts: typed text is written while the model still exists, the view lets go of
    // the model before it is deleted, and the connection closes only when no model uses it.
    commitPendingEdits();
    lstBookmarks->setModel( nullptr );
    delete mModel;
    mModel = nullptr;
    QSqlDatabase::database( QLatin1String( CONNECTION_NAME ), false ).close();
    saveWindowGeometry();
  }
  // A window that never became the shared one must not clear the pointer to another.
  if ( sInstance == this )
    sInstance = nullptr;
}

// Opens the connection, makes sure the table exists, and sets mModel only when everything worked,
// so a null mModel means failure to the other methods. Each failure shows one message and returns
// false through the lambda.
bool SkrBookmarks::openDatabase()
{
  const QString path = SkrApplication::skerryUserDbFilePath();

  auto fail = [this, &path]( const QString &driverText, const QString &databaseText )
  {
    SkrShownText::warning( this, tr( "Error" ),
                           tr( "Unable to open bookmarks database.\nDatabase: %1\nDriver: %2\nDatabase: %3" )
                           .arg( path, driverText, databaseText ),
                           QMessageBox::Ok );
    return false;
  };

  // a connection of the same name left by an earlier window is replaced
  QSqlDatabase db = QSqlDatabase::addDatabase( QStringLiteral( "QSQLITE" ), QLatin1String( CONNECTION_NAME ) );
  db.setDatabaseName( path );

  // SQLite would create a missing file: an empty one would then stand where the copy of
  // the master database is expected at the next start
  if ( !QFileInfo( path ).isFile() )
    return fail( tr( "The database file does not exist." ), QString() );

  if ( !db.open() )
    return fail( db.lastError().driverText(), db.lastError().databaseText() );

  // a private database made before bookmarks existed gets the table it lacks
  QSqlQuery create( db );
  if ( !create.exec( QStringLiteral( "CREATE TABLE IF NOT EXISTS tbl_bookmarks (bookmark_id integer PRIMARY KEY,name text NOT NULL,project_name text,xmin double,ymin double,xmax double,ymax double,projection_srid integer)" ) ) )
  {
    // The error is copied before the connection is closed, so the message shows the cause of this
    // failure.
    const QSqlError error = create.lastError();
    db.close();
    return fail( error.driverText(), error.databaseText() );
  }

  QSqlTableModel *model = new QSqlTableModel( this, db );
  model->setTable( QStringLiteral( "tbl_bookmarks" ) );
  model->setSort( ColumnId, Qt::AscendingOrder );
  // IF NOT EXISTS leaves an existing table as it is, even one with fewer columns. The column
  // numbers used here go up to ColumnSrid, so at least eight are needed.
  if ( !model->select() || model->columnCount() < ColumnSrid + 1 )
  {
    const QSqlError error = model->lastError();
    // The model goes before the connection it reads from is closed.
    delete model;
    db.close();
    return fail( error.driverText(), error.isValid() ? error.databaseText() : tr( "The table tbl_bookmarks lacks columns." ) );
  }

  model->setHeaderData( ColumnName, Qt::Horizontal, tr( "Name" ) );
  model->setHeaderData( ColumnProject, Qt::Horizontal, tr( "Project" ) );
  model->setHeaderData( ColumnXMin, Qt::Horizontal, tr( "xMin" ) );
  model->setHeaderData( ColumnYMin, Qt::Horizontal, tr( "yMin" ) );
  model->setHeaderData( ColumnXMax, Qt::Horizontal, tr( "xMax" ) );
  model->setHeaderData( ColumnYMax, Qt::Horizontal, tr( "yMax" ) );
  model->setHeaderData( ColumnSrid, Qt::Horizontal, tr( "SRID" ) );

  mModel = model;
  // the view sorts the model by its header's indicator, which must say ascending ids
  lstBookmarks->header()->setSortIndicator( ColumnId, Qt::AscendingOrder );
  lstBookmarks->setModel( mModel );
  return true;
}

// Reuses the open window if there is one; canvas and parent then have no effect, as the window
// keeps those it was created with. Returns null when the database could not be opened.
SkrBookmarks *SkrBookmarks::showBookmarks( SkrMapCanvas *canvas, QWidget *parent )
{
  SkrBookmarks *dialog = sInstance;
  if ( !dialog )
  {
    dialog = new SkrBookmarks( canvas, parent );
    if ( !dialog->hasDatabase() )
      return nullptr; // deletes itself
    // Closing the window destroys it, which writes pending edits, saves the geometry and resets
    // sInstance, so the next call builds a new one.
    dialog->setAttribute( Qt::WA_DeleteOnClose );
  }
  dialog->show();
  dialog->raise();
  // Clears only the minimized flag, so a maximized window stays maximized.
  dialog->setWindowState( dialog->windowState() & ~Qt::WindowMinimized );
  dialog->activateWindow();
  return dialog;
}

SkrBookmarks *SkrBookmarks::newBookmark( SkrMapCanvas *canvas, QWidget *parent )
{
  SkrBookmarks *dialog = showBookmarks( canvas, parent );
  if ( dialog )
    dialog->addClicked();
  return dialog;
}

// Writes what is still in an open editor or in the model's cache. A failure is only logged and the
// caller goes on. The view has no current index afterwards, so callers must note what they need
// from it beforehand.
void SkrBookmarks::commitPendingEdits()
{
  if ( !mModel )
    return;
  // moving the current index off a row closes its editor and submits what was typed
  if ( lstBookmarks->currentIndex().isValid() )
    lstBookmarks->setCurrentIndex( QModelIndex() );
  if ( mModel->isDirty() && !mModel->submitAll() )
    SkrDebugLevel( QStringLiteral( "bookmark edit not written: %1" ).arg( mModel->lastError().text() ), 1 );
}

void SkrBookmarks::addClicked()
{
  if ( !mModel || !mCanvas )
    return;

  // Sorting further down re-reads the table, which would drop unwritten edits.
  commitPendingEdits();

  const SkrRectangle extent = mCanvas->extent();
  // The extent is in the units of this system; the stored id lets zoomToBookmark() convert it when
  // the map later uses another.
  const long srsId = mCanvas->mapRenderer()->destinationCrs().srsid();

  QSqlQuery query( mModel->database() );
  // A NULL for an integer primary key makes SQLite assign the id, which lastInsertId() returns
  // below.
  query.prepare( QStringLiteral( "INSERT INTO tbl_bookmarks (bookmark_id,name,project_name,xmin,ymin,xmax,ymax,projection_srid) "
                                 "VALUES (NULL,:name,:project_name,:xmin,:ymin,:xmax,:ymax,:projection_srid)" ) );
  query.bindValue( QStringLiteral( ":name" ), tr( "New bookmark" ) );
  query.bindValue( QStringLiteral( ":project_name" ), SkrProject::instance()->title() );
  query.bindValue( QStringLiteral( ":xmin" ), extent.xMinimum() );
  query.bindValue( QStringLiteral( ":ymin" ), extent.yMinimum() );
  query.bindValue( QStringLiteral( ":xmax" ), extent.xMaximum() );
  query.bindValue( QStringLiteral( ":ymax" ), extent.yMaximum() );
  query.bindValue( QStringLiteral( ":projection_srid" ), static_cast<qlonglong>( srsId ) );

  if ( !query.exec() )
  {
    SkrShownText::warning( this, tr( "Error" ),
                           tr( "Unable to create the bookmark.\nDriver:%1\nDatabase:%2" )
                           .arg( query.lastError().driverText(), query.lastError().databaseText() ),
                           QMessageBox::Ok );
    return;
  }
  const QVariant newId = query.lastInsertId();

  lstBookmarks->sortByColumn( ColumnId, Qt::AscendingOrder ); // re-reads the table
  // The model loads long tables in batches, as SQLite does not report the size of a result.
  // Without this loop, the newest row of a long table might not be loaded and could not be found.
  while ( mModel->canFetchMore() )
    mModel->fetchMore();

  // the new row is the last one in id order; look it up by its id all the same
  int row = mModel->rowCount() - 1;
  for ( int r = mModel->rowCount() - 1; newId.isValid() && r >= 0; --r )
  {
    if ( mModel->data( mModel->index( r, ColumnId ) ) == newId )
    {
      row = r;
      break;
    }
  }
  // An empty model, for instance after a failed re-read, has no row to edit.
  if ( row < 0 )
    return;

  lstBookmarks->scrollToBottom();
  const QModelIndex nameIndex = mModel->index( row, ColumnName );
  lstBookmarks->setCurrentIndex( nameIndex );
  // Opens the name for typing at once, in place of the standard name.
  lstBookmarks->edit( nameIndex );
}

void SkrBookmarks::deleteClicked()
{
  if ( !mModel )
    return;

  QList<int> rows;
  const QModelIndexList selected = lstBookmarks->selectionModel()->selectedIndexes();
  for ( const QModelIndex &index : selected )
  {
    // A selected row yields one index per column; counting only the name column gives each row
    // once.
    if ( index.column() == ColumnName && !rows.contains( index.row() ) )
      rows << index.row();
  }
  if ( rows.isEmpty() )
    return;

  if ( SkrShownText::information( this, tr( "Really Delete?" ),
                                  tr( "Are you sure you want to delete %n bookmark(s)?", "number of rows", rows.size() ),
                                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton ) == QMessageBox::Cancel )
    return;

  // Comes after the question, so cancelling leaves an open edit alone, and after the rows were
  // collected, because it takes the current index away.
  commitPendingEdits();

  // from the bottom up, so no removal moves a row still to be removed
  std::sort( rows.begin(), rows.end(), std::greater<int>() );
  QStringList failures;
  for ( const int row : qAsConst( rows ) )
  {
    // A row that cannot be removed does not stop the others; the message at the end gives the
    // number of failures and the text of the first.
    if ( !mModel->removeRow( row ) )
      failures << mModel->lastError().text();
  }
  // The model keeps a deleted row as a blank line until the table is read again.
  mModel->select();

  if ( !failures.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Error" ),
                           tr( "Unable to delete %n bookmark(s).\n%1", "number of rows", failures.size() ).arg( failures.first() ),
                           QMessageBox::Ok );
  }
}

// Acts on the current row, not on the selection. The numbers are checked before the canvas is
// touched, so a bookmark that cannot be used leaves the map as it was.
void SkrBookmarks::zoomToBookmark()
{
  if ( !mModel || !mCanvas )
    return;

  const QModelIndex index = lstBookmarks->currentIndex();
  if ( !index.isValid() )
    return;

  const int row = index.row();
  auto cell = [this, row]( int column ) { return mModel->data( mModel->index( row, column ) ); };
  const QString name = cell( ColumnName ).toString();

  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  if ( !cellDouble( cell( ColumnXMin ), xMin ) || !cellDouble( cell( ColumnYMin ), yMin )
       || !cellDouble( cell( ColumnXMax ), xMax ) || !cellDouble( cell( ColumnYMax ), yMax ) )
  {
    SkrShownText::warning( this, tr( "Invalid bookmark" ),
                           tr( "The bookmark \"%1\" has no valid extent." ).arg( name ), QMessageBox::Ok );
    return;
  }
  long srsId = 0;
  if ( !cellSrsId( cell( ColumnSrid ), srsId ) )
  {
    SkrShownText::warning( this, tr( "Invalid bookmark" ),
                           tr( "The bookmark \"%1\" has no valid coordinate reference system id." ).arg( name ), QMessageBox::Ok );
    return;
  }

  SkrRectangle rect( xMin, yMin, xMax, yMax );

  SkrMapRenderer *renderer = mCanvas->mapRenderer();
  const SkrCoordinateReferenceSystem &destination = renderer->destinationCrs();
  // Coordinates are used as stored when there is no system id, when the map does not reproject, or
  // when both systems are the same. Only otherwise is the source system looked up, and an unknown
  // id ends the zoom with a message.
  if ( srsId > 0 && renderer->hasCrsTransformEnabled() && srsId != destination.srsid() )
  {
    SkrCoordinateReferenceSystem source;
    if ( !source.createFromSrsId( srsId ) )
    {
      SkrShownText::warning( this, tr( "Invalid bookmark" ),
                             tr( "The coordinate reference system of the bookmark \"%1\" (id %2) is unknown." ).arg( name ).arg( srsId ),
                             QMessageBox::Ok );
      return;
    }

    try
    {
      const SkrCoordinateTransform transform( source, destination );
      // the true extent, not only the two corners: edges bend under most projections
      rect = transform.transformBoundingBox( rect );
    }
    catch ( SkrCsException &e )
    {
      SkrDebugLevel( QStringLiteral( "bookmark extent not reprojected: %1" ).arg( e.what() ), 1 );
      // Leads a failed transformation into the check below, so the user gets the same message as
      // for an extent that came out empty or infinite.
      rect = SkrRectangle();
    }

    if ( rect.isEmpty() || !rect.isFinite() )
    {
      SkrShownText::warning( this, tr( "Empty extent" ), tr( "Reprojected extent is empty." ), QMessageBox::Ok );
      return;
    }
  }

  mCanvas->setExtent( rect );
  mCanvas->refresh();
}

void SkrBookmarks::on_lstBookmarks_doubleClicked( const QModelIndex &index )
{
  Q_UNUSED( index )
  zoomToBookmark();
}

void SkrBookmarks::on_buttonBox_helpRequested()
{
  SkrContextHelp::run( metaObject()->className() );
}

void SkrBookmarks::restoreWindowGeometry()
{
  const QSettings settings;
  restoreGeometry( settings.value( QLatin1String( BOOKMARKS_GEOMETRY_KEY ), QByteArray() ).toByteArray() );
}

void SkrBookmarks::saveWindowGeometry()
{
  // Uses the key that restoreWindowGeometry() reads; the destructor calls this only for a window
  // whose database was opened.
  QSettings settings;
  settings.setValue( QLatin1String( BOOKMARKS_GEOMETRY_KEY ), saveGeometry() );
}
