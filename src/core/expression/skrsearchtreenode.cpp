/*
 * Holds a search condition as a tree of nodes, writes the tree back as search-string text and
 * evaluates it against one row of attributes and a geometry. The evaluation entries pack their
 * arguments and the row number of the node they are called on into one Input, which is handed down
 * unchanged through the recursion of evaluate() and evaluateOperator(). Results come back up as
 * SkrSearchTreeValue, and an error met below is returned by the operators above it. checkAgainst()
 * and getValue() also record the outcome in the node's error state, while valueAgainst() leaves
 * that state alone. A node owns its children, and setLeft(), setRight() and append() refuse a
 * child that would close a cycle, on which the walks would never end.
 */
#include "skrsearchtreenode.h"

#include "skrevaluationbudget.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

#include "skrcsexception.h"
#include "skrdeletionwatch.h"
#include "skrdistancearea.h"
#include "skrexpressionvalues.h"
#include "skrgeometry.h"
#include "skrlikematcher.h"
#include "skrtreedisposal.h"

// binding strengths in search-string text, as in the expression language
enum SkrSearchPrecedence
{
  // Only the order counts, but neighbouring levels must stay consecutive integers:
  // makeSearchString() asks for p + 1 to mean "binds tighter than this operator".
  SkrSearchPrecOr = 1,
  SkrSearchPrecAnd = 2,
  SkrSearchPrecNot = 3,
  SkrSearchPrecComparison = 4,
  SkrSearchPrecConcat = 5,
  SkrSearchPrecAdditive = 6,
  SkrSearchPrecTerm = 7,
  SkrSearchPrecUnaryMinus = 8,
  SkrSearchPrecPower = 9,
  // Far above the rest, so that even the demand of SkrSearchPrecPower + 1 is met by literals,
  // columns and function calls, which need no parentheses.
  SkrSearchPrecAtom = 100
};

// A failure is returned as a value like any other result; check() and getValue() later read the
// message back with string().
static SkrSearchTreeValue skrSearchError( const QString &message )
{
  return SkrSearchTreeValue( 1, message );
}

// Truth values are plain numbers, so a comparison can be an operand in arithmetic: (2 > 1) + 1
// gives 2.
static SkrSearchTreeValue skrSearchBool( bool b )
{
  return SkrSearchTreeValue( b ? 1.0 : 0.0 );
}

SkrSearchTreeNode::SkrSearchTreeNode( double number )
  : mType( tNumber )
  , mNumber( number )
{
}

// Takes over both operands, and either may be null: $x has none, and opMINUS without a left
// operand is the unary minus. There is no cycle check as in setLeft(), since a node under
// construction cannot yet sit inside its operands.
SkrSearchTreeNode::SkrSearchTreeNode( Operator op, SkrSearchTreeNode *left, SkrSearchTreeNode *right )
  : mType( tOperator )
  , mOp( op )
  , mLeft( left )
  , mRight( right )
{
}

// Quoted and bare spellings end in the same node, because the quotes are removed here;
// makeSearchString() puts them back when it writes the text.
SkrSearchTreeNode::SkrSearchTreeNode( QString text, bool isColumnRef )
  : mType( isColumnRef ? tColumnRef : tString )
  , mText( text )
{
  stripText();
}

// Deep copy: the operands and list items are cloned recursively, so the two trees share no node
// and can be changed or deleted independently. The cached column index and the error state are not
// taken over.
SkrSearchTreeNode::SkrSearchTreeNode( const SkrSearchTreeNode &node )
  : mType( node.mType )
  , mOp( node.mOp )
  , mNumber( node.mNumber )
  , mText( node.mText )
  , mLeft( node.mLeft ? new SkrSearchTreeNode( *node.mLeft ) : nullptr )
  , mRight( node.mRight ? new SkrSearchTreeNode( *node.mRight ) : nullptr )
  , mCurrentRowNumber( node.mCurrentRowNumber )
{
  // Null items are kept as null, so the positions in the copied list match the original.
  for ( const SkrSearchTreeNode *n : node.mNodeList )
    mNodeList.append( n ? new SkrSearchTreeNode( *n ) : nullptr );
}

// The node deletes its operands and list items, so a node may hang in one place of one tree only.
SkrSearchTreeNode::~SkrSearchTreeNode()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::SearchTreeNode, this );
  // without recursion: a tree built by hand may be far deeper than a parsed one
  SkrTreeDisposal::dispose( mLeft );
  SkrTreeDisposal::dispose( mRight );
  for ( SkrSearchTreeNode *item : qAsConst( mNodeList ) )
    SkrTreeDisposal::dispose( item );
}

// Makes the node that holds the values of IN or the second and third arguments of functions such
// as substr. It takes over the nodes; the number it is first built with has no meaning once the
// type is switched.
SkrSearchTreeNode *SkrSearchTreeNode::nodeList( const QList<SkrSearchTreeNode *> &nodes )
{
  SkrSearchTreeNode *list = new SkrSearchTreeNode( 0.0 );
  list->mType = tNodeList;
  list->mNodeList = nodes;
  return list;
}

// The operands stay as they are, so an operator can be exchanged in place, for example opEQ for
// opNE. Which operands the new operator needs is checked only when it is evaluated.
void SkrSearchTreeNode::setOp( Operator op )
{
  mType = tOperator;
  mOp = op;
}

void SkrSearchTreeNode::setNumber( double number )
{
  mType = tNumber;
  mNumber = number;
}

// Takes the bare column name; unlike in the constructor, surrounding quotes are not stripped and
// would count as part of the name.
void SkrSearchTreeNode::setColumnRef( const QString &str )
{
  mType = tColumnRef;
  mText = str;
  // The cached index belongs to the previous name, so the next evaluation has to look the column
  // up again.
  mColumnIndex = -1;
}

// The text is stored as given: quotes around it are kept, where the constructor would remove them.
void SkrSearchTreeNode::setString( const QString &str )
{
  mType = tString;
  mText = str;
}

