#ifndef SKRSYMBOLLAYERV2REGISTRY_H
#define SKRSYMBOLLAYERV2REGISTRY_H

#include <QDomElement>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

class SkrSymbolLayerV2;
class SkrSymbolLayerV2Widget;
class SkrVectorLayer;

/**
 * Description of one type of symbol layer: its name (the layer's layerType()), the name
 * shown to users, its kind, and the factories of its layers and of its editor widget.
 */
class SKERRY_CORE_EXPORT SkrSymbolLayerV2AbstractMetadata
{
  public:
    SkrSymbolLayerV2AbstractMetadata( const QString &name, const QString &visibleName, SkrSymbolV2::SymbolType type )
      : mName( name ), mVisibleName( visibleName ), mType( type ) {}
    SkrSymbolLayerV2AbstractMetadata( const SkrSymbolLayerV2AbstractMetadata & ) = default;
    virtual ~SkrSymbolLayerV2AbstractMetadata();

    QString name() const { return mName; }
    QString visibleName() const { return mVisibleName; }
    SkrSymbolV2::SymbolType type() const { return mType; }

    //! A new layer of the type from \a map; the caller owns it.
    virtual SkrSymbolLayerV2 *createSymbolLayer( const SkrStringMap &map ) = 0;
    //! A new editor widget for a layer of the type; null when the type has none.
    virtual SkrSymbolLayerV2Widget *createSymbolLayerWidget( const SkrVectorLayer *vl );
    //! A new layer of the type read from the SLD symbolizer \a element; null when the type cannot read SLD.
    virtual SkrSymbolLayerV2 *createSymbolLayerFromSld( QDomElement &element );

  protected:
    QString mName;
    QString mVisibleName;
    SkrSymbolV2::SymbolType mType;
};

typedef SkrSymbolLayerV2 *( *SkrSymbolLayerV2CreateFunc )( const SkrStringMap & );
typedef SkrSymbolLayerV2Widget *( *SkrSymbolLayerV2WidgetFunc )( const SkrVectorLayer * );
typedef SkrSymbolLayerV2 *( *SkrSymbolLayerV2CreateFromSldFunc )( QDomElement & );

//! Metadata of a symbol-layer type whose factories are plain functions.
class SKERRY_CORE_EXPORT SkrSymbolLayerV2Metadata : public SkrSymbolLayerV2AbstractMetadata
{
  public:
    SkrSymbolLayerV2Metadata( const QString &name, const QString &visibleName, SkrSymbolV2::SymbolType type,
                              SkrSymbolLayerV2CreateFunc pfCreate, SkrSymbolLayerV2WidgetFunc pfWidget = nullptr,
                              SkrSymbolLayerV2CreateFromSldFunc pfCreateFromSld = nullptr )
      : SkrSymbolLayerV2AbstractMetadata( name, visibleName, type ), mCreateFunc( pfCreate ), mWidgetFunc( pfWidget )
      , mCreateFromSldFunc( pfCreateFromSld ) {}

    SkrSymbolLayerV2CreateFunc createFunction() const { return mCreateFunc; }
    SkrSymbolLayerV2WidgetFunc widgetFunction() const { return mWidgetFunc; }
    //! Lets the gui library add the editor of a type that the core library registered.
    void setWidgetFunction( SkrSymbolLayerV2WidgetFunc f ) { mWidgetFunc = f; }
    SkrSymbolLayerV2CreateFromSldFunc createFromSldFunction() const { return mCreateFromSldFunc; }

    SkrSymbolLayerV2 *createSymbolLayer( const SkrStringMap &map ) override;
    SkrSymbolLayerV2Widget *createSymbolLayerWidget( const SkrVectorLayer *vl ) override;
    SkrSymbolLayerV2 *createSymbolLayerFromSld( QDomElement &element ) override;

  protected:
    SkrSymbolLayerV2CreateFunc mCreateFunc;
    SkrSymbolLayerV2WidgetFunc mWidgetFunc;
    SkrSymbolLayerV2CreateFromSldFunc mCreateFromSldFunc;
};

/**
 * Registry of symbol-layer types by name. instance() is the process-wide registry, which
 * knows the built-in types; a registry made otherwise starts empty. The registry owns
 * the metadata given to it (copies of a registry share it).
 */
class SKERRY_CORE_EXPORT SkrSymbolLayerV2Registry
{
  public:
    static SkrSymbolLayerV2Registry *instance();

    SkrSymbolLayerV2Registry( const SkrSymbolLayerV2Registry &other ) = default;

    //! The metadata of type \a name, or null.
    SkrSymbolLayerV2AbstractMetadata *symbolLayerMetadata( const QString &name ) const;

    /**
     * Registers \a metadata and takes it over. A null metadata or one whose name is
     * registered already is refused (false) and deleted.
     */
    bool addSymbolLayerType( SkrSymbolLayerV2AbstractMetadata *metadata );

    //! A new layer of type \a name from \a properties; null for an unknown type. The caller owns it.
    SkrSymbolLayerV2 *createSymbolLayer( const QString &name, const SkrStringMap &properties = SkrStringMap() ) const;

    //! A new layer of type \a name read from the SLD symbolizer \a element; null when it cannot be read. The caller owns it.
    SkrSymbolLayerV2 *createSymbolLayerFromSld( const QString &name, QDomElement &element ) const;

    //! Names of the types of kind \a type, in the order they were registered.
    QStringList symbolLayersForType( SkrSymbolV2::SymbolType type ) const;

    //! A new layer of the default type of kind \a type; the caller owns it.
    static SkrSymbolLayerV2 *defaultSymbolLayer( SkrSymbolV2::SymbolType type );

  protected:
    SkrSymbolLayerV2Registry() = default;
    ~SkrSymbolLayerV2Registry() = default;

  private:
    //! Adds the types that come with the library.
    void addBuiltInTypes();

    QMap<QString, QSharedPointer<SkrSymbolLayerV2AbstractMetadata>> mMetadata;
    QStringList mOrder;
};

#endif // SKRSYMBOLLAYERV2REGISTRY_H
