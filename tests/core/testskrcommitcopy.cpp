#include "skrteststoppoints.h"
#include "skrtestutils.h"

#include "skrcommitcopy.h"
#include "skrfeature.h"
#include "skrgeometry.h"
#include "skrmessagelog.h"
#include "skrrectangle.h"
#include "skrreplacingfile.h"
#include "skrvectordataprovider.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <cpl_string.h>

#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

typedef SkrDataProvider *ClassFactory( const QString *uri );

/**
 * What a commit of a file without transactions writes: nothing a read left on the OGR layer
 * shapes it, its copy keeps only what it changes, and the files are as they were when it fails
 * or when the program stopped during it. Every result is read back through OGR.
 */
class TestSkrCommitCopy : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesIgnoreWhatReadsLeft_data();
    void writesIgnoreWhatReadsLeft();
    void formatsNotWrittenStayAsTheyWere();
    void keepsTheBytesAChangeCovers();
    void commitKeepsOnlyWhatItWrites_data();
    void commitKeepsOnlyWhatItWrites();
    void failedCommitLeavesTheFiles_data();
    void failedCommitLeavesTheFiles();
    void interruptedCommitIsPutBack();
    void commitInFolderWithoutNewFiles();
    void untrustedJournalIsLeftAlone_data();
    void untrustedJournalIsLeftAlone();
    void putBackOnlyOverWhatTheCommitLeft_data();
    void putBackOnlyOverWhatTheCommitLeft();
    void interruptedWholeFileCommit_data();
    void interruptedWholeFileCommit();
    void heldWritesNotedAsTheyReachTheFile_data();
    void heldWritesNotedAsTheyReachTheFile();
    void killedAtEveryMoveOfItsFiles_data();
    void killedAtEveryMoveOfItsFiles();
    void anotherProcessCommitsBetweenTheReadAndTheCommit_data();
    void anotherProcessCommitsBetweenTheReadAndTheCommit();
    void aCommitWaitsForTheTurnAnotherHolds_data();
    void aCommitWaitsForTheTurnAnotherHolds();
    void plantedFoldersStay_data();
    void plantedFoldersStay();
    void ownLeftoversGo_data();
    void ownLeftoversGo();

  private:
    std::unique_ptr<SkrVectorDataProvider> open( const QString &uri );
    QString path( const QString &name ) const { return mDir->path() + QLatin1Char( '/' ) + name; }

    QLibrary mLibrary;
    ClassFactory *mFactory = nullptr;
    std::unique_ptr<QTemporaryDir> mDir;
};

namespace
{
  //! Every file of \a folder (hidden ones too) with a digest of its bytes; folders as "folder".
  QMap<QString, QByteArray> state( const QString &folder )
  {
    QMap<QString, QByteArray> result;
    const QFileInfoList entries = QDir( folder ).entryInfoList( QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name );
    for ( const QFileInfo &entry : entries )
    {
      if ( entry.isDir() )
      {
        result.insert( entry.fileName(), "folder" );
        continue;
      }
      QFile file( entry.absoluteFilePath() );
      if ( file.open( QIODevice::ReadOnly ) )
        result.insert( entry.fileName(), QCryptographicHash::hash( file.readAll(), QCryptographicHash::Sha1 ).toHex() );
    }
    return result;
  }

  /**
   * Writes points a (1 2), b (3 4) and c (5 6), fields name and v (10, 11, 12), with \a driver
   * (without geometries for spreadsheets).
   */
  bool writeABC( const QString &path, const QString &driver, QString *error )
  {
    const bool spreadsheet = driver == QLatin1String( "ODS" ) || driver == QLatin1String( "XLSX" );
    GDALDriverH d = GDALGetDriverByName( driver.toUtf8().constData() );
    if ( !d )
    {
      *error = QStringLiteral( "no driver %1" ).arg( driver );
      return false;
    }
    GDALDatasetH ds = GDALCreate( d, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr );
    if ( !ds )
    {
      *error = QString::fromUtf8( CPLGetLastErrorMsg() );
      return false;
    }
    char **options = nullptr;
    if ( driver == QLatin1String( "CSV" ) )
      options = CSLSetNameValue( options, "GEOMETRY", "AS_WKT" );
    OGRLayerH layer = GDALDatasetCreateLayer( ds, "p", nullptr, spreadsheet ? wkbNone : wkbPoint, options );
    CSLDestroy( options );
    OGRFieldDefnH name = OGR_Fld_Create( "name", OFTString );
    OGRFieldDefnH v = OGR_Fld_Create( "v", OFTInteger );
    OGR_L_CreateField( layer, name, TRUE );
    OGR_L_CreateField( layer, v, TRUE );
    OGR_Fld_Destroy( name );
    OGR_Fld_Destroy( v );
    const char *names[] = { "a", "b", "c" };
    for ( int i = 0; i < 3; ++i )
    {
      OGRFeatureH f = OGR_F_Create( OGR_L_GetLayerDefn( layer ) );
      OGR_F_SetFieldString( f, 0, names[i] );
      OGR_F_SetFieldInteger( f, 1, 10 + i );
      if ( !spreadsheet )
      {
        OGRGeometryH g = OGR_G_CreateGeometry( wkbPoint );
        OGR_G_SetPoint_2D( g, 0, 1 + 2 * i, 2 + 2 * i );
        OGR_F_SetGeometryDirectly( f, g );
      }
      const OGRErr created = OGR_L_CreateFeature( layer, f );
      OGR_F_Destroy( f );
      if ( created != OGRERR_NONE )
      {
        *error = QString::fromUtf8( CPLGetLastErrorMsg() );
        GDALClose( ds );
        return false;
      }
    }
    GDALClose( ds );
    return true;
  }

  //! The features of the first layer of \a path as OGR reads them: "name v geometry" each, in order.
  QStringList ogrRows( const QString &path )
  {
    QStringList rows;
    GDALDatasetH ds = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
    if ( !ds )
      return QStringList() << QStringLiteral( "cannot open" );
    OGRLayerH layer = GDALDatasetGetLayer( ds, 0 );
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn( layer );
    const int name = OGR_FD_GetFieldIndex( defn, "name" );
    const int v = OGR_FD_GetFieldIndex( defn, "v" );
    OGR_L_ResetReading( layer );
    while ( OGRFeatureH f = OGR_L_GetNextFeature( layer ) )
    {
      QString geometry = QStringLiteral( "-" );
      if ( OGRGeometryH g = OGR_F_GetGeometryRef( f ) )
      {
        char *wkt = nullptr;
        OGR_G_ExportToWkt( g, &wkt );
        geometry = QString::fromUtf8( wkt );
        CPLFree( wkt );
      }
      rows << QStringLiteral( "%1 %2 %3" ).arg( name >= 0 ? QString::fromUtf8( OGR_F_GetFieldAsString( f, name ) ) : QStringLiteral( "?" ),
                                               v >= 0 ? QString::fromUtf8( OGR_F_GetFieldAsString( f, v ) ) : QStringLiteral( "?" ), geometry );
      OGR_F_Destroy( f );
    }
    GDALClose( ds );
    return rows;
  }

  //! The id of the feature named \a name; -1 when there is none.
  SkrFeatureId idOf( SkrVectorDataProvider *p, const QString &name )
  {
    return SkrTestUtils::idOfName( p, name );
  }

  //! The folder the commit of \a mainFile keeps its journal in, beside the file.
  QString keptFolder( const QString &mainFile )
  {
    const QFileInfo info( mainFile );
    return info.absolutePath() + QStringLiteral( "/.skerry-kept-" ) + info.fileName();
  }

  QByteArray fileBytes( const QString &path )
  {
    QFile file( path );
    return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
  }

  //! Writes \a data at \a offset of the open file \a fd, telling \a path's commit copy first; false when the copy refused.
  bool keptWrite( const QString &path, int fd, qint64 offset, const QByteArray &data )
  {
    const auto read = [fd]( qint64 at, char *buffer, qint64 length ) -> qint64
    {
      return ::pread( fd, buffer, static_cast<size_t>( length ), at );
    };
    const auto size = [fd]() -> qint64
    {
      struct stat info;
      return ::fstat( fd, &info ) == 0 ? static_cast<qint64>( info.st_size ) : -1;
    };
    if ( !SkrCommitCopy::beforeWrite( SkrCommitCopy::pathKey( path ), offset, data.constData(), data.size(), read, size ) )
      return false;
    if ( ::pwrite( fd, data.constData(), static_cast<size_t>( data.size() ), offset ) != data.size() )
      return false;
    SkrCommitCopy::afterWrite( SkrCommitCopy::pathKey( path ), offset, data.constData(), data.size() );
    return true;
  }

  template <typename T> void put( QByteArray &bytes, T value )
  {
    bytes.append( reinterpret_cast<const char *>( &value ), sizeof( T ) );
  }

  /**
   * A journal as a stranger would write one: its first bytes \a magic, then \a records (type,
   * payload, and the length the record declares: its payload's when negative), each ended by
   * the code of the journals of the program under \a key, or, for the journals of the program
   * before they were signed (\a key empty), their checksum.
   */
  QByteArray journalBytes( const QByteArray &magic, const QByteArray &key, const QList<std::tuple<quint32, QByteArray, qint64>> &records )
  {
    QByteArray bytes = magic;
    QByteArray chain = magic;
    for ( const auto &record : records )
    {
      QByteArray head;
      put<quint32>( head, std::get<0>( record ) );
      put<quint32>( head, static_cast<quint32>( std::get<2>( record ) < 0 ? std::get<1>( record ).size() : std::get<2>( record ) ) );
      const QByteArray whole = head + std::get<1>( record );
      bytes += whole;
      if ( key.isEmpty() )
      {
        quint64 sum = 1469598103934665603ULL;
        for ( char c : whole )
        {
          sum ^= static_cast<unsigned char>( c );
          sum *= 1099511628211ULL;
        }
        put<quint64>( bytes, sum );
      }
      else
      {
        chain = QMessageAuthenticationCode::hash( chain + whole, key, QCryptographicHash::Sha256 );
        bytes += chain;
      }
    }
    return bytes;
  }

  //! The first record of a journal: the data set's main file and its other files (\a signed: after random bytes).
  QByteArray headerRecord( bool signedJournal, const QString &main, const QStringList &files )
  {
    QByteArray payload;
    if ( signedJournal )
      payload += QByteArray( 16, 'n' );
    put<quint32>( payload, static_cast<quint32>( files.size() ) );
    for ( const QString &file : QStringList( main ) + files )
    {
      put<quint32>( payload, static_cast<quint32>( file.toUtf8().size() ) );
      payload += file.toUtf8();
    }
    return payload;
  }

  //! A record of how \a path was before the commit: 0 did not exist (it goes), 2 kept whole under its index.
  QByteArray fileRecord( bool signedJournal, quint32 index, quint32 kind, const QString &path )
  {
    QByteArray payload;
    put<quint32>( payload, index );
    put<quint32>( payload, kind );
    put<qint64>( payload, 0 );
    put<quint64>( payload, 0 );
    put<quint64>( payload, 0 );
    if ( signedJournal )
    {
      put<qint64>( payload, 0 );
      put<qint64>( payload, 0 );
    }
    payload += path.toUtf8();
    return payload;
  }

  bool writeFile( const QString &path, const QByteArray &bytes )
  {
    QFile file( path );
    return file.open( QIODevice::WriteOnly ) && file.write( bytes ) == bytes.size();
  }

