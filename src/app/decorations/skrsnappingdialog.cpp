/*
 * Shows the project's snapping settings as an editable table and writes them back to the project.
 * The constructor chooses between dock and dialog, fills the table from the layer registry and
 * listens for later additions and removals. addLayer() turns the project's lists into the widgets
 * of a row, and apply() goes the other way, rebuilding the lists from those widgets. The layer id
 * kept in each row ties the two together, so sorting or renaming does not lose the layer. Between
 * reading and writing, the widgets hold the edited values.
 */
#include "skrsnappingdialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidgetItem>

#include <cmath>

#include "skerry.h"
#include "skerryapp.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrsnappingdock.h"
#include "skrvectorlayer.h"

namespace
{
  const QString SNAPPING_SCOPE = QStringLiteral( "Digitizing" );

  // Column indexes of the layer tree, counted from 0. Header, row widgets and apply() all go
  // through them, so their order has to match the columns of the tree.
  enum SnappingColumn
  {
    SnappingColumnEnabled,
    SnappingColumnLayer,
    SnappingColumnMode,
    SnappingColumnTolerance,
    SnappingColumnUnits,
    SnappingColumnAvoid
  };
}

SkrSnappingDialog::SkrSnappingDialog( QWidget *parent, SkrMapCanvas *canvas )
  : QDialog( parent )
  , mMapCanvas( canvas )
{
  setupUi( this );

  QSettings settings;
  if ( settings.value( QStringLiteral( "/skerry/dockSnapping" ), false ).toBool() )
  {
    SkerryApp *app = SkerryApp::instance();
    mDock = new SkrSnappingDock( tr( "Snapping and Digitizing Options" ), app );
    mDock->setAllowedAreas( Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea );
    // The dock becomes the parent of this widget, so from here on show() and closeEvent() have to
    // treat the dock as the window.
    mDock->setWidget( this );
    connect( this, &QObject::destroyed, mDock.data(), &QWidget::close );
    if ( app )
      app->addDockWidget( Qt::BottomDockWidgetArea, mDock );
    // Docked options are written at each edit, so there is nothing left for OK or Apply to do.
    mButtonBox->setVisible( false );
  }
  else
  {
    // where the user left the dialog last time
    restoreGeometry( settings.value( QStringLiteral( "/Windows/BetterSnapping/geometry" ) ).toByteArray() );
    connect( mButtonBox, &QDialogButtonBox::accepted, this, &SkrSnappingDialog::apply );
    connect( mButtonBox->button( QDialogButtonBox::Apply ), &QAbstractButton::clicked, this, &SkrSnappingDialog::apply );
  }

  SkrMapLayerRegistry *registry = SkrMapLayerRegistry::instance();
  // Layers that arrive after the loop below get their rows through this signal.
  connect( registry, &SkrMapLayerRegistry::layersAdded, this, &SkrSnappingDialog::addLayers );
  connect( registry, &SkrMapLayerRegistry::layersWillBeRemoved, this, &SkrSnappingDialog::layersWillBeRemoved );

  mLayerTreeWidget->headerItem()->setTextAlignment( SnappingColumnEnabled, Qt::AlignCenter );
  mLayerTreeWidget->headerItem()->setTextAlignment( SnappingColumnAvoid, Qt::AlignCenter );
  mLayerTreeWidget->clear();
  // the registry's map walks its layers in ascending id order
  const QMap<QString, SkrMapLayer *> &layers = registry->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
    addLayer( it.value() );

  mLayerTreeWidget->resizeColumnToContents( SnappingColumnEnabled );
  mLayerTreeWidget->setColumnWidth( SnappingColumnLayer, 200 );
  mLayerTreeWidget->setColumnWidth( SnappingColumnMode, 200 );
  mLayerTreeWidget->resizeColumnToContents( SnappingColumnTolerance );
  mLayerTreeWidget->resizeColumnToContents( SnappingColumnUnits );
  // Sorting is turned on only after the table is filled. addLayer() restores the state it finds,
  // so during the loop above it stays off and the rows are sorted once, here.
  mLayerTreeWidget->setSortingEnabled( true );

  syncTopologicalEditingBox();
}

SkrSnappingDialog::~SkrSnappingDialog() = default;

// Tries the given locale first and the C locale second, and rejects infinities and NaN in both.
// With a decimal-comma locale "1,5" gives 1.5 at the first attempt; "abc" fails both and gives 0.
// A caller cannot tell a real 0 from unreadable text.
double SkrSnappingDialog::toleranceFromText( const QString &text, const QLocale &locale )
{
  bool ok = false;
  const double value = locale.toDouble( text, &ok );
  if ( ok && std::isfinite( value ) )
    return value;
  // a text in the C form (a value stored in the project) is read as well
  const double cValue = QLocale::c().toDouble( text, &ok );
  return ok && std::isfinite( cValue ) ? cValue : 0.0;
}

