#ifndef SKRSINGLEBOXSCALEBARSTYLE_H
#define SKRSINGLEBOXSCALEBARSTYLE_H

#include "skrscalebarstyle.h"
#include "skerry_core_export.h"

//! One row of boxes, filled and empty in turn.
class SKERRY_CORE_EXPORT SkrSingleBoxScaleBarStyle : public SkrScaleBarStyle
{
  public:
    explicit SkrSingleBoxScaleBarStyle( const SkrComposerScaleBar *bar );
    ~SkrSingleBoxScaleBarStyle() override;

    QString name() const override;
    void draw( QPainter *p, double xOffset = 0 ) const override;
};

#endif // SKRSINGLEBOXSCALEBARSTYLE_H
