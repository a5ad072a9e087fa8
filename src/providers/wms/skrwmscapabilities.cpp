/*
 * Reads a WMS capabilities document into plain values and answers questions about them. parse()
 * takes the service texts and operations first, then walks the layer tree from the top, handing
 * each layer's finished properties down to its children, and last collects the tile sets. The
 * version read at the start decides element names and axis order for the rest. The lookups work on
 * the tree under root, and what they return points into it.
 */
#include "skrwmscapabilities.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>

#include <ogr_srs_api.h>

#include <functional>

namespace
{
  // A free function has no tr() of its own, so the translation context is named here; it must
  // match the context in the translation files.
  QString wmsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrWmsCapabilities", text );
  }

  //! The xlink:href of an OnlineResource below \a e.
  QString onlineResource( const QDomElement &e )
  {
    const QDomElement r = SkrOwsCapabilities::childElement( e, QStringLiteral( "OnlineResource" ) );
    QString href = r.attribute( QStringLiteral( "xlink:href" ) );
    // Some documents write the attribute without the prefix. A missing element is a null one,
    // whose attributes read as empty, so the result is then empty.
    if ( href.isEmpty() )
      href = r.attribute( QStringLiteral( "href" ) );
    return href.trimmed();
  }

  //! The GET address of the operation element \a operation (DCPType/HTTP/Get).
  QString getUrl( const QDomElement &operation )
  {
    // The first DCPType with a Get element decides; one that offers only Post is passed over.
    for ( const QDomElement &dcp : SkrOwsCapabilities::childElements( operation, QStringLiteral( "DCPType" ) ) )
    {
      const QDomElement get = SkrOwsCapabilities::childElement( SkrOwsCapabilities::childElement( dcp, QStringLiteral( "HTTP" ) ), QStringLiteral( "Get" ) );
      if ( !get.isNull() )
        return onlineResource( get );
    }
    return QString();
  }

  // A missing or unreadable attribute counts as 0. The decimal sign is a point whatever the user's
  // locale.
  double attributeNumber( const QDomElement &e, const char *name )
  {
    return e.attribute( QString::fromLatin1( name ) ).toDouble();
  }
}

// Only EPSG codes under 1.3 can be inverted: EPSG:4326 gives true in 1.3.0 and false in 1.1.1,
// while CRS:84 gives false in both because it lacks the EPSG prefix.
bool SkrWmsCapabilities::invertedAxis( const QString &version, const QString &crs )
{
  if ( !version.startsWith( QLatin1String( "1.3" ) ) || !crs.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) )
    return false;
  bool ok = false;
  const int code = crs.mid( 5 ).toInt( &ok );
  if ( !ok )
    return false;
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  bool inverted = false;
  // This import keeps the axis order of the authority, which the two tests look at. A code that is
  // not known leaves the answer false.
  if ( OSRImportFromEPSGA( srs, code ) == OGRERR_NONE )
    inverted = OSREPSGTreatsAsLatLong( srs ) || OSREPSGTreatsAsNorthingEasting( srs );
  // The handle is owned here, so no return may be put between its creation and this call.
  OSRDestroySpatialReference( srs );
  return inverted;
}

