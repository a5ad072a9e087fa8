/*
 * Fills the pages of the about dialog and decides where a clicked link leads. The constructor
 * builds the widgets, takes over link handling in the text browsers and then loads each page once
 * from the application's paths, the provider registry and Qt's plugin lists. A document that
 * cannot be read leaves its page without content but does not stop the others. The version table
 * is separate: versionHtml() builds it, and it appears only once a caller passes it to
 * setVersionHtml().
 */
#include "skrabout.h"

#include "skerry.h"
#include "skrapplication.h"
#include "skrlogger.h"
#include "skrproviderregistry.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>

#include <gdal.h>
#include <gdal_version.h>
#include <geos_c.h>
#include <proj.h>
#include <sqlite3.h>
#include <spatialite.h>

#if __has_include( <qwt_global.h> )
#include <qwt_global.h>
// Defined only when the Qwt header is found, so versionHtml() can test this one name and otherwise
// report the library as not built in.
#define SKERRY_QWT_VERSION QWT_VERSION_STR
#endif

namespace
{
  //! The lines of a UTF-8 text file without their terminators; false when it does not open.
  bool readLines( const QString &path, QStringList &lines )
  {
    // Lines are appended, so the caller passes an empty list. On failure the list is unchanged.
    QFile file( path );
    if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
      return false;
    QTextStream stream( &file );
    // Without this, Qt 5 would decode the file with the system's locale, and names with accents
    // could come out garbled.
    stream.setCodec( "UTF-8" );
    while ( !stream.atEnd() )
      lines << stream.readLine();
    return true;
  }

  // Gives two table cells, so two calls fill a row of four columns. Only the value is escaped; the
  // label goes in as it stands and must be valid HTML.
  QString versionPair( const QString &label, const QString &value )
  {
    return QStringLiteral( "<td>" ) + label + QStringLiteral( "</td><td>" ) + value.toHtmlEscaped() + QStringLiteral( "</td>" );
  }
}

SkrAbout::SkrAbout( QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );
  // Close is the only button: any click in the box closes the dialog
  connect( buttonBox, &QDialogButtonBox::clicked, this, &QDialog::accept );
  // Routing comes before init() loads the pages, so no link is ever followed by the browser's own
  // rules.
  for ( QTextBrowser *browser : { txtWhatsNew, txtProviders, txtTranslators, txtDonors } )
    routeLinks( browser );
  init();
}

SkrAbout::~SkrAbout() = default;

void SkrAbout::init()
{
  listPlugins();

  const QPixmap icon( SkrApplication::iconsPath() + QStringLiteral( "skerry-icon-60x60.png" ) );
  skerryIcon->setPixmap( icon );

  // a picture of the developers, when the package has one
  const QPixmap photo( SkrApplication::developerPath() + QStringLiteral( "developers.png" ) );
  label_3->setPixmap( photo );
  // A pixmap from a missing or unreadable file is null; the label is then hidden instead of
  // leaving a gap.
  label_3->setVisible( !photo.isNull() );

  loadDevelopers();
  loadContributors();
  loadDonors();
  loadTranslators();
  loadNewsPage();

  // Sets the opening page whatever tab was current when the form was last saved.
  tabWidget->setCurrentIndex( 0 );
}

void SkrAbout::setVersionHtml( const QString &html )
{
  txtVersion->setBackgroundRole( QPalette::NoRole );
  txtVersion->setAutoFillBackground( true );
  txtVersion->setHtml( html );
}

