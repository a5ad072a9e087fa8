/*
 * Exercises widgets and dialog helpers of the GUI library with QtTest: fitting windows to a
 * screen, scale input, message windows, the log viewer, the colour button, the credential dialog
 * and the file dialogs. Calls that block in a modal dialog are answered from inside its event
 * loop, by FileDialogAnswer for file dialogs and by SkrModalCloser for the others, so the helper
 * must exist before the blocking call. Several tests read back what the widgets stored in
 * QSettings, which is state shared between tests; where the start value matters, the key is
 * removed or written first.
 */
#include "skrtestutils.h"

#include "skerrygui.h"
#include "skrcolorbutton.h"
#include "skrcredentialdialog.h"
#include "skrmessagelog.h"
#include "skrmessagelogviewer.h"
#include "skrmessageviewer.h"
#include "skrscalecombobox.h"
#include "skrscreenfit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <functional>

// addColumn and QFETCH need a type known to QMetaType. QRect and QSize are built in, QMargins has
// to be declared here, outside any namespace.
Q_DECLARE_METATYPE( QMargins )

namespace
{
  /**
   * Answers the file dialogs that open: \a answer gets the dialog (to pick files and look
   * at it) and returns whether to accept it. A dialog that is still open on the next
   * tick (it was still reading its directory) is answered again.
   */
  class FileDialogAnswer : public QObject
  {
    public:
      // Starts polling at once, so create the object just before the call that opens the dialog
      // and let it go out of scope afterwards; otherwise it would also answer the next file
      // dialog. Since a dialog may be answered more than once, the callback has to tolerate being
      // repeated.
      explicit FileDialogAnswer( std::function<bool( QFileDialog * )> answer )
        : mAnswer( std::move( answer ) )
      {
        // The timer still fires while the dialog blocks its caller, because the dialog runs a
        // nested event loop on this same thread.
        connect( &mTimer, &QTimer::timeout, this, [this]
        {
          // The cast gives null for other modal widgets and when there is none, so those ticks
          // pass without an answer and are not counted.
          QFileDialog *d = qobject_cast<QFileDialog *>( QApplication::activeModalWidget() );
          if ( !d || !d->isVisible() )
            return;
          ++mCalls;
          // QFileDialog declares accept() protected while QDialog has it public, hence the call
          // through the base class.
          if ( mAnswer( d ) )
            static_cast<QDialog *>( d )->accept(); // virtual: the file dialog checks the choice
          else
            d->reject();
        } );
        mTimer.start( 50 );
      }
      // Tells whether a dialog was really seen, so a test can't pass merely because none opened.
      bool done() const { return mCalls > 0; }

    private:
      std::function<bool( QFileDialog * )> mAnswer;
      QTimer mTimer;
      int mCalls = 0;
  };
}

// QtTest runs the private slots as tests in the order of declaration; a slot ending in _data
// supplies the rows for the slot of the same name and is not a test itself.
class TestSkrWidgets : public QObject
{
    Q_OBJECT

