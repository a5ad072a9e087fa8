/*
 * Turns a tab-separated sponsors file into an HTML page and shows it in a dialog. sponsorsHtml()
 * reads the usable lines into records, sorts them by year and writes them grouped by year and then
 * by level, with sponsorLink() rendering each name. The constructor sets up link handling and
 * styles before it hands that text to the browser, and clicks follow the same rules as in the
 * about dialog.
 */
#include "skrsponsors.h"

#include "skrabout.h"
#include "skrapplication.h"

#include <QFile>
#include <QPixmap>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

namespace
{
  // One usable line of the file, its fields in column order. Only year and name are required; the
  // others may be empty.
  struct Sponsor
  {
    int year = 0;
    QString level;
    QString name;
    QString address;
    QString since;
  };

  //! The name, linked to its web site when the address is a web address.
  QString sponsorLink( const Sponsor &sponsor )
  {
    // Strict parsing makes a malformed address invalid instead of repairing it. An address without
    // a scheme also fails the test below, and the name then appears as plain text.
    const QUrl url( sponsor.address, QUrl::StrictMode );
    const QString scheme = url.scheme().toLower();
    // Both values go into one arg() call, which substitutes them in a single pass: a percent code
    // such as %20 in the encoded address is not mistaken for a marker.
    if ( url.isValid() && ( scheme == QLatin1String( "http" ) || scheme == QLatin1String( "https" ) ) )
      return QStringLiteral( "<a href=\"%1\">%2</a>" ).arg( url.toString( QUrl::FullyEncoded ).toHtmlEscaped(), sponsor.name.toHtmlEscaped() );
    return sponsor.name.toHtmlEscaped();
  }
}

SkrSponsors::SkrSponsors( QWidget *parent )
  : QDialog( parent )
{
  setupUi( this );
  SkrAbout::routeLinks( txtSponsors );
  // Has to come before setHtml(), as the style sheet applies only to text set later.
  txtSponsors->document()->setDefaultStyleSheet( SkrApplication::reportStyleSheet() );
  txtSponsors->setHtml( sponsorsHtml( SkrApplication::sponsorsFilePath() ) );
  loadIcon();
}

SkrSponsors::~SkrSponsors() = default;

void SkrSponsors::loadIcon()
{
  const QPixmap icon( SkrApplication::iconsPath() + QStringLiteral( "skerry-icon-60x60.png" ) );
  skerryIcon->setPixmap( icon );
}

QString SkrSponsors::sponsorshipPageUrl()
{
  return QStringLiteral( "https://skerry.org/sponsorship" );
}

QString SkrSponsors::sponsorsHtml( const QString &path )
{
  QList<Sponsor> sponsors;
  QFile file( path );
  // A file that does not open leaves the list empty, and the page then says there are no sponsors
  // yet.
  if ( file.open( QIODevice::ReadOnly | QIODevice::Text ) )
  {
    QTextStream stream( &file );
    stream.setCodec( "UTF-8" );
    while ( !stream.atEnd() )
    {
      const QString line = stream.readLine();
      if ( line.startsWith( '#' ) )
        continue;
      // Empty columns are kept so that positions hold: with two tabs between year and name, the
      // level is empty and the name is still the third column.
      const QStringList columns = line.split( '\t' );
      if ( columns.size() < 3 )
        continue;
      Sponsor sponsor;
      bool ok = false;
      sponsor.year = columns.at( 0 ).trimmed().toInt( &ok );
      sponsor.level = columns.at( 1 ).trimmed();
      sponsor.name = columns.at( 2 ).trimmed();
      // A year that is no integer, or an empty name, drops the line without a message.
      if ( !ok || sponsor.name.isEmpty() )
        continue;
      // value() gives an empty string for a column the line lacks; at() may be used above only
      // because three columns are assured.
      sponsor.address = columns.value( 3 ).trimmed();
      sponsor.since = columns.value( 4 ).trimmed();
      sponsors << sponsor;
    }
  }

  // newest year first; within a year the levels and sponsors keep the file's order
  std::stable_sort( sponsors.begin(), sponsors.end(), []( const Sponsor &a, const Sponsor &b ) { return a.year > b.year; } );

  const QString address = sponsorshipPageUrl().toHtmlEscaped();
  QString html = QStringLiteral( "<h2>" ) + tr( "Sponsor Skerry" ) + QStringLiteral( "</h2><p>" );
  html += tr( "Skerry is made by volunteers and given away freely. Sponsorship pays for the time that fixing faults, "
              "keeping up with the libraries it stands on and preparing releases take. If Skerry is useful to you "
              "or your organisation, please consider sponsoring the project: see %1." )
          .arg( QStringLiteral( "<a href=\"%1\">%1</a>" ).arg( address ) );
  html += QStringLiteral( "</p>" );

  if ( sponsors.isEmpty() )
  {
    html += QStringLiteral( "<p>" ) + tr( "The project has no sponsors yet." ) + QStringLiteral( "</p>" );
    return html;
  }

  // The year being written and the levels already written for it. The level list is cleared when
  // the year changes, so a level gets a new heading under each year.
  int year = -1;
  QStringList levelsDone;
  for ( int i = 0; i < sponsors.size(); ++i )
  {
    const Sponsor &s = sponsors.at( i );
    if ( s.year != year )
    {
      year = s.year;
      levelsDone.clear();
      html += QStringLiteral( "<p><b>" ) + tr( "Sponsors of Skerry in %1" ).arg( year ) + QStringLiteral( "</b></p>" );
    }
    // Each level is written in full at its first sponsor. For the levels A, B, A in one year, the
    // first pass writes both A sponsors, the second writes B and the third is skipped here.
    if ( levelsDone.contains( s.level ) )
      continue;
    levelsDone << s.level;

    // one heading per level, then every sponsor of that level in this year
    if ( !s.level.isEmpty() )
      html += QStringLiteral( "<p><b>" ) + tr( "%1 Sponsors" ).arg( s.level.toHtmlEscaped() ) + QStringLiteral( "</b></p>" );
    // Starting at i is enough, since no earlier sponsor of this year has this level. Stopping at
    // the first other year relies on the sort above. Sponsors without a level form a group of
    // their own with no heading.
    for ( int j = i; j < sponsors.size() && sponsors.at( j ).year == year; ++j )
    {
      const Sponsor &entry = sponsors.at( j );
      if ( entry.level != s.level )
        continue;
      html += QStringLiteral( "<p>" ) + sponsorLink( entry );
      if ( !entry.since.isEmpty() )
        html += QStringLiteral( " (" ) + entry.since.toHtmlEscaped() + QStringLiteral( ")" );
      html += QStringLiteral( "</p>" );
    }
  }
  return html;
}
