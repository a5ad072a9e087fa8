#include "skrtestutils.h"

#include "skrreplacingfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

// Files written whole under their names: the content, the permissions of a new file,
// nothing left beside them, and failures that say so and leave an earlier file alone.
class TestSkrReplacingFile : public QObject
{
    Q_OBJECT

  private:
    static QByteArray contents( const QString &path )
    {
      QFile file( path );
      return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
    }

    static QStringList entries( const QString &dir )
    {
      return QDir( dir ).entryList( QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name );
    }

  private slots:
    void writeAndReplace()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "map.png" ) );
      const mode_t oldMask = ::umask( 022 );
      QString error;
      const bool written = SkrReplacingFile::write( path, QByteArray( "first" ), &error );
      ::umask( oldMask );
      QVERIFY2( written, qPrintable( error ) );
      QCOMPARE( contents( path ), QByteArray( "first" ) );
      QCOMPARE( QFile::permissions( path ) & ( QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther ),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther );

      QVERIFY( SkrReplacingFile::write( path, QByteArray( "second, longer" ) ) );
      QCOMPARE( contents( path ), QByteArray( "second, longer" ) );
      QCOMPARE( entries( dir.path() ), QStringList { QStringLiteral( "map.png" ) } );
    }

    void copyInPieces()
    {
      QTemporaryDir dir;
      // larger than one piece, and not a multiple of it
      QByteArray data( 200000 + 17, Qt::Uninitialized );
      for ( char &c : data )
        c = static_cast<char>( QRandomGenerator::global()->bounded( 256 ) );
      const QString source = dir.filePath( QStringLiteral( "master.db" ) );
      QVERIFY( SkrReplacingFile::write( source, data ) );
      const QString target = dir.filePath( QStringLiteral( "user.db" ) );
      QFile old( target );
      QVERIFY( old.open( QIODevice::WriteOnly ) );
      old.write( "an older, other file" );
      old.close();

      QString error;
      QVERIFY2( SkrReplacingFile::copy( source, target, &error ), qPrintable( error ) );
      QCOMPARE( contents( target ), data );
      QCOMPARE( entries( dir.path() ), QStringList( { QStringLiteral( "master.db" ), QStringLiteral( "user.db" ) } ) );
    }

    void failures()
    {
      QTemporaryDir dir;
      QString error;

      // no such directory
      QVERIFY( !SkrReplacingFile::write( dir.filePath( QStringLiteral( "missing/map.png" ) ), QByteArray( "x" ), &error ) );
      QVERIFY( error.contains( QLatin1String( "map.png" ) ) );

      // no such source: nothing made
      error.clear();
      QVERIFY( !SkrReplacingFile::copy( dir.filePath( QStringLiteral( "none.db" ) ), dir.filePath( QStringLiteral( "user.db" ) ), &error ) );
      QVERIFY( error.contains( QLatin1String( "none.db" ) ) );
      QVERIFY( entries( dir.path() ).isEmpty() );

      // a name that cannot be taken (a directory's): what was there stays, and no
      // temporary file is left
      QVERIFY( QDir( dir.path() ).mkdir( QStringLiteral( "taken" ) ) );
      QVERIFY( SkrReplacingFile::write( dir.filePath( QStringLiteral( "taken/inside" ) ), QByteArray( "kept" ) ) );
      error.clear();
      QVERIFY( !SkrReplacingFile::write( dir.filePath( QStringLiteral( "taken" ) ), QByteArray( "x" ), &error ) );
      QVERIFY( error.contains( QLatin1String( "taken" ) ) );
      QCOMPARE( entries( dir.path() ), QStringList { QStringLiteral( "taken" ) } );
      QCOMPARE( contents( dir.filePath( QStringLiteral( "taken/inside" ) ) ), QByteArray( "kept" ) );
    }
};

SKERRY_TEST_MAIN( TestSkrReplacingFile )
#include "testskrreplacingfile.moc"
