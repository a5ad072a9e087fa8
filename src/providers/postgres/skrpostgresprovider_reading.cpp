// SkrPostgresProvider's reading: the selection (a binary cursor in a read scope, fetched in
// growing pieces) and its rows made features, a feature by its id, the filter (the subset
// string), the extent, the count, and the values of a field (least, greatest, distinct).

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"

#include "skrpostgresfilter.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace SkrPostgresProviderDetail;

namespace
{
  //! A number of a rectangle as SQL text; it never holds anything but a number.
  QString sqlNumber( double v )
  {
    // Seventeen significant digits carry a double through text and back unchanged, so the server
    // sees the very bounds the caller gave. Infinity and NaN would come out as bare words that SQL
    // does not read as numbers, so select() checks that the bounds are finite before it comes
    // here.
    return QString::number( v, 'g', 17 );
  }
}

// Tells the user at most once that a read ran out of time, however many methods notice it:
// mCutShortReported stays set until setSubsetString() clears it for a new filter. It does nothing
// when no read was cut short, so it can be called after any failure.
void SkrPostgresProvider::reportCutShort()
{
  if ( !mConn || !mConn->readCutShort() || mCutShortReported )
    return;
  mCutShortReported = true;
  reportError( tr( "The read of %1 was cut short: %2." ).arg( mQuotedTable, SkrPostgresConn::cutShortMessage() ) );
}

// Gathers what SkrPostgresFilter::check() needs to judge a filter against this table. Without a
// connection the PostGIS functions keep the default of the Columns type.
SkrPostgresFilter::Columns SkrPostgresProvider::filterColumns() const
{
  SkrPostgresFilter::Columns columns;
  columns.names = mAllColumns;
  columns.schema = mSchema;
  columns.table = mTable;
  // the session reads literals the standard way (setUpSession())
  columns.plainBackslashes = true;
  // PostGIS's functions as the database's PostGIS declares them
  if ( mConn )
    columns.postgis = mConn->postgisFunctions();
  return columns;
}

// Returns the rectangle kept from the last computation and asks the server nothing;
// updateExtents() is what refreshes it.
SkrRectangle SkrPostgresProvider::extent()
{
  return mExtent;
}

// Recomputes the extent only while mExtentCurrent is false. computeExtent() clears that flag again
// when it fails, so the next call here tries once more.
void SkrPostgresProvider::updateExtents()
{
  QMutexLocker locker( &mMutex );
  // the provider's own writes keep the extent up to date (see settleChange())
  if ( !mValid || !mConn || mExtentCurrent )
    return;
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  computeExtent();
}