namespace
{
  /**
   * Walks the tree of \a root depth first without recursion, calling \a visit( node, level )
   * for each node (the root on level 1); \a visit returns false to stop the walk.
   */
  template <typename Visit>
  void walkSearchTree( const SkrSearchTreeNode *root, Visit visit )
  {
    // The explicit stack lives on the heap, so the depth of the tree is not limited by the call
    // stack.
    std::vector<std::pair<const SkrSearchTreeNode *, int>> stack { { root, 1 } };
    while ( !stack.empty() )
    {
      // Copied rather than referenced: the pop and the pushes below would leave a reference into
      // the vector dangling.
      const auto item = stack.back();
      stack.pop_back();
      if ( !item.first )
        continue;
      // The stop leaves the remaining stack unvisited, which lets holds() end at the first hit and
      // treeHeight() at the first node that is too deep.
      if ( !visit( item.first, item.second ) )
        return;
      // Null children are pushed as well and dropped when popped. The last one pushed is visited
      // first, so list items come before the right operand and that before the left; a visitor
      // must not rely on reading order.
      stack.push_back( { item.first->Left(), item.second + 1 } );
      stack.push_back( { item.first->Right(), item.second + 1 } );
      for ( const SkrSearchTreeNode *n : item.first->nodes() )
        stack.push_back( { n, item.second + 1 } );
    }
  }
}

// Compares addresses, not contents, and counts the node itself as held. The setters depend on this
// to refuse a node as its own child.
bool SkrSearchTreeNode::holds( const SkrSearchTreeNode *node ) const
{
  bool found = false;
  walkSearchTree( this, [&found, node]( const SkrSearchTreeNode * n, int )
  {
    found = n == node;
    return !found;
  } );
  return found;
}

// Gives the number of levels: 0 for a null node, 1 for a single node. The walk ends at the first
// node below the limit, so with a limit of 10 a tree of 5000 levels yields 11. A result above the
// limit therefore means "too high" and is not the true height.
int SkrSearchTreeNode::treeHeight( const SkrSearchTreeNode *node, int limit )
{
  int height = 0;
  walkSearchTree( node, [&height, limit]( const SkrSearchTreeNode *, int level )
  {
    height = std::max( height, level );
    return height <= limit;
  } );
  return height;
}

// Turns this node into a list if it was something else and takes over the new item, which may be
// null. When it returns false nothing has changed and the caller still owns the node.
bool SkrSearchTreeNode::append( SkrSearchTreeNode *node )
{
  // If this node lies inside the new item, appending would close a cycle, and deletion and
  // evaluation would run round it.
  if ( node && node->holds( this ) )
    return false;
  mType = tNodeList;
  mNodeList.append( node );
  return true;
}

// Replaces and deletes the previous left operand. When it returns false the tree is unchanged and
// the caller keeps ownership of the operand it passed; null is accepted and just removes the old
// one.
bool SkrSearchTreeNode::setLeft( SkrSearchTreeNode *left )
{
  // Setting the same operand again must stop here, or the node would be disposed of below and then
  // stored as a dangling pointer.
  if ( left == mLeft )
    return true;
  if ( left && left->holds( this ) )
    return false;
  SkrTreeDisposal::dispose( mLeft );
  mLeft = left;
  return true;
}

// Follows the rules of setLeft(), for the right operand; for IN and the functions with three
// arguments this is the list node.
bool SkrSearchTreeNode::setRight( SkrSearchTreeNode *right )
{
  if ( right == mRight )
    return true;
  if ( right && right->holds( this ) )
    return false;
  // Comes after both checks, so a refused operand leaves the old one alive.
  SkrTreeDisposal::dispose( mRight );
  mRight = right;
  return true;
}

// Removes one pair of enclosing quotes and undoes the doubling inside: 'it''s' becomes it's. Texts
// use single quotes and columns double ones, so a text in double quotes keeps them.
void SkrSearchTreeNode::stripText()
{
  if ( mType != tString && mType != tColumnRef )
    return;
  const QChar quote = mType == tString ? QLatin1Char( '\'' ) : QLatin1Char( '"' );
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if ( mText.length() >= 2 && mText.startsWith( quote ) && mText.endsWith( quote ) )
  {
    mText = mText.mid( 1, mText.length() - 2 );
    mText.replace( QString( 2, quote ), QString( quote ) );
  }
  // Turns a null string into an empty one, so a node built by the constructor does not carry a
  // null text.
  if ( mText.isNull() )
    mText = QLatin1String( "" );
}

// The inverse of stripText() for columns: a name a"b is written as "a""b". The name is passed by
// value because replace() changes it in place.
QString SkrSearchTreeNode::quotedColumnRef( QString name )
{
  return QStringLiteral( "\"%1\"" ).arg( name.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) ) );
}

// Only the number of the node on which the evaluation is started has an effect: it travels in
// Input, and $rownum further down reads it from there, not from its own node.
void SkrSearchTreeNode::setCurrentRowNumber( int rownum )
{
  mCurrentRowNumber = rownum;
}

//
// Text
//

int SkrSearchTreeNode::precedence( Operator op )
{
  // Has only the operator to go by, so a unary minus is reported as additive here;
  // nodePrecedence() corrects that from the operands.
  switch ( op )
  {
    case opOR:
      return SkrSearchPrecOr;
    case opAND:
      return SkrSearchPrecAnd;
    case opNOT:
      return SkrSearchPrecNot;
    case opEQ:
    case opNE:
    case opGT:
    case opLT:
    case opGE:
    case opLE:
    case opRegexp:
    case opLike:
    case opILike:
    case opIN:
    case opNOTIN:
    case opISNULL:
    case opISNOTNULL:
      return SkrSearchPrecComparison;
    case opCONCAT:
      return SkrSearchPrecConcat;
    case opPLUS:
    case opMINUS:
      return SkrSearchPrecAdditive;
    case opMUL:
    case opDIV:
    case opMOD:
      return SkrSearchPrecTerm;
    case opPOW:
      return SkrSearchPrecPower;
    // Functions and the $ values enclose their own arguments or have none, so they never need
    // parentheses as operands.
    default:
      return SkrSearchPrecAtom;
  }
}

