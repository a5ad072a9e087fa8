// Generates the master database (skerry.db / srs.db) from PROJ's own database.
//
//   skerry_srsdb_gen IDS.csv OUTPUT.db           build the database
//   skerry_srsdb_gen --update IDS.csv            add ids for CRSs new to PROJ to the id table
//
// CRS ids (srs_id) come from the committed id table so they stay the same across
// rebuilds and PROJ upgrades; a CRS missing from the table gets the next free id in
// code order (and a warning, so that the table gets updated).

#include <proj.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // assignIds() gives EPSG:4326 this number when the id table has no entry for it, and steps over
  // the number when it counts up for other CRSs.
  const int kGeoCrsId = 3452;        // srs_id of EPSG:4326
  // Upper bound for generated ids: assignIds() ends the program once the highest id reaches this
  // value, so 99999 is the last one that passes.
  const int kUserCrsStartId = 100000; // first id of user CRSs

  // What collectCrs() gathers for one CRS, and what build() writes as one row of tbl_srs. The
  // srs_id is not held here; it is looked up in the id map under "EPSG:" plus authId.
  struct CrsRow
  {
    std::string authId;
    std::string description;
    std::string projAcronym;
    // Stays empty when the PROJ string has no +ellps and matchEllipsoid() finds no built-in
    // ellipsoid with the same axes.
    std::string ellpsAcronym;
    std::string parameters;
    long srid = 0;
    bool isGeo = false;
    bool deprecated = false;
  };

  // Orders codes by their numeric value, so "900" comes before "2000", which plain text order
  // would reverse. Equal numbers fall back to text order, which keeps the ordering strict as
  // std::sort requires. The order matters beyond looks, because new ids are handed out in it.
  bool numericLess( const std::string &a, const std::string &b )
  {
    const long la = std::strtol( a.c_str(), nullptr, 10 );
    const long lb = std::strtol( b.c_str(), nullptr, 10 );
    return la != lb ? la < lb : a < b;
  }

  // Reads lines such as "EPSG,2056,47" into a map from "EPSG:2056" to 47. If the file cannot be
  // opened the map is empty, and every CRS then counts as new. When a key occurs twice, the later
  // line wins.
  std::map<std::string, int> readIds( const std::string &path )
  {
    std::map<std::string, int> ids;
    std::ifstream in( path );
    std::string line;
    while ( std::getline( in, line ) )
    {
      if ( line.empty() || line[0] == '#' )
        continue;
      std::stringstream ss( line );
      std::string auth, code, id;
      // The third read has no separator and takes the rest of the line. A line with fewer than
      // three fields is skipped.
      if ( !std::getline( ss, auth, ',' ) || !std::getline( ss, code, ',' ) || !std::getline( ss, id ) )
        continue;
      ids[auth + ':' + code] = std::atoi( id.c_str() );
    }
    return ids;
  }

  // Returns the text between "+key=" and the next space: for "+proj=utm +zone=32" and the key
  // "proj" that is "utm". The result is empty when the key is absent, which collectCrs() uses as
  // its test.
  std::string paramValue( const std::string &projString, const std::string &key )
  {
    const std::string needle = "+" + key + "=";
    size_t pos = projString.find( needle );
    if ( pos == std::string::npos )
      return std::string();
    pos += needle.size();
    const size_t end = projString.find( ' ', pos );
    // The last parameter has no space after it, so its value runs to the end of the string.
    return projString.substr( pos, end == std::string::npos ? std::string::npos : end - pos );
  }

  // Removes the +type=crs marker and joins the remaining tokens with single spaces, the separator
  // paramValue() looks for. The pointer must not be null; collectCrs() checks that before the
  // call.
  std::string cleanProjString( const char *s )
  {
    std::string out;
    std::stringstream ss( s );
    std::string tok;
    while ( ss >> tok )
    {
      if ( tok == "+type=crs" )
        continue;
      if ( !out.empty() )
        out += ' ';
      out += tok;
    }
    return out;
  }

  // Acronym of PROJ's built-in ellipsoid with the CRS's semi-axes, for CRSs whose PROJ
  // string names a datum instead of an ellipsoid.
  std::string matchEllipsoid( PJ_CONTEXT *ctx, const PJ *crs )
  {
    // The ellipsoid is a new PROJ object that this function has to destroy. Its axes are copied
    // into a and b first, so it can go before the search begins.
    PJ *ellps = proj_get_ellipsoid( ctx, crs );
    if ( !ellps )
      return std::string();
    double a = 0, b = 0, invF = 0;
    int computed = 0;
    proj_ellipsoid_get_parameters( ctx, ellps, &a, &b, &computed, &invF );
    proj_destroy( ellps );
    for ( const PJ_ELLPS *e = proj_list_ellps(); e && e->id; ++e )
    {
      // The list gives the axis as text such as "a=6378137.0"; the offset skips the "a=".
      const double ea = std::strtod( e->major + 2, nullptr );
      const std::string ell = e->ell;
      double eb = 0;
      if ( ell.rfind( "rf=", 0 ) == 0 )
      {
        const double rf = std::strtod( ell.c_str() + 3, nullptr );
        // The polar axis follows from the inverse flattening: 6378137 * (1 - 1 / 298.257223563) is
        // about 6356752.3142.
        eb = ea * ( 1 - 1 / rf );
      }
      else if ( ell.rfind( "b=", 0 ) == 0 )
      {
        eb = std::strtod( ell.c_str() + 2, nullptr );
      }
      else
      {
        continue;
      }
      // Both axes must agree, and the first match in PROJ's order wins. The tolerance has to stay
      // this small: the polar axes of GRS80 and WGS84 differ by only about 0.0001 m.
      if ( std::fabs( ea - a ) < 1e-6 && std::fabs( eb - b ) < 1e-6 )
        return e->id;
    }
    return std::string();
  }

  // All EPSG CRSs that PROJ can express as a PROJ string, sorted by code.
  std::vector<CrsRow> collectCrs( PJ_CONTEXT *ctx )
  {
    std::vector<CrsRow> rows;
    // The last argument asks for deprecated codes as well; they are kept and marked in the row's
    // deprecated flag.
    PROJ_STRING_LIST codes = proj_get_codes_from_database( ctx, "EPSG", PJ_TYPE_CRS, 1 );
    std::vector<std::string> sorted;
    for ( PROJ_STRING_LIST c = codes; c && *c; ++c )
      sorted.emplace_back( *c );
    proj_string_list_destroy( codes );
    std::sort( sorted.begin(), sorted.end(), numericLess );

    for ( const std::string &code : sorted )
    {
      PJ *crs = proj_create_from_database( ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr );
      if ( !crs )
        continue;
      const PJ_TYPE type = proj_get_type( crs );
      const bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
      // Other types, such as vertical CRSs, get no PROJ string below and so produce no row.
      const bool wanted = geographic || type == PJ_TYPE_PROJECTED_CRS || type == PJ_TYPE_GEOCENTRIC_CRS ||
                          type == PJ_TYPE_COMPOUND_CRS;
      const char *options[] = { "MULTILINE=NO", nullptr };
      // The string belongs to the crs object, so its contents must be copied into the row before
      // proj_destroy() runs.
      const char *projString = wanted ? proj_as_proj_string( ctx, crs, PJ_PROJ_4, options ) : nullptr;
      if ( projString && *projString )
      {
        CrsRow row;
        row.authId = code;
        row.description = proj_get_name( crs ) ? proj_get_name( crs ) : "";
        row.parameters = cleanProjString( projString );
        row.projAcronym = paramValue( row.parameters, "proj" );
        row.ellpsAcronym = paramValue( row.parameters, "ellps" );
        if ( row.ellpsAcronym.empty() )
          row.ellpsAcronym = matchEllipsoid( ctx, crs );
        row.srid = std::strtol( code.c_str(), nullptr, 10 );
        // Geocentric and compound CRSs count as not geographic, even if the horizontal part of a
        // compound one uses degrees.
        row.isGeo = geographic;
        row.deprecated = proj_is_deprecated( crs );
        // A row without a projection acronym is dropped, since vw_srs joins on it.
        if ( !row.projAcronym.empty() )
          rows.push_back( row );
      }
      proj_errno_reset( crs );
      proj_destroy( crs );
    }
    return rows;
  }

  // Ids for every row: from the table, or the next free one in code order.
  std::map<std::string, int> assignIds( const std::vector<CrsRow> &rows, std::map<std::string, int> ids, int *added )
  {
    // New ids continue after the highest one in the table and do not fill gaps: with 5 and 9
    // taken, the next is 10. Entries for codes that PROJ no longer lists stay in the map, so their
    // numbers are not given to another CRS.
    int maxId = 0;
    for ( const auto &it : ids )
      maxId = std::max( maxId, it.second );
    *added = 0;
    for ( const CrsRow &row : rows )
    {
      const std::string key = "EPSG:" + row.authId;
      if ( ids.count( key ) )
        continue;
      if ( row.authId == "4326" )
      {
        ids[key] = kGeoCrsId;
      }
      else
      {
        ++maxId;
        // Keeps the number of EPSG:4326 free: after 3451 the next id handed out is 3453.
        if ( maxId == kGeoCrsId )
          ++maxId;
        ids[key] = maxId;
      }
      ++*added;
    }
    // Covers ids from the table as well as new ones. Both callers run this before they touch their
    // output, so an existing database or id table is still intact when the program stops here.
    if ( maxId >= kUserCrsStartId )
    {
      std::fprintf( stderr, "skerry_srsdb_gen: CRS ids reach the user range\n" );
      std::exit( 1 );
    }
    return ids;
  }

  // Runs SQL that returns no rows. On an error it prints the message with the statement and ends
  // the program with status 1, so callers need no check.
  void exec( sqlite3 *db, const std::string &sql )
  {
    char *err = nullptr;
    if ( sqlite3_exec( db, sql.c_str(), nullptr, nullptr, &err ) != SQLITE_OK )
    {
      std::fprintf( stderr, "skerry_srsdb_gen: %s\n  in: %s\n", err ? err : "?", sql.c_str() );
      sqlite3_free( err );
      std::exit( 1 );
    }
  }

  // Ids for CRSs missing from the table are used in the database but not saved to the table; that
  // is the job of update(). Returns the exit status of the program.
  int build( PJ_CONTEXT *ctx, const std::string &idsPath, const std::string &outPath )
  {
    const std::vector<CrsRow> rows = collectCrs( ctx );
    int added = 0;
    const std::map<std::string, int> ids = assignIds( rows, readIds( idsPath ), &added );
    if ( added )
      std::fprintf( stderr, "skerry_srsdb_gen: %d CRSs are not in %s yet; run with --update\n", added, idsPath.c_str() );

    // An old database has to go first, or the CREATE TABLE statements would fail on the tables
    // already in it.
    std::remove( outPath.c_str() );
    sqlite3 *db = nullptr;
    if ( sqlite3_open( outPath.c_str(), &db ) != SQLITE_OK )
    {
      std::fprintf( stderr, "skerry_srsdb_gen: cannot create %s\n", outPath.c_str() );
      return 1;
    }
    // One transaction around all the inserts avoids a separate commit for each row, which would be
    // far slower.
    exec( db, "BEGIN" );
    exec( db, "CREATE TABLE tbl_projection (acronym varchar(20) NOT NULL PRIMARY KEY, name varchar(255) NOT NULL default '', notes varchar(255) NOT NULL default '', parameters varchar(255) NOT NULL default '')" );
    exec( db, "CREATE TABLE tbl_ellipsoid (acronym char(20) NOT NULL default '' PRIMARY KEY, name char(255) NOT NULL default '', parameters char(255) NOT NULL default '')" );
    exec( db, "CREATE TABLE tbl_srs (srs_id INTEGER PRIMARY KEY,description text NOT NULL,projection_acronym text NOT NULL,ellipsoid_acronym NOT NULL,parameters text NOT NULL,srid integer,auth_name varchar,auth_id varchar,is_geo integer NOT NULL,deprecated boolean)" );
    exec( db, "CREATE INDEX idx_srsauthid on tbl_srs(auth_name,auth_id)" );
    // The inner join means that a CRS shows up in this view only if its projection acronym is also
    // in tbl_projection.
    exec( db, "CREATE VIEW vw_srs as select a.description as description,a.srs_id as srs_id,a.is_geo as is_geo,b.name as name,a.parameters as parameters,a.auth_name as auth_name,a.auth_id as auth_id,a.deprecated as deprecated from tbl_srs a inner join tbl_projection b on a.projection_acronym=b.acronym order by b.name,a.description" );
    exec( db, "CREATE TABLE tbl_bookmarks (bookmark_id integer PRIMARY KEY,name text NOT NULL,project_name text,xmin double,ymin double,xmax double,ymax double,projection_srid integer)" );

    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2( db, "INSERT INTO tbl_projection(acronym,name,notes,parameters) VALUES(?,?,?,?)", -1, &st, nullptr );
    for ( const PJ_OPERATIONS *op = proj_list_operations(); op && op->id; ++op )
    {
      // The first line of PROJ's description is the name, and the rest is split into notes and
      // parameters. "Universal Transverse Mercator (UTM)", "Cyl, Ell" and "zone= south" on three
      // lines become name, notes and parameters in turn.
      const std::string descr = op->descr ? *op->descr : "";
      const size_t nl = descr.find( '\n' );
      std::string name = descr.substr( 0, nl );
      std::string rest = nl == std::string::npos ? std::string() : descr.substr( nl + 1 );
      std::string notes, params;
      std::stringstream ss( rest );
      std::string line;
      while ( std::getline( ss, line ) )
      {
        while ( !line.empty() && ( line[0] == '\t' || line[0] == ' ' ) )
          line.erase( 0, 1 );
        if ( line.empty() )
          continue;
        // An equals sign marks a line as parameters. Several lines of the same sort are joined
        // with a space.
        std::string &target = line.find( '=' ) != std::string::npos ? params : notes;
        if ( !target.empty() )
          target += ' ';
        target += line;
      }
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the strings may go out of scope after
      // the loop pass.
      sqlite3_bind_text( st, 1, op->id, -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 2, name.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 3, notes.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 4, params.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_step( st );
      sqlite3_reset( st );
    }
    sqlite3_finalize( st );

    sqlite3_prepare_v2( db, "INSERT INTO tbl_ellipsoid(acronym,name,parameters) VALUES(?,?,?)", -1, &st, nullptr );
    for ( const PJ_ELLPS *e = proj_list_ellps(); e && e->id; ++e )
    {
      const std::string params = std::string( e->major ) + " " + e->ell;
      sqlite3_bind_text( st, 1, e->id, -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 2, e->name, -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 3, params.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_step( st );
      sqlite3_reset( st );
    }
    sqlite3_finalize( st );

    // The authority is a literal in the statement, so placeholder 7 is auth_id, and 8 and 9 are
    // the two flags.
    sqlite3_prepare_v2( db, "INSERT INTO tbl_srs(srs_id,description,projection_acronym,ellipsoid_acronym,parameters,srid,auth_name,auth_id,is_geo,deprecated) VALUES(?,?,?,?,?,?,'EPSG',?,?,?)", -1, &st, nullptr );
    for ( const CrsRow &row : rows )
    {
      // at() finds an entry for each row, because assignIds() was given the same rows and builds
      // its keys in the same way.
      sqlite3_bind_int( st, 1, ids.at( "EPSG:" + row.authId ) );
      sqlite3_bind_text( st, 2, row.description.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 3, row.projAcronym.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 4, row.ellpsAcronym.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 5, row.parameters.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_int64( st, 6, row.srid );
      sqlite3_bind_text( st, 7, row.authId.c_str(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_int( st, 8, row.isGeo ? 1 : 0 );
      sqlite3_bind_int( st, 9, row.deprecated ? 1 : 0 );
      // Two codes with the same id in the table clash on the primary key here. The build then ends
      // before COMMIT.
      if ( sqlite3_step( st ) != SQLITE_DONE )
      {
        std::fprintf( stderr, "skerry_srsdb_gen: cannot insert EPSG:%s: %s\n", row.authId.c_str(), sqlite3_errmsg( db ) );
        return 1;
      }
      sqlite3_reset( st );
    }
    sqlite3_finalize( st );
    exec( db, "COMMIT" );
    sqlite3_close( db );
    std::printf( "skerry_srsdb_gen: %zu CRSs written to %s\n", rows.size(), outPath.c_str() );
    return 0;
  }

  // Writes the whole id table anew, sorted by id, with known CRSs keeping their numbers. The old
  // table must be read before the output stream opens, since opening it empties the file. Comment
  // lines other than the header written below are not carried over.
  int update( PJ_CONTEXT *ctx, const std::string &idsPath )
  {
    const std::vector<CrsRow> rows = collectCrs( ctx );
    int added = 0;
    const std::map<std::string, int> ids = assignIds( rows, readIds( idsPath ), &added );
    // The id comes first in the pair so that the default sort orders by id.
    std::vector<std::pair<int, std::string>> byId;
    for ( const auto &it : ids )
      byId.emplace_back( it.second, it.first );
    std::sort( byId.begin(), byId.end() );
    std::ofstream out( idsPath );
    out << "# auth_name,auth_id,srs_id: stable CRS ids; append new CRSs only, never renumber\n";
    for ( const auto &it : byId )
    {
      const size_t colon = it.second.find( ':' );
      out << it.second.substr( 0, colon ) << ',' << it.second.substr( colon + 1 ) << ',' << it.first << '\n';
    }
    std::printf( "skerry_srsdb_gen: %d ids added, %zu in all\n", added, byId.size() );
    return 0;
  }
}

// The exit status is 0 on success, 1 when the build fails and 2 for wrong arguments. Both forms
// take two arguments, so --update has to be tested before the first one is taken for a file name.
int main( int argc, char **argv )
{
  PJ_CONTEXT *ctx = proj_context_create();
  proj_log_level( ctx, PJ_LOG_NONE );
  int rc = 2;
  if ( argc == 3 && std::strcmp( argv[1], "--update" ) == 0 )
    rc = update( ctx, argv[2] );
  else if ( argc == 3 )
    rc = build( ctx, argv[1], argv[2] );
  else
    std::fprintf( stderr, "usage: skerry_srsdb_gen IDS.csv OUTPUT.db | --update IDS.csv\n" );
  proj_context_destroy( ctx );
  return rc;
}
