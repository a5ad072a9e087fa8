/*
 * Sets up the main window's actions: switches them off, groups them, places them in menus and
 * toolbars, gives them icons and connects the project and layer commands. Dynamic properties on
 * the actions carry the state: skrPending marks a command still to be connected, skrTriggerBase
 * holds a connection count taken beforehand, and skrWaiting marks one that must stay off. The
 * order is connectActions(), then beginCountingActionConnections(), then the command connections,
 * then markWaitingActions(). buildMenus() must precede buildToolBars(), which fills the toolbar
 * menu and reuses the what's-this action. Tool button choices go through QSettings and return when
 * the buttons are next built.
 */
#include "skerryapp.h"

#include "skrapplication.h"
#include "skrcomposer.h"
#include "skrlazyiconengine.h"
#include "skrmaplayer.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrproject.h"
#include "skrproviderregistry.h"
#include "skrhandlebadlayers.h"

#include <QActionGroup>
#include <QDialogButtonBox>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWhatsThis>
#include <QWidgetAction>

#include <algorithm>

namespace
{
  /**
   * The theme image of each themed action of the form (object name, image name). The form
   * gives its actions no icons: they get them when the window is made to be shown
   * (applyTheme()), so an unattended run (a snapshot) reads none of these images.
   */
  struct ThemedAction
  {
    // Object name, matched exactly among the window's direct children; applyTheme() silently skips
    // a row whose name finds no action.
    const char *action;
    const char *image;
  };

