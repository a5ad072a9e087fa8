/*
 * Gives every feature the same look but sizes its diagram by one field, along a straight line
 * through two pairs of value and size. The look comes from diagramSettings() and the size from
 * diagramSize(), so a caller needs both. The XML methods store the two pairs and the field as
 * attributes, with the shared look in a child element.
 */
#include "skrlinearlyinterpolateddiagramrenderer.h"

#include <algorithm>
#include <cmath>

namespace
{
  double linearDiagramNumber( const QDomElement &elem, const QString &name, double fallback )
  {
    bool ok = false;
    const double v = elem.attribute( name ).toDouble( &ok );
    return ok && std::isfinite( v ) ? v : fallback;
  }
}

SkrDiagramRendererV2 *SkrLinearlyInterpolatedDiagramRenderer::clone() const
{
  return new SkrLinearlyInterpolatedDiagramRenderer( *this );
}

QList<SkrDiagramSettings> SkrLinearlyInterpolatedDiagramRenderer::diagramSettings() const
{
  return QList<SkrDiagramSettings>() << mSettings;
}

QList<int> SkrLinearlyInterpolatedDiagramRenderer::diagramAttributes() const
{
  QList<int> attributes = SkrDiagramRendererV2::diagramAttributes();
  // The sizing field has to be listed even when no category shows it; the check keeps it from
  // appearing twice, and a negative index adds nothing.
  if ( mClassificationAttribute >= 0 && !attributes.contains( mClassificationAttribute ) )
    attributes << mClassificationAttribute;
  return attributes;
}

bool SkrLinearlyInterpolatedDiagramRenderer::diagramSettings( const SkrAttributeMap &, const SkrRenderContext &, SkrDiagramSettings &s ) const
{
  // The size in this record is the stored one, not the one worked out for the feature.
  s = mSettings;
  return true;
}

QSizeF SkrLinearlyInterpolatedDiagramRenderer::diagramSize( const SkrAttributeMap &attributes, const SkrRenderContext & ) const
{
  const double range = mUpperValue - mLowerValue;
  // Avoids a division by zero when both values are equal, as they are after reading an element
  // that has neither.
  if ( range == 0.0 )
    return mUpperSize;
  const double t = ( SkrDiagram::categoryValue( attributes, mClassificationAttribute ) - mLowerValue ) / range;
  // With values 0 to 100 mapped onto widths 10 to 50, value 25 gives t = 0.25 and width 20. Values
  // outside the range extrapolate: 150 gives 70, and -50 would give -10, which is clamped to 0.
  return QSizeF( std::max( 0.0, mLowerSize.width() + t * ( mUpperSize.width() - mLowerSize.width() ) ),
                 std::max( 0.0, mLowerSize.height() + t * ( mUpperSize.height() - mLowerSize.height() ) ) );
}

void SkrLinearlyInterpolatedDiagramRenderer::readXML( const QDomElement &elem )
{
  readDiagramType( elem );
  mLowerValue = linearDiagramNumber( elem, QStringLiteral( "lowerValue" ), 0 );
  mUpperValue = linearDiagramNumber( elem, QStringLiteral( "upperValue" ), 0 );
  mLowerSize = QSizeF( std::max( 0.0, linearDiagramNumber( elem, QStringLiteral( "lowerWidth" ), 0 ) ),
                       std::max( 0.0, linearDiagramNumber( elem, QStringLiteral( "lowerHeight" ), 0 ) ) );
  mUpperSize = QSizeF( std::max( 0.0, linearDiagramNumber( elem, QStringLiteral( "upperWidth" ), 0 ) ),
                       std::max( 0.0, linearDiagramNumber( elem, QStringLiteral( "upperHeight" ), 0 ) ) );
  bool ok = false;
  const int attr = elem.attribute( QStringLiteral( "classificationAttribute" ) ).toInt( &ok );
  mClassificationAttribute = ok ? attr : 0;
  const QDomElement category = elem.firstChildElement( QStringLiteral( "DiagramCategory" ) );
  // Starts from defaults, so nothing from an earlier read survives when the child or some of its
  // attributes are missing.
  mSettings = SkrDiagramSettings();
  if ( !category.isNull() )
    mSettings.readXML( category );
}

void SkrLinearlyInterpolatedDiagramRenderer::writeXML( QDomElement &layerElem, QDomDocument &doc ) const
{
  QDomElement elem = doc.createElement( QStringLiteral( "LinearlyInterpolatedDiagramRenderer" ) );
  writeDiagramType( elem );
  elem.setAttribute( QStringLiteral( "lowerValue" ), QString::number( mLowerValue, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "upperValue" ), QString::number( mUpperValue, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "lowerWidth" ), QString::number( mLowerSize.width(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "lowerHeight" ), QString::number( mLowerSize.height(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "upperWidth" ), QString::number( mUpperSize.width(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "upperHeight" ), QString::number( mUpperSize.height(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "classificationAttribute" ), mClassificationAttribute );
  mSettings.writeXML( elem, doc );
  layerElem.appendChild( elem );
}
