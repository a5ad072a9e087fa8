#ifndef SKRLAYERITEM_H
#define SKRLAYERITEM_H

#include "skrdataitem.h"
#include "skrmaplayer.h"

/**
 * A browser item that can be added to the map: one vector layer or one raster of a data
 * source. It knows the data provider and the source text (URI) to build the layer with.
 *
 * For a raster the URI may carry extra parameters after the path, each as "|key=value"
 * with the keys "layers", "styles", "format" and "crs".
 */
class SKERRY_CORE_EXPORT SkrLayerItem : public SkrDataItem
{
    Q_OBJECT

  public:
    //! What the layer holds; decides the icon.
    enum LayerType
    {
      NoType,
      Vector,     //!< vector data of a geometry type not known yet
      Raster,
      Point,
      Line,
      Polygon,
      TableLayer  //!< attributes without geometry
    };
    Q_ENUM( LayerType )

    /**
     * An item named \a name for the layer \a uri of the provider \a providerKey. \a path
     * identifies the item in the browser; it is shown to the user and must not hold secrets
     * (the URI of a database layer may hold a password: its path is the connection's name).
     */
    SkrLayerItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &uri,
                  LayerType layerType, const QString &providerKey );

    QString uri() const { return mUri; }
    QString providerKey() const { return mProviderKey; }
    LayerType layerType() const { return mLayerType; }
    //! The kind of map layer the item makes: a raster layer for rasters, else a vector layer.
    SkrMapLayer::LayerType mapLayerType() const;

    //! The name a layer added from the item gets: the item's name unless set otherwise.
    virtual QString newLayerName() const;
    void setNewLayerName( const QString &name ) { mNewLayerName = name; }

    bool hasChildren() const override { return false; }
    Capabilities capabilities() const override { return Fast; }
    bool equal( const SkrDataItem *other ) const override;

    //! The theme image of a layer of \a type.
    static QString iconNameForType( LayerType type );
    //! The layer type for the OGR geometry type \a wkbType (an OGRwkbGeometryType).
    static LayerType layerTypeFromOgr( int wkbType );

  private:
    QString mUri;
    QString mProviderKey;
    LayerType mLayerType;
    QString mNewLayerName;
};

#endif // SKRLAYERITEM_H
