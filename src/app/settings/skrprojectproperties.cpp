/*
 * Shows the project's settings in a tabbed dialog and writes them back on Apply or OK. The
 * constructor fills the widgets from the project entries, the map renderer and the layer registry;
 * apply() checks the web service fields first, then pushes the values to the renderer, the project
 * and the selection colours, and finally emits refresh(). Handlers for colours, extent and CRS
 * lists change only widgets, so their results wait for apply(). Two remembered CRS ids share one
 * projection selector, and the shown map unit is remembered to tell a user's choice from an
 * untouched page.
 */
#include "skrprojectproperties.h"

#include "skrcontexthelp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrgenericprojectionselector.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrrasterlayer.h"
#include "skrrenderer.h"
#include "skrshowntext.h"
#include "skrsymbolv2rendercontext.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>

#include <climits>

namespace
{
  // The constructor reads the colours under this scope and apply() writes them there. Changing the
  // text would leave the colours of existing projects unread, and the defaults would show instead.
  const QString PROJECT_PROPERTIES_GUI = QStringLiteral( "Gui" );

  // Reads the check box that sits in a table cell as a widget. qobject_cast passes a null pointer
  // through, so a cell without a check box counts as unchecked instead of crashing.
  bool projectPropertiesChecked( QTableWidget *table, int row, int column )
  {
    QCheckBox *box = qobject_cast<QCheckBox *>( table->cellWidget( row, column ) );
    return box && box->isChecked();
  }
}

