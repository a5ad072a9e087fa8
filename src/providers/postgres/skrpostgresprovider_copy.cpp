// SkrPostgresProvider's copy of many features of a commit in one COPY (into the table, or
// through a staging table), with their keys from the key's sequence, and the read-back of what
// a copy wrote: the very texts and WKB given, or else the comparison by the value rule.

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"

#include "skrgeometry.h"
#include "skrwriteverifier.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace SkrPostgresProviderDetail;

namespace
{
  //! Features added at once from which a commit copies them in (COPY) rather than inserting them one by one.
  const int COPY_FROM_FEATURES = 32;
  //! Keys a commit that copies features in takes from the key's sequence at a time.
  const int KEYS_RESERVED = 4096;
  //! Keys taken at a time at most by a commit that took many already.
  const int KEYS_RESERVED_MOST = 20000;
  //! The column of the copy's staging table that holds the geometries as WKB.
  const char *const STAGE_WKB = "skr_copy_wkb";
  //! The bytes of a copy's lines sent to the server at a time.
  const int COPY_PIECE = 256 * 1024;
  //! The rows a read-back of a copy's features reads at a time.
  const int READ_BACK_ROWS = 5000;
  //! The length a value of a batch's texts has for NULL.
  const qint32 NULL_TEXT = -1;

  //! Appends the \a size bytes of \a data to \a line as a value of COPY's text format.
  void appendCopyText( QByteArray &line, const char *data, int size )
  {
    const char *run = data;
    const char *end = data + size;
    for ( const char *at = data; at < end; ++at )
    {
      const char *escaped = nullptr;
      switch ( *at )
      {
        case '\\':
          escaped = "\\\\";
          break;
        case '\n':
          escaped = "\\n";
          break;
        case '\r':
          escaped = "\\r";
          break;
        case '\t':
          escaped = "\\t";
          break;
        default:
          continue;
      }
      line.append( run, int( at - run ) );
      line.append( escaped, 2 );
      run = at + 1;
    }
    line.append( run, int( end - run ) );
  }

  //! Appends the \a size bytes of \a data to \a line as hexadecimal digits.
  void appendHex( QByteArray &line, const uchar *data, size_t size )
  {
    // the two digits of each byte at once, as the 16 bits they are in memory
    static const auto sPairs = []
    {
      static const char digits[] = "0123456789abcdef";
      std::array<quint16, 256> pairs {};
      for ( int byte = 0; byte < 256; ++byte )
      {
        const char pair[2] = { digits[byte >> 4], digits[byte & 15] };
        std::memcpy( &pairs[size_t( byte )], pair, 2 );
      }
      return pairs;
    }();
    const int start = line.size();
    line.resize( start + int( 2 * size ) );
    char *out = line.data() + start;
    const quint16 *pairs = sPairs.data();
    for ( size_t i = 0; i < size; ++i, out += 2 )
      std::memcpy( out, pairs + data[i], 2 );
  }

  //! Appends \a value to \a text in decimal digits, at least \a width of them.
  void appendPadded( QByteArray &text, int value, int width )
  {
    char digits[16];
    const std::to_chars_result r = std::to_chars( digits, digits + sizeof digits, value );
    for ( int i = int( r.ptr - digits ); i < width; ++i )
      text += '0';
    text.append( digits, int( r.ptr - digits ) );
  }

  //! Appends the date \a date of the years 1 to 9999 to \a text as the server writes it (ISO); false for another.
  bool appendDate( QByteArray &text, const QDate &date )
  {
    if ( !date.isValid() || date.year() < 1 || date.year() > 9999 )
      return false;
    appendPadded( text, date.year(), 4 );
    text += '-';
    appendPadded( text, date.month(), 2 );
    text += '-';
    appendPadded( text, date.day(), 2 );
    return true;
  }

