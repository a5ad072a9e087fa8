/*
 * Exercises one filter language from several sides: a text is parsed into a tree, the tree is
 * evaluated against a feature, printed and parsed again, translated into an OGR attribute filter,
 * and finally used to select features in a layer. The expression engine reads many of the same
 * texts and serves as a second opinion on the answer. Parsing and evaluation tests share the
 * fields and the feature that initTestCase() fills in, while the translation and layer tests take
 * their fields from temporary copies of the nc data. Tables in the _data functions pair each text
 * with the outcome that the test of the same name expects.
 */
#include "skrexpression.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrogrfilter.h"
#include "skrsearchstring.h"
#include "skrsearchtreenode.h"
#include "skrtestutils.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QLocale>
#include <QtTest/QtTest>

#include <gdal.h>
#include <ogr_api.h>

#include <memory>

// The fixture feature: name 'Ashe', pop 1200, density 2.5, nothing NULL, point (3 4), id 17.
class TestSkrSearchString : public QObject
{
    Q_OBJECT

  private slots:
    // A node never becomes its own operand or list item, directly or further down.
    void cyclesAreRefused()
    {
      // Operands belong to the node they are given to, so inner is made on the heap and goes away
      // with root, which lives on the stack. A cycle would break that ownership and make walks
      // over the tree endless.
      SkrSearchTreeNode *inner = new SkrSearchTreeNode( SkrSearchTreeNode::opNOT, new SkrSearchTreeNode( 1.0 ), nullptr );
      SkrSearchTreeNode root( SkrSearchTreeNode::opAND, inner, new SkrSearchTreeNode( 2.0 ) );
      QVERIFY( !root.setLeft( &root ) );
      QVERIFY( !root.setRight( &root ) );
      QVERIFY( !inner->setLeft( &root ) );
      QVERIFY( !inner->setRight( &root ) );
      QVERIFY( !inner->append( &root ) );
      QVERIFY( !inner->append( inner ) );
      // The refused calls must leave the tree as it was. The text needs no parentheses because NOT
      // binds tighter than AND.
      QCOMPARE( root.makeSearchString(), QStringLiteral( "NOT 1 AND 2" ) );
      QVERIFY( root.setRight( nullptr ) );
      // Giving a node the operand it already holds must keep that operand. As a replaced operand
      // is deleted, a setter that did not notice the same pointer would be left holding a freed
      // node.
      QVERIFY( root.setLeft( root.Left() ) );
      QVERIFY( !root.Right() && root.Left() == inner );
    }

    // Qt Test calls initTestCase() before the other slots, wherever it is declared, and runs a
    // _data slot ahead of the test it names, once for the whole table.
    void initTestCase();
    void matching_data();
    void matching();
    void parserErrors_data();
    void parserErrors();
    void treeBuilding();
    void values();
    void ogrTranslation_data();
    void ogrTranslation();
    void layerSelection_data();
    void layerSelection();

  private:
    //! Ids of the features of \a path that OGR returns for \a filter (all with an empty one); false when OGR refuses it.
    static bool ogrIds( const QString &path, const QString &filter, SkrFeatureIds &ids );

    // The keys 0 to 3 are the attribute indexes under which mFeature holds its values. A column
    // name is resolved through this map, so the two must be kept in step.
    SkrFieldMap mFields;
    SkrFeature mFeature;
};

void TestSkrSearchString::initTestCase()
{
  // Fixes Qt's default locale, so that conversions relying on it read and write 2.5 with a point
  // whatever the machine is set to.
  QLocale::setDefault( QLocale::c() );
  mFields.insert( 0, SkrField( "name", QVariant::String ) );
  mFields.insert( 1, SkrField( "pop", QVariant::Int ) );
  mFields.insert( 2, SkrField( "density", QVariant::Double ) );
  mFields.insert( 3, SkrField( "nothing", QVariant::Int ) );
  mFeature = SkrFeature( 17 );
  mFeature.addAttribute( 0, QString( "Ashe" ) );
  mFeature.addAttribute( 1, 1200 );
  mFeature.addAttribute( 2, 2.5 );
  // A null variant that still has a type: the attribute is present but NULL, which differs from a
  // column that does not exist.
  mFeature.addAttribute( 3, QVariant( QVariant::Int ) );
  mFeature.setGeometry( SkrGeometry::fromWkt( "POINT(3 4)" ) );
}

