#ifndef SKRNEWVECTORLAYERDIALOG_H
#define SKRNEWVECTORLAYERDIALOG_H

#include <QDialog>
#include <QList>
#include <QPair>

#include "skerry.h"
#include "skrcoordinatereferencesystem.h"
#include "skrfield.h"
#include "ui_skrnewvectorlayerdialogbase.h"

#include "skerry_gui_export.h"

/**
 * The dialog in which the user defines a new, empty vector file: its format (shapefile or
 * GeoPackage), geometry type, CRS, text encoding and fields with their types, widths and
 * precisions. runAndCreateLayer() runs it, asks for the file name and creates the file.
 */
class SKERRY_GUI_EXPORT SkrNewVectorLayerDialog : public QDialog, private Ui::SkrNewVectorLayerDialogBase
{
    Q_OBJECT

  public:
    /**
     * Runs the dialog and, when accepted, asks where to save and creates the file. Returns
     * the path of the new file (empty when nothing was created) and sets \a encoding to
     * the chosen text encoding when it is not null.
     */
    static QString runAndCreateLayer( QWidget *parent = nullptr, QString *encoding = nullptr );

    explicit SkrNewVectorLayerDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrNewVectorLayerDialog() override;

    //! The chosen geometry type.
    Skerry::WkbType selectedType() const;
    //! The listed fields, in list order.
    SkrFieldMap fields() const;
    //! The OGR driver of the chosen format.
    QString selectedFileFormat() const;
    QString selectedFileEncoding() const;
    //! The chosen CRS.
    SkrCoordinateReferenceSystem selectedCrs() const { return mCrs; }
    void setSelectedCrs( const SkrCoordinateReferenceSystem &crs );
    //! The file-name extension of the chosen format, without the dot.
    QString fileSuffix() const;

    /**
     * Creates the file \a path (its format's extension added when missing) from the
     * dialog's choices; false with the reason in \a error. An existing file is replaced
     * only with \a overwrite. \a createdPath receives the path written.
     */
    bool createFile( const QString &path, bool overwrite, QString &createdPath, QString &error ) const;

  public slots:
    void on_mAddAttributeButton_clicked();
    void on_mRemoveAttributeButton_clicked();
    void on_pbnChangeSpatialRefSys_clicked();
    void on_mTypeBox_currentIndexChanged( int index );
    void on_mNameEdit_textChanged( const QString &text );
    void on_mAttributeView_itemSelectionChanged();
    void on_mFileFormatComboBox_currentIndexChanged( int index );

  private:
    SkrCoordinateReferenceSystem mCrs;
};

#endif // SKRNEWVECTORLAYERDIALOG_H