// Version macros are fixed when Skerry is built, whereas calls such as qVersion() and
// GDALVersionInfo() ask the library loaded now. Qt and GDAL show both, which reveals a mismatch.
// GEOS shows the build-time version; PROJ and SpatiaLite show the running one.
QString SkrAbout::versionHtml()
{
  const PJ_INFO proj = proj_info();

  QString html = QStringLiteral( "<html><body><div align='center'><table width='100%'><tr>" );
  html += versionPair( tr( "SKERRY version" ), QString::fromUtf8( Skerry::SKERRY_VERSION ) );
  html += versionPair( tr( "SKERRY code revision" ), QString::fromUtf8( Skerry::SKERRY_DEV_VERSION ) );
  html += QStringLiteral( "</tr><tr>" );
  html += versionPair( tr( "Compiled against Qt" ), QStringLiteral( QT_VERSION_STR ) );
  html += versionPair( tr( "Running against Qt" ), QString::fromLatin1( qVersion() ) );
  html += QStringLiteral( "</tr><tr>" );
  html += versionPair( tr( "Compiled against GDAL/OGR" ), QStringLiteral( GDAL_RELEASE_NAME ) );
  html += versionPair( tr( "Running against GDAL/OGR" ), QString::fromLatin1( GDALVersionInfo( "RELEASE_NAME" ) ) );
  html += QStringLiteral( "</tr><tr>" );
  html += versionPair( tr( "GEOS Version" ), QStringLiteral( GEOS_VERSION ) );
  // The version pointer is checked because building a QString needs text; a null shows as an empty
  // cell.
  html += versionPair( tr( "PROJ Version" ), QString::fromLatin1( proj.version ? proj.version : "" ) );
  html += QStringLiteral( "</tr><tr>" );
  html += versionPair( tr( "SpatiaLite Version" ), QString::fromLatin1( spatialite_version() ) );
#ifdef SKERRY_QWT_VERSION
  html += versionPair( tr( "QWT Version" ), QStringLiteral( SKERRY_QWT_VERSION ) );
#else
  html += versionPair( tr( "QWT Version" ), tr( "not built in" ) );
#endif
  if ( SkrLogger::debugLevel() > 0 )
  {
    // Closes the last row of versions and opens one cell across all four columns. The new row is
    // left open, since the closing text below ends whichever row is last.
    html += QStringLiteral( "</tr><tr><td colspan=4>" );
    html += tr( "This copy of SKERRY writes debugging output." );
    html += QStringLiteral( "</td>" );
  }
  html += QStringLiteral( "</tr></table></div></body></html>" );
  return html;
}

void SkrAbout::listPlugins()
{
  QString html;
  html += QStringLiteral( "<b>" ) + tr( "Available SKERRY Data Provider Plugins" ) + QStringLiteral( "</b><br>" );
  // The registry's list is inserted as HTML, unlike the names from Qt below, which are escaped one
  // by one.
  html += SkrProviderRegistry::instance()->pluginList( true );

  QStringList drivers;
  const QStringList driverNames = QSqlDatabase::drivers();
  for ( const QString &driver : driverNames )
    drivers << driver.toHtmlEscaped();
  html += QStringLiteral( "<b>" ) + tr( "Available Qt Database Plugins" ) + QStringLiteral( "</b><br>" );
  // The separator closes one item and opens the next, so the outer text supplies only the first
  // opening and last closing tag: A and B become two items. An empty list leaves one blank item.
  html += QStringLiteral( "<ol>\n<li>\n" ) + drivers.join( QLatin1String( "</li>\n<li>" ) ) + QStringLiteral( "</li>\n</ol>\n" );

  QStringList paths;
  const QStringList libraryPaths = QCoreApplication::libraryPaths();
  for ( const QString &path : libraryPaths )
    paths << path.toHtmlEscaped();
  QStringList formats;
  const QList<QByteArray> imageFormats = QImageReader::supportedImageFormats();
  for ( const QByteArray &format : imageFormats )
    formats << QString::fromLatin1( format ).toHtmlEscaped();
  html += QStringLiteral( "<b>" ) + tr( "Available Qt Image Plugins" ) + QStringLiteral( "</b><br>" );
  html += tr( "Qt Image Plugin Search Paths <br>" );
  html += paths.join( QLatin1String( "<br>" ) );
  html += QStringLiteral( "<ol>\n<li>\n" ) + formats.join( QLatin1String( "</li>\n<li>" ) ) + QStringLiteral( "</li>\n</ol>\n" );

  txtProviders->clear();
  // A default style sheet affects only HTML set after it, so it has to precede setText().
  txtProviders->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  txtProviders->setText( html );
}

