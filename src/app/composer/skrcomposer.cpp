/*
 * Runs a print layout window: it builds the menus, docks, view and composition, hands the user's
 * actions to them, and prints, exports, saves and loads the page. New items are announced by
 * signals of the composition; the add slots make a property panel for each and file it in
 * mItemPanels, the table that refreshing, saving, template clean-up and deletion walk through.
 * Loading replaces the view and the composition, so signals, layout, composition panel and undo
 * stack must be hooked up again each time. Map preview modes and picture previews that come in
 * while the window is hidden or minimized wait until it is really shown.
 */
#include "skrcomposer.h"

#include "skerryapp.h"
#include "skerrygui.h"
#include "skrshowntext.h"
#include "skrxmlutils.h"
#include "skrcomposerarrow.h"
#include "skrcomposerarrowwidget.h"
#include "skrcomposerattributetable.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlabelwidget.h"
#include "skrcomposerlegend.h"
#include "skrcomposerlegendwidget.h"
#include "skrcomposermap.h"
#include "skrcomposermapwidget.h"
#include "skrcomposerpicture.h"
#include "skrcomposerpicturewidget.h"
#include "skrcomposerscalebar.h"
#include "skrcomposerscalebarwidget.h"
#include "skrcomposershape.h"
#include "skrcomposershapewidget.h"
#include "skrcomposertablewidget.h"
#include "skrcomposerview.h"
#include "skrcomposition.h"
#include "skrcompositionwidget.h"
#include "skrcontexthelp.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrmessageviewer.h"
#include "skrproject.h"
#include "skrreplacingfile.h"
#include "skrscreenfit.h"
#include "skrsourceaccess.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QSet>
#include <QSettings>
#include <QSizeGrip>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QUndoView>

namespace
{
  //! The image export asks before it needs more than this (megabytes).
  const qint64 COMPOSER_BIG_IMAGE_MEGABYTES = 200;

  //! Switches the view's own painting off while the composition paints for output.
  class ComposerViewPaintingPause
  {
    public:
      // Pushes one busy cursor onto the application's cursor stack, which the destructor pops.
      // Code running in between must leave the depth of that stack as it found it.
      explicit ComposerViewPaintingPause( SkrComposerView *view )
        : mView( view )
      {
        if ( mView )
          mView->setPaintingEnabled( false );
        QApplication::setOverrideCursor( Qt::BusyCursor );
      }
      // The view is held by a QPointer, so one deleted during the pause is simply skipped. The
      // viewport is repainted because changes made meanwhile were not drawn.
      ~ComposerViewPaintingPause()
      {
        QApplication::restoreOverrideCursor();
        if ( mView )
        {
          mView->setPaintingEnabled( true );
          mView->viewport()->update();
        }
      }
      // A copy would pop the cursor a second time and switch painting on too early.
      ComposerViewPaintingPause( const ComposerViewPaintingPause & ) = delete;
      ComposerViewPaintingPause &operator=( const ComposerViewPaintingPause & ) = delete;

    private:
      QPointer<SkrComposerView> mView;
  };

  //! A drop-down tool button of the toolbar holding \a actions, \a defaultAction shown.
  QToolButton *composerDropDownButton( QWidget *parent, const QList<QAction *> &actions, QAction *defaultAction )
  {
    QToolButton *button = new QToolButton( parent );
    // A click opens the list of actions instead of triggering the default one.
    button->setPopupMode( QToolButton::InstantPopup );
    button->setAutoRaise( true );
    button->setToolButtonStyle( Qt::ToolButtonIconOnly );
    button->addActions( actions );
    button->setDefaultAction( defaultAction );
    return button;
  }
}

