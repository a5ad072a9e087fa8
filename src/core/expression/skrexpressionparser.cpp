/*
 * Builds the node tree of an expression text by recursive descent. The whole text is split into
 * tokens first, and one run object then walks them with a single index. Each grammar level calls
 * the next tighter one for its operands, and brackets, arguments and the parts of CASE start again
 * at the loosest level. Partial trees travel upwards in owning pointers, while errors travel in
 * the state of the run: the first one recorded is kept, and it alone decides at the end whether a
 * tree is handed out. Counters shared by the nested calls limit how deep and how long an
 * expression may get.
 */
#include "skrexpressionparser.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "skrexpressionlexer.h"
#include "skrparsedepth.h"

namespace
{
  // Holds a partial tree until a parent node takes it over through release(), so an early return
  // frees what was built so far.
  typedef std::unique_ptr<SkrExpression::Node> SkrParsedNodePtr;

  //! One run of the parser over the tokens of a text.
  class SkrExpressionParserRun
  {
    public:
      // Keeps a reference to the text, which must therefore outlive the run.
      SkrExpressionParserRun( const QString &text )
        : mText( text )
        , mTokens( SkrExpressionLexer::tokenize( reinterpret_cast<const char16_t *>( text.utf16() ), text.size() ) )
      {}

      SkrExpression::Node *run( QString &error, int &position )
      {
        SkrParsedNodePtr root;
        if ( current().kind == SkrExpressionLexer::End )
          fail( current(), tr( "the expression is empty" ) );
        else
        {
          // A null root means that some level has already recorded an error, so only a finished
          // tree needs the check for left-over tokens. For "1 2" the tree is the literal 1 and the
          // token 2 is reported as unexpected.
          root = parseOr();
          if ( root && current().kind != SkrExpressionLexer::End )
            unexpected( tr( "an operator" ) );
        }
        // The error decides, not the root: when a chain of operators passes its limit, the loops
        // stop with a tree that is not null but incomplete. That tree is freed here with root.
        if ( !mError.isNull() )
        {
          // Offsets count from 0 and the message from 1: in "1 2" the fault has offset 2 and is
          // named as position 3.
          error = tr( "%1 at position %2" ).arg( mError ).arg( mErrorPosition + 1 );
          position = mErrorPosition;
          return nullptr;
        }
        return root.release();
      }

    private:
      typedef SkrExpressionLexer L;

      static QString tr( const char *text )
      {
        return QCoreApplication::translate( "SkrExpression", text );
      }

      const L::Token &current() const { return mTokens[mPos]; }
      const L::Token &peek( int ahead = 1 ) const
      {
        // Looking past the end gives the last token again, so callers need no check of their own.
        const size_t i = std::min( mPos + ahead, mTokens.size() - 1 );
        return mTokens[i];
      }
      void advance()
      {
        // The index stops at the last token (End or Error) and never passes it, which keeps
        // current() valid however often this is called.
        if ( mPos + 1 < mTokens.size() )
          ++mPos;
      }
      bool isKeyword( const char *keyword ) const { return L::isKeyword( current(), keyword ); }

      static QString toQString( const std::u16string &s )
      {
        return QString::fromUtf16( s.data(), static_cast<int>( s.size() ) );
      }

      //! A readable name of token \a t for messages.
      QString describe( const L::Token &t ) const
      {
        // Takes the token as it was typed, not its unquoted text. A string brings its own quotes
        // along and so gets none added.
        switch ( t.kind )
        {
          case L::End:
            return tr( "end of expression" );
          case L::String:
            return tr( "string %1" ).arg( mText.mid( t.position, t.length ) );
          default:
            return QStringLiteral( "'%1'" ).arg( mText.mid( t.position, t.length ) );
        }
      }

      void fail( const L::Token &t, const QString &message )
      {
        // The first error is the one nearest to the cause. Later ones are dropped, such as the
        // left-over token that run() finds after a limit stopped a loop.
        if ( !mError.isNull() )
          return;
        mError = message;
        mErrorPosition = t.position;
      }

