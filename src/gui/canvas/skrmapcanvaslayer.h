#ifndef SKRMAPCANVASLAYER_H
#define SKRMAPCANVASLAYER_H

#include "skerry_gui_export.h"

class SkrMapLayer;

/**
 * One entry of a map canvas's layer set: the layer (not owned), whether it is drawn in
 * the canvas and whether it is drawn in the overview map.
 */
class SKERRY_GUI_EXPORT SkrMapCanvasLayer
{
  public:
    SkrMapCanvasLayer( SkrMapLayer *layer = nullptr, bool visible = true, bool isInOverview = false )
      : mLayer( layer )
      , mVisible( visible )
      , mInOverview( isInOverview )
    {}

    void setVisible( bool visible ) { mVisible = visible; }
    void setInOverview( bool isInOverview ) { mInOverview = isInOverview; }

    bool isVisible() const { return mVisible; }
    bool isInOverview() const { return mInOverview; }

    SkrMapLayer *layer() { return mLayer; }
    const SkrMapLayer *layer() const { return mLayer; }

    bool operator==( const SkrMapCanvasLayer &other ) const
    {
      return mLayer == other.mLayer && mVisible == other.mVisible && mInOverview == other.mInOverview;
    }

  private:
    SkrMapLayer *mLayer = nullptr;
    bool mVisible = true;
    bool mInOverview = false;
};

#endif // SKRMAPCANVASLAYER_H
