/*
 * Evaluates one step of an expression over a whole block of doubles, or over a single number
 * standing for a block of any size. A two-operand step picks its formula once by operator and
 * hands it to assignTwo, which settles the shape of the result and loops over the cells; a
 * one-operand step copies its source and then transforms the copy in place. Results go into the
 * receiving object, so its memory can serve step after step. NaN marks a cell without data.
 */
#include "skrrastermatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
  const double kNaN = std::numeric_limits<double>::quiet_NaN();

  // comparisons and logic give 1 or 0, and no data where an operand is no data
  inline double truth( bool b, double a, double c )
  {
    // The test is needed because a comparison with NaN yields an ordinary bool: NaN != 3 is true
    // and would give 1, turning a no-data cell into a value.
    return std::isnan( a ) || std::isnan( c ) ? kNaN : ( b ? 1.0 : 0.0 );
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
  // Size and data are emptied with the switch, so size() is 0 for a number. Clearing keeps the
  // vector's capacity for a later setSize().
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
  // One factor is widened before multiplying: 50000 x 50000 cells is 2.5 billion, beyond a 32-bit
  // int. Cells that existed before keep their old values, so callers must write each one.
  mData.resize( static_cast<size_t>( mColumns ) * mRows );
}

void SkrRasterMatrix::apply( OneArgOperator op )
{
  // Lambdas without captures convert to a plain function pointer, which lets one loop below serve
  // every operator.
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
    // This is the unary minus, not the sign of the value: 3 becomes -3.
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

namespace
{
  // Both operands must be objects other than out: setSize() makes out a block, and a number
  // operand that was out would lose its kind before it is read below.
  template<typename F>
  bool assignTwo( SkrRasterMatrix &out, const SkrRasterMatrix &a, const SkrRasterMatrix &b, F f )
  {
    if ( a.isNumber() && b.isNumber() )
    {
      out.setNumber( f( a.number(), b.number() ) );
      return true;
    }
    // Shapes must match, not just cell counts: 2 x 3 against 3 x 2 fails. The return comes before
    // out is touched, so it keeps its former content.
    if ( !a.isNumber() && !b.isNumber() && ( a.nColumns() != b.nColumns() || a.nRows() != b.nRows() ) )
      return false;
    const SkrRasterMatrix &shape = a.isNumber() ? b : a;
    out.setSize( shape.nColumns(), shape.nRows() );
    double *o = out.data();
    const size_t n = out.size();
    // Operand order is kept in each branch because f need not be symmetric: the number 2 minus the
    // block 5, 7 gives -3, -5.
    if ( a.isNumber() )
    {
      const double x = a.number();
      const double *y = b.data();
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( x, y[i] );
    }
    else if ( b.isNumber() )
    {
      const double *x = a.data();
      const double y = b.number();
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( x[i], y );
    }
    else
    {
      const double *x = a.data();
      const double *y = b.data();
      for ( size_t i = 0; i < n; ++i )
        o[i] = f( x[i], y[i] );
    }
    return true;
  }
}

bool SkrRasterMatrix::assign( TwoArgOperator op, const SkrRasterMatrix &a, const SkrRasterMatrix &b )
{
  switch ( op )
  {
    case opPLUS:
      return assignTwo( *this, a, b, []( double x, double y ) { return x + y; } );
    case opMINUS:
      return assignTwo( *this, a, b, []( double x, double y ) { return x - y; } );
    case opMUL:
      return assignTwo( *this, a, b, []( double x, double y ) { return x * y; } );
    case opDIV:
      // A zero divisor gives NaN instead of infinity, since infinity could become an ordinary
      // number again further on: 1 / (1 / 0) would end as 0.
      return assignTwo( *this, a, b, []( double x, double y ) { return y == 0.0 ? kNaN : x / y; } );
    case opPOW:
      return assignTwo( *this, a, b, []( double x, double y ) { return std::pow( x, y ); } );
    case opEQ:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x == y, x, y ); } );
    case opNE:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x != y, x, y ); } );
    case opGT:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x > y, x, y ); } );
    case opLT:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x < y, x, y ); } );
    case opGE:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x >= y, x, y ); } );
    case opLE:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x <= y, x, y ); } );
    case opAND:
      // Any value but 0 counts as true, so -0.5 and 2 give 1. No data wins even where the other
      // operand would decide: 0 with NaN gives NaN, as does 1 with NaN in opOR.
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x != 0.0 && y != 0.0, x, y ); } );
    case opOR:
      return assignTwo( *this, a, b, []( double x, double y ) { return truth( x != 0.0 || y != 0.0, x, y ); } );
  }
  return false;
}

void SkrRasterMatrix::assign( OneArgOperator op, const SkrRasterMatrix &a )
{
  if ( a.isNumber() )
    setNumber( a.number() );
  else
  {
    // The size is set first so that the copy has room. The source must be another object because
    // std::copy does not allow its destination to start inside the source range.
    setSize( a.nColumns(), a.nRows() );
    std::copy( a.data(), a.data() + a.size(), data() );
  }
  apply( op );
}
