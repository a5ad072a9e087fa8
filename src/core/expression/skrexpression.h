#ifndef SKREXPRESSION_H
#define SKREXPRESSION_H

#include <QCoreApplication>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "skrexpressionregexp.h"
#include "skrfield.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;
class SkrDistanceArea;
class SkrFeature;

/**
 * An expression of the attribute language: parsed once from its text, prepared against a
 * layer's fields, then evaluated for one feature after another.
 *
 * The language: numbers (integers and reals), 'strings' (a quote inside doubled), NULL,
 * column references as "quoted names" (a double quote inside doubled) or bare names,
 * arithmetic (+ - * / % ^ and unary minus), || concatenation, comparisons (= <> != < > <= >=),
 * LIKE and ILIKE with % and _ (a backslash escapes them), ~ (regular expression search),
 * IS and IS NOT, IN and NOT IN with a list, NOT LIKE and NOT ILIKE, AND, OR, NOT,
 * CASE WHEN ... THEN ... [ELSE ...] END, and calls of the built-in functions (see
 * BuiltinFunctions()); functions without arguments are written $name.
 *
 * Values follow SQL: NULL in arithmetic, comparison, LIKE or concatenation gives NULL;
 * NULL AND false is false, NULL OR true is true; IS compares NULLs as equal. The division
 * of two integers is an integer division. Truth values come back as the integers 1 and 0.
 *
 * Parser errors are read with hasParserError(), parserErrorString() (which names the
 * position) and parserErrorPosition(). Evaluation errors (a value that cannot be converted,
 * a division by zero, an unknown column, a wrong number of arguments, an invalid regular
 * expression) make evaluate() return NULL and are read with hasEvalError() and
 * evalErrorString(); each evaluate() starts without an error.
 *
 * prepare() looks the column names up once; evaluate() then reads the values by index, and
 * the common paths (column values, literals, arithmetic, comparisons, logic, LIKE) allocate
 * nothing per feature.
 *
 * The tree is made of Node objects; every node owns its children (nodes, node lists and
 * WHEN/THEN records), and copies are deep. A tree is deleted without recursion (see
 * SkrTreeDisposal), however deep it was built.
 */
class SKERRY_CORE_EXPORT SkrExpression
{
    Q_DECLARE_TR_FUNCTIONS( SkrExpression )

  public:
    //! Binary operators (the numbers are kept: 10 and 12 are free).
    enum BinaryOperator
    {
      // logical
      boOr,
      boAnd,

      // comparison
      boEQ,  // =
      boNE,  // <> or !=
      boLE,  // <=
      boGE,  // >=
      boLT,  // <
      boGT,  // >
      boRegexp,
      boLike,
      boILike = 11,
      boIs = 13,
      boIsNot,

      // arithmetic
      boPlus,
      boMinus,
      boMul,
      boDiv,
      boMod,
      boPow,

      // strings
      boConcat,
    };

    enum UnaryOperator
    {
      uoNot,
      uoMinus,
    };

    //! The texts of the binary operators, indexed by BinaryOperator ("" for the free numbers).
    static const char *BinaryOperatorText[];
    //! The texts of the unary operators.
    static const char *UnaryOperatorText[];

    /**
     * Implementation of a built-in function: \a count argument values at \a values (already
     * evaluated), the feature (may be null) and the expression that reports errors (may be
     * null).
     */
    typedef QVariant( *FcnEval )( const QVariant *values, int count, SkrFeature *f, SkrExpression *parent );

    //! One built-in function.
    struct SKERRY_CORE_EXPORT FunctionDef
    {
      FunctionDef( const QString &fnname, int params, FcnEval fcn, const QString &group,
                   const QString &helpText = QString(), bool usesGeometry = false )
        : mName( fnname )
        , mParams( params )
        , mFcn( fcn )
        , mUsesGeometry( usesGeometry )
        , mGroup( group )
        , mHelpText( helpText )
      {}

      //! Name (functions without arguments are named "$something").
      QString mName;
      //! Number of arguments.
      int mParams;
      //! The implementation.
      FcnEval mFcn;
      //! Whether the function reads the feature's geometry.
      bool mUsesGeometry;
      //! Group shown in the expression builder ("Math", "Conversions", "String", "Geometry", "Record").
      QString mGroup;
      //! Help text (rich text).
      QString mHelpText;
    };

