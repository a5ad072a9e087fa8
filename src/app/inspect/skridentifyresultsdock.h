#ifndef SKRIDENTIFYRESULTSDOCK_H
#define SKRIDENTIFYRESULTSDOCK_H

#include <QDockWidget>

/**
 * The dock that holds the identify results window when "/skerry/dockIdentifyResults" is
 * set. Closing it deletes it, and the results window with it.
 */
class SkrIdentifyResultsDock : public QDockWidget
{
    Q_OBJECT

  public:
    SkrIdentifyResultsDock( const QString &title, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags() );

  protected:
    void closeEvent( QCloseEvent *e ) override;
};

#endif // SKRIDENTIFYRESULTSDOCK_H
