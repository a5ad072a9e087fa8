/*
 * Turns the points collected by the measuring tool into displayed lengths or areas. The tool
 * reports presses, moves and added points; the handlers read the point list back from the tool,
 * measure with mDa and write the total and, for distances, the last table row. mTotal holds the
 * finished segments in the unit mDa measures in, and conversion to the shown unit is done on local
 * values for display. refreshUnits configures mDa and zeroes the total text, so it has to come
 * before measuring again after a change of settings.
 */
#include "skrmeasuredialog.h"

#include "skrcontexthelp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcsexception.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmeasuretool.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPushButton>
#include <QSettings>

SkrMeasureDialog::SkrMeasureDialog( SkrMeasureTool *tool, Qt::WindowFlags f )
  : QDialog( tool->canvas() ? tool->canvas()->window() : nullptr, f )
  , mTool( tool )
{
  setupUi( this );

  QPushButton *newButton = new QPushButton( tr( "&New" ) );
  buttonBox->addButton( newButton, QDialogButtonBox::ActionRole );
  connect( newButton, &QPushButton::clicked, this, &SkrMeasureDialog::restart );

  mMeasureArea = tool->measuresArea();
  mTotal = 0.0;

  addRow( QStringLiteral( "0.0" ) );

  QSettings settings;
  // The stored state is applied before the signal is connected; otherwise loading it could run
  // changeProjectionEnabledState, which writes the setting back and measures again. The value 2
  // means checked, matching what that slot saves.
  mcbProjectionEnabled->setChecked( settings.value( QStringLiteral( "/skerry/measure/projectionEnabled" ), "2" ).toInt() == 2 );
  connect( mcbProjectionEnabled, &QCheckBox::stateChanged, this, &SkrMeasureDialog::changeProjectionEnabledState );

  refreshUnits();
}

void SkrMeasureDialog::addRow( const QString &text )
{
  QTreeWidgetItem *item = new QTreeWidgetItem( QStringList( text ) );
  item->setTextAlignment( 0, Qt::AlignRight );
  mTable->addTopLevelItem( item );
  mTable->scrollToItem( item );
}

void SkrMeasureDialog::on_buttonBox_rejected()
{
  // Clears the measurement before closing, so the window does not come back with old rows. The
  // close then reaches closeEvent, which saves the geometry.
  restart();
  close();
}

// Clears both sides of a measurement: the tool drops its points and band, the window its rows and
// total. The tool's resetMeasurement does not call back here, so the two cannot loop.
void SkrMeasureDialog::restart()
{
  mTool->resetMeasurement();

  mTable->clear();
  addRow( QStringLiteral( "0.0" ) );
  mTotal = 0.0;
  refreshUnits();
}

void SkrMeasureDialog::pointPressed( const SkrPoint &point )
{
  // the first press shows the window
  if ( mTool->measuredPoints().isEmpty() )
  {
    // The tool stores a point on release, so during the first press its list is still empty.
    pointAdded( point );
    show();
  }
  raise();
  pointMoved( point );
}

void SkrMeasureDialog::pointMoved( const SkrPoint &point )
{
  const int decimalPlaces = QSettings().value( QStringLiteral( "/skerry/measure/decimalplaces" ), "3" ).toInt();
  const QList<SkrPoint> &points = mTool->measuredPoints();
  try
  {
    if ( mMeasureArea && points.size() > 1 )
    {
      // The pointer's position is added to a copy, leaving the tool's list as it is. Two stored
      // points plus the pointer give the first triangle.
      QList<SkrPoint> tmpPoints = points;
      tmpPoints.append( point );
      const double area = mDa.measurePolygon( tmpPoints );
      editTotal->setText( formatAreaText( area, decimalPlaces ) );
    }
    else if ( !mMeasureArea && !points.isEmpty() )
    {
      double d = mDa.measureLine( points.last(), point );
      // The total must be written before d is converted in place below. With mTotal 60.96 and d
      // 30.48 in meters, shown in feet, the sum 91.44 reads as 300 feet and the row as 100;
      // converting d first would add feet to meters.
      editTotal->setText( formatDistanceText( mTotal + d, decimalPlaces ) );
      Skerry::UnitType displayUnits;
      convertMeasurement( d, displayUnits, false );
      if ( QTreeWidgetItem *item = mTable->topLevelItem( mTable->topLevelItemCount() - 1 ) )
        item->setText( 0, QLocale::system().toString( d, 'f', decimalPlaces ) );
    }
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
  }
}

