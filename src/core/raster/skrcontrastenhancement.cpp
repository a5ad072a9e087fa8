/*
 * Maps band values to display values through one function object, which function() picks: the
 * caller's own or the one makeOwnFunction() builds for the algorithm. The setters for the
 * algorithm and the limits first bring that object up to date, then drop the lookup table and, if
 * asked, sample the function into a new one. enhanceContrast() reads the table where it can and
 * otherwise asks the function directly, so a missing table costs time but no results.
 */
#include "skrcontrastenhancement.h"

#include "skrcliptominmaxenhancement.h"
#include "skrcontrastenhancementfunction.h"
#include "skrdeletionwatch.h"
#include "skrlinearminmaxenhancement.h"
#include "skrlinearminmaxenhancementwithclip.h"

#include <cmath>
#include <limits>

// Starts with NoEnhancement over the type's whole range. No table is built here, so values go
// through the function until a setter generates one.
SkrContrastEnhancement::SkrContrastEnhancement( SkrRasterDataType theDatatype )
  : mRasterDataType( theDatatype )
  , mMinimumValue( minimumValuePossible( theDatatype ) )
  , mMaximumValue( maximumValuePossible( theDatatype ) )
{
  makeOwnFunction();
}

// mOwnFunction is a unique_ptr and can't be copied, so the copy builds an equal one from the
// copied settings. The user function is shared: new limits set on either object reach it. The
// table stays valid because the settings it was made from are the same.
SkrContrastEnhancement::SkrContrastEnhancement( const SkrContrastEnhancement &other )
  : mContrastEnhancementAlgorithm( other.mContrastEnhancementAlgorithm )
  , mRasterDataType( other.mRasterDataType )
  , mMinimumValue( other.mMinimumValue )
  , mMaximumValue( other.mMaximumValue )
  , mUserFunction( other.mUserFunction )
  , mLookupTable( other.mLookupTable )
  , mLookupTableOffset( other.mLookupTableOffset )
  , mLookupTableValid( other.mLookupTableValid )
{
  makeOwnFunction();
}

SkrContrastEnhancement &SkrContrastEnhancement::operator=( const SkrContrastEnhancement &other )
{
  if ( this == &other )
    return *this;
  mContrastEnhancementAlgorithm = other.mContrastEnhancementAlgorithm;
  mRasterDataType = other.mRasterDataType;
  mMinimumValue = other.mMinimumValue;
  mMaximumValue = other.mMaximumValue;
  mUserFunction = other.mUserFunction;
  mLookupTable = other.mLookupTable;
  mLookupTableOffset = other.mLookupTableOffset;
  mLookupTableValid = other.mLookupTableValid;
  // Has to come after the assignments above, since it reads the algorithm, the type and the limits
  // from the members.
  makeOwnFunction();
  return *this;
}

// mOwnFunction is freed by its unique_ptr after this body has run; mUserFunction is a plain
// pointer and is left to its owner.
SkrContrastEnhancement::~SkrContrastEnhancement()
{
  SkrDeletionWatch::deleted( SkrDeletionWatch::ContrastEnhancement, this );
}

double SkrContrastEnhancement::maximumValuePossible( SkrRasterDataType type )
{
  switch ( type )
  {
    case SKR_Byte:
      return 255.0;
    case SKR_UInt16:
      return 65535.0;
    case SKR_Int16:
    case SKR_CInt16:
      return 32767.0;
    case SKR_UInt32:
      return 4294967295.0;
    case SKR_Int32:
    case SKR_CInt32:
      return 2147483647.0;
    case SKR_Float32:
    case SKR_CFloat32:
      return std::numeric_limits<float>::max();
    case SKR_Float64:
    case SKR_CFloat64:
      return std::numeric_limits<double>::max();
    case SKR_Unknown:
    case SKR_TypeCount:
      break;
  }
  // Unknown types get the widest range, that of double.
  return std::numeric_limits<double>::max();
}