// Starts from "no extent, but current" and corrects that as results come in: readBox clears
// mExtentNone when the server gives a box, and a failure clears mExtentCurrent. A layer without a
// geometry column therefore ends as current with no extent, and is not asked about again.
void SkrPostgresProvider::computeExtent()
{
  mExtent = SkrRectangle();
  mExtentNone = true;
  mExtentCurrent = true;
  if ( mGeometryColumn.isEmpty() || !mConn )
    return;
  if ( !mInCommit )
    finalizeSelection();
  // Continues the read its caller opened, as in updateExtents(), setSubsetString() and
  // reloadData(), so the extent spends what is left of that time budget and does not start a fresh
  // one.
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::ContinueRead );
  QString error;
  const SkrPostgresConn::ReadScope scope( *mConn, &error );
  if ( !scope.ok() )
  {
    // not computed: asked again at the next update
    mExtentCurrent = false;
    if ( mConn->readCutShort() )
      reportCutShort();
    else
      pushError( tr( "The extent of %1 cannot be computed: %2" ).arg( mQuotedTable, error ) );
    return;
  }
  const QString condition = layerCondition();
  // ST_Extent() aggregates geometries and has no form for geography, hence the cast.
  const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn ) + ( mIsGeography ? QStringLiteral( "::geometry" ) : QString() );

  // Takes over a box only when there is one. ST_Extent() over no rows, or over null geometries
  // alone, gives null; mExtent then stays as it is and mExtentNone stays true.
  auto readBox = [this]( const SkrPostgresConn::Result & r )
  {
    if ( r.ok() && r.rows() > 0 && !r.isNull( 0, 0 ) )
    {
      mExtent = SkrRectangle( r.text( 0, 0 ).toDouble(), r.text( 0, 1 ).toDouble(), r.text( 0, 2 ).toDouble(), r.text( 0, 3 ).toDouble() );
      mExtentNone = false;
    }
  };

  // the planner's statistics serve when asked for and no filter applies; outside a commit,
  // since a table without statistics fails the statement
  if ( mUri.useEstimatedMetadata() && condition.isEmpty() && !mInCommit && ( mRelKind == 'r' || mRelKind == 'p' ) )
  {
    // Schema, table and column go as parameters, so they are plain names here and not quoted
    // identifiers. If the statement fails or gives no box, mExtent is still empty and the exact
    // query below runs.
    readBox( mConn->execParams( QStringLiteral( "SELECT ST_XMin(e),ST_YMin(e),ST_XMax(e),ST_YMax(e) FROM (SELECT ST_EstimatedExtent($1,$2,$3) AS e) s" ),
                                QList<QVariant>() << mSchema << mTable << mGeometryColumn ) );
    if ( !mExtent.isEmpty() )
      return;
  }
  QString sql = QStringLiteral( "SELECT ST_XMin(e),ST_YMin(e),ST_XMax(e),ST_YMax(e) FROM (SELECT ST_Extent(%1) AS e FROM %2" ).arg( column, mQuotedTable );
  if ( !condition.isEmpty() )
    sql += QStringLiteral( " WHERE " ) + condition;
  sql += QStringLiteral( ") s" );
  const SkrPostgresConn::Result r = mConn->exec( sql );
  if ( !r.ok() )
  {
    // The flag was set at the start, so it has to be taken back here, or updateExtents() would
    // treat the empty rectangle as the answer and not ask again.
    mExtentCurrent = false;
    if ( mConn->readCutShort() )
      reportCutShort();
    else
      pushError( tr( "The extent of %1 cannot be computed: %2" ).arg( mQuotedTable, mConn->errorOf( r ) ) );
    return;
  }
  readBox( r );
}

// Counts the layer's rows and keeps the result in mFeatureCount. When the count cannot be made,
// the last known one stays and is returned, so the return value alone does not tell success from
// failure.
long SkrPostgresProvider::updateFeatureCount()
{
  QMutexLocker locker( &mMutex );
  if ( !mConn )
    return mFeatureCount;
  if ( !mInCommit )
    finalizeSelection();
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  const SkrPostgresConn::ReadScope scope( *mConn );
  if ( !scope.ok() )
  {
    reportCutShort();
    return mFeatureCount;
  }
  const QString condition = layerCondition();
  if ( mUri.useEstimatedMetadata() && condition.isEmpty() && ( mRelKind == 'r' || mRelKind == 'p' ) )
  {
    // to_regclass() gives null for a name it cannot resolve, so no row matches and the exact count
    // below is made instead. The name passed is the quoted one, since it is parsed like an
    // identifier in SQL.
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT reltuples::int8 FROM pg_class WHERE oid=to_regclass($1)" ),
                                      QList<QVariant>() << mQuotedTable );
    // a table never analysed has no estimate
    if ( r.rows() > 0 && r.text( 0, 0 ).toLongLong() >= 0 )
    {
      mFeatureCount = long( r.text( 0, 0 ).toLongLong() );
      return mFeatureCount;
    }
  }
  // The condition is appended after arg() has run and not passed through it, so a filter holding
  // something like '%1' in a LIKE pattern is not taken for a place marker.
  QString sql = QStringLiteral( "SELECT count(*) FROM %1" ).arg( mQuotedTable );
  if ( !condition.isEmpty() )
    sql += QStringLiteral( " WHERE " ) + condition;
  const SkrPostgresConn::Result r = mConn->exec( sql );
  if ( r.ok() && r.rows() > 0 )
    mFeatureCount = long( r.text( 0, 0 ).toLongLong() );
  else
    reportCutShort();
  return mFeatureCount;
}

