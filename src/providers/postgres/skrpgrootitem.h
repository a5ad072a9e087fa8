#ifndef SKRPGROOTITEM_H
#define SKRPGROOTITEM_H

#include "skrdataitem.h"

/**
 * The browser's entry of the stored PostgreSQL connections (SkrPostgresConnections): one
 * child per connection. Its menu makes a new connection.
 */
class SkrPgRootItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrPgRootItem( SkrDataItem *parent, const QString &name );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;
    QList<QAction *> contextActions() override;

  private:
    void newConnection();
    QAction *mNewAction = nullptr;
};

#endif // SKRPGROOTITEM_H