    class Visitor;
    class NodeList;
    class NodeCondition;
    class NodeColumnRef;
    class NodeLiteral;
    class NodeFunction;
    class NodeInOperator;
    class NodeBinaryOperator;
    class NodeUnaryOperator;

    //! A node of the syntax tree.
    class SKERRY_CORE_EXPORT Node
    {
      public:
        Node() = default;
        Node( const Node & ) = default;
        virtual ~Node();

        //! The node's value for feature \a f (may be null); errors go to \a parent (may be null).
        virtual QVariant eval( SkrExpression *parent, SkrFeature *f ) = 0;
        //! Resolves column names in \a fields; false (with the error in \a parent) when one is missing.
        virtual bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) = 0;
        //! The node as expression text that parses back to the same tree.
        virtual QString dump() const = 0;
        //! Appends the node as an OGC filter-encoding element to \a element.
        virtual void toOgcFilter( QDomDocument &doc, QDomElement &element ) const;
        //! Names of the columns the node reads.
        virtual QStringList referencedColumns() const = 0;
        //! Whether the node reads the feature's geometry.
        virtual bool needsGeometry() const = 0;
        //! Calls the visitor's visit() for this node (the visitor descends itself).
        virtual void accept( Visitor &v ) = 0;
        //! A deep copy of the node; null for a kind that cannot be copied.
        virtual Node *clone() const;

        //! Binding strength of the node in expression text (for dump()'s parentheses).
        virtual int precedence() const { return 100; }

