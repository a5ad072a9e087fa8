/*
 * Qt Test cases for turning raster cell values into display output: grey levels from contrast
 * enhancement, colours from the shader functions, and alpha from the transparency lists. The
 * table-driven tests get rows from a matching _data slot, while the others build their objects
 * inline. A result of -1 from enhanceContrast(), or false from shade(), means the cell is not
 * drawn. Much of the checking concerns state that can go stale or be shared: lookup tables and
 * colour caches after a setter call, and function objects reached from copies. Tests share no
 * objects, so they can run in any order.
 */
#include "skrtestutils.h"

#include "skrcliptominmaxenhancement.h"
#include "skrcolorrampshader.h"
#include "skrcontrastenhancement.h"
#include "skrcontrastenhancementfunction.h"
#include "skrfreakoutshader.h"
#include "skrlinearminmaxenhancement.h"
#include "skrlinearminmaxenhancementwithclip.h"
#include "skrpseudocolorshader.h"
#include "skrrastershader.h"
#include "skrrastertransparency.h"

#include <QDomDocument>

#include <cmath>
#include <limits>

// Qt Test calls the private slots by name through the meta-object, so a new test has to be
// declared here as a private slot. A slot named after a test with _data appended is not run as a
// test; it fills the table that the test reads with QFETCH.
class TestSkrContrastEnhancement : public QObject
{
    Q_OBJECT

  private slots:
    void enhance_data();
    void enhance();
    void lookupTableMatchesFunction_data();
    void lookupTableMatchesFunction();
    void typeLimits();
    void copiesAreIndependent();
    void userFunctionStaysTheCallers();
    void colorRamp_data();
    void colorRamp();
    void colorRampCacheFollowsChanges();
    void pseudoColorEnds();
    void shaderOwnsAndSharesFunction();
    void transparency();
};

typedef SkrContrastEnhancement CE;

