// SkrPostgresProvider: opening a table or view (its relation, geometry column, fields, key,
// reference system and privileges), the SQL expressions of the layer's rows that the other
// parts build their statements from, what the layer tells of its fields, and its capabilities;
// and the functions the provider registry resolves in this library. The reading is in
// skrpostgresprovider_reading.cpp, the changes in skrpostgresprovider_editing.cpp, the commit
// and its read-back in skrpostgresprovider_commit.cpp, the copy of many features at once in
// skrpostgresprovider_copy.cpp, and the tables an import makes in
// skrpostgresprovider_import.cpp.

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"
#include "skrpgrootitem.h"
#include "skrpgsourceselect.h"

#include "skrlistvalue.h"
#include "skrmessagelog.h"
#include "skrpostgresconnections.h"

#include <QRegularExpression>

#include <algorithm>

using namespace SkrPostgresProviderDetail;

namespace
{
  // name() and the exported providerKey() both return this constant, so the key a provider object
  // reports is the one the registry reads from the library.
  const QString POSTGRES_KEY = QStringLiteral( "postgres" );
  const QString POSTGRES_DESCRIPTION = QStringLiteral( "PostgreSQL/PostGIS data provider" );

  //! The variant type of a column of type id \a oid.
  QVariant::Type variantType( unsigned int oid )
  {
    // Int covers both int2 and int4, so a caller that needs the width has to look at the type id
    // again, as valueStorage() does. An oid is unsigned 32 bit and would not fit a signed int,
    // hence LongLong. A numeric becomes a Double and keeps only the digits a double can hold.
    // Types not listed here (arrays, json, uuid) are carried as their text.
    switch ( oid )
    {
      case PgInt2:
      case PgInt4:
        return QVariant::Int;
      case PgInt8:
      case PgOid:
        return QVariant::LongLong;
      case PgFloat4:
      case PgFloat8:
      case PgNumeric:
        return QVariant::Double;
      case PgBool:
        return QVariant::Bool;
      case PgDate:
        return QVariant::Date;
      case PgTime:
        return QVariant::Time;
      case PgTimestamp:
      case PgTimestampTz:
        return QVariant::DateTime;
      default:
        return QVariant::String;
    }
  }
}

// Hands over no connection, so open() makes one from the URI.
SkrPostgresProvider::SkrPostgresProvider( const QString &uri )
  : SkrPostgresProvider( uri, nullptr )
{
}

SkrPostgresProvider::SkrPostgresProvider( const QString &uri, std::unique_ptr<SkrPostgresConn> conn )
  : SkrVectorDataProvider( uri )
  , mUri( uri )
  , mConn( std::move( conn ) )
{
  mNativeTypes
      << NativeType( tr( "Whole number (smallint - 16bit)" ), QStringLiteral( "int2" ), QVariant::Int )
      << NativeType( tr( "Whole number (integer - 32bit)" ), QStringLiteral( "int4" ), QVariant::Int )
      << NativeType( tr( "Whole number (integer - 64bit)" ), QStringLiteral( "int8" ), QVariant::LongLong )
      << NativeType( tr( "Decimal number (numeric)" ), QStringLiteral( "numeric" ), QVariant::Double, 1, 20, 0, 20 )
      << NativeType( tr( "Decimal number (real)" ), QStringLiteral( "real" ), QVariant::Double )
      << NativeType( tr( "Decimal number (double)" ), QStringLiteral( "double precision" ), QVariant::Double )
      << NativeType( tr( "Text, fixed length (char)" ), QStringLiteral( "char" ), QVariant::String, 1, 255 )
      << NativeType( tr( "Text, limited variable length (varchar)" ), QStringLiteral( "varchar" ), QVariant::String, 1, 255 )
      << NativeType( tr( "Text, unlimited length (text)" ), QStringLiteral( "text" ), QVariant::String )
      << NativeType( tr( "Boolean" ), QStringLiteral( "boolean" ), QVariant::Bool )
      << NativeType( tr( "Date" ), QStringLiteral( "date" ), QVariant::Date )
      << NativeType( tr( "Time" ), QStringLiteral( "time" ), QVariant::Time )
      << NativeType( tr( "Date and time" ), QStringLiteral( "timestamp" ), QVariant::DateTime )
      << NativeType( tr( "Date and time with zone" ), QStringLiteral( "timestamptz" ), QVariant::DateTime );

  // open() runs within the constructor, so failure shows as mValid false with the reasons in
  // errors(), not as an exception. After a failure mConn is null, and code that uses the
  // connection has to look at mValid or mConn first. The selection is closed before the connection
  // it may depend on goes.
  mValid = open();
  if ( !mValid )
  {
    finalizeSelection();
    mConn.reset();
  }
}

