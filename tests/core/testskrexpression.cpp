/*
 * Checks the expression language from text to value: parsing and its error positions, evaluation
 * with NULL rules, dumping, copying, trees built by hand and the table of functions. Most slots
 * parse a text, prepare it against mFields and evaluate it on a copy of mFeature; initTestCase()
 * has to fill both first. The later slots compare the regular expression engine with Qt's own, and
 * then set an atomic flag from another thread to see that long searches give up. That flag counts
 * only while an SkrEvaluationBudget::Scope on it is alive, and the older SkrSearchString language
 * is held to the same behaviour.
 */
#include "skrdistancearea.h"
#include "skrevaluationbudget.h"
#include "skrexpression.h"
#include "skrexpressionregexp.h"
#include "skrexpressionvalues.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrtestutils.h"
#include "skrvectorlayer.h"

#include <QLocale>
#include <QtTest/QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

// The fixture: one feature with these fields (index: name, value).
//   0 name      'Ashe'
//   1 pop       1200 (integer)
//   2 density   2.5 (real)
//   3 nothing   NULL (integer)
//   4 quote     O'Brien
//   5 Odd "Col" 'x'
//   6 empty     '' (an empty string, not NULL)
//   7 digits    '42' (a string)
class TestSkrExpression : public QObject
{
    Q_OBJECT

  private slots:
    // A node never holds the list or the WHEN/THEN record that holds it.
    void cyclesAreRefused()
    {
      SkrExpression::NodeList *args = new SkrExpression::NodeList;
      QVERIFY( args->append( new SkrExpression::NodeLiteral( 1 ) ) );
      // The call now holds args, and outer below holds the call. The raw pointers stay usable
      // because outer lives to the end of the slot.
      SkrExpression::NodeFunction *call = new SkrExpression::NodeFunction( SkrExpression::functionIndex( QStringLiteral( "abs" ) ), args );
      SkrExpression::NodeUnaryOperator outer( SkrExpression::uoMinus, call );
      // First the direct parent of the list is refused, then a node two levels up. Accepting
      // either would send dump(), eval() and the destructors round in circles.
      QVERIFY( !args->append( call ) );
      QVERIFY( !args->append( &outer ) );
      // Still one argument: a refused append leaves the list as it was. It must not delete the
      // node either, since outer is a local variable.
      QCOMPARE( outer.dump(), QStringLiteral( "-abs(1)" ) );

      SkrExpression::WhenThen *record = new SkrExpression::WhenThen( new SkrExpression::NodeLiteral( true ), new SkrExpression::NodeLiteral( 2 ) );
      SkrExpression::WhenThenList records { record };
      SkrExpression::NodeCondition condition( &records );
      // The condition was built from a list with this record, so the record may not take the
      // condition as its part. A node from another tree is fine, and a null node cannot close a
      // circle.
      QVERIFY( !record->mayHold( &condition ) );
      QVERIFY( record->mayHold( &outer ) );
      QVERIFY( record->mayHold( nullptr ) );
    }

    // QtTest runs initTestCase() first because of its name. cyclesAreRefused() is declared above
    // it but uses neither of the shared members.
    void initTestCase();
    void evaluation_data();
    void evaluation();
    void evaluationErrors_data();
    void evaluationErrors();
    void parserErrors_data();
    void parserErrors();
    void quoting_data();
    void quoting();
    void columnsAndGeometryNeeds();
    void unpreparedLookupAndCopies();
    void handBuiltTree();
    void functionTable();
    void geometryFunctions_data();
    void geometryFunctions();
    void regularExpressionsAsTheToolkits_data();
    void regularExpressionsAsTheToolkits();
    void evaluationStopsWithItsDraw_data();
    void evaluationStopsWithItsDraw();
    void searchesStopWhateverThePatternHolds_data();
    void searchesStopWhateverThePatternHolds();

  private:
    // Filled once and only read afterwards. The keys are the attribute indexes that prepare() ties
    // column names to.
    SkrFieldMap mFields;
    // The tests evaluate copies of this feature, so no row can affect the next.
    SkrFeature mFeature;
};

void TestSkrExpression::initTestCase()
{
  QLocale::setDefault( QLocale::c() );
  mFields.insert( 0, SkrField( "name", QVariant::String ) );
  mFields.insert( 1, SkrField( "pop", QVariant::Int ) );
  mFields.insert( 2, SkrField( "density", QVariant::Double ) );
  mFields.insert( 3, SkrField( "nothing", QVariant::Int ) );
  mFields.insert( 4, SkrField( "quote", QVariant::String ) );
  // In an expression this name is written with its quotes doubled, as the row "quoted column with
  // quotes" does.
  mFields.insert( 5, SkrField( "Odd \"Col\"", QVariant::String ) );
  mFields.insert( 6, SkrField( "empty", QVariant::String ) );
  mFields.insert( 7, SkrField( "digits", QVariant::String ) );

  // 17 is what $id returns in the row "id".
  mFeature = SkrFeature( 17 );
  mFeature.setFields( mFields );
  mFeature.addAttribute( 0, QString( "Ashe" ) );
  mFeature.addAttribute( 1, 1200 );
  mFeature.addAttribute( 2, 2.5 );
  // A variant that has a type but is null, as opposed to an invalid one. Expressions have to take
  // both as NULL.
  mFeature.addAttribute( 3, QVariant( QVariant::Int ) );
  mFeature.addAttribute( 4, QString( "O'Brien" ) );
  mFeature.addAttribute( 5, QString( "x" ) );
  // QString( "" ) is empty but not null, which is what keeps "empty" IS NULL false.
  mFeature.addAttribute( 6, QString( "" ) );
  mFeature.addAttribute( 7, QString( "42" ) );
  // One vertex at x = 3, y = 4. Rows such as "$x * 10 + $y" = 34 and "xat(0) + yat(0)" = 7 depend
  // on these values.
  mFeature.setGeometry( SkrGeometry::fromWkt( "POINT(3 4)" ) );
}