  // Row order has no meaning, since each row is looked up by name. Several actions may share one
  // image, as the three that use mActionOptions.png do.
  const ThemedAction THEMED_ACTIONS[] =
  {
    { "mActionNewProject", "/mActionFileNew.png" },
    { "mActionOpenProject", "/mActionFileOpen.png" },
    { "mActionSaveProject", "/mActionFileSave.png" },
    { "mActionSaveProjectAs", "/mActionFileSaveAs.png" },
    { "mActionSaveMapAsImage", "/mActionSaveMapAsImage.png" },
    { "mActionNewPrintComposer", "/mActionNewComposer.png" },
    { "mActionShowComposerManager", "/mActionComposerManager.png" },
    { "mActionExit", "/mActionFileExit.png" },
    { "mActionUndo", "/mActionUndo.png" },
    { "mActionRedo", "/mActionRedo.png" },
    { "mActionCutFeatures", "/mActionEditCut.png" },
    { "mActionCopyFeatures", "/mActionEditCopy.png" },
    { "mActionPasteFeatures", "/mActionEditPaste.png" },
    { "mActionAddFeature", "/mActionCapturePoint.png" },
    { "mActionMoveFeature", "/mActionMoveFeature.png" },
    { "mActionDeleteSelected", "/mActionDeleteSelected.png" },
    { "mActionSimplifyFeature", "/mActionSimplify.png" },
    { "mActionAddRing", "/mActionAddRing.png" },
    { "mActionAddPart", "/mActionAddPart.png" },
    { "mActionDeleteRing", "/mActionDeleteRing.png" },
    { "mActionDeletePart", "/mActionDeletePart.png" },
    { "mActionReshapeFeatures", "/mActionReshape.png" },
    { "mActionSplitFeatures", "/mActionSplitFeatures.png" },
    { "mActionMergeFeatures", "/mActionMergeFeatures.png" },
    { "mActionMergeFeatureAttributes", "/mActionMergeFeatureAttributes.png" },
    { "mActionNodeTool", "/mActionNodeTool.png" },
    { "mActionRotatePointSymbols", "mActionRotatePointSymbols.png" },
    { "mActionPan", "/mActionPan.png" },
    { "mActionZoomIn", "/mActionZoomIn.png" },
    { "mActionZoomOut", "/mActionZoomOut.png" },
    { "mActionSelect", "/mActionSelect.png" },
    { "mActionSelectRectangle", "/mActionSelectRectangle.png" },
    { "mActionSelectPolygon", "/mActionSelectPolygon.png" },
    { "mActionSelectFreehand", "/mActionSelectFreehand.png" },
    { "mActionSelectRadius", "/mActionSelectRadius.png" },
    { "mActionDeselectAll", "/mActionDeselectAll.png" },
    { "mActionIdentify", "/mActionIdentify.png" },
    { "mActionMeasure", "/mActionMeasure.png" },
    { "mActionMeasureArea", "/mActionMeasureArea.png" },
    { "mActionMeasureAngle", "/mActionMeasureAngle.png" },
    { "mActionZoomFullExtent", "/mActionZoomFullExtent.png" },
    { "mActionZoomToLayer", "/mActionZoomToLayer.png" },
    { "mActionZoomToSelected", "/mActionZoomToSelected.png" },
    { "mActionZoomLast", "/mActionZoomLast.png" },
    { "mActionZoomNext", "/mActionZoomNext.png" },
    { "mActionZoomActualSize", "/mActionZoomActual.png" },
    { "mActionDecorationCopyright", "/plugins/copyright_label.png" },
    { "mActionDecorationNorthArrow", "/plugins/north_arrow.png" },
    { "mActionDecorationScaleBar", "/plugins/scale_bar.png" },
    { "mActionMapTips", "/mActionMapTips.png" },
    { "mActionNewBookmark", "/mActionNewBookmark.png" },
    { "mActionShowBookmarks", "/mActionShowBookmarks.png" },
    { "mActionDraw", "/mActionDraw.png" },
    { "mActionNewVectorLayer", "/mActionNewVectorLayer.png" },
    { "mActionNewSpatialiteLayer", "/mActionNewVectorLayer.png" },
    { "mActionAddOgrLayer", "/mActionAddOgrLayer.png" },
    { "mActionAddRasterLayer", "/mActionAddRasterLayer.png" },
    { "mActionAddPgLayer", "/mActionAddLayer.png" },
    { "mActionAddSpatiaLiteLayer", "/mActionAddSpatiaLiteLayer.png" },
    { "mActionAddMssqlLayer", "/mActionAddMssqlLayer.png" },
    { "mActionAddWmsLayer", "/mActionAddWmsLayer.png" },
    { "mActionAddWfsLayer", "/mActionAddWfsLayer.png" },
    { "mActionOpenTable", "/mActionOpenTable.png" },
    { "mActionSaveEdits", "/mActionSaveEdits.png" },
    { "mActionToggleEditing", "/mActionToggleEditing.png" },
    { "mActionRemoveLayer", "/mActionRemoveLayer.png" },
    { "mActionSetLayerCRS", "/mActionSetLayerCRS.png" },
    { "mActionSetProjectCRSFromLayer", "/mActionSetProjectCRSFromLayer.png" },
    { "mActionLabeling", "/mActionLabeling.png" },
    { "mActionAddToOverview", "/mActionInOverview.png" },
    { "mActionAddAllToOverview", "/mActionAddAllToOverview.png" },
    { "mActionRemoveAllFromOverview", "/mActionRemoveAllFromOverview.png" },
    { "mActionShowAllLayers", "/mActionShowAllLayers.png" },
    { "mActionHideAllLayers", "/mActionHideAllLayers.png" },
    { "mActionProjectProperties", "/mActionProjectProperties.png" },
    { "mActionCustomProjection", "/mActionCustomProjection.png" },
    { "mActionConfigureShortcuts", "/mActionOptions.png" },
    { "mActionCustomization", "/mActionOptions.png" },
    { "mActionOptions", "/mActionOptions.png" },
    { "mActionManagePlugins", "/mActionShowPluginManager.png" },
    { "mActionShowRasterCalculator", "/mActionShowRasterCalculator.png" },
    { "mActionHelpContents", "/mActionHelpContents.png" },
    { "mActionSkerryHomePage", "/mActionSkerryHomePage.png" },
    { "mActionCheckSkerryVersion", "/mActionCheckSkerryVersion.png" },
    { "mActionAbout", "/mActionHelpAbout.png" },
    { "mActionSponsors", "/mActionHelpSponsors.png" },
    { "mActionLocalHistogramStretch", "/mActionLocalHistogramStretch.png" },
    { "mActionFullHistogramStretch", "/mActionFullHistogramStretch.png" },
    { "mActionMoveLabel", "/mActionMoveLabel.png" },
    { "mActionRotateLabel", "/mActionRotateLabel.png" },
    { "mActionChangeLabelProperties", "/mActionChangeLabelProperties.png" },
    { "mActionTextAnnotation", "/mActionTextAnnotation.png" },
    { "mActionFormAnnotation", "/mActionFormAnnotation.png" },
    { "mActionAnnotation", "/mActionAnnotation.png" },
    { "mActionFeatureAction", "/mAction.png" },
    { "mActionToggleFullScreen", "/mActionToggleFullScreen.png" },
  };

