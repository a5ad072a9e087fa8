/*
 * Picks at most one candidate position per feature, weighing the costs of candidates against the
 * weight of features left without a label. solve() first runs greedy(), which places what fits in
 * a fixed order; depending on the method, chain() and tabu() then try to fit in features left
 * over. place() and unplace() keep the chosen candidate of a feature and the index of placed
 * labels in step, and the searches rely on both agreeing. The later stages also share a work
 * budget, and a stop flag can end the run early with the arrangement reached so far.
 */
#include "skrlabelsolver.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace
{
  //! Placed labels around a feature from which the ejection chains do not try to place it.
  const int LABEL_CHAIN_HEMMED_IN = 6;

  //! A typical label size among \a candidates (the median of a sample).
  double labelTypicalSize( const QVector<SkrLabelCandidate> &candidates )
  {
    // The fallback of 1, for no candidates or an unusable median, gives the grids a positive cell
    // size.
    if ( candidates.isEmpty() )
      return 1;
    std::vector<double> sizes;
    const int step = std::max( 1, candidates.size() / 512 );
    for ( int i = 0; i < candidates.size(); i += step )
      sizes.push_back( std::max( candidates.at( i ).bounds.width(), candidates.at( i ).bounds.height() ) );
    std::nth_element( sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end() );
    const double s = sizes[sizes.size() / 2];
    return s > 0 && std::isfinite( s ) ? s : 1;
  }

  bool labelRectsMeet( const QRectF &a, const QRectF &b )
  {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
  }
}

SkrLabelSolver::SkrLabelSolver( const QVector<SkrLabelCandidate> &candidates, const QVector<SkrLabelFeature> &features, const QRectF &area )
  : mCandidates( candidates )
  , mFeatures( features )
  , mChosen( features.size(), -1 )
{
  QRectF all = area.normalized();
  mFootprints.resize( features.size() );
  for ( int f = 0; f < features.size(); ++f )
  {
    // The footprint is the union of the feature's candidate bounds. Both grids are laid over the
    // area and all footprints, so labels reaching past the area do not pile up in the border
    // cells.
    QRectF fp;
    for ( int c : features.at( f ).candidates )
      fp = fp.isNull() ? candidates.at( c ).bounds : fp.united( candidates.at( c ).bounds );
    mFootprints[f] = fp;
    if ( !fp.isNull() )
      all = all.united( fp );
  }
  const double cell = labelTypicalSize( candidates );
  // This index holds candidate numbers, while mFootprintIndex holds feature numbers; the two must
  // not be mixed up.
  mPlaced.reset( new SkrLabelGridIndex( all, cell ) );
  mFootprintIndex.reset( new SkrLabelGridIndex( all, cell * 2 ) );
  for ( int f = 0; f < features.size(); ++f )
  {
    if ( !features.at( f ).candidates.isEmpty() )
      mFootprintIndex->insert( f, mFootprints.at( f ) );
  }
}

SkrLabelSolver::~SkrLabelSolver() = default;

bool SkrLabelSolver::stopped()
{
  if ( mWasStopped )
    return true;
  // The callback is asked on one call in 256 to keep inner loops cheap, and once it says stop the
  // answer holds until the next solve().
  if ( ++mStopCheck % 256 == 0 && mStopped && mStopped() )
    mWasStopped = true;
  return mWasStopped;
}

// Asks the index for placed labels around candidate c and lists the features whose labels overlap
// it, for one unit of budget. Labels of c's own feature do not count, and the walk ends once limit
// features are found.
void SkrLabelSolver::conflicts( int c, QVector<int> &features, int limit )
{
  features.clear();
  --mBudget;
  const SkrLabelCandidate &cand = mCandidates.at( c );
  mPlaced->forEach( cand.bounds, [&]( int placed )
  {
    const SkrLabelCandidate &other = mCandidates.at( placed );
    if ( other.feature != cand.feature && other.intersects( cand ) )
      features << other.feature;
    return features.size() < limit;
  } );
}

