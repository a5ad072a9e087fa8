/*
 * Holds what symbol layers share: answers for layers without a sub-symbol, attributes or an SLD
 * form, and the test for writing pixels straight into an image. directTarget() checks the painter
 * first and the image last, then hands back the translation that callers must add themselves,
 * since direct writes bypass the painter's transform.
 */
#include "skrsymbollayerv2.h"

#include <QPaintEngine>
#include <QPainter>

#include "skrdeletionwatch.h"

SkrSymbolLayerV2::SkrSymbolLayerV2( SkrSymbolV2::SymbolType type, bool locked )
  : mType( type )
  , mLocked( locked )
  , mColor( Qt::black )
{
}

SkrSymbolLayerV2::~SkrSymbolLayerV2()
{
  // The derived parts of the layer are destroyed by now; only the base members are left.
  SkrDeletionWatch::deleted( SkrDeletionWatch::SymbolLayer, this );
}

bool SkrSymbolLayerV2::setSubSymbol( SkrSymbolV2 *symbol )
{
  // Ownership passes in even on refusal, so the caller must not touch the symbol after a false
  // result.
  delete symbol;
  return false;
}

QSet<QString> SkrSymbolLayerV2::usedAttributes() const
{
  return QSet<QString>();
}

void SkrSymbolLayerV2::copyCommonProperties( SkrSymbolLayerV2 *destLayer ) const
{
  if ( !destLayer )
    return;
  destLayer->setLocked( mLocked );
  destLayer->setRenderingPass( mRenderingPass );
}

QImage *SkrSymbolLayerV2::directTarget( QPainter *p, double &dx, double &dy )
{
  if ( !p || !p->isActive() )
    return nullptr;
  QPaintDevice *device = p->device();
  const QPaintEngine *engine = p->paintEngine();
  if ( !device || device->devType() != QInternal::Image || !engine || engine->type() != QPaintEngine::Raster )
    return nullptr;
  if ( p->hasClipping() || p->opacity() < 1.0 || p->compositionMode() != QPainter::CompositionMode_SourceOver )
    return nullptr;
  const QTransform &world = p->worldTransform();
  if ( world.type() > QTransform::TxTranslate || p->viewTransformEnabled() )
    return nullptr;
  QImage *image = static_cast<QImage *>( device );
  // A shared image would be copied by bits(), away from the buffer the painter draws in.
  if ( ( image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32 )
       || image->devicePixelRatio() != 1.0 || !image->isDetached() )
    return nullptr;
  // Set only on success; after a null result dx and dy keep the caller's values.
  dx = world.dx();
  dy = world.dy();
  return image;
}

void SkrSymbolLayerV2::toSld( QDomDocument &doc, QDomElement &element, SkrStringMap props ) const
{
  Q_UNUSED( props )
  element.appendChild( doc.createComment( QStringLiteral( "SymbolLayerV2 %1 has no SLD form" ).arg( layerType() ) ) );
}
