/*
 * Lets the user point layers that failed to load at new files and loads them again. In batch mode
 * the list goes to the default handler; otherwise the constructor makes a row for each repairable
 * node, storing the node's index in the first cell to tie the two together under any sort order.
 * Editing and browsing change only the file column. apply() merges that file into the data source,
 * writes it into the node and has the project read the node; accept() does this before closing.
 */
#include "skrhandlebadlayers.h"

#include "skerryapp.h"
#include "skerrygui.h"
#include "skrdatasourceuri.h"
#include "skrlogger.h"
#include "skrproject.h"
#include "skrproviderregistry.h"
#include "skrrasterlayer.h"
#include "skrshowntext.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

void SkrHandleBadLayersHandler::handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom )
{
  // unattended runs wait for nobody: the layers are reported as the stock handler does
  if ( SkerryApp::instance() && SkerryApp::instance()->isBatchMode() )
  {
    SkrProjectBadLayerDefaultHandler().handleBadLayers( layers, projectDom );
    return;
  }
  // The constructor decides which layers get a row, so the dialog has to be built before it is
  // known whether there is anything to show.
  SkrHandleBadLayers *dialog = new SkrHandleBadLayers( layers, projectDom );
  // layers that only wait for the project's trust are offered that, not a repair
  if ( dialog->remainingLayers() > 0 )
  {
    // Override cursors stack: the arrow covers a cursor set earlier, such as a wait cursor, and
    // the restore brings that one back.
    QApplication::setOverrideCursor( Qt::ArrowCursor );
    dialog->exec();
    QApplication::restoreOverrideCursor();
  }
  delete dialog;
}

// mLayers is a reference to the caller's list, not a copy, so the list must outlive the dialog.
// handleBadLayers() meets this by deleting the dialog before its own parameter goes out of scope.
SkrHandleBadLayers::SkrHandleBadLayers( const QList<QDomNode> &layers, const QDomDocument & )
  : QDialog( SkerryApp::instance() )
  , mLayers( layers )
{
  setupUi( this );
  mVectorFileFilter = SkrProviderRegistry::instance()->fileVectorFilters();
  SkrRasterLayer::buildSupportedRasterFileFilter( mRasterFileFilter );

  mBrowseButton = new QPushButton( tr( "Browse" ) );
  buttonBox->addButton( mBrowseButton, QDialogButtonBox::ActionRole );
  mBrowseButton->setDisabled( true );

  connect( mLayerList, &QTableWidget::itemSelectionChanged, this, &SkrHandleBadLayers::selectionChanged );
  connect( mLayerList, &QTableWidget::itemChanged, this, &SkrHandleBadLayers::itemChanged );
  connect( mLayerList, &QTableWidget::cellDoubleClicked, this, &SkrHandleBadLayers::cellDoubleClicked );
  connect( mBrowseButton, &QPushButton::clicked, this, &SkrHandleBadLayers::browseClicked );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrHandleBadLayers::accept );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &SkrHandleBadLayers::reject );
  connect( buttonBox->button( QDialogButtonBox::Apply ), &QPushButton::clicked, this, &SkrHandleBadLayers::apply );

  mLayerList->clear();
  mLayerList->setSortingEnabled( false );
  mLayerList->setSelectionBehavior( QAbstractItemView::SelectRows );
  mLayerList->setColumnCount( 5 );
  mLayerList->setHorizontalHeaderLabels( QStringList() << tr( "Layer name" ) << tr( "Type" ) << tr( "Provider" ) << tr( "New file" ) << tr( "New datasource" ) );

  // Keeps itemChanged() from running while rows are half filled; the loop after the unblocking
  // colours the file cells instead.
  mLayerList->blockSignals( true );
  for ( int i = 0; i < mLayers.size(); ++i )
  {
    const QDomNode &node = mLayers.at( i );
    const QString name = node.namedItem( QStringLiteral( "layername" ) ).toElement().text();
    const QString type = node.toElement().attribute( QStringLiteral( "type" ), QString() );
    const QString provider = type == QLatin1String( "vector" ) ? node.namedItem( QStringLiteral( "provider" ) ).toElement().text() : tr( "none" );
    const QString datasource = node.namedItem( QStringLiteral( "datasource" ) ).toElement().text();
    // These sources are database connections without a file to replace. Having no row, they count
    // neither in remainingLayers() nor in the question asked on closing.
    if ( type == QLatin1String( "vector" ) && ( provider == QLatin1String( "postgres" ) || provider == QLatin1String( "sqlanywhere" ) ) )
      continue;
    // its data is there, in a format the project opens once the user trusts it: nothing to repair
    if ( SkrProject::instance()->isLayerAwaitingTrust( node.namedItem( QStringLiteral( "id" ) ).toElement().text() ) )
      continue;
    const QString filename = filePart( type, provider, datasource );
    // the trace never shows a password of a database source
    SkrDebugLevel( QStringLiteral( "name=%1 type=%2 provider=%3 filename=%4 datasource='%5'" )
                   .arg( name, type, provider, filename, SkrDataSourceURI::removePassword( datasource ) ), 1 );

    const int row = mLayerList->rowCount();
    mLayerList->setRowCount( row + 1 );
    QTableWidgetItem *item = new QTableWidgetItem( name );
    // Skipped nodes make row and index differ: if node 1 of 0 to 2 is skipped, node 2 lands in row
    // 1 but stores 2.
    item->setData( Qt::UserRole + 0, i );
    item->setFlags( item->flags() & ~Qt::ItemIsEditable );
    mLayerList->setItem( row, 0, item );
    item = new QTableWidgetItem( type );
    item->setFlags( item->flags() & ~Qt::ItemIsEditable );
    mLayerList->setItem( row, 1, item );
    item = new QTableWidgetItem( provider );
    item->setFlags( item->flags() & ~Qt::ItemIsEditable );
    mLayerList->setItem( row, 2, item );
    // The one cell left editable, so a path can also be typed in.
    mLayerList->setItem( row, 3, new QTableWidgetItem( filename ) );
    item = new QTableWidgetItem( datasource );
    item->setFlags( item->flags() & ~Qt::ItemIsEditable );
    mLayerList->setItem( row, 4, item );
  }
  mLayerList->blockSignals( false );
  for ( int row = 0; row < mLayerList->rowCount(); ++row )
    itemChanged( mLayerList->item( row, 3 ) );
  mLayerList->resizeColumnsToContents();
  // all five cells of a row are in place: sorting cannot split a row any more
  mLayerList->setSortingEnabled( true );
}

