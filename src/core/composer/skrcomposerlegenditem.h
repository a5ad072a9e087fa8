#ifndef SKRCOMPOSERLEGENDITEM_H
#define SKRCOMPOSERLEGENDITEM_H

#include <QStandardItem>

#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;

/**
 * Base of the entries of a composer legend's model: groups, layers and the symbol entries
 * of a layer (classic symbols, symbols of the new symbology, raster colours). Each entry
 * writes itself and its children to XML and reads itself back.
 */
class SKERRY_CORE_EXPORT SkrComposerLegendItem : public QStandardItem
{
  public:
    enum ItemType
    {
      GroupItem = QStandardItem::UserType,
      LayerItem,
      SymbologyItem,
      SymbologyV2Item,
      RasterSymbolItem
    };

    SkrComposerLegendItem();
    explicit SkrComposerLegendItem( const QString &text );
    SkrComposerLegendItem( const QIcon &icon, const QString &text );
    ~SkrComposerLegendItem() override;

    //! Appends the entry's element (with its children's) to \a elem.
    virtual void writeXML( QDomElement &elem, QDomDocument &doc ) const = 0;
    //! Reads the entry (and creates its children) from its element.
    virtual void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) = 0;
    virtual ItemType itemType() const = 0;
    QStandardItem *clone() const override = 0;

    int type() const override { return itemType(); }

    //! A new entry of the class that \a itemElem describes, read from it; null for an unknown element.
    static SkrComposerLegendItem *createFromXML( const QDomElement &itemElem, bool xServerAvailable = true );

    //! Layer id of the nearest layer entry at or above this entry; empty without one.
    QString parentLayerId() const;

  protected:
    //! Appends the children's elements to \a elem.
    void writeXMLChildren( QDomElement &elem, QDomDocument &doc ) const;
    //! Reads the child entries under \a elem.
    void readXMLChildren( const QDomElement &elem, bool xServerAvailable );
};

#endif // SKRCOMPOSERLEGENDITEM_H