void SkrLabelSolver::place( int feature, int candidate )
{
  // The index holds at most one label per feature, so an earlier one is taken out first.
  if ( mChosen.at( feature ) >= 0 )
    unplace( feature );
  mChosen[feature] = candidate;
  mPlaced->insert( candidate, mCandidates.at( candidate ).bounds );
}

void SkrLabelSolver::unplace( int feature )
{
  const int c = mChosen.at( feature );
  if ( c < 0 )
    return;
  mPlaced->remove( c, mCandidates.at( c ).bounds );
  mChosen[feature] = -1;
}

void SkrLabelSolver::solve( int method, const std::function<bool()> &stopped )
{
  mStopped = stopped;
  mWasStopped = false;
  const int n = mFeatures.size();
  // 100 features give 12 * 100 + 2000 = 3200 units, spent by the index queries and candidate
  // checks of the chains.
  mBudget = 12LL * n + 2000;

  QVector<int> order;
  greedy( order );
  if ( method == Falp || this->stopped() )
    return;

  const bool useChain = method == Chain || method == PopmusicChain || method == PopmusicTabuChain;
  const bool useTabu = method == PopmusicTabu || method == PopmusicTabuChain;
  // The depth is how many placed labels one chain may shift in a row.
  const int depth = method == Chain ? 2 : 3;

  if ( useChain )
  {
    for ( int f : qAsConst( order ) )
    {
      if ( mBudget <= 0 || this->stopped() )
        return;
      if ( mChosen.at( f ) < 0 && !mFeatures.at( f ).candidates.isEmpty() )
        chain( f, depth );
    }
  }
  if ( useTabu )
  {
    // Tabu search gets an allowance of its own, 40000 units for 100 features; an overdrawn budget
    // counts as 0 so that it does not eat into it.
    mBudget = std::max( mBudget, 0LL ) + 200LL * n + 20000;
    for ( int f : qAsConst( order ) )
    {
      if ( mBudget <= 0 || this->stopped() )
        return;
      if ( mChosen.at( f ) < 0 && !mFeatures.at( f ).candidates.isEmpty() )
      {
        tabu( f );
        if ( useChain && mChosen.at( f ) < 0 )
          chain( f, depth );
      }
    }
  }
}