SkrComposer::SkrComposer( SkerryApp *mainWindow, const QString &title )
  : QMainWindow()
  , mComposerTitle( title )
{
  // Must come first: the actions, frames and bars used below exist only after it. It also connects
  // the on_..._triggered() slots by their names, so renaming an action or its slot breaks that
  // link.
  setupUi( this );
  setWindowTitle( mComposerTitle );
  applyThemeIcons();

  connect( mButtonBox, &QDialogButtonBox::rejected, this, &QWidget::close );

  QSettings settings;
  const int size = settings.value( QStringLiteral( "/IconSize" ), 24 ).toInt();
  setIconSize( QSize( size, size ) );
  applyFontSize( settings.value( QStringLiteral( "/fontPointSize" ), QApplication::font().pointSize() ).toInt() );

  toolBar->addWidget( composerDropDownButton( this, { mActionRaiseItems, mActionLowerItems, mActionMoveItemsToTop, mActionMoveItemsToBottom }, mActionRaiseItems ) );
  toolBar->addWidget( composerDropDownButton( this, { mActionAlignLeft, mActionAlignHCenter, mActionAlignRight, mActionAlignTop, mActionAlignVCenter, mActionAlignBottom },
                                      mActionAlignLeft ) );
  mShapeButton = composerDropDownButton( toolBar, { mActionAddRectangle, mActionAddTriangle, mActionAddEllipse }, mActionAddEllipse );
  // The shape button stands for three tools of the exclusive group below, so it has to be able to
  // look pressed.
  mShapeButton->setCheckable( true );
  toolBar->insertWidget( mActionAddArrow, mShapeButton );

  QActionGroup *toggleActionGroup = new QActionGroup( this );
  for ( QAction *action : { mActionMoveItemContent, mActionAddNewMap, mActionAddNewLabel, mActionAddNewLegend, mActionAddNewScalebar, mActionAddImage,
                            mActionSelectMoveItem, mActionAddRectangle, mActionAddTriangle, mActionAddEllipse, mActionAddArrow, mActionAddTable } )
  {
    action->setCheckable( true );
    toggleActionGroup->addAction( action );
  }
  // One tool is checked at a time: checking an action of the group unchecks the one before it,
  // which is how setSelectionTool() releases the tool last used.
  toggleActionGroup->setExclusive( true );

  QMenu *fileMenu = menuBar()->addMenu( tr( "File" ) );
  fileMenu->setObjectName( QStringLiteral( "mComposerFileMenu" ) );
  fileMenu->addAction( mActionLoadFromTemplate );
  fileMenu->addAction( mActionSaveAsTemplate );
  fileMenu->addSeparator();
  fileMenu->addAction( mActionExportAsImage );
  fileMenu->addAction( mActionExportAsPDF );
  fileMenu->addAction( mActionExportAsSVG );
  fileMenu->addSeparator();
  fileMenu->addAction( mActionPageSetup );
  fileMenu->addAction( mActionPrint );
  fileMenu->addSeparator();
  fileMenu->addAction( mActionQuit );
  connect( mActionQuit, &QAction::triggered, this, &QWidget::close );

  QMenu *viewMenu = menuBar()->addMenu( tr( "View" ) );
  viewMenu->setObjectName( QStringLiteral( "mComposerViewMenu" ) );
  viewMenu->addAction( mActionZoomIn );
  viewMenu->addAction( mActionZoomOut );
  viewMenu->addAction( mActionZoomAll );
  viewMenu->addSeparator();
  viewMenu->addAction( mActionRefreshView );

  QMenu *layoutMenu = menuBar()->addMenu( tr( "Layout" ) );
  layoutMenu->setObjectName( QStringLiteral( "mComposerLayoutMenu" ) );
  layoutMenu->addAction( mActionUndo );
  layoutMenu->addAction( mActionRedo );
  layoutMenu->addSeparator();
  for ( QAction *action : { mActionAddNewMap, mActionAddNewLabel, mActionAddNewScalebar, mActionAddNewLegend, mActionAddImage, mActionSelectMoveItem,
                            mActionMoveItemContent, mActionAddArrow, mActionAddTable } )
    layoutMenu->addAction( action );
  layoutMenu->addSeparator();
  for ( QAction *action : { mActionGroupItems, mActionUngroupItems, mActionRaiseItems, mActionLowerItems, mActionMoveItemsToTop, mActionMoveItemsToBottom } )
    layoutMenu->addAction( action );

  // Set before mapCanvas() is called below, since that asks this window first and falls back to
  // the application's instance.
  mMainWindow = mainWindow;
  mFirstShow = true;
  mActivationAction = new QAction( windowTitle(), this );
  connect( mActivationAction, &QAction::triggered, this, &SkrComposer::activate );
  SkrLogger::debug( QStringLiteral( "entered." ), 1, "skrcomposer", "SkrComposer::SkrComposer", __LINE__ );

  setMouseTracking( true );
  mViewFrame->setMouseTracking( true );

  mView = new SkrComposerView( mViewFrame );
  // Without a canvas the composition is created with a null renderer.
  mComposition = new SkrComposition( mapCanvas() ? mapCanvas()->mapRenderer() : nullptr );

  // A new stack has nothing to undo and signals only changes, so the starting state is set by
  // hand.
  mActionUndo->setEnabled( false );
  mActionRedo->setEnabled( false );
  if ( QUndoStack *stack = mComposition->undoStack() )
  {
    connect( stack, &QUndoStack::canUndoChanged, mActionUndo, &QAction::setEnabled );
    connect( stack, &QUndoStack::canRedoChanged, mActionRedo, &QAction::setEnabled );
  }

  connectSignals();

  // The composition becomes a child of the view and is deleted with it. readXML() relies on this
  // when it deletes the view and merely clears the composition pointer.
  mComposition->setParent( mView );
  mView->setComposition( mComposition );

  setTabPosition( Qt::AllDockWidgetAreas, QTabWidget::North );
  mCompositionDock = new QDockWidget( tr( "Composition" ), this );
  // saveState() and restoreState() recognize docks by object name; changing a name loses the
  // position users have stored for it.
  mCompositionDock->setObjectName( QStringLiteral( "CompositionDock" ) );
  mItemDock = new QDockWidget( tr( "Item Properties" ), this );
  mItemDock->setObjectName( QStringLiteral( "ItemDock" ) );
  mCommandDock = new QDockWidget( tr( "Command history" ), this );
  mCommandDock->setObjectName( QStringLiteral( "CommandDock" ) );
  // Leaving out the floatable flag keeps the docks inside the window.
  for ( QDockWidget *dock : { mCompositionDock, mItemDock, mCommandDock } )
    dock->setFeatures( QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable );

  createCompositionWidget();

  mUndoView = new QUndoView( mComposition->undoStack(), this );
  mCommandDock->setWidget( mUndoView );

  for ( QDockWidget *dock : { mItemDock, mCompositionDock, mCommandDock } )
    addDockWidget( Qt::RightDockWidgetArea, dock );
  for ( QDockWidget *dock : { mItemDock, mCompositionDock, mCommandDock } )
    dock->show();
  // These three calls put the docks into one tab group; the raise after them decides which tab is
  // in front at the start.
  tabifyDockWidget( mCompositionDock, mCommandDock );
  tabifyDockWidget( mItemDock, mCommandDock );
  tabifyDockWidget( mCompositionDock, mItemDock );
  mCompositionDock->raise();

  placeView();

  mSizeGrip = new QSizeGrip( this );
  mSizeGrip->resize( mSizeGrip->sizeHint() );
  // Puts the grip's bottom right corner on the window's: in a window of 800x600 a grip of 16x16
  // moves to (799-15, 599-15) = (784, 584). resizeEvent() repeats this.
  mSizeGrip->move( rect().bottomRight() - mSizeGrip->rect().bottomRight() );

  // Comes after the docks and tool bars are made, because restoring a state places just those that
  // exist.
  restoreWindowState();
  setSelectionTool();
  mView->setFocus();

  // When the project is written, this composer adds its own element to the document. The overload
  // must be named, as writeXML() has two forms.
  if ( SkrProject *project = SkrProject::instance() )
    connect( project, &SkrProject::writeProject, this, qOverload<QDomDocument &>( &SkrComposer::writeXML ) );
}

SkrComposer::~SkrComposer()
{
  // Done here, while the item table and the composition still exist; the view and the composition
  // follow later as child objects of the window.
  deleteItemsAndPanels();
}

// Keeps the stored title, the window title and the text of the activation action equal. The stored
// one is what writeXML() saves.
void SkrComposer::setComposerTitle( const QString &title )
{
  mComposerTitle = title;
  setWindowTitle( mComposerTitle );
  if ( mActivationAction )
    mActivationAction->setText( mComposerTitle );
}

SkrMapCanvas *SkrComposer::mapCanvas()
{
  SkerryApp *app = mMainWindow ? mMainWindow : SkerryApp::instance();
  return app ? app->mapCanvas() : nullptr;
}

// The panel isn't kept in a member but looked up in its dock, so the result is null before
// createCompositionWidget() has run and after the panel was deleted.
SkrCompositionWidget *SkrComposer::compositionWidget() const
{
  return mCompositionDock ? qobject_cast<SkrCompositionWidget *>( mCompositionDock->widget() ) : nullptr;
}

// Has to run once for each new pair of view and composition, since connections end with the
// objects. View and composition both report removals and selection changes, so the slots must cope
// with hearing of the same item twice.
void SkrComposer::connectSignals()
{
  if ( mView )
  {
    connect( mView, &SkrComposerView::selectedItemChanged, this, &SkrComposer::showItemOptions );
    connect( mView, &SkrComposerView::itemRemoved, this, &SkrComposer::deleteItem );
    connect( mView, &SkrComposerView::actionFinished, this, &SkrComposer::setSelectionTool );
  }
  if ( mComposition )
  {
    connect( mComposition, &SkrComposition::selectedItemChanged, this, &SkrComposer::showItemOptions );
    connect( mComposition, &SkrComposition::composerArrowAdded, this, &SkrComposer::addComposerArrow );
    connect( mComposition, &SkrComposition::composerLabelAdded, this, &SkrComposer::addComposerLabel );
    connect( mComposition, &SkrComposition::composerMapAdded, this, &SkrComposer::addComposerMap );
    connect( mComposition, &SkrComposition::composerScaleBarAdded, this, &SkrComposer::addComposerScaleBar );
    connect( mComposition, &SkrComposition::composerLegendAdded, this, &SkrComposer::addComposerLegend );
    connect( mComposition, &SkrComposition::composerPictureAdded, this, &SkrComposer::addComposerPicture );
    connect( mComposition, &SkrComposition::composerShapeAdded, this, &SkrComposer::addComposerShape );
    connect( mComposition, &SkrComposition::composerTableAdded, this, &SkrComposer::addComposerTable );
    connect( mComposition, &SkrComposition::itemRemoved, this, &SkrComposer::deleteItem );
  }
}

