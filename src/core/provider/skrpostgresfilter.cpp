#include "skrpostgresfilter.h"

#include "skrogrconnectionstring.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QVector>

#include <cerrno>
#include <sys/stat.h>

// file-local names in a namespace of their own: the library compiles its sources in batches
namespace skrpgfilter
{
namespace
{
  QString filterTr( const char *text )
  {
    return QCoreApplication::translate( "SkrPostgresFilter", text );
  }

  QSet<QString> wordSet( std::initializer_list<const char *> words )
  {
    QSet<QString> set;
    for ( const char *w : words )
      set.insert( QString::fromLatin1( w ) );
    return set;
  }

  /**
   * The functions of the server a filter may call: those that only compute a value from
   * their arguments (and the clock), in the transaction the filter runs in, and reach
   * nothing else: no other table or connection, no file, no setting, no process of the
   * server, no query given as text, no sequence, lock or large object. Set-returning
   * functions and aggregates have no place in a condition and are not listed either.
   *
   * What belongs here: comparison and conditional functions, text, numbers, dates and
   * times, the built-in types called as functions (casts, see the types below). Not here:
   * every function of an extension (dblink, adminpack, large objects...); those of PostGIS
   * come from what the server's PostGIS declares (postgisFunctions()).
   *
   * pg_sleep() only waits, which the read's time limit bounds like any other computation.
   */
  const QSet<QString> &allowedFunctions()
  {
    static const QSet<QString> sFunctions = wordSet(
    {
      // comparison and conditions
      "coalesce", "nullif", "greatest", "least", "num_nulls", "num_nonnulls",
      // numbers
      "abs", "cbrt", "ceil", "ceiling", "degrees", "div", "exp", "floor", "gcd", "lcm", "ln", "log", "log10", "mod", "pi",
      "power", "radians", "round", "scale", "sign", "sqrt", "trunc", "width_bucket", "sin", "cos", "tan", "cot", "asin",
      "acos", "atan", "atan2", "sind", "cosd", "tand", "cotd", "asind", "acosd", "atand", "atan2d", "sinh", "cosh", "tanh",
      "isnan",
      // text
      "lower", "upper", "initcap", "length", "char_length", "character_length", "octet_length", "bit_length", "btrim",
      "ltrim", "rtrim", "trim", "substr", "substring", "left", "right", "lpad", "rpad", "replace", "reverse", "repeat",
      "position", "strpos", "split_part", "concat", "concat_ws", "translate", "regexp_replace", "regexp_match",
      "regexp_like", "regexp_count", "regexp_instr", "regexp_substr", "starts_with", "md5", "ascii", "chr", "overlay",
      "to_char", "to_number", "quote_ident", "quote_literal", "quote_nullable", "string_to_array", "array_to_string",
      "array_length", "array_lower", "array_upper", "array_position", "cardinality", "format",
      // text search: documents and queries built from the arguments (never ts_rewrite() or
      // ts_stat(), which run a query given as text)
      "to_tsvector", "to_tsquery", "plainto_tsquery", "phraseto_tsquery", "websearch_to_tsquery", "ts_rank",
      "ts_rank_cd", "numnode", "querytree", "strip", "setweight",
      // dates and times
      "now", "current_date", "current_time", "current_timestamp", "localtime", "localtimestamp", "clock_timestamp",
      "statement_timestamp", "transaction_timestamp", "date_part", "date_trunc", "date_bin", "extract", "age",
      "make_date", "make_time", "make_timestamp", "make_timestamptz", "make_interval", "justify_days", "justify_hours",
      "justify_interval", "isfinite", "to_date", "to_timestamp", "timezone", "pg_sleep",
    } );
    return sFunctions;
  }

  /**
   * The PostGIS functions a filter may call where the server's PostGIS cannot be asked (a
   * raster source's where=, which GDAL puts into its statements before the program has a
   * connection): the geometry functions that compute from their arguments (measures,
   * relations, constructors, accessors, output), and what a raster's metadata says (never
   * its pixels, which may lie in server files).
   */
  const QSet<QString> &unaskedPostgisFunctions()
  {
    static const QSet<QString> sFunctions = wordSet(
    {
      // measures
      "st_area", "st_length", "st_length2d", "st_3dlength", "st_perimeter", "st_perimeter2d", "st_3dperimeter",
      "st_distance", "st_3ddistance", "st_distancesphere", "st_distancespheroid", "st_lengthspheroid",
      "st_maxdistance", "st_hausdorffdistance", "st_frechetdistance", "st_azimuth", "st_angle",
      // relations
      "st_intersects", "st_3dintersects", "st_contains", "st_containsproperly", "st_within", "st_covers", "st_coveredby",
      "st_crosses", "st_disjoint", "st_equals", "st_orderingequals", "st_overlaps", "st_touches", "st_relate",
      "st_relatematch", "st_dwithin", "st_3ddwithin", "st_dfullywithin", "st_3ddfullywithin", "st_pointinsidecircle",
      // constructors
      "st_makeenvelope", "st_makepoint", "st_makepointm", "st_point", "st_pointz", "st_pointm", "st_pointzm",
      "st_makeline", "st_makepolygon", "st_polygon", "st_makebox2d", "st_3dmakebox", "st_collect", "st_tileenvelope",
      "st_geomfromtext", "st_geometryfromtext", "st_geomfromewkt", "st_geogfromtext", "st_geographyfromtext",
      "st_geomfromwkb", "st_geomfromewkb", "st_geogfromwkb", "st_geomfromgeojson", "st_geomfromgeohash",
      "st_pointfromtext", "st_linefromtext", "st_polygonfromtext", "st_mpointfromtext", "st_mlinefromtext",
      "st_mpolyfromtext", "st_geomcollfromtext", "st_wkttosql", "st_wkbtosql",
      // accessors
      "st_srid", "st_geometrytype", "geometrytype", "st_dimension", "st_coorddim", "st_ndims", "st_zmflag", "st_x",
      "st_y", "st_z", "st_m", "st_xmin", "st_xmax", "st_ymin", "st_ymax", "st_zmin", "st_zmax", "st_npoints",
      "st_numpoints", "st_numgeometries", "st_numinteriorrings", "st_numinteriorring", "st_nrings", "st_numpatches",
      "st_isvalid", "st_isvalidreason", "st_isvaliddetail", "st_isempty", "st_isclosed", "st_issimple", "st_isring",
      "st_iscollection", "st_hasarc", "st_startpoint", "st_endpoint", "st_pointn", "st_geometryn", "st_exteriorring",
      "st_interiorringn", "st_memsize", "st_summary", "st_issolid",
      // processing that computes a new geometry
      "st_envelope", "st_boundary", "st_centroid", "st_pointonsurface", "st_buffer", "st_intersection",
      "st_difference", "st_symdifference", "st_union", "st_convexhull", "st_simplify", "st_simplifypreservetopology",
      "st_snaptogrid", "st_segmentize", "st_expand", "st_transform", "st_setsrid", "st_force2d", "st_force3d",
      "st_force3dz", "st_force3dm", "st_force4d", "st_forcecollection", "st_forcerhr", "st_multi", "st_reverse",
      "st_translate", "st_scale", "st_rotate", "st_affine", "st_flipcoordinates", "st_makevalid", "st_closestpoint",
      "st_shortestline", "st_longestline", "st_lineinterpolatepoint", "st_linelocatepoint", "st_linesubstring",
      "st_collectionextract", "st_linemerge", "st_normalize", "st_removerepeatedpoints", "st_project",
      // output
      "st_astext", "st_asewkt", "st_asbinary", "st_asewkb", "st_asgeojson", "st_geohash", "st_aslatlontext",
      "st_askml", "st_asgml", "st_assvg", "st_ashexewkb",
      // what a raster's metadata says
      "st_upperleftx", "st_upperlefty", "st_width", "st_height", "st_scalex", "st_scaley", "st_skewx", "st_skewy",
      "st_numbands", "st_pixelwidth", "st_pixelheight", "st_georeference", "st_metadata",
      // boxes
      "box2d", "box3d", "st_box2dfromgeohash",
    } );
    return sFunctions;
  }

