#include "skrprojectproperty.h"

#include <QDomNodeList>

namespace
{
  const QString TYPE_ATTRIBUTE = QStringLiteral( "type" );
  const QString ENCODING_ATTRIBUTE = QStringLiteral( "encoding" );
  const QString BASE64 = QStringLiteral( "base64" );
  const QString NAME_ATTRIBUTE = QStringLiteral( "name" );
  const QString NAME64_ATTRIBUTE = QStringLiteral( "name64" );
  const QString ENCODED_NAME_TAG = QStringLiteral( "_" );
  const QString LIST_ITEM_TAG = QStringLiteral( "value" );

  //! Deeper trees than this are not read (a guard against hostile files).
  const int MAX_DEPTH = 200;

  bool isNameStartChar( QChar c )
  {
    return c == '_' || c.isLetter();
  }

  bool isNameChar( QChar c )
  {
    return isNameStartChar( c ) || c.isDigit() || c == '-' || c == '.';
  }

  //! Whether \a name can be written as an element name as it is.
  bool isXmlName( const QString &name )
  {
    if ( name.isEmpty() || !isNameStartChar( name.at( 0 ) ) )
      return false;
    if ( name.startsWith( QLatin1String( "xml" ), Qt::CaseInsensitive ) )
      return false;
    for ( const QChar c : name )
    {
      if ( !isNameChar( c ) )
        return false;
    }
    return true;
  }

  //! Whether XML text can carry \a text exactly.
  bool isXmlSafeText( const QString &text )
  {
    if ( !text.isEmpty() && text.trimmed().isEmpty() )
      return false; // white space alone is dropped by the reader
    for ( int i = 0; i < text.size(); ++i )
    {
      const ushort c = text.at( i ).unicode();
      if ( c < 0x20 && c != '\t' && c != '\n' )
        return false; // control characters and carriage returns
      if ( c == 0xFFFE || c == 0xFFFF )
        return false;
      if ( QChar::isHighSurrogate( c ) )
      {
        if ( i + 1 >= text.size() || !QChar::isLowSurrogate( text.at( i + 1 ).unicode() ) )
          return false;
        ++i;
      }
      else if ( QChar::isLowSurrogate( c ) )
      {
        return false;
      }
    }
    return true;
  }

  /**
   * Whether \a text holds half of a surrogate pair without the other: no encoding writes
   * it (UTF-8 would turn it into a question mark), so no file can keep it.
   */
  bool hasLoneSurrogate( const QString &text )
  {
    for ( int i = 0; i < text.size(); ++i )
    {
      const ushort c = text.at( i ).unicode();
      if ( QChar::isHighSurrogate( c ) && i + 1 < text.size() && QChar::isLowSurrogate( text.at( i + 1 ).unicode() ) )
        ++i;
      else if ( QChar::isSurrogate( c ) )
        return true;
    }
    return false;
  }

  /**
   * Puts \a text into \a element, base64 encoded when XML cannot carry it. A text with a
   * lone surrogate goes in as it is: the document's writer refuses it with a message
   * naming it, as every text no file can hold.
   */
  void setElementText( QDomElement &element, QDomDocument &document, const QString &text )
  {
    if ( isXmlSafeText( text ) || hasLoneSurrogate( text ) )
    {
      if ( !text.isEmpty() )
        element.appendChild( document.createTextNode( text ) );
    }
    else
    {
      element.setAttribute( ENCODING_ATTRIBUTE, BASE64 );
      element.appendChild( document.createTextNode( QString::fromLatin1( text.toUtf8().toBase64() ) ) );
    }
  }

  //! Decodes base64 UTF-8 text (keeping NUL characters).
  QString fromBase64( const QString &text )
  {
    const QByteArray raw = QByteArray::fromBase64( text.trimmed().toLatin1() );
    return QString::fromUtf8( raw.constData(), raw.size() );
  }

