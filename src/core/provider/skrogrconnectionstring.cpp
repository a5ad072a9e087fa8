#include "skrogrconnectionstring.h"
#include "skrsourceaccess.h"

#include "skrcredentials.h"
#include "skrpostgresconnections.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace
{
  SkrOgrConnectionString::PasswordLookup sOgrCsLookup = nullptr;
  bool sOgrCsPromptAllowed = true;

  //! One value of a connection string: where it stands in the text, its key and value.
  struct OgrCsItem
  {
    int start = 0; //!< first character of the item (its key)
    int end = 0;   //!< one past its last character
    QString key;   //!< lower case; empty for an item without "="
    QString value; //!< as the driver reads it (quotes and escapes resolved)
    int valueStart = 0;
  };

  //! A connection string split into its items.
  struct OgrCsParsed
  {
    QString form;
    int prefixLength = 0;
    int connectionEnd = 0; //!< where the layer options ("|...") begin, or the length
    //! A PostgreSQL connection in libpq's URI form ("postgresql://...").
    bool uri = false;
    //! In a URI: where its parameters begin (after the "?"), -1 without them.
    int uriParameters = -1;
    QList<OgrCsItem> items;
  };

  QString ogrCsTr( const char *text )
  {
    return QCoreApplication::translate( "SkrOgrConnectionString", text );
  }

  bool ogrCsStartsWith( const QString &source, const char *prefix )
  {
    return source.startsWith( QLatin1String( prefix ), Qt::CaseInsensitive );
  }

  //! The form of \a source and the length of its prefix; an empty form for other texts.
  QString ogrCsForm( const QString &source, int &prefixLength )
  {
    static const struct
    {
      const char *prefix;
      const char *form;
    } sForms[] =
    {
      { "PG:", "PG" }, { "PGB:", "PG" }, { "MySQL:", "MySQL" }, { "@driver=ingres,", "Ingres" }, { "IDB:", "IDB" },
      { "MSSQL:", "MSSQL" }, { "OCI:", "OCI" }, { "ODBC:", "ODBC" }, { "SDE:", "SDE" },
    };
    // OGR reads a bare URI of libpq as a PostgreSQL connection too
    if ( source.startsWith( QLatin1String( "postgresql://" ) ) )
    {
      prefixLength = 0;
      return QStringLiteral( "PG" );
    }
    for ( const auto &f : sForms )
    {
      if ( ogrCsStartsWith( source, f.prefix ) )
      {
        prefixLength = static_cast<int>( qstrlen( f.prefix ) );
        // the Ingres prefix is itself the first item
        if ( qstrcmp( f.form, "Ingres" ) == 0 )
          prefixLength = 1;
        return QString::fromLatin1( f.form );
      }
    }
    prefixLength = 0;
    return QString();
  }

  bool ogrCsBlank( QChar c )
  {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }

  //! Splits key=value at the first "=" of an item's text.
  void ogrCsSetKeyValue( OgrCsItem &item, const QString &text )
  {
    const int eq = text.indexOf( '=' );
    if ( eq < 0 )
    {
      item.value = text;
      return;
    }
    item.key = text.left( eq ).trimmed().toLower();
    item.value = text.mid( eq + 1 );
  }

  /**
   * libpq's reading: blank-separated key = value pairs, a value in single quotes with
   * backslash escapes or bare up to the next blank (backslash escapes too). With
   * \a barEnds (OGR's drivers, which get the connection without the layer's options), a "|"
   * outside a quoted value ends the connection; else it is a character like any other, as
   * libpq reads it.
   */
  void ogrCsReadPg( const QString &s, OgrCsParsed &p, bool barEnds = true )
  {
    const int n = s.size();
    int pos = p.prefixLength;
    while ( pos < n )
    {
      while ( pos < n && ogrCsBlank( s.at( pos ) ) )
        ++pos;
      if ( pos >= n || ( barEnds && s.at( pos ) == '|' ) )
        break;
      OgrCsItem item;
      item.start = pos;
      while ( pos < n && s.at( pos ) != '=' && !ogrCsBlank( s.at( pos ) ) && !( barEnds && s.at( pos ) == '|' ) )
        ++pos;
      item.key = s.mid( item.start, pos - item.start ).toLower();
      int look = pos;
      while ( look < n && ogrCsBlank( s.at( look ) ) )
        ++look;
      if ( look < n && s.at( look ) == '=' )
      {
        pos = look + 1;
        while ( pos < n && ogrCsBlank( s.at( pos ) ) )
          ++pos;
        item.valueStart = pos;
        if ( pos < n && s.at( pos ) == '\'' )
        {
          ++pos;
          while ( pos < n )
          {
            const QChar c = s.at( pos );
            if ( c == '\\' && pos + 1 < n )
            {
              item.value += s.at( pos + 1 );
              pos += 2;
              continue;
            }
            ++pos;
            if ( c == '\'' )
              break;
            item.value += c;
          }
        }
        else
        {
          while ( pos < n && !ogrCsBlank( s.at( pos ) ) && !( barEnds && s.at( pos ) == '|' ) )
          {
            if ( s.at( pos ) == '\\' && pos + 1 < n )
            {
              item.value += s.at( pos + 1 );
              pos += 2;
              continue;
            }
            item.value += s.at( pos++ );
          }
        }
      }
      item.end = pos;
      p.items << item;
    }
    p.connectionEnd = qMin( pos, n );
  }

  //! Whether the PostgreSQL connection at \a from is in libpq's URI form (as libpq tells it: case matters).
  bool ogrCsIsPgUri( const QString &s, int from )
  {
    return s.midRef( from ).startsWith( QLatin1String( "postgresql://" ) ) || s.midRef( from ).startsWith( QLatin1String( "postgres://" ) );
  }

  /**
   * libpq's URI form: "postgresql://user:password@host:port/database?key=value&key=value",
   * every part percent-encoded. As libpq reads it, the user part ends at an "@" that comes
   * before any "/". A "|" ends the connection.
   */
  void ogrCsReadPgUri( const QString &s, OgrCsParsed &p )
  {
    p.uri = true;
    int end = s.indexOf( '|', p.prefixLength );
    if ( end < 0 )
      end = s.size();
    p.connectionEnd = end;
    auto add = [&p, &s]( const QString & key, int start, int valueStart, int itemEnd )
    {
      OgrCsItem item;
      item.key = key;
      item.start = start;
      item.valueStart = valueStart;
      item.end = itemEnd;
      item.value = QUrl::fromPercentEncoding( s.mid( valueStart, itemEnd - valueStart ).toUtf8() );
      p.items << item;
    };

    int pos = s.indexOf( QLatin1String( "://" ), p.prefixLength ) + 3;
    int at = pos;
    while ( at < end && s.at( at ) != '@' && s.at( at ) != '/' )
      ++at;
    if ( at < end && s.at( at ) == '@' )
    {
      int colon = s.indexOf( ':', pos );
      if ( colon < 0 || colon > at )
        colon = at;
      if ( colon > pos )
        add( QStringLiteral( "user" ), pos, pos, colon );
      // the password item takes its colon along
      if ( colon < at )
        add( QStringLiteral( "password" ), colon, colon + 1, at );
      pos = at + 1;
    }

    // hosts (a list of several names no stored connection) with their ports
    int hostEnd = pos;
    while ( hostEnd < end && s.at( hostEnd ) != '/' && s.at( hostEnd ) != '?' )
      ++hostEnd;
    const QString hosts = s.mid( pos, hostEnd - pos );
    int portAt = hosts.contains( ',' ) ? -1 : hosts.lastIndexOf( ':' );
    if ( portAt >= 0 && hosts.startsWith( '[' ) && portAt < hosts.indexOf( ']' ) )
      portAt = -1;
    const int hostLength = portAt >= 0 ? portAt : hosts.size();
    if ( hostLength > 0 )
    {
      const bool bracketed = hosts.startsWith( '[' ) && hosts.at( hostLength - 1 ) == ']';
      add( QStringLiteral( "host" ), pos, pos + ( bracketed ? 1 : 0 ), pos + hostLength - ( bracketed ? 1 : 0 ) );
    }
    if ( portAt >= 0 )
      add( QStringLiteral( "port" ), pos + portAt, pos + portAt + 1, hostEnd );

    pos = hostEnd;
    if ( pos < end && s.at( pos ) == '/' )
    {
      int databaseEnd = s.indexOf( '?', pos );
      if ( databaseEnd < 0 || databaseEnd > end )
        databaseEnd = end;
      if ( databaseEnd > pos + 1 )
        add( QStringLiteral( "dbname" ), pos, pos + 1, databaseEnd );
      pos = databaseEnd;
    }

    // the parameters
    if ( pos < end && s.at( pos ) == '?' )
    {
      p.uriParameters = ++pos;
      while ( pos < end )
      {
        int next = s.indexOf( '&', pos );
        if ( next < 0 || next > end )
          next = end;
        if ( next > pos )
        {
          int keyEnd = s.indexOf( '=', pos );
          if ( keyEnd < 0 || keyEnd > next )
            keyEnd = next;
          add( QUrl::fromPercentEncoding( s.mid( pos, keyEnd - pos ).toUtf8() ).toLower(), pos, std::min( keyEnd + 1, next ), next );
        }
        pos = next + 1;
      }
    }
  }

  /**
   * GDAL's tokenising with strings honoured: items end at \a separator (a blank stands for
   * any blank) outside double quotes; the quotes are dropped, and within them a backslash
   * escapes a quote or a backslash. A "|" outside quotes ends the connection.
   */
  void ogrCsReadSeparated( const QString &s, OgrCsParsed &p, QChar separator )
  {
    const int n = s.size();
    const bool blanks = separator == ' ';
    auto isSeparator = [&]( QChar c ) { return blanks ? ogrCsBlank( c ) : c == separator; };
    int pos = p.prefixLength;
    while ( pos < n )
    {
      while ( pos < n && isSeparator( s.at( pos ) ) )
        ++pos;
      if ( pos >= n || s.at( pos ) == '|' )
        break;
      OgrCsItem item;
      item.start = pos;
      QString text;
      bool inString = false;
      item.valueStart = -1;
      while ( pos < n )
      {
        const QChar c = s.at( pos );
        if ( !inString && ( isSeparator( c ) || c == '|' ) )
          break;
        if ( !inString && c == '=' && item.valueStart < 0 )
          item.valueStart = pos + 1;
        if ( c == '"' )
        {
          inString = !inString;
          ++pos;
          continue;
        }
        if ( inString && c == '\\' && pos + 1 < n && ( s.at( pos + 1 ) == '"' || s.at( pos + 1 ) == '\\' ) )
        {
          text += s.at( pos + 1 );
          pos += 2;
          continue;
        }
        text += c;
        ++pos;
      }
      item.end = pos;
      if ( item.valueStart < 0 )
        item.valueStart = item.start;
      ogrCsSetKeyValue( item, text );
      p.items << item;
    }
    p.connectionEnd = qMin( pos, n );
  }

  //! ODBC's pairs: separated by ";", a value in braces runs to its closing brace ("}}" is one brace).
  void ogrCsReadMssql( const QString &s, OgrCsParsed &p )
  {
    const int n = s.size();
    int pos = p.prefixLength;
    while ( pos < n )
    {
      while ( pos < n && s.at( pos ) == ';' )
        ++pos;
      if ( pos >= n || s.at( pos ) == '|' )
        break;
      OgrCsItem item;
      item.start = pos;
      while ( pos < n && s.at( pos ) != '=' && s.at( pos ) != ';' && s.at( pos ) != '|' )
        ++pos;
      item.key = s.mid( item.start, pos - item.start ).trimmed().toLower();
      if ( pos < n && s.at( pos ) == '=' )
      {
        ++pos;
        item.valueStart = pos;
        if ( pos < n && s.at( pos ) == '{' )
        {
          ++pos;
          while ( pos < n )
          {
            if ( s.at( pos ) == '}' )
            {
              if ( pos + 1 < n && s.at( pos + 1 ) == '}' )
              {
                item.value += '}';
                pos += 2;
                continue;
              }
              ++pos;
              break;
            }
            item.value += s.at( pos++ );
          }
        }
        // what follows up to the separator belongs to the value
        while ( pos < n && s.at( pos ) != ';' && s.at( pos ) != '|' )
          item.value += s.at( pos++ );
      }
      else
      {
        item.value = item.key;
        item.key.clear();
      }
      item.end = pos;
      p.items << item;
    }
    p.connectionEnd = qMin( pos, n );
  }

  /**
   * "user/password@database" as the Oracle and ODBC drivers read it: the user up to the
   * first "/" or "@", the password up to the next "@", the database after it. ODBC ends the
   * connection at the first ","; Oracle keeps a trailing ":table,..." list.
   */
  void ogrCsReadUserAt( const QString &s, OgrCsParsed &p )
  {
    const bool odbc = p.form == QLatin1String( "ODBC" );
    int end = s.indexOf( '|', p.prefixLength );
    if ( end < 0 )
      end = s.size();
    if ( odbc )
    {
      const int comma = s.indexOf( ',', p.prefixLength );
      if ( comma >= 0 && comma < end )
        end = comma;
    }
    p.connectionEnd = end;
    const QString text = s.mid( p.prefixLength, end - p.prefixLength );

    int at = -1;
    int slash = -1;
    if ( odbc )
    {
      at = text.indexOf( '@' );
      if ( at >= 0 )
      {
        slash = text.left( at ).indexOf( '/' );
      }
    }
    else
    {
      int i = 0;
      while ( i < text.size() && text.at( i ) != '/' && text.at( i ) != '@' )
        ++i;
      if ( i < text.size() && text.at( i ) == '/' )
      {
        slash = i++;
        while ( i < text.size() && text.at( i ) != '@' )
          ++i;
      }
      if ( i < text.size() )
        at = i;
    }

    const int userEnd = slash >= 0 ? slash : ( at >= 0 ? at : ( odbc ? 0 : text.size() ) );
    OgrCsItem user;
    user.key = QStringLiteral( "user" );
    user.start = user.valueStart = p.prefixLength;
    user.end = p.prefixLength + userEnd;
    user.value = text.left( userEnd );
    p.items << user;

    if ( slash >= 0 )
    {
      OgrCsItem password;
      password.key = QStringLiteral( "password" );
      password.start = p.prefixLength + slash; // the item takes its slash along
      password.valueStart = password.start + 1;
      password.end = p.prefixLength + ( at >= 0 ? at : text.size() );
      password.value = s.mid( password.valueStart, password.end - password.valueStart );
      p.items << password;
    }

    OgrCsItem database;
    database.key = QStringLiteral( "database" );
    if ( at >= 0 || odbc )
    {
      const int from = at >= 0 ? at + 1 : 0;
      database.start = database.valueStart = p.prefixLength + from;
      database.end = end;
      database.value = text.mid( from );
      p.items << database;
    }
  }

  //! "server,instance,database,user,password[,layer[,version]]" without quoting.
  void ogrCsReadSde( const QString &s, OgrCsParsed &p )
  {
    int end = s.indexOf( '|', p.prefixLength );
    if ( end < 0 )
      end = s.size();
    p.connectionEnd = end;
    static const char *const sKeys[] = { "host", "port", "database", "user", "password" };
    int pos = p.prefixLength;
    for ( int field = 0; pos <= end; ++field )
    {
      int comma = s.indexOf( ',', pos );
      if ( comma < 0 || comma > end )
        comma = end;
      OgrCsItem item;
      item.start = item.valueStart = pos;
      item.end = comma;
      item.value = s.mid( pos, comma - pos );
      item.key = field < 5 ? QString::fromLatin1( sKeys[field] ) : QStringLiteral( "layer" );
      if ( field == 1 && item.value.startsWith( QLatin1String( "PORT:" ), Qt::CaseInsensitive ) )
        item.value = item.value.mid( 5 );
      p.items << item;
      pos = comma + 1;
    }
  }

  bool ogrCsParse( const QString &source, OgrCsParsed &p )
  {
    p.form = ogrCsForm( source, p.prefixLength );
    if ( p.form.isEmpty() )
      return false;
    if ( p.form == QLatin1String( "PG" ) && ogrCsIsPgUri( source, p.prefixLength ) )
      ogrCsReadPgUri( source, p );
    else if ( p.form == QLatin1String( "PG" ) )
      ogrCsReadPg( source, p );
    else if ( p.form == QLatin1String( "MySQL" ) || p.form == QLatin1String( "Ingres" ) )
      ogrCsReadSeparated( source, p, ',' );
    else if ( p.form == QLatin1String( "IDB" ) )
      ogrCsReadSeparated( source, p, ' ' );
    else if ( p.form == QLatin1String( "MSSQL" ) )
      ogrCsReadMssql( source, p );
    else if ( p.form == QLatin1String( "OCI" ) || p.form == QLatin1String( "ODBC" ) )
      ogrCsReadUserAt( source, p );
    else
      ogrCsReadSde( source, p );
    return true;
  }

  //! Whether \a key names the password in the form \a form.
  bool ogrCsIsPasswordKey( const QString &form, const QString &key )
  {
    if ( form == QLatin1String( "IDB" ) )
      return key == QLatin1String( "pass" );
    if ( form == QLatin1String( "MSSQL" ) )
      return key == QLatin1String( "pwd" ) || key == QLatin1String( "password" );
    return key == QLatin1String( "password" );
  }

  //! The index of the password item; -1 without one.
  int ogrCsPasswordIndex( const OgrCsParsed &p )
  {
    for ( int i = 0; i < p.items.size(); ++i )
    {
      if ( ogrCsIsPasswordKey( p.form, p.items.at( i ).key ) )
        return i;
    }
    return -1;
  }

  //! The keys GDAL's PostGIS raster driver takes out of a "PG:" source for itself.
  bool ogrCsIsRasterKey( const QString &key )
  {
    return key == QLatin1String( "schema" ) || key == QLatin1String( "table" ) || key == QLatin1String( "column" )
           || key == QLatin1String( "where" ) || key == QLatin1String( "mode" ) || key == QLatin1String( "outdb_resolution" );
  }

  /**
   * Whether the connection of \a p names nothing but what a stored connection of its form
   * holds (host, port, database, user), each once: a stored password may only go back into
   * such a string. Any other key (a second host address, a service file, a weaker SSL mode,
   * an ODBC address) could send it somewhere the stored connection does not go.
   */
  bool ogrCsOnlyStoredKeys( const OgrCsParsed &p )
  {
    QStringList allowed;
    if ( p.form == QLatin1String( "PG" ) )
      allowed = QStringList { "dbname", "host", "port", "user" };
    else if ( p.form == QLatin1String( "MySQL" ) )
      allowed = QStringList { QString(), "host", "port", "user" };
    else if ( p.form == QLatin1String( "Ingres" ) )
      allowed = QStringList { "driver", "dbname", "userid" };
    else if ( p.form == QLatin1String( "IDB" ) )
      allowed = QStringList { "dbname", "server", "user" };
    else if ( p.form == QLatin1String( "MSSQL" ) )
      allowed = QStringList { "server", "uid", "database" };
    else
      return true; // positional forms: nothing but their fields can be named

    QStringList seen;
    for ( int i = 0; i < p.items.size(); ++i )
    {
      const QString &key = p.items.at( i ).key;
      // what GDAL's raster driver takes for itself never reaches libpq (see ogrCsRasterAgrees())
      if ( p.form == QLatin1String( "PG" ) && !p.uri && ogrCsIsRasterKey( key ) )
        continue;
      // MySQL's database is its first, key-less item
      if ( key.isEmpty() && !( p.form == QLatin1String( "MySQL" ) && i == 0 ) )
        return false;
      if ( ogrCsIsPasswordKey( p.form, key ) || !allowed.contains( key ) || seen.contains( key ) )
        return false;
      seen << key;
    }
    return true;
  }

  //! The connection the items of \a p name (the last value of a key where it is named twice).
  SkrOgrConnectionString::Connection ogrCsConnection( const OgrCsParsed &p )
  {
    SkrOgrConnectionString::Connection connection;
    connection.form = p.form;
    for ( const OgrCsItem &item : qAsConst( p.items ) )
    {
      const QString &key = item.key;
      if ( ogrCsIsPasswordKey( p.form, key ) )
      {
        connection.password = item.value;
      }
      else if ( key == QLatin1String( "host" ) || key == QLatin1String( "server" ) )
      {
        connection.host = item.value;
        if ( p.form == QLatin1String( "MSSQL" ) && item.value.contains( ',' ) )
        {
          connection.host = item.value.section( ',', 0, 0 );
          connection.port = item.value.section( ',', 1 );
        }
      }
      else if ( key == QLatin1String( "port" ) )
        connection.port = item.value;
      else if ( key == QLatin1String( "dbname" ) || key == QLatin1String( "database" ) )
        connection.database = item.value;
      else if ( key == QLatin1String( "user" ) || key == QLatin1String( "userid" ) || key == QLatin1String( "uid" ) )
        connection.user = item.value;
      else if ( key.isEmpty() && p.form == QLatin1String( "MySQL" ) && connection.database.isEmpty() )
        connection.database = item.value;
    }
    return connection;
  }

  /**
   * What libpq reads from \a driver, a connection as GDAL's PostGIS raster driver hands it on
   * (SkrOgrConnectionString::rasterDriverConnection()): libpq gets that text whole, and a
   * "|" in it is a character like any other.
   */
  void ogrCsParseDriverConnection( const QString &driver, OgrCsParsed &q )
  {
    q.form = QStringLiteral( "PG" );
    q.prefixLength = 3;
    if ( driver.size() >= q.prefixLength )
      ogrCsReadPg( driver, q, false );
  }

  /**
   * Whether GDAL's PostGIS raster driver, reading \a source, hands libpq the connection
   * \a p names: only the keys of a stored connection, each once, with the same values. A
   * string whose quoting the driver reads otherwise (a double quote inside a quoted value)
   * could name another server there. With \a whole, the driver reads the whole string (as
   * it does when it opens it): what follows a "|" goes to libpq too; else only the
   * connection up to the layer's options.
   */
  bool ogrCsRasterAgrees( const QString &source, const OgrCsParsed &p, bool whole )
  {
    if ( p.form != QLatin1String( "PG" ) || p.uri || !source.startsWith( QLatin1String( "PG:" ), Qt::CaseInsensitive ) )
      return true;
    const QString driver = SkrOgrConnectionString::rasterDriverConnection( whole ? source : source.left( p.connectionEnd ) );
    OgrCsParsed q;
    ogrCsParseDriverConnection( driver, q );
    if ( !ogrCsOnlyStoredKeys( q ) )
      return false;
    const SkrOgrConnectionString::Connection a = ogrCsConnection( p );
    const SkrOgrConnectionString::Connection b = ogrCsConnection( q );
    return a.host == b.host && a.port == b.port && a.database == b.database && a.user == b.user && a.password == b.password;
  }

  //! \a source without the password item of \a p (with the separator that belongs to it).
  QString ogrCsCut( const QString &source, const OgrCsParsed &p, int index )
  {
    const OgrCsItem &item = p.items.at( index );
    QString s = source;
    int start = item.start;
    int end = item.end;
    if ( p.uri )
    {
      // a parameter goes with one "&" beside it (or its "?" when it is the only one); the
      // password of the user part is cut with its colon
      const bool parameter = start > 0 && ( s.at( start - 1 ) == '?' || s.at( start - 1 ) == '&' );
      if ( parameter && s.at( start - 1 ) == '&' )
        --start;
      else if ( parameter && end < p.connectionEnd && s.at( end ) == '&' )
        ++end;
      else if ( parameter )
        --start;
    }
    else if ( p.form == QLatin1String( "PG" ) || p.form == QLatin1String( "IDB" ) )
    {
      // the blanks after it go along, or those before it when none follow
      int after = end;
      while ( after < p.connectionEnd && ogrCsBlank( s.at( after ) ) )
        ++after;
      if ( after > end )
      {
        end = after;
      }
      else
      {
        while ( start > p.prefixLength && ogrCsBlank( s.at( start - 1 ) ) )
          --start;
      }
    }
    else if ( p.form == QLatin1String( "MySQL" ) || p.form == QLatin1String( "Ingres" ) || p.form == QLatin1String( "MSSQL" ) )
    {
      const QChar separator = p.form == QLatin1String( "MSSQL" ) ? QChar( ';' ) : QChar( ',' );
      if ( start > p.prefixLength && s.at( start - 1 ) == separator )
        --start;
      else if ( end < p.connectionEnd && s.at( end ) == separator )
        ++end;
    }
    else if ( p.form == QLatin1String( "OCI" ) && p.items.at( 0 ).value.isEmpty() )
    {
      // without a user the slash stays: it asks for the system's own login
      start = item.valueStart;
    }
    else if ( p.form == QLatin1String( "SDE" ) )
    {
      start = item.valueStart;
    }
    s.remove( start, end - start );
    return s;
  }

  /**
   * Whether \a password can be carried by \a form unquoted: none of \a forbidden, no control
   * characters and, with \a noBlanks, no blanks.
   */
  bool ogrCsCarries( const QString &password, const QString &forbidden, bool noBlanks )
  {
    for ( const QChar c : password )
    {
      if ( c.category() == QChar::Other_Control || forbidden.contains( c ) || ( noBlanks && c.isSpace() ) )
        return false;
    }
    return true;
  }
}