  //! Actions whose image is the default theme's whatever the theme (set with the themed ones).
  const ThemedAction UNTHEMED_ACTIONS[] =
  {
    { "mActionOffsetCurve", "mActionOffsetCurve.png" },
    { "mActionPanToSelected", "mActionPanToSelected.png" },
    { "mActionCopyStyle", "mActionEditCopy.png" },
    { "mActionPasteStyle", "mActionEditPaste.png" },
  };
}

//! True when the text of \a a sorts before the text of \a b (locale-aware).
bool compareActionsByText( const QAction *a, const QAction *b )
{
  // Equal texts give false in both directions, which std::sort() requires of its comparison.
  return QString::localeAwareCompare( a->text(), b->text() ) < 0;
}

// Makes no connection itself: it only disables the listed actions and tags them skrPending. It has
// to run before the code that connects and enables commands, because a later run would switch
// those commands off again.
void SkerryApp::connectActions()
{
  mActionPluginSeparator1 = nullptr;
  mActionPluginSeparator2 = nullptr;
  mActionRasterSeparator = nullptr;

  // Every command starts disabled; connecting it to its slot enables it. The commands
  // left unconnected once the window is built wait for a part of the application that is
  // not in this build: they stay visible but disabled (markWaitingActions()).
  const QList<QAction *> pending
  {
    // project commands
    mActionNewProject, mActionOpenProject, mActionSaveProjectAs,
    // map image, print composers
    mActionSaveMapAsImage, mActionNewPrintComposer, mActionShowComposerManager,
    // undo panel
    mActionUndo, mActionRedo,
    // layer and feature commands
    mActionCutFeatures, mActionCopyFeatures, mActionPasteFeatures, mActionDeleteSelected,
    mActionMergeFeatures, mActionMergeFeatureAttributes, mActionDeselectAll, mActionCopyStyle,
    mActionPasteStyle, mActionOpenTable, mActionSaveEdits, mActionToggleEditing, mActionLayerSaveAs,
    mActionLayerSelectionSaveAs, mActionRemoveLayer, mActionSetLayerCRS, mActionSetProjectCRSFromLayer,
    mActionLayerProperties, mActionLayerSubsetString, mActionLabeling, mActionAddToOverview,
    mActionAddAllToOverview, mActionRemoveAllFromOverview, mActionShowAllLayers, mActionHideAllLayers,
    mActionLocalHistogramStretch, mActionFullHistogramStretch,
    // editing, selection, identify, measuring, annotation and label tools
    mActionAddFeature, mActionMoveFeature, mActionSimplifyFeature, mActionAddRing, mActionAddPart,
    mActionDeleteRing, mActionDeletePart, mActionReshapeFeatures, mActionOffsetCurve, mActionSplitFeatures,
    mActionNodeTool, mActionRotatePointSymbols, mActionSelect, mActionSelectRectangle, mActionSelectPolygon,
    mActionSelectFreehand, mActionSelectRadius, mActionIdentify, mActionMeasure, mActionMeasureArea,
    mActionMeasureAngle, mActionMoveLabel, mActionRotateLabel, mActionChangeLabelProperties,
    mActionTextAnnotation, mActionFormAnnotation, mActionAnnotation, mActionFeatureAction,
    // view commands
    mActionPan, mActionPanToSelected, mActionZoomIn, mActionZoomOut, mActionZoomFullExtent,
    mActionZoomToLayer, mActionZoomToSelected, mActionZoomLast, mActionZoomNext, mActionZoomActualSize,
    mActionMapTips, mActionDraw, mActionTileScale, mActionToggleFullScreen,
    // decorations
    mActionDecorationCopyright, mActionDecorationNorthArrow, mActionDecorationScaleBar,
    // bookmarks
    mActionNewBookmark, mActionShowBookmarks,
    // adding layers
    mActionNewVectorLayer, mActionNewSpatialiteLayer, mActionEmbedLayers, mActionAddOgrLayer,
    mActionAddRasterLayer, mActionAddPgLayer, mActionAddSpatiaLiteLayer, mActionAddMssqlLayer,
    mActionAddWmsLayer, mActionAddWfsLayer, mActionShowRasterCalculator,
    // settings dialogs
    mActionProjectProperties, mActionCustomProjection, mActionStyleManagerV2, mActionConfigureShortcuts,
    mActionCustomization, mActionOptions, mActionSnappingOptions,
    // plugins
    mActionManagePlugins, mActionShowPythonDialog,
    // help, version check, about
    mActionHelpContents, mActionHelpAPI, mActionSkerryHomePage, mActionCheckSkerryVersion,
    mActionAbout, mActionSponsors,
  };
  for ( QAction *action : pending )
  {
    // Disabling and tagging are separate on purpose: the enabled state can change later, while the
    // tag still tells markWaitingActions() which actions to examine.
    action->setEnabled( false );
    action->setProperty( "skrPending", true );
  }
}

