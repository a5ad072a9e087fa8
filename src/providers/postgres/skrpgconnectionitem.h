#ifndef SKRPGCONNECTIONITEM_H
#define SKRPGCONNECTIONITEM_H

#include "skrdataitem.h"

/**
 * A stored PostgreSQL connection in the browser. Expanding it connects (on a worker
 * thread, never asking for a password: a connection whose password is not kept shows why
 * it failed) and lists the database's layers by schema. Its menu edits or removes the
 * connection.
 */
class SkrPgConnectionItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrPgConnectionItem( SkrDataItem *parent, const QString &name, const QString &path );

    QVector<SkrDataItem *> createChildren() override;
    QList<QAction *> contextActions() override;

  private:
    void editConnection();
    void deleteConnection();
    //! Lists the parent's children again once the current event is done (this item may go).
    void refreshParent();

    QAction *mEditAction = nullptr;
    QAction *mDeleteAction = nullptr;
};

#endif // SKRPGCONNECTIONITEM_H
