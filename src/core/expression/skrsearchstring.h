#ifndef SKRSEARCHSTRING_H
#define SKRSEARCHSTRING_H

#include <QCoreApplication>
#include <QString>

#include "skerry_core_export.h"

class SkrSearchTreeNode;

/**
 * A search string of the older attribute-search language and the tree parsed from it.
 *
 * The language is the expression language's (see SkrExpression) with its own tree of
 * SkrSearchTreeNode: the same literals, column references, operators and functions (with
 * IS NULL and IS NOT NULL as the only forms of IS), evaluated with reals for all numbers.
 *
 * An empty string is a valid search string without a tree (it matches every feature).
 */
class SKERRY_CORE_EXPORT SkrSearchString
{
    Q_DECLARE_TR_FUNCTIONS( SkrSearchString )

  public:
    SkrSearchString();
    //! Parses \a str (see setString()).
    SkrSearchString( const QString &str );
    SkrSearchString( const SkrSearchString &str );
    SkrSearchString &operator=( const SkrSearchString &str );
    ~SkrSearchString();

    //! Parses \a str; false (with parserErrorMsg(), the string and tree left as they were) when it does not parse.
    bool setString( QString str );

    /**
     * Takes a copy of \a tree and its text; the caller keeps \a tree. Null clears the search
     * string. False, with the reason in parserErrorMsg() and the search string as it was,
     * for a tree higher than a parsed one may be (SkrParseDepth::maxHeight()).
     */
    bool setTree( SkrSearchTreeNode *tree );

    //! The tree (kept by the search string), or null.
    SkrSearchTreeNode *tree();
    QString string();
    //! The message of the last failed setString(), with its position.
    const QString &parserErrorMsg();
    bool isEmpty();
    void clear();

  private:
    QString mString;
    SkrSearchTreeNode *mTree = nullptr;
    QString mParserErrorMsg;
};

#endif // SKRSEARCHSTRING_H