// Lists are appended to and not cleared first, so the object should be a fresh one. On false the
// members may be partly filled.
bool SkrWmsCapabilities::parse( const QByteArray &xml, QString &error )
{
  QDomDocument doc;
  // The root element is WMS_Capabilities in 1.3.0 and WMT_MS_Capabilities in 1.1.1.
  const QDomElement top = capabilitiesElement( xml, doc, { QStringLiteral( "WMS_Capabilities" ), QStringLiteral( "WMT_MS_Capabilities" ) },
                          wmsTr( "The answer is no web map service capabilities document (it starts with %1)." ), error );
  if ( top.isNull() )
    return false;
  version = top.attribute( QStringLiteral( "version" ) );

  const QDomElement service = childElement( top, QStringLiteral( "Service" ) );
  title = childText( service, QStringLiteral( "Title" ) );
  abstract = childText( service, QStringLiteral( "Abstract" ) );

  const QDomElement capability = childElement( top, QStringLiteral( "Capability" ) );
  const QDomElement request = childElement( capability, QStringLiteral( "Request" ) );
  const QDomElement getMap = childElement( request, QStringLiteral( "GetMap" ) );
  for ( const QDomElement &f : childElements( getMap, QStringLiteral( "Format" ) ) )
    getMapFormats << f.text().trimmed();
  getMapUrl = getUrl( getMap );
  const QDomElement featureInfo = childElement( request, QStringLiteral( "GetFeatureInfo" ) );
  for ( const QDomElement &f : childElements( featureInfo, QStringLiteral( "Format" ) ) )
    featureInfoFormats << f.text().trimmed();
  featureInfoUrl = getUrl( featureInfo );

  const bool v13 = version.startsWith( QLatin1String( "1.3" ) );
  // The name serves both as the element listing a layer's systems and as the attribute of its
  // BoundingBox.
  const QString crsTag = v13 ? QStringLiteral( "CRS" ) : QStringLiteral( "SRS" );

  // Declared before it is assigned because the lambda calls itself through this variable.
  std::function<void( const QDomElement &, Layer &, const Layer * )> readLayer;
  readLayer = [&]( const QDomElement &e, Layer &layer, const Layer *parent )
  {
    layer.name = childText( e, QStringLiteral( "Name" ) );
    layer.title = childText( e, QStringLiteral( "Title" ) );
    layer.abstract = childText( e, QStringLiteral( "Abstract" ) );
    layer.queryable = e.attribute( QStringLiteral( "queryable" ) ) == QLatin1String( "1" );
    // The parent's values are copied in first and the layer's own are added or put over them. With
    // EPSG:4326 from the parent and EPSG:3857 and EPSG:4326 of its own, a layer ends with
    // EPSG:4326, EPSG:3857. Name, title, abstract and queryable are not handed down.
    if ( parent )
    {
      layer.crs = parent->crs;
      layer.styles = parent->styles;
      layer.geographicBox = parent->geographicBox;
      layer.boundingBoxes = parent->boundingBoxes;
    }
    for ( const QDomElement &c : childElements( e, crsTag ) )
    {
      // 1.1.1 may list several, separated by blanks, in one element
      for ( const QString &id : c.text().split( ' ', Qt::SkipEmptyParts ) )
      {
        if ( !layer.crs.contains( id.trimmed() ) )
          layer.crs << id.trimmed();
      }
    }
    const QDomElement geo = childElement( e, v13 ? QStringLiteral( "EX_GeographicBoundingBox" ) : QStringLiteral( "LatLonBoundingBox" ) );
    if ( !geo.isNull() )
    {
      // 1.3.0 writes the four bounds as child elements, 1.1.1 as attributes.
      if ( v13 )
        layer.geographicBox = SkrRectangle( childText( geo, QStringLiteral( "westBoundLongitude" ) ).toDouble(), childText( geo, QStringLiteral( "southBoundLatitude" ) ).toDouble(),
                                            childText( geo, QStringLiteral( "eastBoundLongitude" ) ).toDouble(), childText( geo, QStringLiteral( "northBoundLatitude" ) ).toDouble() );
      else
        layer.geographicBox = SkrRectangle( attributeNumber( geo, "minx" ), attributeNumber( geo, "miny" ), attributeNumber( geo, "maxx" ), attributeNumber( geo, "maxy" ) );
    }
    for ( const QDomElement &b : childElements( e, QStringLiteral( "BoundingBox" ) ) )
    {
      const QString id = b.attribute( crsTag );
      SkrRectangle box( attributeNumber( b, "minx" ), attributeNumber( b, "miny" ), attributeNumber( b, "maxx" ), attributeNumber( b, "maxy" ) );
      // Swaps the axes to put x first. In 1.3.0 an EPSG:4326 box with minx 47, miny 5, maxx 55,
      // maxy 15 holds latitudes in x and becomes x 5 to 15, y 47 to 55.
      if ( invertedAxis( version, id ) )
        box = SkrRectangle( box.yMinimum(), box.xMinimum(), box.yMaximum(), box.xMaximum() );
      // Replaces an inherited box of the same reference system.
      if ( !id.isEmpty() )
        layer.boundingBoxes.insert( id, box );
    }
    for ( const QDomElement &s : childElements( e, QStringLiteral( "Style" ) ) )
    {
      Style style { childText( s, QStringLiteral( "Name" ) ), childText( s, QStringLiteral( "Title" ) ) };
      bool known = false;
      // Styles are told apart by name; an inherited one stays in place and the layer's repeat of
      // it is dropped.
      for ( const Style &existing : qAsConst( layer.styles ) )
        known = known || existing.name == style.name;
      if ( !known )
        layer.styles << style;
    }
    // Must come after everything above, since each child copies this layer's lists as they stand
    // now. The child is appended only when its own subtree is complete.
    for ( const QDomElement &c : childElements( e, QStringLiteral( "Layer" ) ) )
    {
      Layer child;
      readLayer( c, child, &layer );
      layer.children << child;
    }
  };

  const QDomElement rootLayer = childElement( capability, QStringLiteral( "Layer" ) );
  if ( rootLayer.isNull() )
  {
    error = wmsTr( "The service offers no layer." );
    return false;
  }
  readLayer( rootLayer, root, nullptr );

  // the tile sets of a tiling server
  const QDomElement vendor = childElement( capability, QStringLiteral( "VendorSpecificCapabilities" ) );
  for ( const QDomElement &t : childElements( vendor, QStringLiteral( "TileSet" ) ) )
  {
    TileSet set;
    set.crs = childText( t, crsTag );
    // A 1.3.0 document may still use the older tag inside its tile sets.
    if ( set.crs.isEmpty() )
      set.crs = childText( t, QStringLiteral( "SRS" ) );
    const QDomElement b = childElement( t, QStringLiteral( "BoundingBox" ) );
    set.boundingBox = SkrRectangle( attributeNumber( b, "minx" ), attributeNumber( b, "miny" ), attributeNumber( b, "maxx" ), attributeNumber( b, "maxy" ) );
    for ( const QString &r : childText( t, QStringLiteral( "Resolutions" ) ).split( ' ', Qt::SkipEmptyParts ) )
      set.resolutions << r.toDouble();
    set.tileWidth = childText( t, QStringLiteral( "Width" ) ).toInt();
    set.tileHeight = childText( t, QStringLiteral( "Height" ) ).toInt();
    set.format = childText( t, QStringLiteral( "Format" ) );
    // Empty parts are kept, so that styles stay in step with layers: "a,,b" gives three entries,
    // and an empty text gives one empty entry.
    set.layers = childText( t, QStringLiteral( "Layers" ) ).split( ',' );
    set.styles = childText( t, QStringLiteral( "Styles" ) ).split( ',' );
    // A missing width or height has been read as 0, replacing the default of 256, so such a set is
    // left out, as is one without resolutions.
    if ( set.tileWidth > 0 && set.tileHeight > 0 && !set.resolutions.isEmpty() )
      tileSets << set;
  }
  return true;
}