// Gives the spelling used both in the search string and in error messages.
QString SkrSearchTreeNode::operatorText( Operator op )
{
  switch ( op )
  {
    case opAND: return QStringLiteral( "AND" );
    case opOR: return QStringLiteral( "OR" );
    case opNOT: return QStringLiteral( "NOT" );
    case opPLUS: return QStringLiteral( "+" );
    case opMINUS: return QStringLiteral( "-" );
    case opMUL: return QStringLiteral( "*" );
    case opMOD: return QStringLiteral( "%" );
    case opDIV: return QStringLiteral( "/" );
    case opPOW: return QStringLiteral( "^" );
    case opSQRT: return QStringLiteral( "sqrt" );
    case opSIN: return QStringLiteral( "sin" );
    case opCOS: return QStringLiteral( "cos" );
    case opTAN: return QStringLiteral( "tan" );
    case opASIN: return QStringLiteral( "asin" );
    case opACOS: return QStringLiteral( "acos" );
    case opATAN: return QStringLiteral( "atan" );
    case opATAN2: return QStringLiteral( "atan2" );
    case opTOINT: return QStringLiteral( "toint" );
    case opTOREAL: return QStringLiteral( "toreal" );
    case opTOSTRING: return QStringLiteral( "tostring" );
    case opX: return QStringLiteral( "$x" );
    case opY: return QStringLiteral( "$y" );
    case opXAT: return QStringLiteral( "xat" );
    case opYAT: return QStringLiteral( "yat" );
    case opLENGTH: return QStringLiteral( "$length" );
    case opAREA: return QStringLiteral( "$area" );
    case opPERIMETER: return QStringLiteral( "$perimeter" );
    case opID: return QStringLiteral( "$id" );
    case opISNULL: return QStringLiteral( "IS NULL" );
    case opISNOTNULL: return QStringLiteral( "IS NOT NULL" );
    case opEQ: return QStringLiteral( "=" );
    case opNE: return QStringLiteral( "<>" );
    case opGT: return QStringLiteral( ">" );
    case opLT: return QStringLiteral( "<" );
    case opGE: return QStringLiteral( ">=" );
    case opLE: return QStringLiteral( "<=" );
    case opRegexp: return QStringLiteral( "~" );
    case opLike: return QStringLiteral( "LIKE" );
    case opILike: return QStringLiteral( "ILIKE" );
    case opIN: return QStringLiteral( "IN" );
    case opNOTIN: return QStringLiteral( "NOT IN" );
    case opCONCAT: return QStringLiteral( "||" );
    case opLOWER: return QStringLiteral( "lower" );
    case opUPPER: return QStringLiteral( "upper" );
    case opREPLACE: return QStringLiteral( "replace" );
    case opREGEXPREPLACE: return QStringLiteral( "regexp_replace" );
    case opSTRLEN: return QStringLiteral( "length" );
    case opSUBSTR: return QStringLiteral( "substr" );
    case opROWNUM: return QStringLiteral( "$rownum" );
  }
  // Reached only for a value outside the cases above, as the switch has no default.
  return QString();
}

// Tells how tightly the written text of this node holds together, from which operandText() decides
// about parentheses.
int SkrSearchTreeNode::nodePrecedence() const
{
  // A negative literal is written with a leading minus, so it binds like a unary minus: -2 raised
  // to 2 must be written (-2) ^ 2, or the power would be taken first.
  if ( mType == tNumber && mNumber < 0 )
    return SkrSearchPrecUnaryMinus;
  if ( mType != tOperator )
    return SkrSearchPrecAtom;
  // Without this case a unary minus would rank with the binary one, and a * -b would get
  // parentheses it does not need.
  if ( mOp == opMINUS && !mLeft )
    return SkrSearchPrecUnaryMinus;
  return precedence( mOp );
}

// Writes an operand and wraps it if it binds more loosely than the minimum. Under a
// multiplication, a + b has strength 6 against a minimum of 7 and becomes (a + b).
QString SkrSearchTreeNode::operandText( const SkrSearchTreeNode *node, int minimum )
{
  if ( !node )
    return QStringLiteral( "NULL" );
  const QString text = node->makeSearchString();
  return node->nodePrecedence() < minimum ? QStringLiteral( "(%1)" ).arg( text ) : text;
}

