#include "skrshapefilereader.h"

#include "skrlocalfile.h"

#include <QFileInfo>
#include <QSysInfo>

#include <cstring>

namespace
{
  //! The bytes each window holds ahead of the reading: a longer record has it grow.
  constexpr size_t SHAPE_MARGIN = 64 << 10;
  //! The shape types read (a shapefile's codes): none, a point, a line, a polygon.
  constexpr int NULL_SHAPE = 0;
  constexpr int POINT_SHAPE = 1;
  constexpr int ARC_SHAPE = 3;
  constexpr int POLYGON_SHAPE = 5;

  quint32 bigEndian( const char *at )
  {
    const unsigned char *b = reinterpret_cast<const unsigned char *>( at );
    return ( static_cast<quint32>( b[0] ) << 24 ) | ( static_cast<quint32>( b[1] ) << 16 ) | ( static_cast<quint32>( b[2] ) << 8 ) | b[3];
  }

  quint32 littleEndian( const char *at )
  {
    quint32 value;
    std::memcpy( &value, at, sizeof value );
    return value;
  }

  quint16 littleEndian16( const char *at )
  {
    quint16 value;
    std::memcpy( &value, at, sizeof value );
    return value;
  }

  void put( std::string &wkb, quint32 value )
  {
    wkb.append( reinterpret_cast<const char *>( &value ), sizeof value );
  }

  //! The header of an ISO WKB geometry of \a type.
  void head( std::string &wkb, quint32 type )
  {
    wkb.push_back( '\1' );
    put( wkb, type );
  }

  //! Has \a map hold \a needed bytes from \a at (moved on, grown for them); false where the file ends first.
  bool hold( SkrSequentialMap &map, const char *&at, const char *&end, size_t needed )
  {
    map.moveOn( at, end );
    while ( static_cast<size_t>( end - at ) < needed )
    {
      if ( !map.extend( at, end ) )
        return false;
    }
    return true;
  }

  //! \a text without the spaces about it, up to a NUL (shapelib reads a field up to its first).
  std::string_view trimmed( const char *at, size_t width )
  {
    const char *nul = static_cast<const char *>( std::memchr( at, '\0', width ) );
    const char *end = nul ? nul : at + width;
    while ( at < end && *at == ' ' )
      ++at;
    while ( end > at && end[-1] == ' ' )
      --end;
    return std::string_view( at, static_cast<size_t>( end - at ) );
  }

  //! The file beside \a base (its path without the extension) of the extension \a extension, in either case; empty where there is none.
  QString besideFile( const QString &base, const QString &extension, bool upper )
  {
    for ( const QString &candidate : { base + ( upper ? extension.toUpper() : extension ), base + ( upper ? extension : extension.toUpper() ) } )
    {
      if ( QFileInfo( candidate ).isFile() )
        return candidate;
    }
    return QString();
  }
}

SkrShapefileReader::SkrShapefileReader( const QString &path )
  : mPath( path )
{
}

SkrShapefileReader::~SkrShapefileReader() = default;

bool SkrShapefileReader::fail()
{
  mState = State::Unsupported;
  return false;
}

