/*
 * Parses a GeoJSON FeatureCollection in one forward pass, without building a tree: the cursor mAt
 * moves through a window on the file towards mEnd. start() reads the members before the features
 * and stops inside their array; next() then reads one feature a call, and at last what follows
 * them. Property values land in mValues, by the index of their field, and coordinates are written
 * straight into WKB. Where the input has another form the helpers return false, which their
 * callers turn into the Unsupported state through fail(). mWhole widens what is accepted: unknown
 * members are passed over and nested values kept as canonical JSON.
 */
#include "skrgeojsonreader.h"
#include "skrstraightwkb.h"

#include <QSysInfo>

#include <charconv>
#include <cstring>


namespace
{
  using namespace SkrStraightWkb;

  //! How deep values nest before the reader gives up (GDAL's own parser has a bound of its own).
  constexpr int MAX_DEPTH = 64;

  // The comparison is exact, case included: "point" gives NoGeometry, which geometry() takes as a
  // refusal.
  GeometryType geometryType( std::string_view name )
  {
    static const std::pair<std::string_view, GeometryType> sTypes[] = {
      { "Point", Point },
      { "LineString", LineString },
      { "Polygon", Polygon },
      { "MultiPoint", MultiPoint },
      { "MultiLineString", MultiLineString },
      { "MultiPolygon", MultiPolygon },
      { "GeometryCollection", GeometryCollection },
    };
    for ( const auto &type : sTypes )
    {
      if ( type.first == name )
        return type.second;
    }
    return NoGeometry;
  }

  // Puts the leading bits in the first byte and six bits in each byte after it: 0xe9 becomes 0xc3
  // 0xa9, and 0x20ac becomes 0xe2 0x82 0xac. It does not check its input; string() has already
  // refused lone surrogates and joined the pairs, so a code is at most 0x10ffff.
  void appendUtf8( std::string &to, quint32 code )
  {
    if ( code < 0x80 )
      to += static_cast<char>( code );
    else if ( code < 0x800 )
    {
      to += static_cast<char>( 0xc0 | ( code >> 6 ) );
      to += static_cast<char>( 0x80 | ( code & 0x3f ) );
    }
    else if ( code < 0x10000 )
    {
      to += static_cast<char>( 0xe0 | ( code >> 12 ) );
      to += static_cast<char>( 0x80 | ( ( code >> 6 ) & 0x3f ) );
      to += static_cast<char>( 0x80 | ( code & 0x3f ) );
    }
    else
    {
      to += static_cast<char>( 0xf0 | ( code >> 18 ) );
      to += static_cast<char>( 0x80 | ( ( code >> 12 ) & 0x3f ) );
      to += static_cast<char>( 0x80 | ( ( code >> 6 ) & 0x3f ) );
      to += static_cast<char>( 0x80 | ( code & 0x3f ) );
    }
  }
}

SkrGeoJsonReader::SkrGeoJsonReader( const QString &path, const QStringList &fields )
  : mPath( path )
{
  mFields.reserve( static_cast<size_t>( fields.size() ) );
  // Names are held as UTF-8, so that properties() can compare them byte by byte with the keys of
  // the file.
  for ( const QString &field : fields )
    mFields.push_back( field.toStdString() );
  // mValues and mTexts run parallel to mFields: one index serves all three. A value may view its
  // entry of mTexts, so these must not be resized while values are in use.
  mValues.resize( mFields.size() );
  mTexts.resize( mFields.size() );
}

SkrGeoJsonReader::~SkrGeoJsonReader() = default;

// Returns false so that a caller can write "return fail()". The state is final: next() reads
// nothing unless the state is Features.
bool SkrGeoJsonReader::fail()
{
  mState = State::Unsupported;
  return false;
}

