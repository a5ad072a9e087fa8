/*
 * Draws features by looking up the text of one attribute in a map from value to symbol, with the
 * empty key as fallback. The map owns its symbols, and one symbol may stand under several keys, so
 * replacing or clearing entries has to delete each distinct pointer just once. Rendering asks
 * symbolForFeature() and then either makes a marker image or sets up the painter. The fields that
 * the symbols read are noted on insertion and go out with the classification field as the
 * attributes to fetch.
 */
#include "skruniquevaluerenderer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QImage>

#include "skrsymbol.h"
#include "skrvectorlayer.h"

namespace
{
  //! Reads the classification field child of \a element: by name in \a vl, else by index.
  int uniqueValueFieldFromXml( const QDomElement &element, const SkrVectorLayer &vl )
  {
    // A name that is present decides alone: the stored index is not tried when the layer lacks the
    // name, since it could by now point at another field.
    const QString name = element.firstChildElement( QStringLiteral( "classificationfieldname" ) ).text();
    if ( !name.isEmpty() )
      return vl.fieldNameIndex( name );
    bool ok = false;
    // Without the check of ok, missing or unreadable text would come out as 0, which is a valid
    // field index.
    const int idx = element.firstChildElement( QStringLiteral( "classificationfield" ) ).text().trimmed().toInt( &ok );
    return ok ? idx : -1;
  }
}

SkrUniqueValueRenderer::SkrUniqueValueRenderer( Skerry::GeometryType type )
  : mGeometryType( type )
{
}

// The map starts out empty here, so the assignment finds nothing to delete and only copies.
SkrUniqueValueRenderer::SkrUniqueValueRenderer( const SkrUniqueValueRenderer &other )
  : SkrRenderer( other )
{
  *this = other;
}

SkrUniqueValueRenderer &SkrUniqueValueRenderer::operator=( const SkrUniqueValueRenderer &other )
{
  // Assigning the renderer to itself would otherwise delete the very symbols about to be copied.
  if ( this == &other )
    return *this;
  clearValues();
  mGeometryType = other.mGeometryType;
  mClassificationField = other.mClassificationField;
  // Each key gets a copy of its own, so a symbol shared by two values in the other renderer
  // becomes two symbols here.
  for ( auto it = other.mSymbols.constBegin(); it != other.mSymbols.constEnd(); ++it )
    mSymbols.insert( it.key(), new SkrSymbol( *it.value() ) );
  mSymbolAttributes = other.mSymbolAttributes;
  return *this;
}

SkrUniqueValueRenderer::~SkrUniqueValueRenderer()
{
  clearValues();
}

void SkrUniqueValueRenderer::insertValue( QString name, SkrSymbol *symbol )
{
  if ( !symbol )
    return;
  SkrSymbol *previous = mSymbols.value( name );
  if ( previous == symbol )
    return;
  mSymbols.insert( name, symbol );
  // the same symbol may stand for several values
  bool stillUsed = false;
  // The search runs after the insertion, so it finds the old symbol only under other keys. With
  // one symbol under "a" and "b", replacing "a" keeps it and replacing "b" then deletes it.
  for ( SkrSymbol *s : qAsConst( mSymbols ) )
    stillUsed = stillUsed || s == previous;
  if ( !stillUsed )
    delete previous;
  updateSymbolAttributes();
}

void SkrUniqueValueRenderer::clearValues()
{
  // Collects each pointer once, because deleting a shared symbol per key would free it twice.
  QList<SkrSymbol *> owned;
  for ( SkrSymbol *s : qAsConst( mSymbols ) )
  {
    if ( !owned.contains( s ) )
      owned << s;
  }
  mSymbols.clear();
  qDeleteAll( owned );
  mSymbolAttributes.clear();
}

void SkrUniqueValueRenderer::setClassificationField( int field )
{
  mClassificationField = field;
}

void SkrUniqueValueRenderer::updateSymbolAttributes()
{
  mSymbolAttributes.clear();
  for ( const SkrSymbol *s : qAsConst( mSymbols ) )
    addSymbolFields( s, mSymbolAttributes );
}

SkrSymbol *SkrUniqueValueRenderer::symbolForFeature( const SkrFeature *f )
{
  if ( !f )
    return nullptr;
  // The comparison is by text, so the number 5 finds the key "5".
  const QString value = f->attribute( mClassificationField ).toString();
  auto it = mSymbols.constFind( value );
  if ( it != mSymbols.constEnd() )
    return it.value();
  // the default class
  return mSymbols.value( QString() );
}