  //! Appends the time \a time to \a text as the server writes it (the fraction of a second without its trailing zeros).
  void appendTime( QByteArray &text, const QTime &time )
  {
    appendPadded( text, time.hour(), 2 );
    text += ':';
    appendPadded( text, time.minute(), 2 );
    text += ':';
    appendPadded( text, time.second(), 2 );
    int ms = time.msec();
    if ( ms > 0 )
    {
      text += '.';
      int width = 3;
      while ( ms % 10 == 0 )
      {
        ms /= 10;
        --width;
      }
      appendPadded( text, ms, width );
    }
  }

  //! Whether \a text holds no half of a surrogate pair alone (it goes to UTF-8 and back as it is).
  bool wholeUtf16( const QString &text )
  {
    const int size = text.size();
    const QChar *chars = text.constData();
    for ( int i = 0; i < size; ++i )
    {
      if ( !chars[i].isSurrogate() )
        continue;
      if ( !chars[i].isHighSurrogate() || i + 1 >= size || !chars[i + 1].isLowSurrogate() )
        return false;
      ++i;
    }
    return true;
  }

  /**
   * Appends the geometry \a wkb of \a size bytes (null for none) to \a data as the value of
   * a copy's line: its WKB for the staging table, or \a direct into the table as extended
   * WKB of the column's type \a columnType with the reference system \a srid.
   */
  void appendCopyGeometry( QByteArray &data, const uchar *wkb, size_t size, bool direct, quint32 columnType, int srid )
  {
    if ( !wkb )
      data += "\\N";
    else if ( !direct )
    {
      data += "\\\\x";
      appendHex( data, wkb, size );
    }
    else if ( srid > 0 )
    {
      // the SRID flag on the type, the SRID after it, in the byte order of the WKB
      const bool little = wkb[0] == 1;
      uchar head[9];
      head[0] = wkb[0];
      const quint32 type = columnType | 0x20000000u;
      if ( little )
      {
        qToLittleEndian<quint32>( type, head + 1 );
        qToLittleEndian<quint32>( quint32( srid ), head + 5 );
      }
      else
      {
        qToBigEndian<quint32>( type, head + 1 );
        qToBigEndian<quint32>( quint32( srid ), head + 5 );
      }
      appendHex( data, head, sizeof head );
      appendHex( data, wkb + 5, size - 5 );
    }
    else
    {
      appendHex( data, wkb, size );
    }
  }
}

bool SkrPostgresProvider::exactText( int index, const QVariant &value, QByteArray &text ) const
{
  // Only texts that convertValue() reads back as the very value given: the server writing
  // the value it stored as this text then means it stored the value given.
  const QVariant::Type fieldType = mFields[index].type();
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::LongLong:
    {
      if ( fieldType != QVariant::Int && fieldType != QVariant::LongLong )
        return false;
      char digits[24];
      const std::to_chars_result r = std::to_chars( digits, digits + sizeof digits, value.toLongLong() );
      text.append( digits, int( r.ptr - digits ) );
      return true;
    }
    case QVariant::Double:
    {
      // the shortest digits that read as the number (as the server writes it)
      const double v = value.toDouble();
      if ( fieldType != QVariant::Double || !std::isfinite( v ) )
        return false;
      char digits[32];
      const std::to_chars_result r = std::to_chars( digits, digits + sizeof digits, v );
      if ( r.ec != std::errc() )
        return false;
      text.append( digits, int( r.ptr - digits ) );
      return true;
    }
    case QVariant::String:
    {
      const QString *string = static_cast<const QString *>( value.constData() );
      if ( fieldType != QVariant::String || !wholeUtf16( *string ) )
        return false;
      text += string->toUtf8();
      return true;
    }
    case QVariant::Bool:
      if ( fieldType != QVariant::Bool )
        return false;
      text += value.toBool() ? 't' : 'f';
      return true;
    case QVariant::Date:
      return fieldType == QVariant::Date && appendDate( text, value.toDate() );
    case QVariant::Time:
    {
      const QTime time = value.toTime();
      if ( fieldType != QVariant::Time || !time.isValid() )
        return false;
      appendTime( text, time );
      return true;
    }
    case QVariant::DateTime:
    {
      // a time stamp with zone as the instant in UTC (the session's zone); one without as a local time
      QDateTime dt = value.toDateTime();
      const unsigned int columnType = mColumnTypes.value( index );
      if ( fieldType != QVariant::DateTime || !dt.isValid() )
        return false;
      if ( columnType == PgTimestampTz )
        dt = dt.toUTC();
      else if ( columnType != PgTimestamp || dt.timeSpec() != Qt::LocalTime )
        return false;
      if ( !appendDate( text, dt.date() ) )
        return false;
      text += ' ';
      appendTime( text, dt.time() );
      if ( columnType == PgTimestampTz )
        text += "+00";
      return true;
    }
    default:
      return false;
  }
}

