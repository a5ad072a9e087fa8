#ifndef SKRVECTOROVERLAY_H
#define SKRVECTOROVERLAY_H

#include <QList>
#include <QMap>
#include <QString>

#include "skerry_core_export.h"

class QDomDocument;
class QDomNode;
class SkrOverlayObject;
class SkrRenderContext;
class SkrVectorLayer;

/**
 * Something drawn over the features of a vector layer (diagrams, for instance), known by
 * its type name. When the layer is drawn, each overlay whose display flag is set makes its
 * overlay objects for the render context (createOverlayObjects(), one object per feature,
 * kept in overlayObjects()) and then draws them (drawOverlayObjects()). A layer holds at
 * most one overlay of a type name (SkrVectorLayer::addOverlay()).
 *
 * The overlay owns its overlay objects; a copy copies them.
 */
class SKERRY_CORE_EXPORT SkrVectorOverlay
{
  public:
    //! An overlay of \a vl (not owned; may be null).
    explicit SkrVectorOverlay( SkrVectorLayer *vl );
    SkrVectorOverlay( const SkrVectorOverlay &other );
    SkrVectorOverlay &operator=( const SkrVectorOverlay &other ) = delete;
    virtual ~SkrVectorOverlay();

    //! Makes the overlay objects of the features meeting the context's extent.
    virtual void createOverlayObjects( const SkrRenderContext &renderContext ) = 0;
    //! Deletes the overlay objects.
    void removeOverlayObjects();
    //! Draws the overlay objects with the context's painter.
    virtual void drawOverlayObjects( SkrRenderContext &context ) = 0;
    //! The overlay objects by feature id (the overlay's own map).
    QMap<qint64, SkrOverlayObject *> *overlayObjects() { return &mOverlayObjects; }
    //! The overlay's kind, unique among a layer's overlays.
    virtual QString typeName() = 0;

    //! The attribute indexes the overlay needs of the features.
    void setAttributes( const QList<int> &att ) { mAttributes = att; }
    QList<int> attributes() const { return mAttributes; }

    //! Whether the overlay is drawn.
    bool displayFlag() const { return mDisplayFlag; }
    void setDisplayFlag( bool flag ) { mDisplayFlag = flag; }

    //! Restores the overlay's settings from \a overlayNode.
    virtual bool readXML( const QDomNode &overlayNode ) = 0;
    //! Saves the overlay's settings under \a layer_node of \a doc.
    virtual bool writeXML( QDomNode &layer_node, QDomDocument &doc ) = 0;

    //! The layer of the overlay (not owned), or null.
    SkrVectorLayer *vectorLayer() const { return mVectorLayer; }

  protected:
    SkrVectorLayer *mVectorLayer = nullptr;
    //! Feature id -> overlay object (owned).
    QMap<qint64, SkrOverlayObject *> mOverlayObjects;
    QList<int> mAttributes;
    bool mDisplayFlag = false;
};

#endif // SKRVECTOROVERLAY_H