void TestSkrSearchString::matching_data()
{
  // An expected false covers a condition that is false as well as one that comes out NULL. An
  // evaluation error is neither, and matching() checks for it separately.
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<bool>( "matches" );

  QTest::newRow( "equal" ) << "name = 'Ashe'" << true;
  QTest::newRow( "equal is case sensitive" ) << "name = 'ashe'" << false;
  QTest::newRow( "number" ) << "\"pop\" >= 1200 AND density < 3" << true;
  QTest::newRow( "numeric string" ) << "pop = '1200'" << true;
  // Whole-number division would give 1 here; the expected 1.2 needs real division although pop is
  // an integer field.
  QTest::newRow( "arithmetic is real" ) << "pop / 1000 = 1.2" << true;
  QTest::newRow( "like" ) << "name LIKE 'A_h%'" << true;
  QTest::newRow( "ilike" ) << "name ILIKE 'ASHE'" << true;
  QTest::newRow( "not like" ) << "name NOT LIKE 'A%'" << false;
  // The pattern matches the "she" at the end of 'Ashe', so a regular expression need not cover the
  // whole text.
  QTest::newRow( "regex" ) << "name ~ 'sh.$'" << true;
  QTest::newRow( "in" ) << "pop IN (1, 1200)" << true;
  QTest::newRow( "not in" ) << "name NOT IN ('Ashe')" << false;
  QTest::newRow( "is null" ) << "nothing IS NULL" << true;
  QTest::newRow( "is not null" ) << "nothing IS NOT NULL" << false;
  QTest::newRow( "null comparison" ) << "nothing = 0" << false;
  // Three-valued logic: nothing = 0 is NULL and NOT NULL is NULL again, which counts as no match.
  // Treating the inner comparison as plain false would turn this row true.
  QTest::newRow( "not of null stays null" ) << "NOT (nothing = 0)" << false;
  QTest::newRow( "null or true" ) << "nothing = 0 OR pop > 1" << true;
  // Concatenation binds tighter than the comparison and turns the number into text: 'ASHE' and 4
  // give 'ASHE4'.
  QTest::newRow( "functions" ) << "upper(name) || length(name) = 'ASHE4'" << true;
  // Positions count from 1: replace() gives 'Axe', and two characters from position 2 are 'xe'.
  QTest::newRow( "substr replace" ) << "substr(replace(name, 'sh', 'x'), 2, 2) = 'xe'" << true;
  // The density 2.5 must become 2, not be rounded up to 3.
  QTest::newRow( "conversions" ) << "toint(density) = 2 AND tostring(pop) = '1200' AND toreal('2.5') = density" << true;
  QTest::newRow( "math" ) << "sqrt(16) + atan2(0, 1) = 4" << true;
  // Vertex numbers count from 0, unlike the positions of substr().
  QTest::newRow( "geometry" ) << "$x = 3 AND $y = 4 AND xat(0) = 3 AND yat(0) = 4" << true;
  QTest::newRow( "id rownum" ) << "$id = 17 AND $rownum = 5" << true;
  QTest::newRow( "unary minus" ) << "-pop < -1000" << true;
  // Powers group from the right: 2 ^ (3 ^ 2) is 2 ^ 9 = 512, whereas grouping from the left would
  // give 8 ^ 2 = 64.
  QTest::newRow( "power" ) << "2 ^ 3 ^ 2 = 512" << true;
  // NOT applies to the whole comparison 1 = 2 and gives true. Were it applied to the 1 alone, the
  // row would compare 0 with 2 and fail.
  QTest::newRow( "precedence" ) << "1 + 2 * 3 = 7 AND NOT 1 = 2" << true;
  QTest::newRow( "area of a point" ) << "$area IS NULL AND $length IS NULL" << true;
}

