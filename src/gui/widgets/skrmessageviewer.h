#ifndef SKRMESSAGEVIEWER_H
#define SKRMESSAGEVIEWER_H

#include <QDialog>
#include <QString>

#include "skerry_gui_export.h"
#include "skrmessageoutput.h"
#include "ui_skrmessageviewer.h"

/**
 * A dialog that shows a message as plain text or HTML, with an optional check box (for
 * example "Don't show this message again") kept in step with a settings key.
 *
 * HTML is shown by a text browser that loads nothing from the network and does not
 * follow links inside the dialog; web and mail links open in the desktop's browser.
 *
 * As a message output (SkrMessageOutput) the viewer deletes itself once it was shown
 * with showMessage() and closed. Used directly (exec()), it is owned by its creator.
 */
class SKERRY_GUI_EXPORT SkrMessageViewer : public QDialog, public SkrMessageOutput, private Ui::SkrMessageViewerBase
{
    Q_OBJECT

  public:
    explicit SkrMessageViewer( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrMessageViewer() override;

    void setMessage( const QString &message, MessageType msgType ) override;
    void appendMessage( const QString &message ) override;
    void setTitle( const QString &title ) override;
    //! Shows the viewer; \a blocking runs it modally. The viewer deletes itself when closed.
    void showMessage( bool blocking = true ) override;

    void setMessageAsHtml( const QString &msg );
    void setMessageAsPlainText( const QString &msg );

    //! The text shown, as plain text.
    QString messageText() const;

    void setCheckBoxText( const QString &text );
    void setCheckBoxVisible( bool visible );
    void setCheckBoxState( Qt::CheckState state );
    Qt::CheckState checkBoxState() const;

    /**
     * The settings key kept in step with the check box: each time the box is toggled the
     * key is written with the opposite of the box's state, so a checked "Don't show this
     * message again" box stores false in a "/UI/display…" key. An empty key writes nothing.
     */
    void setCheckBoxQSettingsLabel( const QString &label );
    //! The same as setCheckBoxQSettingsLabel().
    void setCheckBoxSettingsKey( const QString &key ) { setCheckBoxQSettingsLabel( key ); }
    QString checkBoxQSettingsLabel() const { return mCheckBoxQSettingsLabel; }

  private slots:
    void on_checkBox_toggled( bool checked );
    void on_txtMessage_anchorClicked( const QUrl &url );

  private:
    QString mCheckBoxQSettingsLabel;
    MessageType mMessageType = MessageText;
};

#endif
