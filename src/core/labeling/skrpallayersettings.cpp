/*
 * Stores label settings as custom properties on a vector layer, reads them back, and measures
 * label text. Reading and writing share the same keys, built from a common prefix, so a key
 * changed on one side must change on the other. Stored values go through tolerant parsers that
 * fall back to the defaults of a freshly constructed settings object, and several are then clamped
 * to a valid range. Measuring splits the text into lines, takes pixel sizes from font metrics and
 * scales them by mapUnitsPerPixel, which is not stored with the layer and has to be set after
 * reading.
 */
#include "skrpallayersettings.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "skrvectorlayer.h"

namespace
{
  const QString LABEL_PREFIX = QStringLiteral( "labeling/" );

  QVariant labelProperty( const SkrVectorLayer *layer, const char *key )
  {
    return layer->customProperty( LABEL_PREFIX + QLatin1String( key ) );
  }

  void setLabelProperty( SkrVectorLayer *layer, const char *key, const QVariant &value )
  {
    layer->setCustomProperty( LABEL_PREFIX + QLatin1String( key ), value );
  }

  // Accepts only true, 1, false and 0, ignoring case and surrounding blanks. Anything else, such
  // as "yes" or an empty text, gives the fallback.
  bool readLabelBool( const QVariant &v, bool fallback )
  {
    if ( !v.isValid() )
      return fallback;
    const QString s = v.toString().trimmed().toLower();
    if ( s == QLatin1String( "true" ) || s == QLatin1String( "1" ) )
      return true;
    if ( s == QLatin1String( "false" ) || s == QLatin1String( "0" ) )
      return false;
    return fallback;
  }

  int readLabelInt( const QVariant &v, int fallback )
  {
    bool ok = false;
    // The whole text must be an integer: " 12 " gives 12, while "12.5" fails to parse and gives
    // the fallback.
    const int i = v.toString().trimmed().toInt( &ok );
    return ok ? i : fallback;
  }

  double readLabelDouble( const QVariant &v, double fallback )
  {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble( &ok );
    return ok && std::isfinite( d ) ? d : fallback;
  }

  QColor readLabelColor( const QVariant &v, const QColor &fallback )
  {
    const QString s = v.toString().trimmed();
    if ( s.isEmpty() || !QColor::isValidColor( s ) )
      return fallback;
    return QColor( s );
  }

  QString labelColorText( const QColor &c )
  {
    // Opaque colours are written as #RRGGBB. Others need the #AARRGGBB form, or their alpha would
    // be lost; QColor parses both when the settings are read back.
    return c.name( c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb );
  }
}

SkrPalLayerSettings::SkrPalLayerSettings()
  : labelTextColor( Qt::black )
  , bufferColor( Qt::white )
{
}

void SkrPalLayerSettings::setDataDefinedProperty( DataDefinedProperties p, int attributeIndex )
{
  // A negative index means "no field", so the entry is removed and the map holds only indices of
  // zero or more.
  if ( attributeIndex < 0 )
    dataDefinedFields.remove( p );
  else
    dataDefinedFields.insert( p, attributeIndex );
}

void SkrPalLayerSettings::removeDataDefinedProperty( DataDefinedProperties p )
{
  dataDefinedFields.remove( p );
}

QString SkrPalLayerSettings::dataDefinedKey( int p )
{
  // Property 3, for example, is stored under "labeling/dataDefinedProperty3". The number is part
  // of the stored key, so renumbering the enum would attach saved fields to other properties.
  return LABEL_PREFIX + QStringLiteral( "dataDefinedProperty%1" ).arg( p );
}