double SkrContrastEnhancement::minimumValuePossible( SkrRasterDataType type )
{
  switch ( type )
  {
    case SKR_Byte:
    case SKR_UInt16:
    case SKR_UInt32:
      return 0.0;
    case SKR_Int16:
    case SKR_CInt16:
      return -32768.0;
    case SKR_Int32:
    case SKR_CInt32:
      return -2147483648.0;
    case SKR_Float32:
    case SKR_CFloat32:
      // The lowest float is the negated max(); numeric_limits::min() would be the smallest
      // positive normal number.
      return -std::numeric_limits<float>::max();
    case SKR_Float64:
    case SKR_CFloat64:
      return -std::numeric_limits<double>::max();
    case SKR_Unknown:
    case SKR_TypeCount:
      break;
  }
  return -std::numeric_limits<double>::max();
}

QString SkrContrastEnhancement::contrastEnhancementAlgorithmString( ContrastEnhancementAlgorithm algorithm )
{
  switch ( algorithm )
  {
    case StretchToMinimumMaximum:
      return QStringLiteral( "StretchToMinimumMaximum" );
    case StretchAndClipToMinimumMaximum:
      return QStringLiteral( "StretchAndClipToMinimumMaximum" );
    case ClipToMinimumMaximum:
      return QStringLiteral( "ClipToMinimumMaximum" );
    case UserDefinedEnhancement:
      return QStringLiteral( "UserDefinedEnhancement" );
    case NoEnhancement:
      break;
  }
  return QStringLiteral( "NoEnhancement" );
}

SkrContrastEnhancement::ContrastEnhancementAlgorithm SkrContrastEnhancement::contrastEnhancementAlgorithmFromString( const QString &name )
{
  // The match is exact, including case, so the names must stay the same as those written by
  // contrastEnhancementAlgorithmString().
  if ( name == QLatin1String( "StretchToMinimumMaximum" ) )
    return StretchToMinimumMaximum;
  if ( name == QLatin1String( "StretchAndClipToMinimumMaximum" ) )
    return StretchAndClipToMinimumMaximum;
  if ( name == QLatin1String( "ClipToMinimumMaximum" ) )
    return ClipToMinimumMaximum;
  if ( name == QLatin1String( "UserDefinedEnhancement" ) )
    return UserDefinedEnhancement;
  return NoEnhancement;
}

SkrContrastEnhancementFunction *SkrContrastEnhancement::function() const
{
  // Both conditions count: a user function stays stored but idle while a built-in algorithm is
  // chosen, and takes over again when UserDefinedEnhancement is set.
  if ( mContrastEnhancementAlgorithm == UserDefinedEnhancement && mUserFunction )
    return mUserFunction;
  return mOwnFunction.get();
}

void SkrContrastEnhancement::makeOwnFunction()
{
  switch ( mContrastEnhancementAlgorithm )
  {
    case StretchToMinimumMaximum:
      mOwnFunction.reset( new SkrLinearMinMaxEnhancement( mRasterDataType, mMinimumValue, mMaximumValue ) );
      break;
    case StretchAndClipToMinimumMaximum:
      mOwnFunction.reset( new SkrLinearMinMaxEnhancementWithClip( mRasterDataType, mMinimumValue, mMaximumValue ) );
      break;
    case ClipToMinimumMaximum:
      mOwnFunction.reset( new SkrClipToMinMaxEnhancement( mRasterDataType, mMinimumValue, mMaximumValue ) );
      break;
    case NoEnhancement:
    case UserDefinedEnhancement:
      // For UserDefinedEnhancement this is the stand-by that function() returns while no user
      // function is set.
      mOwnFunction.reset( new SkrContrastEnhancementFunction( mRasterDataType, mMinimumValue, mMaximumValue ) );
      break;
  }
}

