#include "skrpostgresprovider.h"
#include "skrpgrootitem.h"
#include "skrpgsourceselect.h"

#include "skrgeometry.h"
#include "skrlogger.h"
#include "skrmessagelog.h"
#include "skrpostgresconnections.h"
#include "skrpostgresfilter.h"
#include "skrwriteverifier.h"
#include "skrvectorlayerimport.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>

namespace
{
  const QString POSTGRES_KEY = QStringLiteral( "postgres" );
  const QString POSTGRES_DESCRIPTION = QStringLiteral( "PostgreSQL/PostGIS data provider" );

  // type ids of the server's built-in types
  enum PgType : unsigned int
  {
    PgBool = 16,
    PgInt8 = 20,
    PgInt2 = 21,
    PgInt4 = 23,
    PgOid = 26,
    PgFloat4 = 700,
    PgFloat8 = 701,
    PgDate = 1082,
    PgTime = 1083,
    PgTimestamp = 1114,
    PgTimestampTz = 1184,
    PgNumeric = 1700,
    PgName = 19,
    PgText = 25,
    PgVarchar = 1043,
  };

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

  //! \a texts as the literal of an array of texts.
  QString textArray( const QStringList &texts )
  {
    QStringList items;
    for ( QString text : texts )
    {
      text.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '"' ), QLatin1String( "\\\"" ) );
      items << QLatin1Char( '"' ) + text + QLatin1Char( '"' );
    }
    return QLatin1Char( '{' ) + items.join( QLatin1Char( ',' ) ) + QLatin1Char( '}' );
  }

  qint64 readInt64( const char *data )
  {
    return qFromBigEndian<qint64>( reinterpret_cast<const uchar *>( data ) );
  }

  //! The variant type of a column of type id \a oid.
  QVariant::Type variantType( unsigned int oid )
  {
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

  //! A number of a rectangle as SQL text; it never holds anything but a number.
  QString sqlNumber( double v )
  {
    return QString::number( v, 'g', 17 );
  }

}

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

  mValid = open();
  if ( !mValid )
  {
    finalizeSelection();
    mConn.reset();
  }
}

std::unique_ptr<SkrPostgresProvider> SkrPostgresProvider::inTransaction( const QString &uri, std::unique_ptr<SkrPostgresConn> conn, QString &error )
{
  std::unique_ptr<SkrPostgresProvider> provider( new SkrPostgresProvider( uri, std::move( conn ) ) );
  // (a provider that did not open dropped the connection, and the transaction with it)
  if ( !provider->mValid || !( provider->capabilities() & AddFeatures ) || !provider->mConn->inTransaction() )
  {
    error = provider->errors().join( QLatin1Char( '\n' ) );
    if ( error.isEmpty() )
      error = tr( "%1 cannot take features." ).arg( provider->mQuotedTable );
    return nullptr;
  }
  QMutexLocker locker( &provider->mMutex );
  provider->finalizeSelection();
  provider->startCommit();
  return provider;
}

SkrPostgresProvider::~SkrPostgresProvider()
{
  if ( mConn )
  {
    finalizeSelection();
    if ( mInCommit )
      mConn->exec( QStringLiteral( "ROLLBACK" ) );
  }
}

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
    if ( !loadRelation() || !loadGeometryColumn() || !loadFields() || !loadKey() )
    {
      // a read stopped at the time limit (a lock another connection holds, say) says so
      if ( mConn->readCutShort() )
        pushError( tr( "Cannot open %1: %2." ).arg( mQuotedTable.isEmpty() ? mUri.table() : mQuotedTable, SkrPostgresConnections::readStoppedMessage() ) );
      return false;
    }
    loadCrs();
    loadPrivileges();
  }
  if ( !mUri.sql().trimmed().isEmpty() )
  {
    const QString subset = mUri.sql();
    if ( !setSubsetString( subset, false ) )
      return false;
  }
  updateFeatureCount();
  computeExtent();
  return true;
}

void SkrPostgresProvider::reportCutShort()
{
  if ( !mConn || !mConn->readCutShort() || mCutShortReported )
    return;
  mCutShortReported = true;
  reportError( tr( "The read of %1 was cut short: %2." ).arg( mQuotedTable, SkrPostgresConn::cutShortMessage() ) );
}

bool SkrPostgresProvider::loadRelation()
{
  const QString quoted = SkrPostgresConn::quotedTable( mUri.schema(), mUri.table() );
  if ( quoted.isEmpty() )
  {
    pushError( tr( "The table name holds a zero character." ) );
    return false;
  }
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
  mSchema = r.text( 0, 0 );
  mTable = r.text( 0, 1 );
  mRelKind = r.text( 0, 2 ).isEmpty() ? QChar( 'r' ) : r.text( 0, 2 ).at( 0 );
  mComment = r.text( 0, 3 );
  mQuotedTable = SkrPostgresConn::quotedTable( mSchema, mTable );
  return true;
}

