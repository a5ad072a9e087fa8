#ifndef SKRSCALEBARSTYLE_H
#define SKRSCALEBARSTYLE_H

#include <QRectF>
#include <QString>

#include "skerry_core_export.h"

class QPainter;
class SkrComposerScaleBar;

/**
 * How a scale bar is drawn. A style draws the bar of the scale bar it was made for, in the
 * scale bar's item coordinates (millimetres), from its segment positions, height, pen and
 * brush; drawLabels() writes the numbers above the segments; calculateBoxSize() gives the
 * rectangle the scale bar needs. Subclasses implement draw() and name().
 */
class SKERRY_CORE_EXPORT SkrScaleBarStyle
{
  public:
    explicit SkrScaleBarStyle( const SkrComposerScaleBar *bar );
    SkrScaleBarStyle( const SkrScaleBarStyle &other ) = default;
    SkrScaleBarStyle &operator=( const SkrScaleBarStyle &other ) = default;
    virtual ~SkrScaleBarStyle();

    //! Draws the bar, shifted right by \a xOffset millimetres.
    virtual void draw( QPainter *p, double xOffset = 0 ) const = 0;
    //! Draws the segment labels and the unit.
    virtual void drawLabels( QPainter *p ) const;
    //! The rectangle (scene millimetres, at the scale bar's position) the bar and its labels need.
    virtual QRectF calculateBoxSize() const;
    //! The style's name, as setStyle() of the scale bar takes it.
    virtual QString name() const = 0;

  protected:
    //! Where the bar's top edge lies, below the labels.
    double barTopPosition() const;
    //! Offset of the bar's start: half the first label's width.
    double firstLabelOffset() const;

    const SkrComposerScaleBar *mScaleBar = nullptr;
};

#endif // SKRSCALEBARSTYLE_H