std::unique_ptr<SkrPostgresProvider> SkrPostgresProvider::inTransaction( const QString &uri, std::unique_ptr<SkrPostgresConn> conn, QString &error )
{
  // The order of the tests matters: an invalid provider has a null mConn, and the first test keeps
  // the last one from reaching it. capabilities() lacks AddFeatures for views, for tables without
  // an integer key and where the INSERT privilege is missing.
  std::unique_ptr<SkrPostgresProvider> provider( new SkrPostgresProvider( uri, std::move( conn ) ) );
  // (a provider that did not open dropped the connection, and the transaction with it)
  if ( !provider->mValid || !( provider->capabilities() & AddFeatures ) || !provider->mConn->inTransaction() )
  {
    error = provider->errors().join( QLatin1Char( '\n' ) );
    // A table that opened well but takes no inserts leaves no error behind, so the caller gets a
    // message made here.
    if ( error.isEmpty() )
      error = tr( "%1 cannot take features." ).arg( provider->mQuotedTable );
    return nullptr;
  }
  QMutexLocker locker( &provider->mMutex );
  // Any cursor left from opening is closed before the transaction becomes the commit's. From
  // startCommit() on, the caller has to end the transaction with endCommit(), or the destructor
  // rolls it back.
  provider->finalizeSelection();
  provider->startCommit();
  return provider;
}

SkrPostgresProvider::~SkrPostgresProvider()
{
  // The connection is null when opening failed, and there is then nothing to close. Otherwise the
  // cursor goes first, then a commit that was begun and not ended is rolled back, so that
  // destroying the provider never commits half of a layer's changes.
  if ( mConn )
  {
    finalizeSelection();
    if ( mInCommit )
      mConn->exec( QStringLiteral( "ROLLBACK" ) );
  }
}

// For failures the user should also find in the message log. Code that calls pushError() alone
// leaves the message with the provider's own errors.
void SkrPostgresProvider::reportError( const QString &message )
{
  pushError( message );
  SkrMessageLog::logMessage( message, tr( "PostGIS" ), SkrMessageLog::WARNING );
}

bool SkrPostgresProvider::open()
{
  if ( mUri.table().isEmpty() )
  {
    pushError( tr( "The data source names no table." ) );
    return false;
  }
  QString error;
  // A connection handed in by inTransaction() is kept: a new one could not see a table that
  // transaction has made and not yet committed.
  if ( !mConn )
    mConn = SkrPostgresConn::connect( mUri, error );
  if ( !mConn )
  {
    reportError( tr( "Cannot connect to the database: %1" ).arg( error ) );
    return false;
  }
  // the opening reads (the table, the filter, the count, the extent) share one time budget
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  {
    const SkrPostgresConn::ReadScope scope( *mConn, &error );
    if ( !scope.ok() )
    {
      pushError( tr( "The database cannot be read: %1" ).arg( error ) );
      return false;
    }
    // The order is fixed by what each step leaves for the next: loadRelation() sets the quoted
    // name and the relation kind, loadGeometryColumn() the column that loadFields() leaves out of
    // the attributes, and loadFields() the columns and type ids in which loadKey() looks up the
    // key. The first failure stops the chain.
    if ( !loadRelation() || !loadGeometryColumn() || !loadFields() || !loadKey() )
    {
      // a read stopped at the time limit (a lock another connection holds, say) says so
      if ( mConn->readCutShort() )
        pushError( tr( "Cannot open %1: %2." ).arg( mQuotedTable.isEmpty() ? mUri.table() : mQuotedTable, SkrPostgresConnections::readStoppedMessage() ) );
      return false;
    }
    // Neither of these can fail the opening: without a reference system mCrs stays invalid, and
    // without an answer on privileges the layer stays read only.
    loadCrs();
    loadPrivileges();
  }
  // The read scope above is closed by now. The filter is taken after the fields and the geometry
  // column are known, and false leaves the count to the call below, so that rows are not counted
  // twice.
  if ( !mUri.sql().trimmed().isEmpty() )
  {
    const QString subset = mUri.sql();
    if ( !setSubsetString( subset, false ) )
      return false;
  }
  // Count and extent come last because both describe the rows that the filter lets through.
  updateFeatureCount();
  computeExtent();
  return true;
}