// The pointers lead into root and hold only while this object lives and its layers are not
// changed.
QList<const SkrWmsCapabilities::Layer *> SkrWmsCapabilities::namedLayers() const
{
  QList<const Layer *> layers;
  std::function<void( const Layer & )> walk = [&]( const Layer & l )
  {
    if ( !l.name.isEmpty() )
      layers << &l;
    for ( const Layer &c : l.children )
      walk( c );
  };
  walk( root );
  return layers;
}

// Searches in the order of namedLayers(), so of two layers with the same name the one earlier in
// the document is found.
const SkrWmsCapabilities::Layer *SkrWmsCapabilities::layer( const QString &name ) const
{
  const QList<const Layer *> layers = namedLayers();
  for ( const Layer *l : layers )
  {
    if ( l->name == name )
      return l;
  }
  return nullptr;
}

QString SkrWmsCapabilities::defaultFormat() const
{
  // The condition groups as (contains or empty), so first() is never called on an empty list.
  return getMapFormats.contains( QStringLiteral( "image/png" ) ) || getMapFormats.isEmpty() ? QStringLiteral( "image/png" ) : getMapFormats.first();
}

QString SkrWmsCapabilities::defaultCrs( const QStringList &offered )
{
  return offered.contains( QStringLiteral( "EPSG:4326" ) ) || offered.isEmpty() ? QStringLiteral( "EPSG:4326" ) : offered.first();
}
