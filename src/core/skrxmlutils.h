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
 * Reading XML documents that come from outside (projects, styles, templates, the
 * clipboard). The DOM parser descends one level of the stack per level of nesting, so a
 * small file of some ten thousand nested elements ends the process; every document is
 * therefore measured with a streaming reader first, and one nested deeper than
 * maxDepth() is refused with a message instead of being parsed. So is one the reader
 * cannot read to its end: the DOM is then built from the same kind of reader, never by a
 * parser that might accept more than was measured.
 *
 * The DOM of a document also takes some fifteen to forty times the document's size in
 * memory, and the objects made from it more (a project of 60 MB with a style of a few
 * hundred thousand classes took minutes and gigabytes to open): a document larger than
 * maxSize() is refused before it is read.
 */
class SKERRY_CORE_EXPORT SkrXmlUtils
{
  public:
    //! The deepest nesting of elements a document may have.
    static int maxDepth() { return 256; }
    //! The largest document read, in bytes (characters for a text).
    static qint64 maxSize() { return qint64( 32 ) * 1024 * 1024; }

    /**
     * Whether \a data is a document the stream reader reads to its end, nesting its elements
     * no deeper than maxDepth(). When it is not, \a errorMsg, \a errorLine and \a errorColumn
     * (those given) say why and where. The DOM is built from that same reader, so a document
     * that passes is one the DOM holds as measured.
     */
    static bool check( const QByteArray &data, bool namespaceProcessing, QString *errorMsg = nullptr, int *errorLine = nullptr,
                       int *errorColumn = nullptr );

    /**
     * QDomDocument::setContent() for a document from outside: \a data is refused when it
     * is larger than maxSize() or fails check(), and parsed otherwise. The error arguments are
     * those of QDomDocument::setContent().
     */
    static bool setContent( QDomDocument &document, const QByteArray &data, bool namespaceProcessing,
                            QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );
    static bool setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                            QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr );
    //! Reads all of \a device first.
    static bool setContent( QDomDocument &document, QIODevice *device, bool namespaceProcessing,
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