  /**
   * The PostGIS functions the program refuses although PostGIS declares them as only
   * computing: those that hand a text to a parser of XML of its own (whose handling of
   * entities and references is not PostGIS's to promise). The internal and administrative
   * functions ("_...", "postgis_...") are refused by their names' start.
   */
  const QSet<QString> &refusedPostgisFunctions()
  {
    static const QSet<QString> sFunctions = wordSet( { "st_geomfromgml", "st_gmltosql", "st_geomfromkml", "st_geomfrommarc21" } );
    return sFunctions;
  }

  /**
   * The forms of the unasked PostGIS functions that hand PROJ a text (where the server's
   * PostGIS cannot be asked): ST_Transform( geom, to_proj ), ( geom, from_proj, to_proj ) and
   * ( geom, from_proj, to_srid ). ST_Transform( geom, srid ) stays.
   */
  const QHash<QString, QList<SkrPostgresFilter::PostgisFunctions::ProjTextForm> > &unaskedProjTextForms()
  {
    static const QHash<QString, QList<SkrPostgresFilter::PostgisFunctions::ProjTextForm> > sForms = []
    {
      using Form = SkrPostgresFilter::PostgisFunctions::ProjTextForm;
      const auto form = []( int arguments, const QList<int> &texts )
      {
        Form f;
        f.minArguments = arguments;
        f.maxArguments = arguments;
        f.textArguments = texts;
        return f;
      };
      QHash<QString, QList<Form> > forms;
      forms.insert( QStringLiteral( "st_transform" ), { form( 2, { 1 } ), form( 3, { 1, 2 } ), form( 3, { 1 } ) } );
      return forms;
    }();
    return sForms;
  }

  /**
   * The types a filter may cast to (and name before a literal or call as a function): the
   * built-in types of values, whose input and output only compute, and the geometry types
   * of PostGIS. No domain (its checks call functions), no other type (its input function
   * could be anything), no object identifier type (they look up the catalogue).
   */
  const QSet<QString> &allowedTypes()
  {
    static const QSet<QString> sTypes = wordSet(
    {
      "bool", "boolean", "smallint", "int", "integer", "bigint", "int2", "int4", "int8", "real", "float", "float4",
      "float8", "double precision", "numeric", "decimal", "dec", "text", "varchar", "character varying", "char",
      "character", "bpchar", "date", "time", "timetz", "timestamp", "timestamptz", "interval", "uuid", "json",
      "jsonb", "bit", "bit varying", "varbit", "point", "box", "inet", "cidr", "tsvector", "tsquery", "geometry",
      "geography", "box2d", "box3d",
    } );
    return sTypes;
  }

  /**
   * The SQL words of expressions a filter may use. Words that only serve inside the
   * parentheses of a function's own syntax (substring(x FROM 1 FOR 2), CAST(x AS int),
   * extract(year FROM d)) are "inner" words: outside parentheses they could end a condition
   * that a statement takes as it is (FOR UPDATE).
   */
  const QSet<QString> &expressionWords()
  {
    static const QSet<QString> sWords = wordSet(
    {
      "and", "or", "not", "is", "null", "true", "false", "unknown", "in", "between", "symmetric", "asymmetric", "like",
      "ilike", "similar", "to", "escape", "case", "when", "then", "else", "end", "distinct", "from", "any", "some",
      "all", "array", "at", "time", "zone", "isnull", "notnull", "overlaps", "current_date", "current_time",
      "current_timestamp", "localtime", "localtimestamp",
      // the fields of extract() and of intervals
      "century", "day", "decade", "dow", "doy", "epoch", "hour", "isodow", "isoyear", "julian", "microseconds",
      "millennium", "milliseconds", "minute", "month", "quarter", "second", "timezone_hour", "timezone_minute",
      "week", "year",
    } );
    return sWords;
  }

  const QSet<QString> &innerWords()
  {
    static const QSet<QString> sWords = wordSet( { "for", "as", "both", "leading", "trailing", "placing" } );
    return sWords;
  }

  //! Words that may stand right before an opening parenthesis without calling a function.
  const QSet<QString> &wordsBeforeParenthesis()
  {
    static const QSet<QString> sWords = wordSet(
    {
      "and", "or", "not", "in", "between", "symmetric", "asymmetric", "like", "ilike", "similar", "to", "escape",
      "case", "when", "then", "else", "distinct", "from", "any", "some", "all", "overlaps", "for", "placing", "cast",
      "both", "leading", "trailing", "zone", "current_time", "current_timestamp", "localtime", "localtimestamp",
    } );
    return sWords;
  }