bool SkrShapefileReader::start()
{
  if ( mState != State::Closed )
    return fail();
  // coordinates are copied into little-endian WKB as they are in memory
  if ( QSysInfo::ByteOrder != QSysInfo::LittleEndian )
    return fail();
  const QFileInfo info( mPath );
  if ( info.suffix().compare( QLatin1String( "shp" ), Qt::CaseInsensitive ) != 0 )
    return fail();
  const bool upper = info.suffix() == QLatin1String( "SHP" );
  const QString base = mPath.left( mPath.size() - 3 );
  const QString shx = besideFile( base, QStringLiteral( "shx" ), upper );
  const QString dbf = besideFile( base, QStringLiteral( "dbf" ), upper );
  const QString cpg = besideFile( base, QStringLiteral( "cpg" ), upper );
  if ( shx.isEmpty() || dbf.isEmpty() || cpg.isEmpty() )
    return fail();
  // texts in UTF-8, as the .cpg says (GDAL reads others through their encoding)
  QByteArray encoding;
  if ( !SkrLocalFile::read( cpg, encoding, nullptr, 64 ) )
    return fail();
  const QByteArray name = encoding.trimmed().toUpper();
  if ( name != "UTF-8" && name != "UTF8" && name != "65001" )
    return fail();

  if ( !mShp.open( mPath, SHAPE_MARGIN ) || !mShx.open( shx, SHAPE_MARGIN ) || !mDbf.open( dbf, SHAPE_MARGIN ) )
    return fail();
  mShpAt = mShp.begin();
  mShpEnd = mShp.end();
  mShxAt = mShx.begin();
  mShxEnd = mShx.end();
  mDbfAt = mDbf.begin();
  mDbfEnd = mDbf.end();

  // the headers of the .shp and the .shx: the same kind of shapes, one GDAL reads alike
  if ( !hold( mShp, mShpAt, mShpEnd, 100 ) || !hold( mShx, mShxAt, mShxEnd, 100 ) )
    return fail();
  mShapeType = static_cast<int>( littleEndian( mShpAt + 32 ) );
  if ( bigEndian( mShpAt ) != 9994 || littleEndian( mShpAt + 28 ) != 1000 || bigEndian( mShxAt ) != 9994
       || littleEndian( mShxAt + 32 ) != static_cast<quint32>( mShapeType )
       || ( mShapeType != NULL_SHAPE && mShapeType != POINT_SHAPE && mShapeType != ARC_SHAPE && mShapeType != POLYGON_SHAPE ) )
    return fail();
  mShpAt += 100;
  mShxAt += 100;
  mShpPlace = 100;

  // the .dbf's header and its fields
  if ( !hold( mDbf, mDbfAt, mDbfEnd, 32 ) )
    return fail();
  mRecords = littleEndian( mDbfAt + 4 );
  const size_t headerLength = littleEndian16( mDbfAt + 8 );
  mRecordLength = littleEndian16( mDbfAt + 10 );
  if ( headerLength < 33 || !hold( mDbf, mDbfAt, mDbfEnd, headerLength ) )
    return fail();
  size_t width = 1;
  for ( size_t at = 32; at + 32 <= headerLength && mDbfAt[at] != '\x0D'; at += 32 )
  {
    const char *field = mDbfAt + at;
    const char type = field[11];
    if ( type != 'C' && type != 'N' && type != 'F' && type != 'D' )
      return fail();
    mNames.emplace_back( field, strnlen( field, 11 ) );
    mTypes.push_back( type );
    mWidths.push_back( static_cast<unsigned char>( field[16] ) );
    width += mWidths.back();
  }
  if ( mNames.empty() || width != mRecordLength )
    return fail();
  mDbfAt += headerLength;
  mValues.resize( mNames.size() );
  mNull.resize( mNames.size() );
  mState = State::Records;
  return true;
}

