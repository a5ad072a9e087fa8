#include "skrcoordinatereferencesystem.h"

#include "skrapplication.h"
#include "skrlogger.h"
#include "skrprojcontext.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <proj_experimental.h>
#include <sqlite3.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

CUSTOM_CRS_VALIDATION SkrCoordinateReferenceSystem::sCustomSrsValidation = nullptr;

struct SkrCoordinateReferenceSystem::Row
{
  long srsId = 0;
  QString description;
  QString projectionAcronym;
  QString ellipsoidAcronym;
  QString parameters;
  long srid = 0;
  QString authName;
  QString authId;
};

namespace
{
  const int kMinIdentifyConfidence = 70;

  //! The parameters of a PROJ string, one blank apart, without "+type=crs".
  QString cleanProjString( const QString &proj )
  {
    QStringList tokens = proj.simplified().split( ' ', Qt::SkipEmptyParts );
    tokens.removeAll( QStringLiteral( "+type=crs" ) );
    return tokens.join( ' ' );
  }

  //! Whether \a definition is WKT (a keyword and a bracket) rather than a PROJ string.
  bool isWktDefinition( const QString &definition )
  {
    static const QRegularExpression wktStart( QStringLiteral( "^\\s*[A-Za-z_0-9]+\\s*[\\[(]" ) );
    return wktStart.match( definition ).hasMatch();
  }

  //! The parameters without the order and the switches that change nothing, for comparisons.
  QString comparableProjString( const QString &proj )
  {
    QStringList tokens = cleanProjString( proj ).split( ' ', Qt::SkipEmptyParts );
    tokens.removeAll( QStringLiteral( "+no_defs" ) );
    tokens.removeAll( QStringLiteral( "+wktext" ) );
    tokens.sort();
    return tokens.join( ' ' );
  }

  //! Value of "+key=value" in a PROJ string; a null string when the key is absent.
  QString projParameter( const QString &proj, const QString &key )
  {
    const QString prefix = '+' + key + '=';
    const QStringList tokens = proj.split( ' ', Qt::SkipEmptyParts );
    for ( const QString &token : tokens )
    {
      if ( token.startsWith( prefix ) )
        return token.mid( prefix.size() );
    }
    return QString();
  }

  QString fromProj( const char *text )
  {
    return text ? QString::fromUtf8( text ) : QString();
  }

  //! Acronym of PROJ's built-in ellipsoid with the same semi-axes as the CRS's.
  QString matchEllipsoid( PJ_CONTEXT *ctx, const PJ *crs )
  {
    SkrProjObject ellps( proj_get_ellipsoid( ctx, crs ) );
    if ( !ellps )
      return QString();
    double a = 0, b = 0, invF = 0;
    int computed = 0;
    if ( !proj_ellipsoid_get_parameters( ctx, ellps.get(), &a, &b, &computed, &invF ) )
      return QString();
    for ( const PJ_ELLPS *e = proj_list_ellps(); e && e->id; ++e )
    {
      const double ea = std::strtod( e->major + 2, nullptr );
      const QString ell = QString::fromLatin1( e->ell );
      double eb = 0;
      if ( ell.startsWith( QLatin1String( "rf=" ) ) )
        eb = ea * ( 1 - 1 / ell.mid( 3 ).toDouble() );
      else if ( ell.startsWith( QLatin1String( "b=" ) ) )
        eb = ell.mid( 2 ).toDouble();
      else
        continue;
      if ( std::fabs( ea - a ) < 1e-6 && std::fabs( eb - b ) < 1e-6 )
        return QString::fromLatin1( e->id );
    }
    return QString();
  }

  bool isUsableCrsType( PJ_TYPE type )
  {
    switch ( type )
    {
      case PJ_TYPE_GEODETIC_CRS:
      case PJ_TYPE_GEOCENTRIC_CRS:
      case PJ_TYPE_GEOGRAPHIC_CRS:
      case PJ_TYPE_GEOGRAPHIC_2D_CRS:
      case PJ_TYPE_GEOGRAPHIC_3D_CRS:
      case PJ_TYPE_PROJECTED_CRS:
      case PJ_TYPE_COMPOUND_CRS:
      case PJ_TYPE_BOUND_CRS:
      case PJ_TYPE_OTHER_CRS:
        return true;
      default:
        return false;
    }
  }

  //! What PROJ says about a CRS definition; computed once per definition and process.
  struct ProjInfo
  {
    bool valid = false;
    QString name;
    QString wkt;
    QString proj4;
    bool geographic = false;
    Skerry::UnitType units = Skerry::UnknownUnit;
    QString ellipsoidAcronym;
    bool identifyDone = false;
    //! "AUTHORITY:CODE" of the system database's CRS the definition was identified as; empty when none.
    QString identified;
  };

  QMutex sInfoMutex;
  QHash<QString, ProjInfo> sInfoCache;

  //! The horizontal part of a CRS: the source of a bound CRS, the first part of a compound one.
  SkrProjObject horizontalCrs( PJ_CONTEXT *ctx, PJ *crs )
  {
    SkrProjObject result( proj_clone( ctx, crs ) );
    for ( int depth = 0; result && depth < 4; ++depth )
    {
      const PJ_TYPE type = proj_get_type( result.get() );
      if ( type == PJ_TYPE_BOUND_CRS )
        result.reset( proj_get_source_crs( ctx, result.get() ) );
      else if ( type == PJ_TYPE_COMPOUND_CRS )
        result.reset( proj_crs_get_sub_crs( ctx, result.get(), 0 ) );
      else
        break;
    }
    return result;
  }

  Skerry::UnitType unitsOf( PJ_CONTEXT *ctx, PJ *horizontal, bool geographic )
  {
    if ( geographic )
      return Skerry::Degrees;
    SkrProjObject cs( proj_crs_get_coordinate_system( ctx, horizontal ) );
    if ( !cs || proj_cs_get_axis_count( ctx, cs.get() ) < 1 )
      return Skerry::UnknownUnit;
    double factor = 0;
    const char *unitName = nullptr;
    if ( !proj_cs_get_axis_info( ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, &unitName, nullptr, nullptr ) )
      return Skerry::UnknownUnit;
    const QString name = fromProj( unitName ).toLower();
    if ( name.contains( QLatin1String( "foot" ) ) || name.contains( QLatin1String( "feet" ) ) || name == QLatin1String( "ft" ) )
      return Skerry::Feet;
    if ( std::fabs( factor - 1.0 ) < 1e-12 )
      return Skerry::Meters;
    return Skerry::UnknownUnit;
  }

  //! A CRS name for comparisons: its letters and digits, in lower case.
  QString comparableCrsName( const QString &name )
  {
    QString result;
    for ( const QChar c : name )
    {
      if ( c.isLetterOrNumber() )
        result += c.toLower();
    }
    return result;
  }

  //! Bumped whenever the system database is written (syncDb()): its cached rows are stale then.
  QAtomicInt sSystemDbGeneration;

  /**
   * The read-only connection to the system CRS database that each thread keeps open for the
   * process: lookups are many and small, and opening the database costs more than most of
   * them. A connection is bound to its thread (SQLite's connections are not to be shared),
   * and opened again when the database's path changed or the database was written.
   */
  struct SystemDbConnection
  {
    QString path;
    int generation = -1;
    sqlite3 *db = nullptr;
    ~SystemDbConnection() { sqlite3_close( db ); }
  };
  thread_local SystemDbConnection tSystemDb;

