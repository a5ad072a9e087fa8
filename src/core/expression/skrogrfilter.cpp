/*
 * Turns a parsed condition into the text of an OGR attribute filter by walking its tree from the
 * leaves up. Two walkers, one over expression nodes and one over search-string nodes, make a
 * SkrOgrTerm of each part: its SQL, its kind and how closely it matches. They share the builders
 * for NOT, IS NULL, IN and the binary operators, so both languages follow the same rules. A part
 * without a translation becomes a term of kind None, which spreads upwards until an AND can drop
 * it. At the top only a condition is accepted as a filter.
 */
#include "skrogrfilter.h"

#include <cmath>

#include "skrexpression.h"
#include "skrexpressionvalues.h"
#include "skrlikematcher.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"

namespace
{
  //! A translated part of a tree.
  struct SkrOgrTerm
  {
    enum Kind
    {
      None,    //!< does not translate
      Bool,    //!< a condition
      Number,  //!< a numeric value
      Text,    //!< a text value
      Null     //!< the NULL literal
    };

    Kind kind = None;
    // Compound terms carry their own brackets, so a builder can join them without regard to
    // precedence: (a OR b) stays whole inside an AND.
    QString sql;
    // Has a meaning for Bool terms only; the builders and skrOgrResult() check the kind before
    // they rely on it.
    SkrOgrFilter::Match match = SkrOgrFilter::Exact;

    static SkrOgrTerm none() { return SkrOgrTerm(); }
    static SkrOgrTerm make( Kind kind, const QString &sql, SkrOgrFilter::Match match = SkrOgrFilter::Exact )
    {
      SkrOgrTerm t;
      t.kind = kind;
      t.sql = sql;
      t.match = match;
      return t;
    }
    bool ok() const { return kind != None; }
  };

  // A joined condition is exact only if both of its sides are. Call it for two Bool terms, as a
  // term of kind None also carries the default Exact.
  SkrOgrFilter::Match skrOgrLooser( SkrOgrFilter::Match a, SkrOgrFilter::Match b )
  {
    return a == SkrOgrFilter::Exact && b == SkrOgrFilter::Exact ? SkrOgrFilter::Exact : SkrOgrFilter::Superset;
  }

