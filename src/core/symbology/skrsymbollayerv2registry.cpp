/*
 * Maps the class name of a symbol layer, such as "SimpleLine", to the metadata that builds such
 * layers from a property map or an SLD element. instance() creates the shared registry on first
 * use and fills it with the built-in types; later lookups go by name through
 * symbolLayerMetadata(), and an unknown name gives null all the way up. The map sorts by name, so
 * a separate list keeps the order of registration, and addSymbolLayerType() extends both together.
 */
#include "skrsymbollayerv2registry.h"

#include <QCoreApplication>

#include "skrdeletionwatch.h"
#include "skrfontmarkersymbollayerv2.h"
#include "skrmarkerlinesymbollayerv2.h"
#include "skrsimplefillsymbollayerv2.h"
#include "skrsimplelinesymbollayerv2.h"
#include "skrsimplemarkersymbollayerv2.h"
#include "skrsvgfillsymbollayer.h"
#include "skrsvgmarkersymbollayerv2.h"
#include "skrvectorfieldsymbollayer.h"

SkrSymbolLayerV2AbstractMetadata::~SkrSymbolLayerV2AbstractMetadata()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::SymbolLayerMetadata, this );
}

SkrSymbolLayerV2Widget *SkrSymbolLayerV2AbstractMetadata::createSymbolLayerWidget( const SkrVectorLayer *vl )
{
  Q_UNUSED( vl )
  return nullptr;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2Metadata::createSymbolLayer( const SkrStringMap &map )
{
  // A missing factory gives null, the same answer as an unknown type, so callers have one case to
  // test.
  return mCreateFunc ? mCreateFunc( map ) : nullptr;
}

SkrSymbolLayerV2Widget *SkrSymbolLayerV2Metadata::createSymbolLayerWidget( const SkrVectorLayer *vl )
{
  // Null until setWidgetFunction() supplies an editor; the built-in types are registered without
  // one.
  return mWidgetFunc ? mWidgetFunc( vl ) : nullptr;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2AbstractMetadata::createSymbolLayerFromSld( QDomElement &element )
{
  Q_UNUSED( element )
  return nullptr;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2Metadata::createSymbolLayerFromSld( QDomElement &element )
{
  return mCreateFromSldFunc ? mCreateFromSldFunc( element ) : nullptr;
}

SkrSymbolLayerV2Registry *SkrSymbolLayerV2Registry::instance()
{
  // A function-local static is initialised once even when threads race for it, so nobody sees the
  // registry before its built-in types are in. It is not deleted, so metadata pointers stay usable
  // during shutdown.
  static SkrSymbolLayerV2Registry *sInstance = []
  {
    SkrSymbolLayerV2Registry *r = new SkrSymbolLayerV2Registry();
    r->addBuiltInTypes();
    return r;
  }();
  return sInstance;
}

void SkrSymbolLayerV2Registry::addBuiltInTypes()
{
  // Visible names are translated once, at registration; a later change of language does not reach
  // them.
  auto tr = []( const char *text ) { return QCoreApplication::translate( "SkrSymbolLayerV2Registry", text ); };
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "SimpleLine" ), tr( "Simple line" ), SkrSymbolV2::Line,
                      SkrSimpleLineSymbolLayerV2::create, nullptr, SkrSimpleLineSymbolLayerV2::createFromSld ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "MarkerLine" ), tr( "Marker line" ), SkrSymbolV2::Line,
                      SkrMarkerLineSymbolLayerV2::create, nullptr, SkrMarkerLineSymbolLayerV2::createFromSld ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "SimpleMarker" ), tr( "Simple marker" ), SkrSymbolV2::Marker,
                      SkrSimpleMarkerSymbolLayerV2::create, nullptr, SkrSimpleMarkerSymbolLayerV2::createFromSld ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "SvgMarker" ), tr( "SVG marker" ), SkrSymbolV2::Marker,
                      SkrSvgMarkerSymbolLayerV2::create, nullptr, SkrSvgMarkerSymbolLayerV2::createFromSld ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "FontMarker" ), tr( "Font marker" ), SkrSymbolV2::Marker,
                      SkrFontMarkerSymbolLayerV2::create, nullptr, SkrFontMarkerSymbolLayerV2::createFromSld ) );
  // No SLD reader is given here, so createSymbolLayerFromSld() answers null for this type.
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "VectorField" ), tr( "Vector field marker" ), SkrSymbolV2::Marker,
                      SkrVectorFieldSymbolLayer::create ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "SimpleFill" ), tr( "Simple fill" ), SkrSymbolV2::Fill,
                      SkrSimpleFillSymbolLayerV2::create, nullptr, SkrSimpleFillSymbolLayerV2::createFromSld ) );
  addSymbolLayerType( new SkrSymbolLayerV2Metadata( QStringLiteral( "SVGFill" ), tr( "SVG fill" ), SkrSymbolV2::Fill,
                      SkrSVGFillSymbolLayer::create, nullptr, SkrSVGFillSymbolLayer::createFromSld ) );
}

SkrSymbolLayerV2AbstractMetadata *SkrSymbolLayerV2Registry::symbolLayerMetadata( const QString &name ) const
{
  // An unknown name yields an empty shared pointer and so null. The registry stays the owner;
  // callers must not delete the result.
  return mMetadata.value( name ).data();
}

bool SkrSymbolLayerV2Registry::addSymbolLayerType( SkrSymbolLayerV2AbstractMetadata *metadata )
{
  if ( !metadata )
    return false;
  if ( mMetadata.contains( metadata->name() ) )
  {
    // The caller has given up ownership, so the refused object is freed here; the first
    // registration of a name wins.
    delete metadata;
    return false;
  }
  mMetadata.insert( metadata->name(), QSharedPointer<SkrSymbolLayerV2AbstractMetadata>( metadata ) );
  mOrder << metadata->name();
  return true;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2Registry::createSymbolLayer( const QString &name, const SkrStringMap &properties ) const
{
  SkrSymbolLayerV2AbstractMetadata *md = symbolLayerMetadata( name );
  return md ? md->createSymbolLayer( properties ) : nullptr;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2Registry::createSymbolLayerFromSld( const QString &name, QDomElement &element ) const
{
  SkrSymbolLayerV2AbstractMetadata *md = symbolLayerMetadata( name );
  return md ? md->createSymbolLayerFromSld( element ) : nullptr;
}

QStringList SkrSymbolLayerV2Registry::symbolLayersForType( SkrSymbolV2::SymbolType type ) const
{
  QStringList names;
  // Walks the list and not the map, which would give alphabetical order.
  for ( const QString &name : mOrder )
  {
    const auto md = mMetadata.value( name );
    if ( md && md->type() == type )
      names << name;
  }
  return names;
}

SkrSymbolLayerV2 *SkrSymbolLayerV2Registry::defaultSymbolLayer( SkrSymbolV2::SymbolType type )
{
  // Calls the layer classes directly, so the fallback in loadSymbol() does not depend on what is
  // registered.
  switch ( type )
  {
    case SkrSymbolV2::Marker: return SkrSimpleMarkerSymbolLayerV2::create();
    case SkrSymbolV2::Line: return SkrSimpleLineSymbolLayerV2::create();
    case SkrSymbolV2::Fill: return SkrSimpleFillSymbolLayerV2::create();
  }
  return nullptr;
}