// Rebuilds the text from the tree, so the spacing and the parentheses of the original input are
// not kept, only the grouping they expressed. Missing operands are written as NULL or left empty
// and do not fail here.
QString SkrSearchTreeNode::makeSearchString() const
{
  switch ( mType )
  {
    case tNumber:
      return SkrExpressionValues::realText( mNumber );
    case tString:
      // Works on a copy of mText, as replace() changes the string it is called on. Inner quotes
      // are doubled, so it's is written as 'it''s'.
      return QStringLiteral( "'%1'" ).arg( QString( mText ).replace( QLatin1Char( '\'' ), QLatin1String( "''" ) ) );
    case tColumnRef:
      return quotedColumnRef( mText );
    case tNodeList:
    {
      // The list is written without parentheses; IN and the function calls add their own around
      // it.
      QStringList parts;
      for ( const SkrSearchTreeNode *n : mNodeList )
        parts << ( n ? n->makeSearchString() : QStringLiteral( "NULL" ) );
      return parts.join( QStringLiteral( ", " ) );
    }
    case tOperator:
      break;
  }

  const int p = precedence( mOp );
  const QString text = operatorText( mOp );
  switch ( mOp )
  {
    case opNOT:
      // Comparisons bind tighter than NOT and stay bare, as in NOT a = b, while AND and OR are
      // wrapped, as in NOT (a AND b).
      return QStringLiteral( "NOT %1" ).arg( operandText( mLeft, SkrSearchPrecNot ) );
    case opISNULL:
    case opISNOTNULL:
      // Both texts go into one arg() call, which fills the places in a single pass. With chained
      // calls, a %2 inside an operand, such as a LIKE pattern, would be taken for a place to fill.
      return QStringLiteral( "%1 %2" ).arg( operandText( mLeft, SkrSearchPrecComparison ), text );
    case opIN:
    case opNOTIN:
      return QStringLiteral( "%1 %2 (%3)" ).arg( operandText( mLeft, SkrSearchPrecComparison ), text,
             mRight ? mRight->makeSearchString() : QString() );
    case opMINUS:
      if ( !mLeft )
      {
        // Anything looser than a power is wrapped, another minus included, so the negation of -5
        // reads -(-5). A power stays bare, since -a ^ 2 already means the negated power.
        const bool wrap = mRight && mRight->nodePrecedence() < SkrSearchPrecPower;
        const QString operand = mRight ? mRight->makeSearchString() : QStringLiteral( "NULL" );
        return wrap ? QStringLiteral( "-(%1)" ).arg( operand ) : QStringLiteral( "-%1" ).arg( operand );
      }
      // The right side has to bind tighter: a - (b - c) keeps its parentheses, while (a - b) - c
      // is written a - b - c, which groups the same way.
      return QStringLiteral( "%1 - %2" ).arg( operandText( mLeft, p ), operandText( mRight, p + 1 ) );
    case opPOW:
      // The sides are treated the other way round than for the other binary operators: a power on
      // the left is wrapped and one on the right is not, so a ^ b ^ c stands for a ^ (b ^ c). The
      // lower minimum on the right also leaves 2 ^ -3 without parentheses.
      return QStringLiteral( "%1 ^ %2" ).arg( operandText( mLeft, p + 1 ), operandText( mRight, SkrSearchPrecUnaryMinus ) );
    case opX:
    case opY:
    case opLENGTH:
    case opAREA:
    case opPERIMETER:
    case opID:
    case opROWNUM:
      return text;
    case opSQRT:
    case opSIN:
    case opCOS:
    case opTAN:
    case opASIN:
    case opACOS:
    case opATAN:
    case opTOINT:
    case opTOREAL:
    case opTOSTRING:
    case opXAT:
    case opYAT:
    case opLOWER:
    case opUPPER:
    case opSTRLEN:
      return QStringLiteral( "%1(%2)" ).arg( text, mLeft ? mLeft->makeSearchString() : QString() );
    case opATAN2:
      return QStringLiteral( "%1(%2, %3)" ).arg( text, mLeft ? mLeft->makeSearchString() : QStringLiteral( "NULL" ),
             mRight ? mRight->makeSearchString() : QStringLiteral( "NULL" ) );
    case opREPLACE:
    case opREGEXPREPLACE:
    case opSUBSTR:
      // The right operand is the list of the two remaining arguments, whose text already has the
      // comma between them: substr with a list of 2 and 3 ends in ", 2, 3)".
      return QStringLiteral( "%1(%2, %3)" ).arg( text, mLeft ? mLeft->makeSearchString() : QStringLiteral( "NULL" ),
             mRight ? mRight->makeSearchString() : QString() );
    default:
      // left-associative binary operators
      return QStringLiteral( "%1 %2 %3" ).arg( operandText( mLeft, p ), text, operandText( mRight, p + 1 ) );
  }
}

//
// Analysis
//

bool SkrSearchTreeNode::needsGeometry() const
{
  // Tells whether a geometry can influence the result, from the operators alone. One such operator
  // anywhere below is enough, even in a branch that AND or OR may skip during evaluation.
  if ( mType == tOperator )
  {
    switch ( mOp )
    {
      case opX:
      case opY:
      case opXAT:
      case opYAT:
      case opLENGTH:
      case opAREA:
      case opPERIMETER:
        return true;
      default:
        break;
    }
  }
  if ( mLeft && mLeft->needsGeometry() )
    return true;
  if ( mRight && mRight->needsGeometry() )
    return true;
  for ( const SkrSearchTreeNode *n : mNodeList )
  {
    if ( n && n->needsGeometry() )
      return true;
  }
  return false;
}

// Adds the nodes in reading order: the node itself, then left, right and the list items. Repeated
// columns appear once for each reference.
void SkrSearchTreeNode::collectColumnRefs( QList<SkrSearchTreeNode *> &nodes )
{
  if ( mType == tColumnRef )
    nodes.append( this );
  if ( mLeft )
    mLeft->collectColumnRefs( nodes );
  if ( mRight )
    mRight->collectColumnRefs( nodes );
  for ( SkrSearchTreeNode *n : qAsConst( mNodeList ) )
  {
    if ( n )
      n->collectColumnRefs( nodes );
  }
}

// The pointers still belong to the tree and are valid only while those nodes exist; through them a
// column can be renamed in place with setColumnRef().
QList<SkrSearchTreeNode *> SkrSearchTreeNode::columnRefNodes()
{
  QList<SkrSearchTreeNode *> nodes;
  collectColumnRefs( nodes );
  return nodes;
}

QStringList SkrSearchTreeNode::referencedColumns() const
{
  QList<SkrSearchTreeNode *> nodes;
  // The cast only allows the shared collector to be used, which hands out non-const pointers; the
  // nodes are just read here.
  const_cast<SkrSearchTreeNode *>( this )->collectColumnRefs( nodes );
  QStringList names;
  for ( const SkrSearchTreeNode *n : qAsConst( nodes ) )
  {
    // Keeps the first occurrence of each name. The comparison is case-sensitive, so "Name" and
    // "name" are both listed, although columnValue() may resolve them to the same field.
    if ( !names.contains( n->mText ) )
      names << n->mText;
  }
  return names;
}

//
// Evaluation
//

bool SkrSearchTreeNode::checkAgainst( const SkrFieldMap &fields, SkrFeature &f )
{
  // The feature itself goes along for $id; the overload without a feature passes null there, and
  // $id is then NULL.
  const Input in{ fields, f.attributeMap(), f.geometry(), &f, mCurrentRowNumber };
  SkrSearchTreeValue value;
  return check( in, value );
}

bool SkrSearchTreeNode::checkAgainst( const SkrFieldMap &fields, const SkrAttributeMap &attributes, SkrGeometry *geom )
{
  const Input in{ fields, attributes, geom, nullptr, mCurrentRowNumber };
  SkrSearchTreeValue value;
  return check( in, value );
}

