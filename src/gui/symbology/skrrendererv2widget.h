#ifndef SKRRENDERERV2WIDGET_H
#define SKRRENDERERV2WIDGET_H

#include <QWidget>

#include <memory>

#include "skerry_gui_export.h"
#include "skrfeaturerendererv2.h"

class QComboBox;
class SkrFeatureRendererV2;
class SkrStyleV2;
class SkrSymbolV2;
class SkrVectorLayer;

/**
 * Base of the editors of one renderer type. An editor works on a renderer of its own
 * (renderer()): a copy of the layer's renderer when that is of its type, otherwise a new
 * one made from what the old renderer had (its symbol becomes the source symbol). The
 * layer is not changed; the caller sets a copy of renderer() on the layer when the user
 * applies.
 *
 * The editors of the built-in renderer types are registered with the renderer registry
 * by registerBuiltInWidgets(); the registry's createRendererWidget() then makes them.
 */
class SKERRY_GUI_EXPORT SkrRendererV2Widget : public QWidget
{
    Q_OBJECT

  public:
    SkrRendererV2Widget( SkrVectorLayer *layer, SkrStyleV2 *style, QWidget *parent = nullptr );

    //! The renderer being edited; the widget keeps it.
    virtual SkrFeatureRendererV2 *renderer() = 0;

    //! Gives the registry's built-in renderer types their editors (once per process).
    static void registerBuiltInWidgets();

  signals:
    //! The renderer was changed.
    void rendererChanged();

  protected:
    /**
     * Fills \a cb with an empty entry and the layer's numeric fields, choosing \a current
     * (added when the layer lacks it, so that nothing is lost silently).
     */
    void fillNumericFieldCombo( QComboBox *cb, const QString &current ) const;

    /**
     * Opens the symbol selector on a copy of \a symbol; the edited copy on OK (the caller
     * owns it), null on Cancel.
     */
    SkrSymbolV2 *editSymbolCopy( const SkrSymbolV2 *symbol );

    //! A copy of the first symbol of \a renderer that fits the layer, or a new default symbol. The caller owns it.
    SkrSymbolV2 *symbolFromRenderer( SkrFeatureRendererV2 *renderer ) const;

    /**
     * A copy of \a renderer when it is a renderer of class T and so is its copy; null
     * otherwise. Judged by the class, not by the type name it gives: a renderer written in
     * Python may give the name of a built-in type without being one.
     */
    template <class T>
    static T *copyOfClass( SkrFeatureRendererV2 *renderer )
    {
      if ( !dynamic_cast<T *>( renderer ) )
        return nullptr;
      std::unique_ptr<SkrFeatureRendererV2> copy( renderer->clone() );
      T *typed = dynamic_cast<T *>( copy.get() );
      if ( typed )
        copy.release();
      return typed;
    }

    SkrVectorLayer *mLayer;
    SkrStyleV2 *mStyle;
};

#endif // SKRRENDERERV2WIDGET_H
