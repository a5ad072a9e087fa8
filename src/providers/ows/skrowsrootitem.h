#ifndef SKROWSROOTITEM_H
#define SKROWSROOTITEM_H

#include <functional>

#include "skrdataitem.h"

/**
 * The browser's entry of the stored connections of one web service (SkrOwsConnections):
 * one child per connection, made by the factory the provider gives. Its menu makes a new
 * connection.
 */
class SkrOwsRootItem : public SkrDataItem
{
    Q_OBJECT

  public:
    //! Makes the item of the connection \a name at \a path.
    typedef std::function<SkrDataItem *( const QString &name, const QString &path )> ConnectionItemFactory;

    SkrOwsRootItem( SkrDataItem *parent, const QString &name, const QString &service, const ConnectionItemFactory &factory );

    Capabilities capabilities() const override { return Fast; }
    QVector<SkrDataItem *> createChildren() override;
    QList<QAction *> contextActions() override;

  private:
    void newConnection();

    QString mService;
    ConnectionItemFactory mFactory;
    QAction *mNewAction = nullptr;
};

#endif // SKROWSROOTITEM_H