// expected: an invalid variant for NULL; an int or qlonglong for integers, a double for reals
// (compared to 1e-12), a string for strings
void TestSkrExpression::evaluation_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QVariant>( "expected" );
  // An invalid variant in the expected column stands for NULL, and check() in evaluation() accepts
  // a typed null for it too.
  const QVariant null;

  // literals and arithmetic: integers stay integers, / of two integers divides integers
  QTest::newRow( "int" ) << "42" << QVariant( 42 );
  QTest::newRow( "real" ) << "2.50" << QVariant( 2.5 );
  QTest::newRow( "exponent" ) << "1e3" << QVariant( 1000.0 );
  QTest::newRow( "precedence" ) << "1 + 2 * 3 - 4" << QVariant( 3 );
  QTest::newRow( "parentheses" ) << "(1 + 2) * 3" << QVariant( 9 );
  QTest::newRow( "int division" ) << "7 / 2" << QVariant( 3 );
  // Division truncates towards zero, so -3.5 becomes -3 and not -4.
  QTest::newRow( "negative int division truncates" ) << "-7 / 2" << QVariant( -3 );
  QTest::newRow( "real division" ) << "7 / 2.0" << QVariant( 3.5 );
  QTest::newRow( "column real division" ) << "\"pop\" / 1000.0" << QVariant( 1.2 );
  QTest::newRow( "modulo" ) << "7 % 3" << QVariant( 1 );
  // Grouped from the right this is 2 ^ 9 = 512; from the left it would be 8 ^ 2 = 64. Powers are
  // real even when both operands are integers.
  QTest::newRow( "power right assoc" ) << "2 ^ 3 ^ 2" << QVariant( 512.0 );
  // The power binds tighter than the sign: -(2 ^ 2), not (-2) ^ 2.
  QTest::newRow( "unary minus vs power" ) << "-2 ^ 2" << QVariant( -4.0 );
  QTest::newRow( "double minus" ) << "- -3" << QVariant( 3 );
  // The literal is the largest 64-bit signed integer. The sum does not fit, so it becomes a double
  // instead of wrapping round to a negative number.
  QTest::newRow( "overflow goes real" ) << "9223372036854775807 + 1" << QVariant( 9223372036854775808.0 );
  QTest::newRow( "big literal" ) << "3000000000" << QVariant( qlonglong( 3000000000LL ) );
  // A string that holds an integer counts as an integer, so the result is 43 and not 43.0.
  QTest::newRow( "string number in arithmetic" ) << "\"digits\" + 1" << QVariant( 43 );
  QTest::newRow( "columns" ) << "\"pop\" * \"density\"" << QVariant( 3000.0 );
  QTest::newRow( "bare column name" ) << "pop + 1" << QVariant( 1201 );
  QTest::newRow( "column case-insensitive" ) << "\"POP\" + 0" << QVariant( 1200 );
  QTest::newRow( "quoted column with quotes" ) << "\"Odd \"\"Col\"\"\"" << QVariant( "x" );

  // NULL rules
  QTest::newRow( "null literal" ) << "NULL" << null;
  QTest::newRow( "null column" ) << "\"nothing\"" << null;
  QTest::newRow( "null plus" ) << "\"nothing\" + 1" << null;
  // NULL is looked for before the divisor is, so this is NULL and not the error "Division by
  // zero".
  QTest::newRow( "null division by zero" ) << "NULL / 0" << null;
  QTest::newRow( "null equals null" ) << "NULL = NULL" << null;
  QTest::newRow( "null comparison" ) << "\"nothing\" < 5" << null;
  // Three-valued logic: a false operand settles AND whatever the other one is, and a true one
  // settles OR. In the remaining cases a NULL operand makes the result NULL.
  QTest::newRow( "null and false" ) << "NULL AND 0" << QVariant( 0 );
  QTest::newRow( "false and null" ) << "0 AND \"nothing\"" << QVariant( 0 );
  QTest::newRow( "null and true" ) << "NULL AND 1" << null;
  QTest::newRow( "null or true" ) << "NULL OR 1" << QVariant( 1 );
  QTest::newRow( "null or false" ) << "\"nothing\" OR 0" << null;
  QTest::newRow( "not null" ) << "NOT NULL" << null;
  QTest::newRow( "is null" ) << "\"nothing\" IS NULL" << QVariant( 1 );
  QTest::newRow( "empty string is not null" ) << "\"empty\" IS NULL" << QVariant( 0 );
  QTest::newRow( "is not null" ) << "\"name\" IS NOT NULL" << QVariant( 1 );
  QTest::newRow( "is compares values" ) << "\"pop\" IS 1200" << QVariant( 1 );
  QTest::newRow( "concat null" ) << "\"name\" || NULL" << null;
  QTest::newRow( "like null" ) << "NULL LIKE '%'" << null;
  QTest::newRow( "function of null" ) << "upper(NULL)" << null;

  // comparisons: numbers numerically (also a number against a string holding one)
  QTest::newRow( "int real equal" ) << "1200 = 1200.0" << QVariant( 1 );
  QTest::newRow( "number vs numeric string" ) << "\"pop\" = '1200'" << QVariant( 1 );
  QTest::newRow( "real vs string" ) << "\"density\" = '2.5'" << QVariant( 1 );
  // Both sides are strings, so they are compared character by character and '1' sorts before '9'.
  // A number on either side would make the comparison numeric, as in the rows above.
  QTest::newRow( "strings compare as text" ) << "'10' < '9'" << QVariant( 1 );
  QTest::newRow( "not equal" ) << "\"name\" <> 'ashe'" << QVariant( 1 );
  QTest::newRow( "bang equal" ) << "\"pop\" != 1200" << QVariant( 0 );
  QTest::newRow( "ge" ) << "\"density\" >= 2.5" << QVariant( 1 );
  // NOT takes the whole comparison: 1200 = 1 is false, so the result is 1. If it took only "pop",
  // 0 = 1 would give 0.
  QTest::newRow( "not precedence" ) << "NOT \"pop\" = 1" << QVariant( 1 );

  // LIKE and ILIKE
  QTest::newRow( "like prefix" ) << "\"name\" LIKE 'A%'" << QVariant( 1 );
  QTest::newRow( "like is case sensitive" ) << "\"name\" LIKE 'a%'" << QVariant( 0 );
  QTest::newRow( "ilike ignores case" ) << "\"name\" ILIKE 'a%'" << QVariant( 1 );
  QTest::newRow( "underscore one char" ) << "\"name\" LIKE 'A_he'" << QVariant( 1 );
  QTest::newRow( "underscore not two" ) << "\"name\" LIKE 'A_e'" << QVariant( 0 );
  QTest::newRow( "percent matches nothing" ) << "\"name\" LIKE 'Ashe%'" << QVariant( 1 );
  QTest::newRow( "percent inside" ) << "\"name\" LIKE '%s%'" << QVariant( 1 );
  // The last part has to be tried again: at the second "ab" the text goes on with c instead of d,
  // so the matcher must move on to the third.
  QTest::newRow( "backtracking" ) << "'abcabcabd' LIKE '%abc%abd'" << QVariant( 1 );
  QTest::newRow( "whole text" ) << "\"name\" LIKE 'Ash'" << QVariant( 0 );
  QTest::newRow( "quote in pattern" ) << "\"quote\" LIKE '%''B%'" << QVariant( 1 );
  // The C++ literal doubles the backslash; the pattern itself is 100\%, where the escaped % stands
  // for itself. The next row shows that it no longer matches a 0.
  QTest::newRow( "escaped percent" ) << "'100%' LIKE '100\\%'" << QVariant( 1 );
  QTest::newRow( "escaped percent is literal" ) << "'1000' LIKE '100\\%'" << QVariant( 0 );
  QTest::newRow( "escaped underscore" ) << "'a_b' LIKE 'a\\_b'" << QVariant( 1 );
  QTest::newRow( "empty pattern" ) << "\"empty\" LIKE ''" << QVariant( 1 );
  // LIKE works on text, so the integer 1200 is matched as '1200'.
  QTest::newRow( "like number" ) << "\"pop\" LIKE '12%'" << QVariant( 1 );
  QTest::newRow( "ilike non-ascii" ) << "'ÉCOLE' ILIKE 'éco%'" << QVariant( 1 );
  QTest::newRow( "not like" ) << "\"name\" NOT LIKE 'B%'" << QVariant( 1 );
  QTest::newRow( "not ilike" ) << "\"name\" NOT ILIKE 'a%'" << QVariant( 0 );

  // regular expressions search anywhere
  QTest::newRow( "regex" ) << "\"name\" ~ 'sh'" << QVariant( 1 );
  QTest::newRow( "regex anchored" ) << "\"name\" ~ '^sh'" << QVariant( 0 );
  QTest::newRow( "regex class" ) << "\"digits\" ~ '^[0-9]+$'" << QVariant( 1 );

  // IN
  QTest::newRow( "in" ) << "\"pop\" IN (1, 1200, 3)" << QVariant( 1 );
  QTest::newRow( "in strings" ) << "\"name\" IN ('Bertie', 'Ashe')" << QVariant( 1 );
  QTest::newRow( "in numeric string" ) << "\"pop\" IN ('1200')" << QVariant( 1 );
  QTest::newRow( "not in" ) << "\"pop\" NOT IN (1, 2)" << QVariant( 1 );
  // 1200 differs from 1, but whether it equals NULL is unknown, so the result is NULL and not 0.
  // In the next row a match settles it in spite of the NULL.
  QTest::newRow( "in missing with null" ) << "\"pop\" IN (1, NULL)" << null;
  QTest::newRow( "in found with null" ) << "\"pop\" IN (NULL, 1200)" << QVariant( 1 );
  QTest::newRow( "null in" ) << "NULL IN (1)" << null;
  QTest::newRow( "in expressions" ) << "3 IN (1 + 2)" << QVariant( 1 );

  // CASE
  QTest::newRow( "case" ) << "CASE WHEN \"pop\" > 1000 THEN 'big' ELSE 'small' END" << QVariant( "big" );
  QTest::newRow( "case second" ) << "CASE WHEN 0 THEN 1 WHEN 1 THEN 2 END" << QVariant( 2 );
  // A condition that is NULL counts as not met, so the ELSE branch is taken.
  QTest::newRow( "case null condition" ) << "CASE WHEN NULL THEN 1 ELSE 2 END" << QVariant( 2 );
  QTest::newRow( "case no else" ) << "CASE WHEN 0 THEN 1 END" << null;
  QTest::newRow( "nested case" ) << "CASE WHEN 1 THEN CASE WHEN 0 THEN 'a' ELSE 'b' END END" << QVariant( "b" );

  // strings and functions
  QTest::newRow( "concat" ) << "\"name\" || '-' || \"pop\"" << QVariant( "Ashe-1200" );
  QTest::newRow( "concat real" ) << "'d=' || \"density\"" << QVariant( "d=2.5" );
  // Read as ('a' || 'b') = 'ab'. Grouped the other way it would be 'a' joined with the result of a
  // comparison.
  QTest::newRow( "concat binds tighter than =" ) << "'a' || 'b' = 'ab'" << QVariant( 1 );
  QTest::newRow( "string with quote" ) << "'it''s'" << QVariant( "it's" );
  QTest::newRow( "empty string literal" ) << "''" << QVariant( "" );
  QTest::newRow( "upper" ) << "upper(\"name\")" << QVariant( "ASHE" );
  QTest::newRow( "lower" ) << "LOWER('ÀB')" << QVariant( "àb" );
  QTest::newRow( "length" ) << "length(\"quote\")" << QVariant( 7 );
  QTest::newRow( "replace" ) << "replace(\"quote\", '''', '')" << QVariant( "OBrien" );
  // Each match is replaced, and a run of digits is one match: 22 turns into a single #.
  QTest::newRow( "regexp_replace" ) << "regexp_replace('a1b22', '[0-9]+', '#')" << QVariant( "a#b#" );
  QTest::newRow( "substr" ) << "substr('abcdef', 2, 3)" << QVariant( "bcd" );
  // Positions start at 1. From 0 with length 2 the window covers places 0 and 1, and only place 1
  // holds a character.
  QTest::newRow( "substr from zero" ) << "substr('abcdef', 0, 2)" << QVariant( "a" );
  // Starting past the end gives an empty string; NULL is kept for NULL arguments.
  QTest::newRow( "substr past end" ) << "substr('abc', 5, 2)" << QVariant( "" );
  QTest::newRow( "toint real" ) << "toint(3.9)" << QVariant( 3 );
  QTest::newRow( "toint string" ) << "toint(' 12 ')" << QVariant( 12 );
  QTest::newRow( "toreal" ) << "toreal('2.25')" << QVariant( 2.25 );
  QTest::newRow( "tostring" ) << "tostring(0.1)" << QVariant( "0.1" );
  QTest::newRow( "sqrt" ) << "sqrt(16)" << QVariant( 4.0 );
  QTest::newRow( "abs int" ) << "abs(-5)" << QVariant( 5 );
  QTest::newRow( "atan2" ) << "atan2(1, 1)" << QVariant( M_PI / 4 );
  QTest::newRow( "ln" ) << "ln(exp(2))" << QVariant( 2.0 );
  QTest::newRow( "log10" ) << "log10(1000)" << QVariant( 3.0 );
  QTest::newRow( "function name any case" ) << "SQRT(4)" << QVariant( 2.0 );
  QTest::newRow( "id" ) << "$id" << QVariant( 17 );
  // evaluation() sets the current row number to 3, so this is 30.
  QTest::newRow( "rownum" ) << "$rownum * 10" << QVariant( 30 );
  QTest::newRow( "x y" ) << "$x * 10 + $y" << QVariant( 34.0 );
  QTest::newRow( "xat" ) << "xat(0) + yat(0)" << QVariant( 7.0 );
  QTest::newRow( "no such vertex" ) << "xat(1)" << null;
  // Asking a point for its area gives NULL here, while SkrDistanceArea::measure() returns 0 for a
  // point.
  QTest::newRow( "area of a point" ) << "$area" << null;
  // AND binds tighter than OR. Both sides are true here, so the row is mainly about keywords in
  // mixed case.
  QTest::newRow( "keywords any case" ) << "\"pop\" > 1 and not \"name\" like 'z%' OR null is null" << QVariant( 1 );
}

