#include "skrexpressionregexp.h"

#include "skrevaluationbudget.h"

#include <QCoreApplication>
#include <QVector>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <iterator>

namespace
{
  //! The stack of the compiled matcher of this thread (as large as the toolkit's own).
  pcre2_jit_stack_16 *skrRegexpJitStack()
  {
    struct Stack
    {
      pcre2_jit_stack_16 *stack = pcre2_jit_stack_create_16( 32 * 1024, 512 * 1024, nullptr );
      ~Stack() { pcre2_jit_stack_free_16( stack ); }
    };
    thread_local Stack sStack;
    return sStack.stack;
  }

  //! Frees what the matcher allocated for one match.
  struct MatchData
  {
    pcre2_match_data_16 *data = nullptr;
    pcre2_match_context_16 *context = nullptr;
    ~MatchData()
    {
      pcre2_match_data_free_16( data );
      pcre2_match_context_free_16( context );
    }
  };

  inline PCRE2_SPTR16 units( const QString &text )
  {
    return reinterpret_cast<PCRE2_SPTR16>( text.utf16() );
  }

  //! \a pattern compiled with \a options (as the toolkit compiles, and so that a search can be made in runs); null when it is no valid one.
  pcre2_code_16 *skrCompileRegexp( const QString &pattern, uint32_t options, int &errorCode )
  {
    PCRE2_SIZE errorOffset = 0;
    return pcre2_compile_16( units( pattern ), static_cast<PCRE2_SIZE>( pattern.size() ), PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT | options,
                             &errorCode, &errorOffset, nullptr );
  }

  //! Whether \a pattern asserts where a search starts (\G): a search in runs would start anew at each run.
  bool skrAssertsSearchStart( const QString &pattern )
  {
    for ( int i = 0; i + 1 < pattern.size(); ++i )
    {
      if ( pattern.at( i ) == QLatin1Char( '\\' ) )
      {
        if ( pattern.at( i + 1 ) == QLatin1Char( 'G' ) )
          return true;
        ++i;
      }
    }
    return false;
  }

  /**
   * How many characters of \a pattern the settings it starts with take ("(*UTF)",
   * "(*NO_START_OPT)", "(*CRLF)"...): they stay at its start.
   */
  int skrLeadingSettings( const QString &pattern )
  {
    static const char *const SETTINGS[] =
    {
      "UTF", "UTF16", "UCP", "NOTEMPTY", "NOTEMPTY_ATSTART", "NO_AUTO_POSSESS", "NO_DOTSTAR_ANCHOR", "NO_JIT", "NO_START_OPT",
      "CR", "LF", "CRLF", "ANY", "ANYCRLF", "NUL", "BSR_ANYCRLF", "BSR_UNICODE",
    };
    int at = 0;
    while ( pattern.midRef( at, 2 ) == QLatin1String( "(*" ) )
    {
      const int end = pattern.indexOf( QLatin1Char( ')' ), at );
      if ( end < 0 )
        break;
      const QStringRef name = pattern.midRef( at + 2, end - at - 2 );
      if ( std::none_of( std::begin( SETTINGS ), std::end( SETTINGS ), [&name]( const char *setting ) { return name == QLatin1String( setting ); } ) )
        break;
      at = end + 1;
    }
    return at;
  }

  //! What a pattern searched whole in one call calls as it tries each place: whether to stop.
  int skrLookAtBudget( pcre2_callout_block_16 *, void * )
  {
    return SkrEvaluationBudget::spent() ? PCRE2_ERROR_CALLOUT : 0;
  }

  //! Whether \a code and \a other have the same captures (number and names).
  bool skrSameCaptures( const pcre2_code_16 *code, const pcre2_code_16 *other )
  {
    uint32_t captures[2] = { 0, 0 };
    uint32_t names[2] = { 0, 0 };
    pcre2_pattern_info_16( code, PCRE2_INFO_CAPTURECOUNT, &captures[0] );
    pcre2_pattern_info_16( other, PCRE2_INFO_CAPTURECOUNT, &captures[1] );
    pcre2_pattern_info_16( code, PCRE2_INFO_NAMECOUNT, &names[0] );
    pcre2_pattern_info_16( other, PCRE2_INFO_NAMECOUNT, &names[1] );
    return captures[0] == captures[1] && names[0] == names[1];
  }

  /**
   * \a pattern (valid: \a plain is it compiled) compiled so that each try at a place of a
   * text first calls skrLookAtBudget(): a callout at its start, after the settings that must
   * stay there, or where that does not compile to the same captures, a callout before each of
   * its items. Null when neither compiles.
   */
  pcre2_code_16 *skrCompileWatched( const QString &pattern, const pcre2_code_16 *plain )
  {
    const int settings = skrLeadingSettings( pattern );
    int errorCode = 0;
    pcre2_code_16 *code = skrCompileRegexp( pattern.left( settings ) + QStringLiteral( "(?C)" ) + pattern.mid( settings ), 0, errorCode );
    if ( code && skrSameCaptures( code, plain ) )
      return code;
    pcre2_code_free_16( code );
    return skrCompileRegexp( pattern, PCRE2_AUTO_CALLOUT, errorCode );
  }
}