bool SkrPostgresProvider::loadGeometryColumn()
{
  mGeometryColumn = mUri.geometryColumn();
  if ( mGeometryColumn.isEmpty() )
  {
    mWkbType = Skerry::WKBNoGeometry;
    return true;
  }
  const SkrPostgresConn::Result column = mConn->execParams(
      QStringLiteral( "SELECT t.typname FROM pg_attribute a JOIN pg_type t ON t.oid=a.atttypid "
                      "WHERE a.attrelid=to_regclass($1) AND a.attname=$2 AND a.attnum>0 AND NOT a.attisdropped" ),
      QList<QVariant>() << mQuotedTable << mGeometryColumn );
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
  if ( registered.ok() && registered.rows() > 0 )
  {
    registeredType = registered.text( 0, 0 );
    registeredSrid = registered.text( 0, 1 ).toInt();
    dimensions = registered.text( 0, 2 ).toInt();
  }
  mHasM = registeredType.endsWith( 'M' ) && registeredType != QLatin1String( "GEOMETRYCOLLECTIONM" ) ? true : dimensions == 4;
  if ( registeredType.endsWith( 'M' ) && dimensions == 3 )
    dimensions = 2; // x, y and a measure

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
        mWkbType = SkrPostgresConn::wkbTypeFromPostgis( types.first().first );
        detectedSrid = types.first().second;
      }
      // rows of other types are not this layer's when the column mixes them
      mGenericColumn = types.size() > 1;
    }
  }
  mSrid = !mUri.srid().isEmpty() ? mUri.srid().toInt() : ( registeredSrid > 0 ? registeredSrid : detectedSrid );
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
  mFields.clear();
  mColumns.clear();
  mAllColumns.clear();
  mColumnTypes.clear();
  mColumnDefaults.clear();
  mColumnTypeNames.clear();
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
    if ( oid == PgNumeric && typmod >= 4 )
    {
      length = ( ( typmod - 4 ) >> 16 ) & 0xffff;
      precision = ( typmod - 4 ) & 0xffff;
    }
    else if ( typmod >= 4 && variantType( oid ) == QVariant::String )
    {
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
  }
  return true;
}

bool SkrPostgresProvider::loadKey()
{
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
      if ( oid == PgInt2 || oid == PgInt4 || oid == PgInt8 )
        key = pk.text( 0, 0 );
    }
  }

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
  if ( !mCrs.isValid() )
    mCrs.createFromOgcWmsCrs( QStringLiteral( "EPSG:%1" ).arg( mSrid ) );
}

void SkrPostgresProvider::loadPrivileges()
{
  const SkrPostgresConn::Result r = mConn->execParams(
                                      QStringLiteral( "SELECT has_table_privilege(c.oid,'INSERT'), has_table_privilege(c.oid,'UPDATE'), "
                                          "has_table_privilege(c.oid,'DELETE'), pg_has_role(c.relowner,'USAGE') "
                                          "FROM pg_class c WHERE c.oid=to_regclass($1)" ),
                                      QList<QVariant>() << mQuotedTable );
  if ( r.rows() == 0 )
    return;
  mCanInsert = r.text( 0, 0 ) == QLatin1String( "t" );
  mCanUpdate = r.text( 0, 1 ) == QLatin1String( "t" );
  mCanDelete = r.text( 0, 2 ) == QLatin1String( "t" );
  mIsOwner = r.text( 0, 3 ) == QLatin1String( "t" );
}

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

QString SkrPostgresProvider::layerCondition() const
{
  QStringList conditions;
  if ( !mSubset.trimmed().isEmpty() )
    conditions << QStringLiteral( "(%1)" ).arg( mSubset );
  if ( mGenericColumn && !mGeometryColumn.isEmpty() && mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry )
  {
    // the rows of this layer's kind in a column of mixed kinds
    static const char *const names[] = { "POINT", "LINESTRING", "POLYGON" };
    const int flat = int( quint32( mWkbType ) & 0x7fffffffu );
    const int base = ( flat - 1 ) % 3;
    const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn ) + ( mIsGeography ? QStringLiteral( "::geometry" ) : QString() );
    conditions << QStringLiteral( "GeometryType(%1) IN ('%2','MULTI%2','%2M','MULTI%2M')" ).arg( column, QLatin1String( names[base] ) );
  }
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
  if ( mKeyKind == KeyInteger )
    return QStringLiteral( "%1=%2" ).arg( SkrPostgresConn::quotedIdentifier( mKeyColumn ) ).arg( fid );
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
    if ( index < 0 || index >= mColumns.size() || used.contains( index ) )
      continue;
    used << index;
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
  QString e = QStringLiteral( "ST_GeomFromWKB(%1,%2)" ).arg( wkb ).arg( mIsGeography ? 4326 : std::max( 0, mSrid ) );
  if ( mWkbType != Skerry::WKBUnknown && mWkbType != Skerry::WKBNoGeometry )
  {
    const int flat = int( quint32( mWkbType ) & 0x7fffffffu );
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

SkrRectangle SkrPostgresProvider::extent()
{
  return mExtent;
}

bool SkrPostgresProvider::isValid()
{
  return mValid;
}

void SkrPostgresProvider::updateExtents()
{
  QMutexLocker locker( &mMutex );
  // the provider's own writes keep the extent up to date (see settleChange())
  if ( !mValid || !mConn || mExtentCurrent )
    return;
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  computeExtent();
}

void SkrPostgresProvider::computeExtent()
{
  mExtent = SkrRectangle();
  mExtentNone = true;
  mExtentCurrent = true;
  if ( mGeometryColumn.isEmpty() || !mConn )
    return;
  if ( !mInCommit )
    finalizeSelection();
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
  const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn ) + ( mIsGeography ? QStringLiteral( "::geometry" ) : QString() );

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
    mExtentCurrent = false;
    if ( mConn->readCutShort() )
      reportCutShort();
    else
      pushError( tr( "The extent of %1 cannot be computed: %2" ).arg( mQuotedTable, mConn->errorOf( r ) ) );
    return;
  }
  readBox( r );
}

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
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT reltuples::int8 FROM pg_class WHERE oid=to_regclass($1)" ),
                                      QList<QVariant>() << mQuotedTable );
    // a table never analysed has no estimate
    if ( r.rows() > 0 && r.text( 0, 0 ).toLongLong() >= 0 )
    {
      mFeatureCount = long( r.text( 0, 0 ).toLongLong() );
      return mFeatureCount;
    }
  }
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

