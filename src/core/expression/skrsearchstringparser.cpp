/*
 * Parses a search string into a tree by recursive descent over the tokens of SkrExpressionLexer.
 * Each grammar level has a method that reads its operands through the next tighter level, from OR
 * down to single values, and brackets and arguments start again at OR. A run object holds the
 * tokens, the read position, the depth counts and the first error for one text, so it is used
 * once. Methods return null after an error, and unique pointers free the partial trees on the way
 * out.
 */
#include "skrsearchstringparser.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>

#include "skrexpressionlexer.h"
#include "skrparsedepth.h"
#include "skrsearchtreenode.h"

namespace
{
  typedef std::unique_ptr<SkrSearchTreeNode> SkrSearchNodePtr;
  typedef SkrSearchTreeNode SN;

  //! A function of the search-string language: its operator and number of arguments.
  struct SkrSearchFunction
  {
    const char *name;
    SN::Operator op;
    int params;
  };

  // The parameter count is exact, as there are no optional arguments. Names are compared whole and
  // ignoring case, so the functions without parameters are listed with their dollar sign.
  const SkrSearchFunction skrSearchFunctions[] =
  {
    { "sqrt", SN::opSQRT, 1 }, { "sin", SN::opSIN, 1 }, { "cos", SN::opCOS, 1 }, { "tan", SN::opTAN, 1 },
    { "asin", SN::opASIN, 1 }, { "acos", SN::opACOS, 1 }, { "atan", SN::opATAN, 1 }, { "atan2", SN::opATAN2, 2 },
    { "toint", SN::opTOINT, 1 }, { "toreal", SN::opTOREAL, 1 }, { "tostring", SN::opTOSTRING, 1 },
    { "$x", SN::opX, 0 }, { "$y", SN::opY, 0 }, { "xat", SN::opXAT, 1 }, { "yat", SN::opYAT, 1 },
    { "$length", SN::opLENGTH, 0 }, { "$area", SN::opAREA, 0 }, { "$perimeter", SN::opPERIMETER, 0 },
    { "$id", SN::opID, 0 }, { "$rownum", SN::opROWNUM, 0 },
    { "lower", SN::opLOWER, 1 }, { "upper", SN::opUPPER, 1 }, { "replace", SN::opREPLACE, 3 },
    { "regexp_replace", SN::opREGEXPREPLACE, 3 }, { "length", SN::opSTRLEN, 1 }, { "substr", SN::opSUBSTR, 3 },
  };

  class SkrSearchStringParserRun
  {
    public:
      // Keeps a reference to the text for use in error messages, so the text must outlive the run.
      SkrSearchStringParserRun( const QString &text )
        : mText( text )
        , mTokens( SkrExpressionLexer::tokenize( reinterpret_cast<const char16_t *>( text.utf16() ), text.size() ) )
      {}

      SkrSearchTreeNode *run( QString &error )
      {
        SkrSearchNodePtr root = parseOr();
        // A complete expression followed by more tokens is an error: in a 5 the column a is read,
        // and 5 stands where an operator should be.
        if ( root && current().kind != L::End )
          unexpected( tr( "an operator" ) );
        // The test is on the error, not on the root: a chain of operators that passes the depth
        // limit stops its loop and still returns the tree read so far.
        if ( !mError.isNull() )
        {
          // Token positions count from 0, the message from 1.
          error = tr( "%1 at position %2" ).arg( mError ).arg( mErrorPosition + 1 );
          return nullptr;
        }
        return root.release();
      }

    private:
      typedef SkrExpressionLexer L;

      static QString tr( const char *text ) { return QCoreApplication::translate( "SkrSearchString", text ); }