  //! A read-only or writable connection to an SQLite database, closed when leaving the scope
  //! (the system database's read-only connection of the thread stays open).
  class Database
  {
    public:
      Database( const QString &path, bool writable )
      {
        if ( path.isEmpty() )
          return;
        const bool shared = !writable && path == SkrApplication::srsDbFilePath();
        if ( shared )
        {
          const int generation = sSystemDbGeneration.loadAcquire();
          if ( tSystemDb.db && tSystemDb.path == path && tSystemDb.generation == generation )
          {
            mDb = tSystemDb.db;
            mShared = true;
            return;
          }
          sqlite3_close( tSystemDb.db );
          tSystemDb.db = nullptr;
          tSystemDb.path.clear();
          if ( !open( path, writable ) )
            return;
          tSystemDb.db = mDb;
          tSystemDb.path = path;
          tSystemDb.generation = generation;
          mShared = true;
          return;
        }
        open( path, writable );
      }
      ~Database()
      {
        if ( !mShared )
          sqlite3_close( mDb );
      }
      Database( const Database & ) = delete;
      Database &operator=( const Database & ) = delete;

      sqlite3 *get() const { return mDb; }
      explicit operator bool() const { return mDb != nullptr; }

    private:
      bool open( const QString &path, bool writable )
      {
        if ( !QFile::exists( path ) )
          return false;
        const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if ( sqlite3_open_v2( path.toUtf8().constData(), &mDb, flags, nullptr ) != SQLITE_OK )
        {
          SkrDebug( QStringLiteral( "Can't open database %1: %2" ).arg( path, QString::fromUtf8( sqlite3_errmsg( mDb ) ) ) );
          sqlite3_close( mDb );
          mDb = nullptr;
          return false;
        }
        sqlite3_busy_timeout( mDb, 2000 );
        return true;
      }

      sqlite3 *mDb = nullptr;
      bool mShared = false;
  };

  //! A prepared statement with its values bound, finalized when leaving the scope.
  class Statement
  {
    public:
      Statement( sqlite3 *db, const char *sql, const QVariantList &binds = QVariantList() )
      {
        if ( !db || sqlite3_prepare_v2( db, sql, -1, &mStmt, nullptr ) != SQLITE_OK )
        {
          if ( db )
            SkrDebug( QStringLiteral( "prepare failed: %1 [%2]" ).arg( QString::fromUtf8( sql ), QString::fromUtf8( sqlite3_errmsg( db ) ) ) );
          sqlite3_finalize( mStmt );
          mStmt = nullptr;
          return;
        }
        for ( int i = 0; i < binds.size(); ++i )
        {
          const QVariant &v = binds.at( i );
          if ( v.type() == QVariant::String )
            sqlite3_bind_text( mStmt, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT );
          else if ( v.isNull() )
            sqlite3_bind_null( mStmt, i + 1 );
          else if ( v.type() == QVariant::Int || v.type() == QVariant::LongLong || v.type() == QVariant::UInt || v.type() == QVariant::ULongLong )
            sqlite3_bind_int64( mStmt, i + 1, v.toLongLong() );
          else
            sqlite3_bind_text( mStmt, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT );
        }
      }
      ~Statement() { sqlite3_finalize( mStmt ); }
      Statement( const Statement & ) = delete;
      Statement &operator=( const Statement & ) = delete;

      explicit operator bool() const { return mStmt != nullptr; }
      //! SQLITE_ROW, SQLITE_DONE or an error code.
      int step() { return mStmt ? sqlite3_step( mStmt ) : SQLITE_MISUSE; }
      QString text( int column ) const
      {
        const unsigned char *t = sqlite3_column_text( mStmt, column );
        return t ? QString::fromUtf8( reinterpret_cast<const char *>( t ) ) : QString();
      }
      qint64 integer( int column ) const { return sqlite3_column_int64( mStmt, column ); }
      bool isNull( int column ) const { return sqlite3_column_type( mStmt, column ) == SQLITE_NULL; }

    private:
      sqlite3_stmt *mStmt = nullptr;
  };

  //! The authorities whose CRSs the system database lists (read once per process).
  QStringList srsDbAuthorities()
  {
    static const QStringList sAuthorities = []
    {
      QStringList list;
      Database db( SkrApplication::srsDbFilePath(), false );
      Statement st( db.get(), "select distinct auth_name from tbl_srs where auth_name<>''" );
      while ( st.step() == SQLITE_ROW )
        list << st.text( 0 );
      if ( list.isEmpty() )
        list << QStringLiteral( "EPSG" );
      return list;
    }();
    return sAuthorities;
  }

