// Layer and feature commands of the main window: editing, the feature clipboard, merging,
// styles, layer filters, removing layers, CRS commands, saving as a vector file, overview.

#include "skerryapp.h"
#include "skrshowntext.h"
#include "skrxmlutils.h"
#include "skrattributetabledialog.h"

#include "skrclipboard.h"
#include "skrcoordinatereferencesystem.h"
#include "skrfeature.h"
#include "skrgenericprojectionselector.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrlogger.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrmergeattributesdialog.h"
#include "skrmessageviewer.h"
#include "skrproject.h"
#include "skrquerybuilder.h"
#include "skrrasterlayer.h"
#include "skrvectordataprovider.h"
#include "skrvectorfilewriter.h"
#include "skrvectorlayer.h"
#include "skrvectorlayersaveasdialog.h"

#include <QApplication>
#include <QDomDocument>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>

#include <memory>

namespace
{
  // The same text stands in styleOnClipboard in skerryapp_enabling.cpp, which decides whether
  // pasting is offered. The two have to be changed together.
  const char STYLE_MIME[] = "application/skerry.style";
  //! The element of a copied style that names a file the layer's code came from.
  const char STYLE_CODE_ORIGIN_TAG[] = "codeorigin";

  /**
   * Why \a layer cannot take a feature edit that needs the provider capability
   * \a capability (a SkrVectorDataProvider::Capability); empty when it can.
   */
  QString featureEditRefusal( SkrVectorLayer *layer, int capability )
  {
    // The provider is tested before the editing mode, so a user is not told to toggle editing on a
    // layer where that would not help.
    if ( !layer->dataProvider() || !( layer->dataProvider()->capabilities() & capability ) )
    {
      // A capability other than AddFeatures gets the wording for deletion. The callers pass
      // AddFeatures for pasting and DeleteFeatures for cutting; a third kind of edit would need a
      // text of its own here.
      return capability == SkrVectorDataProvider::AddFeatures
             ? SkerryApp::tr( "The data provider of layer %1 cannot add features." ).arg( layer->name() )
             : SkerryApp::tr( "The data provider of layer %1 cannot delete features." ).arg( layer->name() );
    }
    if ( !layer->isEditable() )
      return SkerryApp::tr( "Layer %1 is not in editing mode. Choose 'Toggle editing' first." ).arg( layer->name() );
    return QString();
  }

  // Used when features are merged, to decide whether the union has to be stored as a multi
  // geometry. The flat types and their 25D forms are both listed, because they are separate
  // values.
  bool isMultiType( Skerry::WkbType type )
  {
    switch ( type )
    {
      case Skerry::WKBMultiPoint:
      case Skerry::WKBMultiLineString:
      case Skerry::WKBMultiPolygon:
      case Skerry::WKBMultiPoint25D:
      case Skerry::WKBMultiLineString25D:
      case Skerry::WKBMultiPolygon25D:
        return true;
      default:
        return false;
    }
  }
}

// May return null, either because there is no legend or because the legend has no active layer.
// Callers have to test the result; a qobject_cast of it covers that test, since casting null gives
// null.
SkrMapLayer *SkerryApp::activeLayer()
{
  return mMapLegend ? mMapLegend->activeMapLayer() : nullptr;
}

// False means that the current layer was not changed by this call: there was no layer, no legend,
// or the legend declined.
bool SkerryApp::setActiveLayer( SkrMapLayer *layer )
{
  if ( !layer || !mMapLegend )
    return false;
  return mMapLegend->makeLayerCurrent( layer );
}

// Made on first use and then kept, so callers never get null and they share one set of copied
// features.
SkrClipboard *SkerryApp::clipboard()
{
  if ( !mInternalClipboard )
    mInternalClipboard = new SkrClipboard();
  return mInternalClipboard;
}

// ---- editing

void SkerryApp::toggleEditing()
{
  // The drawing is stopped before the layer changes, because the canvas may be reading the same
  // features in its own thread. The edit commands below follow the same rule.
  stopCanvasDrawing();
  // Clicking the action has already changed its check mark. Where there is no vector layer to
  // edit, the mark is taken back by hand.
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( activeLayer() );
  if ( vlayer )
    toggleEditing( vlayer, true );
  else
    mActionToggleEditing->setChecked( false );
}

