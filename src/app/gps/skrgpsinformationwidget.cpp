/*
 * Connects to a GPS receiver, shows what it reports and turns its positions into a track and new
 * features. The connect button is the master switch: checking it starts a detector, whose result
 * arrives in connected() or timedout(), and unchecking it tears everything down in
 * closeReceiver(). While connected, each state change runs displayGPSInformation(), which
 * refreshes the visible page and passes the position on to the map, the marker and the track.
 * Track points are kept as longitude and latitude, and are transformed separately for the map and
 * for the layer that receives the feature.
 */
#include "skrgpsinformationwidget.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrcoordinatetransform.h"
#include "skrcsexception.h"
#include "skrfeature.h"
#include "skrfeatureaction.h"
#include "skrgeometry.h"
#include "skrgpsconnection.h"
#include "skrgpsconnectionregistry.h"
#include "skrgpsdetector.h"
#include "skrgpsmarker.h"
#include "skrgpsskyplot.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrrectangle.h"
#include "skrrubberband.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <memory>

namespace
{
  //! Pages of the stacked widget.
  enum Page
  {
    // The values are indexes into the stacked widget, so their order has to match the order of its
    // pages in the form.
    PositionPage = 0,
    SignalPage,
    SatellitesPage,
    OptionsPage,
    DebugPage
  };

  //! A signal of at least this strength is drawn black on the satellites page, weaker ones red.
  const int STRONG_SIGNAL = 30;
  const quint16 GPSD_DEFAULT_PORT = 2947;

  // Plain decimal notation with a set number of digits and no exponent: 1.5 with 8 decimals gives
  // "1.50000000".
  QString fixed( double value, int decimals )
  {
    return QString::number( value, 'f', decimals );
  }

  //! A vertical layout without margins on \a page holding \a widget.
  void fillPage( QWidget *page, QWidget *widget )
  {
    // The layout installs itself on the page and makes the widget the page's child, so Qt's parent
    // ownership frees both.
    QVBoxLayout *layout = new QVBoxLayout( page );
    layout->setContentsMargins( 0, 0, 0, 0 );
    layout->addWidget( widget );
  }
}

// Builds the pages and restores the stored settings. Nothing connects here: the receiver is opened
// only through the connect button.
SkrGPSInformationWidget::SkrGPSInformationWidget( SkrMapCanvas *canvas, QWidget *parent, Qt::WindowFlags flags )
  : QWidget( parent, flags )
  , mCanvas( canvas )
{
  // This has to come first. It creates the form's widgets and connects the on_..._... slots by
  // name, so those slots can already run while the settings below are restored.
  setupUi( this );

  if ( SkerryApp *app = SkerryApp::instance() )
    mLegend = app->legend();

  fillDeviceList();

  // signal page: a bar per satellite
  mSignalPlot = new QwtPlot( mStackedWidget->widget( SignalPage ) );
  // Axis and sample changes stay undrawn until replot() is called, so an update that changes both
  // is painted once.
  mSignalPlot->setAutoReplot( false );
  mSignalPlot->setAxisScale( QwtPlot::xBottom, 0, 20 );
  mSignalPlot->setAxisScale( QwtPlot::yLeft, 0, 100 );
  mSignalCurve = new QwtPlotCurve();
  mSignalCurve->setRenderHint( QwtPlotItem::RenderAntialiased );
  mSignalCurve->setPen( QPen( Qt::blue ) );
  mSignalCurve->setBrush( QBrush( Qt::blue, Qt::SolidPattern ) );
  // Hiding an axis removes only its drawing; the scales set above still map the bars.
  mSignalPlot->enableAxis( QwtPlot::yLeft, false );
  mSignalPlot->enableAxis( QwtPlot::xBottom, false );
  mSignalCurve->attach( mSignalPlot );
  // The plot deletes the curve attached to it, which is why the destructor does not.
  mSignalPlot->setAutoDelete( true );
  fillPage( mStackedWidget->widget( SignalPage ), mSignalPlot );

  // satellites page: the sky
  mSkyPlot = new SkrGpsSkyPlot( mStackedWidget->widget( SatellitesPage ) );
  fillPage( mStackedWidget->widget( SatellitesPage ), mSkyPlot );

  mSignalPlot->replot();
  mSkyPlot->replot();

  QSettings settings;
  mGroupShowMarker->setChecked( settings.value( QStringLiteral( "/gps/showMarker" ), true ).toBool() );
  mSliderMarkerSize->setValue( settings.value( QStringLiteral( "/gps/markerSize" ), 12 ).toInt() );
  mSpinTrackWidth->setValue( settings.value( QStringLiteral( "/gps/trackWidth" ), 2 ).toInt() );
  mTrackBandColor = settings.value( QStringLiteral( "/gps/trackColor" ), QColor( Qt::red ) ).value<QColor>();
  // A stored value that cannot be read as a colour yields an invalid QColor.
  if ( !mTrackBandColor.isValid() )
    mTrackBandColor = Qt::red;
  const QString portMode = settings.value( QStringLiteral( "/gps/portMode" ), QStringLiteral( "scanPorts" ) ).toString();
  mSpinMapExtentMultiplier->setValue( settings.value( QStringLiteral( "/gps/mapExtentMultiplier" ), 50 ).toInt() );
  mTimeFormat = settings.value( QStringLiteral( "/gps/dateTimeFormat" ), QString() ).toString();
  mGpsdHost->setText( settings.value( QStringLiteral( "/gps/gpsdHost" ), QStringLiteral( "localhost" ) ).toString() );
  mGpsdPort->setText( QString::number( settings.value( QStringLiteral( "/gps/gpsdPort" ), GPSD_DEFAULT_PORT ).toInt() ) );
  mGpsdDevice->setText( settings.value( QStringLiteral( "/gps/gpsdDevice" ), QString() ).toString() );

  // the connection the user chose last; no receiver built into the machine is offered
  mRadInternal->setEnabled( false );
  // Any other stored value, "internalGPS" included, ends in the last branch and selects automatic
  // detection.
  if ( portMode == QLatin1String( "explicitPort" ) )
    mRadUserPath->setChecked( true );
  else if ( portMode == QLatin1String( "gpsd" ) )
    mRadGpsd->setChecked( true );
  else
    mRadAutodetect->setChecked( true );

  mCbxAutoAddVertices->setChecked( settings.value( QStringLiteral( "/gps/autoAddVertices" ), false ).toBool() );
  // the box only reports a change: a stored "off" leaves the form's disabled button as it was
  mBtnAddVertex->setEnabled( !mCbxAutoAddVertices->isChecked() );
  mCbxAutoCommit->setChecked( settings.value( QStringLiteral( "/gps/autoCommit" ), false ).toBool() );
  const QString panMode = settings.value( QStringLiteral( "/gps/panMode" ), QStringLiteral( "recenterWhenNeeded" ) ).toString();
  if ( panMode == QLatin1String( "none" ) )
    radNeverRecenter->setChecked( true );
  else if ( panMode == QLatin1String( "recenterAlways" ) )
    radRecenterMap->setChecked( true );
  else
    radRecenterWhenNeeded->setChecked( true );

  // Receiver positions are longitude and latitude in this system; it is the source of every
  // transformation in this class.
  mGeographicCrs.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );

  mBtnDebug->setVisible( settings.value( QStringLiteral( "/gps/showDebug" ), false ).toBool() );

  // Sets the remembered state along with the picture, so the first update has something definite
  // to compare with.
  showFixIndicator( NoData );

  if ( mLegend )
    connect( mLegend.data(), &SkrLegend::currentLayerChanged, this, &SkrGPSInformationWidget::updateCloseFeatureButton );

  mStackedWidget->setCurrentIndex( OptionsPage );
  mBtnPosition->setFocus( Qt::TabFocusReason );
}

