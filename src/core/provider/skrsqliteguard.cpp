#include "skrsqliteguard.h"

#include "skrlocalfile.h"
#include "skrsourceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QVector>

#include <cpl_conv.h>
#include <proj.h>
#include <sqlite3.h>
#include <spatialite.h>

#include <algorithm>
#include <initializer_list>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{
  QString sqliteGuardTr( const char *text )
  {
    return QCoreApplication::translate( "SkrSqliteGuard", text );
  }

  // --- the lists --------------------------------------------------------------------------

  /**
   * The SQL functions of SQLite, SpatiaLite and GDAL's drivers that compute a value from
   * their arguments and what the database holds, and touch nothing else: the core, date,
   * mathematical, window, aggregate and JSON functions; geometries made, read, measured,
   * related, edited as values, transformed between SRIDs (SQLITE_FUNCTION_FORMS); units, affine
   * matrices, blob kinds, versions and what the libraries can do; R*Tree and full-text
   * helpers that read. Not here: whatever reads or writes files (SpatiaLite's zip, shapefile,
   * DBF, XML, XLS, blob and SQL-file functions), hands PROJ a text of the statement (a CRS
   * definition, which may name files for PROJ to read: PROJ_GuessSridFromWKT(), the forms of
   * ST_Transform() that take PROJ strings), reaches the network (GDAL's geocoding),
   * opens data sources, runs SQL kept in the database, parses XML that may name other
   * documents, blocks (Pause), loads libraries or changes what the process does.
   */
  const char *const SQLITE_COMPUTING_FUNCTIONS[] =
  {
          "->", "->>", "abs", "acos", "acosh", "addpoint", "area", "asbinary", "asewkb", "asewkt", "asfgf", "asgeojson",
          "asgml", "asgpb", "asin", "asinh", "askml", "assvg", "astext", "astwkb", "aswkt", "asx3d", "atan", "atan2",
          "atanh", "atm_astext", "atm_create", "atm_createrotate", "atm_createscale", "atm_createtranslate",
          "atm_createxroll", "atm_createyroll", "atm_createzroll", "atm_determinant", "atm_invert", "atm_isinvertible",
          "atm_isvalid", "atm_multiply", "atm_rotate", "atm_scale", "atm_transform", "atm_translate", "atm_xroll",
          "atm_yroll", "atm_zroll", "avg", "azimuth", "bdmpolyfromtext", "bdmpolyfromwkb", "bdpolyfromtext",
          "bdpolyfromwkb", "bm25", "boundary", "buffer", "bufferoptions_getendcapstyle", "bufferoptions_getjoinstyle",
          "bufferoptions_getmitrelimit", "bufferoptions_getquadrantsegments", "buildarea", "buildcirclembr", "buildmbr",
          "buildmbrfilter", "castautomagic", "casttoblob", "casttodouble", "casttogeometrycollection", "casttointeger",
          "casttolinestring", "casttomulti", "casttomultilinestring", "casttomultipoint", "casttomultipolygon",
          "casttopoint", "casttopolygon", "casttosingle", "casttotext", "casttoxy", "casttoxym", "casttoxyz",
          "casttoxyzm", "ceil", "ceiling", "centroid", "changes", "char", "check_strict_sql_quoting", "circularity",
          "closestpoint", "coalesce", "collect", "collectionextract", "compressgeometry", "concavehull", "contains",
          "convexhull", "coorddimension", "cos", "cosh", "cot", "count", "coveredby", "covers", "createuuid", "crosses",
          "cume_dist", "current_date", "current_time", "current_timestamp", "curvosityindex", "cvtfromch", "cvtfromcm",
          "cvtfromdm", "cvtfromfath", "cvtfromft", "cvtfromin", "cvtfromindch", "cvtfromindft", "cvtfromindyd",
          "cvtfromkm", "cvtfromkmi", "cvtfromlink", "cvtfrommi", "cvtfrommm", "cvtfromusch", "cvtfromusft",
          "cvtfromusin", "cvtfromusmi", "cvtfromusyd", "cvtfromyd", "cvttoch", "cvttocm", "cvttodm", "cvttofath",
          "cvttoft", "cvttoin", "cvttoindch", "cvttoindft", "cvttoindyd", "cvttokm", "cvttokmi", "cvttolink", "cvttomi",
          "cvttomm", "cvttousch", "cvttousft", "cvttousin", "cvttousmi", "cvttousyd", "cvttoyd", "date", "datetime",
          "decodeurl", "degrees", "delaunaytriangulation", "dense_rank", "difference", "dimension", "dirnamefrompath",
          "disjoint", "dissolvepoints", "dissolvesegments", "distance", "downhillheight", "encodeurl", "endpoint",
          "ensureclosedrings", "envelope", "equals", "exp", "extent", "exteriorring", "extractmultilinestring",
          "extractmultipoint", "extractmultipolygon", "fileextfrompath", "filenamefrompath", "filtermbrcontains",
          "filtermbrintersects", "filtermbrwithin", "first_value", "floor", "forceasnull", "format", "frechetdistance",
          "freexl_version", "fts5", "fts5_source_id", "fullfilenamefrompath", "garsmbr", "gcp2atm", "gcp_astext",
          "gcp_compute", "gcp_isvalid", "gcp_transform", "geodesicarcarea", "geodesicarcheight", "geodesicarclength",
          "geodesiccentralangle", "geodesicchordlength", "geodesiclength", "geohash", "geomcollfromtext",
          "geomcollfromwkb", "geometryaliastype", "geometrycollectionfromtext", "geometrycollectionfromwkb",
          "geometryconstraints", "geometryfromtext", "geometryfromwkb", "geometryn", "geometrypointencode",
          "geometrytype", "geomfromewkb", "geomfromewkt", "geomfromexifgpsblob", "geomfromfgf", "geomfromgeojson",
          "geomfromgml", "geomfromgpb", "geomfromkml", "geomfromtext", "geomfromtwkb", "geomfromwkb",
          "geos_getcriticalpointfrommsg", "geos_getlastauxerrormsg", "geos_getlasterrormsg", "geos_getlastwarningmsg",
          "geos_version", "getcuttermessage", "getdecimalprecision", "getfontfamily", "getgpkgamphibiousmode",
          "getgpkgmode", "getmimetype", "getspatialindexextent", "glength", "glob", "gpkg_isassignable",
          "gpkggetimagetype", "gpkggetnormalrow", "gpkggetnormalzoom", "gpkgmakepoint", "gpkgmakepointm",
          "gpkgmakepointz", "gpkgmakepointzm", "greatcirclelength", "group_concat", "gunion", "hasepsg", "hasfreexl",
          "hasgcp", "hasgeocallbacks", "hasgeopackage", "hasgeos", "hasgeosadvanced", "hasgeosonlyreentrant",
          "hasgeosreentrant", "hasgeostrunk", "hasgroundcontrolpoints", "hasiconv", "hasknn", "haslibxml2",
          "hasmathsql", "hasminzip", "hasproj", "hasproj6", "hasprojgeodesic", "hasrouting", "hasrttopo", "hastopology",
          "hausdorffdistance", "hex", "hexagonalgrid", "highlight", "hstore_get_value", "ifnull", "iif", "instr",
          "interiorringn", "intersection", "intersects", "isclosed", "iscompressedgeometryblob", "isdecimalnumber",
          "isempty", "isexifblob", "isexifgpsblob", "isfontbold", "isfontitalic", "isgeometryblob", "isgifblob",
          "isinteger", "isjp2blob", "isjpegblob", "islowascii", "isnumber", "ispauseenabled", "ispdfblob", "ispngblob",
          "isring", "issimple", "istiffblob", "istinypointblob", "istinypointenabled", "isvalid", "isvaliddetail",
          "isvalidfont", "isvalidgpb", "isvalidpixel", "isvalidrasterpalette", "isvalidrasterstatistics",
          "isvalidrastertile", "isvalidreason", "iswebpblob", "iszipblob", "json", "json_array", "json_array_length",
          "json_extract", "json_group_array", "json_group_object", "json_insert", "json_object", "json_patch",
          "json_quote", "json_remove", "json_replace", "json_set", "json_type", "json_valid", "julianday", "lag",
          "last_insert_rowid", "last_value", "latitudefromdms", "lead", "length", "libxml2_version", "like",
          "likelihood", "likely", "line_interpolate_equidistant_points", "line_interpolate_point", "line_locate_point",
          "line_substring", "linefromtext", "linefromwkb", "linemerge", "linescutatnodes", "linesfromrings",
          "linestringavgsegmentlength", "linestringfromtext", "linestringfromwkb", "linestringmaxsegmentlength",
          "linestringminsegmentlength", "ln", "log", "log10", "log2", "longitudefromdms", "longlattodms", "lower",
          "ltrim", "m", "makearc", "makecircle", "makecircularsector", "makecircularstripe", "makeellipse",
          "makeellipticarc", "makeellipticsector", "makeline", "makepoint", "makepointm", "makepointz", "makepointzm",
          "makepolygon", "makestringlist", "makevalid", "makevaliddiscarded", "match", "matchinfo", "max",
          "maxdistance", "mbrcontains", "mbrdisjoint", "mbrequal", "mbrintersects", "mbrmaxx", "mbrmaxy", "mbrminx",
          "mbrminy", "mbroverlaps", "mbrtouches", "mbrwithin", "md5checksum", "md5totalchecksum", "min",
          "mlinefromtext", "mlinefromwkb", "mod", "mpointfromtext", "mpointfromwkb", "mpolyfromtext", "mpolyfromwkb",
          "multilinestringfromtext", "multilinestringfromwkb", "multipointfromtext", "multipointfromwkb",
          "multipolygonfromtext", "multipolygonfromwkb", "normalizelonlat", "nth_value", "ntile", "nullif",
          "numgeometries", "numinteriorring", "numinteriorrings", "numpoints", "octet_length", "offsetcurve", "offsets",
          "ogr_deflate", "ogr_inflate", "ogr_layer_extent", "ogr_layer_featurecount", "ogr_layer_geometrytype",
          "ogr_layer_srid", "ogr_version", "overlaps", "percent_rank", "perimeter", "pi", "pointfromtext",
          "pointfromwkb", "pointn", "pointonsurface", "polyfromtext", "polyfromwkb", "polygonfromtext",
          "polygonfromwkb", "polygonize", "postgresql_getlasterror", "pow", "power", "printf", "proj4_version",
          "proj_asprojstring", "proj_aswkt", "proj_getdatabasepath", "proj_getlasterrormsg", "proj_version", "project", "ptdistwithin", "quote", "radians", "random", "randomblob", "rank",
          "reflectcoordinates", "reflectcoords", "regexp", "relate", "removeextraspaces", "removepoint",
          "removerepeatedpoints", "replace", "ringscutatnodes", "rotatecoordinates", "rotatecoords", "round",
          "row_number", "rtreecheck", "rtreedepth", "rtreenode", "rtrim", "rttopo_getlasterrormsg",
          "rttopo_getlastwarningmsg", "rttopo_version", "sanitizegeometry", "scalecoordinates", "scalecoords",
          "segmentize", "selfintersections", "sequence_currval", "sequence_lastval", "setendpoint", "setpoint",
          "setsrid", "setstartpoint", "sharedpaths", "shiftcoordinates", "shiftcoords", "shortestline", "sign",
          "simplify", "simplifypreservetopology", "sin", "singlesidedbuffer", "sinh", "snap", "snapandsplit",
          "snaptogrid", "snippet", "soundex", "spatialite_target_cpu", "spatialite_version", "split", "splitleft",
          "splitright", "sqlite_compileoption_get", "sqlite_compileoption_used", "sqlite_source_id", "sqlite_version",
          "sqrt", "squaregrid", "srid", "sridgetaxis_1_name", "sridgetaxis_1_orientation", "sridgetaxis_2_name",
          "sridgetaxis_2_orientation", "sridgetdatum", "sridgetellipsoid", "sridgetprimemeridian", "sridgetprojection",
          "sridgetspheroid", "sridgetunit", "sridhasflippedaxes", "sridisgeographic", "sridisprojected",
          "st_3ddistance", "st_3dlength", "st_3dmaxdistance", "st_addmeasure", "st_addpoint", "st_area", "st_asbinary",
          "st_asencodedpolyline", "st_astext", "st_asx3d", "st_azimuth", "st_bdmpolyfromtext", "st_bdmpolyfromwkb",
          "st_bdpolyfromtext", "st_bdpolyfromwkb", "st_boundary", "st_buffer", "st_buildarea", "st_centroid",
          "st_closestpoint", "st_collect", "st_collectionextract", "st_concavehull", "st_contains", "st_convexhull",
          "st_coveredby", "st_covers", "st_crosses", "st_curvosityindex", "st_cutter", "st_delaunaytriangulation",
          "st_difference", "st_dimension", "st_disjoint", "st_dissolvepoints", "st_dissolvesegments", "st_distance",
          "st_downhillheight", "st_drapeline", "st_drapelineexceptions", "st_endpoint", "st_envelope",
          "st_envelopesintersects", "st_envintersects", "st_equals", "st_expand", "st_exteriorring", "st_forcelhr",
          "st_forcepolygonccw", "st_forcepolygoncw", "st_frechetdistance", "st_generalize", "st_geohash",
          "st_geomcollfromtext", "st_geomcollfromwkb", "st_geometrycollectionfromtext", "st_geometrycollectionfromwkb",
          "st_geometryfromtext", "st_geometryfromwkb", "st_geometryn", "st_geometrytype", "st_geomfromtext",
          "st_geomfromwkb", "st_hausdorffdistance", "st_hexagonalgrid", "st_interiorringn", "st_interpolatepoint",
          "st_intersection", "st_intersects", "st_is3d", "st_isclosed", "st_isempty", "st_ismeasured",
          "st_ispolygonccw", "st_ispolygoncw", "st_isring", "st_issimple", "st_isvalid", "st_isvaliddetail",
          "st_isvalidreason", "st_isvalidtrajectory", "st_length", "st_line_interpolate_equidistant_points",
          "st_line_interpolate_point", "st_line_locate_point", "st_line_substring", "st_linefromencodedpolyline",
          "st_linefromtext", "st_linefromwkb", "st_linemerge", "st_linescutatnodes", "st_linesfromrings",
          "st_linestringavgsegmentlength", "st_linestringfromtext", "st_linestringfromwkb",
          "st_linestringmaxsegmentlength", "st_linestringminsegmentlength", "st_locate_along_measure",
          "st_locate_between_measures", "st_locatealong", "st_locatebetween", "st_m", "st_makepolygon", "st_makevalid",
          "st_makevaliddiscarded", "st_maxdistance", "st_maxm", "st_maxx", "st_maxy", "st_maxz", "st_minm", "st_minx",
          "st_miny", "st_minz", "st_mlinefromtext", "st_mlinefromwkb", "st_mpointfromtext", "st_mpointfromwkb",
          "st_mpolyfromtext", "st_mpolyfromwkb", "st_multi", "st_multilinestringfromtext", "st_multilinestringfromwkb",
          "st_multipointfromtext", "st_multipointfromwkb", "st_multipolygonfromtext", "st_multipolygonfromwkb",
          "st_ndims", "st_node", "st_npoints", "st_nrings", "st_numgeometries", "st_numinteriorring", "st_numpoints",
          "st_offsetcurve", "st_overlaps", "st_perimeter", "st_point", "st_pointfromtext", "st_pointfromwkb",
          "st_pointn", "st_pointonsurface", "st_polyfromtext", "st_polyfromwkb", "st_polygonfromtext",
          "st_polygonfromwkb", "st_polygonize", "st_project", "st_relate", "st_relatematch", "st_removepoint",
          "st_reverse", "st_ringscutatnodes", "st_segmentize", "st_selfintersections", "st_setendpoint", "st_setpoint",
          "st_setstartpoint", "st_sharedpaths", "st_shift_longitude", "st_shortestline", "st_simplify",
          "st_simplifypreservetopology", "st_singlesidedbuffer", "st_snap", "st_snapandsplit", "st_snaptogrid",
          "st_split", "st_splitleft", "st_splitright", "st_squaregrid", "st_srid", "st_startpoint", "st_subdivide",
          "st_symdifference", "st_touches", "st_trajectoryinterpolatepoint", "st_transform", "st_transformxy",
          "st_transformxyz", "st_translate", "st_triangulargrid", "st_unaryunion", "st_union", "st_updownheight",
          "st_uphillheight", "st_voronojdiagram", "st_within", "st_wkbtosql", "st_wkttosql", "st_x", "st_y", "st_z",
          "startpoint", "stddev_pop", "stddev_samp", "strftime", "string_agg", "substr", "substring", "subtype", "sum",
          "swapcoordinates", "swapcoords", "symdifference", "tan", "tanh", "time", "timediff", "tinypointencode",
          "togars", "total", "total_changes", "touches", "transform", "transform3", "transformxy", "transformxyz",
          "triangulargrid", "trim", "trunc", "typeof", "unaryunion", "uncompressgeometry", "unhex", "unicode",
          "unixepoch", "unlikely", "updownheight", "uphillheight", "upper", "var_pop", "var_samp", "voronojdiagram",
          "within", "x", "y", "z", "zeroblob",
  };

  /**
   * The SQL functions that change the database's own tables or the connection's settings
   * and nothing else, which GDAL's drivers, the SpatiaLite provider and the user's edits
   * call in statements of their own: spatial metadata, geometry columns, spatial indexes and
   * their triggers, layer statistics, GeoPackage tables, SpatiaLite's modes and SQLite's own
   * helpers of ALTER TABLE. Not in SQL stored in a database, where only the computing ones run.
   */
  const char *const SQLITE_DATABASE_FUNCTIONS[] =
  {
          "addgeometrycolumn", "addtemporarygeometrycolumn", "bufferoptions_reset", "bufferoptions_setendcapstyle",
          "bufferoptions_setjoinstyle", "bufferoptions_setmitrelimit", "bufferoptions_setquadrantsegments",
          "checkduplicaterows", "checkgeopackagemetadata", "checkshadowedrowid", "checkspatialindex",
          "checkspatialmetadata", "checkwithoutrowid", "clonetable", "countunsafetriggers", "createclonedtable",
          "createmetacatalogtables", "createmissingsystemtables", "createrastercoveragestable", "createspatialindex",
          "createtemporaryspatialindex", "createvectorcoveragestables", "disablegpkgamphibiousmode", "disablegpkgmode",
          "disablespatialindex", "disabletinypoint", "discardgeometrycolumn", "dropgeotable", "droptable",
          "dropvirtualgeometry", "elementarygeometries", "enablegpkgamphibiousmode", "enablegpkgmode",
          "enabletinypoint", "gdal_getbandcount", "gdal_getmimetype", "gdal_hascolortable", "getlayerextent",
          "gpkgaddgeometrycolumn", "gpkgaddgeometrytriggers", "gpkgaddspatialindex", "gpkgaddtiletriggers",
          "gpkgcreatebasetables", "gpkgcreatetilestable", "gpkgcreatetileszoomlevel", "gpkginsertepsgsrid",
          "hasspatialindex", "importfromepsg", "initadvancedmetadata", "initspatialmetadata", "initspatialmetadatafull",
          "insertepsgsrid", "invalidatelayerstatistics", "ogr_gpkg_fillarrowarray_internal",
          "ogr_gpkg_geometrytypeaggregate_internal", "postgresql_resetlasterror", "postgresql_setlasterror",
          "rebuildgeometrytriggers", "recovergeometrycolumn", "recoverspatialindex", "registervirtualgeometry",
          "removeduplicaterows", "renamecolumn", "renametable", "rtreealign", "sequence_nextval", "sequence_setval",
          "setdecimalprecision", "sqlite_drop_column", "sqlite_rename_column", "sqlite_rename_quotefix",
          "sqlite_rename_table", "sqlite_rename_test", "sridfromauthcrs", "temporaryrtreealign",
          "updatelayerstatistics", "updatemetacatalogstatistics", "upgradegeometrytriggers",
  };

  /**
   * The functions SpatiaLite's own triggers call to keep a spatial index (an R*Tree of the
   * same database) as the table changes: a trigger may call them besides the computing ones.
   */
  const char *const SQLITE_INDEX_FUNCTIONS[] = { "rtreealign" };

  /**
   * The forms (numbers of arguments) that run of the computing functions whose other forms
   * hand PROJ a text of the statement, a CRS definition or a pipeline that may name files for
   * PROJ to read by itself: SpatiaLite's transformations between SRIDs (and an area of
   * interest), never ST_Transform( geom, srid, area, 'proj string' [, 'proj string'] ). The
   * other forms SpatiaLite registers are replaced on each connection, before its statements
   * run, by a function that refuses to run (SpatiaLite registers them anew whenever it sets
   * the connection up; the replacement learns of that as SQLite drops it).
   */
  struct SqliteFunctionForms
  {
    const char *name;
    std::initializer_list<int> arguments;
  };
  const SqliteFunctionForms SQLITE_FUNCTION_FORMS[] =
  {
    { "st_transform", { 2, 3 } },
    { "transform", { 2, 3 } },
  };

  //! Whether \a name (any case) is a function only some forms of which run (SQLITE_FUNCTION_FORMS).
  bool hasSqliteFunctionForms( const char *name )
  {
    return name && std::any_of( std::begin( SQLITE_FUNCTION_FORMS ), std::end( SQLITE_FUNCTION_FORMS ),
                                [name]( const SqliteFunctionForms & forms ) { return qstricmp( forms.name, name ) == 0; } );
  }

  //! The kinds of virtual table any database may use, as their libraries name them.
  const char *const SQLITE_MODULES[] =
  {
    "rtree", "rtree_i32",                                           // SQLite's R*Tree: GeoPackage and SpatiaLite indexes
    "VirtualSpatialIndex", "VirtualElementary", "VirtualKNN",       // SpatiaLite's index, parts and neighbours of its own tables
    "json_each", "json_tree",                                       // table functions over a JSON value
  };

  //! What GDAL's SQL dialect adds in the database it runs a statement in: its tables are layers GDAL opened.
  const char *const SQLITE_DIALECT_MODULES[] = { "VirtualOGR", "VirtualOGRSpatialIndex" };

  //! Where GDAL's SQL dialect keeps its databases.
  const char SQLITE_DIALECT_DATABASES[] = "/vsimem/ogr2sqlite/";

  //! The name of the function whose user data is the guard of a connection (dropped with the connection).
  const char SQLITE_GUARD_MARKER[] = "skerry_sqlite_guard_state";

  /**
   * A list of names sorted as SQLite matches function names (ASCII letters in any case), so
   * that the authorizer looks a name up as a statement is prepared without copying it.
   */
  class SqliteNameList
  {
    public:
      template <size_t N>
      explicit SqliteNameList( const char *const ( &names )[N] )
        : mNames( std::begin( names ), std::end( names ) )
      {
        std::sort( mNames.begin(), mNames.end(), precedes );
      }

      //! Whether \a name (any case) is in the list.
      bool contains( const char *name ) const
      {
        return name && std::binary_search( mNames.begin(), mNames.end(), name, precedes );
      }

    private:
      static bool precedes( const char *a, const char *b ) { return qstricmp( a, b ) < 0; }

      std::vector<const char *> mNames;
  };

  const SqliteNameList &sqliteComputingFunctions()
  {
    // kept to the end of the process: connections close after static objects go
    static const SqliteNameList *sList = new SqliteNameList( SQLITE_COMPUTING_FUNCTIONS );
    return *sList;
  }

  const SqliteNameList &sqliteDatabaseFunctions()
  {
    static const SqliteNameList *sList = new SqliteNameList( SQLITE_DATABASE_FUNCTIONS );
    return *sList;
  }

  const SqliteNameList &sqliteIndexFunctions()
  {
    static const SqliteNameList *sList = new SqliteNameList( SQLITE_INDEX_FUNCTIONS );
    return *sList;
  }

  template <size_t N>
  bool isSqliteListed( const char *const ( &names )[N], const QByteArray &name )
  {
    for ( const char *listedName : names )
    {
      if ( name == listedName )
        return true;
    }
    return false;
  }

  // --- what the libraries register --------------------------------------------------------

  //! Whether the connection being opened on this thread is the one that finds out what the libraries register.
  thread_local bool tSqliteLearning = false;

  struct SqliteKnown
  {
    //! The kinds of virtual table SQLite, SpatiaLite and GDAL register that are not listed: each is replaced by the refusing one.
    std::vector<QByteArray> refusedModules;
    //! SQLite's pragma tables, which it registers as they are named.
    std::vector<QByteArray> pragmaModules;
    //! The databases of the libraries' own data (PROJ's), canonical.
    QStringList libraryDatabases;
    //! The forms (name and number of arguments) of functions SpatiaLite registers that are taken off each connection (SQLITE_FUNCTION_FORMS).
    std::vector<std::pair<QByteArray, int>> droppedForms;
  };

  void collectSqliteColumn( sqlite3 *db, const char *sql, const std::function<void( const QByteArray & )> &take )
  {
    sqlite3_stmt *stmt = nullptr;
    if ( sqlite3_prepare_v2( db, sql, -1, &stmt, nullptr ) == SQLITE_OK )
    {
      while ( sqlite3_step( stmt ) == SQLITE_ROW )
        take( QByteArray( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ) ) );
    }
    sqlite3_finalize( stmt );
  }

  SqliteKnown learnSqliteRegistrations()
  {
    SqliteKnown sqliteKnown;
    // a connection of its own, with what SpatiaLite and GDAL (when its SQLite driver has
    // opened a database already) put on every connection
    tSqliteLearning = true;
    sqlite3 *db = nullptr;
    if ( sqlite3_open_v2( ":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr ) == SQLITE_OK )
    {
      void *cache = spatialite_alloc_connection();
      spatialite_init_ex( db, cache, 0 );
      collectSqliteColumn( db, "SELECT name FROM pragma_module_list", [&sqliteKnown]( const QByteArray & name )
      {
        if ( !name.startsWith( "pragma_" ) && !isSqliteListed( SQLITE_MODULES, name ) && !isSqliteListed( SQLITE_DIALECT_MODULES, name ) )
          sqliteKnown.refusedModules.push_back( name );
      } );
      collectSqliteColumn( db, "SELECT name FROM pragma_pragma_list", [&sqliteKnown]( const QByteArray & name )
      {
        sqliteKnown.pragmaModules.push_back( "pragma_" + name );
      } );
      collectSqliteColumn( db, "SELECT DISTINCT name || ' ' || narg FROM pragma_function_list", [&sqliteKnown]( const QByteArray & form )
      {
        const QByteArray name = form.left( form.indexOf( ' ' ) );
        const int arguments = form.mid( form.indexOf( ' ' ) + 1 ).toInt();
        for ( const SqliteFunctionForms &forms : SQLITE_FUNCTION_FORMS )
        {
          if ( qstricmp( forms.name, name.constData() ) == 0
               && std::find( forms.arguments.begin(), forms.arguments.end(), arguments ) == forms.arguments.end() )
            sqliteKnown.droppedForms.emplace_back( name, arguments );
        }
      } );
      sqlite3_close( db );
      spatialite_cleanup_ex( cache );
    }
    else
    {
      sqlite3_close( db );
    }
    tSqliteLearning = false;
    // GDAL's SQL dialect registers this one in the databases it makes, and on others when asked to
    for ( const char *name : SQLITE_DIALECT_MODULES )
    {
      if ( std::find( sqliteKnown.refusedModules.begin(), sqliteKnown.refusedModules.end(), QByteArray( name ) ) == sqliteKnown.refusedModules.end() )
        sqliteKnown.refusedModules.push_back( name );
    }

    const QString projDb = QString::fromUtf8( proj_context_get_database_path( nullptr ) );
    const QString canonical = projDb.isEmpty() ? QString() : QFileInfo( projDb ).canonicalFilePath();
    if ( !canonical.isEmpty() )
      sqliteKnown.libraryDatabases << canonical;
    return sqliteKnown;
  }

  const SqliteKnown &sqliteKnown()
  {
    // kept to the end of the process: connections close after static objects go
    static const SqliteKnown *sKnown = new SqliteKnown( learnSqliteRegistrations() );
    return *sKnown;
  }

  // --- refusals ----------------------------------------------------------------------------

  struct SqliteThreadRefusals
  {
    //! What was refused, and the table, view or function it names.
    QList<QPair<QString, QString>> list;
    int captures = 0;
  };

  thread_local SqliteThreadRefusals tSqliteRefusals;

  //! The most refusals kept on a thread while they are captured.
  const int MAX_SQLITE_REFUSALS = 64;

  //! Notes that \a refusal was made of \a object (a table, view or function).
  void noteSqliteRefusal( const QString &object, const QString &refusal )
  {
    if ( tSqliteRefusals.captures > 0 && tSqliteRefusals.list.size() < MAX_SQLITE_REFUSALS )
      tSqliteRefusals.list << qMakePair( object, refusal );
    // and the reasons of a data source that does not open
    SkrSourceAccess::noteRefusal( refusal );
  }

  // --- the guard of one connection --------------------------------------------------------

  struct SqliteGuardState
  {
    sqlite3 *db = nullptr;
    //! GDAL's SQL dialect's own database.
    bool dialect = false;
    //! Open ReadOnlyScopes.
    int readOnly = 0;
    //! Whether the tables of the database were looked at as it opened; why not when they were not.
    bool schemaRead = false;
    QString schemaError;
    //! The tables whose stored SQL calls a function that does not only compute, by name in small letters: the message.
    QHash<QString, QString> refusedTables;
    //! The triggers of the database, by name in small letters.
    QSet<QString> triggers;
    //! The kinds of virtual table replaced by the refusing one.
    std::vector<const char *> refuse;
    //! The kinds of virtual table that stay, the refused ones among them (sqlite3_drop_modules() takes such a list).
    std::vector<const char *> keep;
    //! Which of the forms of functions that do not run (SqliteKnown::droppedForms) the refusing function stands in for now.
    std::vector<char> formsRefused;
    //! How many of them.
    size_t formsRefusedCount = 0;
  };

  struct SqliteGuardRegistry
  {
    QMutex mutex;
    QHash<sqlite3 *, SqliteGuardState *> states;
  };

  SqliteGuardRegistry &sqliteGuardRegistry()
  {
    // kept to the end of the process: connections close (and drop their guard) after static objects go
    static SqliteGuardRegistry *sRegistry = new SqliteGuardRegistry;
    return *sRegistry;
  }

  SqliteGuardState *sqliteGuardStateOf( sqlite3 *db )
  {
    QMutexLocker locker( &sqliteGuardRegistry().mutex );
    return sqliteGuardRegistry().states.value( db, nullptr );
  }

  void dropSqliteGuardState( void *data )
  {
    SqliteGuardState *state = static_cast<SqliteGuardState *>( data );
    {
      QMutexLocker locker( &sqliteGuardRegistry().mutex );
      if ( sqliteGuardRegistry().states.value( state->db ) == state )
        sqliteGuardRegistry().states.remove( state->db );
    }
    delete state;
  }

  void sqliteGuardMarker( sqlite3_context *context, int, sqlite3_value ** )
  {
    sqlite3_result_null( context );
  }

  // The kind of virtual table put in place of every kind that may not be used: it refuses to
  // make or connect a table, naming it.
  //! Why the virtual table \a table of the kind \a module is not read.
  QString refusedSqliteTableMessage( const QString &table, const QString &module )
  {
    return sqliteGuardTr( "The virtual table %1 is of the kind %2, which may read more than the database holds "
                          "(files of its own, the process): it is not read. The kinds read are %3." )
           .arg( table, module, SkrSqliteGuard::modules().join( QLatin1String( ", " ) ) );
  }

  int refuseSqliteTable( sqlite3 *, void *, int argc, const char *const *argv, sqlite3_vtab **, char **error )
  {
    const QString module = argc > 0 && argv[0] ? QString::fromUtf8( argv[0] ) : QString();
    const QString table = argc > 2 && argv[2] ? QString::fromUtf8( argv[2] ) : QString();
    const QString message = refusedSqliteTableMessage( table, module );
    noteSqliteRefusal( table, message );
    *error = sqlite3_mprintf( "%s", message.toUtf8().constData() );
    return SQLITE_ERROR;
  }

  int refusedBestIndex( sqlite3_vtab *, sqlite3_index_info * ) { return SQLITE_ERROR; }
  int refusedDisconnect( sqlite3_vtab * ) { return SQLITE_OK; }
  int refusedOpen( sqlite3_vtab *, sqlite3_vtab_cursor ** ) { return SQLITE_ERROR; }
  int refusedClose( sqlite3_vtab_cursor * ) { return SQLITE_OK; }
  int refusedFilter( sqlite3_vtab_cursor *, int, const char *, int, sqlite3_value ** ) { return SQLITE_ERROR; }
  int refusedNext( sqlite3_vtab_cursor * ) { return SQLITE_ERROR; }
  int refusedEof( sqlite3_vtab_cursor * ) { return 1; }
  int refusedColumn( sqlite3_vtab_cursor *, sqlite3_context *, int ) { return SQLITE_ERROR; }
  int refusedRowid( sqlite3_vtab_cursor *, sqlite3_int64 * ) { return SQLITE_ERROR; }

  const sqlite3_module SQLITE_REFUSING_MODULE =
  {
    0,                 // iVersion
    refuseSqliteTable,       // xCreate
    refuseSqliteTable,       // xConnect
    refusedBestIndex,
    refusedDisconnect, // xDisconnect
    refusedDisconnect, // xDestroy
    refusedOpen,
    refusedClose,
    refusedFilter,
    refusedNext,
    refusedEof,
    refusedColumn,
    refusedRowid,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
  };

  /**
   * Puts the refusing kind of virtual table in place of every kind \a state's connection
   * may not use, and drops the kinds the program does not know. Libraries register theirs
   * after the connection opened (SpatiaLite and GDAL as they set it up): this runs as each
   * statement is prepared, before it names a table.
   */
  void keepSqliteModules( SqliteGuardState *state )
  {
    for ( const char *name : state->refuse )
      sqlite3_create_module_v2( state->db, name, &SQLITE_REFUSING_MODULE, nullptr, nullptr );
    sqlite3_drop_modules( state->db, state->keep.data() );
  }

  // --- the SQL a database stores ----------------------------------------------------------

  struct SqlToken
  {
    enum Kind { Word, Quoted, Number, Literal, Symbol } kind;
    QByteArray text; //!< a name unquoted, in small letters; a symbol's character
  };

  //! The tokens of \a sql as SQLite's tokenizer sees them (comments and blanks left out).
  QVector<SqlToken> sqlTokens( const QByteArray &sql )
  {
    QVector<SqlToken> result;
    const int n = sql.size();
    int i = 0;
    const auto isWordStart = []( char c ) { return ( c >= 'a' && c <= 'z' ) || ( c >= 'A' && c <= 'Z' ) || c == '_' || static_cast<unsigned char>( c ) >= 0x80; };
    const auto isWordChar = [&isWordStart]( char c ) { return isWordStart( c ) || ( c >= '0' && c <= '9' ) || c == '$'; };
    while ( i < n )
    {
      const char c = sql.at( i );
      if ( c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' )
      {
        ++i;
      }
      else if ( c == '-' && i + 1 < n && sql.at( i + 1 ) == '-' )
      {
        while ( i < n && sql.at( i ) != '\n' )
          ++i;
      }
      else if ( c == '/' && i + 1 < n && sql.at( i + 1 ) == '*' )
      {
        const int end = sql.indexOf( "*/", i + 2 );
        i = end < 0 ? n : end + 2;
      }
      else if ( c == '\'' || c == '"' || c == '`' || c == '[' )
      {
        const char close = c == '[' ? ']' : c;
        QByteArray text;
        ++i;
        while ( i < n )
        {
          if ( sql.at( i ) == close )
          {
            if ( close != ']' && i + 1 < n && sql.at( i + 1 ) == close )
            {
              text += close;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          text += sql.at( i++ );
        }
        result << SqlToken { c == '\'' ? SqlToken::Literal : SqlToken::Quoted, text.toLower() };
      }
      else if ( isWordStart( c ) )
      {
        const int start = i;
        while ( i < n && isWordChar( sql.at( i ) ) )
          ++i;
        result << SqlToken { SqlToken::Word, sql.mid( start, i - start ).toLower() };
      }
      else if ( ( c >= '0' && c <= '9' ) || ( c == '.' && i + 1 < n && sql.at( i + 1 ) >= '0' && sql.at( i + 1 ) <= '9' ) )
      {
        const int start = i;
        while ( i < n && ( isWordChar( sql.at( i ) ) || sql.at( i ) == '.'
                           || ( ( sql.at( i ) == '+' || sql.at( i ) == '-' ) && ( sql.at( i - 1 ) == 'e' || sql.at( i - 1 ) == 'E' ) ) ) )
          ++i;
        result << SqlToken { SqlToken::Number, sql.mid( start, i - start ) };
      }
      else
      {
        result << SqlToken { SqlToken::Symbol, QByteArray( 1, c ) };
        ++i;
      }
    }
    return result;
  }

  /**
   * The first function the table or index declared by \a sql (a CREATE TABLE or CREATE INDEX
   * statement) calls that is not known to only compute: in a generated column, a default, a
   * check or an indexed expression. Empty when there is none.
   *
   * A name before "(" is a function's unless it is a keyword there (CHECK, KEY, AS, IN...),
   * the name of a table (after TABLE, INDEX, ON, REFERENCES, a schema's "."), or a type
   * with its size ("VARCHAR(10)"), which stands only right inside a table's list of columns:
   * deeper (a check, a default, a computed column) or in an index, a name before numbers is
   * a function's all the same. What this takes for a function and is not one refuses the
   * table: the check errs on the side of reading less.
   */
  QString uncomputingSqlCall( const QVector<SqlToken> &t )
  {
    static const QSet<QByteArray> sNotFunctions =
    {
      "table", "index", "key", "check", "unique", "in", "as", "default", "cast", "not", "and", "or", "exists", "values",
      "on", "using", "references", "collate", "when", "then", "else", "case", "is", "between", "where", "over", "filter",
      "primary", "foreign", "constraint", "generated", "always", "stored", "virtual", "select", "from", "escape",
      "distinct", "all", "null", "conflict", "without", "strict", "asc", "desc", "autoincrement", "deferrable", "initially",
      "immediate", "deferred", "set", "delete", "update", "restrict", "cascade", "action", "no"
    };
    static const QSet<QByteArray> sNameBefore = { "table", "index", "on", "references", "exists" };

    const auto isWord = [&t]( int i, const char *word ) { return i < t.size() && t[i].kind == SqlToken::Word && t[i].text == word; };
    // CREATE [TEMP|TEMPORARY] TABLE
    const bool table = isWord( 0, "create" ) && ( isWord( 1, "table" ) || isWord( 2, "table" ) );
    // how many parentheses are open before the name looked at
    int depth = 0;
    for ( int i = 0; i + 1 < t.size(); ++i )
    {
      if ( t[i].kind == SqlToken::Symbol )
      {
        if ( t[i].text == "(" )
          ++depth;
        else if ( t[i].text == ")" )
          --depth;
        continue;
      }
      if ( ( t[i].kind != SqlToken::Word && t[i].kind != SqlToken::Quoted ) || t[i + 1].kind != SqlToken::Symbol || t[i + 1].text != "(" )
        continue;
      if ( t[i].kind == SqlToken::Word && sNotFunctions.contains( t[i].text ) )
        continue;
      if ( i > 0 )
      {
        const SqlToken &before = t[i - 1];
        if ( before.kind == SqlToken::Symbol && before.text == "." )
          continue;
        if ( before.kind == SqlToken::Word && sNameBefore.contains( before.text ) )
          continue;
      }
      // a type with its size: numbers alone between the parentheses, in the list of columns
      bool size = table && depth == 1;
      int j = i + 2;
      for ( ; j < t.size() && !( t[j].kind == SqlToken::Symbol && t[j].text == ")" ); ++j )
      {
        if ( !( t[j].kind == SqlToken::Number || ( t[j].kind == SqlToken::Symbol && ( t[j].text == "," || t[j].text == "+" || t[j].text == "-" ) ) ) )
        {
          size = false;
          break;
        }
      }
      if ( size && j < t.size() && j > i + 2 )
        continue;
      if ( !sqliteComputingFunctions().contains( t[i].text.constData() ) )
        return QString::fromUtf8( t[i].text );
    }
    return QString();
  }

  //! Whether a virtual table of the kind \a module (any case) is read on \a state's connection.
  bool sqliteModuleRead( const SqliteGuardState *state, const QByteArray &module )
  {
    const auto listed = [&module]( const char *name ) { return qstricmp( module.constData(), name ) == 0; };
    return std::any_of( std::begin( SQLITE_MODULES ), std::end( SQLITE_MODULES ), listed )
           || ( state->dialect && std::any_of( std::begin( SQLITE_DIALECT_MODULES ), std::end( SQLITE_DIALECT_MODULES ), listed ) );
  }

  //! Looks at the tables of \a state's database: those whose stored SQL calls more than computing functions are not read.
  void readSqliteSchema( SqliteGuardState *state, bool opening )
  {
    // another program writing the file as it opens holds its tables for a while
    if ( opening )
      sqlite3_busy_timeout( state->db, 5000 );
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT type, name, tbl_name, sql FROM main.sqlite_master WHERE type IN ('table', 'index', 'trigger') AND sql IS NOT NULL";
    int rc = sqlite3_prepare_v2( state->db, sql, -1, &stmt, nullptr );
    const bool prepared = rc == SQLITE_OK;
    while ( prepared && ( rc = sqlite3_step( stmt ) ) == SQLITE_ROW )
    {
      if ( qstrcmp( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ), "trigger" ) == 0 )
      {
        // judged by the functions SQLite resolves in it as a change runs it
        state->triggers.insert( QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) ).toLower() );
        continue;
      }
      const QByteArray text( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 3 ) ) );
      const QVector<SqlToken> tokens = sqlTokens( text );
      const QString table = QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 2 ) ) );
      if ( tokens.size() > 1 && tokens[1].text == "virtual" )
      {
        // A virtual table's arguments are its kind's to judge. One of a kind not read is
        // refused by name too: a DELETE or an UPDATE connects the table it names before
        // anything of it is judged, with the kinds a library registered since the last
        // statement still in place, and the table stays connected.
        const auto kind = std::find_if( tokens.cbegin(), tokens.cend(), []( const SqlToken & token ) { return token.kind == SqlToken::Word && token.text == "using"; } );
        const QByteArray module = kind != tokens.cend() && kind + 1 != tokens.cend() ? ( kind + 1 )->text : QByteArray();
        if ( !sqliteModuleRead( state, module ) )
          state->refusedTables.insert( table.toLower(), refusedSqliteTableMessage( table, QString::fromUtf8( module ) ) );
        continue;
      }
      const QString function = uncomputingSqlCall( tokens );
      if ( function.isEmpty() )
        continue;
      const bool index = qstrcmp( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 0 ) ), "index" ) == 0;
      const QString message = index
                              ? sqliteGuardTr( "The table %1 has an index (%2) that calls the function %3(), which is not known to only compute a value: "
                                         "the table is not read." ).arg( table, QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( stmt, 1 ) ) ), function )
                              : sqliteGuardTr( "The table %1 computes a column, a default or a check with the function %2(), which is not known to only "
                                         "compute a value: the table is not read." ).arg( table, function );
      state->refusedTables.insert( table.toLower(), message );
    }
    state->schemaRead = rc == SQLITE_DONE;
    if ( !state->schemaRead )
      state->schemaError = QString::fromUtf8( sqlite3_errmsg( state->db ) );
    sqlite3_finalize( stmt );
    if ( opening )
      sqlite3_busy_timeout( state->db, 0 );
  }

  //! Whether \a table is SQLite's schema table, which is read to look at the database.
  bool isSqliteSchemaTable( const char *table )
  {
    return table && ( qstricmp( table, "sqlite_master" ) == 0 || qstricmp( table, "sqlite_schema" ) == 0
                      || qstricmp( table, "sqlite_temp_master" ) == 0 || qstricmp( table, "sqlite_temp_schema" ) == 0 );
  }

  //! Whether \a table is one an R*Tree keeps its index in (written as the index is connected and changed).
  bool isSqliteIndexOwnTable( const char *table )
  {
    if ( !table )
      return false;
    const QByteArray name( table );
    return name == "sqlite_master" || name.endsWith( "_node" ) || name.endsWith( "_rowid" ) || name.endsWith( "_parent" );
  }

  //! SQLITE_DENY for a table of \a state that is not read (\a database: its schema), with the refusal noted.
  int judgeSqliteTable( SqliteGuardState *state, const char *table, const char *database )
  {
    if ( !table || isSqliteSchemaTable( table ) )
      return SQLITE_OK;
    if ( !state->schemaRead && ( !database || qstrcmp( database, "main" ) == 0 ) )
    {
      noteSqliteRefusal( QString::fromUtf8( table ), sqliteGuardTr( "The tables of the database could not be looked at as it opened (%1): %2 is not read." )
                         .arg( state->schemaError, QString::fromUtf8( table ) ) );
      return SQLITE_DENY;
    }
    if ( state->refusedTables.isEmpty() )
      return SQLITE_OK;
    const auto it = state->refusedTables.constFind( QString::fromUtf8( table ).toLower() );
    if ( it == state->refusedTables.constEnd() )
      return SQLITE_OK;
    noteSqliteRefusal( QString::fromUtf8( table ), it.value() );
    return SQLITE_DENY;
  }

  //! Whether another database may be attached: a memory one always, a file only as the source's confinement allows.
  bool sqliteMayAttach( const char *file, bool readOnly )
  {
    const QString path = file ? QString::fromUtf8( file ) : QString();
    if ( path.isEmpty() || path == QLatin1String( ":memory:" ) || path.startsWith( QLatin1String( "file::memory:" ) ) )
      return true;
    if ( readOnly )
      return false;
    const SkrSourceAccess::Confinement *confinement = SkrSourceAccess::confinement();
    if ( !confinement )
      return true;
    if ( !SkrSourceAccess::writesAllowed() )
      return false;
    const QFileInfo info( path );
    const QString canonical = info.exists() ? info.canonicalFilePath() : QFileInfo( info.absolutePath() ).canonicalFilePath() + QLatin1Char( '/' ) + info.fileName();
    return confinement->inPlace( canonical );
  }

  //! The refusing function of one form of a function that does not run, on one connection.
  struct SqliteRefusedForm
  {
    sqlite3 *db = nullptr;
    size_t form = 0;
    //! Whether it stands on the connection (SQLite drops it when it is replaced or the connection closes).
    bool standing = false;
  };

  void refuseSqliteForm( sqlite3_context *context, int, sqlite3_value ** )
  {
    const SqliteRefusedForm *refused = static_cast<const SqliteRefusedForm *>( sqlite3_user_data( context ) );
    const auto &form = sqliteKnown().droppedForms.at( refused->form );
    const QString message = sqliteGuardTr( "The function %1() with %2 arguments hands PROJ a text of the statement (a CRS definition, which "
                                           "may name files for PROJ to open): it is not run. Its forms that transform between SRIDs are." )
                            .arg( QString::fromUtf8( form.first ) ).arg( form.second );
    noteSqliteRefusal( QString::fromUtf8( form.first ), message );
    sqlite3_result_error( context, message.toUtf8().constData(), -1 );
  }

  //! SQLite drops a refusing function: replaced (SpatiaLite set the connection up again) or the connection closes.
  void dropSqliteRefusedForm( void *data )
  {
    SqliteRefusedForm *refused = static_cast<SqliteRefusedForm *>( data );
    if ( refused->standing )
    {
      QMutexLocker locker( &sqliteGuardRegistry().mutex );
      if ( SqliteGuardState *state = sqliteGuardRegistry().states.value( refused->db, nullptr ) )
      {
        if ( refused->form < state->formsRefused.size() && state->formsRefused[refused->form] )
        {
          state->formsRefused[refused->form] = 0;
          --state->formsRefusedCount;
        }
      }
    }
    delete refused;
  }

  /**
   * Puts the refusing function in place of each form of a function that does not run
   * (SQLITE_FUNCTION_FORMS) on \a state's connection, where it does not stand yet; false
   * when one cannot be put now (a statement of the connection is running). Once in place,
   * this costs a comparison until SpatiaLite registers the forms again.
   */
  bool keepSqliteForms( SqliteGuardState *state )
  {
    const auto &forms = sqliteKnown().droppedForms;
    if ( state->formsRefusedCount == forms.size() )
      return true;
    state->formsRefused.resize( forms.size(), 0 );
    bool kept = true;
    for ( size_t i = 0; i < forms.size(); ++i )
    {
      if ( state->formsRefused[i] )
        continue;
      SqliteRefusedForm *refused = new SqliteRefusedForm;
      refused->db = state->db;
      refused->form = i;
      // (SQLite drops the function data itself when it cannot register it)
      if ( sqlite3_create_function_v2( state->db, forms[i].first.constData(), forms[i].second, SQLITE_UTF8, refused, refuseSqliteForm, nullptr, nullptr,
                                       dropSqliteRefusedForm ) != SQLITE_OK )
      {
        kept = false;
        continue;
      }
      refused->standing = true;
      state->formsRefused[i] = 1;
      ++state->formsRefusedCount;
    }
    return kept;
  }

  int authorizeSqlite( void *data, int action, const char *arg1, const char *arg2, const char *database, const char *source )
  {
    SqliteGuardState *state = static_cast<SqliteGuardState *>( data );
    // a statement of its own (not a view's or trigger's part): the kinds of virtual table it
    // may use, and the forms of functions that run (SpatiaLite registers them again whenever it
    // sets the connection up)
    if ( !source && action != SQLITE_READ && action != SQLITE_FUNCTION && action != SQLITE_UPDATE )
    {
      keepSqliteModules( state );
      keepSqliteForms( state );
    }
    const bool readOnly = state->readOnly > 0;
    switch ( action )
    {
      case SQLITE_FUNCTION:
      {
        // its forms that do not run are replaced before the statement runs (it is prepared
        // anew); while another statement of the connection runs they cannot be, and the
        // function is not run at all
        if ( hasSqliteFunctionForms( arg2 ) && !keepSqliteForms( state ) )
        {
          noteSqliteRefusal( source ? QString::fromUtf8( source ) : QString::fromUtf8( arg2 ),
                             sqliteGuardTr( "The function %1() cannot be kept to its forms that transform between SRIDs while another "
                                            "statement of the database runs (its forms with PROJ strings would run too): it is not run." )
                             .arg( QString::fromUtf8( arg2 ) ) );
          return SQLITE_DENY;
        }
        if ( sqliteComputingFunctions().contains( arg2 ) )
          return SQLITE_OK;
        if ( source && sqliteIndexFunctions().contains( arg2 ) && state->triggers.contains( QString::fromUtf8( source ).toLower() ) )
          return SQLITE_OK;
        if ( !source && !readOnly && sqliteDatabaseFunctions().contains( arg2 ) )
          return SQLITE_OK;
        noteSqliteRefusal( source ? QString::fromUtf8( source ) : QString::fromUtf8( arg2 ), source ? sqliteGuardTr( "The view or trigger %1 stored in the database calls the function %2(), which is not known to only compute a value: it is not run." )
                     .arg( QString::fromUtf8( source ), QString::fromUtf8( arg2 ) )
                     : readOnly ? sqliteGuardTr( "The function %1() does not only compute a value: a filter may not call it." ).arg( QString::fromUtf8( arg2 ) )
                     : sqliteGuardTr( "The function %1() may read or write files, or change more than the database: it is not run." ).arg( QString::fromUtf8( arg2 ) ) );
        return SQLITE_DENY;
      }
      case SQLITE_READ:
        // the pragmas' table functions (pragma_table_info...) are pragmas all the same
        if ( readOnly && arg1 && qstrnicmp( arg1, "pragma_", 7 ) == 0 )
          return SQLITE_DENY;
        return judgeSqliteTable( state, arg1, database );
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
      {
        const int judged = judgeSqliteTable( state, arg1, database );
        if ( judged != SQLITE_OK )
          return judged;
        // A query never writes by itself: these come from the statements a spatial index
        // (an R*Tree virtual table) prepares for its own tables while it is connected,
        // which it runs only when the index is changed, and from the schema's declaration.
        return !readOnly || isSqliteIndexOwnTable( arg1 ) ? SQLITE_OK : SQLITE_DENY;
      }
      case SQLITE_SELECT:
      case SQLITE_RECURSIVE:
        return SQLITE_OK;
      case SQLITE_CREATE_TRIGGER:
      case SQLITE_CREATE_TEMP_TRIGGER:
        if ( readOnly )
          return SQLITE_DENY;
        // a trigger of the connection's own making (SpatiaLite's of a new spatial index)
        if ( arg1 )
          state->triggers.insert( QString::fromUtf8( arg1 ).toLower() );
        return SQLITE_OK;
      case SQLITE_ATTACH:
        if ( sqliteMayAttach( arg1, readOnly ) )
          return SQLITE_OK;
        noteSqliteRefusal( QString::fromUtf8( arg1 ), sqliteGuardTr( "The database %1 is not attached: what a data source reads lies in its own place." ).arg( QString::fromUtf8( arg1 ) ) );
        return SQLITE_DENY;
      default:
        return readOnly ? SQLITE_DENY : SQLITE_OK;
    }
  }

  //! Whether \a path is a database of a library's own data (PROJ's).
  bool isSqliteLibraryDatabase( const QString &path )
  {
    if ( path.isEmpty() || sqliteKnown().libraryDatabases.isEmpty() )
      return false;
    return sqliteKnown().libraryDatabases.contains( QFileInfo( path ).canonicalFilePath() );
  }

  //! Puts the guard on \a db (\a opening: as SQLite opens it); false when it cannot be.
  bool guardSqliteConnection( sqlite3 *db, bool opening )
  {
    const char *file = sqlite3_db_filename( db, "main" );
    const QString path = file ? QString::fromUtf8( file ) : QString();
    SqliteGuardState *state = new SqliteGuardState;
    state->db = db;
    state->dialect = path.startsWith( QLatin1String( SQLITE_DIALECT_DATABASES ) );
    // the state lives as long as the connection: it goes with this function as the connection closes
    if ( sqlite3_create_function_v2( db, SQLITE_GUARD_MARKER, 0, SQLITE_UTF8, state, sqliteGuardMarker, nullptr, nullptr, dropSqliteGuardState ) != SQLITE_OK )
      return false;
    {
      QMutexLocker locker( &sqliteGuardRegistry().mutex );
      sqliteGuardRegistry().states.insert( db, state );
    }
    // no value a statement makes or reads is longer than this: a view computing a text of
    // a gigabyte for every row took the memory of the machine
    sqlite3_limit( db, SQLITE_LIMIT_LENGTH, SkrSqliteGuard::maxValueLength() );
    if ( isSqliteLibraryDatabase( path ) )
      return true;

    for ( const char *name : SQLITE_MODULES )
      state->keep.push_back( name );
    if ( state->dialect )
    {
      for ( const char *name : SQLITE_DIALECT_MODULES )
        state->keep.push_back( name );
    }
    for ( const QByteArray &name : sqliteKnown().pragmaModules )
      state->keep.push_back( name.constData() );
    for ( const QByteArray &name : sqliteKnown().refusedModules )
    {
      if ( !state->dialect || !isSqliteListed( SQLITE_DIALECT_MODULES, name ) )
        state->refuse.push_back( name.constData() );
    }
    state->keep.insert( state->keep.end(), state->refuse.begin(), state->refuse.end() );
    state->keep.push_back( nullptr );

    readSqliteSchema( state, opening );
    keepSqliteForms( state );
    sqlite3_set_authorizer( db, authorizeSqlite, state );
    return true;
  }

  int guardOpenedSqlite( sqlite3 *db, char **error, const sqlite3_api_routines * )
  {
    if ( tSqliteLearning )
      return SQLITE_OK;
    if ( guardSqliteConnection( db, true ) )
      return SQLITE_OK;
    if ( error )
      *error = sqlite3_mprintf( "%s", sqliteGuardTr( "The database cannot be guarded against what it may make the program run." ).toUtf8().constData() );
    return SQLITE_ERROR;
  }
}

