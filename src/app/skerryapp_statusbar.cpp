// The status bar: progress, coordinates or extents, scale, rendering switch and CRS status,
// and the map tips that follow the mouse.

#include "skerryapp.h"

#include "skrcoordinatereferencesystem.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmaptip.h"
#include "skrmessagelog.h"
#include "skrpoint.h"
#include "skrproject.h"
#include "skrdataprovider.h"
#include "skrrasterdataprovider.h"
#include "skrshowntext.h"
#include "skrvectordataprovider.h"
#include "skrrasterlayer.h"
#include "skrrectangle.h"
#include "skrscalecombobox.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace
{
  //! The minimum width of \a w follows its width upwards, so the box never shrinks.
  void growMinimumWidth( QWidget *w )
  {
    // For example, a box laid out 140 wide with a minimum of 10 gets the minimum 140. Shorter text
    // then no longer makes its neighbours in the status bar jump.
    if ( w->width() > w->minimumWidth() )
      w->setMinimumWidth( w->width() );
  }

  /**
   * Widens \a box (never narrows it) so that \a text shows whole in its edit field: its
   * minimum width, and its maximum width where that was narrower.
   */
  void fitComboText( QComboBox *box, const QString &text )
  {
    // The style needs to know about the frame and the edit field to add the right room for borders
    // and the drop-down arrow to the bare text size.
    QStyleOptionComboBox option;
    option.initFrom( box );
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    // The edit field can have a font of its own, and that is the one the text is drawn with.
    const QFontMetrics metrics( box->lineEdit() ? box->lineEdit()->font() : box->font() );
    // a character more for the edit field's own margins and cursor
    const QSize contents( metrics.horizontalAdvance( text + QLatin1Char( '0' ) ), metrics.height() );
    const int width = box->style()->sizeFromContents( QStyle::CT_ComboBox, &option, contents, box ).width();
    // The maximum is raised first so that the minimum does not end up above it: with a maximum of
    // 100 and a needed width of 130, both become 130.
    if ( width > box->maximumWidth() )
      box->setMaximumWidth( width );
    if ( width > box->minimumWidth() )
      box->setMinimumWidth( width );
  }

  // The label belongs to the bar from the start, but the caller still has to place it with
  // addPermanentWidget().
  QLabel *statusLabel( const QString &name, const QFont &font, QStatusBar *bar )
  {
    QLabel *label = new QLabel( QString(), bar );
    label->setObjectName( name );
    label->setFont( font );
    label->setMinimumWidth( 10 );
    label->setMaximumHeight( 20 );
    label->setMargin( 3 );
    label->setAlignment( Qt::AlignCenter );
    label->setFrameStyle( QFrame::NoFrame );
    return label;
  }
}