  //! The key the journals of this user are signed with (made by a first commit copy when there is none).
  QByteArray userKey( const QString &folder )
  {
    if ( !QFileInfo::exists( SkrCommitCopy::keyFile() ) )
    {
      const QString scratch = folder + QStringLiteral( "/scratch.bin" );
      writeFile( scratch, "scratch" );
      SkrCommitCopy copy;
      copy.begin( scratch, QStringList() << scratch );
      copy.drop();
      QFile::remove( scratch );
    }
    return fileBytes( SkrCommitCopy::keyFile() );
  }

  //! The most memory the process held so far, in MB.
  long peakMegabytes()
  {
    struct rusage usage;
    ::getrusage( RUSAGE_SELF, &usage );
    return usage.ru_maxrss / 1024;
  }

  /**
   * Everything under \a folder (hidden files too), by path relative to it: a digest of each
   * file's bytes, "folder" for a folder, and where a symbolic link leads (never followed).
   */
  QMap<QString, QByteArray> tree( const QString &folder, const QString &prefix = QString() )
  {
    QMap<QString, QByteArray> result;
    const QFileInfoList entries = QDir( folder ).entryInfoList( QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name );
    for ( const QFileInfo &entry : entries )
    {
      const QString name = prefix + entry.fileName();
      if ( entry.isSymLink() )
        result.insert( name, "link to " + QFile::encodeName( entry.symLinkTarget() ) );
      else if ( entry.isDir() )
      {
        result.insert( name, "folder" );
        const QMap<QString, QByteArray> inner = tree( entry.absoluteFilePath(), name + QLatin1Char( '/' ) );
        for ( auto it = inner.constBegin(); it != inner.constEnd(); ++it )
          result.insert( it.key(), it.value() );
      }
      else
      {
        QFile file( entry.absoluteFilePath() );
        result.insert( name, file.open( QIODevice::ReadOnly ) ? QCryptographicHash::hash( file.readAll(), QCryptographicHash::Sha1 ).toHex() : "unreadable" );
      }
    }
    return result;
  }

  //! Kills and waits for a child process still running as it goes (a failed check ends the test early).
  struct ChildGuard
  {
    pid_t pid = -1;
    ~ChildGuard()
    {
      if ( pid > 0 )
      {
        ::kill( pid, SIGKILL );
        ::waitpid( pid, nullptr, 0 );
      }
    }
  };

}

void TestSkrCommitCopy::initTestCase()
{
  GDALAllRegister();
  mLibrary.setFileName( qEnvironmentVariable( "SKERRY_PREFIX_PATH" ) + QStringLiteral( "/lib/skerry/plugins/libogrprovider.so" ) );
  QVERIFY2( mLibrary.load(), qPrintable( mLibrary.errorString() ) );
  mFactory = reinterpret_cast<ClassFactory *>( mLibrary.resolve( "classFactory" ) );
  QVERIFY( mFactory );
}

void TestSkrCommitCopy::init()
{
  mDir.reset( new QTemporaryDir() );
  QVERIFY( mDir->isValid() );
}

void TestSkrCommitCopy::cleanup()
{
  QFile::setPermissions( mDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  mDir.reset();
}

std::unique_ptr<SkrVectorDataProvider> TestSkrCommitCopy::open( const QString &uri )
{
  SkrDataProvider *p = mFactory( &uri );
  SkrVectorDataProvider *vp = qobject_cast<SkrVectorDataProvider *>( p );
  if ( !vp )
    delete p;
  return std::unique_ptr<SkrVectorDataProvider>( vp );
}

void TestSkrCommitCopy::writesIgnoreWhatReadsLeft_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QString>( "read" );
  // the drivers that write the whole file anew (CSV, spreadsheets) wrote only what the last
  // read let through: CSV without the geometries an attributes-only read skipped, spreadsheets
  // only the rows of the layer's filter; those that write in place never did
  QTest::newRow( "csv, attributes only" ) << "CSV" << "p.csv" << "attributes";
  QTest::newRow( "csv, filtered" ) << "CSV" << "p.csv" << "filter";
  QTest::newRow( "csv, a rectangle" ) << "CSV" << "p.csv" << "rectangle";
  QTest::newRow( "ods, filtered" ) << "ODS" << "p.ods" << "filter";
  QTest::newRow( "xlsx, filtered" ) << "XLSX" << "p.xlsx" << "filter";
  QTest::newRow( "xlsx, attributes only" ) << "XLSX" << "p.xlsx" << "attributes";
  QTest::newRow( "geojson, attributes only" ) << "GeoJSON" << "p.geojson" << "attributes";
  QTest::newRow( "geojson, filtered" ) << "GeoJSON" << "p.geojson" << "filter";
  QTest::newRow( "shp, attributes only" ) << "ESRI Shapefile" << "p.shp" << "attributes";
  QTest::newRow( "tab, filtered" ) << "MapInfo File" << "p.tab" << "filter";
}

void TestSkrCommitCopy::writesIgnoreWhatReadsLeft()
{
  QFETCH( QString, driver );
  QFETCH( QString, file );
  QFETCH( QString, read );
  const QString target = path( file );
  QString error;
  QVERIFY2( writeABC( target, driver, &error ), qPrintable( error ) );
  const QStringList before = ogrRows( target );
  QCOMPARE( before.size(), 3 );
  const bool spreadsheet = driver == QLatin1String( "ODS" ) || driver == QLatin1String( "XLSX" );
  QStringList expected = before;
  expected[1] = QStringLiteral( "x 11 %1" ).arg( before.at( 1 ).section( QLatin1Char( ' ' ), 2 ) );

  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    const SkrFeatureId b = idOf( p.get(), QStringLiteral( "b" ) );
    QVERIFY( b >= 0 );
    const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
    // the read, read through
    if ( read == QLatin1String( "attributes" ) )
      p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
    else if ( read == QLatin1String( "filter" ) )
    {
      QVERIFY( p->setSubsetString( QStringLiteral( "name <> 'a'" ) ) );
      p->select( p->attributeIndexes(), SkrRectangle(), true, false );
    }
    else
      p->select( p->attributeIndexes(), SkrRectangle( 0, 0, 2, 3 ), true, false );
    SkrFeature f;
    while ( p->nextFeature( f ) )
      ;

    // one value changed in a commit of the layer, and the same again outside one
    QVERIFY( p->beginCommit() );
    SkrChangedAttributesMap changes;
    changes[b][name] = QStringLiteral( "x" );
    QVERIFY2( p->changeAttributeValues( changes ), qPrintable( p->errors().join( '\n' ) ) );
    QVERIFY2( p->endCommit( true ), qPrintable( p->errors().join( '\n' ) ) );
    QCOMPARE( ogrRows( target ), expected );

    // outside a commit, every write path: a field added and deleted, a geometry, a feature
    // added and deleted
    p->select( SkrAttributeList() << name, SkrRectangle(), false, false );
    while ( p->nextFeature( f ) )
      ;
    const int fields = p->fields().size();
    const bool added = p->capabilities() & SkrVectorDataProvider::AddAttributes;
    if ( added )
      QVERIFY2( p->addAttributes( QList<SkrField>() << SkrField( QStringLiteral( "w" ), QVariant::Int, QStringLiteral( "Integer" ) ) ),
                qPrintable( p->errors().join( '\n' ) ) );
    if ( added && ( p->capabilities() & SkrVectorDataProvider::DeleteAttributes ) )
      QVERIFY2( p->deleteAttributes( SkrAttributeIds() << fields ), qPrintable( p->errors().join( '\n' ) ) );
    if ( !spreadsheet )
    {
      SkrGeometryMap geometries;
      SkrFeature same;
      QVERIFY( p->featureAtId( b, same, true, SkrAttributeList() ) );
      QVERIFY( same.geometry() );
      geometries.insert( b, *same.geometry() );
      QVERIFY2( p->changeGeometryValues( geometries ), qPrintable( p->errors().join( '\n' ) ) );
    }
    SkrFeatureList features;
    SkrFeature extra;
    extra.addAttribute( name, QStringLiteral( "d" ) );
    features << extra;
    QVERIFY2( p->addFeatures( features ), qPrintable( p->errors().join( '\n' ) ) );
    const SkrFeatureId d = idOf( p.get(), QStringLiteral( "d" ) );
    QVERIFY( d >= 0 );
    QVERIFY2( p->deleteFeatures( SkrFeatureIds() << d ), qPrintable( p->errors().join( '\n' ) ) );
  }
  // and as the provider let go of the file
  QCOMPARE( ogrRows( target ), expected );
}

void TestSkrCommitCopy::formatsNotWrittenStayAsTheyWere()
{
  // a GML file is not edited in place: the commit says so and writes nothing
  for ( const QString &name : { QStringLiteral( "p.gml" ) } )
  {
    const QString target = path( name );
    QString error;
    QVERIFY2( writeABC( target, QStringLiteral( "GML" ), &error ), qPrintable( error ) );
    const QMap<QString, QByteArray> before = state( mDir->path() );
    {
      auto p = open( target );
      QVERIFY( p && p->isValid() );
      const int index = p->fieldNameIndex( QStringLiteral( "name" ) );
      QVERIFY( index >= 0 );
      p->select( SkrAttributeList() << index, SkrRectangle(), false, false );
      SkrFeature f;
      while ( p->nextFeature( f ) )
        ;
      p->beginCommit();
      SkrChangedAttributesMap changes;
      changes[idOf( p.get(), QStringLiteral( "b" ) )][index] = QStringLiteral( "x" );
      QVERIFY( !p->changeAttributeValues( changes ) );
      p->endCommit( false );
    }
    QCOMPARE( state( mDir->path() ), before );
  }
}