void SkrSnappingDialog::closeEvent( QCloseEvent *event )
{
  QDialog::closeEvent( event );
  // When docked, the size and place belong to the dock, so no dialog geometry is saved.
  if ( mDock )
    return;
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/BetterSnapping/geometry" ), saveGeometry() );
}

// QWidget::show() is not virtual, so this version runs only when called through a
// SkrSnappingDialog; a call through a QWidget pointer skips the refresh and the dock.
void SkrSnappingDialog::show()
{
  // The project entry may have changed while the options were out of sight.
  syncTopologicalEditingBox();
  if ( mDock )
  {
    mDock->show();
    mDock->raise();
  }
  else
  {
    QDialog::show();
    raise();
    activateWindow();
  }
}

void SkrSnappingDialog::syncTopologicalEditingBox()
{
  const int topological = SkrProject::instance()->readNumEntry( SNAPPING_SCOPE, QStringLiteral( "/TopologicalEditing" ), 0 );
  // Without the block, setChecked() would emit stateChanged and the slot below would write the
  // value just read back into the project.
  cbxEnableTopologicalEditingCheckBox->blockSignals( true );
  cbxEnableTopologicalEditingCheckBox->setChecked( topological != 0 );
  cbxEnableTopologicalEditingCheckBox->blockSignals( false );
}

// Connected by its name when setupUi() runs, so renaming the check box or this slot breaks the
// link without a compile error. Toggling writes the entry directly and does not pass through
// apply().
void SkrSnappingDialog::on_cbxEnableTopologicalEditingCheckBox_stateChanged( int state )
{
  SkrProject::instance()->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/TopologicalEditing" ), state == Qt::Checked ? 1 : 0 );
}

void SkrSnappingDialog::addLayers( const QList<SkrMapLayer *> &layers )
{
  for ( SkrMapLayer *layer : layers )
    addLayer( layer );
}