// Starts editing, or ends it with or without a question, depending on the state of the layer.
// Returns true when the change went through, and false when the layer is not a vector layer,
// cannot be edited, could not be saved or rolled back, or when the user cancelled. With
// allowCancel false the question has no Cancel button.
bool SkerryApp::toggleEditing( SkrMapLayer *layer, bool allowCancel )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer )
    return false;
  // a plugin may remove the layer from a receiver of its editing signals or while a question waits
  const SkrMapLayer::BusyScope busy( vlayer );

  bool res = true;
  if ( !vlayer->isEditable() && !vlayer->isReadOnly() )
  {
    SkrVectorDataProvider *provider = vlayer->dataProvider();
    // One editing capability of any kind is enough to start. The commands themselves then check
    // for the particular capability they need.
    if ( !provider || !( provider->capabilities() & SkrVectorDataProvider::EditingCapabilities ) )
    {
      SkrShownText::information( nullptr, tr( "Start editing failed" ), tr( "Provider cannot be opened for editing" ) );
      // This path returns before the actions are judged again at the end, so the check mark has to
      // be cleared here.
      mActionToggleEditing->setChecked( false );
      return false;
    }
    // Repeated here because this overload is also called directly, for example by
    // promptUnsavedEdits, and not just through the slot that has already stopped the drawing.
    stopCanvasDrawing();
    vlayer->startEditing();

    QSettings settings;
    const QString markerType = settings.value( QStringLiteral( "/skerry/digitizing/marker_style" ), "Cross" ).toString();
    const bool markSelectedOnly = settings.value( QStringLiteral( "/skerry/digitizing/marker_only_for_selected" ), false ).toBool();
    // A new drawing is needed only if vertex markers will appear. With the style "Cross", markers
    // for selected features only and nothing selected, there are none to show and the repaint is
    // saved.
    if ( ( !markSelectedOnly || vlayer->selectedFeatureCount() > 0 )
         && ( markerType == QLatin1String( "Cross" ) || markerType == QLatin1String( "SemiTransparentCircle" ) ) )
      vlayer->triggerRepaint();
  }
  else if ( vlayer->isModified() )
  {
    // Reached when editing is to end and changes are pending, so the user has to decide what
    // becomes of them.
    QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Discard;
    if ( allowCancel )
      buttons |= QMessageBox::Cancel;

    switch ( SkrShownText::information( nullptr, tr( "Stop editing" ),
                                        tr( "Do you want to save the changes to layer %1?" ).arg( vlayer->name() ), buttons ) )
    {
      case QMessageBox::Save:
        // the question ran an event loop: a pass may be drawing the layer again
        stopCanvasDrawing();
        // On failure the provider's errors are shown and the result turns false, which lets
        // promptUnsavedEdits hold back the removal of a layer whose changes were not saved.
        if ( !vlayer->commitChanges() )
        {
          SkrShownText::information( nullptr, tr( "Error" ),
                                     tr( "Could not commit changes to layer %1\n\nErrors: %2\n" )
                                     .arg( vlayer->name(), vlayer->commitErrors().join( QStringLiteral( "\n  " ) ) ) );
          res = false;
        }
        vlayer->triggerRepaint();
        break;

      case QMessageBox::Discard:
        // As with saving, the question has let events run in the meantime, so the drawing has to
        // be stopped again before the features change.
        stopCanvasDrawing();
        if ( !vlayer->rollBack() )
        {
          SkrShownText::information( nullptr, tr( "Error" ), tr( "Problems during roll back" ) );
          res = false;
        }
        vlayer->triggerRepaint();
        break;

      // Cancel leads here: the layer keeps its changes and stays in editing mode, and false tells
      // the caller to go no further.
      default:
        res = false;
        break;
    }
  }
  else
  {
    // Nothing was modified, so nothing can be lost and editing ends without a question.
    stopCanvasDrawing();
    vlayer->rollBack();
    vlayer->triggerRepaint();
  }

  // The actions describe the active layer. promptUnsavedEdits may pass other layers, and judging
  // the actions by one of those would show the wrong state.
  if ( layer == activeLayer() )
    activateDeactivateLayerRelatedActions( layer );
  // Kept until here so that a failed or cancelled stop also gets the check mark of the active
  // layer corrected.
  return res;
}

void SkerryApp::saveEdits()
{
  stopCanvasDrawing();
  if ( !mMapLegend )
    return;
  // by id: saving one layer may remove another (a receiver of its signals)
  QStringList ids;
  // The ids are collected completely before the first layer is saved, so the loop below holds no
  // layer pointers across a save.
  for ( SkrMapLayer *layer : mMapLegend->selectedMapLayers() )
    ids << layer->id();
  for ( const QString &id : ids )
  {
    // Looked up again for each id; a layer that has left the registry in the meantime gives null
    // and is passed over.
    if ( SkrMapLayer *layer = SkrMapLayerRegistry::instance()->mapLayer( id ) )
      saveEdits( layer );
  }
}

// Saves and goes on editing, in contrast to toggleEditing, which ends the editing. Layers without
// changes are left untouched, so their editing session is not restarted for nothing.
void SkerryApp::saveEdits( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer || !vlayer->isEditable() || !vlayer->isModified() )
    return;
  const SkrMapLayer::BusyScope busy( vlayer );

  stopCanvasDrawing();
  if ( !vlayer->commitChanges() )
  {
    SkrShownText::information( nullptr, tr( "Error" ),
                               tr( "Could not commit changes to layer %1\n\nErrors: %2\n" )
                               .arg( vlayer->name(), vlayer->commitErrors().join( QStringLiteral( "\n  " ) ) ) );
    // The message box has let events run, so a new drawing may have begun since the first stop.
    stopCanvasDrawing();
  }
  // Called after a successful and after a failed commit alike, so that the user finds the layer in
  // editing mode in both cases.
  vlayer->startEditing();
  vlayer->triggerRepaint();
}

// Returns false only if allowCancel is true and one layer could not be finished, be it cancelled
// or failed. The layers before it have then already been saved or discarded: if the user cancels
// at the second of three, the first stays as decided and the third is not asked about.
bool SkerryApp::promptUnsavedEdits( const QStringList &layerIds, bool allowCancel )
{
  // every layer in editing mode is asked about, wherever it stands in the list
  for ( const QString &id : layerIds )
  {
    // The cast also gets null for an id that is no longer registered, so layers that vanished
    // during an earlier question are skipped together with those that are not vector layers.
    SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( SkrMapLayerRegistry::instance()->mapLayer( id ) );
    if ( !vlayer || !vlayer->isEditable() )
      continue;
    // Without allowCancel a failure does not end the loop, so the remaining layers still get their
    // question.
    if ( !toggleEditing( vlayer, allowCancel ) && allowCancel )
      return false;
  }
  return true;
}

// The removal cannot be stopped from here, so the question is asked without Cancel and the result
// is not used.
void SkerryApp::removingLayers( const QStringList &layerIds )
{
  promptUnsavedEdits( layerIds, false );
}

void SkerryApp::removeLayer()
{
  stopCanvasDrawing();
  if ( !mMapLegend )
    return;

  // Only loaded layers are asked about; the entries of layers that did not load have no edits that
  // could be lost.
  QStringList ids;
  for ( SkrMapLayer *layer : mMapLegend->selectedMapLayers() )
    ids << layer->id();
  // Asked before anything is removed, so a cancel at any layer leaves the legend as it was.
  if ( !promptUnsavedEdits( ids, true ) )
    return;

  mMapLegend->removeSelectedLayers();
  mMapCanvas->refresh();
}

void SkerryApp::attributeTable()
{
  // the table reads the layer's features: not while the map is drawing them
  if ( mMapCanvas && mMapCanvas->isDrawing() )
    return;
  // Unlike the edit commands, this one gives way to a drawing in progress instead of stopping it,
  // so a call made meanwhile has no effect.
  openAttributeTable( activeLayer() );
}

