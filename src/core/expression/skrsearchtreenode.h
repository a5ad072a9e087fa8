#ifndef SKRSEARCHTREENODE_H
#define SKRSEARCHTREENODE_H

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include "skrfeature.h"
#include "skrfield.h"
#include "skrsearchtreevalue.h"
#include "skerry_core_export.h"

class SkrGeometry;

/**
 * A node of the tree of a search string (SkrSearchString): an operator with its operands,
 * a number, a string, a column reference, or a list of nodes (the values of IN, the extra
 * arguments of a function).
 *
 * An operator node holds its operands as Left() and Right(): one operand (NOT, IS NULL,
 * functions of one argument, unary minus as MINUS without a left operand) sits on the left;
 * IN, REPLACE, REGEXPREPLACE and SUBSTR keep their further arguments in a node list on the
 * right; $x, $id and the other operators without operands have none.
 *
 * A node owns its operands and list items: the constructor, setLeft(), setRight() and
 * append() take them over, and replacing an operand deletes the old one.
 *
 * Evaluation follows SQL: a NULL value (a field without a value) in arithmetic or a
 * comparison gives NULL, which counts as false; NULL AND false is false, NULL OR true is
 * true, and NOT NULL stays NULL. Numbers are reals. An error (a string that is no number
 * in arithmetic, a division by zero, an unknown column) makes checkAgainst() false and is
 * read from hasError() and errorMsg().
 */
class SKERRY_CORE_EXPORT SkrSearchTreeNode
{
    Q_DECLARE_TR_FUNCTIONS( SkrSearchTreeNode )

  public:
    enum Type
    {
      tOperator = 1,
      tNumber,
      tColumnRef,
      tString,
      tNodeList,
    };

    enum Operator
    {
      // binary
      opAND = 1,
      opOR,
      opNOT,

      // arithmetic
      opPLUS,
      opMINUS,
      opMUL,
      opMOD,
      opDIV,
      opPOW,
      opSQRT,
      opSIN,
      opCOS,
      opTAN,
      opASIN,
      opACOS,
      opATAN,
      opATAN2,

      // conversion
      opTOINT,
      opTOREAL,
      opTOSTRING,

      // geometry
      opX,
      opY,
      opXAT,
      opYAT,
      opLENGTH,
      opAREA,
      opPERIMETER,

      opID,

      // null
      opISNULL,
      opISNOTNULL,

      // comparison
      opEQ,
      opNE,
      opGT,
      opLT,
      opGE,
      opLE,
      opRegexp,
      opLike,
      opILike,
      opIN,
      opNOTIN,

      // strings
      opCONCAT,
      opLOWER,
      opUPPER,
      opREPLACE,
      opREGEXPREPLACE,
      opSTRLEN,
      opSUBSTR,

      opROWNUM,
    };

    //! A number.
    SkrSearchTreeNode( double number );
    //! Operator \a op with operands \a left and \a right (either may be null), taken over.
    SkrSearchTreeNode( Operator op, SkrSearchTreeNode *left, SkrSearchTreeNode *right );
    //! A column reference (\a isColumnRef) or a string; \a text may carry its quotes (see stripText()).
    SkrSearchTreeNode( QString text, bool isColumnRef );
    //! A deep copy.
    SkrSearchTreeNode( const SkrSearchTreeNode &node );
    virtual ~SkrSearchTreeNode();

    //! A node list holding \a nodes, taken over.
    static SkrSearchTreeNode *nodeList( const QList<SkrSearchTreeNode *> &nodes );

    Type type() const { return mType; }
    Operator op() const { return mOp; }
    double number() const { return mNumber; }
    QString columnRef() const { return mText; }
    QString string() const { return mText; }
    //! The items of a node list.
    const QList<SkrSearchTreeNode *> &nodes() const { return mNodeList; }

    void setOp( Operator op );
    void setNumber( double number );
    void setColumnRef( const QString &str );
    void setString( const QString &str );
    /**
     * Appends \a node (taken over) to a node list. Refused (false, nothing changes) for this
     * node and for a node that holds this one below it: the tree would become a cycle.
     */
    bool append( SkrSearchTreeNode *node );

    SkrSearchTreeNode *Left() const { return mLeft; }
    SkrSearchTreeNode *Right() const { return mRight; }
    //! Replaces the left operand by \a left (taken over; may be null); the old one is deleted. Refused as append() refuses.
    bool setLeft( SkrSearchTreeNode *left );
    bool setRight( SkrSearchTreeNode *right );

