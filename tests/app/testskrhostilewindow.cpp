#include "skrtestutils.h"

#include "skerryapp.h"
#include "skrcredentialdialog.h"
#include "skrlegend.h"
#include "skrlegendlayer.h"
#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrprojecttrustbar.h"
#include "skrquerybuilder.h"
#include "skrresources.h"
#include "skrshowntext.h"
#include "skrvectorlayer.h"

#include <QApplication>
#include <QDirIterator>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

/**
 * The main window and its dialogs on text from outside (a project, a data set's names, a
 * server's reply, a file name) that looks like markup: each row states what is shown, and
 * that the picture the text names is not read. The picture is a named pipe: a reader
 * opening it would wait for a writer, which the test notices.
 */
class TestSkrHostileWindow : public QObject
{
    Q_OBJECT

  private:
    SkerryApp *mApp = nullptr;
    QTemporaryDir mDir;
    QString mPipe;

    //! Outside text naming the pipe as a picture, by its full path.
    QString hostile() const { return QStringLiteral( "<b>x</b><img src=\"%1\">" ).arg( mPipe ); }

    /**
     * What a widget with text shows: the text itself when it shows plain text, else the
     * characters of the rich text (read without laying it out, so without its pictures).
     */
    static QString shownText( const QString &text, Qt::TextFormat format )
    {
      if ( format == Qt::PlainText || ( format == Qt::AutoText && !Qt::mightBeRichText( text ) ) )
        return text;
      QTextDocument document;
      document.setHtml( text );
      return document.toPlainText();
    }

    static QString shownText( const QLabel *label )
    {
      return label ? shownText( label->text(), label->textFormat() ) : QStringLiteral( "(no label)" );
    }

    //! The label the toolkit shows a tool tip in, while one is shown.
    static QLabel *toolTipLabel()
    {
      for ( QWidget *w : QApplication::topLevelWidgets() )
      {
        if ( w->inherits( "QTipLabel" ) && w->isVisible() )
          return qobject_cast<QLabel *>( w );
      }
      return nullptr;
    }

    //! The tool tip \a widget shows at \a pos, as the toolkit shows it on hovering.
    static QString hoverToolTip( QWidget *widget, const QPoint &pos )
    {
      QHelpEvent event( QEvent::ToolTip, pos, widget->mapToGlobal( pos ) );
      QApplication::sendEvent( widget, &event );
      const QString shown = shownText( toolTipLabel() );
      QToolTip::hideText();
      return shown;
    }

    /**
     * Watches for the next modal dialog: runs \a inspect on it (once, when it is shown), then
     * closes it.
     */
    class ModalWatch : public QObject
    {
      public:
        explicit ModalWatch( const std::function<void( QWidget * )> &inspect )
          : mInspect( inspect )
        {
          connect( &mTimer, &QTimer::timeout, this, [this]
          {
            QWidget *w = QApplication::activeModalWidget();
            if ( !w || !w->isVisible() )
              return;
            ++seen;
            mInspect( w );
            if ( QDialog *d = qobject_cast<QDialog *>( w ) )
              d->reject();
          } );
          mTimer.start( 10 );
        }
        int seen = 0;

      private:
        std::function<void( QWidget * )> mInspect;
        QTimer mTimer;
    };

    //! The text a message box \a w shows in its label named \a name.
    static QString boxLabelText( QWidget *w, const QString &name = QStringLiteral( "qt_msgbox_label" ) )
    {
      return shownText( w->findChild<QLabel *>( name ) );
    }