// Enlarges the usual hint by whatever the current page's contents need beyond the size its scroll
// area asks for. With contents of 300 by 500, a frame of 1 and a scroll bar 15 wide, the whole is
// 317 by 502; if the area asks for 200 by 400, the hint grows by 117 and 102.
QSize SkrGPSInformationWidget::sizeHint() const
{
  QSize hint = QWidget::sizeHint();
  const QWidget *page = mStackedWidget->currentWidget();
  const QScrollArea *area = page ? page->findChild<QScrollArea *>() : nullptr;
  if ( !area || !area->widget() )
    return hint;
  // the page's contents beside a vertical scroll bar (a page taller than the window scrolls
  // still), in place of what the scroll area asks for
  const int frame = 2 * area->frameWidth();
  const QSize whole = area->widget()->sizeHint().expandedTo( area->widget()->minimumSizeHint() )
                      + QSize( frame + area->verticalScrollBar()->sizeHint().width(), frame );
  const QSize asked = area->sizeHint();
  // Each direction is handled apart and never made smaller: contents below the area's own request
  // leave the hint alone.
  hint += QSize( std::max( 0, whole.width() - asked.width() ), std::max( 0, whole.height() - asked.height() ) );
  return hint;
}

SkrGPSInformationWidget::~SkrGPSInformationWidget()
{
  // Ends the search or connection while the form's widgets still exist, since closing writes to
  // the button, the text box and the indicator.
  closeReceiver();

  QSettings settings;
  // With no device in the list the current index is -1, the item data is invalid and an empty
  // string is stored. The date format and the debug switch are only read by this class, so they
  // are not written back here.
  settings.setValue( QStringLiteral( "/gps/lastPort" ), mCboDevices->itemData( mCboDevices->currentIndex() ).toString() );
  settings.setValue( QStringLiteral( "/gps/trackWidth" ), mSpinTrackWidth->value() );
  settings.setValue( QStringLiteral( "/gps/trackColor" ), mTrackBandColor );
  settings.setValue( QStringLiteral( "/gps/markerSize" ), mSliderMarkerSize->value() );
  settings.setValue( QStringLiteral( "/gps/showMarker" ), mGroupShowMarker->isChecked() );
  settings.setValue( QStringLiteral( "/gps/autoAddVertices" ), mCbxAutoAddVertices->isChecked() );
  settings.setValue( QStringLiteral( "/gps/autoCommit" ), mCbxAutoCommit->isChecked() );
  settings.setValue( QStringLiteral( "/gps/gpsdHost" ), mGpsdHost->text() );
  settings.setValue( QStringLiteral( "/gps/gpsdPort" ), mGpsdPort->text().toInt() );
  settings.setValue( QStringLiteral( "/gps/gpsdDevice" ), mGpsdDevice->text() );
  settings.setValue( QStringLiteral( "/gps/mapExtentMultiplier" ), mSpinMapExtentMultiplier->value() );

  // These words and the pan modes below are the ones the constructor compares with; change them in
  // both places or a stored choice falls back to the default.
  if ( mRadAutodetect->isChecked() )
    settings.setValue( QStringLiteral( "/gps/portMode" ), "scanPorts" );
  else if ( mRadInternal->isChecked() )
    settings.setValue( QStringLiteral( "/gps/portMode" ), "internalGPS" );
  else if ( mRadUserPath->isChecked() )
    settings.setValue( QStringLiteral( "/gps/portMode" ), "explicitPort" );
  else
    settings.setValue( QStringLiteral( "/gps/portMode" ), "gpsd" );

  if ( radRecenterMap->isChecked() )
    settings.setValue( QStringLiteral( "/gps/panMode" ), "recenterAlways" );
  else if ( radRecenterWhenNeeded->isChecked() )
    settings.setValue( QStringLiteral( "/gps/panMode" ), "recenterWhenNeeded" );
  else
    settings.setValue( QStringLiteral( "/gps/panMode" ), "none" );

  // the canvas items go while their canvas still stands (a canvas already gone took them along)
  if ( mCanvas )
    delete mTrackBand;
  mTrackBand = nullptr;
}