// Widgets appear in the order in which they are added here. The map canvas must already exist,
// because the render box is connected to it, and this must run before connectStatusBarSignals()
// and connectSettingsActions(), which rely on these widgets.
void SkerryApp::buildStatusBar()
{
  QStatusBar *bar = statusBar();

  mProgressBar = new QProgressBar( bar );
  mProgressBar->setObjectName( QStringLiteral( "mProgressBar" ) );
  mProgressBar->setMaximumWidth( 100 );
  mProgressBar->hide();
  mProgressBar->setWhatsThis( tr( "Progress bar that displays the status of rendering layers and other time-intensive operations" ) );
  // This is the only widget with a stretch factor, so spare room goes to the progress bar first,
  // up to its maximum of 100.
  bar->addPermanentWidget( mProgressBar, 1 );

  const QFont font( QStringLiteral( "Arial" ), 9 );
  bar->setFont( font );

  mToggleExtentsViewButton = new QToolButton( bar );
  mToggleExtentsViewButton->setObjectName( QStringLiteral( "mToggleExtentsViewButton" ) );
  mToggleExtentsViewButton->setMaximumWidth( 20 );
  mToggleExtentsViewButton->setMaximumHeight( 20 );
  mToggleExtentsViewButton->setIcon( themeIcon( QStringLiteral( "tracking.png" ) ) );
  mToggleExtentsViewButton->setToolTip( tr( "Toggle extents and mouse position display" ) );
  mToggleExtentsViewButton->setCheckable( true );
  mToggleExtentsViewButton->setChecked( false );
  // Nothing may toggle the button before mCoordsLabel and mCoordsEdit are made further down, since
  // the slot uses both.
  connect( mToggleExtentsViewButton, &QToolButton::toggled, this, &SkerryApp::extentsViewToggled );
  bar->addPermanentWidget( mToggleExtentsViewButton, 0 );

  mCoordsLabel = statusLabel( QStringLiteral( "mCoordsLabel" ), font, bar );
  mCoordsLabel->setText( tr( "Coordinate:" ) );
  mCoordsLabel->setToolTip( tr( "Current map coordinate" ) );
  bar->addPermanentWidget( mCoordsLabel, 0 );

  mCoordsEdit = new QLineEdit( QString(), bar );
  mCoordsEdit->setObjectName( QStringLiteral( "mCoordsEdit" ) );
  mCoordsEdit->setFont( font );
  mCoordsEdit->setMinimumWidth( 10 );
  // This also bounds growMinimumWidth(): the field cannot become wider than 300, so neither can
  // its minimum.
  mCoordsEdit->setMaximumWidth( 300 );
  mCoordsEdit->setMaximumHeight( 20 );
  mCoordsEdit->setContentsMargins( 0, 0, 0, 0 );
  mCoordsEdit->setAlignment( Qt::AlignCenter );
  // Accepts two signed decimal numbers around a comma, such as 12.5, -3, but no exponents and no
  // number that starts with its decimal point. Text that does not match produces no
  // editingFinished, so userCenter() is not called for it.
  mCoordsEdit->setValidator( new QRegExpValidator( QRegExp( QStringLiteral( "[+-]?\\d+\\.?\\d*\\s*,\\s*[+-]?\\d+\\.?\\d*" ) ), mCoordsEdit ) );
  mCoordsEdit->setWhatsThis( tr( "Shows the map coordinates at the current cursor position. The display is continuously updated as the mouse is moved. It also allows editing to set the canvas center to a given position." ) );
  mCoordsEdit->setToolTip( tr( "Current map coordinate (formatted as x,y)" ) );
  // The signal also comes when the field loses focus, not just on Enter, so userCenter() can run
  // without an explicit confirmation.
  connect( mCoordsEdit, &QLineEdit::editingFinished, this, &SkerryApp::userCenter );
  bar->addPermanentWidget( mCoordsEdit, 0 );

  mScaleLabel = statusLabel( QStringLiteral( "mScaleLable" ), font, bar );
  mScaleLabel->setText( tr( "Scale " ) );
  mScaleLabel->setToolTip( tr( "Current map scale" ) );
  bar->addPermanentWidget( mScaleLabel, 0 );

  mScaleEdit = new SkrScaleComboBox( bar );
  mScaleEdit->setObjectName( QStringLiteral( "mScaleEdit" ) );
  mScaleEdit->setEditable( true );
  mScaleEdit->setFont( font );
  mScaleEdit->lineEdit()->setFont( font );
  mScaleEdit->setMinimumWidth( 10 );
  mScaleEdit->setMaximumWidth( 100 );
  mScaleEdit->setMaximumHeight( 20 );
  mScaleEdit->setContentsMargins( 0, 0, 0, 0 );
  // Two forms pass, a ratio such as 1:5000 and a plain number such as 5000, and userScale() has a
  // branch for each. The text for an invalid scale matches neither.
  mScaleEdit->setValidator( new QRegExpValidator( QRegExp( QStringLiteral( "\\d+\\.?\\d*:\\d+\\.?\\d*|\\d+\\.?\\d*" ) ), mScaleEdit ) );
  mScaleEdit->setWhatsThis( tr( "Displays the current map scale" ) );
  mScaleEdit->setToolTip( tr( "Current map scale (formatted as x:y)" ) );
  // wide enough from the start for the scales of the whole world on a screen; a larger
  // scale widens it when it is shown
  fitComboText( mScaleEdit, QStringLiteral( "1:100000000" ) );
  // Picking from the list and typing arrive through different signals. Both end in userScale(),
  // which ignores a text that showScale() has already recorded.
  connect( mScaleEdit, qOverload<int>( &QComboBox::currentIndexChanged ), this, &SkerryApp::userScale );
  connect( mScaleEdit->lineEdit(), &QLineEdit::editingFinished, this, &SkerryApp::userScale );
  bar->addPermanentWidget( mScaleEdit, 0 );

  mStopRenderButton = new QToolButton( bar );
  mStopRenderButton->setObjectName( QStringLiteral( "mStopRenderButton" ) );
  mStopRenderButton->setMaximumWidth( 20 );
  mStopRenderButton->setMaximumHeight( 20 );
  mStopRenderButton->setIcon( themeIcon( QStringLiteral( "mIconStopRendering.png" ) ) );
  mStopRenderButton->setToolTip( tr( "Stop map rendering" ) );
  connect( mStopRenderButton, &QToolButton::clicked, this, &SkerryApp::stopRendering );
  bar->addPermanentWidget( mStopRenderButton, 0 );

  mRenderSuppressionCBox = new QCheckBox( tr( "Render" ), bar );
  mRenderSuppressionCBox->setObjectName( QStringLiteral( "mRenderSuppressionCBox" ) );
  mRenderSuppressionCBox->setFont( font );
  mRenderSuppressionCBox->setChecked( true );
  mRenderSuppressionCBox->setWhatsThis( tr( "When checked, the map layers are rendered in response to map navigation commands and other events. When not checked, no rendering is done. This allows you to add a large number of layers and symbolize them before rendering." ) );
  mRenderSuppressionCBox->setToolTip( tr( "Toggle map rendering" ) );
  // Connected after the box is checked, so the starting state is not sent to the canvas; it is
  // expected to be rendering already.
  connect( mRenderSuppressionCBox, &QCheckBox::toggled, mMapCanvas, &SkrMapCanvas::setRenderFlag );
  bar->addPermanentWidget( mRenderSuppressionCBox, 0 );

  mOnTheFlyProjectionStatusLabel = statusLabel( QStringLiteral( "mOnTheFlyProjectionStatusLabel" ), font, bar );
  bar->addPermanentWidget( mOnTheFlyProjectionStatusLabel, 0 );

  mOnTheFlyProjectionStatusButton = new QToolButton( bar );
  mOnTheFlyProjectionStatusButton->setObjectName( QStringLiteral( "mOntheFlyProjectionStatusButton" ) );
  mOnTheFlyProjectionStatusButton->setMaximumWidth( 20 );
  mOnTheFlyProjectionStatusButton->setMaximumHeight( mScaleLabel->height() );
  mOnTheFlyProjectionStatusButton->setIcon( themeIcon( QStringLiteral( "mIconProjectionEnabled.png" ) ) );
  mOnTheFlyProjectionStatusButton->setWhatsThis( tr( "This icon shows whether on the fly coordinate reference system transformation is enabled or not. Click the icon to bring up the project properties dialog to alter this behaviour." ) );
  mOnTheFlyProjectionStatusButton->setToolTip( tr( "CRS status - Click to open coordinate reference system dialog" ) );
  // The button opens the projection page of the project properties; without that dialog
  // in the build it only shows the state.
  mOnTheFlyProjectionStatusButton->setEnabled( false );
  bar->addPermanentWidget( mOnTheFlyProjectionStatusButton, 0 );

  bar->showMessage( tr( "Ready" ) );
}

