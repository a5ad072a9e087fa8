/*
 * Applies, reverts and groups single changes to a vector layer's edit buffer. The static functions
 * only record what a step is to do; appendStep() applies it, and undo(), redo() and rollBackTo()
 * later run the kept steps through revertStep() or applyStep(). applyStep() stores in the step
 * what the change replaced and revertStep() reads it back, so a step must be applied before it is
 * reverted, and steps must be reverted in reverse order. A step alters the buffer first, then
 * emits its signals, and calls bufferChanged() last.
 */
#include "skrdeletionwatch.h"
#include "skrvectorlayerundocommand.h"

#include <QCoreApplication>

#include "skrvectorlayer.h"
#include "skrvectorlayereditbuffer.h"

namespace
{
  // QUndoCommand is not a QObject and has no tr(), so the translation context is given by hand.
  QString translated( const char *text )
  {
    return QCoreApplication::translate( "SkrVectorLayerUndoCommand", text );
  }
}

SkrVectorLayerUndoCommand::SkrVectorLayerUndoCommand( SkrVectorLayer *layer, const QString &text )
  : QUndoCommand( text )
  , mLayer( layer )
  , mKind( EditCommand )
{
}

SkrVectorLayerUndoCommand::SkrVectorLayerUndoCommand( SkrVectorLayer *layer, Kind kind, const QString &text )
  : QUndoCommand( text )
  , mLayer( layer )
  , mKind( kind )
{
}

SkrVectorLayerUndoCommand::~SkrVectorLayerUndoCommand()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::UndoCommand, static_cast<QUndoCommand *>( this ) );
  // The steps are made without a QUndoCommand parent, so the base class would not delete them.
  qDeleteAll( mSteps );
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::addFeature( SkrVectorLayer *layer, const SkrFeature &feature )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, AddFeature, translated( "Feature added" ) );
  step->mFid = feature.id();
  step->mFeature = feature;
  return step;
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::deleteFeature( SkrVectorLayer *layer, SkrFeatureId fid )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, DeleteFeature, translated( "Feature deleted" ) );
  step->mFid = fid;
  return step;
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::changeAttributeValue( SkrVectorLayer *layer, SkrFeatureId fid, int field,
    const QVariant &value, bool emitSignal )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, ChangeAttributeValue, translated( "Attribute value changed" ) );
  step->mFid = fid;
  step->mField = field;
  step->mValue = value;
  step->mEmitSignal = emitSignal;
  return step;
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::changeGeometry( SkrVectorLayer *layer, SkrFeatureId fid, const SkrGeometry &geometry )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, ChangeGeometry, translated( "Geometry changed" ) );
  step->mFid = fid;
  step->mGeometry = geometry;
  return step;
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::addAttribute( SkrVectorLayer *layer, int index, const SkrField &field )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, AddAttribute, translated( "Attribute added" ) );
  step->mField = index;
  step->mFieldDefinition = field;
  return step;
}

SkrVectorLayerUndoCommand *SkrVectorLayerUndoCommand::deleteAttribute( SkrVectorLayer *layer, int index )
{
  SkrVectorLayerUndoCommand *step = new SkrVectorLayerUndoCommand( layer, DeleteAttribute, translated( "Attribute deleted" ) );
  step->mField = index;
  return step;
}

void SkrVectorLayerUndoCommand::redo()
{
  if ( !mLayer )
    return;
  if ( mKind != EditCommand )
  {
    // a step runs inside an edit of the layer, in its turn
    applyStep();
    return;
  }
  // the receivers of the steps' signals may remove the layer: it goes once this returns
  const SkrMapLayer::BusyScope busy( mLayer, SkrMapLayer::BusyScope::UndoStackCommand );
  // run by the layer's undo stack in the layer's turn already, by Qt's own stack (an undo
  // view) in a turn of its own
  const SkrVectorLayer::Turn turn( mLayer );

  if ( mApplied )
  {
    // pushed onto the undo stack after its steps were applied one by one
    return;
  }
  // Reached only after undo() has cleared mApplied. The order matters because a later step may
  // build on an earlier one, such as a value set on a feature just added.
  for ( SkrVectorLayerUndoCommand *step : qAsConst( mSteps ) )
    step->applyStep();
  mApplied = true;
}

void SkrVectorLayerUndoCommand::undo()
{
  if ( !mLayer )
    return;
  if ( mKind != EditCommand )
  {
    revertStep();
    return;
  }
  // Declared before the turn and so destroyed after it: the turn ends while the layer is still
  // held busy.
  const SkrMapLayer::BusyScope busy( mLayer, SkrMapLayer::BusyScope::UndoStackCommand );
  const SkrVectorLayer::Turn turn( mLayer );

  for ( int i = mSteps.size() - 1; i >= 0; --i )
    mSteps.at( i )->revertStep();
  mApplied = false;
}

// Applies the step before listing it, so receivers of its signals still see the old stepCount(). A
// null step, or a call on a step instead of an edit command, is ignored, and the caller then keeps
// ownership.
void SkrVectorLayerUndoCommand::appendStep( SkrVectorLayerUndoCommand *step )
{
  if ( mKind != EditCommand || !step )
    return;
  step->applyStep();
  mSteps << step;
}

