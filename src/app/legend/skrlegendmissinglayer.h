#ifndef SKRLEGENDMISSINGLAYER_H
#define SKRLEGENDMISSINGLAYER_H

#include "skrlegenditem.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

/**
 * The layer tree's node for a layer of the project that did not load (its data moved, a
 * provider is missing): it holds the layer's place in the tree, shows its name greyed
 * with what went wrong, and keeps the layer's "legendlayer" element so that the tree is
 * written back as it was read. The layer's own "maplayer" element stays with the project
 * (SkrProject::badLayerIds()).
 *
 * The node has no check box and no map layer. When the layer is repaired and loads, the
 * tree puts the layer's node in its place; when the user removes the node, the project
 * forgets the layer.
 */
class SkrLegendMissingLayer : public SkrLegendItem
{
  public:
    /**
     * A node for the layer \a layerId named \a name, with the "legendlayer" element
     * \a legendElement (copied) and \a reason shown as its tool tip.
     */
    SkrLegendMissingLayer( const QString &layerId, const QString &name, const QDomElement &legendElement, const QString &reason );

    //! The id of the layer the node stands for.
    QString layerId() const { return mLayerId; }

    //! The "legendlayer" element as it was read.
    QDomElement legendElement() const { return mLegendElement.documentElement(); }

  private:
    QString mLayerId;
    QDomDocument mLegendElement;
};

#endif // SKRLEGENDMISSINGLAYER_H
