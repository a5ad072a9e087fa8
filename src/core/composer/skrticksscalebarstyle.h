#ifndef SKRTICKSSCALEBARSTYLE_H
#define SKRTICKSSCALEBARSTYLE_H

#include "skrscalebarstyle.h"
#include "skerry_core_export.h"

//! A line with ticks at the segment ends: the line in the middle of the ticks, or at their foot or head.
class SKERRY_CORE_EXPORT SkrTicksScaleBarStyle : public SkrScaleBarStyle
{
  public:
    //! Where the ticks stand against the line.
    enum TickPosition
    {
      TicksUp,
      TicksDown,
      TicksMiddle
    };

    explicit SkrTicksScaleBarStyle( const SkrComposerScaleBar *bar, TickPosition position = TicksMiddle );
    ~SkrTicksScaleBarStyle() override;

    //! "Line Ticks Up", "Line Ticks Down" or "Line Ticks Middle".
    QString name() const override;
    void draw( QPainter *p, double xOffset = 0 ) const override;

  private:
    TickPosition mTickPosition;
};

#endif // SKRTICKSSCALEBARSTYLE_H
