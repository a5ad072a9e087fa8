// Settings commands of the main window: options, project properties, interface
// customization, keyboard shortcuts and the user CRS editor.

#include "skerryapp.h"

#include "skrconfigureshortcutsdialog.h"
#include "skrcustomization.h"
#include "skrcustomprojectiondialog.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skroptions.h"
#include "skrproject.h"
#include "skrprojectproperties.h"
#include "skrshortcutsmanager.h"

#include <QApplication>
#include <QSettings>
#include <QToolButton>

// Connects the settings actions and runs the dialogs behind them, then carries the changes into
// the map canvas. The actions and the status bar must exist before connectSettingsActions() runs,
// since it also enables the CRS button that buildStatusBar() leaves disabled. Apart from the theme
// name, results are not taken from the dialogs: options() reads QSettings again, and
// projectProperties() reads the project and the renderer. Options, project properties and the CRS
// editor do not open while the canvas is drawing.
void SkerryApp::connectSettingsActions()
{
  connect( mActionOptions, &QAction::triggered, this, &SkerryApp::options );
  connect( mActionProjectProperties, &QAction::triggered, this, &SkerryApp::projectProperties );
  connect( mActionCustomization, &QAction::triggered, this, &SkerryApp::customize );
  connect( mActionConfigureShortcuts, &QAction::triggered, this, &SkerryApp::configureShortcuts );
  connect( mActionCustomProjection, &QAction::triggered, this, &SkerryApp::customProjection );
  for ( QAction *action : { mActionOptions, mActionProjectProperties, mActionCustomization, mActionConfigureShortcuts, mActionCustomProjection } )
    action->setEnabled( true );

  // the status bar's CRS button opens the projection page of the project properties
  connect( mOnTheFlyProjectionStatusButton, &QToolButton::clicked, this, &SkerryApp::projectPropertiesProjections );
  mOnTheFlyProjectionStatusButton->setEnabled( true );
}

void SkerryApp::options()
{
  if ( mMapCanvas && mMapCanvas->isDrawing() )
    return;

  SkrOptions *optionsDialog = new SkrOptions( this );
  // A cancelled dialog applies nothing. The canvas values below come from QSettings, so the dialog
  // must have stored them by the time exec() returns.
  if ( optionsDialog->exec() )
  {
    applyTheme( optionsDialog->selectedThemeName().isEmpty()
                ? QSettings().value( QStringLiteral( "/Themes" ), "default" ).toString()
                : optionsDialog->selectedThemeName() );

    QSettings settings;
    mMapCanvas->enableAntiAliasing( settings.value( QStringLiteral( "/skerry/enable_anti_aliasing" ), true ).toBool() );
    mMapCanvas->useImageToRender( settings.value( QStringLiteral( "/skerry/use_qimage_to_render" ), true ).toBool() );
    const int action = settings.value( QStringLiteral( "/skerry/wheel_action" ), 2 ).toInt();
    const double zoomFactor = settings.value( QStringLiteral( "/skerry/zoom_factor" ), 2 ).toDouble();
    // The stored number is clamped before the cast, so 7 becomes 3 and -1 becomes 0 instead of a
    // value outside the range.
    mMapCanvas->setWheelAction( static_cast<SkrMapCanvas::WheelAction>( qBound( 0, action, 3 ) ), zoomFactor );
    mMapCanvas->refresh();
    // the GDAL drivers may have changed: the filter is built again when next needed
    mRasterFileFilter.clear();
  }
  delete optionsDialog;
}

void SkerryApp::projectPropertiesProjections()
{
  // The request travels in a flag because projectProperties() takes no argument and also serves
  // the menu action.
  mShowProjectionTab = true;
  projectProperties();
}

void SkerryApp::projectProperties()
{
  const bool showProjectionTab = mShowProjectionTab;
  // Cleared before the drawing check, so a refused request does not open the projection page at
  // some later, ordinary call.
  mShowProjectionTab = false;
  if ( mMapCanvas->isDrawing() )
    return;

  QApplication::setOverrideCursor( Qt::WaitCursor );
  SkrProjectProperties *dialog = new SkrProjectProperties( mMapCanvas, this );
  if ( showProjectionTab )
    dialog->showProjectionsTab();
  QCoreApplication::processEvents();
  connect( dialog, &SkrProjectProperties::displayPrecisionChanged, this, &SkerryApp::updateMouseCoordinatePrecision );
  connect( dialog, &SkrProjectProperties::refresh, mMapCanvas, &SkrMapCanvas::refresh );
  QApplication::restoreOverrideCursor();

  const SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  // Taken before the dialog runs, because the renderer it changes is the same object that is
  // compared afterwards.
  const bool wasProjected = renderer->hasCrsTransformEnabled();
  const long oldCrsId = renderer->destinationCrs().srsid();

  dialog->exec();

  const bool projected = renderer->hasCrsTransformEnabled();
  // A different CRS matters only while reprojection is on. Switching reprojection itself on or off
  // counts in both directions.
  if ( projected != wasProjected || ( projected && oldCrsId != renderer->destinationCrs().srsid() ) )
    mMapCanvas->updateFullExtent();

  SkrProject *project = SkrProject::instance();
  // The colour is read back from the project even after a cancelled dialog; parts that are missing
  // default to 255, giving white.
  const int red = project->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/CanvasColorRedPart" ), 255 );
  const int green = project->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/CanvasColorGreenPart" ), 255 );
  const int blue = project->readNumEntry( QStringLiteral( "Gui" ), QStringLiteral( "/CanvasColorBluePart" ), 255 );
  mMapCanvas->setCanvasColor( QColor( red, green, blue, 255 ) );
  updateWindowTitle();
  delete dialog;
}

void SkerryApp::customize()
{
  SkrCustomization::instance()->openDialog( this );
}

void SkerryApp::configureShortcuts()
{
  SkrConfigureShortcutsDialog dialog;
  dialog.exec();
}

void SkerryApp::customProjection()
{
  if ( mMapCanvas->isDrawing() )
    return;
  SkrCustomProjectionDialog *dialog = new SkrCustomProjectionDialog( this );
  // The window is not modal and no pointer to it is kept, so it has to delete itself when closed.
  dialog->setAttribute( Qt::WA_DeleteOnClose );
  dialog->show();
}
