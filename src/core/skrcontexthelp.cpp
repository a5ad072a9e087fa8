/*
 * Maps a context to a local HTML page and hands it to the installed viewer, or to the desktop's
 * URL handler when none is set.
 */
#include "skrcontexthelp.h"

#include "skrapplication.h"
#include "skrmessagelog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace
{
  SkrContextHelp::Viewer sViewer = nullptr;
}

void SkrContextHelp::setViewer( Viewer viewer )
{
  sViewer = viewer;
}

QString SkrContextHelp::helpPage( const QString &context )
{
  const QString docDir = SkrApplication::pkgDataPath() + QStringLiteral( "/doc/" );
  // a context is a class name: nothing else reaches the file system
  static const QRegularExpression className( QStringLiteral( "^\\w+$" ) );
  if ( className.match( context ).hasMatch() )
  {
    const QString page = docDir + QStringLiteral( "context/" ) + context + QStringLiteral( ".html" );
    if ( QFileInfo::exists( page ) )
      return page;
  }
  // The contents page is returned without a check that it exists, so run() tests the file itself.
  return docDir + QStringLiteral( "index.html" );
}

bool SkrContextHelp::run( QString context )
{
  const QString page = helpPage( context );
  // A viewer that returns false leads to the log message; the desktop is not tried after it.
  if ( QFileInfo::exists( page ) && ( sViewer ? sViewer( page ) : QDesktopServices::openUrl( QUrl::fromLocalFile( page ) ) ) )
    return true;
  SkrMessageLog::logMessage( tr( "No help is available for %1." ).arg( context ), tr( "Help" ), SkrMessageLog::WARNING );
  return false;
}
