#include "skrtestutils.h"

#include "skerry.h"
#include "skerryapp.h"
#include "skrcoordinatereferencesystem.h"
#include "skrcoordinatetransform.h"
#include "skrdecorationcopyright.h"
#include "skrdecorationcopyrightdialog.h"
#include "skrdecorationnortharrow.h"
#include "skrdecorationnortharrowdialog.h"
#include "skrdecorationscalebar.h"
#include "skrdecorationscalebardialog.h"
#include "skrmapcanvas.h"
#include "skrmaplayerregistry.h"
#include "skrmaprenderer.h"
#include "skrproject.h"
#include "skrresources.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>

#include <cmath>
#include <functional>

// Lets SkrPoint travel in a QVariant, which addColumn<SkrPoint>() and QFETCH need for the rows of
// northArrowBearing().
Q_DECLARE_METATYPE( SkrPoint )

namespace
{
  //! Runs \a handler once on the next modal dialog that opens.
  class ModalAction
  {
    public:
      // Create the object before the call that opens the dialog: that call blocks in the dialog's
      // own event loop, and the timer started here still fires inside it. Polling every 10 ms
      // finds the dialog whenever it appears.
      explicit ModalAction( std::function<void( QWidget * )> handler )
        : mHandler( std::move( handler ) )
      {
        // The lambda holds this, which is sound because the sender is a member: when the object
        // goes, mTimer goes with it and the connection ends.
        QObject::connect( &mTimer, &QTimer::timeout, [this]
        {
          QWidget *w = QApplication::activeModalWidget();
          if ( w && !mDone )
          {
            // Set before the handler runs, since the handler can press a button that spins another
            // event loop. The timer keeps ticking afterwards, and this flag turns the later ticks
            // into no-ops.
            mDone = true;
            mHandler( w );
          }
        } );
        mTimer.start( 10 );
      }
      // Lets the test tell a dialog that was answered from one that did not open; without this
      // check a run() that opened nothing would go unnoticed.
      bool done() const { return mDone; }
    private:
      std::function<void( QWidget * )> mHandler;
      QTimer mTimer;
      bool mDone = false;
  };

  //! The smallest rectangle holding the pixels of \a image that \a ink accepts.
  QRect inkBounds( const QImage &image, const std::function<bool( QRgb )> &ink )
  {
    // Starts as a null rectangle, and uniting a null rectangle with a pixel gives just that pixel.
    // If no pixel is accepted it stays null, so callers ask isEmpty(). Pixels at (3, 4) and (7, 5)
    // give left 3, top 4, width 5 and height 2.
    QRect bounds;
    for ( int y = 0; y < image.height(); ++y )
      for ( int x = 0; x < image.width(); ++x )
        if ( ink( image.pixel( x, y ) ) )
          bounds |= QRect( x, y, 1, 1 );
    // QRect counts right() and bottom() as the last pixel inside, so the tests compare them with
    // width - 1 and height - 1.
    return bounds;
  }

  // Strict enough to leave out smoothed edges: pure red (255, 0, 0) passes, while red half blended
  // with white (255, 128, 128) fails on its green part.
  bool isRed( QRgb p ) { return qRed( p ) > 200 && qGreen( p ) < 90 && qBlue( p ) < 90; }
  // Accepts anything clearly darker than the white map. Pure red counts too, as its qGray() value
  // is 87; white gives 255.
  bool isInk( QRgb p ) { return qGray( p ) < 200; }
}

// The copyright label, north arrow and scale bar: drawn over the map in snapshots of the
// main window, their project entries and their dialogs.
class TestSkrDecorations : public QObject
{
    Q_OBJECT

  private:
    // Created in initTestCase() and deleted in cleanupTestCase(), so state set on its decorations
    // lasts until init() starts the next project.
    SkerryApp *mApp = nullptr;
    // Removed with its contents when the test object is destroyed; snapshots are written here and
    // overwrite one another.
    QTemporaryDir mDir;

    //! An empty point layer on the canvas (the decorations draw over maps with layers only).
    void addLayer()
    {
      // The layer holds no features, so the map itself stays white and whatever ink a snapshot
      // shows comes from the decorations.
      SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?field=name:string" ), QStringLiteral( "empty" ), QStringLiteral( "memory" ), false );
      SkrMapLayerRegistry::instance()->addMapLayers( QList<SkrMapLayer *>() << layer );
    }

    //! The map of \a width x \a height showing \a extent, as a snapshot of the window draws it.
    QImage snapshot( const SkrRectangle &extent, int width = 400, int height = 300 )
    {
      // With the default size of 400 x 300, an extent of 4000 x 3000 gives 10 map units per pixel.
      // Keep the extent in the proportions of the image, or the scale no longer follows from these
      // two numbers.
      SkrMapCanvas *canvas = mApp->mapCanvas();
      canvas->resize( width, height );
      canvas->setExtent( extent );
      QPixmap pixmap( width, height );
      // The pixels of a new QPixmap are undefined, so they get the background colour that
      // inkBounds() expects.
      pixmap.fill( Qt::white );
      if ( !mApp->saveMapAsImage( mDir.filePath( QStringLiteral( "snapshot.png" ) ), &pixmap ) )
        return QImage();
      // A failed save returns a null image above instead, which callers can tell from a blank map
      // with isNull().
      return pixmap.toImage().convertToFormat( QImage::Format_ARGB32 );
    }

