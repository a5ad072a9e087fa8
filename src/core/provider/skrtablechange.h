#ifndef SKRTABLECHANGE_H
#define SKRTABLECHANGE_H

#include "skrrectangle.h"

#include <QtGlobal>

/**
 * What writes to a database table did to its row count and extent, gathered as they run,
 * so that a provider keeps both up to date after a commit without reading the table again:
 * the rows added and removed, the bounds of the geometries written, and whether a geometry
 * that was removed or replaced lay on the edge of the extent (then the extent may have
 * shrunk, and only the table can tell).
 */
class SkrTableChange
{
  public:
    //! Forgets what was gathered.
    void clear()
    {
      *this = SkrTableChange();
    }

    //! \a count rows were added.
    void added( qint64 count ) { mAdded += count; }
    //! \a count rows were removed.
    void removed( qint64 count ) { mRemoved += count; }

    //! A geometry of bounds \a box was written.
    void wrote( const SkrRectangle &box )
    {
      if ( !mGrown )
        mBounds = box;
      else
        mBounds.combineExtentWith( box );
      mGrown = true;
    }

    //! A geometry of bounds \a box went (removed or replaced), while the table's extent is \a extent.
    void went( const SkrRectangle &box, const SkrRectangle &extent )
    {
      if ( box.xMinimum() <= extent.xMinimum() || box.yMinimum() <= extent.yMinimum()
           || box.xMaximum() >= extent.xMaximum() || box.yMaximum() >= extent.yMaximum() )
        mEdgeLeft = true;
    }

    //! The count is not known from what was gathered (a filter the new rows may not meet).
    void countUnknown() { mCountUnknown = true; }

    //! Whether the count follows from what was gathered.
    bool countKnown() const { return !mCountUnknown; }

    //! \a count after the writes.
    long count( long count ) const { return count + long( mAdded - mRemoved ); }

    /**
     * Whether the extent after the writes follows from \a extent before them (\a none: the
     * table had no geometry); then \a extent is set to it.
     */
    bool extent( SkrRectangle &extent, bool &none ) const
    {
      if ( mEdgeLeft )
        return false;
      if ( !mGrown )
        return true;
      if ( none )
        extent = mBounds;
      else
        extent.combineExtentWith( mBounds );
      none = false;
      return true;
    }

    /**
     * Brings \a count and \a extent (\a none: no geometry) up to date after the writes and
     * forgets what was gathered: from what the writes did, or by \a recount and \a recompute
     * (the table asked) where that cannot tell, always so when \a filtered (a filter or a view
     * the new rows may not meet).
     */
    template <class Count, class Recount, class Recompute>
    void settle( bool filtered, Count &count, SkrRectangle &extent, bool &none, Recount recount, Recompute recompute )
    {
      if ( filtered || !countKnown() )
        recount();
      else
        count = static_cast<Count>( this->count( static_cast<long>( count ) ) );
      if ( filtered || !this->extent( extent, none ) )
        recompute();
      clear();
    }

  private:
    qint64 mAdded = 0;
    qint64 mRemoved = 0;
    SkrRectangle mBounds;
    bool mGrown = false;
    bool mEdgeLeft = false;
    bool mCountUnknown = false;
};

#endif // SKRTABLECHANGE_H
