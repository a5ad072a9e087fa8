#ifndef SKRATTRIBUTETABLEACTION_H
#define SKRATTRIBUTETABLEACTION_H

#include <QAction>
#include <QModelIndex>
#include <QPointer>

class SkrAttributeTableModel;

/**
 * An entry of the attribute table's row context menu: remembers the table model, the layer
 * action it runs and the row (an index of the table model, not of the filter model) the
 * menu was opened on. execute() runs the layer action on the row's feature; featureForm() opens the row feature's form: modal on an editable layer, with the changed
 * values written in one edit command "Attributes changed"; otherwise a non-modal form on a
 * copy that changes nothing.
 *
 * The objects are children of the table view and live as long as it does.
 */
class SkrAttributeTableAction : public QAction
{
    Q_OBJECT

  public:
    SkrAttributeTableAction( const QString &name, QObject *parent, SkrAttributeTableModel *model, int action,
                             const QModelIndex &rowIndex );

  public slots:
    void execute();
    void featureForm();

  private:
    QPointer<SkrAttributeTableModel> mTableModel;
    //! Position of the layer action to run; -1 for the form entry.
    int mActionIndex;
    QPersistentModelIndex mRowIndex;
};

#endif // SKRATTRIBUTETABLEACTION_H
