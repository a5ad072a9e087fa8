#include "skrattributeaction.h"

#include "skrexpression.h"
#include "skrmessagelog.h"
#include "skrmessageoutput.h"
#include "skrpythonrunner.h"
#include "skrrunprocess.h"
#include "skrvectorlayer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

//! What placeholders are filled from.
struct SkrAttributeAction::Context
{
  SkrFieldMap fields;
  SkrAttributeMap values;
  //! The feature the expressions of placeholders are evaluated on (its id and geometry).
  SkrFeature feature;
  int defaultValueIndex = -1;
  const QMap<QString, QVariant> *substitutions = nullptr;
};

namespace
{
  const char *const ATTRIBUTE_ACTIONS_TAG = "attributeactions";
  const char *const ATTRIBUTE_ACTION_TAG = "actionsetting";

  QString actionTr( const char *text )
  {
    return QCoreApplication::translate( "SkrAttributeAction", text );
  }

  /**
   * The mail link \a url with only the fields a mail program fills a new mail from (the
   * recipients, subject, body and the references of a reply), for a link that came with a
   * file not trusted: any other field ("attach", "attachment", a mail program's own) could
   * make the mail program attach a local file or do what else it offers. A recipient part
   * holding "?" (percent-encoded) is read as the start of fields too, as a mail program
   * decoding it again would. \a dropped gets the names of the fields left out.
   */
  QUrl safeMailLink( const QUrl &url, QStringList &dropped )
  {
    static const QStringList sMailFields { QStringLiteral( "to" ), QStringLiteral( "cc" ), QStringLiteral( "bcc" ), QStringLiteral( "subject" ),
                                           QStringLiteral( "body" ), QStringLiteral( "in-reply-to" ), QStringLiteral( "references" ),
                                           QStringLiteral( "keywords" ) };
    QString recipients = url.path( QUrl::FullyDecoded );
    QList<QPair<QString, QString> > fields;
    const int mark = recipients.indexOf( QLatin1Char( '?' ) );
    if ( mark >= 0 )
    {
      fields << QUrlQuery( recipients.mid( mark + 1 ) ).queryItems( QUrl::FullyDecoded );
      recipients.truncate( mark );
    }
    fields << QUrlQuery( url ).queryItems( QUrl::FullyDecoded );
    QStringList kept;
    for ( const auto &field : qAsConst( fields ) )
    {
      const QString name = field.first.trimmed().toLower();
      if ( sMailFields.contains( name ) )
        kept << name + QLatin1Char( '=' ) + QString::fromLatin1( QUrl::toPercentEncoding( field.second, "@,:/" ) );
      else if ( !dropped.contains( field.first ) )
        dropped << field.first;
    }
    QUrl safe;
    safe.setScheme( QStringLiteral( "mailto" ) );
    safe.setPath( recipients, QUrl::DecodedMode );
    if ( !kept.isEmpty() )
      safe.setQuery( kept.join( QLatin1Char( '&' ) ), QUrl::StrictMode );
    return safe;
  }

  //! A part of an action text: plain text, or the content of a placeholder.
  struct ActionTextPiece
  {
    bool placeholder = false;
    QString text;
  };

  //! Position of the "%]" closing the placeholder opened at \a from, -1 when there is none.
  int actionPlaceholderEnd( const QString &text, int from )
  {
    return text.indexOf( QLatin1String( "%]" ), from + 2 );
  }

  //! \a text cut into plain text and placeholders; an unclosed "[%" stays plain text.
  QList<ActionTextPiece> actionTextPieces( const QString &text )
  {
    QList<ActionTextPiece> pieces;
    int pos = 0;
    while ( pos < text.size() )
    {
      const int start = text.indexOf( QLatin1String( "[%" ), pos );
      const int end = start < 0 ? -1 : actionPlaceholderEnd( text, start );
      if ( start < 0 || end < 0 )
      {
        pieces.append( { false, text.mid( pos ) } );
        break;
      }
      if ( start > pos )
        pieces.append( { false, text.mid( pos, start - pos ) } );
      pieces.append( { true, text.mid( start + 2, end - start - 2 ) } );
      pos = end + 2;
    }
    return pieces;
  }

