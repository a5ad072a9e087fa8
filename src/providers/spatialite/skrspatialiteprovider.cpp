#include "skrspatialiteprovider.h"
#include "skrspatialitesourceselect.h"

#include "skrdatasourceuri.h"
#include "skrgeometry.h"
#include "skrlistvalue.h"
#include "skrlogger.h"
#include "skrsqlitetablenames.h"
#include "skrmessagelog.h"
#include "skrwriteverifier.h"
#include "skrvectorlayerimport.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <limits>

#include <sqlite3.h>

using SkrSpatiaLiteUtils::quotedIdentifier;
using SkrSpatiaLiteUtils::quotedLiteral;

namespace
{
  const QString SPATIALITE_KEY = QStringLiteral( "spatialite" );
  const QString SPATIALITE_DESCRIPTION = QStringLiteral( "SpatiaLite data provider" );

  //! The variant type, length and precision of a column declared as \a declared.
  QVariant::Type spatiaLiteColumnType( const QString &declared, int &length, int &precision )
  {
    length = 0;
    precision = 0;
    const QString upper = declared.toUpper();
    // a JSON array of a list (its declared type names the kind, and may hold "INT")
    if ( SkrListValue::kindOfTypeName( declared ) != SkrListValue::NoList )
      return QVariant::String;
    static const QRegularExpression sizeRe( QStringLiteral( "\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)" ) );
    const QRegularExpressionMatch m = sizeRe.match( upper );
    if ( m.hasMatch() )
    {
      length = m.captured( 1 ).toInt();
      precision = m.captured( 2 ).toInt();
    }
    // SQLite's affinity rules, in their order
    if ( upper.contains( QLatin1String( "INT" ) ) )
      return upper.contains( QLatin1String( "BIGINT" ) ) || upper.contains( QLatin1String( "INT8" ) ) ? QVariant::LongLong : QVariant::Int;
    if ( upper.contains( QLatin1String( "CHAR" ) ) || upper.contains( QLatin1String( "CLOB" ) ) || upper.contains( QLatin1String( "TEXT" ) ) )
      return QVariant::String;
    if ( upper.contains( QLatin1String( "BLOB" ) ) )
      return QVariant::ByteArray;
    if ( upper.contains( QLatin1String( "REAL" ) ) || upper.contains( QLatin1String( "FLOA" ) ) || upper.contains( QLatin1String( "DOUB" ) )
         || upper.contains( QLatin1String( "NUMERIC" ) ) || upper.contains( QLatin1String( "DECIMAL" ) ) )
      return QVariant::Double;
    if ( upper == QLatin1String( "DATE" ) )
      return QVariant::Date;
    // SQLite keeps booleans as the whole numbers 0 and 1
    if ( upper == QLatin1String( "BOOLEAN" ) || upper == QLatin1String( "BOOL" ) )
      return QVariant::Bool;
    if ( upper == QLatin1String( "DATETIME" ) || upper == QLatin1String( "TIMESTAMP" ) )
      return QVariant::DateTime;
    return QVariant::String;
  }

  //! Whether a column declared as \a declared has SQLite's numeric affinity (INTEGER, REAL or NUMERIC): it keeps a text that reads as a number as that number.
  bool numericAffinity( const QString &declared )
  {
    const QString upper = declared.toUpper();
    if ( upper.contains( QLatin1String( "INT" ) ) )
      return true;
    if ( upper.isEmpty() || upper.contains( QLatin1String( "CHAR" ) ) || upper.contains( QLatin1String( "CLOB" ) ) || upper.contains( QLatin1String( "TEXT" ) )
         || upper.contains( QLatin1String( "BLOB" ) ) )
      return false;
    return true;
  }

  //! The layer type of a SpatiaLite geometry type name ("POINT", "MULTIPOLYGON"...) with \a hasZ.
  Skerry::WkbType spatiaLiteWkbType( const QString &typeName, bool hasZ )
  {
    static const QStringList names { QStringLiteral( "POINT" ), QStringLiteral( "LINESTRING" ), QStringLiteral( "POLYGON" ),
                                     QStringLiteral( "MULTIPOINT" ), QStringLiteral( "MULTILINESTRING" ), QStringLiteral( "MULTIPOLYGON" ) };
    const int i = names.indexOf( typeName.toUpper() );
    if ( i < 0 )
      return Skerry::WKBUnknown;
    static const Skerry::WkbType flat[] = { Skerry::WKBPoint, Skerry::WKBLineString, Skerry::WKBPolygon, Skerry::WKBMultiPoint, Skerry::WKBMultiLineString, Skerry::WKBMultiPolygon };
    static const Skerry::WkbType z[] = { Skerry::WKBPoint25D, Skerry::WKBLineString25D, Skerry::WKBPolygon25D, Skerry::WKBMultiPoint25D, Skerry::WKBMultiLineString25D, Skerry::WKBMultiPolygon25D };
    return hasZ ? z[i] : flat[i];
  }
}

SkrSpatiaLiteProvider::SkrSpatiaLiteProvider( const QString &uri )
  : SkrSpatiaLiteProvider( uri, nullptr )
{
}

SkrSpatiaLiteProvider::SkrSpatiaLiteProvider( const QString &uri, const TableMaker *make )
  : SkrVectorDataProvider( uri )
{
  const SkrDataSourceURI parsed( uri );
  mDatabasePath = parsed.database();
  mTable = parsed.table();
  mGeometryColumn = parsed.geometryColumn();
  mSubset = parsed.sql();

  mNativeTypes
      << NativeType( tr( "Whole number (integer)" ), QStringLiteral( "integer" ), QVariant::Int )
      << NativeType( tr( "Whole number (64 bit)" ), QStringLiteral( "bigint" ), QVariant::LongLong )
      << NativeType( tr( "Decimal number (real)" ), QStringLiteral( "real" ), QVariant::Double )
      << NativeType( tr( "Text" ), QStringLiteral( "text" ), QVariant::String, 0, 65535 )
      << NativeType( tr( "Date" ), QStringLiteral( "date" ), QVariant::Date )
      << NativeType( tr( "Date and time" ), QStringLiteral( "datetime" ), QVariant::DateTime )
      << NativeType( tr( "Boolean (whole numbers 0 and 1)" ), QStringLiteral( "boolean" ), QVariant::Bool );

  mValid = open( make );
  // (closing rolls back what a transaction left open)
  if ( !mValid )
    mDb.close();
  holdDatabase();
}

std::unique_ptr<SkrSpatiaLiteProvider> SkrSpatiaLiteProvider::inTransaction( const QString &uri, const TableMaker &make, QString &error )
{
  std::unique_ptr<SkrSpatiaLiteProvider> provider( new SkrSpatiaLiteProvider( uri, &make ) );
  if ( !provider->mValid || !( provider->capabilities() & AddFeatures ) )
  {
    error = provider->errors().join( QLatin1Char( '\n' ) );
    if ( error.isEmpty() )
      error = tr( "%1 cannot take features." ).arg( provider->mTable );
    return nullptr;
  }
  provider->finalizeSelection();
  provider->startCommit();
  provider->mRecordsStatistics = true;
  return provider;
}

SkrSpatiaLiteProvider::~SkrSpatiaLiteProvider()
{
  finalizeGoing();
  finalizeSelection();
}

bool SkrSpatiaLiteProvider::open( const TableMaker *make )
{
  if ( mDatabasePath.isEmpty() || mTable.isEmpty() )
  {
    pushError( tr( "The data source names no database file or no table." ) );
    return false;
  }
  if ( !QFileInfo( mDatabasePath ).isFile() )
  {
    pushError( tr( "The database %1 does not exist." ).arg( mDatabasePath ) );
    return false;
  }
  QString error;
  mReadOnly = !QFileInfo( mDatabasePath ).isWritable();
  if ( !mDb.open( mDatabasePath, mReadOnly, false, error ) )
  {
    pushError( tr( "The database %1 cannot be opened: %2" ).arg( mDatabasePath, error ) );
    return false;
  }
  // a read (its subset condition comes from the project) that runs longer than this is
  // stopped; the statements of the opening are one read
  mDb.setTimeLimit( SkrSqliteReadBudget::configuredLimit() );
  if ( make )
  {
    // the table made in the transaction the provider then writes in
    if ( mReadOnly )
    {
      pushError( tr( "The database %1 cannot be written." ).arg( mDatabasePath ) );
      return false;
    }
    if ( !mDb.exec( QStringLiteral( "BEGIN" ), error ) || !( *make )( mDb, error ) )
    {
      pushError( error );
      return false;
    }
  }
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  // what the database would make the program run for the table is refused, and says so
  const SkrSqliteGuard::Refusals refused;
  if ( mDb.scalar( QStringLiteral( "SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') AND name=%1" ).arg( quotedLiteral( mTable ) ) ).toInt() == 0 )
  {
    pushError( tr( "The database %1 has no table %2." ).arg( mDatabasePath, mTable ) );
    return false;
  }
  if ( !loadGeometryColumn() )
    return false;
  loadFields();
  loadCrs();
  if ( !mSubset.isEmpty() )
  {
    const QString subset = mSubset;
    mSubset.clear();
    if ( !setSubsetString( subset, false ) )
      return false;
  }
  updateFeatureCount();
  if ( mCountFailed )
  {
    // a layer that reads nothing for a fault is not a layer without features
    if ( !refused.isEmpty() )
      pushError( refused.list().join( QLatin1Char( '\n' ) ) );
    return false;
  }
  computeExtent();
  return true;
}

