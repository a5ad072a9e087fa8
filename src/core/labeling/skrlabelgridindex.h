#ifndef SKRLABELGRIDINDEX_H
#define SKRLABELGRIDINDEX_H

#include <QRectF>
#include <QVector>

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
    void query( const QRectF &rect, const std::function<bool( int )> &visit ) const;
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

#endif // SKRLABELGRIDINDEX_H
