/*
 * Drives a composer view with synthetic mouse and key events and checks the composition behind it.
 * Each test builds its own renderer, composition and shown view, fits a page of 297 by 210 mm into
 * it, and aims events through at(), which turns scene millimetres into viewport pixels. The spies
 * on the view's signals show what a tool reported, while the composition's item list and undo
 * stack show what it did. The view has to have its composition, size and scale before the first
 * event, since the pixel positions are computed from them.
 */
#include "skrtestutils.h"

#include "skrcomposerarrow.h"
#include "skrcomposerattributetable.h"
#include "skrcomposeritemgroup.h"
#include "skrcomposerlabel.h"
#include "skrcomposerlegend.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposerscalebar.h"
#include "skrcomposershape.h"
#include "skrcomposerview.h"
#include "skrcomposition.h"
#include "skrmaprenderer.h"

#include <QSignalSpy>
#include <QUndoStack>

/**
 * The composer view's tools driven by the mouse and keyboard: each adding tool makes its
 * item (on the undo stack) and finishes; select, move, delete, grouping and painting off.
 */
class TestSkrComposerView : public QObject
{
    Q_OBJECT

  private:
    //! The view point of the scene point \a mm.
    static QPoint at( SkrComposerView &view, const QPointF &mm )
    {
      // The result is rounded to whole pixels. With 297 mm across a view 600 pixels wide a pixel
      // is about half a millimetre, which is why positions set by the mouse are compared with a
      // tolerance.
      return view.mapFromScene( mm );
    }

