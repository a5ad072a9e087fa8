#include "skrprojecttrust.h"
#include "skrlocalfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace
{
  //! The settings key of the digests of the trusted files' contents ("digest path" each).
  QString digestsKey()
  {
    return QStringLiteral( "/skerry/trustedProjectDigests" );
  }

  //! The program's settings, whichever application reads them (the window, a snapshot, Python code).
  QStringList programList( const QString &key )
  {
    return QSettings( QStringLiteral( "Skerry" ), QStringLiteral( "SKERRY" ) ).value( key, QStringList() ).toStringList();
  }

  //! The SHA-256 of the content of \a file in hexadecimal; empty when it cannot be read or is no regular file.
  QString contentDigest( const QString &file )
  {
    // a named pipe or a device (which a project may name) would be read for ever
    QFile f;
    if ( !SkrLocalFile::open( file, f ) )
      return QString();
    QCryptographicHash hash( QCryptographicHash::Sha256 );
    if ( !hash.addData( &f ) )
      return QString();
    return QString::fromLatin1( hash.result().toHex() );
  }
}

QString SkrProjectTrust::settingsKey()
{
  return QStringLiteral( "/skerry/trustedProjects" );
}

QStringList SkrProjectTrust::trustedProjects()
{
  return programList( settingsKey() );
}

bool SkrProjectTrust::isTrusted( const QString &projectFile )
{
  if ( projectFile.isEmpty() )
    return true;
  const QString canonical = QFileInfo( projectFile ).canonicalFilePath();
  if ( canonical.isEmpty() || !trustedProjects().contains( canonical ) )
    return false;
  // the content the user trusted, not whatever stands at that path now
  const QString digest = contentDigest( canonical );
  return !digest.isEmpty() && programList( digestsKey() ).contains( digest + QLatin1Char( ' ' ) + canonical );
}

bool SkrProjectTrust::setTrusted( const QString &projectFile, bool trusted )
{
  const QString canonical = QFileInfo( projectFile ).canonicalFilePath();
  if ( canonical.isEmpty() )
    return false;
  QSettings settings( QStringLiteral( "Skerry" ), QStringLiteral( "SKERRY" ) );
  QStringList list = trustedProjects();
  list.removeAll( canonical );
  QStringList digests = settings.value( digestsKey(), QStringList() ).toStringList();
  const QString suffix = QLatin1Char( ' ' ) + canonical;
  digests.erase( std::remove_if( digests.begin(), digests.end(), [&suffix]( const QString & entry ) { return entry.endsWith( suffix ); } ),
                 digests.end() );
  if ( trusted )
  {
    const QString digest = contentDigest( canonical );
    if ( digest.isEmpty() )
      return false;
    list.append( canonical );
    digests.append( digest + suffix );
  }
  settings.setValue( settingsKey(), list );
  settings.setValue( digestsKey(), digests );
  return true;
}