    /**
     * Whether the line of code \a line makes a message box, or shows a caller's text through
     * the toolkit's other ready-made boxes (QErrorMessage, QWhatsThis::showText). Its string
     * literals and its comment aside, each QMessageBox it names must be one of the uses
     * that make none: a name within the class ("QMessageBox::Ok", a type), a pointer or a
     * reference to a box, the owner of one ("std::unique_ptr<QMessageBox>"), the header.
     */
    static bool makesMessageBox( const QString &line )
    {
      static const QRegularExpression literal( QStringLiteral( "\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*'" ) );
      QString code = line;
      code.replace( literal, QStringLiteral( "\"\"" ) );
      const int comment = code.indexOf( QLatin1String( "//" ) );
      if ( comment >= 0 )
        code.truncate( comment );

      static const QRegularExpression otherBoxes( QStringLiteral( "\\bQErrorMessage\\b|\\bQWhatsThis\\s*::\\s*showText\\b" ) );
      if ( otherBoxes.match( code ).hasMatch() )
        return true;
      static const QRegularExpression mention( QStringLiteral( "\\bQMessageBox\\b" ) );
      // after the name: a name within the class (its static functions start in lower case), a pointer or reference
      static const QRegularExpression safeAfter( QStringLiteral( "^QMessageBox(?:\\s*::\\s*[A-Z]|\\s*[*&])" ) );
      // around the name: the class given to an owner of a box, or its header
      static const QRegularExpression safeBefore( QStringLiteral( "(?:\\b(?:std\\s*::\\s*unique_ptr|QPointer|QScopedPointer)\\s*<|#\\s*include\\s*<)\\s*$" ) );
      static const QRegularExpression closing( QStringLiteral( "^QMessageBox\\s*>" ) );
      QRegularExpressionMatchIterator it = mention.globalMatch( code );
      while ( it.hasNext() )
      {
        const int at = it.next().capturedStart();
        const QString after = code.mid( at );
        if ( safeAfter.match( after ).hasMatch() )
          continue;
        if ( closing.match( after ).hasMatch() && safeBefore.match( code.left( at ) ).hasMatch() )
          continue;
        return true;
      }
      return false;
    }

  private slots:
    void initTestCase()
    {
      QVERIFY( mDir.isValid() );
      mPipe = mDir.filePath( QStringLiteral( "pipe" ) );
      QCOMPARE( ::mkfifo( QFile::encodeName( mPipe ).constData(), 0600 ), 0 );
      // a relative name of a picture is looked for in the working folder
      QVERIFY( QDir::setCurrent( mDir.path() ) );
      skerryInitResources();
      mApp = new SkerryApp( nullptr, false );
      // messages are shown: each test answers the boxes it opens
      mApp->setBatchMode( false );
      QSettings().setValue( QStringLiteral( "/skerry/warnOldProjectVersion" ), true );
    }

    void cleanupTestCase()
    {
      SkrMapLayerRegistry::instance()->removeAllMapLayers();
      delete mApp;
    }

    // A project's version is shown in the program's own rich text, escaped: the picture it
    // names is not read, and the program's link still is one.
    void oldProjectVersion_data()
    {
      QTest::addColumn<QString>( "version" );
      QTest::newRow( "picture in the version" ) << QStringLiteral( "0.0.1-<img src=\"%1\">" ).arg( mPipe );
      QTest::newRow( "picture relative to the working folder" ) << QStringLiteral( "0.0.1-<img src=pipe>" );
      QTest::newRow( "plain older version" ) << QStringLiteral( "0.0.1" );
    }

