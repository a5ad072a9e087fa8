#ifndef SKRVECTORLAYERSAVEASDIALOG_H
#define SKRVECTORLAYERSAVEASDIALOG_H

#include <QDialog>
#include <QStringList>

#include "ui_skrvectorlayersaveasdialog.h"

class SkrCoordinateReferenceSystem;

/**
 * Collects how a vector layer is written to a new data set through OGR: the format (an OGR
 * driver, or "SpatiaLite"), the file, the text encoding, the CRS of the output, free creation
 * options for the data source and the layer, whether fields are created, and whether the new
 * file is added to the map.
 *
 * The dialog writes nothing itself; the caller reads the getters after an accepted run.
 * Accepting remembers the format, the encoding and the directory for the next time.
 */
class SkrVectorLayerSaveAsDialog : public QDialog, private Ui::SkrVectorLayerSaveAsDialogBase
{
    Q_OBJECT

  public:
    //! \a srsid is the internal id of the CRS preselected as "Selected CRS" (the layer's).
    explicit SkrVectorLayerSaveAsDialog( long srsid, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    /**
     * \a layerCrs is the layer's CRS, preselected as "Selected CRS" and shown by its name; one
     * that is in no database (a ".prj" of an unnamed datum) by its definition, and written as
     * the layer's own.
     */
    explicit SkrVectorLayerSaveAsDialog( const SkrCoordinateReferenceSystem &layerCrs, QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrVectorLayerSaveAsDialog() override;

    //! The file name as typed or browsed.
    QString outputFileName() const;
    //! The chosen encoding name.
    QString outputEncoding() const;
    //! The format key: an OGR driver name or "SpatiaLite"; empty when no format is chosen.
    QString outputFormat() const;
    /**
     * -1 for the layer's CRS (also "Selected CRS" left at a layer's CRS that is in no
     * database), -2 for the project's, otherwise the internal id of the chosen CRS.
     */
    long outputCrsId() const;

    //! The data-source creation options, one per non-blank line, trimmed.
    QStringList datasourceOptionLines() const;
    //! The layer creation options, one per non-blank line, trimmed.
    QStringList layerOptionLines() const;

    bool skipsAttributeCreation() const;
    bool addsToCanvas() const;

  private slots:
    void on_mFormatComboBox_currentIndexChanged( int idx );
    void on_mCRSSelection_currentIndexChanged( int idx );
    void on_browseFilename_clicked();
    void on_browseCRS_clicked();
    void on_buttonBox_helpRequested();
    void accept() override;

  private:
    static QStringList optionLines( const QString &text );
    //! What the CRS field shows for \a crs: its name, and its definition when it has no code.
    static QString crsText( const SkrCoordinateReferenceSystem &crs );

    //! Internal id of the CRS behind "Selected CRS".
    long mCRS;
};

#endif // SKRVECTORLAYERSAVEASDIALOG_H