// Reduces a value to a yes or no for the row. Both NULL and an error give false, so a caller has
// to look at the error state to tell a row that does not match from a condition that failed.
bool SkrSearchTreeNode::check( const Input &in, SkrSearchTreeValue &value )
{
  // Clears what an earlier row left behind, as the same tree is evaluated again and again.
  mError = false;
  if ( !mErrorMsg.isNull() )
    mErrorMsg = QString();
  value = evaluate( in );
  if ( value.isError() )
  {
    mError = true;
    mErrorMsg = value.string();
    return false;
  }
  // An undecided condition does not select the row, but it is not an error either.
  if ( value.isNull() )
    return false;
  double d = 0.0;
  if ( !value.toNumber( d ) )
  {
    mError = true;
    mErrorMsg = tr( "Cannot convert '%1' to a truth value" ).arg( value.string() );
    return false;
  }
  // Any number other than zero counts as true, so 2 and -0.5 both select the row.
  return d != 0.0;
}

bool SkrSearchTreeNode::getValue( SkrSearchTreeValue &value, SkrSearchTreeNode *node, const SkrFieldMap &fields, SkrFeature &f )
{
  // Another node may be evaluated on behalf of this one, yet the row number is taken from this
  // node and the error is recorded here, not in the target.
  SkrSearchTreeNode *target = node ? node : this;
  const Input in{ fields, f.attributeMap(), f.geometry(), &f, mCurrentRowNumber };
  value = target->evaluate( in );
  mError = value.isError();
  mErrorMsg = mError ? value.string() : QString();
  return !mError;
}

bool SkrSearchTreeNode::getValue( SkrSearchTreeValue &value, SkrSearchTreeNode *node, const SkrFieldMap &fields,
                                  const SkrAttributeMap &attributes, SkrGeometry *geom )
{
  SkrSearchTreeNode *target = node ? node : this;
  const Input in{ fields, attributes, geom, nullptr, mCurrentRowNumber };
  value = target->evaluate( in );
  mError = value.isError();
  mErrorMsg = mError ? value.string() : QString();
  return !mError;
}

SkrSearchTreeValue SkrSearchTreeNode::valueAgainst( const SkrFieldMap &fields, SkrFeature &f )
{
  const Input in{ fields, f.attributeMap(), f.geometry(), &f, mCurrentRowNumber };
  // The caller has to test the returned value for an error itself, since nothing is stored in the
  // node.
  return evaluate( in );
}

SkrSearchTreeValue SkrSearchTreeNode::valueAgainst( const SkrFieldMap &fields, const SkrAttributeMap &attributes, SkrGeometry *geom )
{
  const Input in{ fields, attributes, geom, nullptr, mCurrentRowNumber };
  return evaluate( in );
}

// Finds the field by name, remembers its index for the next row and converts the attribute to a
// number, a temporal value or a text. An unknown column is an error, whereas a known one without
// an attribute is NULL.
SkrSearchTreeValue SkrSearchTreeNode::columnValue( const Input &in )
{
  int index = mColumnIndex;
  SkrFieldMap::const_iterator cached = in.fields.constFind( index );
  // The remembered index is trusted only while the field at that index still bears exactly this
  // name, as the next call may bring another field map. A column found by ignoring case fails this
  // test and is searched for each time.
  if ( index < 0 || cached == in.fields.constEnd() || cached.value().name() != mText )
  {
    index = -1;
    // An exact match wins over one that differs in case: with the fields NAME at 0 and name at 1,
    // the reference name resolves to 1.
    for ( SkrFieldMap::const_iterator it = in.fields.constBegin(); it != in.fields.constEnd() && index < 0; ++it )
    {
      if ( it.value().name() == mText )
        index = it.key();
    }
    // Runs only if the exact search found nothing, as its condition also requires the index to be
    // negative; the first field in map order wins.
    for ( SkrFieldMap::const_iterator it = in.fields.constBegin(); it != in.fields.constEnd() && index < 0; ++it )
    {
      if ( QString::compare( it.value().name(), mText, Qt::CaseInsensitive ) == 0 )
        index = it.key();
    }
    if ( index < 0 )
      return skrSearchError( tr( "Column '%1' not found" ).arg( mText ) );
    mColumnIndex = index;
  }

  const SkrAttributeMap::const_iterator it = in.attributes.constFind( index );
  // A missing attribute and a stored null are treated alike.
  if ( it == in.attributes.constEnd() || SkrExpressionValues::isNull( it.value() ) )
    return SkrSearchTreeValue();
  const QVariant &v = it.value();
  // All numeric types become double here, so later arithmetic and comparisons deal with a single
  // number type.
  if ( SkrExpressionValues::isNumericType( v ) )
    return SkrSearchTreeValue( v.toDouble() );
  if ( SkrExpressionValues::isTemporalType( v ) )
    return SkrSearchTreeValue::temporal( v );
  return SkrSearchTreeValue( SkrExpressionValues::toText( v ) );
}

SkrSearchTreeValue SkrSearchTreeNode::evaluate( const Input &in )
{
  switch ( mType )
  {
    case tNumber:
      return SkrSearchTreeValue( mNumber );
    case tString:
      return SkrSearchTreeValue( mText );
    case tColumnRef:
      return columnValue( in );
    case tNodeList:
      // A list makes sense only as the right operand of IN or of a function with three arguments,
      // and these read its items directly without evaluating the list node.
      return skrSearchError( tr( "A list has no value" ) );
    case tOperator:
      break;
  }
  return evaluateOperator( in );
}

//! The truth of \a v: 1, 0, -1 for NULL, -2 for an error (in \a error).
static int skrSearchTruth( const SkrSearchTreeValue &v, SkrSearchTreeValue &error )
{
  // Tested before the conversion, so the original message survives and is not replaced by one
  // about truth values.
  if ( v.isError() )
  {
    error = v;
    return -2;
  }
  if ( v.isNull() )
    return -1;
  double d = 0.0;
  if ( !v.toNumber( d ) )
  {
    error = skrSearchError( QCoreApplication::translate( "SkrSearchTreeNode", "Cannot convert '%1' to a truth value" ).arg( v.string() ) );
    return -2;
  }
  return d != 0.0 ? 1 : 0;
}

// On failure the message is left in error for the caller to return, and d must not be used.
static bool skrSearchNumber( const SkrSearchTreeValue &v, double &d, SkrSearchTreeValue &error )
{
  if ( v.toNumber( d ) )
    return true;
  error = skrSearchError( QCoreApplication::translate( "SkrSearchTreeNode", "Cannot convert '%1' to a number" ).arg( v.toText() ) );
  return false;
}