bool SkrPostgresProvider::loadRelation()
{
  const QString quoted = SkrPostgresConn::quotedTable( mUri.schema(), mUri.table() );
  if ( quoted.isEmpty() )
  {
    pushError( tr( "The table name holds a zero character." ) );
    return false;
  }
  // to_regclass() gives NULL for a name that does not exist where a cast to regclass would raise
  // an error, so a missing table shows as zero rows and is told apart from a failed query.
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT n.nspname, c.relname, c.relkind, obj_description(c.oid,'pg_class') "
                                          "FROM pg_class c JOIN pg_namespace n ON n.oid=c.relnamespace WHERE c.oid=to_regclass($1)" ),
                                      QList<QVariant>() << quoted );
  if ( !r.ok() )
  {
    pushError( tr( "The table %1 cannot be looked up: %2" ).arg( quoted, mConn->errorOf( r ) ) );
    return false;
  }
  if ( r.rows() == 0 )
  {
    pushError( tr( "The database has no table or view %1." ).arg( quoted ) );
    return false;
  }
  // The names are taken from the catalog, not from the URI: the later lookups in geometry_columns
  // compare the schema by name and need the one in which the table was really found.
  mSchema = r.text( 0, 0 );
  mTable = r.text( 0, 1 );
  // The kinds that matter later are 'r' (table) and 'p' (partitioned table). loadKey() and
  // capabilities() treat every other kind, such as 'v' for a view, as read only and in need of a
  // named key.
  mRelKind = r.text( 0, 2 ).isEmpty() ? QChar( 'r' ) : r.text( 0, 2 ).at( 0 );
  mComment = r.text( 0, 3 );
  mQuotedTable = SkrPostgresConn::quotedTable( mSchema, mTable );
  return true;
}

