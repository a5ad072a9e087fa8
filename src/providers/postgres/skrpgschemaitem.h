#ifndef SKRPGSCHEMAITEM_H
#define SKRPGSCHEMAITEM_H

#include <QVector>

#include "skrdataitem.h"
#include "skrpostgresconn.h"

/**
 * A schema of a PostgreSQL connection in the browser, holding a layer item (provider
 * "postgres") per table, view and geometry column its connection listed. A view without an
 * integer column to identify its rows shows why it cannot be added.
 */
class SkrPgSchemaItem : public SkrDataItem
{
    Q_OBJECT

  public:
    /**
     * \a connectionUri is the connection's data source (with its kept password), \a layers
     * what the connection listed for the schema.
     */
    SkrPgSchemaItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &connectionUri,
                     const QVector<SkrPostgresConn::LayerProperty> &layers );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;
    bool equal( const SkrDataItem *other ) const override;

  private:
    QString mConnectionUri;
    QVector<SkrPostgresConn::LayerProperty> mLayers;
};

#endif // SKRPGSCHEMAITEM_H
