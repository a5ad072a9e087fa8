#ifndef SKRTEXTANNOTATIONITEM_H
#define SKRTEXTANNOTATIONITEM_H

#include <memory>

#include "skrannotationitem.h"
#include "skerry_gui_export.h"

class QTextDocument;

/**
 * An annotation showing a rich-text document inside its frame.
 *
 * The text is kept as the item's own document: document() hands out a copy and
 * setDocument() takes over the text of another document, so an editor works on a copy and
 * changes the item only when it applies. In the project the item is a
 * "TextAnnotationItem" element whose "document" attribute holds the text as HTML.
 */
class SKERRY_GUI_EXPORT SkrTextAnnotationItem : public SkrAnnotationItem
{
  public:
    //! An item with an empty document on \a canvas's scene.
    explicit SkrTextAnnotationItem( SkrMapCanvas *canvas );
    ~SkrTextAnnotationItem() override;

    //! A new document holding a copy of the item's text; the caller owns it.
    QTextDocument *document() const;
    //! Takes over the text of \a doc (not the document itself); null empties the text.
    void setDocument( const QTextDocument *doc );

    void writeXML( QDomDocument &doc ) const override;
    void readXML( const QDomDocument &doc, const QDomElement &itemElem ) override;

  protected:
    void paint( QPainter *painter ) override;

  private:
    std::unique_ptr<QTextDocument> mDocument;
};

#endif // SKRTEXTANNOTATIONITEM_H