  //! The text of a value as it goes into a command argument or an opened address.
  QString actionValueText( const QVariant &value )
  {
    if ( value.isNull() )
      return QString();
    switch ( value.type() )
    {
      case QVariant::Double:
        return QString::number( value.toDouble(), 'g', 17 );
      case QVariant::Date:
        return value.toDate().toString( Qt::ISODate );
      case QVariant::DateTime:
        return value.toDateTime().toString( Qt::ISODate );
      default:
        return value.toString();
    }
  }

  //! Whether \a text (an expanded action text, or the start of one) is an address: it begins with a scheme of two letters at least (not a drive letter).
  bool actionTextIsAddress( const QString &text )
  {
    static const QRegularExpression scheme( QStringLiteral( "^\\s*[A-Za-z][A-Za-z0-9+.-]+:" ) );
    return scheme.match( text ).hasMatch();
  }

  //! \a c written as a Python escape (\x, \u or \U form).
  QString actionPythonEscape( uint c )
  {
    if ( c < 0x100 )
      return QStringLiteral( "\\x%1" ).arg( c, 2, 16, QLatin1Char( '0' ) );
    if ( c < 0x10000 )
      return QStringLiteral( "\\u%1" ).arg( c, 4, 16, QLatin1Char( '0' ) );
    return QStringLiteral( "\\U%1" ).arg( c, 8, 16, QLatin1Char( '0' ) );
  }

  /**
   * \a text as the inside of a Python str literal: every character as an escape. No
   * character of a value stands in the code as itself, so whatever surrounds it, the value
   * is text or a syntax error, never code: should the placeholder stand elsewhere than the
   * reading of the action found (in code, or in a replacement field of an f-string), the
   * backslashes make the statements fail to compile.
   */
  QString actionPythonStringContent( const QString &text )
  {
    QString out;
    const QVector<uint> codes = text.toUcs4();
    for ( uint c : codes )
      out += actionPythonEscape( c );
    return out;
  }

  //! \a text as the inside of a Python bytes literal: each byte of its UTF-8 as an escape.
  QString actionPythonBytesContent( const QString &text )
  {
    QString out;
    const QByteArray bytes = text.toUtf8();
    for ( char ch : bytes )
      out += actionPythonEscape( static_cast<unsigned char>( ch ) );
    return out;
  }

  /**
   * \a text as a Python expression without quotes or backslashes, for a replacement field
   * of an f-string (where neither may stand): its UTF-8 bytes, decoded.
   */
  QString actionPythonDecodedBytes( const QString &text )
  {
    QStringList bytes;
    const QByteArray utf8 = text.toUtf8();
    for ( char ch : utf8 )
      bytes << QString::number( static_cast<unsigned char>( ch ) );
    return QStringLiteral( "bytes((%1%2)).decode()" ).arg( bytes.join( ',' ), bytes.size() == 1 ? QStringLiteral( "," ) : QString() );
  }

  bool actionIsIdentifierChar( QChar c )
  {
    return c.isLetterOrNumber() || c == QLatin1Char( '_' );
  }
}

SkrAttributeAction::SkrAttributeAction( SkrVectorLayer *layer )
  : mLayer( layer )
  , mMadeForLayer( layer )
{
}

SkrVectorLayer *SkrAttributeAction::layer()
{
  return mLayer;
}

bool SkrAttributeAction::layerDeleted() const
{
  return mMadeForLayer && !mLayer;
}

SkrAttributeAction::SkrAttributeAction( const SkrAttributeAction &other ) = default;

SkrAttributeAction &SkrAttributeAction::operator=( const SkrAttributeAction &other ) = default;

SkrAttributeAction::~SkrAttributeAction() = default;

void SkrAttributeAction::addAction( SkrAction::ActionType type, QString name, QString action, bool capture )
{
  mActions.append( SkrAction( type, name, action, capture ) );
}

