#include "skrlikematcher.h"

#include "skrevaluationbudget.h"

static inline bool skrLikeCharEquals( QChar a, QChar b, bool fold )
{
  if ( a == b )
    return true;
  return fold && QChar::toCaseFolded( a.unicode() ) == QChar::toCaseFolded( b.unicode() );
}

bool SkrLikeMatcher::matches( const QString &text, const QString &pattern, Qt::CaseSensitivity cs, bool *stopped )
{
  return matches( text.constData(), text.size(), pattern.constData(), pattern.size(), cs, stopped );
}

bool SkrLikeMatcher::matches( const QChar *text, int textLength, const QChar *pattern, int patternLength, Qt::CaseSensitivity cs, bool *stopped )
{
  const bool fold = cs == Qt::CaseInsensitive;
  const QChar percent( '%' );
  const QChar underscore( '_' );
  const QChar backslash( '\\' );

  int t = 0;
  int p = 0;
  // where the last "%" was seen and the text position it has eaten up to: on a mismatch
  // the "%" takes one more character and matching resumes after it
  int starP = -1;
  int starT = 0;
  // a text and a pattern that are both long take their lengths multiplied: look now and then
  // whether the evaluation is to stop
  quint32 steps = 0;

  while ( t < textLength )
  {
    if ( Q_UNLIKELY( ( ++steps & 0xfffff ) == 0 ) && SkrEvaluationBudget::spent() )
    {
      if ( stopped )
        *stopped = true;
      return false;
    }
    if ( p < patternLength )
    {
      const QChar pc = pattern[p];
      if ( pc == percent )
      {
        // runs of "%" are one "%"
        while ( p < patternLength && pattern[p] == percent )
          ++p;
        if ( p == patternLength )
          return true;
        starP = p;
        starT = t;
        continue;
      }
      if ( pc == underscore )
      {
        ++p;
        ++t;
        continue;
      }
      QChar literal = pc;
      int step = 1;
      if ( pc == backslash && p + 1 < patternLength )
      {
        literal = pattern[p + 1];
        step = 2;
      }
      if ( skrLikeCharEquals( text[t], literal, fold ) )
      {
        p += step;
        ++t;
        continue;
      }
    }
    if ( starP < 0 )
      return false;
    p = starP;
    t = ++starT;
  }

  while ( p < patternLength && pattern[p] == percent )
    ++p;
  return p == patternLength;
}

bool SkrLikeMatcher::hasEscapes( const QString &pattern )
{
  return pattern.contains( QLatin1Char( '\\' ) );
}
