#ifndef SKRATTRIBUTESELECTIONDIALOG_H
#define SKRATTRIBUTESELECTIONDIALOG_H

#include <QDialog>
#include <QMap>
#include <QPair>
#include <QSet>

#include "ui_skrattributeselectiondialogbase.h"

class SkrVectorLayer;

/**
 * Chooses the columns of a composer attribute table (the layer's fields shown), their
 * aliases and the sort order of the rows. The caller reads the three results after OK.
 */
class SkrAttributeSelectionDialog : public QDialog, public Ui::SkrAttributeSelectionDialogBase
{
    Q_OBJECT

  public:
    /**
     * A dialog for the fields of \a vLayer: those of \a enabledAttributes checked (all when
     * it is empty), aliases from \a aliasMap, sort rows from \a sortColumns.
     */
    SkrAttributeSelectionDialog( const SkrVectorLayer *vLayer, const QSet<int> &enabledAttributes, const QMap<int, QString> &aliasMap,
                                 const QList<QPair<int, bool>> &sortColumns, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrAttributeSelectionDialog() override;

    //! The indexes of the checked fields.
    QSet<int> displayAttributes() const;
    //! Field index -> alias, for every field with a non-empty alias (checked or not).
    QMap<int, QString> fieldAliasMap() const;
    //! The sort rows, first key first: (field index, ascending).
    QList<QPair<int, bool>> sortAttributes() const;

  private slots:
    void on_mSelectAllButton_clicked();
    void on_mClearButton_clicked();
    void on_mAddPushButton_clicked();
    void on_mRemovePushButton_clicked();
    void on_mUpPushButton_clicked();
    void on_mDownPushButton_clicked();

  private:
    //! Checks or clears every field's check box.
    void setAllEnabled( bool enabled );
    //! Moves the current sort row by \a offset rows.
    void moveCurrentSortRow( int offset );

    const SkrVectorLayer *mVectorLayer = nullptr;
};

#endif // SKRATTRIBUTESELECTIONDIALOG_H
