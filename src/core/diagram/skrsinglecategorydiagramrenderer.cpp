/*
 * Answers every feature with one stored settings record, whatever its attributes, and takes the
 * diagram size from that same record. The record is saved as a child of the renderer's element,
 * which also carries the diagram type.
 */
#include "skrsinglecategorydiagramrenderer.h"

SkrDiagramRendererV2 *SkrSingleCategoryDiagramRenderer::clone() const
{
  return new SkrSingleCategoryDiagramRenderer( *this );
}

QList<SkrDiagramSettings> SkrSingleCategoryDiagramRenderer::diagramSettings() const
{
  return QList<SkrDiagramSettings>() << mSettings;
}

bool SkrSingleCategoryDiagramRenderer::diagramSettings( const SkrAttributeMap &, const SkrRenderContext &, SkrDiagramSettings &s ) const
{
  s = mSettings;
  return true;
}

QSizeF SkrSingleCategoryDiagramRenderer::diagramSize( const SkrAttributeMap &, const SkrRenderContext & ) const
{
  return mSettings.size;
}

void SkrSingleCategoryDiagramRenderer::readXML( const QDomElement &elem )
{
  readDiagramType( elem );
  const QDomElement category = elem.firstChildElement( QStringLiteral( "DiagramCategory" ) );
  // Reset first, so an element without a DiagramCategory child gives the defaults and not what was
  // set before.
  mSettings = SkrDiagramSettings();
  if ( !category.isNull() )
    mSettings.readXML( category );
}

void SkrSingleCategoryDiagramRenderer::writeXML( QDomElement &layerElem, QDomDocument &doc ) const
{
  QDomElement elem = doc.createElement( QStringLiteral( "SingleCategoryDiagramRenderer" ) );
  writeDiagramType( elem );
  mSettings.writeXML( elem, doc );
  layerElem.appendChild( elem );
}
