#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrannotationitem.h"
#include "skrfeature.h"
#include "skrformannotationdialog.h"
#include "skrformannotationitem.h"
#include "skrgeometry.h"
#include "skrlegend.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaptoolannotation.h"
#include "skrmarkersymbolv2.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrtextannotationdialog.h"
#include "skrtextannotationitem.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <ogr_core.h>

#include <functional>
#include <memory>

namespace
{
  //! Runs \a handler on each modal dialog that opens, once per dialog.
  class ModalHandler
  {
    public:
      explicit ModalHandler( std::function<void( QWidget * )> handler )
        : mHandler( std::move( handler ) )
      {
        QObject::connect( &mTimer, &QTimer::timeout, [this]
        {
          QWidget *w = QApplication::activeModalWidget();
          if ( w && w != mLast )
          {
            mLast = w;
            ++mCount;
            mHandler( w );
          }
        } );
        mTimer.start( 10 );
      }
      int count() const { return mCount; }
    private:
      std::function<void( QWidget * )> mHandler;
      QTimer mTimer;
      QPointer<QWidget> mLast;
      int mCount = 0;
  };

  //! Answers the next colour dialog with \a color.
  std::function<void( QWidget * )> chooseColor( const QColor &color )
  {
    return [color]( QWidget * w )
    {
      if ( QColorDialog *dialog = qobject_cast<QColorDialog *>( w ) )
      {
        dialog->setCurrentColor( color );
        dialog->accept();
      }
    };
  }
}