QString SkrHandleBadLayers::filePart( const QString &type, const QString &provider, const QString &datasource )
{
  if ( type != QLatin1String( "vector" ) )
    return datasource;
  if ( provider == QLatin1String( "spatialite" ) )
    return SkrDataSourceURI( datasource ).database();
  if ( provider == QLatin1String( "ogr" ) )
    return datasource.section( '|', 0, 0 );
  if ( provider == QLatin1String( "delimitedtext" ) )
    return QUrl::fromEncoded( datasource.toLatin1() ).toLocalFile();
  return datasource;
}

void SkrHandleBadLayers::selectionChanged()
{
  SkrDebugLevel( QStringLiteral( "entered." ), 1 );
  mRows.clear();
  const QList<QTableWidgetItem *> items = mLayerList->selectedItems();
  for ( QTableWidgetItem *item : items )
  {
    // Whole rows are selected, so each one contributes five items; counting only the first column
    // enters a row once.
    if ( item->column() == 0 )
      mRows << item->row();
  }
  mBrowseButton->setEnabled( !mRows.isEmpty() );
}

// An enabled button means mRows is not empty. The click therefore browses for the whole selection,
// not just for the cell that was hit.
void SkrHandleBadLayers::cellDoubleClicked( int row, int column )
{
  Q_UNUSED( row )
  if ( column == 3 && mBrowseButton->isEnabled() )
    mBrowseButton->click();
}

void SkrHandleBadLayers::itemChanged( QTableWidgetItem *item )
{
  if ( !item || item->column() != 3 )
    return;
  const QFileInfo info( item->text() );
  // Green says only that the path exists, not that the layer will load. Setting the colour emits
  // itemChanged again, but the nested call sets an equal brush, which Qt does not report, so it
  // stops there.
  item->setForeground( QBrush( info.exists() ? Qt::green : Qt::red ) );
}

void SkrHandleBadLayers::browseClicked()
{
  SkrDebugLevel( QStringLiteral( "entered." ), 1 );
  if ( mRows.size() == 1 )
  {
    const int row = mRows.at( 0 );
    const int idx = mLayerList->item( row, 0 )->data( Qt::UserRole ).toInt();
    QTableWidgetItem *fileItem = mLayerList->item( row, 3 );
    const bool vector = mLayers.at( idx ).toElement().attribute( QStringLiteral( "type" ) ) == QLatin1String( "vector" );
    const QString memoryName = vector ? QStringLiteral( "lastVectorFileFilter" ) : QStringLiteral( "lastRasterFileFilter" );
    const QString filter = vector ? mVectorFileFilter : mRasterFileFilter;
    const QString title = tr( "Select file to replace '%1'" ).arg( fileItem->text() );
    QStringList selected;
    QString encoding;
    SkerryGui::openFilesRememberingFilter( memoryName, filter, selected, encoding, title );
    if ( selected.size() != 1 )
    {
      SkrShownText::information( this, title, tr( "Please select exactly one file." ), QMessageBox::Ok );
      return;
    }
    // Changes just the cell, which recolours it through itemChanged(); the node stays untouched
    // until apply().
    fileItem->setText( selected.at( 0 ) );
  }
  else if ( mRows.size() > 1 )
  {
    const QString title = tr( "Select new directory of selected files" );
    QStringList selected;
    QString encoding;
    SkerryGui::openFilesRememberingFilter( QStringLiteral( "missingDirectory" ), tr( "All files (*)" ), selected, encoding, title );
    if ( selected.isEmpty() || !QFileInfo::exists( selected.at( 0 ) ) )
      return;
    // The picked file only serves to name the directory. With "/new/x.tif" picked, a row showing
    // "/old/roads.shp" becomes "/new/roads.shp" if that file exists and otherwise keeps its old
    // text.
    const QDir dir = QFileInfo( selected.at( 0 ) ).dir();
    for ( int row : qAsConst( mRows ) )
    {
      QTableWidgetItem *fileItem = mLayerList->item( row, 3 );
      const QFileInfo candidate( dir, QFileInfo( fileItem->text() ).fileName() );
      if ( candidate.exists() )
        fileItem->setText( candidate.absoluteFilePath() );
    }
  }
}

