/*
 * Marks the layer as PluginLayer and keeps its type name and extent.
 */
#include "skrpluginlayer.h"

SkrPluginLayer::SkrPluginLayer( QString layerType, QString layerName )
  : SkrMapLayer( PluginLayer, layerName )
  , mPluginLayerType( layerType )
{
}

void SkrPluginLayer::setExtent( const SkrRectangle &extent )
{
  mLayerExtent = extent;
}
