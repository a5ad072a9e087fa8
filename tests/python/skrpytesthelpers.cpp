// Calls into library objects from C++, as the core library does, so that Python tests reach
// Python reimplementations of virtual functions through the library's own dispatch.
// Loaded by the tests with ctypes; objects are passed by their C++ address.

#include "skrmessageoutput.h"

#include <QObject>
#include <QString>

#define SKR_TEST_EXPORT extern "C" __attribute__( ( visibility( "default" ) ) )

/**
 * Shows a message through \a output (a SkrMessageOutput*) the way library code does:
 * title, message, one appended line, then show.
 */
SKR_TEST_EXPORT void skrTestShowMessage( void *output, const char *title, const char *text, int html, int blocking )
{
  SkrMessageOutput *out = static_cast<SkrMessageOutput *>( output );
  out->setTitle( QString::fromUtf8( title ) );
  out->setMessage( QString::fromUtf8( text ), html ? SkrMessageOutput::MessageHtml : SkrMessageOutput::MessageText );
  out->appendMessage( QStringLiteral( "\n" ) );
  out->showMessage( blocking != 0 );
}

/**
 * A new console output made by the library and handed out as a plain QObject* (the caller
 * owns it), the way library code hands out objects through base-class pointers.
 */
SKR_TEST_EXPORT void *skrTestNewConsoleAsQObject()
{
  QObject *object = new SkrMessageOutputConsole;
  return object;
}

// ---------------------------------------------------------------------------------------
// Data providers, colour ramps, shader functions and contrast enhancement, called the way
// the library calls them.
// ---------------------------------------------------------------------------------------

#include "skrcontrastenhancement.h"
#include "skrcontrastenhancementfunction.h"
#include "skrdataprovider.h"
#include "skrfreakoutshader.h"
#include "skrproviderregistry.h"
#include "skrrastershaderfunction.h"
#include "skrvectordataprovider.h"
#include "skrvectorcolorrampv2.h"
#include "skrvectorgradientcolorrampv2.h"

#include <cstring>

namespace
{
  //! Copies \a text into \a out (of \a size bytes) as UTF-8, cut to fit.
  void skrTestCopyText( const QString &text, char *out, int size )
  {
    const QByteArray utf8 = text.toUtf8();
    const int n = std::min( size - 1, utf8.size() );
    std::memcpy( out, utf8.constData(), static_cast<size_t>( n ) );
    out[n] = '\0';
  }
}

/**
 * Asks \a provider (a SkrVectorDataProvider*) for its fields twice, keeping the first
 * reference, and writes the field names of the first answer, read after the second call,
 * joined by ",", into \a out. Returns the number of fields of the first answer.
 */
SKR_TEST_EXPORT int skrTestProviderFieldNames( void *provider, char *out, int size )
{
  SkrVectorDataProvider *p = static_cast<SkrVectorDataProvider *>( provider );
  const SkrFieldMap &first = p->fields();
  const SkrFieldMap &second = p->fields();
  Q_UNUSED( second )
  QStringList names;
  for ( const SkrField &f : first )
    names << f.name();
  skrTestCopyText( names.join( ',' ), out, size );
  return first.size();
}

/**
 * Adds \a count features with ids 0 ... count-1 through \a provider's addFeatures(), as a
 * layer commits them. Writes the ids the features have afterwards to \a ids; returns the
 * call's result (1 or 0).
 */
SKR_TEST_EXPORT int skrTestProviderAddFeatures( void *provider, int count, long long *ids )
{
  SkrVectorDataProvider *p = static_cast<SkrVectorDataProvider *>( provider );
  SkrFeatureList features;
  for ( int i = 0; i < count; ++i )
    features << SkrFeature( i );
  const bool ok = p->addFeatures( features );
  for ( int i = 0; i < count && i < features.size(); ++i )
    ids[i] = features.at( i ).id();
  return ok ? 1 : 0;
}

/**
 * Calls \a provider's uniqueValues() for field \a index with \a limit and writes the values
 * as text, joined by ",", into \a out; returns how many there are.
 */