// Takes a new filter in three steps: the filter check, a trial statement on the server, then the
// first count and extent if asked for. A refusal at any step returns false with the old filter in
// force. A blank filter skips the first two steps and removes the condition.
bool SkrPostgresProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  QMutexLocker locker( &mMutex );
  if ( !mConn )
    return false;
  // a new filter reads anew: what ran out of time before may not now
  const bool changed = ( subset.trimmed().isEmpty() ? QString() : subset ) != mSubset;
  // Saved together with mCutShortReported because a changed filter clears both; keepCutShort puts
  // them back if the filter is refused, so the old filter keeps the state it had.
  const bool wasCutShort = mConn->readCutShort();
  const bool wasReported = mCutShortReported;
  if ( changed )
  {
    mConn->setReadCutShort( false );
    mCutShortReported = false;
  }
  const auto keepCutShort = [this, wasCutShort, wasReported]
  {
    mConn->setReadCutShort( wasCutShort );
    mCutShortReported = wasReported;
  };
  // its check and first reads share one time budget
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  if ( !subset.trimmed().isEmpty() )
  {
    // the condition stands in parentheses inside other statements: it may hold only what a
    // condition over the layer's rows needs (columns, literals, operators, functions that
    // only compute), so that it can neither reach out of them nor act outside the read
    QString reason;
    if ( !SkrPostgresFilter::check( subset, filterColumns(), &reason ) )
    {
      keepCutShort();
      reportError( tr( "The filter %1 is refused: %2." ).arg( subset, reason ) );
      return false;
    }
    if ( !mInCommit )
      finalizeSelection();
    // the server parses and plans it once (it runs nothing: no row is asked for)
    QString error;
    // If the scope cannot be opened, no statement is sent and an empty result takes its place; the
    // message below then comes from error and not from the result.
    const SkrPostgresConn::ReadScope scope( *mConn, &error );
    const SkrPostgresConn::Result r = scope.ok() ? mConn->exec( QStringLiteral( "SELECT 1 FROM %1 WHERE (%2) LIMIT 0" ).arg( mQuotedTable, subset ) )
                                      : SkrPostgresConn::Result();
    if ( !r.ok() )
    {
      keepCutShort();
      reportError( tr( "The filter %1 cannot be applied: %2" ).arg( subset, scope.ok() ? mConn->errorOf( r ) : error ) );
      return false;
    }
  }
  if ( !mInCommit )
    finalizeSelection();
  // Kept for the case below where the first read under the new filter runs out of time and the
  // layer returns to the old one.
  const QString previous = mSubset;
  const long previousCount = mFeatureCount;
  const SkrRectangle previousExtent = mExtent;
  // Blank text is stored as a null string, so a filter of spaces counts as none; any other text is
  // kept as typed, outer spaces included.
  mSubset = subset.trimmed().isEmpty() ? QString() : subset;
  mUri.setSql( mSubset );
  setDataSourceUri( mUri.uri() );
  if ( updateFeatureCount )
  {
    // reported below, as the filter's
    mCutShortReported = true;
    // The parameter hides the method of the same name, hence this->. The method locks mMutex again
    // while it is held here, so the mutex has to be recursive.
    this->updateFeatureCount();
    computeExtent();
    // With the flag set, the count and the extent kept quiet about a read cut short. Clearing it
    // lets this method report the matter once: as a refusal of the new filter, or through
    // reportCutShort() when the filter is unchanged or was removed.
    mCutShortReported = false;
    if ( changed && !mSubset.isEmpty() && mConn->readCutShort() )
    {
      // a filter whose first read runs out of time is no filter to read by: the layer keeps its own
      mSubset = previous;
      mUri.setSql( mSubset );
      setDataSourceUri( mUri.uri() );
      mFeatureCount = previousCount;
      mExtent = previousExtent;
      keepCutShort();
      reportError( tr( "The filter %1 is refused: %2." ).arg( subset, SkrPostgresConn::cutShortMessage() ) );
      return false;
    }
    reportCutShort();
  }
  return true;
}

