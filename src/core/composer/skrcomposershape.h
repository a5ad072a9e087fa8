#ifndef SKRCOMPOSERSHAPE_H
#define SKRCOMPOSERSHAPE_H

#include <QBrush>
#include <QPen>

#include "skrcomposeritem.h"
#include "skerry_core_export.h"

/**
 * A basic shape of a composition: an ellipse, a rectangle or a triangle (apex at the top
 * centre) with an outline of its own colour and width and a fill colour or a transparent
 * fill. The shape fills the frame; turned by the item's rotation it shrinks to stay inside.
 */
class SKERRY_CORE_EXPORT SkrComposerShape : public SkrComposerItem
{
    Q_OBJECT

  public:
    enum Shape
    {
      Ellipse,
      Rectangle,
      Triangle
    };

    explicit SkrComposerShape( SkrComposition *composition );
    SkrComposerShape( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition );
    ~SkrComposerShape() override;

    int type() const override { return ComposerShape; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

    Shape shapeType() const { return mShape; }
    void setShapeType( Shape s );

    //! Outline width in millimetres (changes a copy of the outline pen).
    void setLineWidth( double width );
    double lineWidth() const { return mPen.widthF(); }
    void setOutlineColor( const QColor &color );
    QColor outlineColor() const { return mPen.color(); }
    void setFillColor( const QColor &color );
    QColor fillColor() const { return mBrush.color(); }
    bool transparentFill() const;
    void setTransparentFill( bool transparent );

    void setRotation( double r ) override;
    void setSceneRect( const QRectF &rectangle ) override;

  private:
    void initGraphicsSettings();

    Shape mShape = Ellipse;
    QPen mPen;
    QBrush mBrush;
};

#endif // SKRCOMPOSERSHAPE_H
