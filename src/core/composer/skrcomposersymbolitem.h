#ifndef SKRCOMPOSERSYMBOLITEM_H
#define SKRCOMPOSERSYMBOLITEM_H

#include "skrcomposerlegenditem.h"
#include "skerry_core_export.h"

class SkrSymbol;

//! A symbol entry of a layer drawn with the classic symbology; keeps its own copy of the symbol.
class SKERRY_CORE_EXPORT SkrComposerSymbolItem : public SkrComposerLegendItem
{
  public:
    SkrComposerSymbolItem();
    explicit SkrComposerSymbolItem( const QString &text );
    SkrComposerSymbolItem( const QIcon &icon, const QString &text );
    ~SkrComposerSymbolItem() override;

    QStandardItem *clone() const override;
    void writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) override;
    ItemType itemType() const override { return SymbologyItem; }

    //! Takes \a s over (deleting the symbol held before).
    void setSymbol( SkrSymbol *s );
    SkrSymbol *symbol() { return mSymbol; }
    const SkrSymbol *symbol() const { return mSymbol; }

  private:
    SkrSymbol *mSymbol = nullptr;
};

#endif // SKRCOMPOSERSYMBOLITEM_H
