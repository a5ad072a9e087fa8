#ifndef SKRPLUGINLAYER_H
#define SKRPLUGINLAYER_H

#include "skrmaplayer.h"
#include "skerry_core_export.h"

/**
 * Base class of the layer kinds that plugins add. A plugin layer is a map layer whose
 * drawing, project XML (readXml()/writeXml()) and symbology the plugin implements; its
 * type name ties it to the SkrPluginLayerType in the SkrPluginLayerRegistry that
 * creates layers of its kind when a project is read.
 *
 * In the project file the layer's "maplayer" element has type="plugin" and the type
 * name in its "name" attribute.
 */
class SKERRY_CORE_EXPORT SkrPluginLayer : public SkrMapLayer
{
    Q_OBJECT

  public:
    SkrPluginLayer( QString layerType, QString layerName = QString() );

    //! The name of the layer's type (its key in the plugin layer registry).
    QString pluginLayerType() const { return mPluginLayerType; }

    //! Sets the layer's extent (in the layer's CRS).
    void setExtent( const SkrRectangle &extent ) override;

  protected:
    QString mPluginLayerType;
};

#endif