bool SkrPostgresProvider::copyFeatures( SkrFeatureList &flist, int from, QString &error, int &copied )
{
  copied = 0;
  const int available = flist.size() - from;
  if ( !mInCommit || available < COPY_FROM_FEATURES || mKeyColumn.isEmpty() || mColumns.contains( QLatin1String( STAGE_WKB ) ) )
    return true;
  // the run before read back as written first
  if ( !settleCopies( error ) )
    return false;
  const int keyIndex = mColumns.indexOf( mKeyColumn );
  const bool withGeometry = !mGeometryColumn.isEmpty();
  // the geometry of feature n of the run as WKB (null for none)
  auto wkbOf = [&]( int n, size_t &size ) -> const uchar *
  {
    const SkrGeometry *geometry = flist.at( from + n ).geometry();
    size = geometry && geometry->asWkb() ? geometry->wkbSize() : 0;
    return size > 0 ? geometry->asWkb() : nullptr;
  };

  // Geometries of the column's own two-dimensional type go straight into the table as
  // extended WKB with the column's reference system; any other features go through a staging
  // table and the conversion of single inserts (to multi-part, to the column's dimensions).
  bool direct = !withGeometry;
  const quint32 columnType = quint32( mWkbType ) & 0x7fffffffu;
  if ( withGeometry && !mIsGeography && !mHasM && columnType >= 1 && columnType <= 6 && !Skerry::hasZ( mWkbType ) )
  {
    direct = true;
    for ( int n = 0; n < available && direct; ++n )
    {
      size_t size = 0;
      const uchar *wkb = wkbOf( n, size );
      if ( !wkb )
        continue;
      direct = size >= 5 && ( wkb[0] == 0 || wkb[0] == 1 )
               && ( wkb[0] == 1 ? qFromLittleEndian<quint32>( wkb + 1 ) : qFromBigEndian<quint32>( wkb + 1 ) ) == columnType;
    }
  }

  // The values as the texts the copy gives them, in one buffer: feature by feature (from
  // starts), the value of each column copied as its length (NULL_TEXT for NULL) and its bytes.
  // The run copied is of the features with the columns of its first (a column left out takes
  // its default, which a copy cannot tell from NULL).
  QByteArray texts;
  QVector<int> starts;
  starts.reserve( available );
  QList<int> used;
  // every value given as a text that reads back as that text only when it is the value given;
  // a geometry the staging table's conversion changes does not read back as its bytes
  bool exact = direct;
  QVariant value;
  // the texts of feature n: 1 added, 0 of other columns than the run's, -1 refused (error says why)
  auto addTexts = [&]( int n ) -> int
  {
    const SkrFeature &f = flist.at( from + n );
    const SkrAttributeMap &given = f.attributeMap();
    const int start = texts.size();
    int column = 0;
    for ( auto it = given.constBegin(); it != given.constEnd(); ++it )
    {
      // each value by the rule of its field (as convertValues() converts them), its text written in place
      const int index = it.key();
      if ( !mFields.contains( index ) )
        continue;
      QString reason;
      if ( !convertToField( index, it.value(), value, reason ) )
      {
        error = SkrValueConversion::refusal( f.id(), mFields[index].name(), reason );
        return -1;
      }
      bool null = value.isNull() || !value.isValid();
      const int at = texts.size();
      qint32 size = NULL_TEXT;
      texts.append( reinterpret_cast<const char *>( &size ), sizeof size );
      if ( !null && !exactText( index, value, texts ) )
      {
        texts.truncate( at + int( sizeof size ) );
        exact = false;
        const QVariant parameter = parameterValue( index, value );
        null = parameter.isNull();
        if ( !null )
          texts += parameter.toString().toUtf8();
      }
      if ( null && ( index == keyIndex || !mColumnDefaults.at( index ).isEmpty() ) )
      {
        texts.truncate( at );
        continue;
      }
      if ( n == 0 )
        used << index;
      else if ( column >= used.size() || used.at( column ) != index )
      {
        texts.truncate( start );
        return 0;
      }
      ++column;
      if ( null )
        texts.truncate( at + int( sizeof size ) );
      else
        size = qint32( texts.size() - at - int( sizeof size ) );
      std::memcpy( texts.data() + at, &size, sizeof size );
    }
    if ( column != used.size() )
    {
      texts.truncate( start );
      return 0;
    }
    starts << start;
    return 1;
  };
  // the text of the value of \a column (by its place in used) of feature \a n; false for NULL
  auto textOf = [&]( int n, int column, const char *&data, qint32 &size )
  {
    const char *at = texts.constData() + starts.at( n );
    for ( int c = 0; ; ++c )
    {
      std::memcpy( &size, at, sizeof size );
      at += sizeof size;
      if ( c == column )
        break;
      at += std::max( size, 0 );
    }
    data = at;
    return size != NULL_TEXT;
  };
  if ( addTexts( 0 ) < 0 )
    return false;

  // the keys: as given, or numbered by the key's sequence (one statement for the batch)
  const bool keysGiven = used.contains( keyIndex );
  const int keyColumn = used.indexOf( keyIndex );
  QVector<qint64> keys;
  keys.reserve( available );
  if ( !keysGiven )
  {
    if ( keySequence().isEmpty() )
      return true;
    if ( !reserveKeys( available, error ) )
      return false;
  }
  // each key once: the feature of a key by its distance from the first, or by a look-up where they do not follow one another
  QHash<qint64, int> featureOfKey;
  bool consecutive = true;

  QStringList quoted;
  if ( !keysGiven )
    quoted << SkrPostgresConn::quotedIdentifier( mKeyColumn );
  for ( int index : qAsConst( used ) )
    quoted << SkrPostgresConn::quotedIdentifier( mColumns.at( index ) );

  if ( !direct && mStageColumns != mColumns && !makeStageTable( error ) )
    return false;

  // into the table (its triggers and constraints act on each row copied as on an insert), or
  // into the staging table
  QStringList target = quoted;
  if ( direct && withGeometry )
    target << SkrPostgresConn::quotedIdentifier( mGeometryColumn );
  else if ( !direct )
    target << QLatin1String( STAGE_WKB );
  if ( !mConn->beginCopy( QStringLiteral( "COPY %1 (%2) FROM STDIN" ).arg( direct ? mQuotedTable : QStringLiteral( "pg_temp.skr_copy_stage" ), target.join( ',' ) ), &error ) )
    return false;
  // ended refused whole for \a reason, which \a error then says
  auto refuse = [&]( const QString & reason )
  {
    mConn->endCopy( reason );
    error = reason;
    return false;
  };

  // The lines go to the server a piece at a time as they are made (it takes each as it comes,
  // while the next features are converted), from one buffer.
  QByteArray data;
  data.reserve( COPY_PIECE + 4096 );
  // the geometries of the table's own form, kept for the read-back as they go (in one piece
  // the size of them all: grown feature by feature, it was copied again and again)
  QByteArray runWkb;
  QVector<int> runWkbEnds;
  if ( withGeometry && direct )
  {
    qint64 wkbBytes = 0;
    for ( int n = 0; n < available; ++n )
    {
      size_t size = 0;
      wkbOf( n, size );
      wkbBytes += qint64( size );
    }
    if ( wkbBytes > 0 && wkbBytes < std::numeric_limits<int>::max() )
      runWkb.reserve( int( wkbBytes ) );
    runWkbEnds.reserve( available );
  }
  int count = 0;
  for ( ; count < available; ++count )
  {
    if ( count > 0 )
    {
      const int added = addTexts( count );
      if ( added < 0 )
        return refuse( error );
      if ( added == 0 )
        break;
    }
    qint64 key = 0;
    if ( keysGiven )
    {
      const char *at = nullptr;
      qint32 size = 0;
      textOf( count, keyColumn, at, size );
      key = QByteArray::fromRawData( at, size ).toLongLong();
    }
    else
      key = mKeyReserve.at( count );
    if ( consecutive && count > 0 && key != keys.first() + count )
    {
      consecutive = false;
      for ( int n = 0; n < keys.size(); ++n )
        featureOfKey.insert( keys.at( n ), n );
    }
    if ( !consecutive )
    {
      if ( featureOfKey.contains( key ) )
        return refuse( tr( "two features were given the same key" ) );
      featureOfKey.insert( key, count );
    }
    keys << key;

    if ( !keysGiven )
    {
      data += QByteArray::number( key );
      data += '\t';
    }
    const char *at = texts.constData() + starts.at( count );
    for ( int column = 0; column < used.size(); ++column )
    {
      qint32 size = 0;
      std::memcpy( &size, at, sizeof size );
      at += sizeof size;
      if ( size == NULL_TEXT )
        data += "\\N";
      else
      {
        appendCopyText( data, at, size );
        at += size;
      }
      data += '\t';
    }
    if ( withGeometry )
    {
      size_t size = 0;
      const uchar *wkb = wkbOf( count, size );
      appendCopyGeometry( data, wkb, size, direct, columnType, mSrid );
      // while it is at hand: its bounds, and its bytes for the read-back
      noteWritten( flist.at( from + count ).geometry() );
      if ( direct )
      {
        runWkb.append( reinterpret_cast<const char *>( wkb ), int( size ) );
        runWkbEnds << runWkb.size();
      }
    }
    else
      data.chop( 1 );
    data += '\n';
    if ( data.size() >= COPY_PIECE )
    {
      if ( !mConn->putCopyData( data.constData(), data.size() ) )
        return refuse( tr( "the data could not be sent" ) );
      data.resize( 0 );
    }
  }
  if ( !mConn->putCopyData( data.constData(), data.size() ) )
    return refuse( tr( "the data could not be sent" ) );
  data = QByteArray();
  if ( !mConn->endCopy( QString(), &error ) )
    return false;
  if ( !direct && !insertStaged( quoted, error ) )
    return false;
  if ( keysGiven )
    mCommitGaveKeys = true;
  else
  {
    mKeyReserve.remove( 0, count );
    mKeysTaken += count;
  }
  for ( int n = 0; n < count; ++n )
    flist[from + n].setFeatureId( keys.at( n ) );
  mChange.added( count );
  copied = count;

  // Read back by the keys what the run wrote: a row whose every value the server writes as
  // the very text it was given (its geometry as the very WKB) holds what it was given; any
  // other difference (a value of a type the server writes in a form of its own, a number in
  // other digits) goes to the comparison of values by the value rule. A run of such texts is
  // read back while the next features are gathered: its result is taken, and compared, before
  // the connection runs anything else (the next run's copy, the commit), and a difference
  // fails the commit. (Its statements only read: no read-only scope of their own, whose
  // statements would cost each run.)
  if ( exact )
  {
    std::shared_ptr<CopiedRun> run = std::make_shared<CopiedRun>();
    run->keys = std::move( keys );
    run->consecutive = consecutive;
    run->featureOfKey = std::move( featureOfKey );
    run->used = used;
    run->texts = std::move( texts );
    run->starts = std::move( starts );
    run->wkb = std::move( runWkb );
    run->wkbEnds = std::move( runWkbEnds );
    return readBackLater( run, error );
  }
  return verifyCopied( flist, from, keys, used, error );
}

