/*
 * Holds an expression as a tree of nodes: parses text into it, evaluates it for a feature, and
 * writes it back as text or as an OGC filter. The usual path is the constructor, prepare() once
 * for a field map, then evaluate() for each feature, which calls eval() down from the root. A
 * failing node sets the expression's error and returns the same empty variant that stands for
 * NULL, so only the error tells the two apart. Parents own their children. Evaluation writes to
 * the expression and its nodes, so two threads must not evaluate one expression at once.
 */
#include "skrexpression.h"
#include "skrtreedisposal.h"

#include <QDomDocument>
#include <QDomElement>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

#include "skrdeletionwatch.h"
#include "skrdistancearea.h"
#include "skrexpressionfunctions.h"
#include "skrexpressionparser.h"
#include "skrexpressionvalues.h"
#include "skrfeature.h"
#include "skrlikematcher.h"

typedef SkrExpressionValues SkrEV;

// Indexed by the operator's enum value in NodeBinaryOperator::dump(), so the order must follow the
// enum: "=" is 2, "||" is 21. The entries at 10 and 12 only fill gaps, and
// skrIsValidBinaryOperator() refuses those two values.
const char *SkrExpression::BinaryOperatorText[] =
{
  "OR", "AND",
  "=", "<>", "<=", ">=", "<", ">", "~", "LIKE", "", "ILIKE", "", "IS", "IS NOT",
  "+", "-", "*", "/", "%", "^",
  "||"
};

const char *SkrExpression::UnaryOperatorText[] =
{
  "NOT", "-"
};

// binding strengths in expression text; see SkrExpressionParser
enum SkrExpressionPrecedence
{
  // A larger number binds tighter. dumpOperand() puts a child in parentheses when its number is
  // below the one its place asks for, so an OR (1) below an AND (2) gets them and an AND below an
  // OR does not.
  SkrPrecOr = 1,
  SkrPrecAnd = 2,
  SkrPrecNot = 3,
  SkrPrecComparison = 4,
  SkrPrecConcat = 5,
  SkrPrecAdditive = 6,
  SkrPrecTerm = 7,
  SkrPrecUnaryMinus = 8,
  SkrPrecPower = 9,
  // Above every minimum asked for; the highest is 10, for the left operand of "^" (SkrPrecPower +
  // 1). A node of this strength is therefore never put in parentheses.
  SkrPrecAtom = 100
};

//
// SkrExpression
//

SkrExpression::SkrExpression( const QString &expr )
  : mExpression( expr )
{
  // A failed parse leaves the expression without a root. The object can still be used: prepare()
  // and evaluate() then report an error, and dump() gives a placeholder text.
  QString error;
  int position = -1;
  mRootNode = SkrExpressionParser::parse( expr, error, position );
  if ( !mRootNode )
  {
    mParserErrorString = error.isNull() ? QLatin1String( "" ) : error;
    mParserErrorPosition = position;
  }
}

// The copy gets its own tree and its own distance calculator, so either expression can be changed
// or destroyed without touching the other. A root whose clone() gives null leaves the copy without
// a tree.
SkrExpression::SkrExpression( const SkrExpression &other )
  : mExpression( other.mExpression )
  , mRootNode( other.mRootNode ? other.mRootNode->clone() : nullptr )
  , mParserErrorString( other.mParserErrorString )
  , mParserErrorPosition( other.mParserErrorPosition )
  , mEvalErrorString( other.mEvalErrorString )
  , mRowNumber( other.mRowNumber )
  , mCalc( other.mCalc ? new SkrDistanceArea( *other.mCalc ) : nullptr )
{
}

SkrExpression &SkrExpression::operator=( const SkrExpression &other )
{
  if ( this == &other )
    return *this;
  // Cloned before the old tree is deleted: if the clone throws, this expression still has its own
  // tree whole.
  Node *root = other.mRootNode ? other.mRootNode->clone() : nullptr;
  delete mRootNode;
  mRootNode = root;
  mExpression = other.mExpression;
  mParserErrorString = other.mParserErrorString;
  mParserErrorPosition = other.mParserErrorPosition;
  mEvalErrorString = other.mEvalErrorString;
  mRowNumber = other.mRowNumber;
  mCalc.reset( other.mCalc ? new SkrDistanceArea( *other.mCalc ) : nullptr );
  return *this;
}

// The tree goes after the expression has been reported; the nodes report themselves from their own
// destructors.
SkrExpression::~SkrExpression()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::Expression, this );
  delete mRootNode;
}

// Resolves the column names of the tree against the fields given. False when there is no tree or a
// node could not be prepared; the reason is then in the evaluation error, which the next
// evaluate() clears.
bool SkrExpression::prepare( const SkrFieldMap &fields )
{
  mEvalErrorString = QString();
  if ( !mRootNode )
  {
    mEvalErrorString = tr( "No root node! Parsing failed?" );
    return false;
  }
  return mRootNode->prepare( this, fields );
}

// Nodes list a column once for each place it is used, and the duplicates go only here. The
// comparison is by exact spelling, so "a" and "A" both stay.
QStringList SkrExpression::referencedColumns()
{
  if ( !mRootNode )
    return QStringList();
  QStringList columns = mRootNode->referencedColumns();
  columns.removeDuplicates();
  return columns;
}

bool SkrExpression::needsGeometry()
{
  return mRootNode && mRootNode->needsGeometry();
}

QVariant SkrExpression::evaluate( SkrFeature *f )
{
  // An error left by prepare() or by the feature before would make the check after the evaluation
  // throw away a good result.
  if ( !mEvalErrorString.isNull() )
    mEvalErrorString = QString();
  if ( !mRootNode )
  {
    mEvalErrorString = tr( "No root node! Parsing failed?" );
    return QVariant();
  }
  QVariant result = mRootNode->eval( this, f );
  // A value returned beside an error is dropped, so a caller gets either a result or an error. A
  // NULL result without an error is a valid answer.
  if ( !mEvalErrorString.isNull() )
    return QVariant();
  return result;
}

// Resolves the columns anew on every call. For many features with the same fields, call prepare()
// once and then the overload without fields.
QVariant SkrExpression::evaluate( SkrFeature *f, const SkrFieldMap &fields )
{
  if ( !prepare( fields ) )
    return QVariant();
  return evaluate( f );
}

QString SkrExpression::dump() const
{
  if ( !mRootNode )
    return tr( "(invalid expression)" );
  return mRootNode->dump();
}

// Made on first use and owned by the expression. The pointer does not outlive it, and assigning
// another expression to this one replaces the calculator, so it should not be kept across an
// assignment.
SkrDistanceArea *SkrExpression::geomCalculator()
{
  if ( !mCalc )
    mCalc.reset( new SkrDistanceArea );
  return mCalc.get();
}

// Only the root is handed over. The accept() methods below call visit() for their own node and do
// not go down, so a visitor has to walk to the children itself.
void SkrExpression::acceptVisitor( Visitor &v )
{
  if ( mRootNode )
    mRootNode->accept( v );
}

// True says that there was a tree to write, not that every part has an OGC form: nodes without one
// end up as literals holding their expression text.
bool SkrExpression::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  if ( !mRootNode )
    return false;
  mRootNode->toOgcFilter( doc, element );
  return true;
}

const QList<SkrExpression::FunctionDef> &SkrExpression::BuiltinFunctions()
{
  return SkrExpressionFunctions::functions();
}

bool SkrExpression::isFunctionName( QString name )
{
  return functionIndex( name ) != -1;
}

// The position in the list of built-in functions, or -1. NodeFunction keeps this number, not the
// name, so a tree stays valid only as long as the list keeps its order.
int SkrExpression::functionIndex( QString name )
{
  const QList<FunctionDef> &functions = BuiltinFunctions();
  for ( int i = 0; i < functions.count(); ++i )
  {
    if ( QString::compare( name, functions[i].mName, Qt::CaseInsensitive ) == 0 )
      return i;
  }
  return -1;
}