// Needs the dock and the current composition. When called again, the earlier panel must already be
// gone, as readXML() sees to.
void SkrComposer::createCompositionWidget()
{
  SkrCompositionWidget *widget = new SkrCompositionWidget( mCompositionDock, mComposition );
  if ( mComposition )
    connect( mComposition, &SkrComposition::paperSizeChanged, widget, &SkrCompositionWidget::displayCompositionWidthHeight );
  mCompositionDock->setWidget( widget );
}

// The frame must have no layout at this point: Qt refuses a second one. readXML() therefore
// deletes the old layout before calling this.
void SkrComposer::placeView()
{
  QGridLayout *layout = new QGridLayout( mViewFrame );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->addWidget( mView, 0, 0 );
}

// Serves a composition that replaced another. Connections to the previous stack ended with it; the
// buttons start disabled and follow the new stack from its next change, and the history view is
// pointed at the new stack.
void SkrComposer::connectUndoStack()
{
  mActionUndo->setEnabled( false );
  mActionRedo->setEnabled( false );
  QUndoStack *stack = mComposition ? mComposition->undoStack() : nullptr;
  if ( mUndoView )
    mUndoView->setStack( stack );
  if ( stack )
  {
    connect( stack, &QUndoStack::canUndoChanged, mActionUndo, &QAction::setEnabled );
    connect( stack, &QUndoStack::canRedoChanged, mActionRedo, &QAction::setEnabled );
  }
}

// ---- item panels

void SkrComposer::registerPanel( SkrComposerItem *item, QWidget *panel )
{
  // a panel made again for the same item (an undone removal announces the item anew)
  if ( QWidget *old = mItemPanels.value( item ) )
  {
    // Registering the same panel again must not delete it.
    if ( old == panel )
      return;
    // The entry goes before the panel does, in the same order as in deleteItem().
    mItemPanels.remove( item );
    delete old;
  }
  // From here on the table decides how long the panel lives: it is deleted when replaced, in
  // deleteItem() or in deleteItemsAndPanels().
  mItemPanels.insert( item, panel );
}

// Like the add slots after it, ignores null and leaves the new panel without a place on screen;
// showItemOptions() puts it into the dock once its item is selected.
void SkrComposer::addComposerArrow( SkrComposerArrow *arrow )
{
  if ( !arrow )
    return;
  registerPanel( arrow, new SkrComposerArrowWidget( arrow ) );
}

void SkrComposer::addComposerMap( SkrComposerMap *map )
{
  if ( !map )
    return;
  // The canvas is handed over before the panel is built, so the panel finds a map that already has
  // it.
  map->setMapCanvas( mapCanvas() );
  registerPanel( map, new SkrComposerMapWidget( map ) );
  // A map brought back by undo is announced again; the unique connection keeps it at one image
  // update for each zoom step.
  connect( this, &SkrComposer::zoomLevelChanged, map, &SkrComposerMap::renderModeUpdateCachedImage, Qt::UniqueConnection );
}

void SkrComposer::addComposerLabel( SkrComposerLabel *label )
{
  if ( !label )
    return;
  registerPanel( label, new SkrComposerLabelWidget( label ) );
}

void SkrComposer::addComposerScaleBar( SkrComposerScaleBar *scalebar )
{
  if ( !scalebar )
    return;
  registerPanel( scalebar, new SkrComposerScaleBarWidget( scalebar ) );
}

void SkrComposer::addComposerLegend( SkrComposerLegend *legend )
{
  if ( !legend )
    return;
  registerPanel( legend, new SkrComposerLegendWidget( legend ) );
}

void SkrComposer::addComposerPicture( SkrComposerPicture *picture )
{
  if ( !picture )
    return;
  SkrComposerPictureWidget *panel = new SkrComposerPictureWidget( picture );
  registerPanel( picture, panel );
  // Preview loading is put off while nobody can see the result. A waiting panel may be deleted
  // before the window shows, which is why the list holds guarded pointers that showEvent() tests.
  if ( isVisible() && !isMinimized() )
    panel->loadStandardPreviewDirectories();
  else
    mPendingPicturePanels << panel;
}

void SkrComposer::addComposerShape( SkrComposerShape *shape )
{
  if ( !shape )
    return;
  registerPanel( shape, new SkrComposerShapeWidget( shape ) );
}

void SkrComposer::addComposerTable( SkrComposerAttributeTable *table )
{
  if ( !table )
    return;
  registerPanel( table, new SkrComposerTableWidget( table ) );
}

void SkrComposer::deleteItem( SkrComposerItem *item )
{
  const auto it = mItemPanels.find( item );
  // An item without an entry was handled before or never had a panel, so a second report of the
  // same removal ends here.
  if ( it == mItemPanels.end() )
    return;
  QWidget *panel = it.value();
  // out of the table before the panel goes: nothing deleted meanwhile can find it again
  mItemPanels.erase( it );
  delete panel;
  // The cast looks into the item, so a removal must be announced while the item still exists.
  // Without this step showEvent() or writeXML() would later use a map that is gone.
  if ( SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( item ) )
    mMapPreviewModesToRestore.remove( map );
}

void SkrComposer::showItemOptions( SkrComposerItem *item )
{
  QWidget *current = mItemDock->widget();
  if ( !item )
  {
    // Taking a panel out of the dock doesn't delete it; it stays in mItemPanels and can be shown
    // again.
    mItemDock->setWidget( nullptr );
    return;
  }
  const auto it = mItemPanels.constFind( item );
  // For an item without a panel the dock keeps what it shows; just a null item empties it.
  if ( it == mItemPanels.constEnd() )
    return;
  QWidget *panel = it.value();
  if ( !panel || panel == current )
    return;
  mItemDock->setWidget( panel );
}

void SkrComposer::deleteItemsAndPanels()
{
  // The table is taken over first: deleting an item makes the composition announce its
  // removal, and that call back (deleteItem) must find nothing left to walk or delete.
  const QMap<SkrComposerItem *, QWidget *> panels = mItemPanels;
  mItemPanels.clear();
  for ( auto it = panels.constBegin(); it != panels.constEnd(); ++it )
  {
    // Asked before the delete, because the cast needs a living item.
    if ( SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( it.key() ) )
      mMapPreviewModesToRestore.remove( map );
    delete it.key();
    delete it.value();
  }
  // commands of the stack may name the deleted items: they are gone with them
  if ( mComposition && mComposition->undoStack() )
    mComposition->undoStack()->clear();
}

// ---- tools

void SkrComposer::setViewTool( int tool )
{
  if ( mView )
    mView->setCurrentTool( static_cast<SkrComposerView::Tool>( tool ) );
}

// setChecked() updates the button but doesn't emit triggered(), so the slot that switches the
// view's tool is called by hand. This also runs when the view reports a finished action, which
// returns the user to selecting.
void SkrComposer::setSelectionTool()
{
  mActionSelectMoveItem->setChecked( true );
  on_mActionSelectMoveItem_triggered();
}