bool SkrPostgresProvider::supportsSubsetString()
{
  return true;
}

QString SkrPostgresProvider::subsetString()
{
  return mSubset;
}

void SkrPostgresProvider::reloadData()
{
  QMutexLocker locker( &mMutex );
  if ( !mValid )
    return;
  // The selection ends before the fields are loaded again, because mSelectColumns holds indexes
  // into mFields and an open cursor's rows would be read against the new list.
  finalizeSelection();
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  loadFields();
  updateFeatureCount();
  computeExtent();
}

// Ends the selection and drops the rows already fetched, but leaves mSelectSql alone, so rewind()
// can open the same selection again. It may run with no selection open; endRead() then gets -1 and
// has to accept it.
void SkrPostgresProvider::finalizeSelection()
{
  if ( !mConn )
    return;
  // the cursor goes with the read scope it was declared in, and with it whatever the
  // reading changed
  mConn->endRead( mCursorScope );
  mCursorScope = -1;
  mCursorOpen = false;
  mCursorExhausted = false;
  mFetched = SkrPostgresConn::Result();
  mFetchedRow = 0;
}

// Runs mSelectSql from the start under a new cursor, after closing the previous one. On failure no
// scope is left open and mCursorOpen stays false, so nextFeature() simply returns false.
bool SkrPostgresProvider::openCursor()
{
  finalizeSelection();
  if ( mSelectSql.isEmpty() )
    return false;
  QString error;
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  mCursorScope = mConn->beginRead( &error );
  if ( mCursorScope < 0 )
  {
    reportError( tr( "The features of %1 cannot be read: %2" ).arg( mQuotedTable, error ) );
    return false;
  }
  // Each cursor gets its own number, as in skrcur_1 and then skrcur_2; fetchRows() builds the name
  // from the same counter, so it must not change while a cursor is open.
  ++mCursorCount;
  if ( !mConn->command( QStringLiteral( "DECLARE skrcur_%1 BINARY NO SCROLL CURSOR FOR %2" ).arg( mCursorCount ).arg( mSelectSql ), &error ) )
  {
    reportError( tr( "The features of %1 cannot be read: %2" ).arg( mQuotedTable, error ) );
    // Nothing lives in the scope just begun, so it is ended here and does not stay open until the
    // next selection.
    mConn->endRead( mCursorScope );
    mCursorScope = -1;
    return false;
  }
  mCursorOpen = true;
  mCursorExhausted = false;
  mFetchSize = 500;
  mFetched = SkrPostgresConn::Result();
  mFetchedRow = 0;
  return true;
}

