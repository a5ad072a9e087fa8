#ifndef SKROGRFILTER_H
#define SKROGRFILTER_H

#include <QString>

#include "skrfield.h"
#include "skerry_core_export.h"

class SkrExpression;
class SkrSearchString;

/**
 * Translates expressions and search strings into attribute filters that OGR evaluates
 * itself (its own SQL dialect, or the SQL of a database driver), so that a selection by
 * attributes reads only the features that can match.
 *
 * Only what both dialects evaluate as the expression does, or more loosely, is translated:
 * comparisons of columns with numbers, equality of text columns with strings (OGR's own
 * dialect compares text ignoring case: a Superset), LIKE and ILIKE with plain ASCII
 * patterns (case rules differ between drivers: a Superset), IS [NOT] NULL, IN with literal
 * lists, + - * on numbers, and AND, OR, NOT over those. Of an AND whose one side does not
 * translate, the other side is kept (a Superset). NOT needs an exact operand.
 *
 * A Superset filter lets through every feature that matches, and perhaps others: the
 * caller evaluates the expression again on what OGR returns. An Exact filter returns the
 * matching features only. A driver that cannot run a filter rejects it when it is set.
 */
class SKERRY_CORE_EXPORT SkrOgrFilter
{
  public:
    enum Match
    {
      //! Nothing could be translated: evaluate every feature.
      NoFilter,
      //! OGR returns exactly the matching features.
      Exact,
      //! OGR returns the matching features and perhaps others.
      Superset
    };

    /**
     * The filter for \a expression over the columns \a fields (those OGR reads: no joined
     * or added fields) into \a filter; NoFilter leaves \a filter empty.
     */
    static Match fromExpression( const SkrExpression &expression, const SkrFieldMap &fields, QString &filter );

    //! As above, for a search string.
    static Match fromSearchString( SkrSearchString &search, const SkrFieldMap &fields, QString &filter );
};

#endif // SKROGRFILTER_H