  //! The text directly inside \a element (its text and CDATA children), decoded.
  QString elementText( const QDomElement &element )
  {
    QString text;
    for ( QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling() )
    {
      if ( n.isText() || n.isCDATASection() )
        text += n.toCharacterData().data();
    }
    if ( element.attribute( ENCODING_ATTRIBUTE ) == BASE64 )
      return fromBase64( text );
    return text;
  }

  //! The entry name an element stands for.
  QString elementName( const QDomElement &element )
  {
    if ( element.tagName() == ENCODED_NAME_TAG )
    {
      if ( element.hasAttribute( NAME64_ATTRIBUTE ) )
        return fromBase64( element.attribute( NAME64_ATTRIBUTE ) );
      if ( element.hasAttribute( NAME_ATTRIBUTE ) )
        return element.attribute( NAME_ATTRIBUTE );
    }
    return element.tagName();
  }

  bool isListItem( const QDomElement &element )
  {
    return element.tagName() == LIST_ITEM_TAG && !element.hasAttribute( TYPE_ATTRIBUTE );
  }
}

SkrProjectProperty::SkrProjectProperty( const QString &name )
  : mName( name )
{
}

SkrProjectProperty::SkrProjectProperty( const SkrProjectProperty &other )
{
  copyFrom( other );
}

SkrProjectProperty &SkrProjectProperty::operator=( const SkrProjectProperty &other )
{
  if ( this != &other )
  {
    clear();
    copyFrom( other );
  }
  return *this;
}

SkrProjectProperty::~SkrProjectProperty()
{
  clear();
}

void SkrProjectProperty::copyFrom( const SkrProjectProperty &other )
{
  mName = other.mName;
  mValue = other.mValue;
  for ( auto it = other.mChildren.constBegin(); it != other.mChildren.constEnd(); ++it )
    mChildren.insert( it.key(), new SkrProjectProperty( *it.value() ) );
}

void SkrProjectProperty::clear()
{
  mValue = QVariant();
  qDeleteAll( mChildren );
  mChildren.clear();
}

void SkrProjectProperty::setValue( const QVariant &value )
{
  switch ( value.type() )
  {
    case QVariant::Invalid:
      mValue = QVariant();
      break;
    case QVariant::Int:
    case QVariant::Double:
    case QVariant::Bool:
    case QVariant::String:
    case QVariant::StringList:
      mValue = value;
      break;
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    {
      bool ok = false;
      const int i = value.toString().toInt( &ok );
      mValue = ok ? QVariant( i ) : QVariant( value.toDouble() );
      break;
    }
    case QVariant::List:
      mValue = value.toStringList();
      break;
    default:
      if ( static_cast<int>( value.type() ) == QMetaType::Float )
        mValue = value.toDouble();
      else
        mValue = value.toString();
      break;
  }
}

SkrProjectProperty *SkrProjectProperty::child( const QString &name ) const
{
  return mChildren.value( name, nullptr );
}

SkrProjectProperty *SkrProjectProperty::addChild( const QString &name )
{
  SkrProjectProperty *&slot = mChildren[name];
  if ( !slot )
    slot = new SkrProjectProperty( name );
  return slot;
}

bool SkrProjectProperty::removeChild( const QString &name )
{
  SkrProjectProperty *node = mChildren.take( name );
  delete node;
  return node;
}

QStringList SkrProjectProperty::entryList() const
{
  QStringList names;
  for ( auto it = mChildren.constBegin(); it != mChildren.constEnd(); ++it )
  {
    if ( it.value()->hasValue() )
      names << it.key();
  }
  return names;
}

QStringList SkrProjectProperty::subkeyList() const
{
  QStringList names;
  for ( auto it = mChildren.constBegin(); it != mChildren.constEnd(); ++it )
  {
    if ( !it.value()->mChildren.isEmpty() )
      names << it.key();
  }
  return names;
}

SkrProjectProperty *SkrProjectProperty::find( const QStringList &path ) const
{
  const SkrProjectProperty *node = this;
  for ( const QString &part : path )
  {
    node = node->child( part );
    if ( !node )
      return nullptr;
  }
  return const_cast<SkrProjectProperty *>( node );
}

