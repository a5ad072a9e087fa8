#ifndef SKRSYMBOLV2RENDERCONTEXT_H
#define SKRSYMBOLV2RENDERCONTEXT_H

#include <QColor>
#include <QPointer>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

class SkrFeature;
class SkrRenderContext;
class SkrVectorLayer;

/**
 * What a symbol hands to its layers while it draws: the render context, the output unit
 * of sizes, the symbol's opacity, whether the feature is selected, the render hints and
 * the feature and layer being drawn (either may be null). The context points to the
 * render context, feature and layer; it owns none of them. The layer is held by a guarded
 * pointer: a context kept past its layer's deletion answers null for it.
 */
class SKERRY_CORE_EXPORT SkrSymbolV2RenderContext
{
  public:
    SkrSymbolV2RenderContext( SkrRenderContext &c, SkrSymbolV2::OutputUnit u, qreal alpha = 1.0, bool selected = false,
                              int renderHints = 0, const SkrFeature *f = nullptr, const SkrVectorLayer *layer = nullptr );
    SkrSymbolV2RenderContext( const SkrSymbolV2RenderContext &other ) = default;
    SkrSymbolV2RenderContext &operator=( const SkrSymbolV2RenderContext &other ) = default;
    ~SkrSymbolV2RenderContext();

    SkrRenderContext &renderContext() { return *mRenderContext; }
    const SkrRenderContext &renderContext() const { return *mRenderContext; }

    SkrSymbolV2::OutputUnit outputUnit() const { return mOutputUnit; }
    void setOutputUnit( SkrSymbolV2::OutputUnit u ) { mOutputUnit = u; }

    qreal alpha() const { return mAlpha; }
    void setAlpha( qreal alpha ) { mAlpha = alpha; }

    bool selected() const { return mSelected; }
    void setSelected( bool selected ) { mSelected = selected; }

    int renderHints() const { return mRenderHints; }
    void setRenderHints( int hints ) { mRenderHints = hints; }

    const SkrFeature *feature() const { return mFeature; }
    void setFeature( const SkrFeature *f ) { mFeature = f; }

    //! The layer being drawn; null when there is none or it was deleted meanwhile.
    const SkrVectorLayer *layer() const;
    void setLayer( const SkrVectorLayer *layer );

    //! Colour in which selected features are drawn.
    static QColor selectionColor();
    static void setSelectionColor( const QColor &color );

    //! \a width (in the output unit) as a pen width in output pixels.
    double outputLineWidth( double width ) const;
    //! \a size (in the output unit) in output pixels.
    double outputPixelSize( double size ) const;

    //! \a color with the symbol's opacity applied, or the selection colour when selected.
    QColor drawColor( const QColor &color ) const;

  private:
    SkrRenderContext *mRenderContext;
    SkrSymbolV2::OutputUnit mOutputUnit;
    qreal mAlpha;
    bool mSelected;
    int mRenderHints;
    const SkrFeature *mFeature;
    QPointer<const SkrVectorLayer> mLayer;
};

#endif // SKRSYMBOLV2RENDERCONTEXT_H