  /**
   * Codes of the CRSs of \a authority in PROJ's database whose name, or one of whose
   * aliases (ESRI's names among them), is exactly \a name. Read through one connection to
   * that database kept for the process: PROJ's own search by name is slow for names it
   * does not know, and most names in files are exact.
   */
  QSet<QString> crsCodesNamed( PJ_CONTEXT *ctx, const QString &authority, const QString &name )
  {
    struct NameDatabase
    {
      QMutex mutex;
      sqlite3 *db = nullptr;
      bool opened = false;
      ~NameDatabase() { sqlite3_close( db ); }
    };
    static NameDatabase sNames;

    QMutexLocker locker( &sNames.mutex );
    if ( !sNames.opened )
    {
      sNames.opened = true;
      const char *path = proj_context_get_database_path( ctx );
      if ( !path || sqlite3_open_v2( path, &sNames.db, SQLITE_OPEN_READONLY, nullptr ) != SQLITE_OK )
      {
        sqlite3_close( sNames.db );
        sNames.db = nullptr;
      }
    }
    QSet<QString> codes;
    sqlite3_stmt *st = nullptr;
    if ( sNames.db && sqlite3_prepare_v2( sNames.db,
                                          "select code from geodetic_crs where auth_name=?1 and name=?2 "
                                          "union select code from projected_crs where auth_name=?1 and name=?2 "
                                          "union select code from compound_crs where auth_name=?1 and name=?2 "
                                          "union select code from alias_name where auth_name=?1 and alt_name=?2 and "
                                          "table_name in ('geodetic_crs','projected_crs','compound_crs')",
                                          -1, &st, nullptr ) == SQLITE_OK )
    {
      const QByteArray authBytes = authority.toUtf8();
      const QByteArray nameBytes = name.toUtf8();
      sqlite3_bind_text( st, 1, authBytes.constData(), -1, SQLITE_TRANSIENT );
      sqlite3_bind_text( st, 2, nameBytes.constData(), -1, SQLITE_TRANSIENT );
      while ( sqlite3_step( st ) == SQLITE_ROW )
        codes.insert( QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( st, 0 ) ) ) );
    }
    sqlite3_finalize( st );
    return codes;
  }

  /**
   * The CRS of the system database's authorities that \a crs (named \a name) is, as
   * "AUTHORITY:CODE"; empty when there is none it can be labelled with.
   *
   * PROJ's identification ranks the candidates by their definitions. One is taken when
   * PROJ finds it equivalent (confidence 70 and above), or when the names agree (the
   * definition's name is the candidate's name or one of its aliases, ESRI names included)
   * and the candidate differs in nothing but its datum's name or its axis order. A
   * candidate on another datum is never taken for its name alone: the data would be
   * labelled with a datum it is not on.
   */
  QString identifyInSrsDb( PJ_CONTEXT *ctx, PJ *crs, const QString &name )
  {
    // A definition that names its authority's code (as GDAL writes the ones it recognised)
    // is that CRS when it is the same system.
    const QString ownAuthority = fromProj( proj_get_id_auth_name( crs, 0 ) );
    const QString ownCode = fromProj( proj_get_id_code( crs, 0 ) );
    if ( !ownAuthority.isEmpty() && !ownCode.isEmpty() && srsDbAuthorities().contains( ownAuthority ) )
    {
      SkrProjObject object( proj_create_from_database( ctx, ownAuthority.toUtf8().constData(), ownCode.toUtf8().constData(),
                            PJ_CATEGORY_CRS, 0, nullptr ) );
      if ( object && proj_is_equivalent_to_with_ctx( ctx, crs, object.get(), PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS ) )
        return ownAuthority + ':' + ownCode;
    }

    const QString wantedName = comparableCrsName( name );
    const bool named = !wantedName.isEmpty() && wantedName != QLatin1String( "unknown" );

    // Codes the definition's name stands for. When its database knows the name, PROJ
    // weighs it in the identification; when not, the definition goes in without its name:
    // PROJ's search for a name it does not know costs far more than all the rest.
    QHash<QString, QSet<QString> > namedCodes;
    bool knownName = false;
    if ( named )
    {
      for ( const QString &authority : srsDbAuthorities() )
      {
        const QSet<QString> codes = crsCodesNamed( ctx, authority, name );
        knownName = knownName || !codes.isEmpty();
        namedCodes.insert( authority, codes );
      }
    }
    SkrProjObject unnamed( knownName ? nullptr : proj_alter_name( ctx, crs, "unknown" ) );
    PJ *subject = unnamed ? unnamed.get() : crs;

    struct Candidate
    {
      QString authority;
      QString code;
      int confidence = 0;
      std::shared_ptr<PJ> object;
    };
    QList<Candidate> candidates;
    for ( const QString &authority : srsDbAuthorities() )
    {
      int *confidence = nullptr;
      PJ_OBJ_LIST *list = proj_identify( ctx, subject, authority.toUtf8().constData(), nullptr, &confidence );
      const int count = list ? proj_list_get_count( list ) : 0;
      for ( int i = 0; i < count; ++i )
      {
        PJ *candidate = proj_list_get( ctx, list, i );
        // A definition with datum shift parameters is identified as a bound CRS of the authority's one.
        if ( candidate && proj_get_type( candidate ) == PJ_TYPE_BOUND_CRS )
        {
          PJ *source = proj_get_source_crs( ctx, candidate );
          proj_destroy( candidate );
          candidate = source;
        }
        if ( !candidate )
          continue;
        Candidate c;
        c.authority = authority;
        c.code = fromProj( proj_get_id_code( candidate, 0 ) );
        c.confidence = confidence[i];
        c.object.reset( candidate, proj_destroy );
        if ( !c.code.isEmpty() )
          candidates << c;
      }
      proj_int_list_destroy( confidence );
      proj_list_destroy( list );
    }
    std::stable_sort( candidates.begin(), candidates.end(), []( const Candidate &a, const Candidate &b ) { return a.confidence > b.confidence; } );

    auto nameAgrees = [&]( const Candidate &c )
    {
      return named && ( namedCodes.value( c.authority ).contains( c.code )
                        || comparableCrsName( fromProj( proj_get_name( c.object.get() ) ) ) == wantedName );
    };
    auto equivalentExceptAxes = [&]( PJ *other )
    {
      return proj_is_equivalent_to_with_ctx( ctx, crs, other, PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS ) != 0;
    };

    QSet<QString> considered;
    for ( const Candidate &c : qAsConst( candidates ) )
    {
      considered.insert( c.authority + ':' + c.code );
      if ( c.confidence >= kMinIdentifyConfidence )
        return c.authority + ':' + c.code;
      // 50 and 60: the same ellipsoid, conversion and axes, only the datum's name differs
      if ( nameAgrees( c ) && ( c.confidence >= 50 || equivalentExceptAxes( c.object.get() ) ) )
        return c.authority + ':' + c.code;
    }

    // A CRS the name stands for that the identification did not offer (axes in another
    // order, for one): taken when it is the same system.
    for ( auto it = namedCodes.constBegin(); it != namedCodes.constEnd(); ++it )
    {
      for ( const QString &code : it.value() )
      {
        if ( considered.contains( it.key() + ':' + code ) )
          continue;
        SkrProjObject object( proj_create_from_database( ctx, it.key().toUtf8().constData(), code.toUtf8().constData(),
                              PJ_CATEGORY_CRS, 0, nullptr ) );
        if ( object && equivalentExceptAxes( object.get() ) )
          return it.key() + ':' + code;
      }
    }
    return QString();
  }

  /**
   * Descriptions of definitions kept between runs, in "crsinfo.db" of the settings folder:
   * parsing a file's CRS and identifying it cost PROJ more at start-up than the rest of
   * opening the file. They hold while PROJ's database, the system database and this library
   * are the ones they were made with (checked once per process: the store is emptied
   * otherwise). A store that cannot be opened or written is simply not used.
   */
  struct StoredInfos
  {
    QMutex mutex;
    sqlite3 *db = nullptr;
    bool opened = false;
    ~StoredInfos() { sqlite3_close( db ); }
  };

  StoredInfos &storedInfos()
  {
    static StoredInfos sStore;
    return sStore;
  }

  //! What the stored descriptions depend on: PROJ, its database, the system database and this library.
  QString storedInfoStamp( PJ_CONTEXT *ctx )
  {
    auto fileStamp = []( const QString &path )
    {
      const QFileInfo info( path );
      return QStringLiteral( "%1|%2|%3" ).arg( info.absoluteFilePath() ).arg( info.size() ).arg( info.lastModified().toMSecsSinceEpoch() );
    };
    QString library;
    Dl_info dl;
    if ( dladdr( reinterpret_cast<void *>( &storedInfoStamp ), &dl ) && dl.dli_fname )
      library = fileStamp( QString::fromLocal8Bit( dl.dli_fname ) );
    return QStringList
    {
      QStringLiteral( "1" ), QString::fromUtf8( proj_info().release ), fileStamp( fromProj( proj_context_get_database_path( ctx ) ) ),
      fileStamp( SkrApplication::srsDbFilePath() ), library
    }.join( QLatin1Char( ';' ) );
  }

  //! The store, opened on first use (the caller holds its mutex); null when there is none.
  sqlite3 *openStoredInfos( StoredInfos &store, PJ_CONTEXT *ctx )
  {
    if ( store.opened )
      return store.db;
    store.opened = true;
    const QString dir = SkrApplication::skerrySettingsDirPath();
    if ( !QFileInfo( dir ).isDir() )
      return nullptr;
    const QByteArray path = ( dir + ( dir.endsWith( '/' ) ? QString() : QStringLiteral( "/" ) ) + QStringLiteral( "crsinfo.db" ) ).toUtf8();
    if ( sqlite3_open_v2( path.constData(), &store.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr ) != SQLITE_OK )
    {
      sqlite3_close( store.db );
      store.db = nullptr;
      return nullptr;
    }
    sqlite3_busy_timeout( store.db, 500 );
    const QString stamp = storedInfoStamp( ctx );
    bool ok = sqlite3_exec( store.db,
                            "pragma synchronous=off;"
                            "create table if not exists stamp(value text);"
                            "create table if not exists info(definition text primary key, name text, wkt text, proj4 text, "
                            "geographic integer, units integer, ellipsoid text, identified text)",
                            nullptr, nullptr, nullptr ) == SQLITE_OK;
    if ( ok )
    {
      QString stored;
      qint64 rows = 0;
      {
        Statement st( store.db, "select (select value from stamp limit 1), (select count(*) from info)" );
        if ( st.step() == SQLITE_ROW )
        {
          stored = st.text( 0 );
          rows = st.integer( 1 );
        }
      }
      // made with other data (or grown large): started afresh
      if ( stored != stamp || rows > 20000 )
      {
        ok = sqlite3_exec( store.db, "begin immediate; delete from stamp; delete from info", nullptr, nullptr, nullptr ) == SQLITE_OK;
        if ( ok )
        {
          Statement st( store.db, "insert into stamp(value) values(?)", QVariantList { stamp } );
          ok = st.step() == SQLITE_DONE;
        }
        ok = sqlite3_exec( store.db, ok ? "commit" : "rollback", nullptr, nullptr, nullptr ) == SQLITE_OK && ok;
      }
    }
    if ( !ok )
    {
      sqlite3_close( store.db );
      store.db = nullptr;
    }
    return store.db;
  }

  //! The stored description of \a definition into \a info; false when there is none.
  bool loadStoredInfo( PJ_CONTEXT *ctx, const QString &definition, ProjInfo &info )
  {
    StoredInfos &store = storedInfos();
    QMutexLocker locker( &store.mutex );
    sqlite3 *db = openStoredInfos( store, ctx );
    if ( !db )
      return false;
    Statement st( db, "select name, wkt, proj4, geographic, units, ellipsoid, identified from info where definition=?", QVariantList { definition } );
    if ( st.step() != SQLITE_ROW )
      return false;
    info.valid = true;
    info.name = st.text( 0 );
    info.wkt = st.text( 1 );
    info.proj4 = st.text( 2 );
    info.geographic = st.integer( 3 ) != 0;
    info.units = static_cast<Skerry::UnitType>( st.integer( 4 ) );
    info.ellipsoidAcronym = st.text( 5 );
    info.identifyDone = !st.isNull( 6 );
    info.identified = st.text( 6 );
    return true;
  }

  void storeInfo( PJ_CONTEXT *ctx, const QString &definition, const ProjInfo &info )
  {
    if ( !info.valid )
      return;
    StoredInfos &store = storedInfos();
    QMutexLocker locker( &store.mutex );
    sqlite3 *db = openStoredInfos( store, ctx );
    if ( !db )
      return;
    Statement st( db, "insert or replace into info(definition, name, wkt, proj4, geographic, units, ellipsoid, identified) "
                  "values(?,?,?,?,?,?,?,?)",
                  QVariantList { definition, info.name, info.wkt, info.proj4, info.geographic ? 1 : 0,
                                 static_cast<int>( info.units ), info.ellipsoidAcronym,
                                 info.identifyDone ? QVariant( info.identified ) : QVariant() } );
    st.step();
  }

  ProjInfo describe( const QString &definition, bool identify )
  {
    // what is known already: described, perhaps not identified yet
    ProjInfo info;
    bool described = false;
    {
      QMutexLocker locker( &sInfoMutex );
      const auto it = sInfoCache.constFind( definition );
      if ( it != sInfoCache.constEnd() )
      {
        if ( !identify || it->identifyDone || !it->valid )
          return *it;
        info = *it;
        described = true;
      }
    }

    PJ_CONTEXT *ctx = SkrProjContext::get();
    ProjInfo stored;
    if ( loadStoredInfo( ctx, definition, stored ) && ( !identify || stored.identifyDone ) )
    {
      info = stored;
    }
    else
    {
      if ( !described && stored.valid )
      {
        info = stored;
        described = true;
      }
      SkrProjObject crs( proj_create( ctx, definition.toUtf8().constData() ) );
      if ( crs && proj_is_crs( crs.get() ) && isUsableCrsType( proj_get_type( crs.get() ) ) )
      {
        if ( !described )
        {
          info.valid = true;
          info.name = fromProj( proj_get_name( crs.get() ) );
          const char *options[] = { "MULTILINE=NO", nullptr };
          info.wkt = fromProj( proj_as_wkt( ctx, crs.get(), PJ_WKT1_GDAL, options ) );
          if ( info.wkt.isEmpty() )
            info.wkt = fromProj( proj_as_wkt( ctx, crs.get(), PJ_WKT2_2019, options ) );
          info.proj4 = cleanProjString( fromProj( proj_as_proj_string( ctx, crs.get(), PJ_PROJ_4, options ) ) );
          SkrProjObject horizontal = horizontalCrs( ctx, crs.get() );
          if ( horizontal )
          {
            const PJ_TYPE type = proj_get_type( horizontal.get() );
            info.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
            info.units = unitsOf( ctx, horizontal.get(), info.geographic );
          }
          info.ellipsoidAcronym = matchEllipsoid( ctx, crs.get() );
        }

        if ( identify )
        {
          info.identifyDone = true;
          info.identified = identifyInSrsDb( ctx, crs.get(), info.name );
        }
      }
      else
      {
        info = ProjInfo();
      }
      storeInfo( ctx, definition, info );
    }

    QMutexLocker locker( &sInfoMutex );
    if ( sInfoCache.size() > 2000 )
      sInfoCache.clear();
    sInfoCache.insert( definition, info );
    return info;
  }

  bool isWktLike( const QString &text )
  {
    static const QRegularExpression re( QStringLiteral( "^\\s*[A-Za-z_]+\\s*[\\[(]" ) );
    return re.match( text ).hasMatch();
  }

  bool isProjLike( const QString &text )
  {
    const QString t = text.trimmed();
    return t.startsWith( '+' ) || t.startsWith( QLatin1String( "proj=" ) );
  }

  QString databaseFor( long srsId )
  {
    return srsId >= USER_CRS_START_ID ? SkrApplication::skerryUserDbFilePath() : SkrApplication::srsDbFilePath();
  }

  QString userAuthId( long srsId )
  {
    return QStringLiteral( "USER:%1" ).arg( srsId );
  }
}