      protected:
        //! \a child's dump, in parentheses when it binds less than \a minimum.
        static QString dumpOperand( const Node *child, int minimum );
    };

    //! A list of nodes (arguments of a function, the values of IN); owns its nodes.
    class SKERRY_CORE_EXPORT NodeList
    {
      public:
        NodeList() = default;
        NodeList( const NodeList &other );
        NodeList &operator=( const NodeList &other );
        virtual ~NodeList();

        /**
         * Appends \a node, which the list takes over. Refused (false, nothing changes) for
         * a node that holds this list below it (the list of a function call appended to
         * that call): the tree would become a cycle.
         */
        bool append( Node *node );
        int count() const { return mList.count(); }
        QList<Node *> list() const { return mList; }
        //! The nodes separated by ", ".
        virtual QString dump() const;
        //! Appends each node as an OGC filter element.
        virtual void toOgcFilter( QDomDocument &doc, QDomElement &element ) const;

      private:
        QList<Node *> mList;
    };

    //! The condition and the result of one WHEN ... THEN ... of a CASE; owns both nodes.
    class SKERRY_CORE_EXPORT WhenThen
    {
      public:
        WhenThen( Node *whenExp, Node *thenExp );
        //! A deep copy: the copy gets copies of both nodes.
        WhenThen( const WhenThen &other );
        WhenThen &operator=( const WhenThen &other );
        ~WhenThen();

        /**
         * Whether \a node may become this record's condition or result: false when the
         * record lies below \a node (its CASE node or one above it), as the tree would
         * become a cycle. Whoever sets the members asks first.
         */
        bool mayHold( const Node *node ) const;

        Node *mWhenExp;
        Node *mThenExp;
    };
    typedef QList<WhenThen *> WhenThenList;

    //! CASE WHEN ... THEN ... [ELSE ...] END.
    class SKERRY_CORE_EXPORT NodeCondition : public Node
    {
      public:
        //! Takes over the records of \a conditions (the list itself stays the caller's) and \a elseExp (may be null).
        NodeCondition( WhenThenList *conditions, Node *elseExp = nullptr );
        NodeCondition( const NodeCondition &other );
        ~NodeCondition() override;

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;

        const WhenThenList &conditions() const { return mConditions; }
        Node *elseExp() const { return mElseExp; }

      private:
        NodeCondition &operator=( const NodeCondition & ) = delete;
        WhenThenList mConditions;
        Node *mElseExp = nullptr;
    };

    //! A column of the feature, by name; prepare() finds its index.
    class SKERRY_CORE_EXPORT NodeColumnRef : public Node
    {
      public:
        NodeColumnRef( QString name );
        NodeColumnRef( const NodeColumnRef &other ) = default;

        QString name() const { return mName; }
        //! The field index found by prepare(); -1 before.
        int index() const { return mIndex; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;

      private:
        QString mName;
        int mIndex = -1;
    };

    //! A constant: a number, a string or NULL (an invalid variant).
    class SKERRY_CORE_EXPORT NodeLiteral : public Node
    {
      public:
        NodeLiteral( QVariant value );
        NodeLiteral( const NodeLiteral &other ) = default;

        QVariant value() const { return mValue; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;
        int precedence() const override;

      private:
        QVariant mValue;
    };

    //! A call of built-in function \a fnIndex (index in BuiltinFunctions()).
    class SKERRY_CORE_EXPORT NodeFunction : public Node
    {
      public:
        //! Takes over \a args (may be null: no arguments).
        NodeFunction( int fnIndex, NodeList *args );
        NodeFunction( const NodeFunction &other );
        ~NodeFunction() override;

        int fnIndex() const { return mFnIndex; }
        NodeList *args() const { return mArgs; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;

      private:
        NodeFunction &operator=( const NodeFunction & ) = delete;
        int mFnIndex;
        NodeList *mArgs = nullptr;
    };

    //! \a node IN ( list ), or NOT IN.
    class SKERRY_CORE_EXPORT NodeInOperator : public Node
    {
      public:
        //! Takes over \a node and \a list (either may be null).
        NodeInOperator( Node *node, NodeList *list, bool notin = false );
        NodeInOperator( const NodeInOperator &other );
        ~NodeInOperator() override;

        Node *node() const { return mNode; }
        bool isNotIn() const { return mNotIn; }
        NodeList *list() const { return mList; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;
        int precedence() const override;

      private:
        NodeInOperator &operator=( const NodeInOperator & ) = delete;
        Node *mNode = nullptr;
        NodeList *mList = nullptr;
        bool mNotIn = false;
    };

    //! A binary operator and its two operands.
    class SKERRY_CORE_EXPORT NodeBinaryOperator : public Node
    {
      public:
        //! Takes over \a opLeft and \a opRight (either may be null, which evaluates to an error).
        NodeBinaryOperator( BinaryOperator op, Node *opLeft, Node *opRight );
        NodeBinaryOperator( const NodeBinaryOperator &other );
        ~NodeBinaryOperator() override;

        BinaryOperator op() const { return mOp; }
        Node *opLeft() const { return mOpLeft; }
        Node *opRight() const { return mOpRight; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;
        int precedence() const override;

        //! Binding strength of \a op in expression text (OR lowest, ^ highest).
        static int precedence( BinaryOperator op );

      private:
        NodeBinaryOperator &operator=( const NodeBinaryOperator & ) = delete;
        //! The compiled pattern of ~, kept while the pattern text stays the same.
        const SkrExpressionRegexp *regexp( SkrExpression *parent, const QString &pattern );

        BinaryOperator mOp;
        Node *mOpLeft = nullptr;
        Node *mOpRight = nullptr;
        QString mRegexpPattern;
        SkrExpressionRegexp mRegexp;
        QString mRegexpError;
    };

    //! NOT or unary minus and its operand.
    class SKERRY_CORE_EXPORT NodeUnaryOperator : public Node
    {
      public:
        //! Takes over \a operand (may be null, which evaluates to an error).
        NodeUnaryOperator( UnaryOperator op, Node *operand );
        NodeUnaryOperator( const NodeUnaryOperator &other );
        ~NodeUnaryOperator() override;

        UnaryOperator op() const { return mOp; }
        Node *operand() const { return mOperand; }

        QVariant eval( SkrExpression *parent, SkrFeature *f ) override;
        bool prepare( SkrExpression *parent, const SkrFieldMap &fields ) override;
        QString dump() const override;
        void toOgcFilter( QDomDocument &doc, QDomElement &element ) const override;
        QStringList referencedColumns() const override;
        bool needsGeometry() const override;
        void accept( Visitor &v ) override;
        Node *clone() const override;
        int precedence() const override;

      private:
        NodeUnaryOperator &operator=( const NodeUnaryOperator & ) = delete;
        UnaryOperator mOp;
        Node *mOperand = nullptr;
    };

    //! Walks a tree: Node::accept() calls the overload of the node's kind.
    class SKERRY_CORE_EXPORT Visitor
    {
      public:
        Visitor() = default;
        Visitor( const Visitor & ) = default;
        virtual ~Visitor();
        virtual void visit( NodeUnaryOperator *n ) = 0;
        virtual void visit( NodeBinaryOperator *n ) = 0;
        virtual void visit( NodeInOperator *n ) = 0;
        virtual void visit( NodeFunction *n ) = 0;
        virtual void visit( NodeLiteral *n ) = 0;
        virtual void visit( NodeColumnRef *n ) = 0;
        virtual void visit( NodeCondition *n ) = 0;
    };

    /**
     * The levels of nodes of the tree of \a node (a lone node has 1, null none; the lists
     * and WHEN/THEN records below a node are on its level), counted without recursion and
     * no further than past \a limit (a taller tree gives more than \a limit). Nodes of kinds
     * made elsewhere (a binding's own) count as leaves. A tree built by hand (through a
     * language binding) is walked by recursion, one frame or two per level, like a parsed
     * one: it must not be higher than a parsed one may be (SkrParseDepth::maxHeight()).
     */
    static int treeHeight( const Node *node, int limit );
    //! treeHeight() of the nodes of \a list.
    static int treeHeight( const NodeList *list, int limit );
    //! treeHeight() of the nodes of \a record.
    static int treeHeight( const WhenThen *record, int limit );

    //! Parses \a expr; see hasParserError().
    SkrExpression( const QString &expr );
    //! A deep copy: text, tree, row number, errors and the geometry calculator's settings.
    SkrExpression( const SkrExpression &other );
    SkrExpression &operator=( const SkrExpression &other );
    ~SkrExpression();

    //! The text the expression was parsed from.
    QString expression() const { return mExpression; }

    bool hasParserError() const { return !mParserErrorString.isNull(); }
    //! The parser's message with its position; empty without an error.
    QString parserErrorString() const { return mParserErrorString; }
    //! Offset (0-based, in UTF-16 units) in the text where the parser stopped; -1 without an error.
    int parserErrorPosition() const { return mParserErrorPosition; }

    //! The root of the parsed tree; null after a parser error.
    const Node *rootNode() const { return mRootNode; }

    //! Looks up the columns in \a fields; false with an evaluation error when one is missing.
    bool prepare( const SkrFieldMap &fields );

    //! Names of the columns the expression reads, each once, in order of appearance.
    QStringList referencedColumns();
    //! Whether the expression reads the feature's geometry.
    bool needsGeometry();

    //! The value for feature \a f (null: no feature); NULL (an invalid variant) on an error.
    QVariant evaluate( SkrFeature *f = nullptr );
    //! Prepares against \a fields, then evaluates for \a f.
    QVariant evaluate( SkrFeature *f, const SkrFieldMap &fields );

    bool hasEvalError() const { return !mEvalErrorString.isNull(); }
    QString evalErrorString() const { return mEvalErrorString; }
    //! Sets the evaluation error (a null string clears it).
    void setEvalErrorString( QString str ) { mEvalErrorString = str; }

    //! The row number $rownum gives (set by the caller for each feature).
    void setCurrentRowNumber( int rowNumber ) { mRowNumber = rowNumber; }
    int currentRowNumber() { return mRowNumber; }

    //! The parsed expression as text ("(invalid expression)" after a parser error).
    QString dump() const;

    //! The calculator of $area, $length and $perimeter (kept by the expression); set its CRS and ellipsoid.
    SkrDistanceArea *geomCalculator();

    //! Hands the root node to \a v (nothing after a parser error).
    void acceptVisitor( Visitor &v );

    //! Writes the expression as an OGC filter-encoding element under \a element; false after a parser error.
    bool toOgcFilter( QDomDocument &doc, QDomElement &element ) const;

    //! The built-in functions, in the order of their indexes.
    static const QList<FunctionDef> &BuiltinFunctions();
    //! Whether \a name (any case) is a built-in function.
    static bool isFunctionName( QString name );
    //! Index of function \a name (any case) in BuiltinFunctions(); -1 when there is none.
    static int functionIndex( QString name );
    static int functionCount();

    //! \a name as a column reference: in double quotes, a double quote inside doubled.
    static QString quotedColumnRef( QString name );
    //! \a text as a string literal: in single quotes, a single quote inside doubled.
    static QString quotedString( QString text );

  private:
    QString mExpression;
    Node *mRootNode = nullptr;
    QString mParserErrorString;
    int mParserErrorPosition = -1;
    QString mEvalErrorString;
    int mRowNumber = 0;
    std::unique_ptr<SkrDistanceArea> mCalc;
};

#endif // SKREXPRESSION_H