// Replaces mFetched with the next piece of the cursor and returns true only if it holds a row. A
// failure closes the selection, so the caller sees the same false as at the end and learns of the
// error from the report.
bool SkrPostgresProvider::fetchRows()
{
  if ( !mCursorOpen || mCursorExhausted )
    return false;
  // the rows of a selection go on spending the budget of its read
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::ContinueRead );
  if ( mConn->readCutShort() )
  {
    reportError( tr( "Reading %1 failed: %2." ).arg( mQuotedTable, SkrPostgresConn::cutShortMessage() ) );
    finalizeSelection();
    return false;
  }
  // the extended protocol asks for the rows' format itself: binary, as the cursor is declared
  mFetched = mConn->execParams( QStringLiteral( "FETCH FORWARD %1 FROM skrcur_%2" ).arg( mFetchSize ).arg( mCursorCount ), QList<QVariant>(), true );
  mFetchedRow = 0;
  if ( !mFetched.ok() )
  {
    reportError( tr( "Reading %1 failed: %2" ).arg( mQuotedTable, mConn->readCutShort() ? SkrPostgresConn::cutShortMessage() : mConn->errorOf( mFetched ) ) );
    finalizeSelection();
    return false;
  }
  // Fewer rows than asked for means the cursor is at its end, which saves a last round trip. With
  // 1200 rows, the first fetch gives 500, the second 700 of 1000, and the next call returns false
  // without asking. With exactly 500, a second fetch comes back empty.
  const int rows = mFetched.rows();
  if ( rows < mFetchSize )
    mCursorExhausted = true;
  // small first answers for a quick start, then larger ones
  mFetchSize = std::min( 5000, mFetchSize * 2 );
  return rows > 0;
}

// Builds the statement for a selection and opens its cursor; nextFeature() then hands out the
// rows. The columns come in a fixed order, id, geometry if wanted, then attributes, and readRow()
// counts through them in that order, so the two must change together.
void SkrPostgresProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  QMutexLocker locker( &mMutex );
  finalizeSelection();
  // Cleared before the validity check, so that rewind() cannot bring back an earlier selection
  // after this one was turned down.
  mSelectSql.clear();
  if ( !mValid )
    return;
  const bool hasGeometry = !mGeometryColumn.isEmpty();
  mSelectGeometry = fetchGeometry && hasGeometry;

  QString sql = QStringLiteral( "SELECT " ) + idExpression();
  if ( mSelectGeometry )
    sql += ',' + geometryExpression();
  sql += columnList( fetchAttributes, mSelectColumns );
  sql += QStringLiteral( " FROM " ) + mQuotedTable;

  QStringList conditions;
  // The parts are joined with AND further down, so layerCondition() has to bracket a filter that
  // contains OR, or the rectangle would apply to one side of it only.
  const QString condition = layerCondition();
  if ( !condition.isEmpty() )
    conditions << condition;
  if ( hasGeometry && !rect.isEmpty() && std::isfinite( rect.xMinimum() ) && std::isfinite( rect.yMinimum() )
       && std::isfinite( rect.xMaximum() ) && std::isfinite( rect.yMaximum() ) )
  {
    // the bounding-box operator uses the column's spatial index
    const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn );
    // PostGIS raises an error when two geometries of different SRIDs are compared, so the envelope
    // takes the column's. A negative mSrid becomes 0, which PostGIS reads as unknown.
    QString envelope = QStringLiteral( "ST_MakeEnvelope(%1,%2,%3,%4,%5)" )
                       .arg( sqlNumber( rect.xMinimum() ), sqlNumber( rect.yMinimum() ), sqlNumber( rect.xMaximum() ), sqlNumber( rect.yMaximum() ) )
                       .arg( mIsGeography ? 4326 : std::max( 0, mSrid ) );
    if ( mIsGeography )
      envelope += QStringLiteral( "::geography" );
    // ST_Intersects() tests the shapes themselves, while && compares bounding boxes only: a
    // diagonal line whose box overlaps the rectangle passes the second test even if the line
    // misses it.
    QString test = useIntersect
                   ? QStringLiteral( "ST_Intersects(%1,%2)" ).arg( column, envelope )
                   : QStringLiteral( "%1 && %2" ).arg( column, envelope );
    // Comparing a null geometry gives null, which WHERE drops, so such rows have to be let in by
    // name. The parentheses keep the OR from mixing with the other conditions.
    if ( mFetchFeaturesWithoutGeom )
      test = QStringLiteral( "(%1 OR %2 IS NULL)" ).arg( test, column );
    conditions << test;
  }
  if ( !conditions.isEmpty() )
    sql += QStringLiteral( " WHERE " ) + conditions.join( QLatin1String( " AND " ) );
  mSelectSql = sql;
  openCursor();
}