void TestSkrSearchString::matching()
{
  QFETCH( QString, text );
  QFETCH( bool, matches );

  SkrSearchString search;
  QVERIFY2( search.setString( text ), qPrintable( search.parserErrorMsg() ) );
  QCOMPARE( search.string(), text );
  QVERIFY( !search.isEmpty() );
  SkrSearchTreeNode *tree = search.tree();
  // The row number is state of the tree and not of the feature, so it must be set before
  // evaluating; the $rownum row expects this 5.
  tree->setCurrentRowNumber( 5 );
  SkrFeature f( mFeature );
  QCOMPARE( tree->checkAgainst( mFields, f ), matches );
  // checkAgainst() returns false both for a feature that does not match and for an error, so rows
  // expecting false would pass on an error without this check.
  QVERIFY2( !tree->hasError(), qPrintable( tree->errorMsg() ) );

  // the attribute-map form agrees
  SkrGeometry geom( *f.geometry() );
  // This form receives attributes and a geometry but no feature id, so the result is not compared
  // for a text that uses $id.
  const bool byMap = tree->checkAgainst( mFields, f.attributeMap(), &geom );
  if ( !text.contains( "$id" ) )
    QCOMPARE( byMap, matches );

  // the text made from the tree parses back to the same tree
  const QString made = tree->makeSearchString();
  SkrSearchString again( made );
  QVERIFY2( again.tree(), qPrintable( made + ": " + again.parserErrorMsg() ) );
  // The comparison is with the printed text and not the original, since printing changes the
  // spelling: name, for instance, comes out as "name" in double quotes.
  QCOMPARE( again.tree()->makeSearchString(), made );
  // The printed text does not carry the row number, so the new tree needs it set again.
  again.tree()->setCurrentRowNumber( 5 );
  QCOMPARE( again.tree()->checkAgainst( mFields, f ), matches );

  // and the expression engine reads the same text to the same answer
  if ( !text.contains( "$rownum" ) && !text.contains( " / " ) )
  {
    SkrExpression exp( text );
    QVERIFY2( !exp.hasParserError(), qPrintable( exp.parserErrorString() ) );
    QVERIFY( exp.prepare( mFields ) );
    // The engine returns a value and not a yes or no. A NULL result converts to 0 and so counts as
    // no match, as it does in the tree.
    QCOMPARE( exp.evaluate( &f ).toInt() != 0, matches );
  }
}

void TestSkrSearchString::parserErrors_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "message" );

  // Positions count from 1, and an early end is reported just past the text: "name =" has six
  // characters, hence position 7.
  QTest::newRow( "dangling" ) << "name =" << "unexpected end of search string, expecting a value at position 7";
  QTest::newRow( "is without null" ) << "name IS 3" << "expecting NULL after IS at position 9";
  QTest::newRow( "unknown function" ) << "frob(name)" << "unknown function frob at position 1";
  // A wrong argument count is reported at the start of the function's name, not at the argument
  // where the trouble shows.
  QTest::newRow( "arguments" ) << "substr(name, 1)" << "function substr expects 3 argument(s), 2 given at position 1";
  // The position is that of the opening quote, the eighth character, and not the end of the text
  // where the search for the closing one stopped.
  QTest::newRow( "unterminated" ) << "name = 'x" << "unterminated string at position 8";
}

void TestSkrSearchString::parserErrors()
{
  QFETCH( QString, text );
  QFETCH( QString, message );

  // Starts from a valid search so that the checks after the failed parse have an earlier state to
  // find intact.
  SkrSearchString search( "pop > 1" );
  QVERIFY( !search.setString( text ) );
  QVERIFY2( search.parserErrorMsg().endsWith( message ), qPrintable( search.parserErrorMsg() ) );
  // a failed parse leaves the string and tree as they were
  QCOMPARE( search.string(), QStringLiteral( "pop > 1" ) );
  QVERIFY( search.tree() );
  // Blank text is no error: it is accepted and replaces the earlier search with an empty one.
  QVERIFY( search.setString( "   " ) );
  QVERIFY( search.isEmpty() );
}

