#ifndef SKROGRCONNECTIONSITEM_H
#define SKROGRCONNECTIONSITEM_H

#include "skrdataitem.h"

/**
 * The stored OGR database connections: for every database type of the OGR data provider,
 * the connections kept under "/<type>/connections/<name>" (host, database, port, username,
 * password, save). Each becomes an item named "<name> (<type>)" that opens the database
 * through OGR when expanded, on a worker thread, and lists its layers.
 *
 * A connection counts when its "host" key exists. Its password is used only when "save" is
 * "true"; the connection string (which may then hold the password) is never shown: the
 * items' paths name the connection instead.
 */
class SKERRY_CORE_EXPORT SkrOgrConnectionsItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrOgrConnectionsItem( SkrDataItem *parent, const QString &name );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;

    //! The display names of the database types the OGR data provider offers.
    static QStringList connectionTypes();

    /**
     * The OGR connection string of a connection of the type \a type; empty for a type
     * without one and for values its form cannot carry (SkrOgrConnectionString::createDatabaseUri).
     */
    static QString connectionString( const QString &type, const QString &host, const QString &database,
                                     const QString &port, const QString &user, const QString &password );
};

#endif // SKROGRCONNECTIONSITEM_H