// With five steps and a count of 2, the steps at indexes 4, 3 and 2 are reverted and deleted in
// that order. A negative count is taken as 0 and empties the list; a count at or above the size
// does nothing.
void SkrVectorLayerUndoCommand::rollBackTo( int count )
{
  while ( mSteps.size() > qMax( count, 0 ) )
  {
    SkrVectorLayerUndoCommand *step = mSteps.takeLast();
    step->revertStep();
    delete step;
  }
}

// Each step holds its own layer pointer, so clearing only the edit command's would leave the steps
// pointing at a deleted layer.
void SkrVectorLayerUndoCommand::forgetLayer()
{
  mLayer = nullptr;
  for ( SkrVectorLayerUndoCommand *step : qAsConst( mSteps ) )
    step->forgetLayer();
}

void SkrVectorLayerUndoCommand::bufferChanged( bool onlyGeometry )
{
  mLayer->editBufferChanged( onlyGeometry );
}

// mLayer and its edit buffer are used without a check, so both must exist whenever a step is
// applied; the same holds for revertStep().
void SkrVectorLayerUndoCommand::applyStep()
{
  SkrVectorLayerEditBuffer *buffer = mLayer->mEditBuffer.get();

  switch ( mKind )
  {
    case EditCommand:
      break;

    case AddFeature:
    {
      buffer->insertAddedFeature( mFeature );
      // False on the first application. revertStep() sets it if the feature was selected when its
      // addition was undone, so a redo selects it again.
      if ( mWasSelected )
      {
        mLayer->mSelectedFeatureIds.insert( mFid );
        emit mLayer->selectionChanged();
      }
      emit mLayer->featureAdded( mFid );
      bufferChanged( false );
      break;
    }

    case DeleteFeature:
    {
      // An added feature exists only in the buffer, so it is taken out whole, with the changes
      // earlier steps made to it, and kept in mFeature for the undo. For another feature,
      // recording the id is enough.
      mWasAdded = buffer->isAdded( mFid );
      if ( mWasAdded )
        mFeature = buffer->takeAddedFeature( mFid );
      else
        buffer->insertDeletedFeature( mFid );
      mWasSelected = mLayer->removeFromSelection( mFid );
      if ( mWasSelected )
        emit mLayer->selectionChanged();
      emit mLayer->featureDeleted( mFid );
      bufferChanged( false );
      break;
    }

    case ChangeAttributeValue:
    {
      // An added feature carries its values itself; for another feature they are buffered as
      // changes. If the buffer held 5 and the step sets 7, mHadOld is true and mOldValue is 5; if
      // it held nothing, mHadOld is false and undo drops the entry again.
      if ( SkrFeature *added = buffer->addedFeature( mFid ) )
      {
        mHadOld = added->attributeMap().contains( mField );
        mOldValue = added->attribute( mField );
        added->changeAttribute( mField, mValue );
      }
      else
      {
        mHadOld = buffer->changedAttributeValue( mFid, mField, &mOldValue );
        buffer->setChangedAttributeValue( mFid, mField, mValue );
      }
      if ( mEmitSignal )
        emit mLayer->attributeValueChanged( mFid, mField, mValue );
      // only the first application may be silent
      mEmitSignal = true;
      bufferChanged( false );
      break;
    }

    case ChangeGeometry:
    {
      if ( SkrFeature *added = buffer->addedFeature( mFid ) )
      {
        // The old geometry is copied by value before the new one replaces it; mHadOld keeps a
        // missing geometry apart from a default-constructed one.
        mHadOld = added->geometry() != nullptr;
        mOldGeometry = mHadOld ? *added->geometry() : SkrGeometry();
        added->setGeometry( mGeometry );
      }
      else
      {
        const SkrGeometry *old = buffer->changedGeometry( mFid );
        mHadOld = old != nullptr;
        mOldGeometry = mHadOld ? *old : SkrGeometry();
        buffer->setChangedGeometry( mFid, mGeometry );
      }
      emit mLayer->geometryChanged( mFid, mGeometry );
      bufferChanged( true );
      break;
    }

    case AddAttribute:
    {
      buffer->insertAddedAttribute( mField, mFieldDefinition );
      mLayer->updateFieldMap();
      emit mLayer->attributeAdded( mField );
      bufferChanged( false );
      break;
    }

    case DeleteAttribute:
    {
      // The definition of an attribute that is only in the buffer is lost on removal, so it is
      // saved first for the undo.
      mWasAdded = buffer->addedAttributes().contains( mField );
      if ( mWasAdded )
      {
        mFieldDefinition = buffer->addedAttributes().value( mField );
        buffer->removeAddedAttribute( mField );
      }
      else
      {
        buffer->insertDeletedAttribute( mField );
      }

      // the deleted attribute's buffered values go with it
      mRemovedAddedValues.clear();
      // Only values that exist are recorded, so undo gives no value to a feature that had none.
      // The map is emptied beforehand because a redo fills it anew.
      for ( SkrFeatureId fid : buffer->addedFeatureIds() )
      {
        SkrFeature *added = buffer->addedFeature( fid );
        if ( added->attributeMap().contains( mField ) )
        {
          mRemovedAddedValues.insert( fid, added->attribute( mField ) );
          added->deleteAttribute( mField );
        }
      }
      mRemovedChangedValues.clear();
      // The loop walks a local copy, because it removes values from the buffer as it goes.
      const SkrChangedAttributesMap changed = buffer->changedAttributeValues();
      for ( auto it = changed.constBegin(); it != changed.constEnd(); ++it )
      {
        auto value = it->constFind( mField );
        if ( value != it->constEnd() )
        {
          mRemovedChangedValues.insert( it.key(), value.value() );
          buffer->removeChangedAttributeValue( it.key(), mField );
        }
      }

      mLayer->updateFieldMap();
      emit mLayer->attributeDeleted( mField );
      bufferChanged( false );
      break;
    }
  }
}