void SkrLabelSolver::greedy( QVector<int> &order )
{
  const int n = mFeatures.size();
  // How crowded each feature's surroundings are: the sum, over its footprint, of how many
  // footprints cover each spot (on a fine grid: two difference passes give every cell's cover,
  // a summed-area table then any footprint's sum at once). Like counting the features whose
  // candidates meet its own, weighted by how much they overlap, at a cost that grows with n.
  QVector<double> crowd( n, 0 );
  {
    QRectF area;
    std::vector<double> sizes;
    for ( int f = 0; f < n; ++f )
    {
      if ( mFeatures.at( f ).candidates.isEmpty() )
        continue;
      const QRectF &fp = mFootprints.at( f );
      area = area.isNull() ? fp : area.united( fp );
      if ( f % std::max( 1, n / 512 ) == 0 )
        sizes.push_back( std::min( fp.width(), fp.height() ) );
    }
    if ( !sizes.empty() && area.width() > 0 && area.height() > 0 )
    {
      // Cells are a third of the median shorter side. With a median of 30 in an area 100000 by
      // 100000, cells of 10 would number 100 million, so the size rises to sqrt(1e10 / 1e6) = 100.
      std::nth_element( sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end() );
      double cell = sizes[sizes.size() / 2] / 3;
      // at most about a million cells
      cell = std::max( { cell, std::sqrt( area.width() * area.height() / 1.0e6 ), 1e-300 } );
      const int cols = std::clamp( static_cast<int>( area.width() / cell ) + 2, 1, 4096 );
      const int rows = std::clamp( static_cast<int>( area.height() / cell ) + 2, 1, 4096 );
      const double cw = area.width() / ( cols - 1 );
      const double ch = area.height() / ( rows - 1 );
      // Stopping at cols - 2 keeps the column one past a footprint, which is written to below,
      // inside the grid.
      auto col = [&]( double x ) { return std::clamp( static_cast<int>( ( x - area.left() ) / cw ), 0, cols - 2 ); };
      auto row = [&]( double y ) { return std::clamp( static_cast<int>( ( y - area.top() ) / ch ), 0, rows - 2 ); };
      std::vector<double> grid( static_cast<size_t>( cols ) * rows, 0.0 );
      auto at = [&]( int c, int r ) -> double & { return grid[static_cast<size_t>( r ) * cols + c]; };
      for ( int f = 0; f < n; ++f )
      {
        if ( mFeatures.at( f ).candidates.isEmpty() )
          continue;
        const QRectF &fp = mFootprints.at( f );
        const int c0 = col( fp.left() ), c1 = col( fp.right() ) + 1, r0 = row( fp.top() ), r1 = row( fp.bottom() ) + 1;
        // Four corner marks stand for adding 1 to every cell of the footprint. The first pass
        // below sums them into the cover, the second sums the cover into totals from the grid's
        // first corner.
        at( c0, r0 ) += 1;
        at( c1, r0 ) -= 1;
        at( c0, r1 ) -= 1;
        at( c1, r1 ) += 1;
      }
      // the cover of each cell, then the summed-area table of the cover
      for ( int pass = 0; pass < 2; ++pass )
      {
        for ( int r = 0; r < rows; ++r )
        {
          for ( int c = 0; c < cols; ++c )
          {
            double v = at( c, r );
            if ( c > 0 )
              v += at( c - 1, r );
            if ( r > 0 )
              v += at( c, r - 1 );
            if ( c > 0 && r > 0 )
              v -= at( c - 1, r - 1 );
            at( c, r ) = v;
          }
        }
      }
      for ( int f = 0; f < n; ++f )
      {
        if ( mFeatures.at( f ).candidates.isEmpty() )
          continue;
        const QRectF &fp = mFootprints.at( f );
        const int c0 = col( fp.left() ), c1 = col( fp.right() ), r0 = row( fp.top() ), r1 = row( fp.bottom() );
        // The footprint's sum is the total up to its far corner, minus the parts left of it and
        // above it, plus the corner taken off twice. A footprint of nine cells scores 9 when
        // alone, as it covers itself; another one over two of those cells makes it 11.
        double sum = at( c1, r1 );
        if ( c0 > 0 )
          sum -= at( c0 - 1, r1 );
        if ( r0 > 0 )
          sum -= at( c1, r0 - 1 );
        if ( c0 > 0 && r0 > 0 )
          sum += at( c0 - 1, r0 - 1 );
        crowd[f] = sum;
      }
    }
  }
  order.clear();
  order.reserve( n );
  for ( int f = 0; f < n; ++f )
  {
    if ( !mFeatures.at( f ).candidates.isEmpty() )
      order << f;
  }
  // Fixed labels go first, since they are placed without a check and later ones have to work
  // around them. Then come higher priority, less crowding and the cheaper first candidate; ties
  // keep their input order.
  std::stable_sort( order.begin(), order.end(), [&]( int a, int b )
  {
    const SkrLabelFeature &fa = mFeatures.at( a );
    const SkrLabelFeature &fb = mFeatures.at( b );
    if ( fa.fixed != fb.fixed )
      return fa.fixed;
    if ( fa.priority != fb.priority )
      return fa.priority > fb.priority;
    if ( crowd.at( a ) != crowd.at( b ) )
      return crowd.at( a ) < crowd.at( b );
    return mCandidates.at( fa.candidates.first() ).cost < mCandidates.at( fb.candidates.first() ).cost;
  } );

  std::vector<int> nearby;
  for ( int f : qAsConst( order ) )
  {
    if ( stopped() )
      return;
    const SkrLabelFeature &feature = mFeatures.at( f );
    if ( feature.fixed )
    {
      // where the user put it, whatever is there
      place( f, feature.candidates.first() );
      continue;
    }
    // the placed labels near the feature, once; then each candidate against those
    nearby.clear();
    mPlaced->forEach( mFootprints.at( f ), [&nearby]( int placed )
    {
      nearby.push_back( placed );
      return true;
    } );
    // Candidates are sorted cheapest first, so the first free one is also the cheapest free one.
    for ( int c : feature.candidates )
    {
      const SkrLabelCandidate &cand = mCandidates.at( c );
      bool free = true;
      for ( int placed : nearby )
      {
        const SkrLabelCandidate &other = mCandidates.at( placed );
        if ( other.feature != f && other.intersects( cand ) )
        {
          free = false;
          break;
        }
      }
      if ( free )
      {
        place( f, c );
        break;
      }
    }
  }
}

