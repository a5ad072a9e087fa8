#ifndef SKRLIKEMATCHER_H
#define SKRLIKEMATCHER_H

#include <QString>

#include "skerry_core_export.h"

/**
 * The SQL LIKE match of the expression languages: "%" stands for any run of characters
 * (also none), "_" for exactly one character, and a backslash makes the character after it
 * (a "%", "_" or backslash) stand for itself. The whole text must match the pattern.
 *
 * Matching allocates nothing: it walks the two strings in place. A match whose evaluation
 * is to stop (SkrEvaluationBudget) ends as no match; the caller tells it by the budget.
 */
class SKERRY_CORE_EXPORT SkrLikeMatcher
{
  public:
    //! Whether \a text matches \a pattern; \a cs Qt::CaseInsensitive compares case-folded characters (ILIKE).
    static bool matches( const QString &text, const QString &pattern, Qt::CaseSensitivity cs = Qt::CaseSensitive );

    //! As above, on \a textLength characters at \a text and \a patternLength at \a pattern.
    static bool matches( const QChar *text, int textLength, const QChar *pattern, int patternLength, Qt::CaseSensitivity cs );

    //! Whether \a pattern holds a backslash escape (translations to other SQL dialects leave those alone).
    static bool hasEscapes( const QString &pattern );
};

#endif // SKRLIKEMATCHER_H
