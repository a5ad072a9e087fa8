/*
 * Parses a raster calculator formula into a tree of nodes and evaluates that tree over raster
 * matrices. The parser holds one token at a time: next() loads it, and the grammar methods, from
 * parseOr() down to parsePrimary(), consume it and return nodes, or null once an error message is
 * set. Evaluation walks the tree from the root, with each operator node keeping the results of its
 * operands in its own scratch matrices. The tree can also list the bands it refers to and be
 * written back as formula text.
 */
#include "skrrastercalcnode.h"

#include "skrparsedepth.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace
{
  // Free functions have no tr() of their own, so the texts are looked up under the name of the
  // node class.
  QString tr( const char *text )
  {
    return QCoreApplication::translate( "SkrRasterCalcNode", text );
  }

  // The characters a name may have without quotes. The tokenizer and
  // SkrRasterCalcNode::quotedReference() both use this test, so that a reference written without
  // quotes can be read back. The dot allows names such as dem.tif@1.
  bool isNameChar( QChar c )
  {
    return c.isLetterOrNumber() || c == QLatin1Char( '_' ) || c == QLatin1Char( '.' );
  }

  // One unit of the formula. Which fields count depends on the kind: op is set for functions and
  // operators, number for numbers, and text holds the band name for references and the wording for
  // error messages.
  struct Token
  {
    enum Kind
    {
      Number,
      Reference,
      Function,
      Operator,
      Open,
      Close,
      End
    } kind = End;
    SkrRasterCalcNode::Operator op = SkrRasterCalcNode::opNONE;
    double number = 0.0;
    QString text;
    // Counts from 0; the error messages add 1.
    int position = 0;
  };

  //! Splits an expression into tokens; a tokenizer and a recursive-descent parser in one.
  class Parser
  {
    public:
      explicit Parser( const QString &text )
        : mText( text )
      {}

      // Returns the root of the tree, which the caller then owns, and clears the error. On failure
      // it returns null and puts the message in error.
      SkrRasterCalcNode *parse( QString &error )
      {
        if ( !next() )
        {
          error = mError;
          return nullptr;
        }
        if ( mToken.kind == Token::End )
        {
          error = tr( "The expression is empty" );
          return nullptr;
        }
        std::unique_ptr<SkrRasterCalcNode> node( parseOr() );
        // parseOr() stops at the first token it cannot use. For "dem@1 2" it returns a node for
        // dem@1, and the leftover 2 makes the whole formula invalid.
        if ( node && mToken.kind != Token::End )
        {
          fail( tr( "Unexpected \"%1\" at position %2" ).arg( mToken.text ).arg( mToken.position + 1 ) );
          node.reset();
        }
        if ( !node )
        {
          error = mError;
          return nullptr;
        }
        error.clear();
        return node.release();
      }

    private:
      // Keeps the first message, which is closest to the cause, when outer levels fail as a
      // consequence. Returns false so that a bool method can report and return in one statement.
      bool fail( const QString &message )
      {
        if ( mError.isEmpty() )
          mError = message;
        return false;
      }

      // Skips white space and loads the next token into mToken. The end of the text is a token too
      // and counts as success; false means that mError is set.
      bool next()
      {
        const int n = mText.size();
        while ( mPos < n && mText.at( mPos ).isSpace() )
          ++mPos;
        // Starts from an empty token so that no operator or number of the previous one is left
        // over.
        mToken = Token();
        mToken.position = mPos;
        if ( mPos >= n )
        {
          mToken.kind = Token::End;
          mToken.text = tr( "end of expression" );
          return true;
        }
        const QChar c = mText.at( mPos );
        if ( c == QLatin1Char( '"' ) )
          return quotedReference();
        if ( c.isLetterOrNumber() || c == QLatin1Char( '_' ) || c == QLatin1Char( '.' ) )
          return word();
        return symbol();
      }

      // Reads a band reference in double quotes, in which a backslash makes the next character
      // literal: "a\"b@1" stands for the name a"b@1. The token holds the name without quotes and
      // escapes, so "dem@1" and dem@1 lead to the same raster.
      bool quotedReference()
      {
        const int start = mPos;
        QString content;
        ++mPos;
        bool closed = false;
        while ( mPos < mText.size() )
        {
          const QChar c = mText.at( mPos++ );
          if ( c == QLatin1Char( '\\' ) && mPos < mText.size() )
          {
            content += mText.at( mPos++ );
            continue;
          }
          if ( c == QLatin1Char( '"' ) )
          {
            closed = true;
            break;
          }
          content += c;
        }
        if ( !closed )
          return fail( tr( "Missing closing quote for the reference at position %1" ).arg( start + 1 ) );
        // The last @ separates the band, so the name itself may contain one: "a@b@2" is band 2 of
        // a@b. An empty name leaves ok false and is refused.
        const int at = content.lastIndexOf( QLatin1Char( '@' ) );
        bool ok = false;
        const int band = at > 0 ? content.mid( at + 1 ).toInt( &ok ) : 0;
        // toInt() would also accept a sign or spaces around the number, so anything but digits is
        // ruled out separately.
        if ( !ok || band < 1 || content.mid( at + 1 ).contains( QRegularExpression( QStringLiteral( "\\D" ) ) ) )
          return fail( tr( "\"%1\" at position %2 is no band reference (name@band)" ).arg( content ).arg( start + 1 ) );
        mToken.kind = Token::Reference;
        mToken.text = content;
        return true;
      }

      // Reads a token that starts with a name character. The reference test comes before the
      // number test because a name may begin with a digit: 2020.tif@1 is a band, not a bad number.
      bool word()
      {
        const int start = mPos;
        int end = mPos;
        while ( end < mText.size() && isNameChar( mText.at( end ) ) )
          ++end;
        // a band reference: name@digits
        if ( end < mText.size() && mText.at( end ) == QLatin1Char( '@' ) )
        {
          int digitsEnd = end + 1;
          while ( digitsEnd < mText.size() && mText.at( digitsEnd ).isDigit() )
            ++digitsEnd;
          // At least one digit must follow the @, and no name character may come right after the
          // digits, so dem@ and dem@1x both fail.
          if ( digitsEnd == end + 1 || ( digitsEnd < mText.size() && isNameChar( mText.at( digitsEnd ) ) ) )
            return fail( tr( "Bad band reference at position %1" ).arg( start + 1 ) );
          mToken.kind = Token::Reference;
          mToken.text = mText.mid( start, digitsEnd - start );
          // toInt() returns 0 for a number too large for an int, so that case is refused here as
          // well.
          if ( mText.mid( end + 1, digitsEnd - end - 1 ).toInt() < 1 )
            return fail( tr( "Bands count from 1: \"%1\" at position %2" ).arg( mToken.text ).arg( start + 1 ) );
          mPos = digitsEnd;
          return true;
        }
        const QChar c = mText.at( start );
        if ( c.isDigit() || c == QLatin1Char( '.' ) )
        {
          // the number's text: the word, and an exponent's sign with its digits after it (matched
          // alone, not against the whole expression, which the matcher would scan at every number)
          int numberEnd = end;
          // A sign ends the run of name characters, so for 1e-5 the run is only "1e" and the rest
          // is added here. In 2+3 the candidate becomes "2+3", but the pattern matches just the 2
          // and the plus is left as the next token.
          if ( numberEnd + 1 < mText.size() && ( mText.at( numberEnd ) == QLatin1Char( '+' ) || mText.at( numberEnd ) == QLatin1Char( '-' ) ) )
          {
            ++numberEnd;
            while ( numberEnd < mText.size() && isNameChar( mText.at( numberEnd ) ) )
              ++numberEnd;
          }
          const QString text = mText.mid( start, numberEnd - start );
          static const QRegularExpression number( QStringLiteral( "(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?" ) );
          const QRegularExpressionMatch m = number.match( text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption );
          const int matchedEnd = m.hasMatch() ? start + m.capturedEnd() : start;
          // The match is anchored at its start only, so the character after it has to be checked:
          // 1.2.3 matches as 1.2 and is refused because of the dot that follows, as is 3abc.
          if ( !m.hasMatch() || ( matchedEnd < mText.size() && isNameChar( mText.at( matchedEnd ) ) ) )
            return fail( tr( "Bad number \"%1\" at position %2" ).arg( mText.mid( start, end - start ) ).arg( start + 1 ) );
          mToken.kind = Token::Number;
          mToken.text = m.captured();
          mToken.number = mToken.text.toDouble();
          mPos = matchedEnd;
          return true;
        }
        const QString name = mText.mid( start, end - start );
        const QString lower = name.toLower();
        mPos = end;
        // Keeps the spelling of the user for messages; the comparisons use the lower-case form, so
        // SQRT and And work too.
        mToken.text = name;
        static const QMap<QString, SkrRasterCalcNode::Operator> functions
        {
          { QStringLiteral( "sqrt" ), SkrRasterCalcNode::opSQRT },
          { QStringLiteral( "sin" ), SkrRasterCalcNode::opSIN },
          { QStringLiteral( "cos" ), SkrRasterCalcNode::opCOS },
          { QStringLiteral( "tan" ), SkrRasterCalcNode::opTAN },
          { QStringLiteral( "asin" ), SkrRasterCalcNode::opASIN },
          { QStringLiteral( "acos" ), SkrRasterCalcNode::opACOS },
          { QStringLiteral( "atan" ), SkrRasterCalcNode::opATAN },
        };
        if ( functions.contains( lower ) )
        {
          mToken.kind = Token::Function;
          mToken.op = functions.value( lower );
          return true;
        }
        if ( lower == QLatin1String( "and" ) || lower == QLatin1String( "or" ) )
        {
          mToken.kind = Token::Operator;
          mToken.op = lower == QLatin1String( "and" ) ? SkrRasterCalcNode::opAND : SkrRasterCalcNode::opOR;
          return true;
        }
        return fail( tr( "Unknown name \"%1\" at position %2 (a band is written name@band)" ).arg( name ).arg( start + 1 ) );
      }

      bool symbol()
      {
        static const QList<QPair<QString, SkrRasterCalcNode::Operator>> symbols
        {
          // longest first
          { QStringLiteral( "<=" ), SkrRasterCalcNode::opLE },
          { QStringLiteral( ">=" ), SkrRasterCalcNode::opGE },
          { QStringLiteral( "!=" ), SkrRasterCalcNode::opNE },
          { QStringLiteral( "<>" ), SkrRasterCalcNode::opNE },
          { QStringLiteral( "==" ), SkrRasterCalcNode::opEQ },
          { QStringLiteral( "&&" ), SkrRasterCalcNode::opAND },
          { QStringLiteral( "||" ), SkrRasterCalcNode::opOR },
          { QStringLiteral( "=" ), SkrRasterCalcNode::opEQ },
          { QStringLiteral( "<" ), SkrRasterCalcNode::opLT },
          { QStringLiteral( ">" ), SkrRasterCalcNode::opGT },
          { QStringLiteral( "+" ), SkrRasterCalcNode::opPLUS },
          { QStringLiteral( "-" ), SkrRasterCalcNode::opMINUS },
          { QStringLiteral( "*" ), SkrRasterCalcNode::opMUL },
          { QStringLiteral( "/" ), SkrRasterCalcNode::opDIV },
          { QStringLiteral( "^" ), SkrRasterCalcNode::opPOW },
        };
        const QChar c = mText.at( mPos );
        if ( c == QLatin1Char( '(' ) || c == QLatin1Char( ')' ) )
        {
          mToken.kind = c == QLatin1Char( '(' ) ? Token::Open : Token::Close;
          mToken.text = c;
          ++mPos;
          return true;
        }
        // The first entry that fits wins. If "<" stood before "<=", the text 1<=2 would give "<"
        // followed by a stray "=".
        for ( const auto &s : symbols )
        {
          // Near the end of the text midRef() returns fewer characters, so a two-character symbol
          // simply does not match there.
          if ( mText.midRef( mPos, s.first.size() ) == s.first )
          {
            mToken.kind = Token::Operator;
            mToken.op = s.second;
            mToken.text = s.first;
            mPos += s.first.size();
            return true;
          }
        }
        return fail( tr( "Unexpected character \"%1\" at position %2" ).arg( c ).arg( mPos + 1 ) );
      }

      bool isOperator( std::initializer_list<SkrRasterCalcNode::Operator> ops ) const
      {
        // The kind is checked first because function tokens carry an op as well.
        if ( mToken.kind != Token::Operator )
          return false;
        for ( SkrRasterCalcNode::Operator op : ops )
        {
          if ( mToken.op == op )
            return true;
        }
        return false;
      }

      //! Whether \a level is within the limits; past them the parse fails.
      bool within( const SkrParseDepth &level )
      {
        if ( !level.tooDeep() )
          return true;
        return fail( tr( "%1 (at position %2)" ).arg( level.message() ).arg( mToken.position + 1 ) );
      }

      using Sub = SkrRasterCalcNode *( Parser::* )();

      // Parses a chain of operators of equal rank, where operand is the method for the next
      // tighter rank. Each pass makes the tree so far the left child of a new node, so the chain
      // groups from the left: 8-3-2 becomes (8-3)-2, which is 3, not 7.
      SkrRasterCalcNode *binary( Sub operand, std::initializer_list<SkrRasterCalcNode::Operator> ops )
      {
        std::unique_ptr<SkrRasterCalcNode> left( ( this->*operand )() );
        // A chain is parsed in a loop, yet each link puts the tree one level deeper on the left,
        // and evaluate() and toString() recurse down that side. That is why its length is limited
        // as well as the nesting.
        SkrParseDepth chain( mCounts, SkrParseDepth::Chain );
        while ( left && isOperator( ops ) )
        {
          if ( !within( chain.link() ) )
            return nullptr;
          const SkrRasterCalcNode::Operator op = mToken.op;
          if ( !next() )
            return nullptr;
          SkrRasterCalcNode *right = ( this->*operand )();
          if ( !right )
            return nullptr;
          // The new node takes over both operands. Until then left is held by the smart pointer,
          // so the early returns above free it.
          left.reset( new SkrRasterCalcNode( op, left.release(), right ) );
        }
        return left.release();
      }

      // These methods set the precedence, from the loosest rank to the tightest, each naming the
      // next as its operand. For 1+2*3, parseSum() gets 2*3 as one operand from parseProduct(),
      // and the result is 7.
      SkrRasterCalcNode *parseOr() { return binary( &Parser::parseAnd, { SkrRasterCalcNode::opOR } ); }
      SkrRasterCalcNode *parseAnd() { return binary( &Parser::parseComparison, { SkrRasterCalcNode::opAND } ); }
      // All comparisons share one rank and group from the left, so 1<2=1 is read as (1<2)=1.
      SkrRasterCalcNode *parseComparison()
      {
        return binary( &Parser::parseSum, { SkrRasterCalcNode::opEQ, SkrRasterCalcNode::opNE, SkrRasterCalcNode::opLT,
                                            SkrRasterCalcNode::opGT, SkrRasterCalcNode::opLE, SkrRasterCalcNode::opGE } );
      }
      SkrRasterCalcNode *parseSum() { return binary( &Parser::parseProduct, { SkrRasterCalcNode::opPLUS, SkrRasterCalcNode::opMINUS } ); }
      SkrRasterCalcNode *parseProduct() { return binary( &Parser::parseUnary, { SkrRasterCalcNode::opMUL, SkrRasterCalcNode::opDIV } ); }

      // every level of brackets, functions, signs and powers passes here
      SkrRasterCalcNode *parseUnary()
      {
        const SkrParseDepth level( mCounts, SkrParseDepth::Nesting );
        // Checked before going any deeper, so a formula with too many levels ends with a message
        // and not with a further recursive call.
        if ( !within( level ) )
          return nullptr;
        if ( isOperator( { SkrRasterCalcNode::opMINUS, SkrRasterCalcNode::opPLUS } ) )
        {
          const bool minus = mToken.op == SkrRasterCalcNode::opMINUS;
          if ( !next() )
            return nullptr;
          // Calling itself allows several signs in a row. The power is parsed inside the operand,
          // so -2^2 is -(2^2), that is -4.
          SkrRasterCalcNode *operand = parseUnary();
          if ( !operand )
            return nullptr;
          // A plus sign needs no node. A minus becomes a node with one operand, the left one.
          return minus ? new SkrRasterCalcNode( SkrRasterCalcNode::opSIGN, operand, nullptr ) : operand;
        }
        return parsePower();
      }

      // No loop is needed for repeated powers, since the exponent takes in any further ^ itself:
      // 2^3^2 reads 3^2 as the exponent and gives 2^9 = 512, whereas grouping from the left would
      // give 64.
      SkrRasterCalcNode *parsePower()
      {
        std::unique_ptr<SkrRasterCalcNode> base( parsePrimary() );
        if ( base && isOperator( { SkrRasterCalcNode::opPOW } ) )
        {
          if ( !next() )
            return nullptr;
          // the exponent binds to the right and may carry a sign: 2^-1, 2^3^2
          SkrRasterCalcNode *exponent = parseUnary();
          if ( !exponent )
            return nullptr;
          return new SkrRasterCalcNode( SkrRasterCalcNode::opPOW, base.release(), exponent );
        }
        return base.release();
      }

      // Parses a number, a band, a function call or a bracketed expression. On success the token
      // after it is already loaded, which the operator loops above rely on.
      SkrRasterCalcNode *parsePrimary()
      {
        switch ( mToken.kind )
        {
          case Token::Number:
          {
            // The value must be copied before next() overwrites mToken; the same goes for the
            // names and operators below.
            const double value = mToken.number;
            if ( !next() )
              return nullptr;
            return new SkrRasterCalcNode( value );
          }
          case Token::Reference:
          {
            const QString name = mToken.text;
            if ( !next() )
              return nullptr;
            return new SkrRasterCalcNode( name );
          }
          case Token::Function:
          {
            const SkrRasterCalcNode::Operator op = mToken.op;
            const QString name = mToken.text;
            if ( !next() )
              return nullptr;
            // The brackets are required, so it is plain where the argument ends: sin(2)^2 is the
            // square of sin(2).
            if ( mToken.kind != Token::Open )
            {
              fail( tr( "\"(\" expected after %1 at position %2" ).arg( name ).arg( mToken.position + 1 ) );
              return nullptr;
            }
            std::unique_ptr<SkrRasterCalcNode> argument( bracketed() );
            if ( !argument )
              return nullptr;
            return new SkrRasterCalcNode( op, argument.release(), nullptr );
          }
          case Token::Open:
            return bracketed();
          case Token::End:
            fail( tr( "The expression ends too early" ) );
            return nullptr;
          // An operator or a closing bracket where an operand should be, as in "*2" or "()".
          default:
            fail( tr( "Unexpected \"%1\" at position %2" ).arg( mToken.text ).arg( mToken.position + 1 ) );
            return nullptr;
        }
      }

      //! "(" expression ")", the current token being the opening bracket.
      SkrRasterCalcNode *bracketed()
      {
        // Remembered now so that a missing ")" can be reported at the bracket it belongs to, not
        // at the place where the parser noticed.
        const int open = mToken.position;
        if ( !next() )
          return nullptr;
        std::unique_ptr<SkrRasterCalcNode> inner( parseOr() );
        if ( !inner )
          return nullptr;
        if ( mToken.kind != Token::Close )
        {
          fail( tr( "Missing \")\" for the \"(\" at position %1" ).arg( open + 1 ) );
          return nullptr;
        }
        // Moves past the ")" so that the caller sees the token after it.
        if ( !next() )
          return nullptr;
        return inner.release();
      }

      QString mText;
      // Index of the first character not yet read into a token, so it is already past mToken.
      int mPos = 0;
      // Shared by the nesting and chain checks of one parse.
      SkrParseDepth::Counts mCounts;
      Token mToken;
      QString mError;
  };

  // Translates a node operator into the matrix operator with two operands. opOR has no case of its
  // own and falls to the default, so a new operator needs a case here or it would be computed as
  // OR.
  SkrRasterMatrix::TwoArgOperator twoArg( SkrRasterCalcNode::Operator op )
  {
    switch ( op )
    {
      case SkrRasterCalcNode::opPLUS:
        return SkrRasterMatrix::opPLUS;
      case SkrRasterCalcNode::opMINUS:
        return SkrRasterMatrix::opMINUS;
      case SkrRasterCalcNode::opMUL:
        return SkrRasterMatrix::opMUL;
      case SkrRasterCalcNode::opDIV:
        return SkrRasterMatrix::opDIV;
      case SkrRasterCalcNode::opPOW:
        return SkrRasterMatrix::opPOW;
      case SkrRasterCalcNode::opEQ:
        return SkrRasterMatrix::opEQ;
      case SkrRasterCalcNode::opNE:
        return SkrRasterMatrix::opNE;
      case SkrRasterCalcNode::opGT:
        return SkrRasterMatrix::opGT;
      case SkrRasterCalcNode::opLT:
        return SkrRasterMatrix::opLT;
      case SkrRasterCalcNode::opGE:
        return SkrRasterMatrix::opGE;
      case SkrRasterCalcNode::opLE:
        return SkrRasterMatrix::opLE;
      case SkrRasterCalcNode::opAND:
        return SkrRasterMatrix::opAND;
      default:
        return SkrRasterMatrix::opOR;
    }
  }

  // The counterpart for one operand, called only after isUnary() has said yes. The default stands
  // for opSIGN.
  SkrRasterMatrix::OneArgOperator oneArg( SkrRasterCalcNode::Operator op )
  {
    switch ( op )
    {
      case SkrRasterCalcNode::opSQRT:
        return SkrRasterMatrix::opSQRT;
      case SkrRasterCalcNode::opSIN:
        return SkrRasterMatrix::opSIN;
      case SkrRasterCalcNode::opCOS:
        return SkrRasterMatrix::opCOS;
      case SkrRasterCalcNode::opTAN:
        return SkrRasterMatrix::opTAN;
      case SkrRasterCalcNode::opASIN:
        return SkrRasterMatrix::opASIN;
      case SkrRasterCalcNode::opACOS:
        return SkrRasterMatrix::opACOS;
      case SkrRasterCalcNode::opATAN:
        return SkrRasterMatrix::opATAN;
      default:
        return SkrRasterMatrix::opSIGN;
    }
  }

  // Relies on the enum order: the functions from opSQRT to opATAN must stay together, and an
  // operator with two operands placed between them would lose its right side in evaluate().
  bool isUnary( SkrRasterCalcNode::Operator op )
  {
    return ( op >= SkrRasterCalcNode::opSQRT && op <= SkrRasterCalcNode::opATAN ) || op == SkrRasterCalcNode::opSIGN;
  }
}