SkrGPSInformationWidget::FixIndicator SkrGPSInformationWidget::fixIndicatorFor( const SkrGPSInformation &info )
{
  // The order of the tests decides when the fields disagree. Any sign of a missing fix wins:
  // status 'A' with quality 0 is still NoFix.
  if ( info.status == QLatin1Char( 'V' ) || info.fixType == 1 || info.quality == 0 )
    return NoFix;
  // Tested before the status, because 'A' says only that there is a fix: 'A' with fix type 2 has
  // to end as Fix2D.
  if ( info.fixType == 2 )
    return Fix2D;
  // A receiver that gives no fix type but reports status 'A' or a positive quality counts as
  // Fix3D. NoData is left for reports in which none of the three fields says anything, such as fix
  // type 0 with quality -1 and no status.
  if ( info.status == QLatin1Char( 'A' ) || info.fixType == 3 || info.quality > 0 )
    return Fix3D;
  return NoData;
}

// --- connection ---------------------------------------------------------------------------

void SkrGPSInformationWidget::on_mConnectButton_toggled( bool flag )
{
  // Runs for clicks and for setChecked() calls alike, so code elsewhere closes the receiver by
  // unchecking the button.
  if ( flag )
    openReceiver();
  else
    closeReceiver();
}

// Clears the last session's values, builds a detector for the chosen kind of connection and starts
// it. It returns before there is a connection.
void SkrGPSInformationWidget::openReceiver()
{
  for ( QLineEdit *box : { mTxtLatitude, mTxtLongitude, mTxtAltitude, mTxtDateTime, mTxtSpeed, mTxtDirection, mTxtHdop,
                           mTxtVdop, mTxtPdop, mTxtFixMode, mTxtFixType, mTxtQuality, mTxtStatus, mTxtSatellitesUsed } )
    box->clear();
  // The coordinates are only a filler; mLastPositionValid is what tells whether a position is
  // known. The track is not cleared, so it can go on after a reconnect.
  mLastPosition = SkrPoint( 0, 0 );
  mLastPositionValid = false;

  SkrGPSDetector *detector = nullptr;
  if ( mRadUserPath->isChecked() )
  {
    const QString port = mCboDevices->itemData( mCboDevices->currentIndex() ).toString();
    if ( port.isEmpty() )
    {
      SkrShownText::information( this, tr( "/gps" ), tr( "No path to the GPS port is specified. Please enter a path then try again." ) );
      // Unchecking runs closeReceiver() before this returns. No detector has been stored yet, so
      // there is no search for it to call off.
      mConnectButton->setChecked( false );
      return;
    }
    detector = new SkrGPSDetector( port );
  }
  else if ( mRadGpsd->isChecked() )
  {
    // host, port and device go to the detector apart: an IPv6 host holds colons itself
    bool ok = false;
    // Text that is not a whole number, or is negative, clears ok. The range test then refuses 0
    // and values such as 70000, so the cast to 16 bits below cannot cut anything off.
    const uint port = mGpsdPort->text().trimmed().toUInt( &ok );
    if ( !ok || port == 0 || port > 65535 || mGpsdHost->text().trimmed().isEmpty() )
    {
      SkrShownText::information( this, tr( "/gps" ), tr( "The gpsd host or port is not valid. Please correct them then try again." ) );
      mConnectButton->setChecked( false );
      return;
    }
    detector = new SkrGPSDetector( mGpsdHost->text().trimmed(), static_cast<quint16>( port ), mGpsdDevice->text() );
  }
  else if ( mRadInternal->isChecked() )
  {
    detector = new SkrGPSDetector( QStringLiteral( "internalGPS" ) );
  }
  else
  {
    detector = new SkrGPSDetector( QString() );
  }

  mGPSPlainTextEdit->appendPlainText( tr( "Connecting..." ) );
  postStatus( tr( "Connecting to GPS device..." ) );

  // the detector deletes itself when it is done; unchecking the button before deletes it
  mDetector = detector;
  // The signals are connected and mDetector is set before advance() starts the search, because
  // both slots compare the sender with mDetector and would drop a result they cannot match.
  connect( detector, qOverload<SkrGPSConnection *>( &SkrGPSDetector::detected ), this, &SkrGPSInformationWidget::connected );
  connect( detector, &SkrGPSDetector::detectionFailed, this, &SkrGPSInformationWidget::timedout );
  detector->advance();
}