bool SkrPostgresProvider::loadGeometryColumn()
{
  mGeometryColumn = mUri.geometryColumn();
  // A layer without geometry is a valid one: mGenericColumn stays false, so layerCondition() adds
  // no type test, and capabilities() offers no geometry changes.
  if ( mGeometryColumn.isEmpty() )
  {
    mWkbType = Skerry::WKBNoGeometry;
    return true;
  }
  const SkrPostgresConn::Result column = mConn->execParams(
      QStringLiteral( "SELECT t.typname FROM pg_attribute a JOIN pg_type t ON t.oid=a.atttypid "
                      "WHERE a.attrelid=to_regclass($1) AND a.attname=$2 AND a.attnum>0 AND NOT a.attisdropped" ),
      QList<QVariant>() << mQuotedTable << mGeometryColumn );
  // A failed query, a missing column and a column of another type all end in the same error. The
  // type is compared by name, since extension types such as geometry have no fixed type id.
  const QString typeName = column.rows() > 0 ? column.text( 0, 0 ) : QString();
  if ( typeName != QLatin1String( "geometry" ) && typeName != QLatin1String( "geography" ) )
  {
    pushError( tr( "%1 is not a geometry column of %2." ).arg( mGeometryColumn, mQuotedTable ) );
    return false;
  }
  mIsGeography = typeName == QLatin1String( "geography" );

  // what PostGIS registers for the column
  QString registeredType;
  int registeredSrid = 0;
  int dimensions = 2;
  const SkrPostgresConn::Result registered = mConn->execParams(
        mIsGeography
        ? QStringLiteral( "SELECT upper(type), srid, coord_dimension FROM geography_columns WHERE f_table_schema=$1 AND f_table_name=$2 AND f_geography_column=$3" )
        : QStringLiteral( "SELECT upper(type), srid, coord_dimension FROM geometry_columns WHERE f_table_schema=$1 AND f_table_name=$2 AND f_geometry_column=$3" ),
        QList<QVariant>() << mSchema << mTable << mGeometryColumn );
  // A column that is not registered keeps an empty type, which counts as generic below, with two
  // dimensions.
  if ( registered.ok() && registered.rows() > 0 )
  {
    registeredType = registered.text( 0, 0 );
    registeredSrid = registered.text( 0, 1 ).toInt();
    dimensions = registered.text( 0, 2 ).toInt();
  }
  // A measure shows either in the type name or in the number of coordinates. POINTM with 3
  // coordinates has one, and dimensions drops to 2 because the third is no z. POINT with 4 has
  // both z and m. POINT with 3 has z alone.
  mHasM = registeredType.endsWith( 'M' ) && registeredType != QLatin1String( "GEOMETRYCOLLECTIONM" ) ? true : dimensions == 4;
  if ( registeredType.endsWith( 'M' ) && dimensions == 3 )
    dimensions = 2; // x, y and a measure

  // GEOMETRYCOLLECTION begins with the same letters and so counts as generic too. When the URI
  // names the type, this flag stays as set here and layerCondition() filters the rows by type,
  // even if the column holds a single kind.
  mGenericColumn = registeredType.isEmpty() || registeredType.startsWith( QLatin1String( "GEOMETRY" ) );
  mWkbType = mUri.wkbType();
  int detectedSrid = 0;
  if ( mWkbType == Skerry::WKBUnknown )
  {
    if ( !mGenericColumn )
    {
      mWkbType = SkrPostgresConn::wkbTypeFromPostgis( registeredType, dimensions );
    }
    else
    {
      // a generic column: the type of its data
      SkrPostgresConn::LayerProperty p;
      p.schema = mSchema;
      p.table = mTable;
      p.geometryColumn = mGeometryColumn;
      p.isGeography = mIsGeography;
      const QList<QPair<QString, int> > types = mConn->columnTypes( p );
      if ( !types.isEmpty() )
      {
        // The first kind found becomes the layer's. An empty table finds none, and the type stays
        // unknown.
        mWkbType = SkrPostgresConn::wkbTypeFromPostgis( types.first().first );
        detectedSrid = types.first().second;
      }
      // rows of other types are not this layer's when the column mixes them
      mGenericColumn = types.size() > 1;
    }
  }
  // The URI's number wins, then the registered one, then the one found in the data. With none in
  // the URI, 0 registered and 3857 found in the rows, the layer gets 3857.
  mSrid = !mUri.srid().isEmpty() ? mUri.srid().toInt() : ( registeredSrid > 0 ? registeredSrid : detectedSrid );
  // PostGIS takes a geography without a stated system as longitude and latitude in WGS 84, which
  // is 4326.
  if ( mIsGeography && mSrid <= 0 )
    mSrid = 4326;
  return true;
}

bool SkrPostgresProvider::loadFields()
{
  const SkrPostgresConn::ReadScope scope( *mConn );
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT a.attname, a.atttypid, format_type(a.atttypid,a.atttypmod), a.atttypmod, "
                                          "pg_get_expr(d.adbin,d.adrelid), col_description(a.attrelid,a.attnum), t.typname "
                                          "FROM pg_attribute a JOIN pg_type t ON t.oid=a.atttypid "
                                          "LEFT JOIN pg_attrdef d ON d.adrelid=a.attrelid AND d.adnum=a.attnum "
                                          "WHERE a.attrelid=to_regclass($1) AND a.attnum>0 AND NOT a.attisdropped ORDER BY a.attnum" ),
                                      QList<QVariant>() << mQuotedTable );
  if ( !r.ok() )
  {
    pushError( tr( "The columns of %1 cannot be read: %2" ).arg( mQuotedTable, mConn->errorOf( r ) ) );
    return false;
  }
  // These lists run in parallel: a field index means the same column in mFields, mColumns,
  // mColumnTypes, mColumnDefaults, mColumnTypeNames and mColumnLists, so they must be cleared and
  // filled together. mAllColumns is the exception: it also holds the geometry columns, and its
  // positions are not field indexes.
  mFields.clear();
  mColumns.clear();
  mAllColumns.clear();
  mColumnTypes.clear();
  mColumnDefaults.clear();
  mColumnTypeNames.clear();
  mColumnLists.clear();
  for ( int row = 0; row < r.rows(); ++row )
  {
    const QString name = r.text( row, 0 );
    const QString typName = r.text( row, 6 );
    mAllColumns << name;
    // geometries are not attributes
    if ( name == mGeometryColumn || typName == QLatin1String( "geometry" ) || typName == QLatin1String( "geography" ) )
      continue;
    const unsigned int oid = r.text( row, 1 ).toUInt();
    const int typmod = r.text( row, 3 ).toInt();
    int length = 0;
    int precision = 0;
    // PostgreSQL packs precision and scale into one number and adds 4. numeric(10,2) has the
    // modifier 655366: less 4 it is 655362, whose upper half is 10 and lower half 2. A plain
    // numeric has -1 and keeps 0 for both.
    if ( oid == PgNumeric && typmod >= 4 )
    {
      length = ( ( typmod - 4 ) >> 16 ) & 0xffff;
      precision = ( typmod - 4 ) & 0xffff;
    }
    else if ( typmod >= 4 && variantType( oid ) == QVariant::String )
    {
      // The modifier of char(n) and varchar(n) counts 4 more than the characters: varchar(50) has
      // 54. An unlimited text has -1 and gets length 0.
      length = typmod - 4;
    }
    else if ( oid == PgInt2 )
      length = 5;
    else if ( oid == PgInt4 )
      length = 10;
    else if ( oid == PgInt8 )
      length = 20;
    mFields.insert( mColumns.size(), SkrField( name, variantType( oid ), r.text( row, 2 ), length, precision, r.text( row, 5 ) ) );
    mColumns << name;
    mColumnTypes << oid;
    mColumnDefaults << r.text( row, 4 );
    mColumnTypeNames << r.text( row, 2 );
    mColumnLists << SkrListValue::kindOfTypeName( r.text( row, 2 ) );
  }
  return true;
}