  // Doubles each quote inside the name before wrapping it, so that the name cannot end early: a"b
  // becomes "a""b".
  QString skrOgrQuotedName( const QString &name )
  {
    return QStringLiteral( "\"%1\"" ).arg( QString( name ).replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) ) );
  }

  // The same for a text in single quotes: it's becomes 'it''s'. Texts from a condition go through
  // skrOgrText(), which also refuses what this quoting cannot express.
  QString skrOgrQuotedText( const QString &text )
  {
    return QStringLiteral( "'%1'" ).arg( QString( text ).replace( QLatin1Char( '\'' ), QLatin1String( "''" ) ) );
  }

  /**
   * The text \a text as an OGR SQL literal term; no term for a text that cannot be written
   * as one. OGR's SQL reads a backslash before a quote as an escape of that quote (and
   * has no escape for the backslash itself): a text with a backslash before a quote, or
   * at its end, would end the literal elsewhere, so it is matched by the program instead.
   */
  SkrOgrTerm skrOgrText( const QString &text )
  {
    const QString quoted = skrOgrQuotedText( text );
    if ( quoted.contains( QLatin1String( "\\'" ) ) )
      return SkrOgrTerm::none();
    return SkrOgrTerm::make( SkrOgrTerm::Text, quoted );
  }

  //! The column \a name of \a fields as a term: numbers and texts only.
  SkrOgrTerm skrOgrColumn( const QString &name, const SkrFieldMap &fields )
  {
    const SkrField *field = nullptr;
    // An exact spelling wins over one that differs in case, hence two passes: with columns Name
    // and NAME, a reference to NAME must not end at Name just because that comes first in the map.
    for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd() && !field; ++it )
    {
      if ( it.value().name() == name )
        field = &it.value();
    }
    for ( SkrFieldMap::const_iterator it = fields.constBegin(); it != fields.constEnd() && !field; ++it )
    {
      if ( QString::compare( it.value().name(), name, Qt::CaseInsensitive ) == 0 )
        field = &it.value();
    }
    if ( !field )
      return SkrOgrTerm::none();
    switch ( field->type() )
    {
      case QVariant::Int:
      case QVariant::LongLong:
      case QVariant::UInt:
      case QVariant::ULongLong:
      case QVariant::Double:
        // The SQL takes the field's own spelling, not the one in the condition, which may differ
        // in case after the second pass.
        return SkrOgrTerm::make( SkrOgrTerm::Number, skrOgrQuotedName( field->name() ) );
      case QVariant::String:
        return SkrOgrTerm::make( SkrOgrTerm::Text, skrOgrQuotedName( field->name() ) );
      // Dates, booleans and other types end here, so a comparison with such a column is left to
      // the caller's own evaluation.
      default:
        return SkrOgrTerm::none();
    }
  }

  SkrOgrTerm skrOgrNumber( double d )
  {
    // NaN and the infinities have no numeric literal in SQL.
    if ( !std::isfinite( d ) )
      return SkrOgrTerm::none();
    return SkrOgrTerm::make( SkrOgrTerm::Number, SkrExpressionValues::realText( d ) );
  }

  //! Whether \a pattern is a LIKE pattern both dialects read as we do.
  bool skrOgrPlainPattern( const QString &pattern )
  {
    if ( SkrLikeMatcher::hasEscapes( pattern ) )
      return false;
    for ( const QChar c : pattern )
    {
      // Ignoring case is only predictable for ASCII letters across drivers. A driver that folds
      // fewer letters than the program would miss matches, and then the filter would not even be a
      // Superset.
      if ( c.unicode() > 127 )
        return false;
    }
    return true;
  }

  // The operators both tree types have in common. The order from SkrOgrEq to SkrOgrGe matters:
  // skrOgrBinary() uses the values as indexes into its table of operator texts.
  enum SkrOgrOp
  {
    SkrOgrAnd, SkrOgrOr, SkrOgrEq, SkrOgrNe, SkrOgrLt, SkrOgrGt, SkrOgrLe, SkrOgrGe,
    SkrOgrLike, SkrOgrILike, SkrOgrPlus, SkrOgrMinus, SkrOgrMul, SkrOgrOther
  };

  //! Combines two translated operands by the operator \a op.
  SkrOgrTerm skrOgrBinary( SkrOgrOp op, const SkrOgrTerm &a, const SkrOgrTerm &b )
  {
    switch ( op )
    {
      case SkrOgrAnd:
        // The operands go into one arg() call, here and in the other builders, because chained
        // calls would search the inserted SQL for place markers again: a LIKE pattern such as '%1'
        // would then be overwritten by the next operand.
        if ( a.kind == SkrOgrTerm::Bool && b.kind == SkrOgrTerm::Bool )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(%1 AND %2)" ).arg( a.sql, b.sql ), skrOgrLooser( a.match, b.match ) );
        // one side alone lets more features through than both
        if ( a.kind == SkrOgrTerm::Bool )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, a.sql, SkrOgrFilter::Superset );
        if ( b.kind == SkrOgrTerm::Bool )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, b.sql, SkrOgrFilter::Superset );
        return SkrOgrTerm::none();
      case SkrOgrOr:
        // An OR needs both sides, unlike AND: features that match only through the untranslated
        // side would be missing from the result.
        if ( a.kind == SkrOgrTerm::Bool && b.kind == SkrOgrTerm::Bool )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(%1 OR %2)" ).arg( a.sql, b.sql ), skrOgrLooser( a.match, b.match ) );
        return SkrOgrTerm::none();
      case SkrOgrEq:
      case SkrOgrNe:
      case SkrOgrLt:
      case SkrOgrGt:
      case SkrOgrLe:
      case SkrOgrGe:
      {
        // Indexed by the operator's enum value, so two entries for SkrOgrAnd and SkrOgrOr come
        // first. SkrOgrLt has the value 4, and texts[4] is "<". Change the enum and this table
        // together.
        static const char *const texts[] = { "", "", "=", "<>", "<", ">", "<=", ">=" };
        const QString sql = QStringLiteral( "(%1 %2 %3)" ).arg( a.sql, QLatin1String( texts[op] ), b.sql );
        // The SQL above is used only once the kinds are known to fit. A NULL literal, or a number
        // against a text, falls through to no term.
        if ( a.kind == SkrOgrTerm::Number && b.kind == SkrOgrTerm::Number )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, sql );
        // OGR's own dialect compares text ignoring case: equality lets more through, the rest differs
        if ( op == SkrOgrEq && a.kind == SkrOgrTerm::Text && b.kind == SkrOgrTerm::Text )
          return SkrOgrTerm::make( SkrOgrTerm::Bool, sql, SkrOgrFilter::Superset );
        return SkrOgrTerm::none();
      }
      case SkrOgrLike:
      case SkrOgrILike:
        if ( a.kind != SkrOgrTerm::Text || b.kind != SkrOgrTerm::Text )
          return SkrOgrTerm::none();
        // A Superset because drivers differ in how LIKE treats case. That also keeps NOT LIKE from
        // being translated, since skrOgrNot() accepts exact operands only.
        return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(%1 %2 %3)" ).arg( a.sql, op == SkrOgrLike ? QStringLiteral( "LIKE" ) : QStringLiteral( "ILIKE" ), b.sql ), SkrOgrFilter::Superset );
      case SkrOgrPlus:
      case SkrOgrMinus:
      case SkrOgrMul:
        // Arithmetic is kept to numbers, so a text operand makes the whole sum untranslatable, and
        // with it the comparison it stands in.
        if ( a.kind != SkrOgrTerm::Number || b.kind != SkrOgrTerm::Number )
          return SkrOgrTerm::none();
        return SkrOgrTerm::make( SkrOgrTerm::Number, QStringLiteral( "(%1 %2 %3)" ).arg( a.sql, op == SkrOgrPlus ? QStringLiteral( "+" ) : op == SkrOgrMinus ? QStringLiteral( "-" ) : QStringLiteral( "*" ), b.sql ) );
      case SkrOgrOther:
        break;
    }
    return SkrOgrTerm::none();
  }

  SkrOgrTerm skrOgrNot( const SkrOgrTerm &a )
  {
    // Negating a Superset would lose matches. If name = 'a' also lets 'A' through, its negation
    // drops 'A', although the program's own NOT would keep that feature.
    if ( a.kind != SkrOgrTerm::Bool || a.match != SkrOgrFilter::Exact )
      return SkrOgrTerm::none();
    return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(NOT %1)" ).arg( a.sql ) );
  }

  // Takes columns and arithmetic, whose SQL can be NULL. Conditions and the NULL literal itself
  // are refused, so NULL IS NULL yields no term.
  SkrOgrTerm skrOgrIsNull( const SkrOgrTerm &a, bool isNull )
  {
    if ( a.kind != SkrOgrTerm::Number && a.kind != SkrOgrTerm::Text )
      return SkrOgrTerm::none();
    return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(%1 IS %2NULL)" ).arg( a.sql, isNull ? QString() : QStringLiteral( "NOT " ) ) );
  }

  //! \a a IN ( \a items ): literals of the operand's kind only.
  SkrOgrTerm skrOgrIn( const SkrOgrTerm &a, const QList<SkrOgrTerm> &items, bool notIn )
  {
    // An empty list is refused as well, as IN () is not portable SQL.
    if ( ( a.kind != SkrOgrTerm::Number && a.kind != SkrOgrTerm::Text ) || items.isEmpty() )
      return SkrOgrTerm::none();
    QStringList sql;
    for ( const SkrOgrTerm &item : items )
    {
      // One item of another kind spoils the whole list. Leaving it out would narrow IN, and a NULL
      // or an untranslatable literal among the items is caught here too.
      if ( item.kind != a.kind )
        return SkrOgrTerm::none();
      sql << item.sql;
    }
    if ( a.kind == SkrOgrTerm::Text && notIn )
      return SkrOgrTerm::none(); // ignoring case, NOT IN would leave out matches
    // With a numeric column id, id IN (1, 2) becomes ("id" IN (1, 2)) and is Exact; a text operand
    // gives a Superset, for the same reason as text equality.
    return SkrOgrTerm::make( SkrOgrTerm::Bool, QStringLiteral( "(%1 %2 (%3))" ).arg( a.sql, notIn ? QStringLiteral( "NOT IN" ) : QStringLiteral( "IN" ), sql.join( QStringLiteral( ", " ) ) ),
                             a.kind == SkrOgrTerm::Text ? SkrOgrFilter::Superset : SkrOgrFilter::Exact );
  }

  //
  // expressions
  //

  bool skrOgrIsLiteral( const SkrExpression::Node *n )
  {
    // Looks at the node and not at its term, because a column yields a Number or Text term just as
    // a literal does.
    return dynamic_cast<const SkrExpression::NodeLiteral *>( n ) != nullptr;
  }

  // Tries the node types in turn and translates operands by recursion. For "pop" > 1000 AND "name"
  // = 'x', with a numeric and a text column, the comparisons give an Exact and a Superset term,
  // and the AND joins them into (("pop" > 1000) AND ("name" = 'x')), a Superset. Node types not
  // tested here, and a null node, give no term.
  SkrOgrTerm skrOgrExpression( const SkrExpression::Node *node, const SkrFieldMap &fields )
  {
    if ( !node )
      return SkrOgrTerm::none();

    if ( const SkrExpression::NodeColumnRef *column = dynamic_cast<const SkrExpression::NodeColumnRef *>( node ) )
      return skrOgrColumn( column->name(), fields );

    if ( const SkrExpression::NodeLiteral *literal = dynamic_cast<const SkrExpression::NodeLiteral *>( node ) )
    {
      const QVariant v = literal->value();
      // Tested before the types, because a null QVariant can still carry a number type, and
      // toLongLong() would turn it into 0.
      if ( SkrExpressionValues::isNull( v ) )
        return SkrOgrTerm::make( SkrOgrTerm::Null, QStringLiteral( "NULL" ) );
      if ( SkrExpressionValues::isIntegerType( v ) )
        return SkrOgrTerm::make( SkrOgrTerm::Number, QString::number( v.toLongLong() ) );
      if ( SkrExpressionValues::isRealType( v ) )
        return skrOgrNumber( v.toDouble() );
      if ( v.userType() == QMetaType::QString )
        return skrOgrText( v.toString() );
      return SkrOgrTerm::none();
    }

    if ( const SkrExpression::NodeUnaryOperator *unary = dynamic_cast<const SkrExpression::NodeUnaryOperator *>( node ) )
    {
      const SkrOgrTerm operand = skrOgrExpression( unary->operand(), fields );
      // NOT is told apart first; what remains is written as a minus sign and therefore needs a
      // number.
      if ( unary->op() == SkrExpression::uoNot )
        return skrOgrNot( operand );
      if ( operand.kind != SkrOgrTerm::Number )
        return SkrOgrTerm::none();
      return SkrOgrTerm::make( SkrOgrTerm::Number, QStringLiteral( "(-%1)" ).arg( operand.sql ) );
    }

    if ( const SkrExpression::NodeInOperator *in = dynamic_cast<const SkrExpression::NodeInOperator *>( node ) )
    {
      if ( !in->list() )
        return SkrOgrTerm::none();
      QList<SkrOgrTerm> items;
      for ( const SkrExpression::Node *item : in->list()->list() )
      {
        // A column or a calculation in the list stops the translation, even where its kind would
        // fit.
        if ( !skrOgrIsLiteral( item ) )
          return SkrOgrTerm::none();
        items << skrOgrExpression( item, fields );
      }
      return skrOgrIn( skrOgrExpression( in->node(), fields ), items, in->isNotIn() );
    }

    if ( const SkrExpression::NodeBinaryOperator *binary = dynamic_cast<const SkrExpression::NodeBinaryOperator *>( node ) )
    {
      // Both sides are translated before the operator is known. Either may be None: AND can still
      // use the other side, while the other operators give up.
      const SkrOgrTerm a = skrOgrExpression( binary->opLeft(), fields );
      const SkrOgrTerm b = skrOgrExpression( binary->opRight(), fields );
      switch ( binary->op() )
      {
        case SkrExpression::boAnd:
          return skrOgrBinary( SkrOgrAnd, a, b );
        case SkrExpression::boOr:
          return skrOgrBinary( SkrOgrOr, a, b );
        case SkrExpression::boEQ:
          return skrOgrBinary( SkrOgrEq, a, b );
        case SkrExpression::boNE:
          return skrOgrBinary( SkrOgrNe, a, b );
        case SkrExpression::boLT:
          return skrOgrBinary( SkrOgrLt, a, b );
        case SkrExpression::boGT:
          return skrOgrBinary( SkrOgrGt, a, b );
        case SkrExpression::boLE:
          return skrOgrBinary( SkrOgrLe, a, b );
        case SkrExpression::boGE:
          return skrOgrBinary( SkrOgrGe, a, b );
        case SkrExpression::boLike:
        case SkrExpression::boILike:
        {
          // The pattern must be readable now to be checked, so a column or a calculated text on
          // the right does not translate.
          const SkrExpression::NodeLiteral *pattern = dynamic_cast<const SkrExpression::NodeLiteral *>( binary->opRight() );
          if ( !pattern || pattern->value().userType() != QMetaType::QString || !skrOgrPlainPattern( pattern->value().toString() ) )
            return SkrOgrTerm::none();
          return skrOgrBinary( binary->op() == SkrExpression::boLike ? SkrOgrLike : SkrOgrILike, a, b );
        }
        case SkrExpression::boIs:
        case SkrExpression::boIsNot:
          // NULL may stand on either side of IS. Any other pair, such as a = 1 IS b, has no
          // translation.
          if ( b.kind == SkrOgrTerm::Null )
            return skrOgrIsNull( a, binary->op() == SkrExpression::boIs );
          if ( a.kind == SkrOgrTerm::Null )
            return skrOgrIsNull( b, binary->op() == SkrExpression::boIs );
          return SkrOgrTerm::none();
        case SkrExpression::boPlus:
          return skrOgrBinary( SkrOgrPlus, a, b );
        case SkrExpression::boMinus:
          return skrOgrBinary( SkrOgrMinus, a, b );
        case SkrExpression::boMul:
          return skrOgrBinary( SkrOgrMul, a, b );
        default:
          return SkrOgrTerm::none();
      }
    }
    return SkrOgrTerm::none();
  }

  //
  // search strings
  //

  SkrOgrTerm skrOgrSearch( const SkrSearchTreeNode *node, const SkrFieldMap &fields )
  {
    if ( !node )
      return SkrOgrTerm::none();
    switch ( node->type() )
    {
      case SkrSearchTreeNode::tColumnRef:
        return skrOgrColumn( node->columnRef(), fields );
      case SkrSearchTreeNode::tNumber:
        return skrOgrNumber( node->number() );
      case SkrSearchTreeNode::tString:
        return skrOgrText( node->string() );
      // A list has a meaning only under IN, where its items are read directly; anywhere else it
      // cannot be translated.
      case SkrSearchTreeNode::tNodeList:
        return SkrOgrTerm::none();
      case SkrSearchTreeNode::tOperator:
        break;
    }

    // Handles the operators that are not a plain pair of operands. Cases that break, rather than
    // return, go on to the binary mapping below.
    switch ( node->op() )
    {
      case SkrSearchTreeNode::opNOT:
        return skrOgrNot( skrOgrSearch( node->Left(), fields ) );
      case SkrSearchTreeNode::opISNULL:
      case SkrSearchTreeNode::opISNOTNULL:
        return skrOgrIsNull( skrOgrSearch( node->Left(), fields ), node->op() == SkrSearchTreeNode::opISNULL );
      case SkrSearchTreeNode::opIN:
      case SkrSearchTreeNode::opNOTIN:
      {
        const SkrSearchTreeNode *list = node->Right();
        if ( !list || list->type() != SkrSearchTreeNode::tNodeList )
          return SkrOgrTerm::none();
        QList<SkrOgrTerm> items;
        for ( const SkrSearchTreeNode *item : list->nodes() )
        {
          // SkrSearchStringParser makes a signed number an opMINUS node, not a tNumber, so id IN
          // (-1, 2) is refused here and evaluated by the program.
          if ( !item || ( item->type() != SkrSearchTreeNode::tNumber && item->type() != SkrSearchTreeNode::tString ) )
            return SkrOgrTerm::none();
          items << skrOgrSearch( item, fields );
        }
        return skrOgrIn( skrOgrSearch( node->Left(), fields ), items, node->op() == SkrSearchTreeNode::opNOTIN );
      }
      case SkrSearchTreeNode::opMINUS:
        // A minus without a left child is a sign, with its operand on the right: -5 is such a
        // node, while a - 5 has both children and goes on below.
        if ( !node->Left() )
        {
          const SkrOgrTerm operand = skrOgrSearch( node->Right(), fields );
          if ( operand.kind != SkrOgrTerm::Number )
            return SkrOgrTerm::none();
          return SkrOgrTerm::make( SkrOgrTerm::Number, QStringLiteral( "(-%1)" ).arg( operand.sql ) );
        }
        break;
      case SkrSearchTreeNode::opLike:
      case SkrSearchTreeNode::opILike:
      {
        const SkrSearchTreeNode *pattern = node->Right();
        // Only checks the pattern; the term itself is built at the end like that of any other
        // binary operator.
        if ( !pattern || pattern->type() != SkrSearchTreeNode::tString || !skrOgrPlainPattern( pattern->string() ) )
          return SkrOgrTerm::none();
        break;
      }
      default:
        break;
    }

    SkrOgrOp op = SkrOgrOther;
    switch ( node->op() )
    {
      case SkrSearchTreeNode::opAND: op = SkrOgrAnd; break;
      case SkrSearchTreeNode::opOR: op = SkrOgrOr; break;
      case SkrSearchTreeNode::opEQ: op = SkrOgrEq; break;
      case SkrSearchTreeNode::opNE: op = SkrOgrNe; break;
      case SkrSearchTreeNode::opLT: op = SkrOgrLt; break;
      case SkrSearchTreeNode::opGT: op = SkrOgrGt; break;
      case SkrSearchTreeNode::opLE: op = SkrOgrLe; break;
      case SkrSearchTreeNode::opGE: op = SkrOgrGe; break;
      case SkrSearchTreeNode::opLike: op = SkrOgrLike; break;
      case SkrSearchTreeNode::opILike: op = SkrOgrILike; break;
      case SkrSearchTreeNode::opPLUS: op = SkrOgrPlus; break;
      case SkrSearchTreeNode::opMINUS: op = SkrOgrMinus; break;
      case SkrSearchTreeNode::opMUL: op = SkrOgrMul; break;
      // Division, modulo, powers, concatenation, regular expressions and functions end here.
      default: return SkrOgrTerm::none();
    }
    // A missing child becomes a term of kind None, so an incomplete node needs no check of its
    // own.
    return skrOgrBinary( op, skrOgrSearch( node->Left(), fields ), skrOgrSearch( node->Right(), fields ) );
  }

  // Accepts only a condition as the whole filter: a tree that is just a column or a sum, such as
  // id + 1, gives NoFilter. Clearing first keeps the caller's earlier text from surviving that
  // case.
  SkrOgrFilter::Match skrOgrResult( const SkrOgrTerm &term, QString &filter )
  {
    filter.clear();
    if ( term.kind != SkrOgrTerm::Bool )
      return SkrOgrFilter::NoFilter;
    filter = term.sql;
    return term.match;
  }
}

SkrOgrFilter::Match SkrOgrFilter::fromExpression( const SkrExpression &expression, const SkrFieldMap &fields, QString &filter )
{
  return skrOgrResult( skrOgrExpression( expression.rootNode(), fields ), filter );
}

// An empty search string has no tree and so gives NoFilter, which fits its meaning: every feature
// matches.
SkrOgrFilter::Match SkrOgrFilter::fromSearchString( SkrSearchString &search, const SkrFieldMap &fields, QString &filter )
{
  return skrOgrResult( skrOgrSearch( search.tree(), fields ), filter );
}