      // Reading needs at least one token. advance() stops at the last one and peek() repeats it
      // there, so neither can run past the end.
      const L::Token &current() const { return mTokens[mPos]; }
      const L::Token &peek() const { return mTokens[std::min( mPos + 1, mTokens.size() - 1 )]; }
      void advance()
      {
        if ( mPos + 1 < mTokens.size() )
          ++mPos;
      }
      bool isKeyword( const char *keyword ) const { return L::isKeyword( current(), keyword ); }
      static QString toQString( const std::u16string &s ) { return QString::fromUtf16( s.data(), static_cast<int>( s.size() ) ); }

      void fail( const L::Token &t, const QString &message )
      {
        // The first error is kept. Callers may report again while the parse unwinds, and those
        // reports say less about the cause.
        if ( !mError.isNull() )
          return;
        mError = message;
        mErrorPosition = t.position;
      }

      void unexpected( const QString &expected )
      {
        const L::Token &t = current();
        // An error token carries the lexer's message as its text. One message gets the offending
        // character added; the others are narrowed character by character to serve as translation
        // keys, which works for ASCII messages only.
        if ( t.kind == L::Error )
        {
          QString message = toQString( t.text );
          if ( message == QLatin1String( "unexpected character" ) )
            message = tr( "unexpected character '%1'" ).arg( mText.mid( t.position, 1 ) );
          else
            message = tr( std::string( t.text.begin(), t.text.end() ).c_str() );
          fail( t, message );
          return;
        }
        const QString what = t.kind == L::End ? tr( "end of search string" ) : QStringLiteral( "'%1'" ).arg( mText.mid( t.position, t.length ) );
        fail( t, tr( "unexpected %1, expecting %2" ).arg( what, expected ) );
      }

      bool expect( L::Kind kind, const QString &what )
      {
        if ( current().kind == kind )
        {
          advance();
          return true;
        }
        unexpected( what );
        return false;
      }

      // Takes over left only when there is a right operand. Otherwise left stays with the caller,
      // whose assignment of the null result then deletes it.
      SkrSearchNodePtr make( SN::Operator op, SkrSearchNodePtr &left, SkrSearchNodePtr right )
      {
        if ( !right )
          return nullptr;
        return SkrSearchNodePtr( new SN( op, left.release(), right.release() ) );
      }

      // Builds a chain to the left, like the other loops of binary operators: a OR b OR c becomes
      // (a OR b) OR c. Each operator makes the tree one level higher, which chain counts until the
      // method returns.
      SkrSearchNodePtr parseOr()
      {
        SkrSearchNodePtr left = parseAnd();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        // The link is counted only once an OR is seen and before it is consumed, so an error for
        // too long a chain points at the operator that went too far.
        while ( left && isKeyword( "OR" ) && within( chain.link() ) )
        {
          advance();
          left = make( SN::opOR, left, parseAnd() );
        }
        return left;
      }

      SkrSearchNodePtr parseAnd()
      {
        SkrSearchNodePtr left = parseNot();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && isKeyword( "AND" ) && within( chain.link() ) )
        {
          advance();
          left = make( SN::opAND, left, parseNot() );
        }
        return left;
      }

      //! Whether \a depth is within the limits; past them the parse fails.
      bool within( const SkrParseDepth &depth )
      {
        if ( depth.tooDeep() )
          fail( current(), depth.message() );
        return !depth.tooDeep();
      }

      // NOT binds looser than a comparison, so NOT a = 1 negates the whole of a = 1. Repeated NOTs
      // recurse, each holding one nesting level until its operand is read.
      SkrSearchNodePtr parseNot()
      {
        if ( isKeyword( "NOT" ) )
        {
          const SkrParseDepth level( mCounts, SkrParseDepth::Nesting );
          if ( !within( level ) )
            return nullptr;
          advance();
          SkrSearchNodePtr operand = parseNot();
          if ( !operand )
            return nullptr;
          // The operand goes on the left with no right child, the form skrOgrSearch() expects.
          return SkrSearchNodePtr( new SN( SN::opNOT, operand.release(), nullptr ) );
        }
        return parseComparison();
      }