bool SkrPostgresProvider::loadKey()
{
  // A key named in the URI is taken before the primary key is looked at. Only for tables is the
  // catalog asked, since a view has no primary key.
  const bool table = mRelKind == 'r' || mRelKind == 'p';
  QString key = mUri.keyColumn();
  if ( key.isEmpty() && table )
  {
    const SkrPostgresConn::Result pk = mConn->execParams(
                                         QStringLiteral( "SELECT a.attname, a.atttypid FROM pg_index i "
                                             "JOIN pg_attribute a ON a.attrelid=i.indrelid AND a.attnum=i.indkey[0] "
                                             "WHERE i.indrelid=to_regclass($1) AND i.indisprimary AND i.indnatts=1" ),
                                         QList<QVariant>() << mQuotedTable );
    if ( pk.rows() > 0 )
    {
      const unsigned int oid = pk.text( 0, 1 ).toUInt();
      // A primary key of another type, such as text or uuid, is passed over like a composite one:
      // the table then opens without a key and is read only.
      if ( oid == PgInt2 || oid == PgInt4 || oid == PgInt8 )
        key = pk.text( 0, 0 );
    }
  }

  // A view cannot fall back to row addresses as a table does, so there a missing key is an error.
  if ( key.isEmpty() )
  {
    if ( !table )
    {
      pushError( tr( "%1 has no primary key: choose one of its integer columns as the key of the layer." ).arg( mQuotedTable ) );
      return false;
    }
    mKeyKind = KeyNone;
    SkrMessageLog::logMessage( tr( "%1 has no single-column integer primary key: its rows are read by their addresses and it cannot be edited." )
                               .arg( mQuotedTable ), tr( "PostGIS" ), SkrMessageLog::INFO );
    return true;
  }

  // A column that does not exist, or a geometry column, is not in mColumns. It gives type id 0,
  // which fails the test below with the same message as a text column.
  const int index = mColumns.indexOf( key );
  const unsigned int oid = index >= 0 ? mColumnTypes.at( index ) : 0;
  if ( oid != PgInt2 && oid != PgInt4 && oid != PgInt8 )
  {
    pushError( tr( "The key column %1 of %2 is not an integer column." ).arg( key, mQuotedTable ) );
    return false;
  }
  mKeyColumn = key;
  mKeyKind = KeyInteger;
  return true;
}