// Call this after buildStatusBar(): the slots connected here write to its widgets without testing
// for null.
void SkerryApp::connectStatusBarSignals()
{
  connect( mMapCanvas, &SkrMapCanvas::xyCoordinates, this, &SkerryApp::showMouseCoordinate );
  connect( mMapCanvas, &SkrMapCanvas::extentsChanged, this, &SkerryApp::showExtents );
  connect( mMapCanvas, &SkrMapCanvas::scaleChanged, this, &SkerryApp::showScale );
  // Automatic precision depends on the map units per pixel, so it has to be worked out again at
  // each new scale.
  connect( mMapCanvas, &SkrMapCanvas::scaleChanged, this, &SkerryApp::updateMouseCoordinatePrecision );
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  // Rendering, project loading and raster layers all report to the same progress bar, and the
  // latest report is the one shown.
  connect( renderer, &SkrMapRenderer::drawingProgress, this, qOverload<int, int>( &SkerryApp::showProgress ) );
  connect( renderer, &SkrMapRenderer::destinationSrsChanged, this, &SkerryApp::destinationSrsChanged );
  // The renderer uses one name for the question without arguments and for the signal with a bool;
  // the overload picks the signal.
  connect( renderer, qOverload<bool>( &SkrMapRenderer::hasCrsTransformEnabled ), this, qOverload<bool>( &SkerryApp::hasCrsTransformEnabled ) );
  connect( SkrProject::instance(), &SkrProject::layerLoaded, this, qOverload<int, int>( &SkerryApp::showProgress ) );
  connect( SkrMapLayerRegistry::instance(), &SkrMapLayerRegistry::layersAdded, this, &SkerryApp::layersWereAdded );
  connect( mActionMapTips, &QAction::triggered, this, &SkerryApp::toggleMapTips );
  mActionMapTips->setEnabled( true );
}

