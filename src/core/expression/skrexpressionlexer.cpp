/*
 * Splits the UTF-16 text of an expression into tokens for a parser. tokenize() makes one pass from
 * left to right, trying numbers, quoted texts, words and operators in that order, and records
 * where each token starts and how long it is. The list ends with either an End token or a single
 * Error token, after which nothing more is read. Keywords are not told apart here: they come out
 * as plain words, and isKeyword() compares them later.
 */
#include "skrexpressionlexer.h"

#include <cerrno>
#include <cstdlib>

static inline bool skrLexIsDigit( char16_t c )
{
  return c >= u'0' && c <= u'9';
}

// Works on single UTF-16 units. Both halves of a surrogate pair lie above 0x00C0, so a character
// outside the basic plane stays whole inside a word.
static inline bool skrLexIsWordStart( char16_t c )
{
  // letters of every script start a word; so does an underscore
  return ( c >= u'a' && c <= u'z' ) || ( c >= u'A' && c <= u'Z' ) || c == u'_' || c >= 0x00C0;
}

static inline bool skrLexIsWordChar( char16_t c )
{
  return skrLexIsWordStart( c ) || skrLexIsDigit( c );
}

// The no-break space 0x00A0 lies below the range of word characters; if it were not listed here,
// it would end in "unexpected character".
static inline bool skrLexIsSpace( char16_t c )
{
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0x00A0;
}

static std::u16string skrLexAscii( const char *text )
{
  std::u16string s;
  // The step through unsigned char keeps a byte above 127 from being sign-extended into a 0xFFxx
  // unit.
  for ( ; *text; ++text )
    s.push_back( static_cast<char16_t>( static_cast<unsigned char>( *text ) ) );
  return s;
}

