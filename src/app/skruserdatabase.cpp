#include "skruserdatabase.h"

#include "skrapplication.h"
#include "skrmessagelog.h"
#include "skrreplacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <sqlite3.h>

namespace
{
  // The batch that brings tbl_srs from the layout with an epsg column to the current one.
  const char *MIGRATION_SQL =
    "BEGIN;"
    "ALTER TABLE tbl_srs RENAME TO tbl_srs_bak;"
    "CREATE TABLE tbl_srs (srs_id INTEGER PRIMARY KEY,description text NOT NULL,projection_acronym text NOT NULL,ellipsoid_acronym NOT NULL,parameters text NOT NULL,srid integer,auth_name varchar,auth_id varchar,is_geo integer NOT NULL,deprecated boolean);"
    "CREATE INDEX idx_srsauthid on tbl_srs(auth_name,auth_id);"
    "DROP VIEW vw_srs;"
    "CREATE VIEW vw_srs as select a.description as description,a.srs_id as srs_id,a.is_geo as is_geo,b.name as name,a.parameters as parameters,a.auth_name as auth_name,a.auth_id as auth_id,a.deprecated as deprecated from tbl_srs a inner join tbl_projection b on a.projection_acronym=b.acronym order by b.name,a.description;"
    "INSERT INTO tbl_srs(srs_id,description,projection_acronym,ellipsoid_acronym,parameters,srid,auth_name,auth_id,is_geo,deprecated) SELECT srs_id,description,projection_acronym,ellipsoid_acronym,parameters,srid,'','',is_geo,0 FROM tbl_srs_bak;"
    "DROP TABLE tbl_srs_bak;"
    "COMMIT;";
}

bool SkrUserDatabase::prepare( QString *error )
{
  if ( error )
    error->clear();
  const QString userDbPath = SkrApplication::skerryUserDbFilePath();
  const QString masterDbPath = SkrApplication::skerryMasterDbFilePath();

  if ( !QFileInfo::exists( userDbPath ) )
  {
    QDir().mkpath( SkrApplication::skerrySettingsDirPath() );
    // whole or not at all: a copy cut short would pass for the user's database next time
    if ( !SkrReplacingFile::copy( masterDbPath, userDbPath ) )
    {
      SkrMessageLog::logMessage( QObject::tr( "[ERROR] Can not make skerry.db private copy" ) );
      return false;
    }
    // A copy of the master database: make it writable whatever the master's mode was.
    QFile( userDbPath ).setPermissions( QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther );
    return true;
  }

  sqlite3 *db = nullptr;
  if ( sqlite3_open( userDbPath.toUtf8().constData(), &db ) != SQLITE_OK )
  {
    sqlite3_close( db );
    if ( error )
      *error = QObject::tr( "Could not open skerry.db" );
    return false;
  }

  // The probe fails on the current layout (no epsg column) and on files that are not
  // databases at all; neither is touched.
  if ( sqlite3_exec( db, "SELECT epsg FROM tbl_srs LIMIT 0", nullptr, nullptr, nullptr ) != SQLITE_OK )
  {
    sqlite3_close( db );
    return true;
  }

  char *errmsg = nullptr;
  if ( sqlite3_exec( db, MIGRATION_SQL, nullptr, nullptr, &errmsg ) != SQLITE_OK )
  {
    const QString sqliteError = QString::fromUtf8( errmsg ? errmsg : "" );
    sqlite3_free( errmsg );
    sqlite3_exec( db, "ROLLBACK", nullptr, nullptr, nullptr );
    sqlite3_close( db );
    if ( error )
      *error = QObject::tr( "Migration of private skerry.db failed.\n%1" ).arg( sqliteError );
    return false;
  }

  sqlite3_close( db );
  return true;
}