void SkrLabelSolver::placedNear( int feature, std::vector<int> &out )
{
  out.clear();
  --mBudget;
  mPlaced->forEach( mFootprints.at( feature ), [&out]( int placed )
  {
    out.push_back( placed );
    return true;
  } );
}

// Does the work of conflicts() on a list from placedNear(), which saves an index query per
// candidate. It spends no budget itself; its callers do.
void SkrLabelSolver::conflictsAmong( const std::vector<int> &nearby, int c, QVector<int> &features, int limit ) const
{
  features.clear();
  const SkrLabelCandidate &cand = mCandidates.at( c );
  for ( int placed : nearby )
  {
    const SkrLabelCandidate &other = mCandidates.at( placed );
    if ( other.feature != cand.feature && other.intersects( cand ) )
    {
      features << other.feature;
      if ( features.size() >= limit )
        return;
    }
  }
}

// Labels an unplaced feature with a free candidate, or with one blocked by a single label that can
// move elsewhere. The blocker must be neither fixed nor heavier than the feature. On false the
// placement is as it was before the call.
bool SkrLabelSolver::chain( int feature, int depth )
{
  // the placed labels around; a feature hemmed in by many has no candidate that only one of them blocks
  std::vector<int> nearby;
  placedNear( feature, nearby );
  if ( static_cast<int>( nearby.size() ) >= LABEL_CHAIN_HEMMED_IN )
    return false;
  QVector<int> hits;
  for ( int c : mFeatures.at( feature ).candidates )
  {
    if ( mBudget <= 0 || stopped() )
      return false;
    --mBudget;
    conflictsAmong( nearby, c, hits, 2 );
    if ( hits.isEmpty() )
    {
      place( feature, c );
      return true;
    }
    if ( hits.size() != 1 )
      continue;
    const int g = hits.first();
    if ( mFeatures.at( g ).fixed || weight( g ) > weight( feature ) )
      continue;
    const int old = mChosen.at( g );
    unplace( g );
    // The feature takes the spot before g looks for a new one, so that g sees it as occupied. If g
    // finds nothing, both steps are undone, which also keeps nearby valid for the next candidate.
    place( feature, c );
    QSet<int> taboo { feature };
    if ( relocate( g, depth, taboo ) )
      return true;
    unplace( feature );
    place( g, old );
  }
  return false;
}

