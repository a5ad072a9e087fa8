#ifndef SKREVALUATIONBUDGET_H
#define SKREVALUATIONBUDGET_H

#include "skerry_core_export.h"

#include <QString>

#include <atomic>

/**
 * Whether the evaluation of an expression or a search string on this thread is to stop: a
 * draw that runs out of its time (or is cancelled) stops between features, but one feature
 * may hold a single match that takes minutes on its own (a regular expression tried at each
 * of millions of places of a long text, a LIKE whose pattern and text are both long, chains
 * of such operators).
 *
 * While a Scope lives on a thread, the operations of an evaluation on it whose cost grows
 * with the length of their texts look at the flag of the scope as they go (every so many
 * steps, never per feature or per short text) and, once it is set, give up with
 * stoppedMessage() as the evaluation's error. Without a scope nothing stops: the user's
 * own selections and calculations run to their end.
 */
class SKERRY_CORE_EXPORT SkrEvaluationBudget
{
  public:
    /**
     * While it lives, the evaluations on this thread stop once \a stop is set (a draw's
     * flag, set from another thread when its time is out). Scopes nest: the innermost one counts.
     */
    class SKERRY_CORE_EXPORT Scope
    {
      public:
        explicit Scope( const std::atomic<bool> &stop );
        ~Scope();
        Scope( const Scope & ) = delete;
        Scope &operator=( const Scope & ) = delete;

      private:
        const std::atomic<bool> *mOuter = nullptr;
    };

    //! Whether the evaluation on this thread is to stop now.
    static bool spent();

    /**
     * Whether an operation on a text of \a length characters is to stop before it starts:
     * looked at only for long texts, so that short ones cost nothing.
     */
    static bool spentFor( qint64 length ) { return length >= longText() && spent(); }

    //! From how many characters on an operation looks at the flag before it works on a text.
    static constexpr qint64 longText() { return 1 << 16; }

    //! The error of an evaluation that was stopped.
    static QString stoppedMessage();
};

#endif // SKREVALUATIONBUDGET_H