// Each row is evaluated three times: from its text, from the text of its own dump, and through a
// copy. One expected value covers all three.
void TestSkrExpression::evaluation()
{
  QFETCH( QString, text );
  QFETCH( QVariant, expected );

  SkrExpression exp( text );
  QVERIFY2( !exp.hasParserError(), qPrintable( exp.parserErrorString() ) );
  QVERIFY2( exp.prepare( mFields ), qPrintable( exp.evalErrorString() ) );
  exp.setCurrentRowNumber( 3 );

  SkrFeature f( mFeature );
  const QVariant result = exp.evaluate( &f );
  QVERIFY2( !exp.hasEvalError(), qPrintable( exp.evalErrorString() ) );

  // The QtTest macros return from the function they stand in, here the lambda. A failed check
  // marks the row as failed, but evaluation() carries on with its next step.
  auto check = [&expected]( const QVariant & result )
  {
    if ( !expected.isValid() )
    {
      QVERIFY2( !result.isValid() || result.isNull(), qPrintable( result.toString() ) );
      return;
    }
    switch ( expected.userType() )
    {
      // Whether an integer comes back as int or as qlonglong is left open; only its value counts.
      // A double would fail, so an integer result that turns real is noticed.
      case QMetaType::Int:
      case QMetaType::LongLong:
        QVERIFY2( result.userType() == QMetaType::Int || result.userType() == QMetaType::LongLong, result.typeName() );
        QCOMPARE( result.toLongLong(), expected.toLongLong() );
        break;
      case QMetaType::Double:
        QCOMPARE( result.userType(), int( QMetaType::Double ) );
        // Relative for large values, absolute below 1: an expected 3000 may be off by 3e-9, an
        // expected 0.1 by 1e-12.
        QVERIFY2( std::fabs( result.toDouble() - expected.toDouble() ) <= 1e-12 * std::max( 1.0, std::fabs( expected.toDouble() ) ),
                  qPrintable( QString::number( result.toDouble(), 'g', 17 ) ) );
        break;
      default:
        QCOMPARE( result.userType(), int( QMetaType::QString ) );
        QCOMPARE( result.toString(), expected.toString() );
        // An empty string must not come back as a null QString, or it would pass for NULL further
        // on.
        QVERIFY( !result.isNull() );
    }
  };
  check( result );

  // the dump parses back to the same tree: same dump, same value
  const QString dumped = exp.dump();
  SkrExpression again( dumped );
  QVERIFY2( !again.hasParserError(), qPrintable( dumped + ": " + again.parserErrorString() ) );
  // Equal dumps show that the brackets dump() writes or leaves out keep the tree's shape; check()
  // then compares the value.
  QCOMPARE( again.dump(), dumped );
  QVERIFY( again.prepare( mFields ) );
  again.setCurrentRowNumber( 3 );
  check( again.evaluate( &f ) );

  // a copy evaluates alike
  SkrExpression copy( exp );
  // The copy gets neither prepare() nor a row number of its own. For "$rownum * 10" it gives 30
  // only if the row number was copied along.
  check( copy.evaluate( &f ) );
}