// The text needs no terminating zero, as every read is checked against length. An empty or blank
// text gives just the End token.
std::vector<SkrExpressionLexer::Token> SkrExpressionLexer::tokenize( const char16_t *text, int length )
{
  std::vector<Token> tokens;
  int i = 0;

  // Only adds the token. Each caller must return right after it, so that Error stays the last
  // token.
  auto fail = [&]( int position, const char *message )
  {
    Token t;
    t.kind = Error;
    t.position = position;
    t.length = 1;
    t.text = skrLexAscii( message );
    tokens.push_back( t );
  };

  while ( true )
  {
    while ( i < length && skrLexIsSpace( text[i] ) )
      ++i;

    Token t;
    t.position = i;
    if ( i >= length )
    {
      t.kind = End;
      tokens.push_back( t );
      return tokens;
    }

    const char16_t c = text[i];
    // Zero stands in at the end of the text; it matches no digit, word or operator, so the tests
    // on next need no bounds check.
    const char16_t next = i + 1 < length ? text[i + 1] : 0;

    // Accepts .5 as well as 5. and 5.0; a lone point falls through to the error at the end. A sign
    // is never part of the number: -5 gives Minus and then Integer.
    if ( skrLexIsDigit( c ) || ( c == u'.' && skrLexIsDigit( next ) ) )
    {
      int j = i;
      bool real = false;
      while ( j < length && skrLexIsDigit( text[j] ) )
        ++j;
      if ( j < length && text[j] == u'.' )
      {
        real = true;
        ++j;
        while ( j < length && skrLexIsDigit( text[j] ) )
          ++j;
      }
      if ( j < length && ( text[j] == u'e' || text[j] == u'E' ) )
      {
        int k = j + 1;
        if ( k < length && ( text[k] == u'+' || text[k] == u'-' ) )
          ++k;
        // The exponent is taken only if a digit follows, so 1e5 is one Real. In 2e+ the position
        // stays on the e, and the check below rejects it.
        if ( k < length && skrLexIsDigit( text[k] ) )
        {
          real = true;
          while ( k < length && skrLexIsDigit( text[k] ) )
            ++k;
          j = k;
        }
      }
      // Without this, 12abc would split into the number 12 and the word abc. The error points at
      // the a, not at the start of the number.
      if ( j < length && skrLexIsWordStart( text[j] ) )
      {
        fail( j, "invalid number" );
        return tokens;
      }

      std::string ascii;
      for ( int k = i; k < j; ++k )
        ascii.push_back( static_cast<char>( text[k] ) );
      t.length = j - i;
      if ( !real )
      {
        // strtoll() sets errno on overflow but does not clear it on success, so an old ERANGE
        // would otherwise turn a small number into a real. 9223372036854775807 is still an
        // Integer; one more makes it a Real.
        errno = 0;
        const long long value = std::strtoll( ascii.c_str(), nullptr, 10 );
        if ( errno == ERANGE )
          real = true; // too large for an integer: read it as a real
        else
        {
          t.kind = Integer;
          t.integer = value;
        }
      }
      if ( real )
      {
        t.kind = Real;
        t.real = std::strtod( ascii.c_str(), nullptr );
      }
      tokens.push_back( t );
      i = j;
      continue;
    }

    if ( c == u'\'' || c == u'"' )
    {
      const char16_t quote = c;
      int j = i + 1;
      bool closed = false;
      while ( j < length )
      {
        if ( text[j] == quote )
        {
          // A doubled quote stands for one quote character. 'it''s' yields the four characters
          // it's, while the token's length is 7, counting the quotes as written. A backslash has
          // no special meaning.
          if ( j + 1 < length && text[j + 1] == quote )
          {
            t.text.push_back( quote );
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        t.text.push_back( text[j] );
        ++j;
      }
      if ( !closed )
      {
        // The error points at the opening quote, as the end of the text would not show which quote
        // is left open.
        fail( i, quote == u'\'' ? "unterminated string" : "unterminated quoted column name" );
        return tokens;
      }
      t.kind = quote == u'\'' ? String : QuotedName;
      t.length = j - i;
      tokens.push_back( t );
      i = j;
      continue;
    }

    if ( skrLexIsWordStart( c ) || ( c == u'$' && i + 1 < length && skrLexIsWordStart( next ) ) )
    {
      // The dollar sign stays in the token's text, so $area keeps the spelling used in the
      // function table. A dollar sign without a letter or underscore after it is an unexpected
      // character.
      int j = c == u'$' ? i + 1 : i;
      while ( j < length && skrLexIsWordChar( text[j] ) )
        ++j;
      t.kind = c == u'$' ? DollarWord : Word;
      t.text.assign( text + i, text + j );
      t.length = j - i;
      tokens.push_back( t );
      i = j;
      continue;
    }

    int len = 1;
    switch ( c )
    {
      case u'+':
        t.kind = Plus;
        break;
      case u'-':
        t.kind = Minus;
        break;
      case u'*':
        t.kind = Star;
        break;
      case u'/':
        t.kind = Slash;
        break;
      case u'%':
        t.kind = Percent;
        break;
      case u'^':
        t.kind = Caret;
        break;
      case u'~':
        t.kind = Tilde;
        break;
      case u'(':
        t.kind = LeftParen;
        break;
      case u')':
        t.kind = RightParen;
        break;
      case u',':
        t.kind = Comma;
        break;
      case u'=':
        t.kind = Equal;
        if ( next == u'=' )
          len = 2; // "==" reads as "="
        break;
      case u'|':
        if ( next != u'|' )
        {
          fail( i, "unexpected character '|' (concatenation is ||)" );
          return tokens;
        }
        t.kind = Concat;
        len = 2;
        break;
      case u'!':
        if ( next != u'=' )
        {
          fail( i, "unexpected character '!'" );
          return tokens;
        }
        t.kind = NotEqual;
        len = 2;
        break;
      case u'<':
        // The two-character forms are tried first; otherwise <= would come out as Less and Equal.
        // Both <> and != become NotEqual.
        if ( next == u'=' )
        {
          t.kind = LessEqual;
          len = 2;
        }
        else if ( next == u'>' )
        {
          t.kind = NotEqual;
          len = 2;
        }
        else
          t.kind = Less;
        break;
      case u'>':
        if ( next == u'=' )
        {
          t.kind = GreaterEqual;
          len = 2;
        }
        else
          t.kind = Greater;
        break;
      default:
        fail( i, "unexpected character" );
        return tokens;
    }
    t.length = len;
    // Stores the operator as typed, so == keeps its two characters although its kind is Equal.
    // Copying len units stays inside the text, because len is 2 only after next matched a real
    // character.
    t.text.assign( text + i, text + i + len );
    tokens.push_back( t );
    i += len;
  }
}

// The keyword must be given in upper-case ASCII, because only the token's letters are folded: and
// matches AND. Quoted names are refused by their kind, so a column called "and" can still be used.
bool SkrExpressionLexer::isKeyword( const Token &token, const char *keyword )
{
  if ( token.kind != Word )
    return false;
  size_t k = 0;
  for ( ; keyword[k]; ++k )
  {
    if ( k >= token.text.size() )
      return false;
    char16_t c = token.text[k];
    if ( c >= u'a' && c <= u'z' )
      c = static_cast<char16_t>( c - u'a' + u'A' );
    if ( c != static_cast<char16_t>( keyword[k] ) )
      return false;
  }
  // The lengths must agree as well: ANDY passes the loop for AND with k = 3 but has 4 characters,
  // so it is no match.
  return k == token.text.size();
}