void SkrContrastEnhancement::generateLookupTable()
{
  // Invalid until the table is completely filled, so each early return below leaves
  // enhanceContrast() working through the function.
  mLookupTableValid = false;
  mLookupTable.clear();
  // A 32-bit type would need 4294967296 entries, more than an int can count, and floating-point
  // types have values between whole numbers.
  if ( mRasterDataType != SKR_Byte && mRasterDataType != SKR_UInt16 && mRasterDataType != SKR_Int16 )
    return;
  // a user function may be written in another language and change its mind: no table
  if ( mContrastEnhancementAlgorithm == UserDefinedEnhancement )
    return;
  SkrContrastEnhancementFunction *f = function();
  if ( !f )
    return;
  const double lo = minimumValuePossible( mRasterDataType );
  const double hi = maximumValuePossible( mRasterDataType );
  // Both ends are included: Byte gives 255 - 0 + 1 = 256 entries, Int16 gives 32767 + 32768 + 1 =
  // 65536.
  const int size = static_cast<int>( hi - lo ) + 1;
  mLookupTable.resize( size );
  for ( int i = 0; i < size; ++i )
  {
    const double v = lo + i;
    // Values that are not drawn are stored as -1, so a table hit needs no range test of its own.
    mLookupTable[i] = f->isValueInDisplayableRange( v ) ? f->enhance( v ) : -1;
  }
  // Shifts the lowest value to index 0: for Int16 the offset is 32768, so -32768 lands on 0 and
  // 100 on 32868.
  mLookupTableOffset = -lo;
  mLookupTableValid = true;
}

int SkrContrastEnhancement::enhanceContrast( double value )
{
  if ( std::isnan( value ) )
    return -1;
  if ( mLookupTableValid )
  {
    const double idx = value + mLookupTableOffset;
    // Only whole numbers within the table are looked up. A Byte value of 12.5 has no entry and
    // goes on to the function, as does 300.
    if ( idx >= 0 && idx < mLookupTable.size() && std::floor( idx ) == idx )
      return mLookupTable.at( static_cast<int>( idx ) );
  }
  SkrContrastEnhancementFunction *f = function();
  if ( !f )
    return -1;
  // The range test comes first because a function's enhance() need not refuse values itself; the
  // base one clamps them.
  if ( !f->isValueInDisplayableRange( value ) )
    return -1;
  return f->enhance( value );
}

bool SkrContrastEnhancement::isValueInDisplayableRange( double value )
{
  SkrContrastEnhancementFunction *f = function();
  return f && f->isValueInDisplayableRange( value );
}

void SkrContrastEnhancement::setContrastEnhancementAlgorithm( ContrastEnhancementAlgorithm algorithm, bool generateTable )
{
  mContrastEnhancementAlgorithm = algorithm;
  // The new function must exist before generateLookupTable() samples it, and it takes the current
  // limits from the members.
  makeOwnFunction();
  mLookupTableValid = false;
  if ( generateTable )
    generateLookupTable();
}

void SkrContrastEnhancement::setContrastEnhancementFunction( SkrContrastEnhancementFunction *function )
{
  mUserFunction = function;
  mLookupTableValid = false;
  if ( function )
  {
    // mOwnFunction may still be that of the previous algorithm; function() passes over it as long
    // as the user function is set.
    mContrastEnhancementAlgorithm = UserDefinedEnhancement;
  }
  else if ( mContrastEnhancementAlgorithm == UserDefinedEnhancement )
  {
    // Replaces a function possibly left from an earlier algorithm by the base one. The algorithm
    // itself stays UserDefinedEnhancement.
    makeOwnFunction();
  }
}

void SkrContrastEnhancement::setMaximumValue( double value, bool generateTable )
{
  const double hi = maximumValuePossible( mRasterDataType );
  // Capped at the type's largest value: 300 becomes 255 for Byte.
  mMaximumValue = value > hi ? hi : value;
  if ( mOwnFunction )
    mOwnFunction->setMaximumValue( mMaximumValue );
  // Kept up to date even while a built-in algorithm is active, so the limits are right if it is
  // chosen again.
  if ( mUserFunction )
    mUserFunction->setMaximumValue( mMaximumValue );
  mLookupTableValid = false;
  if ( generateTable )
    generateLookupTable();
}

void SkrContrastEnhancement::setMinimumValue( double value, bool generateTable )
{
  const double lo = minimumValuePossible( mRasterDataType );
  // Only the lower end is limited: -5 becomes 0 for Byte. The order of minimum and maximum is not
  // checked.
  mMinimumValue = value < lo ? lo : value;
  if ( mOwnFunction )
    mOwnFunction->setMinimumValue( mMinimumValue );
  if ( mUserFunction )
    mUserFunction->setMinimumValue( mMinimumValue );
  mLookupTableValid = false;
  if ( generateTable )
    generateLookupTable();
}