static SkrDistanceArea *skrSearchCalculator()
{
  // Built at the first call and shared by every tree from then on, so a setting changed on it
  // would affect all measurements.
  static SkrDistanceArea planar;
  return &planar;
}

// The operators that treat NULL or missing operands in their own way are settled in the first
// switch. The others share the steps after it: evaluate the operands, return NULL if one is NULL,
// then compute.
SkrSearchTreeValue SkrSearchTreeNode::evaluateOperator( const Input &in )
{
  SkrSearchTreeValue error;

  switch ( mOp )
  {
    case opAND:
    case opOR:
    {
      if ( !mLeft || !mRight )
        return skrSearchError( tr( "%1 needs two operands" ).arg( operatorText( mOp ) ) );
      const int l = skrSearchTruth( mLeft->evaluate( in ), error );
      if ( l == -2 )
        return error;
      // A false left side decides AND, and a true one decides OR, without evaluating the right
      // side; an error there stays unnoticed in that case.
      if ( mOp == opAND && l == 0 )
        return skrSearchBool( false );
      if ( mOp == opOR && l == 1 )
        return skrSearchBool( true );
      const int r = skrSearchTruth( mRight->evaluate( in ), error );
      if ( r == -2 )
        return error;
      // The right side can still decide when the left one is NULL: NULL AND 0 is false and NULL OR
      // 1 is true.
      if ( mOp == opAND && r == 0 )
        return skrSearchBool( false );
      if ( mOp == opOR && r == 1 )
        return skrSearchBool( true );
      // Neither side has decided the result, so one NULL leaves it open: NULL AND 1 is NULL.
      if ( l == -1 || r == -1 )
        return SkrSearchTreeValue();
      // Only two true sides of AND or two false sides of OR get this far, so the operator alone
      // gives the answer.
      return skrSearchBool( mOp == opAND );
    }
    case opNOT:
    {
      if ( !mLeft )
        return skrSearchError( tr( "NOT needs an operand" ) );
      const int t = skrSearchTruth( mLeft->evaluate( in ), error );
      if ( t == -2 )
        return error;
      if ( t == -1 )
        return SkrSearchTreeValue();
      return skrSearchBool( t == 0 );
    }
    case opISNULL:
    case opISNOTNULL:
    {
      if ( !mLeft )
        return skrSearchError( tr( "IS NULL needs an operand" ) );
      const SkrSearchTreeValue v = mLeft->evaluate( in );
      if ( v.isError() )
        return v;
      // The one test that turns NULL into a definite answer; for IS NOT NULL the comparison is
      // simply reversed.
      return skrSearchBool( v.isNull() == ( mOp == opISNULL ) );
    }
    case opX:
    case opY:
    {
      // Only a single point has one x and y; for lines, polygons, multipoints or no geometry the
      // result is NULL, not an error.
      if ( !in.geometry || in.geometry->isNull() || in.geometry->type() != Skerry::Point || in.geometry->isMultipart() )
        return SkrSearchTreeValue();
      const SkrPoint p = in.geometry->asPoint();
      return SkrSearchTreeValue( mOp == opX ? p.x() : p.y() );
    }
    case opLENGTH:
    case opAREA:
    case opPERIMETER:
    {
      // Length is defined for lines only, area and perimeter for polygons only. The wrong kind of
      // geometry gives NULL, so a condition on $area passes over lines without failing.
      const Skerry::GeometryType wanted = mOp == opLENGTH ? Skerry::Line : Skerry::Polygon;
      if ( !in.geometry || in.geometry->isNull() || in.geometry->type() != wanted )
        return SkrSearchTreeValue();
      SkrGeometry *g = const_cast<SkrGeometry *>( in.geometry );
      // The exception is turned into an error value, so the caller finds it in the same place as
      // other failures.
      try
      {
        return SkrSearchTreeValue( mOp == opPERIMETER ? skrSearchCalculator()->measurePerimeter( g ) : skrSearchCalculator()->measure( g ) );
      }
      catch ( const SkrCsException &e )
      {
        return skrSearchError( tr( "The geometry could not be measured: %1" ).arg( e.what() ) );
      }
    }
    case opID:
      if ( !in.feature )
        return SkrSearchTreeValue();
      return SkrSearchTreeValue( static_cast<double>( in.feature->id() ) );
    case opROWNUM:
      return SkrSearchTreeValue( static_cast<double>( in.rowNumber ) );
    case opIN:
    case opNOTIN:
    {
      if ( !mLeft )
        return skrSearchError( tr( "IN needs an operand" ) );
      SkrSearchTreeValue v = mLeft->evaluate( in );
      if ( v.isError() )
        return v;
      if ( v.isNull() )
        return SkrSearchTreeValue();
      // A NULL item must not end the search, since a later item may still match: 3 IN (NULL, 3) is
      // true.
      bool sawNull = false;
      // A right operand that is not a list counts as a list of one item, and a missing one as an
      // empty list, for which IN is false and NOT IN is true.
      const QList<SkrSearchTreeNode *> items = mRight ? ( mRight->mType == tNodeList ? mRight->mNodeList : QList<SkrSearchTreeNode *>() << mRight ) : QList<SkrSearchTreeNode *>();
      for ( SkrSearchTreeNode *item : items )
      {
        if ( !item )
          continue;
        SkrSearchTreeValue w = item->evaluate( in );
        if ( w.isError() )
          return w;
        if ( w.isNull() )
        {
          sawNull = true;
          continue;
        }
        const SkrSearchTreeValue c = SkrSearchTreeValue::compare( v, w );
        if ( c.isError() )
          return c;
        // The first match settles the result, true for IN and false for NOT IN; the items after it
        // are not evaluated.
        if ( c.number() == 0.0 )
          return skrSearchBool( mOp == opIN );
      }
      // Nothing matched, but a NULL item might have been the value: 3 IN (1, NULL) and 3 NOT IN
      // (1, NULL) are both NULL.
      if ( sawNull )
        return SkrSearchTreeValue();
      return skrSearchBool( mOp == opNOTIN );
    }
    default:
      break;
  }

  // the other operators take one or two values; NULL in gives NULL out
  const bool unaryMinus = mOp == opMINUS && !mLeft;
  // Stays at its default for a unary minus; the NULL test below leaves it out for that reason.
  SkrSearchTreeValue left;
  if ( !unaryMinus )
  {
    if ( !mLeft )
      return skrSearchError( tr( "%1 needs an operand" ).arg( operatorText( mOp ) ) );
    left = mLeft->evaluate( in );
    if ( left.isError() )
      return left;
  }
  SkrSearchTreeValue right;
  bool usesRight = false;
  QList<SkrSearchTreeValue> extra;
  switch ( mOp )
  {
    case opSQRT:
    case opSIN:
    case opCOS:
    case opTAN:
    case opASIN:
    case opACOS:
    case opATAN:
    case opTOINT:
    case opTOREAL:
    case opTOSTRING:
    case opXAT:
    case opYAT:
    case opLOWER:
    case opUPPER:
    case opSTRLEN:
      break;
    case opREPLACE:
    case opREGEXPREPLACE:
    case opSUBSTR:
    {
      // The first argument is the left operand and the other two come from the list, so the list
      // must hold exactly two items. The code further down reads extra[0] and extra[1] relying on
      // this.
      if ( !mRight || mRight->mType != tNodeList || mRight->mNodeList.count() != 2 )
        return skrSearchError( tr( "%1 needs three arguments" ).arg( operatorText( mOp ) ) );
      for ( SkrSearchTreeNode *n : qAsConst( mRight->mNodeList ) )
      {
        if ( !n )
          return skrSearchError( tr( "%1 needs three arguments" ).arg( operatorText( mOp ) ) );
        const SkrSearchTreeValue v = n->evaluate( in );
        if ( v.isError() )
          return v;
        extra << v;
      }
      break;
    }
    default:
      if ( !mRight )
        return skrSearchError( tr( "%1 needs two operands" ).arg( operatorText( mOp ) ) );
      // Evaluated even if the left value is NULL, so an error outranks NULL: NULL + 1 / 0 reports
      // the division by zero.
      right = mRight->evaluate( in );
      if ( right.isError() )
        return right;
      usesRight = true;
      break;
  }
  // From here on no operand is NULL, and the computations below do not test for it again.
  if ( ( !unaryMinus && left.isNull() ) || ( usesRight && right.isNull() ) )
    return SkrSearchTreeValue();
  for ( const SkrSearchTreeValue &v : qAsConst( extra ) )
  {
    if ( v.isNull() )
      return SkrSearchTreeValue();
  }
  // an operation on a long text is not begun once the evaluation is to stop
  if ( Q_UNLIKELY( SkrEvaluationBudget::spentFor( std::max( left.string().size(), right.string().size() ) ) ) )
    return skrSearchError( SkrEvaluationBudget::stoppedMessage() );

  double a = 0.0, b = 0.0;
  switch ( mOp )
  {
    case opPLUS:
    case opMINUS:
    case opMUL:
    case opDIV:
    case opMOD:
    case opPOW:
    case opATAN2:
    {
      // For a unary minus, a keeps its 0.0 and the result is 0 - b, so no separate branch is
      // needed.
      if ( !unaryMinus && !skrSearchNumber( left, a, error ) )
        return error;
      if ( !skrSearchNumber( right, b, error ) )
        return error;
      switch ( mOp )
      {
        case opPLUS:
          return SkrSearchTreeValue( a + b );
        case opMINUS:
          return SkrSearchTreeValue( a - b );
        case opMUL:
          return SkrSearchTreeValue( a * b );
        case opDIV:
          if ( b == 0.0 )
            return skrSearchError( tr( "Division by zero" ) );
          return SkrSearchTreeValue( a / b );
        case opMOD:
          if ( b == 0.0 )
            return skrSearchError( tr( "Division by zero" ) );
          // The result takes the sign of the left operand: -7 % 3 is -1.
          return SkrSearchTreeValue( std::fmod( a, b ) );
        case opPOW:
          return SkrSearchTreeValue( std::pow( a, b ) );
        default:
          return SkrSearchTreeValue( std::atan2( a, b ) );
      }
    }
    case opSQRT:
    case opSIN:
    case opCOS:
    case opTAN:
    case opASIN:
    case opACOS:
    case opATAN:
    case opTOINT:
    case opTOREAL:
    {
      if ( !skrSearchNumber( left, a, error ) )
        return error;
      double r = 0.0;
      switch ( mOp )
      {
        case opSQRT: r = std::sqrt( a ); break;
        case opSIN: r = std::sin( a ); break;
        case opCOS: r = std::cos( a ); break;
        case opTAN: r = std::tan( a ); break;
        case opASIN: r = std::asin( a ); break;
        case opACOS: r = std::acos( a ); break;
        case opATAN: r = std::atan( a ); break;
        // Cuts towards zero, so 2.7 gives 2 and -2.7 gives -2; the value remains a double.
        case opTOINT: r = std::trunc( a ); break;
        default: r = a; break;
      }
      // Catches arguments outside the domain, such as sqrt(-1) or asin(2). A NaN that was already
      // in the input is passed on without an error.
      if ( std::isnan( r ) && !std::isnan( a ) )
        return skrSearchError( tr( "%1 is not defined for %2" ).arg( operatorText( mOp ), left.toText() ) );
      return SkrSearchTreeValue( r );
    }
    case opTOSTRING:
      return SkrSearchTreeValue( left.toText() );
    case opXAT:
    case opYAT:
    {
      if ( !skrSearchNumber( left, a, error ) )
        return error;
      // Checked before the cast, as a value outside the range of int has no defined conversion. A
      // vertex number that cannot exist gives NULL.
      if ( !in.geometry || in.geometry->isNull() || a < 0 || a > std::numeric_limits<int>::max() )
        return SkrSearchTreeValue();
      // Vertices are counted from 0 and fractions are cut off, so 1.9 addresses vertex 1.
      const int i = static_cast<int>( a );
      // A squared distance cannot be negative, so a negative result is read as "no such vertex".
      // This has to come before vertexAt(), whose point would not show whether the vertex exists.
      if ( in.geometry->sqrDistToVertexAt( SkrPoint( 0, 0 ), i ) < 0 )
        return SkrSearchTreeValue();
      const SkrPoint p = in.geometry->vertexAt( i );
      return SkrSearchTreeValue( mOp == opXAT ? p.x() : p.y() );
    }
    case opLOWER:
      return SkrSearchTreeValue( left.toText().toLower() );
    case opUPPER:
      return SkrSearchTreeValue( left.toText().toUpper() );
    case opSTRLEN:
      // QString counts UTF-16 code units, so a character outside the basic plane adds 2.
      return SkrSearchTreeValue( static_cast<double>( left.toText().length() ) );
    case opREPLACE:
    {
      QString text = left.toText();
      // The length is worked out before the replacement, so an oversized result is refused without
      // being built.
      const qint64 length = SkrExpressionValues::replacedLength( text, extra[0].toText(), extra[1].toText() );
      if ( length > SkrExpressionValues::maxTextLength() )
        return skrSearchError( SkrExpressionValues::textTooLong( QStringLiteral( "replace()" ), length ) );
      return SkrSearchTreeValue( text.replace( extra[0].toText(), extra[1].toText() ) );
    }
    case opREGEXPREPLACE:
    {
      QString invalid;
      const SkrExpressionRegexp re = SkrExpressionValues::regexp( extra[0].toText(), &invalid );
      if ( !re.isValid() )
        return skrSearchError( invalid );
      const QString text = left.toText();
      qint64 length = 0;
      // NoMatch stands for "no failure so far" here and for the replacement below; any other
      // outcome is reported as an error. The replacement runs only if the length was determined
      // and is within the limit.
      SkrExpressionRegexp::Outcome outcome = SkrExpressionValues::regexpReplacedBound( text, re, extra[1].toText(), length );
      if ( outcome == SkrExpressionRegexp::NoMatch && length > SkrExpressionValues::maxTextLength() )
        return skrSearchError( SkrExpressionValues::textTooLong( QStringLiteral( "regexp_replace()" ), length ) );
      QString replaced;
      if ( outcome == SkrExpressionRegexp::NoMatch )
        outcome = re.replace( text, extra[1].toText(), replaced );
      if ( outcome != SkrExpressionRegexp::NoMatch )
        return skrSearchError( SkrExpressionValues::regexpFailure( outcome, extra[0].toText() ) );
      return SkrSearchTreeValue( replaced );
    }
    case opSUBSTR:
    {
      double start = 0.0, length = 0.0;
      if ( !skrSearchNumber( extra[0], start, error ) || !skrSearchNumber( extra[1], length, error ) )
        return error;
      const QString text = left.toText();
      // Positions count from 1 and fractions are cut off: substr('abcde', 2, 3) is 'bcd'.
      qlonglong s = static_cast<qlonglong>( start );
      qlonglong n = static_cast<qlonglong>( length );
      // Positions before the text use up part of the length: a start of 0 and a length of 3 become
      // 1 and 2, so 'abcde' gives 'ab'.
      if ( s < 1 )
      {
        n -= 1 - s;
        s = 1;
      }
      if ( n <= 0 || s > text.length() )
        return SkrSearchTreeValue( QString( QLatin1String( "" ) ) );
      // The count is limited to what is left of the text before it is narrowed to int: for 'abcde'
      // from 4 with length 10 it is 5 - 4 + 1 = 2, giving 'de'.
      return SkrSearchTreeValue( text.mid( static_cast<int>( s - 1 ), static_cast<int>( std::min<qlonglong>( n, text.length() - s + 1 ) ) ) );
    }
    case opCONCAT:
    {
      // Summed in 64 bits, since two long texts could together exceed the range of int.
      const qint64 length = static_cast<qint64>( left.toText().size() ) + right.toText().size();
      if ( length > SkrExpressionValues::maxTextLength() )
        return skrSearchError( SkrExpressionValues::textTooLong( QStringLiteral( "||" ), length ) );
      return SkrSearchTreeValue( left.toText() + right.toText() );
    }
    case opEQ:
    case opNE:
    case opGT:
    case opLT:
    case opGE:
    case opLE:
    {
      const SkrSearchTreeValue c = SkrSearchTreeValue::compare( left, right );
      if ( c.isError() )
        return c;
      // Only the sign matters: negative if left sorts before right, zero if they are equal,
      // positive otherwise.
      const double d = c.number();
      switch ( mOp )
      {
        case opEQ: return skrSearchBool( d == 0.0 );
        case opNE: return skrSearchBool( d != 0.0 );
        case opGT: return skrSearchBool( d > 0.0 );
        case opLT: return skrSearchBool( d < 0.0 );
        case opGE: return skrSearchBool( d >= 0.0 );
        default: return skrSearchBool( d <= 0.0 );
      }
    }
    case opLike:
    case opILike:
    {
      // Separates a match that was broken off from one that failed; without it an interrupted LIKE
      // would look like a plain false.
      bool stopped = false;
      const bool matched = SkrLikeMatcher::matches( left.toText(), right.toText(), mOp == opLike ? Qt::CaseSensitive : Qt::CaseInsensitive, &stopped );
      if ( stopped )
        return skrSearchError( SkrEvaluationBudget::stoppedMessage() );
      return skrSearchBool( matched );
    }
    case opRegexp:
    {
      QString invalid;
      const SkrExpressionRegexp re = SkrExpressionValues::regexp( right.toText(), &invalid );
      if ( !re.isValid() )
        return skrSearchError( invalid );
      const SkrExpressionRegexp::Outcome outcome = re.match( left.toText() );
      // A match that could not be completed is neither true nor false, so it becomes an error and
      // does not count as a mismatch.
      if ( outcome != SkrExpressionRegexp::Matched && outcome != SkrExpressionRegexp::NoMatch )
        return skrSearchError( SkrExpressionValues::regexpFailure( outcome, right.toText() ) );
      return skrSearchBool( outcome == SkrExpressionRegexp::Matched );
    }
    default:
      return skrSearchError( tr( "Unknown operator %1" ).arg( static_cast<int>( mOp ) ) );
  }
}