// Serves two displays at once. The map tip part comes first and runs even in extents mode, where
// the coordinate text is left alone.
void SkerryApp::showMouseCoordinate( const SkrPoint &p )
{
  if ( mMapTipsVisible )
  {
    // Kept for showMapTip(), which runs later from the timer and gets no position of its own.
    mLastMapPosition = QPointF( p.x(), p.y() );
    if ( mMapCanvas->underMouse() )
    {
      if ( mpMaptip )
        mpMaptip->clear( mMapCanvas );
      // Starting a running timer begins its wait again, so the tip appears only after the mouse
      // has rested, not while it moves.
      if ( mpMapTipsTimer )
        mpMapTipsTimer->start();
    }
  }

  // While the button is checked the field belongs to showExtents(); writing here would replace the
  // extents at the next mouse move.
  if ( mToggleExtentsViewButton->isChecked() )
    return;

  if ( mMapCanvas->mapUnits() == Skerry::DegreesMinutesSeconds )
    mCoordsEdit->setText( p.toDegreesMinutesSeconds( mMousePrecisionDecimalPlaces ) );
  else
    mCoordsEdit->setText( p.toString( mMousePrecisionDecimalPlaces ) );
  growMinimumWidth( mCoordsEdit );
}

void SkerryApp::showExtents()
{
  // The canvas signal arrives in both modes, so the button decides here. extentsViewToggled() also
  // calls this directly, to fill the field without waiting for the next change of extent.
  if ( !mToggleExtentsViewButton->isChecked() )
    return;
  mCoordsLabel->setText( tr( "Extents:" ) );
  mCoordsEdit->setText( mMapCanvas->extent().toString( true ) );
  growMinimumWidth( mCoordsEdit );
}

void SkerryApp::extentsViewToggled( bool on )
{
  if ( on )
  {
    mToggleExtentsViewButton->setIcon( themeIcon( QStringLiteral( "extents.png" ) ) );
    mCoordsEdit->setToolTip( tr( "Map coordinates for the current view extents" ) );
    // Extents are not the x,y pair that userCenter() expects, so the field cannot be edited in
    // this mode.
    mCoordsEdit->setReadOnly( true );
    showExtents();
  }
  else
  {
    mToggleExtentsViewButton->setIcon( themeIcon( QStringLiteral( "tracking.png" ) ) );
    mCoordsEdit->setToolTip( tr( "Map coordinates at mouse cursor position" ) );
    mCoordsEdit->setReadOnly( false );
    // Only the label changes back at once. The field keeps the extents until the next mouse
    // position arrives.
    mCoordsLabel->setText( tr( "Coordinate:" ) );
  }
}

