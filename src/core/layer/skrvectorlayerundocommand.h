#ifndef SKRVECTORLAYERUNDOCOMMAND_H
#define SKRVECTORLAYERUNDOCOMMAND_H

#include <QList>
#include <QMap>
#include <QString>
#include <QUndoCommand>
#include <QVariant>

#include "skerry.h"
#include "skrfeature.h"
#include "skrfield.h"
#include "skrgeometry.h"
#include "skerry_core_export.h"

class SkrVectorLayer;

/**
 * An undoable change of a vector layer's edit buffer.
 *
 * Two roles share the class. A step (made by one of the static functions) is a single
 * change: a feature added or deleted, an attribute value or a geometry changed, an
 * attribute added or deleted. An edit command (made by the constructor) is a named group
 * of steps: what the layer's undo stack holds, and what its text names in the undo
 * history. Each step is applied when it is appended to its edit command; undoing the edit
 * command reverts its steps newest first, redoing applies them again in order.
 *
 * A step remembers, each time it is applied, what it replaces, so that reverting it
 * restores exactly the state before. Applying and reverting emit the layer's signals for
 * the change (featureAdded, featureDeleted, attributeValueChanged, geometryChanged,
 * attributeAdded, attributeDeleted).
 */
class SKERRY_CORE_EXPORT SkrVectorLayerUndoCommand : public QUndoCommand
{
  public:
    enum Kind
    {
      EditCommand,
      AddFeature,
      DeleteFeature,
      ChangeAttributeValue,
      ChangeGeometry,
      AddAttribute,
      DeleteAttribute
    };

    //! A named edit command of \a layer, without steps yet.
    SkrVectorLayerUndoCommand( SkrVectorLayer *layer, const QString &text );
    ~SkrVectorLayerUndoCommand() override;

    //! Step: adds \a feature (which carries its temporary id).
    static SkrVectorLayerUndoCommand *addFeature( SkrVectorLayer *layer, const SkrFeature &feature );
    //! Step: deletes feature \a fid (an added feature leaves the buffer).
    static SkrVectorLayerUndoCommand *deleteFeature( SkrVectorLayer *layer, SkrFeatureId fid );
    /**
     * Step: sets field \a field of feature \a fid to \a value. With \a emitSignal false the
     * first application emits no attributeValueChanged(); later ones (redo) do.
     */
    static SkrVectorLayerUndoCommand *changeAttributeValue( SkrVectorLayer *layer, SkrFeatureId fid, int field,
        const QVariant &value, bool emitSignal );
    //! Step: gives feature \a fid the geometry \a geometry.
    static SkrVectorLayerUndoCommand *changeGeometry( SkrVectorLayer *layer, SkrFeatureId fid, const SkrGeometry &geometry );
    //! Step: adds the attribute \a field under field index \a index.
    static SkrVectorLayerUndoCommand *addAttribute( SkrVectorLayer *layer, int index, const SkrField &field );
    //! Step: deletes the attribute of field index \a index with its buffered values.
    static SkrVectorLayerUndoCommand *deleteAttribute( SkrVectorLayer *layer, int index );

    Kind kind() const { return mKind; }

    //! Applies the step, or (an edit command) its steps in order.
    void redo() override;
    //! Reverts the step, or (an edit command) its steps newest first.
    void undo() override;

    //! Edit command: applies \a step and keeps it (takes it over).
    void appendStep( SkrVectorLayerUndoCommand *step );
    //! Edit command: number of steps.
    int stepCount() const { return mSteps.size(); }
    //! Edit command: reverts and deletes the steps after the first \a count, newest first.
    void rollBackTo( int count );

    //! The layer is gone (the stack outlives it a little): undo and redo do nothing from now on.
    void forgetLayer();

  private:
    SkrVectorLayerUndoCommand( SkrVectorLayer *layer, Kind kind, const QString &text );

    void applyStep();
    void revertStep();
    //! Tells the layer that its buffer changed.
    void bufferChanged( bool onlyGeometry );

    SkrVectorLayer *mLayer = nullptr;
    Kind mKind = EditCommand;

    // edit command
    QList<SkrVectorLayerUndoCommand *> mSteps;
    //! The steps were applied as they were appended: the first redo (the push) has nothing to do.
    bool mApplied = true;

    // step data
    SkrFeatureId mFid = 0;
    int mField = -1;
    SkrFeature mFeature;
    SkrGeometry mGeometry;
    QVariant mValue;
    SkrField mFieldDefinition;
    bool mEmitSignal = true;

    // what a step replaced, remembered when it is applied
    bool mHadOld = false;
    QVariant mOldValue;
    SkrGeometry mOldGeometry;
    bool mWasAdded = false;
    bool mWasSelected = false;
    QMap<SkrFeatureId, QVariant> mRemovedAddedValues;
    QMap<SkrFeatureId, QVariant> mRemovedChangedValues;
};

#endif // SKRVECTORLAYERUNDOCOMMAND_H