SkrProjectProperty *SkrProjectProperty::findOrCreate( const QStringList &path )
{
  SkrProjectProperty *node = this;
  for ( const QString &part : path )
    node = node->addChild( part );
  return node;
}

bool SkrProjectProperty::removeValue( const QStringList &path )
{
  if ( path.isEmpty() )
  {
    const bool had = hasValue();
    clearValue();
    return had;
  }
  SkrProjectProperty *next = child( path.first() );
  if ( !next )
    return false;
  const bool removed = next->removeValue( path.mid( 1 ) );
  if ( removed && next->isEmpty() )
    removeChild( path.first() );
  return removed;
}

QStringList SkrProjectProperty::keyPath( const QString &scope, const QString &key )
{
  const QString trimmedScope = scope.trimmed();
  if ( trimmedScope.isEmpty() || trimmedScope.contains( '/' ) )
    return QStringList();
  QStringList path { trimmedScope };
  path << key.split( '/', Qt::SkipEmptyParts );
  if ( path.size() > maxPathLength() )
    return QStringList();
  return path;
}

int SkrProjectProperty::maxPathLength()
{
  // as deep as readXml() reads entries back, well within the file's nesting
  static_assert( MAX_DEPTH + 3 <= 256, "entries nest within the project file's bound" );
  return MAX_DEPTH;
}

QString SkrProjectProperty::typeName( const QVariant &value )
{
  switch ( value.type() )
  {
    case QVariant::Int:
      return QStringLiteral( "int" );
    case QVariant::Double:
      return QStringLiteral( "double" );
    case QVariant::Bool:
      return QStringLiteral( "bool" );
    case QVariant::StringList:
      return QStringLiteral( "QStringList" );
    case QVariant::Invalid:
      return QString();
    default:
      return QStringLiteral( "QString" );
  }
}

void SkrProjectProperty::writeXml( QDomElement &element, QDomDocument &document ) const
{
  const bool isList = mValue.type() == QVariant::StringList;
  if ( hasValue() )
  {
    element.setAttribute( TYPE_ATTRIBUTE, typeName( mValue ) );
    switch ( mValue.type() )
    {
      case QVariant::Int:
        element.appendChild( document.createTextNode( QString::number( mValue.toInt() ) ) );
        break;
      case QVariant::Double:
        // 17 significant digits read back as the same double
        element.appendChild( document.createTextNode( QString::number( mValue.toDouble(), 'g', 17 ) ) );
        break;
      case QVariant::Bool:
        element.appendChild( document.createTextNode( mValue.toBool() ? QStringLiteral( "true" ) : QStringLiteral( "false" ) ) );
        break;
      case QVariant::StringList:
      {
        const QStringList items = mValue.toStringList();
        for ( const QString &item : items )
        {
          QDomElement itemElement = document.createElement( LIST_ITEM_TAG );
          setElementText( itemElement, document, item );
          element.appendChild( itemElement );
        }
        break;
      }
      default:
        setElementText( element, document, mValue.toString() );
        break;
    }
  }

  for ( auto it = mChildren.constBegin(); it != mChildren.constEnd(); ++it )
  {
    const QString &name = it.key();
    QDomElement childElement;
    // In a list, an element "value" is an item: a key of that name is written encoded.
    if ( isXmlName( name ) && !( isList && name == LIST_ITEM_TAG ) && name != ENCODED_NAME_TAG )
    {
      childElement = document.createElement( name );
    }
    else
    {
      childElement = document.createElement( ENCODED_NAME_TAG );
      // attribute values lose tabs and line breaks to white-space normalisation
      bool plain = isXmlSafeText( name );
      for ( const QChar c : name )
        plain = plain && c.unicode() >= 0x20;
      // a lone surrogate cannot be encoded either: the writer refuses it with a message
      if ( plain || hasLoneSurrogate( name ) )
        childElement.setAttribute( NAME_ATTRIBUTE, name );
      else
        childElement.setAttribute( NAME64_ATTRIBUTE, QString::fromLatin1( name.toUtf8().toBase64() ) );
    }
    it.value()->writeXml( childElement, document );
    element.appendChild( childElement );
  }
}