    // Presses at one scene point, moves once and releases at the other. The tool in use sees a
    // single move event, straight at the end point.
    static void drag( SkrComposerView &view, const QPointF &from, const QPointF &to )
    {
      QTest::mousePress( view.viewport(), Qt::LeftButton, Qt::NoModifier, at( view, from ) );
      // The move is built by hand so that it carries the left button as held down. The button that
      // caused the event is NoButton, as is usual for a move.
      QMouseEvent move( QEvent::MouseMove, at( view, to ), Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( view.viewport(), &move );
      QTest::mouseRelease( view.viewport(), Qt::LeftButton, Qt::NoModifier, at( view, to ) );
    }

  private slots:
    // Each row gives a tool, the item type it must make and whether it is used by dragging out a
    // box or by one click. Rectangle, ellipse and triangle share the type ComposerShape, so the
    // type alone does not tell these three apart.
    void addingTools_data()
    {
      QTest::addColumn<int>( "tool" );
      QTest::addColumn<int>( "itemType" );
      QTest::addColumn<bool>( "byDrag" );
      QTest::newRow( "map" ) << int( SkrComposerView::AddMap ) << int( SkrComposerItem::ComposerMap ) << true;
      QTest::newRow( "picture" ) << int( SkrComposerView::AddPicture ) << int( SkrComposerItem::ComposerPicture ) << true;
      QTest::newRow( "rectangle" ) << int( SkrComposerView::AddRectangle ) << int( SkrComposerItem::ComposerShape ) << true;
      QTest::newRow( "ellipse" ) << int( SkrComposerView::AddEllipse ) << int( SkrComposerItem::ComposerShape ) << true;
      QTest::newRow( "triangle" ) << int( SkrComposerView::AddTriangle ) << int( SkrComposerItem::ComposerShape ) << true;
      QTest::newRow( "table" ) << int( SkrComposerView::AddTable ) << int( SkrComposerItem::ComposerAttributeTable ) << true;
      QTest::newRow( "arrow" ) << int( SkrComposerView::AddArrow ) << int( SkrComposerItem::ComposerArrow ) << true;
      QTest::newRow( "label" ) << int( SkrComposerView::AddLabel ) << int( SkrComposerItem::ComposerLabel ) << false;
      QTest::newRow( "legend" ) << int( SkrComposerView::AddLegend ) << int( SkrComposerItem::ComposerLegend ) << false;
      QTest::newRow( "scale bar" ) << int( SkrComposerView::AddScalebar ) << int( SkrComposerItem::ComposerScaleBar ) << false;
    }

    // Uses one tool on an empty composition, then checks the signals, the new item's place and the
    // undo entry.
    void addingTools()
    {
      QFETCH( int, tool );
      QFETCH( int, itemType );
      QFETCH( bool, byDrag );

      SkrMapRenderer renderer;
      SkrComposition composition( &renderer );
      SkrComposerView view;
      view.resize( 600, 500 );
      view.setComposition( &composition );
      view.show();
      view.fitInView( QRectF( 0, 0, 297, 210 ), Qt::KeepAspectRatio );
      QVERIFY( QTest::qWaitForWindowExposed( &view ) );

      // Created after the setup, so the counts below cover just the choice of the tool and its
      // use.
      QSignalSpy finished( &view, &SkrComposerView::actionFinished );
      QSignalSpy selected( &view, &SkrComposerView::selectedItemChanged );
      view.setCurrentTool( static_cast<SkrComposerView::Tool>( tool ) );
      if ( byDrag )
        drag( view, QPointF( 40, 40 ), QPointF( 140, 110 ) );
      else
        QTest::mouseClick( view.viewport(), Qt::LeftButton, Qt::NoModifier, at( view, QPointF( 40, 40 ) ) );

      QCOMPARE( finished.count(), 1 );
      const QList<SkrComposerItem *> items = composition.zOrderedItems();
      QCOMPARE( items.size(), 1 );
      SkrComposerItem *item = items.first();
      QCOMPARE( item->type(), itemType );
      // The last emission is the one compared, so earlier changes of the selection while the tool
      // works do no harm.
      QCOMPARE( selected.last().at( 0 ).value<SkrComposerItem *>(), item );
      QVERIFY( item->isSelected() );
      if ( itemType == SkrComposerItem::ComposerArrow )
      {
        // An arrow is defined by its two end points, so these are compared with the drag's ends
        // instead of the item's position and width.
        const SkrComposerArrow *arrow = static_cast<SkrComposerArrow *>( item );
        QVERIFY( QLineF( arrow->startPoint(), QPointF( 40, 40 ) ).length() < 2 );
        QVERIFY( QLineF( arrow->stopPoint(), QPointF( 140, 110 ) ).length() < 2 );
      }
      else
      {
        // Items other than arrows sit at the press point, x = 40. A dragged one is 140 - 40 = 100
        // mm wide; a clicked one has no width given by the mouse, so its width is not compared.
        QVERIFY( qAbs( item->transform().dx() - 40 ) < 2 );
        if ( byDrag )
          QVERIFY( qAbs( item->rect().width() - 100 ) < 2 );
      }
      if ( tool == SkrComposerView::AddTriangle )
        QCOMPARE( static_cast<SkrComposerShape *>( item )->shapeType(), SkrComposerShape::Triangle );

      // the addition is one undo entry
      QCOMPARE( composition.undoStack()->count(), 1 );
      // The item is still used after the undo, so undoing may take it out of the scene but must
      // not delete it: redo has to put the same object back.
      composition.undoStack()->undo();
      QVERIFY( !item->scene() );
      composition.undoStack()->redo();
      QCOMPARE( item->scene(), &composition );
    }

    // One long scenario whose steps build on each other: the positions, the selection and the undo
    // stack left by one step are what the next starts from. Inserting a step in between shifts the
    // numbers further down.
    void selectMoveDeleteAndGroup()
    {
      SkrMapRenderer renderer;
      SkrComposition composition( &renderer );
      SkrComposerView view;
      view.resize( 600, 500 );
      view.setComposition( &composition );
      view.show();
      view.fitInView( QRectF( 0, 0, 297, 210 ), Qt::KeepAspectRatio );
      QVERIFY( QTest::qWaitForWindowExposed( &view ) );

      SkrComposerShape *a = new SkrComposerShape( 20, 20, 40, 30, &composition );
      composition.addComposerShape( a );
      SkrComposerShape *b = new SkrComposerShape( 100, 60, 40, 30, &composition );
      composition.addComposerShape( b );

      // a click selects, a drag moves through one undo entry
      view.setCurrentTool( SkrComposerView::Select );
      QSignalSpy selected( &view, &SkrComposerView::selectedItemChanged );
      QTest::mouseClick( view.viewport(), Qt::LeftButton, Qt::NoModifier, at( view, QPointF( 40, 35 ) ) );
      QCOMPARE( selected.last().at( 0 ).value<SkrComposerItem *>(), static_cast<SkrComposerItem *>( a ) );
      drag( view, QPointF( 40, 35 ), QPointF( 60, 45 ) );
      // The drag goes 20 mm right and 10 mm down, which takes the shape from (20, 20) to (40, 30).
      QVERIFY( qAbs( a->transform().dx() - 40 ) < 1.5 );
      QVERIFY( qAbs( a->transform().dy() - 30 ) < 1.5 );
      // One entry in total means that adding the two shapes directly and the selecting click
      // pushed nothing.
      QCOMPARE( composition.undoStack()->count(), 1 );
      // a click on empty paper selects nothing
      QTest::mouseClick( view.viewport(), Qt::LeftButton, Qt::NoModifier, at( view, QPointF( 250, 180 ) ) );
      // The signal is emitted for an empty selection too, carrying a null item.
      QVERIFY( !selected.last().at( 0 ).value<SkrComposerItem *>() );

      // the arrow keys move the selection by a millimetre
      a->setSelected( true );
      // The step of the key is exact, without pixel rounding, so it is measured from the present
      // position and compared without a tolerance.
      const double x = a->transform().dx();
      QTest::keyClick( view.viewport(), Qt::Key_Right );
      QCOMPARE( a->transform().dx(), x + 1 );

      // grouping: the group moves its members and is what a click selects
      b->setSelected( true );
      view.groupItems();
      const QList<SkrComposerItem *> selection = composition.selectedComposerItems();
      QCOMPARE( selection.size(), 1 );
      // The cast gives null for another kind of item, which the next check turns into a plain
      // failure.
      SkrComposerItemGroup *group = dynamic_cast<SkrComposerItemGroup *>( selection.first() );
      QVERIFY( group );
      QCOMPARE( group->items().size(), 2 );
      // The point lies inside b, which covers 100 to 140 by 60 to 90, yet the group must be found
      // and not its member.
      QCOMPARE( composition.composerItemAt( QPointF( 120, 75 ) ), static_cast<SkrComposerItem *>( group ) );
      const double bx = b->transform().dx();
      group->move( 5, 0 );
      QCOMPARE( b->transform().dx(), bx + 5 );
      // undoing the grouping frees the members, redoing it takes them again
      composition.undoStack()->undo();
      // As with a single item, the group object has to outlive its undo so that redo can bring it
      // back.
      QVERIFY( !group->scene() );
      QVERIFY( b->flags() & QGraphicsItem::ItemIsSelectable );
      composition.undoStack()->redo();
      QVERIFY( !( b->flags() & QGraphicsItem::ItemIsSelectable ) );
      group->setSelected( true );
      view.ungroupItems();
      // Either outcome is accepted: the group has left the scene or it remains there without
      // members.
      QVERIFY( !group->scene() || group->items().isEmpty() );
      // The group's move took b to x = 105, so its centre is now at 125.
      QCOMPARE( composition.composerItemAt( QPointF( 125, 75 ) ), static_cast<SkrComposerItem *>( b ) );

      // Delete removes the selection, undoably
      composition.clearSelection();
      // With the selection cleared first, b is all that Delete can remove, hence the single
      // itemRemoved.
      b->setSelected( true );
      QSignalSpy removed( &view, &SkrComposerView::itemRemoved );
      QTest::keyClick( view.viewport(), Qt::Key_Delete );
      QCOMPARE( removed.count(), 1 );
      QVERIFY( !b->scene() );
      composition.undoStack()->undo();
      QCOMPARE( b->scene(), &composition );

      // with painting off the view paints nothing, but keeps its state
      view.setPaintingEnabled( false );
      QVERIFY( !view.paintingEnabled() );
      view.repaint();
      view.setPaintingEnabled( true );
    }

    // Drags the content of a map item and checks the shift of its extent and the undo.
    void moveItemContent()
    {
      SkrMapRenderer renderer;
      renderer.setOutputSize( QSize( 100, 100 ), 96 );
      renderer.setExtent( SkrRectangle( 0, 0, 100, 100 ) );
      SkrComposition composition( &renderer );
      SkrComposerView view;
      view.resize( 600, 500 );
      view.setComposition( &composition );
      view.show();
      view.fitInView( QRectF( 0, 0, 297, 210 ), Qt::KeepAspectRatio );
      QVERIFY( QTest::qWaitForWindowExposed( &view ) );

      SkrComposerMap *map = new SkrComposerMap( &composition, 20, 20, 100, 100 );
      // 100 map units over a frame 100 mm wide give the scale of 1 unit per mm that the expected
      // shift rests on.
      map->setNewExtent( SkrRectangle( 0, 0, 100, 100 ) );
      composition.addComposerMap( map );
      map->setPreviewMode( SkrComposerMap::Rectangle );

      view.setCurrentTool( SkrComposerView::MoveItemContent );
      // The drag starts at (50, 50), inside the frame, which covers 20 to 120 both ways.
      drag( view, QPointF( 50, 50 ), QPointF( 70, 50 ) );
      // dragged 20 mm right over 1 map unit per mm: the extent moved 20 units west
      QVERIFY( qAbs( map->extent().xMinimum() + 20 ) < 1.0 );
      QCOMPARE( composition.undoStack()->count(), 1 );
      composition.undoStack()->undo();
      QCOMPARE( map->extent().xMinimum(), 0.0 );
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc file has to be included after
// it.
SKERRY_TEST_MAIN( TestSkrComposerView )
#include "testskrcomposerview.moc"