struct SkrExpressionRegexp::Code
{
  pcre2_code_16 *code = nullptr;
  bool jit = false;
  /**
   * Whether a search may be made in runs of places, with a look at whether to stop between
   * them. Otherwise (the pattern asserts where a search starts: \G) a search is made whole in
   * one call, and the code looks at whether to stop as it tries each place of a text longer
   * than one run (skrLookAtBudget()).
   */
  bool inRuns = true;
  //! Whether a line may end with CR LF (an empty match then does not stop between the two).
  bool crLf = false;
  int maxSteps = 0;
  int maxHeap = 0;
  int captures = 0;

  ~Code() { pcre2_code_free_16( code ); }

  //! What one match through \a subject needs, bounded.
  bool prepare( MatchData &m, const QString &subject ) const
  {
    m.data = pcre2_match_data_create_from_pattern_16( code, nullptr );
    m.context = pcre2_match_context_create_16( nullptr );
    if ( !m.data || !m.context )
      return false;
    pcre2_set_match_limit_16( m.context, static_cast<uint32_t>( maxSteps ) );
    pcre2_set_heap_limit_16( m.context, static_cast<uint32_t>( maxHeap ) );
    if ( jit )
      pcre2_jit_stack_assign_16( m.context, nullptr, skrRegexpJitStack() );
    // (as a search in runs looks between runs: not through a text of one run)
    if ( !inRuns && subject.size() > searchRun() )
      pcre2_set_callout_16( m.context, skrLookAtBudget, nullptr );
    return true;
  }

  /**
   * Searches \a subject from \a start on (\a options: PCRE2_ANCHORED and the like), in runs of
   * places with a look at whether to stop between them. \a checked: whether the subject was
   * checked to be valid UTF-16 already.
   */
  Outcome search( const QString &subject, qsizetype start, uint32_t options, MatchData &m, bool &checked ) const
  {
    const qsizetype length = subject.size();
    const bool anchored = options & PCRE2_ANCHORED;
    for ( ;; )
    {
      // an anchored search tries one place only
      const qsizetype last = ( anchored || !inRuns ) ? length : std::min<qsizetype>( length, start + searchRun() - 1 );
      pcre2_set_offset_limit_16( m.context, static_cast<PCRE2_SIZE>( last ) );
      const int rc = pcre2_match_16( code, units( subject ), static_cast<PCRE2_SIZE>( length ), static_cast<PCRE2_SIZE>( start ),
                                     options | ( checked ? PCRE2_NO_UTF_CHECK : 0 ), m.data, m.context );
      checked = true;
      if ( rc >= 0 )
        return Matched;
      if ( rc == PCRE2_ERROR_CALLOUT )
        return Stopped;
      if ( rc != PCRE2_ERROR_NOMATCH )
        return RanOut;
      if ( last >= length )
        return NoMatch;
      if ( SkrEvaluationBudget::spent() )
        return Stopped;
      start = last + 1;
      // never start within a character
      if ( start < length && QChar::isLowSurrogate( subject.at( start ).unicode() ) )
        ++start;
      if ( start > length )
        return NoMatch;
    }
  }
};

SkrExpressionRegexp::SkrExpressionRegexp() = default;
SkrExpressionRegexp::~SkrExpressionRegexp() = default;
SkrExpressionRegexp::SkrExpressionRegexp( const SkrExpressionRegexp &other ) = default;
SkrExpressionRegexp &SkrExpressionRegexp::operator=( const SkrExpressionRegexp &other ) = default;

SkrExpressionRegexp::SkrExpressionRegexp( const QString &pattern, int maxSteps, int maxHeap )
{
  int errorCode = 0;
  pcre2_code_16 *code = skrCompileRegexp( pattern, 0, errorCode );
  if ( !code )
  {
    PCRE2_UCHAR16 buffer[256];
    const int n = pcre2_get_error_message_16( errorCode, buffer, 256 );
    mError = n > 0 ? QString::fromUtf16( reinterpret_cast<const ushort *>( buffer ), n ) : QString::number( errorCode );
    return;
  }
  auto compiled = std::make_shared<Code>();
  compiled->inRuns = !skrAssertsSearchStart( pattern );
  if ( !compiled->inRuns )
  {
    // searched whole in one call: the code itself looks at whether to stop
    pcre2_code_16 *watched = skrCompileWatched( pattern, code );
    pcre2_code_free_16( code );
    if ( !watched )
    {
      mError = QCoreApplication::translate( "SkrExpression", "the pattern cannot be searched in a way a draw can stop" );
      return;
    }
    code = watched;
  }
  compiled->code = code;
  compiled->maxSteps = maxSteps;
  compiled->maxHeap = maxHeap;
  compiled->jit = pcre2_jit_compile_16( code, PCRE2_JIT_COMPLETE ) == 0;
  uint32_t captures = 0;
  pcre2_pattern_info_16( code, PCRE2_INFO_CAPTURECOUNT, &captures );
  compiled->captures = static_cast<int>( captures );
  uint32_t newline = 0;
  pcre2_pattern_info_16( code, PCRE2_INFO_NEWLINE, &newline );
  compiled->crLf = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
  mCode = compiled;
}