      SkrSearchNodePtr parseComparison()
      {
        SkrSearchNodePtr left = parseConcat();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        // Here the link is counted on every pass, even the last one that finds no operator: a = 1
        // takes two links, both given back on return.
        while ( left && within( chain.link() ) )
        {
          SN::Operator op;
          bool negate = false;
          switch ( current().kind )
          {
            case L::Equal: op = SN::opEQ; break;
            case L::NotEqual: op = SN::opNE; break;
            case L::Less: op = SN::opLT; break;
            case L::Greater: op = SN::opGT; break;
            case L::LessEqual: op = SN::opLE; break;
            case L::GreaterEqual: op = SN::opGE; break;
            case L::Tilde: op = SN::opRegexp; break;
            case L::Word:
            {
              if ( isKeyword( "NOT" ) )
              {
                // NOT is consumed only if IN, LIKE or ILIKE follows. Otherwise it is left in place
                // for the caller, and a NOT 5 fails as a missing operator.
                if ( L::isKeyword( peek(), "IN" ) || L::isKeyword( peek(), "LIKE" ) || L::isKeyword( peek(), "ILIKE" ) )
                {
                  negate = true;
                  advance();
                }
                else
                  return left;
              }
              if ( isKeyword( "IN" ) )
              {
                advance();
                if ( !expect( L::LeftParen, tr( "'(' after IN" ) ) )
                  return nullptr;
                // The unique pointer owns the list while it is filled, so a bad item frees those
                // already read. IN () is an error, as parseArguments() wants at least one value.
                SkrSearchNodePtr list( SN::nodeList( QList<SN *>() ) );
                if ( !parseArguments( *list ) )
                  return nullptr;
                left.reset( new SN( negate ? SN::opNOTIN : SN::opIN, left.release(), list.release() ) );
                // IN has consumed all its tokens, so this skips the shared step below that reads a
                // right operand; IS does the same.
                continue;
              }
              if ( isKeyword( "IS" ) )
              {
                advance();
                bool isNot = false;
                if ( isKeyword( "NOT" ) )
                {
                  isNot = true;
                  advance();
                }
                if ( !isKeyword( "NULL" ) )
                {
                  unexpected( tr( "NULL after IS" ) );
                  return nullptr;
                }
                advance();
                left.reset( new SN( isNot ? SN::opISNOTNULL : SN::opISNULL, left.release(), nullptr ) );
                continue;
              }
              if ( isKeyword( "LIKE" ) )
                op = SN::opLike;
              else if ( isKeyword( "ILIKE" ) )
                op = SN::opILike;
              else
                return left;
              break;
            }
            default:
              return left;
          }
          advance();
          left = make( op, left, parseConcat() );
          // NOT LIKE and NOT ILIKE have no operator of their own and become a NOT over the match,
          // whereas NOT IN has opNOTIN.
          if ( left && negate )
            left.reset( new SN( SN::opNOT, left.release(), nullptr ) );
        }
        return left;
      }

      //! Reads "expression { , expression } )" into node list \a list.
      bool parseArguments( SN &list )
      {
        while ( true )
        {
          // Items are full expressions, so an item may itself contain AND or OR. The closing
          // bracket is consumed here too.
          SkrSearchNodePtr item = parseOr();
          if ( !item )
            return false;
          list.append( item.release() );
          if ( current().kind == L::Comma )
          {
            advance();
            continue;
          }
          return expect( L::RightParen, tr( "',' or ')'" ) );
        }
      }

