// Enabling the layer-related actions from the current layer, its editing state and what
// its data provider can do.

#include "skerryapp.h"

#include "skrattributeaction.h"
#include "skrclipboard.h"
#include "skrcontrastenhancement.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayer.h"
#include "skrmaplayerregistry.h"
#include "skrmaptool.h"
#include "skrmaptoolmovelabel.h"
#include "skrmaptoolrotatelabel.h"
#include "skrmaptoolrotatepointsymbols.h"
#include "skrrasterdataprovider.h"
#include "skrrasterlayer.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QUndoStack>

namespace
{
  //! Whether a copied layer style is on the system clipboard.
  bool styleOnClipboard()
  {
    // The clipboard pointer is tested before use, and mimeData() may give null as well, so both
    // cases answer false. The format name has to match STYLE_MIME in skerryapp_layercommands.cpp,
    // under which copyStyle stores the style; if one changes without the other, paste is no longer
    // offered after a copy.
    const QMimeData *data = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
    return data && data->hasFormat( QStringLiteral( "application/skerry.style" ) );
  }
}

// Works from the general to the particular: the label tools are judged over the whole registry,
// then come the commands for no layer, those for any kind of layer, and last those for vector or
// raster layers. Later calls of set for the same action override earlier ones, so the order of the
// steps counts. A null layer means that there is no current layer and ends the method early.
void SkerryApp::activateDeactivateLayerRelatedActions( SkrMapLayer *layer )
{
  // A tool action whose map tool is not part of this build stays off whatever the layer
  // allows: enabling it would offer a command that does nothing.
  const QList<QPair<QAction *, SkrMapTool *> > toolActions
  {
    { mActionSelect, mMapTools.mSelect }, { mActionSelectRectangle, mMapTools.mSelectRectangle },
    { mActionSelectPolygon, mMapTools.mSelectPolygon }, { mActionSelectFreehand, mMapTools.mSelectFreehand },
    { mActionSelectRadius, mMapTools.mSelectRadius }, { mActionIdentify, mMapTools.mIdentify },
    { mActionFeatureAction, mMapTools.mFeatureAction }, { mActionAddFeature, mMapTools.mAddFeature },
    { mActionAddPart, mMapTools.mAddPart }, { mActionDeletePart, mMapTools.mDeletePart },
    { mActionMoveFeature, mMapTools.mMoveFeature }, { mActionNodeTool, mMapTools.mNodeTool },
    { mActionOffsetCurve, mMapTools.mOffsetCurve }, { mActionAddRing, mMapTools.mAddRing },
    { mActionDeleteRing, mMapTools.mDeleteRing }, { mActionReshapeFeatures, mMapTools.mReshapeFeatures },
    { mActionSplitFeatures, mMapTools.mSplitFeatures }, { mActionSimplifyFeature, mMapTools.mSimplifyFeature },
    { mActionRotatePointSymbols, mMapTools.mRotatePointSymbolsTool }, { mActionMoveLabel, mMapTools.mMoveLabel },
    { mActionRotateLabel, mMapTools.mRotateLabel }, { mActionChangeLabelProperties, mMapTools.mChangeLabelProperties },
  };
  // The wish passed in can only be lowered here, never raised: a missing map tool or a set
  // skrWaiting property turns true into false, while false stays false. Enabling an action
  // directly instead of through this helper would bypass both checks.
  auto set = [&toolActions]( QAction *action, bool on )
  {
    // Null actions are accepted, so the lists below may name an action that does not exist.
    if ( !action )
      return;
    for ( const auto &entry : toolActions )
    {
      // Actions that are not in the table are left alone by this test. For example, with
      // mMapTools.mOffsetCurve null, set( mActionOffsetCurve, true ) ends in setEnabled( false ).
      if ( entry.first == action && !entry.second )
        on = false;
    }
    // a command whose window or tool is not part of the build stays off
    if ( action->property( "skrWaiting" ).toBool() )
      on = false;
    action->setEnabled( on );
  };

  // 1. label tools: any editable layer of the registry labelled by the engine or with diagrams counts
  bool moveLabel = false;
  bool rotateLabel = false;
  bool changeLabel = false;
  // The tools are asked which fields hold label positions and rotations. When a tool is missing,
  // its pointer is null here and its flag stays false for the whole loop.
  const SkrMapToolMoveLabel *moveTool = qobject_cast<SkrMapToolMoveLabel *>( mMapTools.mMoveLabel );
  const SkrMapToolRotateLabel *rotateTool = qobject_cast<SkrMapToolRotateLabel *>( mMapTools.mRotateLabel );
  // The label tools do not depend on the current layer, so this part looks at the whole registry
  // and runs before the test for a null layer.
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( SkrMapLayer *candidate : layers )
  {
    SkrVectorLayer *vl = qobject_cast<SkrVectorLayer *>( candidate );
    // Moving or rotating a label changes attribute values of the layer, which is why layers
    // outside editing mode do not count.
    if ( !vl || !vl->isEditable() )
      continue;
    // A layer with diagrams passes whatever its labelling property says; without diagrams the
    // property must read exactly "pal".
    if ( !vl->diagramRenderer() && vl->customProperty( QStringLiteral( "labeling" ) ).toString() != QLatin1String( "pal" ) )
      continue;
    // The lookups need somewhere to put the column indexes, but just their yes or no answer is
    // used here.
    int xCol = -1, yCol = -1, rotationCol = -1;
    // The flag is tested first, so once one layer has position fields the remaining layers are no
    // longer searched for them. Fields for the label position or for the diagram position are
    // equally good.
    if ( !moveLabel && moveTool && ( moveTool->findLabelPositionFields( vl, xCol, yCol ) || moveTool->findDiagramPositionFields( vl, xCol, yCol ) ) )
      moveLabel = true;
    if ( !rotateLabel && rotateTool && rotateTool->findLabelRotationField( vl, rotationCol ) )
      rotateLabel = true;
    // Changing label properties needs no particular field: the first layer that gets this far is
    // enough.
    changeLabel = true;
    // Ends the search as soon as nothing more can be learned. If the move or rotate tool is
    // missing, its flag can never become true and the loop runs through the whole registry.
    if ( moveLabel && rotateLabel && changeLabel )
      break;
  }
  set( mActionMoveLabel, moveLabel );
  set( mActionRotateLabel, rotateLabel );
  set( mActionChangeLabelProperties, changeLabel );

  QSettings settings;
  // Mode 0, also the default when nothing is stored, ties identifying to the current layer: it is
  // then off without a layer, and for a raster layer it depends on the provider. With another mode
  // the action stays available in both cases.
  const int identifyMode = settings.value( QStringLiteral( "/Map/identifyMode" ), 0 ).toInt();

  // 2. no layer
  if ( !layer )
  {
    // Identify is missing from this list because its state without a layer depends on the mode
    // read above. The label actions are in it, so without a current layer they end up off even if
    // the registry search found a suitable layer.
    const QList<QAction *> off
    {
      mActionSelect, mActionSelectRectangle, mActionSelectPolygon, mActionSelectFreehand, mActionSelectRadius,
      mActionOpenTable, mActionLayerSaveAs, mActionLayerSelectionSaveAs, mActionLayerProperties,
      mActionAddToOverview, mActionZoomToLayer, mActionCopyStyle, mActionPasteStyle,
      mActionLocalHistogramStretch, mActionFullHistogramStretch, mActionZoomActualSize, mActionCopyFeatures,
      mActionFeatureAction, mActionLayerSubsetString, mActionToggleEditing, mActionSaveEdits,
      mActionPasteFeatures, mActionAddFeature, mActionDeleteSelected, mActionCutFeatures, mActionMergeFeatures,
      mActionMergeFeatureAttributes, mActionAddPart, mActionDeletePart, mActionMoveFeature, mActionNodeTool,
      mActionOffsetCurve, mActionAddRing, mActionDeleteRing, mActionReshapeFeatures, mActionSplitFeatures,
      mActionSimplifyFeature, mActionRotatePointSymbols, mActionUndo, mActionRedo, mActionMoveLabel,
      mActionRotateLabel, mActionChangeLabelProperties, mActionLabeling,
    };
    for ( QAction *action : off )
      set( action, false );
    set( mActionIdentify, identifyMode != 0 );
    return;
  }

  // 3. any layer; the labelling engine labels vector layers only
  set( mActionLayerProperties, true );
  set( mActionLabeling, qobject_cast<SkrVectorLayer *>( layer ) != nullptr );
  set( mActionAddToOverview, true );
  set( mActionZoomToLayer, true );
  set( mActionCopyStyle, true );
  set( mActionPasteStyle, styleOnClipboard() );

  // Both kinds of layer are recognised by casting. A layer that is neither keeps just the settings
  // made in step 3.
  if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
  {
    // Taken once, so that the rules below all judge the same state. Most edit commands need three
    // things together: editing mode, a matching provider capability and, for some, a selection.
    const bool editing = vlayer->isEditable();
    const bool selection = vlayer->selectedFeatureCount() > 0;
    SkrVectorDataProvider *provider = vlayer->dataProvider();

    // These commands need no more than a vector layer, so they are set before the provider is
    // looked at.
    for ( QAction *action : { mActionSelect, mActionSelectRectangle, mActionSelectPolygon, mActionSelectFreehand,
                              mActionSelectRadius, mActionIdentify, mActionOpenTable, mActionLayerSaveAs,
                              mActionLayerSelectionSaveAs } )
      set( action, true );
    set( mActionLocalHistogramStretch, false );
    set( mActionFullHistogramStretch, false );
    set( mActionZoomActualSize, false );
    set( mActionCopyFeatures, selection );
    set( mActionFeatureAction, vlayer->actions()->size() > 0 );

    if ( !provider )
    {
      set( mActionLayerSubsetString, false );
      return;
    }
    set( mActionLayerSubsetString, provider->supportsSubsetString() && !editing );

    // a layer that is not being edited takes the edit tool out of the canvas
    if ( !editing && mMapCanvas->mapTool() && mMapCanvas->mapTool()->isEditTool() && mNonEditMapTool )
      mMapCanvas->setMapTool( mNonEditMapTool );

    // The capabilities are a bit mask; each test below turns one bit into a bool, where any
    // non-zero result counts as true.
    const int cap = provider->capabilities();
    const bool canAdd = cap & SkrVectorDataProvider::AddFeatures;
    const bool canDelete = cap & SkrVectorDataProvider::DeleteFeatures;
    const bool canChangeAttributes = cap & SkrVectorDataProvider::ChangeAttributeValues;
    const bool canChangeGeometries = cap & SkrVectorDataProvider::ChangeGeometries;
    // One of these bits is enough to enter the branch below, but toggling and saving also need
    // ChangeAttributeValues. A provider that offers AddFeatures alone enters the branch and still
    // gets both actions disabled.
    const int editingCaps = SkrVectorDataProvider::AddFeatures | SkrVectorDataProvider::DeleteFeatures |
                            SkrVectorDataProvider::ChangeAttributeValues | SkrVectorDataProvider::AddAttributes |
                            SkrVectorDataProvider::DeleteAttributes | SkrVectorDataProvider::ChangeGeometries;
    if ( cap & editingCaps )
    {
      set( mActionToggleEditing, canChangeAttributes && !vlayer->isReadOnly() );
      // Brings the check mark into line with the layer. This also puts it back when the user
      // clicked the action and then cancelled the question in toggleEditing, which calls this
      // method at its end for the active layer.
      mActionToggleEditing->setChecked( editing );
      set( mActionSaveEdits, canChangeAttributes && editing );
    }
    else
    {
      set( mActionToggleEditing, false );
      set( mActionSaveEdits, false );
    }

    set( mActionPasteFeatures, canAdd && editing && !clipboard()->isEmpty() );
    set( mActionAddFeature, canAdd && editing );
    set( mActionDeleteSelected, editing && canDelete && selection );
    set( mActionCutFeatures, editing && canDelete && selection );
    set( mActionMergeFeatures, editing && canChangeAttributes && selection && canDelete && canAdd );
    set( mActionMergeFeatureAttributes, editing && canChangeAttributes && selection );
    // These tools change the shape of existing features, so they ask for ChangeGeometries and not
    // for AddFeatures.
    for ( QAction *action : { mActionAddPart, mActionDeletePart, mActionMoveFeature, mActionNodeTool } )
      set( action, editing && canChangeGeometries );
    if ( !( editing && canChangeGeometries ) )
      set( mActionOffsetCurve, false );

    // The geometry type decides which shape tools make sense, and the icon of the add action
    // follows it.
    switch ( vlayer->geometryType() )
    {
      case Skerry::Point:
        mActionAddFeature->setIcon( themeIcon( QStringLiteral( "/mActionCapturePoint.png" ) ) );
        // The loop turns the rotate action off together with the others, and the call after it
        // decides anew, so the two must stay in this order. Rotating a point symbol writes an
        // attribute, hence the test for canChangeAttributes and for a rotation field in the layer.
        for ( QAction *action : { mActionAddRing, mActionReshapeFeatures, mActionSplitFeatures, mActionSimplifyFeature,
                                  mActionDeleteRing, mActionRotatePointSymbols } )
          set( action, false );
        set( mActionRotatePointSymbols, editing && canChangeAttributes &&
             SkrMapToolRotatePointSymbols::layerHasRotationField( vlayer ) );
        break;
      case Skerry::Line:
        mActionAddFeature->setIcon( themeIcon( QStringLiteral( "/mActionCaptureLine.png" ) ) );
        for ( QAction *action : { mActionReshapeFeatures, mActionSplitFeatures, mActionSimplifyFeature } )
          set( action, editing && canAdd );
        // The offset curve tool is switched on for line layers here, and it needs
        // ChangeAttributeValues in addition to the conditions already tested.
        if ( editing && canAdd )
          set( mActionOffsetCurve, canChangeAttributes );
        set( mActionAddRing, false );
        set( mActionDeleteRing, false );
        break;
      case Skerry::Polygon:
        mActionAddFeature->setIcon( themeIcon( QStringLiteral( "/mActionCapturePolygon.png" ) ) );
        // Unlike the line case this includes the two ring tools, since a ring needs an area to lie
        // in.
        for ( QAction *action : { mActionAddRing, mActionReshapeFeatures, mActionSplitFeatures, mActionSimplifyFeature,
                                  mActionDeleteRing } )
          set( action, editing && canAdd );
        break;
      default:
        break;
    }
    return;
  }

  if ( SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer ) )
  {
    for ( QAction *action : { mActionSelect, mActionSelectRectangle, mActionSelectPolygon, mActionSelectFreehand,
                              mActionSelectRadius, mActionOpenTable, mActionLayerSaveAs, mActionLayerSelectionSaveAs,
                              mActionCopyFeatures, mActionFeatureAction, mActionLayerSubsetString,
                              mActionToggleEditing, mActionSaveEdits, mActionPasteFeatures, mActionAddFeature,
                              mActionDeleteSelected, mActionCutFeatures, mActionAddPart, mActionDeletePart,
                              mActionMoveFeature, mActionNodeTool, mActionOffsetCurve, mActionAddRing,
                              mActionDeleteRing, mActionReshapeFeatures, mActionSplitFeatures,
                              mActionSimplifyFeature, mActionRotatePointSymbols } )
      set( action, false );
    set( mActionZoomActualSize, true );

    SkrRasterDataProvider *provider = rlayer->dataProvider();
    // Band 1 is taken as the measure for the raster. Without a provider the result is false, so
    // the local stretch is offered, while the full stretch stays off because it also needs a
    // provider that reports the Size capability.
    const bool unsymbolisable = provider && provider->dataType( 1 ) == SkrContrastEnhancement::SKR_TypeCount;
    if ( unsymbolisable )
    {
      set( mActionLocalHistogramStretch, false );
      set( mActionFullHistogramStretch, false );
    }
    else
    {
      set( mActionLocalHistogramStretch, true );
      set( mActionFullHistogramStretch, provider && ( provider->capabilities() & SkrRasterDataProvider::Size ) );
    }

    set( mActionIdentify, true );
    // The call before this one has switched identifying on; it is withdrawn only in mode 0, and
    // only when the provider lacks the Identify capability.
    if ( identifyMode == 0 && provider )
      set( mActionIdentify, provider->capabilities() & SkrRasterDataProvider::Identify );
  }
  // plugin layers and others: nothing further
}

