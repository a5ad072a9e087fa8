#ifndef SKRAPPLEGENDINTERFACE_H
#define SKRAPPLEGENDINTERFACE_H

#include "skrlegendinterface.h"

#include <QPointer>

class SkrLegend;

/**
 * The legend interface handed to plugins, over the main window's layer tree.
 *
 * A group index is the row of a top-level node of the tree (top-level layers count as
 * rows); only the result of addGroup() is a row under the new group's own parent.
 * Indexes that denote no top-level group are ignored (or answered with false), layers
 * without a node likewise.
 */
class SkrAppLegendInterface : public SkrLegendInterface
{
    Q_OBJECT

  public:
    //! An interface over \a legend (not owned); the tree's change signals are relayed.
    explicit SkrAppLegendInterface( SkrLegend *legend );
    ~SkrAppLegendInterface() override;

    QStringList groupNames() override;
    QList< QPair< QString, QList<QString> > > groupLayerMembership() override;
    QList<SkrMapLayer *> mapLayers() override;
    bool hasGroupAt( int groupIndex ) override;
    bool isGroupExpandedAt( int groupIndex ) override;
    bool isGroupVisibleAt( int groupIndex ) override;
    bool isLayerChecked( SkrMapLayer *ml ) override;

  public slots:
    int addGroup( QString name, bool expand, int parentIndex ) override;
    int addGroup( QString name, bool expand = true, QTreeWidgetItem *parent = nullptr ) override;
    void removeGroup( int groupIndex ) override;
    void moveLayer( SkrMapLayer *ml, int groupIndex ) override;
    //! Reports a moved top-level group as groupIndexChanged().
    void updateIndex( QModelIndex oldIndex, QModelIndex newIndex );
    void setGroupExpanded( int groupIndex, bool expand ) override;
    void setGroupVisible( int groupIndex, bool visible ) override;
    void setLayerVisible( SkrMapLayer *ml, bool visible ) override;
    void refreshLayerSymbology( SkrMapLayer *ml ) override;

  private:
    //! The index of top-level row \a groupIndex (invalid when there is none).
    QModelIndex topLevelIndex( int groupIndex ) const;

    QPointer<SkrLegend> mLegend;
};

#endif // SKRAPPLEGENDINTERFACE_H