// Takes over the connection a detector found and starts listening, and logging if asked for. From
// here on the widget owns the connection: it is either deleted at once or kept until
// closeReceiver().
void SkrGPSInformationWidget::connected( SkrGPSConnection *connection )
{
  // the result of a search that was cancelled or superseded is not taken
  QObject *from = sender();
  // A call without a sender passes the detector test. The button is tested too, since the user may
  // have unchecked it meanwhile, and a receiver already in place is not replaced.
  if ( !connection || ( from && from != mDetector.data() ) || !mConnectButton->isChecked() || mReceiver )
  {
    delete connection;
    return;
  }
  // The search is over, so closeReceiver() must not find a detector to call off.
  mDetector = nullptr;

  mReceiver = connection;
  listenToReceiver();
  // With this widget as context, the lambda is disconnected when either the receiver or the widget
  // is destroyed.
  connect( mReceiver, &SkrGPSConnection::nmeaSentenceReceived, this, [this]( const QString & sentence )
  {
    // the debug page shows what came since the last update
    if ( mStackedWidget->currentIndex() == DebugPage )
      mGPSPlainTextEdit->appendPlainText( sentence );
  } );
  mGPSPlainTextEdit->appendPlainText( tr( "Connected!" ) );
  mConnectButton->setText( tr( "Dis&connect" ) );
  // Paired with the call in closeReceiver(), which has to take the connection out of the registry
  // before deleting it.
  SkrGPSConnectionRegistry::instance()->registerConnection( mReceiver );
  postStatus( tr( "Connected to GPS device." ) );

  // The log file is opened only here. Ticking the box or choosing a file during a connection takes
  // effect at the next one, provided no log is open yet; unticking it merely pauses an open log.
  if ( mLogFileGroupBox->isChecked() && !mTxtLogFile->text().isEmpty() )
  {
    if ( !mNmeaLogFile )
      mNmeaLogFile = new QFile( mTxtLogFile->text() );
    // Appending keeps what earlier connections logged. The file is not opened in text mode, so
    // "\r\n" is written unchanged on every platform.
    if ( mNmeaLogFile->open( QIODevice::Append ) )
    {
      mNmeaLogStream.setDevice( mNmeaLogFile );
      // each connection starts with a separator line
      mNmeaLogStream << "====" << "\r\n";
      mNmeaLogStream.flush();
      connect( mReceiver, &SkrGPSConnection::nmeaSentenceReceived, this, &SkrGPSInformationWidget::logNmeaSentence );
    }
    else
    {
      // The connection stays up without a log. The pointer has to be null, because the other
      // methods read it as "a log is open".
      delete mNmeaLogFile;
      mNmeaLogFile = nullptr;
      postStatus( tr( "Error opening log file." ) );
    }
  }
}

void SkrGPSInformationWidget::timedout()
{
  QObject *from = sender();
  if ( from && from != mDetector.data() )
    return;
  // Cleared before the button is unchecked: that runs closeReceiver(), which would otherwise
  // delete the detector while it is still emitting this signal.
  mDetector = nullptr;
  mConnectButton->setChecked( false );
  mReceiver = nullptr;
  mGPSPlainTextEdit->appendPlainText( tr( "Timed out!" ) );
  // Posted last, since closeReceiver() has just put its own "Disconnected" message in the status
  // bar and this one has to replace it.
  postStatus( tr( "Failed to connect to GPS device." ) );
}

// Tears down in two passes when the button is still checked: the first only unchecks it, and the
// toggled signal brings control back here for the real work. Without the early return everything
// below would run twice.
void SkrGPSInformationWidget::closeReceiver()
{
  if ( mConnectButton->isChecked() )
  {
    // unchecking the button runs this again (and unlocks the connection options)
    mConnectButton->setChecked( false );
    return;
  }

  // a search still under way is called off
  delete mDetector.data();
  mDetector = nullptr;

  // The stream is flushed and detached before the file goes, so it never refers to a deleted
  // device.
  if ( mNmeaLogFile )
  {
    if ( mReceiver )
      disconnect( mReceiver, &SkrGPSConnection::nmeaSentenceReceived, this, &SkrGPSInformationWidget::logNmeaSentence );
    mNmeaLogStream.flush();
    mNmeaLogStream.setDevice( nullptr );
    mNmeaLogFile->close();
    delete mNmeaLogFile;
    mNmeaLogFile = nullptr;
  }

  SkrGPSConnectionRegistry::instance()->unregisterConnection( mReceiver );
  delete mReceiver;
  mReceiver = nullptr;

  // canvas items go with their canvas: only one still standing has them to delete
  if ( mCanvas )
    delete mPositionMarker;
  mPositionMarker = nullptr;

  mGPSPlainTextEdit->appendPlainText( tr( "Disconnected..." ) );
  mConnectButton->setText( tr( "&Connect" ) );
  postStatus( tr( "Disconnected from GPS device." ) );
  // Resetting the state also ensures that the next connection's first fix differs from it and is
  // drawn.
  showFixIndicator( NoData );
}

// Called on connecting and again after every pause. The unique connection keeps repeated calls
// from stacking up, which would handle each update several times. Without a receiver it does
// nothing.
void SkrGPSInformationWidget::listenToReceiver()
{
  if ( mReceiver )
    connect( mReceiver, &SkrGPSConnection::stateChanged, this, &SkrGPSInformationWidget::displayGPSInformation, Qt::UniqueConnection );
}

// Stops only the state updates. Sentences still reach the debug page and the log, so a pause
// leaves no gap in the log file.
void SkrGPSInformationWidget::stopListeningToReceiver()
{
  if ( mReceiver )
    disconnect( mReceiver, &SkrGPSConnection::stateChanged, this, &SkrGPSInformationWidget::displayGPSInformation );
}

void SkrGPSInformationWidget::logNmeaSentence( const QString &nmeaString )
{
  // Tested for each sentence, so unticking the log box pauses the log and ticking it again resumes
  // the same file.
  if ( !mLogFileGroupBox->isChecked() || !mNmeaLogFile || !mNmeaLogFile->isOpen() )
    return;
  mNmeaLogStream << nmeaString << "\r\n";
  // each sentence reaches the file at once: a crash or a pulled cable loses nothing
  mNmeaLogStream.flush();
}

void SkrGPSInformationWidget::postStatus( const QString &text )
{
  if ( SkerryApp *app = SkerryApp::instance() )
    app->statusBar()->showMessage( text );
}

