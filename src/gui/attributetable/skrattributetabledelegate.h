#ifndef SKRATTRIBUTETABLEDELEGATE_H
#define SKRATTRIBUTETABLEDELEGATE_H

#include <QItemDelegate>
#include <QPointer>

#include "skerry_gui_export.h"

class SkrVectorLayer;

/**
 * Edits the cells of an attribute table with the editor widget of each field's edit type
 * (see SkrAttributeEditor). A value the editor cannot yield (text a numeric field cannot
 * take: "12.7" or "1e3" for a whole number) leaves the cell as it was, and valueRefused()
 * says why; what is typed is never changed into another value.
 */
class SKERRY_GUI_EXPORT SkrAttributeTableDelegate : public QItemDelegate
{
    Q_OBJECT

  public:
    explicit SkrAttributeTableDelegate( SkrVectorLayer *layer, QObject *parent = nullptr );

    QWidget *createEditor( QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index ) const override;
    void setEditorData( QWidget *editor, const QModelIndex &index ) const override;
    void setModelData( QWidget *editor, QAbstractItemModel *model, const QModelIndex &index ) const override;

  signals:
    //! An editor is about to be made (editors of some edit types read layers).
    void aboutToCreateEditor() const;
    //! What was typed into a cell was refused, for \a reason; the cell is as it was.
    void valueRefused( const QString &reason ) const;

  private:
    QPointer<SkrVectorLayer> mLayer;
};

#endif // SKRATTRIBUTETABLEDELEGATE_H