int SkrExpression::functionCount()
{
  return BuiltinFunctions().count();
}

// A quote within the name is doubled: a"b becomes "a""b". The name is taken by value because
// replace() changes it in place.
QString SkrExpression::quotedColumnRef( QString name )
{
  return QStringLiteral( "\"%1\"" ).arg( name.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) ) );
}

// As quotedColumnRef(), with single quotes: it's becomes 'it''s'.
QString SkrExpression::quotedString( QString text )
{
  return QStringLiteral( "'%1'" ).arg( text.replace( QLatin1Char( '\'' ), QLatin1String( "''" ) ) );
}

//
// Node
//

SkrExpression::Node::~Node()
{
  // As the base destructor this runs last: a derived node has already handed its children to
  // disposal when it is reported here.
  SkrDeletionWatch::deleted( SkrDeletionWatch::ExpressionNode, this );
}

void SkrExpression::Node::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  // a node kind without an OGC form writes its text as a literal
  QDomElement literal = doc.createElement( QStringLiteral( "ogc:Literal" ) );
  literal.appendChild( doc.createTextNode( dump() ) );
  element.appendChild( literal );
}

// A node kind that does not override this is lost on copying: its place in the copied tree is
// null. Evaluating that place then fails with the missing operand error, or with the missing root
// error when it was the root.
SkrExpression::Node *SkrExpression::Node::clone() const
{
  return nullptr;
}

// Writes a child so that it reads back as one operand where the place needs at least the strength
// \a minimum. In (1 + 2) * 3 the sum has 6 and the place needs 7, so it keeps its parentheses; in
// 1 * 2 + 3 the product has 7 against 6 and needs none.
QString SkrExpression::Node::dumpOperand( const Node *child, int minimum )
{
  if ( !child )
    return QStringLiteral( "NULL" );
  const QString text = child->dump();
  if ( child->precedence() < minimum )
    return QStringLiteral( "(%1)" ).arg( text );
  return text;
}

// The answer of eval() to a null child, which a tree can have after a clone() that gave null.
static QVariant skrMissingOperand( SkrExpression *parent )
{
  SkrEV::setError( parent, QCoreApplication::translate( "SkrExpression", "An operator has no operand" ) );
  return QVariant();
}

//! The evaluation was to stop (a draw's budget): an error, the value NULL.
static QVariant skrStopped( SkrExpression *parent )
{
  SkrEV::setError( parent, SkrEvaluationBudget::stoppedMessage() );
  return QVariant();
}

//! \a text LIKE \a pattern, or NULL with an error when the match was stopped part way.
static inline QVariant skrLike( SkrExpression *parent, const QString &text, const QString &pattern, Qt::CaseSensitivity cs )
{
  // When the match was stopped its result means nothing, so the flag is looked at before the
  // result is used.
  bool stopped = false;
  const bool matched = SkrLikeMatcher::matches( text, pattern, cs, &stopped );
  if ( Q_UNLIKELY( stopped ) )
    return skrStopped( parent );
  return SkrEV::boolean( matched );
}

namespace
{
  //! One object of a tree on the walk: a node, a node list or a WHEN/THEN record, and its level.
  struct TreeItem
  {
    enum Kind
    {
      NodeItem,
      ListItem,
      RecordItem,
    };
    Kind kind;
    // The kind says which type this is cast back to, so the two must agree: a wrong kind makes the
    // static_cast in walkTree() undefined. Null is allowed and skipped.
    const void *object;
    // In a + b * c the sum is on level 1, a and the product on 2, b and c on 3. In x IN (1, 2) the
    // operator and its list are both on level 1, x and the items on 2.
    int level;
  };

  /**
   * Walks the tree of \a root depth first without recursion, calling \a visit( item ) for
   * each node, node list and WHEN/THEN record (their level counts the nodes above and at
   * them); \a visit returns false to stop the walk. Nodes of kinds made elsewhere (a
   * binding's own) hold nothing the walk can see.
   */
  template <typename Visit>
  void walkTree( const TreeItem &root, Visit visit )
  {
    // An explicit stack instead of recursion, so the depth of the tree does not use up the call
    // stack. The item pushed last is visited first: of two operands the right one comes before the
    // left.
    std::vector<TreeItem> stack { root };
    while ( !stack.empty() )
    {
      // A copy, not a reference: the pop and the pushes below would leave a reference dangling.
      const TreeItem item = stack.back();
      stack.pop_back();
      // Children are pushed without a test for null, so missing ones are dropped here, before the
      // visitor could see them.
      if ( !item.object )
        continue;
      // Ends the whole walk, not only the branch below this item.
      if ( !visit( item ) )
        return;
      const int level = item.level;
      auto pushNode = [&stack, level]( const SkrExpression::Node * n ) { stack.push_back( { TreeItem::NodeItem, n, level + 1 } ); };
      if ( item.kind == TreeItem::ListItem )
      {
        for ( const SkrExpression::Node *n : static_cast<const SkrExpression::NodeList *>( item.object )->list() )
          pushNode( n );
        continue;
      }
      if ( item.kind == TreeItem::RecordItem )
      {
        const SkrExpression::WhenThen *record = static_cast<const SkrExpression::WhenThen *>( item.object );
        pushNode( record->mWhenExp );
        pushNode( record->mThenExp );
        continue;
      }
      // lists and records below a node are on its level: they add no level of nodes
      const SkrExpression::Node *node = static_cast<const SkrExpression::Node *>( item.object );
      // A new node kind with children needs a branch here. Without one, its children are not
      // counted by treeHeight() and a cycle through them is not found by treeHolds(). Column
      // references and literals match no branch and have nothing below them.
      if ( auto *n = dynamic_cast<const SkrExpression::NodeUnaryOperator *>( node ) )
      {
        pushNode( n->operand() );
      }
      else if ( auto *n = dynamic_cast<const SkrExpression::NodeBinaryOperator *>( node ) )
      {
        pushNode( n->opLeft() );
        pushNode( n->opRight() );
      }
      else if ( auto *n = dynamic_cast<const SkrExpression::NodeInOperator *>( node ) )
      {
        pushNode( n->node() );
        stack.push_back( { TreeItem::ListItem, n->list(), level } );
      }
      else if ( auto *n = dynamic_cast<const SkrExpression::NodeFunction *>( node ) )
      {
        stack.push_back( { TreeItem::ListItem, n->args(), level } );
      }
      else if ( auto *n = dynamic_cast<const SkrExpression::NodeCondition *>( node ) )
      {
        for ( const SkrExpression::WhenThen *record : n->conditions() )
          stack.push_back( { TreeItem::RecordItem, record, level } );
        pushNode( n->elseExp() );
      }
    }
  }

  //! Whether \a object (a node, a node list or a WHEN/THEN record) is \a root or lies below it.
  bool treeHolds( const TreeItem &root, const void *object )
  {
    // Looks for the object itself by its address, not for an equal one, and ends the walk at the
    // first hit.
    bool found = false;
    walkTree( root, [&found, object]( const TreeItem & item )
    {
      found = item.object == object;
      return !found;
    } );
    return found;
  }

  bool treeHolds( const SkrExpression::Node *node, const void *object )
  {
    return treeHolds( { TreeItem::NodeItem, node, 1 }, object );
  }

  //! The levels of nodes of the tree of \a root, counted no further than past \a limit.
  int treeHeight( const TreeItem &root, int limit )
  {
    // The walk ends as soon as the limit is passed, so a result above the limit means only "too
    // high". A tree of 10 levels with a limit of 3 gives 4. A null root gives 0.
    int height = 0;
    walkTree( root, [&height, limit]( const TreeItem & item )
    {
      height = std::max( height, item.level );
      return height <= limit;
    } );
    return height;
  }
}

int SkrExpression::treeHeight( const Node *node, int limit )
{
  // The "::" is needed: without it the name would find the members of SkrExpression, which hide
  // the function above.
  return ::treeHeight( { TreeItem::NodeItem, node, 1 }, limit );
}

