#ifndef SKRXMLUTILS_H
#define SKRXMLUTILS_H

#include "skerry_core_export.h"

#include <QList>
#include <QString>

class QByteArray;
class QDomDocument;
class QDomElement;
class QDomNode;
class QIODevice;

/**
 * Reading XML documents (projects, styles, templates, answers of web services, the
 * clipboard). The DOM parser descends one level of the stack per level of nesting, so a
 * small file of some ten thousand nested elements ends the process; every document is
 * therefore measured with a streaming reader first, and one nested deeper than
 * maxDepth() is refused with a message instead of being parsed. So is one the reader
 * cannot read to its end: the DOM is then built from the same kind of reader, never by a
 * parser that might accept more than was measured.
 *
 * How large a document may be depends on where it comes from:
 * - An answer of the network, or data handed over by another program (the clipboard, a
 *   stream), is read up to maxSize(): nobody the user chose made it that large.
 * - A file the user opens (a project, a style beside the data, a template) and a document
 *   the program itself stored (the style database) are read whatever their size within what
 *   the machine holds: one that does not fit into the toolkit's strings (maxFileSize()), or
 *   that cannot even be held as text in the memory available (fitsInMemory()), is refused
 *   with a message before it is read. What the program saves it checks against
 *   maxFileSize() first, so that it writes nothing it could not read back.
 *
 * Whatever its source, a document's DOM is built only when it fits into the memory the
 * process may still take (availableMemory()). What the DOM takes is not a multiple of the
 * document's size (a document of short elements with attributes takes eighty times its
 * size, one of long texts twice): the measuring pass counts the elements, attributes, other
 * nodes and characters the DOM will hold, and domMemory() weighs them by what each takes in
 * the toolkit's DOM, with a quarter more for what the program makes of the document.
 */
class SKERRY_CORE_EXPORT SkrXmlUtils
{
  public:
    //! The deepest nesting of elements a document may have.
    static int maxDepth() { return 256; }
    //! The largest document read from the network or another program, in bytes (characters for a text).
    static qint64 maxSize() { return qint64( 32 ) * 1024 * 1024; }
    //! The largest local file read, in bytes: the text of a larger one may not fit into one string of the toolkit.
    static qint64 maxFileSize() { return qint64( 1024 ) * 1024 * 1024; }
    /**
     * Whether a document of \a size bytes is no larger than maxFileSize(); false with the
     * reason in \a errorMsg otherwise. What the program saves is checked with it first.
     */
    static bool withinFileSize( qint64 size, QString *errorMsg = nullptr );
    /**
     * The memory this process may still take, in bytes: what the system has available now
     * (free memory and swap), and no more than the process's own limits leave (its address
     * space and data limits, less what it holds); -1 where it cannot tell.
     */
    static qint64 availableMemory();
    /**
     * Whether a local document of \a size bytes may be read at all: withinFileSize(), and its
     * bytes with their text (two bytes a character) fit into availableMemory() where that is
     * known. Whether its DOM fits is known once it is measured (see domMemory()). False with
     * the reason in \a errorMsg otherwise.
     */
    static bool fitsInMemory( qint64 size, QString *errorMsg = nullptr );

    /**
     * The memory the DOM of \a data takes, with what the program makes of it: the elements,
     * attributes, other nodes and characters the measuring pass counts, each weighed by what
     * it takes in the toolkit's DOM. -1 when the stream reader cannot read \a data to its end.
     */
    static qint64 domMemory( const QByteArray &data, bool namespaceProcessing = false );

    /**
     * Whether \a data is a document the stream reader reads to its end, nesting its elements
     * no deeper than maxDepth(). When it is not, \a errorMsg, \a errorLine and \a errorColumn
     * (those given) say why and where. The DOM is built from that same reader, so a document
     * that passes is one the DOM holds as measured.
     */
    static bool check( const QByteArray &data, bool namespaceProcessing, QString *errorMsg = nullptr, int *errorLine = nullptr,
                       int *errorColumn = nullptr );

    /**
     * QDomDocument::setContent() for a document from the network or another program: \a data
     * is refused when it is larger than maxSize() or fails check(), and parsed otherwise. The
     * error arguments are those of QDomDocument::setContent(). The encoding of \a data is the
     * one its declaration or byte order mark names (UTF-8 without either).
     */
    static bool setContent( QDomDocument &document, const QByteArray &data, bool namespaceProcessing,
                            QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );
    static bool setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                            QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );
    /**
     * Reads all of \a device first. A file (any device that is not sequential) is local: it
     * is read when it fitsInMemory(). A sequential device (a pipe, a socket) is read up to
     * maxSize() only. The encoding is the one the document declares, as for a byte array.
     */
    static bool setContent( QDomDocument &document, QIODevice *device, bool namespaceProcessing,
                            QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );
    /**
     * The bytes of \a document, indented by \a indent, when they read back by the rules of
     * this reader; empty otherwise, with the reason in \a errorMsg. Before the document is
     * written out, its tree is walked (without recursion: the toolkit's writer descends one
     * frame of the stack per level) for elements nested deeper than maxDepth() and for names
     * and texts holding characters XML 1.0 cannot hold (control characters but tab, line feed
     * and carriage return, U+FFFE and U+FFFF, a lone half of a surrogate pair): the message
     * names the text and the element it stands in. The bytes are then checked by size
     * (withinFileSize()) and with check(), as a reader will read them.
     */
    static QByteArray savedBytes( const QDomDocument &document, int indent, QString *errorMsg = nullptr );

    /**
     * The index of the first character of \a text that XML 1.0 cannot hold, escaped or not
     * (as savedBytes() checks names and texts); -1 when there is none.
     */
    static int unwritableAt( const QString &text );

    //! setContent() for a text the program itself kept on this machine: read when it fitsInMemory().
    static bool setLocalContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                                 QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );

    /**
     * The name of \a element without its namespace prefix, whether or not the document was
     * read with namespace processing ("sld:Rule" and "Rule" are both "Rule").
     */
    static QString localName( const QDomElement &element );
    //! The first child element of \a parent whose localName() is \a name, or a null element.
    static QDomElement childElement( const QDomNode &parent, const QString &name );
    //! All child elements of \a parent whose localName() is \a name, in document order.
    static QList<QDomElement> childElements( const QDomNode &parent, const QString &name );
    //! The text of childElement() without the blanks around it.
    static QString childText( const QDomNode &parent, const QString &name );
};

#endif // SKRXMLUTILS_H