SkrCoordinateReferenceSystem::SkrCoordinateReferenceSystem() = default;

SkrCoordinateReferenceSystem::~SkrCoordinateReferenceSystem() = default;

SkrCoordinateReferenceSystem::SkrCoordinateReferenceSystem( const QString &theDefinition )
{
  createFromString( theDefinition );
}

SkrCoordinateReferenceSystem::SkrCoordinateReferenceSystem( const long theId, CrsType theType )
{
  createFromId( theId, theType );
}

SkrCoordinateReferenceSystem::SkrCoordinateReferenceSystem( const SkrCoordinateReferenceSystem &srs ) = default;

SkrCoordinateReferenceSystem &SkrCoordinateReferenceSystem::operator=( const SkrCoordinateReferenceSystem &srs ) = default;

void SkrCoordinateReferenceSystem::reset()
{
  mSrsId = 0;
  mSRID = 0;
  mDescription.clear();
  mProjectionAcronym.clear();
  mEllipsoidAcronym.clear();
  mAuthId.clear();
  mProj4.clear();
  mWkt.clear();
  mProjDefinition.clear();
  mGeoFlag = false;
  mMapUnits = Skerry::UnknownUnit;
  mIsValid = false;
}

bool SkrCoordinateReferenceSystem::createFromId( const long theId, CrsType theType )
{
  switch ( theType )
  {
    case InternalCrsId:
      return createFromSrsId( theId );
    case PostgisCrsId:
      return createFromSrid( theId );
    case EpsgCrsId:
      return createFromEpsg( theId );
  }
  reset();
  return false;
}