int SkrExpressionRegexp::captureCount() const
{
  return mCode ? mCode->captures : 0;
}

SkrExpressionRegexp::Outcome SkrExpressionRegexp::match( const QString &subject ) const
{
  if ( !mCode )
    return RanOut;
  MatchData m;
  if ( !mCode->prepare( m, subject ) )
    return RanOut;
  bool checked = false;
  return mCode->search( subject, 0, 0, m, checked );
}

SkrExpressionRegexp::Outcome SkrExpressionRegexp::forEachMatch( const QString &subject, const std::function<bool( const qsizetype *, int )> &found ) const
{
  if ( !mCode )
    return RanOut;
  MatchData m;
  if ( !mCode->prepare( m, subject ) )
    return RanOut;
  const int captures = mCode->captures;
  QVector<qsizetype> offsets( 2 * ( captures + 1 ) );
  const qsizetype length = subject.size();
  bool checked = false;
  qsizetype at = 0;
  bool empty = false;
  for ( ;; )
  {
    Outcome outcome;
    if ( empty )
    {
      // after an empty match: a match that is not empty at the same place, or else the
      // next match one character on
      outcome = mCode->search( subject, at, PCRE2_ANCHORED | PCRE2_NOTEMPTY_ATSTART, m, checked );
      if ( outcome == NoMatch )
      {
        if ( at >= length )
          return NoMatch;
        ++at;
        if ( at < length && ( ( mCode->crLf && subject.at( at - 1 ) == QLatin1Char( '\r' ) && subject.at( at ) == QLatin1Char( '\n' ) )
                              || QChar::isLowSurrogate( subject.at( at ).unicode() ) ) )
          ++at;
        outcome = mCode->search( subject, at, 0, m, checked );
      }
    }
    else
    {
      outcome = mCode->search( subject, at, 0, m, checked );
    }
    if ( outcome != Matched )
      return outcome;
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer_16( m.data );
    for ( int i = 0; i < offsets.size(); ++i )
      offsets[i] = vector[i] == PCRE2_UNSET ? -1 : static_cast<qsizetype>( vector[i] );
    if ( !found( offsets.constData(), captures ) )
      return Matched;
    at = offsets[1];
    empty = offsets[0] == offsets[1];
  }
}

SkrExpressionRegexp::Outcome SkrExpressionRegexp::replace( const QString &subject, const QString &after, QString &result ) const
{
  if ( !mCode )
    return RanOut;
  // the back references of the replacement: "\1" to "\99", as far as there are captures
  struct Reference
  {
    int at;
    int length;
    int capture;
  };
  QVector<Reference> references;
  const int captures = mCode->captures;
  for ( int i = 0; i + 1 < after.size(); ++i )
  {
    if ( after.at( i ) != QLatin1Char( '\\' ) )
      continue;
    int capture = after.at( i + 1 ).digitValue();
    if ( capture <= 0 || capture > captures )
      continue;
    Reference reference { i, 2, capture };
    if ( i + 2 < after.size() )
    {
      const int second = after.at( i + 2 ).digitValue();
      if ( second != -1 && capture * 10 + second <= captures )
      {
        reference.capture = capture * 10 + second;
        ++reference.length;
      }
    }
    references << reference;
  }

  result.clear();
  qsizetype copied = 0;
  const Outcome outcome = forEachMatch( subject, [&]( const qsizetype *offsets, int ) {
    result += subject.midRef( copied, offsets[0] - copied );
    int afterAt = 0;
    for ( const Reference &reference : qAsConst( references ) )
    {
      result += after.midRef( afterAt, reference.at - afterAt );
      const qsizetype start = offsets[2 * reference.capture];
      const qsizetype end = offsets[2 * reference.capture + 1];
      if ( start >= 0 && end > start )
        result += subject.midRef( start, end - start );
      afterAt = reference.at + reference.length;
    }
    result += after.midRef( afterAt );
    copied = offsets[1];
    return true;
  } );
  if ( outcome != NoMatch )
    return outcome;
  result += subject.midRef( copied );
  return NoMatch;
}