void SkrAttributeAction::clearActions()
{
  mActions.clear();
}

SkrFieldMap SkrAttributeAction::fieldsFor( const SkrFeature *feat ) const
{
  if ( mLayer )
    return mLayer->pendingFields();
  return feat ? feat->fields() : SkrFieldMap();
}

void SkrAttributeAction::doAction( int index, const SkrAttributeMap &values, int defaultValueIndex,
                                   void ( *executePython )( const QString & ) )
{
  Context context;
  context.fields = fieldsFor( nullptr );
  context.values = values;
  context.defaultValueIndex = defaultValueIndex;
  runAction( index, context, executePython );
}

bool SkrAttributeAction::doAction( int index, SkrFeature &feat, int defaultValueIndex )
{
  Context context;
  context.fields = fieldsFor( &feat );
  context.values = feat.attributeMap();
  context.feature = feat;
  context.defaultValueIndex = defaultValueIndex;
  return runAction( index, context, nullptr );
}

bool SkrAttributeAction::doAction( int index, SkrFeature &feat, const QMap<QString, QVariant> *substitutionMap )
{
  Context context;
  context.fields = fieldsFor( &feat );
  context.values = feat.attributeMap();
  context.feature = feat;
  context.substitutions = substitutionMap;
  return runAction( index, context, nullptr );
}

bool SkrAttributeAction::runAction( int index, const Context &context, void ( *executePython )( const QString & ) )
{
  if ( index < 0 || index >= mActions.size() )
  {
    reportFailure( QString(), actionTr( "There is no action number %1." ).arg( index ) );
    return false;
  }
  if ( layerDeleted() )
  {
    reportFailure( mActions.at( index ).name(), actionTr( "The layer of the action has been deleted." ) );
    return false;
  }
  const SkrAction &action = mActions.at( index );
  if ( !action.runable() )
  {
    reportFailure( action.name(), actionTr( "This action is made for another operating system." ) );
    return false;
  }

  QString error;
  switch ( action.type() )
  {
    case SkrAction::GenericPython:
    {
      QString code;
      if ( !pythonCommand( action.action(), context, code, &error ) )
        break;
      if ( executePython )
      {
        executePython( code );
        return true;
      }
      if ( !SkrPythonRunner::isValid() )
      {
        error = actionTr( "Python is not available: the action cannot run." );
        break;
      }
      // the action came with the layer's style or project: it runs as far as that file is trusted
      return SkrPythonRunner::runFrom( mLayer ? mLayer->codeSources() : QStringList(), code,
                                       actionTr( "The action \"%1\" failed:" ).arg( action.name() ) );
    }

    case SkrAction::OpenUrl:
    {
      QString target;
      if ( !openTarget( action.action(), context, target, &error ) )
        break;
      if ( target.isEmpty() )
      {
        error = actionTr( "There is nothing to open." );
        break;
      }
      QUrl url = actionTextIsAddress( target ) ? QUrl( target, QUrl::TolerantMode ) : QUrl::fromLocalFile( target );
      // a web page or a mail opens in the browser or the mail program; anything else (a local
      // file, another scheme) goes to the desktop's opener, which may run it: as a command
      // does, as far as the layer's style or project is trusted
      static const QStringList sWebSchemes { QStringLiteral( "http" ), QStringLiteral( "https" ), QStringLiteral( "mailto" ) };
      QString untrusted;
      if ( !sWebSchemes.contains( url.scheme().toLower() )
           && !SkrPythonRunner::isTrustedCode( mLayer ? mLayer->codeSources() : QStringList(), &untrusted ) )
      {
        error = untrusted.isEmpty()
                ? actionTr( "%1 came with the project, which is not trusted: it opens once you trust the project." ).arg( target )
                : actionTr( "%1 came with %2, which is not trusted: it opens once you trust that file." ).arg( target, untrusted );
        SkrPythonRunner::noticeUntrusted( untrusted );
        break;
      }
      // a mail link of a file not trusted keeps only the fields of a new mail: nothing it
      // names makes the mail program attach a local file
      if ( url.scheme().compare( QLatin1String( "mailto" ), Qt::CaseInsensitive ) == 0
           && !SkrPythonRunner::isTrustedCode( mLayer ? mLayer->codeSources() : QStringList(), &untrusted ) )
      {
        QStringList dropped;
        url = safeMailLink( url, dropped );
        if ( !dropped.isEmpty() )
          SkrMessageLog::logMessage( untrusted.isEmpty()
                                     ? actionTr( "The mail link of the action \"%1\" came with the project, which is not trusted: its fields %2 were left out." )
                                     .arg( action.name(), dropped.join( QStringLiteral( ", " ) ) )
                                     : actionTr( "The mail link of the action \"%1\" came with %2, which is not trusted: its fields %3 were left out." )
                                     .arg( action.name(), untrusted, dropped.join( QStringLiteral( ", " ) ) ),
                                     QStringLiteral( "Actions" ), SkrMessageLog::WARNING );
      }
      if ( !url.isValid() || !QDesktopServices::openUrl( url ) )
      {
        error = actionTr( "Could not open %1." ).arg( target );
        break;
      }
      return true;
    }

    default:
    {
      // a command runs whatever it names: it came with the layer's style or project, and
      // runs as far as those are trusted, as their Python does
      QString untrusted;
      if ( !SkrPythonRunner::isTrustedCode( mLayer ? mLayer->codeSources() : QStringList(), &untrusted ) )
      {
        error = untrusted.isEmpty()
                ? actionTr( "The command came with the project, which is not trusted: it runs once you trust the project." )
                : actionTr( "The command came with %1, which is not trusted: it runs once you trust that file." ).arg( untrusted );
        SkrPythonRunner::noticeUntrusted( untrusted );
        break;
      }
      QString program;
      QStringList arguments;
      if ( !commandLine( action.action(), &context, program, arguments, &error ) )
        break;
      if ( !SkrRunProcess::create( program, arguments, action.capture() ) )
      {
        error = actionTr( "Could not start %1." ).arg( program );
        break;
      }
      return true;
    }
  }

  reportFailure( action.name(), error );
  return false;
}

