#include "skrspatialiteutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>

#include <sqlite3.h>
#include <spatialite.h>


namespace SkrSpatiaLiteUtils
{

  Connection::~Connection()
  {
    close();
  }

  bool Connection::open( const QString &path, bool readOnly, bool create, QString &error )
  {
    close();
    if ( path.isEmpty() )
    {
      error = QObject::tr( "No database file given." );
      return false;
    }
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if ( create && !readOnly )
      flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2( path.toUtf8().constData(), &mDb, flags, nullptr );
    if ( rc != SQLITE_OK )
    {
      error = mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : QString::fromUtf8( sqlite3_errstr( rc ) );
      close();
      return false;
    }
    sqlite3_busy_timeout( mDb, 5000 );
    // ends a read past its time
    mBudget.watch( mDb );
    mCache = spatialite_alloc_connection();
    spatialite_init_ex( mDb, mCache, 0 );
    return true;
  }

  int Connection::step( sqlite3_stmt *stmt )
  {
    // the budget's progress handler interrupts it while a scope of the budget is open
    return sqlite3_step( stmt );
  }

  void Connection::close()
  {
    if ( mDb )
      sqlite3_close_v2( mDb );
    mDb = nullptr;
    mBudget.watch( nullptr );
    if ( mCache )
      spatialite_cleanup_ex( mCache );
    mCache = nullptr;
  }

  bool Connection::exec( const QString &sql, QString &error )
  {
    if ( !mDb )
    {
      error = QObject::tr( "The database is not open." );
      return false;
    }
    char *message = nullptr;
    if ( sqlite3_exec( mDb, sql.toUtf8().constData(), nullptr, nullptr, &message ) != SQLITE_OK )
    {
      error = message ? QString::fromUtf8( message ) : lastError();
      sqlite3_free( message );
      return false;
    }
    return true;
  }

