/*
 * Reads list values from three text forms (a counted list in parentheses, a JSON array, a
 * PostgreSQL array) or from variant lists, and writes them as the text of a PostgreSQL or JSON
 * column. toColumn() runs the whole path: items() gets the raw items, through textItems() and the
 * parser of the form when the value is a text, converts each one to the type of the kind, and
 * postgresArray() or jsonArray() writes the result. One bad item refuses the whole list. The two
 * writers expect items that items() has already converted and checked. Apart from constant lookup
 * tables the functions share no state.
 */
#include "skrlistvalue.h"

#include "skrvalueconversion.h"

#include <QHash>
#include <QObject>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
  //! The list types by their names (compared without case): OGR's, PostgreSQL's arrays, GDAL's SQLite columns.
  SkrListValue::Kind kindOfName( const QString &name )
  {
    // The keys must be in lower case, since the name is lowered before the lookup. A name not in
    // the table gives NoList.
    static const QHash<QString, SkrListValue::Kind> sKinds
    {
      { QStringLiteral( "stringlist" ), SkrListValue::Texts },
      { QStringLiteral( "integerlist" ), SkrListValue::Integers },
      { QStringLiteral( "integer64list" ), SkrListValue::Integers64 },
      { QStringLiteral( "reallist" ), SkrListValue::Reals },
      { QStringLiteral( "jsonstringlist" ), SkrListValue::Texts },
      { QStringLiteral( "jsonintegerlist" ), SkrListValue::Integers },
      { QStringLiteral( "jsoninteger64list" ), SkrListValue::Integers64 },
      { QStringLiteral( "jsonreallist" ), SkrListValue::Reals },
    };
    return sKinds.value( name.toLower(), SkrListValue::NoList );
  }

  //! The kind of the items of a PostgreSQL array of the element type \a element ("character varying(20)"), as the server names it.
  SkrListValue::Kind kindOfElement( QString element )
  {
    element = element.trimmed().toLower();
    // The length or precision does not matter for the kind: "character varying(20)" is looked up
    // as "character varying". "numeric(10,2)" becomes "numeric", which is not in the table, and so
    // gives NoList.
    const int size = element.indexOf( QLatin1Char( '(' ) );
    if ( size >= 0 )
      element = element.left( size ).trimmed();
    static const QHash<QString, SkrListValue::Kind> sKinds
    {
      { QStringLiteral( "text" ), SkrListValue::Texts },
      { QStringLiteral( "character varying" ), SkrListValue::Texts },
      { QStringLiteral( "varchar" ), SkrListValue::Texts },
      { QStringLiteral( "integer" ), SkrListValue::Integers },
      { QStringLiteral( "int4" ), SkrListValue::Integers },
      { QStringLiteral( "smallint" ), SkrListValue::Integers },
      { QStringLiteral( "int2" ), SkrListValue::Integers },
      { QStringLiteral( "bigint" ), SkrListValue::Integers64 },
      { QStringLiteral( "int8" ), SkrListValue::Integers64 },
      { QStringLiteral( "double precision" ), SkrListValue::Reals },
      { QStringLiteral( "float8" ), SkrListValue::Reals },
      { QStringLiteral( "real" ), SkrListValue::Reals },
      { QStringLiteral( "float4" ), SkrListValue::Reals },
    };
    return sKinds.value( element, SkrListValue::NoList );
  }

  //! A JSON array of texts and numbers, "[ "a", 1 ]", into its items (numbers as written); false for any other JSON.
  bool jsonItems( const QString &text, QStringList &items )
  {
    // at walks over the text between the brackets and end is the index of the last character, so
    // the loops stop before the closing bracket. The text must not be empty, as its first and last
    // characters are read unchecked; textItems() sees to that.
    int at = 1;
    const int end = text.size() - 1;
    if ( text.at( 0 ) != QLatin1Char( '[' ) || text.at( end ) != QLatin1Char( ']' ) )
      return false;
    auto skipSpace = [&]
    {
      while ( at < end && ( text.at( at ) == QLatin1Char( ' ' ) || text.at( at ) == QLatin1Char( '\t' ) || text.at( at ) == QLatin1Char( '\n' )
                            || text.at( at ) == QLatin1Char( '\r' ) ) )
        ++at;
    };
    skipSpace();
    // "[]" and "[ ]" are valid empty lists. This has to be settled before the loop, which demands
    // an item on each round.
    if ( at == end )
      return true;
    while ( true )
    {
      skipSpace();
      // Reached after a comma with nothing behind it: "[1, ]" is refused.
      if ( at >= end )
        return false;
      if ( text.at( at ) == QLatin1Char( '"' ) )
      {
        QString item;
        ++at;
        while ( at < end && text.at( at ) != QLatin1Char( '"' ) )
        {
          QChar c = text.at( at++ );
          // JSON allows control characters in a string only in escaped form, so a raw line break
          // or tab refuses the text.
          if ( c.unicode() < 0x20 )
            return false;
          if ( c == QLatin1Char( '\\' ) )
          {
            if ( at >= end )
              return false;
            const QChar e = text.at( at++ );
            switch ( e.unicode() )
            {
              case '"':
              case '\\':
              case '/':
                c = e;
                break;
              case 'b':
                c = QLatin1Char( '\b' );
                break;
              case 'f':
                c = QLatin1Char( '\f' );
                break;
              case 'n':
                c = QLatin1Char( '\n' );
                break;
              case 'r':
                c = QLatin1Char( '\r' );
                break;
              case 't':
                c = QLatin1Char( '\t' );
                break;
              case 'u':
              {
                bool ok = false;
                // Four hex digits make one UTF-16 unit. A character beyond the basic plane comes
                // as two such escapes, whose units are appended one after the other and form the
                // pair QString expects. mid() may reach into the closing bracket or come back
                // short, hence the check against end as well.
                const ushort code = text.mid( at, 4 ).toUShort( &ok, 16 );
                if ( !ok || at + 4 > end )
                  return false;
                at += 4;
                c = QChar( code );
                break;
              }
              default:
                return false;
            }
          }
          item += c;
        }
        if ( at >= end )
          return false;
        ++at; // the closing quote
        items << item;
      }
      else
      {
        // a number, as written
        const int start = at;
        // Anything that is not a quoted text runs up to the next comma or blank and must read as a
        // number. That also refuses true, null, objects and nested arrays: in "[[1],2]" the first
        // piece is "[1]".
        while ( at < end && text.at( at ) != QLatin1Char( ',' ) && text.at( at ) != QLatin1Char( ' ' ) && text.at( at ) != QLatin1Char( '\t' )
                && text.at( at ) != QLatin1Char( '\n' ) && text.at( at ) != QLatin1Char( '\r' ) )
          ++at;
        const QString number = text.mid( start, at - start );
        bool ok = false;
        number.toDouble( &ok );
        if ( !ok )
          return false;
        // The text is kept rather than the double, so that a large integer such as
        // 9007199254740993 does not lose its last digit before it is converted to its own type.
        items << number;
      }
      skipSpace();
      // After an item comes either the closing bracket, which ends the list, or a comma, which
      // demands another item. "[1 2]" fails at the comma check.
      if ( at == end )
        return true;
      if ( text.at( at ) != QLatin1Char( ',' ) )
        return false;
      ++at;
    }
  }

  //! Whether \a c is a blank PostgreSQL's arrays leave out around an item.
  bool arraySpace( QChar c )
  {
    return c == QLatin1Char( ' ' ) || c == QLatin1Char( '\t' ) || c == QLatin1Char( '\n' ) || c == QLatin1Char( '\r' ) || c == QLatin1Char( '\v' )
           || c == QLatin1Char( '\f' );
  }

  //! A one-dimensional PostgreSQL array, "{a,"b c"}", into its items; false for another text or a NULL item.
  bool arrayItems( const QString &text, QStringList &items )
  {
    // The same bounds as in jsonItems(): end is the index of the closing brace, and the text must
    // not be empty.
    int at = 1;
    const int end = text.size() - 1;
    if ( text.at( 0 ) != QLatin1Char( '{' ) || text.at( end ) != QLatin1Char( '}' ) )
      return false;
    while ( at < end && arraySpace( text.at( at ) ) )
      ++at;
    if ( at == end )
      return true;
    while ( true )
    {
      while ( at < end && arraySpace( text.at( at ) ) )
        ++at;
      if ( at >= end )
        return false;
      QString item;
      if ( text.at( at ) == QLatin1Char( '"' ) )
      {
        ++at;
        while ( at < end && text.at( at ) != QLatin1Char( '"' ) )
        {
          // A backslash makes the next character literal, whatever it is, so an escaped quote does
          // not end the item: "a\"b" in quotes reads as a"b.
          if ( text.at( at ) == QLatin1Char( '\\' ) && at + 1 < end )
            ++at;
          item += text.at( at++ );
        }
        if ( at >= end )
          return false;
        ++at;
        while ( at < end && arraySpace( text.at( at ) ) )
          ++at;
      }
      else
      {
        while ( at < end && text.at( at ) != QLatin1Char( ',' ) )
        {
          const QChar c = text.at( at );
          // A brace in an unquoted item means a nested array, which has no place in a flat list,
          // and a quote in the middle of an item is malformed. Both refuse the text.
          if ( c == QLatin1Char( '{' ) || c == QLatin1Char( '}' ) || c == QLatin1Char( '"' ) )
            return false;
          if ( c == QLatin1Char( '\\' ) && at + 1 < end )
            ++at;
          item += text.at( at++ );
        }
        // Blanks inside an unquoted item belong to it, those behind it do not: "{a b , c}" gives
        // "a b" and "c". They go before the test for NULL, so that "{NULL }" is refused too. A
        // quoted "NULL" does not pass here and stays a text.
        while ( !item.isEmpty() && arraySpace( item.back() ) )
          item.chop( 1 );
        // an item of no value
        if ( item.isEmpty() || item.compare( QLatin1String( "NULL" ), Qt::CaseInsensitive ) == 0 )
          return false;
      }
      items << item;
      if ( at == end )
        return true;
      if ( text.at( at ) != QLatin1Char( ',' ) )
        return false;
      ++at;
    }
  }

  //! \a value as the shortest text that reads back as it (scientific notation split into its digits and exponent).
  bool shortestDigits( double value, std::string &digits, int &exponent, bool &negative )
  {
    // Digits are appended to digits, so the caller passes it empty. For 1234.5 the text is
    // "1.2345e+03", which gives the digits "12345" and the exponent 3. An infinity or NaN has no
    // 'e' in its text and returns false.
    char buffer[64];
    const std::to_chars_result r = std::to_chars( buffer, buffer + sizeof buffer, value, std::chars_format::scientific );
    if ( r.ec != std::errc() )
      return false;
    const std::string text( buffer, r.ptr );
    const size_t e = text.find( 'e' );
    if ( e == std::string::npos )
      return false;
    negative = text[0] == '-';
    for ( size_t i = negative ? 1 : 0; i < e; ++i )
    {
      if ( text[i] != '.' )
        digits += text[i];
    }
    exponent = std::atoi( text.c_str() + e + 1 );
    return true;
  }

  //! A finite \a value as PostgreSQL writes a double precision: the shortest digits, fixed from 1e-4 up to 1e15, else with an exponent.
  QString postgresReal( double value )
  {
    std::string digits;
    int exponent = 0;
    bool negative = false;
    if ( !shortestDigits( value, digits, exponent, negative ) )
      return QString::number( value, 'g', 17 );
    std::string out = negative ? "-" : "";
    const int count = int( digits.size() );
    // The exponent is the place of the first digit, and three cases set the point. 0.00012 (digits
    // "12", exponent -4) gets three zeros after "0.". 1500 (digits "15", exponent 3) is filled up
    // with two zeros. 1234.5 (digits "12345", exponent 3) is split after four digits.
    if ( exponent >= -4 && exponent < 15 )
    {
      if ( exponent < 0 )
        out += "0." + std::string( size_t( -exponent - 1 ), '0' ) + digits;
      else if ( count <= exponent + 1 )
        out += digits + std::string( size_t( exponent + 1 - count ), '0' );
      else
        out += digits.substr( 0, size_t( exponent + 1 ) ) + "." + digits.substr( size_t( exponent + 1 ) );
    }
    else
    {
      // One digit stands before the point, and the exponent has a sign and at least two digits:
      // 1e15 becomes "1e+15", 0.00000015 becomes "1.5e-07".
      out += digits.substr( 0, 1 );
      if ( count > 1 )
        out += "." + digits.substr( 1 );
      char power[16];
      std::snprintf( power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs( exponent ) );
      out += power;
    }
    return QString::fromStdString( out );
  }

  //! A finite \a value in the shortest digits that read back as it (a JSON number).
  QString shortestReal( double value )
  {
    // Without a format, to_chars() picks the shorter of fixed and scientific notation, and both
    // are valid JSON numbers. The value must be finite, as JSON has no infinity or NaN; items()
    // refuses those beforehand.
    char buffer[64];
    const std::to_chars_result r = std::to_chars( buffer, buffer + sizeof buffer, value );
    return r.ec == std::errc() ? QString::fromLatin1( buffer, int( r.ptr - buffer ) ) : QString::number( value, 'g', 17 );
  }

  //! Whether PostgreSQL writes the text item \a text of an array in quotes.
  bool quotedInArray( const QString &text )
  {
    // Without quotes, an empty item is malformed and NULL in any case means no value, so both need
    // quotes to stay texts. The characters tested below are those that arrayItems() would take as
    // syntax or drop as blanks.
    if ( text.isEmpty() || text.compare( QLatin1String( "NULL" ), Qt::CaseInsensitive ) == 0 )
      return true;
    for ( const QChar c : text )
    {
      if ( c == QLatin1Char( '"' ) || c == QLatin1Char( '\\' ) || c == QLatin1Char( '{' ) || c == QLatin1Char( '}' ) || c == QLatin1Char( ',' ) || arraySpace( c ) )
        return true;
    }
    return false;
  }

  // Writes a text as a JSON string in quotes. Quotes, backslashes and control characters are
  // escaped, as jsonItems() demands when it reads the text back; everything else, non-ASCII
  // included, goes in unchanged.
  QString jsonText( const QString &text )
  {
    QString out = QStringLiteral( "\"" );
    for ( const QChar c : text )
    {
      switch ( c.unicode() )
      {
        case '"':
          out += QLatin1String( "\\\"" );
          break;
        case '\\':
          out += QLatin1String( "\\\\" );
          break;
        case '\n':
          out += QLatin1String( "\\n" );
          break;
        case '\r':
          out += QLatin1String( "\\r" );
          break;
        case '\t':
          out += QLatin1String( "\\t" );
          break;
        default:
          if ( c.unicode() < 0x20 )
            out += QStringLiteral( "\\u%1" ).arg( c.unicode(), 4, 16, QLatin1Char( '0' ) );
          else
            out += c;
      }
    }
    return out + QLatin1Char( '"' );
  }

  //! The field an item of a list of \a kind goes into by the value rule.
  SkrField itemField( SkrListValue::Kind kind )
  {
    // The field has no name, since only its type steers the conversion. NoList would fall to the
    // text type, but items() turns it away before it asks for a field.
    switch ( kind )
    {
      case SkrListValue::Integers:
        return SkrField( QString(), QVariant::Int );
      case SkrListValue::Integers64:
        return SkrField( QString(), QVariant::LongLong );
      case SkrListValue::Reals:
        return SkrField( QString(), QVariant::Double );
      default:
        return SkrField( QString(), QVariant::String );
    }
  }
}

