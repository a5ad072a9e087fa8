/*
 * Finds the class whose numeric range holds a feature's value and draws the feature with that
 * class's symbol. renderFeature() and willRenderFeature() both rest on symbolForFeature(), which
 * walks the classes in list order and asks bounds() for each range. The ranges are texts in the
 * symbols, so their parsed numbers are cached in mBounds, which runs parallel to mSymbols. Code
 * that changes the list must bring that cache and the collected symbol fields up to date through
 * updateSymbolAttributes() or removeSymbols().
 */
#include "skrgraduatedsymbolrenderer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QImage>

#include <cmath>

#include "skrsymbol.h"
#include "skrvectorlayer.h"

namespace
{
  // A field name, if present, decides alone; the stored index is a fallback for elements without
  // one, and becomes -1 when it is not an integer.
  int graduatedFieldFromXml( const QDomElement &element, const SkrVectorLayer &vl )
  {
    const QString name = element.firstChildElement( QStringLiteral( "classificationfieldname" ) ).text();
    if ( !name.isEmpty() )
      return vl.fieldNameIndex( name );
    bool ok = false;
    const int idx = element.firstChildElement( QStringLiteral( "classificationfield" ) ).text().trimmed().toInt( &ok );
    return ok ? idx : -1;
  }
}

SkrGraduatedSymbolRenderer::SkrGraduatedSymbolRenderer( Skerry::GeometryType type, Mode theMode )
  : mGeometryType( type )
  , mMode( theMode )
{
}

SkrGraduatedSymbolRenderer::SkrGraduatedSymbolRenderer( const SkrGraduatedSymbolRenderer &other )
  : SkrRenderer( other )
  , mGeometryType( other.mGeometryType )
  , mMode( other.mMode )
{
  *this = other;
}

SkrGraduatedSymbolRenderer &SkrGraduatedSymbolRenderer::operator=( const SkrGraduatedSymbolRenderer &other )
{
  // Assigning to itself must stop here, since removeSymbols() would delete the very symbols about
  // to be copied.
  if ( this == &other )
    return *this;
  removeSymbols();
  mGeometryType = other.mGeometryType;
  mMode = other.mMode;
  mClassificationField = other.mClassificationField;
  for ( const SkrSymbol *s : other.mSymbols )
    mSymbols << new SkrSymbol( *s );
  updateSymbolAttributes();
  return *this;
}

SkrGraduatedSymbolRenderer::~SkrGraduatedSymbolRenderer()
{
  removeSymbols();
}

void SkrGraduatedSymbolRenderer::addSymbol( SkrSymbol *sy )
{
  // A pointer listed twice would be deleted twice by removeSymbols(), so a symbol already held is
  // ignored, as is null.
  if ( !sy || mSymbols.contains( sy ) )
    return;
  mSymbols << sy;
  updateSymbolAttributes();
}

void SkrGraduatedSymbolRenderer::removeSymbols()
{
  qDeleteAll( mSymbols );
  mSymbols.clear();
  mBounds.clear();
  mSymbolAttributes.clear();
}

void SkrGraduatedSymbolRenderer::setClassificationField( int field )
{
  mClassificationField = field;
}

void SkrGraduatedSymbolRenderer::updateSymbolAttributes()
{
  mSymbolAttributes.clear();
  for ( const SkrSymbol *s : qAsConst( mSymbols ) )
    addSymbolFields( s, mSymbolAttributes );
  // Every entry is reset before it is parsed again, since entries belong to positions and the
  // symbol at a position may have changed.
  mBounds.fill( Bounds(), mSymbols.size() );
  for ( int i = 0; i < mSymbols.size(); ++i )
    bounds( i );
}

// The index must be within mSymbols. The returned reference points into mBounds and lasts only
// until that vector is resized or cleared.
const SkrGraduatedSymbolRenderer::Bounds &SkrGraduatedSymbolRenderer::bounds( int i )
{
  if ( mBounds.size() != mSymbols.size() )
    mBounds.resize( mSymbols.size() );
  Bounds &b = mBounds[i];
  const SkrSymbol *s = mSymbols.at( i );
  const QString lower = s->lowerValue();
  const QString upper = s->upperValue();
  // texts the symbol still shares with the last parse need no parsing
  if ( b.valid && lower.isSharedWith( b.lowerText ) && upper.isSharedWith( b.upperText ) )
    return b;
  // A null stored text marks an entry not parsed yet; the test is needed because Qt treats null
  // and empty strings as equal. Equal texts keep the earlier result, including a result of not
  // valid.
  if ( !b.lowerText.isNull() && lower == b.lowerText && upper == b.upperText )
  {
    // Storing the symbol's own strings makes the cache share their data, so for valid bounds the
    // next call can take the quicker test above.
    b.lowerText = lower;
    b.upperText = upper;
    return b;
  }
  b.lowerText = lower;
  b.upperText = upper;
  bool okLower = false, okUpper = false;
  b.lower = lower.trimmed().toDouble( &okLower );
  b.upper = upper.trimmed().toDouble( &okUpper );
  // Both bounds must be finite numbers: " 10 " parses as 10 after trimming, while an empty text or
  // "inf" makes the class match nothing.
  b.valid = okLower && okUpper && std::isfinite( b.lower ) && std::isfinite( b.upper );
  return b;
}