bool SkrAttributeAction::placeholderValue( const QString &text, const Context &context, QVariant &value, QString &error ) const
{
  const QString expr = text.trimmed();

  // the caller's variables and the current field stand for their values as they are
  if ( context.substitutions && context.substitutions->contains( expr ) )
  {
    value = context.substitutions->value( expr );
    return true;
  }
  if ( expr.compare( QLatin1String( "$currentfield" ), Qt::CaseInsensitive ) == 0 )
  {
    value = context.values.value( context.defaultValueIndex );
    return true;
  }

  // anything else is an expression on the feature
  SkrExpression parsed( expr );
  if ( parsed.hasParserError() )
  {
    error = actionTr( "Cannot read [% %1 %]: %2" ).arg( expr, parsed.parserErrorString() );
    return false;
  }
  if ( !parsed.prepare( context.fields ) )
  {
    error = actionTr( "Cannot fill in [% %1 %]: %2" ).arg( expr, parsed.evalErrorString() );
    return false;
  }
  SkrFeature feature = context.feature;
  feature.setAttributeMap( context.values );
  value = parsed.evaluate( &feature );
  if ( parsed.hasEvalError() )
  {
    error = actionTr( "Cannot fill in [% %1 %]: %2" ).arg( expr, parsed.evalErrorString() );
    return false;
  }
  return true;
}

