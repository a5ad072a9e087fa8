#ifndef SKRPROJECTTRUSTBAR_H
#define SKRPROJECTTRUSTBAR_H

#include <QFrame>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;

/**
 * A bar across the top of the map canvas telling that the code (Python, the commands of
 * actions) of the current project was skipped because the user does not trust the project; its button trusts the
 * project (see SkrProjectTrust). One bar per host widget, made on first use.
 */
class SkrProjectTrustBar : public QFrame
{
    Q_OBJECT

  public:
    //! Whether \a file is a project (by its suffix) rather than a style file that brought code.
    static bool isProjectFile( const QString &file );
    //! Shows the bar for \a projectFile over \a host, creating it when the host has none.
    static SkrProjectTrustBar *showFor( QWidget *host, const QString &projectFile );
    //! The bar of \a host, or null.
    static SkrProjectTrustBar *barOf( QWidget *host );

    //! The project the bar speaks of.
    QString projectFile() const { return mProjectFile; }
    //! The bar's text.
    QString text() const;
    //! Trusts the project, as the bar's button does.
    void trustProject();
    /**
     * Says that layers of the project were left out because the project is not trusted (their
     * formats open from a project only once it is), rather than its Python code; \a databases
     * names the databases and servers of the layers that wait for the trust to reach them.
     */
    void setLayersLeftOut( const QStringList &databases = QStringList() );
    /**
     * Says that pictures the project names (symbols, composer pictures, images of annotations)
     * were left out because they lie outside its folder and the SVG folders, where a project
     * not trusted names pictures.
     */
    void setPicturesLeftOut();

  signals:
    //! The user trusts \a projectFile now.
    void projectTrusted( const QString &projectFile );

  protected:
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    explicit SkrProjectTrustBar( QWidget *host );
    void setProjectFile( const QString &projectFile );
    void placeOverHost();

    QString mProjectFile;
    QLabel *mLabel = nullptr;
    QPushButton *mTrustButton = nullptr;
};

#endif