SkrSymbol *SkrGraduatedSymbolRenderer::symbolForFeature( const SkrFeature *f )
{
  if ( !f )
    return nullptr;
  const QVariant value = f->attribute( mClassificationField );
  if ( value.isNull() )
    return nullptr;
  bool ok = false;
  const double v = value.toDouble( &ok );
  if ( !ok || !std::isfinite( v ) )
    return nullptr;
  // Both ends are inclusive and the first match wins: with classes 0 to 10 and 10 to 20, the value
  // 10 goes to the first. Calling bounds() each time lets a range edited in a symbol take effect
  // at the next lookup.
  for ( int i = 0; i < mSymbols.size(); ++i )
  {
    const Bounds &b = bounds( i );
    if ( b.valid && v >= b.lower && v <= b.upper )
      return mSymbols.at( i );
  }
  return nullptr;
}

bool SkrGraduatedSymbolRenderer::willRenderFeature( SkrFeature *f )
{
  // A null feature gets yes here, although symbolForFeature() would find no symbol for it.
  return !f || symbolForFeature( f );
}

void SkrGraduatedSymbolRenderer::renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity )
{
  SkrSymbol *symbol = symbolForFeature( &f );
  if ( !symbol )
  {
    // A null image replaces whatever the caller's image held, so a feature without a class does
    // not show an earlier marker.
    if ( img )
      *img = QImage();
    return;
  }
  if ( img )
    *img = markerImage( symbol, renderContext, f, selected, opacity );
  else
    setPainterFromSymbol( renderContext, symbol, selected, opacity, mGeometryType != Skerry::Line );
}

QString SkrGraduatedSymbolRenderer::modeName( Mode mode )
{
  switch ( mode )
  {
    case Quantile: return QStringLiteral( "quantile" );
    case Empty: return QStringLiteral( "empty" );
    case EqualInterval: break;
  }
  return QStringLiteral( "equal interval" );
}

int SkrGraduatedSymbolRenderer::readXML( const QDomNode &rnode, SkrVectorLayer &vl )
{
  const QDomElement element = rnode.toElement();
  if ( element.tagName() != QLatin1String( "graduatedsymbol" ) )
    return 0;
  mGeometryType = vl.geometryType();
  removeSymbols();
  const QString mode = element.firstChildElement( QStringLiteral( "mode" ) ).text().trimmed();
  // Comparing with modeName() keeps reading and writing to the same spellings. A missing or
  // unknown mode becomes EqualInterval.
  mMode = mode == modeName( Quantile ) ? Quantile : mode == modeName( Empty ) ? Empty : EqualInterval;
  mClassificationField = graduatedFieldFromXml( element, vl );
  for ( QDomElement e = element.firstChildElement( QStringLiteral( "symbol" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "symbol" ) ) )
  {
    SkrSymbol *sy = new SkrSymbol( mGeometryType );
    QDomNode node = e;
    // A symbol that cannot be read is dropped and the other classes still load, so the result is 1
    // even if none remain.
    if ( !sy->readXML( node, &vl ) )
    {
      delete sy;
      continue;
    }
    // Appending directly instead of through addSymbol() lets the cache be rebuilt once after the
    // loop rather than for every class.
    mSymbols << sy;
  }
  updateSymbolAttributes();
  return 1;
}

bool SkrGraduatedSymbolRenderer::writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const
{
  if ( layer_node.isNull() )
    return false;
  QDomElement element = document.createElement( QStringLiteral( "graduatedsymbol" ) );
  QDomElement mode = document.createElement( QStringLiteral( "mode" ) );
  mode.appendChild( document.createTextNode( modeName( mMode ) ) );
  element.appendChild( mode );
  QDomElement field = document.createElement( QStringLiteral( "classificationfield" ) );
  field.appendChild( document.createTextNode( QString::number( mClassificationField ) ) );
  element.appendChild( field );
  QDomElement fieldName = document.createElement( QStringLiteral( "classificationfieldname" ) );
  fieldName.appendChild( document.createTextNode( vl.pendingFields().value( mClassificationField ).name() ) );
  element.appendChild( fieldName );
  layer_node.appendChild( element );
  bool ok = true;
  // The list order is kept because it decides which class gets a value that two ranges share. A
  // failed symbol makes the result false but does not stop the rest from being written.
  for ( const SkrSymbol *s : mSymbols )
    ok = s->writeXML( element, document, &vl ) && ok;
  return ok;
}

SkrAttributeList SkrGraduatedSymbolRenderer::classificationAttributes() const
{
  SkrAttributeList list;
  if ( mClassificationField >= 0 )
    list << mClassificationField;
  for ( int a : mSymbolAttributes )
  {
    if ( !list.contains( a ) )
      list << a;
  }
  // The symbols are asked again so that a field assigned to one since the last
  // updateSymbolAttributes() is also requested.
  for ( const SkrSymbol *s : mSymbols )
    addSymbolFields( s, list );
  return list;
}

QString SkrGraduatedSymbolRenderer::name() const
{
  return QStringLiteral( "Graduated Symbol" );
}

const QList<SkrSymbol *> SkrGraduatedSymbolRenderer::symbols() const
{
  // The list is a copy but the symbols are not; they are deleted by removeSymbols(), which
  // readXML() and assignment also call.
  return mSymbols;
}

SkrRenderer *SkrGraduatedSymbolRenderer::clone() const
{
  return new SkrGraduatedSymbolRenderer( *this );
}
