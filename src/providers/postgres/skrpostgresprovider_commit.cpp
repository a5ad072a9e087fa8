// SkrPostgresProvider's transactions and commits: the transaction of a change or the commit's
// (begun, committed or rolled back), the key's sequence moved past keys written as given, the
// count and the extent kept up to date from what the writes did, and the read-back that
// compares what the commit wrote with what it was given before it commits.

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"

#include "skrgeometry.h"
#include "skrmessagelog.h"
#include "skrpostgresconnections.h"
#include "skrwriteverifier.h"

#include <QMap>

using namespace SkrPostgresProviderDetail;

namespace
{
  //! Whether the server writes a value of the column type \a oid as the value given (else in a form of its own: arrays, json, uuid, char(n)...).
  bool keepsValueAsGiven( unsigned int oid )
  {
    switch ( oid )
    {
      case PgBool:
      case PgInt8:
      case PgInt2:
      case PgInt4:
      case PgOid:
      case PgFloat4:
      case PgFloat8:
      case PgDate:
      case PgTime:
      case PgTimestamp:
      case PgTimestampTz:
      case PgNumeric:
      case PgName:
      case PgText:
      case PgVarchar:
        return true;
      default:
        return false;
    }
  }
}

bool SkrPostgresProvider::beginTransaction( const QString &failure )
{
  QString error;
  if ( !mConn->command( QStringLiteral( "BEGIN READ WRITE" ), &error ) )
  {
    reportError( failure.arg( error ) );
    return false;
  }
  // a write waits for another connection's lock, and runs, as long as a read may, no longer
  const qint64 limitMs = qint64( SkrPostgresConnections::readTimeLimit() ) * 1000;
  if ( limitMs > 0 && ( !mConn->command( QStringLiteral( "SET LOCAL lock_timeout TO %1" ).arg( limitMs ), &error )
                        || !mConn->command( QStringLiteral( "SET LOCAL statement_timeout TO %1" ).arg( limitMs ), &error ) ) )
  {
    rollBack();
    reportError( failure.arg( error ) );
    return false;
  }
  return true;
}

bool SkrPostgresProvider::commitTransaction( QString &error )
{
  error.clear();
  const SkrPostgresConn::Result r = mConn->exec( QStringLiteral( "COMMIT" ) );
  // a transaction that failed on the way answers "ROLLBACK" to COMMIT
  if ( r.ok() && r.commandStatus() == QLatin1String( "COMMIT" ) )
    return true;
  if ( !r.ok() )
    error = mConn->errorOf( r );
  return false;
}

void SkrPostgresProvider::rollBack()
{
  if ( mConn->inTransaction() )
    mConn->exec( QStringLiteral( "ROLLBACK" ) );
}

bool SkrPostgresProvider::beginWrite()
{
  finalizeSelection();
  if ( mInCommit )
    return !mCommitFailed;
  mChange.clear();
  return beginTransaction( tr( "The change cannot start: %1" ) );
}

bool SkrPostgresProvider::endWrite( bool ok, const QString &what )
{
  if ( mInCommit )
  {
    if ( !ok )
      mCommitFailed = true;
    return ok;
  }
  if ( ok )
  {
    QString error;
    ok = commitTransaction( error );
    if ( !ok )
      pushError( tr( "%1 could not be committed: %2" ).arg( what, error ) );
  }
  if ( !ok )
  {
    rollBack();
    SkrMessageLog::logMessage( tr( "%1 failed on %2; nothing was changed." ).arg( what, mQuotedTable ), tr( "PostGIS" ), SkrMessageLog::WARNING );
    loadFields();
    mChange.clear();
    return false;
  }
  settleChange();
  return true;
}

bool SkrPostgresProvider::writeChange( int capability, bool nothingToDo, const QString &what, const QString &failure, const QString &subject,
                                       const std::function<bool( QString & )> &change )
{
  QMutexLocker locker( &mMutex );
  if ( !( capabilities() & capability ) )
    return false;
  if ( nothingToDo )
    return true;
  if ( !beginWrite() )
    return false;
  QString error;
  const bool ok = change( error );
  if ( !ok )
    pushError( failure.arg( subject, error ) );
  return endWrite( ok, what );
}

bool SkrPostgresProvider::beginCommit()
{
  QMutexLocker locker( &mMutex );
  if ( !mValid || !( capabilities() & EditingCapabilities ) || mInCommit )
    return false;
  finalizeSelection();
  if ( !beginTransaction( tr( "The changes cannot be written: %1" ) ) )
    return false;
  startCommit();
  return true;
}