// Needs a canvas with a renderer, as both are dereferenced at once; the canvas pointer is kept and
// used again by apply() and the extent button. Widgets are filled in an order that matters: CRS
// ids before the on-the-fly box, and the selector's signal is connected only after its first CRS
// is set.
SkrProjectProperties::SkrProjectProperties( SkrMapCanvas *mapCanvas, QWidget *parent, Qt::WindowFlags fl )
  : QDialog( parent, fl )
  , mMapCanvas( mapCanvas )
{
  setupUi( this );
  connect( buttonBox, &QDialogButtonBox::accepted, this, &SkrProjectProperties::accept );
  connect( buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject );
  connect( buttonBox->button( QDialogButtonBox::Apply ), &QAbstractButton::clicked, this, &SkrProjectProperties::apply );

  SkrProject *project = SkrProject::instance();
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();

  // the renderer is left alone until Apply: an unknown unit only checks metres here (and
  // stays unknown unless another unit is picked)
  setMapUnits( renderer->mapUnits() );
  // Taken from the radio buttons, not from the renderer. With an unknown renderer unit the page
  // shows metres and this holds metres too, so apply() sees no difference and does not overwrite
  // the unknown unit.
  mShownMapUnits = selectedMapUnits();

  // the CRS ids first, so that the on-the-fly box starts from defined values
  mProjectSrsId = renderer->destinationCrs().srsid();
  SkrDebug( QStringLiteral( "Read project CRSID: %1" ).arg( mProjectSrsId ) );
  // The map is ordered by its string keys, so without a current layer the CRS comes from the layer
  // with the lowest key, not from the top of the legend. An empty project falls back to the map's
  // own CRS.
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  if ( SkrMapLayer *current = mMapCanvas->currentLayer() )
    mLayerSrsId = current->crs().srsid();
  else if ( layers.isEmpty() )
    mLayerSrsId = mProjectSrsId;
  else
    mLayerSrsId = layers.constBegin().value()->crs().srsid();

  const bool otf = renderer->hasCrsTransformEnabled();
  // With signals on, checking the box could run on_cbxProjectionEnabled_stateChanged, which would
  // replace mLayerSrsId with whatever the still unset selector returns. The enabling of the unit
  // group and the selector, which that slot would also do, follows by hand.
  cbxProjectionEnabled->blockSignals( true );
  cbxProjectionEnabled->setChecked( otf );
  cbxProjectionEnabled->blockSignals( false );
  btnGrpMapUnits->setEnabled( !otf );
  // the map's own CRS, whether or not it reprojects (a layer's CRS is no setting of the map)
  projectionSelector->setSelectedCrsId( mProjectSrsId );
  projectionSelector->setEnabled( otf );
  // from here on a CRS the user picks suggests its units (not the one set above)
  connect( projectionSelector, &SkrProjectionSelector::sridSelected, this, &SkrProjectProperties::setMapUnitsToCurrentProjection );

  setTitle( project->title() );

  const bool automatic = project->readBoolEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/Automatic" ), false );
  if ( automatic )
  {
    radAutomatic->setChecked( true );
    spinBoxDP->setDisabled( true );
    labelDP->setDisabled( true );
  }
  else
  {
    radManual->setChecked( true );
  }
  // the mode the project writes its layer paths in (relative when the entry is missing)
  cbxAbsolutePath->setCurrentIndex( project->writesAbsolutePaths() ? 0 : 1 );
  spinBoxDP->setValue( project->readNumEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/DecimalPlaces" ), 0 ) );

  // A project without these entries gets opaque yellow (255, 255, 0, 255). The canvas colour below
  // defaults to white and has a fixed alpha of 255, because no alpha part is stored for it.
  pbnSelectionColor->setColor( QColor( project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorRedPart" ), 255 ),
                                       project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorGreenPart" ), 255 ),
                                       project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorBluePart" ), 0 ),
                                       project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorAlphaPart" ), 255 ) ) );
  pbnCanvasColor->setColor( QColor( project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorRedPart" ), 255 ),
                                    project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorGreenPart" ), 255 ),
                                    project->readNumEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorBluePart" ), 255 ), 255 ) );

  // identifiable layers: sorting waits until every row holds its name, type and box
  const QStringList disabledLayers = project->readListEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ) );
  twIdentifyLayers->setSortingEnabled( false );
  twIdentifyLayers->setColumnCount( 3 );
  twIdentifyLayers->setHorizontalHeaderItem( 0, new QTableWidgetItem( tr( "Layer" ) ) );
  twIdentifyLayers->setHorizontalHeaderItem( 1, new QTableWidgetItem( tr( "Type" ) ) );
  twIdentifyLayers->setHorizontalHeaderItem( 2, new QTableWidgetItem( tr( "Identifiable" ) ) );
  twIdentifyLayers->setRowCount( layers.size() );
  twIdentifyLayers->verticalHeader()->setSectionResizeMode( QHeaderView::ResizeToContents );
  int row = 0;
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it, ++row )
  {
    SkrMapLayer *layer = it.value();
    twIdentifyLayers->setVerticalHeaderItem( row, new QTableWidgetItem( QString::number( row ) ) );
    QTableWidgetItem *nameItem = new QTableWidgetItem( layer->name() );
    // The id travels with the item, so apply() can still tell which layer a row stands for after
    // the user has sorted the table. Row numbers and names would not do: sorting moves rows, and
    // two layers may share a name.
    nameItem->setData( Qt::UserRole, layer->id() );
    nameItem->setFlags( nameItem->flags() & ~Qt::ItemIsEditable );
    twIdentifyLayers->setItem( row, 0, nameItem );

    // Stays empty for a layer that is neither a vector nor a raster layer. A raster layer served
    // by the "wms" provider is shown as a kind of its own.
    QString type;
    if ( layer->type() == SkrMapLayer::VectorLayer )
      type = tr( "Vector" );
    else if ( SkrRasterLayer *raster = qobject_cast<SkrRasterLayer *>( layer ) )
      type = raster->providerType() == QLatin1String( "wms" ) ? tr( "WMS" ) : tr( "Raster" );
    QTableWidgetItem *typeItem = new QTableWidgetItem( type );
    typeItem->setFlags( typeItem->flags() & ~Qt::ItemIsEditable );
    twIdentifyLayers->setItem( row, 1, typeItem );

    QCheckBox *identifiable = new QCheckBox();
    // The project stores the layers that are switched off, so a layer missing from the list, such
    // as one just added, starts as identifiable.
    identifiable->setChecked( !disabledLayers.contains( layer->id() ) );
    twIdentifyLayers->setCellWidget( row, 2, identifiable );
  }
  // Sorts the filled rows at once. The check boxes are bound to their cells' indexes, so they move
  // along with their rows.
  twIdentifyLayers->setSortingEnabled( true );

  // web services
  grpOWSServiceCapabilities->setChecked( project->readBoolEntry( QStringLiteral( "WMSServiceCapabilities" ), QStringLiteral( "/" ), false ) );
  mWMSTitle->setText( project->readEntry( QStringLiteral( "WMSServiceTitle" ), QStringLiteral( "/" ) ) );
  mWMSContactOrganization->setText( project->readEntry( QStringLiteral( "WMSContactOrganization" ), QStringLiteral( "/" ) ) );
  mWMSContactPerson->setText( project->readEntry( QStringLiteral( "WMSContactPerson" ), QStringLiteral( "/" ) ) );
  mWMSContactMail->setText( project->readEntry( QStringLiteral( "WMSContactMail" ), QStringLiteral( "/" ) ) );
  mWMSContactPhone->setText( project->readEntry( QStringLiteral( "WMSContactPhone" ), QStringLiteral( "/" ) ) );
  mWMSAbstract->setPlainText( project->readEntry( QStringLiteral( "WMSServiceAbstract" ), QStringLiteral( "/" ) ) );
  mWMSOnlineResourceLineEdit->setText( project->readEntry( QStringLiteral( "WMSOnlineResource" ), QStringLiteral( "/" ) ) );

  for ( QLineEdit *field : { mWMSExtMinX, mWMSExtMinY, mWMSExtMaxX, mWMSExtMaxY } )
    field->setValidator( new QDoubleValidator( field ) );
  bool ok = false;
  const QStringList extent = project->readListEntry( QStringLiteral( "WMSExtent" ), QStringLiteral( "/" ), &ok );
  // Only a list of exactly four parts is used, in the order min x, min y, max x, max y that
  // apply() writes. Anything else leaves the group unchecked and avoids reading past the end
  // below.
  grpWMSExt->setChecked( ok && extent.size() == 4 );
  if ( grpWMSExt->isChecked() )
  {
    mWMSExtMinX->setText( extent[0] );
    mWMSExtMinY->setText( extent[1] );
    mWMSExtMaxX->setText( extent[2] );
    mWMSExtMaxY->setText( extent[3] );
  }

  const QStringList crsList = project->readListEntry( QStringLiteral( "WMSCrsList" ), QStringLiteral( "/" ), &ok );
  if ( ok && !crsList.isEmpty() )
  {
    mWMSList->addItems( crsList );
  }
  else
  {
    // Used only when no CRS list is stored. These entries are bare codes, so "4326" is shown as
    // "EPSG:4326"; apply() then saves the full form and drops this entry.
    const QStringList epsgList = project->readListEntry( QStringLiteral( "WMSEpsgList" ), QStringLiteral( "/" ), &ok );
    if ( ok && !epsgList.isEmpty() )
    {
      for ( const QString &code : epsgList )
        mWMSList->addItem( QStringLiteral( "EPSG:%1" ).arg( code ) );
    }
  }
  // The restriction has no flag of its own in the project: it is on exactly when a stored list
  // gave at least one entry.
  grpWMSList->setChecked( mWMSList->count() > 0 );

  mAddWktGeometryCheckBox->setChecked( project->readBoolEntry( QStringLiteral( "WMSAddWktGeometry" ), QStringLiteral( "/" ), false ) );
  // a map needs at least one pixel each way
  mMaxWidthLineEdit->setValidator( new QIntValidator( 1, INT_MAX, mMaxWidthLineEdit ) );
  mMaxHeightLineEdit->setValidator( new QIntValidator( 1, INT_MAX, mMaxHeightLineEdit ) );
  // -1 stands for "no limit stored" and leaves the field empty. apply() removes the entry for an
  // empty field, so an unset limit stays unset after saving.
  const int maxWidth = project->readNumEntry( QStringLiteral( "WMSMaxWidth" ), QStringLiteral( "/" ), -1 );
  const int maxHeight = project->readNumEntry( QStringLiteral( "WMSMaxHeight" ), QStringLiteral( "/" ), -1 );
  if ( maxWidth != -1 )
    mMaxWidthLineEdit->setText( QString::number( maxWidth ) );
  if ( maxHeight != -1 )
    mMaxHeightLineEdit->setText( QString::number( maxHeight ) );

  const QStringList wfsLayers = project->readListEntry( QStringLiteral( "WFSLayers" ), QStringLiteral( "/" ) );
  twWFSLayers->setColumnCount( 2 );
  twWFSLayers->horizontalHeader()->setVisible( true );
  // Reserves a row for each layer, since the number of vector layers is not known yet. vectorRow
  // advances only for vector layers, so the filled rows stay contiguous from 0.
  twWFSLayers->setRowCount( layers.size() );
  int vectorRow = 0;
  for ( SkrMapLayer *layer : layers )
  {
    if ( layer->type() != SkrMapLayer::VectorLayer )
      continue;
    twWFSLayers->setVerticalHeaderItem( vectorRow, new QTableWidgetItem( QString::number( vectorRow ) ) );
    QTableWidgetItem *nameItem = new QTableWidgetItem( layer->name() );
    nameItem->setData( Qt::UserRole, layer->id() );
    nameItem->setFlags( nameItem->flags() & ~Qt::ItemIsEditable );
    twWFSLayers->setItem( vectorRow, 0, nameItem );
    QCheckBox *published = new QCheckBox();
    published->setChecked( wfsLayers.contains( layer->id() ) );
    twWFSLayers->setCellWidget( vectorRow, 1, published );
    ++vectorRow;
  }
  // Cuts the rows reserved for skipped layers: with five layers, two of them raster, rows 0 to 2
  // are kept. apply() relies on this, as it dereferences the name item of rows it reads.
  twWFSLayers->setRowCount( vectorRow );
  twWFSLayers->verticalHeader()->setSectionResizeMode( QHeaderView::ResizeToContents );

  restoreState();
}

// Saving here keeps the window's size and tab however the dialog was closed, by OK or by Cancel.
// The child widgets still exist at this point; the base class deletes them later.
SkrProjectProperties::~SkrProjectProperties()
{
  saveState();
}

void SkrProjectProperties::saveState()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/ProjectProperties/geometry" ), saveGeometry() );
  settings.setValue( QStringLiteral( "/Windows/ProjectProperties/tab" ), tabWidget->currentIndex() );
}

// On the first run the stored geometry is an empty byte array, which restoreGeometry() refuses, so
// the form's own size stays and the first tab opens. The tab is stored by index, so reordering the
// pages makes an old value open a different one.
void SkrProjectProperties::restoreState()
{
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/ProjectProperties/geometry" ) ).toByteArray() );
  tabWidget->setCurrentIndex( settings.value( QStringLiteral( "/Windows/ProjectProperties/tab" ), 0 ).toInt() );
}

QString SkrProjectProperties::title() const
{
  return titleEdit->text();
}

// Passes the title to the project at once, unlike the other fields. The constructor calls it with
// the project's own title; text typed later reaches the project through apply().
void SkrProjectProperties::setTitle( const QString &title )
{
  titleEdit->setText( title );
  SkrProject::instance()->title( title );
}

// Tells the state of the check box, which may differ from the renderer's until apply() has run.
bool SkrProjectProperties::isProjected()
{
  return cbxProjectionEnabled->isChecked();
}

// The page is found by position, so this number must follow if tabs are added or moved before it
// in the form.
void SkrProjectProperties::showProjectionsTab()
{
  tabWidget->setCurrentIndex( 1 );
}

// Changes the radio buttons only. Any unit without a case of its own ends up as decimal degrees,
// while an unknown unit shows as metres.
void SkrProjectProperties::setMapUnits( int unit )
{
  switch ( unit )
  {
    case Skerry::Meters:
    case Skerry::UnknownUnit:
      radMeters->setChecked( true );
      break;
    case Skerry::Feet:
      radFeet->setChecked( true );
      break;
    case Skerry::DegreesMinutesSeconds:
      radDMS->setChecked( true );
      break;
    default:
      radDecimalDegrees->setChecked( true );
      break;
  }
}

// The inverse of setMapUnits(), with decimal degrees as the fallback in both. It does not return
// UnknownUnit, which is why apply() compares with mShownMapUnits instead of asking the renderer.
int SkrProjectProperties::selectedMapUnits() const
{
  if ( radMeters->isChecked() )
    return Skerry::Meters;
  if ( radFeet->isChecked() )
    return Skerry::Feet;
  if ( radDMS->isChecked() )
    return Skerry::DegreesMinutesSeconds;
  return Skerry::DecimalDegrees;
}

// Swaps the two CRS ids through the one selector: the shown id is saved before the other replaces
// it. Say the box is on with map CRS 10 shown and layer CRS 20 remembered: unchecking stores 10
// and shows 20, checking again stores 20 and shows 10. A CRS picked in between survives the
// toggling.
void SkrProjectProperties::on_cbxProjectionEnabled_stateChanged( int state )
{
  btnGrpMapUnits->setEnabled( state == Qt::Unchecked );
  projectionSelector->setEnabled( state == Qt::Checked );
  if ( state == Qt::Checked )
  {
    mLayerSrsId = projectionSelector->selectedCrsId();
    projectionSelector->setSelectedCrsId( mProjectSrsId );
  }
  else
  {
    mProjectSrsId = projectionSelector->selectedCrsId();
    projectionSelector->setSelectedCrsId( mLayerSrsId );
  }
}

// Follows a CRS pick with a matching unit. Id 0 means nothing is selected. Unlike setMapUnits(), a
// CRS with an unknown unit leaves the user's choice alone rather than switching to metres.
void SkrProjectProperties::setMapUnitsToCurrentProjection()
{
  const long id = projectionSelector->selectedCrsId();
  if ( id == 0 )
    return;
  SkrCoordinateReferenceSystem crs( id, SkrCoordinateReferenceSystem::InternalCrsId );
  switch ( crs.mapUnits() )
  {
    case Skerry::Meters:
      radMeters->setChecked( true );
      break;
    case Skerry::Feet:
      radFeet->setChecked( true );
      break;
    case Skerry::DecimalDegrees:
      radDecimalDegrees->setChecked( true );
      break;
    case Skerry::DegreesMinutesSeconds:
      radDMS->setChecked( true );
      break;
    default:
      break;
  }
}

// Checks the fields before apply() writes anything. On a bad value it brings the page to the
// front, explains the rule and returns false. An unchecked extent group is not examined, because
// apply() removes the extent then.
bool SkrProjectProperties::validateWebService()
{
  const QString title = tr( "Project Properties" );
  if ( grpWMSExt->isChecked() )
  {
    bool okMinX = false, okMinY = false, okMaxX = false, okMaxY = false;
    // The texts are stored as typed, so they are read in the C locale, the notation that
    // on_pbnWMSExtCanvas_clicked() also produces with QString::number().
    const QLocale c = QLocale::c();
    const double minX = c.toDouble( mWMSExtMinX->text(), &okMinX );
    const double minY = c.toDouble( mWMSExtMinY->text(), &okMinY );
    const double maxX = c.toDouble( mWMSExtMaxX->text(), &okMaxX );
    const double maxY = c.toDouble( mWMSExtMaxY->text(), &okMaxY );
    // The comparisons are negated so that NaN fails too: every comparison with NaN is false. Equal
    // bounds are refused as well, so 5 to 5 is no extent.
    if ( !okMinX || !okMinY || !okMaxX || !okMaxY || !( minX < maxX ) || !( minY < maxY ) )
    {
      tabWidget->setCurrentWidget( tab4 );
      SkrShownText::warning( this, title, tr( "The advertised extent needs four numbers, each minimum below its maximum." ) );
      return false;
    }
  }
  // The validators do not suffice: setText() accepts any stored value, and a half-typed text can
  // remain. toInt() gives 0 for unreadable or overflowing text such as 99999999999, so that fails
  // the same test as 0. An empty field means no limit.
  for ( QLineEdit *field : { mMaxWidthLineEdit, mMaxHeightLineEdit } )
  {
    bool ok = false;
    if ( !field->text().isEmpty() && ( field->text().toInt( &ok ) < 1 || !ok ) )
    {
      tabWidget->setCurrentWidget( tab4 );
      SkrShownText::warning( this, title, tr( "The maximum width and height must be whole numbers of at least 1, or left empty." ) );
      return false;
    }
  }
  return true;
}

// Returns false, with nothing written, when the web service fields are refused; accept() uses this
// to keep the dialog open. Otherwise all pages are written, whichever one is showing.
bool SkrProjectProperties::apply()
{
  if ( !validateWebService() )
    return false;

  SkrProject *project = SkrProject::instance();
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();

  // what the page shows as it was is no change: the map keeps its units and CRS
  if ( selectedMapUnits() != mShownMapUnits )
  {
    renderer->setMapUnits( static_cast<Skerry::UnitType>( selectedMapUnits() ) );
    // Later presses of Apply compare with the unit applied last, not with the one shown when the
    // dialog opened.
    mShownMapUnits = selectedMapUnits();
  }
  renderer->setProjectionsEnabled( cbxProjectionEnabled->isChecked() );

  // Id 0 means no CRS is selected; the renderer then keeps its CRS and the stored projection
  // string is left as it was.
  const long crsId = projectionSelector->selectedCrsId();
  if ( crsId != 0 )
  {
    SkrCoordinateReferenceSystem crs( crsId, SkrCoordinateReferenceSystem::InternalCrsId );
    if ( crsId != renderer->destinationCrs().srsid() )
      renderer->setDestinationCrs( crs );
    SkrDebug( QStringLiteral( "Selected CRS " ) + crs.description() );
    SkrDebug( QStringLiteral( "SpatialRefSys/ProjectCRSProj4String: %1" ).arg( projectionSelector->selectedProj4String() ) );
    project->writeEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectCRSProj4String" ), projectionSelector->selectedProj4String() );
    // This comes after the radio button's unit was set, so while reprojecting the unit of the CRS
    // wins. With reprojection off, or with a CRS of unknown unit, the radio button's choice
    // stands.
    if ( isProjected() && crs.mapUnits() != Skerry::UnknownUnit )
      renderer->setMapUnits( crs.mapUnits() );
  }

  project->title( titleEdit->text() );

  project->writeEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/Automatic" ), radAutomatic->isChecked() );
  project->writeEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/DecimalPlaces" ), spinBoxDP->value() );
  // Emitted once both precision entries are written, so that a receiver reading them from the
  // project gets the new values.
  emit displayPrecisionChanged();

  // Index 0 is the absolute mode, as in the constructor; both places depend on the order of the
  // box's entries.
  project->writeEntry( QStringLiteral( "Paths" ), QStringLiteral( "/Absolute" ), cbxAbsolutePath->currentIndex() == 0 );

  const QColor selection = pbnSelectionColor->color();
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorRedPart" ), selection.red() );
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorGreenPart" ), selection.green() );
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorBluePart" ), selection.blue() );
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/SelectionColorAlphaPart" ), selection.alpha() );
  // These are static calls, so the colour is not tied to one layer or renderer object. Writing the
  // entries above only saves it with the project.
  SkrRenderer::setSelectionColor( selection );
  SkrSymbolV2RenderContext::setSelectionColor( selection );

  const QColor canvas = pbnCanvasColor->color();
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorRedPart" ), canvas.red() );
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorGreenPart" ), canvas.green() );
  project->writeEntry( PROJECT_PROPERTIES_GUI, QStringLiteral( "/CanvasColorBluePart" ), canvas.blue() );

  // Collects the unchecked layers, the reverse of what the column shows, to match how the
  // constructor reads the entry.
  QStringList noIdentifyLayers;
  for ( int row = 0; row < twIdentifyLayers->rowCount(); ++row )
  {
    if ( !projectPropertiesChecked( twIdentifyLayers, row, 2 ) )
      noIdentifyLayers << twIdentifyLayers->item( row, 0 )->data( Qt::UserRole ).toString();
  }
  project->writeEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ), noIdentifyLayers );

  // web services
  project->writeEntry( QStringLiteral( "WMSServiceCapabilities" ), QStringLiteral( "/" ), grpOWSServiceCapabilities->isChecked() );
  project->writeEntry( QStringLiteral( "WMSServiceTitle" ), QStringLiteral( "/" ), mWMSTitle->text() );
  project->writeEntry( QStringLiteral( "WMSContactOrganization" ), QStringLiteral( "/" ), mWMSContactOrganization->text() );
  project->writeEntry( QStringLiteral( "WMSContactPerson" ), QStringLiteral( "/" ), mWMSContactPerson->text() );
  project->writeEntry( QStringLiteral( "WMSContactMail" ), QStringLiteral( "/" ), mWMSContactMail->text() );
  project->writeEntry( QStringLiteral( "WMSContactPhone" ), QStringLiteral( "/" ), mWMSContactPhone->text() );
  project->writeEntry( QStringLiteral( "WMSServiceAbstract" ), QStringLiteral( "/" ), mWMSAbstract->toPlainText() );
  project->writeEntry( QStringLiteral( "WMSOnlineResource" ), QStringLiteral( "/" ), mWMSOnlineResourceLineEdit->text() );

  // An unchecked group removes the entry rather than leaving the old numbers, since the
  // constructor turns the group on whenever it finds four values.
  if ( grpWMSExt->isChecked() )
  {
    project->writeEntry( QStringLiteral( "WMSExtent" ), QStringLiteral( "/" ),
                         QStringList { mWMSExtMinX->text(), mWMSExtMinY->text(), mWMSExtMaxX->text(), mWMSExtMaxY->text() } );
  }
  else
  {
    project->removeEntry( QStringLiteral( "WMSExtent" ), QStringLiteral( "/" ) );
  }

  // Must come before the test below: unchecking the group here sends an empty list to the branch
  // that removes the entry, instead of storing an empty restriction.
  if ( grpWMSList->isChecked() && mWMSList->count() == 0 )
  {
    SkrShownText::information( this, tr( "Coordinate System Restriction" ), tr( "No coordinate systems selected. Disabling restriction." ) );
    grpWMSList->setChecked( false );
  }
  // Removed in both cases. If it stayed while the restriction is switched off, the constructor
  // would find no CRS list, fall back to these codes and bring the restriction back.
  project->removeEntry( QStringLiteral( "WMSEpsgList" ), QStringLiteral( "/" ) );
  if ( grpWMSList->isChecked() )
  {
    QStringList crsList;
    for ( int i = 0; i < mWMSList->count(); ++i )
      crsList << mWMSList->item( i )->text();
    // Sorted so that the stored entry does not depend on the order in which the systems were
    // added.
    crsList.sort();
    project->writeEntry( QStringLiteral( "WMSCrsList" ), QStringLiteral( "/" ), crsList );
  }
  else
  {
    project->removeEntry( QStringLiteral( "WMSCrsList" ), QStringLiteral( "/" ) );
  }

  project->writeEntry( QStringLiteral( "WMSAddWktGeometry" ), QStringLiteral( "/" ), mAddWktGeometryCheckBox->isChecked() );
  // An empty field removes the limit instead of storing 0, which is what toInt() gives for empty
  // text and which validateWebService() would refuse next time.
  if ( mMaxWidthLineEdit->text().isEmpty() )
    project->removeEntry( QStringLiteral( "WMSMaxWidth" ), QStringLiteral( "/" ) );
  else
    project->writeEntry( QStringLiteral( "WMSMaxWidth" ), QStringLiteral( "/" ), mMaxWidthLineEdit->text().toInt() );
  if ( mMaxHeightLineEdit->text().isEmpty() )
    project->removeEntry( QStringLiteral( "WMSMaxHeight" ), QStringLiteral( "/" ) );
  else
    project->writeEntry( QStringLiteral( "WMSMaxHeight" ), QStringLiteral( "/" ), mMaxHeightLineEdit->text().toInt() );

  QStringList wfsLayers;
  for ( int row = 0; row < twWFSLayers->rowCount(); ++row )
  {
    if ( projectPropertiesChecked( twWFSLayers, row, 1 ) )
      wfsLayers << twWFSLayers->item( row, 0 )->data( Qt::UserRole ).toString();
  }
  wfsLayers.sort();
  project->writeEntry( QStringLiteral( "WFSLayers" ), QStringLiteral( "/" ), wfsLayers );

  // Comes last, so receivers find the renderer and the project entries fully updated.
  emit refresh();
  return true;
}