void SkerryApp::openAttributeTable( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer )
    return;
  // Without a parent and with Qt::Window the table is a window of its own, which can lie behind
  // the main window. Each call makes a new one, so the same layer can be open in several tables.
  SkrAttributeTableDialog *table = new SkrAttributeTableDialog( vlayer, nullptr, Qt::Window );
  table->show();
}

// ---- features

void SkerryApp::deleteSelected()
{
  // The two nulls stand for the active layer and the main window.
  deleteSelected( nullptr, nullptr );
}

// Goes through the conditions one by one and explains the first that fails. The parent is the
// window over which the questions and messages appear, so a caller with a window of its own can
// pass that.
void SkerryApp::deleteSelected( SkrMapLayer *layer, QWidget *parent )
{
  if ( !layer )
    layer = activeLayer();
  if ( !parent )
    parent = this;

  if ( !layer )
  {
    SkrShownText::information( parent, tr( "No Layer Selected" ),
                               tr( "To delete features, you must select a vector layer in the legend" ) );
    return;
  }
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
  if ( !vlayer )
  {
    SkrShownText::information( parent, tr( "No Vector Layer Selected" ),
                               tr( "Deleting features only works on vector layers" ) );
    return;
  }
  // Tested before the editing mode: a provider that cannot delete would not be helped by toggling
  // the editing.
  if ( !vlayer->dataProvider() || !( vlayer->dataProvider()->capabilities() & SkrVectorDataProvider::DeleteFeatures ) )
  {
    SkrShownText::information( parent, tr( "Provider does not support deletion" ),
                               tr( "Data provider does not support deleting features" ) );
    return;
  }
  if ( !vlayer->isEditable() )
  {
    SkrShownText::information( parent, tr( "Layer not editable" ),
                               tr( "The current layer is not editable. Choose 'Start editing' in the digitizing toolbar." ) );
    return;
  }

  // The count goes into %n and also chooses the plural form of the question.
  const int count = vlayer->selectedFeaturesIds().size();
  if ( SkrShownText::warning( parent, tr( "Delete features" ),
                              tr( "Delete %n feature(s)?", "number of features to delete", count ),
                              QMessageBox::Ok | QMessageBox::Cancel ) == QMessageBox::Cancel )
    return;

  // The deletions between beginEditCommand and endEditCommand form one undo step, so a single Undo
  // brings back all the features. Each path after this line has to close the command, either with
  // endEditCommand or with destroyEditCommand.
  vlayer->beginEditCommand( tr( "Features deleted" ) );
  if ( !vlayer->deleteSelectedFeatures() )
  {
    // a failed deletion leaves no undo step behind
    vlayer->destroyEditCommand();
    SkrShownText::information( parent, tr( "Problem deleting features" ),
                               tr( "A problem occured during deletion of features" ) );
    return;
  }
  vlayer->endEditCommand();
  mMapCanvas->refresh();
}

void SkerryApp::editCut()
{
  stopCanvasDrawing();
  editCut( nullptr );
}

// Checks, copies and then deletes, in this order. A null layer means the active one.
void SkerryApp::editCut( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ? layer : activeLayer() );
  if ( !vlayer )
    return;
  // nothing is taken out of a layer that cannot give it up
  const QString refusal = featureEditRefusal( vlayer, SkrVectorDataProvider::DeleteFeatures );
  if ( !refusal.isEmpty() )
  {
    SkrShownText::information( this, tr( "Cut features" ), refusal );
    return;
  }
  // The copy must come before the deletion, as it is made from the selected features, which are
  // gone afterwards.
  editCopy( vlayer );
  vlayer->beginEditCommand( tr( "Features cut" ) );
  if ( vlayer->deleteSelectedFeatures() )
  {
    vlayer->endEditCommand();
  }
  else
  {
    // all or nothing: the features stay, their copy stays on the clipboard
    vlayer->destroyEditCommand();
    SkrShownText::warning( this, tr( "Cut features" ),
                           tr( "Not every selected feature of layer %1 could be deleted, so none was cut. The features were copied to the clipboard." )
                           .arg( vlayer->name() ) );
  }
  // Done after success and after failure, so that the map shows what the layer holds in either
  // case.
  mMapCanvas->refresh();
}

void SkerryApp::editCopy()
{
  stopCanvasDrawing();
  editCopy( nullptr );
}

void SkerryApp::editCopy( SkrMapLayer *layer )
{
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ? layer : activeLayer() );
  if ( !vlayer )
    return;
  // Replaces what was on the clipboard before, even if the selection is empty; the clipboard is
  // then empty too and pasting is no longer offered.
  clipboard()->replaceWithCopyOf( vlayer );
  // paste is offered from now on (or no longer, after copying nothing)
  activateDeactivateLayerRelatedActions( activeLayer() );
}

void SkerryApp::editPaste()
{
  stopCanvasDrawing();
  editPaste( nullptr );
}

