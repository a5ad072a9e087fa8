/*
 * Sorts rectangles into the cells of a uniform grid, so that a query need not look beyond the
 * cells its own rectangle touches. The constructor fixes the grid, and insertion, removal and
 * queries share cellRange() to map a rectangle to cells, which is why an item has to be removed
 * with the rectangle it was inserted with. Insertion also grows the per-id marks that let a query
 * report an item once.
 */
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
  // For a 100 by 100 area, size 1 and a budget of 1000, the size has grown to 3.375, which gives
  // 30 columns and 30 rows. The cells are then stretched to 100 / 30 so that they fill the area
  // exactly.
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
  // Ids index mSeen, so a negative one is ignored.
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
          // Order within a cell carries no meaning, so the last entry fills the gap.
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

QVector<int> SkrLabelGridIndex::ids( const QRectF &rect ) const
{
  QVector<int> out;
  forEach( rect, [&out]( int id )
  {
    out << id;
    return true;
  } );
  return out;
}