// The dialog closes only when apply() succeeded; after a refused value it stays open on the page
// to be corrected.
void SkrProjectProperties::accept()
{
  if ( apply() )
    QDialog::accept();
}

void SkrProjectProperties::on_pbnSelectionColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnSelectionColor->color(), nullptr, tr( "Selection color" ), QColorDialog::ShowAlphaChannel );
  // Cancelling the colour dialog returns an invalid colour, and the button then keeps its old one.
  // A chosen colour stays on the button until apply() reads it.
  if ( color.isValid() )
    pbnSelectionColor->setColor( color );
}

void SkrProjectProperties::on_pbnCanvasColor_clicked()
{
  const QColor color = QColorDialog::getColor( pbnCanvasColor->color(), this );
  if ( color.isValid() )
    pbnCanvasColor->setColor( color );
}

// Fixed notation with eight decimals avoids exponents: 12.5 becomes "12.50000000" and 1234567
// becomes "1234567.00000000". The fields are a snapshot; moving the map afterwards does not change
// them.
void SkrProjectProperties::on_pbnWMSExtCanvas_clicked()
{
  const SkrRectangle extent = mMapCanvas->extent();
  mWMSExtMinX->setText( QString::number( extent.xMinimum(), 'f', 8 ) );
  mWMSExtMinY->setText( QString::number( extent.yMinimum(), 'f', 8 ) );
  mWMSExtMaxX->setText( QString::number( extent.xMaximum(), 'f', 8 ) );
  mWMSExtMaxY->setText( QString::number( extent.yMaximum(), 'f', 8 ) );
}

