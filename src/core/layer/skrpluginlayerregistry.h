#ifndef SKRPLUGINLAYERREGISTRY_H
#define SKRPLUGINLAYERREGISTRY_H

#include <QMap>
#include <QString>
#include <QStringList>

#include "skerry_core_export.h"

class SkrPluginLayer;

/**
 * A kind of plugin layer: its name, the factory of its layers and its properties
 * dialog. Plugins subclass it and hand an instance to SkrPluginLayerRegistry.
 */
class SKERRY_CORE_EXPORT SkrPluginLayerType
{
  public:
    explicit SkrPluginLayerType( QString name );
    SkrPluginLayerType( const SkrPluginLayerType &other ) = default;
    virtual ~SkrPluginLayerType();

    //! The type's name; layers of this kind carry it as their pluginLayerType().
    QString name() const { return mName; }

    //! A new, empty layer of this kind (the caller owns it); null in the base class.
    virtual SkrPluginLayer *createLayer();

    //! Shows the properties of \a layer; returns false when there is no dialog (the base class).
    virtual bool showLayerProperties( SkrPluginLayer *layer );

  protected:
    QString mName;

  private:
    SkrPluginLayerType &operator=( const SkrPluginLayerType & ) = delete;
};

/**
 * The process-wide registry of plugin layer types, keyed by type name. The project asks
 * it to create the layers of a "plugin" layer element; the application asks a layer's
 * type to show the layer's properties.
 */
class SKERRY_CORE_EXPORT SkrPluginLayerRegistry
{
  public:
    //! The process-wide registry.
    static SkrPluginLayerRegistry *instance();

    //! Deletes the registered types.
    ~SkrPluginLayerRegistry();

    //! Names of the registered types, sorted.
    QStringList pluginLayerTypes() const { return mPluginLayerTypes.keys(); }

    //! The type named \a typeName, or null.
    SkrPluginLayerType *pluginLayerType( const QString &typeName ) const;

    /**
     * Registers \a pluginLayerType and takes ownership of it. Returns false, leaving the
     * type with the caller, for a null type, a type without a name, and a name that is
     * already registered.
     */
    bool addPluginLayerType( SkrPluginLayerType *pluginLayerType );

    /**
     * Removes and deletes the type \a typeName. The layers of that type are removed from
     * the layer registry first, since their code may go with the plugin. Returns false
     * when no such type is registered.
     */
    bool removePluginLayerType( const QString &typeName );

    /**
     * A new layer of the type \a typeName (the caller owns it); null when the type is not
     * registered, when it makes no layer, or when the layer it makes claims another type.
     */
    SkrPluginLayer *createLayer( const QString &typeName );

  private:
    SkrPluginLayerRegistry() = default;
    SkrPluginLayerRegistry( const SkrPluginLayerRegistry & ) = delete;
    SkrPluginLayerRegistry &operator=( const SkrPluginLayerRegistry & ) = delete;

    QMap<QString, SkrPluginLayerType *> mPluginLayerTypes;
};

#endif