bool SkrPostgresProvider::setSubsetString( QString subset, bool updateFeatureCount )
{
  QMutexLocker locker( &mMutex );
  if ( !mConn )
    return false;
  // a new filter reads anew: what ran out of time before may not now
  const bool changed = ( subset.trimmed().isEmpty() ? QString() : subset ) != mSubset;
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
  const QString previous = mSubset;
  const long previousCount = mFeatureCount;
  const SkrRectangle previousExtent = mExtent;
  mSubset = subset.trimmed().isEmpty() ? QString() : subset;
  mUri.setSql( mSubset );
  setDataSourceUri( mUri.uri() );
  if ( updateFeatureCount )
  {
    // reported below, as the filter's
    mCutShortReported = true;
    this->updateFeatureCount();
    computeExtent();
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

QString SkrPostgresProvider::name()
{
  return POSTGRES_KEY;
}

QString SkrPostgresProvider::description()
{
  return POSTGRES_DESCRIPTION;
}

void SkrPostgresProvider::reloadData()
{
  QMutexLocker locker( &mMutex );
  if ( !mValid )
    return;
  finalizeSelection();
  const SkrPostgresConn::Read read( *mConn, SkrPostgresConn::Read::NewRead );
  loadFields();
  updateFeatureCount();
  computeExtent();
}

QString SkrPostgresProvider::storageType() const
{
  return QStringLiteral( "PostgreSQL database with PostGIS extension" );
}

QString SkrPostgresProvider::dataComment() const
{
  return mComment;
}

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
  ++mCursorCount;
  if ( !mConn->command( QStringLiteral( "DECLARE skrcur_%1 BINARY NO SCROLL CURSOR FOR %2" ).arg( mCursorCount ).arg( mSelectSql ), &error ) )
  {
    reportError( tr( "The features of %1 cannot be read: %2" ).arg( mQuotedTable, error ) );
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
  const int rows = mFetched.rows();
  if ( rows < mFetchSize )
    mCursorExhausted = true;
  // small first answers for a quick start, then larger ones
  mFetchSize = std::min( 5000, mFetchSize * 2 );
  return rows > 0;
}

void SkrPostgresProvider::select( SkrAttributeList fetchAttributes, SkrRectangle rect, bool fetchGeometry, bool useIntersect )
{
  selectionStarted();
  QMutexLocker locker( &mMutex );
  finalizeSelection();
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
  const QString condition = layerCondition();
  if ( !condition.isEmpty() )
    conditions << condition;
  if ( hasGeometry && !rect.isEmpty() && std::isfinite( rect.xMinimum() ) && std::isfinite( rect.yMinimum() )
       && std::isfinite( rect.xMaximum() ) && std::isfinite( rect.yMaximum() ) )
  {
    // the bounding-box operator uses the column's spatial index
    const QString column = SkrPostgresConn::quotedIdentifier( mGeometryColumn );
    QString envelope = QStringLiteral( "ST_MakeEnvelope(%1,%2,%3,%4,%5)" )
                       .arg( sqlNumber( rect.xMinimum() ), sqlNumber( rect.yMinimum() ), sqlNumber( rect.xMaximum() ), sqlNumber( rect.yMaximum() ) )
                       .arg( mIsGeography ? 4326 : std::max( 0, mSrid ) );
    if ( mIsGeography )
      envelope += QStringLiteral( "::geography" );
    QString test = useIntersect
                   ? QStringLiteral( "ST_Intersects(%1,%2)" ).arg( column, envelope )
                   : QStringLiteral( "%1 && %2" ).arg( column, envelope );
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

QVariant SkrPostgresProvider::convertValue( int index, const char *data, int length ) const
{
  const SkrField &field = mFields[index];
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

void SkrPostgresProvider::readRow( const SkrPostgresConn::Result &result, int row, SkrFeature &feature, bool withGeometry, const QList<int> &used )
{
  PGresult *r = result.get();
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
      mWkbBuffer.resize( size_t( size - 4 ) );
      mWkbBuffer[0] = 1;
      quint32 type = qFromLittleEndian<quint32>( wkb + 1 ) & ~0x20000000u;
      qToLittleEndian<quint32>( type, mWkbBuffer.data() + 1 );
      std::memcpy( mWkbBuffer.data() + 5, wkb + 9, size_t( size - 9 ) );
      feature.setGeometryFromWkb( mWkbBuffer.data(), mWkbBuffer.size() );
    }
    else
    {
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
  const SkrPostgresConn::Result r = mConn->execParams( sql, QList<QVariant>(), true );
  if ( !r.ok() )
  {
    pushError( tr( "Feature %1 of %2 cannot be read: %3" ).arg( featureId ).arg( mQuotedTable, mConn->errorOf( r ) ) );
    return false;
  }
  if ( r.rows() == 0 )
    return false;
  readRow( r, 0, feature, withGeometry, used );
  return true;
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
  const int index = mKeyKind == KeyInteger ? mColumns.indexOf( mKeyColumn ) : -1;
  if ( index >= 0 && mFields.contains( index ) )
    keys << index;
  return keys;
}

long SkrPostgresProvider::featureCount()
{
  return std::max( 0L, mFeatureCount );
}

uint SkrPostgresProvider::fieldCount()
{
  return uint( mFields.size() );
}

const SkrFieldMap &SkrPostgresProvider::fields()
{
  return mFields;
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
  if ( !mValid || index < 0 || index >= mColumns.size() )
    return QVariant();
  if ( !mInCommit )
    finalizeSelection();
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
      uniqueValues << QVariant( mFields[index].type() );
      continue;
    }
    const QByteArray text = r.text( row, 0 ).toUtf8();
    uniqueValues << convertValue( index, text.constData(), text.size() );
  }
}

QVariant SkrPostgresProvider::defaultValue( int fieldId )
{
  if ( fieldId < 0 || fieldId >= mColumnDefaults.size() )
    return QVariant();
  // literal defaults only: what the server computes (sequences, clocks) it fills in itself
  const QString expression = mColumnDefaults.at( fieldId ).trimmed();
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
  storage.wholeOf16Bits = index >= 0 && index < mColumnTypes.size() && mColumnTypes.at( index ) == PgInt2;
  return storage;
}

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
      const bool withZone = index >= 0 && index < mColumnTypes.size() && mColumnTypes.at( index ) == PgTimestampTz;
      return ( withZone && dt.timeSpec() == Qt::LocalTime ? dt.toUTC() : dt ).toString( Qt::ISODateWithMs );
    }
    case QVariant::Bool:
      return value.toBool() ? QStringLiteral( "true" ) : QStringLiteral( "false" );
    case QVariant::Double:
      return QString::number( value.toDouble(), 'g', 17 );
    default:
      break;
  }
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

bool SkrPostgresProvider::beginTransaction( const QString &failure )
{
  QString error;
  if ( !mConn->command( QStringLiteral( "BEGIN READ WRITE" ), &error ) )
  {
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
    // the two digits of each byte at once
    static const auto sPairs = []
    {
      static const char digits[] = "0123456789abcdef";
      std::array<char, 512> pairs {};
      for ( int byte = 0; byte < 256; ++byte )
      {
        pairs[size_t( 2 * byte )] = digits[byte >> 4];
        pairs[size_t( 2 * byte + 1 )] = digits[byte & 15];
      }
      return pairs;
    }();
    const int start = line.size();
    line.resize( start + int( 2 * size ) );
    char *out = line.data() + start;
    for ( size_t i = 0; i < size; ++i, out += 2 )
      std::memcpy( out, sPairs.data() + 2 * data[i], 2 );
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
}

bool SkrPostgresProvider::exactText( int index, const QVariant &value, QByteArray &text ) const
{
  // Only texts that convertValue() reads back as the very value given: the server writing
  // the value it stored as this text then means it stored the value given.
  text.clear();
  const QVariant::Type fieldType = mFields[index].type();
  switch ( value.type() )
  {
    case QVariant::Int:
    case QVariant::LongLong:
      if ( fieldType != QVariant::Int && fieldType != QVariant::LongLong )
        return false;
      text = QByteArray::number( value.toLongLong() );
      return true;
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
      text = QByteArray( digits, int( r.ptr - digits ) );
      return true;
    }
    case QVariant::String:
    {
      const QString string = value.toString();
      if ( fieldType != QVariant::String || !wholeUtf16( string ) )
        return false;
      text = string.toUtf8();
      return true;
    }
    case QVariant::Bool:
      if ( fieldType != QVariant::Bool )
        return false;
      text = value.toBool() ? QByteArrayLiteral( "t" ) : QByteArrayLiteral( "f" );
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
  SkrAttributeMap attributes;
  QByteArray text;
  // the texts of feature n: 1 added, 0 of other columns than the run's, -1 refused (error says why)
  auto addTexts = [&]( int n ) -> int
  {
    if ( !convertValues( flist.at( from + n ).id(), flist.at( from + n ).attributeMap(), attributes, error ) )
      return -1;
    const int start = texts.size();
    int column = 0;
    for ( auto it = attributes.constBegin(); it != attributes.constEnd(); ++it )
    {
      const int index = it.key();
      if ( !mFields.contains( index ) )
        continue;
      const QVariant &value = it.value();
      bool null = value.isNull() || !value.isValid();
      if ( !null && !exactText( index, value, text ) )
      {
        exact = false;
        const QVariant parameter = parameterValue( index, value );
        null = parameter.isNull();
        text = parameter.toString().toUtf8();
      }
      if ( null && ( index == keyIndex || !mColumnDefaults.at( index ).isEmpty() ) )
        continue;
      if ( n == 0 )
        used << index;
      else if ( column >= used.size() || used.at( column ) != index )
      {
        texts.truncate( start );
        return 0;
      }
      ++column;
      const qint32 size = null ? NULL_TEXT : qint32( text.size() );
      texts.append( reinterpret_cast<const char *>( &size ), sizeof size );
      if ( !null )
        texts += text;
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
    if ( !mKeySequenceLooked )
    {
      mKeySequenceLooked = true;
      const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "SELECT pg_get_serial_sequence($1,$2)" ), QList<QVariant>() << mQuotedTable << mKeyColumn );
      mKeySequence = r.ok() && r.rows() == 1 && !r.isNull( 0, 0 ) ? r.text( 0, 0 ) : QString();
    }
    if ( mKeySequence.isEmpty() )
      return true;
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
  }
  // each key once: the feature of a key by its distance from the first, or by a look-up where they do not follow one another
  QHash<qint64, int> featureOfKey;
  bool consecutive = true;

  QStringList quoted;
  if ( !keysGiven )
    quoted << SkrPostgresConn::quotedIdentifier( mKeyColumn );
  for ( int index : qAsConst( used ) )
    quoted << SkrPostgresConn::quotedIdentifier( mColumns.at( index ) );

  if ( !direct && mStageColumns != mColumns )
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
  }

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
      if ( !wkb )
        data += "\\N";
      else if ( !direct )
      {
        data += "\\\\x";
        appendHex( data, wkb, size );
      }
      else if ( mSrid > 0 )
      {
        // the SRID flag on the type, the SRID after it, in the byte order of the WKB
        const bool little = wkb[0] == 1;
        uchar head[9];
        head[0] = wkb[0];
        const quint32 type = columnType | 0x20000000u;
        if ( little )
        {
          qToLittleEndian<quint32>( type, head + 1 );
          qToLittleEndian<quint32>( quint32( mSrid ), head + 5 );
        }
        else
        {
          qToBigEndian<quint32>( type, head + 1 );
          qToBigEndian<quint32>( quint32( mSrid ), head + 5 );
        }
        appendHex( data, head, sizeof head );
        appendHex( data, wkb + 5, size - 5 );
      }
      else
      {
        appendHex( data, wkb, size );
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
  if ( !direct )
  {
    // into the table in one statement: its triggers and constraints act as on any insert
    QStringList source = quoted;
    target = quoted;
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
  }
  if ( keysGiven )
    mCommitGaveKeys = true;
  else
  {
    mKeyReserve.remove( 0, count );
    mKeysTaken += count;
  }
  for ( int n = 0; n < count; ++n )
  {
    SkrFeature &f = flist[from + n];
    f.setFeatureId( keys.at( n ) );
    if ( withGeometry )
      noteWritten( f.geometry() );
  }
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
    run->wkbEnds.reserve( count );
    // (in one piece the size of them all: grown feature by feature, it was copied again and again)
    qint64 wkbBytes = 0;
    for ( int n = 0; n < count && withGeometry; ++n )
    {
      size_t size = 0;
      wkbOf( n, size );
      wkbBytes += qint64( size );
    }
    if ( wkbBytes > 0 && wkbBytes < std::numeric_limits<int>::max() )
      run->wkb.reserve( int( wkbBytes ) );
    for ( int n = 0; n < count && withGeometry; ++n )
    {
      size_t size = 0;
      const uchar *wkb = wkbOf( n, size );
      run->wkb.append( reinterpret_cast<const char *>( wkb ), int( size ) );
      run->wkbEnds << run->wkb.size();
    }
    const int last = std::min( count, READ_BACK_ROWS ) - 1;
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
    while ( from < flist.size() )
    {
      int copied = 0;
      if ( !copyFeatures( flist, from, error, copied ) )
        return false;
      if ( copied == 0 )
        break;
      from += copied;
    }
    if ( from < flist.size() && !settleCopies( error ) )
      return false;
    for ( int n = from; n < flist.size(); ++n )
    {
      SkrFeature &f = flist[n];
      QStringList columns;
      QStringList values;
      QList<QVariant> params;
      SkrAttributeMap attributes;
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
        values << QStringLiteral( "$%1" ).arg( params.size() );
        if ( mInCommit && mColumns.at( index ) == mKeyColumn )
          mCommitGaveKeys = true;
      }
      if ( !mGeometryColumn.isEmpty() )
      {
        columns << SkrPostgresConn::quotedIdentifier( mGeometryColumn );
        params << wkbParameter( f.geometry() );
        values << geometryParameter( params.size() );
      }
      const QString sql = columns.isEmpty()
                          ? QStringLiteral( "INSERT INTO %1 DEFAULT VALUES RETURNING %2" ).arg( mQuotedTable, idExpression() )
                          : QStringLiteral( "INSERT INTO %1 (%2) VALUES (%3) RETURNING %4" ).arg( mQuotedTable, columns.join( ',' ), values.join( ',' ), idExpression() );
      const SkrPostgresConn::Result r = mConn->execParams( sql, params, true );
      if ( !r.ok() || r.rows() != 1 )
      {
        error = mConn->errorOf( r );
        return false;
      }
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

bool SkrPostgresProvider::deleteFeatures( const SkrFeatureIds &id )
{
  return writeChange( DeleteFeatures, id.isEmpty(), tr( "Deleting features" ), tr( "Features of %1 could not be deleted: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    QStringList ids;
    for ( SkrFeatureId fid : id )
      ids << QString::number( fid );
    const QString keys = QStringLiteral( "{%1}" ).arg( ids.join( ',' ) );
    if ( !noteGoing( keys, error ) )
      return false;
    const SkrPostgresConn::Result r = mConn->execParams( QStringLiteral( "DELETE FROM %1 WHERE %2 = ANY($1::int8[])" )
                                      .arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mKeyColumn ) ),
                                      QList<QVariant>() << keys );
    if ( !r.ok() )
      error = mConn->errorOf( r );
    else
      mChange.removed( QByteArray( PQcmdTuples( r.get() ) ).toLongLong() );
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

QString SkrPostgresProvider::columnType( const SkrField &field ) const
{
  QString type = field.typeName().trimmed().toLower();
  // the type goes into the statement: a plain type name with an optional size only
  static const QRegularExpression typeRe( QStringLiteral( "^[a-z][a-z0-9 ]*(\\(\\s*\\d+\\s*(,\\s*\\d+\\s*)?\\))?$" ) );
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
  if ( !type.contains( '(' ) && field.length() > 0 )
  {
    if ( type == QLatin1String( "varchar" ) || type == QLatin1String( "char" ) )
      type += QStringLiteral( "(%1)" ).arg( field.length() );
    else if ( type == QLatin1String( "numeric" ) )
      type += QStringLiteral( "(%1,%2)" ).arg( field.length() ).arg( std::max( 0, field.precision() ) );
  }
  return type;
}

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
      if ( !field.comment().isEmpty()
           && !mConn->command( QStringLiteral( "COMMENT ON COLUMN %1.%2 IS %3" ).arg( mQuotedTable, column, mConn->quotedLiteral( field.comment() ) ), &error ) )
        return false;
    }
    loadFields();
    return true;
  } );
}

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
        params << parameterValue( a.key(), converted.value( a.key() ) );
        sets << QStringLiteral( "%1=$%2" ).arg( SkrPostgresConn::quotedIdentifier( mColumns.at( a.key() ) ) ).arg( params.size() );
      }
      if ( sets.isEmpty() )
        continue;
      if ( !execChange( QStringLiteral( "UPDATE %1 SET %2 WHERE %3" ).arg( mQuotedTable, sets.join( ',' ), idCondition( it.key() ) ), params, error ) )
        return false;
      if ( mInCommit )
      {
        SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[it.key()];
        for ( auto a = it->constBegin(); a != it->constEnd(); ++a )
          written.values.insert( mColumns.at( a.key() ), converted.value( a.key() ) );
      }
    }
    return true;
  } );
}

