/*
 * Tests the annotation items on a real, shown canvas of 400 by 300 pixels, where one map unit is
 * one pixel, so every expected position can be worked out by hand. Items are created on that
 * canvas and checked through their getters, and the round trips write one item to XML and read it
 * into a fresh one. The form tests also need a registered point layer and .ui files in a temporary
 * folder. Canvas, layers and project are reset after each run, so no test may count on what
 * another set up.
 */
#include "skrannotationitem.h"
#include "skrfeature.h"
#include "skrformannotationitem.h"
#include "skrgeometry.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmarkersymbolv2.h"
#include "skrproject.h"
#include "skrtestutils.h"
#include "skrtextannotationitem.h"
#include "skrvectordataprovider.h"
#include "skrvectorlayer.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QDomDocument>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <memory>

#include <sys/stat.h>

// Lets QVariant carry the enum, which addColumn and QFETCH need to pass it from a data row to the
// test; the cursor shape below is declared for the same reason.
Q_DECLARE_METATYPE( SkrAnnotationItem::MouseMoveAction )
Q_DECLARE_METATYPE( Qt::CursorShape )

// The annotation items of the canvas: which part lies under a point, their elements in the
// project, and form annotations (forms loaded without designer plugins, filled from the
// feature at the anchor).
class TestSkrAnnotationItems : public QObject
{
    Q_OBJECT

  private slots:
    // QtTest calls init before and cleanup after each test function, and once per row where a test
    // has data.
    void init();
    void cleanup();

    // QtTest pairs a function with its rows by the _data suffix, so the two names must change
    // together.
    void moveActionForPosition_data();
    void moveActionForPosition();
    void followsItsAnchor();
    void textItemRoundTrip();
    void readingKeepsWhatIsMissing();
    void formWithoutPluginsAndFeature();
    void formItemRoundTrip();
    void formsReadAsData_data();
    void formsReadAsData();

  private:
    //! A form with a custom widget class and widgets named after the fields "name" and "count".
    QString writeForm( const QString &fileName );
    // The layer returned is already in the registry, and cleanup removes it from there, so callers
    // do not delete it.
    SkrVectorLayer *pointLayer();

    std::unique_ptr<SkrMapCanvas> mCanvas;
    // Lives as long as the test object, not one test: files written by one test are still there
    // for the next, so file names must stay distinct, and missing.ui must not be created.
    QTemporaryDir mDir;
};

void TestSkrAnnotationItems::init()
{
  mCanvas.reset( new SkrMapCanvas( nullptr, "theMapCanvas" ) );
  mCanvas->resize( 400, 300 );
  mCanvas->show();
  QVERIFY( QTest::qWaitForWindowExposed( mCanvas.get() ) );
  // The extent has the canvas's own proportions, so it is not widened to fit. Map y grows upwards
  // and pixel y downwards: map (100, 100) lies at pixel (100, 300 - 100) = (100, 200).
  mCanvas->setExtent( SkrRectangle( 0, 0, 400, 300 ) ); // one map unit per pixel
}

void TestSkrAnnotationItems::cleanup()
{
  // The canvas goes first, while the layers its items may point to still exist.
  mCanvas.reset();
  SkrMapLayerRegistry::instance()->removeAllMapLayers();
  SkrProject::instance()->clear();
}

QString TestSkrAnnotationItems::writeForm( const QString &fileName )
{
  const QString path = mDir.filePath( fileName );
  QFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) )
    return QString();
  // FancySpinBox exists only as a name in this text, with QSpinBox given as its base. The label is
  // named after no field, so that filling the form can be seen to leave it alone.
  file.write( R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>180</width><height>70</height></rect></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLineEdit" name="name"/></item>
   <item><widget class="FancySpinBox" name="count"/></item>
   <item><widget class="QLabel" name="unrelated"><property name="text"><string>kept</string></property></widget></item>
  </layout>
 </widget>
 <customwidgets>
  <customwidget><class>FancySpinBox</class><extends>QSpinBox</extends><header>fancyspinbox.h</header></customwidget>
 </customwidgets>
</ui>
)" );
  // The QFile closes when it leaves scope, so the whole form is on disk before a caller loads it.
  return path;
}