// The error column holds the beginning of the message, which may go on, for example with the
// regular expression engine's own reason.
void TestSkrExpression::evaluationErrors_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "error" );

  QTest::newRow( "text in arithmetic" ) << "\"name\" + 1" << "Cannot convert 'Ashe' to a number";
  QTest::newRow( "int division by zero" ) << "\"pop\" / 0" << "Division by zero";
  QTest::newRow( "real division by zero" ) << "1.5 / 0.0" << "Division by zero";
  QTest::newRow( "modulo by zero" ) << "5 % 0" << "Division by zero";
  QTest::newRow( "text as truth" ) << "\"name\" AND 1" << "Cannot convert 'Ashe' to a truth value";
  QTest::newRow( "bad regex" ) << "\"name\" ~ '('" << "Invalid regular expression '('";
  QTest::newRow( "toint of text" ) << "toint('abc')" << "Cannot convert 'abc' to an integer";
  QTest::newRow( "sqrt of negative" ) << "sqrt(-1)" << "sqrt is not defined for -1";
  // Parsed as ((1 / 0) = 1) OR 1. The true operand on the right would settle the OR, but the error
  // on the left comes first and ends the evaluation.
  QTest::newRow( "error stops the rest" ) << "1 / 0 = 1 OR 1" << "Division by zero";
}

void TestSkrExpression::evaluationErrors()
{
  QFETCH( QString, text );
  QFETCH( QString, error );

  SkrExpression exp( text );
  QVERIFY2( !exp.hasParserError(), qPrintable( exp.parserErrorString() ) );
  // These texts are well formed and their columns exist, so preparing them succeeds; the errors
  // depend on values and show up only in evaluate().
  QVERIFY( exp.prepare( mFields ) );
  SkrFeature f( mFeature );
  const QVariant result = exp.evaluate( &f );
  QVERIFY( !result.isValid() );
  QVERIFY( exp.hasEvalError() );
  QVERIFY2( exp.evalErrorString().startsWith( error ), qPrintable( exp.evalErrorString() ) );

  // the next evaluation starts without the error
  SkrExpression fine( "1" );
  // A leftover message must not survive: evaluate() clears it before it starts, so hasEvalError()
  // speaks of the latest evaluation only.
  fine.setEvalErrorString( "old" );
  QCOMPARE( fine.evaluate( &f ), QVariant( 1 ) );
  QVERIFY( !fine.hasEvalError() );
}

// Positions count characters from 0. An error at the end of the text has the text's length as its
// position: "(1 + 2" has six characters, so the missing bracket is reported at 6.
void TestSkrExpression::parserErrors_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<int>( "position" );
  QTest::addColumn<QString>( "message" );

  QTest::newRow( "empty" ) << "  " << 2 << "the expression is empty";
  QTest::newRow( "dangling operator" ) << "1 +" << 3 << "unexpected end of expression";
  QTest::newRow( "missing parenthesis" ) << "(1 + 2" << 6 << "expecting ')'";
  QTest::newRow( "extra parenthesis" ) << "1 + 2)" << 5 << "unexpected ')'";
  QTest::newRow( "two values" ) << "1 2" << 2 << "unexpected '2'";
  // An unterminated string is reported where it opens, at the quote with index 9, and not at the
  // end of the text.
  QTest::newRow( "unterminated string" ) << "\"name\" = 'abc" << 9 << "unterminated string";
  QTest::newRow( "unterminated name" ) << "\"name = 1" << 0 << "unterminated quoted column name";
  QTest::newRow( "bad character" ) << "1 # 2" << 2 << "unexpected character '#'";
  QTest::newRow( "single bar" ) << "'a' | 'b'" << 4 << "concatenation is ||";
  QTest::newRow( "unknown function" ) << "foo(1)" << 0 << "unknown function foo";
  QTest::newRow( "unknown dollar function" ) << "1 + $nope" << 4 << "unknown function $nope";
  // A wrong number of arguments is reported at the function's name, once the whole argument list
  // has been read.
  QTest::newRow( "argument count" ) << "upper('a', 'b')" << 0 << "function upper expects 1 argument(s), 2 given";
  QTest::newRow( "keyword as value" ) << "1 = AND" << 4 << "unexpected 'AND'";
  QTest::newRow( "case without when" ) << "CASE ELSE 1 END" << 5 << "expecting WHEN";
  QTest::newRow( "case without end" ) << "CASE WHEN 1 THEN 2" << 18 << "expecting WHEN, ELSE or END";
  QTest::newRow( "in without list" ) << "1 IN 2" << 5 << "expecting '(' after IN";
  QTest::newRow( "empty in list" ) << "1 IN ()" << 6 << "unexpected ')'";
  // The position is that of the first letter after the digits, where the number stops being one.
  QTest::newRow( "number glued to word" ) << "12abc" << 2 << "invalid number";
}

void TestSkrExpression::parserErrors()
{
  QFETCH( QString, text );
  QFETCH( int, position );
  QFETCH( QString, message );

  SkrExpression exp( text );
  QVERIFY( exp.hasParserError() );
  // After a parser error there is no tree at all, not a partial one, so the calls further down
  // have to cope with a null root.
  QVERIFY( !exp.rootNode() );
  QCOMPARE( exp.parserErrorPosition(), position );
  QVERIFY2( exp.parserErrorString().contains( message ), qPrintable( exp.parserErrorString() ) );
  // The message counts positions from 1 for its readers, while parserErrorPosition() counts from
  // 0.
  QVERIFY2( exp.parserErrorString().endsWith( QStringLiteral( "at position %1" ).arg( position + 1 ) ), qPrintable( exp.parserErrorString() ) );

  // a broken expression evaluates to NULL with an error and never crashes
  SkrFeature f( mFeature );
  QVERIFY( !exp.prepare( mFields ) );
  QVERIFY( !exp.evaluate( &f ).isValid() );
  QVERIFY( exp.hasEvalError() );
  QVERIFY( exp.referencedColumns().isEmpty() );
  QVERIFY( !exp.needsGeometry() );
}

void TestSkrExpression::quoting_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::newRow( "plain" ) << "name";
  QTest::newRow( "double quotes" ) << "say \"hi\"";
  QTest::newRow( "single quotes" ) << "O'Brien's";
  QTest::newRow( "both and spaces" ) << " '\"' ";
  // An empty text has to survive as well, as a column name and as a string; both still need their
  // pair of quotes.
  QTest::newRow( "empty" ) << "";
  QTest::newRow( "unicode" ) << "Zürich–Genève";
}

void TestSkrExpression::quoting()
{
  QFETCH( QString, text );

  // The text goes through quotedColumnRef() and the parser and must come back unchanged as the
  // only column. That catches a quote which is not doubled and would end the name early.
  SkrExpression column( SkrExpression::quotedColumnRef( text ) );
  QVERIFY2( !column.hasParserError(), qPrintable( column.parserErrorString() ) );
  QCOMPARE( column.referencedColumns(), QStringList( text ) );

  SkrExpression literal( SkrExpression::quotedString( text ) );
  QVERIFY2( !literal.hasParserError(), qPrintable( literal.parserErrorString() ) );
  QCOMPARE( literal.evaluate().toString(), text );
  // dump() has to quote the string again, so this is a second trip through quoting and parsing.
  QCOMPARE( SkrExpression( literal.dump() ).evaluate().toString(), text );
}

void TestSkrExpression::columnsAndGeometryNeeds()
{
  SkrExpression exp( "\"pop\" > 1 AND upper(name) IN (\"quote\", 'X') OR CASE WHEN \"pop\" THEN density END = 1" );
  QVERIFY( !exp.hasParserError() );
  // "pop" occurs twice but is listed once. The order is that of first appearance, and names
  // without quotes, in function arguments, IN lists and CASE branches count too.
  QCOMPARE( exp.referencedColumns(), QStringList() << "pop" << "name" << "quote" << "density" );
  QVERIFY( !exp.needsGeometry() );
  // The need for geometry has to be found at any depth, here in the result of a CASE branch. $id
  // and $rownum below come from the record and need none.
  QVERIFY( SkrExpression( "CASE WHEN 1 THEN $area END" ).needsGeometry() );
  QVERIFY( SkrExpression( "xat(0) > 1" ).needsGeometry() );
  QVERIFY( !SkrExpression( "$id + $rownum" ).needsGeometry() );

  // a column the fields lack fails the preparation with its name
  SkrExpression missing( "\"pop\" + \"missing\"" );
  QVERIFY( !missing.prepare( mFields ) );
  QCOMPARE( missing.evalErrorString(), QStringLiteral( "Column 'missing' not found" ) );
}

