#ifndef SKREXPRESSIONLEXER_H
#define SKREXPRESSIONLEXER_H

#include <cstdint>
#include <string>
#include <vector>

/**
 * Splits expression text (UTF-16) into tokens. It knows no toolkit types, so that it can be
 * used on any text buffer; the parsers of the expression and of the search strings share it.
 *
 * Tokens: numbers (integers, and reals with a point or an exponent), 'strings' (a quote
 * inside doubled), "quoted names" (a double quote inside doubled), words (letters, digits
 * and underscores, not starting with a digit), $words, and the operators
 * + - * / % ^ || = <> != < > <= >= ~ ( ) , ;
 * White space separates tokens and is skipped. A text that cannot be split gives one
 * Error token at the place of the fault, with its message.
 */
class SkrExpressionLexer
{
  public:
    enum Kind
    {
      End,
      Integer,
      Real,
      String,
      QuotedName,
      Word,
      DollarWord,
      Plus,
      Minus,
      Star,
      Slash,
      Percent,
      Caret,
      Concat,
      Equal,
      NotEqual,
      Less,
      Greater,
      LessEqual,
      GreaterEqual,
      Tilde,
      LeftParen,
      RightParen,
      Comma,
      Error,
    };

    struct Token
    {
      Kind kind = End;
      //! Offset of the token's first character.
      int position = 0;
      //! Number of characters of the token in the text.
      int length = 0;
      //! Strings and names unquoted, words as written, the message of an Error token.
      std::u16string text;
      int64_t integer = 0;
      double real = 0.0;
    };

    //! The tokens of \a length characters at \a text; the last is End, or Error at a fault.
    static std::vector<Token> tokenize( const char16_t *text, int length );

    //! Whether word token \a token is \a keyword (upper-case ASCII), ignoring case.
    static bool isKeyword( const Token &token, const char *keyword );
};

#endif // SKREXPRESSIONLEXER_H
