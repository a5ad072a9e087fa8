/*
 * Holds what is needed to build one map layer and maps layer types to icons, map layer kinds and
 * OGR geometry types. An item is Populated once constructed, as it has no children.
 */
#include "skrlayeritem.h"

#include <ogr_api.h>

SkrLayerItem::SkrLayerItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &uri,
                            LayerType layerType, const QString &providerKey )
  : SkrDataItem( Layer, parent, name, path )
  , mUri( uri )
  , mProviderKey( providerKey )
  , mLayerType( layerType )
{
  setIconName( iconNameForType( layerType ) );
  setState( Populated );
}

SkrMapLayer::LayerType SkrLayerItem::mapLayerType() const
{
  return mLayerType == Raster ? SkrMapLayer::RasterLayer : SkrMapLayer::VectorLayer;
}

QString SkrLayerItem::newLayerName() const
{
  return mNewLayerName.isEmpty() ? name() : mNewLayerName;
}

bool SkrLayerItem::equal( const SkrDataItem *other ) const
{
  // The static_cast below checks nothing itself and is valid only for another SkrLayerItem, so it
  // must stay behind the base comparison.
  if ( !SkrDataItem::equal( other ) )
    return false;
  const SkrLayerItem *layer = static_cast<const SkrLayerItem *>( other );
  return layer->mUri == mUri && layer->mProviderKey == mProviderKey && layer->mLayerType == mLayerType;
}

QString SkrLayerItem::iconNameForType( LayerType type )
{
  switch ( type )
  {
    case Point:
      return QStringLiteral( "mIconPointLayer.png" );
    case Line:
      return QStringLiteral( "mIconLineLayer.png" );
    case Polygon:
      return QStringLiteral( "mIconPolygonLayer.png" );
    case TableLayer:
      return QStringLiteral( "mIconTableLayer.png" );
    case Raster:
      return QStringLiteral( "mActionAddRasterLayer.png" );
    // Listed instead of using a default, so that a compiler can warn about a new type without a
    // case.
    case NoType:
    case Vector:
      break;
  }
  return QStringLiteral( "mIconLayer.png" );
}

SkrLayerItem::LayerType SkrLayerItem::layerTypeFromOgr( int wkbType )
{
  const OGRwkbGeometryType type = static_cast<OGRwkbGeometryType>( wkbType );
  if ( type == wkbNone )
    return TableLayer;
  // Flattening drops the Z and M variants, so wkbPoint25D is handled as wkbPoint and one test per
  // family is enough.
  const OGRwkbGeometryType flat = OGR_GT_Flatten( type );
  if ( flat == wkbPoint || flat == wkbMultiPoint )
    return Point;
  if ( OGR_GT_IsCurve( flat ) || OGR_GT_IsSubClassOf( flat, wkbMultiCurve ) )
    return Line;
  if ( OGR_GT_IsSurface( flat ) || OGR_GT_IsSubClassOf( flat, wkbMultiSurface ) || flat == wkbPolyhedralSurface || flat == wkbTIN )
    return Polygon;
  // Reached by wkbUnknown and wkbGeometryCollection, for example, which fit no single icon.
  return Vector;
}
