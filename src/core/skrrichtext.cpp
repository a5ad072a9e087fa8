#include "skrrichtext.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>

#include <utility>
#include <vector>

namespace
{
  //! How deeply the frames below \a root nest (tables are frames), without recursion.
  int frameDepth( QTextFrame *root )
  {
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> pending { { root, 0 } };
    while ( !pending.empty() )
    {
      const std::pair<QTextFrame *, int> item = pending.back();
      pending.pop_back();
      deepest = std::max( deepest, item.second );
      if ( deepest > SkrRichText::maxTableDepth() )
        break;
      for ( QTextFrame *child : item.first->childFrames() )
        pending.emplace_back( child, item.second + 1 );
    }
    return deepest;
  }
}

bool SkrRichText::setHtml( QTextDocument &document, const QString &html )
{
  // every tag that may open a table, as the reader of the markup finds them ("< TABLE" too):
  // the count bounds the reading before anything is read
  static const QRegularExpression sTableTag( QStringLiteral( "<\\s*table" ), QRegularExpression::CaseInsensitiveOption );
  int tables = 0;
  for ( QRegularExpressionMatchIterator it = sTableTag.globalMatch( html ); it.hasNext() && tables <= maxTables(); it.next() )
    ++tables;
  if ( tables <= maxTables() )
  {
    document.setHtml( html );
    if ( frameDepth( document.rootFrame() ) <= maxTableDepth() )
      return true;
  }
  document.setPlainText( html );
  return false;
}
