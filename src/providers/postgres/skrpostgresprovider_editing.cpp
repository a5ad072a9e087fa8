// SkrPostgresProvider's changes: features added (one by one, or handed to the copy of
// skrpostgresprovider_copy.cpp), deleted, their values and geometries changed, fields added
// and deleted, indexes created; and the values and geometries as the parameters of the
// statements that write them.

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"

#include "skrgeometry.h"
#include "skrlistvalue.h"
#include "skrwriteverifier.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

using namespace SkrPostgresProviderDetail;

// Gives the text that is bound for a value, or an invalid variant for NULL. The value's own type
// is looked at first and the field's type only afterwards, for kinds without a case of their own.
// The copy falls back on this method for values that exactText() refuses.
QVariant SkrPostgresProvider::parameterValue( int index, const QVariant &value ) const
{
  if ( value.isNull() || !value.isValid() )
    return QVariant();
  switch ( value.type() )
  {
    case QVariant::Date:
      return value.toDate().toString( Qt::ISODate );
    case QVariant::Time:
      return value.toTime().toString( Qt::ISODateWithMs );
    case QVariant::DateTime:
    {
      // a time stamp with zone takes a local time as the instant it is here
      const QDateTime dt = value.toDateTime();
      // The index is checked before at() because at() must not be called out of range. In a zone
      // two hours ahead of UTC, a local 12:00 for a column with zone goes out as 10:00 with a Z.
      // For a column without zone the clock time stays 12:00.
      const bool withZone = index >= 0 && index < mColumnTypes.size() && mColumnTypes.at( index ) == PgTimestampTz;
      return ( withZone && dt.timeSpec() == Qt::LocalTime ? dt.toUTC() : dt ).toString( Qt::ISODateWithMs );
    }
    case QVariant::Bool:
      return value.toBool() ? QStringLiteral( "true" ) : QStringLiteral( "false" );
    case QVariant::Double:
    {
      // a zero with its sign (which the locale's text of it leaves out)
      const double d = value.toDouble();
      // Negative zero compares equal to 0, so only signbit() tells it apart. Seventeen significant
      // digits are enough for a double to read back as the same number: 0.1 goes out as
      // 0.10000000000000001.
      return d == 0 && std::signbit( d ) ? QStringLiteral( "-0" ) : QString::number( d, 'g', 17 );
    }
    default:
      break;
  }
  // Reached by whole numbers and texts, among others, that are meant for a boolean column: 5
  // becomes true and 0 becomes false. A text that is no whole number fails the conversion and goes
  // on as it stands, for the server to read.
  if ( mFields[index].type() == QVariant::Bool )
  {
    // whole numbers as the other providers keep booleans
    bool ok = false;
    const qlonglong n = value.toLongLong( &ok );
    if ( ok )
      return n ? QStringLiteral( "true" ) : QStringLiteral( "false" );
  }
  return value.toString();
}