  /**
   * The words the server reads as keywords that cannot name a column (its reserved
   * keywords, and those that can be no column name or no function name).
   */
  const QSet<QString> &sqlKeywords()
  {
    static const QSet<QString> sWords = wordSet(
    {
      "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "between",
      "bigint", "binary", "bit", "boolean", "both", "case", "cast", "char", "character", "check", "coalesce",
      "collate", "collation", "column", "concurrently", "constraint", "create", "cross", "current_catalog",
      "current_date", "current_role", "current_schema", "current_time", "current_timestamp", "current_user", "dec",
      "decimal", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "exists", "extract",
      "false", "fetch", "float", "for", "foreign", "freeze", "from", "full", "grant", "greatest", "group", "grouping",
      "having", "ilike", "in", "initially", "inner", "inout", "int", "integer", "intersect", "interval", "into", "is",
      "isnull", "join", "json", "json_array", "json_arrayagg", "json_exists", "json_object", "json_objectagg",
      "json_query", "json_scalar", "json_serialize", "json_table", "json_value", "lateral", "leading", "least", "left",
      "like", "limit", "localtime", "localtimestamp", "merge_action", "national", "natural", "nchar", "none",
      "normalize", "not", "notnull", "null", "nullif", "numeric", "offset", "on", "only", "or", "order", "out",
      "outer", "overlaps", "overlay", "placing", "position", "precision", "primary", "real", "references",
      "returning", "right", "row", "select", "session_user", "setof", "similar", "smallint", "some",
      "substring", "symmetric", "system_user", "table", "tablesample", "then", "time", "timestamp", "to", "trailing",
      "treat", "trim", "true", "union", "unique", "user", "using", "values", "varchar", "variadic", "verbose", "when",
      "where", "window", "with", "xmlattributes", "xmlconcat", "xmlelement", "xmlexists", "xmlforest",
      "xmlnamespaces", "xmlparse", "xmlpi", "xmlroot", "xmlserialize", "xmltable",
    } );
    return sWords;
  }

  // The characters the server's lexer reads into names: ASCII letters, "_" and every
  // character outside ASCII start one; digits and "$" may follow.
  bool startsName( QChar c )
  {
    const ushort u = c.unicode();
    return u >= 0x80 || ( u >= 'a' && u <= 'z' ) || ( u >= 'A' && u <= 'Z' ) || u == '_';
  }

  bool continuesName( QChar c )
  {
    const ushort u = c.unicode();
    return startsName( c ) || ( u >= '0' && u <= '9' ) || u == '$';
  }

  bool isDigit( QChar c )
  {
    return c.unicode() >= '0' && c.unicode() <= '9';
  }

  //! Blanks as the server's lexer knows them (ASCII only: any other character is part of a name).
  bool isBlank( QChar c )
  {
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
  }

  //! \a word with its ASCII letters in lower case: the server folds no other letter of a name.
  QString asciiLower( const QString &word )
  {
    QString result = word;
    for ( QChar &c : result )
    {
      if ( c.unicode() >= 'A' && c.unicode() <= 'Z' )
        c = QChar( c.unicode() + ( 'a' - 'A' ) );
    }
    return result;
  }

  bool isOperatorCharacter( QChar c )
  {
    return QStringLiteral( "+-*/<>=~!@#%^&|`?" ).contains( c );
  }

  enum TokenKind
  {
    Name,
    QuotedName,
    Literal,
    Number,
    Operator,
    Open,       //!< "("
    Close,      //!< ")"
    OpenArray,  //!< "["
    CloseArray, //!< "]"
    Comma,
    Dot,
    Colon,      //!< ":" of an array slice
    Cast,       //!< "::"
  };

  struct Token
  {
    TokenKind kind;
    QString text; //!< a name as written (quoted names without their quotes)
  };

  //! Whether the SQL text at \a i starts a dollar quote; its tag (with both dollars) goes to \a tag.
  bool dollarQuote( const QString &text, int i, QString &tag )
  {
    if ( text.at( i ) != '$' )
      return false;
    int j = i + 1;
    while ( j < text.size() && ( startsName( text.at( j ) ) || ( j > i + 1 && isDigit( text.at( j ) ) ) ) )
      ++j;
    if ( j >= text.size() || text.at( j ) != '$' )
      return false;
    tag = text.mid( i, j - i + 1 );
    return true;
  }

