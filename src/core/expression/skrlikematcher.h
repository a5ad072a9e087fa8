#ifndef SKRLIKEMATCHER_H
#define SKRLIKEMATCHER_H

#include <QString>

#include "skerry_core_export.h"

/**
 * The SQL LIKE match of the expression languages: "%" stands for any run of characters
 * (also none), "_" for exactly one character, and a backslash makes the character after it
 * (a "%", "_" or backslash) stand for itself. The whole text must match the pattern.
 *
 * Matching allocates nothing: it walks the two strings in place. A match of a long text and
 * a long pattern looks now and then whether its evaluation is to stop (SkrEvaluationBudget):
 * it then ends as no match, and sets \a stopped.
 */
class SKERRY_CORE_EXPORT SkrLikeMatcher
{
  public:
    //! Whether \a text matches \a pattern; \a cs Qt::CaseInsensitive compares case-folded characters (ILIKE).
    static bool matches( const QString &text, const QString &pattern, Qt::CaseSensitivity cs = Qt::CaseSensitive, bool *stopped = nullptr );

    //! As above, on \a textLength characters at \a text and \a patternLength at \a pattern.
    static bool matches( const QChar *text, int textLength, const QChar *pattern, int patternLength, Qt::CaseSensitivity cs, bool *stopped = nullptr );

    //! Whether \a pattern holds a backslash escape (translations to other SQL dialects leave those alone).
    static bool hasEscapes( const QString &pattern );
};

#endif // SKRLIKEMATCHER_H