// Adds the features in two stages: copyFeatures() takes runs from the front of the list for as
// long as it accepts them, and what remains is inserted one statement at a time. Both stages write
// the new keys back into the list as feature ids, which is why it is not const.
bool SkrPostgresProvider::addFeatures( SkrFeatureList &flist )
{
  return writeChange( AddFeatures, flist.isEmpty(), tr( "Adding features" ), tr( "A feature could not be added to %1: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    // what the last copy wrote read back as written before anything more is written
    if ( !settleCopies( error ) )
      return false;
    // many features of a commit are copied in and read back as a batch (a run of features
    // with the same columns at a time); the rest one by one
    int from = 0;
    // A run ends at the first feature whose columns differ from those of the run's first. With 80
    // features of which the first 60 share their columns, one pass can copy 60; the 20 left are
    // below the copy's minimum of 32 and go to the single inserts.
    while ( from < flist.size() )
    {
      int copied = 0;
      if ( !copyFeatures( flist, from, error, copied ) )
        return false;
      // Success with nothing copied means that the copy declined these features, not that it
      // failed. Without this exit the loop would ask again for the same position forever.
      if ( copied == 0 )
        break;
      from += copied;
    }
    // The last run's read-back may still be under way on the connection, and a difference found in
    // it must stop the change before single inserts follow. When the whole list was copied it is
    // left pending, to be settled later.
    if ( from < flist.size() && !settleCopies( error ) )
      return false;
    for ( int n = from; n < flist.size(); ++n )
    {
      SkrFeature &f = flist[n];
      QStringList columns;
      QStringList values;
      QList<QVariant> params;
      SkrAttributeMap attributes;
      // Values are converted to their fields' types first, and the converted ones serve both the
      // statement and the commit's record. One value that cannot be converted ends the whole
      // change.
      if ( !convertValues( f.id(), f.attributeMap(), attributes, error ) )
        return false;
      for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
      {
        const int index = it.key();
        if ( !mFields.contains( index ) )
          continue;
        const QVariant value = parameterValue( index, it.value() );
        // a column the server fills in (the key's sequence, a default) takes its own value
        if ( value.isNull() && ( mColumns.at( index ) == mKeyColumn || !mColumnDefaults.at( index ).isEmpty() ) )
          continue;
        columns << SkrPostgresConn::quotedIdentifier( mColumns.at( index ) );
        params << value;
        // The value is already in the list, so the list's size is its placeholder number counted
        // from 1. Columns skipped above leave no gap in the numbering.
        values << QStringLiteral( "$%1" ).arg( params.size() );
        if ( mInCommit && mColumns.at( index ) == mKeyColumn )
          mCommitGaveKeys = true;
      }
      if ( !mGeometryColumn.isEmpty() )
      {
        columns << SkrPostgresConn::quotedIdentifier( mGeometryColumn );
        // The geometry column is named even when the feature has no geometry; the parameter is
        // then an invalid variant, which stands for NULL.
        params << wkbParameter( f.geometry() );
        values << geometryParameter( params.size() );
      }
      // An INSERT with empty lists of columns and values is not valid SQL in PostgreSQL. This
      // arises in a table without geometry when the feature gives no values, or just nulls for
      // columns the server fills in.
      const QString sql = columns.isEmpty()
                          ? QStringLiteral( "INSERT INTO %1 DEFAULT VALUES RETURNING %2" ).arg( mQuotedTable, idExpression() )
                          : QStringLiteral( "INSERT INTO %1 (%2) VALUES (%3) RETURNING %4" ).arg( mQuotedTable, columns.join( ',' ), values.join( ',' ), idExpression() );
      // The last argument asks for results in binary form, as readInt64() below takes the key from
      // its raw bytes and not from digits.
      const SkrPostgresConn::Result r = mConn->execParams( sql, params, true );
      // One inserted row has to come back with its key. A statement that runs without error but
      // returns no row, as when a trigger suppresses the insert, counts as a failure too.
      if ( !r.ok() || r.rows() != 1 )
      {
        error = mConn->errorOf( r );
        return false;
      }
      // The id has to be set before the commit's record is made below, since that record is filed
      // under f.id().
      f.setFeatureId( readInt64( PQgetvalue( r.get(), 0, 0 ) ) );
      mChange.added( 1 );
      if ( !mGeometryColumn.isEmpty() )
        noteWritten( f.geometry() );
      if ( mInCommit )
      {
        // read back before the commit ends: the values bound (not those the server fills in) and the geometry
        SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[f.id()];
        for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
        {
          const int index = it.key();
          // The list holds quoted names, so the look-up quotes the name as well. What is recorded
          // is the converted value, not the text that was bound for it.
          if ( mFields.contains( index ) && columns.contains( SkrPostgresConn::quotedIdentifier( mColumns.at( index ) ) ) )
            written.values.insert( mColumns.at( index ), it.value() );
        }
        if ( !mGeometryColumn.isEmpty() )
        {
          written.geometry = true;
          written.wkb = wkbParameter( f.geometry() ).toByteArray();
        }
      }
    }
    return true;
  } );
}

// Deletes the features with one statement, their keys handed over as the text of an array, such as
// {3,7,9}.
bool SkrPostgresProvider::deleteFeatures( const SkrFeatureIds &id )
{
  return writeChange( DeleteFeatures, id.isEmpty(), tr( "Deleting features" ), tr( "Features of %1 could not be deleted: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    QStringList ids;
    for ( SkrFeatureId fid : id )
      ids << QString::number( fid );
    const QString keys = QStringLiteral( "{%1}" ).arg( ids.join( ',' ) );
    // This comes before the DELETE because afterwards the rows are no longer there to be looked
    // at.
    if ( !noteGoing( keys, error ) )
      return false;
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "DELETE FROM %1 WHERE %2 = ANY($1::int8[])" )
                                      .arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mKeyColumn ) ),
                                      QList<QVariant>() << keys );
    if ( !r.ok() )
      error = mConn->errorOf( r );
    else
      mChange.removed( QByteArray( PQcmdTuples( r.get() ) ).toLongLong() );
    // A feature added or changed earlier in the same commit may already have a record of what to
    // read back. That record has to go, or the read-back would expect a row that was just deleted.
    if ( r.ok() && mInCommit )
    {
      for ( SkrFeatureId fid : id )
      {
        mCommit.written.remove( fid );
        mCommit.deleted.insert( fid );
      }
    }
    return r.ok();
  } );
}

