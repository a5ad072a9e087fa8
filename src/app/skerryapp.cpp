#include "skerryapp.h"

#include "skrapplication.h"

#include <QDir>
#include <QFile>

SkerryApp *SkerryApp::sInstance = nullptr;

SkerryApp::SkerryApp( QWidget *parent, Qt::WindowFlags flags )
  : QMainWindow( parent, flags )
{
  sInstance = this;
}

SkerryApp::~SkerryApp()
{
  if ( sInstance == this )
    sInstance = nullptr;
}

namespace
{
  //! The two candidate paths of a theme image: the active theme's, then the default theme's.
  QPair<QString, QString> themePaths( const QString &name )
  {
    const QString sep = QDir::separator();
    return qMakePair( QDir::cleanPath( SkrApplication::activeThemePath() + sep + name ),
                      QDir::cleanPath( SkrApplication::defaultThemePath() + sep + name ) );
  }
}

QIcon SkerryApp::themeIcon( const QString &name )
{
  const QPair<QString, QString> paths = themePaths( name );
  if ( QFile::exists( paths.first ) )
    return QIcon( paths.first );
  if ( QFile::exists( paths.second ) )
    return QIcon( paths.second );
  return QIcon();
}

QPixmap SkerryApp::themePixmap( const QString &name )
{
  const QPair<QString, QString> paths = themePaths( name );
  if ( QFile::exists( paths.first ) )
    return QPixmap( paths.first );
  return QPixmap( paths.second );
}