    /**
     * The levels of the tree of \a node (a lone node has 1, null none), counted without
     * recursion and no further than past \a limit (a taller tree gives more than \a limit).
     * The tree is walked by recursion, one frame or more per level: a tree built by hand
     * (through a language binding) must not be higher than a parsed one may be
     * (SkrParseDepth::maxHeight()). Deleting a tree takes no recursion (SkrTreeDisposal).
     */
    static int treeHeight( const SkrSearchTreeNode *node, int limit );

    //! The tree as search-string text that parses back to the same tree.
    QString makeSearchString() const;

    //! Whether evaluating the tree reads the feature's geometry.
    bool needsGeometry() const;

    //! Whether feature \a f meets the condition (false on NULL or an error).
    bool checkAgainst( const SkrFieldMap &fields, SkrFeature &f );
    //! As above, for the attribute values \a attributes and the geometry \a geom. Deprecated.
    bool checkAgainst( const SkrFieldMap &fields, const SkrAttributeMap &attributes, SkrGeometry *geom = nullptr );

    bool hasError() const { return mError; }
    const QString &errorMsg() const { return mErrorMsg; }

    //! The row number $rownum gives.
    void setCurrentRowNumber( int rownum );

    /**
     * The value of \a node (this node when null) for \a f into \a value; false on an error,
     * which this node then holds.
     */
    bool getValue( SkrSearchTreeValue &value, SkrSearchTreeNode *node, const SkrFieldMap &fields, SkrFeature &f );
    //! As above, for attribute values and a geometry. Deprecated.
    bool getValue( SkrSearchTreeValue &value, SkrSearchTreeNode *node, const SkrFieldMap &fields,
                   const SkrAttributeMap &attributes, SkrGeometry *geom = nullptr );

    //! Names of the columns the tree reads, each once.
    QStringList referencedColumns() const;
    //! The column reference nodes of the tree (kept by the tree).
    QList<SkrSearchTreeNode *> columnRefNodes();

    //! \a name as a column reference: in double quotes, a double quote inside doubled.
    static QString quotedColumnRef( QString name );

    //! Binding strength of \a op in search-string text (OR lowest).
    static int precedence( Operator op );
    //! The text of a binary operator ("AND", "=", "LIKE"...) or the name of a function; empty otherwise.
    static QString operatorText( Operator op );

  protected:
    //! The node's value for \a f; errors become error values.
    SkrSearchTreeValue valueAgainst( const SkrFieldMap &fields, SkrFeature &f );
    //! As above, for attribute values and a geometry. Deprecated.
    SkrSearchTreeValue valueAgainst( const SkrFieldMap &fields, const SkrAttributeMap &attributes, SkrGeometry *geom = nullptr );

    /**
     * Removes the quotes around the text of a string ('...', a quote inside doubled) or a
     * column reference ("..."); a text without its quotes stays as it is.
     */
    void stripText();

  private:
    SkrSearchTreeNode &operator=( const SkrSearchTreeNode & ) = delete;

    //! What one evaluation reads.
    struct Input
    {
      const SkrFieldMap &fields;
      const SkrAttributeMap &attributes;
      const SkrGeometry *geometry;
      const SkrFeature *feature;
      int rowNumber;
    };

    SkrSearchTreeValue evaluate( const Input &in );
    SkrSearchTreeValue evaluateOperator( const Input &in );
    //! The value of a column for \a in; the field index is looked up once per field map.
    SkrSearchTreeValue columnValue( const Input &in );
    bool check( const Input &in, SkrSearchTreeValue &value );
    void collectColumnRefs( QList<SkrSearchTreeNode *> &nodes );
    //! Whether \a node is this node or lies below it.
    bool holds( const SkrSearchTreeNode *node ) const;
    //! Text of an operand in makeSearchString(), in parentheses when it binds less than \a minimum.
    static QString operandText( const SkrSearchTreeNode *node, int minimum );
    int nodePrecedence() const;

    Type mType;
    Operator mOp = opAND;
    double mNumber = 0.0;
    QString mText;
    SkrSearchTreeNode *mLeft = nullptr;
    SkrSearchTreeNode *mRight = nullptr;
    QList<SkrSearchTreeNode *> mNodeList;

    bool mError = false;
    QString mErrorMsg;
    int mCurrentRowNumber = 0;
    //! Field index of a column reference, as last found.
    int mColumnIndex = -1;
};

#endif // SKRSEARCHTREENODE_H
