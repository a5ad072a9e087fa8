#ifndef SKRCOMPOSERITEM_H
#define SKRCOMPOSERITEM_H

#include <QBrush>
#include <QFont>
#include <QGraphicsRectItem>
#include <QObject>
#include <QPen>
#include <QPointer>

#include "skrbusyobjects.h"
#include "skrcomposermergecommand.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QPainter;
class SkrComposition;

/**
 * Base of every item of a print composition: an object (for signals) and a rectangle item
 * of the composition's graphics scene, whose coordinates are millimetres from the paper's
 * upper-left corner.
 *
 * The item's position is the translation of its transform (transform().dx(), dy()), its
 * size the size of rect(), which always starts at (0, 0). Its frame is drawn with the item's
 * pen when hasFrame() is true; its background is its brush. rotation() turns the content
 * of the item about the centre of its rectangle; the frame and the selection handles stay
 * upright.
 *
 * Changes made by the user run inside an undo command of the item: beginCommand() keeps
 * the item's state, endCommand() puts one entry on the composition's undo stack whose undo
 * restores that state (see SkrComposerItemCommand). Consecutive commands of one item that
 * name the same merge context (other than SkrComposerMergeCommand::Unknown) fold into one
 * entry.
 *
 * Every item writes its own element in writeXML() and puts the common part (position,
 * size, frame, pen, brush, rotation, identifier, lock) into it with _writeXML(); readXML()
 * reads it back through _readXML(). The composition, given to the constructor, owns the
 * item.
 *
 * A receiver of the item's signals, an override or a plugin's code may remove the item for
 * good while one of its operations runs: the item is held from the outermost of its
 * operations to its end (Busy), and goes then.
 */
class SKERRY_CORE_EXPORT SkrComposerItem : public QObject, public QGraphicsRectItem
{
    Q_OBJECT

  public:
    //! Graphics item types of the composer items; what type() answers.
    enum ItemType
    {
      ComposerItem = UserType + 100,
      ComposerArrow,
      ComposerItemGroup,
      ComposerLabel,
      ComposerLegend,
      ComposerMap,
      ComposerPaper,
      ComposerPicture,
      ComposerScaleBar,
      ComposerShape,
      ComposerTable,
      ComposerAttributeTable,
      ComposerTextTable
    };

    //! What a mouse drag started at a point of the item does.
    enum MouseMoveAction
    {
      MoveItem,
      ResizeUp,
      ResizeDown,
      ResizeLeft,
      ResizeRight,
      ResizeLeftUp,
      ResizeRightUp,
      ResizeLeftDown,
      ResizeRightDown
    };

    //! Reference points of the item's rectangle for setItemPosition().
    enum ItemPositionMode
    {
      UpperLeft,
      UpperMiddle,
      UpperRight,
      MiddleLeft,
      Middle,
      MiddleRight,
      LowerLeft,
      LowerMiddle,
      LowerRight
    };

    /**
     * An item of \a composition, which takes it over. With \a manageZValue the item joins
     * the composition's stacking order on top of the other items.
     */
    explicit SkrComposerItem( SkrComposition *composition, bool manageZValue = true );
    //! The same, placed at \a x, \a y with the size \a width x \a height (millimetres).
    SkrComposerItem( qreal x, qreal y, qreal width, qreal height, SkrComposition *composition, bool manageZValue = true );
    ~SkrComposerItem() override;

    int type() const override { return ComposerItem; }

    /**
     * A unique identifier of the item within its composition, kept in the item's element
     * (groups name their members by it). Made at construction; read back by _readXML().
     */
    QString uuid() const { return mUuid; }
    //! Gives the item a fresh unique identifier.
    void renewUuid();

    //! The identifier the user gave the item (free text, may be empty).
    QString id() const { return mId; }
    void setId( const QString &id );

    //! Selects or deselects the item (and repaints its selection handles).
    virtual void setSelected( bool s );
    virtual bool selected() const { return isSelected(); }

    //! Moves the item by \a dx, \a dy millimetres.
    void move( double dx, double dy );

    /**
     * Moves the item so that its reference point \a itemPoint lies at \a x, \a y
     * (millimetres); the size stays.
     */
    void setItemPosition( double x, double y, ItemPositionMode itemPoint = UpperLeft );
    /**
     * Gives the item the size \a width x \a height and moves it so that the reference point
     * \a itemPoint of the resized item lies at \a x, \a y.
     */
    void setItemPosition( double x, double y, double width, double height, ItemPositionMode itemPoint = UpperLeft );

    /**
     * Places the item at the rectangle's top-left corner with the rectangle's size (scene
     * millimetres). A rectangle with a negative width or height is normalized first.
     */
    virtual void setSceneRect( const QRectF &rectangle );

    //! A locked item cannot be moved or resized with the mouse.
    void setPositionLock( bool lock ) { mItemPositionLocked = lock; }
    bool positionLock() const { return mItemPositionLocked; }

