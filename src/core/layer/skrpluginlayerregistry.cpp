/*
 * Keeps plugin layer types by name and creates layers through them. An accepted type belongs to
 * the registry, which deletes it on removal or in its destructor; a refused one stays the
 * caller's. Removing a type also removes its layers from the process-wide SkrMapLayerRegistry.
 */
#include "skrpluginlayerregistry.h"

#include "skrlogger.h"
#include "skrmaplayerregistry.h"
#include "skrpluginlayer.h"

SkrPluginLayerType::SkrPluginLayerType( QString name )
  : mName( name )
{
}

SkrPluginLayerType::~SkrPluginLayerType() = default;

SkrPluginLayer *SkrPluginLayerType::createLayer()
{
  return nullptr;
}

bool SkrPluginLayerType::showLayerProperties( SkrPluginLayer *layer )
{
  Q_UNUSED( layer )
  return false;
}

SkrPluginLayerRegistry *SkrPluginLayerRegistry::instance()
{
  static SkrPluginLayerRegistry sInstance;
  return &sInstance;
}

SkrPluginLayerRegistry::~SkrPluginLayerRegistry()
{
  qDeleteAll( mPluginLayerTypes );
  mPluginLayerTypes.clear();
}

SkrPluginLayerType *SkrPluginLayerRegistry::pluginLayerType( const QString &typeName ) const
{
  return mPluginLayerTypes.value( typeName, nullptr );
}

bool SkrPluginLayerRegistry::addPluginLayerType( SkrPluginLayerType *pluginLayerType )
{
  if ( !pluginLayerType || pluginLayerType->name().isEmpty() )
    return false;
  // The first type under a name stays; overwriting its entry would leak it.
  if ( mPluginLayerTypes.contains( pluginLayerType->name() ) )
    return false;
  mPluginLayerTypes.insert( pluginLayerType->name(), pluginLayerType );
  SkrDebugLevel( QStringLiteral( "Plugin layer type %1 registered" ).arg( pluginLayerType->name() ), 2 );
  return true;
}

bool SkrPluginLayerRegistry::removePluginLayerType( const QString &typeName )
{
  if ( !mPluginLayerTypes.contains( typeName ) )
    return false;

  // The layers of this type would outlive their code.
  QStringList layerIds;
  // The ids are gathered first because removal changes the registry's map.
  const QMap<QString, SkrMapLayer *> layers = SkrMapLayerRegistry::instance()->mapLayers();
  for ( auto it = layers.constBegin(); it != layers.constEnd(); ++it )
  {
    if ( it.value()->type() != SkrMapLayer::PluginLayer )
      continue;
    const SkrPluginLayer *layer = qobject_cast<const SkrPluginLayer *>( it.value() );
    if ( layer && layer->pluginLayerType() == typeName )
      layerIds << it.key();
  }
  // Must come before the type is deleted. Signals are on by default, so listeners are told before
  // the layers go.
  if ( !layerIds.isEmpty() )
    SkrMapLayerRegistry::instance()->removeMapLayers( layerIds );

  delete mPluginLayerTypes.take( typeName );
  return true;
}

SkrPluginLayer *SkrPluginLayerRegistry::createLayer( const QString &typeName )
{
  SkrPluginLayerType *type = pluginLayerType( typeName );
  if ( !type )
    return nullptr;
  SkrPluginLayer *layer = type->createLayer();
  // The names must match because removePluginLayerType() finds layers by pluginLayerType(): a
  // layer reporting "b" but made by type "a" would be missed when "a" is removed.
  if ( layer && layer->pluginLayerType() != typeName )
  {
    SkrLogger::warning( QStringLiteral( "Plugin layer type %1 made a layer of type %2" ).arg( typeName, layer->pluginLayerType() ) );
    delete layer;
    return nullptr;
  }
  // Null if the type made no layer, as with the base createLayer(); otherwise the caller receives
  // a layer not registered here.
  return layer;
}