// The annotation tools on the main window's canvas (create, select, move, resize, hide,
// delete, edit), the annotation dialogs, and annotations in the project file.
class TestSkrAnnotations : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;

    SkrMapCanvas *canvas() { return mApp->mapCanvas(); }
    QWidget *viewport() { return mApp->mapCanvas()->viewport(); }
    SkrMapToolAnnotation *currentTool() { return dynamic_cast<SkrMapToolAnnotation *>( canvas()->mapTool() ); }

    //! A drag with the left button (or \a button) from \a from to \a to, in steps.
    void drag( QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton )
    {
      QTest::mousePress( viewport(), button, Qt::NoModifier, from );
      for ( int i = 1; i <= 4; ++i )
      {
        const QPoint p = from + ( to - from ) * i / 4;
        QMouseEvent move( QEvent::MouseMove, p, viewport()->mapToGlobal( p ), Qt::NoButton, button, Qt::NoModifier );
        QApplication::sendEvent( viewport(), &move );
      }
      QTest::mouseRelease( viewport(), button, Qt::NoModifier, to );
    }

    SkrTextAnnotationItem *onlyTextItem()
    {
      const QList<SkrAnnotationItem *> items = mApp->canvasAnnotationItems();
      return items.size() == 1 ? dynamic_cast<SkrTextAnnotationItem *>( items.first() ) : nullptr;
    }

    //! A text item at map (100, 100) with its frame from pixel (150, 100) to (350, 150).
    SkrTextAnnotationItem *textItem( const QString &text = QStringLiteral( "note" ) )
    {
      SkrTextAnnotationItem *item = new SkrTextAnnotationItem( canvas() );
      QTextDocument doc;
      doc.setPlainText( text );
      item->setDocument( &doc );
      item->setMapPosition( SkrPoint( 100, 100 ) );
      item->setOffsetFromReferencePoint( QPointF( 50, -100 ) );
      item->setFrameSize( QSizeF( 200, 50 ) );
      return item;
    }

    SkrVectorLayer *pointLayer()
    {
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=name:string" ), QStringLiteral( "towns" ), QStringLiteral( "memory" ), false );
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT(100 100)" ) ) );
      f.addAttribute( 0, QStringLiteral( "Aldby" ) );
      layer->dataProvider()->addFeatures( SkrFeatureList() << f );
      layer->updateExtents();
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
      return layer;
    }

    QString writeForm( const QString &name )
    {
      const QString path = mDir.filePath( name );
      QFile file( path );
      if ( !file.open( QIODevice::WriteOnly ) )
        return QString();
      file.write( "<?xml version=\"1.0\"?><ui version=\"4.0\"><class>F</class><widget class=\"QWidget\" name=\"F\">"
                  "<layout class=\"QVBoxLayout\" name=\"l\"><item><widget class=\"QLineEdit\" name=\"name\"/></item></layout>"
                  "</widget></ui>" );
      return path;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      QSettings().setValue( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "useGlobal" ) );
      mApp = new SkerryApp( nullptr, false );
      mApp->setBatchMode( true );
      mApp->show();
      QVERIFY( QTest::qWaitForWindowExposed( mApp ) );
    }

    void cleanupTestCase()
    {
      SkrProject::instance()->dirty( false );
      delete mApp;
    }

    void init()
    {
      mApp->fileNew( false );
      canvas()->resize( 400, 300 );
      QCoreApplication::processEvents();
      // one map unit per pixel, and the pixel (x, y) showing the map point (x, 300 - y)
      const int width = canvas()->viewport()->width();
      const int height = canvas()->viewport()->height();
      QVERIFY( width >= 400 && height >= 300 );
      canvas()->setExtent( SkrRectangle( 0, 300 - height, width, 300 ) );
      QVERIFY( std::abs( canvas()->mapUnitsPerPixel() - 1 ) < 1e-9 );
    }

    // The text tool places a selected text item where the user clicks on the empty map, with
    // any button; a click on an item selects it instead.
    void createAndSelect_data()
    {
      QTest::addColumn<int>( "button" );
      QTest::newRow( "left" ) << int( Qt::LeftButton );
      QTest::newRow( "right" ) << int( Qt::RightButton );
      QTest::newRow( "middle" ) << int( Qt::MiddleButton );
    }

    void createAndSelect()
    {
      QFETCH( int, button );
      mApp->addTextAnnotation();
      QVERIFY( currentTool() );
      const auto click = [this, button]( const QPoint & p )
      {
        QTest::mouseClick( viewport(), Qt::MouseButton( button ), Qt::NoModifier, p );
      };
      click( QPoint( 100, 150 ) );
      SkrTextAnnotationItem *first = onlyTextItem();
      QVERIFY( first );
      QVERIFY( first->isSelected() );
      QCOMPARE( first->frameSize(), QSizeF( 200, 100 ) );
      QCOMPARE( first->pos(), QPointF( 100, 150 ) );
      QVERIFY( std::abs( first->mapPosition().x() - 100 ) <= 1 && std::abs( first->mapPosition().y() - 150 ) <= 1 );

      // a second click elsewhere: a second item, the only one selected
      click( QPoint( 30, 280 ) );
      QCOMPARE( mApp->canvasAnnotationItems().size(), 2 );
      QVERIFY( !first->isSelected() );

      // the move tool creates nothing; a click on an item selects it, on the empty map clears the selection
      mApp->modifyAnnotation();
      QTest::mouseClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 100 ) );
      QVERIFY( first->isSelected() );
      QCOMPARE( currentTool()->firstSelectedAnnotationItem(), first );
      QTest::mouseClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 390, 290 ) );
      QCOMPARE( mApp->canvasAnnotationItems().size(), 2 );
      QVERIFY( !currentTool()->firstSelectedAnnotationItem() );

      // dragging the anchor with another button than the left one moves nothing
      QTest::mouseClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 200, 100 ) );
      QVERIFY( first->isSelected() );
      drag( QPoint( 100, 150 ), QPoint( 140, 170 ), Qt::RightButton );
      QCOMPARE( first->pos(), QPointF( 100, 150 ) );
      QCOMPARE( mApp->canvasAnnotationItems().size(), 2 );
    }

    // Dragging the grabbed part of the selected item moves or resizes it; the frame flips
    // when an edge crosses the opposite one and never gets smaller than the item's minimum.
    void moveAndResize()
    {
      SkrTextAnnotationItem *item = textItem();
      mApp->modifyAnnotation();

      // the first press only selects; dragging during it changes nothing
      drag( QPoint( 250, 125 ), QPoint( 270, 135 ) );
      QVERIFY( item->isSelected() );
      QCOMPARE( item->offsetFromReferencePoint(), QPointF( 50, -100 ) );

      // the frame moves, the anchor stays
      drag( QPoint( 250, 125 ), QPoint( 270, 135 ) );
      QCOMPARE( item->offsetFromReferencePoint(), QPointF( 70, -90 ) );
      QCOMPARE( item->pos(), QPointF( 100, 200 ) );

      // the anchor moves to the mouse
      drag( QPoint( 100, 200 ), QPoint( 120, 190 ) );
      QCOMPARE( item->pos(), QPointF( 120, 190 ) );
      QVERIFY( std::abs( item->mapPosition().x() - 120 ) <= 1 );

      // a loose item moves as a whole with its frame
      item->setMapPositionFixed( false );
      const QPointF offset = item->offsetFromReferencePoint();
      drag( QPoint( 290, 140 ), QPoint( 300, 150 ) );
      QCOMPARE( item->offsetFromReferencePoint(), offset );
      QCOMPARE( item->pos(), QPointF( 130, 200 ) );
      item->setMapPositionFixed( true );

      // frame now from (200, 110) to (400, 160): the right edge dragged left
      QCOMPARE( item->pos() + item->offsetFromReferencePoint(), QPointF( 200, 110 ) );
      drag( QPoint( 400, 135 ), QPoint( 350, 135 ) );
      QCOMPARE( item->frameSize(), QSizeF( 150, 50 ) );
      // past the left edge: the frame flips, the dragged edge now on the left
      drag( QPoint( 350, 135 ), QPoint( 150, 135 ) );
      QCOMPARE( item->pos().x() + item->offsetFromReferencePoint().x(), 150.0 );
      QCOMPARE( item->frameSize().width(), 50.0 );
      // the bottom-right corner pushed up onto the top edge keeps the minimum height
      const QPointF topLeft = item->pos() + item->offsetFromReferencePoint();
      const QPoint corner = ( topLeft + QPointF( item->frameSize().width(), item->frameSize().height() ) ).toPoint();
      drag( corner, corner + QPoint( 0, -48 ) );
      QCOMPARE( item->frameSize().height(), item->minimumFrameSize().height() );
      QVERIFY( item->frameSize().width() >= item->minimumFrameSize().width() );

      // hovering shows the part's cursor; the release restores the tool's arrow
      QMouseEvent hover( QEvent::MouseMove, item->pos(), Qt::NoButton, Qt::NoButton, Qt::NoModifier );
      QApplication::sendEvent( viewport(), &hover );
      QCOMPARE( canvas()->cursor().shape(), Qt::SizeAllCursor );
      QMouseEvent hoverCorner( QEvent::MouseMove, item->pos() + item->offsetFromReferencePoint(), Qt::NoButton, Qt::NoButton, Qt::NoModifier );
      QApplication::sendEvent( viewport(), &hoverCorner );
      QCOMPARE( canvas()->cursor().shape(), Qt::SizeFDiagCursor );
      QTest::mouseRelease( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 5, 5 ) );
      QCOMPARE( canvas()->cursor().shape(), Qt::ArrowCursor );
    }

    // Control+T hides and shows the text items (not forms); Delete removes the selected item;
    // the tool does nothing with other keys: they stay with the canvas.
    void keys()
    {
      SkrTextAnnotationItem *text = textItem();
      SkrFormAnnotationItem *form = new SkrFormAnnotationItem( canvas() );
      mApp->modifyAnnotation();
      // keys the canvas hands on to the tool; what the tool ignored would reach the main window
      QSignalSpy handedOn( mApp, &SkerryApp::keyPressed );
      const auto press = [this]( int key, Qt::KeyboardModifiers modifiers )
      {
        canvas()->setFocus();
        QTest::keyClick( canvas(), Qt::Key( key ), modifiers );
      };

      press( Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier );
      press( Qt::Key_T, Qt::NoModifier );
      QVERIFY( text->isVisible() );
      press( Qt::Key_T, Qt::ControlModifier );
      QVERIFY( !text->isVisible() );
      QVERIFY( form->isVisible() );
      press( Qt::Key_T, Qt::ControlModifier );
      QVERIFY( text->isVisible() );

      // Delete without a selection, and a letter: nothing
      press( Qt::Key_Delete, Qt::NoModifier );
      press( Qt::Key_A, Qt::NoModifier );
      QCOMPARE( mApp->canvasAnnotationItems().size(), 2 );
      QCOMPARE( handedOn.count(), 0 );

      // an arrow key still pans the map under the tool
      const SkrRectangle before = canvas()->extent();
      QTest::keyClick( canvas(), Qt::Key_Right );
      QVERIFY( canvas()->extent().xMinimum() > before.xMinimum() );

      text->setSelected( true );
      QTest::keyClick( canvas(), Qt::Key_Delete );
      QCOMPARE( mApp->canvasAnnotationItems(), QList<SkrAnnotationItem *>() << form );
    }

    // The form tool ties its item to the current layer when that is a vector layer.
    void formToolLayer()
    {
      SkrVectorLayer *layer = pointLayer();
      mApp->addFormAnnotation();
      QVERIFY( mApp->setActiveLayer( layer ) );
      QCOMPARE( canvas()->currentLayer(), layer );
      QTest::mouseClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 50, 50 ) );
      QList<SkrAnnotationItem *> items = mApp->canvasAnnotationItems();
      QCOMPARE( items.size(), 1 );
      SkrFormAnnotationItem *tied = dynamic_cast<SkrFormAnnotationItem *>( items.first() );
      QVERIFY( tied );
      QCOMPARE( tied->vectorLayer(), layer );
      QCOMPARE( tied->frameSize(), QSizeF( 200, 100 ) );

      canvas()->setCurrentLayer( nullptr );
      QTest::mouseClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 350, 280 ) );
      items = mApp->canvasAnnotationItems();
      QCOMPARE( items.size(), 2 );
      for ( SkrAnnotationItem *item : items )
      {
        if ( item != tied )
          QVERIFY( !static_cast<SkrFormAnnotationItem *>( item )->vectorLayer() );
      }
    }

    // The text dialog edits a copy: Cancel keeps the item as it was, colours included; OK
    // hands over the text, the colours and the frame settings.
    void textDialog()
    {
      SkrTextAnnotationItem *item = textItem( QStringLiteral( "old text" ) );
      item->setFrameColor( Qt::black );
      item->setFrameBackgroundColor( Qt::white );

      for ( bool accept : { false, true } )
      {
        SkrTextAnnotationDialog dialog( item );
        QTextEdit *edit = dialog.findChild<QTextEdit *>( QStringLiteral( "mTextEdit" ) );
        edit->setPlainText( QStringLiteral( "bold new text" ) );
        // the first word bold: selected, then the bold button
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition( 0 );
        cursor.setPosition( 4, QTextCursor::KeepAnchor );
        edit->setTextCursor( cursor );
        dialog.findChild<QPushButton *>( QStringLiteral( "mBoldPushButton" ) )->setChecked( true );
        // moving into the bold word shows bold without changing anything
        cursor.setPosition( 2 );
        edit->setTextCursor( cursor );
        QVERIFY( dialog.findChild<QPushButton *>( QStringLiteral( "mBoldPushButton" ) )->isChecked() );
        cursor.setPosition( 8 );
        edit->setTextCursor( cursor );
        QVERIFY( !dialog.findChild<QPushButton *>( QStringLiteral( "mBoldPushButton" ) )->isChecked() );

        {
          ModalHandler red( chooseColor( Qt::red ) );
          QTest::mouseClick( dialog.findChild<QPushButton *>( QStringLiteral( "mFrameColorButton" ) ), Qt::LeftButton );
          QCOMPARE( red.count(), 1 );
        }
        {
          ModalHandler blue( chooseColor( Qt::blue ) );
          QTest::mouseClick( dialog.findChild<QPushButton *>( QStringLiteral( "mBackgroundColorButton" ) ), Qt::LeftButton );
          QCOMPARE( blue.count(), 1 );
        }
        dialog.findChild<QDoubleSpinBox *>( QStringLiteral( "mFrameWidthSpinBox" ) )->setValue( 3 );
        // colours are not the item's before OK
        QCOMPARE( item->frameColor(), QColor( Qt::black ) );
        QCOMPARE( item->frameBackgroundColor(), QColor( Qt::white ) );

        QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>( QStringLiteral( "mButtonBox" ) );
        box->button( accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel )->click();

        std::unique_ptr<QTextDocument> text( item->document() );
        if ( !accept )
        {
          QCOMPARE( text->toPlainText(), QStringLiteral( "old text" ) );
          QCOMPARE( item->frameColor(), QColor( Qt::black ) );
          QCOMPARE( item->frameBackgroundColor(), QColor( Qt::white ) );
          QCOMPARE( item->frameBorderWidth(), 1.0 );
        }
        else
        {
          QCOMPARE( text->toPlainText(), QStringLiteral( "bold new text" ) );
          QTextCursor bold( text.get() );
          bold.setPosition( 2 );
          QVERIFY( bold.charFormat().font().bold() );
          bold.setPosition( 8 );
          QVERIFY( !bold.charFormat().font().bold() );
          QCOMPARE( item->frameColor(), QColor( Qt::red ) );
          QCOMPARE( item->frameBackgroundColor(), QColor( Qt::blue ) );
          QCOMPARE( item->frameBorderWidth(), 3.0 );
          QVERIFY( item->markerSymbol() );
        }
      }

      // Delete removes the item and closes the dialog
      SkrTextAnnotationDialog dialog( item );
      dialog.show();
      dialog.findChild<QPushButton *>( QStringLiteral( "mDeleteButton" ) )->click();
      QVERIFY( !dialog.item() );
      QVERIFY( !dialog.isVisible() );
      QVERIFY( mApp->canvasAnnotationItems().isEmpty() );
    }

    // The form dialog: a cancelled file choice keeps the form there was; OK gives the form to
    // the item and to its layer.
    void formDialog()
    {
      SkrVectorLayer *layer = pointLayer();
      const QString first = writeForm( QStringLiteral( "first.ui" ) );
      const QString second = writeForm( QStringLiteral( "second.ui" ) );
      SkrFormAnnotationItem *item = new SkrFormAnnotationItem( canvas(), layer, false, 0 );
      item->setDesignerForm( first );

      SkrFormAnnotationDialog dialog( item );
      QLineEdit *path = dialog.findChild<QLineEdit *>( QStringLiteral( "mFileLineEdit" ) );
      QCOMPARE( path->text(), first );
      {
        ModalHandler cancel( []( QWidget * w ) { static_cast<QDialog *>( w )->reject(); } );
        dialog.findChild<QToolButton *>( QStringLiteral( "mBrowseToolButton" ) )->click();
        QCOMPARE( cancel.count(), 1 );
      }
      QCOMPARE( path->text(), first );
      path->setText( second );
      dialog.findChild<QDialogButtonBox *>( QStringLiteral( "mButtonBox" ) )->button( QDialogButtonBox::Ok )->click();
      QCOMPARE( item->designerForm(), second );
      QCOMPARE( layer->annotationForm(), second );
    }

    // A double click on an item opens its editor, modally; the editor is gone afterwards.
    void doubleClickOpensEditor()
    {
      textItem();
      mApp->modifyAnnotation();
      QStringList opened;
      {
        ModalHandler handler( [&opened]( QWidget * w )
        {
          opened << QString::fromLatin1( w->metaObject()->className() );
          static_cast<QDialog *>( w )->reject();
        } );
        QTest::mouseDClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 250, 125 ) );
        // on the empty map: nothing
        QTest::mouseDClick( viewport(), Qt::LeftButton, Qt::NoModifier, QPoint( 30, 280 ) );
      }
      QCOMPARE( opened, QStringList() << QStringLiteral( "SkrTextAnnotationDialog" ) );
      for ( QWidget *w : QApplication::topLevelWidgets() )
        QVERIFY( !qobject_cast<SkrTextAnnotationDialog *>( w ) );
    }

    // The annotations are saved with the project and read back; reading a project first
    // removes the annotations on the canvas.
    void projectRoundTrip()
    {
      // a layer whose features are saved (a memory layer's are not)
      const QString shapefile = mDir.filePath( QStringLiteral( "towns.shp" ) );
      QString error;
      QVERIFY2( SkrTestUtils::writeVector( shapefile, QStringLiteral( "ESRI Shapefile" ), QStringLiteral( "towns" ), wkbPoint, 0,
      { { QStringLiteral( "name" ), OFTString } }, { QStringLiteral( "POINT(100 100)" ) },
      { { QStringLiteral( "Aldby" ) } }, &error ), qPrintable( error ) );
      SkrVectorLayer *layer = mApp->addVectorLayer( shapefile, QStringLiteral( "towns" ), QStringLiteral( "ogr" ) );
      QVERIFY( layer );
      SkrTextAnnotationItem *text = textItem( QStringLiteral( "harbour office" ) );
      text->setFrameColor( QColor( 1, 2, 3 ) );
      SkrFormAnnotationItem *form = new SkrFormAnnotationItem( canvas(), layer, false, 0 );
      form->setDesignerForm( writeForm( QStringLiteral( "town.ui" ) ) );
      form->setMapPosition( SkrPoint( 100, 100 ) );
      QVERIFY( form->hasFeature() );

      const QString path = mDir.filePath( QStringLiteral( "annotations.skr" ) );
      SkrProject::instance()->setFileName( path );
      mApp->stopCanvasDrawing();
      QVERIFY( SkrProject::instance()->write() );

      mApp->fileNew( false );
      QVERIFY( mApp->canvasAnnotationItems().isEmpty() );
      // something already there goes when the project is read
      textItem( QStringLiteral( "left over" ) );

      QVERIFY( mApp->addProject( path ) );
      const QList<SkrAnnotationItem *> items = mApp->canvasAnnotationItems();
      QCOMPARE( items.size(), 2 );
      SkrTextAnnotationItem *readText = nullptr;
      SkrFormAnnotationItem *readForm = nullptr;
      for ( SkrAnnotationItem *item : items )
      {
        if ( !readText )
          readText = dynamic_cast<SkrTextAnnotationItem *>( item );
        if ( !readForm )
          readForm = dynamic_cast<SkrFormAnnotationItem *>( item );
      }
      QVERIFY( readText && readForm );
      std::unique_ptr<QTextDocument> doc( readText->document() );
      QCOMPARE( doc->toPlainText(), QStringLiteral( "harbour office" ) );
      QCOMPARE( readText->frameColor(), QColor( 1, 2, 3 ) );
      QCOMPARE( readText->mapPosition(), SkrPoint( 100, 100 ) );
      QVERIFY( readForm->vectorLayer() );
      QCOMPARE( readForm->vectorLayer()->name(), QStringLiteral( "towns" ) );
      QVERIFY( readForm->hasDesignerWidget() );
      QCOMPARE( readForm->designerWidget()->findChild<QLineEdit *>( QStringLiteral( "name" ) )->text(), QStringLiteral( "Aldby" ) );
    }

    // A text annotation keeps the family its text is drawn in: the toolkit's generic default
    // ("Sans Serif", which the dialog shows as the family it stands for) is written as that
    // family, and a file that holds the generic name reads back in the family it stands for
    void textFontFamilyRoundTrip()
    {
      QFont sans( QStringLiteral( "Sans Serif" ) );
      sans.setStyleHint( QFont::SansSerif );
      const QString drawnIn = QFontInfo( sans ).family();
      QVERIFY( !drawnIn.isEmpty() && drawnIn != QLatin1String( "Sans Serif" ) );

      SkrTextAnnotationItem *item = new SkrTextAnnotationItem( canvas() );
      QTextDocument doc;
      doc.setDefaultFont( QFont( QStringLiteral( "Sans Serif" ), 11 ) );
      doc.setPlainText( QStringLiteral( "quay" ) );
      item->setDocument( &doc );
      QDomDocument project;
      project.appendChild( project.createElement( QStringLiteral( "skerry" ) ) );
      item->writeXML( project );
      delete item;
      const QDomElement written = project.documentElement().firstChildElement( QStringLiteral( "TextAnnotationItem" ) );
      const QString html = written.attribute( QStringLiteral( "document" ) );
      QVERIFY2( html.contains( QStringLiteral( "font-family:'%1'" ).arg( drawnIn ) ) && !html.contains( QLatin1String( "Sans Serif" ) ), qPrintable( html ) );

      // an older file: the generic name in its text
      QDomElement older = written.cloneNode( true ).toElement();
      older.setAttribute( QStringLiteral( "document" ), QString( html ).replace( drawnIn, QStringLiteral( "Sans Serif" ) ) );
      for ( const QDomElement &element : { written, older } )
      {
        SkrTextAnnotationItem *read = new SkrTextAnnotationItem( canvas() );
        read->readXML( project, element );
        std::unique_ptr<QTextDocument> text( read->document() );
        delete read;
        QTextCursor cursor( text.get() );
        cursor.setPosition( 2 );
        QCOMPARE( cursor.charFormat().font().family(), drawnIn );
        QCOMPARE( QFontInfo( cursor.charFormat().font() ).family(), drawnIn );
        QCOMPARE( text->toPlainText(), QStringLiteral( "quay" ) );
      }
    }
};

SKERRY_TEST_MAIN( TestSkrAnnotations )
#include "testskrannotations.moc"
