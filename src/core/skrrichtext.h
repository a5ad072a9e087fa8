#ifndef SKRRICHTEXT_H
#define SKRRICHTEXT_H

#include "skerry_core_export.h"

#include <QString>

class QTextDocument;

/**
 * Rich text (HTML) from outside, such as the text of a composer label or an annotation in a
 * project, into a text document. The document lays out nested tables in time that grows
 * some fourfold with each level (forty levels took minutes) and reads deeply nested markup
 * in time that grows with the square of the depth: text with more table tags than
 * maxTables() is not read as rich text, nor is a document whose tables (and other frames)
 * nest deeper than maxTableDepth(). Such text is shown as plain text instead.
 */
class SKERRY_CORE_EXPORT SkrRichText
{
  public:
    //! The most table tags a text read as rich text may hold.
    static int maxTables() { return 256; }
    //! The deepest nesting of tables a document read as rich text may have.
    static int maxTableDepth() { return 8; }

    /**
     * Sets \a html as the content of \a document; when it holds too many tables or nests them
     * too deeply, the text is set as plain text and false is returned.
     */
    static bool setHtml( QTextDocument &document, const QString &html );
};

#endif // SKRRICHTEXT_H