SkrRasterCalcNode::SkrRasterCalcNode( double number )
  : mType( tNumber )
  , mNumber( number )
{
}

// Takes ownership of both operands. Operators with one operand use left and pass null for right.
SkrRasterCalcNode::SkrRasterCalcNode( Operator op, SkrRasterCalcNode *left, SkrRasterCalcNode *right )
  : mType( tOperator )
  , mOperator( op )
  , mLeft( left )
  , mRight( right )
{
}

// The name is the unquoted name@band form, which is also the key that evaluate() looks up in the
// raster map.
SkrRasterCalcNode::SkrRasterCalcNode( const QString &rasterName )
  : mType( tRasterRef )
  , mRasterName( rasterName )
{
}

SkrRasterCalcNode::~SkrRasterCalcNode() = default;

// Takes ownership of the new operand; the previous one is released.
void SkrRasterCalcNode::setLeft( SkrRasterCalcNode *left )
{
  mLeft.reset( left );
}

void SkrRasterCalcNode::setRight( SkrRasterCalcNode *right )
{
  mRight.reset( right );
}

// Returns where the result is, not always in into: numbers and operators write there, while a band
// returns the matrix from rasterData itself, which saves a copy. Null means failure, from an
// unknown band, a missing operand or a refused matrix operation, and it passes up through all
// levels.
const SkrRasterMatrix *SkrRasterCalcNode::evaluate( const QMap<QString, const SkrRasterMatrix *> &rasterData, SkrRasterMatrix &into ) const
{
  switch ( mType )
  {
    case tNumber:
      into.setNumber( mNumber );
      return &into;
    case tRasterRef:
      // value() gives null for a name that is not in the map.
      return rasterData.value( mRasterName );
    case tOperator:
      break;
  }
  if ( !mLeft )
    return nullptr;
  // Each operand has its own scratch matrix, so computing the right one does not overwrite the
  // left. The scratch matrices belong to the node and change even though this method is const, so
  // one tree must not be evaluated by two threads at the same time.
  const SkrRasterMatrix *left = mLeft->evaluate( rasterData, mLeftScratch );
  if ( !left )
    return nullptr;
  // Has to come before the check of mRight, which is null for these operators.
  if ( isUnary( mOperator ) )
  {
    into.assign( oneArg( mOperator ), *left );
    return &into;
  }
  if ( !mRight )
    return nullptr;
  const SkrRasterMatrix *right = mRight->evaluate( rasterData, mRightScratch );
  if ( !right || !into.assign( twoArg( mOperator ), *left, *right ) )
    return nullptr;
  return &into;
}

