#ifndef SKREXPRESSIONFUNCTIONS_H
#define SKREXPRESSIONFUNCTIONS_H

#include <QList>

#include "skrexpression.h"

/**
 * The table of the expression language's built-in functions, with their groups and help
 * texts. A function gives NULL when one of its arguments is NULL.
 *
 * Geometry functions measure with the calculator of the expression evaluating them
 * (SkrExpression::geomCalculator(): planar or ellipsoidal by its settings), or planar in
 * the layer's units when they are evaluated without an expression.
 */
class SkrExpressionFunctions
{
  public:
    //! The functions, in the order of their indexes.
    static const QList<SkrExpression::FunctionDef> &functions();
};

#endif // SKREXPRESSIONFUNCTIONS_H
