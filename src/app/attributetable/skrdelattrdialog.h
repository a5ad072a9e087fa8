#ifndef SKRDELATTRDIALOG_H
#define SKRDELATTRDIALOG_H

#include <QDialog>
#include <QList>

#include "ui_skrdelattrdialog.h"

class SkrVectorLayer;

/**
 * Lets the user pick fields of a vector layer for deletion: every pending field by name,
 * with its field index as the item's data. It deletes nothing itself; its caller deletes
 * selectedFieldIndexes().
 */
class SkrDelAttrDialog : public QDialog, private Ui::SkrDelAttrDialogBase
{
    Q_OBJECT

  public:
    //! Lists the fields of \a vl (may be null: an empty list).
    explicit SkrDelAttrDialog( const SkrVectorLayer *vl );

    //! The field indexes of the selected items, in the order the list reports them.
    QList<int> selectedFieldIndexes();
};

#endif // SKRDELATTRDIALOG_H