namespace
{
  //! The number of connections to the triggered() signal of an action.
  struct TriggerReceivers : public QObject
  {
    // QObject::receivers() is protected. Naming it through this derived class yields a pointer to
    // the QObject member, which can then be called on any action without a cast; no
    // TriggerReceivers object is ever created.
    static int of( const QAction *action )
    {
      return ( action->*( &TriggerReceivers::receivers ) )( SIGNAL( triggered( bool ) ) );
    }
  };
}

// Stores how many receivers triggered() already has on each direct child action. Qt's menus, tool
// buttons and action groups connect to that signal themselves, so a count above zero does not
// prove that a command exists. The baseline is meaningful only if taken after those are set up and
// before the commands are connected; a command connected earlier would be counted in it and look
// absent.
void SkerryApp::beginCountingActionConnections()
{
  const QList<QAction *> actions = findChildren<QAction *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QAction *action : actions )
    action->setProperty( "skrTriggerBase", TriggerReceivers::of( action ) );
}

// Compares the present receiver count of each pending action with its baseline and shuts off those
// that gained nothing. Run it after the last command connection, since nothing here clears
// skrWaiting again if a command is connected later.
void SkerryApp::markWaitingActions()
{
  const QList<QAction *> actions = findChildren<QAction *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QAction *action : actions )
  {
    // Actions outside the list in connectActions() have no such property; the invalid variant
    // reads as false and they are left alone.
    if ( !action->property( "skrPending" ).toBool() )
      continue;
    const QVariant base = action->property( "skrTriggerBase" );
    // With a baseline of 2, say from a menu and a group, a connected command raises the count to 3
    // and the action is kept; a count still at 2 means nothing was added. An action with no
    // recorded baseline also falls through and is marked as waiting.
    if ( base.isValid() && TriggerReceivers::of( action ) > base.toInt() )
      continue;
    // no command behind it: the enabling rules must not switch it on either
    action->setProperty( "skrWaiting", true );
    action->setEnabled( false );
  }
}

// Lists the object names of actions flagged skrWaiting, both those found by markWaitingActions()
// and the provider commands flagged in connectProjectAndLayerActions(). The list is empty if
// neither has flagged one yet.
QStringList SkerryApp::waitingActionNames() const
{
  QStringList names;
  const QList<QAction *> actions = findChildren<QAction *>( QString(), Qt::FindDirectChildrenOnly );
  for ( QAction *action : actions )
  {
    if ( action->property( "skrWaiting" ).toBool() )
      names << action->objectName();
  }
  return names;
}

// Puts the tool actions, together with some one-shot edit commands, in one group. A QActionGroup
// is exclusive by default, so checking one checkable member unchecks the one checked before. The
// group also connects to triggered() of its members, so it has to exist before the baseline count
// is taken.
void SkerryApp::groupMapToolActions()
{
  mMapToolGroup = new QActionGroup( this );
  const QList<QAction *> actions
  {
    mActionPan, mActionZoomIn, mActionZoomOut, mActionIdentify, mActionFeatureAction, mActionSelect,
    mActionSelectRectangle, mActionSelectPolygon, mActionSelectFreehand, mActionSelectRadius,
    mActionDeselectAll, mActionMeasure, mActionMeasureArea, mActionMeasureAngle, mActionAddFeature,
    mActionMoveFeature, mActionReshapeFeatures, mActionSplitFeatures, mActionDeleteSelected, mActionAddRing,
    mActionAddPart, mActionSimplifyFeature, mActionDeleteRing, mActionDeletePart, mActionMergeFeatures,
    mActionMergeFeatureAttributes, mActionNodeTool, mActionRotatePointSymbols, mActionMoveLabel,
    mActionRotateLabel, mActionChangeLabelProperties
  };
  for ( QAction *action : actions )
    mMapToolGroup->addAction( action );
}

