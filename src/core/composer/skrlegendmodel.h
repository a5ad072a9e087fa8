#ifndef SKRLEGENDMODEL_H
#define SKRLEGENDMODEL_H

#include <QPair>
#include <QStandardItemModel>
#include <QStringList>

#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;
class SkrMapLayer;
class SkrSymbol;
class SkrVectorLayer;

/**
 * The entries of a composer legend: groups, layers and each layer's symbol entries (from
 * the layer's renderer of either symbology, or a raster layer's colour classes), as
 * SkrComposerLegendItem subclasses in a standard item model. Entries can be renamed,
 * removed and moved (also by dragging within a view); the legend draws what the model
 * holds. With auto update the model follows layers added to and removed from the layer
 * registry.
 */
class SKERRY_CORE_EXPORT SkrLegendModel : public QStandardItemModel
{
    Q_OBJECT

  public:
    SkrLegendModel();
    ~SkrLegendModel() override;

    /**
     * Rebuilds the model from the layer ids \a layerIds (those drawn, top-most first) and the
     * layer tree's groups \a groupInfo: (group name, members) pairs in breadth-first order,
     * where an empty name stands for a top-level layer and a member is a layer id or the
     * name of a sub-group. Layers not in \a layerIds are left out.
     */
    void setLayerSetAndGroups( const QStringList &layerIds, const QList<QPair<QString, QStringList>> &groupInfo );
    //! Rebuilds the model with one entry per layer id, in order.
    void setLayerSet( const QStringList &layerIds );
    /**
     * Adds a group called \a text (a translated "Group" when empty) at row \a position of
     * the top level (the end when -1 or out of range); returns it.
     */
    QStandardItem *addGroup( QString text = QString(), int position = -1 );

    //! Refreshes \a item from its layer (a layer entry, or the layer of a symbol entry).
    void updateItem( QStandardItem *item );
    //! Refreshes the layer entry \a layerItem: its name and its symbol entries.
    void updateLayer( QStandardItem *layerItem );
    //! Gives the classic symbol entry \a classificationItem a copy of \a symbol and the text \a itemText.
    void updateVectorClassificationItem( QStandardItem *classificationItem, SkrSymbol *symbol, QString itemText );
    //! Refreshes the raster entry \a classificationItem from its layer.
    void updateRasterClassificationItem( QStandardItem *classificationItem );

    //! Appends a "Model" element with every entry to \a composerLegendElem.
    bool writeXML( QDomElement &composerLegendElem, QDomDocument &doc ) const;
    //! Replaces the entries by those of the "Model" element \a legendModelElem.
    bool readXML( const QDomElement &legendModelElem, const QDomDocument &doc );

    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags( const QModelIndex &index ) const override;
    bool removeRows( int row, int count, const QModelIndex &parent = QModelIndex() ) override;
    QMimeData *mimeData( const QModelIndexList &indexes ) const override;
    QStringList mimeTypes() const override;
    bool dropMimeData( const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent ) override;

    /**
     * A count of the changes that deleted entries (rows or columns removed, a reset). What
     * walks or builds entries and calls code of a plugin meanwhile (a symbol's clone or
     * drawing) sees from it that the entries it holds may be gone.
     */
    quint64 entryRemovals() const { return mEntryRemovals; }

    //! Whether the model follows the layer registry.
    void setAutoUpdate( bool autoUpdate );
    bool autoUpdate() const { return mAutoUpdate; }

  public slots:
    //! Removes every entry of the layer \a layerId.
    void removeLayer( const QString &layerId );
    //! Appends an entry for \a theMapLayer with its symbol entries.
    void addLayer( SkrMapLayer *theMapLayer );

  signals:
    void layersChanged();

  private:
    //! A new layer entry for \a layer with its symbol entries.
    QStandardItem *createLayerItem( SkrMapLayer *layer ) const;
    //! Adds the symbol entries of \a layer under \a layerItem.
    void addSymbolItems( QStandardItem *layerItem, SkrMapLayer *layer ) const;
    void addVectorLayerItemsV2( QStandardItem *layerItem, SkrVectorLayer *vlayer ) const;
    void addVectorLayerItems( QStandardItem *layerItem, SkrVectorLayer *vlayer ) const;
    void addRasterLayerItems( QStandardItem *layerItem, SkrMapLayer *rlayer ) const;
    //! Removes the entries of \a layerId under \a parent (recursively).
    void removeLayerEntries( QStandardItem *parent, const QString &layerId );

    QStringList mLayerIds;
    bool mAutoUpdate = false;
    quint64 mEntryRemovals = 0;
};

#endif // SKRLEGENDMODEL_H
