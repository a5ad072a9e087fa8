/*
 * Turns a stored connection into the data source text of one feature type, in steps that share
 * mCapabilities, mUrl and mCrs. connectToServer() sets the first two and fills the tree, a change
 * of the selection lets selectionChanged() settle mCrs, and addLayer() sends out what
 * selectedUri() builds from them. The tree holds only texts, so the type name in a row is the key
 * back into mCapabilities. The map's extent and reference system arrive as dynamic properties,
 * which are read at the moment they are needed.
 */
#include "skrwfssourceselect.h"

#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrdatasourceuri.h"
#include "skrcsexception.h"
#include "skrgenericprojectionselector.h"
#include "skrnewhttpconnection.h"
#include "skrowsconnections.h"
#include "skrshowntext.h"
#include "skrsourceaccess.h"
#include "skrowsconnectionwidgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTreeWidgetItem>

namespace
{
  const QString WFS_SERVICE = QStringLiteral( "WFS" );

  // The values are used as column indexes of the tree (0, 1, 2), so their order must be that of
  // the columns in the form.
  enum Column
  {
    TitleColumn,
    NameColumn,
    AbstractColumn
  };
}

SkrWfsSourceSelect::SkrWfsSourceSelect( QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
{
  // The widgets used below exist only after this call. It also connects the on_<widget>_<signal>
  // slots by their names, so renaming such a widget or slot breaks the connection without a
  // compile error.
  setupUi( this );
  mAddButton = buttonBox->addButton( tr( "&Add" ), QDialogButtonBox::ActionRole );
  // Stays disabled until selectionChanged() finds a known feature type selected.
  mAddButton->setEnabled( false );
  connect( mAddButton, &QPushButton::clicked, this, &SkrWfsSourceSelect::addLayer );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  connect( treeWidget, &QTreeWidget::itemSelectionChanged, this, &SkrWfsSourceSelect::selectionChanged );
  connect( treeWidget, &QTreeWidget::itemDoubleClicked, this, &SkrWfsSourceSelect::addLayer );

  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/WFSSourceSelect/geometry" ), QByteArray() ).toByteArray() );
  populateConnectionList();
}

SkrWfsSourceSelect::~SkrWfsSourceSelect()
{
  // The key must be the one the constructor restores from.
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/WFSSourceSelect/geometry" ), saveGeometry() );
}

void SkrWfsSourceSelect::populateConnectionList()
{
  SkrOwsConnectionWidgets::populate( WFS_SERVICE, cmbConnections, { btnConnect, btnEdit, btnDelete } );
}

void SkrWfsSourceSelect::on_btnNew_clicked()
{
  SkrNewHttpConnection dialog( this, WFS_SERVICE );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrWfsSourceSelect::on_btnEdit_clicked()
{
  const QString name = cmbConnections->currentText();
  // The name is empty when the list has no connection to edit.
  if ( name.isEmpty() )
    return;
  SkrNewHttpConnection dialog( this, WFS_SERVICE, name );
  if ( dialog.exec() == QDialog::Accepted )
    populateConnectionList();
}

void SkrWfsSourceSelect::on_btnDelete_clicked()
{
  if ( !SkrOwsConnectionWidgets::confirmRemove( this, WFS_SERVICE, cmbConnections->currentText() ) )
    return;
  populateConnectionList();
  // The rows may belong to the server just removed, so they go with it.
  treeWidget->clear();
}

void SkrWfsSourceSelect::on_cmbConnections_activated( int index )
{
  SkrOwsConnections::setSelected( WFS_SERVICE, cmbConnections->itemText( index ) );
}

bool SkrWfsSourceSelect::connectToServer()
{
  // The former server's state goes first, so that each early return below leaves no rows and no
  // address, and selectedUri() then gives an empty text.
  treeWidget->clear();
  mCapabilities = SkrWfsCapabilities();
  mUrl.clear();
  const QString name = cmbConnections->currentText();
  if ( name.isEmpty() )
    return false;
  const QString url = SkrOwsConnections::url( WFS_SERVICE, name );
  // the server is asked about once, before anything is read from it: adding its layers asks no more
  QString refused;
  if ( !SkrSourceAccess::check( url, &refused ) )
  {
    SkrShownText::warning( this, tr( "Error" ), tr( "The capabilities of %1 cannot be read.\n\n%2" ).arg( url, refused ) );
    return false;
  }
  // Override cursors stack, so this one is taken off again before either outcome is handled; a
  // message box would otherwise show under the wait cursor.
  QApplication::setOverrideCursor( Qt::WaitCursor );
  QString error;
  const bool ok = SkrOwsConnections::getCapabilities( WFS_SERVICE, url, mCapabilities, error );
  QApplication::restoreOverrideCursor();
  if ( !ok )
  {
    SkrShownText::warning( this, tr( "Error" ), tr( "The capabilities of %1 cannot be read.\n\n%2" ).arg( url, error ) );
    return false;
  }
  // Kept apart from the combo box, whose current entry can change while the tree still lists this
  // server's types.
  mUrl = url;
  SkrOwsConnections::setSelected( WFS_SERVICE, name );
  // With sorting on, a row could move each time one of its texts is set; the rows are filled first
  // and sorted once.
  treeWidget->setSortingEnabled( false );
  for ( const SkrWfsCapabilities::FeatureType &type : qAsConst( mCapabilities.featureTypes ) )
  {
    QTreeWidgetItem *item = new QTreeWidgetItem( treeWidget );
    item->setText( TitleColumn, type.title );
    // Must stay the exact type name: selectedTypeName() reads it back for the lookup and for the
    // request.
    item->setText( NameColumn, type.name );
    // Line breaks and runs of blanks are collapsed to keep the row on one line; the tool tip gets
    // the text as the server wrote it.
    item->setText( AbstractColumn, type.abstract.simplified() );
    item->setToolTip( AbstractColumn, SkrShownText::toolTip( type.abstract ) );
  }
  treeWidget->setSortingEnabled( true );
  treeWidget->sortItems( TitleColumn, Qt::AscendingOrder );
  for ( int c = 0; c < treeWidget->columnCount(); ++c )
    treeWidget->resizeColumnToContents( c );
  return true;
}

QString SkrWfsSourceSelect::selectedTypeName() const
{
  const QList<QTreeWidgetItem *> items = treeWidget->selectedItems();
  return items.isEmpty() ? QString() : items.first()->text( NameColumn );
}

// Brings buttons, mCrs and label in line with the selected row. It runs on each change of the
// selection and again after another reference system is picked.
void SkrWfsSourceSelect::selectionChanged()
{
  const SkrWfsCapabilities::FeatureType *type = mCapabilities.featureType( selectedTypeName() );
  mAddButton->setEnabled( type );
  // With a single reference system there is nothing to choose from.
  btnChangeSpatialRefSys->setEnabled( type && type->crs.size() > 1 );
  if ( !type )
  {
    labelCoordRefSys->clear();
    return;
  }
  // the map's reference system where the type offers it, else the type's default
  const QString mapCrs = property( "MapCRS" ).toString();
  // A system already chosen survives a change to another type that offers it too. Otherwise, for a
  // type offering EPSG:25832 and EPSG:4326, a map in EPSG:4326 gives EPSG:4326, and a map in
  // EPSG:3857 gives the first entry, EPSG:25832. EPSG:4326 also stands in when the type lists
  // none.
  if ( !type->crs.contains( mCrs ) )
    mCrs = !mapCrs.isEmpty() && type->crs.contains( mapCrs ) ? mapCrs : type->crs.value( 0, QStringLiteral( "EPSG:4326" ) );
  SkrCoordinateReferenceSystem crs;
  SkrShownText::setText( labelCoordRefSys, crs.createFromOgcWmsCrs( mCrs ) ? QStringLiteral( "%1 - %2" ).arg( mCrs, crs.description() ) : mCrs );
}

void SkrWfsSourceSelect::on_btnChangeSpatialRefSys_clicked()
{
  const SkrWfsCapabilities::FeatureType *type = mCapabilities.featureType( selectedTypeName() );
  if ( !type )
    return;
  SkrGenericProjectionSelector selector( this );
  selector.setMessage( tr( "Choose one of the reference systems the server offers for %1." ).arg( type->name ) );
  // Limits the choice to what the type offers, so the selectionChanged() call below finds the new
  // mCrs in the list and keeps it.
  selector.setOgcWmsCrsFilter( QSet<QString>( type->crs.begin(), type->crs.end() ) );
  selector.setSelectedAuthId( mCrs );
  if ( selector.exec() == QDialog::Accepted && !selector.selectedAuthId().isEmpty() )
  {
    mCrs = selector.selectedAuthId();
    selectionChanged();
  }
}

// Parses the property text and transforms it when the map uses another system. For example "5.5,47
// : 15,55" becomes x 5.5 to 15 and y 47 to 55. Text that does not match, an unknown system or a
// failed transformation gives an empty rectangle, which selectedUri() takes as no restriction.
SkrRectangle SkrWfsSourceSelect::mapExtentIn( const QString &crs ) const
{
  // "xmin,ymin : xmax,ymax"
  static const QRegularExpression re( QStringLiteral( "^\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*:\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*$" ) );
  const QRegularExpressionMatch m = re.match( property( "MapExtent" ).toString() );
  if ( !m.hasMatch() )
    return SkrRectangle();
  SkrRectangle extent( m.captured( 1 ).toDouble(), m.captured( 2 ).toDouble(), m.captured( 3 ).toDouble(), m.captured( 4 ).toDouble() );
  const QString mapCrs = property( "MapCRS" ).toString();
  // Without a map system the numbers are taken to be in the requested one already.
  if ( mapCrs.isEmpty() || mapCrs == crs )
    return extent;
  SkrCoordinateReferenceSystem source, target;
  if ( !source.createFromOgcWmsCrs( mapCrs ) || !target.createFromOgcWmsCrs( crs ) )
    return SkrRectangle();
  try
  {
    return SkrCoordinateTransform( source, target ).transformBoundingBox( extent );
  }
  catch ( SkrCsException & )
  {
    return SkrRectangle();
  }
}

QString SkrWfsSourceSelect::selectedUri() const
{
  const QString typeName = selectedTypeName();
  if ( typeName.isEmpty() || mUrl.isEmpty() )
    return QString();
  SkrDataSourceURI uri;
  uri.setParam( QStringLiteral( "url" ), mUrl );
  uri.setParam( QStringLiteral( "typename" ), typeName );
  if ( !mCrs.isEmpty() )
    uri.setParam( QStringLiteral( "srsname" ), mCrs );
  if ( cbxFeatureCurrentViewExtent->isChecked() )
  {
    // The box is asked for in mCrs, the same system that goes into "srsname".
    const SkrRectangle box = mapExtentIn( mCrs );
    // 17 significant digits let every double be read back exactly; the default of 6 would turn
    // 5412345.67 into 5.41235e+06 and shift the box.
    if ( !box.isEmpty() )
      uri.setParam( QStringLiteral( "bbox" ), QStringLiteral( "%1,%2,%3,%4" )
                    .arg( QString::number( box.xMinimum(), 'g', 17 ), QString::number( box.yMinimum(), 'g', 17 ),
                          QString::number( box.xMaximum(), 'g', 17 ), QString::number( box.yMaximum(), 'g', 17 ) ) );
  }
  return uri.uri();
}

void SkrWfsSourceSelect::addLayer()
{
  const QString uri = selectedUri();
  // Reached by a double click or a direct call of this slot as well as by the button, so the
  // disabled button alone does not rule out an empty selection.
  if ( uri.isEmpty() )
  {
    SkrShownText::information( this, tr( "Select Layer" ), tr( "You must select a layer first." ) );
    return;
  }
  emit addWfsLayer( uri, selectedTypeName() );
  accept();
}