// This and the tool slots below just choose the view's tool. An item drawn with it reaches this
// class later, through the add signals of the composition.
void SkrComposer::on_mActionSelectMoveItem_triggered() { setViewTool( SkrComposerView::Select ); }
void SkrComposer::on_mActionAddArrow_triggered() { setViewTool( SkrComposerView::AddArrow ); }
void SkrComposer::on_mActionAddNewMap_triggered() { setViewTool( SkrComposerView::AddMap ); }
void SkrComposer::on_mActionAddNewLegend_triggered() { setViewTool( SkrComposerView::AddLegend ); }
void SkrComposer::on_mActionAddNewLabel_triggered() { setViewTool( SkrComposerView::AddLabel ); }
void SkrComposer::on_mActionAddNewScalebar_triggered() { setViewTool( SkrComposerView::AddScalebar ); }
void SkrComposer::on_mActionAddImage_triggered() { setViewTool( SkrComposerView::AddPicture ); }
void SkrComposer::on_mActionAddRectangle_triggered() { setViewTool( SkrComposerView::AddRectangle ); }
void SkrComposer::on_mActionAddEllipse_triggered() { setViewTool( SkrComposerView::AddEllipse ); }
void SkrComposer::on_mActionAddTriangle_triggered() { setViewTool( SkrComposerView::AddTriangle ); }
void SkrComposer::on_mActionAddTable_triggered() { setViewTool( SkrComposerView::AddTable ); }
void SkrComposer::on_mActionMoveItemContent_triggered() { setViewTool( SkrComposerView::MoveItemContent ); }

void SkrComposer::on_mActionGroupItems_triggered()
{
  if ( mView )
    mView->groupItems();
}

void SkrComposer::on_mActionUngroupItems_triggered()
{
  if ( mView )
    mView->ungroupItems();
}

void SkrComposer::on_mActionRaiseItems_triggered()
{
  if ( mComposition )
    mComposition->raiseSelectedItems();
}

void SkrComposer::on_mActionLowerItems_triggered()
{
  if ( mComposition )
    mComposition->lowerSelectedItems();
}

void SkrComposer::on_mActionMoveItemsToTop_triggered()
{
  if ( mComposition )
    mComposition->moveSelectedItemsToTop();
}

void SkrComposer::on_mActionMoveItemsToBottom_triggered()
{
  if ( mComposition )
    mComposition->moveSelectedItemsToBottom();
}

void SkrComposer::on_mActionAlignLeft_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsLeft();
}

void SkrComposer::on_mActionAlignHCenter_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsHCenter();
}

void SkrComposer::on_mActionAlignRight_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsRight();
}

void SkrComposer::on_mActionAlignTop_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsTop();
}

void SkrComposer::on_mActionAlignVCenter_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsVCenter();
}

void SkrComposer::on_mActionAlignBottom_triggered()
{
  if ( mComposition )
    mComposition->alignSelectedItemsBottom();
}

void SkrComposer::on_mActionUndo_triggered()
{
  if ( mComposition && mComposition->undoStack() )
    mComposition->undoStack()->undo();
}

void SkrComposer::on_mActionRedo_triggered()
{
  // An item that returns through undo or redo comes in by the add signals like a new one, so its
  // panel is a fresh widget.
  if ( mComposition && mComposition->undoStack() )
    mComposition->undoStack()->redo();
}

// ---- zoom and refresh

void SkrComposer::fitPageInView()
{
  if ( !mView || !mComposition )
    return;
  // One unit is added to each side so that the right and bottom edges of the paper stay in sight:
  // a page of 297x210 is fitted as 298x211. The smaller of the two scale factors wins, as the
  // aspect ratio is kept.
  mView->fitInView( QRectF( 0, 0, mComposition->paperWidth() + 1, mComposition->paperHeight() + 1 ), Qt::KeepAspectRatio );
}

void SkrComposer::on_mActionZoomAll_triggered()
{
  fitPageInView();
  if ( mView )
    mView->update();
  // Connected maps renew their cached image for the new scale. Every zoom action has to emit this,
  // since scaling the view alone doesn't tell them.
  emit zoomLevelChanged();
}

void SkrComposer::on_mActionZoomIn_triggered()
{
  if ( mView )
  {
    // Zooming out uses the factor 0.5, so one step in and one step out cancel: 2 * 0.5 = 1.
    mView->scale( 2, 2 );
    mView->update();
  }
  emit zoomLevelChanged();
}

void SkrComposer::on_mActionZoomOut_triggered()
{
  if ( mView )
  {
    mView->scale( 0.5, 0.5 );
    mView->update();
  }
  emit zoomLevelChanged();
}

void SkrComposer::on_mActionRefreshView_triggered()
{
  if ( !mComposition )
    return;
  for ( auto it = mItemPanels.constBegin(); it != mItemPanels.constEnd(); ++it )
  {
    SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( it.key() );
    // A map in the middle of drawing is passed over, so its image isn't rebuilt while it is being
    // made. For the others the cache is renewed before the repaint that is to show it.
    if ( map && !map->isDrawing() )
    {
      map->cache();
      map->update();
    }
  }
  mComposition->update();
}

// ---- appearance

void SkrComposer::applyIconSize( int size )
{
  setIconSize( QSize( size, size ) );
  const QList<QToolBar *> toolBars = findChildren<QToolBar *>();
  // A tool bar given a size of its own no longer follows the main window, so each one is set
  // directly.
  for ( QToolBar *bar : toolBars )
    bar->setIconSize( QSize( size, size ) );
}

void SkrComposer::applyFontSize( int fontSize )
{
  // Set on the window, the rule reaches its child widgets as well. It replaces the window's whole
  // style sheet, so other rules placed there would be lost.
  setStyleSheet( QStringLiteral( "font-size: %1pt; " ).arg( fontSize ) );
}

void SkrComposer::applyThemeIcons()
{
  // The three shape actions share one picture. An action added to the form needs a line here to
  // get its theme icon.
  const QList<QPair<QAction *, const char *>> icons
  {
    { mActionQuit, "/mActionFileExit.png" },
    { mActionLoadFromTemplate, "/mActionFileOpen.png" },
    { mActionSaveAsTemplate, "/mActionFileSaveAs.png" },
    { mActionExportAsImage, "/mActionSaveMapAsImage.png" },
    { mActionExportAsSVG, "/mActionSaveAsSVG.png" },
    { mActionExportAsPDF, "/mActionSaveAsPDF.png" },
    { mActionPrint, "/mActionFilePrint.png" },
    { mActionZoomAll, "/mActionZoomFullExtent.png" },
    { mActionZoomIn, "/mActionZoomIn.png" },
    { mActionZoomOut, "/mActionZoomOut.png" },
    { mActionRefreshView, "/mActionDraw.png" },
    { mActionUndo, "/mActionUndo.png" },
    { mActionRedo, "/mActionRedo.png" },
    { mActionAddImage, "/mActionAddImage.png" },
    { mActionAddNewMap, "/mActionAddMap.png" },
    { mActionAddNewLabel, "/mActionLabel.png" },
    { mActionAddNewLegend, "/mActionAddLegend.png" },
    { mActionAddNewScalebar, "/mActionScaleBar.png" },
    { mActionAddRectangle, "/mActionAddBasicShape.png" },
    { mActionAddTriangle, "/mActionAddBasicShape.png" },
    { mActionAddEllipse, "/mActionAddBasicShape.png" },
    { mActionAddArrow, "/mActionAddArrow.png" },
    { mActionAddTable, "/mActionOpenTable.png" },
    { mActionSelectMoveItem, "/mActionSelectPan.png" },
    { mActionMoveItemContent, "/mActionMoveItemContent.png" },
    { mActionGroupItems, "/mActionGroupItems.png" },
    { mActionUngroupItems, "/mActionUngroupItems.png" },
    { mActionRaiseItems, "/mActionRaiseItems.png" },
    { mActionLowerItems, "/mActionLowerItems.png" },
    { mActionMoveItemsToTop, "/mActionMoveItemsToTop.png" },
    { mActionMoveItemsToBottom, "/mActionMoveItemsToBottom.png" },
    { mActionAlignLeft, "/mActionAlignLeft.png" },
    { mActionAlignHCenter, "/mActionAlignHCenter.png" },
    { mActionAlignRight, "/mActionAlignRight.png" },
    { mActionAlignTop, "/mActionAlignTop.png" },
    { mActionAlignVCenter, "/mActionAlignVCenter.png" },
    { mActionAlignBottom, "/mActionAlignBottom.png" },
  };
  for ( const auto &entry : icons )
    entry.first->setIcon( SkerryApp::themeIcon( QLatin1String( entry.second ) ) );
}