// Creates the panel and toolbar submenus and places them, with the full screen and project
// properties actions, according to the desktop's conventions. mToolbarMenu stays empty until
// buildToolBars() adds the toggles.
void SkerryApp::buildMenus()
{
  mPanelMenu = new QMenu( tr( "Panels" ), this );
  mPanelMenu->setObjectName( QStringLiteral( "mPanelMenu" ) );
  mToolbarMenu = new QMenu( tr( "Toolbars" ), this );
  mToolbarMenu->setObjectName( QStringLiteral( "mToolbarMenu" ) );

  // the style's dialog-button layout tells which desktop's menu conventions to follow
  const int layout = style()->styleHint( QStyle::SH_DialogButtonLayout, nullptr, this );

  if ( layout == QDialogButtonBox::MacLayout || layout == QDialogButtonBox::GnomeLayout )
  {
    // Both insertions go directly before the composer action, so the result reads project
    // properties, separator, new composer.
    mFileMenu->insertAction( mActionNewPrintComposer, mActionProjectProperties );
    mFileMenu->insertSeparator( mActionNewPrintComposer );
    // Removing the action only takes it out of this menu; the action itself lives on in the file
    // menu.
    mSettingsMenu->removeAction( mActionProjectProperties );
  }

  if ( layout == QDialogButtonBox::KdeLayout )
  {
    // The project properties action is a usable anchor here because only the Mac and Gnome layouts
    // take it out of the settings menu. Inserting each item before it keeps the written order:
    // panels, toolbars, full screen, separator, project properties.
    QAction *before = mActionProjectProperties;
    mSettingsMenu->insertMenu( before, mPanelMenu );
    mSettingsMenu->insertMenu( before, mToolbarMenu );
    mSettingsMenu->insertAction( before, mActionToggleFullScreen );
    mSettingsMenu->insertSeparator( before );
  }
  else
  {
    // Every layout other than KDE's comes here, including Mac and Gnome after their change to the
    // file menu above.
    mViewMenu->addSeparator();
    mViewMenu->addMenu( mPanelMenu );
    mViewMenu->addMenu( mToolbarMenu );
    mViewMenu->addAction( mActionToggleFullScreen );
  }

  // filled by plugins; they enter the menu bar with their first entry
  mDatabaseMenu = new QMenu( tr( "&Database" ), this );
  mVectorMenu = new QMenu( tr( "Vect&or" ), this );
  mWebMenu = new QMenu( tr( "&Web" ), this );

  // One what's-this action serves the Help menu and the Help toolbar: two actions with
  // its shortcut would make the key ambiguous.
  mActionWhatsThis = QWhatsThis::createAction( this );
  mActionWhatsThis->setObjectName( QStringLiteral( "mActionWhatsThis" ) );
  mHelpMenu->insertAction( mActionHelpAPI, mActionWhatsThis );
}

// Builds a button whose arrow opens the given entries and whose face shows the one last chosen.
// The settings key holds the position in the list, not a name, so reordering the entries changes
// what a stored value means. The list must not be empty, because the fallback reads its first
// element.
QToolButton *SkerryApp::createToolButton( QWidget *parent, const QList<QAction *> &entries, const QString &settingsKey )
{
  QToolButton *button = new QToolButton( parent );
  button->setPopupMode( QToolButton::MenuButtonPopup );
  button->addActions( entries );
  const int index = QSettings().value( settingsKey, 0 ).toInt();
  // A stored index outside the list falls back to the first entry: with five entries, 3 selects
  // the fourth, while 7 or -1 selects the first. A missing or non-numeric setting reads as 0.
  button->setDefaultAction( index >= 0 && index < entries.size() ? entries.at( index ) : entries.at( 0 ) );
  connect( button, &QToolButton::triggered, this, &SkerryApp::toolButtonActionTriggered );
  return button;
}