bool SkrOgrConnectionString::parse( const QString &source, Connection &connection )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) )
    return false;
  connection = ogrCsConnection( p );
  return true;
}

QString SkrOgrConnectionString::rasterDriverConnection( const QString &source, QList<QPair<QString, QString> > *rasterItems, bool *quotesClosed )
{
  if ( rasterItems )
    rasterItems->clear();
  if ( quotesClosed )
    *quotesClosed = true;
  int prefixLength = 0;
  if ( ogrCsForm( source, prefixLength ) != QLatin1String( "PG" ) || !source.startsWith( QLatin1String( "PG:" ), Qt::CaseInsensitive ) )
    return QString();
  QString s = source.mid( source.indexOf( ':' ) + 1 );
  s.replace( '\'', '"' );
  QStringList parts;
  QString part;
  bool inString = false;
  for ( int i = 0; i < s.size(); ++i )
  {
    const QChar c = s.at( i );
    if ( !inString && c == ' ' )
    {
      if ( !part.isEmpty() )
        parts << part;
      part.clear();
      continue;
    }
    if ( c == '"' )
    {
      inString = !inString;
      continue;
    }
    if ( inString && c == '\\' && i + 1 < s.size() && ( s.at( i + 1 ) == '"' || s.at( i + 1 ) == '\\' ) )
      ++i;
    part += s.at( i );
  }
  if ( !part.isEmpty() )
    parts << part;
  if ( quotesClosed )
    *quotesClosed = !inString;

  QStringList forLibpq;
  for ( const QString &p : qAsConst( parts ) )
  {
    // the driver's own keys, as "key=value" or "key:value"
    int at = -1;
    for ( int i = 0; i < p.size() && at < 0; ++i )
    {
      if ( p.at( i ) == '=' || p.at( i ) == ':' )
        at = i;
    }
    const QString key = at < 0 ? QString() : p.left( at ).toLower();
    if ( at >= 0 && ogrCsIsRasterKey( key ) )
    {
      if ( rasterItems )
        *rasterItems << qMakePair( key, p.mid( at + 1 ) );
      continue;
    }
    forLibpq << p;
  }
  return QStringLiteral( "PG:" ) + forLibpq.join( ' ' );
}

