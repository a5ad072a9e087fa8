// libFuzzer target: untrusted project files into SkrProject::read, and the entry tree
// through a write/read round trip that must give the same tree again.

#include "skrmaplayerregistry.h"
#include "skrproject.h"
#include "skrprojectbadlayerhandler.h"
#include "skrprojectproperty.h"
#include "skrprojectversion.h"
#include "skrsourceaccess.h"
#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
  //! Counts the layers handed over and does nothing else (no log flood).
  class QuietHandler : public SkrProjectBadLayerHandler
  {
    public:
      void handleBadLayers( QList<QDomNode> layers, QDomDocument ) override
      {
        for ( const QDomNode &n : layers )
          ( void ) n.nodeName();
      }
  };

  QTemporaryDir *sDir = nullptr;
  QString sProjectPath;
}

extern "C" int LLVMFuzzerInitialize( int *argc, char ***argv )
{
  static QTemporaryDir dir;
  sDir = &dir;
  qputenv( "XDG_CONFIG_HOME", dir.path().toLocal8Bit() );
  static QCoreApplication app( *argc, *argv );
  QCoreApplication::setOrganizationName( QStringLiteral( "Skerry" ) );
  QCoreApplication::setApplicationName( QStringLiteral( "SKERRY-fuzz" ) );
  sProjectPath = dir.filePath( QStringLiteral( "fuzz.skr" ) );
  // hostile input: nothing is fetched from the network
  SkrSourceAccess::setRemotePolicy( SkrSourceAccess::RemoteRefused );
  SkrProject::instance()->setBadLayerHandler( new QuietHandler );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QByteArray bytes( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );

  // the whole reader, from a file as the application reads it
  {
    QFile file( sProjectPath );
    if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
      return 0;
    file.write( bytes );
  }
  SkrProject *project = SkrProject::instance();
  project->clear();
  if ( project->read( QFileInfo( sProjectPath ) ) )
  {
    ( void ) project->readEntry( QStringLiteral( "Gui" ), QStringLiteral( "/x" ) );
    ( void ) project->readListEntry( QStringLiteral( "Identify" ), QStringLiteral( "/disabledLayers" ) );
    ( void ) project->readPath( project->title() );
  }
  else if ( project->error().isEmpty() )
  {
    std::abort(); // a failure must say why
  }
  SkrMapLayerRegistry::instance()->removeAllMapLayers();

  // the entry tree: reading what was written gives the same tree
  QDomDocument doc;
  if ( SkrXmlUtils::setContent( doc, bytes, false ) )
  {
    SkrProjectProperty first( QStringLiteral( "properties" ) );
    first.readXml( doc.documentElement() );

    QDomDocument out;
    QDomElement root = out.createElement( QStringLiteral( "properties" ) );
    out.appendChild( root );
    first.writeXml( root, out );

    QDomDocument again;
    if ( !SkrXmlUtils::setContent( again, out.toByteArray( 2 ), false ) )
      std::abort(); // we wrote something that is not XML
    SkrProjectProperty second( QStringLiteral( "properties" ) );
    second.readXml( again.documentElement() );
    if ( first.dump() != second.dump() )
    {
      std::fprintf( stderr, "first:\n%s\nwritten:\n%s\nsecond:\n%s\n", first.dump().toUtf8().constData(),
                    out.toByteArray( 2 ).constData(), second.dump().toUtf8().constData() );
      std::abort();
    }
  }

  ( void ) SkrProjectVersion( QString::fromUtf8( bytes.left( 64 ) ) ).text();
  return 0;
}
