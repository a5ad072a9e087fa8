#include "skrcsvreader.h"
#include "skrstraightwkb.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSysInfo>

#include <cpl_string.h>

#include <charconv>
#include <cmath>
#include <cstring>


namespace
{
  using namespace SkrStraightWkb;

  //! A record longer than this is left to GDAL (which has a bound of its own on a line).
  constexpr size_t MAX_RECORD = 4 << 20;
  //! The bytes the window holds ahead of a record as it is read: a longer record has it grow (holdRecord()).
  constexpr size_t RECORD_MARGIN = 64 << 10;
  //! GDAL reads this many columns at most.
  constexpr size_t MAX_COLUMNS = 2000;
  //! How deep collections nest before the reader gives up.
  constexpr int MAX_WKT_DEPTH = 32;

  /**
   * Reads WKT as GDAL writes it (ISO, one space after the type and between the numbers of a
   * position, none after a comma) into ISO WKB, little-endian; false for any other text.
   */
  class WktReader
  {
    public:
      WktReader( std::string_view text, std::string &wkb )
        : mAt( text.data() )
        , mEnd( text.data() + text.size() )
        , mWkb( wkb )
      {}

      bool read()
      {
        mWkb.clear();
        return tagged( 0, -1 ) && mAt == mEnd;
      }

    private:
      bool take( char c )
      {
        if ( mAt == mEnd || *mAt != c )
          return false;
        ++mAt;
        return true;
      }

      bool word( std::string_view expected )
      {
        if ( static_cast<size_t>( mEnd - mAt ) < expected.size() || std::memcmp( mAt, expected.data(), expected.size() ) != 0 )
          return false;
        mAt += expected.size();
        return true;
      }

      void header( quint32 type, int dimensions, bool m )
      {
        mWkb += '\x01';
        const bool z = dimensions - ( m ? 1 : 0 ) == 3;
        appendRaw<quint32>( mWkb, type + ( z ? 1000 : 0 ) + ( m ? 2000 : 0 ) );
      }

      //! A geometry with its type; \a dimensions: those of the collection it is in (-1: none).
      bool tagged( int depth, int dimensions )
      {
        static const std::pair<std::string_view, GeometryType> sTypes[] = {
          { "POINT", Point },
          { "LINESTRING", LineString },
          { "POLYGON", Polygon },
          { "MULTIPOINT", MultiPoint },
          { "MULTILINESTRING", MultiLineString },
          { "MULTIPOLYGON", MultiPolygon },
          { "GEOMETRYCOLLECTION", GeometryCollection },
        };
        if ( depth > MAX_WKT_DEPTH )
          return false;
        GeometryType type = NoGeometry;
        for ( const auto &known : sTypes )
        {
          // the longer names begin with the shorter: the name ends at its space
          if ( word( known.first ) && mAt != mEnd && *mAt == ' ' )
          {
            type = known.second;
            break;
          }
        }
        if ( type == NoGeometry )
          return false;
        bool m = false;
        int count = 2;
        if ( word( " ZM" ) )
        {
          count = 4;
          m = true;
        }
        else if ( word( " Z" ) )
          count = 3;
        else if ( word( " M" ) )
        {
          count = 3;
          m = true;
        }
        // a part of a collection has the collection's dimensions
        if ( !take( ' ' ) || ( dimensions >= 0 && dimensions != count * 2 + ( m ? 1 : 0 ) ) )
          return false;
        mCount = count;
        mM = m;
        return body( type, depth );
      }

      bool body( GeometryType type, int depth )
      {
        header( type, mCount, mM );
        switch ( type )
        {
          case Point:
            return take( '(' ) && position() && take( ')' );
          case LineString:
            return points();
          case Polygon:
            return rings();
          case MultiPoint:
            return parts( [this]
            {
              header( Point, mCount, mM );
              return take( '(' ) && position() && take( ')' );
            } );
          case MultiLineString:
            return parts( [this]
            {
              header( LineString, mCount, mM );
              return points();
            } );
          case MultiPolygon:
            return parts( [this]
            {
              header( Polygon, mCount, mM );
              return rings();
            } );
          case GeometryCollection:
          {
            const int dimensions = mCount * 2 + ( mM ? 1 : 0 );
            const int count = mCount;
            const bool m = mM;
            const bool read = parts( [this, depth, dimensions] { return tagged( depth + 1, dimensions ); } );
            mCount = count;
            mM = m;
            return read;
          }
          case NoGeometry:
            break;
        }
        return false;
      }

      //! A list in parentheses of what \a item reads, its count first.
      template <typename Item> bool parts( Item item )
      {
        if ( !take( '(' ) )
          return false;
        const size_t countAt = mWkb.size();
        appendRaw<quint32>( mWkb, 0 );
        quint32 n = 0;
        do
        {
          if ( !item() )
            return false;
          ++n;
        }
        while ( take( ',' ) );
        patchRaw<quint32>( mWkb, countAt, n );
        return take( ')' );
      }