QList<QPair<QString, QString> > SkrOgrConnectionString::postgresItems( const QString &source )
{
  QList<QPair<QString, QString> > items;
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) || p.form != QLatin1String( "PG" ) )
    return items;
  for ( const OgrCsItem &item : qAsConst( p.items ) )
    items << qMakePair( item.key, item.value );
  return items;
}

bool SkrOgrConnectionString::isConnectionString( const QString &source )
{
  int prefixLength = 0;
  return !ogrCsForm( source, prefixLength ).isEmpty();
}

QList<QPair<QString, QString> > SkrOgrConnectionString::rasterDriverItems( const QString &source )
{
  QList<QPair<QString, QString> > items;
  const QString driver = rasterDriverConnection( source );
  if ( driver.isEmpty() )
    return items;
  OgrCsParsed q;
  ogrCsParseDriverConnection( driver, q );
  for ( const OgrCsItem &item : qAsConst( q.items ) )
    items << qMakePair( item.key, item.value );
  return items;
}

bool SkrOgrConnectionString::namesOnlyStoredKeys( const QString &source, Reader reader )
{
  OgrCsParsed p;
  return ogrCsParse( source, p ) && ogrCsOnlyStoredKeys( p ) && ogrCsRasterAgrees( source, p, reader == RasterReader );
}