const QString &SkrPostgresProvider::keySequence()
{
  if ( !mKeySequenceLooked )
  {
    mKeySequenceLooked = true;
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT pg_get_serial_sequence($1,$2)" ), QList<QVariant>() << mQuotedTable << mKeyColumn );
    mKeySequence = r.ok() && r.rows() == 1 && !r.isNull( 0, 0 ) ? r.text( 0, 0 ) : QString();
  }
  return mKeySequence;
}

bool SkrPostgresProvider::reserveKeys( int available, QString &error )
{
  // taken from the sequence some thousands at a time, more as the commit takes more (what a
  // commit leaves unused is a gap in the numbers)
  if ( mKeyReserve.size() < available )
  {
    const int wanted = std::max( { available, KEYS_RESERVED, std::min( mKeysTaken, KEYS_RESERVED_MOST ) } );
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT nextval($1::regclass) FROM generate_series(1,$2)" ),
                                      QList<QVariant>() << mKeySequence << wanted, true );
    if ( !r.ok() || r.rows() < available )
    {
      error = mConn->errorOf( r );
      return false;
    }
    mKeyReserve.reserve( mKeyReserve.size() + r.rows() );
    for ( int row = 0; row < r.rows(); ++row )
    {
      if ( PQgetlength( r.get(), row, 0 ) != 8 )
      {
        error = tr( "the key's sequence gave no number" );
        return false;
      }
      mKeyReserve << readInt64( PQgetvalue( r.get(), row, 0 ) );
    }
  }
  return true;
}

