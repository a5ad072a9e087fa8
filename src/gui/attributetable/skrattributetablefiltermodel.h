#ifndef SKRATTRIBUTETABLEFILTERMODEL_H
#define SKRATTRIBUTETABLEFILTERMODEL_H

#include <QPointer>
#include <QSortFilterProxyModel>

#include "skerry_gui_export.h"

class SkrAttributeTableModel;
class SkrVectorLayer;

/**
 * Sorts the rows of an attribute table model by the raw values of a column (numbers as
 * numbers, nulls first) and, with mHideUnselected, shows only the rows of the features the
 * layer has selected. The filter is not followed automatically: whoever changes the
 * selection or the flag calls invalidate().
 */
class SKERRY_GUI_EXPORT SkrAttributeTableFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

  public:
    explicit SkrAttributeTableFilterModel( SkrVectorLayer *theLayer, QObject *parent = nullptr );

    //! The source model as the table model it is (null when it is another model).
    SkrAttributeTableModel *tableModel() const;

    //! Shows only the rows of selected features.
    bool mHideUnselected = false;

  protected:
    bool filterAcceptsRow( int sourceRow, const QModelIndex &sourceParent ) const override;
    bool lessThan( const QModelIndex &left, const QModelIndex &right ) const override;

  private:
    QPointer<SkrVectorLayer> mLayer;
};

#endif // SKRATTRIBUTETABLEFILTERMODEL_H