    void oldProjectVersion()
    {
      QFETCH( QString, version );
      const QString path = mDir.filePath( QStringLiteral( "old.skr" ) );
      QFile file( path );
      QVERIFY( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
      file.write( QStringLiteral( "<!DOCTYPE skerry><skerry version=\"%1\"><title/><projectlayers layercount=\"0\"/></skerry>" )
                  .arg( version.toHtmlEscaped() ).toUtf8() );
      file.close();

      QString shown;
      Qt::TextFormat format = Qt::AutoText;
      QStringList anchors;
      ModalWatch watch( [&]( QWidget * w )
      {
        QLabel *label = w->findChild<QLabel *>( QStringLiteral( "qt_msgbox_label" ) );
        QVERIFY( label );
        format = label->textFormat();
        shown = shownText( label );
        QTextDocument document;
        document.setHtml( label->text() );
        for ( QTextBlock block = document.begin(); block.isValid(); block = block.next() )
          for ( QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it )
            if ( it.fragment().charFormat().isAnchor() )
              anchors << it.fragment().charFormat().anchorHref();
      } );
      const bool blocked = SkrTestUtils::blocksOnPipe( mPipe, [&] { QVERIFY( mApp->addProject( path ) ); }, 10 );
      QVERIFY2( !blocked, "the picture of the project's version was read" );
      QCOMPARE( watch.seen, 1 );
      QCOMPARE( format, Qt::RichText );
      QVERIFY2( shown.contains( QStringLiteral( "Version of the project file: %1" ).arg( version ) ), qPrintable( shown ) );
      QVERIFY2( anchors.contains( QStringLiteral( "https://issues.skerry.example/" ) ), qPrintable( anchors.join( ',' ) ) );
    }

    // Each door through which outside text reaches a widget that would read rich text: the
    // text is shown as it stands, and its picture is not read.
    void outsideTextShownAsItStands_data()
    {
      QTest::addColumn<QString>( "door" );
      for ( const char *door : { "message box", "informative text", "label", "progress dialog", "tool tip", "item tool tip",
                                 "legend layer tool tip", "query builder", "trust bar", "credential dialog" } )
        QTest::newRow( door ) << QString::fromLatin1( door );
    }

    void outsideTextShownAsItStands()
    {
      QFETCH( QString, door );
      const QString text = hostile();
      QString shown;
      QString expected = text;
      std::function<void()> work;

      QVector<QObject *> made;
      if ( door == QLatin1String( "message box" ) )
      {
        work = [&]
        {
          ModalWatch watch( [&]( QWidget * w ) { shown = boxLabelText( w ); } );
          SkrShownText::warning( nullptr, QStringLiteral( "Title" ), text );
        };
      }
      else if ( door == QLatin1String( "informative text" ) )
      {
        work = [&]
        {
          ModalWatch watch( [&]( QWidget * w ) { shown = boxLabelText( w, QStringLiteral( "qt_msgbox_informativelabel" ) ); } );
          std::unique_ptr<QMessageBox> box( SkrShownText::messageBox( QMessageBox::Warning, QStringLiteral( "Title" ), QStringLiteral( "Text" ), QMessageBox::Ok ) );
          SkrShownText::setInformativeText( box.get(), text );
          box->exec();
        };
      }
      else if ( door == QLatin1String( "label" ) )
      {
        work = [&]
        {
          QLabel label;
          SkrShownText::setText( &label, text );
          label.show();
          label.grab();
          shown = shownText( &label );
        };
      }
      else if ( door == QLatin1String( "progress dialog" ) )
      {
        work = [&]
        {
          QProgressDialog dialog;
          dialog.setMinimumDuration( 0 );
          SkrShownText::setLabelText( &dialog, text );
          dialog.show();
          dialog.grab();
          QString all;
          for ( QLabel *label : dialog.findChildren<QLabel *>() )
            all += shownText( label );
          shown = all;
        };
      }
      else if ( door == QLatin1String( "tool tip" ) )
      {
        work = [&]
        {
          QWidget widget;
          widget.resize( 100, 100 );
          widget.setToolTip( SkrShownText::toolTip( text ) );
          widget.show();
          shown = hoverToolTip( &widget, QPoint( 10, 10 ) );
        };
      }
      else if ( door == QLatin1String( "item tool tip" ) )
      {
        // a model's tool tips (a browser's items: paths, comments, abstracts of services)
        work = [&]
        {
          QStandardItemModel model;
          QStandardItem *item = new QStandardItem( QStringLiteral( "item" ) );
          item->setToolTip( text );
          model.appendRow( item );
          QListView view;
          view.setModel( &model );
          SkrShownText::showItemToolTipsAsPlainText( &view );
          view.resize( 200, 200 );
          view.show();
          shown = hoverToolTip( view.viewport(), view.visualRect( model.index( 0, 0 ) ).center() );
        };
      }
      else if ( door == QLatin1String( "legend layer tool tip" ) )
      {
        // the layer's source names a file of the user's folder whose name looks like markup
        const QString source = mDir.filePath( QStringLiteral( "<img src=pipe>.geojson" ) );
        QString error;
        QVERIFY2( SkrTestUtils::writeVector( source, QStringLiteral( "GeoJSON" ), QStringLiteral( "x" ), 1, 4326, {},
        { QStringLiteral( "POINT(1 1)" ) }, { {} }, &error ), qPrintable( error ) );
        SkrVectorLayer *layer = mApp->addVectorLayer( source, QStringLiteral( "x" ), QStringLiteral( "ogr" ) );
        QVERIFY( layer && layer->isValid() );
        expected = layer->publicSource();
        QVERIFY( expected.contains( QLatin1String( "<img src=pipe>" ) ) );
        work = [&, layer]
        {
          mApp->show();
          SkrLegend *legend = mApp->legend();
          SkrLegendLayer *item = legend->legendLayerForLayer( layer );
          QVERIFY( item );
          QTreeWidgetItem *treeItem = item;
          legend->scrollToItem( treeItem );
          shown = hoverToolTip( legend->viewport(), legend->visualItemRect( treeItem ).center() );
        };
      }
      else if ( door == QLatin1String( "query builder" ) )
      {
        // a layer's name comes from the project or the file
        SkrVectorLayer *layer = new SkrVectorLayer( QStringLiteral( "Point?crs=epsg:4326" ), text, QStringLiteral( "memory" ) );
        made << layer;
        expected = QStringLiteral( "Set provider filter on %1" ).arg( text );
        work = [&, layer]
        {
          SkrQueryBuilder builder( layer );
          builder.show();
          builder.grab();
          shown = shownText( builder.findChild<QLabel *>( QStringLiteral( "lblDataUri" ) ) );
        };
      }
      else if ( door == QLatin1String( "trust bar" ) )
      {
        // the project's file name
        const QString project = mDir.filePath( QStringLiteral( "<img src=pipe>.skr" ) );
        expected = QStringLiteral( "<img src=pipe>.skr" );
        work = [&, project]
        {
          QWidget host;
          host.resize( 600, 200 );
          host.show();
          SkrProjectTrustBar *bar = SkrProjectTrustBar::showFor( &host, project );
          QVERIFY( bar );
          host.grab();
          shown = shownText( bar->findChild<QLabel *>( QStringLiteral( "mTrustText" ) ) );
          const QString tip = hoverToolTip( bar->findChild<QLabel *>( QStringLiteral( "mTrustText" ) ), QPoint( 5, 5 ) );
          QCOMPARE( tip, project );
        };
      }
      else if ( door == QLatin1String( "credential dialog" ) )
      {
        // the realm names the server's own words
        work = [&]
        {
          SkrCredentialDialog dialog;
          ModalWatch watch( [&]( QWidget * w ) { shown = shownText( w->findChild<QLabel *>( QStringLiteral( "labelRealm" ) ) ); } );
          QString user;
          QString password;
          SkrCredentials::instance()->get( text, user, password, QStringLiteral( "message" ) );
        };
      }
      QVERIFY( work );

      const bool blocked = SkrTestUtils::blocksOnPipe( mPipe, work, 10 );
      qDeleteAll( made );
      QVERIFY2( !blocked, "the picture the text names was read" );
      QVERIFY2( shown.contains( expected ), qPrintable( QStringLiteral( "shown: %1" ).arg( shown ) ) );
    }

    // Rich text the program writes itself stays rich: its markup formats, its own pictures
    // show, and the outside parts put in show as they stand.
    void programRichTextStillRenders()
    {
      const QString text = hostile();
      const SkrShownText::Html html = SkrShownText::Html( QStringLiteral( "<p><b>%1</b> %2 <img src=\":/images/icons/skerry-icon-60x60.png\"> %3</p>" ) )
                                      .arg( text, 42, SkrShownText::Html( QStringLiteral( "<i>own</i>" ) ) );
      const bool blocked = SkrTestUtils::blocksOnPipe( mPipe, [&]
      {
        QLabel label;
        SkrShownText::setText( &label, html );
        label.show();
        label.grab();
        QCOMPARE( label.textFormat(), Qt::RichText );
        QTextDocument document;
        document.setHtml( label.text() );
        QString bold;
        QString italic;
        QStringList images;
        for ( QTextBlock block = document.begin(); block.isValid(); block = block.next() )
        {
          for ( QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it )
          {
            const QTextCharFormat format = it.fragment().charFormat();
            if ( format.isImageFormat() )
              images << format.toImageFormat().name();
            else if ( format.fontWeight() == QFont::Bold )
              bold += it.fragment().text();
            else if ( format.fontItalic() )
              italic += it.fragment().text();
          }
        }
        QCOMPARE( bold, text );
        QCOMPARE( italic, QStringLiteral( "own" ) );
        QCOMPARE( images, QStringList { QStringLiteral( ":/images/icons/skerry-icon-60x60.png" ) } );
        QVERIFY( document.toPlainText().contains( QLatin1String( " 42 " ) ) );
        // the program's picture is drawn: the label is bigger than its text alone
        QVERIFY( label.sizeHint().height() >= 60 );
      }, 10 );
      QVERIFY2( !blocked, "the picture the outside part names was read" );
      QCOMPARE( SkrShownText::toolTip( QStringLiteral( "plain tip" ) ), QStringLiteral( "plain tip" ) );
      QCOMPARE( shownText( SkrShownText::toolTip( text ), Qt::AutoText ), text );
    }

    // The lines of code the scan below finds making a message box outside SkrShownText (or
    // showing a caller's text through the toolkit's other ready-made boxes), and their
    // twins that make none: each way of making a box is found, however it is written.
    void scanFindsEveryMessageBox_data()
    {
      QTest::addColumn<QString>( "line" );
      QTest::addColumn<bool>( "makes" );
      QTest::newRow( "static function" ) << "QMessageBox::warning( this, title, text );" << true;
      QTest::newRow( "static function, spaced" ) << "answer = QMessageBox :: question ( this, title, text );" << true;
      QTest::newRow( "about" ) << "QMessageBox::about( this, title, text );" << true;
      QTest::newRow( "named box" ) << "QMessageBox box( QMessageBox::Warning, title, text );" << true;
      QTest::newRow( "named box, braces" ) << "QMessageBox box{ QMessageBox::Warning, title, text };" << true;
      QTest::newRow( "box made bare, its text set after" ) << "QMessageBox box;" << true;
      QTest::newRow( "temporary box" ) << "QMessageBox( QMessageBox::Warning, title, text ).exec();" << true;
      QTest::newRow( "new" ) << "QMessageBox *box = new QMessageBox( this );" << true;
      QTest::newRow( "make_unique" ) << "auto box = std::make_unique<QMessageBox>( QMessageBox::Warning, title, text );" << true;
      QTest::newRow( "class of its own" ) << "class Box : public QMessageBox" << true;
      QTest::newRow( "another name for it" ) << "using Box = QMessageBox;" << true;
      QTest::newRow( "error message" ) << "QErrorMessage::qtHandler();" << true;
      QTest::newRow( "what's this" ) << "QWhatsThis::showText( pos, text );" << true;
      QTest::newRow( "box made after a string" ) << "const QString s = \"a // b\"; QMessageBox box;" << true;
      QTest::newRow( "header" ) << "#include <QMessageBox>" << false;
      QTest::newRow( "owner of a box SkrShownText made" )
          << "std::unique_ptr<QMessageBox> box( SkrShownText::messageBox( QMessageBox::Warning, title, text ) );" << false;
      QTest::newRow( "button" ) << "if ( box->exec() == QMessageBox::Ok )" << false;
      QTest::newRow( "buttons" ) << "QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;" << false;
      QTest::newRow( "pointer" ) << "QMessageBox *box = qobject_cast<QMessageBox *>( w );" << false;
      QTest::newRow( "reference" ) << "void answer( QMessageBox &box );" << false;
      QTest::newRow( "a Python action's text" ) << "QStringLiteral( \"QtGui.QMessageBox.information(None, \\\"x\\\", \\\"y\\\")\" )" << false;
      QTest::newRow( "comment" ) << "// a QMessageBox of the toolkit reads rich text" << false;
    }

    void scanFindsEveryMessageBox()
    {
      QFETCH( QString, line );
      QFETCH( bool, makes );
      QCOMPARE( makesMessageBox( line ), makes );
    }

    // Message boxes are made in one place only, which shows their text as plain text unless
    // the program wrote it as rich text: no message of the program's can forget.
    void everyMessageBoxGoesThroughTheHelper()
    {
      const QString src = SkrTestUtils::sourceDir();
      const QStringList helper { QStringLiteral( "gui/widgets/skrshowntext.cpp" ), QStringLiteral( "gui/widgets/skrshowntext.h" ) };
      for ( const QString &file : helper )
        QVERIFY( QFileInfo::exists( src + QLatin1Char( '/' ) + file ) );
      // the helper itself, in its place (a file of its name elsewhere is scanned)
      int read = 0;
      const QStringList found = SkrTestUtils::sourceLines( &makesMessageBox, read, helper );
      QVERIFY( read > 100 );
      QVERIFY2( found.isEmpty(), qPrintable( QStringLiteral( "message boxes made outside SkrShownText:\n" ) + found.join( '\n' ) ) );
    }
};

SKERRY_TEST_MAIN( TestSkrHostileWindow )
#include "testskrhostilewindow.moc"
