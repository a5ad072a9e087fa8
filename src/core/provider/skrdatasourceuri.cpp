#include "skrdatasourceuri.h"

#include "skrogrconnectionstring.h"
#include "skrsourceaccess.h"
#include "skrlogger.h"

#include <QStringList>

namespace
{
  //! One key=value pair of a data-source text and where it stands in the text.
  struct Token
  {
    QString key;
    QString value;
    bool hasValue = false;
    int start = 0;
    int end = 0;
    // only for "table"
    QString schema;
    QString table;
    QString geometryColumn;
  };

  bool isBlank( QChar c )
  {
    return c.isSpace();
  }

  //! Reads an SQL identifier in double quotes at \a pos (which holds the opening quote).
  QString readQuotedIdentifier( const QString &text, int &pos )
  {
    QString result;
    ++pos;
    while ( pos < text.size() )
    {
      const QChar c = text.at( pos );
      if ( c == '"' )
      {
        if ( pos + 1 < text.size() && text.at( pos + 1 ) == '"' )
        {
          result += '"';
          pos += 2;
          continue;
        }
        ++pos;
        return result;
      }
      result += c;
      ++pos;
    }
    return result; // unterminated: everything up to the end
  }

  //! Reads a bare identifier at \a pos, ending at a blank, a dot or an opening parenthesis.
  QString readPlainIdentifier( const QString &text, int &pos )
  {
    const int start = pos;
    while ( pos < text.size() && !isBlank( text.at( pos ) ) && text.at( pos ) != '.' && text.at( pos ) != '(' )
      ++pos;
    return text.mid( start, pos - start );
  }

  QString readIdentifier( const QString &text, int &pos )
  {
    if ( pos < text.size() && text.at( pos ) == '"' )
      return readQuotedIdentifier( text, pos );
    return readPlainIdentifier( text, pos );
  }

  //! Reads a parameter value at \a pos: single-quoted with backslash escapes, or up to the next blank.
  QString readValue( const QString &text, int &pos )
  {
    QString result;
    if ( pos < text.size() && text.at( pos ) == '\'' )
    {
      ++pos;
      while ( pos < text.size() )
      {
        const QChar c = text.at( pos );
        if ( c == '\\' && pos + 1 < text.size() )
        {
          result += text.at( pos + 1 );
          pos += 2;
          continue;
        }
        ++pos;
        if ( c == '\'' )
          return result;
        result += c;
      }
      return result; // unterminated quote: the rest of the text
    }

    while ( pos < text.size() && !isBlank( text.at( pos ) ) )
    {
      const QChar c = text.at( pos );
      if ( c == '\\' && pos + 1 < text.size() )
      {
        result += text.at( pos + 1 );
        pos += 2;
        continue;
      }
      result += c;
      ++pos;
    }
    return result;
  }

  //! Reads the table parameter: ["schema".]"table" [(geometry column)].
  void readTable( const QString &text, int &pos, Token &token )
  {
    QString first = readIdentifier( text, pos );
    if ( pos < text.size() && text.at( pos ) == '.' )
    {
      ++pos;
      token.schema = first;
      token.table = readIdentifier( text, pos );
    }
    else
    {
      token.table = first;
    }

    int look = pos;
    while ( look < text.size() && isBlank( text.at( look ) ) )
      ++look;
    if ( look < text.size() && text.at( look ) == '(' )
    {
      pos = look + 1;
      if ( pos < text.size() && text.at( pos ) == '"' )
      {
        token.geometryColumn = readQuotedIdentifier( text, pos );
        while ( pos < text.size() && text.at( pos ) != ')' )
          ++pos;
      }
      else
      {
        const int start = pos;
        while ( pos < text.size() && text.at( pos ) != ')' )
          ++pos;
        token.geometryColumn = text.mid( start, pos - start );
      }
      if ( pos < text.size() )
        ++pos; // the closing parenthesis
    }
  }

