#ifndef SKRDRAWBUDGET_H
#define SKRDRAWBUDGET_H

#include "skerry_core_export.h"

#include <QString>

class SkrRenderContext;

/**
 * The time one draw of a map may take: reading the features of its layers (the read budgets
 * of the databases count within it), evaluating what their symbols, labels and diagrams
 * compute for each feature (the filters of rules, label expressions, data-defined values) and
 * drawing them. Each operation of an expression is bounded by itself (the length of a text,
 * the steps of a regular expression), but a layer of many features, each with a label of
 * thousands of operations, is not: the draw of a project would hold an unattended run, or
 * keep the window's map from being drawn anew, for as long as it took.
 *
 * While a budget lives, once its time is out, the draw of its context stops: the context's
 * renderingStopped() is set (the drawing loops look at it for every feature anyway, so the
 * budget costs nothing per feature), and budgetSpent() tells why. What one feature computes
 * for long (a regular expression searched through a long text, a LIKE of a long text and a
 * long pattern) looks at the same flag as it goes, through the SkrEvaluationBudget the draw
 * opens. The layer being drawn then
 * fails its draw with cutShortMessage(), and the layers and labels still to draw are left out.
 *
 * One thread of the process watches the deadlines of all budgets; it starts with the first.
 */
class SKERRY_CORE_EXPORT SkrDrawBudget
{
  public:
    /**
     * The time of one draw set by the user, in milliseconds; 0 for none: the run's own
     * (setLimitOverride(), the command line's "--drawtimelimit") or else the setting
     * "/skerry/drawTimeLimit" in seconds, 60 by default.
     */
    static int configuredLimit();

    /**
     * Sets the seconds every draw of this run may take, in place of the setting (0: no
     * limit); a negative number lets the setting count again. Nothing is stored.
     */
    static void setLimitOverride( int seconds );

    //! Why a draw that ran out of its budget is incomplete, and how to give it more time.
    static QString cutShortMessage();

    //! Stops the draw of \a context once \a milliseconds have passed; never when that is 0 or less.
    SkrDrawBudget( SkrRenderContext &context, int milliseconds );
    //! The draw is done: its context is no longer watched.
    ~SkrDrawBudget();

    SkrDrawBudget( const SkrDrawBudget & ) = delete;
    SkrDrawBudget &operator=( const SkrDrawBudget & ) = delete;

  private:
    SkrRenderContext &mContext;
    bool mWatched = false;
};

#endif // SKRDRAWBUDGET_H