void SkrPostgresProvider::loadCrs()
{
  mCrs = SkrCoordinateReferenceSystem();
  if ( mSrid <= 0 || !mConn->hasPostgis() )
    return;
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT upper(auth_name), auth_srid, srtext, proj4text FROM spatial_ref_sys WHERE srid=$1" ),
                                      QList<QVariant>() << mSrid );
  // Definitions are tried from the most to the least exact: authority and code (say EPSG:4326),
  // then the WKT, then the PROJ text. Each is used only when the one before gave nothing valid.
  if ( r.rows() > 0 )
  {
    const QString authName = r.text( 0, 0 );
    const QString authSrid = r.text( 0, 1 );
    if ( authName.isEmpty() || !mCrs.createFromOgcWmsCrs( QStringLiteral( "%1:%2" ).arg( authName, authSrid ) ) )
    {
      if ( !r.text( 0, 2 ).isEmpty() )
        mCrs.createFromWkt( r.text( 0, 2 ) );
      if ( !mCrs.isValid() && !r.text( 0, 3 ).isEmpty() )
        mCrs.createFromProj4( r.text( 0, 3 ) );
    }
  }
  // The last resort takes the table's number itself for an EPSG code, for databases whose
  // spatial_ref_sys lacks the row.
  if ( !mCrs.isValid() )
    mCrs.createFromOgcWmsCrs( QStringLiteral( "EPSG:%1" ).arg( mSrid ) );
}

void SkrPostgresProvider::loadPrivileges()
{
  // The last column tells whether the user is the owner or has the rights of the owning role,
  // which PostgreSQL asks for to alter a table or create an index on it.
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT has_table_privilege(c.oid,'INSERT'), has_table_privilege(c.oid,'UPDATE'), "
                                          "has_table_privilege(c.oid,'DELETE'), pg_has_role(c.relowner,'USAGE') "
                                          "FROM pg_class c WHERE c.oid=to_regclass($1)" ),
                                      QList<QVariant>() << mQuotedTable );
  // The flags start as false, so a failed query leaves the layer without any right to edit.
  if ( r.rows() == 0 )
    return;
  mCanInsert = r.text( 0, 0 ) == QLatin1String( "t" );
  mCanUpdate = r.text( 0, 1 ) == QLatin1String( "t" );
  mCanDelete = r.text( 0, 2 ) == QLatin1String( "t" );
  mIsOwner = r.text( 0, 3 ) == QLatin1String( "t" );
}

QString SkrPostgresProvider::layerCondition() const
{
  QStringList conditions;
  // The parentheses keep a filter with OR whole: without them, a OR b AND type test would let
  // through rows of other types that meet a.
  if ( !mSubset.trimmed().isEmpty() )
    conditions << QStringLiteral( "(%1)" ).arg( mSubset );
  if ( mGenericColumn && !mGeometryColumn.isEmpty() && mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry )
  {
    // the rows of this layer's kind in a column of mixed kinds
    static const char *const names[] = { "POINT", "LINESTRING", "POLYGON" };
    // The mask takes off the high bit that marks z. Multi types follow the single ones by 3, so
    // polygon (3) and multipolygon (6) both give base 2. A polygon layer thus reads POLYGON,
    // MULTIPOLYGON and their M forms.
    const int flat = int( quint32( mWkbType ) & 0x7fffffffu );
    const int base = ( flat - 1 ) % 3;
    const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn ) + ( mIsGeography ? QStringLiteral( "::geometry" ) : QString() );
    conditions << QStringLiteral( "GeometryType(%1) IN ('%2','MULTI%2','%2M','MULTI%2M')" ).arg( column, QLatin1String( names[base] ) );
  }
  // Empty when nothing restricts the layer, so a statement must add its WHERE only when there is
  // text.
  return conditions.join( QLatin1String( " AND " ) );
}

QString SkrPostgresProvider::idExpression() const
{
  if ( mKeyKind == KeyInteger )
    return SkrPostgresConn::quotedIdentifier( mKeyColumn ) + QStringLiteral( "::int8" );
  // the row address, block and item packed into one number
  return QStringLiteral( "((ctid::text::point)[0]::int8 << 16 | (ctid::text::point)[1]::int8)" );
}

QString SkrPostgresProvider::idCondition( SkrFeatureId fid ) const
{
  // The bare column is compared, without the cast of idExpression(), so that the key's index can
  // serve the lookup.
  if ( mKeyKind == KeyInteger )
    return QStringLiteral( "%1=%2" ).arg( SkrPostgresConn::quotedIdentifier( mKeyColumn ) ).arg( fid );
  // Unpacks the id made by idExpression(): 196613 gives block 3 and item 5.
  return QStringLiteral( "ctid='(%1,%2)'::tid" ).arg( quint64( fid ) >> 16 ).arg( quint64( fid ) & 0xffff );
}

