#ifndef SKRSNAPPINGDOCK_H
#define SKRSNAPPINGDOCK_H

#include <QDockWidget>

//! The panel that holds the snapping options when they are docked; closing it only hides it.
class SkrSnappingDock : public QDockWidget
{
    Q_OBJECT

  public:
    SkrSnappingDock( const QString &title, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags() );

  protected:
    void closeEvent( QCloseEvent *e ) override;
};

#endif // SKRSNAPPINGDOCK_H