bool SkrShapefileReader::next()
{
  if ( mState != State::Records )
    return false;
  if ( mRead == mRecords )
  {
    // every file read to its end (a .dbf may end with its end of file mark)
    if ( hold( mShp, mShpAt, mShpEnd, 1 ) || hold( mShx, mShxAt, mShxEnd, 1 ) )
      return fail();
    if ( hold( mDbf, mDbfAt, mDbfEnd, 1 ) && ( *mDbfAt != '\x1A' || hold( mDbf, ++mDbfAt, mDbfEnd, 1 ) ) )
      return fail();
    mState = State::Done;
    return false;
  }

  // the record where the .shx says it is: right after the one before
  if ( !hold( mShx, mShxAt, mShxEnd, 8 ) )
    return fail();
  const qint64 offset = static_cast<qint64>( bigEndian( mShxAt ) ) * 2;
  const size_t length = static_cast<size_t>( bigEndian( mShxAt + 4 ) ) * 2;
  mShxAt += 8;
  if ( offset != mShpPlace || !hold( mShp, mShpAt, mShpEnd, 8 + length ) )
    return fail();
  if ( bigEndian( mShpAt ) != static_cast<quint32>( mRead + 1 ) || static_cast<size_t>( bigEndian( mShpAt + 4 ) ) * 2 != length
       || !shape( mShpAt + 8, mShpAt + 8 + length ) )
    return fail();
  mShpAt += 8 + length;
  mShpPlace += static_cast<qint64>( 8 + length );

  if ( !hold( mDbf, mDbfAt, mDbfEnd, mRecordLength ) || !record( mDbfAt ) )
    return fail();
  mDbfAt += mRecordLength;
  ++mRead;
  return true;
}

bool SkrShapefileReader::shape( const char *at, const char *end )
{
  mWkb.clear();
  mTurned.clear();
  if ( end - at < 4 )
    return false;
  const int type = static_cast<int>( littleEndian( at ) );
  if ( type == NULL_SHAPE )
    return end - at == 4;
  if ( type != mShapeType )
    return false;
  if ( type == POINT_SHAPE )
  {
    if ( end - at != 20 )
      return false;
    head( mWkb, 1 );
    mWkb.append( at + 4, 16 );
    return true;
  }
  // a line or a polygon: its box, its parts (where each starts among the points), its points
  if ( end - at < 44 )
    return false;
  const quint32 parts = littleEndian( at + 36 );
  const quint32 points = littleEndian( at + 40 );
  if ( parts < 1 || points < 2 || static_cast<quint64>( end - at ) != 44 + 4ull * parts + 16ull * points )
    return false;
  const char *starts = at + 44;
  const char *coordinates = starts + 4 * parts;
  if ( type == POLYGON_SHAPE )
  {
    // one ring (GDAL sorts several into polygons and their holes)
    if ( parts != 1 || littleEndian( starts ) != 0 )
      return false;
    head( mWkb, 3 );
    put( mWkb, 1 );
    put( mWkb, points );
    mWkb.append( coordinates, 16 * points );
    mTurned.assign( mWkb, 0, 13 );
    mTurned.resize( mWkb.size() );
    char *turned = &mTurned[13];
    for ( quint32 i = points; i-- > 0; turned += 16 )
      std::memcpy( turned, coordinates + 16 * i, 16 );
    return true;
  }
  // a line of several parts reads as a collection of lines
  if ( parts > 1 )
  {
    head( mWkb, 5 );
    put( mWkb, parts );
  }
  for ( quint32 part = 0; part < parts; ++part )
  {
    const quint32 first = littleEndian( starts + 4 * part );
    const quint32 last = part + 1 < parts ? littleEndian( starts + 4 * ( part + 1 ) ) : points;
    if ( ( part == 0 && first != 0 ) || last <= first + 1 || last > points )
      return false;
    head( mWkb, 2 );
    put( mWkb, last - first );
    mWkb.append( coordinates + 16 * first, 16 * ( last - first ) );
  }
  return true;
}

bool SkrShapefileReader::record( const char *at )
{
  // a record marked deleted GDAL passes over
  if ( *at != ' ' )
    return false;
  ++at;
  for ( size_t i = 0; i < mNames.size(); ++i )
  {
    const std::string_view text = trimmed( at, mWidths[i] );
    bool null = text.empty();
    if ( mTypes[i] == 'N' || mTypes[i] == 'F' )
      null = null || text.front() == '*';
    else if ( mTypes[i] == 'D' )
      null = null || text.find_first_not_of( '0' ) == std::string_view::npos;
    mValues[i] = text;
    mNull[i] = null;
    at += mWidths[i];
  }
  return true;
}