int SkrExpression::treeHeight( const NodeList *list, int limit )
{
  // Starts at level 0, because the list is no node: its items are then on level 1, and an empty
  // list has the height 0.
  return ::treeHeight( { TreeItem::ListItem, list, 0 }, limit );
}

int SkrExpression::treeHeight( const WhenThen *record, int limit )
{
  // Level 0 as for a list, so that the WHEN and THEN nodes are on level 1.
  return ::treeHeight( { TreeItem::RecordItem, record, 0 }, limit );
}

//
// NodeList
//

bool SkrExpression::NodeList::append( Node *node )
{
  // Refuses a node whose tree already contains this list: the cycle would make walks and dumps
  // endless. When refused, the node stays the caller's; otherwise the list owns it from here on.
  // Null is accepted and keeps a place in the list.
  if ( treeHolds( node, this ) )
    return false;
  mList.append( node );
  return true;
}

SkrExpression::NodeList::NodeList( const NodeList &other )
{
  // A null entry is copied as null rather than left out, so the number of items, which
  // NodeFunction checks against the function's parameters, stays the same.
  for ( const Node *n : other.mList )
    mList.append( n ? n->clone() : nullptr );
}

SkrExpression::NodeList &SkrExpression::NodeList::operator=( const NodeList &other )
{
  if ( this == &other )
    return *this;
  // Copied in full before the old nodes are disposed of: the other list may lie below one of them
  // and would be gone by the time it is read.
  QList<Node *> copy;
  for ( const Node *n : other.mList )
    copy.append( n ? n->clone() : nullptr );
  for ( Node *n : qAsConst( mList ) )
    SkrTreeDisposal::dispose( n );
  mList = copy;
  return *this;
}

// The list owns its nodes, so a node in it must not be deleted elsewhere or be put into a second
// list.
SkrExpression::NodeList::~NodeList()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::ExpressionNodeList, this );
  for ( Node *n : qAsConst( mList ) )
    SkrTreeDisposal::dispose( n );
}

// The items stand without parentheses of their own: the commas keep them apart, whatever their
// strength.
QString SkrExpression::NodeList::dump() const
{
  QStringList parts;
  for ( const Node *n : mList )
    parts << ( n ? n->dump() : QStringLiteral( "NULL" ) );
  return parts.join( QStringLiteral( ", " ) );
}

void SkrExpression::NodeList::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  for ( const Node *n : mList )
  {
    if ( n )
      n->toOgcFilter( doc, element );
  }
}

//
// WhenThen
//

SkrExpression::WhenThen::WhenThen( Node *whenExp, Node *thenExp )
  : mWhenExp( whenExp )
  , mThenExp( thenExp )
{
}

SkrExpression::WhenThen::WhenThen( const WhenThen &other )
  : mWhenExp( other.mWhenExp ? other.mWhenExp->clone() : nullptr )
  , mThenExp( other.mThenExp ? other.mThenExp->clone() : nullptr )
{
}

SkrExpression::WhenThen &SkrExpression::WhenThen::operator=( const WhenThen &other )
{
  if ( this == &other )
    return *this;
  // Both clones are made before anything is disposed of, since the other record may lie below this
  // one's own WHEN or THEN tree.
  Node *w = other.mWhenExp ? other.mWhenExp->clone() : nullptr;
  Node *t = other.mThenExp ? other.mThenExp->clone() : nullptr;
  SkrTreeDisposal::dispose( mWhenExp );
  SkrTreeDisposal::dispose( mThenExp );
  mWhenExp = w;
  mThenExp = t;
  return *this;
}

// To be asked before a node is put into this record: false when the record lies in the node's own
// tree, which would close a cycle. Null may be held.
bool SkrExpression::WhenThen::mayHold( const Node *node ) const
{
  return !treeHolds( node, this );
}

// The record owns both of its trees.
SkrExpression::WhenThen::~WhenThen()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::ConditionRecord, this );
  SkrTreeDisposal::dispose( mWhenExp );
  SkrTreeDisposal::dispose( mThenExp );
}

//
// NodeCondition
//

SkrExpression::NodeCondition::NodeCondition( WhenThenList *conditions, Node *elseExp )
  : mElseExp( elseExp )
{
  // The record pointers are taken over and disposed of by this node; the list object they came in
  // is not deleted here.
  if ( conditions )
  {
    for ( WhenThen *c : *conditions )
    {
      // Null records are left out, which is why the methods below use each record without a test.
      if ( c )
        mConditions.append( c );
    }
  }
}

SkrExpression::NodeCondition::NodeCondition( const NodeCondition &other )
  : Node( other )
  , mElseExp( other.mElseExp ? other.mElseExp->clone() : nullptr )
{
  // Copies the records themselves: sharing the pointers would have both nodes dispose of the same
  // ones.
  for ( const WhenThen *c : other.mConditions )
    mConditions.append( new WhenThen( *c ) );
}

SkrExpression::NodeCondition::~NodeCondition()
{
  for ( WhenThen *record : qAsConst( mConditions ) )
    SkrTreeDisposal::dispose( record );
  SkrTreeDisposal::dispose( mElseExp );
}

QVariant SkrExpression::NodeCondition::eval( SkrExpression *parent, SkrFeature *f )
{
  // The conditions are tried in order and the first true one decides. Those after it are not
  // evaluated, nor are the THEN values of the ones before it, so errors in them do not show.
  for ( WhenThen *c : qAsConst( mConditions ) )
  {
    if ( !c->mWhenExp )
      return skrMissingOperand( parent );
    const QVariant condition = c->mWhenExp->eval( parent, f );
    if ( SkrEV::failed( parent ) )
      return QVariant();
    // truth() gives 1 for true, 0 for false, -1 for unknown (NULL) and -2 for an error. An unknown
    // condition is passed over like a false one: CASE WHEN NULL THEN 1 ELSE 2 END is 2.
    const int t = SkrEV::truth( condition, parent );
    if ( t == -2 )
      return QVariant();
    if ( t == 1 )
    {
      if ( !c->mThenExp )
        return skrMissingOperand( parent );
      return c->mThenExp->eval( parent, f );
    }
  }
  if ( mElseExp )
    return mElseExp->eval( parent, f );
  // No condition held and there is no ELSE: NULL, and not an error.
  return QVariant();
}

bool SkrExpression::NodeCondition::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  bool ok = true;
  // The call stands before "&& ok" so that it is made after a failure too. The other way round,
  // the columns behind the first unknown one would stay unresolved.
  for ( WhenThen *c : qAsConst( mConditions ) )
  {
    if ( c->mWhenExp )
      ok = c->mWhenExp->prepare( parent, fields ) && ok;
    if ( c->mThenExp )
      ok = c->mThenExp->prepare( parent, fields ) && ok;
  }
  if ( mElseExp )
    ok = mElseExp->prepare( parent, fields ) && ok;
  return ok;
}

QString SkrExpression::NodeCondition::dump() const
{
  // Needs no parentheses around its parts, since the keywords up to END delimit them.
  QString text = QStringLiteral( "CASE" );
  for ( const WhenThen *c : mConditions )
  {
    text += QStringLiteral( " WHEN %1 THEN %2" )
            .arg( c->mWhenExp ? c->mWhenExp->dump() : QStringLiteral( "NULL" ),
                  c->mThenExp ? c->mThenExp->dump() : QStringLiteral( "NULL" ) );
  }
  if ( mElseExp )
    text += QStringLiteral( " ELSE %1" ).arg( mElseExp->dump() );
  text += QStringLiteral( " END" );
  return text;
}

void SkrExpression::NodeCondition::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  // A CASE has no element of its own here: the whole of it becomes one literal with its text.
  Node::toOgcFilter( doc, element );
}

