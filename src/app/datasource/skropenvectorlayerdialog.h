#ifndef SKROPENVECTORLAYERDIALOG_H
#define SKROPENVECTORLAYERDIALOG_H

#include <QDialog>
#include <QStringList>

#include "ui_skropenvectorlayerdialogbase.h"

/**
 * The dialog in which the user chooses vector data to open through OGR: files, a
 * directory, a stored database connection or a protocol URI. Accepted, it offers the
 * OGR data-source strings, the text encoding and the kind of source ("file",
 * "directory", "database" or "protocol"). It also creates, edits and deletes the stored
 * database connections (SkrOgrConnections).
 */
class SkrOpenVectorLayerDialog : public QDialog, private Ui::SkrOpenVectorLayerDialogBase
{
    Q_OBJECT

  public:
    explicit SkrOpenVectorLayerDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrOpenVectorLayerDialog() override;

    QStringList selectedDataSources() const { return mSourceStrings; }
    QString selectedEncoding() const;
    QString selectedSourceType() const { return mSourceType; }

  public slots:
    void accept() override;

  private slots:
    //! Shows the help of this dialog.
    void on_buttonBox_helpRequested();
    void addNewConnection();
    void editConnection();
    void deleteConnection();
    void populateConnectionList();
    void setConnectionListPosition();
    void setConnectionTypeListPosition();
    void setSelectedConnectionType();
    void setSelectedConnection();
    void on_buttonSelectSrc_clicked();
    void on_radioSrcFile_toggled( bool checked );
    void on_radioSrcDirectory_toggled( bool checked );
    void on_radioSrcDatabase_toggled( bool checked );
    void on_radioSrcProtocol_toggled( bool checked );
    void on_btnNew_clicked() { addNewConnection(); }
    void on_btnEdit_clicked() { editConnection(); }
    void on_btnDelete_clicked() { deleteConnection(); }
    void on_cmbDatabaseTypes_currentIndexChanged( int );
    void on_cmbConnections_currentIndexChanged( int );

  private:
    QStringList openFile();
    QString chooseDirectory();
    //! Fills \a combo with the display names of a driver list ("name,driver;name,driver;...").
    static void fillDrivers( QComboBox *combo, const QString &drivers );
    void information( const QString &message );

    QString mFileFilterText;
    QStringList mSourceStrings;
    QString mSourceType = QStringLiteral( "file" );
};

#endif // SKROPENVECTORLAYERDIALOG_H
