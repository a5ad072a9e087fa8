/*
 * Keeps a list of canonical file paths in the application's settings and answers from it whether a
 * file's code may run. The list is read afresh for each question, so a change made by setTrusted()
 * counts at once.
 */
#include "skrprojecttrust.h"

#include <QFileInfo>
#include <QSettings>

QString SkrProjectTrust::settingsKey()
{
  return QStringLiteral( "/skerry/trustedProjects" );
}

QStringList SkrProjectTrust::trustedProjects()
{
  return QSettings().value( settingsKey(), QStringList() ).toStringList();
}

bool SkrProjectTrust::isTrusted( const QString &projectFile )
{
  if ( projectFile.isEmpty() )
    return true;
  const QString canonical = QFileInfo( projectFile ).canonicalFilePath();
  return !canonical.isEmpty() && trustedProjects().contains( canonical );
}

bool SkrProjectTrust::setTrusted( const QString &projectFile, bool trusted )
{
  const QString canonical = QFileInfo( projectFile ).canonicalFilePath();
  if ( canonical.isEmpty() )
    return false;
  QStringList list = trustedProjects();
  // Removing first keeps a path that is trusted again from being listed twice, and is all that
  // forgetting it needs.
  list.removeAll( canonical );
  if ( trusted )
    list.append( canonical );
  QSettings().setValue( settingsKey(), list );
  return true;
}
