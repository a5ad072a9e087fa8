#ifndef SKROWSCONNECTIONS_H
#define SKROWSCONNECTIONS_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class SkrOwsCapabilities;

/**
 * The stored connections of the web map and web feature services, and the requests made to
 * them. A connection of the service \a service ("WMS" or "WFS") lives in the settings group
 * "/<service>/connections/<name>" with its address under "url";
 * "/<service>/connections/selected" remembers the last one used.
 */
class SkrOwsConnections
{
  public:
    static QStringList connectionNames( const QString &service );
    static bool exists( const QString &service, const QString &name );
    //! The address of the connection; empty for an unknown one.
    static QString url( const QString &service, const QString &name );
    static void write( const QString &service, const QString &name, const QString &url );
    static void remove( const QString &service, const QString &name );
    static QString selected( const QString &service );
    static void setSelected( const QString &service, const QString &name );

    /**
     * \a url with the query items \a items: items of the same names (compared without case)
     * that the address holds already are replaced, the others kept. Values are encoded.
     */
    static QString requestUrl( const QString &url, const QList<QPair<QString, QString> > &items );

    /**
     * Fetches \a url (through GDAL's HTTP support, as the providers' drivers do): the body in
     * \a body, its content type in \a contentType. False with the reason in \a error when the
     * server cannot be reached, answers with an error status or sends more than
     * maxAnswerSize() bytes (the transfer ends there).
     */
    static bool get( const QString &url, QByteArray &body, QString &contentType, QString &error, int timeoutSeconds = 60 );

    //! The largest answer of a web service that is read, in bytes: the rest is not fetched.
    static qint64 maxAnswerSize() { return qint64( 32 ) * 1024 * 1024; }

    /**
     * Asks the service \a service ("WMS" or "WFS") at \a url for its capabilities (get())
     * and reads them into \a capabilities. False with the reason in \a error when the
     * answer cannot be fetched or read.
     */
    static bool getCapabilities( const QString &service, const QString &url, SkrOwsCapabilities &capabilities, QString &error );
};

#endif // SKROWSCONNECTIONS_H