// Works once per reader: a second call makes it unsupported, even after a complete reading. On
// success mAt stands just past the '[' of the features, where next() takes over.
bool SkrGeoJsonReader::start()
{
  if ( mState != State::Closed )
    return fail();
  // coordinates are copied into little-endian WKB as they are in memory
  if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian )
    return fail();
  if ( !mFile.open( mPath ) )
    return fail();
  mAt = mFile.begin();
  mEnd = mFile.end();

  // the collection's members up to its features: its type first, its reference system before them
  skipSpace();
  if ( !take( '{' ) )
    return fail();
  // These flags let each known member be read once. A second "type" is refused in both modes; a
  // second "name", "bbox" or "crs" is refused too, unless mWhole, where it falls through to the
  // branch for other members.
  bool type = false;
  bool name = false;
  bool bbox = false;
  bool reference = false;
  std::string_view key;
  while ( true )
  {
    if ( !member( key ) )
      return fail();
    if ( key == "type" && !type )
    {
      if ( !literal( "FeatureCollection" ) )
        return fail();
      type = true;
    }
    else if ( key == "name" && !name )
    {
      name = true;
      if ( !skipValue( 0 ) )
        return fail();
    }
    else if ( key == "bbox" && !bbox )
    {
      bbox = true;
      if ( !skipValue( 0 ) )
        return fail();
    }
    else if ( key == "crs" && !reference )
    {
      reference = true;
      // crs() may stop in the middle of the value, so its start is kept for skipValue() to begin
      // again from there.
      const char *begin = mAt;
      if ( !crs() )
      {
        // read whole, a reference system of another form is passed over
        mAt = begin;
        if ( !mWhole || !skipValue( 0 ) )
          return fail();
      }
    }
    else if ( key == "features" && ( type || mWhole ) )
    {
      // Without mWhole the type has to be known by now. With it, a "type" written after the
      // features is passed over by afterFeatures() as any other member.
      if ( !take( '[' ) )
        return fail();
      mState = State::Features;
      return true;
    }
    else if ( mWhole && key != "type" && key != "features" )
    {
      // members of its own: GDAL keeps them aside
      if ( !skipValue( 0 ) )
        return fail();
    }
    else
      return fail();
    skipSpace();
    // Only a further member may follow: a collection that closes before any "features" is
    // unsupported, in both modes.
    if ( !take( ',' ) )
      return fail();
  }
}

// False means either the end or a refusal; mState tells them apart, Done or Unsupported.
bool SkrGeoJsonReader::next()
{
  if ( mState != State::Features )
    return false;
  // The window is moved here, between two features, and not while one is parsed, because string()
  // and number() hand out views into it. The views of the previous feature must be done with
  // before this call.
  mFile.moveOn( mAt, mEnd );
  skipSpace();
  // feature() leaves the place before the next feature or the end of them
  if ( take( ']' ) )
    return afterFeatures();
  return feature();
}

// Returns false on every path, since there is no feature to give: next() passes that on. Done is
// set only when the closing brace has been read and nothing but space follows it up to mEnd.
bool SkrGeoJsonReader::afterFeatures()
{
  // what GDAL writes after the features: the collection's extent at most
  bool bbox = false;
  std::string_view key;
  while ( true )
  {
    skipSpace();
    if ( take( '}' ) )
      break;
    if ( !take( ',' ) )
      return fail();
    skipSpace();
    // Without mWhole a single "bbox" is let through, and any other key or a second "bbox" is
    // refused; with mWhole every key is.
    if ( !string( key, mKeyBuffer ) || ( !mWhole && ( key != "bbox" || bbox ) ) )
      return fail();
    bbox = true;
    skipSpace();
    if ( !take( ':' ) )
      return fail();
    skipSpace();
    if ( !skipValue( 0 ) )
      return fail();
  }
  skipSpace();
  if ( mAt != mEnd )
    return fail();
  mState = State::Done;
  return false;
}

void SkrGeoJsonReader::skipSpace()
{
  while ( mAt < mEnd && ( *mAt == ' ' || *mAt == '\n' || *mAt == '\r' || *mAt == '\t' ) )
    ++mAt;
}

// Leaves mAt on the first character of the value. A key that held escapes is a view of mKeyBuffer,
// which skipValue(), literal() and the next member() may overwrite, so callers must finish with
// the key before they read its value.
bool SkrGeoJsonReader::member( std::string_view &key )
{
  // "key" : with the space about it
  skipSpace();
  if ( !string( key, mKeyBuffer ) )
    return false;
  skipSpace();
  if ( !take( ':' ) )
    return false;
  skipSpace();
  return true;
}

bool SkrGeoJsonReader::literal( std::string_view expected )
{
  std::string_view value;
  return string( value, mKeyBuffer ) && value == expected;
}

