#ifndef SKRPARSEDEPTH_H
#define SKRPARSEDEPTH_H

#include "skerry_core_export.h"

#include <QString>

/**
 * How deep a recursive-descent parser has gone: one level of nesting (a bracket, the
 * arguments of a function, an operator whose operand is of its own kind) for as long as an
 * instance made with Nesting lives, and one level of the tree for each operator in a row
 * (a + b + c) added to an instance made with Chain.
 *
 * Each level of nesting is a frame on the stack while the text is read, and each level of
 * the tree one again while it is evaluated, copied or deleted: text nested or chained some
 * ten thousand levels deep ends the process. A parser refuses text that nests deeper than
 * maxNesting() or makes a tree higher than maxHeight(), with message() as its parse error.
 */
class SKERRY_CORE_EXPORT SkrParseDepth
{
  public:
    //! The deepest nesting a parsed text may have.
    static int maxNesting() { return 256; }
    //! The most levels, nesting and operators in a row together, the tree of a text may have.
    static int maxHeight() { return 4096; }

    //! What a parser counts, for one text.
    struct Counts
    {
      int nesting = 0;
      int height = 0;
    };

    enum Kind
    {
      Nesting, //!< one level of nesting (and of the tree) while the instance lives
      Chain,   //!< no level by itself; each link() is one level of the tree
    };

    SkrParseDepth( Counts &counts, Kind kind )
      : mCounts( counts )
      , mNesting( kind == Nesting )
    {
      if ( mNesting )
      {
        ++mCounts.nesting;
        link();
      }
    }
    ~SkrParseDepth()
    {
      if ( mNesting )
        --mCounts.nesting;
      mCounts.height -= mLinks;
    }
    SkrParseDepth( const SkrParseDepth & ) = delete;
    SkrParseDepth &operator=( const SkrParseDepth & ) = delete;

    //! One operator more in a row: the tree one level higher while the instance lives.
    const SkrParseDepth &link()
    {
      ++mCounts.height;
      ++mLinks;
      return *this;
    }

    //! Whether the text has gone past one of the limits.
    bool tooDeep() const { return mCounts.nesting > maxNesting() || mCounts.height > maxHeight(); }

    //! The parse error for a text that went too deep (translated).
    QString message() const;

    //! The error for a tree built by hand that is higher than maxHeight() (translated).
    static QString treeTooHighMessage();

  private:
    Counts &mCounts;
    bool mNesting = false;
    int mLinks = 0;
};

#endif // SKRPARSEDEPTH_H