void SkrHandleBadLayers::apply()
{
  SkrDebugLevel( QStringLiteral( "entered." ), 1 );
  // rows are found through the node index in their first cell, never by position
  const bool sorting = mLayerList->isSortingEnabled();
  // With sorting off, rows move only through removeRow() below, which the loop index allows for.
  mLayerList->setSortingEnabled( false );
  for ( int i = 0; i < mLayerList->rowCount(); ++i )
  {
    const int idx = mLayerList->item( i, 0 )->data( Qt::UserRole ).toInt();
    // Copying a QDomNode copies a handle, so the changes below reach the document the node belongs
    // to.
    QDomNode node = mLayers.at( idx );
    const QString type = mLayerList->item( i, 1 )->text();
    const QString provider = mLayerList->item( i, 2 )->text();
    QTableWidgetItem *fileItem = mLayerList->item( i, 3 );
    const QString file = fileItem->text();
    // This cell is not updated after a failed attempt, so a retry starts again from the original
    // parameters.
    QString datasource = mLayerList->item( i, 4 )->text();
    if ( !QFileInfo::exists( file ) )
      continue;

    if ( type == QLatin1String( "vector" ) )
    {
      if ( provider == QLatin1String( "spatialite" ) )
      {
        // Parsing and rewriting the URI swaps the database path and leaves its other parts in
        // place.
        SkrDataSourceURI uri( datasource );
        uri.setDatabase( file );
        datasource = uri.uri();
      }
      else if ( provider == QLatin1String( "ogr" ) )
      {
        // Only the piece before the first "|" is the file: "/old/a.shp|layerid=0" becomes
        // "/new/a.shp|layerid=0".
        QStringList parts = datasource.split( '|' );
        parts[0] = file;
        datasource = parts.join( '|' );
      }
      else if ( provider == QLatin1String( "delimitedtext" ) )
      {
        // The query holds the layer's parameters, so it is carried over to the new file's URL; the
        // result is encoded again, as filePart() expects.
        const QUrl old = QUrl::fromEncoded( datasource.toLatin1() );
        QUrl url = QUrl::fromLocalFile( file );
        url.setQuery( QUrlQuery( old ) );
        datasource = QString::fromLatin1( url.toEncoded() );
      }
    }
    else
    {
      datasource = file;
    }

    QDomElement datasourceElement = node.namedItem( QStringLiteral( "datasource" ) ).toElement();
    // An empty element has no text child to overwrite, so one is created in the document that owns
    // it.
    if ( datasourceElement.firstChild().isText() )
      datasourceElement.firstChild().setNodeValue( datasource );
    else
      datasourceElement.appendChild( datasourceElement.ownerDocument().createTextNode( datasource ) );

    // The node must already hold the new source here, since the project reads the layer from it.
    if ( SkrProject::instance()->read( node ) )
    {
      // Removal shifts the next row into position i, and the decrement makes the loop visit that
      // position again. If row 1 of three goes, the old row 2 is now row 1 and is still handled.
      mLayerList->removeRow( i-- );
    }
    else
    {
      // red although the file exists: the colour is not the one of the text rule
      mLayerList->blockSignals( true );
      fileItem->setForeground( QBrush( Qt::red ) );
      mLayerList->blockSignals( false );
      // the project keeps the element with the new source for the next save
      const QString id = node.namedItem( QStringLiteral( "id" ) ).toElement().text();
      SkrProject::instance()->replaceBadLayer( id, node.toElement() );
    }
  }
  mLayerList->setSortingEnabled( sorting );
}

bool SkrHandleBadLayers::confirmLeavingLayers()
{
  if ( mLayerList->rowCount() == 0 )
    return true;
  // the layers are kept in the project (and saved with it); they are only not loaded now
  return SkrShownText::warning( this, tr( "Unhandled layers" ),
                                tr( "There are still %n unhandled layer(s). They stay in the project and are saved with it, "
                                    "but they are not loaded.", "unhandled layers", mLayerList->rowCount() ),
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel ) == QMessageBox::Ok;
}

void SkrHandleBadLayers::accept()
{
  SkrDebugLevel( QStringLiteral( "entered." ), 1 );
  // Runs before the question so that layers which now load are gone from the count. If the user
  // then cancels, the dialog stays open, but those layers remain loaded.
  apply();
  if ( confirmLeavingLayers() )
    QDialog::accept();
}

// Qt also comes here for Escape and the window's close button. Edits not yet applied are dropped,
// while layers loaded by an earlier Apply stay.
void SkrHandleBadLayers::reject()
{
  SkrDebugLevel( QStringLiteral( "entered." ), 1 );
  if ( confirmLeavingLayers() )
    QDialog::reject();
}