bool SkrAttributeAction::openTarget( const QString &actionText, const Context &context, QString &target, QString *error ) const
{
  // what may stand as itself in a path: its segments' characters and the slashes between them
  static const QByteArray pathCharacters( "/:@!$&'()*+,;=" );
  target.clear();
  const QList<ActionTextPiece> pieces = actionTextPieces( actionText );
  for ( const ActionTextPiece &piece : pieces )
  {
    if ( !piece.placeholder )
    {
      target += piece.text;
      continue;
    }
    QVariant value;
    QString message;
    if ( !placeholderValue( piece.text, context, value, message ) )
    {
      if ( error )
        *error = message;
      return false;
    }
    const QString text = actionValueText( value );
    if ( !actionTextIsAddress( target ) )
    {
      // a file path, or the start of an address given whole by the value: as it is
      target += text;
    }
    else if ( target.contains( QLatin1Char( '?' ) ) || target.contains( QLatin1Char( '#' ) ) )
    {
      // one value of the query or the fragment: "&", "=", "+" and "#" of the value are its text
      target += QString::fromLatin1( QUrl::toPercentEncoding( text ) );
    }
    else
    {
      // in the path: "?", "#", "%", blanks and what else a path cannot hold are encoded
      target += QString::fromLatin1( QUrl::toPercentEncoding( text, pathCharacters ) );
    }
  }
  target = target.trimmed();
  return true;
}

QString SkrAttributeAction::expandAction( QString action, const SkrAttributeMap &attributes, uint defaultValueIndex )
{
  if ( layerDeleted() )
    return QString();
  Context context;
  context.fields = fieldsFor( nullptr );
  context.values = attributes;
  context.defaultValueIndex = static_cast<int>( defaultValueIndex );
  QString code;
  return pythonCommand( action, context, code, nullptr, true ) ? code : QString();
}

QString SkrAttributeAction::expandAction( QString action, SkrFeature &feat, const QMap<QString, QVariant> *substitutionMap )
{
  if ( layerDeleted() )
    return QString();
  Context context;
  context.fields = fieldsFor( &feat );
  context.values = feat.attributeMap();
  context.feature = feat;
  context.substitutions = substitutionMap;
  QString code;
  return pythonCommand( action, context, code, nullptr, true ) ? code : QString();
}

bool SkrAttributeAction::commandLine( const QString &actionText, const SkrFeature &feat, int defaultValueIndex,
                                      const QMap<QString, QVariant> *substitutionMap, QString &program,
                                      QStringList &arguments, QString *error ) const
{
  Context context;
  context.fields = fieldsFor( &feat );
  context.values = feat.attributeMap();
  context.feature = feat;
  context.defaultValueIndex = defaultValueIndex;
  context.substitutions = substitutionMap;
  return commandLine( actionText, &context, program, arguments, error );
}

bool SkrAttributeAction::pythonCommand( const QString &actionText, const SkrFeature &feat, int defaultValueIndex,
                                        const QMap<QString, QVariant> *substitutionMap, QString &code, QString *error ) const
{
  Context context;
  context.fields = fieldsFor( &feat );
  context.values = feat.attributeMap();
  context.feature = feat;
  context.defaultValueIndex = defaultValueIndex;
  context.substitutions = substitutionMap;
  return pythonCommand( actionText, context, code, error );
}

bool SkrAttributeAction::splitCommand( const QString &command, QString &program, QStringList &arguments, QString *error )
{
  // placeholders of a plain command are text
  const SkrAttributeAction plain( nullptr );
  return plain.commandLine( command, nullptr, program, arguments, error );
}