void SkrSqliteGuard::install()
{
  // GDAL gives every SQLite connection of the process its kind of virtual table over OGR
  // layers, and functions over those tables, all holding one object that the kind owns.
  // Refusing the kind destroys that object under the functions (which a view could still
  // call) and, while GDAL still sets the connection up after the guard, under GDAL itself.
  // GDAL is told to add them only to the databases of its SQL dialect, where they are read.
  static std::once_flag sDialectOnly;
  std::call_once( sDialectOnly, [] { CPLSetConfigOption( "OGR_SQLITE_STATIC_VIRTUAL_OGR", "NO" ); } );
  // what the libraries register is learnt first, on a connection the guard leaves alone
  ( void ) sqliteKnown();
  // a second registration changes nothing; SpatiaLite empties the list as it closes a connection
  sqlite3_auto_extension( reinterpret_cast<void ( * )()>( &guardOpenedSqlite ) );
}

bool SkrSqliteGuard::guards( sqlite3 *db )
{
  return db && sqliteGuardStateOf( db );
}

bool SkrSqliteGuard::guard( sqlite3 *db )
{
  if ( !db )
    return false;
  ( void ) sqliteKnown();
  return sqliteGuardStateOf( db ) || guardSqliteConnection( db, false );
}

QStringList SkrSqliteGuard::modules()
{
  QStringList names;
  for ( const char *name : SQLITE_MODULES )
    names << QString::fromLatin1( name );
  return names;
}

