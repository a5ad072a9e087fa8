// The decorations drawn over the map, the annotation tools and the annotations' part of the
// project, the snapping options, the tile-scale panel and the tip of the day.

#include "skerryapp.h"

#include "skrannotationitem.h"
#include "skrdecorationcopyright.h"
#include "skrdecorationnortharrow.h"
#include "skrdecorationscalebar.h"
#include "skrformannotationitem.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaptoolannotation.h"
#include "skrmaptoolformannotation.h"
#include "skrmaptooltextannotation.h"
#include "skrproject.h"
#include "skrsnappingdialog.h"
#include "skrtextannotationitem.h"
#include "skrtilescalewidget.h"
#include "skrtipgui.h"

#include <QDockWidget>
#include <QDomDocument>
#include <QDomNodeList>
#include <QGraphicsScene>
#include <QSettings>
#include <QSplashScreen>

// Wires the map's extras to their actions and to the project. Decorations redraw on the canvas's
// renderComplete and reread their settings on projectRead and newProject, or when
// reloadDecorations calls them directly. Annotations have no list of their own:
// canvasAnnotationItems gathers them from the canvas scene, and both clearing and saving go
// through it. Loading clears first and then rebuilds from the document. The canvas and the actions
// must exist before the two build methods run, while the tile-scale panel is made on first use.
void SkerryApp::buildDecorations()
{
  // each reads its project entries when made, and again when a project is read or started
  mDecorationCopyright = new SkrDecorationCopyright( this );
  connect( mActionDecorationCopyright, &QAction::triggered, mDecorationCopyright, &SkrDecorationCopyright::run );
  connect( mMapCanvas, &SkrMapCanvas::renderComplete, mDecorationCopyright, &SkrDecorationCopyright::renderLabel );
  connect( this, &SkerryApp::projectRead, mDecorationCopyright, &SkrDecorationCopyright::projectRead );
  connect( this, &SkerryApp::newProject, mDecorationCopyright, &SkrDecorationCopyright::projectRead );

  mDecorationNorthArrow = new SkrDecorationNorthArrow( this );
  connect( mActionDecorationNorthArrow, &QAction::triggered, mDecorationNorthArrow, &SkrDecorationNorthArrow::run );
  connect( mMapCanvas, &SkrMapCanvas::renderComplete, mDecorationNorthArrow, &SkrDecorationNorthArrow::renderNorthArrow );
  connect( this, &SkerryApp::projectRead, mDecorationNorthArrow, &SkrDecorationNorthArrow::projectRead );
  connect( this, &SkerryApp::newProject, mDecorationNorthArrow, &SkrDecorationNorthArrow::projectRead );

  mDecorationScaleBar = new SkrDecorationScaleBar( this );
  connect( mActionDecorationScaleBar, &QAction::triggered, mDecorationScaleBar, &SkrDecorationScaleBar::run );
  connect( mMapCanvas, &SkrMapCanvas::renderComplete, mDecorationScaleBar, &SkrDecorationScaleBar::renderScaleBar );
  connect( this, &SkerryApp::projectRead, mDecorationScaleBar, &SkrDecorationScaleBar::projectRead );
  connect( this, &SkerryApp::newProject, mDecorationScaleBar, &SkrDecorationScaleBar::projectRead );

  // One dialog is made here and reused; snappingOptions only shows it.
  mSnappingDialog = new SkrSnappingDialog( this, mMapCanvas );
  mSnappingDialog->setObjectName( QStringLiteral( "SnappingOption" ) );
  connect( mActionSnappingOptions, &QAction::triggered, this, &SkerryApp::snappingOptions );

  connect( mActionTileScale, &QAction::triggered, this, &SkerryApp::showTileScale );

  for ( QAction *action : { mActionDecorationCopyright, mActionDecorationNorthArrow, mActionDecorationScaleBar,
                            mActionSnappingOptions, mActionTileScale } )
    action->setEnabled( true );

  // the annotations travel with the project
  SkrProject *project = SkrProject::instance();
  // The project drives both directions: its read signal replaces the items on the canvas, and its
  // write signal hands over the document they add themselves to.
  connect( project, &SkrProject::readProject, this, &SkerryApp::loadAnnotationItemsFromProject );
  connect( project, &SkrProject::writeProject, this, &SkerryApp::writeAnnotationItemsToProject );
}

void SkerryApp::buildAnnotationTools()
{
  // The tools are made before the triggered connections below, because the connected slots pass
  // these members straight to setCanvasMapTool.
  mMapTools.mTextAnnotation = new SkrMapToolTextAnnotation( mMapCanvas );
  mMapTools.mTextAnnotation->setAction( mActionTextAnnotation );
  mMapTools.mFormAnnotation = new SkrMapToolFormAnnotation( mMapCanvas );
  mMapTools.mFormAnnotation->setAction( mActionFormAnnotation );
  mMapTools.mAnnotation = new SkrMapToolAnnotation( mMapCanvas );
  mMapTools.mAnnotation->setAction( mActionAnnotation );

  connect( mActionTextAnnotation, &QAction::triggered, this, &SkerryApp::addTextAnnotation );
  connect( mActionFormAnnotation, &QAction::triggered, this, &SkerryApp::addFormAnnotation );
  connect( mActionAnnotation, &QAction::triggered, this, &SkerryApp::modifyAnnotation );
  for ( QAction *action : { mActionTextAnnotation, mActionFormAnnotation, mActionAnnotation } )
    action->setEnabled( true );
}

