#ifndef SKRCOMPOSER_H
#define SKRCOMPOSER_H

#include <QDomDocument>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QPrinter>

#include <functional>

#include "ui_skrcomposerbase.h"

class QDockWidget;
class QSizeGrip;
class QToolButton;
class QUndoView;
class SkerryApp;
class SkrComposerArrow;
class SkrComposerAttributeTable;
class SkrComposerItem;
class SkrComposerLabel;
class SkrComposerLegend;
class SkrComposerMap;
class SkrComposerPicture;
class SkrComposerPictureWidget;
class SkrComposerScaleBar;
class SkrComposerShape;
class SkrComposerView;
class SkrComposition;
class SkrCompositionWidget;
class SkrMapCanvas;

/**
 * The window in which the user lays out one print layout (a composer): a composer view
 * showing a composition, a toolbar and menus with the view's tools, arranging, aligning,
 * zooming, undo and redo, output (image, PDF, SVG, printer) and templates, and three docks:
 * "Composition" (the page), "Item Properties" (the panel of the selected item) and
 * "Command history" (the composition's undo stack).
 *
 * The window owns the view, which owns the composition, and one property panel per item
 * (created when the composition announces the item, deleted when the item goes). The main
 * window creates a composer per layout, keeps it in its composer set and deletes it when the
 * layout is removed or the project goes; closing the window only hides it.
 *
 * A composer writes itself as a "Composer" element into the project (on the project's
 * write signal) and into template files; readXML() rebuilds view, composition and panels from
 * such an element.
 */
class SkrComposer : public QMainWindow, public Ui::SkrComposerBase
{
    Q_OBJECT

  public:
    SkrComposer( SkerryApp *mainWindow, const QString &title );
    ~SkrComposer() override;

    QString composerTitle() const { return mComposerTitle; }
    //! Sets the title of the composer, its window and its menu entry.
    void setComposerTitle( const QString &title );

    //! The current view; it changes when the composer is rebuilt from XML.
    SkrComposerView *composerView() const { return mView; }
    //! The current composition (the view's); it changes with the view.
    SkrComposition *composition() const { return mComposition; }
    //! The entry of the main window's print-composers menu that brings this window up.
    QAction *activationAction() const { return mActivationAction; }
    //! The main window's map canvas.
    SkrMapCanvas *mapCanvas();

    //! Shows the window; the first time also fits the page into the view.
    void showWindow();
    //! Fits the page (with a millimetre to spare at the right and bottom) into the view.
    void fitPageInView();
    void applyThemeIcons();
    void applyIconSize( int size );
    void applyFontSize( int fontSize );

    //! The property panel of \a item, or null when it has none.
    QWidget *itemPanel( SkrComposerItem *item ) const { return mItemPanels.value( item ); }
    //! The items that have a property panel.
    QList<SkrComposerItem *> itemsWithPanels() const { return mItemPanels.keys(); }
    //! The item dock ("Item Properties").
    QDockWidget *itemDock() const { return mItemDock; }
    QDockWidget *compositionDock() const { return mCompositionDock; }
    //! The composition panel in the Composition dock.
    SkrCompositionWidget *compositionWidget() const;
    //! The drop-down button of the shape tools.
    QToolButton *shapeButton() const { return mShapeButton; }
    //! The printer that print and page setup share.
    QPrinter *printer() { return &mPrinter; }

    // output (the commands ask for the file, then call these)

    /**
     * Writes the page as an image \a fileName in \a format at the print resolution; false,
     * after telling the user, when the image cannot be made or written.
     */
    bool exportAsImage( const QString &fileName, const QString &format );
    //! Writes the page as a PDF file; false, after telling the user, when it cannot be written.
    bool exportAsPdf( const QString &fileName );
    //! Writes the page as an SVG file titled with the project's title; false, after telling the user, on failure.
    bool exportAsSvg( const QString &fileName );
    /**
     * Paints the page onto \a printer (full page, colour, the print resolution); false, after
     * telling the user, when the printer cannot be painted on.
     */
    bool print( QPrinter &printer );
    //! Whether a map item of the composer draws a WMS layer.
    bool containsWmsLayer() const;

    /**
     * Writes the template document of this composer into \a fileName; false, after telling
     * the user, when the file cannot be written.
     */
    bool saveTemplate( const QString &fileName );
    /**
     * Replaces the items of this composer by those of the template file \a fileName; false,
     * after telling the user, when the file cannot be read, is not XML or holds no composer
     * (the composer is then left as it was).
     */
    bool loadTemplate( const QString &fileName );

    //! The memory (megabytes, three bytes a pixel) an image of \a width x \a height pixels takes.
    static qint64 imageMemoryEstimate( int width, int height );

  public slots:
    void on_mActionZoomAll_triggered();
    void on_mActionZoomIn_triggered();
    void on_mActionZoomOut_triggered();
    void on_mActionRefreshView_triggered();

    void on_mActionPrint_triggered();
    void on_mActionPageSetup_triggered();
    void on_mActionExportAsImage_triggered();
    void on_mActionExportAsSVG_triggered();
    void on_mActionExportAsPDF_triggered();

    void on_mActionSelectMoveItem_triggered();
    void on_mActionAddArrow_triggered();
    void on_mActionAddNewMap_triggered();
    void on_mActionAddNewLegend_triggered();
    void on_mActionAddNewLabel_triggered();
    void on_mActionAddNewScalebar_triggered();
    void on_mActionAddImage_triggered();
    void on_mActionAddRectangle_triggered();
    void on_mActionAddTriangle_triggered();
    void on_mActionAddEllipse_triggered();
    void on_mActionAddTable_triggered();

