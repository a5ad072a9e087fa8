#include "skrtestutils.h"

#include "skrfilesnapshot.h"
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
      // broken links and pipes too
      return QDir( dir ).entryList( QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name );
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

    // A link under a name the user gave leads to the file written, which the link keeps
    // naming; under a name the program made up the link is replaced and what it led to left
    // alone. What is not a file (a pipe, a folder, also behind a followed link) and a loop
    // of links are refused and stay as they were.
    void linksAndOtherKinds_data()
    {
      QTest::addColumn<QString>( "there" );
      QTest::addColumn<bool>( "madeUpName" );
      QTest::addColumn<bool>( "written" );
      QTest::newRow( "link to a file" ) << "link" << false << true;
      QTest::newRow( "link to a link to a file" ) << "chain" << false << true;
      QTest::newRow( "link to no file yet" ) << "dangling" << false << true;
      QTest::newRow( "named pipe" ) << "pipe" << false << false;
      QTest::newRow( "link to a named pipe" ) << "link to pipe" << false << false;
      QTest::newRow( "link to a folder" ) << "link to folder" << false << false;
      QTest::newRow( "loop of links" ) << "loop" << false << false;
      QTest::newRow( "made-up name: link to a file" ) << "link" << true << true;
      QTest::newRow( "made-up name: link to a named pipe" ) << "link to pipe" << true << true;
      QTest::newRow( "made-up name: named pipe" ) << "pipe" << true << false;
    }

    void linksAndOtherKinds()
    {
      QFETCH( QString, there );
      QFETCH( bool, madeUpName );
      QFETCH( bool, written );
      const SkrReplacingFile::Link link = madeUpName ? SkrReplacingFile::ReplaceLink : SkrReplacingFile::WriteThroughLink;
      QTemporaryDir dir;
      QVERIFY( QDir( dir.path() ).mkdir( QStringLiteral( "data" ) ) );
      const QString name = dir.filePath( QStringLiteral( "map.png" ) );
      const QString target = dir.filePath( QStringLiteral( "data/target.png" ) );
      auto makeFile = []( const QString & path )
      {
        QFile file( path );
        return file.open( QIODevice::WriteOnly ) && file.write( "earlier" ) == 7;
      };
      if ( there == QLatin1String( "link" ) )
      {
        QVERIFY( makeFile( target ) );
        QVERIFY( QFile::link( QStringLiteral( "data/target.png" ), name ) );
      }
      else if ( there == QLatin1String( "chain" ) )
      {
        QVERIFY( makeFile( target ) );
        QVERIFY( QFile::link( QStringLiteral( "target.png" ), dir.filePath( QStringLiteral( "data/middle.png" ) ) ) );
        QVERIFY( QFile::link( dir.filePath( QStringLiteral( "data/middle.png" ) ), name ) );
      }
      else if ( there == QLatin1String( "dangling" ) )
        QVERIFY( QFile::link( QStringLiteral( "data/target.png" ), name ) );
      else if ( there == QLatin1String( "pipe" ) )
        QCOMPARE( ::mkfifo( QFile::encodeName( name ).constData(), 0600 ), 0 );
      else if ( there == QLatin1String( "link to pipe" ) )
      {
        QCOMPARE( ::mkfifo( QFile::encodeName( target ).constData(), 0600 ), 0 );
        QVERIFY( QFile::link( QStringLiteral( "data/target.png" ), name ) );
      }
      else if ( there == QLatin1String( "link to folder" ) )
        QVERIFY( QFile::link( QStringLiteral( "data" ), name ) );
      else if ( there == QLatin1String( "loop" ) )
      {
        QVERIFY( QFile::link( QStringLiteral( "other.png" ), name ) );
        QVERIFY( QFile::link( QStringLiteral( "map.png" ), dir.filePath( QStringLiteral( "other.png" ) ) ) );
      }
      const QStringList before = entries( dir.path() ) + entries( dir.filePath( QStringLiteral( "data" ) ) );

      QString error;
      QCOMPARE( SkrReplacingFile::write( name, QByteArray( "new content" ), &error, link ), written );
      // nothing left beside either name
      QCOMPARE( entries( dir.path() ) + entries( dir.filePath( QStringLiteral( "data" ) ) ),
                there == QLatin1String( "dangling" ) ? before + QStringList { QStringLiteral( "target.png" ) } : before );
      struct stat info;
      QCOMPARE( ::lstat( QFile::encodeName( name ).constData(), &info ), 0 );
      if ( written && madeUpName )
      {
        // a file in the link's place; what the link led to is as it was
        QVERIFY( S_ISREG( info.st_mode ) );
        QCOMPARE( contents( name ), QByteArray( "new content" ) );
        struct stat led;
        QCOMPARE( ::lstat( QFile::encodeName( target ).constData(), &led ), 0 );
        QVERIFY( there == QLatin1String( "link" ) ? S_ISREG( led.st_mode ) && contents( target ) == "earlier" : S_ISFIFO( led.st_mode ) );
        return;
      }
      if ( written )
      {
        // the link stays a link; the file at its end has the content
        QVERIFY( S_ISLNK( info.st_mode ) );
        QCOMPARE( contents( target ), QByteArray( "new content" ) );
      }
      else
      {
        QVERIFY( error.contains( QLatin1String( "map.png" ) ) );
        QCOMPARE( S_ISFIFO( info.st_mode ), there == QLatin1String( "pipe" ) );
        QCOMPARE( S_ISLNK( info.st_mode ), there != QLatin1String( "pipe" ) );
      }
      // copying goes the same way
      QCOMPARE( SkrReplacingFile::copy( dir.filePath( QStringLiteral( "source.db" ) ), name ), false );
      QVERIFY( SkrReplacingFile::write( dir.filePath( QStringLiteral( "source.db" ) ), QByteArray( "copied" ) ) );
      QCOMPARE( SkrReplacingFile::copy( dir.filePath( QStringLiteral( "source.db" ) ), name ), written );
      if ( written )
        QCOMPARE( contents( target ), QByteArray( "copied" ) );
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

    // A name holding a NUL would reach the system cut there, another name: refused before
    // anything is written, by every way in; the name without it is written.
    void namesWithNul()
    {
      QTemporaryDir dir;
      const QString cut = dir.filePath( QStringLiteral( "map.png" ) );
      const QString name = cut + QChar( 0 ) + QStringLiteral( ".txt" );
      QString error;
      QVERIFY( !SkrReplacingFile::isUsableName( name, &error ) );
      QVERIFY( error.contains( QLatin1String( "NUL" ) ) );
      error.clear();
      QVERIFY( !SkrReplacingFile::write( name, QByteArray( "x" ), &error ) );
      QVERIFY( error.contains( QLatin1String( "NUL" ) ) );
      error.clear();
      QVERIFY( !SkrReplacingFile::write( name, []( QIODevice & device, QString * ) { return device.write( "x" ) == 1; }, &error,
                                         SkrReplacingFile::ReplaceLink ) );
      QVERIFY( error.contains( QLatin1String( "NUL" ) ) );
      QVERIFY( SkrReplacingFile::write( dir.filePath( QStringLiteral( "source.db" ) ), QByteArray( "copied" ) ) );
      QVERIFY( !SkrReplacingFile::copy( dir.filePath( QStringLiteral( "source.db" ) ), name ) );
      QCOMPARE( entries( dir.path() ), QStringList { QStringLiteral( "source.db" ) } );
      QVERIFY( !SkrReplacingFile::isUsableName( QString() ) );

      QVERIFY( SkrReplacingFile::isUsableName( cut ) );
      QVERIFY( SkrReplacingFile::write( cut, QByteArray( "x" ), nullptr, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) );
      QCOMPARE( contents( cut ), QByteArray( "x" ) );
    }

    // A file written anew keeps who may read it: a private file stays private.
    void replacedFileKeepsPermissions()
    {
      QTemporaryDir dir;
      const QString path = dir.filePath( QStringLiteral( "project.skr" ) );
      QVERIFY( SkrReplacingFile::write( path, QByteArray( "first" ) ) );
      QVERIFY( QFile::setPermissions( path, QFile::ReadOwner | QFile::WriteOwner ) );
      QVERIFY( SkrReplacingFile::write( path, QByteArray( "second" ), nullptr, SkrReplacingFile::WriteThroughLink, SkrReplacingFile::Durable ) );
      QCOMPARE( contents( path ), QByteArray( "second" ) );
      struct stat info;
      QCOMPARE( ::stat( QFile::encodeName( path ).constData(), &info ), 0 );
      QCOMPARE( info.st_mode & 0777, static_cast<mode_t>( 0600 ) );
    }

    // The files of a group take their names together; earlier files the new group does not
    // have go; one that cannot take its name puts every earlier file back.
    void groupTakesNamesTogether()
    {
      QTemporaryDir dir;
      for ( const char *name : { "roads.shp", "roads.dbf", "roads.qix", "other.txt" } )
        QVERIFY( SkrReplacingFile::write( dir.filePath( name ), QByteArray( "old " ) + name ) );
      QVERIFY( QFile::setPermissions( dir.filePath( "roads.dbf" ), QFile::ReadOwner | QFile::WriteOwner ) );
      {
        SkrReplacingFile::Group group( dir.path() );
        QVERIFY2( group.isValid(), qPrintable( group.error() ) );
        for ( const char *name : { "roads.shp", "roads.dbf", "roads.prj" } )
          QVERIFY( SkrReplacingFile::write( group.stagingPath( name ), QByteArray( "new " ) + name ) );
        // what is written waits beside: the earlier files are as they were
        QCOMPARE( contents( dir.filePath( "roads.shp" ) ), QByteArray( "old roads.shp" ) );
        QString error;
        QVERIFY2( group.commit( { QStringLiteral( "roads.qix" ), QStringLiteral( "roads.shp" ) }, &error ), qPrintable( error ) );
      }
      QCOMPARE( entries( dir.path() ), QStringList( { "other.txt", "roads.dbf", "roads.prj", "roads.shp" } ) );
      QCOMPARE( contents( dir.filePath( "roads.shp" ) ), QByteArray( "new roads.shp" ) );
      QCOMPARE( contents( dir.filePath( "roads.dbf" ) ), QByteArray( "new roads.dbf" ) );
      QCOMPARE( contents( dir.filePath( "other.txt" ) ), QByteArray( "old other.txt" ) );
      struct stat info;
      QCOMPARE( ::stat( QFile::encodeName( dir.filePath( "roads.dbf" ) ).constData(), &info ), 0 );
      QCOMPARE( info.st_mode & 0777, static_cast<mode_t>( 0600 ) );

      // the third name is a folder: the first two were in place already and are put back
      QVERIFY( QDir( dir.path() ).mkdir( "roads.shx" ) );
      {
        SkrReplacingFile::Group group( dir.path() );
        for ( const char *name : { "roads.dbf", "roads.prj", "roads.shx" } )
          QVERIFY( SkrReplacingFile::write( group.stagingPath( name ), QByteArray( "third " ) + name ) );
        QString error;
        QVERIFY( !group.commit( { QStringLiteral( "other.txt" ) }, &error ) );
        QVERIFY2( error.contains( "roads.shx" ), qPrintable( error ) );
      }
      QCOMPARE( entries( dir.path() ), QStringList( { "other.txt", "roads.dbf", "roads.prj", "roads.shp", "roads.shx" } ) );
      QCOMPARE( contents( dir.filePath( "roads.dbf" ) ), QByteArray( "new roads.dbf" ) );
      QCOMPARE( contents( dir.filePath( "roads.prj" ) ), QByteArray( "new roads.prj" ) );

      // a group dropped before its commit leaves nothing
      {
        SkrReplacingFile::Group group( dir.path() );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( "roads.shp" ), QByteArray( "dropped" ) ) );
        QVERIFY( group.stageCopy( "other.txt" ) );
        QCOMPARE( contents( group.stagingPath( "other.txt" ) ), QByteArray( "old other.txt" ) );
      }
      QCOMPARE( entries( dir.path() ), QStringList( { "other.txt", "roads.dbf", "roads.prj", "roads.shp", "roads.shx" } ) );
      QCOMPARE( contents( dir.filePath( "roads.shp" ) ), QByteArray( "new roads.shp" ) );
    }

    // Every name of a group is replaced in the folder, whatever stands under it: a link is
    // replaced by the new file (or folder), never written through, and what it leads to stays
    // as it was; a failure later on puts the links back as links.
    void groupReplacesLinks_data()
    {
      QTest::addColumn<QString>( "there" );
      QTest::newRow( "file" ) << "file";
      QTest::newRow( "link to a file elsewhere" ) << "elsewhere/target";
      QTest::newRow( "link to a file beside" ) << "beside.txt";
      QTest::newRow( "link to a folder" ) << "elsewhere";
      QTest::newRow( "dangling link" ) << "elsewhere/missing";
      QTest::newRow( "loop of links" ) << "loop";
    }

    void groupReplacesLinks()
    {
      QFETCH( QString, there );
      QTemporaryDir top;
      QVERIFY( QDir( top.path() ).mkpath( QStringLiteral( "folder" ) ) );
      QVERIFY( QDir( top.path() ).mkpath( QStringLiteral( "elsewhere/sub" ) ) );
      const QString folder = top.filePath( QStringLiteral( "folder" ) );
      QVERIFY( SkrReplacingFile::write( top.filePath( QStringLiteral( "elsewhere/target" ) ), QByteArray( "kept elsewhere" ) ) );
      QVERIFY( SkrReplacingFile::write( folder + QStringLiteral( "/beside.txt" ), QByteArray( "kept beside" ) ) );
      // what stands under each name of the data set: the main file's, a sidecar's and a folder's
      const QStringList names { QStringLiteral( "roads.shp" ), QStringLiteral( "roads.dbf" ), QStringLiteral( "roads.gdb" ) };
      for ( const QString &name : names )
      {
        const QString path = folder + QLatin1Char( '/' ) + name;
        if ( there == QLatin1String( "file" ) )
          QVERIFY( name.endsWith( QLatin1String( ".gdb" ) ) ? QDir( folder ).mkdir( name ) : SkrReplacingFile::write( path, QByteArray( "earlier" ) ) );
        else if ( there == QLatin1String( "loop" ) )
        {
          QVERIFY( QFile::link( path + QStringLiteral( ".other" ), path ) );
          QVERIFY( QFile::link( path, path + QStringLiteral( ".other" ) ) );
        }
        else
          QVERIFY( QFile::link( there.startsWith( QLatin1String( "elsewhere" ) ) ? top.filePath( there ) : there, path ) );
      }
      auto standing = [&]()
      {
        QStringList kinds;
        for ( const QString &name : names )
        {
          const QFileInfo info( folder + QLatin1Char( '/' ) + name );
          kinds << ( info.isSymLink() ? QStringLiteral( "link:" ) + info.symLinkTarget() : info.isDir() ? QStringLiteral( "folder" ) : QStringLiteral( "file:" ) + contents( info.filePath() ) );
        }
        return kinds;
      };
      const QStringList before = standing();
      const QStringList elsewhereBefore = entries( top.filePath( QStringLiteral( "elsewhere" ) ) );

      // a group that fails at its last name (a pipe) puts back what stood under the others
      const QString pipe = folder + QStringLiteral( "/roads.zz" );
      QCOMPARE( ::mkfifo( QFile::encodeName( pipe ).constData(), 0600 ), 0 );
      {
        SkrReplacingFile::Group group( folder );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( QStringLiteral( "roads.dbf" ) ), QByteArray( "new dbf" ) ) );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( QStringLiteral( "roads.shp" ) ), QByteArray( "new shp" ) ) );
        QVERIFY( QDir( group.stagingFolder() ).mkdir( QStringLiteral( "roads.gdb" ) ) );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( QStringLiteral( "roads.zz" ) ), QByteArray( "not over a pipe" ) ) );
        QString error;
        QVERIFY( !group.commit( QStringList(), &error ) );
        QVERIFY2( error.contains( QStringLiteral( "roads.zz" ) ), qPrintable( error ) );
      }
      QCOMPARE( standing(), before );
      QVERIFY( QFile::remove( pipe ) );

      {
        SkrReplacingFile::Group group( folder );
        QCOMPARE( group.stagedNames(), QStringList() );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( QStringLiteral( "roads.dbf" ) ), QByteArray( "new dbf" ) ) );
        QVERIFY( SkrReplacingFile::write( group.stagingPath( QStringLiteral( "roads.shp" ) ), QByteArray( "new shp" ) ) );
        QVERIFY( QDir( group.stagingFolder() ).mkdir( QStringLiteral( "roads.gdb" ) ) );
        QCOMPARE( group.stagedNames(), QStringList( { "roads.dbf", "roads.gdb", "roads.shp" } ) );
        QString error;
        QVERIFY2( group.commit( QStringList(), &error ), qPrintable( error ) );
      }
      QCOMPARE( standing(), QStringList( { "file:new shp", "file:new dbf", "folder" } ) );
      for ( const QString &name : names )
        QVERIFY( !QFileInfo( folder + QLatin1Char( '/' ) + name ).isSymLink() );
      // what the links led to is as it was
      QCOMPARE( entries( top.filePath( QStringLiteral( "elsewhere" ) ) ), elsewhereBefore );
      QCOMPARE( contents( top.filePath( QStringLiteral( "elsewhere/target" ) ) ), QByteArray( "kept elsewhere" ) );
      QCOMPARE( contents( folder + QStringLiteral( "/beside.txt" ) ), QByteArray( "kept beside" ) );
      QVERIFY( QFileInfo( top.filePath( QStringLiteral( "elsewhere/sub" ) ) ).isDir() );
      // nothing left beside the names
      const QStringList left = entries( folder );
      QCOMPARE( left, there == QLatin1String( "loop" ) ? QStringList( { "beside.txt", "roads.dbf", "roads.dbf.other", "roads.gdb", "roads.gdb.other", "roads.shp", "roads.shp.other" } )
                : QStringList( { "beside.txt", "roads.dbf", "roads.gdb", "roads.shp" } ) );
    }

    // A snapshot puts files back in place (the same file: who has it open reads it as it
    // was), removes what was made meanwhile and makes again what was removed.
    void snapshotPutsFilesBack()
    {
      QTemporaryDir dir;
      QVERIFY( SkrReplacingFile::write( dir.filePath( "a.shp" ), QByteArray( 100000, 'a' ) ) );
      QVERIFY( SkrReplacingFile::write( dir.filePath( "a.qix" ), QByteArray( "index" ) ) );
      SkrFileSnapshot snapshot;
      QString error;
      QVERIFY2( snapshot.take( { dir.filePath( "a.shp" ), dir.filePath( "a.qix" ), dir.filePath( "a.cpg" ) }, &error ), qPrintable( error ) );

      QFile open( dir.filePath( "a.shp" ) );
      QVERIFY( open.open( QIODevice::ReadWrite ) );
      open.seek( 10 );
      open.write( "changed" );
      open.seek( 100000 );
      open.write( "appended" );
      open.flush();
      QVERIFY( QFile::remove( dir.filePath( "a.qix" ) ) );
      QVERIFY( SkrReplacingFile::write( dir.filePath( "a.cpg" ), QByteArray( "UTF-8" ) ) );

      QVERIFY2( snapshot.restore( &error ), qPrintable( error ) );
      QCOMPARE( contents( dir.filePath( "a.shp" ) ), QByteArray( 100000, 'a' ) );
      open.seek( 0 );
      QCOMPARE( open.readAll(), QByteArray( 100000, 'a' ) );
      QCOMPARE( contents( dir.filePath( "a.qix" ) ), QByteArray( "index" ) );
      QCOMPARE( entries( dir.path() ), QStringList( { "a.qix", "a.shp" } ) );
    }
};

SKERRY_TEST_MAIN( TestSkrReplacingFile )
#include "testskrreplacingfile.moc"