// Sets the icon size, fills the toolbar menu with sorted visibility toggles and inserts the
// drop-down buttons. It uses mToolbarMenu and mActionWhatsThis, so buildMenus() must have run.
void SkerryApp::buildToolBars()
{
  const int size = QSettings().value( QStringLiteral( "/IconSize" ), 24 ).toInt();
  setIconSize( QSize( size, size ) );

  const QList<QToolBar *> toolBars
  {
    mFileToolBar, mLayerToolBar, mDigitizeToolBar, mAdvancedDigitizeToolBar, mMapNavToolBar,
    mAttributesToolBar, mPluginToolBar, mHelpToolBar, mRasterToolBar, mVectorToolBar, mDatabaseToolBar,
    mWebToolBar, mLabelToolBar
  };
  QList<QAction *> toggles;
  for ( QToolBar *toolBar : toolBars )
  {
    QAction *toggle = toolBar->toggleViewAction();
    // Drops the leading letter of the toolbar's name, so mFileToolBar gives
    // mActionToggleFileToolBar. Qt creates the toggle without an object name of its own.
    toggle->setObjectName( QStringLiteral( "mActionToggle" ) + toolBar->objectName().mid( 1 ) );
    toggles << toggle;
  }
  std::sort( toggles.begin(), toggles.end(), compareActionsByText );
  mToolbarMenu->addActions( toggles );

  // The order of these entries must match the index column in toolButtonActionTriggered(), and the
  // key must be the same there; otherwise the wrong tool is restored at the next start. The same
  // holds for the measure and annotation buttons below.
  QToolButton *selectButton = createToolButton( mAttributesToolBar,
  { mActionSelect, mActionSelectRectangle, mActionSelectPolygon, mActionSelectFreehand, mActionSelectRadius },
  QStringLiteral( "/UI/selectTool" ) );
  // Inserting a widget returns the action that stands for it in the toolbar. It is kept because
  // the feature action button is placed relative to it.
  QAction *selectAction = mAttributesToolBar->insertWidget( mActionDeselectAll, selectButton );
  selectAction->setObjectName( QStringLiteral( "ActionSelect" ) );

  // Built by hand rather than with createToolButton(), so its choice is neither stored in the
  // settings nor handled by toolButtonActionTriggered().
  QToolButton *featureActionButton = new QToolButton( mAttributesToolBar );
  featureActionButton->setPopupMode( QToolButton::MenuButtonPopup );
  featureActionButton->setDefaultAction( mActionFeatureAction );
  mFeatureActionMenu = new QMenu( featureActionButton );
  // The menu lists the current layer's attribute actions: it is refreshed before it shows
  // and its choice becomes the default action, once the feature-action commands exist.
  featureActionButton->setMenu( mFeatureActionMenu );
  // Goes before the select button, giving the order feature action, select, deselect all.
  QAction *featureAction = mAttributesToolBar->insertWidget( selectAction, featureActionButton );
  featureAction->setObjectName( QStringLiteral( "ActionFeatureAction" ) );

  QToolButton *measureButton = createToolButton( mAttributesToolBar,
  { mActionMeasure, mActionMeasureArea, mActionMeasureAngle }, QStringLiteral( "/UI/measureTool" ) );
  QAction *measureAction = mAttributesToolBar->insertWidget( mActionMapTips, measureButton );
  measureAction->setObjectName( QStringLiteral( "ActionMeasure" ) );

  // Created without a parent; addWidget() below hands the button over to the toolbar.
  QToolButton *annotationButton = createToolButton( nullptr,
  { mActionTextAnnotation, mActionFormAnnotation, mActionAnnotation }, QStringLiteral( "/UI/annotationTool" ) );
  QAction *annotationAction = mAttributesToolBar->addWidget( annotationButton );
  annotationAction->setObjectName( QStringLiteral( "ActionAnnotation" ) );

  mHelpToolBar->addAction( mActionWhatsThis );
}

// Makes the entry picked from a button's menu its new face and stores its index for
// createToolButton() to read. Picking mActionSelectPolygon, for instance, writes 2 under
// /UI/selectTool, and the next start takes the third entry.
void SkerryApp::toolButtonActionTriggered( QAction *action )
{
  // The button is known only through sender(), so a direct call, outside a signal, finds none and
  // does nothing.
  QToolButton *button = qobject_cast<QToolButton *>( sender() );
  if ( !button )
    return;

  struct Entry
  {
    QAction *action;
    const char *key;
    int index;
  };
  const Entry entries[] =
  {
    { mActionSelect, "/UI/selectTool", 0 },
    { mActionSelectRectangle, "/UI/selectTool", 1 },
    { mActionSelectPolygon, "/UI/selectTool", 2 },
    { mActionSelectFreehand, "/UI/selectTool", 3 },
    { mActionSelectRadius, "/UI/selectTool", 4 },
    { mActionMeasure, "/UI/measureTool", 0 },
    { mActionMeasureArea, "/UI/measureTool", 1 },
    { mActionMeasureAngle, "/UI/measureTool", 2 },
    { mActionTextAnnotation, "/UI/annotationTool", 0 },
    { mActionFormAnnotation, "/UI/annotationTool", 1 },
    { mActionAnnotation, "/UI/annotationTool", 2 },
  };
  for ( const Entry &entry : entries )
  {
    if ( entry.action == action )
    {
      QSettings().setValue( QLatin1String( entry.key ), entry.index );
      break;
    }
  }
  // Outside the loop on purpose: an action with no row in the table still becomes the button's
  // default, it is just not remembered.
  button->setDefaultAction( action );
}