    void on_mActionSaveAsTemplate_triggered();
    void on_mActionLoadFromTemplate_triggered();

    void on_mActionMoveItemContent_triggered();
    void on_mActionGroupItems_triggered();
    void on_mActionUngroupItems_triggered();
    void on_mActionRaiseItems_triggered();
    void on_mActionLowerItems_triggered();
    void on_mActionMoveItemsToTop_triggered();
    void on_mActionMoveItemsToBottom_triggered();
    void on_mActionAlignLeft_triggered();
    void on_mActionAlignHCenter_triggered();
    void on_mActionAlignRight_triggered();
    void on_mActionAlignTop_triggered();
    void on_mActionAlignVCenter_triggered();
    void on_mActionAlignBottom_triggered();
    void on_mActionUndo_triggered();
    void on_mActionRedo_triggered();

    //! Stores the window geometry and the dock and toolbar state (shared by all composers).
    void saveWindowState();

    void addComposerArrow( SkrComposerArrow *arrow );
    void addComposerMap( SkrComposerMap *map );
    void addComposerLabel( SkrComposerLabel *label );
    void addComposerScaleBar( SkrComposerScaleBar *scalebar );
    void addComposerLegend( SkrComposerLegend *legend );
    void addComposerPicture( SkrComposerPicture *picture );
    void addComposerShape( SkrComposerShape *shape );
    void addComposerTable( SkrComposerAttributeTable *table );

    //! Drops the panel of \a item (the item itself belongs to the composition).
    void deleteItem( SkrComposerItem *item );
    //! Shows the panel of \a item in the item dock (null: an empty dock).
    void showItemOptions( SkrComposerItem *item );

    //! Appends this composer's element under the project's root element of \a doc.
    void writeXML( QDomDocument &doc );
    /**
     * The template reader: replaces the items by those of the first "Composer" element of
     * \a doc (the title stays). Announces the old view's removal and the new view. False,
     * changing nothing, when \a doc holds no "Composer" element.
     */
    bool readXML( const QDomDocument &doc );
    /**
     * Rebuilds view, composition, composition panel and item panels from \a composerElem.
     * Unless \a fromTemplate the element's "title" attribute becomes the title.
     */
    void readXML( const QDomElement &composerElem, const QDomDocument &doc, bool fromTemplate );
    void readXML( const QDomElement &composerElem, const QDomDocument &doc ) { readXML( composerElem, doc, false ); }

    //! Chooses the select/move tool.
    void setSelectionTool();
    //! Brings the window to the front (out of the minimized state).
    void activate();
    void on_mButtonBox_helpRequested();

  signals:
    void zoomLevelChanged();
    void composerAdded( SkrComposerView *view );
    void composerWillBeRemoved( SkrComposerView *view );

  protected:
    void moveEvent( QMoveEvent *e ) override;
    void resizeEvent( QResizeEvent *e ) override;
    void closeEvent( QCloseEvent *e ) override;
    void showEvent( QShowEvent *e ) override;

  private:
    //! Writes the "Composer" element under \a parentNode.
    void writeXML( QDomNode &parentNode, QDomDocument &doc );
    void connectSignals();
    void restoreWindowState();
    //! Deletes every item that has a panel, and its panel; clears the undo stack.
    void deleteItemsAndPanels();
    //! After a template read: legends refreshed, maps outside the project moved to the canvas's extent (their scale bars resized).
    void cleanupAfterTemplateRead();
    //! Puts the composition's undo stack into the undo view and the Undo/Redo actions.
    void connectUndoStack();
    //! A new composition panel for the current composition in the Composition dock.
    void createCompositionWidget();
    //! Puts \a view into the view frame.
    void placeView();
    void setViewTool( int tool );
    //! Shows the WMS warning once a map draws a WMS layer (unless switched off).
    void checkWmsLayers();
    void showWmsPrintingWarning();
    //! Enters \a panel for \a item in the table.
    void registerPanel( SkrComposerItem *item, QWidget *panel );
    //! Shows a warning box titled \a title with \a text (on the error stream in batch runs).
    void warn( const QString &title, const QString &text );
    /**
     * Runs \a output, which prints or exports the page. When it fails because the page image
     * of a composition printing as raster cannot be made, asks "Image too large" and, on Ok,
     * runs it once more the vector way; \a declined tells whether the user said Cancel there.
     */
    bool outputWithVectorFallback( const std::function<bool()> &output, bool &declined );
    //! Whether the page image at the print resolution is too large to be made.
    bool pageImageTooLarge() const;

    QString mComposerTitle;
    SkrComposerView *mView = nullptr;
    SkrComposition *mComposition = nullptr;
    SkerryApp *mMainWindow = nullptr;
    bool mFirstShow = true;
    QSizeGrip *mSizeGrip = nullptr;
    QMap<SkrComposerItem *, QWidget *> mItemPanels;
    QAction *mActivationAction = nullptr;
    QPrinter mPrinter;
    QUndoView *mUndoView = nullptr;
    QMap<SkrComposerMap *, int> mMapPreviewModesToRestore;
    //! Picture panels made while the window was hidden: they load their previews on the first show.
    QList<QPointer<SkrComposerPictureWidget>> mPendingPicturePanels;
    QDockWidget *mItemDock = nullptr;
    QDockWidget *mCommandDock = nullptr;
    QDockWidget *mCompositionDock = nullptr;
    QToolButton *mShapeButton = nullptr;
};

#endif // SKRCOMPOSER_H