SKR_TEST_EXPORT int skrTestProviderUniqueValues( void *provider, int index, int limit, char *out, int size )
{
  SkrVectorDataProvider *p = static_cast<SkrVectorDataProvider *>( provider );
  QList<QVariant> values;
  values << QStringLiteral( "left over" );
  p->uniqueValues( index, values, limit );
  QStringList texts;
  for ( const QVariant &v : values )
    texts << v.toString();
  skrTestCopyText( texts.join( ',' ), out, size );
  return values.size();
}

/**
 * The library's side of a provider's description: crs() as an authority id, extent() as
 * "xmin,ymin,xmax,ymax", isValid(); written into \a out joined by ";".
 */
SKR_TEST_EXPORT void skrTestProviderDescribe( void *provider, char *out, int size )
{
  SkrDataProvider *p = static_cast<SkrDataProvider *>( provider );
  const SkrRectangle e = p->extent();
  const QString text = QStringLiteral( "%1;%2,%3,%4,%5;%6;%7" )
                       .arg( p->crs().authid() )
                       .arg( e.xMinimum() ).arg( e.yMinimum() ).arg( e.xMaximum() ).arg( e.yMaximum() )
                       .arg( p->isValid() ? 1 : 0 )
                       .arg( p->name() );
  skrTestCopyText( text, out, size );
}

//! \a provider's setSubsetString() as the library calls it (with the recount flag).
SKR_TEST_EXPORT int skrTestProviderSetSubset( void *provider, const char *subset )
{
  return static_cast<SkrDataProvider *>( provider )->setSubsetString( QString::fromUtf8( subset ), false ) ? 1 : 0;
}

/**
 * Clones \a ramp (a SkrVectorColorRampV2*) and asks the clone for its colour at 0.5
 * (written as "#rrggbb" into \a out); returns the clone, which the caller deletes with
 * skrTestDeleteRamp().
 */
SKR_TEST_EXPORT void *skrTestCloneRamp( void *ramp, char *out, int size )
{
  SkrVectorColorRampV2 *clone = static_cast<SkrVectorColorRampV2 *>( ramp )->clone();
  skrTestCopyText( clone ? clone->color( 0.5 ).name() : QStringLiteral( "null" ), out, size );
  return clone;
}

SKR_TEST_EXPORT void skrTestDeleteRamp( void *ramp )
{
  delete static_cast<SkrVectorColorRampV2 *>( ramp );
}

//! A new gradient ramp handed out as a base-class pointer (the caller owns it).
SKR_TEST_EXPORT void *skrTestNewGradientAsRamp()
{
  SkrVectorColorRampV2 *ramp = new SkrVectorGradientColorRampV2();
  return ramp;
}

//! A new freak-out shader handed out as a base-class pointer (the caller owns it).
SKR_TEST_EXPORT void *skrTestNewFreakOutAsShaderFunction()
{
  SkrRasterShaderFunction *f = new SkrFreakOutShader( 0, 100 );
  return f;
}

/**
 * \a function's (a SkrRasterShaderFunction*) shade() of one value as the library calls
 * it; the outputs start at -7. Writes "ok,r,g,b" into \a out.
 */
SKR_TEST_EXPORT void skrTestShade( void *function, double value, char *out, int size )
{
  int r = -7, g = -7, b = -7;
  const bool ok = static_cast<SkrRasterShaderFunction *>( function )->shade( value, &r, &g, &b );
  skrTestCopyText( QStringLiteral( "%1,%2,%3,%4" ).arg( ok ? 1 : 0 ).arg( r ).arg( g ).arg( b ), out, size );
}

//! A vector provider made by the library, handed out as a plain QObject* (the caller owns it).
SKR_TEST_EXPORT void *skrTestNewMemoryProviderAsQObject()
{
  QObject *object = SkrProviderRegistry::instance()->provider( QStringLiteral( "memory" ), QStringLiteral( "Point" ) );
  return object;
}

