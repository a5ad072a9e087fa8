#ifndef SKRNEWHTTPCONNECTION_H
#define SKRNEWHTTPCONNECTION_H

#include <QDialog>

#include "ui_skrnewhttpconnectionbase.h"

/**
 * The dialog that creates or edits a stored connection of a web service (SkrOwsConnections):
 * a name and an HTTP address. OK stores it (renaming an edited one) and makes it the
 * selected connection.
 */
class SkrNewHttpConnection : public QDialog, private Ui::SkrNewHttpConnectionBase
{
    Q_OBJECT

  public:
    //! Edits the connection \a connName of \a service ("WMS", "WFS"), or makes a new one when it is empty.
    SkrNewHttpConnection( QWidget *parent, const QString &service, const QString &connName = QString(), Qt::WindowFlags fl = Qt::WindowFlags() );

    QString connectionName() const;
    QString connectionUrl() const;

  public slots:
    void accept() override;

  private:
    QString mService;
    QString mOriginalName;
};

#endif // SKRNEWHTTPCONNECTION_H