void SkrVectorLayerUndoCommand::revertStep()
{
  SkrVectorLayerEditBuffer *buffer = mLayer->mEditBuffer.get();

  switch ( mKind )
  {
    case EditCommand:
      break;

    case AddFeature:
    {
      // The returned feature is not kept: later changes to it were already reverted, newest first,
      // so mFeature still holds what a redo must add.
      buffer->takeAddedFeature( mFid );
      mWasSelected = mLayer->removeFromSelection( mFid );
      if ( mWasSelected )
        emit mLayer->selectionChanged();
      emit mLayer->featureDeleted( mFid );
      bufferChanged( false );
      break;
    }

    case DeleteFeature:
    {
      if ( mWasAdded )
        buffer->insertAddedFeature( mFeature );
      else
        buffer->removeDeletedFeature( mFid );
      if ( mWasSelected )
      {
        mLayer->mSelectedFeatureIds.insert( mFid );
        emit mLayer->selectionChanged();
      }
      emit mLayer->featureAdded( mFid );
      bufferChanged( false );
      break;
    }

    case ChangeAttributeValue:
    {
      // The signal reports the value now in force: the older buffered one or, once the buffer
      // entry is gone, the provider's. With a provider value of 3 and a single change to 7, undo
      // reports 3.
      QVariant current;
      if ( SkrFeature *added = buffer->addedFeature( mFid ) )
      {
        if ( mHadOld )
          added->changeAttribute( mField, mOldValue );
        else
          added->deleteAttribute( mField );
        current = mOldValue;
      }
      else
      {
        if ( mHadOld )
        {
          buffer->setChangedAttributeValue( mFid, mField, mOldValue );
          current = mOldValue;
        }
        else
        {
          buffer->removeChangedAttributeValue( mFid, mField );
          current = mLayer->providerAttributeValue( mFid, mField );
        }
      }
      emit mLayer->attributeValueChanged( mFid, mField, current );
      bufferChanged( false );
      break;
    }

    case ChangeGeometry:
    {
      SkrGeometry current;
      if ( SkrFeature *added = buffer->addedFeature( mFid ) )
      {
        // The cast selects the pointer overload of setGeometry(), so the feature is given a null
        // geometry as before.
        if ( mHadOld )
          added->setGeometry( mOldGeometry );
        else
          added->setGeometry( static_cast<SkrGeometry *>( nullptr ) );
        current = mOldGeometry;
      }
      else
      {
        if ( mHadOld )
        {
          buffer->setChangedGeometry( mFid, mOldGeometry );
          current = mOldGeometry;
        }
        else
        {
          buffer->removeChangedGeometry( mFid );
          SkrFeature stored;
          // If the provider yields no feature or no geometry, current stays default-constructed
          // and is reported like that.
          if ( mLayer->providerFeature( mFid, stored, true, false ) && stored.geometry() )
            current = *stored.geometry();
        }
      }
      emit mLayer->geometryChanged( mFid, current );
      bufferChanged( true );
      break;
    }

    case AddAttribute:
    {
      buffer->removeAddedAttribute( mField );
      mLayer->updateFieldMap();
      emit mLayer->attributeDeleted( mField );
      bufferChanged( false );
      break;
    }

    case DeleteAttribute:
    {
      // The attribute returns before its values. Each value then goes back to where applyStep()
      // took it from: the added feature itself or the buffered changes.
      if ( mWasAdded )
        buffer->insertAddedAttribute( mField, mFieldDefinition );
      else
        buffer->removeDeletedAttribute( mField );

      for ( auto it = mRemovedAddedValues.constBegin(); it != mRemovedAddedValues.constEnd(); ++it )
      {
        if ( SkrFeature *added = buffer->addedFeature( it.key() ) )
          added->changeAttribute( mField, it.value() );
      }
      for ( auto it = mRemovedChangedValues.constBegin(); it != mRemovedChangedValues.constEnd(); ++it )
        buffer->setChangedAttributeValue( it.key(), mField, it.value() );

      mLayer->updateFieldMap();
      emit mLayer->attributeAdded( mField );
      bufferChanged( false );
      break;
    }
  }
}