  QList<Token> tokenize( const QString &text )
  {
    QList<Token> tokens;
    int pos = 0;
    const int n = text.size();
    while ( pos < n )
    {
      while ( pos < n && isBlank( text.at( pos ) ) )
        ++pos;
      if ( pos >= n )
        break;

      Token token;
      token.start = pos;
      while ( pos < n && text.at( pos ) != '=' && !isBlank( text.at( pos ) ) )
        ++pos;
      token.key = text.mid( token.start, pos - token.start );

      if ( pos >= n || text.at( pos ) != '=' )
      {
        // a word without a value
        token.end = pos;
        tokens << token;
        continue;
      }
      ++pos; // '='
      token.hasValue = true;

      const QString key = token.key.toLower();
      if ( key == QLatin1String( "sql" ) )
      {
        token.value = text.mid( pos );
        pos = n;
      }
      else if ( key == QLatin1String( "table" ) )
      {
        readTable( text, pos, token );
      }
      else
      {
        token.value = readValue( text, pos );
      }
      token.end = pos;
      tokens << token;
    }
    return tokens;
  }

  //! Whether \a value can stand unquoted and reads back unchanged.
  bool isPlainValue( const QString &value )
  {
    if ( value.isEmpty() )
      return false;
    for ( const QChar c : value )
    {
      if ( !( c.isLetterOrNumber() || c == '_' || c == '-' || c == '.' || c == ':' || c == '/' || c == '+' ) )
        return false;
    }
    return true;
  }

  QString plainOrQuoted( const QString &value )
  {
    return isPlainValue( value ) ? value : SkrDataSourceURI::quotedValue( value );
  }

  //! A geometry column can stand bare inside the parentheses when it holds no parenthesis or quote.
  QString geometryColumnText( const QString &column )
  {
    if ( column.contains( ')' ) || column.contains( '"' ) || column.trimmed() != column || column.isEmpty() )
      return SkrDataSourceURI::quotedIdentifier( column );
    return column;
  }
}

SkrDataSourceURI::SkrDataSourceURI() = default;

SkrDataSourceURI::SkrDataSourceURI( QString uri )
{
  parse( uri );
}

void SkrDataSourceURI::parse( const QString &text )
{
  const QList<Token> tokens = tokenize( text );
  for ( const Token &token : tokens )
  {
    if ( !token.hasValue )
    {
      SkrDebugLevel( QStringLiteral( "data source parameter without a value ignored: %1" ).arg( token.key ), 2 );
      continue;
    }

    const QString key = token.key.toLower();
    if ( key == QLatin1String( "dbname" ) )
      mDatabase = token.value;
    else if ( key == QLatin1String( "host" ) )
      mHost = token.value;
    else if ( key == QLatin1String( "port" ) )
      mPort = token.value;
    else if ( key == QLatin1String( "service" ) )
      mService = token.value;
    else if ( key == QLatin1String( "user" ) || key == QLatin1String( "username" ) )
      mUsername = token.value;
    else if ( key == QLatin1String( "password" ) )
      mPassword = token.value;
    else if ( key == QLatin1String( "sslmode" ) )
    {
      const QString mode = token.value.toLower();
      if ( mode == QLatin1String( "disable" ) )
        mSSLmode = SSLdisable;
      else if ( mode == QLatin1String( "allow" ) )
        mSSLmode = SSLallow;
      else if ( mode == QLatin1String( "require" ) )
        mSSLmode = SSLrequire;
      else
        mSSLmode = SSLprefer;
    }
    else if ( key == QLatin1String( "key" ) )
      mKeyColumn = token.value;
    else if ( key == QLatin1String( "estimatedmetadata" ) )
      mUseEstimatedMetadata = token.value.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || token.value == QLatin1String( "1" );
    else if ( key == QLatin1String( "srid" ) )
      mSrid = token.value;
    else if ( key == QLatin1String( "type" ) )
      mWkbType = wkbTypeFromName( token.value );
    else if ( key == QLatin1String( "table" ) )
    {
      mSchema = token.schema;
      mTable = token.table;
      mGeometryColumn = token.geometryColumn;
    }
    else if ( key == QLatin1String( "sql" ) )
      mSql = token.value;
    else
      setParam( token.key, token.value );
  }
}

QString SkrDataSourceURI::quotedValue( const QString &value )
{
  QString result = value;
  result.replace( '\\', QLatin1String( "\\\\" ) );
  result.replace( '\'', QLatin1String( "\\'" ) );
  return '\'' + result + '\'';
}

QString SkrDataSourceURI::quotedIdentifier( const QString &identifier )
{
  QString result = identifier;
  result.replace( '"', QLatin1String( "\"\"" ) );
  return '"' + result + '"';
}

