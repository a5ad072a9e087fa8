#ifndef SKRRICHTEXT_H
#define SKRRICHTEXT_H

#include "skerry_core_export.h"
#include "skrpictureplace.h"

#include <QString>

class QTextDocument;

/**
 * Rich text (HTML) from outside, such as the text of a composer label or an annotation in a
 * project, into a text document, in bounded time and memory.
 *
 * The reader of the markup takes time that grows with the square of the nesting depth of
 * the elements (a hundred thousand nested "div", "ul" or "font" tags never finished), and
 * the document lays out nested tables in time that grows some fourfold with each level
 * (forty levels took minutes): text whose elements nest deeper than maxDepth() as that
 * reader nests them, that holds more than maxTables() tables, or whose tables (and other
 * frames) nest deeper than maxTableDepth() is not read as rich text. It is shown as plain
 * text instead, cut after maxPlainTextLength() characters (a line of a million characters
 * took more than a minute to lay out).
 *
 * The images and style sheets the text names are read here, not by the document: only
 * from regular files (never a pipe, a device or standard input, which would block or never
 * end) where the SkrPicturePlace given allows (a project not trusted names them only in its
 * folder and the SVG folders, a server none), of at most maxResourceSize() bytes, and images
 * of at most maxImagePixels() pixels; also inline ("data:") and from the toolkit's resources.
 * Anything else (other addresses among them) is shown as a missing image.
 */
class SKERRY_CORE_EXPORT SkrRichText
{
  public:
    //! The most table tags a text read as rich text may hold.
    static int maxTables() { return 256; }
    //! The deepest nesting of tables a document read as rich text may have.
    static int maxTableDepth() { return 8; }
    //! The deepest nesting of elements of any kind a text read as rich text may have.
    static int maxDepth() { return 64; }
    //! The most characters of a text refused as rich text that are shown as plain text.
    static int maxPlainTextLength() { return 16384; }
    //! The largest file read as an image or a style sheet of rich text, in bytes.
    static qint64 maxResourceSize() { return qint64( 16 ) * 1024 * 1024; }
    //! The most pixels an image of rich text may have.
    static qint64 maxImagePixels() { return qint64( 4096 ) * 4096; }

    /**
     * Sets \a html as the content of \a document, its images and style sheets read where
     * \a place allows (by default anywhere: the user's own text); when it nests too deeply or
     * holds too many tables, the text is set as plain text and false is returned.
     */
    static bool setHtml( QTextDocument &document, const QString &html, const SkrPicturePlace &place = SkrPicturePlace() );

    /**
     * How deeply the elements of \a html nest as the document's reader of the markup nests
     * them, counted no further than \a limit + 1; never less than that reader's depth.
     * \a tables is set to the number of tables the reader makes (also those it adds for
     * rows and cells outside a table), counted no further than maxTables() + 1.
     */
    static int nestingDepth( const QString &html, int limit, int *tables = nullptr );
};

#endif // SKRRICHTEXT_H