      // Concatenation binds looser than + and -, so 'a' || 1 + 2 joins 'a' with the sum 3.
      SkrSearchNodePtr parseConcat()
      {
        SkrSearchNodePtr left = parseAdditive();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && current().kind == L::Concat && within( chain.link() ) )
        {
          advance();
          left = make( SN::opCONCAT, left, parseAdditive() );
        }
        return left;
      }

      // Grouping to the left matters for minus: 10 - 4 - 3 is (10 - 4) - 3 = 3, not 10 - (4 - 3) =
      // 9.
      SkrSearchNodePtr parseAdditive()
      {
        SkrSearchNodePtr left = parseTerm();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && ( current().kind == L::Plus || current().kind == L::Minus ) && within( chain.link() ) )
        {
          const SN::Operator op = current().kind == L::Plus ? SN::opPLUS : SN::opMINUS;
          advance();
          left = make( op, left, parseTerm() );
        }
        return left;
      }

      // The three operators share one level and are taken in reading order: 8 / 4 * 2 is (8 / 4) *
      // 2 = 4.
      SkrSearchNodePtr parseTerm()
      {
        SkrSearchNodePtr left = parseUnary();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && ( current().kind == L::Star || current().kind == L::Slash || current().kind == L::Percent ) && within( chain.link() ) )
        {
          const SN::Operator op = current().kind == L::Star ? SN::opMUL : current().kind == L::Slash ? SN::opDIV : SN::opMOD;
          advance();
          left = make( op, left, parseUnary() );
        }
        return left;
      }

      // every level of brackets, arguments, signs and powers passes here
      SkrSearchNodePtr parseUnary()
      {
        // Even a plain value holds one level while it is read, so with a limit of 256 a number in
        // 255 brackets parses and one in 256 brackets is refused.
        const SkrParseDepth level( mCounts, SkrParseDepth::Nesting );
        if ( !within( level ) )
          return nullptr;
        if ( current().kind == L::Minus )
        {
          advance();
          SkrSearchNodePtr operand = parseUnary();
          if ( !operand )
            return nullptr;
          // A null left child marks the minus as a sign. The operand is read with its power first,
          // so -2 ^ 2 is -(2 ^ 2) = -4.
          return SkrSearchNodePtr( new SN( SN::opMINUS, nullptr, operand.release() ) );
        }
        if ( current().kind == L::Plus )
        {
          advance();
          // A plus sign leaves no node, but its recursion still counts as nesting.
          return parseUnary();
        }
        SkrSearchNodePtr left = parsePrimary();
        if ( left && current().kind == L::Caret )
        {
          advance();
          // Reading the exponent through parseUnary() groups powers to the right and allows a
          // sign: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, and 2 ^ -1 parses.
          left = make( SN::opPOW, left, parseUnary() );
        }
        return left;
      }

      SkrSearchNodePtr parsePrimary()
      {
        const L::Token &t = current();
        switch ( t.kind )
        {
          case L::Integer:
          {
            // All numbers become doubles, so integers beyond 2^53 may be rounded.
            const double v = static_cast<double>( t.integer );
            advance();
            return SkrSearchNodePtr( new SN( v ) );
          }
          case L::Real:
          {
            const double v = t.real;
            advance();
            return SkrSearchNodePtr( new SN( v ) );
          }
          case L::String:
          case L::QuotedName:
          {
            // A quoted name goes straight to a column, past the checks for reserved words and
            // functions below. A column called end can only be written as "end".
            SkrSearchNodePtr node( new SN( QString(), t.kind == L::QuotedName ) );
            if ( t.kind == L::QuotedName )
              node->setColumnRef( toQString( t.text ) );
            else
              node->setString( t.text.empty() ? QString( QLatin1String( "" ) ) : toQString( t.text ) );
            advance();
            return node;
          }
          case L::LeftParen:
          {
            advance();
            SkrSearchNodePtr inner = parseOr();
            if ( !inner || !expect( L::RightParen, tr( "')'" ) ) )
              return nullptr;
            // Brackets shape the tree but leave no node of their own.
            return inner;
          }
          case L::DollarWord:
            return parseFunction( true );
          case L::Word:
          {
            // These words cannot stand as bare values. NULL is read only after IS, and the words
            // of CASE are refused although this grammar has no such construct.
            static const char *const reserved[] = { "AND", "OR", "NOT", "LIKE", "ILIKE", "IS", "IN", "NULL", "CASE", "WHEN", "THEN", "ELSE", "END" };
            for ( const char *word : reserved )
            {
              if ( isKeyword( word ) )
              {
                unexpected( tr( "a value" ) );
                return nullptr;
              }
            }
            // Only the bracket tells a call from a column: length alone is a column, length(
            // starts the function.
            if ( peek().kind == L::LeftParen )
              return parseFunction( false );
            SkrSearchNodePtr node( new SN( QString(), true ) );
            node->setColumnRef( toQString( t.text ) );
            advance();
            return node;
          }
          default:
            unexpected( tr( "a value" ) );
            return nullptr;
        }
      }

      // Reads a call at the current name token. The name is looked up before the arguments, so an
      // unknown function is reported even if its arguments are faulty too.
      SkrSearchNodePtr parseFunction( bool dollar )
      {
        const L::Token nameToken = current();
        const QString name = toQString( nameToken.text );
        const SkrSearchFunction *fn = nullptr;
        for ( const SkrSearchFunction &candidate : skrSearchFunctions )
        {
          if ( QString::compare( name, QLatin1String( candidate.name ), Qt::CaseInsensitive ) == 0 )
            fn = &candidate;
        }
        if ( !fn )
        {
          fail( nameToken, tr( "unknown function %1" ).arg( name ) );
          return nullptr;
        }
        advance();
        QList<SN *> args;
        // Frees the arguments read so far on each early return. It holds a reference to args and
        // is declared after it, so it runs while the list still exists.
        struct Cleanup
        {
          QList<SN *> &list;
          ~Cleanup() { qDeleteAll( list ); }
        } cleanup{ args };
        if ( !dollar )
        {
          // parsePrimary() has already seen this bracket, so it needs no check.
          advance(); // "("
          if ( current().kind == L::RightParen )
            advance();
          else
          {
            while ( true )
            {
              SkrSearchNodePtr arg = parseOr();
              if ( !arg )
                return nullptr;
              args.append( arg.release() );
              if ( current().kind == L::Comma )
              {
                advance();
                continue;
              }
              if ( !expect( L::RightParen, tr( "',' or ')'" ) ) )
                return nullptr;
              break;
            }
          }
        }
        // Checked after the whole list is read, so the message can give the real count:
        // substr(name, 1) reports 3 expected and 2 given, at the function's name.
        if ( args.count() != fn->params )
        {
          fail( nameToken, tr( "function %1 expects %2 argument(s), %3 given" ).arg( name ).arg( fn->params ).arg( args.count() ) );
          return nullptr;
        }
        // A node has only two children. A third argument therefore goes into a list on the right:
        // substr(name, 2, 3) has name on the left and the list (2, 3) on the right. Without
        // arguments value( 0 ) is null.
        SN *left = args.value( 0 );
        SN *right = nullptr;
        if ( fn->params == 2 )
          right = args.value( 1 );
        else if ( fn->params == 3 )
          right = SN::nodeList( args.mid( 1 ) );
        // Must come before the return, or the cleanup would delete nodes that now belong to the
        // tree.
        args.clear(); // the node takes them over
        return SkrSearchNodePtr( new SN( fn->op, left, right ) );
      }

      const QString &mText;
      std::vector<L::Token> mTokens;
      size_t mPos = 0;
      // Shared by all depth guards of the run, so that levels opened in different methods add up.
      SkrParseDepth::Counts mCounts;
      // Null as long as nothing has failed; this is the run's only error flag.
      QString mError;
      int mErrorPosition = -1;
  };
}

// The caller owns the returned tree. Null means failure, with the reason in error. A blank text is
// a failure here, which is why SkrSearchString::setString() handles it beforehand.
SkrSearchTreeNode *SkrSearchStringParser::parse( const QString &text, QString &error )
{
  error.clear();
  SkrSearchStringParserRun run( text );
  return run.run( error );
}