bool SkrUniqueValueRenderer::willRenderFeature( SkrFeature *f )
{
  // Without a feature to test, the answer is yes.
  return !f || symbolForFeature( f );
}

void SkrUniqueValueRenderer::renderFeature( SkrRenderContext &renderContext, SkrFeature &f, QImage *img, bool selected, double opacity )
{
  SkrSymbol *symbol = symbolForFeature( &f );
  if ( !symbol )
  {
    // Empties the image so that the caller does not go on with the marker of an earlier feature.
    if ( img )
      *img = QImage();
    return;
  }
  if ( img )
    *img = markerImage( symbol, renderContext, f, selected, opacity );
  else
    setPainterFromSymbol( renderContext, symbol, selected, opacity, mGeometryType != Skerry::Line );
}

int SkrUniqueValueRenderer::readXML( const QDomNode &rnode, SkrVectorLayer &vl )
{
  const QDomElement element = rnode.toElement();
  // A foreign element is refused before anything is changed, so the renderer keeps its classes.
  if ( element.tagName() != QLatin1String( "uniquevalue" ) )
    return 0;
  mGeometryType = vl.geometryType();
  clearValues();
  mClassificationField = uniqueValueFieldFromXml( element, vl );
  for ( QDomElement e = element.firstChildElement( QStringLiteral( "symbol" ) ); !e.isNull(); e = e.nextSiblingElement( QStringLiteral( "symbol" ) ) )
  {
    SkrSymbol *sy = new SkrSymbol( mGeometryType );
    QDomNode node = e;
    if ( !sy->readXML( node, &vl ) )
    {
      delete sy;
      continue;
    }
    // When two elements carry the same lower value, the later one replaces and deletes the
    // earlier.
    insertValue( sy->lowerValue(), sy );
  }
  updateSymbolAttributes();
  return 1;
}

bool SkrUniqueValueRenderer::writeXML( QDomNode &layer_node, QDomDocument &document, const SkrVectorLayer &vl ) const
{
  if ( layer_node.isNull() )
    return false;
  QDomElement element = document.createElement( QStringLiteral( "uniquevalue" ) );
  QDomElement field = document.createElement( QStringLiteral( "classificationfield" ) );
  field.appendChild( document.createTextNode( QString::number( mClassificationField ) ) );
  element.appendChild( field );
  QDomElement fieldName = document.createElement( QStringLiteral( "classificationfieldname" ) );
  fieldName.appendChild( document.createTextNode( vl.pendingFields().value( mClassificationField ).name() ) );
  element.appendChild( fieldName );
  layer_node.appendChild( element );
  bool ok = true;
  for ( auto it = mSymbols.constBegin(); it != mSymbols.constEnd(); ++it )
  {
    // the key is the value, whatever the symbol's lower value says
    if ( it.value()->lowerValue() == it.key() )
    {
      // The write stands before "&& ok" so that one failure does not keep the remaining symbols
      // from being written.
      ok = it.value()->writeXML( element, document, &vl ) && ok;
      continue;
    }
    // A shared symbol has one lower value but several keys; the copy carries the right key into
    // the XML and leaves the symbol itself unchanged.
    SkrSymbol copy( *it.value() );
    copy.setLowerValue( it.key() );
    ok = copy.writeXML( element, document, &vl ) && ok;
  }
  return ok;
}

SkrAttributeList SkrUniqueValueRenderer::classificationAttributes() const
{
  SkrAttributeList list;
  if ( mClassificationField >= 0 )
    list << mClassificationField;
  for ( int a : mSymbolAttributes )
  {
    if ( !list.contains( a ) )
      list << a;
  }
  // symbolMap() hands out the live map, so the symbols may have changed since the fields were last
  // noted.
  for ( const SkrSymbol *s : qAsConst( mSymbols ) )
    addSymbolFields( s, list );
  return list;
}

QString SkrUniqueValueRenderer::name() const
{
  return QStringLiteral( "Unique Value" );
}

const QList<SkrSymbol *> SkrUniqueValueRenderer::symbols() const
{
  // The pointers stay owned by the renderer, and a symbol shared by several values is listed once
  // for each.
  return mSymbols.values();
}

SkrRenderer *SkrUniqueValueRenderer::clone() const
{
  return new SkrUniqueValueRenderer( *this );
}
