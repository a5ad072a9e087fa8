#ifndef SKRVECTOROVERLAYPLUGIN_H
#define SKRVECTOROVERLAYPLUGIN_H

#include "skerryplugin.h"
#include "skerry_gui_export.h"

class SkrApplyDialog;
class SkrVectorLayer;

/**
 * A native plugin (type VectorOverlay) that draws something over the features of vector
 * layers, for example diagrams. Each one adds a page "Overlay" to the vector layer
 * properties: dialog() makes the page for a layer, and the page's apply() writes its
 * settings to the layer when the properties are applied.
 *
 * Appends to the virtual functions of SkerryPlugin (the plugin binary interface).
 */
class SKERRY_GUI_EXPORT SkrVectorOverlayPlugin : public SkerryPlugin
{
  public:
    SkrVectorOverlayPlugin( const QString &name, const QString &description, const QString &version );
    ~SkrVectorOverlayPlugin() override;

    /**
     * The properties page of the overlay for \a vl, or null; the caller (the widget it is
     * put into) owns it.
     */
    virtual SkrApplyDialog *dialog( SkrVectorLayer *vl ) const = 0;
};

#endif // SKRVECTOROVERLAYPLUGIN_H