bool SkrSpatiaLiteProvider::loadGeometryColumn()
{
  if ( mGeometryColumn.isEmpty() )
  {
    mWkbType = Skerry::WKBNoGeometry;
    return true;
  }

  mIsView = false;
  mRowId = QStringLiteral( "ROWID" );
  mViewRowIdColumn.clear();
  mIndexTable = QStringLiteral( "idx_%1_%2" ).arg( mTable, mGeometryColumn );
  // A spatial view: its geometry is a column of the table it reads, registered there, and
  // its row id is the column that holds the table's ROWID.
  QString baseTable = mTable;
  QString baseColumn = mGeometryColumn;
  if ( !isGeometryColumn( mTable, mGeometryColumn ) )
  {
    bool registered = false;
    if ( !loadViewColumn( baseTable, baseColumn, registered ) )
    {
      // (a registered view that cannot be read has said why)
      if ( !registered )
        pushError( tr( "%1 is not a geometry column of the table %2." ).arg( mGeometryColumn, mTable ) );
      return false;
    }
    mIsView = true;
    mIndexTable = QStringLiteral( "idx_%1_%2" ).arg( baseTable, baseColumn );
  }

  // SpatiaLite 4 and later keep integer type codes; older databases keep type names
  sqlite3_stmt *stmt = nullptr;
  const QString sql = QStringLiteral( "SELECT geometry_type, coord_dimension, srid, spatial_index_enabled FROM geometry_columns "
                                      "WHERE lower(f_table_name)=lower(?) AND lower(f_geometry_column)=lower(?)" );
  bool found = false;
  if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
  {
    sqlite3_finalize( stmt );
    stmt = nullptr;
    const QString legacy = QStringLiteral( "SELECT type, coord_dimension, srid, spatial_index_enabled FROM geometry_columns "
                                           "WHERE lower(f_table_name)=lower(?) AND lower(f_geometry_column)=lower(?)" );
    if ( sqlite3_prepare_v2( mDb.handle(), legacy.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
    {
      sqlite3_finalize( stmt );
      pushError( tr( "%1 is not a SpatiaLite database: %2" ).arg( mDatabasePath, mDb.lastError() ) );
      return false;
    }
  }
  const QByteArray table = baseTable.toUtf8();
  const QByteArray column = baseColumn.toUtf8();
  sqlite3_bind_text( stmt, 1, table.constData(), table.size(), SQLITE_TRANSIENT );
  sqlite3_bind_text( stmt, 2, column.constData(), column.size(), SQLITE_TRANSIENT );
  if ( sqlite3_step( stmt ) == SQLITE_ROW )
  {
    found = true;
    if ( sqlite3_column_type( stmt, 0 ) == SQLITE_INTEGER )
    {
      const int code = sqlite3_column_int( stmt, 0 );
      static const char *names[] = { "GEOMETRY", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON" };
      const int base = code % 1000;
      const int dims = code / 1000; // 1: Z, 2: M, 3: ZM
      mWkbType = base >= 1 && base <= 6 ? spatiaLiteWkbType( QString::fromLatin1( names[base] ), dims == 1 || dims == 3 ) : Skerry::WKBUnknown;
      mHasM = dims == 2 || dims == 3;
    }
    else
    {
      // "XY", "XYZ", "XYM", "XYZM", or the number of coordinates (3 for x, y and z)
      const QString type = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
      const QString dims = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) );
      mWkbType = spatiaLiteWkbType( type, dims.contains( 'Z', Qt::CaseInsensitive ) || dims == QLatin1String( "3" ) || dims == QLatin1String( "4" ) );
      mHasM = dims.contains( 'M', Qt::CaseInsensitive ) || dims == QLatin1String( "4" );
    }
    mSrid = sqlite3_column_int( stmt, 2 );
    mSpatialIndex = sqlite3_column_int( stmt, 3 ) == 1;
  }
  sqlite3_finalize( stmt );
  if ( !found )
  {
    pushError( mIsView ? tr( "The view %1 reads %2 of the table %3, which is not a geometry column." ).arg( mTable, baseColumn, baseTable )
               : tr( "%1 is not a geometry column of the table %2." ).arg( mGeometryColumn, mTable ) );
    return false;
  }
  return true;
}

bool SkrSpatiaLiteProvider::isGeometryColumn( const QString &table, const QString &column ) const
{
  sqlite3_stmt *stmt = nullptr;
  bool found = false;
  if ( sqlite3_prepare_v2( mDb.handle(), "SELECT 1 FROM geometry_columns WHERE lower(f_table_name)=lower(?) AND lower(f_geometry_column)=lower(?)",
                           -1, &stmt, nullptr ) == SQLITE_OK )
  {
    const QByteArray t = table.toUtf8();
    const QByteArray c = column.toUtf8();
    sqlite3_bind_text( stmt, 1, t.constData(), t.size(), SQLITE_TRANSIENT );
    sqlite3_bind_text( stmt, 2, c.constData(), c.size(), SQLITE_TRANSIENT );
    found = sqlite3_step( stmt ) == SQLITE_ROW;
  }
  sqlite3_finalize( stmt );
  return found;
}

bool SkrSpatiaLiteProvider::loadViewColumn( QString &baseTable, QString &baseColumn, bool &registered )
{
  registered = false;
  // SpatiaLite 4 and later say whether the view may be written (read_only); older databases
  // do not, and their views are read only
  sqlite3_stmt *stmt = nullptr;
  bool withReadOnly = true;
  if ( sqlite3_prepare_v2( mDb.handle(), "SELECT view_rowid, f_table_name, f_geometry_column, read_only FROM views_geometry_columns "
                           "WHERE lower(view_name)=lower(?) AND lower(view_geometry)=lower(?)", -1, &stmt, nullptr ) != SQLITE_OK )
  {
    sqlite3_finalize( stmt );
    stmt = nullptr;
    withReadOnly = false;
    if ( sqlite3_prepare_v2( mDb.handle(), "SELECT view_rowid, f_table_name, f_geometry_column FROM views_geometry_columns "
                             "WHERE lower(view_name)=lower(?) AND lower(view_geometry)=lower(?)", -1, &stmt, nullptr ) != SQLITE_OK )
    {
      sqlite3_finalize( stmt );
      return false;
    }
  }
  const QByteArray view = mTable.toUtf8();
  const QByteArray column = mGeometryColumn.toUtf8();
  sqlite3_bind_text( stmt, 1, view.constData(), view.size(), SQLITE_TRANSIENT );
  sqlite3_bind_text( stmt, 2, column.constData(), column.size(), SQLITE_TRANSIENT );
  bool found = false;
  bool readOnly = true;
  QString rowId;
  if ( sqlite3_step( stmt ) == SQLITE_ROW )
  {
    auto text = [stmt]( int c ) { return QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, c ) ) ); };
    rowId = text( 0 );
    baseTable = text( 1 );
    baseColumn = text( 2 );
    readOnly = !withReadOnly || sqlite3_column_type( stmt, 3 ) == SQLITE_NULL || sqlite3_column_int( stmt, 3 ) != 0;
    found = !rowId.isEmpty() && !baseTable.isEmpty() && !baseColumn.isEmpty();
  }
  sqlite3_finalize( stmt );
  if ( !found )
    return false;
  registered = true;

  // the row id is a column of the view, named as the view names it (the view's columns are
  // read as the view is: what the guard refuses in it says so)
  QString viewColumn;
  int columns = 0;
  const SkrSqliteGuard::Refusals refused;
  const QString info = QStringLiteral( "PRAGMA table_info(%1)" ).arg( quotedIdentifier( mTable ) );
  if ( sqlite3_prepare_v2( mDb.handle(), info.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK )
  {
    while ( sqlite3_step( stmt ) == SQLITE_ROW )
    {
      ++columns;
      const QString name = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) );
      if ( name.compare( rowId, Qt::CaseInsensitive ) == 0 )
        viewColumn = name;
    }
  }
  const QString error = mDb.lastError();
  sqlite3_finalize( stmt );
  if ( columns == 0 )
  {
    pushError( tr( "The view %1 cannot be read: %2" ).arg( mTable, refused.isEmpty() ? error : refused.list().join( QLatin1Char( '\n' ) ) ) );
    return false;
  }
  if ( viewColumn.isEmpty() )
  {
    pushError( tr( "The view %1 has no column %2 to identify its rows by." ).arg( mTable, rowId ) );
    return false;
  }
  mRowId = quotedIdentifier( viewColumn );
  mViewRowIdColumn = viewColumn;

  // What a writable view lets be done: each by a trigger instead of the statement.
  mViewEdits = 0;
  if ( !readOnly )
  {
    if ( sqlite3_prepare_v2( mDb.handle(), "SELECT sql FROM sqlite_master WHERE type='trigger' AND lower(tbl_name)=lower(?)", -1, &stmt, nullptr ) == SQLITE_OK )
    {
      sqlite3_bind_text( stmt, 1, view.constData(), view.size(), SQLITE_TRANSIENT );
      static const QRegularExpression insteadOf( QStringLiteral( "\\bINSTEAD\\s+OF\\s+(INSERT|UPDATE|DELETE)\\b" ), QRegularExpression::CaseInsensitiveOption );
      while ( sqlite3_step( stmt ) == SQLITE_ROW )
      {
        const QString sql = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
        const QString what = insteadOf.match( sql ).captured( 1 ).toUpper();
        if ( what == QLatin1String( "INSERT" ) )
          mViewEdits |= AddFeatures;
        else if ( what == QLatin1String( "UPDATE" ) )
          mViewEdits |= ChangeAttributeValues | ChangeGeometries;
        else if ( what == QLatin1String( "DELETE" ) )
          mViewEdits |= DeleteFeatures;
      }
    }
    sqlite3_finalize( stmt );
  }
  return true;
}

void SkrSpatiaLiteProvider::loadFields()
{
  SkrFieldMap fields;
  QStringList columns;
  QVector<int> lists;
  SkrAttributeList keyFields;
  // the columns of the primary key: (field index, declared type); -1 for the geometry column
  QList<QPair<int, QString>> keyColumns;
  sqlite3_stmt *stmt = nullptr;
  const QString sql = QStringLiteral( "PRAGMA table_info(%1)" ).arg( quotedIdentifier( mTable ) );
  int rc = sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr );
  int rows = 0;
  if ( rc == SQLITE_OK )
  {
    while ( ( rc = sqlite3_step( stmt ) ) == SQLITE_ROW )
    {
      ++rows;
      const QString name = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) );
      const QString declared = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 2 ) ) );
      const bool geometry = name.compare( mGeometryColumn, Qt::CaseInsensitive ) == 0;
      if ( sqlite3_column_int( stmt, 5 ) > 0 )
        keyColumns << qMakePair( geometry ? -1 : columns.size(), declared );
      if ( geometry )
        continue;
      int length = 0, precision = 0;
      const QVariant::Type type = spatiaLiteColumnType( declared, length, precision );
      fields.insert( columns.size(), SkrField( name, type, declared.isEmpty() ? QStringLiteral( "text" ) : declared.toLower(), length, precision ) );
      lists << SkrListValue::kindOfTypeName( declared );
      if ( mIsView && name.compare( mViewRowIdColumn, Qt::CaseInsensitive ) == 0 )
        keyFields << columns.size();
      columns << name;
    }
  }
  sqlite3_finalize( stmt );
  // a database that could not be read (locked by another connection, say) leaves the fields
  // as they were read last: the table has them still
  if ( rc != SQLITE_DONE || rows == 0 )
    return;
  // a key of one column declared INTEGER is the row id: SQLite numbers a row inserted without one
  if ( !mIsView && keyColumns.size() == 1 && keyColumns.first().first >= 0
       && keyColumns.first().second.trimmed().compare( QLatin1String( "INTEGER" ), Qt::CaseInsensitive ) == 0 )
    keyFields << keyColumns.first().first;
  mFields = fields;
  mColumns = columns;
  mColumnLists = lists;
  mKeyFields = keyFields;
}

void SkrSpatiaLiteProvider::loadCrs()
{
  mCrs = SkrCoordinateReferenceSystem();
  if ( mSrid <= 0 )
    return;
  sqlite3_stmt *stmt = nullptr;
  if ( sqlite3_prepare_v2( mDb.handle(), "SELECT auth_name, auth_srid, proj4text FROM spatial_ref_sys WHERE srid=?", -1, &stmt, nullptr ) == SQLITE_OK )
  {
    sqlite3_bind_int( stmt, 1, mSrid );
    if ( sqlite3_step( stmt ) == SQLITE_ROW )
    {
      const QString authName = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
      const int authSrid = sqlite3_column_int( stmt, 1 );
      const QString proj4 = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 2 ) ) );
      if ( authName.isEmpty() || !mCrs.createFromOgcWmsCrs( QStringLiteral( "%1:%2" ).arg( authName.toUpper() ).arg( authSrid ) ) )
      {
        if ( !proj4.isEmpty() )
          mCrs.createFromProj4( proj4 );
      }
    }
  }
  sqlite3_finalize( stmt );
  if ( !mCrs.isValid() )
    mCrs.createFromOgcWmsCrs( QStringLiteral( "EPSG:%1" ).arg( mSrid ) );
}

