#ifndef SKREXPRESSIONREGEXP_H
#define SKREXPRESSIONREGEXP_H

#include "skerry_core_export.h"

#include <QString>

#include <functional>
#include <memory>

/**
 * A regular expression of the expression languages (the "~" operator, regexp_replace()),
 * compiled and matched as the toolkit's regular expressions are (Perl-compatible, on
 * UTF-16 text, the same captures and the same order of the matches of a replacement), with
 * the bounds a draw needs:
 *
 * - each try of the pattern at one place of the text takes at most maxSteps() steps and
 *   maxHeap() KiB of memory for its backtracking: a try that would take more ends the match
 *   as RanOut;
 * - a search through a text tries the places of the text in runs of searchRun(), and looks
 *   between runs whether the evaluation is to stop (SkrEvaluationBudget): a pattern that
 *   takes nearly its bound at each of millions of places is stopped with the draw it is part
 *   of (Stopped), not minutes after it. A pattern that cannot be searched in runs (it
 *   asserts where the search starts, "\G") is searched whole in one call, compiled so that
 *   it looks at the same flag as it tries each place: whatever a pattern holds, its search
 *   stops with the draw.
 *
 * Copies share the compiled pattern.
 */
class SKERRY_CORE_EXPORT SkrExpressionRegexp
{
  public:
    //! How a match or a search ended.
    enum Outcome
    {
      NoMatch, //!< the whole text was searched: no match (no more matches)
      Matched, //!< a match was found
      RanOut,  //!< a try at one place went past its bounds, or the text is no valid UTF-16
      Stopped, //!< the evaluation was to stop (SkrEvaluationBudget)
    };

    //! An invalid expression.
    SkrExpressionRegexp();
    //! \a pattern compiled with \a maxSteps and \a maxHeap (KiB) as the bounds of each try.
    SkrExpressionRegexp( const QString &pattern, int maxSteps, int maxHeap );
    ~SkrExpressionRegexp();
    SkrExpressionRegexp( const SkrExpressionRegexp &other );
    SkrExpressionRegexp &operator=( const SkrExpressionRegexp &other );

    bool isValid() const { return static_cast<bool>( mCode ); }
    //! Why the pattern is no valid one (empty for a valid one).
    QString errorString() const { return mError; }

    //! How many places of a text a search tries between two looks at whether to stop.
    static int searchRun() { return 1024; }

    //! Whether the pattern matches anywhere in \a subject.
    Outcome match( const QString &subject ) const;

    /**
     * Calls \a found with the start and end of every match in \a subject in turn (as a
     * global match finds them: after an empty match, the next one starts further on), until
     * it returns false. \a found gets the offsets of the whole match and of each capture
     * (start, end; -1 for a capture that took no part). NoMatch once every match was found.
     */
    Outcome forEachMatch( const QString &subject, const std::function<bool( const qsizetype *offsets, int captures )> &found ) const;

    //! The number of captures of the pattern.
    int captureCount() const;

    /**
     * \a subject with every match replaced by \a after, where "\\1" to "\\99" stand for
     * what a capture took (as the toolkit replaces), into \a result.
     */
    Outcome replace( const QString &subject, const QString &after, QString &result ) const;

  private:
    struct Code;
    std::shared_ptr<const Code> mCode;
    QString mError;
};

#endif // SKREXPRESSIONREGEXP_H
