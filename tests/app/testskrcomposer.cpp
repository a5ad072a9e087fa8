/*
 * Drives print composer windows from a running main window: it triggers actions, sends mouse and
 * key events, sets panel widgets, and checks the resulting items, files, signals and undo stack.
 * One main window and its "lux" layer are shared by the tests, and cleanup() removes the composers
 * after each of them. The helpers build on one another: newComposer() makes a window,
 * shownComposer() waits for it and fits the page, laidOutComposer() fills it. Tests that replace
 * the project load the layer again before they end. closingWhilePreviewsLoad() must stay last,
 * since its last row exits the application.
 */
#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrapplication.h"
#include "skrattributeselectiondialog.h"
#include "skrcomposer.h"
#include "skrcomposerarrow.h"
#include "skrcomposerarrowwidget.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemwidget.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlabelwidget.h"
#include "skrcomposerlegend.h"
#include "skrcomposerlegendwidget.h"
#include "skrcomposermanager.h"
#include "skrcomposermap.h"
#include "skrcomposermapwidget.h"
#include "skrcomposerpicture.h"
#include "skrcomposerpicturewidget.h"
#include "skrcomposerscalebar.h"
#include "skrcomposerscalebarwidget.h"
#include "skrcomposershape.h"
#include "skrcomposershapewidget.h"
#include "skrcomposertablewidget.h"
#include "skrcomposerview.h"
#include "skritempositiondialog.h"
#include "skrcomposition.h"
#include "skrcompositionwidget.h"
#include "skrmapcanvas.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrtextannotationitem.h"
#include "skrvectorlayer.h"

#include <QDir>
#include <QDockWidget>
#include <QDomDocument>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUndoStack>

#include <cmath>
#include <sys/stat.h>
#include <functional>
#include <memory>

/**
 * The print composer window seen from the main window: making composers, laying out every
 * kind of item with its tool, output to image, PDF and SVG, templates (those shipped too),
 * the composer manager, composers in the project, and the undo entries of the item panels.
 */
class TestSkrComposer : public QObject
{
    Q_OBJECT

  private:
    // Made in initTestCase() and deleted in cleanupTestCase(). The tests reach its actions and
    // menus directly as members.
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;
    // Not owned here: the layer goes with the project. A test that starts or opens another project
    // has to set this again, or later tests compare against a dangling pointer.
    SkrVectorLayer *mLayer = nullptr;

    //! The pointer a signal argument carries, without touching the object (it may be gone).
    static void *pointerIn( const QVariant &v ) { return *static_cast<void *const *>( v.constData() ); }

    // Page positions are scene coordinates in millimetres. The pixel they land on depends on the
    // current zoom, so the page has to be fitted into the view before a tool is used.
    static QPoint at( SkrComposerView *view, const QPointF &mm ) { return view->mapFromScene( mm ); }