QString SkrOgrConnectionString::serviceSentElsewhere( const QString &source )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) || p.form != QLatin1String( "PG" ) )
    return QString();
  QString service;
  bool server = false;
  for ( const OgrCsItem &item : qAsConst( p.items ) )
  {
    if ( item.key == QLatin1String( "service" ) )
      service = item.value;
    else if ( item.key == QLatin1String( "host" ) || item.key == QLatin1String( "hostaddr" ) || item.key == QLatin1String( "port" ) )
      server = server || !item.value.trimmed().isEmpty();
  }
  return server ? service : QString();
}

QString SkrOgrConnectionString::noPasswordFile()
{
  return QStringLiteral( "/dev/null/nopasswords" );
}

QString SkrOgrConnectionString::withoutLibpqCredentials( const QString &source, Reader reader )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) || p.form != QLatin1String( "PG" ) )
    return source;
  // GDAL's raster driver hands libpq the whole string: there they come after all of it
  if ( reader == RasterReader && !p.uri && !rasterDriverConnection( source ).isEmpty() )
    p.connectionEnd = source.size();
  QString connection = source.left( p.connectionEnd );
  if ( p.uri )
  {
    if ( p.uriParameters < 0 )
      connection += '?';
    else if ( connection.size() > p.uriParameters && !connection.endsWith( '&' ) )
      connection += '&';
    connection += QStringLiteral( "passfile=%1&password=" ).arg( QString::fromLatin1( QUrl::toPercentEncoding( noPasswordFile() ) ) );
  }
  else
  {
    // two blanks: a backslash ending a bare value takes one of them into the value. The
    // empty password comes last, after an application name: GDAL's raster driver drops the
    // quotes of the values it hands on and adds an application name of its own when the
    // string has none, which an empty password without its quotes would then take as value.
    connection += QStringLiteral( "  application_name=Skerry passfile=%1 password=''" ).arg( quotePgValue( noPasswordFile() ) );
  }
  return connection + source.mid( p.connectionEnd );
}