SkrVectorLayer *TestSkrAnnotationItems::pointLayer()
{
  SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=name:string&field=count:integer" ), QStringLiteral( "towns" ),
                                              QStringLiteral( "memory" ), false );
  SkrFeatureList features;
  // Values stand in the order of the fields in the layer's definition, since the loop below uses
  // their position as the attribute index: 0 is name, 1 is count.
  const QList<QPair<QString, QVariantList>> rows
  {
    { QStringLiteral( "POINT(100 100)" ), { QStringLiteral( "Aldby" ), 12 } },
    { QStringLiteral( "POINT(300 200)" ), { QStringLiteral( "Brekka" ), 7 } },
  };
  for ( const auto &row : rows )
  {
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( row.first ) );
    for ( int a = 0; a < row.second.size(); ++a )
      f.addAttribute( a, row.second.at( a ) );
    features << f;
  }
  layer->dataProvider()->addFeatures( features );
  // The features went in through the provider and not through the layer, so the layer's extent is
  // refreshed here.
  layer->updateExtents();
  // Registering makes the layer findable by its id, which reading a form item from a project
  // depends on.
  SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
  return layer;
}

void TestSkrAnnotationItems::moveActionForPosition_data()
{
  QTest::addColumn<QPointF>( "pos" ); // canvas pixels; the anchor is at (100, 200), the frame at (150, 100) 200 x 50
  QTest::addColumn<SkrAnnotationItem::MouseMoveAction>( "action" );
  QTest::addColumn<Qt::CursorShape>( "cursor" );

  // Two pixels off the anchor both ways: a near hit is enough.
  QTest::newRow( "anchor" ) << QPointF( 102, 198 ) << SkrAnnotationItem::MoveMapPosition << Qt::SizeAllCursor;
  QTest::newRow( "inside the frame" ) << QPointF( 250, 125 ) << SkrAnnotationItem::MoveFramePosition << Qt::SizeAllCursor;
  // The frame spans x 150 to 350 and y 100 to 150. The edge rows lie one to three pixels outside
  // it and still count as the edge.
  QTest::newRow( "left edge" ) << QPointF( 148, 125 ) << SkrAnnotationItem::ResizeFrameLeft << Qt::SizeHorCursor;
  QTest::newRow( "right edge" ) << QPointF( 353, 125 ) << SkrAnnotationItem::ResizeFrameRight << Qt::SizeHorCursor;
  QTest::newRow( "top edge" ) << QPointF( 250, 97 ) << SkrAnnotationItem::ResizeFrameUp << Qt::SizeVerCursor;
  QTest::newRow( "bottom edge" ) << QPointF( 250, 151 ) << SkrAnnotationItem::ResizeFrameDown << Qt::SizeVerCursor;
  // One pixel inside both the left and the top edge. Near two edges at once the corner has to win
  // over either edge and over moving the frame.
  QTest::newRow( "top left" ) << QPointF( 151, 101 ) << SkrAnnotationItem::ResizeFrameLeftUp << Qt::SizeFDiagCursor;
  QTest::newRow( "top right" ) << QPointF( 349, 99 ) << SkrAnnotationItem::ResizeFrameRightUp << Qt::SizeBDiagCursor;
  QTest::newRow( "bottom left" ) << QPointF( 150, 150 ) << SkrAnnotationItem::ResizeFrameLeftDown << Qt::SizeBDiagCursor;
  QTest::newRow( "bottom right" ) << QPointF( 350, 150 ) << SkrAnnotationItem::ResizeFrameRightDown << Qt::SizeFDiagCursor;
  // Ten pixels left of the frame is too far to take hold of its edge, though y is within its
  // height.
  QTest::newRow( "outside" ) << QPointF( 140, 125 ) << SkrAnnotationItem::NoAction << Qt::ArrowCursor;
  // 30 pixels left of the frame and 20 below it, and 20 by 30 pixels away from the anchor: the gap
  // between the two belongs to neither.
  QTest::newRow( "between anchor and frame" ) << QPointF( 120, 170 ) << SkrAnnotationItem::NoAction << Qt::ArrowCursor;
}

void TestSkrAnnotationItems::moveActionForPosition()
{
  QFETCH( QPointF, pos );
  QFETCH( SkrAnnotationItem::MouseMoveAction, action );
  QFETCH( Qt::CursorShape, cursor );

  SkrTextAnnotationItem *item = new SkrTextAnnotationItem( mCanvas.get() );
  // map (100, 100) is pixel (100, 200)
  item->setMapPosition( SkrPoint( 100, 100 ) );
  // The offset runs in pixels from the anchor to the frame's top left corner: (100 + 50, 200 -
  // 100) = (150, 100).
  item->setOffsetFromReferencePoint( QPointF( 50, -100 ) );
  item->setFrameSize( QSizeF( 200, 50 ) );
  // The item's own position is the anchor, not the frame's corner. If this fails, the pixel
  // positions in the rows mean nothing.
  QCOMPARE( item->pos(), QPointF( 100, 200 ) );
  QCOMPARE( item->moveActionForPosition( pos ), action );
  QCOMPARE( item->cursorShapeForAction( item->moveActionForPosition( pos ) ), cursor );
}