// Takes Qt's own context menu, which lists the dock panels, a separator and then the toolbars, and
// sorts each half by text. The base class may return null when there is nothing to list, and that
// is passed on. The caller owns the returned menu.
QMenu *SkerryApp::createPopupMenu()
{
  QMenu *menu = QMainWindow::createPopupMenu();
  if ( !menu || menu->actions().isEmpty() )
    return menu;

  QList<QAction *> panels;
  QList<QAction *> toolBars;
  bool afterSeparator = false;
  // A copy of the list, so that removing actions from the menu below does not disturb the
  // iteration.
  const QList<QAction *> actions = menu->actions();
  for ( QAction *action : actions )
  {
    if ( action->isSeparator() )
    {
      // The first separator ends the panels; everything after it counts as a toolbar. Separators
      // are not collected, and a new one is added when the menu is refilled.
      afterSeparator = true;
      continue;
    }
    ( afterSeparator ? toolBars : panels ) << action;
  }
  std::sort( panels.begin(), panels.end(), compareActionsByText );
  std::sort( toolBars.begin(), toolBars.end(), compareActionsByText );

  // Removal does not delete the toggles, which belong to their docks and toolbars, so the same
  // actions can be added back in sorted order.
  for ( QAction *action : actions )
    menu->removeAction( action );
  menu->addActions( panels );
  menu->addSeparator();
  menu->addActions( toolBars );
  return menu;
}

// Switches the theme and hands out icons. It can be called again for each change of theme: themed
// actions are reassigned every time, and open composers follow. The signal comes last, so its
// receivers find the window and the composers already updated.
void SkerryApp::applyTheme( const QString &themeName )
{
  SkrApplication::setThemeName( themeName );
  for ( const ThemedAction &entry : UNTHEMED_ACTIONS )
  {
    QAction *action = findChild<QAction *>( QLatin1String( entry.action ), Qt::FindDirectChildrenOnly );
    // The null check means these icons are set once; a later theme change leaves them as they are,
    // since their image does not depend on the theme.
    if ( action && action->icon().isNull() )
      action->setIcon( SkrLazyIconEngine::icon( SkrApplication::defaultThemePath() + QLatin1String( entry.image ) ) );
  }
  for ( const ThemedAction &entry : THEMED_ACTIONS )
  {
    if ( QAction *action = findChild<QAction *>( QLatin1String( entry.action ), Qt::FindDirectChildrenOnly ) )
      action->setIcon( themeIcon( QLatin1String( entry.image ) ) );
  }
  for ( SkrComposer *composer : qAsConst( mPrintComposers ) )
    composer->applyThemeIcons();
  emit currentThemeChanged( themeName );
}

// Applies a size in pixels to the window, its toolbars and the open composers. It does not store
// the value, while buildToolBars() reads /IconSize from the settings.
void SkerryApp::applyIconSize( int size )
{
  setIconSize( QSize( size, size ) );
  // The search is recursive, so it also reaches toolbars nested in panels, which do not take their
  // size from the main window.
  const QList<QToolBar *> toolBars = findChildren<QToolBar *>();
  for ( QToolBar *toolBar : toolBars )
    toolBar->setIconSize( QSize( size, size ) );
  for ( SkrComposer *composer : qAsConst( mPrintComposers ) )
    composer->applyIconSize( size );
}

// Replaces the window's whole style sheet, so any rule set on it before is lost. A size of 9 gives
// "font-size: 9pt; ", which has no selector and therefore applies to the window and its child
// widgets.
void SkerryApp::applyFontSize( int fontSize )
{
  setStyleSheet( QStringLiteral( "font-size: %1pt; " ).arg( fontSize ) );
  for ( SkrComposer *composer : qAsConst( mPrintComposers ) )
    composer->applyFontSize( fontSize );
}

