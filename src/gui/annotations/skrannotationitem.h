#ifndef SKRANNOTATIONITEM_H
#define SKRANNOTATIONITEM_H

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>

#include "skrmapcanvasitem.h"
#include "skrpoint.h"
#include "skerry_gui_export.h"

class QDomDocument;
class QDomElement;
class QPainter;
class SkrMarkerSymbolV2;

/**
 * Base of the framed notes placed on a map canvas (text and form annotations).
 *
 * An item has an anchor in map coordinates (its map position, the reference point), a
 * marker symbol drawn at the anchor, and a frame drawn at an offset (pixels) from the
 * anchor's place on the canvas, joined to the anchor by a pointed balloon. The frame has a
 * border width, a border colour and a background colour.
 *
 * The item's position on the scene is the canvas pixel of its anchor; every position given
 * to or taken from the item in pixels is a canvas (scene) position. With a fixed map
 * position the anchor follows its map point when the view changes; without, the whole item
 * keeps its place on the screen and its map position follows.
 *
 * moveActionForPosition() tells which part of the item lies under a point, and
 * cursorShapeForAction() the cursor that belongs to it; the annotation tools move and
 * resize the item through them. Each kind writes itself into a project document
 * (writeXML()) and reads itself back (readXML()); the settings common to all kinds go into
 * an "AnnotationItem" element inside the kind's element (_writeXML(), _readXML()).
 */
class SKERRY_GUI_EXPORT SkrAnnotationItem : public SkrMapCanvasItem
{
  public:
    //! What dragging the mouse does to the item, by the part of it that was grabbed.
    enum MouseMoveAction
    {
      NoAction,
      MoveMapPosition,
      MoveFramePosition,
      ResizeFrameUp,
      ResizeFrameDown,
      ResizeFrameLeft,
      ResizeFrameRight,
      ResizeFrameLeftUp,
      ResizeFrameRightUp,
      ResizeFrameLeftDown,
      ResizeFrameRightDown
    };

    //! An item on the scene of \a mapCanvas (the scene owns it), anchored at the map's origin.
    explicit SkrAnnotationItem( SkrMapCanvas *mapCanvas );
    ~SkrAnnotationItem() override;

    //! Places the item at the canvas pixel of its map position (fixed) or keeps its pixel place (not fixed).
    void updatePosition() override;

    QRectF boundingRect() const override;

    //! The smallest frame the tools keep when the frame is resized (pixels).
    virtual QSizeF minimumFrameSize() const;

    //! Moves the anchor to \a pos (map coordinates); the item moves with it on the canvas.
    virtual void setMapPosition( const SkrPoint &pos );
    SkrPoint mapPosition() const { return mMapPosition; }

    //! Whether the anchor stays at its map position when the view changes.
    void setMapPositionFixed( bool fixed );
    bool mapPositionFixed() const { return mMapPositionFixed; }

    //! The top-left corner of the frame relative to the anchor, pixels.
    void setOffsetFromReferencePoint( const QPointF &offset );
    QPointF offsetFromReferencePoint() const { return mOffsetFromReferencePoint; }

    //! The frame's size, pixels; negative sizes are taken as 0.
    void setFrameSize( const QSizeF &size );
    QSizeF frameSize() const { return mFrameSize; }

    //! Takes \a symbol over (null: no marker); the previous symbol is deleted.
    void setMarkerSymbol( SkrMarkerSymbolV2 *symbol );
    //! The marker drawn at the anchor (the item's), or null.
    const SkrMarkerSymbolV2 *markerSymbol() const { return mMarkerSymbol.get(); }
    SkrMarkerSymbolV2 *markerSymbol() { return mMarkerSymbol.get(); }

    //! Width of the frame's border, pixels (not below 0).
    void setFrameBorderWidth( double width );
    double frameBorderWidth() const { return mFrameBorderWidth; }

    void setFrameColor( const QColor &color );
    QColor frameColor() const { return mFrameColor; }

    void setFrameBackgroundColor( const QColor &color );
    QColor frameBackgroundColor() const { return mFrameBackgroundColor; }

    //! The part of the item at the canvas pixel \a pos, or NoAction.
    MouseMoveAction moveActionForPosition( const QPointF &pos ) const;
    //! The cursor of \a moveAction; the arrow for NoAction.
    Qt::CursorShape cursorShapeForAction( MouseMoveAction moveAction ) const;

    //! Appends the item's element to the root element of \a doc.
    virtual void writeXML( QDomDocument &doc ) const = 0;
    //! Reads the item from \a itemElem (an element that writeXML() wrote) of \a doc.
    virtual void readXML( const QDomDocument &doc, const QDomElement &itemElem ) = 0;

    //! Appends an "AnnotationItem" element with the common settings to \a itemElem.
    void _writeXML( QDomDocument &doc, QDomElement &itemElem ) const;
    /**
     * Reads the common settings from \a annotationElem (an "AnnotationItem" element).
     * Missing or unreadable values keep the item's current ones; a null element changes
     * nothing.
     */
    void _readXML( const QDomDocument &doc, const QDomElement &annotationElem );

    //! Tolerance in pixels around edges and the anchor for moveActionForPosition().
    static const double CURSOR_SENSITIVITY;

  protected:
    //! Draws the frame's balloon: the frame with a wedge that points to the anchor.
    void drawFrame( QPainter *p );
    //! Draws the marker symbol at the anchor.
    void drawMarkerSymbol( QPainter *p );
    //! Draws the small boxes at the frame's corners and the anchor while the item is selected.
    void drawSelectionBoxes( QPainter *p );
    //! The frame in item coordinates.
    QRectF frameRect() const { return QRectF( mOffsetFromReferencePoint, mFrameSize ); }
    //! Recomputes the bounding rectangle after a change of frame, offset or marker.
    void updateBoundingRect();
    //! Called after the frame moved or changed size: kinds that place contents in it follow.
    virtual void updateFrameContents() {}

    SkrPoint mMapPosition;
    bool mMapPositionFixed = true;
    QPointF mOffsetFromReferencePoint;
    QSizeF mFrameSize;
    std::unique_ptr<SkrMarkerSymbolV2> mMarkerSymbol;
    double mFrameBorderWidth = 1.0;
    QColor mFrameColor = Qt::black;
    QColor mFrameBackgroundColor = Qt::white;

  private:
    //! The two points where the balloon's wedge leaves the frame edge nearest the anchor.
    void balloonWedge( QPointF &from, QPointF &to, int &edge ) const;
    //! Half the marker's extent in pixels.
    double markerHalfSize() const;

    QRectF mBoundingRect;
};

#endif // SKRANNOTATIONITEM_H
