#ifndef SKRCOMPOSERITEMGROUP_H
#define SKRCOMPOSERITEMGROUP_H

#include <QSet>

#include "skrcomposeritem.h"
#include "skerry_core_export.h"

/**
 * Items of a composition grouped to move as one. The group's rectangle is the bounding
 * box of its members; moving the group moves them, and while grouped the members cannot
 * be selected by themselves. The group's element names its members by their unique
 * identifiers; the members write their own elements.
 */
class SKERRY_CORE_EXPORT SkrComposerItemGroup : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrComposerItemGroup( SkrComposition *c );
    ~SkrComposerItemGroup() override;

    int type() const override { return ComposerItemGroup; }

    //! Adds \a item (not the group itself, not a member of another group) to the group.
    void addItem( SkrComposerItem *item ) override;
    //! Releases every member (they become selectable again) and empties the group.
    void removeItems() override;
    QSet<SkrComposerItem *> items() const { return mItems; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget ) override;
    //! Moves the members by the change of the upper-left corner.
    void setSceneRect( const QRectF &rectangle ) override;

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    //! Reads the group's common part and takes the members named in the element that exist.
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

    //! The unique identifiers of the members named in a group's element.
    static QStringList memberUuidsFromXML( const QDomElement &groupElem );

  signals:
    //! \a item left the group (it was deleted).
    void childItemDeleted( SkrComposerItem *item );

  protected:
    //! A group taken out of the scene (an undone grouping) lets its members be selected again.
    QVariant itemChange( GraphicsItemChange change, const QVariant &value ) override;

  private slots:
    void itemDestroyed();

  private:
    //! Fits the group's rectangle around its members.
    void updateBoundingRect();

    QSet<SkrComposerItem *> mItems;
};

#endif // SKRCOMPOSERITEMGROUP_H