void SkrPostgresProvider::rewind()
{
  QMutexLocker locker( &mMutex );
  if ( !mSelectSql.isEmpty() )
    openCursor();
}

// Turns the server's text form of a value into the field's type. Text that does not parse, such as
// a number out of range, comes back as a string, so the value is still shown.
QVariant SkrPostgresProvider::convertValue( int index, const char *data, int length ) const
{
  const SkrField &field = mFields[index];
  // Wraps the caller's bytes without copying them, so it must not outlive data.
  const QByteArray bytes = QByteArray::fromRawData( data, length );
  bool ok = true;
  switch ( field.type() )
  {
    case QVariant::Int:
    {
      const int v = bytes.toInt( &ok );
      return ok ? QVariant( v ) : QVariant( QString::fromUtf8( data, length ) );
    }
    case QVariant::LongLong:
    {
      const qlonglong v = bytes.toLongLong( &ok );
      return ok ? QVariant( v ) : QVariant( QString::fromUtf8( data, length ) );
    }
    case QVariant::Double:
    {
      const double v = bytes.toDouble( &ok );
      if ( ok )
        return v;
      // the server writes non-finite numbers as words
      if ( bytes == "NaN" )
        return std::numeric_limits<double>::quiet_NaN();
      if ( bytes == "Infinity" )
        return std::numeric_limits<double>::infinity();
      if ( bytes == "-Infinity" )
        return -std::numeric_limits<double>::infinity();
      return QString::fromUtf8( data, length );
    }
    case QVariant::Bool:
      // The first letter is enough for both spellings: PostgreSQL prints a boolean as t or f, but
      // a cast to text gives true or false.
      return QVariant( length > 0 && ( data[0] == 't' || data[0] == 'T' ) );
    case QVariant::Date:
    {
      const QDate d = QDate::fromString( QString::fromLatin1( data, length ), Qt::ISODate );
      return d.isValid() ? QVariant( d ) : QVariant( QString::fromUtf8( data, length ) );
    }
    case QVariant::Time:
    {
      const QTime t = QTime::fromString( QString::fromLatin1( data, length ), Qt::ISODateWithMs );
      return t.isValid() ? QVariant( t ) : QVariant( QString::fromUtf8( data, length ) );
    }
    case QVariant::DateTime:
    {
      // "2020-05-01 10:00:00", or "2020-05-01 10:00:00+00" for a time stamp with zone (the session's zone is UTC)
      QString text = QString::fromLatin1( data, length );
      // Turns the text into the ISO form Qt parses: "2020-05-01 10:00:00+00" gets a T at position
      // 10 and its short zone completed, giving "2020-05-01T10:00:00+00:00". A value such as
      // "infinity" does not parse and is returned from data, untouched by these edits.
      text.replace( 10, 1, 'T' );
      static const QRegularExpression shortZone( QStringLiteral( "([+-]\\d\\d)$" ) );
      text.replace( shortZone, QStringLiteral( "\\1:00" ) );
      const QDateTime dt = QDateTime::fromString( text, Qt::ISODateWithMs );
      return dt.isValid() ? QVariant( dt ) : QVariant( QString::fromUtf8( data, length ) );
    }
    default:
      return QVariant( QString::fromUtf8( data, length ) );
  }
}

