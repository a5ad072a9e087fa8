#ifndef SKRPAPERITEM_H
#define SKRPAPERITEM_H

#include "skrcomposeritem.h"
#include "skerry_core_export.h"

/**
 * The page of a composition: a rectangle from (0, 0) of the paper size, drawn below every
 * item with the item's brush (white by default). On screen it also shows the composition's
 * snapping grid when snapping is on. It cannot be selected or moved.
 */
class SKERRY_CORE_EXPORT SkrPaperItem : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrPaperItem( SkrComposition *c );
    SkrPaperItem( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition );
    ~SkrPaperItem() override;

    int type() const override { return ComposerPaper; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! Appends a "ComposerPaper" element with the common part.
    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    //! Reads the paper's colours from its element (its position and size stay).
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

  private:
    void initialize();
    //! Draws the snapping grid.
    void drawGrid( QPainter *painter );
};

#endif // SKRPAPERITEM_H
