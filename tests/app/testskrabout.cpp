/*
 * Exercises the about and sponsors dialogs against documents written into a temporary package data
 * directory, checking both the widgets' contents and generated HTML. Before each test or data row,
 * init() empties that directory and points SkrApplication at it; cleanup() puts the real path
 * back. A test therefore writes its documents first and builds the dialog or asks for the HTML
 * afterwards. Link tests register a recorder with QDesktopServices, so addresses end up in a list
 * instead of a browser.
 */
#include "skrtestutils.h"

#include "skrabout.h"
#include "skrapplication.h"
#include "skrresources.h"
#include "skrsponsors.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

//! Records the addresses the dialogs hand to the desktop instead of opening them.
class UrlRecorder : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    // Must stay a slot taking a QUrl: QDesktopServices finds it by the name "open" through the
    // meta-object system, not through a compile-time reference.
    void open( const QUrl &url ) { urls << url; }
};

// The about dialog's pages built from the package documents (and their absence), the
// file-name-safe texts, links that never load remote pages, and the sponsors page.
class TestSkrAbout : public QObject
{
    Q_OBJECT

  private:
    // The package data path in force before the tests, kept so that cleanup() can restore it after
    // init() has redirected it.
    QString mPkgData;
    QTemporaryDir mDir;

    // Writes raw bytes, so a test decides the exact encoding and line ends. An empty content still
    // creates the file, which is a different case from a missing document.
    void writeDoc( const QString &name, const QByteArray &content )
    {
      QDir().mkpath( mDir.path() + QStringLiteral( "/doc" ) );
      QFile f( mDir.path() + QStringLiteral( "/doc/" ) + name );
      QVERIFY( f.open( QIODevice::WriteOnly ) );
      f.write( content );
    }

    // Returns the row texts untrimmed and keeps blank rows, so comparisons also catch stray or
    // lost lines.
    static QStringList items( const QListWidget *list )
    {
      QStringList result;
      for ( int i = 0; i < list->count(); ++i )
        result << list->item( i )->text();
      return result;
    }

    // Searches all descendants by object name and type T. The warning puts the missing name in the
    // log when a widget was renamed or has another class.
    template <class T> static T *child( QObject *parent, const char *name )
    {
      T *w = parent->findChild<T *>( QLatin1String( name ) );
      if ( !w )
        qWarning( "no child %s", name );
      return w;
    }

  private slots:
    void initTestCase()
    {
      skerryInitResources();
      mPkgData = SkrApplication::pkgDataPath();
    }

    void init()
    {
      // Documents left by an earlier test or data row would break the cases that expect none, so
      // the whole directory goes and is made again.
      QDir( mDir.path() ).removeRecursively();
      QDir().mkpath( mDir.path() );
      SkrApplication::setPkgDataPath( mDir.path() );
    }

    void cleanup()
    {
      // Qt Test calls this after a failed test too, so the redirected path does not outlive the
      // test.
      SkrApplication::setPkgDataPath( mPkgData );
    }

    void pagesFromPackageFiles_data()
    {
      QTest::addColumn<bool>( "withFiles" );
      QTest::newRow( "files" ) << true;
      QTest::newRow( "no files" ) << false;
    }