// A name ending in "[]" is taken as a PostgreSQL array and judged by its element type; any other
// goes to the table of list type names. "varchar(20)[]" gives Texts, while "text[][]" leaves the
// element "text[]" and gives NoList.
SkrListValue::Kind SkrListValue::kindOfTypeName( const QString &typeName )
{
  const QString name = typeName.trimmed();
  if ( name.endsWith( QLatin1String( "[]" ) ) )
  {
    const QString element = name.chopped( 2 );
    // one dimension only
    return element.endsWith( QLatin1Char( ']' ) ) ? NoList : kindOfElement( element );
  }
  return kindOfName( name );
}

// The names read back to the same kind through kindOfTypeName(). NoList gives an empty string,
// which sqliteTypeName() relies on.
QString SkrListValue::ogrTypeName( Kind kind )
{
  switch ( kind )
  {
    case Texts:
      return QStringLiteral( "StringList" );
    case Integers:
      return QStringLiteral( "IntegerList" );
    case Integers64:
      return QStringLiteral( "Integer64List" );
    case Reals:
      return QStringLiteral( "RealList" );
    default:
      return QString();
  }
}

// Several element types share one kind, so this is not the inverse of kindOfTypeName():
// "smallint[]" is read as Integers, which comes back as "int4[]".
QString SkrListValue::postgresTypeName( Kind kind )
{
  switch ( kind )
  {
    case Texts:
      return QStringLiteral( "text[]" );
    case Integers:
      return QStringLiteral( "int4[]" );
    case Integers64:
      return QStringLiteral( "int8[]" );
    case Reals:
      return QStringLiteral( "float8[]" );
    default:
      return QString();
  }
}

