#ifndef SKERRYAPP_H
#define SKERRYAPP_H

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

/**
 * The application's single main window.
 *
 * The window is created once by main(); every other part of the application reaches it through
 * instance().
 */
class SkerryApp : public QMainWindow
{
    Q_OBJECT

  public:
    explicit SkerryApp( QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window );
    ~SkerryApp() override;

    //! The main window, or null before it is built and after it is destroyed.
    static SkerryApp *instance() { return sInstance; }

    //! Icon of the active theme, falling back to the default theme; empty when neither has the image.
    static QIcon themeIcon( const QString &name );
    //! Pixmap of the active theme, falling back to the default theme (null when missing in both).
    static QPixmap themePixmap( const QString &name );

  private:
    static SkerryApp *sInstance;
};

#endif // SKERRYAPP_H