    //! Shows the mouse cursor that fits the item point \a itemPos (resize handles, move).
    void updateCursor( const QPointF &itemPos );

    //! Turns the item's content by \a r degrees (clockwise) about its centre; emits rotationChanged().
    virtual void setRotation( double r );
    double rotation() const { return mRotation; }

    //! Moves the content of the item (a map's extent, for example) by \a dx, \a dy millimetres; nothing by default.
    virtual void moveContent( double dx, double dy );
    //! Zooms the content in (\a delta > 0) or out about the item point \a x, \a y; nothing by default.
    virtual void zoomContent( int delta, double x, double y );

    //! Adds \a item to this item (groups); nothing by default.
    virtual void addItem( SkrComposerItem *item ) { Q_UNUSED( item ) }
    //! Releases the items added to this item (groups); nothing by default.
    virtual void removeItems() {}
    //! Repaints the item.
    virtual void updateItem() { update(); }

    //! Settings kept outside the composition: nothing by default (true).
    virtual bool writeSettings() { return true; }
    virtual bool readSettings() { return true; }
    virtual bool removeSettings() { return true; }

    //! Appends the item's element to \a elem.
    virtual bool writeXML( QDomElement &elem, QDomDocument &doc ) const = 0;
    //! Reads the item from its element \a itemElem.
    virtual bool readXML( const QDomElement &itemElem, const QDomDocument &doc ) = 0;

    //! Appends the common part ("ComposerItem") to the item's element \a itemElem.
    bool _writeXML( QDomElement &itemElem, QDomDocument &doc ) const;
    //! Reads the common part from the "ComposerItem" child of \a itemElem; false when it is missing.
    bool _readXML( const QDomElement &itemElem, const QDomDocument &doc );

    //! Whether the frame is drawn.
    bool frame() const { return mFrame; }
    bool hasFrame() const { return mFrame; }
    void setFrame( bool drawFrame ) { mFrame = drawFrame; }
    //! Switches the frame on or off and repaints.
    void setFrameEnabled( bool drawFrame );

    //! The composition the item belongs to, or null.
    SkrComposition *composition();
    const SkrComposition *composition() const;

    //! Opens an undo command \a commandText for this item (see the class description).
    void beginCommand( const QString &commandText, SkrComposerMergeCommand::Context c = SkrComposerMergeCommand::Unknown );
    //! Closes the command opened by beginCommand() and puts it on the undo stack.
    void endCommand();
    //! Drops the command opened by beginCommand().
    void cancelCommand();

    // text drawing: fonts are given in points and drawn in millimetres

    //! Draws \a text with its baseline starting at \a x, \a y (millimetres).
    void drawText( QPainter *p, double x, double y, const QString &text, const QFont &font ) const;
    //! Draws \a text into \a rect with the alignments \a halign and \a valign.
    void drawText( QPainter *p, const QRectF &rect, const QString &text, const QFont &font,
                   Qt::AlignmentFlag halignment = Qt::AlignLeft, Qt::AlignmentFlag valignment = Qt::AlignTop ) const;
    //! Width of \a text in \a font, in millimetres.
    double textWidthMillimeters( const QFont &font, const QString &text ) const;
    //! Height of the character \a c in \a font, in millimetres.
    double fontHeightCharacterMM( const QFont &font, QChar c ) const;
    //! Ascent of \a font in millimetres.
    double fontAscentMillimeters( const QFont &font ) const;
    //! Descent of \a font in millimetres.
    double fontDescentMillimeters( const QFont &font ) const;
    //! Pixel size (times the workaround scale) that makes a font of \a sizeMM millimetres.
    double pixelFontSize( double pointSize ) const;
    //! A copy of \a font with its pixel size set from its point size (times the workaround scale).
    QFont scaledFontPixelSize( const QFont &font ) const;

    //! Shortest text that reads back as exactly \a value.
    static QString numberToXml( double value );
    //! The number in the attribute \a name of \a elem; \a fallback when it is absent, no number or not finite.
    static double numberFromXml( const QDomElement &elem, const QString &name, double fallback );
    //! An element \a name holding \a color in its "red", "green", "blue" and "alpha" attributes.
    static QDomElement colorToXml( QDomDocument &doc, const QString &name, const QColor &color );

    //! Points to millimetres.
    static constexpr double MM_PER_POINT = 25.4 / 72.0;
    /**
     * Text is drawn with fonts this many times larger and a painter scaled down by the same
     * factor: font metrics are integral in pixels, so a font of a few pixels would measure
     * and place glyphs coarsely.
     */
    static constexpr double FONT_WORKAROUND_SCALE = 10.0;

  signals:
    //! The item's content rotation changed to \a newRotation degrees.
    void rotationChanged( double newRotation );
    //! The item changed (a property panel refills itself).
    void itemChanged();

