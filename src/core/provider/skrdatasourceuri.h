#ifndef SKRDATASOURCEURI_H
#define SKRDATASOURCEURI_H

#include <QList>
#include <QPair>
#include <QString>

#include "skerry.h"
#include "skerry_core_export.h"

/**
 * The parts of a database data source: the connection (host, port or service, database,
 * user name, password, SSL mode) and the layer (schema, table, geometry column, key column,
 * SQL filter, SRID, geometry type, estimated-metadata flag).
 *
 * The text form is a blank-separated list of key=value pairs, for example
 *
 *   dbname='gis' host=localhost port=5432 user='anna' key='gid' srid=4326 type=POINT
 *   table="public"."towns" (geom) sql="population" > 1000
 *
 * Values are written in single quotes, with backslash and single quote escaped by a
 * backslash; unquoted values end at the next blank. The table is written as SQL identifiers
 * ("schema"."table", double quotes doubled), followed by the geometry column in parentheses.
 * The SQL filter comes last and runs to the end of the text. Parameters the class does not
 * know are kept and written back.
 */
class SKERRY_CORE_EXPORT SkrDataSourceURI
{
  public:
    enum SSLmode
    {
      SSLprefer,
      SSLdisable,
      SSLallow,
      SSLrequire
    };

    SkrDataSourceURI();
    //! Parses a data-source text (see the class description).
    explicit SkrDataSourceURI( QString uri );

    //! The connection part alone: service or host and port, database, user, password, SSL mode.
    QString connectionInfo() const;
    //! The whole data source as text.
    QString uri() const;

    //! Sets the connection through a host and port.
    void setConnection( const QString &aHost, const QString &aPort, const QString &aDatabase,
                        const QString &aUsername, const QString &aPassword,
                        SSLmode sslmode = SSLprefer );
    //! Sets the connection through a service name.
    void setConnection( const QString &aService, const QString &aDatabase, const QString &aUsername,
                        const QString &aPassword, SSLmode sslmode = SSLprefer );

    void setDatabase( const QString &database );

    //! Sets the layer: schema, table, geometry column, SQL filter and key column.
    void setDataSource( const QString &aSchema, const QString &aTable, const QString &aGeometryColumn,
                        const QString &aSql = QString(), const QString &aKeyColumn = QString() );

    //! The table as SQL identifiers: "schema"."table", or "table" without a schema.
    QString quotedTablename() const;

    /**
     * \a aUri without its password parameter. OGR's database connection strings ("PG:...",
     * "MySQL:..." and the others SkrOgrConnectionString reads) lose their password too.
     */
    static QString removePassword( const QString &aUri );

    QString username() const { return mUsername; }
    QString schema() const { return mSchema; }
    QString table() const { return mTable; }
    QString sql() const { return mSql; }
    QString geometryColumn() const { return mGeometryColumn; }
    QString host() const { return mHost; }
    QString database() const { return mDatabase; }
    QString port() const { return mPort; }
    QString password() const { return mPassword; }
    QString service() const { return mService; }
    SSLmode sslMode() const { return mSSLmode; }
    QString keyColumn() const { return mKeyColumn; }
    bool useEstimatedMetadata() const { return mUseEstimatedMetadata; }

    void setSql( QString sql ) { mSql = sql; }
    void setKeyColumn( QString column ) { mKeyColumn = column; }
    void setUseEstimatedMetadata( bool flag ) { mUseEstimatedMetadata = flag; }
    void setHost( const QString &host ) { mHost = host; }
    void setPort( const QString &port ) { mPort = port; }
    void setService( const QString &service ) { mService = service; }
    void setUsername( const QString &username ) { mUsername = username; }
    void setPassword( const QString &password ) { mPassword = password; }
    void setSSLMode( SSLmode mode ) { mSSLmode = mode; }
    void setSchema( const QString &schema ) { mSchema = schema; }
    void setTable( const QString &table ) { mTable = table; }
    void setGeometryColumn( const QString &column ) { mGeometryColumn = column; }

    //! Spatial reference id of the geometry column; empty when not known.
    QString srid() const { return mSrid; }
    void setSrid( const QString &srid ) { mSrid = srid; }

    //! Geometry type of the layer; WKBUnknown when not given.
    Skerry::WkbType wkbType() const { return mWkbType; }
    void setWkbType( Skerry::WkbType type ) { mWkbType = type; }

    //! Value of a parameter the class has no field for; a null string when absent.
    QString param( const QString &key ) const;
    bool hasParam( const QString &key ) const;
    //! Sets (or adds) a parameter the class has no field for.
    void setParam( const QString &key, const QString &value );
    void removeParam( const QString &key );

    //! Writes \a value as a single-quoted parameter value with \ and ' escaped.
    static QString quotedValue( const QString &value );
    //! Writes \a identifier as an SQL identifier in double quotes, inner quotes doubled.
    static QString quotedIdentifier( const QString &identifier );

    //! The "type" text of a geometry type (POINT, MULTIPOLYGON, POINTZ …); empty for unknown types.
    static QString wkbTypeName( Skerry::WkbType type );
    //! The geometry type of a "type" text (case-insensitive); WKBUnknown when not recognised.
    static Skerry::WkbType wkbTypeFromName( const QString &name );

  private:
    void parse( const QString &text );

    QString mHost;
    QString mPort;
    QString mService;
    QString mDatabase;
    QString mSchema;
    QString mTable;
    QString mGeometryColumn;
    QString mSql;
    QString mUsername;
    QString mPassword;
    SSLmode mSSLmode = SSLprefer;
    QString mKeyColumn;
    bool mUseEstimatedMetadata = false;
    QString mSrid;
    Skerry::WkbType mWkbType = Skerry::WKBUnknown;
    QList< QPair<QString, QString> > mParams;
};

#endif // SKRDATASOURCEURI_H