void TestSkrAnnotationItems::followsItsAnchor()
{
  // Its fixed flag is left untouched, so this also checks that a new item starts out fixed to the
  // map.
  SkrTextAnnotationItem *fixed = new SkrTextAnnotationItem( mCanvas.get() );
  fixed->setMapPosition( SkrPoint( 100, 100 ) );
  SkrTextAnnotationItem *loose = new SkrTextAnnotationItem( mCanvas.get() );
  loose->setMapPosition( SkrPoint( 100, 100 ) );
  loose->setMapPositionFixed( false );

  // the view moves 50 map units to the right
  mCanvas->setExtent( SkrRectangle( 50, 0, 450, 300 ) );
  // The left edge is now at map x 50, so map x 100 falls on pixel 100 - 50 = 50; y has not moved.
  QCOMPARE( fixed->pos(), QPointF( 50, 200 ) );
  QCOMPARE( fixed->mapPosition(), SkrPoint( 100, 100 ) );
  // a loose item keeps its place on the screen; its anchor is what lies there now
  QCOMPARE( loose->pos(), QPointF( 100, 200 ) );
  // Pixel x 100 now shows map x 50 + 100 = 150.
  QCOMPARE( loose->mapPosition(), SkrPoint( 150, 100 ) );
}

void TestSkrAnnotationItems::textItemRoundTrip()
{
  SkrTextAnnotationItem *item = new SkrTextAnnotationItem( mCanvas.get() );
  QTextDocument text;
  // The ampersand is escaped in the HTML and again when that HTML is stored in XML, so a missed or
  // doubled escape would show in the plain text below.
  text.setHtml( QStringLiteral( "<b>Harbour</b> &amp; <i>pier</i>" ) );
  item->setDocument( &text );
  // The fractions used here are exact in binary, so the comparisons after reading do not hinge on
  // rounding.
  item->setMapPosition( SkrPoint( 123.25, 45.5 ) );
  item->setMapPositionFixed( false );
  item->setOffsetFromReferencePoint( QPointF( -30, 12.5 ) );
  item->setFrameSize( QSizeF( 150, 80 ) );
  item->setFrameBorderWidth( 2.5 );
  // Both colours are partly transparent, so that a lost alpha value is noticed.
  item->setFrameColor( QColor( 10, 20, 30, 40 ) );
  item->setFrameBackgroundColor( QColor( 200, 210, 220, 128 ) );
  item->markerSymbol()->setSize( 4.5 );
  item->setVisible( false );

  QDomDocument doc;
  // The item writes itself below the document element, so there must be one before writeXML.
  doc.appendChild( doc.createElement( QStringLiteral( "skerry" ) ) );
  item->writeXML( doc );
  const QDomElement elem = doc.documentElement().firstChildElement( QStringLiteral( "TextAnnotationItem" ) );
  QVERIFY( !elem.isNull() );

  // A fresh item holds the defaults, so the values set above can only reach it through the
  // element.
  SkrTextAnnotationItem *copy = new SkrTextAnnotationItem( mCanvas.get() );
  copy->readXML( doc, elem );
  // The caller owns the document it is given, hence the unique_ptr.
  std::unique_ptr<QTextDocument> copied( copy->document() );
  QCOMPARE( copied->toPlainText(), QStringLiteral( "Harbour & pier" ) );
  // Qt 5 writes bold text as this font weight, not as a b tag.
  QVERIFY( copied->toHtml().contains( QLatin1String( "font-weight:600" ) ) );
  QCOMPARE( copy->mapPosition(), SkrPoint( 123.25, 45.5 ) );
  QVERIFY( !copy->mapPositionFixed() );
  QCOMPARE( copy->offsetFromReferencePoint(), QPointF( -30, 12.5 ) );
  QCOMPARE( copy->frameSize(), QSizeF( 150, 80 ) );
  QCOMPARE( copy->frameBorderWidth(), 2.5 );
  QCOMPARE( copy->frameColor(), QColor( 10, 20, 30, 40 ) );
  QCOMPARE( copy->frameBackgroundColor(), QColor( 200, 210, 220, 128 ) );
  QVERIFY( copy->markerSymbol() );
  QCOMPARE( copy->markerSymbol()->size(), 4.5 );
  QVERIFY( !copy->isVisible() );

  // an item without a marker comes back without one
  item->setMarkerSymbol( nullptr );
  // A new document is needed: in the first one, firstChildElement would find the element written
  // earlier, which still has its marker.
  QDomDocument doc2;
  doc2.appendChild( doc2.createElement( QStringLiteral( "skerry" ) ) );
  item->writeXML( doc2 );
  SkrTextAnnotationItem *unmarked = new SkrTextAnnotationItem( mCanvas.get() );
  unmarked->readXML( doc2, doc2.documentElement().firstChildElement( QStringLiteral( "TextAnnotationItem" ) ) );
  // A new item starts with a marker, so a null here means that reading took it away.
  QVERIFY( !unmarked->markerSymbol() );
}