  /**
   * Reads \a text token by token as the server's lexer does. False, with the reason in
   * \a reason, for what no condition holds: a statement end, a comment, a parameter, an
   * unclosed literal, a name spelled with escapes, a character the lexer does not know.
   */
  bool tokenize( const QString &text, bool plainBackslashes, QVector<Token> &tokens, QString &reason )
  {
    const int n = text.size();
    int i = 0;
    auto readQuoted = [&]( QChar quote, bool backslashEscapes, QString & value ) -> bool
    {
      // i stands on the opening quote; a doubled quote stands for one
      for ( ++i; i < n; ++i )
      {
        const QChar d = text.at( i );
        if ( d == QChar( 0 ) )
          return false;
        if ( d == '\\' && backslashEscapes )
        {
          if ( ++i >= n )
            return false;
          value += text.at( i );
          continue;
        }
        if ( d == quote )
        {
          if ( i + 1 < n && text.at( i + 1 ) == quote )
          {
            value += quote;
            ++i;
            continue;
          }
          ++i;
          return true;
        }
        value += d;
      }
      return false;
    };

    while ( i < n )
    {
      const QChar c = text.at( i );
      if ( c == QChar( 0 ) )
      {
        reason = filterTr( "it holds a zero character" );
        return false;
      }
      if ( isBlank( c ) )
      {
        ++i;
        continue;
      }
      if ( startsName( c ) )
      {
        // a name runs on over letters, digits and "$": "x$$a$" is one name, not the start of a quoted text
        int j = i + 1;
        while ( j < n && continuesName( text.at( j ) ) )
          ++j;
        const QString word = text.mid( i, j - i );
        if ( j + 1 < n && text.at( j ) == '&' && ( text.at( j + 1 ) == '"' || text.at( j + 1 ) == '\'' )
             && word.compare( QLatin1String( "U" ), Qt::CaseInsensitive ) == 0 )
        {
          // U&"d\0062link": a name (or text) spelled with escapes could be any name
          reason = filterTr( "it spells a name or text with escapes (U&)" );
          return false;
        }
        if ( j < n && text.at( j ) == '\'' && word.size() == 1 && QStringLiteral( "eEbBxXnN" ).contains( word.at( 0 ) ) )
        {
          // E'...' takes backslash escapes; B'...', X'...' and N'...' are bit strings and national text
          i = j;
          QString value;
          if ( !readQuoted( '\'', word.compare( QLatin1String( "E" ), Qt::CaseInsensitive ) == 0, value ) )
          {
            reason = filterTr( "a text in it is not closed" );
            return false;
          }
          // N'...' is an ordinary literal for the server
          if ( !plainBackslashes && word.compare( QLatin1String( "N" ), Qt::CaseInsensitive ) == 0 && text.midRef( j, i - j ).contains( '\\' ) )
          {
            reason = filterTr( "a text in it holds a backslash (write it as E'...')" );
            return false;
          }
          tokens.append( { Literal, value } );
          continue;
        }
        tokens.append( { Name, word } );
        i = j;
        continue;
      }
      if ( isDigit( c ) || ( c == '.' && i + 1 < n && isDigit( text.at( i + 1 ) ) ) )
      {
        int j = i;
        while ( j < n && isDigit( text.at( j ) ) )
          ++j;
        if ( j < n && text.at( j ) == '.' && !( j + 1 < n && text.at( j + 1 ) == '.' ) )
        {
          ++j;
          while ( j < n && isDigit( text.at( j ) ) )
            ++j;
        }
        if ( j < n && ( text.at( j ) == 'e' || text.at( j ) == 'E' ) )
        {
          int k = j + 1;
          if ( k < n && ( text.at( k ) == '+' || text.at( k ) == '-' ) )
            ++k;
          if ( k < n && isDigit( text.at( k ) ) )
          {
            j = k;
            while ( j < n && isDigit( text.at( j ) ) )
              ++j;
          }
        }
        // a name right after a number ("1abc", "0x1F", "1_000"): read differently by different versions of the server
        if ( j < n && continuesName( text.at( j ) ) )
        {
          reason = filterTr( "a number in it runs into a name (%1)" ).arg( text.mid( i, j - i + 1 ) );
          return false;
        }
        tokens.append( { Number, text.mid( i, j - i ) } );
        i = j;
        continue;
      }
      if ( c == '$' )
      {
        // a dollar quote; a parameter or a lone "$" has no place in a condition
        QString tag;
        if ( !dollarQuote( text, i, tag ) )
        {
          reason = filterTr( "it holds a parameter or a lone \"$\"" );
          return false;
        }
        const int end = text.indexOf( tag, i + tag.size() );
        if ( end < 0 )
        {
          reason = filterTr( "a text in it is not closed" );
          return false;
        }
        tokens.append( { Literal, text.mid( i + tag.size(), end - i - tag.size() ) } );
        i = end + tag.size();
        continue;
      }
      if ( c == '\'' )
      {
        QString value;
        const int start = i;
        if ( !readQuoted( '\'', false, value ) )
        {
          reason = filterTr( "a text in it is not closed" );
          return false;
        }
        if ( !plainBackslashes && text.midRef( start, i - start ).contains( '\\' ) )
        {
          reason = filterTr( "a text in it holds a backslash (write it as E'...')" );
          return false;
        }
        tokens.append( { Literal, value } );
        continue;
      }
      if ( c == '"' )
      {
        QString value;
        if ( !readQuoted( '"', false, value ) )
        {
          reason = filterTr( "a quoted name in it is not closed" );
          return false;
        }
        tokens.append( { QuotedName, value } );
        continue;
      }
      if ( c == ';' )
      {
        reason = filterTr( "it ends the statement (;)" );
        return false;
      }
      if ( ( c == '-' && i + 1 < n && text.at( i + 1 ) == '-' ) || ( c == '/' && i + 1 < n && text.at( i + 1 ) == '*' ) )
      {
        reason = filterTr( "it holds a comment" );
        return false;
      }
      switch ( c.unicode() )
      {
        case '(':
          tokens.append( { Open, QStringLiteral( "(" ) } );
          ++i;
          continue;
        case ')':
          tokens.append( { Close, QStringLiteral( ")" ) } );
          ++i;
          continue;
        case '[':
          tokens.append( { OpenArray, QStringLiteral( "[" ) } );
          ++i;
          continue;
        case ']':
          tokens.append( { CloseArray, QStringLiteral( "]" ) } );
          ++i;
          continue;
        case ',':
          tokens.append( { Comma, QStringLiteral( "," ) } );
          ++i;
          continue;
        case '.':
          tokens.append( { Dot, QStringLiteral( "." ) } );
          ++i;
          continue;
        case ':':
          if ( i + 1 < n && text.at( i + 1 ) == ':' )
          {
            tokens.append( { Cast, QStringLiteral( "::" ) } );
            i += 2;
          }
          else
          {
            tokens.append( { Colon, QStringLiteral( ":" ) } );
            ++i;
          }
          continue;
        default:
          break;
      }
      if ( isOperatorCharacter( c ) )
      {
        int j = i;
        while ( j < n && isOperatorCharacter( text.at( j ) ) )
        {
          // a comment start ends an operator (and is refused when it comes)
          if ( j > i && ( ( text.at( j ) == '-' && j + 1 < n && text.at( j + 1 ) == '-' ) || ( text.at( j ) == '/' && j + 1 < n && text.at( j + 1 ) == '*' ) ) )
            break;
          ++j;
        }
        tokens.append( { Operator, text.mid( i, j - i ) } );
        i = j;
        continue;
      }
      reason = filterTr( "it holds the character %1, which no condition holds" ).arg( QString( c ) );
      return false;
    }
    return true;
  }

  //! The checker of one filter over its tokens.
  class FilterCheck
  {
    public:
      FilterCheck( const QVector<Token> &tokens, const SkrPostgresFilter::Columns &columns )
        : mTokens( tokens )
        , mColumns( columns )
      {}

      bool run( QString &reason );