bool SkrSpatiaLiteProvider::isSingleCondition( const QString &text )
{
  int depth = 0;
  const int n = text.size();
  for ( int i = 0; i < n; ++i )
  {
    const QChar c = text.at( i );
    if ( c == '\'' || c == '"' || c == '`' || c == '[' )
    {
      // a literal or a quoted name runs to its closing character (doubled inside)
      const QChar close = c == '[' ? QChar( ']' ) : c;
      ++i;
      while ( i < n )
      {
        if ( text.at( i ) == close )
        {
          if ( close != ']' && i + 1 < n && text.at( i + 1 ) == close )
          {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      if ( i >= n )
        return false; // not closed
      continue;
    }
    if ( c == ';' )
      return false;
    if ( c == '-' && i + 1 < n && text.at( i + 1 ) == '-' )
      return false;
    if ( c == '/' && i + 1 < n && text.at( i + 1 ) == '*' )
      return false;
    if ( c == '(' )
      ++depth;
    else if ( c == ')' && --depth < 0 )
      return false;
  }
  return depth == 0;
}

QString SkrSpatiaLiteProvider::subsetCondition() const
{
  return mSubset.trimmed().isEmpty() ? QString() : QStringLiteral( "(%1)" ).arg( mSubset );
}

void SkrSpatiaLiteProvider::computeExtent()
{
  mExtent = SkrRectangle();
  mExtentNone = true;
  mExtentCurrent = true;
  if ( mGeometryColumn.isEmpty() )
    return;
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  const QString g = quotedIdentifier( mGeometryColumn );
  QString sql;
  // (the index of a view's table holds every row of the table, not only the view's)
  const bool byIndex = mSpatialIndex && !mIsView && subsetCondition().isEmpty();
  if ( byIndex )
    sql = QStringLiteral( "SELECT min(xmin), min(ymin), max(xmax), max(ymax) FROM %1" ).arg( quotedIdentifier( mIndexTable ) );
  else
  {
    sql = QStringLiteral( "SELECT min(MbrMinX(%1)), min(MbrMinY(%1)), max(MbrMaxX(%1)), max(MbrMaxY(%1)) FROM %2" ).arg( g, quotedIdentifier( mTable ) );
    if ( !subsetCondition().isEmpty() )
      sql += QStringLiteral( " WHERE " ) + subsetCondition();
  }
  sqlite3_stmt *stmt = nullptr;
  const bool prepared = prepareReadOnly( sql, &stmt );
  double bounds[4] = { 0, 0, 0, 0 };
  if ( prepared && mDb.step( stmt ) == SQLITE_ROW && sqlite3_column_type( stmt, 0 ) != SQLITE_NULL )
  {
    for ( int i = 0; i < 4; ++i )
      bounds[i] = sqlite3_column_double( stmt, i );
    mExtent = SkrRectangle( bounds[0], bounds[1], bounds[2], bounds[3] );
    mExtentNone = false;
  }
  sqlite3_finalize( stmt );
  reportOutOfTime();
  if ( byIndex && !mExtentNone )
  {
    // The R*Tree keeps single-precision bounds, rounded outwards: the exact bound on each
    // side is that of the rows whose index bound is the index's own (its rounding keeps the
    // order), read through the index, not by a scan of every geometry.
    static const char *const sides[4][3] = { { "min", "MbrMinX", "xmin<=?" }, { "min", "MbrMinY", "ymin<=?" },
      { "max", "MbrMaxX", "xmax>=?" }, { "max", "MbrMaxY", "ymax>=?" }
    };
    for ( int i = 0; i < 4; ++i )
    {
      stmt = nullptr;
      const QString exact = QStringLiteral( "SELECT %1(%2(%3)) FROM %4 WHERE ROWID IN (SELECT pkid FROM %5 WHERE %6)" )
                            .arg( QLatin1String( sides[i][0] ), QLatin1String( sides[i][1] ), g, quotedIdentifier( mTable ), quotedIdentifier( mIndexTable ),
                                  QLatin1String( sides[i][2] ) );
      if ( sqlite3_prepare_v2( mDb.handle(), exact.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK
           && sqlite3_bind_double( stmt, 1, bounds[i] ) == SQLITE_OK
           && sqlite3_step( stmt ) == SQLITE_ROW && sqlite3_column_type( stmt, 0 ) != SQLITE_NULL )
        bounds[i] = sqlite3_column_double( stmt, 0 );
      sqlite3_finalize( stmt );
    }
    mExtent = SkrRectangle( bounds[0], bounds[1], bounds[2], bounds[3] );
  }
}

SkrCoordinateReferenceSystem SkrSpatiaLiteProvider::crs()
{
  return mCrs;
}

SkrRectangle SkrSpatiaLiteProvider::extent()
{
  return mExtent;
}

bool SkrSpatiaLiteProvider::isValid()
{
  return mValid;
}

void SkrSpatiaLiteProvider::updateExtents()
{
  // the provider's own writes keep the extent up to date (see settleChange())
  if ( mValid && !mExtentCurrent )
    computeExtent();
}

void SkrSpatiaLiteProvider::reloadData()
{
  if ( !mValid || mInCommit )
    return;
  // the table as it is now is what the layer reads (its columns too), through a connection
  // of its own (SQLite's cache of a file copied over in place may not know it changed)
  reopenDatabase();
  holdDatabase();
}

void SkrSpatiaLiteProvider::reopenDatabase()
{
  finalizeSelection();
  finalizeGoing();
  mDb.close();
  mValid = open( nullptr );
  if ( !mValid )
    mDb.close();
}

bool SkrSpatiaLiteProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  if ( !mDb.isOpen() )
    return false;
  const QString old = mSubset;
  mSubset = subset;
  if ( !subsetCondition().isEmpty() )
  {
    // the condition stands in parentheses inside other statements: it must not close them,
    // comment out what follows or end the statement
    if ( !isSingleCondition( subset ) )
    {
      pushError( tr( "The filter %1 is not a single condition." ).arg( subset ) );
      mSubset = old;
      return false;
    }
    const QString test = QStringLiteral( "SELECT count(*) FROM %1 WHERE %2" ).arg( quotedIdentifier( mTable ), subsetCondition() );
    sqlite3_stmt *stmt = nullptr;
    // the condition may only read: a function that writes is refused here already
    const bool ok = prepareReadOnly( test, &stmt, true );
    sqlite3_finalize( stmt );
    if ( !ok )
    {
      pushError( tr( "The filter %1 cannot be applied: %2" ).arg( subset, mDb.lastError() ) );
      mSubset = old;
      return false;
    }
  }
  finalizeSelection();
  // another filter: one that ran out of time is forgotten
  const bool wasExhausted = mDb.budget().exhausted();
  mDb.budget().setExhausted( false );
  mOutOfTimeReported = false;
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  if ( updateFeatureCount )
  {
    this->updateFeatureCount();
    if ( mCountFailed )
    {
      // a filter that fails as it runs is refused like one that cannot be prepared: the layer
      // keeps the one it had, and never reads as empty
      mSubset = old;
      mDb.budget().setExhausted( wasExhausted );
      this->updateFeatureCount();
      computeExtent();
      return false;
    }
  }
  SkrDataSourceURI uri( dataSourceUri() );
  uri.setSql( mSubset );
  setDataSourceUri( uri.uri() );
  computeExtent();
  return true;
}

bool SkrSpatiaLiteProvider::supportsSubsetString()
{
  return true;
}

QString SkrSpatiaLiteProvider::subsetString()
{
  return mSubset;
}

QString SkrSpatiaLiteProvider::name()
{
  return SPATIALITE_KEY;
}

QString SkrSpatiaLiteProvider::description()
{
  return SPATIALITE_DESCRIPTION;
}

QString SkrSpatiaLiteProvider::storageType() const
{
  return QStringLiteral( "SQLite database with SpatiaLite extension" );
}

QString SkrSpatiaLiteProvider::columnList( const SkrAttributeList &attributes, QList<int> &used ) const
{
  used.clear();
  QStringList columns;
  for ( int index : attributes )
  {
    if ( index < 0 || index >= mColumns.size() || used.contains( index ) )
      continue;
    used << index;
    columns << quotedIdentifier( mColumns.at( index ) );
  }
  return columns.join( ',' );
}

bool SkrSpatiaLiteProvider::reportOutOfTime()
{
  if ( !mDb.budget().exhausted() )
    return false;
  // once for the layer, and once for each read cut short, so that what draws from it knows it is incomplete
  if ( !mOutOfTimeReported || !mCutShortTold )
    pushError( mDb.budget().exhaustedMessage( mTable ) );
  mOutOfTimeReported = true;
  mCutShortTold = true;
  return true;
}

void SkrSpatiaLiteProvider::finalizeSelection()
{
  if ( mSelect )
    sqlite3_finalize( mSelect );
  mSelect = nullptr;
}

bool SkrSpatiaLiteProvider::prepareReadOnly( const QString &sql, sqlite3_stmt **stmt, bool single ) const
{
  const QByteArray bytes = sql.toUtf8();
  const char *tail = nullptr;
  const SkrSpatiaLiteUtils::ReadOnlyScope readOnly( mDb.handle() );
  return sqlite3_prepare_v2( mDb.handle(), bytes.constData(), bytes.size(), stmt, &tail ) == SQLITE_OK
         && ( !single || !tail || QByteArray( tail ).trimmed().isEmpty() );
}

void SkrSpatiaLiteProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  finalizeSelection();
  if ( !mValid )
    return;
  // written since the layer read it: read as it is, unless its columns are others now
  if ( !followDatabase() )
  {
    pushError( mFieldsChangedUnder );
    return;
  }
  // the selection and the features read from it are one read
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  mCutShortTold = false;
  const bool hasGeometry = !mGeometryColumn.isEmpty();
  mSelectRect = hasGeometry ? rect : SkrRectangle();
  mSelectUseIntersect = useIntersect && !mSelectRect.isEmpty();
  mSelectKeepGeometry = fetchGeometry && hasGeometry;
  mSelectGeometry = hasGeometry && ( fetchGeometry || mSelectUseIntersect );

  QString sql = QStringLiteral( "SELECT " ) + mRowId;
  if ( mSelectGeometry )
    sql += QStringLiteral( ",AsBinary(%1)" ).arg( quotedIdentifier( mGeometryColumn ) );
  const QString columns = columnList( fetchAttributes, mSelectColumns );
  if ( !columns.isEmpty() )
    sql += ',' + columns;
  sql += QStringLiteral( " FROM " ) + quotedIdentifier( mTable );

  QStringList conditions;
  if ( !subsetCondition().isEmpty() )
    conditions << subsetCondition();
  const bool spatial = !mSelectRect.isEmpty();
  if ( spatial )
  {
    QString test;
    if ( mSpatialIndex )
      test = QStringLiteral( "%1 IN (SELECT pkid FROM %2 WHERE xmin <= ?3 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?2)" )
             .arg( mRowId, quotedIdentifier( mIndexTable ) );
    else
      test = QStringLiteral( "(MbrMinX(%1) <= ?3 AND MbrMaxX(%1) >= ?1 AND MbrMinY(%1) <= ?4 AND MbrMaxY(%1) >= ?2)" ).arg( quotedIdentifier( mGeometryColumn ) );
    if ( mFetchFeaturesWithoutGeom )
      test = QStringLiteral( "(%1 OR %2 IS NULL)" ).arg( test, quotedIdentifier( mGeometryColumn ) );
    conditions << test;
  }
  if ( !conditions.isEmpty() )
    sql += QStringLiteral( " WHERE " ) + conditions.join( QLatin1String( " AND " ) );

  if ( !prepareReadOnly( sql, &mSelect ) )
  {
    pushError( tr( "The features of %1 cannot be read: %2" ).arg( mTable, mDb.lastError() ) );
    finalizeSelection();
    return;
  }
  if ( spatial )
  {
    sqlite3_bind_double( mSelect, 1, mSelectRect.xMinimum() );
    sqlite3_bind_double( mSelect, 2, mSelectRect.yMinimum() );
    sqlite3_bind_double( mSelect, 3, mSelectRect.xMaximum() );
    sqlite3_bind_double( mSelect, 4, mSelectRect.yMaximum() );
  }
}

void SkrSpatiaLiteProvider::readRow( sqlite3_stmt *stmt, SkrFeature &feature, bool withGeometry, const QList<int> &used ) const
{
  feature.setFeatureId( sqlite3_column_int64( stmt, 0 ) );
  feature.setFields( mFields );
  int column = 1;
  if ( withGeometry )
  {
    const int size = sqlite3_column_bytes( stmt, column );
    const void *blob = sqlite3_column_blob( stmt, column );
    feature.setGeometryFromWkb( size > 0 ? static_cast<const unsigned char *>( blob ) : nullptr, size > 0 ? size_t( size ) : 0 );
    ++column;
  }
  else
  {
    feature.setGeometryFromWkb( nullptr, 0 );
  }

  if ( feature.attributeMap().size() != used.size() )
    feature.clearAttributeMap();
  for ( int index : used )
  {
    const SkrField &field = mFields[index];
    QVariant value;
    switch ( sqlite3_column_type( stmt, column ) )
    {
      case SQLITE_NULL:
        value = QVariant( field.type() );
        break;
      case SQLITE_INTEGER:
      {
        const qint64 v = sqlite3_column_int64( stmt, column );
        if ( field.type() == QVariant::Int && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() )
          value = int( v );
        else if ( field.type() == QVariant::Bool && ( v == 0 || v == 1 ) )
          value = v == 1;
        else if ( field.type() == QVariant::Double )
          value = double( v );
        else if ( field.type() == QVariant::String )
          value = QString::number( v );
        else
          value = v;
        break;
      }
      case SQLITE_FLOAT:
        value = sqlite3_column_double( stmt, column );
        break;
      case SQLITE_BLOB:
        value = QByteArray( static_cast<const char *>( sqlite3_column_blob( stmt, column ) ), sqlite3_column_bytes( stmt, column ) );
        break;
      default:
      {
        const QString text = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, column ) ), sqlite3_column_bytes( stmt, column ) );
        if ( field.type() == QVariant::Date )
        {
          const QDate d = QDate::fromString( text, Qt::ISODate );
          value = d.isValid() ? QVariant( d ) : QVariant( text );
        }
        else if ( field.type() == QVariant::DateTime )
        {
          const QDateTime dt = QDateTime::fromString( text, Qt::ISODate );
          value = dt.isValid() ? QVariant( dt ) : QVariant( text );
        }
        else
          value = text;
        break;
      }
    }
    feature.addAttribute( index, value );
    ++column;
  }
  feature.setValid( true );
  feature.clean();
}