// ---- window state and events

void SkrComposer::saveWindowState()
{
  QSettings settings;
  settings.setValue( QStringLiteral( "/Composer/geometry" ), saveGeometry() );
  // The number is the version of the layout and must equal the one given to restoreState(), which
  // otherwise refuses the stored state.
  settings.setValue( QStringLiteral( "/ComposerUI/state" ), saveState( 0 ) );
}

void SkrComposer::restoreWindowState()
{
  QSettings settings;
  // On a first start nothing is stored, the call fails and the default layout stays; that is
  // merely logged.
  if ( !restoreState( settings.value( QStringLiteral( "/ComposerUI/state" ) ).toByteArray(), 0 ) )
    SkrLogger::debug( QStringLiteral( "RESTORE STATE FAILED!!" ), 1, "skrcomposer", "SkrComposer::restoreWindowState", __LINE__ );
  restoreGeometry( settings.value( QStringLiteral( "/Composer/geometry" ) ).toByteArray() );
  // the form's size, or one kept from another screen, may not fit this one
  SkrScreenFit::fitToScreen( this );
}

// Moving, resizing and closing all store the state, so the latest position is kept even when the
// window is never closed on its own.
void SkrComposer::moveEvent( QMoveEvent *e )
{
  Q_UNUSED( e )
  saveWindowState();
}

// The grip is no part of a layout and has to be moved by hand. The test covers a resize that comes
// before the constructor has made it.
void SkrComposer::resizeEvent( QResizeEvent *e )
{
  Q_UNUSED( e )
  if ( mSizeGrip )
    mSizeGrip->move( rect().bottomRight() - mSizeGrip->rect().bottomRight() );
  saveWindowState();
}

void SkrComposer::closeEvent( QCloseEvent *e )
{
  Q_UNUSED( e )
  saveWindowState();
}

void SkrComposer::showEvent( QShowEvent *e )
{
  Q_UNUSED( e )
  // A composer read from a project renders its maps and loads its picture previews when it
  // is first really shown, not while it waits minimized or hidden.
  if ( isMinimized() )
    return;
  // Works on a copy and empties the member first, so a further show event finds nothing left and
  // each map is restored once.
  const QMap<SkrComposerMap *, int> modes = mMapPreviewModesToRestore;
  mMapPreviewModesToRestore.clear();
  for ( auto it = modes.constBegin(); it != modes.constEnd(); ++it )
  {
    // The order matters: the mode is set first, the image is then built for that mode, and the
    // repaint shows it.
    it.key()->setPreviewMode( static_cast<SkrComposerMap::PreviewMode>( it.value() ) );
    it.key()->cache();
    it.key()->update();
  }
  const QList<QPointer<SkrComposerPictureWidget>> pending = mPendingPicturePanels;
  mPendingPicturePanels.clear();
  for ( const QPointer<SkrComposerPictureWidget> &panel : pending )
  {
    // Null when the panel was deleted while it waited.
    if ( panel )
      panel->loadStandardPreviewDirectories();
  }
}

void SkrComposer::showWindow()
{
  if ( mFirstShow )
  {
    mFirstShow = false;
    show();
    // Fitting comes after show(), because the scale depends on the size the view really has on
    // screen. Later calls leave the user's zoom alone.
    fitPageInView();
  }
  else
  {
    show();
    activate();
  }
}

void SkrComposer::activate()
{
  show();
  raise();
  // Clears just the minimized bit; a window that was maximized before it was minimized comes back
  // maximized.
  setWindowState( windowState() & ~Qt::WindowMinimized );
  activateWindow();
  // leaving the minimized state is a first real show for a composer read from a project
  if ( !mMapPreviewModesToRestore.isEmpty() || !mPendingPicturePanels.isEmpty() )
  {
    // Leaving the minimized state may bring no show event, so the handler is called directly with
    // an event made for it. If the window still counts as minimized, the handler returns and the
    // waiting lists stay as they are.
    QShowEvent showEvent;
    SkrComposer::showEvent( &showEvent );
  }
}

void SkrComposer::on_mButtonBox_helpRequested()
{
  SkrContextHelp::run( QString::fromLatin1( metaObject()->className() ) );
}

void SkrComposer::warn( const QString &title, const QString &text )
{
  SkrShownText::warning( nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton );
}

// ---- output

qint64 SkrComposer::imageMemoryEstimate( int width, int height )
{
  // Counts 3 bytes for each pixel and megabytes of 1,000,000 bytes, rounded down: 7016x4961 gives
  // 104,419,128 bytes, so 104. Both factors are widened first; 30000x30000 needs 2,700,000,000
  // bytes, which no longer fits into 32 bits.
  return static_cast<qint64>( width ) * static_cast<qint64>( height ) * 3 / 1000000;
}

bool SkrComposer::containsWmsLayer() const
{
  for ( auto it = mItemPanels.constBegin(); it != mItemPanels.constEnd(); ++it )
  {
    const SkrComposerMap *map = dynamic_cast<const SkrComposerMap *>( it.key() );
    if ( map && map->containsWMSLayer() )
      return true;
  }
  return false;
}

void SkrComposer::checkWmsLayers()
{
  if ( containsWmsLayer() )
    showWmsPrintingWarning();
}

void SkrComposer::showWmsPrintingWarning()
{
  const QString key = QStringLiteral( "/UI/displayComposerWMSWarning" );
  // Shown unless the setting says otherwise. The same key goes to the viewer below for its check
  // box, so the two must match.
  if ( !QSettings().value( key, true ).toBool() )
    return;
  SkrMessageViewer viewer( this );
  viewer.setWindowTitle( tr( "Project contains WMS layers" ) );
  viewer.setMessage( tr( "Some WMS servers (e.g. UMN mapserver) have a limit for the WIDTH and HEIGHT parameter. Printing layers from such servers may exceed this limit. If this is the case, the WMS layer will not be printed" ),
                     SkrMessageOutput::MessageText );
  viewer.setCheckBoxText( tr( "Don't show this message again" ) );
  viewer.setCheckBoxState( Qt::Unchecked );
  viewer.setCheckBoxVisible( true );
  viewer.setCheckBoxQSettingsLabel( key );
  viewer.exec();
}