// The number of selected features decides about copying, cutting, deleting and merging, so the
// actions are judged again after each change.
void SkerryApp::selectionChanged( SkrMapLayer *layer )
{
  if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
  {
    // tr replaces %n with the count and picks the plural form by it; the layer name then goes into
    // %1.
    showStatusMessage( tr( "%n feature(s) selected on layer %1.", "number of selected features", vlayer->selectedFeatureCount() )
                       .arg( vlayer->name() ) );
  }
  activateDeactivateLayerRelatedActions( layer );
}

// These commands work on the layers selected in the legend, of which there may be several, and not
// on the current layer alone. That is why they are kept apart from
// activateDeactivateLayerRelatedActions. With one loaded and one missing layer selected, all three
// are enabled; with just a missing layer selected, only removing is.
void SkerryApp::legendLayerSelectionChanged()
{
  const int n = mMapLegend ? mMapLegend->selectedMapLayers().size() : 0;
  // a layer of the project that did not load can be removed too
  const int missing = mMapLegend ? mMapLegend->selectedMissingLayerIds().size() : 0;
  // A smaller helper than the one above: it respects skrWaiting too, but looks up no map tools and
  // expects an action that is not null.
  auto set = []( QAction *action, bool on ) { action->setEnabled( on && !action->property( "skrWaiting" ).toBool() ); };
  set( mActionRemoveLayer, n + missing >= 1 );
  set( mActionSetLayerCRS, n >= 1 );
  set( mActionSetProjectCRSFromLayer, n == 1 );
}

// Runs when the undo panel reports a change of its stack, as connected in buildEditingTools, and
// reads the state afresh from the active layer instead of from the signal.
void SkerryApp::updateUndoActions()
{
  bool canUndo = false;
  bool canRedo = false;
  // Without a legend the cast gets null and returns null, so both commands simply end up disabled.
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( mMapLegend ? mMapLegend->activeMapLayer() : nullptr );
  // A layer outside editing mode offers neither command, whatever its stack holds.
  if ( vlayer && vlayer->isEditable() )
  {
    canUndo = vlayer->undoStack()->canUndo();
    canRedo = vlayer->undoStack()->canRedo();
  }
  // without the undo panel there is nothing to run these commands
  mActionUndo->setEnabled( canUndo && !mActionUndo->property( "skrWaiting" ).toBool() );
  mActionRedo->setEnabled( canRedo && !mActionRedo->property( "skrWaiting" ).toBool() );
}