bool SkrSpatiaLiteProvider::nextFeature( SkrFeature &feature )
{
  feature.setValid( false );
  if ( !mSelect )
    return false;
  const ReadScope read( mDb.budget(), ReadScope::ContinueRead );
  while ( true )
  {
    const int rc = mDb.step( mSelect );
    if ( rc != SQLITE_ROW )
    {
      if ( rc != SQLITE_DONE && !reportOutOfTime() )
        pushError( tr( "Reading %1 failed: %2" ).arg( mTable, mDb.lastError() ) );
      return false;
    }
    readRow( mSelect, feature, mSelectGeometry, mSelectColumns );
    if ( mSelectUseIntersect )
    {
      const SkrGeometry *g = feature.geometry();
      if ( g ? !g->intersects( mSelectRect ) : !mFetchFeaturesWithoutGeom )
        continue;
    }
    if ( mSelectGeometry && !mSelectKeepGeometry )
      feature.setGeometryFromWkb( nullptr, 0 );
    return true;
  }
}

void SkrSpatiaLiteProvider::rewind()
{
  if ( mSelect )
    sqlite3_reset( mSelect );
}

bool SkrSpatiaLiteProvider::featureAtId( SkrFeatureId featureId, SkrFeature &feature, bool fetchGeometry, SkrAttributeList fetchAttributes )
{
  feature.setValid( false );
  // written since the layer read it: read as it is (between selections: opening anew ends
  // one), unless its columns are others now
  if ( !mValid || ( !mSelect && !followDatabase() ) || !mFieldsChangedUnder.isEmpty() )
    return false;
  const bool withGeometry = fetchGeometry && !mGeometryColumn.isEmpty();
  QString sql = QStringLiteral( "SELECT " ) + mRowId;
  if ( withGeometry )
    sql += QStringLiteral( ",AsBinary(%1)" ).arg( quotedIdentifier( mGeometryColumn ) );
  QList<int> used;
  const QString columns = columnList( fetchAttributes, used );
  if ( !columns.isEmpty() )
    sql += ',' + columns;
  sql += QStringLiteral( " FROM %1 WHERE %2=?" ).arg( quotedIdentifier( mTable ), mRowId );
  if ( !subsetCondition().isEmpty() )
    sql += QStringLiteral( " AND " ) + subsetCondition();
  sqlite3_stmt *stmt = nullptr;
  bool found = false;
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  if ( prepareReadOnly( sql, &stmt ) )
  {
    sqlite3_bind_int64( stmt, 1, featureId );
    if ( mDb.step( stmt ) == SQLITE_ROW )
    {
      readRow( stmt, feature, withGeometry, used );
      found = true;
    }
  }
  sqlite3_finalize( stmt );
  return found;
}

bool SkrSpatiaLiteProvider::hasM()
{
  return mHasM;
}

SkrAttributeList SkrSpatiaLiteProvider::pkAttributeIndexes()
{
  return mKeyFields;
}

Skerry::WkbType SkrSpatiaLiteProvider::geometryType()
{
  return mWkbType;
}

long SkrSpatiaLiteProvider::featureCount()
{
  return mFeatureCount;
}

long SkrSpatiaLiteProvider::updateFeatureCount()
{
  if ( !mDb.isOpen() )
    return mFeatureCount;
  QString sql = QStringLiteral( "SELECT count(*) FROM %1" ).arg( quotedIdentifier( mTable ) );
  if ( !subsetCondition().isEmpty() )
    sql += QStringLiteral( " WHERE " ) + subsetCondition();
  const ReadScope read( mDb.budget(), ReadScope::NewRead );
  mCountFailed = false;
  // The condition is judged as the statement is prepared; the statements SpatiaLite's
  // functions prepare for themselves as they run (ST_Transform reading the reference
  // systems) are theirs, not the filter's.
  sqlite3_stmt *stmt = nullptr;
  const int rc = prepareReadOnly( sql, &stmt ) ? mDb.step( stmt ) : SQLITE_ERROR;
  const QString error = mDb.lastError();
  if ( rc == SQLITE_ROW )
  {
    mFeatureCount = static_cast<long>( sqlite3_column_int64( stmt, 0 ) );
  }
  else
  {
    mFeatureCount = 0;
    if ( !reportOutOfTime() )
    {
      mCountFailed = true;
      pushError( subsetCondition().isEmpty() ? tr( "The features of %1 cannot be counted: %2" ).arg( mTable, error )
                 : tr( "The features of %1 cannot be counted with the filter %2: %3" ).arg( mTable, mSubset, error ) );
    }
  }
  sqlite3_finalize( stmt );
  return mFeatureCount;
}

uint SkrSpatiaLiteProvider::fieldCount()
{
  return mFields.size();
}

const SkrFieldMap &SkrSpatiaLiteProvider::fields()
{
  return mFields;
}

bool SkrSpatiaLiteProvider::begin( int capability )
{
  finalizeSelection();
  if ( mInCommit )
  {
    // within a commit on a table another wrote since it was read, only additions land
    if ( !mCommitFailed && !mCommitAddsOnly.isEmpty() && capability != AddFeatures )
    {
      pushError( mCommitAddsOnly );
      mCommitFailed = true;
    }
    return !mCommitFailed;
  }
  mChange.clear();
  // written by another since it was read: read anew first, the write starts from there
  followDatabase();
  QString error;
  if ( !beginWriting( error ) )
  {
    pushError( tr( "The edit cannot start: %1" ).arg( error ) );
    return false;
  }
  // the edit lands on the rows the layer read (additions on the table as it is)
  QString addsOnly;
  if ( !tableAsRead( error, addsOnly ) || ( !addsOnly.isEmpty() && capability != AddFeatures ) )
  {
    pushError( error.isEmpty() ? addsOnly : error );
    endWriting( false );
    return false;
  }
  return true;
}

bool SkrSpatiaLiteProvider::beginWriting( QString &error )
{
  // the database's write lock at once (SQLite's turn), waited for within the time limit of a
  // read: another program that holds it is said to, not met later as a missing row
  const int limit = SkrSqliteReadBudget::configuredLimit();
  sqlite3_busy_timeout( mDb.handle(), limit > 0 ? limit : 60000 );
  if ( mDb.exec( QStringLiteral( "BEGIN IMMEDIATE" ), error ) )
    return true;
  const int code = sqlite3_errcode( mDb.handle() ) & 0xff;
  sqlite3_busy_timeout( mDb.handle(), SkrSpatiaLiteUtils::Connection::BUSY_WAIT_MS );
  if ( code == SQLITE_BUSY || code == SQLITE_LOCKED )
    error = tr( "%1 is locked by another program or connection, which did not let go of it within %2 s (%3): nothing was written" )
            .arg( mDatabasePath ).arg( limit / 1000.0 ).arg( error );
  return false;
}

void SkrSpatiaLiteProvider::endWriting( bool committed )
{
  if ( !committed )
  {
    QString ignored;
    mDb.exec( QStringLiteral( "ROLLBACK" ), ignored );
  }
  sqlite3_busy_timeout( mDb.handle(), SkrSpatiaLiteUtils::Connection::BUSY_WAIT_MS );
  // the state the write left the file in counts as read for the holders that read the one it started from
  if ( committed && mHold )
    mHold->written( !mColumnsMoved );
  mColumnsMoved = false;
}

bool SkrSpatiaLiteProvider::tableAsRead( QString &refusal, QString &addsOnly )
{
  QString change;
  if ( !mHold || mHold->isAsRead( &change ) )
    return true;
  const QString reload = tr( "%1 no longer holds the rows the layer read (%2 since): nothing was written. Reload the layer to edit the data as it is now." )
                         .arg( mDatabasePath, change );
  // additions name no row read: they land on the table as it is (read anew as the write
  // began), with the columns read
  if ( !mFieldsChangedUnder.isEmpty() || !mHold->isAsSeen() )
  {
    refusal = reload;
    return false;
  }
  addsOnly = reload;
  return true;
}

bool SkrSpatiaLiteProvider::followDatabase()
{
  if ( !mHold || mInCommit || !mFieldsChangedUnder.isEmpty() )
    return mFieldsChangedUnder.isEmpty();
  if ( mHold->isAsSeen() )
    return true;
  // written by another since the layer read it (SQLite reads the rows as they are): its
  // columns must be those the layer has
  const SkrHeldFiles::Glance before( mHold->files(), SkrHeldFiles::SameDatabase );
  const QStringList columns = mColumns;
  const SkrFieldMap fields = mFields;
  reopenDatabase();
  bool same = columns == mColumns && fields.size() == mFields.size();
  for ( auto it = fields.constBegin(); same && it != fields.constEnd(); ++it )
    same = mFields.value( it.key() ).type() == it->type();
  mHold->seenNow( before );
  if ( !same )
    mFieldsChangedUnder = tr( "The columns of %1 changed since the layer read them (it had %2, it has %3): its rows are not read under the names the layer has. "
                              "Reload the layer to read the data as it is now." )
                          .arg( mTable, columns.join( QStringLiteral( ", " ) ), mColumns.join( QStringLiteral( ", " ) ) );
  return same;
}