#include "skrcategorizedsymbolrendererv2.h"
#include "skrgraduatedsymbolrendererv2.h"
#include "skrrasterlayer.h"
#include "skrsinglesymbolrendererv2.h"
#include "skrvectorfieldsymbollayer.h"
#include "skrvectorlayer.h"

/**
 * A new layer made by the library, handed out as a plain QObject* (the caller owns it):
 * kind 0 a vector layer on a memory provider, 1 a raster layer on \a path.
 */
SKR_TEST_EXPORT void *skrTestNewLayerAsQObject( int kind, const char *path )
{
  QObject *object = nullptr;
  if ( kind == 0 )
    object = new SkrVectorLayer( QStringLiteral( "Point" ), QStringLiteral( "points" ), QStringLiteral( "memory" ) );
  else
    object = new SkrRasterLayer( QString::fromUtf8( path ), QStringLiteral( "raster" ) );
  return object;
}

//! A new renderer handed out as a base-class pointer: 0 single symbol, 1 categorized, 2 graduated.
SKR_TEST_EXPORT void *skrTestNewRendererAsBase( int kind )
{
  SkrFeatureRendererV2 *renderer = nullptr;
  if ( kind == 0 )
    renderer = new SkrSingleSymbolRendererV2( SkrSymbolV2::defaultSymbol( Skerry::Point ) );
  else if ( kind == 1 )
    renderer = new SkrCategorizedSymbolRendererV2( QStringLiteral( "name" ) );
  else
    renderer = new SkrGraduatedSymbolRendererV2( QStringLiteral( "value" ) );
  return renderer;
}

//! A clone of \a renderer (a SkrFeatureRendererV2*) made through the virtual; the caller deletes it with skrTestDeleteRenderer().
SKR_TEST_EXPORT void *skrTestCloneRenderer( void *renderer )
{
  return static_cast<SkrFeatureRendererV2 *>( renderer )->clone();
}

SKR_TEST_EXPORT void skrTestDeleteRenderer( void *renderer )
{
  delete static_cast<SkrFeatureRendererV2 *>( renderer );
}

//! A new vector-field marker layer handed out as a base-class pointer (the caller owns it).
SKR_TEST_EXPORT void *skrTestNewVectorFieldAsSymbolLayer()
{
  SkrSymbolLayerV2 *layer = new SkrVectorFieldSymbolLayer();
  return layer;
}

// ---------------------------------------------------------------------------------------
// Drawing a vector layer through a renderer, the way the map renderer does.
// ---------------------------------------------------------------------------------------

#include "skrrendercontext.h"
#include "skrvectorlayerrenderer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

/**
 * Draws every feature of \a layer (a SkrVectorLayer*) with \a renderer (a
 * SkrFeatureRendererV2*, which stays the caller's) into \a image (a QImage*) showing the map
 * rectangle \a xmin, \a ymin, \a xmax, \a ymax at scale 1:\a scale. Returns the number of
 * features drawn, -1 for bad arguments.
 */
SKR_TEST_EXPORT int skrTestRenderLayer( void *layer, void *renderer, void *image, double xmin, double ymin, double xmax, double ymax, double scale )
{
  SkrVectorLayer *vl = static_cast<SkrVectorLayer *>( layer );
  SkrFeatureRendererV2 *r = static_cast<SkrFeatureRendererV2 *>( renderer );
  QImage *img = static_cast<QImage *>( image );
  if ( !vl || !r || !img || img->width() <= 0 || xmax <= xmin )
    return -1;
  QPainter painter( img );
  SkrRenderContext ctx;
  ctx.setPainter( &painter );
  ctx.setScaleFactor( img->logicalDpiX() / 25.4 );
  ctx.setRasterScaleFactor( 1.0 );
  ctx.setRendererScale( scale );
  const double mupp = ( xmax - xmin ) / img->width();
  ctx.setMapToPixel( SkrMapToPixel( mupp, ymin + img->height() * mupp, ymin, xmin ) );
  ctx.setExtent( SkrRectangle( xmin, ymin, xmax, ymax ) );

  QSet<int> attributes;
  const QList<QString> names = r->usedAttributes();
  for ( const QString &name : names )
  {
    const int idx = vl->fieldNameIndex( name );
    if ( idx >= 0 )
      attributes.insert( idx );
  }
  SkrAttributeList attributeList = attributes.values();
  std::sort( attributeList.begin(), attributeList.end() );
  vl->select( attributeList, ctx.extent(), true, false );

  SkrVectorLayerRenderer vr( r, ctx );
  vr.setLayer( vl );
  vr.render( [vl]( SkrFeature & f ) { return vl->nextFeature( f ); } );
  painter.end();
  return vr.featuresDrawn();
}