void SkrPostgresProvider::startCommit()
{
  mInCommit = true;
  mCommitFailed = false;
  mCommitGaveKeys = false;
  mStageColumns.clear();
  mKeyReserve.clear();
  mKeysTaken = 0;
  mCopyFailure.clear();
  mCommit.clear();
  mChange.clear();
}

bool SkrPostgresProvider::advanceKeySequence( QString &error )
{
  // keys written as given leave the sequence behind them: it moves on to the largest key
  // (an index read), so that the next row the server numbers gets a key of its own
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT setval(s::regclass, greatest(m, nextval(s::regclass))) FROM "
                                          "(SELECT pg_get_serial_sequence($1, $2) AS s, (SELECT max(%1) FROM %2) AS m) x WHERE s IS NOT NULL AND m IS NOT NULL" )
                                      .arg( SkrPostgresConn::quotedIdentifier( mKeyColumn ), mQuotedTable ),
                                      QList<QVariant>() << mQuotedTable << mKeyColumn );
  if ( !r.ok() )
    error = mConn->errorOf( r );
  return r.ok();
}

bool SkrPostgresProvider::endCommit( bool success )
{
  QMutexLocker locker( &mMutex );
  if ( !mInCommit )
    return success;
  finalizeSelection();
  bool ok = false;
  QString copyFailure;
  if ( !settleCopies( copyFailure ) && success )
    pushError( tr( "The changes to %1 were not saved: %2. The transaction was rolled back; nothing was written." ).arg( mQuotedTable, copyFailure ) );
  if ( success && !mCommitFailed )
  {
    // what the transaction wrote is read back within it first: a difference rolls it back
    QString difference;
    QString keyError;
    if ( mCommitGaveKeys && !advanceKeySequence( keyError ) )
    {
      pushError( tr( "The changes to %1 were not saved: the numbering of its key could not follow the keys written: %2. The transaction was rolled back; nothing was written." )
                 .arg( mQuotedTable, keyError ) );
    }
    else if ( !verifyCommit( difference ) )
    {
      pushError( tr( "The changes to %1 were not saved: the table does not hold what was written: %2. The transaction was rolled back; nothing was written." )
                 .arg( mQuotedTable, difference ) );
    }
    else
    {
      QString error;
      ok = commitTransaction( error );
      if ( !ok )
        pushError( tr( "The changes to %1 could not be committed: %2" ).arg( mQuotedTable, error.isEmpty() ? tr( "the transaction had failed" ) : error ) );
    }
  }
  mInCommit = false;
  mCommit.clear();
  // the staging table of copies went with the transaction
  mStageColumns.clear();
  if ( !ok )
  {
    rollBack();
    SkrMessageLog::logMessage( tr( "The changes to %1 were rolled back: nothing was written." ).arg( mQuotedTable ), tr( "PostGIS" ), SkrMessageLog::WARNING );
  }
  mCommitFailed = false;
  loadFields();
  // a commit rolled back left the count and the extent as they were
  if ( ok )
    settleChange();
  mChange.clear();
  return ok;
}

void SkrPostgresProvider::settleChange()
{
  // what the writes did gives the count and the extent; a filter the new rows may not meet,
  // or a geometry gone from the edge of the extent, asks the table
  mChange.settle( !layerCondition().isEmpty(), mFeatureCount, mExtent, mExtentNone,
                  [this] { updateFeatureCount(); }, [this] { computeExtent(); } );
}

void SkrPostgresProvider::noteWritten( const SkrGeometry *geometry )
{
  SkrRectangle box;
  if ( boundsOf( geometry, box ) )
    mChange.wrote( box );
}

bool SkrPostgresProvider::boundsOf( const SkrGeometry *geometry, SkrRectangle &box )
{
  if ( !geometry || geometry->isNull() )
    return false;
  box = geometry->boundingBox();
  // (the bounds of an empty geometry read as those of a point at the origin)
  return !( box.xMinimum() == 0 && box.yMinimum() == 0 && box.xMaximum() == 0 && box.yMaximum() == 0 ) || !geometry->isGeosEmpty();
}