void TestSkrSearchString::treeBuilding()
{
  // pop > 1000 AND name LIKE 'A%', built by hand; quoted texts lose their quotes
  SkrSearchTreeNode *tree = new SkrSearchTreeNode( SkrSearchTreeNode::opAND,
      new SkrSearchTreeNode( SkrSearchTreeNode::opGT, new SkrSearchTreeNode( "\"pop\"", true ), new SkrSearchTreeNode( 1000.0 ) ),
      new SkrSearchTreeNode( SkrSearchTreeNode::opLike, new SkrSearchTreeNode( "name", true ), new SkrSearchTreeNode( "'A''%'", false ) ) );
  // Printing puts column names in double quotes and doubles a single quote inside a text, so that
  // the result can be parsed again.
  QCOMPARE( tree->makeSearchString(), QStringLiteral( "\"pop\" > 1000 AND \"name\" LIKE 'A''%'" ) );
  QCOMPARE( tree->Right()->Right()->string(), QStringLiteral( "A'%" ) );
  // The names come without quotes and in the order in which the tree reads from left to right.
  QCOMPARE( tree->referencedColumns(), QStringList() << "pop" << "name" );
  QCOMPARE( tree->columnRefNodes().count(), 2 );
  QVERIFY( !tree->needsGeometry() );

  // replacing an operand deletes the old one; the tree owns the new one
  tree->Right()->setRight( new SkrSearchTreeNode( "A%", false ) );
  SkrFeature f( mFeature );
  QVERIFY( tree->checkAgainst( mFields, f ) );

  // the search string keeps a copy of the tree it is given
  SkrSearchString search;
  QVERIFY( search.setTree( tree ) );
  QCOMPARE( search.string(), tree->makeSearchString() );
  // setTree() did not take over the tree, so it is still the caller's to delete. The check that
  // follows would read freed nodes if the search held on to the original.
  delete tree;
  QVERIFY( search.tree()->checkAgainst( mFields, f ) );
  SkrSearchString copy( search );
  search.clear();
  QVERIFY( search.isEmpty() );
  // Copying a search copies its tree too, so clearing the source leaves the copy usable.
  QVERIFY( copy.tree()->checkAgainst( mFields, f ) );
  QVERIFY( search.setTree( nullptr ) );
  QVERIFY( search.isEmpty() );

  // errors: an operator without operands, an unknown column, text in arithmetic
  SkrSearchTreeNode lonely( SkrSearchTreeNode::opAND, nullptr, nullptr );
  QVERIFY( !lonely.Left() && !lonely.Right() );
  QVERIFY( !lonely.checkAgainst( mFields, f ) );
  QVERIFY( lonely.hasError() );
  // Parsing knows nothing of the fields, so an unknown column still gives a tree; the error
  // appears only when the tree is checked against a field map.
  SkrSearchString unknown( "missing = 1" );
  QVERIFY( !unknown.tree()->checkAgainst( mFields, f ) );
  QCOMPARE( unknown.tree()->errorMsg(), QStringLiteral( "Column 'missing' not found" ) );
  SkrSearchString text( "name * 2 > 1" );
  QVERIFY( !text.tree()->checkAgainst( mFields, f ) );
  QCOMPARE( text.tree()->errorMsg(), QStringLiteral( "Cannot convert 'Ashe' to a number" ) );
  // Division by zero stops the evaluation with an error rather than giving NULL or infinity.
  SkrSearchString zero( "pop / 0 > 1" );
  QVERIFY( !zero.tree()->checkAgainst( mFields, f ) );
  QCOMPARE( zero.tree()->errorMsg(), QStringLiteral( "Division by zero" ) );
  // the error goes with the next good check
  QVERIFY( !zero.setString( "pop >" ) );
  QVERIFY( zero.setString( "pop > 1" ) );
  QVERIFY( zero.tree()->checkAgainst( mFields, f ) );
  QVERIFY( !zero.tree()->hasError() );
}

