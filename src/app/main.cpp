#include "skrapplication.h"
#include "skrresources.h"
#include "skruserdatabase.h"
#include "skerry.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

int main( int argc, char *argv[] )
{
  for ( int i = 1; i < argc; ++i )
  {
    const QString arg = QString::fromLocal8Bit( argv[i] );
    if ( arg == QLatin1String( "--version" ) || arg == QLatin1String( "-v" ) )
    {
      std::printf( "Skerry %s\n", Skerry::SKERRY_VERSION );
      return 0;
    }
  }

  SkrApplication app( argc, argv, true );
  QCoreApplication::setOrganizationName( QStringLiteral( "Skerry" ) );
  QCoreApplication::setApplicationName( QStringLiteral( "SKERRY" ) );
  skerryInitResources();
  SkrApplication::initSkerry();
  SkrUserDatabase::prepare( nullptr );

  QTextStream( stdout ) << "Skerry " << Skerry::SKERRY_VERSION << '\n' << SkrApplication::showSettings();
  SkrApplication::exitSkerry();
  return 0;
}