// Derived from the OGR name, so Texts gives "JSONSTRINGLIST". The empty name is tested so that
// NoList does not turn into a bare "JSON".
QString SkrListValue::sqliteTypeName( Kind kind )
{
  const QString ogr = ogrTypeName( kind );
  return ogr.isEmpty() ? QString() : QStringLiteral( "JSON" ) + ogr.toUpper();
}

// The first character behind any leading blanks decides which parser runs, and there is no second
// attempt with another. The length check keeps an empty text from the parsers, which read the
// first and last character.
bool SkrListValue::textItems( const QString &text, QStringList &items )
{
  items.clear();
  const QString trimmed = text.trimmed();
  if ( trimmed.size() < 2 )
    return false;
  bool read = false;
  switch ( trimmed.at( 0 ).unicode() )
  {
    case '(':
      read = ogrTextItems( trimmed, items );
      break;
    case '[':
      read = jsonItems( trimmed, items );
      break;
    case '{':
      read = arrayItems( trimmed, items );
      break;
    default:
      break;
  }
  // A parser may have added items before it met the error, so they are dropped and a caller does
  // not see half a list.
  if ( !read )
    items.clear();
  return read;
}

bool SkrListValue::ogrTextItems( const QString &text, QStringList &items )
{
  items.clear();
  if ( !text.startsWith( QLatin1Char( '(' ) ) || !text.endsWith( QLatin1Char( ')' ) ) )
    return false;
  // The first colon ends the count, so later ones belong to the items: "(1:a:b)" holds "a:b". A
  // colon at index 1, as in "(:a)", leaves no count and is refused.
  const int colon = text.indexOf( QLatin1Char( ':' ) );
  bool ok = false;
  const int count = colon > 1 ? text.mid( 1, colon - 1 ).toInt( &ok ) : -1;
  if ( !ok || count < 0 )
    return false;
  const QString body = text.mid( colon + 1, text.length() - colon - 2 );
  // An empty list needs its own case, because split() turns an empty body into one empty item,
  // which would not match the count 0.
  if ( count == 0 )
    return body.isEmpty();
  // This form has no escape for a comma inside an item. The count reveals it: "(2:a,b,c)" splits
  // into three pieces and is refused rather than read wrongly. Blanks around the commas stay part
  // of the items.
  items = body.split( QLatin1Char( ',' ) );
  return items.size() == count;
}