    void pagesFromPackageFiles()
    {
      QFETCH( bool, withFiles );
      if ( withFiles )
      {
        // Covers the developer line rules: a # in the first column drops the line, as do blank and
        // tabs-only lines. A leading tab is skipped to reach the name, and only the name is kept
        // from tab-separated fields. A # after a blank is ordinary text, so three rows remain.
        writeDoc( QStringLiteral( "AUTHORS" ),
                  "# comment line\n"
                  "Ann Example\tann@example.org\tcore\n"
                  "\n"
                  "\t\t\n"
                  "\t\xc3\x85sa \xc3\x96lund\n"
                  " #not a comment\n" );
        // Contributors are treated differently from developers: the tab stays in the text and the
        // blank line becomes an empty row. The final newline adds no further row, which gives
        // three.
        writeDoc( QStringLiteral( "CONTRIBUTORS" ), "# comment\nCy Contributor\twith a tab\n\nDee\n" );
        writeDoc( QStringLiteral( "DONORS" ), "" );
        // The second line begins with a blank on purpose. It is the only thing separating
        // "Example" from "(Esperanto)" once the lines are joined.
        writeDoc( QStringLiteral( "TRANSLATORS" ), "<p>Eve <b>Example</b>\n (Esperanto)</p>\n" );
        writeDoc( QStringLiteral( "news.html" ), "<html><body><h2>Release notes</h2></body></html>" );
      }

      SkrAbout about;
      QCOMPARE( about.windowTitle(), QStringLiteral( "About Skerry" ) );
      QVERIFY( !child<QLabel>( &about, "skerryIcon" )->pixmap( Qt::ReturnByValue ).isNull() );

      const QStringList developers = items( child<QListWidget>( &about, "lstDevelopers" ) );
      const QStringList contributors = items( child<QListWidget>( &about, "lstContributors" ) );
      const QString donors = child<QTextBrowser>( &about, "txtDonors" )->toPlainText();
      const QString translators = child<QTextBrowser>( &about, "txtTranslators" )->toPlainText();
      const QString news = child<QTextBrowser>( &about, "txtWhatsNew" )->toPlainText();

      // Without documents the dialog must still open, with these pages blank. Even the donors text
      // is missing here, though an existing empty file brings it up.
      if ( !withFiles )
      {
        QVERIFY( developers.isEmpty() );
        QVERIFY( contributors.isEmpty() );
        QVERIFY( donors.isEmpty() );
        QVERIFY( translators.trimmed().isEmpty() );
        QVERIFY( news.isEmpty() );
        return;
      }

      // The extra parentheses keep the commas inside the braces from being read as separate macro
      // arguments.
      QCOMPARE( developers, ( QStringList { "Ann Example", QString::fromUtf8( "\xc3\x85sa \xc3\x96lund" ), " #not a comment" } ) );
      QCOMPARE( child<QListWidget>( &about, "lstDevelopers" )->currentRow(), 0 );
      QCOMPARE( contributors, ( QStringList { "Cy Contributor\twith a tab", "", "Dee" } ) );
      // an empty donors file still points to the donors page
      QVERIFY( donors.startsWith( QStringLiteral( "For a list of individuals and institutions who have contributed money to fund SKERRY development" ) ) );
      QVERIFY( donors.contains( SkrAbout::donorsPageUrl() ) );
      // the translators' lines are joined with nothing between them
      QCOMPARE( translators.trimmed(), QStringLiteral( "Eve Example (Esperanto)" ) );
      QCOMPARE( news.trimmed(), QStringLiteral( "Release notes" ) );
    }

    // Needs no documents: init() leaves the directory empty, and the page is filled from the
    // installed providers and Qt plugins.
    void providersPage()
    {
      SkrAbout about;
      const QString text = child<QTextBrowser>( &about, "txtProviders" )->toPlainText();
      QVERIFY( text.contains( QStringLiteral( "Available Qt Database Plugins" ) ) );
      // the data providers found in the plugin directory are named with their keys
      QVERIFY( text.contains( QStringLiteral( "(ogr)" ) ) );
      QVERIFY( text.contains( QStringLiteral( "(memory)" ) ) );
      QVERIFY( text.contains( QStringLiteral( "QSQLITE" ) ) );
      QVERIFY( text.contains( QStringLiteral( "png" ) ) );
      // every list item names something: no empty entry closes the image formats
      QVERIFY( !child<QTextBrowser>( &about, "txtProviders" )->toHtml().contains( QRegularExpression( QStringLiteral( "<li[^>]*>\\s*</li>" ) ) ) );
    }