void SkrProjectProperties::on_pbnWMSAddSRS_clicked()
{
  SkrGenericProjectionSelector *selector = new SkrGenericProjectionSelector( this );
  selector->setMessage( QString() );
  if ( selector->exec() )
  {
    const QString authId = selector->selectedAuthId();
    bool listed = false;
    // Ignores case, so "epsg:4326" counts as the same system as "EPSG:4326". The loop stops at the
    // first match.
    for ( int i = 0; i < mWMSList->count() && !listed; ++i )
      listed = mWMSList->item( i )->text().compare( authId, Qt::CaseInsensitive ) == 0;
    if ( listed )
      SkrShownText::information( this, tr( "Coordinate System Restriction" ), tr( "CRS %1 was already selected" ).arg( authId ) );
    else if ( !authId.isEmpty() )
      mWMSList->addItem( authId );
  }
  // The selector has this dialog as its parent and would otherwise live until the dialog is
  // destroyed, one more for each click.
  delete selector;
}

void SkrProjectProperties::on_pbnWMSRemoveSRS_clicked()
{
  const QList<QListWidgetItem *> selected = mWMSList->selectedItems();
  // Deleting a QListWidgetItem also takes it out of its list. The selection was fetched as a
  // separate list of pointers, so it is not disturbed while the items go.
  qDeleteAll( selected );
}