void TestSkrSearchString::values()
{
  SkrSearchTreeValue a( 2.0 ), b( QString( "10" ) ), c( QString( "abc" ) ), d( QString( "ABC" ) ), null;
  // As texts, "2" would sort after "10" and give 1. A text that reads as a number is compared by
  // value with a number, and 2 < 10 gives -1.
  QCOMPARE( SkrSearchTreeValue::compare( a, b ).number(), -1.0 ); // numerically, not as text
  // The case-sensitive order follows character codes, where 'a' (97) comes after 'A' (65).
  QCOMPARE( SkrSearchTreeValue::compare( c, d ).number(), 1.0 );
  QCOMPARE( SkrSearchTreeValue::compare( c, d, Qt::CaseInsensitive ).number(), 0.0 );
  // compare() answers a NULL operand with an error, whereas the "null comparison" row above must
  // evaluate without one. NULL therefore has to be dealt with before compare() is relied on.
  QVERIFY( SkrSearchTreeValue::compare( a, null ).isError() );
  QVERIFY( null.isNull() && !null.isNumeric() && !null.isError() );
  const SkrSearchTreeValue error( 3, "broken" );
  QVERIFY( error.isError() );
  QCOMPARE( error.string(), QStringLiteral( "broken" ) );

  SkrSearchString s( "pop * 2" );
  SkrFeature f( mFeature );
  SkrSearchTreeValue value;
  // A null node stands for the tree the call is made on: 1200 * 2 gives 2400.
  QVERIFY( s.tree()->getValue( value, nullptr, mFields, f ) );
  QCOMPARE( value.number(), 2400.0 );
  SkrSearchString bad( "name + 1" );
  // The node evaluated may belong to another tree. The error from 'Ashe' + 1 is then recorded on
  // the node the call was made on, which is where the check below looks for it.
  QVERIFY( !s.tree()->getValue( value, bad.tree(), mFields, f ) );
  QVERIFY( value.isError() );
  QVERIFY( s.tree()->hasError() );
}

bool TestSkrSearchString::ogrIds( const QString &path, const QString &filter, SkrFeatureIds &ids )
{
  ids.clear();
  // Opens the file apart from the layer under test, so the ids come from OGR alone and not through
  // the provider.
  GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !ds )
    return false;
  OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
  // A refused filter is an expected outcome here, so its message is kept quiet. The handler must
  // be popped again on each way out after this point, and the reset keeps an older error from
  // being taken for one of this run.
  CPLPushErrorHandler( CPLQuietErrorHandler );
  CPLErrorReset();
  // OGR takes a null pointer as the request to lift the filter.
  bool ok = OGR_L_SetAttributeFilter( layer, filter.isEmpty() ? nullptr : filter.toUtf8().constData() ) == OGRERR_NONE;
  if ( ok )
  {
    OGR_L_ResetReading( layer );
    while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
    {
      ids.insert( OGR_F_GetFID( f ) );
      OGR_F_Destroy( f );
    }
    // OGR_L_GetNextFeature() returns null at the end and also on failure; only the last error
    // tells a complete reading from a broken one.
    ok = CPLGetLastErrorType() < CE_Failure;
  }
  CPLPopErrorHandler();
  GDALClose( ds );
  return ok;
}

