#ifndef SKRCOMPOSERMERGECOMMAND_H
#define SKRCOMPOSERMERGECOMMAND_H

#include "skrcomposeritemcommand.h"
#include "skerry_core_export.h"

/**
 * An item command tagged with the property being edited. The undo stack folds a command
 * into the one before it when both change the same item in the same context, so a run of
 * spin-box steps or keystrokes becomes one undo entry. The context Unknown never merges.
 */
class SKERRY_CORE_EXPORT SkrComposerMergeCommand : public SkrComposerItemCommand
{
  public:
    //! What is being edited; the numbers are stable.
    enum Context
    {
      Unknown = 0,
      //composer label
      ComposerLabelSetText,
      //composer item
      ComposerItemSetId,
      //composer map
      ComposerMapRotation,
      ComposerMapAnnotationDistance,
      //composer legend
      ComposerLegendText,
      LegendSymbolWidth,
      LegendSymbolHeight,
      LegendGroupSpace,
      LegendLayerSpace,
      LegendSymbolSpace,
      LegendIconSymbolSpace,
      LegendBoxSpace,
      //composer picture
      ComposerPictureRotation,
      // composer scalebar
      ScaleBarLineWidth,
      ScaleBarHeight,
      ScaleBarSegmentSize,
      ScaleBarSegmentsLeft,
      ScaleBarNSegments,
      ScaleBarUnitText,
      ScaleBarMapUnitsSegment,
      ScaleBarLabelBarSize,
      ScaleBarBoxContentSpace,
      // composer table
      TableMaximumFeatures,
      TableMargin,
      TableGridStrokeWidth,
      //composer shape
      ShapeRotation,
      ShapeOutlineWidth,
      //composer arrow
      ArrowOutlineWidth,
      ArrowHeadWidth,
      //item
      ItemOutlineWidth
    };

    SkrComposerMergeCommand( Context c, SkrComposerItem *item, const QString &text );
    ~SkrComposerMergeCommand() override;

    //! Folds \a command (a later command of the same item and context) into this one.
    bool mergeWith( const QUndoCommand *command ) override;
    //! The context; -1 (never merges) for Unknown.
    int id() const override;

  private:
    Context mContext;
};

#endif // SKRCOMPOSERMERGECOMMAND_H
