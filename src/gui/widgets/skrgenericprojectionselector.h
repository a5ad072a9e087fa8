#ifndef SKRGENERICPROJECTIONSELECTOR_H
#define SKRGENERICPROJECTIONSELECTOR_H

#include <QDialog>
#include <QSet>

#include "skerry_gui_export.h"
#include "ui_skrgenericprojectionselector.h"

/**
 * The modal dialog for choosing a coordinate reference system: a message above the
 * CRS selector (SkrProjectionSelector). OK is enabled only while a CRS is selected;
 * accepting puts it at the top of the recently used CRSs.
 */
class SKERRY_GUI_EXPORT SkrGenericProjectionSelector : public QDialog, private Ui::SkrGenericProjectionSelectorBase
{
    Q_OBJECT

  public:
    explicit SkrGenericProjectionSelector( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrGenericProjectionSelector() override;

    //! Internal id of the selected CRS; 0 when none is selected.
    long selectedCrsId() const;
    //! Authority id of the selected CRS; empty when none is selected.
    QString selectedAuthId() const;
    //! PROJ parameters of the selected CRS.
    QString selectedProj4String() const;

    //! The embedded selector.
    SkrProjectionSelector *selector() { return projectionSelector; }

  public slots:
    /**
     * The text above the list (HTML or plain text); an empty text shows the default
     * message. Links in it are not followed.
     */
    void setMessage( QString message = QString() );
    void setSelectedCrsId( long crsId );
    void setSelectedAuthId( const QString &authId );
    //! Offers only the CRSs whose authority ids are in \a crsFilter.
    void setOgcWmsCrsFilter( const QSet<QString> &crsFilter );

    void accept() override;

  private slots:
    void updateOkButton();
};

#endif