bool SkrSqliteGuard::isComputingFunction( const QString &name )
{
  return sqliteComputingFunctions().contains( name.toUtf8().constData() );
}

bool SkrSqliteGuard::isDatabaseFunction( const QString &name )
{
  return sqliteDatabaseFunctions().contains( name.toUtf8().constData() );
}

bool SkrSqliteGuard::opensImmutable( const QString &path, QString *note )
{
  // (the file a source names: never a pipe or a device)
  QByteArray header;
  if ( !SkrLocalFile::readHead( path, 20, header ) )
    return false;
  // SQLite's header; both format versions are 2 in write-ahead mode
  if ( header.size() < 20 || !header.startsWith( QByteArray( "SQLite format 3\0", 16 ) ) || header.at( 18 ) != 2 || header.at( 19 ) != 2 )
    return false;
  const QString wal = path + QStringLiteral( "-wal" );
  const QString shm = path + QStringLiteral( "-shm" );
  if ( !QFileInfo::exists( wal ) && !QFileInfo::exists( shm ) )
    return true;
  if ( note )
    *note = sqliteGuardTr( "%1 is open in another program, which writes it ahead into %2: it is read with what that program wrote, "
                     "and SQLite keeps its index of that in %3 while it is read." )
            .arg( QDir::toNativeSeparators( path ), QDir::toNativeSeparators( wal ), QDir::toNativeSeparators( shm ) );
  return false;
}

