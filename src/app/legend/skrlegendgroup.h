#ifndef SKRLEGENDGROUP_H
#define SKRLEGENDGROUP_H

#include "skrlegenditem.h"

#include <QList>

class SkrLegendLayer;

/**
 * A group of the layer tree: holds layers and sub-groups, is checked when all its members
 * are, and may mirror a group of another project file (an embedded group).
 */
class SkrLegendGroup : public SkrLegendItem
{
  public:
    //! A sub-group named \a name, the last child of \a parent.
    SkrLegendGroup( QTreeWidgetItem *parent, const QString &name );
    //! A top-level group named \a name, the last row of \a parent.
    SkrLegendGroup( QTreeWidget *parent, const QString &name );

    //! Inserts groups and layers as the first child; nodes of other kinds are not inserted. Always true.
    bool insertChildItem( SkrLegendItem *item ) override;

    /**
     * The layer nodes among the direct children, in child order; with \a recursive the
     * layers of sub-groups follow in place (depth first).
     */
    QList<SkrLegendLayer *> memberLayers( bool recursive = false );

    /**
     * The check state the members make up: that of the group and layer children when
     * they all agree, else (and without such children) partially checked.
     */
    Qt::CheckState memberCheckState();

    /**
     * Marks the group as embedded from the project file \a projectFilePath (empty: a group
     * of the current project). An embedded group is written as a reference to that file
     * and its members are taken from it again on reading.
     */
    void setEmbeddedProject( const QString &projectFilePath ) { mEmbeddedProject = projectFilePath; }
    //! The project file the group is embedded from; empty for a local group.
    QString embeddedProject() const { return mEmbeddedProject; }
    bool isEmbedded() const { return !mEmbeddedProject.isEmpty(); }

  private:
    void init();

    QString mEmbeddedProject;
};

#endif // SKRLEGENDGROUP_H