void TestSkrAnnotationItems::readingKeepsWhatIsMissing()
{
  // a hand-made element: broken numbers, colours without their parts, no symbol
  QDomDocument doc;
  // Each attribute is a case of its own: a good number, text that is no number, negative sizes,
  // "nan", which Qt's number parsing accepts as a double, and a colour with only its red part.
  QVERIFY( doc.setContent( QStringLiteral( "<skerry><TextAnnotationItem document=\"plain\">"
                                           "<AnnotationItem mapPosX=\"12\" mapPosY=\"oops\" frameWidth=\"-40\" frameHeight=\"nan\""
                                           " frameBorderWidth=\"-3\" frameColorRed=\"255\"/></TextAnnotationItem></skerry>" ) ) );
  SkrTextAnnotationItem *item = new SkrTextAnnotationItem( mCanvas.get() );
  // An untouched item supplies the expected defaults, so the test holds when they change.
  const SkrAnnotationItem *defaults = new SkrTextAnnotationItem( mCanvas.get() );
  item->readXML( doc, doc.documentElement().firstChildElement() );

  QCOMPARE( item->mapPosition(), SkrPoint( 12, 0 ) );
  // The negative width is raised to 0, while the "nan" height is ignored and the default stays.
  QCOMPARE( item->frameSize(), QSizeF( 0, defaults->frameSize().height() ) );
  QCOMPARE( item->frameBorderWidth(), 0.0 );
  QCOMPARE( item->frameColor(), defaults->frameColor() );
  // No symbol in the element means keep the default. The round trip above expects null for an item
  // without a marker, so the writer has to record that case and not just leave the symbol out.
  QVERIFY( item->markerSymbol() );
  QVERIFY( item->isVisible() );
  std::unique_ptr<QTextDocument> text( item->document() );
  QCOMPARE( text->toPlainText(), QStringLiteral( "plain" ) );

  // a null element changes nothing and does not fail
  item->readXML( doc, QDomElement() );
  QCOMPARE( item->mapPosition(), SkrPoint( 12, 0 ) );
}