// On failure converted is left as it was and reason comes from items(). On success it holds a
// text, in JSON or PostgreSQL form by column.
bool SkrListValue::toColumn( const QVariant &value, Kind kind, Column column, QVariant &converted, QString &reason )
{
  QVariantList listed;
  if ( !items( value, kind, listed, reason ) )
    return false;
  converted = column == JsonArray ? jsonArray( listed, kind ) : postgresArray( listed, kind );
  return true;
}

// Brings the value to a list of raw items first, then converts them one by one to the type of the
// kind. On false, reason is set and items may still hold those converted before the failing one,
// so the return value must be checked.
bool SkrListValue::items( const QVariant &value, Kind kind, QVariantList &items, QString &reason )
{
  items.clear();
  if ( kind == NoList )
  {
    reason = QObject::tr( "the field holds no lists" );
    return false;
  }
  QVariantList given;
  switch ( value.userType() )
  {
    case QMetaType::QStringList:
      for ( const QString &text : value.toStringList() )
        given << text;
      break;
    case QMetaType::QVariantList:
      given = value.toList();
      break;
    case QMetaType::QString:
    {
      QStringList texts;
      if ( !textItems( value.toString(), texts ) )
      {
        reason = QObject::tr( "'%1' is no list (as (3:a,b,c), [\"a\", \"b\"] or {a,b}), or an item of it holds a comma" ).arg( value.toString() );
        return false;
      }
      for ( const QString &text : qAsConst( texts ) )
        given << text;
      break;
    }
    default:
      reason = QObject::tr( "a value of the kind %1 is no list" ).arg( QString::fromLatin1( value.typeName() ) );
      return false;
  }
  const SkrField field = itemField( kind );
  for ( const QVariant &item : qAsConst( given ) )
  {
    QVariant converted;
    QString why;
    // Tested before the conversion, so that a missing value is refused by name and does not depend
    // on how convert() treats it.
    if ( item.isNull() || !item.isValid() )
    {
      reason = QObject::tr( "an item of the list has no value" );
      return false;
    }
    if ( !SkrValueConversion::convert( item, field, converted, why ) )
    {
      reason = QObject::tr( "the item %1 of the list: %2" ).arg( item.toString(), why );
      return false;
    }
    // Both writers rely on finite numbers: JSON cannot express others, and shortestDigits() finds
    // no exponent in them.
    if ( kind == Reals && !std::isfinite( converted.toDouble() ) )
    {
      reason = QObject::tr( "the item %1 of the list is no finite number" ).arg( item.toString() );
      return false;
    }
    items << converted;
  }
  return true;
}

