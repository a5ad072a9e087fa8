#ifndef SKRCOMPOSITION_H
#define SKRCOMPOSITION_H

#include <QGraphicsScene>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QSize>

#include "skraddremoveitemcommand.h"
#include "skrcomposermergecommand.h"
#include "skerry_core_export.h"

class QDomDocument;
class QDomElement;
class QImage;
class QPainter;
class SkrUndoStack;
class SkrComposerArrow;
class SkrComposerAttributeTable;
class SkrComposerItem;
class SkrComposerItemCommand;
class SkrComposerLabel;
class SkrComposerLegend;
class SkrComposerMap;
class SkrComposerPicture;
class SkrComposerScaleBar;
class SkrComposerShape;
class SkrMapRenderer;
class SkrPaperItem;

/**
 * One print layout: a graphics scene in millimetres from the paper's upper-left corner,
 * holding the paper item and the composer items, their stacking order, the snapping grid,
 * the output settings and an undo stack.
 *
 * Items are made with the composition and belong to it. The composition announces a new
 * item with the signal of its class (composerMapAdded() and so on) when it is added through
 * the add methods or read from XML, a removed one with itemRemoved().
 *
 * Map items draw the layers of the map renderer given to the constructor (the canvas's);
 * the composition does not own it.
 *
 * Output: printPage() paints the page for an output device, and exportAsImage(),
 * exportAsPdf() and exportAsSvg() write files at the print resolution. PDF keeps vectors
 * (maps included) unless printAsRaster() is set; SVG always does.
 */
class SKERRY_CORE_EXPORT SkrComposition : public QGraphicsScene
{
    Q_OBJECT

  public:
    //! How items draw: Preview on screen (cached map images), Print and Postscript for output.
    enum PlotStyle
    {
      Preview = 0,
      Print,
      Postscript
    };

    //! How the snapping grid is drawn.
    enum GridStyle
    {
      Solid,
      Dots,
      Crosses
    };

    explicit SkrComposition( SkrMapRenderer *mapRenderer );
    ~SkrComposition() override;

    //! Sets the paper size in millimetres; sizes below 1 mm are refused. Emits paperSizeChanged().
    void setPaperSize( double width, double height );
    double paperHeight() const;
    double paperWidth() const;

    //! Output resolution in dots per inch (at least 1; smaller values are refused).
    int printResolution() const { return mPrintResolution; }
    void setPrintResolution( int dpi );

    //! Whether output paints the page as one image at the print resolution.
    bool printAsRaster() const { return mPrintAsRaster; }
    void setPrintAsRaster( bool enabled ) { mPrintAsRaster = enabled; }

    PlotStyle plotStyle() const { return mPlotStyle; }
    void setPlotStyle( PlotStyle style ) { mPlotStyle = style; }

    //! Millimetres (rounded) of a font of \a pointSize points.
    int pixelFontSize( double pointSize ) const;
    //! Points of a font of \a pixelSize millimetres.
    double pointFontSize( int pixelSize ) const;

    //! How far (millimetres) a click may lie outside an item and still select it.
    double selectionTolerance() const { return mSelectionTolerance; }
    void setSelectionTolerance( double tol );

    //! The renderer map items draw with (not owned); null once it was deleted.
    SkrMapRenderer *mapRenderer();

    // snapping grid

    void setSnapToGridEnabled( bool b );
    bool snapToGridEnabled() const { return mSnapToGrid; }
    //! Spacing of the grid in millimetres (values not above 0 switch snapping off in effect).
    void setSnapGridResolution( double r );
    double snapGridResolution() const { return mSnapGridResolution; }
    void setSnapGridOffsetX( double offset );
    double snapGridOffsetX() const { return mSnapGridOffsetX; }
    void setSnapGridOffsetY( double offset );
    double snapGridOffsetY() const { return mSnapGridOffsetY; }
    //! Sets a copy of \a p as the pen of the grid.
    void setGridPen( const QPen &p );
    const QPen &gridPen() const { return mGridPen; }
    void setGridStyle( GridStyle s );
    GridStyle gridStyle() const { return mGridStyle; }
    //! \a scenePoint moved onto the nearest grid point when snapping is on; unchanged otherwise.
    QPointF snapPointToGrid( const QPointF &scenePoint ) const;

    // items