QList<QPair<QString, QString> > SkrOgrConnectionString::libpqEnvironmentStandIns( const QStringList &named )
{
  // libpq's keys that its environment variables or a service file fill when a connection
  // leaves them out, with the value libpq takes when nothing names them (the password and
  // its file are kept out elsewhere); keys without a variable come only from a service
  static const char *const sEnvironment[][3] =
  {
    { "PGHOST", "host", "" },
    { "PGHOSTADDR", "hostaddr", "" },
    { "PGPORT", "port", "5432" },
    { "PGDATABASE", "dbname", "" },
    { "PGUSER", "user", "" },
    { "PGOPTIONS", "options", "" },
    { "PGAPPNAME", "application_name", "Skerry" },
    { nullptr, "fallback_application_name", "" },
    { "PGSSLMODE", "sslmode", "prefer" },
    { "PGREQUIRESSL", "sslmode", "prefer" },
    { "PGSSLCOMPRESSION", "sslcompression", "0" },
    { nullptr, "sslpassword", "" },
    { "PGSSLROOTCERT", "sslrootcert", "" },
    { "PGSSLCRL", "sslcrl", "" },
    { "PGSSLCRLDIR", "sslcrldir", "" },
    { "PGSSLSNI", "sslsni", "1" },
    { "PGREQUIREPEER", "requirepeer", "" },
    { "PGSSLMINPROTOCOLVERSION", "ssl_min_protocol_version", "TLSv1.2" },
    { "PGSSLMAXPROTOCOLVERSION", "ssl_max_protocol_version", "" },
    { "PGKRBSRVNAME", "krbsrvname", "postgres" },
    { "PGGSSLIB", "gsslib", "" },
    { "PGCONNECT_TIMEOUT", "connect_timeout", "15" },
    { "PGCLIENTENCODING", "client_encoding", "" },
    { "PGTARGETSESSIONATTRS", "target_session_attrs", "any" },
    { "PGCHANNELBINDING", "channel_binding", "prefer" },
    { nullptr, "replication", "" },
    { nullptr, "keepalives", "1" },
    { nullptr, "tcp_user_timeout", "0" },
  };
  QList<QPair<QString, QString> > standIns;
  QStringList given = named;
  const auto add = [&standIns, &given]( const QString & key, const QString & value )
  {
    if ( given.contains( key ) )
      return;
    given << key;
    standIns << qMakePair( key, value );
  };
  // the user's client certificate and key are credentials too; no GSSAPI encryption by the
  // user's Kerberos tickets (a server that asks for Kerberos authentication still gets them:
  // libpq 15 cannot refuse a method)
  add( QStringLiteral( "sslcert" ), noPasswordFile() );
  add( QStringLiteral( "sslkey" ), noPasswordFile() );
  add( QStringLiteral( "gssencmode" ), QStringLiteral( "disable" ) );
  // a service libpq reads (the connection's own, else $PGSERVICE's) fills every key left
  // out, before the environment does
  const bool service = named.contains( QLatin1String( "service" ) ) || qEnvironmentVariableIsSet( "PGSERVICE" );
  for ( const auto &entry : sEnvironment )
  {
    if ( service || ( entry[0] && qEnvironmentVariableIsSet( entry[0] ) ) )
      add( QLatin1String( entry[1] ), QLatin1String( entry[2] ) );
  }
  return standIns;
}

QString SkrOgrConnectionString::withoutLibpqEnvironment( const QString &source, Reader reader )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) || p.form != QLatin1String( "PG" ) )
    return source;
  // the keys libpq reads from the string, as the reader hands it on
  QStringList named;
  QString password;
  const bool raster = reader == RasterReader && !p.uri && !rasterDriverConnection( source ).isEmpty();
  for ( const auto &item : raster ? rasterDriverItems( source ) : postgresItems( source.left( p.connectionEnd ) ) )
  {
    named << item.first;
    if ( item.first == QLatin1String( "password" ) )
      password = item.second;
  }
  // a password the connection brings is its own: libpq then reads no password file either
  const auto credentials = [&password, reader]( const QString & connection )
  {
    return password.isEmpty() ? withoutLibpqCredentials( connection, reader ) : connection;
  };
  QString values;
  for ( const auto &standIn : libpqEnvironmentStandIns( named ) )
  {
    if ( raster && standIn.second.isEmpty() )
      return QString();
    values += p.uri ? QStringLiteral( "%1=%2&" ).arg( standIn.first, QString::fromLatin1( QUrl::toPercentEncoding( standIn.second ) ) )
              : QStringLiteral( "  %1=%2" ).arg( standIn.first, quotePgValue( standIn.second ) );
  }
  if ( values.isEmpty() )
    return credentials( source );
  // before what withoutLibpqCredentials() adds at the end of the connection
  const int end = raster ? source.size() : p.connectionEnd;
  QString connection = source.left( end );
  if ( p.uri )
  {
    if ( p.uriParameters < 0 )
      connection += '?';
    else if ( connection.size() > p.uriParameters && !connection.endsWith( '&' ) )
      connection += '&';
    values.chop( 1 );
  }
  return credentials( connection + values + source.mid( end ) );
}

QString SkrOgrConnectionString::removePassword( const QString &source )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) )
    return source;
  QString result = source;
  // a string naming the password twice loses both
  for ( int index = ogrCsPasswordIndex( p ); index >= 0; index = ogrCsPasswordIndex( p ) )
  {
    const QString before = result;
    result = ogrCsCut( result, p, index );
    p = OgrCsParsed();
    ogrCsParse( result, p );
    if ( result == before || ( p.form == QLatin1String( "OCI" ) || p.form == QLatin1String( "SDE" ) ) )
      break;
  }
  return result;
}