    private:
      //! The token at \a i, or a null pointer past the end.
      const Token *at( int i ) const { return i >= 0 && i < mTokens.size() ? &mTokens.at( i ) : nullptr; }
      bool is( int i, TokenKind kind ) const { return at( i ) && at( i )->kind == kind; }
      //! Whether the token at \a i is the unquoted word \a word (any case).
      bool isWord( int i, const char *word ) const
      {
        return is( i, Name ) && at( i )->text.compare( QLatin1String( word ), Qt::CaseInsensitive ) == 0;
      }

      //! How a name of a token reads: unquoted names in lower case, as the server folds them.
      static QString folded( const Token &t ) { return t.kind == Name ? asciiLower( t.text ) : t.text; }

      /**
       * Reads a type name at \a i (after "::", AS, or before a literal); the index after it
       * goes to \a end. False, with the reason, for a type not on the list.
       */
      bool readType( int i, int &end, QString &reason ) const;
      //! Reads the type modifier ("(10,2)", "(Point,4326)") at \a i, when there is one.
      int skipModifier( int i ) const;
      //! Whether \a name is a column of the layer.
      bool isColumn( const Token &name ) const;
      //! Whether the qualifiers \a parts (all but the last part of a name) may qualify a column.
      bool qualifiesColumn( const QVector<Token> &parts ) const;
      /**
       * Whether the call of \a name whose parenthesis opens at \a open can be of none of the
       * forms of \a name that hand PROJ a text (PostgisFunctions::ProjTextForm).
       */
      bool clearOfProjText( const QString &name, int open ) const;

      const QVector<Token> &mTokens;
      const SkrPostgresFilter::Columns &mColumns;
  };

  int FilterCheck::skipModifier( int i ) const
  {
    if ( !is( i, Open ) )
      return i;
    int j = i + 1;
    while ( is( j, Number ) || is( j, Name ) || is( j, Comma ) )
      ++j;
    return is( j, Close ) ? j + 1 : -1;
  }

  bool FilterCheck::readType( int i, int &end, QString &reason ) const
  {
    const Token *first = at( i );
    if ( !first || ( first->kind != Name && first->kind != QuotedName ) )
    {
      reason = filterTr( "a cast in it names no type" );
      return false;
    }
    // pg_catalog may qualify a built-in type
    if ( is( i + 1, Dot ) && ( is( i + 2, Name ) || is( i + 2, QuotedName ) ) )
    {
      if ( folded( *first ) != QLatin1String( "pg_catalog" ) )
      {
        reason = filterTr( "it casts to %1.%2, which is no built-in type a filter may cast to" ).arg( first->text, at( i + 2 )->text );
        return false;
      }
      i += 2;
    }
    const Token &name = *at( i );
    QString type = folded( name );
    int j = i + 1;
    if ( name.kind == Name )
    {
      if ( type == QLatin1String( "double" ) && isWord( j, "precision" ) )
      {
        type = QStringLiteral( "double precision" );
        ++j;
      }
      else if ( ( type == QLatin1String( "character" ) || type == QLatin1String( "char" ) || type == QLatin1String( "bit" ) ) && isWord( j, "varying" ) )
      {
        type = ( type == QLatin1String( "bit" ) ? QStringLiteral( "bit" ) : QStringLiteral( "character" ) ) + QStringLiteral( " varying" );
        ++j;
      }
      else if ( type == QLatin1String( "time" ) || type == QLatin1String( "timestamp" ) )
      {
        j = skipModifier( j );
        if ( j < 0 )
        {
          reason = filterTr( "the precision of a cast to %1 in it is no number" ).arg( type );
          return false;
        }
        if ( ( isWord( j, "with" ) || isWord( j, "without" ) ) && isWord( j + 1, "time" ) && isWord( j + 2, "zone" ) )
          j += 3;
      }
    }
    if ( !SkrPostgresFilter::isAllowedType( type ) )
    {
      reason = filterTr( "it casts to %1, which is no built-in type a filter may cast to" ).arg( name.text );
      return false;
    }
    j = skipModifier( j );
    if ( j < 0 )
    {
      reason = filterTr( "the modifier of a cast to %1 in it holds more than names and numbers" ).arg( name.text );
      return false;
    }
    // arrays of the type
    while ( is( j, OpenArray ) )
    {
      int k = j + 1;
      if ( is( k, Number ) )
        ++k;
      if ( !is( k, CloseArray ) )
        break;
      j = k + 1;
    }
    end = j;
    return true;
  }

  bool FilterCheck::isColumn( const Token &name ) const
  {
    if ( mColumns.names.contains( folded( name ) ) )
      return true;
    if ( !mColumns.any )
      return false;
    // columns not known in advance: any name the server reads as a name
    return name.kind == QuotedName || !SkrPostgresFilter::isSqlKeyword( name.text );
  }

  bool FilterCheck::qualifiesColumn( const QVector<Token> &parts ) const
  {
    // "table"."column" or "schema"."table"."column" of the layer's own table
    const int qualifiers = parts.size() - 1;
    if ( qualifiers == 0 )
      return true;
    if ( qualifiers > 2 || mColumns.table.isEmpty() )
      return false;
    if ( folded( parts.at( qualifiers - 1 ) ) != mColumns.table )
      return false;
    return qualifiers == 1 || ( !mColumns.schema.isEmpty() && folded( parts.at( 0 ) ) == mColumns.schema );
  }