    // Returns nothing because QVERIFY leaves a function with a plain return. A failure here ends
    // this helper and marks the test as failed, but the calling test runs on.
    void setDestinationCrs( const QString &authid )
    {
      SkrCoordinateReferenceSystem crs;
      QVERIFY( crs.createFromOgcWmsCrs( authid ) );
      mApp->mapCanvas()->mapRenderer()->setDestinationCrs( crs );
      // The map units follow the CRS. A test that wants other units has to set them after this
      // call, as scaleBarLength() does.
      mApp->mapCanvas()->setMapUnits( crs.mapUnits() );
    }

    /**
     * The turn (degrees, from the candidates every 45 degrees) at which the arrow image, turned
     * about its centre with the toolkit's own image transform, best matches the top-left
     * square of \a image.
     */
    static int bestArrowTurn( const QImage &image )
    {
      // Works on the top-left square because both images are read at the same coordinates. The
      // arrow must therefore be drawn with placement 1, and the image must be at least as large as
      // the arrow picture.
      const QImage arrow( SkrDecorationNorthArrow::arrowImagePath() );
      int best = -1;
      double bestDifference = 0;
      for ( int turn = 0; turn < 360; turn += 45 )
      {
        QImage reference( arrow.size(), QImage::Format_ARGB32 );
        // Transparent parts of the arrow picture must come out white, as they do over the empty
        // map, or they would add to the difference at every turn.
        reference.fill( Qt::white );
        QPainter p( &reference );
        p.setRenderHint( QPainter::SmoothPixmapTransform );
        // Painter transforms apply to the drawing in reverse order: the picture's centre moves to
        // the origin, is turned there and moves back. A positive angle turns clockwise on screen.
        p.translate( arrow.width() / 2.0, arrow.height() / 2.0 );
        p.rotate( turn );
        p.translate( -arrow.width() / 2.0, -arrow.height() / 2.0 );
        p.drawImage( 0, 0, arrow );
        p.end();
        // Sum of the grey differences over the whole picture. It is used just to rank the eight
        // candidates, so smoothing differences between the two drawings do no harm as long as the
        // right turn has the smallest sum.
        double difference = 0;
        for ( int y = 0; y < arrow.height(); ++y )
          for ( int x = 0; x < arrow.width(); ++x )
            difference += std::abs( qGray( reference.pixel( x, y ) ) - qGray( image.pixel( x, y ) ) );
        // The first candidate is taken whatever its sum, as best is still -1. With equal sums the
        // smaller turn stays, since the comparison is strict.
        if ( best < 0 || difference < bestDifference )
        {
          best = turn;
          bestDifference = difference;
        }
      }
      return best;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      skerryInitResources();
      // Written before the window is built and before a layer is added, so the setting is in place
      // for both.
      QSettings().setValue( QStringLiteral( "/Projections/defaultBehaviour" ), QStringLiteral( "useGlobal" ) );
      mApp = new SkerryApp( nullptr, false );
      mApp->setBatchMode( true );
      // The tests use these three pointers without checking them again, so a missing decoration
      // has to stop the run here.
      QVERIFY( mApp->decorationCopyright() && mApp->decorationNorthArrow() && mApp->decorationScaleBar() );
    }

    void cleanupTestCase()
    {
      // The tests leave entries behind in the project, so its changed mark is cleared before the
      // window is destroyed.
      SkrProject::instance()->dirty( false );
      delete mApp;
    }

    // Qt Test calls this before every test function and also before every data row, so entries
    // written for one row do not reach the next.
    void init()
    {
      mApp->fileNew( false );
      mApp->mapCanvas()->setCanvasColor( Qt::white );
    }