// Fills a row in two passes: first the defaults from the user's settings, then the project's
// stored values over them if the layer id is in the project's list. A null layer, a layer of
// another type or one without geometry gets no row.
void SkrSnappingDialog::addLayer( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer || vlayer->geometryType() == Skerry::NoGeometry )
    return;

  QSettings settings;
  const QString defaultMode = settings.value( QStringLiteral( "/skerry/digitizing/default_snap_mode" ), QStringLiteral( "to vertex" ) ).toString();
  // The index must match the order in which the mode box is filled below: 0 vertex, 1 segment, 2
  // both. A setting other than the first two texts ends up as 2.
  int defaultModeIndex = 2;
  if ( defaultMode == QLatin1String( "to vertex" ) )
    defaultModeIndex = 0;
  else if ( defaultMode == QLatin1String( "to segment" ) )
    defaultModeIndex = 1;
  const double defaultTolerance = settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance" ), 0 ).toDouble();
  const int defaultUnit = settings.value( QStringLiteral( "/skerry/digitizing/default_snapping_tolerance_unit" ), 0 ).toInt();

  SkrProject *project = SkrProject::instance();
  const QStringList layerIdList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingList" ) );
  const QStringList enabledList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingEnabledList" ) );
  const QStringList toleranceList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingToleranceList" ) );
  const QStringList toleranceUnitList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingToleranceUnitList" ) );
  const QStringList snapToList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnapToList" ) );
  const QStringList avoidIntersectionsList = project->readListEntry( SNAPPING_SCOPE, QStringLiteral( "/AvoidIntersectionsList" ) );

  // sorting would move the new row while it is filled
  const bool sorting = mLayerTreeWidget->isSortingEnabled();
  mLayerTreeWidget->setSortingEnabled( false );

  QTreeWidgetItem *item = new QTreeWidgetItem( mLayerTreeWidget );

  QCheckBox *enabledBox = new QCheckBox();
  mLayerTreeWidget->setItemWidget( item, SnappingColumnEnabled, enabledBox );
  // The id is the row's key: apply(), layerRenamed() and layersWillBeRemoved() find the layer
  // through it. Neither the name, which can change or occur twice, nor the row number, which
  // changes with sorting, would do.
  item->setData( SnappingColumnEnabled, Qt::UserRole, vlayer->id() );
  item->setText( SnappingColumnLayer, vlayer->name() );
  // a layer renamed (in the tree, its properties, by a plugin) is renamed here too
  connect( vlayer, &SkrMapLayer::layerNameChanged, this, &SkrSnappingDialog::layerRenamed, Qt::UniqueConnection );

  QComboBox *modeBox = new QComboBox( mLayerTreeWidget );
  modeBox->insertItem( 0, tr( "to vertex" ) );
  modeBox->insertItem( 1, tr( "to segment" ) );
  modeBox->insertItem( 2, tr( "to vertex and segment" ) );
  modeBox->setCurrentIndex( defaultModeIndex );
  mLayerTreeWidget->setItemWidget( item, SnappingColumnMode, modeBox );

  QLineEdit *toleranceEdit = new QLineEdit( mLayerTreeWidget );
  QDoubleValidator *validator = new QDoubleValidator( toleranceEdit );
  toleranceEdit->setValidator( validator );
  // Written in the validator's own locale, so that the text passes the validator and apply() can
  // read it back. With a decimal comma, 2.5 shows as "2,500000".
  toleranceEdit->setText( validator->locale().toString( defaultTolerance, 'f', 6 ) );
  mLayerTreeWidget->setItemWidget( item, SnappingColumnTolerance, toleranceEdit );

  QComboBox *unitBox = new QComboBox( mLayerTreeWidget );
  unitBox->insertItem( 0, tr( "map units" ) );
  unitBox->insertItem( 1, tr( "pixels" ) );
  // A unit outside the two entries, such as 5 or -1, falls back to map units.
  unitBox->setCurrentIndex( defaultUnit >= 0 && defaultUnit < unitBox->count() ? defaultUnit : 0 );
  mLayerTreeWidget->setItemWidget( item, SnappingColumnUnits, unitBox );

  // Stays null for layers that are not polygons; apply() then finds no box in this column and
  // leaves the layer out of the avoid list.
  QCheckBox *avoidBox = nullptr;
  if ( vlayer->geometryType() == Skerry::Polygon )
  {
    avoidBox = new QCheckBox( mLayerTreeWidget );
    mLayerTreeWidget->setItemWidget( item, SnappingColumnAvoid, avoidBox );
  }

  // the stored values, where the project has them; lists shorter than the id list leave
  // the row's defaults for what they lack
  const int index = layerIdList.indexOf( vlayer->id() );
  // The position of the id serves for the mode, tolerance, unit and enabled lists alike. With ids
  // "a,b" and a single tolerance, layer b has index 1, which is not below the size 1, so its
  // tolerance stays at the default.
  if ( index >= 0 )
  {
    // value() returns a null string past the end of the list, so a missing entry leaves the box
    // unchecked.
    enabledBox->setChecked( enabledList.value( index ) == QLatin1String( "enabled" ) );

    if ( index < snapToList.size() )
    {
      const QString snapTo = snapToList.at( index );
      if ( snapTo == QLatin1String( "to_vertex" ) )
        modeBox->setCurrentIndex( 0 );
      else if ( snapTo == QLatin1String( "to_segment" ) )
        modeBox->setCurrentIndex( 1 );
      else
        modeBox->setCurrentIndex( 2 );
    }

    // Project values use a decimal point whatever the user's locale, so they are parsed as C and
    // then shown in the editor's locale.
    if ( index < toleranceList.size() )
      toleranceEdit->setText( validator->locale().toString( toleranceFromText( toleranceList.at( index ), QLocale::c() ), 'f', 6 ) );

    if ( index < toleranceUnitList.size() )
    {
      bool ok = false;
      const int unit = toleranceUnitList.at( index ).toInt( &ok );
      unitBox->setCurrentIndex( ok && unit >= 0 && unit < unitBox->count() ? unit : 0 );
    }

    // This list holds only the ids that have the option on, so membership counts here and not the
    // shared index.
    if ( avoidBox )
      avoidBox->setChecked( avoidIntersectionsList.contains( vlayer->id() ) );
  }

  // only edits by the user write the lists, not the values restored above
  if ( settings.value( QStringLiteral( "/skerry/dockSnapping" ), false ).toBool() )
  {
    connect( enabledBox, &QCheckBox::stateChanged, this, &SkrSnappingDialog::apply );
    connect( modeBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSnappingDialog::apply );
    // textEdited is emitted for typing only; setText() does not trigger it.
    connect( toleranceEdit, &QLineEdit::textEdited, this, &SkrSnappingDialog::apply );
    connect( unitBox, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkrSnappingDialog::apply );
    if ( avoidBox )
      connect( avoidBox, &QCheckBox::stateChanged, this, &SkrSnappingDialog::apply );
  }

  // If sorting was on, turning it back on moves the finished row to its sorted place.
  mLayerTreeWidget->setSortingEnabled( sorting );
}