    void linksNeverLoadRemotePages()
    {
      writeDoc( QStringLiteral( "news.html" ), "<html><body><h2>News</h2></body></html>" );
      writeDoc( QStringLiteral( "older.html" ), "<html><body><h2>Older news</h2></body></html>" );

      UrlRecorder recorder;
      // Handlers are registered per scheme and apply to the whole process. Schemes the dialog
      // should refuse are included as well, so a wrongly forwarded address would be recorded and
      // fail the comparison.
      for ( const char *scheme : { "http", "https", "mailto", "javascript", "ftp" } )
        QDesktopServices::setUrlHandler( QLatin1String( scheme ), &recorder, "open" );

      SkrAbout about;
      QTextBrowser *news = child<QTextBrowser>( &about, "txtWhatsNew" );
      QVERIFY( !news->openExternalLinks() );
      // With openLinks off, QTextBrowser does not navigate by itself on a click, so what happens
      // is decided by whatever handles anchorClicked.
      QVERIFY( !news->openLinks() );

      child<QPushButton>( &about, "btnSkerryHome" )->click();
      child<QPushButton>( &about, "btnSkerryUser" )->click();
      // Emitting the signal directly stands in for a user's click, so the page needs no such links
      // in its text.
      emit news->anchorClicked( QUrl( QStringLiteral( "javascript:alert(1)" ) ) );
      emit news->anchorClicked( QUrl( QStringLiteral( "ftp://example.org/file" ) ) );
      emit news->anchorClicked( QUrl( QStringLiteral( "https://example.org/release" ) ) );
      // a relative link to a local page opens in the page itself
      emit news->anchorClicked( QUrl( QStringLiteral( "older.html" ) ) );

      // The exact list proves both sides: two buttons and the https link arrive in click order,
      // while the javascript, ftp and relative links leave no entry.
      QCOMPARE( recorder.urls, ( QList<QUrl> { QUrl( SkrAbout::homePageUrl() ), QUrl( SkrAbout::userListUrl() ), QUrl( QStringLiteral( "https://example.org/release" ) ) } ) );
      QCOMPARE( news->toPlainText().trimmed(), QStringLiteral( "Older news" ) );

      for ( const char *scheme : { "http", "https", "mailto", "javascript", "ftp" } )
        QDesktopServices::unsetUrlHandler( QLatin1String( scheme ) );
    }

    void fileSystemSafe_data()
    {
      QTest::addColumn<QString>( "text" );
      QTest::addColumn<QString>( "expected" );
      QTest::newRow( "plain" ) << "Layer01" << "Layer01";
      // Every character here that is not a letter or digit becomes one underscore, without
      // merging: the blank and the bracket after "2" give two, and the closing bracket gives the
      // last one.
      QTest::newRow( "blank and punctuation" ) << "my map/v1.2 (final)" << "my_map_v1_2__final_";
      // A letter outside ASCII is replaced by its UTF-8 bytes in lowercase hex, so the bytes C3 A4
      // become "c3a4".
      QTest::newRow( "two-byte letter" ) << QString::fromUtf8( "K\xc3\xa4se" ) << "Kc3a4se";
      // The literal is split before the 5 because a hex escape would otherwise take that digit in
      // as well.
      QTest::newRow( "three-byte sign" ) << QString::fromUtf8( "\xe2\x82\xac" "5" ) << "e282ac5";
      QTest::newRow( "empty" ) << "" << "";
    }

    void fileSystemSafe()
    {
      QFETCH( QString, text );
      QFETCH( QString, expected );
      QCOMPARE( SkrAbout::fileSystemSafe( text ), expected );
    }

