#ifndef SKRFORMANNOTATIONITEM_H
#define SKRFORMANNOTATIONITEM_H

#include <QPointer>
#include <QString>

#include "skerry.h"
#include "skrannotationitem.h"
#include "skerry_gui_export.h"

class QGraphicsProxyWidget;
class QWidget;
class SkrVectorLayer;

/**
 * An annotation showing a designer form (a ".ui" file) inside its frame.
 *
 * The item may be tied to a vector layer. It then shows the attributes of the layer's
 * feature at its anchor: whenever the anchor moves, the feature found within the identify
 * radius ("/Map/identifyRadius", percent of the map's width) becomes the item's, and each
 * widget of the form whose object name is the name of a field shows that field's value.
 * A new item tied to a layer starts with the layer's annotation form.
 *
 * Forms are loaded without designer plugins: a form that names a custom widget gets the
 * standard widget it extends, and no library is loaded on its behalf.
 *
 * In the project the item is a "FormAnnotationItem" element with the attributes
 * "designerForm" (stored as the project stores paths), "vectorLayer" (the layer's id),
 * "hasFeature" and "feature".
 */
class SKERRY_GUI_EXPORT SkrFormAnnotationItem : public SkrAnnotationItem
{
  public:
    /**
     * An item on \a canvas's scene, tied to \a vlayer (may be null); with \a hasFeature it
     * shows the feature \a feature of that layer.
     */
    SkrFormAnnotationItem( SkrMapCanvas *canvas, SkrVectorLayer *vlayer = nullptr, bool hasFeature = false, SkrFeatureId feature = 0 );
    ~SkrFormAnnotationItem() override;

    //! Moves the anchor and takes the layer's feature at the new place.
    void setMapPosition( const SkrPoint &pos ) override;

    //! The smallest frame that shows the form's minimum size.
    QSizeF minimumFrameSize() const override;
    //! The frame size the form asks for (its size hint); 0 x 0 without a form.
    QSizeF preferredFrameSize() const;

    /**
     * Shows the form of the file \a uiFile; an empty path, or a file that is missing or not
     * a form, shows none. A form that differs from the one shown sets the frame to its
     * preferred size.
     */
    void setDesignerForm( const QString &uiFile );
    QString designerForm() const { return mDesignerForm; }
    //! Whether a form is loaded and shown.
    bool hasDesignerWidget() const { return mDesignerWidget; }
    //! The loaded form (the item's), or null.
    QWidget *designerWidget() const { return mDesignerWidget; }

    //! The layer the item is tied to, or null.
    SkrVectorLayer *vectorLayer() const { return mVectorLayer; }
    //! Whether the item shows a feature of its layer.
    bool hasFeature() const { return mHasAssociatedFeature; }
    SkrFeatureId feature() const { return mFeature; }

    void writeXML( QDomDocument &doc ) const override;
    void readXML( const QDomDocument &doc, const QDomElement &itemElem ) override;

  protected:
    void paint( QPainter *painter ) override;
    void updateFrameContents() override;

  private:
    //! The form of \a uiFile, loaded without plugins; null when there is none.
    static QWidget *loadDesignerWidget( const QString &uiFile );
    //! Takes the layer's feature at the anchor (none when nothing is there or the search fails).
    void setFeatureForMapPosition();
    //! Shows the attribute values of the item's feature in the form's widgets.
    void fillWidgetsFromFeature();

    QString mDesignerForm;
    QPointer<QWidget> mDesignerWidget;
    QGraphicsProxyWidget *mWidgetContainer = nullptr;
    QPointer<SkrVectorLayer> mVectorLayer;
    bool mHasAssociatedFeature = false;
    SkrFeatureId mFeature = 0;
};

#endif // SKRFORMANNOTATIONITEM_H