  bool FilterCheck::clearOfProjText( const QString &name, int open ) const
  {
    const auto &forms = mColumns.postgis.declared ? mColumns.postgis.projTextForms : unaskedProjTextForms();
    const auto found = forms.constFind( name );
    if ( found == forms.constEnd() || found->isEmpty() )
      return true;
    // the call's arguments: the tokens between its commas at its own level
    QVector<QPair<int, int> > arguments; // first token, one past the last
    int depth = 0;
    int start = open + 1;
    int k = open + 1;
    bool named = false;
    for ( ; k < mTokens.size(); ++k )
    {
      const TokenKind kind = mTokens.at( k ).kind;
      if ( kind == Open || kind == OpenArray )
        ++depth;
      else if ( ( kind == Close || kind == CloseArray ) && depth > 0 )
        --depth;
      else if ( kind == Close )
        break;
      else if ( kind == Comma && depth == 0 )
      {
        arguments.append( qMakePair( start, k ) );
        start = k + 1;
      }
      // an argument given by its name ("to_proj => ...", "to_proj := ..."): its place says nothing
      else if ( depth == 0 && ( ( kind == Operator && mTokens.at( k ).text.startsWith( QLatin1String( "=>" ) ) )
                                || ( kind == Colon && k + 1 < mTokens.size() && mTokens.at( k + 1 ).kind == Operator
                                     && mTokens.at( k + 1 ).text.startsWith( QLatin1Char( '=' ) ) ) ) )
        named = true;
    }
    if ( k > start || !arguments.isEmpty() )
      arguments.append( qMakePair( start, k ) );
    if ( named )
      return false;
    // a number alone is of no type of text, and the server casts none to one for a call
    const auto isNumber = [this]( const QPair<int, int> &argument )
    {
      const int count = argument.second - argument.first;
      if ( count == 1 )
        return mTokens.at( argument.first ).kind == Number;
      return count == 2 && mTokens.at( argument.first ).kind == Operator
             && ( mTokens.at( argument.first ).text == QLatin1String( "-" ) || mTokens.at( argument.first ).text == QLatin1String( "+" ) )
             && mTokens.at( argument.first + 1 ).kind == Number;
    };
    const int count = arguments.size();
    for ( const SkrPostgresFilter::PostgisFunctions::ProjTextForm &form : *found )
    {
      if ( count < form.minArguments || ( form.maxArguments >= 0 && count > form.maxArguments ) )
        continue;
      bool ruledOut = false;
      bool takesText = false;
      for ( const int text : form.textArguments )
      {
        if ( text >= count )
          continue; // the form's own default, not the filter's text
        takesText = true;
        if ( isNumber( arguments.at( text ) ) )
          ruledOut = true;
      }
      if ( takesText && !ruledOut )
        return false;
    }
    return true;
  }

  bool FilterCheck::run( QString &reason )
  {
    // what each open parenthesis or bracket waits for
    QVector<TokenKind> open;
    int i = 0;
    while ( i < mTokens.size() )
    {
      const Token &t = mTokens.at( i );
      switch ( t.kind )
      {
        case Open:
        case OpenArray:
          open.append( t.kind == Open ? Close : CloseArray );
          ++i;
          continue;
        case Close:
        case CloseArray:
          if ( open.isEmpty() || open.last() != t.kind )
          {
            reason = filterTr( "its parentheses or brackets are not balanced" );
            return false;
          }
          open.removeLast();
          ++i;
          continue;
        case Cast:
        {
          int end = 0;
          if ( !readType( i + 1, end, reason ) )
            return false;
          i = end;
          continue;
        }
        case Dot:
          // a field of a composite value: (ST_IsValidDetail(geom)).valid
          if ( is( i - 1, Close ) && ( is( i + 1, Name ) || is( i + 1, QuotedName ) ) && !is( i + 2, Open ) && !is( i + 2, Dot ) )
          {
            i += 2;
            continue;
          }
          reason = filterTr( "it holds a \".\" that qualifies no name" );
          return false;
        case Literal:
        case Number:
        case Operator:
        case Comma:
        case Colon:
          ++i;
          continue;
        case Name:
        case QuotedName:
          break;
      }

      // a name, perhaps qualified: schema.table.column, pg_catalog.function
      QVector<Token> parts { t };
      int j = i + 1;
      while ( is( j, Dot ) && ( is( j + 1, Name ) || is( j + 1, QuotedName ) ) )
      {
        parts << *at( j + 1 );
        j += 2;
      }
      const Token &last = parts.last();
      const QString name = folded( last );
      QStringList written;
      for ( const Token &p : qAsConst( parts ) )
        written << p.text;
      const QString shown = written.join( '.' );
      const bool plainWord = parts.size() == 1 && last.kind == Name;

      if ( is( j, Open ) )
      {
        // a call: a function on the list (pg_catalog's own at most), a cast by a type's
        // name, or a word of the syntax before a parenthesis
        if ( plainWord && wordsBeforeParenthesis().contains( name ) && ( open.size() > 0 || !innerWords().contains( name ) ) )
        {
          i = j;
          continue;
        }
        const bool qualifierOk = parts.size() == 1 || ( parts.size() == 2 && folded( parts.at( 0 ) ) == QLatin1String( "pg_catalog" ) );
        if ( !qualifierOk || ( !SkrPostgresFilter::isAllowedFunction( name, mColumns.postgis ) && !SkrPostgresFilter::isAllowedType( name ) ) )
        {
          if ( qualifierOk && mColumns.postgis.refused.contains( name ) )
            reason = filterTr( "it calls %1, a function of PostGIS that a filter may not call: it does more than compute a value "
                               "from its arguments (it reads tables, settings or files, changes data, returns rows, or serves PostGIS itself)" ).arg( shown );
          else
            reason = filterTr( "it calls %1, which a filter may not call: only functions that compute a value from their "
                               "arguments are allowed" ).arg( shown );
          return false;
        }
        if ( !clearOfProjText( name, j ) )
        {
          reason = filterTr( "it calls %1 in a form that hands PROJ a text (a CRS definition or pipeline, which may name files of "
                             "the server), which a filter may not call: name reference systems by their SRIDs, written as numbers" ).arg( shown );
          return false;
        }
        i = j;
        continue;
      }

      // a name right before a text is the text's type (date '2020-01-01', "numeric" '1.5',
      // timestamp with time zone '...'), also where it could be a column: the server reads a
      // typed literal there
      int typeEnd = 0;
      QString typeReason;
      if ( readType( i, typeEnd, typeReason ) && is( typeEnd, Literal ) )
      {
        i = typeEnd + 1;
        continue;
      }
      const bool syntaxWord = plainWord && ( expressionWords().contains( name ) || innerWords().contains( name ) );
      if ( is( j, Literal ) && !syntaxWord )
      {
        reason = filterTr( "it puts %1 before a text, where only a built-in type a filter may cast to may stand" ).arg( shown );
        return false;
      }

      if ( syntaxWord )
      {
        if ( innerWords().contains( name ) && open.isEmpty() )
        {
          reason = filterTr( "it uses %1 outside the parentheses of a function" ).arg( shown );
          return false;
        }
        if ( name == QLatin1String( "as" ) )
        {
          // CAST(x AS type)
          int end = 0;
          if ( !readType( j, end, reason ) )
            return false;
          i = end;
          continue;
        }
        if ( name == QLatin1String( "array" ) && !is( j, OpenArray ) )
        {
          reason = filterTr( "it uses ARRAY without a list in brackets" );
          return false;
        }
        i = j;
        continue;
      }

      if ( isColumn( last ) && qualifiesColumn( parts ) )
      {
        i = j;
        continue;
      }

      if ( plainWord && SkrPostgresFilter::isSqlKeyword( name ) )
        reason = filterTr( "it uses %1, which a filter may not use (no subqueries, no other clauses of a statement)" ).arg( shown.toUpper() );
      else if ( is( j, Dot ) )
        reason = filterTr( "it holds a \".\" that qualifies no name" );
      else
        reason = filterTr( "it names %1, which is no column of the layer" ).arg( shown );
      return false;
    }
    if ( !open.isEmpty() )
    {
      reason = filterTr( "its parentheses or brackets are not balanced" );
      return false;
    }
    return true;
  }
}
}