bool SkrPostgresProvider::makeStageTable( QString &error )
{
  // the staging table of the commit's transaction: the table's columns with their types, and the WKB
  QStringList all;
  for ( const QString &column : qAsConst( mColumns ) )
    all << SkrPostgresConn::quotedIdentifier( column );
  if ( !mConn->command( QStringLiteral( "DROP TABLE IF EXISTS pg_temp.skr_copy_stage" ), &error )
       || !mConn->command( QStringLiteral( "CREATE TEMP TABLE skr_copy_stage ON COMMIT DROP AS SELECT %1 FROM %2 WITH NO DATA" )
                           .arg( all.join( ',' ), mQuotedTable ), &error )
       || !mConn->command( QStringLiteral( "ALTER TABLE pg_temp.skr_copy_stage ADD COLUMN %1 bytea" ).arg( QLatin1String( STAGE_WKB ) ), &error ) )
    return false;
  mStageColumns = mColumns;
  return true;
}

bool SkrPostgresProvider::insertStaged( const QStringList &quoted, QString &error )
{
  // into the table in one statement: its triggers and constraints act as on any insert
  QStringList source = quoted;
  QStringList target = quoted;
  target << SkrPostgresConn::quotedIdentifier( mGeometryColumn );
  source << geometryFromWkb( QStringLiteral( "moved.%1" ).arg( QLatin1String( STAGE_WKB ) ) );
  // (the staging table is emptied by truncation: deleted rows would stay in it until the commit, read by every batch)
  const SkrPostgresConn::Result inserted = mConn->exec( QStringLiteral( "INSERT INTO %1 (%2) SELECT %3 FROM pg_temp.skr_copy_stage moved" )
                                       .arg( mQuotedTable, target.join( ',' ), source.join( ',' ) ) );
  if ( !inserted.ok() )
  {
    error = mConn->errorOf( inserted );
    return false;
  }
  if ( !mConn->command( QStringLiteral( "TRUNCATE pg_temp.skr_copy_stage" ), &error ) )
    return false;
  return true;
}