      //! Reports the current token as unexpected where \a expected was looked for.
      void unexpected( const QString &expected )
      {
        const L::Token &t = current();
        // The lexer's fault is met only when the parser reaches its token. Its own message then
        // replaces the "expecting" text.
        if ( t.kind == L::Error )
        {
          QString message = toQString( t.text );
          // This message is compared by its exact wording so that the character can be added.
          // Other messages serve as translation keys and are narrowed unit by unit, which holds
          // for ASCII text only.
          if ( message == QLatin1String( "unexpected character" ) )
            message = tr( "unexpected character '%1'" ).arg( mText.mid( t.position, 1 ) );
          else
            message = tr( std::string( t.text.begin(), t.text.end() ).c_str() );
          fail( t, message );
          return;
        }
        fail( t, tr( "unexpected %1, expecting %2" ).arg( describe( t ), expected ) );
      }

      // Steps over the token only if it is of the wanted kind. Otherwise the error is recorded and
      // the index stays where it is.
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

      // Callers assign the result back to the left operand they passed in. If the right one
      // failed, left is not released here, and that assignment of null frees it and ends the
      // caller's loop.
      SkrParsedNodePtr binary( SkrExpression::BinaryOperator op, SkrParsedNodePtr &left, SkrParsedNodePtr right )
      {
        if ( !right )
          return nullptr;
        return SkrParsedNodePtr( new SkrExpression::NodeBinaryOperator( op, left.release(), right.release() ) );
      }

      // Folds to the left: "a OR b OR c" becomes (a OR b) OR c. As the operands come from
      // parseAnd(), "a OR b AND c" becomes a OR (b AND c).
      SkrParsedNodePtr parseOr()
      {
        SkrParsedNodePtr left = parseAnd();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        // The limit is tested last, so that link() is called only when an operator is really
        // there.
        while ( left && isKeyword( "OR" ) && within( chain.link() ) )
        {
          advance();
          left = binary( SkrExpression::boOr, left, parseAnd() );
        }
        return left;
      }

      SkrParsedNodePtr parseAnd()
      {
        SkrParsedNodePtr left = parseNot();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && isKeyword( "AND" ) && within( chain.link() ) )
        {
          advance();
          left = binary( SkrExpression::boAnd, left, parseNot() );
        }
        return left;
      }

      //! Whether \a depth is within the limits; past them the parse fails.
      bool within( const SkrParseDepth &depth )
      {
        // The error is placed at the token where the limit was passed.
        if ( depth.tooDeep() )
          fail( current(), depth.message() );
        return !depth.tooDeep();
      }

      SkrParsedNodePtr parseNot()
      {
        if ( isKeyword( "NOT" ) )
        {
          // A row of NOTs recurses here without reaching parseUnary(), so this level has to be
          // counted separately. The counter object lives until the operand has been read.
          const SkrParseDepth level( mCounts, SkrParseDepth::Nesting );
          if ( !within( level ) )
            return nullptr;
          advance();
          // The operand extends over a whole comparison: "NOT a = b" is NOT (a = b). After a
          // comparison operator NOT is refused, as in "a = NOT b", because parsePrimary() treats
          // it as reserved.
          SkrParsedNodePtr operand = parseNot();
          if ( !operand )
            return nullptr;
          return SkrParsedNodePtr( new SkrExpression::NodeUnaryOperator( SkrExpression::uoNot, operand.release() ) );
        }
        return parseComparison();
      }

