/*
 * Shows the legend of another project file as a tree and hands back what the user selected in it.
 * A path from the line edit or the browse button goes to loadProjectLegend(), which parses the XML
 * and builds the rows recursively through addGroupItem() and addLayerItem(). Those tag each row as
 * "group" or "layer" under Qt::UserRole, and the two getters filter on that tag, pairing each
 * match with mLoadedProjectPath.
 */
#include "skrembedlayerdialog.h"
#include "skrshowntext.h"
#include "skrxmlutils.h"

#include "skerryapp.h"
#include "skrproject.h"

#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

SkrEmbedLayerDialog::SkrEmbedLayerDialog( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a widget or such a
  // slot silently cuts the connection. Rejection has no slot of that kind and is connected by
  // hand.
  setupUi( this );
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/EmbedLayer/geometry" ), QByteArray() ).toByteArray() );
  connect( mButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
}

SkrEmbedLayerDialog::~SkrEmbedLayerDialog()
{
  // Saving in the destructor covers accepting and rejecting alike; the key must match the one the
  // constructor reads.
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/EmbedLayer/geometry" ), saveGeometry() );
}

QList<QPair<QString, QString>> SkrEmbedLayerDialog::selectedGroupEntries() const
{
  QList<QPair<QString, QString>> entries;
  const QList<QTreeWidgetItem *> items = mTreeWidget->selectedItems();
  for ( const QTreeWidgetItem *item : items )
  {
    if ( item->data( 0, Qt::UserRole ).toString() == QLatin1String( "group" ) )
      entries << qMakePair( item->text( 0 ), mLoadedProjectPath );
  }
  return entries;
}

QList<QPair<QString, QString>> SkrEmbedLayerDialog::selectedLayerEntries() const
{
  QList<QPair<QString, QString>> entries;
  const QList<QTreeWidgetItem *> items = mTreeWidget->selectedItems();
  for ( const QTreeWidgetItem *item : items )
  {
    if ( item->data( 0, Qt::UserRole ).toString() == QLatin1String( "layer" ) )
      entries << qMakePair( item->data( 0, Qt::UserRole + 1 ).toString(), mLoadedProjectPath );
  }
  return entries;
}

void SkrEmbedLayerDialog::on_mBrowseFileToolButton_clicked()
{
  // Opening the file dialog takes the focus from the line edit, which would emit editingFinished
  // and load the old text. With signals blocked, the legend is loaded once, by the direct call
  // below.
  mProjectFileLineEdit->blockSignals( true );
  QSettings settings;
  const QString file = QFileDialog::getOpenFileName( this, tr( "Select project file" ),
                       settings.value( QStringLiteral( "/skerry/last_embedded_project_path" ), QString() ).toString(),
                       tr( "Skerry files" ) + QStringLiteral( " (*.skr *.SKR)" ) );
  if ( !file.isEmpty() )
    mProjectFileLineEdit->setText( file );
  loadProjectLegend();
  mProjectFileLineEdit->blockSignals( false );
}

void SkrEmbedLayerDialog::on_mProjectFileLineEdit_editingFinished()
{
  loadProjectLegend();
}

void SkrEmbedLayerDialog::loadProjectLegend()
{
  const QString path = mProjectFileLineEdit->text();
  const QFileInfo info( path );
  if ( !info.exists() )
    return;
  // editingFinished also fires on mere loss of focus; without this check the tree would be rebuilt
  // and its selection lost.
  if ( path == mLoadedProjectPath )
    return;
  // the same file reached through another spelling, a relative path or a link is still the same project
  const QString current = SkrProject::instance()->fileName();
  if ( !current.isEmpty() && info.canonicalFilePath() == QFileInfo( current ).canonicalFilePath() )
  {
    SkrShownText::critical( nullptr, tr( "Recursive embeding not possible" ),
                            tr( "It is not possible to embed layers / groups from the current project" ) );
    return;
  }

  mTreeWidget->clear();
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return;
  QDomDocument document;
  if ( !SkrXmlUtils::setContent( document, &file, false ) )
    return;
  const QDomElement legend = document.documentElement().firstChildElement( QStringLiteral( "legend" ) );
  if ( legend.isNull() )
    return;
  // Nodes that are not elements, such as comments, convert to a null element with an empty tag
  // name and match neither branch.
  for ( QDomNode child = legend.firstChild(); !child.isNull(); child = child.nextSibling() )
  {
    const QDomElement element = child.toElement();
    if ( element.tagName() == QLatin1String( "legendlayer" ) )
      addLayerItem( element, nullptr );
    else if ( element.tagName() == QLatin1String( "legendgroup" ) )
      addGroupItem( element, nullptr );
  }
  mLoadedProjectPath = path;
}

// A null parent makes a top-level row. Returning early for an embedded group drops its whole
// subtree: a group A holding layer b and embedded group C becomes A with the single child b.
void SkrEmbedLayerDialog::addGroupItem( const QDomElement &groupElem, QTreeWidgetItem *parent )
{
  if ( groupElem.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
    return;
  QTreeWidgetItem *item = parent ? new QTreeWidgetItem( parent ) : new QTreeWidgetItem( mTreeWidget );
  item->setIcon( 0, SkerryApp::themeIcon( QStringLiteral( "mActionFolder.png" ) ) );
  item->setText( 0, groupElem.attribute( QStringLiteral( "name" ) ) );
  item->setData( 0, Qt::UserRole, QStringLiteral( "group" ) );
  for ( QDomNode child = groupElem.firstChild(); !child.isNull(); child = child.nextSibling() )
  {
    const QDomElement element = child.toElement();
    if ( element.tagName() == QLatin1String( "legendlayer" ) )
      addLayerItem( element, item );
    else if ( element.tagName() == QLatin1String( "legendgroup" ) )
      addGroupItem( element, item );
  }
}

void SkrEmbedLayerDialog::addLayerItem( const QDomElement &layerElem, QTreeWidgetItem *parent )
{
  if ( layerElem.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
    return;
  QTreeWidgetItem *item = parent ? new QTreeWidgetItem( parent ) : new QTreeWidgetItem( mTreeWidget );
  item->setText( 0, layerElem.attribute( QStringLiteral( "name" ) ) );
  item->setData( 0, Qt::UserRole, QStringLiteral( "layer" ) );
  // A missing element yields a null one, so the id is then empty rather than an error; only the
  // first file entry is read.
  const QString id = layerElem.firstChildElement( QStringLiteral( "filegroup" ) )
                     .firstChildElement( QStringLiteral( "legendlayerfile" ) ).attribute( QStringLiteral( "layerid" ) );
  item->setData( 0, Qt::UserRole + 1, id );
}

void SkrEmbedLayerDialog::on_mTreeWidget_itemSelectionChanged()
{
  // A selected group stands for its contents, so selected rows beneath it are cleared: with G and
  // its layer L both selected, only G is reported. Each setSelected() would otherwise emit the
  // signal that called this slot.
  mTreeWidget->blockSignals( true );
  const QList<QTreeWidgetItem *> items = mTreeWidget->selectedItems();
  for ( QTreeWidgetItem *item : items )
    deselectDescendants( item );
  mTreeWidget->blockSignals( false );
}

void SkrEmbedLayerDialog::deselectDescendants( QTreeWidgetItem *item )
{
  for ( int i = 0; i < item->childCount(); ++i )
  {
    QTreeWidgetItem *child = item->child( i );
    child->setSelected( false );
    // Descends even through unselected children, as a selected row may lie several levels down.
    deselectDescendants( child );
  }
}

void SkrEmbedLayerDialog::on_mButtonBox_accepted()
{
  QSettings settings;
  // Stores the folder, not the file, as the starting place for the next browse.
  settings.setValue( QStringLiteral( "/skerry/last_embedded_project_path" ), QFileInfo( mLoadedProjectPath ).absolutePath() );
  accept();
}