// Brings the copied features into the target's CRS, moves their attributes to the target's fields
// by name and adds them as one undo step. Either the features are added together or the step is
// destroyed; those that cannot be transformed are left out beforehand and reported at the end.
void SkerryApp::editPaste( SkrMapLayer *layer )
{
  SkrVectorLayer *target = qobject_cast<SkrVectorLayer *>( layer ? layer : activeLayer() );
  if ( !target )
    return;
  // The action may be enabled when the layer is not the active one, so capability and editing mode
  // are tested here again instead of relying on the state of the button.
  const QString refusal = featureEditRefusal( target, SkrVectorDataProvider::AddFeatures );
  if ( !refusal.isEmpty() )
  {
    SkrShownText::information( this, tr( "Paste features" ), refusal );
    return;
  }
  if ( clipboard()->isEmpty() )
  {
    SkrShownText::information( this, tr( "Paste features" ), tr( "There are no features on the clipboard to paste." ) );
    return;
  }

  target->beginEditCommand( tr( "Features pasted" ) );
  SkrFeatureList features;
  SkrFeatureIds untransformable;
  // Coordinates are converted only while the map itself transforms between reference systems.
  // Otherwise they are pasted with the numbers they have, and the set of untransformable features
  // stays empty.
  if ( mMapCanvas->mapRenderer()->hasCrsTransformEnabled() )
    features = clipboard()->transformedCopyOf( target->crs(), &untransformable );
  else
    features = clipboard()->copyOf();

  // clipboard field index -> target field index, matched by name
  QHash<int, int> remap;
  // The same field can have different indexes in the two layers. If the clipboard has id at 0 and
  // name at 1, and the target has name at 0 and id at 3, the table becomes 0 to 3 and 1 to 0.
  const SkrFieldMap &fields = clipboard()->fieldMap();
  for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    const int dst = target->fieldNameIndex( it.value().name() );
    // A negative index means that the target has no field of that name. Such a field gets no
    // entry, and its values are dropped below.
    if ( dst >= 0 )
      remap.insert( it.key(), dst );
  }

  // copies pasted into their own data source get keys of their own (the originals keep theirs)
  const bool ownSource = clipboard()->copiedFrom( target );
  // The features are changed in place through the reference, so that the list itself can be passed
  // to addFeatures afterwards.
  for ( SkrFeature &feature : features )
  {
    const SkrAttributeMap src = feature.attributeMap();
    SkrAttributeMap dst;
    for ( auto it = src.constBegin(); it != src.constEnd(); ++it )
    {
      if ( remap.contains( it.key() ) )
        dst.insert( remap.value( it.key() ), it.value() );
    }
    // attributesForCopy gets the map after the renumbering, with the indexes of the target.
    // Passing the clipboard's indexes would apply the new keys to the wrong fields.
    feature.setAttributeMap( ownSource ? target->attributesForCopy( dst ) : dst );
  }

  if ( target->addFeatures( features, true ) )
  {
    target->endEditCommand();
  }
  else
  {
    // Takes the opened edit command back, so a failed paste leaves no undo step.
    target->destroyEditCommand();
    // Refreshed before the message, so that the map is already up to date while the box waits.
    mMapCanvas->refresh();
    SkrShownText::warning( this, tr( "Paste features" ),
                           tr( "The features could not be added to layer %1; nothing was pasted." ).arg( target->name() ) );
    return;
  }
  mMapCanvas->refresh();

  // features that have no place in the target's CRS are left out, not pasted elsewhere
  if ( !untransformable.isEmpty() )
  {
    // Comes after the paste has succeeded. If 2 of 5 copied features have no place in the target's
    // CRS, the others are pasted and this message speaks of 2.
    SkrShownText::warning( this, tr( "Paste features" ),
                           tr( "%n feature(s) could not be transformed to the CRS of layer %1 and were not pasted.",
                               "number of features left out", untransformable.size() ).arg( target->name() ) );
  }
}

// ---- merging

namespace
{
  //! The shared refusals of the two merge commands; the layer when the merge may go on.
  SkrVectorLayer *mergeableLayer( SkerryApp *app )
  {
    // The tests go from the general to the particular, and the first that fails is explained to
    // the user: no layer, not a vector layer, not in editing mode, fewer than two features
    // selected. A null result has therefore already been reported and the callers just return.
    SkrMapLayer *layer = app->activeLayer();
    if ( !layer )
    {
      SkrShownText::information( app, SkerryApp::tr( "No active layer" ),
                                 SkerryApp::tr( "No active layer found. Please select a layer in the layer list" ) );
      return nullptr;
    }
    SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer );
    if ( !vlayer )
    {
      SkrShownText::information( app, SkerryApp::tr( "Active layer is not vector" ),
                                 SkerryApp::tr( "The merge features tool only works on vector layers. Please select a vector layer from the layer list" ) );
      return nullptr;
    }
    if ( !vlayer->isEditable() )
    {
      SkrShownText::information( app, SkerryApp::tr( "Layer not editable" ),
                                 SkerryApp::tr( "Merging features can only be done for layers in editing mode. To use the merge tool, go to  Layer->Toggle editing" ) );
      return nullptr;
    }
    if ( vlayer->selectedFeaturesIds().size() < 2 )
    {
      SkrShownText::information( app, SkerryApp::tr( "Not enough features selected" ),
                                 SkerryApp::tr( "The merge tool requires at least two selected features" ) );
      return nullptr;
    }
    return vlayer;
  }
}

// Gives the selected features the same attribute values and leaves their geometries alone, whereas
// mergeSelectedFeatures replaces them with a single feature.
void SkerryApp::mergeAttributesOfSelectedFeatures()
{
  SkrVectorLayer *vlayer = mergeableLayer( this );
  if ( !vlayer )
    return;

  // features are read and changed here: the canvas's thread must not draw them meanwhile
  stopCanvasDrawing();
  SkrMergeAttributesDialog dialog( vlayer->selectedFeatures(), vlayer, mMapCanvas, this );
  if ( dialog.exec() != QDialog::Accepted )
    return;

  // the dialog ran an event loop: a pass may be drawing the layer again
  stopCanvasDrawing();
  const SkrAttributeMap merged = dialog.resultAttributeValues();
  vlayer->beginEditCommand( tr( "Merged feature attributes" ) );
  // Read after the dialog has closed, so the changes apply to the features that are selected now.
  // The ids are held in a set of their own while the values are changed.
  const SkrFeatureIds ids = vlayer->selectedFeaturesIds();
  // Three features and two merged values make six changes, all inside one edit command, so a
  // single Undo takes them back together.
  for ( SkrFeatureId fid : ids )
  {
    for ( auto it = merged.constBegin(); it != merged.constEnd(); ++it )
      vlayer->changeAttributeValue( fid, it.key(), it.value(), true );
  }
  vlayer->endEditCommand();
  mMapCanvas->refresh();
}

// Returns a new geometry that belongs to the caller, or null when the merge must not go on. Any
// failure has then been reported; a merge the user aborted ends without a message. In
// mergeSelectedFeatures a unique_ptr takes the result over at once.
SkrGeometry *SkerryApp::unionForMerge( SkrVectorLayer *layer, const QList<SkrFeature> &features, bool strictTypeCheck )
{
  bool cancelled = false;
  SkrGeometry *unionGeom = combineFeatureGeometries( layer, features, cancelled );
  if ( !unionGeom )
  {
    if ( !cancelled )
      SkrShownText::critical( nullptr, tr( "Merge failed" ), tr( "An error occured during the merge operation" ) );
    return nullptr;
  }
  // For a strict provider the union must have exactly the type of the layer. Two polygons lying
  // apart unite to a multipolygon, which a plain polygon layer with a strict provider refuses; a
  // multipolygon layer accepts it.
  if ( strictTypeCheck && unionGeom->wkbType() != layer->wkbType() )
  {
    // The geometry is held by a plain pointer here, so it must be freed before returning null.
    delete unionGeom;
    SkrShownText::critical( nullptr, tr( "Union operation canceled" ),
                            tr( "The union operation would result in a geometry type that is not compatible with the current layer and therefore is canceled" ) );
    return nullptr;
  }
  return unionGeom;
}