  QString Connection::scalar( const QString &sql )
  {
    if ( !mDb )
      return QString();
    sqlite3_stmt *stmt = nullptr;
    QString result;
    if ( sqlite3_prepare_v2( mDb, sql.toUtf8().constData(), -1, &stmt, nullptr ) == SQLITE_OK && step( stmt ) == SQLITE_ROW
         && sqlite3_column_type( stmt, 0 ) != SQLITE_NULL )
      result = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) );
    sqlite3_finalize( stmt );
    return result;
  }

  QString Connection::lastError() const
  {
    return mDb ? QString::fromUtf8( sqlite3_errmsg( mDb ) ) : QString();
  }

  namespace
  {
    //! Functions of SQLite and SpatiaLite that compute a value and touch nothing else.
    const QSet<QString> &readOnlyFunctions()
    {
      static const QSet<QString> sFunctions = []
      {
        const char *const names[] =
        {
          // SQLite: core, aggregate, date and time, mathematics, JSON
          "abs", "char", "coalesce", "format", "glob", "hex", "ifnull", "iif", "instr", "length", "like", "likelihood",
          "likely", "lower", "ltrim", "max", "min", "nullif", "octet_length", "printf", "quote", "random", "randomblob",
          "replace", "round", "rtrim", "sign", "soundex", "sqlite_version", "substr", "substring", "trim", "typeof",
          "unhex", "unicode", "unlikely", "upper", "zeroblob", "avg", "count", "group_concat", "string_agg", "sum",
          "total", "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff", "acos", "acosh", "asin",
          "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh", "degrees", "exp", "floor", "ln", "log",
          "log10", "log2", "mod", "pi", "pow", "power", "radians", "sin", "sinh", "sqrt", "tan", "tanh", "trunc", "json",
          "json_extract", "json_type", "json_valid", "json_array_length",
          // SpatiaLite: reading, building and measuring geometries, spatial relations (with and without "ST_")
          "asbinary", "astext", "aswkt", "asewkt", "asewkb", "asgeojson", "askml", "asgml", "assvg", "geomfromtext",
          "geometryfromtext", "geomfromwkb", "geometryfromwkb", "pointfromtext", "linefromtext", "polygonfromtext",
          "mpointfromtext", "mlinefromtext", "mpolyfromtext", "geomfromewkt", "geomfromewkb", "geomfromgeojson",
          "makepoint", "makepointz", "makepointm", "makepointzm", "point", "makeline", "makepolygon", "buildmbr",
          "buildcirclembr", "mbrminx", "mbrminy", "mbrmaxx", "mbrmaxy", "minx", "miny", "maxx", "maxy", "minz", "maxz",
          "minm", "maxm", "x", "y", "z", "m", "srid", "setsrid", "geometrytype", "coorddimension", "dimension",
          "ndims", "isempty", "issimple", "isvalid", "isvalidreason", "isclosed", "isring", "envelope", "extent", "area",
          "glength", "perimeter", "numpoints", "numgeometries", "numinteriorrings", "numinteriorring",
          "exteriorring", "interiorringn", "geometryn", "pointn", "startpoint", "endpoint", "centroid", "pointonsurface",
          "boundary", "buffer", "convexhull", "simplify", "simplifypreservetopology", "intersection", "union",
          "difference", "symdifference", "gunion", "collect", "distance", "equals", "disjoint", "touches", "within",
          "overlaps", "crosses", "intersects", "contains", "covers", "coveredby", "relate", "mbrequal", "mbrdisjoint",
          "mbrtouches", "mbrwithin", "mbroverlaps", "mbrintersects", "mbrcontains", "mbrcoveredby", "mbrcovers",
          "transform", "shiftcoords", "shiftcoordinates", "scalecoords", "scalecoordinates", "rotatecoords",
          "rotatecoordinates", "reflectcoords", "swapcoords", "casttopoint", "casttolinestring", "casttopolygon",
          "casttomultipoint", "casttomultilinestring", "casttomultipolygon", "casttogeometrycollection", "casttomulti",
          "casttosingle", "casttoxy", "casttoxyz", "ptdistwithin", "azimuth", "spatialite_version",
        };
        QSet<QString> set;
        for ( const char *name : names )
          set.insert( QString::fromLatin1( name ) );
        return set;
      }();
      return sFunctions;
    }

    //! Whether \a table is the schema table or one of the tables an R*Tree keeps its index in.
    bool isIndexOwnTable( const char *table )
    {
      if ( !table )
        return false;
      const QByteArray name( table );
      return name == "sqlite_master" || name.endsWith( "_node" ) || name.endsWith( "_rowid" ) || name.endsWith( "_parent" );
    }

    int readOnlyAuthorizer( void *, int action, const char *arg1, const char *arg2, const char *, const char * )
    {
      switch ( action )
      {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
          return SQLITE_OK;
        case SQLITE_READ:
          // the pragmas' table functions (pragma_table_info...) are pragmas all the same
          return arg1 && qstrnicmp( arg1, "pragma_", 7 ) == 0 ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_FUNCTION:
          return arg2 && isReadOnlyFunction( QString::fromUtf8( arg2 ) ) ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
          // A query never writes by itself: these come from the statements a spatial index
          // (an R*Tree virtual table) prepares for its own tables while it is connected,
          // which it runs only when the index is changed, and from the schema's declaration.
          return isIndexOwnTable( arg1 ) ? SQLITE_OK : SQLITE_DENY;
        default:
          return SQLITE_DENY;
      }
    }
  }

  bool isReadOnlyFunction( const QString &name )
  {
    QString key = name.toLower();
    if ( key.startsWith( QLatin1String( "st_" ) ) )
      key = key.mid( 3 );
    return readOnlyFunctions().contains( key );
  }

  ReadOnlyScope::ReadOnlyScope( sqlite3 *db )
    : mDb( db )
  {
    if ( mDb )
      sqlite3_set_authorizer( mDb, readOnlyAuthorizer, nullptr );
  }

  ReadOnlyScope::~ReadOnlyScope()
  {
    if ( mDb )
      sqlite3_set_authorizer( mDb, nullptr, nullptr );
  }

  QString quotedIdentifier( const QString &name )
  {
    QString quoted = name;
    quoted.replace( '"', QLatin1String( "\"\"" ) );
    return '"' + quoted + '"';
  }

  QString quotedLiteral( const QString &value )
  {
    QString quoted = value;
    quoted.replace( '\'', QLatin1String( "''" ) );
    return '\'' + quoted + '\'';
  }

  bool createDb( const QString &path, QString &error )
  {
    if ( path.isEmpty() )
    {
      error = QObject::tr( "No database file given." );
      return false;
    }
    const QFileInfo info( path );
    if ( info.exists() )
    {
      error = QObject::tr( "%1 exists already." ).arg( QDir::toNativeSeparators( path ) );
      return false;
    }
    if ( !info.absoluteDir().exists() )
    {
      error = QObject::tr( "The folder %1 does not exist." ).arg( QDir::toNativeSeparators( info.absolutePath() ) );
      return false;
    }

    bool ok = false;
    {
      Connection connection;
      if ( !connection.open( path, false, true, error ) )
        return false;
      // one transaction inside the call: all the metadata tables or none
      ok = connection.scalar( QStringLiteral( "SELECT InitSpatialMetadata(1)" ) ) == QLatin1String( "1" );
      if ( !ok )
      {
        error = connection.lastError();
        if ( error.isEmpty() || error == QLatin1String( "not an error" ) )
          error = QObject::tr( "The spatial metadata of %1 could not be created." ).arg( QDir::toNativeSeparators( path ) );
      }
    }
    if ( !ok )
      QFile::remove( path );
    return ok;
  }

} // namespace SkrSpatiaLiteUtils