QString SkrOgrConnectionString::withPassword( const QString &source, const QString &password, QString *error )
{
  if ( error )
    error->clear();
  const QString bare = removePassword( source );
  OgrCsParsed p;
  if ( !ogrCsParse( bare, p ) )
  {
    if ( error )
      *error = ogrCsTr( "The data source is no database connection that takes a password." );
    return QString();
  }

  const QString &form = p.form;
  const QString connection = bare.left( p.connectionEnd );
  const QString options = bare.mid( p.connectionEnd );

  bool carried = true;
  QString result;
  if ( form == QLatin1String( "PG" ) && p.uri )
  {
    // percent-encoded in the user part: "user:password@host"
    const int authority = connection.indexOf( QLatin1String( "://" ) ) + 3;
    int at = authority;
    while ( at < connection.size() && connection.at( at ) != '@' && connection.at( at ) != '/' )
      ++at;
    const QString encoded = ':' + QString::fromLatin1( QUrl::toPercentEncoding( password ) );
    result = connection;
    if ( at < connection.size() && connection.at( at ) == '@' )
      result.insert( at, encoded );
    else
      result.insert( authority, encoded + '@' );
  }
  else if ( form == QLatin1String( "PG" ) )
  {
    // a trailing blank (as the string was built) stays last
    if ( connection.endsWith( ' ' ) || connection.size() == p.prefixLength )
      result = connection + QStringLiteral( "password=" ) + SkrOgrConnectionString::quotePgValue( password ) + ( connection.endsWith( ' ' ) ? QStringLiteral( " " ) : QString() );
    else
      result = connection + QStringLiteral( " password=" ) + SkrOgrConnectionString::quotePgValue( password );
  }
  else if ( form == QLatin1String( "MySQL" ) || form == QLatin1String( "Ingres" ) )
  {
    carried = ogrCsCarries( password, QStringLiteral( ",=\"|" ), false );
    result = connection + QStringLiteral( ",password=" ) + password;
  }
  else if ( form == QLatin1String( "IDB" ) )
  {
    carried = ogrCsCarries( password, QStringLiteral( "=\"|" ), true );
    result = connection + QStringLiteral( " pass=" ) + password;
  }
  else if ( form == QLatin1String( "MSSQL" ) )
  {
    carried = ogrCsCarries( password, QStringLiteral( ";={}|" ), false );
    // after the user, where the connection dialog puts it
    int at = connection.size();
    for ( const OgrCsItem &item : qAsConst( p.items ) )
    {
      if ( item.key == QLatin1String( "uid" ) )
        at = item.end;
    }
    result = connection;
    result.insert( at, QStringLiteral( ";pwd=" ) + password );
  }
  else if ( form == QLatin1String( "OCI" ) || form == QLatin1String( "ODBC" ) )
  {
    carried = ogrCsCarries( password, QStringLiteral( "/@:,|" ), form == QLatin1String( "OCI" ) );
    const OgrCsItem &user = p.items.at( 0 );
    // ODBC takes a user and a password only before an "@"
    const bool odbcWithoutUser = form == QLatin1String( "ODBC" ) && !connection.mid( p.prefixLength ).contains( '@' );
    if ( odbcWithoutUser )
    {
      if ( error )
        *error = ogrCsTr( "The connection names no user, so it takes no password." );
      return QString();
    }
    result = connection;
    if ( user.value.isEmpty() && user.end < connection.size() && connection.at( user.end ) == '/' )
      result.insert( user.end + 1, password );
    else
      result.insert( user.end, '/' + password );
  }
  else // SDE
  {
    carried = ogrCsCarries( password, QStringLiteral( ",|" ), false );
    QStringList fields = connection.mid( p.prefixLength ).split( ',' );
    while ( fields.size() < 5 )
      fields << QString();
    fields[4] = password;
    result = connection.left( p.prefixLength ) + fields.join( ',' );
  }

  if ( !carried )
  {
    if ( error )
      *error = ogrCsTr( "The password holds a character this kind of connection cannot carry." );
    return QString();
  }
  return result + options;
}

namespace
{
  //! \a text with the spans (start, end) replaced by asterisks; spans that overlap go together.
  QString ogrCsMaskSpans( const QString &text, QList<QPair<int, int> > spans )
  {
    std::sort( spans.begin(), spans.end() );
    QList<QPair<int, int> > merged;
    for ( const auto &span : qAsConst( spans ) )
    {
      if ( span.second <= span.first )
        continue;
      if ( !merged.isEmpty() && span.first <= merged.last().second )
        merged.last().second = std::max( merged.last().second, span.second );
      else
        merged << span;
    }
    QString result = text;
    for ( int i = merged.size() - 1; i >= 0; --i )
      result.replace( merged.at( i ).first, merged.at( i ).second - merged.at( i ).first, QStringLiteral( "*****" ) );
    return result;
  }

  /**
   * The values of the password keys that stand in \a text ("password=...", "pass=...",
   * "pwd=...", in any case, after the start, a blank or a separator): quoted as the forms
   * quote them ('...' with backslash escapes, "...", {...}) or bare up to the next blank or
   * separator.
   */
  void ogrCsPasswordValueSpans( const QString &text, const QStringList &known, QList<QPair<int, int> > &spans )
  {
    static const QRegularExpression sKey( QStringLiteral( "(?:^|(?<=[\\s;,?&|(]))(?:password|pass|pwd)\\s*=\\s*" ),
                                          QRegularExpression::CaseInsensitiveOption );
    QRegularExpressionMatchIterator it = sKey.globalMatch( text );
    const int n = text.size();
    while ( it.hasNext() )
    {
      const QRegularExpressionMatch m = it.next();
      int start = m.capturedEnd();
      if ( start >= n )
        continue;
      const QChar open = text.at( start );
      int end = start;
      if ( open == '\'' || open == '"' || open == '{' )
      {
        const QChar close = open == '{' ? QChar( '}' ) : open;
        end = start + 1;
        while ( end < n )
        {
          const QChar c = text.at( end );
          if ( c == '\\' && open != '{' && end + 1 < n )
          {
            end += 2;
            continue;
          }
          if ( c == close )
          {
            // a doubled closing brace is one brace of the value
            if ( open == '{' && end + 1 < n && text.at( end + 1 ) == '}' )
            {
              end += 2;
              continue;
            }
            break;
          }
          ++end;
        }
        ++start;
      }
      else
      {
        while ( end < n && !text.at( end ).isSpace() && !QStringLiteral( ";,&|" ).contains( text.at( end ) ) )
          ++end;
        // the message's own punctuation after the value ("password=x: refused") stays,
        // unless it belongs to a password of the connection
        int knownEnd = -1;
        for ( const QString &password : known )
        {
          if ( !password.isEmpty() && text.midRef( start, end - start ).startsWith( password ) )
            knownEnd = std::max( knownEnd, start + password.size() );
        }
        if ( knownEnd >= 0 )
          end = knownEnd;
        else
        {
          while ( end > start && QStringLiteral( ":.)" ).contains( text.at( end - 1 ) ) )
            --end;
        }
      }
      spans << qMakePair( start, std::min( end, n ) );
    }
  }
}