// Expects the segment in the unit of mDa and converts its own copy. The last row is the open one
// that pointMoved keeps rewriting, so after two segments the table has three rows, the last at
// zero.
void SkrMeasureDialog::appendSegment( double segment, int decimals )
{
  Skerry::UnitType displayUnits;
  convertMeasurement( segment, displayUnits, false );
  if ( QTreeWidgetItem *item = mTable->topLevelItem( mTable->topLevelItemCount() - 1 ) )
    item->setText( 0, QLocale::system().toString( segment, 'f', decimals ) );
  addRow( QLocale::system().toString( 0.0, 'f', decimals ) );
}

// Measures between the last two points in the tool's list, so the tool must append the new point
// before calling this. If measuring throws, mTotal and the table stay as they were.
void SkrMeasureDialog::pointAdded( const SkrPoint &point )
{
  Q_UNUSED( point )
  const int decimalPlaces = QSettings().value( QStringLiteral( "/skerry/measure/decimalplaces" ), "3" ).toInt();
  const QList<SkrPoint> &points = mTool->measuredPoints();
  const int numPoints = points.size();
  try
  {
    if ( mMeasureArea && numPoints > 2 )
    {
      const double area = mDa.measurePolygon( points );
      editTotal->setText( formatAreaText( area, decimalPlaces ) );
    }
    else if ( !mMeasureArea && numPoints > 1 )
    {
      const double d = mDa.measureLine( points.at( numPoints - 2 ), points.at( numPoints - 1 ) );
      mTotal += d;
      editTotal->setText( formatDistanceText( mTotal, decimalPlaces ) );
      appendSegment( d, decimalPlaces );
    }
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
  }
}

void SkrMeasureDialog::closeEvent( QCloseEvent *e )
{
  saveWindowGeometry();
  e->accept();
}

void SkrMeasureDialog::restoreWindowGeometry()
{
  QSettings settings;
  restoreGeometry( settings.value( QStringLiteral( "/Windows/Measure/geometry" ) ).toByteArray() );
  const QString key = mMeasureArea ? QStringLiteral( "/Windows/Measure/hNoTable" ) : QStringLiteral( "/Windows/Measure/h" );
  const int wh = settings.value( key, mMeasureArea ? 70 : 200 ).toInt();
  // The saved geometry is shared by both modes but the height is kept per mode, so the resize must
  // follow restoreGeometry or the height of the other mode could remain.
  resize( width(), wh );
  refreshUnits();
}

void SkrMeasureDialog::saveWindowGeometry()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Windows/Measure/geometry" ), saveGeometry() );
  // These keys must match the ones restoreWindowGeometry reads.
  const QString key = mMeasureArea ? QStringLiteral( "/Windows/Measure/hNoTable" ) : QStringLiteral( "/Windows/Measure/h" );
  settings.setValue( key, height() );
}

QString SkrMeasureDialog::formatDistanceText( double distance, int decimals )
{
  const bool baseUnit = QSettings().value( QStringLiteral( "/skerry/measure/keepbaseunit" ), false ).toBool();
  Skerry::UnitType myDisplayUnits;
  // Converts the by-value parameter, so callers can pass mTotal without changing it.
  convertMeasurement( distance, myDisplayUnits, false );
  return SkrDistanceArea::textUnit( distance, decimals, myDisplayUnits, false, baseUnit );
}

QString SkrMeasureDialog::formatAreaText( double area, int decimals )
{
  const bool baseUnit = QSettings().value( QStringLiteral( "/skerry/measure/keepbaseunit" ), false ).toBool();
  Skerry::UnitType myDisplayUnits;
  convertMeasurement( area, myDisplayUnits, true );
  return SkrDistanceArea::textUnit( area, decimals, myDisplayUnits, true, baseUnit );
}

void SkrMeasureDialog::applyDistanceSettings()
{
  const QString ellipsoid = QSettings().value( QStringLiteral( "/skerry/measure/ellipsoid" ), QStringLiteral( "WGS84" ) ).toString();
  SkrMapCanvas *canvas = mTool->canvas();
  // Without a canvas the calculator keeps its earlier source CRS, while the ellipsoid and the
  // projection switch are still set.
  if ( canvas )
    mDa.setSourceCrs( canvas->mapRenderer()->destinationCrs().srsid() );
  mDa.setEllipsoid( ellipsoid );
  mDa.setProjectionsEnabled( mcbProjectionEnabled->isChecked() );
}