bool SkrAttributeAction::commandLine( const QString &actionText, const Context *context, QString &program,
                                      QStringList &arguments, QString *error ) const
{
  program.clear();
  arguments.clear();

  QStringList words;
  QString word;
  bool inWord = false;
  QChar quote;
  const int n = actionText.size();
  for ( int i = 0; i < n; ++i )
  {
    // a placeholder fills its value into the word it stands in, whatever the value holds
    if ( context && actionText.midRef( i, 2 ) == QLatin1String( "[%" ) )
    {
      const int end = actionPlaceholderEnd( actionText, i );
      if ( end >= 0 )
      {
        QVariant value;
        QString message;
        if ( !placeholderValue( actionText.mid( i + 2, end - i - 2 ), *context, value, message ) )
        {
          if ( error )
            *error = message;
          return false;
        }
        word += actionValueText( value );
        inWord = true;
        i = end + 1;
        continue;
      }
    }

    const QChar c = actionText.at( i );
    if ( quote.isNull() )
    {
      if ( c.isSpace() )
      {
        if ( inWord )
          words << word;
        word.clear();
        inWord = false;
      }
      else if ( c == QLatin1Char( '\'' ) || c == QLatin1Char( '"' ) )
      {
        quote = c;
        inWord = true;
      }
      else if ( c == QLatin1Char( '\\' ) && i + 1 < n )
      {
        word += actionText.at( ++i );
        inWord = true;
      }
      else
      {
        word += c;
        inWord = true;
      }
    }
    else if ( quote == QLatin1Char( '\'' ) )
    {
      if ( c == quote )
        quote = QChar();
      else
        word += c;
    }
    else
    {
      if ( c == quote )
        quote = QChar();
      else if ( c == QLatin1Char( '\\' ) && i + 1 < n && QStringLiteral( "\\\"$`" ).contains( actionText.at( i + 1 ) ) )
        word += actionText.at( ++i );
      else
        word += c;
    }
  }

  if ( !quote.isNull() )
  {
    if ( error )
      *error = actionTr( "The command has an unclosed quote." );
    return false;
  }
  if ( inWord )
    words << word;
  if ( words.isEmpty() || words.first().isEmpty() )
  {
    if ( error )
      *error = actionTr( "The command names no program." );
    return false;
  }
  program = words.takeFirst();
  arguments = words;
  return true;
}

QString SkrAttributeAction::pythonLiteral( const QVariant &value )
{
  if ( !value.isValid() || value.isNull() )
    return QStringLiteral( "None" );
  switch ( value.type() )
  {
    case QVariant::Bool:
      return value.toBool() ? QStringLiteral( "True" ) : QStringLiteral( "False" );
    case QVariant::Int:
    case QVariant::LongLong:
      return QString::number( value.toLongLong() );
    case QVariant::UInt:
    case QVariant::ULongLong:
      return QString::number( value.toULongLong() );
    case QVariant::Double:
    {
      const double d = value.toDouble();
      if ( std::isnan( d ) )
        return QStringLiteral( "float('nan')" );
      if ( std::isinf( d ) )
        return d > 0 ? QStringLiteral( "float('inf')" ) : QStringLiteral( "float('-inf')" );
      QString text = QString::number( d, 'g', 17 );
      if ( !text.contains( QLatin1Char( '.' ) ) && !text.contains( QLatin1Char( 'e' ) ) )
        text += QLatin1String( ".0" );
      return text;
    }
    default:
      return QStringLiteral( "'" ) + actionPythonStringContent( actionValueText( value ) ) + QStringLiteral( "'" );
  }
}

QString SkrAttributeAction::fstringFieldLiteral( const QVariant &value )
{
  if ( value.type() == QVariant::Double && !value.isNull() )
  {
    // the names of the special numbers without quotes
    const double d = value.toDouble();
    if ( std::isnan( d ) )
      return QStringLiteral( "(1e999-1e999)" );
    if ( std::isinf( d ) )
      return d > 0 ? QStringLiteral( "1e999" ) : QStringLiteral( "(-1e999)" );
  }
  const QString literal = pythonLiteral( value );
  // a text: its bytes, decoded (no quote and no backslash may stand in the field)
  return literal.startsWith( QLatin1Char( '\'' ) ) ? actionPythonDecodedBytes( actionValueText( value ) ) : literal;
}