// Moves only on a match, so it also serves to probe for an optional character, such as a closing
// bracket, before trying something else.
bool SkrGeoJsonReader::take( char c )
{
  if ( mAt < mEnd && *mAt == c )
  {
    ++mAt;
    return true;
  }
  return false;
}

// Gives the text in one of two ways: without escapes, out views the file and buffer is left alone;
// with one, the text is decoded into buffer and out views that. So out lasts no longer than the
// window or the buffer, and two texts needed at once need two buffers. Raw control characters are
// refused, as JSON requires them escaped.
bool SkrGeoJsonReader::string( std::string_view &out, std::string &buffer )
{
  if ( !take( '"' ) )
    return false;
  const char *start = mAt;
  // the plain run: a text without escapes is a view of the file
  while ( mAt < mEnd && *mAt != '"' && *mAt != '\\' && static_cast<unsigned char>( *mAt ) >= 0x20 )
    ++mAt;
  if ( mAt >= mEnd || static_cast<unsigned char>( *mAt ) < 0x20 )
    return false;
  if ( *mAt == '"' )
  {
    out = std::string_view( start, static_cast<size_t>( mAt - start ) );
    ++mAt;
    return true;
  }
  // A backslash stopped the plain run: what came before it is copied, and the loop below goes on
  // from the backslash itself.
  buffer.assign( start, static_cast<size_t>( mAt - start ) );
  // Reads exactly four hexadecimal digits, shifting by four bits for each: "00e9" gives 0xe9. mAt
  // moves only when all four are valid.
  auto hex = [this]( quint32 &code )
  {
    if ( mEnd - mAt < 4 )
      return false;
    code = 0;
    for ( int i = 0; i < 4; ++i )
    {
      const char c = mAt[i];
      code <<= 4;
      if ( c >= '0' && c <= '9' )
        code |= static_cast<quint32>( c - '0' );
      else if ( c >= 'a' && c <= 'f' )
        code |= static_cast<quint32>( c - 'a' + 10 );
      else if ( c >= 'A' && c <= 'F' )
        code |= static_cast<quint32>( c - 'A' + 10 );
      else
        return false;
    }
    mAt += 4;
    return true;
  };
  while ( mAt < mEnd )
  {
    const char c = *mAt++;
    if ( c == '"' )
    {
      out = buffer;
      return true;
    }
    if ( static_cast<unsigned char>( c ) < 0x20 )
      return false;
    if ( c != '\\' )
    {
      buffer += c;
      continue;
    }
    if ( mAt >= mEnd )
      return false;
    const char escape = *mAt++;
    switch ( escape )
    {
      case '"':
      case '\\':
      case '/':
        buffer += escape;
        break;
      case 'b':
        buffer += '\b';
        break;
      case 'f':
        buffer += '\f';
        break;
      case 'n':
        buffer += '\n';
        break;
      case 'r':
        buffer += '\r';
        break;
      case 't':
        buffer += '\t';
        break;
      case 'u':
      {
        quint32 code = 0;
        if ( !hex( code ) )
          return false;
        // A low surrogate met first has no high one before it, so it stands for no character.
        if ( code >= 0xdc00 && code <= 0xdfff )
          return false;
        if ( code >= 0xd800 && code <= 0xdbff )
        {
          // a pair of surrogates, else not a text this reader reads as GDAL does
          quint32 low = 0;
          if ( mEnd - mAt < 2 || mAt[0] != '\\' || mAt[1] != 'u' )
            return false;
          mAt += 2;
          if ( !hex( low ) || low < 0xdc00 || low > 0xdfff )
            return false;
          code = 0x10000 + ( ( code - 0xd800 ) << 10 ) + ( low - 0xdc00 );
        }
        // a NUL would end the text for GDAL (read as it is where the file is read whole)
        if ( code == 0 && !mWhole )
          return false;
        appendUtf8( buffer, code );
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Finds the extent of the number by the grammar first, then converts exactly that stretch. The
// kind tells which members hold the result: integer and real for Integer, real for Real, and only
// the text as written, a view of the input, for LargeInteger and OutOfRange.
bool SkrGeoJsonReader::number( Value &value )
{
  // JSON's grammar, strictly: GDAL's parser takes more (NaN, Infinity), which is left to it
  const char *start = mAt;
  const char *at = mAt;
  if ( at < mEnd && *at == '-' )
    ++at;
  if ( at >= mEnd || *at < '0' || *at > '9' )
    return false;
  // A leading zero stands alone: of "01" only the "0" is taken, and the caller then refuses the
  // "1", which is neither a comma nor a closing bracket.
  if ( *at == '0' )
    ++at;
  else
  {
    while ( at < mEnd && *at >= '0' && *at <= '9' )
      ++at;
  }
  // The form decides, not the value: "1e3" and "5.0" are reals, though they equal integers.
  bool whole = true;
  if ( at < mEnd && *at == '.' )
  {
    whole = false;
    ++at;
    if ( at >= mEnd || *at < '0' || *at > '9' )
      return false;
    while ( at < mEnd && *at >= '0' && *at <= '9' )
      ++at;
  }
  if ( at < mEnd && ( *at == 'e' || *at == 'E' ) )
  {
    whole = false;
    ++at;
    if ( at < mEnd && ( *at == '+' || *at == '-' ) )
      ++at;
    if ( at >= mEnd || *at < '0' || *at > '9' )
      return false;
    while ( at < mEnd && *at >= '0' && *at <= '9' )
      ++at;
  }
  mAt = at;
  const std::string_view literal( start, static_cast<size_t>( at - start ) );
  if ( whole )
  {
    // beyond 64 bits GDAL reads a real: left to it
    const auto result = std::from_chars( start, at, value.integer );
    // Read whole, an integer too large for value.integer is kept by its digits rather than rounded
    // to a double.
    if ( result.ec == std::errc::result_out_of_range && mWhole )
    {
      value.kind = Value::LargeInteger;
      value.text = literal;
      return true;
    }
    if ( result.ec != std::errc() || result.ptr != at )
      return false;
    value.kind = Value::Integer;
    // position() writes value.real whatever the kind, so an integer coordinate, as the 7 in [7,
    // 50.5], needs it set as well.
    value.real = static_cast<double>( value.integer );
    return true;
  }
  const auto result = std::from_chars( start, at, value.real );
  // Such as 1e999, which no double can hold: the text is all that can be compared.
  if ( result.ec == std::errc::result_out_of_range && mWhole )
  {
    value.kind = Value::OutOfRange;
    value.text = literal;
    return true;
  }
  if ( result.ec != std::errc() || result.ptr != at )
    return false;
  value.kind = Value::Real;
  return true;
}

// Appends the value at mAt to out in one fixed spelling, so that two JSON texts can be compared as
// bytes: no space between tokens, the fewest escapes, the shortest digits that give the same
// double. { "a" : [1.50, 2E1] } becomes {"a":[1.5,20]}. The order of members and any repeated ones
// are kept as they are. On failure out may hold a part of the value.
bool SkrGeoJsonReader::canonical( int depth, std::string &out )
{
  if ( depth > MAX_DEPTH || mAt >= mEnd )
    return false;
  std::string_view text;
  std::string buffer;
  const auto quoted = [&out]( std::string_view value )
  {
    out += '"';
    for ( const char c : value )
    {
      if ( c == '"' || c == '\\' )
      {
        out += '\\';
        out += c;
      }
      else if ( static_cast<unsigned char>( c ) < 0x20 )
      {
        static const char sHex[] = "0123456789abcdef";
        out += "\\u00";
        out += sHex[( c >> 4 ) & 0xf];
        out += sHex[c & 0xf];
      }
      else
        out += c;
    }
    out += '"';
  };
  switch ( *mAt )
  {
    case '"':
      if ( !string( text, buffer ) )
        return false;
      quoted( text );
      return true;
    case '{':
    case '[':
    {
      const char close = *mAt == '{' ? '}' : ']';
      const bool object = close == '}';
      out += *mAt++;
      skipSpace();
      if ( take( close ) )
      {
        out += close;
        return true;
      }
      // After a comma another item has to follow: a trailing comma fails, since a closing bracket
      // is neither a key nor the start of a value.
      while ( true )
      {
        skipSpace();
        if ( object )
        {
          if ( !string( text, buffer ) )
            return false;
          quoted( text );
          skipSpace();
          if ( !take( ':' ) )
            return false;
          out += ':';
          skipSpace();
        }
        if ( !canonical( depth + 1, out ) )
          return false;
        skipSpace();
        if ( take( close ) )
        {
          out += close;
          return true;
        }
        if ( !take( ',' ) )
          return false;
        out += ',';
      }
    }
    case 't':
    case 'f':
    case 'n':
    {
      for ( const char *word : { "true", "false", "null" } )
      {
        const size_t length = std::strlen( word );
        // Only the letters are matched: what follows the word is checked by the caller, which
        // expects a comma, a closing bracket or the end.
        if ( static_cast<size_t>( mEnd - mAt ) >= length && std::memcmp( mAt, word, length ) == 0 )
        {
          mAt += length;
          out += word;
          return true;
        }
      }
      return false;
    }
    default:
    {
      Value value;
      if ( !number( value ) )
        return false;
      // Room enough for both: a 64-bit integer takes at most 20 characters and the shortest form
      // of a double at most 24, so the result of to_chars() needs no check.
      char digits[32];
      switch ( value.kind )
      {
        case Value::Integer:
        {
          const auto result = std::to_chars( digits, digits + sizeof( digits ), value.integer );
          out.append( digits, result.ptr );
          return true;
        }
        case Value::Real:
        {
          const auto result = std::to_chars( digits, digits + sizeof( digits ), value.real );
          out.append( digits, result.ptr );
          return true;
        }
        // LargeInteger and OutOfRange: there is no converted value to print, so the digits stay as
        // written.
        default:
          out.append( value.text.data(), value.text.size() );
          return true;
      }
    }
  }
}

// Borrows the parser without a file: a temporary reader has its cursor set on the text, with
// mWhole so that numbers out of range are kept. The text must not be a view of canonical, which is
// cleared before the reading. False where anything but space follows the value; canonical may then
// hold what was read.
bool SkrGeoJsonReader::canonicalJson( std::string_view text, std::string &canonical )
{
  SkrGeoJsonReader reader{ QString(), QStringList() };
  reader.mWhole = true;
  reader.mAt = text.data();
  reader.mEnd = text.data() + text.size();
  canonical.clear();
  reader.skipSpace();
  if ( !reader.canonical( 0, canonical ) )
    return false;
  reader.skipSpace();
  return reader.mAt == reader.mEnd;
}

// Moves mAt past one value of any kind, checking its grammar on the way, so a malformed value is
// refused even where its content does not matter. The outermost value has depth 0, and each list
// or object adds one.
bool SkrGeoJsonReader::skipValue( int depth )
{
  if ( depth > MAX_DEPTH || mAt >= mEnd )
    return false;
  std::string_view text;
  switch ( *mAt )
  {
    case '"':
      // Decodes into mKeyBuffer, the buffer member() uses: a key read before may be lost here.
      return string( text, mKeyBuffer );
    case '{':
    case '[':
    {
      const char close = *mAt == '{' ? '}' : ']';
      const bool object = close == '}';
      ++mAt;
      skipSpace();
      if ( take( close ) )
        return true;
      while ( true )
      {
        skipSpace();
        if ( object )
        {
          if ( !string( text, mKeyBuffer ) )
            return false;
          skipSpace();
          if ( !take( ':' ) )
            return false;
          skipSpace();
        }
        if ( !skipValue( depth + 1 ) )
          return false;
        skipSpace();
        if ( take( close ) )
          return true;
        if ( !take( ',' ) )
          return false;
      }
    }
    case 't':
    case 'f':
    case 'n':
    {
      for ( const char *word : { "true", "false", "null" } )
      {
        const size_t length = std::strlen( word );
        if ( static_cast<size_t>( mEnd - mAt ) >= length && std::memcmp( mAt, word, length ) == 0 )
        {
          mAt += length;
          return true;
        }
      }
      return false;
    }
    default:
    {
      Value value;
      return number( value );
    }
  }
}

// Accepts "type" and "properties" in either order, once each, and nothing beside them; the
// properties may hold the name alone. On failure mAt is left where the reading stopped, and
// start() sets it back if it goes on.
bool SkrGeoJsonReader::crs()
{
  // { "type": "name", "properties": { "name": "..." } }, as GDAL writes it
  std::string_view key;
  // A buffer of its own, since key may be using mKeyBuffer.
  std::string buffer;
  std::string_view value;
  bool named = false;
  bool type = false;
  bool properties = false;
  if ( !take( '{' ) )
    return false;
  while ( true )
  {
    if ( !member( key ) )
      return false;
    if ( key == "type" && !type )
    {
      if ( !literal( "name" ) )
        return false;
      type = true;
    }
    else if ( key == "properties" && !properties )
    {
      properties = true;
      skipSpace();
      if ( !take( '{' ) )
        return false;
      skipSpace();
      if ( !string( key, mKeyBuffer ) || key != "name" )
        return false;
      skipSpace();
      if ( !take( ':' ) )
        return false;
      skipSpace();
      if ( !string( value, buffer ) )
        return false;
      mCrsName = QString::fromUtf8( value.data(), static_cast<int>( value.size() ) );
      named = true;
      skipSpace();
      if ( !take( '}' ) )
        return false;
    }
    else
      return false;
    skipSpace();
    if ( take( '}' ) )
      return type && named;
    if ( !take( ',' ) )
      return false;
  }
}

// Reads one feature and the separator after it. On success mAt stands on the '{' of the next
// feature or on the ']' that ends them, the two things next() expects.
bool SkrGeoJsonReader::feature()
{
  // Only the kind is reset: the other members of a Missing value may be left from an earlier
  // feature and must not be read.
  for ( Value &value : mValues )
    value.kind = Value::Missing;
  mWkb.clear();
  mGeometryRead = false;
  mFeatureId = Value();
  mUnknown.clear();
  if ( !take( '{' ) )
    return fail();
  bool type = false;
  bool properties = false;
  bool geometry = false;
  bool bbox = false;
  std::string_view key;
  while ( true )
  {
    if ( !member( key ) )
      return fail();
    if ( key == "type" && !type )
    {
      if ( !literal( "Feature" ) )
        return fail();
      type = true;
    }
    else if ( key == "properties" && !properties )
    {
      properties = true;
      if ( !this->properties() )
        return fail();
    }
    else if ( key == "geometry" && !geometry )
    {
      geometry = true;
      // With an empty mWkb this marks a null geometry as read; it is set back to false below when
      // the geometry is passed over, so the two cases can be told apart.
      mGeometryRead = true;
      if ( mEnd - mAt >= 4 && std::memcmp( mAt, "null", 4 ) == 0 )
        mAt += 4;
      else
      {
        int dimension = 0;
        mTypeAt.clear();
        const char *begin = mAt;
        if ( !this->geometry( 0, dimension ) )
        {
          if ( !mWhole )
            return fail();
          // a form it does not read as WKB: passed over
          mAt = begin;
          // geometry() may have written a part of the WKB before it failed, so that is dropped
          // along with its dimension, which keeps the z step below from running.
          mWkb.clear();
          mGeometryRead = false;
          dimension = 0;
          if ( !skipValue( 0 ) )
            return fail();
        }
        // The headers are written before any position is seen, so their types start out as 2D ones
        // and are raised here, the nested ones too: 1 for a point becomes 1001, 6 for a
        // multipolygon 1006. mTypeAt holds offsets rather than pointers because mWkb may
        // reallocate as it grows.
        if ( dimension == 3 )
        {
          // every geometry of it holds z values: their ISO types say so
          for ( size_t at : mTypeAt )
          {
            quint32 code = 0;
            std::memcpy( &code, mWkb.data() + at, sizeof code );
            patchRaw<quint32>( mWkb, at, code + 1000 );
          }
        }
      }
    }
    else if ( key == "bbox" && !bbox )
    {
      bbox = true;
      if ( !skipValue( 0 ) )
        return fail();
    }
    else if ( mWhole && key == "id" && mFeatureId.kind == Value::Missing )
    {
      if ( !propertyValue( mFeatureId, mFeatureIdText ) )
        return fail();
    }
    else if ( mWhole && key != "type" && key != "properties" && key != "geometry" && key != "bbox" && key != "id" )
    {
      // members of its own: GDAL keeps them aside
      if ( !skipValue( 0 ) )
        return fail();
    }
    else
    {
      // an "id" GDAL may take for the feature's id, or a field of its own; anything else unknown
      return fail();
    }
    skipSpace();
    if ( take( '}' ) )
      break;
    if ( !take( ',' ) )
      return fail();
  }
  // The type alone is required: without "properties" the values stay Missing, and without
  // "geometry" mGeometryRead stays false.
  if ( !type )
    return fail();
  // the next feature, or the end of them
  skipSpace();
  // The comma is consumed but the ']' is left for next(). Requiring a '{' after the comma refuses
  // a trailing one, which next() would otherwise take for a proper end.
  if ( take( ',' ) )
  {
    skipSpace();
    if ( mAt >= mEnd || *mAt != '{' )
      return fail();
  }
  else if ( mAt >= mEnd || *mAt != ']' )
    return fail();
  return true;
}

// Sorts the members into mValues by field name. A field the file does not name stays Missing,
// which differs from one given as null, whose kind is Null; "properties": null leaves all of them
// Missing.
bool SkrGeoJsonReader::properties()
{
  if ( mEnd - mAt >= 4 && std::memcmp( mAt, "null", 4 ) == 0 )
  {
    mAt += 4;
    return true;
  }
  if ( !take( '{' ) )
    return false;
  skipSpace();
  if ( take( '}' ) )
    return true;
  std::string_view key;
  while ( true )
  {
    if ( !member( key ) )
      return false;
    int index = -1;
    for ( size_t i = 0; i < mFields.size(); ++i )
    {
      if ( mFields[i] == key )
      {
        index = static_cast<int>( i );
        break;
      }
    }
    // The kind doubles as the mark of a field already read, which is why feature() has to reset it
    // first.
    const bool repeated = index >= 0 && mValues[static_cast<size_t>( index )].kind != Value::Missing;
    if ( mWhole && ( index < 0 || repeated ) )
    {
      // a property of no field given, or one named twice: named, the rest of it passed over
      mUnknown.emplace_back( key );
      if ( !skipValue( 0 ) )
        return false;
    }
    else if ( index < 0 )
    {
      // a property of no field given: GDAL makes a field of it, which is not compared; but one
      // named as a field given in another case is that field for GDAL
      const QString name = QString::fromUtf8( key.data(), static_cast<int>( key.size() ) );
      // Reached only when no field matched exactly: with a field "Name", the key "name" makes the
      // file unsupported, while "size" is passed over.
      for ( const std::string &field : mFields )
      {
        if ( name.compare( QString::fromStdString( field ), Qt::CaseInsensitive ) == 0 )
          return false;
      }
      if ( !skipValue( 0 ) )
        return false;
    }
    else if ( repeated || !propertyValue( mValues[static_cast<size_t>( index )], mTexts[static_cast<size_t>( index )] ) )
      return false;
    skipSpace();
    if ( take( '}' ) )
      return true;
    if ( !take( ',' ) )
      return false;
  }
}

// The kind is set last, once the value has been read. The text of a String views the file or, if
// it had escapes, the given text; a Json one views the given text too. So text must live,
// unchanged, as long as value is used.
bool SkrGeoJsonReader::propertyValue( Value &value, std::string &text )
{
  if ( mAt >= mEnd )
    return false;
  switch ( *mAt )
  {
    case '"':
      if ( !string( value.text, text ) )
        return false;
      value.kind = Value::String;
      return true;
    case 't':
    case 'f':
    case 'n':
    {
      static const std::pair<const char *, Value::Kind> sWords[] = { { "true", Value::True }, { "false", Value::False }, { "null", Value::Null } };
      for ( const auto &word : sWords )
      {
        const size_t length = std::strlen( word.first );
        if ( static_cast<size_t>( mEnd - mAt ) >= length && std::memcmp( mAt, word.first, length ) == 0 )
        {
          mAt += length;
          value.kind = word.second;
          return true;
        }
      }
      return false;
    }
    case '[':
    case '{':
      // a list or an object GDAL reads as a list or a JSON text: left to it, or read whole
      if ( !mWhole )
        return false;
      text.clear();
      if ( !canonical( 0, text ) )
        return false;
      value.kind = Value::Json;
      value.text = text;
      return true;
    default:
      return number( value );
  }
}

// Requires the type before the coordinates, because the type picks both the name of the member to
// expect and the layout coordinates() writes. dimension is shared by the whole geometry, members
// of a collection included. On failure mWkb and mTypeAt keep what was written so far.
bool SkrGeoJsonReader::geometry( int depth, int &dimension )
{
  if ( depth > MAX_DEPTH || !take( '{' ) )
    return false;
  GeometryType type = NoGeometry;
  bool body = false;
  bool bbox = false;
  std::string_view key;
  while ( true )
  {
    if ( !member( key ) )
      return false;
    if ( key == "type" && type == NoGeometry )
    {
      std::string_view name;
      std::string buffer;
      if ( !string( name, buffer ) )
        return false;
      type = geometryType( name );
      if ( type == NoGeometry )
        return false;
    }
    else if ( !body && type != NoGeometry && key == ( type == GeometryCollection ? "geometries" : "coordinates" ) )
    {
      body = true;
      if ( !coordinates( type, dimension, depth ) )
        return false;
    }
    else if ( key == "bbox" && !bbox )
    {
      bbox = true;
      if ( !skipValue( 0 ) )
        return false;
    }
    else
    {
      // the members GDAL writes, the type first: anything else is left to it
      return false;
    }
    skipSpace();
    // Without its coordinates or geometries, a geometry has a type and nothing to write: refused.
    if ( take( '}' ) )
      return body;
    if ( !take( ',' ) )
      return false;
  }
}

// Writes the five bytes that open each WKB geometry: 1 for little-endian, then the type. Its
// offset is noted so that feature() can raise the type once z values are known.
void SkrGeoJsonReader::header( int type )
{
  mWkb += '\x01';
  mTypeAt.push_back( mWkb.size() );
  appendRaw<quint32>( mWkb, static_cast<quint32>( type ) );
}

// Writes a zero as the count and patches it once the items are counted, so that the list is read
// in one pass. item writes its own bytes and must leave mAt just past itself. An empty list fails
// because item finds a ']' where it should begin. The line [[1,2],[3,4]] takes 41 bytes with its
// header: 5, a count of 4, and four doubles.
template <typename Item> bool SkrGeoJsonReader::list( Item item )
{
  // [ item, item... ]: its count before its items; an empty one is an empty geometry, left to GDAL
  if ( !take( '[' ) )
    return false;
  const size_t countAt = mWkb.size();
  appendRaw<quint32>( mWkb, 0 );
  quint32 count = 0;
  while ( true )
  {
    skipSpace();
    if ( !item() )
      return false;
    ++count;
    skipSpace();
    if ( take( ']' ) )
      break;
    if ( !take( ',' ) )
      return false;
  }
  patchRaw<quint32>( mWkb, countAt, count );
  return true;
}

// The lambdas nest as the brackets do: a polygon is a list of lines and a line a list of points.
// Rings and the points of a line have no header in WKB, but each part of a multi geometry is a
// geometry of its own and needs one before it.
bool SkrGeoJsonReader::coordinates( int type, int &dimension, int depth )
{
  header( type );
  auto point = [this, &dimension]() { return position( dimension ); };
  auto line = [this, &point]() { return list( point ); };
  auto polygon = [this, &line]() { return list( line ); };
  switch ( type )
  {
    case Point:
      return position( dimension );
    case LineString:
      return line();
    case Polygon:
      return polygon();
    case MultiPoint:
      return list( [this, &point]() { header( Point ); return point(); } );
    case MultiLineString:
      return list( [this, &line]() { header( LineString ); return line(); } );
    case MultiPolygon:
      return list( [this, &polygon]() { header( Polygon ); return polygon(); } );
    case GeometryCollection:
      // No header() here: geometry() reads the type of each member and comes back to
      // coordinates(), which writes it. The added depth bounds this recursion.
      return list( [this, &dimension, depth]() { return geometry( depth + 1, dimension ); } );
    default:
      return false;
  }
}

// Appends one position and settles the dimension: 0 means none has been read yet, and the first
// one sets it to 2 or 3. After [1,2], a [1,2,3] anywhere in the same geometry is refused, since
// one WKB type could not describe both.
bool SkrGeoJsonReader::position( int &dimension )
{
  // two or three numbers, as every other position of the geometry: a mixed one is left to GDAL
  if ( !take( '[' ) )
    return false;
  Value value;
  int count = 0;
  while ( true )
  {
    skipSpace();
    // The count is checked before the number, so a fourth value is refused before it reaches mWkb.
    if ( count == 3 || !number( value ) )
      return false;
    appendRaw<double>( mWkb, value.real );
    ++count;
    skipSpace();
    if ( take( ']' ) )
      break;
    if ( !take( ',' ) )
      return false;
  }
  if ( count < 2 || ( dimension != 0 && dimension != count ) )
    return false;
  dimension = count;
  return true;
}

