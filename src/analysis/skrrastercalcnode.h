#ifndef SKRRASTERCALCNODE_H
#define SKRRASTERCALCNODE_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

#include "skrrastermatrix.h"
#include "skerry_analysis_export.h"

/**
 * A node of a raster calculator expression: a number, a reference to a raster band
 * ("name@n") or an operator with one or two operands.
 *
 * The language, from the loosest to the tightest binding:
 * - OR (also ||), AND (also &&), any letter case;
 * - comparisons = (or ==), != (or <>), <, >, <=, >=, giving 1 or 0;
 * - + and -; * and /; a leading - or +;
 * - ^ (power, binding to the right: 2^3^2 is 2^9; -2^2 is -4);
 * - numbers (12, 0.5, .5, 1e-3), band references and the functions sqrt, sin, cos, tan,
 *   asin, acos, atan (any letter case) with one argument in brackets, and brackets.
 *
 * A band reference is a layer name, "@" and a band number. Written bare, the name holds
 * letters, digits, "_" and "."; any other name is written in double quotes ("my dem@1"),
 * with \" and \\ standing for a quote and a backslash inside.
 */
class SKERRY_ANALYSIS_EXPORT SkrRasterCalcNode
{
  public:
    enum Type
    {
      tOperator,
      tNumber,
      tRasterRef
    };

    enum Operator
    {
      opPLUS,
      opMINUS,
      opMUL,
      opDIV,
      opPOW,
      opSQRT,
      opSIN,
      opCOS,
      opTAN,
      opASIN,
      opACOS,
      opATAN,
      opEQ,
      opNE,
      opGT,
      opLT,
      opGE,
      opLE,
      opAND,
      opOR,
      opSIGN,
      opNONE
    };

    SkrRasterCalcNode() = default;
    explicit SkrRasterCalcNode( double number );
    //! An operator node; takes ownership of \a left and \a right (\a right null for one operand).
    SkrRasterCalcNode( Operator op, SkrRasterCalcNode *left, SkrRasterCalcNode *right );
    //! A reference to the band \a rasterName ("name@n", unquoted).
    explicit SkrRasterCalcNode( const QString &rasterName );
    ~SkrRasterCalcNode();

    SkrRasterCalcNode( const SkrRasterCalcNode & ) = delete;
    SkrRasterCalcNode &operator=( const SkrRasterCalcNode & ) = delete;

    Type type() const { return mType; }
    Operator op() const { return mOperator; }
    double number() const { return mNumber; }
    QString rasterName() const { return mRasterName; }
    const SkrRasterCalcNode *left() const { return mLeft.get(); }
    const SkrRasterCalcNode *right() const { return mRight.get(); }
    //! Takes ownership of \a left.
    void setLeft( SkrRasterCalcNode *left );
    //! Takes ownership of \a right.
    void setRight( SkrRasterCalcNode *right );

    /**
     * Evaluates the tree into \a result, with the values of every referenced band in
     * \a rasterData (blocks of one size). False when a reference has no data or the
     * blocks differ in size.
     */
    bool calculate( const QMap<QString, const SkrRasterMatrix *> &rasterData, SkrRasterMatrix &result ) const;

    //! The band references of the tree ("name@n", unquoted), each once, in the order first met.
    QStringList referencedRasters() const;

    //! The tree written back as an expression (references quoted where they must be).
    QString toString() const;

    /**
     * Parses \a str. Returns the tree, owned by the caller, or null when the text is no
     * expression; \a parserErrorMsg then tells what is wrong and where.
     */
    static SkrRasterCalcNode *parseRasterCalcString( const QString &str, QString &parserErrorMsg );

    //! \a reference ("name@n") as it is written in an expression: bare when it can be, else quoted.
    static QString quotedReference( const QString &reference );

  private:
    void collectReferences( QStringList &list ) const;
    /**
     * The value of this node: the block of a reference as it is, else \a into filled (the
     * node's own scratch block for inner nodes, kept from block to block).
     */
    const SkrRasterMatrix *evaluate( const QMap<QString, const SkrRasterMatrix *> &rasterData, SkrRasterMatrix &into ) const;

    Type mType = tNumber;
    Operator mOperator = opNONE;
    double mNumber = 0.0;
    QString mRasterName;
    std::unique_ptr<SkrRasterCalcNode> mLeft;
    std::unique_ptr<SkrRasterCalcNode> mRight;
    //! Where this node's operands are evaluated, reused by the next block.
    mutable SkrRasterMatrix mLeftScratch;
    mutable SkrRasterMatrix mRightScratch;
};

#endif // SKRRASTERCALCNODE_H