bool SkrAttributeAction::pythonCommand( const QString &actionText, const Context &context, QString &code, QString *error,
                                        bool keepUnknown ) const
{
  code.clear();

  enum State { Code, Comment, String };
  State state = Code;
  QString quote; // the closing quote of the string being read: one or three characters
  bool raw = false;
  bool bytes = false;
  // in an f-string: how deep inside replacement fields ("{...}", which are code), and the
  // quote of a string within a replacement field (null when none is open)
  bool fstring = false;
  int braceDepth = 0;
  QChar nestedQuote;

  const int n = actionText.size();
  int i = 0;
  while ( i < n )
  {
    if ( actionText.midRef( i, 2 ) == QLatin1String( "[%" ) )
    {
      const int end = actionPlaceholderEnd( actionText, i );
      if ( end >= 0 )
      {
        QVariant value;
        QString message;
        if ( !placeholderValue( actionText.mid( i + 2, end - i - 2 ), context, value, message ) )
        {
          if ( keepUnknown )
          {
            code += actionText.midRef( i, end + 2 - i );
            i = end + 2;
            continue;
          }
          if ( error )
            *error = message;
          return false;
        }
        if ( state != String )
        {
          code += pythonLiteral( value );
        }
        else if ( fstring && braceDepth > 0 )
        {
          // a replacement field of an f-string is code: the value goes in as an expression
          // without quotes and backslashes, which may not stand there
          if ( !nestedQuote.isNull() )
          {
            if ( error )
              *error = actionTr( "This value cannot be placed inside a string within the braces of a Python f-string; "
                                 "place it outside that string." );
            return false;
          }
          code += fstringFieldLiteral( value );
        }
        else if ( raw )
        {
          if ( error )
            *error = actionTr( "A value cannot be placed inside a raw string of Python code." );
          return false;
        }
        else
        {
          const QString text = value.isNull() ? QString() : actionValueText( value );
          code += bytes ? actionPythonBytesContent( text ) : actionPythonStringContent( text );
        }
        i = end + 2;
        continue;
      }
    }

    const QChar c = actionText.at( i );
    switch ( state )
    {
      case Code:
        if ( c == QLatin1Char( '#' ) )
        {
          state = Comment;
        }
        else if ( c == QLatin1Char( '\'' ) || c == QLatin1Char( '"' ) )
        {
          // the string prefix: up to two letters right before the quote
          int p = i;
          while ( p > 0 && p > i - 2 && actionText.at( p - 1 ).isLetter() )
            --p;
          const QString prefix = actionText.mid( p, i - p ).toLower();
          bool prefixed = !prefix.isEmpty() && ( p == 0 || !actionIsIdentifierChar( actionText.at( p - 1 ) ) );
          for ( const QChar letter : prefix )
            prefixed = prefixed && QStringLiteral( "rbuf" ).contains( letter );
          raw = prefixed && prefix.contains( QLatin1Char( 'r' ) );
          bytes = prefixed && prefix.contains( QLatin1Char( 'b' ) );
          fstring = prefixed && prefix.contains( QLatin1Char( 'f' ) );
          braceDepth = 0;
          nestedQuote = QChar();
          quote = actionText.midRef( i, 3 ) == QString( 3, c ) ? QString( 3, c ) : QString( c );
          state = String;
          code += quote;
          i += quote.size();
          continue;
        }
        break;
      case Comment:
        if ( c == QLatin1Char( '\n' ) )
          state = Code;
        break;
      case String:
        if ( fstring && braceDepth == 0 && c == QLatin1Char( '{' ) )
        {
          // "{{" is a brace of the text; "{" opens a replacement field
          const bool doubled = actionText.midRef( i, 2 ) == QLatin1String( "{{" );
          if ( !doubled )
            braceDepth = 1;
          code += doubled ? QStringLiteral( "{{" ) : QStringLiteral( "{" );
          i += doubled ? 2 : 1;
          continue;
        }
        if ( fstring && braceDepth > 0 )
        {
          if ( !nestedQuote.isNull() )
          {
            if ( c == nestedQuote )
              nestedQuote = QChar();
          }
          else if ( c == QLatin1Char( '\'' ) || c == QLatin1Char( '"' ) )
          {
            nestedQuote = c;
          }
          else if ( c == QLatin1Char( '{' ) )
          {
            ++braceDepth;
          }
          else if ( c == QLatin1Char( '}' ) )
          {
            --braceDepth;
          }
          code += c;
          ++i;
          continue;
        }
        if ( c == QLatin1Char( '\\' ) && i + 1 < n )
        {
          // in an f-string a brace after a backslash still opens a replacement field ("\{x}"
          // is a backslash and the field x); "\N{name}" names a character
          const QChar next = actionText.at( i + 1 );
          if ( fstring && next == QLatin1Char( '{' ) )
          {
            code += c;
            ++i;
            continue;
          }
          int escapeEnd = i + 2;
          if ( fstring && !raw && next == QLatin1Char( 'N' ) && actionText.midRef( i + 2, 1 ) == QLatin1String( "{" ) )
          {
            const int close = actionText.indexOf( QLatin1Char( '}' ), i + 3 );
            escapeEnd = close < 0 ? n : close + 1;
          }
          code += actionText.midRef( i, escapeEnd - i );
          i = escapeEnd;
          continue;
        }
        if ( actionText.midRef( i, quote.size() ) == quote )
        {
          code += quote;
          i += quote.size();
          state = Code;
          continue;
        }
        break;
    }
    code += c;
    ++i;
  }
  return true;
}