// Takes in the branches an evaluation may not reach, as which of them is taken is known only for a
// feature.
QStringList SkrExpression::NodeCondition::referencedColumns() const
{
  QStringList columns;
  for ( const WhenThen *c : mConditions )
  {
    if ( c->mWhenExp )
      columns << c->mWhenExp->referencedColumns();
    if ( c->mThenExp )
      columns << c->mThenExp->referencedColumns();
  }
  if ( mElseExp )
    columns << mElseExp->referencedColumns();
  return columns;
}

bool SkrExpression::NodeCondition::needsGeometry() const
{
  for ( const WhenThen *c : mConditions )
  {
    if ( ( c->mWhenExp && c->mWhenExp->needsGeometry() ) || ( c->mThenExp && c->mThenExp->needsGeometry() ) )
      return true;
  }
  return mElseExp && mElseExp->needsGeometry();
}

void SkrExpression::NodeCondition::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeCondition::clone() const
{
  return new NodeCondition( *this );
}

//
// NodeColumnRef
//

SkrExpression::NodeColumnRef::NodeColumnRef( QString name )
  : mName( name )
{
}

QVariant SkrExpression::NodeColumnRef::eval( SkrExpression *parent, SkrFeature *f )
{
  if ( !f )
  {
    SkrEV::setError( parent, tr( "Column '%1' has no value without a feature" ).arg( mName ) );
    return QVariant();
  }
  // The index found by prepare() is used as it is, without comparing names. It fits only features
  // whose attributes are numbered like the fields prepared with; for others prepare() has to be
  // called again.
  int index = mIndex;
  if ( index < 0 )
  {
    // not prepared: look the name up in the feature's own fields
    index = f->fieldNameIndex( mName );
    if ( index < 0 )
    {
      SkrEV::setError( parent, tr( "Column '%1' not found" ).arg( mName ) );
      return QVariant();
    }
  }
  const SkrAttributeMap &attributes = f->attributeMap();
  const SkrAttributeMap::const_iterator it = attributes.constFind( index );
  // A field the feature carries no value for is NULL, not an error.
  if ( it == attributes.constEnd() )
    return QVariant();
  return it.value();
}

bool SkrExpression::NodeColumnRef::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  // An exact match goes before one that differs in case, hence two passes. With the fields "Name"
  // and "name", the reference "name" gets the second; "NAME" gets whichever comes first in the
  // map.
  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    if ( it.value().name() == mName )
    {
      mIndex = it.key();
      return true;
    }
  }
  for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd(); ++it )
  {
    if ( QString::compare( it.value().name(), mName, Qt::CaseInsensitive ) == 0 )
    {
      mIndex = it.key();
      return true;
    }
  }
  // Forgets the index of an earlier prepare(), which would point at some other field of the new
  // map. A later eval() then looks the name up in the feature itself.
  mIndex = -1;
  SkrEV::setError( parent, tr( "Column '%1' not found" ).arg( mName ) );
  return false;
}

QString SkrExpression::NodeColumnRef::dump() const
{
  // Quoted even for plain names, so a name with spaces, or one that is also a keyword, reads back
  // as a column.
  return quotedColumnRef( mName );
}

void SkrExpression::NodeColumnRef::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  QDomElement property = doc.createElement( QStringLiteral( "ogc:PropertyName" ) );
  // The bare name, without the quotes of expression text.
  property.appendChild( doc.createTextNode( mName ) );
  element.appendChild( property );
}

QStringList SkrExpression::NodeColumnRef::referencedColumns() const
{
  return QStringList( mName );
}

bool SkrExpression::NodeColumnRef::needsGeometry() const
{
  return false;
}

void SkrExpression::NodeColumnRef::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeColumnRef::clone() const
{
  return new NodeColumnRef( *this );
}

//
// NodeLiteral
//

SkrExpression::NodeLiteral::NodeLiteral( QVariant value )
  : mValue( value )
{
}

QVariant SkrExpression::NodeLiteral::eval( SkrExpression *, SkrFeature * )
{
  return mValue;
}

bool SkrExpression::NodeLiteral::prepare( SkrExpression *, const SkrFieldMap & )
{
  return true;
}

// Writes the value so that the parser reads it back. The order of the tests matters: NULL comes
// first, whatever type the variant has, and what is no number ends up as quoted text.
QString SkrExpression::NodeLiteral::dump() const
{
  if ( SkrEV::isNull( mValue ) )
    return QStringLiteral( "NULL" );
  if ( SkrEV::isIntegerType( mValue ) )
    return QString::number( mValue.toLongLong() );
  if ( SkrEV::isRealType( mValue ) )
  {
    const double d = mValue.toDouble();
    // There is no word for infinity or NaN: 1e999 is too large for a double and reads back as
    // infinity, and the difference of two such is NaN. That form brings its own parentheses,
    // because precedence() takes a NaN for an atom.
    if ( !std::isfinite( d ) )
      return std::isnan( d ) ? QStringLiteral( "(1e999 - 1e999)" ) : ( d > 0 ? QStringLiteral( "1e999" ) : QStringLiteral( "-1e999" ) );
    QString text = SkrEV::realText( d );
    // keep it a real when it reads back: 2 would come back as an integer
    if ( !text.contains( QLatin1Char( '.' ) ) && !text.contains( QLatin1Char( 'e' ) ) )
      text += QLatin1String( ".0" );
    return text;
  }
  return quotedString( mValue.toString() );
}

// With the base -2 and the exponent 2 the literal has 8 where "^" needs 10 on its left, so (-2) ^
// 2 is written. Without the parentheses it would read back as -(2 ^ 2), which is -4 instead of 4.
int SkrExpression::NodeLiteral::precedence() const
{
  // a negative number reads back as unary minus
  if ( SkrEV::isNumericType( mValue ) && mValue.toDouble() < 0 )
    return SkrPrecUnaryMinus;
  return SkrPrecAtom;
}

void SkrExpression::NodeLiteral::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  QDomElement literal = doc.createElement( QStringLiteral( "ogc:Literal" ) );
  // NULL becomes a literal element with empty text, not the word NULL.
  literal.appendChild( doc.createTextNode( SkrEV::isNull( mValue ) ? QString() : SkrEV::toText( mValue ) ) );
  element.appendChild( literal );
}

QStringList SkrExpression::NodeLiteral::referencedColumns() const
{
  return QStringList();
}

bool SkrExpression::NodeLiteral::needsGeometry() const
{
  return false;
}

void SkrExpression::NodeLiteral::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeLiteral::clone() const
{
  return new NodeLiteral( *this );
}

//
// NodeFunction
//

SkrExpression::NodeFunction::NodeFunction( int fnIndex, NodeList *args )
  : mFnIndex( fnIndex )
  , mArgs( args )
{
}

SkrExpression::NodeFunction::NodeFunction( const NodeFunction &other )
  : Node( other )
  , mFnIndex( other.mFnIndex )
  , mArgs( other.mArgs ? new NodeList( *other.mArgs ) : nullptr )
{
}

SkrExpression::NodeFunction::~NodeFunction()
{
  // The argument list belongs to this node and takes its nodes with it.
  SkrTreeDisposal::dispose( mArgs );
}

