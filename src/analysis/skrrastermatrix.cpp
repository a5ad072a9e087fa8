#include "skrrastermatrix.h"

#include <cmath>
#include <limits>

namespace
{
  const double kNaN = std::numeric_limits<double>::quiet_NaN();

  // comparisons and logic give 1 or 0, and no data where an operand is no data
  inline double truth( bool b, double a, double c )
  {
    return std::isnan( a ) || std::isnan( c ) ? kNaN : ( b ? 1.0 : 0.0 );
  }

  template<typename F>
  void combine( std::vector<double> &out, bool leftIsNumber, double leftNumber, const double *left,
                bool rightIsNumber, double rightNumber, const double *right, size_t n, F f )
  {
    double *o = out.data();
    if ( leftIsNumber && rightIsNumber )
      return;
    if ( leftIsNumber )
    {
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( leftNumber, right[i] );
    }
    else if ( rightIsNumber )
    {
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( left[i], rightNumber );
    }
    else
    {
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( left[i], right[i] );
    }
  }

  template<typename F>
  bool run( SkrRasterMatrix &self, std::vector<double> &selfData, bool &selfIsNumber, double &selfNumber,
            int &columns, int &rows, const SkrRasterMatrix &other, F f )
  {
    if ( selfIsNumber && other.isNumber() )
    {
      selfNumber = f( selfNumber, other.number() );
      return true;
    }
    if ( !selfIsNumber && !other.isNumber() && ( columns != other.nColumns() || rows != other.nRows() ) )
      return false;
    if ( selfIsNumber )
    {
      columns = other.nColumns();
      rows = other.nRows();
      selfData.resize( other.size() );
      combine( selfData, true, selfNumber, nullptr, false, 0.0, other.data(), other.size(), f );
      selfIsNumber = false;
      return true;
    }
    combine( selfData, false, 0.0, selfData.data(), other.isNumber(), other.number(), other.data(), selfData.size(), f );
    Q_UNUSED( self )
    return true;
  }
}

SkrRasterMatrix::SkrRasterMatrix( int columns, int rows )
  : mColumns( columns )
  , mRows( rows )
  , mIsNumber( false )
  , mData( static_cast<size_t>( std::max( 0, columns ) ) * std::max( 0, rows ), 0.0 )
{
}

SkrRasterMatrix::SkrRasterMatrix( double number )
  : mNumber( number )
{
}

void SkrRasterMatrix::setNumber( double number )
{
  mIsNumber = true;
  mNumber = number;
  mColumns = mRows = 0;
  mData.clear();
}

void SkrRasterMatrix::setSize( int columns, int rows )
{
  mIsNumber = false;
  mColumns = std::max( 0, columns );
  mRows = std::max( 0, rows );
  mData.resize( static_cast<size_t>( mColumns ) * mRows );
}

bool SkrRasterMatrix::apply( TwoArgOperator op, const SkrRasterMatrix &other )
{
  switch ( op )
  {
    case opPLUS:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return a + b; } );
    case opMINUS:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return a - b; } );
    case opMUL:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return a * b; } );
    case opDIV:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return b == 0.0 ? kNaN : a / b; } );
    case opPOW:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return std::pow( a, b ); } );
    case opEQ:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a == b, a, b ); } );
    case opNE:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a != b, a, b ); } );
    case opGT:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a > b, a, b ); } );
    case opLT:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a < b, a, b ); } );
    case opGE:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a >= b, a, b ); } );
    case opLE:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a <= b, a, b ); } );
    case opAND:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a != 0.0 && b != 0.0, a, b ); } );
    case opOR:
      return run( *this, mData, mIsNumber, mNumber, mColumns, mRows, other, []( double a, double b ) { return truth( a != 0.0 || b != 0.0, a, b ); } );
  }
  return false;
}

void SkrRasterMatrix::apply( OneArgOperator op )
{
  double ( *f )( double ) = nullptr;
  switch ( op )
  {
    case opSQRT:
      f = []( double a ) { return std::sqrt( a ); };
      break;
    case opSIN:
      f = []( double a ) { return std::sin( a ); };
      break;
    case opCOS:
      f = []( double a ) { return std::cos( a ); };
      break;
    case opTAN:
      f = []( double a ) { return std::tan( a ); };
      break;
    case opASIN:
      f = []( double a ) { return std::asin( a ); };
      break;
    case opACOS:
      f = []( double a ) { return std::acos( a ); };
      break;
    case opATAN:
      f = []( double a ) { return std::atan( a ); };
      break;
    case opSIGN:
      f = []( double a ) { return -a; };
      break;
  }
  if ( mIsNumber )
  {
    mNumber = f( mNumber );
    return;
  }
  double *d = mData.data();
  const size_t n = mData.size();
  for ( size_t i = 0; i < n; ++i )
    d[i] = f( d[i] );
}