// Replaces the selected features with one that has their united geometry and the attributes chosen
// in the dialog. The union is computed first, so an impossible merge is refused before the user
// has worked through the dialog.
void SkerryApp::mergeSelectedFeatures()
{
  SkrVectorLayer *vlayer = mergeableLayer( this );
  if ( !vlayer )
    return;

  stopCanvasDrawing();
  // Without a provider to ask, the stricter rule is assumed.
  const bool strict = vlayer->dataProvider() ? vlayer->dataProvider()->doesStrictFeatureTypeCheck() : true;
  SkrFeatureList features = vlayer->selectedFeatures();
  std::unique_ptr<SkrGeometry> unionGeom( unionForMerge( vlayer, features, strict ) );
  if ( !unionGeom )
    return;

  SkrMergeAttributesDialog dialog( features, vlayer, mMapCanvas, this );
  if ( dialog.exec() != QDialog::Accepted )
    return;

  // The dialog has let events run, so the canvas may have started drawing again; the features are
  // changed from here on.
  stopCanvasDrawing();
  // the dialog may have taken features out of the selection
  const SkrFeatureIds finalIds = vlayer->selectedFeaturesIds();
  // Tested a second time, because the check in mergeableLayer was made before the dialog.
  if ( finalIds.size() < 2 )
  {
    SkrShownText::information( this, tr( "Not enough features selected" ),
                               tr( "The merge tool requires at least two selected features" ) );
    return;
  }
  // The first union covers the features selected before the dialog. If one of four was taken out
  // there, 3 differs from 4, and both the list and the union are made again; otherwise the area of
  // the feature left out would still be part of the result.
  if ( finalIds.size() != features.size() )
  {
    features = vlayer->selectedFeatures();
    unionGeom.reset( unionForMerge( vlayer, features, strict ) );
    if ( !unionGeom )
      return;
  }

  // Opened only after the last check that can return early, so no path leaves the edit command
  // open.
  vlayer->beginEditCommand( tr( "Merged features" ) );
  SkrFeature newFeature( 0 );
  // release() empties the unique_ptr, so the geometry is not freed a second time at the end of the
  // method; from here on it goes with the feature.
  newFeature.setGeometry( unionGeom.release() );
  newFeature.setAttributeMap( dialog.resultAttributeValues() );
  // every feature merged must go, or none: a merged feature beside one of its parts
  // would double the data
  QStringList notDeleted;
  // Goes on after a failed deletion, so that the message can name each feature that could not be
  // deleted.
  for ( SkrFeatureId fid : finalIds )
  {
    if ( !vlayer->deleteFeature( fid ) )
      notDeleted << QString::number( fid );
  }
  // The new feature is added only if the deletions have all succeeded, since the right side of &&
  // is not run otherwise. That is also how the message below tells the cases apart: an empty list
  // means that the adding failed.
  if ( notDeleted.isEmpty() && vlayer->addFeature( newFeature, false ) )
  {
    vlayer->endEditCommand();
  }
  else
  {
    // Undoes the deletions that did succeed, which makes the merge all or nothing.
    vlayer->destroyEditCommand();
    mMapCanvas->refresh();
    SkrShownText::critical( this, tr( "Merge failed" ),
                            notDeleted.isEmpty()
                            ? tr( "The merged feature could not be added to layer %1; the layer is as it was." ).arg( vlayer->name() )
                            : tr( "The features %1 of layer %2 could not be deleted; the layer is as it was." )
                            .arg( notDeleted.join( QStringLiteral( ", " ) ), vlayer->name() ) );
    return;
  }
  mMapCanvas->refresh();
}

// Starts with a copy of the first geometry and unites the others with it one after another. The
// result belongs to the caller. Null with cancelled true means that the user aborted; null with
// cancelled false means that the union failed, which unionForMerge reports.
SkrGeometry *SkerryApp::combineFeatureGeometries( SkrVectorLayer *layer, const QList<SkrFeature> &features, bool &cancelled )
{
  cancelled = false;
  // The first feature must have a geometry because it is the starting point; later features
  // without one are skipped in the loop.
  if ( !layer || features.size() < 2 || !features.at( 0 ).geometry() )
    return nullptr;

  QProgressDialog progress( tr( "Merging features..." ), tr( "Abort" ), 0, features.size(), this );
  progress.setWindowModality( Qt::WindowModal );
  // Each way out after this line needs its own restoreOverrideCursor, because Qt keeps the
  // override cursors on a stack and the wait cursor would otherwise remain.
  QApplication::setOverrideCursor( Qt::WaitCursor );

  // A copy is used so that the feature's own geometry is not changed by the merge or freed with
  // the result.
  std::unique_ptr<SkrGeometry> result( new SkrGeometry( *features.at( 0 ).geometry() ) );
  // Begins at 1, as feature 0 is already in the result.
  for ( int i = 1; i < features.size(); ++i )
  {
    if ( progress.wasCanceled() )
    {
      QApplication::restoreOverrideCursor();
      cancelled = true;
      return nullptr;
    }
    // For a modal progress dialog setValue also processes events, which lets a click on Abort
    // arrive; it is noticed by the test at the start of the next round.
    progress.setValue( i );
    const SkrGeometry *geom = features.at( i ).geometry();
    if ( !geom )
      continue;
    // combine gives a new geometry and leaves result as it is, so the old one has to be replaced
    // explicitly below.
    SkrGeometry *combined = result->combine( geom );
    if ( !combined )
    {
      QApplication::restoreOverrideCursor();
      return nullptr;
    }
    // Frees the previous partial union and takes over the new one.
    result.reset( combined );
  }

  // Polygons that touch unite to a single polygon. In a multipolygon layer that would fail the
  // strict type check in unionForMerge, so the result is turned into a multi geometry with one
  // part.
  if ( isMultiType( layer->wkbType() ) && !result->isMultipart() )
    result->convertToMultiType();

  QApplication::restoreOverrideCursor();
  progress.setValue( features.size() );
  return result.release();
}