void TestSkrExpression::unpreparedLookupAndCopies()
{
  // without prepare() the columns are looked up in the feature's own fields
  SkrFeature f( mFeature );
  SkrExpression exp( "\"pop\" + 1" );
  QCOMPARE( exp.evaluate( &f ), QVariant( 1201 ) );
  SkrExpression unknown( "\"missing\" + 1" );
  QVERIFY( !unknown.evaluate( &f ).isValid() );
  QCOMPARE( unknown.evalErrorString(), QStringLiteral( "Column 'missing' not found" ) );
  // and without a feature a column is an error, not a crash
  QVERIFY( !exp.evaluate().isValid() );
  QVERIFY( exp.hasEvalError() );

  // the two-argument evaluate prepares against the given fields: a feature whose values are
  // at other indexes than its fields say is read by those fields
  SkrFieldMap shifted;
  // "pop" is at index 9 here and at 1 in mFields. The feature g below has no fields of its own, so
  // its value can be found only through this map.
  shifted.insert( 9, SkrField( "pop", QVariant::Int ) );
  SkrFeature g( 2 );
  g.addAttribute( 9, 5 );
  QCOMPARE( exp.evaluate( &g, shifted ), QVariant( 6 ) );

  // copies are deep and independent
  SkrExpression *original = new SkrExpression( "CASE WHEN \"pop\" IN (1200) THEN upper(\"name\") END" );
  // With copies that shared nodes, deleting the original would leave this one and the assigned one
  // with dangling pointers. The assignment also has to replace the tree of "1" that was there
  // before.
  SkrExpression copy( *original );
  SkrExpression assigned( "1" );
  assigned = *original;
  delete original;
  QVERIFY( copy.prepare( mFields ) );
  QCOMPARE( copy.evaluate( &f ), QVariant( "ASHE" ) );
  // Unlike the copy, this one is not prepared after the assignment, so "pop" and "name" have to be
  // found through the feature's own fields.
  QCOMPARE( assigned.evaluate( &f ), QVariant( "ASHE" ) );

  // row numbers
  SkrExpression row( "$rownum" );
  row.setCurrentRowNumber( 41 );
  QCOMPARE( row.currentRowNumber(), 41 );
  QCOMPARE( row.evaluate(), QVariant( 41 ) );
}

void TestSkrExpression::handBuiltTree()
{
  // "pop" * 2 > 1000 AND name LIKE 'A%', built node by node; the parent owns its children
  SkrExpression::NodeList *args = new SkrExpression::NodeList;
  args->append( new SkrExpression::NodeColumnRef( "name" ) );
  SkrExpression::Node *tree = new SkrExpression::NodeBinaryOperator(
    SkrExpression::boAnd,
    new SkrExpression::NodeBinaryOperator( SkrExpression::boGT,
                                           new SkrExpression::NodeBinaryOperator( SkrExpression::boMul, new SkrExpression::NodeColumnRef( "pop" ), new SkrExpression::NodeLiteral( 2 ) ),
                                           new SkrExpression::NodeLiteral( 1000 ) ),
    new SkrExpression::NodeBinaryOperator( SkrExpression::boLike,
                                           new SkrExpression::NodeFunction( SkrExpression::functionIndex( "upper" ), args ),
                                           new SkrExpression::NodeLiteral( QString( "A%" ) ) ) );
  // No brackets are written, because the usual precedence gives the same tree: * before >, then
  // LIKE, then AND.
  QCOMPARE( tree->dump(), QStringLiteral( "\"pop\" * 2 > 1000 AND upper(\"name\") LIKE 'A%'" ) );
  // The first argument is the expression that takes error messages. Nodes must work without one,
  // so null is passed here and in eval().
  QVERIFY( tree->prepare( nullptr, mFields ) );
  SkrFeature f( mFeature );
  QCOMPARE( tree->eval( nullptr, &f ), QVariant( 1 ) );

  // a function node with the wrong number of arguments is an evaluation error
  SkrExpression holder( "1" );
  // The parser refuses a wrong number of arguments, so only a tree built by hand can get as far as
  // eval() with one. holder is there just to receive the message.
  SkrExpression::NodeFunction wrong( SkrExpression::functionIndex( "sqrt" ), nullptr );
  QVERIFY( !wrong.eval( &holder, &f ).isValid() );
  QCOMPARE( holder.evalErrorString(), QStringLiteral( "Function sqrt expects 1 argument(s), 0 given" ) );
  // a null operand is an error too
  SkrExpression::NodeBinaryOperator half( SkrExpression::boPlus, new SkrExpression::NodeLiteral( 1 ), nullptr );
  // Removes the message left by the function node. Otherwise hasEvalError() below would be true
  // whatever the null operand does.
  holder.setEvalErrorString( QString() );
  QVERIFY( !half.eval( &holder, &f ).isValid() );
  QVERIFY( holder.hasEvalError() );

  // a WHEN/THEN copy has nodes of its own: deleting the original leaves it whole
  SkrExpression::WhenThen *when = new SkrExpression::WhenThen( new SkrExpression::NodeLiteral( 1 ), new SkrExpression::NodeLiteral( QString( "yes" ) ) );
  SkrExpression::WhenThen copy( *when );
  delete when;
  SkrExpression::WhenThenList list;
  // A copy of the copy goes into the list, since the first one is a local variable and the list
  // holds pointers to records made with new.
  list << new SkrExpression::WhenThen( copy );
  SkrExpression::NodeCondition condition( &list, nullptr );
  QCOMPARE( condition.eval( nullptr, &f ), QVariant( "yes" ) );
  QCOMPARE( condition.dump(), QStringLiteral( "CASE WHEN 1 THEN 'yes' END" ) );
  delete tree;

  // a visitor sees the root; children are reached through the accessors
  struct Kinds : SkrExpression::Visitor
  {
    // Holds the order of the visits: a node adds its kind before its children, and a column adds
    // its name instead.
    QStringList seen;
    void visit( SkrExpression::NodeUnaryOperator *n ) override { seen << "unary"; n->operand()->accept( *this ); }
    void visit( SkrExpression::NodeBinaryOperator *n ) override { seen << "binary"; n->opLeft()->accept( *this ); n->opRight()->accept( *this ); }
    // Goes only into the operand on the left, so the 1 in the list of the parsed text leaves no
    // "literal" in the result. Functions and CASE are not entered either.
    void visit( SkrExpression::NodeInOperator *n ) override { seen << "in"; n->node()->accept( *this ); }
    void visit( SkrExpression::NodeFunction * ) override { seen << "function"; }
    void visit( SkrExpression::NodeLiteral * ) override { seen << "literal"; }
    void visit( SkrExpression::NodeColumnRef *n ) override { seen << n->name(); }
    void visit( SkrExpression::NodeCondition * ) override { seen << "case"; }
  } kinds;
  SkrExpression parsed( "NOT a IN (1) OR -sqrt(2) = CASE WHEN 1 THEN 2 END" );
  parsed.acceptVisitor( kinds );
  // OR is the root. Its left side is NOT over IN over the column a; its right side is the
  // comparison of -sqrt(2) with the CASE.
  QCOMPARE( kinds.seen, QStringList() << "binary" << "unary" << "in" << "a" << "binary" << "unary" << "function" << "case" );
}

