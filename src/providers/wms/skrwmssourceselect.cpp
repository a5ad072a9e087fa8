/*
 * Lets the user pick layers of a stored map server and announces the choice with the
 * addRasterLayer signal. connectToServer() reads the capabilities and fills the layer tree, the
 * formats and the tile sets; mUrl is set once that has worked, and addLayer() does nothing while
 * it is empty. Selection changes run through selectionChanged(), which updates the Add button, the
 * reference system and the suggested name. The choice is either layers from the tree or one tile
 * set, which brings its own layers, format and reference system.
 */
#include "skrwmssourceselect.h"

#include "skrcoordinatereferencesystem.h"
#include "skrgenericprojectionselector.h"
#include "skrnewhttpconnection.h"
#include "skrowsconnections.h"
#include "skrshowntext.h"
#include "skrsourceaccess.h"
#include "skrowsconnectionwidgets.h"
#include "skrwmsprovider.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTreeWidgetItem>

#include <functional>

namespace
{
  const QString WMS_SERVICE = QStringLiteral( "WMS" );
  // Data kept in column 0 of the tree: the layer's name, the style to request, and whether the row
  // stands for a style instead of a layer. selectedLayers() relies on these and not on the
  // visible, translated texts.
  const int RoleLayer = Qt::UserRole + 1;
  const int RoleStyle = Qt::UserRole + 2;
  const int RoleIsStyle = Qt::UserRole + 3;
}

SkrWmsSourceSelect::SkrWmsSourceSelect( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // Also connects the slots named on_<widget>_<signal>, so renaming such a slot or its widget
  // silently breaks the connection. The widgets used below exist from here on.
  setupUi( this );
  mAddButton = buttonBox->addButton( tr( "&Add" ), QDialogButtonBox::ActionRole );
  // Stays disabled until selectionChanged() finds something to add.
  mAddButton->setEnabled( false );
  connect( mAddButton, &QPushButton::clicked, this, &SkrWmsSourceSelect::addLayer );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  connect( lstLayers, &QTreeWidget::itemSelectionChanged, this, &SkrWmsSourceSelect::selectionChanged );

  QSettings settings;
  // Without stored geometry the array is empty and restoreGeometry() leaves the window as it is.
  restoreGeometry( settings.value( QStringLiteral( "/Windows/WMSSourceSelect/geometry" ), QByteArray() ).toByteArray() );
  populateConnectionList();
}

SkrWmsSourceSelect::~SkrWmsSourceSelect()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/WMSSourceSelect/geometry" ), saveGeometry() );
}

// Run at the start and again after a connection was added, edited or deleted, so that the box
// shows the stored connections.
void SkrWmsSourceSelect::populateConnectionList()
{
  SkrOwsConnectionWidgets::populate( WMS_SERVICE, cmbConnections, { btnConnect, btnEdit, btnDelete } );
}

