/*
 * Stores a layer's diagram placement as attributes of one XML element and restores it. Each value
 * is checked on its own, so one bad attribute does not spoil the others.
 */
#include "skrdiagramlayersettings.h"

#include <algorithm>
#include <cmath>

void SkrDiagramLayerSettings::readXML( const QDomElement &elem )
{
  bool ok = false;
  const int p = elem.attribute( QStringLiteral( "placement" ) ).toInt( &ok );
  if ( ok && p >= AroundPoint && p <= Free )
    placement = static_cast<Placement>( p );
  const int flags = elem.attribute( QStringLiteral( "linePlacementFlags" ) ).toInt( &ok );
  // Masking drops unknown bits: 19 becomes 3, which is OnLine and AboveLine.
  if ( ok && flags >= 0 )
    placementFlags = flags & ( OnLine | AboveLine | BelowLine | MapOrientation );
  const int prio = elem.attribute( QStringLiteral( "priority" ) ).toInt( &ok );
  // Out-of-range priorities are clamped, not rejected: 15 becomes 10.
  if ( ok )
    priority = std::min( 10, std::max( 0, prio ) );
  const double d = elem.attribute( QStringLiteral( "dist" ) ).toDouble( &ok );
  if ( ok && std::isfinite( d ) )
    dist = d;
  const int x = elem.attribute( QStringLiteral( "xPosColumn" ) ).toInt( &ok );
  // Unlike the values above, a missing or negative column resets the field to -1.
  xPosColumn = ok && x >= 0 ? x : -1;
  const int y = elem.attribute( QStringLiteral( "yPosColumn" ) ).toInt( &ok );
  yPosColumn = ok && y >= 0 ? y : -1;
}

void SkrDiagramLayerSettings::writeXML( QDomElement &layerElem, QDomDocument &doc ) const
{
  QDomElement elem = doc.createElement( QStringLiteral( "DiagramLayerSettings" ) );
  elem.setAttribute( QStringLiteral( "placement" ), static_cast<int>( placement ) );
  elem.setAttribute( QStringLiteral( "linePlacementFlags" ), placementFlags );
  elem.setAttribute( QStringLiteral( "priority" ), priority );
  // Seventeen significant digits bring a finite double back exactly when it is read again.
  elem.setAttribute( QStringLiteral( "dist" ), QString::number( dist, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "xPosColumn" ), xPosColumn );
  elem.setAttribute( QStringLiteral( "yPosColumn" ), yPosColumn );
  layerElem.appendChild( elem );
}