// Fills a feature from one row of a binary result. withGeometry and used must be those the
// statement was built with, since columns are found by position alone.
void SkrPostgresProvider::readRow( const SkrPostgresConn::Result &result, int row, SkrFeature &feature, bool withGeometry, const QList<int> &used )
{
  PGresult *r = result.get();
  // The id is expected as an int8 of eight bytes; any other length, a null included, gives the id
  // 0.
  feature.setFeatureId( PQgetlength( r, row, 0 ) == 8 ? readInt64( PQgetvalue( r, row, 0 ) ) : 0 );
  feature.setFields( mFields );
  int column = 1;
  if ( withGeometry )
  {
    const int size = PQgetisnull( r, row, column ) ? 0 : PQgetlength( r, row, column );
    const unsigned char *wkb = reinterpret_cast<const unsigned char *>( PQgetvalue( r, row, column ) );
    // the server sends its extended WKB: the SRID of a little-endian geometry is dropped
    // here, which gives the form the geometry stores as it is
    if ( size >= 9 && wkb[0] == 1 && ( wkb[4] & 0x20 ) )
    {
      // Four bytes shorter, for the SRID left out. A point with SRID has 1 + 4 + 4 + 16 = 25 bytes
      // and becomes 21: the order byte, the type without its SRID flag, then everything from byte
      // 9 on.
      mWkbBuffer.resize( size_t( size - 4 ) );
      mWkbBuffer[0] = 1;
      // Only the SRID flag goes; the bits that mark Z and M stay in the type, as the coordinates
      // that follow still have them.
      quint32 type = qFromLittleEndian<quint32>( wkb + 1 ) & ~0x20000000u;
      qToLittleEndian<quint32>( type, mWkbBuffer.data() + 1 );
      std::memcpy( mWkbBuffer.data() + 5, wkb + 9, size_t( size - 9 ) );
      feature.setGeometryFromWkb( mWkbBuffer.data(), mWkbBuffer.size() );
    }
    else
    {
      // A null geometry arrives as size 0 and is passed as a null pointer. Geometries without an
      // SRID, or in big-endian order, go on as they came.
      feature.setGeometryFromWkb( size > 0 ? wkb : nullptr, size_t( size ) );
    }
    ++column;
  }
  else
  {
    feature.setGeometryFromWkb( nullptr, 0 );
  }

  if ( feature.attributeMap().size() != used.size() )
    feature.clearAttributeMap();
  // convertValue() parses text, and a binary result carries text as its plain bytes, so
  // columnList() has to select the attributes as text.
  for ( int index : used )
  {
    if ( PQgetisnull( r, row, column ) )
      feature.addAttribute( index, QVariant( mFields[index].type() ) );
    else
      feature.addAttribute( index, convertValue( index, PQgetvalue( r, row, column ), PQgetlength( r, row, column ) ) );
    ++column;
  }
  feature.setValid( true );
  feature.clean();
}

// Hands out the fetched rows one by one and asks the server again only when they are used up. The
// feature is marked invalid first and stays so when false is returned.
bool SkrPostgresProvider::nextFeature( SkrFeature &feature )
{
  QMutexLocker locker( &mMutex );
  feature.setValid( false );
  if ( !mCursorOpen )
    return false;
  if ( mFetchedRow >= mFetched.rows() )
  {
    if ( !fetchRows() )
    {
      // the end: the cursor and its transaction go at once (they would hold the table)
      finalizeSelection();
      return false;
    }
  }
  readRow( mFetched, mFetchedRow++, feature, mSelectGeometry, mSelectColumns );
  return true;
}

// Reads one feature with a statement of its own. The column indexes go into a local list and not
// into mSelectColumns, so a selection in progress keeps its own.
bool SkrPostgresProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry, SkrAttributeList fetchAttributes )
{
  QMutexLocker locker( &mMutex );
  feature.setValid( false );
  if ( !mValid )
    return false;
  const bool withGeometry = fetchGeometry && !mGeometryColumn.isEmpty();
  QList<int> used;
  QString sql = QStringLiteral( "SELECT " ) + idExpression();
  if ( withGeometry )
    sql += ',' + geometryExpression();
  sql += columnList( fetchAttributes, used );
  sql += QStringLiteral( " FROM %1 WHERE %2" ).arg( mQuotedTable, idCondition( featureId ) );
  const QString condition = layerCondition();
  if ( !condition.isEmpty() )
    sql += QStringLiteral( " AND " ) + condition;
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  const SkrPostgresConn::ReadScope scope( *mConn );
  // The result is asked for in binary because readRow() takes the id as eight raw bytes and the
  // geometry as WKB.
  const SkrPostgresConn::Result r = mConn->execParams( sql, QList<QVariant>(), true );
  if ( !r.ok() )
  {
    pushError( tr( "Feature %1 of %2 cannot be read: %3" ).arg( featureId ).arg( mQuotedTable, mConn->errorOf( r ) ) );
    return false;
  }
  // An id that does not exist, or that the layer's condition leaves out, is not an error: nothing
  // is reported.
  if ( r.rows() == 0 )
    return false;
  readRow( r, 0, feature, withGeometry, used );
  return true;
}