// Finds a new place for a label that was just lifted, recursing when it has to push another in
// turn; at depth 1 it accepts nothing but a free place. On false the feature is left unplaced and
// labels pushed on the way are back where they were, so the caller has to restore the feature
// itself. taboo holds the features already moving in this chain, which must not be pushed again.
bool SkrLabelSolver::relocate( int feature, int depth, QSet<int> &taboo )
{
  std::vector<int> nearby;
  placedNear( feature, nearby );
  QVector<int> hits;
  const QVector<int> &candidates = mFeatures.at( feature ).candidates;
  // first a free place, then one that pushes a label further
  for ( int c : candidates )
  {
    if ( mBudget <= 0 )
      return false;
    --mBudget;
    conflictsAmong( nearby, c, hits, 1 );
    if ( hits.isEmpty() )
    {
      place( feature, c );
      return true;
    }
  }
  if ( depth <= 1 )
    return false;
  taboo.insert( feature );
  for ( int c : candidates )
  {
    if ( mBudget <= 0 || stopped() )
      break;
    --mBudget;
    // A limit of 2 is enough to tell a single blocker from several.
    conflictsAmong( nearby, c, hits, 2 );
    if ( hits.size() != 1 )
      continue;
    const int h = hits.first();
    if ( taboo.contains( h ) || mFeatures.at( h ).fixed || weight( h ) > weight( feature ) )
      continue;
    const int old = mChosen.at( h );
    unplace( h );
    place( feature, c );
    if ( relocate( h, depth - 1, taboo ) )
    {
      taboo.remove( feature );
      return true;
    }
    unplace( feature );
    place( h, old );
  }
  taboo.remove( feature );
  return false;
}

// The seed comes first, then features whose footprints meet its own, nearest centre first and by
// index at equal distance. Fixed features are left out because their labels may not move. The
// limit counts the seed.
QVector<int> SkrLabelSolver::neighbourhood( int feature, int limit ) const
{
  QVector<int> near;
  near << feature;
  const QPointF centre = mFootprints.at( feature ).center();
  QVector<QPair<double, int>> found;
  mFootprintIndex->query( mFootprints.at( feature ), [&]( int f )
  {
    if ( f != feature && !mFeatures.at( f ).fixed )
    {
      const QPointF c = mFootprints.at( f ).center();
      found << qMakePair( std::hypot( c.x() - centre.x(), c.y() - centre.y() ), f );
    }
    return true;
  } );
  std::sort( found.begin(), found.end() );
  for ( int i = 0; i < found.size() && near.size() < limit; ++i )
    near << found.at( i ).second;
  return near;
}