bool SkrPostgresProvider::readBackLater( const std::shared_ptr<CopiedRun> &run, QString &error )
{
  const int last = std::min( run->keys.size(), READ_BACK_ROWS ) - 1;
  const bool sent = mConn->sendParams( readBackSql( *run ), readBackParameters( *run, 0, last ), true, [this, run]( const SkrPostgresConn::Result & r )
  {
    QString difference;
    if ( !checkRun( *run, r, difference ) )
    {
      mCommitFailed = true;
      if ( mCopyFailure.isEmpty() )
        mCopyFailure = tr( "the table does not hold what was written: %1" ).arg( difference );
    }
  } );
  if ( !sent )
  {
    error = tr( "what was written cannot be read back: %1" ).arg( mConn->lastError() );
    return false;
  }
  return true;
}

bool SkrPostgresProvider::verifyCopied( const SkrFeatureList &flist, int from, const QVector<qint64> &keys, const QList<int> &used, QString &error )
{
  const int count = keys.size();
  const bool withGeometry = !mGeometryColumn.isEmpty();
  SkrAttributeMap attributes;
  QHash<qint64, SkrWriteVerifier::CommitRecord::Written> written;
  written.reserve( count );
  for ( int n = 0; n < count; ++n )
  {
    const SkrFeature &f = flist.at( from + n );
    if ( !convertValues( f.id(), f.attributeMap(), attributes, error ) )
      return false;
    SkrWriteVerifier::CommitRecord::Written &given = written[keys.at( n )];
    for ( int index : qAsConst( used ) )
      given.values.insert( mColumns.at( index ), attributes.value( index ) );
    if ( withGeometry )
    {
      given.geometry = true;
      given.wkb = wkbParameter( f.geometry() ).toByteArray();
    }
  }
  QString difference;
  if ( !verifyWritten( written, difference ) )
  {
    error = tr( "the table does not hold what was written: %1" ).arg( difference );
    return false;
  }
  return true;
}

