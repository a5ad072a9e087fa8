#ifndef SKRCREDENTIALDIALOG_H
#define SKRCREDENTIALDIALOG_H

#include <QDialog>
#include <QMutex>

#include "skerry_gui_export.h"
#include "skrcredentials.h"
#include "ui_skrcredentialdialog.h"

/**
 * The dialog that asks the user for a user name and password when the core library
 * needs credentials (a web server, a proxy, a database). Constructing it makes it the
 * process's credentials prompt (SkrCredentials::setInstance); destroying it returns to
 * the console prompt.
 *
 * Requests may come from any thread: the dialog always runs on its own (GUI) thread and
 * the requesting thread waits for the answer. One request is asked at a time; a request
 * made on the GUI thread while the dialog is already open is refused.
 */
class SKERRY_GUI_EXPORT SkrCredentialDialog : public QDialog, public SkrCredentials, private Ui::SkrCredentialDialogBase
{
    Q_OBJECT

  public:
    explicit SkrCredentialDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrCredentialDialog() override;

  protected:
    bool request( const QString &realm, QString &username, QString &password, const QString &message = QString() ) override;

  private:
    //! Runs the dialog (on the GUI thread).
    void requestCredentials( const QString &realm, QString *username, QString *password, const QString &message, bool *ok );

    //! Lets only one other thread wait for the dialog at a time.
    QMutex mRequestMutex;
    bool mBusy = false;
};

#endif