QVariant SkrExpression::NodeFunction::eval( SkrExpression *parent, SkrFeature *f )
{
  const QList<FunctionDef> &functions = BuiltinFunctions();
  // The number comes from the constructor unchecked, so it is tested here and in the other methods
  // before the list is read.
  if ( mFnIndex < 0 || mFnIndex >= functions.count() )
  {
    SkrEV::setError( parent, tr( "Unknown function number %1" ).arg( mFnIndex ) );
    return QVariant();
  }
  const FunctionDef &fd = functions.at( mFnIndex );
  const int count = mArgs ? mArgs->count() : 0;
  // A negative mParams stands for a function that takes any number of arguments; for the others
  // the count has to match exactly.
  if ( fd.mParams >= 0 && count != fd.mParams )
  {
    SkrEV::setError( parent, tr( "Function %1 expects %2 argument(s), %3 given" ).arg( fd.mName ).arg( fd.mParams ).arg( count ) );
    return QVariant();
  }

  // Up to four arguments are held without an allocation on the heap, which counts in a call made
  // for each feature.
  QVarLengthArray<QVariant, 4> values( count );
  if ( count > 0 )
  {
    const QList<Node *> &nodes = mArgs->list();
    // Every argument is evaluated, from left to right, before the function is called. The first
    // that fails ends the call, and its error is the one reported.
    for ( int i = 0; i < count; ++i )
    {
      Node *n = nodes.at( i );
      if ( !n )
        return skrMissingOperand( parent );
      values[i] = n->eval( parent, f );
      if ( SkrEV::failed( parent ) )
        return QVariant();
      if ( Q_UNLIKELY( SkrEV::stopsAt( values[i] ) ) )
        return skrStopped( parent );
    }
  }
  // NULL arguments are passed on as they are: what a function makes of them is its own matter,
  // unlike with the operators.
  return fd.mFcn( values.constData(), count, f, parent );
}

bool SkrExpression::NodeFunction::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  bool ok = true;
  if ( mArgs )
  {
    for ( Node *n : mArgs->list() )
    {
      if ( n )
        ok = n->prepare( parent, fields ) && ok;
    }
  }
  return ok;
}

QString SkrExpression::NodeFunction::dump() const
{
  const QList<FunctionDef> &functions = BuiltinFunctions();
  const QString name = mFnIndex >= 0 && mFnIndex < functions.count() ? functions.at( mFnIndex ).mName : QStringLiteral( "?" );
  // Names beginning with "$" are written bare, without parentheses or arguments.
  if ( name.startsWith( QLatin1Char( '$' ) ) )
    return name;
  return QStringLiteral( "%1(%2)" ).arg( name, mArgs ? mArgs->dump() : QString() );
}

void SkrExpression::NodeFunction::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  const QList<FunctionDef> &functions = BuiltinFunctions();
  QDomElement function = doc.createElement( QStringLiteral( "ogc:Function" ) );
  // The attribute is left out when the number stands for no function; the arguments are written
  // all the same.
  if ( mFnIndex >= 0 && mFnIndex < functions.count() )
    function.setAttribute( QStringLiteral( "name" ), functions.at( mFnIndex ).mName );
  if ( mArgs )
    mArgs->toOgcFilter( doc, function );
  element.appendChild( function );
}

QStringList SkrExpression::NodeFunction::referencedColumns() const
{
  QStringList columns;
  if ( mArgs )
  {
    for ( const Node *n : mArgs->list() )
    {
      if ( n )
        columns << n->referencedColumns();
    }
  }
  return columns;
}

bool SkrExpression::NodeFunction::needsGeometry() const
{
  const QList<FunctionDef> &functions = BuiltinFunctions();
  // The function may use the feature's geometry itself. If not, one of its arguments may, as in a
  // plain function around a geometric one.
  if ( mFnIndex >= 0 && mFnIndex < functions.count() && functions.at( mFnIndex ).mUsesGeometry )
    return true;
  if ( mArgs )
  {
    for ( const Node *n : mArgs->list() )
    {
      if ( n && n->needsGeometry() )
        return true;
    }
  }
  return false;
}

void SkrExpression::NodeFunction::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeFunction::clone() const
{
  return new NodeFunction( *this );
}

//
// NodeInOperator
//

SkrExpression::NodeInOperator::NodeInOperator( Node *node, NodeList *list, bool notin )
  : mNode( node )
  , mList( list )
  , mNotIn( notin )
{
}

SkrExpression::NodeInOperator::NodeInOperator( const NodeInOperator &other )
  : Node( other )
  , mNode( other.mNode ? other.mNode->clone() : nullptr )
  , mList( other.mList ? new NodeList( *other.mList ) : nullptr )
  , mNotIn( other.mNotIn )
{
}

SkrExpression::NodeInOperator::~NodeInOperator()
{
  SkrTreeDisposal::dispose( mNode );
  SkrTreeDisposal::dispose( mList );
}

QVariant SkrExpression::NodeInOperator::eval( SkrExpression *parent, SkrFeature *f )
{
  if ( !mNode )
    return skrMissingOperand( parent );
  const QVariant value = mNode->eval( parent, f );
  // NULL IN (...) and NULL NOT IN (...) are both NULL, whatever the list holds, and the items are
  // not evaluated.
  if ( SkrEV::failed( parent ) || SkrEV::isNull( value ) )
    return QVariant();
  if ( Q_UNLIKELY( SkrEV::stopsAt( value ) ) )
    return skrStopped( parent );

  // Remembers a NULL among the items without ending the search, because a later item may still
  // match and settle the answer.
  bool sawNull = false;
  if ( mList )
  {
    const QList<Node *> &items = mList->list();
    for ( Node *item : items )
    {
      if ( !item )
        return skrMissingOperand( parent );
      const QVariant v = item->eval( parent, f );
      if ( SkrEV::failed( parent ) )
        return QVariant();
      if ( SkrEV::isNull( v ) )
      {
        sawNull = true;
        continue;
      }
      // The first match decides and the rest of the items are not evaluated. 1 IN (1, NULL) is
      // true and 1 NOT IN (1, NULL) is false, while 1 IN (2, NULL) stays NULL.
      if ( SkrEV::compare( value, v ) == 0 )
        return SkrEV::boolean( !mNotIn );
    }
  }
  // x IN (..., NULL) is unknown when nothing else matched
  if ( sawNull )
    return QVariant();
  // Nothing matched and nothing was unknown: false for IN, true for NOT IN. An empty or missing
  // list ends here too.
  return SkrEV::boolean( mNotIn );
}

bool SkrExpression::NodeInOperator::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  bool ok = !mNode || mNode->prepare( parent, fields );
  if ( mList )
  {
    for ( Node *n : mList->list() )
    {
      if ( n )
        ok = n->prepare( parent, fields ) && ok;
    }
  }
  return ok;
}

QString SkrExpression::NodeInOperator::dump() const
{
  // The operand on the left may be a comparison itself without parentheses, as comparisons group
  // from the left; an AND, OR or NOT there gets them.
  return QStringLiteral( "%1 %2 (%3)" ).arg( dumpOperand( mNode, SkrPrecComparison ),
         mNotIn ? QStringLiteral( "NOT IN" ) : QStringLiteral( "IN" ),
         mList ? mList->dump() : QString() );
}

int SkrExpression::NodeInOperator::precedence() const
{
  return SkrPrecComparison;
}

void SkrExpression::NodeInOperator::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  // x IN (a, b) is x = a OR x = b; NOT IN wraps that in Not
  QDomElement target = element;
  if ( mNotIn )
  {
    QDomElement notElement = doc.createElement( QStringLiteral( "ogc:Not" ) );
    element.appendChild( notElement );
    // A QDomElement is a handle to its node, so what is appended to the target lands in the
    // caller's document.
    target = notElement;
  }
  const QList<Node *> items = mList ? mList->list() : QList<Node *>();
  QDomElement orElement = doc.createElement( QStringLiteral( "ogc:Or" ) );
  // The Or element is used only for two items or more. x IN (5) becomes one comparison, while x
  // NOT IN (1, 2) becomes a Not around an Or of two comparisons.
  QDomElement holder = items.count() > 1 ? orElement : target;
  for ( const Node *item : items )
  {
    QDomElement eq = doc.createElement( QStringLiteral( "ogc:PropertyIsEqualTo" ) );
    // The operand is written anew in each comparison, since every one needs its own left side.
    if ( mNode )
      mNode->toOgcFilter( doc, eq );
    if ( item )
      item->toOgcFilter( doc, eq );
    holder.appendChild( eq );
  }
  if ( items.count() > 1 )
    target.appendChild( orElement );
}