    //! The top-most composer item at \a position (the paper counts as none).
    SkrComposerItem *composerItemAt( const QPointF &position );
    //! The selected composer items.
    QList<SkrComposerItem *> selectedComposerItems();
    //! The map items, in stacking order from the bottom.
    QList<const SkrComposerMap *> composerMapItems() const;
    //! The map item with the identifier \a id, or null.
    const SkrComposerMap *getComposerMapById( int id ) const;
    //! The paper item.
    SkrPaperItem *paperItem() { return mPaperItem; }
    //! The composer item with the unique identifier \a uuid (see SkrComposerItem::uuid()), or null.
    SkrComposerItem *itemByUuid( const QString &uuid ) const;

    /**
     * Adds \a label to the scene (when it is not there yet) and announces it; the same for
     * the other item classes below. A map item also gets a map identifier when it has none.
     */
    void addComposerArrow( SkrComposerArrow *arrow );
    void addComposerLabel( SkrComposerLabel *label );
    //! With \a setDefaultPreviewStyle the map shows cached images (else it keeps its mode).
    void addComposerMap( SkrComposerMap *map, bool setDefaultPreviewStyle = true );
    void addComposerScaleBar( SkrComposerScaleBar *scaleBar );
    void addComposerLegend( SkrComposerLegend *legend );
    void addComposerPicture( SkrComposerPicture *picture );
    void addComposerShape( SkrComposerShape *shape );
    void addComposerTable( SkrComposerAttributeTable *table );
    //! Announces \a item with the signal of its class.
    void announceItem( SkrComposerItem *item );

    /**
     * Removes \a item from the composition as an undoable step: the undo stack's command
     * keeps the item until the command is dropped. The paper cannot be removed.
     */
    void removeComposerItem( SkrComposerItem *item, bool createCommand = true );

    // stacking order

    //! Puts \a item on top of the stacking order.
    void addItemToZList( SkrComposerItem *item );
    void removeItemFromZList( SkrComposerItem *item );
    //! Sorts the stacking order by the items' z values and numbers them again from 1.
    void sortZList();
    //! The composer items in stacking order, bottom first.
    QList<SkrComposerItem *> zOrderedItems() const;

    void raiseSelectedItems();
    void raiseItem( SkrComposerItem *item );
    void lowerSelectedItems();
    void lowerItem( SkrComposerItem *item );
    void moveSelectedItemsToTop();
    void moveItemToTop( SkrComposerItem *item );
    void moveSelectedItemsToBottom();
    void moveItemToBottom( SkrComposerItem *item );

    // alignment of the selected items (one undo entry each) to an edge or the centre line
    // of the selection's bounding box
    void alignSelectedItemsLeft();
    void alignSelectedItemsHCenter();
    void alignSelectedItemsRight();
    void alignSelectedItemsTop();
    void alignSelectedItemsVCenter();
    void alignSelectedItemsBottom();

    // XML

    //! Appends the "Composition" element (paper, output, grid settings) to \a composerElem.
    bool writeXML( QDomElement &composerElem, QDomDocument &doc );
    /**
     * Reads the settings of the "Composition" element \a compositionElem; false, changing
     * nothing, when it is not such an element.
     */
    bool readXML( const QDomElement &compositionElem, const QDomDocument &doc );
    //! Appends the element of every item but the paper to \a parent, in stacking order.
    void writeItemsXML( QDomElement &parent, QDomDocument &doc ) const;

    /**
     * Creates the items described by the item elements under \a elem (maps first, so that
     * items tied to a map find it), announces each, and restores the stacking order.
     * Maps that show cached images are switched to rectangle preview for the time being;
     * each is recorded in \a mapsToRestore (when given) with the mode to give back. With
     * \a addUndoCommands each new item gets an "added" undo command. With \a pos the items
     * are moved so that their common upper-left corner lies there.
     */
    void addItemsFromXML( const QDomElement &elem, const QDomDocument &doc, QMap<SkrComposerMap *, int> *mapsToRestore = nullptr,
                          bool addUndoCommands = false, QPointF *pos = nullptr );

    // undo

    SkrUndoStack *undoStack() { return mUndoStack; }

    //! Whether the composition's destructor runs (its items and commands go with it).
    bool isBeingDestroyed() const { return mDestroying; }

    //! Opens a command for a change of \a item (see SkrComposerItem::beginCommand()).
    void beginCommand( SkrComposerItem *item, const QString &commandText, SkrComposerMergeCommand::Context c = SkrComposerMergeCommand::Unknown );
    //! Pushes the open command when the item changed; drops it otherwise.
    void endCommand();
    //! Drops the open command.
    void cancelCommand();
    //! Pushes a command recording that \a item was added or removed.
    void pushAddRemoveCommand( SkrComposerItem *item, const QString &text, SkrAddRemoveItemCommand::State state = SkrAddRemoveItemCommand::Added );

