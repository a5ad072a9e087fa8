#ifndef SKRNUMERICSCALEBARSTYLE_H
#define SKRNUMERICSCALEBARSTYLE_H

#include "skrscalebarstyle.h"
#include "skerry_core_export.h"

//! The scale as text: "1:" and the map's scale denominator.
class SKERRY_CORE_EXPORT SkrNumericScaleBarStyle : public SkrScaleBarStyle
{
  public:
    explicit SkrNumericScaleBarStyle( const SkrComposerScaleBar *bar );
    ~SkrNumericScaleBarStyle() override;

    QString name() const override;
    void draw( QPainter *p, double xOffset = 0 ) const override;
    QRectF calculateBoxSize() const override;

  private:
    //! "1:n" of the scale bar's map; empty without a map.
    QString scaleText() const;
};

#endif // SKRNUMERICSCALEBARSTYLE_H
