#ifndef SKRPROJECTBADLAYERHANDLER_H
#define SKRPROJECTBADLAYERHANDLER_H

#include <QDomDocument>
#include <QDomNode>
#include <QList>

#include "skerry_core_export.h"

/**
 * Receives the layers that failed to load while the project read a project file: one
 * call with the "maplayer" elements of those layers and the project's document. A
 * handler may repair a layer's element (for example its "datasource") and hand it back
 * to SkrProject::read( QDomNode & ), which loads that one layer.
 */
class SKERRY_CORE_EXPORT SkrProjectBadLayerHandler
{
  public:
    virtual ~SkrProjectBadLayerHandler() = default;

    //! Deals with the layers \a layers of the project document \a projectDom that failed to load.
    virtual void handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom ) = 0;
};

/**
 * The stock handler, used when no other is installed: it reports each layer that
 * failed to load to the message log (name, type, provider and source, with any
 * password in the source left out) and loads nothing.
 */
class SKERRY_CORE_EXPORT SkrProjectBadLayerDefaultHandler : public SkrProjectBadLayerHandler
{
  public:
    void handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom ) override;

    //! The text logged for one failed layer element.
    static QString describeLayer( const QDomNode &layerNode );
};

#endif