void SkrSpatiaLiteProvider::holdDatabase()
{
  mHold.reset();
  mFieldsChangedUnder.clear();
  const QFileInfo info( mDatabasePath );
  if ( !mValid || mReadOnly || !info.isFile() )
    return;
  mHold.reset( new SkrHeldFiles::Hold( this, info.canonicalFilePath(), QStringList { info.absoluteFilePath() }, SkrHeldFiles::SameDatabase,
                                       QStringLiteral( "%1 (%2)" ).arg( mDatabasePath, mTable ), mTable ) );
}

bool SkrSpatiaLiteProvider::finish( bool ok, const QString &what )
{
  if ( mInCommit )
  {
    // the commit's transaction ends in endCommit(): a failure rolls every edit of it back
    if ( !ok )
      mCommitFailed = true;
    return ok;
  }
  QString error;
  finalizeGoing();
  if ( ok && mDb.exec( QStringLiteral( "COMMIT" ), error ) )
  {
    endWriting( true );
    afterEdit();
    return true;
  }
  mChange.clear();
  if ( ok )
    pushError( tr( "%1 could not be saved: %2" ).arg( what, error ) );
  endWriting( false );
  SkrMessageLog::logMessage( tr( "%1 failed on %2; nothing was changed." ).arg( what, mTable ), tr( "SpatiaLite" ), SkrMessageLog::WARNING );
  return false;
}

bool SkrSpatiaLiteProvider::beginCommit()
{
  if ( !mValid || !( capabilities() & EditingCapabilities ) || mInCommit )
    return false;
  finalizeSelection();
  // written by another since it was read: read anew first, the commit starts from there
  followDatabase();
  QString error;
  if ( !beginWriting( error ) )
  {
    pushError( tr( "The changes cannot be written: %1" ).arg( error ) );
    return false;
  }
  startCommit();
  // the commit lands on the rows the layer read; on a table another wrote since, additions alone
  QString addsOnly;
  if ( !tableAsRead( error, addsOnly ) )
  {
    pushError( error );
    mCommitFailed = true;
  }
  mCommitAddsOnly = addsOnly;
  return true;
}

void SkrSpatiaLiteProvider::startCommit()
{
  mInCommit = true;
  mCommitFailed = false;
  mCommit.clear();
  mChange.clear();
}

bool SkrSpatiaLiteProvider::endCommit( bool success )
{
  if ( !mInCommit )
    return success;
  finalizeSelection();
  bool ok = false;
  if ( success && !mCommitFailed )
  {
    // what the transaction wrote is read back within it first: a difference rolls it back
    QString difference;
    if ( !verifyCommit( difference ) )
    {
      pushError( tr( "The changes to %1 were not saved: the table does not hold what was written: %2. The transaction was rolled back; nothing was written." )
                 .arg( mTable, difference ) );
    }
    else
    {
      QString error;
      ok = ( !mRecordsStatistics || recordStatistics( error ) ) && mDb.exec( QStringLiteral( "COMMIT" ), error );
      if ( !ok )
        pushError( tr( "The changes to %1 could not be committed: %2" ).arg( mTable, error ) );
    }
  }
  mInCommit = false;
  mCommit.clear();
  mCommitAddsOnly.clear();
  finalizeGoing();
  endWriting( ok );
  if ( !ok )
  {
    SkrMessageLog::logMessage( tr( "The changes to %1 were rolled back: nothing was written." ).arg( mTable ), tr( "SpatiaLite" ), SkrMessageLog::WARNING );
  }
  mCommitFailed = false;
  loadFields();
  // a commit rolled back left the count and the extent as they were
  if ( ok )
    afterEdit();
  mChange.clear();
  return ok;
}

bool SkrSpatiaLiteProvider::recordStatistics( QString &error )
{
  if ( mGeometryColumn.isEmpty() || mIsView || !mChange.countKnown()
       || mDb.scalar( QStringLiteral( "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='geometry_columns_statistics'" ) ) != QLatin1String( "1" ) )
    return true;
  SkrRectangle extent = mExtent;
  bool none = mExtentNone;
  if ( !mChange.extent( extent, none ) )
    return true;
  // as SpatiaLite keeps the names of geometry columns: in lower case; the time of the
  // verification in the form of the times of the table's last changes (geometry_columns_time)
  const QString sql = QStringLiteral( "INSERT OR REPLACE INTO geometry_columns_statistics (f_table_name, f_geometry_column, last_verified, row_count, "
                                      "extent_min_x, extent_min_y, extent_max_x, extent_max_y) "
                                      "VALUES (lower(?1), lower(?2), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?3, ?4, ?5, ?6, ?7)" );
  sqlite3_stmt *stmt = nullptr;
  if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
  {
    error = mDb.lastError();
    return false;
  }
  const QByteArray table = mTable.toUtf8();
  const QByteArray column = mGeometryColumn.toUtf8();
  sqlite3_bind_text( stmt, 1, table.constData(), table.size(), SQLITE_TRANSIENT );
  sqlite3_bind_text( stmt, 2, column.constData(), column.size(), SQLITE_TRANSIENT );
  sqlite3_bind_int64( stmt, 3, mChange.count( mFeatureCount ) );
  if ( !none )
  {
    sqlite3_bind_double( stmt, 4, extent.xMinimum() );
    sqlite3_bind_double( stmt, 5, extent.yMinimum() );
    sqlite3_bind_double( stmt, 6, extent.xMaximum() );
    sqlite3_bind_double( stmt, 7, extent.yMaximum() );
  }
  const bool ok = sqlite3_step( stmt ) == SQLITE_DONE;
  if ( !ok )
    error = mDb.lastError();
  sqlite3_finalize( stmt );
  return ok;
}

void SkrSpatiaLiteProvider::afterEdit()
{
  // what the writes did gives the count and the extent; a filter or a view the new rows may
  // not meet, or a geometry gone from the edge of the extent, asks the table
  mChange.settle( mIsView || !subsetCondition().isEmpty(), mFeatureCount, mExtent, mExtentNone,
                  [this] { updateFeatureCount(); }, [this] { computeExtent(); } );
}

void SkrSpatiaLiteProvider::noteWritten( const SkrGeometry *geometry )
{
  if ( !geometry || geometry->isNull() )
    return;
  const SkrRectangle box = geometry->boundingBox();
  // (the bounds of an empty geometry read as those of a point at the origin)
  if ( box.xMinimum() == 0 && box.yMinimum() == 0 && box.xMaximum() == 0 && box.yMaximum() == 0 && geometry->isGeosEmpty() )
    return;
  mChange.wrote( box );
}

bool SkrSpatiaLiteProvider::noteGoing( qint64 id )
{
  // the bounds of a geometry a write removes or replaces, read by its row id before it
  if ( mGeometryColumn.isEmpty() || mExtentNone )
    return true;
  if ( !mGoingStmt )
  {
    const QString sql = QStringLiteral( "SELECT MbrMinX(%1),MbrMinY(%1),MbrMaxX(%1),MbrMaxY(%1) FROM %2 WHERE %3=?" )
                        .arg( quotedIdentifier( mGeometryColumn ), quotedIdentifier( mTable ), mRowId );
    if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &mGoingStmt, nullptr ) != SQLITE_OK )
    {
      mGoingStmt = nullptr;
      return false;
    }
  }
  sqlite3_reset( mGoingStmt );
  sqlite3_bind_int64( mGoingStmt, 1, id );
  const int rc = sqlite3_step( mGoingStmt );
  if ( rc == SQLITE_ROW && sqlite3_column_type( mGoingStmt, 0 ) != SQLITE_NULL )
    mChange.went( SkrRectangle( sqlite3_column_double( mGoingStmt, 0 ), sqlite3_column_double( mGoingStmt, 1 ),
                                sqlite3_column_double( mGoingStmt, 2 ), sqlite3_column_double( mGoingStmt, 3 ) ), mExtent );
  sqlite3_reset( mGoingStmt );
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

void SkrSpatiaLiteProvider::finalizeGoing()
{
  sqlite3_finalize( mGoingStmt );
  mGoingStmt = nullptr;
}

bool SkrSpatiaLiteProvider::verifyCommit( QString &difference )
{
  // the columns as the table has them now
  loadFields();
  for ( const QString &column : qAsConst( mCommit.addedColumns ) )
  {
    if ( !mColumns.contains( column, Qt::CaseInsensitive ) )
    {
      difference = tr( "the field %1 that was added is not there" ).arg( column );
      return false;
    }
  }
  for ( const QString &column : qAsConst( mCommit.droppedColumns ) )
  {
    if ( !mCommit.addedColumns.contains( column, Qt::CaseInsensitive ) && mColumns.contains( column, Qt::CaseInsensitive ) )
    {
      difference = tr( "the field %1 that was deleted is still there" ).arg( column );
      return false;
    }
  }
  return verifyRows( mCommit.written, mCommit.deleted, difference );
}