  private slots:
    // Geometries exclude the window frame, so the frame margins shrink the usable area. The screen
    // leaves 1366 x 736 from y = 32; with the title bar margins the contents can span x from 2 to
    // 1364 and y from 60 to 766, at most 1362 x 706.
    void screenFit_data()
    {
      QTest::addColumn<QRect>( "geometry" );
      QTest::addColumn<QMargins>( "frame" );
      QTest::addColumn<QSize>( "minimum" );
      QTest::addColumn<QRect>( "expected" );
      // a screen of 1366 x 768 with a panel of 32 pixels at the top
      const QMargins titleBar( 2, 28, 2, 2 );
      QTest::newRow( "inside: kept" ) << QRect( 100, 100, 800, 500 ) << titleBar << QSize() << QRect( 100, 100, 800, 500 );
      QTest::newRow( "touching the edges: kept" ) << QRect( 2, 60, 1362, 706 ) << titleBar << QSize() << QRect( 2, 60, 1362, 706 );
      // Only the position changes as long as the size fits: the bottom edge with frame would be
      // 500 + 500 + 2 = 1002, past 768, so y becomes 768 - 2 - 500 = 266.
      QTest::newRow( "below the bottom: moved up" ) << QRect( 100, 500, 800, 500 ) << titleBar << QSize() << QRect( 100, 266, 800, 500 );
      QTest::newRow( "past the right: moved left" ) << QRect( 900, 100, 800, 500 ) << titleBar << QSize() << QRect( 564, 100, 800, 500 );
      QTest::newRow( "above the panel: moved down" ) << QRect( 100, 0, 800, 500 ) << titleBar << QSize() << QRect( 100, 60, 800, 500 );
      // Each direction is handled on its own: the height drops from 900 to 706, while the width of
      // 1333 fits and is kept, with x moved from 0 to 2 for the left frame.
      QTest::newRow( "taller than the screen: shrunk" ) << QRect( 0, 0, 1333, 900 ) << titleBar << QSize() << QRect( 2, 60, 1333, 706 );
      QTest::newRow( "wider and taller: shrunk both ways" ) << QRect( 50, 50, 2000, 1000 ) << titleBar << QSize() << QRect( 2, 60, 1362, 706 );
      QTest::newRow( "no frame known" ) << QRect( 100, 500, 800, 500 ) << QMargins() << QSize() << QRect( 100, 268, 800, 500 );
      // a minimum larger than the screen: the title bar stays on the screen
      QTest::newRow( "minimum larger than the screen" ) << QRect( 300, 300, 1500, 900 ) << titleBar << QSize( 1400, 800 ) << QRect( 2, 60, 1400, 800 );
    }

    void screenFit()
    {
      QFETCH( QRect, geometry );
      QFETCH( QMargins, frame );
      QFETCH( QSize, minimum );
      QFETCH( QRect, expected );
      const QRect available( 0, 32, 1366, 736 );
      QCOMPARE( SkrScreenFit::fitted( geometry, frame, available, minimum ), expected );
    }

    // The result is the denominator divided by the numerator, so "2:50000" gives 25000 and "2:1"
    // gives 0.5. Text that is rejected must give 0 as well as a false flag, including "inf" and
    // "nan", which a plain number conversion could accept.
    void scaleParsing_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<bool>( "ok" );
      QTest::addColumn<double>( "scale" );