void TestSkrAnnotationItems::formWithoutPluginsAndFeature()
{
  SkrVectorLayer *layer = pointLayer();
  const QString form = writeForm( QStringLiteral( "town.ui" ) );
  // Must come before the item is made, as the constructor is where the layer's form is taken over.
  layer->setAnnotationForm( form );

  // a new item tied to the layer starts with the layer's form
  SkrFormAnnotationItem *item = new SkrFormAnnotationItem( mCanvas.get(), layer, false, 0 );
  QCOMPARE( item->designerForm(), form );
  QVERIFY( item->hasDesignerWidget() );
  // the custom widget is the widget it extends: no plugin is needed or loaded
  QSpinBox *count = item->designerWidget()->findChild<QSpinBox *>( QStringLiteral( "count" ) );
  QVERIFY( count );
  QCOMPARE( QString( count->metaObject()->className() ), QStringLiteral( "QSpinBox" ) );
  // the frame takes the form's size
  QCOMPARE( item->frameSize(), item->preferredFrameSize() );
  QVERIFY( item->minimumFrameSize().width() >= 10 );

  // the anchor over a feature shows its attributes in the widgets named after the fields
  item->setMapPosition( SkrPoint( 300.5, 200 ) );
  // The anchor is half a unit beside Brekka at (300, 200), so the lookup works with a tolerance
  // and not on an exact hit.
  QVERIFY( item->hasFeature() );
  QCOMPARE( item->designerWidget()->findChild<QLineEdit *>( QStringLiteral( "name" ) )->text(), QStringLiteral( "Brekka" ) );
  QCOMPARE( count->value(), 7 );
  QCOMPARE( item->designerWidget()->findChild<QLabel *>( QStringLiteral( "unrelated" ) )->text(), QStringLiteral( "kept" ) );

  // One unit above Aldby. The same widgets must be refilled when the anchor moves to another
  // feature.
  item->setMapPosition( SkrPoint( 100, 101 ) );
  QCOMPARE( item->designerWidget()->findChild<QLineEdit *>( QStringLiteral( "name" ) )->text(), QStringLiteral( "Aldby" ) );
  // nothing there: no feature
  item->setMapPosition( SkrPoint( 200, 20 ) );
  // The nearest point, Aldby, is about 128 units away, far outside the tolerance.
  QVERIFY( !item->hasFeature() );

  // a file that is no form shows none
  QFile broken( mDir.filePath( QStringLiteral( "broken.ui" ) ) );
  QVERIFY( broken.open( QIODevice::WriteOnly ) );
  broken.write( "<ui version=\"4.0\"><widget" );
  // Closing flushes the cut-off tag to disk before the item opens the file.
  broken.close();
  item->setDesignerForm( broken.fileName() );
  // A valid form was loaded until now, so its widget has to go and not linger when the new file
  // fails.
  QVERIFY( !item->hasDesignerWidget() );
  item->setDesignerForm( mDir.filePath( QStringLiteral( "missing.ui" ) ) );
  QVERIFY( !item->hasDesignerWidget() );
}

void TestSkrAnnotationItems::formItemRoundTrip()
{
  SkrVectorLayer *layer = pointLayer();
  const QString form = writeForm( QStringLiteral( "round.ui" ) );
  // paths are stored relative to the project file
  SkrProject::instance()->setFileName( mDir.filePath( QStringLiteral( "p.skr" ) ) );

  SkrFormAnnotationItem *item = new SkrFormAnnotationItem( mCanvas.get(), layer, false, 0 );
  item->setDesignerForm( form );
  item->setMapPosition( SkrPoint( 100, 100 ) );
  // Set after the form, because loading a form sets the frame to the form's own size.
  item->setFrameSize( QSizeF( 220, 90 ) );
  QVERIFY( item->hasFeature() );

  QDomDocument doc;
  doc.appendChild( doc.createElement( QStringLiteral( "skerry" ) ) );
  item->writeXML( doc );
  const QDomElement elem = doc.documentElement().firstChildElement( QStringLiteral( "FormAnnotationItem" ) );
  // The form lies in the folder of the project file, which needs only a name here and is not
  // written.
  QCOMPARE( elem.attribute( QStringLiteral( "designerForm" ) ), QStringLiteral( "./round.ui" ) );
  QCOMPARE( elem.attribute( QStringLiteral( "vectorLayer" ) ), layer->id() );

  // Made without a layer, so the layer can only come from the stored id.
  SkrFormAnnotationItem *copy = new SkrFormAnnotationItem( mCanvas.get() );
  copy->readXML( doc, elem );
  // The relative path has been resolved against the project file again.
  QCOMPARE( copy->designerForm(), form );
  QCOMPARE( copy->vectorLayer(), layer );
  QVERIFY( copy->hasFeature() );
  // The feature is found anew from the restored layer and anchor, and both items stand on Aldby.
  QCOMPARE( copy->feature(), item->feature() );
  // the stored frame wins over the form's own size
  QCOMPARE( copy->frameSize(), QSizeF( 220, 90 ) );
  QCOMPARE( copy->designerWidget()->findChild<QLineEdit *>( QStringLiteral( "name" ) )->text(), QStringLiteral( "Aldby" ) );

  // a layer that is gone: the item stays, without a layer
  QDomElement orphan = elem.cloneNode().toElement();
  orphan.setAttribute( QStringLiteral( "vectorLayer" ), QStringLiteral( "no_such_layer" ) );
  SkrFormAnnotationItem *lost = new SkrFormAnnotationItem( mCanvas.get() );
  lost->readXML( doc, orphan );
  QVERIFY( !lost->vectorLayer() );
  // The form comes from its own path and does not depend on the layer.
  QVERIFY( lost->hasDesignerWidget() );
}