void SkerryApp::showScale( double scale )
{
  QString text;
  if ( scale >= 1.0 )
    text = QStringLiteral( "1:" ) + QString::number( scale, 'f', 0 );
  else if ( scale > 0.0 )
    text = QString::number( 1.0 / scale, 'f', 0 ) + QStringLiteral( ":1" );
  else
    text = tr( "Invalid scale" );

  mScaleEdit->lineEdit()->setText( text );
  // Recorded from the box after the text is set, so that userScale() can tell a text put there by
  // the program from one the user entered.
  mPreviousScaleText = mScaleEdit->currentText();
  growMinimumWidth( mScaleEdit );
  fitComboText( mScaleEdit, text );
}

void SkerryApp::updateMouseCoordinatePrecision()
{
  const SkrProject *project = SkrProject::instance();
  int decimals = 0;
  if ( project->readBoolEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/Automatic" ), false ) )
  {
    // One pixel should make a visible difference: 0.5 units per pixel gives 1 decimal and 0.02
    // gives 2. Zero and non-finite values are caught first, as their logarithm could not be
    // converted to an int.
    const double m = mMapCanvas->mapUnitsPerPixel();
    decimals = m == 0.0 || !std::isfinite( m ) ? 0 : static_cast<int>( std::ceil( -std::log10( m ) ) );
  }
  else
  {
    decimals = project->readNumEntry( QStringLiteral( "PositionPrecision" ), QStringLiteral( "/DecimalPlaces" ), 0 );
  }
  // Coarse maps give negative counts, for example -1 at 25 units per pixel, and these become 0. A
  // negative number stored in the project is caught as well.
  mMousePrecisionDecimalPlaces = qMax( 0, decimals );
}

void SkerryApp::userScale()
{
  const QString text = mScaleEdit->currentText();
  // Leaving the field without a change, or a second signal for a scale already shown, must not
  // zoom again to the rounded value on display.
  if ( text == mPreviousScaleText )
    return;

  const QStringList parts = text.split( QLatin1Char( ':' ) );
  if ( parts.size() == 2 )
  {
    bool okA = false;
    bool okB = false;
    const double a = parts.at( 0 ).toDouble( &okA );
    const double b = parts.at( 1 ).toDouble( &okB );
    // A ratio a:b becomes b / a, the reverse of showScale(): 1:5000 zooms to 5000 and 2:1 to 0.5.
    // A zero on the left is ignored, which avoids dividing by it.
    if ( okA && okB && a > 0 )
      mMapCanvas->zoomScale( b / a );
  }
  else
  {
    bool ok = false;
    const double scale = parts.at( 0 ).toDouble( &ok );
    if ( ok )
      mMapCanvas->zoomScale( scale );
  }
}

void SkerryApp::userCenter()
{
  const QStringList parts = mCoordsEdit->text().split( QLatin1Char( ',' ) );
  if ( parts.size() != 2 )
    return;

  bool okX = false;
  bool okY = false;
  const double x = parts.at( 0 ).toDouble( &okX );
  const double y = parts.at( 1 ).toDouble( &okY );
  if ( !okX || !okY )
    return;

  const SkrRectangle r = mMapCanvas->extent();
  const double w = r.width();
  const double h = r.height();
  // The current width and height are kept and only the centre moves. With an extent of 200 by 100,
  // the input 10,20 gives -90,-30 to 110,70.
  mMapCanvas->setExtent( SkrRectangle( x - w / 2.0, y - h / 2.0, x + w / 2.0, y + h / 2.0 ) );
  mMapCanvas->refresh();
}

// Equal numbers mean the work is finished, and that includes 0 of 0. A sender must therefore
// finish with such a report, or the bar stays visible.
void SkerryApp::showProgress( int progress, int total )
{
  if ( progress == total )
  {
    mProgressBar->reset();
    mProgressBar->hide();
    return;
  }
  if ( !mProgressBar->isVisible() )
    mProgressBar->show();
  // The maximum has to come before the value, because the bar ignores a value outside its current
  // range.
  mProgressBar->setMaximum( total );
  mProgressBar->setValue( progress );
}

void SkerryApp::showStatusMessage( const QString &text )
{
  statusBar()->showMessage( text );
}

// Both renderer slots below end here, so the label, its tooltip and the button's icon are brought
// up to date together.
void SkerryApp::updateCrsStatus()
{
  const SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  const SkrCoordinateReferenceSystem &crs = renderer->destinationCrs();
  SkrShownText::setText( mOnTheFlyProjectionStatusLabel, crs.authid() );
  if ( renderer->hasCrsTransformEnabled() )
  {
    mOnTheFlyProjectionStatusLabel->setEnabled( true );
    mOnTheFlyProjectionStatusLabel->setToolTip( SkrShownText::toolTip( tr( "Current CRS: %1 (OTFR enabled)" ).arg( crs.description() ) ) );
    mOnTheFlyProjectionStatusButton->setIcon( themeIcon( QStringLiteral( "mIconProjectionEnabled.png" ) ) );
  }
  else
  {
    // Greys the label to show that reprojection is off. The button keeps its own enabled state,
    // which says whether the dialog can be opened, and changes just its icon.
    mOnTheFlyProjectionStatusLabel->setEnabled( false );
    mOnTheFlyProjectionStatusLabel->setToolTip( SkrShownText::toolTip( tr( "Current CRS: %1 (OTFR disabled)" ).arg( crs.description() ) ) );
    mOnTheFlyProjectionStatusButton->setIcon( themeIcon( QStringLiteral( "mIconProjectionDisabled.png" ) ) );
  }
}

void SkerryApp::destinationSrsChanged()
{
  // The project entry follows the renderer from here, whichever command changed the CRS.
  SkrProject::instance()->writeEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectCRSID" ),
                                      static_cast<int>( mMapCanvas->mapRenderer()->destinationCrs().srsid() ) );
  updateCrsStatus();
}