// Each entry shows the second text of a port's pair and carries the first as its data; the data is
// what openReceiver() uses and what is stored. If the stored port is not among the entries, the
// first one is selected.
void SkrGPSInformationWidget::fillDeviceList()
{
  mCboDevices->clear();
  const QList<QPair<QString, QString> > ports = SkrGPSDetector::availablePorts();
  // the first entry is the local gpsd daemon, which has a choice of its own
  for ( int i = 1; i < ports.size(); ++i )
    mCboDevices->addItem( ports.at( i ).second, ports.at( i ).first );

  const QString lastPort = QSettings().value( QStringLiteral( "/gps/lastPort" ), QString() ).toString();
  int index = 0;
  for ( int i = 0; i < mCboDevices->count(); ++i )
  {
    if ( mCboDevices->itemData( i ).toString() == lastPort )
    {
      index = i;
      break;
    }
  }
  if ( mCboDevices->count() > 0 )
    mCboDevices->setCurrentIndex( index );
}

void SkrGPSInformationWidget::on_mBtnRefreshDevices_clicked()
{
  fillDeviceList();
}

void SkrGPSInformationWidget::on_mBtnLogFile_clicked()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "/gps/lastLogFileDir" ), QStringLiteral( "." ) ).toString();
  QString fileName = QFileDialog::getSaveFileName( this, tr( "Save GPS log file as" ), lastDir,
                     tr( "NMEA files" ) + QStringLiteral( " (*.nmea)" ) );
  if ( fileName.isEmpty() )
    return;
  settings.setValue( QStringLiteral( "/gps/lastLogFileDir" ), QFileInfo( fileName ).absolutePath() );
  // "track" becomes "track.nmea" and "track.log" becomes "track.log.nmea": a different suffix is
  // kept, not replaced.
  if ( QFileInfo( fileName ).suffix() != QLatin1String( "nmea" ) )
    fileName += QLatin1String( ".nmea" );
  mTxtLogFile->setText( fileName );
  mTxtLogFile->setToolTip( SkrShownText::toolTip( fileName ) );
}

// --- pages --------------------------------------------------------------------------------

void SkrGPSInformationWidget::on_mBtnPosition_clicked()
{
  // The page is switched first because displayGPSInformation() fills only the page that is
  // current. The same holds for the signal and satellites buttons.
  mStackedWidget->setCurrentIndex( PositionPage );
  if ( mReceiver )
    displayGPSInformation( mReceiver->currentGPSInformation() );
}

void SkrGPSInformationWidget::on_mBtnSignal_clicked()
{
  mStackedWidget->setCurrentIndex( SignalPage );
  if ( mReceiver )
    displayGPSInformation( mReceiver->currentGPSInformation() );
}

void SkrGPSInformationWidget::on_mBtnSatellites_clicked()
{
  mStackedWidget->setCurrentIndex( SatellitesPage );
  if ( mReceiver )
    displayGPSInformation( mReceiver->currentGPSInformation() );
}

void SkrGPSInformationWidget::on_mBtnOptions_clicked()
{
  mStackedWidget->setCurrentIndex( OptionsPage );
}

void SkrGPSInformationWidget::on_mBtnDebug_clicked()
{
  // No refresh is needed here: this page is filled by sentences as they arrive, not from the
  // receiver's current information.
  mStackedWidget->setCurrentIndex( DebugPage );
}

// Records the state as well as drawing it; displayGPSInformation() compares with the record and
// redraws only on a change.
void SkrGPSInformationWidget::showFixIndicator( FixIndicator state )
{
  QPixmap pixmap( 4, 4 );
  switch ( state )
  {
    case NoFix:
      pixmap.fill( Qt::red );
      break;
    case Fix2D:
      pixmap.fill( Qt::yellow );
      break;
    case Fix3D:
      pixmap.fill( Qt::green );
      break;
    case NoData:
    default:
      pixmap.fill( Qt::darkGray );
      break;
  }
  mFixIndicatorState = state;
  mLblStatusIndicator->setPixmap( pixmap );
}

// The single path for receiver information, used by the receiver's signal and by the page buttons.
// It may therefore run repeatedly with the same data, and the steps it calls have to tolerate
// that.
void SkrGPSInformationWidget::displayGPSInformation( const SkrGPSInformation &info )
{
  const FixIndicator fix = fixIndicatorFor( info );
  if ( fix != mFixIndicatorState )
    showFixIndicator( fix );

  if ( mStackedWidget->currentIndex() == DebugPage )
    mGPSPlainTextEdit->clear();

  showSatellites( info );

  // A fix alone is not enough: a longitude of 181 is refused though the indicator shows a fix. NaN
  // is refused as well, since every comparison with it is false.
  const bool valid = ( fix == Fix2D || fix == Fix3D )
                     && info.longitude >= -180 && info.longitude <= 180
                     && info.latitude >= -90 && info.latitude <= 90;
  // Without a valid position the last one stands in, but followPosition() uses it only when valid
  // is true.
  const SkrPoint current = valid ? SkrPoint( info.longitude, info.latitude ) : mLastPosition;

  if ( mStackedWidget->currentIndex() == PositionPage )
    showPosition( info );

  followPosition( info, valid, current );
}

void SkrGPSInformationWidget::showSatellites( const SkrGPSInformation &info )
{
  const int page = mStackedWidget->currentIndex();
  // pages not shown keep what they have until they are shown (the page buttons refresh them)
  if ( !info.satInfoComplete || ( page != SignalPage && page != SatellitesPage ) )
    return;

  if ( page == SignalPage )
  {
    // One unit per satellite: with 8 in view the axis runs from 0 to 8 and the bars fill it.
    mSignalPlot->setAxisScale( QwtPlot::xBottom, 0, info.satellitesInView.size() );
    QVector<double> x;
    QVector<double> y;
    for ( int i = 0; i < info.satellitesInView.size(); ++i )
    {
      // Four points make each bar. The satellite at index 1 with signal 40 adds (1,0), (1,40),
      // (2,40) and (2,0), and the next bar starts at x = 2, so a single curve can draw them all.
      const double signal = info.satellitesInView.at( i ).signal;
      // a filled bar one unit wide
      x << i << i << i + 1 << i + 1;
      y << 0 << signal << signal << 0;
    }
    mSignalCurve->setSamples( x, y );
    mSignalPlot->replot();
  }
  else
  {
    mSkyPlot->clearMarkers();
    for ( const SkrSatelliteInfo &sat : info.satellitesInView )
    {
      // Entries without a positive id get no marker here, though the signal page still gives them
      // a bar.
      if ( sat.id <= 0 )
        continue;
      SkrGpsSkyPlot::Marker marker;
      marker.azimuth = sat.azimuth;
      marker.elevation = sat.elevation;
      marker.color = sat.signal >= STRONG_SIGNAL ? QColor( Qt::black ) : QColor( Qt::red );
      marker.label = QString::number( sat.id );
      mSkyPlot->addMarker( marker );
    }
    mSkyPlot->replot();
  }
}