// Values for list columns become array values, and the rest follow the base class. Nulls take the
// base class's way even for a list column. The copy calls this too, so copied and inserted
// features are converted alike.
bool SkrPostgresProvider::convertToField( int index, const QVariant &value, QVariant &converted, QString &reason )
{
  const SkrListValue::Kind list = static_cast<SkrListValue::Kind>( mColumnLists.value( index, SkrListValue::NoList ) );
  if ( list == SkrListValue::NoList || value.isNull() || !value.isValid() )
    return SkrVectorDataProvider::convertToField( index, value, converted, reason );
  return SkrListValue::toColumn( value, list, SkrListValue::PostgresArray, converted, reason );
}

// Chooses the column type for a new field: the array type for a list, else the field's own type
// name where it is usable, else one derived from the type of its values. A missing size is added
// last.
QString SkrPostgresProvider::columnType( const SkrField &field ) const
{
  // a list is kept as an array of its items' type
  const SkrListValue::Kind list = SkrListValue::kindOf( field );
  if ( list != SkrListValue::NoList )
    return SkrListValue::postgresTypeName( list );
  QString type = field.typeName().trimmed().toLower();
  // the type goes into the statement: a plain type name with an optional size only
  static const QRegularExpression typeRe( QStringLiteral( "^[a-z][a-z0-9 ]*(\\(\\s*\\d+\\s*(,\\s*\\d+\\s*)?\\))?$" ) );
  // The name must fit the pattern to its end, so "varchar(20)" is kept, while "timestamp(3) with
  // time zone" is not, because text follows the bracket. A name refused here is replaced by the
  // value type's default.
  if ( type.isEmpty() || !typeRe.match( type ).hasMatch() || !supportedType( field ) )
  {
    switch ( field.type() )
    {
      case QVariant::Int:
        type = QStringLiteral( "int4" );
        break;
      case QVariant::LongLong:
        type = QStringLiteral( "int8" );
        break;
      case QVariant::Double:
        type = field.length() > 0 ? QStringLiteral( "numeric" ) : QStringLiteral( "double precision" );
        break;
      case QVariant::Bool:
        type = QStringLiteral( "boolean" );
        break;
      case QVariant::Date:
        type = QStringLiteral( "date" );
        break;
      case QVariant::Time:
        type = QStringLiteral( "time" );
        break;
      case QVariant::DateTime:
        type = QStringLiteral( "timestamp" );
        break;
      default:
        type = field.length() > 0 ? QStringLiteral( "varchar" ) : QStringLiteral( "text" );
        break;
    }
  }
  // A size already in the name is left alone. Length 10 and precision 3 turn numeric into
  // numeric(10,3), and a negative precision counts as 0. Types such as int4 or text take no size
  // from the field.
  if ( !type.contains( '(' ) && field.length() > 0 )
  {
    if ( type == QLatin1String( "varchar" ) || type == QLatin1String( "char" ) )
      type += QStringLiteral( "(%1)" ).arg( field.length() );
    else if ( type == QLatin1String( "numeric" ) )
      type += QStringLiteral( "(%1,%2)" ).arg( field.length() ).arg( std::max( 0, field.precision() ) );
  }
  return type;
}

// Adds the fields with one ALTER TABLE each, and stops at the first that fails. The field list is
// loaded again after the loop, once the columns exist.
bool SkrPostgresProvider::addAttributes( const QList<SkrField> &attributes )
{
  return writeChange( AddAttributes, attributes.isEmpty(), tr( "Adding fields" ), tr( "Fields could not be added to %1: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    for ( const SkrField &field : attributes )
    {
      const QString type = columnType( field );
      const QString column = SkrPostgresConn::quotedIdentifier( field.name() );
      if ( field.name().isEmpty() || column.isEmpty() )
      {
        error = tr( "A field has no usable name." );
        return false;
      }
      if ( !mConn->command( QStringLiteral( "ALTER TABLE %1 ADD COLUMN %2 %3" ).arg( mQuotedTable, column, type ), &error ) )
        return false;
      if ( mInCommit )
        mCommit.addedColumns << field.name();
      // The comment is quoted into the statement's text because COMMENT takes no bound parameters.
      if ( !field.comment().isEmpty()
           && !mConn->command( QStringLiteral( "COMMENT ON COLUMN %1.%2 IS %3" ).arg( mQuotedTable, column, mConn->quotedLiteral( field.comment() ) ), &error ) )
        return false;
    }
    loadFields();
    return true;
  } );
}