    void sponsorsPage_data()
    {
      QTest::addColumn<QByteArray>( "file" ); // null: no file
      QTest::addColumn<QStringList>( "inOrder" );
      QTest::addColumn<QStringList>( "absent" );

      // The file lists 2023 first, yet 2024 must lead. Second Silver joins First Silver although a
      // Bronze line stands between them, and the line with the year "bad" is left out. The fifth
      // field appears in brackets after the name.
      QTest::newRow( "years newest first, levels grouped" )
          << QByteArray( "# year\tlevel\tname\taddress\tsince\n"
                         "2023\tBronze\tOld Bronze Ltd\thttps://old.example.org\n"
                         "2024\tSilver\tFirst Silver\thttps://silver.example.org\tMarch 2024\n"
                         "2024\tBronze\tNew Bronze\thttps://bronze.example.org\n"
                         "2024\tSilver\tSecond Silver\n"
                         "bad\tSilver\tNo Year Inc\n"
                         "2024\tSilver\n" )
          << QStringList { "Sponsor Skerry", "Sponsors of Skerry in 2024", "Silver Sponsors", "First Silver", "(March 2024)",
                           "Second Silver", "Bronze Sponsors", "New Bronze", "Sponsors of Skerry in 2023", "Old Bronze Ltd" }
          << QStringList { "No Year Inc", "no sponsors yet" };
      // Level and name must come out escaped, while the javascript address must not appear in the
      // HTML at all, not even as text.
      QTest::newRow( "markup and unsafe links are shown as text" )
          << QByteArray( "2025\t<b>Gold</b>\t<i>Evil</i> & Co\tjavascript:alert(1)\n" )
          << QStringList { "&lt;b&gt;Gold&lt;/b&gt; Sponsors", "&lt;i&gt;Evil&lt;/i&gt; &amp; Co" }
          << QStringList { "javascript", "<i>" };
      QTest::newRow( "no file" ) << QByteArray() << QStringList { "Sponsor Skerry", "The project has no sponsors yet." } << QStringList { "Sponsors of Skerry in" };
    }

    void sponsorsPage()
    {
      QFETCH( QByteArray, file );
      QFETCH( QStringList, inOrder );
      QFETCH( QStringList, absent );

      // Tests for null rather than empty, so a row could still supply an existing file with no
      // content.
      if ( !file.isNull() )
        writeDoc( QStringLiteral( "SPONSORS" ), file );
      const QString html = SkrSponsors::sponsorsHtml( SkrApplication::sponsorsFilePath() );

      // Each search starts where the previous match ended, so the pieces must occur in the listed
      // order. "New Bronze", for example, counts only if found after the "Bronze Sponsors"
      // heading.
      int from = 0;
      for ( const QString &piece : inOrder )
      {
        const int at = html.indexOf( piece, from );
        QVERIFY2( at >= 0, qPrintable( QStringLiteral( "'%1' missing or out of order in %2" ).arg( piece, html ) ) );
        from = at + piece.size();
      }
      for ( const QString &piece : absent )
        QVERIFY2( !html.contains( piece ), qPrintable( piece ) );
      // Holds for every row, including the one without a file: the link to the sponsorship page
      // does not depend on there being sponsors.
      QVERIFY( html.contains( QStringLiteral( "<a href=\"%1\">" ).arg( SkrSponsors::sponsorshipPageUrl() ) ) );
    }

    void sponsorsDialog()
    {
      writeDoc( QStringLiteral( "SPONSORS" ), "2024\tSilver\tHarbour Works\thttps://harbour.example.org\n" );
      SkrSponsors dialog;
      QCOMPARE( dialog.windowTitle(), QStringLiteral( "Skerry Sponsors" ) );
      QVERIFY( !child<QLabel>( &dialog, "skerryIcon" )->pixmap( Qt::ReturnByValue ).isNull() );
      QTextBrowser *page = child<QTextBrowser>( &dialog, "txtSponsors" );
      QVERIFY( page->toPlainText().contains( QStringLiteral( "Harbour Works" ) ) );
      QVERIFY( !page->openLinks() );
    }
};

// Both classes carry Q_OBJECT inside a .cpp file, so the generated moc code has to be included
// here, after their definitions.
SKERRY_TEST_MAIN( TestSkrAbout )
#include "testskrabout.moc"
