#ifndef SKROGRSUBLAYERSDIALOG_H
#define SKROGRSUBLAYERSDIALOG_H

#include <QDialog>
#include <QStringList>

#include "ui_skrogrsublayersdialog.h"

/**
 * Lets the user pick the layers to load from a data source that holds several.
 *
 * The caller hands over one description per sublayer, its parts joined by a separator in
 * the order of the four columns (layer id, layer name, feature count, geometry type), runs
 * the dialog modally and reads the names of the selected rows.
 */
class SkrOGRSublayersDialog : public QDialog, private Ui::SkrOGRSublayersDialogBase
{
    Q_OBJECT

  public:
    explicit SkrOGRSublayersDialog( QWidget *parent = nullptr, Qt::WindowFlags fl = Qt::WindowFlags() );
    ~SkrOGRSublayersDialog() override;

    /**
     * Appends one row per description of \a list, split at every \a delimiter (case-sensitive,
     * empty parts kept). A layer name may itself hold the delimiter: when a description has
     * more than four parts, the ones between the first and the last two are the name.
     */
    void fillSublayerTable( const QStringList &list, const QString &delimiter );

    //! The "Layer name" column of the selected rows, in the order the table reports them.
    QStringList selectedSublayerNames();

    //! The selected rows by their place in the table (0: the first row filled in), in that order.
    QList<int> selectedRows() const;

    //! The parts of one description, as fillSublayerTable() puts them into the columns.
    static QStringList splitDescription( const QString &description, const QString &delimiter );

  private slots:
    void on_buttonBox_helpRequested();
};

#endif // SKROGRSUBLAYERSDIALOG_H