// The indexes refer to the columns as they were before the change. The field list is therefore
// loaded again only after the loop: when 2 and 4 are deleted, 4 still means the same column after
// 2 has gone.
bool SkrPostgresProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  return writeChange( DeleteAttributes, attributes.isEmpty(), tr( "Deleting fields" ), tr( "Fields of %1 could not be deleted: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    for ( int index : attributes )
    {
      if ( index < 0 || index >= mColumns.size() || mColumns.at( index ) == mKeyColumn )
      {
        error = index >= 0 && index < mColumns.size() ? tr( "The key column cannot be deleted." ) : tr( "There is no field %1." ).arg( index );
        return false;
      }
      if ( !mConn->command( QStringLiteral( "ALTER TABLE %1 DROP COLUMN %2" ).arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mColumns.at( index ) ) ), &error ) )
        return false;
      if ( mInCommit )
        mCommit.droppedColumns << mColumns.at( index );
    }
    loadFields();
    return true;
  } );
}

// Runs one UPDATE for each feature that has values to set. An unknown field index is an error
// here, whereas addFeatures() passes over it.
bool SkrPostgresProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  return writeChange( ChangeAttributeValues, attr_map.isEmpty(), tr( "Changing attribute values" ), tr( "Attribute values of %1 could not be changed: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    for ( auto it = attr_map.constBegin(); it != attr_map.constEnd(); ++it )
    {
      QStringList sets;
      QList<QVariant> params;
      SkrAttributeMap converted;
      if ( !convertValues( it.key(), it.value(), converted, error ) )
        return false;
      for ( auto a = it->constBegin(); a != it->constEnd(); ++a )
      {
        if ( !mFields.contains( a.key() ) )
        {
          error = tr( "There is no field %1." ).arg( a.key() );
          return false;
        }
        // A null is bound as NULL even for a column with a default: unlike an insert, an update
        // sets exactly what was given.
        params << parameterValue( a.key(), converted.value( a.key() ) );
        sets << QStringLiteral( "%1=$%2" ).arg( SkrPostgresConn::quotedIdentifier( mColumns.at( a.key() ) ) ).arg( params.size() );
      }
      if ( sets.isEmpty() )
        continue;
      if ( !execChange( QStringLiteral( "UPDATE %1 SET %2 WHERE %3" ).arg( mQuotedTable, sets.join( ',' ), idCondition( it.key() ) ), params, error ) )
        return false;
      if ( mInCommit )
      {
        // The values join what the commit has already noted for this feature, so one added and
        // then changed in the same commit keeps a single record.
        SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[it.key()];
        for ( auto a = it->constBegin(); a != it->constEnd(); ++a )
          written.values.insert( mColumns.at( a.key() ), converted.value( a.key() ) );
      }
    }
    return true;
  } );
}