void SkrPalLayerSettings::readFromLayer( const SkrVectorLayer *layer )
{
  // One default object both resets this one and supplies the fallbacks below. The reset also
  // clears dataDefinedFields, so the loop at the end only has to insert, and it returns
  // mapUnitsPerPixel to its default. With a null layer the result is plain defaults.
  const SkrPalLayerSettings d;
  *this = d;
  if ( !layer )
    return;

  fieldName = labelProperty( layer, "fieldName" ).toString();
  fieldIsExpression = readLabelBool( labelProperty( layer, "isExpression" ), d.fieldIsExpression );
  placement = std::clamp( readLabelInt( labelProperty( layer, "placement" ), d.placement ), 0, int( PlaceFree ) );
  // Keeps the four lowest bits only: a stored 18 becomes 2.
  lineFlags = static_cast<unsigned int>( readLabelInt( labelProperty( layer, "placementFlags" ), int( d.lineFlags ) ) ) & 15u;

  QFont font = d.labelTextFont;
  const QString family = labelProperty( layer, "fontFamily" ).toString();
  if ( !family.isEmpty() )
    font.setFamily( family );
  const double size = readLabelDouble( labelProperty( layer, "fontSize" ), font.pointSizeF() );
  // Qt accepts only point sizes above zero, so for zero or a negative value the default font's
  // size stays.
  if ( size > 0 )
    font.setPointSizeF( size );
  font.setWeight( std::clamp( readLabelInt( labelProperty( layer, "fontWeight" ), font.weight() ), 0, 99 ) );
  font.setItalic( readLabelBool( labelProperty( layer, "fontItalic" ), font.italic() ) );
  font.setUnderline( readLabelBool( labelProperty( layer, "fontUnderline" ), font.underline() ) );
  font.setStrikeOut( readLabelBool( labelProperty( layer, "fontStrikeout" ), font.strikeOut() ) );
  labelTextFont = font;
  labelTextColor = readLabelColor( labelProperty( layer, "textColor" ), d.labelTextColor );

  labelingEnabled = readLabelBool( labelProperty( layer, "enabled" ), d.labelingEnabled );
  priority = std::clamp( readLabelInt( labelProperty( layer, "priority" ), d.priority ), 0, 10 );
  isObstacle = readLabelBool( labelProperty( layer, "obstacle" ), d.isObstacle );
  distance = readLabelDouble( labelProperty( layer, "dist" ), d.distance );
  minScale = readLabelInt( labelProperty( layer, "scaleMin" ), d.minScale );
  maxScale = readLabelInt( labelProperty( layer, "scaleMax" ), d.maxScale );
  bufferSize = std::max( 0.0, readLabelDouble( labelProperty( layer, "bufferSize" ), d.bufferSize ) );
  bufferColor = readLabelColor( labelProperty( layer, "bufferColor" ), d.bufferColor );
  formattedNumbers = readLabelBool( labelProperty( layer, "formatNumbers" ), d.formattedNumbers );
  decimalPlaces = std::clamp( readLabelInt( labelProperty( layer, "decimals" ), d.decimalPlaces ), 0, 20 );
  showPlusSign = readLabelBool( labelProperty( layer, "plusSign" ), d.showPlusSign );
  labelEveryPart = readLabelBool( labelProperty( layer, "labelPerPart" ), d.labelEveryPart );
  mergeConnectedLines = readLabelBool( labelProperty( layer, "mergeLines" ), d.mergeConnectedLines );
  minimumFeatureSize = std::max( 0.0, readLabelDouble( labelProperty( layer, "minFeatureSize" ), d.minimumFeatureSize ) );
  directionSymbol = readLabelBool( labelProperty( layer, "addDirectionSymbol" ), d.directionSymbol );
  fontSizeMapUnits = readLabelBool( labelProperty( layer, "fontSizeInMapUnits" ), d.fontSizeMapUnits );
  distanceMapUnits = readLabelBool( labelProperty( layer, "distInMapUnits" ), d.distanceMapUnits );
  // Taken as it is, without trimming, so a single space can serve as the wrap character.
  wrapCharacter = labelProperty( layer, "wrapChar" ).toString();

  for ( int p = 0; p < PropertyCount; ++p )
  {
    const QVariant v = layer->customProperty( dataDefinedKey( p ) );
    bool ok = false;
    const int index = v.toString().trimmed().toInt( &ok );
    // An absent, non-numeric or negative index leaves the property without an entry, matching the
    // rule in setDataDefinedProperty().
    if ( v.isValid() && ok && index >= 0 )
      dataDefinedFields.insert( static_cast<DataDefinedProperties>( p ), index );
  }
}

void SkrPalLayerSettings::writeToLayer( SkrVectorLayer *layer ) const
{
  if ( !layer )
    return;
  layer->setCustomProperty( QStringLiteral( "labeling" ), QStringLiteral( "pal" ) );

  setLabelProperty( layer, "fieldName", fieldName );
  setLabelProperty( layer, "isExpression", fieldIsExpression );
  setLabelProperty( layer, "placement", placement );
  setLabelProperty( layer, "placementFlags", static_cast<int>( lineFlags ) );
  setLabelProperty( layer, "fontFamily", labelTextFont.family() );
  setLabelProperty( layer, "fontSize", labelTextFont.pointSizeF() );
  setLabelProperty( layer, "fontWeight", labelTextFont.weight() );
  setLabelProperty( layer, "fontItalic", labelTextFont.italic() );
  setLabelProperty( layer, "fontUnderline", labelTextFont.underline() );
  setLabelProperty( layer, "fontStrikeout", labelTextFont.strikeOut() );
  setLabelProperty( layer, "textColor", labelColorText( labelTextColor ) );
  setLabelProperty( layer, "enabled", labelingEnabled );
  setLabelProperty( layer, "priority", priority );
  setLabelProperty( layer, "obstacle", isObstacle );
  setLabelProperty( layer, "dist", distance );
  setLabelProperty( layer, "scaleMin", minScale );
  setLabelProperty( layer, "scaleMax", maxScale );
  setLabelProperty( layer, "bufferSize", bufferSize );
  setLabelProperty( layer, "bufferColor", labelColorText( bufferColor ) );
  setLabelProperty( layer, "formatNumbers", formattedNumbers );
  setLabelProperty( layer, "decimals", decimalPlaces );
  setLabelProperty( layer, "plusSign", showPlusSign );
  setLabelProperty( layer, "labelPerPart", labelEveryPart );
  setLabelProperty( layer, "mergeLines", mergeConnectedLines );
  setLabelProperty( layer, "minFeatureSize", minimumFeatureSize );
  setLabelProperty( layer, "addDirectionSymbol", directionSymbol );
  setLabelProperty( layer, "fontSizeInMapUnits", fontSizeMapUnits );
  setLabelProperty( layer, "distInMapUnits", distanceMapUnits );
  setLabelProperty( layer, "wrapChar", wrapCharacter );

  for ( int p = 0; p < PropertyCount; ++p )
  {
    auto it = dataDefinedFields.constFind( static_cast<DataDefinedProperties>( p ) );
    // Properties without a field have their key removed; otherwise an index saved earlier would
    // come back at the next readFromLayer().
    if ( it == dataDefinedFields.constEnd() )
      layer->removeCustomProperty( dataDefinedKey( p ) );
    else
      layer->setCustomProperty( dataDefinedKey( p ), it.value() );
  }
}