void TestSkrCommitCopy::keepsTheBytesAChangeCovers()
{
  // the copy itself, told of changes as the file system layer tells it
  const QString main = path( QStringLiteral( "d.bin" ) );
  const QString side = path( QStringLiteral( "d.idx" ) );
  const QString other = path( QStringLiteral( "other.bin" ) );
  QByteArray content( 1 << 20, '\0' );
  for ( int i = 0; i < content.size(); ++i )
    content[i] = static_cast<char>( i * 7 );
  for ( const QString &name : { main, side, other } )
  {
    QFile file( name );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( content );
  }
  const QMap<QString, QByteArray> before = state( mDir->path() );

  SkrCommitCopy copy;
  QString error;
  QVERIFY2( copy.begin( main, QStringList() << main, &error ), qPrintable( error ) );
  QVERIFY( QFileInfo( keptFolder( main ) ).isDir() );
  // a second commit of the data set waits for this one
  {
    SkrCommitCopy second;
    QVERIFY( !second.begin( main, QStringList() << main, &error ) );
    QVERIFY2( error.contains( QLatin1String( "under way" ) ), qPrintable( error ) );
  }

  const int fd = ::open( QFile::encodeName( main ).constData(), O_RDWR );
  QVERIFY( fd >= 0 );
  // bytes written as they were cost nothing; of the others, only those that change are kept, once
  QVERIFY( keptWrite( main, fd, 1000, content.mid( 1000, 5000 ) ) );
  QCOMPARE( copy.keptBytes(), 0LL );
  QByteArray changed = content.mid( 4096, 100 );
  changed[10] = 'x';
  changed[20] = 'y';
  QVERIFY( keptWrite( main, fd, 4096, changed ) );
  QCOMPARE( copy.keptBytes(), 11LL );
  QVERIFY( keptWrite( main, fd, 4096, QByteArray( 100, 'z' ) ) );
  QCOMPARE( copy.keptBytes(), 100LL );
  // past the end: cut off as the file is put back
  QVERIFY( keptWrite( main, fd, content.size(), QByteArray( 5000, 'q' ) ) );
  QCOMPARE( copy.keptBytes(), 100LL );
  ::close( fd );

  // a file of the data set made anew whole (content written over), and one made
  QVERIFY( SkrCommitCopy::beforeReplace( SkrCommitCopy::pathKey( side ), true ) );
  QFile rewritten( side );
  QVERIFY( rewritten.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  rewritten.write( "short" );
  rewritten.close();
  const QString made = path( QStringLiteral( "d.tmp" ) );
  QVERIFY( SkrCommitCopy::beforeCreate( SkrCommitCopy::pathKey( made ) ) );
  QFile( made ).open( QIODevice::WriteOnly );
  // a file of another data set is none of its business
  QVERIFY( !SkrCommitCopy::covers( SkrCommitCopy::pathKey( other ) ) );
  QCOMPARE( copy.changedFiles(), QStringList() << SkrCommitCopy::pathKey( main ) << SkrCommitCopy::pathKey( side ) << SkrCommitCopy::pathKey( made ) );

  QVERIFY( state( mDir->path() ) != before );
  QVERIFY2( copy.restore( &error ), qPrintable( error ) );
  QCOMPARE( state( mDir->path() ), before );
  QVERIFY( !QFileInfo::exists( keptFolder( main ) ) );

  // a commit that landed leaves its files as they are, and no journal
  QVERIFY( copy.begin( main, QStringList() << main, &error ) );
  const int again = ::open( QFile::encodeName( main ).constData(), O_RDWR );
  QVERIFY( keptWrite( main, again, 0, QByteArray( 10, 'n' ) ) );
  ::close( again );
  copy.drop();
  QVERIFY( !QFileInfo::exists( keptFolder( main ) ) );
  QVERIFY( fileBytes( main ).startsWith( QByteArray( 10, 'n' ) ) );
  QString message;
  QVERIFY( SkrCommitCopy::recover( main, &message ) );
  QVERIFY( message.isEmpty() );
  QVERIFY( fileBytes( main ).startsWith( QByteArray( 10, 'n' ) ) );
}

void TestSkrCommitCopy::commitKeepsOnlyWhatItWrites_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<QString>( "edit" );
  QTest::addColumn<QStringList>( "changed" );
  QTest::addColumn<QStringList>( "unchanged" );
  QTest::addColumn<qlonglong>( "mostKept" );
  // an attribute edit of a shapefile keeps bytes of its .dbf (its record, its header), not the files
  QTest::newRow( "shp, one value" ) << "nc.shp" << "value" << ( QStringList() << "nc.dbf" ) << ( QStringList() << "nc.shp" << "nc.shx" ) << 512LL;
  // a geometry that keeps its size is written over its own record: that record is kept
  QTest::newRow( "shp, a geometry" ) << "nc.shp" << "geometry" << ( QStringList() << "nc.shp" ) << QStringList() << 4096LL;
  // features added go past the ends of the files: only the headers are kept
  QTest::newRow( "shp, a feature added" ) << "nc.shp" << "add" << ( QStringList() << "nc.shp" << "nc.shx" << "nc.dbf" ) << QStringList() << 512LL;
}

void TestSkrCommitCopy::commitKeepsOnlyWhatItWrites()
{
  QFETCH( QString, file );
  QFETCH( QString, edit );
  QFETCH( QStringList, changed );
  QFETCH( QStringList, unchanged );
  QFETCH( qlonglong, mostKept );
  const QString target = SkrTestUtils::copyTestData( file, mDir->path() );
  const QByteArray shp = fileBytes( path( QStringLiteral( "nc.shp" ) ) );
  auto p = open( target );
  QVERIFY( p && p->isValid() );
  const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
  const SkrFeatureId ashe = 0;
  QVERIFY( p->beginCommit() );
  if ( edit == QLatin1String( "value" ) )
  {
    SkrChangedAttributesMap changes;
    changes[ashe][name] = QStringLiteral( "Ashe changed" );
    QVERIFY2( p->changeAttributeValues( changes ), qPrintable( p->errors().join( '\n' ) ) );
  }
  else if ( edit == QLatin1String( "geometry" ) )
  {
    SkrFeature f;
    QVERIFY( p->featureAtId( ashe, f, true, SkrAttributeList() ) );
    SkrGeometryMap geometries;
    SkrGeometry moved( *f.geometry() );
    moved.translate( 0.5, 0 );
    geometries.insert( ashe, moved );
    QVERIFY2( p->changeGeometryValues( geometries ), qPrintable( p->errors().join( '\n' ) ) );
  }
  else
  {
    SkrFeatureList added;
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((0 0,1 0,1 1,0 0))" ) ) );
    f.addAttribute( name, QStringLiteral( "Newshire" ) );
    added << f;
    QVERIFY2( p->addFeatures( added ), qPrintable( p->errors().join( '\n' ) ) );
  }
  QVERIFY2( p->endCommit( true ), qPrintable( p->errors().join( '\n' ) ) );
  QVERIFY( !QFileInfo::exists( keptFolder( target ) ) );

  const SkrCommitCopy::Kept kept = SkrCommitCopy::lastKept();
  QStringList names;
  for ( const QString &changedFile : kept.files )
    names << QFileInfo( changedFile ).fileName();
  for ( const QString &expected : qAsConst( changed ) )
    QVERIFY2( names.contains( expected ), qPrintable( names.join( ' ' ) ) );
  for ( const QString &expected : qAsConst( unchanged ) )
    QVERIFY2( !names.contains( expected ), qPrintable( names.join( ' ' ) ) );
  QVERIFY2( kept.bytes > 0 && kept.bytes <= mostKept, qPrintable( QString::number( kept.bytes ) ) );
  QVERIFY( !kept.wholeFiles );
  if ( edit == QLatin1String( "value" ) )
  {
    // the geometries' file was not changed at all
    QCOMPARE( fileBytes( path( QStringLiteral( "nc.shp" ) ) ), shp );
    p.reset();
    QCOMPARE( SkrTestUtils::ogrGeometries( target ).size(), 100 );
  }
}

void TestSkrCommitCopy::failedCommitLeavesTheFiles_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "shp" ) << "ESRI Shapefile" << "p.shp";
  QTest::newRow( "tab" ) << "MapInfo File" << "p.tab";
  QTest::newRow( "csv" ) << "CSV" << "p.csv";
  QTest::newRow( "geojson" ) << "GeoJSON" << "p.geojson";
}

void TestSkrCommitCopy::failedCommitLeavesTheFiles()
{
  // every kind of write, then a step of the commit that failed: the files are as they were
  QFETCH( QString, driver );
  QFETCH( QString, file );
  const QString target = path( file );
  QString error;
  QVERIFY2( writeABC( target, driver, &error ), qPrintable( error ) );
  const QMap<QString, QByteArray> before = state( mDir->path() );
  const QStringList rows = ogrRows( target );
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
    const SkrFeatureId a = idOf( p.get(), QStringLiteral( "a" ) );
    const SkrFeatureId b = idOf( p.get(), QStringLiteral( "b" ) );
    QVERIFY( p->beginCommit() );
    SkrChangedAttributesMap changes;
    changes[a][name] = QStringLiteral( "changed" );
    QVERIFY2( p->changeAttributeValues( changes ), qPrintable( p->errors().join( '\n' ) ) );
    SkrGeometryMap geometries;
    std::unique_ptr<SkrGeometry> moved( SkrGeometry::fromWkt( QStringLiteral( "POINT (30 40)" ) ) );
    geometries.insert( b, *moved );
    QVERIFY2( p->changeGeometryValues( geometries ), qPrintable( p->errors().join( '\n' ) ) );
    SkrFeatureList added;
    for ( int i = 0; i < 500; ++i )
    {
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT (%1 1)" ).arg( i ) ) );
      f.addAttribute( name, QStringLiteral( "added %1" ).arg( i ) );
      added << f;
    }
    QVERIFY2( p->addFeatures( added ), qPrintable( p->errors().join( '\n' ) ) );
    QVERIFY2( p->deleteFeatures( SkrFeatureIds() << b ), qPrintable( p->errors().join( '\n' ) ) );
    // a later step was refused
    QVERIFY( !p->endCommit( false ) );
    QVERIFY( p->errors().join( '\n' ).contains( QLatin1String( "put back as it was" ) ) );
    QCOMPARE( p->featureCount(), 3L );
  }
  QCOMPARE( state( mDir->path() ), before );
  QCOMPARE( ogrRows( target ), rows );
}

void TestSkrCommitCopy::interruptedCommitIsPutBack()
{
  const QString target = SkrTestUtils::copyTestData( QStringLiteral( "nc.shp" ), mDir->path() );
  const QMap<QString, QByteArray> before = state( mDir->path() );
  const QStringList geometriesBefore = [&]
  {
    QStringList list;
    for ( const auto &g : SkrTestUtils::ogrGeometries( target ) )
      list << g->exportToWkt();
    return list;
  }();

  // a child that commits, and is killed in the middle of its commit; \a ready tells when it wrote
  auto commitAndWait = [&]( int ready ) -> void
  {
    auto p = open( target );
    if ( !p || !p->isValid() || !p->beginCommit() )
      ::_exit( 2 );
    const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
    SkrChangedAttributesMap changes;
    for ( SkrFeatureId id = 0; id < 100; ++id )
      changes[id][name] = QStringLiteral( "renamed %1" ).arg( id );
    SkrFeatureList added;
    for ( int i = 0; i < 2000; ++i )
    {
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((%1 0,%1 1,%2 1,%1 0))" ).arg( i ).arg( i + 1 ) ) );
      f.addAttribute( name, QStringLiteral( "added %1" ).arg( i ) );
      added << f;
    }
    SkrGeometryMap geometries;
    std::unique_ptr<SkrGeometry> square( SkrGeometry::fromWkt( QStringLiteral( "POLYGON((0 0,0 1,1 1,1 0,0 0))" ) ) );
    geometries.insert( 5, *square );
    if ( !p->changeAttributeValues( changes ) || !p->addFeatures( added ) || !p->changeGeometryValues( geometries )
         || !p->deleteFeatures( SkrFeatureIds() << 7 ) )
      ::_exit( 3 );
    const char byte = 'w';
    if ( ::write( ready, &byte, 1 ) != 1 )
      ::_exit( 4 );
    for ( ;; )
      ::pause();
  };
  auto startChild = [&]( pid_t &pid ) -> bool
  {
    int pipeFds[2];
    if ( ::pipe( pipeFds ) != 0 )
      return false;
    pid = ::fork();
    if ( pid == 0 )
    {
      ::close( pipeFds[0] );
      commitAndWait( pipeFds[1] );
      ::_exit( 5 );
    }
    ::close( pipeFds[1] );
    char byte = 0;
    const bool wrote = ::read( pipeFds[0], &byte, 1 ) == 1;
    ::close( pipeFds[0] );
    return wrote;
  };

  pid_t child = -1;
  ChildGuard running;
  QVERIFY( startChild( running.pid ) );
  child = running.pid;
  // the files are half written, the journal is there
  QVERIFY( state( mDir->path() ) != before );
  QVERIFY( QFileInfo( keptFolder( target ) ).isDir() );

  // a commit under way in another process is left alone: its files are not put back under it
  {
    QString message;
    QVERIFY( SkrCommitCopy::recover( target, &message ) );
    QVERIFY( message.isEmpty() );
    QVERIFY( QFileInfo( keptFolder( target ) ).isDir() );
    SkrCommitCopy second;
    QVERIFY( !second.begin( target, QStringList(), &message ) );
  }

  ::kill( child, SIGKILL );
  int status = 0;
  QCOMPARE( ::waitpid( child, &status, 0 ), child );
  running.pid = -1;
  QVERIFY( WIFSIGNALED( status ) && WTERMSIG( status ) == SIGKILL );
  QVERIFY( state( mDir->path() ) != before );

  // the next opening puts the files back (the commit never landed), and the journal goes
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    QCOMPARE( p->featureCount(), 100L );
  }
  QVERIFY( !QFileInfo::exists( keptFolder( target ) ) );
  QCOMPARE( state( mDir->path() ), before );
  QStringList geometriesAfter;
  for ( const auto &g : SkrTestUtils::ogrGeometries( target ) )
    geometriesAfter << g->exportToWkt();
  QCOMPARE( geometriesAfter, geometriesBefore );

  // a journal in a folder others may write is no journal of the program's: it is left alone
  QVERIFY( startChild( running.pid ) );
  ::kill( running.pid, SIGKILL );
  ::waitpid( running.pid, &status, 0 );
  running.pid = -1;
  QVERIFY( QFile::setPermissions( keptFolder( target ), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther ) );
  const QMap<QString, QByteArray> halfWritten = state( mDir->path() );
  QString message;
  QVERIFY( !SkrCommitCopy::recover( target, &message ) );
  QVERIFY2( message.contains( QLatin1String( "left alone" ) ), qPrintable( message ) );
  QCOMPARE( state( mDir->path() ), halfWritten );
  // once it is the program's own again, it is put back
  QVERIFY( QFile::setPermissions( keptFolder( target ), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner ) );
  QVERIFY2( SkrCommitCopy::recover( target, &message ), qPrintable( message ) );
  QVERIFY2( message.contains( QLatin1String( "put back" ) ), qPrintable( message ) );
  QCOMPARE( state( mDir->path() ), before );
}