void TestSkrAnnotationItems::formsReadAsData_data()
{
  // "form" stands for a valid form that the test writes itself. Other values are names in the
  // test's folder, or full paths when they start with a slash.
  QTest::addColumn<QString>( "form" );
  QTest::addColumn<QString>( "picture" );
  QTest::addColumn<QString>( "icon" );
  QTest::addColumn<bool>( "shown" );
  QTest::addColumn<bool>( "pictureShown" );

  // a form or a picture a project names is read only when it is a regular file: a pipe would
  // keep the program waiting for a writer, a device never ends
  QTest::newRow( "form is a pipe" ) << "pipe" << "" << "" << false << false;
  QTest::newRow( "form is a device" ) << "/dev/zero" << "" << "" << false << false;
  QTest::newRow( "form is a folder" ) << "." << "" << "" << false << false;
  // From here on the form itself is good: a picture that is refused must not cost the user the
  // whole form.
  QTest::newRow( "picture is a pipe" ) << "form" << "pipe" << "" << true << false;
  QTest::newRow( "picture is a device" ) << "form" << "/dev/urandom" << "" << true << false;
  QTest::newRow( "icon is a pipe" ) << "form" << "" << "pipe" << true << false;
  // The counter-check: a plain file, named relative to the form's folder, does load, so the rows
  // above do not pass merely because no picture ever shows.
  QTest::newRow( "picture beside the form" ) << "form" << "dot.png" << "dot.png" << true << true;
}

void TestSkrAnnotationItems::formsReadAsData()
{
  QFETCH( QString, form );
  QFETCH( QString, picture );
  QFETCH( QString, icon );
  QFETCH( bool, shown );
  QFETCH( bool, pictureShown );

  // Each row gets a folder of its own, since mkfifo fails when the name is already taken.
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QString fifo = dir.filePath( QStringLiteral( "pipe" ) );
  QCOMPARE( ::mkfifo( QFile::encodeName( fifo ).constData(), 0600 ), 0 );
  QImage dot( 4, 4, QImage::Format_ARGB32 );
  dot.fill( Qt::red );
  QVERIFY( dot.save( dir.filePath( QStringLiteral( "dot.png" ) ) ) );

  // "pipe" and "." become paths inside the folder, while /dev/zero is used as it stands.
  QString path = form.startsWith( QLatin1Char( '/' ) ) ? form : dir.filePath( form );
  if ( form == QLatin1String( "form" ) )
  {
    path = dir.filePath( QStringLiteral( "form.ui" ) );
    QFile file( path );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    // Both names go in with one arg call, so a percent sign in the first is not taken for a
    // placeholder. The file closes at the end of this block, before the form is loaded.
    file.write( QStringLiteral( R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLabel" name="picture"><property name="pixmap"><pixmap>%1</pixmap></property></widget></item>
   <item><widget class="QPushButton" name="button"><property name="icon"><iconset><normaloff>%2</normaloff></iconset></property></widget></item>
  </layout>
 </widget>
</ui>
)" ).arg( picture, icon ).toUtf8() );
  }

  SkrFormAnnotationItem *item = new SkrFormAnnotationItem( mCanvas.get() );
  // The load runs inside the helper, and its answer is checked before anything else: a form that
  // waited on the pipe has to fail the row with its own message.
  const bool stuck = SkrTestUtils::blocksOnPipe( fifo, [&] { item->setDesignerForm( path ); }, 10 );
  QVERIFY2( !stuck, "the form waited on a pipe" );
  QCOMPARE( item->hasDesignerWidget(), shown );
  // Without a form there is no widget to search for children.
  if ( !shown )
    return;
  QLabel *label = item->designerWidget()->findChild<QLabel *>( QStringLiteral( "picture" ) );
  QVERIFY( label );
  // Asking by value gives a null pixmap when none is set, so there is no pointer to check.
  QCOMPARE( !label->pixmap( Qt::ReturnByValue ).isNull(), pictureShown );
  QPushButton *button = item->designerWidget()->findChild<QPushButton *>( QStringLiteral( "button" ) );
  QVERIFY( button );
  // An icon is expected only where the row names one and its pictures load: "dot.png" gives true,
  // the row with a pipe gives false, and rows with an empty icon give false too.
  QCOMPARE( !button->icon().pixmap( 16 ).isNull(), !icon.isEmpty() && pictureShown );
}

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp and not in a
// header.
SKERRY_TEST_MAIN( TestSkrAnnotationItems )
#include "testskrannotationitems.moc"
