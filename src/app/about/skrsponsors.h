#ifndef SKRSPONSORS_H
#define SKRSPONSORS_H

#include <QDialog>

#include "ui_skrsponsors.h"

/**
 * The sponsors dialog: an appeal to sponsor the project and the project's sponsors,
 * newest year first, grouped by sponsorship level, from the package's sponsors file.
 */
class SkrSponsors : public QDialog, private Ui::SkrSponsorsBase
{
    Q_OBJECT

  public:
    explicit SkrSponsors( QWidget *parent = nullptr );
    ~SkrSponsors() override;

    /**
     * The sponsors page: the appeal, then the sponsors listed in the file \a path
     * (tab-separated columns: year, level, name, web address, since; "#" starts a comment
     * line). A missing file or one without sponsors gives the appeal and a note.
     */
    static QString sponsorsHtml( const QString &path );

    //! The project's sponsorship page.
    static QString sponsorshipPageUrl();

  private:
    void loadIcon();
};

#endif
