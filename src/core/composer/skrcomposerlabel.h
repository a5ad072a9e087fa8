#ifndef SKRCOMPOSERLABEL_H
#define SKRCOMPOSERLABEL_H

#include <QColor>
#include <QFont>

#include "skrcomposeritem.h"
#include "skrpictureplace.h"
#include "skerry_core_export.h"

/**
 * A text of a composition, in a font and colour, with a margin and a horizontal and
 * vertical alignment inside the frame. The text may hold "$CURRENT_DATE" or
 * "$CURRENT_DATE(format)", shown as today's date (displayText()). A text that reads as
 * markup (HTML) is drawn as formatted text; the markup itself is what is stored.
 */
class SKERRY_CORE_EXPORT SkrComposerLabel : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrComposerLabel( SkrComposition *composition );
    ~SkrComposerLabel() override;

    int type() const override { return ComposerLabel; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! Resizes the item to hold its text and margins.
    void adjustSizeToText();

    QString text() { return mText; }
    /**
     * Sets the text (rich text where it looks so); the images it names are read from the
     * place of whoever names it now (SkrSourceAccess::picturePlace()), as readXML() does;
     * the same text set again (an undone change) keeps the place it had.
     */
    void setText( const QString &text );
    //! The text with the date placeholders replaced.
    QString displayText() const;

    Qt::AlignmentFlag hAlign() const { return mHAlignment; }
    Qt::AlignmentFlag vAlign() const { return mVAlignment; }
    void setHAlign( Qt::AlignmentFlag a ) { mHAlignment = a; }
    void setVAlign( Qt::AlignmentFlag a ) { mVAlignment = a; }

    //! Distance between the frame and the text, in millimetres.
    double margin() { return mMargin; }
    void setMargin( double m ) { mMargin = m; }

    QFont font() const { return mFont; }
    void setFont( const QFont &f ) { mFont = f; }
    QColor fontColor() const { return mFontColor; }
    void setFontColor( const QColor &c );

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

  private:
    //! Whether the shown text is markup.
    bool isMarkup( const QString &text ) const;
    //! Size (millimetres) of the shown text without margins.
    QSizeF textSize() const;
    //! Draws markup text into \a rect.
    void drawMarkup( QPainter *painter, const QRectF &rect, const QString &text ) const;

    QString mText;
    //! Where the images the text names may be read from.
    SkrPicturePlace mPicturePlace;
    QFont mFont;
    QColor mFontColor = QColor( 0, 0, 0 );
    double mMargin = 1.0;
    Qt::AlignmentFlag mHAlignment = Qt::AlignLeft;
    Qt::AlignmentFlag mVAlignment = Qt::AlignTop;
};

#endif // SKRCOMPOSERLABEL_H