void TestSkrCommitCopy::commitInFolderWithoutNewFiles()
{
  // where the user may not add files beside the data (but may write the files), the commit
  // keeps its copy in the settings folder: it writes what GDAL could write in place
  const QString target = SkrTestUtils::copyTestData( QStringLiteral( "nc.shp" ), mDir->path() );
  const QString folder = mDir->path();
  auto commit = [&]( bool success ) -> int
  {
    auto p = open( target );
    if ( !p || !p->isValid() )
      return 10;
    const int name = p->fieldNameIndex( QStringLiteral( "NAME" ) );
    if ( !p->beginCommit() )
      return 11;
    SkrChangedAttributesMap changes;
    changes[0][name] = QStringLiteral( "Ashe %1" ).arg( success ? QStringLiteral( "kept" ) : QStringLiteral( "dropped" ) );
    if ( !p->changeAttributeValues( changes ) )
      return 12;
    // the copy is not beside the file
    if ( QFileInfo::exists( keptFolder( target ) ) || !QFileInfo( SkrCommitCopy::fallbackFolder( target ) ).isDir() )
      return 13;
    if ( p->endCommit( success ) != success )
      return 14;
    return QFileInfo::exists( SkrCommitCopy::fallbackFolder( target ) ) ? 15 : 0;
  };
  const QMap<QString, QByteArray> before = state( folder );

  QList<int> results;
  if ( ::geteuid() == 0 )
  {
    // the superuser adds files anywhere: the commit runs as nobody, who may write the files only
    const uid_t nobody = 65534;
    for ( const QString &entry : QDir( folder ).entryList( QDir::Files ) )
      QVERIFY( ::chown( QFile::encodeName( folder + '/' + entry ).constData(), nobody, nobody ) == 0 );
    // nobody may reach the settings folder where the copy goes, and write there
    const QString keptParent = QFileInfo( SkrCommitCopy::fallbackFolder( target ) ).absolutePath();
    QVERIFY( QDir().mkpath( keptParent ) );
    for ( QString dir = keptParent; dir.startsWith( SkrTestUtils::settingsRoot() ); dir = QFileInfo( dir ).absolutePath() )
      QVERIFY( ::chown( QFile::encodeName( dir ).constData(), nobody, nobody ) == 0 );
    QVERIFY( ::chmod( QFile::encodeName( folder ).constData(), 0755 ) == 0 );
    for ( bool success : { false, true } )
    {
      const pid_t child = ::fork();
      if ( child == 0 )
      {
        if ( ::setgid( nobody ) != 0 || ::setuid( nobody ) != 0 )
          ::_exit( 20 );
        ::_exit( commit( success ) );
      }
      int status = 0;
      ::waitpid( child, &status, 0 );
      results << ( WIFEXITED( status ) ? WEXITSTATUS( status ) : 100 );
      if ( !success )
        QCOMPARE( state( folder ), before );
    }
  }
  else
  {
    QVERIFY( QFile::setPermissions( folder, QFile::ReadOwner | QFile::ExeOwner ) );
    for ( bool success : { false, true } )
    {
      results << commit( success );
      if ( !success )
        QCOMPARE( state( folder ), before );
    }
  }
  QCOMPARE( results, QList<int>() << 0 << 0 );
  // nothing was added beside the file; the change is in it
  QCOMPARE( state( folder ).keys(), before.keys() );
  GDALDatasetH ds = GDALOpenEx( target.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr );
  QVERIFY( ds );
  OGRFeatureH f = OGR_L_GetFeature( GDALDatasetGetLayer( ds, 0 ), 0 );
  QCOMPARE( QString::fromUtf8( OGR_F_GetFieldAsString( f, OGR_F_GetFieldIndex( f, "NAME" ) ) ), QStringLiteral( "Ashe kept" ) );
  OGR_F_Destroy( f );
  GDALClose( ds );
}

void TestSkrCommitCopy::untrustedJournalIsLeftAlone_data()
{
  QTest::addColumn<QString>( "journal" );
  // whether recover() leaves the journal (and says so), and what its message says
  QTest::addColumn<bool>( "stays" );
  QTest::addColumn<QString>( "says" );
  // a journal planted in a downloaded folder, naming a file of the user's to be "put back"
  // from the folder's file and a folder of the user's "made by the commit"
  QTest::newRow( "unsigned, naming files outside" ) << "unsigned" << true << "no signature";
  QTest::newRow( "signed with another key" ) << "other key" << true << "not written by this program for this user";
  QTest::newRow( "signed with the user's key, changed after" ) << "changed" << true << "not written by this program for this user";
  QTest::newRow( "signed with the user's key, naming files outside" ) << "outside" << true << "which is no file of";
  QTest::newRow( "signed with the user's key, of another file" ) << "another file" << true << "does not describe";
  // a record declaring 2 GiB in a sparse file: refused before anything is read for it
  QTest::newRow( "2 GiB record, unsigned" ) << "huge unsigned" << true << "no signature";
  QTest::newRow( "2 GiB record, first" ) << "huge first" << true << "not written by this program for this user";
  QTest::newRow( "2 GiB record after a signed header" ) << "huge after header" << false << "";
  QTest::newRow( "the journal is a link" ) << "link" << true << "it is a link";
  QTest::newRow( "the group may write its folder" ) << "group folder" << true << "left alone";
  if ( ::geteuid() == 0 )
  {
    QTest::newRow( "its folder is another user's" ) << "other user's folder" << true << "left alone";
    QTest::newRow( "the journal is another user's file" ) << "other user's journal" << true << "left alone";
  }
}