// Writes the values as reported, whether or not they passed the validity test, so the page can
// show coordinates that the map does not follow.
void SkrGPSInformationWidget::showPosition( const SkrGPSInformation &info )
{
  // Eight decimals of a degree are about a millimetre on the ground.
  mTxtLatitude->setText( fixed( info.latitude, 8 ) );
  mTxtLongitude->setText( fixed( info.longitude, 8 ) );
  mTxtAltitude->setText( tr( "%1 m" ).arg( fixed( info.elevation, 1 ) ) );
  mTxtDateTime->setText( mTimeFormat.isEmpty() ? info.utcDateTime.toString() : info.utcDateTime.toString( mTimeFormat ) );
  mTxtSpeed->setText( tr( "%1 km/h" ).arg( fixed( info.speed, 1 ) ) );
  mTxtDirection->setText( fixed( info.direction, 1 ) + QChar( 0x00b0 ) );
  mTxtHdop->setText( fixed( info.hdop, 1 ) );
  mTxtVdop->setText( fixed( info.vdop, 1 ) );
  mTxtPdop->setText( fixed( info.pdop, 1 ) );
  mTxtHacc->setText( fixed( info.hacc, 1 ) + QStringLiteral( "m" ) );
  mTxtVacc->setText( fixed( info.vacc, 1 ) + QStringLiteral( "m" ) );

  if ( info.fixMode == QLatin1Char( 'A' ) )
    mTxtFixMode->setText( tr( "Automatic" ) );
  else if ( info.fixMode == QLatin1Char( 'M' ) )
    mTxtFixMode->setText( tr( "Manual" ) );
  else
    mTxtFixMode->clear();

  if ( info.fixType == 3 )
    mTxtFixType->setText( tr( "3D" ) );
  else if ( info.fixType == 2 )
    mTxtFixType->setText( tr( "2D" ) );
  else if ( info.fixType == 1 )
    mTxtFixType->setText( tr( "No fix" ) );
  else
    mTxtFixType->setText( QString::number( info.fixType ) );

  // Qualities above 2 have no wording here and appear as numbers; a negative quality leaves the
  // box empty.
  if ( info.quality == 2 )
    mTxtQuality->setText( tr( "Differential" ) );
  else if ( info.quality == 1 )
    mTxtQuality->setText( tr( "Non-differential" ) );
  else if ( info.quality == 0 )
    mTxtQuality->setText( tr( "No position" ) );
  else if ( info.quality > 2 )
    mTxtQuality->setText( QString::number( info.quality ) );
  else
    mTxtQuality->clear();

  if ( info.status == QLatin1Char( 'A' ) )
    mTxtStatus->setText( tr( "Valid" ) );
  else if ( info.status == QLatin1Char( 'V' ) )
    mTxtStatus->setText( tr( "Invalid" ) );
  else
    mTxtStatus->clear();

  mTxtSatellitesUsed->setText( QString::number( info.satellitesUsed ) );
}

// --- map ----------------------------------------------------------------------------------

void SkrGPSInformationWidget::followPosition( const SkrGPSInformation &info, bool valid, const SkrPoint &current )
{
  Q_UNUSED( info )
  // a position counts once the receiver has a fix; (0, 0) is a place like any other
  if ( valid && ( !mLastPositionValid || current != mLastPosition ) )
  {
    // Stored before anything else because addVertex() below takes its point from mLastPosition. A
    // repeated position skips this whole block, so the map does not recentre and the track does
    // not grow.
    mLastPosition = current;
    mLastPositionValid = true;

    if ( mCanvas && mCanvas->mapRenderer() && ( radRecenterMap->isChecked() || radRecenterWhenNeeded->isChecked() ) )
    {
      try
      {
        const SkrCoordinateTransform transform( mGeographicCrs, mCanvas->mapRenderer()->destinationCrs() );
        const SkrPoint p = transform.transform( current );
        SkrRectangle extent = mCanvas->extent();
        // This works on a local copy. At the default of 50 the factor is 0.5, so the position is
        // tested against a smaller rectangle and the map moves before the position reaches its
        // edge.
        extent.scale( mSpinMapExtentMultiplier->value() * 0.01 );
        if ( radRecenterMap->isChecked() || !extent.contains( p ) )
        {
          // Both corners are the same point, so the rectangle carries a position but no size.
          mCanvas->setExtent( SkrRectangle( p, p ) );
          mCanvas->refresh();
        }
      }
      catch ( SkrCsException & )
      {
        // a position the map cannot show: the map stays where it is
      }
    }

    // Outside the try block on purpose: a position the map cannot show still belongs in the track.
    if ( mCbxAutoAddVertices->isChecked() )
      addVertex();
  }

  // Runs even when the position has not changed, so a new marker size or a change of the box takes
  // effect at the next update.
  if ( mGroupShowMarker->isChecked() )
  {
    if ( valid && mCanvas )
    {
      if ( !mPositionMarker )
        mPositionMarker = new SkrGpsMarker( mCanvas );
      mPositionMarker->setMarkerSize( mSliderMarkerSize->value() );
      // The marker is given longitude and latitude, unlike the track band, which takes points
      // already in map coordinates. When the fix is lost it stays at its last place.
      mPositionMarker->setMarkerPosition( current );
    }
  }
  else if ( mPositionMarker )
  {
    if ( mCanvas )
      delete mPositionMarker;
    mPositionMarker = nullptr;
  }
}