// Shows a zero total whatever mTotal holds, so a caller that keeps a measurement has to write the
// total again afterwards.
void SkrMeasureDialog::refreshUnits()
{
  const int decimalPlaces = QSettings().value( QStringLiteral( "/skerry/measure/decimalplaces" ), "3" ).toInt();

  // the unit shown follows from converting a dummy measure
  double dummy = 1.0;
  Skerry::UnitType myDisplayUnits;
  convertMeasurement( dummy, myDisplayUnits, false );
  switch ( myDisplayUnits )
  {
    case Skerry::Meters:
      mTable->setHeaderLabels( QStringList( tr( "Segments (in meters)" ) ) );
      break;
    case Skerry::Feet:
      mTable->setHeaderLabels( QStringList( tr( "Segments (in feet)" ) ) );
      break;
    case Skerry::Degrees:
    case Skerry::DegreesMinutesSeconds:
    case Skerry::DegreesDecimalMinutes:
      mTable->setHeaderLabels( QStringList( tr( "Segments (in degrees)" ) ) );
      break;
    case Skerry::UnknownUnit:
      mTable->setHeaderLabels( QStringList( tr( "Segments" ) ) );
      break;
  }

  if ( mMeasureArea )
  {
    mTable->hide();
    editTotal->setText( formatAreaText( 0, decimalPlaces ) );
  }
  else
  {
    mTable->show();
    editTotal->setText( formatDistanceText( 0, decimalPlaces ) );
  }

  applyDistanceSettings();
}

// Works out the unit the measure is in, then converts it in place if the setting asks for the
// other one. Areas take the factor twice: 9.290304 square meters become 100 square feet. Degrees
// with the box unchecked pass through unchanged, as does a setting other than "meters" or "feet".
// The two conversions cannot both run, since they need different settings.
void SkrMeasureDialog::convertMeasurement( double &measure, Skerry::UnitType &u, bool isArea )
{
  // Helper for converting between meters and feet
  Skerry::UnitType myUnits = mTool->canvas() ? mTool->canvas()->mapUnits() : Skerry::Meters;
  if ( ( myUnits == Skerry::Degrees || myUnits == Skerry::Feet ) && mcbProjectionEnabled->isChecked() )
  {
    // Measuring on an ellipsoid returns meters
    SkrDebug( QStringLiteral( "We're measuring on an ellipsoid or using projections, the system is returning meters" ) );
    myUnits = Skerry::Meters;
  }

  const QString myDisplayUnitsTxt = QSettings().value( QStringLiteral( "/skerry/measure/displayunits" ), QStringLiteral( "meters" ) ).toString();
  if ( myUnits == Skerry::Meters && myDisplayUnitsTxt == QLatin1String( "feet" ) )
  {
    SkrDebug( QStringLiteral( "Converting %1 meters" ).arg( measure ) );
    measure /= 0.3048;
    if ( isArea )
      measure /= 0.3048;
    SkrDebug( QStringLiteral( "to %1 feet" ).arg( measure ) );
    myUnits = Skerry::Feet;
  }
  if ( myUnits == Skerry::Feet && myDisplayUnitsTxt == QLatin1String( "meters" ) )
  {
    SkrDebug( QStringLiteral( "Converting %1 feet" ).arg( measure ) );
    measure *= 0.3048;
    if ( isArea )
      measure *= 0.3048;
    SkrDebug( QStringLiteral( "to %1 meters" ).arg( measure ) );
    myUnits = Skerry::Meters;
  }

  u = myUnits;
}

void SkrMeasureDialog::changeProjectionEnabledState()
{
  QSettings().setValue( QStringLiteral( "/skerry/measure/projectionEnabled" ), mcbProjectionEnabled->isChecked() ? 2 : 0 );

  mTable->clear();
  addRow( QStringLiteral( "0.0" ) );
  mTotal = 0.0;
  // Lengths from the old mode cannot be carried over, so the tool's points are measured again from
  // scratch. This call must come first: it passes the new check box state to mDa and resets the
  // total text that the code below rewrites.
  refreshUnits();

  const int decimalPlaces = QSettings().value( QStringLiteral( "/skerry/measure/decimalplaces" ), "3" ).toInt();
  const QList<SkrPoint> &points = mTool->measuredPoints();
  try
  {
    if ( mMeasureArea )
    {
      const double area = points.size() > 1 ? mDa.measurePolygon( points ) : 0.0;
      editTotal->setText( formatAreaText( area, decimalPlaces ) );
    }
    else
    {
      // Three points give two passes and so two filled rows plus the open one; with fewer than two
      // points the zero total stands.
      for ( int i = 1; i < points.size(); ++i )
      {
        const double d = mDa.measureLine( points.at( i - 1 ), points.at( i ) );
        mTotal += d;
        editTotal->setText( formatDistanceText( mTotal, decimalPlaces ) );
        appendSegment( d, decimalPlaces );
      }
    }
  }
  catch ( SkrCsException &cse )
  {
    SkrDebug( QStringLiteral( "Caught CRS exception %1" ).arg( cse.what() ) );
  }
}

void SkrMeasureDialog::on_buttonBox_helpRequested()
{
  // The class name serves as the help key, so renaming the class changes the topic asked for.
  SkrContextHelp::run( metaObject()->className() );
}