// Changes the geometries in batches where the keys are whole numbers and there are at least two,
// else with one UPDATE per feature. In both ways the new geometry is noted for the commit's
// read-back.
bool SkrPostgresProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  return writeChange( ChangeGeometries, geometry_map.isEmpty(), tr( "Changing geometries" ), tr( "Geometries of %1 could not be changed: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    QStringList ids;
    for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
      ids << QString::number( it.key() );
    // Called for the whole set before the first UPDATE, while the old geometries are still in the
    // table.
    if ( !noteGoing( QStringLiteral( "{%1}" ).arg( ids.join( ',' ) ), error ) )
      return false;
    if ( mKeyKind == KeyInteger && geometry_map.size() > 1 )
    {
      // by whole-number keys: a statement for many features, their keys and geometries handed
      // over as two arrays, in place of one statement (and one wait for the server) each
      const int perStatement = 5000;
      QStringList keys;
      QByteArray geometries;
      // Sends the batch gathered so far and empties both lists for the next. unnest() pairs the
      // two arrays by position, so a key and its geometry must be added together; 12000 geometries
      // go as 5000, 5000 and 2000.
      auto send = [&]()
      {
        const QString sql = QStringLiteral( "UPDATE %1 AS skr_target SET %2=%3 FROM unnest($1::int8[],$2::text[]) AS skr_given(key,wkb) WHERE skr_target.%4=skr_given.key" )
                            .arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mGeometryColumn ), geometryFromWkb( QStringLiteral( "decode(skr_given.wkb,'hex')" ) ),
                                  SkrPostgresConn::quotedIdentifier( mKeyColumn ) );
        const bool sent = execChange( sql, QList<QVariant>() << QStringLiteral( "{%1}" ).arg( keys.join( ',' ) ) << QString::fromLatin1( "{" + geometries + "}" ), error );
        keys.clear();
        geometries.clear();
        return sent;
      };
      for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
      {
        noteWritten( &it.value() );
        const QVariant wkb = wkbParameter( &it.value() );
        keys << QString::number( it.key() );
        // Even a missing geometry adds the word NULL, so the buffer is empty only before a batch's
        // first item, and no comma is lost or doubled.
        if ( !geometries.isEmpty() )
          geometries += ',';
        // hexadecimal digits need no quoting in an array; an empty geometry is NULL
        geometries += wkb.isValid() ? wkb.toByteArray().toHex() : QByteArray( "NULL" );
        noteGeometryWritten( it.key(), wkb );
        if ( keys.size() >= perStatement && !send() )
          return false;
      }
      // Sends the last, partly filled batch. After a multiple of 5000 features nothing is left,
      // and no statement is sent with empty arrays.
      return keys.isEmpty() || send();
    }
    for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
    {
      noteWritten( &it.value() );
      if ( !execChange( QStringLiteral( "UPDATE %1 SET %2=%3 WHERE %4" )
                        .arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mGeometryColumn ), geometryParameter( 1 ), idCondition( it.key() ) ),
                        QList<QVariant>() << wkbParameter( &it.value() ), error ) )
        return false;
      noteGeometryWritten( it.key(), wkbParameter( &it.value() ) );
    }
    return true;
  } );
}

// Keeps the geometry for the commit's read-back, replacing one noted earlier for the same feature.
// An invalid variant becomes empty bytes; the flag beside them tells a geometry written as NULL
// from one that was not touched.
void SkrPostgresProvider::noteGeometryWritten( SkrFeatureId fid, const QVariant &wkb )
{
  // what the commit reads back of the feature
  if ( !mInCommit )
    return;
  SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[fid];
  written.geometry = true;
  written.wkb = wkb.toByteArray();
}

// Leaves the index's name to the server, which picks one that is free.
bool SkrPostgresProvider::createSpatialIndex()
{
  return writeChange( CreateSpatialIndex, false, tr( "Creating a spatial index" ), tr( "The spatial index of %1 could not be created: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    return mConn->command( QStringLiteral( "CREATE INDEX ON %1 USING GIST (%2)" ).arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mGeometryColumn ) ), &error );
  } );
}

// Since the change takes the same lock again while it is held here, mMutex has to be recursive.
// The name is copied out first, so the statement does not depend on the index any more.
bool SkrPostgresProvider::createAttributeIndex( int field )
{
  // the lock is the one the change takes again: the column checked is the one indexed
  QMutexLocker locker( &mMutex );
  if ( field < 0 || field >= mColumns.size() )
    return false;
  const QString column = mColumns.at( field );
  return writeChange( CreateAttributeIndex, false, tr( "Creating an index" ), tr( "The index of %1 could not be created: %2" ), column,
                      [&]( QString & error )
  {
    return mConn->command( QStringLiteral( "CREATE INDEX ON %1 (%2)" ).arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( column ) ), &error );
  } );
}

// Copies the geometry's bytes, so the parameter stays valid without the geometry. A null pointer,
// a geometry without WKB and one of size 0 give an invalid variant, which is bound as NULL.
QVariant SkrPostgresProvider::wkbParameter( const SkrGeometry *geometry )
{
  return geometry && geometry->asWkb() && geometry->wkbSize() > 0
         ? QVariant( QByteArray( reinterpret_cast<const char *>( geometry->asWkb() ), int( geometry->wkbSize() ) ) ) : QVariant();
}

// Runs a statement whose rows are of no interest, and sets the error only on failure. Success
// means that the server accepted the statement; the number of rows it touched is not looked at.
bool SkrPostgresProvider::execChange( const QString &sql, const QList<QVariant> &params, QString &error )
{
  const SkrPostgresConn::Result r = mConn->execParams( sql, params );
  if ( !r.ok() )
    error = mConn->errorOf( r );
  return r.ok();
}
