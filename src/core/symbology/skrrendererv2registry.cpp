/*
 * Maps renderer type names to the metadata whose factories build renderers from XML or SLD and
 * their editor widgets. The first call of instance() creates the shared registry and registers the
 * built-in types; further types come in through addRenderer(). A map finds the metadata by name,
 * while a separate list keeps the order of registration, and both must change together. Metadata
 * without a given factory answers with null, so callers have to check what they get.
 */
#include "skrrendererv2registry.h"

#include <QCoreApplication>

#include "skrdeletionwatch.h"
#include "skrcategorizedsymbolrendererv2.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrrulebasedrendererv2.h"
#include "skrsinglesymbolrendererv2.h"

SkrRendererV2AbstractMetadata::~SkrRendererV2AbstractMetadata()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::RendererMetadata, this );
}

SkrRendererV2Widget *SkrRendererV2AbstractMetadata::createRendererWidget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *oldRenderer )
{
  Q_UNUSED( layer )
  Q_UNUSED( style )
  Q_UNUSED( oldRenderer )
  return nullptr;
}

SkrFeatureRendererV2 *SkrRendererV2Metadata::createRenderer( QDomElement &elem )
{
  return mCreateFunc ? mCreateFunc( elem ) : nullptr;
}

SkrRendererV2Widget *SkrRendererV2Metadata::createRendererWidget( SkrVectorLayer *layer, SkrStyleV2 *style, SkrFeatureRendererV2 *renderer )
{
  return mWidgetFunc ? mWidgetFunc( layer, style, renderer ) : nullptr;
}

SkrFeatureRendererV2 *SkrRendererV2AbstractMetadata::createRendererFromSld( QDomElement &elem, Skerry::GeometryType geomType )
{
  Q_UNUSED( elem )
  Q_UNUSED( geomType )
  return nullptr;
}

SkrFeatureRendererV2 *SkrRendererV2Metadata::createRendererFromSld( QDomElement &elem, Skerry::GeometryType geomType )
{
  return mCreateFromSldFunc ? mCreateFromSldFunc( elem, geomType ) : nullptr;
}

SkrRendererV2Registry *SkrRendererV2Registry::instance()
{
  // The initialisation of a function static runs once, even when threads call at the same time,
  // and no caller gets the registry before its built-in types are in.
  static SkrRendererV2Registry *sInstance = []
  {
    SkrRendererV2Registry *r = new SkrRendererV2Registry();
    r->addBuiltInTypes();
    return r;
  }();
  return sInstance;
}

void SkrRendererV2Registry::addBuiltInTypes()
{
  // The names are translated once, here, so a translator installed after the first instance() call
  // does not change them.
  auto tr = []( const char *text ) { return QCoreApplication::translate( "SkrRendererV2Registry", text ); };
  addRenderer( new SkrRendererV2Metadata( QStringLiteral( "singleSymbol" ), tr( "Single Symbol" ), SkrSingleSymbolRendererV2::create, QIcon(), nullptr,
                                          SkrSingleSymbolRendererV2::createFromSld ) );
  addRenderer( new SkrRendererV2Metadata( QStringLiteral( "categorizedSymbol" ), tr( "Categorized" ), SkrCategorizedSymbolRendererV2::create, QIcon(), nullptr,
                                          SkrCategorizedSymbolRendererV2::createFromSld ) );
  addRenderer( new SkrRendererV2Metadata( QStringLiteral( "graduatedSymbol" ), tr( "Graduated" ), SkrGraduatedSymbolRendererV2::create, QIcon(), nullptr,
                                          SkrGraduatedSymbolRendererV2::createFromSld ) );
  addRenderer( new SkrRendererV2Metadata( QStringLiteral( "RuleRenderer" ), tr( "Rule-based" ), SkrRuleBasedRendererV2::create ) );
}

bool SkrRendererV2Registry::addRenderer( SkrRendererV2AbstractMetadata *metadata )
{
  if ( !metadata )
    return false;
  if ( mRenderers.contains( metadata->name() ) )
  {
    delete metadata;
    return false;
  }
  mRenderers.insert( metadata->name(), QSharedPointer<SkrRendererV2AbstractMetadata>( metadata ) );
  // QMap sorts by key and would list "RuleRenderer" first; this list keeps "singleSymbol" first.
  mRenderersOrder << metadata->name();
  return true;
}

bool SkrRendererV2Registry::removeRenderer( const QString &rendererName )
{
  if ( !mRenderers.contains( rendererName ) )
    return false;
  mRenderers.remove( rendererName );
  mRenderersOrder.removeAll( rendererName );
  return true;
}

SkrRendererV2AbstractMetadata *SkrRendererV2Registry::rendererMetadata( const QString &rendererName )
{
  // An unknown name yields an empty shared pointer and thus null. The raw pointer does not keep
  // the metadata alive, so it should not be held past removeRenderer().
  return mRenderers.value( rendererName ).data();
}

QStringList SkrRendererV2Registry::renderersList()
{
  return mRenderersOrder;
}
