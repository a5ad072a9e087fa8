#ifndef SKRLABELGRIDINDEX_H
#define SKRLABELGRIDINDEX_H

#include <QRectF>
#include <QVector>

#include <algorithm>
#include <functional>
#include <vector>

#include "skerry_core_export.h"

/**
 * A uniform grid over an area that finds the items whose rectangles meet a query
 * rectangle. Items are integer ids with a rectangle each; an item covering several cells is
 * listed in each, and a query reports it once. Items outside the area go to the border
 * cells. With cells about the size of the items, a query costs what the items near it
 * cost, whatever the total number of items.
 */
class SKERRY_CORE_EXPORT SkrLabelGridIndex
{
  public:
    /**
     * A grid over \a area with cells of about \a cellSize (at most \a maxCells cells in all,
     * so the cells may grow).
     */
    SkrLabelGridIndex( const QRectF &area, double cellSize, int maxCells = 1 << 20 );

    //! Adds item \a id covering \a rect.
    void insert( int id, const QRectF &rect );
    //! Removes item \a id, inserted with \a rect.
    void remove( int id, const QRectF &rect );
    //! Calls \a visit once for each item whose rectangle meets \a rect; \a visit returns false to stop.
    void query( const QRectF &rect, const std::function<bool( int )> &visit ) const { forEach( rect, visit ); }
    //! As query(), for any callable (inlined: the hot loops of the labelling engine use it).
    template<typename Visit> void forEach( const QRectF &rect, Visit &&visit ) const;
    //! The ids of the items whose rectangles meet \a rect.
    QVector<int> ids( const QRectF &rect ) const;
    //! Number of items.
    int count() const { return mCount; }

  private:
    void cellRange( const QRectF &rect, int &c0, int &r0, int &c1, int &r1 ) const;

    struct Entry
    {
      int id;
      QRectF rect;
    };

    QRectF mArea;
    double mCellW = 1;
    double mCellH = 1;
    int mCols = 1;
    int mRows = 1;
    std::vector<std::vector<Entry>> mCells;
    //! Per id, the number of the query that saw it last (to report each once).
    mutable std::vector<unsigned int> mSeen;
    mutable unsigned int mQueryNumber = 0;
    int mCount = 0;
};

template<typename Visit> void SkrLabelGridIndex::forEach( const QRectF &rect, Visit &&visit ) const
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
  // an item in one cell only needs no check for having been seen
  const bool single = c0 == c1 && r0 == r1;
  for ( int r = r0; r <= r1; ++r )
  {
    for ( int c = c0; c <= c1; ++c )
    {
      for ( const Entry &e : mCells[static_cast<size_t>( r ) * mCols + c] )
      {
        if ( e.rect.left() > right || e.rect.right() < left || e.rect.top() > bottom || e.rect.bottom() < top )
          continue;
        if ( !single )
        {
          unsigned int &seen = mSeen[static_cast<size_t>( e.id )];
          if ( seen == mQueryNumber )
            continue;
          seen = mQueryNumber;
        }
        if ( !visit( e.id ) )
          return;
      }
    }
  }
}

#endif // SKRLABELGRIDINDEX_H