void SkrWmsSourceSelect::on_btnNew_clicked()
{
  SkrNewHttpConnection dialog( this, WMS_SERVICE );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrWmsSourceSelect::on_btnEdit_clicked()
{
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return;
  SkrNewHttpConnection dialog( this, WMS_SERVICE, name );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrWmsSourceSelect::on_btnDelete_clicked()
{
  if ( !SkrOwsConnectionWidgets::confirmRemove( this, WMS_SERVICE, cmbConnections->currentText() ) )
    return;
  populateConnectionList();
  lstLayers->clear();
}

// Qt emits activated() for a choice by the user, not when code changes the box, so refilling the
// list does not reach this slot.
void SkrWmsSourceSelect::on_cmbConnections_activated( int index )
{
  SkrOwsConnections::setSelected( WMS_SERVICE, cmbConnections->itemText( index ) );
}

// Adds a row for the layer, then rows for its styles, then its child layers by recursion. A null
// parent makes a top-level row.
void SkrWmsSourceSelect::addLayerItem( QTreeWidgetItem *parent, const SkrWmsCapabilities::Layer &layer )
{
  QTreeWidgetItem *item = parent ? new QTreeWidgetItem( parent ) : new QTreeWidgetItem( lstLayers );
  item->setText( 0, layer.name );
  item->setText( 1, layer.title );
  item->setText( 2, layer.abstract.simplified() );
  item->setToolTip( 2, SkrShownText::toolTip( layer.abstract ) );
  item->setData( 0, RoleLayer, layer.name );
  // The first style stands for the layer when the user picks no style below it.
  item->setData( 0, RoleStyle, layer.styles.isEmpty() ? QString() : layer.styles.first().name );
  item->setData( 0, RoleIsStyle, false );
  // a group without a name of its own cannot be asked for
  if ( layer.name.isEmpty() )
    item->setFlags( item->flags() & ~Qt::ItemIsSelectable );
  // A single style gets no row, as the layer's own row already carries it.
  if ( !layer.name.isEmpty() && layer.styles.size() > 1 )
  {
    for ( const SkrWmsCapabilities::Style &style : layer.styles )
    {
      QTreeWidgetItem *s = new QTreeWidgetItem( item );
      s->setText( 0, tr( "Style: %1" ).arg( style.name ) );
      s->setText( 1, style.title );
      s->setData( 0, RoleLayer, layer.name );
      s->setData( 0, RoleStyle, style.name );
      s->setData( 0, RoleIsStyle, true );
    }
  }
  for ( const SkrWmsCapabilities::Layer &child : layer.children )
    addLayerItem( item, child );
}

// Clears everything from the previous server first, so a failure leaves an empty dialog with an
// empty mUrl. Returns true once the capabilities have been read and shown.
bool SkrWmsSourceSelect::connectToServer()
{
  lstLayers->clear();
  cmbFormat->clear();
  cmbTileSet->clear();
  // If the box was ticked, this runs on_cbxTiled_toggled(), which enables the layer tree and the
  // other controls again.
  cbxTiled->setChecked( false );
  cbxTiled->setEnabled( false );
  mCapabilities = SkrWmsCapabilities();
  mUrl.clear();
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return false;
  const QString url = SkrOwsConnections::url( WMS_SERVICE, name );

  // the server is asked about once, before anything is read from it: adding its layers asks no more
  QString refused;
  if ( !SkrSourceAccess::check( url, &refused ) )
  {
    SkrShownText::warning( this, tr( "Error" ), tr( "The capabilities of %1 cannot be read.\n\n%2" ).arg( url, refused ) );
    return false;
  }
  QApplication::setOverrideCursor( Qt::WaitCursor );
  QString error;
  const bool ok = SkrOwsConnections::getCapabilities( WMS_SERVICE, url, mCapabilities, error );
  // Has to come before the error message below, which would otherwise appear under the wait
  // cursor.
  QApplication::restoreOverrideCursor();
  if ( !ok )
  {
    SkrShownText::warning( this, tr( "WMS Provider" ), tr( "The capabilities of %1 cannot be read.\n\n%2" ).arg( url, error ) );
    return false;
  }
  mUrl = url;
  SkrOwsConnections::setSelected( WMS_SERVICE, name );

  addLayerItem( nullptr, mCapabilities.root );
  lstLayers->expandAll();
  for ( int c = 0; c < lstLayers->columnCount(); ++c )
    lstLayers->resizeColumnToContents( c );

  for ( const QString &format : qAsConst( mCapabilities.getMapFormats ) )
  {
    // formats that hold an image GDAL reads
    if ( format.startsWith( QLatin1String( "image/" ) ) && !format.contains( QLatin1String( "svg" ) ) && !format.contains( QLatin1String( "kml" ) ) )
      cmbFormat->addItem( format );
  }
  const int png = cmbFormat->findText( QStringLiteral( "image/png" ) );
  // PNG if the service offers it, otherwise the first format listed.
  cmbFormat->setCurrentIndex( png >= 0 ? png : 0 );

  // The entries keep the order of tileSets, because addLayer() uses the index in the box to find
  // the set. Sorting or leaving out entries here would pick the wrong one.
  for ( const SkrWmsCapabilities::TileSet &set : qAsConst( mCapabilities.tileSets ) )
    cmbTileSet->addItem( tr( "%1 (%2, %3, %4x%5)" ).arg( set.layers.join( ',' ), set.crs, set.format ).arg( set.tileWidth ).arg( set.tileHeight ) );
  cbxTiled->setEnabled( cmbTileSet->count() > 0 );
  SkrShownText::setText( labelStatus, mCapabilities.title.isEmpty() ? tr( "Connected to %1" ).arg( url ) : mCapabilities.title );
  return true;
}

// Walks the tree from top to bottom and fills two lists of equal length, where styles[i] belongs
// to layers[i]. With "roads" and its style "night" both selected, the result is one entry,
// roads/night; with two of its styles selected, "roads" appears twice.
void SkrWmsSourceSelect::selectedLayers( QStringList &layers, QStringList &styles ) const
{
  layers.clear();
  styles.clear();
  // the tree's order: a style chosen below a layer stands for it
  std::function<void( QTreeWidgetItem * )> walk = [&]( QTreeWidgetItem * item )
  {
    if ( item->isSelected() && !item->data( 0, RoleLayer ).toString().isEmpty() )
    {
      const QString layer = item->data( 0, RoleLayer ).toString();
      const QString style = item->data( 0, RoleStyle ).toString();
      const bool isStyle = item->data( 0, RoleIsStyle ).toBool();
      bool styleChosen = false;
      if ( !isStyle )
      {
        // Just style rows count here; a selected child layer does not displace its parent.
        for ( int i = 0; i < item->childCount(); ++i )
          styleChosen = styleChosen || ( item->child( i )->data( 0, RoleIsStyle ).toBool() && item->child( i )->isSelected() );
      }
      if ( isStyle || !styleChosen )
      {
        layers << layer;
        styles << style;
      }
    }
    for ( int i = 0; i < item->childCount(); ++i )
      walk( item->child( i ) );
  };
  for ( int i = 0; i < lstLayers->topLevelItemCount(); ++i )
    walk( lstLayers->topLevelItem( i ) );
}

// Intersects the reference systems of the selected layers in the order of the first one. Lists of
// 4326, 3857, 25832 and 3857, 4326 give 4326, 3857. Without a selection the list is empty.
QStringList SkrWmsSourceSelect::commonCrs() const
{
  QStringList layers, styles;
  selectedLayers( layers, styles );
  QStringList common;
  // Tells "no layer seen yet" from "nothing in common": an intersection that has become empty must
  // not be filled again by the next layer.
  bool first = true;
  for ( const QString &name : qAsConst( layers ) )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( name );
    if ( !layer )
      continue;
    if ( first )
    {
      common = layer->crs;
      first = false;
      continue;
    }
    QStringList kept;
    for ( const QString &crs : qAsConst( common ) )
    {
      if ( layer->crs.contains( crs, Qt::CaseInsensitive ) )
        kept << crs;
    }
    common = kept;
  }
  return common;
}

// Keeps the current reference system while the selected layers still share it; otherwise takes
// EPSG:4326 if shared, or else the first one. With nothing in common mCrs becomes empty.
void SkrWmsSourceSelect::updateCrs()
{
  const QStringList common = commonCrs();
  if ( !common.contains( mCrs ) )
    mCrs = common.contains( QStringLiteral( "EPSG:4326" ) ) ? QStringLiteral( "EPSG:4326" ) : common.value( 0 );
  SkrCoordinateReferenceSystem crs;
  if ( !mCrs.isEmpty() && crs.createFromOgcWmsCrs( mCrs ) )
    SkrShownText::setText( labelCoordRefSys, QStringLiteral( "%1 - %2" ).arg( mCrs, crs.description() ) );
  else
    SkrShownText::setText( labelCoordRefSys, mCrs );
  btnChangeSpatialRefSys->setEnabled( common.size() > 1 );
}

void SkrWmsSourceSelect::selectionChanged()
{
  QStringList layers, styles;
  selectedLayers( layers, styles );
  // A tile set needs no selection in the tree, so ticking the box is enough to enable the button.
  mAddButton->setEnabled( !layers.isEmpty() || cbxTiled->isChecked() );
  updateCrs();
  QStringList titles;
  for ( const QString &name : qAsConst( layers ) )
  {
    const SkrWmsCapabilities::Layer *layer = mCapabilities.layer( name );
    titles << ( layer && !layer->title.isEmpty() ? layer->title : name );
  }
  // Replaces the name on every change of selection, including one the user has typed.
  leLayerName->setText( titles.join( '/' ) );
}

void SkrWmsSourceSelect::on_btnChangeSpatialRefSys_clicked()
{
  const QStringList common = commonCrs();
  SkrGenericProjectionSelector selector( this );
  selector.setMessage( tr( "Choose one of the reference systems the server offers for the chosen layers." ) );
  selector.setOgcWmsCrsFilter( QSet<QString>( common.begin(), common.end() ) );
  selector.setSelectedAuthId( mCrs );
  if ( selector.exec() == QDialog::Accepted && !selector.selectedAuthId().isEmpty() )
  {
    mCrs = selector.selectedAuthId();
    // Checks the choice against the common systems once more and replaces it if it is not among
    // them.
    updateCrs();
  }
}

// A tile set fixes layers, format and reference system, so the controls for these are switched off
// while it is in use.
void SkrWmsSourceSelect::on_cbxTiled_toggled( bool checked )
{
  cmbTileSet->setEnabled( checked );
  lstLayers->setEnabled( !checked );
  btnGrpImageEncoding->setEnabled( !checked );
  gbCRS->setEnabled( !checked );
  selectionChanged();
}

// The data source built here holds the address and, for a tile set, the tile sizes and
// resolutions. Layers, styles, format and reference system travel as separate arguments of the
// signal; SkrWmsProvider::addLayers() appends, so naming the layers in both places could double
// them.
void SkrWmsSourceSelect::addLayer()
{
  if ( mUrl.isEmpty() )
    return;
  SkrWmsProvider::Source source;
  source.url = mUrl;
  QStringList layers, styles;
  QString format;
  QString crs;
  if ( cbxTiled->isChecked() && cmbTileSet->currentIndex() >= 0 && cmbTileSet->currentIndex() < mCapabilities.tileSets.size() )
  {
    const SkrWmsCapabilities::TileSet &set = mCapabilities.tileSets.at( cmbTileSet->currentIndex() );
    source.tileWidth = set.tileWidth;
    source.tileHeight = set.tileHeight;
    source.resolutions = set.resolutions;
    layers = set.layers;
    styles = set.styles;
    // A tile set may list fewer styles than layers; empty ones fill up the list so that the
    // positions match.
    while ( styles.size() < layers.size() )
      styles << QString();
    format = set.format;
    crs = set.crs;
  }
  else
  {
    selectedLayers( layers, styles );
    format = cmbFormat->currentText();
    crs = mCrs;
  }
  if ( layers.isEmpty() )
  {
    SkrShownText::information( this, tr( "Select Layer" ), tr( "You must select at least one layer first." ) );
    return;
  }
  // A blank name falls back to the layer names, for example "roads/rivers".
  const QString name = leLayerName->text().trimmed().isEmpty() ? layers.join( '/' ) : leLayerName->text().trimmed();
  emit addRasterLayer( SkrWmsProvider::buildUri( source ), name, QStringLiteral( "wms" ), layers, styles, format, crs );
}