bool SkrSpatiaLiteProvider::verifyRows( const QHash<qint64, SkrWriteVerifier::CommitRecord::Written> &written, const QSet<qint64> &deleted,
                                        QString &difference )
{
  if ( written.isEmpty() && deleted.isEmpty() )
    return true;

  // what each feature was given, by the index of the columns
  SkrWriteVerifier verifier( QStringLiteral( "SQLite" ) );
  verifier.setPairing( SkrWriteVerifier::ByFeatureId );
  verifier.setFieldNames( mColumns );
  for ( auto it = mFields.constBegin(); it != mFields.constEnd(); ++it )
  {
    if ( numericAffinity( it->typeName() ) )
      verifier.setNumericTexts( it.key() );
  }
  // z and m the column does not hold are left out as the geometry is written
  verifier.setZMayBeDropped( !Skerry::hasZ( mWkbType ) && mWkbType != Skerry::WKBUnknown );
  verifier.setMMayBeDropped( !mHasM );
  QVector<qint64> ids;
  ids.reserve( written.size() + deleted.size() );
  // the column of each field name given (most features give the same names)
  QHash<QString, int> columnOf;
  for ( int i = 0; i < mColumns.size(); ++i )
    columnOf.insert( mColumns.at( i ), i );
  for ( auto it = written.constBegin(); it != written.constEnd(); ++it )
  {
    QVector<QVariant> values( mColumns.size(), SkrWriteVerifier::unwritten() );
    for ( auto v = it->values.constBegin(); v != it->values.constEnd(); ++v )
    {
      const int index = columnOf.value( v.key(), -1 );
      if ( index >= 0 )
        values[index] = v.value();
      else
      {
        difference = tr( "feature %1: field %2 did not arrive" ).arg( it.key() ).arg( v.key() );
        return false;
      }
    }
    if ( it->geometry && !mGeometryColumn.isEmpty() )
      verifier.addFeature( it.key(), values, it->wkb );
    else
      verifier.addValues( it.key(), values );
    ids << it.key();
  }
  // the deleted rows must not read back: read with the others, they are features not written
  for ( qint64 id : deleted )
  {
    if ( !written.contains( id ) )
      ids << id;
  }
  std::sort( ids.begin(), ids.end() );

  // the rows read back by row id: a run of consecutive ids in one statement, others a few
  // hundred a statement (no whole-table read)
  SkrWriteVerifier::ReadBackList readBack( mColumns );
  QList<int> all;
  for ( int i = 0; i < mColumns.size(); ++i )
    all << i;
  QList<int> used;
  const QString columns = columnList( all, used );
  const bool withGeometry = !mGeometryColumn.isEmpty();
  QString select = QStringLiteral( "SELECT " ) + mRowId;
  if ( withGeometry )
    select += QStringLiteral( ",AsBinary(%1)" ).arg( quotedIdentifier( mGeometryColumn ) );
  if ( !columns.isEmpty() )
    select += ',' + columns;
  select += QStringLiteral( " FROM %1 WHERE " ).arg( quotedIdentifier( mTable ) );
  const bool consecutive = !ids.isEmpty() && ids.last() - ids.first() == ids.size() - 1;
  const int chunk = consecutive ? ids.size() : 500;
  for ( int first = 0; first < ids.size(); first += chunk )
  {
    const int count = std::min( chunk, ids.size() - first );
    QString sql = select;
    if ( consecutive )
      sql += QStringLiteral( "%1 BETWEEN ?1 AND ?2" ).arg( mRowId );
    else
    {
      QStringList marks;
      for ( int i = 0; i < count; ++i )
        marks << QStringLiteral( "?" );
      sql += QStringLiteral( "%1 IN (%2)" ).arg( mRowId, marks.join( ',' ) );
    }
    sqlite3_stmt *stmt = nullptr;
    if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
    {
      difference = tr( "the rows written cannot be read back: %1" ).arg( mDb.lastError() );
      sqlite3_finalize( stmt );
      return false;
    }
    if ( consecutive )
    {
      sqlite3_bind_int64( stmt, 1, ids.first() );
      sqlite3_bind_int64( stmt, 2, ids.last() );
    }
    else
    {
      for ( int i = 0; i < count; ++i )
        sqlite3_bind_int64( stmt, i + 1, ids.at( first + i ) );
    }
    int rc = SQLITE_ROW;
    SkrFeature feature;
    while ( ( rc = sqlite3_step( stmt ) ) == SQLITE_ROW )
    {
      readRow( stmt, feature, withGeometry, used );
      QVector<QVariant> values( mColumns.size() );
      const SkrAttributeMap &attributes = feature.attributeMap();
      for ( auto a = attributes.constBegin(); a != attributes.constEnd(); ++a )
      {
        if ( a.key() >= 0 && a.key() < values.size() )
          values[a.key()] = a.value();
      }
      const SkrGeometry *geometry = feature.geometry();
      readBack.add( feature.id(), values, geometry ? geometry->exportToIsoWkb() : QByteArray() );
    }
    if ( rc != SQLITE_DONE )
      readBack.setError( mDb.lastError() );
    sqlite3_finalize( stmt );
  }
  return verifier.verify( readBack, &difference );
}

bool SkrSpatiaLiteProvider::convertToField( int index, const QVariant &value, QVariant &converted, QString &reason )
{
  const SkrListValue::Kind list = static_cast<SkrListValue::Kind>( mColumnLists.value( index, SkrListValue::NoList ) );
  if ( list == SkrListValue::NoList || value.isNull() || !value.isValid() )
    return SkrVectorDataProvider::convertToField( index, value, converted, reason );
  return SkrListValue::toColumn( value, list, SkrListValue::JsonArray, converted, reason );
}

SkrValueConversion::Storage SkrSpatiaLiteProvider::valueStorage( int index )
{
  Q_UNUSED( index )
  SkrValueConversion::Storage storage;
  storage.nan = false;
  // a text holding a NUL character reads back cut by most of SQLite's readers
  storage.nulCharacters = false;
  // a whole real is kept as a whole number: -0 reads back as 0
  storage.negativeZero = false;
  // dates are kept as their ISO text, of four-digit years
  storage.firstYear = 1;
  storage.lastYear = 9999;
  return storage;
}

void SkrSpatiaLiteProvider::bindValue( sqlite3_stmt *stmt, int position, int index, const QVariant &value ) const
{
  BoundValue bound;
  boundValue( index, value, bound );
  bindBound( stmt, position, bound );
}

void SkrSpatiaLiteProvider::bindGeometry( sqlite3_stmt *stmt, int position, const SkrGeometry *geometry ) const
{
  // SpatiaLite reads z and m from the ISO type codes only: the old bit 31 for z makes its
  // GeomFromWKB give NULL
  const QByteArray wkb = geometry ? geometry->exportToIsoWkb() : QByteArray();
  if ( !wkb.isEmpty() )
    sqlite3_bind_blob( stmt, position, wkb.constData(), wkb.size(), SQLITE_TRANSIENT );
  else
    sqlite3_bind_null( stmt, position );
}

QString SkrSpatiaLiteProvider::geometryExpression( int position ) const
{
  QString e = QStringLiteral( "GeomFromWKB(?%1,%2)" ).arg( position ).arg( mSrid );
  switch ( mWkbType )
  {
    case Skerry::WKBMultiPoint:
    case Skerry::WKBMultiLineString:
    case Skerry::WKBMultiPolygon:
    case Skerry::WKBMultiPoint25D:
    case Skerry::WKBMultiLineString25D:
    case Skerry::WKBMultiPolygon25D:
      e = QStringLiteral( "CastToMulti(%1)" ).arg( e );
      break;
    default:
      break;
  }
  if ( mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry )
  {
    const QString cast = Skerry::hasZ( mWkbType ) ? ( mHasM ? QStringLiteral( "CastToXYZM" ) : QStringLiteral( "CastToXYZ" ) )
                         : ( mHasM ? QStringLiteral( "CastToXYM" ) : QStringLiteral( "CastToXY" ) );
    e = QStringLiteral( "%1(%2)" ).arg( cast, e );
  }
  return e;
}

qint64 SkrSpatiaLiteProvider::largestViewRowId( qint64 fallback )
{
  sqlite3_stmt *stmt = nullptr;
  qint64 largest = fallback;
  const QString sql = QStringLiteral( "SELECT max(%1) FROM %2" ).arg( mRowId, quotedIdentifier( mTable ) );
  if ( sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK
       && sqlite3_step( stmt ) == SQLITE_ROW && sqlite3_column_type( stmt, 0 ) != SQLITE_NULL )
    largest = sqlite3_column_int64( stmt, 0 );
  sqlite3_finalize( stmt );
  return largest;
}

bool SkrSpatiaLiteProvider::deleteFeatures( const SkrFeatureIds &id )
{
  if ( !( capabilities() & DeleteFeatures ) )
    return false;
  if ( !begin( DeleteFeatures ) )
    return false;
  sqlite3_stmt *stmt = nullptr;
  const QString sql = QStringLiteral( "DELETE FROM %1 WHERE %2=?" ).arg( quotedIdentifier( mTable ), mRowId );
  bool ok = sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK;
  for ( auto it = id.constBegin(); ok && it != id.constEnd(); ++it )
  {
    ok = noteGoing( *it );
    if ( !ok )
      break;
    sqlite3_reset( stmt );
    sqlite3_bind_int64( stmt, 1, *it );
    ok = sqlite3_step( stmt ) == SQLITE_DONE;
    if ( ok )
      mChange.removed( sqlite3_changes( mDb.handle() ) );
    if ( ok && mInCommit )
    {
      mCommit.written.remove( *it );
      mCommit.deleted.insert( *it );
    }
  }
  if ( !ok )
    pushError( tr( "Features of %1 could not be deleted: %2" ).arg( mTable, mDb.lastError() ) );
  sqlite3_finalize( stmt );
  return finish( ok, tr( "Deleting features" ) );
}

bool SkrSpatiaLiteProvider::addAttributes( const QList<SkrField> &attributes )
{
  if ( !( capabilities() & AddAttributes ) )
    return false;
  if ( !begin( AddAttributes ) )
    return false;
  bool ok = true;
  QString error;
  for ( const SkrField &field : attributes )
  {
    QString type = field.typeName();
    // a list is kept as the text of its JSON array, in a column GDAL reads back as a list
    const SkrListValue::Kind list = SkrListValue::kindOf( field );
    if ( list != SkrListValue::NoList )
      type = SkrListValue::sqliteTypeName( list );
    else if ( type.isEmpty() || !supportedType( field ) )
    {
      switch ( field.type() )
      {
        case QVariant::Int:
          type = QStringLiteral( "integer" );
          break;
        case QVariant::LongLong:
          type = QStringLiteral( "bigint" );
          break;
        case QVariant::Double:
          type = QStringLiteral( "real" );
          break;
        case QVariant::Date:
          type = QStringLiteral( "date" );
          break;
        case QVariant::DateTime:
          type = QStringLiteral( "datetime" );
          break;
        case QVariant::Bool:
          type = QStringLiteral( "boolean" );
          break;
        default:
          type = QStringLiteral( "text" );
          break;
      }
    }
    // the type goes into the statement: only a plain type name with an optional size
    static const QRegularExpression typeRe( QStringLiteral( "^[A-Za-z][A-Za-z0-9 ]*(\\(\\s*\\d+\\s*(,\\s*\\d+\\s*)?\\))?$" ) );
    if ( field.name().isEmpty() || !typeRe.match( type ).hasMatch() )
    {
      ok = false;
      error = tr( "The field %1 has the unusable type %2." ).arg( field.name(), type );
      break;
    }
    if ( ( type.compare( QLatin1String( "text" ), Qt::CaseInsensitive ) == 0 || type.compare( QLatin1String( "varchar" ), Qt::CaseInsensitive ) == 0 ) && field.length() > 0 )
      type = QStringLiteral( "%1(%2)" ).arg( type ).arg( field.length() );
    if ( !mDb.exec( QStringLiteral( "ALTER TABLE %1 ADD COLUMN %2 %3" ).arg( quotedIdentifier( mTable ), quotedIdentifier( field.name() ), type ), error ) )
    {
      ok = false;
      break;
    }
    if ( mInCommit )
      mCommit.addedColumns << field.name();
  }
  if ( !ok )
    pushError( tr( "Fields could not be added to %1: %2" ).arg( mTable, error ) );
  const bool done = finish( ok, tr( "Adding fields" ) );
  loadFields();
  return done;
}

bool SkrSpatiaLiteProvider::deleteAttributes( const SkrAttributeIds &attributes )
{
  if ( !( capabilities() & DeleteAttributes ) )
    return false;
  if ( !begin( DeleteAttributes ) )
    return false;
  bool ok = true;
  QString error;
  for ( int index : attributes )
  {
    if ( index < 0 || index >= mColumns.size() )
    {
      ok = false;
      error = tr( "There is no field %1." ).arg( index );
      break;
    }
    if ( !mDb.exec( QStringLiteral( "ALTER TABLE %1 DROP COLUMN %2" ).arg( quotedIdentifier( mTable ), quotedIdentifier( mColumns.at( index ) ) ), error ) )
    {
      ok = false;
      break;
    }
    if ( mInCommit )
      mCommit.droppedColumns << mColumns.at( index );
    // the columns after it move
    mColumnsMoved = true;
  }
  if ( !ok )
    pushError( tr( "Fields of %1 could not be deleted: %2" ).arg( mTable, error ) );
  const bool done = finish( ok, tr( "Deleting fields" ) );
  loadFields();
  return done;
}