// One slot serves all the layers, so the layer comes from sender(); called directly rather than by
// a signal, it returns without doing anything.
void SkrSnappingDialog::layerRenamed()
{
  SkrMapLayer *layer = qobject_cast<SkrMapLayer *>( sender() );
  if ( !layer )
    return;
  for ( int i = 0; i < mLayerTreeWidget->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = mLayerTreeWidget->topLevelItem( i );
    if ( item && item->data( SnappingColumnEnabled, Qt::UserRole ).toString() == layer->id() )
      item->setText( SnappingColumnLayer, layer->name() );
  }
}

void SkrSnappingDialog::layersWillBeRemoved( const QStringList &layerIds )
{
  for ( const QString &id : layerIds )
  {
    for ( int i = 0; i < mLayerTreeWidget->topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *item = mLayerTreeWidget->topLevelItem( i );
      if ( item && item->data( SnappingColumnEnabled, Qt::UserRole ).toString() == id )
      {
        // the row's widgets go with it
        delete item;
        // The deleted item has left the tree, so the count and the indexes have shifted; the
        // search starts again from 0 for the next id.
        break;
      }
    }
  }
}

// Rebuilds the lists from scratch in the current row order. Five of them are parallel: entry i of
// each describes the same layer, which addLayer() relies on when it reads them. A layer without a
// row does not appear in the new lists.
void SkrSnappingDialog::apply()
{
  QStringList layerIdList;
  QStringList snapToList;
  QStringList toleranceList;
  QStringList enabledList;
  QStringList toleranceUnitList;
  QStringList avoidIntersectionList;

  for ( int i = 0; i < mLayerTreeWidget->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *item = mLayerTreeWidget->topLevelItem( i );
    const QString id = item->data( SnappingColumnEnabled, Qt::UserRole ).toString();
    const QCheckBox *enabledBox = qobject_cast<QCheckBox *>( mLayerTreeWidget->itemWidget( item, SnappingColumnEnabled ) );
    const QComboBox *modeBox = qobject_cast<QComboBox *>( mLayerTreeWidget->itemWidget( item, SnappingColumnMode ) );
    const QLineEdit *toleranceEdit = qobject_cast<QLineEdit *>( mLayerTreeWidget->itemWidget( item, SnappingColumnTolerance ) );
    const QComboBox *unitBox = qobject_cast<QComboBox *>( mLayerTreeWidget->itemWidget( item, SnappingColumnUnits ) );
    const QCheckBox *avoidBox = qobject_cast<QCheckBox *>( mLayerTreeWidget->itemWidget( item, SnappingColumnAvoid ) );
    // The check comes before anything is appended, so a skipped row leaves no gap that would shift
    // the parallel lists against each other.
    if ( !enabledBox || !modeBox || !toleranceEdit || !unitBox )
      continue;

    layerIdList << id;
    enabledList << ( enabledBox->isChecked() ? QStringLiteral( "enabled" ) : QStringLiteral( "disabled" ) );

    // The box shows translated text, so it is compared with the same translations, while the
    // project gets fixed keys that do not depend on the language.
    const QString mode = modeBox->currentText();
    if ( mode == tr( "to vertex" ) )
      snapToList << QStringLiteral( "to_vertex" );
    else if ( mode == tr( "to segment" ) )
      snapToList << QStringLiteral( "to_segment" );
    else
      snapToList << QStringLiteral( "to_vertex_and_segment" );

    // the text is read in the locale the validator accepted it in, and stored with a "."
    const QDoubleValidator *validator = qobject_cast<const QDoubleValidator *>( toleranceEdit->validator() );
    const QLocale locale = validator ? validator->locale() : QLocale();
    // With a decimal comma, "1,25" is read as 1.25 and stored as "1.250000"; text that is no
    // number is stored as "0.000000".
    toleranceList << QString::number( toleranceFromText( toleranceEdit->text(), locale ), 'f', 6 );
    toleranceUnitList << QString::number( unitBox->currentIndex() );

    // Not parallel to the others: an id is added only when its box is checked.
    if ( avoidBox && avoidBox->isChecked() )
      avoidIntersectionList << id;
  }

  SkrProject *project = SkrProject::instance();
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingList" ), layerIdList );
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnapToList" ), snapToList );
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingToleranceList" ), toleranceList );
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingToleranceUnitList" ), toleranceUnitList );
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/LayerSnappingEnabledList" ), enabledList );
  project->writeEntry( SNAPPING_SCOPE, QStringLiteral( "/AvoidIntersectionsList" ), avoidIntersectionList );
}