void TestSkrExpression::functionTable()
{
  const QList<SkrExpression::FunctionDef> &functions = SkrExpression::BuiltinFunctions();
  QCOMPARE( SkrExpression::functionCount(), functions.count() );
  QStringList groups;
  for ( int i = 0; i < functions.count(); ++i )
  {
    const SkrExpression::FunctionDef &fd = functions.at( i );
    // Looking up the upper-case name must lead back to the same entry. This covers the
    // case-insensitive lookup and would also show two entries whose names differ only in case.
    QCOMPARE( SkrExpression::functionIndex( fd.mName.toUpper() ), i );
    QVERIFY( SkrExpression::isFunctionName( fd.mName ) );
    QVERIFY2( fd.mHelpText.contains( fd.mName.toHtmlEscaped() ), qPrintable( fd.mName ) );
    QVERIFY( fd.mFcn );
    if ( !groups.contains( fd.mGroup ) )
      groups << fd.mGroup;
    // functions without arguments are the $ ones, and each is called by its name
    QCOMPARE( fd.mName.startsWith( '$' ), fd.mParams == 0 );
    // needsGeometry() can be right only if this mark is. Tying it to the group means that a new
    // function in "Geometry" without the mark fails here.
    QVERIFY( fd.mUsesGeometry == ( fd.mGroup == QLatin1String( "Geometry" ) ) );
  }
  // Groups in the order in which the table first names them; a new group, or an entry moved ahead
  // of the others, changes this list.
  QCOMPARE( groups, QStringList() << "Math" << "Conversions" << "String" << "Geometry" << "Record" );
  QCOMPARE( SkrExpression::functionIndex( "nope" ), -1 );
  QVERIFY( !SkrExpression::isFunctionName( "name" ) );
}

void TestSkrExpression::geometryFunctions_data()
{
  QTest::addColumn<QString>( "source" );
  QTest::addColumn<bool>( "ellipsoidal" );

  QTest::newRow( "geographic planar" ) << "nc.shp" << false;
  QTest::newRow( "geographic ellipsoidal" ) << "nc.shp" << true;
  QTest::newRow( "projected planar" ) << "projected" << false;
  QTest::newRow( "projected ellipsoidal" ) << "projected" << true;
}

// Compares $area and $perimeter with an SkrDistanceArea set up in the same way, feature by
// feature. Each expression has a calculator of its own, so CRS, ellipsoid and switch must be set
// on both as well as on the reference.
void TestSkrExpression::geometryFunctions()
{
  QFETCH( QString, source );
  QFETCH( bool, ellipsoidal );

  // Deletes its files when the slot ends. It is declared before the layer and so outlives it, and
  // the layer is closed first.
  QTemporaryDir dir;
  QString path = SkrTestUtils::testDataDir() + '/' + source;
  if ( source == QLatin1String( "projected" ) )
  {
    // a 1 km by 2 km rectangle and a 3 km line in UTM zone 32N (OGR: wkbPolygon 3, wkbLineString 2)
    path = dir.filePath( "utm.gpkg" );
    QString error;
    QVERIFY2( SkrTestUtils::writeVector( path, "GPKG", "utm", 3, 32632, QList<SkrTestUtils::FieldDef>(),
                                         QStringList() << "POLYGON((500000 5500000, 501000 5500000, 501000 5502000, 500000 5502000, 500000 5500000))",
                                         QList<QVariantList>() << QVariantList(), &error ), qPrintable( error ) );
  }
  SkrVectorLayer layer( path, "layer", "ogr", false );
  QVERIFY( layer.isValid() );

  SkrExpression exp( "$area" );
  SkrExpression perimeter( "$perimeter" );
  for ( SkrExpression *e : { &exp, &perimeter } )
  {
    e->geomCalculator()->setSourceCrs( layer.crs().srsid() );
    e->geomCalculator()->setEllipsoid( ellipsoidal ? "WGS84" : "NONE" );
    e->geomCalculator()->setProjectionsEnabled( ellipsoidal );
  }
  SkrDistanceArea reference;
  reference.setSourceCrs( layer.crs().srsid() );
  reference.setEllipsoid( ellipsoidal ? "WGS84" : "NONE" );
  reference.setProjectionsEnabled( ellipsoidal );

  // No attributes are asked for, since both expressions work from the geometry alone.
  layer.select( SkrAttributeList(), SkrRectangle(), true, false );
  SkrFeature f;
  int count = 0;
  while ( layer.nextFeature( f ) )
  {
    const double area = exp.evaluate( &f ).toDouble();
    QVERIFY( !exp.hasEvalError() );
    QCOMPARE( area, reference.measure( f.geometry() ) );
    QCOMPARE( perimeter.evaluate( &f ).toDouble(), reference.measurePerimeter( f.geometry() ) );
    ++count;
  }
  // Without this, a layer that yields no features would pass with nothing compared.
  QVERIFY( count > 0 );

  // f still holds the last feature read by the loop above, the only one in this file. Planar, 1000
  // by 2000 metres make 2e6 square metres with a perimeter of 6000; on the ellipsoid a difference
  // of 0.2 percent is allowed.
  if ( source == QLatin1String( "projected" ) )
  {
    // planar in the layer's metres, ellipsoidal near them (UTM's scale is below 1 here)
    if ( ellipsoidal )
      QVERIFY( std::fabs( reference.measure( f.geometry() ) - 2e6 ) < 2e6 * 2e-3 );
    else
    {
      QCOMPARE( reference.measure( f.geometry() ), 2e6 );
      QCOMPARE( perimeter.evaluate( &f ).toDouble(), 6000.0 );
    }
  }
  else if ( ellipsoidal )
  {
    // Ashe county is about 1100 square kilometres
    SkrExpression ashe( "CASE WHEN \"NAME\" = 'Ashe' THEN $area / 1e6 END" );
    ashe.geomCalculator()->setSourceCrs( layer.crs().srsid() );
    ashe.geomCalculator()->setEllipsoid( "WGS84" );
    ashe.geomCalculator()->setProjectionsEnabled( true );
    QVERIFY( ashe.prepare( layer.pendingFields() ) );
    // The features are read again, this time with all attributes, because the condition needs
    // "NAME".
    layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
    double km2 = 0.0;
    while ( layer.nextFeature( f ) )
    {
      const QVariant v = ashe.evaluate( &f );
      // The CASE has no ELSE, so the other counties give NULL and are passed over.
      if ( v.isValid() )
        km2 = v.toDouble();
    }
    QVERIFY2( km2 > 1000 && km2 < 1200, qPrintable( QString::number( km2 ) ) );
  }

  // points and lines: $x, $y, $length against the geometry itself
  SkrVectorLayer cities( SkrTestUtils::testDataDir() + "/naturalearth_cities.shp", "cities", "ogr", false );
  QVERIFY( cities.isValid() );
  cities.select( SkrAttributeList(), SkrRectangle(), true, false );
  QVERIFY( cities.nextFeature( f ) );
  QCOMPARE( SkrExpression( "$x" ).evaluate( &f ).toDouble(), f.geometry()->asPoint().x() );
  QCOMPARE( SkrExpression( "$y" ).evaluate( &f ).toDouble(), f.geometry()->asPoint().y() );
  QCOMPARE( SkrExpression( "yat(0)" ).evaluate( &f ).toDouble(), f.geometry()->asPoint().y() );
  // A function that does not suit the kind of geometry gives NULL instead of 0: no length for a
  // point and, below, no $x or $area for a line.
  QVERIFY( !SkrExpression( "$length" ).evaluate( &f ).isValid() );

  SkrVectorLayer storms( SkrTestUtils::testDataDir() + "/storms_xyz.shp", "storms", "ogr", false );
  QVERIFY( storms.isValid() );
  storms.select( SkrAttributeList(), SkrRectangle(), true, false );
  QVERIFY( storms.nextFeature( f ) );
  // The expressions' own calculators are left untouched here, so this also shows that by default
  // they measure in plain coordinates.
  SkrDistanceArea planar;
  planar.setProjectionsEnabled( false );
  QCOMPARE( SkrExpression( "$length" ).evaluate( &f ).toDouble(), planar.measure( f.geometry() ) );
  QVERIFY( !SkrExpression( "$x" ).evaluate( &f ).isValid() );
  QVERIFY( !SkrExpression( "$area" ).evaluate( &f ).isValid() );
}