QStringList SkrExpression::NodeInOperator::referencedColumns() const
{
  QStringList columns;
  if ( mNode )
    columns << mNode->referencedColumns();
  if ( mList )
  {
    for ( const Node *n : mList->list() )
    {
      if ( n )
        columns << n->referencedColumns();
    }
  }
  return columns;
}

bool SkrExpression::NodeInOperator::needsGeometry() const
{
  if ( mNode && mNode->needsGeometry() )
    return true;
  if ( mList )
  {
    for ( const Node *n : mList->list() )
    {
      if ( n && n->needsGeometry() )
        return true;
    }
  }
  return false;
}

void SkrExpression::NodeInOperator::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeInOperator::clone() const
{
  return new NodeInOperator( *this );
}

//
// NodeBinaryOperator
//

SkrExpression::NodeBinaryOperator::NodeBinaryOperator( BinaryOperator op, Node *opLeft, Node *opRight )
  : mOp( op )
  , mOpLeft( opLeft )
  , mOpRight( opRight )
{
}

SkrExpression::NodeBinaryOperator::NodeBinaryOperator( const NodeBinaryOperator &other )
  : Node( other )
  , mOp( other.mOp )
  , mOpLeft( other.mOpLeft ? other.mOpLeft->clone() : nullptr )
  , mOpRight( other.mOpRight ? other.mOpRight->clone() : nullptr )
{
}

SkrExpression::NodeBinaryOperator::~NodeBinaryOperator()
{
  SkrTreeDisposal::dispose( mOpLeft );
  SkrTreeDisposal::dispose( mOpRight );
}

// Has to agree with the grammar of the parser: dump() relies on it to leave out parentheses, and a
// wrong strength would make the text read back as another tree.
int SkrExpression::NodeBinaryOperator::precedence( BinaryOperator op )
{
  switch ( op )
  {
    case boOr:
      return SkrPrecOr;
    case boAnd:
      return SkrPrecAnd;
    case boEQ:
    case boNE:
    case boLE:
    case boGE:
    case boLT:
    case boGT:
    case boRegexp:
    case boLike:
    case boILike:
    case boIs:
    case boIsNot:
      return SkrPrecComparison;
    case boConcat:
      return SkrPrecConcat;
    case boPlus:
    case boMinus:
      return SkrPrecAdditive;
    case boMul:
    case boDiv:
    case boMod:
      return SkrPrecTerm;
    case boPow:
      return SkrPrecPower;
  }
  // Reached only by a value that is none of the operators above, which the constructor does not
  // refuse.
  return SkrPrecComparison;
}

int SkrExpression::NodeBinaryOperator::precedence() const
{
  return precedence( mOp );
}

// 10 and 12 are gaps within the range of the enum; dump() writes "?" for them instead of an entry
// of the text table.
static bool skrIsValidBinaryOperator( SkrExpression::BinaryOperator op )
{
  return op >= SkrExpression::boOr && op <= SkrExpression::boConcat && op != 10 && op != 12;
}

static QVariant skrDivisionByZero( SkrExpression *parent )
{
  SkrEV::setError( parent, QCoreApplication::translate( "SkrExpression", "Division by zero" ) );
  return QVariant();
}

//! Arithmetic on two values that are not NULL.
static QVariant skrArithmetic( SkrExpression::BinaryOperator op, const QVariant &a, const QVariant &b, SkrExpression *parent )
{
  // Two integers give an integer as long as the result fits, all else is worked out in reals: 7 /
  // 2 is 3, 7 / 2.0 is 3.5. Texts count as numbers when toNumber() can convert them.
  bool ia = false, ib = false;
  qlonglong xa = 0, xb = 0;
  double da = 0.0, db = 0.0;
  if ( !SkrEV::toNumber( a, ia, xa, da ) )
  {
    SkrEV::setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to a number" ).arg( a.toString() ) );
    return QVariant();
  }
  if ( !SkrEV::toNumber( b, ib, xb, db ) )
  {
    SkrEV::setError( parent, QCoreApplication::translate( "SkrExpression", "Cannot convert '%1' to a number" ).arg( b.toString() ) );
    return QVariant();
  }

  // A power is always worked out in reals, so 2 ^ 3 is the real 8.
  if ( ia && ib && op != SkrExpression::boPow )
  {
    qlonglong r = 0;
    bool overflow = false;
    switch ( op )
    {
      case SkrExpression::boPlus:
        // The builtin reports an overflow instead of running into undefined behaviour.
        // 9223372036854775807 + 1 does not fit and is added again below as reals, giving about
        // 9.22e18.
        overflow = __builtin_add_overflow( xa, xb, &r );
        break;
      case SkrExpression::boMinus:
        overflow = __builtin_sub_overflow( xa, xb, &r );
        break;
      case SkrExpression::boMul:
        overflow = __builtin_mul_overflow( xa, xb, &r );
        break;
      case SkrExpression::boDiv:
        if ( xb == 0 )
          return skrDivisionByZero( parent );
        // The one quotient that does not fit: the smallest integer divided by -1 is 2^63, one more
        // than the largest. The plain division would be undefined.
        if ( xa == std::numeric_limits<qlonglong>::min() && xb == -1 )
          overflow = true;
        else
          r = xa / xb;
        break;
      case SkrExpression::boMod:
        if ( xb == 0 )
          return skrDivisionByZero( parent );
        // Any integer modulo -1 is 0, but the smallest one with "%" would be undefined, so it is
        // not calculated. Otherwise the result has the sign of the left operand: -7 % 3 is -1.
        r = xb == -1 ? 0 : xa % xb;
        break;
      default:
        break;
    }
    if ( !overflow )
      return SkrEV::integer( r );
    // too large for an integer: go on with reals
  }

  // Brings a mixed pair to reals. Integers beyond 2^53 may lose their last digits here.
  const double x = ia ? static_cast<double>( xa ) : da;
  const double y = ib ? static_cast<double>( xb ) : db;
  switch ( op )
  {
    case SkrExpression::boPlus:
      return QVariant( x + y );
    case SkrExpression::boMinus:
      return QVariant( x - y );
    case SkrExpression::boMul:
      return QVariant( x * y );
    case SkrExpression::boDiv:
      // Reported as an error as it is for integers, where a division of doubles would give
      // infinity or NaN.
      if ( y == 0.0 )
        return skrDivisionByZero( parent );
      return QVariant( x / y );
    case SkrExpression::boMod:
      if ( y == 0.0 )
        return skrDivisionByZero( parent );
      // Takes the sign of the left operand, as with integers: -7.5 % 2 is -1.5.
      return QVariant( std::fmod( x, y ) );
    case SkrExpression::boPow:
      return QVariant( std::pow( x, y ) );
    default:
      return QVariant();
  }
}

// Keeps the last compiled expression in the node: a constant pattern is compiled once for all
// features, one from a column again when its text changes. The pointer returned is the node's own
// and holds until a call with another pattern. Null means that the error has been set.
const SkrExpressionRegexp *SkrExpression::NodeBinaryOperator::regexp( SkrExpression *parent, const QString &pattern )
{
  if ( mRegexpPattern.isNull() || pattern != mRegexpPattern )
  {
    mRegexpPattern = pattern.isNull() ? QLatin1String( "" ) : pattern;
    // The outcome is kept for a pattern that does not compile too: the next feature gets the same
    // error without compiling it again.
    mRegexp = SkrEV::regexp( pattern, &mRegexpError );
  }
  if ( !mRegexp.isValid() )
  {
    SkrEV::setError( parent, mRegexpError );
    return nullptr;
  }
  return &mRegexp;
}

