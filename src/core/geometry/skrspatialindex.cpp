/*
 * Indexes features by bounding box in a libspatialindex R-tree held in memory. Insertion and
 * deletion both derive the box through featureRegion(), which also decides whether a feature has a
 * place in the tree, and the queries gather ids through an IdCollector. The tree stores boxes and
 * ids only, so results are candidates whose real geometry may still miss the query rectangle.
 * Library exceptions stop here: they are logged and turned into false or an empty list.
 */
#include "skrspatialindex.h"

#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrlogger.h"

#include <QSharedData>

#include <spatialindex/SpatialIndex.h>

#include <memory>

namespace
{
  //! Collects the ids of the data entries a query visits.
  class IdCollector : public SpatialIndex::IVisitor
  {
    public:
      // The collector appends to the caller's list by reference, so that list must outlive the
      // query.
      explicit IdCollector( QList<SkrFeatureId> &ids ) : mIds( ids ) {}

      void visitNode( const SpatialIndex::INode & ) override {}
      void visitData( const SpatialIndex::IData &d ) override { mIds.append( d.getIdentifier() ); }
      void visitData( std::vector<const SpatialIndex::IData *> &v ) override
      {
        for ( const SpatialIndex::IData *d : v )
          mIds.append( d->getIdentifier() );
      }

    private:
      QList<SkrFeatureId> &mIds;
  };

  SpatialIndex::Region region( const SkrRectangle &r )
  {
    // A Region needs its low corner at or below its high corner in both dimensions, and a
    // rectangle changed through its single-bound setters may be reversed, so the bounds are sorted
    // here.
    double low[2] = { std::min( r.xMinimum(), r.xMaximum() ), std::min( r.yMinimum(), r.yMaximum() ) };
    double high[2] = { std::max( r.xMinimum(), r.xMaximum() ), std::max( r.yMinimum(), r.yMaximum() ) };
    return SpatialIndex::Region( low, high, 2 );
  }

  bool featureRegion( const SkrFeature &f, SkrRectangle &box )
  {
    const SkrGeometry *g = f.geometry();
    if ( !g || g->isNull() )
      return false;
    // The box is written before the remaining checks, so callers must not use it when the result
    // is false.
    box = g->boundingBox();
    if ( !box.isFinite() )
      return false;
    // an empty geometry also reports (0,0,0,0): it has no place in the index
    if ( box == SkrRectangle() && g->isGeosEmpty() )
      return false;
    return true;
  }
}

//! The tree and its storage, shared by copies of an index.
class SkrSpatialIndexData : public QSharedData
{
  public:
    SkrSpatialIndexData()
    {
      // The tree keeps a reference to the storage manager, so the storage has to exist first.
      // Nodes and leaves hold up to 10 entries in 2 dimensions, with a fill factor of 0.7.
      mStorage.reset( SpatialIndex::StorageManager::createNewMemoryStorageManager() );
      SpatialIndex::id_type indexId = 0;
      mTree.reset( SpatialIndex::RTree::createNewRTree( *mStorage, 0.7, 10, 10, 2, SpatialIndex::RTree::RV_RSTAR, indexId ) );
    }

    ~SkrSpatialIndexData()
    {
      // the tree writes to its storage when it goes: free it first
      mTree.reset();
      mStorage.reset();
    }

    SkrSpatialIndexData( const SkrSpatialIndexData & ) = delete;
    SkrSpatialIndexData &operator=( const SkrSpatialIndexData & ) = delete;

    std::unique_ptr<SpatialIndex::IStorageManager> mStorage;
    std::unique_ptr<SpatialIndex::ISpatialIndex> mTree;
};

SkrSpatialIndex::SkrSpatialIndex()
  : d( new SkrSpatialIndexData )
{
}

// The copy operations and destructor are defaulted here because the header only forward-declares
// SkrSpatialIndexData, and the shared pointer needs the complete type to release it.
SkrSpatialIndex::SkrSpatialIndex( const SkrSpatialIndex &other ) = default;

SkrSpatialIndex &SkrSpatialIndex::operator=( const SkrSpatialIndex &other ) = default;

SkrSpatialIndex::~SkrSpatialIndex() = default;

bool SkrSpatialIndex::insertFeature( SkrFeature &f )
{
  SkrRectangle box;
  if ( !featureRegion( f, box ) )
    return false;

  try
  {
    // No payload is stored, only the box and id. The tree does not look for an existing entry, so
    // inserting a feature twice leaves two entries and queries can report its id twice.
    d->mTree->insertData( 0, nullptr, region( box ), f.id() );
    return true;
  }
  catch ( Tools::Exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: inserting feature %1 failed: %2" ).arg( f.id() ).arg( QString::fromStdString( e.what() ) ) );
  }
  catch ( std::exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: inserting feature %1 failed: %2" ).arg( f.id() ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
  return false;
}

bool SkrSpatialIndex::deleteFeature( SkrFeature &f )
{
  SkrRectangle box;
  if ( !featureRegion( f, box ) )
    return false;

  try
  {
    // The box steers the search down the tree and must match the stored one; the id alone does not
    // find the entry.
    return d->mTree->deleteData( region( box ), f.id() );
  }
  catch ( Tools::Exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: deleting feature %1 failed: %2" ).arg( f.id() ).arg( QString::fromStdString( e.what() ) ) );
  }
  catch ( std::exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: deleting feature %1 failed: %2" ).arg( f.id() ).arg( QString::fromLocal8Bit( e.what() ) ) );
  }
  return false;
}

QList<SkrFeatureId> SkrSpatialIndex::intersects( SkrRectangle rect ) const
{
  QList<SkrFeatureId> ids;
  if ( !rect.isFinite() )
    return ids;

  IdCollector collector( ids );
  try
  {
    d->mTree->intersectsWithQuery( region( rect ), collector );
  }
  catch ( Tools::Exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: intersection query failed: %1" ).arg( QString::fromStdString( e.what() ) ) );
    // Ids collected before the failure are dropped, so a caller does not take a partial result for
    // a full one.
    ids.clear();
  }
  catch ( std::exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: intersection query failed: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
    ids.clear();
  }
  return ids;
}

QList<SkrFeatureId> SkrSpatialIndex::nearestNeighbor( SkrPoint point, int neighbors ) const
{
  QList<SkrFeatureId> ids;
  // The count is cast to an unsigned type below, where a negative one would become huge.
  if ( neighbors <= 0 || !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
    return ids;

  IdCollector collector( ids );
  double coords[2] = { point.x(), point.y() };
  try
  {
    d->mTree->nearestNeighborQuery( static_cast<uint32_t>( neighbors ), SpatialIndex::Point( coords, 2 ), collector );
  }
  catch ( Tools::Exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: nearest neighbour query failed: %1" ).arg( QString::fromStdString( e.what() ) ) );
    ids.clear();
  }
  catch ( std::exception &e )
  {
    SkrDebug( QStringLiteral( "spatial index: nearest neighbour query failed: %1" ).arg( QString::fromLocal8Bit( e.what() ) ) );
    ids.clear();
  }
  return ids;
}
