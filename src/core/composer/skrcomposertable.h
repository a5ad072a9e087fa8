#ifndef SKRCOMPOSERTABLE_H
#define SKRCOMPOSERTABLE_H

#include <QColor>
#include <QFont>
#include <QMap>

#include "skrcomposeritem.h"
#include "skrfeature.h"
#include "skerry_core_export.h"

/**
 * Base of the table items of a composition: rows of attribute values under a header row,
 * with a text distance to the grid lines, a header font, a content font and an optional
 * grid. Subclasses say which rows and headers there are (getFeatureAttributes(),
 * getHeaderLabels()) and write their own element.
 */
class SKERRY_CORE_EXPORT SkrComposerTable : public SkrComposerItem
{
    Q_OBJECT

  public:
    explicit SkrComposerTable( SkrComposition *composition );
    ~SkrComposerTable() override;

    int type() const override { return ComposerTable; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override = 0;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override = 0;

    //! Distance between a grid line and the text, in millimetres.
    void setLineTextDistance( double d ) { mLineTextDistance = d; }
    double lineTextDistance() const { return mLineTextDistance; }

    void setHeaderFont( const QFont &f ) { mHeaderFont = f; }
    QFont headerFont() const { return mHeaderFont; }
    void setContentFont( const QFont &f ) { mContentFont = f; }
    QFont contentFont() const { return mContentFont; }

    void setShowGrid( bool show ) { mShowGrid = show; }
    bool showGrid() const { return mShowGrid; }
    void setGridStrokeWidth( double w ) { mGridStrokeWidth = w; }
    double gridStrokeWidth() const { return mGridStrokeWidth; }
    void setGridColor( const QColor &c ) { mGridColor = c; }
    QColor gridColor() const { return mGridColor; }

    //! Resizes the item to hold the table.
    void adjustFrameToSize();

  protected:
    //! Fills \a attributes with the rows to show (attribute index -> value); false on failure.
    virtual bool getFeatureAttributes( QList<SkrAttributeMap> &attributes );
    //! Column index -> header text.
    virtual QMap<int, QString> getHeaderLabels() const;
    //! Fills \a maxWidthMap with the width (millimetres) each column needs for \a attributeList.
    virtual bool calculateMaxColumnWidths( QMap<int, double> &maxWidthMap, const QList<SkrAttributeMap> &attributeList ) const;

    //! Writes the table settings into \a itemElem, then the common part.
    bool tableWriteXML( QDomElement &itemElem, QDomDocument &doc ) const;
    //! Reads what tableWriteXML() wrote.
    bool tableReadXML( const QDomElement &itemElem, const QDomDocument &doc );

    //! The table's size for \a attributes and \a maxWidthMap.
    QSizeF tableSize( const QList<SkrAttributeMap> &attributes, const QMap<int, double> &maxWidthMap ) const;

    double mLineTextDistance = 1.0;
    QFont mHeaderFont;
    QFont mContentFont;
    bool mShowGrid = true;
    double mGridStrokeWidth = 0.5;
    QColor mGridColor = QColor( 0, 0, 0 );
};

#endif // SKRCOMPOSERTABLE_H