QString SkrOgrConnectionString::maskPassword( const QString &text, const QString &source )
{
  // a password is masked where it stands: as the value of a password key, in the user part
  // of a web address, and in the source itself where a message repeats it; never wherever
  // its letters happen to occur (a short password would mask half the message)
  QList<QPair<int, int> > spans;
  OgrCsParsed p;
  QStringList passwords;
  QStringList others;
  if ( ogrCsParse( source, p ) )
  {
    const QString connection = source.left( p.connectionEnd );
    for ( int at = connection.isEmpty() ? -1 : text.indexOf( connection ); at >= 0; at = text.indexOf( connection, at + 1 ) )
    {
      for ( const OgrCsItem &item : qAsConst( p.items ) )
      {
        if ( ogrCsIsPasswordKey( p.form, item.key ) )
          spans << qMakePair( at + item.valueStart, at + item.end );
      }
    }
    for ( const OgrCsItem &item : qAsConst( p.items ) )
    {
      if ( ogrCsIsPasswordKey( p.form, item.key ) )
        passwords << source.mid( item.valueStart, item.end - item.valueStart ) << item.value;
      else
        others << item.value;
    }
  }
  ogrCsPasswordValueSpans( text, passwords, spans );
  QString result = ogrCsMaskSpans( text, spans );
  result = maskStandalone( result, passwords, others );
  // web addresses carry one in their user part, in a connection string or any other source
  return SkrSourceAccess::maskAddressPasswords( result, source );
}

QString SkrOgrConnectionString::maskStandalone( const QString &text, const QStringList &passwords, const QStringList &others )
{
  QStringList candidates;
  for ( const QString &password : passwords )
  {
    // short ones, and those that are also another value of the connection (a user named
    // like the password), are masked only where they stand as passwords
    if ( password.size() < 4 || others.contains( password, Qt::CaseInsensitive ) || candidates.contains( password ) )
      continue;
    candidates << password;
  }
  // the longer first: one may hold another
  std::sort( candidates.begin(), candidates.end(), []( const QString & a, const QString & b ) { return a.size() > b.size(); } );
  auto boundary = []( QChar c ) { return c.isSpace() || QStringLiteral( "'\"()<>[]" ).contains( c ); };
  QString result = text;
  for ( const QString &password : qAsConst( candidates ) )
  {
    QList<QPair<int, int> > spans;
    for ( int at = result.indexOf( password ); at >= 0; at = result.indexOf( password, at + 1 ) )
    {
      const int end = at + password.size();
      const bool before = at == 0 || boundary( result.at( at - 1 ) ) || result.at( at - 1 ) == ':';
      const bool after = end == result.size() || boundary( result.at( end ) ) || QStringLiteral( ".,;:" ).contains( result.at( end ) );
      if ( before && after )
        spans << qMakePair( at, end );
    }
    result = ogrCsMaskSpans( result, spans );
  }
  return result;
}

int SkrOgrConnectionString::optionsStart( const QString &source )
{
  OgrCsParsed p;
  if ( !ogrCsParse( source, p ) )
  {
    // a file name may hold "|": only one followed by "key=value" starts the options
    static const QRegularExpression sOption( QStringLiteral( "\\|[A-Za-z_][A-Za-z0-9_]*=" ) );
    const QRegularExpressionMatch match = sOption.match( source );
    return match.hasMatch() ? match.capturedStart() : -1;
  }
  return p.connectionEnd < source.size() ? p.connectionEnd : -1;
}

void SkrOgrConnectionString::setPasswordLookup( PasswordLookup lookup )
{
  sOgrCsLookup = lookup;
}

void SkrOgrConnectionString::setPromptAllowed( bool allowed )
{
  sOgrCsPromptAllowed = allowed;
}

bool SkrOgrConnectionString::promptAllowed()
{
  return sOgrCsPromptAllowed;
}

bool SkrOgrConnectionString::restorePassword( QString &source, QString *error, Reader reader )
{
  if ( error )
    error->clear();
  Connection connection;
  if ( !parse( source, connection ) || !connection.password.isEmpty() )
    return true;

  QString password;
  bool found = false;
  OgrCsParsed parsed;
  ogrCsParse( source, parsed );
  const bool onlyStored = ogrCsOnlyStoredKeys( parsed ) && ogrCsRasterAgrees( source, parsed, reader == RasterReader );
  if ( sOgrCsLookup && onlyStored )
  {
    password = sOgrCsLookup( connection );
    found = !password.isEmpty();
  }

  // the user is shown the connection; where GDAL's raster driver, which gets the whole
  // string, hands libpq another, that one
  const int optionsAt = optionsStart( source );
  QString shown = optionsAt < 0 ? source : source.left( optionsAt );
  if ( reader == RasterReader && !ogrCsRasterAgrees( source, parsed, true ) )
    shown = rasterDriverConnection( source );
  // a PostgreSQL connection a project not trusted may not reach by itself waits for its trust: nothing is asked for it
  const bool postgres = connection.form == QLatin1String( "PG" );
  const QString untrusted = SkrSourceAccess::untrustedNamingFile();
  if ( !found && postgres && !SkrPostgresConnections::awaitingTrust( source, reader, untrusted ).isEmpty() )
    return true;
  // one that may use libpq's own credentials (the user's, a trusted project's) goes with
  // them as it is where they may give a password; else the user is asked, and without an
  // answer it goes all the same: GDAL's driver then says what the server said, and the
  // layer which credentials were tried
  const bool libpqMayServe = postgres && untrusted.isEmpty();
  if ( !found && libpqMayServe && SkrPostgresConnections::libpqOffersCredentials( source, reader ) )
    return true;
  if ( !found && sOgrCsPromptAllowed && SkrCredentials::instance() )
  {
    QString user = connection.user;
    found = SkrCredentials::instance()->get( shown, user, password,
            ogrCsTr( "The project does not keep passwords. Enter the password of %1 for this connection:" )
            .arg( connection.user.isEmpty() ? ogrCsTr( "the connection" ) : connection.user ) );
  }
  if ( !found )
  {
    if ( libpqMayServe )
      return true;
    // libpq's own credentials (its password file, $PGPASSWORD) serve a stored connection's
    // own server: the source goes as it is, and confineLibpqCredentials() lets them go with it
    if ( postgres && onlyStored )
    {
      SkrDataSourceURI stored;
      stored.setConnection( connection.host, connection.port, connection.database, connection.user, QString() );
      if ( !SkrPostgresConnections::find( stored ).isEmpty() )
        return true;
    }
    if ( error )
      *error = ogrCsTr( "No password is known for the connection %1." ).arg( shown );
    return false;
  }

  QString withError;
  const QString restored = withPassword( source, password, &withError );
  if ( restored.isEmpty() )
  {
    if ( error )
      *error = withError;
    return false;
  }
  source = restored;
  return true;
}

QString SkrOgrConnectionString::quotePgValue( const QString &value )
{
  QString v = value;
  v.replace( '\\', QLatin1String( "\\\\" ) );
  v.replace( '\'', QLatin1String( "\\'" ) );
  return '\'' + v + '\'';
}

namespace
{
  //! One field of a connection: its translated name and value.
  struct OgrConnectionField
  {
    QString label;
    QString value;
  };

  //! Whether \a value holds a control character (line breaks included), which no form carries.
  bool ogrHasControlCharacter( const QString &value )
  {
    for ( const QChar c : value )
    {
      if ( c.category() == QChar::Other_Control )
        return true;
    }
    return false;
  }

  /**
   * Checks the fields for the characters \a forbidden (and control characters); false with
   * a message naming the first offending field.
   */
  bool ogrFieldsCarry( const QList<OgrConnectionField> &fields, const QString &forbidden, bool noWhitespace, QString *error )
  {
    for ( const OgrConnectionField &f : fields )
    {
      bool bad = ogrHasControlCharacter( f.value );
      for ( const QChar c : f.value )
      {
        if ( forbidden.contains( c ) || ( noWhitespace && c.isSpace() ) )
          bad = true;
      }
      if ( bad )
      {
        if ( error )
        {
          QString shown = forbidden;
          if ( noWhitespace )
            shown += QObject::tr( " or a space" );
          *error = QObject::tr( "The %1 cannot hold any of %2 in this kind of connection." ).arg( f.label, shown );
        }
        return false;
      }
    }
    return true;
  }