bool SkrAttributeAction::writeXML( QDomNode &layer_node, QDomDocument &doc ) const
{
  QDomElement actions = doc.createElement( QLatin1String( ATTRIBUTE_ACTIONS_TAG ) );
  actions.setAttribute( QStringLiteral( "default" ), mDefaultAction );
  for ( const SkrAction &action : mActions )
  {
    QDomElement element = doc.createElement( QLatin1String( ATTRIBUTE_ACTION_TAG ) );
    element.setAttribute( QStringLiteral( "type" ), static_cast<int>( action.type() ) );
    element.setAttribute( QStringLiteral( "name" ), action.name() );
    element.setAttribute( QStringLiteral( "action" ), action.action() );
    element.setAttribute( QStringLiteral( "capture" ), action.capture() ? 1 : 0 );
    actions.appendChild( element );
  }
  layer_node.appendChild( actions );
  return true;
}

bool SkrAttributeAction::readXML( const QDomNode &layer_node )
{
  const QDomElement actions = layer_node.firstChildElement( QLatin1String( ATTRIBUTE_ACTIONS_TAG ) );
  if ( actions.isNull() )
    return true;

  mActions.clear();
  bool ok = false;
  const int defaultAction = actions.attribute( QStringLiteral( "default" ), QStringLiteral( "-1" ) ).toInt( &ok );
  mDefaultAction = ok ? defaultAction : -1;
  for ( QDomElement element = actions.firstChildElement( QLatin1String( ATTRIBUTE_ACTION_TAG ) ); !element.isNull();
        element = element.nextSiblingElement( QLatin1String( ATTRIBUTE_ACTION_TAG ) ) )
  {
    const int type = element.attribute( QStringLiteral( "type" ) ).toInt( &ok );
    // an unknown kind becomes a Generic action, which runs nothing unless its text is a command
    const SkrAction::ActionType actionType = ok && type >= SkrAction::Generic && type <= SkrAction::OpenUrl
        ? static_cast<SkrAction::ActionType>( type ) : SkrAction::Generic;
    addAction( actionType, element.attribute( QStringLiteral( "name" ) ), element.attribute( QStringLiteral( "action" ) ),
               element.attribute( QStringLiteral( "capture" ) ).toInt() != 0 );
  }
  if ( mDefaultAction >= mActions.size() )
    mDefaultAction = -1;
  return true;
}

void SkrAttributeAction::reportFailure( const QString &name, const QString &message )
{
  const QString text = name.isEmpty() ? message : actionTr( "Action \"%1\": %2" ).arg( name, message );
  SkrMessageLog::logMessage( text, QStringLiteral( "Actions" ), SkrMessageLog::WARNING );
  if ( SkrMessageOutput *output = SkrMessageOutput::createMessageOutput() )
  {
    output->setTitle( actionTr( "Action" ) );
    output->setMessage( text, SkrMessageOutput::MessageText );
    output->showMessage( false );
  }
}