void SkerryApp::hasCrsTransformEnabled( bool on )
{
  SkrProject::instance()->writeEntry( QStringLiteral( "SpatialRefSys" ), QStringLiteral( "/ProjectionsEnabled" ), on ? 1 : 0 );
  updateCrsStatus();
  // the layers said to be drawn at their own coordinates are drawn in place now
  if ( on && !mCrsMismatchNotice.isEmpty() )
  {
    // A later message from another command is left standing; only the notice itself is removed.
    if ( statusBar()->currentMessage() == mCrsMismatchNotice )
      statusBar()->clearMessage();
    // This also cancels a notice still waiting on the timer in noteCrsMismatch(), because its text
    // no longer matches.
    mCrsMismatchNotice.clear();
  }
}

void SkerryApp::layersWereAdded( const QList<SkrMapLayer *> &layers )
{
  for ( SkrMapLayer *layer : layers )
  {
    // Stays null for layers that are neither vector nor raster, and these get no connections.
    SkrDataProvider *provider = nullptr;
    if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
    {
      provider = vlayer->dataProvider();
    }
    else if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
    {
      provider = rlayer->dataProvider();
      connect( rlayer, &SkrMapLayer::drawingProgress, this, qOverload<int, int>( &SkerryApp::showProgress ) );
      connect( rlayer, &SkrMapLayer::statusChanged, this, &SkerryApp::showStatusMessage );
    }
    if ( provider )
    {
      // The layer is the context object, so the connection ends with it and the lambda cannot use
      // a deleted layer. It is connected before the refresh because slots run in connection order:
      // the cached image has to go before the canvas redraws.
      connect( provider, &SkrDataProvider::dataChanged, layer, [layer] { layer->setCacheImage( nullptr ); } );
      connect( provider, &SkrDataProvider::dataChanged, mMapCanvas, &SkrMapCanvas::refresh );
    }
  }
  // Called once for the whole batch, because which layer sets the map's CRS depends on all of them
  // together.
  noteCrsMismatch( layers );
}