void TestSkrContrastEnhancement::enhance_data()
{
  // The enums travel as int and enhance() casts them back. In the expected column, -1 stands for a
  // value that must not be drawn; 0 to 255 is a grey level.
  QTest::addColumn<int>( "algorithm" );
  QTest::addColumn<int>( "type" );
  QTest::addColumn<double>( "minimum" );
  QTest::addColumn<double>( "maximum" );
  QTest::addColumn<double>( "value" );
  QTest::addColumn<int>( "expected" );

  // no enhancement: bytes as they are, other types spread over their whole range
  QTest::newRow( "none byte" ) << int( CE::NoEnhancement ) << int( CE::SKR_Byte ) << 10.0 << 20.0 << 77.0 << 77;
  QTest::newRow( "none uint16 top" ) << int( CE::NoEnhancement ) << int( CE::SKR_UInt16 ) << 0.0 << 1.0 << 65535.0 << 255;
  // The minimum and maximum of 0 and 1 must have no effect here. Spreading -32768..32767 over
  // 0..255 puts 0 at 32768 / 65535 * 255 = 127.502, so 128 shows that the result is rounded, not
  // cut off.
  QTest::newRow( "none int16 middle" ) << int( CE::NoEnhancement ) << int( CE::SKR_Int16 ) << 0.0 << 1.0 << 0.0 << 128;
  // stretch: linear between min and max, clamped outside
  QTest::newRow( "stretch mid" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 150.0 << 128;
  QTest::newRow( "stretch below" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 50.0 << 0;
  QTest::newRow( "stretch above" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 250.0 << 255;
  // (0.5 - -1) / 2 * 255 = 191.25, which gives 191. The byte row with 150 between 100 and 200
  // gives 127.5 and is expected to round up to 128.
  QTest::newRow( "stretch float" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Float32 ) << -1.0 << 1.0 << 0.5 << 191;
  // With minimum equal to maximum the linear formula would divide by zero; the value at that
  // single point is expected to come out as 255.
  QTest::newRow( "stretch empty range" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Float64 ) << 5.0 << 5.0 << 5.0 << 255;
  // stretch and clip: outside the range is not drawn
  QTest::newRow( "stretch clip in" ) << int( CE::StretchAndClipToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 200.0 << 255;
  QTest::newRow( "stretch clip out" ) << int( CE::StretchAndClipToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 201.0 << -1;
  // clip only: in range keeps its value
  QTest::newRow( "clip in" ) << int( CE::ClipToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 150.0 << 150;
  QTest::newRow( "clip out" ) << int( CE::ClipToMinimumMaximum ) << int( CE::SKR_Byte ) << 100.0 << 200.0 << 99.0 << -1;
  // NaN is rejected even by the plain stretch, which otherwise clamps instead of refusing.
  QTest::newRow( "nan" ) << int( CE::StretchToMinimumMaximum ) << int( CE::SKR_Float32 ) << 0.0 << 1.0 << std::numeric_limits<double>::quiet_NaN() << -1;
}

void TestSkrContrastEnhancement::enhance()
{
  QFETCH( int, algorithm );
  QFETCH( int, type );
  QFETCH( double, minimum );
  QFETCH( double, maximum );
  QFETCH( double, value );
  QFETCH( int, expected );

  // Runs the same row with the table flag off and then on in the setters, so both settings must
  // give the same answer, including for the floating point types.
  for ( bool table : { false, true } )
  {
    CE ce( static_cast<CE::SkrRasterDataType>( type ) );
    ce.setMinimumValue( minimum, table );
    ce.setMaximumValue( maximum, table );
    ce.setContrastEnhancementAlgorithm( static_cast<CE::ContrastEnhancementAlgorithm>( algorithm ), table );
    QCOMPARE( ce.enhanceContrast( value ), expected );
    // Ties the two methods together: a value is displayable exactly when enhanceContrast() does
    // not return -1.
    QCOMPARE( ce.isValueInDisplayableRange( value ), expected >= 0 );
  }
}

void TestSkrContrastEnhancement::lookupTableMatchesFunction_data()
{
  QTest::addColumn<int>( "type" );
  QTest::newRow( "byte" ) << int( CE::SKR_Byte );
  QTest::newRow( "int16" ) << int( CE::SKR_Int16 );
  QTest::newRow( "uint16" ) << int( CE::SKR_UInt16 );
}

void TestSkrContrastEnhancement::lookupTableMatchesFunction()
{
  QFETCH( int, type );
  const CE::SkrRasterDataType t = static_cast<CE::SkrRasterDataType>( type );
  // Counts through the enumerators by number, so it relies on their order. An algorithm added
  // after ClipToMinimumMaximum is not covered until this bound is moved.
  for ( int a = CE::NoEnhancement; a <= CE::ClipToMinimumMaximum; ++a )
  {
    CE withTable( t );
    CE without( t );
    withTable.setContrastEnhancementAlgorithm( static_cast<CE::ContrastEnhancementAlgorithm>( a ), true );
    without.setContrastEnhancementAlgorithm( static_cast<CE::ContrastEnhancementAlgorithm>( a ), false );
    for ( CE *ce : { &withTable, &without } )
    {
      // set in an order that makes a stale table show
      ce->setMaximumValue( 180, ce == &withTable );
      // The limits 20 and 180 fit all three types, so neither is clamped. They come after the
      // algorithm, so a table filled earlier with the full range would give wrong grey levels
      // below.
      ce->setMinimumValue( 20, ce == &withTable );
    }
    const double lo = CE::minimumValuePossible( t );
    const double hi = CE::maximumValuePossible( t );
    // Takes about a thousand samples across the type. For bytes the step is about 0.26, so whole
    // values repeat; for the 16-bit types it is about 65.7, which puts only two or three samples
    // between 20 and 180.
    for ( double v = lo; v <= hi; v += ( hi - lo ) / 997.0 )
    {
      // These types hold whole numbers, so the fractional step is floored first. Otherwise the
      // function would see a fraction that a table index cannot represent.
      const double iv = std::floor( v );
      QCOMPARE( withTable.enhanceContrast( iv ), without.enhanceContrast( iv ) );
    }
  }
}

void TestSkrContrastEnhancement::typeLimits()
{
  QCOMPARE( CE::maximumValuePossible( CE::SKR_Byte ), 255.0 );
  QCOMPARE( CE::minimumValuePossible( CE::SKR_Int16 ), -32768.0 );
  QCOMPARE( CE::maximumValuePossible( CE::SKR_UInt32 ), 4294967295.0 );
  // The lowest float is the negated maximum; numeric_limits<float>::min() would be the smallest
  // positive normal value.
  QCOMPARE( CE::minimumValuePossible( CE::SKR_Float32 ), -double( std::numeric_limits<float>::max() ) );
  CE ce;
  QCOMPARE( ce.rasterDataType(), CE::SKR_Byte );
  QCOMPARE( ce.minimumValue(), 0.0 );
  QCOMPARE( ce.maximumValue(), 255.0 );
  // values beyond the type are clamped
  ce.setMaximumValue( 1000 );
  QCOMPARE( ce.maximumValue(), 255.0 );
  // The string form must survive a round trip, and an unknown string falls back to NoEnhancement.
  QCOMPARE( CE::contrastEnhancementAlgorithmFromString( CE::contrastEnhancementAlgorithmString( CE::StretchAndClipToMinimumMaximum ) ),
            CE::StretchAndClipToMinimumMaximum );
  QCOMPARE( CE::contrastEnhancementAlgorithmFromString( QStringLiteral( "bogus" ) ), CE::NoEnhancement );
}

void TestSkrContrastEnhancement::copiesAreIndependent()
{
  auto *original = new CE( CE::SKR_Byte );
  original->setContrastEnhancementAlgorithm( CE::StretchToMinimumMaximum );
  original->setMinimumValue( 100 );
  original->setMaximumValue( 200 );
  CE copy( *original );
  // Copy construction and assignment are separate code paths, so both are checked against the same
  // original.
  CE assigned;
  assigned = *original;
  delete original; // the copies must not use its function
  QCOMPARE( copy.contrastEnhancementAlgorithm(), CE::StretchToMinimumMaximum );
  QCOMPARE( copy.enhanceContrast( 150 ), 128 );
  copy.setMaximumValue( 150 );
  // The new maximum makes 150 the top of the copy's range, hence 255. The assigned object still
  // stretches 100..200 and gives 128, so the change did not leak across.
  QCOMPARE( copy.enhanceContrast( 150 ), 255 );
  QCOMPARE( assigned.enhanceContrast( 150 ), 128 );
}

namespace
{
  // A caller-supplied function whose results differ from the built-in ones: it halves the value
  // and refuses 200 and above. The destructor increments the caller's counter, which reveals any
  // deletion.
  class HalfFunction : public SkrContrastEnhancementFunction
  {
    public:
      HalfFunction( int *deleted )
        : SkrContrastEnhancementFunction( SkrContrastEnhancement::SKR_Byte, 0, 255 )
        , mDeleted( deleted )
      {}
      ~HalfFunction() override { ++*mDeleted; }
      int enhance( double value ) override { return static_cast<int>( value / 2 ); }
      bool isValueInDisplayableRange( double value ) override { return value < 200; }
      int *mDeleted;
  };
}

void TestSkrContrastEnhancement::userFunctionStaysTheCallers()
{
  // Declared before f because the destructor of f writes to it. The inner block ends the lives of
  // ce and its copy while f still exists, so the final check sees only deletions made by them.
  int deleted = 0;
  HalfFunction f( &deleted );
  {
    CE ce( CE::SKR_Byte );
    ce.setContrastEnhancementFunction( &f );
    QCOMPARE( ce.contrastEnhancementAlgorithm(), CE::UserDefinedEnhancement );
    QCOMPARE( ce.enhanceContrast( 100 ), 50 );
    // Half of 210 would be 105; -1 shows that isValueInDisplayableRange() is consulted and
    // overrides enhance().
    QCOMPARE( ce.enhanceContrast( 210 ), -1 );
    CE copy( ce );
    QCOMPARE( copy.enhanceContrast( 100 ), 50 );
    // switching to a built-in algorithm and back keeps the caller's function
    ce.setContrastEnhancementAlgorithm( CE::StretchToMinimumMaximum );
    // The built-in stretch over the full byte range gives 255, where the halving function would
    // refuse the value.
    QCOMPARE( ce.enhanceContrast( 255 ), 255 );
    ce.setContrastEnhancementAlgorithm( CE::UserDefinedEnhancement );
    QCOMPARE( ce.enhanceContrast( 100 ), 50 );
    ce.setContrastEnhancementFunction( nullptr );
    // A null function is accepted and brings back the unenhanced byte value, 100 instead of 50.
    QCOMPARE( ce.enhanceContrast( 100 ), 100 );
  }
  QCOMPARE( deleted, 0 );
}

void TestSkrContrastEnhancement::colorRamp_data()
{
  QTest::addColumn<int>( "type" );
  QTest::addColumn<double>( "value" );
  QTest::addColumn<bool>( "found" );
  QTest::addColumn<QColor>( "color" );

  typedef SkrColorRampShader S;
  // The rows assume the ramp built in colorRamp(): 0 black, 10 red 200, 20 green 100. A value
  // below the first entry takes the first colour, but one above the last is not found.
  QTest::newRow( "interpolated below" ) << int( S::INTERPOLATED ) << -5.0 << true << QColor( 0, 0, 0 );
  QTest::newRow( "interpolated exact" ) << int( S::INTERPOLATED ) << 10.0 << true << QColor( 200, 0, 0 );
  QTest::newRow( "interpolated between" ) << int( S::INTERPOLATED ) << 5.0 << true << QColor( 100, 0, 0 );
  // Halfway from 10 to 20, red falls from 200 to 100 while green rises from 0 to 50.
  QTest::newRow( "interpolated second span" ) << int( S::INTERPOLATED ) << 15.0 << true << QColor( 100, 50, 0 );
  QTest::newRow( "interpolated above" ) << int( S::INTERPOLATED ) << 21.0 << false << QColor( 0, 0, 0 );
  QTest::newRow( "discrete first" ) << int( S::DISCRETE ) << 0.0 << true << QColor( 0, 0, 0 );
  // Discrete picks the first entry whose value is not below the input, so 7 gets the colour of 10
  // without blending.
  QTest::newRow( "discrete up to entry" ) << int( S::DISCRETE ) << 7.0 << true << QColor( 200, 0, 0 );
  QTest::newRow( "discrete last" ) << int( S::DISCRETE ) << 20.0 << true << QColor( 0, 100, 0 );
  QTest::newRow( "discrete above" ) << int( S::DISCRETE ) << 20.5 << false << QColor( 0, 0, 0 );
  QTest::newRow( "exact hit" ) << int( S::EXACT ) << 20.0 << true << QColor( 0, 100, 0 );
  QTest::newRow( "exact miss" ) << int( S::EXACT ) << 19.0 << false << QColor( 0, 0, 0 );
}

void TestSkrContrastEnhancement::colorRamp()
{
  QFETCH( int, type );
  QFETCH( double, value );
  QFETCH( bool, found );
  QFETCH( QColor, color );

  SkrColorRampShader shader;
  // given out of order: the shader sorts by value
  shader.setColorRampItemList( QList<SkrColorRampShader::ColorRampItem>()
                               << SkrColorRampShader::ColorRampItem( 20, QColor( 0, 100, 0 ) )
                               << SkrColorRampShader::ColorRampItem( 0, QColor( 0, 0, 0 ) )
                               << SkrColorRampShader::ColorRampItem( 10, QColor( 200, 0, 0 ), QStringLiteral( "ten" ) ) );
  shader.setColorRampType( static_cast<SkrColorRampShader::ColorRamp_TYPE>( type ) );
  QCOMPARE( shader.colorRampItemList().first().value, 0.0 );
  for ( int pass = 0; pass < 2; ++pass ) // the second pass reads the cache
  {
    // Starting at -1 makes an output that was never written fail the comparison, since no expected
    // colour has a negative part. Where nothing is found, the colour column is only a filler and
    // is not compared.
    int r = -1, g = -1, b = -1;
    QCOMPARE( shader.shade( value, &r, &g, &b ), found );
    if ( found )
      QCOMPARE( QColor( r, g, b ), color );
  }
}

void TestSkrContrastEnhancement::colorRampCacheFollowsChanges()
{
  SkrColorRampShader shader;
  shader.setColorRampItemList( QList<SkrColorRampShader::ColorRampItem>() << SkrColorRampShader::ColorRampItem( 1, Qt::red ) );
  shader.setColorRampType( QStringLiteral( "EXACT" ) );
  QCOMPARE( shader.colorRampTypeAsQString(), QStringLiteral( "EXACT" ) );
  int r, g, b;
  QVERIFY( shader.shade( 1, &r, &g, &b ) );
  QCOMPARE( r, 255 );
  // The same value 1 now maps to blue. A colour cached by the earlier shade() call would still
  // return red, so replacing the list has to drop the cache.
  shader.setColorRampItemList( QList<SkrColorRampShader::ColorRampItem>() << SkrColorRampShader::ColorRampItem( 1, Qt::blue ) );
  QVERIFY( shader.shade( 1, &r, &g, &b ) );
  QCOMPARE( b, 255 );
  QCOMPARE( r, 0 );
  // A cache limit of zero must not stop shading from working.
  shader.setMaximumColorCacheSize( 0 );
  QVERIFY( shader.shade( 1, &r, &g, &b ) );
  shader.setColorRampType( QStringLiteral( "nonsense" ) );
  QCOMPARE( shader.colorRampType(), SkrColorRampShader::INTERPOLATED );
}

void TestSkrContrastEnhancement::pseudoColorEnds()
{
  SkrPseudoColorShader pseudo( 0, 300 );
  int r, g, b;
  QVERIFY( pseudo.shade( 0, &r, &g, &b ) );
  QCOMPARE( QColor( r, g, b ), QColor( 0, 0, 255 ) );
  QVERIFY( pseudo.shade( 300, &r, &g, &b ) );
  QCOMPARE( QColor( r, g, b ), QColor( 255, 0, 0 ) );
  QVERIFY( pseudo.shade( 150, &r, &g, &b ) );
  // The middle of the range has full green; red and blue are left unchecked there.
  QCOMPARE( g, 255 );
  QVERIFY( !pseudo.shade( 301, &r, &g, &b ) );
  pseudo.setMaximumValue( 600 );
  // 450 lies beyond the old maximum of 300, so this passes only if the new limit reaches shade().
  QVERIFY( pseudo.shade( 450, &r, &g, &b ) );

  SkrFreakOutShader freak( 0, 30 );
  QVERIFY( freak.shade( 0, &r, &g, &b ) );
  QVERIFY( !freak.shade( -1, &r, &g, &b ) );

  SkrRasterShaderFunction base;
  // The base class has no colours to offer, so it refuses the value and is expected to leave red
  // at 0.
  QVERIFY( !base.shade( 1, &r, &g, &b ) );
  QCOMPARE( r, 0 );
}

void TestSkrContrastEnhancement::shaderOwnsAndSharesFunction()
{
  SkrRasterShader shader( 10, 20 );
  QVERIFY( !shader.rasterShaderFunction() );
  int r, g, b;
  // Without a function the shader reports failure even for a value inside its range.
  QVERIFY( !shader.shade( 15, &r, &g, &b ) );
  shader.setRasterShaderFunction( new SkrPseudoColorShader() );
  // the function takes the shader's range
  QCOMPARE( shader.rasterShaderFunction()->minimumValue(), 10.0 );
  QCOMPARE( shader.rasterShaderFunction()->maximumValue(), 20.0 );
  shader.setMaximumValue( 40 );
  QCOMPARE( shader.rasterShaderFunction()->maximumValue(), 40.0 );
  {
    SkrRasterShader copy( shader );
    // Copies point at the same function object, so a range change made through one shader is
    // visible through the other.
    QCOMPARE( copy.rasterShaderFunction(), shader.rasterShaderFunction() );
  }
  // the copy is gone; the shared function lives on
  QVERIFY( shader.shade( 10, &r, &g, &b ) );
  QCOMPARE( QColor( r, g, b ), QColor( 0, 0, 255 ) );
}

void TestSkrContrastEnhancement::transparency()
{
  SkrRasterTransparency t;
  // With nothing listed, a value gets the global alpha, which is 255 unless passed as the second
  // argument.
  QCOMPARE( t.alphaValue( 5.0 ), 255 );
  QCOMPARE( t.alphaValue( 5.0, 100 ), 100 );
  t.initializeTransparentPixelList( 5.0 );
  QCOMPARE( t.alphaValue( 5.0 ), 0 );
  SkrRasterTransparency::TransparentSingleValuePixel half;
  half.pixelValue = 7;
  half.percentTransparent = 50;
  // Appends to the current list so the entry for 5 stays first; the XML checks at the end depend
  // on that order.
  t.setTransparentSingleValuePixelList( t.transparentSingleValuePixelList() << half );
  // 50 percent of the global alpha 200 leaves 100, so the entry scales the global value.
  QCOMPARE( t.alphaValue( 7.0, 200 ), 100 );
  QCOMPARE( t.alphaValue( std::numeric_limits<double>::quiet_NaN() ), 0 );
  t.initializeTransparentPixelList( 1, 2, 3 );
  QCOMPARE( t.alphaValue( 1, 2, 3 ), 0 );
  // All three bands have to match; a different blue alone leaves the pixel opaque.
  QCOMPARE( t.alphaValue( 1, 2, 4 ), 255 );
  // out-of-range global values are clamped
  QCOMPARE( t.alphaValue( 9.0, 999 ), 255 );

  QDomDocument doc;
  QDomElement root = doc.createElement( QStringLiteral( "r" ) );
  doc.appendChild( root );
  t.writeXml( doc, root );
  SkrRasterTransparency back;
  back.readXml( root );
  // Both lists are written together: the single-value list still holds 5 and 7, because filling
  // the three-value list did not clear it.
  QCOMPARE( back.transparentSingleValuePixelList().size(), 2 );
  QCOMPARE( back.transparentSingleValuePixelList().at( 1 ).percentTransparent, 50.0 );
  QCOMPARE( back.transparentThreeValuePixelList().size(), 1 );
  QCOMPARE( back.transparentThreeValuePixelList().at( 0 ).blue, 3.0 );
}

// Q_OBJECT is used in a .cpp here, so the moc output has to be included at the end, after the
// class definition.
SKERRY_TEST_MAIN( TestSkrContrastEnhancement )
#include "testskrcontrastenhancement.moc"
