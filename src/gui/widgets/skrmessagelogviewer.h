#ifndef SKRMESSAGELOGVIEWER_H
#define SKRMESSAGELOGVIEWER_H

#include <QDialog>
#include <QPointer>

#include "skerry_gui_export.h"
#include "ui_skrmessagelogviewer.h"

class QPlainTextEdit;
class QStatusBar;
class QToolButton;

/**
 * Shows the messages of the process-wide message log (SkrMessageLog), one tab per tag
 * ("General" for messages without a tag). Each line holds the time, the level and the
 * message. With a status bar, a button appears there when a message arrives; it shows
 * the viewer (and the dock it lives in) and is hidden again once the viewer is seen.
 */
class SKERRY_GUI_EXPORT SkrMessageLogViewer : public QDialog, private Ui::SkrMessageLogViewerBase
{
    Q_OBJECT

  public:
    explicit SkrMessageLogViewer( QStatusBar *statusBar = nullptr, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrMessageLogViewer() override;

    //! The tab titles, in order.
    QStringList tags() const;
    //! The text of the tab of \a tag (empty without such tab).
    QString messages( const QString &tag ) const;

    //! At most this many lines are kept per tab (older ones are dropped); 0 keeps all.
    void setMaximumLines( int lines );

  public slots:
    void logMessage( const QString &message, const QString &tag, int level );
    //! Removes every tab.
    void clear();

  protected:
    void showEvent( QShowEvent *e ) override;

  private slots:
    void on_tabWidget_tabCloseRequested( int index );
    void buttonClicked();

  private:
    QPlainTextEdit *tabFor( const QString &tag );

    QPointer<QToolButton> mButton;
    int mMaximumLines = 5000;
    int mHighestUnseenLevel = -1;
};

#endif
