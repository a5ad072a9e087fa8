#ifndef SKRNEWOGRCONNECTION_H
#define SKRNEWOGRCONNECTION_H

#include <QDialog>

#include "ui_skrnewogrconnectionbase.h"

/**
 * The dialog in which the user creates or edits a stored OGR database connection and can
 * test it. An existing connection keeps its name and type. The password is kept only when
 * "Save Password" is checked, and then in the desktop's secret store (see SkrOgrConnections).
 */
class SkrNewOgrConnection : public QDialog, private Ui::SkrNewOgrConnectionBase
{
    Q_OBJECT

  public:
    SkrNewOgrConnection( QWidget *parent = nullptr, const QString &connType = QString(), const QString &connName = QString(),
                         Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrNewOgrConnection() override;

    /**
     * Opens the connection as typed through OGR and reports the outcome in a message box;
     * returns whether it opened. The success message never shows the password.
     */
    bool testConnection();

  public slots:
    void accept() override;
    void on_btnConnect_clicked();
    //! Shows the help of this dialog.
    void on_buttonBox_helpRequested();

  private:
    QString mOpenedName;
};

#endif // SKRNEWOGRCONNECTION_H
