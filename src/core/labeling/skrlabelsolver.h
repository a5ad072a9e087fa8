#ifndef SKRLABELSOLVER_H
#define SKRLABELSOLVER_H

#include <QRectF>
#include <QSet>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "skrlabelcandidate.h"
#include "skrlabelfeature.h"
#include "skrlabelgridindex.h"
#include "skerry_core_export.h"

/**
 * Chooses at most one candidate per feature so that no two chosen labels overlap, placing
 * as many labels as it can, the higher priorities first and the cheaper candidates
 * preferred. Labels at positions given by their features (fixed) are always placed.
 *
 * Every method starts with a greedy pass: fixed labels, then the features by priority,
 * the least crowded first, each at its cheapest free candidate. Then:
 * - Falp: nothing more;
 * - Chain: an unplaced label may push one placed label (of no higher priority) to another
 *   of its candidates, which may in turn push one more (ejection chains of depth 2);
 * - PopmusicTabu: around each unplaced label, a small neighbourhood of features is
 *   optimised by tabu search (moves: put a feature at a candidate, taking out the labels
 *   in its way), keeping the best arrangement found;
 * - PopmusicChain: ejection chains of depth 3, neighbourhood by neighbourhood;
 * - PopmusicTabuChain: both.
 * Collisions are found through a grid of the placed labels, so the work grows with the
 * number of labels, not with its square; the improving steps stop after a budget of
 * collision tests proportional to the number of features.
 */
class SKERRY_CORE_EXPORT SkrLabelSolver
{
  public:
    enum Method
    {
      Chain = 0,
      PopmusicTabu = 1,
      PopmusicChain = 2,
      PopmusicTabuChain = 3,
      Falp = 4
    };

    /**
     * \a candidates are the candidates of all \a features (each feature lists its own,
     * cheapest first); \a area covers them all.
     */
    SkrLabelSolver( const QVector<SkrLabelCandidate> &candidates, const QVector<SkrLabelFeature> &features, const QRectF &area );
    ~SkrLabelSolver();

    /**
     * Chooses the labels by \a method; \a stopped is asked now and then and ends the work
     * early when it answers true (the labels chosen so far stay).
     */
    void solve( int method, const std::function<bool()> &stopped = std::function<bool()>() );

    //! For each feature, its chosen candidate or -1.
    const QVector<int> &solution() const { return mChosen; }

  private:
    bool stopped();
    double weight( int feature ) const { return 1.0 + mFeatures.at( feature ).priority; }
    //! The placed features whose labels overlap candidate \a c (features other than its own), at most \a limit.
    void conflicts( int c, QVector<int> &features, int limit = std::numeric_limits<int>::max() );
    //! The placed labels whose boxes meet the footprint of \a feature.
    void placedNear( int feature, std::vector<int> &out );
    //! As conflicts(), among the placed labels \a nearby only.
    void conflictsAmong( const std::vector<int> &nearby, int c, QVector<int> &features, int limit ) const;
    void place( int feature, int candidate );
    void unplace( int feature );

    void greedy( QVector<int> &order );
    //! Tries to place \a feature by pushing labels away along chains of at most \a depth moves.
    bool chain( int feature, int depth );
    bool relocate( int feature, int depth, QSet<int> &taboo );
    //! Tabu search over the neighbourhood of \a seed.
    void tabu( int seed );
    //! The features whose candidates may meet those of \a feature.
    QVector<int> neighbourhood( int feature, int limit ) const;

    const QVector<SkrLabelCandidate> &mCandidates;
    const QVector<SkrLabelFeature> &mFeatures;
    QVector<int> mChosen;
    //! The union of each feature's candidates.
    QVector<QRectF> mFootprints;
    std::unique_ptr<SkrLabelGridIndex> mPlaced;
    std::unique_ptr<SkrLabelGridIndex> mFootprintIndex;
    std::function<bool()> mStopped;
    long long mBudget = 0;
    int mStopCheck = 0;
    bool mWasStopped = false;
};

#endif // SKRLABELSOLVER_H