void TestSkrCommitCopy::untrustedJournalIsLeftAlone()
{
  QFETCH( QString, journal );
  QFETCH( bool, stays );
  QFETCH( QString, says );
  const QString target = path( QStringLiteral( "roads.geojson" ) );
  QString error;
  QVERIFY2( writeABC( target, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  const QString main = SkrCommitCopy::pathKey( target );
  // the user's own files, outside the data set
  const QString outside = path( QStringLiteral( "home" ) );
  QVERIFY( QDir().mkpath( outside + QStringLiteral( "/projects" ) ) );
  QVERIFY( writeFile( outside + QStringLiteral( "/.bashrc" ), "the user's own" ) );
  QVERIFY( writeFile( outside + QStringLiteral( "/projects/plan.txt" ), "the user's plan" ) );
  const QString bashrc = SkrCommitCopy::pathKey( outside + QStringLiteral( "/.bashrc" ) );
  const QString projects = SkrCommitCopy::pathKey( outside + QStringLiteral( "/projects" ) );

  const QByteArray key = userKey( mDir->path() );
  QCOMPARE( key.size(), 32 );
  const QString folder = keptFolder( target );
  QVERIFY( ::mkdir( QFile::encodeName( folder ).constData(), 0700 ) == 0 );
  QVERIFY( writeFile( folder + QStringLiteral( "/0" ), "planted" ) );
  const QString journalPath = folder + QStringLiteral( "/journal" );

  const bool signedJournal = journal != QLatin1String( "unsigned" ) && journal != QLatin1String( "huge unsigned" ) && journal != QLatin1String( "link" );
  const QByteArray magic = signedJournal ? "SKRKEPT3" : "SKRKEPT2";
  const QByteArray signingKey = journal == QLatin1String( "other key" ) ? QByteArray( 32, 'k' ) : signedJournal ? key : QByteArray();
  const QString named = journal == QLatin1String( "another file" ) ? SkrCommitCopy::pathKey( path( QStringLiteral( "other.geojson" ) ) ) : main;
  QList<std::tuple<quint32, QByteArray, qint64>> records;
  records << std::make_tuple( 0x48u, headerRecord( signedJournal, named, QStringList() << bashrc << projects ), -1LL );
  records << std::make_tuple( 0x50u, fileRecord( signedJournal, 0, 2, bashrc ), -1LL );
  records << std::make_tuple( 0x50u, fileRecord( signedJournal, 1, 0, projects ), -1LL );
  const qint64 huge = 2LL << 30;
  if ( journal == QLatin1String( "huge unsigned" ) || journal == QLatin1String( "huge first" ) )
    records = { std::make_tuple( 0x48u, QByteArray( 64, 'h' ), huge ) };
  else if ( journal == QLatin1String( "huge after header" ) )
    records = { std::make_tuple( 0x48u, headerRecord( true, main, QStringList() ), -1LL ), std::make_tuple( 0x50u, QByteArray( 64, 'h' ), huge ) };
  QByteArray bytes = journalBytes( magic, signingKey, records );
  if ( journal == QLatin1String( "changed" ) )
    bytes[20] = static_cast<char>( bytes.at( 20 ) ^ 1 );
  if ( journal == QLatin1String( "link" ) )
  {
    QVERIFY( writeFile( outside + QStringLiteral( "/journal" ), bytes ) );
    QVERIFY( QFile::link( outside + QStringLiteral( "/journal" ), journalPath ) );
  }
  else
  {
    QVERIFY( writeFile( journalPath, bytes ) );
    QVERIFY( ::chmod( QFile::encodeName( journalPath ).constData(), 0600 ) == 0 );
  }
  if ( journal.startsWith( QLatin1String( "huge" ) ) )
    QVERIFY( ::truncate( QFile::encodeName( journalPath ).constData(), huge + ( 1 << 20 ) ) == 0 ); // sparse
  if ( journal == QLatin1String( "group folder" ) )
    QVERIFY( ::chmod( QFile::encodeName( folder ).constData(), 0770 ) == 0 );
  if ( journal == QLatin1String( "other user's folder" ) )
    QVERIFY( ::chown( QFile::encodeName( folder ).constData(), 65534, 65534 ) == 0 );
  if ( journal == QLatin1String( "other user's journal" ) )
    QVERIFY( ::chown( QFile::encodeName( journalPath ).constData(), 65534, 65534 ) == 0 );

  const QMap<QString, QByteArray> home = state( outside );
  const QMap<QString, QByteArray> plans = state( outside + QStringLiteral( "/projects" ) );
  const QByteArray roads = fileBytes( target );
  const QMap<QString, QByteArray> kept = state( folder );
  const long peak = peakMegabytes();
  QElapsedTimer timer;
  timer.start();

  // merely opening the file
  QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    QCOMPARE( p->featureCount(), 3L );
  }
  QString message;
  QCOMPARE( SkrCommitCopy::recover( target, &message ), !stays );
  QVERIFY2( timer.elapsed() < 30000, qPrintable( QString::number( timer.elapsed() ) ) );
  QVERIFY2( peakMegabytes() - peak < 256, qPrintable( QStringLiteral( "%1 MB more" ).arg( peakMegabytes() - peak ) ) );

  // nothing outside touched, nor the file
  QCOMPARE( state( outside ), home );
  QCOMPARE( state( outside + QStringLiteral( "/projects" ) ), plans );
  QCOMPARE( fileBytes( target ), roads );
  if ( stays )
  {
    // the journal is left as it was, and named
    QCOMPARE( state( folder ), kept );
    QVERIFY2( message.contains( folder ), qPrintable( message ) );
    QVERIFY2( message.contains( says ), qPrintable( message ) );
  }
  else
  {
    // signed, and of this file: what it holds (nothing) was put back, and the journal went; its
    // folder, which nothing shows the program made, stays with the file planted in it, and is named
    QVERIFY2( message.isEmpty(), qPrintable( message ) );
    QVERIFY( !QFileInfo::exists( journalPath ) );
    QCOMPARE( state( folder ).keys(), QStringList() << QStringLiteral( "0" ) );
    QTRY_VERIFY( !log.isEmpty() );
    QVERIFY2( log.first().at( 0 ).toString().contains( folder ), qPrintable( log.first().at( 0 ).toString() ) );
  }
  if ( journal.startsWith( QLatin1String( "other user's" ) ) )
    QVERIFY( ::chown( QFile::encodeName( journal.endsWith( QLatin1String( "folder" ) ) ? folder : journalPath ).constData(), 0, 0 ) == 0 );
}

void TestSkrCommitCopy::putBackOnlyOverWhatTheCommitLeft_data()
{
  QTest::addColumn<QString>( "change" );
  QTest::addColumn<QString>( "after" );
  // what the commit did before it was stopped: wrote a new file and renamed it over the main
  // file, wrote bytes of the main file over, or made a file beside it
  for ( const char *change : { "whole", "in place", "made" } )
  {
    // the twin: nothing happened since, the files are put back
    QTest::newRow( QStringLiteral( "%1, as it left it" ).arg( change ).toUtf8() ) << change << "nothing";
    // another program wrote a new file and renamed it over the name
    QTest::newRow( QStringLiteral( "%1, replaced since" ).arg( change ).toUtf8() ) << change << "replaced";
    // another program wrote the same file anew, as long as it was
    QTest::newRow( QStringLiteral( "%1, written over since" ).arg( change ).toUtf8() ) << change << "rewritten";
    // the same, and set its modification time back as it was
    QTest::newRow( QStringLiteral( "%1, written over, time set back" ).arg( change ).toUtf8() ) << change << "time kept";
  }
  // stopped in the middle of a write: the file is anything from its length before to its length after
  QTest::newRow( "a write cut short, as it left it" ) << "cut short" << "nothing";
  QTest::newRow( "a write cut short, replaced since" ) << "cut short" << "replaced";
}

void TestSkrCommitCopy::putBackOnlyOverWhatTheCommitLeft()
{
  QFETCH( QString, change );
  QFETCH( QString, after );
  const QString main = path( QStringLiteral( "d.bin" ) );
  const QString side = path( QStringLiteral( "d.idx" ) );
  const QString temporary = path( QStringLiteral( "d.bin.tmp" ) );
  const QByteArray original( 4096, 'o' );
  QVERIFY( writeFile( main, original ) );
  const QMap<QString, QByteArray> before = state( mDir->path() );
  const QString changed = change == QLatin1String( "made" ) ? side : main;

  // a commit stopped before it ended: its copy neither restored nor dropped
  const pid_t child = ::fork();
  if ( child == 0 )
  {
    SkrCommitCopy copy;
    if ( !copy.begin( main, QStringList() << main ) )
      ::_exit( 2 );
    bool ok = true;
    if ( change == QLatin1String( "whole" ) )
    {
      const QString from = SkrCommitCopy::pathKey( temporary );
      const QString to = SkrCommitCopy::pathKey( main );
      ok = SkrCommitCopy::beforeCreate( from );
      const int fd = ::open( QFile::encodeName( temporary ).constData(), O_RDWR | O_CREAT | O_EXCL, 0644 );
      SkrCommitCopy::afterChange( from );
      ok = ok && fd >= 0 && keptWrite( temporary, fd, 0, QByteArray( 5000, 'n' ) );
      ::close( fd );
      ok = ok && SkrCommitCopy::beforeReplace( from, false ) && SkrCommitCopy::beforeReplace( to, false );
      SkrCommitCopy::beforeRename( from, to );
      ok = ok && ::rename( QFile::encodeName( temporary ).constData(), QFile::encodeName( main ).constData() ) == 0;
      SkrCommitCopy::afterChange( to );
      SkrCommitCopy::afterChange( from );
    }
    else if ( change == QLatin1String( "cut short" ) )
    {
      // told of the write, which reached the file only in part
      const int fd = ::open( QFile::encodeName( main ).constData(), O_RDWR );
      const std::vector<char> data( 8000, 'n' );
      const auto read = [fd]( qint64 at, char *buffer, qint64 length ) -> qint64 { return ::pread( fd, buffer, static_cast<size_t>( length ), at ); };
      const auto size = [fd]() -> qint64
      {
        struct stat info;
        return ::fstat( fd, &info ) == 0 ? static_cast<qint64>( info.st_size ) : -1;
      };
      ok = fd >= 0 && keptWrite( main, fd, 0, QByteArray( 10, 'n' ) )
           && SkrCommitCopy::beforeWrite( SkrCommitCopy::pathKey( main ), 2000, data.data(), static_cast<qint64>( data.size() ), read, size )
           && ::pwrite( fd, data.data(), 3000, 2000 ) == 3000;
      ::close( fd );
    }
    else if ( change == QLatin1String( "in place" ) )
    {
      const int fd = ::open( QFile::encodeName( main ).constData(), O_RDWR );
      ok = fd >= 0 && keptWrite( main, fd, 100, QByteArray( 50, 'n' ) ) && keptWrite( main, fd, 1000, QByteArray( 20, 'n' ) );
      ::close( fd );
    }
    else
    {
      const QString made = SkrCommitCopy::pathKey( side );
      ok = SkrCommitCopy::beforeCreate( made );
      const int fd = ::open( QFile::encodeName( side ).constData(), O_RDWR | O_CREAT | O_EXCL, 0644 );
      SkrCommitCopy::afterChange( made );
      ok = ok && fd >= 0 && keptWrite( side, fd, 0, QByteArray( 4096, 'n' ) );
      ::close( fd );
    }
    ::_exit( ok ? 0 : 3 );
  }
  int status = 0;
  QCOMPARE( ::waitpid( child, &status, 0 ), child );
  QVERIFY( WIFEXITED( status ) );
  QCOMPARE( WEXITSTATUS( status ), 0 );
  QVERIFY( QFileInfo( keptFolder( main ) ).isDir() );
  QVERIFY( state( mDir->path() ) != before );

  // what another program does meanwhile (as long as the commit left the file)
  const QByteArray left = fileBytes( changed );
  QByteArray theirs( left.size(), 't' );
  struct stat leftInfo;
  QVERIFY( ::stat( QFile::encodeName( changed ).constData(), &leftInfo ) == 0 );
  // a clock tick apart, as a program writing a moment later would be
  ::usleep( 20000 );
  if ( after == QLatin1String( "replaced" ) )
  {
    QVERIFY( writeFile( changed + QStringLiteral( ".theirs" ), theirs ) );
    QVERIFY( ::rename( QFile::encodeName( changed + QStringLiteral( ".theirs" ) ).constData(), QFile::encodeName( changed ).constData() ) == 0 );
  }
  else if ( after != QLatin1String( "nothing" ) )
  {
    QVERIFY( writeFile( changed, theirs ) );
    if ( after == QLatin1String( "time kept" ) )
    {
      const struct timespec times[2] = { leftInfo.st_atim, leftInfo.st_mtim };
      QVERIFY( ::utimensat( AT_FDCWD, QFile::encodeName( changed ).constData(), times, 0 ) == 0 );
    }
  }
  const QMap<QString, QByteArray> since = state( mDir->path() );

  QString message;
  if ( after == QLatin1String( "nothing" ) )
  {
    QVERIFY2( SkrCommitCopy::recover( main, &message ), qPrintable( message ) );
    QVERIFY2( message.contains( QLatin1String( "put back" ) ), qPrintable( message ) );
    QCOMPARE( state( mDir->path() ), before );
    return;
  }
  // nothing is put back over what the other program wrote; the journal stays, named
  QVERIFY( !SkrCommitCopy::recover( main, &message ) );
  QVERIFY2( message.contains( keptFolder( main ) ) && message.contains( QLatin1String( "no longer as the interrupted commit left it" ) ), qPrintable( message ) );
  QCOMPARE( state( mDir->path() ), since );
  QCOMPARE( fileBytes( changed ), theirs );
}

void TestSkrCommitCopy::interruptedWholeFileCommit_data()
{
  QTest::addColumn<bool>( "replaced" );
  QTest::newRow( "as it left it" ) << false;
  QTest::newRow( "another program wrote the file since" ) << true;
}

void TestSkrCommitCopy::interruptedWholeFileCommit()
{
  // a GeoJSON file is written anew whole; the system stops the commit as the file grows past
  // a size limit (a process killed in the middle of writing it)
  QFETCH( bool, replaced );
  const QString target = path( QStringLiteral( "k.geojson" ) );
  QString error;
  QVERIFY2( writeABC( target, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  const QMap<QString, QByteArray> before = state( mDir->path() );
  const QStringList rows = ogrRows( target );
  const qint64 size = QFileInfo( target ).size();

  const pid_t child = ::fork();
  if ( child == 0 )
  {
    auto p = open( target );
    if ( !p || !p->isValid() || !p->beginCommit() )
      ::_exit( 2 );
    const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
    SkrFeatureList added;
    for ( int i = 0; i < 5000; ++i )
    {
      SkrFeature f;
      f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT (%1 1)" ).arg( i ) ) );
      f.addAttribute( name, QStringLiteral( "added %1" ).arg( i ) );
      added << f;
    }
    ::signal( SIGXFSZ, SIG_DFL );
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>( size + 1000 );
    limit.rlim_max = RLIM_INFINITY;
    ::setrlimit( RLIMIT_FSIZE, &limit );
    p->addFeatures( added );
    p->endCommit( true );
    ::_exit( 4 );
  }
  int status = 0;
  QCOMPARE( ::waitpid( child, &status, 0 ), child );
  QVERIFY2( WIFSIGNALED( status ) && WTERMSIG( status ) == SIGXFSZ, qPrintable( QString::number( status ) ) );
  QVERIFY( QFileInfo( keptFolder( target ) ).isDir() );

  if ( !replaced )
  {
    // the next opening puts the file back, and the journal goes
    {
      auto p = open( target );
      QVERIFY( p && p->isValid() );
      QCOMPARE( p->featureCount(), 3L );
    }
    QCOMPARE( state( mDir->path() ), before );
    QCOMPARE( ogrRows( target ), rows );
    return;
  }
  // another program writes the file anew: the journal's copy never goes over it
  const QString theirs = path( QStringLiteral( "theirs.geojson" ) );
  QVERIFY2( writeABC( theirs, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  QVERIFY( writeFile( theirs, fileBytes( theirs ).replace( "\"a\"", "\"z\"" ) ) );
  QVERIFY( ::rename( QFile::encodeName( theirs ).constData(), QFile::encodeName( target ).constData() ) == 0 );
  const QByteArray written = fileBytes( target );
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
  }
  QCOMPARE( fileBytes( target ), written );
  QString message;
  QVERIFY( !SkrCommitCopy::recover( target, &message ) );
  QVERIFY2( message.contains( keptFolder( target ) ) && message.contains( QLatin1String( "no longer as the interrupted commit left it" ) ), qPrintable( message ) );
  QCOMPARE( fileBytes( target ), written );
  QVERIFY( ogrRows( target ).first().startsWith( QLatin1String( "z 10" ) ) );
}

void TestSkrCommitCopy::heldWritesNotedAsTheyReachTheFile_data()
{
  QTest::addColumn<bool>( "flushed" );
  QTest::addColumn<QString>( "after" );
  // the writer let all its writes reach the file, and told so: the file's state is noted
  QTest::newRow( "flushed, as it left it" ) << true << "nothing";
  QTest::newRow( "flushed, written over, time set back" ) << true << "time kept";
  QTest::newRow( "flushed, replaced since" ) << true << "replaced";
  // stopped while the writer still held some: the file is being written
  QTest::newRow( "held, as it left it" ) << false << "nothing";
  QTest::newRow( "held, replaced since" ) << false << "replaced";
  QTest::newRow( "held, made longer than its writes make it" ) << false << "longer";
}

void TestSkrCommitCopy::heldWritesNotedAsTheyReachTheFile()
{
  // a writer that holds what it writes until it flushes: its writes are told before they are
  // made, and reach the file later, some, all, or none of them
  QFETCH( bool, flushed );
  QFETCH( QString, after );
  const QString main = path( QStringLiteral( "h.bin" ) );
  const QByteArray original( 8192, 'o' );
  QVERIFY( writeFile( main, original ) );
  const QMap<QString, QByteArray> before = state( mDir->path() );

  const pid_t child = ::fork();
  if ( child == 0 )
  {
    SkrCommitCopy copy;
    if ( !copy.begin( main, QStringList() << main ) )
      ::_exit( 2 );
    const QString key = SkrCommitCopy::pathKey( main );
    const int fd = ::open( QFile::encodeName( main ).constData(), O_RDWR );
    const auto read = [fd]( qint64 at, char *buffer, qint64 length ) -> qint64 { return ::pread( fd, buffer, static_cast<size_t>( length ), at ); };
    const auto size = [fd]() -> qint64
    {
      struct stat info;
      return ::fstat( fd, &info ) == 0 ? static_cast<qint64>( info.st_size ) : -1;
    };
    const int writer = 0;
    // bytes written over, one write longer than the digest's part, and bytes past the end
    const QByteArray over( 50, 'n' );
    const QByteArray longer( 6000, 'm' );
    const QByteArray appended( 3000, 'a' );
    bool ok = fd >= 0 && SkrCommitCopy::beforeWrite( key, 100, over.constData(), over.size(), read, size, &writer )
              && SkrCommitCopy::beforeWrite( key, 1000, longer.constData(), longer.size(), read, size, &writer )
              && SkrCommitCopy::beforeWrite( key, original.size(), appended.constData(), appended.size(), read, size, &writer );
    // the writer's buffer reaches the file: all of it, or the first write and part of the last
    ok = ok && ::pwrite( fd, over.constData(), static_cast<size_t>( over.size() ), 100 ) == over.size();
    if ( flushed )
    {
      ok = ok && ::pwrite( fd, longer.constData(), static_cast<size_t>( longer.size() ), 1000 ) == longer.size()
           && ::pwrite( fd, appended.constData(), static_cast<size_t>( appended.size() ), original.size() ) == appended.size();
      SkrCommitCopy::afterFlush( key, &writer, fd );
    }
    else
    {
      const QByteArray part = appended.left( 1000 );
      ok = ok && ::pwrite( fd, part.constData(), static_cast<size_t>( part.size() ), original.size() ) == part.size();
    }
    ::close( fd );
    ::_exit( ok ? 0 : 3 );
  }
  int status = 0;
  QCOMPARE( ::waitpid( child, &status, 0 ), child );
  QVERIFY( WIFEXITED( status ) );
  QCOMPARE( WEXITSTATUS( status ), 0 );
  QVERIFY( QFileInfo( keptFolder( main ) ).isDir() );

  // what another program does meanwhile
  const QByteArray left = fileBytes( main );
  QCOMPARE( left.size(), flushed ? 11192 : 9192 );
  struct stat leftInfo;
  QVERIFY( ::stat( QFile::encodeName( main ).constData(), &leftInfo ) == 0 );
  ::usleep( 20000 );
  QByteArray theirs = left;
  if ( after == QLatin1String( "time kept" ) )
  {
    // the same length, among the last bytes the commit wrote a byte changed, the time set back
    theirs[theirs.size() - 10] = 't';
    QVERIFY( writeFile( main, theirs ) );
    const struct timespec times[2] = { leftInfo.st_atim, leftInfo.st_mtim };
    QVERIFY( ::utimensat( AT_FDCWD, QFile::encodeName( main ).constData(), times, 0 ) == 0 );
  }
  else if ( after == QLatin1String( "replaced" ) )
  {
    theirs.fill( 't' );
    QVERIFY( writeFile( main + QStringLiteral( ".theirs" ), theirs ) );
    QVERIFY( ::rename( QFile::encodeName( main + QStringLiteral( ".theirs" ) ).constData(), QFile::encodeName( main ).constData() ) == 0 );
  }
  else if ( after == QLatin1String( "longer" ) )
  {
    // past the furthest end the writes told of
    theirs.append( QByteArray( 4000, 't' ) );
    QVERIFY( writeFile( main, theirs ) );
  }
  const QMap<QString, QByteArray> since = state( mDir->path() );

  QString message;
  if ( after == QLatin1String( "nothing" ) )
  {
    QVERIFY2( SkrCommitCopy::recover( main, &message ), qPrintable( message ) );
    QVERIFY2( message.contains( QLatin1String( "put back" ) ), qPrintable( message ) );
    QCOMPARE( state( mDir->path() ), before );
    return;
  }
  QVERIFY( !SkrCommitCopy::recover( main, &message ) );
  QVERIFY2( message.contains( keptFolder( main ) ) && message.contains( QLatin1String( "no longer as the interrupted commit left it" ) ), qPrintable( message ) );
  QCOMPARE( state( mDir->path() ), since );
  QCOMPARE( fileBytes( main ), theirs );
}

void TestSkrCommitCopy::killedAtEveryMoveOfItsFiles_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  // the drivers that write the file anew beside it and move it into place (the name free
  // between two renames), or remove it before they write it again; and the pack of a
  // shapefile whose records were deleted, which moves packed files into its files' places
  QTest::newRow( "geojson" ) << "GeoJSON" << "k.geojson";
  QTest::newRow( "csv" ) << "CSV" << "k.csv";
  QTest::newRow( "ods" ) << "ODS" << "k.ods";
  QTest::newRow( "xlsx" ) << "XLSX" << "k.xlsx";
  QTest::newRow( "shp, packed as its last reader goes" ) << "ESRI Shapefile" << "k.shp";
}

void TestSkrCommitCopy::killedAtEveryMoveOfItsFiles()
{
  // a commit (a change, a deletion, an addition) stopped as it is about to make each of its
  // changes of names in turn: the next opening finds the file as it was or as the commit left
  // it, whole, and nothing beside it
  QFETCH( QString, driver );
  QFETCH( QString, file );
  const QString pristine = path( QStringLiteral( "pristine" ) );
  QVERIFY( QDir().mkpath( pristine ) );
  QString error;
  QVERIFY2( writeABC( pristine + QLatin1Char( '/' ) + file, driver, &error ), qPrintable( error ) );
  const QMap<QString, QByteArray> pristineState = state( pristine );
  const QStringList rowsBefore = ogrRows( pristine + QLatin1Char( '/' ) + file );
  QCOMPARE( rowsBefore.size(), 3 );

  const auto commit = [this]( const QString &target ) -> int
  {
    auto p = open( target );
    if ( !p || !p->isValid() )
      return 2;
    const int name = p->fieldNameIndex( QStringLiteral( "name" ) );
    const SkrFeatureId b = idOf( p.get(), QStringLiteral( "b" ) );
    const SkrFeatureId c = idOf( p.get(), QStringLiteral( "c" ) );
    if ( !p->beginCommit() )
      return 3;
    SkrChangedAttributesMap changes;
    changes[b][name] = QStringLiteral( "x" );
    SkrFeatureList added;
    SkrFeature d;
    if ( p->geometryType() != Skerry::WKBNoGeometry )
      d.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT (7 8)" ) ) );
    d.addAttribute( name, QStringLiteral( "d" ) );
    added << d;
    if ( !p->changeAttributeValues( changes ) || !p->deleteFeatures( SkrFeatureIds() << c ) || !p->addFeatures( added ) )
      return 4;
    // the provider goes: the last reader of a shapefile packs it
    const bool committed = p->endCommit( true );
    p.reset();
    return committed ? 0 : 5;
  };

  // the commit run to its end, for what it leaves
  const QString whole = path( QStringLiteral( "whole" ) );
  QVERIFY( QDir().mkpath( whole ) );
  for ( auto it = pristineState.constBegin(); it != pristineState.constEnd(); ++it )
    QVERIFY( QFile::copy( pristine + QLatin1Char( '/' ) + it.key(), whole + QLatin1Char( '/' ) + it.key() ) );
  const SkrTestStopPoints::Outcome ended = SkrTestStopPoints::killAt( 0, [&] { return commit( whole + QLatin1Char( '/' ) + file ); } );
  QVERIFY2( !ended.error, ended.error );
  QCOMPARE( ended.status, 0 );
  const QStringList rowsAfter = ogrRows( whole + QLatin1Char( '/' ) + file );
  QVERIFY2( rowsAfter.size() == 3 && rowsAfter.at( 1 ).startsWith( QLatin1String( "x " ) ) && rowsAfter.at( 2 ).startsWith( QLatin1String( "d " ) ),
            qPrintable( rowsAfter.join( " | " ) ) );
  const QStringList namesAfter = state( whole ).keys();
  QVERIFY2( ended.changes >= 2, qPrintable( QString::number( ended.changes ) ) );

  // stopped before its first change of a name, its second... until it runs to its end
  for ( int n = 1;; ++n )
  {
    QVERIFY2( n <= 4 * ended.changes, "the commit never runs to its end" );
    const QString folder = path( QStringLiteral( "killed%1" ).arg( n ) );
    QVERIFY( QDir().mkpath( folder ) );
    for ( auto it = pristineState.constBegin(); it != pristineState.constEnd(); ++it )
      QVERIFY( QFile::copy( pristine + QLatin1Char( '/' ) + it.key(), folder + QLatin1Char( '/' ) + it.key() ) );
    const QString target = folder + QLatin1Char( '/' ) + file;
    // the changes of names in the data set's folder (its files, the journal beside them)
    int inFolder = 0;
    const std::string place = QFile::encodeName( folder + QLatin1Char( '/' ) ).toStdString();
    const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run( [&] { return commit( target ); },
                                                                       [&]( const SkrTestStopPoints::Change & change ) { return change.path.rfind( place, 0 ) == 0 && ++inFolder == n; } );
    QVERIFY2( !outcome.error, outcome.error );
    if ( !outcome.killed )
    {
      QCOMPARE( outcome.status, 0 );
      QCOMPARE( ogrRows( target ), rowsAfter );
      QCOMPARE( state( folder ).keys(), namesAfter );
      break;
    }
    // the next opening puts back what a commit cut short left, and says so where it had moved the file aside
    const bool movedAside = !QFileInfo::exists( target );
    QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
    {
      auto p = open( target );
      QVERIFY2( p && p->isValid(), qPrintable( QStringLiteral( "killed before change %1: %2" ).arg( n ).arg( p ? p->errors().join( '\n' ) : QString() ) ) );
      QVERIFY2( p->errors().isEmpty(), qPrintable( p->errors().join( '\n' ) ) );
    }
    if ( movedAside )
    {
      QTRY_VERIFY( !log.isEmpty() );
      QVERIFY2( log.first().at( 0 ).toString().contains( QLatin1String( "put back" ) ), qPrintable( log.first().at( 0 ).toString() ) );
    }
    const QStringList rows = ogrRows( target );
    QVERIFY2( rows == rowsBefore || rows == rowsAfter, qPrintable( QStringLiteral( "killed before change %1: %2" ).arg( n ).arg( rows.join( " | " ) ) ) );
    // what the opening says it put back is what happened: a pack cut short after the commit
    // landed is put back as the packing found it (the commit's changes there), and says so
    for ( const QList<QVariant> &message : qAsConst( log ) )
    {
      const QString text = message.at( 0 ).toString();
      if ( text.contains( QLatin1String( "put back" ) ) && rows == rowsAfter && rowsAfter != rowsBefore )
        QVERIFY2( text.contains( QLatin1String( "packing" ) ), qPrintable( QStringLiteral( "killed before change %1: %2" ).arg( n ).arg( text ) ) );
    }
    // killed just after it made the journal's folder: opening leaves a folder without a journal
    // as it is (nothing says the program made it), and the next commit is not kept from it
    QMap<QString, QByteArray> left = state( folder );
    const QString keptFolder = QStringLiteral( ".skerry-kept-" ) + file;
    const bool emptyFolderLeft = left.contains( keptFolder ) && QDir( folder + QLatin1Char( '/' ) + keptFolder ).isEmpty();
    if ( emptyFolderLeft )
      left.remove( keptFolder );
    const QStringList names = left.keys();
    QVERIFY2( names == pristineState.keys() || names == namesAfter,
              qPrintable( QStringLiteral( "killed before change %1: %2" ).arg( n ).arg( names.join( ' ' ) ) ) );
    if ( rows == rowsBefore )
      QCOMPARE( left, pristineState );
    if ( emptyFolderLeft && rows == rowsBefore )
    {
      QCOMPARE( commit( target ), 0 );
      QCOMPARE( ogrRows( target ), rowsAfter );
    }
  }
}

void TestSkrCommitCopy::anotherProcessCommitsBetweenTheReadAndTheCommit_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "shp" ) << "ESRI Shapefile" << "w.shp";
  QTest::newRow( "tab" ) << "MapInfo File" << "w.tab";
  QTest::newRow( "csv" ) << "CSV" << "w.csv";
  QTest::newRow( "geojson" ) << "GeoJSON" << "w.geojson";
}

void TestSkrCommitCopy::anotherProcessCommitsBetweenTheReadAndTheCommit()
{
  // A layer read the file; another process commits an addition; the layer's commit of an
  // addition then takes its turn, reads the file anew and adds to what it holds now: nothing
  // of the other's is written over (its driver had counted the records before the other
  // added one), and the addition is not refused for the other's.
  QFETCH( QString, driver );
  QFETCH( QString, file );
  const QString target = path( file );
  QString error;
  QVERIFY2( writeABC( target, driver, &error ), qPrintable( error ) );
  userKey( mDir->path() ); // made beforehand: making it would change names of its own
  const QString marker = path( QStringLiteral( "read" ) );
  const auto add = []( SkrVectorDataProvider *p, const QString &name ) -> bool
  {
    if ( !p || !p->isValid() || !p->beginCommit() )
      return false;
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT (9 9)" ) ) );
    f.addAttribute( p->fieldNameIndex( QStringLiteral( "name" ) ), name );
    SkrFeatureList added { f };
    return p->addFeatures( added ) && p->endCommit( true );
  };
  const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run(
        [&]
  {
    auto p = open( target );
    // read: held here while the other commits
    QDir().mkdir( marker );
    return add( p.get(), QStringLiteral( "first" ) ) ? 0 : 1;
  },
  [&]( const SkrTestStopPoints::Change & change ) { return change.path == QFile::encodeName( marker ).toStdString(); },
  [&]
  {
    auto other = open( target );
    QVERIFY( add( other.get(), QStringLiteral( "second" ) ) );
  } );
  QVERIFY2( !outcome.error, outcome.error );
  QVERIFY( outcome.held );
  QCOMPARE( outcome.status, 0 );
  QStringList names;
  for ( const QString &row : ogrRows( target ) )
    names << row.section( QLatin1Char( ' ' ), 0, 0 );
  // both commits are there, whole
  QStringList expected { QStringLiteral( "a" ), QStringLiteral( "b" ), QStringLiteral( "c" ), QStringLiteral( "second" ), QStringLiteral( "first" ) };
  names.sort();
  expected.sort();
  QCOMPARE( names, expected );
}

namespace
{
  //! A commit of \a main stopped as soon as it began (its process gone): the journal's folder it left, and whether it could begin.
  bool stoppedCommit( const QString &main )
  {
    const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run( [&]
    {
      // never ended: nothing of it is put back or removed
      SkrCommitCopy *copy = new SkrCommitCopy;
      return copy->begin( main, QStringList() << main ) ? 0 : 1;
    }, nullptr );
    return !outcome.error && outcome.status == 0;
  }

  /**
   * A write into \a folder stopped before its files took their names: the name of the folder
   * of new files it left; empty when none. With \a linkTo, a link to that folder among them.
   */
  QString stoppedWrite( const QString &folder, const QString &linkTo = QString() )
  {
    const QStringList before = QDir( folder ).entryList( QStringList() << QStringLiteral( ".skerry-new-*" ), QDir::AllEntries | QDir::Hidden | QDir::System );
    // a child goes on with the random numbers where this process is: each picks another name
    QRandomGenerator::global()->generate();
    const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run( [&]
    {
      SkrReplacingFile::Group *group = new SkrReplacingFile::Group( folder );
      if ( !group->isValid() || !QDir().mkpath( group->stagingPath( QStringLiteral( "d.gdb/inner" ) ) ) )
        return 1;
      if ( !linkTo.isEmpty() && !QFile::link( linkTo, group->stagingPath( QStringLiteral( "d.gdb/linked" ) ) ) )
        return 1;
      QFile file( group->stagingPath( QStringLiteral( "d.gdb/inner/a00000001.gdbtable" ) ) );
      QFile main( group->stagingPath( QStringLiteral( "d.geojson" ) ) );
      return file.open( QIODevice::WriteOnly ) && file.write( QByteArray( 4096, 'g' ) ) == 4096 && main.open( QIODevice::WriteOnly ) && main.write( "{}" ) == 2 ? 0 : 1;
    }, nullptr );
    if ( outcome.error || outcome.status != 0 )
      return QString();
    QStringList after = QDir( folder ).entryList( QStringList() << QStringLiteral( ".skerry-new-*" ), QDir::AllEntries | QDir::Hidden | QDir::System );
    for ( const QString &name : before )
      after.removeAll( name );
    return after.size() == 1 ? after.first() : QString();
  }

  //! Makes \a folder with a file, and a folder holding one, as the user's own things.
  bool userThings( const QString &folder )
  {
    if ( !QDir().mkpath( folder + QStringLiteral( "/photos" ) ) )
      return false;
    QFile notes( folder + QStringLiteral( "/notes.txt" ) );
    QFile photo( folder + QStringLiteral( "/photos/a.jpg" ) );
    return notes.open( QIODevice::WriteOnly ) && notes.write( "the user's notes" ) > 0 && photo.open( QIODevice::WriteOnly ) && photo.write( "a photo" ) > 0;
  }
}

void TestSkrCommitCopy::plantedFoldersStay_data()
{
  QTest::addColumn<QString>( "shape" );
  QTest::addColumn<QString>( "action" );
  // folders named as those the program keeps beside data, of every shape, none of which it
  // made for this data set and this user (or still in use): opening the file, committing it
  // or writing beside it removes nothing of them
  QStringList shapes { "the ended name, with files and folders", "an empty journal, with files and folders", "the first bytes of a journal, with files",
                       "files and folders, no journal", "a link to the user's folder", "a folder others may write, with an empty journal",
                       "another file's journal folder moved here", "a write's folder moved here", "a mark copied from a folder of the program's",
                       "new files' folder, planted", "new files' folder, a link to the user's folder", "new files' folder with a copied mark",
                       "this file's journal folder moved to a new files' name", "new files' folder of a write going on" };
  if ( ::geteuid() == 0 )
    shapes << QStringLiteral( "another user's folder, with an empty journal" ) << QStringLiteral( "new files' folder of another user's" );
  for ( const QString &shape : qAsConst( shapes ) )
  {
    for ( const char *action : { "open", "commit", "write" } )
      QTest::newRow( QStringLiteral( "%1: %2" ).arg( shape, QLatin1String( action ) ).toUtf8() ) << shape << action;
  }
}

void TestSkrCommitCopy::plantedFoldersStay()
{
  QFETCH( QString, shape );
  QFETCH( QString, action );
  const QString target = path( QStringLiteral( "lux.geojson" ) );
  const QString other = path( QStringLiteral( "other.geojson" ) );
  QString error;
  QVERIFY2( writeABC( target, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  QVERIFY2( writeABC( other, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  // the user's own things, beside the data
  const QString home = path( QStringLiteral( "home" ) );
  QVERIFY( userThings( home ) );
  const QString kept = keptFolder( target );
  const QString planted = path( QStringLiteral( ".skerry-new-0badf00d" ) );

  std::unique_ptr<SkrReplacingFile::Group> going;
  if ( shape.startsWith( QLatin1String( "the ended name" ) ) )
    QVERIFY( userThings( kept + QStringLiteral( ".ended" ) ) );
  else if ( shape.startsWith( QLatin1String( "an empty journal" ) ) || shape.endsWith( QLatin1String( "with an empty journal" ) ) )
  {
    QVERIFY( userThings( kept ) );
    QVERIFY( writeFile( kept + QStringLiteral( "/journal" ), QByteArray() ) );
    if ( shape.startsWith( QLatin1String( "a folder others may write" ) ) )
      QVERIFY( ::chmod( QFile::encodeName( kept ).constData(), 0777 ) == 0 );
    if ( shape.startsWith( QLatin1String( "another user's" ) ) )
      QVERIFY( ::chown( QFile::encodeName( kept ).constData(), 65534, 65534 ) == 0 );
  }
  else if ( shape.startsWith( QLatin1String( "the first bytes of a journal" ) ) )
  {
    QVERIFY( userThings( kept ) );
    QVERIFY( writeFile( kept + QStringLiteral( "/journal" ), "SKRKEPT3\x48\0\0" ) );
  }
  else if ( shape.startsWith( QLatin1String( "files and folders" ) ) )
    QVERIFY( userThings( kept ) );
  else if ( shape == QLatin1String( "a link to the user's folder" ) )
    QVERIFY( QFile::link( home, kept ) );
  else if ( shape == QLatin1String( "another file's journal folder moved here" ) )
  {
    // the journal of a commit of the other file, stopped: the other file's to put back
    QVERIFY( stoppedCommit( other ) );
    QVERIFY( QDir().rename( keptFolder( other ), kept ) );
  }
  else if ( shape == QLatin1String( "a write's folder moved here" ) )
  {
    const QString stopped = stoppedWrite( mDir->path() );
    QVERIFY( !stopped.isEmpty() );
    QVERIFY( QDir().rename( path( stopped ), kept ) );
  }
  else if ( shape == QLatin1String( "a mark copied from a folder of the program's" ) || shape == QLatin1String( "new files' folder with a copied mark" ) )
  {
    const QString stopped = stoppedWrite( path( QStringLiteral( "home" ) ) );
    QVERIFY( !stopped.isEmpty() );
    const QString into = shape.startsWith( QLatin1String( "new" ) ) ? planted : kept;
    QVERIFY( userThings( into ) );
    QVERIFY( QFile::copy( path( QStringLiteral( "home/" ) + stopped + QStringLiteral( "/.skerry-mark" ) ), into + QStringLiteral( "/.skerry-mark" ) ) );
    QVERIFY( ::chmod( QFile::encodeName( into + QStringLiteral( "/.skerry-mark" ) ).constData(), 0600 ) == 0 );
  }
  else if ( shape == QLatin1String( "new files' folder, planted" ) )
    QVERIFY( userThings( planted ) );
  else if ( shape == QLatin1String( "new files' folder, a link to the user's folder" ) )
    QVERIFY( QFile::link( home, planted ) );
  else if ( shape == QLatin1String( "new files' folder of another user's" ) )
  {
    const QString stopped = stoppedWrite( mDir->path() );
    QVERIFY( !stopped.isEmpty() );
    QVERIFY( ::chown( QFile::encodeName( path( stopped ) ).constData(), 65534, 65534 ) == 0 );
  }
  else if ( shape == QLatin1String( "this file's journal folder moved to a new files' name" ) )
  {
    QVERIFY( stoppedCommit( target ) );
    QVERIFY( QDir().rename( kept, planted ) );
  }
  else if ( shape == QLatin1String( "new files' folder of a write going on" ) )
  {
    going.reset( new SkrReplacingFile::Group( mDir->path() ) );
    QVERIFY( going->isValid() );
    QVERIFY( writeFile( going->stagingPath( QStringLiteral( "d.geojson" ) ), "half written" ) );
  }
  const QMap<QString, QByteArray> before = tree( mDir->path() );

  if ( action == QLatin1String( "open" ) )
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    QCOMPARE( p->featureCount(), 3L );
  }
  else if ( action == QLatin1String( "commit" ) )
  {
    // the commit still gets a journal (in the user's settings folder when the name is taken)
    SkrCommitCopy copy;
    QVERIFY2( copy.begin( target, QStringList() << target, &error ), qPrintable( error ) );
    copy.drop();
  }
  else
  {
    SkrReplacingFile::Group group( mDir->path() );
    QVERIFY2( group.isValid(), qPrintable( group.error() ) );
    QVERIFY( writeFile( group.stagingPath( QStringLiteral( "written.txt" ) ), "written" ) );
    QVERIFY2( group.commit( QStringList(), &error ), qPrintable( error ) );
  }

  QMap<QString, QByteArray> after = tree( mDir->path() );
  if ( action == QLatin1String( "write" ) )
    QCOMPARE( after.take( QStringLiteral( "written.txt" ) ), QByteArray( "6180960e2c7a184603a13782648731d9bd067bfb" ) );
  QCOMPARE( after, before );
  QVERIFY( !QFileInfo( target ).isSymLink() && QFileInfo( target ).isFile() );
  if ( shape.startsWith( QLatin1String( "another user's" ) ) )
    QVERIFY( ::chown( QFile::encodeName( kept ).constData(), 0, 0 ) == 0 );
}

void TestSkrCommitCopy::ownLeftoversGo_data()
{
  QTest::addColumn<QString>( "leftover" );
  QTest::addColumn<QString>( "action" );
  QTest::addColumn<QStringList>( "stays" ); // what stays of it, beside the data file
  // what the program's own stopped work left, proven its own: it goes at the next opening or
  // write, as far as it is what the program made
  QTest::newRow( "a commit stopped as it began, opened" ) << "commit" << "open" << QStringList();
  QTest::newRow( "a commit stopped as its journal went, opened" ) << "commit, journal gone" << "open" << QStringList();
  QTest::newRow( "a commit stopped as its journal went, committed again" ) << "commit, journal gone" << "commit" << QStringList();
  QTest::newRow( "a commit stopped, the user's files put in its folder, opened" )
      << "commit, with the user's" << "open"
      << QStringList { ".skerry-kept-lux.geojson", ".skerry-kept-lux.geojson/.skerry-mark", ".skerry-kept-lux.geojson/notes.txt",
                       ".skerry-kept-lux.geojson/photos", ".skerry-kept-lux.geojson/photos/a.jpg" };
  QTest::newRow( "a write stopped, written again" ) << "write" << "write" << QStringList();
  QTest::newRow( "two writes stopped, written again" ) << "two writes" << "write" << QStringList();
  // removed without following a link in it: what it leads to stays
  QTest::newRow( "a write stopped with a link to the user's folder among its files, written again" )
      << "write, link" << "write" << QStringList { "home", "home/notes.txt", "home/photos", "home/photos/a.jpg" };
}

void TestSkrCommitCopy::ownLeftoversGo()
{
  QFETCH( QString, leftover );
  QFETCH( QString, action );
  QFETCH( QStringList, stays );
  const QString target = path( QStringLiteral( "lux.geojson" ) );
  QString error;
  QVERIFY2( writeABC( target, QStringLiteral( "GeoJSON" ), &error ), qPrintable( error ) );
  const QByteArray data = fileBytes( target );
  const QString kept = keptFolder( target );
  if ( leftover == QLatin1String( "commit" ) )
    QVERIFY( stoppedCommit( target ) );
  else if ( leftover == QLatin1String( "commit, with the user's" ) )
  {
    QVERIFY( stoppedCommit( target ) );
    QVERIFY( userThings( kept ) );
  }
  else if ( leftover == QLatin1String( "commit, journal gone" ) )
  {
    // killed as it removes its folder, its journal gone
    const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run( [&]
    {
      SkrCommitCopy copy;
      if ( !copy.begin( target, QStringList() << target ) )
        return 1;
      copy.drop();
      return 0;
    }, []( const SkrTestStopPoints::Change & change ) { return change.path == "left"; } );
    QVERIFY2( !outcome.error, outcome.error );
    QVERIFY( outcome.killed );
    QVERIFY( QFileInfo::exists( kept + QStringLiteral( "/left" ) ) && !QFileInfo::exists( kept + QStringLiteral( "/journal" ) ) );
  }
  else if ( leftover == QLatin1String( "write, link" ) )
  {
    QVERIFY( userThings( path( QStringLiteral( "home" ) ) ) );
    QVERIFY( !stoppedWrite( mDir->path(), path( QStringLiteral( "home" ) ) ).isEmpty() );
  }
  else
  {
    QVERIFY( !stoppedWrite( mDir->path() ).isEmpty() );
    if ( leftover == QLatin1String( "two writes" ) )
      QVERIFY( !stoppedWrite( mDir->path() ).isEmpty() );
  }
  QVERIFY( tree( mDir->path() ).size() > 1 );

  QSignalSpy log( SkrMessageLog::instance(), &SkrMessageLog::messageReceived );
  if ( action == QLatin1String( "open" ) )
  {
    auto p = open( target );
    QVERIFY( p && p->isValid() );
    QVERIFY2( p->errors().isEmpty(), qPrintable( p->errors().join( '\n' ) ) );
    QCOMPARE( p->featureCount(), 3L );
    // what it leaves, it names
    if ( !stays.isEmpty() )
    {
      QTRY_VERIFY( !log.isEmpty() );
      const QString message = log.first().at( 0 ).toString();
      QVERIFY2( message.contains( QStringLiteral( "notes.txt" ) ) && message.contains( QStringLiteral( "photos" ) ), qPrintable( message ) );
    }
  }
  else if ( action == QLatin1String( "commit" ) )
  {
    SkrCommitCopy copy;
    QVERIFY2( copy.begin( target, QStringList() << target, &error ), qPrintable( error ) );
    // beside the file again, in its own place
    QCOMPARE( copy.folder(), kept );
    copy.drop();
  }
  else
  {
    SkrReplacingFile::Group group( mDir->path() );
    QVERIFY2( group.isValid(), qPrintable( group.error() ) );
    group.discard();
  }
  QMap<QString, QByteArray> after = tree( mDir->path() );
  QCOMPARE( after.take( QStringLiteral( "lux.geojson" ) ), QCryptographicHash::hash( data, QCryptographicHash::Sha1 ).toHex() );
  QCOMPARE( after.keys(), stays );
}

void TestSkrCommitCopy::aCommitWaitsForTheTurnAnotherHolds_data()
{
  QTest::addColumn<QString>( "driver" );
  QTest::addColumn<QString>( "file" );
  QTest::newRow( "shp" ) << "ESRI Shapefile" << "t.shp";
  QTest::newRow( "geojson" ) << "GeoJSON" << "t.geojson";
}

void TestSkrCommitCopy::aCommitWaitsForTheTurnAnotherHolds()
{
  // A commit of another process is held in the middle of its writes (as it makes its
  // journal's folder): a commit of this one waits for its turn within the time limit, is
  // refused with the reason once that is past, and lands once the other ended.
  QFETCH( QString, driver );
  QFETCH( QString, file );
  const QString target = path( file );
  QString error;
  QVERIFY2( writeABC( target, driver, &error ), qPrintable( error ) );
  userKey( mDir->path() );
  QSettings().setValue( QStringLiteral( "/SpatiaLite/readTimeLimit" ), 2 );
  const auto add = []( SkrVectorDataProvider *p, const QString &name ) -> bool
  {
    if ( !p || !p->isValid() || !p->beginCommit() )
      return false;
    SkrFeature f;
    f.setGeometry( SkrGeometry::fromWkt( QStringLiteral( "POINT (9 9)" ) ) );
    f.addAttribute( p->fieldNameIndex( QStringLiteral( "name" ) ), name );
    SkrFeatureList added { f };
    const bool written = p->addFeatures( added );
    return p->endCommit( written ) && written;
  };
  auto mine = open( target );
  QVERIFY( mine && mine->isValid() );
  QString refusal;
  QElapsedTimer waited;
  const SkrTestStopPoints::Outcome outcome = SkrTestStopPoints::run(
        [&]
  {
    auto p = open( target );
    return add( p.get(), QStringLiteral( "theirs" ) ) ? 0 : 1;
  },
  []( const SkrTestStopPoints::Change & change ) { return change.path.find( ".skerry-kept-" ) != std::string::npos; },
  [&]
  {
    waited.start();
    QVERIFY( !add( mine.get(), QStringLiteral( "mine" ) ) );
    refusal = mine->errors().join( '\n' );
  } );
  QVERIFY2( !outcome.error, outcome.error );
  QVERIFY( outcome.held );
  QCOMPARE( outcome.status, 0 );
  QVERIFY2( refusal.contains( QLatin1String( "did not end within 2 s" ) ), qPrintable( refusal ) );
  QVERIFY2( waited.elapsed() >= 1900, qPrintable( QString::number( waited.elapsed() ) ) );
  // the other's commit ended: this one lands after it
  mine->clearErrors();
  QVERIFY2( add( mine.get(), QStringLiteral( "mine" ) ), qPrintable( mine->errors().join( '\n' ) ) );
  QStringList names;
  for ( const QString &row : ogrRows( target ) )
    names << row.section( QLatin1Char( ' ' ), 0, 0 );
  names.sort();
  QCOMPARE( names, QStringList( { "a", "b", "c", "mine", "theirs" } ) );
  QSettings().remove( QStringLiteral( "/SpatiaLite/readTimeLimit" ) );
}

SKERRY_TEST_MAIN( TestSkrCommitCopy )
#include "testskrcommitcopy.moc"
