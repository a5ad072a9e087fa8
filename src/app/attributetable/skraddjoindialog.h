#ifndef SKRADDJOINDIALOG_H
#define SKRADDJOINDIALOG_H

#include <QDialog>

#include "ui_skraddjoindialog.h"

class SkrVectorLayer;

/**
 * Defines a vector join for a layer (the target): the join layer among the loaded vector
 * layers whose provider filters by subset, its join field, the target field, and whether
 * the join layer is cached in memory and gets an attribute index. It changes nothing: its
 * caller builds the join from the getters.
 */
class SkrAddJoinDialog : public QDialog, private Ui::SkrAddJoinDialogBase
{
    Q_OBJECT

  public:
    SkrAddJoinDialog( SkrVectorLayer *layer, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrAddJoinDialog() override;

    //! Id of the chosen join layer; empty when none.
    QString selectedJoinLayerId() const;
    //! Field index of the chosen join field; 0 when none.
    int selectedJoinFieldIndex() const;
    //! Field index of the chosen target field; 0 when none.
    int selectedTargetFieldIndex() const;
    bool cacheJoinLayerChecked() const;
    bool createJoinIndexChecked() const;

  private slots:
    void on_mJoinLayerComboBox_currentIndexChanged( int index );

  private:
    SkrVectorLayer *mLayer;
};

#endif // SKRADDJOINDIALOG_H