// Replaces the band with an empty one in the current colour and width. mTrackPoints is left alone,
// so a caller starting a new track has to clear it too. Without a canvas the band stays null.
void SkrGPSInformationWidget::newTrackBand()
{
  if ( mCanvas )
    delete mTrackBand;
  mTrackBand = nullptr;
  if ( !mCanvas )
    return;
  mTrackBand = new SkrRubberBand( mCanvas, false );
  mTrackBand->setColor( mTrackBandColor );
  mTrackBand->setWidth( mSpinTrackWidth->value() );
  mTrackBand->show();
}

void SkrGPSInformationWidget::on_mBtnTrackColor_clicked()
{
  const QColor color = QColorDialog::getColor( mTrackBandColor, this );
  // Cancelling the dialog returns an invalid colour, which keeps the present one.
  if ( !color.isValid() )
    return;
  mTrackBandColor = color;
  if ( mTrackBand )
    mTrackBand->setColor( mTrackBandColor );
}

void SkrGPSInformationWidget::on_mSpinTrackWidth_valueChanged( int value )
{
  if ( mTrackBand )
    mTrackBand->setWidth( value );
}

void SkrGPSInformationWidget::on_mBtnAddVertex_clicked()
{
  addVertex();
}

// Appends the last position to the track and draws it. mTrackPoints, in longitude and latitude, is
// what features are built from; the band is only its picture on the map.
void SkrGPSInformationWidget::addVertex()
{
  SkrDebug( QStringLiteral( "Adding Vertex" ) );
  if ( !mLastPositionValid )
  {
    postStatus( tr( "No GPS position yet: no track point added." ) );
    return;
  }
  // a receiver standing still repeats its position: one vertex is enough
  if ( !mTrackPoints.isEmpty() && mTrackPoints.last() == mLastPosition )
    return;

  if ( !mTrackBand )
    newTrackBand();
  // Recorded before any drawing, so a missing canvas or a failed transformation costs the picture
  // but not the point.
  mTrackPoints << mLastPosition;

  if ( !mTrackBand )
    return;
  SkrPoint point = mLastPosition;
  if ( mCanvas && mCanvas->mapRenderer() )
  {
    try
    {
      const SkrCoordinateTransform transform( mGeographicCrs, mCanvas->mapRenderer()->destinationCrs() );
      point = transform.transform( mLastPosition );
    }
    catch ( SkrCsException & )
    {
      // kept in the track, but the map cannot show it
      return;
    }
  }
  mTrackBand->addPoint( point );
}

// Band and points are emptied together with updates paused, so no vertex can land in one and not
// the other.
void SkrGPSInformationWidget::on_mBtnResetFeature_clicked()
{
  stopListeningToReceiver();
  newTrackBand();
  mTrackPoints.clear();
  listenToReceiver();
}

// Sets the button's text and state from the given layer and follows that layer's editing signals.
// A null layer or one that is not a vector layer gives the neutral text and a disabled button.
void SkrGPSInformationWidget::updateCloseFeatureButton( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );

  // The signals are rewired only when the layer changes. These are plain connections, so
  // connecting the same layer again would make the slot run twice per signal.
  if ( vlayer != mWatchedLayer.data() )
  {
    if ( mWatchedLayer )
    {
      disconnect( mWatchedLayer.data(), &SkrVectorLayer::editingStarted, this, &SkrGPSInformationWidget::layerEditStateChanged );
      disconnect( mWatchedLayer.data(), &SkrVectorLayer::editingStopped, this, &SkrGPSInformationWidget::layerEditStateChanged );
    }
    if ( vlayer )
    {
      connect( vlayer, &SkrVectorLayer::editingStarted, this, &SkrGPSInformationWidget::layerEditStateChanged );
      connect( vlayer, &SkrVectorLayer::editingStopped, this, &SkrGPSInformationWidget::layerEditStateChanged );
    }
    mWatchedLayer = vlayer;
  }

  bool enable = false;
  QString text = tr( "&Add feature" );
  if ( vlayer )
  {
    const int type = vlayer->wkbType();
    const bool canAdd = vlayer->dataProvider() && ( vlayer->dataProvider()->capabilities() & SkrVectorDataProvider::AddFeatures );
    // Only the three single geometry types are accepted; other types disable the button even on an
    // editable layer.
    enable = canAdd && vlayer->isEditable() && ( type == Skerry::WKBPoint || type == Skerry::WKBLineString || type == Skerry::WKBPolygon );
    if ( type == Skerry::WKBPoint )
      text = tr( "&Add Point" );
    else if ( type == Skerry::WKBLineString )
      text = tr( "&Add Line" );
    else if ( type == Skerry::WKBPolygon )
      text = tr( "&Add Polygon" );
  }
  mBtnCloseFeature->setEnabled( enable );
  mBtnCloseFeature->setText( text );
}

void SkrGPSInformationWidget::layerEditStateChanged()
{
  // Passing the layer already watched skips the rewiring and only works out the button again.
  updateCloseFeatureButton( mWatchedLayer.data() );
}

void SkrGPSInformationWidget::commitIfWanted( SkrVectorLayer *layer )
{
  if ( !mCbxAutoCommit->isChecked() )
    return;
  if ( !layer->commitChanges() )
  {
    SkrShownText::information( this, tr( "Error" ), tr( "Could not commit changes to layer %1\n\nErrors: %2\n" )
                               .arg( layer->name(), layer->commitErrors().join( QStringLiteral( "\n  " ) ) ) );
  }
  // Committing ends the edit session. Opening a new one leaves the layer editable for the next
  // feature; this is done after a failed commit as well.
  layer->startEditing();
}