      SkrParsedNodePtr parseComparison()
      {
        SkrParsedNodePtr left = parseConcat();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        // Here link() is called before it is known whether an operator follows, so n comparisons
        // in a row make n + 1 calls.
        while ( left && within( chain.link() ) )
        {
          const L::Token &t = current();
          SkrExpression::BinaryOperator op;
          bool negate = false;
          switch ( t.kind )
          {
            case L::Equal:
              op = SkrExpression::boEQ;
              break;
            case L::NotEqual:
              op = SkrExpression::boNE;
              break;
            case L::Less:
              op = SkrExpression::boLT;
              break;
            case L::Greater:
              op = SkrExpression::boGT;
              break;
            case L::LessEqual:
              op = SkrExpression::boLE;
              break;
            case L::GreaterEqual:
              op = SkrExpression::boGE;
              break;
            case L::Tilde:
              op = SkrExpression::boRegexp;
              break;
            case L::Word:
            {
              if ( isKeyword( "NOT" ) )
              {
                // NOT belongs to this level only before IN, LIKE or ILIKE, hence the look ahead
                // before it is consumed. Otherwise it is left for the caller: "a NOT b" ends as an
                // unexpected NOT where an operator was due.
                const L::Token &n = peek();
                if ( L::isKeyword( n, "IN" ) || L::isKeyword( n, "LIKE" ) || L::isKeyword( n, "ILIKE" ) )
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
                // IN has a list instead of a right operand, so it skips the common end of the
                // loop. On failure left becomes null, which ends the loop.
                left = parseInList( left, negate );
                continue;
              }
              if ( isKeyword( "LIKE" ) )
                op = SkrExpression::boLike;
              else if ( isKeyword( "ILIKE" ) )
                op = SkrExpression::boILike;
              else if ( isKeyword( "IS" ) )
              {
                op = SkrExpression::boIs;
                // Steps onto NOT only, as the advance() after the switch passes the last word of
                // the operator. "x IS NOT NULL" thus becomes boIsNot with x and a NULL literal,
                // not IS with a negated operand.
                if ( L::isKeyword( peek(), "NOT" ) )
                {
                  advance();
                  op = SkrExpression::boIsNot;
                }
              }
              else
                return left;
              break;
            }
            default:
              return left;
          }
          advance();
          left = binary( op, left, parseConcat() );
          // There is no operator of its own for NOT LIKE: "a NOT LIKE b" becomes NOT (a LIKE b).
          // The release() runs before reset(), so the operand is not deleted.
          if ( left && negate )
            left.reset( new SkrExpression::NodeUnaryOperator( SkrExpression::uoNot, left.release() ) );
        }
        return left;
      }

      SkrParsedNodePtr parseInList( SkrParsedNodePtr &left, bool notIn )
      {
        if ( !expect( L::LeftParen, tr( "'(' after IN" ) ) )
          return nullptr;
        std::unique_ptr<SkrExpression::NodeList> list( new SkrExpression::NodeList );
        // An empty list is an error here, unlike empty brackets after a function name: "a IN ()"
        // fails at the closing parenthesis. The left operand is released only once the list is
        // complete.
        if ( !parseArguments( *list, false ) )
          return nullptr;
        return SkrParsedNodePtr( new SkrExpression::NodeInOperator( left.release(), list.release(), notIn ) );
      }

      //! Reads "expression { , expression } )" (the opening parenthesis already read) into \a list.
      bool parseArguments( SkrExpression::NodeList &list, bool allowEmpty )
      {
        if ( allowEmpty && current().kind == L::RightParen )
        {
          advance();
          return true;
        }
        while ( true )
        {
          // After a comma another item is required, so "f(a,)" fails at the parenthesis even where
          // an empty list is allowed.
          SkrParsedNodePtr item = parseOr();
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

      SkrParsedNodePtr parseConcat()
      {
        SkrParsedNodePtr left = parseAdditive();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && current().kind == L::Concat && within( chain.link() ) )
        {
          advance();
          left = binary( SkrExpression::boConcat, left, parseAdditive() );
        }
        return left;
      }

      SkrParsedNodePtr parseAdditive()
      {
        SkrParsedNodePtr left = parseTerm();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && ( current().kind == L::Plus || current().kind == L::Minus ) && within( chain.link() ) )
        {
          // The operator must be read before advance() moves current() on. Folding to the left
          // makes "10 - 4 - 3" mean (10 - 4) - 3.
          const SkrExpression::BinaryOperator op = current().kind == L::Plus ? SkrExpression::boPlus : SkrExpression::boMinus;
          advance();
          left = binary( op, left, parseTerm() );
        }
        return left;
      }

