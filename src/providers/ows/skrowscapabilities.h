#ifndef SKROWSCAPABILITIES_H
#define SKROWSCAPABILITIES_H

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

class QDomDocument;

/**
 * What a web service says of itself in its GetCapabilities answer: each kind of service
 * reads its own answer (parse()); SkrOwsConnections::getCapabilities() fetches and reads it.
 * The helpers find elements by their names without a namespace prefix, as services write
 * them with or without one.
 */
class SkrOwsCapabilities
{
  public:
    virtual ~SkrOwsCapabilities() = default;

    //! Reads the answer \a xml; false with the reason in \a error (a service exception among them).
    virtual bool parse( const QByteArray &xml, QString &error ) = 0;

    //! The element's name without its namespace prefix.
    static QString localName( const QDomElement &e );
    //! The first child of \a parent named \a name (without prefix); a null element when there is none.
    static QDomElement childElement( const QDomElement &parent, const QString &name );
    //! Every child of \a parent named \a name (without prefix), in their order.
    static QList<QDomElement> childElements( const QDomElement &parent, const QString &name );
    //! The text of childElement() without the blanks around it.
    static QString childText( const QDomElement &parent, const QString &name );

  protected:
    /**
     * Reads the answer \a xml into \a document (measured before it is parsed, like every
     * document from outside) and returns its top element when its name is one of \a roots.
     * Otherwise a null element, with the reason in \a error: the answer cannot be read, it
     * is a service exception (its text), or it is something else (\a notCapabilities with
     * the top element's name for %1).
     */
    static QDomElement capabilitiesElement( const QByteArray &xml, QDomDocument &document, const QStringList &roots,
                                            const QString &notCapabilities, QString &error );
};

#endif // SKROWSCAPABILITIES_H