bool SkrCoordinateReferenceSystem::loadFromDatabase( const QString &dbPath, const char *where, const QVariantList &binds )
{
  // The rows of the system database are read again and again (every renderer, measure and
  // layer makes its CRSs): they are kept once read. Users' databases change while the
  // program runs and are always read.
  static QMutex sCacheMutex;
  static QHash<QString, QPair<bool, Row> > sCache;
  static int sCacheGeneration = -1;
  const bool systemDb = dbPath == SkrApplication::srsDbFilePath();
  QString key;
  if ( systemDb )
  {
    key = dbPath + QLatin1Char( '\n' ) + QString::fromLatin1( where );
    for ( const QVariant &bind : binds )
      key += QLatin1Char( '\n' ) + bind.toString();
    QMutexLocker locker( &sCacheMutex );
    if ( sCacheGeneration != sSystemDbGeneration.loadAcquire() )
    {
      sCache.clear();
      sCacheGeneration = sSystemDbGeneration.loadAcquire();
    }
    const auto it = sCache.constFind( key );
    if ( it != sCache.constEnd() )
    {
      const QPair<bool, Row> cached = it.value();
      locker.unlock();
      return cached.first && setFromRow( cached.second );
    }
  }

  Database db( dbPath, false );
  if ( !db )
    return false;
  const QByteArray sql = QByteArray( "select srs_id,description,projection_acronym,ellipsoid_acronym,parameters,srid,auth_name,auth_id from tbl_srs where " ) + where;
  Statement st( db.get(), sql.constData(), binds );
  if ( !st )
    return false;
  Row row;
  const bool found = st.step() == SQLITE_ROW;
  if ( found )
  {
    row.srsId = static_cast<long>( st.integer( 0 ) );
    row.description = st.text( 1 );
    row.projectionAcronym = st.text( 2 );
    row.ellipsoidAcronym = st.text( 3 );
    row.parameters = st.text( 4 );
    row.srid = static_cast<long>( st.integer( 5 ) );
    row.authName = st.text( 6 );
    row.authId = st.text( 7 );
  }
  if ( systemDb )
  {
    QMutexLocker locker( &sCacheMutex );
    if ( sCache.size() > 5000 )
      sCache.clear();
    sCache.insert( key, qMakePair( found, row ) );
  }
  return found && setFromRow( row );
}

bool SkrCoordinateReferenceSystem::setFromRow( const Row &row )
{
  // users' rows may hold WKT in place of a PROJ string (the CRS editor takes both)
  const bool wkt = isWktDefinition( row.parameters );
  const QString parameters = wkt ? row.parameters.trimmed() : cleanProjString( row.parameters );
  const QString projDefinition = parameters.isEmpty() ? QString() : wkt ? parameters : parameters + QStringLiteral( " +type=crs" );
  QString definition = !row.authName.isEmpty() && !row.authId.isEmpty() ? row.authName + ':' + row.authId : projDefinition;
  ProjInfo info = describe( definition, false );
  if ( !info.valid && definition != projDefinition && !projDefinition.isEmpty() )
  {
    definition = projDefinition;
    info = describe( definition, false );
  }
  if ( !info.valid )
  {
    SkrDebug( QStringLiteral( "CRS %1 of the database is not usable: %2" ).arg( row.srsId ).arg( row.parameters ) );
    return false;
  }

  mSrsId = row.srsId;
  mSRID = row.srid;
  mDescription = row.description;
  mProjectionAcronym = row.projectionAcronym;
  mEllipsoidAcronym = row.ellipsoidAcronym;
  if ( !row.authName.isEmpty() && !row.authId.isEmpty() )
    mAuthId = row.authName + ':' + row.authId;
  else if ( row.srsId >= USER_CRS_START_ID )
    mAuthId = userAuthId( row.srsId );
  else
    mAuthId.clear();
  mProj4 = wkt ? info.proj4 : parameters;
  mWkt = info.wkt;
  mProjDefinition = definition;
  mGeoFlag = info.geographic;
  mMapUnits = info.units;
  mIsValid = true;
  return true;
}

bool SkrCoordinateReferenceSystem::setFromDefinition( const QString &definition, const QString &authId, const QString &fallbackDescription )
{
  const ProjInfo plain = describe( definition, false );
  if ( !plain.valid )
    return false;

  const QString srsDb = SkrApplication::srsDbFilePath();
  const QString given = isProjLike( definition ) ? cleanProjString( definition ) : QString();
  QStringList parameterCandidates;
  if ( !given.isEmpty() )
    parameterCandidates << given;
  if ( !plain.proj4.isEmpty() && !parameterCandidates.contains( plain.proj4 ) )
    parameterCandidates << plain.proj4;

  // A PROJ string given as such that exactly one current row of the system database has:
  // that row. (A full definition is not judged by its PROJ string, which drops the names
  // of its datum and of itself: several systems share one.)
  if ( !given.isEmpty() )
  {
    Database db( srsDb, false );
    Statement st( db.get(), "select count(*),min(srs_id) from tbl_srs where parameters=? and not deprecated", QVariantList { given } );
    if ( st.step() == SQLITE_ROW && st.integer( 0 ) == 1 )
    {
      if ( createFromSrsId( static_cast<long>( st.integer( 1 ) ) ) )
        return true;
    }
  }

  // What PROJ identifies, by the whole definition, as a CRS of the system database gets that row.
  const ProjInfo info = describe( definition, true );
  const int colon = info.identified.indexOf( ':' );
  if ( colon > 0 &&
       loadFromDatabase( srsDb, "auth_name=? and auth_id=? order by deprecated,srs_id limit 1",
                         QVariantList { info.identified.left( colon ), info.identified.mid( colon + 1 ) } ) )
    return true;

  // The user's own CRSs with the same PROJ string. Only the user's: the private database
  // begins as a copy of the master database, whose rows below the user range are the
  // authorities' CRSs. Matched by their PROJ strings alone they would name a definition
  // after any system on the same ellipsoid (a PROJ string drops the datum's name), and what
  // a file is named would depend on whether the program had run before. The authorities'
  // CRSs are matched above, by the whole definition.
  for ( const QString &p : parameterCandidates )
  {
    if ( loadFromDatabase( SkrApplication::skerryUserDbFilePath(), "parameters=? and srs_id>=? order by deprecated,srs_id limit 1",
                           QVariantList { p, static_cast<qint64>( USER_CRS_START_ID ) } ) )
      return true;
  }

  // Found nowhere: a CRS of its own, named as the definition names it, transformed by the
  // whole definition.
  mSrsId = 0;
  mSRID = 0;
  mProj4 = !given.isEmpty() ? given : info.proj4;
  QString name = info.name;
  // ESRI's names of geographic systems carry the prefix "GCS_"
  if ( info.geographic && name.startsWith( QLatin1String( "GCS_" ) ) && name.size() > 4 )
    name = name.mid( 4 );
  const bool named = !name.isEmpty() && name.compare( QLatin1String( "unknown" ), Qt::CaseInsensitive ) != 0;
  mDescription = named ? name : fallbackDescription;
  mProjectionAcronym = projParameter( mProj4, QStringLiteral( "proj" ) );
  mEllipsoidAcronym = projParameter( mProj4, QStringLiteral( "ellps" ) );
  if ( mEllipsoidAcronym.isEmpty() )
    mEllipsoidAcronym = info.ellipsoidAcronym;
  mAuthId = authId;
  mWkt = info.wkt;
  mProjDefinition = definition;
  mGeoFlag = info.geographic;
  mMapUnits = info.units;
  mIsValid = true;
  return true;
}