// ---- styles

QString SkerryApp::styleDocumentText( SkrMapLayer *layer, QString &errorMessage )
{
  // The result is the style as XML text; an empty text is the sign of failure, and errorMessage
  // then says why. copyStyle relies on this.
  if ( !layer )
  {
    errorMessage = tr( "No layer" );
    return QString();
  }
  QDomImplementation impl;
  const QDomDocumentType docType = impl.createDocumentType( QStringLiteral( "skerry" ), QStringLiteral( "http://skerry.org/skerry.dtd" ),
                                   QStringLiteral( "SYSTEM" ) );
  QDomDocument doc( docType );
  QDomElement root = doc.createElement( QStringLiteral( "skerry" ) );
  root.setAttribute( QStringLiteral( "version" ), QStringLiteral( "%1" ).arg( QString::fromUtf8( Skerry::SKERRY_VERSION ) ) );
  doc.appendChild( root );
  if ( !layer->writeSymbology( root, doc, errorMessage ) )
    return QString();
  // the code goes with the files it came from, so that it keeps their trust wherever it is
  // pasted; the layer's own code is the project's (none for a project without a file)
  QStringList origins;
  // An empty source stands for the layer's own code and is replaced by the project's file name.
  // With a project /p/a and the sources "", /p/b and "" again, the list becomes /p/a and /p/b,
  // each named once.
  for ( const QString &source : layer->codeSources() )
  {
    const QString file = source.isEmpty() ? SkrProject::instance()->fileName() : source;
    if ( !file.isEmpty() && !origins.contains( file ) )
      origins << file;
  }
  for ( const QString &file : qAsConst( origins ) )
  {
    QDomElement origin = doc.createElement( QString::fromLatin1( STYLE_CODE_ORIGIN_TAG ) );
    // Written as an absolute path, because the style may be pasted in another session with a
    // different working directory, where a relative path would lead elsewhere.
    origin.appendChild( doc.createTextNode( QFileInfo( file ).absoluteFilePath() ) );
    root.appendChild( origin );
  }
  return doc.toString( 1 );
}

// The counterpart of styleDocumentText: parses the text, lets the layer read its symbology and
// then records where the code in it came from. A null layer returns false without a message, so
// callers test for it first.
bool SkerryApp::applyStyleDocument( SkrMapLayer *layer, const QByteArray &data, QString &errorMessage )
{
  if ( !layer )
    return false;
  QDomDocument doc( QStringLiteral( "skerry" ) );
  QString parseError;
  int line = 0, column = 0;
  // Line and column of the first XML error go into the message, so that a damaged style can be
  // tracked down.
  if ( !SkrXmlUtils::setContent( doc, data, false, &parseError, &line, &column ) )
  {
    errorMessage = tr( "Cannot parse style: %1:%2:%3" ).arg( parseError ).arg( line ).arg( column );
    return false;
  }
  const QDomElement root = doc.documentElement().tagName() == QLatin1String( "skerry" )
                           ? doc.documentElement() : doc.firstChildElement( QStringLiteral( "skerry" ) );
  QString readError;
  // The null test stands first, so that the layer is never asked to read from an element that does
  // not exist.
  if ( root.isNull() || !layer->readSymbology( root, readError ) )
  {
    errorMessage = tr( "Cannot read style: %1" ).arg( readError );
    return false;
  }
  // the pasted code runs only as far as the files it came from are trusted, besides those
  // of the code it did not replace
  QStringList origins = layer->codeOrigins();
  // Runs after readSymbology, because the origins that the layer still has can be known only once
  // its code has been replaced. The origins named in the style are then added to them.
  for ( QDomElement e = root.firstChildElement( QString::fromLatin1( STYLE_CODE_ORIGIN_TAG ) ); !e.isNull();
        e = e.nextSiblingElement( QString::fromLatin1( STYLE_CODE_ORIGIN_TAG ) ) )
  {
    const QString file = e.text().trimmed();
    if ( file.isEmpty() )
      continue;
    const QString path = QFileInfo( file ).absoluteFilePath();
    // The layer's own source and paths already in the list are passed over, so repeated pasting of
    // the same style does not make the list grow.
    if ( path != layer->codeSource() && !origins.contains( path ) )
      origins << path;
  }
  // Replaces the whole list, which is why it was built from the existing origins and not just from
  // the pasted ones.
  layer->setCodeOrigins( origins );
  return true;
}

void SkerryApp::copyStyle()
{
  copyStyle( nullptr );
}

void SkerryApp::copyStyle( SkrMapLayer *layer )
{
  // Null stands for the active layer, so the menu command and a caller with a particular layer
  // share this code.
  SkrMapLayer *selectionLayer = layer ? layer : activeLayer();
  if ( !selectionLayer )
    return;
  QString errorMessage;
  const QString text = styleDocumentText( selectionLayer, errorMessage );
  if ( text.isEmpty() )
  {
    SkrShownText::warning( this, tr( "Error" ), tr( "Cannot copy style: %1" ).arg( errorMessage ) );
    return;
  }
  // Stored under the application's own type, which is how pasteStyle and styleOnClipboard
  // recognise a style among other clipboard contents.
  clipboard()->setSystemClipboardData( QString::fromLatin1( STYLE_MIME ), text.toUtf8(), &text );
  // The rules for the layer actions are not run again by copying a style, so the paste action is
  // enabled directly.
  mActionPasteStyle->setEnabled( true );
}

void SkerryApp::pasteStyle()
{
  pasteStyle( nullptr );
}