  protected:
    /**
     * Holds the item while it lives: an operation of the item that emits a signal or calls
     * out (receivers, overrides, the composition's undo stack, layers and symbols drawn)
     * and then goes on using the item opens one for its whole length, and so does every
     * override that calls it. Only the outermost one of an item holds it
     * (SkrBusyObjects::Uses); the ones within cost a count.
     */
    class Busy
    {
      public:
        explicit Busy( SkrComposerItem *item )
          : mUse( item->mUses, item )
        {}

      private:
        SkrBusyObjects::Use mUse;
    };

    void mouseMoveEvent( QGraphicsSceneMouseEvent *event ) override;
    void mousePressEvent( QGraphicsSceneMouseEvent *event ) override;
    void mouseReleaseEvent( QGraphicsSceneMouseEvent *event ) override;
    void hoverMoveEvent( QGraphicsSceneHoverEvent *event ) override;

    //! Draws the selection handles at the four corners (preview only).
    virtual void drawSelectionBoxes( QPainter *p );
    //! Draws the frame with the item's pen when the frame is on.
    virtual void drawFrame( QPainter *p );
    //! Fills the item's rectangle with its brush.
    virtual void drawBackground( QPainter *p );

    //! The cursor for the item point \a itemCoordPos.
    Qt::CursorShape cursorForPosition( const QPointF &itemCoordPos );
    //! What a drag started at \a itemCoordPos does.
    SkrComposerItem::MouseMoveAction mouseMoveActionForPosition( const QPointF &itemCoordPos );

    /**
     * Applies the current mouse action to a rectangle: \a changeItem gets the rectangle that
     * \a originalItem would have after the mouse moved from \a mouseMoveStartPos to
     * \a currentPosition (scene coordinates); \a dx, \a dy are the snapped movement.
     */
    void changeItemRectangle( const QPointF &currentPosition, const QPointF &mouseMoveStartPos, const QGraphicsRectItem *originalItem,
                              double dx, double dy, QGraphicsRectItem *changeItem );

    //! Draws a filled arrow head with its tip at \a x, \a y pointing to \a angle degrees (clockwise from up).
    void drawArrowHead( QPainter *p, double x, double y, double angle, double arrowHeadWidth ) const;
    //! Angle in degrees (clockwise from up) of the line from \a p1 to \a p2; 0 for equal points.
    double angle( const QPointF &p1, const QPointF &p2 ) const;

    //! Width of the resize zones along the border (scene millimetres).
    double rectHandlerBorderTolerance() const;
    //! Size of the lock symbol (scene millimetres).
    double lockSymbolSize() const;
    //! Horizontal zoom of the first view that shows the composition (1 without a view).
    double horizontalViewScaleFactor() const;

    /**
     * Largest size with the aspect ratio of \a width x \a height (the item's size when
     * either is not positive) whose rotated bounding box fits the item's rectangle; the
     * result is written back. False when there is no such size.
     */
    bool imageSizeConsideringRotation( double &width, double &height ) const;
    /**
     * Turns the point \a x, \a y of a \a width x \a height rectangle about the rectangle's
     * centre by the item's rotation and moves it out along the ray from the centre onto the
     * rectangle's border. False when the ray meets no border.
     */
    bool cornerPointOnRotatedAndScaledRect( double &x, double &y, double width, double height ) const;
    //! Replaces \a width, \a height by the size of the bounding box of that size turned by the rotation.
    void sizeChangedByRotation( double &width, double &height );
    //! Turns the vector \a x, \a y by \a angle degrees clockwise.
    void rotate( double angle, double &x, double &y ) const;

    //! Null once the composition is gone (an item removed for good may go after it).
    QPointer<SkrComposition> mComposition;

    //! Whether the frame is drawn.
    bool mFrame = true;
    //! Content rotation in degrees.
    double mRotation = 0.0;
    //! Whether the mouse may not move or resize the item.
    bool mItemPositionLocked = false;
    //! The user's identifier.
    QString mId;
    //! Unique identifier within the composition.
    QString mUuid;

    //! Rectangle shown while the item is dragged (null otherwise).
    QGraphicsRectItem *mBoundingResizeRectangle = nullptr;
    //! What the current drag does.
    MouseMoveAction mCurrentMouseMoveAction = MoveItem;
    //! Scene position where the current drag started.
    QPointF mMouseMoveStartPos;
    //! Scene position of the last drag event.
    QPointF mLastMouseEventPos;

  private:
    //! The item's operations in progress (Busy).
    SkrBusyObjects::Uses mUses;

    void init( bool manageZValue );
    //! Whether the composition draws for output (no handles, no lock symbol).
    bool printing() const;
    //! Draws the lock symbol of a locked, selected item.
    void drawLockSymbol( QPainter *p );
};

#endif // SKRCOMPOSERITEM_H