void TestSkrSearchString::ogrTranslation_data()
{
  QTest::addColumn<QString>( "text" );
  // What the test demands of OGR depends on this value: with Exact the same ids as the library,
  // with Superset at least those ids, and with NoFilter nothing, as no filter is run.
  QTest::addColumn<int>( "match" );

  QTest::newRow( "number" ) << "BIR74 > 5000" << int( SkrOgrFilter::Exact );
  QTest::newRow( "arithmetic" ) << "BIR74 * 2 - SID74 >= 10000" << int( SkrOgrFilter::Exact );
  QTest::newRow( "unary minus" ) << "-SID79 < -10" << int( SkrOgrFilter::Exact );
  QTest::newRow( "in numbers" ) << "SID74 IN (0, 1, 2)" << int( SkrOgrFilter::Exact );
  QTest::newRow( "not in numbers" ) << "SID74 NOT IN (0, 1, 2)" << int( SkrOgrFilter::Exact );
  QTest::newRow( "not" ) << "NOT (BIR74 > 5000 OR CRESS_ID < 10)" << int( SkrOgrFilter::Exact );
  QTest::newRow( "is null" ) << "NAME IS NULL OR FIPSNO IS NOT NULL" << int( SkrOgrFilter::Exact );
  QTest::newRow( "text equality" ) << "NAME = 'Ashe'" << int( SkrOgrFilter::Superset );
  // OGR's own SQL ignores case when it compares texts with =, so it may return 'Ashe' where the
  // library finds nothing. Hence text equality is a superset only.
  QTest::newRow( "text equality wrong case" ) << "NAME = 'ashe'" << int( SkrOgrFilter::Superset );
  QTest::newRow( "like" ) << "NAME LIKE 'C%' AND BIR74 * 2 > 1000" << int( SkrOgrFilter::Superset );
  QTest::newRow( "like lower case" ) << "NAME LIKE 'c%'" << int( SkrOgrFilter::Superset );
  QTest::newRow( "ilike" ) << "NAME ILIKE 'c%'" << int( SkrOgrFilter::Superset );
  QTest::newRow( "in texts" ) << "NAME IN ('Wake', 'wake', 'Ashe')" << int( SkrOgrFilter::Superset );
  // Leaving out one side of an AND can only let more features through, so the part that translates
  // is still usable. An OR has no such freedom: dropping a side would lose matches.
  QTest::newRow( "and keeps the part that translates" ) << "BIR74 > 5000 AND NAME ~ 'e$'" << int( SkrOgrFilter::Superset );
  QTest::newRow( "or of exact and loose" ) << "BIR74 > 20000 OR NAME = 'Wake'" << int( SkrOgrFilter::Superset );
  // Negation turns a superset into a subset. If the inner filter also returned a 'wake', its
  // negation would leave that feature out although the library matches it, so no filter may be
  // given.
  QTest::newRow( "not of loose" ) << "NOT NAME = 'Wake'" << int( SkrOgrFilter::NoFilter );
  QTest::newRow( "text order" ) << "NAME < 'B'" << int( SkrOgrFilter::NoFilter );
  QTest::newRow( "number vs text" ) << "BIR74 = '1091'" << int( SkrOgrFilter::NoFilter );
  // Search strings divide as real numbers, while SQLite divides whole numbers without a remainder:
  // 2001 / 2 > 1000 is true for 1000.5 but false for 1000.
  QTest::newRow( "division" ) << "BIR74 / 2 > 1000" << int( SkrOgrFilter::NoFilter );
  // The doubled backslash is C++ escaping; the pattern itself is A\%.
  QTest::newRow( "escaped pattern" ) << "NAME LIKE 'A\\%'" << int( SkrOgrFilter::NoFilter );
  QTest::newRow( "function" ) << "upper(NAME) = 'ASHE'" << int( SkrOgrFilter::NoFilter );
}

