#ifndef SKRSEARCHSTRINGPARSER_H
#define SKRSEARCHSTRINGPARSER_H

#include <QString>

class SkrSearchTreeNode;

/**
 * The parser of search strings: the grammar of SkrExpressionParser, with functions and IS
 * NULL turned into the operator nodes of SkrSearchTreeNode.
 */
class SkrSearchStringParser
{
  public:
    //! The tree of \a text (owned by the caller); null with \a error (naming the position) when it does not parse.
    static SkrSearchTreeNode *parse( const QString &text, QString &error );
};

#endif // SKRSEARCHSTRINGPARSER_H