QString SkrPostgresProvider::geometryExpression() const
{
  // z and m come as they are stored: a geometry keeps its measures
  QString g = SkrPostgresConn::quotedIdentifier( mGeometryColumn );
  if ( mIsGeography )
    g += QStringLiteral( "::geometry" );
  return g;
}

QString SkrPostgresProvider::columnList( const SkrAttributeList &attributes, QList<int> &used ) const
{
  used.clear();
  QString list;
  for ( int index : attributes )
  {
    // Unknown and repeated indexes are dropped without an error, so result columns must be matched
    // through used, not through attributes. For 2, 0, 2 the list holds columns 2 and 0, and used
    // is 2, 0.
    if ( index < 0 || index >= mColumns.size() || used.contains( index ) )
      continue;
    used << index;
    // Each entry begins with a comma, so the list can follow another expression directly and may
    // be empty. The cast makes each value arrive as text, whatever the column's type, even from a
    // binary result.
    list += ',' + SkrPostgresConn::quotedIdentifier( mColumns.at( index ) ) + QStringLiteral( "::text" );
  }
  return list;
}

QString SkrPostgresProvider::geometryParameter( int position ) const
{
  return geometryFromWkb( QStringLiteral( "$%1" ).arg( position ) );
}

QString SkrPostgresProvider::geometryFromWkb( const QString &wkb ) const
{
  // An srid below 0 is sent as 0, the number PostGIS uses for an unknown system.
  QString e = QStringLiteral( "ST_GeomFromWKB(%1,%2)" ).arg( wkb ).arg( mIsGeography ? 4326 : std::max( 0, mSrid ) );
  if ( mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry )
  {
    const int flat = int( quint32( mWkbType ) & 0x7fffffffu );
    // A multi-type column refuses a single geometry, so one is wrapped: a polygon for a 2D
    // multipolygon layer of srid 3857 becomes ST_Force2D(ST_Multi(ST_GeomFromWKB($1,3857))). A
    // geometry that is already multi passes through ST_Multi unchanged.
    if ( flat >= 4 && flat <= 6 )
      e = QStringLiteral( "ST_Multi(%1)" ).arg( e );
    // the column's dimensions: z and m 0 where the geometry has none
    const QString force = Skerry::hasZ( mWkbType ) ? ( mHasM ? QStringLiteral( "ST_Force4D" ) : QStringLiteral( "ST_Force3DZ" ) )
                          : ( mHasM ? QStringLiteral( "ST_Force3DM" ) : QStringLiteral( "ST_Force2D" ) );
    e = QStringLiteral( "%1(%2)" ).arg( force, e );
  }
  if ( mIsGeography )
    e += QStringLiteral( "::geography" );
  return e;
}

SkrCoordinateReferenceSystem SkrPostgresProvider::crs()
{
  return mCrs;
}

bool SkrPostgresProvider::isValid()
{
  return mValid;
}

QString SkrPostgresProvider::name()
{
  return POSTGRES_KEY;
}

QString SkrPostgresProvider::description()
{
  return POSTGRES_DESCRIPTION;
}

QString SkrPostgresProvider::storageType() const
{
  return QStringLiteral( "PostgreSQL database with PostGIS extension" );
}

QString SkrPostgresProvider::dataComment() const
{
  return mComment;
}

Skerry::WkbType SkrPostgresProvider::geometryType()
{
  return mWkbType;
}

bool SkrPostgresProvider::hasM()
{
  return mHasM;
}

SkrAttributeList SkrPostgresProvider::pkAttributeIndexes()
{
  SkrAttributeList keys;
  // Without an integer key the result is empty, as row addresses are no field of the layer.
  const int index = mKeyKind == KeyInteger ? mColumns.indexOf( mKeyColumn ) : -1;
  if ( index >= 0 && mFields.contains( index ) )
    keys << index;
  return keys;
}

uint SkrPostgresProvider::fieldCount()
{
  return uint( mFields.size() );
}

const SkrFieldMap &SkrPostgresProvider::fields()
{
  return mFields;
}