// Turns the last position (point layers) or the track (line and polygon layers) into a feature of
// the canvas's current layer. Every failure returns before the track is cleared, so the user can
// collect more points or choose another layer and try again.
void SkrGPSInformationWidget::on_mBtnCloseFeature_clicked()
{
  SkrVectorLayer *vlayer = mCanvas ? qobject_cast<SkrVectorLayer *>( mCanvas->currentLayer() ) : nullptr;
  if ( !vlayer || !vlayer->isEditable() )
    return;
  const int type = vlayer->wkbType();
  const int n = mTrackPoints.size();

  // Both counts are of distinct neighbours, since addVertex() drops a point equal to the one
  // before it. Three are enough for a polygon because the ring's closing point need not be in the
  // track.
  if ( type == Skerry::WKBLineString && n < 2 )
  {
    SkrShownText::information( nullptr, tr( "Not enough vertices" ), tr( "Cannot close a line feature until it has at least two vertices." ) );
    return;
  }
  if ( type == Skerry::WKBPolygon && n < 3 )
  {
    SkrShownText::information( nullptr, tr( "Not enough vertices" ), tr( "Cannot close a polygon feature until it has at least three vertices." ) );
    return;
  }

  // A point feature takes the last position only; a track being recorded is neither needed nor
  // changed.
  if ( type == Skerry::WKBPoint )
  {
    if ( !mLastPositionValid )
    {
      SkrShownText::information( nullptr, tr( "No position" ), tr( "Cannot add a point feature before the GPS receiver reports a position." ) );
      return;
    }
    SkrPoint point;
    try
    {
      // The target is the layer's system, which may differ from the map's, so the coordinates
      // already drawn on the canvas cannot be reused.
      point = SkrCoordinateTransform( mGeographicCrs, vlayer->crs() ).transform( mLastPosition );
    }
    catch ( SkrCsException & )
    {
      SkrShownText::critical( nullptr, tr( "Error" ), tr( "The position cannot be expressed in the coordinates of the layer." ) );
      return;
    }
    SkrFeature feature( 0, QStringLiteral( "WKBPoint" ) );
    feature.setGeometry( SkrGeometry::fromPoint( point ) );

    SkrFeatureAction action( tr( "Feature added" ), feature, vlayer, -1, -1, this );
    if ( action.addFeature() )
      commitIfWanted( vlayer );
  }
  else
  {
    // updates arriving while the form is open neither show nor extend the track
    stopListeningToReceiver();
    // Its destructor resumes the updates however this block is left, so the early returns below
    // need no call of their own.
    struct Relisten
    {
      SkrGPSInformationWidget *w;
      ~Relisten() { w->listenToReceiver(); }
    } relisten { this };

    if ( type != Skerry::WKBLineString && type != Skerry::WKBPolygon )
    {
      SkrShownText::critical( nullptr, tr( "Error" ), tr( "Cannot add feature. Unknown WKB type. Choose a different layer and try again." ) );
      return;
    }

    SkrPolyline points;
    // The whole track is transformed or none of it: one point that fails abandons the feature, and
    // a shortened geometry is never added.
    try
    {
      const SkrCoordinateTransform transform( mGeographicCrs, vlayer->crs() );
      for ( const SkrPoint &p : qAsConst( mTrackPoints ) )
        points << transform.transform( p );
    }
    catch ( SkrCsException & )
    {
      SkrShownText::critical( nullptr, tr( "Error" ), tr( "The track cannot be expressed in the coordinates of the layer." ) );
      return;
    }

    SkrFeature feature( 0, QStringLiteral( "WKBLineString" ) );
    // a ring the user closed by hand keeps its last point; an open one is closed
    feature.setGeometry( type == Skerry::WKBPolygon ? SkrGeometry::fromPolygon( SkrPolygon() << points ) : SkrGeometry::fromPolyline( points ) );

    // the track must make a sound geometry before it becomes a feature
    if ( !feature.geometry() || !feature.geometry()->isGeosValid() )
    {
      SkrShownText::critical( nullptr, tr( "Error" ), type == Skerry::WKBPolygon
                              ? tr( "The track does not make a valid polygon (it crosses itself or has too few distinct points)." )
                              : tr( "The track does not make a valid line." ) );
      return;
    }

    if ( type == Skerry::WKBPolygon )
    {
      // This works on the geometry the feature already holds, so it comes after the validity test
      // and before the feature is added. Results 2 and 3 are refused; any other value lets the
      // feature through.
      const int result = feature.geometry()->avoidIntersections( vlayer->crs() );
      if ( result == 2 )
      {
        SkrShownText::critical( nullptr, tr( "Error" ), tr( "The feature could not be added because removing the polygon intersections would change the geometry type" ) );
        return;
      }
      if ( result == 3 )
      {
        SkrShownText::critical( nullptr, tr( "Error" ), tr( "An error was reported during intersection removal" ) );
        return;
      }
    }

    SkrFeatureAction action( tr( "Feature added" ), feature, vlayer, -1, -1, this );
    // The track ends only once the feature has been added; otherwise band and points stay for
    // another attempt. The next addVertex() finds no band and creates one.
    if ( action.addFeature() )
    {
      commitIfWanted( vlayer );
      if ( mCanvas )
        delete mTrackBand;
      mTrackBand = nullptr;
      mTrackPoints.clear();
    }
  }

  if ( mCanvas )
    mCanvas->refresh();
  // The feature form or a message may have taken the focus; it returns to this window and to the
  // same button, ready for the next feature.
  activateWindow();
  mBtnCloseFeature->setFocus( Qt::OtherFocusReason );
}