QVariant SkrExpression::NodeBinaryOperator::eval( SkrExpression *parent, SkrFeature *f )
{
  if ( !mOpLeft || !mOpRight )
    return skrMissingOperand( parent );

  // AND and OR come first because they may leave the right operand alone. With x = 0, x <> 0 AND
  // 10 / x > 1 is false and never gets to the division by zero.
  if ( mOp == boAnd || mOp == boOr )
  {
    const QVariant left = mOpLeft->eval( parent, f );
    if ( SkrEV::failed( parent ) )
      return QVariant();
    const int tl = SkrEV::truth( left, parent );
    if ( tl == -2 )
      return QVariant();
    // false AND x is false, true OR x is true, also when x is NULL
    if ( mOp == boAnd && tl == 0 )
      return SkrEV::boolean( false );
    if ( mOp == boOr && tl == 1 )
      return SkrEV::boolean( true );
    // The left operand was true or NULL for AND, false or NULL for OR. The right one can still
    // settle it: NULL AND false is false, NULL OR true is true.
    const QVariant right = mOpRight->eval( parent, f );
    if ( SkrEV::failed( parent ) )
      return QVariant();
    const int tRight = SkrEV::truth( right, parent );
    if ( tRight == -2 )
      return QVariant();
    if ( mOp == boAnd && tRight == 0 )
      return SkrEV::boolean( false );
    if ( mOp == boOr && tRight == 1 )
      return SkrEV::boolean( true );
    // Neither side settled it and at least one is unknown, so the whole is unknown.
    if ( tl == -1 || tRight == -1 )
      return QVariant();
    // What is left is true AND true, or false OR false.
    return SkrEV::boolean( mOp == boAnd );
  }

  const QVariant left = mOpLeft->eval( parent, f );
  if ( SkrEV::failed( parent ) )
    return QVariant();
  const QVariant right = mOpRight->eval( parent, f );
  if ( SkrEV::failed( parent ) )
    return QVariant();
  // Looked at before the operator starts its work on the two values, which for long texts may take
  // long.
  if ( Q_UNLIKELY( SkrEV::stopsAt( left ) || SkrEV::stopsAt( right ) ) )
    return skrStopped( parent );

  const bool leftNull = SkrEV::isNull( left );
  const bool rightNull = SkrEV::isNull( right );

  switch ( mOp )
  {
    case boIs:
    case boIsNot:
    {
      // IS and IS NOT are handled before the general rule for NULL, as they always give true or
      // false: NULL IS NULL is true, 5 IS NULL is false, and without a NULL they work like = and
      // <>.
      bool same;
      if ( leftNull || rightNull )
        same = leftNull && rightNull;
      else
        same = SkrEV::compare( left, right ) == 0;
      return SkrEV::boolean( mOp == boIs ? same : !same );
    }
    default:
      break;
  }

  // For all the operators below a NULL operand makes the result NULL. This includes "||", where
  // the other text is not kept, and the cases below rely on it.
  if ( leftNull || rightNull )
    return QVariant();

  switch ( mOp )
  {
    case boPlus:
    case boMinus:
    case boMul:
    case boDiv:
    case boMod:
    case boPow:
      return skrArithmetic( mOp, left, right, parent );

    case boEQ:
      return SkrEV::boolean( SkrEV::compare( left, right ) == 0 );
    case boNE:
      return SkrEV::boolean( SkrEV::compare( left, right ) != 0 );
    case boLT:
      return SkrEV::boolean( SkrEV::compare( left, right ) < 0 );
    case boGT:
      return SkrEV::boolean( SkrEV::compare( left, right ) > 0 );
    case boLE:
      return SkrEV::boolean( SkrEV::compare( left, right ) <= 0 );
    case boGE:
      return SkrEV::boolean( SkrEV::compare( left, right ) >= 0 );

    case boLike:
    case boILike:
    {
      // The casts below are allowed only because both variants are known to hold a QString; other
      // types are turned into text first.
      if ( left.userType() == QMetaType::QString && right.userType() == QMetaType::QString )
      {
        // compare in place: the variants share their strings
        const QString *text = reinterpret_cast<const QString *>( left.constData() );
        const QString *pattern = reinterpret_cast<const QString *>( right.constData() );
        return skrLike( parent, *text, *pattern, mOp == boLike ? Qt::CaseSensitive : Qt::CaseInsensitive );
      }
      return skrLike( parent, SkrEV::toText( left ), SkrEV::toText( right ), mOp == boLike ? Qt::CaseSensitive : Qt::CaseInsensitive );
    }

    case boRegexp:
    {
      const SkrExpressionRegexp *re = regexp( parent, SkrEV::toText( right ) );
      if ( !re )
        return QVariant();
      const SkrExpressionRegexp::Outcome outcome = re->match( SkrEV::toText( left ) );
      // Every other outcome means that the search did not come to an answer. Taking it for "no
      // match" would silently leave out features, so it becomes an error.
      if ( outcome != SkrExpressionRegexp::Matched && outcome != SkrExpressionRegexp::NoMatch )
      {
        SkrEV::setError( parent, SkrEV::regexpFailure( outcome, mRegexpPattern ) );
        return QVariant();
      }
      return SkrEV::boolean( outcome == SkrExpressionRegexp::Matched );
    }

    case boConcat:
    {
      const QString a = SkrEV::toText( left );
      const QString b = SkrEV::toText( right );
      // The length is added up in 64 bits, since the sum of two int sizes could overflow before it
      // is checked, and it is checked before the joined text is made.
      if ( !SkrEV::textFits( parent, QStringLiteral( "||" ), static_cast<qint64>( a.size() ) + b.size() ) )
        return QVariant();
      return QVariant( a + b );
    }

    default:
      SkrEV::setError( parent, tr( "Unknown binary operator %1" ).arg( static_cast<int>( mOp ) ) );
      return QVariant();
  }
}

bool SkrExpression::NodeBinaryOperator::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  bool ok = true;
  if ( mOpLeft )
    ok = mOpLeft->prepare( parent, fields );
  // The right operand is prepared even when the left one failed, so that its columns are resolved
  // as well.
  if ( mOpRight )
    ok = mOpRight->prepare( parent, fields ) && ok;
  return ok;
}

QString SkrExpression::NodeBinaryOperator::dump() const
{
  const int p = precedence( mOp );
  const QString opText = skrIsValidBinaryOperator( mOp ) ? QString::fromLatin1( BinaryOperatorText[mOp] ) : QStringLiteral( "?" );
  // (2 ^ 3) ^ 2 keeps its parentheses (9 against the 10 needed), while 2 ^ (3 ^ 2) is written 2 ^
  // 3 ^ 2 and 2 ^ -1 needs none (8 against 8). For the others, a - (b - c) keeps them and (a - b)
  // - c loses them.
  if ( mOp == boPow )
  {
    // right-associative: the left operand is a primary, the right one a unary expression
    return QStringLiteral( "%1 %2 %3" ).arg( dumpOperand( mOpLeft, p + 1 ), opText, dumpOperand( mOpRight, SkrPrecUnaryMinus ) );
  }
  // left-associative: an operand of the same strength needs parentheses on the right only
  return QStringLiteral( "%1 %2 %3" ).arg( dumpOperand( mOpLeft, p ), opText, dumpOperand( mOpRight, p + 1 ) );
}

