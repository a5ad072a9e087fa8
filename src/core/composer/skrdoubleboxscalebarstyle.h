#ifndef SKRDOUBLEBOXSCALEBARSTYLE_H
#define SKRDOUBLEBOXSCALEBARSTYLE_H

#include "skrscalebarstyle.h"
#include "skerry_core_export.h"

//! Two rows of boxes of half the height, filled and empty in turn, offset by one segment.
class SKERRY_CORE_EXPORT SkrDoubleBoxScaleBarStyle : public SkrScaleBarStyle
{
  public:
    explicit SkrDoubleBoxScaleBarStyle( const SkrComposerScaleBar *bar );
    ~SkrDoubleBoxScaleBarStyle() override;

    QString name() const override;
    void draw( QPainter *p, double xOffset = 0 ) const override;
};

#endif // SKRDOUBLEBOXSCALEBARSTYLE_H