      bool points()
      {
        return parts( [this] { return position(); } );
      }

      bool rings()
      {
        return parts( [this] { return points(); } );
      }

      bool position()
      {
        for ( int i = 0; i < mCount; ++i )
        {
          if ( i > 0 && !take( ' ' ) )
            return false;
          double value = 0;
          const std::from_chars_result read = std::from_chars( mAt, mEnd, value );
          if ( read.ec != std::errc() || !std::isfinite( value ) )
            return false;
          mAt = read.ptr;
          appendRaw<double>( mWkb, value );
        }
        return mAt != mEnd && ( *mAt == ')' || *mAt == ',' );
      }

      const char *mAt;
      const char *mEnd;
      std::string &mWkb;
      int mCount = 2;
      bool mM = false;
  };
}

SkrCsvReader::SkrCsvReader( const QString &path )
  : mPath( path )
{
}

SkrCsvReader::~SkrCsvReader() = default;

bool SkrCsvReader::fail()
{
  mState = State::Unsupported;
  return false;
}

bool SkrCsvReader::start()
{
  if ( mState != State::Closed )
    return fail();
  // coordinates are copied into little-endian WKB as they are in memory
  if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian )
    return fail();
  // GDAL reads other names otherwise (.tsv, the tables of some services), and types the
  // columns as a .csvt beside the file says
  const QFileInfo info( mPath );
  if ( !mWhole && ( info.suffix() != QLatin1String( "csv" ) || QFileInfo::exists( info.path() + QLatin1Char( '/' ) + info.completeBaseName() + QStringLiteral( ".csvt" ) ) ) )
    return fail();
  if ( !mFile.open( mPath, RECORD_MARGIN ) )
    return fail();
  mAt = mFile.begin();
  mEnd = mFile.end();
  // the first line whole (the names are not quoted across lines)
  holdRecord( false );
  if ( mWhole )
    return startWhole();

  // the names: one line of plain names (GDAL takes them apart otherwise than the records,
  // and picks the separator from this line)
  const char *lineEnd = static_cast<const char *>( std::memchr( mAt, '\n', static_cast<size_t>( mEnd - mAt ) ) );
  if ( !lineEnd )
    lineEnd = mEnd;
  const std::string_view line( mAt, static_cast<size_t>( lineEnd - mAt ) );
  if ( line.size() > MAX_RECORD || line.find_first_of( std::string_view( "\"\\\t;\r\0", 6 ) ) != std::string_view::npos
       || line.size() < 3 || static_cast<unsigned char>( line[0] ) == 0xEF )
    return fail();
  size_t from = 0;
  while ( true )
  {
    const size_t comma = line.find( ',', from );
    const std::string_view name = line.substr( from, comma == std::string_view::npos ? std::string_view::npos : comma - from );
    if ( name.empty() || name.front() == ' ' || name.back() == ' ' )
      return fail();
    mColumns.emplace_back( name );
    if ( comma == std::string_view::npos )
      break;
    from = comma + 1;
  }
  if ( mColumns.size() < 2 || mColumns.size() > MAX_COLUMNS )
    return fail();
  for ( size_t i = 0; i < mColumns.size(); ++i )
  {
    const char *name = mColumns[i].c_str();
    // a number in the first line makes it a record; a name GDAL reads as geometry is
    // "WKT", first, alone
    if ( CPLGetValueType( name ) != CPL_VALUE_STRING )
      return fail();
    const bool wkt = EQUAL( name, "WKT" ) || STARTS_WITH_CI( name, "_WKT" );
    if ( wkt && ( i != 0 || mColumns[i] != "WKT" ) )
      return fail();
    mGeometry = mGeometry || wkt;
    for ( size_t j = i + 1; j < mColumns.size(); ++j )
    {
      if ( qstricmp( name, mColumns[j].c_str() ) == 0 )
        return fail();
    }
  }
  mValues.resize( mColumns.size() );
  mUnquoted.resize( mColumns.size() );
  mAt = lineEnd == mEnd ? mEnd : lineEnd + 1;
  mState = State::Records;
  return true;
}