bool SkrSpatiaLiteProvider::changeAttributeValues( const SkrChangedAttributesMap &attr_map )
{
  if ( !( capabilities() & ChangeAttributeValues ) )
    return false;
  if ( !begin( ChangeAttributeValues ) )
    return false;
  bool ok = true;
  QString error;
  for ( auto it = attr_map.constBegin(); ok && it != attr_map.constEnd(); ++it )
  {
    QStringList sets;
    QList<int> bound;
    SkrAttributeMap converted;
    for ( auto a = it->constBegin(); a != it->constEnd(); ++a )
    {
      if ( !mFields.contains( a.key() ) )
      {
        ok = false;
        error = tr( "There is no field %1." ).arg( a.key() );
        break;
      }
      sets << QStringLiteral( "%1=?%2" ).arg( quotedIdentifier( mColumns.at( a.key() ) ) ).arg( bound.size() + 1 );
      bound << a.key();
    }
    if ( ok && !convertValues( it.key(), it.value(), converted, error ) )
      ok = false;
    if ( !ok || sets.isEmpty() )
      continue;
    const QString sql = QStringLiteral( "UPDATE %1 SET %2 WHERE %3=?%4" ).arg( quotedIdentifier( mTable ), sets.join( ',' ), mRowId ).arg( bound.size() + 1 );
    sqlite3_stmt *stmt = nullptr;
    ok = sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK;
    for ( int i = 0; ok && i < bound.size(); ++i )
      bindValue( stmt, i + 1, bound.at( i ), converted.value( bound.at( i ) ) );
    if ( ok )
    {
      sqlite3_bind_int64( stmt, bound.size() + 1, it.key() );
      ok = sqlite3_step( stmt ) == SQLITE_DONE;
    }
    if ( ok && mInCommit )
    {
      SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[it.key()];
      for ( int index : qAsConst( bound ) )
        written.values.insert( mColumns.at( index ), converted.value( index ) );
    }
    if ( !ok && error.isEmpty() )
      error = mDb.lastError();
    sqlite3_finalize( stmt );
  }
  if ( !ok )
    pushError( tr( "Attribute values of %1 could not be changed: %2" ).arg( mTable, error ) );
  return finish( ok, tr( "Changing attribute values" ) );
}

bool SkrSpatiaLiteProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  if ( !( capabilities() & ChangeGeometries ) )
    return false;
  if ( !begin( ChangeGeometries ) )
    return false;
  const QString sql = QStringLiteral( "UPDATE %1 SET %2=%3 WHERE %4=?2" )
                      .arg( quotedIdentifier( mTable ), quotedIdentifier( mGeometryColumn ), geometryExpression( 1 ), mRowId );
  sqlite3_stmt *stmt = nullptr;
  bool ok = sqlite3_prepare_v2( mDb.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK;
  for ( auto it = geometry_map.constBegin(); ok && it != geometry_map.constEnd(); ++it )
  {
    ok = noteGoing( it.key() );
    if ( !ok )
      break;
    noteWritten( &it.value() );
    sqlite3_reset( stmt );
    bindGeometry( stmt, 1, &it.value() );
    sqlite3_bind_int64( stmt, 2, it.key() );
    ok = sqlite3_step( stmt ) == SQLITE_DONE;
    if ( ok && mInCommit )
    {
      SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[it.key()];
      written.geometry = true;
      written.wkb = it.value().exportToIsoWkb();
    }
  }
  if ( !ok )
    pushError( tr( "Geometries of %1 could not be changed: %2" ).arg( mTable, mDb.lastError() ) );
  sqlite3_finalize( stmt );
  return finish( ok, tr( "Changing geometries" ) );
}

bool SkrSpatiaLiteProvider::createSpatialIndex()
{
  if ( !( capabilities() & CreateSpatialIndex ) )
    return false;
  if ( mSpatialIndex )
    return true;
  finalizeSelection();
  const QString result = mDb.scalar( QStringLiteral( "SELECT CreateSpatialIndex(%1,%2)" ).arg( quotedLiteral( mTable ), quotedLiteral( mGeometryColumn ) ) );
  if ( result != QLatin1String( "1" ) )
  {
    pushError( tr( "The spatial index of %1 could not be created: %2" ).arg( mTable, mDb.lastError() ) );
    return false;
  }
  mSpatialIndex = true;
  return true;
}

int SkrSpatiaLiteProvider::capabilities() const
{
  if ( !mValid )
    return NoCapabilities;
  int caps = SelectAtId | SelectGeometryAtId | RandomSelectGeometryAtId | SequentialSelectGeometryAtId;
  if ( mReadOnly )
    return caps;
  // a view is written through its triggers, and has no columns or index of its own to change
  if ( mIsView )
    return caps | mViewEdits;
  caps |= AddFeatures | DeleteFeatures | ChangeAttributeValues | AddAttributes | DeleteAttributes;
  if ( !mGeometryColumn.isEmpty() )
    caps |= ChangeGeometries | CreateSpatialIndex;
  return caps;
}

namespace
{
  //! The SpatiaLite geometry type and dimension names of a column of \a type (with \a hasM); false for a type it has none for.
  bool importGeometryType( Skerry::WkbType type, bool hasM, QString &name, QString &dimensions )
  {
    static const QMap<Skerry::WkbType, QString> sNames
    {
      { Skerry::WKBPoint, QStringLiteral( "POINT" ) },
      { Skerry::WKBLineString, QStringLiteral( "LINESTRING" ) },
      { Skerry::WKBPolygon, QStringLiteral( "POLYGON" ) },
      { Skerry::WKBMultiPoint, QStringLiteral( "MULTIPOINT" ) },
      { Skerry::WKBMultiLineString, QStringLiteral( "MULTILINESTRING" ) },
      { Skerry::WKBMultiPolygon, QStringLiteral( "MULTIPOLYGON" ) },
    };
    name = sNames.value( Skerry::flatType( type ) );
    dimensions = QStringLiteral( "XY" ) + ( Skerry::hasZ( type ) ? QStringLiteral( "Z" ) : QString() ) + ( hasM ? QStringLiteral( "M" ) : QString() );
    return !name.isEmpty();
  }

  //! The first number of a row of a reference system \a db holds (\a sql with its texts bound in order); 0 for none, -1 on error.
  qint64 importFirstNumber( SkrSpatiaLiteUtils::Connection &db, const QString &sql, const QStringList &texts )
  {
    sqlite3_stmt *stmt = nullptr;
    if ( sqlite3_prepare_v2( db.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
      return -1;
    for ( int i = 0; i < texts.size(); ++i )
    {
      const QByteArray bytes = texts.at( i ).toUtf8();
      sqlite3_bind_text( stmt, i + 1, bytes.constData(), bytes.size(), SQLITE_TRANSIENT );
    }
    const int rc = sqlite3_step( stmt );
    const qint64 n = rc == SQLITE_ROW ? sqlite3_column_int64( stmt, 0 ) : rc == SQLITE_DONE ? 0 : -1;
    sqlite3_finalize( stmt );
    return n;
  }

  // the numbers the database's own reference systems get
  const qint64 FIRST_OWN_SRID = 910000;

  /**
   * The reference system number of \a crs in \a db, in \a srid (0 for none): its EPSG number
   * where spatial_ref_sys has it, else the row of its definition, else a new row made from its
   * definition. Runs in the caller's transaction. False with the reason in \a error.
   */
  bool importSrid( SkrSpatiaLiteUtils::Connection &db, const SkrCoordinateReferenceSystem *crs, qint64 &srid, QString &error )
  {
    srid = 0;
    if ( !crs || !crs->isValid() )
      return true;
    if ( crs->epsg() )
    {
      srid = importFirstNumber( db, QStringLiteral( "SELECT srid FROM spatial_ref_sys WHERE upper(auth_name)='EPSG' AND auth_srid=%1 ORDER BY srid LIMIT 1" )
                                .arg( crs->epsg() ), QStringList() );
      if ( srid > 0 )
        return true;
    }
    const QString proj4 = crs->toProj4().trimmed();
    const QString wkt = crs->toWkt().trimmed();
    if ( proj4.isEmpty() )
    {
      error = QObject::tr( "the reference system %1 has no PROJ definition to register in spatial_ref_sys" ).arg( crs->authid().isEmpty() ? crs->description() : crs->authid() );
      return false;
    }
    srid = importFirstNumber( db, QStringLiteral( "SELECT srid FROM spatial_ref_sys WHERE trim(proj4text)=?1 OR (?2<>'' AND trim(srtext)=?2) "
                              "ORDER BY upper(auth_name)='EPSG' DESC, srid LIMIT 1" ), QStringList() << proj4 << wkt );
    if ( srid > 0 )
      return true;
    const qint64 next = importFirstNumber( db, QStringLiteral( "SELECT max(coalesce(max(srid)+1, 0), %1) FROM spatial_ref_sys" ).arg( FIRST_OWN_SRID ), QStringList() );
    const QString description = crs->description().isEmpty() ? QStringLiteral( "Unknown" ) : crs->description();
    if ( next <= 0 || importFirstNumber( db, QStringLiteral( "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
                                         "VALUES (%1, 'user', %1, ?1, ?2, ?3)" ).arg( next ),
                                         QStringList() << description << proj4 << ( wkt.isEmpty() ? QStringLiteral( "Undefined" ) : wkt ) ) < 0 )
    {
      error = QObject::tr( "the reference system %1 has no EPSG number and could not be registered in spatial_ref_sys: %2" ).arg( proj4, db.lastError() );
      srid = 0;
      return false;
    }
    srid = next;
    return true;
  }

  bool importTableExists( SkrSpatiaLiteUtils::Connection &db, const QString &table )
  {
    return !db.scalar( QStringLiteral( "SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)=lower(%1)" )
                       .arg( SkrSpatiaLiteUtils::quotedLiteral( table ) ) ).isNull();
  }

  /**
   * Drops \a table of \a db with what SpatiaLite registered for it (geometry_columns and what
   * hangs on it, the triggers, a spatial index) through SpatiaLite's own DropTable(), in the
   * transaction \a db is in: a table SpatiaLite keeps for itself (its metadata, what is
   * behind a spatial index) it refuses. False with the reason in \a error.
   */
  bool importDropTable( SkrSpatiaLiteUtils::Connection &db, const QString &table, QString &error )
  {
    if ( db.scalar( QStringLiteral( "SELECT DropTable(NULL, %1)" ).arg( SkrSpatiaLiteUtils::quotedLiteral( table ) ) ) == QLatin1String( "1" )
         && !importTableExists( db, table ) )
      return true;
    error = db.lastError();
    if ( error.isEmpty() || error == QLatin1String( "not an error" ) )
      error = QObject::tr( "SpatiaLite's DropTable() did not remove it" );
    return false;
  }

  //! The rows a statement that reads gives on \a db, as texts: what SkrSqliteTableNames reads the database with.
  SkrSqliteTableNames::Reader importReader( SkrSpatiaLiteUtils::Connection &db )
  {
    return [&db]( const QString & sql, QList<QStringList> &rows )
    {
      sqlite3_stmt *stmt = nullptr;
      if ( sqlite3_prepare_v2( db.handle(), sql.toUtf8().constData(), -1, &stmt, nullptr ) != SQLITE_OK )
        return false;
      int rc = SQLITE_DONE;
      while ( ( rc = sqlite3_step( stmt ) ) == SQLITE_ROW )
      {
        QStringList row;
        for ( int i = 0; i < sqlite3_column_count( stmt ); ++i )
          row << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, i ) ) );
        rows << row;
      }
      sqlite3_finalize( stmt );
      return rc == SQLITE_DONE;
    };
  }

  /**
   * Why the database cannot keep a name the import gives, as given: a zero character, which
   * ends a text for SQLite (what follows it would be lost); a quote in the name of the table
   * or of its geometry column, which SpatiaLite does not register (its geometry_columns
   * refuses it). Empty when it can; \a fieldName says whether a field's name is refused.
   */
  QString importNameRefusal( const QString &table, const QString &geometryColumn, const QString &key, const SkrFieldMap &fields, bool &fieldName )
  {
    fieldName = false;
    const QString zero = QObject::tr( "The name %1 of the %2 holds a zero character (NUL), which SQLite takes for the end of a name: name another %2." );
    const QList<QPair<QString, QString> > named
    {
      { QObject::tr( "table" ), table },
      { QObject::tr( "geometry column" ), geometryColumn },
      { QObject::tr( "key column" ), key },
    };
    for ( const auto &name : named )
    {
      if ( name.second.contains( QChar( 0 ) ) )
        return zero.arg( QString( name.second ).replace( QChar( 0 ), QLatin1String( "\\0" ) ), name.first );
    }
    for ( const SkrField &field : fields )
    {
      if ( !field.name().contains( QChar( 0 ) ) )
        continue;
      fieldName = true;
      return zero.arg( QString( field.name() ).replace( QChar( 0 ), QLatin1String( "\\0" ) ), QObject::tr( "field" ) );
    }
    if ( geometryColumn.isEmpty() )
      return QString();
    for ( const auto &name : named.mid( 0, 2 ) )
    {
      if ( name.second.contains( QLatin1Char( '\'' ) ) || name.second.contains( QLatin1Char( '"' ) ) )
        return QObject::tr( "The name %1 of the %2 holds a quote (' or \"): SpatiaLite registers no geometry column of a table or a column "
                            "whose name holds one (its geometry_columns refuses it). Name another %2." ).arg( name.second, name.first );
    }
    return QString();
  }
}