void SkrProjectProperty::readXml( const QDomElement &element, QStringList *warnings )
{
  clear();
  readXml( element, warnings, 0 );
}

void SkrProjectProperty::readXml( const QDomElement &element, QStringList *warnings, int depth )
{
  const auto warn = [warnings]( const QString &text )
  {
    if ( warnings )
      *warnings << text;
  };

  bool isList = false;
  if ( element.hasAttribute( TYPE_ATTRIBUTE ) )
  {
    const QString type = element.attribute( TYPE_ATTRIBUTE );
    const QString text = elementText( element );
    bool ok = true;
    if ( type == QLatin1String( "int" ) )
    {
      const int value = text.trimmed().toInt( &ok );
      if ( ok )
        mValue = value;
    }
    else if ( type == QLatin1String( "double" ) )
    {
      const double value = text.trimmed().toDouble( &ok );
      if ( ok )
        mValue = value;
    }
    else if ( type == QLatin1String( "bool" ) )
    {
      const QString t = text.trimmed().toLower();
      if ( t == QLatin1String( "true" ) || t == QLatin1String( "1" ) )
        mValue = true;
      else if ( t == QLatin1String( "false" ) || t == QLatin1String( "0" ) )
        mValue = false;
      else
        ok = false;
    }
    else if ( type == QLatin1String( "QStringList" ) )
    {
      isList = true;
      QStringList items;
      for ( QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement() )
      {
        if ( isListItem( item ) )
          items << elementText( item );
      }
      mValue = items;
    }
    else
    {
      // "QString" and types this version does not know: kept as text
      if ( type != QLatin1String( "QString" ) )
        warn( QStringLiteral( "Unknown entry type \"%1\" of %2 read as text" ).arg( type, mName ) );
      mValue = text;
    }
    if ( !ok )
      warn( QStringLiteral( "The %1 entry %2 has the unreadable value \"%3\"" ).arg( type, mName, text ) );
  }

  if ( depth >= MAX_DEPTH )
  {
    if ( !element.firstChildElement().isNull() )
      warn( QStringLiteral( "Entries nested deeper than %1 levels below %2 were skipped" ).arg( MAX_DEPTH ).arg( mName ) );
    return;
  }

  for ( QDomElement childElement = element.firstChildElement(); !childElement.isNull(); childElement = childElement.nextSiblingElement() )
  {
    if ( isList && isListItem( childElement ) )
      continue;
    const QString name = elementName( childElement );
    if ( name.isEmpty() )
      continue;
    SkrProjectProperty *node = addChild( name );
    node->readXml( childElement, warnings, depth + 1 );
    if ( node->isEmpty() )
      removeChild( name );
  }
}

namespace
{
  //! \a text with control characters shown as \xNN.
  QString printable( const QString &text )
  {
    QString result;
    result.reserve( text.size() );
    for ( const QChar c : text )
    {
      if ( c.unicode() < 0x20 || c.unicode() == 0x7f )
        result += QStringLiteral( "\\x%1" ).arg( c.unicode(), 2, 16, QLatin1Char( '0' ) );
      else
        result += c;
    }
    return result;
  }
}

QString SkrProjectProperty::dump( int indent ) const
{
  QString text = QString( indent * 2, ' ' ) + printable( mName );
  if ( hasValue() )
  {
    QString shown;
    if ( mValue.type() == QVariant::StringList )
    {
      QStringList items = mValue.toStringList();
      for ( QString &item : items )
        item = '"' + printable( item ) + '"';
      shown = '[' + items.join( QLatin1String( ", " ) ) + ']';
    }
    else if ( mValue.type() == QVariant::Double )
    {
      shown = QString::number( mValue.toDouble(), 'g', 17 );
    }
    else
    {
      shown = printable( mValue.toString() );
    }
    text += QStringLiteral( " (%1) = %2" ).arg( typeName( mValue ), shown );
  }
  text += '\n';
  for ( auto it = mChildren.constBegin(); it != mChildren.constEnd(); ++it )
    text += it.value()->dump( indent + 1 );
  return text;
}
