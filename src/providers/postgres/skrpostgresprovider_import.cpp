// The tables an import into PostgreSQL makes (createImportLayer(), createEmptyLayer(), which
// the provider registry resolves in this library): the columns and their names as the server
// keeps them, the reference system's number (registered by its definition where it has no
// EPSG number), the table made in the transaction the features then go into.

#include "skrpostgresprovider.h"
#include "skrpostgresprovider_p.h"

#include "skrpostgresconnections.h"
#include "skrlistvalue.h"
#include "skrvectorlayerimport.h"

#include <QHash>
#include <QMap>
#include <QSet>

using namespace SkrPostgresProviderDetail;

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

  //! The columns an import makes (importKey(), importColumns()).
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
   * Whether the names the import of \a fields into the table \a parsed names hold no zero
   * character, which no name of the server can hold (nor any text libpq sends): false with
   * the name in \a error, and in \a fieldName whether it is a field's.
   */
  bool importNamesWithoutZero( const SkrDataSourceURI &parsed, const SkrFieldMap &fields, bool withGeometry, QString &error, bool &fieldName )
  {
    const QList<QPair<QString, QString> > named
    {
      { QObject::tr( "schema" ), parsed.schema() },
      { QObject::tr( "table" ), parsed.table() },
      { QObject::tr( "key column" ), parsed.keyColumn() },
      { QObject::tr( "geometry column" ), withGeometry ? parsed.geometryColumn() : QString() },
    };
    fieldName = false;
    for ( const auto &name : named )
    {
      if ( name.second.contains( QChar( 0 ) ) )
      {
        error = SkrPostgresConnections::zeroNameMessage( name.first, name.second );
        return false;
      }
    }
    for ( const SkrField &field : fields )
    {
      if ( field.name().contains( QChar( 0 ) ) )
      {
        error = SkrPostgresConnections::zeroNameMessage( QObject::tr( "field" ), field.name() );
        fieldName = true;
        return false;
      }
    }
    return true;
  }

  /**
   * What the server keeps of names: how many bytes of a name it keeps (max_identifier_length,
   * asked of it), and the names \a given as it keeps them (its own cut of a longer name, in
   * its encoding, in \a kept). False with the reason in \a error.
   */
  bool keptNames( const SkrPostgresConn &conn, const QStringList &given, int &limit, QStringList &kept, QString &error )
  {
    const SkrPostgresConn::Result shown = conn.exec( QStringLiteral( "SHOW max_identifier_length" ) );
    const SkrPostgresConn::Result r = conn.execParams( QStringLiteral( "SELECT u.x::name::text FROM unnest($1::text[]) WITH ORDINALITY AS u(x, n) ORDER BY u.n" ),
                                      QList<QVariant>() << textArray( given ) );
    if ( !shown.ok() || shown.rows() != 1 || !r.ok() || r.rows() != given.size() )
    {
      error = QObject::tr( "The names cannot be checked: %1" ).arg( conn.errorOf( !shown.ok() ? shown : r ) );
      return false;
    }
    limit = shown.text( 0, 0 ).toInt();
    kept.clear();
    for ( int row = 0; row < r.rows(); ++row )
      kept << r.text( row, 0 );
    return true;
  }

  /**
   * The key of the table the import of \a fields into the table \a parsed names makes, in
   * \a columns: the column the data source names ("id" when it names none); a whole-number
   * field of that name becomes the key and keeps its values; another field of the default
   * name leaves the key a name of its own. A field of the geometry column's name, or a field
   * the data source names as key that is no whole number, is refused with the reason in \a error.
   */
  bool importKey( const SkrDataSourceURI &parsed, const SkrFieldMap &fields, bool withGeometry, ImportColumns &columns, QString &error )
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
    return true;
  }

  /**
   * Whether the server keeps the names the import gives or names as they are: the schema
   * \a schema, the table, its key and geometry columns. A name longer than the server keeps
   * (max_identifier_length bytes in its encoding, asked of it) would be cut to a shorter
   * one, which may be another table's or schema's: an import with overwrite would replace
   * that table. False, naming it and the limit, in \a error. (What the server names after
   * the table as it makes it, the index of the key, the sequence that numbers it and the
   * spatial index, it names itself: cut to fit where need be, and never to a name a relation
   * of the schema has.)
   */
  bool importRelationNames( const SkrPostgresConn &conn, const QString &schema, const SkrDataSourceURI &parsed, const ImportColumns &columns,
                            bool withGeometry, QString &error )
  {
    struct Name
    {
      QString given;
      QString said;
      QString another;
    };
    QList<Name> names
    {
      { schema, QObject::tr( "The schema name %1" ), QObject::tr( "schema" ) },
      { parsed.table(), QObject::tr( "The table name %1" ), QObject::tr( "table" ) },
      { columns.key, QObject::tr( "The name %1 of the table's key column" ), QObject::tr( "key column in the data source" ) },
    };
    if ( withGeometry )
      names << Name{ parsed.geometryColumn(), QObject::tr( "The name %1 of the table's geometry column" ), QObject::tr( "geometry column in the data source" ) };
    QStringList given;
    for ( const Name &name : qAsConst( names ) )
      given << name.given;
    int limit = 0;
    QStringList kept;
    if ( !keptNames( conn, given, limit, kept, error ) )
      return false;
    for ( int i = 0; i < names.size(); ++i )
    {
      if ( kept.at( i ) == given.at( i ) )
        continue;
      error = SkrPostgresConnections::cutNameMessage( names.at( i ).said, given.at( i ), kept.at( i ), limit, names.at( i ).another );
      return false;
    }
    return true;
  }

  /**
   * The column each of \a fields is stored under, in \a columns (whose key importKey()
   * chose): the name the server keeps of it (a name keeps its first max_identifier_length
   * bytes, whole characters). Two fields of one column, or a field of the key's or the
   * geometry's column, are refused naming them, with the reason in \a error.
   */
  bool importColumns( const SkrPostgresConn &conn, const SkrDataSourceURI &parsed, const SkrFieldMap &fields, bool withGeometry,
                      ImportColumns &columns, QString &error )
  {
    QStringList given;
    for ( const SkrField &field : fields )
      given << field.name();
    int limit = 0;
    QStringList kept;
    if ( !keptNames( conn, given, limit, kept, error ) )
      return false;
    // which field a column holds, the key's and the geometry's taken
    QHash<QString, QString> holder;
    holder.insert( columns.key, QString() );
    if ( withGeometry )
      holder.insert( parsed.geometryColumn(), QString() );
    int row = 0;
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++row )
    {
      const QString stored = kept.at( row );
      columns.names.insert( it.key(), stored );
      if ( it.key() == columns.keyField )
        continue;
      const auto taken = holder.constFind( stored );
      if ( taken != holder.constEnd() )
      {
        error = taken->isEmpty()
                ? QObject::tr( "The field %1 would be stored as %2, the table's key or geometry column (PostgreSQL keeps the first %3 bytes of a name): "
                               "rename the field." ).arg( it->name(), stored ).arg( limit )
                : QObject::tr( "The fields %1 and %2 would both be stored as the column %3 (PostgreSQL keeps the first %4 bytes of a name): "
                               "rename one of them." ).arg( *taken, it->name(), stored ).arg( limit );
        return false;
      }
      holder.insert( stored, it->name() );
    }
    return true;
  }

  /**
   * Bounds the waits for a lock in the transaction \a conn is in by the time a read may take
   * (SkrPostgresConnections::readTimeLimit(); none without a limit). False with the server's
   * message in \a error.
   */
  bool importLockWait( const SkrPostgresConn &conn, QString &error )
  {
    const int limit = SkrPostgresConnections::readTimeLimit();
    return limit <= 0 || conn.command( QStringLiteral( "SET LOCAL lock_timeout TO %1" ).arg( qint64( limit ) * 1000 ), &error );
  }

  //! What an import that gave up waiting for a lock on \a locked ("The table ...") says.
  QString importLockedMessage( const QString &locked )
  {
    return QObject::tr( "%1 is locked by another session (a transaction of another connection reads or changes it): the import waited for it "
                        "%2 s (setting PostgreSQL/readTimeLimit) and gave up. Its transaction was rolled back: the database was left as it was." )
           .arg( locked ).arg( SkrPostgresConnections::readTimeLimit() );
  }

  QString importTable( const SkrDataSourceURI &parsed )
  {
    return SkrPostgresConn::quotedTable( parsed.schema().isEmpty() ? QStringLiteral( "public" ) : parsed.schema(), parsed.table() );
  }
}