void TestSkrSearchString::ogrTranslation()
{
  QFETCH( QString, text );
  QFETCH( int, match );

  // copies: the provider opens what it can for update, and a GeoPackage opened so is written to
  QTemporaryDir dir;
  for ( const QString &file : { QStringLiteral( "nc.shp" ), QStringLiteral( "nc.gpkg" ) } )
  {
    const QString path = SkrTestUtils::copyTestData( file, dir.path() );
    SkrVectorLayer layer( path, "nc", "ogr", false );
    QVERIFY( layer.isValid() );
    const SkrFieldMap fields = layer.pendingFields();

    SkrSearchString search( text );
    QVERIFY2( search.tree(), qPrintable( search.parserErrorMsg() ) );
    QString filter;
    // The expected kind is the same for both file formats, so the translation must not depend on
    // the driver that will run the filter.
    QCOMPARE( int( SkrOgrFilter::fromSearchString( search, fields, filter ) ), match );
    SkrExpression exp( text );
    QVERIFY( exp.prepare( fields ) );
    QString expFilter;
    QCOMPARE( int( SkrOgrFilter::fromExpression( exp, fields, expFilter ) ), match );
    // Both engines must produce the same filter text, not merely the same kind of match.
    QCOMPARE( expFilter, filter );

    // the library's answer, by each engine
    SkrFeatureIds library, byExpression;
    layer.select( layer.pendingAllAttributesList(), SkrRectangle(), false, false );
    SkrFeature f;
    while ( layer.nextFeature( f ) )
    {
      if ( search.tree()->checkAgainst( fields, f ) )
        library.insert( f.id() );
      QVERIFY2( !search.tree()->hasError(), qPrintable( search.tree()->errorMsg() ) );
      if ( exp.evaluate( &f ).toInt() != 0 )
        byExpression.insert( f.id() );
    }
    QCOMPARE( byExpression, library );
    // An empty result would be contained in whatever OGR returns and prove nothing. Only the rows
    // recognised here may find no feature; 0x5c is the backslash of the escaped pattern.
    QVERIFY( !library.isEmpty() || text.contains( QLatin1Char( 0x5c ) ) || text.contains( "IS NULL" ) || text.contains( "ashe" ) || text.contains( "'c%'" ) );

    if ( match == SkrOgrFilter::NoFilter )
      continue;
    SkrFeatureIds ogr;
    const bool ran = ogrIds( path, filter, ogr );
    if ( !ran )
    {
      // a dialect without the operator (SQLite has no ILIKE) refuses the filter
      QVERIFY2( file == QLatin1String( "nc.gpkg" ) && text.contains( "ILIKE" ), qPrintable( filter ) );
      continue;
    }
    // For a superset, the ids common to both sets must be the library's whole set: with 1, 2, 3
    // from OGR and 1, 3 from the library, the common part is 1, 3 and the check passes.
    if ( match == SkrOgrFilter::Exact )
      QCOMPARE( ogr, library );
    else
      QVERIFY2( ( ogr & library ) == library, qPrintable( filter ) );
  }
}

void TestSkrSearchString::layerSelection_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "shapefile" ) << "nc.shp";
  QTest::newRow( "geopackage" ) << "nc.gpkg";
}