bool SkrRasterCalcNode::calculate( const QMap<QString, const SkrRasterMatrix *> &rasterData, SkrRasterMatrix &result ) const
{
  const SkrRasterMatrix *value = evaluate( rasterData, result );
  if ( !value )
    return false;
  // A formula that is just a band yields the input matrix itself, and this is the case where its
  // contents have to be copied.
  if ( value != &result )
    result = *value;
  return true;
}

// Lists each band once, in the order of first appearance: b@1 + a@1 * b@1 gives b@1, a@1.
QStringList SkrRasterCalcNode::referencedRasters() const
{
  QStringList list;
  collectReferences( list );
  return list;
}

void SkrRasterCalcNode::collectReferences( QStringList &list ) const
{
  if ( mType == tRasterRef && !list.contains( mRasterName ) )
    list << mRasterName;
  if ( mLeft )
    mLeft->collectReferences( list );
  if ( mRight )
    mRight->collectReferences( list );
}

// Puts brackets around every operation with two operands, so the text keeps the grouping of the
// tree without relying on precedence: 1+2*3 becomes (1 + (2 * 3)).
QString SkrRasterCalcNode::toString() const
{
  switch ( mType )
  {
    case tNumber:
      // 17 significant digits are enough to get the same double back, at the price of output such
      // as 0.10000000000000001 for 0.1.
      return QString::number( mNumber, 'g', 17 );
    case tRasterRef:
      return quotedReference( mRasterName );
    case tOperator:
      break;
  }
  const QString l = mLeft ? mLeft->toString() : QString();
  const QString r = mRight ? mRight->toString() : QString();
  switch ( mOperator )
  {
    case opSIGN:
      return QStringLiteral( "-(%1)" ).arg( l );
    case opSQRT:
      return QStringLiteral( "sqrt(%1)" ).arg( l );
    case opSIN:
      return QStringLiteral( "sin(%1)" ).arg( l );
    case opCOS:
      return QStringLiteral( "cos(%1)" ).arg( l );
    case opTAN:
      return QStringLiteral( "tan(%1)" ).arg( l );
    case opASIN:
      return QStringLiteral( "asin(%1)" ).arg( l );
    case opACOS:
      return QStringLiteral( "acos(%1)" ).arg( l );
    case opATAN:
      return QStringLiteral( "atan(%1)" ).arg( l );
    default:
      break;
  }
  // One spelling for each operator, so synonyms are not preserved: "==" comes back as "=" and "&&"
  // as "AND".
  static const QMap<int, QString> symbols
  {
    { opPLUS, QStringLiteral( "+" ) }, { opMINUS, QStringLiteral( "-" ) }, { opMUL, QStringLiteral( "*" ) },
    { opDIV, QStringLiteral( "/" ) }, { opPOW, QStringLiteral( "^" ) }, { opEQ, QStringLiteral( "=" ) },
    { opNE, QStringLiteral( "!=" ) }, { opGT, QStringLiteral( ">" ) }, { opLT, QStringLiteral( "<" ) },
    { opGE, QStringLiteral( ">=" ) }, { opLE, QStringLiteral( "<=" ) }, { opAND, QStringLiteral( "AND" ) },
    { opOR, QStringLiteral( "OR" ) },
  };
  // All three texts go in with a single arg() call. With chained calls, a "%2" inside a raster
  // name would be taken for a placeholder.
  return QStringLiteral( "(%1 %2 %3)" ).arg( l, symbols.value( mOperator ), r );
}

// The caller owns the returned tree. Null means that the text is not valid, with the reason in
// parserErrorMsg.
SkrRasterCalcNode *SkrRasterCalcNode::parseRasterCalcString( const QString &str, QString &parserErrorMsg )
{
  Parser parser( str );
  return parser.parse( parserErrorMsg );
}

// Writes a reference so that the parser can read it: dem@1 stays as it is, while my dem@1 gets
// quotes because of the space. A further @ inside the name also forces quotes, as it is not a name
// character.
QString SkrRasterCalcNode::quotedReference( const QString &reference )
{
  const int at = reference.lastIndexOf( QLatin1Char( '@' ) );
  bool bare = at > 0;
  for ( int i = 0; bare && i < at; ++i )
    bare = isNameChar( reference.at( i ) );
  if ( bare )
    return reference;
  QString escaped = reference;
  // Backslashes must be doubled first; in the other order the ones added before the quotes would
  // be doubled as well.
  escaped.replace( QLatin1Char( '\\' ), QLatin1String( "\\\\" ) ).replace( QLatin1Char( '"' ), QLatin1String( "\\\"" ) );
  return QStringLiteral( "\"%1\"" ).arg( escaped );
}