void SkrAbout::loadDevelopers()
{
  QStringList lines;
  if ( !readLines( SkrApplication::authorsFilePath(), lines ) )
    return;

  QStringList names;
  for ( const QString &line : qAsConst( lines ) )
  {
    // Lines starting with # are remarks in the authors file.
    if ( line.startsWith( '#' ) )
      continue;
    // the name is the first column; a line of nothing but tabs names no one
    const QStringList columns = line.split( '\t', Qt::SkipEmptyParts );
    if ( columns.isEmpty() || columns.first().trimmed().isEmpty() )
      continue;
    // Empty columns were dropped in the split, so a leading tab does not hide the name. Trimming
    // served only the test above; the name is listed with its spaces.
    names << columns.first();
  }

  lstDevelopers->clear();
  lstDevelopers->insertItems( 0, names );
  if ( lstDevelopers->count() > 0 )
    lstDevelopers->setCurrentRow( 0 );
}

void SkrAbout::loadContributors()
{
  const QString path = SkrApplication::contributorsFilePath();
  SkrDebugLevel( QStringLiteral( "Reading contributors file %1" ).arg( path ), 2 );
  QStringList lines;
  if ( !readLines( path, lines ) )
    return;

  QStringList entries;
  // Unlike the developers, a contributor is the whole line, tabs included, and blank lines are
  // kept as entries.
  for ( const QString &line : qAsConst( lines ) )
  {
    if ( !line.startsWith( '#' ) )
      entries << line;
  }

  lstContributors->clear();
  lstContributors->insertItems( 0, entries );
  if ( lstContributors->count() > 0 )
    lstContributors->setCurrentRow( 0 );
}

void SkrAbout::loadDonors()
{
  const QString path = SkrApplication::donorsFilePath();
  SkrDebugLevel( QStringLiteral( "Reading donors file %1" ).arg( path ), 2 );
  // only whether the file is there matters: the list itself is on the donors page
  QFile file( path );
  // Opening the file also tests that it is readable. If it is not, the page keeps what the form
  // gave it.
  if ( !file.open( QIODevice::ReadOnly ) )
    return;
  file.close();

  const QString address = donorsPageUrl().toHtmlEscaped();
  // A single arg() call replaces both %1 markers, so the address serves as target and as visible
  // text.
  const QString donorsHtml = tr( "<p>For a list of individuals and institutions who have contributed money to fund SKERRY development and other project costs see " )
                             + QStringLiteral( "<a href=\"%1\">%1</a></p>" ).arg( address );
  txtDonors->clear();
  txtDonors->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  txtDonors->setText( donorsHtml );
  SkrDebugLevel( QStringLiteral( "donorsHTML:%1" ).arg( donorsHtml ), 1 );
}

void SkrAbout::loadTranslators()
{
  const QString path = SkrApplication::translatorsFilePath();
  SkrDebugLevel( QStringLiteral( "Reading translators file %1" ).arg( path ), 2 );
  QStringList lines;
  if ( !readLines( path, lines ) )
    return;

  // The file is HTML and goes in unescaped, with # lines kept. Lines are joined with nothing
  // between them, and the styles travel in the text itself instead of through the document's
  // default style sheet.
  const QString translatorHtml = QStringLiteral( "<style>" ) + SkrApplication::reportStyleSheet() + QStringLiteral( "</style>" ) + lines.join( QString() );
  txtTranslators->setHtml( translatorHtml );
  SkrDebugLevel( QStringLiteral( "translatorHTML:%1" ).arg( translatorHtml ), 1 );
}