    // output

    //! Page size in pixels at the print resolution (truncated).
    QSize printPageSizePixels() const;
    //! Dots per metre of the print resolution (truncated).
    int printDotsPerMeter() const;
    /**
     * The part of the paper, in millimetres from its top left corner, that the whole pixels
     * of printPageSizePixels() cover at the print resolution: what the image and SVG of the
     * page show (the paper but for less than a pixel at its right and bottom edges).
     */
    QRectF printPagePixelArea() const;

    /**
     * Paints the page (the paper area) onto \a painter into \a target (device
     * coordinates), in the Print style. With printAsRaster() the page is painted into one
     * image at the print resolution first; when that image cannot be allocated the result is
     * false, with a message, and nothing is painted.
     */
    bool printPage( QPainter *painter, const QRectF &target, QString *errorMessage = nullptr );

    //! The page as an image (premultiplied ARGB) at the print resolution, transparent where nothing is drawn; null when too large.
    QImage printPageAsImage();

    /**
     * Writes the page as an image file in \a format ("png", "jpg", "tif" ...) at the print
     * resolution. False with a message when the image is too large or cannot be written.
     */
    bool exportAsImage( const QString &fileName, const QString &format, QString *errorMessage = nullptr );
    //! Writes the page as a one-page PDF of the paper size; maps and text stay vectors unless printAsRaster() is set.
    bool exportAsPdf( const QString &fileName, QString *errorMessage = nullptr );
    //! Writes the page as SVG with \a title, at the print resolution; always as vectors, whatever printAsRaster() says.
    bool exportAsSvg( const QString &fileName, const QString &title = QString(), QString *errorMessage = nullptr );

  signals:
    void paperSizeChanged();
    void composerArrowAdded( SkrComposerArrow *arrow );
    void composerLabelAdded( SkrComposerLabel *label );
    void composerMapAdded( SkrComposerMap *map );
    void composerScaleBarAdded( SkrComposerScaleBar *scalebar );
    void composerLegendAdded( SkrComposerLegend *legend );
    void composerPictureAdded( SkrComposerPicture *picture );
    void composerShapeAdded( SkrComposerShape *shape );
    void composerTableAdded( SkrComposerAttributeTable *table );
    //! \a item left the composition (removed or deleted).
    void itemRemoved( SkrComposerItem *item );
    //! The selection changed; \a selected is the selected item or null.
    void selectedItemChanged( SkrComposerItem *selected );

  private slots:
    void onSelectionChanged();

  protected:
    //! A deletion asked for (deleteLater()) while the composition is output waits for the end of the output.
    bool event( QEvent *event ) override;

  private:
    friend class SkrComposerItem;
    friend class SkrComposerMap;
    friend class SkrAddRemoveItemCommand;

    //! Called by a dying item: drops it from the stacking order and the open command.
    void itemDestroyed( SkrComposerItem *item );
    //! Gives the items z values 1, 2, ... in the order of the stacking list.
    void updateZValues();
    //! Next free map identifier.
    int nextMapId() const;
    //! Puts \a item into the scene unless it is there; false for a null item.
    bool addToScene( SkrComposerItem *item );
    //! The first selected item and the rest of the selection, in stacking order.
    QList<SkrComposerItem *> selectedInZOrder();
    //! Moves \a item by \a dx, \a dy inside an undo command named \a text.
    void moveItemWithCommand( SkrComposerItem *item, double dx, double dy, const QString &text );
    //! Creates the item described by \a itemElem; null for an unknown element.
    SkrComposerItem *createItemFromXML( const QDomElement &itemElem, const QDomDocument &doc );

    QPointer<SkrMapRenderer> mMapRenderer;
    PlotStyle mPlotStyle = Preview;
    SkrPaperItem *mPaperItem = nullptr;
    //! Stacking order, bottom first.
    QList<SkrComposerItem *> mItemZList;

    bool mPrintAsRaster = false;
    int mPrintResolution = 300;
    double mSelectionTolerance = 0.0;

    bool mSnapToGrid = false;
    double mSnapGridResolution = 10.0;
    double mSnapGridOffsetX = 0.0;
    double mSnapGridOffsetY = 0.0;
    QPen mGridPen;
    GridStyle mGridStyle = Solid;

    SkrUndoStack *mUndoStack = nullptr;
    //! Set while the destructor deletes the items.
    bool mDestroying = false;
    SkrComposerItemCommand *mActiveItemCommand = nullptr;
};

#endif // SKRCOMPOSITION_H