bool SkrPostgresProvider::CopiedRun::text( int n, int column, const char *&data, qint32 &size ) const
{
  const char *at = texts.constData() + starts.at( n );
  for ( int c = 0; ; ++c )
  {
    std::memcpy( &size, at, sizeof size );
    at += sizeof size;
    if ( c == column )
      break;
    at += std::max( size, 0 );
  }
  data = at;
  return size != NULL_TEXT;
}

QString SkrPostgresProvider::readBackSql( const CopiedRun &run ) const
{
  QString sql = QStringLiteral( "SELECT " ) + idExpression();
  QList<int> columns;
  sql += columnList( run.used, columns );
  if ( !mGeometryColumn.isEmpty() )
    sql += QStringLiteral( ",ST_AsBinary(%1,'NDR')" ).arg( geometryExpression() );
  // keys that follow one another as their range (an index scan where a list of them may
  // read the whole table; a row of another key in it is a difference), some thousands at a
  // time (what the client holds of a result stays small)
  const QString where = run.consecutive ? QStringLiteral( " FROM %1 WHERE %2 BETWEEN $1::int8 AND $2::int8" )
                        : QStringLiteral( " FROM %1 WHERE %2 = ANY($1::int8[])" );
  return sql + where.arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mKeyColumn ) );
}

QList<QVariant> SkrPostgresProvider::readBackParameters( const CopiedRun &run, int first, int last )
{
  QList<QVariant> parameters;
  if ( run.consecutive )
    return parameters << QString::number( run.keys.at( first ) ) << QString::number( run.keys.at( last ) );
  QByteArray keyList = "{";
  for ( int n = first; n <= last; ++n )
  {
    keyList += QByteArray::number( run.keys.at( n ) );
    keyList += ',';
  }
  keyList.back() = '}';
  return parameters << QString::fromLatin1( keyList );
}