extern "C"
{
  /**
   * Makes the table an import writes, in the transaction the features then go into (see
   * SkrCreateImportLayerFunction): \a uri names its connection, schema, table and geometry
   * column (and, optionally, its key column, "id" by default). The table gets an integer key
   * the server numbers (a whole-number field of the key's name becomes it and keeps its
   * values), the geometry column of \a geometryType in the reference system's number (a
   * system without EPSG number registered by its definition) and \a fields with the column
   * types the provider gives added fields, under the names the server stores (the first
   * max_identifier_length bytes). A schema, table, key or geometry column the server would
   * keep under a shorter name (another's, maybe), or a name holding a zero character, is
   * refused before anything is done. An existing table is an error, or dropped in the
   * transaction with \a overwrite; a lock another session holds on it (or on the reference
   * systems) is waited for as long as a read may take, then the import is refused, saying so.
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

    // every name the import gives or names is one the server can hold, and keeps as it is
    QString error;
    bool fieldName = false;
    if ( !importNamesWithoutZero( parsed, fields, withGeometry, error, fieldName ) )
      return fail( fieldName ? SkrVectorLayerImport::ErrAttributeCreationFailed : SkrVectorLayerImport::ErrCreateLayer, error );
    ImportColumns columns;
    if ( !importKey( parsed, fields, withGeometry, columns, error ) )
      return fail( SkrVectorLayerImport::ErrAttributeCreationFailed, error );
    std::unique_ptr<SkrPostgresConn> conn = SkrPostgresConn::connect( parsed, error );
    if ( !conn )
      return fail( SkrVectorLayerImport::ErrConnectionFailed, QObject::tr( "The import cannot connect to the database: %1" ).arg( error ) );
    const QString schema = parsed.schema().isEmpty() ? QStringLiteral( "public" ) : parsed.schema();
    if ( !importRelationNames( *conn, schema, parsed, columns, withGeometry, error ) )
      return fail( SkrVectorLayerImport::ErrCreateLayer, error );
    const QString table = importTable( parsed );
    // the names the columns get, as the server stores them
    if ( !importColumns( *conn, parsed, fields, withGeometry, columns, error ) )
      return fail( SkrVectorLayerImport::ErrAttributeCreationFailed, error );

    // From here on one transaction holds the import: the reference system registered, an
    // earlier table dropped, the new one made, the rows written and read back. Until it
    // commits nothing of it is seen, and a failure (or the connection's end) rolls it back.
    // A lock another session holds (on the table replaced, on the reference systems) is
    // waited for as long as a read may take, not for ever.
    if ( !conn->command( QStringLiteral( "BEGIN READ WRITE" ), &error ) || !importLockWait( *conn, error ) )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );
    auto failed = [&]( SkrVectorLayerImport::ImportError kind, const QString &what, const QString &locked, const QString &reason )
    {
      return fail( kind, conn->lastErrorWasLockWait() ? importLockedMessage( locked ) : what.arg( table, reason ) );
    };
    const SkrPostgresConn::Result exists = conn->execParams( QStringLiteral( "SELECT to_regclass($1) IS NOT NULL" ), QList<QVariant>() << table );
    if ( !exists.ok() || exists.rows() != 1 )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, conn->errorOf( exists ) ) );
    if ( exists.text( 0, 0 ) == QLatin1String( "t" ) )
    {
      if ( !overwrite )
        return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The table %1 exists already." ).arg( table ) );
      if ( !conn->command( QStringLiteral( "DROP TABLE %1" ).arg( table ), &error ) )
        return failed( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "The table %1 could not be replaced: %2" ), QObject::tr( "The table %1" ).arg( table ), error );
      if ( replaced )
        *replaced = true;
    }
    // a reference system without EPSG number is registered by its definition (or the import refused)
    long srid = 0;
    if ( withGeometry && !importSrid( *conn, destCRS, srid, error ) )
      return failed( SkrVectorLayerImport::ErrProjection, QObject::tr( "Creation of the table %1 failed: %2" ), QObject::tr( "The reference systems (spatial_ref_sys)" ), error );
    QString definition = QStringLiteral( "%1 bigserial PRIMARY KEY" ).arg( SkrPostgresConn::quotedIdentifier( columns.key ) );
    if ( withGeometry )
      definition += QStringLiteral( ", %1 geometry(%2,%3)" ).arg( SkrPostgresConn::quotedIdentifier( parsed.geometryColumn() ), typeName ).arg( srid );
    if ( !conn->command( QStringLiteral( "CREATE TABLE %1 (%2)" ).arg( table, definition ), &error ) )
      return failed( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ), QObject::tr( "The schema %1" ).arg( schema ), error );

    // the provider of the new table, in the transaction, adds the fields as it adds them (its types)
    SkrDataSourceURI keyed( parsed );
    keyed.setKeyColumn( columns.key );
    std::unique_ptr<SkrPostgresProvider> provider = SkrPostgresProvider::inTransaction( keyed.uri(), std::move( conn ), error );
    if ( !provider )
      return fail( SkrVectorLayerImport::ErrCreateLayer, QObject::tr( "Creation of the table %1 failed: %2" ).arg( table, error ) );
    QList<SkrField> added;
    // the type a field has in its own provider ("string", say) names nothing here: its kind and size do,
    // and whether it holds lists (an array of their items' type);
    // an instant keeps its offset (or UTC) as a time stamp with zone; one without is taken as local time
    for ( auto it = fields.constBegin(); it != fields.constEnd(); ++it )
    {
      const bool list = SkrListValue::kindOf( *it ) != SkrListValue::NoList;
      if ( it.key() != columns.keyField )
        added << SkrField( columns.names.value( it.key() ), it->type(),
                           list ? it->typeName() : it->type() == QVariant::DateTime ? QStringLiteral( "timestamptz" ) : QString(),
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
    return skrCreateEmptyLayerThroughImport( createImportLayer, uri, fields, geometryType, destCRS, overwrite, oldToNewAttrIdxMap, errorMessage, options );
  }
}