QStringList SkrPalLayerSettings::textLines( const QString &text ) const
{
  // Splitting on an empty separator would break the text between characters, so the text is kept
  // as one line.
  if ( wrapCharacter.isEmpty() )
    return QStringList( text );
  // Empty parts are kept, so "a||b" wrapped at "|" gives three lines, and an empty text still
  // gives one empty line.
  return text.split( wrapCharacter );
}

// Sums the advances of single characters and finds the furthest ink above and below the baseline.
// On false the outputs hold partial values and don't measure the text.
bool SkrPalLayerSettings::plainTextExtent( const QFontMetricsF &fm, const QString &text, double &width, double &above, double &below )
{
  width = 0;
  above = 0;
  below = 0;
  for ( const QChar ch : text )
  {
    const ushort u = ch.unicode();
    // Control characters, and everything from U+0300 where the combining marks begin, can't be
    // measured one character at a time, so the caller must measure the line as a whole.
    if ( u < 0x20 || u >= 0x300 )
      return false;
    width += fm.horizontalAdvance( ch );
    const QRectF ink = fm.boundingRect( ch );
    // A space has no ink but still adds its advance to the width.
    if ( !ink.isEmpty() )
    {
      // Font metrics count y downwards from the baseline, so ink above it has a negative top: a
      // top of -9 gives 9 above.
      above = std::max( above, -ink.top() );
      below = std::max( below, ink.bottom() );
    }
  }
  return true;
}

void SkrPalLayerSettings::calculateLabelSize( const QFontMetricsF *fm, const QString &text, double &labelX, double &labelY ) const
{
  if ( !fm )
  {
    labelX = 0;
    labelY = 0;
    return;
  }
  const QStringList lines = textLines( text );
  double width = 0;
  double height = fm->height() * std::max( 1, lines.size() );
  double above = 0, below = 0;
  if ( lines.size() == 1 && plainTextExtent( *fm, lines.first(), width, above, below ) )
  {
    // A single plain line is as high as its ink plus a tenth of the font height. With a font
    // height of 20, 11 above and 3 below, that is 14 + 2 = 16 pixels, or 8 map units at 0.5 units
    // per pixel. Text without ink keeps the full 20.
    if ( above + below > 0 )
      height = above + below + 0.1 * fm->height();
  }
  else
  {
    // The widest line sets the width; the height stays at the font height times the number of
    // lines, so three lines at 20 give 60 pixels.
    for ( const QString &line : lines )
      width = std::max( width, fm->horizontalAdvance( line ) );
  }
  labelX = std::fabs( width * mapUnitsPerPixel );
  labelY = std::fabs( height * mapUnitsPerPixel );
}

// Gives the anchor's offset from the label's lower left corner, with y upwards. For a 40 by 10
// label with a descent ratio of 0.2, "Right" and "Base" give 40 and 2, and "Half" gives a dy of
// 0.5 * 10 * 0.8 = 4. The comparison is case-sensitive, and an unmatched name leaves its offset at
// 0, the left or bottom edge.
void SkrPalLayerSettings::anchorOffset( const QString &hali, const QString &vali, double sizeX, double sizeY, double descentRatio,
                                        double &dx, double &dy )
{
  dx = 0;
  dy = 0;
  if ( hali == QLatin1String( "Center" ) )
    dx = sizeX / 2.0;
  else if ( hali == QLatin1String( "Right" ) )
    dx = sizeX;
  if ( vali == QLatin1String( "Top" ) || vali == QLatin1String( "Cap" ) )
    dy = sizeY;
  else if ( vali == QLatin1String( "Base" ) )
    dy = sizeY * descentRatio;
  else if ( vali == QLatin1String( "Half" ) )
    dy = 0.5 * sizeY * ( 1 - descentRatio );
}