// Searches for a cheaper joint arrangement of the seed and up to 15 neighbours. The moves are
// tried on a private state, and the least bad one is taken even if it raises the total, which lets
// the search climb out of a local minimum. The best state seen is copied to the real placement at
// the end.
void SkrLabelSolver::tabu( int seed )
{
  const QVector<int> near = neighbourhood( seed, 16 );
  if ( near.size() < 2 )
    return;
  QHash<int, int> local; // feature -> position in near
  for ( int i = 0; i < near.size(); ++i )
    local.insert( near.at( i ), i );

  // the candidates of the neighbourhood: which of them meet which, and which meet a label outside
  struct Option
  {
    int feature; // position in near
    int candidate;
    bool blocked; // meets a placed label outside the neighbourhood
    QVector<int> meets; // options of other features it overlaps
  };
  QVector<Option> options;
  QVector<QVector<int>> optionsOf( near.size() );
  QVector<int> hits;
  for ( int i = 0; i < near.size(); ++i )
  {
    for ( int c : mFeatures.at( near.at( i ) ).candidates )
    {
      Option o { i, c, false, {} };
      conflicts( c, hits );
      for ( int h : qAsConst( hits ) )
      {
        if ( !local.contains( h ) )
          o.blocked = true;
      }
      if ( o.blocked )
        continue;
      optionsOf[i] << options.size();
      options << o;
    }
  }
  for ( int a = 0; a < options.size(); ++a )
  {
    for ( int b = a + 1; b < options.size(); ++b )
    {
      if ( options.at( a ).feature == options.at( b ).feature )
        continue;
      const SkrLabelCandidate &ca = mCandidates.at( options.at( a ).candidate );
      const SkrLabelCandidate &cb = mCandidates.at( options.at( b ).candidate );
      if ( labelRectsMeet( ca.bounds, cb.bounds ) && ca.intersects( cb ) )
      {
        options[a].meets << b;
        options[b].meets << a;
      }
    }
  }
  mBudget -= options.size();

  // the state: the chosen option of each feature of the neighbourhood, -1 for none
  QVector<int> state( near.size(), -1 );
  QHash<int, int> optionOfCandidate;
  for ( int o = 0; o < options.size(); ++o )
    optionOfCandidate.insert( options.at( o ).candidate, o );
  for ( int i = 0; i < near.size(); ++i )
  {
    const int chosen = mChosen.at( near.at( i ) );
    // The value is -2 when the placed candidate was dropped above as blocked, to tell it from -1
    // for no label.
    if ( chosen >= 0 )
      state[i] = optionOfCandidate.value( chosen, -2 );
  }
  // a feature whose label sits where no option is (blocked from outside) is left alone
  auto objective = [&]( const QVector<int> &s )
  {
    double total = 0;
    for ( int i = 0; i < s.size(); ++i )
    {
      if ( s.at( i ) >= 0 )
        total += mCandidates.at( options.at( s.at( i ) ).candidate ).cost;
      else if ( s.at( i ) == -1 )
        total += weight( near.at( i ) );
    }
    return total;
  };
  double current = objective( state );
  double best = current;
  QVector<int> bestState = state;
  QVector<int> tabuUntil( near.size(), -1 );
  const int tenure = std::max( 3, near.size() / 3 );
  const int iterations = 2 * near.size();

  for ( int it = 0; it < iterations && mBudget > 0; ++it )
  {
    int bestOption = -1;
    double bestDelta = 0;
    for ( int o = 0; o < options.size(); ++o )
    {
      const Option &opt = options.at( o );
      const int i = opt.feature;
      if ( state.at( i ) == o || state.at( i ) == -2 )
        continue;
      // The change in the total: the new cost, minus the present cost or the weight of going
      // unlabelled, plus the loss from labels pushed out. With both weights 10, giving an
      // unlabelled feature a cost 1 option that ousts a cost 2 label comes to 1 - 10 + 10 - 2 =
      // -1.
      double delta = mCandidates.at( opt.candidate ).cost - ( state.at( i ) >= 0 ? mCandidates.at( options.at( state.at( i ) ).candidate ).cost : weight( near.at( i ) ) );
      for ( int m : opt.meets )
      {
        const int j = options.at( m ).feature;
        if ( state.at( j ) == m )
          delta += weight( near.at( j ) ) - mCandidates.at( options.at( m ).candidate ).cost;
      }
      // A recently changed feature may change again if that beats the best total so far. With 16
      // features the tenure is 5, so one changed in round 4 is held through round 8.
      const bool isTabu = tabuUntil.at( i ) > it;
      if ( isTabu && current + delta >= best - 1e-9 )
        continue;
      if ( bestOption < 0 || delta < bestDelta )
      {
        bestOption = o;
        bestDelta = delta;
      }
    }
    mBudget -= options.size() / 8 + 1;
    if ( bestOption < 0 )
      break;
    const Option &opt = options.at( bestOption );
    for ( int m : opt.meets )
    {
      const int j = options.at( m ).feature;
      if ( state.at( j ) == m )
      {
        state[j] = -1;
        tabuUntil[j] = it + tenure;
      }
    }
    state[opt.feature] = bestOption;
    tabuUntil[opt.feature] = it + tenure;
    current += bestDelta;
    if ( current < best - 1e-9 )
    {
      best = current;
      bestState = state;
    }
  }

  // take the best arrangement over
  for ( int i = 0; i < near.size(); ++i )
  {
    // Features at -1 in the best state end up without a label, even if they had one before.
    if ( bestState.at( i ) != -2 )
      unplace( near.at( i ) );
  }
  for ( int i = 0; i < near.size(); ++i )
  {
    if ( bestState.at( i ) >= 0 )
      place( near.at( i ), options.at( bestState.at( i ) ).candidate );
  }
}
