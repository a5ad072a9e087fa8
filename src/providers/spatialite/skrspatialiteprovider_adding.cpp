// SkrSpatiaLiteProvider's adding of features: each row inserted with its values as they are
// bound and its geometry in SpatiaLite's own form where it is of the column's type (made here,
// taken by the column as it is), and the read-back of the rows a commit added: the very values
// and geometry bytes bound, or else the comparison by the value rule.

#include "skrspatialiteprovider.h"

#include "skrgeometry.h"
#include "skrrectangle.h"
#include "skrspatialiteblob.h"
#include "skrvalueconversion.h"

#include <cstring>
#include <limits>

#include <sqlite3.h>

using SkrSpatiaLiteUtils::quotedIdentifier;

//! What a row added in a commit was given, as it was bound.
struct SkrSpatiaLiteProvider::AddedRow
{
  //! Its row id, and its place in the features added.
  qint64 fid = 0;
  int feature = 0;
  //! The values bound, in the order of the columns bound (a key given none: not written).
  QVector<BoundValue> values;
  //! The blob bound (empty: the geometry went through SpatiaLite's SQL); none: no geometry.
  QByteArray blob;
  bool noGeometry = false;
};

void SkrSpatiaLiteProvider::boundValue( int index, const QVariant &value, BoundValue &bound ) const
{
  bound.bytes.clear();
  if ( value.isNull() || !value.isValid() )
  {
    bound.type = SQLITE_NULL;
    return;
  }
  switch ( mFields[index].type() )
  {
    case QVariant::Int:
    case QVariant::LongLong:
      bound.type = SQLITE_INTEGER;
      bound.whole = value.toLongLong();
      break;
    case QVariant::Bool:
      bound.type = SQLITE_INTEGER;
      bound.whole = value.toBool() ? 1 : 0;
      break;
    case QVariant::Double:
      bound.type = SQLITE_FLOAT;
      bound.real = value.toDouble();
      break;
    case QVariant::ByteArray:
      bound.type = SQLITE_BLOB;
      bound.bytes = value.toByteArray();
      break;
    default:
    {
      // texts, and dates and times as their ISO text
      bound.type = SQLITE_TEXT;
      if ( value.userType() == QMetaType::QString )
      {
        bound.bytes = static_cast<const QString *>( value.constData() )->toUtf8();
        break;
      }
      QString text;
      SkrValueConversion::toText( value, text );
      bound.bytes = text.toUtf8();
      break;
    }
  }
}

void SkrSpatiaLiteProvider::bindBound( sqlite3_stmt *stmt, int position, const BoundValue &bound )
{
  switch ( bound.type )
  {
    case SQLITE_INTEGER:
      sqlite3_bind_int64( stmt, position, bound.whole );
      break;
    case SQLITE_FLOAT:
      sqlite3_bind_double( stmt, position, bound.real );
      break;
    case SQLITE_TEXT:
      sqlite3_bind_text( stmt, position, bound.bytes.constData(), bound.bytes.size(), SQLITE_TRANSIENT );
      break;
    case SQLITE_BLOB:
      sqlite3_bind_blob( stmt, position, bound.bytes.constData(), bound.bytes.size(), SQLITE_TRANSIENT );
      break;
    default:
      sqlite3_bind_null( stmt, position );
      break;
  }
}

