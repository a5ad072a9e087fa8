#ifndef SKRCUSTOMPROJECTIONDIALOG_H
#define SKRCUSTOMPROJECTIONDIALOG_H

#include <QDialog>

#include "ui_skrcustomprojectiondialog.h"

/**
 * The editor of the user's own coordinate reference systems: the rows of tbl_srs in the
 * user's database from the first user id (USER_CRS_START_ID) on, one at a time, with a record
 * counter and navigation. A definition is a PROJ string or WKT; it is checked with PROJ
 * (it must make a CRS that WGS 84 can be transformed to) before it is stored. The test panel
 * transforms one WGS 84 coordinate, in degrees, into the CRS being defined.
 *
 * Every statement binds its values; the system CRS database is only read; a missing user
 * database is reported, never created, and every write is checked and reported when it fails.
 */
class SkrCustomProjectionDialog : public QDialog, private Ui::SkrCustomProjectionDialogBase
{
    Q_OBJECT

  public:
    SkrCustomProjectionDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrCustomProjectionDialog() override;

    //! 1-based position of the shown row (0 while none has been shown).
    int position() const { return mPosition; }
    //! The number of user-defined CRSs, as last counted.
    int recordCount() const { return mRecordCount; }
    //! The srs_id of the shown row; empty in new-record mode.
    QString shownSrsId() const { return mShownSrsId; }
    //! Whether a new definition is being entered.
    bool isNewRecordMode() const { return mNewRecordMode; }

    /**
     * What PROJ makes of \a definition (a PROJ string or WKT): true for a CRS to which
     * geographic WGS 84 can be transformed; otherwise false with \a error set. \a projAcronym and
     * \a ellipsoidAcronym get the "+proj=" and "+ellps=" values of its PROJ form, \a geographic
     * whether it is a geographic CRS.
     */
    static bool checkDefinition( const QString &definition, QString &error, QString *projAcronym = nullptr,
                                 QString *ellipsoidAcronym = nullptr, bool *geographic = nullptr );

    /**
     * Transforms (\a east, \a north), WGS 84 degrees, into the CRS \a definition: \a x and
     * \a y in the CRS's units (degrees for a geographic CRS, east first). False with \a error set.
     */
    static bool testTransform( const QString &definition, double east, double north, double &x, double &y, QString &error );

    //! The "+proj=" value of \a parameters: null when there is none, or the key ends the text.
    static QString projAcronymOf( const QString &parameters );
    //! The "+ellps=" value of \a parameters: null when there is none, or the key ends the text.
    static QString ellipsoidAcronymOf( const QString &parameters );

  public slots:
    void on_pbnFirst_clicked();
    void on_pbnPrevious_clicked();
    void on_pbnNext_clicked();
    void on_pbnLast_clicked();
    void on_pbnNew_clicked();
    void on_pbnSave_clicked();
    void on_pbnDelete_clicked();
    void on_pbnCalculate_clicked();
    void on_buttonBox_helpRequested();

    //! The number of user-defined CRSs in the user database (0 when it cannot be read).
    int getRecordCount();
    //! Lookups in the system CRS database; a null text when nothing matches.
    QString getProjectionFamilyName( const QString &acronym );
    QString getEllipsoidName( const QString &acronym );
    QString getProjectionFamilyAcronym( const QString &name );
    QString getEllipsoidAcronym( const QString &name );

  private:
    enum Move
    {
      First,
      Previous,
      Next,
      Last,
    };
    //! Shows the row the move reaches; false when nothing was read.
    bool showRow( Move move );
    void setNavigationButtons( Move move );
    void enterNewRecordMode();
    void leaveNewRecordMode();
    void showCounter();
    //! Looks \a value up with \a sql (one bound value) in the system database.
    QString lookUp( const char *sql, const QString &value );
    //! Copies the projection family \a acronym from the system database into the user's, once.
    bool copyProjectionFamily( const QString &acronym, QString &error );

    QString getProjFromParameters() const;
    QString getEllipseFromParameters() const;

    QString mShownSrsId;
    int mPosition = 0;
    int mPositionBeforeNew = 0;
    int mRecordCount = 0;
    bool mNewRecordMode = false;
};

#endif // SKRCUSTOMPROJECTIONDIALOG_H