// Functions the provider registry resolves in this library.

extern "C"
{
  Q_DECL_EXPORT QString providerKey()
  {
    return SPATIALITE_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return SPATIALITE_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrSpatiaLiteProvider( uri ? *uri : QString() );
  }

  /**
   * Makes the table an import writes in the existing SpatiaLite database \a uri names, in the
   * transaction the features then go into (see SkrCreateImportLayerFunction), with the table
   * and geometry column it names: an integer key SQLite numbers ("pk", or the key column
   * \a uri names; a whole-number field of that name becomes it and keeps its values), the
   * geometry column registered in geometry_columns with \a geometryType in the reference
   * system's number (a system without EPSG number registered by its definition), and
   * \a fields with the column types the provider gives added fields. An existing table is an
   * error, or dropped in the transaction with \a overwrite through SpatiaLite's DropTable()
   * (which keeps SpatiaLite's own tables). A table whose spatial index or triggers would have
   * the names of another table's, a target that is another table's index or a table behind it
   * or no plain table, and a table replaced that shares its index with another, are refused
   * naming them (SkrSqliteTableNames); so are names SQLite or SpatiaLite cannot keep (a zero
   * character; a quote in the name of a table or geometry column SpatiaLite registers). The
   * commit records the table's count and extent in geometry_columns_statistics.
   */
  Q_DECL_EXPORT SkrVectorDataProvider *createImportLayer( const QString &uri,
      const SkrFieldMap &fields,
      Skerry::WkbType geometryType,
      const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite,
      QMap<int, int> *oldToNewAttrIdxMap,
      bool *replaced,
      SkrVectorLayerImport::ImportError *result,
      QString *errorMessage,
      const QMap<QString, QVariant> *options )
  {
    auto fail = [result, errorMessage]( SkrVectorLayerImport::ImportError error, const QString &message ) -> SkrVectorDataProvider *
    {
      if ( result )
        *result = error;
      if ( errorMessage )
        *errorMessage = message;
      return nullptr;
    };
    if ( replaced )
      *replaced = false;
    const SkrDataSourceURI parsed( uri );
    const QString path = parsed.database();
    const QString table = parsed.table();
    const QString geometryColumn = parsed.geometryColumn();
    if ( path.isEmpty() || table.isEmpty() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The import names no database file or no table." ) );
    if ( !QFileInfo( path ).isFile() )
      return fail( SkrVectorLayerImport::ErrCreateDataSource, QObject::tr( "The database %1 does not exist." ).arg( path ) );
    const bool withGeometry = geometryType != Skerry::WKBNoGeometry;
    if ( withGeometry && geometryColumn.isEmpty() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The import into %1 names no geometry column." ).arg( table ) );
    const bool hasM = options && options->value( QStringLiteral( "hasM" ) ).toBool();
    QString typeName, dimensions;
    if ( withGeometry && !importGeometryType( geometryType, hasM, typeName, dimensions ) )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "SpatiaLite has no column for the geometry type %1." ).arg( static_cast<int>( geometryType ) ) );
    const QString key = parsed.keyColumn().isEmpty() ? QStringLiteral( "pk" ) : parsed.keyColumn();
    bool fieldName = false;
    const QString nameRefused = importNameRefusal( table, withGeometry ? geometryColumn : QString(), key, fields, fieldName );
    if ( !nameRefused.isEmpty() )
      return fail( fieldName ? SkrVectorLayerImport::ErrAttributeCreationFailed : SkrVectorLayerImport::ErrCreateLayer, nameRefused );
    int keyField = -1;
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      // a whole-number field of the key's name is the key
      if ( it->name().compare( key, Qt::CaseInsensitive ) == 0 && keyField < 0 && ( it->type() == QVariant::Int || it->type() == QVariant::LongLong ) )
      {
        keyField = it.key();
        continue;
      }
      if ( it->name().compare( key, Qt::CaseInsensitive ) == 0 || ( withGeometry && it->name().compare( geometryColumn, Qt::CaseInsensitive ) == 0 ) )
        return fail( SkrVectorLayerImport::ErrAttributeCreationFailed,
                     QObject::tr( "The field %1 has the name of the table's key or geometry column." ).arg( it->name() ) );
    }

    // From here on one transaction of the provider's connection holds the import: the
    // reference system registered, an earlier table dropped, the new one made, the rows
    // written and read back. A failure (or the connection's end) rolls it back.
    SkrVectorLayerImport::ImportError makeError = SkrVectorLayerImport::ErrCreateLayer;
    const SkrSpatiaLiteProvider::TableMaker make = [&]( SkrSpatiaLiteUtils::Connection & db, QString & error )
    {
      const bool exists = importTableExists( db, table );
      if ( exists && !overwrite )
      {
        error = QObject::tr( "The table %1 exists already." ).arg( table );
        return false;
      }
      // the table, its spatial index and its triggers are its own, and so is what goes with a table it replaces
      SkrSqliteTableNames::Catalogue catalogue;
      if ( !SkrSqliteTableNames::read( SkrSqliteTableNames::SpatiaLite, importReader( db ), catalogue, error ) )
      {
        error = QObject::tr( "Creation of the table %1 failed: %2: %3" ).arg( table, error, db.lastError() );
        return false;
      }
      error = SkrSqliteTableNames::refusal( SkrSqliteTableNames::SpatiaLite, catalogue, table, withGeometry ? geometryColumn : QString(), exists );
      if ( !error.isEmpty() )
        return false;
      if ( exists )
      {
        if ( !importDropTable( db, table, error ) )
        {
          error = QObject::tr( "The table %1 could not be replaced: %2" ).arg( table, error );
          return false;
        }
        if ( replaced )
          *replaced = true;
      }
      // a reference system without EPSG number is registered by its definition (or the import refused)
      qint64 srid = 0;
      if ( withGeometry && !importSrid( db, destCRS, srid, error ) )
      {
        makeError = SkrVectorLayerImport::ErrProjection;
        error = QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error );
        return false;
      }
      if ( !db.exec( QStringLiteral( "CREATE TABLE %1 (%2 INTEGER PRIMARY KEY AUTOINCREMENT)" )
                     .arg( SkrSpatiaLiteUtils::quotedIdentifier( table ), SkrSpatiaLiteUtils::quotedIdentifier( key ) ), error ) )
      {
        error = QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error );
        return false;
      }
      if ( withGeometry && db.scalar( QStringLiteral( "SELECT AddGeometryColumn(%1, %2, %3, %4, %5)" )
                                      .arg( SkrSpatiaLiteUtils::quotedLiteral( table ), SkrSpatiaLiteUtils::quotedLiteral( geometryColumn ) )
                                      .arg( srid )
                                      .arg( SkrSpatiaLiteUtils::quotedLiteral( typeName ), SkrSpatiaLiteUtils::quotedLiteral( dimensions ) ) ) != QLatin1String( "1" ) )
      {
        error = QObject::tr( "Creation of the table %1 failed: its geometry column could not be added (reference system %2): %3" )
                .arg( table ).arg( srid ).arg( db.lastError() );
        return false;
      }
      return true;
    };
    SkrDataSourceURI keyed( parsed );
    keyed.setKeyColumn( key );
    QString error;
    std::unique_ptr<SkrSpatiaLiteProvider> provider = SkrSpatiaLiteProvider::inTransaction( keyed.uri(), make, error );
    if ( !provider )
      return fail( makeError, error );

    // the fields as the provider adds them (its types)
    QList<SkrField> added;
    // the type a field has in its own provider ("string", say) names nothing here: its kind and
    // size do, and whether it holds lists
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      const bool list = SkrListValue::kindOf( *it ) != SkrListValue::NoList;
      if ( it.key() != keyField )
        added << SkrField( it->name(), it->type(), list ? it->typeName() : QString(), it->length(), it->precision(), it->comment() );
    }
    if ( !added.isEmpty() && !provider->addAttributes( added ) )
      return fail( SkrVectorLayerImport::ErrAttributeCreationFailed,
                   QObject::tr( "The fields of %1 could not be created: %2" ).arg( table, provider->errors().join( QLatin1Char( '\n' ) ) ) );
    QMap<int, int> indexes;
    const SkrFieldMap &columns = provider->fields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      for ( auto m = columns.constBegin(); m != columns.constEnd(); ++m )
      {
        if ( m->name().compare( it->name(), Qt::CaseInsensitive ) == 0 )
          indexes.insert( it.key(), m.key() );
      }
    }
    if ( oldToNewAttrIdxMap )
      *oldToNewAttrIdxMap = indexes;
    return provider.release();
  }

  /**
   * Creates the empty table an import writes (see SkrCreateEmptyLayerFunction) as
   * createImportLayer() makes it, committed at once without rows.
   */
  Q_DECL_EXPORT SkrVectorLayerImport::ImportError createEmptyLayer( const QString &uri,
      const SkrFieldMap &fields,
      Skerry::WkbType geometryType,
      const SkrCoordinateReferenceSystem *destCRS,
      bool overwrite,
      QMap<int, int> *oldToNewAttrIdxMap,
      QString *errorMessage,
      const QMap<QString, QVariant> *options )
  {
    return skrCreateEmptyLayerThroughImport( createImportLayer, uri, fields, geometryType, destCRS, overwrite, oldToNewAttrIdxMap, errorMessage, options );
  }

  //! Creates a new SpatiaLite database with its metadata tables; see SkrSpatiaLiteUtils::createDb().
  Q_DECL_EXPORT bool createDb( const QString &dbPath, QString &errCause )
  {
    return SkrSpatiaLiteUtils::createDb( dbPath, errCause );
  }
}

extern "C"
{
  //! The dialog in which the user picks SpatiaLite tables to add.
  Q_DECL_EXPORT QWidget *selectWidget( QWidget *parent, Qt::WindowFlags fl )
  {
    return new SkrSpatiaLiteSourceSelect( parent, fl );
  }
}