// Regular expressions are searched in runs of places so that a draw's budget can stop them;
// what they match, and what a replacement makes, is the toolkit's own: across the runs'
// edges, after empty matches, with captures, look-behinds and characters of two units.
void TestSkrExpression::regularExpressionsAsTheToolkits_data()
{
  QTest::addColumn<QString>( "pattern" );
  QTest::addColumn<QString>( "subject" );
  QTest::addColumn<QString>( "after" );

  // The number of places searched in one run. The subjects are sized from it, so the edges are
  // still hit when that number changes.
  const int run = SkrExpressionRegexp::searchRun();
  const QString as = QString( 3 * run, QLatin1Char( 'a' ) );
  QTest::newRow( "a match in the third run" ) << "b" << as + QStringLiteral( "b" ) + as << "<\\0>";
  // The last a is at index run - 2, the two b at run - 1 and run, and the c after them: the match
  // starts in the first run and ends beyond it.
  QTest::newRow( "a match across a run's edge" ) << "ab+c" << QString( run - 1, QLatin1Char( 'a' ) ) + QStringLiteral( "bbc" ) << "x";
  QTest::newRow( "a look-behind before the run" ) << "(?<=b)a" << QString( run, QLatin1Char( 'c' ) ) + QStringLiteral( "ba" ) << "#";
  QTest::newRow( "no match in a long text" ) << "z" << as << "x";
  // ^ may match at index 0 only. If each run were searched as a text of its own, further matches
  // would turn up at the runs' edges.
  QTest::newRow( "start of the text only" ) << "^a" << as << "b";
  QTest::newRow( "starts of lines" ) << "(?m)^a" << as + QStringLiteral( "\na" ) + as << "b";
  // \G matches where a search begins, so cutting the search into runs would add places at which it
  // holds. In a replacement, each a starts right where the previous match ended, so all of them
  // are replaced.
  QTest::newRow( "where the search starts" ) << "\\Ga" << as << "b";
  // (searched whole, the pattern compiled to look at the draw's flag at each place)
  QTest::newRow( "where the search starts, after settings" ) << "(*NO_START_OPT)(*UCP)(?:\\Gz|a(?=a))" << "z" + as << "-";
  QTest::newRow( "where the search starts, with captures" ) << "\\G(a)|(b)" << QStringLiteral( "aabab" ) << "<\\1\\2>";
  QTest::newRow( "where the search starts, in an alternative of names" ) << "(?J)(?<n>\\Ga)|(?<n>b)" << QStringLiteral( "abab" ) << "[\\1\\2]";
  QTest::newRow( "where the search starts, after a limit of its own" ) << "(*LIMIT_MATCH=100000)\\Gz|b" << QStringLiteral( "zab" ) + as + QStringLiteral( "b" ) << "-";
  QTest::newRow( "empty matches" ) << "x*" << QStringLiteral( "axxb" ) << "-";
  // The empty pattern matches between characters. The emoji takes two UTF-16 units, and no | may
  // be put between them.
  QTest::newRow( "empty matches over two units" ) << "" << QStringLiteral( "a\U0001F600b" ) << "|";
  QTest::newRow( "empty matches between CR and LF" ) << "(*CRLF)$|x?" << QStringLiteral( "a\r\nb" ) << "|";
  QTest::newRow( "captures" ) << "(\\w)(\\d)" << QStringLiteral( "a1 b2 c" ) << "\\2\\1";
  QTest::newRow( "a reference to no capture" ) << "(a)" << QStringLiteral( "aa" ) << "\\2\\1\\0";
  QTest::newRow( "a capture that took no part" ) << "(a)|b" << QStringLiteral( "ab" ) << "[\\1]";
  // There are twelve groups, so \12 is the twelfth. A thirteenth does not exist, which makes \13
  // the first group followed by the digit 3.
  QTest::newRow( "two digits of a reference" ) << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)" << QStringLiteral( "abcdefghijkl" ) << "\\12\\1\\13";
  QTest::newRow( "characters of two units" ) << "\\x{1F600}+" << QString( run - 1, QLatin1Char( 'a' ) ) + QStringLiteral( "\U0001F600\U0001F600" ) << "e";
  QTest::newRow( "case and classes" ) << "(?i)[^a-c]" << QStringLiteral( "ABCdef" ) << "_";
}

void TestSkrExpression::regularExpressionsAsTheToolkits()
{
  QFETCH( QString, pattern );
  QFETCH( QString, subject );
  QFETCH( QString, after );
  const SkrExpressionRegexp re( pattern, SkrExpressionValues::maxRegexpSteps(), SkrExpressionValues::maxRegexpHeap() );
  const QRegularExpression toolkit( pattern );
  QVERIFY2( re.isValid() && toolkit.isValid(), qPrintable( re.errorString() ) );
  // Compared as yes or no, so an outcome other than Matched fits only where Qt finds nothing.
  QCOMPARE( re.match( subject ) == SkrExpressionRegexp::Matched, toolkit.match( subject ).hasMatch() );
  QString replaced;
  // replace() goes on until nothing more is found, so NoMatch is its normal end, also for the rows
  // where it has replaced something.
  QCOMPARE( re.replace( subject, after, replaced ), SkrExpressionRegexp::NoMatch );
  // QString::replace() changes the string it is called on, hence the copy of the subject.
  QCOMPARE( replaced, QString( subject ).replace( toolkit, after ) );
}

// A draw that runs out of its time stops between its features, and now also within one: a
// regular expression that takes nearly its bound at each of millions of places, a LIKE of a
// long text and a long pattern (their lengths multiplied), replacements of long texts in a
// chain. Once the draw's flag is set, each stops with the reason, in both expression
// languages; without the flag set, or with short texts, they evaluate as ever.
void TestSkrExpression::evaluationStopsWithItsDraw_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<int>( "length" ); // of the value of the field "name": so many "a"
  QTest::addColumn<QVariant>( "unstopped" ); // its value when the draw goes on (invalid: not evaluated)

  // 2 << 20 is 2097152, twice 1 << 20. The text has no b, so the pattern fails only after trying
  // its alternatives at each place.
  QTest::newRow( "a regular expression at each of two million places" ) << "\"name\" ~ '(a|a){0,14}bX'" << ( 2 << 20 ) << QVariant();
  // searched whole in one call: it looks at the flag as it tries each place
  QTest::newRow( "a regular expression asserting where its search starts" ) << "\"name\" ~ '(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)'" << ( 2 << 20 ) << QVariant();
  QTest::newRow( "replacements of a regular expression asserting where its search starts" ) << "regexp_replace(\"name\", '(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)', 'x')" << ( 2 << 20 ) << QVariant();
  // \Gb fails at once, and a{3}$ matches at index 17 of the 20. Such a short text is evaluated to
  // its end even with the flag set.
  QTest::newRow( "an ordinary regular expression asserting where its search starts" ) << "\"name\" ~ '\\Gb|a{3}$'" << 20 << QVariant( 1 );
  // The pattern is % with 262144 times a and then b, against 1048576 times a. It can never match,
  // and comparing naively costs the product of the two lengths.
  QTest::newRow( "a LIKE of a long text and a long pattern" ) << "\"name\" LIKE ('%' || substr(\"name\", 1, 262144) || 'b')" << ( 1 << 20 ) << QVariant();
  // Each a becomes bb, which doubles the length to 2 << 20, and turning b into c keeps it.
  QTest::newRow( "replacements of a long text" ) << "length(regexp_replace(replace(\"name\", 'a', 'bb'), 'b', 'c'))" << ( 1 << 20 ) << QVariant( 2 << 20 );
  QTest::newRow( "a comparison of long texts" ) << "\"name\" = \"name\" || ''" << ( 1 << 20 ) << QVariant( 1 );
  QTest::newRow( "an ordinary regular expression" ) << "\"name\" ~ 'a{3}$'" << 20 << QVariant( 1 );
  QTest::newRow( "an ordinary LIKE" ) << "\"name\" LIKE 'aa%'" << 20 << QVariant( 1 );
}