      QTest::newRow( "ratio" ) << "1:25000" << true << 25000.0;
      QTest::newRow( "denominator only" ) << "25000" << true << 25000.0;
      QTest::newRow( "spaces" ) << " 1 : 25000 " << true << 25000.0;
      QTest::newRow( "other numerator" ) << "2:50000" << true << 25000.0;
      QTest::newRow( "large scale" ) << "2:1" << true << 0.5;
      QTest::newRow( "grouped" ) << "1:1,000,000" << true << 1000000.0;
      QTest::newRow( "grouped with spaces" ) << "1:1 000 000" << true << 1000000.0;
      QTest::newRow( "decimal" ) << "1:2500.5" << true << 2500.5;
      QTest::newRow( "empty" ) << "" << false << 0.0;
      QTest::newRow( "text" ) << "abc" << false << 0.0;
      QTest::newRow( "zero" ) << "0" << false << 0.0;
      QTest::newRow( "negative" ) << "-5000" << false << 0.0;
      QTest::newRow( "zero numerator" ) << "0:5000" << false << 0.0;
      QTest::newRow( "zero denominator" ) << "1:0" << false << 0.0;
      QTest::newRow( "colon only" ) << ":" << false << 0.0;
      QTest::newRow( "three parts" ) << "1:2:3" << false << 0.0;
      QTest::newRow( "trailing text" ) << "1:25000m" << false << 0.0;
      QTest::newRow( "infinite" ) << "1:inf" << false << 0.0;
      QTest::newRow( "not a number" ) << "nan" << false << 0.0;
    }

    void scaleParsing()
    {
      QFETCH( QString, text );
      QFETCH( bool, ok );
      QFETCH( double, scale );
      bool parsed = !ok;
      const double value = SkrScaleComboBox::toDouble( text, &parsed );
      QCOMPARE( parsed, ok );
      QCOMPARE( value, scale );
    }

    void scaleFormatting()
    {
      QCOMPARE( SkrScaleComboBox::toString( 25000 ), QStringLiteral( "1:25000" ) );
      // The denominator is rounded to a whole number: 24999.6 becomes 25000.
      QCOMPARE( SkrScaleComboBox::toString( 24999.6 ), QStringLiteral( "1:25000" ) );
      // Scales below 1 are written with the numerator enlarged, 1 / 0.5 = 2, so that the text can
      // be parsed back to the same value.
      QCOMPARE( SkrScaleComboBox::toString( 0.5 ), QStringLiteral( "2:1" ) );
      QVERIFY( SkrScaleComboBox::toString( 0 ).isEmpty() );
      QVERIFY( SkrScaleComboBox::toString( -1 ).isEmpty() );
    }

    // Covers where the entries come from and how typed text is handled: valid text is rewritten in
    // the standard form and announced once, invalid text is not announced.
    void scaleBox()
    {
      // Without the setting the box has to fall back to its built-in list, so a value left by an
      // earlier run must go first.
      QSettings().remove( QStringLiteral( "Map/scales" ) );
      {
        SkrScaleComboBox box;
        QCOMPARE( box.count(), 10 );
        QCOMPARE( box.itemText( 0 ), QStringLiteral( "1:1000000" ) );
        QVERIFY( box.isEditable() );
      }

      // the settings' list, with entries that are no scales left out
      QSettings().setValue( QStringLiteral( "Map/scales" ), QStringLiteral( "1:5000, 20000,bad,1:0" ) );
      SkrScaleComboBox box;
      QCOMPARE( box.count(), 2 );
      QCOMPARE( box.itemText( 1 ), QStringLiteral( "1:20000" ) );

      QSignalSpy spy( &box, &SkrScaleComboBox::scaleChanged );
      box.lineEdit()->setText( QStringLiteral( "2:50000" ) );
      // setText() does not emit editingFinished, so the signal is emitted by hand to stand for the
      // user pressing Enter or leaving the field.
      emit box.lineEdit()->editingFinished();
      QCOMPARE( spy.count(), 1 );
      QCOMPARE( spy.last().at( 0 ).toDouble(), 25000.0 );
      QCOMPARE( box.currentText(), QStringLiteral( "1:25000" ) );

      box.lineEdit()->setText( QStringLiteral( "rubbish" ) );
      emit box.lineEdit()->editingFinished();
      QCOMPARE( spy.count(), 1 );
      // Preset to true so that only scale() itself can turn it to false.
      bool ok = true;
      box.scale( &ok );
      QVERIFY( !ok );
      QSettings().remove( QStringLiteral( "Map/scales" ) );
    }

    // The stored value is the opposite of the check mark: ticking "don't show again" writes false
    // under the key, unticking it writes true. Setting up the box, state included, must write
    // nothing; only a click does.
    void messageViewerCheckBox()
    {
      const QString key = QStringLiteral( "/UI/displayTestWarning" );
      QSettings().remove( key );

      SkrMessageViewer viewer;
      viewer.setCheckBoxText( QStringLiteral( "Don't show this message again" ) );
      viewer.setCheckBoxState( Qt::Unchecked );
      viewer.setCheckBoxVisible( true );
      viewer.setCheckBoxQSettingsLabel( key );
      QVERIFY( !QSettings().contains( key ) );

      QCheckBox *box = viewer.findChild<QCheckBox *>( QStringLiteral( "checkBox" ) );
      QVERIFY( box );
      QCOMPARE( box->text(), QStringLiteral( "Don't show this message again" ) );
      box->click();
      // The default passed to value() is the opposite of the expected result, here and after the
      // second click, so a key that was never written fails the comparison.
      QCOMPARE( QSettings().value( key, true ).toBool(), false );
      box->click();
      QCOMPARE( QSettings().value( key, false ).toBool(), true );

      // without a key nothing is written
      SkrMessageViewer other;
      other.findChild<QCheckBox *>( QStringLiteral( "checkBox" ) )->click();
      // The second viewer's click would have stored false had it used the first viewer's key; the
      // value is still true from the click before.
      QCOMPARE( QSettings().value( key ).toBool(), true );
    }

    // Plain text must keep its tags literally, also when appended on a new line, whereas HTML is
    // rendered and read back without its markup.
    void messageViewerText()
    {
      SkrMessageViewer viewer;
      viewer.setMessage( QStringLiteral( "<b>not bold</b>" ), SkrMessageOutput::MessageText );
      viewer.appendMessage( QStringLiteral( "<i>second</i>" ) );
      QCOMPARE( viewer.messageText(), QStringLiteral( "<b>not bold</b>\n<i>second</i>" ) );

      viewer.setMessageAsHtml( QStringLiteral( "<p>one <b>two</b></p><img src=\"http://127.0.0.1:9/x.png\">" ) );
      // Only the start is compared, because the image leaves its own trace in the text after the
      // paragraph.
      QVERIFY( viewer.messageText().startsWith( QLatin1String( "one two" ) ) );

      viewer.setTitle( QStringLiteral( "Title" ) );
      QCOMPARE( viewer.windowTitle(), QStringLiteral( "Title" ) );

      // shown as a message output, the viewer deletes itself when closed
      QPointer<SkrMessageViewer> output = new SkrMessageViewer();
      output->setMessage( QStringLiteral( "text" ), SkrMessageOutput::MessageText );
      SkrModalCloser closer;
      output->showMessage( true );
      QCOMPARE( closer.count(), 1 );
      // Deletion may come only once control is back in the event loop, so the check is retried
      // while events are processed.
      QTRY_VERIFY( output.isNull() );
    }

    // Messages are grouped by tag, and the status bar button signals messages not yet looked at.
    // Log entries may reach the viewer later than the logging call returns, so the checks retry
    // before exact contents are compared.
    void messageLogViewer()
    {
      QStatusBar bar;
      SkrMessageLogViewer viewer( &bar );
      QToolButton *button = bar.findChild<QToolButton *>( QStringLiteral( "mMessageLogViewerButton" ) );
      QVERIFY( button );
      // isHidden() is used instead of isVisible() because the status bar is never shown, which
      // would make isVisible() false whatever the button's own state.
      QVERIFY( button->isHidden() );

      SkrMessageLog::logMessage( QStringLiteral( "first" ), QStringLiteral( "OGR" ), SkrMessageLog::WARNING );
      SkrMessageLog::logMessage( QStringLiteral( "untagged" ) );
      SkrMessageLog::logMessage( QStringLiteral( "second\nline" ), QStringLiteral( "OGR" ) );
      QTRY_COMPARE( viewer.tags().size(), 2 );
      // Two tags exist already after the second message, so the third one is awaited separately
      // through its last line.
      QTRY_VERIFY( viewer.messages( QStringLiteral( "OGR" ) ).contains( QLatin1String( "line" ) ) );
      QCOMPARE( viewer.tags(), QStringList() << QStringLiteral( "OGR" ) << QStringLiteral( "General" ) );

      const QStringList lines = viewer.messages( QStringLiteral( "OGR" ) ).split( '\n' );
      // Two messages make three lines: "first", then "second" and "line" from the text with a line
      // break. Without a level the message counts as INFO, and without a tag it is found under
      // "General", which an empty tag also selects.
      QCOMPARE( lines.size(), 3 );
      QVERIFY( lines.at( 0 ).endsWith( QLatin1String( "WARNING\tfirst" ) ) );
      QVERIFY( lines.at( 1 ).endsWith( QLatin1String( "INFO\tsecond" ) ) );
      QVERIFY( viewer.messages( QString() ).endsWith( QLatin1String( "untagged" ) ) );
      QVERIFY( !button->isHidden() );

      // looking at the log hides the button
      viewer.show();
      QVERIFY( button->isHidden() );

      // messages from another thread arrive too
      QThread *thread = QThread::create( [] { SkrMessageLog::logMessage( QStringLiteral( "from a thread" ), QStringLiteral( "Worker" ) ); } );
      thread->start();
      // Waiting here blocks this thread's event loop; the retried check below runs it again, and
      // the thread must have finished before it is deleted.
      QVERIFY( thread->wait( 5000 ) );
      delete thread;
      QTRY_VERIFY( viewer.messages( QStringLiteral( "Worker" ) ).contains( QLatin1String( "from a thread" ) ) );
    }

    void colorButton()
    {
      SkrColorButton button;
      QSignalSpy spy( &button, &SkrColorButton::colorChanged );
      button.setColor( QColor( 10, 20, 30 ) );
      QCOMPARE( button.color(), QColor( 10, 20, 30 ) );
      QCOMPARE( spy.count(), 1 );
      // Setting the same colour again must not emit the signal, so the count stays at 1.
      button.setColor( QColor( 10, 20, 30 ) );
      QCOMPARE( spy.count(), 1 );
      button.grab(); // paints without a colour dialog

      // a click opens no dialog unless asked to (owners open their own)
      SkrModalCloser closer;
      button.click();
      // Gives a dialog time to open and be noticed by the closer, so that a count of 0 means
      // something.
      QTest::qWait( 50 );
      QCOMPARE( closer.count(), 0 );

      button.setColorDialogEnabled( true );
      button.click(); // the dialog is cancelled: the colour stays
      QCOMPARE( closer.count(), 1 );
      QCOMPARE( button.color(), QColor( 10, 20, 30 ) );
      QCOMPARE( spy.count(), 1 );
    }

    // The dialog registers itself as the credentials instance when constructed and gives that up
    // when deleted. In between, get() must work both from a worker thread and from the GUI thread,
    // and report acceptance or rejection.
    void credentialDialog()
    {
      SkrCredentialDialog *dialog = new SkrCredentialDialog();
      QCOMPARE( SkrCredentials::instance(), static_cast<SkrCredentials *>( dialog ) );

      // asked from another thread, answered on this one
      bool ok = false;
      QString user = QStringLiteral( "bob" ), password = QStringLiteral( "secret" );
      {
        SkrModalCloser closer( QDialog::Accepted );
        QThread *thread = QThread::create( [&] { ok = SkrCredentials::instance()->get( QStringLiteral( "realm" ), user, password, QStringLiteral( "Please log in" ) ); } );
        thread->start();
        // The worker stays blocked in get() until the dialog is answered on this thread, so events
        // must keep running; a plain thread->wait() would deadlock. The lambda writes to ok, user
        // and password by reference, and they are read only after the thread has ended.
        QTRY_VERIFY_WITH_TIMEOUT( thread->isFinished(), 10000 );
        delete thread;
        QCOMPARE( closer.count(), 1 );
      }
      QVERIFY( ok );
      // The closer accepts without typing, so the values passed in come back unchanged.
      QCOMPARE( user, QStringLiteral( "bob" ) );
      QCOMPARE( password, QStringLiteral( "secret" ) );
      // the answer does not stay in the dialog
      QVERIFY( dialog->findChild<QLineEdit *>( QStringLiteral( "lePassword" ) )->text().isEmpty() );

      {
        SkrModalCloser closer( QDialog::Rejected );
        QVERIFY( !SkrCredentials::instance()->get( QStringLiteral( "realm" ), user, password ) );
        QCOMPARE( closer.count(), 1 );
      }

      delete dialog;
      QVERIFY( SkrCredentials::instance() != static_cast<SkrCredentials *>( dialog ) );
    }

    // The filter is stored under "/UI/" plus the given name and the directory under the same key
    // with "Dir" appended. The function returns false for both an accepted and a cancelled dialog
    // here, so the file list is what tells them apart.
    void openFilesRemembersFilter()
    {
      QTemporaryDir dir;
      const QString a = dir.filePath( QStringLiteral( "one.aaa" ) );
      const QString b = dir.filePath( QStringLiteral( "two.bbb" ) );
      // The files must exist, since the dialog refuses to accept a name it can't find when
      // opening.
      for ( const QString &f : { a, b } )
      {
        QFile file( f );
        QVERIFY( file.open( QIODevice::WriteOnly ) );
      }
      const QString filters = QStringLiteral( "A files (*.aaa);;B files (*.bbb)" );

      QStringList files;
      QString enc;
      {
        FileDialogAnswer answer( [&]( QFileDialog * d )
        {
          d->selectNameFilter( QStringLiteral( "B files (*.bbb)" ) );
          SkrTestUtils::typeIntoFileDialog( d, b );
          return true;
        } );
        QVERIFY( !SkerryGui::openFilesRememberingFilter( QStringLiteral( "testFilter" ), filters, files, enc, QStringLiteral( "Open" ) ) );
        QVERIFY( answer.done() );
      }
      QCOMPARE( files, QStringList() << b );
      QSettings settings;
      QCOMPARE( settings.value( QStringLiteral( "/UI/testFilter" ) ).toString(), QStringLiteral( "B files (*.bbb)" ) );
      // Comparing QDir objects rather than strings ignores differences in how the same path is
      // spelled.
      QCOMPARE( QDir( settings.value( QStringLiteral( "/UI/testFilterDir" ) ).toString() ), QDir( dir.path() ) );

      // the next dialog starts there, with that filter; an encoding chooser when asked for
      QString startDir, startFilter;
      bool hasEncodings = false;
      enc = QStringLiteral( "UTF-8" );
      {
        FileDialogAnswer answer( [&]( QFileDialog * d )
        {
          startDir = d->directory().absolutePath();
          startFilter = d->selectedNameFilter();
          hasEncodings = d->findChild<QComboBox *>( QStringLiteral( "mEncodingComboBox" ) );
          // Cancelling must empty the list, which still holds two.bbb from the first call, but
          // leave the encoding as it was.
          return false;
        } );
        QVERIFY( !SkerryGui::openFilesRememberingFilter( QStringLiteral( "testFilter" ), filters, files, enc, QStringLiteral( "Open" ) ) );
      }
      QCOMPARE( QDir( startDir ), QDir( dir.path() ) );
      QCOMPARE( startFilter, QStringLiteral( "B files (*.bbb)" ) );
      QVERIFY( hasEncodings );
      QVERIFY( files.isEmpty() );
      QCOMPARE( enc, QStringLiteral( "UTF-8" ) );
    }

    // Returns the file name and the format as a pair. A name without an extension gets that of the
    // chosen filter, so "map" with the PNG filter becomes "map.png"; an extension already typed
    // decides the format instead.
    void saveAsImageName()
    {
      QTemporaryDir dir;
      QPair<QString, QString> result;
      {
        FileDialogAnswer answer( [&]( QFileDialog * d )
        {
          d->selectNameFilter( SkerryGui::createFileFilter( QStringLiteral( "PNG format" ), QStringLiteral( "png" ) ) );
          SkrTestUtils::typeIntoFileDialog( d, dir.filePath( QStringLiteral( "map" ) ) );
          return true;
        } );
        result = SkerryGui::getSaveAsImageName( nullptr, QStringLiteral( "Save" ) );
      }
      QCOMPARE( result.first, dir.filePath( QStringLiteral( "map.png" ) ) );
      QCOMPARE( result.second, QStringLiteral( "png" ) );
      QCOMPARE( QDir( QSettings().value( QStringLiteral( "/UI/lastSaveAsImageDir" ) ).toString() ), QDir( dir.path() ) );

      // a name with another writable format's extension is written in that format; the
      // dialog starts in the directory used last
      QString startDir;
      {
        FileDialogAnswer answer( [&]( QFileDialog * d )
        {
          // Only the first answer records the directory, because typing a path may change it
          // before a repeated answer.
          if ( startDir.isEmpty() )
            startDir = d->directory().absolutePath();
          SkrTestUtils::typeIntoFileDialog( d, dir.filePath( QStringLiteral( "map.jpg" ) ) );
          return true;
        } );
        result = SkerryGui::getSaveAsImageName( nullptr, QStringLiteral( "Save" ) );
      }
      QCOMPARE( QDir( startDir ), QDir( dir.path() ) );
      QCOMPARE( result.first, dir.filePath( QStringLiteral( "map.jpg" ) ) );
      QCOMPARE( result.second, QStringLiteral( "jpg" ) );

      // cancelled
      {
        FileDialogAnswer answer( []( QFileDialog * ) { return false; } );
        result = SkerryGui::getSaveAsImageName( nullptr, QStringLiteral( "Save" ) );
      }
      QVERIFY( result.first.isEmpty() );
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
SKERRY_TEST_MAIN( TestSkrWidgets )
#include "testskrwidgets.moc"