// Connects the project and layer commands, then decides which of them are enabled. Call it between
// beginCountingActionConnections() and markWaitingActions(): earlier, its connections would vanish
// into the baseline, and later, its pending commands would already be marked as waiting.
void SkerryApp::connectProjectAndLayerActions()
{
  // The lambda drops the checked flag that triggered() carries, so fileSave() is called without
  // arguments.
  connect( mActionSaveProject, &QAction::triggered, this, [this] { fileSave(); } );
  connect( mActionExit, &QAction::triggered, this, &SkerryApp::fileExit );
  connect( mActionNewProject, &QAction::triggered, this, qOverload<>( &SkerryApp::fileNew ) );
  connect( mActionOpenProject, &QAction::triggered, this, &SkerryApp::fileOpen );
  connect( mActionSaveProjectAs, &QAction::triggered, this, &SkerryApp::fileSaveAs );
  connect( mRecentProjectsMenu, &QMenu::triggered, this, qOverload<QAction *>( &SkerryApp::openProject ) );
  connect( mActionAddOgrLayer, &QAction::triggered, this, qOverload<>( &SkerryApp::addVectorLayer ) );
  connect( mActionAddRasterLayer, &QAction::triggered, this, qOverload<>( &SkerryApp::addRasterLayer ) );
  connect( mActionShowRasterCalculator, &QAction::triggered, this, &SkerryApp::showRasterCalculator );
  connect( mActionAddPgLayer, &QAction::triggered, this, &SkerryApp::addDatabaseLayer );
  connect( mActionAddSpatiaLiteLayer, &QAction::triggered, this, &SkerryApp::addSpatiaLiteLayer );
  connect( mActionAddMssqlLayer, &QAction::triggered, this, &SkerryApp::addMssqlLayer );
  connect( mActionAddWmsLayer, &QAction::triggered, this, &SkerryApp::addWmsLayer );
  connect( mActionAddWfsLayer, &QAction::triggered, this, qOverload<>( &SkerryApp::addWfsLayer ) );
  connect( mActionNewVectorLayer, &QAction::triggered, this, &SkerryApp::newVectorLayer );
  connect( mActionNewSpatialiteLayer, &QAction::triggered, this, &SkerryApp::newSpatialiteLayer );
  connect( mActionEmbedLayers, &QAction::triggered, this, &SkerryApp::embedLayers );
  // connect() does not alter the enabled state, so the commands disabled in connectActions() need
  // this explicit step. The five provider commands are left out because their state depends on the
  // check below.
  for ( QAction *action : { mActionSaveProject, mActionExit, mActionNewProject, mActionOpenProject, mActionSaveProjectAs,
                            mActionAddOgrLayer, mActionAddRasterLayer, mActionNewVectorLayer, mActionNewSpatialiteLayer, mActionEmbedLayers,
                            mActionShowRasterCalculator } )
    action->setEnabled( true );

  // a provider's source dialog is offered only when the provider library supplies one (as its
  // description says: the library itself is loaded when the dialog is first asked for)
  const QList<QPair<QAction *, QString> > providerActions
  {
    { mActionAddPgLayer, QStringLiteral( "postgres" ) }, { mActionAddSpatiaLiteLayer, QStringLiteral( "spatialite" ) },
    { mActionAddMssqlLayer, QStringLiteral( "mssql" ) }, { mActionAddWmsLayer, QStringLiteral( "wms" ) },
    { mActionAddWfsLayer, QStringLiteral( "WFS" ) },
  };
  for ( const auto &entry : providerActions )
  {
    const bool available = SkrProviderRegistry::instance()->providesFunction( entry.second, QStringLiteral( "selectWidget" ) );
    entry.first->setEnabled( available );
    // The flag has to be set here: these actions have a connected slot, so markWaitingActions()
    // sees a raised count and passes over them. If the mssql provider offers no dialog, for
    // example, its action is disabled and appears in waitingActionNames().
    if ( !available )
      entry.first->setProperty( "skrWaiting", true );
  }

  connect( mMapLegend, &SkrLegend::currentLayerChanged, this, &SkerryApp::activateDeactivateLayerRelatedActions );
  connect( mMapLegend, &QTreeWidget::itemSelectionChanged, this, &SkerryApp::legendLayerSelectionChanged );
  connect( mMapCanvas, &SkrMapCanvas::selectionChanged, this, &SkerryApp::selectionChanged );

  SkrProject *project = SkrProject::instance();
  // layers of a project file that fail to load are offered for repair (the project owns the handler)
  project->setBadLayerHandler( new SkrHandleBadLayersHandler() );
  connect( project, &SkrProject::oldProjectVersionWarning, this, &SkerryApp::oldProjectVersionWarning );
  // Reading and writing share one slot, because saving under another name can change the project's
  // directory just as opening a project can.
  connect( project, &SkrProject::readProject, this, &SkerryApp::updateProjectDirOnPythonPath );
  connect( project, &SkrProject::writeProject, this, &SkerryApp::updateProjectDirOnPythonPath );
}