// Warns about added layers whose CRS differs from the map's while reprojection is off. It changes
// no layer or renderer setting; it writes to the message log and the status bar.
void SkerryApp::noteCrsMismatch( const QList<SkrMapLayer *> &layers )
{
  // a project brings its own CRS and setting; an unattended run reprojects by itself
  if ( mBatchMode || !mMapCanvas || mReadingProject )
    return;
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  if ( !renderer || renderer->hasCrsTransformEnabled() )
    return;

  // the map's CRS: its own, or the one the first of these layers gives it
  bool placedBefore = false;
  const QList<SkrMapLayer *> registered = SkrMapLayerRegistry::instance()->mapLayers().values();
  // The registry already holds the new layers, so they are left out when looking for one that had
  // a place on the map before.
  for ( SkrMapLayer *layer : registered )
    placedBefore = placedBefore || ( !layers.contains( layer ) && SkrMapRenderer::hasPlaceOnMap( layer ) );
  QList<SkrMapLayer *> placed;
  for ( SkrMapLayer *layer : layers )
  {
    if ( SkrMapRenderer::hasPlaceOnMap( layer ) )
      placed << layer;
  }
  SkrCoordinateReferenceSystem mapCrs = renderer->destinationCrs();
  // On a map with nothing placed yet, the first new layer sets the CRS and leaves the list, so it
  // is not compared with itself. Adding A in EPSG:4326 and B in EPSG:3857 then reports just B.
  if ( !placedBefore && !placed.isEmpty() )
    mapCrs = placed.takeFirst()->crs();
  if ( !mapCrs.isValid() )
    return;

  const auto crsName = []( const SkrCoordinateReferenceSystem & crs )
  {
    // A CRS without an authority code is named by its description, so the notice does not show
    // empty brackets.
    return crs.authid().isEmpty() ? crs.description() : crs.authid();
  };
  QStringList elsewhere;
  for ( SkrMapLayer *layer : qAsConst( placed ) )
  {
    // A layer without a valid CRS is passed over, since nothing can be said about where it
    // belongs.
    if ( layer->crs().isValid() && !( layer->crs() == mapCrs ) )
      elsewhere << tr( "%1 (%2)" ).arg( layer->name(), crsName( layer->crs() ) );
  }
  if ( elsewhere.isEmpty() )
    return;
  // the layers first: the status bar cuts what does not fit, the message log keeps it whole
  const QString text = tr( "%1: not in the map's CRS (%2), drawn at their own coordinates while on-the-fly reprojection is off. "
                           "Turn reprojection on in the project properties to draw them in place." )
                       .arg( elsewhere.join( QStringLiteral( ", " ) ), crsName( mapCrs ) );
  SkrMessageLog::logMessage( text, tr( "Layers" ), SkrMessageLog::WARNING );
  // shown after the messages of the command that adds the layers, unless reprojection was
  // turned on meanwhile
  mCrsMismatchNotice = text;
  // A wait of 0 runs the lambda once control is back in the event loop. The text comparison also
  // drops this notice if a newer batch has replaced it, and the context object prevents a call
  // after the window is gone.
  QTimer::singleShot( 0, this, [this, text]
  {
    if ( mCrsMismatchNotice == text )
      statusBar()->showMessage( text );
  } );
}

void SkerryApp::toggleMapTips()
{
  mMapTipsVisible = !mMapTipsVisible;
  // the timer is made after the status bar: it is wired on first use
  if ( mpMapTipsTimer )
    connect( mpMapTipsTimer, &QTimer::timeout, this, &SkerryApp::showMapTip, Qt::UniqueConnection );
  if ( !mMapTipsVisible && mpMapTipsTimer )
    mpMapTipsTimer->stop();
}

void SkerryApp::showMapTip()
{
  // Stopping here makes each wait count once; the next mouse move starts it again.
  if ( mpMapTipsTimer )
    mpMapTipsTimer->stop();
  // The mouse may have left the canvas during the wait.
  if ( !mMapCanvas->underMouse() )
    return;

  SkrMapLayer *layer = mMapCanvas->currentLayer();
  if ( !layer )
  {
    statusBar()->showMessage( tr( "Maptips require an active layer" ) );
    return;
  }
  // Other layer types end without a message, since having one current is not a mistake. The
  // visible flag is tested again in case tips were switched off before this ran.
  if ( !qobject_cast<SkrVectorLayer *>( layer ) || !mMapTipsVisible || !mpMaptip )
    return;

  SkrPoint mapPosition( mLastMapPosition );
  QPoint pixelPosition = mMapCanvas->mouseLastXY();
  mpMaptip->showMapTip( layer, mapPosition, pixelPosition, mMapCanvas );
}

void SkerryApp::markDirty()
{
  SkrProject::instance()->dirty( true );
}