bool SkrCsvReader::startWhole()
{
  // GDAL passes over a byte order mark
  if ( mEnd - mAt >= 3 && std::memcmp( mAt, "\xEF\xBB\xBF", 3 ) == 0 )
    mAt += 3;
  const char *lineEnd = static_cast<const char *>( std::memchr( mAt, '\n', static_cast<size_t>( mEnd - mAt ) ) );
  if ( !lineEnd )
    lineEnd = mEnd;
  std::string_view line( mAt, static_cast<size_t>( lineEnd - mAt ) );
  if ( !line.empty() && line.back() == '\r' )
    line.remove_suffix( 1 );
  if ( line.empty() || line.size() > MAX_RECORD || line.find( '\0' ) != std::string_view::npos )
    return fail();
  // the separator as GDAL picks it: a comma, else a semicolon, else a tab
  mSeparator = line.find( ',' ) != std::string_view::npos ? ',' : line.find( ';' ) != std::string_view::npos ? ';' : line.find( '\t' ) != std::string_view::npos ? '\t' : ',';
  mValues.resize( MAX_COLUMNS );
  mUnquoted.resize( MAX_COLUMNS );
  size_t count = 0;
  if ( !splitWhole( line.data(), line.data() + line.size(), count ) || count > MAX_COLUMNS )
    return fail();
  for ( size_t i = 0; i < count; ++i )
    mColumns.emplace_back( mValues[i] );
  mValues.resize( mColumns.size() );
  mUnquoted.resize( mColumns.size() );
  mAt = lineEnd == mEnd ? mEnd : lineEnd + 1;
  mState = State::Records;
  return true;
}

bool SkrCsvReader::splitWhole( const char *at, const char *end, size_t &count )
{
  // as split(), with the file's separator, and as many values as the record holds: those
  // past the names counted, not kept
  count = 0;
  const char *start = at;
  bool quoted = false;
  bool inText = false;
  std::string scratch;
  std::string *unquoted = nullptr;
  const auto finish = [&]( const char *valueEnd )
  {
    if ( count < mValues.size() )
      mValues[count] = quoted ? std::string_view( *unquoted ) : std::string_view( start, static_cast<size_t>( valueEnd - start ) );
    ++count;
  };
  for ( ; at < end; ++at )
  {
    const char c = *at;
    if ( c == mSeparator && !inText )
    {
      finish( at );
      start = at + 1;
      quoted = false;
      continue;
    }
    if ( c == '"' )
    {
      if ( !quoted )
      {
        quoted = true;
        unquoted = count < mUnquoted.size() ? &mUnquoted[count] : &scratch;
        unquoted->assign( start, static_cast<size_t>( at - start ) );
      }
      if ( !inText || at + 1 >= end || at[1] != '"' )
      {
        inText = !inText;
        continue;
      }
      ++at;
    }
    if ( quoted )
      *unquoted += c;
  }
  if ( inText )
    return false;
  finish( end );
  return true;
}

bool SkrCsvReader::split( const char *end )
{
  // Most records are plain: each value quoted whole or not at all, no quote doubled. They
  // are taken apart in place, a value at a time; any other goes to splitQuoted(), which
  // gives the same values for these.
  size_t column = 0;
  const char *at = mAt;
  while ( true )
  {
    if ( column >= mValues.size() )
      return false;
    const char *valueEnd = nullptr;
    if ( at < end && *at == '"' )
    {
      const char *close = static_cast<const char *>( std::memchr( at + 1, '"', static_cast<size_t>( end - at - 1 ) ) );
      if ( !close || ( close + 1 < end && close[1] != ',' ) )
        return splitQuoted( end );
      mValues[column] = std::string_view( at + 1, static_cast<size_t>( close - at - 1 ) );
      valueEnd = close + 1;
    }
    else
    {
      const char *comma = static_cast<const char *>( std::memchr( at, ',', static_cast<size_t>( end - at ) ) );
      valueEnd = comma ? comma : end;
      if ( std::memchr( at, '"', static_cast<size_t>( valueEnd - at ) ) )
        return splitQuoted( end );
      mValues[column] = std::string_view( at, static_cast<size_t>( valueEnd - at ) );
    }
    ++column;
    if ( valueEnd == end )
      break;
    at = valueEnd + 1;
  }
  return column == mValues.size();
}

bool SkrCsvReader::splitQuoted( const char *end )
{
  // as GDAL takes a record apart: a quote opens or closes a text, two in a text are one,
  // the quotes are left out; a comma outside a text ends a value, and one at the end is
  // followed by an empty value
  size_t column = 0;
  const char *at = mAt;
  const char *start = at;
  bool quoted = false;
  bool inText = false;
  std::string *unquoted = nullptr;
  const auto finish = [&]( const char *valueEnd ) -> bool
  {
    if ( column >= mValues.size() )
      return false;
    mValues[column] = quoted ? std::string_view( *unquoted ) : std::string_view( start, static_cast<size_t>( valueEnd - start ) );
    ++column;
    return true;
  };
  for ( ; at < end; ++at )
  {
    const char c = *at;
    if ( c == ',' && !inText )
    {
      if ( !finish( at ) )
        return false;
      start = at + 1;
      quoted = false;
      continue;
    }
    if ( c == '"' )
    {
      if ( !quoted )
      {
        // from here on the value is copied, without its quotes
        quoted = true;
        unquoted = &mUnquoted[std::min( column, mUnquoted.size() - 1 )];
        unquoted->assign( start, static_cast<size_t>( at - start ) );
      }
      if ( !inText || at + 1 >= end || at[1] != '"' )
      {
        inText = !inText;
        continue;
      }
      ++at;
    }
    if ( quoted )
      *unquoted += c;
  }
  if ( inText || !finish( end ) )
    return false;
  return column == mValues.size();
}