      SkrParsedNodePtr parseTerm()
      {
        SkrParsedNodePtr left = parseUnary();
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && ( current().kind == L::Star || current().kind == L::Slash || current().kind == L::Percent ) && within( chain.link() ) )
        {
          const SkrExpression::BinaryOperator op = current().kind == L::Star ? SkrExpression::boMul
                                                   : current().kind == L::Slash ? SkrExpression::boDiv : SkrExpression::boMod;
          advance();
          left = binary( op, left, parseUnary() );
        }
        return left;
      }

      // every level of brackets, arguments, signs and powers passes here
      SkrParsedNodePtr parseUnary()
      {
        // Lives until this call returns, so it counts the calls that are open at the same time and
        // not those made one after another.
        const SkrParseDepth level( mCounts, SkrParseDepth::Nesting );
        if ( !within( level ) )
          return nullptr;
        if ( current().kind == L::Minus )
        {
          advance();
          SkrParsedNodePtr operand = parseUnary();
          if ( !operand )
            return nullptr;
          return SkrParsedNodePtr( new SkrExpression::NodeUnaryOperator( SkrExpression::uoMinus, operand.release() ) );
        }
        if ( current().kind == L::Plus )
        {
          advance();
          // A plus sign leaves no node; the tree is that of its operand.
          return parseUnary();
        }
        return parsePower();
      }

      SkrParsedNodePtr parsePower()
      {
        SkrParsedNodePtr left = parsePrimary();
        if ( left && current().kind == L::Caret )
        {
          advance();
          // The exponent goes back to parseUnary(), which allows a sign in "2^-1" and groups to
          // the right: "2^3^2" is 2^(3^2). The sign in front binds less tightly, so "-2^2" is
          // -(2^2).
          left = binary( SkrExpression::boPow, left, parseUnary() );
        }
        return left;
      }

      SkrParsedNodePtr parsePrimary()
      {
        const L::Token &t = current();
        switch ( t.kind )
        {
          case L::Integer:
          {
            const int64_t v = t.integer;
            advance();
            // Values that fit become int and larger ones qlonglong: 2147483647 is still an int,
            // 2147483648 no longer is.
            if ( v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() )
              return SkrParsedNodePtr( new SkrExpression::NodeLiteral( QVariant( static_cast<int>( v ) ) ) );
            return SkrParsedNodePtr( new SkrExpression::NodeLiteral( QVariant( static_cast<qlonglong>( v ) ) ) );
          }
          case L::Real:
          {
            const double v = t.real;
            advance();
            return SkrParsedNodePtr( new SkrExpression::NodeLiteral( QVariant( v ) ) );
          }
          case L::String:
          {
            // a non-null string also when empty: '' is a value, not NULL
            QString s = toQString( t.text );
            if ( s.isNull() )
              s = QLatin1String( "" );
            advance();
            return SkrParsedNodePtr( new SkrExpression::NodeLiteral( QVariant( s ) ) );
          }
          case L::QuotedName:
          {
            // A quoted name is a column even if it is spelled like a keyword or is followed by a
            // parenthesis.
            const QString name = toQString( t.text );
            advance();
            return SkrParsedNodePtr( new SkrExpression::NodeColumnRef( name ) );
          }
          case L::LeftParen:
          {
            // Brackets leave no node; they only shape the tree by starting again at the loosest
            // level.
            advance();
            SkrParsedNodePtr inner = parseOr();
            if ( !inner || !expect( L::RightParen, tr( "')'" ) ) )
              return nullptr;
            return inner;
          }
          case L::DollarWord:
            return parseFunction( true );
          case L::Word:
          {
            if ( isKeyword( "NULL" ) )
            {
              advance();
              return SkrParsedNodePtr( new SkrExpression::NodeLiteral( QVariant() ) );
            }
            if ( isKeyword( "CASE" ) )
              return parseCase();
            // Without this list a misplaced keyword would be taken for a column, as in "a = AND
            // b". A new keyword of the grammar has to be added here too.
            static const char *const reserved[] = { "AND", "OR", "NOT", "LIKE", "ILIKE", "IS", "IN", "WHEN", "THEN", "ELSE", "END" };
            for ( const char *word : reserved )
            {
              if ( isKeyword( word ) )
              {
                unexpected( tr( "an expression" ) );
                return nullptr;
              }
            }
            // Only the parenthesis makes a bare word a call; without it even the name of a
            // function is read as a column.
            if ( peek().kind == L::LeftParen )
              return parseFunction( false );
            const QString name = toQString( t.text );
            advance();
            return SkrParsedNodePtr( new SkrExpression::NodeColumnRef( name ) );
          }
          default:
            unexpected( tr( "an expression" ) );
            return nullptr;
        }
      }

      SkrParsedNodePtr parseFunction( bool dollar )
      {
        // Kept so that a wrong number of arguments is reported at the name, although the index is
        // past the arguments by then.
        const L::Token nameToken = current();
        const QString name = toQString( nameToken.text );
        const int index = SkrExpression::functionIndex( name );
        // Checked before the arguments are read, so an unknown name is reported ahead of faults
        // inside its brackets.
        if ( index < 0 )
        {
          fail( nameToken, tr( "unknown function %1" ).arg( name ) );
          return nullptr;
        }
        advance();
        std::unique_ptr<SkrExpression::NodeList> args( new SkrExpression::NodeList );
        if ( !dollar )
        {
          advance(); // the "("
          if ( !parseArguments( *args, true ) )
            return nullptr;
        }
        // A negative mParams accepts any number of arguments. The $name form reads none, so it
        // fails here if the function wants one or more.
        const int expected = SkrExpression::BuiltinFunctions().at( index ).mParams;
        if ( expected >= 0 && args->count() != expected )
        {
          fail( nameToken, tr( "function %1 expects %2 argument(s), %3 given" ).arg( name ).arg( expected ).arg( args->count() ) );
          return nullptr;
        }
        return SkrParsedNodePtr( new SkrExpression::NodeFunction( index, args.release() ) );
      }

      SkrParsedNodePtr parseCase()
      {
        advance(); // CASE
        SkrExpression::WhenThenList conditions;
        // The list holds plain pointers, so this guard deletes the pairs collected so far on each
        // early return. Being declared after the list, it is destroyed before it.
        struct Cleanup
        {
          SkrExpression::WhenThenList &list;
          ~Cleanup() { qDeleteAll( list ); }
        } cleanup{ conditions };

        // A value between CASE and WHEN is not accepted: "CASE x WHEN 1 ..." fails at x.
        if ( !isKeyword( "WHEN" ) )
        {
          unexpected( tr( "WHEN" ) );
          return nullptr;
        }
        while ( isKeyword( "WHEN" ) )
        {
          advance();
          SkrParsedNodePtr whenExp = parseOr();
          if ( !whenExp )
            return nullptr;
          if ( !isKeyword( "THEN" ) )
          {
            unexpected( tr( "THEN" ) );
            return nullptr;
          }
          advance();
          SkrParsedNodePtr thenExp = parseOr();
          if ( !thenExp )
            return nullptr;
          conditions.append( new SkrExpression::WhenThen( whenExp.release(), thenExp.release() ) );
        }
        // Stays null without an ELSE, and the node is then given a null pointer.
        SkrParsedNodePtr elseExp;
        if ( isKeyword( "ELSE" ) )
        {
          advance();
          elseExp = parseOr();
          if ( !elseExp )
            return nullptr;
        }
        if ( !isKeyword( "END" ) )
        {
          unexpected( tr( "WHEN, ELSE or END" ) );
          return nullptr;
        }
        advance();
        SkrParsedNodePtr node( new SkrExpression::NodeCondition( &conditions, elseExp.release() ) );
        // Must come before the return, or the guard would delete the records that the node now
        // holds.
        conditions.clear(); // the node took the records over
        return node;
      }

      const QString &mText;
      // Filled once and not changed afterwards, so references got from current() stay valid across
      // advance().
      std::vector<L::Token> mTokens;
      size_t mPos = 0;
      // Shared by the counter objects of all nested calls of this run.
      SkrParseDepth::Counts mCounts;
      // Null as long as nothing has failed; this is the test for success.
      QString mError;
      int mErrorPosition = -1;
  };
}

SkrExpression::Node *SkrExpressionParser::parse( const QString &text, QString &error, int &position )
{
  // The run writes both only on failure, so after a success they keep the values set here.
  error.clear();
  position = -1;
  SkrExpressionParserRun run( text );
  return run.run( error, position );
}