bool SkrComposer::print( QPrinter &printer )
{
  if ( !mComposition || !mView )
    return false;
  // Asked before the painter opens the printer, so no print job waits behind the message.
  checkWmsLayers();

  printer.setFullPage( true );
  printer.setColorMode( QPrinter::Color );
  // Page mode and resolution have to be settled before painting begins; an active printer doesn't
  // accept such changes.
  printer.setResolution( mComposition->printResolution() );

  QPainter painter;
  if ( !painter.begin( &printer ) )
  {
    warn( tr( "Print error" ), tr( "The printer could not be opened." ) );
    return false;
  }

  // Takes just the size of the page in device pixels and starts at (0, 0), the origin of the
  // painter.
  const QRectF target( QPointF( 0, 0 ), printer.pageRect( QPrinter::DevicePixel ).size() );
  bool printed = false;
  {
    // Lives in its own block so that cursor and view are back to normal before the messages
    // further down.
    ComposerViewPaintingPause pause( mView );
    QString error;
    bool declined = false;
    printed = outputWithVectorFallback( [&] { return mComposition->printPage( &painter, target, &error ); }, declined );
  }
  if ( !printed )
  {
    // nothing of the page goes to the printer
    printer.abort();
    painter.end();
    return false;
  }
  // Some errors show up only when the job is finished, so a page that was painted completely can
  // still fail here.
  if ( !painter.end() || printer.printerState() == QPrinter::Error )
  {
    warn( tr( "Print error" ), tr( "The page could not be printed." ) );
    return false;
  }
  return true;
}

// Runs the output once and, if it fails because the raster page can't be held in memory, offers a
// second run without rasterizing. The result tells whether a run succeeded; declined tells the
// user's refusal from a real failure. Needs a composition and a caller that has pushed the busy
// cursor.
bool SkrComposer::outputWithVectorFallback( const std::function<bool()> &output, bool &declined )
{
  declined = false;
  if ( output() )
    return true;
  // Other failures, such as a file that can't be written, return at once: dropping the raster
  // setting wouldn't help them.
  if ( !mComposition->printAsRaster() || !pageImageTooLarge() )
    return false;
  const QSize size = mComposition->printPageSizePixels();
  // The normal cursor returns while the question is open. It is pushed again right after the
  // answer, on both paths, because the caller's pause will pop exactly one.
  QApplication::restoreOverrideCursor();
  const QMessageBox::StandardButton answer = SkrShownText::warning( nullptr, tr( "Image too large" ),
      tr( "Creation of image with %1x%2 pixels failed.  Retry without 'Print As Raster'?" ).arg( size.width() ).arg( size.height() ),
      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok );
  QApplication::setOverrideCursor( Qt::BusyCursor );
  if ( answer != QMessageBox::Ok )
  {
    declined = true;
    return false;
  }
  mComposition->setPrintAsRaster( false );
  const bool done = output();
  // Put back whether or not the second run succeeded. Plain true is right, since the test above
  // lets through just compositions that had the setting on.
  mComposition->setPrintAsRaster( true );
  return done;
}

bool SkrComposer::pageImageTooLarge() const
{
  // Finds out by trying: QImage is null when its memory can't be had. The format takes 4 bytes for
  // each pixel, so 10000x10000 asks for 400,000,000 bytes. An empty size also gives a null image
  // and is therefore ruled out first.
  const QSize size = mComposition->printPageSizePixels();
  // the probe is freed at once; when it cannot be made, nothing was taken
  return !size.isEmpty() && QImage( size, QImage::Format_ARGB32_Premultiplied ).isNull();
}

void SkrComposer::on_mActionPrint_triggered()
{
  // Page setup works on the same printer object, so what is chosen there applies here and lasts as
  // long as the window.
  QPrintDialog printDialog( &mPrinter, this );
  if ( printDialog.exec() != QDialog::Accepted )
    return;
  print( mPrinter );
}

void SkrComposer::on_mActionPageSetup_triggered()
{
  if ( !mComposition )
    return;
  QPageSetupDialog pageSetupDialog( &mPrinter, this );
  pageSetupDialog.exec();
}

void SkrComposer::on_mActionExportAsImage_triggered()
{
  if ( !mComposition )
    return;
  checkWmsLayers();

  const QSize size = mComposition->printPageSizePixels();
  const qint64 memuse = imageMemoryEstimate( size.width(), size.height() );
  SkrLogger::debug( QStringLiteral( "Image %1x%2" ).arg( size.width() ).arg( size.height() ), 1, "skrcomposer", "SkrComposer::on_mActionExportAsImage_triggered", __LINE__ );
  SkrLogger::debug( QStringLiteral( "memuse = %1" ).arg( memuse ), 1, "skrcomposer", "SkrComposer::on_mActionExportAsImage_triggered", __LINE__ );
  // The estimate is a whole number and the limit itself passes: 200,999,999 bytes count as 200 and
  // raise no question.
  if ( memuse > COMPOSER_BIG_IMAGE_MEGABYTES )
  {
    const QMessageBox::StandardButton answer = SkrShownText::warning( nullptr, tr( "Big image" ),
        tr( "To create image %1x%2 requires about %3 MB of memory. Proceed?" ).arg( size.width() ).arg( size.height() ).arg( memuse ),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok );
    // The question has no parent window, so the composer is brought to the front again before the
    // file dialog.
    raise();
    if ( answer == QMessageBox::Cancel )
      return;
  }

  const QPair<QString, QString> fileAndFormat = SkerryGui::getSaveAsImageName( this, tr( "Choose a file name to save the map image as" ) );
  SkrLogger::debug( QStringLiteral( "Selected filter: %1" ).arg( fileAndFormat.first ), 1, "skrcomposer", "SkrComposer::on_mActionExportAsImage_triggered", __LINE__ );
  SkrLogger::debug( QStringLiteral( "Image type: %1" ).arg( fileAndFormat.second ), 1, "skrcomposer", "SkrComposer::on_mActionExportAsImage_triggered", __LINE__ );
  // An empty name means that the user cancelled. The second part of the pair is the format handed
  // to the export.
  if ( fileAndFormat.first.isEmpty() )
    return;
  exportAsImage( fileAndFormat.first, fileAndFormat.second );
}

bool SkrComposer::exportAsImage( const QString &fileName, const QString &format )
{
  if ( !mComposition )
    return false;
  QString error;
  bool ok = false;
  {
    ComposerViewPaintingPause pause( mView );
    ok = mComposition->exportAsImage( fileName, format, &error );
    // Set back after success and failure alike, and before the pause ends, so that the repaint of
    // the view already uses the preview style.
    mComposition->setPlotStyle( SkrComposition::Preview );
  }
  if ( !ok )
  {
    const QSize size = mComposition->printPageSizePixels();
    // The causes are told apart afterwards: a page without size or one too large for memory gets
    // the message with the pixels, anything else the composition's own error text.
    if ( size.isEmpty() || pageImageTooLarge() )
      warn( tr( "Image too big" ), tr( "Creation of image with %1x%2 pixels failed.  Export aborted." ).arg( size.width() ).arg( size.height() ) );
    else
      warn( tr( "Export error" ), error );
  }
  return ok;
}

namespace
{
  //! \a fileName with \a suffix (".pdf") appended unless it ends with it in any letter case.
  QString composerFileWithSuffix( const QString &fileName, const QString &suffix )
  {
    // "map" becomes "map.pdf" and "map.PDF" stays as it is, but "map.png" becomes "map.png.pdf".
    return fileName.endsWith( suffix, Qt::CaseInsensitive ) ? fileName : fileName + suffix;
  }
}