    // A fresh project: nothing drawn, the defaults in each decoration and its dialog.
    void freshProjectDefaults()
    {
      // Placement numbers used throughout: 0 is bottom left, 1 top left, 2 top right and 3 bottom
      // right. The defaults put the arrow at 0, the scale bar at 2 and the label at 3, so no two
      // of them share a corner.
      SkrDecorationCopyright *copyright = mApp->decorationCopyright();
      QVERIFY( !copyright->enabled() );
      QCOMPARE( copyright->placement(), 3 );
      QCOMPARE( copyright->color(), QColor( Qt::black ) );
      QCOMPARE( copyright->label(), QStringLiteral( "&copy; Skerry " ) + QDate::currentDate().toString( QStringLiteral( "yyyy" ) ) );
      SkrDecorationNorthArrow *arrow = mApp->decorationNorthArrow();
      QVERIFY( !arrow->enabled() );
      QVERIFY( arrow->automatic() );
      QCOMPARE( arrow->placement(), 0 );
      QCOMPARE( arrow->rotation(), 0 );
      SkrDecorationScaleBar *bar = mApp->decorationScaleBar();
      QVERIFY( !bar->enabled() );
      QCOMPARE( bar->preferredSize(), 30 );
      QCOMPARE( bar->placement(), 2 );
      QCOMPARE( bar->style(), 0 );
      QVERIFY( bar->snapping() );
      QCOMPARE( bar->color(), QColor( Qt::black ) );

      // Needed for the check below to mean something: without a layer the decorations would draw
      // nothing even when enabled.
      addLayer();
      const QImage image = snapshot( SkrRectangle( 0, 0, 4000, 3000 ) );
      QVERIFY( !image.isNull() );
      QVERIFY( inkBounds( image, isInk ).isEmpty() );

      // the dialogs show the same, the label as typed (its entity literally)
      SkrDecorationCopyrightDialog copyrightDialog( *copyright );
      QVERIFY( !copyrightDialog.cboxEnabled->isChecked() );
      QCOMPARE( copyrightDialog.txtCopyrightText->toPlainText(), copyright->label() );
      QCOMPARE( copyrightDialog.cboPlacement->currentText(), QStringLiteral( "Bottom Right" ) );
      // The dialog is not shown here, so isVisible() would be false for every widget in it.
      // isHidden() tells whether this one was hidden explicitly.
      QVERIFY( copyrightDialog.cboOrientation->isHidden() );
      SkrDecorationNorthArrowDialog arrowDialog( *arrow );
      QCOMPARE( arrowDialog.spinAngle->value(), 0 );
      QCOMPARE( arrowDialog.cboPlacement->currentText(), QStringLiteral( "Bottom Left" ) );
      QVERIFY( !arrowDialog.cboxShow->isChecked() );
      QVERIFY( arrowDialog.cboxAutomatic->isChecked() );
      // The map units are passed to the dialog apart from the bar, and they decide the suffix of
      // the size box.
      SkrDecorationScaleBarDialog barDialog( *bar, Skerry::Feet );
      QCOMPARE( barDialog.spnSize->suffix(), QStringLiteral( " feet/miles" ) );
      QCOMPARE( barDialog.cboStyle->currentText(), QStringLiteral( "Tick Down" ) );
      QCOMPARE( barDialog.cboPlacement->currentText(), QStringLiteral( "Top Right" ) );
    }

    void copyrightCorners_data()
    {
      // The numbers are the values stored under /Placement.
      QTest::addColumn<int>( "placement" );
      QTest::newRow( "bottom left" ) << 0;
      QTest::newRow( "top left" ) << 1;
      QTest::newRow( "top right" ) << 2;
      QTest::newRow( "bottom right" ) << 3;
    }

    // The label in its corner and colour: 5 pixels (plus the document's margin) from the
    // side and the bottom, on the top edge at the top.
    void copyrightCorners()
    {
      // The values go through project entries and projectRead(), the way an opened project sets
      // them, and not through the setters. Bold capitals give broad strokes that leave clear ink
      // at the edges of the text.
      QFETCH( int, placement );
      SkrProject *project = SkrProject::instance();
      project->writeEntry( QStringLiteral( "CopyrightLabel" ), QStringLiteral( "/Enabled" ), true );
      project->writeEntry( QStringLiteral( "CopyrightLabel" ), QStringLiteral( "/Label" ), QStringLiteral( "<b>MMMM</b>" ) );
      project->writeEntry( QStringLiteral( "CopyrightLabel" ), QStringLiteral( "/Color" ), QStringLiteral( "#ff0000" ) );
      project->writeEntry( QStringLiteral( "CopyrightLabel" ), QStringLiteral( "/Placement" ), placement );
      mApp->decorationCopyright()->projectRead();
      addLayer();

      const QImage image = snapshot( SkrRectangle( 0, 0, 4000, 3000 ) );
      const QRect ink = inkBounds( image, isInk );
      QVERIFY( !ink.isEmpty() );
      // all of it red
      QCOMPARE( inkBounds( image, isRed ).isEmpty(), false );
      // The bounds enclose the ink of the whole image, so a second drawing somewhere else would
      // stretch them beyond 150 x 40 and fail here.
      QVERIFY2( ink.width() < 150 && ink.height() < 40, qPrintable( QStringLiteral( "%1x%2" ).arg( ink.width() ).arg( ink.height() ) ) );
      // The sum is 9 pixels. In an image of 400 x 300, ink on the left must start at 9 to 12, on
      // the right end at 385 to 390, and at the bottom end at 283 to 290. At the top the 5 pixels
      // do not apply, so ink starts at 4 to 11. The slack is for the space inside the glyphs.
      const int margin = 5 + 4; // the decoration's margin and the text document's own
      const bool left = placement == 0 || placement == 1;
      const bool top = placement == 1 || placement == 2;
      if ( left )
        QVERIFY2( ink.left() >= margin && ink.left() < margin + 4, qPrintable( QString::number( ink.left() ) ) );
      else
        QVERIFY2( ink.right() <= image.width() - 1 - margin && ink.right() > image.width() - 1 - margin - 6, qPrintable( QString::number( ink.right() ) ) );
      if ( top )
        QVERIFY2( ink.top() >= 4 && ink.top() < 4 + 8, qPrintable( QString::number( ink.top() ) ) );
      else
        QVERIFY2( ink.bottom() <= image.height() - 1 - margin && ink.bottom() > image.height() - 1 - margin - 8, qPrintable( QString::number( ink.bottom() ) ) );
    }