    // Press, move and release, all at page positions. The move is built by hand because its two
    // button arguments differ: no button changed, but the left one is held down. sendEvent()
    // delivers it before returning, so the event can live on the stack.
    static void drag( SkrComposerView *view, const QPointF &from, const QPointF &to )
    {
      QTest::mousePress( view->viewport(), Qt::LeftButton, Qt::NoModifier, at( view, from ) );
      QMouseEvent move( QEvent::MouseMove, at( view, to ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( view->viewport(), &move );
      QTest::mouseRelease( view->viewport(), Qt::LeftButton, Qt::NoModifier, at( view, to ) );
    }

    //! Share of pixels that are neither white nor transparent inside \a rect of \a image.
    static double inkShare( const QImage &image, const QRect &rect )
    {
      // Clipped first, because pixel() is not defined outside the image. A rectangle wholly
      // outside counts as no ink, which also avoids dividing by zero below.
      const QRect r = rect.intersected( image.rect() );
      if ( r.isEmpty() )
        return 0;
      int ink = 0;
      // QRect::bottom() and right() name the last row and column inside the rectangle, hence <=
      // and not <.
      for ( int y = r.top(); y <= r.bottom(); ++y )
        for ( int x = r.left(); x <= r.right(); ++x )
        {
          const QRgb p = image.pixel( x, y );
          // The mask drops the alpha byte, so opaque white, 0xffffffff, compares as 0xffffff and
          // is not ink. A fully transparent pixel is skipped whatever its colour bytes hold.
          if ( qAlpha( p ) > 0 && ( p & 0xffffff ) != 0xffffff )
            ++ink;
        }
      return double( ink ) / ( r.width() * r.height() );
    }

    //! The pixel rectangle of the scene rectangle \a mm on a page image of \a image's size.
    static QRect pixelRect( const QImage &image, SkrComposition *composition, const QRectF &mm )
    {
      // Pixels per millimetre, worked out for each axis. With an image 701 pixels wide for paper
      // of 297 mm, sx is about 2.36, and a map starting at 10 mm starts at pixel 23, since int()
      // cuts the fraction off.
      const double sx = image.width() / composition->paperWidth();
      const double sy = image.height() / composition->paperHeight();
      return QRect( int( mm.x() * sx ), int( mm.y() * sy ), int( mm.width() * sx ), int( mm.height() * sy ) );
    }

    //! The composer window that the test has not seen before (now seen).
    SkrComposer *unseenComposer()
    {
      // Finds the new window by elimination. That is unambiguous only with one unseen window: with
      // several, the last in the list is returned and the others stay unseen. With none the result
      // is null, and the null that goes into mSeen does no harm.
      SkrComposer *newest = nullptr;
      for ( SkrComposer *c : mApp->composerWindows() )
      {
        if ( !mSeen.contains( c ) )
          newest = c;
      }
      mSeen.insert( newest );
      return newest;
    }
    // Addresses of windows handed out so far, used for comparison only. cleanup() empties it,
    // because a composer made later may get the address of a deleted one.
    QSet<SkrComposer *> mSeen;

    // Goes through the main window's action, as a user would. The result is null unless exactly
    // one window was added, so callers check it before use.
    SkrComposer *newComposer()
    {
      const int before = mApp->composerWindows().size();
      mApp->mActionNewPrintComposer->trigger();
      return mApp->composerWindows().size() == before + 1 ? unseenComposer() : nullptr;
    }

    //! A new composer made by \a manager from its template entry \a index.
    SkrComposer *composerFromTemplate( SkrComposerManager &manager, int index )
    {
      // The entry must be current before the click, since the Add button has no other way to learn
      // the template. Success is read from the manager's own list, which must grow by exactly one
      // row.
      manager.mTemplate->setCurrentIndex( index );
      const int before = manager.mComposerListWidget->count();
      manager.mAddButton->click();
      return manager.mComposerListWidget->count() == before + 1 ? unseenComposer() : nullptr;
    }

    // Looks among the items that have a panel and keeps those that cast to T, classes derived from
    // T included. Callers take value( 0 ), which is null when the composer holds no such item.
    template <class T> static QList<T *> itemsOf( SkrComposer *c )
    {
      QList<T *> list;
      for ( SkrComposerItem *item : c->itemsWithPanels() )
      {
        if ( T *t = dynamic_cast<T *>( item ) )
          list << t;
      }
      return list;
    }

    // Sorted, so two composers compare equal whatever order their items come in. Repeated types
    // are kept: three shapes give three equal entries, and a lost one shows.
    static QStringList itemKinds( SkrComposer *c )
    {
      QStringList kinds;
      for ( SkrComposerItem *item : c->itemsWithPanels() )
        kinds << QString::number( item->type() );
      kinds.sort();
      return kinds;
    }

    /**
     * Lays out a page in \a c with the window's tools: map, label, legend, scale bar,
     * picture, arrow, the three shapes and a table; checks each gets its panel.
     */
    void layOutWithTools( SkrComposer *c )
    {
      SkrComposerView *view = c->composerView();
      // One tool and how it is used: pressed at from and released at to, in page millimetres, or
      // just clicked at from, in which case to stays unused.
      struct Tool
      {
        QAction *action;
        QPointF from, to;
        bool byDrag;
        int type;
      };
      // The map takes the left of the page, from 10 to 190 mm across; the other tools start at 200
      // mm or further right, so their presses do not land on it.
      const QList<Tool> tools
      {
        { c->mActionAddNewMap, { 10, 20 }, { 190, 180 }, true, SkrComposerItem::ComposerMap },
        { c->mActionAddNewLabel, { 200, 15 }, {}, false, SkrComposerItem::ComposerLabel },
        { c->mActionAddNewLegend, { 200, 40 }, {}, false, SkrComposerItem::ComposerLegend },
        { c->mActionAddNewScalebar, { 200, 150 }, {}, false, SkrComposerItem::ComposerScaleBar },
        { c->mActionAddImage, { 260, 160 }, { 285, 195 }, true, SkrComposerItem::ComposerPicture },
        { c->mActionAddArrow, { 240, 100 }, { 280, 120 }, true, SkrComposerItem::ComposerArrow },
        { c->mActionAddRectangle, { 200, 180 }, { 210, 190 }, true, SkrComposerItem::ComposerShape },
        { c->mActionAddTriangle, { 215, 180 }, { 225, 190 }, true, SkrComposerItem::ComposerShape },
        { c->mActionAddEllipse, { 230, 180 }, { 240, 190 }, true, SkrComposerItem::ComposerShape },
        { c->mActionAddTable, { 200, 190 }, { 250, 205 }, true, SkrComposerItem::ComposerAttributeTable },
      };
      for ( const Tool &tool : tools )
      {
        // Counted anew for each tool, as each one has to add exactly one item with a panel.
        const int before = c->itemsWithPanels().size();
        tool.action->trigger();
        QVERIFY( tool.action->isChecked() );
        if ( tool.byDrag )
          drag( view, tool.from, tool.to );
        else
          QTest::mouseClick( view->viewport(), Qt::LeftButton, Qt::NoModifier, at( view, tool.from ) );
        QCOMPARE( c->itemsWithPanels().size(), before + 1 );
        // This looks for the type and not for the new item, so for the triangle and the ellipse it
        // also meets the shapes drawn before. That a new item arrived is shown by the count
        // compared above.
        int found = 0;
        for ( SkrComposerItem *item : c->itemsWithPanels() )
        {
          if ( item->type() == tool.type )
          {
            ++found;
            QVERIFY( c->itemPanel( item ) );
          }
        }
        QVERIFY2( found > 0, qPrintable( tool.action->objectName() ) );
        // the view finished: back to select/move
        QVERIFY2( c->mActionSelectMoveItem->isChecked(), qPrintable( tool.action->objectName() ) );
      }
    }

    //! Pictures in the preview folder.
    static const int PREVIEW_PICTURES = 300;

    /**
     * A folder of many pictures (and a file that is no picture) for the preview of the
     * picture panels, made once; empty when it cannot be made.
     */
    QString previewFolder()
    {
      // The text file is written after all the pictures, so its presence shows that the folder is
      // complete. A folder left half made by a failed save is filled again on the next call.
      const QString folder = mDir.filePath( QStringLiteral( "previews" ) );
      if ( QFile::exists( folder + QStringLiteral( "/notes.txt" ) ) )
        return folder;
      if ( !QDir().mkpath( folder ) )
        return QString();
      // The 4:3 size matters: picturePreviews() expects icons of 30 x 22 from it.
      QImage image( 640, 480, QImage::Format_RGB32 );
      for ( int i = 0; i < PREVIEW_PICTURES; ++i )
      {
        image.fill( QColor::fromHsv( i % 360, 180, 220 ) );
        if ( !image.save( QStringLiteral( "%1/picture%2.png" ).arg( folder ).arg( i ) ) )
          return QString();
      }
      QFile notes( folder + QStringLiteral( "/notes.txt" ) );
      if ( !notes.open( QIODevice::WriteOnly ) || notes.write( "not a picture" ) < 0 )
        return QString();
      return folder;
    }

    //! A new composer, shown, its page fitted into the view; null when it does not show.
    SkrComposer *shownComposer()
    {
      // The page is fitted only once the window is exposed, because the zoom follows from the size
      // of the view. Without it the page positions given to drag() could lie outside the visible
      // part.
      SkrComposer *c = newComposer();
      if ( !c || !QTest::qWaitForWindowExposed( c ) )
        return nullptr;
      c->fitPageInView();
      return c;
    }

    //! The panel of a picture drawn with the picture tool in a new composer.
    SkrComposerPictureWidget *pictureAddedWithTheTool()
    {
      // The mouse release at the end of the drag adds the picture. No events are processed after
      // it here, so the panel comes back while its previews are still to be loaded, which
      // picturePreviews() checks and relies on.
      SkrComposer *composer = shownComposer();
      if ( !composer )
        return nullptr;
      composer->mActionAddImage->trigger();
      drag( composer->composerView(), QPointF( 20, 20 ), QPointF( 60, 60 ) );
      return qobject_cast<SkrComposerPictureWidget *>( composer->itemPanel( itemsOf<SkrComposerPicture>( composer ).value( 0 ) ) );
    }

    //! A new composer, shown, with a page laid out by layOutWithTools(); null when that failed.
    SkrComposer *laidOutComposer()
    {
      SkrComposer *c = shownComposer();
      if ( !c )
        return nullptr;
      // A failed check in there only returns from that function, not from the test. Its outcome is
      // therefore asked of QTest, and the null result makes the caller's own QVERIFY stop the
      // test.
      layOutWithTools( c );
      return QTest::currentTestFailed() ? nullptr : c;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // QSignalSpy stores signal arguments as QVariant, which needs the pointer type registered;
      // the spies on composerAdded and composerWillBeRemoved read the view from there.
      qRegisterMetaType<SkrComposerView *>();
      // Both warnings are switched off before the main window is made, so that an export is not
      // held up by a message box and the boxes a test counts are its own.
      QSettings().setValue( QStringLiteral( "/UI/displayComposerWMSWarning" ), false );
      QSettings().setValue( QStringLiteral( "/UI/displaySVGWarning" ), false );
      mApp = new SkerryApp( nullptr, false );
      mApp->resize( 1000, 800 );
      mApp->show();
      QCoreApplication::processEvents();
      // A copy in the temporary folder, so nothing the tests cause to be written lands beside the
      // shared test data.
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() );
      mLayer = mApp->addVectorLayer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( mLayer );
      mApp->mapCanvas()->zoomToFullExtent();
      // Zooming starts a redraw of the canvas that no test needs; only the extent is used.
      mApp->mapCanvas()->stopRendering();
    }

    void cleanupTestCase()
    {
      // Deleted here and not left to the end of the program, so the main window is gone before
      // mDir deletes the files its layers read.
      delete mApp;
      mApp = nullptr;
    }

    void cleanup()
    {
      // Runs after each test function and each data row, also after a failed one, so the next test
      // starts without composer windows.
      mApp->removeAllComposers();
      mSeen.clear();
    }

    void newComposerFromTheMainWindow()
    {
      QVERIFY( mApp->mActionNewPrintComposer->isEnabled() );
      QVERIFY( mApp->mActionShowComposerManager->isEnabled() );
      // The spy has to be in place before the composer is made, since the signal comes while the
      // action is being handled.
      QSignalSpy added( mApp, &SkerryApp::composerAdded );
      SkrComposer *c = newComposer();
      QVERIFY( c );
      QCOMPARE( added.count(), 1 );
      // The signal carries the composer's view and not its window; the two are compared as bare
      // addresses.
      QCOMPARE( pointerIn( added.at( 0 ).at( 0 ) ), static_cast<void *>( c->composerView() ) );
      QCOMPARE( c->composerTitle(), QStringLiteral( "Composer 1" ) );
      QVERIFY( mApp->mPrintComposersMenu->actions().contains( c->activationAction() ) );
      QVERIFY( c->isVisible() );
      QVERIFY( c->mActionSelectMoveItem->isChecked() );
      QVERIFY( !c->mActionUndo->isEnabled() );
      QVERIFY( !c->mActionRedo->isEnabled() );
      QVERIFY( c->itemsWithPanels().isEmpty() );
      QCOMPARE( c->shapeButton()->defaultAction(), c->mActionAddEllipse );
      QCOMPARE( c->iconSize(), QSize( 24, 24 ) );

      // closing only hides it; the menu entry brings it back
      c->mActionQuit->trigger();
      QVERIFY( !c->isVisible() );
      // Hidden but still listed: the quit action of a composer window does not delete it.
      QVERIFY( mApp->composerWindows().contains( c ) );
      c->activationAction()->trigger();
      QVERIFY( c->isVisible() );

      // theme and sizes reach the window
      mApp->applyIconSize( 32 );
      QCOMPARE( c->iconSize(), QSize( 32, 32 ) );
      // Put back to 24, as the main window is shared with the tests that follow.
      mApp->applyIconSize( 24 );
      mApp->applyFontSize( 11 );
      QCOMPARE( c->styleSheet(), QStringLiteral( "font-size: 11pt; " ) );

      QSignalSpy removed( mApp, &SkerryApp::composerWillBeRemoved );
      mApp->removeComposer( c );
      QCOMPARE( removed.count(), 1 );
      QVERIFY( mApp->composerWindows().isEmpty() );
      QVERIFY( mApp->mPrintComposersMenu->actions().isEmpty() );
    }

    // a new composer opens whole on the screen (its form is larger than a small screen);
    // a place kept from before that fits is taken as it was
    void newComposerOpensOnTheScreen()
    {
      // A place stored by an earlier composer would decide where this one opens; without it the
      // window has to find its place from the screen alone.
      QSettings().remove( QStringLiteral( "/Composer/geometry" ) );
      SkrComposer *c = newComposer();
      QVERIFY( c );
      QVERIFY( c->isVisible() );
      const QRect available = c->screen()->availableGeometry();
      // The check below proves something only if the form does not fit the screen anyway. On a
      // screen 1333 pixels wide or more the test fails here and does not pass without having
      // tested anything.
      QVERIFY2( available.width() < 1333, "the screen is larger than the composer's form" );
      // frameGeometry() includes the title bar and borders, so the whole window has to fit and not
      // just its contents.
      QVERIFY2( available.contains( c->frameGeometry() ),
                qPrintable( QStringLiteral( "%1,%2 %3x%4" ).arg( c->frameGeometry().x() ).arg( c->frameGeometry().y() )
                            .arg( c->frameGeometry().width() ).arg( c->frameGeometry().height() ) ) );

      // Chosen to lie wholly inside the available area: 20 to the right and 100 narrower leaves 80
      // pixels free at the right edge, so a later composer has no reason to move it.
      const QRect kept( available.x() + 20, available.y() + 30, available.width() - 100, available.height() - 80 );
      c->setGeometry( kept );
      QCOMPARE( c->geometry(), kept );
      // Removing the composer has to store its place; the next one made opens there.
      mApp->removeComposer( c );
      SkrComposer *again = newComposer();
      QVERIFY( again );
      QCOMPARE( again->geometry(), kept );
    }

    // Takes one page from the panels to PNG, PDF and SVG. Each output is judged by its size and by
    // the share of ink inside the map's rectangle, which holds however fonts and lines are drawn
    // in detail.
    void layOutAndExport()
    {
      SkrComposer *c = laidOutComposer();
      QVERIFY( c );
      SkrComposition *composition = c->composition();

      SkrComposerMap *map = itemsOf<SkrComposerMap>( c ).value( 0 );
      QVERIFY( map );
      SkrComposerMapWidget *mapPanel = qobject_cast<SkrComposerMapWidget *>( c->itemPanel( map ) );
      QVERIFY( mapPanel );
      mapPanel->mSetToMapCanvasExtentButton->click();
      const SkrRectangle canvasExtent = mApp->mapCanvas()->extent();
      const SkrRectangle mapExtent = map->extent();
      // the canvas extent grown to the frame's shape from its top left corner
      const double tol = canvasExtent.width() * 1e-6;
      QVERIFY( std::fabs( mapExtent.xMinimum() - canvasExtent.xMinimum() ) < tol );
      QVERIFY( std::fabs( mapExtent.yMaximum() - canvasExtent.yMaximum() ) < tol );
      QVERIFY( mapExtent.xMaximum() >= canvasExtent.xMaximum() - tol && mapExtent.yMinimum() <= canvasExtent.yMinimum() + tol );
      // Width to height must match the item's frame: the extent was enlarged to the frame's shape,
      // not stretched into it.
      QVERIFY( std::fabs( mapExtent.width() / mapExtent.height() - map->rect().width() / map->rect().height() ) < 1e-6 );
      QCOMPARE( mapPanel->mXMinLineEdit->text(), QString::number( mapExtent.xMinimum(), 'f', 3 ) );

      SkrComposerLabel *label = itemsOf<SkrComposerLabel>( c ).value( 0 );
      QVERIFY( label );
      qobject_cast<SkrComposerLabelWidget *>( c->itemPanel( label ) )->mTextEdit->setPlainText( QStringLiteral( "Luxembourg cantons" ) );
      QCOMPARE( label->text(), QStringLiteral( "Luxembourg cantons" ) );
      // Fits the item to its new text, so the label is not cut and its words can be found whole in
      // the PDF.
      label->adjustSizeToText();

      SkrComposerPicture *picture = itemsOf<SkrComposerPicture>( c ).value( 0 );
      QVERIFY( picture );
      SkrComposerPictureWidget *picturePanel = qobject_cast<SkrComposerPictureWidget *>( c->itemPanel( picture ) );
      picturePanel->mPictureLineEdit->setText( QStringLiteral( ":/images/north_arrows/north_arrow.svg" ) );
      // setText() does not emit editingFinished, and the panel takes the file over on that signal,
      // so it is sent by hand.
      QMetaObject::invokeMethod( picturePanel->mPictureLineEdit, "editingFinished" );
      QCOMPARE( picture->pictureFile(), QStringLiteral( ":/images/north_arrows/north_arrow.svg" ) );

      // the table drawn with the tool uses the layer its panel shows, and the page shows its rows
      SkrComposerAttributeTable *table = itemsOf<SkrComposerAttributeTable>( c ).value( 0 );
      QVERIFY( table );
      QCOMPARE( table->vectorLayer(), mLayer );
      SkrComposerTableWidget *tablePanel = qobject_cast<SkrComposerTableWidget *>( c->itemPanel( table ) );
      QVERIFY( tablePanel );
      QCOMPARE( tablePanel->mLayerComboBox->currentData().toString(), mLayer->id() );
      // The rectangle drawn with the tool was 50 x 15 mm; the larger one leaves room for the
      // header and the rows looked for in the PDF text.
      table->setSceneRect( QRectF( 200, 100, 90, 60 ) );

      // A low resolution keeps the images small. The sizes expected below follow from it: 297 mm
      // of paper give 60 * 297 / 25.4 = 701.6, cut to 701 pixels.
      composition->setPrintResolution( 60 );
      const QRectF mapRect = map->sceneBoundingRect();

      // PNG at the print resolution
      const QString png = mDir.filePath( QStringLiteral( "page.png" ) );
      QVERIFY( c->exportAsImage( png, QStringLiteral( "png" ) ) );
      const QImage image( png );
      QCOMPARE( image.size(), QSize( int( 60 * composition->paperWidth() / 25.4 ), int( 60 * composition->paperHeight() / 25.4 ) ) );
      // The resolution is stored in the file too, in dots per metre: 60 / 25.4 * 1000 = 2362.2,
      // cut to 2362.
      QCOMPARE( image.dotsPerMeterX(), int( 60 / 25.4 * 1000 ) );
      QVERIFY2( inkShare( image, pixelRect( image, composition, mapRect ) ) > 0.2,
                qPrintable( QString::number( inkShare( image, pixelRect( image, composition, mapRect ) ) ) ) );
      // Exporting switches the plot style for the output. It has to be back at Preview afterwards,
      // or the window would go on drawing in the output style.
      QCOMPARE( composition->plotStyle(), SkrComposition::Preview );

      // PDF: one page of the paper size with the map drawn and the label's text
      const QString pdf = mDir.filePath( QStringLiteral( "page.pdf" ) );
      QVERIFY( c->exportAsPdf( pdf ) );
      QProcess ppm;
      // Needs the poppler command line tools. With -singlefile just one page is written, and the
      // name gets no page number, so the result is pdfpage.png. If the program cannot be started,
      // waitForFinished() returns false and the test fails.
      ppm.start( QStringLiteral( "pdftoppm" ), { QStringLiteral( "-r" ), QStringLiteral( "30" ), QStringLiteral( "-png" ), QStringLiteral( "-singlefile" ), pdf, mDir.filePath( QStringLiteral( "pdfpage" ) ) } );
      QVERIFY( ppm.waitForFinished( 60000 ) );
      QCOMPARE( ppm.exitCode(), 0 );
      const QImage pdfImage( mDir.filePath( QStringLiteral( "pdfpage.png" ) ) );
      QVERIFY( !pdfImage.isNull() );
      // One pixel of difference is allowed, because the converter rounds the page size in its own
      // way.
      QVERIFY2( std::abs( pdfImage.width() - qRound( 30 * composition->paperWidth() / 25.4 ) ) <= 1, qPrintable( QString::number( pdfImage.width() ) ) );
      QVERIFY2( std::abs( pdfImage.height() - qRound( 30 * composition->paperHeight() / 25.4 ) ) <= 1, qPrintable( QString::number( pdfImage.height() ) ) );
      QVERIFY( inkShare( pdfImage, pixelRect( pdfImage, composition, mapRect ) ) > 0.2 );
      QProcess text;
      text.start( QStringLiteral( "pdftotext" ), { pdf, QStringLiteral( "-" ) } );
      QVERIFY( text.waitForFinished( 60000 ) );
      const QString pdfText = QString::fromUtf8( text.readAllStandardOutput() );
      QVERIFY( pdfText.contains( QStringLiteral( "Luxembourg cantons" ) ) );
      // A column heading and a value from the table: the PDF has to hold the table as text, rows
      // included.
      QVERIFY2( pdfText.contains( QStringLiteral( "NAME_2" ) ) && pdfText.contains( QStringLiteral( "Clervaux" ) ), qPrintable( pdfText ) );

      // SVG
      const QString svg = mDir.filePath( QStringLiteral( "page.svg" ) );
      QVERIFY( c->exportAsSvg( svg ) );
      QSvgRenderer renderer( svg );
      QVERIFY( renderer.isValid() );
      // The SVG's view box is counted in the same pixels as the PNG, cut to whole numbers in the
      // same way.
      QCOMPARE( renderer.viewBox(), QRect( 0, 0, int( 60 * composition->paperWidth() / 25.4 ), int( 60 * composition->paperHeight() / 25.4 ) ) );
      QImage svgImage( renderer.viewBox().size(), QImage::Format_ARGB32 );
      // A new QImage holds undefined pixels. Filled with white, whatever the renderer leaves
      // untouched does not count as ink.
      svgImage.fill( Qt::white );
      QPainter painter( &svgImage );
      renderer.render( &painter );
      painter.end();
      QVERIFY( inkShare( svgImage, pixelRect( svgImage, composition, mapRect ) ) > 0.2 );
      QCOMPARE( composition->plotStyle(), SkrComposition::Preview );
    }

    // A map that draws the canvas's items draws its annotations where they stand on the
    // canvas (a text annotation with a red frame over the middle of the map); one that does
    // not draw them leaves them out.
    void mapDrawsTheCanvasAnnotations()
    {
      SkrComposer *c = shownComposer();
      QVERIFY( c );
      c->mActionAddNewMap->trigger();
      drag( c->composerView(), QPointF( 10, 20 ), QPointF( 190, 180 ) );
      SkrComposerMap *map = itemsOf<SkrComposerMap>( c ).value( 0 );
      QVERIFY( map );
      SkrComposerMapWidget *mapPanel = qobject_cast<SkrComposerMapWidget *>( c->itemPanel( map ) );
      QVERIFY( mapPanel );
      // Gives the composer map the canvas extent, so the annotation in the middle of the canvas
      // also falls inside the printed map.
      mapPanel->mSetToMapCanvasExtentButton->click();

      SkrMapCanvas *canvas = mApp->mapCanvas();
      // Owned by this test, so the annotation leaves the canvas when the test ends and does not
      // show up in the maps of later tests.
      std::unique_ptr<SkrTextAnnotationItem> note( new SkrTextAnnotationItem( canvas ) );
      QTextDocument doc;
      doc.setPlainText( QStringLiteral( "harbour" ) );
      note->setDocument( &doc );
      note->setFrameBackgroundColor( QColor( 255, 0, 0 ) );
      note->setFrameColor( QColor( 255, 0, 0 ) );
      note->setMapPosition( canvas->extent().center() );
      // Half the frame size, negated: the 80 x 60 frame is centred on the middle of the canvas.
      note->setOffsetFromReferencePoint( QPointF( -40, -30 ) );
      note->setFrameSize( QSizeF( 80, 60 ) );
      note->show();

      SkrComposition *composition = c->composition();
      composition->setPrintResolution( 60 );
      const QRectF mapRect = map->sceneBoundingRect();
      // Exports the page with the option on or off and returns the share of red pixels in the
      // map's rectangle. A failed export or an empty rectangle gives -1, which satisfies neither
      // of the two conditions checked at the end.
      const auto redShare = [&]( bool drawItems )
      {
        mapPanel->mDrawCanvasItemsCheckBox->setChecked( drawItems );
        const QString png = mDir.filePath( drawItems ? QStringLiteral( "with-items.png" ) : QStringLiteral( "without-items.png" ) );
        if ( !c->exportAsImage( png, QStringLiteral( "png" ) ) )
          return -1.0;
        const QImage image = QImage( png ).convertToFormat( QImage::Format_ARGB32 );
        const QRect r = pixelRect( image, composition, mapRect ).intersected( image.rect() );
        int red = 0;
        for ( int y = r.top(); y <= r.bottom(); ++y )
          for ( int x = r.left(); x <= r.right(); ++x )
          {
            const QRgb p = image.pixel( x, y );
            // Counts clearly red pixels only, so blended edges and the colours of the layer stay
            // out. The comparison adds 0 or 1.
            red += qRed( p ) > 200 && qGreen( p ) < 60 && qBlue( p ) < 60;
          }
        return r.isEmpty() ? -1.0 : double( red ) / ( r.width() * r.height() );
      };
      const double with = redShare( true );
      QCOMPARE( map->drawCanvasItems(), true );
      const double without = redShare( false );
      // A small share is enough with the items drawn, since the frame covers little of the map;
      // without them not one red pixel may remain.
      QVERIFY2( with > 0.005 && without == 0, qPrintable( QStringLiteral( "%1 %2" ).arg( with ).arg( without ) ) );
    }

    void failedOutputIsReported()
    {
      SkrComposer *c = newComposer();
      QVERIFY( c );
      // No such folder is made, so opening any file below it fails.
      const QString missingDir = mDir.filePath( QStringLiteral( "no/such/dir" ) );
      // Closes the message boxes that would otherwise block the test and counts them. It has to
      // exist before the first call that fails.
      SkrModalCloser closer;
      QVERIFY( !c->exportAsImage( missingDir + QStringLiteral( "/page.png" ), QStringLiteral( "png" ) ) );
      QVERIFY( !c->exportAsSvg( missingDir + QStringLiteral( "/page.svg" ) ) );
      QVERIFY( !c->exportAsPdf( missingDir + QStringLiteral( "/page.pdf" ) ) );
      QVERIFY( !c->saveTemplate( missingDir + QStringLiteral( "/page.spt" ) ) );
      // Each of the four outputs reports exactly once. The comparison is retried for a while, as
      // the count may lag behind the calls.
      QTRY_COMPARE( closer.count(), 4 );
      QCOMPARE( c->composition()->plotStyle(), SkrComposition::Preview );

      // about 200 MB and more asks first; exactly at the line it does not
      QCOMPARE( SkrComposer::imageMemoryEstimate( 2480, 3507 ), qint64( 26 ) );
      // The expected figures match three bytes a pixel in millions of bytes, cut to a whole
      // number: 7015 * 9933 * 3 = 209039985, so 209.
      QCOMPARE( SkrComposer::imageMemoryEstimate( 7015, 9933 ), qint64( 209 ) );
      QCOMPARE( SkrComposer::imageMemoryEstimate( 4960, 7015 ), qint64( 104 ) );
    }

    void pageImageTooLargeForRaster_data()
    {
      QTest::addColumn<bool>( "pdfExport" );
      QTest::addColumn<int>( "answer" );
      // Content of a file already standing under the output name; empty means that there is none.
      QTest::addColumn<QByteArray>( "earlier" );
      QTest::newRow( "PDF export, again the vector way" ) << true << int( QMessageBox::Ok ) << QByteArray( "earlier PDF" );
      QTest::newRow( "PDF export, cancelled" ) << true << int( QMessageBox::Cancel ) << QByteArray();
      QTest::newRow( "PDF export over an earlier file, cancelled" ) << true << int( QMessageBox::Cancel ) << QByteArray( "earlier PDF" );
      QTest::newRow( "print, again the vector way" ) << false << int( QMessageBox::Ok ) << QByteArray();
      QTest::newRow( "print, cancelled" ) << false << int( QMessageBox::Cancel ) << QByteArray();
    }

    /**
     * Printing as raster at a resolution whose page image cannot be made: the PDF export
     * offers the vector way as printing does; Ok puts the page out that way, Cancel nothing
     * (no blank PDF, and an earlier one stays as it was), and the composition keeps printing
     * as raster.
     */
    void pageImageTooLargeForRaster()
    {
      // Each row picks the PDF export or printing, the answer to the question, and whether a file
      // is there beforehand. Apart from the output call the two ways run through the same checks.
      QFETCH( bool, pdfExport );
      QFETCH( int, answer );
      QFETCH( QByteArray, earlier );
      SkrComposer *c = newComposer();
      QVERIFY( c );
      SkrComposition *composition = c->composition();
      SkrComposerLabel *label = new SkrComposerLabel( composition );
      label->setText( QStringLiteral( "raster or vector" ) );
      label->setSceneRect( QRectF( 5, 5, 120, 20 ) );
      composition->addComposerLabel( label );
      composition->setPrintAsRaster( true );
      // a banner 600 m long: at 3000 dpi its image is wider than the toolkit makes images
      composition->setPaperSize( 600000, 30 );
      // 600000 mm / 25.4 * 3000 makes the page image about 70.9 million pixels wide, and 30 mm
      // make it about 3543 high.
      composition->setPrintResolution( 3000 );
      const QSize size = composition->printPageSizePixels();
      // Makes sure of the precondition: if such an image could be made here, the question would
      // not come up and the rest would test nothing.
      QVERIFY( QImage( size, QImage::Format_ARGB32_Premultiplied ).isNull() );

      // The row's values are part of the name, because mDir lives through all rows and a PDF left
      // by one row must not pass for the earlier file of another.
      const QString pdf = mDir.filePath( QStringLiteral( "raster-%1-%2-%3.pdf" ).arg( pdfExport ).arg( answer ).arg( earlier.size() ) );
      if ( !earlier.isEmpty() )
      {
        QFile file( pdf );
        QVERIFY( file.open( QIODevice::WriteOnly ) );
        // The file is closed at the end of this block, so its content is on disk before the export
        // starts.
        file.write( earlier );
      }
      // Listed after the earlier file was written, so the comparison below shows any other file
      // that a cancelled export leaves behind.
      const QStringList filesBefore = QDir( mDir.path() ).entryList( QDir::Files );
      SkrModalCloser closer( answer );
      bool ok = false;
      if ( pdfExport )
      {
        ok = c->exportAsPdf( pdf );
      }
      else
      {
        // A printer set to write a PDF stands for a real one, and its result can then be read with
        // the same tool as the export.
        QPrinter printer;
        printer.setOutputFormat( QPrinter::PdfFormat );
        printer.setOutputFileName( pdf );
        printer.setPageSize( QPageSize( QSizeF( composition->paperWidth(), composition->paperHeight() ), QPageSize::Millimeter ) );
        ok = c->print( printer );
      }
      // Exactly one question in both ways, and its text names the size that could not be made.
      QCOMPARE( closer.titles(), QStringList { QStringLiteral( "Image too large" ) } );
      QCOMPARE( closer.texts().value( 0 ), QStringLiteral( "Creation of image with %1x%2 pixels failed.  Retry without 'Print As Raster'?" )
                .arg( size.width() ).arg( size.height() ) );
      QCOMPARE( ok, answer == QMessageBox::Ok );
      // The second attempt without raster must not change the user's setting on the composition.
      QVERIFY( composition->printAsRaster() );
      QCOMPARE( composition->plotStyle(), SkrComposition::Preview );
      // A wait cursor left behind would stay over the whole application after the call returned.
      QVERIFY( !QApplication::overrideCursor() );
      if ( !ok )
      {
        // For a cancelled print the return value is all that is checked; the comparison of files
        // is for the export.
        if ( !pdfExport )
          return;
        // The same list of names as before: neither the PDF nor a temporary file beside it was
        // added.
        QCOMPARE( QDir( mDir.path() ).entryList( QDir::Files ), filesBefore );
        QFile file( pdf );
        QCOMPARE( file.exists(), !earlier.isEmpty() );
        if ( file.open( QIODevice::ReadOnly ) )
          QCOMPARE( file.readAll(), earlier );
        return;
      }
      QProcess text;
      text.start( QStringLiteral( "pdftotext" ), { pdf, QStringLiteral( "-" ) } );
      QVERIFY( text.waitForFinished( 60000 ) );
      // A page put out as an image would hold no text, so finding the label's words shows that the
      // page went out as vectors.
      QVERIFY( QString::fromUtf8( text.readAllStandardOutput() ).contains( QStringLiteral( "raster or vector" ) ) );
    }

    void templatesSaveAndLoad()
    {
      SkrComposer *source = laidOutComposer();
      QVERIFY( source );
      // The text and the portrait paper size are set by hand, so that finding them in the target
      // shows they came through the file.
      itemsOf<SkrComposerLabel>( source ).value( 0 )->setText( QStringLiteral( "from the template" ) );
      source->composition()->setPaperSize( 210, 297 );
      const QString templatePath = mDir.filePath( QStringLiteral( "layout.spt" ) );
      QVERIFY( source->saveTemplate( templatePath ) );

      QFile file( templatePath );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QDomDocument doc;
      QVERIFY( doc.setContent( &file ) );
      file.close();
      QCOMPARE( doc.documentElement().tagName(), QStringLiteral( "Composer" ) );
      QCOMPARE( doc.documentElement().lastChildElement().tagName(), QStringLiteral( "Composition" ) );

      SkrComposer *target = newComposer();
      QVERIFY( target );
      target->setComposerTitle( QStringLiteral( "Target" ) );
      // Loading replaces the view. The old address is kept to compare with the signal's argument,
      // which must not be dereferenced because the view may be deleted by then.
      SkrComposerView *oldView = target->composerView();
      QSignalSpy removed( mApp, &SkerryApp::composerWillBeRemoved );
      QSignalSpy added( mApp, &SkerryApp::composerAdded );
      QVERIFY( target->loadTemplate( templatePath ) );
      // The old view is announced as going and the new one as added, once each, so whoever holds a
      // view through these signals can change over.
      QCOMPARE( removed.count(), 1 );
      QCOMPARE( pointerIn( removed.at( 0 ).at( 0 ) ), static_cast<void *>( oldView ) );
      QCOMPARE( added.count(), 1 );
      QCOMPARE( pointerIn( added.at( 0 ).at( 0 ) ), static_cast<void *>( target->composerView() ) );
      QCOMPARE( target->composerTitle(), QStringLiteral( "Target" ) );
      QCOMPARE( itemKinds( target ), itemKinds( source ) );
      QCOMPARE( itemsOf<SkrComposerLabel>( target ).value( 0 )->text(), QStringLiteral( "from the template" ) );
      QCOMPARE( target->composition()->paperWidth(), 210.0 );
      QCOMPARE( target->composition()->paperHeight(), 297.0 );
      // Reading items is not an edit: the user cannot undo the template piece by piece.
      QCOMPARE( target->composition()->undoStack()->count(), 0 );
      // The dock must not go on showing a panel that belonged to an item from before the load.
      QVERIFY( target->itemDock()->widget() == nullptr );
      QVERIFY( target->mActionSelectMoveItem->isChecked() );
      // the interface hands out the new view
      QVERIFY( mApp->composerWindows().contains( target ) );

      // files that do not hold a composer change nothing
      const QStringList before = itemKinds( target );
      const QString noComposer = mDir.filePath( QStringLiteral( "nocomposer.spt" ) );
      const QString notXml = mDir.filePath( QStringLiteral( "notxml.spt" ) );
      {
        // Both files are closed at the end of this block, which puts their content on disk before
        // they are read.
        QFile f( noComposer );
        QVERIFY( f.open( QIODevice::WriteOnly ) );
        // Well-formed, and it even holds a Composition, but not inside a Composer. The other file
        // is no XML at all, and the third name used below is never created.
        f.write( "<skerry><Composition paperWidth=\"10\"/></skerry>" );
        QFile g( notXml );
        QVERIFY( g.open( QIODevice::WriteOnly ) );
        g.write( "this is <not xml" );
      }
      for ( const QString &bad : { noComposer, notXml, mDir.filePath( QStringLiteral( "missing.spt" ) ) } )
      {
        SkrModalCloser closer;
        // Cleared for each file, so the count of 0 below says that this load did not touch the
        // composer's view.
        removed.clear();
        QVERIFY2( !target->loadTemplate( bad ), qPrintable( bad ) );
        QTRY_COMPARE( closer.count(), 1 );
        QCOMPARE( closer.titles().value( 0 ), QStringLiteral( "Read error" ) );
        QCOMPARE( removed.count(), 0 );
        QCOMPARE( itemKinds( target ), before );
      }
    }

    // A template is written as a project is: only what reads back, never into what is no
    // file, an earlier template kept whole; and the pictures it names are named by it.
    void templatesAreWrittenAndReadAsProjects()
    {
      SkrComposer *source = laidOutComposer();
      QVERIFY( source );
      SkrComposerLabel *label = itemsOf<SkrComposerLabel>( source ).value( 0 );
      SkrComposerPicture *picture = itemsOf<SkrComposerPicture>( source ).value( 0 );
      QVERIFY( label && picture );
      const QDir folder( mDir.filePath( QStringLiteral( "templates" ) ) );
      QVERIFY( QDir().mkpath( folder.path() ) );
      const QString templatePath = folder.filePath( QStringLiteral( "kept.spt" ) );
      QVERIFY( source->saveTemplate( templatePath ) );
      QFile kept( templatePath );
      QVERIFY( kept.open( QIODevice::ReadOnly ) );
      // The bytes of a good template, to be compared after the refused saves. The file is closed
      // in between, so the test itself does not hold it open.
      const QByteArray earlier = kept.readAll();
      kept.close();

      // a text XML cannot hold, and a pipe standing under the name: refused, the earlier file as it was
      const QString fifo = folder.filePath( QStringLiteral( "pipe.spt" ) );
      // A named pipe exists but is no regular file, and opening one for writing normally waits for
      // a reader, so a plain write could hang here.
      QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
      // Character 7 is a control character that XML 1.0 does not allow, so a file holding it could
      // not be read back.
      label->setText( QStringLiteral( "bell %1" ).arg( QChar( 7 ) ) );
      for ( const QString &target : { templatePath, fifo } )
      {
        SkrModalCloser closer;
        QVERIFY2( !source->saveTemplate( target ), qPrintable( target ) );
        QTRY_COMPARE( closer.count(), 1 );
        // After the first round the label holds a harmless text again, so the second round is
        // refused because of the pipe alone.
        label->setText( QStringLiteral( "plain" ) );
      }
      QVERIFY( kept.open( QIODevice::ReadOnly ) );
      QCOMPARE( kept.readAll(), earlier );
      kept.close();
      // The pipe is still a pipe: the refused save neither removed it nor put a regular file in
      // its place.
      QVERIFY( QFileInfo( fifo ).exists() && !QFileInfo( fifo ).isFile() );

      // a picture beside the template is read from it; one outside its folder is not
      QImage dot( 8, 8, QImage::Format_ARGB32 );
      dot.fill( Qt::red );
      const QString beside = folder.filePath( QStringLiteral( "beside.png" ) );
      const QString outside = mDir.filePath( QStringLiteral( "outside.png" ) );
      QVERIFY( dot.save( beside ) && dot.save( outside ) );
      // Each row pairs a picture with whether it may be read from the template. beside.png lies in
      // the template's folder, outside.png one folder above it.
      for ( const auto &row : { qMakePair( beside, true ), qMakePair( outside, false ) } )
      {
        picture->setPictureFile( row.first );
        QVERIFY( picture->pictureLoaded() ); // the user's own choice
        const QString named = folder.filePath( QStringLiteral( "names-picture.spt" ) );
        QVERIFY( source->saveTemplate( named ) );
        SkrComposer *target = newComposer();
        QVERIFY( target );
        QVERIFY( target->loadTemplate( named ) );
        SkrComposerPicture *read = itemsOf<SkrComposerPicture>( target ).value( 0 );
        QVERIFY( read );
        // The name is kept in both cases, so a picture that is not read still shows which file the
        // template meant.
        QCOMPARE( read->pictureFile(), row.first );
        QCOMPARE( read->pictureLoaded(), row.second );
      }
    }

    void shippedTemplates()
    {
      const QDir dir( SkrApplication::pkgDataPath() + QStringLiteral( "/composer_templates" ) );
      const QStringList files = dir.entryList( QDir::Files );
      QVERIFY2( files.size() >= 4, qPrintable( dir.path() ) );
      SkrComposerManager manager( mApp, Qt::WindowFlags() );
      QCOMPARE( manager.mTemplate->itemText( 0 ), QStringLiteral( "Empty composer" ) );
      // One entry for each file and one more for the empty composer at index 0, which is why the
      // loop starts at 1.
      QCOMPARE( manager.mTemplate->count(), files.size() + 1 );
      for ( int i = 1; i < manager.mTemplate->count(); ++i )
      {
        const QString name = manager.mTemplate->itemText( i );
        SkrComposer *c = composerFromTemplate( manager, i );
        QVERIFY( c );
        QVERIFY2( itemsOf<SkrComposerMap>( c ).size() == 1, qPrintable( name ) );
        QVERIFY2( itemsOf<SkrComposerLabel>( c ).size() >= 1, qPrintable( name ) );
        QVERIFY2( itemsOf<SkrComposerLegend>( c ).size() == 1, qPrintable( name ) );
        QVERIFY2( itemsOf<SkrComposerScaleBar>( c ).size() == 1, qPrintable( name ) );
        QVERIFY2( itemsOf<SkrComposerPicture>( c ).size() == 1, qPrintable( name ) );
        SkrComposition *composition = c->composition();
        // The expected paper follows from the template's name: one that starts with A3 has sides
        // of 420 and 297 mm, the others 297 and 210, and "landscape" puts the long side across.
        const bool landscape = name.contains( QStringLiteral( "landscape" ) );
        const double longSide = name.startsWith( QStringLiteral( "A3" ) ) ? 420 : 297;
        const double shortSide = name.startsWith( QStringLiteral( "A3" ) ) ? 297 : 210;
        QCOMPARE( composition->paperWidth(), landscape ? longSide : shortSide );
        QCOMPARE( composition->paperHeight(), landscape ? shortSide : longSide );
        // the north arrow is there, the map shows the project, the legend lists its layer
        QVERIFY( !itemsOf<SkrComposerPicture>( c ).value( 0 )->pictureFile().isEmpty() );
        SkrComposerMap *map = itemsOf<SkrComposerMap>( c ).value( 0 );
        QVERIFY2( map->extent().intersects( mApp->mapCanvas()->fullExtent() ), qPrintable( name ) );
        QVERIFY( itemsOf<SkrComposerLegend>( c ).value( 0 )->model()->rowCount() >= 1 );
        QCOMPARE( composition->undoStack()->count(), 0 );

        const QString png = mDir.filePath( name + QStringLiteral( ".png" ) );
        // 30 dpi is enough to see whether the map has content, and it keeps the loop over all
        // templates quick.
        composition->setPrintResolution( 30 );
        QVERIFY( c->exportAsImage( png, QStringLiteral( "png" ) ) );
        const QImage image( png );
        // Half the share asked for in layOutAndExport(), as the map's frame and scale differ from
        // one template to the next.
        QVERIFY2( inkShare( image, pixelRect( image, composition, map->sceneBoundingRect() ) ) > 0.1, qPrintable( name ) );
      }
    }

    void manager()
    {
      QVERIFY( mApp->composerWindows().isEmpty() );
      SkrComposerManager manager( mApp, Qt::WindowFlags() );
      QCOMPARE( manager.mComposerListWidget->count(), 0 );
      QCOMPARE( manager.mTemplate->currentIndex(), 0 );
      manager.mAddButton->click();
      manager.mAddButton->click();
      QCOMPARE( manager.mComposerListWidget->count(), 2 );
      QCOMPARE( mApp->composerWindows().size(), 2 );
      QListWidgetItem *first = manager.mComposerListWidget->item( 0 );
      SkrComposer *firstComposer = nullptr;
      for ( SkrComposer *c : mApp->composerWindows() )
      {
        // Matched by title, so the test does not assume that the list and the main window keep the
        // same order. At this point both composers still carry the different titles they were
        // given.
        if ( c->composerTitle() == first->text() )
          firstComposer = c;
      }
      QVERIFY( firstComposer );

      // rename in place: the window and its menu entry follow; empty and duplicate titles pass
      first->setText( QStringLiteral( "Overview" ) );
      QCOMPARE( firstComposer->composerTitle(), QStringLiteral( "Overview" ) );
      QCOMPARE( firstComposer->windowTitle(), QStringLiteral( "Overview" ) );
      QCOMPARE( firstComposer->activationAction()->text(), QStringLiteral( "Overview" ) );
      // Takes the title of the other composer. The renames that follow still reach the right
      // window, so a row must find its composer by something other than the title.
      first->setText( manager.mComposerListWidget->item( 1 )->text() );
      QCOMPARE( firstComposer->composerTitle(), manager.mComposerListWidget->item( 1 )->text() );
      first->setText( QString() );
      QCOMPARE( firstComposer->composerTitle(), QString() );
      // Gives the first composer a title of its own again; the check after the removal looks for
      // this title being gone.
      first->setText( QStringLiteral( "Overview" ) );

      // show brings a closed window back
      firstComposer->close();
      QVERIFY( !firstComposer->isVisible() );
      manager.mComposerListWidget->setCurrentItem( first );
      // The button is found by its object name in the form. It works on the current row, which is
      // why that is set first.
      manager.findChild<QPushButton *>( QStringLiteral( "mShowButton" ) )->click();
      QVERIFY( firstComposer->isVisible() );

      // remove asks; cancel keeps it, OK removes it
      QPushButton *removeButton = manager.findChild<QPushButton *>( QStringLiteral( "mRemoveButton" ) );
      {
        // Each answer has a closer of its own in its own block, so each count starts at 0 and the
        // answers do not mix.
        SkrModalCloser closer( QMessageBox::Cancel );
        removeButton->click();
        QCOMPARE( closer.count(), 1 );
        QCOMPARE( closer.titles().value( 0 ), QStringLiteral( "Remove composer" ) );
      }
      QCOMPARE( mApp->composerWindows().size(), 2 );
      {
        SkrModalCloser closer( QMessageBox::Ok );
        removeButton->click();
        QCOMPARE( closer.count(), 1 );
      }
      QCOMPARE( mApp->composerWindows().size(), 1 );
      QCOMPARE( manager.mComposerListWidget->count(), 1 );
      QVERIFY( manager.mComposerListWidget->item( 0 )->text() != QStringLiteral( "Overview" ) );

      // nothing current: the buttons do nothing
      manager.mComposerListWidget->setCurrentItem( nullptr );
      // No closer is waiting here: a question asked with no row current would open a box that
      // nobody answers.
      removeButton->click();
      QCOMPARE( mApp->composerWindows().size(), 1 );
    }

    // Writes two composers to a project, checks the XML, and reads the project back over the
    // composers still open. Nothing of a or b may be used after addProject(), which removes both
    // windows.
    void projectWithTwoComposers()
    {
      SkrComposer *a = newComposer();
      QVERIFY( a );
      QVERIFY( QTest::qWaitForWindowExposed( a ) );
      a->fitPageInView();
      a->setComposerTitle( QStringLiteral( "Overview" ) );
      layOutWithTools( a );
      if ( QTest::currentTestFailed() )
        return;
      itemsOf<SkrComposerLabel>( a ).value( 0 )->setText( QStringLiteral( "Overview map" ) );
      SkrComposer *b = newComposer();
      QVERIFY( b );
      b->setComposerTitle( QStringLiteral( "Detail" ) );
      b->composition()->setPaperSize( 420, 297 );
      SkrComposerLabel *label = new SkrComposerLabel( b->composition() );
      label->setText( QStringLiteral( "Detail <b>map</b>" ) );
      b->composition()->addComposerLabel( label );
      // Closed but not removed, so it has to be written with visible="0" and come back hidden.
      b->close();
      // Taken now, because a is gone by the time the composer read from the project is compared
      // with it.
      const QStringList kindsA = itemKinds( a );

      const QString projectPath = mDir.filePath( QStringLiteral( "composers.skr" ) );
      QVERIFY( SkrProject::instance()->write( QFileInfo( projectPath ) ) );
      QFile file( projectPath );
      QVERIFY( file.open( QIODevice::ReadOnly ) );
      QDomDocument doc;
      QVERIFY( doc.setContent( &file ) );
      const QDomNodeList composerNodes = doc.elementsByTagName( QStringLiteral( "Composer" ) );
      QCOMPARE( composerNodes.size(), 2 );
      QStringList visibility;
      for ( int i = 0; i < composerNodes.size(); ++i )
      {
        // Each composer must be a direct child of the project's root element; finding the tag at
        // any depth would not show that.
        QCOMPARE( composerNodes.at( i ).parentNode().toElement().tagName(), QStringLiteral( "skerry" ) );
        visibility << composerNodes.at( i ).toElement().attribute( QStringLiteral( "title" ) ) + '=' + composerNodes.at( i ).toElement().attribute( QStringLiteral( "visible" ) );
      }
      // Sorted because the order in which the composers are written is not part of what is
      // checked.
      visibility.sort();
      QCOMPARE( visibility, QStringList( { QStringLiteral( "Detail=0" ), QStringLiteral( "Overview=1" ) } ) );

      QSignalSpy removed( mApp, &SkerryApp::composerWillBeRemoved );
      QVERIFY( mApp->addProject( projectPath ) );
      QCOMPARE( removed.count(), 2 );
      // Making composers while reading a project must not mark it as changed, or closing it at
      // once would ask whether to save.
      QVERIFY( !SkrProject::instance()->isDirty() );
      QCOMPARE( mApp->composerWindows().size(), 2 );
      // The windows read back are told apart by title, which is why the two composers were given
      // different ones.
      QMap<QString, SkrComposer *> byTitle;
      for ( SkrComposer *c : mApp->composerWindows() )
        byTitle.insert( c->composerTitle(), c );
      QVERIFY( byTitle.contains( QStringLiteral( "Overview" ) ) );
      QVERIFY( byTitle.contains( QStringLiteral( "Detail" ) ) );
      QCOMPARE( mApp->mPrintComposersMenu->actions().size(), 2 );
      SkrComposer *overview = byTitle.value( QStringLiteral( "Overview" ) );
      SkrComposer *detail = byTitle.value( QStringLiteral( "Detail" ) );
      QCOMPARE( itemKinds( overview ), kindsA );
      QCOMPARE( itemsOf<SkrComposerLabel>( overview ).value( 0 )->text(), QStringLiteral( "Overview map" ) );
      QVERIFY( overview->isVisible() );
      QVERIFY( !detail->isVisible() );
      QCOMPARE( detail->composition()->paperWidth(), 420.0 );
      // markup kept as typed
      QCOMPARE( itemsOf<SkrComposerLabel>( detail ).value( 0 )->text(), QStringLiteral( "Detail <b>map</b>" ) );
      // the plugin interface sees the views of the read composers
      QCOMPARE( overview->composition()->undoStack()->count(), 0 );

      // a new project removes them
      mApp->fileNew( false );
      QVERIFY( mApp->composerWindows().isEmpty() );
      QVERIFY( mApp->mPrintComposersMenu->actions().isEmpty() );
      // the layer of the other tests comes back
      QVERIFY( QDir( mDir.path() ).mkpath( QStringLiteral( "again" ) ) );
      // Copied to a folder of its own, so the copy does not meet files of the same name already in
      // mDir.
      const QString shp = SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.filePath( QStringLiteral( "again" ) ) );
      mLayer = mApp->addVectorLayer( shp, QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( mLayer );
      mApp->mapCanvas()->zoomToFullExtent();
      mApp->mapCanvas()->stopRendering();
    }

    // Sets the composition from its panel and the panel from the composition, and checks that each
    // follows the other without rounding or unit changes leaking back.
    void compositionPanel()
    {
      SkrComposer *c = newComposer();
      QVERIFY( c );
      SkrComposition *composition = c->composition();
      SkrCompositionWidget *panel = c->compositionWidget();
      QVERIFY( panel );
      QCOMPARE( c->compositionDock()->widget(), panel );
      // Compared at the end of the test, after all the edits below.
      const int entries = composition->undoStack()->count();

      // The preset names the sides as 297 x 420; the orientation then decides which one is the
      // width.
      panel->mPaperSizeComboBox->setCurrentIndex( panel->mPaperSizeComboBox->findText( QStringLiteral( "A3 (297x420 mm)" ) ) );
      panel->mPaperOrientationComboBox->setCurrentIndex( panel->mPaperOrientationComboBox->findText( QStringLiteral( "Portrait" ) ) );
      QCOMPARE( composition->paperWidth(), 297.0 );
      QCOMPARE( composition->paperHeight(), 420.0 );
      panel->mPaperOrientationComboBox->setCurrentIndex( panel->mPaperOrientationComboBox->findText( QStringLiteral( "Landscape" ) ) );
      QCOMPARE( composition->paperWidth(), 420.0 );
      QCOMPARE( composition->paperHeight(), 297.0 );

      // inches only change what the boxes show
      panel->mPaperSizeComboBox->setCurrentIndex( 0 );
      // The first entry of the list is the one that leaves width and height to the user, so the
      // two boxes must accept input now.
      QVERIFY( panel->mPaperWidthDoubleSpinBox->isEnabled() );
      panel->mPaperUnitsComboBox->setCurrentIndex( 1 );
      QCOMPARE( composition->paperWidth(), 420.0 );
      QCOMPARE( composition->paperHeight(), 297.0 );
      // 420 mm are 16.54 inches. The box rounds to its decimals, hence the tolerance, while the
      // composition above kept exactly 420.
      QVERIFY( std::fabs( panel->mPaperWidthDoubleSpinBox->value() - 420 / 25.4 ) < 0.01 );
      panel->mPaperWidthDoubleSpinBox->setValue( 10 );
      // setValue() does not emit editingFinished, which a user would cause by leaving the box. 10
      // inches then make 254 mm.
      QMetaObject::invokeMethod( panel->mPaperWidthDoubleSpinBox, "editingFinished" );
      QVERIFY( std::fabs( composition->paperWidth() - 254 ) < 1e-6 );
      panel->mPaperUnitsComboBox->setCurrentIndex( 0 );
      // Going back to millimetres converts what is shown, and the paper must not drift through the
      // rounding.
      QVERIFY( std::fabs( composition->paperWidth() - 254 ) < 1e-6 );
      QVERIFY( std::fabs( panel->mPaperWidthDoubleSpinBox->value() - 254 ) < 0.01 );
      // a size that matches a preset shows it
      composition->setPaperSize( 210, 297 );
      QCOMPARE( panel->mPaperSizeComboBox->currentText(), QStringLiteral( "A4 (210x297 mm)" ) );
      QCOMPARE( panel->mPaperOrientationComboBox->currentText(), QStringLiteral( "Portrait" ) );

      panel->mResolutionSpinBox->setValue( 150 );
      QCOMPARE( composition->printResolution(), 150 );
      panel->mPrintAsRasterCheckBox->setChecked( true );
      QVERIFY( composition->printAsRaster() );

      // snapping set on the composition shows once the panel refreshes it, the composition unchanged
      panel->mSnapToGridCheckBox->setChecked( false );
      composition->setSnapToGridEnabled( true );
      // Has more decimals than the box shows, on purpose: 7.126 is displayed as 7.13, and if
      // refreshing wrote the shown value back, the composition would change to 7.13.
      composition->setSnapGridResolution( 7.126 );
      composition->setSnapGridOffsetX( 1.5 );
      composition->setSnapGridOffsetY( 2.25 );
      panel->refreshSnappingControls();
      QVERIFY( panel->mSnapToGridCheckBox->isChecked() );
      QCOMPARE( panel->mGridResolutionSpinBox->value(), 7.13 );
      QCOMPARE( panel->mOffsetXSpinBox->value(), 1.5 );
      QCOMPARE( panel->mOffsetYSpinBox->value(), 2.25 );
      QCOMPARE( composition->snapGridResolution(), 7.126 );
      QVERIFY( composition->snapToGridEnabled() );
      // An edit made after the refresh has to reach the composition again, so the panel must not
      // stay cut off from it.
      panel->mOffsetXSpinBox->setValue( 3 );
      QCOMPARE( composition->snapGridOffsetX(), 3.0 );
      // the composition panel works without undo entries
      QCOMPARE( composition->undoStack()->count(), entries );
    }

    void panelEditsMakeOneUndoEntry_data()
    {
      // Names the branch of the test function that makes the edit; the number is how many undo
      // entries the edit may add.
      QTest::addColumn<QString>( "edit" );
      QTest::addColumn<int>( "entries" );
      QTest::newRow( "label text typed" ) << "labelText" << 1;
      QTest::newRow( "outline width stepped" ) << "outlineWidth" << 1;
      // Each toggle is a finished choice and has its own entry, unlike steps and typed letters,
      // which are merged.
      QTest::newRow( "frame toggled twice" ) << "frameTwice" << 2;
      QTest::newRow( "item id typed" ) << "itemId" << 1;
      QTest::newRow( "map rotation stepped" ) << "mapRotation" << 1;
      // editing finishes twice for one typed edit: on Return and when the focus leaves
      QTest::newRow( "map extent typed" ) << "mapXMin" << 1;
      QTest::newRow( "map scale typed" ) << "mapScale" << 1;
      // Eight values, each finished before the next is typed, so eight entries: edits of the same
      // control are not merged across finished inputs.
      QTest::newRow( "map scale typed, one value after another" ) << "mapScaleSeries" << 8;
      QTest::newRow( "map width typed" ) << "mapWidth" << 1;
      QTest::newRow( "map extent with min above max" ) << "mapXMinAboveMax" << 0;
      QTest::newRow( "scale bar segments stepped" ) << "scaleBarSegments" << 1;
      QTest::newRow( "scale bar unit typed" ) << "scaleBarUnit" << 1;
      QTest::newRow( "legend title typed" ) << "legendTitle" << 1;
      QTest::newRow( "legend symbol width stepped" ) << "legendSymbolWidth" << 1;
      QTest::newRow( "picture rotation stepped" ) << "pictureRotation" << 1;
      QTest::newRow( "arrow head width stepped" ) << "arrowHead" << 1;
      QTest::newRow( "shape rotation stepped" ) << "shapeRotation" << 1;
      QTest::newRow( "table margin stepped" ) << "tableMargin" << 1;
      QTest::newRow( "showing every panel" ) << "showPanels" << 0;
    }

    void panelEditsMakeOneUndoEntry()
    {
      QFETCH( QString, edit );
      QFETCH( int, entries );

      SkrComposer *c = laidOutComposer();
      QVERIFY( c );
      QUndoStack *stack = c->composition()->undoStack();
      // Laying out the page has already filled the stack, so only the difference is compared.
      const int before = stack->count();

      auto panelOf = [c]( auto *item ) { return c->itemPanel( item ); };
      SkrComposerMap *map = itemsOf<SkrComposerMap>( c ).value( 0 );
      SkrComposerShape *shape = itemsOf<SkrComposerShape>( c ).value( 0 );
      // Three separate value changes in a row, as from a user clicking the arrow; they are
      // expected to end up in one entry.
      const auto stepThrice = []( QAbstractSpinBox *box ) { for ( int i = 0; i < 3; ++i ) box->stepUp(); };

      if ( edit == QLatin1String( "labelText" ) )
      {
        QTextEdit *text = qobject_cast<SkrComposerLabelWidget *>( panelOf( itemsOf<SkrComposerLabel>( c ).value( 0 ) ) )->mTextEdit;
        // At the end of the text, so the three insertions add up to "abc" behind what the label
        // already says.
        text->moveCursor( QTextCursor::End );
        for ( const QString &s : { QStringLiteral( "a" ), QStringLiteral( "b" ), QStringLiteral( "c" ) } )
          text->insertPlainText( s );
        QVERIFY( itemsOf<SkrComposerLabel>( c ).value( 0 )->text().endsWith( QStringLiteral( "abc" ) ) );
      }
      else if ( edit == QLatin1String( "outlineWidth" ) )
        stepThrice( panelOf( shape )->findChild<SkrComposerItemWidget *>()->mOutlineWidthSpinBox );
      else if ( edit == QLatin1String( "frameTwice" ) )
      {
        // The controls common to all items sit in a widget of their own inside the item's panel,
        // so they are found as a child of it.
        QCheckBox *frame = panelOf( map )->findChild<SkrComposerItemWidget *>()->mFrameCheckBox;
        frame->toggle();
        frame->toggle();
      }
      else if ( edit == QLatin1String( "itemId" ) )
      {
        QLineEdit *id = panelOf( map )->findChild<SkrComposerItemWidget *>()->mItemIdLineEdit;
        // Four key strokes change the text four times and still count as one entry.
        QTest::keyClicks( id, QStringLiteral( "main" ) );
      }
      else if ( edit == QLatin1String( "mapRotation" ) )
        stepThrice( qobject_cast<SkrComposerMapWidget *>( panelOf( map ) )->mRotationSpinBox );
      else if ( QStringList { QStringLiteral( "mapXMin" ), QStringLiteral( "mapScale" ), QStringLiteral( "mapScaleSeries" ), QStringLiteral( "mapWidth" ) }.contains( edit ) )
      {
        SkrComposerMapWidget *panel = qobject_cast<SkrComposerMapWidget *>( panelOf( map ) );
        QLineEdit *line = edit == QLatin1String( "mapXMin" ) ? panel->mXMinLineEdit : edit == QLatin1String( "mapWidth" ) ? panel->mWidthLineEdit : panel->mScaleLineEdit;
        const double value = line->text().toDouble();
        QStringList typed;
        // Each typed value differs from the one shown, since an unchanged value would be no edit.
        // The minimum moves left by a tenth of the extent's width, so it stays below the maximum.
        if ( edit == QLatin1String( "mapXMin" ) )
          typed << QString::number( value - map->extent().width() / 10, 'f', 4 );
        else if ( edit == QLatin1String( "mapWidth" ) )
          typed << QString::number( value + 7.4321 );
        else if ( edit == QLatin1String( "mapScaleSeries" ) )
          typed << QStringLiteral( "1000" ) << QStringLiteral( "25000" ) << QStringLiteral( "123457" ) << QStringLiteral( "333333" )
                << QStringLiteral( "777777" ) << QStringLiteral( "1234567" ) << QStringLiteral( "50000" ) << QStringLiteral( "99999" );
        else
          typed << QString::number( qRound64( value * 2 ) );
        // typed, then Return, then the focus goes elsewhere
        for ( const QString &text : qAsConst( typed ) )
        {
          // Selecting everything lets the first key replace the old value, so the typed text is
          // not appended to it.
          line->selectAll();
          QTest::keyClicks( line, text );
          // Guards the test itself: if the field's validator refused a key, the value entered
          // would be a different one.
          QCOMPARE( line->text(), text );
          QTest::keyClick( line, Qt::Key_Return );
          // Return and the loss of focus both make the line edit emit editingFinished, so the
          // panel is told twice about one edit. The event is sent directly, so the window need not
          // be the active one.
          QFocusEvent focusOut( QEvent::FocusOut, Qt::TabFocusReason );
          QApplication::sendEvent( line, &focusOut );
        }
      }
      else if ( edit == QLatin1String( "mapXMinAboveMax" ) )
      {
        SkrComposerMapWidget *panel = qobject_cast<SkrComposerMapWidget *>( panelOf( map ) );
        const SkrRectangle extent = map->extent();
        // One unit beyond the maximum would turn the extent inside out; the panel has to leave the
        // map alone and add no entry.
        panel->mXMinLineEdit->setText( QString::number( extent.xMaximum() + 1 ) );
        QMetaObject::invokeMethod( panel->mXMinLineEdit, "editingFinished" );
        QCOMPARE( map->extent(), extent );
      }
      else if ( edit == QLatin1String( "scaleBarSegments" ) )
        stepThrice( qobject_cast<SkrComposerScaleBarWidget *>( panelOf( itemsOf<SkrComposerScaleBar>( c ).value( 0 ) ) )->mNumberOfSegmentsSpinBox );
      else if ( edit == QLatin1String( "scaleBarUnit" ) )
        QTest::keyClicks( qobject_cast<SkrComposerScaleBarWidget *>( panelOf( itemsOf<SkrComposerScaleBar>( c ).value( 0 ) ) )->mUnitLabelLineEdit, QStringLiteral( "km" ) );
      else if ( edit == QLatin1String( "legendTitle" ) )
        QTest::keyClicks( qobject_cast<SkrComposerLegendWidget *>( panelOf( itemsOf<SkrComposerLegend>( c ).value( 0 ) ) )->mTitleLineEdit, QStringLiteral( "Key" ) );
      else if ( edit == QLatin1String( "legendSymbolWidth" ) )
        stepThrice( qobject_cast<SkrComposerLegendWidget *>( panelOf( itemsOf<SkrComposerLegend>( c ).value( 0 ) ) )->mSymbolWidthSpinBox );
      else if ( edit == QLatin1String( "pictureRotation" ) )
        stepThrice( qobject_cast<SkrComposerPictureWidget *>( panelOf( itemsOf<SkrComposerPicture>( c ).value( 0 ) ) )->mRotationSpinBox );
      else if ( edit == QLatin1String( "arrowHead" ) )
        stepThrice( qobject_cast<SkrComposerArrowWidget *>( panelOf( itemsOf<SkrComposerArrow>( c ).value( 0 ) ) )->mArrowHeadWidthSpinBox );
      else if ( edit == QLatin1String( "shapeRotation" ) )
        stepThrice( qobject_cast<SkrComposerShapeWidget *>( panelOf( shape ) )->mRotationSpinBox );
      else if ( edit == QLatin1String( "tableMargin" ) )
        stepThrice( qobject_cast<SkrComposerTableWidget *>( panelOf( itemsOf<SkrComposerAttributeTable>( c ).value( 0 ) ) )->mMarginSpinBox );
      else if ( edit == QLatin1String( "showPanels" ) )
      {
        for ( SkrComposerItem *item : c->itemsWithPanels() )
        {
          // Showing a panel fills its controls from the item, which sets them off as an edit
          // would; none of that may reach the undo stack.
          c->showItemOptions( item );
          QCOMPARE( c->itemDock()->widget(), c->itemPanel( item ) );
        }
        c->showItemOptions( nullptr );
        QVERIFY( !c->itemDock()->widget() );
      }
      else
        QFAIL( "unknown edit" );

      QCOMPARE( stack->count(), before + entries );
      if ( entries > 0 )
      {
        // one undo takes the whole run back
        QVERIFY( c->mActionUndo->isEnabled() );
        // Undo moves the index and leaves the count as it is, because undone entries stay on the
        // stack for redo.
        const int index = stack->index();
        c->mActionUndo->trigger();
        QCOMPARE( stack->index(), index - 1 );
      }
    }

    /**
     * A table takes the composition's first map when it comes in; choosing a map in its panel
     * is one undo entry; a table whose map has left the composition moves to the first map
     * when the panel lists the maps again, without undo entry.
     */
    void attributeTableMap()
    {
      SkrComposer *c = laidOutComposer();
      QVERIFY( c );
      SkrComposerMap *first = itemsOf<SkrComposerMap>( c ).value( 0 );
      SkrComposerAttributeTable *table = itemsOf<SkrComposerAttributeTable>( c ).value( 0 );
      SkrComposerShape *shape = itemsOf<SkrComposerShape>( c ).value( 0 );
      QVERIFY( first && table && shape );
      QCOMPARE( table->composerMap(), first );
      QUndoStack *stack = c->composition()->undoStack();
      // The table got its map without the user choosing it, so no entry may speak of a change of
      // map.
      for ( int i = 0; i < stack->count(); ++i )
        QVERIFY2( stack->text( i ) != QStringLiteral( "Table map changed" ), qPrintable( stack->text( i ) ) );

      SkrComposerMap *second = new SkrComposerMap( c->composition(), 20, 120, 60, 40 );
      c->composition()->addComposerMap( second );
      SkrComposerTableWidget *panel = qobject_cast<SkrComposerTableWidget *>( c->itemPanel( table ) );
      QVERIFY( panel );
      // Showing the shape first takes the table's panel out of the dock, so the second call really
      // shows it again; that is the moment when it lists the maps afresh.
      const auto showPanelAgain = [c, shape, table, panel]
      {
        c->showItemOptions( shape );
        c->showItemOptions( table );
        return panel->isVisible();
      };
      QVERIFY( showPanelAgain() );
      QCOMPARE( panel->mComposerMapComboBox->count(), 2 );
      // A second map in the composition adds a choice but must not move the table to it.
      QCOMPARE( panel->mComposerMapComboBox->currentData().toInt(), first->id() );
      QCOMPARE( table->composerMap(), first );

      const int before = stack->count();
      const int secondEntry = panel->mComposerMapComboBox->findData( second->id() );
      QVERIFY( secondEntry >= 0 );
      panel->mComposerMapComboBox->setCurrentIndex( secondEntry );
      // A combo box emits activated only when a user picks an entry, not on setCurrentIndex(), so
      // the signal is sent by hand.
      QMetaObject::invokeMethod( panel->mComposerMapComboBox, "activated", Q_ARG( int, secondEntry ) );
      QCOMPARE( table->composerMap(), second );
      QCOMPARE( stack->count(), before + 1 );
      // Entries are numbered from 0, so the one added after counting has the number before.
      QCOMPARE( stack->text( before ), QStringLiteral( "Table map changed" ) );

      c->composition()->removeComposerItem( second );
      // Taking the map away is an entry of its own; showing the panel afterwards, which moves the
      // table to the first map, must not add a third.
      QCOMPARE( stack->count(), before + 2 );
      QVERIFY( showPanelAgain() );
      QCOMPARE( panel->mComposerMapComboBox->count(), 1 );
      QCOMPARE( table->composerMap(), first );
      QCOMPARE( stack->count(), before + 2 );
    }

    void attributeTableColumns()
    {
      SkrComposer *c = newComposer();
      QVERIFY( c );
      SkrComposerAttributeTable *table = new SkrComposerAttributeTable( c->composition() );
      table->setSceneRect( QRectF( 10, 10, 120, 60 ) );
      c->composition()->addComposerTable( table );
      SkrComposerTableWidget *panel = qobject_cast<SkrComposerTableWidget *>( c->itemPanel( table ) );
      QVERIFY( panel );
      const int layerIndex = panel->mLayerComboBox->findText( QStringLiteral( "lux" ) );
      QVERIFY( layerIndex >= 0 );
      panel->mLayerComboBox->setCurrentIndex( layerIndex );
      // If the layer was already the current entry, setCurrentIndex() changes nothing and emits
      // nothing, so the panel is told by hand.
      if ( table->vectorLayer() != mLayer )
        QMetaObject::invokeMethod( panel->mLayerComboBox, "currentIndexChanged", Q_ARG( int, layerIndex ) );
      QCOMPARE( table->vectorLayer(), mLayer );
      QUndoStack *stack = c->composition()->undoStack();

      // cancelled: nothing changes, no entry
      const int before = stack->count();
      // Set up before the click, because the button opens a modal dialog and does not return until
      // it closes. The timer fires inside the dialog's own event loop.
      QTimer::singleShot( 0, []
      {
        if ( QDialog *d = qobject_cast<QDialog *>( QApplication::activeModalWidget() ) )
          d->reject();
      } );
      panel->mAttributesPushButton->click();
      QCOMPARE( stack->count(), before );

      // one column with an alias, rows sorted by it descending
      const QString secondName = mLayer->pendingFields().value( 1 ).name();
      QTimer::singleShot( 0, [secondName]
      {
        SkrAttributeSelectionDialog *d = qobject_cast<SkrAttributeSelectionDialog *>( QApplication::activeModalWidget() );
        if ( !d )
          return;
        // Clearing all the boxes first leaves the one ticked below as the only column shown.
        d->mClearButton->click();
        for ( QCheckBox *box : d->findChildren<QCheckBox *>() )
        {
          if ( box->text() == secondName )
          {
            box->setChecked( true );
            // The alias field has no name to find it by. The position of the check box in the grid
            // gives the row, and column 1 of that row holds the field.
            const int row = d->mAttributeGridLayout->indexOf( box );
            int r = 0, col = 0, rs = 0, cs = 0;
            d->mAttributeGridLayout->getItemPosition( row, &r, &col, &rs, &cs );
            qobject_cast<QLineEdit *>( d->mAttributeGridLayout->itemAtPosition( r, 1 )->widget() )->setText( QStringLiteral( "Canton" ) );
          }
        }
        d->mSortColumnComboBox->setCurrentIndex( d->mSortColumnComboBox->findText( secondName ) );
        d->mOrderComboBox->setCurrentIndex( d->mOrderComboBox->findText( QStringLiteral( "Descending" ) ) );
        // Choosing column and order only prepares a sort rule; this button adds it to the list the
        // table uses.
        d->mAddPushButton->click();
        d->accept();
      } );
      panel->mAttributesPushButton->click();
      QCOMPARE( stack->count(), before + 1 );
      // Both the column shown and the one sorted by are kept as the field's index in the layer,
      // here 1.
      QCOMPARE( table->displayAttributes(), QSet<int>( { 1 } ) );
      QCOMPARE( table->fieldAliasMap().value( 1 ), QStringLiteral( "Canton" ) );
      QCOMPARE( table->sortAttributes().size(), 1 );
      QCOMPARE( table->sortAttributes().at( 0 ).first, 1 );
      // The second part of a sort rule tells whether it is ascending, so false stands for the
      // descending order chosen above.
      QCOMPARE( table->sortAttributes().at( 0 ).second, false );
    }

    void itemPositionDialog()
    {
      SkrComposer *c = newComposer();
      QVERIFY( c );
      SkrComposerShape *shape = new SkrComposerShape( 10, 10, 30, 30, c->composition() );
      c->composition()->addComposerShape( shape );
      SkrComposerItemWidget *general = c->itemPanel( shape )->findChild<SkrComposerItemWidget *>();
      QVERIFY( general );
      QUndoStack *stack = c->composition()->undoStack();
      const int before = stack->count();
      bool seen = false;
      // Runs within the modal dialog that the click below opens. The flag tells the test that the
      // dialog really came up; without one the function returns and the later check fails.
      QTimer::singleShot( 0, [&seen]
      {
        SkrItemPositionDialog *d = qobject_cast<SkrItemPositionDialog *>( QApplication::activeModalWidget() );
        if ( !d )
          return;
        seen = true;
        // The numbers entered below now mean the centre of the item and not one of its corners.
        d->mMiddleCheckBox->setChecked( true );
        d->mXLineEdit->setText( QStringLiteral( "100" ) );
        d->mYLineEdit->setText( QStringLiteral( "80" ) );
        d->mWidthLineEdit->setText( QStringLiteral( "40" ) );
        d->mHeightLineEdit->setText( QStringLiteral( "20" ) );
        d->mSetPositionButton->click();
        // a text that is no number places nothing
        d->mXLineEdit->setText( QStringLiteral( "east" ) );
        // The second press adds neither a move nor an undo entry, which is why a single new entry
        // is expected below.
        d->mSetPositionButton->click();
        d->mCloseButton->click();
      } );
      general->mPositionButton->click();
      QVERIFY( seen );
      const QRectF placed = shape->sceneBoundingRect();
      // The transform holds the top left corner. With a width of 40 and the centre at 100 it is
      // 80, and 80 + 20 gives 100 again; likewise 70 + 10 = 80 for the height.
      QVERIFY2( std::fabs( shape->transform().dx() + shape->rect().width() / 2 - 100 ) < 1e-6, qPrintable( QString::number( shape->transform().dx() ) ) );
      QVERIFY( std::fabs( shape->transform().dy() + shape->rect().height() / 2 - 80 ) < 1e-6 );
      QCOMPARE( shape->rect().size(), QSizeF( 40, 20 ) );
      QCOMPARE( stack->count(), before + 1 );
      // Position and size were set in one press, so one undo takes both back.
      c->mActionUndo->trigger();
      QCOMPARE( shape->rect().size(), QSizeF( 30, 30 ) );
      QVERIFY( shape->sceneBoundingRect() != placed );
    }

    void legendRemovesParentAndChildOnce()
    {
      SkrComposer *c = newComposer();
      QVERIFY( c );
      SkrComposerLegend *legend = new SkrComposerLegend( c->composition() );
      c->composition()->addComposerLegend( legend );
      // Fills the legend from the layers of the project; the test needs at least one layer row
      // with a symbol row under it.
      legend->updateLegend();
      SkrComposerLegendWidget *panel = qobject_cast<SkrComposerLegendWidget *>( c->itemPanel( legend ) );
      QVERIFY( panel );
      QStandardItemModel *model = legend->model();
      QVERIFY( model->rowCount() >= 1 );
      const QModelIndex layerRow = model->index( 0, 0 );
      QVERIFY( model->rowCount( layerRow ) >= 1 );
      QItemSelectionModel *selection = panel->mItemTreeView->selectionModel();
      // the child first, then its parent: the child goes with the parent
      selection->select( model->index( 0, 0, layerRow ), QItemSelectionModel::Select | QItemSelectionModel::Rows );
      selection->select( layerRow, QItemSelectionModel::Select | QItemSelectionModel::Rows );
      const int rows = model->rowCount();
      const int before = c->composition()->undoStack()->count();
      panel->mRemoveToolButton->click();
      // One row fewer at the top level, with one undo entry for the whole selection and not one
      // for each selected row.
      QCOMPARE( model->rowCount(), rows - 1 );
      QCOMPARE( c->composition()->undoStack()->count(), before + 1 );
    }

    void removingAnItemDropsItsPanel()
    {
      SkrComposer *c = laidOutComposer();
      QVERIFY( c );
      SkrComposerShape *shape = itemsOf<SkrComposerShape>( c ).value( 0 );
      c->showItemOptions( shape );
      // A QPointer turns null when its widget is deleted, so it can be tested after the removal,
      // where a plain pointer could not.
      QPointer<QWidget> panel = c->itemPanel( shape );
      QVERIFY( panel );
      const int before = c->itemsWithPanels().size();
      // Delete works on the selection; what the tools left selected must not go along with the
      // shape.
      c->composition()->clearSelection();
      shape->setSelected( true );
      QTest::keyClick( c->composerView(), Qt::Key_Delete );
      QCOMPARE( c->itemsWithPanels().size(), before - 1 );
      QVERIFY( !panel );
      QVERIFY( !c->itemDock()->widget() );

      // deleting the window deletes every item and panel, whatever the composition signals
      QList<QPointer<QWidget>> panels;
      for ( SkrComposerItem *item : c->itemsWithPanels() )
        panels << c->itemPanel( item );
      mApp->removeComposer( c );
      // Checked after the window is gone, so a panel that outlived it would show here.
      for ( const QPointer<QWidget> &p : panels )
        QVERIFY( !p );
    }

    void shippedTemplatesScaleBar_data()
    {
      QTest::addColumn<bool>( "projected" );
      QTest::newRow( "demo project, degrees" ) << false;
      QTest::newRow( "projected raster, metres" ) << true;
    }

    /**
     * The scale bar of every shipped template reads on the demo project and on a projected
     * one: its segments are neither slivers nor, all together, wider than the map.
     */
    void shippedTemplatesScaleBar()
    {
      QFETCH( bool, projected );
      if ( projected )
      {
        mApp->fileNew( false );
        QVERIFY( mApp->addRasterLayer( SkrTestUtils::copyTestData( QStringLiteral( "L7_ETMs.tif" ), mDir.path() ), QStringLiteral( "landsat" ) ) );
      }
      else
      {
        const QDir source( SkrTestUtils::testDataDir() + QStringLiteral( "/../../resources/demo" ) );
        const QString demo = mDir.filePath( QStringLiteral( "demo" ) );
        QVERIFY( QDir().mkpath( demo ) );
        // QFile::copy() does not overwrite, so a file already copied makes it return false; the
        // second condition lets that pass.
        for ( const QString &file : source.entryList( QDir::Files ) )
          QVERIFY( QFile::copy( source.filePath( file ), demo + '/' + file ) || QFile::exists( demo + '/' + file ) );
        QVERIFY( mApp->addProject( demo + QStringLiteral( "/demo.skr" ) ) );
      }
      mApp->mapCanvas()->zoomToFullExtent();
      mApp->mapCanvas()->stopRendering();
      const bool metres = mApp->mapCanvas()->mapUnits() == Skerry::Meters;
      // Makes sure that the project has the kind of units the row is about before any scale bar is
      // judged.
      QCOMPARE( metres, projected );

      SkrComposerManager manager( mApp, Qt::WindowFlags() );
      for ( int i = 1; i < manager.mTemplate->count(); ++i )
      {
        const QString name = manager.mTemplate->itemText( i );
        SkrComposer *c = composerFromTemplate( manager, i );
        QVERIFY( c );
        SkrComposerMap *map = itemsOf<SkrComposerMap>( c ).value( 0 );
        SkrComposerScaleBar *bar = itemsOf<SkrComposerScaleBar>( c ).value( 0 );
        QVERIFY( map && bar );
        QCOMPARE( bar->composerMap(), map );
        QVERIFY2( map->extent().intersects( mApp->mapCanvas()->fullExtent() ), qPrintable( name ) );
        const double segment = bar->segmentMillimeters();
        const QString what = QStringLiteral( "%1: %2 units a segment, %3 mm of a %4 mm map" )
                             .arg( name ).arg( bar->numUnitsPerSegment() ).arg( segment ).arg( map->rect().width() );
        // A segment under 5 mm could hardly be read. The next check takes all segments together,
        // so a bar may not be longer than its map is wide.
        QVERIFY2( segment >= 5, qPrintable( what ) );
        QVERIFY2( segment * bar->numSegments() <= map->rect().width(), qPrintable( what ) );
        // the labels are round numbers
        const double units = bar->numUnitsPerSegment();
        // Strips the power of ten from the length of a segment: 20000 gives 20000 / 10^4 = 2,
        // which passes, while 2500 gives 2.5 and fails. The labels may thus start with 1, 2 or 5
        // only.
        const double leading = units / std::pow( 10.0, std::floor( std::log10( units ) ) );
        QVERIFY2( std::fabs( leading - 1 ) < 1e-9 || std::fabs( leading - 2 ) < 1e-9 || std::fabs( leading - 5 ) < 1e-9, qPrintable( what ) );
        // and the bar's box holds them
        QVERIFY2( bar->rect().width() >= segment * bar->numSegments(), qPrintable( what ) );
      }

      // back to the test layer the other tests use
      mApp->fileNew( false );
      mLayer = mApp->addVectorLayer( SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() ), QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( mLayer );
      mApp->mapCanvas()->zoomToFullExtent();
      mApp->mapCanvas()->stopRendering();
    }

    /**
     * A new picture's panel lists the pictures of the search directories once the view's
     * handler has returned: every picture once, as an icon of at most 30 x 30, a file that is
     * no picture left out; "Abort" leaves the rest of a directory; a directory removed, or a
     * composer removed, while it loads stops loading.
     */
    void picturePreviews()
    {
      const QString folder = previewFolder();
      QVERIFY( !folder.isEmpty() );
      const QString few = mDir.filePath( QStringLiteral( "fewpreviews" ) );
      QVERIFY( QDir().mkpath( few ) );
      QImage image( 640, 480, QImage::Format_RGB32 );
      image.fill( Qt::darkCyan );
      for ( int i = 0; i < 3; ++i )
        QVERIFY( image.save( QStringLiteral( "%1/small%2.jpg" ).arg( few ).arg( i ) ) );
      // Stored before a panel is made, since the panel takes its directories from here. The large
      // folder comes first, so the small one shows whether loading goes on after it.
      QSettings().setValue( QStringLiteral( "/Composer/PictureWidgetDirectories" ), QStringList { folder, few } );

      // Picks the entries by the file path kept with each one. The slash after the directory keeps
      // out a folder whose name merely starts the same way.
      const auto entriesIn = []( SkrComposerPictureWidget * panel, const QString & directory )
      {
        QList<QListWidgetItem *> entries;
        for ( int i = 0; i < panel->mPreviewListWidget->count(); ++i )
        {
          if ( panel->mPreviewListWidget->item( i )->data( Qt::UserRole ).toString().startsWith( directory + '/' ) )
            entries << panel->mPreviewListWidget->item( i );
        }
        return entries;
      };

      SkrComposerPictureWidget *panel = pictureAddedWithTheTool();
      QVERIFY( panel );
      // True right after the mouse release: the icons are made later, from the event loop, and not
      // inside the view's handler.
      QVERIFY( panel->isLoadingPreviews() );
      QTRY_VERIFY_WITH_TIMEOUT( !panel->isLoadingPreviews(), 120000 );
      // The progress dialog has to be gone along with the loading.
      QVERIFY( !panel->findChild<QProgressDialog *>() );
      QList<QListWidgetItem *> entries = entriesIn( panel, folder );
      QCOMPARE( entries.size(), PREVIEW_PICTURES );
      QSet<QString> paths;
      for ( QListWidgetItem *entry : entries )
      {
        paths.insert( entry->data( Qt::UserRole ).toString() );
        QVERIFY( entry->text().isEmpty() );
        const QList<QSize> sizes = entry->icon().availableSizes();
        QCOMPARE( sizes.size(), 1 );
        // 640 x 480 reduced to a width of 30 would be 22.5 high, which is cut to 22. A single size
        // in the icon means that the full picture is not kept with it.
        QCOMPARE( sizes.first(), QSize( 30, 22 ) );
      }
      // A set drops repeats, so the same number again shows that no picture is listed twice.
      QCOMPARE( paths.size(), PREVIEW_PICTURES );
      QCOMPARE( entriesIn( panel, few ).size(), 3 );
      QVERIFY( panel->mSearchDirectoriesComboBox->findText( folder ) >= 0 );

      // "Abort" leaves the rest of that directory; the next directory is still listed
      panel = pictureAddedWithTheTool();
      QVERIFY( panel );
      // Waiting for the first entry makes sure that this directory is being loaded when the button
      // is pressed.
      QTRY_VERIFY_WITH_TIMEOUT( !entriesIn( panel, folder ).isEmpty(), 60000 );
      QProgressDialog *progress = panel->findChild<QProgressDialog *>();
      QVERIFY( progress );
      QCOMPARE( progress->labelText().left( 18 ), QStringLiteral( "Creating icon for " ) );
      progress->findChild<QPushButton *>()->click();
      QTRY_VERIFY_WITH_TIMEOUT( !panel->isLoadingPreviews(), 60000 );
      // Less than the whole folder shows that the loading stopped early; the 300 pictures leave
      // time for the click to come in between.
      QVERIFY( entriesIn( panel, folder ).size() < PREVIEW_PICTURES );
      QCOMPARE( entriesIn( panel, few ).size(), 3 );

      // a directory removed while it loads stops loading
      panel = pictureAddedWithTheTool();
      QVERIFY( panel );
      QTRY_VERIFY_WITH_TIMEOUT( !entriesIn( panel, folder ).isEmpty(), 60000 );
      panel->mSearchDirectoriesComboBox->setCurrentIndex( panel->mSearchDirectoriesComboBox->findText( folder ) );
      panel->mRemoveDirectoryButton->click();
      // Looked at now and again when loading has ended, so an icon that was being made during the
      // removal cannot turn up late.
      QVERIFY( entriesIn( panel, folder ).isEmpty() );
      QTRY_VERIFY_WITH_TIMEOUT( !panel->isLoadingPreviews(), 60000 );
      QVERIFY( entriesIn( panel, folder ).isEmpty() );
      QCOMPARE( entriesIn( panel, few ).size(), 3 );
      QCOMPARE( QSettings().value( QStringLiteral( "/Composer/PictureWidgetDirectories" ) ).toStringList(), QStringList { few } );

      // a composer removed while its panel loads
      QSettings().setValue( QStringLiteral( "/Composer/PictureWidgetDirectories" ), QStringList { folder } );
      panel = pictureAddedWithTheTool();
      QVERIFY( panel );
      QPointer<SkrComposerPictureWidget> loading( panel );
      QVERIFY( panel->isLoadingPreviews() );
      mApp->removeAllComposers();
      QVERIFY( !loading );
      // Lets events run for a moment, so a loading step still queued for the deleted panel would
      // come up here and not in a later test.
      QTest::qWait( 100 );
      QSettings().remove( QStringLiteral( "/Composer/PictureWidgetDirectories" ) );
    }

    void closingWhilePreviewsLoad_data()
    {
      QTest::addColumn<bool>( "exit" );
      QTest::newRow( "New Project" ) << false;
      // the last row of the last test: the main window ends
      QTest::newRow( "Exit" ) << true;
    }

    /**
     * "New Project" or "Exit", answered with "Discard", while the icons of a picture just
     * added are being made (as soon as events go through after the mouse release that added
     * it): the composer goes, its panel's loading with it, and nothing else is touched.
     */
    void closingWhilePreviewsLoad()
    {
      QFETCH( bool, exit );
      const QString folder = previewFolder();
      QVERIFY( !folder.isEmpty() );
      QSettings().setValue( QStringLiteral( "/Composer/PictureWidgetDirectories" ), QStringList { folder } );

      SkrComposer *c = shownComposer();
      QVERIFY( c );
      c->mActionAddImage->trigger();
      // Answers the question about unsaved changes; it has to stand ready before the timer
      // triggers the action.
      SkrModalCloser discard( QMessageBox::Discard );
      bool loadingAtTheClose = false;
      // Queued before the drag, so it fires at the first event processing after the release that
      // adds the picture. loadingAtTheClose is captured by reference and outlives the timer, since
      // the test waits below until the composer is gone.
      QTimer::singleShot( 0, mApp, [this, c, exit, &loadingAtTheClose]
      {
        for ( SkrComposerPicture *picture : itemsOf<SkrComposerPicture>( c ) )
        {
          // The progress dialog is a child of the panel while icons are being made, so its
          // presence is taken as the sign of loading.
          if ( QWidget *panel = c->itemPanel( picture ) )
            loadingAtTheClose = panel->findChild<QProgressDialog *>() != nullptr;
        }
        ( exit ? mApp->mActionExit : mApp->mActionNewProject )->trigger();
      } );
      drag( c->composerView(), QPointF( 20, 20 ), QPointF( 60, 60 ) );
      // Runs the event loop, in which the timer fires. From here on c may be deleted and is not
      // used again.
      QTRY_VERIFY( mApp->composerWindows().isEmpty() );
      // Without this the test could pass with a close that came after the loading, which is not
      // the case it is about.
      QVERIFY( loadingAtTheClose );
      QCOMPARE( discard.titles(), QStringList { QStringLiteral( "Save?" ) } );
      QSettings().remove( QStringLiteral( "/Composer/PictureWidgetDirectories" ) );
      // After Exit there is no main window to go on with, so no layer is loaded again.
      if ( exit )
        return;

      // the main window works on, with the test layer again
      mLayer = mApp->addVectorLayer( SkrTestUtils::copyTestData( QStringLiteral( "lux.shp" ), mDir.path() ), QStringLiteral( "lux" ), QStringLiteral( "ogr" ) );
      QVERIFY( mLayer );
      mApp->mapCanvas()->zoomToFullExtent();
      mApp->mapCanvas()->stopRendering();
    }
};

// The class with Q_OBJECT is declared in this source file, so the .moc line below has to stay for
// its meta-object code to be compiled in.
SKERRY_TEST_MAIN( TestSkrComposer )
#include "testskrcomposer.moc"