bool SkrPostgresProvider::changeGeometryValues( SkrGeometryMap &geometry_map )
{
  return writeChange( ChangeGeometries, geometry_map.isEmpty(), tr( "Changing geometries" ), tr( "Geometries of %1 could not be changed: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    QStringList ids;
    for ( auto it = geometry_map.constBegin(); it != geometry_map.constEnd(); ++it )
      ids << QString::number( it.key() );
    if ( !noteGoing( QStringLiteral( "{%1}" ).arg( ids.join( ',' ) ), error ) )
      return false;
    if ( mKeyKind == KeyInteger && geometry_map.size() > 1 )
    {
      // by whole-number keys: a statement for many features, their keys and geometries handed
      // over as two arrays, in place of one statement (and one wait for the server) each
      const int perStatement = 5000;
      QStringList keys;
      QByteArray geometries;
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
        if ( !geometries.isEmpty() )
          geometries += ',';
        // hexadecimal digits need no quoting in an array; an empty geometry is NULL
        geometries += wkb.isValid() ? wkb.toByteArray().toHex() : QByteArray( "NULL" );
        noteGeometryWritten( it.key(), wkb );
        if ( keys.size() >= perStatement && !send() )
          return false;
      }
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

void SkrPostgresProvider::noteGeometryWritten( SkrFeatureId fid, const QVariant &wkb )
{
  // what the commit reads back of the feature
  if ( !mInCommit )
    return;
  SkrWriteVerifier::CommitRecord::Written &written = mCommit.written[fid];
  written.geometry = true;
  written.wkb = wkb.toByteArray();
}

bool SkrPostgresProvider::createSpatialIndex()
{
  return writeChange( CreateSpatialIndex, false, tr( "Creating a spatial index" ), tr( "The spatial index of %1 could not be created: %2" ), mQuotedTable,
                      [&]( QString & error )
  {
    return mConn->command( QStringLiteral( "CREATE INDEX ON %1 USING GIST (%2)" ).arg( mQuotedTable, SkrPostgresConn::quotedIdentifier( mGeometryColumn ) ), &error );
  } );
}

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

QVariant SkrPostgresProvider::wkbParameter( const SkrGeometry *geometry )
{
  return geometry && geometry->asWkb() && geometry->wkbSize() > 0
         ? QVariant( QByteArray( reinterpret_cast<const char *>( geometry->asWkb() ), int( geometry->wkbSize() ) ) ) : QVariant();
}

bool SkrPostgresProvider::execChange( const QString &sql, const QList<QVariant> &params, QString &error )
{
  const SkrPostgresConn::Result r = mConn->execParams( sql, params );
  if ( !r.ok() )
    error = mConn->errorOf( r );
  return r.ok();
}

int SkrPostgresProvider::capabilities() const
{
  if ( !mValid )
    return NoCapabilities;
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
  if ( mIsOwner )
  {
    caps |= AddAttributes | DeleteAttributes | CreateAttributeIndex;
    if ( !mGeometryColumn.isEmpty() )
      caps |= CreateSpatialIndex;
  }
  return caps;
}

namespace
{
  //! The PostGIS type name of a column of \a type (with \a hasM); empty for a type it has none for.
  QString importGeometryTypeName( Skerry::WkbType type, bool hasM )
  {
    static const QMap<Skerry::WkbType, QString> sNames
    {
      { Skerry::WKBUnknown, QStringLiteral( "GEOMETRY" ) },
      { Skerry::WKBPoint, QStringLiteral( "POINT" ) },
      { Skerry::WKBLineString, QStringLiteral( "LINESTRING" ) },
      { Skerry::WKBPolygon, QStringLiteral( "POLYGON" ) },
      { Skerry::WKBMultiPoint, QStringLiteral( "MULTIPOINT" ) },
      { Skerry::WKBMultiLineString, QStringLiteral( "MULTILINESTRING" ) },
      { Skerry::WKBMultiPolygon, QStringLiteral( "MULTIPOLYGON" ) },
    };
    const QString name = sNames.value( Skerry::flatType( type ) );
    if ( name.isEmpty() || type == Skerry::WKBUnknown )
      return name;
    return name + ( Skerry::hasZ( type ) ? QStringLiteral( "Z" ) : QString() ) + ( hasM ? QStringLiteral( "M" ) : QString() );
  }

  // the numbers PostGIS leaves to reference systems of the database's own
  const long FIRST_OWN_SRID = 910000;
  const long LAST_OWN_SRID = 998999;

  /**
   * The reference system number \a crs has in the database of \a conn, in \a srid (0 for
   * none): its EPSG number where spatial_ref_sys has that, else the row of its definition,
   * else a new row made from its definition (a number of the database's own), in the
   * transaction \a conn is in. False, with the reason in \a error, when it cannot be
   * registered: the import would lose it.
   */
  bool importSrid( const SkrPostgresConn &conn, const SkrCoordinateReferenceSystem *crs, long &srid, QString &error )
  {
    srid = 0;
    if ( !crs || !crs->isValid() )
      return true;
    if ( crs->epsg() )
    {
      const SkrPostgresConn::Result r = conn.execParams( QStringLiteral( "SELECT srid FROM spatial_ref_sys WHERE upper(auth_name)='EPSG' AND auth_srid=$1 ORDER BY srid LIMIT 1" ),
                                        QList<QVariant>() << qlonglong( crs->epsg() ) );
      if ( r.ok() && r.rows() > 0 )
      {
        srid = r.text( 0, 0 ).toLong();
        return true;
      }
    }
    const QString proj4 = crs->toProj4().trimmed();
    const QString wkt = crs->toWkt().trimmed();
    if ( proj4.isEmpty() && wkt.isEmpty() )
    {
      error = QObject::tr( "the reference system %1 has no definition to register in spatial_ref_sys" ).arg( crs->authid().isEmpty() ? crs->description() : crs->authid() );
      return false;
    }
    // a row of the same definition serves
    const SkrPostgresConn::Result found = conn.execParams( QStringLiteral( "SELECT srid FROM spatial_ref_sys WHERE ($1<>'' AND trim(proj4text)=$1) OR ($2<>'' AND trim(srtext)=$2) "
                                          "ORDER BY (upper(auth_name)='EPSG') DESC, srid LIMIT 1" ),
                                          QList<QVariant>() << proj4 << wkt );
    if ( !found.ok() )
    {
      error = QObject::tr( "the reference systems of the database cannot be read: %1" ).arg( conn.errorOf( found ) );
      return false;
    }
    if ( found.rows() > 0 )
    {
      srid = found.text( 0, 0 ).toLong();
      return true;
    }
    // (in the import's transaction: a failed import leaves no row behind)
    const SkrPostgresConn::Result made = conn.execParams(
                                           QStringLiteral( "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, srtext, proj4text) "
                                               "SELECT n, NULL, NULL, $1, $2 FROM (SELECT coalesce(max(srid)+1, %1) AS n FROM spatial_ref_sys WHERE srid BETWEEN %1 AND %2) s "
                                               "WHERE n <= %2 RETURNING srid" ).arg( FIRST_OWN_SRID ).arg( LAST_OWN_SRID ),
                                           QList<QVariant>() << wkt << proj4 );
    if ( !made.ok() || made.rows() != 1 )
    {
      error = QObject::tr( "the reference system %1 has no EPSG number and could not be registered in spatial_ref_sys: %2" )
              .arg( proj4.isEmpty() ? wkt : proj4, !made.ok() ? conn.errorOf( made ) : QObject::tr( "no number is left for it" ) );
      return false;
    }
    srid = made.text( 0, 0 ).toLong();
    return true;
  }

  //! The columns an import makes (importColumns()).
  struct ImportColumns
  {
    //! The name of the key column.
    QString key;
    //! The field that becomes the key (keeping its values); -1 for none.
    int keyField = -1;
    //! The name each field is stored under, by field index.
    QMap<int, QString> names;
  };

  /**
   * The columns the import of \a fields into the table \a parsed names makes, in \a columns:
   * the key, the column the data source names ("id" when it names none): a whole-number
   * field of that name becomes the key and keeps its values; another field of the default
   * name leaves the key a name of its own. Each field is stored under the name the server
   * keeps of it (an identifier keeps its first 63 bytes, whole characters): two fields of one
   * column, or a field of the key's or the geometry's column, are refused naming them, with
   * the reason in \a error.
   */
  bool importColumns( const SkrPostgresConn &conn, const SkrDataSourceURI &parsed, const SkrFieldMap &fields, bool withGeometry,
                      ImportColumns &columns, QString &error )
  {
    const bool keyNamed = !parsed.keyColumn().isEmpty();
    columns.key = keyNamed ? parsed.keyColumn() : QStringLiteral( "id" );
    QSet<QString> names;
    for ( const SkrField &field : fields )
    {
      if ( withGeometry && field.name() == parsed.geometryColumn() )
      {
        error = QObject::tr( "The field %1 has the name of the geometry column: name another geometry column in the data source." ).arg( field.name() );
        return false;
      }
      names.insert( field.name() );
    }
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      if ( it->name() != columns.key )
        continue;
      if ( it->type() == QVariant::Int || it->type() == QVariant::LongLong )
      {
        columns.keyField = it.key();
        break;
      }
      if ( keyNamed )
      {
        error = QObject::tr( "The field %1 is not a whole-number field and cannot be the table's key: name another key column in the data source "
                             "(key='…', a name no field has) or import a whole-number field of this name." ).arg( it->name() );
        return false;
      }
      int n = 1;
      do
        columns.key = QStringLiteral( "id_%1" ).arg( n++ );
      while ( names.contains( columns.key ) || ( withGeometry && columns.key == parsed.geometryColumn() ) );
      break;
    }

    // the names as the server keeps them, asked of it (its own cut of a long name)
    QStringList given;
    given << columns.key << ( withGeometry ? parsed.geometryColumn() : QString() );
    for ( const SkrField &field : fields )
      given << field.name();
    const SkrPostgresConn::Result r = conn.execParams( QStringLiteral( "SELECT u.x::name::text FROM unnest($1::text[]) WITH ORDINALITY AS u(x, n) ORDER BY u.n" ),
                                      QList<QVariant>() << textArray( given ) );
    if ( !r.ok() || r.rows() != given.size() )
    {
      error = QObject::tr( "The names of the columns cannot be checked: %1" ).arg( conn.errorOf( r ) );
      return false;
    }
    for ( int i = 0; i < 2; ++i )
    {
      if ( r.text( i, 0 ) != given.at( i ) )
      {
        error = QObject::tr( "The name %1 of the table's %2 column is longer than PostgreSQL keeps (63 bytes): name a shorter one in the data source." )
                .arg( given.at( i ), i == 0 ? QObject::tr( "key" ) : QObject::tr( "geometry" ) );
        return false;
      }
    }
    // which field a column holds, the key's and the geometry's taken
    QHash<QString, QString> holder;
    holder.insert( columns.key, QString() );
    if ( withGeometry )
      holder.insert( parsed.geometryColumn(), QString() );
    int row = 2;
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++row )
    {
      const QString stored = r.text( row, 0 );
      columns.names.insert( it.key(), stored );
      if ( it.key() == columns.keyField )
        continue;
      const auto taken = holder.constFind( stored );
      if ( taken != holder.constEnd() )
      {
        error = taken->isEmpty()
                ? QObject::tr( "The field %1 would be stored as %2, the table's key or geometry column (PostgreSQL keeps the first 63 bytes of a name): "
                               "rename the field." ).arg( it->name(), stored )
                : QObject::tr( "The fields %1 and %2 would both be stored as the column %3 (PostgreSQL keeps the first 63 bytes of a name): "
                               "rename one of them." ).arg( *taken, it->name(), stored );
        return false;
      }
      holder.insert( stored, it->name() );
    }
    return true;
  }

  QString importTable( const SkrDataSourceURI &parsed )
  {
    return SkrPostgresConn::quotedTable( parsed.schema().isEmpty() ? QStringLiteral( "public" ) : parsed.schema(), parsed.table() );
  }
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

  Q_DECL_EXPORT SkrDataProvider *classFactory( const QString *uri )
  {
    return new SkrPostgresProvider( uri ? *uri : QString() );
  }

  /**
   * Makes the table an import writes, in the transaction the features then go into (see
   * SkrCreateImportLayerFunction): \a uri names its connection, schema, table and geometry
   * column (and, optionally, its key column, "id" by default). The table gets an integer key
   * the server numbers (a whole-number field of the key's name becomes it and keeps its
   * values), the geometry column of \a geometryType in the reference system's number (a
   * system without EPSG number registered by its definition) and \a fields with the column
   * types the provider gives added fields, under the names the server stores (the first 63
   * bytes). An existing table is an error, or dropped in the transaction with \a overwrite.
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
    if ( parsed.table().isEmpty() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The import names no table." ) );
    const bool withGeometry = geometryType != Skerry::WKBNoGeometry;
    if ( withGeometry && parsed.geometryColumn().isEmpty() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The import into %1 names no geometry column." ).arg( parsed.table() ) );
    const bool hasM = options && options->value( QStringLiteral( "hasM" ) ).toBool();
    const QString typeName = withGeometry ? importGeometryTypeName( geometryType, hasM ) : QString();
    if ( withGeometry && typeName.isEmpty() )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "PostGIS has no column for the geometry type %1." ).arg( static_cast<int>( geometryType ) ) );

    QString error;
    std::unique_ptr<SkrPostgresConn> conn = SkrPostgresConn::connect( parsed, error );
    if ( !conn )
      return fail( SkrVectorLayerImport::ErrConnectionFailed, QObject::tr( "The import cannot connect to the database: %1" ).arg( error ) );
    const QString table = importTable( parsed );
    // the names the columns get, as the server stores them
    ImportColumns columns;
    if ( !importColumns( *conn, parsed, fields, withGeometry, columns, error ) )
      return fail( SkrVectorLayerImport::ErrAttributeCreationFailed, error );

    // From here on one transaction holds the import: the reference system registered, an
    // earlier table dropped, the new one made, the rows written and read back. Until it
    // commits nothing of it is seen, and a failure (or the connection's end) rolls it back.
    if ( !conn->command( QStringLiteral( "BEGIN READ WRITE" ), &error ) )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );
    const SkrPostgresConn::Result exists = conn->execParams( QStringLiteral( "SELECT to_regclass($1) IS NOT NULL" ), QList<QVariant>() << table );
    if ( !exists.ok() || exists.rows() != 1 )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, conn->errorOf( exists ) ) );
    if ( exists.text( 0, 0 ) == QLatin1String( "t" ) )
    {
      if ( !overwrite )
        return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The table %1 exists already." ).arg( table ) );
      if ( !conn->command( QStringLiteral( "DROP TABLE %1" ).arg( table ), &error ) )
        return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The table %1 could not be replaced: %2" ).arg( table, error ) );
      if ( replaced )
        *replaced = true;
    }
    // a reference system without EPSG number is registered by its definition (or the import refused)
    long srid = 0;
    if ( withGeometry && !importSrid( *conn, destCRS, srid, error ) )
      return fail( SkrVectorLayerImport::ErrProjection, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );
    QString definition = QStringLiteral( "%1 bigserial PRIMARY KEY" ).arg( SkrPostgresConn::quotedIdentifier( columns.key ) );
    if ( withGeometry )
      definition += QStringLiteral( ", %1 geometry(%2,%3)" ).arg( SkrPostgresConn::quotedIdentifier( parsed.geometryColumn() ), typeName ).arg( srid );
    if ( !conn->command( QStringLiteral( "CREATE TABLE %1 (%2)" ).arg( table, definition ), &error ) )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );

    // the provider of the new table, in the transaction, adds the fields as it adds them (its types)
    SkrDataSourceURI keyed( parsed );
    keyed.setKeyColumn( columns.key );
    std::unique_ptr<SkrPostgresProvider> provider = SkrPostgresProvider::inTransaction( keyed.uri(), std::move( conn ), error );
    if ( !provider )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );
    QList<SkrField> added;
    // the type a field has in its own provider ("string", say) names nothing here: its kind and size do
    // an instant keeps its offset (or UTC) as a time stamp with zone; one without is taken as local time
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      if ( it.key() != columns.keyField )
        added << SkrField( columns.names.value( it.key() ), it->type(), it->type() == QVariant::DateTime ? QStringLiteral( "timestamptz" ) : QString(),
                           it->length(), it->precision(), it->comment() );
    }
    if ( !added.isEmpty() && !provider->addAttributes( added ) )
      return fail( SkrVectorLayerImport::ErrAttributeCreationFailed,
                   QObject::tr( "The fields of %1 could not be created: %2" ).arg( table, provider->errors().join( QLatin1Char( '\n' ) ) ) );
    QMap<int, int> indexes;
    const SkrFieldMap &made = provider->fields();
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      for ( auto m = made.constBegin(); m != made.constEnd(); ++m )
      {
        if ( m->name() == columns.names.value( it.key() ) )
          indexes.insert( it.key(), m.key() );
      }
      if ( !indexes.contains( it.key() ) )
        return fail( SkrVectorLayerImport::ErrAttributeCreationFailed,
                     QObject::tr( "The field %1 has no column in %2." ).arg( it->name(), table ) );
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
    SkrVectorLayerImport::ImportError result = SkrVectorLayerImport::NoError;
    std::unique_ptr<SkrVectorDataProvider> provider( createImportLayer( uri, fields, geometryType, destCRS, overwrite, oldToNewAttrIdxMap, nullptr,
        &result, errorMessage, options ) );
    if ( !provider )
      return result;
    if ( !provider->endCommit( true ) )
    {
      if ( errorMessage )
        *errorMessage = provider->errors().join( QLatin1Char( '\n' ) );
      return SkrVectorLayerImport::ErrCreateLayer;
    }
    return SkrVectorLayerImport::NoError;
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