// The items must already have the type of the kind, as items() leaves them. The integer kinds
// share the toLongLong() branch, which holds 32-bit values as well. An empty list gives "{}".
QString SkrListValue::postgresArray( const QVariantList &items, Kind kind )
{
  QString out = QStringLiteral( "{" );
  for ( int i = 0; i < items.size(); ++i )
  {
    if ( i > 0 )
      out += QLatin1Char( ',' );
    const QVariant &item = items.at( i );
    if ( kind == Reals )
      out += postgresReal( item.toDouble() );
    else if ( kind != Texts )
      out += QString::number( item.toLongLong() );
    else
    {
      const QString text = item.toString();
      if ( !quotedInArray( text ) )
      {
        out += text;
        continue;
      }
      QString escaped = text;
      // Backslashes must be doubled first. In the other order the backslash put before a quote
      // would itself be doubled, and the quote would then end the item early.
      escaped.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '"' ), QLatin1String( "\\\"" ) );
      out += QLatin1Char( '"' ) + escaped + QLatin1Char( '"' );
    }
  }
  return out + QLatin1Char( '}' );
}

// Blanks stand inside the brackets and after each comma, as in "[ 1, 2 ]". The empty list is
// written apart, since the joined form would leave two blanks between the brackets.
QString SkrListValue::jsonArray( const QVariantList &items, Kind kind )
{
  if ( items.isEmpty() )
    return QStringLiteral( "[ ]" );
  QStringList texts;
  for ( const QVariant &item : items )
  {
    if ( kind == Reals )
      texts << shortestReal( item.toDouble() );
    else if ( kind != Texts )
      texts << QString::number( item.toLongLong() );
    else
      texts << jsonText( item.toString() );
  }
  return QStringLiteral( "[ " ) + texts.join( QStringLiteral( ", " ) ) + QStringLiteral( " ]" );
}