// Does directly what the projectRead and newProject signals do through their connections, for
// callers that need the decorations to reread without either signal. A decoration that is null is
// skipped.
void SkerryApp::reloadDecorations()
{
  if ( mDecorationCopyright )
    mDecorationCopyright->projectRead();
  if ( mDecorationNorthArrow )
    mDecorationNorthArrow->projectRead();
  if ( mDecorationScaleBar )
    mDecorationScaleBar->projectRead();
}

void SkerryApp::addTextAnnotation()
{
  setCanvasMapTool( mMapTools.mTextAnnotation );
}

void SkerryApp::addFormAnnotation()
{
  setCanvasMapTool( mMapTools.mFormAnnotation );
}

void SkerryApp::modifyAnnotation()
{
  setCanvasMapTool( mMapTools.mAnnotation );
}

void SkerryApp::snappingOptions()
{
  // show() returns at once, so the map stays in use while the dialog is open.
  if ( mSnappingDialog )
    mSnappingDialog->show();
}

void SkerryApp::showTileScale()
{
  // The first call builds the panel and returns early; later calls only toggle the dock. Without
  // that return, the toggle at the end could hide the dock just added. Building once also means
  // currentLayerChanged is connected once, so a layer change reaches the panel a single time.
  if ( !mTileScaleWidget )
  {
    mTileScaleWidget = new SkrTileScaleWidget( mMapCanvas );
    mTileScaleDock = new QDockWidget( tr( "Tile scale" ), this );
    // QMainWindow saves and restores dock positions by object name, so changing this name loses
    // the place stored for the panel.
    mTileScaleDock->setObjectName( QStringLiteral( "TileScale" ) );
    mTileScaleDock->setAllowedAreas( Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea );
    mTileScaleDock->setWidget( mTileScaleWidget );
    addDockWidget( Qt::RightDockWidgetArea, mTileScaleDock );
    connect( mMapLegend, &SkrLegend::currentLayerChanged, mTileScaleWidget, &SkrTileScaleWidget::layerChanged );
    // the layer current now, not only those made current later
    mTileScaleWidget->layerChanged( mMapCanvas->currentLayer() );
    return;
  }
  mTileScaleDock->setVisible( !mTileScaleDock->isVisible() );
}

// Returns an empty list when there is no canvas or scene, so callers can loop over the result
// without a check of their own.
QList<SkrAnnotationItem *> SkerryApp::canvasAnnotationItems()
{
  QList<SkrAnnotationItem *> annotations;
  if ( !mMapCanvas || !mMapCanvas->scene() )
    return annotations;
  const QList<QGraphicsItem *> items = mMapCanvas->scene()->items();
  for ( QGraphicsItem *item : items )
  {
    // The scene also holds items of other kinds. The cast gives null for those and they are left
    // out: with five items of which two are annotations, the list has two.
    if ( SkrAnnotationItem *annotation = dynamic_cast<SkrAnnotationItem *>( item ) )
      annotations << annotation;
  }
  return annotations;
}

void SkerryApp::clearAnnotationItems()
{
  if ( !mMapCanvas || !mMapCanvas->scene() )
    return;
  const QList<SkrAnnotationItem *> annotations = canvasAnnotationItems();
  // The list is separate from the scene, so taking items out does not disturb the loop.
  for ( SkrAnnotationItem *annotation : annotations )
  {
    // removeItem passes ownership to the caller, which is why the delete follows.
    mMapCanvas->scene()->removeItem( annotation );
    delete annotation;
  }
}

// Each annotation writes itself into the document. With none on the canvas, the document is left
// as it was.
void SkerryApp::writeAnnotationItemsToProject( QDomDocument &doc )
{
  const QList<SkrAnnotationItem *> annotations = canvasAnnotationItems();
  for ( const SkrAnnotationItem *annotation : annotations )
    annotation->writeXML( doc );
}

bool SkerryApp::loadAnnotationItemsFromProject( const QDomDocument &doc )
{
  if ( !mMapCanvas )
    return false;
  // Clearing comes before the null test, so a null document still empties the canvas although the
  // result is false. It also makes loading replace the annotations: reading the same project twice
  // does not double them.
  clearAnnotationItems();
  if ( doc.isNull() )
    return false;

  // elementsByTagName finds matches at any depth in the document. Text items are made before form
  // items, whatever order the two kinds have in the file.
  const QDomNodeList textItems = doc.elementsByTagName( QStringLiteral( "TextAnnotationItem" ) );
  for ( int i = 0; i < textItems.size(); ++i )
  {
    SkrTextAnnotationItem *item = new SkrTextAnnotationItem( mMapCanvas );
    item->readXML( doc, textItems.at( i ).toElement() );
  }
  const QDomNodeList formItems = doc.elementsByTagName( QStringLiteral( "FormAnnotationItem" ) );
  for ( int i = 0; i < formItems.size(); ++i )
  {
    // No pointer is kept here, since later saving and clearing look for annotations on the scene.
    SkrFormAnnotationItem *item = new SkrFormAnnotationItem( mMapCanvas, nullptr, false, 0 );
    item->readXML( doc, formItems.at( i ).toElement() );
  }
  // True means the document was read, even if it held no annotations.
  return true;
}

void SkerryApp::showTipsOfTheDay()
{
  QSettings settings;
  // unattended, nobody is there to read a tip
  if ( mBatchMode || !settings.value( QStringLiteral( "/skerry/showTips" ), true ).toBool() )
  {
    SkrDebug( QStringLiteral( "Tips are disabled" ) );
    return;
  }
  // Hidden first so that the splash screen cannot cover the dialog, which blocks in exec() until
  // it is closed.
  if ( mSplash )
    mSplash->hide();
  SkrTipGui tipGui;
  tipGui.exec();
}
