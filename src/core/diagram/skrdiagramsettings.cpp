/*
 * Stores a diagram settings record as a DiagramCategory element, reads it back, and tests a map
 * scale against the record's limits. Reading goes through two helpers that turn a missing or
 * malformed attribute into a fallback, so one bad value does not stop the rest from being read.
 * For most attributes that fallback is the value the record already holds, which is why both
 * renderers reset their record to defaults before they call readXML().
 */
#include "skrdiagramsettings.h"

#include "skrsymbollayerv2utils.h"

#include <cmath>

namespace
{
  //! The attribute \a name of \a elem as a finite number, or \a fallback.
  double diagramSettingsNumber( const QDomElement &elem, const QString &name, double fallback )
  {
    bool ok = false;
    const double value = elem.attribute( name ).toDouble( &ok );
    // An empty or malformed text leaves ok false; the finite check is there because Qt also parses
    // "inf" and "nan" as numbers.
    return ok && std::isfinite( value ) ? value : fallback;
  }

  //! The colour written as "r,g,b,a" in attribute \a name, or \a fallback when it is missing or unreadable.
  QColor diagramSettingsColor( const QDomElement &elem, const QString &name, const QColor &fallback )
  {
    if ( !elem.hasAttribute( name ) )
      return fallback;
    const QColor c = SkrSymbolLayerV2Utils::decodeColor( elem.attribute( name ) );
    return c.isValid() ? c : fallback;
  }
}

// Both bounds are inclusive and a negative bound is off: with 1000 and 50000, scales 1000 and
// 50000 pass while 999 and 50001 do not.
bool SkrDiagramSettings::isVisibleAtScale( double scale ) const
{
  if ( minScaleDenominator >= 0 && scale < minScaleDenominator )
    return false;
  if ( maxScaleDenominator >= 0 && scale > maxScaleDenominator )
    return false;
  return true;
}

void SkrDiagramSettings::readXML( const QDomElement &elem )
{
  backgroundColor = diagramSettingsColor( elem, QStringLiteral( "backgroundColor" ), backgroundColor );
  penColor = diagramSettingsColor( elem, QStringLiteral( "penColor" ), penColor );
  penWidth = std::max( 0.0, diagramSettingsNumber( elem, QStringLiteral( "penWidth" ), penWidth ) );
  // Unlike the numbers around them, the scale limits fall back to -1 and not to the current value,
  // so a missing attribute removes the limit.
  minScaleDenominator = diagramSettingsNumber( elem, QStringLiteral( "minScaleDenominator" ), -1 );
  maxScaleDenominator = diagramSettingsNumber( elem, QStringLiteral( "maxScaleDenominator" ), -1 );
  size = QSizeF( std::max( 0.0, diagramSettingsNumber( elem, QStringLiteral( "width" ), size.width() ) ),
                 std::max( 0.0, diagramSettingsNumber( elem, QStringLiteral( "height" ), size.height() ) ) );
  sizeType = elem.attribute( QStringLiteral( "sizeType" ) ) == QLatin1String( "MapUnits" ) ? MapUnits : MM;
  if ( elem.hasAttribute( QStringLiteral( "font" ) ) )
  {
    QFont f;
    // Parsed into a temporary, so that a description Qt rejects leaves the current font alone.
    if ( f.fromString( elem.attribute( QStringLiteral( "font" ) ) ) )
      font = f;
  }

  categoryColors.clear();
  categoryIndices.clear();
  for ( QDomElement attr = elem.firstChildElement( QStringLiteral( "attribute" ) ); !attr.isNull();
        attr = attr.nextSiblingElement( QStringLiteral( "attribute" ) ) )
  {
    bool ok = false;
    const int index = attr.attribute( QStringLiteral( "field" ) ).toInt( &ok );
    if ( !ok || index < 0 )
      continue;
    // Index and colour are added together, after bad indexes were skipped, because the two lists
    // are matched by position.
    categoryIndices << index;
    categoryColors << diagramSettingsColor( attr, QStringLiteral( "color" ), QColor( 128, 128, 128 ) );
  }
}

void SkrDiagramSettings::writeXML( QDomElement &rendererElem, QDomDocument &doc ) const
{
  QDomElement elem = doc.createElement( QStringLiteral( "DiagramCategory" ) );
  elem.setAttribute( QStringLiteral( "font" ), font.toString() );
  elem.setAttribute( QStringLiteral( "backgroundColor" ), SkrSymbolLayerV2Utils::encodeColor( backgroundColor ) );
  elem.setAttribute( QStringLiteral( "penColor" ), SkrSymbolLayerV2Utils::encodeColor( penColor ) );
  // Seventeen significant digits bring a finite double back unchanged when it is read again.
  elem.setAttribute( QStringLiteral( "penWidth" ), QString::number( penWidth, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "minScaleDenominator" ), QString::number( minScaleDenominator, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "maxScaleDenominator" ), QString::number( maxScaleDenominator, 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "width" ), QString::number( size.width(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "height" ), QString::number( size.height(), 'g', 17 ) );
  elem.setAttribute( QStringLiteral( "sizeType" ), sizeType == MapUnits ? QStringLiteral( "MapUnits" ) : QStringLiteral( "MM" ) );
  for ( int i = 0; i < categoryIndices.size(); ++i )
  {
    QDomElement attr = doc.createElement( QStringLiteral( "attribute" ) );
    attr.setAttribute( QStringLiteral( "field" ), categoryIndices.at( i ) );
    attr.setAttribute( QStringLiteral( "color" ), SkrSymbolLayerV2Utils::encodeColor( categoryColors.value( i, QColor( 128, 128, 128 ) ) ) );
    elem.appendChild( attr );
  }
  rendererElem.appendChild( elem );
}
