#ifndef SKRCOMPOSERSYMBOLV2ITEM_H
#define SKRCOMPOSERSYMBOLV2ITEM_H

#include "skrcomposerlegenditem.h"
#include "skerry_core_export.h"

class SkrSymbolV2;

//! A symbol entry of a layer drawn with a renderer of the new symbology; keeps its own copy of the symbol.
class SKERRY_CORE_EXPORT SkrComposerSymbolV2Item : public SkrComposerLegendItem
{
  public:
    SkrComposerSymbolV2Item();
    explicit SkrComposerSymbolV2Item( const QString &text );
    SkrComposerSymbolV2Item( const QIcon &icon, const QString &text );
    ~SkrComposerSymbolV2Item() override;

    QStandardItem *clone() const override;
    void writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    void readXML( const QDomElement &itemElem, bool xServerAvailable = true ) override;
    ItemType itemType() const override { return SymbologyV2Item; }

    //! Takes \a s over (deleting the symbol held before).
    void setSymbolV2( SkrSymbolV2 *s );
    SkrSymbolV2 *symbolV2() { return mSymbolV2; }
    const SkrSymbolV2 *symbolV2() const { return mSymbolV2; }

  private:
    SkrSymbolV2 *mSymbolV2 = nullptr;
};

#endif // SKRCOMPOSERSYMBOLV2ITEM_H