void TestSkrSearchString::layerSelection()
{
  QFETCH( QString, file );

  QTemporaryDir dir;
  const QString path = SkrTestUtils::copyTestData( file, dir.path() );
  SkrVectorLayer layer( path, "nc", "ogr", false );
  QVERIFY( layer.isValid() );

  // The second text uses ILIKE, which the GeoPackage's SQLite refuses as a filter. The layer must
  // arrive at the right ids all the same.
  const QStringList expressions = QStringList()
                                  << "\"BIR74\" * 2 > 10000 AND \"NAME\" LIKE 'C%'"
                                  << "\"NAME\" ILIKE 'c%' OR \"SID74\" IN (0, 1)"
                                  << "\"NAME\" = 'Wake'"
                                  << "NOT \"BIR74\" > 5000 AND length(\"NAME\") > 6"
                                  << "$area > 0.2";
  for ( const QString &text : expressions )
  {
    // the same ids as evaluating every feature in the library
    SkrExpression exp( text );
    QVERIFY( exp.prepare( layer.pendingFields() ) );
    SkrFeatureIds expected;
    layer.select( layer.pendingAllAttributesList(), SkrRectangle(), true, false );
    SkrFeature f;
    while ( layer.nextFeature( f ) )
    {
      if ( exp.evaluate( &f ).toInt() != 0 )
        expected.insert( f.id() );
    }
    // Guards against a text that matches nothing, for which the comparisons below would say
    // little.
    QVERIFY( !expected.isEmpty() );

    SkrFeatureIds ids;
    QString error;
    QVERIFY2( layer.featuresMatchingExpression( text, false, ids, error ), qPrintable( error ) );
    QCOMPARE( ids, expected );

    // among the selected features only
    SkrFeatureIds some;
    // Counting from 0 takes the first, third, fifth id and so on, so at least one real feature is
    // selected even for the text that matches a single county.
    int n = 0;
    for ( SkrFeatureId id : qAsConst( expected ) )
    {
      if ( n++ % 2 == 0 )
        some.insert( id );
    }
    // An id that belongs to no feature. It must drop out of the new selection, which is why it is
    // removed from the expected set before comparing.
    some.insert( -12345 );
    layer.setSelectedFeatures( some );
    QVERIFY( layer.selectByExpression( text, true, error ) );
    some.remove( -12345 );
    QCOMPARE( layer.selectedFeaturesIds(), some );
    layer.removeSelection();
    // With nothing selected, a search among the selected features succeeds and finds none; it does
    // not fall back to the whole layer.
    QVERIFY( layer.featuresMatchingExpression( text, true, ids, error ) );
    QVERIFY( ids.isEmpty() );
  }

  // the attribute filter is lifted afterwards: counts and reading see every feature again
  QCOMPARE( layer.featureCount(), 100L );
  layer.select( SkrAttributeList(), SkrRectangle(), false, false );
  int count = 0;
  SkrFeature f;
  while ( layer.nextFeature( f ) )
    ++count;
  QCOMPARE( count, 100 );

  // with edits pending, the edited values count (nothing goes to OGR)
  QVERIFY( layer.startEditing() );
  const int nameIndex = layer.fieldNameIndex( "NAME" );
  SkrFeatureIds wake;
  QString error;
  // Nothing has been changed yet, so this finds the id under the stored name; the later checks
  // follow that same feature under its new one.
  QVERIFY( layer.featuresMatchingExpression( "\"NAME\" = 'Wake'", false, wake, error ) );
  QCOMPARE( wake.count(), 1 );
  QVERIFY( layer.changeAttributeValue( *wake.begin(), nameIndex, QString( "Renamed" ) ) );
  SkrFeatureIds now;
  QVERIFY( layer.featuresMatchingExpression( "\"NAME\" = 'Wake'", false, now, error ) );
  QVERIFY( now.isEmpty() );
  QVERIFY( layer.featuresMatchingExpression( "\"NAME\" = 'Renamed'", false, now, error ) );
  QCOMPARE( now, wake );
  QVERIFY( layer.rollBack() );

  // errors leave the selection alone and say why
  layer.setSelectedFeatures( wake );
  // The three failures arise at different stages: parsing the text, resolving its column, and
  // computing with a feature's value.
  QVERIFY( !layer.selectByExpression( "\"NAME\" = ", false, error ) );
  QVERIFY2( error.contains( "position" ), qPrintable( error ) );
  QVERIFY( !layer.selectByExpression( "\"nope\" = 1", false, error ) );
  QCOMPARE( error, QStringLiteral( "Column 'nope' not found" ) );
  QVERIFY( !layer.selectByExpression( "\"NAME\" * 2 > 1", false, error ) );
  QVERIFY2( error.startsWith( "Cannot convert" ), qPrintable( error ) );
  QCOMPARE( layer.selectedFeaturesIds(), wake );

  // the provider refuses a filter that does not fit the data source, and keeps reading all
  SkrVectorDataProvider *provider = layer.dataProvider();
  QVERIFY( !provider->setAttributeFilter( "\"BIR74\" > > 1" ) );
  QVERIFY( provider->setAttributeFilter( "\"BIR74\" > 5000" ) );
  // Both counts stay at 100 while the filter is set: it narrows what is read, not what is counted.
  QCOMPARE( layer.featureCount(), 100L );
  QCOMPARE( provider->updateFeatureCount(), 100L );
  provider->select( SkrAttributeList(), SkrRectangle(), false, false );
  count = 0;
  while ( provider->nextFeature( f ) )
    ++count;
  // Strict limits on both sides show that the filter took effect on reading without shutting out
  // all features.
  QVERIFY( count > 0 && count < 100 );
  // An empty string lifts the filter, and the reading started after it must return all 100
  // features again.
  QVERIFY( provider->setAttributeFilter( QString() ) );
  provider->select( SkrAttributeList(), SkrRectangle(), false, false );
  count = 0;
  while ( provider->nextFeature( f ) )
    ++count;
  QCOMPARE( count, 100 );
}

SKERRY_TEST_MAIN( TestSkrSearchString )
#include "testskrsearchstring.moc"
