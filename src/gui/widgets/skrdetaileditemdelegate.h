#ifndef SKRDETAILEDITEMDELEGATE_H
#define SKRDETAILEDITEMDELEGATE_H

#include <QStyledItemDelegate>

#include "skerry_gui_export.h"

class SkrDetailedItemData;

/**
 * Draws the rows of a list whose items carry an SkrDetailedItemData in their user role:
 * check box and icon on the left, the title in bold, the detail text below it (wrapped)
 * and the category line in a smaller font. Rows without such data are drawn as usual.
 */
class SKERRY_GUI_EXPORT SkrDetailedItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    explicit SkrDetailedItemDelegate( QObject *parent = nullptr );

    void paint( QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index ) const override;
    QSize sizeHint( const QStyleOptionViewItem &option, const QModelIndex &index ) const override;

  private:
    //! The rectangles of the parts of a row: check box, icon, text.
    void layoutRow( const QStyleOptionViewItem &option, const SkrDetailedItemData &data,
                    QRect &checkRect, QRect &iconRect, QRect &textRect ) const;
    QFont titleFont( const QStyleOptionViewItem &option ) const;
    QFont categoryFont( const QStyleOptionViewItem &option ) const;
};

#endif