bool SkrPostgresProvider::noteGoing( const QString &keys, QString &error )
{
  // the bounds of the geometries a write removes or replaces, read by their keys before it
  if ( mGeometryColumn.isEmpty() || mExtentNone )
    return true;
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT ST_XMin(b),ST_YMin(b),ST_XMax(b),ST_YMax(b) FROM (SELECT Box2D(%1) AS b FROM %2 WHERE %3 = ANY($1::int8[])) s WHERE b IS NOT NULL" )
                                      .arg( SkrPostgresConn::quotedIdentifier( mGeometryColumn ) + ( mIsGeography ? QStringLiteral( "::geometry" ) : QString() ),
                                            mQuotedTable, SkrPostgresConn::quotedIdentifier( mKeyColumn ) ),
                                      QList<QVariant>() << keys );
  if ( !r.ok() )
  {
    error = mConn->errorOf( r );
    return false;
  }
  for ( int row = 0; row < r.rows(); ++row )
    mChange.went( SkrRectangle( r.text( row, 0 ).toDouble(), r.text( row, 1 ).toDouble(), r.text( row, 2 ).toDouble(), r.text( row, 3 ).toDouble() ), mExtent );
  return true;
}

bool SkrPostgresProvider::normalTexts( const QString &typeName, QStringList &texts, QString &error ) const
{
  if ( texts.isEmpty() )
    return true;
  // the type name as the server writes it (format_type() quotes what needs it), with its
  // modifier: char(5) pads to five, where a bare character would cut to one
  const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT (u.x::%1)::text FROM unnest($1::text[]) WITH ORDINALITY AS u(x, n) ORDER BY u.n" ).arg( typeName ),
                                    QList<QVariant>() << textArray( texts ) );
  if ( !r.ok() || r.rows() != texts.size() )
  {
    error = mConn->errorOf( r );
    return false;
  }
  for ( int row = 0; row < r.rows(); ++row )
    texts[row] = r.text( row, 0 );
  return true;
}

bool SkrPostgresProvider::verifyCommit( QString &difference )
{
  // the reads run in a read-only savepoint of the commit's transaction: they see what it wrote
  // and change nothing
  QString scopeError;
  const SkrPostgresConn::ReadScope scope( *mConn, &scopeError );
  if ( !scope.ok() )
  {
    difference = tr( "what was written cannot be read back: %1" ).arg( scopeError );
    return false;
  }
  // the columns as the table has them now
  loadFields();
  for ( const QString &column : qAsConst( mCommit.addedColumns ) )
  {
    if ( !mColumns.contains( column ) )
    {
      difference = tr( "the field %1 that was added is not there" ).arg( column );
      return false;
    }
  }
  for ( const QString &column : qAsConst( mCommit.droppedColumns ) )
  {
    if ( !mCommit.addedColumns.contains( column ) && mColumns.contains( column ) )
    {
      difference = tr( "the field %1 that was deleted is still there" ).arg( column );
      return false;
    }
  }

  // the deleted rows are gone
  QStringList deleted;
  for ( qint64 id : qAsConst( mCommit.deleted ) )
  {
    if ( !mCommit.written.contains( id ) )
      deleted << QString::number( id );
  }
  if ( !deleted.isEmpty() )
  {
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT %1::text FROM %2 WHERE %1 = ANY($1::int8[]) LIMIT 1" )
                                      .arg( SkrPostgresConn::quotedIdentifier( mKeyColumn ), mQuotedTable ),
                                      QList<QVariant>() << QStringLiteral( "{%1}" ).arg( deleted.join( ',' ) ) );
    if ( !r.ok() )
    {
      difference = tr( "the deleted rows cannot be looked for: %1" ).arg( mConn->errorOf( r ) );
      return false;
    }
    if ( r.rows() > 0 )
    {
      difference = tr( "feature %1 that was deleted is still there" ).arg( r.text( 0, 0 ) );
      return false;
    }
  }
  return verifyWritten( mCommit.written, difference );
}