    // Only a few character formats of the label take effect: never an image, a style sheet or
    // a link to anything; entities do.
    void copyrightMarkup_data()
    {
      // The second column is what sanitizedLabel() returns, the third what a QTextDocument shows
      // after parsing the result of labelHtml(). They differ where the kept markup or an entity
      // still has an effect.
      QTest::addColumn<QString>( "label" );
      QTest::addColumn<QString>( "sanitized" );
      QTest::addColumn<QString>( "plainText" );

      QTest::newRow( "entity" ) << "&copy; Skerry 2024" << "&copy; Skerry 2024" << QString::fromUtf8( "\u00a9 Skerry 2024" );
      // Kept tags are written in one form: <B> becomes <b> and <br/> becomes <br>, which the
      // document then shows as a line break.
      QTest::newRow( "formats kept" ) << "<B>bold</b> <i>it</i><br/>x<sup>2</sup>" << "<b>bold</b> <i>it</i><br>x<sup>2</sup>" << "bold it\nx2";
      QTest::newRow( "font with colour" ) << "<font color='#00ff00' onclick=\"x()\" style=\"background:url(a.png)\">g</font>"
                                          << "<font color=\"#00ff00\">g</font>" << "g";
      QTest::newRow( "image dropped" ) << "a<img src=\"file:///etc/passwd\">b<IMG SRC='http://example.com/x.png'/>c" << "abc" << "abc";
      // Dropping a tag does not drop what stands between its start and end, so the style rules and
      // the script text stay as plain characters.
      QTest::newRow( "style and script dropped" ) << "<style>p{background:url(x.png)}</style>t<script>s</script>" << "p{background:url(x.png)}ts" << "p{background:url(x.png)}ts";
      QTest::newRow( "link dropped" ) << "<a href=\"http://example.com\">site</a>" << "site" << "site";
      QTest::newRow( "unfinished tag is text" ) << "a < b <img src=x" << "a &lt; b &lt;img src=x" << "a < b <img src=x";
      QTest::newRow( "comment dropped" ) << "x<!-- <img src=y> -->z" << "xz" << "xz";
    }

    void copyrightMarkup()
    {
      // The label is tested in two stages, as a string and as a parsed document, so a change in
      // labelHtml() that lets markup back in shows up even if sanitizedLabel() is unaltered.
      QFETCH( QString, label );
      QFETCH( QString, sanitized );
      QFETCH( QString, plainText );
      QCOMPARE( SkrDecorationCopyright::sanitizedLabel( label ), sanitized );
      QTextDocument doc;
      doc.setHtml( SkrDecorationCopyright::labelHtml( label, Qt::blue ) );
      QCOMPARE( doc.toPlainText(), plainText );
      QVERIFY( doc.allFormats().size() > 0 );
      // toHtml() is written anew from what the document parsed. A real image would appear as a
      // tag, while the text of the unfinished tag row comes out escaped as &lt;img and passes.
      QVERIFY( !doc.toHtml().contains( QLatin1String( "<img" ) ) );
    }