QVariant SkrPostgresProvider::defaultValue( int fieldId )
{
  if ( fieldId < 0 || fieldId >= mColumnDefaults.size() )
    return QVariant();
  // literal defaults only: what the server computes (sequences, clocks) it fills in itself
  const QString expression = mColumnDefaults.at( fieldId ).trimmed();
  // Matches a quoted literal with an optional cast, as the server prints it: 'it''s'::text gives
  // it's once the doubled quote is undone. nextval('s'::regclass) does not start with a quote and
  // falls through to the null value.
  static const QRegularExpression literal( QStringLiteral( "^'((?:[^']|'')*)'(::[A-Za-z0-9_ ]+)?$" ) );
  const QRegularExpressionMatch m = literal.match( expression );
  QByteArray text;
  if ( m.hasMatch() )
    text = m.captured( 1 ).replace( QLatin1String( "''" ), QLatin1String( "'" ) ).toUtf8();
  else if ( QRegularExpression( QStringLiteral( "^\\(?-?\\d+(\\.\\d+)?\\)?(::[A-Za-z0-9_ ]+)?$" ) ).match( expression ).hasMatch()
            || expression == QLatin1String( "true" ) || expression == QLatin1String( "false" ) )
    text = expression.section( QStringLiteral( "::" ), 0, 0 ).remove( '(' ).remove( ')' ).toUtf8();
  else
    return QVariant();
  return convertValue( fieldId, text.constData(), text.size() );
}

SkrValueConversion::Storage SkrPostgresProvider::valueStorage( int index )
{
  SkrValueConversion::Storage storage;
  storage.textWidth = SkrValueConversion::Storage::TextDeclaredCharacters;
  storage.realWidth = SkrValueConversion::Storage::RealDigits;
  storage.nulCharacters = false;
  // variantType() gives Int for int2 and int4 alike, so this flag is what tells that 40000 fits
  // the one and not the other.
  storage.wholeOf16Bits = index >= 0 && index < mColumnTypes.size() && mColumnTypes.at( index ) == PgInt2;
  // numeric has no -0
  storage.negativeZero = !( index >= 0 && index < mColumnTypes.size() && mColumnTypes.at( index ) == PgNumeric );
  // dates go to the server and come back as their ISO text, of four-digit years (the server's
  // years before 1 are counted "BC", without a year 0)
  storage.firstYear = 1;
  storage.lastYear = 9999;
  return storage;
}

int SkrPostgresProvider::capabilities() const
{
  if ( !mValid )
    return NoCapabilities;
  // Reading needs no further privilege flag here. The early return below keeps a view read only
  // even when it has a key and the server would grant changes to it.
  int caps = SelectAtId | SelectGeometryAtId | RandomSelectGeometryAtId | SequentialSelectGeometryAtId;
  // views and tables without a key are read only
  if ( ( mRelKind != 'r' && mRelKind != 'p' ) || mKeyKind != KeyInteger )
    return caps;
  if ( mCanInsert )
    caps |= AddFeatures;
  if ( mCanDelete )
    caps |= DeleteFeatures;
  if ( mCanUpdate )
  {
    caps |= ChangeAttributeValues;
    if ( !mGeometryColumn.isEmpty() )
      caps |= ChangeGeometries;
  }
  // Changing columns and making indexes hangs on ownership alone, so a user may have these without
  // the right to insert, and the other way round.
  if ( mIsOwner )
  {
    caps |= AddAttributes | DeleteAttributes | CreateAttributeIndex;
    if ( !mGeometryColumn.isEmpty() )
      caps |= CreateSpatialIndex;
  }
  return caps;
}

// Functions the provider registry resolves in this library.

extern "C"
{
  Q_DECL_EXPORT QString providerKey()
  {
    return POSTGRES_KEY;
  }

  Q_DECL_EXPORT QString description()
  {
    return POSTGRES_DESCRIPTION;
  }

  Q_DECL_EXPORT bool isProvider()
  {
    return true;
  }

  // A null uri gives a provider that names no table and is invalid. The object is returned even
  // when opening failed, so the caller must ask isValid(), and it owns the object.
  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrPostgresProvider( uri ? *uri : QString() );
  }


  //! The dialog in which the user picks tables of stored connections.
  Q_DECL_EXPORT QWidget *selectWidget( QWidget *parent, Qt::WindowFlags fl )
  {
    return new SkrPgSourceSelect( parent, fl );
  }

  //! The stored connections in the browser.
  Q_DECL_EXPORT SkrDataItem *dataItem()
  {
    return new SkrPgRootItem( nullptr, QObject::tr( "PostGIS" ) );
  }
}