SkrSqliteGuard::ReadOnlyScope::ReadOnlyScope( sqlite3 *db )
{
  // a connection whose opening missed the guard gets it now: its statements are judged all the same
  if ( SqliteGuardState *state = db && guard( db ) ? sqliteGuardStateOf( db ) : nullptr )
  {
    mDb = db;
    ++state->readOnly;
  }
}

SkrSqliteGuard::ReadOnlyScope::~ReadOnlyScope()
{
  if ( SqliteGuardState *state = mDb ? sqliteGuardStateOf( mDb ) : nullptr )
    --state->readOnly;
}

SkrSqliteGuard::Refusals::Refusals()
  : mStart( tSqliteRefusals.list.size() )
{
  ++tSqliteRefusals.captures;
}

SkrSqliteGuard::Refusals::~Refusals()
{
  if ( --tSqliteRefusals.captures == 0 )
    tSqliteRefusals.list.clear();
}

QStringList SkrSqliteGuard::Refusals::list() const
{
  QStringList refusals;
  for ( int i = mStart; i < tSqliteRefusals.list.size(); ++i )
    refusals << tSqliteRefusals.list.at( i ).second;
  refusals.removeDuplicates();
  return refusals;
}

QStringList SkrSqliteGuard::Refusals::about( const QString &object ) const
{
  QStringList refusals;
  for ( int i = mStart; i < tSqliteRefusals.list.size(); ++i )
  {
    if ( tSqliteRefusals.list.at( i ).first.compare( object, Qt::CaseInsensitive ) == 0 )
      refusals << tSqliteRefusals.list.at( i ).second;
  }
  refusals.removeDuplicates();
  return refusals;
}
