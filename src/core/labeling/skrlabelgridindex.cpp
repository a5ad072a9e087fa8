#include "skrlabelgridindex.h"

#include <algorithm>
#include <cmath>

SkrLabelGridIndex::SkrLabelGridIndex( const QRectF &area, double cellSize, int maxCells )
  : mArea( area.normalized() )
{
  const double w = std::max( mArea.width(), 1e-12 );
  const double h = std::max( mArea.height(), 1e-12 );
  double size = cellSize > 0 && std::isfinite( cellSize ) ? cellSize : std::max( w, h );
  maxCells = std::max( 1, maxCells );
  // grow the cells until the grid fits the budget
  while ( ( w / size ) * ( h / size ) > maxCells )
    size *= 1.5;
  mCols = std::clamp( static_cast<int>( std::ceil( w / size ) ), 1, maxCells );
  mRows = std::clamp( static_cast<int>( std::ceil( h / size ) ), 1, std::max( 1, maxCells / mCols ) );
  mCellW = w / mCols;
  mCellH = h / mRows;
  mCells.resize( static_cast<size_t>( mCols ) * static_cast<size_t>( mRows ) );
}

void SkrLabelGridIndex::cellRange( const QRectF &rect, int &c0, int &r0, int &c1, int &r1 ) const
{
  auto col = [this]( double x ) { return std::clamp( static_cast<int>( std::floor( ( x - mArea.left() ) / mCellW ) ), 0, mCols - 1 ); };
  auto row = [this]( double y ) { return std::clamp( static_cast<int>( std::floor( ( y - mArea.top() ) / mCellH ) ), 0, mRows - 1 ); };
  c0 = col( std::min( rect.left(), rect.right() ) );
  c1 = col( std::max( rect.left(), rect.right() ) );
  r0 = row( std::min( rect.top(), rect.bottom() ) );
  r1 = row( std::max( rect.top(), rect.bottom() ) );
}

void SkrLabelGridIndex::insert( int id, const QRectF &rect )
{
  if ( id < 0 )
    return;
  int c0, r0, c1, r1;
  cellRange( rect, c0, r0, c1, r1 );
  for ( int r = r0; r <= r1; ++r )
  {
    for ( int c = c0; c <= c1; ++c )
      mCells[static_cast<size_t>( r ) * mCols + c].push_back( Entry { id, rect } );
  }
  if ( static_cast<size_t>( id ) >= mSeen.size() )
    mSeen.resize( static_cast<size_t>( id ) + 1, 0 );
  ++mCount;
}

void SkrLabelGridIndex::remove( int id, const QRectF &rect )
{
  int c0, r0, c1, r1;
  cellRange( rect, c0, r0, c1, r1 );
  bool removed = false;
  for ( int r = r0; r <= r1; ++r )
  {
    for ( int c = c0; c <= c1; ++c )
    {
      std::vector<Entry> &cell = mCells[static_cast<size_t>( r ) * mCols + c];
      for ( size_t i = 0; i < cell.size(); ++i )
      {
        if ( cell[i].id == id )
        {
          cell[i] = cell.back();
          cell.pop_back();
          removed = true;
          break;
        }
      }
    }
  }
  if ( removed )
    --mCount;
}

void SkrLabelGridIndex::query( const QRectF &rect, const std::function<bool( int )> &visit ) const
{
  if ( mCount == 0 )
    return;
  const double left = std::min( rect.left(), rect.right() );
  const double right = std::max( rect.left(), rect.right() );
  const double top = std::min( rect.top(), rect.bottom() );
  const double bottom = std::max( rect.top(), rect.bottom() );
  int c0, r0, c1, r1;
  cellRange( rect, c0, r0, c1, r1 );
  if ( ++mQueryNumber == 0 )
  {
    std::fill( mSeen.begin(), mSeen.end(), 0u );
    mQueryNumber = 1;
  }
  for ( int r = r0; r <= r1; ++r )
  {
    for ( int c = c0; c <= c1; ++c )
    {
      for ( const Entry &e : mCells[static_cast<size_t>( r ) * mCols + c] )
      {
        unsigned int &seen = mSeen[static_cast<size_t>( e.id )];
        if ( seen == mQueryNumber )
          continue;
        seen = mQueryNumber;
        if ( e.rect.left() > right || e.rect.right() < left || e.rect.top() > bottom || e.rect.bottom() < top )
          continue;
        if ( !visit( e.id ) )
          return;
      }
    }
  }
}

QVector<int> SkrLabelGridIndex::ids( const QRectF &rect ) const
{
  QVector<int> out;
  query( rect, [&out]( int id )
  {
    out << id;
    return true;
  } );
  return out;
}