bool SkrCoordinateReferenceSystem::createFromSrsId( const long theSrsId )
{
  reset();
  if ( theSrsId <= 0 )
    return false;
  return loadFromDatabase( databaseFor( theSrsId ),
                           "srs_id=?",
                           QVariantList { static_cast<qint64>( theSrsId ) } );
}

bool SkrCoordinateReferenceSystem::createFromSrid( const long theSrid )
{
  reset();
  if ( theSrid <= 0 )
    return false;
  return loadFromDatabase( SkrApplication::srsDbFilePath(),
                           "srid=? order by deprecated,srs_id limit 1",
                           QVariantList { static_cast<qint64>( theSrid ) } );
}

bool SkrCoordinateReferenceSystem::createFromEpsg( const long theEpsg )
{
  reset();
  if ( theEpsg <= 0 )
    return false;
  return loadFromDatabase( SkrApplication::srsDbFilePath(),
                           "auth_name='EPSG' and auth_id=? order by deprecated,srs_id limit 1",
                           QVariantList { QString::number( theEpsg ) } );
}

bool SkrCoordinateReferenceSystem::createFromOgcWmsCrs( QString theCrs )
{
  reset();
  const QString crs = theCrs.trimmed();
  if ( crs.isEmpty() )
    return false;

  static const QRegularExpression reCrs84( QStringLiteral( "^(?:CRS:84|OGC:CRS84|urn:(?:x-)?ogc:def:crs:OGC:[^:]*:CRS84|https?://www\\.opengis\\.net/def/crs/OGC/[^/]+/CRS84)$" ),
      QRegularExpression::CaseInsensitiveOption );
  if ( reCrs84.match( crs ).hasMatch() )
    return createFromSrsId( GEOCRS_ID );

  static const QRegularExpression reUrn( QStringLiteral( "^urn:(?:x-)?ogc:def:crs:([A-Za-z][\\w-]*):[^:]*:([\\w.-]+)$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression reHttp( QStringLiteral( "^https?://www\\.opengis\\.net/def/crs/([A-Za-z][\\w-]*)/[^/]+/([\\w.-]+)$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression reGml( QStringLiteral( "^https?://www\\.opengis\\.net/gml/srs/epsg\\.xml#(\\d+)$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression reAuth( QStringLiteral( "^([A-Za-z][\\w-]*)\\s*:\\s*([\\w.-]+)$" ) );

  QString authority;
  QString code;
  QRegularExpressionMatch m;
  if ( ( m = reUrn.match( crs ) ).hasMatch() || ( m = reHttp.match( crs ) ).hasMatch() || ( m = reAuth.match( crs ) ).hasMatch() )
  {
    authority = m.captured( 1 ).toUpper();
    code = m.captured( 2 );
  }
  else if ( ( m = reGml.match( crs ) ).hasMatch() )
  {
    authority = QStringLiteral( "EPSG" );
    code = m.captured( 1 );
  }
  else
  {
    return false;
  }

  if ( authority == QLatin1String( "USER" ) )
  {
    bool ok = false;
    const long id = code.toLong( &ok );
    return ok && id >= USER_CRS_START_ID && createFromSrsId( id );
  }

  if ( loadFromDatabase( SkrApplication::srsDbFilePath(),
                         "auth_name=? and auth_id=? order by deprecated,srs_id limit 1",
                         QVariantList { authority, code } ) )
    return true;

  // Authorities and codes the database does not list but PROJ knows (ESRI, IGNF, ...).
  const QString authId = authority + ':' + code;
  if ( setFromDefinition( authId, authId, authId ) )
    return true;
  reset();
  return false;
}

bool SkrCoordinateReferenceSystem::createFromProj4( const QString &theProjString )
{
  reset();
  const QString parameters = cleanProjString( theProjString );
  if ( parameters.isEmpty() || !isProjLike( parameters ) )
    return false;
  // the files it names (an "+init=" file, grids) PROJ opens through SkrProjFiles: regular
  // files of its own folders only
  if ( setFromDefinition( parameters + QStringLiteral( " +type=crs" ), QString(),
                          QObject::tr( "Generated CRS (%1)" ).arg( parameters ) ) )
    return true;
  SkrDebug( QStringLiteral( "Not a valid PROJ definition: %1" ).arg( parameters ) );
  reset();
  return false;
}

bool SkrCoordinateReferenceSystem::createFromWkt( const QString &theWkt )
{
  reset();
  const QString wkt = theWkt.trimmed();
  if ( wkt.isEmpty() || !isWktLike( wkt ) )
    return false;
  if ( setFromDefinition( wkt, QString(), QObject::tr( "Generated CRS" ) ) )
    return true;
  SkrDebug( QStringLiteral( "Not a valid WKT definition: %1" ).arg( wkt.left( 200 ) ) );
  reset();
  return false;
}

bool SkrCoordinateReferenceSystem::createFromString( const QString &theDefinition )
{
  static const QRegularExpression reId( QStringLiteral( "^\\s*(epsg|postgis|internal)\\s*:\\s*(\\d+)\\s*$" ), QRegularExpression::CaseInsensitiveOption );
  static const QRegularExpression reText( QStringLiteral( "^\\s*(?:(wkt|proj4)\\s*:)?\\s*(.+)$" ),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption );

  QRegularExpressionMatch m = reId.match( theDefinition );
  if ( m.hasMatch() )
  {
    const QString kind = m.captured( 1 ).toLower();
    bool ok = false;
    const long id = m.captured( 2 ).toLong( &ok );
    if ( !ok )
    {
      reset();
      return false;
    }
    const CrsType type = kind == QLatin1String( "epsg" ) ? EpsgCrsId : kind == QLatin1String( "postgis" ) ? PostgisCrsId : InternalCrsId;
    return createFromId( id, type );
  }

  m = reText.match( theDefinition );
  if ( !m.hasMatch() )
  {
    reset();
    return false;
  }
  const QString kind = m.captured( 1 ).toLower();
  const QString text = m.captured( 2 );
  if ( kind == QLatin1String( "proj4" ) || ( kind.isEmpty() && isProjLike( text ) ) )
    return createFromProj4( text );
  return createFromWkt( text );
}

bool SkrCoordinateReferenceSystem::createFromUserInput( const QString &theDefinition )
{
  const QString text = theDefinition.trimmed();
  static const QRegularExpression rePrefixed( QStringLiteral( "^(?:(?:epsg|postgis|internal)\\s*:\\s*\\d+$|(?:wkt|proj4)\\s*:)" ), QRegularExpression::CaseInsensitiveOption );
  if ( text.isEmpty() )
  {
    reset();
    return false;
  }
  if ( rePrefixed.match( text ).hasMatch() )
    return createFromString( text );
  if ( isProjLike( text ) )
    return createFromProj4( text );
  if ( isWktLike( text ) )
    return createFromWkt( text );
  if ( createFromOgcWmsCrs( text ) )
    return true;

  // Anything else PROJ reads: PROJJSON, names of CRSs in its database.
  PJ_CONTEXT *ctx = SkrProjContext::get();
  SkrProjObject crs( proj_create( ctx, text.toUtf8().constData() ) );
  reset();
  if ( !crs || !proj_is_crs( crs.get() ) )
    return false;
  const QString authority = fromProj( proj_get_id_auth_name( crs.get(), 0 ) );
  const QString code = fromProj( proj_get_id_code( crs.get(), 0 ) );
  if ( !authority.isEmpty() && !code.isEmpty() && createFromOgcWmsCrs( authority + ':' + code ) )
    return true;
  const char *options[] = { "MULTILINE=NO", nullptr };
  const QString wkt = fromProj( proj_as_wkt( ctx, crs.get(), PJ_WKT2_2019, options ) );
  return !wkt.isEmpty() && createFromWkt( wkt );
}

bool SkrCoordinateReferenceSystem::isValid() const
{
  return mIsValid;
}

void SkrCoordinateReferenceSystem::validate()
{
  if ( mIsValid )
    return;

  if ( sCustomSrsValidation )
    sCustomSrsValidation( this );
  if ( mIsValid )
    return;

  const QSettings settings;
  const QString defaultCrs = settings.value( QStringLiteral( "/Projections/layerDefaultCrs" ), GEO_EPSG_CRS_AUTHID ).toString();
  if ( !createFromOgcWmsCrs( defaultCrs ) )
    createFromOgcWmsCrs( GEO_EPSG_CRS_AUTHID );
}

long SkrCoordinateReferenceSystem::findMatchingProj()
{
  if ( !mIsValid || mProj4.isEmpty() )
    return 0;
  const QString wanted = comparableProjString( mProj4 );
  const QString projection = projParameter( mProj4, QStringLiteral( "proj" ) );
  // A CRS read from a full definition names its datum, which its PROJ string may not: an
  // authority's CRS with the same PROJ string is this one only when PROJ finds the two
  // definitions equivalent, datum included.
  const bool fullDefinition = !mProjDefinition.isEmpty() && isWktDefinition( mProjDefinition );
  PJ_CONTEXT *ctx = fullDefinition ? SkrProjContext::get() : nullptr;
  SkrProjObject own( fullDefinition ? proj_create( ctx, mProjDefinition.toUtf8().constData() ) : nullptr );
  auto sameSystem = [&]( const QString &authName, const QString &authId, const QString &parameters )
  {
    if ( !fullDefinition )
      return true;
    const QByteArray other = ( !authName.isEmpty() && !authId.isEmpty() ? authName + ':' + authId : parameters + QStringLiteral( " +type=crs" ) ).toUtf8();
    SkrProjObject candidate( proj_create( ctx, other.constData() ) );
    return own && candidate && proj_is_equivalent_to_with_ctx( ctx, own.get(), candidate.get(), PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS );
  };

  // the system database, then the user's own CRSs (the private database's rows below the
  // user range are copies of the system's)
  const QString userDb = SkrApplication::skerryUserDbFilePath();
  for ( const QString &dbPath : { SkrApplication::srsDbFilePath(), userDb } )
  {
    const bool user = dbPath == userDb;
    Database db( dbPath, false );
    Statement st( db.get(), "select srs_id,parameters,auth_name,auth_id from tbl_srs where projection_acronym=? and srs_id>=? order by deprecated,srs_id",
                  QVariantList { projection, static_cast<qint64>( user ? USER_CRS_START_ID : 0 ) } );
    while ( st.step() == SQLITE_ROW )
    {
      if ( comparableProjString( st.text( 1 ) ) != wanted )
        continue;
      if ( user || sameSystem( st.text( 2 ), st.text( 3 ), cleanProjString( st.text( 1 ) ) ) )
        return static_cast<long>( st.integer( 0 ) );
    }
  }
  return 0;
}

bool SkrCoordinateReferenceSystem::operator==( const SkrCoordinateReferenceSystem &theSrs ) const
{
  if ( !mIsValid || !theSrs.mIsValid )
    return false;
  if ( mProjDefinition == theSrs.mProjDefinition )
    return true;
  if ( mSrsId != 0 && mSrsId == theSrs.mSrsId )
    return true;
  if ( !mAuthId.isEmpty() && mAuthId == theSrs.mAuthId )
    return true;
  // Two rows of the system database are two systems.
  if ( mSrsId > 0 && mSrsId < USER_CRS_START_ID && theSrs.mSrsId > 0 && theSrs.mSrsId < USER_CRS_START_ID )
    return false;

  PJ_CONTEXT *ctx = SkrProjContext::get();
  SkrProjObject a( proj_create( ctx, mProjDefinition.toUtf8().constData() ) );
  SkrProjObject b( proj_create( ctx, theSrs.mProjDefinition.toUtf8().constData() ) );
  return a && b && proj_is_equivalent_to_with_ctx( ctx, a.get(), b.get(), PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS );
}

bool SkrCoordinateReferenceSystem::operator!=( const SkrCoordinateReferenceSystem &theSrs ) const
{
  return !( *this == theSrs );
}

bool SkrCoordinateReferenceSystem::equals( const QString &theProj4String ) const
{
  return mIsValid && !mProj4.isEmpty() && comparableProjString( mProj4 ) == comparableProjString( theProj4String );
}

bool SkrCoordinateReferenceSystem::readXML( QDomNode &theNode )
{
  const QDomNode srsNode = theNode.nodeName() == QLatin1String( "spatialrefsys" ) ? theNode : theNode.namedItem( QStringLiteral( "spatialrefsys" ) );
  if ( srsNode.isNull() )
    return false;
  auto value = [&srsNode]( const char *name ) { return srsNode.namedItem( QLatin1String( name ) ).toElement().text().trimmed(); };

  const QString authId = value( "authid" );
  const QString proj4 = value( "proj4" );

  SkrCoordinateReferenceSystem crs;
  bool ok = !authId.isEmpty() && crs.createFromOgcWmsCrs( authId );
  // A user CRS of another user's database is only the same one if its definition is.
  if ( ok && crs.srsid() >= USER_CRS_START_ID && !proj4.isEmpty() && comparableProjString( crs.toProj4() ) != comparableProjString( proj4 ) )
    ok = false;
  if ( !ok && !proj4.isEmpty() )
  {
    ok = crs.createFromProj4( proj4 );
    if ( ok && crs.srsid() == 0 && !value( "description" ).isEmpty() )
      crs.mDescription = value( "description" );
  }
  if ( !ok && !value( "epsg" ).isEmpty() )
    ok = crs.createFromEpsg( value( "epsg" ).toLong() );
  // Ids of the system database are stable; those of user CRSs belong to one user's database.
  const long srsId = value( "srsid" ).toLong();
  if ( !ok && srsId > 0 && srsId < USER_CRS_START_ID )
    ok = crs.createFromSrsId( srsId );
  if ( !ok )
    return false;

  crs.mValidationHint = mValidationHint;
  *this = crs;
  return true;
}

bool SkrCoordinateReferenceSystem::writeXML( QDomNode &theNode, QDomDocument &theDoc ) const
{
  QDomElement srsElement = theDoc.createElement( QStringLiteral( "spatialrefsys" ) );
  auto add = [&]( const char *name, const QString &text )
  {
    QDomElement e = theDoc.createElement( QLatin1String( name ) );
    e.appendChild( theDoc.createTextNode( text ) );
    srsElement.appendChild( e );
  };
  add( "proj4", toProj4() );
  add( "srsid", QString::number( srsid() ) );
  add( "srid", QString::number( postgisSrid() ) );
  add( "authid", authid() );
  add( "description", description() );
  add( "projectionacronym", projectionAcronym() );
  add( "ellipsoidacronym", ellipsoidAcronym() );
  add( "geographicflag", geographicFlag() ? QStringLiteral( "true" ) : QStringLiteral( "false" ) );
  theNode.appendChild( srsElement );
  return true;
}

void SkrCoordinateReferenceSystem::setCustomSrsValidation( CUSTOM_CRS_VALIDATION f )
{
  sCustomSrsValidation = f;
}

CUSTOM_CRS_VALIDATION SkrCoordinateReferenceSystem::customSrsValidation()
{
  return sCustomSrsValidation;
}

void SkrCoordinateReferenceSystem::prepareDatabaseInBackground( const QStringList &definitions )
{
  SkrProjContext::prepareInBackground( [definitions]
  {
    // rows and descriptions are kept for every thread once read
    for ( const QString &definition : definitions )
    {
      SkrCoordinateReferenceSystem crs;
      crs.createFromOgcWmsCrs( definition );
    }
  } );
}

int SkrCoordinateReferenceSystem::syncDb()
{
  Database db( SkrApplication::srsDbFilePath(), true );
  if ( !db )
    return -1;
  if ( sqlite3_exec( db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr ) != SQLITE_OK )
    return -1;

  PJ_CONTEXT *ctx = SkrProjContext::get();
  const char *options[] = { "MULTILINE=NO", nullptr };
  int updated = 0;
  bool failed = false;
  {
    Statement rows( db.get(), "select srs_id,auth_name,auth_id,parameters from tbl_srs where auth_name<>'' and auth_id<>''" );
    while ( !failed && rows.step() == SQLITE_ROW )
    {
      const QString authName = rows.text( 1 );
      const QString authId = rows.text( 2 );
      SkrProjObject crs( proj_create_from_database( ctx, authName.toUtf8().constData(), authId.toUtf8().constData(), PJ_CATEGORY_CRS, 0, nullptr ) );
      if ( !crs )
        continue;
      const QString parameters = cleanProjString( fromProj( proj_as_proj_string( ctx, crs.get(), PJ_PROJ_4, options ) ) );
      if ( parameters.isEmpty() || parameters == rows.text( 3 ) )
        continue;
      QString ellipsoid = projParameter( parameters, QStringLiteral( "ellps" ) );
      if ( ellipsoid.isEmpty() )
        ellipsoid = matchEllipsoid( ctx, crs.get() );
      Statement update( db.get(), "update tbl_srs set parameters=?,projection_acronym=?,ellipsoid_acronym=?,deprecated=? where srs_id=?",
                        QVariantList { parameters, projParameter( parameters, QStringLiteral( "proj" ) ), ellipsoid,
                                       proj_is_deprecated( crs.get() ) ? 1 : 0, rows.integer( 0 ) } );
      if ( update.step() != SQLITE_DONE )
        failed = true;
      else
        ++updated;
    }
  }
  if ( failed )
  {
    sqlite3_exec( db.get(), "ROLLBACK", nullptr, nullptr, nullptr );
    return -1;
  }
  if ( sqlite3_exec( db.get(), "COMMIT", nullptr, nullptr, nullptr ) != SQLITE_OK )
    return -1;
  sSystemDbGeneration.fetchAndAddRelease( 1 );
  return updated;
}

bool SkrCoordinateReferenceSystem::saveAsUserCRS( const QString &name )
{
  if ( !mIsValid || mProj4.isEmpty() )
    return false;

  const QString path = SkrApplication::skerryUserDbFilePath();
  Database db( path, true );
  if ( !db )
  {
    SkrLogger::warning( QObject::tr( "Could not open the user CRS database %1" ).arg( path ) );
    return false;
  }
  if ( sqlite3_exec( db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr ) != SQLITE_OK )
    return false;

  qint64 newId = USER_CRS_START_ID;
  {
    Statement maxId( db.get(), "select max(srs_id) from tbl_srs" );
    if ( maxId.step() == SQLITE_ROW )
      newId = std::max<qint64>( newId, maxId.integer( 0 ) + 1 );
  }
  const QString description = name.isEmpty() ? mDescription : name;
  bool ok = false;
  {
    Statement insert( db.get(), "insert into tbl_srs(srs_id,description,projection_acronym,ellipsoid_acronym,parameters,srid,auth_name,auth_id,is_geo,deprecated) "
                      "values(?,?,?,?,?,NULL,'','',?,0)",
                      QVariantList { newId, description, mProjectionAcronym, mEllipsoidAcronym, mProj4, mGeoFlag ? 1 : 0 } );
    ok = insert.step() == SQLITE_DONE;
    if ( !ok )
      SkrLogger::warning( QObject::tr( "Could not save the CRS in %1: %2" ).arg( path, QString::fromUtf8( sqlite3_errmsg( db.get() ) ) ) );
  }
  if ( !ok || sqlite3_exec( db.get(), "COMMIT", nullptr, nullptr, nullptr ) != SQLITE_OK )
  {
    sqlite3_exec( db.get(), "ROLLBACK", nullptr, nullptr, nullptr );
    return false;
  }

  mSrsId = static_cast<long>( newId );
  mSRID = 0;
  mAuthId = userAuthId( mSrsId );
  mDescription = description;
  return true;
}

long SkrCoordinateReferenceSystem::srsid() const
{
  return mSrsId;
}

long SkrCoordinateReferenceSystem::postgisSrid() const
{
  return mSRID;
}

long SkrCoordinateReferenceSystem::epsg() const
{
  if ( mAuthId.startsWith( QLatin1String( "EPSG:" ), Qt::CaseInsensitive ) )
    return mAuthId.mid( 5 ).toLong();
  return 0;
}

QString SkrCoordinateReferenceSystem::authid() const
{
  return mAuthId;
}

QString SkrCoordinateReferenceSystem::description() const
{
  return mDescription;
}

QString SkrCoordinateReferenceSystem::displayName() const
{
  const QString id = authid();
  if ( id.isEmpty() )
    return mDescription;
  return mDescription.isEmpty() ? id : id + QStringLiteral( " - " ) + mDescription;
}

QString SkrCoordinateReferenceSystem::projectionAcronym() const
{
  return mProjectionAcronym;
}

QString SkrCoordinateReferenceSystem::ellipsoidAcronym() const
{
  return mEllipsoidAcronym;
}

QString SkrCoordinateReferenceSystem::toWkt() const
{
  return mWkt;
}

QString SkrCoordinateReferenceSystem::toProj4() const
{
  return mProj4;
}

bool SkrCoordinateReferenceSystem::geographicFlag() const
{
  return mGeoFlag;
}

Skerry::UnitType SkrCoordinateReferenceSystem::mapUnits() const
{
  return mMapUnits;
}

void SkrCoordinateReferenceSystem::setValidationHint( const QString &html )
{
  mValidationHint = html;
}

QString SkrCoordinateReferenceSystem::validationHint() const
{
  return mValidationHint;
}
