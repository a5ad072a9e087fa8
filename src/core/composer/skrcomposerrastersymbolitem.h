#ifndef SKRCOMPOSERRASTERSYMBOLITEM_H
#define SKRCOMPOSERRASTERSYMBOLITEM_H

#include <QColor>

#include "skrcomposerlegenditem.h"
#include "skerry_core_export.h"

//! A colour entry of a raster layer (a colour-map or palette class), or the layer's whole legend image.
class SKERRY_CORE_EXPORT SkrComposerRasterSymbolItem : public SkrComposerLegendItem
{
  public:
    SkrComposerRasterSymbolItem();
    explicit SkrComposerRasterSymbolItem( const QString &text );
    SkrComposerRasterSymbolItem( const QIcon &icon, const QString &text );
    ~SkrComposerRasterSymbolItem() override;

    QStandardItem *clone() const override;
    void writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) override;
    ItemType itemType() const override { return RasterSymbolItem; }

    void setLayerID( const QString &id ) { mLayerID = id; }
    QString layerID() const { return mLayerID; }
    //! The class colour; invalid for an entry that shows the layer's legend image.
    void setColor( const QColor &c ) { mColor = c; }
    QColor color() const { return mColor; }

  private:
    QString mLayerID;
    QColor mColor;
};

#endif // SKRCOMPOSERRASTERSYMBOLITEM_H