// Replaces the list with the systems in use: the selected CRS when reprojection is on, plus that
// of each registered layer. A CRS without an authority id is left out, as the list holds nothing
// but such ids.
void SkrProjectProperties::on_pbnWMSSetUsedSRS_clicked()
{
  if ( mWMSList->count() > 1 )
  {
    const int answer = SkrShownText::question( this, tr( "Coordinate System Restrictions" ),
                       tr( "The current selection of coordinate systems will be lost.\nProceed?" ),
                       QMessageBox::Ok | QMessageBox::No );
    if ( answer == QMessageBox::No )
      return;
  }

  // The set merges duplicates: three layers in EPSG:4326 and one in EPSG:3857 give two entries.
  QSet<QString> crsSet;
  if ( cbxProjectionEnabled->isChecked() )
  {
    SkrCoordinateReferenceSystem crs( projectionSelector->selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId );
    if ( !crs.authid().isEmpty() )
      crsSet << crs.authid();
  }
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( SkrMapLayer *layer : layers )
  {
    if ( !layer->crs().authid().isEmpty() )
      crsSet << layer->crs().authid();
  }

  // A QSet has no defined order, so the ids are sorted to give the same list each time.
  QStringList crsList = crsSet.values();
  crsList.sort();
  mWMSList->clear();
  mWMSList->addItems( crsList );
}

void SkrProjectProperties::on_buttonBox_helpRequested()
{
  // The class name serves as the key of the help page, so renaming the class changes which page is
  // asked for.
  SkrContextHelp::run( metaObject()->className() );
}
