#ifndef SKROWSCONNECTIONITEM_H
#define SKROWSCONNECTIONITEM_H

#include "skrdataitem.h"

/**
 * A stored connection of a web service in the browser; the provider lists what the service
 * offers (createChildren(), on a worker thread, from the address). Its menu edits or
 * removes the connection.
 */
class SkrOwsConnectionItem : public SkrDataItem
{
    Q_OBJECT

  public:
    SkrOwsConnectionItem( SkrDataItem *parent, const QString &name, const QString &path, const QString &service );

    QList<QAction *> contextActions() override;

  protected:
    //! The address of the connection, read when the item was made.
    QString mUrl;
    QString mService;

  private:
    void editConnection();
    void deleteConnection();
    //! Lists the parent's children again once the current event is done (this item may go).
    void refreshParent();

    QAction *mEditAction = nullptr;
    QAction *mDeleteAction = nullptr;
};

#endif // SKROWSCONNECTIONITEM_H
