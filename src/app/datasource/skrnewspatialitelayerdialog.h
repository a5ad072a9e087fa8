#ifndef SKRNEWSPATIALITELAYERDIALOG_H
#define SKRNEWSPATIALITELAYERDIALOG_H

#include <QDialog>

#include "ui_skrnewspatialitelayerdialogbase.h"

class QPushButton;

/**
 * The dialog that creates a new spatial table in a SpatiaLite database and adds it to the
 * map: the database (a stored SpatiaLite connection or a new file), the table and geometry
 * column names, the geometry type, the SRID, the attribute columns and an optional
 * autoincrementing key.
 *
 * A database file is created only when the user asks for one (the new-database button) or
 * when OK is pressed for a file that does not exist yet. The table, its geometry column
 * and its spatial index are created in one transaction: a failure leaves no table behind.
 */
class SkrNewSpatialiteLayerDialog : public QDialog, private Ui::SkrNewSpatialiteLayerDialogBase
{
    Q_OBJECT

  public:
    explicit SkrNewSpatialiteLayerDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrNewSpatialiteLayerDialog() override;

    /**
     * Makes sure the chosen database exists: creates it when it is missing and stores a
     * connection for it when it has none. False (with a message) when it cannot.
     */
    bool createDb();
    //! Creates the table and adds its layer; false (with a message) when it could not.
    bool apply();
    //! The SpatiaLite geometry type of the checked type button.
    QString geometryTypeKeyword() const;
    //! The SRID the geometry column gets.
    int srid() const { return mSrid; }
    //! The data source of the last layer apply() created.
    QString createdSource() const { return mCreatedSource; }

    //! \a text as an SQL identifier: double quotes doubled, in double quotes.
    static QString sqlIdentifier( const QString &text );
    //! \a text as an SQL text literal: single quotes doubled, in single quotes.
    static QString sqlLiteral( const QString &text );

  protected slots:
    void on_mAddAttributeButton_clicked();
    void on_mRemoveAttributeButton_clicked();
    void on_pbnFindSRID_clicked();
    void on_leLayerName_textChanged( const QString &text );
    void on_toolButtonNewDatabase_clicked();
    void on_mDatabaseComboBox_currentIndexChanged( int index );
    void on_buttonBox_accepted();
    //! Shows the help of this dialog.
    void on_buttonBox_helpRequested();
    void nameChanged( const QString &text );
    void selectionChanged();

  private:
    //! Enables OK when a database is chosen, the layer has a name and at least one attribute.
    void updateAcceptButton();

    QPushButton *mAcceptButton = nullptr;
    int mSrid = 4326;
    QString mCreatedSource;
};

#endif // SKRNEWSPATIALITELAYERDIALOG_H