bool SkrPostgresFilter::check( const QString &filter, const Columns &columns, QString *reason )
{
  using namespace skrpgfilter;
  QVector<Token> tokens;
  QString why;
  const bool ok = tokenize( filter, columns.plainBackslashes, tokens, why ) && FilterCheck( tokens, columns ).run( why );
  if ( reason )
    *reason = ok ? QString() : why;
  return ok;
}

bool SkrPostgresFilter::isAllowedFunction( const QString &name, const PostgisFunctions &postgis )
{
  using namespace skrpgfilter;
  if ( allowedFunctions().contains( name ) )
    return true;
  return postgis.declared ? postgis.allowed.contains( name ) : unaskedPostgisFunctions().contains( name );
}

QString SkrPostgresFilter::postgisFunctionsQuery()
{
  // every function the extension holds, with the properties that tell what it may do, and
  // the forms that hand PROJ a text
  return QStringLiteral(
           "SELECT lower(p.proname),"
           " bool_and(NOT (p.prokind = 'f' AND NOT p.proretset)"
           "  OR (p.provolatile IN ('i','s') AND NOT p.prosecdef AND l.lanname IN ('c','sql')"
           "      AND (t.typtype <> 'p' OR t.oid = 'pg_catalog.record'::pg_catalog.regtype)"
           "      AND NOT 'pg_catalog.internal'::pg_catalog.regtype = ANY (p.proargtypes::pg_catalog.oid[])))"
           " AND bool_or(p.prokind = 'f' AND NOT p.proretset),"
           " coalesce(pg_catalog.string_agg(CASE WHEN p.prokind = 'f' AND NOT p.proretset AND texts.arguments IS NOT NULL"
           "   AND ((l.lanname = 'sql' AND p.prosrc ~* 'postgis_[a-z_]*transform')"
           "        OR EXISTS (SELECT 1 FROM pg_catalog.unnest(p.proargnames) AS names(name) WHERE names.name ~* 'proj|pipeline'))"
           "  THEN (p.pronargs - p.pronargdefaults)::text || '-' || CASE WHEN p.provariadic <> 0 THEN '' ELSE p.pronargs::text END"
           "   || ':' || texts.arguments END, ';'), '')"
           " FROM pg_catalog.pg_proc p"
           " JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objid = p.oid AND d.deptype = 'e'"
           " JOIN pg_catalog.pg_extension e ON d.refclassid = 'pg_catalog.pg_extension'::pg_catalog.regclass AND d.refobjid = e.oid"
           "  AND e.extname = 'postgis'"
           " JOIN pg_catalog.pg_language l ON l.oid = p.prolang"
           " JOIN pg_catalog.pg_type t ON t.oid = p.prorettype"
           " LEFT JOIN LATERAL (SELECT pg_catalog.string_agg((a.n - 1)::text, ',' ORDER BY a.n) AS arguments"
           "  FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY AS a(type, n)"
           "  JOIN pg_catalog.pg_type at ON at.oid = a.type"
           "  WHERE at.typcategory = 'S' OR at.typname IN ('json', 'jsonb', 'unknown')) texts ON true"
           " GROUP BY 1" );
}

bool SkrPostgresFilter::isAllowedFunction( const QString &name )
{
  return isAllowedFunction( name, PostgisFunctions() );
}

SkrPostgresFilter::PostgisFunctions SkrPostgresFilter::postgisFunctions( const QList<QPair<QString, bool> > &declared )
{
  return postgisFunctions( declared, QHash<QString, QString>() );
}

SkrPostgresFilter::PostgisFunctions SkrPostgresFilter::postgisFunctions( const QList<QPair<QString, bool> > &declared, const QHash<QString, QString> &projTextForms )
{
  using namespace skrpgfilter;
  PostgisFunctions functions;
  for ( auto it = projTextForms.constBegin(); it != projTextForms.constEnd(); ++it )
  {
    // "least-most:arguments;..."
    const QStringList described = it.value().split( QLatin1Char( ';' ), Qt::SkipEmptyParts );
    for ( const QString &text : described )
    {
      const QString counts = text.section( QLatin1Char( ':' ), 0, 0 );
      PostgisFunctions::ProjTextForm form;
      bool ok = false;
      form.minArguments = counts.section( QLatin1Char( '-' ), 0, 0 ).toInt( &ok );
      if ( !ok )
        form.minArguments = 0;
      const QString most = counts.section( QLatin1Char( '-' ), 1, 1 );
      form.maxArguments = most.isEmpty() ? -1 : most.toInt( &ok );
      if ( !most.isEmpty() && !ok )
        form.maxArguments = -1;
      const QStringList texts = text.section( QLatin1Char( ':' ), 1 ).split( QLatin1Char( ',' ), Qt::SkipEmptyParts );
      for ( const QString &argument : texts )
        form.textArguments << argument.toInt();
      functions.projTextForms[it.key()] << form;
    }
  }
  functions.declared = !declared.isEmpty();
  for ( const auto &function : declared )
  {
    const QString &name = function.first;
    const bool computes = function.second && !name.startsWith( '_' ) && !name.startsWith( QLatin1String( "postgis_" ) )
                          && !refusedPostgisFunctions().contains( name );
    ( computes ? functions.allowed : functions.refused ).insert( name );
  }
  return functions;
}

