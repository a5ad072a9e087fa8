#ifndef SKRATTRIBUTETABLEMODEL_H
#define SKRATTRIBUTETABLEMODEL_H

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QVector>

#include <memory>

#include "skerry.h"
#include "skrfeature.h"
#include "skerry_gui_export.h"

class SkrVectorLayer;

/**
 * The attribute values of a vector layer as a table: one row per feature (as edited),
 * one column per field that is not hidden (edit type Hidden).
 *
 * loadLayer() reads every feature's attributes (no geometries) in one request and adds
 * the rows in batches: the first few hundred at once, then larger batches, each announced
 * with progress(), so that a view shows the first rows while the rest is read. The values
 * are kept in one block, row by row; rows are addressed through their feature ids
 * (idToRow(), rowToId()).
 *
 * The model follows the layer: changed values, added and deleted features update their
 * rows; added or deleted fields and the end of editing (commit or roll back renumber
 * features) load the layer again, on the next turn of the event loop. Editing a cell
 * changes the feature's value inside the edit command "Attribute changed".
 *
 * Every read of the layer is announced with aboutToReadLayer() and layerReadDone(), so
 * that whoever draws the layer elsewhere (the map canvas on its rendering thread) can stop
 * first: a layer has one reading position.
 */
class SKERRY_GUI_EXPORT SkrAttributeTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Role
    {
      FeatureIdRole = Qt::UserRole + 1, //!< the row's feature id
      FieldIndexRole,                   //!< the column's field index
      SortRole,                         //!< the raw value, for sorting
    };

    //! A model of \a theLayer; call loadLayer() to read its features.
    explicit SkrAttributeTableModel( SkrVectorLayer *theLayer, QObject *parent = nullptr );
    ~SkrAttributeTableModel() override;

    int rowCount( const QModelIndex &parent = QModelIndex() ) const override;
    int columnCount( const QModelIndex &parent = QModelIndex() ) const override;
    QVariant headerData( int section, Qt::Orientation orientation, int role = Qt::DisplayRole ) const override;
    QVariant data( const QModelIndex &index, int role = Qt::DisplayRole ) const override;
    //! Changes the feature's value in the layer (edit command "Attribute changed"); false when the layer refuses.
    bool setData( const QModelIndex &index, const QVariant &value, int role = Qt::EditRole ) override;
    Qt::ItemFlags flags( const QModelIndex &index ) const override;

    /**
     * Reads the layer's features anew and fills the table. Emits progress() after each
     * batch of rows (a receiver may ask to stop: the rows read so far stay) and finished()
     * at the end. A call while a load runs (from a receiver of progress()) is taken up
     * after it.
     */
    void loadLayer();
    //! Loads the layer on the next turn of the event loop (once, however often it is asked).
    void scheduleLoad();
    //! Whether loadLayer() is reading.
    bool isLoading() const { return mLoading; }
    //! Whether a load is waiting for the event loop.
    bool isLoadScheduled() const { return mLoadScheduled; }

    /**
     * Reads the values of the cells from \a index1 to \a index2 (a block) from the layer
     * again; a block of many rows is read in one pass over the layer.
     */
    void reload( const QModelIndex &index1, const QModelIndex &index2 );
    //! Reads every value again.
    void revert() override;

    //! Row of feature \a id; -1 when the model has no such row.
    int idToRow( SkrFeatureId id ) const;
    //! Feature id of row \a row; 0 for a row that does not exist.
    SkrFeatureId rowToId( int row ) const;
    //! Exchanges the rows of features \a a and \a b (between incomingChangeLayout() and resetModel()).
    void swapRows( SkrFeatureId a, SkrFeatureId b );
    //! Announces that rows will be reordered.
    void incomingChangeLayout();
    //! Ends a reordering of rows.
    void resetModel();

    //! Field index shown in column \a col; -1 when there is no such column.
    int fieldIdx( int col ) const;
    //! Column showing field \a idx; -1 when the field is not shown.
    int fieldCol( int idx ) const;

    //! The layer (null once it is deleted).
    SkrVectorLayer *layer() const;

    //! A copy of the feature of \a idx's row, with its geometry and all attributes.
    SkrFeature feature( const QModelIndex &idx );

    /**
     * Runs the layer's attribute action \a action on the feature of \a idx's row; the field
     * of \a idx's column is the action's current field.
     */
    void executeAction( int action, const QModelIndex &idx );

  signals:
    //! Rows were added, removed or read anew (views rebuild their selection).
    void modelChanged();
    //! \a i features are loaded; set \a cancel to stop loading.
    void progress( int i, bool &cancel );
    //! loadLayer() is done.
    void finished();
    //! The model is about to read the layer.
    void aboutToReadLayer();
    //! The model has read the layer.
    void layerReadDone();

  private slots:
    void attributeValueChanged( qint64 fid, int idx, const QVariant &value );
    void featureAdded( qint64 fid );
    void featureDeleted( qint64 fid );
    void layerDeleted();

  private:
    //! Columns from the layer's pending fields and edit types.
    void buildColumns();
    //! Stores the values of \a f (attributes in column order) in row \a row.
    void storeFeature( int row, const SkrFeature &f );
    //! Builds mIdRowMap from mRowIds, from row \a from on.
    void rebuildIdRowMap( int from = 0 );
    //! The text shown for \a value in column \a col.
    QVariant displayValue( int col, const QVariant &value ) const;

    QPointer<SkrVectorLayer> mLayer;

    //! Field index of each column, ascending.
    SkrAttributeList mAttributes;
    QHash<int, int> mFieldColumns;
    //! Per column: the edit type of its field.
    QVector<int> mEditTypes;
    //! Per column of a value map field: stored value (as text) -> description.
    QVector<QHash<QString, QString> > mValueMapTexts;
    //! Per column: whether the field is numeric (aligned right).
    QVector<bool> mNumeric;

    //! Rows announced to views; during a load the block may already hold more.
    int mRowCount = 0;
    QVector<SkrFeatureId> mRowIds;
    QHash<SkrFeatureId, int> mIdRowMap;
    //! The values, row by row (row * column count + column).
    QVector<QVariant> mValues;

    //! Indexes views keep, with their features, between incomingChangeLayout() and resetModel().
    QList<QPair<QModelIndex, SkrFeatureId> > mLayoutPersistent;

    QString mNullText;
    bool mLoading = false;
    bool mLoadScheduled = false;
    bool mLoadAgain = false;

    //! Set to false when the model goes: a load that lets events through checks it.
    std::shared_ptr<bool> mAlive;
};

#endif // SKRATTRIBUTETABLEMODEL_H