void SkrExpression::NodeBinaryOperator::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  // The switch only finds the element's name, and the operands are added after it. Operators
  // without an element here (%, ^, || and ~) leave through the default case as a literal with
  // their text.
  QString name;
  switch ( mOp )
  {
    case boOr:
      name = QStringLiteral( "ogc:Or" );
      break;
    case boAnd:
      name = QStringLiteral( "ogc:And" );
      break;
    case boEQ:
      name = QStringLiteral( "ogc:PropertyIsEqualTo" );
      break;
    case boNE:
      name = QStringLiteral( "ogc:PropertyIsNotEqualTo" );
      break;
    case boLE:
      name = QStringLiteral( "ogc:PropertyIsLessThanOrEqualTo" );
      break;
    case boGE:
      name = QStringLiteral( "ogc:PropertyIsGreaterThanOrEqualTo" );
      break;
    case boLT:
      name = QStringLiteral( "ogc:PropertyIsLessThan" );
      break;
    case boGT:
      name = QStringLiteral( "ogc:PropertyIsGreaterThan" );
      break;
    case boLike:
    case boILike:
      name = QStringLiteral( "ogc:PropertyIsLike" );
      break;
    case boPlus:
      name = QStringLiteral( "ogc:Add" );
      break;
    case boMinus:
      name = QStringLiteral( "ogc:Sub" );
      break;
    case boMul:
      name = QStringLiteral( "ogc:Mul" );
      break;
    case boDiv:
      name = QStringLiteral( "ogc:Div" );
      break;
    case boIs:
    case boIsNot:
    {
      // only "x IS NULL" has an OGC form
      const NodeLiteral *literal = dynamic_cast<const NodeLiteral *>( mOpRight );
      // The NULL has to be a literal on the right-hand side. Any other IS, such as a IS b, is
      // written as text.
      if ( literal && SkrEV::isNull( literal->value() ) && mOpLeft )
      {
        QDomElement target = element;
        if ( mOp == boIsNot )
        {
          QDomElement notElement = doc.createElement( QStringLiteral( "ogc:Not" ) );
          element.appendChild( notElement );
          target = notElement;
        }
        QDomElement isNull = doc.createElement( QStringLiteral( "ogc:PropertyIsNull" ) );
        mOpLeft->toOgcFilter( doc, isNull );
        target.appendChild( isNull );
        return;
      }
      Node::toOgcFilter( doc, element );
      return;
    }
    default:
      Node::toOgcFilter( doc, element );
      return;
  }

  QDomElement e = doc.createElement( name );
  // Names the wildcards of the pattern, which is passed on as it stands. Only ILIKE says that case
  // does not matter.
  if ( mOp == boLike || mOp == boILike )
  {
    e.setAttribute( QStringLiteral( "wildCard" ), QStringLiteral( "%" ) );
    e.setAttribute( QStringLiteral( "singleChar" ), QStringLiteral( "_" ) );
    e.setAttribute( QStringLiteral( "escapeChar" ), QStringLiteral( "\\" ) );
    if ( mOp == boILike )
      e.setAttribute( QStringLiteral( "matchCase" ), QStringLiteral( "false" ) );
  }
  // Left before right: for Sub, Div and the less-than and greater-than elements the order of the
  // children carries the meaning.
  if ( mOpLeft )
    mOpLeft->toOgcFilter( doc, e );
  if ( mOpRight )
    mOpRight->toOgcFilter( doc, e );
  element.appendChild( e );
}

QStringList SkrExpression::NodeBinaryOperator::referencedColumns() const
{
  QStringList columns;
  if ( mOpLeft )
    columns << mOpLeft->referencedColumns();
  if ( mOpRight )
    columns << mOpRight->referencedColumns();
  return columns;
}

bool SkrExpression::NodeBinaryOperator::needsGeometry() const
{
  return ( mOpLeft && mOpLeft->needsGeometry() ) || ( mOpRight && mOpRight->needsGeometry() );
}

void SkrExpression::NodeBinaryOperator::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeBinaryOperator::clone() const
{
  return new NodeBinaryOperator( *this );
}

//
// NodeUnaryOperator
//

SkrExpression::NodeUnaryOperator::NodeUnaryOperator( UnaryOperator op, Node *operand )
  : mOp( op )
  , mOperand( operand )
{
}

SkrExpression::NodeUnaryOperator::NodeUnaryOperator( const NodeUnaryOperator &other )
  : Node( other )
  , mOp( other.mOp )
  , mOperand( other.mOperand ? other.mOperand->clone() : nullptr )
{
}

SkrExpression::NodeUnaryOperator::~NodeUnaryOperator()
{
  SkrTreeDisposal::dispose( mOperand );
}

QVariant SkrExpression::NodeUnaryOperator::eval( SkrExpression *parent, SkrFeature *f )
{
  if ( !mOperand )
    return skrMissingOperand( parent );
  const QVariant value = mOperand->eval( parent, f );
  // NOT NULL and -NULL are both NULL.
  if ( SkrEV::failed( parent ) || SkrEV::isNull( value ) )
    return QVariant();

  if ( mOp == uoNot )
  {
    const int t = SkrEV::truth( value, parent );
    // Covers the unknown value (-1) and the error (-2): both return an empty variant, and for the
    // second the expression's error tells them apart.
    if ( t < 0 )
      return QVariant();
    return SkrEV::boolean( t == 0 );
  }
  if ( mOp == uoMinus )
  {
    bool isInt = false;
    qlonglong i = 0;
    double d = 0.0;
    if ( !SkrEV::toNumber( value, isInt, i, d ) )
    {
      SkrEV::setError( parent, tr( "Cannot convert '%1' to a number" ).arg( value.toString() ) );
      return QVariant();
    }
    // The smallest integer has no positive counterpart in 64 bits: its negation is worked out as a
    // real, 2^63.
    if ( isInt && i != std::numeric_limits<qlonglong>::min() )
      return SkrEV::integer( -i );
    return QVariant( -( isInt ? static_cast<double>( i ) : d ) );
  }
  SkrEV::setError( parent, tr( "Unknown unary operator %1" ).arg( static_cast<int>( mOp ) ) );
  return QVariant();
}

bool SkrExpression::NodeUnaryOperator::prepare( SkrExpression *parent, const SkrFieldMap &fields )
{
  return !mOperand || mOperand->prepare( parent, fields );
}

int SkrExpression::NodeUnaryOperator::precedence() const
{
  return mOp == uoNot ? SkrPrecNot : SkrPrecUnaryMinus;
}

QString SkrExpression::NodeUnaryOperator::dump() const
{
  // NOT (a AND b) keeps its parentheses (2 against 3); NOT a = b and NOT NOT a need none.
  if ( mOp == uoNot )
    return QStringLiteral( "NOT %1" ).arg( dumpOperand( mOperand, SkrPrecNot ) );
  // "-" before a unary or a negative number is parenthesised, so that no "--" appears
  const bool wrap = mOperand && ( mOperand->precedence() < SkrPrecPower );
  const QString operand = mOperand ? mOperand->dump() : QStringLiteral( "NULL" );
  // -(a * b) is written with parentheses (7 against 9), -a ^ b without: the power binds tighter,
  // so it reads back as the negated power.
  return wrap ? QStringLiteral( "-(%1)" ).arg( operand ) : QStringLiteral( "-%1" ).arg( operand );
}

void SkrExpression::NodeUnaryOperator::toOgcFilter( QDomDocument &doc, QDomElement &element ) const
{
  if ( mOp == uoNot )
  {
    QDomElement notElement = doc.createElement( QStringLiteral( "ogc:Not" ) );
    if ( mOperand )
      mOperand->toOgcFilter( doc, notElement );
    element.appendChild( notElement );
    return;
  }
  // -x is 0 - x
  QDomElement sub = doc.createElement( QStringLiteral( "ogc:Sub" ) );
  QDomElement zero = doc.createElement( QStringLiteral( "ogc:Literal" ) );
  zero.appendChild( doc.createTextNode( QStringLiteral( "0" ) ) );
  // The zero has to be the first child: with the operand before it the element would stand for x -
  // 0.
  sub.appendChild( zero );
  if ( mOperand )
    mOperand->toOgcFilter( doc, sub );
  element.appendChild( sub );
}

QStringList SkrExpression::NodeUnaryOperator::referencedColumns() const
{
  return mOperand ? mOperand->referencedColumns() : QStringList();
}

bool SkrExpression::NodeUnaryOperator::needsGeometry() const
{
  return mOperand && mOperand->needsGeometry();
}

void SkrExpression::NodeUnaryOperator::accept( Visitor &v )
{
  v.visit( this );
}

SkrExpression::Node *SkrExpression::NodeUnaryOperator::clone() const
{
  return new NodeUnaryOperator( *this );
}

//
// Visitor
//

SkrExpression::Visitor::~Visitor() = default;