void SkrAbout::loadNewsPage()
{
  txtWhatsNew->clear();
  txtWhatsNew->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  const QString path = SkrApplication::pkgDataPath() + QStringLiteral( "/doc/news.html" );
  // Loading by setSource() rather than setHtml() gives the browser a source address, against which
  // routeLinks() resolves relative links in the news. Without the file the page stays empty.
  if ( QFileInfo( path ).isFile() )
    txtWhatsNew->setSource( QUrl::fromLocalFile( path ) );
}

// An e with an acute accent, a space and 1 are the bytes c3 a9 20 31 and give "c3a9_1". Different
// texts can share a result: "a b" and "a-b" both become "a_b".
QString SkrAbout::fileSystemSafe( const QString &text )
{
  const QByteArray bytes = text.toUtf8();
  QString result;
  // Each byte yields at most two characters, so this reserve covers the longest result.
  result.reserve( bytes.size() * 2 );
  for ( const char c : bytes )
  {
    // Where char is signed, bytes of 128 and above are negative, and the test below would miss
    // them without this cast.
    const uchar byte = static_cast<uchar>( c );
    if ( byte >= 128 )
      result += QStringLiteral( "%1" ).arg( byte, 2, 16, QLatin1Char( '0' ) );
    else
      result += QChar( byte );
  }
  static const QRegularExpression unsafe( QStringLiteral( "[^a-z0-9A-Z]" ) );
  result.replace( unsafe, QStringLiteral( "_" ) );
  SkrDebugLevel( result, 1 );
  return result;
}

bool SkrAbout::openWebPage( const QUrl &url )
{
  const QString scheme = url.scheme().toLower();
  // Other schemes, local files among them, are refused here, and false is returned without asking
  // the desktop.
  if ( !url.isValid() || ( scheme != QLatin1String( "http" ) && scheme != QLatin1String( "https" ) && scheme != QLatin1String( "mailto" ) ) )
  {
    SkrDebugLevel( QStringLiteral( "address not opened: %1" ).arg( url.toString() ), 1 );
    return false;
  }
  return QDesktopServices::openUrl( url );
}

void SkrAbout::routeLinks( QTextBrowser *browser )
{
  // With both settings off the browser does not navigate by itself but still emits anchorClicked,
  // which leaves the decision to the handler below.
  browser->setOpenLinks( false );
  browser->setOpenExternalLinks( false );
  // The browser is also the context object, so the connection ends with it and the captured
  // pointer is not used after its deletion.
  connect( browser, &QTextBrowser::anchorClicked, browser, [browser]( const QUrl &link )
  {
    // A bare "#part" link scrolls within the page. It is handled first because a page set as HTML
    // text has no source to resolve it against.
    if ( link.scheme().isEmpty() && link.path().isEmpty() && link.hasFragment() )
    {
      browser->scrollToAnchor( link.fragment() );
      return;
    }
    // On a page news.html, the link "old.html" leads to old.html in the same folder. On a page
    // without a source it stays relative, is no local file and is refused by openWebPage() for its
    // empty scheme.
    const QUrl target = browser->source().isValid() ? browser->source().resolved( link ) : link;
    if ( target.isLocalFile() )
    {
      // A link to a missing file or a folder does nothing, so the current page stays in view.
      if ( QFileInfo( target.toLocalFile() ).isFile() )
        browser->setSource( target );
      return;
    }
    openWebPage( target );
  } );
}

QString SkrAbout::homePageUrl() { return QStringLiteral( "https://skerry.org/" ); }
QString SkrAbout::userListUrl() { return QStringLiteral( "https://skerry.org/lists/users" ); }
QString SkrAbout::donorsPageUrl() { return QStringLiteral( "https://skerry.org/donors" ); }

// The name makes the connection: setupUi() connects slots named on_object_signal to the child of
// that object name. Renaming the button or the slot alone would break the link.
void SkrAbout::on_btnSkerryHome_clicked()
{
  openWebPage( QUrl( homePageUrl() ) );
}

void SkrAbout::on_btnSkerryUser_clicked()
{
  openWebPage( QUrl( userListUrl() ) );
}
