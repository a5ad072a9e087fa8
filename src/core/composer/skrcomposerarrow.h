#ifndef SKRCOMPOSERARROW_H
#define SKRCOMPOSERARROW_H

#include <QColor>
#include <QPointF>
#include <QSvgRenderer>

#include "skrcomposeritem.h"
#include "skrpictureplace.h"
#include "skerry_core_export.h"

/**
 * An arrow of a composition: a line from a start point to a stop point (scene
 * millimetres) with a marker at the ends: a filled arrow head at the stop point
 * (DefaultMarker), none (NoMarker), or an SVG file at each end, turned along the line
 * (SvgMarker). The item's rectangle is the line's bounding box with room for the markers;
 * resizing the item moves the ends with it.
 */
class SKERRY_CORE_EXPORT SkrComposerArrow : public SkrComposerItem
{
    Q_OBJECT

  public:
    enum MarkerMode
    {
      DefaultMarker,
      NoMarker,
      SvgMarker
    };

    explicit SkrComposerArrow( SkrComposition *c );
    SkrComposerArrow( const QPointF &startPoint, const QPointF &stopPoint, SkrComposition *c );
    ~SkrComposerArrow() override;

    int type() const override { return ComposerArrow; }

    void paint( QPainter *painter, const QStyleOptionGraphicsItem *itemStyle, QWidget *pWidget ) override;

    //! Resizes the item; the ends keep their corners of the rectangle.
    void setSceneRect( const QRectF &rectangle ) override;

    QPointF startPoint() const { return mStartPoint; }
    QPointF stopPoint() const { return mStopPoint; }

    //! Width of the arrow head (and of SVG markers), in millimetres.
    void setArrowHeadWidth( double width );
    double arrowHeadWidth() const { return mArrowHeadWidth; }

    void setOutlineWidth( double width );
    double outlineWidth() const { return mPen.widthF(); }

    /**
     * SVG file drawn at the start point in SvgMarker mode (empty: none), read at once from
     * the place of whoever names it now (SkrSourceAccess::picturePlace()); the same file
     * named again keeps the place it had. So is the end marker.
     */
    void setStartMarker( const QString &svgPath );
    QString startMarker() const { return mStartMarkerFile; }
    //! SVG file drawn at the stop point in SvgMarker mode (empty: none).
    void setEndMarker( const QString &svgPath );
    QString endMarker() const { return mEndMarkerFile; }

    QColor arrowColor() const { return mArrowColor; }
    void setArrowColor( const QColor &c );

    MarkerMode markerMode() const { return mMarkerMode; }
    void setMarkerMode( MarkerMode mode );

    bool writeXML( QDomElement &elem, QDomDocument &doc ) const override;
    bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) override;

  private:
    void initGraphicsSettings();
    //! Fits the item's rectangle around the ends and the markers.
    void adjustSceneRect();
    //! Room the markers need beyond the ends.
    double markerMargin() const;
    /**
     * Reads the SVG \a file into \a marker where \a place (of whoever named it) allows; an
     * empty or unreadable file leaves it invalid.
     */
    static void loadMarker( QSvgRenderer &marker, const QString &file, const SkrPicturePlace &place );
    //! Draws \a marker at \a point turned to \a angle degrees.
    void drawSvgMarker( QPainter *p, const QPointF &point, double angle, QSvgRenderer &marker );
    //! Height in millimetres of \a marker drawn at the arrow head's width (0 when it is invalid).
    double svgMarkerHeight( const QSvgRenderer &marker ) const;

    QPointF mStartPoint;
    QPointF mStopPoint;
    QPen mPen;
    QColor mArrowColor = QColor( 0, 0, 0 );
    double mArrowHeadWidth = 4.0;
    QString mStartMarkerFile;
    QString mEndMarkerFile;
    //! Where the marker files may be read from: the place of whoever named them.
    SkrPicturePlace mStartMarkerPlace;
    SkrPicturePlace mEndMarkerPlace;
    //! The marker files, parsed once when they are set.
    QSvgRenderer mStartMarker;
    QSvgRenderer mEndMarker;
    MarkerMode mMarkerMode = DefaultMarker;
};

#endif // SKRCOMPOSERARROW_H
