#ifndef SKRRENDERERV2REGISTRY_H
#define SKRRENDERERV2REGISTRY_H

#include <QDomElement>
#include <QIcon>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include "skerry.h"
#include "skerry_core_export.h"

class SkrFeatureRendererV2;
class SkrRendererV2Widget;
class SkrStyleV2;
class SkrVectorLayer;

/**
 * Description of one renderer type: its name (the renderer's type()), the name shown to
 * users, an icon, and the factories of its renderers (from XML) and of its editor widget.
 */
class SKERRY_CORE_EXPORT SkrRendererV2AbstractMetadata
{
  public:
    SkrRendererV2AbstractMetadata( const QString &name, const QString &visibleName, const QIcon &icon = QIcon() )
      : mName( name ), mVisibleName( visibleName ), mIcon( icon ) {}
    SkrRendererV2AbstractMetadata( const SkrRendererV2AbstractMetadata & ) = default;
    virtual ~SkrRendererV2AbstractMetadata();

    QString name() const { return mName; }
    QString visibleName() const { return mVisibleName; }
    QIcon icon() const { return mIcon; }
    void setIcon( const QIcon &icon ) { mIcon = icon; }

    //! A renderer read from \a elem; null when it cannot be read. The caller owns it.
    virtual SkrFeatureRendererV2 *createRenderer( QDomElement &elem ) = 0;
    //! A new editor widget for \a oldRenderer of \a layer; null when the type has none.
    virtual SkrRendererV2Widget *createRendererWidget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *oldRenderer );
    /**
     * A renderer read from the SLD "FeatureTypeStyle" \a elem for features of \a geomType;
     * null when the type cannot read it. The caller owns it.
     */
    virtual SkrFeatureRendererV2 *createRendererFromSld( QDomElement &elem, Skerry::GeometryType geomType );

  protected:
    QString mName;
    QString mVisibleName;
    QIcon mIcon;
};

typedef SkrFeatureRendererV2 *( *SkrRendererV2CreateFunc )( QDomElement & );
typedef SkrRendererV2Widget *( *SkrRendererV2WidgetFunc )( SkrVectorLayer *, SkrStyleV2 *, SkrFeatureRendererV2 * );
typedef SkrFeatureRendererV2 *( *SkrRendererV2CreateFromSldFunc )( QDomElement &, Skerry::GeometryType );

//! Metadata of a renderer type whose factories are plain functions.
class SKERRY_CORE_EXPORT SkrRendererV2Metadata : public SkrRendererV2AbstractMetadata
{
  public:
    SkrRendererV2Metadata( const QString &name, const QString &visibleName, SkrRendererV2CreateFunc pfCreate,
                           const QIcon &icon = QIcon(), SkrRendererV2WidgetFunc pfWidget = nullptr,
                           SkrRendererV2CreateFromSldFunc pfCreateFromSld = nullptr )
      : SkrRendererV2AbstractMetadata( name, visibleName, icon ), mCreateFunc( pfCreate ), mWidgetFunc( pfWidget )
      , mCreateFromSldFunc( pfCreateFromSld ) {}

    SkrFeatureRendererV2 *createRenderer( QDomElement &elem ) override;
    SkrRendererV2Widget *createRendererWidget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer ) override;
    SkrFeatureRendererV2 *createRendererFromSld( QDomElement &elem, Skerry::GeometryType geomType ) override;

    SkrRendererV2CreateFunc createFunction() const { return mCreateFunc; }
    SkrRendererV2WidgetFunc widgetFunction() const { return mWidgetFunc; }
    void setWidgetFunction( SkrRendererV2WidgetFunc f ) { mWidgetFunc = f; }
    SkrRendererV2CreateFromSldFunc createFromSldFunction() const { return mCreateFromSldFunc; }

  protected:
    SkrRendererV2CreateFunc mCreateFunc;
    SkrRendererV2WidgetFunc mWidgetFunc;
    SkrRendererV2CreateFromSldFunc mCreateFromSldFunc;
};

/**
 * Registry of renderer types by name. instance() is the process-wide registry, which
 * knows the built-in types ("singleSymbol", "categorizedSymbol", "graduatedSymbol"); a
 * registry made otherwise starts empty. The registry owns the metadata given to it
 * (copies of a registry share it).
 */
class SKERRY_CORE_EXPORT SkrRendererV2Registry
{
  public:
    static SkrRendererV2Registry *instance();

    SkrRendererV2Registry( const SkrRendererV2Registry &other ) = default;

    /**
     * Registers \a metadata and takes it over. A null metadata or one whose name is
     * registered already is refused (false) and deleted.
     */
    bool addRenderer( SkrRendererV2AbstractMetadata *metadata );

    //! Removes and deletes the type \a rendererName; false when it is not registered.
    bool removeRenderer( const QString &rendererName );

    //! The metadata of \a rendererName, or null.
    SkrRendererV2AbstractMetadata *rendererMetadata( const QString &rendererName );

    //! Names of the registered types, in the order they were registered.
    QStringList renderersList();

  protected:
    SkrRendererV2Registry() = default;
    ~SkrRendererV2Registry() = default;

  private:
    void addBuiltInTypes();

    QMap<QString, QSharedPointer<SkrRendererV2AbstractMetadata>> mRenderers;
    QStringList mRenderersOrder;
};

#endif // SKRRENDERERV2REGISTRY_H