bool SkrSpatiaLiteProvider::holdsBound( sqlite3_stmt *stmt, int column, const BoundValue &bound )
{
  if ( bound.type < 0 )
    return true;
  if ( sqlite3_column_type( stmt, column ) != bound.type )
    return false;
  switch ( bound.type )
  {
    case SQLITE_INTEGER:
      return sqlite3_column_int64( stmt, column ) == bound.whole;
    case SQLITE_FLOAT:
    {
      const double stored = sqlite3_column_double( stmt, column );
      return std::memcmp( &stored, &bound.real, sizeof stored ) == 0;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
    {
      const void *data = bound.type == SQLITE_TEXT ? static_cast<const void *>( sqlite3_column_text( stmt, column ) ) : sqlite3_column_blob( stmt, column );
      const int size = sqlite3_column_bytes( stmt, column );
      return size == bound.bytes.size() && ( size == 0 || std::memcmp( data, bound.bytes.constData(), size_t( size ) ) == 0 );
    }
    default:
      return true;
  }
}

quint32 SkrSpatiaLiteProvider::blobColumnType() const
{
  const quint32 flat = quint32( Skerry::flatType( mWkbType ) );
  if ( mGeometryColumn.isEmpty() || flat < 1 || flat > 6 )
    return 0;
  return flat + ( Skerry::hasZ( mWkbType ) ? 1000 : 0 ) + ( mHasM ? 2000 : 0 );
}

bool SkrSpatiaLiteProvider::addFeatures( SkrFeatureList &flist )
{
  if ( !( capabilities() & AddFeatures ) )
    return false;
  if ( flist.isEmpty() )
    return true;
  if ( !begin( AddFeatures ) )
    return false;

  bool ok = true;
  QString error;
  // The row a view's trigger inserts into its table is not the connection's last insert
  // once the trigger has run: it is the row that has the new largest row id.
  qint64 largest = mIsView ? largestViewRowId( std::numeric_limits<qint64>::min() ) : 0;
  // one statement for the features of the same columns (most often all of them), prepared
  // once: for the geometries of the column's own type made into its blob here, and for
  // those SpatiaLite's SQL converts
  QHash<QList<int>, sqlite3_stmt *> statements[2];
  const quint32 columnType = blobColumnType();
  // what the features were given, read back as soon as they are written (in a commit)
  QVector<AddedRow> added;
  if ( mInCommit )
    added.reserve( flist.size() );
  // the columns each feature gave, the same for all of them (else the read-back compares by the value rule)
  QList<int> addedColumns;
  bool sameColumns = true;
  SkrAttributeMap attributes;
  QList<int> bound;
  QStringList columns;
  QStringList values;
  QByteArray wkb;
  AddedRow row;
  // the feature refused, by the id it came with
  SkrFeatureId refused = 0;
  for ( int n = 0; n < flist.size(); ++n )
  {
    SkrFeature &f = flist[n];
    refused = f.id();
    if ( !convertValues( f.id(), f.attributeMap(), attributes, error ) )
    {
      ok = false;
      break;
    }
    bound.clear();
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
    {
      if ( mFields.contains( it.key() ) )
        bound << it.key();
    }
    // the geometry as the column's blob where it is of its type
    const SkrGeometry *geometry = f.geometry();
    const bool withGeometry = !mGeometryColumn.isEmpty() && geometry && !geometry->isNull();
    double bounds[4];
    quint32 type = 0;
    row.blob.clear();
    if ( withGeometry )
    {
      // SpatiaLite reads z and m from the ISO type codes only: the old bit 31 for z makes its
      // GeomFromWKB give NULL
      wkb = geometry->exportToIsoWkb();
      if ( !columnType || !SkrSpatiaLiteBlob::fromWkb( reinterpret_cast<const uchar *>( wkb.constData() ), size_t( wkb.size() ), mSrid, row.blob, bounds, type )
           || type != columnType )
        row.blob.clear();
    }
    const bool direct = !row.blob.isEmpty();

    // the values bound in the order of their fields, the geometry after them
    const int position = bound.size() + 1;
    sqlite3_stmt *&stmt = statements[direct ? 0 : 1][bound];
    if ( !stmt )
    {
      columns.clear();
      values.clear();
      for ( int i = 0; i < bound.size(); ++i )
      {
        columns << quotedIdentifier( mColumns.at( bound.at( i ) ) );
        values << QStringLiteral( "?%1" ).arg( i + 1 );
      }
      if ( !mGeometryColumn.isEmpty() )
      {
        columns << quotedIdentifier( mGeometryColumn );
        values << ( direct ? QStringLiteral( "?%1" ).arg( position ) : geometryExpression( position ) );
      }
      const QString sql = columns.isEmpty()
                          ? QStringLiteral( "INSERT INTO %1 DEFAULT VALUES" ).arg( quotedIdentifier( mTable ) )
                          : QStringLiteral( "INSERT INTO %1 (%2) VALUES (%3)" ).arg( quotedIdentifier( mTable ), columns.join( ',' ), values.join( ',' ) );
      ok = sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK;
    }
    else
      sqlite3_reset( stmt );
    row.values.resize( bound.size() );
    for ( int i = 0; ok && i < bound.size(); ++i )
    {
      boundValue( bound.at( i ), attributes.value( bound.at( i ) ), row.values[i] );
      bindBound( stmt, i + 1, row.values.at( i ) );
    }
    if ( ok && !mGeometryColumn.isEmpty() )
    {
      if ( direct )
        sqlite3_bind_blob( stmt, position, row.blob.constData(), row.blob.size(), SQLITE_STATIC );
      else if ( withGeometry )
        sqlite3_bind_blob( stmt, position, wkb.constData(), wkb.size(), SQLITE_STATIC );
      else
        sqlite3_bind_null( stmt, position );
    }
    if ( ok && sqlite3_step( stmt ) != SQLITE_DONE )
      ok = false;
    if ( !ok && error.isEmpty() )
      error = tr( "feature %1: %2" ).arg( refused ).arg( mDb.lastError() );
    if ( !ok )
      break;
    mChange.added( 1 );
    if ( direct )
      mChange.wrote( SkrRectangle( bounds[0], bounds[1], bounds[2], bounds[3] ) );
    else if ( withGeometry )
      noteWritten( geometry );
    bool identified = true;
    if ( !mIsView )
    {
      f.setFeatureId( sqlite3_last_insert_rowid( mDb.handle() ) );
    }
    else
    {
      const qint64 after = largestViewRowId( largest );
      identified = after != largest;
      if ( identified )
        f.setFeatureId( after );
      largest = after;
    }
    if ( mInCommit && identified )
    {
      // read back before the commit ends: what was bound (a key given no value gets the row id)
      for ( int i = 0; i < bound.size(); ++i )
      {
        if ( row.values.at( i ).type == SQLITE_NULL && mKeyFields.contains( bound.at( i ) ) )
          row.values[i].type = -1;
      }
      row.fid = f.id();
      row.feature = n;
      row.noGeometry = !withGeometry;
      if ( added.isEmpty() )
        addedColumns = bound;
      else
        sameColumns = sameColumns && bound == addedColumns;
      added << row;
    }
  }
  for ( const QHash<QList<int>, sqlite3_stmt *> &prepared : statements )
  {
    for ( sqlite3_stmt *stmt : prepared )
      sqlite3_finalize( stmt );
  }
  if ( !ok )
    pushError( tr( "A feature could not be added to %1: %2" ).arg( mTable, error ) );
  // The features added are read back at once, in the commit's transaction: what it holds of
  // them is kept no longer than the batch (a trigger of a later change that alters them is
  // the later change's to find). Rows that hold the very values and blobs bound are as they
  // were given; any other is compared by the value rule.
  if ( ok && mInCommit && !added.isEmpty() && !( sameColumns && addedAsBound( added, addedColumns ) ) )
  {
    QHash<qint64, SkrWriteVerifier::CommitRecord::Written> written;
    written.reserve( added.size() );
    for ( const AddedRow &given : qAsConst( added ) )
    {
      const SkrFeature &f = flist.at( given.feature );
      QString unused;
      convertValues( f.id(), f.attributeMap(), attributes, unused );
      SkrWriteVerifier::CommitRecord::Written &record = written[given.fid];
      for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
      {
        if ( !mFields.contains( it.key() ) || ( mKeyFields.contains( it.key() ) && ( it->isNull() || !it->isValid() ) ) )
          continue;
        record.values.insert( mColumns.at( it.key() ), it.value() );
      }
      if ( !mGeometryColumn.isEmpty() )
      {
        record.geometry = true;
        record.wkb = f.geometry() ? f.geometry()->exportToIsoWkb() : QByteArray();
      }
    }
    QString difference;
    if ( !verifyRows( written, QSet<qint64>(), difference ) )
    {
      ok = false;
      pushError( tr( "The changes to %1 were not saved: the table does not hold what was written: %2. The transaction was rolled back; nothing was written." )
                 .arg( mTable, difference ) );
    }
  }
  return finish( ok, tr( "Adding features" ) );
}

bool SkrSpatiaLiteProvider::addedAsBound( const QVector<AddedRow> &added, const QList<int> &bound )
{
  // a run of consecutive row ids (as an insert numbers them), read in one statement
  const qint64 first = added.first().fid;
  const qint64 last = added.last().fid;
  if ( last - first != added.size() - 1 )
    return false;
  QString sql = QStringLiteral( "SELECT %1" ).arg( mRowId );
  const bool withGeometry = !mGeometryColumn.isEmpty();
  if ( withGeometry )
    sql += QLatin1Char( ',' ) + quotedIdentifier( mGeometryColumn );
  for ( int index : bound )
    sql += QLatin1Char( ',' ) + quotedIdentifier( mColumns.at( index ) );
  sql += QStringLiteral( " FROM %1 WHERE %2 BETWEEN ?1 AND ?2" ).arg( quotedIdentifier( mTable ), mRowId );
  sqlite3_stmt *stmt = nullptr;
  if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
  {
    sqlite3_finalize( stmt );
    return false;
  }
  sqlite3_bind_int64( stmt, 1, first );
  sqlite3_bind_int64( stmt, 2, last );
  std::vector<bool> seen( size_t( added.size() ), false );
  int read = 0;
  bool same = true;
  int rc = SQLITE_ROW;
  while ( same && ( rc = sqlite3_step( stmt ) ) == SQLITE_ROW )
  {
    const qint64 fid = sqlite3_column_int64( stmt, 0 );
    const qint64 n = fid - first;
    if ( n < 0 || n >= added.size() || seen[size_t( n )] || added.at( int( n ) ).fid != fid )
    {
      same = false;
      break;
    }
    seen[size_t( n )] = true;
    ++read;
    const AddedRow &given = added.at( int( n ) );
    int column = 1;
    if ( withGeometry )
    {
      const int size = sqlite3_column_bytes( stmt, column );
      if ( given.noGeometry )
        same = sqlite3_column_type( stmt, column ) == SQLITE_NULL;
      else
        same = !given.blob.isEmpty() && sqlite3_column_type( stmt, column ) == SQLITE_BLOB && size == given.blob.size()
               && std::memcmp( sqlite3_column_blob( stmt, column ), given.blob.constData(), size_t( size ) ) == 0;
      ++column;
    }
    for ( int i = 0; same && i < given.values.size(); ++i, ++column )
      same = holdsBound( stmt, column, given.values.at( i ) );
  }
  sqlite3_finalize( stmt );
  return same && rc == SQLITE_DONE && read == added.size();
}
