/*
 * Keeps a search string's text and its parsed tree in step, with the object as sole owner of the
 * tree. Text goes through SkrSearchStringParser, while a ready tree is copied and its text written
 * from it. Both ways build the new tree before deleting the old one, so a failure changes only the
 * error message.
 */
#include "skrsearchstring.h"

#include "skrparsedepth.h"
#include "skrsearchstringparser.h"
#include "skrsearchtreenode.h"

SkrSearchString::SkrSearchString() = default;

SkrSearchString::SkrSearchString( const QString &str )
{
  setString( str );
}

SkrSearchString::SkrSearchString( const SkrSearchString &str )
  : mString( str.mString )
  , mTree( str.mTree ? new SkrSearchTreeNode( *str.mTree ) : nullptr )
  , mParserErrorMsg( str.mParserErrorMsg )
{
}

SkrSearchString &SkrSearchString::operator=( const SkrSearchString &str )
{
  if ( this == &str )
    return *this;
  // Copied before the old tree goes, so an exception during the copy leaves this object whole.
  SkrSearchTreeNode *tree = str.mTree ? new SkrSearchTreeNode( *str.mTree ) : nullptr;
  delete mTree;
  mTree = tree;
  mString = str.mString;
  mParserErrorMsg = str.mParserErrorMsg;
  return *this;
}

SkrSearchString::~SkrSearchString()
{
  delete mTree;
}

bool SkrSearchString::setString( QString str )
{
  mParserErrorMsg.clear();
  if ( str.trimmed().isEmpty() )
  {
    clear();
    return true;
  }
  QString error;
  SkrSearchTreeNode *tree = SkrSearchStringParser::parse( str, error );
  if ( !tree )
  {
    mParserErrorMsg = error;
    return false;
  }
  delete mTree;
  mTree = tree;
  mString = str;
  return true;
}

bool SkrSearchString::setTree( SkrSearchTreeNode *tree )
{
  mParserErrorMsg.clear();
  if ( !tree )
  {
    clear();
    return true;
  }
  // a tree built by hand is copied and written out by recursion: no higher than a parsed one
  if ( SkrSearchTreeNode::treeHeight( tree, SkrParseDepth::maxHeight() ) > SkrParseDepth::maxHeight() )
  {
    mParserErrorMsg = SkrParseDepth::treeTooHighMessage();
    return false;
  }
  // Copying before the delete also lets a caller pass this object's own tree().
  SkrSearchTreeNode *copy = new SkrSearchTreeNode( *tree );
  delete mTree;
  mTree = copy;
  mString = mTree->makeSearchString();
  return true;
}

SkrSearchTreeNode *SkrSearchString::tree()
{
  return mTree;
}

QString SkrSearchString::string()
{
  return mString;
}

const QString &SkrSearchString::parserErrorMsg()
{
  return mParserErrorMsg;
}

bool SkrSearchString::isEmpty()
{
  return !mTree;
}

// Leaves the error message alone; setString() and setTree() reset it before they call this.
void SkrSearchString::clear()
{
  delete mTree;
  mTree = nullptr;
  mString.clear();
}