void TestSkrExpression::evaluationStopsWithItsDraw()
{
  QFETCH( QString, text );
  QFETCH( int, length );
  QFETCH( QVariant, unstopped );
  SkrFieldMap fields;
  fields.insert( 0, SkrField( "name", QVariant::String ) );
  SkrFeature f( 1 );
  f.addAttribute( 0, QString( length, QLatin1Char( 'a' ) ) );
  // The budget looks at the flag only for texts from this length on, so the row's length decides
  // which half of the test applies.
  const bool longText = length >= SkrEvaluationBudget::longText();
  // Written by the stopper thread while the evaluation reads it, so it has to be atomic.
  std::atomic<bool> stop { false };

  SkrExpression exp( text );
  QVERIFY2( !exp.hasParserError(), qPrintable( exp.parserErrorString() ) );
  QVERIFY( exp.prepare( fields ) );
  // The same text in the older language. Its tree answers with a bool, so it is compared with
  // whether the expression's value is other than 0.
  SkrSearchString search;
  QVERIFY2( search.setString( text ), qPrintable( search.parserErrorMsg() ) );

  // the draw goes on: what the texts make (for the rows that take seconds, not minutes)
  if ( unstopped.isValid() )
  {
    // The flag counts only for what is evaluated while this object lives; it goes away at the end
    // of the block.
    const SkrEvaluationBudget::Scope scope( stop );
    QCOMPARE( exp.evaluate( &f ), unstopped );
    QVERIFY2( !exp.hasEvalError(), qPrintable( exp.evalErrorString() ) );
    QCOMPARE( search.tree()->checkAgainst( fields, f ), unstopped.toInt() != 0 );
  }

  if ( !longText )
  {
    // short texts never look: what they make whatever the flag says
    stop.store( true );
    const SkrEvaluationBudget::Scope scope( stop );
    QCOMPARE( exp.evaluate( &f ), unstopped );
    QCOMPARE( search.tree()->checkAgainst( fields, f ), unstopped.toInt() != 0 );
    return;
  }

  // stopped from another thread while it evaluates: the reason, long before the minutes the
  // unbounded match takes (with room for a slow machine and the sanitizers); what takes
  // less than the flag's wait is stopped by the flag already set
  for ( const bool inTheMiddle : { true, false } )
  {
    // Rows with a value finish by themselves, perhaps within the 200 milliseconds before the flag
    // is set. For them only the pass with the flag set beforehand has a certain outcome.
    if ( inTheMiddle && unstopped.isValid() )
      continue;
    // The flag is still set from an earlier pass, which would end this one at its first look.
    stop.store( false );
    QElapsedTimer timer;
    timer.start();
    std::thread stopper( [&stop, inTheMiddle] {
      if ( inTheMiddle )
        std::this_thread::sleep_for( std::chrono::milliseconds( 200 ) );
      stop.store( true );
    } );
    // Joining before the evaluation starts makes certain that the flag is set by then.
    if ( !inTheMiddle )
      stopper.join();
    QVariant result;
    {
      const SkrEvaluationBudget::Scope scope( stop );
      result = exp.evaluate( &f );
    }
    // Must come before the checks: a failed QVERIFY returns at once, and destroying a thread that
    // has not been joined ends the whole program.
    if ( inTheMiddle )
      stopper.join();
    QVERIFY( !result.isValid() );
    QVERIFY2( exp.hasEvalError() && exp.evalErrorString() == SkrEvaluationBudget::stoppedMessage(), qPrintable( exp.evalErrorString() ) );
    QVERIFY2( timer.elapsed() < 30000, qPrintable( QString::number( timer.elapsed() ) ) );
  }
  {
    // the older language
    const SkrEvaluationBudget::Scope scope( stop );
    // The flag is still set from the last pass of the loop, so no second thread is needed. A
    // stopped check counts as false, and only errorMsg() tells it from a feature that does not
    // match.
    QVERIFY( !search.tree()->checkAgainst( fields, f ) );
    QVERIFY2( search.tree()->errorMsg() == SkrEvaluationBudget::stoppedMessage(), qPrintable( search.tree()->errorMsg() ) );
  }

  // without a scope (the user's own selections) nothing stops
  if ( unstopped.isValid() )
    QCOMPARE( exp.evaluate( &f ), unstopped );
}

// However a pattern is searched (in runs of places, or whole in one call where it asserts
// where the search starts, its code looking at the flag at each place it tries, or before
// each of its items where a look at its start does not compile), a search through a long text
// stops with its draw, the flag set before or while it runs; without it, it searches on.
void TestSkrExpression::searchesStopWhateverThePatternHolds_data()
{
  // Each row takes another way through the search. All share (?:a|aa){1,15}c, which splits a run
  // of a in very many ways before it gives up for want of a c.
  QTest::addColumn<QString>( "pattern" );
  QTest::newRow( "searched in runs" ) << "(?:a|aa){1,15}c";
  QTest::newRow( "asserting where the search starts" ) << "(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)";
  QTest::newRow( "asserting where the search starts, after a limit of its own" ) << "(*LIMIT_MATCH=100000)(*NO_START_OPT)(?:\\Gz|(?:a|aa){1,15}c)";
}

void TestSkrExpression::searchesStopWhateverThePatternHolds()
{
  QFETCH( QString, pattern );
  const SkrExpressionRegexp re( pattern, SkrExpressionValues::maxRegexpSteps(), SkrExpressionValues::maxRegexpHeap() );
  QVERIFY2( re.isValid(), qPrintable( re.errorString() ) );
  // Holds neither c nor z, so no row can match, and a search can end early only through the flag.
  const QString subject( 2 << 20, QLatin1Char( 'a' ) );
  for ( const bool inTheMiddle : { false, true } )
  {
    // In the first pass the flag is set before the thread even starts; in the second it is set 200
    // milliseconds into the search.
    std::atomic<bool> stop { !inTheMiddle };
    QElapsedTimer timer;
    timer.start();
    std::thread stopper( [&stop, inTheMiddle] {
      if ( inTheMiddle )
        std::this_thread::sleep_for( std::chrono::milliseconds( 200 ) );
      stop.store( true );
    } );
    SkrExpressionRegexp::Outcome outcome;
    QString replaced;
    {
      const SkrEvaluationBudget::Scope scope( stop );
      // The two passes also use the two entry points: replace() with the flag already set, match()
      // with the flag set on the way.
      outcome = inTheMiddle ? re.match( subject ) : re.replace( subject, QStringLiteral( "x" ), replaced );
    }
    // Joined before the comparisons, which may return early. stop and the thread are locals, and
    // the thread still writes to stop.
    stopper.join();
    QCOMPARE( outcome, SkrExpressionRegexp::Stopped );
    // (unstopped, each takes minutes; room for a slow machine and the sanitizers)
    QVERIFY2( timer.elapsed() < 30000, qPrintable( QString::number( timer.elapsed() ) ) );
  }
  // the flag not set: a short text is searched to its end
  std::atomic<bool> stop { false };
  const SkrEvaluationBudget::Scope scope( stop );
  // All three patterns match "zaac" through "aac", and those with \Gz already at the z. "aaa" has
  // neither a c nor a z and so must give NoMatch, not Stopped.
  QCOMPARE( re.match( QStringLiteral( "zaac" ) ), SkrExpressionRegexp::Matched );
  QCOMPARE( re.match( QStringLiteral( "aaa" ) ), SkrExpressionRegexp::NoMatch );
}

// As the class and its slots are declared in this source file, the moc output is included right
// after the main function.
SKERRY_TEST_MAIN( TestSkrExpression )
#include "testskrexpression.moc"
