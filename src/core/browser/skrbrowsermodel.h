#ifndef SKRBROWSERMODEL_H
#define SKRBROWSERMODEL_H

#include <QAbstractItemModel>
#include <QVector>

#include "skrdataitem.h"

/**
 * The data-source browser as a tree model of one column: the favourite directories, the
 * home directory, the root of the file system, the stored SpatiaLite connections, the
 * stored OGR database connections and the stored connections of the data providers that
 * export a "dataItem" function (SkrDataItemProviderFunction), with what they hold below them.
 *
 * Items are listed lazily: a view that expands a row calls fetchMore(), which lists the
 * item's children, for slow sources on a worker thread (rows appear when the listing is
 * done). Layer items can be dragged: mimeData() turns them into a layer list of
 * SkrMimeDataUtils. A drop is handed to the item it lands on.
 */
class SKERRY_CORE_EXPORT SkrBrowserModel : public QAbstractItemModel
{
    Q_OBJECT

  public:
    enum Role
    {
      PathRole = Qt::UserRole + 1 //!< the item's path (text)
    };

    explicit SkrBrowserModel( QObject *parent = nullptr );
    ~SkrBrowserModel() override;

    Qt::ItemFlags flags( const QModelIndex &index ) const override;
    QVariant data( const QModelIndex &index, int role = Qt::DisplayRole ) const override;
    QVariant headerData( int section, Qt::Orientation orientation, int role = Qt::DisplayRole ) const override;
    int rowCount( const QModelIndex &parent = QModelIndex() ) const override;
    int columnCount( const QModelIndex &parent = QModelIndex() ) const override;
    QModelIndex index( int row, int column, const QModelIndex &parent = QModelIndex() ) const override;
    QModelIndex parent( const QModelIndex &index ) const override;
    bool hasChildren( const QModelIndex &parent = QModelIndex() ) const override;
    bool canFetchMore( const QModelIndex &parent ) const override;
    void fetchMore( const QModelIndex &parent ) override;

    QStringList mimeTypes() const override;
    //! The layer items among \a indexes as a layer list; null when there is none.
    QMimeData *mimeData( const QModelIndexList &indexes ) const override;
    bool dropMimeData( const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent ) override;
    Qt::DropActions supportedDropActions() const override;

    //! The item behind \a index; null for an invalid index.
    SkrDataItem *dataItem( const QModelIndex &index ) const;
    //! The index of \a item, invalid when the model does not hold it.
    QModelIndex findItem( SkrDataItem *item ) const;
    //! The index of the first listed item whose path is \a path (listed items only), else invalid.
    QModelIndex findPath( const QString &path ) const;

    //! Lists the children of the item at \a index again (see SkrDataItem::refresh()); the top-level items stay.
    void refresh( const QModelIndex &index = QModelIndex() );
    //! Rebuilds the whole model (for example after the favourites changed).
    void reload();

  private slots:
    void beginInsertItems( SkrDataItem *parent, int first, int last );
    void endInsertItems();
    void beginRemoveItems( SkrDataItem *parent, int first, int last );
    void endRemoveItems();
    void itemStateChanged( SkrDataItem *item, SkrDataItem::State oldState );

  private:
    void addRootItems();
    void removeRootItems();
    void connectItem( SkrDataItem *item );

    QVector<SkrDataItem *> mRootItems;
};

#endif // SKRBROWSERMODEL_H