  /**
   * Appends \a key=\a value to \a uri after \a separator when the value is given;
   * returns whether it did. Options that only go with another (a port with its host, a
   * password with its user) are appended when this returns true.
   */
  bool appendOption( QString &uri, QLatin1String separator, QLatin1String key, const QString &value )
  {
    if ( value.isEmpty() )
      return false;
    uri += separator + key + QLatin1Char( '=' ) + value;
    return true;
  }
}

QString SkrOgrConnectionString::createDatabaseUri( const QString &connectionType, const QString &host, const QString &database,
    QString port, const QString &user, const QString &password, QString *error )
{
  QString uri;
  if ( error )
    error->clear();

  const OgrConnectionField hostField { QObject::tr( "host" ), host };
  const OgrConnectionField databaseField { QObject::tr( "database" ), database };
  const OgrConnectionField userField { QObject::tr( "user name" ), user };
  const OgrConnectionField passwordField { QObject::tr( "password" ), password };

  static const QRegularExpression digits( QStringLiteral( "^\\d*$" ) );
  const bool portOk = digits.match( port ).hasMatch();
  if ( !portOk )
  {
    if ( error )
      *error = QObject::tr( "The port must be a number." );
  }

  bool ok = portOk;
  if ( !portOk )
    ok = false;
  else if ( connectionType == QLatin1String( "ESRI Personal GeoDatabase" ) )
  {
    if ( ( ok = ogrFieldsCarry( { databaseField }, QString(), false, error ) ) )
      uri = QStringLiteral( "PGeo:" ) + database;
  }
  else if ( connectionType == QLatin1String( "ESRI ArcSDE" ) )
  {
    if ( port.isEmpty() )
      port = QStringLiteral( "5151" );
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( "," ), false, error ) ) )
      uri = QStringLiteral( "SDE:" ) + host + QStringLiteral( ",PORT:" ) + port + ',' + database + ',' + user + ',' + password;
  }
  else if ( connectionType == QLatin1String( "Informix DataBlade" ) )
  {
    // blank-separated key=value pairs without quoting
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( "=" ), true, error ) ) )
    {
      uri = QStringLiteral( "IDB:dbname=" ) + database;
      appendOption( uri, QLatin1String( " " ), QLatin1String( "server" ), host );
      if ( appendOption( uri, QLatin1String( " " ), QLatin1String( "user" ), user ) )
        appendOption( uri, QLatin1String( " " ), QLatin1String( "pass" ), password );
    }
  }
  else if ( connectionType == QLatin1String( "Ingres" ) )
  {
    if ( ( ok = ogrFieldsCarry( { databaseField, userField, passwordField }, QStringLiteral( ",=" ), false, error ) ) )
    {
      uri = QStringLiteral( "@driver=ingres,dbname=" ) + database;
      if ( appendOption( uri, QLatin1String( "," ), QLatin1String( "userid" ), user ) )
        appendOption( uri, QLatin1String( "," ), QLatin1String( "password" ), password );
    }
  }
  else if ( connectionType == QLatin1String( "MySQL" ) )
  {
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( ",=" ), false, error ) ) )
    {
      uri = QStringLiteral( "MySQL:" ) + database;
      if ( appendOption( uri, QLatin1String( "," ), QLatin1String( "host" ), host ) )
        appendOption( uri, QLatin1String( "," ), QLatin1String( "port" ), port );
      if ( appendOption( uri, QLatin1String( "," ), QLatin1String( "user" ), user ) )
        appendOption( uri, QLatin1String( "," ), QLatin1String( "password" ), password );
    }
  }
  else if ( connectionType == QLatin1String( "MSSQL" ) )
  {
    // ODBC-style pairs; OGR itself looks for keys anywhere in the text, so a value may hold neither ";" nor "="
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QStringLiteral( ";={}" ), false, error ) ) )
    {
      uri = QStringLiteral( "MSSQL:" );
      if ( appendOption( uri, QLatin1String( ";" ), QLatin1String( "server" ), host ) && !port.isEmpty() )
        uri += ',' + port;
      if ( appendOption( uri, QLatin1String( ";" ), QLatin1String( "uid" ), user ) )
        appendOption( uri, QLatin1String( ";" ), QLatin1String( "pwd" ), password );
      else
        uri += QLatin1String( ";trusted_connection=yes" );
      appendOption( uri, QLatin1String( ";" ), QLatin1String( "database" ), database );
    }
  }
  else if ( connectionType == QLatin1String( "Oracle Spatial" ) )
  {
    if ( ( ok = ogrFieldsCarry( { hostField, userField, passwordField }, QStringLiteral( "/@:," ), true, error )
                && ogrFieldsCarry( { databaseField }, QStringLiteral( "@:," ), true, error ) ) )
    {
      uri = QStringLiteral( "OCI:" ) + user;
      if ( ( !user.isEmpty() && !password.isEmpty() ) || ( user.isEmpty() && password.isEmpty() ) )
      {
        uri += '/';
        if ( !password.isEmpty() )
          uri += password;
      }
      if ( !host.isEmpty() || !database.isEmpty() )
      {
        uri += '@';
        if ( !host.isEmpty() )
        {
          uri += host;
          if ( !port.isEmpty() )
            uri += ':' + port;
        }
        if ( !database.isEmpty() )
        {
          if ( !host.isEmpty() )
            uri += '/';
          uri += database;
        }
      }
    }
  }
  else if ( connectionType == QLatin1String( "ODBC" ) )
  {
    if ( ( ok = ogrFieldsCarry( { userField, passwordField }, QStringLiteral( "/@:," ), false, error )
                && ogrFieldsCarry( { databaseField }, QStringLiteral( "@:," ), false, error ) ) )
    {
      if ( user.isEmpty() )
        uri = QStringLiteral( "ODBC:" ) + database;
      else if ( password.isEmpty() )
        uri = QStringLiteral( "ODBC:" ) + user + '@' + database;
      else
        uri = QStringLiteral( "ODBC:" ) + user + '/' + password + '@' + database;
    }
  }
  else if ( connectionType == QLatin1String( "OGDI Vectors" ) )
  {
  }
  else if ( connectionType == QLatin1String( "PostgreSQL" ) )
  {
    // libpq reads quoted values with backslash escapes: every value is carried as it is
    if ( ( ok = ogrFieldsCarry( { hostField, databaseField, userField, passwordField }, QString(), false, error ) ) )
    {
      uri = QStringLiteral( "PG:dbname=" ) + quotePgValue( database );
      // quoted when given
      auto quoted = []( const QString & value ) { return value.isEmpty() ? value : quotePgValue( value ); };
      if ( appendOption( uri, QLatin1String( " " ), QLatin1String( "host" ), quoted( host ) ) )
        appendOption( uri, QLatin1String( " " ), QLatin1String( "port" ), quoted( port ) );
      if ( appendOption( uri, QLatin1String( " " ), QLatin1String( "user" ), quoted( user ) ) )
        appendOption( uri, QLatin1String( " " ), QLatin1String( "password" ), quoted( password ) );
      uri += ' ';
    }
  }
  if ( !ok )
    uri.clear();
  return uri;
}
