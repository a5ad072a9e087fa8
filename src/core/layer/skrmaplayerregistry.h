#ifndef SKRMAPLAYERREGISTRY_H
#define SKRMAPLAYERREGISTRY_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

class SkrMapLayer;

/**
 * The registry of the loaded map layers, keyed by layer id. It owns the layers given to
 * it and deletes them when they are removed; listeners (the layer tree, the canvas, the
 * main window) learn of additions and removals through its signals, of removals before
 * the layers are deleted.
 *
 * A layer may be removed at any time, also by a receiver of its own signals or by code it
 * calls while it draws: a busy layer (SkrMapLayer::BusyScope) leaves the registry at once
 * and is deleted when its outermost operation returns.
 */
class SKERRY_CORE_EXPORT SkrMapLayerRegistry : public QObject
{
    Q_OBJECT

  public:
    //! The process-wide registry.
    static SkrMapLayerRegistry *instance();

    /**
     * A separate registry, not the process-wide one from instance(). It owns the layers
     * added to it like the process-wide one does.
     */
    explicit SkrMapLayerRegistry( QObject *parent = nullptr );

    //! Deletes the layers still registered, without signals.
    ~SkrMapLayerRegistry() override;

    //! Number of registered layers.
    int count() const { return mMapLayers.size(); }

    //! The layer with the id \a theLayerId, or null.
    SkrMapLayer *mapLayer( const QString &theLayerId ) const;

    //! All registered layers, by id (in id order).
    const QMap<QString, SkrMapLayer *> &mapLayers() const { return mMapLayers; }

    /**
     * Registers \a theMapLayers and takes ownership of those it accepts. Null layers,
     * invalid layers and layers whose id is already registered are refused; they stay
     * the caller's. With \a theEmitSignal, emits layerWasAdded() for each accepted layer
     * and then layersAdded() with all of them (when there is any).
     * Returns the layers accepted, in the order given.
     */
    QList<SkrMapLayer *> addMapLayers( const QList<SkrMapLayer *> &theMapLayers, bool theEmitSignal = true );

    //! Registers one layer; returns it, or null when it was refused. Deprecated: use addMapLayers().
    SkrMapLayer *addMapLayer( SkrMapLayer *theMapLayer, bool theEmitSignal = true );

    /**
     * Removes and deletes the layers with the ids \a theLayerIds; ids not registered are
     * passed over. With \a theEmitSignal, emits layersWillBeRemoved() with the ids found
     * and layerWillBeRemoved() for each of them, both before the layer is deleted.
     * A busy layer leaves the registry all the same and is deleted when its outermost
     * operation returns (SkrMapLayer::deleteWhenIdle()).
     */
    void removeMapLayers( const QStringList &theLayerIds, bool theEmitSignal = true );

    //! Removes and deletes one layer. Deprecated: use removeMapLayers().
    void removeMapLayer( const QString &theLayerId, bool theEmitSignal = true );

    /**
     * Removes and deletes every layer: emits layersWillBeRemoved() with all ids and
     * layerWillBeRemoved() for each before deleting, then removedAll().
     */
    void removeAllMapLayers();

    //! Drops the cache image of every layer.
    void clearAllLayerCaches();

    //! Reloads every layer from its source.
    void reloadAllLayers();

  signals:
    //! Every layer was removed (emitted after the layers were deleted).
    void removedAll();
    //! \a theMapLayer was added.
    void layerWasAdded( SkrMapLayer *theMapLayer );
    //! \a theMapLayers were added.
    void layersAdded( QList<SkrMapLayer *> theMapLayers );
    //! The layer \a theLayerId is about to be removed and deleted.
    void layerWillBeRemoved( QString theLayerId );
    //! The layers \a theLayerIds are about to be removed and deleted.
    void layersWillBeRemoved( QStringList theLayerIds );

  private slots:
    //! Forgets a registered layer that was deleted by someone else.
    void layerDestroyed( QObject *object );

  private:
    //! Takes the layer \a id out of the map and deletes it (once it is idle).
    void deleteLayer( const QString &id );

    QMap<QString, SkrMapLayer *> mMapLayers;
    //! Ids whose removal is under way.
    QSet<QString> mRemoving;
};

#endif
