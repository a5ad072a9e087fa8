// Runs a fuzz target over the files of its corpus folders once each, without libFuzzer: the
// seeds of the faults mended so far (and what a fuzzing run added) are replayed by every
// build, compiler and sanitizer alike. A target that aborts or crashes fails the run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize( int *argc, char ***argv );
extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size );

int main( int argc, char **argv )
{
  LLVMFuzzerInitialize( &argc, &argv );
  int replayed = 0;
  for ( int i = 1; i < argc; ++i )
  {
    QStringList files;
    const QFileInfo info( QString::fromLocal8Bit( argv[i] ) );
    if ( info.isDir() )
    {
      const QDir dir( info.filePath() );
      for ( const QString &name : dir.entryList( QDir::Files, QDir::Name ) )
        files << dir.filePath( name );
    }
    else
    {
      files << info.filePath();
    }
    for ( const QString &path : qAsConst( files ) )
    {
      QFile file( path );
      if ( !file.open( QIODevice::ReadOnly ) )
      {
        std::fprintf( stderr, "cannot read %s\n", qPrintable( path ) );
        return 1;
      }
      const QByteArray data = file.readAll();
      std::fprintf( stderr, "replaying %s (%d bytes)\n", qPrintable( path ), static_cast<int>( data.size() ) );
      LLVMFuzzerTestOneInput( reinterpret_cast<const uint8_t *>( data.constData() ), static_cast<size_t>( data.size() ) );
      ++replayed;
    }
  }
  std::fprintf( stderr, "%d inputs replayed\n", replayed );
  return replayed > 0 ? 0 : 1;
}
