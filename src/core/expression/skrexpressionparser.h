#ifndef SKREXPRESSIONPARSER_H
#define SKREXPRESSIONPARSER_H

#include <QString>

#include "skrexpression.h"

/**
 * The recursive-descent parser of expression text (grammar in SkrExpression), from low to
 * high binding strength:
 *
 *   expression := or
 *   or         := and { OR and }
 *   and        := not { AND not }
 *   not        := NOT not | comparison
 *   comparison := concat { ( = | <> | != | < | > | <= | >= | ~ | [NOT] LIKE | [NOT] ILIKE
 *                            | IS [NOT] ) concat | [NOT] IN ( expression { , expression } ) }
 *   concat     := additive { || additive }
 *   additive   := term { ( + | - ) term }
 *   term       := unary { ( * | / | % ) unary }
 *   unary      := ( - | + ) unary | power
 *   power      := primary [ ^ unary ]
 *   primary    := number | string | NULL | column | function | ( expression ) | case
 *   function   := name ( [ expression { , expression } ] ) | $name
 *   case       := CASE WHEN expression THEN expression { WHEN ... THEN ... } [ ELSE expression ] END
 *
 * A column is a "quoted name" or a bare word that is no keyword and no function call.
 */
class SkrExpressionParser
{
  public:
    /**
     * The tree of \a text, owned by the caller; null with \a error (translated, naming the
     * 1-based position) and \a position (0-based offset) when the text does not parse.
     */
    static SkrExpression::Node *parse( const QString &text, QString &error, int &position );
};

#endif // SKREXPRESSIONPARSER_H
