#include "skrmaplayerregistry.h"

#include "skrmaplayer.h"
#include "skrlogger.h"

#include <vector>

SkrMapLayerRegistry *SkrMapLayerRegistry::instance()
{
  // Never deleted: the application removes all layers before it exits, and layers must
  // not outlive the data providers they use.
  static SkrMapLayerRegistry *sInstance = new SkrMapLayerRegistry();
  return sInstance;
}

SkrMapLayerRegistry::SkrMapLayerRegistry( QObject *parent )
  : QObject( parent )
{
}

SkrMapLayerRegistry::~SkrMapLayerRegistry()
{
  const QStringList ids = mMapLayers.keys();
  for ( const QString &id : ids )
    deleteLayer( id );
}

SkrMapLayer *SkrMapLayerRegistry::mapLayer( const QString &theLayerId ) const
{
  return mMapLayers.value( theLayerId, nullptr );
}

QList<SkrMapLayer *> SkrMapLayerRegistry::addMapLayers( const QList<SkrMapLayer *> &theMapLayers, bool theEmitSignal )
{
  // The receivers of the signals may remove the new layers again: those stay alive until the
  // signals are done, and are deleted when this returns.
  std::vector<SkrMapLayer::BusyScope> announced;
  announced.reserve( static_cast<size_t>( theMapLayers.size() ) );
  QList<SkrMapLayer *> added;
  QStringList addedIds;
  for ( SkrMapLayer *layer : theMapLayers )
  {
    if ( !layer )
    {
      SkrDebugLevel( QStringLiteral( "Refused a null layer" ), 2 );
      continue;
    }
    if ( !layer->isValid() )
    {
      SkrDebugLevel( QStringLiteral( "Refused the invalid layer %1" ).arg( layer->id() ), 2 );
      continue;
    }
    if ( layer->isDeletionPending() )
    {
      SkrDebugLevel( QStringLiteral( "Refused the layer %1: it was removed and goes once its operations end" ).arg( layer->id() ), 2 );
      continue;
    }
    if ( mMapLayers.contains( layer->id() ) )
    {
      SkrDebugLevel( QStringLiteral( "Refused the layer %1: its id is already registered" ).arg( layer->id() ), 2 );
      continue;
    }

    announced.emplace_back( layer );
    mMapLayers.insert( layer->id(), layer );
    connect( layer, &QObject::destroyed, this, &SkrMapLayerRegistry::layerDestroyed );
    added << layer;
    addedIds << layer->id();
    if ( theEmitSignal )
      emit layerWasAdded( layer );
  }

  if ( theEmitSignal && !added.isEmpty() )
    emit layersAdded( added );

  // what is still registered (by the ids taken before the signals: a layer may be gone)
  QList<SkrMapLayer *> kept;
  for ( int i = 0; i < added.size(); ++i )
  {
    if ( mMapLayers.value( addedIds.at( i ) ) == added.at( i ) )
      kept << added.at( i );
  }
  return kept;
}

SkrMapLayer *SkrMapLayerRegistry::addMapLayer( SkrMapLayer *theMapLayer, bool theEmitSignal )
{
  const QList<SkrMapLayer *> added = addMapLayers( QList<SkrMapLayer *>() << theMapLayer, theEmitSignal );
  return added.isEmpty() ? nullptr : added.first();
}

void SkrMapLayerRegistry::removeMapLayers( const QStringList &theLayerIds, bool theEmitSignal )
{
  // Ids not registered, repeated, or already on their way out (a receiver of the removal
  // signals asking again) are passed over.
  QStringList ids;
  for ( const QString &id : theLayerIds )
  {
    if ( mMapLayers.contains( id ) && !mRemoving.contains( id ) && !ids.contains( id ) )
      ids << id;
  }
  if ( ids.isEmpty() )
    return;

  for ( const QString &id : qAsConst( ids ) )
    mRemoving.insert( id );

  if ( theEmitSignal )
    emit layersWillBeRemoved( ids );

  for ( const QString &id : qAsConst( ids ) )
  {
    if ( theEmitSignal && mMapLayers.contains( id ) )
      emit layerWillBeRemoved( id );
    deleteLayer( id );
    mRemoving.remove( id );
  }
}

void SkrMapLayerRegistry::removeMapLayer( const QString &theLayerId, bool theEmitSignal )
{
  removeMapLayers( QStringList() << theLayerId, theEmitSignal );
}

void SkrMapLayerRegistry::removeAllMapLayers()
{
  removeMapLayers( mMapLayers.keys(), true );
  // receivers of the removal signals may have added layers meanwhile: no layer stays
  const QStringList remaining = mMapLayers.keys();
  for ( const QString &id : remaining )
  {
    if ( !mRemoving.contains( id ) )
      deleteLayer( id );
  }
  emit removedAll();
}

void SkrMapLayerRegistry::clearAllLayerCaches()
{
  for ( SkrMapLayer *layer : qAsConst( mMapLayers ) )
    layer->setCacheImage( nullptr );
}

void SkrMapLayerRegistry::reloadAllLayers()
{
  // a layer's reload may emit signals whose receivers change the registry
  const QList<SkrMapLayer *> layers = mMapLayers.values();
  for ( SkrMapLayer *layer : layers )
  {
    if ( mMapLayers.key( layer ).isEmpty() )
      continue;
    const SkrMapLayer::BusyScope busy( layer );
    layer->reload();
  }
}

void SkrMapLayerRegistry::deleteLayer( const QString &id )
{
  SkrMapLayer *layer = mMapLayers.take( id );
  if ( !layer )
    return;
  disconnect( layer, &QObject::destroyed, this, &SkrMapLayerRegistry::layerDestroyed );
  // a layer whose operation removed it goes when that operation returns
  layer->deleteWhenIdle();
}

void SkrMapLayerRegistry::layerDestroyed( QObject *object )
{
  // the layer part is gone already: find the entry by address
  for ( auto it = mMapLayers.begin(); it != mMapLayers.end(); ++it )
  {
    if ( static_cast<QObject *>( it.value() ) == object )
    {
      SkrDebugLevel( QStringLiteral( "Layer %1 was deleted while registered" ).arg( it.key() ), 1 );
      mMapLayers.erase( it );
      return;
    }
  }
}