void SkrComposer::on_mActionExportAsPDF_triggered()
{
  if ( !mComposition )
    return;
  QSettings settings;
  const QString lastFile = settings.value( QStringLiteral( "/UI/lastSaveAsPdfFile" ), QStringLiteral( "skerry.pdf" ) ).toString();
  // Just the folder of the last file is offered. The default name has none, so its path is "." and
  // the dialog starts in the current folder.
  QString fileName = QFileDialog::getSaveFileName( this, tr( "Choose a file name to save the map as" ), QFileInfo( lastFile ).path(),
                     tr( "PDF Format" ) + QStringLiteral( " (*.pdf *.PDF)" ) );
  if ( fileName.isEmpty() )
    return;
  fileName = composerFileWithSuffix( fileName, QStringLiteral( ".pdf" ) );
  // Stored before the export, so the folder is remembered even when writing fails.
  settings.setValue( QStringLiteral( "/UI/lastSaveAsPdfFile" ), fileName );
  exportAsPdf( fileName );
}

bool SkrComposer::exportAsPdf( const QString &fileName )
{
  if ( !mComposition )
    return false;
  // Asked here rather than in the menu slot, so a direct call shows the notice too. For image and
  // SVG the slots do it, and their export methods don't.
  checkWmsLayers();
  QString error;
  bool ok = false;
  bool declined = false;
  {
    ComposerViewPaintingPause pause( mView );
    ok = outputWithVectorFallback( [&] { return mComposition->exportAsPdf( fileName, &error ); }, declined );
  }
  // A user who declined the second try already knows the outcome and gets no further message.
  if ( !ok && !declined )
    warn( tr( "Export error" ), error.isEmpty() ? tr( "Could not write %1" ).arg( fileName ) : error );
  return ok;
}

void SkrComposer::on_mActionExportAsSVG_triggered()
{
  if ( !mComposition )
    return;
  checkWmsLayers();

  QSettings settings;
  const QString warningKey = QStringLiteral( "/UI/displaySVGWarning" );
  if ( settings.value( warningKey, true ).toBool() )
  {
    SkrMessageViewer viewer( this );
    viewer.setWindowTitle( tr( "SVG warning" ) );
    viewer.setCheckBoxText( tr( "Don't show this message again" ) );
    viewer.setCheckBoxState( Qt::Unchecked );
    viewer.setCheckBoxVisible( true );
    // The key tested above is given to the viewer, so its check box and this test speak of the
    // same setting.
    viewer.setCheckBoxQSettingsLabel( warningKey );
    viewer.setMessageAsHtml( tr( "<p>The SVG export function in Skerry has several problems due to bugs and deficiencies in the " )
                             + tr( "Qt svg code. In particular, there are problems with layers not being clipped to the map bounding box.</p>" )
                             + tr( "If you require a vector-based output file from Skerry it is suggested that you try printing to PostScript if the SVG output is not satisfactory.</p>" ) );
    viewer.exec();
  }

  const QString lastFile = settings.value( QStringLiteral( "/UI/lastSaveAsSvgFile" ), QStringLiteral( "skerry.svg" ) ).toString();
  QString fileName = QFileDialog::getSaveFileName( this, tr( "Choose a file name to save the map as" ), QFileInfo( lastFile ).path(),
                     tr( "SVG Format" ) + QStringLiteral( " (*.svg *.SVG)" ) );
  if ( fileName.isEmpty() )
    return;
  fileName = composerFileWithSuffix( fileName, QStringLiteral( ".svg" ) );
  settings.setValue( QStringLiteral( "/UI/lastSaveAsSvgFile" ), fileName );
  exportAsSvg( fileName );
}

bool SkrComposer::exportAsSvg( const QString &fileName )
{
  if ( !mComposition )
    return false;
  QString error;
  bool ok = false;
  {
    ComposerViewPaintingPause pause( mView );
    // Without a project the file gets an empty title.
    const QString title = SkrProject::instance() ? SkrProject::instance()->title() : QString();
    ok = mComposition->exportAsSvg( fileName, title, &error );
    mComposition->setPlotStyle( SkrComposition::Preview );
  }
  if ( !ok )
    warn( tr( "Export error" ), error.isEmpty() ? tr( "Could not write %1" ).arg( fileName ) : error );
  return ok;
}

// ---- project and templates

void SkrComposer::writeXML( QDomDocument &doc )
{
  const QDomNodeList nodes = doc.elementsByTagName( QStringLiteral( "skerry" ) );
  // A document without a "skerry" element is left unchanged; otherwise the first such element
  // becomes the parent of this composer's.
  if ( nodes.isEmpty() )
    return;
  QDomElement root = nodes.at( 0 ).toElement();
  if ( root.isNull() )
    return;
  writeXML( root, doc );
}

// Appends a "Composer" element holding title and visibility, then the items, then the composition.
// The project passes its root element as parent, saveTemplate() the document itself.
void SkrComposer::writeXML( QDomNode &parentNode, QDomDocument &doc )
{
  QDomElement composerElem = doc.createElement( QStringLiteral( "Composer" ) );
  composerElem.setAttribute( QStringLiteral( "title" ), mComposerTitle );

  // maps that wait for the first show to render are written with their own mode
  for ( auto it = mMapPreviewModesToRestore.constBegin(); it != mMapPreviewModesToRestore.constEnd(); ++it )
    it.key()->setPreviewMode( static_cast<SkrComposerMap::PreviewMode>( it.value() ) );
  // The maps now have their own modes again, so nothing is left to restore. This has to be
  // finished before the items are written below.
  mMapPreviewModesToRestore.clear();

  composerElem.setAttribute( QStringLiteral( "visible" ), isVisible() ? 1 : 0 );
  parentNode.appendChild( composerElem );

  // The table is ordered by pointer, so the order in the file says nothing about stacking;
  // readXML() sorts the items after loading.
  for ( auto it = mItemPanels.constBegin(); it != mItemPanels.constEnd(); ++it )
    it.key()->writeXML( composerElem, doc );
  if ( mComposition )
    mComposition->writeXML( composerElem, doc );
}

// Builds a new view and composition from the element. Entries of mItemPanels aren't touched, so a
// composer that already has items must call deleteItemsAndPanels() first, as the other readXML()
// does. A template leaves the window's title alone.
void SkrComposer::readXML( const QDomElement &composerElem, const QDomDocument &doc, bool fromTemplate )
{
  if ( !fromTemplate && composerElem.hasAttribute( QStringLiteral( "title" ) ) )
    setComposerTitle( composerElem.attribute( QStringLiteral( "title" ), tr( "Composer" ) ) );

  // the old panel and the undo view let go of the old composition before it goes
  if ( SkrCompositionWidget *oldWidget = compositionWidget() )
    delete oldWidget;
  if ( mUndoView )
    mUndoView->setStack( nullptr );
  // The keys are maps of the composition about to be deleted.
  mMapPreviewModesToRestore.clear();
  mItemDock->setWidget( nullptr );

  // Deletes the composition as well, being the view's child, so its pointer is merely cleared.
  delete mView;
  mView = nullptr;
  mComposition = nullptr;
  delete mViewFrame->layout();
  // Deleting a child changes the frame's own list, hence the loop over a copy.
  const QObjectList children = mViewFrame->children();
  for ( QObject *child : children )
    delete child;

  mView = new SkrComposerView( mViewFrame );
  mComposition = new SkrComposition( mapCanvas() ? mapCanvas()->mapRenderer() : nullptr );
  mComposition->setParent( mView );

  const QDomNodeList compositionNodes = composerElem.elementsByTagName( QStringLiteral( "Composition" ) );
  // Read before the composition panel is made, so the panel starts from the loaded values.
  if ( !compositionNodes.isEmpty() )
    mComposition->readXML( compositionNodes.at( 0 ).toElement(), doc );

  // Must precede the loading of items: their panels are made by the add slots, so items announced
  // before the connections exist would be missing from mItemPanels.
  connectSignals();
  placeView();
  createCompositionWidget();

  // Also fills the table of preview modes, which showEvent() or writeXML() empties later.
  mComposition->addItemsFromXML( composerElem, doc, &mMapPreviewModesToRestore, false, nullptr );
  mComposition->sortZList();
  mView->setComposition( mComposition );

  if ( mUndoView )
    connectUndoStack();

  // The new view knows nothing of the tool chosen before, so button and view are brought together
  // again.
  setSelectionTool();
}