void SkrCsvReader::holdRecord( bool texts )
{
  // to its line feed (outside a text where \a texts): most records hold none, or texts that pair
  // up before it
  bool inText = false;
  for ( const char *from = mAt;; )
  {
    const char *lineFeed = static_cast<const char *>( std::memchr( from, '\n', static_cast<size_t>( mEnd - from ) ) );
    const char *stop = lineFeed ? lineFeed : mEnd;
    for ( const char *quote = from; texts && ( quote = static_cast<const char *>( std::memchr( quote, '"', static_cast<size_t>( stop - quote ) ) ) ); ++quote )
      inText = !inText;
    if ( lineFeed && !inText )
      return;
    if ( lineFeed )
    {
      from = lineFeed + 1;
      continue;
    }
    // it goes on past the window: a longer one, unless the file ends here (or the record is
    // too long: the reading finds it so)
    const size_t scanned = static_cast<size_t>( mEnd - mAt );
    if ( !mFile.extend( mAt, mEnd ) )
      return;
    from = mAt + scanned;
  }
}

bool SkrCsvReader::next()
{
  if ( mState != State::Records )
    return false;
  // the record whole in the window (one longer than the margin is too long)
  mFile.moveOn( mAt, mEnd );
  holdRecord( true );
  if ( mAt == mEnd )
  {
    mState = State::Done;
    return false;
  }
  if ( mWhole )
    return nextWhole();
  // the record's end: the line feed outside a text (the first one, where the quotes before
  // it pair up: most records; else the texts are followed through)
  const size_t left = static_cast<size_t>( mEnd - mAt );
  const char *lineFeed = static_cast<const char *>( std::memchr( mAt, '\n', left ) );
  const char *end = lineFeed ? lineFeed : mEnd;
  bool inText = false;
  for ( const char *quote = mAt; ( quote = static_cast<const char *>( std::memchr( quote, '"', static_cast<size_t>( end - quote ) ) ) ); ++quote )
    inText = !inText;
  if ( std::memchr( mAt, '\r', static_cast<size_t>( end - mAt ) ) || std::memchr( mAt, '\0', static_cast<size_t>( end - mAt ) ) )
    return fail();
  if ( inText && lineFeed )
  {
    end = mAt;
    inText = false;
    for ( ; end < mEnd; ++end )
    {
      const char c = *end;
      if ( c == '"' )
        inText = !inText;
      else if ( c == '\n' && !inText )
        break;
      else if ( c == '\r' || c == '\0' )
        return fail();
    }
  }
  // a blank line GDAL passes over, a text left open it reads to the end
  if ( end == mAt || inText || static_cast<size_t>( end - mAt ) > MAX_RECORD || !split( end ) )
    return fail();
  mWkb.clear();
  if ( mGeometry && !mValues[0].empty() && !WktReader( mValues[0], mWkb ).read() )
    return fail();
  mAt = end == mEnd ? mEnd : end + 1;
  return true;
}

bool SkrCsvReader::nextWhole()
{
  while ( true )
  {
    // the record whole in the window, blank lines passed over included
    mFile.moveOn( mAt, mEnd );
    holdRecord( true );
    if ( mAt >= mEnd )
      break;
    // the record's end: the line feed outside a text
    const char *end = mAt;
    bool inText = false;
    for ( ; end < mEnd; ++end )
    {
      const char c = *end;
      if ( c == '"' )
        inText = !inText;
      else if ( c == '\n' && !inText )
        break;
      else if ( c == '\0' )
        return fail();
    }
    const char *next = end == mEnd ? mEnd : end + 1;
    if ( end > mAt && end[-1] == '\r' )
      --end;
    if ( inText || static_cast<size_t>( end - mAt ) > MAX_RECORD )
      return fail();
    if ( end == mAt )
    {
      // a blank line, passed over
      mAt = next;
      continue;
    }
    size_t count = 0;
    if ( !splitWhole( mAt, end, count ) )
      return fail();
    mPresent = std::min( count, mValues.size() );
    mExtra = count > mValues.size() ? count - mValues.size() : 0;
    for ( size_t i = mPresent; i < mValues.size(); ++i )
      mValues[i] = std::string_view();
    mAt = next;
    return true;
  }
  mState = State::Done;
  return false;
}