void SkerryApp::pasteStyle( SkrMapLayer *layer )
{
  SkrMapLayer *selectionLayer = layer ? layer : activeLayer();
  // Looks at the clipboard again when the command runs, since another program may have replaced
  // its contents after the action was enabled.
  if ( !selectionLayer || !clipboard()->systemClipboardHasFormat( QString::fromLatin1( STYLE_MIME ) ) )
    return;
  QString errorMessage;
  if ( !applyStyleDocument( selectionLayer, clipboard()->systemClipboardData( QString::fromLatin1( STYLE_MIME ) ), errorMessage ) )
  {
    SkrShownText::information( this, tr( "Error" ), errorMessage );
    return;
  }
  // The legend shows the symbols too, so it is refreshed as well as the map; otherwise it would go
  // on showing the old style.
  if ( mMapLegend )
    mMapLegend->refreshLayerSymbology( selectionLayer->id(), false );
  mMapCanvas->refresh();
}

// ---- layer filter, CRS

void SkerryApp::layerSubsetString()
{
  stopCanvasDrawing();
  SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( activeLayer() );
  if ( !vlayer )
    return;

  // Kept to recognise a dialog that was accepted without a change, in which case neither the map
  // nor the legend is refreshed.
  const QString before = vlayer->subsetString();
  SkrQueryBuilder builder( vlayer, this );
  builder.setSql( before );
  if ( builder.exec() == QDialog::Accepted && builder.sql() != before )
  {
    mMapCanvas->refresh();
    if ( mMapLegend )
      mMapLegend->refreshLayerSymbology( vlayer->id(), false );
  }
}

void SkerryApp::setLayerCRS()
{
  stopCanvasDrawing();
  if ( !mMapLegend )
    return;
  SkrMapLayer *layer = activeLayer();
  if ( !layer )
    return;

  SkrGenericProjectionSelector selector( this );
  // The dialog opens with the CRS of the active layer, but the choice is applied to the layers
  // selected in the legend, which may be several.
  selector.setSelectedCrsId( layer->crs().srsid() );
  selector.setMessage();
  if ( selector.exec() )
  {
    const SkrCoordinateReferenceSystem crs( selector.selectedCrsId(), SkrCoordinateReferenceSystem::InternalCrsId );
    mMapLegend->setCRSForSelectedLayers( crs );
    mMapCanvas->refresh();
  }
  else
  {
    QApplication::restoreOverrideCursor();
  }
}

void SkerryApp::setProjectCRSFromLayer()
{
  stopCanvasDrawing();
  if ( !mMapLegend )
    return;
  SkrMapLayer *layer = activeLayer();
  if ( !layer )
    return;

  const SkrCoordinateReferenceSystem crs = layer->crs();
  SkrMapRenderer *renderer = mMapCanvas->mapRenderer();
  renderer->setDestinationCrs( crs );
  // If the CRS does not know its units, the renderer keeps the units it had, instead of being set
  // to unknown ones.
  if ( crs.mapUnits() != Skerry::UnknownUnit )
    renderer->setMapUnits( crs.mapUnits() );
  mMapCanvas->refresh();
}

// ---- saving as a vector file

int SkerryApp::writeVectorLayer( SkrVectorLayer *layer, bool onlySelected, const QString &fileName, const QString &encoding,
                                 QString format, QStringList datasourceOptions, const QStringList &layerOptions,
                                 long crsChoice, bool skipAttributeCreation, QString &errorMessage, QString *newFileName )
{
  // SpatiaLite is no format of its own for the writer: it is SQLite with the option
  // SPATIALITE=YES. The option is added only if it is not there yet. Format and options are passed
  // by value, so the caller's copies do not change.
  if ( format == QLatin1String( "SpatiaLite" ) )
  {
    if ( !datasourceOptions.contains( QStringLiteral( "SPATIALITE=YES" ) ) )
      datasourceOptions << QStringLiteral( "SPATIALITE=YES" );
    format = QStringLiteral( "SQLite" );
  }

  SkrCoordinateReferenceSystem destCrs;
  // -2 stands for the CRS of the map and -1 for that of the layer; another number is taken as an
  // internal CRS id.
  if ( crsChoice == -2 )
    destCrs = mMapCanvas->mapRenderer()->destinationCrs();
  else if ( crsChoice == -1 )
    destCrs = layer->crs();
  else
    destCrs = SkrCoordinateReferenceSystem( crsChoice, SkrCoordinateReferenceSystem::InternalCrsId );

  // Set and restored around the one call that may take long, with no return in between.
  QApplication::setOverrideCursor( Qt::WaitCursor );
  const SkrVectorFileWriter::WriterError error =
    SkrVectorFileWriter::writeAsVectorFormat( layer, fileName, encoding, &destCrs, format, onlySelected, &errorMessage,
        datasourceOptions, layerOptions, skipAttributeCreation, newFileName );
  QApplication::restoreOverrideCursor();
  // The error code is passed on as an int; the caller compares it with
  // SkrVectorFileWriter::NoError.
  return error;
}

namespace
{
  // The common path of both save commands, which differ in onlySelected alone. The dialog collects
  // the settings, writeVectorLayer does the writing, and this function reports the outcome.
  void saveAsVectorFileGeneral( SkerryApp *app, bool onlySelected )
  {
    app->stopCanvasDrawing();
    if ( !app->legend() )
      return;
    SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( app->activeLayer() );
    if ( !vlayer )
      return;

    // The dialog is given the CRS of the layer as its starting point.
    SkrVectorLayerSaveAsDialog dialog( vlayer->crs(), app );
    if ( dialog.exec() != QDialog::Accepted )
      return;

    const QString encoding = dialog.outputEncoding();
    QString errorMessage;
    QString newFileName;
    // errorMessage and newFileName are filled by the call, and both are needed after a success
    // too.
    const int error = app->writeVectorLayer( vlayer, onlySelected, dialog.outputFileName(), encoding, dialog.outputFormat(),
                      dialog.datasourceOptionLines(), dialog.layerOptionLines(), dialog.outputCrsId(),
                      dialog.skipsAttributeCreation(), errorMessage, &newFileName );
    if ( error != SkrVectorFileWriter::NoError )
    {
      SkrMessageViewer viewer( app );
      viewer.setWindowTitle( SkerryApp::tr( "Save error" ) );
      viewer.setMessageAsPlainText( SkerryApp::tr( "Export to vector file failed.\nError: %1" ).arg( errorMessage ) );
      viewer.exec();
      return;
    }
    // Loads the name reported by the writer and not the one typed in, since the two can differ.
    // The encoding is the one just used for writing, so that the texts are read back correctly.
    if ( dialog.addsToCanvas() )
      app->addVectorLayers( QStringList() << newFileName, encoding, QStringLiteral( "file" ) );
    // what the format could not hold (m values) is said with the success
    const QString done = SkerryApp::tr( "Export to vector file has been completed" );
    SkrShownText::information( nullptr, SkerryApp::tr( "Saving done" ), errorMessage.isEmpty() ? done : done + QLatin1Char( '\n' ) + errorMessage );
  }
}