bool SkrComposer::readXML( const QDomDocument &doc )
{
  const QDomNodeList composerNodes = doc.elementsByTagName( QStringLiteral( "Composer" ) );
  // Tested before anything is deleted. If there are several composers in the document, the first
  // is used.
  if ( composerNodes.isEmpty() )
    return false;
  const QDomElement composerElem = composerNodes.at( 0 ).toElement();

  // Sent while the old view still exists, so receivers can drop it; composerAdded() below carries
  // a different pointer, that of the new view.
  emit composerWillBeRemoved( mView );
  deleteItemsAndPanels();
  readXML( composerElem, doc, true );
  cleanupAfterTemplateRead();
  emit composerAdded( mView );
  return true;
}

void SkrComposer::cleanupAfterTemplateRead()
{
  SkrMapCanvas *canvas = mapCanvas();
  // Collected in a pass of its own: the table is ordered by pointer, so a scale bar can come
  // before the map it belongs to.
  QSet<const SkrComposerMap *> movedMaps;
  for ( auto it = mItemPanels.constBegin(); it != mItemPanels.constEnd(); ++it )
  {
    if ( SkrComposerLegend *legend = dynamic_cast<SkrComposerLegend *>( it.key() ) )
    {
      legend->updateLegend();
      continue;
    }
    SkrComposerMap *map = dynamic_cast<SkrComposerMap *>( it.key() );
    if ( !map )
      continue;
    // A map that touches the project's full extent keeps the part it shows. Without a canvas
    // nothing can be compared, and the map goes on to get a new extent.
    if ( canvas && map->extent().intersects( canvas->fullExtent() ) )
      continue;
    const double frameWidth = map->rect().width();
    // A frame without width would lead to a division by zero below.
    if ( frameWidth <= 0 || !map->mapRenderer() )
      continue;
    SkrRectangle extent = map->mapRenderer()->extent();
    // Keeps the top edge and the width and fits the height to the frame: with a top of 500, a
    // width of 1000 and a frame of 200x100, the bottom becomes 500 - 1000 * 0.5 = 0.
    extent.setYMinimum( extent.yMaximum() - extent.width() * ( map->rect().height() / frameWidth ) );
    map->setNewExtent( extent );
    movedMaps << map;
  }

  // The segment length a template's scale bar has is chosen for the template's own map, in
  // its units: on a map moved to the project it could be a sliver or wider than the map,
  // so the bar chooses its length anew, as a bar put on that map does.
  for ( auto it = mItemPanels.constBegin(); it != mItemPanels.constEnd(); ++it )
  {
    SkrComposerScaleBar *scaleBar = dynamic_cast<SkrComposerScaleBar *>( it.key() );
    if ( scaleBar && movedMaps.contains( scaleBar->composerMap() ) )
      scaleBar->applyDefaultSize();
  }
}

bool SkrComposer::saveTemplate( const QString &fileName )
{
  QDomDocument doc;
  // The document serves as its own parent node, so "Composer" becomes the root element of a
  // template.
  writeXML( doc, doc );
  // as a project is written: only what reads back, and an earlier template stays until the
  // new one is whole (a name that is no file, a pipe or a device, is refused)
  QString error;
  const QByteArray text = SkrXmlUtils::savedBytes( doc, 1, &error );
  // Empty text means that the document couldn't be turned into bytes, and then no file is touched.
  // Either step leaves its reason in the same error text.
  if ( text.isEmpty() || !SkrReplacingFile::write( fileName, text, &error, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) )
  {
    warn( tr( "Save error" ), tr( "Error, could not save file: %1" ).arg( error ) );
    return false;
  }
  return true;
}

bool SkrComposer::loadTemplate( const QString &fileName )
{
  QFile templateFile( fileName );
  // None of the failures in this method harms the layout on screen: opening and parsing come
  // before any change, and readXML() looks for a composer before it deletes.
  if ( !templateFile.open( QIODevice::ReadOnly ) )
  {
    warn( tr( "Read error" ), tr( "Error, could not read file" ) );
    return false;
  }
  QDomDocument templateDocument;
  if ( !SkrXmlUtils::setContent( templateDocument, &templateFile, false ) )
  {
    warn( tr( "Read error" ), tr( "Content of template file is not valid" ) );
    return false;
  }
  // a document without a composer would only empty this one; the pictures the template names
  // are named by it (its folder and the SVG folders, unless it is trusted), as a project's are
  bool read = false;
  {
    // In force for just this block, so it covers the reading of the items and nothing after it.
    // The path is made absolute, so it doesn't depend on the current folder.
    const SkrSourceAccess::NamedByFile namedBy( QFileInfo( fileName ).absoluteFilePath() );
    read = readXML( templateDocument );
  }
  if ( !read )
  {
    warn( tr( "Read error" ), tr( "The template file holds no composer" ) );
    return false;
  }
  return true;
}

void SkrComposer::on_mActionSaveAsTemplate_triggered()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "UI/lastComposerTemplateDir" ), QString() ).toString();
  QString fileName = QFileDialog::getSaveFileName( this, tr( "Save template" ), lastDir,
                     tr( "Composer templates" ) + QStringLiteral( " (*.spt *.SPT)" ) );
  if ( fileName.isEmpty() )
    return;
  // Added just when the name has no suffix at all: "plan" becomes "plan.spt", while "plan.xml" is
  // kept, unlike in the PDF and SVG exports.
  if ( QFileInfo( fileName ).suffix().isEmpty() )
    fileName += QLatin1String( ".spt" );
  settings.setValue( QStringLiteral( "UI/lastComposerTemplateDir" ), QFileInfo( fileName ).absolutePath() );
  saveTemplate( fileName );
}

void SkrComposer::on_mActionLoadFromTemplate_triggered()
{
  QSettings settings;
  const QString lastDir = settings.value( QStringLiteral( "UI/lastComposerTemplateDir" ), QString() ).toString();
  const QString fileName = QFileDialog::getOpenFileName( nullptr, tr( "Load template" ), lastDir, QStringLiteral( "*.spt" ) );
  if ( fileName.isEmpty() )
    return;
  // Saving and loading share this folder setting. It is stored before the template is read, so it
  // holds even when loading fails.
  settings.setValue( QStringLiteral( "UI/lastComposerTemplateDir" ), QFileInfo( fileName ).absolutePath() );
  loadTemplate( fileName );
}
