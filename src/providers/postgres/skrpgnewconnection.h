#ifndef SKRPGNEWCONNECTION_H
#define SKRPGNEWCONNECTION_H

#include <QDialog>

#include "skrpostgresconnections.h"
#include "ui_skrpgnewconnectionbase.h"

/**
 * The dialog that creates a stored PostgreSQL connection or edits one
 * (SkrPostgresConnections). "Test Connect" connects with what the fields hold. OK stores
 * the connection under its name (renaming an edited one); the password is kept only when
 * "Save Password" is checked, and then in the secret store.
 */
class SkrPgNewConnection : public QDialog, private Ui::SkrPgNewConnectionBase
{
    Q_OBJECT

  public:
    //! Edits the connection \a connName, or makes a new one when it is empty.
    explicit SkrPgNewConnection( QWidget *parent = nullptr, const QString &connName = QString(), Qt::WindowFlags fl = Qt::WindowFlags() );

    //! The connection the fields describe.
    SkrPostgresConnections::Connection connection() const;
    //! The name the connection was stored under by the last accept.
    QString connectionName() const { return txtName->text().trimmed(); }

    //! Connects with the fields; true when it worked. The result is shown unless \a quiet.
    bool testConnection( bool quiet = false );

  public slots:
    void accept() override;
    void on_btnConnect_clicked() { testConnection(); }

  private:
    QString mOriginalName;
};

#endif // SKRPGNEWCONNECTION_H