bool SkrPostgresProvider::verifyWritten( const QHash<qint64, SkrWriteVerifier::CommitRecord::Written> &written, QString &difference )
{
  if ( written.isEmpty() )
    return true;

  // what each feature was given, by the index of the columns; a value of a type the server
  // writes in a form of its own as that form
  SkrWriteVerifier verifier( QStringLiteral( "PostgreSQL" ) );
  verifier.setPairing( SkrWriteVerifier::ByFeatureId );
  verifier.setFieldNames( mColumns );
  const bool typed = mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry;
  // z and m the column does not hold are left out as the geometry is written
  verifier.setZMayBeDropped( typed && !Skerry::hasZ( mWkbType ) );
  verifier.setMMayBeDropped( typed && !mHasM );
  QVector<qint64> ids;
  QVector<QVector<QVariant>> rows;
  // by field: the rows whose value is put in the form the server writes it in
  QMap<int, QVector<int>> inTheirForm;
  for ( auto it = written.constBegin(); it != written.constEnd(); ++it )
  {
    QVector<QVariant> values( mColumns.size(), SkrWriteVerifier::unwritten() );
    for ( auto v = it->values.constBegin(); v != it->values.constEnd(); ++v )
    {
      const int index = mColumns.indexOf( v.key() );
      if ( index < 0 )
      {
        difference = tr( "feature %1: field %2 did not arrive" ).arg( it.key() ).arg( v.key() );
        return false;
      }
      values[index] = v.value();
      if ( !keepsValueAsGiven( mColumnTypes.at( index ) ) && !v.value().isNull() && v.value().isValid() )
        inTheirForm[index] << rows.size();
    }
    ids << it.key();
    rows << values;
  }
  for ( auto it = inTheirForm.constBegin(); it != inTheirForm.constEnd(); ++it )
  {
    const int index = it.key();
    QStringList texts;
    for ( int row : it.value() )
    {
      const QVariant &value = rows.at( row ).at( index );
      QString text;
      if ( !SkrValueConversion::toText( value, text ) )
        text = value.toString();
      texts << text;
    }
    QString error;
    if ( !normalTexts( mColumnTypeNames.value( index ), texts, error ) )
    {
      difference = tr( "the values of field %1 cannot be compared: %2" ).arg( mColumns.at( index ), error );
      return false;
    }
    for ( int i = 0; i < texts.size(); ++i )
    {
      const QByteArray bytes = texts.at( i ).toUtf8();
      rows[it.value().at( i )][index] = convertValue( index, bytes.constData(), bytes.size() );
    }
  }
  QStringList keys;
  for ( int i = 0; i < ids.size(); ++i )
  {
    const SkrWriteVerifier::CommitRecord::Written &given = written[ids.at( i )];
    if ( given.geometry && !mGeometryColumn.isEmpty() )
      verifier.addFeature( ids.at( i ), rows.at( i ), given.wkb );
    else
      verifier.addValues( ids.at( i ), rows.at( i ) );
    keys << QString::number( ids.at( i ) );
  }

  // the rows read back by their keys, in one statement (no read of the whole table)
  QString sql = QStringLiteral( "SELECT " ) + idExpression();
  const bool withGeometry = !mGeometryColumn.isEmpty();
  if ( withGeometry )
    sql += QStringLiteral( ",ST_AsBinary(%1)" ).arg( geometryExpression() );
  QList<int> all;
  for ( int i = 0; i < mColumns.size(); ++i )
    all << i;
  QList<int> used;
  sql += columnList( all, used );
  sql += QStringLiteral( " FROM %1 WHERE %2 = ANY($1::int8[])" ).arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mKeyColumn ) );
  const SkrPostgresConn::Result r = mConn->execParams( sql, QList<QVariant>() << QStringLiteral( "{%1}" ).arg( keys.join( ',' ) ), true );
  SkrWriteVerifier::ReadBackList readBack( mColumns );
  if ( !r.ok() )
    readBack.setError( mConn->errorOf( r ) );
  PGresult *result = r.get();
  for ( int row = 0; row < r.rows(); ++row )
  {
    const qint64 fid = PQgetlength( result, row, 0 ) == 8 ? readInt64( PQgetvalue( result, row, 0 ) ) : 0;
    int column = 1;
    QByteArray wkb;
    if ( withGeometry )
    {
      if ( !PQgetisnull( result, row, column ) )
        wkb = QByteArray( PQgetvalue( result, row, column ), PQgetlength( result, row, column ) );
      ++column;
    }
    QVector<QVariant> values( mColumns.size() );
    for ( int index : qAsConst( used ) )
    {
      if ( PQgetisnull( result, row, column ) )
        values[index] = QVariant( mFields[index].type() );
      else
        values[index] = convertValue( index, PQgetvalue( result, row, column ), PQgetlength( result, row, column ) );
      ++column;
    }
    readBack.add( fid, values, wkb );
  }
  return verifier.verify( readBack, &difference );
}