// A negative mFeatureCount is given out as 0; updateFeatureCount() returns the raw value.
long SkrPostgresProvider::featureCount()
{
  return std::max( 0L, mFeatureCount );
}

QVariant SkrPostgresProvider::minimumValue( int index )
{
  return aggregateValue( index, QStringLiteral( "min" ) );
}

QVariant SkrPostgresProvider::maximumValue( int index )
{
  return aggregateValue( index, QStringLiteral( "max" ) );
}

QVariant SkrPostgresProvider::aggregateValue( int index, const QString &aggregate )
{
  QMutexLocker locker( &mMutex );
  // The index is checked against mColumns, yet convertValue() uses it on mFields, so the two lists
  // have to run in parallel.
  if ( !mValid || index < 0 || index >= mColumns.size() )
    return QVariant();
  if ( !mInCommit )
    finalizeSelection();
  // The result is cast to text because convertValue() reads text. Over no rows, or nulls alone,
  // the aggregate is null and an invalid QVariant is returned.
  QString sql = QStringLiteral( "SELECT %1(%2)::text FROM %3" ).arg( aggregate, SkrPostgresConn::quotedIdentifier( mColumns.at( index ) ), mQuotedTable );
  if ( !layerCondition().isEmpty() )
    sql += QStringLiteral( " WHERE " ) + layerCondition();
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  const SkrPostgresConn::ReadScope scope( *mConn );
  const SkrPostgresConn::Result r = mConn->exec( sql );
  if ( !r.ok() || r.rows() == 0 || r.isNull( 0, 0 ) )
    return QVariant();
  const QByteArray text = r.text( 0, 0 ).toUtf8();
  return convertValue( index, text.constData(), text.size() );
}

// Lists the distinct values of a field under the layer's condition. A limit of 0 gives an empty
// list, a negative one means no limit.
void SkrPostgresProvider::uniqueValues( int index, QList<QVariant> &uniqueValues, int limit )
{
  QMutexLocker locker( &mMutex );
  uniqueValues.clear();
  if ( !mValid || index < 0 || index >= mColumns.size() || limit == 0 )
    return;
  if ( !mInCommit )
    finalizeSelection();
  const QString column = SkrPostgresConn::quotedIdentifier( mColumns.at( index ) );
  QString sql = QStringLiteral( "SELECT %1::text FROM %2" ).arg( column, mQuotedTable );
  if ( !layerCondition().isEmpty() )
    sql += QStringLiteral( " WHERE " ) + layerCondition();
  sql += QStringLiteral( " GROUP BY %1 ORDER BY %1" ).arg( column );
  if ( limit > 0 )
    sql += QStringLiteral( " LIMIT %1" ).arg( limit );
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  const SkrPostgresConn::ReadScope scope( *mConn );
  const SkrPostgresConn::Result r = mConn->exec( sql );
  for ( int row = 0; row < r.rows(); ++row )
  {
    if ( r.isNull( row, 0 ) )
    {
      // GROUP BY puts all nulls into one group, so at most one null appears in the list, typed
      // like the field.
      uniqueValues << QVariant( mFields[index].type() );
      continue;
    }
    const QByteArray text = r.text( row, 0 ).toUtf8();
    uniqueValues << convertValue( index, text.constData(), text.size() );
  }
}