/**
 * Draws \a layer (a SkrMapLayer*) into \a image (a QImage*) showing the map rectangle
 * \a xmin, \a ymin, \a xmax, \a ymax, the way the map renderer does. Returns the layer's
 * answer (1 drawn, 0 not), -1 for bad arguments.
 */
SKR_TEST_EXPORT int skrTestDrawMapLayer( void *layer, void *image, double xmin, double ymin, double xmax, double ymax )
{
  SkrMapLayer *ml = static_cast<SkrMapLayer *>( layer );
  QImage *img = static_cast<QImage *>( image );
  if ( !ml || !img || img->width() <= 0 || xmax <= xmin )
    return -1;
  QPainter painter( img );
  SkrRenderContext ctx;
  ctx.setPainter( &painter );
  ctx.setScaleFactor( img->logicalDpiX() / 25.4 );
  ctx.setRasterScaleFactor( 1.0 );
  const double mupp = ( xmax - xmin ) / img->width();
  ctx.setMapToPixel( SkrMapToPixel( mupp, ymin + img->height() * mupp, ymin, xmin ) );
  ctx.setExtent( SkrRectangle( xmin, ymin, xmax, ymax ) );
  const bool drawn = ml->draw( ctx );
  painter.end();
  return drawn ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Vector layers, called through the map layer base as the library calls them.
// ---------------------------------------------------------------------------------------

#include <QDomDocument>

//! The feature count of \a layer (a SkrMapLayer*, known to be a vector layer) through its virtual.
SKR_TEST_EXPORT long skrTestLayerFeatureCount( void *layer )
{
  return static_cast<SkrVectorLayer *>( static_cast<SkrMapLayer *>( layer ) )->featureCount();
}

//! Reads the XML text \a xml into \a layer (a SkrMapLayer*, a vector layer) through the virtual readXml(); 1 on success.
SKR_TEST_EXPORT int skrTestLayerReadXml( void *layer, const char *xml )
{
  QDomDocument doc;
  if ( !doc.setContent( QString::fromUtf8( xml ) ) )
    return -1;
  return static_cast<SkrVectorLayer *>( static_cast<SkrMapLayer *>( layer ) )->readXml( doc.documentElement() ) ? 1 : 0;
}

//! Whether \a layer (a SkrMapLayer*, a vector layer) is modified, through the virtual.
SKR_TEST_EXPORT int skrTestLayerIsModified( void *layer )
{
  return static_cast<SkrVectorLayer *>( static_cast<SkrMapLayer *>( layer ) )->isModified() ? 1 : 0;
}

#include "skrlabelingengineinterface.h"
#include "skrrenderer.h"

//! A clone of \a renderer (a classic SkrRenderer*) made through the virtual; null when refused.
SKR_TEST_EXPORT void *skrTestCloneClassicRenderer( void *renderer )
{
  return static_cast<const SkrRenderer *>( renderer )->clone();
}

//! The name of \a renderer (a classic SkrRenderer*), asked through the virtual.
SKR_TEST_EXPORT void skrTestClassicRendererName( void *renderer, char *out, int size )
{
  skrTestCopyText( static_cast<const SkrRenderer *>( renderer )->name(), out, size );
}

SKR_TEST_EXPORT void skrTestDeleteClassicRenderer( void *renderer )
{
  delete static_cast<SkrRenderer *>( renderer );
}

//! A clone of \a engine (a SkrLabelingEngineInterface*) made through the virtual; null when refused.
SKR_TEST_EXPORT void *skrTestCloneLabelingEngine( void *engine )
{
  return static_cast<SkrLabelingEngineInterface *>( engine )->clone();
}

//! Ends \a engine's labelling through the virtual exit().
SKR_TEST_EXPORT void skrTestLabelingEngineExit( void *engine )
{
  static_cast<SkrLabelingEngineInterface *>( engine )->exit();
}

SKR_TEST_EXPORT void skrTestDeleteLabelingEngine( void *engine )
{
  delete static_cast<SkrLabelingEngineInterface *>( engine );
}

// ---------------------------------------------------------------------------------------
// Editor widgets asked of symbol layer and renderer types, the way the symbol and renderer
// dialogs ask for them. The widget types are the GUI library's: only their addresses pass.
// ---------------------------------------------------------------------------------------

#include "skrrendererv2registry.h"
#include "skrsymbollayerv2registry.h"

SKR_TEST_EXPORT void *skrTestCreateSymbolLayerWidget( const char *type, void *layer )
{
  SkrSymbolLayerV2AbstractMetadata *m = SkrSymbolLayerV2Registry::instance()->symbolLayerMetadata( QString::fromUtf8( type ) );
  return m ? static_cast<void *>( m->createSymbolLayerWidget( static_cast<const SkrVectorLayer *>( layer ) ) ) : nullptr;
}

SKR_TEST_EXPORT void *skrTestCreateRendererWidget( const char *type, void *layer, void *style, void *renderer )
{
  SkrRendererV2AbstractMetadata *m = SkrRendererV2Registry::instance()->rendererMetadata( QString::fromUtf8( type ) );
  return m ? static_cast<void *>( m->createRendererWidget( static_cast<SkrVectorLayer *>( layer ), static_cast<SkrStyleV2 *>( style ),
                                  static_cast<SkrFeatureRendererV2 *>( renderer ) ) ) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Virtuals whose arguments are the caller's own objects (a feature, a render context, a
// layer, a node): each call passes objects that live only as long as the call, or as long
// as the caller keeps them, the way the library passes them.
// ---------------------------------------------------------------------------------------

#include "skrcomposeritem.h"
#include "skrexpression.h"
#include "skrgeometry.h"
#include "skrpluginlayer.h"
#include "skrpluginlayerregistry.h"
#include "skrsymbollayerv2widget.h"

#include <memory>

/**
 * Asks \a renderer (a SkrFeatureRendererV2*) for one feature the way a draw does, each
 * argument made for this call only: startRender(), symbolForFeature(), symbolsForFeature(),
 * willRenderFeature(), renderFeature() and stopRender(), on a context without a painter.
 * Returns the number of symbols found for the feature.
 */
SKR_TEST_EXPORT int skrTestAskRendererV2( void *renderer, void *layer )
{
  SkrFeatureRendererV2 *r = static_cast<SkrFeatureRendererV2 *>( renderer );
  SkrRenderContext context;
  SkrFeature feature( 7 );
  feature.setAttributeMap( { { 0, 1 } } );
  r->startRender( context, static_cast<const SkrVectorLayer *>( layer ) );
  int found = r->symbolForFeature( feature ) ? 1 : 0;
  found += r->symbolsForFeature( feature ).size();
  r->willRenderFeature( feature );
  r->renderFeature( feature, context );
  r->stopRender( context );
  return found;
}

/**
 * Reads feature 1 of \a provider (a SkrVectorDataProvider*) into a feature of the caller's,
 * through select() and nextFeature(), then featureAtId(); then changes the geometries of
 * feature 1 through changeGeometryValues() with a map of the caller's. Returns the id read.
 */
SKR_TEST_EXPORT long long skrTestProviderReadAndChange( void *provider )
{
  SkrVectorDataProvider *p = static_cast<SkrVectorDataProvider *>( provider );
  SkrFeature feature;
  p->select();
  p->nextFeature( feature );
  p->featureAtId( 1, feature );
  SkrGeometryMap geometries;
  const std::unique_ptr<SkrGeometry> point( SkrGeometry::fromPoint( SkrPoint( 3, 4 ) ) );
  geometries.insert( 1, *point );
  p->changeGeometryValues( geometries );
  return feature.id();
}

//! \a type's (a SkrPluginLayerType*) showLayerProperties() for \a layer (a SkrPluginLayer*), as the layer properties command asks.
SKR_TEST_EXPORT int skrTestShowLayerProperties( void *type, void *layer )
{
  return static_cast<SkrPluginLayerType *>( type )->showLayerProperties( static_cast<SkrPluginLayer *>( layer ) ) ? 1 : 0;
}

//! \a item's (a SkrComposerItem*) addItem() with \a other (a SkrComposerItem*), as a composition reading a group does.
SKR_TEST_EXPORT void skrTestAddComposerItem( void *item, void *other )
{
  static_cast<SkrComposerItem *>( item )->addItem( static_cast<SkrComposerItem *>( other ) );
}

//! \a widget's (a SkrSymbolLayerV2Widget*) setSymbolLayer() with \a layer (a SkrSymbolLayerV2*), as the symbol dialog does.
SKR_TEST_EXPORT void skrTestSetSymbolLayer( void *widget, void *layer )
{
  static_cast<SkrSymbolLayerV2Widget *>( widget )->setSymbolLayer( static_cast<SkrSymbolLayerV2 *>( layer ) );
}

//! \a node's (a SkrExpression::Node*) accept() with \a visitor (a SkrExpression::Visitor*).
SKR_TEST_EXPORT void skrTestAcceptVisitor( void *node, void *visitor )
{
  static_cast<SkrExpression::Node *>( node )->accept( *static_cast<SkrExpression::Visitor *>( visitor ) );
}

//! \a layer's (a SkrMapLayer*) copySymbologySettings() from \a other (a SkrMapLayer*), as pasting a style does.
SKR_TEST_EXPORT int skrTestCopySymbology( void *layer, void *other )
{
  return static_cast<SkrMapLayer *>( layer )->copySymbologySettings( *static_cast<SkrMapLayer *>( other ) ) ? 1 : 0;
}

#include "skrstylev2.h"
#include "skrsymbol.h"
#include "skrlinesymbolv2.h"

//! A new, empty style library made by the library (the caller deletes it with skrTestDeleteStyle()).
SKR_TEST_EXPORT void *skrTestNewStyle()
{
  return new SkrStyleV2();
}

SKR_TEST_EXPORT void skrTestDeleteStyle( void *style )
{
  delete static_cast<SkrStyleV2 *>( style );
}

/**
 * Writes \a renderer (a SkrRenderer*, or null) and \a symbol (a SkrSymbol*, or null) to a
 * document of the caller's for \a layer (a SkrVectorLayer*) and reads them back from it, as
 * a layer's symbology is written and read.
 */
SKR_TEST_EXPORT void skrTestClassicXml( void *renderer, void *symbol, void *layer )
{
  SkrVectorLayer &vl = *static_cast<SkrVectorLayer *>( layer );
  QDomDocument doc;
  QDomElement node = doc.createElement( QStringLiteral( "maplayer" ) );
  doc.appendChild( node );
  if ( SkrRenderer *r = static_cast<SkrRenderer *>( renderer ) )
  {
    r->writeXML( node, doc, vl );
    r->readXML( node, vl );
  }
  if ( SkrSymbol *s = static_cast<SkrSymbol *>( symbol ) )
  {
    s->writeXML( node, doc, &vl );
    s->readXML( node, &vl );
  }
}

/**
 * Gives \a layer (a SkrSymbolLayerV2*) a new line symbol as its sub-symbol, as reading a
 * symbol layer with a sub-symbol does: the layer takes the symbol over. Returns its answer.
 */
SKR_TEST_EXPORT int skrTestSetSubSymbol( void *layer )
{
  return static_cast<SkrSymbolLayerV2 *>( layer )->setSubSymbol( SkrLineSymbolV2::createSimple( SkrStringMap() ) ) ? 1 : 0;
}

#include "skrfillsymbollayerv2.h"
#include "skrmarkersymbollayerv2.h"
#include "skrlinesymbollayerv2.h"
#include "skrsymbolv2rendercontext.h"

/**
 * Draws with \a layer (a SkrSymbolLayerV2*) as a symbol draws one feature: startRender(), the
 * render method of its kind (a line layer also draws a polygon outline), stopRender() and
 * drawPreviewIcon(), with a painter, render context, feature, symbol render context and rings
 * that live only as long as this call.
 */
SKR_TEST_EXPORT void skrTestRenderSymbolLayer( void *layer )
{
  SkrSymbolLayerV2 *l = static_cast<SkrSymbolLayerV2 *>( layer );
  QImage image( 20, 20, QImage::Format_ARGB32 );
  image.fill( Qt::white );
  QPainter painter( &image );
  SkrRenderContext context;
  context.setPainter( &painter );
  SkrFeature feature( 3 );
  SkrSymbolV2RenderContext symbolContext( context, SkrSymbolV2::MM, 1.0, false, 0, &feature );
  const QPolygonF points( QRectF( 2, 2, 12, 12 ) );
  QList<QPolygonF> rings { QPolygonF( QRectF( 5, 5, 3, 3 ) ) };
  l->startRender( symbolContext );
  switch ( l->type() )
  {
    case SkrSymbolV2::Marker:
      static_cast<SkrMarkerSymbolLayerV2 *>( l )->renderPoint( QPointF( 8, 8 ), symbolContext );
      break;
    case SkrSymbolV2::Line:
      static_cast<SkrLineSymbolLayerV2 *>( l )->renderPolyline( points, symbolContext );
      static_cast<SkrLineSymbolLayerV2 *>( l )->renderPolygonOutline( points, &rings, symbolContext );
      break;
    case SkrSymbolV2::Fill:
      static_cast<SkrFillSymbolLayerV2 *>( l )->renderPolygon( points, &rings, symbolContext );
      break;
  }
  l->stopRender( symbolContext );
  l->drawPreviewIcon( symbolContext, QSize( 10, 10 ) );
}

// ---------------------------------------------------------------------------------------
// A PostgreSQL server with PostGIS of the test's own (tests/common), for the tables that
// read and write through the postgres provider.
// ---------------------------------------------------------------------------------------

#include "skrtestpostgres.h"

/**
 * Starts a server on loopback; its handle, or null with the reason in \a error. \a info
 * receives the connection as a data-source text (with the password).
 */
SKR_TEST_EXPORT void *skrTestPostgresStart( char *info, int infoSize, char *error, int errorSize )
{
  SkrTestPostgres *server = new SkrTestPostgres;
  QString reason;
  if ( !server->start( &reason ) )
  {
    skrTestCopyText( reason, error, errorSize );
    delete server;
    return nullptr;
  }
  skrTestCopyText( server->connectionInfo(), info, infoSize );
  return server;
}

//! Runs \a sql as the superuser; 1, or 0 with the message in \a error.
SKR_TEST_EXPORT int skrTestPostgresExec( void *server, const char *sql, char *error, int errorSize )
{
  QString message;
  if ( static_cast<SkrTestPostgres *>( server )->exec( QString::fromUtf8( sql ), &message ) )
    return 1;
  skrTestCopyText( message, error, errorSize );
  return 0;
}

//! The port the server listens on.
SKR_TEST_EXPORT int skrTestPostgresPort( void *server )
{
  return static_cast<SkrTestPostgres *>( server )->port();
}

//! Stops the server and forgets it.
SKR_TEST_EXPORT void skrTestPostgresStop( void *server )
{
  delete static_cast<SkrTestPostgres *>( server );
}