    // Everything written is read back, fonts included; corners outside the four take the default.
    void entriesReadBack()
    {
      // Mixes good values with ones the decorations must replace. The placements 7, -1 and 4 lie
      // outside 0 to 3 and give the defaults 3, 0 and 2; an unreadable colour gives black; a red
      // part of 300 is held at 255.
      SkrProject *project = SkrProject::instance();
      const QString c = QStringLiteral( "CopyrightLabel" );
      project->writeEntry( c, QStringLiteral( "/FontName" ), QStringLiteral( "DejaVu Serif" ) );
      project->writeEntry( c, QStringLiteral( "/FontSize" ), 17 );
      project->writeEntry( c, QStringLiteral( "/Color" ), QStringLiteral( "no colour" ) );
      project->writeEntry( c, QStringLiteral( "/Placement" ), 7 );
      project->writeEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Placement" ), -1 );
      project->writeEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/Placement" ), 4 );
      project->writeEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/PreferredSize" ), 150 );
      project->writeEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/ColorRedPart" ), 300 );
      // Sends the window's signal instead of calling projectRead() on a decoration, so the test
      // also depends on all three being connected to it.
      emit mApp->projectRead();

      SkrDecorationCopyright *copyright = mApp->decorationCopyright();
      QCOMPARE( copyright->font().family(), QStringLiteral( "DejaVu Serif" ) );
      QCOMPARE( copyright->font().pointSize(), 17 );
      QCOMPARE( copyright->color(), QColor( Qt::black ) );
      QCOMPARE( copyright->placement(), 3 );
      QCOMPARE( mApp->decorationNorthArrow()->placement(), 0 );
      QCOMPARE( mApp->decorationScaleBar()->placement(), 2 );
      QCOMPARE( mApp->decorationScaleBar()->color(), QColor( 255, 0, 0 ) );

      // sizes above the spin box's old limit of 99 are kept through the dialog
      SkrDecorationScaleBar *bar = mApp->decorationScaleBar();
      QCOMPARE( bar->preferredSize(), 150 );
      // Has to be set up before run() below, which does not return until the dialog is closed. The
      // click on OK at the end of the handler closes it.
      ModalAction ok( []( QWidget * w )
      {
        SkrDecorationScaleBarDialog *dialog = qobject_cast<SkrDecorationScaleBarDialog *>( w );
        QVERIFY( dialog );
        QCOMPARE( dialog->spnSize->value(), 150 );
        dialog->chkEnable->setChecked( true );
        dialog->buttonBox->button( QDialogButtonBox::Ok )->click();
      } );
      bar->run();
      QVERIFY( ok.done() );
      QCOMPARE( project->readNumEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/PreferredSize" ), 0 ), 150 );
      QVERIFY( project->readBoolEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/Enabled" ), false ) );
      // all entries are written, also those not changed
      QCOMPARE( project->readNumEntry( QStringLiteral( "ScaleBar" ), QStringLiteral( "/Placement" ), -1 ), 2 );

      // a new project, and a failed read, leave the decorations as the project says
      mApp->fileNew( false );
      QVERIFY( !bar->enabled() );
      QCOMPARE( copyright->font().pointSize(), QFont().pointSize() );
      // Changes the decoration without touching the project. The project that failed to open must
      // still cause a read, and as the project has no /Enabled entry, the bar is off again.
      bar->setEnabled( true );
      QVERIFY( !mApp->addProject( mDir.filePath( QStringLiteral( "missing.skr" ) ) ) );
      QVERIFY( !bar->enabled() );
    }

    // OK copies the dialog into the decoration and writes every entry; Cancel changes nothing.
    void dialogsAcceptAndCancel()
    {
      SkrProject *project = SkrProject::instance();
      SkrDecorationCopyright *copyright = mApp->decorationCopyright();
      {
        // The inner braces end the life of this ModalAction and its timer before the next one is
        // created.
        ModalAction cancel( []( QWidget * w )
        {
          SkrDecorationCopyrightDialog *dialog = qobject_cast<SkrDecorationCopyrightDialog *>( w );
          QVERIFY( dialog );
          dialog->cboxEnabled->setChecked( true );
          dialog->buttonBox->button( QDialogButtonBox::Cancel )->click();
        } );
        copyright->run();
        QVERIFY( cancel.done() );
      }
      QVERIFY( !copyright->enabled() );
      // init() started a project without entries in this group, so a single value written by
      // Cancel would make the list non-empty.
      QVERIFY( project->entryList( QStringLiteral( "CopyrightLabel" ), QStringLiteral( "/" ) ).isEmpty() );

      {
        ModalAction ok( []( QWidget * w )
        {
          SkrDecorationCopyrightDialog *dialog = qobject_cast<SkrDecorationCopyrightDialog *>( w );
          QVERIFY( dialog );
          dialog->cboxEnabled->setChecked( true );
          dialog->txtCopyrightText->setPlainText( QStringLiteral( "(c) Harbour Office" ) );
          // Index 1 in the box is the placement number 1, top left, which is read back from the
          // project below.
          dialog->cboPlacement->setCurrentIndex( 1 );
          dialog->pbnColorChooser->setColor( QColor( 0, 0, 255 ) );
          dialog->buttonBox->button( QDialogButtonBox::Ok )->click();
        } );
        copyright->run();
        QVERIFY( ok.done() );
      }
      QVERIFY( copyright->enabled() );
      const QString c = QStringLiteral( "CopyrightLabel" );
      QCOMPARE( project->readEntry( c, QStringLiteral( "/Label" ) ), QStringLiteral( "(c) Harbour Office" ) );
      QCOMPARE( project->readEntry( c, QStringLiteral( "/Color" ) ), QStringLiteral( "#0000ff" ) );
      QCOMPARE( project->readNumEntry( c, QStringLiteral( "/Placement" ), -1 ), 1 );
      QVERIFY( project->readBoolEntry( c, QStringLiteral( "/Enabled" ), false ) );
      // The handler did not touch the font, so these two entries show that OK writes unchanged
      // values as well.
      QVERIFY( !project->readEntry( c, QStringLiteral( "/FontName" ) ).isEmpty() );
      QVERIFY( project->readNumEntry( c, QStringLiteral( "/FontSize" ), 0 ) > 0 );

      // the north arrow stores the slider's angle, also when only the slider moved
      SkrDecorationNorthArrow *arrow = mApp->decorationNorthArrow();
      ModalAction turn( []( QWidget * w )
      {
        SkrDecorationNorthArrowDialog *dialog = qobject_cast<SkrDecorationNorthArrowDialog *>( w );
        QVERIFY( dialog );
        // The spin box moves the slider, but a page step on the slider leaves the spin box alone.
        // At OK the slider stands at 30 + 10 = 40 and the spin box still at 30, and 40 is the
        // value that must be stored.
        dialog->spinAngle->setValue( 30 );
        QCOMPARE( dialog->sliderRotation->value(), 30 );
        dialog->sliderRotation->triggerAction( QAbstractSlider::SliderPageStepAdd );
        QCOMPARE( dialog->spinAngle->value(), 30 );
        dialog->cboxAutomatic->setChecked( false );
        dialog->buttonBox->button( QDialogButtonBox::Ok )->click();
      } );
      arrow->run();
      QVERIFY( turn.done() );
      QCOMPARE( arrow->rotation(), 40 );
      QCOMPARE( project->readNumEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Rotation" ), 0 ), 40 );
      QVERIFY( !project->readBoolEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Automatic" ), true ) );
    }

    // The points are longitude and latitude, and the step between them is the direction that
    // points up on the map. The arrow turns against it: rotation is 360 minus the bearing, with
    // 360 written as 0.
    void northArrowBearing_data()
    {
      QTest::addColumn<SkrPoint>( "from" );
      QTest::addColumn<SkrPoint>( "to" );
      QTest::addColumn<int>( "rotation" );
      QTest::addColumn<bool>( "found" );

      QTest::newRow( "up is north" ) << SkrPoint( 10, 50 ) << SkrPoint( 10, 51 ) << 0 << true;
      QTest::newRow( "up is south" ) << SkrPoint( 10, 50 ) << SkrPoint( 10, 49 ) << 180 << true;
      // along the equator the north part is nothing
      QTest::newRow( "up is west" ) << SkrPoint( 10, 0 ) << SkrPoint( 9, 0 ) << 90 << true;
      QTest::newRow( "up is east" ) << SkrPoint( 10, 0 ) << SkrPoint( 11, 0 ) << 270 << true;
      // The bearing is just under 45 degrees because of the curvature, rounds to 45 and gives 360
      // - 45 = 315.
      QTest::newRow( "up is north-east" ) << SkrPoint( 0, 0 ) << SkrPoint( 1, 1 ) << 315 << true;
      QTest::newRow( "same point" ) << SkrPoint( 5, 5 ) << SkrPoint( 5, 5 ) << 0 << false;
    }

    void northArrowBearing()
    {
      QFETCH( SkrPoint, from );
      QFETCH( SkrPoint, to );
      QFETCH( int, rotation );
      QFETCH( bool, found );
      // Starts as the opposite of the expected value, so the test fails if the function leaves the
      // flag untouched.
      bool ok = !found;
      QCOMPARE( SkrDecorationNorthArrow::rotationForBearing( from, to, &ok ), rotation );
      QCOMPARE( ok, found );
    }

    void northArrowTurns_data()
    {
      QTest::addColumn<QString>( "crs" );
      QTest::addColumn<double>( "longitude" );
      QTest::addColumn<double>( "latitude" );
      QTest::addColumn<int>( "rotation" ); // expected, within a degree
      QTest::addColumn<int>( "turn" );     // of the arrow drawn, to the nearest 45 degrees

      // polar stereographic around 45 W: at 0 E north lies 45 degrees to the left of up
      QTest::newRow( "polar stereographic" ) << "EPSG:3413" << 0.0 << 70.0 << 315 << 315;
      // In this projection the turn of north equals the distance from the central meridian: -90 is
      // 45 degrees west of 45 W, so north lies 45 degrees to the right of up.
      QTest::newRow( "polar stereographic, other side" ) << "EPSG:3413" << -90.0 << 70.0 << 45 << 45;
      QTest::newRow( "north up" ) << "EPSG:3413" << -45.0 << 70.0 << 0 << 0;
      QTest::newRow( "geographic" ) << "EPSG:4326" << 10.0 << 50.0 << 0 << 0;
    }

    // In automatic mode the arrow turns to north, computed through PROJ with longitude first.
    void northArrowTurns()
    {
      QFETCH( QString, crs );
      QFETCH( double, longitude );
      QFETCH( double, latitude );
      QFETCH( int, rotation );
      QFETCH( int, turn );

      // The automatic angle needs a layer on the map; without one calculateNorthDirection()
      // returns false and keeps the old angle.
      addLayer();
      setDestinationCrs( crs );
      SkrCoordinateReferenceSystem wgs84;
      wgs84.createFromOgcWmsCrs( QStringLiteral( "EPSG:4326" ) );
      const SkrCoordinateTransform toMap( wgs84, mApp->mapCanvas()->mapRenderer()->destinationCrs() );
      const SkrPoint centre = toMap.transform( SkrPoint( longitude, latitude ) );
      // Half the width of the view in map units: one degree in the geographic CRS, 100 km in the
      // polar one. The 0.75 used for the height below gives the 4:3 shape of the snapshot.
      const double half = crs == QLatin1String( "EPSG:4326" ) ? 1 : 100000;

      SkrProject *project = SkrProject::instance();
      project->writeEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Enabled" ), true );
      project->writeEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Placement" ), 1 );
      // An angle that no row expects. Automatic mode is on by default, so drawing has to replace
      // it.
      project->writeEntry( QStringLiteral( "NorthArrow" ), QStringLiteral( "/Rotation" ), 123 );
      mApp->decorationNorthArrow()->projectRead();

      const QImage image = snapshot( SkrRectangle( centre.x() - half, centre.y() - half * 0.75, centre.x() + half, centre.y() + half * 0.75 ) );
      QVERIFY( !image.isNull() );
      const int computed = mApp->decorationNorthArrow()->rotation() % 360;
      // Distance around the circle: a computed 359 against an expected 0 gives min(359, 1) = 1 and
      // passes, where a plain difference would fail.
      const int difference = std::min( std::abs( computed - rotation ), 360 - std::abs( computed - rotation ) );
      QVERIFY2( difference <= 1, qPrintable( QString::number( computed ) ) );
      QCOMPARE( bestArrowTurn( image ), turn );
      // nothing of the arrow in the other corners
      QVERIFY( inkBounds( image.copy( 100, 100, 300, 200 ), isInk ).isEmpty() );
    }

    // Without layers the automatic arrow keeps the angle it had; a fixed angle is drawn as set.
    void northArrowKeepsAngleWithoutLayers()
    {
      SkrDecorationNorthArrow *arrow = mApp->decorationNorthArrow();
      arrow->setEnabled( true );
      arrow->setRotation( 90 );
      QVERIFY( !arrow->calculateNorthDirection() );
      QCOMPARE( arrow->rotation(), 90 );

      addLayer();
      setDestinationCrs( QStringLiteral( "EPSG:3413" ) );
      // Turned off after the layer is in place. The view below is centred near 39 W, where north
      // lies about 6 degrees from up, so a drawn turn of 90 can come only from the fixed angle.
      arrow->setAutomatic( false );
      arrow->setPlacement( 1 );
      const QImage image = snapshot( SkrRectangle( 0, -2000000, 400000, -1700000 ) );
      QCOMPARE( bestArrowTurn( image ), 90 );
    }

    // The units are 0 for metres, 1 for feet, 2 for degrees and 3 for unknown. mupp is the map
    // units per pixel, so preferred / mupp is the length asked for in pixels.
    void scaleBarLayout_data()
    {
      QTest::addColumn<int>( "width" );
      QTest::addColumn<double>( "mupp" );
      QTest::addColumn<int>( "units" );
      QTest::addColumn<int>( "preferred" );
      QTest::addColumn<bool>( "snapping" );
      QTest::addColumn<bool>( "valid" );
      QTest::addColumn<double>( "pixels" );
      QTest::addColumn<double>( "size" );
      QTest::addColumn<QString>( "unit" );

      // The 30 m asked for are 3 pixels, too short to use. A quarter of 800 pixels is 200, which
      // at 10 m per pixel is 2000 m, shown as 2 km.
      QTest::newRow( "too short: a quarter of the map" ) << 800 << 10.0 << 0 << 30 << true << true << 200.0 << 2.0 << " km";
      // 200 / 3 is 66.67, which snapping rounds to 70. The next row leaves snapping off and keeps
      // 66.67.
      QTest::newRow( "too long: a third, rounded" ) << 450 << 1.0 << 0 << 200 << true << true << 70.0 << 70.0 << " m";
      QTest::newRow( "too long: a third, not rounded" ) << 450 << 1.0 << 0 << 200 << false << true << 200.0 / 3 << 200.0 / 3 << " m";
      QTest::newRow( "exactly 1000 m" ) << 400 << 10.0 << 0 << 1000 << true << true << 100.0 << 1000.0 << " m";
      QTest::newRow( "millimetres" ) << 400 << 0.00005 << 0 << 0 << true << true << 100.0 << 5.0 << " mm";
      QTest::newRow( "centimetres" ) << 400 << 0.0005 << 0 << 0 << true << true << 100.0 << 5.0 << " cm";
      // 10000 ft count as 2 miles at 5000 ft each, but 2 real miles are 10560 ft. The bar is
      // stretched from 100 to 105.6 pixels so that its length agrees with its label.
      QTest::newRow( "miles of 5000 feet, bar stretched" ) << 400 << 100.0 << 1 << 10000 << true << true << 105.6 << 2.0 << " miles";
      QTest::newRow( "one mile exactly" ) << 400 << 66.0 << 1 << 5280 << false << true << 80 * 1.056 << 1.056 << " mile";
      // A quarter of the map is 100 pixels or half a foot, labelled 5 inches. Five inches are 5/12
      // ft, and divided by 0.005 ft per pixel that is 83.33 pixels.
      QTest::newRow( "inches" ) << 400 << 0.005 << 1 << 0 << true << true << 100.0 * 10 / 12 << 5.0 << " inches";
      QTest::newRow( "one foot" ) << 400 << 0.01 << 1 << 1 << true << true << 100.0 << 1.0 << " foot";
      QTest::newRow( "one degree" ) << 400 << 0.01 << 2 << 1 << true << true << 100.0 << 1.0 << " degree";
      QTest::newRow( "degrees" ) << 400 << 0.02 << 2 << 2 << true << true << 100.0 << 2.0 << " degrees";
      QTest::newRow( "unknown units" ) << 400 << 1.0 << 3 << 100 << true << true << 100.0 << 100.0 << " unknown";
      QTest::newRow( "tiny map" ) << 3 << 1.0 << 0 << 100 << true << false << 0.0 << 0.0 << "";
      QTest::newRow( "no resolution" ) << 400 << 0.0 << 0 << 100 << true << false << 0.0 << 0.0 << "";
    }

    void scaleBarLayout()
    {
      QFETCH( int, width );
      QFETCH( double, mupp );
      QFETCH( int, units );
      QFETCH( int, preferred );
      QFETCH( bool, snapping );
      QFETCH( bool, valid );
      QFETCH( double, pixels );
      QFETCH( double, size );
      QFETCH( QString, unit );

      const SkrDecorationScaleBar::Layout layout = SkrDecorationScaleBar::layout( width, mupp, units, preferred, snapping );
      QCOMPARE( layout.valid, valid );
      // For an invalid layout the other fields are not compared, so the zeros in those rows are
      // placeholders.
      if ( !valid )
        return;
      QVERIFY2( std::abs( layout.pixels - pixels ) < 1e-6, qPrintable( QString::number( layout.pixels, 'g', 12 ) ) );
      // Relative to the size for large values and absolute below 1, so that small sizes are not
      // held to an impossibly narrow limit.
      QVERIFY2( std::abs( layout.size - size ) < 1e-9 * std::max( 1.0, size ), qPrintable( QString::number( layout.size, 'g', 12 ) ) );
      QCOMPARE( layout.unitLabel, unit );
    }

    void scaleBarLength_data()
    {
      QTest::addColumn<QString>( "crs" );
      QTest::addColumn<int>( "units" );
      QTest::addColumn<double>( "mupp" );
      QTest::addColumn<int>( "preferred" );
      QTest::addColumn<int>( "length" ); // expected bar in pixels

      // 1000 m at 10 m per pixel gives 100 pixels.
      QTest::newRow( "metres" ) << "EPSG:3857" << int( Skerry::Meters ) << 10.0 << 1000 << 100;
      // 10000 ft shown as 2 miles: 10560 ft
      QTest::newRow( "feet" ) << "EPSG:2227" << int( Skerry::Feet ) << 100.0 << 10000 << 105;
      QTest::newRow( "degrees" ) << "EPSG:4326" << int( Skerry::Degrees ) << 0.01 << 1 << 100;
    }

    // The bar drawn in a snapshot is as long as the length it is labelled with, at the map's scale.
    void scaleBarLength()
    {
      QFETCH( QString, crs );
      QFETCH( int, units );
      QFETCH( double, mupp );
      QFETCH( int, preferred );
      QFETCH( int, length );

      addLayer();
      setDestinationCrs( crs );
      // Comes after setDestinationCrs(), which sets the map units from the CRS and would overwrite
      // these.
      mApp->mapCanvas()->setMapUnits( static_cast<Skerry::UnitType>( units ) );
      SkrProject *project = SkrProject::instance();
      const QString s = QStringLiteral( "ScaleBar" );
      project->writeEntry( s, QStringLiteral( "/Enabled" ), true );
      project->writeEntry( s, QStringLiteral( "/Style" ), 2 ); // a plain bar
      project->writeEntry( s, QStringLiteral( "/Placement" ), 1 );
      project->writeEntry( s, QStringLiteral( "/PreferredSize" ), preferred );
      // The green and blue parts are left at 0, so the bar is pure red and isRed() can tell it
      // from the black texts.
      project->writeEntry( s, QStringLiteral( "/ColorRedPart" ), 255 );
      mApp->decorationScaleBar()->projectRead();

      const QImage image = snapshot( SkrRectangle( 0, 0, 400 * mupp, 300 * mupp ) );
      // Confirms that the canvas kept the extent as given; all lengths in the rows rest on this
      // scale.
      QVERIFY( std::abs( mApp->mapCanvas()->mapUnitsPerPixel() - mupp ) < mupp * 1e-6 );
      const QRect bar = inkBounds( image, isRed );
      QVERIFY( !bar.isEmpty() );
      // the bar starts 20 pixels from the edge; its square caps add a pixel at each end
      QVERIFY2( std::abs( bar.left() - 19 ) <= 1, qPrintable( QString::number( bar.left() ) ) );
      // For the feet row 105 + 2 = 107 is expected, so 106 to 108 pixels pass. The tolerance also
      // covers the fraction of the exact 105.6.
      QVERIFY2( std::abs( bar.width() - ( length + 2 ) ) <= 1, qPrintable( QString::number( bar.width() ) ) );
      QVERIFY( bar.height() <= 3 );
      // the texts are drawn too, black with a white halo
      QVERIFY( !inkBounds( image, []( QRgb p ) { return qGray( p ) < 60; } ).isEmpty() );
    }

    // Drawing into devices of every size never fails, and leaves the painter as it was.
    void tinyDevicesAndPainterState()
    {
      addLayer();
      setDestinationCrs( QStringLiteral( "EPSG:3857" ) );
      mApp->mapCanvas()->resize( 400, 300 );
      mApp->mapCanvas()->setExtent( SkrRectangle( 0, 0, 4000, 3000 ) );
      for ( SkrDecorationScaleBar *bar : { mApp->decorationScaleBar() } )
        bar->setEnabled( true );
      mApp->decorationCopyright()->setEnabled( true );
      mApp->decorationNorthArrow()->setEnabled( true );
      // The canvas stays at 400 x 300 while the devices are far smaller or much flatter, so the
      // decorations cannot count on the two sizes agreeing.
      for ( const QSize &size : { QSize( 1, 1 ), QSize( 3, 2 ), QSize( 40, 10 ), QSize( 2000, 5 ) } )
      {
        QImage image( size, QImage::Format_ARGB32 );
        image.fill( Qt::white );
        QPainter painter( &image );
        // Pen, font and transform get values the decorations would hardly choose themselves, so a
        // change that is not put back shows up in the comparisons.
        painter.setPen( Qt::green );
        painter.setFont( QFont( QStringLiteral( "DejaVu Sans" ), 21 ) );
        painter.translate( 3, 4 );
        const QTransform before = painter.worldTransform();
        // Emits the signal directly with a painter of the test's own. Nothing is asked of the
        // pixels: drawing has to return and leave the painter's state as it was.
        emit mApp->mapCanvas()->renderComplete( &painter );
        QCOMPARE( painter.pen().color(), QColor( Qt::green ) );
        QCOMPARE( painter.font().pointSize(), 21 );
        QCOMPARE( painter.worldTransform(), before );
      }
    }
};

// The moc file is included after this because the class with Q_OBJECT is defined in a .cpp file;
// without it the signals and slots code would not be linked.
SKERRY_TEST_MAIN( TestSkrDecorations )
#include "testskrdecorations.moc"