QString SkrDataSourceURI::connectionInfo() const
{
  QStringList parts;
  if ( !mDatabase.isEmpty() )
    parts << QStringLiteral( "dbname=" ) + quotedValue( mDatabase );
  if ( !mService.isEmpty() )
    parts << QStringLiteral( "service=" ) + quotedValue( mService );
  if ( !mHost.isEmpty() )
    parts << QStringLiteral( "host=" ) + plainOrQuoted( mHost );
  if ( !mPort.isEmpty() )
    parts << QStringLiteral( "port=" ) + plainOrQuoted( mPort );
  if ( !mUsername.isEmpty() )
    parts << QStringLiteral( "user=" ) + quotedValue( mUsername );
  if ( !mPassword.isEmpty() )
    parts << QStringLiteral( "password=" ) + quotedValue( mPassword );

  switch ( mSSLmode )
  {
    case SSLdisable:
      parts << QStringLiteral( "sslmode=disable" );
      break;
    case SSLallow:
      parts << QStringLiteral( "sslmode=allow" );
      break;
    case SSLrequire:
      parts << QStringLiteral( "sslmode=require" );
      break;
    case SSLprefer:
      break;
  }
  return parts.join( ' ' );
}

QString SkrDataSourceURI::uri() const
{
  QStringList parts;
  const QString connection = connectionInfo();
  if ( !connection.isEmpty() )
    parts << connection;

  if ( !mKeyColumn.isEmpty() )
    parts << QStringLiteral( "key=" ) + quotedValue( mKeyColumn );
  if ( mUseEstimatedMetadata )
    parts << QStringLiteral( "estimatedmetadata=true" );
  if ( !mSrid.isEmpty() )
    parts << QStringLiteral( "srid=" ) + plainOrQuoted( mSrid );
  const QString type = wkbTypeName( mWkbType );
  if ( !type.isEmpty() )
    parts << QStringLiteral( "type=" ) + type;

  for ( const QPair<QString, QString> &param : mParams )
    parts << param.first + '=' + quotedValue( param.second );

  if ( !mTable.isEmpty() )
  {
    QString table = QStringLiteral( "table=" ) + quotedTablename();
    if ( !mGeometryColumn.isEmpty() )
      table += QStringLiteral( " (" ) + geometryColumnText( mGeometryColumn ) + ')';
    parts << table;
  }

  // the filter runs to the end of the text, so it must come last
  if ( !mSql.isEmpty() )
    parts << QStringLiteral( "sql=" ) + mSql;

  return parts.join( ' ' );
}

void SkrDataSourceURI::setConnection( const QString &host, const QString &port, const QString &database,
                                      const QString &username, const QString &password, SSLmode sslmode )
{
  mHost = host;
  mPort = port;
  mDatabase = database;
  mUsername = username;
  mPassword = password;
  mSSLmode = sslmode;
}

void SkrDataSourceURI::setConnection( const QString &service, const QString &database, const QString &username,
                                      const QString &password, SSLmode sslmode )
{
  mService = service;
  mDatabase = database;
  mUsername = username;
  mPassword = password;
  mSSLmode = sslmode;
}

void SkrDataSourceURI::setDatabase( const QString &database )
{
  mDatabase = database;
}

void SkrDataSourceURI::setDataSource( const QString &schema, const QString &table, const QString &geometryColumn,
                                      const QString &sql, const QString &keyColumn )
{
  mSchema = schema;
  mTable = table;
  mGeometryColumn = geometryColumn;
  mSql = sql;
  mKeyColumn = keyColumn;
}

QString SkrDataSourceURI::quotedTablename() const
{
  if ( mSchema.isEmpty() )
    return quotedIdentifier( mTable );
  return quotedIdentifier( mSchema ) + '.' + quotedIdentifier( mTable );
}