bool SkrPostgresProvider::checkRun( const CopiedRun &run, const SkrPostgresConn::Result &firstRows, QString &difference )
{
  const int count = run.keys.size();
  std::vector<bool> seen( size_t( count ), false );
  bool same = true;
  for ( int first = 0; first < count && same; first += READ_BACK_ROWS )
  {
    const int last = std::min( count, first + READ_BACK_ROWS ) - 1;
    SkrPostgresConn::Result more;
    if ( first > 0 )
      more = mConn->execParams( readBackSql( run ), readBackParameters( run, first, last ), true );
    const SkrPostgresConn::Result &r = first > 0 ? more : firstRows;
    same = r.ok() && r.rows() == last - first + 1 && sameTexts( r, run, first, last, seen );
  }
  if ( same )
    return true;

  // the values given by the value rule: each as its text reads (exactText() gave only texts
  // that read as the very value given), the geometries as given
  const bool withGeometry = !mGeometryColumn.isEmpty();
  QHash<qint64, SkrWriteVerifier::CommitRecord::Written> written;
  written.reserve( count );
  for ( int n = 0; n < count; ++n )
  {
    SkrWriteVerifier::CommitRecord::Written &given = written[run.keys.at( n )];
    for ( int column = 0; column < run.used.size(); ++column )
    {
      const int index = run.used.at( column );
      const char *data = nullptr;
      qint32 size = 0;
      given.values.insert( mColumns.at( index ), run.text( n, column, data, size ) ? convertValue( index, data, size ) : QVariant( mFields[index].type() ) );
    }
    if ( withGeometry )
    {
      const int start = n > 0 ? run.wkbEnds.at( n - 1 ) : 0;
      given.geometry = true;
      given.wkb = run.wkb.mid( start, run.wkbEnds.at( n ) - start );
    }
  }
  return verifyWritten( written, difference );
}

bool SkrPostgresProvider::sameTexts( const SkrPostgresConn::Result &r, const CopiedRun &run, int first, int last, std::vector<bool> &seen ) const
{
  const bool withGeometry = !mGeometryColumn.isEmpty();
  const QVector<qint64> &keys = run.keys;
  PGresult *result = r.get();
  for ( int row = 0; row < r.rows(); ++row )
  {
    if ( PQgetlength( result, row, 0 ) != 8 )
      return false;
    const qint64 fid = readInt64( PQgetvalue( result, row, 0 ) );
    int n = -1;
    if ( run.consecutive )
      n = fid >= keys.at( first ) && fid <= keys.at( last ) ? first + int( fid - keys.at( first ) ) : -1;
    else
      n = run.featureOfKey.value( fid, -1 );
    if ( n < first || n > last || seen[size_t( n )] )
      return false;
    seen[size_t( n )] = true;
    for ( int column = 0; column < run.used.size(); ++column )
    {
      const char *given = nullptr;
      qint32 size = 0;
      const bool null = !run.text( n, column, given, size );
      if ( PQgetisnull( result, row, column + 1 ) )
      {
        if ( !null )
          return false;
        continue;
      }
      if ( null || PQgetlength( result, row, column + 1 ) != size || std::memcmp( PQgetvalue( result, row, column + 1 ), given, size_t( size ) ) != 0 )
        return false;
    }
    if ( withGeometry )
    {
      const int column = run.used.size() + 1;
      const int start = n > 0 ? run.wkbEnds.at( n - 1 ) : 0;
      const int size = run.wkbEnds.at( n ) - start;
      if ( PQgetisnull( result, row, column ) )
      {
        if ( size > 0 )
          return false;
        continue;
      }
      if ( size == 0 || PQgetlength( result, row, column ) != size || std::memcmp( PQgetvalue( result, row, column ), run.wkb.constData() + start, size_t( size ) ) != 0 )
        return false;
    }
  }
  return true;
}

bool SkrPostgresProvider::settleCopies( QString &error )
{
  mConn->settle();
  if ( mCopyFailure.isEmpty() )
    return true;
  error = mCopyFailure;
  mCopyFailure.clear();
  return false;
}