bool SkrPostgresFilter::isAllowedType( const QString &name )
{
  using namespace skrpgfilter;
  return allowedTypes().contains( name );
}

bool SkrPostgresFilter::isSqlKeyword( const QString &word )
{
  using namespace skrpgfilter;
  return sqlKeywords().contains( asciiLower( word ) );
}

namespace skrpgfilter
{
namespace
{
  //! Whether \a path names a regular file (a folder with \a folder), or nothing.
  bool regularOrAbsent( const QString &path, bool folder )
  {
    if ( path.isEmpty() )
      return true;
    struct stat st;
    if ( ::stat( QFile::encodeName( path ).constData(), &st ) != 0 )
      return errno == ENOENT || errno == ENOTDIR;
    return folder ? S_ISDIR( st.st_mode ) : S_ISREG( st.st_mode );
  }

  //! Checks the files named by the libpq connection items \a items.
  bool checkLibpqFiles( const QList<QPair<QString, QString> > &items, QString *error )
  {
    bool service = false;
    for ( const auto &item : items )
    {
      const QString &key = item.first;
      if ( key == QLatin1String( "service" ) && !item.second.trimmed().isEmpty() )
        service = true;
      const bool folder = key == QLatin1String( "sslcrldir" );
      if ( key != QLatin1String( "sslrootcert" ) && key != QLatin1String( "sslcert" ) && key != QLatin1String( "sslkey" )
           && key != QLatin1String( "sslcrl" ) && key != QLatin1String( "passfile" ) && !folder )
        continue;
      if ( !regularOrAbsent( item.second, folder ) )
      {
        if ( error )
          *error = ( folder ? filterTr( "The connection's %1= names %2, which is no folder." ) : filterTr( "The connection's %1= names %2, which is no regular file." ) )
                   .arg( key, item.second );
        return false;
      }
    }
    if ( service )
    {
      // the files a service is looked up in: $PGSERVICEFILE or ~/.pg_service.conf, and the system's
      QStringList files;
      const QByteArray serviceFile = qgetenv( "PGSERVICEFILE" );
      files << ( serviceFile.isEmpty() ? QDir::homePath() + QStringLiteral( "/.pg_service.conf" ) : QFile::decodeName( serviceFile ) );
      const QByteArray sysconf = qgetenv( "PGSYSCONFDIR" );
      files << ( sysconf.isEmpty() ? QStringLiteral( "/etc/postgresql-common" ) : QFile::decodeName( sysconf ) ) + QStringLiteral( "/pg_service.conf" );
      for ( const QString &file : qAsConst( files ) )
      {
        if ( !regularOrAbsent( file, false ) )
        {
          if ( error )
            *error = filterTr( "The connection names a service, and the service file %1 is no regular file." ).arg( file );
          return false;
        }
      }
    }
    return true;
  }
}
}

bool SkrPostgresFilter::checkConnectionFiles( const QString &source, QString *error )
{
  using namespace skrpgfilter;
  if ( error )
    error->clear();
  return checkLibpqFiles( SkrOgrConnectionString::postgresItems( source ), error );
}

bool SkrPostgresFilter::checkGdalSource( const QString &source, QString *error )
{
  using namespace skrpgfilter;
  if ( error )
    error->clear();
  const QList<QPair<QString, QString> > items = SkrOgrConnectionString::postgresItems( source );
  if ( items.isEmpty() )
    return true;
  // the files libpq reads, as the string reads (OGR's vector driver hands it on as it is)
  if ( !checkLibpqFiles( items, error ) )
    return false;

  // and as GDAL's raster driver reads it: what it hands libpq, and what it puts into its
  // own statements; it gets the whole string, a "|" in it no separator, also for libpq
  QList<QPair<QString, QString> > rasterItems;
  const QString raster = SkrOgrConnectionString::rasterDriverConnection( source, &rasterItems );
  if ( raster.isEmpty() )
    return true;
  const QList<QPair<QString, QString> > forLibpq = SkrOgrConnectionString::rasterDriverItems( source );
  if ( !checkLibpqFiles( forLibpq, error ) )
    return false;
  Columns columns;
  columns.any = true;
  columns.schema = QStringLiteral( "public" );
  // the driver's own connection reads literals as the server is set up to
  columns.plainBackslashes = false;
  QStringList wheres;
  for ( const auto &item : qAsConst( rasterItems ) )
  {
    const QString &key = item.first;
    const QString &value = item.second;
    if ( key == QLatin1String( "where" ) )
    {
      wheres << value;
      continue;
    }
    if ( key == QLatin1String( "schema" ) || key == QLatin1String( "table" ) || key == QLatin1String( "column" ) )
    {
      // the driver puts these names into its statements in quotes, as names and as texts
      for ( const QChar c : value )
      {
        if ( c == '"' || c == '\'' || c == '\\' || c.category() == QChar::Other_Control || c == QChar( 0 ) )
        {
          if ( error )
            *error = filterTr( "The raster source's %1 %2 holds a quote, a backslash or a control character." ).arg( key, value );
          return false;
        }
      }
      if ( key == QLatin1String( "schema" ) )
        columns.schema = value;
      else if ( key == QLatin1String( "table" ) )
        columns.table = value;
    }
  }
  for ( const QString &where : qAsConst( wheres ) )
  {
    QString reason;
    if ( !where.trimmed().isEmpty() && !check( where, columns, &reason ) )
    {
      if ( error )
        *error = filterTr( "The raster source's condition (where=) %1 is refused: %2." ).arg( where, reason );
      return false;
    }
  }

  // The driver keeps its connections open for the next source of the same database, server
  // and user, as the first of each the string names; libpq connects with the last. A string
  // naming one twice could so reach one server and be taken for another's.
  QStringList named;
  for ( const auto &item : forLibpq )
  {
    static const QStringList sServerKeys { "service", "host", "hostaddr", "port", "dbname", "user" };
    if ( !sServerKeys.contains( item.first ) )
      continue;
    if ( named.contains( item.first ) )
    {
      if ( error )
        *error = filterTr( "The raster source names its connection's %1 twice." ).arg( item.first );
      return false;
    }
    named << item.first;
  }
  return true;
}