QString SkrDataSourceURI::removePassword( const QString &aUri )
{
  // the connection strings of OGR and GDAL have forms of their own; web addresses carry
  // one in their user part ("https://user:password@host/...", a WMS "url=", "/vsicurl/")
  if ( SkrOgrConnectionString::isConnectionString( aUri ) )
    return SkrSourceAccess::removeAddressPasswords( SkrOgrConnectionString::removePassword( aUri ) );
  if ( !aUri.contains( '=' ) )
    return SkrSourceAccess::removeAddressPasswords( aUri );

  const QList<Token> tokens = tokenize( aUri );
  QString result = aUri;
  // cut from the back so earlier positions stay valid
  for ( int i = tokens.size() - 1; i >= 0; --i )
  {
    const Token &token = tokens.at( i );
    if ( token.key.compare( QLatin1String( "password" ), Qt::CaseInsensitive ) != 0 )
      continue;
    int start = token.start;
    int end = token.end;
    // take the blanks after the pair with it, or those before it at the end of the text
    while ( end < result.size() && isBlank( result.at( end ) ) )
      ++end;
    if ( end >= result.size() )
    {
      while ( start > 0 && isBlank( result.at( start - 1 ) ) )
        --start;
    }
    result.remove( start, end - start );
  }
  return SkrSourceAccess::removeAddressPasswords( result );
}

QString SkrDataSourceURI::param( const QString &key ) const
{
  for ( const QPair<QString, QString> &param : mParams )
  {
    if ( param.first == key )
      return param.second;
  }
  return QString();
}

bool SkrDataSourceURI::hasParam( const QString &key ) const
{
  for ( const QPair<QString, QString> &param : mParams )
  {
    if ( param.first == key )
      return true;
  }
  return false;
}

void SkrDataSourceURI::setParam( const QString &key, const QString &value )
{
  for ( QPair<QString, QString> &param : mParams )
  {
    if ( param.first == key )
    {
      param.second = value;
      return;
    }
  }
  mParams << qMakePair( key, value );
}

void SkrDataSourceURI::removeParam( const QString &key )
{
  for ( int i = mParams.size() - 1; i >= 0; --i )
  {
    if ( mParams.at( i ).first == key )
      mParams.removeAt( i );
  }
}

QString SkrDataSourceURI::wkbTypeName( Skerry::WkbType type )
{
  QString name;
  switch ( Skerry::flatType( type ) )
  {
    case Skerry::WKBPoint:
      name = QStringLiteral( "POINT" );
      break;
    case Skerry::WKBLineString:
      name = QStringLiteral( "LINESTRING" );
      break;
    case Skerry::WKBPolygon:
      name = QStringLiteral( "POLYGON" );
      break;
    case Skerry::WKBMultiPoint:
      name = QStringLiteral( "MULTIPOINT" );
      break;
    case Skerry::WKBMultiLineString:
      name = QStringLiteral( "MULTILINESTRING" );
      break;
    case Skerry::WKBMultiPolygon:
      name = QStringLiteral( "MULTIPOLYGON" );
      break;
    case Skerry::WKBNoGeometry:
      return QStringLiteral( "NONE" );
    default:
      return QString();
  }
  if ( Skerry::hasZ( type ) )
    name += 'Z';
  return name;
}

Skerry::WkbType SkrDataSourceURI::wkbTypeFromName( const QString &name )
{
  QString n = name.trimmed().toUpper();
  if ( n == QLatin1String( "NONE" ) )
    return Skerry::WKBNoGeometry;

  bool z = false;
  if ( n.endsWith( QLatin1String( "25D" ) ) )
  {
    z = true;
    n.chop( 3 );
  }
  else if ( n.endsWith( 'Z' ) )
  {
    z = true;
    n.chop( 1 );
  }

  int flat = Skerry::WKBUnknown;
  if ( n == QLatin1String( "POINT" ) )
    flat = Skerry::WKBPoint;
  else if ( n == QLatin1String( "LINESTRING" ) )
    flat = Skerry::WKBLineString;
  else if ( n == QLatin1String( "POLYGON" ) )
    flat = Skerry::WKBPolygon;
  else if ( n == QLatin1String( "MULTIPOINT" ) )
    flat = Skerry::WKBMultiPoint;
  else if ( n == QLatin1String( "MULTILINESTRING" ) )
    flat = Skerry::WKBMultiLineString;
  else if ( n == QLatin1String( "MULTIPOLYGON" ) )
    flat = Skerry::WKBMultiPolygon;
  else
    return Skerry::WKBUnknown;

  if ( z )
    return static_cast<Skerry::WkbType>( static_cast<unsigned int>( flat ) | 0x80000000u );
  return static_cast<Skerry::WkbType>( flat );
}