void SkerryApp::saveAsVectorFile()
{
  saveAsVectorFileGeneral( this, false );
}

void SkerryApp::saveSelectionAsVectorFile()
{
  saveAsVectorFileGeneral( this, true );
}

// ---- raster stretches

namespace
{
  //! The current layer when it can take a histogram stretch; null after telling the user why not.
  SkrRasterLayer *stretchableLayer( SkerryApp *app, bool full )
  {
    // The two refusals below share this text, so it is made once, according to the kind of
    // stretch.
    const QString need = full
                         ? SkerryApp::tr( "To perform a full histogram stretch, you need to have a raster layer selected." )
                         : SkerryApp::tr( "To perform a local histogram stretch, you need to have a raster layer selected." );
    SkrMapLayer *layer = app->activeLayer();
    if ( !layer )
    {
      SkrShownText::information( app, SkerryApp::tr( "No Layer Selected" ), need, QMessageBox::Ok );
      return nullptr;
    }
    SkrRasterLayer *rlayer = qobject_cast<SkrRasterLayer *>( layer );
    if ( !rlayer )
    {
      SkrShownText::information( app, SkerryApp::tr( "No Raster Layer Selected" ), need, QMessageBox::Ok );
      return nullptr;
    }
    // a web map service sends finished pictures: there is nothing to stretch
    if ( full && rlayer->providerType() == QLatin1String( "wms" ) )
      return nullptr;

    // Only styles that draw grey or colour bands are accepted, because the stretch works on the
    // minimum and maximum of such bands.
    const SkrRasterLayer::DrawingStyle style = rlayer->drawingStyle();
    if ( style != SkrRasterLayer::SingleBandGray && style != SkrRasterLayer::MultiBandSingleBandGray
         && style != SkrRasterLayer::MultiBandColor )
    {
      SkrShownText::information( app, SkerryApp::tr( "No Valid Raster Layer Selected" ),
                                 full
                                 ? SkerryApp::tr( "To perform a full histogram stretch, you need to have a grayscale or multiband (multiband single layer, singleband grayscale or multiband color)  raster layer selected." )
                                 : SkerryApp::tr( "To perform a local histogram stretch, you need to have a grayscale or multiband (multiband single layer, singleband grayscale or multiband color)  raster layer selected." ),
                                 QMessageBox::Ok );
      return nullptr;
    }
    return rlayer;
  }
}

// Stretches the contrast between the minimum and maximum of the whole dataset. The limits are set
// after the algorithm, and the cached image is dropped last, so that the refresh draws the raster
// anew and does not show the old picture.
void SkerryApp::fullHistogramStretch()
{
  SkrRasterLayer *rlayer = stretchableLayer( this, true );
  if ( !rlayer )
    return;
  // The drawing is stopped only once a suitable layer is found, so a refused command does not
  // interrupt the map.
  stopCanvasDrawing();
  rlayer->setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum, true );
  rlayer->setMinimumMaximumUsingDataset();
  rlayer->setCacheImage( nullptr );
  mMapCanvas->refresh();
}

// Takes the same steps as fullHistogramStretch, but gets the minimum and maximum from the last
// extent, so the result depends on the part of the map that was shown.
void SkerryApp::localHistogramStretch()
{
  SkrRasterLayer *rlayer = stretchableLayer( this, false );
  if ( !rlayer )
    return;
  stopCanvasDrawing();
  rlayer->setContrastEnhancementAlgorithm( SkrContrastEnhancement::StretchToMinimumMaximum, true );
  rlayer->setMinimumMaximumUsingLastExtent();
  rlayer->setCacheImage( nullptr );
  mMapCanvas->refresh();
}

// ---- selection, visibility, overview

void SkerryApp::deselectAll()
{
  if ( !mMapCanvas )
    return;
  stopCanvasDrawing();
  // The rendering is switched off while the selections are removed, because each layer could
  // otherwise start a drawing of its own; switching it on again at the end covers them all.
  const bool renderFlag = mMapCanvas->renderFlag();
  if ( renderFlag )
    mMapCanvas->setRenderFlag( false );
  // Goes through the whole registry, so layers that are not selected in the legend lose their
  // selection as well.
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( SkrMapLayer *layer : layers )
  {
    if ( SkrVectorLayer *vlayer = qobject_cast<SkrVectorLayer *>( layer ) )
      vlayer->removeSelection( true );
  }
  // Switched on again only if it was on before, so that a map whose rendering the user has
  // suspended stays that way.
  if ( renderFlag )
    mMapCanvas->setRenderFlag( true );
}

void SkerryApp::hideAllLayers()
{
  SkrDebug( QStringLiteral( "hiding all layers!" ) );
  if ( mMapLegend )
    mMapLegend->setLayersVisible( false );
}

void SkerryApp::showAllLayers()
{
  SkrDebug( QStringLiteral( "Showing all layers!" ) );
  if ( mMapLegend )
    mMapLegend->setLayersVisible( true );
}

// The overview setting is changed for all layers of the legend at once, and the project is then
// marked as changed, so that the new state counts as unsaved. removeAllFromOverview does the same
// in the other direction.
void SkerryApp::addAllToOverview()
{
  if ( !mMapLegend )
    return;
  mMapLegend->setOverviewForAllLayers( true );
  markDirty();
}

void SkerryApp::removeAllFromOverview()
{
  if ( !mMapLegend )
    return;
  mMapLegend->setOverviewForAllLayers( false );
  markDirty();
}

// Hands the work to the legend, which knows the layers concerned; without a legend nothing
// happens.
void SkerryApp::isInOverview()
{
  if ( mMapLegend )
    mMapLegend->legendLayerShowInOverview();
}
